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

namespace vrix::exporter {

enum class format { openmetrics, influx };

struct options {
    format fmt = format::openmetrics;
    std::string host;  // overrides "AAA,host"
};

// Seconds since the epoch of a snapshot's wall-clock time in the zone of the
// environment (TZ). A time the clock shows twice (the hour the clocks go
// back) is taken as the first reading not before `after`; -1 for a time that
// does not exist or fields out of range.
long long snapshot_time(const capture_snapshot& s, long long after);

// True when ZONE names a zone this machine knows ("UTC", "Europe/Berlin").
bool known_zone(const std::string& zone);

std::string label_value_openmetrics(std::string_view v);
std::string escape_influx(std::string_view v, bool measurement);

// Gathers samples by series; OpenMetrics wants each metric's samples together
// and each series in time order.
class openmetrics_writer {
public:
    void add(const point& p, long long time);
    // The text with its final "# EOF"; the samples are kept. With a `sink`,
    // `out` is handed to it whenever it has grown past a megabyte; false when
    // the sink failed.
    bool write(std::string& out, bool (*sink)(const std::string& text) = nullptr) const;
    bool empty() const { return series_.empty(); }
    void clear() { series_.clear(); }

private:
    // metric -> rendered labels -> (time, value)
    std::map<std::string, std::map<std::string, std::vector<std::pair<long long, double>>>> series_;
};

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
    std::map<int, long long> time_of;     // snapshot number -> time given
    std::map<long long, int> snapshot_at; // time -> the snapshot that holds it
    long untimed = 0;       // values of snapshots without a valid time row
    long clashes = 0;       // snapshots left out for a second already held
    long clash_values = 0;  // and their values
    std::string first_clash;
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
};
std::vector<timed_points> snapshot_points(const capture_file& cf, const std::string& host,
                                          snapshot_clock& clock);

// Whole files: 0, or -1 with `why` set. With a `sink`, the text is handed to
// it piece by piece (a week of line protocol need not be held at once) and
// `out` holds only what is not yet written; a sink that fails ends the export.
int export_files(const std::vector<std::string>& paths, const options& o, std::string& out,
                 std::string& why, bool (*sink)(const std::string& text) = nullptr);

}  // namespace vrix::exporter

namespace vrix::exporter {

// Follows a capture file as a capture writes it. A snapshot is written
// (through `emit`, which returns false when the write failed) when the next
// one begins, or when the file has been quiet for `settle` seconds; rows that
// come later still go out with their snapshot's time. Returns 0 once the
// run's last snapshot ("AAA,snapshots") is out and the file is quiet; -1
// with `why` set on a failure.
int follow(const std::string& path, const options& o, int settle,
           bool (*emit)(const std::string& text), std::string& why);

}  // namespace vrix::exporter
