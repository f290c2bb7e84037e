// Disk readers, their arithmetic, the capture rows and the group file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <map>
#include <string>
#include <vector>

#include "app/background.h"
#include "capture/capture.h"
#include "capture/schema.h"
#include "disk_trees.h"
#include "helpers.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "sections/dgroup.h"
#include "sections/disk.h"
#include "sections/table.h"

using namespace vrix;
using vrix_test::fixture;
using vrix_test::read_file;

namespace {

// At file scope because the parser reports through a plain function and hands over no context.
// diskstats_of() empties it first, so it holds the complaints of the latest parse and must be
// checked before the next one.
std::vector<std::string> complaints;
// Joins the item count and the line into one string so that a case can compare both at once. A
// line with six readable fields gives "6:8 0 sda 10 0 8\n", and an empty one gives -1 as its
// count.
void note_complaint(int items, const char* line) {
    complaints.push_back(std::to_string(items) + ":" + line);
}

// Cuts the table to the count the parser returned, so that names() and size() see the disks found
// and not spare entries. The limit defaults to 256, and a test can pass another.
std::vector<dsk_stat> diskstats_of(const std::string& text, int max = 256) {
    std::vector<dsk_stat> dk;
    complaints.clear();
    int n = parse_diskstats(text.c_str(), dk, max, note_complaint);
    dk.resize(static_cast<size_t>(n));
    return dk;
}

std::vector<std::string> names(const std::vector<dsk_stat>& dk) {
    std::vector<std::string> v;
    for (const auto& d : dk) v.push_back(d.dk_name);
    return v;
}

// A tree whose diskstats lists `n` busy disks d0..d(n-1).
std::string many_disks(int n, int reads = 10) {
    // The read count must not be zero, since a device with no transfers is dropped by the parser
    // and the tree would then list fewer disks than asked for.
    std::string root = vrix_test::temp_dir();
    mkdir((root + "/proc").c_str(), 0755);
    std::string text;
    for (int i = 0; i < n; i++)
        text += "   8 " + std::to_string(i) + " d" + std::to_string(i) + " " +
                std::to_string(reads) + " 0 80 0 0 0 0 0 0 100 0\n";
    vrix_test::write_file(root + "/proc/diskstats", text);
    return root;
}

}  // namespace

TEST(DiskReaders, DiskstatsInKernelOrderWithoutNeverUsedDevices) {
    // sdc is in this fixture but idle, so it is missing from the names while the other disks keep
    // the order of the file. The tests that need a disk's first I/O rely on that.
    auto dk = diskstats_of(read_file(fixture("disks-a") + "/proc/diskstats"));
    EXPECT_EQ(names(dk),
              (std::vector<std::string>{"sda", "sda1", "sdb", "dm-0", "mapper-volume01"}));
    EXPECT_TRUE(complaints.empty());
    const dsk_stat& sda = dk[0];
    EXPECT_EQ(sda.dk_major, 8);
    EXPECT_EQ(sda.dk_reads, 1000u);
    EXPECT_EQ(sda.dk_rmerge, 10u);
    EXPECT_EQ(sda.dk_rkb, 4000u);
    EXPECT_EQ(sda.dk_rmsec, 500u);
    EXPECT_EQ(sda.dk_wkb, 800u);
    EXPECT_EQ(sda.dk_wmsec, 300u);
    EXPECT_EQ(sda.dk_inflight, 2u);
    EXPECT_EQ(sda.dk_time, 100u);
    EXPECT_EQ(sda.dk_11, 800u);
    EXPECT_EQ(sda.dk_xfers, 1200u);
    EXPECT_EQ(sda.dk_bsize, 4096u);  // 4800 KB / 1200 = 4 KB
    // The flag tells the two line forms apart: 0 for the full form and 1 for the short partition
    // form checked next.
    EXPECT_EQ(sda.dk_partition, 0u);
    // the old 7-number partition line
    const dsk_stat& sda1 = dk[1];
    EXPECT_EQ(sda1.dk_partition, 1u);
    EXPECT_EQ(sda1.dk_reads, 900u);
    EXPECT_EQ(sda1.dk_rkb, 4000u);
    EXPECT_EQ(sda1.dk_writes, 150u);
    EXPECT_EQ(sda1.dk_wkb, 600u);
    // The short form carries reads, writes and their sectors and nothing else. The fields it
    // cannot fill must be zero, and adding three of them checks them together.
    EXPECT_EQ(sda1.dk_rmerge + sda1.dk_rmsec + sda1.dk_time, 0u);
    // 7 sectors are 3 KB; 1239 ms busy are 123 hundredths
    EXPECT_EQ(dk[4].dk_rkb, 3u);
    EXPECT_EQ(dk[4].dk_time, 123u);
}

TEST(DiskReaders, CurrentKernelLinesCountAsTheFullForm) {
    // this machine's diskstats: 17 numbers after the name
    auto dk = diskstats_of(read_file(fixture("disks-real") + "/proc/diskstats"));
    EXPECT_TRUE(complaints.empty());
    ASSERT_EQ(names(dk), std::vector<std::string>{"vda"});
    EXPECT_EQ(dk[0].dk_reads, 126793u);
    // The counters are in sectors of 512 bytes, so the file's number is halved to get KB.
    EXPECT_EQ(dk[0].dk_wkb, 16206928u / 2);
    EXPECT_EQ(dk[0].dk_time, 2629u);
    EXPECT_EQ(dk[0].dk_11, 115152u);
}

