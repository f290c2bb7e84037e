// Key -> line indexes of keyed kernel files.
#include <gtest/gtest.h>

#include <vector>

#include "model/keymap.h"

using namespace vrix;

TEST(KeyIndex, LookupsAsTheScansFindThem) {
    std::vector<const char*> meminfo = {"MemTotal:  100 kB", "Active(anon):  5 kB",
                                        "Active:  7 kB", "Cached:  3 kB", "SwapCached:  1 kB",
                                        "Cached:  9 kB", ""};
    key_index idx(key_before_colon);
    EXPECT_TRUE(idx.refresh(meminfo.data(), static_cast<int>(meminfo.size())));
    struct Case {
        const char* key;
        int exact, prefix;
    } cases[] = {
        {"MemTotal", 0, 0},
        {"Active", 2, 1},  // a plain prefix match takes "Active(anon)", which comes first
        {"Cached", 3, 3},  // a repeated key: its first line
        {"SwapCached", 4, 4},
        {"Mem", -1, 0},
        {"Dirty", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idx.exact(c.key), c.exact) << c.key;
        EXPECT_EQ(idx.first_with_prefix(c.key), c.prefix) << c.key;
    }
}

TEST(KeyIndex, RebuiltOnlyWhenTheKeysChange) {
    std::vector<const char*> a = {"pgpgin 1", "pgpgout 2"};
    std::vector<const char*> b = {"pgpgin 7", "pgpgout 9"};  // new values, same keys
    std::vector<const char*> c = {"pgpgin 7", "pswpin 0", "pgpgout 9"};
    key_index idx(key_before_blank);
    EXPECT_TRUE(idx.refresh(a.data(), 2));
    EXPECT_FALSE(idx.refresh(b.data(), 2));
    EXPECT_EQ(idx.rebuilds(), 1);
    EXPECT_TRUE(idx.refresh(c.data(), 3));
    EXPECT_EQ(idx.exact("pgpgout"), 2);
    EXPECT_EQ(idx.exact("pgpg"), -1);

    std::vector<const char*> lpar = {"partition_id=3", "MinEntCapPerVP=10", "MinEntCap=20",
                                     "lparcfg 1.9"};
    key_index words(key_word);
    words.refresh(lpar.data(), 4);
    EXPECT_EQ(words.exact("MinEntCap"), 2);  // the whole word, not a prefix of another
    EXPECT_EQ(words.exact("lparcfg"), 3);
}

TEST(FirstIndex, FirstSlotOfEachKey) {
    // A pid seen twice (a table read while a process ended and its pid came
    // back) is matched to its first slot, as a scan from the start finds it.
    std::vector<int> pids = {1, 400, 17, 400, 9};
    first_index<int> idx;
    EXPECT_TRUE(idx.refresh(pids.data(), pids.size()));
    EXPECT_FALSE(idx.refresh(pids.data(), pids.size()));
    EXPECT_EQ(idx.find(400), 1);
    EXPECT_EQ(idx.find(9), 4);
    EXPECT_EQ(idx.find(2), -1);
    pids.push_back(2);
    EXPECT_TRUE(idx.refresh(pids.data(), pids.size()));
    EXPECT_EQ(idx.find(2), 5);
}
