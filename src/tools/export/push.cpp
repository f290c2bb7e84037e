/*
 * Delivers snapshots over HTTP and keeps a small state file that says how far delivery got. use()
 * takes the lock and loads the state for a capture, start() prepares the curl handle and headers,
 * and both come before send() or send_points(). send() repeats post() until the outcome is final,
 * then writes the state file and only then moves state_. state_.snapshot is the mark everything
 * turns on: a snapshot at or below it is answered with true without a request.
 */
#include "tools/export/push.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>

#include "tools/export/export.h"

namespace vrix::exporter {

// s is assigned only once every check has passed, so on false the caller keeps what it had.
bool read_sent(const std::string& path, sent_state& s) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return false;
    long long offset = -1;
    int snapshot = -1;
    char how[16] = {0};
    unsigned long long dev = 0, ino = 0;
    // Three fields are the form without a file identity, five the form with it; four means a
    // damaged line and is rejected. %15s leaves room for the terminator in how[16], and %d reads
    // "0012" as decimal 12.
    int n = fscanf(f, "%lld T%d %15s %llu:%llu", &offset, &snapshot, how, &dev, &ino);
    fclose(f);
    if ((n != 3 && n != 5) || offset < 0 || snapshot < 0) return false;
    std::string h = how;
    if (h != "acknowledged" && h != "skipped") return false;
    s = {offset, snapshot, h == "skipped", n == 5 ? dev : 0, n == 5 ? ino : 0};
    return true;
}

bool write_sent(const std::string& path, const sent_state& s, std::string& why) {
    char text[128];
    int len = snprintf(text, sizeof text, "%lld T%04d %s %llu:%llu\n", s.offset, s.snapshot,
                       s.skipped ? "skipped" : "acknowledged", s.dev, s.ino);
    // The temporary file sits in the same directory because rename cannot cross file systems.
    const std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // empty file. A short write counts as a failure.
    bool ok = fd >= 0 && write(fd, text, static_cast<size_t>(len)) == len && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        why = "cannot record what was sent in " + path + ": " + strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    // The rename itself is durable once the directory is.
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    // A path without a slash gives an empty dir, since npos + 1 is 0, and then the current
    // directory is opened. A failure here is not reported, as the new state is already in place.
    int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

bool read_header_file(const std::string& path, std::string& header, std::string& why) {
    std::ifstream in(path);
    // Only the first line is used; anything after it is ignored.
    if (!in || !std::getline(in, header)) {
        why = "cannot read a header line from " + path;
        return false;
    }
    while (!header.empty() && (header.back() == '\r' || header.back() == ' ')) header.pop_back();
    // A colon in first position would mean a header without a name.
    if (header.find(':') == std::string::npos || header.find(':') == 0) {
        why = path + " does not hold a header line (Name: value)";
        return false;
    }
    return true;
}

// For capture "a.nmon" and state name "b" this gives "a.nmon.b.sent"; without a name,
// "a.nmon.sent".
std::string sent_path(const std::string& capture, const push_options& o) {
    return capture + (o.state_name.empty() ? "" : "." + o.state_name) + ".sent";
}

pusher::pusher(const push_options& o, const std::string& capture)
    : o_(o), state_path_(sent_path(capture, o)) {
    // The lines carry whole seconds; both servers read nanoseconds otherwise.
    url_ = o.url;
    // "/write" gets "?precision=s" and "/write?db=x" gets "&precision=s". A precision already in
    // the URL is left alone, and must then be seconds to match the lines.
    if (o.proto == protocol::influx && url_.find("precision=") == std::string::npos)
        url_ += (url_.find('?') == std::string::npos ? "?" : "&") + std::string("precision=s");
    // The checks against the file itself are made when it is opened (use()).
    if (!capture.empty()) read_sent(state_path_, state_);
}

// Also called when moving on to another capture: the previous lock is released and the state
// cleared before anything about the new one is read.
bool pusher::use(const std::string& capture, int fd, bool fresh, std::string& why) {
    state_path_ = sent_path(capture, o_);
    state_ = sent_state{};
    // Two exporters on one state would each skip what the other was sent.
    if (lock_fd_ >= 0) close(lock_fd_);
    // The lock is a file of its own because write_sent() replaces the state file by rename: a lock
    // on the old inode would not stop a process that opens the new one.
    const std::string lock = state_path_ + ".lock";
    lock_fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd_ < 0) {
        why = "cannot open " + lock + ": " + strerror(errno);
        return false;
    }
    // LOCK_NB reports a busy state at once instead of waiting. The lock lasts until the descriptor
    // is closed; the lock file itself stays behind.
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK
                  ? "another vrix-export is sending " + capture + " with the same state " +
                        state_path_ + "; give each store its own --state NAME"
                  : "cannot lock " + lock + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    // The open descriptor is examined, not the path, so the identity is that of the file being
    // read even if the name now points elsewhere.
    if (fstat(fd, &st) != 0) {
        why = "cannot look at " + capture + ": " + strerror(errno);
        return false;
    }
    dev_ = static_cast<unsigned long long>(st.st_dev);
    ino_ = static_cast<unsigned long long>(st.st_ino);
    // A state with snapshot 0 records no delivery, so there is nothing to resume and no mismatch
    // to report.
    if (!fresh && read_sent(state_path_, state_) && state_.snapshot > 0) {
        const char* other = nullptr;
        // An inode of 0 comes from the three-field form and cannot be compared; then only the size
        // can show that the file is another one.
        if (state_.ino != 0 && (state_.dev != dev_ || state_.ino != ino_))
            other = "is not the file";
        else if (st.st_size < state_.offset)
            // Another run's under the same name.
            other = "is shorter than";
        if (!other) return true;
        fprintf(stderr, "vrix-export: %s %s %s records; sending it from the start\n",
                capture.c_str(), other, state_path_.c_str());
        fresh = true;
    }
    // read_sent() may have filled state_ with another file's figures, so it is cleared again.
    state_ = sent_state{};
    state_.dev = dev_;
    state_.ino = ino_;
    // Recorded now, so a restart does not take the old file's state for this one's.
    if (fresh && access(state_path_.c_str(), F_OK) == 0) return write_sent(state_path_, state_, why);
    return true;
}

