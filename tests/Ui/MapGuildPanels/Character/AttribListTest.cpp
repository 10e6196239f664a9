// The attribute point list against recording fakes of the character and
// mission clients: the buttons' and level's rules, the rows following the
// client's events, clicks going through the client, and the button skin's
// cells and label colours on the recording back end.
#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/MapGuildPanels/Character/AttribList.h"
#include "tests/Ui/Controls/UiSkinKit.h"
#include "tests/Ui/MapGuildPanels/Character/CharacterStrings.h"

using namespace uitest;

namespace {

// State shared by the reader table, the tooltip hooks and the tests. A test that writes a field
// here sends no event, so frames already built keep what they show until something is broadcast or
// the rows are rebuilt.
struct FakeClient {
    std::vector<ChCliAttribEntry> entries;  // agent 7's, in the client's order
    u32 points = 0, instance = 0, flag0 = 0, mapFlags = 0;
    u32 enumerations = 0;  // cursor starts
    // One line per accepted change, the message number and then agent/attribute: "15 7/1" for a
    // raise, "13 7/1" for a lower. A refused change adds nothing.
    std::vector<std::string> sent;
};
FakeClient g_c;
constexpr u32 kAgent = 7;

// The pointer leads into the entries vector, so a push_back or a new assignment to entries can
// leave it dangling. Agents other than kAgent own no attributes here.
ChCliAttribEntry* Find(u32 agent, u32 attribute) {
    if (agent != kAgent)
        return nullptr;
    for (ChCliAttribEntry& e : g_c.entries)
        if (e.attribute == attribute)
            return &e;
    return nullptr;
}

// The meaning of second depends on the event: the point count for POINTS, the entry's address for
// ENTRY, the attribute number for DROPPED. The event struct lives on this stack frame, so a
// handler has to read it before the broadcast returns.
void Broadcast(u32 id, u32 agent, uintptr_t second) {
    const ChCliAttribEvent e{agent, second};
    FrMsgBroadcastInternal(id, FrParam(&e), 0);
}

// The client's change: refused as it refuses, else the local change, the
// broadcasts and the recorded send.
u32 Change(u32 agent, u32 attribute, bool raise) {
    ChCliAttribEntry* e = Find(agent, attribute);
    if (!e)
        return 1;
    // A raise needs a real cost that the points cover; a lower needs a rank above 0. A refused
    // raise returns its cost, lifted to 1 when the cost is 0, because 0 is the result for success.
    if (raise ? (e->cost == 0 || e->cost == CH_ATTRIB_NO_COST || e->cost > g_c.points) : e->rank == 0)
        return raise ? std::max(e->cost, 1u) : 1;
    // The old cost is kept because it is both the price paid and the new refund. Raising rank 4,
    // refund 3, cost 5 with 5 points gives 0 points, refund 5, cost 6, rank 5.
    const u32 cost = e->cost;
    // The points must be settled before the refund changes, since a lower pays back the old one.
    // Lowering from refund 5, cost 6 with 0 points gives 5 points, refund 4 and cost 5, the last
    // taken from the refund already reduced.
    g_c.points = raise ? g_c.points - cost : g_c.points + e->refund;
    e->refund = raise ? cost : e->refund - 1;
    e->cost = raise ? cost + 1 : e->refund + 1;
    e->rank += raise ? 1 : -1;
    e->value += raise ? 1 : -1;
    g_c.sent.push_back(std::string(raise ? "15 " : "13 ") + std::to_string(agent) + "/" + std::to_string(attribute));
    // Both events go out after the whole entry and the points are written, so a handler that reads
    // back through the fakes sees the finished change.
    Broadcast(CH_ATTRIB_EVENT_POINTS, agent, g_c.points);
    Broadcast(CH_ATTRIB_EVENT_ENTRY, agent, uintptr_t(Find(agent, attribute)));
    return 0;
}

const AttribReaders kFakes = {
    [](u32 agent, u32 attribute) -> const ChCliAttribEntry* { return Find(agent, attribute); },
    [](u32 agent) { return agent == kAgent ? g_c.points : 0u; },
    [](u32 agent, u32* cursor) -> const ChCliAttribEntry* {
        // A cursor of 0 marks the start of a walk, so the counter tells how often the list was
        // rebuilt from scratch. It also counts walks that find no entries.
        if (*cursor == 0)
            ++g_c.enumerations;
        if (agent != kAgent || *cursor >= g_c.entries.size())
            return nullptr;
        // The cursor is the index of the next entry, which makes the vector's order the client's
        // order. At the end it stays put and the reader returns null.
        return &g_c.entries[(*cursor)++];
    },
    [](u32 agent, u32 attribute) { return Change(agent, attribute, true); },
    [](u32 agent, u32 attribute) { return Change(agent, attribute, false); },
    [] { return g_c.instance; },
    [] { return g_c.flag0; },
    [] { return g_c.mapFlags; },
};

// The attribute tooltip reads the same fakes.
const GmClientHooks kTipHooks = {
    [](u32 agent, u32 attribute) {
        const ChCliAttribEntry* e = Find(agent, attribute);
        // An attribute the agent lacks gets a zeroed record that still carries its own number.
        return e ? GmCharAttribute{e->attribute, e->rank, e->value, e->refund, e->cost}
                 : GmCharAttribute{attribute, 0, 0, 0, 0};
    },
    [](u32) { return g_c.points; },
    [](u32) { return 0; },
    [] { return g_c.instance; },
    [] { return g_c.flag0; },
};

class AttribListTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        chartest::RegisterCharacterStrings(m_archive, 2);
        FrSetLanguage(2, 0);
        // The fake is a global and outlives each test, so it is reset here before any frame can
        // read it.
        g_c = FakeClient{};
        AttribSetReaders(&kFakes);
        GmClientInstall(&kTipHooks);
        parent = Parent();
        // The row's form as the demo data has it.
        const FrFormControl row[4] = {
            {ATTRIB_ROW_NAME, 4, 6, 150, 20, FR_FORM_LEFT | FR_FORM_TOP, 0, 0, 0},
            {ATTRIB_ROW_LEVEL, 160, 6, 40, 20, FR_FORM_LEFT | FR_FORM_TOP, 0, 0, 0},
            {ATTRIB_ROW_DEC, 208, 0, 32, 32, FR_FORM_LEFT | FR_FORM_TOP, 0, 0, 0},
            {ATTRIB_ROW_INC, 244, 0, 32, 32, FR_FORM_LEFT | FR_FORM_TOP, 0, 0, 0},
        };
        // Registering the form takes a frame, so a throwaway one is made and destroyed at once,
        // leaving parent without an extra child. The columns fit the 284 by 32 row: the raise
        // button, for one, ends at 244 + 32 = 276.
        const FrHandle scratch = Make(parent, 0, 9);
        FrFormRegister(scratch, u"Attributes-ListItem", {284, 32}, 4, row);
        FrFrameDestroy(scratch);
    }
    void TearDown() override {
        // Frames go first, while the readers and hooks are still installed, so whatever a frame
        // reads on its way out still reaches the fakes.
        FrFrameDestroy(parent);
        AttribSetReaders(nullptr);
        GmClientInstall(nullptr);
        CtlTest::TearDown();
    }

    // The default style 0x700 has the bit 0x400 that 0x300 lacks; the view gets its background
    // with 0x300 and goes without it with 0x700.
    FrHandle MakeList(u32 style = 0x700) {
        const FrHandle list = FrFrameCreate(parent, style, 0, AttribListProc, 0, nullptr);
        FrFrameSetRect(list, {0, 0}, {400, 400});
        return list;
    }
    static FrHandle View(FrHandle list) { return FrFrameGetChild(list, ATTRIB_LIST_VIEW); }
    // Walks the view from its first item and collects the ids, which are attribute numbers. The
    // item handle ends the loop, not the id, because attribute 0 is a valid id.
    static std::vector<u32> Order(FrHandle list) {
        std::vector<u32> out;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(View(list), CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            out.push_back(id);
            const u32 at = id;
            // Cleared before each step so that a call which finds nothing more and leaves the
            // handle alone still ends the loop. The id is copied to at first because it is also
            // the output.
            item = 0;
            CtlFrameListGetRelative(View(list), CTL_FRAMELIST_AFTER, at, &item, &id);
        }
        return out;
    }
    // The text shown by a frame's text models, once its strings arrived.
    std::vector<std::string> Shown(FrHandle f) {
        // The order matters: strings arrive first, then painting puts them into the text models,
        // and only then are the models read. Each result is the text followed by its colour, such
        // as "3#FFF0F0F0".
        Deliver();
        Paint();
        return Texts(f);
    }
    FrHandle parent = 0;
};

