// The game context's life and its reset order, the entry points' tables,
// the party membership tests over a scripted party, the hero commander
// entries and the vote image list.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmHeroCommander.h"
#include "tests/Engine/Frame/FrGrTestKit.h"

namespace GmContextTest {

// ---- A scripted world for the entry points ----

struct World {
    u32 observing = 0;
    u32 ownPlayer = 3;
    AgentId ownAgent = 300;
    // Answered only when the own agent is asked about; the scripted state call gives 0 for anybody
    // else.
    u32 ownState = 0;
    std::map<AgentId, u32> agentPlayers;
    std::set<u32> partyPlayers;
    std::set<AgentId> partyAgents;
    std::vector<PyCliHeroEntry> heroes;
    // Indexed directly by the array number, so element 0 is only there to keep the numbers
    // straight and an array number above 4 would run past the end.
    std::set<u32> flags[5];  // arrays 1 to 4
    // Read with at(), so a map that a test has not entered throws instead of quietly answering
    // with an empty record. The skills below follow the same rule.
    std::map<u32, ConstMissionRecord> missions;
    std::map<u32, ConstSkillRecord> skills;
    std::vector<std::pair<u32, u32>> skillTexts;  // skill, mode
};
// The neighbour table holds plain function pointers, and a lambda converts to one only if it
// captures nothing. The lambdas therefore reach the world through this function-local static.
World& W() {
    static World w;
    return w;
}

// The initialisers are matched to the members by position, so a new or moved member of
// GmApiNeighbours needs the same change here.
const GmApiNeighbours kWorld = {
    [] { return W().observing; },
    [] { return W().ownPlayer; },
    [] { return W().ownAgent; },
    [](AgentId a) { return a == W().ownAgent ? W().ownState : 0u; },
    [](AgentId a) {
        // An unlisted agent answers player 0. That is how agent 400 below comes to be judged by
        // its member entry and not by a player.
        auto it = W().agentPlayers.find(a);
        return it == W().agentPlayers.end() ? 0u : it->second;
    },
    [](u32 p) { return W().partyPlayers.count(p) != 0; },
    [](AgentId a) { return W().partyAgents.count(a) != 0; },
    [](u32 i) -> const PyCliHeroEntry* { return i < W().heroes.size() ? &W().heroes[i] : nullptr; },
    [](u32 array, u32 map) { return W().flags[array].count(map) != 0; },
    [](u32 map) -> const ConstMissionRecord* { return &W().missions.at(map); },
    [](u32 skill) -> const ConstSkillRecord* { return &W().skills.at(skill); },
    [](u32 skill, u32 mode, u32) -> const TextWord* {
        // The text itself is of no interest, so null goes back and the recorded pair of skill and
        // mode is what a test compares.
        W().skillTexts.emplace_back(skill, mode);
        return nullptr;
    },
    []() -> GmSkillIconCache* { return nullptr; },
    [](GmSkillIconCache*, u32) {},
};

class GmApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The world is a process-wide static. Replacing it whole gives each test the defaults, own
        // player 3 and own agent 300, whatever the previous test left behind.
        W() = World{};
        GmApiSetNeighbours(&kWorld);
    }
    void TearDown() override { GmApiSetNeighbours(nullptr); }
};

// ---- Tables ----

TEST_F(GmApiTest, ReadingTimeGrowsByCharacter) {
    // The three values fit one second plus 0.075 for each character: nothing gives 1.0, twenty
    // characters give 1 + 1.5 = 2.5, and one gives 1.075.
    EXPECT_FLOAT_EQ(GmTextReadingTime(u""), 1.0f);
    EXPECT_FLOAT_EQ(GmTextReadingTime(u"abcdefghijklmnopqrst"), 2.5f);
    EXPECT_FLOAT_EQ(GmTextReadingTime(u"x"), 1.075f);
}