pusher::~pusher() {
    if (lock_fd_ >= 0) close(lock_fd_);
    if (header_list_) curl_slist_free_all(static_cast<curl_slist*>(header_list_));
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_global_cleanup();
}

bool pusher::start(std::string& why) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != 0 || !(curl_ = curl_easy_init())) {
        why = "cannot set up libcurl";
        return false;
    }
    curl_slist* list = nullptr;
    // These headers must agree with the body send_points() builds: it applies gzip only outside
    // remote write, under the same option.
    if (o_.proto == protocol::remote_write) {
        list = curl_slist_append(list, "Content-Encoding: snappy");
        list = curl_slist_append(list, "Content-Type: application/x-protobuf");
        list = curl_slist_append(list, "X-Prometheus-Remote-Write-Version: 0.1.0");
    } else {
        list = curl_slist_append(list, "Content-Type: text/plain; charset=utf-8");
        if (o_.gzip) list = curl_slist_append(list, "Content-Encoding: gzip");
    }
    // No wait for "100 Continue" before a larger snapshot.
    list = curl_slist_append(list, "Expect:");
    for (const std::string& h : o_.headers) list = curl_slist_append(list, h.c_str());
    // curl keeps a pointer to this list rather than a copy, so it has to live until the
    // destructor.
    header_list_ = list;
    return true;
}

// Changes memory only; the state file keeps its old content until the next snapshot is recorded.
void pusher::restart() {
    state_ = sent_state{};
    state_.dev = dev_;
    state_.ino = ino_;
}

namespace {

// Keeps at most 200 bytes of the reply for the error text: after 150, a block of 100 adds 50. The
// full length is returned all the same, because curl takes any other count as a write error and
// aborts.
size_t keep_body(char* data, size_t size, size_t n, void* user) {
    auto* body = static_cast<std::string*>(user);
    size_t len = size * n;
    if (body->size() < 200) body->append(data, std::min(len, 200 - body->size()));
    return len;
}

// A stop cuts a wait short.
bool pause_for(double seconds) {
    // Sleeping in slices of a tenth of a second bounds how long a stop goes unnoticed.
    for (double left = seconds; left > 0 && !stop_requested(); left -= 0.1) {
        struct timespec t = {0, 100000000};
        nanosleep(&t, nullptr);
    }
    return !stop_requested();
}

}  // namespace

