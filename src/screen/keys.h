// The keyboard: the keys typed (and once the VRIX variable) change the flags.
#pragma once

namespace vrix {

// 1 when input was read and every character was a known key.
int checkinput();
// Apply a burst of keys as checkinput does; the same return value.
int apply_keys(const char* keys, int n);
void keys_reset();

}  // namespace vrix
