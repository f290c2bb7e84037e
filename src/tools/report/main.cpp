// vrix-report: a capture file as one HTML page of charts.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/report/data.h"
#include "tools/report/page.h"

namespace {

const char* const usage =
    "Usage: vrix-report [-o OUT] [-t TITLE] FILE\n"
    "Turns a vrix capture file (sorted or not) into one self-contained HTML page\n"
    "of charts that any browser opens offline.\n"
    "  -o OUT      write the page to OUT (default: standard output; - is standard output)\n"
    "  -t TITLE    the page's title (default: from the host and the date)\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 1 the file cannot be read or is not a capture, or the\n"
    "page cannot be written, 2 wrong usage.\n";

bool write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Written beside OUT and renamed over it, so OUT is never half a page.
int write_page(const std::string& out, const std::string& page) {
    if (out == "-") {
        if (write_all(STDOUT_FILENO, page)) return 0;
        fprintf(stderr, "vrix-report: cannot write the page: %s\n", strerror(errno));
        return 1;
    }
    // A device or a pipe (/dev/null, /dev/stdout, a FIFO) is written to as it
    // is: renaming a file over it would replace the device itself.
    struct stat sb {};
    if (stat(out.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
        int dev = open(out.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        bool ok = dev >= 0 && write_all(dev, page);
        int err = errno;
        if (dev >= 0 && close(dev) != 0 && ok) ok = false, err = errno;
        if (ok) return 0;
        fprintf(stderr, "vrix-report: cannot write %s: %s\n", out.c_str(), strerror(err));
        return 1;
    }
    std::string tmp = out + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        // The page's own name: the one beside it is ours, not the user's.
        fprintf(stderr, "vrix-report: cannot write %s: %s\n", out.c_str(), strerror(errno));
        return 1;
    }
    // mkstemp's 0600 would make the page private; a new file's usual mode.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, page);
    int err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && rename(tmp.c_str(), out.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        unlink(tmp.c_str());
        fprintf(stderr, "vrix-report: cannot write %s: %s\n", out.c_str(), strerror(err));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "-";
    vrix::report::page_options o;
    int c;
    static const option long_options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    while ((c = getopt_long(argc, argv, "ho:t:", long_options, nullptr)) != -1) {
        switch (c) {
            case 'h': fputs(usage, stdout); return 0;
            case 'o': out = optarg; break;
            case 't': o.title = optarg; break;
            default: fputs(usage, stderr); return 2;
        }
    }
    if (optind != argc - 1) {
        fprintf(stderr, "vrix-report: %s\n%s", optind == argc ? "no capture file given" : "one capture file at a time", usage);
        return 2;
    }
    std::string file = argv[optind];
    // The page must never replace the capture it is made from.
    struct stat in {}, to {};
    if (out != "-" && stat(file.c_str(), &in) == 0 && stat(out.c_str(), &to) == 0 &&
        in.st_dev == to.st_dev && in.st_ino == to.st_ino) {
        fprintf(stderr, "vrix-report: %s is the capture file itself\n", out.c_str());
        return 2;
    }
    vrix::report::capture_data d;
    std::string why;
    if (vrix::report::load_capture(file, d, why) != 0) {
        fprintf(stderr, "vrix-report: %s: %s\n", file.c_str(), why.c_str());
        return 1;
    }
    o.source = file;
    return write_page(out, vrix::report::build_page(d, o));
}
