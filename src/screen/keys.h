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
// A key no control here knows goes to the section that owns it: -1 when
// none does, else 1 when the screen is to be redrawn. A key every section
// hears ("0" zeroes the peaks, "." after the minimum mode changed) goes to
// all. The section table sets both (the screen sits below it).
struct section_key_routes {
    int (*owner)(char c) = nullptr;
    void (*all)(char c) = nullptr;
};
extern section_key_routes section_keys;

}  // namespace vrix
