// How the configuration records and the release texts are gathered: the
// same bytes as the shell gives, with fewer processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/loop.h"
#include "capture/config.h"
#include "helpers.h"
#include "model/release.h"

using namespace vrix;

namespace {

std::string bbbp(const char* name, const std::string& cmd) {
    vrix_test::CaptureBuffer buf;
    linux_bbbp(name, cmd.c_str(), "note");
    return buf.text();
}

// Keeps PATH as it was when the test ends.
struct saved_path {
    std::string was = getenv("PATH") ? getenv("PATH") : "";
    ~saved_path() { setenv("PATH", was.c_str(), 1); }
};

}  // namespace

// A cat of files is read here and a plain command started without a shell;
// what the rows hold is what the shell gives (the "| cat" keeps it in).
TEST(ConfigGather, FilesReadInPlaceAndCommandsWithoutAShellGiveTheShellsRows) {
    reset_state();
    std::string dir = vrix_test::temp_dir();
    // no newline at the end of the first file: its last line runs into the next
    vrix_test::write_file(dir + "/a-ease", "+first\n\n-rw-r--r-- 1 root\nno end");
    vrix_test::write_file(dir + "/b-ease", std::string(5000, 'x') + "\n=tail\n");
    vrix_test::write_file(dir + "/c-ease", std::string("before\0after\n", 13));
    const struct {
        std::string cmd;
        size_t started;  // processes it takes now
    } cases[] = {
        {"/bin/cat " + dir + "/*ease 2>/dev/null", 0},
        {"cat '" + dir + "/b-ease' 2>/dev/null", 0},
        {"/bin/cat " + dir + "/none* 2>/dev/null", 0},
        // its complaint about the missing name goes where the shell sent it
        {"ls -l " + dir + " " + dir + "/missing 2>/dev/null", 1},
    };
    for (const auto& c : cases) {
        std::string shell = bbbp("f", c.cmd + " | cat");
        ASSERT_EQ(started_commands().size(), 1u) << c.cmd;
        config_reset();
        EXPECT_EQ(bbbp("f", c.cmd), shell) << c.cmd;
        EXPECT_EQ(started_commands().size(), c.started) << c.cmd;
        config_reset();
    }
}

// The shell would only say on the null device that it found no such
// command: the title row alone, and no process started.
TEST(ConfigGather, MissingCommandWritesItsTitleRowWithoutAFork) {
    reset_state();
    saved_path keep;
    std::string empty = vrix_test::temp_dir();
    setenv("PATH", empty.c_str(), 1);
    config_commands() = {
        {"/sbin/gone", "/nonexistent/vrix-none -l 2>/dev/null"},
        {"netstat -r", "netstat -r 2>/dev/null"},
        {"/dev/none*", "ls -l " + empty + "/none* 2>/dev/null"},
    };
    vrix_test::CaptureBuffer buf;
    write_config_records();
    EXPECT_EQ(buf.text(), "BBBP,000,/sbin/gone\nBBBP,001,netstat -r\nBBBP,002,/dev/none*\n");
    EXPECT_TRUE(started_commands().empty());
}

// The release lookup and the records share the one lsb_release run; its
// "LSB Version" line is the -a form's own and not a release text.
TEST(ConfigGather, EachCommandRunsOncePerStartUp) {
    reset_state();
    std::string dir = vrix_test::temp_dir();
    vrix_test::write_file(dir + "/os-release", "NAME=\"Test\"\n");
    std::string lsb = "printf 'LSB Version:\\tcore\\nDistributor ID:\\tTest\\n' 2>/dev/null";
    std::string rel = "/bin/cat " + dir + "/*ease 2>/dev/null";
    config_commands() = {{"/etc/release", rel}, {"lsb_release", lsb}, {"ls", "ls -l " + dir + " 2>/dev/null"}};
    release_lookup() = {rel, lsb};
    vrix_test::CaptureBuffer buf;
    find_release();
    write_config_records();
    EXPECT_EQ(started_commands(), (std::vector<std::string>{lsb, "ls -l " + dir + " 2>/dev/null"}));
    EXPECT_EQ(easy[0], "NAME=\"Test\"");
    EXPECT_EQ(lsb_release[0], "Distributor ID:\tTest");
    EXPECT_EQ(lsb_found, 1);
    auto rows = vrix_test::rows_with(buf.text(), "BBBP,00");
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0], "BBBP,000,/etc/release");
    EXPECT_EQ(rows[1], "BBBP,001,/etc/release,\"NAME=\"Test\"\"");
    EXPECT_EQ(rows[2], "BBBP,002,lsb_release");
    EXPECT_EQ(rows[3], "BBBP,003,lsb_release,\"LSB Version:\tcore\"");
    EXPECT_EQ(rows[4], "BBBP,004,lsb_release,\"Distributor ID:\tTest\"");
    EXPECT_EQ(rows[5], "BBBP,005,ls");
}
