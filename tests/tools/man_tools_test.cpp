// vrix-report(1) and vrix-export(1) list every option of the program's usage,
// and what else they list the program takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "man_page.h"
#include "tool_test.h"

namespace {

using tool_test::run;


// Holds each tool's --help text and its man page to the same options, in both directions. The
// options are picked out of the help by a pattern and looked up among the bold words under
// OPTIONS; one that only the page has is tried on the program itself.
std::set<std::string> usage_options(const std::string& usage) {
    std::set<std::string> s;
    // An option has to start the text or follow white space, [ or a comma, so the inner dash of
    // --follow-dir starts no option of its own. Group 2 leaves that leading character out.
    std::regex option(R"((^|[\s\[,])(--?[a-z][a-z-]*))");
    for (std::sregex_iterator i(usage.begin(), usage.end(), option), e; i != e; ++i)
        s.insert((*i)[2]);
    return s;
}

void same_options(const std::string& binary, const std::string& page) {
    std::set<std::string> usage = usage_options(run(binary + " --help 2>&1"));
    // With no options found, the loop over the usage would pass without checking anything.
    ASSERT_FALSE(usage.empty());
    std::set<std::string> listed;
    for (const std::string& w : man_page::tagged_words(tool_test::slurp(page), "OPTIONS"))
        if (w[0] == '-') listed.insert(w);
    for (const std::string& o : usage) EXPECT_TRUE(listed.count(o)) << o << " is not in " << page;
    // An option only the page names must still be one the program knows.
    for (const std::string& o : listed) {
        if (usage.count(o)) continue;
        std::string said = run(binary + " " + o + " </dev/null 2>&1");
        EXPECT_EQ(said.find("unknown option"), std::string::npos) << o << ": " << said;
        EXPECT_EQ(said.find("unrecognized option"), std::string::npos) << o << ": " << said;
        EXPECT_EQ(said.find("invalid option"), std::string::npos) << o << ": " << said;
    }
}

const std::string man_dir = std::string(VRIX_TOOL_FIXTURES) + "/../../../man/";

TEST(ManPages, ExportOptions) { same_options(VRIX_EXPORT_BINARY, man_dir + "vrix-export.1"); }
TEST(ManPages, ReportOptions) { same_options(VRIX_REPORT_BINARY, man_dir + "vrix-report.1"); }

}  // namespace
