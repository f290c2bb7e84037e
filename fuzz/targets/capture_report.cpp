// A capture file as the chart report reads and draws it.
#include <string>

#include "tools/report/data.h"
#include "tools/report/page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vrix::report::capture_data d;
    std::string why;
    if (vrix::report::load_capture_text(text, d, why) != 0) return 0;
    std::string page = vrix::report::build_page(d, vrix::report::page_options{});
    (void)page;
    return 0;
}
