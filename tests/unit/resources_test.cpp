// The resources panel drawn off screen.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "app/loop.h"
#include "helpers.h"
#include "model/cache.h"
#include "model/state.h"
#include "offscreen.h"
#include "screen/resources.h"
#include "screen/screen.h"

using namespace vrix;

TEST(ResourcesPanel, LastCpuinfoLineWithText) {
    // The kernel ends /proc/cpuinfo with a blank line; row 8 shows the last
    // line that says something.
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    std::string root = vrix_test::temp_dir();
    ASSERT_EQ(mkdir((root + "/proc").c_str(), 0755), 0);
    vrix_test::write_file(root + "/proc/cpuinfo",
                          "processor : 0\nmodel name : Demo CPU\nflags : fpu\n\n"
                          "processor : 1\nmodel name : Demo CPU\nflags : fpu vme\n\n");
    vrix_test::fresh_state(root);
    g.cursed = 1;
    padcpu = newpad(20, 150);
    resources_step();
    EXPECT_EQ(vrix_test::cells(padcpu, 8, 0, 28), "    cpuinfo: flags : fpu vme");
    delwin(padcpu);
    padcpu = nullptr;
}
