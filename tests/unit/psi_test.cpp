// "/proc/pressure/*" reading, the stall share of an interval and the PSI rows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/loop.h"
#include "capture/capture.h"
#include "model/state.h"
#include "helpers.h"
#include "screen/keys.h"
#include "sections/psi.h"
#include "sections/table.h"

using namespace vrix;
using vrix_test::fixture;
using vrix_test::rows_with;

namespace {

// Expected first PSI row, compared whole. After the two leading fields come 24 columns: three
// resources, a "some" and a "full" kind for each, and four values per kind. Data rows keep the
// same order, so every fourth value is a stall share, worked out from two readings, while the
// three before it are averages taken straight from the pressure file.
const char* const psi_header =
    "PSI,Pressure Stall testhost,"
    "cpu-some-avg10,cpu-some-avg60,cpu-some-avg300,cpu-some-stall%,"
    "cpu-full-avg10,cpu-full-avg60,cpu-full-avg300,cpu-full-stall%,"
    "memory-some-avg10,memory-some-avg60,memory-some-avg300,memory-some-stall%,"
    "memory-full-avg10,memory-full-avg60,memory-full-avg300,memory-full-stall%,"
    "io-some-avg10,io-some-avg60,io-some-avg300,io-some-stall%,"
    "io-full-avg10,io-full-avg60,io-full-avg300,io-full-stall%";

// Handed to start_capture so that the section is on for the capture; a fresh state has show_psi at
// 0.
void psi_on() { show_psi = 1; }

// The ERROR rows of this section (a tree with only pressure files has others).
std::vector<std::string> pressure_errors(const std::string& text) {
    // The match is on lower-case "pressure", which both the general message and the one listing
    // file paths contain. Rewording those messages without that word would make the checks for no
    // errors pass emptily.
    std::vector<std::string> r;
    for (const std::string& e : rows_with(text, "ERROR,"))
        if (e.find("pressure") != std::string::npos) r.push_back(e);
    return r;
}

std::string text_of(double v) {
    // NaN is caught before formatting because printf may write it with a sign, as "-nan". Infinity
    // has no such branch: it would print as "inf" and fail a case that wants "nan".
    if (std::isnan(v)) return "nan";
    char b[64];
    snprintf(b, sizeof b, "%.2f", v);
    return b;
}

}  // namespace

TEST(PsiParse, LinesOfCurrentOldAndBrokenKernels) {
    // The strings hold averages as text_of prints them, so that NaN can be compared too; two NaN
    // doubles never compare equal.
    struct Case {
        const char* text;
        bool some, full;
        const char* some10;  // avg10, avg300 as "%.2f" or "nan"
        const char* some300;
        bool some_total;
        unsigned long long total;
        const char* full60;
    } cases[] = {
        {"some avg10=1.50 avg60=0.75 avg300=0.20 total=100000000\n"
         "full avg10=0.00 avg60=0.30 avg300=0.00 total=5000000\n",
         true, true, "1.50", "0.20", true, 100000000, "0.30"},
        // older kernels: cpu has no "full" line
        {"some avg10=3.00 avg60=2.00 avg300=1.00 total=7000000\n", true, false, "3.00", "1.00",
         true, 7000000, "nan"},
        // no newline at the end; the largest counter
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=18446744073709551615", true, false, "0.00",
         "0.00", true, 18446744073709551615ull, "nan"},
        // a counter past 64 bits, a negative one, or none is no counter
        {"some avg10=1.00 avg60=1.00 avg300=1.00 total=18446744073709551616\n", true, false,
         "1.00", "1.00", false, 0, "nan"},
        {"some avg10=1.00 avg60=1.00 avg300=1.00 total=-5\n", true, false, "1.00", "1.00", false,
         0, "nan"},
        {"some avg10=1.00 avg60=1.00 avg300=1.00\n", true, false, "1.00", "1.00", false, 0, "nan"},
        // averages that are no finite number, or glued to text, are none
        {"some avg10=nan avg60=1 avg300=12x total=1\n", true, false, "nan", "nan", true, 1, "nan"},
        {"some avg10=inf avg60=1 avg300=1e999 total=1\n", true, false, "nan", "nan", true, 1,
         "nan"},
        // keys in any order, unknown keys and words skipped; the first line of a kind counts
        {"full total=9 junk avg60=4.25 x=1\nsome avg300=2.5 avg10=7\nsome avg10=99 total=3\n", true,
         true, "7.00", "2.50", false, 0, "4.25"},
        // lines of other kinds, or "some" without a blank, are not lines of a kind
        {"somewhat avg10=5\nSOME avg10=5\nsome\n", false, false, "nan", "nan", false, 0, "nan"},
        {"", false, false, "nan", "nan", false, 0, "nan"},
    };
    for (const Case& c : cases) {
        psi_reading r = parse_pressure(c.text);
        // Holds for the empty text as well, so read does not tell whether a line was found;
        // present does that for each kind.
        EXPECT_TRUE(r.read);
        EXPECT_EQ(r.some.present, c.some) << c.text;
        EXPECT_EQ(r.full.present, c.full) << c.text;
        EXPECT_EQ(text_of(r.some.avg10), c.some10) << c.text;
        EXPECT_EQ(text_of(r.some.avg300), c.some300) << c.text;
        EXPECT_EQ(r.some.has_total, c.some_total) << c.text;
        // The counter is compared only where one is expected; the 0 in the other cases is not
        // checked. In the case with two "some" lines the second one's total=3 must not fill the
        // gap left by the first, so has_total stays false.
        if (c.some_total) {
            EXPECT_EQ(r.some.total, c.total) << c.text;
        }
        EXPECT_EQ(text_of(r.full.avg60), c.full60) << c.text;
    }
}

