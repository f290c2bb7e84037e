/*
 * Loads the partition text into one buffer, cuts it into lines in place, indexes them by leading
 * word and fills the record through named lookups. proc_lparcfg() runs that chain once per pass,
 * until switcher() clears lparcfg_processed. The record carries over between passes, since its
 * counters are the base for the next differences. A failed read is remembered and ends further
 * attempts until lparcfg_reset().
 */
#include "model/lparcfg.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/arith.h"
#include "model/cache.h"
#include "model/keymap.h"
#include "model/state.h"

namespace vrix {

lparcfg_rec lparcfg;
int lparcfg_processed = 0;
int lparcfg_error = 0;
int lpar_count = 0;

namespace {
int lparinfo_not_available = 0;
std::vector<char> lpar_buffer;         // the text, lines terminated in place
// These point into lpar_buffer, so the text must be split again after each load.
std::vector<const char*> lpar_lines;   // lpar_lines[0..lpar_count-1]
key_index lpar_keys(key_word);         // brought up to date with each text

// Splits the first `bytes` of lpar_buffer into lpar_lines.
void split_lpar(size_t bytes) {
    lpar_lines.clear();
    char* s = lpar_buffer.data();
    char* end = s + bytes;
    // "a\nb" gives two lines, and a closing newline adds no empty one. A last line without a
    // newline ends at the NUL that must follow the counted bytes.
    while (s < end) {
        lpar_lines.push_back(s);
        char* nl = static_cast<char*>(memchr(s, '\n', static_cast<size_t>(end - s)));
        if (!nl) break;
        *nl = '\0';
        s = nl + 1;
    }
    lpar_count = static_cast<int>(lpar_lines.size());
    lpar_keys.refresh(lpar_lines.data(), lpar_count);
}

// Accepts the same characters as key_word(), so a key that passes can be looked up in the index;
// any other needs the scan in locate().
bool is_word(const char* key) {
    for (const char* c = key; *c; c++)
        if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
    return true;
}

bool key_is(const char* line, const char* key, size_t n) {
    if (strncmp(line, key, n) != 0) return false;
    // Whole keys only: "MinEntCap" must not take the "MinEntCapPerVP" line.
    unsigned char c = static_cast<unsigned char>(line[n]);
    return !(isalnum(c) || c == '_');
}

}  // namespace

void lparcfg_reset() {
    // This also puts timebase back to -1, which lets timebase_lookup() search again.
    lparcfg = lparcfg_rec{};
    lparcfg_processed = 0;
    lparinfo_not_available = 0;
    lparcfg_error = 0;
    lpar_count = 0;
    lpar_lines.clear();
    lpar_buffer.clear();
    lpar_keys.clear();
}

void lpar_load_text(const char* text, size_t bytes) {
    lpar_buffer.assign(text, text + bytes);
    // The added NUL is not counted in `bytes`; it only closes a last line that has no newline.
    lpar_buffer.push_back('\0');
    split_lpar(bytes);
}

// The result is never null, so callers can test its first character or hand it to sscanf. It
// points into lpar_buffer and is stale after the next load.
const char* locate(const char* key) {
    // A line's key is its leading word, so a word finds its line in the index.
    if (is_word(key)) {
        int i = lpar_keys.exact(key);
        return i < 0 ? "" : lpar_lines[i];
    }
    size_t n = strlen(key);
    for (int i = 0; i < lpar_count; i++)
        if (key_is(lpar_lines[i], key, n)) return lpar_lines[i];
    return "";
}

long long read_longlong(const char* key) {
    const char* line = locate(key);
    // A missing key returns before any message is printed, so looking for an optional key stays
    // silent.
    if (*line == '\0') return -999;
    const char* eq = strchr(line, '=');
    if (!eq) {
        fprintf(stderr, "read_long_long failed returned line=%s\n", line);
        return -2;
    }
    // Out-of-range text is held at the limits, as the counters it stands for.
    const char* end = nullptr;
    long long v = parse_ll(eq + 1, &end);
    if (end == eq + 1) {
        // The message's count is what a scan of the text would have returned.
        const char* c = eq + 1;
        while (isspace(static_cast<unsigned char>(*c))) c++;
        fprintf(stderr, "sscanf for %s failed returned = %d line=%s\n", key, *c ? 0 : -1, line);
        return -1;
    }
    return v;
}

void parse_lparcfg(int cpus) {
    lparcfg_rec& r = lparcfg;
    // The width 15 leaves room for the NUL in a 16-byte field. If the key is missing, sscanf gets
    // "" and the field keeps its earlier text.
    sscanf(locate("lparcfg"), "lparcfg %15s", r.version_string);
    sscanf(locate("serial_number"), "serial_number=%15s", r.serial_number);
    sscanf(locate("system_type"), "system_type=%15s", r.system_type);
    // int fields keep the low 32 bits of what the file says.
    auto i32 = [](const char* key) { return static_cast<int>(read_longlong(key)); };
    r.partition_id = i32("partition_id");
    r.BoundThrds = i32("BoundThrds");
    r.CapInc = i32("CapInc");
    r.DisWheRotPer = read_longlong("DisWheRotPer");
    r.MinEntCap = i32("MinEntCap");
    r.MinEntCapPerVP = i32("MinEntCapPerVP");
    r.MinMem = i32("MinMem");
    r.DesMem = i32("DesMem");
    r.MinProcs = i32("MinProcs");
    r.partition_max_entitled_capacity = i32("partition_max_entitled_capacity");
    r.system_potential_processors = i32("system_potential_processors");
    r.partition_entitled_capacity = i32("partition_entitled_capacity");
    r.system_active_processors = i32("system_active_processors");
    r.pool_capacity = i32("pool_capacity");
    r.unallocated_capacity_weight = i32("unallocated_capacity_weight");
    r.capacity_weight = i32("capacity_weight");
    r.capped = i32("capped");
    r.unallocated_capacity = i32("unallocated_capacity");

    // The old reading must be saved before the new one replaces it. On the first fill after a
    // reset the saved value is 0.
    r.pool_idle_saved = r.pool_idle_time;
    r.pool_idle_time = read_longlong("pool_idle_time");
    r.pool_idle_diff = counter_diff(r.pool_idle_time, r.pool_idle_saved);
    r.pool_num_procs = i32("pool_num_procs");
    r.purr_saved = r.purr;
    r.purr = read_longlong("purr");
    r.purr_diff = counter_diff(r.purr, r.purr_saved);

    // Must be read before smt_mode is worked out: 8 CPUs over 2 active processors give 4, while a
    // missing key's -999 fails the test and gives 0.
    r.partition_active_processors = i32("partition_active_processors");
    r.partition_potential_processors = i32("partition_potential_processors");
    r.shared_processor_mode = i32("shared_processor_mode");
    // No virtual processor count (key missing, or 0): the mode is unknown.
    r.smt_mode = r.partition_active_processors > 0 ? cpus / r.partition_active_processors : 0;

    r.cmo_enabled = i32("cmo_enabled");
    // Without this, the -999 of a missing key would count as enabled.
    if (r.cmo_enabled == -999) r.cmo_enabled = 0;
    // When this is off, the fields below keep the values they had.
    if (r.cmo_enabled) {
        r.entitled_memory_pool_number = i32("entitled_memory_pool_number");
        r.entitled_memory_weight = i32("entitled_memory_weight");
        r.cmo_faults_save = r.cmo_faults;
        r.cmo_faults = static_cast<long>(read_longlong("cmo_faults"));
        r.cmo_faults_diff = static_cast<long>(counter_diff(r.cmo_faults, r.cmo_faults_save));
        r.cmo_fault_time_usec_save = r.cmo_fault_time_usec;
        r.cmo_fault_time_usec = static_cast<long>(read_longlong("cmo_fault_time_usec"));
        r.cmo_fault_time_usec_diff =
            static_cast<long>(counter_diff(r.cmo_fault_time_usec, r.cmo_fault_time_usec_save));
        r.backing_memory = static_cast<long>(read_longlong("backing_memory"));
        r.cmo_page_size = static_cast<long>(read_longlong("cmo_page_size"));
        r.entitled_memory_pool_size = static_cast<long>(read_longlong("entitled_memory_pool_size"));
        r.entitled_memory_loan_request =
            static_cast<long>(read_longlong("entitled_memory_loan_request"));
    }
}

int proc_lparcfg() {
    // Several sections may ask in one pass. Parsing again would move the saved counters forward
    // and lose the differences over the interval.
    if (lparcfg_processed) return 1;
    if (lparinfo_not_available) return 0;
    std::string path = root_path("/proc/ppc64/lparcfg");
    // Cleared so that a failure that sets no errno does not record a stale one.
    errno = 0;
    long got = read_file(path, lpar_buffer);
    if (got < 0) {
        // Copied before error() is called, as that call may change errno.
        lparcfg_error = errno;
        error("failed to open - /proc/ppc64/lparcfg");
        // Later calls return 0 at once, so the message is not repeated every pass.
        lparinfo_not_available = 1;
        return 0;
    }
    split_lpar(static_cast<size_t>(got));
    parse_lparcfg(g.cpus);
    lparcfg_processed = 1;
    return 1;
}

void timebase_lookup() {
    if (lparcfg.timebase != -1) return;
    // Set before the search, so a file without a usable timebase is not searched again;
    // lpar_phys() then returns false.
    lparcfg.timebase = 0;
    proc_read(P_CPUINFO);
    for (int i = 1; i <= proc[P_CPUINFO].lines; i++) {
        const char* line = cached_line(P_CPUINFO, i);
        // For "timebase : 512000000" the steps below skip the blanks, check the colon and store
        // 512000000.
        if (strncmp(line, "timebase", 8) != 0) continue;
        // "timebase", blanks, ":", then the number (held at the limits).
        const char* c = line + 8;
        while (isspace(static_cast<unsigned char>(*c))) c++;
        if (*c == ':') {
            const char* end = nullptr;
            long long tb = parse_ll(c + 1, &end);
            if (end != c + 1) lparcfg.timebase = tb;
        }
        // The first line that starts with "timebase" ends the search, even if it held no number.
        break;
    }
}

bool lpar_phys(long long diff, double& out) {
    // Covers both the unsearched -1 and the not-found 0, and leaves `out` untouched.
    if (lparcfg.timebase <= 0 || g.elapsed <= 0) return false;
    // Ticks over ticks per second give processor seconds, then divided by elapsed seconds:
    // 1024000000 ticks at 512000000 over 2 seconds is 1.0 processor.
    out = static_cast<double>(diff) / static_cast<double>(lparcfg.timebase) / g.elapsed;
    return true;
}

}  // namespace vrix