TEST_F(GmApiTest, ItemTypeLabelsUnderEveryFlagCombination) {
    // {type, A with B, A without B, B without A, neither}
    struct Row {
        u32 type;
        TextId ab, a, b, none;
    };
    // A is flag 0x10000 and B is 0x100000. The first six types look at A alone; types 12, 22 and
    // 24 look at B alone; types such as 2 and 5 let A win over B and fall back to 100267 with
    // neither. The last three rows get 100267 under every combination.
    const Row rows[] = {
        {0, 53717, 53717, 8629, 8629},     {4, 53717, 53717, 8629, 8629},
        {7, 53717, 53717, 8629, 8629},     {13, 53717, 53717, 8629, 8629},
        {16, 53717, 53717, 8629, 8629},    {19, 53717, 53717, 8629, 8629},
        {2, 8624, 8624, 8636, 100267},     {5, 8625, 8625, 8637, 100267},
        {12, 39659, 100267, 39659, 100267}, {15, 8626, 8626, 8638, 100267},
        {22, 39660, 100267, 39660, 100267}, {24, 39661, 100267, 39661, 100267},
        {26, 8627, 8627, 8639, 100267},    {27, 8628, 8628, 8640, 100267},
        {32, 21694, 21694, 21697, 100267}, {35, 39535, 39535, 39539, 100267},
        {36, 39536, 39536, 39540, 100267}, {1, 100267, 100267, 100267, 100267},
        {37, 100267, 100267, 100267, 100267}, {0xFFFFFFFF, 100267, 100267, 100267, 100267},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(GmItemTypeLabel(r.type, 0x110000), r.ab);
        EXPECT_EQ(GmItemTypeLabel(r.type, 0x10000), r.a);
        EXPECT_EQ(GmItemTypeLabel(r.type, 0x100000), r.b);
        EXPECT_EQ(GmItemTypeLabel(r.type, 0), r.none);
        // The override wins over everything, other bits are ignored.
        EXPECT_EQ(GmItemTypeLabel(r.type, 0x4000000), 39906u);
        EXPECT_EQ(GmItemTypeLabel(r.type, 0x4110000), 39906u);
        // 0xEFFFF holds bits 0 to 15 and 17 to 19, so neither A, B nor the override bit is in it,
        // and the label must equal the one for zero flags.
        EXPECT_EQ(GmItemTypeLabel(r.type, 0xEFFFF & ~0x10000u), r.none);
    }
}

TEST_F(GmApiTest, MapThirtyEightNeedsAllThreeMapsInArrayTwoOrFour) {
    W().missions[38] = ConstMissionRecord{};
    // Type 7 is neither of the two expected answers, so a lookup that merely passed the record's
    // type through would fail.
    W().missions[38].mapType = 7;
    const u32 maps[3] = {116, 117, 118};
    // Each map in array 2, in array 4, in both, or in neither.
    for (u32 combo = 0; combo < 64; ++combo) {
        // The combo gives two bits to each map, bit 0 for array 2 and bit 1 for array 4, which
        // makes 4 * 4 * 4 = 64 cases. Combo 27 is 01 10 11 in binary: map 116 is in both arrays,
        // 117 in array 4, 118 in array 2, so the answer is 5. Combo 3 leaves 117 and 118 out and
        // gives 10.
        W().flags[2].clear();
        W().flags[4].clear();
        bool all = true;
        for (u32 i = 0; i < 3; ++i) {
            const u32 bits = (combo >> (2 * i)) & 3;
            if (bits & 1)
                W().flags[2].insert(maps[i]);
            if (bits & 2)
                W().flags[4].insert(maps[i]);
            all = all && bits != 0;
        }
        // Arrays 1 and 3 never count.
        W().flags[1] = {116, 117, 118};
        W().flags[3] = {116, 117, 118};
        EXPECT_EQ(GmMapState(38), all ? 5u : 10u) << combo;
    }
}

