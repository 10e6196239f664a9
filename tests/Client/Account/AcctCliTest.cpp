// The account client's messages through the real decoder: the formats
// against the catalogue, feature counts, and the unlock sets with their
// broadcasts.
#include <functional>
#include <vector>

#include "Client/Item/ItCliApi.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"
#include "tests/Client/Account/AcctTestKit.h"
#include "tests/Client/CatalogueKit.h"

namespace {

using namespace accttest;

// Copies the words into a vector, so that a failed comparison prints them. Id n is bit n % 32 of
// word n / 32: skill 40 is bit 8 of word 1, which reads {0, 0x100}.
std::vector<u32> Words(const BitArray& bits) {
    return std::vector<u32>(bits.Words(), bits.Words() + bits.WordCount());
}

// A comparable copy of an upgrade entry: the words of upgrade id are pool[first] up to pool[first
// + count - 1].
struct Entry {
    u32 id, first, count;
    bool operator==(const Entry& o) const { return id == o.id && first == o.first && count == o.count; }
};
std::vector<Entry> Entries(const AcctCliUpgrades& u) {
    std::vector<Entry> out;
    for (const AcctCliUpgradeEntry& e : u.entries)
        out.push_back({e.id, e.first, e.count});
    return out;
}
// gtest finds this through the argument's namespace and uses it in failure messages, so {7, 3, 2}
// prints as {7 @3 x2}.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << e.id << " @" << e.first << " x" << e.count << "}";
}

Wire Msg(u32 id) {
    Wire w;
    w.Id(id);
    return w;
}
// The order on the wire is id, total, used, each 16 bits wide.
Wire Feature(u32 feature, u32 total, u32 used) {
    return Msg(16).U16(feature).U16(total).U16(used);
}
// Appends a counted list: one byte for the count, then each word in 32 bits. The wire is taken by
// value, so the caller's copy is not changed.
Wire Group(Wire w, std::initializer_list<u32> words) {
    w.U8(u32(words.size()));
    for (u32 v : words)
        w.U32(v);
    return w;
}
// A quiet of 0 makes the client broadcast the unlock; with 1 the set changes without an event.
Wire UpgradeSet(u32 id, u32 quiet, std::initializer_list<u32> words) {
    return Group(Msg(26).U16(id).U8(quiet), words);
}
// Staged sets have no quiet field. They reach the live upgrades only when message 28 commits them.
Wire Stage(u32 id, std::initializer_list<u32> words) {
    return Group(Msg(27).U16(id), words);
}
Wire SkillSet(u32 id, u32 quiet) {
    return Msg(29).U16(id).U8(quiet);
}

// The first upgrade whose record has modifier words.
u32 UpgradeWithWords() {
    // Ids start at 1. The pointer is tested before its first word is read, since a record may have
    // no modifiers at all.
    for (u32 id = 1; id < CONST_PVP_UPGRADES; ++id)
        if (ConstItemPvpUpgradeGet(id)->modifiers && ConstItemPvpUpgradeGet(id)->modifiers[0] != CONST_PVP_MODS_END)
            return id;
    ADD_FAILURE() << "no upgrade with modifier words";
    return 1;
}

TEST(AcctMsgTables, EqualTheCatalogue) {
    catalogue::Formats oracle = catalogue::Load("account");
    // Without this check, a catalogue that failed to load would let the final emptiness check pass
    // with nothing compared.
    ASSERT_FALSE(oracle.empty());
    catalogue::ExpectTable("server", AcctCliMsgRecvTable(), ACCTCLI_MSG_RECV_COUNT, &oracle);
    // ExpectTable works on the caller's copy, so whatever is left in it is a format that the table
    // lacks.
    EXPECT_TRUE(oracle.empty()) << oracle.size() << " formats of the catalogue not in the table";
    for (u32 i = 0; i < ACCTCLI_MSG_RECV_COUNT; ++i)
        EXPECT_TRUE(AcctCliMsgRecvTable()[i].handler);
}

