// Which logical CPUs share a core or a chip, and the forms the CPU panel takes
// when one row per CPU does not fit.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif
#include <string>
#include <vector>

namespace vrix {

// Groups of the panel's CPUs (index i is CPU i + 1 of the panel). A kind of
// group is missing (empty `of`) when any CPU lacks its topology file.
struct cpu_groups {
    std::vector<int> of;     // group of each CPU, 0 upwards in order of first member
    std::vector<int> label;  // what each group is called on the panel
    int count() const { return static_cast<int>(label.size()); }
    bool known() const { return !of.empty(); }
};

struct cpu_topology {
    int cpus = -1;  // the CPU count it was read for
    cpu_groups core, chip;
};

// The smallest CPU of a kernel CPU list ("0-7", "8,72", "0-3,8-11"), or -1.
int first_of_cpu_list(const char* text);
// Reads the topology files of the kernel CPUs `kernel_no` (panel order) under
// VRIX_ROOT: cores from core_cpus_list or thread_siblings_list (labelled by
// the panel number of their first CPU), chips from physical_package_id
// (labelled by the id).
cpu_topology read_cpu_topology(const std::vector<int>& kernel_no);
// The kernel numbers of the "cpuN" lines of the cached /proc/stat.
std::vector<int> stat_cpu_numbers(int cpus);

enum cpu_form { form_auto, form_rows, form_columns, form_core, form_chip, form_count };
const char* form_name(cpu_form f);

// What a form needs to know of the machine and the screen.
struct form_inputs {
    int cpus = 1;
    int cores = 0, chips = 0;  // 0: not known
    int core_label = 0, chip_label = 0;  // the largest group label
    int width = 78;   // the panel's columns
    int budget = 14;  // the rows the panel may take
};

struct form_layout {
    cpu_form form = form_rows;
    int columns = 1;
    int label = 3;  // label width
    int bar = 50;   // cells of one compact bar
    int items = 0;  // CPUs or groups in the columns
    int busiest = 0;  // CPUs listed below the groups
    int rows = 0;   // the rows the panel claims
};

// The layout of `want`; form_auto takes the first of one-per-row, columns,
// per core and per chip that fits the budget, else the one of fewest rows.
// A form the machine cannot take (no topology) is laid out as columns.
form_layout choose_form(cpu_form want, const form_inputs& in);

// The rows the CPU panel may take: a third of the screen (at least 14, the
// rows of 8 CPUs one per row) while another panel is on, all of them when it
// is the only one.
int cpu_rows_budget(int lines, bool alone);

}  // namespace vrix
