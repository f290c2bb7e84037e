/*
 * Runs a program in a private tmux server, sends it keys and reads its screen back as plain ASCII
 * lines. The constructor writes a configuration and a shell script and starts a detached session
 * on a socket of its own; keys, resizes and screen captures then each start a tmux client on that
 * socket. Captures pass through plain_lines, and the wait methods poll the result until a
 * condition holds or time runs out. The program's pid and exit status come through files written
 * by the script, so they can be read without asking tmux.
 */
#include "tmux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "helpers.h"

namespace vrix_test {

namespace {

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// In the VT100 line drawing set q is a horizontal line, x a vertical one, and the letters for
// corners, tees and crossings all become '+'.
char acs_ascii(char c) {
    switch (c) {
    case 'q': return '-';
    case 'x': return '|';
    case 'l': case 'k': case 'm': case 'j': case 't': case 'u': case 'v': case 'w': case 'n':
        return '+';
    default: return c;
    }
}

// A capture with escapes (-e) to plain lines: colour and attribute sequences
// dropped, the alternate character set (tmux marks it with SO/SI) and UTF-8
// line drawing to ASCII, any other non-ASCII character to '?'.
std::vector<std::string> plain_lines(const std::string& raw) {
    // One line exists from the start, so lines.back() is valid before any newline.
    std::vector<std::string> lines(1);
    bool acs = false;
    for (size_t i = 0; i < raw.size();) {
        unsigned char c = raw[i];
        if (c == '\n') {
            lines.emplace_back();
            i++;
        } else if (c == 016 || c == 017) {
            acs = c == 016;
            i++;
        } else if (c == 033) {
            i++;
            if (i < raw.size() && raw[i] == '[') {
                // Parameters run up to a final byte from 0x40 to 0x7e, so ESC[1;31m is skipped
                // through its m.
                i++;
                while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) i++;
                i++;
            } else if (i < raw.size() && (raw[i] == '(' || raw[i] == ')')) {
                // ESC ( 0 turns line drawing on and ESC ( with another letter turns it off; ESC )
                // sets the second character set and leaves the state as it is.
                if (i + 1 < raw.size()) acs = raw[i] == '(' ? raw[i + 1] == '0' : acs;
                i += 2;
            } else if (i < raw.size() && raw[i] == ']') {
                while (i < raw.size() && raw[i] != '\a' && raw[i] != 033) i++;
                // The string ends with BEL, one byte, or with ESC and a backslash, two bytes.
                i += (i < raw.size() && raw[i] == 033) ? 2 : 1;
            } else {
                i++;
            }
        } else if (c < 0x80) {
            lines.back() += acs ? acs_ascii(static_cast<char>(c)) : static_cast<char>(c);
            i++;
        } else {
            // The lead byte gives the length, so a character of several bytes becomes one output
            // character and later columns stay in place.
            size_t len = (c >= 0xf0) ? 4 : (c >= 0xe0) ? 3 : (c >= 0xc0) ? 2 : 1;
            unsigned cp = 0;
            // Line drawing characters take three bytes in UTF-8, so only that length is decoded:
            // E2 94 82 gives 0x2502, a '|'.
            if (len == 3 && i + 2 < raw.size())
                cp = ((c & 0x0fu) << 12) | ((raw[i + 1] & 0x3fu) << 6) | (raw[i + 2] & 0x3fu);
            char r = '?';
            if (cp == 0x2500 || cp == 0x2501) r = '-';
            else if (cp == 0x2502 || cp == 0x2503) r = '|';
            else if (cp >= 0x250c && cp <= 0x254b) r = '+';
            lines.back() += r;
            i += len;
        }
    }
    // A final newline ends the last line and must not add an empty one.
    if (!raw.empty() && raw.back() == '\n') lines.pop_back();
    return lines;
}

}  // namespace

Tmux::Tmux(const TmuxRun& run) : rows_(run.rows) {
    dir_ = temp_dir();
    socket_ = dir_ + "/sock";
    status_file_ = dir_ + "/status";
    pid_file_ = dir_ + "/pid";
    std::string conf = dir_ + "/tmux.conf";
    // Without a status line the program gets every row, and remain-on-exit keeps its last screen
    // readable after it ends.
    write_file(conf,
               "set -g status off\n"
               "set -g remain-on-exit on\n"
               "set -g history-limit 100\n"
               "set -g default-terminal " + quote(run.term) + "\n");

    // Only a directory made here is removed by the destructor; one given by the caller is left.
    if (run.cwd.empty()) own_cwd_ = temp_dir();
    std::string cwd = run.cwd.empty() ? own_cwd_ : run.cwd;
    std::string program = run.program.empty() ? std::string(VRIX_BINARY) : run.program;
    // VRIX is unset before the exports below, so the tester's own setting is dropped while one in
    // run.env still takes effect.
    std::string script = "#!/bin/sh\ncd " + quote(cwd) + " || exit 127\nunset VRIX TMUX\n";
    script += "export TERM=" + quote(run.term) + "\n";
    for (const auto& kv : run.env) script += "export " + quote(kv) + "\n";
    // The inner shell records the program's pid and becomes the program, so the
    // outer one can record its exit status.
    script += "/bin/sh -c 'echo $$ > \"$0\"; exec \"$@\"' " + quote(pid_file_) + " " +
              quote(program);
    for (const auto& a : run.args) script += " " + quote(a);
    // The status is written under another name and then moved, so once status_file_ exists its
    // content is complete.
    script += "\necho $? > " + quote(status_file_ + ".new") + "\nmv " +
              quote(status_file_ + ".new") + " " + quote(status_file_) + "\n";
    std::string script_path = dir_ + "/run.sh";
    write_file(script_path, script);
    chmod(script_path.c_str(), 0755);

    int rc = tmux({"-f", conf, "new-session", "-d", "-s", "vrix", "-x", std::to_string(run.cols),
                   "-y", std::to_string(run.rows), "/bin/sh " + quote(script_path)});
    // Tells only that tmux made the session; the program may not have drawn anything yet.
    started_ = rc == 0;
}

