// The minion window and its roster over the control kit's frame system with
// a scripted party: which list a team agent's flags choose, the headers
// following their lists, the lowered stacking and the window's size rule.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/PartyAgents/Party/PtEntries.h"
#include "Ui/PartyAgents/Party/PtFrame.h"
#include "Ui/PartyAgents/Party/PtMinionRoster.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtMinionRosterTest {

// Feeds a scripted party to the minion roster and its window and checks what they list. The entry
// callbacks read the agents and their flags from g at call time, so a test either fills g before
// creating a roster or sets the flags and then broadcasts an added event. Expected lists are read
// back from the child frame lists, and headers through their enabled state.
struct Fake {
    std::vector<u32> minions;
    std::map<u32, u32> flags;
} g;

class MinionTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{};
        // Static, as is the entry table below, because the setter gets its address and the frames
        // use it after SetUp returns.
        static PtPartyOps ops;
        ops = *PtPartyDefaultOps();
        ops.ownPlayer = [] { return 3u; };
        ops.isLeader = [] { return 1u; };
        ops.entryPending = [] { return 0u; };
        ops.ownReady = [] { return 0u; };
        ops.assistRecord = []() -> const PyCliPlayerEntry* { return nullptr; };
        ops.agentLive = [](u32 a) { return a ? 1u : 0u; };
        ops.actionKey = [](u32) -> const TextWord* { return nullptr; };
        ops.selectAgent = [](u32) {};
        ops.sendReady = [](u32) {};
        ops.addHero = [](u32) {};
        PtPartySetOps(&ops);
        static PtEntryOps entry;
        entry = *PtEntryDefaultOps();
        entry.instanceType = [] { return 1u; };
        entry.observing = [] { return 0u; };
        entry.mapFlags = [] { return 0u; };
        entry.heroCount = [](u32) { return 0u; };
        entry.playerCount = [](u32) { return 0u; };
        entry.henchmanCount = [](u32) { return 0u; };
        entry.partySize = [](u32) { return 1u; };
        entry.maxPartySize = [] { return 8u; };
        entry.playerAgent = [](u32 player) { return player + 100; };
        entry.agentPlayer = [](u32) { return 0u; };
        entry.playerName = [](u32 player) { return TextEncodeIdArgs(900, {TextArgNum(1, player)}); };
        entry.agentName = [](u32 agent) { return TextEncodeIdArgs(901, {TextArgNum(1, agent)}); };
        entry.professions = [](u32 agent) { return TextEncodeIdArgs(902, {TextArgNum(1, agent)}); };
        entry.petPosition = [](u32) { return 0u; };
        entry.minionCount = [](u32) { return u32(g.minions.size()); };
        // Points into the vector, so the address holds only until g.minions is changed.
        entry.minion = [](u32, u32 i) -> const u32* { return i < g.minions.size() ? &g.minions[i] : nullptr; };
        // Looks the agent up with count first, because operator[] alone would add an entry for
        // each unknown agent. An agent without flags reads as 0 and belongs to neither list.
        entry.agentFlags = [](u32 agent) { return g.flags.count(agent) ? g.flags[agent] : 0u; };
        entry.requests = [](bool, u32*, u32) { return 0u; };
        PtEntrySetOps(&entry);
        // Created after both tables are installed, so that frames made under it see the script
        // from the start.
        parent = Parent();
    }
    void TearDown() override {
        // The frames must go while the script is still installed; only then are the tables reset.
        FrFrameDestroy(parent);
        PtEntrySetOps(nullptr);
        PtPartySetOps(nullptr);
        CtlTest::TearDown();
    }
    // The party travels as the creation parameter. The fixed 300 x 400 rectangle is what the
    // stacking test calculates with.
    FrHandle Roster(u32 party = 0) {
        const FrHandle r = FrFrameCreate(parent, 0, 9, PtMinionRosterProc, FrParam(party), nullptr);
        FrFrameSetRect(r, {0, 0}, {300, 400});
        Paint();
        return r;
    }
    // Walks the list by asking for the item after the last id. item is cleared before each
    // request, so a call that finds nothing and writes nothing ends the loop; at keeps the old id
    // because id is also an output.
    static std::vector<u32> Listed(FrHandle roster, u32 listId) {
        std::vector<u32> out;
        const FrHandle list = FrFrameGetChild(roster, listId);
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            out.push_back(id);
            const u32 at = id;
            item = 0;
            CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
        return out;
    }
    // A header counts as shown when its frame is enabled.
    static bool HeaderOn(FrHandle roster, u32 id) { return FrFrameIsEnabled(FrFrameGetChild(roster, id)) != 0; }
    // The added event carries a pointer to the agent number, unlike the removed event below, which
    // carries the number itself as its second word.
    static void Added(u32 party, const u32* agent) {
        const PyCliEntryEvent e{party, agent};
        FrMsgBroadcast(PYCLI_EVENT_MINION_ADDED, FrParam(&e), 0);
    }
    static void Removed(u32 party, u32 agent) {
        const u32 w[2] = {party, agent};
        FrMsgBroadcast(PYCLI_EVENT_MINION_REMOVED, FrParam(w), 0);
    }

    FrHandle parent = 0;
};

