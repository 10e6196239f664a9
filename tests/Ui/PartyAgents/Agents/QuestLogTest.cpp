// The quest log window over the HUD kit's frame system with a scripted quest
// table: where quests are grouped, what building shows, which request a
// choice sends, the abandon button and its confirmation, the details and
// their tasks, and the groups' collapsed state across a reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/PartyAgents/Agents/QuestLog.h"
#include "Ui/PartyAgents/Agents/QuestLogRules.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/CharMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace QuestLogTest {

using namespace gmhudtest;

// Runs the real log window against a table held in the global q, which the functions installed by
// Scripted read and which the tests edit between steps. Requests leave no effect on that table;
// they are only written to q.calls, so a test must broadcast the matching event itself to play the
// server's answer. The fixture opens the window and reads it back through frame messages: Layout
// for the groups, Shown for the details pane, Choose for a press. The loopback fixture at the end
// swaps the table for the real character client and a scripted server.
struct FakeQuest {
    u32 id;
    Words group, name;
    u32 flags;
    bool described;
    Words description, log, place;
    u32 map;
};
struct FakeObjective {
    u32 id;
    Words text;
    u32 flags;
};
// Each request is one string in calls, a number and then the quest id: 18 abandons, 19 asks for
// details, 22 sets the active quest, and 20 clears it and has no id.
struct QuestFakes {
    std::vector<FakeQuest> quests;
    std::vector<FakeObjective> objectives;
    u32 active = 0;
    bool hasActive = false;
    bool marked = false;
    u32 instanceType = 0;
    std::vector<std::string> calls;
};
QuestFakes q;

const FakeQuest* Find(u32 id) {
    for (const FakeQuest& e : q.quests)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Starts from the default functions on each call and replaces the ones below, so the returned
// pointer is the same static table every time. The replacements read q when they are called, so a
// test can change q after the window is open.
const QuestLogNeighbours* Scripted() {
    static QuestLogNeighbours n;
    n = *QuestLogDefaultNeighbours();
    // The cursor is an index into q.quests that moves on by one per call, and 0xFFFFFFFF ends the
    // walk. With two quests the calls give the first id, the second id, then the end value.
    n.nextQuest = [](u32* cursor) { return *cursor < q.quests.size() ? q.quests[(*cursor)++].id : 0xFFFFFFFFu; };
    // The texts handed out point into the entry's own words in q, so they hold only as long as
    // those words are kept. An unknown id gives empty texts and 0.
    n.title = [](u32 id, ChCliQuestTitle* out) {
        const FakeQuest* e = Find(id);
        *out = {u"", u"", 0};
        if (!e)
            return 0u;
        *out = {reinterpret_cast<const char16_t*>(e->group.data()), reinterpret_cast<const char16_t*>(e->name.data()),
                e->flags};
        return 1u;
    };
    // A quest that exists but is not described answers 0 as an unknown one does, which is what
    // makes the log ask for its details.
    n.details = [](u32 id, ChCliQuestDescription* out) {
        const FakeQuest* e = Find(id);
        if (!e || !e->described)
            return 0u;
        auto text = [](const Words& w) { return w.empty() ? u"" : reinterpret_cast<const char16_t*>(w.data()); };
        *out = {text(e->description), text(e->log), text(e->place), e->map};
        return 1u;
    };
    // Without hasActive the quest is reported as 0 whatever q.active holds. The marker is set only
    // by q.marked, so a test can have an active quest with no place to go to.
    n.active = [](u32* quest, ChCliMarkerPos* marker, u32* map) {
        *quest = q.hasActive ? q.active : 0;
        *marker = ChCliMarkerPosNone();
        if (q.marked)
            *marker = {10.0f, 20.0f, 0, 0};
        *map = QUEST_MAP_NONE;
        return q.hasActive ? 1u : 0u;
    };
    n.abandon = [](u32 id) { q.calls.push_back("18 " + std::to_string(id)); };
    n.requestDetails = [](u32 id) { q.calls.push_back("19 " + std::to_string(id)); };
    n.clearActive = [] { q.calls.push_back("20"); };
    n.setActive = [](u32 id) { q.calls.push_back("22 " + std::to_string(id)); };
    n.nextObjective = [](u32* cursor) {
        return *cursor < q.objectives.size() ? q.objectives[(*cursor)++].id : 0xFFFFFFFFu;
    };
    n.objective = [](u32 id, ChCliLabelledOut* out) {
        *out = {u"", 0};
        for (const FakeObjective& o : q.objectives)
            if (o.id == id) {
                *out = {reinterpret_cast<const char16_t*>(o.text.data()), o.flags};
                return 1u;
            }
        return 0u;
    };
    n.mapId = [] { return 12u; };
    n.instanceType = [] { return q.instanceType; };
    n.mapName = [](u32 map) { return map < QUEST_MAP_NONE ? 20u : 0u; };
    return &n;
}

// Builds a quest without details: described is false, the three detail texts are empty and the map
// is QUEST_MAP_NONE.
FakeQuest Quest(u32 id, const std::u16string& group, const std::u16string& name, u32 flags = 0) {
    return {id, Lit(group), Lit(name), flags, false, {}, {}, {}, QUEST_MAP_NONE};
}

// The view writes its content frame through the pointer; 0 comes back when there is no view.
FrHandle Content(FrHandle view) {
    FrHandle content = 0;
    if (view)
        FrFrameSend(view, CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&content));
    return content;
}

