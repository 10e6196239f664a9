// The party formation over the control kit's frame system with a scripted
// party client: the enter button's text, state and requests, the size
// check, the answers that release it, mission maps from the choice list
// and joining an event's battle through the queue.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Party/PyCli.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrText.h"
#include "Ui/PartyAgents/Party/PtButtons.h"
#include "Ui/PartyAgents/Party/PtEntries.h"
#include "Ui/PartyAgents/Party/PtFormation.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestOracle.h"

namespace PtFormationTest {

// Drives the formation window through frame messages and broadcasts while its questions to the
// game are answered from one scripted state, g. The fixture installs function tables whose lambdas
// read g when called and log outgoing requests as text in g.sent. A test sets g, opens the window,
// clicks or broadcasts an answer, then compares the log through Sent(), which also empties it.
// State that the window looks at while opening has to be in g before Open(). The last test instead
// checks placements against an external layout script.
struct Fake {
    u32 leader = 1, pending = 0, queued = 0, size = 4, minSize = 0;
    bool outpost = false, formation = true;
    PtMapRules rules{1, 0, 8};
    u32 now = 5000, target = 0, room = 1, members = 1;
    std::vector<std::string> sent;
} g;

// A request is logged as its number followed by its arguments, so joining event 77 becomes "168
// 77" and one string comparison checks both the call and its values.
void Send(const std::string& s) {
    g.sent.push_back(s);
}

// Guide events in order of arrival, kept apart from g.sent because they are broadcasts between
// windows and not requests to the server.
std::vector<std::string> g_guide;
// Stands in for whoever shows the battle guide. It subscribes on creation, so it must exist before
// the broadcast under test; the event's wparam is a pointer to a u32, logged as "1" or "0" in
// these tests.
struct GuideListener : CtlObject {
    void OnCreate(FrParam) { FrFrameSubscribe(Frame(), PT_EVENT_BATTLE_GUIDE); }
    void OnMessage(const FrMessage* msg, FrParam wparam, FrParam) {
        if (msg->id == PT_EVENT_BATTLE_GUIDE)
            g_guide.push_back(wparam ? std::to_string(*reinterpret_cast<const u32*>(wparam)) : "no payload");
    }
};

class FormationTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Clears what the previous test scripted, including requests it left unread in the log.
        g = Fake{};
        g_guide.clear();
        // Static storage keeps the table's address good after SetUp returns. Copying the defaults
        // in again for each test also drops overrides left from the one before.
        static PtPartyOps party;
        party = *PtPartyDefaultOps();
        // The lambdas capture nothing and look at the global when called, so a test can change an
        // answer while the window is already open by assigning to g.
        party.isLeader = [] { return g.leader; };
        party.entryPending = [] { return g.pending; };
        party.ownPlayer = [] { return 1u; };
        party.memberCount = [] { return g.members; };
        PtPartySetOps(&party);
        static PtFormationOps ops;
        ops = *PtFormationDefaultOps();
        ops.rules = [] { return g.rules; };
        ops.battleOutpost = [] { return g.outpost; };
        ops.enterButton = [] { return true; };
        ops.formationMap = [] { return g.formation; };
        ops.partySize = [] { return g.size; };
        ops.minPartySize = [] { return g.minSize; };
        ops.mapName = [] { return TextEncodeId(500); };
        ops.queued = [] { return g.queued; };
        ops.searchAvailable = [] { return 0u; };
        ops.modeAvailable = [] { return 0u; };
        ops.battleStart = [] { Send("156"); };
        ops.battleStop = [] { Send("157"); };
        ops.requestChoice = [] { Send("158"); };
        ops.cancelEntry = [] { Send("167"); };
        ops.joinEvent = [](u32 e) { Send("168 " + std::to_string(e)); };
        ops.enterMission = [](u32 v) { Send("169 " + std::to_string(v)); };
        ops.enterMap = [](u32 m, u32 v) { Send("170 " + std::to_string(m) + " " + std::to_string(v)); };
        ops.now = [] { return g.now; };
        ops.target = [] { return g.target; };
        // Agents 1-99 are players (number = agent + 100), 100-199 recruitable, others not candidates.
        ops.candidate = [](u32 agent, u32* player) {
            *player = agent < 100 ? agent + 100 : 0;
            // For example agent 7 is a candidate with player number 107, agent 150 is a candidate
            // with number 0, and agent 300 is refused.
            return agent < 200;
        };
        // The inverse of the numbering in candidate: player 107 gives agent 7, and numbers up to
        // 100 give 0 instead of wrapping below zero.
        ops.playerAgent = [](u32 player) { return player > 100 ? player - 100 : 0u; };
        // Agent 150 has no name, so the invitation test also covers a target whose name comes back
        // null.
        ops.agentName = [](u32 agent) { return agent == 150 ? nullptr : TextEncodeId(700); };
        ops.playerName = [](u32) { return TextEncodeId(701); };
        ops.inviteRoom = [] { return g.room; };
        // Narrows the name one character at a time for the log; that keeps plain ASCII names such
        // as the ones used here intact.
        ops.inviteName = [](const char16_t* name) {
            std::string s = "165 ";
            for (; *name; ++name)
                s += char(*name);
            Send(s);
        };
        ops.inviteAgent = [](u32 a) { Send("163 " + std::to_string(a)); };
        ops.invitePlayer = [](u32 p) { Send("164 " + std::to_string(p)); };
        PtFormationSetOps(&ops);
        root = Parent();
        // The listener is a sibling of the formation under the same root and is created before it,
        // so it also hears guide events raised while the formation opens.
        FrFrameCreate(root, 0, 90, CtlInstanceProc<GuideListener>, 0, nullptr);
    }
    // Takes the overrides out in the reverse order of SetUp, before the base fixture shuts down. A
    // test that installs a further table, such as the entry operations, has to remove that one
    // itself.
    void TearDown() override {
        PtFormationSetOps(nullptr);
        PtPartySetOps(nullptr);
        CtlTest::TearDown();
    }
    // Opens at 300 by 400, the size that the layout checks count on, and delivers once so that
    // tests start from a settled window.
    FrHandle Open() {
        const FrHandle f = Control(root, PtFormationProc, 0, 0, "formation", {0, 0, 300, 400});
        Deliver();
        return f;
    }
    static FrHandle Enter(FrHandle f) { return FrFrameGetChild(f, PT_FORM_ENTER); }
    static bool Shown(FrHandle f) { return FrFrameIsShown(Enter(f)) != 0; }
    // Clicks the button itself and not the formation, so the path from the button's message to its
    // parent is tested too.
    void ClickEnter(FrHandle f) {
        FrFrameSend(Enter(f), CTL_BTN_MSG_CLICK, 0, 0);
        Deliver();
    }
    static void Broadcast(u32 id, FrParam wparam = 0) { FrMsgBroadcast(id, wparam, 0); }
    // Hands over the log and leaves it empty, so a comparison covers just the requests since the
    // previous call. A test that opens several windows relies on this between its rows.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        out.swap(g.sent);
        return out;
    }
    FrHandle root = 0;
};

