/*
 * Adds up the per-disk figures of the disk section into groups named by the user, and gives them
 * out as a panel and as capture rows. load_dgroup fills the shared state with group names and
 * member lists; dgroup_derive then finds the members by name in the current disk reading and
 * leaves one set of figures per group, which the drawing and row code only reads. The disk figures
 * of a pass must therefore be ready before dgroup_derive runs. In replay the state is rebuilt from
 * a snapshot's rows instead, and the disk rows serve for member counts and totals.
 */
#include "sections/dgroup.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <algorithm>

#include "capture/capture.h"
#include "capture/schema.h"
#include "capture/tags.h"
#include "model/state.h"
#include "model/userfile.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "sections/disk.h"
#include "sections/replay.h"

namespace vrix {

namespace {

// name, members and fig run in parallel: index k is the same group in each. Whoever adds a group
// has to push to name and members together, and dgroup_derive sizes fig to match name.
struct dgroup_state {
    std::vector<std::string> name;
    std::vector<std::vector<std::string>> members;  // disk names, in slot order
    int total_disks = 0;
    std::vector<dgroup_fig> fig;
    // The panel's totals: every disk of any group once.
    int total_present = 0, total_rated = 0;
    float total_busy = 0, total_read = 0, total_write = 0, total_xfers = 0;
    bool has_members = false;  // a group names at least one disk
    // Holds for one pass, when disk_first_time_take says that no disk panel has been shown yet;
    // dgroup_draw then prints the wait text instead of figures.
    bool waiting = false;
    bool replayed = false;     // figures from a capture's DG rows
};
dgroup_state st;

// A value of the first row of `tag` by column name.
bool value_of(const capture_file& snap, const std::string& tag, const std::string& column,
              double& v) {
    // A snapshot without a row of this tag gives false and leaves v as the caller set it.
    const capture_row* r = first_row(snap, tag);
    return r && replay_value(snap, tag, *r, column, v);
}

// '/' belongs to a word so that a device name such as cciss/c0d0 stays in one piece. The cast is
// needed because isalnum is undefined for a negative char, which a byte above 127 can be.
bool word_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '/';
}

// Sums the raw rises of the members over the pass and divides by the elapsed time once at the end.
// Busy is the exception: it arrives as a percentage and is averaged.
void dgroup_derive() {
    const std::vector<disk_fig>& each = disk_derived().each;
    double e = g.elapsed > 0 ? g.elapsed : 0;
    auto rate = [e](double v) { return e > 0 ? v / e : 0.0; };
    // The loop below adds straight into fields such as f.reads, so the figures of the last pass
    // have to be cleared here or they would pile up.
    st.fig.assign(st.name.size(), dgroup_fig{});
    // Per disk of this reading: the last group that counted it, and whether
    // the totals have.
    std::vector<int> in_group(each.size(), -1);
    std::vector<char> in_total(each.size(), 0);
    st.total_present = st.total_rated = 0;
    st.total_busy = st.total_read = st.total_write = st.total_xfers = 0;
    st.has_members = false;
    for (size_t k = 0; k < st.name.size(); k++) {
        dgroup_fig& f = st.fig[k];
        double busy = 0, rkb = 0, wkb = 0, xf = 0, time = 0;
        // Set by a name alone, whether or not the disk is present, so a group whose disks are all
        // gone still gets its row in the panel.
        if (!st.members[k].empty()) st.has_members = true;
        for (const std::string& m : st.members[k]) {
            // The position comes from the name index of the reading, while `each` holds the
            // derived figures, so it is checked against the length of `each` before it is used.
            int i = disk_position(m);
            if (i < 0 || i >= static_cast<int>(each.size())) continue;  // not there now
            // The mark is the group number, so it needs no clearing between groups. A disk in
            // groups 0 and 2 is marked 0, then 2, and counts in both; a second mention within
            // group 2 finds the mark equal and is passed over.
            if (in_group[i] == static_cast<int>(k)) continue;         // named twice
            in_group[i] = static_cast<int>(k);
            const disk_fig& d = each[i];
            f.disks++;
            // Taken before the rate test below, so a disk without a rate still counts as present
            // in the totals but adds nothing to the sums.
            bool first = !in_total[i];
            in_total[i] = 1;
            if (first) st.total_present++;
            // A new disk has no rate yet. Counting it in f.rated would pull the average busy
            // figure down with a zero.
            if (!d.rated) continue;
            if (first) {
                st.total_rated++;
                st.total_busy += static_cast<float>(d.busy);
                st.total_read += static_cast<float>(d.read);
                st.total_write += static_cast<float>(d.write);
                st.total_xfers += static_cast<float>(d.xfers_s);
            }
            f.rated++;
            busy += d.busy;
            rkb += d.d_rkb;
            wkb += d.d_wkb;
            xf += d.d_xfers;
            time += d.d_time;
            f.reads += d.d_reads;
            f.rmerge += d.d_rmerge;
            f.writes += d.d_writes;
            f.wmerge += d.d_wmerge;
            f.rserv += d.d_rmsec;
            f.wserv += d.d_wmsec;
            f.inflight += static_cast<double>(d.inflight);
        }
        // The mean over the members with a rate: 30% and 50% give 40%. A group without such
        // members keeps 0, and f.rated tells that apart from an idle group.
        f.busy = f.rated ? busy / f.rated : 0.0;
        f.read = rate(rkb);
        f.write = rate(wkb);
        f.xfers = rate(xf);
        // Both parts are rises over the same interval, so the time cancels out: 800 KB in 100
        // transfers gives 8 KB. No data or no transfers gives 0 rather than a division by zero.
        f.bsize = rkb + wkb == 0 || xf == 0 ? 0.0 : (rkb + wkb) / xf;
        // Up to here these four fields held rises; now they become rates per second. The service
        // times and the I/O in flight stay as plain sums.
        f.reads = rate(f.reads);
        f.rmerge = rate(f.rmerge);
        f.writes = rate(f.writes);
        f.wmerge = rate(f.wmerge);
        // The disk section keeps busy time from diskstats in hundredths of a second, so this
        // brings it back to milliseconds: a rise of 350 becomes 3500.
        f.iotime = time * 10;
    }
    // disk_first_time_take clears the flag as it reads it, so it has to stand last: the other
    // tests keep it from being used up in a pass where this panel would not show the wait text.
    st.waiting = g.cursed && g.show_dgroup && g.dgroup_loaded == 2 && st.has_members &&
                 disk_first_time_take();
}

void dgroup_draw() {
    int groups = static_cast<int>(st.name.size());
    // Text written below the last row of a pad is lost, so the pad grows with the number of groups
    // before anything is drawn.
    if (paddg && getmaxy(paddg) < groups + 5) wresize(paddg, groups + 5, getmaxx(paddg));
    title_bar(paddg, "Disk-Group-I/O");
    // Replay does not go through load_dgroup, so st.replayed stands in for the loaded mark here.
    if ((g.dgroup_loaded != 2 && !st.replayed) || !st.has_members) {
        mvwprintw(paddg, 1, 1, "No Disk Groups found use -g groupfile when starting vrix");
    } else if (st.waiting) {
        mvwprintw(paddg, 1, 1, "Please wait - collecting disk data");
    } else {
        mvwprintw(paddg, 1, 1,
                  "Name          Disks AvgBusy Read|Write-KB/s  TotalMB/s   xfers/s BlockSizeKB");
        for (int k = 0; k < groups; k++) {
            const dgroup_fig& f = st.fig[k];
            if (st.replayed && !f.rated) {
                // No figures in this snapshot: none shown.
                mvwprintw(paddg, k + 2, 1, "%-14s   %3d", st.name[k].c_str(), f.disks);
                continue;
            }
            // Worked out from the two rates shown beside it, so 400 KB/s at 50 transfers per
            // second prints 8.0.
            float rw = static_cast<float>(f.read + f.write);
            float xs = static_cast<float>(f.xfers);
            float size = rw == 0 || xs == 0 ? 0.0f : rw / xs;
            mvwprintw(paddg, k + 2, 1, "%-14s   %3d %5.1f%% %9.1f|%-9.1f %6.1f %9.1f %6.1f ",
                      st.name[k].c_str(), f.disks, f.busy, f.read, f.write,
                      (f.read + f.write) / 1024, f.xfers, static_cast<double>(size));
        }
        float read = st.total_read, write = st.total_write;
        // Weighs each disk once, even one that sits in several groups, so this can differ from the
        // mean of the group rows above.
        float busy = st.total_rated ? st.total_busy / static_cast<float>(st.total_rated) : 0.0f;
        mvwprintw(paddg, groups + 2, 1, "Groups=%2d TOTALS %3d %5.1f%% %9.1f|%-9.1f %6.1f %9.1f",
                  groups, st.total_present, static_cast<double>(busy), static_cast<double>(read),
                  static_cast<double>(write), static_cast<double>((read + write) / 1024),
                  static_cast<double>(st.total_xfers));
    }
    // The title takes row 0, the headings row 1, the groups start at row 2 and the totals stand at
    // groups + 2, which makes groups + 3 rows.
    place_pad(paddg, groups + 3);
}

// Ties a row's tag and title to the member of dgroup_fig that it carries, so dg_row and
// list_dgroup can handle any kind with the same loop.
struct dg_kind {
    const char* tag;
    const char* title;
    const char* rrd;  // "": capture form in rrd mode too
    double dgroup_fig::*v;
    dg_kind(const tag_decl& d, double dgroup_fig::*m) : tag(d.tag), title(d.title), rrd(d.rrd), v(m) {}
};
const dg_kind basic[] = {
    {tags::dgbusy, &dgroup_fig::busy},   {tags::dgread, &dgroup_fig::read},
    {tags::dgwrite, &dgroup_fig::write}, {tags::dgsize, &dgroup_fig::bsize},
    {tags::dgxfer, &dgroup_fig::xfers},
};
const dg_kind extended[] = {
    {tags::dgreads, &dgroup_fig::reads},       {tags::dgreadmerge, &dgroup_fig::rmerge},
    {tags::dgreadserv, &dgroup_fig::rserv},    {tags::dgwrites, &dgroup_fig::writes},
    {tags::dgwritemerge, &dgroup_fig::wmerge}, {tags::dgwriteserv, &dgroup_fig::wserv},
    {tags::dginflight, &dgroup_fig::inflight}, {tags::dgiotime, &dgroup_fig::iotime},
};
// Has to name the kinds of both tables above, five basic and eight extended; a new kind needs an
// entry in its table and one here.
const tag_decl* const dg_tags[] = {
    &tags::dgbusy,   &tags::dgread,       &tags::dgwrite,     &tags::dgsize,
    &tags::dgxfer,   &tags::dgreads,      &tags::dgreadmerge, &tags::dgreadserv,
    &tags::dgwrites, &tags::dgwritemerge, &tags::dgwriteserv, &tags::dginflight,
    &tags::dgiotime};

// Asked for the header rows and again for the data rows, so both cover the same kinds. It is false
// until the first disk reading has settled the source.
bool extended_rows() { return g.extended_disk == 1 && disk_mode() == disk_diskstats; }

// Writes one line with a field per group, in the order of st.name that list_dgroup uses for the
// headings. A group without figures still takes its separator, so the groups after it stay under
// their own names.
void dg_row(const dg_kind& k, std::string& s) {
    bool rrd = g.show_rrd && *k.rrd;
    if (rrd)
        s.append("rrdtool update ").append(k.rrd).append(" ");
    else
        s.append(k.tag).append(",");
    s.append(tag());
    for (const dgroup_fig& f : st.fig) {
        s += rrd ? ':' : ',';
        if (!f.rated) {
            if (rrd) s += 'U';  // a data row leaves the field empty
            continue;
        }
        double v = f.*k.v;
        // The busy figure is written as single precision keeps it.
        if (k.v == &dgroup_fig::busy) v = static_cast<double>(static_cast<float>(v));
        format_value(s, form::f1, value(v));
    }
    s += '\n';
}

void dgroup_rows() {
    if (g.dgroup_loaded != 2) return;
    std::string s;
    for (const dg_kind& k : basic) dg_row(k, s);
    if (extended_rows())
        for (const dg_kind& k : extended) dg_row(k, s);
    out().text(s);
}

void dgroup_reset() { st = dgroup_state{}; }

// --- replay

// The groups' members as the capture's BBBG rows name them, read once from the
// start of the replayed file (its start block, or the head of a sorted file:
// every BBBG row comes before the first data row either way).
struct replay_groups {
    // The file the members came from. When the replay moves to another file the paths differ and
    // replay_members reads afresh.
    std::string path;
    bool read = false;
    std::map<std::string, std::vector<std::string>> members;
};
replay_groups groups;

const std::map<std::string, std::vector<std::string>>& replay_members() {
    if (groups.read && groups.path == g.replay_file) return groups.members;
    groups = replay_groups{};
    groups.path = g.replay_file;
    // Set before the file is opened, so a file that cannot be opened gives an empty map and is not
    // tried again for each snapshot.
    groups.read = true;
    FILE* f = fopen(g.replay_file.c_str(), "re");
    if (!f) return groups.members;
    std::vector<std::vector<std::string>> rows;
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, f)) > 0) {
        std::string_view l(line, static_cast<size_t>(n));
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
        std::vector<std::string> r = split_row(l);
        // Stops at the first data row: a ZZZZ row, a row with its snapshot in the second field, or
        // a sorted row with a key in front of it. A long capture is thus read no further than its
        // head.
        if (r.size() >= 2 && (r[0] == "ZZZZ" || snapshot_number(r[1]) >= 0 ||
                              (r.size() >= 3 && snapshot_key(r[1]) && snapshot_number(r[2]) >= 0)))
            break;
        // Row "000" holds the column titles that list_dgroup writes, not a group. Three fields are
        // the least, as the name is taken from the third below.
        if (r.size() >= 3 && r[0] == "BBBG" && r[1] != "000") rows.push_back(std::move(r));
    }
    free(line);
    fclose(f);
    // In row order ("001", "002", ...), so a continuation follows its group.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return atoi(a[1].c_str()) < atoi(b[1].c_str()); });
    static const std::string more = " continued";
    for (const auto& r : rows) {
        // Undoes the split made by list_dgroup: a group "fast" of 200 disks comes as "fast" with
        // 128 and "fast continued" with 72, and both lists end up under "fast". A name already
        // known in full is left uncut, and the length test keeps the subtraction from wrapping
        // round.
        std::string name = r[2];
        if (!groups.members.count(name) && name.size() > more.size() &&
            name.compare(name.size() - more.size(), more.size(), more) == 0)
            name.resize(name.size() - more.size());
        std::vector<std::string>& m = groups.members[name];
        m.insert(m.end(), r.begin() + 3, r.end());
    }
    return groups.members;
}

