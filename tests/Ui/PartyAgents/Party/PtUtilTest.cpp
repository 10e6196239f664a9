// The party helpers: the map rules over every kind, the search type tables,
// packed id pairs at their limit, the party change set, the status bar
// styles and the walk over a list's items.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Ui/PartyAgents/Party/PtUtil.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtUtilTest {

// Three rules over every five-bit kind: the listed kinds have the button, bit 24 of the second
// word takes it away from all of them, and higher bits of the kind are ignored, so kind 36 answers
// like kind 4.
TEST(PtUtil, EnterButtonOverEveryKind) {
    const std::vector<u32> withEnter = {0, 1, 4, 5, 6, 7, 8, 9, 11, 12, 15};
    for (u32 kind = 0; kind < 32; ++kind) {
        const bool listed = std::find(withEnter.begin(), withEnter.end(), kind) != withEnter.end();
        EXPECT_EQ(PtRulesEnterButton({kind, 0, 0}), listed) << kind;
        EXPECT_FALSE(PtRulesEnterButton({kind, 1u << 24, 0})) << kind;
        EXPECT_EQ(PtRulesEnterButton({kind + 32, 0, 0}), listed) << kind;  // the kind's low five bits
    }
}

TEST(PtUtil, FormationAndBattleOutpost) {
    EXPECT_TRUE(PtRulesFormation({0, 0, 0}));
    // Every bit except 19 is set and the answer stays true, so bit 19 alone decides.
    EXPECT_TRUE(PtRulesFormation({0, ~(1u << 19), 0}));
    EXPECT_FALSE(PtRulesFormation({0, 1u << 19, 0}));
    for (u32 kind = 0; kind < 20; ++kind)
        for (u32 instance : {0u, 1u}) {
            // Of the kinds tried, only 4 and 15 count, and only with instance 0. Instance 1 of the
            // same map does not.
            const bool outpost = (kind == 4 || kind == 15) && instance == 0;
            EXPECT_EQ(PtRulesBattleOutpost({kind, 0, 0}, instance), outpost) << kind << " " << instance;
        }
}

TEST(PtUtil, SearchTypes) {
    // Indexed by position and giving the type, so position 2 holds type 0. From 5 on, order and
    // text both fall back to one fixed answer.
    const u32 order[] = {1, 2, 0, 4, 3, 5, 5, 5};
    const u32 text[] = {57782, 57784, 57785, 57786, 57833, 100267, 100267, 100267};
    for (u32 t = 0; t < 8; ++t) {
        EXPECT_EQ(PtSearchTypeOrder(t), order[t]) << t;
        EXPECT_EQ(PtSearchTypeText(t), text[t]) << t;
    }
    // The largest index must take the fallback too and not reach beyond a table.
    EXPECT_EQ(PtSearchTypeOrder(~0u), 5u);
}

// The high id sits in the upper 16 bits and the low one in the lower 16. Each half may go up to
// 0xFFFE; 0xFFFF is refused although it would fit the bits.
TEST(PtUtil, PackedIdsUpTo0xFFFE) {
    for (const auto& [high, low] : {std::pair{0u, 0u}, {0xFFFEu, 1u}, {7u, 0xFFFEu}, {0xFFFEu, 0xFFFEu}}) {
        ASSERT_TRUE(PtCanPackIds(high, low));
        // Both start at 1 so that the pair of zeros passes only if the function really writes
        // them.
        u32 h = 1, l = 1;
        PtUnpackIds(PtPackIds(high, low), &h, &l);
        EXPECT_EQ(h, high);
        EXPECT_EQ(l, low);
    }
    // Either output may be null when the caller wants just one half, or neither.
    PtUnpackIds(0x00050006, nullptr, nullptr);
    u32 low = 0;
    PtUnpackIds(0x00050006, nullptr, &low);
    EXPECT_EQ(low, 6u);
    EXPECT_FALSE(PtCanPackIds(0xFFFF, 0));
    EXPECT_FALSE(PtCanPackIds(0, 0xFFFF));
    EXPECT_FALSE(PtCanPackIds(0x10000, 0));
    // Packing does not check quietly: an id out of range ends the program, so callers must ask
    // PtCanPackIds first.
    EXPECT_DEATH(PtPackIds(0xFFFF, 0), "PtPackIds");
}

TEST(PtUtil, PartyChangeSet) {
    const std::vector<u32> set = {0x10000118, 0x10000119, 0x1000011A, 0x1000011B, 0x1000011C,
                                  0x10000120, 0x10000125, 0x1000012F};
    // Walks 42 neighbouring codes and not just the eight members, so a rule that took in a whole
    // range would fail.
    for (u32 code = 0x10000110; code < 0x1000013A; ++code)
        EXPECT_EQ(PtIsPartyChangeCode(code), std::find(set.begin(), set.end(), code) != set.end()) << std::hex << code;
}