// Needs no window, since the text follows from the rules and the outpost flag alone. The rows fix
// the precedence: bit 20 wins over outpost and kind, then outside an outpost kind 9 wins over bit
// 18. In an outpost kinds 4 and 15 have their own texts and kind 9 yields 0.
TEST(FormationText, EnterTextByTheMap) {
    constexpr u32 k20 = 1u << 20, k18 = 1u << 18;
    const struct {
        u32 flags;
        bool outpost;
        u32 kind, text;
    } rows[] = {
        {k20, false, 1, 1214},   {k20, true, 4, 1214},      {0, false, 9, 36701},     {k18, false, 9, 36701},
        {k18, false, 1, 31436},  {0, false, 1, 31437},      {0, true, 4, 61767},      {k18, true, 15, 61768},
        {0, true, 9, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PtEnterText(PtMapRules{r.kind, r.flags, 8}, r.outpost), r.text)
            << "flags " << r.flags << " outpost " << r.outpost << " kind " << r.kind;
}

// Who may press it and when it is held back.
TEST_F(FormationTest, EnterButtonEnabledForTheLeaderAndShownWhileNothingWaits) {
    // Enabled and shown are separate states: a leader's held button is hidden but still enabled,
    // while a non-leader's is visible but greyed.
    const struct {
        u32 leader, pending, hold;
        bool enabled, shown;
    } rows[] = {
        {1, 0, 0, true, true},
        {0, 0, 0, false, true},
        {1, 1, 0, false, true},
        {1, 0, 1, true, false},
    };
    for (const auto& r : rows) {
        // Leader and pending are scripted before Open because no event follows that would tell the
        // window about a change.
        g.leader = r.leader;
        g.pending = r.pending;
        const FrHandle f = Open();
        // Sent for hold 0 as well, which checks that releasing a button that was not held leaves
        // it visible.
        FrFrameSend(f, PT_FORM_MSG_HOLD, r.hold, 0);
        EXPECT_EQ(FrFrameIsEnabled(Enter(f)) != 0, r.enabled) << r.leader << r.pending << r.hold;
        EXPECT_EQ(Shown(f), r.shown) << r.leader << r.pending << r.hold;
        FrFrameDestroy(f);
    }
}

// Each press sends one request and hides the button until the answer.
TEST_F(FormationTest, ProceedByTheMapAndTheAnswersThatReleaseTheButton) {
    constexpr u32 k20 = 1u << 20;
    // In an outpost the queue state picks between entering (156) and leaving (157). Elsewhere a
    // pending entry is cancelled (167) even with bit 20 set; otherwise bit 20 asks for the mission
    // choice (158), and without it the mission is entered directly (169). An answer of 0 marks the
    // row that no server event releases.
    const struct {
        bool outpost;
        u32 queued, flags, pending;
        const char* request;
        u32 answer;
    } rows[] = {
        {true, 0, 0, 0, "156", PYCLI_EVENT_ERROR},
        {true, 1, 0, 0, "157", PYCLI_EVENT_LOCK},
        {false, 0, k20, 0, "158", 0},
        {false, 0, k20, 1, "167", PYCLI_EVENT_LOCK},
        {false, 0, 0, 1, "167", PYCLI_EVENT_ERROR},
        {false, 0, 0, 0, "169 1", PYCLI_EVENT_RESULT},
    };
    for (const auto& r : rows) {
        g.outpost = r.outpost;
        g.queued = r.queued;
        g.rules = PtMapRules{r.outpost ? 4u : 1u, r.flags, 8};
        // The window opens with nothing pending and the row's value is set afterwards, so the
        // press has to look up the pending state anew.
        g.pending = 0;
        const FrHandle f = Open();
        g.pending = r.pending;
        if (r.pending)  // disabled while an entry is under way: enabled here to reach the cancel
            FrFrameEnable(Enter(f), 1);
        ClickEnter(f);
        EXPECT_EQ(Sent(), std::vector<std::string>{r.request}) << r.request;
        EXPECT_FALSE(Shown(f)) << r.request;
        g.pending = 0;
        if (r.answer == PYCLI_EVENT_RESULT) {
            // Kind 8 with a null text releases the button without bringing up a question, which
            // keeps this row about visibility alone.
            const PyCliResultEvent e{1, 8, nullptr, nullptr};
            Broadcast(r.answer, FrParam(&e));
        } else if (r.answer) {
            const PyCliCodeEvent e{2, nullptr};
            Broadcast(r.answer, FrParam(&e));
        } else {
            // The mission choice holds it until the window lets go.
            PyCliServerLists lists;
            // The server list on its own must not bring the button back; it reappears on the hold
            // message with 0.
            Broadcast(PYCLI_EVENT_SERVER_LIST, FrParam(&lists));
            EXPECT_FALSE(Shown(f));
            FrFrameSend(f, PT_FORM_MSG_HOLD, 0, 0);
        }
        // No Deliver comes in between, so the answer has to take effect before the broadcast or
        // the hold message returns.
        EXPECT_TRUE(Shown(f)) << r.request;
        FrFrameDestroy(f);
    }
}

// Below the map's threshold the leader is asked first; OK enters with 1.
TEST_F(FormationTest, SizeCheckAsksBeforeEntering) {
    // Bit 8 switches the size check on. With a party of 4 against a minimum of 6 the press must
    // open the box and send nothing yet.
    g.rules = PtMapRules{1, 1u << 8, 8};
    g.minSize = 6;
    g.size = 4;
    const FrHandle f = Open();
    ClickEnter(f);
    EXPECT_TRUE(Sent().empty());
    const FrHandle box = FrFrameGetChild(f, PT_FORM_SIZE_BOX);
    ASSERT_TRUE(box);
    ClickEnter(f);  // a second press replaces the box
    EXPECT_FALSE(FrFrameIsValid(box));
    // The box is looked up again because the first handle died with the replaced box; clicking
    // through the old one would reach nothing.
    const FrHandle again = FrFrameGetChild(f, PT_FORM_SIZE_BOX);
    ASSERT_TRUE(again);
    FrFrameSend(FrFrameGetChild(again, DLG_MSG_BUTTON_6), CTL_BTN_MSG_CLICK, 0, 0);
    Deliver();
    EXPECT_EQ(Sent(), std::vector<std::string>{"169 1"});

    // Both rule sets skip the question although the party is still 4 against 6: bit 19 overrides
    // bit 8 in the first, and the second lacks bit 8.
    for (const PtMapRules& r : {PtMapRules{1, (1u << 8) | (1u << 19), 8}, PtMapRules{1, 0, 8}}) {
        g.rules = r;
        const FrHandle other = Open();
        ClickEnter(other);
        EXPECT_EQ(Sent(), std::vector<std::string>{"169 1"}) << r.flags;
        EXPECT_FALSE(FrFrameGetChild(other, PT_FORM_SIZE_BOX));
        FrFrameDestroy(other);
    }
}

// The server's result asks the leader with its text; an empty text asks
// nothing (it used to end the process) and the button comes back either way.
TEST_F(FormationTest, ResultBoxFromTheServersText) {
    const TextWord* text = TextEncodeId(600);
    // An encoded text holding just its terminator: the pointer is valid but there is nothing to
    // show, which differs from the null row.
    const TextWord empty[1] = {0};
    // The box needs three things together: the leader, kind 2 and a text with content. The four
    // failing rows break one of them at a time.
    const struct {
        u32 leader, kind;
        const TextWord* text;
        bool box;
    } rows[] = {
        {1, 2, text, true}, {1, 8, text, false}, {0, 2, text, false}, {1, 2, empty, false}, {1, 2, nullptr, false},
    };
    for (const auto& r : rows) {
        // The press has to come from a leader. The row's own value is set after it, so a player
        // who lost the lead while waiting gets no question.
        g.leader = 1;
        const FrHandle f = Open();
        ClickEnter(f);
        EXPECT_EQ(Sent(), std::vector<std::string>{"169 1"});
        g.leader = r.leader;
        const PyCliResultEvent e{3, r.kind, r.text, nullptr};
        Broadcast(PYCLI_EVENT_RESULT, FrParam(&e));
        EXPECT_TRUE(Shown(f));
        const FrHandle box = FrFrameGetChild(f, PT_FORM_RESULT_BOX);
        EXPECT_EQ(box != 0, r.box) << r.leader << " " << r.kind;
        if (box) {
            // Confirming the result sends 169 with 0, while the enter button and the size box send
            // it with 1.
            FrFrameSend(FrFrameGetChild(box, DLG_MSG_BUTTON_6), CTL_BTN_MSG_CLICK, 0, 0);
            Deliver();
            EXPECT_EQ(Sent(), std::vector<std::string>{"169 0"});
        }
        FrFrameDestroy(f);
    }
}

// A map from the choice list enters it; one past the table sends nothing
// (it used to end the process).
TEST_F(FormationTest, MissionMapFromTheChoiceList) {
    const FrHandle f = Open();
    // Imitates the open choice list, so there is a hold that the rejected map must leave in place
    // and the accepted one must turn into waiting.
    FrFrameSend(f, PT_FORM_MSG_HOLD, 1, 0);
    const PtEnterMapRecord bad{PT_FORM_MAP_MAX + 1, 2};
    FrFrameSend(f, PT_FORM_MSG_ENTER_MAP, FrParam(&bad), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Shown(f));
    // The highest number itself is still accepted, so the limit is inclusive: 876 goes out and 877
    // does not.
    const PtEnterMapRecord good{PT_FORM_MAP_MAX, 2};
    FrFrameSend(f, PT_FORM_MSG_ENTER_MAP, FrParam(&good), 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"170 876 2"});
    EXPECT_FALSE(Shown(f));  // waiting now instead of held
    const PyCliCodeEvent e{2, nullptr};
    Broadcast(PYCLI_EVENT_ERROR, FrParam(&e));
    // The error alone brings the button back, with no hold message of 0, which shows that the
    // accepted map ended the hold.
    EXPECT_TRUE(Shown(f));
}

