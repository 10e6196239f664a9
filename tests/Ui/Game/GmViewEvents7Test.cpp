// The view's unlock events into its "UnlockBlurb" queue, the item-kind
// preference flags, the hover hold, the world-map overlay's states, fades
// and timer, the start-menu slot actions and the children's notifications
// it answers itself, over a frame that passes its messages to the handlers
// as the view does.
#include <cstring>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Account/AcctCli.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmHud.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBar.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewEvents7.h"
#include "Ui/Game/GmViewWindows.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace GmViewEvents7Test {

using namespace gmhudtest;

struct World {
    std::vector<std::string> calls;
    std::vector<u32> timers;
    std::vector<u32> trades;
    u32 target = 0;
    u32 hovered = 0;
} w;

void Call(const std::string& s) {
    w.calls.push_back(s);
}

// The view's own part: timer 1 ends the overlay's fade-in.
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_TIMER) {
        const u32 id = reinterpret_cast<const FrTimerMessage*>(wparam)->id;
        w.timers.push_back(id);
        if (id == 1) {
            FrFrameSetUserData(FrFrameGetChild(msg->frame, GM_VIEW_WORLD_MAP), GM_WORLD_MAP_OPEN);
            GmViewGetState()->flags |= GM_VIEW_WORLD_MAP_OPEN;
            GmViewSetRangeShown(msg->frame, GM_HIDE_WORLD_MAP, 0);
        }
        return 0;
    }
    if (msg->id == GM_EVENT_TRADE_REQUEST) {
        w.trades.push_back(*reinterpret_cast<const u32*>(wparam));
        return 0;
    }
    u32 result = 0;
    if (GmViewEvents7Message(msg, wparam, lparam, &result))
        return result;
    return FrFrameDefProc(msg, wparam, lparam);
}

class ViewEventsTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        w = World{};
        static GmViewEvents7Neighbours n;
        n = *GmViewEvents7DefaultNeighbours();
        n.setPrefFlag = [](u32 index, u32 value) { Call("pref " + std::to_string(index) + "=" + std::to_string(value)); };
        n.lastMapField4 = [] { return 0x40u; };
        n.target = [] { return w.target; };
        n.quit = [] { Call("quit"); };
        n.observePrompt = [](FrHandle) { Call("observe"); };
        n.toggleParty = [](FrHandle) { Call("party"); };
        n.itemRequest = [](u32 r) { Call("request " + std::to_string(r)); };
        n.postChat = [](u32 channel, const TextWord* coded) {
            Call("chat " + std::to_string(channel));
            g.chat.emplace_back(channel, Copy(coded));
        };
        n.searchEntryName = [](u32 index) -> const char16_t* { return index == 4 ? u"Mira" : nullptr; };
        n.playerAgent = [](u32 player) { return player == 9 ? 90u : 0u; };
        n.addRecentPlayer = [](u32 player, u32 kind) { Call("recent " + std::to_string(player) + " " + std::to_string(kind)); };
        n.playSound = [](u32 file) { Call("sound " + std::to_string(file)); };
        GmViewEvents7SetNeighbours(&n);
        static GmViewNeighbours v;
        v = *GmViewDefaultNeighbours();
        v.setHovered = [](u32 agent) { w.hovered = agent; };
        GmViewSetNeighbours(&v);
        GmStartMenuSetWorldSource([] { return GmStartMenuWorld{}; });
        // The windows remember their open state in the preferences.
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32, const void*, u32) {};
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrTestReset();
        PrLoad();
        view = FrFrameCreate(parent, 0, 0, ViewProc, 0, nullptr);
        FrFrameSetRect(view, {0, 0}, {1600, 1200});
        GmViewEvents7Begin(view);
        FrFrameSubscribe(view, GM_EVENT_TRADE_REQUEST);
        // The view's state is the module's: another test's hide reasons go.
        GmViewGetState()->flags = 0;
        std::memset(GmViewGetState()->hideMask, 0, sizeof GmViewGetState()->hideMask);
    }
    void TearDown() override {
        FrFrameDestroy(view);
        GmViewEvents7SetNeighbours(nullptr);
        GmViewSetNeighbours(nullptr);
        GmStartMenuSetWorldSource(nullptr);
        PrSetNeighbours(nullptr);
        PrTestReset();
        HudTest::TearDown();
    }
    FrHandle Queue96() { return FrFrameGetChild(view, GM_VIEW_UNLOCK_QUEUE); }
    u32 Items() {
        u32 n = 0;
        for (FrHandle c = FrFrameGetRelative(Queue96(), 1, 0); c; c = FrFrameGetRelative(Queue96(), 5, c))
            n += FrFrameHasProc(c, GmUnlockBlurbProc) ? 1 : 0;
        return n;
    }
    void Notify(u32 childId, u32 code, FrParam value = 0) {
        FrHandle c = FrFrameGetChild(view, childId);
        if (!c)
            c = FrFrameCreate(view, 0, childId, frtest::kProc[1], 0, nullptr);
        FrFrameNotifyParent(c, code, value, 0);
    }

    FrHandle view = 0;
};

