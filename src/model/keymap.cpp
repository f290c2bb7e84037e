/*
 * Cuts keys out of text lines and maps keys or names to integers. key_index compares the keys of a
 * new text with those it holds and sorts again only when they differ, so its answers are positions
 * in the array last given to refresh(). name_slots only grows until cleared, which keeps a number
 * once given.
 */
#include "model/keymap.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vrix {

// The view points into `line` and lasts no longer than that text; without a colon the whole line
// is the key.
std::string_view key_before_colon(const char* line) {
    const char* c = strchr(line, ':');
    return c ? std::string_view(line, static_cast<size_t>(c - line)) : std::string_view(line);
}

std::string_view key_before_blank(const char* line) {
    const char* c = strchr(line, ' ');
    return c ? std::string_view(line, static_cast<size_t>(c - line)) : std::string_view(line);
}

std::string_view key_word(const char* line) {
    size_t n = 0;
    while (line[n] && (isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_')) n++;
    return std::string_view(line, n);
}

int name_slots::slot(std::string_view name) {
    std::string key(name);
    auto it = slot_.find(key);
    if (it != slot_.end()) return it->second;
    // The size before the push is the new slot, so names_[k] and slot_ agree: the first name gets
    // 0.
    int k = static_cast<int>(names_.size());
    names_.push_back(key);
    slot_.emplace(std::move(key), k);
    return k;
}

int name_slots::find(std::string_view name) const {
    auto it = slot_.find(std::string(name));
    return it == slot_.end() ? -1 : it->second;
}

void name_slots::clear() {
    names_.clear();
    slot_.clear();
}

void key_index::clear() {
    keys_.clear();
    sorted_.clear();
}

bool key_index::refresh(const char* const* line, int count) {
    bool same = static_cast<int>(keys_.size()) == count;
    // Indexing keys_ is in range because `same` starts true only when the sizes match.
    for (int i = 0; same && i < count; i++) same = keys_[i] == key_of_(line[i]);
    if (same) return false;
    keys_.clear();
    sorted_.clear();
    for (int i = 0; i < count; i++) {
        keys_.emplace_back(key_of_(line[i]));
        sorted_.emplace_back(keys_.back(), i);
    }
    // By key, then line: the first line of a repeated key comes first.
    std::sort(sorted_.begin(), sorted_.end());
    rebuilds_++;
    return true;
}

int key_index::exact(std::string_view key) const {
    // Lands on the first entry of a repeated key, which the sort made its lowest line.
    auto it = std::lower_bound(
        sorted_.begin(), sorted_.end(), key,
        [](const std::pair<std::string, int>& e, std::string_view k) { return e.first < k; });
    if (it == sorted_.end() || it->first != key) return -1;
    return it->second;
}

int key_index::first_with_prefix(std::string_view key) const {
    auto it = std::lower_bound(
        sorted_.begin(), sorted_.end(), key,
        [](const std::pair<std::string, int>& e, std::string_view k) { return e.first < k; });
    int best = -1;
    for (; it != sorted_.end() && it->first.compare(0, key.size(), key) == 0; ++it)
        if (best < 0 || it->second < best) best = it->second;
    return best;
}

}  // namespace vrix