TEST(AcctFeatures, CountsStaySortedAndAvailableStopsAtTotal) {
    World world;
    Channel channel;
    Events events;
    // The ids arrive as 5, 2, 9, 5, so one message inserts in front, one appends and the last
    // replaces in place.
    for (const Wire& w : {Feature(5, 10, 3), Feature(2, 4, 4), Feature(9, 1, 7), Feature(5, 12, 2)})
        channel.Feed(w);
    std::vector<u32> ids;
    for (const AcctCliFeature& f : world.Account()->features)
        ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<u32>{2, 5, 9})) << "the second 5 replaced the first";
    EXPECT_EQ(events.Take(), (Lines{"0x10000001 5 10 3", "0x10000001 2 4 4", "0x10000001 9 1 7",
                                    "0x10000001 5 12 2"}));
    // Available is total minus used, here 12 - 2. For feature 9 an unsigned 1 - 7 would wrap to a
    // huge count, so the result stops at 0.
    EXPECT_EQ(AcctCliGetFeatureAvailable(5), 10u);
    EXPECT_EQ(AcctCliGetFeatureTotal(5), 12u);
    EXPECT_EQ(AcctCliGetFeatureAvailable(2), 0u) << "used equal to total";
    EXPECT_EQ(AcctCliGetFeatureAvailable(9), 0u) << "used above total";
    EXPECT_EQ(AcctCliGetFeatureTotal(9), 1u);
    // An id that was never sent reads as 0 in both queries instead of failing.
    EXPECT_EQ(AcctCliGetFeatureAvailable(3), 0u);
    EXPECT_EQ(AcctCliGetFeatureTotal(3), 0u);
    AcctCliReset();
    EXPECT_EQ(AcctCliGetFeatureTotal(5), 0u);
    EXPECT_EQ(world.Account()->features.Count(), 0u);
}

// One run of messages with the state, broadcasts and log lines it must leave. Since log defaults
// to empty, a case that names no log lines demands that none are written.
struct UnlockCase {
    const char* what;
    std::vector<Wire> messages;
    std::function<void(const AcctCliUnlocks&)> check;
    Lines events;
    Lines log = {};
};