TEST_F(ViewEventsTest, UnlockEventsQueueNoticesOfTheirKinds) {
    const u32 skill[2] = {5, 0}, mapNo[2] = {7, 0}, mapYes[2] = {7, 1}, hero[4] = {3, 0, 0, 0};
    const Words name = Lit(u"Helm");
    const AcctCliUnlockEvent item{1, name.data(), nullptr, 9};
    FrMsgBroadcast(GM_EVENT_UNLOCK_SKILL, FrParam(skill), 0);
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
    Deliver();
    EXPECT_EQ(g.images, std::vector<u32>{9});
    ASSERT_EQ(g.chat.size(), 1u);  // only the first shows
    const Words skillName = Copy(TextEncodeId(ConstSkillGet(5)->name));
    EXPECT_EQ(g.chat[0].second, Copy(TextEncodeIdArgs(1159, {TextArgCoded(10, skillName.data())})));
}

TEST_F(ViewEventsTest, ItemKindsSetTheirPreferenceFlags) {
    for (u32 kind = 0; kind < 7; ++kind) {
        const u32 payload[2] = {0, kind};
        FrMsgBroadcast(GM_EVENT_ITEM_KIND_SEEN, FrParam(payload), 0);
    }
    EXPECT_EQ(w.calls, (std::vector<std::string>{"pref 61=1", "pref 62=1", "pref 63=1", "pref 64=1", "pref 79=1"}));
}

TEST_F(ViewEventsTest, HoverHoldSetsAndClearsTheWindowHover) {
    const u32 agent = 42, none = 0;
    FrMsgBroadcast(GM_EVENT_HOVER_HOLD, FrParam(&agent), 0);
    EXPECT_TRUE(GmViewGetState()->flags & GM_VIEW_WINDOW_HOVER);
    EXPECT_EQ(w.hovered, 42u);
    FrMsgBroadcast(GM_EVENT_HOVER_HOLD, FrParam(&none), 0);
    EXPECT_FALSE(GmViewGetState()->flags & GM_VIEW_WINDOW_HOVER);
    EXPECT_EQ(w.hovered, 42u);
}

TEST_F(ViewEventsTest, WorldMapOpensFadesAndCloses) {
    GmViewToggleWorldMap(view);
    const FrHandle map = FrFrameGetChild(view, GM_VIEW_WORLD_MAP);
    ASSERT_NE(map, 0u);
    EXPECT_TRUE(FrFrameTestStyle(map, FR_STYLE_FILL_PARENT | FR_STYLE_WINDOW));
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_OPENING);
    Tick(0.35f);
    EXPECT_EQ(w.timers, std::vector<u32>{1});
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_OPEN);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(map), 1.0f);
    EXPECT_FALSE(GmViewIsChildShown(50));  // the HUD hides behind it
    // Its own notification closes it: the HUD is back, it fades out.
    Notify(GM_VIEW_WORLD_MAP, 6);
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_CLOSING);
    EXPECT_FALSE(GmViewGetState()->flags & GM_VIEW_WORLD_MAP_OPEN);
    EXPECT_TRUE(GmViewIsChildShown(50));
    Tick(0.35f);
    EXPECT_FLOAT_EQ(FrFrameGetAlpha(map), 0.0f);
    // A closing overlay opens again, the same frame.
    GmViewToggleWorldMap(view);
    EXPECT_EQ(FrFrameGetChild(view, GM_VIEW_WORLD_MAP), map);
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_OPENING);
}

TEST_F(ViewEventsTest, ToggleDuringTheFadeInClosesAndStopsTimer1) {
    GmViewToggleWorldMap(view);
    Tick(0.1f);
    GmViewToggleWorldMap(view);
    const FrHandle map = FrFrameGetChild(view, GM_VIEW_WORLD_MAP);
    EXPECT_EQ(FrFrameGetUserData(map), GM_WORLD_MAP_CLOSING);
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
    Notify(95, 6);
    Notify(111, 11);
    EXPECT_EQ(w.calls.size(), 1u);
    // A window asking to close is closed.
    const u32 kind = 9;  // AutoTourn: nothing remembered
    const FrHandle window =
        FrFrameCreate(view, 0x20, kind + GM_VIEW_WINDOW_FIRST_ID, GmViewStandInWindowProc, 0, nullptr);
    FrFrameSend(window, GM_VIEW_STANDIN_ASK_CLOSE, 0, 0);
    FrContentTick(0);
    EXPECT_EQ(FrFrameGetChild(view, kind + GM_VIEW_WINDOW_FIRST_ID), 0u);
    // Only the view's own children are heard.
    const FrHandle other = FrFrameCreate(parent, 0, 111, frtest::kProc[1], 0, nullptr);
    FrFrameNotifyParent(other, 6, 0, 0);
    EXPECT_EQ(w.trades.size(), 1u);
}