// Returns null when the panel can be drawn, else the text to show in its place, which may be
// empty. The group figures are taken as recorded and not summed again from the disks.
const char* replay_dgroup_panel(const capture_file& snap, bool first_visit) {
    const std::string busy_tag = tags::dgbusy.tag;
    const capture_row* busy = first_row(snap, busy_tag);
    const std::vector<std::string>* names =
        busy ? snap.tags.at(busy_tag).columns_of(*busy) : nullptr;
    if (!names || names->empty()) {
        // DG headers without names: a capture taken without -g.
        auto t = snap.tags.find(busy_tag);
        return t != snap.tags.end() || first_row(snap, tags::diskbusy.tag)
                   ? "no disk groups in this capture (taken without -g)"
                   : "";
    }
    // The disks of this snapshot, for the members' count and the totals.
    disk_replay(snap, first_visit);
    const std::vector<disk_fig>& each = disk_derived().each;
    // Points into the disk section's figures, so disk_replay must have run already and must not
    // run again while this map is in use.
    std::map<std::string, const disk_fig*> disk;
    for (const disk_fig& d : each) disk.emplace(d.name, &d);
    const auto& members = replay_members();
    st = dgroup_state{};
    st.replayed = true;
    // The member lists stay empty in replay, so this is set by hand; without it dgroup_draw would
    // report that there are no groups.
    st.has_members = true;
    std::set<std::string> counted;
    for (const std::string& name : *names) {
        if (static_cast<int>(st.name.size()) >= dgroup_max_groups) break;
        st.name.push_back(name);
        dgroup_fig f;
        auto m = members.find(name);
        std::set<std::string> mine;
        if (m != members.end())
            for (const std::string& d : m->second) {
                auto at = disk.find(d);
                // `mine` stops a disk named twice in one group, and `counted` further down stops a
                // disk shared between groups from entering the totals twice.
                if (at == disk.end() || !mine.insert(d).second) continue;
                f.disks++;
                if (!counted.insert(d).second) continue;
                const disk_fig& x = *at->second;
                st.total_present++;
                st.total_rated++;
                st.total_busy += static_cast<float>(x.busy);
                st.total_read += static_cast<float>(x.read);
                st.total_write += static_cast<float>(x.write);
                st.total_xfers += static_cast<float>(x.xfers_s);
            }
        double b = 0, r = 0, w = 0, x = 0, z = 0;
        // All five figures must be present. If one is missing the group stays unrated, and
        // dgroup_draw shows its name and disk count alone. Here f.rated is a plain yes or no, not
        // a count of disks.
        if (replay_value(snap, busy_tag, *busy, name, b) &&
            value_of(snap, tags::dgread.tag, name, r) && value_of(snap, tags::dgwrite.tag, name, w) &&
            value_of(snap, tags::dgxfer.tag, name, x) && value_of(snap, tags::dgsize.tag, name, z)) {
            f.rated = 1;
            f.busy = b;
            f.read = r;
            f.write = w;
            f.xfers = x;
            f.bsize = z;
        }
        st.fig.push_back(f);
        // Keeps members as long as name, since other code indexes both with the same k.
        st.members.emplace_back();
    }
    return nullptr;
}

}  // namespace

