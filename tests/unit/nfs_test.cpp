// NFS counter lines and the NFS capture rows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/loop.h"
#include "sections/table.h"
#include "capture/capture.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "helpers.h"
#include "sections/nfs.h"

using namespace vrix;
using vrix_test::fixture;
using vrix_test::rows_with;

namespace {

// Handed to start_capture as its setup step; tests that need a further setting call it from a
// lambda of their own.
void nfs_on() { g.show_nfs = 1; }

// ",v0,v1,..." with value(i) printed as "%.1f"
template <typename F>
std::string values(int n, F value, char sep = ',') {
    // With n = 3 and value i + 1.0 the result is ",1.0,2.0,3.0": the separator leads each number,
    // so callers join the text straight onto a tag and snapshot name. n = 0 gives an empty string.
    std::string s;
    char b[32];
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%c%.1f", sep, value(i));
        s += b;
    }
    return s;
}

// Same order as the rows come out: client before server within a version, version 2 to 4. The
// tests index rows by it, so it has to agree with their size and tag tables.
const char* const headers[] = {"NFSCLIV2,NFS Client v2", "NFSSVRV2,NFS Server v2",
                               "NFSCLIV3,NFS Client v3", "NFSSVRV3,NFS Server v3",
                               "NFSCLIV4,NFS Client v4", "NFSSVRV4,NFS Server v4"};

}  // namespace

TEST(NfsScan, NumbersAfterTheStartPosition) {
    // start is the length of label plus count: "proc2 18" is 8 characters and "proc4ops 40" is 11,
    // so the scan begins at the blank before the first counter.
    struct Case {
        const char* line;
        int start;
        int size;
        std::vector<long long> want;
    } cases[] = {
        {"proc2 18 5 0 7", 8, 18, {5, 0, 7}},  // label and count are skipped
        {"proc3 22 1 2 3 4", 8, 2, {1, 2}},    // no more than the array holds
        {"proc4ops 40 9 8", 11, 40, {9, 8}},
        {"proc2 18", 8, 18, {}},               // no longer than the start
        {"proc2", 8, 18, {}},
        {"", 8, 18, {}},
        {nullptr, 8, 18, {}},
    };
    for (const Case& c : cases) {
        long long out[40];
        // The filler -7 appears in no input, so finding it at out[n] shows that nothing was
        // written beyond the n numbers returned. That look needs n below 40: a case that filled
        // all forty slots would need a larger array.
        for (long long& v : out) v = -7;
        int n = nfs_scan(c.line, c.start, out, c.size);
        // Fatal on a mismatch, because n goes on to index both want and out.
        ASSERT_EQ(n, static_cast<int>(c.want.size())) << (c.line ? c.line : "null");
        for (int i = 0; i < n; i++) EXPECT_EQ(out[i], c.want[i]) << c.line;
        EXPECT_EQ(out[n], -7) << "stored past the numbers of " << (c.line ? c.line : "null");
    }
}

// The basic fixture fills the general state, then the root moves to the NFS fixture. Both
// proc_read calls come before proc_nfs, which parses what they loaded.
TEST(ProcNfs, ReadsEachArrayFromItsLine) {
    vrix_test::fresh_state(vrix_test::fixture("basic"));
    initial_fill();
    set_root(fixture("nfs-a"));
    proc_read(P_NFS);
    proc_read(P_NFSD);
    proc_nfs();
    const nfs_stat& n = p->nfs;
    // Slots 17, 21, 34 and 39 are the last of arrays of 18, 22, 35 and 40, so a scan that stops
    // one short shows up here.
    EXPECT_EQ(n.v2c[0], 5);
    EXPECT_EQ(n.v3c[21], 2107);
    EXPECT_EQ(n.v4c[34], 340);
    EXPECT_EQ(n.v2s[17], 51);
    EXPECT_EQ(n.v3s[0], 1000);
    EXPECT_EQ(n.v4s[0], 1);
    EXPECT_EQ(n.v4s[39], 1951);
    for (int a = 0; a < nfs_arrays; a++) EXPECT_EQ(nfs_found(a), 1) << a;
}

