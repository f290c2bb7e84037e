// The report's pressure stall charts: the share of each interval per resource.
#include <gtest/gtest.h>

#include <string>

#include "tools/report/data.h"
#include "tools/report/page.h"

using namespace vrix::report;

namespace {

// Loads small captures from text, builds the page and searches its HTML for the pressure stall
// charts. The text below gives two snapshots whose blank stall% fields decide what is drawn: T0001
// has no stall% value, while T0002 has the "some" value for cpu, memory and io but the "full"
// value for io alone. figure() cuts one chart out by its id, so that a check on one chart cannot
// match text of the other.
const char* const psi_capture =
    "AAA,progname,vrix\n"
    "AAA,host,blue\n"
    "AAA,interval,2\n"
    "AAA,date,21-DEC-2026\n"
    "PSI,Pressure Stall blue,"
    "cpu-some-avg10,cpu-some-avg60,cpu-some-avg300,cpu-some-stall%,"
    "cpu-full-avg10,cpu-full-avg60,cpu-full-avg300,cpu-full-stall%,"
    "memory-some-avg10,memory-some-avg60,memory-some-avg300,memory-some-stall%,"
    "memory-full-avg10,memory-full-avg60,memory-full-avg300,memory-full-stall%,"
    "io-some-avg10,io-some-avg60,io-some-avg300,io-some-stall%,"
    "io-full-avg10,io-full-avg60,io-full-avg300,io-full-stall%\n"
    "ZZZZ,T0001,10:00:00,21-DEC-2026\n"
    "PSI,T0001,1.500,0.750,0.200,,,,,,0.000,0.100,0.050,,0.000,0.040,0.010,,12.340,8.010,3.500,,"
    "10.000,6.500,2.750,\n"
    "ZZZZ,T0002,10:00:02,21-DEC-2026\n"
    "PSI,T0002,24.900,5.100,1.200,25.000,,,,,0.000,0.090,0.050,0.000,0.000,0.030,0.010,,"
    "60.120,20.000,6.000,61.728,49.990,15.250,4.500,50.000\n";

std::string figure(const std::string& page, const std::string& id) {
    size_t a = page.find("<figure class=\"chart\" id=\"" + id + "\"");
    if (a == std::string::npos) return "";
    return page.substr(a, page.find("</figure>", a) - a);
}

}  // namespace

TEST(ReportPressure, SomeAndFullChartsPerResource) {
    capture_data d;
    std::string why;
    ASSERT_EQ(load_capture_text(psi_capture, d, why), 0) << why;
    std::string page = build_page(d, page_options{"", "psi.vrix"});
    EXPECT_NE(page.find("<h2>Pressure stall</h2>"), std::string::npos);
    std::string some = figure(page, "psi_some"), full = figure(page, "psi_full");
    ASSERT_FALSE(some.empty()) << page;
    ASSERT_FALSE(full.empty()) << page;
    auto drawn = [](const std::string& fig, const char* r) {
        return fig.find(std::string("data-series=\"") + r + "\"") != std::string::npos;
    };
    for (const char* r : {"cpu", "memory", "io"}) EXPECT_TRUE(drawn(some, r)) << r;
    // An old kernel's cpu has no full line, and memory full never had a rate
    // here: a line without values is left out.
    EXPECT_FALSE(drawn(full, "cpu"));
    // The capture does fill memory's full averages, so this also shows that the avg columns are
    // not what is charted.
    EXPECT_FALSE(drawn(full, "memory"));
    EXPECT_TRUE(drawn(full, "io"));
    EXPECT_NE(some.find("% of the interval"), std::string::npos);
    // The values are T0002's stall% fields to one decimal: 61.728 becomes 61.7, not the 60.120 of
    // io's avg10. A measured 0.000 counts as a value, unlike a blank.
    EXPECT_NE(some.find("(T0002)\ncpu 25.0\nmemory 0.0\nio 61.7"), std::string::npos) << some;
    EXPECT_NE(full.find("(T0002)\nio 50.0"), std::string::npos) << full;
}

TEST(ReportPressure, NoChartsWithoutPsiRows) {
    capture_data d;
    std::string why;
    // A capture without PSI rows still loads with 0; the section is then left out.
    ASSERT_EQ(load_capture_text("AAA,progname,vrix\nZZZZ,T0001,10:00:00,21-DEC-2026\n", d, why), 0);
    EXPECT_EQ(build_page(d, page_options{"", "x.vrix"}).find("Pressure stall"), std::string::npos);
}