namespace {
const section_pad dgroup_pads[] = {{&paddg, 256, 150, "Disk-Group-I/O"}};
const char* const dgroup_help[] = {"\tg   = User Defined Disk Groups"};
const panel_words dgroup_words[] = {
    {10, 0, "g = User Defined Disk Groups [start vrix with -g <filename>]"}};
}  // namespace

// With a screen the panel's toggle switches the section on; without one it runs once a group file
// has been loaded. It follows the disk section because its figures are sums of that section's.
const section dgroup_section = {
    .name = "disk groups",
    .enabled = [] { return g.cursed ? g.show_dgroup != 0 : g.dgroup_loaded == 2; },
    .derive = dgroup_derive,
    .draw = dgroup_draw,
    .rows = dgroup_rows,
    .header_rank = 9,
    .header_rows = list_dgroup,
    .reset = dgroup_reset,
    .show = &g.show_dgroup,
    .keys = "g",
    .pads = dgroup_pads,
    .rates = true,
    .follows = &disk_section,
    .help_rank = 12,
    .help_lines = dgroup_help,
    .panel_help = dgroup_words,
    .tags = dg_tags,
    .replay = replay_dgroup_panel,
};

const char* save_word(const char* in, char* out, size_t cap) {
    size_t n = 0;
    while (*in && word_char(*in)) {
        // Characters that do not fit are dropped but still walked over, so the tail of a long word
        // is not taken for the next one. From "fast: sda" the word is "fast" and the return value
        // points at "sda".
        if (n + 1 < cap) out[n++] = *in;
        in++;
    }
    if (cap) out[n] = '\0';
    while (*in && !isalnum(static_cast<unsigned char>(*in))) in++;
    return in;
}

