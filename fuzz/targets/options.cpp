// The option vector: the input's NUL-separated words after "vrix".
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/loop.h"
#include "app/options.h"
#include "fuzz.h"
#include "model/state.h"
#include "screen/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int home = (vrix::fuzz::quiet_stdout(), open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto words = vrix::fuzz::parts(data, size, 24);
    std::vector<std::string> copies{"vrix"};
    for (auto w : words)
        if (!w.empty()) copies.emplace_back(w);
    std::vector<char*> argv;
    for (std::string& c : copies) argv.push_back(c.data());
    argv.push_back(nullptr);
    vrix::reset_state();
    vrix::messages_reset();
    int rc = vrix::parse_options(static_cast<int>(copies.size()), argv.data());
    if (rc == vrix::keep_going) vrix::after_options();
    vrix::messages_reset();
    // -m moves the process; the next input starts where this one did.
    if (home >= 0 && fchdir(home) != 0) return 0;
    return 0;
}
