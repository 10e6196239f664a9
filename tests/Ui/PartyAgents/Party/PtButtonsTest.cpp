// The party window's buttons over the control kit's frame system with a
// scripted party client: the remove button's table of targets, leaving,
// the broadcast buttons, the mode, invite and ready pictures, the join
// panel and the assist and commander buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Ui/PartyAgents/Party/PtButtons.h"
#include "Ui/PartyAgents/Party/PtUtil.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtButtonsTest {

// The scripted party: we are player 3 and the leader, alone in the party, with nothing pending.
// The ops read these values on each call, but the buttons notice a change only with the next
// broadcast or message.
struct Fake {
    u32 ownPlayer = 3, leader = 1, pending = 0, mode = 0, members = 1, ready = 0;
    std::vector<std::string> sent;
} g;

// Requests are noted as their number and argument, such as "173 4", so that one list shows both
// what was sent and in which order.
void Send(const std::string& s) {
    g.sent.push_back(s);
}

std::vector<std::string> g_broadcasts;
// Notes the two messages the buttons broadcast. Ids below 0x10000000 are skipped, because the
// frame's own messages arrive here too, and the rest is stored as the decimal distance from that
// base.
struct Listener : CtlObject {
    void OnCreate(FrParam) {
        FrFrameSubscribe(Frame(), PT_EVENT_ACTION_BROADCAST);
        FrFrameSubscribe(Frame(), PT_EVENT_SEARCH_TOGGLE);
    }
    void OnMessage(const FrMessage* msg, FrParam, FrParam) {
        if (msg->id >= 0x10000000)
            g_broadcasts.push_back(std::to_string(msg->id - 0x10000000));
    }
};

// A scripted roster in the join panel: answers 64 with the selection set
// by the select message (kind 0: none) and raises 7 when it changes, 6
// with the argument of the empty message.
enum : u32 { PT_JOIN_STANDIN_MSG_SELECT = 0x7FFFFFE0, PT_JOIN_STANDIN_MSG_EMPTY = 0x7FFFFFE1 };
// The selection is stored before the parent is told, because the join panel answers notification 7
// by asking the roster what is selected and must get the new value.
struct JoinStandIn : CtlObject {
    PtSelection selection{0, 0, 0};
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        switch (msg->id) {
        case PT_JOIN_STANDIN_MSG_SELECT:
            selection = *reinterpret_cast<const PtSelection*>(wparam);
            FrFrameNotifyParent(Frame(), 7, 0, 0);
            break;
        case PT_JOIN_STANDIN_MSG_EMPTY: FrFrameNotifyParent(Frame(), 6, wparam, 0); break;
        default: break;
        }
    }
    // A fixed size gives the view something to lay out without a real list.
    void OnMeasure(FrParam wparam) { *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = FrSize{100, 40}; }
};

// The selection question needs a return value, which OnMessage cannot give, so it is answered
// before the class sees the message. With nothing selected it returns 0 and leaves the caller's
// record untouched.
u32 PtJoinRosterStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == PT_ROSTER_MSG_SELECTION) {
        const JoinStandIn* s = CtlInstanceGet<JoinStandIn>(msg);
        if (!s->selection.kind)
            return 0;
        *reinterpret_cast<PtSelection*>(wparam) = s->selection;
        return 1;
    }
    return CtlInstanceProc<JoinStandIn>(msg, wparam, lparam);
}

class ButtonsTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{};
        g_broadcasts.clear();
        static PtPartyOps ops;
        // Starts from the default table, so an op that is not replaced below keeps its default.
        // The copy is made anew for each test.
        ops = *PtPartyDefaultOps();
        ops.ownPlayer = [] { return g.ownPlayer; };
        ops.ownAgent = [] { return 70u; };
        ops.isLeader = [] { return g.leader; };
        ops.entryPending = [] { return g.pending; };
        ops.partyMode = [] { return g.mode; };
        ops.memberCount = [] { return g.members; };
        ops.ownReady = [] { return g.ready; };
        ops.assistRecord = []() -> const PyCliPlayerEntry* { return nullptr; };
        // Only agent 41 is a hero of ours, with hero id 12. That is why removing that hero sends
        // 12 and not the agent number.
        ops.heroIdOfAgent = [](u32 agent) { return agent == 41 ? 12u : 0u; };
        ops.agentLive = [](u32 agent) { return agent ? 1u : 0u; };
        ops.actionKey = [](u32) -> const TextWord* { return nullptr; };
        ops.selectAgent = [](u32 a) { Send("select " + std::to_string(a)); };
        ops.removeMember = [](u32 a) { Send("172 " + std::to_string(a)); };
        ops.kickHero = [](u32 h) { Send("35 " + std::to_string(h)); };
        ops.withdrawRequest = [](u32 p) { Send("161 " + std::to_string(p)); };
        ops.kickPlayer = [](u32 p) { Send("173 " + std::to_string(p)); };
        ops.leaveParty = [] { Send("166"); };
        ops.setMode = [](u32 m) { Send("159 " + std::to_string(m)); };
        ops.acceptRequest = [](u32 p) { Send("160 " + std::to_string(p)); };
        ops.declineRequest = [](u32 p) { Send("162 " + std::to_string(p)); };
        ops.sendReady = [](u32 r) { Send("179 " + std::to_string(r)); };
        ops.addHero = [](u32 h) { Send("34 " + std::to_string(h)); };
        PtPartySetOps(&ops);
    }
    void TearDown() override {
        PtPartySetOps(nullptr);
        PtJoinSetRosterProc(nullptr);
        CtlTest::TearDown();
    }
    // The name marks the button's notifications in the notes: notification 10 reads "action10".
    // Buttons made by this helper share the name, so a test with several of them tells them apart
    // by order and number.
    FrHandle Action(FrHandle parent, u32 type) {
        const FrHandle b = FrFrameCreate(parent, 0, 5, PtActionBtnProc, type, nullptr);
        names[b] = "action";
        return b;
    }
};

TEST_F(ButtonsTest, RemoveButtonByTarget) {
    const FrHandle parent = Parent();
    const FrHandle b = Action(parent, PT_ACTION_REMOVE);
    EXPECT_FALSE(FrFrameIsShown(b));
    EXPECT_EQ(PtActionBtnTip(b), 1209u);
    // One target and what the button makes of it. Value is an agent, a player or a packed pair of
    // player and agent, depending on the kind.
    struct Case {
        u32 kind, value, leader;
        bool shown;
        u32 tip;
        const char* request;  // after a click; "" none
    };
    // A hero target packs the owner and the agent. Player 3 is us, so the first hero can be
    // removed even without leading; the second belongs to player 4, and leading does not help.
    const u32 ownHero = PtPackIds(3, 41), otherHero = PtPackIds(4, 42);
    const Case cases[] = {
        {PT_SEL_HENCHMAN, 50, 1, true, 1209, "172 50"},
        {PT_SEL_HENCHMAN, 50, 0, false, 51806, ""},
        {PT_SEL_HERO, ownHero, 0, true, 1209, "35 12"},
        {PT_SEL_HERO, otherHero, 1, false, 51805, ""},
        {PT_SEL_OWN_REQUEST, 7, 1, true, 1211, "161 7"},
        {PT_SEL_PLAYER, 4, 1, true, 1209, "173 4"},
        {PT_SEL_PLAYER, 3, 1, false, 1209, ""},  // a leader cannot remove himself
        {PT_SEL_PLAYER, 4, 0, false, 51806, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.value) + "/" + std::to_string(c.leader));
        g.leader = c.leader;
        const PtSelection s{c.kind, 1, c.value};
        // Throws away what earlier steps left, so that the check below sees only this target's
        // notification.
        TakeNotes();
        FrFrameSend(b, PT_ACTION_MSG_TARGET, FrParam(&s), 0);
        EXPECT_EQ(FrFrameIsShown(b) != 0, c.shown);
        EXPECT_EQ(PtActionBtnTip(b), c.tip);
        // One notification 10 for each new target, also when the button stays hidden, since the
        // tip may have changed.
        EXPECT_EQ(TakeNotes(), (ctltest::Log{"action10"}));
        g.sent.clear();
        if (c.shown) {
            FrFrameSend(b, PT_ACTION_MSG_CLICK, 0, 0);
            EXPECT_EQ(g.sent, (std::vector<std::string>{c.request}));
            EXPECT_FALSE(FrFrameIsShown(b));  // the target is cleared
            // A click gives 9 for the press and then 10, because clearing the target changes the
            // button again.
            EXPECT_EQ(TakeNotes(), (ctltest::Log{"action9", "action10"}));
        }
    }
    // A pending entry disables and hides it; a click without a target sends nothing.
    g.leader = 1;
    // The target is sent while an entry is pending. The button keeps it, so that the later
    // broadcast brings the button back without a new target.
    g.pending = 1;
    const PtSelection s{PT_SEL_HENCHMAN, 1, 50};
    FrFrameSend(b, PT_ACTION_MSG_TARGET, FrParam(&s), 0);
    EXPECT_FALSE(FrFrameIsShown(b));
    EXPECT_FALSE(FrFrameIsEnabled(b));
    g.pending = 0;
    FrMsgBroadcast(PYCLI_EVENT_LEADER, 0, 0);
    EXPECT_TRUE(FrFrameIsShown(b));
    FrFrameDestroy(parent);
}