// The answer 10 needs everything at once: continent 4 or 5, flag 0x100, the map in neither array 2
// nor 3, the record's other map not in array 1 and not 1440. Each case that breaks one of these
// gets the record's own type, 3. Array 4 has no say here, unlike for map 38.
TEST_F(GmApiTest, MapStateOfAFieldFourMap) {
    auto record = [](u32 continent, u32 flags, u32 other) {
        ConstMissionRecord r{};
        r.continent = continent;
        r.flags = flags;
        r.valueB = other;
        r.mapType = 3;
        return r;
    };
    struct Case {
        const char* name;
        ConstMissionRecord r;
        u32 array;  // the map (or, for array 1, the record's other map) set there; 0 none
        u32 want;
    } cases[] = {
        {"continent 5, bit set, nothing set", record(5, 0x100, 200), 0, 10},
        {"continent 4, bit set", record(4, 0x101, 200), 0, 10},
        {"bit clear", record(5, 0x0FF, 200), 0, 3},
        {"continent 3", record(3, 0x100, 200), 0, 3},
        {"in array 2", record(5, 0x100, 200), 2, 3},
        {"in array 3", record(5, 0x100, 200), 3, 3},
        {"in array 4 only", record(5, 0x100, 200), 4, 10},
        {"other map in array 1", record(5, 0x100, 200), 1, 3},
        {"other map 1440", record(5, 0x100, 1440), 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sets outlive a case. Without the clearing, map 90 left in array 2 by an earlier case
        // would turn the later array 4 case from 10 into 3.
        for (auto& f : W().flags)
            f.clear();
        W().missions[90] = c.r;
        // Array 1 is asked about the other map, 200, while the remaining arrays are asked about
        // map 90 itself.
        if (c.array == 1)
            W().flags[1].insert(c.r.valueB);
        else if (c.array)
            W().flags[c.array].insert(90);
        EXPECT_EQ(GmMapState(90), c.want);
    }
}

TEST_F(GmApiTest, OrderTables) {
    auto table = [](u32 kind) {
        // The count starts at a wrong value on purpose. For a kind without a table it has to be
        // written as 0, or the loop would read 99 pairs.
        u32 n = 99;
        const GmOrderPair* t = GmGetOrderTable(kind, &n);
        std::vector<std::pair<u32, u32>> out;
        for (u32 i = 0; i < n; ++i)
            out.emplace_back(t[i].a, t[i].b);
        return out;
    };
    using V = std::vector<std::pair<u32, u32>>;
    EXPECT_EQ(table(0), (V{{1, 0}, {0, 1}}));
    EXPECT_EQ(table(16), (V{{2, 2}, {0, 0}, {1, 1}}));
    EXPECT_EQ(table(18), (V{{2, 2}, {0, 0}, {1, 1}}));
    // Here the second number is not simply the first: 3 maps to 7, and 4 to 7 each move down by
    // one.
    EXPECT_EQ(table(17), (V{{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}));
    EXPECT_EQ(table(5), V{});
    EXPECT_EQ(table(1), V{});
}

TEST_F(GmApiTest, SkillDescriptionModeByTheRecordsCharacter) {
    ConstSkillRecord plain{}, full{};
    // This is the character '0', code 48, and not the number 0. It must lead to mode 12, while the
    // value 10 in the other record leads to mode 15.
    plain.titleTrack = '0';
    full.titleTrack = 10;
    W().skills[5] = plain;
    W().skills[6] = full;
    GmSkillDescription(5, 0);
    GmSkillDescription(6, 0);
    EXPECT_EQ(W().skillTexts, (std::vector<std::pair<u32, u32>>{{5, 12}, {6, 15}}));
}

// ---- Party membership ----

TEST_F(GmApiTest, PartyPlayers) {
    W().partyPlayers = {7, 8};
    EXPECT_FALSE(GmIsPartyPlayer(0));
    EXPECT_TRUE(GmIsPartyPlayer(3));  // the own number
    // A party member counts only while the own character has state 0x10.
    EXPECT_FALSE(GmIsPartyPlayer(7));
    W().ownState = 0x10;
    EXPECT_TRUE(GmIsPartyPlayer(7));
    EXPECT_FALSE(GmIsPartyPlayer(9));
    // 0x2F sets bits 0 to 3 and bit 5 but leaves 0x10 clear, so a check for any nonzero state
    // would wrongly accept player 8.
    W().ownState = 0x2F;
    EXPECT_FALSE(GmIsPartyPlayer(8));
    // Observing takes everyone but player 0.
    W().observing = 1;
    EXPECT_TRUE(GmIsPartyPlayer(9));
    EXPECT_FALSE(GmIsPartyPlayer(0));
    // Without an own agent no member counts.
    W().observing = 0;
    W().ownState = 0x10;
    // The scripted state call still answers 0x10 when asked about agent 0, so the refusal has to
    // come from the missing agent itself and not from its state.
    W().ownAgent = 0;
    EXPECT_FALSE(GmIsPartyPlayer(7));
}

TEST_F(GmApiTest, PartyAgentsByPlayerAndByMemberEntry) {
    // Agent 301 has a party player but no member entry, 302 has a member entry but a player
    // outside the party, and 400 has an entry and no player. Together they separate the two ways
    // into the party.
    W().agentPlayers = {{301, 7}, {302, 9}};
    W().partyPlayers = {7};
    W().partyAgents = {400, 302};
    EXPECT_FALSE(GmIsPartyAgent(0));
    EXPECT_TRUE(GmIsPartyAgent(300));   // the own agent
    EXPECT_FALSE(GmIsPartyAgent(400));  // member entry, but no state 0x10
    W().ownState = 0x10;
    EXPECT_TRUE(GmIsPartyAgent(400));
    EXPECT_FALSE(GmIsPartyAgent(401));
    EXPECT_TRUE(GmIsPartyAgent(301));   // by its player
    EXPECT_FALSE(GmIsPartyAgent(302));  // its player decides, not the entry
    W().observing = 1;
    EXPECT_TRUE(GmIsPartyAgent(401));
    EXPECT_TRUE(GmIsPartyAgent(302));
}

// ---- The context ----

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Six resets come first, then five destroys, matched by position. The skill lists have a reset but
// no destroy, which is why the two expected call lists differ in length.
const GmContextNeighbours kRecorded = {
    [] { Calls().push_back("tournament reset"); },
    [] { Calls().push_back("guild reset"); },
    [] { Calls().push_back("help guide clear"); },
    [] { Calls().push_back("observer reset"); },
    [] { Calls().push_back("person reset"); },
    [] { Calls().push_back("skill lists reset"); },
    [] { Calls().push_back("tournament destroy"); },
    [] { Calls().push_back("guild destroy"); },
    [] { Calls().push_back("help guide destroy"); },
    [] { Calls().push_back("observer destroy"); },
    [] { Calls().push_back("person destroy"); },
};

class GmContextTest : public GmApiTest {
protected:
    void SetUp() override {
        GmApiTest::SetUp();
        Calls().clear();
        // The recorder goes in before the context is created, so that a call made during creation
        // would show up in the log too.
        GmContextSetNeighbours(&kRecorded);
        c = GmContextCreate();
    }
    void TearDown() override {
        // A test that destroys the context itself sets c to null, which keeps it from being
        // destroyed a second time here. The recorder is taken out only afterwards, since
        // destroying calls through it.
        if (c)
            GmContextDestroy();
        GmContextSetNeighbours(nullptr);
        GmApiTest::TearDown();
    }
    // Gives the fields that ExpectInitial looks at values other than their initial ones, so a
    // later pass proves they were really put back.
    void Scribble() {
        c->deckState[4] = 9;
        c->heroEntries.Push({0, 1, 77});
        c->commanderSlots[1] = 77;
        c->worldMapZoom = 3.0f;
        c->battleGuideEntry = 4;
        // The array starts with a lone terminator. It has to go first, or the text would begin
        // with a zero; afterwards the array holds the five letters and a new terminator.
        c->battleGuideTextA.SetCount(0);
        for (char16_t ch : std::u16string(u"guide"))
            c->battleGuideTextA.Push(ch);
        c->battleGuideTextA.Push(0);
        c->partySearchTab = 2;
    }
    void ExpectInitial() {
        EXPECT_EQ(GmContextGet(), c);
        for (u32 w : c->deckState)
            EXPECT_EQ(w, 0u);
        EXPECT_EQ(c->heroEntries.Count(), 0u);
        for (u32 s : c->commanderSlots)
            EXPECT_EQ(s, 0u);
        EXPECT_EQ(c->worldMapZoom, 1.0f);
        EXPECT_EQ(c->battleGuideEntry, 11u);
        // An empty text is one terminator, not an empty array. The count is asserted before
        // element 0 is read, so a wrong count ends this helper instead of reading past the end.
        for (const TArray<char16_t>* t : {&c->battleGuideTextA, &c->battleGuideTextB}) {
            ASSERT_EQ(t->Count(), 1u);
            EXPECT_EQ((*t)[0], 0);
            EXPECT_EQ(t->Chunk(), 128u);
        }
        EXPECT_EQ(c->partySearchTab, 0u);
    }
    GmContext* c = nullptr;
};

TEST_F(GmContextTest, CreatedEmptyAndClearedKeepingStorage) {
    ExpectInitial();
    EXPECT_EQ(c->heroEntries.Capacity(), 7u);
    EXPECT_EQ(c->heroEntries.Chunk(), 21u);
    EXPECT_TRUE(Calls().empty());
    Scribble();
    // The addresses are taken after Scribble has filled the arrays and compared after the clear;
    // equal addresses mean the storage was emptied in place and not reallocated.
    const void* entries = c->heroEntries.Ptr();
    const void* text = c->battleGuideTextA.Ptr();
    GmContextClear(c);
    ExpectInitial();
    EXPECT_EQ(c->heroEntries.Ptr(), entries);
    EXPECT_EQ(c->battleGuideTextA.Ptr(), text);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(GmContextTest, ResetRunsTheOtherResetsFirstInOrder) {
    Scribble();
    // The other contexts see the game context still filled.
    static GmContext* seen;
    static float zoomSeen;
    seen = c;
    // Static because the context code is given its address and TearDown still destroys the context
    // through it after this body has returned. The two values above are static because the lambda
    // may not capture.
    static GmContextNeighbours n = kRecorded;
    n.skillListsReset = [] {
        Calls().push_back("skill lists reset");
        zoomSeen = seen->worldMapZoom;
    };
    GmContextSetNeighbours(&n);
    GmContextReset();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"tournament reset", "guild reset", "help guide clear",
                                                 "observer reset", "person reset", "skill lists reset"}));
    // 3.0 is the zoom from Scribble. Had the game context been cleared before the last of the
    // other resets, 1.0 would have been seen.
    EXPECT_EQ(zoomSeen, 3.0f);
    ExpectInitial();
}

