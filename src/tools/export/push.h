// Sends each snapshot of a followed capture in an HTTP POST to a time-series
// store: InfluxDB line protocol (VictoriaMetrics' /write, InfluxDB 1.x's
// /write?db=), Prometheus remote write, or VictoriaMetrics' import text
// (encode.h). The capture file is the buffer: what the server acknowledged
// is recorded beside it in FILE.sent, so a server that is down, or an export
// that is restarted, loses nothing and sends nothing twice.
#pragma once
#include <string>
#include <vector>

#include "tools/export/encode.h"

namespace vrix::exporter {

struct push_options {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    long timeout = 10;                 // seconds, to connect and for the whole request
    protocol proto = protocol::influx;
    bool gzip = false;                 // line protocol and import text only
    // FILE.sent by default; FILE.NAME.sent with --state NAME, so exporters
    // to two stores keep apart what each has taken.
    std::string state_name;
};

// The state file of `capture` under these options.
std::string sent_path(const std::string& capture, const push_options& o);

// What FILE.sent holds: the file offset up to which rows were read when the
// snapshot went out, its number, and whether the server took it or refused it.
// `dev` and `ino` name the file it describes (0 in a state written before
// they were kept), so a new file under the same name is not taken for it.
struct sent_state {
    long long offset = 0;
    int snapshot = 0;
    bool skipped = false;
    unsigned long long dev = 0, ino = 0;
};
// False when the file is missing or not in this form.
bool read_sent(const std::string& path, sent_state& s);
// temp + fsync + rename, so a crash leaves the old state or the new one.
bool write_sent(const std::string& path, const sent_state& s, std::string& why);

// One header line from a file ("Authorization: Bearer ..."), so a secret
// stays off the command line; false with `why` set.
bool read_header_file(const std::string& path, std::string& header, std::string& why);

class pusher {
public:
    // `capture` is the followed file; its state goes to sent_path().
    pusher(const push_options& o, const std::string& capture);
    ~pusher();
    pusher(const pusher&) = delete;
    pusher& operator=(const pusher&) = delete;

    // False with `why` set when curl cannot be set up.
    bool start(std::string& why);
    // The state file this exporter keeps for `capture`.
    std::string state_of(const std::string& capture) const { return sent_path(capture, o_); }
    // The highest snapshot already acknowledged or skipped: not sent again.
    int done() const { return state_.snapshot; }
    // The file was replaced: everything goes again.
    void restart();
    // From now on the snapshots are those of `capture`, open as `fd`: its own
    // FILE.sent is read, unless `fresh` (a new file under the name of the one
    // followed before: that state is the old file's) or it describes another
    // file (another device and inode, or more bytes than the file has), and
    // then it starts again from the first snapshot, recorded at once. False
    // with `why` set when that cannot be written, or when another exporter
    // holds the same state (its lock, STATE.lock, is taken).
    bool use(const std::string& capture, int fd, bool fresh, std::string& why);
    // Sends one snapshot's lines, retrying while the server is down or asks
    // to wait, until it acknowledges (2xx) or refuses it for good (4xx but
    // 429: said once, recorded as skipped). False with `why` set when the
    // state cannot be written, the URL is unusable, or a stop was asked.
    bool send(const std::string& lines, int snapshot, long long offset, std::string& why);
    // One snapshot's points, encoded in the protocol of the options, then `send`.
    bool send_points(const std::vector<point>& points, long long time, int snapshot,
                     long long offset, std::string& why);

private:
    enum class outcome { ok, retry, refused, fatal };
    outcome post(const std::string& lines, std::string& detail);

    push_options o_;
    std::string state_path_;
    std::string url_;
    sent_state state_;
    unsigned long long dev_ = 0, ino_ = 0;  // of the file followed
    void* curl_ = nullptr;
    void* header_list_ = nullptr;
    int lock_fd_ = -1;  // on state_path_ + ".lock" while the file is followed
};

}  // namespace vrix::exporter