TEST(ProcNfs, ShortFileAndShortLinesKeepEarlierValues) {
    vrix_test::fresh_state(vrix_test::fixture("basic"));
    initial_fill();
    std::string root = vrix_test::temp_dir();
    // mkdir creates one level at a time, so the parents come first.
    mkdir((root + "/proc").c_str(), 0755);
    mkdir((root + "/proc/net").c_str(), 0755);
    mkdir((root + "/proc/net/rpc").c_str(), 0755);
    // The proc2 line announces 18 counters but holds two, and proc3 ends the text with no count
    // and no newline. The server's file is not created at all.
    vrix_test::write_file(root + "/proc/net/rpc/nfs", "net 0 0 0 0\nrpc 3 0 0\nproc2 18 5 6\nproc3");
    set_root(root);
    // Marks set before the parse: slot 2 lies just past the two numbers given, and v3c belongs to
    // the line without numbers. Both have to survive proc_nfs.
    p->nfs.v2c[2] = 77;
    p->nfs.v3c[0] = 88;
    proc_read(P_NFS);
    proc_read(P_NFSD);
    proc_nfs();
    EXPECT_EQ(p->nfs.v2c[0], 5);
    EXPECT_EQ(p->nfs.v2c[1], 6);
    EXPECT_EQ(p->nfs.v2c[2], 77);
    EXPECT_EQ(p->nfs.v3c[0], 88);
    EXPECT_EQ(nfs_found(nfs_v2c), 1);
    // A label without counters is not "found", just like an absent line or an absent file.
    for (int a : {nfs_v3c, nfs_v4c, nfs_v2s, nfs_v3s, nfs_v4s}) EXPECT_EQ(nfs_found(a), 0) << a;
}

TEST(NfsRows, HeadersAndZerosFirstThenRates) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("nfs-a"), nfs_on);
    vrix_test::capture_pass(fixture("nfs-a"), 2.0);
    vrix_test::capture_pass(fixture("nfs-b"), 2.0);
    std::vector<std::string> all = rows_with(out.text(), "NFS");
    // Eighteen is six headers, six zero rows for T0001 and six rate rows for T0002. The fixed
    // indexes below rest on that order.
    ASSERT_EQ(all.size(), 18u) << out.text();
    EXPECT_EQ(all[0], std::string(headers[0]) +
                          ",null,getattr,setattr,root,lookup,readlink,read,wrcache,write,create,"
                          "remove,rename,link,symlink,mkdir,rmdir,readdir,fsstat");
    std::string v4s_start = std::string(headers[5]) + ",op0-unused,op1-unused,op2-future,access,";
    std::string v4s_end = ",setcltidconf,verify,write,rellockowner";
    EXPECT_EQ(all[5].substr(0, v4s_start.size()), v4s_start);
    EXPECT_EQ(all[5].substr(all[5].size() - v4s_end.size()), v4s_end);
    // Rows 0 and 5 were compared in more detail above, so the prefix is enough for the four
    // between them.
    for (int i = 1; i < 5; i++) EXPECT_EQ(all[i].rfind(headers[i], 0), 0u) << all[i];

    const int size[] = {18, 18, 22, 22, 35, 40};
    const char* const tags[] = {"NFSCLIV2", "NFSSVRV2", "NFSCLIV3", "NFSSVRV3", "NFSCLIV4", "NFSSVRV4"};
    for (int a = 0; a < 6; a++)
        EXPECT_EQ(all[6 + a], std::string(tags[a]) + ",T0001" + values(size[a], [](int) { return 0.0; }));
    auto zero = [](int) { return 0.0; };
    EXPECT_EQ(all[12], "NFSCLIV2,T0002" + values(18, zero));
    EXPECT_EQ(all[13], "NFSSVRV2,T0002" + values(18, zero));
    // The rate differs in each column, from 1.0 to 22.0, so a shifted or swapped column fails.
    EXPECT_EQ(all[14], "NFSCLIV3,T0002" + values(22, [](int i) { return i + 1.0; }));
    EXPECT_EQ(all[15], "NFSSVRV3,T0002" + values(22, [](int i) { return 3.0 * i; }));
    EXPECT_EQ(all[16], "NFSCLIV4,T0002" + values(35, [](int) { return 2.0; }));
    // The remainder is taken first, so the columns run 0.0, 1.0, 2.0, 0.0 and so on.
    EXPECT_EQ(all[17], "NFSSVRV4,T0002" + values(40, [](int i) { return i % 3 * 1.0; }));
}