namespace {
// The group file as the user gave it: only a regular file of bounded size.
bool read_group_file(const char* path, std::string& text) {
    std::string why;
    if (read_user_file(path, dgroup_file_max, text, why) == 0) return true;
    fprintf(stderr, "opening disk group file: %s\n", why.c_str());
    fprintf(stderr, "ERROR: failed to open %s\n", path);
    return false;
}
}  // namespace

bool dgroup_file_readable(const char* path) {
    std::string text;
    return read_group_file(path, text);
}

// A second call does nothing once the file is loaded. Disk names are checked against the present
// reading, so one should have been made before; a name not found brings a message but is kept as a
// member.
int load_dgroup() {
    if (g.dgroup_loaded == 2) return 0;
    st = dgroup_state{};
    const char* path = g.dgroup_filename ? g.dgroup_filename : "";
    std::string text;
    if (!read_group_file(path, text)) return -1;
    std::string word, line;
    size_t at = 0;
    int number = 0;
    while (static_cast<int>(st.name.size()) < dgroup_max_groups && at < text.size()) {
        // Each line with its newline, as the messages show it.
        size_t end = text.find('\n', at);
        // The last line may lack its newline; it then ends with the text.
        end = end == std::string::npos ? text.size() : end + 1;
        line.assign(text, at, end - at);
        at = end;
        number++;
        // A word is never longer than its line.
        word.assign(line.size() + 1, '\0');
        const char* s = save_word(line.c_str(), word.data(), word.size());
        // A line that does not start with a word character, such as an empty line or one that
        // begins with a blank or '#', gives no name. It is reported and skipped, yet still counted
        // in `number`.
        if (word[0] == '\0') {
            user_message("ERROR vrix:ignoring odd line in diskgroup file \"%s\"\n", line.c_str());
            continue;
        }
        // `word` is a buffer of fixed length, so c_str() is what cuts it at the terminator;
        // copying `word` itself would carry the padding along.
        std::string group = word.c_str();
        std::vector<std::string> members;
        while (*s && static_cast<int>(members.size()) < dgroup_max_disks) {
            s = save_word(s, word.data(), word.size());
            if (word[0] == '\0') continue;
            if (disk_position(word.c_str()) >= 0) {
                members.emplace_back(word.c_str());
                st.total_disks++;
            } else {
                user_message(
                    "ERROR vrix:diskgroup file - failed to find disk=%s for group=%s disks "
                    "known=%d\n",
                    word.c_str(), group.c_str(), g.disks);
                members.emplace_back(word.c_str());  // it counts once it is there
            }
        }
        if (members.empty())
            user_message("ERROR vrix:diskgroup file - group=%s on line %d has no disk\n",
                         group.c_str(), number);
        st.name.push_back(group);
        st.members.push_back(std::move(members));
    }
    g.dgroup_loaded = 2;
    return 0;
}

