// Whole capture files over each fixture tree, byte for byte against the files
// under tests/golden. VRIX_GOLDEN_UPDATE=1 (make golden) rewrites them instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/loop.h"
#include "capture/capture.h"
#include "capture/config.h"
#include "model/state.h"
#include "helpers.h"
#include "sections/psi.h"
#include "sections/table.h"

using namespace vrix_test;

namespace {

struct Golden {
    std::string file;    // name under tests/golden
    std::string first;   // fixture of the start-up reading and passes 1 and 3
    std::string second;  // fixture of pass 2
    int rrd = 0;
    int raw = 0;
};

bool is_tree(const std::string& name) {
    std::error_code ec;
    return std::filesystem::is_directory(fixture(name) + "/proc", ec);
}

// "X-a" is followed by "X-b", "X-b" by "X-c" if there is one; others by themselves.
std::string partner(const std::string& name) {
    size_t n = name.size();
    if (n > 2 && name[n - 2] == '-' && name[n - 1] >= 'a' && name[n - 1] < 'z') {
        std::string next = name.substr(0, n - 1) + static_cast<char>(name[n - 1] + 1);
        if (is_tree(next)) return next;
    }
    return name;
}

std::vector<Golden> goldens() {
    std::vector<std::string> trees;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(VRIX_FIXTURES, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (is_tree(name)) trees.push_back(name);
    }
    std::sort(trees.begin(), trees.end());
    std::vector<Golden> v;
    for (const auto& t : trees) {
        v.push_back({t + ".vrix", t, partner(t), 0, 0});
        v.push_back({t + ".rrd", t, partner(t), 1, 0});
    }
    v.push_back({"cpu-pair-a.raw.vrix", "cpu-pair-a", partner("cpu-pair-a"), 0, 1});
    return v;
}

void PrintTo(const Golden& c, std::ostream* os) { *os << c.file; }

const Golden* current = nullptr;

// What -f sets, plus -N, and -R or -Z for those variants.
void configure() {
    vrix::capture_defaults();  // as the options do; the flags below as -f leaves them
    vrix::g.show_cpu = vrix::g.show_smp = vrix::g.show_disk = vrix::g.show_jfs = 1;
    vrix::g.show_memory = vrix::g.show_large = vrix::g.show_kernel = vrix::g.show_net = 1;
    vrix::g.show_all = vrix::g.show_lpar = vrix::g.show_vm = 1;
    vrix::g.seconds = 300;
    vrix::g.maxloops = 288;
    vrix::g.show_nfs = 1;
    // A capture turns the pressure stall section on; here only over its own
    // trees, as the older ones have no /proc/pressure (an ERROR row each).
    vrix::show_psi = current->first.starts_with("psi-") ? 1 : 0;
    if (current->rrd) {
        vrix::g.show_rrd = 1;
        vrix::g.show_aaa = 0;
    }
    vrix::g.show_raw = current->raw;
}

// The rows vrix_main writes, in its order, with the host's inputs fixed.
std::string produce(const Golden& c) {
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("USER", "tester", 1);
    CaptureBuffer out;
    current = &c;
    start_capture(fixture(c.first), configure);
    fix_host_fields();
    vrix::write_header_block(fixed_tm(31));
    vrix::write_section_headers();
    vrix::write_config_records();
    vrix::report_start_errors();
    vrix::set_first_pass_flags();
    capture_pass(fixture(c.first), 2.0);
    capture_pass(fixture(c.second), 2.0);
    capture_pass(fixture(c.first), 3.0);
    return out.text();
}

std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> v(1);
    for (char ch : text) {
        if (ch == '\n')
            v.emplace_back();
        else
            v.back() += ch;
    }
    return v;
}

// Empty when equal, else the first line that differs.
std::string first_difference(const std::string& want, const std::string& got) {
    if (want == got) return "";
    auto w = pieces(want), g = pieces(got);
    size_t i = 0;
    while (i < w.size() && i < g.size() && w[i] == g[i]) i++;
    auto show = [](const std::vector<std::string>& v, size_t k) {
        if (k >= v.size()) return std::string("<no newline after line ") + std::to_string(k) + ">";
        if (k + 1 == v.size()) return v[k].empty() ? "<end of file>" : v[k] + " <no newline>";
        return v[k];
    };
    return "line " + std::to_string(i + 1) + "\n  expected: " + show(w, i) +
           "\n  got:      " + show(g, i);
}

class GoldenCapture : public testing::TestWithParam<Golden> {};

TEST_P(GoldenCapture, SameBytes) {
    const Golden& c = GetParam();
    std::string path = std::string(VRIX_GOLDEN) + "/" + c.file;
    std::string got = produce(c);
    // Bytes agreeing with a golden file prove nothing if its rows do not fit their headers.
    if (c.file.ends_with(".vrix"))
        for (const std::string& f : row_faults(got)) ADD_FAILURE() << c.file << ": " << f;
    const char* update = getenv("VRIX_GOLDEN_UPDATE");
    if (update && std::string(update) == "1") {
        // A file that differs between two runs would fail at once.
        std::string again = first_difference(got, produce(c));
        ASSERT_TRUE(again.empty()) << c.file << " is not repeatable, at " << again;
        std::error_code ec;
        std::filesystem::create_directories(VRIX_GOLDEN, ec);
        write_file(path, got);
        ASSERT_TRUE(read_file(path) == got) << "could not write " << path;
        return;
    }
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::exists(path, ec)) << path << " is missing; run make golden";
    std::string diff = first_difference(read_file(path), got);
    EXPECT_TRUE(diff.empty()) << c.file << " differs at " << diff;
}

std::string test_name(const testing::TestParamInfo<Golden>& info) {
    std::string s = info.param.file;
    for (char& ch : s)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenCapture, testing::ValuesIn(goldens()), test_name);

}  // namespace
