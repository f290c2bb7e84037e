// vrix(1) lists every option the program takes and every key it answers to,
// and nothing else: the program itself is asked.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/loop.h"
#include "app/options.h"
#include "helpers.h"
#include "model/state.h"
#include "screen/keys.h"
#include "tools/man_page.h"

namespace {

std::string vrix_page() { return vrix_test::read_file(vrix_test::fixture("../../man/vrix.1")); }

TEST(ManPage, OptionsAreTheProgramsOptions) {
    std::set<std::string> taken;
    for (const char* c = vrix::option_string; *c; c++)
        if (*c != ':') taken.insert(std::string("-") + *c);
    std::set<std::string> listed;
    for (const std::string& w : man_page::tagged_words(vrix_page(), "OPTIONS"))
        if (w.size() == 2 && w[0] == '-') listed.insert(w);
    EXPECT_EQ(man_page::join(listed), man_page::join(taken));
}

TEST(ManPage, KeysAreTheKeysTheScreenAnswers) {
    // Every printable key is tried on a fresh screen state; the quit keys end
    // the process, so they are the two the page must name without a try.
    std::set<std::string> known = {"q", "x"};
    for (char c = ' '; c <= '~'; c++) {
        if (c == 'q' || c == 'x') continue;
        vrix::reset_state();
        vrix::g.cursed = 1;
        if (vrix::apply_keys(&c, 1) == 1) known.insert(c == ' ' ? "space" : std::string(1, c));
    }
    std::set<std::string> listed = man_page::tagged_words(vrix_page(), "INTERACTIVE KEYS", "Replay");
    EXPECT_EQ(man_page::join(listed), man_page::join(known));
}

}  // namespace