// One attempt, without waiting. The handle is reused between calls, so curl can keep the
// connection open.
pusher::outcome pusher::post(const std::string& lines, std::string& detail) {
    CURL* c = static_cast<CURL*>(curl_);
    std::string body;
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl does not copy the body, so lines must outlive the perform call. The size is given
    // explicitly because a compressed body may contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, lines.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(lines.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(header_list_));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, o_.timeout);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, o_.timeout);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    // This covers transport failures only; an HTTP error status still arrives as CURLE_OK and is
    // sorted out by its code below.
    if (rc != CURLE_OK) {
        detail = curl_easy_strerror(rc);
        switch (rc) {
            // Nothing a wait would change.
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_URL_MALFORMAT:
            case CURLE_NOT_BUILT_IN:
                return outcome::fatal;
            default:
                return outcome::retry;
        }
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 && code < 300) return outcome::ok;
    detail = "HTTP " + std::to_string(code);
    if (!body.empty()) detail += ": " + body;
    // Overload and server errors may pass, so they are tried again. Other codes are final,
    // redirects included, since curl is not told to follow them.
    if (code == 429 || code >= 500) return outcome::retry;
    return outcome::refused;
}

bool pusher::send_points(const std::vector<point>& points, long long time, int snapshot,
                         long long offset, std::string& why) {
    // send() makes the same test; making it here too avoids encoding and compressing a snapshot
    // that would be dropped.
    if (snapshot <= state_.snapshot) return true;
    std::string body;
    if (!encode_points(o_.proto, points, time, body, why)) return false;
    if (o_.gzip && o_.proto != protocol::remote_write) {
        std::string packed;
        if (!gzip_body(body, packed)) {
            why = "cannot gzip snapshot T" + std::to_string(snapshot);
            return false;
        }
        body.swap(packed);
    }
    return send(body, snapshot, offset, why);
}

bool pusher::send(const std::string& lines, int snapshot, long long offset, std::string& why) {
    if (snapshot <= state_.snapshot) return true;
    std::mt19937 rng(std::random_device{}());
    double delay = 1;
    bool said = false;
    for (;;) {
        std::string detail;
        outcome r = post(lines, detail);
        if (r == outcome::ok || r == outcome::refused) {
            if (r == outcome::refused)
                fprintf(stderr, "vrix-export: %s refused snapshot T%04d (%s); skipped\n",
                        o_.url.c_str(), snapshot, detail.c_str());
            else if (said)
                fprintf(stderr, "vrix-export: %s takes snapshots again\n", o_.url.c_str());
            // A refusal is recorded like a delivery, so one snapshot the server will not take does
            // not hold up those behind it.
            sent_state s{offset, snapshot, r == outcome::refused, dev_, ino_};
            // If the record cannot be written, state_ stays put and done() still reports the
            // previous snapshot.
            if (!write_sent(state_path_, s, why)) return false;
            state_ = s;
            return true;
        }
        if (r == outcome::fatal) {
            why = "cannot send to " + o_.url + ": " + detail;
            return false;
        }
        // Said once per outage, not once per try.
        if (!said)
            fprintf(stderr, "vrix-export: %s: %s; retrying, snapshots wait in the capture file\n",
                    o_.url.c_str(), detail.c_str());
        said = true;
        // The random factor keeps several exporters from returning in step after an outage.
        std::uniform_real_distribution<double> jitter(0.5, 1.0);
        if (!pause_for(delay * jitter(rng))) {
            why = "stopped before snapshot T" + std::to_string(snapshot) +
                  " was acknowledged; it goes out on the next start";
            return false;
        }
        // The delay runs 1, 2, 4, 8, 16, then 30 seconds; with the factor, the first wait is 0.5
        // to 1 second and the longest 15 to 30. It begins at 1 again for each snapshot.
        delay = std::min(delay * 2, 30.0);
    }
}

}  // namespace vrix::exporter