TEST(NfsRows, SideNeverFoundHasNoRows) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("nfs-client-a"), nfs_on);
    vrix_test::capture_pass(fixture("nfs-client-a"), 2.0);
    vrix_test::capture_pass(fixture("nfs-client-b"), 2.0);
    std::string text = out.text();
    // Header, zero row and rate row.
    EXPECT_EQ(rows_with(text, "NFSCLIV2").size(), 3u);
    std::vector<std::string> v3 = rows_with(text, "NFSCLIV3");
    ASSERT_EQ(v3.size(), 3u);
    EXPECT_EQ(v3[2], "NFSCLIV3,T0002" + values(22, [](int i) { return i + 1.0; }));
    EXPECT_TRUE(rows_with(text, "NFSCLIV4").empty());
    // The prefix NFSSVR covers the server tags of all three versions.
    EXPECT_TRUE(rows_with(text, "NFSSVR").empty());
}

TEST(NfsRows, SideFoundAfterTheHeadersGetsRowsButNoHeader) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("nfs-client-a"), nfs_on);
    vrix_test::capture_pass(fixture("nfs-client-a"), 2.0);
    // the server starts and the client gains its version 4 line
    vrix_test::capture_pass(fixture("nfs-a"), 2.0);
    std::string text = out.text();
    for (const char* tag : {"NFSSVRV2,", "NFSSVRV3,", "NFSSVRV4,", "NFSCLIV4,"}) {
        std::vector<std::string> rows = rows_with(text, tag);
        ASSERT_EQ(rows.size(), 1u) << tag << "\n" << text;
        EXPECT_EQ(rows[0].rfind(std::string(tag) + "T0002,", 0), 0u) << rows[0];
        // counted from its first reading, not from boot
        EXPECT_EQ(rows[0].find_first_not_of("0.,", rows[0].find(",T0002,") + 7), std::string::npos)
            << rows[0];
    }
    EXPECT_EQ(rows_with(text, "NFSCLIV3,NFS Client v3").size(), 1u);
}

TEST(NfsRows, RrdFirstLinesAreZeroToo) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("nfs-a"), [] {
        nfs_on();
        g.show_rrd = 1;
    });
    vrix_test::capture_pass(fixture("nfs-a"), 2.0);
    // Read once after the first pass and used again for the second, so the test relies on g.timer
    // staying the same between them.
    std::string t = std::to_string(static_cast<long>(g.timer));
    std::vector<std::string> first = vrix_test::lines_of(out.text());
    ASSERT_EQ(first.size(), 6u) << out.text();  // no header rows
    const char* const files[] = {"nfscliv2", "nfsvrv2", "nfscliv3", "nfsvrv3", "nfscliv4", "nfsvrv4"};
    const int size[] = {18, 18, 22, 22, 35, 40};
    for (int a = 0; a < 6; a++)
        EXPECT_EQ(first[a], std::string("rrdtool update ") + files[a] + ".rrd " + t +
                                values(size[a], [](int) { return 0.0; }, ':'));
    // Emptied so that the line indexes start again at 0 for the second pass.
    out.clear();
    vrix_test::capture_pass(fixture("nfs-b"), 2.0);
    std::vector<std::string> second = vrix_test::lines_of(out.text());
    ASSERT_EQ(second.size(), 6u);
    EXPECT_EQ(second[2], "rrdtool update nfscliv3.rrd " + t + values(22, [](int i) { return i + 1.0; }, ':'));
}

TEST(NfsRows, RereadModeStillReadsTheCounters) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("nfs-a"), [] {
        nfs_on();
        g.reread = 1;
    });
    vrix_test::capture_pass(fixture("nfs-a"), 2.0);
    vrix_test::capture_pass(fixture("nfs-b"), 2.0);
    // The "T" after the comma leaves out the header, whose second field starts with "NFS".
    std::vector<std::string> v3 = rows_with(out.text(), "NFSCLIV3,T");
    ASSERT_EQ(v3.size(), 2u) << out.text();
    EXPECT_EQ(v3[1], "NFSCLIV3,T0002" + values(22, [](int i) { return i + 1.0; }));
}

TEST(NfsRows, FilesGoneAfterTheFirstRowsShowNoChange) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("nfs-a"), nfs_on);
    vrix_test::capture_pass(fixture("nfs-a"), 2.0);
    vrix_test::capture_pass(fixture("empty"), 2.0);
    std::vector<std::string> rows = rows_with(out.text(), "NFS");
    ASSERT_EQ(rows.size(), 18u) << out.text();
    // Nothing read: the counts go on from the first rows' reading, not from none.
    for (int a = 12; a < 18; a++)
        EXPECT_EQ(rows[a].find_first_not_of("0.,", rows[a].find(",T0002,") + 7), std::string::npos)
            << rows[a];
}