TEST_F(GmContextTest, DestroyRunsTheOtherDestroysAndFreesTheContext) {
    Scribble();
    GmContextDestroy();
    c = nullptr;
    EXPECT_EQ(Calls(), (std::vector<std::string>{"tournament destroy", "guild destroy", "help guide destroy",
                                                 "observer destroy", "person destroy"}));
    // A new character session starts from a fresh record.
    c = GmContextCreate();
    ExpectInitial();
}

// ---- Hero commander ----

std::vector<std::string>& Logged() {
    static std::vector<std::string> lines;
    return lines;
}
// Each line becomes the level, a space and the text, so a level 2 message starts with "2 ".
// Characters are narrowed one by one, which keeps plain ASCII such as the digits of a hero id
// intact.
void Listen(u32 level, const char16_t* text) {
    Logged().push_back(std::to_string(level) + " " + std::string(text, text + std::char_traits<char16_t>::length(text)));
}

TEST_F(GmContextTest, NewHeroesTakeTheLowestFreeSlots) {
    // Slots 0 and 2 are taken without matching entries, so the slot array alone decides what is
    // free: hero 40 gets 1, hero 41 gets 3, and 4 is next.
    c->commanderSlots[0] = 500;
    c->commanderSlots[2] = 501;
    GmHeroCommanderEntry* e = GmHeroCommanderFindOrAdd(40);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->slot, 1u);
    EXPECT_EQ(e->partyPosition, -1);
    EXPECT_EQ(c->commanderSlots[1], 40u);
    e = GmHeroCommanderFindOrAdd(41);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->slot, 3u);
    EXPECT_EQ(GmHeroCommanderFreeSlot(), 4);
    // Finding changes nothing.
    e->partyPosition = 2;
    u32 slots[7];
    std::copy(std::begin(c->commanderSlots), std::end(c->commanderSlots), slots);
    e = GmHeroCommanderFindOrAdd(40);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->slot, 1u);
    EXPECT_EQ(c->heroEntries.Count(), 2u);
    EXPECT_TRUE(std::equal(std::begin(slots), std::end(slots), c->commanderSlots));
    EXPECT_EQ(GmHeroCommanderFindOrAdd(41)->partyPosition, 2);
}