// Entry(1, 4, 4, 3, 5) is attribute 1 at base rank 4 and effective value 4, which gives back 3
// points when lowered and takes 5 to raise.
ChCliAttribEntry Entry(u32 attribute, u32 rank, u32 value, u32 refund, u32 cost) {
    return {attribute, rank, value, refund, cost};
}

// Each case: one attribute of agent 7 and the clients' state; the lower and
// raise buttons' frame shown (FrFrameShow) and inner button enabled
// (FrFrameEnable, the greyed look) and their labels: the refund and the cost.
TEST_F(AttribListTest, ButtonsFollowPointsCostsAndTheMap) {
    struct Case {
        const char* what;
        ChCliAttribEntry e;
        u32 points, instance, flag0, mapFlags;
        bool decShown, decEnabled, incShown, incEnabled;
    };
    // Hiding and greying are separate results. At rank 0 the lower button is hidden while its
    // inner button stays enabled; at the maximum the raise is both hidden and disabled, since even
    // 500 points do not cover CH_ATTRIB_NO_COST.
    const Case cases[] = {
        {"fewer points than the cost greys the raise", Entry(1, 4, 4, 3, 5), 4, 0, 0, 0, true, true, true, false},
        {"exactly the cost allows it", Entry(1, 4, 4, 3, 5), 5, 0, 0, 0, true, true, true, true},
        {"at the maximum no raise", Entry(1, 12, 12, 3, CH_ATTRIB_NO_COST), 500, 0, 0, 0, true, true, false, false},
        {"base level 0 has no lower", Entry(1, 0, 2, 0, 1), 10, 0, 0, 0, false, true, true, true},
        {"an instance without state flag 0 greys the lower", Entry(1, 4, 4, 3, 5), 10, 2, 0, 0, true, false, true,
         true},
        {"state flag 0 keeps it", Entry(1, 4, 4, 3, 5), 10, 2, 1, 0, true, true, true, true},
        {"the locked map in an instance greys the raise", Entry(1, 4, 4, 3, 5), 10, 2, 1, ATTRIB_MAP_FLAG_LOCKED,
         true, true, true, false},
        {"the locked map outside an instance does not", Entry(1, 4, 4, 3, 5), 10, 0, 0, ATTRIB_MAP_FLAG_LOCKED, true,
         true, true, true},
    };
    for (const Case& c : cases) {
        // The whole state is set before the list exists, because no event follows to refresh the
        // buttons.
        g_c.entries = {c.e};
        g_c.points = c.points;
        g_c.instance = c.instance;
        g_c.flag0 = c.flag0;
        g_c.mapFlags = c.mapFlags;
        const FrHandle list = MakeList();
        // Naming the agent is what builds the rows; each row's id in the view is its attribute,
        // hence the 1 below.
        FrFrameSend(list, ATTRIB_LIST_MSG_AGENT, kAgent, 0);
        const FrHandle row = CtlFrameListGetItem(View(list), 1);
        ASSERT_TRUE(row) << c.what;
        const FrHandle dec = FrFrameGetChild(row, ATTRIB_ROW_DEC), inc = FrFrameGetChild(row, ATTRIB_ROW_INC);
        FrFrameSetRect(dec, {0, 0}, {32, 32});
        FrFrameSetRect(inc, {40, 0}, {32, 32});
        EXPECT_EQ(FrFrameIsShown(dec) != 0, c.decShown) << c.what;
        EXPECT_EQ(FrFrameIsEnabled(FrFrameGetChild(dec, 0)) != 0, c.decEnabled) << c.what;
        EXPECT_EQ(FrFrameIsShown(inc) != 0, c.incShown) << c.what;
        EXPECT_EQ(FrFrameIsEnabled(FrFrameGetChild(inc, 0)) != 0, c.incEnabled) << c.what;
        EXPECT_EQ(FrFrameGetUserData(FrFrameGetChild(dec, 0)), ATTRIB_BTN_DEC);
        EXPECT_EQ(FrFrameGetUserData(FrFrameGetChild(inc, 0)), ATTRIB_BTN_INC);
        if (c.decShown) {
            // The label's colour follows the enabled state. Only a shown button's label is
            // checked.
            const std::string colour = c.decEnabled ? "#FFF0F0F0" : "#FFA0A0A0";
            EXPECT_EQ(Shown(FrFrameGetChild(dec, 0)), V({std::to_string(c.e.refund) + colour})) << c.what;
        }
        if (c.incShown) {
            const std::string colour = c.incEnabled ? "#FFF0F0F0" : "#FFA0A0A0";
            EXPECT_EQ(Shown(FrFrameGetChild(inc, 0)), V({std::to_string(c.e.cost) + colour})) << c.what;
        }
        FrFrameDestroy(list);
    }
}