// An event's battle: queued, it is joined at once and the guide closes;
// not queued, the party enters the queue first and joins when queued.
TEST_F(FormationTest, JoiningAnEventsBattleThroughTheQueue) {
    g.outpost = true;
    g.rules = PtMapRules{4, 0, 8};
    Open();
    u32 event = 77;
    // Not queued yet, so the event number is remembered and the party enters the queue with 156
    // first.
    Broadcast(PT_EVENT_JOIN_EVENT, FrParam(&event));
    Deliver();
    EXPECT_EQ(Sent(), std::vector<std::string>{"156"});
    EXPECT_TRUE(g_guide.empty());
    // The scripted queue state changes before the event goes out, so that a handler asking for it
    // while the event is handled gets the new answer.
    g.queued = 1;
    u32 state = 1;
    Broadcast(PYCLI_EVENT_BATTLE, FrParam(&state));
    // The join uses up the remembered 77, which is why the same broadcast repeated below finds no
    // event and opens the guide instead.
    EXPECT_EQ(Sent(), std::vector<std::string>{"168 77"});
    EXPECT_TRUE(g_guide.empty());
    // Queued again without a remembered event: the guide opens.
    Broadcast(PYCLI_EVENT_BATTLE, FrParam(&state));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(g_guide, std::vector<std::string>{"1"});
    event = 78;
    Broadcast(PT_EVENT_JOIN_EVENT, FrParam(&event));
    // Already queued, so no 156 precedes the join, and the 0 added to the guide log is the request
    // to close it.
    EXPECT_EQ(Sent(), std::vector<std::string>{"168 78"});
    EXPECT_EQ(g_guide, (std::vector<std::string>{"1", "0"}));
}

