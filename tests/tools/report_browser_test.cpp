// The report page in a real browser: headless Chromium loads it from file://,
// says nothing on its console, and draws something.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/report/data.h"
#include "tools/report/page.h"

namespace {

// Renders the report of a capture in headless Chromium and checks that the console stays silent
// and that enough of the screenshot is drawn. open_in_chromium writes the page to a temporary
// directory, runs the browser as a child and brings back its exit status, console lines and PNG
// bytes, which drawn_share decodes with zlib into a share of differing pixels. The test first
// tries this chain on a blank page with a console error, since a check that saw nothing would
// otherwise pass.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// VRIX_CHROMIUM, else chromium on PATH.
std::string find_chromium() {
    if (const char* c = getenv("VRIX_CHROMIUM"); c && *c) return c;
    const char* path = getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin");
    // Both names are tried in one directory before the next, so the order of PATH wins over the
    // order of names.
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char* name : {"chromium", "chromium-browser"}) {
            std::string p = dir + "/" + name;
            if (access(p.c_str(), X_OK) == 0) return p;
        }
    return "";
}

struct loaded {
    int status = -1;
    std::string console;  // console messages the browser logged
    std::string png;
};

loaded open_in_chromium(const std::string& browser, const std::string& html) {
    loaded l;
    char dir[] = "/tmp/vrix-chromium-XXXXXX";
    if (!mkdtemp(dir)) return l;
    std::string d = dir, page = d + "/report.html", shot = d + "/shot.png", err = d + "/err";
    std::ofstream(page) << html;
    std::string profile = d + "/profile";
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves by _exit on failure, so it does not run the test program's exit
        // handlers: 126 means the redirection failed, 127 that the browser could not be started.
        if (!freopen("/dev/null", "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
        std::vector<std::string> args{browser, "--headless", "--disable-gpu", "--disable-quic",
                                      "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + profile, "--enable-logging=stderr",
                                      "--v=0", "--window-size=1100,1400",
                                      "--screenshot=" + shot, "file://" + page};
        // Chromium refuses to start as root with its sandbox on.
        if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
        // argv points into the strings of args, so it is built after the last insert, which could
        // move them.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(browser.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    l.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::istringstream e(slurp(err));
    for (std::string line; std::getline(e, line);)
        if (line.find(":CONSOLE") != std::string::npos) l.console += line + "\n";
    // A missing screenshot reads as an empty string, which drawn_share answers with -1.
    l.png = slurp(shot);
    std::string rm = "rm -rf " + d;
    if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << d;
    return l;
}

// PNG stores numbers high byte first: 00 00 04 4C is 1100. The casts keep bytes from 0x80 up from
// being sign-extended. The caller must make sure that four bytes are there.
uint32_t be32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<unsigned char>(s[at + 3]);
}

// The share of pixels (0..1) unlike the top-left one; -1 if not a PNG of
// 8-bit RGB or RGBA this can read.
double drawn_share(const std::string& png) {
    // 33 bytes are the 8-byte signature plus the 25-byte IHDR chunk, so the header reads below
    // stay in range.
    if (png.size() < 33 || png.compare(1, 3, "PNG") != 0) return -1;
    uint32_t w = be32(png, 16), h = be32(png, 20);
    int depth = png[24], type = png[25], interlace = png[28];
    if (depth != 8 || (type != 2 && type != 6) || interlace != 0 || w == 0 || h == 0 || w > 10000 || h > 20000)
        return -1;
    size_t bpp = type == 6 ? 4 : 3;
    std::string idat;
    // A chunk is its data plus 12 bytes of length, type and checksum. The IDAT pieces are joined
    // because together they hold one zlib stream.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t len = be32(png, at);
        if (at + 12 + len > png.size()) return -1;
        if (png.compare(at + 4, 4, "IDAT") == 0) idat.append(png, at + 8, len);
        at += 12 + len;
    }
    size_t stride = w * bpp;
    std::vector<unsigned char> raw(h * (stride + 1));
    uLongf got = raw.size();
    if (uncompress(raw.data(), &got, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        got != raw.size())
        return -1;
    std::vector<unsigned char> img(h * stride), zero(stride, 0);
    for (size_t y = 0; y < h; y++) {
        const unsigned char* in = &raw[y * (stride + 1) + 1];
        unsigned char* out = &img[y * stride];
        const unsigned char* up = y ? &img[(y - 1) * stride] : zero.data();
        int filter = raw[y * (stride + 1)];
        for (size_t x = 0; x < stride; x++) {
            int a = x >= bpp ? out[x - bpp] : 0, b = up[x], c = x >= bpp ? up[x - bpp] : 0;
            // Filter 4 picks the neighbour nearest to a + b - c, ties going to a, then b. With
            // a=10, b=20 and c=12, p is 18 and the distances are 8, 2 and 6, so b is taken.
            int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
            int pred = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                     : filter == 4 ? (pa <= pb && pa <= pc ? a : pb <= pc ? b : c) : 0;
            // The sum wraps at 256, as PNG filters require: 250 + 10 gives 4.
            out[x] = static_cast<unsigned char>(in[x] + pred);
        }
    }
    size_t differ = 0;
    for (size_t i = 0; i < img.size(); i += bpp)
        if (img[i] != img[0] || img[i + 1] != img[1] || img[i + 2] != img[2]) differ++;
    return static_cast<double>(differ) / (static_cast<double>(w) * h);
}

}  // namespace

TEST(ReportBrowser, LoadsCleanAndDraws) {
    std::string browser = find_chromium();
    ASSERT_FALSE(browser.empty())
        << "chromium not found on PATH (nor VRIX_CHROMIUM): `make test` installs Debian's "
           "chromium through tools/deps.sh; install it with apt-get install chromium";

    vrix::report::capture_data d;
    std::string why;
    ASSERT_EQ(vrix::report::load_capture(std::string(VRIX_CAPTURES) + "/full.vrix", d, why), 0) << why;
    std::string page = vrix::report::build_page(d, {});

    // The check itself first: it sees a console error and a blank page.
    loaded bad = open_in_chromium(browser, "<!DOCTYPE html><html><body><script>console.error('x')</script></body></html>");
    ASSERT_EQ(bad.status, 0) << "chromium did not run";
    EXPECT_NE(bad.console, "");
    double blank = drawn_share(bad.png);
    // The -1 of an unreadable image would pass the upper bound below, so it is ruled out first.
    EXPECT_GE(blank, 0.0) << "screenshot unreadable";
    EXPECT_LT(blank, 0.001);

    loaded l = open_in_chromium(browser, page);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.console, "");
    double share = drawn_share(l.png);
    EXPECT_GT(share, 0.05) << "screenshot blank or unreadable (" << share << ")";
}
