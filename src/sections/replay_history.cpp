/*
 * Turns snapshot numbers into places in the replayed file and back, and loads rows by place. Every
 * lookup goes through index_of, which keeps one index in h and starts afresh when g.replay_file
 * changes. Only the lookup by number refreshes the index; the others work with the places it
 * already holds.
 */
#include "sections/replay_history.h"

#include <map>
#include <memory>

#include "capture/replay_index.h"
#include "model/state.h"

namespace vrix {

namespace {

struct history {
    std::unique_ptr<replay_index> idx;
    std::string path;
    bool failed = false;
    std::map<int, long> place_of;  // snapshot number -> place
    size_t taken = 0;              // places in place_of
};
history h;

replay_index* index_of() {
    if (h.path != g.replay_file) replay_history_reset();
    if (h.idx || h.failed) return h.idx.get();
    // Set before the open, so a failure stays tied to this path: later calls return null without
    // trying again.
    h.path = g.replay_file;
    auto idx = std::make_unique<replay_index>();
    std::string why;
    if (idx->open(g.replay_file, why) < 0) {
        h.failed = true;
        return nullptr;
    }
    h.idx = std::move(idx);
    return h.idx.get();
}

// Adds only places not yet taken: with taken 3 and count 5, places 3 and 4. A repeated number
// keeps its last place.
void take_places(replay_index& idx) {
    for (; h.taken < idx.count(); h.taken++)
        h.place_of[idx.snapshot(h.taken).number] = static_cast<long>(h.taken);
}

}  // namespace

long replay_history_place(int number) {
    replay_index* idx = index_of();
    if (!idx) return -1;
    take_places(*idx);
    auto it = h.place_of.find(number);
    if (it == h.place_of.end()) {
        // A file still being written: the driver may be ahead of this index.
        if (idx->refresh() <= 0) return -1;
        take_places(*idx);
        it = h.place_of.find(number);
        if (it == h.place_of.end()) return -1;
    }
    return it->second;
}

int replay_history_number(long place) {
    replay_index* idx = index_of();
    if (!idx || place < 0 || static_cast<size_t>(place) >= idx->count()) return -1;
    return idx->snapshot(static_cast<size_t>(place)).number;
}

bool replay_history_load(long place, capture_file& into) {
    replay_index* idx = index_of();
    if (!idx || place < 0 || static_cast<size_t>(place) >= idx->count()) return false;
    return idx->load(static_cast<size_t>(place), into) == 0;
}

const std::vector<capture_tag::header>* replay_history_headers(const std::string& tag) {
    replay_index* idx = index_of();
    return idx ? idx->headers(tag) : nullptr;
}

// Clears failed too, so the next call tries the open again.
void replay_history_reset() { h = history{}; }

}  // namespace vrix