// What the party window asks of its body: the mode and the list height.
TEST_F(FormationTest, ModeAnswersAndTheJoinPanel) {
    g.formation = false;
    FrHandle f = Open();
    u32 mode = 0;
    // The answer is written through the pointer in wparam, and the return value 1 tells the caller
    // that the message was handled.
    EXPECT_EQ(FrFrameSend(f, PT_FORM_MSG_MODE, FrParam(&mode), 0), 1u);
    // The three modes seen here are 3 without a formation map, 2 for a formation, and 4 for a
    // formation whose join panel is open.
    EXPECT_EQ(mode, 3u);
    EXPECT_FALSE(FrFrameGetChild(f, PT_FORM_ROSTER));
    FrFrameDestroy(f);
    g.formation = true;
    f = Open();
    FrFrameSend(f, PT_FORM_MSG_MODE, FrParam(&mode), 0);
    EXPECT_EQ(mode, 2u);
    for (u32 id : {PT_FORM_ROSTER, PT_FORM_REMOVE, PT_FORM_LEAVE, PT_FORM_JOIN, PT_FORM_DIVIDER})
        EXPECT_TRUE(FrFrameGetChild(f, id)) << id;
    // The join panel exists from the start but is disabled, so its presence alone doesn't mean
    // that it is open.
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(f, PT_FORM_JOIN)));
    TakeNotes();
    // Raises the panel's own notification 6 with value 1, as though it had asked to open; the
    // formation then switches to mode 4 and enables the divider along with it.
    FrFrameNotifyParent(FrFrameGetChild(f, PT_FORM_JOIN), 6, 1, 0);
    FrFrameSend(f, PT_FORM_MSG_MODE, FrParam(&mode), 0);
    EXPECT_EQ(mode, 4u);
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(f, PT_FORM_DIVIDER)));
}

