/*
 * Drives the capture code in two ways: inside the test process, by resetting its global state and
 * running passes over a fixture tree, and as a forked child that runs the built binary. In the
 * test process start_capture comes first, because each capture_pass builds on the loop count and
 * the reading time left before it; both share the global stream `vrix::fp`, which a CaptureBuffer
 * can point at memory. The resulting text is split by lines_of and judged by row_faults.
 * Directories from temp_dir go on one list that the process clears away when it ends.
 */
#include "helpers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "capture/capture.h"
#include "capture/config.h"
#include "model/cache.h"
#include "model/data.h"
#include "app/loop.h"
#include "sections/table.h"
#include "model/state.h"

namespace vrix_test {

std::string fixture(const std::string& name) { return std::string(VRIX_FIXTURES) + "/" + name; }

// A file that is missing or can't be opened reads as "", which wait_for_text relies on while the
// file is not there yet.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

namespace {
// Removed when the test process ends; a forked child that exits leaves them.
struct made_dirs {
    pid_t owner = getpid();
    std::vector<std::string> paths;
    ~made_dirs() {
        if (getpid() != owner) return;
        // With an error_code, remove_all reports a filesystem error instead of throwing it out of
        // the destructor, and the loop goes on to the next directory.
        std::error_code ec;
        for (const auto& d : paths) std::filesystem::remove_all(d, ec);
    }
};
// Built on first use, so the owner is the process that first made a directory.
made_dirs& dirs_made() {
    static made_dirs d;
    return d;
}
}  // namespace

std::string temp_dir() {
    char tmpl[] = "/tmp/vrix-test-XXXXXX";
    char* d = mkdtemp(tmpl);
    // The shared /tmp stands in when mkdtemp fails; it is not put on the list, so it is never
    // removed.
    if (!d) return "/tmp";
    dirs_made().paths.push_back(d);
    return d;
}

// The stream keeps the addresses of data_ and size_ and updates both at a flush or close; the
// buffer may move as it grows.
CaptureBuffer::CaptureBuffer() { vrix::fp = open_memstream(&data_, &size_); }

// The stream must be closed before its buffer is freed, since closing still writes to it. A test
// may have closed it already and set `fp` to null.
CaptureBuffer::~CaptureBuffer() {
    if (vrix::fp) fclose(vrix::fp);
    vrix::fp = nullptr;
    free(data_);
}

std::string CaptureBuffer::text() {
    fflush(vrix::fp);
    return std::string(data_ + mark_, size_ - mark_);
}

// Moves the start mark and leaves the stream alone: after 500 bytes mark_ is 500, and text() then
// begins at byte 500.
void CaptureBuffer::clear() {
    fflush(vrix::fp);
    mark_ = size_;
}

// tm_year counts from 1900 and tm_mon from 0, so 11 is December. With tm_isdst at -1, mktime works
// out summer time itself.
struct tm fixed_tm(int sec) {
    struct tm t {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 21;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = sec;
    t.tm_isdst = -1;
    return t;
}

namespace {
time_t fixed_time() {
    struct tm t = fixed_tm(33);
    return mktime(&t);
}
}  // namespace

void seal_host(const std::string& root) {
    auto file = [&](const char* path) { return "cat '" + root + path + "' 2>/dev/null"; };
    // Replaces the whole command table. `true` prints nothing and succeeds, and `cat` of a file
    // the fixture lacks gives empty output with its message dropped.
    vrix::config_commands() = {
        {"/etc/release", "true"},
        {"/proc/cpuinfo", file("/proc/cpuinfo")},
        {"/proc/version", file("/proc/version")},
    };
    vrix::release_lookup() = {"true", "true"};
}

// Overwrites all three files, so a second call with the same pid and higher counters acts as that
// process's next reading. In stat, utime is field 14, stime 15, threads 20 and start 22.
void write_proc(const std::string& root, const FakeProc& f) {
    std::string d = root + "/proc/" + std::to_string(f.pid);
    std::filesystem::create_directories(d);
    auto n = [](auto v) { return std::to_string(v); };
    // fields 3 to 52 as a current kernel writes them
    write_file(d + "/stat", n(f.pid) + " (" + f.comm + ") " + f.state + " 1 " + n(f.pid) + " " +
                                n(f.pid) + " 0 -1 4194560 0 0 0 0 " + n(f.utime) + " " +
                                n(f.stime) + " 0 0 20 0 " + n(f.threads) + " 0 " + n(f.start) +
                                " 100 5 9 1 2 3 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    // f.resident goes only here, as the second field; the resident field of stat stays at 5.
    write_file(d + "/statm", "10 " + n(f.resident) + " 1 1 0 1 0\n");
    write_file(d + "/cmdline", f.cmdline);
}

void fresh_state(const std::string& root) {
    vrix::reset_state();
    seal_host(root);
    vrix::set_root(root);
}

void fix_host_fields() {
    struct utsname& u = vrix::g.uts;
    snprintf(u.sysname, sizeof u.sysname, "Linux");
    snprintf(u.release, sizeof u.release, "6.1.0-test");
    snprintf(u.version, sizeof u.version, "#1 SMP Mon Dec 21 00:00:00 UTC 2026");
    snprintf(u.machine, sizeof u.machine, "ppc64le");
    vrix::g.argv = {"vrix", "-f"};
}

void start_capture(const std::string& root, void (*configure)()) {
    fresh_state(root);
    vrix::g.cursed = 0;
    vrix::g.hostname = "testhost";
    vrix::g.run_name = "testhost";
    vrix::g.seconds = 2;
    vrix::g.maxloops = 100;
    if (configure) configure();
    vrix::initial_fill();
    // Set after the start-up readings, so the first capture_pass runs as loop 1.
    vrix::g.loop = 0;
}

// `root` may differ from pass to pass, which is how a test changes the readings. The new reading
// time is the last one plus `elapsed`, so the interval is exact however fast the test runs.
void capture_pass(const std::string& root, double elapsed) {
    vrix::set_root(root);
    vrix::g.loop = vrix::g.loop + 1;
    vrix::run_pass(vrix::q->time + elapsed, elapsed, fixed_time(), nullptr);
}

RunResult run_vrix(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& cwd) {
    RunResult r;
    std::string dir = temp_dir();
    // Files rather than pipes: the parent only waits, so a child with much output would block on a
    // full pipe.
    std::string out = dir + "/stdout", err = dir + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
        // _exit leaves out the exit handlers and buffered output inherited from the test process;
        // 127 is the shell's status for a command that could not be run.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        int n = open("/dev/null", O_RDONLY);
        dup2(n, 0);
        // putenv keeps the pointer it is given, hence the copy.
        for (const auto& kv : env) putenv(strdup(kv.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VRIX_BINARY));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VRIX_BINARY, argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A run killed by signal 9 gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream s(text);
    std::string l;
    while (std::getline(s, l)) v.push_back(l);
    return v;
}

// Keeps the field count of the latest header row for each tag and holds later data rows to it.
// After "VM,x,a,b" the width of VM is 4, so "VM,T0001,5" with its 3 fields is a fault.
std::vector<std::string> row_faults(const std::string& text) {
    static const std::regex tag_re("[A-Z][A-Z0-9_]*");
    static const std::regex snap_re("T[0-9]{4,}");
    // Finds a row that lost its line end: "CPU,T0001,5,VM,T0001,7" holds ",VM,T0001,".
    static const std::regex glued_re(",[A-Z][A-Z0-9_]*,T[0-9]{4,}(,|$)");
    static const std::set<std::string> free_text = {"AAA", "BBBP", "BBBG", "ERROR", "UARG", "TOP"};
    std::vector<std::string> faults;
    std::map<std::string, size_t> width;
    int n = 0;
    for (const std::string& l : lines_of(text)) {
        n++;
        if (l.empty()) continue;
        std::vector<std::string> f;
        // Splits by hand so that an empty last field counts: "a,,b," has four fields.
        for (size_t at = 0;;) {
            size_t c = l.find(',', at);
            f.push_back(l.substr(at, c == std::string::npos ? c : c - at));
            if (c == std::string::npos) break;
            at = c + 1;
        }
        const std::string& tag = f[0];
        std::string where = "line " + std::to_string(n) + ": " + l.substr(0, 100);
        if (!std::regex_match(tag, tag_re)) {
            faults.push_back("no tag: " + where);
        } else if (!free_text.count(tag) && std::regex_search(l, glued_re)) {
            faults.push_back("a tag inside the row: " + where);
        } else if (tag == "ZZZZ") {
            if (f.size() != 4 || !std::regex_match(f[1], snap_re)) faults.push_back("cut: " + where);
        } else if (free_text.count(tag)) {
        } else if (f.size() > 1 && std::regex_match(f[1], snap_re)) {
            auto w = width.find(tag);
            if (w != width.end() && w->second != f.size())
                faults.push_back(std::to_string(f.size()) + " fields under a header of " +
                                 std::to_string(w->second) + ": " + where);
        } else {
            // Without a snapshot number in its second field the row is a header, and it replaces
            // any earlier width of its tag.
            width[tag] = f.size();
        }
    }
    return faults;
}

std::vector<std::string> rows_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> v;
    for (auto& l : lines_of(text))
        if (l.compare(0, prefix.size(), prefix) == 0) v.push_back(l);
    return v;
}

}  // namespace vrix_test

namespace vrix_test {

// The child shares the test's own input and output. Each pid needs one wait_vrix call, which
// collects the status and blocks without a time limit.
int start_vrix(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& cwd) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        for (const auto& kv : env) putenv(strdup(kv.c_str()));
        std::vector<char*> argv{const_cast<char*>(VRIX_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VRIX_BINARY, argv.data());
        _exit(127);
    }
    return pid;
}

int wait_vrix(int pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Looks 20 times per second asked for, so 5 seconds means 100 looks; the time spent reading comes
// on top. With 0 seconds it returns false without looking.
bool wait_for_text(const std::string& path, const std::string& text, int seconds) {
    for (int i = 0; i < seconds * 20; i++) {
        if (read_file(path).find(text) != std::string::npos) return true;
        usleep(50000);
    }
    return false;
}

}  // namespace vrix_test