TEST(DiskReaders, OddDiskstatsLines) {
    // Each case gives the text, the names that should be kept and the complaints expected. The two
    // results are independent: a short line is complained about in any case, but kept only if it
    // has transfers.
    struct Case {
        const char* text;
        std::vector<std::string> names;
        std::vector<std::string> complaints;
    } cases[] = {
        // a short line is said, with its newline, and kept when it has transfers
        {"8 0 sda 10 0 8\n", {"sda"}, {"6:8 0 sda 10 0 8\n"}},
        {"8 0 sda 0 0 8\n", {}, {"6:8 0 sda 0 0 8\n"}},
        {"\n8 0 sda 1 0 2 0 0 0 0 0 0 0 0\n", {"sda"}, {"-1:\n"}},
        // a name cut to 31 characters; numbers past the top hold there
        {"8 0 abcdefghijklmnopqrstuvwxyz0123456789 1 0 2 0 0 0 0 0 0 0 0\n",
         {"abcdefghijklmnopqrstuvwxyz01234"}, {}},
        {"8 0 big 99999999999999999999999 0 0 0 0 0 0 0 0 0 0\n", {"big"}, {}},
        // the top plus one write wraps to no transfers at all
        {"8 0 big 99999999999999999999999 0 0 0 1 0 0 0 0 0 0\n", {}, {}},
    };
    // diskstats_of() clears the complaints on each call, so a case sees only its own.
    for (const auto& c : cases) {
        auto dk = diskstats_of(c.text);
        EXPECT_EQ(names(dk), c.names) << c.text;
        EXPECT_EQ(complaints, c.complaints) << c.text;
    }
    // The case above checks just that the disk is kept, so the line is parsed again to look at its
    // figures. The read count stops at the largest 64-bit value, and with no KB moved the block
    // size is 0.
    auto big = diskstats_of("8 0 big 99999999999999999999999 0 0 0 0 0 0 0 0 0 0\n");
    EXPECT_EQ(big[0].dk_reads, UINT64_MAX);
    EXPECT_EQ(big[0].dk_bsize, 0u);
}

TEST(DiskReaders, NoMoreThanTheTableHolds) {
    // 300 disks against a table of 256: the first 256 in file order are kept, so the last name is
    // d255, and the other 44 are dropped without an error.
    std::string root = many_disks(300);
    auto dk = diskstats_of(read_file(root + "/proc/diskstats"), 256);
    EXPECT_EQ(dk.size(), 256u);
    EXPECT_EQ(dk.back().dk_name, std::string("d255"));
}

TEST(DiskReaders, PartitionsExtendedAndShort) {
    std::vector<dsk_stat> dk;
    int n = parse_partitions(read_file(fixture("disk-partitions") + "/proc/partitions").c_str(),
                             dk, 256);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(dk[0].dk_name, std::string("sda"));
    EXPECT_EQ(dk[0].dk_blocks, 78150744u);
    EXPECT_EQ(dk[0].dk_reads, 2000u);
    EXPECT_EQ(dk[0].dk_rkb, 8000u);
    EXPECT_EQ(dk[0].dk_wkb, 1600u);
    EXPECT_EQ(dk[0].dk_inflight, 1u);
    EXPECT_EQ(dk[0].dk_use, 1500u);
    EXPECT_EQ(dk[0].dk_aveq, 1900u);
    EXPECT_EQ(dk[0].dk_time, 150u);  // from the use column
    EXPECT_EQ(dk[0].dk_bsize, 4096u);
    // dk still holds the rows of the extended file when the short one is read into it. The short
    // form has no I/O columns, so those figures must come out as zero and not be carried over from
    // the earlier parse.
    n = parse_partitions(
        read_file(fixture("disk-partitions-short") + "/proc/partitions").c_str(), dk, 256);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(dk[1].dk_name, std::string("sda1"));
    EXPECT_EQ(dk[1].dk_blocks, 1000000u);
    EXPECT_EQ(dk[1].dk_xfers + dk[1].dk_time + dk[1].dk_bsize, 0u);
    // heading only, or nothing at all
    EXPECT_EQ(parse_partitions("major minor  #blocks  name\n\n", dk, 256), 0);
    EXPECT_EQ(parse_partitions("", dk, 256), 0);
}

TEST(DiskReaders, DiskIoLine) {
    std::string stat = read_file(fixture("disk-io") + "/proc/stat");
    std::string line = stat.substr(stat.find("disk_io"));
    // Takes off the newline at the end of the file, because the parser is handed the bare disk_io
    // line.
    line.pop_back();
    std::vector<dsk_stat> dk;
    // An entry reads (major,minor):(transfers,reads,read sectors,writes,write sectors), and the
    // name is built from the two device numbers. For (3,0):(10,6,48,4,16) the sectors become 24
    // and 8 KB.
    ASSERT_EQ(parse_disk_io(line.c_str(), dk, 256), 2);
    EXPECT_EQ(dk[0].dk_name, std::string("dev-3-0"));
    EXPECT_EQ(dk[0].dk_xfers, 10u);
    EXPECT_EQ(dk[0].dk_reads, 6u);
    EXPECT_EQ(dk[0].dk_rkb, 24u);
    EXPECT_EQ(dk[0].dk_writes, 4u);
    EXPECT_EQ(dk[0].dk_wkb, 8u);
    EXPECT_EQ(dk[0].dk_time, 5u);
    // The division is done in whole KB before scaling to bytes: 24 + 8 = 32 KB over 10 transfers
    // is 3 KB, hence 3072 and not 3276.
    EXPECT_EQ(dk[0].dk_bsize, 3072u);
    EXPECT_EQ(dk[1].dk_name, std::string("dev-3-1"));
    EXPECT_EQ(dk[1].dk_time, 1u);
    // One entry that cannot be read makes the whole line fail with -1, even though the entry
    // before it was good. An empty list is no failure and gives 0.
    EXPECT_EQ(parse_disk_io("disk_io: (3,0):(10,6,48,4,16) (3,1):(2,2,x)", dk, 256), -1);
    EXPECT_EQ(parse_disk_io("disk_io: ", dk, 256), 0);
    // more entries than the table holds
    EXPECT_EQ(parse_disk_io(line.c_str(), dk, 1), 1);
}

