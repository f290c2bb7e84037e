/*
 * Declares the rows of the capture file as constant tables and answers questions about them: which
 * declaration a tag belongs to, which column a header name means, whether a number stands for no
 * value, and what an exported field is called. Small builders turn column tables into
 * declarations, and the catalogue collects these for lookup. To read a row back, find_tag picks
 * the declaration, read_row parses the fields through find_column and absent_value, and field_name
 * names the results. To write one, make_def turns a declaration into the writer's tag_def. The
 * tables are constants, so the calls share no changing state.
 */
#include "capture/tags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace vrix {

namespace {

using f = form;
using u = unit;

// The tables live at namespace scope because a declaration keeps a span over its columns, not a
// copy; a temporary table would leave it dangling.
constexpr tag_column pct_cols[] = {
    {"User%", f::f1, u::percent, "user_percent"},
    {"Sys%", f::f1, u::percent, "sys_percent"},
    {"Wait%", f::f1, u::percent, "wait_percent"},
    {"Idle%", f::f1, u::percent, "idle_percent"},
};
// The first four entries must stay in front, since cpu_all limits its rrd line to four leading
// columns. Busy holds its place in the row but has no digits, so read_row reports it as not
// present.
constexpr tag_column cpu_all_cols[] = {
    {"User%", f::f1, u::percent, "user_percent"},
    {"Sys%", f::f1, u::percent, "sys_percent"},
    {"Wait%", f::f1, u::percent, "wait_percent"},
    {"Idle%", f::f1, u::percent, "idle_percent"},
    {"Busy", f::blank, u::percent, "busy_percent", absent::never, true, "always empty"},
    {"CPUs", f::integer, u::none, "count", absent::never, true, "CPUs online"},
};
// No field names are given, so field_name derives them: "user" in ticks becomes user_ticks, which
// keeps it apart from user_percent under the same vrix_cpu measurement.
constexpr tag_column tick_cols[] = {
    {"user", f::integer, u::ticks},    {"sys", f::integer, u::ticks},
    {"wait", f::integer, u::ticks},    {"idle", f::integer, u::ticks},
    {"nice", f::integer, u::ticks},    {"irq", f::integer, u::ticks},
    {"softirq", f::integer, u::ticks}, {"steal", f::integer, u::ticks},
};

// The absent rule tests the sign bit, not v < 0, which matters with one decimal: -0.04 is written
// "-0.0", reads back as negative zero and would pass a comparison with zero as a real 0.
constexpr tag_column mb(const char* name, const char* field) {
    return {name, f::f1, u::megabytes, field, absent::sign};
}
constexpr tag_column mem_cols[] = {
    mb("memtotal", "total_megabytes"),        mb("hightotal", "high_total_megabytes"),
    mb("lowtotal", "low_total_megabytes"),    mb("swaptotal", "swap_total_megabytes"),
    mb("memfree", "free_megabytes"),          mb("highfree", "high_free_megabytes"),
    mb("lowfree", "low_free_megabytes"),      mb("swapfree", "swap_free_megabytes"),
    mb("memshared", "shared_megabytes"),      mb("cached", "cached_megabytes"),
    mb("active", "active_megabytes"),         mb("bigfree", "big_free_megabytes"),
    mb("buffers", "buffers_megabytes"),       mb("swapcached", "swap_cached_megabytes"),
    mb("inactive", "inactive_megabytes"),
};
// The not_available columns are not exported but keep their places, because rows are matched to
// their header by position; dropping one from the table alone would shift Physical-Memory(MB) and
// the columns after it.
constexpr tag_column memams_cols[] = {
    {"Poolid", f::integer, u::none, "pool_id"},
    {"Weight", f::integer, u::none, "weight"},
    {"Hypervisor-Page-in/s", f::f1, u::per_second, "hypervisor_page_ins_per_second"},
    {"HypervisorTime(seconds)", f::f3, u::seconds, "hypervisor_time_seconds"},
    {"not_available_1", f::integer, u::none, nullptr, absent::never, false, "no figure"},
    {"not_available_2", f::integer, u::none, nullptr, absent::never, false, "no figure"},
    {"not_available_3", f::integer, u::none, nullptr, absent::never, false, "no figure"},
    {"Physical-Memory(MB)", f::f1, u::megabytes, "physical_megabytes"},
    {"Page-Size(KB)", f::integer, u::kilobytes, "page_size_kilobytes"},
    {"Pool-Size(MB)", f::integer, u::megabytes, "pool_size_megabytes"},
    {"Loan-Request(KB)", f::integer, u::kilobytes, "loan_request_kilobytes"},
};
// "_total" would read as a counter in Prometheus.
constexpr tag_column huge_cols[] = {
    {"HugeTotal", f::integer, u::pages, "configured_pages", absent::sign},
    {"HugeFree", f::integer, u::pages, "free_pages", absent::sign},
    {"HugeSizeMB", f::f1, u::megabytes, "page_size_megabytes", absent::sign},
};

// The first counters are levels in pages, the others events per interval.
constexpr tag_column level(const char* n) { return {n, f::integer, u::pages, nullptr, absent::minus_one}; }
constexpr tag_column event(const char* n, unit x = u::per_interval) { return {n, f::integer, x}; }
constexpr tag_column vm_cols[] = {
    level("nr_dirty"), level("nr_writeback"), level("nr_unstable"),
    level("nr_page_table_pages"), level("nr_mapped"), level("nr_slab"),
    // The kernel counts paging in KB and swapping in pages.
    event("pgpgin", u::kilobytes_per_interval), event("pgpgout", u::kilobytes_per_interval),
    event("pswpin", u::pages_per_interval), event("pswpout", u::pages_per_interval),
    event("pgfree"), event("pgactivate"), event("pgdeactivate"), event("pgfault"),
    event("pgmajfault"), event("pginodesteal"), event("slabs_scanned"), event("kswapd_steal"),
    event("kswapd_inodesteal"), event("pageoutrun"), event("allocstall"), event("pgrotated"),
    event("pgalloc_high"), event("pgalloc_normal"), event("pgalloc_dma"),
    event("pgrefill_high"), event("pgrefill_normal"), event("pgrefill_dma"),
    event("pgsteal_high"), event("pgsteal_normal"), event("pgsteal_dma"),
    event("pgscan_kswapd_high"), event("pgscan_kswapd_normal"), event("pgscan_kswapd_dma"),
    event("pgscan_direct_high"), event("pgscan_direct_normal"), event("pgscan_direct_dma"),
};

// pswitch and fork are rates of differences, which may be negative; the
// others are -1 when the kernel has no such count.
constexpr tag_column proc_cols[] = {
    {"Runnable", f::f0, u::processes, "runnable_processes", absent::minus_one},
    {"Blocked", f::f0, u::processes, "blocked_processes", absent::minus_one},
    {"pswitch", f::f1, u::per_second, "context_switches_per_second"},
    {"syscall", f::f1, u::per_second, "syscalls_per_second", absent::minus_one},
    {"read", f::f1, u::per_second, "reads_per_second", absent::minus_one},
    {"write", f::f1, u::per_second, "writes_per_second", absent::minus_one},
    {"fork", f::f1, u::per_second, "forks_per_second"},
    {"exec", f::f1, u::per_second, "execs_per_second", absent::minus_one},
    {"sem", f::f1, u::per_second, "semaphore_ops_per_second", absent::minus_one},
    {"msg", f::f1, u::per_second, "message_ops_per_second", absent::minus_one},
};

// A value below zero counts as absent, so a column that can really go negative does not belong
// here. Without a field name the header name is used; processors add no suffix, so
// system_active_processors does not end in that word twice.
constexpr tag_column lp(const char* n, form x = f::integer, const char* field = nullptr,
                        unit un = u::none) {
    return {n, x, un, field, absent::negative};
}
constexpr tag_column lpar_cols[] = {
    lp("PhysicalCPU", f::w9f6, "physical_cpus_consumed", u::processors),
    lp("capped"),
    lp("shared_processor_mode"),
    lp("system_potential_processors", f::integer, nullptr, u::processors),
    lp("system_active_processors", f::integer, nullptr, u::processors),
    lp("pool_capacity"),
    lp("MinEntCap", f::f1, "min_entitled_capacity", u::processors),
    lp("partition_entitled_capacity", f::f1, nullptr, u::processors),
    lp("partition_max_entitled_capacity", f::f1, nullptr, u::processors),
    lp("MinProcs", f::integer, "min_processors", u::processors),
    lp("Logical CPU", f::integer, "logical_cpus", u::processors),
    lp("partition_active_processors", f::integer, nullptr, u::processors),
    lp("partition_potential_processors", f::integer, nullptr, u::processors),
    lp("capacity_weight"),
    lp("unallocated_capacity_weight"),
    lp("BoundThrds", f::integer, "bound_threads"),
    lp("MinMem", f::integer, "min_memory_megabytes", u::megabytes),
    lp("unallocated_capacity"),
    lp("pool_idle_time"),
};

// NFS calls per second, in the order of the kernel's lines.
template <size_t N>
constexpr std::array<tag_column, N> calls(const char* const (&names)[N]) {
    // N is deduced from the list, so the table is exactly as long as its names. With no field name
    // set, "getattr" is exported as getattr_calls_per_second.
    std::array<tag_column, N> a{};
    for (size_t i = 0; i < N; i++) a[i] = {names[i], f::f1, u::calls_per_second};
    return a;
}
// Position carries the meaning: inserting, dropping or sorting names would put figures under the
// wrong call. The client and the server tag share this list.
constexpr const char* v2_names[] = {
    "null",   "getattr", "setattr", "root",   "lookup",  "readlink", "read",  "wrcache", "write",
    "create", "remove",  "rename",  "link",   "symlink", "mkdir",    "rmdir", "readdir", "fsstat"};
constexpr const char* v3_names[] = {
    "null",   "getattr", "setattr", "lookup", "access", "readlink", "read",        "write",
    "create", "mkdir",   "symlink", "mknod",  "remove", "rmdir",    "rename",      "link",
    "readdir", "readdirplus", "fsstat", "fsinfo", "pathconf", "commit"};
constexpr const char* v4c_names[] = {
    "null",      "read",        "write",       "commit",   "open",     "open_conf", "open_noat",
    "open_dgrd", "close",       "setattr",     "fsinfo",   "renew",    "setclntid", "confirm",
    "lock",      "lockt",       "locku",       "access",   "getattr",  "lookup",    "lookup_root",
    "remove",    "rename",      "link",        "symlink",  "create",   "pathconf",  "statfs",
    "readlink",  "readdir",     "server_caps", "delegreturn", "getacl", "setacl",   "fs_locations"};
// The v4 server has a list of its own, as its operations differ from the client's in number and
// order. The first three entries hold places: without them "access" would move from index 3 to 0.
constexpr const char* v4s_names[] = {
    "op0-unused", "op1-unused", "op2-future",  "access",    "close",       "commit",
    "create",     "delegpurge", "delegreturn", "getattr",   "getfh",       "link",
    "lock",       "lockt",      "locku",       "lookup",    "lookup_root", "nverify",
    "open",       "openattr",   "open_conf",   "open_dgrd", "putfh",       "putpubfh",
    "putrootfh",  "read",       "readdir",     "readlink",  "remove",      "rename",
    "renew",      "restorefh",  "savefh",      "secinfo",   "setattr",     "setcltid",
    "setcltidconf", "verify",   "write",       "rellockowner"};
constexpr auto v2_cols = calls(v2_names);
constexpr auto v3_cols = calls(v3_names);
constexpr auto v4c_cols = calls(v4c_names);
constexpr auto v4s_cols = calls(v4s_names);

// Per-device tags: the name stands for each device's column.
constexpr tag_column net_cols[] = {
    {"IF-read-KB/s", f::f1, u::kilobytes_per_second, "read_kilobytes_per_second"},
    {"IF-write-KB/s", f::f1, u::kilobytes_per_second, "write_kilobytes_per_second"},
};
// In both network tables a name must begin with "IF" and have a dash before the direction, because
// find_column cuts off two characters and then searches the header for "-read" or "-write".
constexpr tag_column netpacket_cols[] = {
    {"IF-read/s", f::f1, u::packets_per_second, "read_packets_per_second"},
    {"IF-write/s", f::f1, u::packets_per_second, "write_packets_per_second"},
};
// One entry describes as many columns as there are devices. The text in parentheses is not looked
// for in a header: find_column returns this entry for whatever mount point it is asked about.
constexpr tag_column jfs_cols[] = {{"(each mount point)", f::f1, u::percent, "used_percent"}};

constexpr tag_column disk_busy[] = {{"(each disk)", f::f1, u::percent, "busy_percent", absent::never, true, "above 100 written 101.00"}};
constexpr tag_column disk_read[] = {{"(each disk)", f::f1, u::kilobytes_per_second, "read_kilobytes_per_second"}};
constexpr tag_column disk_write[] = {{"(each disk)", f::f1, u::kilobytes_per_second, "write_kilobytes_per_second"}};
constexpr tag_column disk_xfer[] = {{"(each disk)", f::f1, u::per_second, "transfers_per_second"}};
constexpr tag_column disk_bsize[] = {{"(each disk)", f::f1, u::kilobytes, "block_size_kilobytes"}};
constexpr tag_column disk_reads[] = {{"(each disk)", f::f1, u::per_second, "reads_per_second"}};
constexpr tag_column disk_writes[] = {{"(each disk)", f::f1, u::per_second, "writes_per_second"}};

// The header name is the same in each group table, so only unit and field name tell them apart.
// The field names must stay distinct, because dg gives these tags one measurement and one label.
constexpr tag_column group(unit x, const char* field) { return {"(each group)", f::f1, x, field}; }
constexpr tag_column dg_busy[] = {group(u::percent, "busy_percent")};
constexpr tag_column dg_read[] = {group(u::kilobytes_per_second, "read_kilobytes_per_second")};
constexpr tag_column dg_write[] = {group(u::kilobytes_per_second, "write_kilobytes_per_second")};
constexpr tag_column dg_size[] = {group(u::kilobytes, "block_size_kilobytes")};
constexpr tag_column dg_xfer[] = {group(u::per_second, "transfers_per_second")};
constexpr tag_column dg_reads[] = {group(u::per_second, "reads_per_second")};
constexpr tag_column dg_rmerge[] = {group(u::per_second, "merged_reads_per_second")};
constexpr tag_column dg_rserv[] = {group(u::milliseconds, "read_service_milliseconds")};
constexpr tag_column dg_writes[] = {group(u::per_second, "writes_per_second")};
constexpr tag_column dg_wmerge[] = {group(u::per_second, "merged_writes_per_second")};
constexpr tag_column dg_wserv[] = {group(u::milliseconds, "write_service_milliseconds")};
constexpr tag_column dg_inflight[] = {group(u::none, "in_flight_ios")};
constexpr tag_column dg_iotime[] = {group(u::milliseconds, "io_time_milliseconds")};

// Time and Command hold text, so they have the blank form and no exported name. They stay in the
// table because make_def copies each column into the header, and the columns to their right depend
// on the count.
constexpr tag_column top_cols[] = {
    {"Time", f::blank, u::none, nullptr, absent::never, false, "the snapshot tag"},
    {"%CPU", f::f1, u::percent, "cpu_percent"},
    {"%Usr", f::f1, u::percent, "user_percent"},
    {"%Sys", f::f1, u::percent, "sys_percent"},
    {"Size", f::integer, u::kilobytes, "size_kilobytes"},
    {"ResSet", f::integer, u::kilobytes, "resident_kilobytes"},
    {"ResText", f::integer, u::kilobytes, "text_kilobytes"},
    {"ResData", f::integer, u::kilobytes, "data_kilobytes"},
    {"ShdLib", f::integer, u::kilobytes, "shared_kilobytes"},
    {"MinorFault", f::integer, u::per_second, "minor_faults_per_second"},
    {"MajorFault", f::integer, u::per_second, "major_faults_per_second"},
    {"Command", f::blank, u::none, nullptr, absent::never, false, "the command label"},
    {"Threads", f::integer, u::none, "threads"},
    {"IOwaitTime", f::integer, u::ticks, "io_wait_ticks"},
};
constexpr tag_column cg_cpu[] = {{"(each cgroup)", f::f1, u::percent, "cpu_percent", absent::never, true, "of one CPU"}};
constexpr tag_column cg_mem[] = {{"(each cgroup)", f::f1, u::megabytes, "memory_megabytes"}};
constexpr tag_column cg_read[] = {{"(each cgroup)", f::f1, u::kilobytes_per_second, "read_kilobytes_per_second"}};
constexpr tag_column cg_write[] = {{"(each cgroup)", f::f1, u::kilobytes_per_second, "write_kilobytes_per_second"}};
constexpr tag_column uarg_cols[] = {
    {"PID", f::blank, u::none, nullptr, absent::never, false, "seven digits"},
    {"ProgName", f::blank, u::none, nullptr, absent::never, false},
    {"FullCommand", f::blank, u::none, nullptr, absent::never, false},
};

// Pressure stall: per resource and kind the kernel's averages and the share
// of the interval stalled, from the total= counters.
constexpr tag_column stall(const char* n, const char* meaning) {
    // The field name is derived: "cpu-some-avg10" becomes cpu_some_avg10_percent. For
    // "cpu-some-stall%" snake_case drops the percent sign and the unit suffix brings it back in
    // words, giving cpu_some_stall_percent.
    return {n, f::f3, u::percent, nullptr, absent::never, true, meaning};
}
// The names are made by joining adjacent string literals, so r and k have to be literals, not
// variables. Each use yields four columns and leaves the last comma to the caller; the six uses
// below make 24.
#define PSI_KIND(r, k)                                                   \
    stall(r "-" k "-avg10", "kernel's 10 s average"),                    \
    stall(r "-" k "-avg60", "kernel's 60 s average"),                    \
    stall(r "-" k "-avg300", "kernel's 300 s average"),                  \
    stall(r "-" k "-stall%", "share of the interval, from total=")
constexpr tag_column psi_cols[] = {
    PSI_KIND("cpu", "some"),    PSI_KIND("cpu", "full"), PSI_KIND("memory", "some"),
    PSI_KIND("memory", "full"), PSI_KIND("io", "some"),  PSI_KIND("io", "full"),
};
#undef PSI_KIND
constexpr tag_column topio_cols[] = {
    {"Time", f::blank, u::none, nullptr, absent::never, false, "the snapshot tag"},
    {"ReadKB/s", f::f1, u::kilobytes_per_second, "storage_read_kilobytes_per_second"},
    {"WriteKB/s", f::f1, u::kilobytes_per_second, "storage_write_kilobytes_per_second"},
    {"ReadCalls/s", f::f1, u::calls_per_second, "read_calls_per_second"},
    {"WriteCalls/s", f::f1, u::calls_per_second, "write_calls_per_second"},
    {"Command", f::blank, u::none, nullptr, absent::never, false, "the command label"},
    {"Cgroup", f::blank, u::none, nullptr, absent::never, false, "the cgroup path"},
};

constexpr tag_decl fields(const char* tag, const char* title, std::span<const tag_column> c,
                          const char* rrd, const char* measurement, bool charted,
                          const char* meaning) {
    tag_decl d{tag, title, c};
    d.rrd = rrd;
    d.measurement = measurement;
    d.charted = charted;
    d.meaning = meaning;
    return d;
}
// One CPU's rows and the total share a measurement and are told apart by the key "cpu": numbered
// tags name it as a label that varies with the tag's number, the others fix it to "all".
constexpr tag_decl cpu_like(tag_decl d, tag_match m) {
    d.match = m;
    if (m == tag_match::numbered) {
        d.label = "cpu";
    } else {
        d.fixed_key = "cpu";
        d.fixed_value = "all";
    }
    return d;
}
constexpr tag_decl devices(const char* tag, const char* title, std::span<const tag_column> c,
                           const char* rrd, const char* measurement, const char* label,
                           tag_match m = tag_match::exact) {
    tag_decl d{tag, title, c};
    d.rrd = rrd;
    d.match = m;
    d.shape = tag_shape::devices;
    d.measurement = measurement;
    d.label = label;
    d.charted = true;
    return d;
}
// Split matching lets one declaration cover the overflow rows, so DISKBUSY, DISKBUSY1 and
// DISKBUSYToo-Many-Disks all find diskbusy. The disk tags share one measurement, so their field
// names must differ.
constexpr tag_decl disk(const char* tag, const char* title, std::span<const tag_column> c,
                        const char* rrd) {
    return devices(tag, title, c, rrd, "vrix_disk", "disk", tag_match::split);
}
constexpr tag_decl dg(const char* tag, const char* title, std::span<const tag_column> c,
                      const char* rrd) {
    return devices(tag, title, c, rrd, "vrix_disk_group", "group");
}
// The shape set by devices is replaced, as a network header has two columns for an interface. With
// the devices shape find_column would take each of them for the read column.
constexpr tag_decl network(const char* tag, const char* title, std::span<const tag_column> c,
                           const char* rrd) {
    tag_decl d = devices(tag, title, c, rrd, "vrix_network", "interface");
    d.shape = tag_shape::network;
    return d;
}
// Takes the declaration by value and returns the changed copy, so such wrappers can be nested
// inside one constant expression.
constexpr tag_decl with_rrd_columns(tag_decl d, int n) {
    d.rrd_columns = n;
    return d;
}
constexpr tag_decl shaped(tag_decl d, tag_shape s) {
    d.shape = s;
    return d;
}

}  // namespace

