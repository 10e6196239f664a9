// The view's unlock events into its "UnlockBlurb" queue, the item-kind
// preference flags, the hover hold, the world-map overlay's states, fades
// and timer, the start-menu slot actions and the children's notifications
// it answers itself, over a frame that passes its messages to the handlers
// as the view does.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Frame/FrNonclient.h"
#include "Client/Account/AcctCli.h"
#include "Client/Party/PyCli.h"
#include "Text/ConstTables.h"
#include "Text/TextCache.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBar.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "Base/rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewMouse.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/GmSelectMission.h"
#include "Ui/SkillsItems/Items/MarpConfirmRemoval.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace GmViewEvents7Test {

using namespace gmhudtest;

// The defaults describe a single item in bag 1, slot 0, with no flags set, so a table row written
// with designated initializers names just the fields it cares about. For example {.type = 3} still
// has quantity 1 and bag 1.
struct FakeItem {
    u32 flags = 0, quantity = 1, bag = 1, slot = 0, type = 0, field72 = 0, salvageKind = 0;
};

// Everything the fake neighbour functions read, and everything they record. They are captureless
// lambdas turned into plain function pointers, so this state has to be global. SetUp assigns a
// fresh World, so nothing is carried from one test to the next.
struct World {
    // The fake item readers for flags, quantity, bag, type and field72 use at(), which throws for
    // an id that is not in this map. A handler therefore has to ask exists() before it reads an
    // item that may have gone, or the test fails loudly.
    std::map<u32, FakeItem> items;
    std::map<u32, u32> agentPlayers;  // live agents and their players (0: none)
    // The clock starts at 100000 rather than 0 because SetUp subtracts 60000 from it for the last
    // sale time; with unsigned numbers a smaller start would wrap round.
    u32 instanceType = 0, mapField4 = 0, now = 100000, pref48 = 0;
    std::u16string agentName;  // empty: the agent is not active
    std::map<u32, u32> pets;   // pet -> owner agent
    u32 partyFlags = 0;
    u32 ownParty = 0, popupLimit = 5, mapField16 = 0, pref36 = 0;
    std::vector<u32> partyPlayers;
    std::vector<std::pair<u32, u32>> classMessages;  // {child id, class message} of stand-ins
    // One readable line for each outgoing request, in the order made. Most tests compare the whole
    // vector, so an extra call, a missing one or a changed order fails as surely as a wrong
    // argument.
    std::vector<std::string> calls;
    std::vector<u32> timers;
    std::vector<u32> trades;
    u32 target = 0;
    u32 hovered = 0;
} w;

// The strings built by the callers are what the tests compare letter by letter, so changing the
// wording in a fake function means changing the tables that expect it.
void Call(const std::string& s) {
    w.calls.push_back(s);
}

// The view's own part: timer 1 ends the overlay's fade-in.
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Creation and destruction are answered here and do not reach the handlers under test, which
    // are set up by GmViewEvents7Begin after the frame exists.
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_TIMER) {
        // The timer id is recorded before it is acted on, so a test can tell that a timer fired,
        // and also that a stopped one did not.
        const u32 id = reinterpret_cast<const FrTimerMessage*>(wparam)->id;
        w.timers.push_back(id);
        if (id == 1) {
            // These three steps finish the fade-in: the overlay frame's user data becomes the open
            // state, the view's flag is set, and the other children are hidden under the world-map
            // reason. The closing path has to undo the last two, which WorldMapOpensFadesAndCloses
            // checks through the flag and child 50.
            FrFrameSetUserData(FrFrameGetChild(msg->frame, GM_VIEW_WORLD_MAP), GM_WORLD_MAP_OPEN);
            GmViewGetState()->flags |= GM_VIEW_WORLD_MAP_OPEN;
            GmViewSetRangeShown(msg->frame, GM_HIDE_WORLD_MAP, 0);
        }
        return 0;
    }
    // The request is only noted here, not consumed: it still goes on to the handlers below. That
    // lets ChildNotificationRows check that the trade button sent it, while
    // TradeRequestKeepsTheSamePartnersWindow checks what the handler does with it.
    if (msg->id == GM_EVENT_TRADE_REQUEST)
        w.trades.push_back(*reinterpret_cast<const u32*>(wparam));
    u32 result = 0;
    // A non-zero return means the message was handled and result holds the answer. Otherwise the
    // message falls through to the default procedure, and result is not used.
    if (GmViewEvents7Message(msg, wparam, lparam, &result))
        return result;
    return FrFrameDefProc(msg, wparam, lparam);
}

class ViewEventsTest : public HudTest {
protected:
    // The order matters. The neighbour tables go in first, then the preferences are loaded, then
    // the view is created and its handlers begun, so no handler runs against the real game. The
    // view's state is cleared last, because beginning the view does not stand for a clean state.
    void SetUp() override {
        HudTest::SetUp();
        w = World{};
        static GmViewEvents7Neighbours n;
        // The table is static so that the address handed over outlives SetUp. It is assigned anew
        // from the defaults each time, since a static initializer would run just once and a change
        // made for one test would leak into the next.
        n = *GmViewEvents7DefaultNeighbours();
        n.setPrefFlag = [](u32 index, u32 value) { Call("pref " + std::to_string(index) + "=" + std::to_string(value)); };
        n.lastMapField4 = [] { return 0x40u; };
        n.target = [] { return w.target; };
        n.quit = [] { Call("quit"); };
        n.observePrompt = [](FrHandle) { Call("observe"); };
        n.toggleParty = [](FrHandle) { Call("party"); };
        n.itemRequest = [](u32 r) { Call("request " + std::to_string(r)); };
        // A post leaves two traces: the channel in w.calls, and the channel with a copy of the
        // words in g.chat. The copy keeps the check independent of how long the sender's buffer
        // lives.
        n.postChat = [](u32 channel, const TextWord* coded) {
            Call("chat " + std::to_string(channel));
            g.chat.emplace_back(channel, Copy(coded));
        };
        // Only index 4 has a name. Any other index gives null, which is how a test makes a
        // party-search entry that has already gone.
        n.searchEntryName = [](u32 index) -> const char16_t* { return index == 4 ? u"Mira" : nullptr; };
        // Player 9 is the one player with an agent, number 90. Player 8 appears in several tests
        // as the one without, for whom the trade start and the party-player event must do nothing.
        n.playerAgent = [](u32 player) { return player == 9 ? 90u : 0u; };
        n.addRecentPlayer = [](u32 player, u32 kind) { Call("recent " + std::to_string(player) + " " + std::to_string(kind)); };
        n.playSound = [](u32 file) { Call("sound " + std::to_string(file)); };
        // Reads one bit by its number. With w.partyFlags = 1u << 7, bit 7 answers 1 and bit 8
        // answers 0, so a test can grant exactly the flag a handler should be asking for.
        n.partyFlag = [](u32 bit) { return (w.partyFlags >> bit) & 1u; };
        n.ownPlayer = [] { return 2u; };
        // For an unknown pet the result is 0 and *owner is left as it was, so a handler that
        // ignored the result would work with whatever its own variable held.
        n.petOwner = [](u32 pet, u32* owner) {
            if (!w.pets.count(pet))
                return 0u;
            *owner = w.pets.at(pet);
            return 1u;
        };
        // Two agents lead to commander slots, 31 to slot 0 and 36 to slot 5, and the rest get -1
        // for no slot. Slot 0 is included because it is a valid slot that a test for non-zero
        // would miss.
        n.heroCommanderSlot = [](u32 agent) { return agent == 31 ? 0 : agent == 36 ? 5 : -1; };
        n.ownAgent = [] { return 1u; };
        // Records the child id and the modal flag, keeps the text in g.chat under channel 0, and
        // makes a real frame with that id. The frame is needed so that a test can see a second
        // error replace the first.
        n.errorDialog = [](FrHandle v, u32 child, const TextWord* text, u32 modal) {
            Call("error " + std::to_string(child) + " " + std::to_string(modal));
            g.chat.emplace_back(0, Copy(text));
            return FrFrameCreate(v, 0, child, frtest::kProc[1], 0, nullptr);
        };
        GmViewEvents7SetNeighbours(&n);
        static GmViewItemNeighbours it;
        it = *GmViewItemDefaultNeighbours();
        it.exists = [](u32 item) { return w.items.count(item) ? 1u : 0u; };
        it.flags = [](u32 item) { return w.items.at(item).flags; };
        it.quantity = [](u32 item) { return w.items.at(item).quantity; };
        it.bag = [](u32 item) { return w.items.at(item).bag; };
        // Walks the map in id order and returns the first item lying in that bag and slot, or 0
        // when the place is empty. Slot 255 matches none of the test items, so a move without a
        // chosen slot finds no other item.
        it.itemAt = [](u32 bag, u32 slot) {
            for (const auto& [id, item] : w.items)
                if (item.bag == bag && item.slot == slot)
                    return id;
            return 0u;
        };
        it.typeByte = [](u32 item) { return w.items.at(item).type; };
        it.field72 = [](u32 item) { return w.items.at(item).field72; };
        // Unlike its neighbours, this one accepts an id that is not in the map and answers 0,
        // because forgetting the kit sends kit 0 through the same path.
        it.salvageKind = [](u32 kit) { return w.items.count(kit) ? w.items.at(kit).salvageKind : 0u; };
        it.name = [](u32, u32) -> const TextWord* { return nullptr; };
        // A made-up but recognisable owner: item 8 belongs to inventory 1008. When 1008 turns up
        // in a recorded call, it can only have been looked up here.
        it.ownerInventory = [](u32 item) { return item + 1000; };
        it.upgradeRequest = [](u32 inv, u32 item) { Call("upgrade " + std::to_string(inv) + " " + std::to_string(item)); };
        it.iconForget = [](u32 item) { Call("forget " + std::to_string(item)); };
        it.iconUpdate = [](u32 item) { Call("icon " + std::to_string(item)); };
        it.equip = [](u32 item, u32 to) { Call("equip " + std::to_string(item) + " " + std::to_string(to)); };
        it.move = [](u32 item, u32 q, u32 bag, u32 slot) {
            Call("move " + std::to_string(item) + " " + std::to_string(q) + " " + std::to_string(bag) + " " +
                 std::to_string(slot));
        };
        it.dropItem = [](u32 item, u32 q) { Call("drop " + std::to_string(item) + " " + std::to_string(q)); };
        it.dropGold = [](u32 amount) { Call("gold " + std::to_string(amount)); };
        // The view's decisions, not the dialog's face: the stand-in keeps what it is handed.
        it.confirmProc = GmViewItemDialogStandInProc;
        it.quantityProc = GmViewItemDialogStandInProc;
        it.agentLive = [](u32 agent) { return w.agentPlayers.count(agent) ? 1u : 0u; };
        it.agentPlayer = [](u32 agent) { return w.agentPlayers.count(agent) ? w.agentPlayers.at(agent) : 0u; };
        it.allegiance = [](u32 agent) { return agent == 66 ? 3u : 1u; };
        it.ownAgent = [] { return 1u; };
        // The words live in a static so the returned pointer stays good after the call; the next
        // call overwrites them. An empty w.agentName gives null, the answer for an agent without a
        // name.
        it.agentName = [](u32) -> const TextWord* {
            static Words name;
            name = Lit(w.agentName);
            return w.agentName.empty() ? nullptr : name.data();
        };
        it.tradeCancel = [] { Call("trade cancel"); };
        it.tradeRequest = [](u32 agent) { Call("trade " + std::to_string(agent)); };
        GmViewItemSetNeighbours(&it);
        static GmViewPartyNeighbours pn;
        pn = *GmViewPartyDefaultNeighbours();
        pn.hasOwnParty = [] { return w.ownParty; };
        // Fills at most max entries and returns how many were written, so the caller's array is
        // not overrun however many players a test lists. The party number is recorded to show
        // which party was asked about.
        pn.partyPlayers = [](u32 party, u32* out, u32 max) {
            Call("players of " + std::to_string(party));
            u32 n = 0;
            for (u32 p : w.partyPlayers)
                if (n < max)
                    out[n++] = p;
            return n;
        };
        // The question itself is recorded, because one test has to prove that the limit is not
        // even asked for on the wrong kind of map. An empty w.calls shows it there.
        pn.observedPartyLimit = [] {
            Call("limit");
            return w.popupLimit;
        };
        pn.heroCommanderRefresh = [] { Call("commander refresh"); };
        pn.heroCommanderAdd = [](u32 hero) { Call("commander add " + std::to_string(hero)); };
        pn.heroCommanderRemove = [](u32 hero) { Call("commander remove " + std::to_string(hero)); };
        pn.skillListRecord = [](const void*) { Call("skill list"); };
        GmViewPartySetNeighbours(&pn);
        static GmViewMouseNeighbours m;
        // The mouse code gets the same item functions as the item handlers, so both halves of the
        // view see one set of items and their drops land in the same list.
        m = *GmViewMouseDefaultNeighbours();
        m.itemExists = it.exists;
        m.itemQuantity = it.quantity;
        m.itemFlags = it.flags;
        m.itemName = [](u32) -> const TextWord* { return nullptr; };
        m.dropItem = it.dropItem;
        GmViewMouseSetNeighbours(&m);
        // Notes the receiving frame's id with the class message number. That makes messages from
        // the view to its child windows visible without any real window behind them.
        GmViewSetStandInObserver([](FrHandle frame, u32 id, FrParam) {
            w.classMessages.emplace_back(FrFrameGetId(frame), id);
        });
        static GmViewNeighbours v;
        v = *GmViewDefaultNeighbours();
        v.setHovered = [](u32 agent) { w.hovered = agent; };
        // The output is cleared first, so a field that is not set below reads as zero. The numbers
        // in the World names are byte offsets of 32-bit fields: mapField4 goes to field[1] and
        // mapField16 to field[4].
        v.mapInfo = [](GmViewMapInfo* out) {
            *out = {};
            out->instanceType = w.instanceType;
            out->field[1] = w.mapField4;
            out->field[4] = w.mapField16;
        };
        v.now = [] { return w.now; };
        // Only flags 48 and 36 can be set by a test; every other preference reads as 0. Writes go
        // to w.calls through setPrefFlag and do not change what is read here.
        v.prefFlag = [](u32 index) { return index == 48 ? w.pref48 : index == 36 ? w.pref36 : 0u; };
        GmViewSetNeighbours(&v);
        GmStartMenuSetWorldSource([] { return GmStartMenuWorld{}; });
        // The windows remember their open state in the preferences.
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        // Preference changes are kept in memory only: the broadcast and both timer functions do
        // nothing. The reset and load that follow run after this table is in place, so they use it
        // too.
        pr.broadcast = [](u32, const void*, u32) {};
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();
        view = FrFrameCreate(parent, 0, 0, ViewProc, 0, nullptr);
        FrFrameSetRect(view, {0, 0}, {1600, 1200});
        GmViewEvents7Begin(view);
        // The view's state is the module's: another test's hide reasons go.
        GmViewGetState()->flags = 0;
        // Exactly one minute before now, which is the first moment at which a drop no longer asks.
        // With the clock at 100000 this is 40000, so tests that do not deal with sales are not
        // stopped by the question.
        GmViewGetState()->saleTime = w.now - 60000;
        GmViewGetState()->dialogAgent = 0;
        GmViewGetState()->observing = 0;
        GmViewGetState()->popupCount = 0;
        std::memset(GmViewGetState()->hideMask, 0, sizeof GmViewGetState()->hideMask);
    }
    void TearDown() override {
        // The view goes while the fake neighbours are still installed, because destroying it and
        // its children sends notifications that handlers answer. Were the tables put back first,
        // those answers would reach the real functions.
        FrFrameDestroy(view);
        GmViewEvents7SetNeighbours(nullptr);
        GmViewItemSetNeighbours(nullptr);
        GmViewPartySetNeighbours(nullptr);
        GmViewMouseSetNeighbours(nullptr);
        GmViewSetStandInObserver(nullptr);
        GmViewSetNeighbours(nullptr);
        GmStartMenuSetWorldSource(nullptr);
        PrSetNeighbours(nullptr);
        PrTestReset();
        HudTest::TearDown();
    }
    FrHandle Queue96() { return FrFrameGetChild(view, GM_VIEW_UNLOCK_QUEUE); }
    // Counts the notices by their frame procedure, so that other frames the queue may own are not
    // counted. Relation 1 starts the walk at the first child and relation 5 goes on to the next
    // one.
    u32 Items() {
        u32 n = 0;
        for (FrHandle c = FrFrameGetRelative(Queue96(), 1, 0); c; c = FrFrameGetRelative(Queue96(), 5, c))
            n += FrFrameHasProc(c, GmUnlockBlurbProc) ? 1 : 0;
        return n;
    }
    // Sends a notification as if from the child with this id. If the view has no such child, a
    // plain frame is made in its place and stays, so a row can test the answer without opening the
    // real window, and later calls reuse that frame.
    void Notify(u32 childId, u32 code, FrParam value = 0, FrParam second = 0) {
        FrHandle c = FrFrameGetChild(view, childId);
        if (!c)
            c = FrFrameCreate(view, 0, childId, frtest::kProc[1], 0, nullptr);
        FrFrameNotifyParent(c, code, value, second);
    }

