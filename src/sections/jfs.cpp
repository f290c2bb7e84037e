#include "sections/jfs.h"

#include <mntent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "capture/schema.h"
#include "capture/tags.h"
#include "capture/series.h"
#include "model/cache.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/pseudo_fs.h"
#include "sections/replay.h"

namespace vrix {

namespace {

using steady = std::chrono::steady_clock;

// By path, so no descriptor holds the mount point: umount works while a
// capture runs.
bool kernel_statfs(const jfs& e, jfs_space& out) {
    struct stat sb {};
    if (stat(e.path.c_str(), &sb) != 0) {
        out.absent = true;
        return false;
    }
    out.dev = static_cast<uint64_t>(sb.st_dev);
    struct statfs s {};
    if (statfs(e.path.c_str(), &s) != 0) return false;
    out.bsize = static_cast<uint64_t>(s.f_bsize);
    out.frsize = static_cast<uint64_t>(s.f_frsize);
    out.blocks = s.f_blocks;
    out.bfree = s.f_bfree;
    out.bavail = s.f_bavail;
    return true;
}

// The mount points are asked on a worker thread, so one that never answers
// (a hung NFS server) costs a pass its deadline once, and is then skipped
// until its call returns. One worker serves every pass; a worker stuck in a
// call is left to it and another takes the rest. The asker outlives every
// reset and is never freed: a stuck worker may return at any time, even
// during exit.
struct asker {
    // A worker may outlive the pass, the table and a reset: the entries it
    // asks are a copy it shares, made again only when the table changes.
    using entry_list = std::shared_ptr<const std::vector<jfs>>;
    struct request {
        entry_list entries;
        jfs_statfs_fn ask;
        unsigned long batch;
        size_t index;
        unsigned long era;
        const jfs& entry() const { return (*entries)[index]; }
    };
    struct worker {
        bool busy = false, retired = false;
        steady::time_point since;
        request now;
    };
    struct answer {
        bool heard = false, ok = false;
        jfs_space s;
    };

    std::mutex m;
    std::condition_variable work, done;
    std::vector<request> queue;   // from `next` on
    size_t next = 0;
    std::vector<answer> answers;  // of the batch in hand
    size_t pending = 0;
    unsigned long batch = 0;
    unsigned long era = 0;        // a reset starts a new one
    std::set<std::string> stuck;  // mount points a retired worker is still asking
    std::shared_ptr<worker> active;

    static void serve(asker* a, std::shared_ptr<worker> me) {
        std::unique_lock<std::mutex> lk(a->m);
        for (;;) {
            a->work.wait(lk, [&] { return me->retired || a->next < a->queue.size(); });
            if (me->retired) return;
            me->now = a->queue[a->next++];
            me->busy = true;
            me->since = steady::now();
            lk.unlock();
            answer got;
            got.heard = true;
            got.ok = me->now.ask(me->now.entry(), got.s);
            lk.lock();
            me->busy = false;
            if (me->retired) {
                // It answers again: the next pass asks it.
                if (me->now.era == a->era) a->stuck.erase(me->now.entry().path);
                a->done.notify_all();
                return;
            }
            if (me->now.batch == a->batch && me->now.index < a->answers.size()) {
                a->answers[me->now.index] = got;
                // The pass wakes once, when all is heard: it times the
                // call in hand by `since` whenever it wakes anyway.
                if (--a->pending == 0) a->done.notify_all();
            }
        }
    }

