#include "sections/top.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "capture/capture.h"
#include "capture/schema.h"
#include "capture/tags.h"
#include "model/arith.h"
#include "model/data.h"
#include "model/keymap.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/replay.h"
#include "sections/proc.h"
#include "sections/replay_history.h"

namespace vrix {

namespace {

int system_page_kb() {
    long b = sysconf(_SC_PAGESIZE);
    return b >= 1024 ? static_cast<int>(b / 1024) : 4;
}

long system_ticks() {
    long t = sysconf(_SC_CLK_TCK);
    return t > 0 ? t : 100;
}

// A process as a TOP row recorded it: its fields as written, for the panel
// to show them as they stand ("-" for an empty one).
struct top_replayed {
    long pid = 0;
    double cpu = 0, res = 0;  // for the order and the minimum mode
    std::string cpu_text, size, res_text, text, data, share, minflt, majflt, comm;
    std::string args;         // its UARG command line, or its name
};

struct top_state {
    long pass = 0;        // passes so far, the section on or not
    int first_time = 1;   // the first drawing only says to wait
    int page_kb = system_page_kb();
    long ticks = system_ticks();  // clock ticks per second
    int procs = 0;        // read in this pass
    long scanned = 0;     // the pass of the last scan, 0 none
    // The processes ranked in this pass (in a capture only those written),
    // and their readings: the rest leave only their reading for the next scan.
    std::vector<topper> entries;
    std::vector<procsinfo> table;
    std::vector<std::pair<int, int>> slot_of;  // q's pids with their slots, by pid
    std::string row;        // reused for every TOP and TOPIO row
    bool topio_first_time = true;  // its header comes with the first row
    // Replay: the snapshot's TOP rows, and the UARG rows (pid, command line)
    // of each snapshot read, by its place in the file.
    bool replayed = false;
    std::vector<top_replayed> recorded;
    bool args_in_capture = false;
    std::map<long, std::vector<std::pair<long, std::string>>> uargs;
};
top_state st;

constexpr double ignore_io_threshold = 0.1;

const tag_def top_def = make_def(tags::top);
const tag_def topio_def = make_def(tags::topio);
// TOP rows, the UARG rows of their command lines (written by the process
// scan) and the TOPIO rows of their I/O and cgroup.
const tag_decl* const top_tags[] = {&tags::top, &tags::uarg, &tags::topio};

// The wide table of forms 3 and 4 has room for a cgroup column in a panel
// this wide (140 columns).
constexpr int cgroup_width = 138;
constexpr int cgroup_column = 111;  // pad column, after the command's 32

// A process may name itself anything: control characters would move the
// cursor or end a row.
void printable(const char* in, char* outbuf, size_t size) {
    size_t i = 0;
    for (; in[i] && i + 1 < size; i++) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        outbuf[i] = (c < 0x20 || c == 0x7f) ? '?' : in[i];
    }
    outbuf[i] = '\0';
}

unsigned long kb(unsigned long pages) { return pages * static_cast<unsigned long>(st.page_kb); }

// Process `a`'s figures over the `elapsed` seconds since its reading `b`;
// false when they are none: the pid taken over by a later process (new, no
// rate until its second reading), or no interval (a clock that stood still
// or went back says nothing about how much CPU was used).
bool interval_figures(const procsinfo& a, const proc_last& b, double elapsed, topper& t) {
    if (!(elapsed > 0) || !std::isfinite(elapsed)) return false;
    if (a.pi_start_time != b.start) return false;
    double per_tick = 100.0 / static_cast<double>(st.ticks > 0 ? st.ticks : 100);
    t.pi = &a;
    unsigned long long usr = counter_rise(a.pi_utime, b.utime), sys = counter_rise(a.pi_stime, b.stime);
    unsigned long long used = usr + sys < usr ? ULLONG_MAX : usr + sys;
    t.time = used > INT_MAX ? INT_MAX : static_cast<int>(used);
    t.cpu = static_cast<double>(used) * per_tick / elapsed;
    t.usr = static_cast<double>(usr) * per_tick / elapsed;
    t.sys = static_cast<double>(sys) * per_tick / elapsed;
    // Ticks are counted in whole ticks and the interval is measured apart
    // from them, so over a short interval one tick can seem more than the
    // threads could run: held at 100% per thread, split as the ticks are.
    double limit = 100.0 * static_cast<double>(std::max({a.pi_num_threads, b.threads, 1L}));
    if (!(t.cpu <= limit)) {
        t.cpu = limit;
        t.usr = limit * (static_cast<double>(usr) / static_cast<double>(used));
        t.sys = limit - t.usr;
    }
    t.minflt = clamp_cast<int>(static_cast<double>(counter_rise(a.pi_minflt, b.minflt)) / elapsed);
    t.majflt = clamp_cast<int>(static_cast<double>(counter_rise(a.pi_majflt, b.majflt)) / elapsed);
    t.iowait = counter_rise(a.pi_delayacct_blkio_ticks, b.blkio);
    return true;
}

// Form 4 by resident size, the others by the CPU shown (which the thread
// limit can put in another order than the ticks); ties by pid.
void order_entries(std::vector<topper>& into, int mode) {
    auto by_size = [](const topper& x, const topper& y) {
        if (x.size != y.size) return x.size > y.size;
        return x.pi->pi_pid < y.pi->pi_pid;
    };
    auto by_time = [](const topper& x, const topper& y) {
        if (x.cpu != y.cpu) return x.cpu > y.cpu;
        return x.pi->pi_pid < y.pi->pi_pid;
    };
    if (mode == 4)
        std::sort(into.begin(), into.end(), by_size);
    else
        std::sort(into.begin(), into.end(), by_time);
}

// Whether a capture writes the process's TOP row.
bool writes_row(const topper& t) {
    return g.cmdfound ? cmdcheck(t.pi->pi_comm) : t.cpu > g.ignore_procdisk_threshold;
}

void top_read() {
    // Only a reading of the pass before this one counts: an older one would
    // charge several intervals' CPU to one.
    bool paired = st.scanned != 0 && st.scanned == st.pass - 1;
    st.scanned = st.pass;
    double elapsed = g.elapsed;
    bool rows_only = !g.cursed;  // a capture keeps no process it does not write
    if (g.show_rrd && rows_only) paired = false;  // and rrd lines have none
    st.entries.clear();
    st.table.clear();
    st.procs = 0;
    // statm is read later, for the processes that are written or shown
    scan_each([&](procsinfo& pi, const proc_last* before) {
        st.procs++;
        topper t;
        if (!paired || !before || !interval_figures(pi, *before, elapsed, t)) return true;
        if (rows_only && !writes_row(t)) return true;
        t.index = static_cast<int>(st.table.size());
        st.table.push_back(pi);
        st.entries.push_back(t);
        return true;
    });
    for (topper& t : st.entries) t.pi = &st.table[static_cast<size_t>(t.index)];
    args_forget_unread();
}

void read_io(topper& t) {
    t.io_state = proc_io_rates(*t.pi, st.pass, g.elapsed, t.rate);
    t.io = std::isnan(t.rate.read_kb) || std::isnan(t.rate.write_kb)
               ? -1
               : t.rate.read_kb + t.rate.write_kb;
}

void top_derive() {
    // Form 4 orders by resident size: every process's statm. One that ended
    // since its stat was read is left out, as it would have been then.
    if (g.show_topmode == 4)
        std::erase_if(st.entries, [](topper& t) {
            procsinfo& pi = st.table[static_cast<size_t>(t.index)];
            if (!proc_statm(pi)) return true;
            t.size = static_cast<double>(pi.statm_resident);
            return false;
        });
    order_entries(st.entries, g.show_topmode);
    // One more file per process: read where it is used. Form 5 orders every
    // process by it; a capture writes it for the processes it writes.
    if (g.cursed && g.show_topmode == 5) {
        for (topper& t : st.entries) read_io(t);
        rank_by_io(st.entries);
    } else if (!g.cursed && !g.show_rrd) {
        // statm, io and cgroup files only for the rows written
        std::erase_if(st.entries, [](topper& t) {
            if (!writes_row(t)) return false;
            if (!proc_statm(st.table[static_cast<size_t>(t.index)])) return true;  // ended
            read_io(t);
            t.has_cgroup = read_cgroup(t.pi->pi_pid, t.cgroup);
            return false;
        });
    }
    io_forget(st.pass);
}

bool busy(const topper& t) { return t.cpu >= g.ignore_procdisk_threshold; }

// The cgroup of a process shown, read as it is drawn; "-" when it cannot be.
std::string cgroup_text(int pid) {
    std::string cg;
    if (!read_cgroup(pid, cg)) cg = "-";
    char text[256];
    printable(cg.c_str(), text, sizeof text);
    return text;
}

// Form 5's rate columns: KB/s (and in the wide table calls/s), "-" with no
// rate yet, "no permission" across them for a file the user may not read.
std::string io_cells(const topper& t, bool wide) {
    char buf[64];
    if (t.io_state == io_status::denied) {
        snprintf(buf, sizeof buf, "%*s", wide ? 39 : 19, "no permission");
        return buf;
    }
    std::string s;
    double v[] = {t.rate.read_kb, t.rate.write_kb, t.rate.read_calls, t.rate.write_calls};
    for (int i = 0; i < (wide ? 4 : 2); i++) {
        if (i) s += ' ';
        if (std::isnan(v[i]))
            snprintf(buf, sizeof buf, "%9s", "-");
        else
            snprintf(buf, sizeof buf, "%9.1f", v[i]);
        s += buf;
    }
    return s;
}

void draw_io_table(int& row) {
    bool wide = panel_width() > 117;
    if (wide) {
        mvwprintw(padtop, 1, 1, "%8s %7s %9s %9s %9s %9s %-32s %s", "PID", "%CPU", "Read", "Write",
                  "Read", "Write", "Command", "Cgroup");
        mvwprintw(padtop, 2, 1, "%8s %7s %9s %9s %9s %9s", "", "Used", "KB/s", "KB/s", "calls/s",
                  "calls/s");
    } else {
        mvwprintw(padtop, 1, 1, "%7s %5s %9s %9s %s", "PID", "%CPU", "Read", "Write", "Command");
        mvwprintw(padtop, 2, 1, "%7s %5s %9s %9s", "", "Used", "KB/s", "KB/s");
    }
    row = 3;
    for (const topper& t : st.entries) {
        if (g.show_all == 0 && g.cmdfound == 0 && t.io < ignore_io_threshold) break;
        if (row + g.x > LINES + 2) break;
        const procsinfo& pi = *t.pi;
        if (g.cmdfound && !cmdcheck(pi.pi_comm)) continue;
        char name[64];
        printable(pi.pi_comm, name, sizeof name);
        std::string cells = io_cells(t, wide);
        if (wide) {
            mvwprintw(padtop, row, 1, "%8d %7.1f %s %-32s %s", pi.pi_pid, t.cpu, cells.c_str(),
                      name, cgroup_text(pi.pi_pid).c_str());
        } else {
            mvwprintw(padtop, row, 1, "%7d %5.1f %s %-32s", pi.pi_pid, t.cpu, cells.c_str(), name);
        }
        row++;
    }
}

void draw_basic(int& row) {
    mvwprintw(padtop, 1, 1, "  PID      PPID  Pgrp Nice Prior Status    proc-Flag Command");
    row = 2;
    for (const topper& t : st.entries) {
        if (g.show_all == 0 && !busy(t) && g.cmdfound == 0) break;
        if (row + g.x > LINES + 2) break;
        const procsinfo& pi = *t.pi;
        char group[16];
        if (pi.pi_pgrp == pi.pi_pid)
            snprintf(group, sizeof group, "none");
        else
            snprintf(group, sizeof group, "%d", pi.pi_pgrp);
        char name[64];
        printable(pi.pi_comm, name, sizeof name);
        mvwprintw(padtop, row, 1, "%7d %7d %6s %4ld %4ld %9s 0x%08lx %1s %-32s", pi.pi_pid,
                  pi.pi_ppid, group, pi.pi_nice, pi.pi_pri,
                  t.time != 0 ? "Running " : get_state(pi.pi_state), pi.pi_flags,
                  pi.pi_tty_nr ? "F" : " ", name);
        row++;
    }
}

void draw_table(int& row) {
    if (g.show_topmode == 5 && !g.show_args) return draw_io_table(row);
    bool wide = panel_width() > 117;
    bool cgroups = wide && !g.show_args && panel_width() >= cgroup_width;
    if (g.show_args) {
        mvwprintw(padtop, 1, 0,
                  "  PID    %%CPU ResSize    Command                                            ");
        mvwprintw(padtop, 2, 1,
                  "         Used      KB                                                        ");
    } else if (wide) {
        mvwprintw(padtop, 1, 0,
                  "  PID       %%CPU    Size     Res    Res     Res     Res    Shared    Faults  "
                  "Command");
        mvwprintw(padtop, 2, 1,
                  "            Used      KB     Set    Text    Data     Lib    KB     Min   Maj");
        if (cgroups) mvwprintw(padtop, 1, cgroup_column, "Cgroup");
    } else {
        mvwprintw(padtop, 1, 0,
                  "  PID    %%CPU  Size   Res   Res   Res   Res Shared   Faults Command");
        mvwprintw(padtop, 2, 1,
                  "         Used    KB   Set  Text  Data   Lib    KB  Min  Maj ");
    }
    row = 3;
    for (const topper& t : st.entries) {
        if (g.show_all == 0 && g.cmdfound == 0) {
            if (g.show_topmode == 3 && !busy(t)) break;
            if (g.show_topmode == 5 && t.io < ignore_io_threshold) break;
        }
        if (row + g.x > LINES + 2) break;
        const procsinfo& pi = *t.pi;
        if (g.cmdfound && !cmdcheck(pi.pi_comm)) continue;
        // statm for the rows shown only; one that ended since is not shown
        if (!proc_statm(st.table[static_cast<size_t>(t.index)])) continue;
        char name[64];
        printable(pi.pi_comm, name, sizeof name);
        if (g.show_args) {
            char args[121];
            printable(args_lookup(pi).c_str(), args, sizeof args);
            mvwprintw(padtop, row, 1, "%7d %5.1f %7lu %-120s", pi.pi_pid, t.cpu,
                      kb(pi.statm_resident), args);
        } else if (wide) {
            mvwprintw(padtop, row, 1, "%8d %7.1f %7lu %7lu %7lu %7lu %7lu %5lu %6d %6d %-32s",
                      pi.pi_pid, t.cpu, kb(pi.statm_size), kb(pi.statm_resident),
                      kb(pi.statm_trs), kb(pi.statm_drs), kb(pi.statm_lrs), kb(pi.statm_share),
                      t.minflt, t.majflt, name);
            if (cgroups) mvwprintw(padtop, row, cgroup_column, "%s", cgroup_text(pi.pi_pid).c_str());
        } else {
            mvwprintw(padtop, row, 1, "%7d %5.1f %5lu %5lu %5lu %5lu %5lu %5lu %4d %4d %-32s",
                      pi.pi_pid, t.cpu, kb(pi.statm_size), kb(pi.statm_resident),
                      kb(pi.statm_trs), kb(pi.statm_drs), kb(pi.statm_lrs), kb(pi.statm_share),
                      t.minflt, t.majflt, name);
        }
        row++;
    }
}

const char* dash(const std::string& v) { return v.empty() ? "-" : v.c_str(); }

// Replay: the recorded processes in the live layouts; what TOP rows do not
// carry is "-" and said on the last row.
void draw_recorded() {
    werase(padtop);
    title_bar(padtop, "Top Processes");
    mvwprintw(padtop, 0, 15, "Procs recorded (busy)=%d mode=%d (1=Basic, 3=Perf 4=Size 5=I/O)",
              static_cast<int>(st.recorded.size()), g.show_topmode);
    const char* missing = nullptr;
    int row = 3;
    int mode = g.show_topmode;
    bool table = mode >= 3 && mode <= 5;
    bool wide = panel_width() > 117;
    if (mode == 1) {
        mvwprintw(padtop, 1, 1, "  PID      PPID  Pgrp Nice Prior Status    proc-Flag Command");
        row = 2;
        missing = "PPID, group, nice, priority, flags, terminal: not in this capture";
    } else if (table && g.show_args) {
        mvwprintw(padtop, 1, 0,
                  "  PID    %%CPU ResSize    Command                                            ");
        mvwprintw(padtop, 2, 1,
                  "         Used      KB                                                        ");
        if (!st.args_in_capture) missing = "command lines: not in this capture (taken without -T)";
    } else if (table) {
        if (wide) {
            mvwprintw(padtop, 1, 0,
                      "  PID       %%CPU    Size     Res    Res     Res     Res    Shared    Faults  "
                      "Command");
            mvwprintw(padtop, 2, 1,
                      "            Used      KB     Set    Text    Data     Lib    KB     Min   Maj");
        } else {
            mvwprintw(padtop, 1, 0,
                      "  PID    %%CPU  Size   Res   Res   Res   Res Shared   Faults Command");
            mvwprintw(padtop, 2, 1, "         Used    KB   Set  Text  Data   Lib    KB  Min  Maj ");
        }
        missing = "Res Lib: not in this capture";
    }
    if (mode == 1 || table) {
        for (const top_replayed& t : st.recorded) {
            // one row kept for the note
            if (row + 1 + g.x > LINES + 2) break;
            char name[64];
            printable(t.comm.c_str(), name, sizeof name);
            if (mode == 1) {
                mvwprintw(padtop, row, 1, "%7ld %7s %6s %4s %4s %9s %10s %1s %-32s", t.pid, "-",
                          "-", "-", "-", t.cpu > 0 ? "Running " : "-", "-", "-", name);
                row++;
                continue;
            }
            if (g.show_all == 0 && g.cmdfound == 0) {
                if (mode == 3 && t.cpu < g.ignore_procdisk_threshold) break;
                if (mode == 5) break;  // I/O is not measured: an io of 0, as live
            }
            if (g.cmdfound && !cmdcheck(t.comm.c_str())) continue;
            if (g.show_args) {
                char args[121];
                printable(t.args.c_str(), args, sizeof args);
                mvwprintw(padtop, row, 1, "%7ld %5s %7s %-120s", t.pid, dash(t.cpu_text),
                          dash(t.res_text), args);
            } else if (wide) {
                mvwprintw(padtop, row, 1, "%8ld %7s %7s %7s %7s %7s %7s %5s %6s %6s %-32s", t.pid,
                          dash(t.cpu_text), dash(t.size), dash(t.res_text), dash(t.text),
                          dash(t.data), "-", dash(t.share), dash(t.minflt), dash(t.majflt), name);
            } else {
                mvwprintw(padtop, row, 1, "%7ld %5s %5s %5s %5s %5s %5s %5s %4s %4s %-32s", t.pid,
                          dash(t.cpu_text), dash(t.size), dash(t.res_text), dash(t.text),
                          dash(t.data), "-", dash(t.share), dash(t.minflt), dash(t.majflt), name);
            }
            row++;
        }
    }
    if (missing) mvwprintw(padtop, row++, 1, "%s", missing);
    place_pad(padtop, row > 3 ? row : 3);
}

void top_draw() {
    if (st.replayed) {
        draw_recorded();
        return;
    }
    werase(padtop);
    title_bar(padtop, "Top Processes");
    mvwprintw(padtop, 0, 15, "Procs=%d mode=%d (1=Basic, 3=Perf 4=Size 5=I/O)", st.procs,
              g.show_topmode);
    if (st.first_time) {
        mvwprintw(padtop, 1, 1, "Please wait - information being collected");
        st.first_time = 0;
        place_pad(padtop, 3);
        return;
    }
    int row = 3;
    if (g.show_topmode == 1)
        draw_basic(row);
    else if (g.show_topmode >= 3 && g.show_topmode <= 5)
        draw_table(row);
    // rows 0-2 are the title and headings; then the rows listed
    place_pad(padtop, row > 3 ? row : 3);
}

void put_number(std::string& s, const char* fmt, auto v) {
    char buf[32];
    int n = snprintf(buf, sizeof buf, fmt, v);
    if (n > 0) s.append(buf, static_cast<size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

// The TOPIO row of a TOP row's process: its I/O rates (empty: no rate yet,
// or its io file may not be read) and cgroup; none when neither file exists.
void topio_row(const topper& t) {
    if (t.io_state == io_status::absent && !t.has_cgroup) return;
    if (st.topio_first_time) {
        out().header(topio_def, nullptr);
        st.topio_first_time = false;
    }
    std::string& s = st.row;
    s.assign("TOPIO,");
    put_number(s, "%07d", t.pi->pi_pid);
    s.append(",").append(tag());
    for (double v : {t.rate.read_kb, t.rate.write_kb, t.rate.read_calls, t.rate.write_calls}) {
        s.append(",");
        format_value(s, form::f1, std::isnan(v) ? value::missing() : value(v));
    }
    s.append(",").append(field_text(t.pi->pi_comm));
    s.append(",").append(field_text(t.cgroup)).append("\n");
    out().text(s);
}

void top_rows() {
    // TOP, TOPIO and UARG rows have no rrd line
    if (g.show_rrd) return;
    for (const topper& t : st.entries) {
        const procsinfo& pi = *t.pi;
        if (!writes_row(t)) continue;
        std::string& s = st.row;
        s.assign("TOP,");
        put_number(s, "%07d", pi.pi_pid);
        s.append(",").append(tag());
        for (double f : {t.cpu, t.usr, t.sys}) {
            s.append(",");
            format_value(s, form::f1, f);
        }
        for (unsigned long v : {pi.statm_size, pi.statm_resident, pi.statm_trs, pi.statm_drs,
                                pi.statm_share}) {
            s.append(",");
            put_number(s, "%lu", kb(v));
        }
        s.append(",");
        put_number(s, "%d", t.minflt);
        s.append(",");
        put_number(s, "%d", t.majflt);
        s.append(",");
        s.append(field_text(pi.pi_comm));  // a comma would shift every later column
        s.append(",");
        put_number(s, "%ld", pi.pi_num_threads);
        s.append(",");
        put_number(s, "%llu", t.iowait);
        s.append("\n");
        out().text(s);
        topio_row(t);
        if (g.show_args) args_output(pi, g.loop);
    }
}

void top_header_rows() {
    if (!g.show_top) return;
    out().header(top_def.tag, "%CPU Utilisation", {});
    out().header(top_def, nullptr);
}

void top_first_pass() {
    st.scanned = 0;
    st.first_time = 1;
}

}  // namespace

int& top_page_kb() { return st.page_kb; }
long& top_ticks_per_second() { return st.ticks; }

void rank_by_io(std::vector<topper>& entries) {
    std::sort(entries.begin(), entries.end(), [](const topper& x, const topper& y) {
        if (x.io != y.io) return x.io > y.io;
        if (x.cpu != y.cpu) return x.cpu > y.cpu;
        return x.pi->pi_pid < y.pi->pi_pid;
    });
}

void rank_processes(const procsinfo* now, int n, const procsinfo* before, int m, double elapsed,
                    int mode, std::vector<topper>& into) {
    into.clear();
    if (static_cast<int>(into.capacity()) < n) into.reserve(static_cast<size_t>(n) + 1);
    // /proc lists pids in order, so the index is mostly built sorted; a repeat
    // is found at its first slot
    st.slot_of.clear();
    for (int j = 0; j < m; j++) st.slot_of.emplace_back(before[j].pi_pid, j);
    if (!std::is_sorted(st.slot_of.begin(), st.slot_of.end()))
        std::sort(st.slot_of.begin(), st.slot_of.end());
    auto slot = [](int pid) {
        auto it = std::lower_bound(st.slot_of.begin(), st.slot_of.end(), std::pair<int, int>(pid, INT_MIN));
        return it != st.slot_of.end() && it->first == pid ? it->second : -1;
    };
    for (int i = 0; i < n; i++) {
        const procsinfo& a = now[i];
        if (a.pi_pid == 0) continue;
        int j = slot(a.pi_pid);
        if (j < 0) continue;
        const procsinfo& b = before[j];
        proc_last last;
        take_reading(last, b);
        topper t;
        if (!interval_figures(a, last, elapsed, t)) continue;
        t.index = i;
        t.other = j;
        t.size = static_cast<double>(a.statm_resident);
        into.push_back(t);
    }
    order_entries(into, mode);
}

namespace {

// The columns of a TOP row: the header's, from the one after "Time" (the
// snapshot tag, which the reader does not keep among the row's values).
bool top_columns(const capture_tag& t, const capture_row& r,
                 const std::vector<std::string>*& cols, size_t& first) {
    auto fits = [&](const std::vector<std::string>* c) {
        if (!c) return false;
        auto cpu = std::find(c->begin(), c->end(), "%CPU");
        if (cpu == c->end()) return false;
        auto time = std::find(c->begin(), c->end(), "Time");
        cols = c;
        first = time == c->end() ? 0 : static_cast<size_t>(time - c->begin()) + 1;
        return true;
    };
    if (fits(t.columns_of(r))) return true;
    // a row under the "%CPU Utilisation" title row
    for (auto h = t.headers.rbegin(); h != t.headers.rend(); ++h)
        if (fits(&h->columns)) return true;
    return false;
}

// A field of a row by its column name, "" when the row has none.
std::string field_of(const capture_row& r, const std::vector<std::string>& cols, size_t first,
                     std::string_view name) {
    for (size_t i = first; i < cols.size(); i++)
        if (cols[i] == name) {
            size_t at = i - first;
            return at < r.values.size() ? r.values[at] : std::string();
        }
    return {};
}

double number_of(const std::string& v) {
    char* end = nullptr;
    double d = strtod(v.c_str(), &end);
    return end != v.c_str() && std::isfinite(d) ? d : 0.0;
}

// The UARG rows of a snapshot: pid and command line (its commas split it
// into fields, so the fields from FullCommand on are joined again).
std::vector<std::pair<long, std::string>> uargs_of(const capture_file& snap) {
    std::vector<std::pair<long, std::string>> got;
    auto it = snap.tags.find("UARG");
    if (it == snap.tags.end()) return got;
    for (const capture_row& r : it->second.rows) {
        const std::vector<std::string>* cols = it->second.columns_of(r);
        if (!cols) continue;
        auto pid_at = std::find(cols->begin(), cols->end(), "PID");
        auto cmd_at = std::find(cols->begin(), cols->end(), "FullCommand");
        if (pid_at == cols->end() || cmd_at == cols->end()) continue;
        size_t p = static_cast<size_t>(pid_at - cols->begin());
        size_t c = static_cast<size_t>(cmd_at - cols->begin());
        if (p >= r.values.size() || c >= r.values.size()) continue;
        std::string cmd = r.values[c];
        for (size_t k = c + 1; k < r.values.size(); k++) cmd.append(",").append(r.values[k]);
        got.emplace_back(atol(r.values[p].c_str()), std::move(cmd));
    }
    return got;
}

// Each recorded process's command line: the latest UARG row of its pid at
// or before this snapshot (written once, the first time the process was seen).
void find_args(const capture_file& snap) {
    const auto* heads = replay_history_headers("UARG");
    st.args_in_capture = heads != nullptr || snap.tags.count("UARG") != 0;
    std::map<long, std::string> found;
    std::set<long> wanted;
    for (const top_replayed& t : st.recorded) wanted.insert(t.pid);
    auto take = [&](const std::vector<std::pair<long, std::string>>& rows) {
        // the later row of a snapshot is the later process
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (wanted.erase(it->first)) found[it->first] = it->second;
    };
    take(uargs_of(snap));
    if (!st.args_in_capture || snap.snapshots.empty()) wanted.clear();
    long at = wanted.empty() ? -1 : replay_history_place(snap.snapshots.rbegin()->first);
    if (st.uargs.size() > 100000) st.uargs.clear();
    for (long k = at - 1; k >= 0 && !wanted.empty(); k--) {
        auto c = st.uargs.find(k);
        if (c == st.uargs.end()) {
            capture_file earlier;
            if (!replay_history_load(k, earlier)) earlier = capture_file{};
            c = st.uargs.emplace(k, uargs_of(earlier)).first;
        }
        take(c->second);
    }
    for (top_replayed& t : st.recorded) {
        auto f = found.find(t.pid);
        t.args = f != found.end() && !f->second.empty() ? f->second : t.comm;
    }
}

const char* top_replay(const capture_file& snap, bool) {
    st.recorded.clear();
    auto it = snap.tags.find("TOP");
    if (it == snap.tags.end() || it->second.rows.empty()) {
        // Taken with -t, and no process was busy then.
        if (!replay_history_headers("TOP")) return "not in this capture (taken without -t)";
    } else {
        for (const capture_row& r : it->second.rows) {
            const std::vector<std::string>* cols = nullptr;
            size_t first = 0;
            if (!top_columns(it->second, r, cols, first)) continue;
            char* end = nullptr;
            long pid = strtol(r.key.c_str(), &end, 10);
            if (end == r.key.c_str()) continue;
            top_replayed t;
            t.pid = pid;
            auto f = [&](std::string_view name) { return field_of(r, *cols, first, name); };
            t.cpu_text = f("%CPU");
            t.cpu = number_of(t.cpu_text);
            t.size = f("Size");
            t.res_text = f("ResSet");
            t.res = number_of(t.res_text);
            t.text = f("ResText");
            t.data = f("ResData");
            t.share = f("ShdLib");
            t.minflt = f("MinorFault");
            t.majflt = f("MajorFault");
            t.comm = f("Command");
            st.recorded.push_back(std::move(t));
        }
    }
    auto by_size = [](const top_replayed& x, const top_replayed& y) {
        if (x.res != y.res) return x.res > y.res;
        return x.pid < y.pid;
    };
    auto by_cpu = [](const top_replayed& x, const top_replayed& y) {
        if (x.cpu != y.cpu) return x.cpu > y.cpu;
        return x.pid < y.pid;
    };
    if (g.show_topmode == 4)
        std::sort(st.recorded.begin(), st.recorded.end(), by_size);
    else
        std::sort(st.recorded.begin(), st.recorded.end(), by_cpu);
    if (g.show_args) find_args(snap);
    st.replayed = true;
    return nullptr;
}

const section_pad top_pads[] = {{&padtop, 256, 300, "Top Processes"}};
const char* const top_help[] = {
    "\tt   = Top Process stats use 1,3,4,5 to select the data & order",
    "\tu   = Top Process full command details",
};
const panel_words top_words[] = {{3, 0, "t = Top Process Stats 1=basic 3=CPU"},
                                 {4, 4, "u = shows command arguments (hit again to hide them)"}};

void top_key(char c) {
    switch (c) {
        case 'T': toggle(g.show_top); break;
        case 't':
            g.show_topmode = 3;
            toggle(g.show_top);
            break;
        case '1':
        case '3':
        case '4':
        case '5':
            g.show_topmode = c - '0';
            g.show_top = 1;
            break;
        case 'u':
            if (g.show_args == 0) {
                g.show_args = 1;
                g.show_top = 1;
                if (g.show_topmode != 3 && g.show_topmode != 4 && g.show_topmode != 5)
                    g.show_topmode = 3;
            } else {
                g.show_args = 0;
            }
            break;
        case '.':
            if (g.show_all) {  // minimum mode off
                g.show_top = 1;
                g.show_topmode = 3;
            }
            break;
        default: break;
    }
}
}  // namespace

const section top_section = {
    .name = "top",
    .enabled = [] { return g.show_top != 0; },
    .read = top_read,
    .derive = top_derive,
    .draw = top_draw,
    .rows = top_rows,
    .header_rank = 12,
    .header_rows = top_header_rows,
    .first_pass = top_first_pass,
    .reset =
        [] {
            st = top_state{};
            args_reset();
            proc_scan_reset();
            io_forget(-1);  // no pass is -1: every reading
        },
    .pass_start = [] { st.pass++; },
    .show = &g.show_top,
    .capture_show = 0,  // its options (-t, -T, -x, -X) turn it on
    .keys = "Tt1345u",
    .key = top_key,
    .pads = top_pads,
    .rates = true,
    .fills_column = true,
    .help_rank = 14,
    .help_lines = top_help,
    .panel_help = top_words,
    .tags = top_tags,
    .replay = top_replay,
};

}  // namespace vrix
