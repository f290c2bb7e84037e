/*
 * Reads kernel files whole into memory and hands them out as lines. proc_read() serves the fixed
 * table and skips an entry already read in this pass; kept_file serves other paths and reads on
 * each call. Both open through open_input() and load through read_whole(), which restarts at
 * offset 0 so that a descriptor can stay open between passes. The line pointers lead into the
 * entry's buffer, so they last only until its next read. Failures are gathered by error() until
 * take_errors() collects them.
 */
#include "model/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/state.h"

namespace vrix {

proc_file proc[P_ENTRIES];
int proc_cpu_done = 0;
char errorstr[70] = "";

namespace {
std::vector<std::string> failures;
}

// A repeated message updates errorstr but is listed once. When the list is full, a new message
// reaches errorstr only.
void error(const char* err) {
    strncpy(errorstr, err, sizeof errorstr - 1);
    errorstr[sizeof errorstr - 1] = '\0';
    for (const auto& f : failures)
        if (f == err) return;
    if (failures.size() < max_errors) failures.emplace_back(err);
}

std::vector<std::string> take_errors() {
    std::vector<std::string> v;
    v.swap(failures);
    return v;
}

namespace {
std::string root;
bool root_known = false;

const char* const names[P_ENTRIES] = {
    "/proc/cpuinfo", "/proc/stat",        "/proc/version",
    "/proc/meminfo", "/proc/uptime",      "/proc/loadavg",
    "/proc/net/rpc/nfs", "/proc/net/rpc/nfsd", "/proc/vmstat"};
// Starting sizes only: a longer file grows its buffer.
const size_t start_size[P_ENTRIES] = {131072, 65536, 4096, 4096, 4096,
                                      4096,   4096,  4096, 4096};
}  // namespace

// Trailing slashes go because the paths appended start with one: "/tmp/t/" gives
// "/tmp/t/proc/stat", and "/" becomes empty.
const std::string& root_dir() {
    if (!root_known) {
        const char* r = getenv("VRIX_ROOT");
        root = r ? r : "";
        while (!root.empty() && root.back() == '/') root.pop_back();
        root_known = true;
    }
    return root;
}

void set_root(const std::string& dir) {
    root = dir;
    while (!root.empty() && root.back() == '/') root.pop_back();
    root_known = true;
    proc_close_all();
    // The entries hold full paths, so they must be rebuilt for the new root.
    for (int i = 0; i < P_ENTRIES; i++) proc[i].filename = root_path(names[i]);
}

std::string root_path(const char* path) { return root_dir() + path; }

void proc_init() {
    for (int i = 0; i < P_ENTRIES; i++) {
        proc_file& e = proc[i];
        if (e.fd >= 0) close(e.fd);
        e.fd = -1;
        e.read_this_interval = 0;
        e.lines = 0;
        e.buf.assign(start_size[i], '\0');
        // Refilling the buffer may move it, so the line table is pointed at it again.
        e.line.assign(1, e.buf.data());
        e.filename = root_path(names[i]);
    }
    proc_cpu_done = 0;
}

void proc_close_all() {
    for (auto& e : proc) {
        if (e.fd >= 0) close(e.fd);
        e.fd = -1;
        e.read_this_interval = 0;
    }
}

// Breaks lines by overwriting characters, so the length stays the same: "(a@b) (gcc 9) #2 SMP"
// becomes "(a@b)", "(gcc 9)" and "#2 SMP". Only the first ") (" is broken.
void rework_version(char* buf, size_t bytes) {
    bool broken = false;
    auto at = [&](size_t i) { return i < bytes ? buf[i] : '\0'; };
    for (size_t i = 0; i < bytes; i++) {
        if (buf[i] == ')' && at(i + 1) == ' ' && at(i + 2) == '(' && !broken) {
            buf[i + 1] = '\n';
            broken = true;
        } else if (buf[i] == ')' && at(i + 1) == ' ' && at(i + 2) == '#') {
            buf[i + 1] = '\n';
        } else if (buf[i] == '#' && at(i + 2) == '1') {
            buf[i] = '\n';
        }
    }
}

// "a\tb\nc" gives "a b" and "c" and returns 1, the number of newlines. With no bytes, line[0] is
// still set. The caller must have put a terminator at buf[bytes], which ends the last line.
int split_lines(char* buf, size_t bytes, std::vector<char*>& line) {
    line.clear();
    line.push_back(buf);
    int lines = 0;
    // memchr over the text rather than a look at each byte: vmstat alone is 4 KB a pass.
    char* end = buf + bytes;
    for (char* t = buf; (t = static_cast<char*>(memchr(t, '\t', static_cast<size_t>(end - t))));)
        *t++ = ' ';
    for (char* s = buf; (s = static_cast<char*>(memchr(s, '\n', static_cast<size_t>(end - s))));) {
        *s++ = '\0';
        lines++;
        line.push_back(s);
    }
    return lines;
}

int open_input(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close(), which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

long read_whole(int fd, std::vector<char>& buf) {
    // The whole file: cutting it would turn counters into garbage.
    // From offset 0 each time without a seek: one call fewer per file a pass.
    bool at = true;
    if (buf.size() < 2) buf.resize(4096);
    size_t bytes = 0;
    for (;;) {
        if (bytes == buf.size() - 1) {
            if (buf.size() - 1 >= max_file_bytes) {
                buf[bytes] = '\0';
                return -1;
            }
            // A 4096-byte buffer is full at 4095 bytes, one being kept for the terminator, and
            // doubles to 8192. The last step is held to the limit plus that byte.
            buf.resize(buf.size() * 2 > max_file_bytes + 1 ? max_file_bytes + 1 : buf.size() * 2);
        }
        ssize_t got = at ? pread(fd, buf.data() + bytes, buf.size() - 1 - bytes,
                                 static_cast<off_t>(bytes))
                         : read(fd, buf.data() + bytes, buf.size() - 1 - bytes);
        if (got < 0 && errno == ESPIPE && at && bytes == 0) {
            at = false;  // a file without offsets: read on from the start, as before
            if (lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE) return -1;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            buf[bytes] = '\0';
            return -1;
        }
        // Only a read of 0 bytes ends the loop: a /proc file may return less than was asked for
        // before its end.
        if (got == 0) break;
        bytes += static_cast<size_t>(got);
    }
    buf[bytes] = '\0';
    return static_cast<long>(bytes);
}

long read_file(const std::string& path, std::vector<char>& buf) {
    int fd = open_input(path.c_str());
    if (fd < 0) return -1;
    long bytes = read_whole(fd, buf);
    // The caller needs the errno of the read, not one left by close().
    int err = errno;
    close(fd);
    errno = err;
    return bytes;
}

void kept_file::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

long kept_file::read(const char* file, std::vector<char>& buf) {
    std::string full = root_path(file);
    // A descriptor belongs to one full path; another file or a moved root needs a fresh open.
    if (fd >= 0 && path != full) close();
    if (fd < 0) {
        path = full;
        fd = open_input(full.c_str());
    }
    // A stream that failed is never read again: the next reading reopens it.
    long n = fd < 0 ? -1 : read_whole(fd, buf);
    if (n < 0 || g.reread) close();
    if (n < 0 && !quiet) {
        char msg[600];
        snprintf(msg, sizeof msg, "failed to open - %s", file);
        error(msg);
    }
    return n;
}

const char* cached_line(int num, int n) {
    const proc_file& e = proc[num];
    // n == e.lines is valid: it is the text after the last newline. The size test covers an entry
    // whose line table is still empty.
    if (n < 0 || n > e.lines || n >= static_cast<int>(e.line.size())) return "";
    return e.line[n];
}

namespace {
// Named as the kernel names it, like every reader's message: the root a
// test or VRIX_ROOT reads under is not the file that failed.
void open_failed(int num) {
    char msg[600];
    snprintf(msg, sizeof msg, "failed to open file %s", names[num]);
    error(msg);
}
}  // namespace

void proc_read(int num) {
    proc_file& e = proc[num];
    if (e.read_this_interval) return;
    if (e.buf.empty()) e.buf.assign(start_size[num], '\0');
    if (e.fd < 0) {
        e.fd = open_input(e.filename.c_str());
        if (e.fd < 0) {
            open_failed(num);
            if (e.line.empty()) e.line.assign(1, e.buf.data());
            // read_this_interval stays 0, so a later call in the same pass tries again.
            return;
        }
    }
    // Reset only when the file is about to be read; a call answered from the cache leaves it
    // alone.
    if (num == P_STAT) proc_cpu_done = 0;

    long got = read_whole(e.fd, e.buf);
    if (got < 0) {
        // Unreadable or endless: as if missing, and opened afresh next time.
        close(e.fd);
        e.fd = -1;
        open_failed(num);
        // The swap releases a buffer that may have grown to the limit, which assign() would keep
        // allocated. Splitting zero bytes then leaves one empty line in the new buffer.
        std::vector<char>(start_size[num], '\0').swap(e.buf);
        e.lines = split_lines(e.buf.data(), 0, e.line);
        return;
    }
    size_t bytes = static_cast<size_t>(got);
    // Must come before the split, which turns the newlines added here into line ends.
    if (num == P_VERSION && bytes > 0) rework_version(e.buf.data(), bytes);
    e.lines = split_lines(e.buf.data(), bytes, e.line);

    if (g.reread) {
        close(e.fd);
        e.fd = -1;
    }
    e.read_this_interval = 1;
}

}  // namespace vrix
