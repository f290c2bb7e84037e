#include "sections/jfs.h"

#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>

#include "capture/schema.h"
#include "model/cache.h"
#include "model/state.h"
#include "screen/screen.h"

namespace vrix {

namespace {

bool kernel_statfs(const jfs& e, jfs_space& out) {
    struct statfs s {};
    if (fstatfs(e.fd, &s) != 0) return false;
    out.bsize = static_cast<uint64_t>(s.f_bsize);
    out.blocks = s.f_blocks;
    out.bfree = s.f_bfree;
    out.bavail = s.f_bavail;
    return true;
}

struct jfs_state {
    std::vector<jfs> entries;
    bool loaded = false;  // the mount table is read once per run
    jfs_statfs_fn ask = kernel_statfs;
    std::vector<jfs_space> space;  // the reading of this pass, one per entry
    std::vector<char> answered;    // its fstatfs worked
    jfs_figures fig;
};
jfs_state st;

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void read_mount_table() {
    st.loaded = true;
    int fd = open_input(root_path("/etc/mtab").c_str());
    if (fd < 0) return;
    FILE* f = fdopen(fd, "r");
    if (!f) {
        close(fd);
        return;
    }
    struct mntent m {};
    char buf[4096];
    while (static_cast<int>(st.entries.size()) < max_jfs && getmntent_r(f, &m, buf, sizeof buf)) {
        jfs e;
        e.name = m.mnt_dir ? m.mnt_dir : "";
        if (e.name.empty()) break;  // an empty name ends the list
        e.device = std::string(m.mnt_fsname ? m.mnt_fsname : "").substr(0, 63);
        e.type = std::string(m.mnt_type ? m.mnt_type : "").substr(0, 8);
        st.entries.push_back(e);
    }
    endmntent(f);
}

}  // namespace

void jfs_load(int load) {
    if (load) {
        if (!st.loaded) read_mount_table();
        for (jfs& e : st.entries) {
            if (e.fd >= 0) close(e.fd);
            e.fd = -1;
            struct stat sb {};
            if (stat(e.name.c_str(), &sb) != 0) {
                e.mounted = 0;
                continue;
            }
            // Never blocks, even on a mount point that is a FIFO.
            e.fd = open(e.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            e.mounted = e.fd >= 0 ? 1 : 0;
        }
        return;
    }
    for (jfs& e : st.entries) {
        if (e.fd >= 0) close(e.fd);
        e.fd = -1;
    }
}

const std::vector<jfs>& jfs_entries() { return st.entries; }

bool jfs_pseudo(const std::string& n) {
    return starts(n, "/proc/") || starts(n, "/sys/") || starts(n, "/dev/") || n == "/proc" ||
           n == "/sys" || n == "/dev" || n == "/rpc_pipe";
}

bool jfs_captured(const std::string& n) {
    return !starts(n, "/proc") && !starts(n, "/sys") && !starts(n, "/dev/pts") &&
           !starts(n, "/dev/shm") && !starts(n, "/var/lib/nfs/rpc");
}

jfs_row jfs_figure(const jfs& e, bool ok, const jfs_space& s) {
    jfs_row r;
    r.entry = &e;
    r.captured = e.mounted == 1 && jfs_captured(e.name);
    r.device = e.device.size() > 19 ? e.device.substr(e.device.size() - 20) : e.device;
    if (!e.mounted) {
        r.kind = jfs_kind::not_mounted;
    } else if (jfs_pseudo(e.name)) {
        r.kind = jfs_kind::pseudo;
    } else if (!ok) {
        r.kind = jfs_kind::failed;
    } else if (s.blocks == 0) {
        r.kind = jfs_kind::zero_blocks;
    } else {
        r.kind = jfs_kind::sized;
        float b = s.bsize ? static_cast<float>(s.bsize) : 4096.0f;
        r.size_mb = b * static_cast<float>(s.blocks) / 1024.0f / 1024.0f;
        uint64_t avail = s.bavail ? s.bavail : s.bfree;
        r.free_mb = b * static_cast<float>(avail) / 1024.0f / 1024.0f;
        float free_all = b * static_cast<float>(s.bfree) / 1024.0f / 1024.0f;
        double size = static_cast<double>(r.size_mb);
        r.used = (size - static_cast<double>(free_all)) / size * 100.0 + 1.0;
        if (r.used > 100.0) r.used = 100.0;
    }
    // Without a size (failed, or zero blocks) the per cent is unknown.
    if (ok && s.blocks != 0) {
        r.known = true;
        uint64_t used = s.bfree < s.blocks ? s.blocks - s.bfree : 0;
        r.capture_used = static_cast<float>(used) / static_cast<float>(s.blocks) * 100.0f;
    }
    return r;
}

void set_jfs_statfs(jfs_statfs_fn f) { st.ask = f ? f : kernel_statfs; }

const jfs_figures& jfs_derived() { return st.fig; }

namespace {

const char* const jfs_title = "JFS Filespace %Used";

void jfs_read() {
    // Capture mode holds the mount points open only while it asks.
    if (!g.cursed) jfs_load(1);
    st.space.assign(st.entries.size(), jfs_space{});
    st.answered.assign(st.entries.size(), 0);
    for (size_t k = 0; k < st.entries.size(); k++) {
        const jfs& e = st.entries[k];
        st.answered[k] = e.mounted == 1 && e.fd >= 0 && st.ask(e, st.space[k]);
    }
    if (!g.cursed) jfs_load(0);
}

void jfs_derive() {
    st.fig.rows.clear();
    for (size_t k = 0; k < st.entries.size() && k < st.space.size(); k++)
        st.fig.rows.push_back(jfs_figure(st.entries[k], st.answered[k] != 0, st.space[k]));
}

void jfs_draw() {
    title_bar(padjfs, "Filesystems");
    mvwprintw(padjfs, 1, 0, "Filesystem            SizeMB  FreeMB  Use%% Type     MountPoint");
    int k = 0;
    for (const jfs_row& r : st.fig.rows) {
        const jfs& e = *r.entry;
        int row = k + 2;
        switch (r.kind) {
            case jfs_kind::not_mounted:
                mvwprintw(padjfs, row, 0, "%-14s", e.name.c_str());
                mvwprintw(padjfs, row, 43, "%-8s not mounted", e.type.c_str());
                break;
            case jfs_kind::pseudo:
                mvwprintw(padjfs, row, 0, "%-14s", e.name.c_str());
                mvwprintw(padjfs, row, 27, "-");
                mvwprintw(padjfs, row, 35, "-");
                mvwprintw(padjfs, row, 41, "-");
                mvwprintw(padjfs, row, 43, "%-8s not a real filesystem", e.type.c_str());
                break;
            case jfs_kind::failed:
                mvwprintw(padjfs, row, 0, "%s", e.name.c_str());
                mvwprintw(padjfs, row, 43, "%-8s statfs failed", e.type.c_str());
                break;
            case jfs_kind::zero_blocks:
                mvwprintw(padjfs, row, 0, "%s", e.name.c_str());
                mvwprintw(padjfs, row, 43, "%-8s size=zero blocks!", e.type.c_str());
                break;
            case jfs_kind::sized:
                mvwprintw(padjfs, row, 0, "%-20s %7.0f %7.0f %4.0f%% %-8s %s", r.device.c_str(),
                          static_cast<double>(r.size_mb), static_cast<double>(r.free_mb), r.used,
                          e.type.c_str(), e.name.c_str());
                break;
        }
        k++;
    }
    place_pad(padjfs, k + 2);
}

void jfs_rows() {
    tag_def t{"JFSFILE", "", {}, "jfsfile.rrd"};
    std::vector<value> v;
    for (const jfs_row& r : st.fig.rows) {
        if (!r.captured) continue;
        t.columns.push_back({""});
        // A size the kernel would not give: 0.0 in the rows, unknown to rrdtool.
        v.push_back(r.known ? value(r.capture_used) : value::unknown(0.0));
    }
    out().row(t, v);
}

void jfs_header_rows() {
    jfs_load(1);
    std::vector<std::string> names;
    for (const jfs& e : st.entries)
        if (e.mounted == 1 && jfs_captured(e.name)) names.push_back(field_text(e.name));
    tag_def t{"JFSFILE", jfs_title, {}, ""};
    for (const std::string& n : names) t.columns.push_back({n.c_str()});
    out().header(t, g.hostname.c_str());
    jfs_load(0);
}

void jfs_reset() {
    jfs_load(0);
    st = jfs_state{};
}

}  // namespace

const section jfs_section = {
    "jfs",
    [] { return g.show_jfs != 0; },
    jfs_read,
    jfs_derive,
    jfs_draw,
    jfs_rows,
    10,
    jfs_header_rows,
    nullptr,
    jfs_reset,
    [](char c) {
        if (c == 'j' || c == 'J') jfs_load(g.show_jfs);
    },
    nullptr,
};

}  // namespace vrix