TEST_F(MinionTest, FlagsChooseTheList) {
    // 0x4000 wins over 0x100, so 0x4100 is summoned; 0x100 wins over 0x400, so 0x500 is still a
    // minion. 0x400 alone chooses no list.
    const struct {
        u32 flags, list;
    } cases[] = {
        {0x100, PT_MINION_LIST_MINIONS}, {0x4000, PT_MINION_LIST_SUMMONED}, {0x4100, PT_MINION_LIST_SUMMONED},
        {0x500, PT_MINION_LIST_MINIONS}, {0x400, 0},                        {0, 0},  // a pet: the party roster's
    };
    for (const auto& c : cases)
        EXPECT_EQ(PtMinionListOf(c.flags), c.list) << std::hex << c.flags;

    // These agents exist before the roster does, so this checks the filling at creation: 12 and 14
    // keep the party's order and 13, without flags, appears nowhere.
    g.minions = {11, 12, 13, 14};
    g.flags = {{11, 0x100}, {12, 0x4100}, {13, 0}, {14, 0x4000}};
    const FrHandle r = Roster();
    EXPECT_EQ(Listed(r, PT_MINION_LIST_MINIONS), (std::vector<u32>{11}));
    EXPECT_EQ(Listed(r, PT_MINION_LIST_SUMMONED), (std::vector<u32>{12, 14}));
    EXPECT_TRUE(HeaderOn(r, PT_MINION_HEADER_MINIONS));
    EXPECT_TRUE(HeaderOn(r, PT_MINION_HEADER_SUMMONED));
}

TEST_F(MinionTest, AgentsComeAndGoWithTheirHeaders) {
    const FrHandle r = Roster();
    EXPECT_FALSE(HeaderOn(r, PT_MINION_HEADER_MINIONS));
    EXPECT_FALSE(HeaderOn(r, PT_MINION_HEADER_SUMMONED));
    // Starts at 9 so that an unanswered message cannot pass for the expected 0.
    u32 changed = 9;
    FrFrameSend(r, PT_ROSTER_MSG_CHANGED, FrParam(&changed), 0);
    EXPECT_EQ(changed, 0u);

    // The flags have to be in place before the events, because the event names only the agent and
    // the list is chosen from its flags.
    g.flags = {{21, 0x100}, {22, 0x100}, {23, 0}};
    const u32 a21 = 21, a22 = 22, a23 = 23;
    Added(0, &a21);
    Added(0, &a22);
    Added(0, &a23);  // a pet
    Added(2, &a21);  // another party's
    Added(0, &a21);  // again: kept once
    EXPECT_EQ(Listed(r, PT_MINION_LIST_MINIONS), (std::vector<u32>{21, 22}));
    EXPECT_TRUE(HeaderOn(r, PT_MINION_HEADER_MINIONS));
    // Reading the changed mark also clears it, so the first request gives 1 and the second 0.
    FrFrameSend(r, PT_ROSTER_MSG_CHANGED, FrParam(&changed), 0);
    EXPECT_EQ(changed, 1u);
    FrFrameSend(r, PT_ROSTER_MSG_CHANGED, FrParam(&changed), 0);
    EXPECT_EQ(changed, 0u) << "read once";

    Removed(1, 21);  // another party's
    EXPECT_EQ(Listed(r, PT_MINION_LIST_MINIONS), (std::vector<u32>{21, 22}));
    // Agent 22 is still listed, so the header has to stay until the next removal.
    Removed(0, 21);
    EXPECT_TRUE(HeaderOn(r, PT_MINION_HEADER_MINIONS));
    Removed(0, 22);
    EXPECT_TRUE(Listed(r, PT_MINION_LIST_MINIONS).empty());
    EXPECT_FALSE(HeaderOn(r, PT_MINION_HEADER_MINIONS)) << "the last agent of list 1 takes its header away";
    // Removing an unknown agent must do no harm; the paint afterwards runs the roster once more in
    // that state.
    Removed(0, 99);  // never listed
    Paint();
}