    FrHandle view = 0;
};

TEST_F(ViewEventsTest, UnlockEventsQueueNoticesOfTheirKinds) {
    const u32 skill[2] = {5, 0}, mapNo[2] = {7, 0}, mapYes[2] = {7, 1}, hero[4] = {3, 0, 0, 0};
    const Words name = Lit(u"Helm");
    const AcctCliUnlockEvent item{1, name.data(), nullptr, 9};
    FrMsgBroadcast(GM_EVENT_UNLOCK_SKILL, FrParam(skill), 0);
    // The queue does not exist until an unlock needs it; the first event creates it. Its handle is
    // kept so that the later comparison can show that three more notices join the same queue
    // instead of making a new one.
    const FrHandle queue = Queue96();
    ASSERT_NE(queue, 0u);
    EXPECT_TRUE(FrFrameHasProc(queue, UiFrameQueueProc));
    EXPECT_TRUE(FrFrameTestStyle(queue, UI_QUEUE_STYLE_TRANSIENT));
    EXPECT_EQ(Items(), 1u);
    FrMsgBroadcast(GM_EVENT_UNLOCK_MAP, FrParam(mapNo), 0);  // a zero second word: none
    EXPECT_EQ(Items(), 1u);
    FrMsgBroadcast(GM_EVENT_UNLOCK_MAP, FrParam(mapYes), 0);
    FrMsgBroadcast(GM_EVENT_UNLOCK_HERO, FrParam(hero), 0);
    FrMsgBroadcast(GM_EVENT_UNLOCK_ITEM, FrParam(&item), 0);
    EXPECT_EQ(Queue96(), queue);
    EXPECT_EQ(Items(), 4u);
    // Four notices are waiting, yet after the delivery there is one chat line and one image, 9,
    // taken from the item event's last field.
    Deliver();
    EXPECT_EQ(g.images, std::vector<u32>{9});
    ASSERT_EQ(g.chat.size(), 1u);  // only the first shows
    // The expected text is built the same way the handler should build it: text 1159 with the name
    // of skill 5, the first word of the event, as its coded argument. Comparing coded words avoids
    // depending on any language.
    const Words skillName = Copy(TextEncodeId(ConstSkillGet(5)->name));
    EXPECT_EQ(g.chat[0].second, Copy(TextEncodeIdArgs(1159, {TextArgCoded(10, skillName.data())})));
}

TEST_F(ViewEventsTest, ItemKindsSetTheirPreferenceFlags) {
    // Seven kinds are sent and five flags are expected, so two kinds must pass without a call.
    // Each flag must be set to 1, once, in the order in which the kinds arrive.
    for (u32 kind = 0; kind < 7; ++kind) {
        const u32 payload[2] = {0, kind};
        FrMsgBroadcast(GM_EVENT_ITEM_KIND_SEEN, FrParam(payload), 0);
    }
    EXPECT_EQ(w.calls, (std::vector<std::string>{"pref 61=1", "pref 62=1", "pref 63=1", "pref 64=1", "pref 79=1"}));
}

TEST_F(ViewEventsTest, WorldMapOpensFadesAndCloses) {
    // The overlay's state is kept in its frame's user data, and this test follows it through one
    // round: opening, open, closing, and opening again.
    GmViewToggleWorldMap(view);
    const FrHandle map = FrFrameGetChild(view, GM_VIEW_WORLD_MAP);
    ASSERT_NE(map, 0u);
    EXPECT_TRUE(FrFrameTestStyle(map, FR_STYLE_FILL_PARENT | FR_STYLE_WINDOW));
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_OPENING);
    // Long enough for the whole fade. The timer has to fire exactly once, and it is the timer
    // handler in ViewProc, not the fade itself, that moves the state on to open and hides the rest
    // of the HUD.
    Tick(0.35f);
    EXPECT_EQ(w.timers, std::vector<u32>{1});
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_OPEN);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(map), 1.0f);
    // Child 50 serves as a sample of the children that the world-map hide reason covers. No frame
    // with that id is needed, as the question is answered from the view's hide state.
    EXPECT_FALSE(GmViewIsChildShown(50));  // the HUD hides behind it
    // Its own notification closes it: the HUD is back, it fades out.
    Notify(GM_VIEW_WORLD_MAP, 6);
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_CLOSING);
    EXPECT_FALSE(GmViewGetState()->flags & GM_VIEW_WORLD_MAP_OPEN);
    EXPECT_TRUE(GmViewIsChildShown(50));
    Tick(0.35f);
    // Fully faded, but not destroyed. That is why the next toggle can bring back the same handle
    // rather than create a second overlay.
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(map), 0.0f);
    // A closing overlay opens again, the same frame.
    GmViewToggleWorldMap(view);
    EXPECT_EQ(FrFrameGetChild(view, GM_VIEW_WORLD_MAP), map);
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_OPENING);
}

TEST_F(ViewEventsTest, ToggleDuringTheFadeInClosesAndStopsTimer1) {
    GmViewToggleWorldMap(view);
    // Stops partway through the fade, before timer 1 is due. The toggle then has to treat the
    // half-shown overlay as one to close, not as one to open.
    Tick(0.1f);
    GmViewToggleWorldMap(view);
    const FrHandle map = FrFrameGetChild(view, GM_VIEW_WORLD_MAP);
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_CLOSING);
    // Waits far longer than a fade lasts. If the timer were still running it would fire here, set
    // the open state and hide the HUD behind an overlay that is closing.
    Tick(1.0f);
    EXPECT_TRUE(w.timers.empty());
    EXPECT_TRUE(GmViewIsChildShown(50));
}

