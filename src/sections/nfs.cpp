#include "sections/nfs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/capture.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"

namespace vrix {

const char* const nfs_v2_names[18] = {
    "null",   "getattr", "setattr", "root",   "lookup",  "readlink", "read",  "wrcache", "write",
    "create", "remove",  "rename",  "link",   "symlink", "mkdir",    "rmdir", "readdir", "fsstat"};

const char* const nfs_v3_names[22] = {
    "null",   "getattr", "setattr", "lookup", "access", "readlink", "read",        "write",
    "create", "mkdir",   "symlink", "mknod",  "remove", "rmdir",    "rename",      "link",
    "readdir", "readdirplus", "fsstat", "fsinfo", "pathconf", "commit"};

const char* const nfs_v4c_names[35] = {
    "null",      "read",        "write",       "commit",   "open",     "open_conf", "open_noat",
    "open_dgrd", "close",       "setattr",     "fsinfo",   "renew",    "setclntid", "confirm",
    "lock",      "lockt",       "locku",       "access",   "getattr",  "lookup",    "lookup_root",
    "remove",    "rename",      "link",        "symlink",  "create",   "pathconf",  "statfs",
    "readlink",  "readdir",     "server_caps", "delegreturn", "getacl", "setacl",   "fs_locations"};

const char* const nfs_v4s_names[40] = {
    "op0-unused", "op1-unused", "op2-future",  "access",    "close",       "commit",
    "create",     "delegpurge", "delegreturn", "getattr",   "getfh",       "link",
    "lock",       "lockt",      "locku",       "lookup",    "lookup_root", "nverify",
    "open",       "openattr",   "open_conf",   "open_dgrd", "putfh",       "putpubfh",
    "putrootfh",  "read",       "readdir",     "readlink",  "remove",      "rename",
    "renew",      "restorefh",  "savefh",      "secinfo",   "setattr",     "setcltid",
    "setcltidconf", "verify",   "write",       "rellockowner"};

int nfs_v2c_found = 0, nfs_v2s_found = 0, nfs_v3c_found = 0, nfs_v3s_found = 0,
    nfs_v4c_found = 0, nfs_v4s_found = 0;
int nfs_first_time = 1;
int nfs_clear = 0;

void nfs_reset() {
    nfs_v2c_found = nfs_v2s_found = nfs_v3c_found = nfs_v3s_found = nfs_v4c_found =
        nfs_v4s_found = 0;
    nfs_first_time = 1;
    nfs_clear = 0;
}

int nfs_scan(const char* line, int start, long long* out, int size) {
    if (!line || start < 0 || strlen(line) <= static_cast<size_t>(start)) return 0;
    int j = 0;
    for (const char* c = line + start; *c && j < size; c++)
        if (*c == ' ') out[j++] = strtoll(c + 1, nullptr, 10);
    return j;
}

namespace {

// One array: where it sits in which file, and what describes it.
struct nfs_array {
    long long* (*of)(nfs_stat&);
    int size;
    const char* const* names;
    int* found;
    int entry;  // cache entry of its file
    int line;   // counting from 1
    int start;  // first character scanned
    const char* header;
    const char* row;
    const char* rrd;
};

// In the order the rows are written.
const nfs_array arrays[] = {
    {[](nfs_stat& n) { return n.v2c; }, 18, nfs_v2_names, &nfs_v2c_found, P_NFS, 3, 8,
     "NFSCLIV2,NFS Client v2", "NFSCLIV2,%s", "rrdtool update nfscliv2.rrd %s"},
    {[](nfs_stat& n) { return n.v2s; }, 18, nfs_v2_names, &nfs_v2s_found, P_NFSD, 8, 8,
     "NFSSVRV2,NFS Server v2", "NFSSVRV2,%s", "rrdtool update nfsvrv2.rrd %s"},
    {[](nfs_stat& n) { return n.v3c; }, 22, nfs_v3_names, &nfs_v3c_found, P_NFS, 4, 8,
     "NFSCLIV3,NFS Client v3", "NFSCLIV3,%s", "rrdtool update nfscliv3.rrd %s"},
    {[](nfs_stat& n) { return n.v3s; }, 22, nfs_v3_names, &nfs_v3s_found, P_NFSD, 9, 8,
     "NFSSVRV3,NFS Server v3", "NFSSVRV3,%s", "rrdtool update nfsvrv3.rrd %s"},
    {[](nfs_stat& n) { return n.v4c; }, 35, nfs_v4c_names, &nfs_v4c_found, P_NFS, 5, 8,
     "NFSCLIV4,NFS Client v4", "NFSCLIV4,%s", "rrdtool update nfscliv4.rrd %s"},
    {[](nfs_stat& n) { return n.v4s; }, 40, nfs_v4s_names, &nfs_v4s_found, P_NFSD, 11, 11,
     "NFSSVRV4,NFS Server v4", "NFSSVRV4,%s", "rrdtool update nfsvrv4.rrd %s"},
};
enum { V2C, V2S, V3C, V3S, V4C, V4S };

double rate(const nfs_array& a, int i) {
    return static_cast<double>(a.of(p->nfs)[i] - a.of(q->nfs)[i]) / g.elapsed;
}

float total(const nfs_array& a) {
    float sum = 0.0f;
    for (int i = 0; i < a.size; i++) sum += static_cast<float>(rate(a, i));
    return sum;
}

void nfs_panel() {
    if (nfs_first_time) q->nfs = p->nfs;
    if (nfs_clear) {
        nfs_clear = 0;
        for (int r = 0; r < 25; r++) mvwprintw(padnfs, r, 0, "%80s", "");
    }
    title_bar(padnfs, "Network Filesystem (NFS) I/O Operations per second");
    if (g.show_nfs == 1) {
        mvwprintw(padnfs, 1, 0, " Version 2       Client   Server");
        mvwprintw(padnfs, 1, 41, "Version 3      Client   Server");
        for (int i = 0; i < 18; i++)
            mvwprintw(padnfs, i + 2, 3, "%12s %8.1f %8.1f", nfs_v2_names[i], rate(arrays[V2C], i),
                      rate(arrays[V2S], i));
        for (int i = 0; i < 22; i++)
            mvwprintw(padnfs, i + 2, 41, "%12s %8.1f %8.1f", nfs_v3_names[i], rate(arrays[V3C], i),
                      rate(arrays[V3S], i));
    } else {
        mvwprintw(padnfs, 1, 0, " Version 4 Client               Client");
        mvwprintw(padnfs, 1, 42, "Version 4 Server              Server");
        for (int i = 0; i < 18; i++)
            mvwprintw(padnfs, i + 2, 1, "%9s%7.1f", nfs_v4c_names[i], rate(arrays[V4C], i));
        for (int i = 18; i < 35; i++)
            mvwprintw(padnfs, i - 16, 19, "%12s%7.1f", nfs_v4c_names[i], rate(arrays[V4C], i));
        for (int i = 0; i < 20; i++)
            mvwprintw(padnfs, i + 2, 40, "%11s%7.1f", nfs_v4s_names[i], rate(arrays[V4S], i));
        for (int i = 20; i < 40; i++)
            mvwprintw(padnfs, i - 18, 59, "%12s%7.1f", nfs_v4s_names[i], rate(arrays[V4S], i));
    }
    mvwprintw(padnfs, 21, 1, "NFSv2 Totals->%9.1f %9.1f", static_cast<double>(total(arrays[V2C])),
              static_cast<double>(total(arrays[V2S])));
    mvwprintw(padnfs, 22, 1, "NFSv3 Totals->%9.1f %9.1f", static_cast<double>(total(arrays[V3C])),
              static_cast<double>(total(arrays[V3S])));
    mvwprintw(padnfs, 23, 1, "NFSv4 Totals->%9.1f %9.1f", static_cast<double>(total(arrays[V4C])),
              static_cast<double>(total(arrays[V4S])));
    place_pad(padnfs, 24);
    nfs_first_time = 0;
}

void nfs_rows() {
    if (nfs_first_time) {
        if (!g.show_rrd)
            for (const nfs_array& a : arrays) {
                if (!*a.found) continue;
                fputs(a.header, fp);
                for (int i = 0; i < a.size; i++) fprintf(fp, ",%s", a.names[i]);
                fputc('\n', fp);
            }
        // The first rows are 0.0: counts since boot are no rate.
        q->nfs = p->nfs;
        nfs_first_time = 0;
    }
    char sep = g.show_rrd ? ':' : ',';
    for (const nfs_array& a : arrays) {
        if (!*a.found) continue;
        fprintf(fp, g.show_rrd ? a.rrd : a.row, tag());
        for (int i = 0; i < a.size; i++) fprintf(fp, "%c%.1f", sep, rate(a, i));
        fputc('\n', fp);
    }
}

}  // namespace

void proc_nfs() {
    for (const nfs_array& a : arrays) {
        const proc_file& e = proc[a.entry];
        // Only text read in this pass: with VRIXBUG1 the stream is already closed.
        if (!e.read_this_interval) continue;
        if (nfs_scan(cached_line(a.entry, a.line - 1), a.start, a.of(p->nfs), a.size) > 0) {
            // A side that turns up mid-run starts at 0.0 too: its counts since
            // boot over one interval would be a spike, not a rate.
            if (!*a.found && !nfs_first_time)
                std::copy(a.of(p->nfs), a.of(p->nfs) + a.size, a.of(q->nfs));
            *a.found = 1;
        }
    }
}

void nfs_step() {
    proc_read(P_NFS);
    proc_read(P_NFSD);
    proc_nfs();
    if (g.cursed)
        nfs_panel();
    else
        nfs_rows();
}

const section nfs_section = {
    "nfs", [] { return g.show_nfs != 0; }, nullptr, nullptr, nfs_step, nfs_step, 0, nullptr,
    [] { nfs_first_time = 1; }, nfs_reset,
    [](char c) {
        if (c == 'N') nfs_clear = 1;
    },
    nullptr};

}  // namespace vrix
