// Key -> line index of a keyed kernel file ("MemFree:  123 kB", "pgpgin 5",
// "purr=77"), so a lookup costs a search, not a scan of the file. The index is
// rebuilt only when the file's keys change (a kernel update, a device or
// process appearing), which a pass checks in one walk over the lines.
#pragma once
#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The first slot of each key in a table that is not text lines (the pids of
// a process table, matched between snapshots), rebuilt only when the keys change.
template <class Key, class Hash = std::hash<Key>>
class first_index {
public:
    // true when it was rebuilt
    bool refresh(const Key* keys, size_t count) {
        if (keys_.size() == count && std::equal(keys_.begin(), keys_.end(), keys)) return false;
        keys_.assign(keys, keys + count);
        first_.clear();
        first_.reserve(count);
        for (size_t i = 0; i < count; i++) first_.emplace(keys_[i], static_cast<int>(i));
        return true;
    }
    // -1 when the key is not in the table
    int find(const Key& k) const {
        auto it = first_.find(k);
        return it == first_.end() ? -1 : it->second;
    }

private:
    std::vector<Key> keys_;
    std::unordered_map<Key, int, Hash> first_;  // emplace keeps the first slot of a repeat
};

// A stable slot for each name seen during a run: a name keeps the slot it got
// when first seen and a new name takes the next one, so a device's series
// never moves under another device's name when the kernel's list changes.
class name_slots {
public:
    // The slot of `name`, added at the end when it is new.
    int slot(std::string_view name);
    // -1 when the name was never seen
    int find(std::string_view name) const;
    size_t size() const { return names_.size(); }
    const std::string& name(size_t k) const { return names_[k]; }
    void clear();

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, int> slot_;
};

// Key forms of the kernel's files.
std::string_view key_before_colon(const char* line);  // "/proc/meminfo"
std::string_view key_before_blank(const char* line);  // "/proc/vmstat"
std::string_view key_word(const char* line);          // letters, digits, "_" ("lparcfg")

}  // namespace vrix