TEST_F(ButtonsTest, LeaveAndTheBroadcastButtons) {
    const FrHandle parent = Parent();
    const FrHandle listener = FrFrameCreate(parent, 0, 9, CtlInstanceProc<Listener>, 0, nullptr);
    ASSERT_TRUE(listener);
    const FrHandle leave = Action(parent, PT_ACTION_LEAVE);
    // One member is a party of our own alone, and there is nothing to leave.
    EXPECT_FALSE(FrFrameIsEnabled(leave));
    EXPECT_EQ(PtActionBtnTip(leave), 39942u);
    const u32 henchman[2] = {0, 0};
    // Changing the count does nothing by itself; the broadcast makes the button count again. The
    // zeros in the henchman pair only give the message something to point to.
    g.members = 2;
    TakeNotes();
    FrMsgBroadcast(PYCLI_EVENT_HENCHMAN_ADDED, FrParam(henchman), 0);
    EXPECT_TRUE(FrFrameIsEnabled(leave));
    EXPECT_EQ(TakeNotes(), (ctltest::Log{"action10"}));
    FrFrameSend(leave, PT_ACTION_MSG_CLICK, 0, 0);
    // Leaving sends two requests, and the order matters for the comparison: 166 first, then 35
    // with 38.
    EXPECT_EQ(g.sent, (std::vector<std::string>{"166", "35 38"}));
    // A pending entry disables leaving even though the party still has two members.
    g.pending = 1;
    FrMsgBroadcast(PYCLI_EVENT_LOCK, FrParam(henchman), 0);
    EXPECT_FALSE(FrFrameIsEnabled(leave));

    const FrHandle broadcast = Action(parent, PT_ACTION_BROADCAST), search = Action(parent, PT_ACTION_SEARCH);
    EXPECT_EQ(PtActionBtnTip(broadcast), 79355u);
    EXPECT_EQ(PtActionBtnTip(search), 52266u);
    // All three buttons are alive now, so the notes are emptied before the broadcast shows which
    // of them react to it.
    TakeNotes();
    FrMsgBroadcast(PYCLI_EVENT_LOCK, FrParam(henchman), 0);
    FrFrameSend(broadcast, PT_ACTION_MSG_CLICK, 0, 0);
    FrFrameSend(search, PT_ACTION_MSG_CLICK, 0, 0);
    EXPECT_EQ(g_broadcasts, (std::vector<std::string>{"413", "422"}));  // 0x19D, 0x1A6
    EXPECT_EQ(TakeNotes(), (ctltest::Log{"action10", "action9", "action9"}));  // only the leave button recomputes
    FrFrameDestroy(parent);
}