TEST_F(ViewEventsTest, ChildNotificationRows) {
    w.target = 77;
    Notify(111, 6);  // the trade button: a trade request with the target
    EXPECT_EQ(w.trades, std::vector<u32>{77});
    Notify(95, 11);  // the notification texts' quit
    EXPECT_EQ(w.calls, std::vector<std::string>{"quit"});
    // The two children's codes are swapped: 6 belongs to the trade button and 11 to the texts.
    // Neither pair may do anything, so the call count stays at one here and the trade count is
    // checked at the end.
    Notify(95, 6);
    Notify(111, 11);
    EXPECT_EQ(w.calls.size(), 1u);
    // A window asking to close is closed.
    const u32 kind = 9;  // AutoTourn: nothing remembered
    const FrHandle window =
        FrFrameCreate(view, 0x20, kind + GM_VIEW_WINDOW_FIRST_ID, GmViewStandInWindowProc, 0, nullptr);
    // The window does not close itself; it asks the view, which does the closing. The check comes
    // after a content tick, as it does for most closes in these tests.
    FrFrameSend(window, GM_VIEW_STANDIN_ASK_CLOSE, 0, 0);
    FrContentTick(0);
    EXPECT_EQ(FrFrameGetChild(view, kind + GM_VIEW_WINDOW_FIRST_ID), 0u);
    // Only the view's own children are heard.
    const FrHandle other = FrFrameCreate(parent, 0, 111, frtest::kProc[1], 0, nullptr);
    // This frame has the trade button's id, 111, but hangs from the parent and not from the view.
    // A handler that looked at the id alone would send a second trade request.
    FrFrameNotifyParent(other, 6, 0, 0);
    EXPECT_EQ(w.trades.size(), 1u);
}

// The bar's row drop places a free icon; an icon dropped on the bar goes,
// one dropped elsewhere moves.
TEST_F(ViewEventsTest, StartMenuIconsArePlacedRemovedAndMoved) {
    const FrHandle bar = FrFrameCreate(view, 0, 109, frtest::kProc[1], 0, nullptr);
    // Slot 4 dropped at (300, 200). The icon's child id is 113 plus the slot, so it is looked for
    // at 117, and the invalid slot 17 below would have been 130.
    const GmStartMenuDrop drop{4, {300, 200}};
    FrFrameNotifyParent(bar, GM_SM_BAR_PLACE, FrParam(&drop), 0);
    FrRectRelayoutPass();
    const FrHandle icon = FrFrameGetChild(view, 117);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(FrFrameHasProc(icon, GmStartMenuIconProc));
    EXPECT_TRUE(GmStartMenuSlotHasIcon(4));
    const FrPoint to{500, 100};
    FrFrameNotifyParent(icon, GM_SM_ICON_MOVED, FrParam(&to), 0);
    FrRectRelayoutPass();
    // The icon is looked up again by its id, as the move may have replaced the frame. The earlier
    // handle is not used from here on.
    const FrHandle moved = FrFrameGetChild(view, 117);
    ASSERT_TRUE(moved);
    FrPoint pos;
    FrFrameGetGeometry(moved, &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 500);
    EXPECT_FLOAT_EQ(pos.y, 100);
    // Removal has two effects that must agree: the frame goes, and the start menu no longer counts
    // slot 4 as having an icon.
    FrFrameNotifyParent(moved, GM_SM_ICON_REMOVED, 0, 0);
    EXPECT_FALSE(FrFrameGetChild(view, 117));
    EXPECT_FALSE(GmStartMenuSlotHasIcon(4));
    const GmStartMenuDrop bad{17, {0, 0}};
    FrFrameNotifyParent(bar, GM_SM_BAR_PLACE, FrParam(&bad), 0);
    EXPECT_FALSE(FrFrameGetChild(view, 130)) << "no slot 17";
}

TEST_F(ViewEventsTest, StartSlotActionsOnlyWhenAvailable) {
    // The loop runs one past the last slot on purpose. Slots are 0 to 16, so 17 must be ignored,
    // and the expectation loop below stops before it.
    for (u32 slot = 0; slot < 18; ++slot)
        GmViewStartSlotAction(view, slot);
    std::vector<std::string> expected;
    // The expected calls are worked out from the same availability question the view asks, so the
    // test holds for whichever slots the empty start-menu world offers. Only slots 11 and 13 leave
    // a recorded call; the others show in frames.
    for (u32 slot = 0; slot < 17; ++slot) {
        if (!GmStartMenuSlotAvailable(slot))
            continue;
        if (slot == 11)
            expected.push_back("observe");
        if (slot == 13)
            expected.push_back("party");
    }
    EXPECT_EQ(w.calls, expected);
    // Makes sure that the two slots behind the frame checks that follow really are available.
    // Without it, a missing frame could mean either an unavailable slot or a broken action.
    EXPECT_TRUE(GmStartMenuSlotAvailable(8) && GmStartMenuSlotAvailable(0));
    EXPECT_NE(FrFrameGetChild(view, GM_VIEW_WORLD_MAP), 0u);
    EXPECT_NE(FrFrameGetChild(view, 19 + GM_VIEW_WINDOW_FIRST_ID), 0u);  // slot 0: the aggregate inventory
}

TEST_F(ViewEventsTest, ItemAndPartyEventRows) {
    const u32 one = 1, zero = 0;
    struct Row {
        u32 code;
        const void* payload;
        std::vector<std::string> calls;
    } rows[] = {
        {GM_EVENT_ITEM_SIGNAL_1, nullptr, {"request 124"}},
        {GM_EVENT_ITEM_SIGNAL_2, nullptr, {"request 124"}},
        {0x100000fc, nullptr, {}},
        {GM_EVENT_SEARCH_CLOSE, &zero, {}},
    };
    // The last two rows expect no calls at all: an event code with no answer recorded, and a
    // search close whose flag is zero while no search window is open.
    for (const Row& r : rows) {
        w.calls.clear();
        FrMsgBroadcast(r.code, FrParam(r.payload), 0);
        EXPECT_EQ(w.calls, r.calls) << std::hex << r.code;
    }
    // The party search toggles and closes on a non-zero flag.
    FrMsgBroadcast(GM_EVENT_SEARCH_TOGGLE, 0, 0);
    EXPECT_TRUE(FrFrameGetChild(view, 29 + GM_VIEW_WINDOW_FIRST_ID));
    // A zero flag leaves the open window alone. Sending it before the non-zero one shows that it
    // is the flag's value, and not just the event, that closes the window.
    FrMsgBroadcast(GM_EVENT_SEARCH_CLOSE, FrParam(&zero), 0);
    EXPECT_TRUE(FrFrameGetChild(view, 29 + GM_VIEW_WINDOW_FIRST_ID));
    FrMsgBroadcast(GM_EVENT_SEARCH_CLOSE, FrParam(&one), 0);
    FrContentTick(0);
    EXPECT_FALSE(FrFrameGetChild(view, 29 + GM_VIEW_WINDOW_FIRST_ID));
    // Salvage and upgrade windows close only when open and enabled.
    for (u32 child : {GM_VIEW_SALVAGE_WINDOW, GM_VIEW_UPGRADE_WINDOW}) {
        const FrHandle c = FrFrameCreate(view, 0x20, child, GmViewStandInWindowProc, 0, nullptr);
        // A disabled window must survive its close event. The same event is sent again after
        // enabling, and only then may the window go, so the difference between the two outcomes is
        // the enabled state alone.
        FrFrameEnable(c, 0);
        FrMsgBroadcast(child == GM_VIEW_SALVAGE_WINDOW ? GM_EVENT_SALVAGE_CLOSE : GM_EVENT_UPGRADE_CLOSE, 0, 0);
        EXPECT_TRUE(FrFrameIsValid(c));
        FrFrameEnable(c, 1);
        FrMsgBroadcast(child == GM_VIEW_SALVAGE_WINDOW ? GM_EVENT_SALVAGE_CLOSE : GM_EVENT_UPGRADE_CLOSE, 0, 0);
        FrContentTick(0);
        EXPECT_FALSE(FrFrameGetChild(view, child)) << child;
    }
    // Party text from the server is posted on channel 7 only when it reads.
    const Words text = Lit(u"joined");
    // A word sequence that is terminated but does not form readable coded text. It goes through
    // the same event as a good text to prove that the words are checked before they are posted.
    const TextWord junk[] = {1, 2, 0};
    // Laid out as the event's payload: one word, then the text pointer. The three variants are
    // readable text, unreadable text and no text, and only the first may produce a post.
    struct {
        u32 w0;
        const TextWord* text;
    } good{0, text.data()}, bad{0, junk}, none{0, nullptr};
    w.calls.clear();
    for (const auto* p : {&good, &bad, &none})
        FrMsgBroadcast(GM_EVENT_PARTY_TEXT, FrParam(p), 0);
    EXPECT_EQ(w.calls, std::vector<std::string>{"chat 7"});
    // A party-search entry names its player on channel 10; a gone one nothing.
    const u32 entry = 4, gone = 5;
    w.calls.clear();
    g.chat.clear();
    // The entry without a name goes first, so that a wrong post for it would come out as an extra
    // call ahead of the expected one.
    FrMsgBroadcast(GM_EVENT_SEARCH_FROM, FrParam(&gone), 0);
    FrMsgBroadcast(GM_EVENT_SEARCH_FROM, FrParam(&entry), 0);
    EXPECT_EQ(w.calls, std::vector<std::string>{"chat 10"});
    ASSERT_EQ(g.chat.size(), 1u);
    EXPECT_EQ(g.chat[0].second, Copy(TextEncodeIdArgs(57793, {TextArgStr(7, u"Mira")})));
}

// The party client's refusals of kind 8 open the error box (child 6) while
// its flag 7 is set, modal for code 80; server text that does not read
// opens nothing.
TEST_F(ViewEventsTest, PartyRefusalsOpenTheErrorBox) {
    const Words text = Lit(u"Busy");
    const TextWord junk[] = {1, 2, 0};
    // The expected form of a refusal that arrives as a plain string: the string wrapped as an
    // argument of text 8. Rows that fall back to the plain text must show exactly these words.
    const Words plain = Copy(TextEncodeIdArgs(8, {TextArgStr(7, u"Denied")}));
    // Each row gives the flags, the event's fields and what should be shown. Readable coded text
    // wins over a plain string, as with "ignored"; missing or unreadable coded text falls back to
    // the plain one; with neither, no box opens. The last two rows each break one condition, the
    // kind or the flag.
    struct Row {
        u32 flags, code, second;
        const TextWord* text;
        const char16_t* plain;
        std::vector<std::string> calls;
        Words shown;
    } rows[] = {
        {1u << 7, 42, 8, text.data(), nullptr, {"error 6 0"}, text},
        {1u << 7, 80, 8, text.data(), u"ignored", {"error 6 1"}, text},
        {1u << 7, 80, 8, nullptr, u"Denied", {"error 6 1"}, plain},
        {1u << 7, 80, 8, junk, u"Denied", {"error 6 1"}, plain},
        {1u << 7, 42, 8, junk, nullptr, {}, {}},
        {1u << 7, 80, 8, nullptr, nullptr, {}, {}},
        {1u << 7, 42, 7, text.data(), nullptr, {}, {}},
        {1u << 6, 42, 8, text.data(), nullptr, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.flags << " " << r.code << " " << r.second);
        w.partyFlags = r.flags;
        w.calls.clear();
        g.chat.clear();
        const PyCliResultEvent e{r.code, r.second, r.text, r.plain};
        FrMsgBroadcast(GM_EVENT_PARTY_RESULT, FrParam(&e), 0);
        EXPECT_EQ(w.calls, r.calls);
        if (!r.calls.empty()) {
            // The text was stored by the fake error dialog, not by a chat post. One entry means
            // one box was opened.
            ASSERT_EQ(g.chat.size(), 1u);
            EXPECT_EQ(g.chat[0].second, r.shown);
        }
    }
    // A second refusal replaces the first box.
    w.partyFlags = 1u << 7;
    const PyCliResultEvent e{42, 8, text.data(), nullptr};
    FrMsgBroadcast(GM_EVENT_PARTY_RESULT, FrParam(&e), 0);
    // The first box's handle is kept, because the second box has the same child id. Looking up the
    // id alone could not tell a replaced box from one that had been left in place.
    const FrHandle first = FrFrameGetChild(view, GM_VIEW_PARTY_ERROR);
    FrMsgBroadcast(GM_EVENT_PARTY_RESULT, FrParam(&e), 0);
    FrContentTick(0);
    EXPECT_FALSE(FrFrameIsValid(first));
    EXPECT_TRUE(FrFrameGetChild(view, GM_VIEW_PARTY_ERROR));
    FrMsgBroadcast(GM_EVENT_PARTY_RESULT, 0, 0);  // no payload: nothing
}

