// The /proc file cache: each file read at most once per pass, split into lines.
// Every kernel input path goes through root_path(), which applies VRIX_ROOT.
#pragma once
#include <cstddef>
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
    int fd = -1;  // kept open between passes unless VRIXBUG1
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
// The most one kernel file may hold: a file that never ends (a link to the
// zero device) must not grow a buffer without limit.
inline constexpr size_t max_file_bytes = 64u << 20;
// Opens a kernel input without blocking (a FIFO in its place must not hang the
// run); only regular files are accepted. Returns the descriptor, or -1 with
// errno set (EINVAL for a file that is not regular).
int open_input(const char* path);
// Reads fd from its start to its end into buf, growing buf as needed;
// buf[bytes] is a terminator. -1 on a read error or past max_file_bytes.
long read_whole(int fd, std::vector<char>& buf);
// open_input + read_whole + close; -1 when the file cannot be read.
long read_file(const std::string& path, std::vector<char>& buf);

// A kernel file outside the cache's list ("/proc/diskstats", "/proc/net/dev"),
// kept open between readings and read again from its start; opened afresh
// after a failure, when the root moves (a test's next tree), and every time
// with VRIXBUG1. A failure is recorded as "failed to open - <file>".
struct kept_file {
    int fd = -1;
    std::string path;  // as opened
    bool quiet = false;  // its reader says itself what failed
    // The whole of `file` (under the root) into buf; -1 when it cannot be
    // opened or read.
    long read(const char* file, std::vector<char>& buf);
    void close();
};

// The last message of a reader that failed (cut at 69 characters).
extern char errorstr[70];
// Records a reader's failure: in errorstr, and among the distinct failures
// since the last take_errors() (at most max_errors of them).
void error(const char* err);
inline constexpr size_t max_errors = 16;
// The distinct failures recorded since the last call, in their order; the
// list starts again empty.
std::vector<std::string> take_errors();

// Pure helpers over text, used by proc_read and by tests.
// Turns "/proc/version"'s single line into the lines the resources panel shows.
void rework_version(char* buf, size_t bytes);
// Tabs to blanks, newlines to terminators; fills line[0..lines] and returns lines.
int split_lines(char* buf, size_t bytes, std::vector<char*>& line);

}  // namespace vrix
