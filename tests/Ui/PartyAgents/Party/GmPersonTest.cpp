// The person list under a fake tick: records found by kind and key without
// regard to case, names replaced, and records dropped as their two seconds
// run out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ui/PartyAgents/Party/GmPerson.h"

namespace GmPersonTest {

// A null pointer gives an empty string, so callers can't tell a missing name from an empty one.
// Each character is cut down to one char, which is lossless for the plain ASCII names used here.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

class PersonList : public ::testing::Test {
protected:
    void SetUp() override { GmPersonCreate(); }
    // A test may destroy the list itself, so it is freed here only if it still exists.
    void TearDown() override {
        if (GmPersonExists())
            GmPersonDestroy();
    }
    // Joins key, friend name and guild name with bars, so one string comparison covers a whole
    // record: "Ann Lee|Annie|" means the guild name is still empty. A failed lookup gives "none".
    static std::string Names(u32 kind, const char16_t* key) {
        GmPersonView v{};
        if (!GmPersonFind(kind, key, &v))
            return "none";
        return Narrow(v.key) + "|" + Narrow(v.friendName) + "|" + Narrow(v.guildName);
    }
};

// The rows run in order on one list and each builds on the records left by those before it, so a
// row can't be moved or removed without changing the expected values after it.
TEST_F(PersonList, ReportsOfOnePersonAndKindShareARecord) {
    using Step = void (*)();
    const struct {
        const char* what;
        Step step;
        u32 count;
        std::string online, offline;  // the records of "Ann Lee" of kinds 0 and 1
    } rows[] = {
        {"a friend-list report", [] { GmPersonSetFirstText(0, u"Annie", u"Ann Lee"); }, 1, "Ann Lee|Annie|", "none"},
        {"the guild roster, the key in other letter case",
         [] { GmPersonSetSecondText(0, u"Lee of Ash", u"aNN lEE"); }, 1, "Ann Lee|Annie|Lee of Ash", "none"},
        {"the other kind makes its own record", [] { GmPersonSetFirstText(1, u"Annie", u"ann lee"); }, 2,
         "Ann Lee|Annie|Lee of Ash", "ann lee|Annie|"},
        {"a shorter name replaces the stored one whole", [] { GmPersonSetFirstText(0, u"A", u"ANN LEE"); }, 2,
         "Ann Lee|A|Lee of Ash", "ann lee|Annie|"},
        {"an empty name is a name", [] { GmPersonSetSecondText(1, u"", u"Ann Lee"); }, 2, "Ann Lee|A|Lee of Ash",
         "ann lee|Annie|"},
        {"another person", [] { GmPersonSetSecondText(1, u"Bo", u"Bo"); }, 3, "Ann Lee|A|Lee of Ash", "ann lee|Annie|"},
    };
    for (const auto& r : rows) {
        r.step();
        EXPECT_EQ(GmPersonCount(), r.count) << r.what;
        // Both lookups spell the key differently from the stored records. The expected key is the
        // spelling of the first report: "Ann Lee" stays after "aNN lEE" and "ANN LEE" update the
        // same record.
        EXPECT_EQ(Names(0, u"ann lee"), r.online) << r.what;
        EXPECT_EQ(Names(1, u"ANN LEE"), r.offline) << r.what;
    }
}

TEST_F(PersonList, RecordsLiveTwoSecondsOfTicks) {
    // Counts needs one entry per tick, because both are read with the same index. The NAN row
    // expects the record to go: no comparison with NAN is true, so a record kept while its time is
    // above 0 is dropped.
    const struct {
        const char* what;
        std::vector<float> ticks;
        std::vector<u32> counts;  // after each tick
    } rows[] = {
        {"2.5 s at once", {2.5f}, {0}},
        {"1.0 and 1.0: gone on the second", {1.0f, 1.0f}, {1, 0}},
        {"1.5 then 0.5: exactly 0 is not above 0", {1.5f, 0.5f}, {1, 0}},
        {"1.9 then 0.2", {1.9f, 0.2f}, {1, 0}},
        {"no time passes", {0, 0}, {1, 1}},
        {"a clock that broke", {NAN}, {0}},
    };
    for (const auto& r : rows) {
        // Each row starts from an empty list, so time left over from the row before can't change
        // its counts.
        GmPersonReset();
        GmPersonSetFirstText(0, u"x", u"Cy");
        for (size_t i = 0; i < r.ticks.size(); ++i) {
            GmPersonTick(r.ticks[i]);
            EXPECT_EQ(GmPersonCount(), r.counts[i]) << r.what << ", tick " << i;
        }
    }
    // A report refreshes nothing: the record keeps its first time.
    GmPersonReset();
    GmPersonSetFirstText(0, u"x", u"Cy");
    // 2 - 1.5 leaves 0.5. If the second report restarted the time, the check below would read 2
    // instead. These values are exact in binary, so the last tick of 0.5 lands on exactly 0 and
    // the record goes.
    GmPersonTick(1.5f);
    GmPersonSetSecondText(0, u"y", u"cy");
    GmPersonView v{};
    ASSERT_TRUE(GmPersonFind(0, u"CY", &v));
    EXPECT_FLOAT_EQ(v.remaining, 0.5f);
    GmPersonTick(0.5f);
    EXPECT_EQ(GmPersonCount(), 0u);
}

// Emptied and freed lists keep no records (the leak check at exit holds
// anything left).
TEST_F(PersonList, ClearAndDestroyDropEveryRecord) {
    // Eight calls make six records: "A" falls on the record of "a" in both kinds, which leaves
    // three keys times two kinds.
    for (const char16_t* key : {u"a", u"b", u"c", u"A"})
        for (u32 kind : {0u, 1u})
            GmPersonSetFirstText(kind, u"friend", key);
    EXPECT_EQ(GmPersonCount(), 6u);
    GmPersonReset();
    EXPECT_EQ(GmPersonCount(), 0u);
    // One record is left in the list on purpose, so that destroying a list that isn't empty is
    // covered too.
    GmPersonSetSecondText(1, u"guild", u"d");
    GmPersonDestroy();
    EXPECT_FALSE(GmPersonExists());
    GmPersonCreate();
    EXPECT_EQ(GmPersonCount(), 0u);
}

// This is a plain TEST without the fixture, so no list exists when the first tick runs. The list
// of the second check is created inside the death statement and so lives in the child process
// alone.
TEST(PersonListDeath, WithoutAListOrWithAWrongKindItEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GmPersonTick(1), "no person list");
    EXPECT_DEATH(
        {
            GmPersonCreate();
            GmPersonSetFirstText(2, u"x", u"y");
        },
        "kind");
}

}  // namespace GmPersonTest