// A party already asking to join when the window opens: its roster says so
// while the join panel is still being built. The panel stays open and sits
// inside the formation with its buttons; without a request it is neither
// shown nor placed.
TEST_F(FormationTest, ARequestAtOpeningKeepsTheJoinPanelOpenInside) {
    // Static so that the lambdas below can read it without a capture.
    static u32 asking;
    static PtEntryOps entry;
    entry = *PtEntryDefaultOps();
    entry.instanceType = [] { return 0u; };
    // Follows the shape of a list query: it writes at most max entries and returns how many were
    // written. One incoming request from party 9 gives 1, while party 0 or the outgoing direction
    // gives 0.
    entry.requests = [](bool incoming, u32* out, u32 max) {
        if (!incoming || !asking || !max)
            return 0u;
        out[0] = asking;
        return 1u;
    };
    PtEntrySetOps(&entry);
    // Party 0 stands for no request, the control case, and 9 for a request that is present before
    // the window is created.
    for (const u32 party : {0u, 9u}) {
        asking = party;
        const FrHandle f = Open();
        // The geometry read below has to come after a paint, as the placement is not asked for in
        // any other way here.
        Paint();
        const FrHandle join = FrFrameGetChild(f, PT_FORM_JOIN), divider = FrFrameGetChild(f, PT_FORM_DIVIDER);
        u32 mode = 0;
        FrFrameSend(f, PT_FORM_MSG_MODE, FrParam(&mode), 0);
        EXPECT_EQ(mode, party ? 4u : 2u);
        for (const FrHandle c : {join, divider}) {
            EXPECT_EQ(FrFrameIsEnabled(c) != 0, party != 0) << party;
            EXPECT_EQ(FrFrameIsShown(c) != 0, party != 0) << party;
        }
        if (party) {
            FrPoint at{0, 0};
            FrSize size{0, 0};
            FrFrameGetGeometry(join, &at, &size, nullptr, nullptr);
            EXPECT_GE(at.x, 0);
            EXPECT_LE(at.x + size.width, 300);
            EXPECT_GT(size.height, 0);
            const FrHandle accept = FrFrameGetChild(join, PT_JOIN_ACCEPT);
            EXPECT_TRUE(FrFrameIsShown(accept));
            FrFrameGetGeometry(accept, nullptr, &size, nullptr, nullptr);
            FrRect margins{0, 0, 0, 0};
            FrFrameGetMargins(&margins, accept);  // the point is in the client's units
            // Converts the button's horizontal middle into the formation's coordinates. Client
            // units start inside the left margin, so it is subtracted: for a button 120 wide with
            // a margin of 10, x 50 in the client is 60 from the frame's edge.
            FrFramePointToFrame(&at, accept, FrPoint{size.width / 2 - margins.left, 0}, f);
            EXPECT_NEAR(at.x, 150, 1) << "the accept button centred in the formation";
        }
        FrFrameDestroy(f);
        Deliver();
    }
    // The fixture's TearDown restores the party and formation tables but not this one.
    PtEntrySetOps(nullptr);
}