namespace tags {
// constinit requires the declaration to be built at compile time, so code that runs during static
// initialization in another source file can already use it. The rrd name is a printf pattern: CPU
// 0 gives cpu00.rrd.
constinit const tag_decl cpu_each = cpu_like(
    fields("CPU", "CPU", pct_cols, "cpu%02d.rrd", "vrix_cpu", true, "one CPU's use"),
    tag_match::numbered);
// The limit of 4 ends the rrd line after Idle%, leaving out Busy, which has no value, and the CPU
// count.
constinit const tag_decl cpu_all = cpu_like(
    with_rrd_columns(fields("CPU_ALL", "CPU Total", cpu_all_cols, "cpu.rrd", "vrix_cpu", true,
                            "all CPUs' use"),
                     4),
    tag_match::exact);
constinit const tag_decl cputicks_all = cpu_like(
    fields("CPUTICKS_ALL", "AAA", tick_cols, "", "vrix_cpu", false, "all CPUs' ticks (-r)"),
    tag_match::exact);
constinit const tag_decl cputicks_each = cpu_like(
    fields("CPUTICKS", "AAA", tick_cols, "", "vrix_cpu", false, "one CPU's ticks (-r)"),
    tag_match::numbered);
constinit const tag_decl mem =
    fields("MEM", "Memory MB", mem_cols, "mem.rrd", "vrix_memory", true, "memory and swap");
constinit const tag_decl memams = fields("MEMAMS", "AMS", memams_cols, "", "vrix_memory_ams",
                                         false, "active memory sharing");
constinit const tag_decl hugepages = fields("HUGEPAGES", "Huge Page Use", huge_cols, "",
                                            "vrix_hugepages", false, "huge pages");
constinit const tag_decl vm = fields("VM", "Paging and Virtual Memory", vm_cols, "vm.rrd",
                                     "vrix_vm", true, "paging and virtual memory");
constinit const tag_decl proc = fields("PROC", "Processes", proc_cols, "proc.rrd", "vrix_kernel",
                                       true, "run queue, switches, system calls");
// No rrd file: the row is written in rrd mode too.
constinit const tag_decl lpar = fields("LPAR", "Shared CPU LPAR Stats", lpar_cols, "",
                                       "vrix_lpar", true, "logical partition");
constinit const tag_decl nfscliv2 = fields("NFSCLIV2", "NFS Client v2", v2_cols, "nfscliv2.rrd",
                                           "vrix_nfs_client_v2", true, "NFS v2 client calls");
constinit const tag_decl nfssvrv2 = fields("NFSSVRV2", "NFS Server v2", v2_cols, "nfsvrv2.rrd",
                                           "vrix_nfs_server_v2", true, "NFS v2 server calls");
constinit const tag_decl nfscliv3 = fields("NFSCLIV3", "NFS Client v3", v3_cols, "nfscliv3.rrd",
                                           "vrix_nfs_client_v3", true, "NFS v3 client calls");
constinit const tag_decl nfssvrv3 = fields("NFSSVRV3", "NFS Server v3", v3_cols, "nfsvrv3.rrd",
                                           "vrix_nfs_server_v3", true, "NFS v3 server calls");
constinit const tag_decl nfscliv4 = fields("NFSCLIV4", "NFS Client v4", v4c_cols, "nfscliv4.rrd",
                                           "vrix_nfs_client_v4", true, "NFS v4 client calls");
constinit const tag_decl nfssvrv4 = fields("NFSSVRV4", "NFS Server v4", v4s_cols, "nfsvrv4.rrd",
                                           "vrix_nfs_server_v4", true, "NFS v4 server calls");
constinit const tag_decl net = network("NET", "Network I/O", net_cols, "net.rrd");
constinit const tag_decl netpacket =
    network("NETPACKET", "Network Packets", netpacket_cols, "netpacket.rrd");
constinit const tag_decl jfsfile =
    devices("JFSFILE", "JFS Filespace %Used", jfs_cols, "jfsfile.rrd", "vrix_filesystem", "mount");
constinit const tag_decl diskbusy = disk("DISKBUSY", "Disk %Busy", disk_busy, "diskbusy");
constinit const tag_decl diskread = disk("DISKREAD", "Disk Read KB/s", disk_read, "diskread");
constinit const tag_decl diskwrite = disk("DISKWRITE", "Disk Write KB/s", disk_write, "diskwrite");
constinit const tag_decl diskxfer =
    disk("DISKXFER", "Disk transfers per second", disk_xfer, "diskxfer");
constinit const tag_decl diskbsize = disk("DISKBSIZE", "Disk Block Size", disk_bsize, "diskbsize");
constinit const tag_decl diskreads = disk("DISKREADS", "Disk Rd/s", disk_reads, "");
constinit const tag_decl diskwrites = disk("DISKWRITES", "Disk Wrt/s", disk_writes, "");
constinit const tag_decl dgbusy = dg("DGBUSY", "Disk Group Busy", dg_busy, "dgbusy.rdd");
constinit const tag_decl dgread = dg("DGREAD", "Disk Group Read KB/s", dg_read, "dgread.rdd");
constinit const tag_decl dgwrite = dg("DGWRITE", "Disk Group Write KB/s", dg_write, "dgwrite.rdd");
constinit const tag_decl dgsize = dg("DGSIZE", "Disk Group Block Size KB", dg_size, "dgbsize.rdd");
constinit const tag_decl dgxfer = dg("DGXFER", "Disk Group Transfers/s", dg_xfer, "dgxfer.rdd");
constinit const tag_decl dgreads = dg("DGREADS", "Disk Group read/s", dg_reads, "");
constinit const tag_decl dgreadmerge = dg("DGREADMERGE", "Disk Group merged read/s", dg_rmerge, "");
constinit const tag_decl dgreadserv =
    dg("DGREADSERV", "Disk Group read service time (SUM ms)", dg_rserv, "");
constinit const tag_decl dgwrites = dg("DGWRITES", "Disk Group write/s", dg_writes, "");
constinit const tag_decl dgwritemerge =
    dg("DGWRITEMERGE", "Disk Group merged write/s", dg_wmerge, "");
constinit const tag_decl dgwriteserv =
    dg("DGWRITESERV", "Disk Group write service time (SUM ms)", dg_wserv, "");
constinit const tag_decl dginflight = dg("DGINFLIGHT", "Disk Group in flight IO", dg_inflight, "");
constinit const tag_decl dgiotime =
    dg("DGIOTIME", "Disk Group time spent for IO (ms)", dg_iotime, "");
// find_column and make_def treat the top shape like plain fields. topio shares the vrix_process
// measurement, so its fields need names not used here, such as storage_read_kilobytes_per_second.
constinit const tag_decl top = shaped(
    fields("TOP", "+PID", top_cols, "", "vrix_process", true, "the busiest processes"),
    tag_shape::top);
constinit const tag_decl uarg =
    fields("UARG", "+Time", uarg_cols, "", nullptr, true, "command lines (-T)");
constinit const tag_decl psi = fields("PSI", "Pressure Stall", psi_cols, "psi.rrd",
                                      "vrix_pressure", true, "pressure stall information");
// Beside TOP, whose rows others read as they stand; empty rates: none yet or
// the io file may not be read.
constinit const tag_decl topio =
    shaped(fields("TOPIO", "+PID", topio_cols, "", "vrix_process", false,
                  "I/O and cgroup of the TOP processes"),
           tag_shape::top);
// The four cgroup tags share measurement and label, so a cgroup's figures differ only by field
// name; another tag of this kind needs a name the cg_ tables do not use.
constinit const tag_decl cgcpu = devices("CGCPU", "Cgroup CPU %", cg_cpu, "cgcpu.rrd", "vrix_cgroup", "cgroup");
constinit const tag_decl cgmem = devices("CGMEM", "Cgroup Memory MB", cg_mem, "cgmem.rrd", "vrix_cgroup", "cgroup");
constinit const tag_decl cgread = devices("CGREAD", "Cgroup Read KB/s", cg_read, "cgread.rrd", "vrix_cgroup", "cgroup");
constinit const tag_decl cgwrite = devices("CGWRITE", "Cgroup Write KB/s", cg_write, "cgwrite.rrd", "vrix_cgroup", "cgroup");
}  // namespace tags