// Walks the list by asking for the first item and then for the one after the last id seen, giving
// the frames in list order.
std::vector<FrHandle> Items(FrHandle list) {
    std::vector<FrHandle> out;
    FrHandle item = 0;
    u32 id = 0;
    CtlFrameListRelative r{CTL_FRAMELIST_FIRST, 0, &item, &id};
    FrFrameSend(list, CTL_FRAMELIST_MSG_RELATIVE, FrParam(&r), 0);
    while (item) {
        out.push_back(item);
        // Cleared before each request, so that a request that finds no further item leaves 0 and
        // ends the loop.
        item = 0;
        r = {CTL_FRAMELIST_AFTER, id, &item, &id};
        FrFrameSend(list, CTL_FRAMELIST_MSG_RELATIVE, FrParam(&r), 0);
    }
    return out;
}

class QuestLogTest : public HudTest {
protected:
    // The table is emptied before the functions that read it are installed, so no test sees the
    // quests or calls of the one before.
    void SetUp() override {
        HudTest::SetUp();
        q = QuestFakes{};
        QuestLogSetNeighbours(Scripted());
    }
    // A test that closed its window has left 0 in window, so this destroys only one still open.
    // The scripted functions stay installed until the base teardown is done, since frames going
    // away may still call them.
    void TearDown() override {
        if (FrFrameIsValid(window))
            FrFrameDestroy(window);
        HudTest::TearDown();
        QuestLogSetNeighbours(nullptr);
    }

public:
    FrHandle Open() {
        window = FrFrameCreate(parent, 0, 56, QuestLogProc, 0, nullptr);
        names[window] = "log";
        FrFrameSetRect(window, {0, 0}, {400, 600});
        FrRectRelayoutPass();
        return window;
    }
    void Close() {
        FrFrameDestroy(window);
        window = 0;
    }
    FrHandle Groups() const { return FrFrameGetChild(Content(FrFrameGetChild(window, QUEST_LOG_LIST)), 0); }
    // The groups in list order: "order:entry keys".
    std::vector<std::string> Layout() const {
        std::vector<std::string> out;
        for (const FrHandle g : Items(Groups())) {
            // 99 is none of the orders used here, so it would show up in the result if a group did
            // not answer the message.
            u32 order = 99;
            FrFrameSend(g, QUEST_GROUP_MSG_ORDER, 0, FrParam(&order));
            std::string s = std::to_string(order) + ":";
            // Child 1 of a group is its list of entries and child 0 its header. The mission's
            // entry has id 0 and is spelled 0; a quest's id loses the added 0x80000000, so
            // 0x80000007 reads as 7.
            for (const FrHandle e : Items(FrFrameGetChild(g, 1)))
                s += " " + std::to_string(FrFrameGetId(e) == 0 ? 0 : FrFrameGetId(e) - 0x80000000u);
            out.push_back(s);
        }
        return out;
    }
    // Searches each group in turn and returns 0 when no entry has the key, which the tests also
    // use to prove that a quest is not listed.
    FrHandle Entry(u32 listKey) const {
        for (const FrHandle g : Items(Groups()))
            for (const FrHandle e : Items(FrFrameGetChild(g, 1)))
                if (FrFrameGetId(e) == listKey)
                    return e;
        return 0;
    }
    // A press on an entry asks its list for the selection.
    void Choose(u32 listKey) {
        const FrHandle e = Entry(listKey);
        // A failed ASSERT returns from Choose only; the calling test goes on, already marked as
        // failed.
        ASSERT_TRUE(e) << listKey;
        FrFrameNotifyParent(e, 7, 0, 0);
    }
    // Starts from "none", so a window without a details pane reads the same as one with nothing
    // selected.
    QuestKey Shown() const {
        QuestKey k{QUEST_KEY_NONE, 0xFFFFFFFFu};
        if (const FrHandle pane = Content(FrFrameGetChild(window, QUEST_LOG_DETAILS)))
            FrFrameSend(pane, QUEST_PANE_MSG_KEY, 0, FrParam(&k));
        return k;
    }
    static std::string Spell(const QuestKey& k) {
        return k.kind == QUEST_KEY_QUEST ? "quest " + std::to_string(k.id) : k.kind == QUEST_KEY_MISSION ? "mission" : "none";
    }