// The bar's row drop places a free icon; an icon dropped on the bar goes,
// one dropped elsewhere moves.
TEST_F(ViewEventsTest, StartMenuIconsArePlacedRemovedAndMoved) {
    const FrHandle bar = FrFrameCreate(view, 0, 109, frtest::kProc[1], 0, nullptr);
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
    const FrHandle moved = FrFrameGetChild(view, 117);
    ASSERT_TRUE(moved);
    FrPoint pos;
    FrFrameGetGeometry(moved, &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 500);
    EXPECT_FLOAT_EQ(pos.y, 100);
    FrFrameNotifyParent(moved, GM_SM_ICON_REMOVED, 0, 0);
    EXPECT_FALSE(FrFrameGetChild(view, 117));
    EXPECT_FALSE(GmStartMenuSlotHasIcon(4));
    const GmStartMenuDrop bad{17, {0, 0}};
    FrFrameNotifyParent(bar, GM_SM_BAR_PLACE, FrParam(&bad), 0);
    EXPECT_FALSE(FrFrameGetChild(view, 130)) << "no slot 17";
}

TEST_F(ViewEventsTest, StartSlotActionsOnlyWhenAvailable) {
    for (u32 slot = 0; slot < 18; ++slot)
        GmViewStartSlotAction(view, slot);
    std::vector<std::string> expected;
    for (u32 slot = 0; slot < 17; ++slot) {
        if (!GmStartMenuSlotAvailable(slot))
            continue;
        if (slot == 11)
            expected.push_back("observe");
        if (slot == 13)
            expected.push_back("party");
    }
    EXPECT_EQ(w.calls, expected);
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
    for (const Row& r : rows) {
        w.calls.clear();
        FrMsgBroadcast(r.code, FrParam(r.payload), 0);
        EXPECT_EQ(w.calls, r.calls) << std::hex << r.code;
    }
    // The party search toggles and closes on a non-zero flag.
    FrMsgBroadcast(GM_EVENT_SEARCH_TOGGLE, 0, 0);
    EXPECT_TRUE(FrFrameGetChild(view, 29 + GM_VIEW_WINDOW_FIRST_ID));
    FrMsgBroadcast(GM_EVENT_SEARCH_CLOSE, FrParam(&zero), 0);
    EXPECT_TRUE(FrFrameGetChild(view, 29 + GM_VIEW_WINDOW_FIRST_ID));
    FrMsgBroadcast(GM_EVENT_SEARCH_CLOSE, FrParam(&one), 0);
    FrContentTick(0);
    EXPECT_FALSE(FrFrameGetChild(view, 29 + GM_VIEW_WINDOW_FIRST_ID));
    // Salvage and upgrade windows close only when open and enabled.
    for (u32 child : {GM_VIEW_SALVAGE_WINDOW, GM_VIEW_UPGRADE_WINDOW}) {
        const FrHandle c = FrFrameCreate(view, 0x20, child, GmViewStandInWindowProc, 0, nullptr);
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
    const TextWord junk[] = {1, 2, 0};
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
    FrMsgBroadcast(GM_EVENT_SEARCH_FROM, FrParam(&gone), 0);
    FrMsgBroadcast(GM_EVENT_SEARCH_FROM, FrParam(&entry), 0);
    EXPECT_EQ(w.calls, std::vector<std::string>{"chat 10"});
    ASSERT_EQ(g.chat.size(), 1u);
    EXPECT_EQ(g.chat[0].second, Copy(TextEncodeIdArgs(57793, {TextArgStr(7, u"Mira")})));
}

TEST_F(ViewEventsTest, SalvageBoxesAnswerWithRequests) {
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
    auto ask = [&](const u32* index) {
        u32 flag = 0;
        FrMsgBroadcast(GM_EVENT_TEMPLATE_ASK, FrParam(index), FrParam(&flag));
        return flag;
    };
    FrMsgBroadcast(GM_EVENT_TEMPLATE_LOAD, FrParam(equip), 0);
    FrMsgBroadcast(GM_EVENT_TEMPLATE_SAVE, FrParam(skills), 0);
    EXPECT_TRUE(open(48) && open(52));
    EXPECT_FALSE(open(49) || open(51));
    FrMsgBroadcast(GM_EVENT_TEMPLATE_CODE, FrParam(codeEquip), 0);
    EXPECT_TRUE(open(46));
    EXPECT_EQ(ask(index1), 0u);  // kind 47
    EXPECT_EQ(ask(index9), 0u);  // beyond the table: not open
    const u32 two[1] = {2};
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
    GmViewSetChildShown(view, 111, 1, GM_HIDE_UNAVAILABLE);
    FrMsgBroadcast(GM_EVENT_TRADE_START, FrParam(plain), 0);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"recent 9 4"}));
    EXPECT_TRUE(open(GM_WINDOW_TRADE) && open(GM_WINDOW_INVENTORY));
    EXPECT_FALSE(GmViewIsChildShown(111));  // the trade button hides
}

}  // namespace GmViewEvents7Test