    // A worker that takes the queue; false when no thread can be made.
    bool ensure_worker() {
        if (active) return true;
        auto w = std::make_shared<worker>();
        // Signals are the main loop's: a worker never takes one, so a stop
        // or a window change always wakes the loop's own wait.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        bool made = true;
        try {
            std::thread(serve, this, w).detach();
        } catch (...) {
            made = false;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (made) active = w;
        return made;
    }

    // The answers, one per entry, swapped into `into`.
    // Entries whose `wanted` is 0 are not asked (and not heard).
    void ask_all(const entry_list& entries, const std::vector<char>& wanted, jfs_statfs_fn fn,
                 std::chrono::milliseconds limit, std::vector<answer>& into) {
        std::unique_lock<std::mutex> lk(m);
        batch++;
        answers.assign(entries->size(), answer{});
        pending = 0;
        queue.clear();
        next = 0;
        for (size_t k = 0; k < entries->size(); k++) {
            if (k < wanted.size() && !wanted[k]) continue;
            if (!stuck.empty() && stuck.count((*entries)[k].path)) continue;
            queue.push_back({entries, fn, batch, k, era});
            pending++;
        }
        auto until = steady::now() + 2 * limit;
        while (pending > 0) {
            if (next < queue.size() && !ensure_worker()) break;
            work.notify_all();
            auto wake = until;
            if (active && active->busy && active->since + limit < wake)
                wake = active->since + limit;
            done.wait_until(lk, wake);
            auto t = steady::now();
            if (active && active->busy && t >= active->since + limit) {
                // Not answering: skipped until its call returns.
                active->retired = true;
                stuck.insert(active->now.entry().path);
                if (active->now.batch == batch) pending--;
                active.reset();
            }
            if (t >= until) break;
        }
        queue.clear();  // asked again next pass
        next = 0;
        batch++;        // a late answer belongs to no pass
        into.swap(answers);
    }

    void reset() {
        std::lock_guard<std::mutex> lk(m);
        if (active && active->busy) {
            active->retired = true;
            active.reset();
        }
        queue.clear();
        next = 0;
        stuck.clear();
        era++;
        batch++;
    }
};

asker& the_asker() {
    static asker* a = new asker;
    return *a;
}

// The mount table. /proc/self/mountinfo is the kernel's own list for this
// process, with an id per mount: a mount made again on the same point (an
// automounter's) is told from the one before, whose device it may not share.
// /etc/mtab is at best a link to /proc/self/mounts and was once a file kept
// by mount(8), which can be stale; it is read when the kernel's lists are
// missing (a fixture tree). The kernel marks the kept descriptor when the
// table changes (POLLPRI), so a pass reads it only then; a plain file gives
// no such mark and is read every pass.
struct table_source {
    int fd = -1;             // the kernel's table, kept open; it holds no mount point
    bool mountinfo = false;  // the format of what was read
    std::string root;        // the root it was opened under
    std::string text;        // last text read
    std::vector<char> buf;

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // The table's text when it may have changed; false when unchanged or
    // unreadable.
    bool changed(std::string& into, bool& moved) {
        moved = root != root_dir();
        if (moved) text.clear();  // the same text names other paths
        if (fd >= 0 && (moved || g.reread)) close();
        if (fd >= 0) {
            struct pollfd pf {fd, POLLPRI, 0};
            if (poll(&pf, 1, 0) <= 0 || !(pf.revents & (POLLPRI | POLLERR))) return false;
            if (read_whole(fd, buf) < 0) {
                close();
                return false;
            }
            into = text = buf.data();
            return true;
        }
        root = root_dir();
        const char* const sources[] = {"/proc/self/mountinfo", "/proc/self/mounts", "/etc/mtab"};
        int f = -1;
        for (const char* name : sources) {
            f = open_input(root_path(name).c_str());
            if (f >= 0) {
                mountinfo = name == sources[0];
                break;
            }
        }
        if (f < 0) return false;
        long n = read_whole(f, buf);
        struct statfs s {};
        bool kernel = fstatfs(f, &s) == 0 && s.f_type == 0x9fa0;  // procfs
        if (n >= 0 && kernel && !g.reread)
            fd = f;  // the first poll tells of changes made after this read
        else
            ::close(f);
        if (n < 0 || text == buf.data()) return false;
        into = text = buf.data();
        return true;
    }
};

// What a pass heard of each entry of the table, the figures it gives, and
// the capture columns of the run.
struct jfs_state {
    std::vector<jfs> entries;
    asker::entry_list asked;  // what the workers ask: entries as last read
    std::vector<char> wanted;  // of those, the ones the worker asks
    std::vector<char> at_once;  // and the ones the pass asks itself
    bool wanted_cursed = false;  // the mode `wanted` was made for
    std::vector<asker::answer> got;
    std::vector<const jfs_row*> by_column;
    table_source table;
    jfs_statfs_fn ask = kernel_statfs;
    std::chrono::milliseconds limit{1000};
    std::vector<jfs_heard> heard;  // one per entry
    std::vector<jfs_space> space;
    device_columns cols;
    jfs_figures fig;
    tag_def row = make_def(tags::jfsfile);  // the data row over the columns in_row()
    std::vector<value> values;
    // Replay: the mount points of the snapshot's JFSFILE row, which the
    // figures point at in place of the table's entries.
    bool replayed = false;
    std::vector<jfs> replay_entries;
    std::vector<double> replay_used;  // as the row has it (a float would not hold any value)
};
jfs_state st;

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void refresh_table() {
    std::string text;
    bool moved = false;
    bool now_read = st.table.changed(text, moved);
    if (moved) st.entries.clear();
    if (moved || now_read) st.asked.reset();
    if (!now_read) return;
    std::vector<jfs> now = jfs_parse_table(text, st.table.mountinfo);
    for (jfs& e : now) {
        // The device it had stays recorded while the same mount is listed.
        for (const jfs& old : st.entries)
            if (old.name == e.name && old.device == e.device && old.type == e.type &&
                old.id == e.id) {
                e.dev_known = old.dev_known;
                e.dev = old.dev;
            }
    }
    st.entries = std::move(now);
}

// Filesystems whose sizes the kernel keeps in memory: no server, no
// daemon, nothing that can keep a call waiting (the kernel's own ones too;
// not autofs, which mounts on a walk, nor fuse or overlay, which ask others).
bool local_type(const std::string& type) {
    static const char* const local[] = {
        "ext2",   "ext3",    "ext4",     "xfs",        "btrfs",  "tmpfs",     "devtmpfs",
        "ramfs",  "vfat",    "msdos",    "exfat",      "f2fs",   "jfs",       "reiserfs",
        "proc",   "sysfs",   "cgroup",   "cgroup2",    "devpts", "mqueue",    "debugfs",
        "tracefs", "securityfs", "pstore", "bpf",      "configfs", "hugetlbfs", "efivarfs"};
    for (const char* t : local)
        if (type == t) return true;
    return false;
}

// The pass itself asks a mount point of a local filesystem when the path
// to it crosses only local ones too (a walk through a hung server's
// directory would wait on the server); the others go to the worker, with
// its deadline.
bool answers_at_once(const std::vector<jfs>& v, size_t k) {
    const std::string& name = v[k].name;
    if (!local_type(v[k].type)) return false;
    for (const jfs& f : v) {
        const std::string& up = f.name;
        bool crosses = up == "/" || (name.size() > up.size() && name.compare(0, up.size(), up) == 0 &&
                                     name[up.size()] == '/');
        if (crosses && &f != &v[k] && !local_type(f.type)) return false;
    }
    return true;
}

// Each entry asked; what the pass heard, the device check applied.
void ask_entries() {
    size_t n = st.entries.size();
    st.heard.assign(n, jfs_heard::not_answering);
    st.space.assign(n, jfs_space{});
    if (!st.asked || st.asked->size() != n || st.wanted_cursed != (g.cursed != 0)) {
        st.asked = std::make_shared<const std::vector<jfs>>(st.entries);
        st.wanted_cursed = g.cursed != 0;
        // A capture writes only what its rule passes: the kernel's own
        // filesystems there are not asked at all (the panel lists them).
        st.wanted.assign(n, 1);
        if (!g.cursed)
            for (size_t k = 0; k < n; k++) st.wanted[k] = jfs_captured(st.entries[k].name);
        st.at_once.assign(n, 0);
        for (size_t k = 0; k < n; k++)
            if (st.wanted[k] && answers_at_once(st.entries, k)) {
                st.at_once[k] = 1;
                st.wanted[k] = 0;
            }
    }
    // One not asked stays "not answering", which no capture row reads.
    the_asker().ask_all(st.asked, st.wanted, st.ask, st.limit, st.got);
    for (size_t k = 0; k < n && k < st.got.size(); k++) {
        if (!st.at_once[k]) continue;
        asker::answer& a = st.got[k];
        a = asker::answer{};
        a.heard = true;
        a.ok = st.ask(st.entries[k], a.s);
    }
    for (size_t k = 0; k < n && k < st.got.size(); k++) {
        jfs& e = st.entries[k];
        const asker::answer& a = st.got[k];
        if (!a.heard) continue;
        st.space[k] = a.s;
        if (a.s.absent) {
            st.heard[k] = jfs_heard::not_mounted;
            continue;
        }
        if (!e.dev_known) {
            e.dev_known = true;
            e.dev = a.s.dev;
        }
        if (a.s.dev != e.dev)
            st.heard[k] = jfs_heard::not_mounted;  // the filesystem beneath
        else
            st.heard[k] = a.ok ? jfs_heard::space : jfs_heard::failed;
    }
}

}  // namespace

namespace {

// A mount point listed again is the later mount, in the earlier's place.
void add_entry(std::vector<jfs>& v, jfs e) {
    e.device = e.device.substr(0, 63);
    e.type = e.type.substr(0, 8);
    e.path = root_path(e.name.c_str());
    for (jfs& old : v)
        if (old.name == e.name) {
            old = std::move(e);
            return;
        }
    if (static_cast<int>(v.size()) < max_jfs) v.push_back(std::move(e));
}

// The kernel writes a blank, tab, newline or backslash in a name as \ooo.
std::string unescape(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            r += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            r += s[i];
        }
    }
    return r;
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the id,
// the mount point (fifth), and after "-" the type and the source.
void parse_mountinfo(const std::string& text, std::vector<jfs>& v) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        std::vector<std::string_view> w;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') i++;
            size_t j = i;
            while (j < line.size() && line[j] != ' ') j++;
            if (j > i) w.push_back(line.substr(i, j - i));
            i = j;
        }
        size_t dash = 6;
        while (dash < w.size() && w[dash] != "-") dash++;
        if (w.size() < 5 || dash + 2 >= w.size()) continue;  // not a mount line
        char* stop = nullptr;
        std::string id(w[0]);
        long n = strtol(id.c_str(), &stop, 10);
        jfs e;
        e.name = unescape(w[4]);
        if (e.name.empty()) break;
        e.id = stop && *stop == '\0' && n >= 0 ? n : -1;
        e.type = unescape(w[dash + 1]);
        e.device = unescape(w[dash + 2]);
        add_entry(v, std::move(e));
    }
}

}  // namespace