TEST_F(ViewEventsTest, SalvageBoxesAnswerWithRequests) {
    // The same code means different things by child: 11 sends request 125 from box 97 but 124 from
    // box 98. Code 9 sends 123 from either, and a code that is not listed, such as 6, sends
    // nothing.
    struct Row {
        u32 child, code;
        std::vector<std::string> calls;
    } rows[] = {{97, 11, {"request 125"}}, {98, 11, {"request 124"}}, {97, 9, {"request 123"}},
                {98, 9, {"request 123"}}, {97, 6, {}}};
    for (const Row& r : rows) {
        w.calls.clear();
        Notify(r.child, r.code);
        EXPECT_EQ(w.calls, r.calls) << r.child << " " << r.code;
    }
}

TEST_F(ViewEventsTest, TemplateWindowRows) {
    const u32 equip[2] = {1, 5}, skills[2] = {0, 5}, index1[1] = {1}, index9[1] = {9}, codeEquip[2] = {0, 1};
    auto open = [&](u32 kind) { return FrFrameGetChild(view, kind + GM_VIEW_WINDOW_FIRST_ID) != 0; };
    // The answer comes back through the second message parameter, which points at flag. It starts
    // at 0, so "not open" and "index not in the table" look alike to the sender.
    auto ask = [&](const u32* index) {
        u32 flag = 0;
        FrMsgBroadcast(GM_EVENT_TEMPLATE_ASK, FrParam(index), FrParam(&flag));
        return flag;
    };
    FrMsgBroadcast(GM_EVENT_TEMPLATE_LOAD, FrParam(equip), 0);
    FrMsgBroadcast(GM_EVENT_TEMPLATE_SAVE, FrParam(skills), 0);
    // Together the two events open kinds 48 and 52. Checking that 49 and 51 stay closed shows that
    // the first word of each payload, 1 for one event and 0 for the other, picks the right window
    // of its pair.
    EXPECT_TRUE(open(48) && open(52));
    EXPECT_FALSE(open(49) || open(51));
    FrMsgBroadcast(GM_EVENT_TEMPLATE_CODE, FrParam(codeEquip), 0);
    EXPECT_TRUE(open(46));
    EXPECT_EQ(ask(index1), 0u);  // kind 47
    EXPECT_EQ(ask(index9), 0u);  // beyond the table: not open
    const u32 two[1] = {2};
    // The index counts from kind 46, so index 2 asks about kind 48, which the load event opened
    // above, and index 1 about 47, which was not opened.
    EXPECT_EQ(ask(two), 1u);  // kind 48
    FrMsgBroadcast(GM_EVENT_TEMPLATE_CLOSE, FrParam(two), 0);
    FrContentTick(0);
    EXPECT_FALSE(open(48));
    FrMsgBroadcast(GM_EVENT_TEMPLATE_CLOSE, FrParam(index9), 0);  // a sender's slip: logged, nothing
    const u32 value[1] = {3};
    FrMsgBroadcast(GM_EVENT_TEMPLATE_MANAGE, FrParam(value), 0);
    EXPECT_TRUE(open(50));
}

TEST_F(ViewEventsTest, TradeStartOpensTheTradeWindowOnce) {
    auto open = [&](u32 kind) { return FrFrameGetChild(view, kind + GM_VIEW_WINDOW_FIRST_ID) != 0; };
    // The first word tells a prompted start from a plain one and the second is the player. Player
    // 8 has no agent and so starts nothing. A prompted start plays the sound and leaves the
    // inventory closed; a plain one is silent and opens it.
    const u32 noAgent[2] = {0, 8}, prompt[2] = {1, 9}, plain[2] = {0, 9};
    FrMsgBroadcast(GM_EVENT_TRADE_START, FrParam(noAgent), 0);
    EXPECT_TRUE(w.calls.empty());
    EXPECT_FALSE(open(GM_WINDOW_TRADE));
    FrMsgBroadcast(GM_EVENT_TRADE_START, FrParam(prompt), 0);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"recent 9 4", "sound 134899"}));
    EXPECT_TRUE(open(GM_WINDOW_TRADE));
    EXPECT_FALSE(open(GM_WINDOW_INVENTORY));
    // A second start while the window is open: logged, nothing else.
    w.calls.clear();
    FrMsgBroadcast(GM_EVENT_TRADE_START, FrParam(plain), 0);
    EXPECT_TRUE(w.calls.empty());
    EXPECT_FALSE(open(GM_WINDOW_INVENTORY));
    GmViewShowWindow(view, GM_WINDOW_TRADE, 0, 0);
    FrContentTick(0);
    // Shows the trade button again before the next start. It was hidden by the earlier one, so
    // without this the final check would pass even if the plain start did not hide it.
    GmViewSetChildShown(view, 111, 1, GM_HIDE_UNAVAILABLE);
    FrMsgBroadcast(GM_EVENT_TRADE_START, FrParam(plain), 0);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"recent 9 4"}));
    EXPECT_TRUE(open(GM_WINDOW_TRADE) && open(GM_WINDOW_INVENTORY));
    EXPECT_FALSE(GmViewIsChildShown(111));  // the trade button hides
}

// ---------------------------------------------------------------- items

class ItemEventsTest : public ViewEventsTest {
protected:
    FrHandle Child(u32 id) { return FrFrameGetChild(view, id); }
    FrHandle Window(u32 kind) { return Child(kind + GM_VIEW_WINDOW_FIRST_ID); }
    // Destroys the child if there is one and runs a content tick, so that a window left by one
    // table row cannot satisfy or spoil the next row's check.
    void Gone(u32 id) {
        if (const FrHandle c = Child(id))
            FrFrameDestroy(c);
        FrContentTick(0);
    }
    // The notification of a child the view made (a plain frame when it made none).
    void Answer(u32 id, u32 code, FrParam value = 0, FrParam second = 0) { Notify(id, code, value, second); }
};

TEST_F(ItemEventsTest, SalvageDecisionTable) {
    constexpr u32 kItem = 5, kKit = 6;
    // The order of the checks is what this table fixes. Refusals come first, and hold even with a
    // kind 3 kit. A kind 3 kit then salvages at once unless flag 0x400000 asks through box 97. For
    // other kits the flags choose between the salvage window, box 98 and a direct request.
    struct Row {
        u32 flags, field72, kitKind;
        std::vector<std::string> calls;
        u32 box;         // 97, 98 or 0
        i32 notSpecial;  // the salvage window's last word; -1: no window
    } rows[] = {
        {0, 0, 0, {"request 125"}, 0, -1},
        {0x100, 0, 0, {"chat 7", "request 123"}, 0, -1},       // special without M
        {0x1000, 0, 3, {"chat 7", "request 123"}, 0, -1},      // before the kit is asked
        {0, 1513, 0, {"chat 7", "request 123"}, 0, -1},
        {0x100 | 0x10000, 0, 0, {}, 0, 0},                     // special with M: the window
        {0x10000, 0, 0, {}, 0, 1},
        {0x4000000, 0, 0, {}, 0, 1},
        {0x20000, 0, 0, {}, 0, 1},                             // asks about the kit
        {0x800000, 0, 0, {}, 98, -1},
        {0x800000 | 0x400000, 0, 0, {}, 98, -1},
        {0, 0, 3, {"request 125"}, 0, -1},
        {0x800000, 0, 3, {"request 125"}, 0, -1},              // kind 3 wins over the rare box
        {0x400000, 0, 3, {}, 97, -1},
        {0x100 | 0x100000, 0, 3, {"request 125"}, 0, -1},
    };
    for (const Row& r : rows) {
        w.calls.clear();
        // Both items are rebuilt for each row: the item to salvage with the row's flags, and a kit
        // whose only property of interest is its kind.
        w.items = {{kItem, {.flags = r.flags, .field72 = r.field72}}, {kKit, {.salvageKind = r.kitKind}}};
        Gone(GM_VIEW_SALVAGE_ASK), Gone(GM_VIEW_SALVAGE_ASK_RARE), Gone(GM_VIEW_SALVAGE_WINDOW);
        // The slots' salvage drop: {target, kit}; the view reads the kit's kind.
        const u32 kit[2] = {kItem, kKit}, request[5] = {0, kItem, 11, 12, 13};
        // This must come before the salvage request. It stores the target and its kit in the
        // view's records, and the request that follows reads the kit's kind from there, since its
        // own five words do not name a kit.
        FrMsgBroadcast(INV_EVENT_SALVAGE, FrParam(kit), 0);
        EXPECT_EQ(GmViewGetItemRecords()->target, kItem);
        FrMsgBroadcast(GM_EVENT_SALVAGE, FrParam(request), 0);
        SCOPED_TRACE(testing::Message() << std::hex << r.flags << " kit " << r.kitKind);
        EXPECT_EQ(w.calls, r.calls);
        EXPECT_EQ(Child(97) != 0, r.box == 97);
        EXPECT_EQ(Child(98) != 0, r.box == 98);
        EXPECT_EQ(Child(GM_VIEW_SALVAGE_WINDOW) != 0, r.notSpecial >= 0);
        if (r.notSpecial >= 0) {
            const GmViewSalvageRecord& rec = GmViewGetItemRecords()->salvage;
            // The window's record joins both events: the item and the words 11, 12, 13 come from
            // the request, the kit and its kind from the earlier drop. The last word is 0 only
            // when the item is special, as in the row with flags 0x100 | 0x10000.
            EXPECT_EQ((std::vector<u32>{rec.item, rec.w2, rec.w3, rec.w4, rec.kit, rec.kitKind, rec.notSpecial}),
                      (std::vector<u32>{kItem, 11, 12, 13, kKit, r.kitKind, u32(r.notSpecial)}));
        }
    }
    // A salvage request for an item that has gone does nothing.
    w.calls.clear();
    const u32 gone[5] = {0, 77, 0, 0, 0};
    FrMsgBroadcast(GM_EVENT_SALVAGE, FrParam(gone), 0);
    EXPECT_TRUE(w.calls.empty());
    // The salvage window's end sends {0, 0}: the target and its kit are forgotten.
    const u32 none[2] = {0, 0};
    FrMsgBroadcast(INV_EVENT_SALVAGE, FrParam(none), 0);
    const GmViewItemRecords* rec = GmViewGetItemRecords();
    EXPECT_EQ((std::vector<u32>{rec->target, rec->kit, rec->kitKind}), (std::vector<u32>{0, 0, 0}));
}

