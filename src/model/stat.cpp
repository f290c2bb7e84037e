#include "model/stat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"

namespace vrix {

int stat8 = 0;

namespace {
struct stat_state {
    // Line numbers of the counters after the CPU lines; 0 = not yet worked out.
    int intr_line = 0;
    int ctxt_line = 0;
    int btime_line = 0;
    int proc_line = 0;
    int run_line = 0;
    int block_line = 0;
    int first_time = 1;
};
stat_state st;

// Reads up to `want` numbers after the line's label into v; returns how many.
int read_values(const char* text, int want, long long* v) {
    const char* s = text;
    while (*s && *s != ' ') s++;  // the label: "cpu" or "cpuN"
    int n = 0;
    while (n < want) {
        const char* end = nullptr;
        long long x = parse_ll(s, &end);
        if (end == s) break;
        v[n++] = x;
        s = end;
    }
    return n;
}

void store(const long long* v, cpu_stat& r) {
    // v: user, nice, sys, idle, iowait, hardirq, softirq, steal. The sum wraps
    // as the tick counters do; only differences of it are used.
    r.user = wrap_add(v[0], v[1]);
    r.sys = v[2];
    r.wait = v[4];
    r.idle = v[3];
    r.irq = v[5];
    r.softirq = v[6];
    r.steal = v[7];
    r.nice = v[1];
}

void parse_cpu_line(const char* text, cpu_stat& r) {
    long long v[8] = {};
    read_values(text, stat8 == 8 ? 8 : 4, v);
    store(v, r);
}

// The number after `label` on line `at`, or -1 when the line is not that counter.
void counter(char* const* line, int lines, int at, const char* label, long long& out) {
    out = -1;
    if (at <= 0 || at > lines) return;
    size_t n = strlen(label);
    const char* l = line[at];
    if (strncmp(l, label, n) != 0) return;
    const char* end = nullptr;
    long long v = parse_ll(l + n, &end);
    if (end != l + n) out = v;
}
}  // namespace

void stat_reset() {
    stat8 = 0;
    st = stat_state{};
}

void cpu_records(int n) {
    for (auto& d : database)
        if (static_cast<int>(d.cpuN.size()) < n) d.cpuN.resize(n);
}

void get_cpu_cnt() {
    proc_read(P_STAT);
    const proc_file& e = proc[P_STAT];
    for (int i = 1; i < e.lines; i++) {
        if (strncmp(e.line[i], "cpu", 3) != 0) break;
        g.cpus = i;
    }
    cpu_records(g.cpus);
}

void parse_stat(char* const* line, int lines, int cpus, bool moved, cpu_stat& total,
                cpu_stat* each) {
    if (moved) st.intr_line = 0;
    if (st.first_time) {
        long long v[8];
        stat8 = read_values(line[0], 8, v);
        st.first_time = 0;
    }
    parse_cpu_line(line[0], total);
    for (int i = 0; i < cpus; i++) {
        // The label is skipped as a word, so a CPU numbered out of step with
        // its line (others offline) is still read from its own values.
        if (i + 1 < lines && strncmp(line[i + 1], "cpu", 3) == 0)
            parse_cpu_line(line[i + 1], each[i]);
        else
            each[i] = cpu_stat{};
    }
    if (st.intr_line == 0) {
        int n = cpus + 1;
        if (n < lines && strncmp(line[n], "page", 4) == 0) {
            st.intr_line = n + 2;
            st.ctxt_line = n + 4;
            st.btime_line = n + 5;
            st.proc_line = n + 6;
            st.run_line = n + 7;
            st.block_line = n + 8;
        } else {
            st.intr_line = n;
            st.ctxt_line = n + 1;
            st.btime_line = n + 2;
            st.proc_line = n + 3;
            st.run_line = n + 4;
            st.block_line = n + 5;
        }
    }
    counter(line, lines, st.intr_line, "intr", total.intr);
    counter(line, lines, st.ctxt_line, "ctxt", total.ctxt);
    counter(line, lines, st.btime_line, "btime", total.btime);
    counter(line, lines, st.proc_line, "processes", total.procs);
    counter(line, lines, st.run_line, "procs_running", total.running);
    counter(line, lines, st.block_line, "procs_blocked", total.blocked);
}

void proc_cpu() {
    if (proc_cpu_done) return;
    const proc_file& e = proc[P_STAT];
    if (e.line.empty()) return;
    cpu_records(g.cpus);
    bool moved = g.old_cpus != g.cpus;
    parse_stat(e.line.data(), e.lines, g.cpus, moved, p->cpu_total, p->cpuN.data());
    if (moved) {
        // Deltas between different CPU sets mean nothing: show none this pass.
        q->cpu_total = p->cpu_total;
        for (int i = 0; i < g.cpus; i++) q->cpuN[i] = p->cpuN[i];
    }
    proc_cpu_done = 1;
}

cpu_pct cpu_percent(const cpu_stat& now, const cpu_stat& before) {
    double u = delta32(now.user, before.user);
    // Time in hard and soft interrupts is system time: left out, a CPU busy
    // with a packet storm would read idle.
    double s = static_cast<double>(delta32(now.sys, before.sys)) +
               delta32(now.irq, before.irq) + delta32(now.softirq, before.softirq);
    double w = delta32(now.wait, before.wait);
    double i = delta32(now.idle, before.idle);
    double total = u + s + w + i;
    if (total == 0) {
        i = 100;
        total = 100;
    }
    return {u / total * 100.0, s / total * 100.0, w / total * 100.0, i / total * 100.0};
}

}  // namespace vrix