std::vector<jfs> jfs_parse_table(const std::string& text, bool mountinfo) {
    std::vector<jfs> v;
    if (text.empty()) return v;
    if (mountinfo) {
        parse_mountinfo(text, v);
        return v;
    }
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!f) return v;
    struct mntent m {};
    char buf[4096];
    while (getmntent_r(f, &m, buf, sizeof buf)) {
        jfs e;
        e.name = m.mnt_dir ? m.mnt_dir : "";
        if (e.name.empty()) break;  // an empty name ends the list
        e.device = m.mnt_fsname ? m.mnt_fsname : "";
        e.type = m.mnt_type ? m.mnt_type : "";
        add_entry(v, std::move(e));
    }
    fclose(f);
    return v;
}

bool jfs_pseudo(const std::string& n) {
    return starts(n, "/proc/") || starts(n, "/sys/") || starts(n, "/dev/") || n == "/proc" ||
           n == "/sys" || n == "/dev" || n == "/rpc_pipe";
}

bool jfs_captured(const std::string& n) {
    return !starts(n, "/proc") && !starts(n, "/sys") && !starts(n, "/dev/pts") &&
           !starts(n, "/dev/shm") && !starts(n, "/var/lib/nfs/rpc");
}

jfs_row jfs_figure(const jfs& e, jfs_heard h, const jfs_space& s) {
    jfs_row r;
    r.entry = &e;
    r.captured = h != jfs_heard::not_mounted && jfs_captured(e.name);
    r.device = e.device.size() > 19 ? e.device.substr(e.device.size() - 20) : e.device;
    bool ok = h == jfs_heard::space;
    if (h == jfs_heard::not_mounted) {
        r.kind = jfs_kind::not_mounted;
    } else if (h == jfs_heard::not_answering) {
        r.kind = jfs_kind::not_answering;
    } else if (jfs_pseudo(e.name)) {
        r.kind = jfs_kind::pseudo;
    } else if (!ok) {
        r.kind = jfs_kind::failed;
    } else if (s.blocks == 0) {
        r.kind = jfs_kind::zero_blocks;
    } else {
        r.kind = jfs_kind::sized;
        // The counts are in fragments; bsize is only the preferred I/O size.
        uint64_t unit = s.frsize ? s.frsize : s.bsize;
        float b = unit ? static_cast<float>(unit) : 4096.0f;
        r.size_mb = b * static_cast<float>(s.blocks) / 1024.0f / 1024.0f;
        uint64_t avail = s.bavail ? s.bavail : s.bfree;
        r.free_mb = b * static_cast<float>(avail) / 1024.0f / 1024.0f;
        float free_all = b * static_cast<float>(s.bfree) / 1024.0f / 1024.0f;
        double size = static_cast<double>(r.size_mb);
        r.used = (size - static_cast<double>(free_all)) / size * 100.0 + 1.0;
        if (r.used > 100.0) r.used = 100.0;
    }
    // Without a size (failed, zero blocks, not answering) the per cent is unknown.
    if (ok && s.blocks != 0) {
        r.known = true;
        uint64_t used = s.bfree < s.blocks ? s.blocks - s.bfree : 0;
        r.capture_used = static_cast<float>(used) / static_cast<float>(s.blocks) * 100.0f;
    }
    return r;
}