TEST_F(AttribListTest, LevelShowsTheEffectiveLevelColouredAgainstTheBase) {
    struct Case {
        u32 rank, value;
        const char* shown;
    };
    // The colour comes from comparing value with rank: below it, above it, or equal. The last case
    // needs a signed comparison, as u32(-3) is 4294967293 and would otherwise count as a bonus.
    const Case cases[] = {
        {5, 3, "3#FFE65046"},
        {5, 8, "8#FF4BB3F6"},
        {5, 5, "5#FFF0F0F0"},
        {2, u32(-3), "0#FFE65046"},  // a penalty below zero shows 0
    };
    for (const Case& c : cases) {
        g_c.entries = {Entry(2, c.rank, c.value, 1, 2)};
        const AttribRowParam p{kAgent, 2};
        const FrHandle level = FrFrameCreate(parent, 0, 0, AttribLevelProc, FrParam(&p), nullptr);
        FrFrameSetRect(level, {0, 0}, {40, 20});
        EXPECT_EQ(Shown(FrFrameGetChild(level, 0)), V({c.shown})) << c.rank << "/" << i32(c.value);
        // A change of another attribute leaves it; its own refreshes it.
        g_c.entries.push_back(Entry(3, 1, 1, 1, 2));
        // The value is changed before the other attribute's event goes out, so a level that reread
        // on every event would already show the base here and fail the next check. Entry addresses
        // are taken after the push_back, which may move the vector.
        g_c.entries[0].value = c.rank;
        Broadcast(CH_ATTRIB_EVENT_ENTRY, kAgent, uintptr_t(&g_c.entries[1]));
        EXPECT_EQ(Shown(FrFrameGetChild(level, 0)), V({c.shown}));
        Broadcast(CH_ATTRIB_EVENT_ENTRY, kAgent, uintptr_t(&g_c.entries[0]));
        EXPECT_EQ(Shown(FrFrameGetChild(level, 0)), V({std::to_string(c.rank) + "#FFF0F0F0"}));
        FrFrameDestroy(level);
    }
}

