// The main loop: start-up, the steps of one pass, the wait and the end.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN) || defined(VRIX_LAYER_SECTIONS)
#error "only the app and main use the app layer"
#endif

#include <ctime>

namespace vrix {

// Back to the start values: settings, snapshots, cache and every section.
void reset_state();
// The whole program; returns the exit status.
int vrix_main(int argc, char** argv);
// One pass: stamp p with `now`, set the elapsed seconds and the time, run the
// pass, wait (when given), swap the snapshots. The main loop and the tests'
// passes both go through here.
void run_pass(double now, double elapsed, time_t timer, void (*wait)());
// A pass of the main loop: the interval clock gives `now` and the elapsed
// seconds since q, the wall clock the time of day.
void timed_pass(void (*wait)());
// The least elapsed time a pass hands to the sections: passes back to back
// (or a clock that did not move) must not make a rate divide by zero.
inline constexpr double min_elapsed = 1e-6;
// The readers' failures of the pass: in capture mode an "ERROR" row for each
// one the previous pass did not have, in interactive mode on the header line.
void report_errors();
// The failures of the start-up readings, as "ERROR" rows of the start block
// (tagged T0000: before the first snapshot); a pass then says them no more
// while they last.
void report_start_errors();
// Steps 3 on of a pass, once p is stamped and g.elapsed, g.timer, g.tim are set:
// CPU recount, LPAR data, peaks, time row or header line, the sections, the
// failures of the pass, and (capture) the snapshot written as one unit.
void pass_sections();
// Sleep n seconds, resuming after signals.
void sleep_full(unsigned n);
// The wait after a capture pass: flush, then the interval, ended early by a
// stop (or, in the last pass, by any signal); any other interrupted pause
// gets an ERROR row and is resumed.
void wait_capture();
// Whether the pass just waited for is the run's last.
bool last_pass();

}  // namespace vrix
