// Usage texts (-? and -h), the welcome screen and the HELP panel.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE)
#error "the screen is above the model and beside the capture file"
#endif

namespace vrix {

extern const char* const SccsId;  // "vrix 14c"

void hint();  // short usage, on standard output
void help();  // the full help that follows the short usage, on standard output
// Drawn on the standard screen under the header line; sets x to 18.
void welcome_screen();
void help_step();  // the HELP panel
// Row r (0-17) of the HELP panel's text under its title.
const char* help_panel_row(int r);

}  // namespace vrix