TEST_F(AttribListTest, RowsFollowTheAgentAndTheClientsEvents) {
    // The numbers are deliberately out of order, so a sorted list would not pass for the client's
    // order.
    g_c.entries = {Entry(3, 1, 1, 1, 2), Entry(0, 2, 2, 1, 3), Entry(1, 0, 0, 0, 1)};
    const FrHandle list = MakeList();
    EXPECT_EQ(g_c.enumerations, 0u);  // no agent yet
    EXPECT_TRUE(Order(list).empty());
    FrFrameSend(list, ATTRIB_LIST_MSG_AGENT, kAgent, 0);
    EXPECT_EQ(Order(list), (std::vector<u32>{3, 0, 1}));
    EXPECT_EQ(g_c.enumerations, 1u);
    FrFrameSend(list, ATTRIB_LIST_MSG_AGENT, kAgent, 0);
    EXPECT_EQ(g_c.enumerations, 1u);  // the same agent: no rebuild

    // Another agent's events change nothing.
    Broadcast(CH_ATTRIB_EVENT_DROPPED, 8, 0);
    g_c.entries.push_back(Entry(2, 1, 1, 1, 2));
    // Attribute 2 is in the client's entries by now, but the event names agent 8, so no row
    // appears.
    Broadcast(CH_ATTRIB_EVENT_ENTRY, 8, uintptr_t(&g_c.entries.back()));
    EXPECT_EQ(Order(list), (std::vector<u32>{3, 0, 1}));

    // The second value is the attribute, so this drops row 0. The fake still holds that entry; the
    // row goes because of the event alone.
    Broadcast(CH_ATTRIB_EVENT_DROPPED, kAgent, 0);
    EXPECT_EQ(Order(list), (std::vector<u32>{3, 1}));
    Broadcast(CH_ATTRIB_EVENT_DROPPED, kAgent, 0);  // no such row: nothing
    // Attribute 2 has no row yet, so one is added at the end.
    Broadcast(CH_ATTRIB_EVENT_ENTRY, kAgent, uintptr_t(&g_c.entries.back()));
    EXPECT_EQ(Order(list), (std::vector<u32>{3, 1, 2}));
    Broadcast(CH_ATTRIB_EVENT_ENTRY, kAgent, uintptr_t(&g_c.entries[0]));  // has a row: nothing
    EXPECT_EQ(Order(list), (std::vector<u32>{3, 1, 2}));
    // Still one walk: single events add or remove single rows without a rebuild.
    EXPECT_EQ(g_c.enumerations, 1u);

    // The rebuilt set comes in the client's new order.
    g_c.entries = {Entry(1, 0, 0, 0, 1), Entry(2, 1, 1, 1, 2)};
    const u32 professions[3] = {8, 1, 2};
    FrMsgBroadcastInternal(ATTRIB_EVENT_PROFESSIONS, FrParam(professions), 0);
    // The first word of the payload is the agent. With 8 there the list keeps its old rows,
    // although the client's entries have already been replaced.
    EXPECT_EQ(Order(list), (std::vector<u32>{3, 1, 2}));
    const u32 mine[3] = {kAgent, 1, 2};
    FrMsgBroadcastInternal(ATTRIB_EVENT_PROFESSIONS, FrParam(mine), 0);
    // The agent's own profession change rebuilds the list: attribute 3 is gone, and the second
    // walk is counted.
    EXPECT_EQ(Order(list), (std::vector<u32>{1, 2}));
    EXPECT_EQ(g_c.enumerations, 2u);

    FrFrameSend(list, ATTRIB_LIST_MSG_AGENT, 0, 0);
    EXPECT_TRUE(Order(list).empty());
}

