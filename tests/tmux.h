// Runs the built vrix in a detached tmux session of a fixed size, so a test can
// type keys and read the screen as lines.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vrix_test {

struct TmuxRun {
    std::vector<std::string> args;  // arguments after the program name
    std::vector<std::string> env;   // NAME=VALUE, exported before the start
    int cols = 80;
    int rows = 24;
    std::string term = "screen";    // TERM inside the pane
    std::string cwd;                // working directory; empty: a fresh temp dir
    std::string program;            // empty: the built vrix (VRIX_BINARY)
};

// Each instance has its own tmux server (own socket under a temp dir), so
// tests may run in parallel. The server and vrix are killed on destruction.
// The variable VRIX is removed from the environment unless `env` sets it.
class Tmux {
public:
    explicit Tmux(const TmuxRun& run);
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // The session was created (tmux ran and the pane exists).
    bool started() const { return started_; }

    // Types `text` literally (each character one key).
    void type(const std::string& text);
    // Sends tmux key names ("Enter", "C-c", "Up", ...).
    void key(const std::string& name);
    // Changes the window size; the program receives SIGWINCH.
    bool resize(int cols, int rows);

    // The visible screen: `rows` lines, trailing blanks removed. Line-drawing
    // characters become ASCII ('-', '|', '+') and any other non-ASCII
    // character '?', so a byte index is a screen column.
    std::vector<std::string> screen();
    // The screen lines joined with '\n' (for messages and substring search).
    std::string screen_text();
    // The screen as tmux holds it, with its escapes (capture-pane -e): colours
    // as SGR sequences, the alternate character set between SO and SI.
    std::string screen_escapes();

    // Polls the screen until `text` appears (true) or `timeout_ms` passes.
    bool wait_for(const std::string& text, int timeout_ms = 20000);
    // Polls until `text` is no longer on the screen.
    bool wait_gone(const std::string& text, int timeout_ms = 20000);
    // Polls until `ok` holds for the screen lines.
    bool wait_until(const std::function<bool(const std::vector<std::string>&)>& ok,
                    int timeout_ms = 20000);
    // Polls until the screen differs from `before`.
    bool wait_change(const std::vector<std::string>& before, int timeout_ms = 20000);

    // The program has ended; its exit status is then exit_status().
    bool exited();
    // Waits for the end; the exit status (128 + signal when killed), or -1 on timeout.
    int wait_exit(int timeout_ms = 20000);
    int exit_status();

    // Process id of the program (0 before it has started).
    int pid();
    // Directory holding this run's files (socket, script, status); removed on
    // destruction, like the working directory when the helper made it.
    const std::string& dir() const { return dir_; }

private:
    int tmux(const std::vector<std::string>& args, std::string* out = nullptr);

    std::string dir_, socket_, status_file_, pid_file_, own_cwd_;
    int rows_ = 24;
    bool started_ = false;
    int pid_ = 0;
};

}  // namespace vrix_test