TEST(AcctUnlocks, MessagesChangeTheSetsAsTheyShould) {
    // Read before the table of cases, because the case that is not quiet expects this file id in
    // its event text.
    const u32 fileId7 = ConstItemPvpUpgradeGet(7)->fileId;
    // 108 words carry 3456 bits, more than the 3410 skills, so both the last kept word and the
    // word after it hold ids that must be dropped.
    std::vector<u32> allOnes(108, 0xFFFFFFFFu);
    Wire replaceSkills = Msg(30).U16(108);
    for (u32 w : allOnes)
        replaceSkills.U32(w);
    const UnlockCase cases[] = {
        {"29 with 40 makes two words", {SkillSet(40, 0)},
         [](const AcctCliUnlocks& u) { EXPECT_EQ(Words(u.skills), (std::vector<u32>{0, 0x100})); },
         {"0x100000c0 40 0"}},
        {"19 with 40 empties it again", {SkillSet(40, 0), Msg(19).U16(40)},
         [](const AcctCliUnlocks& u) { EXPECT_EQ(u.skills.WordCount(), 0u); },
         {"0x100000c0 40 0", "0x100000a6 40"}},
        {"19 beyond the words changes nothing", {SkillSet(40, 1), Msg(19).U16(1000)},
         [](const AcctCliUnlocks& u) { EXPECT_EQ(Words(u.skills), (std::vector<u32>{0, 0x100})); },
         {"0x100000a6 1000"}},
        {"26 with another count appends", {UpgradeSet(7, 1, {1, 2, 3}), UpgradeSet(7, 1, {4, 5})},
         [](const AcctCliUnlocks& u) {
             // The new list has two words where the old had three, so it goes to the end of the
             // pool: the entry moves from first 0 to first 3, and the three old words stay behind
             // unused.
             EXPECT_EQ(u.upgrades.pool.Count(), 5u);
             EXPECT_EQ(Entries(u.upgrades), (std::vector<Entry>{{7, 3, 2}}));
             EXPECT_EQ(u.upgrades.pool[3], 4u);
             EXPECT_TRUE(u.upgrades.bits.Test(7));
         },
         {}},
        {"26 with the same count overwrites", {UpgradeSet(9, 1, {1, 2}), UpgradeSet(3, 1, {7}), UpgradeSet(9, 1, {8, 9})},
         [](const AcctCliUnlocks& u) {
             // Upgrade 9 took pool words 0 and 1, and upgrade 3 took word 2. The second set for 9
             // has the same count, so it is written over words 0 and 1, while the entries stay
             // sorted by id, not by pool position.
             EXPECT_EQ(Entries(u.upgrades), (std::vector<Entry>{{3, 2, 1}, {9, 0, 2}}));
             EXPECT_EQ(u.upgrades.pool[1], 9u);
         },
         {}},
        {"26 not quiet names the upgrade", {UpgradeSet(7, 0, {})},
         [](const AcctCliUnlocks& u) { EXPECT_EQ(Entries(u.upgrades), (std::vector<Entry>{{7, 0, 0}})); },
         {"0x100000bd 7 " + std::to_string(fileId7)}},
        {"18 for a clear bit is silent", {UpgradeSet(7, 1, {1}), Msg(18).U16(8)},
         [](const AcctCliUnlocks& u) { EXPECT_EQ(u.upgrades.entries.Count(), 1u); }, {}},
        {"18 removes the entry and keeps the words", {UpgradeSet(7, 1, {1}), UpgradeSet(8, 1, {2}), Msg(18).U16(7)},
         [](const AcctCliUnlocks& u) {
             // Upgrade 8 still has first 1, because the pool is not compacted. Moving the words
             // would mean correcting the first of each later entry.
             EXPECT_EQ(Entries(u.upgrades), (std::vector<Entry>{{8, 1, 1}}));
             EXPECT_EQ(u.upgrades.pool.Count(), 2u);
             EXPECT_FALSE(u.upgrades.bits.Test(7));
         },
         {"0x100000a5 7"}},
        {"27, 27, 28 commits once", {UpgradeSet(5, 1, {9}), Stage(7, {1, 2}), Stage(9, {3}), Msg(28)},
         [](const AcctCliUnlocks& u) {
             // Staging starts its own pool at 0: upgrade 7 takes two words and 9 follows at 2. The
             // word that upgrade 5 had is gone with the old pool.
             EXPECT_EQ(Entries(u.upgrades), (std::vector<Entry>{{7, 0, 2}, {9, 2, 1}}));
             EXPECT_EQ(u.upgrades.pool.Count(), 3u);
             EXPECT_FALSE(u.upgrades.bits.Test(5)) << "the committed set replaces the old one";
             EXPECT_EQ(u.flags, u32(ACCTCLI_UPGRADES_COMMITTED));
             // All three counts are unsigned, so a sum of 0 means that each one is 0.
             EXPECT_EQ(u.staging.entries.Count() + u.staging.pool.Count() + u.staging.bits.WordCount(), 0u);
         },
         {"0x100000f9"}},
        {"27 in descending order, then 18 finds its entry", {Stage(9, {3}), Stage(7, {1, 2}), Msg(28), Msg(18).U16(7)},
         [](const AcctCliUnlocks& u) { EXPECT_EQ(Entries(u.upgrades), (std::vector<Entry>{{9, 0, 1}})); },
         {"0x100000f9", "0x100000a5 7"}},
        {"27 twice for one id keeps the later", {Stage(7, {1}), Stage(7, {2, 3}), Msg(28)},
         [](const AcctCliUnlocks& u) { EXPECT_EQ(Entries(u.upgrades), (std::vector<Entry>{{7, 1, 2}})); },
         {"0x100000f9"}},
        {"leaving the server drops the staging copy", {Stage(7, {1}), Msg(28), Stage(9, {2})},
         [](const AcctCliUnlocks& u) {
             // The reset runs inside the check, before the events are compared, so this case also
             // shows that it broadcasts nothing.
             AcctCliReset();
             EXPECT_EQ(u.staging.entries.Count() + u.staging.pool.Count() + u.staging.bits.WordCount(), 0u);
             EXPECT_EQ(Entries(u.upgrades), (std::vector<Entry>{{7, 0, 1}})) << "the committed set stays";
         },
         {"0x100000f9"}},
        {"set 1: set, clear, clear again, replace",
         {Msg(24).U8(3).U8(1).U32(2).U32(3).U8(0), Msg(24).U8(40).U8(1).U32(2).U32(3).U8(1), Msg(17).U8(3),
          Msg(17).U8(3), Msg(25).Words({1, 0, 0x80000000u})},
         [](const AcctCliUnlocks& u) { EXPECT_EQ(Words(u.set1), (std::vector<u32>{1, 0, 0x80000000u})); },
         {"0x100000bb 3 1 2 3", "0x100000a4 3", "0x100000a4 3", "0x100000bc"}},
        {"30 leaves out skills beyond the table", {replaceSkills},
         [](const AcctCliUnlocks& u) {
             // (3410 + 31) / 32 gives 107 words. Word 106 holds ids 3392 to 3423, so only its low
             // 18 bits may stay set; the 108th word is left out whole.
             ASSERT_EQ(u.skills.WordCount(), (CONST_SKILL_COUNT + 31) / 32);
             EXPECT_TRUE(u.skills.Test(CONST_SKILL_COUNT - 1));
             EXPECT_FALSE(u.skills.Test(CONST_SKILL_COUNT));
         },
         {"0x100000c1"}, {"AcctCli: message 30 names skills beyond the skill table; they are left out"}},
        {"ids beyond their tables are ignored", {SkillSet(CONST_SKILL_COUNT, 0), UpgradeSet(390, 0, {1}), Stage(999, {})},
         [](const AcctCliUnlocks& u) {
             // Skill 3410 is the first id past the end. Such a message must leave no grown bit
             // array behind, which is why word counts are checked and not just single bits.
             EXPECT_EQ(u.skills.WordCount() + u.upgrades.bits.WordCount() + u.staging.entries.Count(), 0u);
         },
         {},
         {"AcctCli: message 29 names skill 3410, beyond the skill table; ignored",
          "AcctCli: message 26 names upgrade 390, beyond the upgrade table; ignored",
          "AcctCli: message 27 names upgrade 999, beyond the upgrade table; ignored"}},
    };
    // The world, channel, event list and log capture are made anew for each case, so no unlock
    // carries over into the next one.
    for (const UnlockCase& c : cases) {
        // Adds the case's description to any failure below, including those raised inside its
        // check.
        SCOPED_TRACE(c.what);
        World world;
        Channel channel;
        Events events;
        LogCapture log;
        for (const Wire& w : c.messages)
            channel.Feed(w);
        c.check(world.Account()->unlocks);
        EXPECT_EQ(events.Take(), c.events);
        EXPECT_EQ(log.Take(), c.log);
    }
}

