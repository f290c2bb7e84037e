// vrix-export: capture files into OpenMetrics text or InfluxDB line protocol.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tools/export/export.h"
#include "tools/export/listen.h"
#include "tools/export/push.h"

using namespace vrix::exporter;

namespace {

const char* const usage =
    "usage: vrix-export --format openmetrics|influx [--tz ZONE] [--host NAME] FILE...\n"
    "       vrix-export --format openmetrics|influx [--tz ZONE] [--host NAME] --follow FILE\n"
    "       vrix-export --push URL [--header 'Name: value']... [--auth-file FILE]\n"
    "                   [--timeout SECONDS] [--protocol P] [--gzip] [--state NAME]\n"
    "                   [--tz ZONE] [--host NAME] --follow FILE\n"
    "       vrix-export [--push URL ...] [--listen [ADDR:]PORT] --follow FILE | --follow-dir DIR\n"
    "  --tz ZONE    the zone the captures were taken in (default: TZ of this environment)\n"
    "  --host NAME  the host label instead of the file's AAA,host row\n"
    "  -f, --follow write each snapshot of a running capture as it completes\n"
    "               (OpenMetrics: one exposition when the run ends or on SIGINT/SIGTERM)\n"
    "  --push URL   POST each snapshot to URL; what was taken is kept in FILE.sent\n"
    "  --protocol P influx (line protocol: VictoriaMetrics' /write, InfluxDB's\n"
    "               /write?db=NAME), remote-write (Prometheus remote write: Prometheus'\n"
    "               and VictoriaMetrics' /api/v1/write) or vm-import (VictoriaMetrics'\n"
    "               /api/v1/import/prometheus); by default the one the URL's path names,\n"
    "               else influx\n"
    "  --state NAME keep what was taken in FILE.NAME.sent, not FILE.sent (one NAME a store,\n"
    "               when several exporters send the same capture)\n"
    "  --gzip       gzip each request (influx and vm-import; remote write is snappy)\n"
    "  --header H   one more request header, 'Name: value' (repeatable)\n"
    "  --auth-file F  a header line read from F, to keep a secret off the command line\n"
    "  --timeout S  seconds to connect and for each request (default 10)\n"
    "  --follow-dir DIR  follow the newest *.vrix file of DIR, and each newer one\n"
    "               as it appears (each keeps its own FILE.sent)\n"
    "  --listen [ADDR:]PORT  serve the newest snapshot as OpenMetrics at /metrics\n"
    "               (and /healthz); on 127.0.0.1 unless ADDR is given\n"
    "  -h, --help   this text\n";

// Serves as the emit and sink callback. The flush makes each snapshot reach a reader of the pipe
// at once, and turns an error such as a full disk into false here rather than losing it at exit;
// an empty string still flushes.
bool write_out(const std::string& s) {
    if (!s.empty() && fwrite(s.data(), 1, s.size(), stdout) != s.size()) return false;
    return fflush(stdout) == 0;
}

// Returns the exit status 1, so that main can end with "return fail(...)".
int fail(const std::string& why) {
    fprintf(stderr, "vrix-export: %s\n", why.c_str());
    return 1;
}

}  // namespace

