// Every tag against its one declaration in the catalogue: over fixture runs
// with every statistic on, each header row, data row and rrd line is the
// declaration's, and a data row read back through the catalogue (column name
// -> value) gives the values written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/loop.h"
#include "capture/capture.h"
#include "capture/config.h"
#include "capture/reader.h"
#include "capture/schema.h"
#include "capture/tags.h"
#include "helpers.h"
#include "sections/psi.h"
#include "model/state.h"
#include "sections/table.h"

using namespace vrix_test;
using vrix::tag_decl;

namespace {

struct run {
    const char* first;
    const char* second;
    int raw;
    bool groups = false;  // with disk groups of its disks
};
// Between them every tag of the catalogue.
const run runs[] = {
    {"extreme-max", "extreme-max", 0},  {"disks-a", "disks-b", 0, true}, {"procs-a", "procs-b", 0},
    {"mem-current-a", "mem-current-b", 0}, {"nfs-a", "nfs-b", 0}, {"ams-a", "ams-b", 0},
    {"cpu-pair-a", "cpu-pair-b", 1}, {"psi-a", "psi-b", 0}, {"pio-a", "pio-b", 0},
    {"cg-a", "cg-b", 0}, {"net-a", "net-b", 0}, {"jfs-mixed", "jfs-mixed", 0},
};
int rrd_mode = 0, raw_mode = 0;
bool with_groups = false;
std::string group_file;  // disk groups of the disks of disks-a

void everything_on() {
    using vrix::g;
    vrix::capture_defaults();  // as the options do
    g.show_cpu = g.show_smp = g.show_disk = g.show_jfs = g.show_memory = g.show_large = 1;
    g.show_kernel = g.show_net = g.show_all = g.show_lpar = g.show_vm = g.show_nfs = 1;
    g.show_top = 1;
    vrix::show_psi = 1;
    g.show_topmode = 3;
    g.show_args = 1;
    g.extended_disk = 1;
    if (with_groups) {
        g.dgroup_filename = group_file.c_str();
        g.dgroup_loaded = 1;
        g.show_dgroup = 1;
    }
    g.seconds = 300;
    g.maxloops = 288;
    g.show_rrd = rrd_mode;
    g.show_aaa = !rrd_mode;
    g.show_raw = raw_mode;
}

std::string produce(const run& r, int rrd) {
    setenv("TZ", "UTC", 1);
    tzset();
    CaptureBuffer out;
    rrd_mode = rrd;
    raw_mode = r.raw;
    with_groups = r.groups;
    start_capture(fixture(r.first), everything_on);
    fix_host_fields();
    vrix::write_header_block(fixed_tm(31));
    vrix::write_section_headers();
    vrix::write_config_records();
    vrix::set_first_pass_flags();
    capture_pass(fixture(r.first), 2.0);
    capture_pass(fixture(r.second), 2.0);
    capture_pass(fixture(r.first), 3.0);
    return out.text();
}

std::vector<std::string> fields_of(const std::string& line, char sep) {
    std::vector<std::string> f(1);
    for (char c : line) {
        if (c == sep)
            f.emplace_back();
        else
            f.back() += c;
    }
    return f;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v = fields_of(text, '\n');
    if (!v.empty() && v.back().empty()) v.pop_back();
    return v;
}

// "T0001", or in rrd mode the time in seconds.
bool snapshot_field(const std::string& s) {
    if (rrd_mode) return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    return vrix::snapshot_number(s) > 0;
}

// Rows outside the catalogue: the frame and the configuration records.
bool frame_row(const std::string& tag) {
    return tag.empty() || tag == "AAA" || tag == "BBBP" || tag == "BBBR" || tag == "BBBG" ||
           tag == "ZZZZ" || tag == "ERROR";
}

// What a data row of one tag holds: its values by column, as text.
struct data_row {
    std::vector<std::string> columns, values;
};

struct tag_rows {
    size_t first_header = 0;  // columns of the first header row (rrd lines keep its devices)
    std::vector<data_row> rows;
};

struct seen {
    std::set<const tag_decl*> headed, rows, rrd;
};

// The columns a header row must have: the declaration's (per-device tags: any
// device names; network: each a declared kind, and the empty last one).
void check_header(const tag_decl& d, const std::vector<std::string>& f, const std::string& line) {
    std::vector<std::string> cols(f.begin() + 2, f.end());
    EXPECT_EQ(f[1].compare(0, strlen(d.title), d.title), 0) << line;
    switch (d.shape) {
        case vrix::tag_shape::fields:
        case vrix::tag_shape::top: {
            std::vector<std::string> want;
            for (const vrix::tag_column& c : d.columns) want.push_back(c.name);
            EXPECT_EQ(cols, want) << line;
            break;
        }
        case vrix::tag_shape::devices:
            for (const std::string& c : cols) EXPECT_FALSE(c.empty()) << line;
            break;
        case vrix::tag_shape::network:
            ASSERT_FALSE(cols.empty()) << line;
            EXPECT_TRUE(cols.back().empty()) << line;
            for (size_t i = 0; i + 1 < cols.size(); i++) {
                const vrix::tag_column* c = vrix::find_column(d, cols[i]);
                ASSERT_NE(c, nullptr) << cols[i];
                std::string kind = std::string(c->name).substr(2);
                EXPECT_TRUE(cols[i].ends_with(kind)) << cols[i];
            }
            break;
    }
}

// Read back through the catalogue, each value is what its column's form
// wrote; a field that reads as no value is empty or the "not available" one.
void check_read_back(const tag_decl& d, const data_row& r, const std::string& line) {
    std::vector<vrix::read_value> back = vrix::read_row(d, r.columns, r.values);
    ASSERT_EQ(back.size(), r.columns.size());
    for (size_t i = 0; i < back.size(); i++) {
        const vrix::read_value& b = back[i];
        const std::string& text = i < r.values.size() ? r.values[i] : "";
        EXPECT_EQ(b.column, r.columns[i]);
        if (r.columns[i].empty()) continue;  // the network rows' last, empty column
        ASSERT_NE(b.decl, nullptr) << line << ": column " << r.columns[i];
        if (b.decl->f == vrix::form::blank) continue;  // text, or always empty
        if (!b.present) {
            double v = 0;
            bool absent = !text.empty() && sscanf(text.c_str(), "%lf", &v) == 1 &&
                          vrix::absent_value(*b.decl, v);
            EXPECT_TRUE(text.empty() || absent) << line << ": " << r.columns[i] << "=" << text;
            continue;
        }
        std::string again;
        if (b.decl->f == vrix::form::integer && std::abs(b.v) < 9e15)
            vrix::format_value(again, b.decl->f, vrix::value(static_cast<long long>(b.v)));
        else
            vrix::format_value(again, b.decl->f, vrix::value(b.v));
        // A busy figure past 100 % is written as the marker 101.00.
        if (&d == &vrix::tags::diskbusy && text == "101.00") continue;
        EXPECT_EQ(again, text) << line << ": column " << r.columns[i];
    }
}

// The data rows of a capture by row tag, in order; the header rows checked.
std::map<std::string, tag_rows> rows_of(const std::string& text, seen& s) {
    std::map<std::string, std::vector<std::string>> header;  // row tag -> columns in force
    std::map<std::string, tag_rows> rows;
    for (const std::string& line : lines_of(text)) {
        if (line.compare(0, 15, "rrdtool update ") == 0) continue;
        std::vector<std::string> f = fields_of(line, ',');
        const std::string& tag = f[0];
        const tag_decl* d = vrix::find_tag(tag);
        if (!d) {
            EXPECT_TRUE(frame_row(tag)) << "no declaration for " << line;
            continue;
        }
        bool top = d->shape == vrix::tag_shape::top;
        bool is_row = f.size() > 1 && (top ? f.size() > 2 && snapshot_field(f[2])
                                           : snapshot_field(f[1]));
        if (!is_row) {
            if (top && f.size() == 2) continue;  // "TOP,%CPU Utilisation"
            check_header(*d, f, line);
            if (!header.count(tag)) rows[tag].first_header = f.size() - 2;
            header[tag].assign(f.begin() + 2, f.end());
            s.headed.insert(d);
            continue;
        }
        auto h = header.find(tag);
        data_row r;
        if (h != header.end()) r.columns = h->second;
        size_t from = 2;
        if (top) {
            r.columns.erase(r.columns.begin());  // Time: the snapshot field
            from = 3;
        }
        r.values.assign(f.begin() + static_cast<long>(from), f.end());
        // UARG's command line is the rest of the row.
        // The VM row of the pass that finds no file has no header: nothing
        // to read it by.
        if (h != header.end()) {
            if (d != &vrix::tags::uarg) {
                EXPECT_EQ(r.values.size(), r.columns.size()) << line;
            }
            check_read_back(*d, r, line);
            s.rows.insert(d);
        }
        rows[tag].rows.push_back(std::move(r));
    }
    return rows;
}

// The row tag whose rrd file this is ("cpu03.rrd" -> CPU004, "diskbusy1.rrd" -> DISKBUSY1).
std::string rrd_owner(const std::string& file, const tag_decl*& owner) {
    for (const tag_decl* d : vrix::all_tags()) {
        std::string rrd = d->rrd;
        if (rrd.empty()) continue;
        if (d->match == vrix::tag_match::exact && file == rrd) {
            owner = d;
            return d->tag;
        }
        if (d->match == vrix::tag_match::numbered) {
            int n = -1;
            if (sscanf(file.c_str(), "cpu%d.rrd", &n) == 1 && n >= 0) {
                char name[32];
                snprintf(name, sizeof name, d->rrd, n);
                if (file == name) {
                    owner = d;
                    snprintf(name, sizeof name, "%s%03d", d->tag, n + 1);
                    return name;
                }
            }
        }
        if (d->match == vrix::tag_match::split && file.starts_with(rrd) && file.ends_with(".rrd")) {
            std::string suffix = file.substr(rrd.size(), file.size() - rrd.size() - 4);
            if (suffix.find_first_not_of("0123456789") == std::string::npos) {
                owner = d;
                return d->tag + suffix;
            }
        }
    }
    owner = nullptr;
    return "";
}

// Each rrd line holds the declared leading columns of the data row of the
// same pass, "U" where the row has no value.
void check_rrd(const std::string& text, const std::map<std::string, tag_rows>& rows, seen& s) {
    std::map<std::string, size_t> nth;
    for (const std::string& line : lines_of(text)) {
        if (line.compare(0, 15, "rrdtool update ") != 0) continue;
        std::vector<std::string> w = fields_of(line.substr(15), ' ');
        ASSERT_EQ(w.size(), 2u) << line;
        const tag_decl* d = nullptr;
        std::string tag = rrd_owner(w[0], d);
        ASSERT_NE(d, nullptr) << "no declaration has the rrd file of " << line;
        s.rrd.insert(d);
        std::vector<std::string> v = fields_of(w[1], ':');
        v.erase(v.begin());  // the time
        auto it = rows.find(tag);
        ASSERT_NE(it, rows.end()) << line;
        size_t k = nth[tag]++;
        ASSERT_LT(k, it->second.rows.size()) << line;
        const data_row& r = it->second.rows[k];
        size_t want = d->rrd_columns < 0 ? r.values.size() : static_cast<size_t>(d->rrd_columns);
        // Per-device lines hold the devices of the first header; the network
        // rows' empty last column is no value.
        if (d->shape == vrix::tag_shape::devices) want = it->second.first_header;
        if (d->shape == vrix::tag_shape::network) want = it->second.first_header - 1;
        ASSERT_EQ(v.size(), want) << line;
        for (size_t i = 0; i < want; i++) {
            const std::string& cell = r.values[i];
            if (v[i] == "U") {
                EXPECT_TRUE(cell.empty() || cell == "101.00") << line << ": " << i;
                continue;
            }
            EXPECT_EQ(v[i], cell) << line << ": " << i;
        }
    }
}

}  // namespace