    FrHandle window = 0;
};

// The list key of the mission's entry. Quest keys have the top bit set for the ids that are
// listed, so they cannot meet it.
constexpr u32 kMission = 0;
u32 QKey(u32 quest) {
    return quest + 0x80000000u;
}

// Quests 5 and 6 share the group text "Coast" but land in different groups, because their order
// flags decide first. Quests 4, 8 and 9 all get order 3, where the title splits them: "Alpha" with
// 8 comes before "Wilds" with 9 and 4.
TEST_F(QuestLogTest, GroupsByOrderThenTitleEntriesBySortFirst) {
    q.quests = {Quest(4, u"Wilds", u"Bear"), Quest(5, u"Coast", u"Gull", QUEST_FLAG_ORDER_2),
                Quest(6, u"Coast", u"Crab", QUEST_FLAG_ORDER_1), Quest(7, u"Here", u"Local", QUEST_FLAG_WITH_MAP),
                Quest(8, u"Alpha", u"Zebra"), Quest(9, u"Wilds", u"Ant", QUEST_FLAG_SORT_FIRST),
                Quest(0x7FFFFFFF, u"Wilds", u"Broken")};
    q.objectives = {{1, Lit(u"Hold the gate"), 1}};
    Open();
    // The mission and the map's quest share order 0; the id above the
    // limit is not listed; "Ant" sorts first in its group.
    const std::vector<std::string> l = Layout();
    ASSERT_EQ(l.size(), 5u);
    // The test leaves the order of the mission and quest 7 within their group open.
    EXPECT_TRUE(l[0] == "0: 0 7" || l[0] == "0: 7 0") << l[0];
    EXPECT_EQ(std::vector<std::string>(l.begin() + 1, l.end()),
              (std::vector<std::string>{"1: 6", "2: 5", "3: 8", "3: 9 4"}));
    EXPECT_EQ(Entry(QKey(0x7FFFFFFF)), 0u);
}

// Each case opens a new window, since the choice is made while the window is built. The missing
// marker matters only when there is a mission to show instead: without one, the active quest is
// shown all the same.
TEST_F(QuestLogTest, BuildingShowsTheActiveQuestOrTheMission) {
    struct Case {
        const char* name;
        bool hasActive, marked, mission;
        std::string shown;
    } cases[] = {
        {"active with a marker beats the mission", true, true, true, "quest 3"},
        {"active without a marker yields to the mission", true, false, true, "mission"},
        {"active without a mission", true, false, false, "quest 3"},
        {"no active quest: the mission", false, false, true, "mission"},
        {"nothing", false, false, false, "none"},
    };
    for (const Case& c : cases) {
        q.quests = {Quest(2, u"A", u"First"), Quest(3, u"A", u"Second")};
        q.objectives.clear();
        if (c.mission)
            q.objectives = {{1, Lit(u"Win"), 1}};
        q.hasActive = c.hasActive;
        // Stays 3 even in the cases without an active quest; the scripted function hides it then.
        q.active = 3;
        q.marked = c.marked;
        Open();
        EXPECT_EQ(Spell(Shown()), c.shown) << c.name;
        Close();
    }
}

