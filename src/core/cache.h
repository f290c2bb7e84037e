// The /proc file cache: each file read at most once per pass, split into lines.
// Every kernel input path goes through root_path(), which applies VRIX_ROOT.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace vrix {

enum proc_entry {
    P_CPUINFO = 0,
    P_STAT = 1,
    P_VERSION = 2,
    P_MEMINFO = 3,
    P_UPTIME = 4,
    P_LOADAVG = 5,
    P_NFS = 6,
    P_NFSD = 7,
    P_VMSTAT = 8,
    P_ENTRIES = 9
};

struct proc_file {
    FILE* fp = nullptr;
    std::string filename;
    int lines = 0;
    std::vector<char*> line;  // line[0..lines]; line[lines] is the text after the last newline
    std::vector<char> buf;    // grows to hold the whole file
    int read_this_interval = 0;
};

extern proc_file proc[P_ENTRIES];
extern int proc_cpu_done;

// The directory kernel inputs are read under ("" for "/"); taken from
// VRIX_ROOT at first use, or set by a test.
const std::string& root_dir();
void set_root(const std::string& dir);
// "/proc/stat" -> "<root>/proc/stat"
std::string root_path(const char* path);

void proc_init();
void proc_read(int num);
// Close every cached stream (the next read opens the file afresh).
void proc_close_all();
// Line n of entry num as last read, or "" past the lines that exist.
const char* cached_line(int num, int n);
// Reads f from where it stands to its end into buf, growing buf as needed;
// buf[bytes] is a terminator. Returns the bytes read.
size_t read_whole(FILE* f, std::vector<char>& buf);

// Pure helpers over text, used by proc_read and by tests.
// Turns "/proc/version"'s single line into the lines the resources panel shows.
void rework_version(char* buf, size_t bytes);
// Tabs to blanks, newlines to terminators; fills line[0..lines] and returns lines.
int split_lines(char* buf, size_t bytes, std::vector<char*>& line);

}  // namespace vrix