TEST(DiskArithmetic, BlockSizeAndFindBlank) {
    struct {
        // The size is cut to whole KB first, so 10 KB over 3 transfers is 3072 and 1 KB over 2 is
        // 0. With no transfers the answer is 0, so nothing is divided by zero.
        uint64_t rkb, wkb, xfers, bsize;
    } sizes[] = {{40, 0, 10, 4096}, {6, 4, 3, 3072}, {5, 5, 0, 0}, {1, 0, 2, 0}};
    for (const auto& c : sizes) EXPECT_EQ(disk_bsize(c.rkb, c.wkb, c.xfers), c.bsize);
    // The search wants a blank directly followed by an open bracket and returns the position of
    // the blank. The tab at 1 does not count, the blank at 4 is followed by a letter, and so the
    // match is at 6. Starting at 7 leaves just the bracket, which gives null.
    const char* s = "a\t(b c (d";  // only a blank counts
    EXPECT_EQ(proc_find_sb(s), s + 6);
    EXPECT_EQ(proc_find_sb(s + 6), s + 6);
    EXPECT_EQ(proc_find_sb(s + 7), nullptr);
    EXPECT_EQ(proc_find_sb("(x"), nullptr);
    EXPECT_EQ(proc_find_sb(""), nullptr);
}

TEST(DiskArithmetic, RowSuffixPerDisksPerLine) {
    // The suffix is the disk number divided by the disks on a line, with nothing for the first
    // line. At 150 a line, disk 2399 gives 15, and 2400 would give 16, which is past the last
    // suffix and gets the text instead.
    g.disks_per_line = 150;
    struct {
        int disk;
        const char* suffix;
    } cases[] = {{0, ""}, {149, ""}, {150, "1"}, {299, "1"}, {2399, "15"}, {2400, "Too-Many-Disks"}};
    for (const auto& c : cases) EXPECT_EQ(dskgrp(c.disk), c.suffix) << c.disk;
}

namespace {
// g.dgroup_filename points into this string, so it lives at file scope and outlasts the helper
// that sets it.
std::string group_file;
// Runs start-up over the tree with the given group file and returns what was written to stderr.
// The file name and the load flag are set after fresh_state() and before initial_fill(), which is
// where the groups get loaded.
std::string run_group_file(const std::string& root, const std::string& groups) {
    group_file = vrix_test::temp_dir() + "/groups";
    vrix_test::write_file(group_file, groups);
    vrix_test::fresh_state(root);
    g.dgroup_filename = group_file.c_str();
    g.dgroup_loaded = 1;
    testing::internal::CaptureStderr();
    initial_fill();
    return testing::internal::GetCapturedStderr();
}
}  // namespace

TEST(DiskGroups, WordsOfALine) {
    // Each case gives the input, the word copied out and the text left for the next call. A slash
    // inside a word is kept, but one right after a separator is passed over, so "/dev/sda" is next
    // read as "dev/sda". A line that starts with a separator gives an empty word.
    struct {
        const char* in;
        const char* word;
        const char* rest;
    } cases[] = {
        {"database sdb sdc\n", "database", "sdb sdc\n"},
        {"db /dev/sda", "db", "dev/sda"},
        {"dev/sda_1-x,next", "dev/sda_1-x", "next"},
        {" lead", "", "lead"},
        {"#c", "", "c"},
        {"last", "last", ""},
    };
    for (const auto& c : cases) {
        char out[64];
        const char* next = save_word(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.word) << c.in;
        EXPECT_STREQ(next, c.rest) << c.in;
    }
    // a word longer than the buffer is cut, never written past it
    std::string longword(4094, 'a');
    // The buffer takes 31 letters and the closing zero. The rest returned is empty, so the letters
    // that did not fit are skipped and are not taken for the next word.
    char small[32];
    EXPECT_STREQ(save_word(longword.c_str(), small, sizeof small), "");
    EXPECT_EQ(std::string(small), std::string(31, 'a'));
}

