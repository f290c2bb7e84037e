// What a statistic section gives the section table. Each pass, an enabled
// section reads its source into p, derives its figures once from p, q and
// the elapsed seconds, then either draws its panel or writes its rows, both
// from the derived figures only. Any hook may be null.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

namespace vrix {

struct section {
    const char* name;
    bool (*enabled)();      // visited in this pass
    void (*read)();         // its source into p (through the cache where shared)
    void (*derive)();       // the figures of this pass
    void (*draw)();         // interactive: the panel from the figures
    void (*rows)();         // capture: the rows from the figures
    int header_rank;        // place among the header rows at capture start (0: none)
    void (*header_rows)();  // written once at capture start
    void (*first_pass)();   // just before pass 1
    void (*reset)();        // run-wide state back to its start values
    void (*key)(char c);    // a key passed on by the keyboard ("0", "N")
    void (*pass_start)();   // every pass, enabled or not, before any section
};

}  // namespace vrix