TEST_F(GmContextTest, EntriesStaySortedWhateverTheOrder) {
    std::mt19937 rng(253);
    // Seven ids fill every slot exactly. Those from 0x80000000 up check that the order is
    // unsigned; a signed comparison would put them before 1.
    const u32 ids[7] = {5, 0x80000000u, 1, 0xFFFFFFFFu, 77, 0x7FFFFFFFu, 12};
    for (int round = 0; round < 50; ++round) {
        GmContextClear(c);
        std::vector<u32> order(std::begin(ids), std::end(ids));
        std::shuffle(order.begin(), order.end(), rng);
        for (u32 id : order)
            ASSERT_TRUE(GmHeroCommanderFindOrAdd(id));
        std::vector<u32> got, slotOf;
        for (const GmHeroCommanderEntry& e : c->heroEntries) {
            got.push_back(e.heroId);
            // Inserting into a sorted array moves entries about, so each one must still name the
            // slot that holds its own id.
            EXPECT_EQ(c->commanderSlots[e.slot], e.heroId);
        }
        std::vector<u32> want(std::begin(ids), std::end(ids));
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got, want) << round;
        // The slots went out in insertion order.
        for (u32 i = 0; i < 7; ++i)
            EXPECT_EQ(c->commanderSlots[i], order[i]);
    }
}

