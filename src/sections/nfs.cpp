#include "sections/nfs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/schema.h"
#include "capture/tags.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/replay.h"

namespace vrix {

namespace {

struct nfs_state {
    int found[nfs_arrays] = {};
    bool fresh[nfs_arrays] = {};       // found in this pass, after the first
    bool self_based[nfs_arrays] = {};  // last pass measured against itself
    int first_time = 1;
    int clear = 0;
    nfs_figures fig;
};
nfs_state st;

// One array: where it sits in which file, and what describes it.
struct nfs_array {
    long long* (*of)(nfs_stat&);
    int size;
    int entry;  // cache entry of its file
    int line;   // counting from 1
    int start;  // first character scanned
    tag_def def;
};

const tag_decl* const nfs_tags[] = {&tags::nfscliv2, &tags::nfssvrv2, &tags::nfscliv3,
                                    &tags::nfssvrv3, &tags::nfscliv4, &tags::nfssvrv4};

// In the order of nfs_array_id.
const nfs_array arrays[nfs_arrays] = {
    {[](nfs_stat& n) { return n.v2c; }, 18, P_NFS, 3, 8, make_def(tags::nfscliv2)},
    {[](nfs_stat& n) { return n.v2s; }, 18, P_NFSD, 8, 8, make_def(tags::nfssvrv2)},
    {[](nfs_stat& n) { return n.v3c; }, 22, P_NFS, 4, 8, make_def(tags::nfscliv3)},
    {[](nfs_stat& n) { return n.v3s; }, 22, P_NFSD, 9, 8, make_def(tags::nfssvrv3)},
    {[](nfs_stat& n) { return n.v4c; }, 35, P_NFS, 5, 8, make_def(tags::nfscliv4)},
    {[](nfs_stat& n) { return n.v4s; }, 40, P_NFSD, 11, 11, make_def(tags::nfssvrv4)},
};

void nfs_pass_start() {
    // An array measured against itself leaves that reading as this pass's
    // start, so a file that goes unread now shows no change.
    for (int a = 0; a < nfs_arrays; a++) {
        if (!st.self_based[a]) continue;
        st.self_based[a] = false;
        const nfs_array& x = arrays[a];
        std::copy(x.of(q->nfs), x.of(q->nfs) + x.size, x.of(p->nfs));
    }
}

void nfs_read() {
    proc_read(P_NFS);
    proc_read(P_NFSD);
    proc_nfs();
}

void nfs_derive() {
    nfs_figures& f = st.fig;
    f.headers = st.first_time != 0;
    f.clear = st.clear != 0;
    st.clear = 0;
    for (int a = 0; a < nfs_arrays; a++) {
        const nfs_array& x = arrays[a];
        // Counts since boot are no rate: the first pass, and an array that
        // turned up mid-run, are measured against their own reading (0.0).
        bool self = st.first_time || st.fresh[a];
        st.fresh[a] = false;
        if (self) st.self_based[a] = true;
        const long long* now = x.of(p->nfs);
        const long long* before = self ? now : x.of(q->nfs);
        float sum = 0.0f;
        for (int i = 0; i < x.size; i++) {
            f.rate[a][i] = static_cast<double>(counter_diff(now[i], before[i])) / g.elapsed;
            sum += static_cast<float>(f.rate[a][i]);
        }
        f.total[a] = sum;
        f.found[a] = st.found[a] != 0;
    }
    st.first_time = 0;
}

// A rate in `width` columns, or "n/a" there when the rows did not give it.
struct nfs_text {
    char buf[32];
    nfs_text(const nfs_figures& f, int a, int i, int width) {
        if (f.absent[a][i])
            snprintf(buf, sizeof buf, "%*s", width, "n/a");
        else
            snprintf(buf, sizeof buf, "%*.1f", width, f.rate[a][i]);
    }
};

void nfs_draw() {
    const nfs_figures& f = st.fig;
    if (f.clear)
        for (int r = 0; r < 25; r++) mvwprintw(padnfs, r, 0, "%80s", "");
    title_bar(padnfs, "Network Filesystem (NFS) I/O Operations per second");
    auto n = [&](int a, int i, int w) { return nfs_text(f, a, i, w); };
    if (g.show_nfs == 1) {
        mvwprintw(padnfs, 1, 0, " Version 2       Client   Server");
        mvwprintw(padnfs, 1, 41, "Version 3      Client   Server");
        for (int i = 0; i < 18; i++)
            mvwprintw(padnfs, i + 2, 3, "%12s %s %s", tags::nfscliv2.columns[i].name,
                      n(nfs_v2c, i, 8).buf, n(nfs_v2s, i, 8).buf);
        for (int i = 0; i < 22; i++)
            mvwprintw(padnfs, i + 2, 41, "%12s %s %s", tags::nfscliv3.columns[i].name,
                      n(nfs_v3c, i, 8).buf, n(nfs_v3s, i, 8).buf);
    } else {
        mvwprintw(padnfs, 1, 0, " Version 4 Client               Client");
        mvwprintw(padnfs, 1, 42, "Version 4 Server              Server");
        for (int i = 0; i < 18; i++)
            mvwprintw(padnfs, i + 2, 1, "%9s%s", tags::nfscliv4.columns[i].name,
                      n(nfs_v4c, i, 7).buf);
        for (int i = 18; i < 35; i++)
            mvwprintw(padnfs, i - 16, 19, "%12s%s", tags::nfscliv4.columns[i].name,
                      n(nfs_v4c, i, 7).buf);
        for (int i = 0; i < 20; i++)
            mvwprintw(padnfs, i + 2, 40, "%11s%s", tags::nfssvrv4.columns[i].name,
                      n(nfs_v4s, i, 7).buf);
        for (int i = 20; i < 40; i++)
            mvwprintw(padnfs, i - 18, 59, "%12s%s", tags::nfssvrv4.columns[i].name,
                      n(nfs_v4s, i, 7).buf);
    }
    struct total_text {
        char buf[32];
        total_text(const nfs_figures& f, int a) {
            if (f.total_absent[a])
                snprintf(buf, sizeof buf, "%9s", "n/a");
            else
                snprintf(buf, sizeof buf, "%9.1f", static_cast<double>(f.total[a]));
        }
    };
    auto t = [&](int a) { return total_text(f, a); };
    mvwprintw(padnfs, 21, 1, "NFSv2 Totals->%s %s", t(nfs_v2c).buf, t(nfs_v2s).buf);
    mvwprintw(padnfs, 22, 1, "NFSv3 Totals->%s %s", t(nfs_v3c).buf, t(nfs_v3s).buf);
    mvwprintw(padnfs, 23, 1, "NFSv4 Totals->%s %s", t(nfs_v4c).buf, t(nfs_v4s).buf);
    place_pad(padnfs, 24);
}

// Replay: each side and version's row of the snapshot, by column name. A
// side the system did not have has no rows: its rates are not shown as 0.0.
const char* nfs_replay(const capture_file& snap, bool) {
    nfs_figures& f = st.fig;
    f = nfs_figures{};
    f.clear = st.clear != 0;
    st.clear = 0;
    bool any = false;
    for (int a = 0; a < nfs_arrays; a++) {
        const nfs_array& x = arrays[a];
        const capture_row* r = first_row(snap, x.def.tag);
        f.found[a] = r != nullptr;
        f.total_absent[a] = r == nullptr;
        any = any || r;
        float sum = 0.0f;
        for (int i = 0; i < x.size; i++) {
            double v = 0;
            bool got = r && replay_value(snap, x.def.tag, *r, x.def.columns[static_cast<size_t>(i)].name, v);
            f.absent[a][i] = !got;
            f.rate[a][i] = got ? v : 0.0;
            // A sum with a rate missing would pass for the total: none then.
            if (!got) f.total_absent[a] = true;
            sum += static_cast<float>(f.rate[a][i]);
        }
        f.total[a] = sum;
    }
    return any ? nullptr : "";
}

void nfs_rows() {
    const nfs_figures& f = st.fig;
    // Headers only for the sides found by then; one found later gets rows only.
    if (f.headers && !g.show_rrd)
        for (int a = 0; a < nfs_arrays; a++)
            if (f.found[a]) out().header(arrays[a].def, nullptr);
    for (int a = 0; a < nfs_arrays; a++) {
        if (!f.found[a]) continue;
        const nfs_array& x = arrays[a];
        value v[nfs_most_ops];
        for (int i = 0; i < x.size; i++) v[i] = f.rate[a][i];
        out().row(x.def, std::span<const value>(v, static_cast<size_t>(x.size)));
    }
}

}  // namespace

int& nfs_clear = st.clear;

int nfs_found(int id) { return id >= 0 && id < nfs_arrays ? st.found[id] : 0; }

int nfs_scan(const char* line, int start, long long* out, int size) {
    if (!line || start < 0 || strlen(line) <= static_cast<size_t>(start)) return 0;
    int j = 0;
    for (const char* c = line + start; *c && j < size; c++)
        if (*c == ' ') out[j++] = strtoll(c + 1, nullptr, 10);
    return j;
}

void proc_nfs() {
    for (int a = 0; a < nfs_arrays; a++) {
        const nfs_array& x = arrays[a];
        const proc_file& e = proc[x.entry];
        // Only text read in this pass: with VRIXBUG1 the stream is already closed.
        if (!e.read_this_interval) continue;
        if (nfs_scan(cached_line(x.entry, x.line - 1), x.start, x.of(p->nfs), x.size) > 0) {
            // A side that turns up mid-run starts at 0.0 too: its counts since
            // boot over one interval would be a spike, not a rate.
            if (!st.found[a] && !st.first_time) st.fresh[a] = true;
            st.found[a] = 1;
        }
    }
}

namespace {
const section_pad nfs_pads[] = {
    {&padnfs, 25, 150, "Network Filesystem (NFS) I/O Operations per second"}};
const char* const nfs_help[] = {"\tN   = NFS Network File System"};
const panel_words nfs_words[] = {{7, 33, "N = NFS"}};
}  // namespace

const section nfs_section = {
    .name = "nfs",
    .enabled = [] { return g.show_nfs != 0; },
    .read = nfs_read,
    .derive = nfs_derive,
    .draw = nfs_draw,
    .rows = nfs_rows,
    .first_pass = [] { st.first_time = 1; },
    .reset = [] { st = nfs_state{}; },
    .pass_start = nfs_pass_start,
    .show = &g.show_nfs,
    .keys = "N",
    .key =
        [](char c) {
            if (c != 'N') return;
            int& n = g.show_nfs;  // 0, 1, 2 in turn; other values stay
            n = n == 0 ? 1 : n == 1 ? 2 : n == 2 ? 0 : n;
            st.clear = 1;
        },
    .pads = nfs_pads,
    .rates = true,
    .help_rank = 10,
    .help_lines = nfs_help,
    .panel_help = nfs_words,
    .tags = nfs_tags,
    .replay = nfs_replay,
    .panel_title = "Network Filesystem (NFS) I/O Operations per second",
};

}  // namespace vrix