TEST(AcctUnlocks, TheTextOfMessage23GoesToTheInterface) {
    World world;
    Channel channel;
    Events events;
    Wire w = Msg(23);
    // The character count goes first; no terminator follows the text.
    w.U16(5);
    for (char16_t ch : std::u16string(u"Hello"))
        w.U16(ch);
    channel.Feed(w);
    EXPECT_EQ(events.Take(), (Lines{"0x100000c3 Hello"}));
}

TEST(AcctUnlocks, DescriptionsUseTheAccountsWordsOnceUnlocked) {
    World world;
    Channel channel;
    Events events;
    const u32 id = UpgradeWithWords();
    const ConstItemPvpUpgradeRecord* row = ConstItemPvpUpgradeGet(id);
    // The list has no stored length, only its end marker. UpgradeWithWords picks a record with at
    // least one word, so n ends at 1 or more and n - 1 is a valid index.
    u32 n = 0;
    while (row->modifiers[n] != CONST_PVP_MODS_END)
        ++n;
    // Builds the expected text directly from given words, so that describe can be compared with it
    // without spelling out any text here.
    auto compose = [&](u32 count, const u32* mods) {
        const TextWord *name, *detail;
        ItCliComposePvpUpgradeName(id, 1, count, mods, &name, &detail);
        return itemtest::Str(name) + "|" + itemtest::Str(detail);
    };
    auto describe = [&] {
        const TextWord *name, *detail;
        AcctCliDescribeUnlock(id, 1, &name, &detail);
        return itemtest::Str(name) + "|" + itemtest::Str(detail);
    };
    EXPECT_EQ(describe(), compose(n, row->modifiers)) << "locked: the record's own words";
    // The account's words: the record's last word alone.
    const u32 last = row->modifiers[n - 1];
    Wire w = Group(Msg(26).U16(id).U8(0), {last});
    channel.Feed(w);
    EXPECT_EQ(describe(), compose(1, &last));
    // The message was not quiet, so its broadcast was recorded under the upgrade's id with the
    // record's file id as first word.
    ASSERT_EQ(events.unlocks.count(id), 1u);
    EXPECT_EQ(events.unlocks[id].firstWord, row->fileId);
}

TEST(AcctUnlocksFatal, UpgradesBeyondTheTableAndEntriesMissing) {
    // In this style the child process runs the test again from the start, up to the death
    // statement, instead of going on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    World world;
    const TextWord *name, *detail;
    EXPECT_DEATH(AcctCliDescribeUnlock(390, 1, &name, &detail), "AcctCliUnlock");
    // Writes the bit directly, past the message handlers, which set bit and entry together. The
    // description must stop at the mismatch instead of falling back to the record's words.
    world.Account()->unlocks.upgrades.bits.SetField(7, 1, 1);  // a bit without its entry
    EXPECT_DEATH(AcctCliDescribeUnlock(7, 1, &name, &detail), "AcctCliUnlock");
    EXPECT_DEATH(AcctCliGetUpgradeSet(nullptr), "");
}

}  // namespace