// Quest 3 is active with a marker, so each window opens on it. Choosing it again needs no request,
// while quest 2 has no details and so costs two, the details first and the active quest second.
TEST_F(QuestLogTest, ChoosingAnEntrySendsWhatTheActiveQuestNeeds) {
    struct Case {
        const char* name;
        u32 listKey;
        std::vector<std::string> calls;
        std::string shown;
    } cases[] = {
        {"the active quest sends nothing", QKey(3), {}, "quest 3"},
        {"another quest becomes active (its details asked for)", QKey(2), {"19 2", "22 2"}, "quest 2"},
        {"the mission clears the active quest", kMission, {"20"}, "mission"},
    };
    for (const Case& c : cases) {
        q.quests = {Quest(2, u"A", u"First"), Quest(3, u"A", u"Second")};
        q.objectives = {{1, Lit(u"Win"), 1}};
        q.hasActive = true;
        q.active = 3;
        q.marked = true;
        Open();
        // Drops whatever building the window asked for, so that only the requests caused by the
        // choice are compared.
        q.calls.clear();
        Choose(c.listKey);
        EXPECT_EQ(q.calls, c.calls) << c.name;
        EXPECT_EQ(Spell(Shown()), c.shown) << c.name;
        Close();
    }
}

// Checks the rule by itself and then the button that follows it. A quest with flags 0 can be
// abandoned in instance type 0; in type 1 the button stays visible but disabled, with a tip.
// KEEP_HERE gives its own tip in both types, and WITH_MAP hides the button even when KEEP_HERE is
// set too.
TEST_F(QuestLogTest, AbandonButtonByFlagsAndPlace) {
    struct Case {
        u32 kind, flags, instance;
        QuestAbandonState want;
    } cases[] = {
        {QUEST_KEY_QUEST, 0, 0, {1, 1, 0}},
        {QUEST_KEY_QUEST, 0, 1, {1, 0, QUEST_TIP_OUTSIDE_TOWN}},
        {QUEST_KEY_QUEST, QUEST_FLAG_KEEP_HERE, 0, {1, 0, QUEST_TIP_KEEP_HERE}},
        {QUEST_KEY_QUEST, QUEST_FLAG_KEEP_HERE, 1, {1, 0, QUEST_TIP_KEEP_HERE}},
        {QUEST_KEY_QUEST, QUEST_FLAG_WITH_MAP, 0, {0, 0, 0}},
        {QUEST_KEY_QUEST, QUEST_FLAG_WITH_MAP | QUEST_FLAG_KEEP_HERE, 1, {0, 0, 0}},
        {QUEST_KEY_MISSION, 0, 0, {0, 0, 0}},
        {QUEST_KEY_NONE, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const QuestAbandonState s = QuestAbandonStateOf(c.kind, c.flags, c.instance);
        const std::string at = std::to_string(c.kind) + "/" + std::to_string(c.flags) + "/" + std::to_string(c.instance);
        EXPECT_EQ(s.enabled, c.want.enabled) << at;
        EXPECT_EQ(s.shown, c.want.shown) << at;
        EXPECT_EQ(s.tip, c.want.tip) << at;
        // The mission and the empty selection are checked through the rule only, because the steps
        // below need a quest to choose.
        if (c.kind != QUEST_KEY_QUEST)
            continue;
        // The window's button follows the table for the selected quest.
        q.quests = {Quest(2, u"A", u"First", c.flags)};
        q.instanceType = c.instance;
        Open();
        Choose(QKey(2));
        const FrHandle b = FrFrameGetChild(window, QUEST_LOG_ABANDON);
        // The state's first value, enabled, decides whether the button is visible, and the second,
        // shown, whether it can be pressed. So {1, 0, tip} is a visible button that is disabled.
        EXPECT_EQ(FrFrameIsShown(b), c.want.enabled) << at;
        EXPECT_EQ(FrFrameIsEnabled(b), c.want.shown) << at;
        Close();
    }
}

// Abandoning takes two steps: the button opens a box, and only the box's notification sends the
// request. The entry itself goes when the removal is broadcast, not when the request is sent.
TEST_F(QuestLogTest, AbandonAsksFirstAndTheQuestsRemovalClosesTheAsking) {
    q.quests = {Quest(2, u"A", u"First"), Quest(3, u"A", u"Second")};
    Open();
    Choose(QKey(2));
    q.calls.clear();
    // Notification 6 from the button to the window stands for a press on it.
    FrFrameNotifyParent(FrFrameGetChild(window, QUEST_LOG_ABANDON), 6, 0, 0);
    FrHandle box = FrFrameGetChild(window, QUEST_LOG_CONFIRM);
    ASSERT_TRUE(box);
    EXPECT_TRUE(q.calls.empty());
    FrFrameNotifyParent(box, DLG_MSG_CLICKED_5, 0, 0);
    EXPECT_EQ(q.calls, (std::vector<std::string>{"18 2"}));

    // Another quest's removal leaves the asking open; its own closes it.
    if (FrFrameIsValid(box))
        FrFrameDestroy(box);
    FrFrameNotifyParent(FrFrameGetChild(window, QUEST_LOG_ABANDON), 6, 0, 0);
    box = FrFrameGetChild(window, QUEST_LOG_CONFIRM);
    ASSERT_TRUE(box);
    u32 other = 3;
    // The fake table still holds both quests, so the entries disappear because of the broadcasts
    // alone and not because the table is read again.
    FrMsgBroadcast(QUEST_EVENT_REMOVED, FrParam(&other), 0);
    EXPECT_TRUE(FrFrameIsValid(box));
    u32 own = 2;
    FrMsgBroadcast(QUEST_EVENT_REMOVED, FrParam(&own), 0);
    EXPECT_FALSE(FrFrameIsValid(box));
    EXPECT_EQ(Entry(QKey(2)), 0u);
    // Both quests went: the empty group goes with them.
    EXPECT_TRUE(Layout().empty());
}

// The groups sort by title, so "Fold" is first and "Open" second in both windows. The collapsed
// state has to outlive the window, as the first one is destroyed before the second is made.
TEST_F(QuestLogTest, ACollapsedGroupStaysCollapsedAfterAReopen) {
    q.quests = {Quest(2, u"Fold", u"First"), Quest(3, u"Open", u"Second")};
    Open();
    const std::vector<FrHandle> groups = Items(Groups());
    ASSERT_EQ(groups.size(), 2u);
    const FrHandle header = FrFrameGetChild(groups[0], 0);
    // The message changes the header's own state and the notification tells the group about it;
    // the entries are hidden once both are done.
    FrFrameSend(header, UI_GROUP_MSG_SET_OPEN, 0, 0);
    FrFrameNotifyParent(header, UI_GROUP_TOGGLED, 0, 0);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(groups[0], 1)));
    Close();
    Open();
    // The earlier handles went with the closed window, so the groups are looked up again.
    const std::vector<FrHandle> again = Items(Groups());
    ASSERT_EQ(again.size(), 2u);
    // Neither 0 nor 1, so a header that did not answer would fail the check below.
    u32 open = 7;
    FrFrameSend(FrFrameGetChild(again[0], 0), UI_GROUP_MSG_IS_OPEN, FrParam(&open), 0);
    EXPECT_EQ(open, 0u);
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(again[0], 1)));
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(again[1], 1)));
    // Opening it again is remembered as well.
    FrFrameNotifyParent(FrFrameGetChild(again[0], 0), UI_GROUP_TOGGLED, 1, 0);
    Close();
    Open();
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(Items(Groups())[0], 1)));
}

