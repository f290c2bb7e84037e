/*
 * Runs vrix_main() and turns an exception that escapes it into a message and status 1.
 */
#include <cstdio>
#include <exception>

#include "app/loop.h"

int main(int argc, char** argv) {
    try {
        return vrix::vrix_main(argc, argv);
    } catch (const std::exception& e) {
        fprintf(stderr, "vrix: %s\n", e.what());
    } catch (...) {
        fprintf(stderr, "vrix: unexpected failure\n");
    }
    return 1;
}