TEST_F(AttribListTest, TheRowHoldsItsNamedChildrenAndTheListItsBackground) {
    g_c.entries = {Entry(2, 1, 1, 1, 2)};
    const FrHandle plain = MakeList(0x300), bare = MakeList(0x700);
    EXPECT_TRUE(FrFrameHasProc(View(plain), UiCtlBackgroundProc));
    EXPECT_FALSE(FrFrameHasProc(View(bare), UiCtlBackgroundProc));
    EXPECT_TRUE(FrFrameTestStyle(View(bare), ATTRIB_LIST_VIEW_STYLE) != 0);
    FrFrameSend(bare, ATTRIB_LIST_MSG_AGENT, kAgent, 0);
    const FrHandle row = CtlFrameListGetItem(View(bare), 2);
    ASSERT_TRUE(row);
    const FrHandle name = FrFrameGetChild(row, ATTRIB_ROW_NAME);
    ASSERT_TRUE(name);
    FrFrameSetRect(name, {0, 0}, {200, 20});
    EXPECT_EQ(Shown(name), V({"Cunning#FFFFEAB8"}));
    EXPECT_TRUE(FrFrameHasTip(name));
    EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(row, ATTRIB_ROW_LEVEL)));
    EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(row, ATTRIB_ROW_DEC)));
    EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(row, ATTRIB_ROW_INC)));

    // One past ATTRIB_MAX is the smallest number out of range. EXPECT_DEATH runs each creation in
    // a child process, so the abort does not end this test.
    const AttribRowParam bad{kAgent, ATTRIB_MAX + 1};
    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, AttribRowProc, FrParam(&bad), nullptr), "attribute out of range");
    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, AttribBtnIncProc, 0, nullptr), "without its parameter");
    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, AttribLevelProc, 0, nullptr), "without its parameter");
}

