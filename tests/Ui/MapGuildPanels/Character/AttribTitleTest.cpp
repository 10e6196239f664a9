// The title page's bar, box, list order and the rows' position flags.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Ui/MapGuildPanels/Character/AttribTitle.h"
#include "tests/TestOracle.h"

namespace {

// A next threshold of -1 puts the track at its top rank. With the default firstShown of 0 no rank
// lies below the first shown one, so a case names it only where the check box matters.
AttribTrack Track(u32 flags, u32 points, u32 rankStart, i32 next, u32 rank = 1, u32 firstShown = 0) {
    return {flags, points, rank, rankStart, rank + 1, next, firstShown};
}

TEST(AttribTitle, BarByDisplayFlagsAndRank) {
    struct Case {
        const char* what;
        AttribTrack track;
        u32 maximum, value;
    } const cases[] = {
        {"tenths: out of 1000", Track(1, 437, 100, 500), 1000, 437},
        {"tenths: capped at 1000", Track(1, 2500, 0, -1), 1000, 1000},
        {"top rank: full", Track(0, 9000, 8000, -1), 1, 1},
        {"top rank with text flag: full", Track(2, 9000, 8000, -1), 1, 1},
        {"inside the rank's span", Track(0, 350, 200, 600), 400, 150},
        {"points below the start count as none", Track(0, 100, 200, 600), 400, 0},
        {"points past the threshold fill the bar", Track(0, 900, 200, 600), 400, 400},
        {"threshold below the start: an empty span", Track(0, 300, 500, 400), 0, 0},
        {"largest numbers do not wrap", Track(0, 0xFFFFFFFFu, 0, 0x7FFFFFFF), 0x7FFFFFFFu, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        // The tenths flag is looked at before the top rank: flags 1 with 2500 points and a next
        // threshold of -1 gives 1000 of 1000, not the 1 of 1 of a plain track at its top.
        // Otherwise the maximum is next minus start and the value is points minus start, held
        // within 0 and the maximum: 350 in 200 to 600 gives 150 of 400.
        const AttribBar b = AttribTitleProgress(c.track);
        EXPECT_EQ(b.maximum, c.maximum) << c.what;
        EXPECT_EQ(b.value, c.value) << c.what;
    }
}

TEST(AttribTitle, TrackWordsAndCheckBox) {
    // The words differ from each other, so two fields read from swapped places would show. Word 5
    // is the next threshold: 0xFFFFFFFF turns into -1 as an i32, which is what puts the track at
    // its top.
    const u32 words[8] = {3, 40, 5, 30, 6, 0xFFFFFFFFu, 77, 4};
    const AttribTrack t = AttribTrackFromWords(words);
    EXPECT_EQ(t.flags, 3u);
    EXPECT_EQ(t.points, 40u);
    EXPECT_EQ(t.rank, 5u);
    EXPECT_EQ(t.rankStart, 30u);
    EXPECT_EQ(t.nextRank, 6u);
    EXPECT_TRUE(AttribTitleAtTop(t));
    EXPECT_EQ(t.firstShown, 4u) << "word 6 is not read";
    // The box from the first shown rank on, not below it.
    EXPECT_TRUE(AttribTitleShowsBox(Track(0, 0, 0, 10, 4, 4)));
    EXPECT_TRUE(AttribTitleShowsBox(Track(0, 0, 0, 10, 5, 4)));
    EXPECT_FALSE(AttribTitleShowsBox(Track(0, 0, 0, 10, 3, 4)));
    // The three numbers are known, flags and value. Both known and value must be nonzero, while
    // the flags play no part, as the last of these checks has them at 0.
    EXPECT_FALSE(AttribRankHasValue({0, 1, 5})) << "a rank the server never sent";
    EXPECT_FALSE(AttribRankHasValue({1, 1, 0}));
    EXPECT_TRUE(AttribRankHasValue({1, 0, 5}));
}

TEST(AttribTitle, PositionFlagsAmongEnabledRows) {
    struct Case {
        std::vector<u32> enabled, flags;
    } const cases[] = {
        {{0, 0, 1, 0}, {0, 0, 3, 0}},  // one row alone: first and last, no divider
        {{1, 1, 1, 1}, {1, 0, 0, 2}},
        {{0, 1, 0, 1}, {0, 1, 0, 2}},
        {{1, 0, 0, 0}, {3, 0, 0, 0}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    // Each place is asked for, the disabled ones too, which must give 0 even when they lie between
    // the first and the last enabled row.
    for (const Case& c : cases)
        for (u32 i = 0; i < c.enabled.size(); ++i)
            EXPECT_EQ(AttribPositionFlags(c.enabled.data(), u32(c.enabled.size()), i), c.flags[i]) << i;
    const u32 one = 1;
    // An index equal to the count must answer 0 without reading the array, which has just one
    // element here.
    EXPECT_EQ(AttribPositionFlags(&one, 1, 1), 0u) << "past the end";
    EXPECT_EQ(AttribPositionFlags(nullptr, 0, 0), 0u);
}

// The order over random tracks against a model written from the rules;
// the values and points are drawn from small sets so that every key decides
// some pairs.
TEST(AttribTitle, OrderAgreesWithTheModel) {
    // The fixed seed gives the same tracks on each run, so a failing index can be looked up again.
    std::mt19937 rng(313);
    // A number listed twice is drawn twice as often: {0, 1, 1} makes two ranks in three known.
    auto pick = [&](std::initializer_list<u32> from) { return *(from.begin() + rng() % from.size()); };
    std::vector<AttribTitleView> views;
    // An even count, since the views are compared in neighbouring pairs: 600 views make 300 pairs.
    // nextRank stays 0 and is not written to the model either.
    for (int i = 0; i < 600; ++i) {
        AttribTitleView v{};
        v.track.flags = pick({0, 1, 2, 3});
        v.track.rankStart = pick({0, 100, 500});
        v.track.points = pick({0, 50, 100, 250, 500, 999, 1500});
        // 0xFFFFFFFF becomes -1, so about a quarter of the tracks are at their top.
        v.track.nextThreshold = i32(pick({0xFFFFFFFFu, 100, 500, 1000}));
        v.track.rank = pick({0, 1, 2});
        v.track.firstShown = pick({0, 1});
        v.rank = {pick({0, 1, 1}), pick({0, 1}), pick({0, 0, 3, 7})};
        views.push_back(v);
    }
    std::ostringstream in;
    // Nine numbers for a view, in the order the model reads them; the threshold is signed and goes
    // out as -1 at the top rank. A change of this order has to be made in the script as well.
    auto put = [&](const AttribTitleView& v) {
        in << v.track.flags << ' ' << v.track.points << ' ' << v.track.rank << ' ' << v.track.rankStart << ' '
           << v.track.nextThreshold << ' ' << v.track.firstShown << ' ' << v.rank.known << ' ' << v.rank.flags
           << ' ' << v.rank.value;
    };
    // Each pair is written both ways round, so line i holds the answer for (i, i + 1) and line i +
    // 1 the one for (i + 1, i). That makes as many lines as there are views.
    for (size_t i = 0; i + 1 < views.size(); i += 2) {
        put(views[i]);
        in << ' ';
        put(views[i + 1]);
        in << '\n';
        put(views[i + 1]);
        in << ' ';
        put(views[i]);
        in << '\n';
    }
    int status = 0;
    const std::vector<std::string> lines =
        TestOracleLines("tests/Ui/MapGuildPanels/title_order_oracle.py", in.str(), &status);
    ASSERT_EQ(status, 0);
    // The loop below indexes the lines by view, so a short answer has to stop the test here.
    ASSERT_EQ(lines.size(), views.size());
    for (size_t i = 0; i + 1 < views.size(); i += 2) {
        EXPECT_EQ(AttribTitleCompare(views[i], views[i + 1]), lines[i] == "1") << i;
        EXPECT_EQ(AttribTitleCompare(views[i + 1], views[i]), lines[i + 1] == "1") << i + 1;
    }
}

// The keys in their order, each deciding where the ones before it tie.
TEST(AttribTitle, OrderKeys) {
    auto view = [](AttribTrack t, AttribRank r) { return AttribTitleView{t, r}; };
    // They differ in the value alone: 5 counts as a value, 0 does not and puts the title in class
    // 2.
    const AttribRank valued{1, 0, 5}, none{1, 0, 0};
    // In each row the keys before the tested one are equal on both sides. The share done is
    // compared, not the points: 5 of 10 and 10 of 20 tie, and a tie answers true, so the result
    // means "not after" rather than "strictly before".
    struct Case {
        const char* what;
        AttribTitleView a, b;
        bool before;
    } const cases[] = {
        {"a track below its top before one at it", view(Track(0, 1, 0, 10), valued), view(Track(0, 1, 0, -1), valued), true},
        {"one at its top after one below", view(Track(0, 1, 0, -1), valued), view(Track(0, 1, 0, 10), valued), false},
        {"no value (class 2) before tenths (1)", view(Track(1, 1, 0, 10), none), view(Track(1, 1, 0, 10), valued), true},
        {"tenths (1) before plain (0)", view(Track(1, 1, 0, 10), valued), view(Track(0, 1, 0, 10), valued), true},
        {"smaller rank value first", view(Track(0, 1, 0, 10), {1, 0, 3}), view(Track(0, 1, 0, 10), valued), true},
        {"larger rank value after", view(Track(0, 1, 0, 10), valued), view(Track(0, 1, 0, 10), {1, 0, 3}), false},
        {"less done first", view(Track(0, 2, 0, 10), valued), view(Track(0, 5, 0, 10), valued), true},
        {"more done after", view(Track(0, 5, 0, 10), valued), view(Track(0, 2, 0, 10), valued), false},
        {"equal: before either way", view(Track(0, 5, 0, 10), valued), view(Track(0, 10, 0, 20), valued), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttribTitleCompare(c.a, c.b), c.before) << c.what;
}

}  // namespace
