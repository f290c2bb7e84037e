// vrix-rrd-create finds each tag's header for the database its update lines
// name, for every tag the catalogue gives an rrd file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture/tags.h"
#include "tool_test.h"

namespace {

// Feeds small capture files to the shell script and compares its whole output with the expected
// rrdtool create command. Each test writes a tag header plus update lines into its own temporary
// directory, closes the file so the script sees it complete, then calls run. One test walks the
// catalogue, the other concentrates on column naming.
const std::string script = std::string(VRIX_TOOL_FIXTURES) + "/../../../tools/vrix-rrd-create";

std::string run(const std::string& file) {
    // Standard error is merged in, so a stray warning also fails the exact comparison.
    return tool_test::run("sh '" + script + "' '" + file + "' 2>&1");
}

TEST(RrdCreate, EveryCatalogueDatabaseGetsItsTagsColumns) {
    tool_test::temp_dir dir;
    int checked = 0;
    for (const vrix::tag_decl* d : vrix::all_tags()) {
        if (!*d->rrd) continue;
        std::string tag = d->tag, file = d->rrd;
        if (d->match == vrix::tag_match::numbered) {
            char name[64];
            snprintf(name, sizeof name, d->rrd, 0);  // cpu00.rrd: the capture's CPU001
            file = name;
            tag += "001";
        } else if (d->match == vrix::tag_match::split) {
            // A split entry's rrd is only a stem: the part number and extension are added here.
            tag += "1";
            file += "1.rrd";
        }
        std::string lines = tag + ",A title,first col,second%\n"
                            "rrdtool update " + file + " 1000:1.5:2\n"
                            "rrdtool update " + file + " 1060:1.5:2\n";
        std::string path = dir.path + "/lines";
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(lines.c_str(), f);
        fclose(f);
        // Start is the first update less one (1000 gives 999), step is the gap between updates
        // (60), and the heartbeat is twice the step.
        EXPECT_EQ(run(path), "rrdtool create " + file +
                                 " --start 999 --step 60 DS:first_col:GAUGE:120:U:U"
                                 " DS:second_:GAUGE:120:U:U RRA:AVERAGE:0.5:1:2016"
                                 " RRA:MAX:0.5:1:2016\n")
            << d->tag;
        checked++;
    }
    // Without this, a catalogue with no rrd names would pass untested.
    EXPECT_GT(checked, 0);
}

TEST(RrdCreate, LongAndRepeatedNamesStayDistinctAndValid) {
    tool_test::temp_dir dir;
    std::string path = dir.path + "/lines";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("DISKBUSY,Disk %Busy h,mapper-volume-of-a-long-name-1,mapper-volume-of-a-long-name-2,"
          "sd/a,sd-a\n"
          "rrdtool update diskbusy.rrd 1000:1:2:3:4\n",
          f);
    fclose(f);
    // Names stop at rrdtool's 19 characters; a clash takes its column position as suffix,
    // shortening the stem to fit. One update gives no gap, so the step is 300.
    EXPECT_EQ(run(path),
              "rrdtool create diskbusy.rrd --start 999 --step 300 DS:mapper_volume_of_a_:GAUGE:600:U:U"
              " DS:mapper_volume_of__2:GAUGE:600:U:U DS:sd_a:GAUGE:600:U:U DS:sd_a_4:GAUGE:600:U:U"
              " RRA:AVERAGE:0.5:1:2016 RRA:MAX:0.5:1:2016\n");
}

}  // namespace
