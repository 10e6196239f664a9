// Core actions: the default kind and the allowed list over view kinds,
// allegiances, state flags, the slot flag, instance types and the record
// flag; carrying out each kind with and without the modifier; the menu
// control filled, refilled, chosen from, and its target fields.
#include <gtest/gtest.h>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "tests/Ui/Game/GmCoreActionKit.h"

namespace GmCoreActionTest {

using gmcore::Agent;
using gmcore::G;
using gmviewinput::W;
using Log = std::vector<std::string>;

constexpr AgentId kTarget = 9;

// One row: the target and its surroundings, then the expected default kind and menu. The rows fill
// the fields by position, so a new field in the middle would shift the meaning of the ones after
// it.
struct Case {
    const char* name;
    Agent target;
    u32 instance = 1;
    u32 slot = 0;  // the slot flag holds
    u32 ownDead = 0;
    u32 observing = 0;
    u32 kind;                 // default kind; 7: not asked (not live)
    std::vector<u32> values;  // menu values
};

// The view kind stays at the character default, the one kind for which the kit reports the
// allegiance given here.
Agent Char(u32 allegiance, u32 state = 0, u32 player = 0, u32 flag10 = 0) {
    Agent a;
    a.allegiance = allegiance;
    a.state = state;
    a.player = player;
    a.flag10 = flag10;
    return a;
}
// The allegiance field stays 1 but has no effect for gadgets, items and kind 0, because the kit
// answers 7 for them.
Agent Of(u32 kind, u32 player = 0) {
    Agent a;
    a.kind = kind;
    a.player = player;
    return a;
}
// The agent stays in the map with live 0, so its kind and allegiance can still be read and
// liveness is the one thing that differs.
Agent Gone() {
    Agent a = Char(1);
    a.live = 0;
    return a;
}

// Replaces the whole agent map, so nothing carries over from the row before. W().own must be set
// by then because it is the key of the own character. A slot row gets item 77 with the flag, other
// rows get item 0 and no flags. The bundle is not touched and keeps the 0 that Scope gave it.
void Enter(const Case& c) {
    G().agents = {{kTarget, c.target}, {W().own, Char(1, c.ownDead ? GM_CHAR_STATE_DEAD : 0u)}};
    G().instance = c.instance;
    G().slotItem = c.slot ? 77 : 0;
    G().slotFlags = c.slot ? GM_CORE_SLOT_ITEM_FLAG : 0;
    W().observing = c.observing;
}

// The expected lists show the rule behind the menu values: kinds 0 to 5 appear as 24 plus the
// kind, so a gadget's kind 5 gives 29 and an item's kind 3 gives 27. Value 25 follows the target's
// own action, 28 is added for a player number unless the allegiance is 3, and 3, the announcement,
// comes last. A dead own character leaves 3 alone and observing leaves nothing, though the default
// kind is still answered in both cases.
TEST(GmCoreAction, DefaultKindAndAllowedListPerTarget) {
    gmcore::Scope scope;
    W() = {};
    const std::vector<Case> cases = {
        {"gadget: its kind 5 before 25", Of(GM_VIEW_KIND_GADGET), 1, 0, 0, 0, 5, {29, 25, 3}},
        {"item: 27 before 25", Of(GM_VIEW_KIND_ITEM), 1, 0, 0, 0, 3, {27, 25, 3}},
        {"other view kind", Of(0), 1, 0, 0, 0, 6, {25, 3}},
        {"gadget with a player number", Of(GM_VIEW_KIND_GADGET, 4), 1, 0, 0, 0, 5, {29, 25, 28, 3}},
        {"allegiance 2 with the slot flag", Char(2), 1, 1, 0, 0, 0, {24, 25, 3}},
        {"allegiance 3 with the slot flag", Char(3), 1, 1, 0, 0, 0, {24, 25, 3}},
        {"allegiance 2 without the slot flag", Char(2), 1, 0, 0, 0, 1, {25, 3}},
        {"allegiance 3 player: never 28", Char(3, 0, 4), 1, 0, 0, 0, 1, {25, 3}},
        {"allegiance 3 dead player: never 28", Char(3, GM_CHAR_STATE_DEAD, 4), 1, 0, 0, 0, 1, {25, 3}},
        {"allegiance 2 player", Char(2, 0, 4), 1, 0, 0, 0, 1, {25, 28, 3}},
        {"allegiance 6", Char(6), 1, 0, 0, 0, 2, {26, 25, 3}},
        {"allegiance 6 player", Char(6, 0, 4), 1, 0, 0, 0, 2, {26, 25, 28, 3}},
        {"type 1, allegiance 1, flag 10", Char(1, 0, 0, 1), 1, 0, 0, 0, 1, {25, 3}},
        {"type 1, allegiance 1, flag 10, player", Char(1, 0, 4, 1), 1, 0, 0, 0, 1, {25, 28, 3}},
        {"type 0, allegiance 4, flag 10", Char(4, 0, 0, 1), 0, 0, 0, 0, 2, {26, 25, 3}},
        {"type 0, allegiance 5 without flag 10", Char(5), 0, 0, 0, 0, 1, {25, 3}},
        {"dead allegiance 5 player", Char(5, GM_CHAR_STATE_DEAD, 4), 1, 0, 0, 0, 1, {25, 28, 3}},
        {"dead allegiance 2 with the slot flag", Char(2, GM_CHAR_STATE_DEAD), 1, 1, 0, 0, 1, {25, 3}},
        {"allegiance 0", Char(0), 1, 0, 0, 0, 6, {25, 3}},
        {"allegiance 7 player", Char(7, 0, 4), 1, 0, 0, 0, 6, {25, 28, 3}},
        {"own character dead", Char(2), 1, 1, 1, 0, 0, {3}},
        {"observing", Char(2), 1, 0, 0, 1, 1, {}},
        {"not live", Gone(), 1, 0, 0, 0, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Enter(c);
        if (c.kind != 7) {
            EXPECT_EQ(GmCoreActionGetKind(kTarget), c.kind);
        }
        // Comparing vectors checks the order as well as the contents, and the order is what the
        // menu shows.
        EXPECT_EQ(GmCoreActionList(kTarget), c.values);
    }
    // The own character as target: the announcement alone.
    Enter(cases[4]);
    // Row 4 has a living own character, the slot flag set and no observing, so the short list can
    // come from nothing but the target being the own character.
    EXPECT_EQ(GmCoreActionList(W().own), (std::vector<u32>{3}));
}

// Starts from a state where all conditions hold, then breaks one at a time and restores it before
// the next, so each false answer has a single cause.
TEST(GmCoreAction, SlotFlagNeedsTheItemFlagAndNoBundle) {
    gmcore::Scope scope;
    G().slotItem = 77;
    // The extra low bit shows that the flag is tested as a bit and not by comparing the whole
    // word.
    G().slotFlags = GM_CORE_SLOT_ITEM_FLAG | 1;
    EXPECT_TRUE(GmCoreActionSlotFlag());
    G().bundle = 12;
    EXPECT_FALSE(GmCoreActionSlotFlag());
    G().bundle = 0;
    G().slotFlags = 0x01000000;
    EXPECT_FALSE(GmCoreActionSlotFlag());
    // The flag is put back while the item is gone. The kit still reports the flags, so the zero
    // item id has to decide.
    G().slotItem = 0;
    G().slotFlags = GM_CORE_SLOT_ITEM_FLAG;
    EXPECT_FALSE(GmCoreActionSlotFlag());
}

// The word sent with a message is 1 when the modifier is down and the caller does not switch it
// off: modifier 1 with noModifier 0 logs "42 9 1", with noModifier 1 it logs "42 9 0". Kind 1
// sends no such word; there the modifier adds an announcement of kind 3 after the movement.
TEST(GmCoreAction, PerformEachKindWithTheModifierRule) {
    gmcore::Scope scope;
    W() = {};
    // Agents 10 and 11 exist for kind 1: a dead character and a gadget are walked to, where the
    // living character 9 gets message 55.
    G().agents = {{kTarget, Char(2)},
                  {10, Char(2, GM_CHAR_STATE_DEAD)},
                  {11, Of(GM_VIEW_KIND_GADGET)},
                  {W().own, Char(1)}};
    struct Row {
        u32 kind;
        AgentId agent;
        u32 modifier, noModifier;
        Log want;
    };
    const std::vector<Row> rows = {
        {0, kTarget, 1, 0, {"42 9 1"}},
        {0, kTarget, 1, 1, {"42 9 0"}},
        {1, kTarget, 0, 0, {"55 9"}},
        {1, kTarget, 1, 0, {"55 9", "39 3 9"}},
        {1, kTarget, 1, 1, {"55 9"}},
        {1, 10, 0, 0, {"walkTo 10"}},
        {1, 10, 1, 0, {"walkTo 10", "39 3 10"}},
        {1, 11, 0, 0, {"walkTo 11"}},
        {2, kTarget, 1, 0, {"61 9 1"}},
        {3, kTarget, 0, 0, {"67 9 0"}},
        {4, kTarget, 1, 0, {"event 414 9 0"}},
        {5, 11, 1, 0, {"85 11 1"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " agent " << r.agent << " modifier " << r.modifier
                                        << " off " << r.noModifier);
        // The log grows across calls, so without this a row would also see the lines of the rows
        // before it.
        W().log.clear();
        G().modifier = r.modifier;
        GmCoreActionPerform(r.kind, r.agent, r.noModifier);
        EXPECT_EQ(W().log, r.want);
    }
    // Kind 0 on the automatic target makes it the selection.
    W().log.clear();
    // The rows above ran with the automatic target at 0 from Scope, which is why none of them logs
    // a selection. The order matters here too: the action is sent before the selection changes.
    G().modifier = 0;
    G().autoTarget = kTarget;
    GmCoreActionPerform(0, kTarget, 0);
    EXPECT_EQ(W().log, (Log{"42 9 0", "select 9"}));
}

// Runs the real menu control over the scripted agents: 9 is a gadget, 12 a character of allegiance
// 6 whose own action is kind 2. The control keeps its drop menu as child 0.
class GmCoreActionMenuTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        W() = {};
        // Installed before the control is created, so the control finds the scripted neighbours
        // from its first message on.
        scope = std::make_unique<gmcore::Scope>();
        G().agents = {{kTarget, Of(GM_VIEW_KIND_GADGET)}, {W().own, Char(1)}, {12, Char(6)}};
        control = FrFrameCreate(Parent(), 0, 0, GmCoreActionProc, 0, nullptr);
        FrFrameSetRect(control, {100, 600}, {100, 30});
        menu = FrFrameGetChild(control, 0);
    }
    void TearDown() override {
        // The control goes while the neighbours are still installed. The check covers a control
        // that is already gone.
        if (FrFrameIsValid(control))
            FrFrameDestroy(control);
        scope.reset();
        CtlTest::TearDown();
    }
    // Child 1 of the menu is there while the list is open, so a zero handle means closed.
    FrHandle Popup() const { return FrFrameGetChild(menu, 1); }
    // Presses the menu's button as the mouse would. The ASSERT lines leave this helper and not the
    // calling test, so a failed opening also shows up in the checks that follow.
    void Open() {
        FrHandle button = 0;
        FrFrameSend(menu, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
        ASSERT_TRUE(button);
        // A press right after the list closed is the closing press: it waits a picture.
        FrMsgBroadcastInternal(FR_MSG_RENDER, 0, 0);
        const FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(button), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
        ASSERT_TRUE(Popup());
    }
    // {value, enabled} of each entry, in list order.
    std::vector<std::pair<u32, u32>> Entries() const {
        std::vector<std::pair<u32, u32>> out;
        const FrHandle popup = Popup();
        if (!popup)
            return out;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(popup, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            out.push_back({FrFrameGetUserData(item), FrFrameIsEnabled(item)});
            const u32 at = id;
            // Cleared before each step so that the loop ends after the last entry even if the call
            // leaves its output untouched.
            item = 0;
            CtlFrameListGetRelative(popup, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
        return out;
    }
    // The position counts from 0 in list order. A position past the end leaves item at 0 and fails
    // the assertion. The choice is reported straight to the entry's parent, without a mouse press.
    void Choose(u32 position) {
        const FrHandle popup = Popup();
        ASSERT_TRUE(popup);
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(popup, CTL_FRAMELIST_FIRST, 0, &item, &id);
        for (u32 k = 0; k < position && item; ++k)
            CtlFrameListGetRelative(popup, CTL_FRAMELIST_AFTER, id, &item, &id);
        ASSERT_TRUE(item);
        FrFrameNotifyParent(item, UI_DROPENTRY_CHOSEN, 0, 0);
    }
    std::unique_ptr<gmcore::Scope> scope;
    FrHandle control = 0, menu = 0;
};

using MenuList = std::vector<std::pair<u32, u32>>;

TEST_F(GmCoreActionMenuTest, OpensWithTheTargetsActionsAndRefillsOnANewTarget) {
    ASSERT_TRUE(menu);
    EXPECT_TRUE(FrFrameHasProc(menu, UiCtlDropMenuProc));
    Open();
    // Value 31, disabled, is the placeholder for a menu without an agent's actions.
    EXPECT_EQ(Entries(), (MenuList{{31, 0}}));  // no target yet
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, kTarget, 0);
    EXPECT_EQ(Entries(), (MenuList{{29, 1}, {25, 1}, {3, 1}}));
    // The same agent again changes nothing; another one refills at once.
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, kTarget, 0);
    EXPECT_EQ(Entries(), (MenuList{{29, 1}, {25, 1}, {3, 1}}));
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, 12, 0);
    EXPECT_EQ(Entries(), (MenuList{{26, 1}, {25, 1}, {3, 1}}));
    // Position 0 holds value 26, which is kind 2. With the modifier up that sends message 61 with
    // the word 0, and choosing closes the list.
    Choose(0);
    EXPECT_FALSE(Popup());
    EXPECT_EQ(W().log, (Log{"61 12 0"}));
    // A name target shows the placeholder; agent 0 clears but keeps entries.
    const std::u16string name = u"Kim";
    FrFrameSend(control, GM_CORE_MSG_SET_NAME, FrParam(name.c_str()), 0);
    // Choosing closed the list, so it has to be opened again before its entries can be read.
    Open();
    EXPECT_EQ(Entries(), (MenuList{{31, 0}}));
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, kTarget, 0);
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, 0, 0);
    EXPECT_EQ(Entries(), (MenuList{{29, 1}, {25, 1}, {3, 1}}));
    // References by identity, one field at a time.
    int a = 0, b = 0;
    FrFrameSend(control, GM_CORE_MSG_SET_REF_A, FrParam(&a), 0);
    // The list is still open, so this also shows that a reference target refills it at once.
    EXPECT_EQ(Entries(), (MenuList{{31, 0}}));
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, kTarget, 0);
    FrFrameSend(control, GM_CORE_MSG_SET_REF_B, FrParam(&b), 0);
    EXPECT_EQ(Entries(), (MenuList{{31, 0}}));
}

