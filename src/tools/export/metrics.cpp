#include "tools/export/metrics.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vrix::exporter {

namespace {

struct field_name {
    const char* column;
    const char* field;  // null: not exported
};

// How the columns of a tag map to fields and labels.
enum class shape {
    fields,         // each column a field
    column_labels,  // each column names a device (label), one field per tag
    network,        // "eth0-read-KB/s": device and field from the column
    top,            // TOP rows: pid before the snapshot, command among the values
};

struct family {
    const char* tag;
    enum { exact, numbered, split } match;  // numbered: CPU001; split: DISKBUSY1
    const char* measurement;
    shape how;
    const char* label_key = nullptr;  // numbered: its number; column_labels: the column
    const char* field = nullptr;  // column_labels: the one field
    std::vector<field_name> names = {};  // fields: by column; empty: a rule below
    std::string (*rule)(const std::string& column) = nullptr;
    std::vector<label> fixed = {};
};

std::string vm_rule(const std::string& c) {
    // The first counters are levels in pages, the others events per interval.
    if (c.compare(0, 3, "nr_") == 0) return snake_case(c) + "_pages";
    return snake_case(c) + "_per_interval";
}
std::string nfs_rule(const std::string& c) { return snake_case(c) + "_calls_per_second"; }
std::string tick_rule(const std::string& c) { return snake_case(c) + "_ticks"; }
std::string plain_rule(const std::string& c) { return snake_case(c); }

const std::vector<field_name> cpu_names = {
    {"User%", "user_percent"}, {"Sys%", "sys_percent"},   {"Wait%", "wait_percent"},
    {"Idle%", "idle_percent"}, {"Busy", "busy_percent"}, {"CPUs", "count"}};

const std::vector<family>& families() {
    static const std::vector<family> f = {
        {"CPU_ALL", family::exact, "vrix_cpu", shape::fields, nullptr, nullptr, cpu_names,
         nullptr, {{"cpu", "all"}}},
        {"CPUTICKS_ALL", family::exact, "vrix_cpu", shape::fields, nullptr, nullptr, {},
         tick_rule, {{"cpu", "all"}}},
        {"CPUTICKS", family::numbered, "vrix_cpu", shape::fields, "cpu", nullptr, {}, tick_rule},
        {"CPU", family::numbered, "vrix_cpu", shape::fields, "cpu", nullptr, cpu_names},
        {"MEM", family::exact, "vrix_memory", shape::fields, nullptr, nullptr,
         {{"memtotal", "total_megabytes"},
          {"hightotal", "high_total_megabytes"},
          {"lowtotal", "low_total_megabytes"},
          {"swaptotal", "swap_total_megabytes"},
          {"memfree", "free_megabytes"},
          {"highfree", "high_free_megabytes"},
          {"lowfree", "low_free_megabytes"},
          {"swapfree", "swap_free_megabytes"},
          {"memshared", "shared_megabytes"},
          {"cached", "cached_megabytes"},
          {"active", "active_megabytes"},
          {"bigfree", "big_free_megabytes"},
          {"buffers", "buffers_megabytes"},
          {"swapcached", "swap_cached_megabytes"},
          {"inactive", "inactive_megabytes"}}},
        {"MEMAMS", family::exact, "vrix_memory_ams", shape::fields, nullptr, nullptr,
         {{"Poolid", "pool_id"},
          {"Weight", "weight"},
          {"Hypervisor-Page-in/s", "hypervisor_page_ins_per_second"},
          {"HypervisorTime(seconds)", "hypervisor_time_seconds"},
          {"not_available_1", nullptr},
          {"not_available_2", nullptr},
          {"not_available_3", nullptr},
          {"Physical-Memory(MB)", "physical_megabytes"},
          {"Page-Size(KB)", "page_size_kilobytes"},
          {"Pool-Size(MB)", "pool_size_megabytes"},
          {"Loan-Request(KB)", "loan_request_kilobytes"}}},
        // "_total" would read as a counter in Prometheus.
        {"HUGEPAGES", family::exact, "vrix_hugepages", shape::fields, nullptr, nullptr,
         {{"HugeTotal", "configured_pages"},
          {"HugeFree", "free_pages"},
          {"HugeSizeMB", "page_size_megabytes"}}},
        {"VM", family::exact, "vrix_vm", shape::fields, nullptr, nullptr, {}, vm_rule},
        {"PROC", family::exact, "vrix_kernel", shape::fields, nullptr, nullptr,
         {{"Runnable", "runnable_processes"},
          {"Blocked", "blocked_processes"},
          {"pswitch", "context_switches_per_second"},
          {"syscall", "syscalls_per_second"},
          {"read", "reads_per_second"},
          {"write", "writes_per_second"},
          {"fork", "forks_per_second"},
          {"exec", "execs_per_second"},
          {"sem", "semaphore_ops_per_second"},
          {"msg", "message_ops_per_second"}}},
        {"LPAR", family::exact, "vrix_lpar", shape::fields, nullptr, nullptr,
         {{"PhysicalCPU", "physical_cpus_consumed"},
          {"MinEntCap", "min_entitled_capacity"},
          {"MinProcs", "min_processors"},
          {"Logical CPU", "logical_cpus"},
          {"BoundThrds", "bound_threads"},
          {"MinMem", "min_memory_megabytes"}},
         plain_rule},
        {"NFSCLIV2", family::exact, "vrix_nfs_client_v2", shape::fields, nullptr, nullptr, {},
         nfs_rule},
        {"NFSCLIV3", family::exact, "vrix_nfs_client_v3", shape::fields, nullptr, nullptr, {},
         nfs_rule},
        {"NFSCLIV4", family::exact, "vrix_nfs_client_v4", shape::fields, nullptr, nullptr, {},
         nfs_rule},
        {"NFSSVRV2", family::exact, "vrix_nfs_server_v2", shape::fields, nullptr, nullptr, {},
         nfs_rule},
        {"NFSSVRV3", family::exact, "vrix_nfs_server_v3", shape::fields, nullptr, nullptr, {},
         nfs_rule},
        {"NFSSVRV4", family::exact, "vrix_nfs_server_v4", shape::fields, nullptr, nullptr, {},
         nfs_rule},
        {"NET", family::exact, "vrix_network", shape::network, "interface", "kilobytes_per_second"},
        {"NETPACKET", family::exact, "vrix_network", shape::network, "interface",
         "packets_per_second"},
        {"DISKBUSY", family::split, "vrix_disk", shape::column_labels, "disk", "busy_percent"},
        {"DISKREADS", family::split, "vrix_disk", shape::column_labels, "disk", "reads_per_second"},
        {"DISKREAD", family::split, "vrix_disk", shape::column_labels, "disk",
         "read_kilobytes_per_second"},
        {"DISKWRITES", family::split, "vrix_disk", shape::column_labels, "disk",
         "writes_per_second"},
        {"DISKWRITE", family::split, "vrix_disk", shape::column_labels, "disk",
         "write_kilobytes_per_second"},
        {"DISKXFER", family::split, "vrix_disk", shape::column_labels, "disk",
         "transfers_per_second"},
        {"DISKBSIZE", family::split, "vrix_disk", shape::column_labels, "disk",
         "block_size_kilobytes"},
        {"DGBUSY", family::exact, "vrix_disk_group", shape::column_labels, "group", "busy_percent"},
        {"DGREAD", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "read_kilobytes_per_second"},
        {"DGWRITE", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "write_kilobytes_per_second"},
        {"DGSIZE", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "block_size_kilobytes"},
        {"DGXFER", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "transfers_per_second"},
        {"DGREADS", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "reads_per_second"},
        {"DGREADMERGE", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "merged_reads_per_second"},
        {"DGREADSERV", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "read_service_milliseconds"},
        {"DGWRITES", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "writes_per_second"},
        {"DGWRITEMERGE", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "merged_writes_per_second"},
        {"DGWRITESERV", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "write_service_milliseconds"},
        {"DGINFLIGHT", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "in_flight_ios"},
        {"DGIOTIME", family::exact, "vrix_disk_group", shape::column_labels, "group",
         "io_time_milliseconds"},
        {"JFSFILE", family::exact, "vrix_filesystem", shape::column_labels, "mount",
         "used_percent"},
        {"TOP", family::exact, "vrix_process", shape::top, nullptr, nullptr,
         {{"%CPU", "cpu_percent"},
          {"%Usr", "user_percent"},
          {"%Sys", "sys_percent"},
          {"Size", "size_kilobytes"},
          {"ResSet", "resident_kilobytes"},
          {"ResText", "text_kilobytes"},
          {"ResData", "data_kilobytes"},
          {"ShdLib", "shared_kilobytes"},
          {"MinorFault", "minor_faults_per_second"},
          {"MajorFault", "major_faults_per_second"},
          {"Threads", "threads"},
          {"IOwaitTime", "io_wait_ticks"}}},
    };
    return f;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string without_zeros(std::string_view digits) {
    size_t i = digits.find_first_not_of('0');
    return i == std::string_view::npos ? "0" : std::string(digits.substr(i));
}

// The family of a tag, and for numbered tags the number as a label value.
const family* family_of(std::string_view tag, std::string& number) {
    for (const family& f : families()) {
        std::string_view name = f.tag;
        if (tag.compare(0, name.size(), name) != 0) continue;
        std::string_view rest = tag.substr(name.size());
        switch (f.match) {
            case family::exact:
                if (rest.empty()) return &f;
                break;
            case family::numbered:
                // CPU001 is the first CPU line of /proc/stat: the kernel's
                // cpu0, as in the rrd file cpu00.rrd.
                if (all_digits(rest) && rest.size() <= 6) {
                    int n = std::stoi(std::string(rest));
                    if (n < 1) break;
                    number = std::to_string(n - 1);
                    return &f;
                }
                break;
            case family::split:
                // Disks beyond one row's worth go to DISKBUSY1 ... DISKBUSY15,
                // then all to DISKBUSYToo-Many-Disks.
                if (rest.empty() || all_digits(rest) || rest == "Too-Many-Disks") return &f;
                break;
        }
    }
    return nullptr;
}

std::string field_of(const family& f, const std::string& column) {
    for (const field_name& n : f.names)
        if (column == n.column) return n.field ? n.field : "";
    return f.rule ? f.rule(column) : "";
}

std::string trimmed(std::string_view s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return "";
    size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// An empty field or a "not available" marker is no sample.
void add(std::vector<point>& out, const family& f, const std::string& tag,
         const std::string& column, std::string field, std::vector<label> labels,
         std::string_view text) {
    double v;
    if (field.empty() || !parse_value(text, v) || not_available(tag, column, v)) return;
    std::sort(labels.begin(), labels.end(),
              [](const label& a, const label& b) { return a.key < b.key; });
    out.push_back({f.measurement, std::move(field), std::move(labels), v});
}

}  // namespace

std::string snake_case(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool upper = c >= 'A' && c <= 'Z';
        bool alnum = upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum) {
            if (!r.empty() && r.back() != '_') r += '_';
            continue;
        }
        // A capital after a small letter or digit starts a word ("PhysicalCPU").
        if (upper && i > 0 && !r.empty() && r.back() != '_') {
            unsigned char b = static_cast<unsigned char>(s[i - 1]);
            if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) r += '_';
        }
        r += upper ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    while (!r.empty() && r.back() == '_') r.pop_back();
    return r;
}