void set_jfs_statfs(jfs_statfs_fn f) { st.ask = f ? f : kernel_statfs; }

void set_jfs_deadline_ms(int ms) { st.limit = std::chrono::milliseconds(ms > 0 ? ms : 1); }

const jfs_figures& jfs_derived() { return st.fig; }

namespace {

const tag_decl* const jfs_tags[] = {&tags::jfsfile};

void jfs_read() {
    refresh_table();
    ask_entries();
}

void jfs_derive() {
    st.fig.rows.clear();
    for (size_t k = 0; k < st.entries.size() && k < st.heard.size(); k++)
        st.fig.rows.push_back(jfs_figure(st.entries[k], st.heard[k], st.space[k]));
}

// The rows carry the mount points and the capture's per cent used only.
void jfs_replay_draw() {
    title_bar(padjfs, "Filesystems");
    mvwprintw(padjfs, 1, 0, "Filesystem            SizeMB  FreeMB   Use%% Type     MountPoint");
    int row = 2;
    for (size_t k = 0; k < st.fig.rows.size(); k++) {
        const jfs_row& r = st.fig.rows[k];
        if (r.known)
            mvwprintw(padjfs, row, 0, "%-20s %7s %7s %5.1f%% %-8s %s", "-", "-", "-",
                      st.replay_used[k], "-", r.entry->name.c_str());
        else
            mvwprintw(padjfs, row, 0, "%-43s not mounted", r.entry->name.c_str());
        row++;
    }
    mvwprintw(padjfs, row++, 0, "Device, size, free and type: %s", not_captured_text);
    place_pad(padjfs, row);
}

// Replay: the JFSFILE row of the snapshot, a column by mount point; an
// empty field is a mount point that was not mounted then.
const char* jfs_replay(const capture_file& snap, bool) {
    const capture_row* r = first_row(snap, "JFSFILE");
    if (!r) return "";
    const std::vector<std::string>* cols = snap.tags.at("JFSFILE").columns_of(*r);
    if (!cols) return "";
    st.replayed = true;
    st.fig.rows.clear();
    st.replay_entries.assign(cols->size(), jfs{});
    st.replay_used.assign(cols->size(), 0.0);
    for (size_t k = 0; k < cols->size(); k++) {
        jfs& e = st.replay_entries[k];
        e.name = (*cols)[k];
        jfs_row x;
        x.entry = &e;
        x.known = replay_value(snap, "JFSFILE", *r, e.name, st.replay_used[k]);
        x.kind = x.known ? jfs_kind::sized : jfs_kind::not_mounted;
        x.captured = x.known;
        st.fig.rows.push_back(x);
    }
    return nullptr;
}

void jfs_draw() {
    if (st.replayed) {
        jfs_replay_draw();
        return;
    }
    title_bar(padjfs, "Filesystems");
    mvwprintw(padjfs, 1, 0, "Filesystem            SizeMB  FreeMB  Use%% Type     MountPoint");
    int k = 0;
    for (const jfs_row& r : st.fig.rows) {
        const jfs& e = *r.entry;
        // As df does: the kernel's own filesystems only on request ("F").
        if (!g.show_pseudo && (r.kind == jfs_kind::pseudo || pseudo_filesystem(e.type))) continue;
        int row = k + 2;
        switch (r.kind) {
            case jfs_kind::not_mounted:
                mvwprintw(padjfs, row, 0, "%-14s", e.name.c_str());
                mvwprintw(padjfs, row, 43, "%-8s not mounted", e.type.c_str());
                break;
            case jfs_kind::not_answering:
                mvwprintw(padjfs, row, 0, "%-14s", e.name.c_str());
                mvwprintw(padjfs, row, 43, "%-8s not answering", e.type.c_str());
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

// The header row over every mount point the run has given a column.
void write_header() {
    std::vector<std::string> names;
    for (size_t k = 0; k < st.cols.size(); k++) names.push_back(field_text(st.cols.name(k)));
    tag_def t = make_def(tags::jfsfile);
    for (const std::string& n : names) t.columns.push_back({n.c_str()});
    out().header(t, g.hostname.c_str());
    st.cols.header_written();
}

// Mounts seen mounted for the first time take the next columns.
void add_columns() {
    for (const jfs_row& r : st.fig.rows)
        if (r.captured) st.cols.column(r.entry->name);
}

void jfs_rows() {
    add_columns();
    if (st.cols.header_due()) write_header();
    std::vector<const jfs_row*>& by_column = st.by_column;
    by_column.assign(st.cols.size(), nullptr);
    for (const jfs_row& r : st.fig.rows) {
        if (!r.captured) continue;
        int c = st.cols.find(r.entry->name);
        if (c >= 0) by_column[static_cast<size_t>(c)] = &r;
    }
    size_t n = st.cols.in_row();
    // Made again only when a mount adds a column.
    if (st.row.columns.size() != n) st.row.columns.assign(n, column{""});
    std::vector<value>& v = st.values;
    v.clear();
    for (size_t k = 0; k < n; k++) {
        // Gone, not answering, or without a size: no value rather than a
        // made-up one. %used is no rate, so a new mount's first value stands.
        const jfs_row* r = by_column[k];
        v.push_back(r && r->known ? value(r->capture_used) : value::missing());
    }
    out().row(st.row, v);
}

void jfs_header_rows() {
    jfs_read();
    jfs_derive();
    add_columns();
    write_header();
}

void jfs_reset() {
    st.table.close();
    the_asker().reset();
    st = jfs_state{};
}

}  // namespace

namespace {
const section_pad jfs_pads[] = {{&padjfs, 256, 150}};
const char* const jfs_help[] = {
    "\tj   = File Systems ",
    "\tF   = File Systems: pseudo ones (proc, sysfs, cgroup ...) shown or hidden",
};
const panel_words jfs_words[] = {{6, 33, "j = JFS Usage Stats F=pseudo ones"}};
}  // namespace

const section jfs_section = {
    .name = "jfs",
    .enabled = [] { return g.show_jfs != 0; },
    .read = jfs_read,
    .derive = jfs_derive,
    .draw = jfs_draw,
    .rows = jfs_rows,
    .header_rank = 10,
    .header_rows = jfs_header_rows,
    .reset = jfs_reset,
    .show = &g.show_jfs,
    .capture_show = 1,
    .keys = "JjF",
    .key =
        [](char c) {
            if (c == 'J' || c == 'j') toggle(g.show_jfs);
            if (c == 'F') toggle(g.show_pseudo);
        },
    .pads = jfs_pads,
    .help_rank = 13,
    .help_lines = jfs_help,
    .panel_help = jfs_words,
    .tags = jfs_tags,
    .replay = jfs_replay,
    .panel_title = "Filesystems",
};

}  // namespace vrix
