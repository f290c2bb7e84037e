// The VRIX key string, as an interactive run takes it at its start: every
// key a section or the controls own ("q" and "x" end the program, so they
// stand aside).
#include <cstdio>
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
    // One buffer for every input: setenv would keep each old value.
    static char env[4096 + 8] = "VRIX=";
    static bool put = putenv(env) == 0;
    if (!put) return 0;
    snprintf(env + 5, sizeof env - 5, "%s", keys.c_str());
    vrix::keys_reset();
    (void)vrix::checkinput();
    (void)vrix::apply_keys(keys.data(), static_cast<int>(keys.size()));
    vrix::g.cursed = 0;
    return 0;
}
