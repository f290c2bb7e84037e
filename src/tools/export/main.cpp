// vrix-export: capture files into OpenMetrics text or InfluxDB line protocol.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tools/export/export.h"

using namespace vrix::exporter;

namespace {

const char* const usage =
    "usage: vrix-export --format openmetrics|influx [--tz ZONE] [--host NAME] FILE...\n"
    "       vrix-export --format openmetrics|influx [--tz ZONE] [--host NAME] --follow FILE\n"
    "  --tz ZONE    the zone the captures were taken in (default: TZ of this environment)\n"
    "  --host NAME  the host label instead of the file's AAA,host row\n"
    "  --follow     write each snapshot of a running capture as it completes\n"
    "               (OpenMetrics: one exposition when the run ends or on SIGINT/SIGTERM)\n";

bool write_out(const std::string& s) {
    if (!s.empty() && fwrite(s.data(), 1, s.size(), stdout) != s.size()) return false;
    return fflush(stdout) == 0;
}

int fail(const std::string& why) {
    fprintf(stderr, "vrix-export: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    bool have_format = false, follow_file = false;
    std::string zone;
    bool have_zone = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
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
        } else if (a == "--help" || a == "-h") {
            fputs(usage, stdout);
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            fputs(usage, stderr);
            return fail("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (!have_format || files.empty() || (follow_file && files.size() != 1)) {
        fputs(usage, stderr);
        return 2;
    }
    if (have_zone) {
        // An unknown name would silently mean UTC.
        if (!known_zone(zone)) return fail("unknown time zone \"" + zone + "\"");
        setenv("TZ", zone.c_str(), 1);
    }
    tzset();

    std::string why;
    if (follow_file) {
        if (follow(files[0], o, 3, write_out, why) != 0) return fail(why);
        return 0;
    }
    std::string out;
    if (export_files(files, o, out, why, write_out) != 0) return fail(why);
    if (!why.empty()) fprintf(stderr, "vrix-export: %s", why.c_str());
    return 0;
}
