// Writes capture files as OpenMetrics text (for `promtool tsdb
// create-blocks-from openmetrics`) or as InfluxDB line protocol (second
// precision), from whole files or from a file as a capture writes it.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "capture/reader.h"
#include "tools/export/metrics.h"
#include "tools/export/spool.h"

namespace vrix::exporter {

enum class format { openmetrics, influx };

class pusher;
class listener;

struct options {
    format fmt = format::openmetrics;
    std::string host;  // overrides "AAA,host"
    pusher* push = nullptr;  // --push: snapshots go to it instead of the output
    listener* listen = nullptr;  // --listen: it serves the newest snapshot
};

// Seconds since the epoch of a snapshot's wall-clock time in the zone of the
// environment (TZ). A time the clock shows twice (the hour the clocks go
// back) is taken as the first reading not before `after`; -1 for a time that
// does not exist or fields out of range.
long long snapshot_time(const capture_snapshot& s, long long after);

// True when ZONE names a zone this machine knows ("UTC", "Europe/Berlin").
bool known_zone(const std::string& zone);

// Text as a label may hold it: valid UTF-8, no control characters.
std::string clean_text(std::string_view s);
// Shortest text that reads back as the same number, appended.
void append_number(std::string& out, double v);
void append_integer(std::string& out, long long v);
std::string label_value_openmetrics(std::string_view v);
// How the OpenMetrics export names a point's series: the metric
// "<measurement>_<field>" and "{key="value",...}" of the labels that have a
// value ("" when none has); every other form a push sends reuses them.
std::string metric_name(const point& p);
std::string openmetrics_labels(const std::vector<label>& labels);
std::string escape_influx(std::string_view v, bool measurement);

// OpenMetrics wants each metric's samples together and each series in time
// order: the samples are sorted (on disk when they are many) and written as
// one exposition ending in "# EOF". A sample at a time its series already
// has (the same host's snapshot in two files) is written once, the first.
// With a `sink`, `out` is handed to it whenever it has grown past a megabyte;
// false with `why` set on a failure.
bool write_openmetrics(sample_sort& samples, std::string& out, std::string& why,
                       bool (*sink)(const std::string& text) = nullptr);
bool add_samples(sample_sort& samples, const std::vector<point>& points, long long time);

// Line protocol of one snapshot's points, one line per measurement and label set.
void write_influx(const std::vector<point>& points, long long time, std::string& out);

// The host of a capture file: `o.host`, else "AAA,host"; empty when neither.
std::string host_of(const capture_file& cf, const options& o);

// The times given to one file's snapshots. A series holds one sample per
// time, and a capture's time has whole seconds: a snapshot in a second that
// an earlier snapshot of the file already holds is left out (and counted), so
// none of its values is merged into or overwrites the earlier one's.
struct snapshot_clock {
    long long last_time = -1;             // of the snapshot before
    std::map<int, long long> time_of;     // snapshot number -> time given (followed files)
    std::map<long long, int> snapshot_at; // time -> the snapshot that holds it
    long untimed = 0;       // values of snapshots without a valid time row
    long clashes = 0;       // snapshots left out for a second already held
    long clash_values = 0;  // and their values
    std::string first_clash;
    // The time of snapshot `n` (its time row `s`, null when it has none) with
    // `values` values, or -1 when they are left out (and counted).
    long long time_for(int n, const capture_snapshot* s, long values, bool remember);
    // What was left out since the last call, as lines for standard error
    // ("" when nothing); the counts start again.
    std::string notes(const std::string& path);
};
// Points of every row of the snapshots in `cf` with their time, in snapshot
// order. `clock` carries the times over calls, for files followed piece by
// piece: rows that come after their snapshot went out keep its time.
struct timed_points {
    long long time;
    std::vector<point> points;
    int snapshot = 0;  // its number (T0003 is 3)
};
std::vector<timed_points> snapshot_points(const capture_file& cf, const std::string& host,
                                          snapshot_clock& clock);

// Whole files, read one snapshot at a time: each file's rows are put in
// snapshot order first (sorted files too), on disk when they are many, so
// memory does not grow with the files. 0, or -1 with `why` set. With a
// `sink`, the text is handed to it piece by piece and `out` holds only what
// is not yet written; a sink that fails ends the export.
int export_files(const std::vector<std::string>& paths, const options& o, std::string& out,
                 std::string& why, bool (*sink)(const std::string& text) = nullptr);

}  // namespace vrix::exporter

namespace vrix::exporter {

// Follows a capture file as a capture writes it. A snapshot is written
// (through `emit`, which returns false when the write failed) when the next
// one begins, or when the file has been quiet for `settle` seconds; rows that
// come later still go out with their snapshot's time. OpenMetrics cannot be
// written piece by piece (a metric's samples stand together, then one
// "# EOF"): its samples are kept (on disk) and written as one exposition
// when the run ends, or when SIGINT or SIGTERM stops the export. Returns 0
// once the run's last snapshot ("AAA,snapshots") is out and the file is
// quiet, or after a stop; -1 with `why` set on a failure.
//
// A file that is replaced under its name (a rotation, a new run) or removed
// is read to its end, then the new one is followed from its start. With
// `o.listen` the follow does not end with the run: it serves until a stop.
int follow(const std::string& path, const options& o, int settle,
           bool (*emit)(const std::string& text), std::string& why);

// Follows the capture files ("*.vrix") a capture rolls into in `dir`: the
// newest, and when a newer one appears, the current one to its end (its run
// complete, or quiet for longer than its interval) before moving on. On
// start a file whose FILE.sent stops short of its end comes first. Ends only
// on a stop or a failure.
int follow_dir(const std::string& dir, const options& o, int settle,
               bool (*emit)(const std::string& text), std::string& why);

// True once SIGINT or SIGTERM asked a follow to stop.
bool stop_requested();

}  // namespace vrix::exporter