// The invitation bar: by name first, else the target; one invitation a second.
TEST_F(FormationTest, InviteByNameOrTargetOncePerSecond) {
    const FrHandle f = Open();
    const FrHandle bar = FrFrameGetChild(f, PT_FORM_ROSTER);
    ASSERT_TRUE(bar);
    const FrHandle button = FrFrameGetChild(bar, PT_INVBAR_BUTTON), edit = FrFrameGetChild(bar, PT_INVBAR_EDIT);
    // Moves the clock before the press, so the argument is the time since the previous attempt,
    // sent or not.
    auto invite = [&](u32 after) {
        g.now += after;
        FrFrameSend(button, PT_INVITE_MSG_CLICK, 0, 0);
        Deliver();
    };
    // The broadcast carries no payload; the bar has to ask the target operation, so g.target is
    // set first.
    auto target = [&](u32 agent) {
        g.target = agent;
        FrMsgBroadcast(AV_EVENT_TARGET, 0, 0);
    };
    invite(0);  // an empty box without a target
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(FrFrameIsShown(button));
    target(7);
    EXPECT_TRUE(FrFrameIsShown(button));
    invite(1000);
    // The clock starts at 5000: the press at 6000 sends, and this one at 6500 is dropped.
    invite(500);
    EXPECT_EQ(Sent(), std::vector<std::string>{"164 107"});
    // At 7000 a full second has passed since the invitation sent at 6000, so this goes out. The
    // dropped press at 6500 must not have restarted the interval.
    invite(500);
    target(150);
    invite(1000);
    // Agent 150 has player number 0, so the invitation goes by agent (163) and not by player
    // (164).
    EXPECT_EQ(Sent(), (std::vector<std::string>{"164 107", "163 150"}));
    // Target 150 is still set here, so the single 165 in the log shows that a typed name comes
    // before the target.
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, FrParam(u"Mira Tosk"), 0);
    invite(1000);
    target(300);  // no candidate: nothing but the name
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, FrParam(u""), 0);
    invite(1000);
    EXPECT_EQ(Sent(), std::vector<std::string>{"165 Mira Tosk"});
    // Enter in the box invites too, through the button.
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, FrParam(u"Ada"), 0);
    g.now += 1000;
    FrFrameNotifyParent(edit, CTL_EDIT_ENTER, 0, 0);
    Deliver();
    EXPECT_EQ(Sent(), std::vector<std::string>{"165 Ada"});
}