TEST(DiskGroups, LoaderResolvesNamesAndSaysWhatItSkips) {
    // The file mixes good lines with a missing disk, an empty line, a comment, a disk named twice
    // and a 4094-character group name. The two odd lines are skipped with a message, and the lines
    // after them are still loaded.
    std::string err = run_group_file(fixture("disks-a"),
                                     "database sdb sda1\nweb sdx sdb\n\n#note\nboth sdb sdb\n" +
                                         std::string(4094, 'x') + " sda\n");
    EXPECT_EQ(dgroup_names(), (std::vector<std::string>{"database", "web", "both",
                                                         std::string(4094, 'x')}));
    EXPECT_EQ(dgroup_members()[0], (std::vector<std::string>{"sdb", "sda1"}));
    // a disk not there at start is said, and kept by name for when it comes
    EXPECT_EQ(dgroup_members()[1], (std::vector<std::string>{"sdx", "sdb"}));
    // A disk named twice in a group is kept twice, as the loader does not drop duplicates.
    EXPECT_EQ(dgroup_members()[2], (std::vector<std::string>{"sdb", "sdb"}));
    EXPECT_EQ(err,
              "ERROR vrix:diskgroup file - failed to find disk=sdx for group=web disks known=5\n"
              "ERROR vrix:ignoring odd line in diskgroup file \"\n\"\n"
              "ERROR vrix:ignoring odd line in diskgroup file \"#note\n\"\n");
    // The flag was set to 1 to ask for the load and reads 2 once the groups are in.
    EXPECT_EQ(g.dgroup_loaded, 2);
}

TEST(DiskGroups, UnreadableFileEndsTheRunWithNine) {
    std::string missing = vrix_test::temp_dir() + "/none";
    // Run as a separate process because a group file that cannot be opened ends the program.
    // Inside the test binary that would end the other tests too.
    auto r = vrix_test::run_vrix({"-g", missing}, {"VRIX_ROOT=" + fixture("disks-a")});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, "opening disk group file: No such file or directory\nERROR: failed to open " +
                         missing + "\n");
}

TEST(DiskReaders, UnparsableDiskIoEntryDropsThatReadingOnly) {
    // The reader once ended the run here, leaving a terminal in curses.
    auto tree = [](const char* disk_io) {
        std::string root = vrix_test::temp_dir();
        mkdir((root + "/proc").c_str(), 0755);
        // The usual kernel files are copied so that the reading is complete apart from the disk_io
        // entry under test. That entry is added to the end of /proc/stat, and it is the one thing
        // that differs between the good and the bad tree.
        for (const char* f : {"cpuinfo", "loadavg", "meminfo", "uptime", "version", "vmstat"})
            vrix_test::write_file(root + "/proc/" + f,
                                  read_file(fixture("disk-io") + "/proc/" + f));
        vrix_test::write_file(root + "/proc/stat", read_file(fixture("basic") + "/proc/stat") +
                                                       "disk_io: " + disk_io + "\n");
        return root;
    };
    std::string good = tree("(3,0):(10,6,48,4,16) (3,1):(2,2,8,0,0)");
    std::string bad = tree("(3,0):(10,6,48,4,16) (3,1):(2,x)");
    vrix_test::CaptureBuffer buf;
    vrix_test::start_capture(good, [] { g.show_disk = 1; });
    write_section_headers();
    vrix_test::capture_pass(good, 2.0);
    // Cleared so that the message checked below can only come from the pass over the bad tree.
    errorstr[0] = '\0';
    buf.clear();
    // The second entry has a letter for a number, so the reading gives no disks at all. The row is
    // still written with both columns empty, which keeps it as wide as its header.
    vrix_test::capture_pass(bad, 2.0);
    EXPECT_STREQ(errorstr, "unparsable disk_io entry - /proc/stat");
    EXPECT_EQ(vrix_test::rows_with(buf.text(), "DISKBUSY"),
              std::vector<std::string>{"DISKBUSY,T0002,,"});
    // the reading after a dropped one has nothing to make a rate from
    vrix_test::capture_pass(good, 2.0);
    // The third pass only sets a new starting point, so its text is thrown away. The fourth reads
    // the same tree, and with nothing changed its rates are 0.0 and no longer empty.
    buf.clear();
    vrix_test::capture_pass(good, 2.0);
    EXPECT_EQ(vrix_test::rows_with(buf.text(), "DISKBUSY"),
              std::vector<std::string>{"DISKBUSY,T0004,0.0,0.0"});
}