TEST_F(ItemEventsTest, DyeDropOpensTheDyeWindowWithDyeAndItem) {
    constexpr u32 kDye = 30, kItem = 31, kGone = 77;
    w.items = {{kDye, {}}, {kItem, {}}};
    // Both items have to exist when the event is handled. The rows remove first the target and
    // then the dye, and the last sends zeros, which are not items either.
    const struct Row {
        u32 dye, item;
        bool opens;
    } rows[] = {
        {kDye, kItem, true},
        {kDye, kGone, false},  // the item left while the drop was on its way
        {kGone, kItem, false},
        {0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dye << " on " << r.item);
        Gone(GM_WINDOW_DYE + GM_VIEW_WINDOW_FIRST_ID);
        const u32 dye[2] = {r.dye, r.item};
        FrMsgBroadcast(INV_EVENT_DYE, FrParam(dye), 0);
        EXPECT_EQ(Window(GM_WINDOW_DYE) != 0, r.opens);
        // The record is compared only for a drop that opens the window, as the other rows make no
        // promise about what it holds.
        const u32* rec = GmViewGetItemRecords()->dye;
        if (r.opens) {
            EXPECT_EQ(std::vector<u32>(rec, rec + 2), (std::vector<u32>{kDye, kItem}));
        }
        // It is no hover hold: the view's hover stays the pointer's.
        EXPECT_FALSE(GmViewGetState()->flags & GM_VIEW_WINDOW_HOVER);
        EXPECT_EQ(w.hovered, 0u);
    }
    // A second dye re-opens the window with the new pair.
    const u32 again[2] = {kItem, kDye};
    // The pair is swapped, so both words of the record must change. A handler that found the
    // window open and left it as it was would still show the old order.
    FrMsgBroadcast(INV_EVENT_DYE, FrParam(again), 0);
    FrContentTick(0);
    EXPECT_NE(Window(GM_WINDOW_DYE), 0u);
    EXPECT_EQ(std::vector<u32>(GmViewGetItemRecords()->dye, GmViewGetItemRecords()->dye + 2), (std::vector<u32>{kItem, kDye}));
}

TEST_F(ItemEventsTest, MoveIntoBagTable) {
    constexpr u32 kItem = 5, kOther = 6;
    struct Row {
        // The moved item comes from fromBag; the other item lies in toBag at slot 3, so a row
        // aiming at slot 3 meets it and a row with 255 does not. The two flag columns show whose
        // flags matter: the moved item's on the way into storage or on a split, the other's when
        // it would be swapped into storage.
        u32 fromBag, toBag, slot, split, flags, otherFlags;
        u32 confirm;  // 81, 82 or 0
        std::vector<std::string> calls;
        bool quantityDialog;
    } rows[] = {
        {1, 2, 3, 0, 0, 0, 0, {"move 5 4 2 3"}, false},
        {1, 2, 3, 1, 0, 0, 0, {}, true},
        {1, 5, 3, 0, 8, 0, 81, {}, false},     // flags into a storage pane
        {1, 9, 255, 0, 8, 0, 81, {}, false},
        {1, 2, 3, 1, 8, 0, 82, {}, false},     // flags and a split
        {1, 2, 3, 0, 8, 0, 0, {"move 5 4 2 3"}, false},  // flags between own bags
        {7, 2, 3, 0, 0, 8, 81, {}, false},     // the other item has flags, from storage
        {1, 2, 3, 0, 0, 8, 0, {"move 5 4 2 3"}, false},  // ... not from storage
        {7, 2, 255, 0, 0, 8, 0, {"move 5 4 2 255"}, false},  // no slot: no other item
        {6, 2, 3, 0, 0, 8, 0, {"move 5 4 2 3"}, false},  // bag 6 is no storage pane
        {16, 15, 3, 0, 8, 0, 81, {}, false},
    };
    for (const Row& r : rows) {
        w.calls.clear();
        w.classMessages.clear();
        for (u32 id : {81u, 82u, GM_VIEW_MOVE_QUANTITY})
            Gone(id);
        // The stack holds four, which is why a move without a split is recorded as "move 5 4 ...".
        // A smaller number in the recorded call can only come from the quantity dialog.
        w.items = {{kItem, {.flags = r.flags, .quantity = 4, .bag = r.fromBag, .slot = 0}},
                   {kOther, {.flags = r.otherFlags, .bag = r.toBag, .slot = 3}}};
        const u32 move[4] = {kItem, r.toBag, r.slot, r.split};
        FrMsgBroadcast(INV_EVENT_STORE, FrParam(move), 0);
        SCOPED_TRACE(testing::Message() << r.fromBag << " -> " << r.toBag << " split " << r.split << " flags "
                                        << r.flags << "/" << r.otherFlags);
        EXPECT_EQ(w.calls, r.calls);
        EXPECT_EQ(Child(81) != 0, r.confirm == 81);
        EXPECT_EQ(Child(82) != 0, r.confirm == 82);
        EXPECT_EQ(Child(GM_VIEW_MOVE_QUANTITY) != 0, r.quantityDialog);
        if (r.confirm) {
            // The confirmation remembers which item it asks about in its user data, and the answer
            // below passes the same id back.
            EXPECT_EQ(FrFrameGetUserData(Child(r.confirm)), kItem);
            // The answer moves the whole stack, or asks how many, to where it was handed.
            Answer(r.confirm, 6, kItem);
            if (r.confirm == 81) {
                // Box 81 moves the whole stack once it is confirmed. For the row from bag 1 to bag
                // 5, slot 3, the result is "move 5 4 5 3".
                EXPECT_EQ(w.calls, std::vector<std::string>{"move 5 4 " + std::to_string(r.toBag) + " " +
                                                            std::to_string(r.slot)});
            } else {
                ASSERT_NE(Child(GM_VIEW_MOVE_QUANTITY), 0u);
                // A confirmed split does not move anything yet; it opens the quantity dialog.
                // Answering two then gives "move 5 2 2 3": item 5, two pieces, bag 2, slot 3, so
                // the destination has survived two dialogs.
                Answer(GM_VIEW_MOVE_QUANTITY, 6, kItem, 2);
                EXPECT_EQ(w.calls, std::vector<std::string>{"move 5 2 2 3"});
            }
        }
    }
}

TEST_F(ItemEventsTest, ConfirmationsCheckTheItemAtEveryAnswer) {
    // Equip: flags ask first (child 80 with the destination), none go at once.
    w.items = {{5, {.flags = 0}}, {6, {.flags = 0x10}}};
    // Item 5 has no flags and is equipped at once. Item 6 has one and must be confirmed. A
    // destination of zero does nothing, even for the item that would otherwise ask.
    const u32 plain[2] = {5, 9}, flagged[2] = {6, 9}, none[2] = {6, 0};
    FrMsgBroadcast(INV_EVENT_EQUIP, FrParam(plain), 0);
    FrMsgBroadcast(INV_EVENT_EQUIP, FrParam(none), 0);
    FrMsgBroadcast(INV_EVENT_EQUIP, FrParam(flagged), 0);
    EXPECT_EQ(w.calls, std::vector<std::string>{"equip 5 9"});
    ASSERT_NE(Child(80), 0u);
    Answer(80, 9, 6);  // cancelled: nothing
    Answer(80, 6, 6);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"equip 5 9", "equip 6 9"}));
    // The item went while the question was open: no answer moves it.
    w.calls.clear();
    FrMsgBroadcast(INV_EVENT_EQUIP, FrParam(flagged), 0);
    // The item vanishes between the question and the answer. Because the fake readers throw for a
    // missing id, any answer that touched the item before asking whether it exists would end the
    // test.
    w.items.erase(6);
    // The four confirmation boxes, all answered yes for the item that has gone. The two quantity
    // dialogs follow separately, as their notification carries a second value, the amount.
    struct {
        u32 id;
        FrParam value;
    } answers[] = {{80, 6}, {81, 6}, {82, 6}, {79, 6}};
    for (const auto& a : answers)
        Answer(a.id, 6, a.value);
    Answer(GM_VIEW_MOVE_QUANTITY, 6, 6, 1);
    Answer(GM_VIEW_QUANTITY_DIALOG, 6, 6, 1);
    EXPECT_TRUE(w.calls.empty());
    // Gold and drop quantities.
    Answer(GM_VIEW_GOLD_DIALOG, 6, 0);
    // Two pairs of answers, the first of each with a zero where the gold amount or the item
    // belongs. Only the second of each pair may be recorded, giving two calls from four answers.
    Answer(GM_VIEW_GOLD_DIALOG, 6, 250);
    Answer(GM_VIEW_QUANTITY_DIALOG, 6, 0, 3);
    Answer(GM_VIEW_QUANTITY_DIALOG, 6, 5, 3);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"gold 250", "drop 5 3"}));
}

// The removal confirmation's side of its messages, by the numbers its own
// header gives them: it keeps what the opener hands it and gives it back.
u32 ConfirmContractProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // What was handed over, by frame. The number of words kept tells which of the two forms was
    // used, one word or a pair, and the readers below insist on the matching form.
    static std::map<FrHandle, std::vector<u32>> kept;
    switch (msg->id) {
    case MARP_CONFIRM_MSG_SET_WORD: kept[msg->frame] = {u32(wparam)}; return 0;
    case MARP_CONFIRM_MSG_SET_PAIR: {
        const u32* pair = reinterpret_cast<const u32*>(wparam);
        kept[msg->frame] = {pair[0], pair[1]};
        return 0;
    }
    // If no single word was stored, the answer is 0xDEAD. A view that set a pair and then asked
    // for a word would put that number into its request, and the comparison would show it.
    case MARP_CONFIRM_MSG_GET_WORD: return kept[msg->frame].size() == 1 ? kept[msg->frame][0] : 0xDEADu;
    case MARP_CONFIRM_MSG_GET_PAIR:
        // The caller's two words are left untouched unless a pair was stored, so a mismatch cannot
        // look like a good destination.
        if (kept[msg->frame].size() == 2)
            std::copy_n(kept[msg->frame].begin(), 2, reinterpret_cast<u32*>(lparam));
        return 0;
    default: return FrFrameDefProc(msg, wparam, lparam);
    }
}

// The destination the view hands the confirmation comes back when the
// player says yes: the class messages go by the dialog's own numbers.
TEST_F(ItemEventsTest, TheConfirmationGivesBackWhereTheItemWasHeaded) {
    static GmViewItemNeighbours contract;
    // Starts from the table SetUp installed, not from the defaults, so all the other fake
    // functions stay in place and only the confirmation's procedure differs.
    contract = *GmViewItemNeighboursInUse();
    contract.confirmProc = ConfirmContractProc;
    GmViewItemSetNeighbours(&contract);
    w.items = {{6, {.flags = 0x10, .quantity = 4, .bag = 1}}, {7, {.bag = 8, .slot = 3}}};
    const u32 equip[2] = {6, 9};
    FrMsgBroadcast(INV_EVENT_EQUIP, FrParam(equip), 0);
    ASSERT_NE(Child(80), 0u);
    Answer(80, 6, 6);
    EXPECT_EQ(w.calls, std::vector<std::string>{"equip 6 9"});
    w.calls.clear();
    // Item 6 goes to bag 8, slot 3, without a split, which leads to box 81. The bag and the slot
    // must both come back from the dialog to give "move 6 4 8 3"; the 4 is the stack's size.
    // Equipping above needs just one word, the agent 9.
    const u32 store[4] = {6, 8, 3, 0};
    FrMsgBroadcast(INV_EVENT_STORE, FrParam(store), 0);
    ASSERT_NE(Child(81), 0u);
    Answer(81, 6, 6);
    EXPECT_EQ(w.calls, std::vector<std::string>{"move 6 4 8 3"});
}