TEST_F(ButtonsTest, ModeInviteAndReadyPictures) {
    // The first value is the mode the button stands for and the second is the party's present one.
    // The cells fit 3 x mode plus 0 when it can be chosen, 1 when it is the present mode and 2
    // when it cannot be chosen. Mode 1 as the present mode gives 3 + 1 = 4.
    struct ModeCase {
        u32 mode, current;
        bool leader, pending;
        u32 cell;
    };
    for (const ModeCase& c : {ModeCase{1, 1, true, false, 4}, ModeCase{0, 1, true, false, 0},
                              ModeCase{0, 1, false, false, 2}, ModeCase{0, 1, true, true, 2},
                              ModeCase{1, 0, false, false, 5}, ModeCase{0, 0, false, false, 1}})
        EXPECT_EQ(PtModeBtnCell(c.mode, c.current, c.leader, c.pending), c.cell) << c.mode << c.current << c.leader;
    // With the first flag off the cell is 8; with it on, the second flag decides between 7 and 6.
    EXPECT_EQ(PtInviteBtnCell(false, true), 8u);
    EXPECT_EQ(PtInviteBtnCell(true, true), 7u);
    EXPECT_EQ(PtInviteBtnCell(true, false), 6u);
    struct ReadyCase {
        u32 kind, state;
        bool shown, ready;
        PtReadyCell cell;
    };
    // In state 0 the button follows the ready flag, 19 for ready and 20 for not. The rows for kind
    // 5 show the state winning over the flag: state 1 gives 19 though not ready, and state 2 gives
    // 20 though ready. A menu item that is not shown falls back to cell 0, and in state 1 it has
    // no picture.
    const ReadyCase ready[] = {
        {PT_READY_BUTTON, 0, true, true, {PT_READY_SHEET_INVITE, 19}},
        {PT_READY_BUTTON, 0, true, false, {PT_READY_SHEET_INVITE, 20}},
        {5, 1, true, false, {PT_READY_SHEET_INVITE, 19}},
        {5, 2, true, true, {PT_READY_SHEET_INVITE, 20}},
        {PT_READY_ITEM_READY, 0, true, false, {PT_READY_SHEET_MENU, 2}},
        {PT_READY_ITEM_NOT_READY, 0, true, false, {PT_READY_SHEET_MENU, 1}},
        {PT_READY_ITEM_READY, 0, false, false, {PT_READY_SHEET_MENU, 0}},
        {PT_READY_ITEM_READY, 1, true, false, {PT_READY_NONE, 0}},
        {PT_READY_GLOW, 0, true, false, {PT_READY_SHEET_GLOW, 0}},
        {6, 0, true, false, {PT_READY_NONE, 0}},
    };
    for (const ReadyCase& c : ready) {
        const PtReadyCell got = PtReadyIconCell(c.kind, c.state, c.shown, c.ready);
        EXPECT_EQ(got.sheet, c.cell.sheet) << c.kind << "/" << c.state;
        EXPECT_EQ(got.cell, c.cell.cell) << c.kind << "/" << c.state;
    }
    // A state past 2 ends the process. The death test runs the call in a child process, so the
    // rest of this test still goes on.
    EXPECT_DEATH(PtReadyIconCell(PT_READY_BUTTON, 3, true, true), "");

    // The mode panel's text follows the mode; a press asks for the button's mode.
    const FrHandle parent = Parent();
    const FrHandle panel = FrFrameCreate(parent, 0, 1, PtModePanelProc, 0, nullptr);
    const FrHandle one = FrFrameGetChild(panel, PT_MODE_BTN_1), zero = FrFrameGetChild(panel, PT_MODE_BTN_0);
    ASSERT_TRUE(one && zero && FrFrameGetChild(panel, PT_MODE_TEXT));
    // The buttons have no usable places until the panel has a size and a relayout has run, and the
    // clicks below need those places.
    FrFrameSetRect(panel, FrPoint{0, 0}, FrSize{200, 30});
    FrRectRelayoutPass();
    FrPoint at0{0, 0}, at1{0, 0};
    FrFrameGetGeometry(zero, &at0, nullptr, nullptr, nullptr);
    FrFrameGetGeometry(one, &at1, nullptr, nullptr, nullptr);
    EXPECT_LT(at0.x, at1.x);  // mode 0 first
    // Five units in from each corner puts the press inside the button.
    Click(at1.x + 5, at1.y + 5);
    Click(at0.x + 5, at0.y + 5);
    // The ops only note the request, so the mode stays 0 throughout. The second press therefore
    // asks for the mode already in force and is sent all the same.
    EXPECT_EQ(g.sent, (std::vector<std::string>{"159 1", "159 0"}));
    FrFrameDestroy(parent);
}

