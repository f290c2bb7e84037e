// Helpers for the panel screen tests: a private copy of a fixture tree whose
// files a test swaps between passes, a panel's text, and a key-driven run.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "helpers.h"
#include "tmux.h"

namespace vrix_test {

inline std::string copy_tree(const char* tree) {
    std::string root = temp_dir();
    std::filesystem::copy(fixture(tree), root,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    return root;
}

// Puts `file` (a path under proc/) of fixture `tree` into the copy at `root`.
inline void take_file(const std::string& root, const char* tree, const char* file) {
    write_file(root + "/proc/" + file, read_file(fixture(tree) + "/proc/" + file));
}

// Pad row `row` from pad column `col`, at most n characters, trailing blanks
// removed, for a panel placed at screen row `top` (pads start at screen column 1).
inline std::string pad_text(const std::vector<std::string>& s, int top, int row, int col, size_t n) {
    size_t r = static_cast<size_t>(top + row);
    if (r >= s.size()) return "";
    std::string l = s[r].substr(0, 79);  // up to the right border
    if (l.size() <= static_cast<size_t>(col + 1)) return "";
    l = l.substr(col + 1, n);
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l;
}

// A run whose passes are started by keys (a long interval), reading `root`.
inline TmuxRun panel_run(const std::string& root, const std::string& keys, int rows = 50) {
    TmuxRun run;
    run.args = {"-s", "3600"};
    run.env = {"VRIX_ROOT=" + root, "VRIX=" + keys};
    run.rows = rows;
    return run;
}

// The screen line holding `text`, from its first character; "" when none.
inline std::string line_with(const std::vector<std::string>& s, const std::string& text) {
    for (const auto& l : s)
        if (l.find(text) != std::string::npos) return l;
    return "";
}

// A terminal size a screen test runs at.
struct size_case {
    int cols, rows;
};

// A replay of `file` (vrix -i) with the keys of VRIX applied at start.
inline TmuxRun replay_run(const std::string& file, const std::string& keys, int cols, int rows) {
    TmuxRun run;
    run.args = {"-i", file};
    run.env = {"VRIX=" + keys};
    run.cols = cols;
    run.rows = rows;
    return run;
}
inline TmuxRun replay_run(const std::string& file, const std::string& keys, size_case s) {
    return replay_run(file, keys, s.cols, s.rows);
}

}  // namespace vrix_test