TEST_F(GmContextTest, AnEighthHeroIsRefusedAndLogged) {
    for (u32 id = 1; id <= 7; ++id)
        ASSERT_TRUE(GmHeroCommanderFindOrAdd(id * 10));
    EXPECT_EQ(GmHeroCommanderFreeSlot(), -1);
    Logged().clear();
    LogAddListener(Listen);
    // 35 would sort between 30 and 40, but with all seven slots taken nothing may be inserted. The
    // null result, the single log line and the unchanged count confirm it.
    EXPECT_EQ(GmHeroCommanderFindOrAdd(35), nullptr);
    LogRemoveListener(Listen);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].substr(0, 2), "2 ");
    EXPECT_NE(Logged()[0].find("35"), std::string::npos);
    EXPECT_EQ(c->heroEntries.Count(), 7u);
    // Known heroes are still found.
    ASSERT_TRUE(GmHeroCommanderFindOrAdd(30));
    // Hero 30 was the third one added, hence slot 2.
    EXPECT_EQ(GmHeroCommanderFindOrAdd(30)->slot, 2u);
}

TEST_F(GmContextTest, PartyPositionCountsOnlyTheOwnPlayersHeroes) {
    W().ownPlayer = 3;
    // The second number is the owning player and the third the hero. Hero 23 is at index 3 of the
    // whole list but is the second hero of player 3, so its position is 1.
    W().heroes = {{1000, 4, 20, 0, 0, 0}, {1001, 3, 21, 0, 0, 0}, {1002, 4, 22, 0, 0, 0}, {1003, 3, 23, 0, 0, 0}};
    EXPECT_EQ(GmHeroCommanderPartyPosition(21), 0);
    EXPECT_EQ(GmHeroCommanderPartyPosition(23), 1);
    EXPECT_EQ(GmHeroCommanderPartyPosition(20), -1);  // another player's
    EXPECT_EQ(GmHeroCommanderPartyPosition(99), -1);
}

TEST(GmPosseRoster, Colours) {
    static_assert(GmPosseRosterMemberColor == 0xFF100060u);
    static_assert(GmPosseRosterEmptyColor == 0xFF000000u);
    // Stored as blue, green, red, alpha.
    const u32 c = GmPosseRosterMemberColor;
    const u8 bytes[4] = {u8(c), u8(c >> 8), u8(c >> 16), u8(c >> 24)};
    EXPECT_EQ(bytes[0], 0x60);
    EXPECT_EQ(bytes[2], 0x10);
    EXPECT_EQ(bytes[3], 0xFF);
}

// ---- Vote image list ----

class GmVoteImages : public frtest::GraphicsTest {};

TEST_F(GmVoteImages, OneListFromRegistrationToUnregistration) {
    // The recorder's count of live graphics objects is the yardstick: it must stay level over a
    // second registration and return to this number after the release.
    const int before = frtest::RecLiveObjects();
    HFrameImageList list = GmVoteImageListCreate();
    ASSERT_TRUE(list);
    EXPECT_EQ(GmVoteImageList(), list);
    EXPECT_EQ(FrImageListGetCellSize(list).width, 64.0f);
    EXPECT_EQ(FrImageListGetCellSize(list).height, 64.0f);
    const int held = frtest::RecLiveObjects();
    // A second registration does not leak the first list.
    GmVoteImageListCreate();
    EXPECT_EQ(frtest::RecLiveObjects(), held);
    GmVoteImageListRelease();
    EXPECT_EQ(GmVoteImageList(), nullptr);
    EXPECT_EQ(frtest::RecLiveObjects(), before);
    GmVoteImageListRelease();  // nothing left to close
}

}  // namespace GmContextTest
