// Usage texts (-? and -h), the welcome screen and the HELP panel. A line that
// belongs to a section is the section's own (its table entry); these texts
// hold the rest and put the sections' lines in their places.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE)
#error "the screen is above the model and beside the capture file"
#endif

#include <string>
#include <vector>

namespace vrix {

extern const char* const SccsId;  // "vrix 14c"

// Words of a section on row `row` (0-17) of the HELP panel, from column `col`.
struct panel_words {
    int row, col;
    const char* text;
};
// The sections' help, gathered from the section table in its help order.
struct section_help_texts {
    std::vector<const char*> lines;   // the key lines of the full help
    std::vector<panel_words> panel;   // the HELP panel's words
};
// Set by the section table (the screen sits below it).
extern const section_help_texts& (*section_help)();

void hint();  // short usage, on standard output
void help();  // the full help that follows the short usage, on standard output
// Drawn on the standard screen under the header line; sets x to 18.
void welcome_screen();
void help_step();  // the HELP panel
// Row r (0-17) of the HELP panel's text under its title.
std::string help_panel_row(int r);

}  // namespace vrix