TEST(PsiStall, ShareOfTheIntervalFromTheCounters) {
    // The total is set even when has is false, so those cases show that the flag decides and not
    // the number.
    auto line = [](bool has, unsigned long long total) {
        psi_line l;
        l.present = true;
        l.has_total = has;
        l.total = total;
        return l;
    };
    struct Case {
        psi_line now, before;
        double elapsed;
        const char* want;
    } cases[] = {
        {line(true, 100500000), line(true, 100000000), 2.0, "25.00"},
        {line(true, 5), line(true, 5), 2.0, "0.00"},
        {line(true, 3000000), line(true, 0), 1.0, "300.00"},  // as the kernel counts it
        {line(true, 4), line(true, 5), 2.0, "nan"},           // went back: no rate
        {line(false, 9), line(true, 5), 2.0, "nan"},
        {line(true, 9), line(false, 5), 2.0, "nan"},
        {line(true, 18446744073709551615ull), line(true, 0), 1.0, "1844674407370955.00"},
        {line(true, 9), line(true, 5), 0.0, "nan"},
    };
    // Totals are microseconds: 100500000 - 100000000 is 0.5 s, and over 2 s that gives 25.00.
    // Nothing caps the result at 100. For the largest counter the exact share ends in .16, but
    // doubles of that size lie 0.25 apart, so the expected .00 depends on the order of the
    // arithmetic; rearranging the formula can turn it into .25.
    for (const Case& c : cases)
        EXPECT_EQ(text_of(stall_percent(c.now, c.before, c.elapsed)), c.want)
            << c.now.total << " " << c.before.total << " " << c.elapsed;
}

TEST(PsiRows, TwoReadingsByteForByte) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("psi-a"), psi_on);
    write_section_headers();
    // The second argument is the interval in seconds that the stall shares are divided by, which
    // is why the last pass, with 3.0, gives 3.333 for a rise of 0.1 s.
    vrix_test::capture_pass(fixture("psi-a"), 2.0);
    vrix_test::capture_pass(fixture("psi-b"), 2.0);
    vrix_test::capture_pass(fixture("psi-a"), 3.0);
    std::vector<std::string> psi = rows_with(out.text(), "PSI,");
    // A fatal check, since the lines below index into the vector. One header and three passes make
    // four rows.
    ASSERT_EQ(psi.size(), 4u) << out.text();
    EXPECT_EQ(psi[0], psi_header);
    // no earlier reading: the averages only
    EXPECT_EQ(psi[1],
              "PSI,T0001,1.500,0.750,0.200,,0.000,0.000,0.000,,0.000,0.100,0.050,,"
              "0.000,0.040,0.010,,12.340,8.010,3.500,,10.000,6.500,2.750,");
    // 0.5 s of 2 (cpu), none (memory some), memory full went back, 1.234567 s
    // and 0.999999 s of 2 (io)
    EXPECT_EQ(psi[2],
              "PSI,T0002,24.900,5.100,1.200,25.000,4.800,1.000,0.220,5.000,0.000,0.090,0.050,0.000,"
              "0.000,0.030,0.010,,60.120,20.000,6.000,61.728,49.990,15.250,4.500,50.000");
    // the counters back at the first reading's: no rates, but memory full
    // rises again (0.1 s of 3)
    EXPECT_EQ(psi[3], "PSI,T0003,1.500,0.750,0.200,,0.000,0.000,0.000,,0.000,0.100,0.050,0.000,"
                      "0.000,0.040,0.010,3.333,12.340,8.010,3.500,,10.000,6.500,2.750,");
    EXPECT_TRUE(pressure_errors(out.text()).empty()) << out.text();
}