// Inviting needs the leader, no entry under way and room on the map;
// kind 4 maps have no size limit.
TEST_F(FormationTest, InvitationAllowedByLeaderEntryAndRoom) {
    const struct {
        u32 leader, pending, room, kind;
        bool allowed;
    } rows[] = {
        {1, 0, 1, 1, true}, {0, 0, 1, 1, false}, {1, 1, 1, 1, false}, {1, 0, 0, 1, false}, {1, 0, 0, 4, true},
    };
    for (const auto& r : rows) {
        g.leader = r.leader;
        g.pending = r.pending;
        g.room = r.room;
        g.rules = PtMapRules{r.kind, 0, 8};
        // A valid target is set in each row, so a hidden button can't be put down to having nobody
        // to invite.
        g.target = 7;
        const FrHandle f = Open();
        const FrHandle bar = FrFrameGetChild(f, PT_FORM_ROSTER);
        for (u32 id : {PT_INVBAR_BUTTON, PT_INVBAR_EDIT})
            EXPECT_EQ(FrFrameIsEnabled(FrFrameGetChild(bar, id)) != 0, r.allowed) << id << " kind " << r.kind;
        // A refused invitation hides the button as well as disabling it, whereas the edit box is
        // checked for being disabled alone.
        EXPECT_EQ(FrFrameIsShown(FrFrameGetChild(bar, PT_INVBAR_BUTTON)) != 0, r.allowed);
        FrFrameDestroy(f);
    }
}

// Join panel and divider along the bottom, the buttons stacked above them
// and centred, the invitation bar filling the rest; the measure adds them up.
TEST_F(FormationTest, LayoutOfA300By400Formation) {
    g.members = 2;  // the leave button takes part from two members on
    const FrHandle f = Open();
    // Opens the join panel, as without it neither the panel nor the divider would be placed.
    FrFrameNotifyParent(FrFrameGetChild(f, PT_FORM_JOIN), 6, 1, 0);
    Paint();
    // The gap is half the font height rounded up, so a height of 15 gives 8. This local hides the
    // global g for the rest of the test, so the scripted state has to be set above.
    const float g = std::ceil(FrFrameGetFontHeight(f) / 2);
    struct Box {
        float left, bottom, right, top;
    };
    // Coordinates grow upwards from the formation's bottom edge, so y is the bottom and y plus the
    // height is the top.
    auto box = [&](u32 id) {
        FrPoint p{0, 0};
        FrSize s{0, 0};
        FrFrameGetGeometry(FrFrameGetChild(f, id), &p, &s, nullptr, nullptr);
        return Box{p.x, p.y, p.x + s.width, p.y + s.height};
    };
    const Box join = box(PT_FORM_JOIN), divider = box(PT_FORM_DIVIDER), enter = box(PT_FORM_ENTER),
              leave = box(PT_FORM_LEAVE), remove = box(PT_FORM_REMOVE), bar = box(PT_FORM_ROSTER);
    EXPECT_FLOAT_EQ(join.left, 0);
    EXPECT_FLOAT_EQ(join.bottom, g);
    EXPECT_FLOAT_EQ(divider.bottom, join.top + g);
    EXPECT_FLOAT_EQ(divider.left, 0);
    EXPECT_FLOAT_EQ(divider.right, 300);
    // The buttons touch the divider and one another; the gap appears just below the join panel and
    // below the divider.
    EXPECT_FLOAT_EQ(enter.bottom, divider.top);
    EXPECT_FLOAT_EQ(leave.bottom, enter.top);
    EXPECT_FLOAT_EQ(remove.bottom, leave.top);
    for (const Box& b : {enter, leave, remove}) {
        EXPECT_NEAR((b.left + b.right) / 2, 150, 0.5f);
        // The buttons are at least 120 wide, whatever their text needs.
        EXPECT_GE(b.right - b.left, 120);
    }
    EXPECT_FLOAT_EQ(bar.bottom, remove.top);
    EXPECT_FLOAT_EQ(bar.top, 400);
    EXPECT_FLOAT_EQ(bar.left, 0);
    EXPECT_FLOAT_EQ(bar.right, 300);

    FrSize want{0, 0};
    FrFrameMeasure(&want, f, FrSize{300, 0});
    FrSize barWant{0, 0};
    FrFrameMeasure(&barWant, FrFrameGetChild(f, PT_FORM_ROSTER), FrSize{300, 0});
    const float parts = (join.top - join.bottom) + (divider.top - divider.bottom) + (enter.top - enter.bottom) +
                        (leave.top - leave.bottom) + (remove.top - remove.bottom);
    EXPECT_FLOAT_EQ(want.width, 300);
    // The bar counts with its own measured height, not the stretched one it got when placed, and
    // the gap enters the sum three times.
    EXPECT_FLOAT_EQ(want.height, parts + 3 * g + barWant.height);
}