TEST_F(MinionTest, HeadersAndListsSitFiveUnitsLowerThanTheStack) {
    g.minions = {11, 14};
    g.flags = {{11, 0x100}, {14, 0x4000}};
    const FrHandle r = Roster();
    FrSize measured{};
    FrFrameMeasure(&measured, r, FrSize{300, 0});
    // Heights count upwards, so an item's top edge is its y plus its height. The offset is applied
    // once to the whole stack and not added per item: with an offset of 5 and a first header 20
    // high, the top edges are at 395 and 375.
    float stack = 400;  // the roster's top
    for (u32 id : {PT_MINION_HEADER_MINIONS, PT_MINION_LIST_MINIONS, PT_MINION_HEADER_SUMMONED,
                   PT_MINION_LIST_SUMMONED}) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(FrFrameGetChild(r, id), &at, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(at.y + size.height, stack - PT_MINION_OFFSET) << id;
        EXPECT_FLOAT_EQ(size.width, 300) << id;
        stack -= size.height;
    }
    // The measured height is the plain sum of the four items; the offset is not part of it.
    EXPECT_FLOAT_EQ(measured.height, 400 - stack);
    // A closed header takes its list out of the stack.
    FrFrameEnable(FrFrameGetChild(r, PT_MINION_LIST_MINIONS), 0);
    FrSize closed{};
    // With the list disabled, the measure must shrink by exactly that list's height and by nothing
    // else.
    FrFrameMeasure(&closed, r, FrSize{300, 0});
    FrSize list{};
    FrFrameGetGeometry(FrFrameGetChild(r, PT_MINION_LIST_MINIONS), nullptr, &list, nullptr, nullptr);
    EXPECT_FLOAT_EQ(closed.height, measured.height - list.height);
}

TEST_F(MinionTest, WindowSizesToItsRosterAndAsksBeforeClosing) {
    g.minions = {11, 12, 13};
    g.flags = {{11, 0x100}, {12, 0x100}, {13, 0x4000}};
    const FrHandle w = FrFrameCreate(parent, 0x20, 45, PtMinionWindowProc, 0, u"PartyMinions");
    names[w] = "W";
    // Deliberately smaller than the minimum, so the sizes checked below can come only from the
    // window's own resize.
    FrFrameSetRect(w, {0, 0}, {100, 20});
    Paint();
    // Sent without a payload, so the window must resize on the code alone.
    FrMsgBroadcast(0x1000012F, 0, 0);  // one of the party change set
    Paint();
    FrSize size{};
    FrFrameGetGeometry(w, nullptr, &size, nullptr, nullptr);
    EXPECT_GE(size.width, PT_FRAME_MIN_WIDTH);
    FrSize measured{};
    FrFrameMeasure(&measured, w, FrSize{size.width, 0});
    // The height is the one measured at the final width, but at least 50. The check after the next
    // measure keeps the roster above 50, so the measured side of the rule is what gets tested.
    EXPECT_FLOAT_EQ(size.height, std::max(50.0f, measured.height));
    EXPECT_GT(measured.height, 50.0f);
    const FrHandle view = FrFrameGetChild(w, PT_MINION_VIEW);
    ASSERT_TRUE(view);
    const FrHandle roster = CtlViewGetContent(view);
    EXPECT_EQ(Listed(roster, PT_MINION_LIST_MINIONS), (std::vector<u32>{11, 12}));
    // Empties the log, so the comparison below sees only what closing produces: the single note 6
    // to the parent.
    TakeNotes();
    FrFrameClose(w);
    EXPECT_EQ(TakeNotes(), (ctltest::Log{"W6"}));
}

}  // namespace PtMinionRosterTest