TEST_F(ItemEventsTest, DropWithinAMinuteOfASaleAsksAndTheConfirmationDrops) {
    w.instanceType = 1;
    w.items = {{5, {.quantity = 1}}};
    // The clock is at 100000 and the last sale at 40000, a difference of exactly 60000, which
    // already counts as long enough ago.
    GmViewDropItem(view, 5);  // no sale lately: dropped at once
    EXPECT_EQ(w.calls, std::vector<std::string>{"drop 5 1"});
    // Confirming in the trade window stamps the sale with the current time, 100000. After the
    // clock moves on to 159000 only 59 seconds have passed, so the next drop must ask.
    Answer(GM_VIEW_TRADE_WINDOW, 6);  // a sale confirmed now
    w.now += 59000;
    w.calls.clear();
    GmViewDropItem(view, 5);
    EXPECT_TRUE(w.calls.empty());
    ASSERT_NE(Child(GM_VIEW_ITEM_QUESTION), 0u);
    EXPECT_EQ(FrFrameGetUserData(Child(GM_VIEW_ITEM_QUESTION)), 5u);
    // Code 9 leaves the item where it is and code 11 drops it. Nothing is dropped until one of
    // them arrives.
    Notify(GM_VIEW_ITEM_QUESTION, 9);
    EXPECT_TRUE(w.calls.empty());
    Notify(GM_VIEW_ITEM_QUESTION, 11);
    EXPECT_EQ(w.calls, std::vector<std::string>{"drop 5 1"});
    // A minute after the sale it drops without asking.
    Gone(GM_VIEW_ITEM_QUESTION);
    // The clock reaches 160000, exactly one minute after the sale. The limit is exclusive: at 59
    // seconds the view asks, at 60 it no longer does.
    w.now += 1000;
    w.calls.clear();
    GmViewDropItem(view, 5);
    EXPECT_EQ(w.calls, std::vector<std::string>{"drop 5 1"});
    EXPECT_EQ(Child(GM_VIEW_ITEM_QUESTION), 0u);
}

TEST_F(ItemEventsTest, ItemEventRows) {
    w.items = {{5, {.type = 3}}, {6, {.type = 20}}};
    // Item 44 does not exist, so the tome row that uses it must open nothing. The three words {5,
    // 1, 2} are used again below, where the view must keep a copy of all of them.
    const u32 item5[3] = {5, 1, 2}, item6[1] = {6}, gone[3] = {44, 0, 0};
    struct Row {
        u32 code;
        const void* payload;
        std::vector<std::string> calls;
    } rows[] = {
        {GM_EVENT_ICON_FORGET_1, item5, {"forget 5"}},
        {GM_EVENT_ICON_FORGET_2, item6, {"forget 6"}},
        {GM_EVENT_ICON_UPDATE_1, item5, {"icon 5"}},
        {GM_EVENT_ICON_UPDATE_2, item6, {"icon 6"}},
        {GM_EVENT_SKILL_TOME, gone, {}},
    };
    for (const Row& r : rows) {
        w.calls.clear();
        FrMsgBroadcast(r.code, FrParam(r.payload), 0);
        EXPECT_EQ(w.calls, r.calls) << std::hex << r.code;
    }
    // The skill tome re-opens with a copy of the payload.
    EXPECT_EQ(Window(45), 0u);
    FrMsgBroadcast(GM_EVENT_SKILL_TOME, FrParam(item5), 0);
    ASSERT_NE(Window(45), 0u);
    EXPECT_EQ(std::vector<u32>(GmViewGetItemRecords()->tome, GmViewGetItemRecords()->tome + 3),
              (std::vector<u32>{5, 1, 2}));
    // The book: NPC windows close, the book is made once and told the item.
    GmViewShowWindow(view, GM_WINDOW_NPC_INTERACT, 1, 0);
    FrMsgBroadcast(GM_EVENT_BOOK_ITEM, FrParam(item5), 0);
    FrMsgBroadcast(GM_EVENT_BOOK_ITEM, FrParam(item6), 0);
    FrContentTick(0);
    EXPECT_EQ(Window(GM_WINDOW_NPC_INTERACT), 0u);
    ASSERT_NE(Child(GM_VIEW_BOOK), 0u);
    EXPECT_TRUE(FrFrameTestStyle(Child(GM_VIEW_BOOK), GM_VIEW_ITEM_BOOK_STYLE));
    // Two book events give one book frame but two messages 64, so the second event talks to the
    // book that is already open instead of making another.
    EXPECT_EQ(std::count(w.classMessages.begin(), w.classMessages.end(), std::pair<u32, u32>{GM_VIEW_BOOK, 64}), 2);
}

TEST_F(ItemEventsTest, FirstPickupHint) {
    w.items = {{5, {.type = 3}}, {6, {.type = 6}}};
    const u32 item5 = 5, item6 = 6, zero = 0;
    // Two conditions decide. The hint flag, preference 48, must still be set, and the item must
    // exist and not be of type 6. If both hold the flag is cleared for good, but the inventory
    // opens only where the map's field is 1.
    struct Row {
        u32 pref, field4;
        const u32* item;
        bool inventory;
        std::vector<std::string> calls;
    } rows[] = {
        {0, 1, &item5, false, {}},                 // the hint was shown once
        {1, 1, &zero, false, {}},
        {1, 1, &item6, false, {}},                 // a helm: the flag stays
        {1, 1, &item5, true, {"pref 48=0"}},
        {1, 0, &item5, false, {"pref 48=0"}},      // elsewhere only the flag goes
    };
    for (const Row& r : rows) {
        w.calls.clear();
        w.classMessages.clear();
        w.pref48 = r.pref, w.mapField4 = r.field4;
        Gone(GM_WINDOW_INVENTORY + GM_VIEW_WINDOW_FIRST_ID);
        FrMsgBroadcast(GM_EVENT_FIRST_PICKUP, FrParam(r.item), 0);
        SCOPED_TRACE(testing::Message() << r.pref << " " << r.field4 << " " << *r.item);
        EXPECT_EQ(w.calls, r.calls);
        EXPECT_EQ(Window(GM_WINDOW_INVENTORY) != 0, r.inventory);
        if (r.inventory) {
            // The inventory window is not only opened but also sent message 66, and nothing else,
            // since the list was cleared at the start of the row.
            EXPECT_EQ(w.classMessages,
                      (std::vector<std::pair<u32, u32>>{{GM_WINDOW_INVENTORY + GM_VIEW_WINDOW_FIRST_ID, 66}}));
        }
    }
}

TEST_F(ItemEventsTest, UpgradeRecord) {
    w.items = {{8, {}}};
    // The two payloads are put together in a different order than they arrive. The record {8, 7,
    // 4, 9} takes 8, 7 and 9 from the first event's third, second and fourth words, and 4 from the
    // second event.
    const u32 pick[4] = {0, 7, 8, 9}, value[2] = {0, 4};
    FrMsgBroadcast(INV_EVENT_UPGRADE, FrParam(pick), 0);
    FrMsgBroadcast(GM_EVENT_UPGRADE_VALUE, FrParam(value), 0);
    // The first request's inventory, 1008, is looked up from item 8 as its owner. The second uses
    // 7 and 9 directly from the payload.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"upgrade 1008 8", "upgrade 7 9"}));
    const u32* rec = GmViewGetItemRecords()->upgrade;
    EXPECT_EQ(std::vector<u32>(rec, rec + 4), (std::vector<u32>{8, 7, 4, 9}));
    // Opening the window takes a copy of the record as it stands, so the two sets of four words
    // are equal at this point.
    FrMsgBroadcast(GM_EVENT_UPGRADE_OPEN, 0, 0);
    EXPECT_NE(Window(22), 0u);
    EXPECT_EQ(std::vector<u32>(GmViewGetItemRecords()->upgradeCopy, GmViewGetItemRecords()->upgradeCopy + 4),
              (std::vector<u32>{8, 7, 4, 9}));
}

TEST_F(ItemEventsTest, VendorSmallTurnsBigAndStaysBig) {
    w.agentPlayers = {{40, 0}};
    w.agentName = u"Mira";
    // The last word asks for a reset. Without it an open vendor window is kept and only told about
    // the change; with it the window is made anew.
    auto vendor = [](u32 kind, u32 reset) {
        const u32 p[4] = {kind, 40, 0, reset};
        FrMsgBroadcast(GM_EVENT_VENDOR, FrParam(p), 0);
    };
    auto msgs64 = [] {
        return std::count(w.classMessages.begin(), w.classMessages.end(),
                          std::pair<u32, u32>{GM_WINDOW_VENDOR + GM_VIEW_WINDOW_FIRST_ID, 64});
    };
    vendor(1, 1);
    EXPECT_EQ(GmViewGetState()->dialogAgent, 40u);
    const FrHandle small = Window(GM_WINDOW_VENDOR);
    ASSERT_NE(small, 0u);
    // The window's size is kept in its user data, 0 for small and 1 for big.
    EXPECT_EQ(FrFrameGetUserData(small), 0u);
    EXPECT_EQ(msgs64(), 1);
    // Titles are no pending texts of the frame system: the text cache is pumped.
    auto title = [this](FrHandle f) {
        Paint();
        m_layer.ready = true;
        for (int i = 0; i < 20; ++i)
            TextCacheUpdate(32);
        m_layer.ready = false;
        const char16_t* t = FrFrameGetTitle(f);
        return std::u16string(t ? t : u"");
    };
    EXPECT_EQ(title(small), u"Mira");
    // The agent's name changes while the window is open. A title that still reads "Mira" proves
    // the frame was kept, and one that reads "Tess" proves it was created again.
    w.agentName = u"Tess";
    vendor(8, 0);
    EXPECT_EQ(Window(GM_WINDOW_VENDOR), small);
    EXPECT_EQ(FrFrameGetUserData(small), 1u);
    EXPECT_EQ(title(small), u"Mira");  // made big, not made anew
    EXPECT_EQ(msgs64(), 2);
    // Kind 2 arrives without a reset while the window is big. It must not shrink it, yet the
    // window still gets its message 64, the third so far.
    vendor(2, 0);
    EXPECT_EQ(Window(GM_WINDOW_VENDOR), small);
    EXPECT_EQ(FrFrameGetUserData(small), 1u);
    EXPECT_EQ(msgs64(), 3);
    // A reset makes it anew, small again; kind 6 is the NPC window.
    vendor(3, 1);
    FrContentTick(0);
    ASSERT_NE(Window(GM_WINDOW_VENDOR), 0u);
    EXPECT_EQ(FrFrameGetUserData(Window(GM_WINDOW_VENDOR)), 0u);
    EXPECT_EQ(title(Window(GM_WINDOW_VENDOR)), u"Tess");
    vendor(6, 0);
    ASSERT_NE(Window(GM_WINDOW_NPC_SERVICE), 0u);
    EXPECT_EQ(title(Window(GM_WINDOW_NPC_SERVICE)), u"Tess");
}