TEST(PsiRows, OldKernelCpuHasNoFullLine) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("psi-old"), psi_on);
    write_section_headers();
    vrix_test::capture_pass(fixture("psi-old"), 2.0);
    vrix_test::capture_pass(fixture("psi-old"), 2.0);
    std::vector<std::string> psi = rows_with(out.text(), "PSI,");
    ASSERT_EQ(psi.size(), 3u) << out.text();
    // The same files are read twice, so each counter present gives 0.000. The missing cpu "full"
    // line leaves four empty fields, which keeps the memory and io values under their headings,
    // and it is not reported as an error.
    EXPECT_EQ(psi[2], "PSI,T0002,3.000,2.000,1.000,0.000,,,,,0.000,0.100,0.050,0.000,"
                      "0.000,0.040,0.010,0.000,12.340,8.010,3.500,0.000,10.000,6.500,2.750,0.000");
    EXPECT_TRUE(pressure_errors(out.text()).empty()) << out.text();
}

TEST(PsiRows, NoneAtTheStartWritesNoHeaderNoRowsAndSaysSoOnce) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("psi-none"), psi_on);
    write_section_headers();
    // Writes the one expected row, stamped T0000 because no pass has run yet. The three passes
    // that follow must not repeat it.
    report_start_errors();
    for (int i = 0; i < 3; i++) vrix_test::capture_pass(fixture("psi-none"), 2.0);
    EXPECT_TRUE(rows_with(out.text(), "PSI,").empty()) << out.text();
    std::vector<std::string> errors = pressure_errors(out.text());
    ASSERT_EQ(errors.size(), 1u) << out.text();
    EXPECT_EQ(errors[0],
              "ERROR,T0000,pressure stall information not available (no /proc/pressure)");
}

TEST(PsiRows, FilesGoneLaterLeaveEmptyFieldsAndOneError) {
    // Only the io file is there again.
    std::string part = vrix_test::temp_dir();
    std::filesystem::create_directories(part + "/proc/pressure");
    // A copy of the psi-a file, so its counters equal those of the first pass.
    vrix_test::write_file(part + "/proc/pressure/io",
                          vrix_test::read_file(fixture("psi-a") + "/proc/pressure/io"));
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("psi-a"), psi_on);
    write_section_headers();
    report_start_errors();
    vrix_test::capture_pass(fixture("psi-a"), 2.0);
    vrix_test::capture_pass(fixture("psi-none"), 2.0);
    vrix_test::capture_pass(fixture("psi-none"), 2.0);
    vrix_test::capture_pass(part, 2.0);
    std::vector<std::string> psi = rows_with(out.text(), "PSI,");
    ASSERT_EQ(psi.size(), 5u) << out.text();
    // All 24 values are empty, but the row is still written, because the header went out while the
    // files were there.
    EXPECT_EQ(psi[2], "PSI,T0002,,,,,,,,,,,,,,,,,,,,,,,,");
    EXPECT_EQ(psi[3], "PSI,T0003,,,,,,,,,,,,,,,,,,,,,,,,");
    // back with only the io file: no earlier reading of it
    EXPECT_EQ(psi[4], "PSI,T0004,,,,,,,,,,,,,,,,,12.340,8.010,3.500,,10.000,6.500,2.750,");
    std::vector<std::string> errors = pressure_errors(out.text());
    // Pass 3 adds no row because nothing changed since pass 2. In pass 4 other files are missing
    // than before, so a second row names just those two.
    ASSERT_EQ(errors.size(), 2u) << out.text();
    EXPECT_EQ(errors[0],
              "ERROR,T0002,pressure stall information not available (no /proc/pressure)");
    EXPECT_EQ(errors[1], "ERROR,T0004,pressure stall information not available - "
                         "/proc/pressure/cpu /proc/pressure/memory");
}

TEST(PsiSection, OnInCapturesOffOnScreenUntilS) {
    vrix_test::fresh_state(fixture("psi-a"));
    EXPECT_EQ(show_psi, 0);
    g.cursed = 1;
    EXPECT_EQ(apply_keys("S", 1), 1);
    EXPECT_EQ(show_psi, 1);
    EXPECT_EQ(apply_keys("S", 1), 1);
    EXPECT_EQ(show_psi, 0);
    // The second key press left show_psi at 0, so the 1 checked next comes from this call.
    capture_defaults();
    EXPECT_EQ(show_psi, 1);
}