TEST(PtUtil, AgentStatusStyles) {
    const struct {
        // The bar style is 0x11A000 plus what the frame's bits add: 0x400 is kept as it is, while
        // 0x800 and 0x1000 move up seven bits to 0x40000 and 0x80000. For 0x1C00 that makes
        // 0x1DA400. Bit 0x20000 adds nothing.
        u32 frame, bar;
    } cases[] = {{0, 0x11A000},         {0x400, 0x11A400},          {0x800, 0x15A000},
                 {0x1000, 0x19A000},    {0x1C00, 0x1DA400},         {0x20000, 0x11A000}};
    for (const auto& c : cases)
        EXPECT_EQ(PtAgentStatusStyleFor(c.frame), c.bar) << std::hex << c.frame;
}

// For the tests that need real frames; the pure rules above run without the kit.
class PtFrameTest : public ctltest::CtlTest {};

std::vector<std::string> g_got;
// Logs message 90 as "id:value", so the log shows both which items were reached and in what order.
u32 ItemProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == 90)
        g_got.push_back(std::to_string(FrFrameGetId(m->frame)) + ":" + std::to_string(w));
    return FrFrameDefProc(m, w, l);
}

TEST_F(PtFrameTest, ListItemsFirstToLastAndStatusStyleOfAFrame) {
    g_got.clear();
    const FrHandle owner = Parent(0, 0x1400);
    const FrHandle list = FrFrameCreate(owner, 0, 0, CtlFrameListProc, 0, nullptr);
    // The ids are deliberately not sorted: the walk has to follow the order of adding, not the
    // numbers.
    for (u32 id : {5u, 2u, 9u}) {
        const CtlFrameListItem item{0, id, ItemProc, 0};
        CtlFrameListAddItem(list, &item);
    }
    PtSendToListItems(owner, 90, 7, 0);
    EXPECT_EQ(g_got, (std::vector<std::string>{"5:7", "2:7", "9:7"}));
    // The owner's style 0x1400 holds 0x400 and 0x1000, which gives 0x11A000 + 0x400 + 0x80000 =
    // 0x19A400.
    EXPECT_EQ(PtAgentStatusStyle(owner), 0x19A400u);
    const FrHandle empty = Parent();
    PtSendToListItems(empty, 90, 7, 0);  // no list: nothing
    EXPECT_EQ(g_got.size(), 3u);
    FrFrameDestroy(owner);
    FrFrameDestroy(empty);
}

// The first fact decides which of the others count. A nonzero player number is judged by the two
// party flags alone; with 0 the agent must be recruitable and not already an own henchman. The
// last row sets the henchman flag on a player to show that it is ignored.
TEST(PtUtil, InviteCandidates) {
    const struct {
        const char* what;
        PtInviteFacts facts;
        bool candidate;
    } cases[] = {
        {"a player outside every party", {7, false, false, false, false}, true},
        {"a player of the own party", {7, true, false, false, false}, false},
        {"a player in a party the own party asked to join", {7, false, true, false, false}, false},
        {"a recruitable agent", {0, false, false, true, false}, true},
        {"an own henchman", {0, false, false, true, true}, false},
        {"an agent nobody recruits", {0, false, false, false, false}, false},
        {"a player is never read as an agent", {7, false, false, false, true}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PtInviteRules(c.facts), c.candidate) << c.what;
}

TEST_F(PtFrameTest, TeamNameWithAndWithoutNumber) {
    const TextWord* name = TextEncodeId(4321);
    const std::u16string plain(name, name + TextCodedLen(name));
    // Number 0 means no number, and the name comes back with the same coded text.
    const TextWord* none = PtTeamNameOf(name, 0);
    EXPECT_EQ(std::u16string(none, none + TextCodedLen(none)), plain);
    const TextWord* numbered = PtTeamNameOf(name, 3);
    // With a number the name is wrapped in text 2655, with the number as argument 1 and the coded
    // name as argument 10. The words are compared over their coded length, so the content counts
    // and not the pointers.
    const TextWord* want = TextEncodeIdArgs(2655, {TextArgNum(1, 3), TextArgCoded(10, TextEncodeId(4321))});
    EXPECT_EQ(std::u16string(numbered, numbered + TextCodedLen(numbered)), std::u16string(want, want + TextCodedLen(want)));
    // A missing name stays null even when there is a number to show.
    EXPECT_EQ(PtTeamNameOf(nullptr, 3), nullptr);
}

}  // namespace PtUtilTest
