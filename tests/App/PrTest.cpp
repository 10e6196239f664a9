/*
 * Tests the preferences store through its public functions: the constant tables, clamping,
 * defaults, change announcements, save delays and the local profile. Most tests load the store on
 * a fresh PrFake, make changes, move the fake clock and then look at the recorded broadcasts,
 * records, timers or profile text. Tests that must prepare the surroundings before loading, or
 * check use without it, build their own PrFake instead of using the fixture. Log output is
 * gathered in a global list, which its users clear before they listen.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "App/PrApi.h"
#include "Base/rtl/Log.h"
#include "tests/App/PrFake.h"

namespace {

std::vector<std::u16string> g_log;
// Keeps only lines of level 2, so that other log output does not disturb the tests that expect
// exactly one line.
void Listen(u32 level, const char16_t* text) {
    if (level == 2)
        g_log.emplace_back(text);
}
// Death tests match their pattern against what the dying process wrote to stderr, so the log has
// to be sent there. Characters outside ASCII are written as '?'.
void ToStderr(u32, const char16_t* text) {
    for (; *text; ++text)
        std::fputc(*text < 0x80 ? char(*text) : '?', stderr);
    std::fputc('\n', stderr);
}

// For tests that can start from a store loaded with the default surroundings. The fake is
// constructed before SetUp calls PrLoad.
class PrStore : public ::testing::Test {
protected:
    void SetUp() override { PrLoad(); }
    PrFake fake;
};

// Record ids are how saved records name their rows, so two rows sharing one would overwrite each
// other on reading. insert gives false in second when the id was already there.
template <typename Get>
void ExpectUniqueIds(u32 count, Get get) {
    std::set<u32> ids;
    for (u32 i = 0; i < count; ++i)
        EXPECT_TRUE(ids.insert(get(i)).second) << "duplicate record id at row " << i;
}

}  // namespace

TEST(PrConst, RecordIdsAreUniqueAndFound) {
    ExpectUniqueIds(PR_FLAG_COUNT, [](u32 i) { return PrGetFlagDesc(i)->recordId; });
    ExpectUniqueIds(PR_VALUE_COUNT, [](u32 i) { return PrGetValueDesc(i)->recordId; });
    ExpectUniqueIds(PR_PLACEMENT_COUNT, [](u32 i) { return PrGetPlacementDesc(i)->recordId; });
    ExpectUniqueIds(PR_CHOICE_COUNT, [](u32 i) { return PrGetChoiceDesc(i)->recordId; });
    ExpectUniqueIds(PR_STRING_COUNT, [](u32 i) { return PrGetStringDesc(i)->recordId; });
    EXPECT_EQ(PrFindFlag(5), 22u);
    // An id that no row has gives the row count, one past the last valid index, so callers must
    // compare before they index.
    EXPECT_EQ(PrFindFlag(100), PR_FLAG_COUNT);
    EXPECT_EQ(PrFindPlacement(102), 100u);
    EXPECT_EQ(PrFindPlacement(2), PR_PLACEMENT_COUNT);
    EXPECT_EQ(PrFindPlacement(41), PR_PLACEMENT_COUNT);
    // Every Local row reaches the profile and so needs its name.
    u32 local = 0;
    // PrNextFlagDesc moves i forward to the next row of the scope, starting with i itself. The ++i
    // is needed to get past the row just found.
    for (u32 i = 0; PrNextFlagDesc(PR_SCOPE_LOCAL, &i); ++i, ++local)
        EXPECT_NE(PrGetFlagDesc(i)->name, nullptr) << i;
    EXPECT_EQ(local, 22u);
    u32 character = 0;
    for (u32 i = 0; PrNextFlagDesc(PR_SCOPE_CHARACTER, &i); ++i)
        ++character;
    EXPECT_EQ(character, 8u);
    // The search starts at row 70 and finds no local placement, so it returns null and leaves i at
    // the row count.
    u32 i = 70;
    EXPECT_EQ(PrNextPlacementDesc(PR_SCOPE_LOCAL, &i), nullptr);
    EXPECT_EQ(i, PR_PLACEMENT_COUNT);
    EXPECT_DEATH(PrGetFlagDesc(PR_FLAG_COUNT), "");
}

// A number out of range falls to the row's minimum, not to the nearest bound: 101 becomes 0 for
// row 27, and 10 becomes 20 for row 32. Comparison is unsigned, so -1 counts as too large. The two
// language rows try the system language first, here 3.
TEST(PrConst, Clamps) {
    PrFake fake;
    fake.language = 3;
    const struct {
        u32 index, in, out;
    } cases[] = {
        {24, 0xFFFFFFFF, 0},   // volume -1: below the minimum as unsigned
        {27, 101, 0},          // above the maximum falls to the minimum
        {27, 100, 100},
        {14, 100, 640},
        {14, 300, 640},
        {14, 1920, 1920},
        {32, 10, 20},
        {30, 0x80000000, 0},
        {30, 0x7FFFFFFF, 0x7FFFFFFF},
        {8, 0x38000, 0x38000},
        {8, 0x38001, 0},
        {12, 65536, 0},
        {0, 12345, 12345},     // no range
        {10, 17, 17},          // Language
        {10, 11, 3},
        {10, 0xFFFFFFFE, 3},
        {10, 7, 0},            // not a text language
        {11, 6, 3},            // LanguageAudio
        {11, 7, 7},
    };
    for (const auto& c : cases) {
        const PrValueDesc* d = PrGetValueDesc(c.index);
        ASSERT_NE(d->clamp, nullptr) << c.index;
        EXPECT_EQ(d->clamp(c.index, c.in), c.out) << "value " << c.index << " in " << c.in;
    }
    fake.language = 6;  // neither an audio language itself
    // 6 is refused as an audio language, and so is the fallback, which is now also 6. That leaves
    // 0.
    EXPECT_EQ(PrClampAudioLanguage(11, 6), 0u);
    fake.language = 7;
    // The same second step for text: 12 is refused, the system language 7 is not a text language,
    // and the result is 0.
    EXPECT_EQ(PrClampLanguage(10, 12), 0u);
}

TEST_F(PrStore, DefaultsAfterLoad) {
    EXPECT_EQ(PrGetChoice(6), 0);  // UiScale
    EXPECT_EQ(PrGetChoice(3), 3);
    EXPECT_EQ(PrGetValue(7), 50u);
    EXPECT_EQ(PrGetValue(14), 1024u);
    EXPECT_EQ(PrGetValue(3), 18u);
    EXPECT_EQ(PrGetValue(4), 7u);
    EXPECT_EQ(PrGetValue(0), 1u);
    // The code is not the value itself: value 1 of this row has code 0.
    EXPECT_EQ(PrValueCode(0), 0u);
    EXPECT_EQ(PrGetFlag(18), 1u);
    EXPECT_EQ(PrGetFlag(11), 1u);
    EXPECT_EQ(PrGetFlag(49), 0u);
    EXPECT_EQ(PrGetFlag(73), 1u);
    PrPlacement p;
    PrGetPlacement(0, &p);
    EXPECT_EQ(p.flags, 3u);
    PrGetPlacement(50, &p);
    EXPECT_EQ(p.flags, 2u);
    EXPECT_EQ(std::memcmp(PrGetKeyBindings(), fake.defaultKeys, sizeof(fake.defaultKeys)), 0);
    EXPECT_EQ(fake.keyApplies, 1u);
    EXPECT_TRUE(fake.timers.empty()) << "loading schedules no save";
    // The default region 7 and language 18 fail their checks, so code that uses these rows must
    // test them first.
    EXPECT_FALSE(PrIsValidDistrictRegion(PrGetValue(4)));
    EXPECT_FALSE(PrIsValidDistrictLanguage(PrGetValue(3), PrGetValue(4)));
    EXPECT_TRUE(PrIsValidDistrictRegion(u32(-2)));
    // A language counts only together with its region: 9 is accepted with region 2 and refused
    // with 1.
    EXPECT_TRUE(PrIsValidDistrictLanguage(9, 2));
    EXPECT_FALSE(PrIsValidDistrictLanguage(9, 1));
    EXPECT_TRUE(PrIsValidDistrictLanguage(0, 1));
}

// The recommended settings depend on the adapter's capability bits, its memory and two further
// numbers. Each case checks the function itself and then that PrLoad took the results over as
// defaults.
TEST(PrLoadTest, RecommendedGraphics) {
    const struct {
        u32 caps;
        u64 memory;
        u32 a, b;
        PrRecommendedGraphics want;
    } cases[] = {
        {0, 0, 1, 1, {0, 1, 1, 0, 0, 2}},
        {0x40, 32u << 20, 1, 1, {2, 2, 1, 0, 0, 0}},
        {0x101040, 64u << 20, 2, 0, {1, 3, 1, 1, 1, 0}},
        {0x101040, 128u << 20, 1, 2, {3, 3, 2, 1, 0, 0}},
        {0x40, 16u << 20, 0, 0, {0, 1, 1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        PrFake fake;
        // Set before PrLoad, since the defaults are worked out while loading. A new PrFake per
        // case keeps one adapter's results away from the next.
        fake.adapter = {c.caps, c.memory, c.a, c.b};
        PrRecommendedGraphics r;
        PrGetRecommendedGraphics(false, &r);
        // Compares raw bytes, which works as long as the struct has no padding between its
        // members.
        EXPECT_EQ(std::memcmp(&r, &c.want, sizeof(r)), 0) << "caps " << c.caps << " mb " << (c.memory >> 20);
        PrLoad();
        EXPECT_EQ(PrGetChoice(2), i32(c.want.reflections));
        EXPECT_EQ(PrGetChoice(5), i32(c.want.terrainQuality));
        EXPECT_EQ(PrGetChoice(4), i32(c.want.shadowQuality));
        EXPECT_EQ(PrGetFlag(44), c.want.postProcess);
        EXPECT_EQ(PrGetValue(22), c.want.textureLod);
    }
}

TEST_F(PrStore, SettersChangeAndAnnounceOnlyRealChanges) {
    fake.broadcasts.clear();
    // The result says whether the flag already had this truth value: 1 for no change, 0 for a
    // change. 5 and the stored 1 are both true, so nothing is stored, announced or scheduled.
    EXPECT_EQ(PrSetFlag(18, 5), 1u);  // same truth
    EXPECT_EQ(PrGetFlag(18), 1u);
    EXPECT_TRUE(fake.broadcasts.empty());
    EXPECT_TRUE(fake.timers.empty());
    EXPECT_EQ(PrSetFlag(18, 0), 0u);
    ASSERT_EQ(fake.broadcasts.size(), 1u);
    EXPECT_EQ(fake.broadcasts[0].code, u32(PR_EVENT_FLAG));
    EXPECT_EQ(fake.broadcasts[0].index, 18u);
    EXPECT_EQ(PrSetFlag(0, 7), 0u);
    // A true value is not reduced to 1, so callers should test for nonzero and not compare with 1.
    EXPECT_EQ(PrGetFlag(0), 7u);  // stored as given

    fake.broadcasts.clear();
    fake.timers.clear();
    // Unlike flags, values are announced on every call, but a save is scheduled only when the
    // value differs. Hence two broadcasts and a single timer.
    PrSetValue(7, 50);  // unchanged: still announced, not saved
    PrSetValue(7, 60);
    ASSERT_EQ(fake.Count(PR_EVENT_VALUE), 2u);
    EXPECT_EQ(fake.broadcasts[1].value, 60u);
    EXPECT_EQ(fake.timers.size(), 1u);

    fake.timers.clear();
    PrSetString(0, u"Me@Example");
    // Counts as equal to the stored text, so the first spelling stays.
    PrSetString(0, u"me@example");  // case-insensitive row
    EXPECT_EQ(std::u16string(PrGetString(0)), u"Me@Example");
    PrSetString(1, u"ab");
    PrSetString(1, u"AB");  // case-sensitive row
    EXPECT_EQ(std::u16string(PrGetString(1)), u"AB");
    std::u16string longText(300, u'x');
    PrSetString(1, longText.c_str());
    // 300 characters are cut to 255, the most that the length byte of an account record can
    // express.
    EXPECT_EQ(std::u16string(PrGetString(1)).size(), 255u);

    PrSetChoice(6, 2);
    EXPECT_EQ(PrGetChoice(6), 2);
    PrSetChoice(6, 9);  // not in the list: its first value
    EXPECT_EQ(PrGetChoice(6), -1);
    EXPECT_EQ(fake.Count(PR_EVENT_VALUE), 2u) << "strings and choices are not announced";

    PrSetValue(17, 3);  // a value with a code list
    // Records carry the code and not the value: 3 has code 7, while 2 has code 2.
    EXPECT_EQ(PrValueCode(17), 7u);
    PrSetValue(17, 2);
    EXPECT_EQ(PrValueCode(17), 2u);
}

TEST_F(PrStore, CheckedValueOutOfRangeIsFatalAfterItsLogLine) {
    // EXPECT_DEATH runs its block in a child process, so neither the listener nor the changed
    // value reaches the rest of this test. The pattern also proves that the log line is written
    // before the process dies.
    EXPECT_DEATH(
        {
            LogAddListener(ToStderr);
            PrSetValue(27, 101);
        },
        "Client value out of range \\(pref: 27, value: 101, clamped: 0\\)");
    // Unchecked rows clamp silently.
    PrSetValue(14, 100);
    EXPECT_EQ(PrGetValue(14), 640u);
    EXPECT_DEATH(PrGetFlag(PR_FLAG_COUNT), "");
    EXPECT_DEATH(PrSetString(0, nullptr), "");
    u32 keys[PR_KEY_COUNT] = {};
    // The caller must pass the full number of keys; one too few is fatal, not a partial update.
    EXPECT_DEATH(PrSetKeyBindings(116, keys), "");
}

TEST(PrLoadTest, UseBeforeLoadIsFatal) {
    PrFake fake;
    // The pattern requires the failure to name PrLoad, so that the cause can be seen from the
    // message.
    EXPECT_DEATH(PrGetFlag(0), "PrLoad");
}

TEST_F(PrStore, PlacementsCompareByRoundedCoordinates) {
    PrPlacement p{PR_PLACEMENT_SHOWN | PR_PLACEMENT_LEFT, 10.2f, 5, 100, 50};
    fake.broadcasts.clear();
    EXPECT_EQ(PrSetPlacement(60, &p), 0u);
    EXPECT_EQ(fake.Count(PR_EVENT_PLACEMENT), 1u);
    PrPlacement q = p;
    // 10.2 and 10.4 both round to 10, so setting q returns 1 and announces nothing. 10.6 rounds to
    // 11 and is a different placement.
    q.left = 10.4f;
    EXPECT_TRUE(PrPlacementsEqual(&p, &q));
    EXPECT_EQ(PrSetPlacement(60, &q), 1u);
    q.left = 10.6f;
    EXPECT_FALSE(PrPlacementsEqual(&p, &q));
    EXPECT_EQ(fake.Count(PR_EVENT_PLACEMENT), 1u);
    EXPECT_TRUE(PrIsPlacementSet(60));
    // The row is already shown, so there is no broadcast.
    PrSetPlacementShown(60, true);
    EXPECT_EQ(fake.Count(PR_EVENT_PLACEMENT), 1u);
    PrSetPlacementShown(60, false);
    EXPECT_FALSE(PrIsPlacementSet(60));
    // A hidden row still keeps its own coordinates. Only PrResetPlacement brings the default back.
    EXPECT_FALSE(PrIsPlacementDefault(60));
    PrResetPlacement(60);
    EXPECT_TRUE(PrIsPlacementDefault(60));
    // One each for setting, hiding and resetting.
    EXPECT_EQ(fake.Count(PR_EVENT_PLACEMENT), 3u);

    PrFrameLayout layout;
    const PrPlacement all{0x3F, 1, 2, 3, 4};
    PrPlacementToLayout(&all, &layout);
    // Only the low five bits of the placement's flags come through into the layout.
    EXPECT_EQ(layout.flags, 0x1Fu);
    EXPECT_EQ(layout.top, 4.0f);
    const PrPlacement left{PR_PLACEMENT_TOP, 0, 0, 0, 0};
    PrPlacementToLayout(&left, &layout);
    EXPECT_EQ(layout.flags, u32(PR_LAYOUT_TOP));
    layout.flags = PR_LAYOUT_RIGHT;
    PrPlacement back;
    PrPlacementFromLayout(0, &layout, &back);  // keeps its shown bit
    EXPECT_EQ(back.flags, u32(PR_PLACEMENT_SHOWN | PR_PLACEMENT_RIGHT));
}

TEST_F(PrStore, SaveTimings) {
    // Two flag changes 2 s apart save once, 3 s after the first.
    PrSetFlag(0, 1);
    // The clock stands at 2 s when the second flag changes, then at 2.999 s with nothing saved,
    // then at 3 s. The second change does not push the save back.
    fake.Advance(2000);
    PrSetFlag(1, 1);
    fake.Advance(999);
    EXPECT_TRUE(fake.accountRecords.empty());
    fake.Advance(1);
    EXPECT_EQ(fake.accountRecords.size(), 1u);
    fake.Advance(10000);
    // The single save covered both changes, so no later one follows for the second flag.
    EXPECT_EQ(fake.accountRecords.size(), 1u);

    // A placement alone saves 120 s after it.
    PrPlacement p{PR_PLACEMENT_LEFT, 1, 2, 3, 4};
    PrSetPlacement(60, &p);
    fake.Advance(119999);
    EXPECT_EQ(fake.accountRecords.size(), 1u);
    fake.Advance(1);
    EXPECT_EQ(fake.accountRecords.size(), 2u);

    // A flag change 10 s after a placement change saves at once.
    p.left = 50;
    PrSetPlacement(60, &p);
    fake.Advance(10000);
    PrSetFlag(0, 0);
    // The placement has waited 10 s by now, longer than the 3 s a flag change allows, so the timer
    // is already due and fires without moving the clock.
    fake.Advance(0);
    EXPECT_EQ(fake.accountRecords.size(), 3u);

    // Scopes are saved apart; the character record goes to the character client.
    PrSetFlag(11, 0);
    PrSetValue(24, 10);
    fake.Advance(3000);
    EXPECT_EQ(fake.characterRecords.size(), 1u);
    EXPECT_TRUE(fake.HasProfile());
    EXPECT_EQ(fake.accountRecords.size(), 3u);
}

// While playback is on, the store still takes changes, but it arms no timer and even an explicit
// flush writes nothing.
TEST_F(PrStore, NothingIsScheduledDuringPlayback) {
    fake.playback = 1;
    PrSetFlag(0, 1);
    PrSetValue(24, 10);
    EXPECT_EQ(PrGetFlag(0), 1u);
    EXPECT_TRUE(fake.timers.empty());
    PrFlush();
    EXPECT_TRUE(fake.accountRecords.empty());
    EXPECT_FALSE(fake.HasProfile());
}

TEST_F(PrStore, ShutDownFlushesPendingSaves) {
    PrSetFlag(0, 1);
    PrSetFlag(11, 0);
    PrSetValue(24, 10);
    // Saves all three scopes at once, without the clock moving, and cancels their timers so that
    // nothing is saved twice.
    PrFlush();
    EXPECT_EQ(fake.accountRecords.size(), 1u);
    EXPECT_EQ(fake.characterRecords.size(), 1u);
    EXPECT_TRUE(fake.HasProfile());
    EXPECT_TRUE(fake.timers.empty());
    PrFlush();
    EXPECT_EQ(fake.accountRecords.size(), 1u) << "nothing pending: nothing sent";
}

TEST_F(PrStore, ResetAccountDropsPendingAccountSaves) {
    PrSetFlag(0, 1);
    // Resetting the account leaves this row alone, so it needs a value other than its default to
    // show that.
    PrSetValue(3, 4);
    u32 keys[PR_KEY_COUNT];
    std::memcpy(keys, PrGetKeyBindings(), sizeof(keys));
    keys[5] = 0x99;
    PrSetKeyBindings(PR_KEY_COUNT, keys);
    EXPECT_EQ(fake.keys[5], 0x99u);
    // Forgets the calls made by loading and by the setter, so that the count below belongs to the
    // reset.
    fake.keyApplies = 0;
    PrResetAccount();
    EXPECT_EQ(PrGetFlag(0), 0u);
    EXPECT_EQ(PrGetValue(3), 4u) << "district values keep theirs";
    EXPECT_EQ(PrGetKeyBindings()[5], fake.defaultKeys[5]);
    EXPECT_EQ(fake.keyApplies, 1u);
    EXPECT_EQ(fake.keys[5], fake.defaultKeys[5]);
    // Longer than both the 3 s and the 120 s delay, so a save that was still pending would have
    // fired by now.
    fake.Advance(200000);
    EXPECT_TRUE(fake.accountRecords.empty());
}

TEST_F(PrStore, BubbleMode) {
    const struct {
        u32 region, mode;
    } cases[] = {{0, 0}, {0, 1}, {0, 2}, {5, 3}, {6, 3}};
    for (const auto& c : cases) {
        fake.region = c.region;
        // Mode 3 is what regions 5 and 6 report after mode 1 was set; it is not passed to the
        // setter itself.
        PrSetBubbleMode(c.mode == 3 ? 1 : c.mode);
        EXPECT_EQ(PrGetBubbleMode(), c.mode);
    }
}

TEST(PrProfile, SavedAndReadBack) {
    std::u16string text;
    {
        PrFake fake;
        PrLoad();
        PrSetValue(24, 10);
        PrSetFlag(54, 1);
        PrSetChoice(6, 2);
        PrSetString(0, u"me@example");
        PrSetString(2, u"secret answer");
        PrSetValue(3, 2);  // an account value: not in the profile
        fake.Advance(3000);
        // Taken out of the first PrFake before the block ends. That object must be gone before the
        // second is made, because both use the same static pointer.
        text = fake.ProfileText();
        EXPECT_NE(text.find(u"[Prefs]"), std::u16string::npos);
        EXPECT_NE(text.find(u"VolBackground=10"), std::u16string::npos);
        // The profile stores the position in the choice list and not the value. The list starts at
        // -1, and the value 2 stands at position 3.
        EXPECT_NE(text.find(u"UiScale=3"), std::u16string::npos);
        EXPECT_EQ(text.find(u"secret"), std::u16string::npos) << "the security answer stays out of the archive";
        EXPECT_EQ(text.find(u"SlotOrder"), std::u16string::npos);
    }
    PrFake fake;
    // Drops the byte order mark that ProfileText returned, since SetProfileText puts one in front
    // itself.
    fake.SetProfileText(text.substr(1));
    PrLoad();
    EXPECT_EQ(PrGetValue(24), 10u);
    EXPECT_EQ(PrGetFlag(54), 1u);
    EXPECT_EQ(PrGetChoice(6), 2);
    EXPECT_EQ(std::u16string(PrGetString(0)), u"me@example");
    EXPECT_EQ(std::u16string(PrGetString(2)), u"");
    EXPECT_TRUE(fake.timers.empty());
}

TEST(PrProfile, BadEntriesAreCheckedOnRead) {
    PrFake fake;
    fake.SetProfileText(
        u"[Prefs]\r\nUiScale=9\r\nMultiSample=4294967295\r\nVolMusic=101\r\nScreenSizeX=300\r\n"
        u"SecurityCharacterName=1234\r\nLanguage=abc\r\n");
    // "abc" is not a number, so the row falls back to the system language. It must be set before
    // PrLoad reads the profile.
    fake.language = 4;
    PrLoad();
    EXPECT_EQ(PrGetChoice(6), -1) << "an index past the list reads as its first entry";
    EXPECT_EQ(PrGetChoice(1), 0);
    EXPECT_EQ(PrGetValue(27), 0u);
    // 300 is below the minimum of this row and becomes 640. A bad entry in the profile is not
    // fatal.
    EXPECT_EQ(PrGetValue(14), 640u);
    EXPECT_EQ(PrGetValue(10), 4u);
    EXPECT_EQ(std::u16string(PrGetString(2)), u"");
}

TEST(PrProfile, FailedSaveIsLoggedAndRetried) {
    PrFake fake;
    g_log.clear();
    LogAddListener(Listen);
    PrLoad();
    // Set after loading, so that only the save fails.
    fake.files.failWrites = true;
    PrSetValue(24, 10);
    fake.Advance(3000);
    LogRemoveListener(Listen);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find(u"Failed to write preferences file to archive."), std::u16string::npos);
    EXPECT_EQ(PrGetValue(24), 10u);
    fake.files.failWrites = false;
    // The retry here comes with the next change, which arms a new timer and writes the profile
    // again.
    PrSetValue(24, 11);
    fake.Advance(3000);
    EXPECT_NE(fake.ProfileText().find(u"VolBackground=11"), std::u16string::npos);
}

TEST_F(PrStore, OversizedAccountRecordIsLoggedNotSent) {
    u32 keys[PR_KEY_COUNT];
    for (u32 i = 0; i < PR_KEY_COUNT; ++i)
        keys[i] = 0xF0;
    // 0xF0 differs from each default key, so no slot is left out and the keys take two bytes each.
    PrSetKeyBindings(PR_KEY_COUNT, keys);
    const std::u16string order(255, u'o');
    PrSetString(1, order.c_str());
    // Coordinates this large need the long form, nine bytes per entry. Keys and string already
    // take 234 + 510 = 744 bytes, so 32 such placements are enough to pass 1024.
    const PrPlacement far = {PR_PLACEMENT_LEFT, -1000, -1000, 5000, 5000};
    for (u32 i = 50; i < PR_PLACEMENT_COUNT; ++i)
        if (i != 69)
            PrSetPlacement(i, &far);
    g_log.clear();
    LogAddListener(Listen);
    // Goes through the usual save path without waiting for the timer. The record is dropped and
    // exactly one error is logged.
    PrFlush();
    LogRemoveListener(Listen);
    EXPECT_TRUE(fake.accountRecords.empty());
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find(u"exceeds the limit of 1024"), std::u16string::npos);
}