namespace {

// name -> value of the data rows of `kind` (its split rows too) of one
// snapshot, each read under the header row in force for its tag; every row
// as wide as that header.
std::map<std::string, std::string> by_name(const std::string& text, const std::string& kind,
                                           const std::string& snap) {
    // Filled as the text is read, so a row is matched with the latest header above it. A disk
    // added halfway through the run is found under its own name from then on.
    std::map<std::string, std::vector<std::string>> header;
    std::map<std::string, std::string> v;
    for (const std::string& line : vrix_test::lines_of(text)) {
        // Split by hand so that empty fields survive, the one after a last comma included.
        // "DISKBUSY1,T0003,30.0," gives four fields, and the last one stands for a disk without a
        // figure.
        std::vector<std::string> f(1);
        for (char c : line) {
            if (c == ',')
                f.emplace_back();
            else
                f.back() += c;
        }
        const std::string& tag = f[0];
        // The tag must be the kind followed by nothing but digits. DISKREAD therefore takes in its
        // split row DISKREAD1 but leaves out DISKREADS, which is another kind of row.
        if (tag.rfind(kind, 0) != 0 ||
            tag.find_first_not_of("0123456789", kind.size()) != std::string::npos)
            continue;
        // A data row has T and digits as its second field. Other rows of the kind are taken as
        // headers, since their second field is a title such as "Disk %Busy testhost".
        bool data = f.size() > 1 && f[1].size() > 1 && f[1][0] == 'T' &&
                    f[1].find_first_not_of("0123456789", 1) == std::string::npos;
        if (!data) {
            header[tag] = f;
            continue;
        }
        EXPECT_TRUE(header.count(tag)) << line;
        // The width is checked before the snapshot filter, so rows of other snapshots are checked
        // as well. The copy loop below stops at the shorter of the two, so a row of the wrong
        // width fails here without a read past its end.
        EXPECT_EQ(f.size(), header[tag].size()) << line;
        if (f[1] != snap) continue;
        for (size_t k = 2; k < f.size() && k < header[tag].size(); k++) v[header[tag][k]] = f[k];
    }
    return v;
}

std::string steady_groups;
// Two disks a row is small enough that the third and fourth disks of the steady run need a second
// split row.
void steady_flags() {
    g.show_disk = 1;
    g.disks_per_line = 2;
    g.dgroup_filename = steady_groups.c_str();
    g.dgroup_loaded = 1;
}

// The steady run in capture mode; the whole text, and each pass's alone.
std::string steady_capture(std::vector<std::string>* passes = nullptr) {
    steady_groups = vrix_test::temp_dir() + "/groups";
    // sda in two groups; loop0 idle at start; sdq never there
    vrix_test::write_file(steady_groups, "g1 sda loop0\ng2 sdb sda\ng3 sdq\n");
    auto run = vrix_test::steady_run();
    vrix_test::CaptureBuffer buf;
    // Covers start-up and the headers, where the loader complains about members not there yet, and
    // ends before the passes begin.
    testing::internal::CaptureStderr();
    vrix_test::start_capture(vrix_test::steady_tree(0, run[0]), steady_flags);
    write_section_headers();
    testing::internal::GetCapturedStderr();
    std::string all = buf.text();
    for (int step = 1; step < static_cast<int>(run.size()); step++) {
        // Emptied before each pass so that the buffer holds that pass alone. The whole text is put
        // together in `all`, because by_name() needs the headers that earlier passes wrote.
        buf.clear();
        vrix_test::capture_pass(vrix_test::steady_tree(step, run[step]), 2.0);
        if (passes) passes->push_back(buf.text());
        all += buf.text();
    }
    return all;
}

using values = std::map<std::string, std::string>;

}  // namespace

