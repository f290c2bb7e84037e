/*
 * Picks the capture file's name, opens and locks it, and builds the rows that frame the data: the
 * header block, one time row a pass and the sleep error. open_capture comes first, since it sets
 * g.timer, the broken-down opening time, the fp stream and the name that capture_name returns. The
 * row functions do not touch fp themselves but go through out(), and the per-pass ones label their
 * row with tag(), which follows g.loop and g.timer.
 */
#include "capture/capture.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "capture/schema.h"
#include "model/lparcfg.h"
#include "model/stat.h"
#include "model/state.h"

namespace vrix {

FILE* fp = nullptr;
const char* const month[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The width is a minimum, not a limit: loop 7 gives "T0007" and loop 12345 gives "T12345".
const char* timestamp(int loop, time_t eon) {
    static char buf[64];
    if (g.show_rrd)
        snprintf(buf, sizeof buf, "%ld", static_cast<long>(eon));
    else
        snprintf(buf, sizeof buf, "T%04d", loop);
    return buf;
}

// Every row of a snapshot carries it: made once a snapshot, not once a row.
const char* tag() {
    static char buf[64];
    static decltype(g.loop) loop = -1;
    static decltype(g.timer) eon = -1;
    static decltype(g.show_rrd) rrd = -1;
    // The empty-buffer test forces the first fill whatever the globals hold. show_rrd is part of
    // the key because it changes the format. The buffer is separate from timestamp's, so a direct
    // timestamp() call does not alter a tag already handed out.
    if (buf[0] == '\0' || loop != g.loop || eon != g.timer || rrd != g.show_rrd) {
        snprintf(buf, sizeof buf, "%s", timestamp(g.loop, g.timer));
        loop = g.loop;
        eon = g.timer;
        rrd = g.show_rrd;
    }
    return buf;
}

std::string capture_filename(const struct tm& t) {
    char name[600];
    // This setting wins over a name given by the user. The name holds just the day of the month,
    // so a run on the same day of a later month reuses the file.
    if (g.varperftmp) {
        snprintf(name, sizeof name, "/var/perf/tmp/%s_%02d.vrix", g.hostname.c_str(), t.tm_mday);
        return name;
    }
    if (g.user_filename_set) return g.user_filename;
    // tm_year counts from 1900 and tm_mon from 0: December 2026 is 126 and 11, which print as 26
    // and 12.
    snprintf(name, sizeof name, "%s_%02d%02d%02d_%02d%02d.vrix", g.hostname.c_str(),
             t.tm_year + 1900 - 2000, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    return name;
}

namespace {
// All zero until open_capture fills it, which happens before the open is tried.
struct tm open_tm {};

std::string user_name() {
    const char* u = getenv("USER");
    if (u) return u;
    // Detached runs from cron or init often have no USER.
    if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
    return "unknown";
}
}  // namespace

namespace {
std::string opened_name;

// "host_261221_1405.vrix" -> "host_261221_1405_<n>.vrix"
std::string numbered(const std::string& name, int n) {
    std::string base = name;
    const std::string ext = ".vrix";
    // Without the suffix the name is kept whole, and the number and extension are simply appended.
    if (base.size() >= ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
        base.resize(base.size() - ext.size());
    return base + "_" + std::to_string(n) + ext;
}

int open_failed(const std::string& name) {
    // perror goes first because the later output calls may change errno.
    perror("vrix: failed to open output file");
    printf("vrix: output filename=%s\n", name.c_str());
    fflush(nullptr);
    return -1;
}
}  // namespace

const std::string& capture_name() { return opened_name; }

int open_capture(time_t now) {
    g.timer = now;
    localtime_r(&g.timer, &open_tm);
    std::string name = capture_filename(open_tm);
    // Not inherited by the user's commands.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    int fd = -1;
    if (!g.varperftmp && !g.user_filename_set) {
        // Two runs started in the same minute must not share the default
        // name: the second takes the first free numbered one.
        std::string first = name;
        // O_EXCL makes the test and the creation one step, so two runs cannot both get a name.
        // Errors other than EEXIST end the loop with fd negative. Numbering starts from first,
        // giving "_3" after "_2" rather than "_2_3".
        for (int n = 2; (fd = open(name.c_str(), flags | O_EXCL, 0666)) < 0 && errno == EEXIST;
             n++)
            name = numbered(first, n);
        if (fd >= 0 && name != first && g.debug)
            printf("vrix: %s exists, writing %s\n", first.c_str(), name.c_str());
    } else {
        // O_TRUNC is left out on purpose: it would wipe another run's rows before the lock below
        // could refuse the file.
        fd = open(name.c_str(), flags, 0666);
    }
    if (fd < 0) return open_failed(name);
    struct stat st {};
    // Pipes and devices skip both the lock and the truncation. LOCK_NB makes a held lock fail at
    // once instead of waiting, and the lock lasts as long as the descriptor stays open.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A second run on the same file would interleave its rows with ours.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            fprintf(stderr, "vrix: %s is being written by another run; not writing it too\n",
                    name.c_str());
            close(fd);
            return -1;
        }
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return open_failed(name);
        }
    }
    // On success the stream owns fd, so closing fp closes it and drops the lock; on failure it
    // must be closed here.
    fp = fdopen(fd, "w");
    if (!fp) {
        close(fd);
        return open_failed(name);
    }
    opened_name = name;
    fflush(nullptr);
    return 0;
}

