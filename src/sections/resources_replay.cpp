#include "sections/resources_replay.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "model/cache.h"
#include "model/state.h"
#include "sections/replay.h"

namespace vrix {

namespace {

struct resources_replay_state {
    std::string file;  // whose header block is held
    bool read = false;
    capture_file header;
    resources_texts texts;
};
resources_replay_state st;

// The header block ends at the first row of a snapshot (sorted or not: the
// "AAA" and "BBBP" rows sort before every data row).
void read_header_block(const std::string& path, capture_file& into) {
    into = capture_file{};
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t c1 = line.find(',');
        if (c1 != std::string::npos) {
            size_t c2 = line.find(',', c1 + 1);
            std::string_view second(line.data() + c1 + 1,
                                    (c2 == std::string::npos ? line.size() : c2) - c1 - 1);
            if (snapshot_number(second) >= 0) break;
        }
        read_capture_line(line, into);
    }
}

// The lines of a BBBP block, as the command printed them (the first
// character of a line that began with one of "+*-/=" was changed when written).
std::vector<std::string> block(const capture_file& f, const std::string& name, bool& present) {
    std::vector<std::string> lines;
    present = false;
    for (const std::vector<std::string>& r : f.bbbp) {
        if (r.size() < 2 || r[1] != name) continue;
        present = true;
        if (r.size() >= 3) lines.push_back(r[2]);
    }
    return lines;
}

// Tabs arrive as blanks on the live panel, as the file cache gives them.
std::string blanks_for_tabs(std::string s) {
    for (char& c : s)
        if (c == '\t') c = ' ';
    return s;
}

// The release command's lines as the live panel takes them: four pieces of
// at most 68 characters (a longer line goes on in the next piece).
void pieces(const std::vector<std::string>& lines, std::string* into) {
    std::string text;
    for (const std::string& l : lines) text += l + '\n';
    size_t at = 0;
    for (int i = 0; i < 4 && at < text.size(); i++) {
        size_t nl = text.find('\n', at);
        size_t len = nl == std::string::npos ? text.size() - at : nl - at + 1;
        if (len > 69) len = 69;
        std::string piece = text.substr(at, len);
        at += len;
        if (!piece.empty()) piece.pop_back();  // the newline, or the 69th character
        into[i] = piece;
    }
}

}  // namespace

bool resources_from_capture(const capture_file& h, const capture_file& snap, resources_texts& t) {
    t = resources_texts{};
    if (h.aaa.empty()) return false;
    auto aaa = [&h](const char* name, size_t i) -> std::string {
        auto it = h.aaa.find(name);
        return it != h.aaa.end() && i < it->second.size() ? it->second[i] : std::string();
    };
    const std::string absent = not_captured_text;
    auto or_absent = [&absent](const std::string& s) { return s.empty() ? absent : s; };

    bool have = false;
    std::vector<std::string> version = block(h, "/proc/version", have);
    if (version.empty()) {
        t.linux_line = t.build = absent;
    } else {
        std::string text;
        for (const std::string& l : version) text += l + '\n';
        rework_version(text.data(), text.size());
        std::vector<std::string> part;
        size_t at = 0;
        while (at <= text.size()) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            part.push_back(blanks_for_tabs(text.substr(at, nl - at)));
            at = nl + 1;
        }
        t.linux_line = part.size() > 0 ? part[0] : "";
        t.build = part.size() > 1 ? part[1] : "";
    }
    // "AAA,OS,Linux,release,version,machine": the version text held no comma.
    auto os = h.aaa.find("OS");
    if (os != h.aaa.end() && os->second.size() >= 4) {
        const std::vector<std::string>& o = os->second;
        t.release = o[1];
        t.version = o[2];
        for (size_t i = 3; i + 1 < o.size(); i++) t.version += "," + o[i];
        t.machine = o.back();
    } else {
        t.release = t.version = t.machine = absent;
    }
    // The host name is the node name uname gives.
    t.nodename = or_absent(aaa("host", 0));

    std::vector<std::string> cpuinfo = block(h, "/proc/cpuinfo", have);
    for (int i = 0; i < 3; i++)
        t.cpuinfo[i] = i + 1 < static_cast<int>(cpuinfo.size())
                           ? blanks_for_tabs(cpuinfo[static_cast<size_t>(i) + 1])
                           : (cpuinfo.empty() ? absent : "");
    t.cpuinfo[3] = cpuinfo.empty() ? absent : "";
    // A block cut at its most lines does not hold the file's last line.
    if (cpuinfo.size() >= 2048) t.cpuinfo[3] = absent;
    else
        for (size_t i = cpuinfo.size(); i-- > 0;)
            if (cpuinfo[i].find_first_not_of(" \t") != std::string::npos) {
                t.cpuinfo[3] = blanks_for_tabs(cpuinfo[i]);
                break;
            }

    // The processor counts of this snapshot: its LPAR and CPU_ALL rows.
    char vp[16] = "n/a", logical[16] = "n/a";
    double v = 0;
    if (const capture_row* r = first_row(snap, "LPAR"))
        if (replay_value(snap, "LPAR", *r, "partition_active_processors", v) &&
            !not_available("LPAR", "partition_active_processors", v))
            snprintf(vp, sizeof vp, "%3d", static_cast<int>(v));
    if (const capture_row* r = first_row(snap, "CPU_ALL"))
        if (replay_value(snap, "CPU_ALL", *r, "CPUs", v)) snprintf(logical, sizeof logical, "%3d", static_cast<int>(v));
    char row[80];
    snprintf(row, sizeof row, "phys/virt CPUs:%3s  logical CPU (SMT):%3s", vp, logical);
    t.cpus = row;

    std::vector<std::string> rel = block(h, "/etc/release", have);
    if (!have) {
        for (std::string& s : t.easy) s = absent;
    } else if (rel.empty()) {
        t.easy[0] = "not found";
    } else {
        pieces(rel, t.easy);
    }
    // The capture holds "lsb_release -a"; the panel shows its -idrc lines.
    std::vector<std::string> lsb = block(h, "lsb_release", have);
    if (!have) {
        for (std::string& s : t.lsb) s = absent;
    } else {
        std::vector<std::string> idrc;
        for (const char* key : {"Distributor ID:", "Description:", "Release:", "Codename:"})
            for (const std::string& l : lsb)
                if (l.compare(0, strlen(key), key) == 0) {
                    idrc.push_back(l);
                    break;
                }
        if (idrc.empty())
            t.lsb[0] = "not found";
        else
            pieces(idrc, t.lsb);
    }
    return true;
}

const char* resources_replay(const capture_file& snap, bool) {
    if (!st.read || st.file != g.replay_file) {
        read_header_block(g.replay_file, st.header);
        st.file = g.replay_file;
        st.read = true;
    }
    resources_use(nullptr);
    if (!resources_from_capture(st.header, snap, st.texts)) return "";
    resources_use(&st.texts);
    return nullptr;
}

void resources_replay_reset() {
    st = resources_replay_state{};
    resources_use(nullptr);
}

}  // namespace vrix
