// What the fuzz targets share: a kernel tree of their own to write inputs
// into, and the input cut into parts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrix::fuzz {

// A directory of this process's own (under /dev/shm when there is one), made
// the root of every kernel input; the file cache is pointed at it.
const std::string& tree();
// Writes `text` as tree()/rel (directories made as needed); false on a failure.
bool put(const std::string& rel, std::string_view text);
// The input cut at its NUL bytes into at most `n` parts (the last keeps the rest).
std::vector<std::string_view> parts(const uint8_t* data, size_t size, size_t n);
// The input as a NUL-terminated string (cut at its first NUL).
std::string text(const uint8_t* data, size_t size);
// Standard output to /dev/null, once: the readers' messages are not findings.
void quiet_stdout();

}  // namespace vrix::fuzz
