// The disk-group file (-g) against a disk table from a "/proc/diskstats"
// text: the two cut at the first NUL.
#include <string>
#include <vector>

#include "app/loop.h"
#include "fuzz.h"
#include "model/state.h"
#include "screen/message.h"
#include "sections/dgroup.h"
#include "sections/disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Set up once per process, from left to right: the state is reset before tree() points the
    // model at its directory.
    static bool ready = (vrix::reset_state(), vrix::fuzz::tree(), vrix::fuzz::quiet_stdout(), true);
    (void)ready;
    auto p = vrix::fuzz::parts(data, size, 2);
    // Static, so the pointer taken from c_str() below stays valid between calls.
    static const std::string path = vrix::fuzz::tree() + "/groups";
    if (!vrix::fuzz::put("groups", p[1])) return 0;
    // Copied to get a NUL-terminated string, which a view does not promise.
    std::string disks(p[0]);
    std::vector<vrix::dsk_stat> dk(64);
    vrix::g.disks = vrix::parse_diskstats(disks.c_str(), dk, 64);
    vrix::messages_reset();
    vrix::keep_messages();
    vrix::g.dgroup_filename = path.c_str();
    vrix::g.dgroup_loaded = 1;
    (void)vrix::load_dgroup();
    vrix::list_dgroup();
    char word[8];
    (void)vrix::save_word(std::string(p[1]).c_str(), word, sizeof word);
    vrix::messages_reset();
    return 0;
}