// Quest 2 has its details from the start and costs only the active request, while quest 3 has none
// and is asked for once. The broadcasts then check that neither showing it again nor the arrival
// of its details leads to a second request.
TEST_F(QuestLogTest, DetailsAreAskedForOnlyWhenMissing) {
    FakeQuest known = Quest(2, u"A", u"Known");
    known.described = true;
    known.description = Lit(u"About it");
    known.log = Lit(u"{s}first{sc}second");
    known.place = Lit(u"Harbour");
    known.map = 12;
    q.quests = {known, Quest(3, u"A", u"Unknown")};
    Open();
    q.calls.clear();
    Choose(QKey(2));
    EXPECT_EQ(q.calls, std::vector<std::string>{"22 2"});
    Deliver();
    const FrHandle pane = Content(FrFrameGetChild(window, QUEST_LOG_DETAILS));
    ASSERT_TRUE(pane);
    // The log text splits into an open "first" and a done "second", so the list has two rows.
    const std::vector<FrHandle> tasks = Items(FrFrameGetChild(pane, 0));
    EXPECT_EQ(tasks.size(), 2u);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(pane, 2)));  // the location line

    q.calls.clear();
    Choose(QKey(3));
    EXPECT_EQ(q.calls, (std::vector<std::string>{"19 3", "22 3"}));
    // Showing the shown entry again asks for nothing.
    q.calls.clear();
    u32 id = 3;
    // Quest 3 still has no details at this point; the request stays away because it is already the
    // one shown.
    FrMsgBroadcast(QUEST_EVENT_ACTIVE, FrParam(&id), 0);
    EXPECT_TRUE(q.calls.empty());
    // The details arrive: the pane fills without asking again.
    q.quests[1].described = true;
    q.quests[1].map = 900;  // no map beyond the table
    FrMsgBroadcast(QUEST_EVENT_DESCRIBED, FrParam(&id), 0);
    Deliver();
    EXPECT_TRUE(q.calls.empty());
    // Looked up again, so the check does not depend on the old pane having survived the refill.
    const FrHandle again = Content(FrFrameGetChild(window, QUEST_LOG_DETAILS));
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(again, 2)));
    EXPECT_TRUE(Items(FrFrameGetChild(again, 0)).empty());
}

