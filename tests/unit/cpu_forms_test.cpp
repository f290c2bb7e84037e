// The CPU panel's forms for many CPUs: which one fits, the compact bars, the
// group averages, the busiest CPUs, the peaks and the "e" key.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "helpers.h"
#include "model/data.h"
#include "model/state.h"
#include "offscreen.h"
#include "screen/screen.h"
#include "sections/cpu.h"
#include "sections/cpu_topology.h"
#include "sections/table.h"
#include "unit/cpu_trees.h"

using namespace vrix;
using vrix_test::cells;

TEST(CpuTopology, FirstCpuOfAList) {
    const struct {
        const char* text;
        int first;
    } cases[] = {{"0-7\n", 0}, {"8-15\n", 8}, {"72,8\n", 8}, {"16-19,4-7", 4}, {"5", 5},
                 {"", -1},     {"x\n", -1},   {"99999999999", -1}};
    for (const auto& c : cases) EXPECT_EQ(first_of_cpu_list(c.text), c.first) << c.text;
}

TEST(CpuTopology, GroupsFromTheFiles) {
    std::string root = vrix_test::many_cpu_tree(192);
    vrix_test::fresh_state(root);
    std::vector<int> no(192);
    for (int i = 0; i < 192; i++) no[i] = i;
    cpu_topology t = read_cpu_topology(no);
    ASSERT_EQ(t.core.count(), 24);
    ASSERT_EQ(t.chip.count(), 2);
    EXPECT_EQ(t.core.of[15], 1);
    EXPECT_EQ(t.core.label[1], 9);  // CPU 9 of the panel is kernel CPU 8
    EXPECT_EQ(t.chip.of[96], 1);
    EXPECT_EQ(t.chip.label[1], 1);
    // One CPU without its files: no groups of that kind at all.
    std::filesystem::remove(root + "/sys/devices/system/cpu/cpu100/topology/physical_package_id");
    t = read_cpu_topology(no);
    EXPECT_EQ(t.core.count(), 24);
    EXPECT_FALSE(t.chip.known());
    std::filesystem::remove_all(root);
}

TEST(CpuForms, RowBudget) {
    EXPECT_EQ(cpu_rows_budget(24, false), 14);  // 8 CPUs one per row, as ever
    EXPECT_EQ(cpu_rows_budget(24, true), 22);
    EXPECT_EQ(cpu_rows_budget(50, false), 16);
    EXPECT_EQ(cpu_rows_budget(50, true), 48);
    EXPECT_EQ(cpu_rows_budget(320, false), 106);
    EXPECT_EQ(cpu_rows_budget(320, true), 318);
}

TEST(CpuForms, TheFirstThatFits) {
    // SMT8, 12 cores a chip: 512 CPUs are 64 cores (the last named 505) on 6 chips,
    // 1,536 are 192 cores (the last 1529) on 16.
    const struct {
        int cpus, cores, chips, core_label, chip_label, budget;
        cpu_form want, form;
        int columns, bar, rows;
    } cases[] = {
        {4, 0, 0, 0, 0, 14, form_auto, form_rows, 1, 50, 10},
        {300, 0, 0, 0, 0, 318, form_auto, form_rows, 1, 50, 306},
        {64, 0, 0, 0, 0, 14, form_auto, form_columns, 8, 6, 14},
        {64, 0, 0, 0, 0, 22, form_auto, form_columns, 4, 16, 22},
        {64, 0, 0, 0, 0, 48, form_auto, form_columns, 2, 36, 38},
        {512, 64, 6, 505, 5, 14, form_auto, form_chip, 4, 15, 12},
        {512, 64, 6, 505, 5, 16, form_auto, form_chip, 2, 35, 15},
        {512, 64, 6, 505, 5, 22, form_auto, form_core, 8, 5, 17},
        {512, 64, 6, 505, 5, 48, form_auto, form_core, 2, 35, 44},
        {1536, 192, 16, 1529, 15, 16, form_auto, form_chip, 4, 14, 14},
        {1536, 192, 16, 1529, 15, 22, form_auto, form_chip, 2, 34, 20},
        {1536, 192, 16, 1529, 15, 48, form_auto, form_core, 8, 4, 33},
        // nothing fits: the fewest rows
        {1536, 0, 0, 0, 0, 16, form_auto, form_columns, 8, 4, 198},
        // a form asked for with "e"
        {1536, 192, 16, 1529, 15, 16, form_rows, form_rows, 1, 50, 1542},
        {1536, 192, 16, 1529, 15, 16, form_columns, form_columns, 8, 4, 198},
        {1536, 0, 0, 0, 0, 16, form_core, form_columns, 8, 4, 198},  // no topology
    };
    for (const auto& c : cases) {
        form_inputs in;
        in.cpus = c.cpus;
        in.cores = c.cores;
        in.chips = c.chips;
        in.core_label = c.core_label;
        in.chip_label = c.chip_label;
        in.width = 78;
        in.budget = c.budget;
        form_layout l = choose_form(c.want, in);
        std::string what = std::to_string(c.cpus) + " CPUs, budget " + std::to_string(c.budget);
        EXPECT_EQ(l.form, c.form) << what;
        EXPECT_EQ(l.rows, c.rows) << what;
        if (c.form == form_rows) continue;
        EXPECT_EQ(l.columns, c.columns) << what;
        EXPECT_EQ(l.bar, c.bar) << what;
        EXPECT_LE(l.columns * (l.label + 1 + l.bar), 78) << what;
    }
}

