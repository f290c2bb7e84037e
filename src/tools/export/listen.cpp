/*
 * Keeps one OpenMetrics page in memory and answers HTTP requests for it from a single background
 * thread. start() parses the address, binds the port and launches the thread; publish() swaps in a
 * newer page from the caller's thread while requests go on. Both threads touch the page pointer,
 * so the mutex guards it. stop(), which the destructor also calls, joins the thread before impl is
 * freed.
 */
#include "tools/export/listen.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vrix::exporter {

namespace {

// Runs each connection on the listening thread itself: one thread in all.
struct inline_queue : httplib::TaskQueue {
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

const char* const openmetrics_type = "application/openmetrics-text; version=1.0.0; charset=utf-8";

}  // namespace

// Splits at the last colon, so "[::1]:9100" gives host "::1" and port 9100, while "9100" and
// ":9100" keep the loopback default. On false, host may already have changed but port has not.
bool parse_listen(const std::string& where, std::string& host, int& port, std::string& why) {
    std::string p = where;
    host = "127.0.0.1";
    size_t colon = where.rfind(':');
    if (colon != std::string::npos) {
        std::string h = where.substr(0, colon);
        p = where.substr(colon + 1);
        if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
        if (!h.empty()) host = h;
    }
    char* end = nullptr;
    long n = strtol(p.c_str(), &end, 10);
    if (p.empty() || *end || n < 1 || n > 65535) {
        why = "--listen needs [ADDR]:PORT or PORT (1-65535), not \"" + where + "\"";
        return false;
    }
    port = static_cast<int>(n);
    return true;
}

struct listener::impl {
    httplib::Server server;
    std::thread th;
    std::mutex m;
    // A valid empty exposition, served until the first publish().
    std::shared_ptr<const std::string> page = std::make_shared<const std::string>("# EOF\n");
};

listener::listener() : p_(std::make_unique<impl>()) {}

listener::~listener() { stop(); }

bool listener::start(const std::string& where, std::string& why) {
    std::string host;
    int port = 0;
    if (!parse_listen(where, host, port, why)) return false;
    httplib::Server& s = p_->server;
    s.new_task_queue = [] { return new inline_queue; };
    s.set_payload_max_length(4096);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    // A kept-alive connection would hold the one thread from everyone else.
    s.set_keep_alive_max_count(1);
    impl* p = p_.get();
    s.Get("/metrics", [p](const httplib::Request&, httplib::Response& res) {
        std::shared_ptr<const std::string> page;
        {
            // Only the pointer is copied under the lock; the copy keeps this page alive while it
            // is sent, even if publish() replaces it meanwhile.
            std::lock_guard<std::mutex> l(p->m);
            page = p->page;
        }
        res.set_content(*page, openmetrics_type);
    });
    s.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok\n", "text/plain; charset=utf-8");
    });
    // Binding here, before the thread exists, lets start() report a port in use to its caller.
    if (!s.bind_to_port(host, port)) {
        why = "cannot listen on " + host + ":" + std::to_string(port) + ": " + strerror(errno);
        return false;
    }
    // The follow loop takes the stop signals, not this thread.
    sigset_t all, old;
    // A new thread inherits its creator's mask, so everything is blocked just around the creation.
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    p_->th = std::thread([p] { p->server.listen_after_bind(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

void listener::publish(std::string page) {
    auto next = std::make_shared<const std::string>(std::move(page));
    std::lock_guard<std::mutex> l(p_->m);
    p_->page = std::move(next);
}

void listener::stop() {
    // Makes a second stop(), or one without a successful start(), do nothing.
    if (!p_ || !p_->th.joinable()) return;
    p_->server.stop();
    p_->th.join();
}

}  // namespace vrix::exporter