TEST(DiskCapture, DisksComingAndGoingKeepTheirColumns) {
    std::vector<std::string> passes;
    std::string text = steady_capture(&passes);
    // An empty value and a missing name mean different things here. sdz is empty in T0003 because
    // its first reading has nothing to compare with, while in T0002 it is absent because it has no
    // column yet.
    struct {
        const char* snap;
        values busy, read;
    } cases[] = {
        {"T0001", {{"sda", "10.0"}, {"sdb", "20.0"}}, {{"sda", "100.0"}, {"sdb", "200.0"}}},
        // loop0's first I/O: a column at the end, measured from the reading
        // that listed it idle (all it did since boot, it did in this pass)
        {"T0002",
         {{"sda", "10.0"}, {"sdb", "20.0"}, {"loop0", "90.0"}},
         {{"sda", "100.0"}, {"sdb", "200.0"}, {"loop0", "900.0"}}},
        // sdz listed before sda: still the end
        {"T0003",
         {{"sda", "10.0"}, {"sdb", "20.0"}, {"loop0", "30.0"}, {"sdz", ""}},
         {{"sda", "100.0"}, {"sdb", "200.0"}, {"loop0", "300.0"}, {"sdz", ""}}},
        // sda gone: its column stays, empty
        {"T0004",
         {{"sda", ""}, {"sdb", "20.0"}, {"loop0", "30.0"}, {"sdz", "40.0"}},
         {{"sda", ""}, {"sdb", "200.0"}, {"loop0", "300.0"}, {"sdz", "400.0"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(by_name(text, "DISKBUSY", c.snap), c.busy) << c.snap;
        EXPECT_EQ(by_name(text, "DISKREAD", c.snap), c.read) << c.snap;
    }
    // Two disks a row: the new ones make a second split row, headed once
    // when it starts and again when it grows; the first keeps its header.
    std::vector<std::vector<std::string>> busy_rows = {
        {"DISKBUSY,T0001,10.0,20.0"},
        {"DISKBUSY,T0002,10.0,20.0", "DISKBUSY1,Disk %Busy testhost,loop0", "DISKBUSY1,T0002,90.0"},
        {"DISKBUSY,T0003,10.0,20.0", "DISKBUSY1,Disk %Busy testhost,loop0,sdz",
         "DISKBUSY1,T0003,30.0,"},
        {"DISKBUSY,T0004,,20.0", "DISKBUSY1,T0004,30.0,40.0"},
    };
    // Compares the rows of each pass in full and in order, so a header repeated without need or
    // put after its data row fails. by_name() would not notice either.
    for (size_t k = 0; k < passes.size(); k++)
        EXPECT_EQ(vrix_test::rows_with(passes[k], "DISKBUSY"), busy_rows[k]) << k;
    // The block size rows follow the same rule: one header for DISKBSIZE1 when loop0 starts the
    // row and one more when sdz joins it.
    EXPECT_EQ(vrix_test::rows_with(text, "DISKBSIZE1,Disk").size(), 2u);
}

TEST(DiskCapture, GroupMembersByNameEachPass) {
    std::string text = steady_capture();
    EXPECT_NE(text.find("BBBG,001,g1,sda,loop0\nBBBG,002,g2,sdb,sda\nBBBG,003,g3,sdq\n"),
              std::string::npos);
    // Busy is the average over the members that have a figure, and reads are their sum. In T0002
    // g1 has (10 + 90) / 2 = 50 and 100 + 900 = 1000. In T0004 sda is gone, so g1 is loop0 alone
    // at 30 and not half of that.
    struct {
        const char* snap;
        values busy, read;
    } cases[] = {
        // loop0 idle, then counted from its first I/O on; sda counts in
        // both its groups; g3's disk never comes: no figures
        {"T0001", {{"g1", "10.0"}, {"g2", "15.0"}, {"g3", ""}},
         {{"g1", "100.0"}, {"g2", "300.0"}, {"g3", ""}}},
        {"T0002", {{"g1", "50.0"}, {"g2", "15.0"}, {"g3", ""}},
         {{"g1", "1000.0"}, {"g2", "300.0"}, {"g3", ""}}},
        {"T0003", {{"g1", "20.0"}, {"g2", "15.0"}, {"g3", ""}},
         {{"g1", "400.0"}, {"g2", "300.0"}, {"g3", ""}}},
        {"T0004", {{"g1", "30.0"}, {"g2", "20.0"}, {"g3", ""}},
         {{"g1", "300.0"}, {"g2", "200.0"}, {"g3", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(by_name(text, "DGBUSY", c.snap), c.busy) << c.snap;
        EXPECT_EQ(by_name(text, "DGREAD", c.snap), c.read) << c.snap;
    }
}

TEST(DiskCapture, RrdLinesKeepTheFirstDisks) {
    steady_groups = vrix_test::temp_dir() + "/groups";
    vrix_test::write_file(steady_groups, "g1 sda loop0\n");
    auto run = vrix_test::steady_run();
    vrix_test::CaptureBuffer buf;
    testing::internal::CaptureStderr();
    // steady_flags() is called from the lambda so that the run differs from the steady capture in
    // the rrd switch and the smaller group file, and in nothing else.
    vrix_test::start_capture(vrix_test::steady_tree(0, run[0]), [] {
        steady_flags();
        g.show_rrd = 1;
    });
    write_section_headers();
    testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (int step = 1; step < static_cast<int>(run.size()); step++) {
        buf.clear();
        vrix_test::capture_pass(vrix_test::steady_tree(step, run[step]), 2.0);
        // Cuts the line after its last blank and then drops the time tag, which leaves the values
        // alone. The search text would also match a diskbusy1 line, so the four results show too
        // that loop0 and sdz got no line of their own.
        for (const std::string& l : vrix_test::rows_with(buf.text(), "rrdtool update diskbusy"))
            lines.push_back(l.substr(l.rfind(' ') + 1 + std::string(tag()).size()));
        // In rrd mode the ordinary rows must not be written as well.
        EXPECT_EQ(buf.text().find("DISKBUSY"), std::string::npos);
    }
    // The values are given by position, so the number of columns may not change. When sda is gone
    // in the last pass its place is kept with U, the rrdtool sign for an unknown value.
    EXPECT_EQ(lines, (std::vector<std::string>{":10.0:20.0", ":10.0:20.0", ":10.0:20.0", ":U:20.0"}));
}

namespace {
std::string tmp_groups;
// Three disks a row splits the five disks known at start into three and two. The disk that joins
// later still fits in the second row.
void groups_and_three_per_line() {
    g.show_disk = 1;
    g.disks_per_line = 3;
    g.dgroup_filename = tmp_groups.c_str();
    g.dgroup_loaded = 1;
    g.show_dgroup = 1;
}
void extended() {
    groups_and_three_per_line();
    g.extended_disk = 1;
}
void rrd() {
    groups_and_three_per_line();
    g.show_rrd = 1;
}
// Start-up takes the first reading, so the single pass after it already has rates and is numbered
// T0001. The headers are copied out before the buffer is emptied, for the callers that want them.
std::string two_readings(void (*configure)(), std::string* headers = nullptr) {
    tmp_groups = vrix_test::temp_dir() + "/groups";
    vrix_test::write_file(tmp_groups, "fast sda sdb\nslow mapper-volume01\n");
    vrix_test::CaptureBuffer buf;
    vrix_test::start_capture(fixture("disks-a"), configure);
    write_section_headers();
    if (headers) *headers = buf.text();
    buf.clear();
    vrix_test::capture_pass(fixture("disks-b"), 2.0);
    return buf.text();
}
// Returns an empty string when the row is not there, so the comparison fails and prints the
// difference. A bare substr() would throw in that case.
std::string rows_from(const std::string& text, const char* first) {
    size_t at = text.find(first);
    return at == std::string::npos ? "" : text.substr(at);
}
}  // namespace

TEST(DiskCapture, RowsOfTwoReadingsSplitAtDisksPerLine) {
    std::string headers;
    // On screen sdb is 105% busy, but its row holds 101.00 as the most a disk can show. The group
    // average uses the real figure: (75 + 105) / 2 = 90.0, where the capped value would give 88.0.
    // The group's block size is 500 KB/s over 225 transfers, or 2.2.
    std::string text = two_readings(groups_and_three_per_line, &headers);
    EXPECT_EQ(rows_from(headers, "\nDISKBUSY,"),
              "\nDISKBUSY,Disk %Busy testhost,sda,sda1,sdb"
              "\nDISKBUSY1,Disk %Busy testhost,dm-0,mapper-volume01"
              "\nDISKREAD,Disk Read KB/s testhost,sda,sda1,sdb"
              "\nDISKREAD1,Disk Read KB/s testhost,dm-0,mapper-volume01"
              "\nDISKWRITE,Disk Write KB/s testhost,sda,sda1,sdb"
              "\nDISKWRITE1,Disk Write KB/s testhost,dm-0,mapper-volume01"
              "\nDISKXFER,Disk transfers per second testhost,sda,sda1,sdb"
              "\nDISKXFER1,Disk transfers per second testhost,dm-0,mapper-volume01"
              "\nDISKBSIZE,Disk Block Size testhost,sda,sda1,sdb"
              "\nDISKBSIZE1,Disk Block Size testhost,dm-0,mapper-volume01\n"
              "BBBG,000,User Defined Disk Groups Name,Disks\n"
              "BBBG,001,fast,sda,sdb\n"
              "BBBG,002,slow,mapper-volume01\n"
              "DGBUSY,Disk Group Busy testhost,fast,slow\n"
              "DGREAD,Disk Group Read KB/s testhost,fast,slow\n"
              "DGWRITE,Disk Group Write KB/s testhost,fast,slow\n"
              "DGSIZE,Disk Group Block Size KB testhost,fast,slow\n"
              "DGXFER,Disk Group Transfers/s testhost,fast,slow\n"
              "JFSFILE,JFS Filespace %Used testhost\n");  // the filesystems' header follows
    // sdc does its first I/O in the second reading, listed before dm-0: it
    // comes last, in the second split row, headed afresh, measured from the
    // reading that listed it idle;
    // sdb was more than 100% busy
    EXPECT_EQ(rows_from(text, "DISKBUSY,"),
              "DISKBUSY,T0001,75.0,0.0,101.00\n"
              "DISKBUSY1,Disk %Busy testhost,dm-0,mapper-volume01,sdc\n"
              "DISKBUSY1,T0001,0.0,5.0,0.0\n"
              "DISKREAD,T0001,300.0,100.0,100.0\n"
              "DISKREAD1,Disk Read KB/s testhost,dm-0,mapper-volume01,sdc\n"
              "DISKREAD1,T0001,0.0,0.5,8.0\n"
              "DISKWRITE,T0001,100.0,25.0,0.0\n"
              "DISKWRITE1,Disk Write KB/s testhost,dm-0,mapper-volume01,sdc\n"
              "DISKWRITE1,T0001,0.0,0.0,0.0\n"
              "DISKXFER,T0001,175.0,55.0,50.0\n"
              "DISKXFER1,Disk transfers per second testhost,dm-0,mapper-volume01,sdc\n"
              "DISKXFER1,T0001,0.0,0.5,2.0\n"
              "DISKBSIZE,T0001,2.3,2.3,2.0\n"
              "DISKBSIZE1,Disk Block Size testhost,dm-0,mapper-volume01,sdc\n"
              "DISKBSIZE1,T0001,0.0,1.0,4.0\n"
              "DGBUSY,T0001,90.0,5.0\n"
              "DGREAD,T0001,400.0,0.5\n"
              "DGWRITE,T0001,100.0,0.0\n"
              "DGSIZE,T0001,2.2,1.0\n"
              "DGXFER,T0001,225.0,0.5\n");
}

TEST(DiskCapture, ExtendedAndRrdRows) {
    std::string headers;
    std::string text = two_readings(extended, &headers);
    EXPECT_NE(headers.find("\nDISKREADS,Disk Rd/s testhost,sda,sda1,sdb"
                           "\nDISKREADS1,Disk Rd/s testhost,dm-0,mapper-volume01"
                           "\nDISKWRITES,Disk Wrt/s testhost,sda,sda1,sdb"),
              std::string::npos)
        << headers;
    EXPECT_NE(headers.find("DGIOTIME,Disk Group time spent for IO (ms) testhost,fast,slow\n"),
              std::string::npos);
    EXPECT_NE(text.find("DISKBSIZE1,T0001,0.0,1.0,4.0\n"
                        "DISKREADS,T0001,150.0,50.0,50.0\n"
                        "DISKREADS1,Disk Rd/s testhost,dm-0,mapper-volume01,sdc\n"
                        "DISKREADS1,T0001,0.0,0.5,2.0\n"
                        "DISKWRITES,T0001,25.0,5.0,0.0\n"
                        "DISKWRITES1,Disk Wrt/s testhost,dm-0,mapper-volume01,sdc\n"
                        "DISKWRITES1,T0001,0.0,0.0,0.0\n"),
              std::string::npos)
        << text;
    // The group's I/O time is the milliseconds of the whole interval and not a rate: 75% and 105%
    // of 2000 ms are 1500 + 2100 = 3600. The reads are per second, 150 + 50 = 200.
    EXPECT_NE(text.find("DGXFER,T0001,225.0,0.5\n"
                        "DGREADS,T0001,200.0,0.5\n"
                        "DGREADMERGE,T0001,2.5,0.0\n"
                        "DGREADSERV,T0001,220.0,0.0\n"
                        "DGWRITES,T0001,25.0,0.0\n"
                        "DGWRITEMERGE,T0001,5.0,0.0\n"
                        "DGWRITESERV,T0001,100.0,0.0\n"
                        "DGINFLIGHT,T0001,4.0,0.0\n"
                        "DGIOTIME,T0001,3600.0,100.0\n"),
              std::string::npos)
        << text;

    // In the rrd lines a disk above 100% busy is written as U and not as 101.00, so sdb's place in
    // the first line has no number. The group line still gives 90.0.
    text = two_readings(rrd);
    std::string t = tag();
    // the rrd lines keep the disks of the first header: sdc is left out
    EXPECT_NE(text.find("rrdtool update diskbusy.rrd " + t + ":75.0:0.0:U\n" +
                        "rrdtool update diskbusy1.rrd " + t + ":0.0:5.0\n" +
                        "rrdtool update diskread.rrd " + t + ":300.0:100.0:100.0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("rrdtool update dgbusy.rdd " + t + ":90.0:5.0\n" +
                        "rrdtool update dgread.rdd " + t + ":400.0:0.5\n"),
              std::string::npos)
        << text;
}

TEST(DiskCapture, BigGroupRowsContinue) {
    std::string root = many_disks(130);
    std::string list = "big";
    for (int i = 0; i < 130; i++) list += " d" + std::to_string(i);
    tmp_groups = vrix_test::temp_dir() + "/groups";
    // The second group takes the same list without its first word and stops before d128, so it has
    // exactly 128 members, the number that fits in one row.
    vrix_test::write_file(tmp_groups, list + "\nexact" + list.substr(3, list.find(" d128") - 3) +
                                          "\n");
    vrix_test::CaptureBuffer buf;
    vrix_test::start_capture(root, groups_and_three_per_line);
    // Called directly so that its rows come first in the buffer. The text is then cut at DGBUSY,
    // where the group headers begin.
    list_dgroup();
    std::string text = buf.text();
    std::string first = "BBBG,001,big", exact = "BBBG,003,exact";
    for (int i = 0; i < 128; i++) {
        first += ",d" + std::to_string(i);
        exact += ",d" + std::to_string(i);
    }
    // The number after BBBG counts rows and not groups, so the second group starts at 003. A group
    // that fills its row exactly still gets a continued row, with no names in it.
    EXPECT_EQ(text.substr(0, text.find("DGBUSY")),
              "BBBG,000,User Defined Disk Groups Name,Disks\n" + first +
                  "\nBBBG,002,big continued,d128,d129\n" + exact + "\nBBBG,004,exact continued\n");
}

TEST(DiskCapture, NoDisksAndNoGroups) {
    vrix_test::CaptureBuffer buf;
    vrix_test::start_capture(fixture("basic"), [] { g.show_disk = 1; });
    // Without disks or groups the group headers are still written, with a title and no names. The
    // list of groups is left out, and the pass afterwards writes no disk or group row at all.
    write_section_headers();
    std::string headers = buf.text();
    EXPECT_NE(headers.find("PROC,Processes testhost,Runnable"), std::string::npos);
    EXPECT_NE(headers.find("\nDGBUSY,Disk Group Busy testhost\nDGREAD,"), std::string::npos);
    EXPECT_EQ(headers.find("BBBG"), std::string::npos);
    buf.clear();
    vrix_test::capture_pass(fixture("basic"), 2.0);
    std::string text = buf.text();
    EXPECT_EQ(text.find("DG"), std::string::npos);
    EXPECT_EQ(text.find("DISK"), std::string::npos);
}

namespace {
// Switched by the test between passes, so that a chosen snapshot meets a full disk and the others
// do not.
bool disk_full = false;
// Takes the place of write() behind capture_write. When the disk is meant to be full it fails as
// the real call does, with -1 and ENOSPC, and otherwise it passes the data on.
ssize_t full_or_write(int fd, const void* b, size_t n) {
    if (!disk_full) return write(fd, b, n);
    errno = ENOSPC;
    return -1;
}
}  // namespace

// sdz comes in a snapshot that finds the disk full: the header row that
// gives it a column is written with the next snapshot that gets in, as its
// rows are as wide as that header.
TEST(DiskCapture, HeaderOfALostSnapshotComesWithTheNext) {
    const std::vector<std::vector<std::string>> run = {
        {"sda", "sdb"}, {"sda", "sdb"}, {"sda", "sdb", "sdz"}, {"sda", "sdb", "sdz"}};
    std::string path = vrix_test::temp_dir() + "/cap.vrix";
    vrix_test::start_capture(vrix_test::steady_tree(0, run[0]), [] { g.show_disk = 1; });
    // A real file is needed because the test is about what reaches the disk, so the rows must go
    // out through capture_write.
    fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    capture_write = full_or_write;
    testing::internal::CaptureStderr();
    write_section_headers();
    out().hold_start();
    // Writes the headers while there is still room, so the file starts with a header that knows
    // sda and sdb but not sdz.
    flush_capture();
    for (int step = 1; step < static_cast<int>(run.size()); step++) {
        // Only the second snapshot fails, which is the one where sdz first appears and its header
        // row is made.
        disk_full = step == 2;
        vrix_test::capture_pass(vrix_test::steady_tree(step, run[step]), 2.0);
    }
    testing::internal::GetCapturedStderr();
    fclose(fp);
    fp = nullptr;
    // The write function is a global shared with the other tests, so it is put back before any
    // check can end this one.
    capture_write = ::write;
    std::string text = read_file(path);
    // Checks the whole file, as one row wider than the header above it would be enough to show
    // that the new header was lost.
    EXPECT_EQ(vrix_test::row_faults(text), std::vector<std::string>{}) << text;
    // sdz has a figure here, 40.0, because the reading of the lost snapshot was still taken and
    // serves as the one to compare with. What was lost is the text and not the reading.
    EXPECT_EQ(by_name(text, "DISKBUSY", "T0003"),
              (values{{"sda", "10.0"}, {"sdb", "20.0"}, {"sdz", "40.0"}}));
}