// Parses all options first and checks combinations afterwards, so their order on the command line
// does not matter. Then one of three paths runs: a follow with a push, a follow without one, or
// the export of whole files. Exit status 2 means the command line was incomplete; other failures
// give 1.
int main(int argc, char** argv) {
    options o;
    bool have_format = false, follow_file = false;
    std::string zone;
    bool have_zone = false;
    std::vector<std::string> files;
    push_options po;
    bool pushing = false, have_protocol = false;
    std::string follow_dir_path, listen_at;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as an option or a file. False when the option came last.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--format") {
            std::string f;
            if (!value(f)) return fail("--format needs openmetrics or influx");
            if (f == "openmetrics")
                o.fmt = format::openmetrics;
            else if (f == "influx")
                o.fmt = format::influx;
            else
                return fail("unknown format \"" + f + "\": openmetrics or influx");
            have_format = true;
        } else if (a == "--tz") {
            if (!value(zone)) return fail("--tz needs a zone name");
            have_zone = true;
        } else if (a == "--host") {
            if (!value(o.host) || o.host.empty()) return fail("--host needs a name");
        } else if (a == "--follow" || a == "-f") {
            follow_file = true;
        } else if (a == "--follow-dir") {
            if (!value(follow_dir_path) || follow_dir_path.empty())
                return fail("--follow-dir needs a directory");
        } else if (a == "--listen") {
            // Parsed here only to reject a bad address early; host and port are dropped, and
            // listener::start parses listen_at again.
            std::string host, why;
            int port = 0;
            if (!value(listen_at)) return fail("--listen needs [ADDR:]PORT");
            if (!parse_listen(listen_at, host, port, why)) return fail(why);
        } else if (a == "--push") {
            if (!value(po.url) || po.url.empty()) return fail("--push needs a URL");
            pushing = true;
        } else if (a == "--header") {
            // The colon must be there and not come first, so ": x", which has no name, is refused.
            std::string h;
            if (!value(h) || h.find(':') == std::string::npos || h[0] == ':')
                return fail("--header needs 'Name: value'");
            po.headers.push_back(h);
        } else if (a == "--auth-file") {
            // The file is read during parsing, and its line joins the --header ones in
            // command-line order.
            std::string path, h, why;
            if (!value(path)) return fail("--auth-file needs a file");
            if (!read_header_file(path, h, why)) return fail(why);
            po.headers.push_back(h);
        } else if (a == "--protocol") {
            std::string name;
            if (!value(name) || !protocol_named(name, po.proto))
                return fail("--protocol needs influx, remote-write or vm-import");
            have_protocol = true;
        } else if (a == "--state") {
            // The name becomes part of the file name FILE.NAME.sent; without "/" or "." in it, the
            // state file stays beside the capture.
            if (!value(po.state_name) || po.state_name.empty() ||
                po.state_name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") !=
                    std::string::npos)
                return fail("--state needs a name of letters, digits, _ and -");
        } else if (a == "--gzip") {
            po.gzip = true;
        } else if (a == "--timeout") {
            std::string t;
            if (!value(t)) return fail("--timeout needs seconds");
            char* end = nullptr;
            // The whole text must be a number: "10s" leaves end at "s" and is refused.
            long s = strtol(t.c_str(), &end, 10);
            if (t.empty() || *end || s < 1 || s > 86400)
                return fail("--timeout needs whole seconds from 1 to 86400");
            po.timeout = s;
        } else if (a == "--help" || a == "-h") {
            fputs(usage, stdout);
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            // Longer arguments that start with "-" end up here when no branch above took them; a
            // lone "-" counts as a file name.
            fputs(usage, stderr);
            return fail("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    const bool in_dir = !follow_dir_path.empty();
    if (in_dir && (follow_file || !files.empty()))
        return fail("--follow-dir DIR takes no --follow FILE nor other files");
    if (pushing) {
        // --format names what is written out; a push writes nothing out.
        if (have_format && o.fmt != format::influx)
            return fail("--push sends what --protocol names; --format does not apply");
        if (!follow_file && !in_dir) return fail("--push works with --follow FILE or --follow-dir DIR");
        // Chosen only now because --protocol may come after --push. The gzip check must follow,
        // since the URL alone can select remote write.
        if (!have_protocol) po.proto = protocol_for_url(po.url);
        if (po.gzip && po.proto == protocol::remote_write)
            return fail("--gzip: a remote-write request is snappy-compressed already");
        // The follow code tests for openmetrics before it looks at the push, so with that format
        // snapshots would be collected for a final exposition instead of being sent. Setting
        // have_format satisfies the usage check below.
        o.fmt = format::influx;
        have_format = true;
    }
    if (!listen_at.empty()) {
        if (!follow_file && !in_dir) return fail("--listen works with --follow FILE or --follow-dir DIR");
        // A push has set have_format itself by now, so only a --format given without --push is
        // refused here.
        if (have_format && !pushing) return fail("--listen writes nothing to standard output: no --format");
        // With any format but openmetrics, the follow writes no exposition when it ends; the
        // served page is built separately for each snapshot.
        o.fmt = format::influx;
        have_format = true;
    }
    // Past this check files[0] exists unless a directory is followed, and --follow has exactly one
    // file. Plain exports take one or more.
    if (!have_format || (!in_dir && (files.empty() || (follow_file && files.size() != 1)))) {
        fputs(usage, stderr);
        return 2;
    }
    if (have_zone) {
        // An unknown name would silently mean UTC.
        if (!known_zone(zone)) return fail("unknown time zone \"" + zone + "\"");
        // Replaces a TZ already in the environment. This comes before serve.start() because
        // changing the environment while another thread runs is unsafe, and before tzset(), which
        // reads it.
        setenv("TZ", zone.c_str(), 1);
    }
    tzset();

    std::string why;
    // Declared outside the push block so that it outlives both the follow, which reaches it
    // through o.listen, and the pusher. Unless started it has no thread, and its destructor does
    // nothing.
    listener serve;
    if (!listen_at.empty()) {
        if (!serve.start(listen_at, why)) return fail(why);
        o.listen = &serve;
    }
    // Captures by reference, so it sees o.push, which is set only later. The 3 is the settle time:
    // a file quiet for that many seconds has its pending snapshot written.
    auto follow_one = [&] {
        return in_dir ? follow_dir(follow_dir_path, o, 3, write_out, why)
                      : follow(files[0], o, 3, write_out, why);
    };
    if (pushing) {
        // A followed directory has no single file to name yet; the follow tells the pusher which
        // file is current through use().
        pusher push(po, in_dir ? std::string() : files[0]);
        if (!push.start(why)) return fail(why);
        o.push = &push;
        if (follow_one() != 0) {
            fprintf(stderr, "vrix-export: %s\n", why.c_str());
            // A push follow that fails after SIGINT or SIGTERM still prints its message, but
            // counts as a requested end and exits with 0.
            return stop_requested() ? 0 : 1;
        }
        return 0;
    }
    if (follow_file || in_dir) {
        if (follow_one() != 0) return fail(why);
        return 0;
    }
    std::string out;
    if (export_files(files, o, out, why, write_out) != 0) return fail(why);
    // Text left in why after a success is a notice: it goes to standard error as it stands, with
    // no newline added, and the status stays 0.
    if (!why.empty()) fprintf(stderr, "vrix-export: %s", why.c_str());
    return 0;
}