TEST(CpuForms, CompactBarCells) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    g.colour = 1;
    init_pairs();
    WINDOW* pad = newpad(8, 150);
    const struct {
        int label_width, label, cells;
        cpu_pct c;
        double peak;
        std::string text;
        int peak_col;  // -1: none
    } cases[] = {
        // 99 % of 34 cells: 33 letters, the marker just past them
        {4, 58, 34, {99, 0, 0, 1}, 99, "  58|" + std::string(33, 'U') + ">", 38},
        // each share truncated on its own: 7 U, 3 s, 1 W of 14
        {4, 1, 14, {50, 25, 10, 15}, 90, "   1|UUUUUUUsssW >", 17},
        {2, 7, 6, {0, 0, 0, 100}, 0, " 7|>", 3},
        // a peak of 100 stays inside the bar; nothing runs past it
        {2, 7, 6, {300, 50, 0, 0}, 100, " 7|UUUUU>", 8},
        {3, 12, 4, {NAN, 0, 0, 0}, -1, " 12|", -1},
    };
    for (const auto& c : cases) {
        werase(pad);
        draw_compact(pad, 1, 10, c.label_width, c.label, c.cells, c.c, c.peak);
        EXPECT_EQ(cells(pad, 1, 10), c.text);
        if (c.peak_col >= 0) {
            EXPECT_EQ(cells(pad, 1, 10 + c.peak_col, 1), ">");
        }
    }
    werase(pad);
    draw_compact(pad, 0, 0, 4, 1, 14, {50, 25, 10, 15}, -1);
    EXPECT_EQ(vrix_test::pair_at(pad, 0, 5), 9);
    EXPECT_EQ(vrix_test::pair_at(pad, 0, 12), 8);
    EXPECT_EQ(vrix_test::pair_at(pad, 0, 15), 10);
    EXPECT_EQ(vrix_test::pair_at(pad, 0, 4), 0);
    delwin(pad);
}

namespace {

// The CPU panel alone on a 24-line screen over a generated tree of n CPUs.
struct many_screen {
    std::string root;
    vrix_test::OffScreen screen;
    int steps = 0;
    explicit many_screen(int n) : root(vrix_test::many_cpu_tree(n)) {
        vrix_test::fresh_state(root);
        g.cursed = 1;
        g.welcome = 0;
        g.show_smp = 1;
        initial_fill();
        g.loop = 0;
        padsmp = newpad(256, 150);
        vrix_test::capture_pass(root, 2.0);  // the first drawing waits
    }
    ~many_screen() {
        delwin(padsmp);
        padsmp = nullptr;
        std::filesystem::remove_all(root);
    }
    // One more interval: busy (the pattern) or none at all.
    void pass(bool busy) {
        if (busy) steps++;
        vrix_test::write_file(root + "/proc/stat", vrix_test::many_cpu_stat(g.cpus, steps));
        vrix_test::capture_pass(root, 2.0);
    }
};

double user_of(int k) { return (7 * k) % 100; }

}  // namespace