namespace {
// find_tag and all_tags see only what is listed here, so a new declaration needs an entry too. The
// order does not decide between tags with a common start: TOP stands before TOPIO, yet find_tag
// also checks what follows the name and passes over TOP for "TOPIO".
constexpr const tag_decl* catalogue[] = {
    &tags::cpu_each,   &tags::cpu_all,      &tags::mem,         &tags::memams,
    &tags::proc,       &tags::lpar,         &tags::vm,          &tags::hugepages,
    &tags::cputicks_all, &tags::cputicks_each, &tags::nfscliv2, &tags::nfssvrv2,
    &tags::nfscliv3,   &tags::nfssvrv3,     &tags::nfscliv4,    &tags::nfssvrv4,
    &tags::net,        &tags::netpacket,    &tags::diskbusy,    &tags::diskread,
    &tags::diskwrite,  &tags::diskxfer,     &tags::diskbsize,   &tags::diskreads,
    &tags::diskwrites, &tags::dgbusy,       &tags::dgread,      &tags::dgwrite,
    &tags::dgsize,     &tags::dgxfer,       &tags::dgreads,     &tags::dgreadmerge,
    &tags::dgreadserv, &tags::dgwrites,     &tags::dgwritemerge, &tags::dgwriteserv,
    &tags::dginflight, &tags::dgiotime,     &tags::jfsfile,     &tags::top,
    &tags::uarg,       &tags::psi,        &tags::topio,
    &tags::cgcpu,      &tags::cgmem,      &tags::cgread,      &tags::cgwrite,
};

// An empty string is refused, since all_of would answer true for it and "CPU" without a number
// would pass as numbered.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

// The results are string literals, so they need no freeing and are not null. A unit without a case
// gives an empty text.
const char* unit_text(unit x) {
    switch (x) {
        case u::none: return "";
        case u::percent: return "%";
        case u::megabytes: return "MB";
        case u::kilobytes: return "KB";
        case u::pages: return "pages";
        case u::ticks: return "ticks";
        case u::seconds: return "seconds";
        case u::milliseconds: return "ms";
        case u::processes: return "processes";
        case u::processors: return "processors";
        case u::per_second: return "per second";
        case u::calls_per_second: return "per second";
        case u::kilobytes_per_second: return "KB/s";
        case u::packets_per_second: return "packets/s";
        case u::per_interval: return "per interval";
        case u::kilobytes_per_interval: return "KB per interval";
        case u::pages_per_interval: return "pages per interval";
    }
    return "";
}

// Each non-empty suffix starts with an underscore, as field_name appends it straight to the
// snake_case name. A column with its own field name does not use it, so changing a suffix renames
// just the derived fields.
const char* unit_suffix(unit x) {
    switch (x) {
        case u::none:
        case u::processors: return "";
        case u::percent: return "_percent";
        case u::megabytes: return "_megabytes";
        case u::kilobytes: return "_kilobytes";
        case u::pages: return "_pages";
        case u::ticks: return "_ticks";
        case u::seconds: return "_seconds";
        case u::milliseconds: return "_milliseconds";
        case u::processes: return "_processes";
        case u::per_second: return "_per_second";
        case u::calls_per_second: return "_calls_per_second";
        case u::kilobytes_per_second: return "_kilobytes_per_second";
        case u::packets_per_second: return "_packets_per_second";
        // One suffix serves the three interval units, so pgpgin, counted in KB, becomes
        // pgpgin_per_interval; the KB shows only in unit_text.
        case u::per_interval:
        case u::kilobytes_per_interval:
        case u::pages_per_interval: return "_per_interval";
    }
    return "";
}

std::span<const tag_decl* const> all_tags() { return catalogue; }

// Looks for a declaration whose name starts the tag and whose match rule accepts the rest. The
// scan goes on after a refusal: "CPU_ALL" first meets CPU, whose rest "_ALL" is not digits, and is
// then taken by its exact entry. `number` may be null and is written just for a numbered match;
// otherwise it keeps its old value.
const tag_decl* find_tag(std::string_view tag, std::string* number) {
    for (const tag_decl* d : catalogue) {
        std::string_view name = d->tag;
        // substr stops at the end of a short tag, so "CP" merely fails the comparison. Past this
        // line the tag is long enough for the cut that follows.
        if (tag.substr(0, name.size()) != name) continue;
        std::string_view rest = tag.substr(name.size());
        switch (d->match) {
            case tag_match::exact:
                if (rest.empty()) return d;
                break;
            case tag_match::numbered:
                // CPU001 is the first CPU line of /proc/stat: the kernel's
                // cpu0, as in the rrd file cpu00.rrd.
                if (all_digits(rest) && rest.size() <= 6) {
                    // Six digits fit an int, so stoi cannot overflow here. It reads base 10
                    // despite leading zeros: "010" is ten and gives the number "9".
                    int n = std::stoi(std::string(rest));
                    // Numbers in tags start at 1. The break leaves the switch, not the loop, so
                    // "CPU000" runs through the rest of the catalogue and ends without a match.
                    if (n < 1) break;
                    if (number) *number = std::to_string(n - 1);
                    return d;
                }
                break;
            // The suffix is checked but not handed back. The digits are not converted, so they
            // need no length limit. "DISKREADS" is refused by DISKREAD, as "S" is none of the
            // accepted endings, and reaches its own entry.
            case tag_match::split:
                // Disks beyond one row's worth go to DISKBUSY1 ... DISKBUSY15,
                // then all to DISKBUSYToo-Many-Disks.
                if (rest.empty() || all_digits(rest) || rest == "Too-Many-Disks") return d;
                break;
        }
    }
    // Rows outside the catalogue, such as AAA or ZZZZ, end here, so callers have to test for null.
    return nullptr;
}

// Maps one name from a header row to its column. The pointer leads into the constant tables and is
// not to be freed; null means the declaration does not know the column.
const tag_column* find_column(const tag_decl& d, std::string_view name) {
    switch (d.shape) {
        case tag_shape::fields:
        case tag_shape::top:
            for (const tag_column& c : d.columns)
                if (name == c.name) return &c;
            return nullptr;
        case tag_shape::devices:
            // The name is a device's and is not checked, so each column of the row gets the first
            // entry.
            return d.columns.empty() ? nullptr : &d.columns[0];
        case tag_shape::network: {
            // "eth0-read-KB/s", "a -write/s": the later of the two directions.
            const tag_column* found = nullptr;
            // npos means no direction found yet. As the largest size_t it could not be beaten by p
            // > at, so the condition below tests for it separately.
            size_t at = std::string_view::npos;
            for (const tag_column& c : d.columns) {
                std::string_view kind = std::string_view(c.name).substr(2);  // after "IF"
                // The search starts at 1 to step over the leading dash: "-read-KB/s" and "-read/s"
                // both give "-read", so both network tags work with the same code.
                std::string_view dir = kind.substr(0, kind.find_first_of("-/", 1));
                size_t p = name.rfind(dir);
                // The match furthest right wins because an interface name may itself contain a
                // direction: in "my-read-write-KB/s" "-read" is at 2 and "-write" at 7, so it is a
                // write column. A match at 0 is refused, as no interface name would be left before
                // it.
                if (p != std::string_view::npos && p > 0 && (at == std::string_view::npos || p > at)) {
                    at = p;
                    found = &c;
                }
            }
            return found;
        }
    }
    return nullptr;
}

// The rule belongs to the column because the same number can be real elsewhere: -1 is a possible
// rate for pswitch but means no such count for syscall.
bool absent_value(const tag_column& c, double v) {
    switch (c.none) {
        case absent::never: return false;
        // An exact comparison works, because "-1" and "-1.0" both parse to exactly -1.
        case absent::minus_one: return v == -1;
        case absent::negative: return v < 0;
        case absent::sign: return std::signbit(v);
    }
    return false;
}

// An empty result means the column is not exported. A given field name is used as it stands,
// without a suffix; otherwise name and unit are joined, so "nr_dirty" in pages becomes
// nr_dirty_pages and renaming such a header column renames the field too.
std::string field_name(const tag_decl&, const tag_column& c) {
    if (!c.exported) return "";
    if (c.field) return c.field;
    return snake_case(c.name) + unit_suffix(c.u);
}

// For the devices and network shapes the column list stays empty, since device names are known
// only at run time and have to come from the caller. The rrd name is passed on unformatted, so for
// cpu_each it is still a pattern.
tag_def make_def(const tag_decl& d) {
    tag_def t{d.tag, d.title, {}, d.rrd, d.rrd_columns};
    if (d.shape == tag_shape::fields || d.shape == tag_shape::top)
        for (const tag_column& c : d.columns) t.columns.push_back({c.name, c.f});
    return t;
}

// Pairs a data row with its header by position and returns one entry for each header column. A
// short row leaves the remaining entries without a value, and fields beyond the header are
// ignored. An unknown column is kept with a null decl.
std::vector<read_value> read_row(const tag_decl& d, std::span<const std::string> columns,
                                 std::span<const std::string> fields) {
    std::vector<read_value> r;
    for (size_t i = 0; i < columns.size(); i++) {
        read_value v;
        v.column = columns[i];
        v.decl = find_column(d, columns[i]);
        if (i < fields.size()) {
            // Blanks are cut first because from_chars does not skip them and the w9f6 form pads:
            // 0.5 is written " 0.500000". Only the view shrinks, not the field.
            std::string_view s = fields[i];
            while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
            while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
            double x = 0;
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
            // from_chars stops at the first character it cannot use, so the end test is needed to
            // refuse "12abc". It also accepts "inf" and "nan", which isfinite turns away. A column
            // without a declaration has no absent rule, so -1 there counts as present.
            v.present = !s.empty() && ec == std::errc{} && end == s.data() + s.size() &&
                        std::isfinite(x) && !(v.decl && absent_value(*v.decl, x));
            if (v.present) v.v = x;
        }
        r.push_back(std::move(v));
    }
    return r;
}

// Lowers the letters, turns each run of other characters into one underscore and drops it at both
// ends: "%CPU" gives cpu and "Logical CPU" gives logical_cpu. Text without an ASCII letter or
// digit gives an empty string.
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
            // The source character is looked at, not r, because r is already lower case and would
            // split a run of capitals: "HugeSizeMB" gives huge_size_mb, not huge_size_m_b.
            unsigned char b = static_cast<unsigned char>(s[i - 1]);
            if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) r += '_';
        }
        r += upper ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    while (!r.empty() && r.back() == '_') r.pop_back();
    return r;
}

}  // namespace vrix