// The trade window answers its partner on class message 66.
u32 TradeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Player 9 is the partner of this window. Agent 90 belongs to player 9 and agent 91 to player
    // 10, so the answer matches the first and not the second.
    if (msg->id == FR_MSG_CLASS_FIRST + 2)
        return 9;
    // The message is recorded and then passed on to the default procedure, so the window otherwise
    // behaves like a plain frame.
    if (msg->id == FR_MSG_CLASS_FIRST)
        Call("trade window 64");
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(ItemEventsTest, TradeRequestKeepsTheSamePartnersWindow) {
    w.agentPlayers = {{90, 9}, {91, 10}};
    auto request = [](u32 agent) { FrMsgBroadcast(GM_EVENT_TRADE_REQUEST, FrParam(&agent), 0); };
    request(55);  // not live
    EXPECT_TRUE(w.calls.empty());
    request(90);
    EXPECT_EQ(w.calls, std::vector<std::string>{"trade 90"});
    w.calls.clear();
    FrFrameCreate(view, 0, GM_VIEW_TRADE_WINDOW, TradeProc, 0, nullptr);
    // The partner is the same, so the window is only told with message 64; no new request is sent
    // and the window stays.
    request(90);
    EXPECT_EQ(w.calls, std::vector<std::string>{"trade window 64"});
    EXPECT_NE(Child(GM_VIEW_TRADE_WINDOW), 0u);
    w.calls.clear();
    request(91);
    FrContentTick(0);
    // With another partner the old trade is cancelled before the new request goes out, and the
    // window closes. The order of the two calls is part of the check.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"trade cancel", "trade 91"}));
    EXPECT_EQ(Child(GM_VIEW_TRADE_WINDOW), 0u);
}

TEST_F(ItemEventsTest, TradeWindowNotifications) {
    w.agentPlayers = {{90, 9}, {66, 12}, {70, 0}};
    // Hidden for the unavailable reason before the loop, so that each target that must not bring
    // the button back is tested from the hidden state.
    GmViewSetChildShown(view, 111, 0, GM_HIDE_UNAVAILABLE);
    // The window's end (code 3) brings the button back for another player's character.
    auto closed = [&] {
        // Creates a trade window and destroys it straight away, because it is the destruction that
        // makes a frame send its end to the view.
        FrFrameDestroy(FrFrameCreate(view, 0, GM_VIEW_TRADE_WINDOW, frtest::kProc[1], 0, nullptr));
        FrContentTick(0);
    };
    for (u32 target : {0u, 1u, 70u, 66u}) {  // none, own, no player, allegiance 3
        w.target = target;
        closed();
        EXPECT_FALSE(GmViewIsChildShown(111)) << target;
    }
    // Agent 90 has a player and ordinary allegiance, so it passes all the conditions the four
    // targets above failed one way or another.
    w.target = 90;
    closed();
    EXPECT_TRUE(GmViewIsChildShown(111));
    Answer(GM_VIEW_TRADE_WINDOW, 7);
    EXPECT_FALSE(GmViewIsChildShown(111));
    EXPECT_NE(Window(GM_WINDOW_INVENTORY), 0u);
    w.now = 777777;
    Answer(GM_VIEW_TRADE_WINDOW, 6);
    EXPECT_EQ(GmViewGetState()->saleTime, 777777u);
}

// ---------------------------------------------------------------- party and pets

// The pet commander windows answer their pet (their creation value) on 64.
u32 PetAnswerProc(const FrMessage* msg, FrParam, FrParam) {
    return msg->id == FR_MSG_CLASS_FIRST ? FrFrameGetUserData(msg->frame) : 0u;
}

TEST_F(ItemEventsTest, PetCommanderWindows) {
    w.pets = {{500, 1}, {501, 31}, {502, 36}, {503, 99}};
    auto send = [](u32 code, u32 pet) { FrMsgBroadcast(code, FrParam(&pet), 0); };
    // Reading the pet also pushes the answering procedure onto the window, once. This side effect
    // is needed: the close and toggle events ask a window for its pet with message 64, so the
    // windows must have been through here first.
    auto petOf = [&](u32 kind) {
        const FrHandle f = Window(kind);
        if (f && !FrFrameHasProc(f, PetAnswerProc))
            FrFramePushProc(f, PetAnswerProc, 0);
        return f ? FrFrameGetUserData(f) : 0u;
    };
    // The window kind follows from the pet's owner. The own character's pet uses kind 30, and a
    // hero's uses 31 plus the commander slot: slot 0 gives 31 and slot 5 gives 36. The last two
    // pets open nothing.
    send(GM_EVENT_PET_OPEN, 500);  // the own character's
    send(GM_EVENT_PET_OPEN, 501);  // hero in commander slot 0
    send(GM_EVENT_PET_OPEN, 502);  // slot 5
    send(GM_EVENT_PET_OPEN, 503);  // an owner without a slot: logged
    send(GM_EVENT_PET_OPEN, 504);  // a pet the server removed: logged
    EXPECT_EQ(petOf(30), 500u);
    EXPECT_EQ(petOf(31), 501u);
    EXPECT_EQ(petOf(36), 502u);
    for (u32 kind : {32u, 33u, 34u, 35u, 37u})
        EXPECT_EQ(Window(kind), 0u) << kind;
    // Only the window showing this pet may close. The own character's window, opened beside it,
    // has to stay.
    send(GM_EVENT_PET_CLOSE, 501);
    FrContentTick(0);
    EXPECT_EQ(Window(31), 0u);
    EXPECT_NE(Window(30), 0u);
    // The toggle closes an open one and opens a closed one; a gone pet: nothing.
    send(GM_EVENT_PET_TOGGLE, 500);
    send(GM_EVENT_PET_TOGGLE, 501);
    send(GM_EVENT_PET_TOGGLE, 504);
    FrContentTick(0);
    EXPECT_EQ(Window(30), 0u);
    EXPECT_EQ(petOf(31), 501u);
}

TEST_F(ItemEventsTest, PartyRows) {
    const u32 zero = 0, one = 1;
    auto battleOpen = [&] { return Window(GM_WINDOW_PARTY_BATTLE) != 0; };
    FrMsgBroadcast(GM_EVENT_BATTLE_WINDOW, FrParam(&one), 0);  // without flag 7: nothing
    EXPECT_FALSE(battleOpen());
    w.partyFlags = 1u << 7;
    FrMsgBroadcast(GM_EVENT_BATTLE_WINDOW, FrParam(&one), 0);
    EXPECT_TRUE(battleOpen());
    // A value of one keeps the battle window and zero closes it. The open case is sent first, so
    // that the close can be put down to the value.
    FrMsgBroadcast(GM_EVENT_PARTY_WAITING, FrParam(&one), 0);
    FrContentTick(0);
    EXPECT_TRUE(battleOpen());
    FrMsgBroadcast(GM_EVENT_PARTY_WAITING, FrParam(&zero), 0);
    FrContentTick(0);
    EXPECT_FALSE(battleOpen());
    // Players joining are recent players of kind 3, not the own one nor one without an agent.
    for (u32 player : {2u, 8u, 9u}) {
        const PyCliPlayerEntry entry{player, 0, 0};
        const PyCliEntryEvent e{1, &entry};
        FrMsgBroadcast(GM_EVENT_PARTY_PLAYER, FrParam(&e), 0);
    }
    EXPECT_EQ(w.calls, std::vector<std::string>{"recent 9 3"});
}

class PartyWindowTest : public ItemEventsTest {
protected:
    void SetUp() override {
        ItemEventsTest::SetUp();
        // The view subscribes to these by its mode at creation.
        FrFrameSubscribe(view, GM_EVENT_PARTY_JOINED);
        FrFrameSubscribe(view, GM_EVENT_OBSERVED_PARTIES);
    }
    // Pop-ups share one child id, so a lookup by id could find only one of them. The count walks
    // through all the view's children instead.
    u32 Popups() {
        u32 n = 0;
        for (FrHandle c = FrFrameGetRelative(view, 1, 0); c; c = FrFrameGetRelative(view, 5, c))
            n += FrFrameGetId(c) == GM_VIEW_OBSERVER_POPUP ? 1 : 0;
        return n;
    }
    u32 Count(u32 child, u32 message) {
        return u32(std::count(w.classMessages.begin(), w.classMessages.end(), std::pair<u32, u32>{child, message}));
    }
};

TEST_F(PartyWindowTest, PlayerModeTogglesAndRebuilds) {
    GmViewToggleParty(view);  // no own party: nothing
    EXPECT_EQ(Child(GM_VIEW_PARTY_WINDOW), 0u);
    w.ownParty = 1;
    // The mission selection is open before the party window exists, so the party window must be
    // told with message 67 as soon as it is created.
    GmViewShowWindow(view, GM_WINDOW_SELECT_MISSION, 1, 0);
    GmViewToggleParty(view);
    const FrHandle party = Child(GM_VIEW_PARTY_WINDOW);
    ASSERT_NE(party, 0u);
    EXPECT_TRUE(FrFrameTestStyle(party, 0x20));
    EXPECT_EQ(Count(GM_VIEW_PARTY_WINDOW, 67), 1u);  // the mission selection is open
    // The mission selection's end and choice reach the party window.
    const u32 choice[2] = {4, 5};
    // The choice reaches the party window as message 65, and closing the selection sends a second
    // 67, which is why the counts are one and two.
    Answer(GM_WINDOW_SELECT_MISSION_CHILD, 6, FrParam(choice));
    GmViewShowWindow(view, GM_WINDOW_SELECT_MISSION, 0, 0);
    FrContentTick(0);
    EXPECT_EQ(Count(GM_VIEW_PARTY_WINDOW, 65), 1u);
    EXPECT_EQ(Count(GM_VIEW_PARTY_WINDOW, 67), 2u);
    // The own party's change: recent players but the own, the window anew, the commanders.
    w.partyPlayers = {2, 7, 9};
    const u32 joined[2] = {3, 0};
    FrMsgBroadcast(GM_EVENT_PARTY_JOINED, FrParam(joined), 0);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"players of 3", "recent 7 3", "recent 9 3", "commander refresh"}));
    EXPECT_NE(Child(GM_VIEW_PARTY_WINDOW), 0u);
    GmViewToggleParty(view);
    FrContentTick(0);
    EXPECT_EQ(Child(GM_VIEW_PARTY_WINDOW), 0u);
}

TEST_F(PartyWindowTest, ObserverTogglesShownStateAndPreference) {
    // While observing, the toggle works on the shown state and on preference 36 instead of simply
    // opening and closing the window.
    GmViewGetState()->observing = 1;
    w.partyFlags = 1u << 8;
    GmViewToggleParty(view);  // hidden by reason 0 now? it started shown: it hides
    EXPECT_EQ(w.calls, std::vector<std::string>{"pref 36=0"});
    EXPECT_FALSE(GmViewIsChildShown(GM_VIEW_PARTY_WINDOW));
    EXPECT_EQ(Child(GM_VIEW_PARTY_WINDOW), 0u);
    w.calls.clear();
    GmViewToggleParty(view);  // shown again, with no window nor pop-up: opened
    EXPECT_EQ(w.calls, std::vector<std::string>{"pref 36=1"});
    EXPECT_TRUE(GmViewIsChildShown(GM_VIEW_PARTY_WINDOW));
    EXPECT_NE(Child(GM_VIEW_PARTY_WINDOW), 0u);
    // The observed parties' event rebuilds it, shown as preference 36 says, and opens the map window.
    w.pref36 = 0;
    FrMsgBroadcast(GM_EVENT_OBSERVED_PARTIES, 0, 0);
    EXPECT_NE(Child(GM_VIEW_PARTY_WINDOW), 0u);
    EXPECT_FALSE(GmViewIsChildShown(GM_VIEW_PARTY_WINDOW));
    EXPECT_NE(Window(GM_WINDOW_MAP), 0u);
}