TEST(CpuForms, PerChipAveragesAvgRowAndBusiest) {
    many_screen s(1536);
    ASSERT_EQ(LINES, 24);
    EXPECT_EQ(cells(padsmp, 3, 0, 60), "Avg                        | Please wait gathering data");
    s.pass(true);
    // Alone at 80x24: 16 chips in 2 columns of 34-cell bars, then the ten busiest.
    EXPECT_EQ(cells(padsmp, 4).substr(0, 46), "--- 16 chips averaged, 2 columns --- e: auto -");
    double all = 0;
    for (int k = 0; k < 1536; k++) all += user_of(k);
    char avg[40];
    snprintf(avg, sizeof avg, "Avg% 6.1lf", all / 1536);
    EXPECT_EQ(cells(padsmp, 3, 0, 9), avg);
    EXPECT_EQ(cells(padsmp, 2, 0, 78),
              "CPU  User%  Sys% Wait% Idle|0          |25         |50          |75       100|");
    for (int chip = 0; chip < 16; chip++) {
        double u = 0;
        for (int k = chip * 96; k < chip * 96 + 96; k++) u += user_of(k);
        int n = static_cast<int>(u / 96 * 34 / 100);
        int row = 5 + chip / 2, col = chip % 2 * 39;
        char label[16];
        snprintf(label, sizeof label, "%4d|", chip);
        EXPECT_EQ(cells(padsmp, row, col, 5 + n), label + std::string(n, 'U')) << chip;
        EXPECT_EQ(cells(padsmp, row, col + 5 + n, 1), ">") << chip;  // its peak: this pass
    }
    EXPECT_EQ(cells(padsmp, 13).substr(0, 28), "--- the 10 busiest CPUs ----");
    // 99 % user on kernel CPUs 57, 157, ...: panel numbers 58, 158, ...
    for (int k = 0; k < 10; k++) {
        char label[16];
        snprintf(label, sizeof label, "%4d|", 58 + 100 * k);
        EXPECT_EQ(cells(padsmp, 14 + k / 2, k % 2 * 39, 39), label + std::string(33, 'U') + ">")
            << k;
    }
    EXPECT_EQ(cells(padsmp, 19, 0, 28), "---------------------------+");
    EXPECT_EQ(cells(padsmp, 20), "");
}

TEST(CpuForms, KeyECyclesAndPeaksStay) {
    many_screen s(1536);
    for (int i = 0; i < 3; i++) s.pass(true);  // peaks are cleared up to pass 3
    s.pass(false);                              // no ticks: the bars empty, the peaks kept
    const section& cpu = cpu_section;
    const char* heading[] = {"e: auto", nullptr, "e: columns", "e: per core", "e: per chip",
                             "e: auto"};
    for (int press = 0; press < 6; press++) {
        if (press > 0) cpu.key('e');
        cpu.draw();
        EXPECT_EQ(cpu_form_wanted(), press % form_count) << press;
        if (press == 1) {  // one row per CPU, every CPU
            EXPECT_EQ(cells(padsmp, 3, 0, 27), "  1   0.0   0.0   0.0 100.0");
            EXPECT_EQ(cells(padsmp, 1001, 0, 27), "999   0.0   0.0   0.0 100.0");
            EXPECT_EQ(cells(padsmp, 1540, 0, 3), "Avg");
            // CPU 58 ran at 99 %: its peak 98 is held at the bar's end
            EXPECT_EQ(cells(padsmp, 60, 0, 78).find('>'), 77u);
            continue;
        }
        std::string line = cells(padsmp, 4);
        EXPECT_NE(line.find(heading[press]), std::string::npos) << press << line;
        if (press == 2) {  // columns: 8 of 4 cells; CPU 58 (peak 98) has its marker in cell 3
            EXPECT_EQ(cells(padsmp, 5 + 57 / 8, 57 % 8 * 9, 9), "  58|   >");
            EXPECT_EQ(cells(padsmp, 5 + 56 / 8, 56 % 8 * 9, 9), "  57|   >");  // 92 %
            EXPECT_EQ(cells(padsmp, 5, 0, 9), "   1|>");
        }
        if (press == 3) {  // per core: core of CPUs 57-64 averaged 41.5 %, its marker in cell 1
            EXPECT_EQ(cells(padsmp, 5, 7 * 9, 9), "  57| >");
            EXPECT_EQ(cells(padsmp, 5, 0, 9), "   1|>");  // 24.5 %: cell 0
        }
    }
    // "0" clears every peak, the groups' too.
    cpu.key('0');
    cpu.key('e');
    cpu.key('e');
    cpu.key('e');  // per core again
    cpu.draw();
    EXPECT_EQ(cells(padsmp, 5, 7 * 9, 9), "  57|>");
}
