// The VRIX key string, as an interactive run takes it at its start: every
// key a section or the controls own ("q" and "x" end the program, so they
// stand aside).
#include <cstdlib>
#include <string>

#include "app/loop.h"
#include "model/state.h"
#include "screen/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (vrix::reset_state(), true);
    (void)ready;
    std::string keys(reinterpret_cast<const char*>(data), size);
    for (char& c : keys)
        if (c == 'q' || c == 'x' || c == '\0') c = ' ';
    vrix::g.cursed = 1;
    setenv("VRIX", keys.c_str(), 1);
    vrix::keys_reset();
    (void)vrix::checkinput();
    (void)vrix::apply_keys(keys.data(), static_cast<int>(keys.size()));
    vrix::g.cursed = 0;
    return 0;
}
