/*
 * Finds out which CPUs share a core or a chip, and works out a panel layout that suits the screen.
 * stat_cpu_numbers gives the kernel's number for each panel position from the cached stat text,
 * and read_cpu_topology looks those numbers up in sysfs and groups them. choose_form needs only
 * counts and sizes: it lays out the candidate forms and compares their height with the row budget.
 */
#include "sections/cpu_topology.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "model/cache.h"
#include "model/userfile.h"

namespace vrix {

// The lowest number in a list such as "4-7,0", here 0, or -1 if there is none. Everything but
// digits is a separator, so a range counts by its ends, which is enough for the minimum.
int first_of_cpu_list(const char* text) {
    long best = -1;
    const char* s = text;
    while (*s) {
        if (!isdigit(static_cast<unsigned char>(*s))) {
            s++;
            continue;
        }
        char* end = nullptr;
        long n = strtol(s, &end, 10);
        if (n >= 0 && n < 1000000 && (best < 0 || n < best)) best = n;
        s = end;
    }
    return static_cast<int>(best);
}

namespace {

// The number in a small sysfs file, or -1.
int sys_number(int cpu, const char* file, bool list) {
    char rel[128];
    snprintf(rel, sizeof rel, "/sys/devices/system/cpu/cpu%d/topology/%s", cpu, file);
    std::string text, why;
    if (read_user_file(root_path(rel).c_str(), 4096, text, why) != 0) return -1;
    if (list) return first_of_cpu_list(text.c_str());
    char* end = nullptr;
    long n = strtol(text.c_str(), &end, 10);
    // Text without a number and a negative id both count as unknown.
    if (end == text.c_str() || n < 0 || n >= 1000000) return -1;
    return static_cast<int>(n);
}

// Groups from each CPU's key (-1: unknown, then no groups at all).
cpu_groups group_by(const std::vector<int>& key, bool label_is_key,
                    const std::vector<int>& kernel_no) {
    cpu_groups g;
    std::map<int, int> index;
    std::vector<int> of(key.size());
    for (size_t i = 0; i < key.size(); i++) {
        // One CPU without a key drops the whole grouping, as averages over part of the CPUs would
        // mislead.
        if (key[i] < 0) return {};
        // A new key gets the number of groups so far as its index. Keys 0, 1, 0, 1 give the groups
        // 0, 1, 0, 1, with the labels 1 and 2 for cores.
        auto [it, fresh] = index.emplace(key[i], g.count());
        if (fresh) {
            // A core is named after its first CPU as the panel numbers it.
            int label = static_cast<int>(i) + 1;
            if (!label_is_key)
                for (size_t j = 0; j < kernel_no.size(); j++)
                    if (kernel_no[j] == key[i]) label = static_cast<int>(j) + 1;
            g.label.push_back(label_is_key ? key[i] : label);
        }
        of[i] = it->second;
    }
    g.of = std::move(of);
    return g;
}

}  // namespace

cpu_topology read_cpu_topology(const std::vector<int>& kernel_no) {
    cpu_topology t;
    t.cpus = static_cast<int>(kernel_no.size());
    std::vector<int> core(kernel_no.size()), chip(kernel_no.size());
    for (size_t i = 0; i < kernel_no.size(); i++) {
        int k = kernel_no[i];
        // The lowest CPU of a core serves as its key because it is unique in the machine, whereas
        // core ids can repeat from chip to chip.
        core[i] = k < 0 ? -1 : sys_number(k, "core_cpus_list", true);
        // The same list under its older sysfs name.
        if (core[i] < 0 && k >= 0) core[i] = sys_number(k, "thread_siblings_list", true);
        chip[i] = k < 0 ? -1 : sys_number(k, "physical_package_id", false);
    }
    t.core = group_by(core, false, kernel_no);
    t.chip = group_by(chip, true, kernel_no);
    return t;
}

std::vector<int> stat_cpu_numbers(int cpus) {
    std::vector<int> no(static_cast<size_t>(cpus > 0 ? cpus : 0), -1);
    for (int i = 0; i < cpus; i++) {
        const char* l = cached_line(P_STAT, i + 1);
        int n = -1;
        if (sscanf(l, "cpu%d", &n) == 1 && n >= 0) no[i] = n;
    }
    return no;
}

const char* form_name(cpu_form f) {
    switch (f) {
        case form_auto: return "auto";
        case form_rows: return "one per row";
        case form_columns: return "columns";
        case form_core: return "per core";
        case form_chip: return "per chip";
        default: return "";
    }
}

namespace {

int digits(int n) {
    int d = 1;
    for (; n >= 10; n /= 10) d++;
    return d;
}

int ceil_div(int a, int b) { return (a + b - 1) / b; }

// The fewest columns (2, 4 or 8) whose bars keep 4 cells and fit `budget`;
// when none fits, the most that keep 4 cells.
form_layout in_columns(form_layout l, int width, int fixed, int budget) {
    int best = 0;
    for (int c : {2, 4, 8}) {
        int bar = width / c - l.label - 1;
        if (bar < 4) break;
        best = c;
        int rows = fixed + ceil_div(l.items, c) + (l.busiest ? ceil_div(l.busiest, c) : 0);
        if (rows <= budget) break;
    }
    if (best == 0) best = 1;  // a screen too narrow even for two
    l.columns = best;
    l.bar = width / best - l.label - 1;
    if (l.bar < 1) l.bar = 1;
    l.rows = fixed + ceil_div(l.items, best) + (l.busiest ? ceil_div(l.busiest, best) : 0);
    return l;
}

form_layout lay_out(cpu_form f, const form_inputs& in) {
    form_layout l;
    l.form = f;
    if (f == form_rows) {
        l.rows = in.cpus + (in.cpus > 1 ? 6 : 4);
        return l;
    }
    int groups = f == form_core ? in.cores : f == form_chip ? in.chips : 0;
    // Without groups the result is the column form, so callers must go by l.form and not by the
    // form they asked for.
    if (groups <= 0) {  // columns: title, line, scale, Avg, heading, ..., line
        l.form = form_columns;
        l.items = in.cpus;
        l.label = digits(in.cpus);
        return in_columns(l, in.width, 6, in.budget);
    }
    // The groups, then a heading and the busiest CPUs.
    l.items = groups;
    l.busiest = in.cpus < 10 ? in.cpus : 10;
    int label = digits(f == form_core ? in.core_label : in.chip_label);
    // Group bars and busiest CPUs share one grid, so the label must be wide enough for both kinds
    // of number.
    l.label = label > digits(in.cpus) ? label : digits(in.cpus);
    return in_columns(l, in.width, 7, in.budget);
}

}  // namespace

form_layout choose_form(cpu_form want, const form_inputs& in) {
    // A form chosen by hand is used even if it exceeds the budget.
    if (want != form_auto) return lay_out(want, in);
    form_layout fewest;
    bool any = false;
    for (cpu_form f : {form_rows, form_columns, form_core, form_chip}) {
        if ((f == form_core && in.cores <= 0) || (f == form_chip && in.chips <= 0)) continue;
        form_layout l = lay_out(f, in);
        if (l.rows <= in.budget) return l;
        // If nothing fits, the form with the fewest rows wins, the earlier one on a tie.
        if (!any || l.rows < fewest.rows) fewest = l;
        any = true;
    }
    return fewest;
}

int cpu_rows_budget(int lines, bool alone) {
    int all = lines - 2;  // below the header line, above the border
    if (alone) return all > 14 ? all : 14;
    // Beside other panels it gets a third of the screen: 20 rows of 60, but never under 14, which
    // holds 8 CPUs at one per row.
    return lines / 3 > 14 ? lines / 3 : 14;
}

}  // namespace vrix
