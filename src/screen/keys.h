// The keyboard: the keys typed (and once the VRIX variable) change the flags.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE)
#error "the screen is above the model and beside the capture file"
#endif

namespace vrix {

// 1 when input was read and every character was a known key.
int checkinput();
// Apply a burst of keys as checkinput does; the same return value.
int apply_keys(const char* keys, int n);
void keys_reset();
// Keys whose effect belongs to a section ("0" zeroes the peaks, "N" changes
// the NFS form) are passed on to it; the section table sets this.
extern void (*section_key)(char c);

}  // namespace vrix
