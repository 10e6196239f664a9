// The game view's mouse: buttons, pointer, look and wheel with their
// guards; the world click; the agent-clicked events; the interaction rule
// with its click counter; the name and second filters; drag answers and
// drops onto the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "tests/Ui/Game/GmCoreActionKit.h"

namespace GmViewMouseTest {

using gmcore::Agent;
using gmcore::G;
using gmviewinput::W;
using Log = std::vector<std::string>;

// Mouse, drag and tick messages go to the record behind the handle, and their payloads are passed
// as pointers to locals, so the view has to be done with them by the time this call returns.
u32 ToView(FrHandle frame, u32 id, FrParam w, FrParam l) {
    return FrMsgSendTop(FrHandleToRecord(frame), id, w, l);
}

// Used as an x coordinate for a pointer that is not at any place in the view.
constexpr float kInf = std::numeric_limits<float>::infinity();
// The clock that the view reads through its neighbour table. It must stay above 60000, because the
// drop test subtracts up to 60000 from it and u32 would wrap.
u32 g_now = 100000;

Agent Char(u32 allegiance, u32 state = 0, u32 player = 0) {
    Agent a;
    a.allegiance = allegiance;
    a.state = state;
    a.player = player;
    return a;
}
Agent Of(u32 kind, u32 gadgetFlags = 0) {
    Agent a;
    a.kind = kind;
    a.gadgetFlags = gadgetFlags;
    return a;
}

// Builds on the shared view fixture and adds a fixed cast of agents, a scripted clock and senders
// for each kind of input. The senders that return a Log clear it first, so the result holds just
// the calls caused by that one message.
class GmViewMouseTest : public gmviewinput::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        scope = std::make_unique<gmcore::Scope>();
        // The table is static because its address is handed to the view, and it has to outlive
        // this function. It starts as a copy of the table in use, so the logging entries already
        // installed stay and just the clock is replaced.
        static GmViewNeighbours vn;
        vn = *GmViewNeighboursInUse();
        vn.now = [] { return g_now; };
        GmViewSetNeighbours(&vn);
        // Set before Open, since the view reads the map while it is being created.
        W().map.instanceType = 1;
        // Agent 5 is the player's own character. The others give one example per case of the rule:
        // allegiances 1, 2, 3, 6 and 7, a dead character, an item, and gadgets with and without
        // flag 4. Id 99 is left out on purpose and stands for an agent that is not live.
        G().agents = {{5, Char(1)},
                      {21, Char(2, 0, 7)},
                      {22, Char(3)},
                      {23, Char(1)},
                      {24, Of(GM_VIEW_KIND_GADGET, 4)},
                      {25, Of(GM_VIEW_KIND_ITEM)},
                      {26, Char(6)},
                      {27, Char(2, GM_CHAR_STATE_DEAD)},
                      {28, Char(7)},
                      {29, Of(GM_VIEW_KIND_GADGET)}};
        FrFrameSubscribe(listener, GM_VIEW_HINT_EVENT);
        Open();
    }
    // The scope is released last, so its scripted state still exists while the base class tears
    // down.
    void TearDown() override {
        ViewTest::TearDown();
        scope.reset();
    }
    // Returns the view's module state by reference. Tests write to it directly to enter a mode
    // without going through the messages that normally lead there.
    GmViewState& S() { return *GmViewGetState(); }
    // The message's fields are filled in a different order from the parameters. Button is 0 left,
    // 1 right, 2 middle, while held is a mask with 1, 2 and 4 for the same buttons. For the wheel
    // message the button field carries the signed delta.
    Log Mouse(u32 id, u32 button, u32 held, float x = 0.5f, float y = -0.25f, u32 doubleClick = 0,
              u32 modifiers = 0, u32 over = 1) {
        W().log.clear();
        const FrMouseMsg m{button, doubleClick, x, y, over, held, modifiers};
        ToView(view, id, FrParam(&m), 0);
        return W().log;
    }
    // Calls the rule directly, so neither the selection nor the click event that precedes it in a
    // real click shows up in the log.
    Log Interact(AgentId agent, u32 forced, u32 flags) {
        W().log.clear();
        GmViewInteract(agent, forced, flags);
        return W().log;
    }
    // The payload is two words, flags first and then the agent or player id.
    void Event(u32 code, u32 flags, u32 value) {
        const u32 words[2] = {flags, value};
        FrMsgBroadcast(code, FrParam(words), 0);
    }
    // The view answers by writing through an address carried as an integer in the message. The
    // preset of -1 lets a test tell a refusal, which writes 0, from a kind the view leaves
    // unanswered, which keeps -1.
    i32 Drag(u32 kind, const u32* payload, i32 preset = -1) {
        i32 answer = preset;
        FrDragMsg d{0.25f, 0.5f, kind, payload, reinterpret_cast<intptr_t>(&answer), 0, 0};
        ToView(view, FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        return answer;
    }
    // Here the answer cell is an input: it holds what the drag was told before the button was
    // released, so a test can drop with any answer without sending progress messages first.
    Log Drop(u32 kind, const u32* payload, i32 answer) {
        W().log.clear();
        FrDragMsg d{0.25f, 0.5f, kind, payload, reinterpret_cast<intptr_t>(&answer), 0, 0};
        ToView(view, FR_MSG_DROP, FrParam(&d), 0);
        return W().log;
    }
    std::unique_ptr<gmcore::Scope> scope;
};

