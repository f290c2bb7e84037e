// Key -> line index of a keyed kernel file ("MemFree:  123 kB", "pgpgin 5",
// "purr=77"), so a lookup costs a search, not a scan of the file. The index is
// rebuilt only when the file's keys change (a kernel update, a device or
// process appearing), which a pass checks in one walk over the lines.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrix {

// The key at the start of (or inside) a line.
using key_of_line = std::string_view (*)(const char* line);

class key_index {
public:
    explicit key_index(key_of_line key_of) : key_of_(key_of) {}
    // Brings the index up to date with line[0..count-1]; true when it was rebuilt.
    bool refresh(const char* const* line, int count);
    // The first line whose key is `key`; -1 when none.
    int exact(std::string_view key) const;
    // The first line whose key begins with `key` (as a plain prefix match of
    // the line finds it); -1 when none.
    int first_with_prefix(std::string_view key) const;
    int rebuilds() const { return rebuilds_; }
    void clear();

private:
    key_of_line key_of_;
    std::vector<std::string> keys_;                  // key of line i
    std::vector<std::pair<std::string, int>> sorted_;  // (key, first line), by key
    int rebuilds_ = 0;
};

// Key forms of the kernel's files.
std::string_view key_before_colon(const char* line);  // "/proc/meminfo"
std::string_view key_before_blank(const char* line);  // "/proc/vmstat"
std::string_view key_word(const char* line);          // letters, digits, "_" ("lparcfg")

}  // namespace vrix
