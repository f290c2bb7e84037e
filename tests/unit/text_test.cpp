#include <gtest/gtest.h>

#include <string>

#include "model/text.h"

TEST(StripSpaces, Lines) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"  eth0: 123 0  0", "eth0 123 0 0"},
        {"   8       0 sda 1 2", "8 0 sda 1 2"},
        {"lo:1 2", "lo 1 2"},
        {"a  ", "a "},  // a trailing run stays one blank
        {"::", ""},
        {"", ""},
        {"a\tb\n", "a\tb\n"},  // tabs and newlines are not blanks here
        {"x::y", "x y"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        vrix::strip_spaces(s.data());
        EXPECT_STREQ(s.c_str(), c.want) << '"' << c.in << '"';
    }
}
