// The report page: one self-contained HTML file, charts as inline SVG, no
// script and nothing fetched.
#pragma once
#include <string>

#include "tools/report/data.h"

namespace vrix::report {

struct page_options {
    std::string title;   // empty: from the host and the date
    std::string source;  // the capture file's name, shown in the header
};

std::string build_page(const capture_data& d, const page_options& o);

}  // namespace vrix::report
