// The section table as the one registry: a section added with one line in a
// table gets its key, help line, pad, header row and data row from its entry
// alone; and the help texts gathered from the entries are the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "helpers.h"
#include "model/cache.h"
#include "model/state.h"
#include "offscreen.h"
#include "panel_screen.h"
#include "capture/capture.h"
#include "capture/schema.h"
#include "capture/tags.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/texts.h"
#include "sections/table.h"

using vrix::g;

namespace {

// --- a tiny section: the "some" average of a pressure-stall file

int show_example = 0;
WINDOW* padexample = nullptr;
double example_avg10 = -1;

// Its tag, declared once (a real section's declaration goes in the capture
// layer's catalogue, where the tools read it too).
const vrix::tag_column example_columns[] = {{"some-avg10", vrix::form::f1}};
const vrix::tag_decl example_decl{.tag = "EXAMPLE", .title = "Example Pressure",
                                  .columns = example_columns};
const vrix::tag_def example_row = vrix::make_def(example_decl);
const vrix::tag_decl* const example_tags[] = {&example_decl};
const vrix::section_pad example_pads[] = {{&padexample, 4, 150}};
const char* const example_help[] = {"\tw   = Example pressure stalls"};
const vrix::panel_words example_words[] = {{11, 50, "w = Example"}};

void example_read() {
    example_avg10 = -1;
    FILE* f = fopen(vrix::root_path("/proc/example").c_str(), "r");
    if (!f) return;
    if (fscanf(f, "some avg10=%lf", &example_avg10) != 1) example_avg10 = -1;
    fclose(f);
}

const vrix::section example_section = {
    .name = "example",
    .enabled = [] { return show_example != 0; },
    .read = example_read,
    .draw =
        [] {
            vrix::title_bar(padexample, "Example");
            mvwprintw(padexample, 1, 0, "some avg10 %.2f", example_avg10);
            vrix::place_pad(padexample, 3);
        },
    .rows =
        [] {
            vrix::value v[] = {vrix::value(example_avg10)};
            vrix::out().row(example_row, v);
        },
    .header_rank = 13,
    .header_rows = [] { vrix::out().header(example_row, g.run_name.c_str()); },
    .reset = [] { example_avg10 = -1; },
    .show = &show_example,
    .capture_show = 1,
    .keys = "w",
    .pads = example_pads,
    .help_rank = 17,
    .help_lines = example_help,
    .panel_help = example_words,
    .tags = example_tags,
};

const std::span<const vrix::section* const> builtin = vrix::section_table;

// The one line: the built-in table and the example after it.
std::vector<const vrix::section*> with_example() {
    std::vector<const vrix::section*> t(builtin.begin(), builtin.end());
    t.push_back(&example_section);
    return t;
}

std::string example_root() {
    std::string root = vrix_test::copy_tree("basic");
    vrix_test::write_file(root + "/proc/example",
                          vrix_test::read_file(vrix_test::fixture("reg-registry") + "/example"));
    return root;
}

TEST(Registry, AddedSectionNeedsOnlyItsEntry) {
    static const std::vector<const vrix::section*> table = with_example();
    vrix::use_section_table(table);
    std::string root = example_root();

    // Its key toggles its flag and redraws.
    vrix_test::fresh_state(root);
    g.cursed = 1;
    EXPECT_EQ(vrix::apply_keys("w", 1), 1);
    EXPECT_EQ(show_example, 1);
    EXPECT_EQ(vrix::apply_keys("w", 1), 1);
    EXPECT_EQ(show_example, 0);

    // Its help line in -h and its words on the HELP panel.
    testing::internal::CaptureStdout();
    vrix::help();
    std::string full = testing::internal::GetCapturedStdout();
    EXPECT_NE(full.find("\tp   = Logical Partitions Stats\n\tw   = Example pressure stalls\n"
                        "\tb   = black"),
              std::string::npos);
    EXPECT_EQ(vrix::help_panel_row(11),
              "v = Verbose Simple Checks - OK/Warnings/Danger    w = Example");

    // A capture turns it on; its header row and its data row are written.
    vrix_test::start_capture(root, [] { vrix::capture_defaults(); });
    EXPECT_EQ(show_example, 1);
    vrix_test::CaptureBuffer out;
    vrix::write_section_headers();
    std::vector<std::string> heads = vrix_test::rows_with(out.text(), "EXAMPLE,");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0], "EXAMPLE,Example Pressure testhost,some-avg10");
    out.clear();
    vrix_test::capture_pass(root, 2.0);
    std::vector<std::string> rows = vrix_test::rows_with(out.text(), "EXAMPLE,");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], std::string("EXAMPLE,") + vrix::tag() + ",1.5");
}

TEST(Registry, AddedSectionDrawsItsOwnPad) {
    static const std::vector<const vrix::section*> table = with_example();
    vrix::use_section_table(table);
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    std::string root = example_root();
    vrix_test::fresh_state(root);
    g.cursed = 1;
    g.welcome = 0;
    ASSERT_EQ(vrix::apply_keys("w", 1), 1);
    vrix::initial_fill();
    g.loop = 0;
    vrix::make_section_pads();
    ASSERT_NE(padexample, nullptr);
    EXPECT_EQ(getmaxy(padexample), 4);
    vrix_test::capture_pass(root, 2.0);
    EXPECT_EQ(vrix_test::cells(padexample, 0).substr(0, 9), " Example ");
    EXPECT_EQ(vrix_test::cells(padexample, 1), "some avg10 1.50");
}

// The help texts come from the entries now; they are the bytes they were.
TEST(Registry, HelpTextsUnchanged) {
    vrix::use_section_table(builtin);
    testing::internal::CaptureStdout();
    vrix::hint();
    vrix::help();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              vrix_test::read_file(vrix_test::fixture("reg-registry") + "/full_help.txt"));
    std::string rows;
    for (int r = 0; r < 18; r++) rows += vrix::help_panel_row(r) + "\n";
    EXPECT_EQ(rows, vrix_test::read_file(vrix_test::fixture("reg-registry") + "/panel_rows.txt"));
}

// Every key the table's entries claim has one owner, and none is a control's.
TEST(Registry, EachKeyHasOneOwner) {
    const std::string controls = " +-.0Bbqx";
    std::string seen;
    for (const vrix::section* s : vrix::section_table)
        for (const char* k : {s->keys, s->quiet_keys})
            for (const char* c = k; *c; c++) {
                EXPECT_EQ(seen.find(*c), std::string::npos) << *c << " twice, " << s->name;
                EXPECT_EQ(controls.find(*c), std::string::npos) << *c << " of " << s->name;
                seen += *c;
            }
}

}  // namespace

// Every tag of the catalogue is written by exactly one section, which names it
// in its entry.
TEST(Registry, EachTagHasOneSection) {
    for (const vrix::tag_decl* t : vrix::all_tags()) {
        int owners = 0;
        for (const vrix::section* s : vrix::section_table)
            for (const vrix::tag_decl* mine : s->tags) owners += mine == t;
        EXPECT_EQ(owners, 1) << t->tag;
    }
}
