// The catalogue of capture tags: each tag declares once its columns, their
// forms, units and meaning, its rrd file, and how the tools name its values
// (measurement, field, labels). The sections write their rows from these
// declarations (each binds the columns to its own figures), and the exporter,
// the report and the README's metric table read them.
#pragma once
#ifdef VRIX_LAYER_MODEL
#error "the model layer does not write capture files"
#endif
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/schema.h"

namespace vrix {

// What a figure is counted in: the text the report shows and the end of the
// exported field's name when a column names no field of its own.
enum class unit : unsigned char {
    none,             // a flag, an id, a count of things
    percent,
    megabytes,
    kilobytes,
    pages,
    ticks,
    seconds,
    milliseconds,
    processes,
    processors,
    per_second,
    calls_per_second,
    kilobytes_per_second,
    packets_per_second,
    per_interval,
    kilobytes_per_interval,
    pages_per_interval,
};
const char* unit_text(unit u);    // "MB", "KB/s", "pages per interval"
const char* unit_suffix(unit u);  // "_megabytes", "_per_interval"

// The value a column holds when the kernel gave none.
enum class absent : unsigned char {
    never,
    minus_one,  // -1: a key the kernel does not have
    negative,   // any negative figure (a missing lparcfg key is -999)
    sign,       // a negative size, -0.0 too (-1 KB is written -0.0 MB)
};

struct tag_column {
    const char* name;  // header column; per-device tags: what each device column is
    form f = form::f1;
    unit u = unit::none;
    const char* field = nullptr;  // exported field; null: snake_case(name) + unit suffix
    absent none = absent::never;
    bool exported = true;
    const char* meaning = "";
};

// How a tag is recognised in a capture and how its columns become labels.
enum class tag_match : unsigned char {
    exact,     // "MEM"
    numbered,  // "CPU001": a CPU counted from 1
    split,     // "DISKBUSY", "DISKBUSY1".."DISKBUSY15", "DISKBUSYToo-Many-Disks"
};
enum class tag_shape : unsigned char {
    fields,   // each column one field
    devices,  // each column a device (label), one field for the tag
    network,  // "eth0-read-KB/s": device and direction in the column name
    top,      // TOP rows: the pid before the snapshot, the command among the values
};

struct tag_decl {
    const char* tag;    // numbered and split tags: the stem ("CPU", "DISKBUSY")
    const char* title;  // of the header row
    std::span<const tag_column> columns;  // devices and network: the kinds of column
    const char* rrd = "";  // rrd file ("" none); split tags a stem, numbered a printf pattern
    int rrd_columns = -1;  // leading columns the rrd line holds (-1: all)
    tag_match match = tag_match::exact;
    tag_shape shape = tag_shape::fields;
    const char* measurement = nullptr;  // null: not exported
    const char* label = nullptr;  // numbered: its number's label; devices: the device's
    const char* fixed_key = nullptr;  // a label every sample of the tag carries
    const char* fixed_value = nullptr;
    bool charted = false;  // the report keeps its rows
    const char* meaning = "";
};

namespace tags {
extern const tag_decl cpu_all, cpu_each, cputicks_all, cputicks_each;
extern const tag_decl mem, memams, hugepages, vm, proc, lpar;
extern const tag_decl nfscliv2, nfssvrv2, nfscliv3, nfssvrv3, nfscliv4, nfssvrv4;
extern const tag_decl net, netpacket, jfsfile;
extern const tag_decl diskbusy, diskread, diskwrite, diskxfer, diskbsize, diskreads, diskwrites;
extern const tag_decl dgbusy, dgread, dgwrite, dgsize, dgxfer, dgreads, dgreadmerge, dgreadserv,
    dgwrites, dgwritemerge, dgwriteserv, dginflight, dgiotime;
extern const tag_decl top, uarg, topio;
extern const tag_decl psi;
extern const tag_decl cgcpu, cgmem, cgread, cgwrite;
}  // namespace tags

// Every declaration, in the order of the capture's header rows.
std::span<const tag_decl* const> all_tags();

// The declaration of a row tag as a capture holds it ("CPU001", "DISKBUSY2"),
// null when none; `number` gets a numbered tag's label value (CPU001 -> "0").
const tag_decl* find_tag(std::string_view tag, std::string* number = nullptr);

// The declared column of a header column: by name, or for per-device tags
// the one kind (network: by the direction in the name); null when none.
const tag_column* find_column(const tag_decl& d, std::string_view name);

// Whether `v` is what the column holds for "not available".
bool absent_value(const tag_column& c, double v);

// The exported field of a column ("" when it is not exported).
std::string field_name(const tag_decl& d, const tag_column& c);

// The writer's form of a declaration: its fixed columns (per-device tags
// add theirs as they come).
tag_def make_def(const tag_decl& d);

// A data row read back: each declared column's value by its name, from the
// header's columns and the row's fields; not present: an empty field, no
// number, or the column's "not available" value.
struct read_value {
    std::string column;
    const tag_column* decl = nullptr;
    double v = 0;
    bool present = false;
};
std::vector<read_value> read_row(const tag_decl& d, std::span<const std::string> columns,
                                 std::span<const std::string> fields);

// "PhysicalCPU" -> "physical_cpu", "Hypervisor-Page-in/s" -> "hypervisor_page_in_s".
std::string snake_case(std::string_view s);

}  // namespace vrix