// Follows one open window through events that come from outside. Neither quest has details, so
// showing one sends a "19", but a quest shown because of a broadcast never sends a "22" here.
TEST_F(QuestLogTest, BroadcastsAddShowAndSelect) {
    q.quests = {Quest(2, u"A", u"First")};
    Open();
    EXPECT_EQ(Spell(Shown()), "none");
    // An objective while nothing is selected shows the mission.
    q.objectives = {{1, Lit(u"Win"), 1}};
    u32 objective = 1;
    FrMsgBroadcast(NOTICE_EVENT_LABELLED, FrParam(&objective), 0);
    EXPECT_EQ(Spell(Shown()), "mission");
    // A new quest is listed, shown and selected.
    q.quests.push_back(Quest(5, u"B", u"Fresh"));
    u32 id = 5;
    FrMsgBroadcast(QUEST_EVENT_ADDED, FrParam(&id), 0);
    EXPECT_EQ(Spell(Shown()), "quest 5");
    EXPECT_TRUE(Entry(QKey(5)));
    // The calls were not cleared since the window opened, so this also shows that opening it and
    // showing the mission asked for nothing.
    EXPECT_EQ(q.calls, std::vector<std::string>{"19 5"});
    // The server names the active quest: shown, no request.
    q.calls.clear();
    u32 first = 2;
    FrMsgBroadcast(QUEST_EVENT_ACTIVE, FrParam(&first), 0);
    EXPECT_EQ(Spell(Shown()), "quest 2");
    EXPECT_EQ(q.calls, std::vector<std::string>{"19 2"});
    // An id the log never listed is dropped.
    u32 stranger = 77;
    FrMsgBroadcast(QUEST_EVENT_ACTIVE, FrParam(&stranger), 0);
    // Adding 0x80000000 to this id wraps around to 0, which is the mission's key. Without the id
    // limit, adding or removing it would hit the mission's entry.
    u32 huge = 0x80000000u;
    FrMsgBroadcast(QUEST_EVENT_ADDED, FrParam(&huge), 0);
    // Removing such an id touches nothing (least of all the mission).
    FrMsgBroadcast(QUEST_EVENT_REMOVED, FrParam(&huge), 0);
    // The mission is still listed, and neither 77 nor the oversized id has left an entry. Quests 2
    // and 5 both have order 3 and stand in separate groups, "A" before "B".
    EXPECT_EQ(Layout(), (std::vector<std::string>{"0: 0", "3: 2", "3: 5"}));
}