// Matches at position 0 only, so an entry that merely contains the prefix later on is kept. The
// log is taken by value, and the caller's copy is unchanged.
Log Without(Log log, const std::string& prefix) {
    log.erase(std::remove_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }),
              log.end());
    return log;
}

TEST_F(GmViewMouseTest, ButtonsLookAndWheelWithTheirGuards) {
    struct Row {
        const char* name;
        u32 button, held, observing, overlay, cinematic;
        Log want;
    };
    // The pick filter 100673243 is 0x60026db. An observer's filter, 67118811 or 0x40026db, is the
    // same without 0x2000000. The last entry gives the held mask and then 1 for a press.
    const Log click = {"clearFocus", "pick 100673243 0.5,-0.25", "noteClick", "ground 0.5,-0.25", "buttons 1 1"};
    // The rows show that a second held button changes the meaning: left with right held gives hold
    // instead of a world click, and right or middle pressed while the other is down starts no new
    // camera lock. Observers may turn the camera, but no buttons entry is logged for them.
    const std::vector<Row> rows = {
        {"left alone: the world click", 0, 1, 0, 0, 0, click},
        {"left with the right held", 0, 3, 0, 0, 0, {"hold", "buttons 3 1"}},
        {"left with the right held, observing", 0, 3, 1, 0, 0, {}},
        {"right", 1, 2, 0, 0, 0, {"cam 4 1", "lock 1", "buttons 2 1"}},
        {"right with the middle held", 1, 6, 0, 0, 0, {"buttons 6 1"}},
        {"middle", 2, 4, 0, 0, 0, {"cam 4 1", "lock 2", "buttons 4 1"}},
        {"middle with the right held", 2, 6, 0, 0, 0, {"buttons 6 1"}},
        {"right, observing", 1, 2, 1, 0, 0, {"cam 4 1", "lock 1"}},
        {"overlay fully open", 1, 2, 0, 1, 0, {}},
        {"cinematic", 0, 1, 0, 0, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        S().observing = r.observing;
        W().cinematic = r.cinematic;
        FrHandle overlay = 0;
        if (r.overlay) {
            // User data 2 marks the overlay as fully open, the state in which it takes mouse input
            // away from the view.
            overlay = FrFrameCreate(view, 0, GM_VIEW_WORLD_MAP, gmviewinput::HudRecorder, 0, nullptr);
            FrFrameSetUserData(overlay, 2);
        }
        EXPECT_EQ(Mouse(FR_MSG_MOUSE_DOWN, r.button, r.held), r.want);
        // The wheel is swallowed as well while the overlay is open. The overlay is then destroyed
        // so that the next row starts without it.
        if (overlay) {
            EXPECT_EQ(Mouse(FR_MSG_WHEEL, u32(-240), 0), Log{});
            FrFrameDestroy(overlay);
        }
    }
    // The last row leaves the cinematic on, which would block the messages below.
    S().observing = 0;
    W().cinematic = 0;
    EXPECT_EQ(Mouse(FR_MSG_MOUSE_UP, 0, 0), (Log{"release", "buttons 0 0"}));
    // The middle button goes up while the left is still down, so the mask that is passed on is 1
    // and not 0.
    EXPECT_EQ(Mouse(FR_MSG_MOUSE_UP, 2, 1), (Log{"cam 4 0", "buttons 1 0"}));
    // The delta counts 120 per notch, so -240 becomes -2.
    EXPECT_EQ(Mouse(FR_MSG_WHEEL, u32(-240), 0), (Log{"camWheel -2"}));
    EXPECT_EQ(Mouse(FR_MSG_LOCKED_MOVE, 0, 2, 3.0f, -1.0f), (Log{"look 2 3,-1"}));
    // The pointer is module state: a repeat of this test would find it here.
    S().pointer[0] = S().pointer[1] = 0.0f;
    // Starting from the skill-drag flag alone and comparing the whole word shows that a plain move
    // ends the skill drag as well as setting the two pointer flags.
    S().flags = GM_VIEW_SKILL_DRAG;
    EXPECT_EQ(Mouse(FR_MSG_MOUSE_MOVE, 5, 0, 0.75f, 0.5f), (Log{"mouseMove 0.75,0.5"}));
    EXPECT_EQ(S().flags, GM_VIEW_POINTER_MOVED | GM_VIEW_POINTER_OVER);
    // The move above stored 0.75, 0.5 as the pointer, so repeating it is no movement, and with
    // over at 0 the second flag stays clear too.
    S().flags = 0;
    Mouse(FR_MSG_MOUSE_MOVE, 5, 0, 0.75f, 0.5f, 0, 0, 0);
    EXPECT_EQ(S().flags, 0u);  // same place, not over the view
    S().observing = 1;
    EXPECT_EQ(Mouse(FR_MSG_MOUSE_UP, 0, 0), Log{});
    W().cinematic = 1;
    EXPECT_EQ(Mouse(FR_MSG_WHEEL, 120, 0), Log{});
}

TEST_F(GmViewMouseTest, WorldClick) {
    // The buttons entries are dropped because the first test already checks them, which leaves the
    // steps of the click itself.
    auto click = [&](float x, u32 doubleClick = 0, u32 modifiers = 0) {
        return Without(Mouse(FR_MSG_MOUSE_DOWN, 0, 1, x, -0.25f, doubleClick, modifiers), "buttons");
    };
    // A pointer at infinity stops the click before the focus is cleared or anything is picked.
    EXPECT_EQ(click(kInf), Log{});
    // With all three modifier bits and the switch on, a camera focus.
    G().pickSwitch = 1;
    G().pickedCharacter = 26;
    // Modifiers 7 are the three bits together. This path picks with the narrower filter 219, or
    // 0xdb, and ends there: when the picked id is not live, the click does not fall through to a
    // walk on the ground.
    EXPECT_EQ(click(0.5f, 0, 7), (Log{"clearFocus", "pick 219 0.5,-0.25", "camFocus 26"}));
    G().pickedCharacter = 99;  // not live
    EXPECT_EQ(click(0.5f, 0, 7), (Log{"clearFocus", "pick 219 0.5,-0.25"}));
    G().pickSwitch = 0;
    // An agent: the click event, which the view itself answers.
    G().picked = 22;
    // Agent 22 has allegiance 3, so its click also runs the interaction. The checks therefore look
    // for single entries and do not compare the whole log.
    Log got = click(0.5f);
    EXPECT_EQ(got[0], "clearFocus");
    EXPECT_NE(std::find(got.begin(), got.end(), "b0 2 22"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "select 22"), got.end());
    got = click(0.5f, 1);
    // A double click carries both bits, 2 for single and 1 for double, hence 3.
    EXPECT_NE(std::find(got.begin(), got.end(), "b0 3 22"), got.end());
    // Observing picks with the observer's filter and never walks.
    G().picked = 0;
    S().observing = 1;
    EXPECT_EQ(click(0.5f), (Log{"clearFocus", "pick 67118811 0.5,-0.25"}));
    S().observing = 0;
    // The ground: not while action 208 is held, nor with preference 23 off, nor on map 467.
    for (u32 bit : {u32(GM_VIEW_ANNOUNCE_HELD), u32(GM_VIEW_GROUND_NO_WALK)}) {
        S().flags |= bit;
        EXPECT_EQ(click(0.5f), (Log{"clearFocus", "pick 100673243 0.5,-0.25"}));
        // Cleared again so that each flag is shown to stop the walk by itself. The pick still
        // happens; just the ground step after it is left out.
        S().flags &= ~bit;
    }
    W().map.mapId = GM_VIEW_NO_GROUND_WALK_MAP;
    EXPECT_EQ(click(0.5f), (Log{"clearFocus", "pick 100673243 0.5,-0.25"}));
    // The neighbouring map id walks as usual, so the exception is for that one map.
    W().map.mapId = 466;
    EXPECT_EQ(click(0.5f), (Log{"clearFocus", "pick 100673243 0.5,-0.25", "noteClick", "ground 0.5,-0.25"}));
}

TEST_F(GmViewMouseTest, AgentAndPlayerClickedEvents) {
    // Player 7 is in the party and is played by agent 21, while agent 23 is a party member without
    // a player. The first is announced by player number and the second by agent id.
    G().partyPlayers = {{7, 21}};
    G().partyAgents = {23};
    // Dropping entries that start with b removes the echo of the broadcast itself, such as b0 2
    // 22, and leaves what the view did in response.
    auto event = [&](u32 code, u32 flags, u32 value) {
        W().log.clear();
        Event(code, flags, value);
        return Without(W().log, "b");
    };
    EXPECT_EQ(event(GM_VIEW_SELECT_AGENT, 4, 21), (Log{"select 21", "72 7"}));
    EXPECT_EQ(event(GM_VIEW_SELECT_AGENT, 4, 23), (Log{"select 23", "70 23"}));
    EXPECT_EQ(event(GM_VIEW_SELECT_PLAYER, 4, 7), (Log{"select 21", "72 7"}));
    EXPECT_EQ(event(GM_VIEW_SELECT_AGENT, 4, 99), Log{});  // not live, no party
    // A single click notes the interaction and interacts: a gadget acts.
    EXPECT_EQ(event(GM_VIEW_SELECT_AGENT, 2, 24), (Log{"select 24", "noteInteract", "noteClick", "85 24 0"}));
    // A double click from a window without the single flag selects only.
    EXPECT_EQ(event(GM_VIEW_SELECT_AGENT, 1, 24), (Log{"select 24"}));
    // While this flag is set the agent is still selected, but the party announcement is left out.
    S().flags |= GM_VIEW_ANNOUNCE_HELD;
    EXPECT_EQ(event(GM_VIEW_SELECT_AGENT, 4, 21), (Log{"select 21"}));
    // The answer starts at 7, so the 1 must have been written by the view, and the second question
    // must in turn overwrite that 1 with 0.
    u32 answer = 7;
    FrMsgBroadcast(GM_VIEW_ASK_ANNOUNCE_HELD, 0, FrParam(&answer));
    EXPECT_EQ(answer, 1u);
    S().flags &= ~GM_VIEW_ANNOUNCE_HELD;
    FrMsgBroadcast(GM_VIEW_ASK_ANNOUNCE_HELD, 0, FrParam(&answer));
    EXPECT_EQ(answer, 0u);
}

TEST_F(GmViewMouseTest, InteractionRule) {
    // Flags of 0 stand for the interaction key, as opposed to a click. Forced asks for going to
    // the agent instead of acting on it.
    struct Row {
        const char* name;
        AgentId agent;
        u32 forced, flags, modifier;
        Log want;
    };
    const u32 single = GM_CLICK_SINGLE, twice = GM_CLICK_SINGLE | GM_CLICK_DOUBLE;
    // The modifier is ignored on a single click: the gadget gets 85 24 0 with it down, but 85 24 1
    // on a double click. The noteClick entry appears just for single clicks that lead to an
    // action.
    const std::vector<Row> rows = {
        {"single on allegiance 2 only selects", 21, 0, single, 1, {}},
        {"double on allegiance 2 goes there", 21, 0, twice, 0, {"55 21"}},
        {"double with the modifier announces the going", 21, 0, twice, 1, {"55 21", "39 3 21"}},
        {"single on allegiance 1 only selects", 23, 0, single, 0, {}},
        {"single on allegiance 3 acts", 22, 0, single, 1, {"noteClick", "55 22"}},
        {"single on allegiance 6 acts", 26, 0, single, 0, {"noteClick", "61 26 0"}},
        {"single on a gadget", 24, 0, single, 1, {"noteClick", "85 24 0"}},
        {"double on a gadget with the modifier", 24, 0, twice, 1, {"85 24 1"}},
        {"key on an item", 25, 0, 0, 0, {"67 25 0"}},
        {"forced on a gadget walks there", 24, 1, 0, 0, {"walkTo 24"}},
        {"forced on an item walks there", 25, 1, 0, 0, {"walkTo 25"}},
        {"forced on allegiance 6 goes there", 26, 1, 0, 0, {"55 26"}},
        {"forced on allegiance 1 stays kind 1", 23, 1, 0, 1, {"55 23", "39 3 23"}},
        {"no action: announces with the modifier", 28, 0, 0, 1, {"39 10 28"}},
        {"no action without the modifier", 28, 0, 0, 0, {}},
        {"no action, single: no announcement", 28, 0, single, 1, {}},
        {"dead character", 27, 0, twice, 1, {"walkTo 27", "39 3 27"}},
        {"own character announces", 5, 0, 0, 1, {"39 10 5"}},
        {"not live", 99, 0, 0, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        G().modifier = r.modifier;
        EXPECT_EQ(Interact(r.agent, r.forced, r.flags), r.want);
    }
    // The own character dead, or action 208 held: announcements only.
    G().modifier = 1;
    G().agents[5].state = GM_CHAR_STATE_DEAD;
    // A dead target is announced as 0 and other agents without an action as 10. Forcing makes no
    // difference here, and a single click stays silent even with the modifier down.
    EXPECT_EQ(Interact(27, 0, 0), (Log{"39 0 27"}));
    EXPECT_EQ(Interact(24, 1, 0), (Log{"39 10 24"}));
    EXPECT_EQ(Interact(24, 0, GM_CLICK_SINGLE), Log{});
    G().agents[5].state = 0;
    S().flags |= GM_VIEW_ANNOUNCE_HELD;
    EXPECT_EQ(Interact(24, 0, 0), (Log{"39 10 24"}));
    S().flags &= ~GM_VIEW_ANNOUNCE_HELD;
    // Preference 21 off: single clicks do nothing, double clicks act.
    S().flags |= GM_VIEW_PREF21_OFF;
    EXPECT_EQ(Interact(24, 0, GM_CLICK_SINGLE), Log{});
    EXPECT_EQ(Interact(24, 0, GM_CLICK_SINGLE | GM_CLICK_DOUBLE), (Log{"85 24 1"}));
    S().flags &= ~GM_VIEW_PREF21_OFF;
    S().observing = 1;
    EXPECT_EQ(Interact(24, 0, 0), Log{});
}

TEST_F(GmViewMouseTest, FiveClicksWithoutActionShowTheHintOnceAndRestart) {
    G().slotItem = 77;
    G().slotFlags = GM_CORE_SLOT_ITEM_FLAG;  // allegiance 2: kind 0
    W().map.field[2] = 7;
    // Counts the hint broadcasts, which reach the log through the listener subscribed in SetUp.
    auto hints = [&] { return std::count(W().log.begin(), W().log.end(), "de 268435456"); };
    W().log.clear();
    for (int k = 0; k < 5; ++k)
        GmViewInteract(21, 0, 0);
    EXPECT_EQ(hints(), 1);
    EXPECT_EQ(std::count(W().log.begin(), W().log.end(), "42 21 0"), 5);
    // Showing the hint puts the counter back to 0, so another five clicks are needed before it can
    // appear again.
    EXPECT_EQ(S().clickCounter, 0.0f);
    // The count decays by one a second.
    W().log.clear();
    // Four clicks, less one for the second that passes, leave 3. The next click makes 4 and shows
    // nothing; the one after makes 5 and shows the hint.
    for (int k = 0; k < 4; ++k)
        GmViewInteract(21, 0, 0);
    const FrTickRecord tick{1.0f, 1.0f};
    ToView(view, FR_MSG_TICK, FrParam(&tick), 0);
    GmViewInteract(21, 0, 0);
    EXPECT_EQ(hints(), 0);
    GmViewInteract(21, 0, 0);
    EXPECT_EQ(hints(), 1);
    // Forced interaction skips the count; so does a map with field 16 bit 0x40000.
    W().log.clear();
    // Six calls would pass the limit of five if they counted, so a count of 0 hints shows that
    // they do not.
    for (int k = 0; k < 6; ++k)
        GmViewInteract(21, 1, 0);
    W().map.field[4] = 0x40000;
    for (int k = 0; k < 6; ++k)
        GmViewInteract(21, 0, 0);
    W().map.field[4] = 0;
    W().map.field[2] = 11;
    // Four clicks stay one short of five, so the check with child 94 hidden is made on the fifth.
    for (int k = 0; k < 4; ++k)
        GmViewInteract(21, 0, 0);
    EXPECT_EQ(hints(), 0);
    // Hidden by the player's layout: no hint.
    GmViewSetChildShown(view, 94, 0, GM_HIDE_LAYOUT);
    GmViewInteract(21, 0, 0);
    EXPECT_EQ(hints(), 0);
}

TEST_F(GmViewMouseTest, NameAndSecondFilters) {
    struct Row {
        u32 instance, observing, groups, selection, mask;
    };
    // Groups combine by OR: 0x8000 gives 0x2008 and 0x4000 gives 0xa000693, so 0xc000 gives
    // 0xa00269b. A selection takes 0x600 away from group 0x4000 but not from 0x2000, and observing
    // takes away 0x2000000.
    const std::vector<Row> rows = {
        {1, 0, 0x8000, 0, 0x2008},      {0, 0, 0x8000, 0, 0x2000001},   {1, 0, 0x4000, 0, 0xa000693},
        {1, 1, 0x4000, 0, 0x8000693},   {1, 0, 0x4000, 1, 0xa000093},   {0, 0, 0x4000, 0, 0x6a0},
        {0, 0, 0x4000, 1, 0xa0},        {0, 0, 0x2000, 1, 0x1000600},   {1, 0, 0xc000, 0, 0xa00269b},
        {0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.groups << " type " << r.instance);
        // The map is changed after the view was opened, so the filter has to ask for it at each
        // call and not keep what it saw at creation.
        W().map.instanceType = r.instance;
        S().observing = r.observing;
        EXPECT_EQ(GmViewNameFilter(r.groups, r.selection), r.mask);
    }
    S().observing = 0;
    W().map.instanceType = 1;
    W().log.clear();
    S().flags |= GM_VIEW_NAME_FILTER_HELD | GM_VIEW_ANNOUNCE_HELD;
    GmViewApplyNameFilter();
    W().map.field[4] = 0x40000;
    GmViewApplySecondFilter();
    S().observing = 1;
    GmViewApplySecondFilter();
    W().map.field[4] = 0;
    GmViewApplySecondFilter();
    // In hex the values are 0x2008, then 0xa00249f, the same without 0x2000000 once observing, and
    // 0x404 without the map's bit.
    EXPECT_EQ(W().log, (Log{"nameFilter 8200", "secondFilter 167781535", "secondFilter 134227103",
                            "secondFilter 1028"}));
    // Preference 59 changing applies it anew; other preferences do not.
    W().log.clear();
    for (u32 index : {58u, 59u}) {
        const u32 change[2] = {index, 0};
        FrMsgBroadcast(PR_EVENT_FLAG, FrParam(change), 0);
    }
    EXPECT_EQ(W().log, (Log{"secondFilter 1028"}));
}

TEST_F(GmViewMouseTest, DragAnswers) {
    // An item's values are its flags, its quantity, its model and a second value that must be 0
    // for a model item to be accepted.
    G().items = {{31, {0, 1}}, {32, {0x100, 1}}, {33, {0, 1, 5, 0}}, {34, {0, 1, 5, 2}}};
    const u32 plain = 31, noDrop = 32, model = 33, model2 = 34, record[3] = {1, 2, 3}, record8[3] = {1, 2, 8};
    struct Row {
        const char* name;
        u32 kind;
        const u32* payload;
        u32 instance, cinematic;
        i32 want;
    };
    // A want of -1 means that the view wrote nothing and the preset survived. The third record
    // field, at byte offset 8, is what separates the two kind 8 payloads.
    const std::vector<Row> rows = {
        {"kind 0", 0, nullptr, 1, 0, 1},
        {"gold", 3, nullptr, 1, 0, 5},
        {"gold in a district", 3, nullptr, 0, 0, 0},
        {"gold in a cinematic", 3, nullptr, 1, 1, 0},
        {"item", 5, &plain, 1, 0, 5},
        {"item with flag 0x100", 5, &noDrop, 1, 0, 0},
        {"item in a district", 5, &plain, 0, 0, 0},
        {"model item", 6, &model, 1, 0, 5},
        {"model item with a second value", 6, &model2, 1, 0, 0},
        {"model item without a model", 6, &plain, 1, 0, 0},
        {"kind 7", 7, nullptr, 0, 0, 5},
        {"kind 8 in a district", 8, record, 0, 0, 5},
        {"kind 8 with field 8 = 8", 8, record8, 0, 0, -1},
        {"kind 8 on a type-1 map", 8, record, 1, 0, -1},
        {"kind 9", 9, nullptr, 1, 0, 9},
        {"kind 10", 10, nullptr, 1, 0, 10},
        {"other kinds", 12, nullptr, 1, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        W().map.instanceType = r.instance;
        W().cinematic = r.cinematic;
        EXPECT_EQ(Drag(r.kind, r.payload), r.want);
    }
    W().cinematic = 0;
    // A skill over a gadget whose flags have 4.
    const u32 skill = 300;
    // Cleared so that the flags checked after the loop must come from the drag itself. They are
    // still set after the last, refused hover.
    S().flags = 0;
    for (auto [hover, want] : {std::pair<u32, i32>{24, 15}, {29, 0}, {21, 0}, {99, 0}}) {
        G().hover = hover;
        EXPECT_EQ(Drag(15, &skill), want) << hover;
    }
    EXPECT_EQ(S().flags & (GM_VIEW_POINTER_OVER | GM_VIEW_SKILL_DRAG), GM_VIEW_POINTER_OVER | GM_VIEW_SKILL_DRAG);
    EXPECT_EQ(S().pointer[0], 0.25f);
}

TEST_F(GmViewMouseTest, Drops) {
    G().items = {{31, {0x10, 1}}, {32, {0, 3}}, {33, {0, 1}}};
    const u32 flagged = 31, stack = 32, single = 33, skill = 300;
    G().gold = 1;
    // A single gold coin leaves nothing to choose and is dropped at once; from two on, a dialog
    // asks for the amount.
    EXPECT_EQ(Drop(3, nullptr, 5), (Log{"dropGold 1"}));
    EXPECT_EQ(Drop(3, nullptr, 0), Log{});
    G().gold = 2;
    EXPECT_EQ(Drop(3, nullptr, 5), (Log{"goldDialog 809 808"}));
    EXPECT_EQ(Drop(5, &flagged, 5), (Log{"removal 31 2"}));
    EXPECT_EQ(Drop(6, &stack, 5), (Log{"quantityDialog 32 806 807"}));
    EXPECT_EQ(Drop(5, &stack, 0), Log{});
    // One item: asked within 60 s of a sale, dropped at once after.
    S().saleTime = g_now - 59999;
    EXPECT_EQ(Drop(5, &single, 5), Log{});
    const FrHandle box = FrFrameGetChild(view, GM_VIEW_ITEM_QUESTION);
    ASSERT_TRUE(box);
    // The question box keeps the item id as its user data, which is how it knows what to drop when
    // it is confirmed.
    EXPECT_EQ(FrFrameGetUserData(box), single);
    // Removed so that the lookup after the next drop can prove that no new box was made.
    FrFrameDestroy(box);
    S().saleTime = g_now - 60000;
    EXPECT_EQ(Drop(5, &single, 5), (Log{"dropItem 33 1"}));
    EXPECT_FALSE(FrFrameGetChild(view, GM_VIEW_ITEM_QUESTION));
    // An open trade that answers asks every time.
    const FrHandle trade = FrFrameCreate(
        view, 0, GM_VIEW_TRADE_WINDOW,
        [](const FrMessage* msg, FrParam w, FrParam l) -> u32 {
            return msg->id == FR_MSG_CLASS_FIRST + 1 ? 1u : FrFrameDefProc(msg, w, l);
        },
        0, nullptr);
    EXPECT_EQ(Drop(5, &single, 5), Log{});
    EXPECT_TRUE(FrFrameGetChild(view, GM_VIEW_ITEM_QUESTION));
    FrFrameDestroy(trade);
    // A skill onto a live gadget under the pointer.
    G().hover = 24;
    EXPECT_EQ(Drop(15, &skill, 15), (Log{"skillOnGadget 24 300"}));
    EXPECT_EQ(Drop(15, &skill, 0), Log{});
    G().hover = 99;
    EXPECT_EQ(Drop(15, &skill, 15), Log{});
    // Kind 0 goes to the compass.
    const Log compass = Drop(0, &skill, 1);
    ASSERT_EQ(compass.size(), 1u);
    EXPECT_EQ(compass[0], "compass 64 drop 0.25 0.5 kind 0") << "the point, not the (absent) payload";
}

}  // namespace GmViewMouseTest