TEST_F(PartyWindowTest, ObserverPopupsUpToTheLimitUnderTheirRectangle) {
    GmViewGetState()->observing = 1;
    w.instanceType = 1;
    w.partyFlags = 1u << 8;
    GmViewSetChildShown(view, GM_VIEW_PARTY_WINDOW, 0, GM_HIDE_UNAVAILABLE);
    // A plain frame takes the party window's place and sends the notifications. Its position is
    // needed, since the rectangle in the payload is relative to the sender.
    const FrHandle sender = FrFrameCreate(view, 0, GM_VIEW_PARTY_WINDOW, frtest::kProc[1], 0, nullptr);
    FrFrameSetRect(sender, {100, 600}, {300, 200});
    FrRectRelayoutPass();
    const GmViewPopupValue value{{10, 20, 110, 60}};
    // Six requests against a limit of five. The last must neither make a frame nor raise the
    // count.
    for (int i = 0; i < 6; ++i)
        FrFrameNotifyParent(sender, 7, FrParam(&value), 0);
    EXPECT_EQ(Popups(), 5u);  // the sixth with limit five: nothing
    EXPECT_EQ(GmViewGetState()->popupCount, 5u);
    const FrHandle popup = FrFrameGetRelative(view, 5, sender);
    ASSERT_NE(popup, 0u);
    FrRectRelayoutPass();
    FrPoint pos{};
    FrSize size{}, parentSize{};
    u32 flags = 0;
    FrFrameGetGeometry(popup, &pos, &size, &parentSize, &flags);
    // Worked out from the sender at (100, 600) and the rectangle from 10 to 110 across and 20 to
    // 60 up: the centre is 100 + 60 = 160, and the lower edge is 600 + 20 = 620. Heights grow
    // upwards, so position plus height is the pop-up's top.
    EXPECT_FLOAT_EQ(pos.x + size.width * 0.5f, 160.0f);  // centred on the rectangle
    EXPECT_FLOAT_EQ(pos.y + size.height, 620.0f);        // its top at the rectangle's bottom
    EXPECT_GE(size.width, 300.0f);                       // at least the party window
    // Closing pop-ups lowers the count; the last one with no shown window clears preference 36.
    w.calls.clear();
    // Each answer goes to whichever pop-up the id lookup finds, so the frames go one at a time.
    // The preference must be written once, after the last, and not for each pop-up.
    for (int i = 0; i < 5; ++i)
        Answer(GM_VIEW_OBSERVER_POPUP, 6);
    EXPECT_EQ(GmViewGetState()->popupCount, 0u);
    EXPECT_EQ(w.calls, std::vector<std::string>{"pref 36=0"});
    // Outside a competitive map no pop-up opens and the limit is not asked.
    w.instanceType = 0;
    w.calls.clear();
    FrFrameNotifyParent(sender, 7, FrParam(&value), 0);
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(GmViewGetState()->popupCount, 0u);
    // Code 8 opens the mission selection.
    FrFrameNotifyParent(sender, 8, 0, 0);
    EXPECT_NE(Window(GM_WINDOW_SELECT_MISSION), 0u);
}

// Listens from outside the view, so it hears what the view itself broadcasts. It receives only the
// events the test subscribes it to.
u32 ListenerProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == GM_EVENT_HERO_LEAVES)
        Call("leaves " + std::to_string(*reinterpret_cast<const u32*>(wparam)));
    if (msg->id == GM_EVENT_MAP_TRAVEL)
        Call("map travel");
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(PartyWindowTest, PartyEventRows) {
    // The second word is the owning player and the third the hero. Both heroes have their skill
    // list recorded, but only hero 7, owned by player 2, joins the commanders.
    const PyCliHeroEntry own{50, 2, 7, 0, 0, 0}, other{51, 5, 8, 0, 0, 0};
    const PyCliEntryEvent ownEvent{1, &own}, otherEvent{1, &other};
    FrMsgBroadcast(GM_EVENT_PARTY_HERO_ADDED, FrParam(&ownEvent), 0);
    FrMsgBroadcast(GM_EVENT_PARTY_HERO_ADDED, FrParam(&otherEvent), 0);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"skill list", "commander add 7", "skill list"}));
    w.calls.clear();
    const FrHandle listener = FrFrameCreate(parent, 0, 0, ListenerProc, 0, nullptr);
    FrFrameSubscribe(listener, GM_EVENT_HERO_LEAVES);
    FrFrameSubscribe(listener, GM_EVENT_MAP_TRAVEL);
    // Here the player and the hero are the third and fourth words. The other player's hero is sent
    // first and must leave no trace; for the own one the leaving event goes out before the
    // commander is removed.
    const u32 goneOwn[4] = {0, 50, 2, 7}, goneOther[4] = {0, 51, 5, 8};
    FrMsgBroadcast(GM_EVENT_PARTY_HERO_GONE, FrParam(goneOther), 0);
    FrMsgBroadcast(GM_EVENT_PARTY_HERO_GONE, FrParam(goneOwn), 0);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"leaves 7", "commander remove 7"}));
    // The observe prompt's confirmation travels.
    w.calls.clear();
    Notify(86, 9);
    Notify(86, 11);
    EXPECT_EQ(w.calls, std::vector<std::string>{"map travel"});
    // The redirect dialog is made anew each time.
    FrMsgBroadcast(GM_EVENT_PARTY_REDIRECT, 0, 0);
    const FrHandle first = Child(GM_VIEW_REDIRECT);
    ASSERT_NE(first, 0u);
    FrMsgBroadcast(GM_EVENT_PARTY_REDIRECT, 0, 0);
    EXPECT_NE(Child(GM_VIEW_REDIRECT), 0u);
    EXPECT_FALSE(FrFrameIsValid(first));
    // The party's battle state: only on district maps of the battle kind.
    const u32 off = 0, on = 1;
    // Both party flags are set but the map field is not, so neither state may have an effect yet.
    // Setting the field afterwards is the only change before the same events work.
    w.partyFlags = (1u << 6) | (1u << 7);
    FrMsgBroadcast(GM_EVENT_PARTY_STATE, FrParam(&on), 0);
    FrMsgBroadcast(GM_EVENT_PARTY_STATE, FrParam(&off), 0);
    EXPECT_EQ(Window(GM_WINDOW_PARTY_BATTLE), 0u);
    w.mapField16 = 0x80000;
    FrMsgBroadcast(GM_EVENT_PARTY_STATE, FrParam(&on), 0);
    // State one hides the party window. State zero shows it again and also opens the battle
    // window.
    EXPECT_FALSE(GmViewIsChildShown(GM_VIEW_PARTY_WINDOW));
    FrMsgBroadcast(GM_EVENT_PARTY_STATE, FrParam(&off), 0);
    EXPECT_TRUE(GmViewIsChildShown(GM_VIEW_PARTY_WINDOW));
    EXPECT_NE(Window(GM_WINDOW_PARTY_BATTLE), 0u);
    FrFrameDestroy(listener);
}

TEST_F(PartyWindowTest, ChildNotificationRows) {
    w.partyFlags = 1u << 6;
    const u32 inventory = GM_WINDOW_INVENTORY + GM_VIEW_WINDOW_FIRST_ID;
    struct Row {
        u32 child, code;
        u32 kindOpened;  // GM_VIEW_NO_VALUE: none
    } rows[] = {
        {6, 6, GM_WINDOW_PARTY_BATTLE},
        {78, 6, GM_WINDOW_DECK_BUILDER},
        {inventory, 9, 21},
        {78, 9, GM_VIEW_NO_VALUE},
    };
    for (const Row& r : rows) {
        GmViewCloseAllWindows(view);
        FrContentTick(0);
        Notify(r.child, r.code);
        for (u32 kind = 0; kind < GM_VIEW_WINDOW_KINDS; ++kind) {
            // The sender is skipped, because Notify may have made a frame with a window's own id:
            // for the inventory rows it would count as an open window. All other kinds are
            // checked, so an extra window is caught as well.
            if (kind + GM_VIEW_WINDOW_FIRST_ID != r.child) {
                EXPECT_EQ(Window(kind) != 0, kind == r.kindOpened) << r.child << " " << r.code << " kind " << kind;
            }
        }
    }
    // The aggregate inventory's creation and end tell the inventory; its code 7 closes it.
    w.classMessages.clear();
    GmViewShowWindow(view, GM_WINDOW_INVENTORY, 1, 0);
    GmViewShowWindow(view, GM_WINDOW_INV_AGGREGATE, 1, 0);
    // Code 8 asks whether the aggregate inventory is open.
    u32 open = 7;
    Notify(inventory, 8, FrParam(&open));
    EXPECT_EQ(open, 1u);
    Notify(inventory, 7);
    FrContentTick(0);
    EXPECT_EQ(Window(GM_WINDOW_INV_AGGREGATE), 0u);
    EXPECT_EQ(w.classMessages, (std::vector<std::pair<u32, u32>>{{inventory, 64}, {inventory, 65}}));
    Notify(inventory, 8, FrParam(&open));
    EXPECT_EQ(open, 0u);
    Notify(inventory, 8);  // no answer word: nothing
}

// The mission selection window's choice goes to the party window as its
// class message 65, and the window's end as 67.
class MissionChoiceTest : public PartyWindowTest {
protected:
    void SetUp() override {
        RandRegisterSlot();  // the window draws random missions from the thread's generator
        PartyWindowTest::SetUp();
    }
};

TEST_F(MissionChoiceTest, TheChoiceReachesThePartyWindowThroughTheView) {
    w.ownParty = 1;
    GmViewToggleParty(view);
    ASSERT_NE(Child(GM_VIEW_PARTY_WINDOW), 0u);
    // Static because the observer below is a plain function pointer and cannot capture it. It is
    // cleared at the start, since a static outlives one run of the test.
    static std::vector<std::pair<u32, u32>> chosen;
    chosen.clear();
    // Replaces the observer from SetUp, so it has to go on filling classMessages itself for Count
    // to work. The result is read during the call, when the pointer is known to be good, and only
    // if one was given.
    GmViewSetStandInObserver([](FrHandle frame, u32 id, FrParam wparam) {
        w.classMessages.emplace_back(FrFrameGetId(frame), id);
        if (id == 65 && wparam) {
            const auto* r = reinterpret_cast<const GmSelectMissionResult*>(wparam);
            chosen.emplace_back(r->mission, r->variant);
        }
    });
    const u32 missions[] = {20};
    // One mission with one variant leaves nothing to choose, so accepting at once must give
    // mission 20 and variant 7, the variant's first field.
    const GmSelectMissionVariant variants[] = {{7, 501, 601}};
    const GmSelectMissionChoice choice{missions, 1, variants, 1};
    const GmSelectMissionParam param{&choice};
    const FrHandle window = GmViewShowWindow(view, GM_WINDOW_SELECT_MISSION, 1, FrParam(&param));
    ASSERT_NE(window, 0u);
    FrFrameSend(FrFrameGetChild(window, GM_SELECT_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
    FrContentTick(0);
    EXPECT_EQ(Window(GM_WINDOW_SELECT_MISSION), 0u);
    EXPECT_EQ(Count(GM_VIEW_PARTY_WINDOW, 65), 1u);
    EXPECT_EQ(Count(GM_VIEW_PARTY_WINDOW, 67), 1u);  // the window's end
    EXPECT_EQ(chosen, (std::vector<std::pair<u32, u32>>{{20, 7}}));
}

}  // namespace GmViewEvents7Test
