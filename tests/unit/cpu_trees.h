// Generated kernel trees of many CPUs: /proc/stat with n CPUs and, for SMT8,
// each CPU's topology files (8 threads a core, 12 cores a chip).
#pragma once
#include <filesystem>
#include <string>

#include "helpers.h"

namespace vrix_test {

// The /proc/stat of n CPUs after `steps` intervals in each of which CPU k
// spent (7k mod 100) of 100 ticks in user mode, the rest idle.
inline std::string many_cpu_stat(int n, int steps) {
    std::string s;
    long long tu = 0, ti = 0;
    std::string each;
    for (int k = 0; k < n; k++) {
        long long u = 1000 + steps * ((7 * k) % 100);
        long long i = 5000 + steps * (100 - (7 * k) % 100);
        tu += u;
        ti += i;
        each += "cpu" + std::to_string(k) + " " + std::to_string(u) + " 0 100 " +
                std::to_string(i) + " 0 0 0 0 0 0\n";
    }
    s = "cpu  " + std::to_string(tu) + " 0 " + std::to_string(100LL * n) + " " +
        std::to_string(ti) + " 0 0 0 0 0 0\n" + each;
    s += "intr 1000 0 0\nctxt 5000\nbtime 1700000000\nprocesses 900\nprocs_running 2\n"
         "procs_blocked 0\n";
    return s;
}

inline void write_topology(const std::string& root, int n) {
    for (int k = 0; k < n; k++) {
        std::string d = root + "/sys/devices/system/cpu/cpu" + std::to_string(k) + "/topology";
        std::filesystem::create_directories(d);
        int first = k / 8 * 8;
        write_file(d + "/thread_siblings_list",
                   std::to_string(first) + "-" + std::to_string(first + 7) + "\n");
        write_file(d + "/physical_package_id", std::to_string(k / 96) + "\n");
    }
}

// The basic fixture's kernel files with n CPUs (and SMT8 topology when asked),
// in a fresh temp dir.
inline std::string many_cpu_tree(int n, bool topology = true) {
    std::string root = temp_dir();
    std::filesystem::copy(fixture("basic"), root, std::filesystem::copy_options::recursive);
    write_file(root + "/proc/stat", many_cpu_stat(n, 0));
    if (topology) write_topology(root, n);
    return root;
}

}  // namespace vrix_test