const std::vector<std::string>& dgroup_names() { return st.name; }
const std::vector<std::vector<std::string>>& dgroup_members() { return st.members; }

// The BBBG rows share one running number across groups and continuation rows, which replay_members
// later sorts by. The headings for the DG rows follow.
void list_dgroup() {
    std::string s;
    if (!st.name.empty()) {
        char buf[64];
        snprintf(buf, sizeof buf, "BBBG,%03d,User Defined Disk Groups Name,Disks\n", 0);
        s += buf;
        int n = 1;
        for (size_t k = 0; k < st.name.size(); k++) {
            snprintf(buf, sizeof buf, "BBBG,%03d,", n++);
            s.append(buf).append(st.name[k]);
            const std::vector<std::string>& m = st.members[k];
            for (size_t i = 0; i < m.size(); i++) {
                // A group takes at most two rows, as the split happens at this one place: 300
                // disks give 128 and then 172.
                if (i == 128) {
                    snprintf(buf, sizeof buf, "\nBBBG,%03d,", n++);
                    s.append(buf).append(st.name[k]).append(" continued");
                }
                s.append(",").append(field_text(m[i]));
            }
            // Exactly 128 members: the continuation row stands empty.
            if (m.size() == 128) {
                snprintf(buf, sizeof buf, "\nBBBG,%03d,", n++);
                s.append(buf).append(st.name[k]).append(" continued");
            }
            s += '\n';
        }
    }
    std::string host = field_text(g.hostname);
    // Group names loaded from the file go in as they are, since save_word lets no comma into a
    // word; the host name passes through field_text.
    auto header = [&](const dg_kind& k) {
        s.append(k.tag).append(",").append(k.title).append(" ").append(host);
        for (const std::string& name : st.name) s.append(",").append(name);
        s += '\n';
    };
    for (const dg_kind& k : basic) header(k);
    if (extended_rows())
        for (const dg_kind& k : extended) header(k);
    out().text(s);
}

}  // namespace vrix
