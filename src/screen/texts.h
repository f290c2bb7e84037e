// Usage texts (-? and -h), the welcome screen and the HELP panel.
#pragma once

namespace vrix {

void hint();  // short usage, on standard output
void help();  // full help, on standard output
void welcome_screen();  // drawn on the standard screen under the header line
void help_step();       // the HELP panel

}  // namespace vrix