bool parse_value(std::string_view s, double& v) {
    std::string t = trimmed(s);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    return std::isfinite(v);
}

bool exported_tag(std::string_view tag) {
    std::string n;
    return family_of(tag, n) != nullptr;
}

void row_points(const std::string& tag, const capture_tag& t, const capture_row& r,
                const std::string& host, std::vector<point>& out) {
    std::string number;
    const family* f = family_of(tag, number);
    if (!f) return;
    const std::vector<std::string>* cols = t.columns_of(r);
    if (!cols) return;
    std::vector<label> base = f->fixed;
    base.push_back({"host", host});
    if (f->match == family::numbered) base.push_back({f->label_key, number});

    switch (f->how) {
        case shape::fields:
            for (size_t i = 0; i < cols->size() && i < r.values.size(); i++)
                add(out, *f, tag, (*cols)[i], field_of(*f, (*cols)[i]), base, r.values[i]);
            break;
        case shape::column_labels:
            for (size_t i = 0; i < cols->size() && i < r.values.size(); i++) {
                std::string device = trimmed((*cols)[i]);
                if (device.empty()) continue;
                std::vector<label> l = base;
                l.push_back({f->label_key, device});
                add(out, *f, tag, (*cols)[i], f->field, std::move(l), r.values[i]);
            }
            break;
        case shape::network:
            for (size_t i = 0; i < cols->size() && i < r.values.size(); i++) {
                // "eth0-read-KB/s", "a -write/s": the name is padded to two.
                const std::string& c = (*cols)[i];
                std::string dir;
                size_t at = std::string::npos;
                for (const char* d : {"-read", "-write"}) {
                    size_t p = c.rfind(d);
                    if (p != std::string::npos && p > 0 && (at == std::string::npos || p > at)) {
                        at = p;
                        dir = d + 1;
                    }
                }
                if (at == std::string::npos) continue;
                std::string device = trimmed(std::string_view(c).substr(0, at));
                if (device.empty()) continue;
                std::vector<label> l = base;
                l.push_back({f->label_key, device});
                add(out, *f, tag, c, dir + "_" + f->field, std::move(l), r.values[i]);
            }
            break;
        case shape::top: {
            // "+PID,Time,%CPU,...": the pid and the snapshot stand before the
            // values; a command name may itself hold commas.
            if (!all_digits(r.key) || cols->empty() || (*cols)[0] != "Time") return;
            std::vector<std::string> names(cols->begin() + 1, cols->end());
            auto ci = std::find(names.begin(), names.end(), "Command");
            if (ci == names.end() || r.values.size() < names.size()) return;
            size_t c = static_cast<size_t>(ci - names.begin());
            size_t after = names.size() - c - 1;
            size_t extra = r.values.size() - names.size();
            std::string command;
            for (size_t i = c; i <= c + extra; i++) {
                if (i > c) command += ',';
                command += r.values[i];
            }
            std::vector<label> l = base;
            l.push_back({"pid", without_zeros(r.key)});
            l.push_back({"command", command});
            for (size_t i = 0; i < c; i++)
                add(out, *f, tag, names[i], field_of(*f, names[i]), l, r.values[i]);
            for (size_t i = 0; i < after; i++)
                add(out, *f, tag, names[c + 1 + i], field_of(*f, names[c + 1 + i]), l,
                    r.values[c + extra + 1 + i]);
            break;
        }
    }
}

}  // namespace vrix::exporter
