// The capture schema and row writer: header, row and rrd line from one
// declaration, number forms, failed writes, text fields.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdlib.h>

#include "capture/capture.h"
#include "capture/schema.h"
#include "model/state.h"
#include "tool_test.h"

using namespace vrix;

namespace {
struct Memory {
    char* data = nullptr;
    size_t size = 0;
    Memory() { fp = open_memstream(&data, &size); }
    ~Memory() {
        fclose(fp);
        fp = nullptr;
        free(data);
    }
    std::string text() {
        fflush(fp);
        return std::string(data, size);
    }
};

const tag_def demo = {"DEMO",
                      "Demo rows",
                      {{"a", form::f0}, {"b", form::f1}, {"c", form::f3}, {"d", form::w9f6},
                       {"e", form::integer}, {"f", form::blank}},
                      "demo.rrd",
                      3};
}  // namespace

TEST(Schema, HeaderRowAndRrdLineFromOneDeclaration) {
    Memory m;
    g.loop = 7;
    g.show_rrd = 0;
    out().header(demo, "run,1\n");
    const value v[] = {2.5, -0.04, 1.0 / 3, 0.5, 9223372036854775807LL, 1};
    out().row(demo, v);
    g.show_rrd = 1;
    g.timer = 1766325933;
    out().row(demo, v);
    EXPECT_EQ(m.text(),
              "DEMO,Demo rows run 1 ,a,b,c,d,e,f\n"
              "DEMO,T0007,2,-0.0,0.333, 0.500000,9223372036854775807,\n"
              "rrdtool update demo.rrd 1766325933:2:-0.0:0.333\n");
    EXPECT_TRUE(out().ok());
}

TEST(Schema, NumbersIgnoreTheLocale) {
    // A decimal comma would split every number into two columns. The locale
    // is built for the test, so it does not depend on what the machine has.
    tool_test::temp_dir tmp;
    ASSERT_FALSE(tmp.path.empty());
    const char* dir = tmp.path.c_str();
    std::string make = std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 2>/dev/null";
    if (system(make.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    setenv("LOCPATH", dir, 1);
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the locale is in force
    std::string s;
    format_value(s, form::f1, 12.25);
    format_value(s, form::integer, value(1.0e300));  // held to the integer range
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(s, "12.29223372036854775807");
}

TEST(Schema, FailedWriteIsRemembered) {
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    setvbuf(full, nullptr, _IONBF, 0);
    fp = full;
    out().clear_failed();
    out().text("ZZZZ,T0001\n");
    EXPECT_FALSE(out().ok());
    fp = nullptr;
    fclose(full);
}

TEST(Schema, TextFields) {
    EXPECT_EQ(field_text("a,b\nc\td\x7f"), "a b c d ");
    EXPECT_EQ(field_text("plain name"), "plain name");
}