std::map<FrHandle, u32> g_colours;  // the last text colour each spied text got
// Notes the colour and passes each message on, so the spied text keeps working as before.
u32 ColourSpy(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == CTLTEXTML_MSG_TEXT_COLOUR)
        g_colours[m->frame] = u32(w);
    return FrFrameDefProc(m, w, l);
}

// The broadcasts carry only an objective's id. The rows have to be updated in place, because the
// test keeps the handle of one row's text and uses it after two changes.
TEST_F(QuestLogTest, MissionObjectivesFollowTheirBroadcasts) {
    q.objectives = {{1, Lit(u"Hold the gate"), 1}, {2, Lit(u"Scout ahead"), 0}};
    Open();
    ASSERT_EQ(Spell(Shown()), "mission");
    const FrHandle pane = Content(FrFrameGetChild(window, QUEST_LOG_DETAILS));
    // The mission's pane has a view as child 0, with the rows in its content; in a quest's pane
    // child 0 is read as the list itself.
    const FrHandle tasks = Content(FrFrameGetChild(pane, 0));
    // Reads the list anew on each use, so rows added by a broadcast are seen.
    auto rows = [&] { return Items(tasks); };
    ASSERT_EQ(rows().size(), 2u);
    // Flag 1 gives the bullet; the others have none.
    EXPECT_TRUE(FrFrameGetChild(rows()[0], 0));
    EXPECT_FALSE(FrFrameGetChild(rows()[1], 0));

    q.objectives.push_back({3, Lit(u"Light the beacon"), 1});
    u32 id = 3;
    FrMsgBroadcast(NOTICE_EVENT_LABELLED, FrParam(&id), 0);
    FrMsgBroadcast(NOTICE_EVENT_LABELLED, FrParam(&id), 0);  // once only
    ASSERT_EQ(rows().size(), 3u);

    g_colours.clear();
    const FrHandle text = FrFrameGetChild(rows()[0], 1);
    // Placed in front of the text's own procedure before the broadcast, so that the colour message
    // passes through it.
    FrFramePushProc(text, ColourSpy, 0);
    u32 first = 1;
    // The table's flags stay at 1, so the done colour comes from the broadcast itself.
    FrMsgBroadcast(NOTICE_EVENT_LABELLED_FLAG, FrParam(&first), 0);
    EXPECT_EQ(g_colours[text], QUEST_COLOUR_DONE);

    // The table gets the new text first, because the broadcast names only the objective and the
    // log has to fetch the text.
    q.objectives[0].text = Lit(u"Hold the gate until dawn");
    FrMsgBroadcast(NOTICE_EVENT_LABELLED_TEXT, FrParam(&first), 0);
    Deliver();
    TArray<char16_t> shown;
    FrFrameSend(text, CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&shown));
    EXPECT_EQ(std::u16string(shown.Ptr()), u"Hold the gate until dawn");
    // An unknown objective changes nothing.
    u32 stranger = 40;
    FrMsgBroadcast(NOTICE_EVENT_LABELLED_FLAG, FrParam(&stranger), 0);
    FrMsgBroadcast(NOTICE_EVENT_LABELLED_TEXT, FrParam(&stranger), 0);
    EXPECT_EQ(rows().size(), 3u);
}

// The list's share is taken from what remains under its heading, less 4. The two limits meet at a
// rest of 200, where 0.4 * 200 = 80; at height 120 the rest is far below that and the list keeps
// 80.
TEST_F(QuestLogTest, TheListTakesFortyPercentAtLeastEighty) {
    q.quests = {Quest(2, u"A", u"First")};
    Open();
    for (const float height : {600.0f, 300.0f, 120.0f}) {
        FrFrameSetRect(window, {0, 0}, {400, height});
        FrRectRelayoutPass();
        FrSize client{}, list{}, heading{};
        FrFrameGetGeometry(window, nullptr, &client, nullptr, nullptr);
        FrFrameGetGeometry(FrFrameGetChild(window, QUEST_LOG_LIST), nullptr, &list, nullptr, nullptr);
        FrFrameGetGeometry(FrFrameGetChild(window, QUEST_LOG_HEADING_LIST), nullptr, &heading, nullptr, nullptr);
        const float rest = client.height - heading.height - 4;
        EXPECT_NEAR(list.height, std::max(80.0f, 0.4f * rest), 0.5f) << height;
        EXPECT_NEAR(list.width, client.width - 4, 0.5f) << height;
    }
}