TEST_F(AttribListTest, ClicksGoThroughTheClientAndTheRowFollowsItsChange) {
    g_c.entries = {Entry(1, 4, 4, 3, 5)};
    // Exactly the cost of one raise, so the first click succeeds and leaves nothing for a second.
    g_c.points = 5;
    const FrHandle list = MakeList();
    FrFrameSend(list, ATTRIB_LIST_MSG_AGENT, kAgent, 0);
    const FrHandle row = CtlFrameListGetItem(View(list), 1);
    ASSERT_TRUE(row);
    const FrHandle dec = FrFrameGetChild(row, ATTRIB_ROW_DEC), inc = FrFrameGetChild(row, ATTRIB_ROW_INC);
    const FrHandle level = FrFrameGetChild(row, ATTRIB_ROW_LEVEL);
    FrFrameSetRect(level, {0, 0}, {40, 20});

    // The click goes to child 0, the inner button, as the outer frame only wraps it. The entry
    // becomes rank 5, refund 5, cost 6 and the points 0.
    FrFrameSend(FrFrameGetChild(inc, 0), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(g_c.sent, V({"15 7/1"}));
    EXPECT_EQ(Shown(FrFrameGetChild(level, 0)), V({"5#FFF0F0F0"}));
    // No points left: the raise is greyed, and a click the client refuses
    // sends nothing.
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(inc, 0)));
    // Calls the client directly, since the button is greyed. Cost 6 against 0 points is refused,
    // and the result is that cost.
    EXPECT_EQ(Change(kAgent, 1, true), 6u);
    EXPECT_EQ(g_c.sent.size(), 1u);

    // The lower pays back 5 points and brings the cost down to 5, so the raise is affordable again
    // and its button is enabled.
    FrFrameSend(FrFrameGetChild(dec, 0), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(g_c.sent, V({"15 7/1", "13 7/1"}));
    EXPECT_EQ(Shown(FrFrameGetChild(level, 0)), V({"4#FFF0F0F0"}));
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(inc, 0)));
}

TEST_F(AttribListTest, SkinCellAndLabelColourFollowStateAndKind) {
    g_c.entries = {Entry(1, 4, 4, 3, 5)};
    // The sheet of 128 by 64 holds 32 by 32 cells, four across and two down: 0 to 3 for the lower
    // button, 4 to 7 for the raise. The handle is opened here for CellOf to compare against and is
    // closed at the end of the test.
    const HFrameImageList sheet = UiArtImageList(ATTRIB_BTN_SHEET, 32, 32, 128, 64, 8);
    struct Case {
        const char* state;
        u32 cell;  // for the lower button; the raise's is 4 on
        const char* colour;
    };
    // Hovered and pressed share a label colour and differ only in the cell.
    const Case cases[] = {
        {"normal", 0, "#FFF0F0F0"},
        {"hovered", 1, "#FFFFF5DF"},
        {"pressed", 2, "#FFFFF5DF"},
        {"greyed", 3, "#FFA0A0A0"},
    };
    // The kind doubles as a number, 0 for lower and 1 for raise, so a greyed raise is expected at
    // cell 3 + 4 * 1 = 7.
    for (const u32 kind : {ATTRIB_BTN_DEC, ATTRIB_BTN_INC}) {
        for (const Case& c : cases) {
            g_c.entries = {Entry(1, 4, 4, 3, 5)};
            // Each kind is greyed by its own rule: the raise by 0 points against a cost of 5, the
            // lower by an instance while flag0 is 0.
            g_c.points = std::string(c.state) == "greyed" && kind == ATTRIB_BTN_INC ? 0 : 10;
            g_c.instance = std::string(c.state) == "greyed" && kind == ATTRIB_BTN_DEC ? 1 : 0;
            const AttribRowParam p{kAgent, 1};
            const FrHandle b = FrFrameCreate(parent, 0, 0, kind ? AttribBtnIncProc : AttribBtnDecProc,
                                             FrParam(&p), nullptr);
            // The button covers 100 to 132 both ways, so the pointer at 116, 116 hits its middle.
            FrFrameSetRect(b, {100, 100}, {32, 32});
            const FrHandle inner = FrFrameGetChild(b, 0);
            Paint();
            if (std::string(c.state) == "hovered")
                Move(116, 116);
            if (std::string(c.state) == "pressed")
                Down(0, 116, 116);
            const std::vector<std::string> label = Shown(inner);
            const std::vector<RecModel*> art = Models(inner, UI_LAYER_ART);
            ASSERT_EQ(art.size(), 1u) << c.state << kind;
            EXPECT_EQ(CellOf(art[0], sheet, 8), i32(c.cell + 4 * kind)) << c.state << kind;
            // The raise shows its cost, 5, and the lower its refund, 3.
            const std::string number = std::to_string(kind ? 5 : 3);
            EXPECT_EQ(label, V({number + c.colour})) << c.state << kind;
            if (std::string(c.state) == "pressed")
                Up(0, 116, 116);
            // The next button takes the same place, so the press is released and the pointer moved
            // well outside; otherwise the next case could start out hovered or pressed.
            Move(1000, 1000);
            FrFrameDestroy(b);
        }
    }
    HandleClose(sheet);
}

}  // namespace
