// Shared test helpers: fixture paths, a capture buffer, driving passes over
// fixture readings, and running the built binary.
#pragma once
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace vrix_test {

// Path of a fixture tree (or a file inside one) under tests/fixtures.
std::string fixture(const std::string& name);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
// A fresh directory under /tmp, removed by nothing (tests run in parallel).
std::string temp_dir();

// The capture stream `fp` pointed at memory; text() returns all written so far.
class CaptureBuffer {
public:
    CaptureBuffer();
    ~CaptureBuffer();
    std::string text();
    void clear();  // forget what was written so far
private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t mark_ = 0;
};

// Configuration and release commands that only read files under `root`, so
// a run inside the test process never runs the host's commands.
void seal_host(const std::string& root);
// One process's stat, statm and cmdline files under root/proc/<pid>, so a
// test can change a process tree between passes.
struct FakeProc {
    int pid = 0;
    std::string comm;
    char state = 'S';
    unsigned long utime = 0, stime = 0;
    unsigned long start = 0;  // start time after boot, ticks
    long threads = 1;
    unsigned long resident = 1;  // pages
    std::string cmdline;         // NUL-separated arguments; "" for a kernel thread
};
void write_proc(const std::string& root, const FakeProc& f);

// reset_state(), sealed, kernel readings from `root`.
void fresh_state(const std::string& root);
// Fixed OS fields and command line for the "AAA" rows (uname and argv are
// only filled in by vrix_main). Host and user: start_capture and USER.
void fix_host_fields();

// A capture run over fixture trees without the main loop: fresh_state(root),
// capture mode (cursed 0), host "testhost", start-up readings from `root`.
// `configure` runs after the reset, before the readings (set flags there).
void start_capture(const std::string& root, void (*configure)() = nullptr);
// One pass over the readings under `root`, with the chosen elapsed seconds.
// Uses loop = previous + 1 and a fixed time (2026-12-21 14:05:33 local).
void capture_pass(const std::string& root, double elapsed);

// 2026-12-21 14:05:<sec> local, the time the test passes use.
struct tm fixed_tm(int sec);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};
// Runs the built vrix with extra environment (NAME=VALUE) in directory `cwd`.
RunResult run_vrix(const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}, const std::string& cwd = "");

// Lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string& text);
// What is wrong with a capture text's rows, one text per fault (none: empty):
// a line without a row tag, a row tag glued inside a row, a cut ZZZZ row, a
// data row whose width is not that of its tag's header row in force. Data
// rows of a tag that never had a header row are not counted.
std::vector<std::string> row_faults(const std::string& text);
// The lines that start with `prefix`.
std::vector<std::string> rows_with(const std::string& text, const std::string& prefix);

}  // namespace vrix_test

namespace vrix_test {

// Starts the built vrix as run_vrix does, without waiting; returns its pid.
int start_vrix(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& cwd);
// The exit status of a started run once it ends (as RunResult::status).
int wait_vrix(int pid);
// Whether the file at `path` holds `text` within `seconds`.
bool wait_for_text(const std::string& path, const std::string& text, int seconds);

}  // namespace vrix_test
