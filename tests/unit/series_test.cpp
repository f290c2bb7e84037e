// Per-device columns: a device keeps its column, new ones come at the end and
// make the header due again, rrd lines keep the first header's devices.
#include <gtest/gtest.h>

#include <string>

#include "capture/schema.h"
#include "capture/series.h"
#include "model/state.h"

using namespace vrix;

TEST(DeviceColumns, NamesKeepTheirColumnsAndNewOnesComeLast) {
    g = Settings{};
    device_columns c;
    EXPECT_EQ(c.column("lo"), 0);
    EXPECT_EQ(c.column("eth0"), 1);
    EXPECT_TRUE(c.header_due());
    c.header_written();
    EXPECT_FALSE(c.header_due());
    // The kernel now lists a new interface between the two.
    EXPECT_EQ(c.column("lo"), 0);
    EXPECT_EQ(c.column("veth1"), 2);
    EXPECT_EQ(c.column("eth0"), 1);
    EXPECT_TRUE(c.header_due());
    EXPECT_EQ(c.find("gone"), -1);
    EXPECT_EQ(c.in_row(), 3u);
    g.show_rrd = 1;
    EXPECT_EQ(c.in_row(), 2u);  // the rrd database was made for two
    EXPECT_FALSE(c.header_due());  // and no later header describes a line
    c.header_written();
    EXPECT_EQ(c.in_row(), 2u);
    g = Settings{};
}

TEST(DeviceColumns, MissingValuesAreEmptyFieldsAndUnknownInRrd) {
    std::string s;
    format_value(s, form::f1, value::missing());
    EXPECT_EQ(s, "");
    format_value(s, form::f1, value::unknown(0.0));
    EXPECT_EQ(s, "0.0");
}