TEST(Tags, EveryTagWrittenAndReadBackThroughItsDeclaration) {
    group_file = temp_dir() + "/groups";
    write_file(group_file, "data sda sdb\nrest dm-0\n");
    seen s;
    for (const run& r : runs) {
        SCOPED_TRACE(r.first);
        std::string text = produce(r, 0);
        std::map<std::string, tag_rows> rows = rows_of(text, s);
        // Raw ticks have no rrd lines: -R with -r writes the percentages.
        if (r.raw) continue;
        seen ignored;
        std::string rrd = produce(r, 1);
        rows_of(rrd, ignored);  // rows written in rrd mode too: their own headers
        check_rrd(rrd, rows, s);
    }
    for (const tag_decl* d : vrix::all_tags()) {
        EXPECT_TRUE(s.headed.count(d)) << d->tag << ": no header row seen";
        EXPECT_TRUE(s.rows.count(d)) << d->tag << ": no data row seen";
        if (*d->rrd) {
            EXPECT_TRUE(s.rrd.count(d)) << d->tag << ": no rrd line seen";
        }
    }
}

TEST(Tags, FindTagAndColumn) {
    struct {
        const char* tag;
        const tag_decl* want;
        const char* number;
    } cases[] = {
        {"CPU001", &vrix::tags::cpu_each, "0"},  {"CPU_ALL", &vrix::tags::cpu_all, ""},
        {"CPUTICKS012", &vrix::tags::cputicks_each, "11"}, {"CPU000", nullptr, ""},
        {"DISKBUSY", &vrix::tags::diskbusy, ""}, {"DISKBUSY3", &vrix::tags::diskbusy, ""},
        {"DISKBUSYToo-Many-Disks", &vrix::tags::diskbusy, ""},
        {"DISKREADS1", &vrix::tags::diskreads, ""}, {"DISKBUSYx", nullptr, ""},
        {"MEMX", nullptr, ""}, {"BBBP", nullptr, ""},
    };
    for (const auto& c : cases) {
        std::string number;
        EXPECT_EQ(vrix::find_tag(c.tag, &number), c.want) << c.tag;
        EXPECT_EQ(number, c.number) << c.tag;
    }
    const tag_decl& net = vrix::tags::net;
    EXPECT_EQ(vrix::find_column(net, "eth0-read-KB/s"), &net.columns[0]);
    EXPECT_EQ(vrix::find_column(net, "my-read-dev-write-KB/s"), &net.columns[1]);
    EXPECT_EQ(vrix::find_column(net, "eth0"), nullptr);
    EXPECT_EQ(vrix::find_column(vrix::tags::mem, "nosuch"), nullptr);
    EXPECT_EQ(vrix::field_name(vrix::tags::vm, *vrix::find_column(vrix::tags::vm, "nr_dirty")),
              "nr_dirty_pages");
    EXPECT_EQ(vrix::field_name(vrix::tags::memams,
                               *vrix::find_column(vrix::tags::memams, "not_available_1")),
              "");
}
