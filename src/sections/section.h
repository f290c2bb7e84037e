// What a statistic section gives the section table: everything that is its
// own. Each pass, an enabled section reads its source into p, derives its
// figures once from p, q and the elapsed seconds, then either draws its panel
// or writes its rows, both from the derived figures only. Any hook may be
// null; a field left out of an entry's initializer means "none".
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <span>

#include "screen/screen.h"
#include "screen/texts.h"

namespace vrix {

struct tag_decl;      // capture/tags.h
struct capture_file;  // capture/reader.h

// One pad of a section, made once when the screen starts.
struct section_pad {
    WINDOW** pad;
    int rows, cols;
    // Shown in place of the panel while a rate section has no true previous
    // reading (null: the pad never shows the waiting text).
    const char* wait_title = nullptr;
    bool (*shown)() = nullptr;  // null: whenever the section is visited
};

struct section {
    const char* name;
    bool (*enabled)();      // visited in this pass
    void (*read)() = nullptr;    // its source into p (through the cache where shared)
    void (*derive)() = nullptr;  // the figures of this pass
    void (*draw)() = nullptr;    // interactive: the panel from the figures
    void (*rows)() = nullptr;    // capture: the rows from the figures
    int header_rank = 0;         // place among the header rows at capture start (0: none)
    void (*header_rows)() = nullptr;  // written once at capture start, each row whole
    void (*first_pass)() = nullptr;   // just before pass 1
    void (*reset)() = nullptr;        // run-wide state back to its start values
    void (*pass_start)() = nullptr;   // every pass, enabled or not, before any section

    // Its flag: what its own keys toggle and a capture sets.
    int* show = nullptr;
    // The value `show` takes when a capture starts (-1: as the options left it).
    int capture_show = -1;
    // The keys it owns; after one the screen is redrawn, after a quiet one not.
    const char* keys = "";
    const char* quiet_keys = "";
    // Gets its own keys and the keys every section hears ("0" zeroes the
    // peaks, "." after the minimum mode changed). Null: its keys toggle `show`.
    void (*key)(char c) = nullptr;

    std::span<const section_pad> pads = {};
    // A section that shows rates waits (its pads' wait titles) when it did
    // not run in the previous pass.
    bool rates = false;
    bool startup_read = false;          // initial_fill reads its source (pass 0 counts)
    const section* follows = nullptr;   // derives from that one's figures: waits when it waits
    void (*waited)() = nullptr;         // its own first-drawing wait, which this wait stands for
    // Its panel takes the rows left in its column, so it must know the column
    // before it draws; any other panel is placed by its rows of this pass.
    bool fills_column = false;

    // Its lines of the full help (-h), in the help's order of sections
    // (`help_rank`), and its words on the HELP panel's rows.
    int help_rank = 0;
    std::span<const char* const> help_lines = {};
    std::span<const panel_words> panel_help = {};

    // Its capture tags (the catalogue's declarations it writes).
    std::span<const tag_decl* const> tags = {};

    // Replay (vrix -i): its figures from a snapshot's rows, found by column
    // name, so that its own draw shows them. Returns null when the figures
    // are set, else why not ("": the snapshot holds none of its rows). Null:
    // its rows are not read back.
    const char* (*replay)(const capture_file& snap, bool first_visit) = nullptr;
    void (*replay_marks)() = nullptr;   // after its draw: what its rows do not carry
    const char* panel_title = nullptr;  // its title, for a replayed panel without figures
};

inline void toggle(int& flag) { flag = flag ? 0 : 1; }

}  // namespace vrix
