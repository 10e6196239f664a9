// The character summary against a second writing of its layouts
// (summary.py), and the rules of its decoder and of the live update.
#include <gtest/gtest.h>

#include <chrono>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/Pregame/UiChSummary.h"
#include "tests/TestPyRun.h"

namespace uichsummarytest {

namespace {

// Runs summary.py and returns what it printed. The exit status is checked with EXPECT, so a
// failing script marks the test failed but the caller still goes on with whatever output came
// back.
std::string RunCodec(const std::string& args) {
    const std::string cmd = std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                            "/tests/Ui/Pregame/summary.py' " + args;
    std::string out;
    EXPECT_EQ(TestPyCommand(cmd, &out), 0);
    return out;
}

// Two digits make one byte, so "0aff" gives 0A FF; a lone "-" stands for the empty blob. An odd
// last character is dropped, because the loop needs i + 1 inside the string.
std::vector<u8> FromHex(const std::string& hex) {
    std::vector<u8> out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(u8(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const u8* p, u32 n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (u32 i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// summary.py's line() form of a decode.
std::string Line(u32 ok, const UiChSummary& s, u32 converted) {
    // A refused decode prints no fields, so two failures compare equal whatever the record holds.
    // Tests that care about the record after a failure check it with IsReset.
    if (!ok)
        return "fail";
    std::ostringstream o;
    o << "ok " << converted << ' ' << s.appearance << ' ' << s.campaign;
    // Results are compared as whole strings, so the order of the fields and the single spaces have
    // to stay the same as in summary.py.
    for (u32 k : s.key)
        o << ' ' << k;
    o << ' ' << s.level << ' ' << s.mapId << ' ' << s.mapWord << ' ' << s.typeFlag << ' ' << s.secondary << ' '
      << s.itemFlag << ' ' << s.items.Count();
    for (const UiChSummaryItem& e : s.items)
        o << ' ' << e.item << ' ' << e.dye << ' ' << e.flag;
    return o.str();
}

// Without a record the blob is decoded into a fresh one. With a record its earlier contents stay
// in place, which lets a test see what a short blob leaves alone and what a refusal clears.
std::string Decode(const std::vector<u8>& blob, UiChSummary* s = nullptr) {
    UiChSummary own;
    if (!s) {
        UiChSummaryInit(&own);
        s = &own;
    }
    // Starts at a value that is neither 0 nor 1, so a successful decode that did not write the
    // flag would print "ok 7" and fail the comparison.
    u32 converted = 7;
    const u32 ok = UiChSummaryDecode(s, u32(blob.size()), blob.data(), &converted);
    return Line(ok, *s, converted);
}

std::vector<u8> Encode(const std::string& fields) {
    std::string hex = RunCodec("encode " + fields);
    // The newline has to go first, or an empty blob printed as "-" would not match the test for it
    // in FromHex.
    while (!hex.empty() && hex.back() == '\n')
        hex.pop_back();
    return FromHex(hex);
}

// A reset record is not all zeros: the campaign goes back to 1 and the map word to its constant.
bool IsReset(const UiChSummary& s) {
    return s.appearance == 0 && s.campaign == 1 && s.level == 0 && s.mapId == 0 &&
           s.mapWord == UI_CH_SUMMARY_MAP_WORD && !UiChSummaryHasLocationKey(&s) && s.items.Count() == 0;
}

// Python's blobs of every layout, whole and damaged, decode here as there.
TEST(ChSummary, DecodesWhatTheSecondWritingEncodes) {
    std::istringstream lines(RunCodec("random 216 10000"));
    std::string line;
    u32 cases = 0;
    while (std::getline(lines, line)) {
        // The hex has no spaces in it, so the first space parts the blob from the expected line,
        // which has many.
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos);
        ASSERT_EQ(Decode(FromHex(line.substr(0, space))), line.substr(space + 1)) << line;
        ++cases;
    }
    // Without this count a script that printed nothing would pass, since the loop would never run.
    EXPECT_EQ(cases, 10000u);
}

// Our blobs of random records decode there to the same record.
TEST(ChSummary, EncodesWhatTheSecondWritingDecodes) {
    // The fixed seed gives the same records on every run, so the index printed with a mismatch can
    // be found again.
    std::mt19937 rng(216u);
    std::vector<std::string> expected;
    // Named by the clock: other runs of this program may be going on.
    const std::string path = ::testing::TempDir() + "uichsummary_blobs_" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".txt";
    {
        // The stream lives only in this block; leaving it flushes and closes the file before
        // summary.py reads it.
        std::ofstream file(path);
        for (u32 i = 0; i < 10000; ++i) {
            UiChSummary s;
            UiChSummaryInit(&s);
            s.appearance = rng();
            // Each masked field is kept to a range that survives the round trip, such as 0 to 15
            // here and 0 to 31 for the level; a wider value could not be expected back unchanged.
            s.campaign = rng() & 15;
            for (u32& k : s.key)
                k = rng();
            s.level = rng() & 31;
            s.mapId = rng() & 0xFFFF;
            s.mapWord = rng();
            s.typeFlag = rng() & 1;
            s.secondary = rng() & 15;
            s.itemFlag = rng() & 1;
            s.items.SetCount(rng() % 6);
            for (UiChSummaryItem& e : s.items)
                e = {u32(rng() & 0xFFFF), u32(rng() & 0xFFFF), u32(rng() & 0xFF)};
            TArray<u8> blob;
            UiChSummaryEncode(&s, &blob);
            // 37 bytes of header and 5 for each item, so from 37 bytes with no items to 62 with
            // five.
            ASSERT_EQ(blob.Count(), 37 + 5 * s.items.Count());
            file << ToHex(blob.Ptr(), blob.Count()) << '\n';
            expected.push_back(Line(1, s, 0));
        }
    }
    std::istringstream lines(RunCodec("decode < '" + path + "'"));
    // Removed before the comparisons, because the first failed ASSERT leaves the test.
    std::remove(path.c_str());
    std::string line;
    u32 i = 0;
    while (std::getline(lines, line)) {
        // Guards the index below against a script that prints too many lines; the count after the
        // loop catches too few.
        ASSERT_LT(i, expected.size());
        ASSERT_EQ(line, expected[i]) << i;
        ++i;
    }
    EXPECT_EQ(i, expected.size());
}

TEST(ChSummary, LayoutRules) {
    // Layouts outside 3..6 are refused and reset a filled record.
    for (const char* layout : {"layout=0", "layout=2", "layout=7", "layout=65535"}) {
        UiChSummary s;
        UiChSummaryInit(&s);
        // The record is filled by a good blob first, otherwise the reset checked below would prove
        // nothing.
        ASSERT_NE(Decode(Encode("appearance=5 campaign=3 map_id=9"), &s), "fail");
        std::vector<u8> blob = Encode("appearance=5 campaign=3 map_id=9");
        const u32 v = u32(std::stoul(std::string(layout).substr(7)));
        // The layout number is the first two bytes, low byte first; 65535 becomes FF FF.
        blob[0] = u8(v);
        blob[1] = u8(v >> 8);
        EXPECT_EQ(Decode(blob, &s), "fail") << layout;
        EXPECT_TRUE(IsReset(s)) << layout;
    }
    // Layout 4 gives item flag 1; layout 3 campaign 1 or 2 by profession,
    // level 0 and the converted flag.
    EXPECT_EQ(Decode(Encode("layout=4 campaign=3 level=9 item=1:2:0")),
              "ok 0 0 3 0 0 0 0 9 0 1852143458 0 0 1 1 1 2 0");
    // Appearance 0x00700000 has 7 in bits 20 to 23 and gives campaign 2, while 6 in the next case
    // gives campaign 1. The campaign 5 and level 9 handed to the encoder do not come back, but the
    // key does.
    EXPECT_EQ(Decode(Encode("layout=3 appearance=0x00700000 level=9 campaign=5 key=1,2,3,4 item=4:5:0")),
              "ok 1 7340032 2 1 2 3 4 0 0 1852143458 0 0 1 1 4 5 0");
    EXPECT_EQ(Decode(Encode("layout=3 appearance=0x00600000 type=1 item=3:3:0")),
              "ok 1 6291456 1 0 0 0 0 0 0 1852143458 0 0 1 1 3 3 0");
    // Count 6 is refused; count 5 needs 62 bytes.
    std::vector<u8> five = Encode("item=1:1:1 item=2:2:2 item=3:3:3 item=4:4:4 item=5:5:5");
    ASSERT_EQ(five.size(), 62u);
    EXPECT_NE(Decode(five), "fail");
    EXPECT_EQ(Decode(std::vector<u8>(five.begin(), five.end() - 1)), "fail");
    five[32] = 6;
    // Five bytes are one more item: id 6 and dye 6, each low byte first, then flag 6.
    five.insert(five.end(), {6, 0, 6, 0, 6});
    EXPECT_EQ(Decode(five), "fail");
    // Each older layout checks its own length before converting.
    for (const char* layout : {"layout=3", "layout=4", "layout=5"}) {
        std::vector<u8> blob = Encode(std::string(layout) + " item=1:2:0 item=3:4:0");
        blob.pop_back();
        EXPECT_EQ(Decode(blob), "fail") << layout;
    }
}

TEST(ChSummary, SizeRules) {
    // One record runs through the whole test, so the order of the steps matters: campaign 3, level
    // 7 and item 8:9:1 in the expected lines come from this first blob.
    UiChSummary s;
    UiChSummaryInit(&s);
    ASSERT_NE(Decode(Encode("appearance=5 campaign=3 level=7 map_id=9 key=1,2,3,4 item=8:9:1"), &s), "fail");
    // Size 8 reads only the appearance word.
    std::vector<u8> eight = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Decode(eight, &s), "ok 0 305419896 3 0 0 0 0 7 0 1852143458 0 0 0 1 8 9 1");
    // Size 1: a zero byte clears the appearance and position; others fail.
    EXPECT_EQ(Decode({0}, &s), "ok 0 0 3 0 0 0 0 7 0 1852143458 0 0 0 1 8 9 1");
    EXPECT_EQ(Decode({1}), "fail");
    EXPECT_EQ(Decode({}), "fail");
    // A size beyond the 64-byte blob is refused, never read.
    std::vector<u8> big = Encode("appearance=5");
    big.resize(65);
    EXPECT_EQ(Decode(big, &s), "fail");
    EXPECT_TRUE(IsReset(s));
    // Set to non-zero values so that the zeros checked below must have been written by the call,
    // which finds no item 0 in the reset record.
    u32 id = 9, dye = 9, flag = 9;
    EXPECT_EQ(UiChSummaryGetItem(&s, 0, &id, &dye, &flag), 0u);
    EXPECT_EQ(id + dye + flag, 0u);
}

// Live values for the update. The struct owns the item arrays and v points into them, so a copy of
// a Live would still point at the arrays of the first; the tests build each one in place.
struct Live {
    u32 ids[5] = {10, 11}, dyes[5] = {20, 21}, flags[5] = {0, 1};
    UiChSummaryLive v{};
    Live() {
        v = {0, 1, 40, 0xAB, {1, 2, 3, 4}, 0x00300000, 2, 2, ids, dyes, flags, 3, 12, 1};
    }
};

u32 (*s_flags)(u32) = nullptr;

class ChSummaryUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // Only map 77 carries the flag 0x400, so the maps 40 and 41 used below are plain ones.
        UiChSummarySetMapFlagsSource([](u32 map) -> u32 { return map == 77 ? 0x400u : 0u; });
        UiChSummaryInit(&s);
    }
    // s_flags is null, so the lambda is taken out again and does not reach later tests.
    void TearDown() override { UiChSummarySetMapFlagsSource(s_flags); }
    UiChSummary s;
};

TEST_F(ChSummaryUpdate, ComparesThenStores) {
    Live live;
    // The result is 1 when something differed and was stored, and 0 when the record already
    // matched.
    EXPECT_EQ(UiChSummaryUpdate(&s, &live.v), 1u);
    EXPECT_EQ(UiChSummaryUpdate(&s, &live.v), 0u);
    EXPECT_EQ(s.mapId, 40u);
    EXPECT_EQ(s.key[3], 4u);
    EXPECT_EQ(s.items.Count(), 2u);
    EXPECT_EQ(s.itemFlag, 1u);
    // Each compared value counts: an item triple, the level, the position.
    const std::vector<void (*)(Live&)> changes = {
        [](Live& l) { l.flags[1] = 0; }, [](Live& l) { l.v.level = 1; }, [](Live& l) { l.v.mapWord = 1; },
        [](Live& l) { l.v.key[2] = 9; }, [](Live& l) { l.v.itemCount = 1; }, [](Live& l) { l.v.campaign = 4; }};
    for (auto change : changes) {
        Live changed;
        change(changed);
        EXPECT_EQ(UiChSummaryUpdate(&s, &changed.v), 1u);
        // Putting the base values back must count as a change too, and it gives the next entry the
        // same starting record, so that each entry is tested alone.
        EXPECT_EQ(UiChSummaryUpdate(&s, &live.v), 1u);
    }
    // Without the position flag the position is neither compared nor stored.
    Live moved;
    moved.v.positionFlag = 0;
    moved.v.mapId = 41;
    moved.v.key[0] = 99;
    EXPECT_EQ(UiChSummaryUpdate(&s, &moved.v), 0u);
    // A new level makes the update store, yet map 41 and key 99 still stay out of the record.
    moved.v.level = 13;
    EXPECT_EQ(UiChSummaryUpdate(&s, &moved.v), 1u);
    EXPECT_EQ(s.mapId, 40u);
    EXPECT_EQ(s.key[0], 1u);
    EXPECT_EQ(s.level, 13u);
}

TEST_F(ChSummaryUpdate, FlaggedMapKeepsThePositionAndTypeOneStoresCampaignZero) {
    Live live;
    UiChSummaryUpdate(&s, &live.v);
    Live other;
    other.v.mapId = 77;
    other.v.key[0] = 50;
    other.v.typeFlag = 1;
    other.v.campaign = 1;
    other.v.itemCount = 1;
    // The update reports a change and takes the item count and campaign, although the position of
    // map 77 is left out.
    EXPECT_EQ(UiChSummaryUpdate(&s, &other.v), 1u);
    EXPECT_EQ(s.mapId, 40u);
    EXPECT_EQ(s.key[0], 1u);
    EXPECT_EQ(s.campaign, 0u);
    EXPECT_EQ(s.items.Count(), 1u);
    // Stored as campaign 0, the same live values are no change.
    other.v.positionFlag = 0;
    EXPECT_EQ(UiChSummaryUpdate(&s, &other.v), 0u);
}

}  // namespace

}  // namespace uichsummarytest
