// Disk trees that change between passes: a list of disks per step, each with
// a steady busy per cent and read rate over passes 2 seconds apart.
#pragma once
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "helpers.h"

namespace vrix_test {

struct steady_disk {
    std::string name;
    int busy;  // per cent
    int read;  // KB/s
};

// The disks of the test runs: loop0 is listed, idle, until it does I/O.
inline const std::map<std::string, steady_disk>& steady_disks() {
    static const std::map<std::string, steady_disk> d = {
        {"sda", {"sda", 10, 100}},
        {"sdb", {"sdb", 20, 200}},
        {"loop0", {"loop0", 30, 300}},
        {"sdz", {"sdz", 40, 400}},
    };
    return d;
}

// /proc/diskstats at `step` with the named disks in this order ("-loop0": listed
// with no I/O since boot).
inline std::string steady_tree(int step, const std::vector<std::string>& names) {
    std::string root = temp_dir();
    mkdir((root + "/proc").c_str(), 0755);
    std::string text;
    int minor = 0;
    for (const std::string& n : names) {
        if (n[0] == '-') {
            text += "7 0 " + n.substr(1) + " 0 0 0 0 0 0 0 0 0 0 0\n";
            continue;
        }
        const steady_disk& d = steady_disks().at(n);
        int t = step + 1;  // every disk listed has done I/O
        // 2 seconds a step: busy% of 2000 ms, read KB/s * 2 KB in sectors
        text += "8 " + std::to_string(minor++) + " " + n + " " + std::to_string(10 * t) +
                " 0 " + std::to_string(4 * d.read * t) + " 0 0 0 0 0 0 " +
                std::to_string(20 * d.busy * t) + " 0\n";
    }
    write_file(root + "/proc/diskstats", text);
    return root;
}

// The kernel's lists of a run: start-up (step 0) and passes 1 to 4. loop0 does
// its first I/O in pass 2, sdz is added before sda in pass 3, sda is gone in 4.
inline std::vector<std::vector<std::string>> steady_run() {
    return {{"-loop0", "sda", "sdb"},
            {"-loop0", "sda", "sdb"},
            {"loop0", "sda", "sdb"},
            {"loop0", "sdz", "sda", "sdb"},
            {"loop0", "sdz", "sdb"}};
}

}  // namespace vrix_test