Tmux::~Tmux() {
    // Read first, because the pid file goes away with dir_ below.
    int p = pid();
    tmux({"kill-server"});
    // A program that ignores the hang-up of its terminal must not outlive the test.
    if (p > 0 && !exited()) {
        pause_ms(100);
        if (!exited()) kill(p, SIGKILL);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (!own_cwd_.empty()) std::filesystem::remove_all(own_cwd_, ec);
}

// Returns the client's exit status, or -1 when the pipe or fork fails or a signal ended it. Output
// is captured only when `out` is given.
int Tmux::tmux(const std::vector<std::string>& args, std::string* out) {
    int fds[2];
    if (out && pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child < 0) {
        if (out) {
            close(fds[0]);
            close(fds[1]);
        }
        return -1;
    }
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out ? fds[1] : null, 1);
        dup2(null, 2);
        if (out) {
            close(fds[0]);
            close(fds[1]);
        }
        // Lets the tests run from inside a tmux session.
        unsetenv("TMUX");
        std::vector<const char*> argv{"tmux", "-u", "-S", socket_.c_str()};
        for (const auto& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execvp("tmux", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    if (out) {
        // The parent's copy of the write end must be closed, or the read loop would never see the
        // end of the output. Reading comes before waitpid so that a client with much output can't
        // block on a full pipe.
        close(fds[1]);
        out->clear();
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
        close(fds[0]);
    }
    int st = 0;
    while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// With -l the text goes in letter by letter, so "Enter" is five characters here and a key press in
// key().
void Tmux::type(const std::string& text) {
    if (!text.empty()) tmux({"send-keys", "-t", "vrix", "-l", text});
}

void Tmux::key(const std::string& name) { tmux({"send-keys", "-t", "vrix", name}); }

bool Tmux::resize(int cols, int rows) {
    if (tmux({"resize-window", "-t", "vrix", "-x", std::to_string(cols), "-y",
              std::to_string(rows)}) != 0)
        return false;
    // Changed only on success, since screen() sizes its result by it.
    rows_ = rows;
    return true;
}

std::vector<std::string> Tmux::screen() {
    std::string out;
    std::vector<std::string> lines;
    out = screen_escapes();
    if (!out.empty())
        for (auto& a : plain_lines(out)) {
            while (!a.empty() && a.back() == ' ') a.pop_back();
            lines.push_back(a);
        }
    // Callers can index any row below rows_, even when the capture failed and gave nothing.
    lines.resize(static_cast<size_t>(rows_));
    return lines;
}

std::string Tmux::screen_escapes() {
    std::string out;
    tmux({"capture-pane", "-e", "-p", "-t", "vrix"}, &out);
    return out;
}

std::string Tmux::screen_text() {
    std::string s;
    for (auto& l : screen()) s += l + "\n";
    return s;
}

// Looks at least once, even with a timeout of 0, and once more after the deadline for text that
// came during the last pause. Lines are joined by newlines, so `text` can span rows.
bool Tmux::wait_for(const std::string& text, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (screen_text().find(text) != std::string::npos) return true;
        pause_ms(50);
    } while (std::chrono::steady_clock::now() < end);
    return screen_text().find(text) != std::string::npos;
}

// A blank screen counts as gone, so wait for the text to appear before waiting for it to leave.
bool Tmux::wait_gone(const std::string& text, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (screen_text().find(text) == std::string::npos) return true;
        pause_ms(50);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// `ok` runs once per poll, each time on a new capture, so it should depend on the lines alone.
bool Tmux::wait_until(const std::function<bool(const std::vector<std::string>&)>& ok,
                      int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (ok(screen())) return true;
        pause_ms(50);
    } while (std::chrono::steady_clock::now() < end);
    return ok(screen());
}

// Take `before` with screen() ahead of the key that causes the change. Colours are dropped from
// both, so a change of colour alone is not seen.
bool Tmux::wait_change(const std::vector<std::string>& before, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (screen() != before) return true;
        pause_ms(50);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool Tmux::exited() { return file_exists(status_file_); }

int Tmux::exit_status() {
    if (!exited()) return -1;
    return std::atoi(read_file(status_file_).c_str());
}

// Gives -1 when the program is still running at the deadline.
int Tmux::wait_exit(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exited() && std::chrono::steady_clock::now() < end) pause_ms(50);
    return exit_status();
}

int Tmux::pid() {
    // The shell creates the pid file before writing to it, so an early read can give 0; nothing is
    // kept then, and the next call reads again.
    if (pid_ == 0 && file_exists(pid_file_)) pid_ = std::atoi(read_file(pid_file_).c_str());
    return pid_;
}

}  // namespace vrix_test
