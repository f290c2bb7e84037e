#include "capture/config.h"

#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "capture/capture.h"
#include "capture/schema.h"

extern "C" char** environ;

namespace vrix {


namespace {
int lineno = 0;

std::vector<config_command> default_config_commands() {
    return {
        {"/etc/release", "/bin/cat /etc/*ease 2>/dev/null"},
        {"lsb_release", "/usr/bin/lsb_release -a 2>/dev/null"},
        {"fdisk-l", "/sbin/fdisk -l 2>/dev/null"},
        {"/proc/cpuinfo", "/bin/cat /proc/cpuinfo 2>/dev/null"},
        {"/proc/meminfo", "/bin/cat /proc/meminfo 2>/dev/null"},
        {"/proc/stat", "/bin/cat /proc/stat 2>/dev/null"},
        {"/proc/version", "/bin/cat /proc/version 2>/dev/null"},
        {"/proc/net/dev", "/bin/cat /proc/net/dev 2>/dev/null"},
        {"ppc64_utils - lscfg", "/usr/sbin/lscfg 2>/dev/null"},
        {"ppc64_utils - ls-vdev", "/usr/sbin/ls-vdev 2>/dev/null"},
        {"ppc64_utils - ls-veth", "/usr/sbin/ls-veth 2>/dev/null"},
        {"ppc64_utils - ls-vscsi", "/usr/sbin/ls-vscsi 2>/dev/null"},
        {"ppc64_utils - lsmcode", "/usr/sbin/lsmcode 2>/dev/null"},
        {"/proc/diskinfo", "/bin/cat /proc/diskinfo 2>/dev/null"},
        {"/proc/diskstats", "/bin/cat /proc/diskstats 2>/dev/null"},
        {"/sbin/multipath", "/sbin/multipath -l 2>/dev/null"},
        {"/dev/mapper", "ls -l /dev/mapper 2>/dev/null"},
        {"/dev/mpath", "ls -l /dev/mpath 2>/dev/null"},
        {"/dev/dm-*", "ls -l /dev/dm-* 2>/dev/null"},
        {"/dev/md*", "ls -l /dev/md* 2>/dev/null"},
        {"/dev/sd*", "ls -l /dev/sd* 2>/dev/null"},
        {"/proc/partitions", "/bin/cat /proc/partitions 2>/dev/null"},
        {"/proc/1/stat", "/bin/cat /proc/1/stat 2>/dev/null"},
        {"/proc/ppc64/lparcfg", "/bin/cat /proc/ppc64/lparcfg 2>/dev/null"},
        {"/proc/net/rpc/nfs", "/bin/cat /proc/net/rpc/nfs 2>/dev/null"},
        {"/proc/net/rpc/nfsd", "/bin/cat /proc/net/rpc/nfsd 2>/dev/null"},
        {"ifconfig", "/sbin/ifconfig 2>/dev/null"},
        {"/bin/df-m", "/bin/df -m 2>/dev/null"},
        {"/bin/mount", "/bin/mount 2>/dev/null"},
        {"/etc/fstab", "/bin/cat /etc/fstab 2>/dev/null"},
        {"netstat -r", "netstat -r 2>/dev/null"},
    };
}
}  // namespace

std::vector<config_command>& config_commands() {
    static std::vector<config_command> list = default_config_commands();
    return list;
}

release_commands& release_lookup() {
    static release_commands r;
    return r;
}

namespace {

// What a command may print that is kept: 2048 pieces of 4095 characters.
constexpr size_t output_cap = 2048 * 4096;

std::vector<std::string> started;                  // shell commands of this start-up
std::vector<std::pair<std::string, std::string>> outputs;  // and what each printed

// The command's words, when it is a plain command line with its errors
// thrown away: words of safe characters or single-quoted literals, then
// " 2>/dev/null". Anything else is left to the shell.
struct word {
    std::string text;
    bool quoted = false;
};
bool plain_words(const std::string& cmd, std::vector<word>& words) {
    const std::string tail = " 2>/dev/null";
    if (cmd.size() <= tail.size() || cmd.compare(cmd.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string body = cmd.substr(0, cmd.size() - tail.size());
    words.clear();
    size_t i = 0;
    while (i < body.size()) {
        if (body[i] == ' ') {
            i++;
            continue;
        }
        word w;
        if (body[i] == '\'') {
            size_t end = body.find('\'', i + 1);
            if (end == std::string::npos) return false;
            w.text = body.substr(i + 1, end - i - 1);
            w.quoted = true;
            i = end + 1;
            if (i < body.size() && body[i] != ' ') return false;
        } else {
            while (i < body.size() && body[i] != ' ') {
                char c = body[i];
                bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' ||
                            c == '-' || c == '*';
                if (!safe) return false;
                w.text += c;
                i++;
            }
        }
        words.push_back(std::move(w));
    }
    return !words.empty() && !words[0].quoted && words[0].text.find('*') == std::string::npos;
}

// Where the shell would find a program; empty when it would not.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* env = getenv("PATH");
    // the shell's own search path when none is set
    std::string path = env ? env : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    size_t at = 0;
    for (;;) {
        size_t end = path.find(':', at);
        std::string dir = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string full = (dir.empty() ? "." : dir) + "/" + name;
        struct stat sb {};
        if (stat(full.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && access(full.c_str(), X_OK) == 0)
            return full;
        if (end == std::string::npos) return "";
        at = end + 1;
    }
}

// The shell runs these itself, found on PATH or not.
bool shell_builtin(const std::string& name) {
    static const char* const names[] = {":",    "true", "false",   "echo", "printf", "test",
                                        "[",    "exec", "exit",    "eval", "set",    "read",
                                        "type", "cd",   "command", "kill", "pwd",    "umask"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// The names a word stands for, as the shell expands it: the matches of a
// pattern (sorted), or the word itself when nothing matches.
std::vector<std::string> expand(const word& w) {
    if (w.quoted || w.text.find('*') == std::string::npos) return {w.text};
    glob_t gl {};
    std::vector<std::string> names;
    if (glob(w.text.c_str(), 0, nullptr, &gl) == 0)
        for (size_t k = 0; k < gl.gl_pathc; k++) names.push_back(gl.gl_pathv[k]);
    globfree(&gl);
    if (names.empty()) names.push_back(w.text);
    return names;
}

// Appends a regular file's bytes, as cat would print them.
void append_file(const std::string& name, std::string& text) {
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat sb {};
    if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
        char buf[65536];
        while (text.size() < output_cap) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
}

bool exists(const std::string& name) {
    struct stat sb {};
    return lstat(name.c_str(), &sb) == 0;
}

enum class how { shell, direct, files, nothing };

// Whether the command's output can be had without a shell: a cat of files
// is their bytes, and a command the machine lacks (or a listing of names
// none of which exist) prints nothing.
// A plain command with no pattern is started without a shell (`argv`, the
// program found at `files`[0]): the shell would only have started it.
how plan(const std::string& cmd, std::vector<std::string>& files, std::vector<std::string>& argv) {
    std::vector<word> w;
    if (!plain_words(cmd, w)) return how::shell;
    const std::string& prog = w[0].text;
    if (shell_builtin(prog)) return how::shell;
    std::string found = find_program(prog);
    if (found.empty()) return how::nothing;
    bool pattern = false;
    std::string base = prog.substr(prog.rfind('/') + 1);
    bool options = false;
    std::vector<std::string> names;
    for (size_t k = 1; k < w.size(); k++) {
        if (!w[k].quoted && !w[k].text.empty() && w[k].text[0] == '-') {
            options = true;
            continue;
        }
        if (!w[k].quoted && w[k].text.find('*') != std::string::npos) pattern = true;
        for (std::string& n : expand(w[k])) names.push_back(std::move(n));
    }
    if (base == "cat" && !options && !names.empty()) {
        files = std::move(names);
        return how::files;
    }
    if (base == "ls" && !names.empty() &&
        std::none_of(names.begin(), names.end(), [](const std::string& n) { return exists(n); }))
        return how::nothing;
    if (pattern) return how::shell;
    files = {found};
    argv.clear();
    for (const word& x : w) argv.push_back(x.text);
    return how::direct;
}

// The program itself, its output read from a pipe and its errors thrown
// away; null when it could not be started.
FILE* spawn(const std::string& path, const std::vector<std::string>& args, pid_t& pid) {
    int fd[2];
    if (pipe2(fd, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fd[1]);
    FILE* f = rc == 0 ? fdopen(fd[0], "r") : nullptr;
    if (!f) {
        close(fd[0]);
        if (rc == 0) waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return f;
}

// Everything a command prints, up to what is kept; false when it could not
// be started (for the shell's, when no shell could).
bool run_command(const std::string& cmd, const std::string& path,
                 const std::vector<std::string>& argv, std::string& text) {
    for (const auto& o : outputs)
        if (o.first == cmd) {
            text = o.second;
            return true;
        }
    pid_t pid = -1;
    FILE* pop = argv.empty() ? popen(cmd.c_str(), "r") : spawn(path, argv, pid);
    if (!pop) return false;
    started.push_back(cmd);
    char buf[65536];
    while (text.size() < output_cap) {
        size_t n = fread(buf, 1, sizeof buf, pop);
        if (n == 0) break;
        text.append(buf, n);
    }
    if (argv.empty()) {
        pclose(pop);
    } else {
        fclose(pop);
        // as pclose: the signal handler may have reaped it; the status is not used
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    outputs.emplace_back(cmd, text);
    return true;
}

// Lines of at most `piece` - 1 characters each, as fgets gives them.
template <typename F>
void each_piece(const std::string& text, size_t piece, F&& take) {
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        if (end - at > piece - 1) end = at + piece - 1;
        std::string_view s(text.data() + at, end - at);
        at = end;
        // fgets hands on the text up to a zero byte only
        size_t zero = s.find('\0');
        if (!take(zero == std::string_view::npos ? s : s.substr(0, zero))) return;
    }
}

}  // namespace

bool command_output(const std::string& cmd, std::string& text) {
    text.clear();
    std::vector<std::string> files, argv;
    switch (plan(cmd, files, argv)) {
        case how::nothing: return true;
        case how::files:
            for (const std::string& f : files) append_file(f, text);
            if (text.size() > output_cap) text.resize(output_cap);
            return true;
        case how::direct: return run_command(cmd, files[0], argv, text);
        case how::shell: break;
    }
    return run_command(cmd, "", {}, text);
}

const std::vector<std::string>& started_commands() { return started; }

void read_release(const char* cmd, std::string* into, int& found) {
    std::string text;
    if (!command_output(cmd, text)) return;
    int i = 0;
    each_piece(text, 70, [&](std::string_view s) {
        std::string line(s);
        // lsb_release -a starts with the tool's own version, which -idrc leaves out
        if (into == lsb_release && line.rfind("LSB Version:", 0) == 0) return true;
        if (!line.empty()) line.pop_back();  // the newline, or the 69th character of a piece
        into[i] = line;
        found = ++i;
        return i < 4;
    });
}

void config_reset() {
    lineno = 0;
    release_reset();
    config_commands() = default_config_commands();
    release_lookup() = release_commands{};
    started.clear();
    outputs.clear();
}

void bbbp_mangle(std::string& line) {
    if (line.empty()) return;
    switch (line[0]) {
        case '+': line[0] = 'p'; break;
        case '*': line[0] = 'm'; break;
        case '-': line[0] = 'n'; break;
        case '/': line[0] = 'd'; break;
        case '=': line[0] = 'e'; break;
        default: break;
    }
}

void linux_bbbp(const char* name, const char* cmd, const char* err) {
    std::string text;
    if (!command_output(cmd, text)) {
        out().line("BBBP,%03d,%s failed to run %s\n", lineno, cmd, err);
        lineno++;
        return;
    }
    out().line("BBBP,%03d,%s\n", lineno, name);
    lineno++;
    int lines = 0;
    each_piece(text, 4096, [&](std::string_view s) {
        std::string line(s);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        bbbp_mangle(line);
        out().line("BBBP,%03d,%s,\"%s\"\n", lineno, name, line.c_str());
        lineno++;
        return ++lines < 2048;
    });
}

void write_config_records() {
    for (const auto& c : config_commands())
        linux_bbbp(c.name.c_str(), c.cmd.c_str(), "needs root permission or file not present");
    outputs.clear();  // start-up is over; what the release lookup shares is used
}

void find_release() {
    read_release(release_lookup().easy.c_str(), easy, easy_found);
    read_release(release_lookup().lsb.c_str(), lsb_release, lsb_found);
}

}  // namespace vrix