// Placements against a model of the placement words written from the
// layout's description: with and without the mode panel and the join panel,
// the leave button greyed or not, at the usual size and a smaller one.
TEST_F(FormationTest, PlacementsFollowThePythonModel) {
    static u32 mode;
    static PtFormationOps ops;
    // Copies a complete table and changes one answer, so the other operations stay filled in when
    // this table is installed.
    ops = PtFormationN();
    ops.modeAvailable = [] { return mode; };
    PtFormationSetOps(&ops);
    const struct {
        float width, height;
        u32 mode, members;
        bool join;
    } cases[] = {{300, 400, 0, 2, true}, {300, 400, 1, 1, false}, {300, 400, 1, 2, true}, {240, 220, 1, 1, true}};
    // The order matters: it is the order of the words in both the input and the result line, and
    // those lines are compared as whole strings.
    const std::pair<const char*, u32> names[] = {{"mode", PT_FORM_MODE},     {"join", PT_FORM_JOIN},
                                                 {"divider", PT_FORM_DIVIDER}, {"search", PT_FORM_SEARCH},
                                                 {"enter", PT_FORM_ENTER},   {"leave", PT_FORM_LEAVE},
                                                 {"remove", PT_FORM_REMOVE}, {"bar", PT_FORM_ROSTER}};
    std::string input;
    std::vector<std::string> got;
    for (const auto& c : cases) {
        mode = c.mode;
        g.members = c.members;
        const FrHandle f = Control(root, PtFormationProc, 0, 0, "formation", {0, 0, c.width, c.height});
        Deliver();
        if (c.join)
            FrFrameNotifyParent(FrFrameGetChild(f, PT_FORM_JOIN), 6, 1, 0);
        Paint();
        std::ostringstream in, out;
        in << c.width << " " << c.height << " " << std::ceil(FrFrameGetFontHeight(f) / 2);
        for (const auto& [name, id] : names) {
            const FrHandle child = FrFrameGetChild(f, id);
            // Other children count just while enabled, so a closed join panel drops out of both
            // lines, but a greyed button that is shown still takes up room in the stack.
            const bool button = id == PT_FORM_SEARCH || id == PT_FORM_ENTER || id == PT_FORM_LEAVE ||
                                id == PT_FORM_REMOVE;  // greyed but shown buttons keep their place
            if (!child || !(FrFrameIsEnabled(child) || (button && FrFrameIsShown(child))))
                continue;
            FrSize want{0, 0}, size{0, 0};
            FrPoint at{0, 0};
            // The model receives the measured wishes and not the final sizes, so it has to work
            // out the placement by itself.
            FrFrameMeasure(&want, child, FrSize{c.width, 0});
            FrFrameGetGeometry(child, &at, &size, nullptr, nullptr);
            in << " " << name << ":" << want.width << "," << want.height;
            // Writes name, left, bottom, right and top; tellp is 0 for the first entry, which
            // avoids a leading space that would fail the comparison.
            out << (out.tellp() ? " " : "") << name << " " << at.x << " " << at.y << " " << at.x + size.width << " "
                << at.y + size.height;
        }
        input += in.str() + "\n";
        got.push_back(out.str());
        FrFrameDestroy(f);
        Deliver();
    }
    // Starts as a failure, so a status that is not filled in cannot pass. The cases go through the
    // script in one run, one input line per case.
    int status = -1;
    const std::vector<std::string> want =
        TestOracleLines("tests/Ui/PartyAgents/Party/formation_layout_oracle.py", input, &status);
    ASSERT_EQ(status, 0);
    // Guards the indexing below against a script that printed fewer lines than there are cases.
    ASSERT_GE(want.size(), got.size());
    // Reads the input again in step with the results, so a mismatch prints the sizes and wishes
    // that led to it.
    std::istringstream asked(input);
    for (size_t i = 0; i < got.size(); ++i) {
        std::string line;
        std::getline(asked, line);
        EXPECT_EQ(got[i], want[i]) << line;
    }
}

}  // namespace PtFormationTest
