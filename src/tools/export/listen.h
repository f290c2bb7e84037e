// Serves the newest complete snapshot of a followed capture as OpenMetrics
// text at /metrics, for a Prometheus scrape, and /healthz. One thread answers
// one request at a time, each with a bounded size and time, so a slow or
// hostile client costs at most a timeout and never memory.
#pragma once
#include <memory>
#include <string>

namespace vrix::exporter {

// "ADDR:PORT", ":PORT" or "PORT" (then loopback only); "[::1]:PORT" for IPv6.
// False with `why` set.
bool parse_listen(const std::string& where, std::string& host, int& port, std::string& why);

class listener {
public:
    listener();
    ~listener();
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;

    // Binds and starts answering; false with `why` set.
    bool start(const std::string& where, std::string& why);
    // The page /metrics serves from now on (a whole exposition, "# EOF" last).
    void publish(std::string page);
    void stop();

private:
    struct impl;
    std::unique_ptr<impl> p_;
};

}  // namespace vrix::exporter
