// The resources panel: "Linux and Processor Details".
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE)
#error "the screen is above the model and beside the capture file"
#endif

#include <string>

namespace vrix {

// What the panel shows, each row's text after its label. Live it comes from
// /proc, uname and the release commands; replay fills it from a capture.
struct resources_texts {
    std::string linux_line, build, release, version;
    std::string cpuinfo[4];  // lines 1 to 3 and the last with text
    std::string cpus;        // "phys/virt CPUs: ..." row, whole
    std::string machine, nodename;
    std::string easy[4], lsb[4];
};

void resources_step();
// Replay: the panel draws these instead of the live sources (null: live).
void resources_use(const resources_texts* texts);

}  // namespace vrix