TEST_F(GmCoreActionMenuTest, AnnouncementKindFollowsTheTargetAtChoosingTime) {
    G().agents[20] = Char(7);
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, 20, 0);
    Open();
    EXPECT_EQ(Entries(), (MenuList{{25, 1}, {3, 1}}));
    FrFrameSend(menu, UI_DROPMENU_MSG_CLEAR, 0, 0);  // closed and opened again
    // Changed after the entries were made. Kind 0 in the log, the kind for a dead character,
    // proves that the state is read when the entry is chosen and not when the list is filled.
    G().agents[20].state = GM_CHAR_STATE_DEAD;
    Choose(1);
    EXPECT_EQ(W().log, (Log{"39 0 20"}));
}

TEST_F(GmCoreActionMenuTest, AGoneTargetNeitherEndsTheProgramNorActs) {
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, kTarget, 0);
    Open();
    // The entries stay listed because no message tells the control about the change. Choosing must
    // then check the target again: it closes the list and logs nothing.
    G().agents[kTarget].live = 0;  // removed by the server while open
    Choose(0);
    EXPECT_FALSE(Popup());
    EXPECT_EQ(W().log, Log{});
    // The status window's target gone in the same frame: the target clears.
    G().agents[12].live = 0;
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, 12, 0);
    // The earlier target is alive again, so the placeholder below can only mean that the dead
    // agent 12 cleared the target, not that agent 9 was kept and found gone.
    G().agents[kTarget].live = 1;
    Open();
    EXPECT_EQ(Entries(), (MenuList{{31, 0}}));
    // A name of 20 units is refused and leaves the target alone.
    FrFrameSend(control, GM_CORE_MSG_SET_AGENT, kTarget, 0);
    const std::u16string longName(20, u'a');
    FrFrameSend(control, GM_CORE_MSG_SET_NAME, FrParam(longName.c_str()), 0);
    EXPECT_EQ(Entries(), (MenuList{{29, 1}, {25, 1}, {3, 1}}));
}

}  // namespace GmCoreActionTest