void write_header_block(const struct tm& t) {
    if (!g.show_aaa) return;
    row_writer& w = out();
    w.line("AAA,progname,%s\n", field_text(g.progname).c_str());
    std::string command = "AAA,command,";
    for (const auto& a : g.argv) command += field_text(a) + " ";
    w.text(command + "\n");
    w.line("AAA,version,%s\n", version);
    w.line("AAA,disks_per_line,%d\n", g.disks_per_line);
    w.line("AAA,max_disks,%d,set by -d option\n", g.diskmax);
    w.line("AAA,disks,%d,\n", g.disks);
    w.line("AAA,host,%s\n", field_text(g.hostname).c_str());
    w.line("AAA,user,%s\n", field_text(user_name()).c_str());
    w.line("AAA,OS,Linux,%s,%s,%s\n", field_text(g.uts.release).c_str(),
           field_text(g.uts.version).c_str(), field_text(g.uts.machine).c_str());
    w.line("AAA,runname,%s\n", field_text(g.run_name).c_str());
    w.line("AAA,time,%02d:%02d.%02d\n", t.tm_hour, t.tm_min, t.tm_sec);
    // tm_mon indexes the table directly and must be 0 to 11. The reader matches month names
    // against the same table.
    w.line("AAA,date,%02d-%3s-%02d\n", t.tm_mday, month[t.tm_mon], t.tm_year + 1900);
    w.line("AAA,interval,%d\n", g.seconds);
    w.line("AAA,snapshots,%d\n", static_cast<int>(g.maxloops));
    // Without an SMT mode (not an LPAR) every logical CPU counts as a processor.
    int smt = lparcfg.smt_mode;
    // With an SMT mode of 8 and 64 logical CPUs the row reads "8,64".
    w.line("AAA,cpus,%d,%d\n", smt > 0 ? g.cpus / smt : g.cpus, g.cpus);
    w.text("AAA,CPU ID length,3\n");
    w.line("AAA,proc_stat_variables,%d\n", stat8);
    w.text("AAA,note0, Warning - use the UNIX sort command to order this file before loading into a spreadsheet\n");
    w.text("AAA,note1, The First Column is simply to get the output sorted in the right order\n");
    w.text("AAA,note2, The T0001-T9999 column is a snapshot number. To work out the actual time; see the ZZZ section at the end\n");
}

// Uses g.tim, which must already hold the time of this pass. The reader finds the parts by
// position, as in "14:05:33" and "21-DEC-2026", so the widths must stay as they are.
void write_time_row() {
    const struct tm& t = g.tim;
    out().line("ZZZZ,%s,%02d:%02d:%02d,%02d-%s-%4d\n", tag(), t.tm_hour, t.tm_min, t.tm_sec,
               t.tm_mday, month[t.tm_mon], t.tm_year + 1900);
}

void write_sleep_error(unsigned left, int err) {
    out().line("ERROR,%s,sleep got interrupted:ret was %d, errno was %d\n", tag(),
               static_cast<int>(left), err);
}

const struct tm& capture_open_time() { return open_tm; }

}  // namespace vrix