TEST_F(ButtonsTest, JoinPanelAcceptAndDeclineHideBothUntilTheNextSelection) {
    // Must come before the panel is made, since the panel builds its roster while it is being
    // created.
    PtJoinSetRosterProc(PtJoinRosterStandInProc);
    const FrHandle parent = Parent();
    const FrHandle join = FrFrameCreate(parent, 0, 3, PtJoinPanelProc, 0, nullptr);
    names[join] = "join";
    const FrHandle accept = FrFrameGetChild(join, PT_JOIN_ACCEPT), decline = FrFrameGetChild(join, PT_JOIN_DECLINE);
    const FrHandle view = FrFrameGetChild(join, PT_JOIN_VIEW);
    ASSERT_TRUE(accept && decline && view);
    const FrHandle roster = view;  // the view passes class messages on to its roster
    // The roster has nothing selected yet and answers 0, so there is no request to accept or
    // decline.
    EXPECT_FALSE(FrFrameIsShown(accept) || FrFrameIsShown(decline));
    const PtSelection first{PT_SEL_JOIN_REQUEST, 1, 8};
    FrFrameSend(roster, PT_JOIN_STANDIN_MSG_SELECT, FrParam(&first), 0);
    EXPECT_TRUE(FrFrameIsShown(accept) && FrFrameIsShown(decline));
    // Notifies the panel as a pressed button would, without needing a laid-out panel to click on.
    FrFrameNotifyParent(accept, CTL_BTN_CLICKED, 0, 0);
    EXPECT_FALSE(FrFrameIsShown(accept) || FrFrameIsShown(decline));
    // The broadcast makes the panel ask the roster again. The request for party 8 is still
    // selected there, so the buttons come back: a click hides them but does not clear the
    // selection.
    FrMsgBroadcast(PYCLI_EVENT_LEADER, 0, 0);  // the roster still names the party
    EXPECT_TRUE(FrFrameIsShown(accept));
    const PtSelection second{PT_SEL_JOIN_REQUEST, 1, 9};
    FrFrameSend(roster, PT_JOIN_STANDIN_MSG_SELECT, FrParam(&second), 0);
    FrFrameNotifyParent(decline, CTL_BTN_CLICKED, 0, 0);
    // Accepting and declining differ in the request number only, 160 and 162; each names the party
    // selected at the time of the click.
    EXPECT_EQ(g.sent, (std::vector<std::string>{"160 8", "162 9"}));
    // A member sees no buttons; the list's emptiness goes to the formation.
    g.leader = 0;
    // The selection message also makes the panel look at the leader flag again, so no separate
    // broadcast is needed after changing it.
    FrFrameSend(roster, PT_JOIN_STANDIN_MSG_SELECT, FrParam(&first), 0);
    EXPECT_FALSE(FrFrameIsShown(accept));
    EXPECT_FALSE(FrFrameIsEnabled(accept));
    TakeNotes();
    FrFrameSend(roster, PT_JOIN_STANDIN_MSG_EMPTY, 1, 0);
    // The panel passes the roster's notification 6 on to its own parent with the argument
    // unchanged, noted as name, number and value.
    EXPECT_EQ(TakeNotes(), (ctltest::Log{"join6=1"}));
    FrFrameDestroy(parent);
}