// The real character client under the log: its slot is registered before
// the fixture makes its context, so the frames, their texts and the client
// share that one context (the client kit's own context would swap the text
// cache under the frames' pending texts).
class QuestLogLoopbackTest : public QuestLogTest {
protected:
    void SetUp() override {
        AgWorldRegisterSlot();
        CharMsgRegisterSlot();
        QuestLogTest::SetUp();
        // The quest messages as the program applies them.
        static ChCliMsgOps ops;
        ops = *ChCliMsgTraceOps();
        ChCliQuestApplyOps(&ops);
        ChCliMsgSetOps(&ops);
        static QuestLogNeighbours n;
        // Only the map id, the instance type and the map name stay scripted. The quests, titles
        // and requests go through the default functions to the real client, replacing the table
        // the base fixture installed.
        n = *QuestLogDefaultNeighbours();
        n.mapId = Scripted()->mapId;
        n.instanceType = Scripted()->instanceType;
        n.mapName = Scripted()->mapName;
        QuestLogSetNeighbours(&n);
    }
    // Undoes SetUp in reverse: the message functions first, then the frames and their context, and
    // the slots last, as they were registered before that context was made.
    void TearDown() override {
        ChCliMsgSetOps(nullptr);
        QuestLogTest::TearDown();
        for (u32 slot : {AG_PROP_SLOT, CHAR_PROP_SLOT}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }
    // A literal text as the server sends it, escaped for JSON.
    static std::string Json(const std::u16string& text) {
        const Words w = Lit(text);
        std::string out = "\"";
        for (size_t i = 0; i + 1 < w.size(); ++i) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(w[i]));
            out += esc;
        }
        return out + "\"";
    }
};

// Plays the whole path: the server adds two quests, the window lists them, quest 3 is chosen and
// abandoned, and the server's own record is read back. The instance type is 0 from the reset
// table, so the button can be pressed.
TEST_F(QuestLogLoopbackTest, AbandoningInATownReachesTheGameServer) {
    const auto dir = peer::FreshDir("tl_questlog_");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the run below reads it.
    std::ofstream(dir / "script.json")
        << R"({"send": [
 ["QuestAddUnmarked", {"quest": 2, "flags": 0, "text_1": )" << Json(u"Rg") << R"(, "text_2": )"
        << Json(u"A") << R"(, "text_3": )" << Json(u"Go") << R"(, "value": 1}],
 ["QuestAddUnmarked", {"quest": 3, "flags": 0, "text_1": )" << Json(u"Rg") << R"(, "text_2": )"
        << Json(u"B") << R"(, "text_3": )" << Json(u"Go") << R"(, "value": 1}]
]})";
    std::vector<std::string> got;
    {
        gamerun::GameRun run(dir, {CharMsgRegister});
        run.Connect();
        // The window is opened only once both titles are in the client, because the list is built
        // from what is there at that moment.
        ASSERT_TRUE(run.PumpUntil([] {
            ChCliQuestTitle t{};
            return ChCliGetQuestTitleTexts(2, &t) && ChCliGetQuestTitleTexts(3, &t);
        })) << run.Transcript();
        Open();
        Deliver();
        ASSERT_TRUE(Entry(QKey(3))) << "the server's quests are listed";
        Choose(QKey(3));
        FrFrameNotifyParent(FrFrameGetChild(window, QUEST_LOG_ABANDON), 6, 0, 0);
        const FrHandle box = FrFrameGetChild(window, QUEST_LOG_CONFIRM);
        ASSERT_TRUE(box);
        FrFrameNotifyParent(box, DLG_MSG_CLICKED_5, 0, 0);
        Close();
        // Choosing a quest may send other messages as well, so only the lines that begin with this
        // name are kept. They are collected while the run exists and compared after it is gone.
        for (const std::string& line : run.ReceivedAfterLeaving())
            if (line.rfind("QuestRequestLog", 0) == 0)
                got.push_back(line);
    }
    EXPECT_EQ(got, std::vector<std::string>{"QuestRequestLog quest=3"});
}

}  // namespace QuestLogTest