TEST_F(ButtonsTest, AssistLabelAndStateAndCommanderColours) {
    struct LabelCase {
        bool active;
        const char16_t* label;
        bool drawn;
    };
    // A label is drawn only for an active button and only if it has one or two characters: F and
    // F1 fit, Del does not. An empty or null label draws nothing.
    for (const LabelCase& c : {LabelCase{true, u"F", true}, LabelCase{true, u"F1", true},
                               LabelCase{true, u"Del", false}, LabelCase{false, u"F", false},
                               LabelCase{true, u"", false}, LabelCase{true, nullptr, false}})
        EXPECT_EQ(PtAssistLabelDrawn(c.active, c.label), c.drawn) << ctltest::Narrow(c.label);
    const FrHandle parent = Parent();
    const FrHandle assist = FrFrameCreate(parent, 0, 2, PtAssistBtnProc, 0, nullptr);
    EXPECT_EQ(PtAssistBtnState(assist), 0u);
    FrFrameSend(assist, PT_ASSIST_MSG_SET_ACTIVE, 1, 0);
    FrFrameSend(assist, PT_ASSIST_MSG_SET_MIRRORED, 1, 0);
    // The state is a set of bits, 1 for active and 2 for mirrored, so both together give 3.
    // Clearing active below leaves 2, which shows that the two do not disturb each other.
    EXPECT_EQ(PtAssistBtnState(assist), 3u);
    u32 mirrored = 0;
    // The answer comes back through the pointer, so the variable starts at 0 to show that the
    // message was handled.
    FrFrameSend(assist, PT_ASSIST_MSG_MIRRORED, FrParam(&mirrored), 0);
    EXPECT_EQ(mirrored, 1u);
    FrFrameSend(assist, PT_ASSIST_MSG_SET_ACTIVE, 0, 0);
    EXPECT_EQ(PtAssistBtnState(assist), 2u);
    FrSize size{0, 0};
    // Measured with no space offered, so 32 x 16 is the button's own size and not one taken from
    // its surroundings.
    FrFrameMeasure(&size, assist, FrSize{0, 0});
    EXPECT_EQ(size.width, 32);
    EXPECT_EQ(size.height, 16);

    // With the first flag off the colour is white; with it on, the second flag decides between
    // yellow and grey.
    EXPECT_EQ(PtCommanderLabelColour(false, true), 0xFFFFFFFFu);
    EXPECT_EQ(PtCommanderLabelColour(true, true), 0xFFFFFF00u);
    EXPECT_EQ(PtCommanderLabelColour(true, false), 0xFFA0A0A0u);
    // The create argument is the coded text of the label, passed as a pointer.
    const FrHandle commander =
        FrFrameCreate(parent, 0x400, 1, PtCommanderBtnProc, FrParam(TextEncodeId(4)), nullptr);
    names[commander] = "commander";
    FrFrameMeasure(&size, commander, FrSize{0, 0});
    EXPECT_EQ(size.width, 20);
    TakeNotes();
    FrFrameSend(commander, CTL_BTN_MSG_CLICK, 0, 0);
    FrFrameSend(commander, CTL_BTN_MSG_CLICK, 0, 0);
    // The first click switches on with 7 and the second off with 8, and 6 follows each of them.
    EXPECT_EQ(TakeNotes(), (ctltest::Log{"commander7", "commander6", "commander8", "commander6"}));  // a toggle
    FrFrameDestroy(parent);
}

}  // namespace PtButtonsTest
