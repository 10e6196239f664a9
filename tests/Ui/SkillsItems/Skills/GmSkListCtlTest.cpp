/*
 * Drives the skill list control through messages, notifications and broadcasts, then reads back
 * its groups, selection, card and geometry. Preferences live in O(): a write stores the value and
 * then broadcasts it to the frames, which is how a menu pick in one list reaches the others.
 * CardSpy logs what a card is told, and the fixture's notify hook logs the selections each list
 * reports. SetUp has to install the kits and both neighbour tables before a test creates a list.
 * Two tests need no list: one checks the option tables, the other a single option button.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Char/ChCliSeam.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/SkillsItems/Skills/GmSkCard.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/SkillsItems/Skills/GmSkListGroup.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"

namespace GmSkListCtlTest {
namespace {

using sklist::L;

// Preferences, the map's skill-set rule and the list's broadcasts, with the
// preference and open-state broadcasts delivered to the frames.
struct Outside {
    // Both are keyed by preference index, and an index that was not set reads as 0.
    std::map<u32, u32> values, flags;
    bool skillSetMap = false;
    std::vector<std::vector<u32>> skillSetPicks;
    std::vector<std::pair<u32, u32>> cardMessages;  // {message, wparam} the cards got
};
// The neighbour lambdas and CardSpy capture nothing, so they reach their state through this one
// object. SetUp replaces it with a fresh one for each test.
Outside& O() {
    static Outside o;
    return o;
}

const GmSkListCtlNeighbours kListNeighbours = {
    [](u32 index) { return O().values[index]; },
    [](u32 index, u32 value) {
        O().values[index] = value;
        const u32 words[2] = {index, value};
        FrMsgBroadcast(PR_EVENT_VALUE, FrParam(words), 0);
        return 1u;
    },
    [](u32 index) { return O().flags[index]; },
    [] { return u32(O().skillSetMap); },
    [](u32 id, const u32* w) {
        if (id == GM_SKLISTCTL_EVENT_SKILL_SET)
            O().skillSetPicks.emplace_back(w, w + 8);
    },
};

// Keeps the kit's own log of broadcasts and also delivers them to the frames, so live groups react
// to open-state changes. The lambda calls the kit's table and not n, whose entry it replaces;
// calling n's would recurse.
GmSkListNeighbours ContextNeighbours() {
    GmSkListNeighbours n = sklist::kNeighbours;
    n.broadcast = [](u32 id, const u32* w) {
        sklist::kNeighbours.broadcast(id, w);
        FrMsgBroadcast(id, FrParam(w), 0);
    };
    return n;
}

// Sits on top of a card's own procedure. Messages with ids from GM_SKCARD_MSG_AGENT to
// GM_SKCARD_MSG_SKILL, both ends included, are logged and still passed on, so the card behaves as
// usual. Class messages are answered with 0 here and go no further.
u32 CardSpy(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id >= GM_SKCARD_MSG_AGENT && msg->id <= GM_SKCARD_MSG_SKILL)
        O().cardMessages.push_back({msg->id, u32(w)});
    if (msg->id == FR_MSG_CLASS_QUERY || msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return CtlPassOn(msg, w, l);
}

// Asks the control's own group function for the key, so the tests do not depend on particular key
// numbers. The outputs the tests do not need are passed as null.
u32 KeyOf(u32 grouping, u32 skill, u32 agent = 0) {
    u32 key = 0;
    GmCtlSkListGetGroupFunc(grouping)(skill, agent, &key, nullptr, nullptr, nullptr);
    return key;
}

class SkListCtl : public skhelp::SkTexts {
protected:
    void SetUp() override {
        SkTexts::SetUp();
        skkit::Install();
        sklist::Install();
        static GmSkListNeighbours n;
        // Assigned on every SetUp, since a static's initialiser would run for the first test
        // alone. Being static, the table is still there after SetUp returns.
        n = ContextNeighbours();
        GmSkListSetNeighbours(&n);
        // The reset comes before the starting preferences, which it would otherwise wipe, and
        // before any list exists to read them.
        O() = Outside{};
        O().values[GM_SKLISTCTL_PREF_GROUPING] = GM_SKLIST_BY_ATTRIBUTE;
        O().values[GM_SKLISTCTL_PREF_LAYOUT] = 1;
        GmSkListCtlSetNeighbours(&kListNeighbours);
        m_parent = Parent();
        // Filters by code and by the name List gives its frames. The item is copied out of the
        // record and filed under its sender, so two lists with the same name stay apart.
        onNotify = [this](const FrNotifyRecord* r) {
            if (r->code == GM_SKLISTCTL_SELECTION && Name(r->sender) == "list")
                reported[r->sender].push_back(*reinterpret_cast<const GmSkListItem*>(r->first));
        };
    }
    // Undoes SetUp in reverse. The frames go first, so no list is left alive while its neighbours
    // and kits are taken away.
    void TearDown() override {
        FrFrameDestroy(m_parent);
        GmSkListCtlSetNeighbours(nullptr);
        sklist::Remove();
        skkit::Remove();
        SkTexts::TearDown();
    }
    // The rectangle is left, bottom, right, top, so the default list is 500 wide and 800 high. The
    // spy is pushed once the list exists, so messages the card got during creation are not logged;
    // a list without a card gets no spy.
    FrHandle List(u32 style = 0, FrRect r = {100, 100, 600, 900}) {
        const FrHandle list = Control(m_parent, GmCtlSkListProc, style, 0, "list", r);
        if (const FrHandle card = FrFrameGetChild(list, GM_SKLISTCTL_CARD))
            FrFramePushProc(card, CardSpy, 0);
        return list;
    }
    static void Add(FrHandle list, u32 skill, u32 flags = 0) {
        const GmSkListItem item{skill, flags};
        FrFrameSend(list, GM_SKLISTCTL_MSG_ADD, FrParam(&item), 0);
    }
    static GmSkListItem Selected(FrHandle list) {
        GmSkListItem item{};
        FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
        return item;
    }
    static u32 Copies(FrHandle list, u32 skill) {
        // Starts at 99, so a message that goes unanswered cannot pass for a count of 0.
        u32 n = 99;
        FrFrameSend(list, GM_SKLISTCTL_MSG_COPIES, skill, FrParam(&n));
        return n;
    }
    static FrHandle View(FrHandle list) { return FrFrameGetChild(list, GM_SKLISTCTL_VIEW); }
    // Returns the keys in view order, which the profession test relies on. A group's frame id is
    // its key, and the walk finds the next group by that id.
    static std::vector<u32> GroupKeys(FrHandle list) {
        std::vector<u32> keys;
        FrHandle g = 0;
        CtlFrameListGetRelative(View(list), CTL_FRAMELIST_FIRST, 0, &g, nullptr);
        while (g) {
            keys.push_back(FrFrameGetId(g));
            const u32 id = FrFrameGetId(g);
            g = 0;
            CtlFrameListGetRelative(View(list), CTL_FRAMELIST_AFTER, id, &g, nullptr);
        }
        return keys;
    }
    // Gathers the skills of all groups with one element per copy, so a skill lost or doubled by a
    // regrouping changes the result. Flags and the group a skill sits in are not kept.
    static std::multiset<u32> Skills(FrHandle list) {
        std::multiset<u32> out;
        for (const u32 key : GroupKeys(list)) {
            TArray<GmSkListItem> items;
            FrFrameSend(CtlFrameListGetItem(View(list), key), GM_SKGROUP_MSG_ITEMS, FrParam(&items), 0);
            for (const GmSkListItem& i : items)
                out.insert(i.skill);
        }
        return out;
    }
    static FrHandle Group(FrHandle list, u32 key) { return CtlFrameListGetItem(View(list), key); }
    // Reads whether the entries are really on show, not the remembered flag, so tests can compare
    // the two.
    static bool IsOpen(FrHandle group) { return FrFrameIsShown(FrFrameGetChild(group, GM_SKGROUP_ENTRIES)) != 0; }
    // The last skill a card was told to show.
    static u32 CardSkill() {
        // Searches from the newest message back, because agent and other messages may follow the
        // last skill. Returns 0 if no card was given one.
        for (auto it = O().cardMessages.rbegin(); it != O().cardMessages.rend(); ++it)
            if (it->first == GM_SKCARD_MSG_SKILL)
                return it->second;
        return 0;
    }

    FrHandle m_parent = 0;
    std::map<FrHandle, std::vector<GmSkListItem>> reported;
};

TEST_F(SkListCtl, FirstSkillIsSelectedShownAndReported) {
    const FrHandle list = List();
    // Starts at 0 while 1 is expected, and is 1 when 0 is expected further down, so an unanswered
    // message fails either check.
    u32 empty = 0;
    FrFrameSend(list, GM_SKLISTCTL_MSG_IS_EMPTY, FrParam(&empty), 0);
    EXPECT_EQ(empty, 1u);
    Add(list, 11, 2);
    EXPECT_EQ(Selected(list).skill, 11u);
    EXPECT_EQ(Selected(list).flags, 2u);
    EXPECT_EQ(CardSkill(), 11u);
    // Stops the test here if nothing was reported, because back() on an empty vector is undefined.
    ASSERT_FALSE(reported[list].empty());
    EXPECT_EQ(reported[list].back().skill, 11u);
    // A second skill leaves the selection alone.
    Add(list, 12);
    EXPECT_EQ(Selected(list).skill, 11u);
    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, 12, 0);
    EXPECT_EQ(Selected(list).skill, 12u);
    EXPECT_EQ(CardSkill(), 12u);
    EXPECT_EQ(reported[list].back().skill, 12u);
    FrFrameSend(list, GM_SKLISTCTL_MSG_IS_EMPTY, FrParam(&empty), 0);
    EXPECT_EQ(empty, 0u);
}

TEST_F(SkListCtl, CopiesShareTheirGroupAndTheLastSkillTakesTheGroupAlong) {
    const FrHandle list = List();
    Add(list, 11);
    Add(list, 11);
    const u32 key = KeyOf(GM_SKLIST_BY_ATTRIBUTE, 11);
    EXPECT_EQ(GroupKeys(list), std::vector<u32>{key});
    EXPECT_EQ(Copies(list, 11), 2u);
    EXPECT_EQ(Copies(list, 12), 0u);
    // Each remove takes one copy. The first leaves 11 with one copy and its group in place; the
    // second empties the group, which must vanish and leave no selection, reported as skill 0.
    FrFrameSend(list, GM_SKLISTCTL_MSG_REMOVE, 11, 0);
    EXPECT_EQ(Copies(list, 11), 1u);
    EXPECT_EQ(GroupKeys(list), std::vector<u32>{key});
    FrFrameSend(list, GM_SKLISTCTL_MSG_REMOVE, 11, 0);
    EXPECT_TRUE(GroupKeys(list).empty());
    EXPECT_EQ(Selected(list).skill, 0u);
    EXPECT_EQ(reported[list].back().skill, 0u);
    Add(list, 12);
    Add(list, 13);
    FrFrameSend(list, GM_SKLISTCTL_MSG_CLEAR, 0, 0);
    EXPECT_TRUE(Skills(list).empty());
}

TEST_F(SkListCtl, AGroupingPickedInOneListRegroupsEveryListKeepingTheirSelections) {
    const FrHandle a = List(), b = List(0, {700, 100, 1200, 900});
    for (const u32 s : {9u, 10u, 11u, 12u, 13u, 14u}) {
        Add(a, s);
        Add(b, s);
    }
    // Each list selected 9 by itself, as the first skill added. Choosing 13 and 10 means that
    // neither falling back to the first skill nor sharing one selection would pass the checks
    // below.
    FrFrameSend(a, GM_SKLISTCTL_MSG_SELECT, 13, 0);
    FrFrameSend(b, GM_SKLISTCTL_MSG_SELECT, 10, 0);
    // The grouping menu reports a pick as its drop menu does.
    const FrHandle menu = FrFrameGetChild(FrFrameGetChild(a, GM_SKLISTCTL_GROUPING), GM_SKOPTION_MENU);
    // The pick is made in list a alone. It becomes a preference write, and b learns of it from the
    // broadcast that follows.
    FrFrameNotifyParent(menu, UI_DROPMENU_CHOSEN, GM_SKLIST_BY_TYPE, 0);
    EXPECT_EQ(O().values[GM_SKLISTCTL_PREF_GROUPING], u32(GM_SKLIST_BY_TYPE));
    for (const FrHandle list : {a, b}) {
        // A set, because several skills can share a key. It is compared without regard to group
        // order.
        std::set<u32> want;
        for (const u32 s : {9u, 10u, 11u, 12u, 13u, 14u})
            want.insert(KeyOf(GM_SKLIST_BY_TYPE, s));
        const std::vector<u32> keys = GroupKeys(list);
        EXPECT_EQ(std::set<u32>(keys.begin(), keys.end()), want);
        EXPECT_EQ(Skills(list), (std::multiset<u32>{9, 10, 11, 12, 13, 14}));
    }
    EXPECT_EQ(Selected(a).skill, 13u);
    EXPECT_EQ(Selected(b).skill, 10u);
    // The layout preference reaches every group of both lists.
    const FrHandle layoutMenu = FrFrameGetChild(FrFrameGetChild(b, GM_SKLISTCTL_LAYOUT), GM_SKOPTION_MENU);
    FrFrameNotifyParent(layoutMenu, UI_DROPMENU_CHOSEN, 2, 0);
    EXPECT_EQ(O().values[GM_SKLISTCTL_PREF_LAYOUT], 2u);
    for (const FrHandle list : {a, b})
        for (const u32 key : GroupKeys(list)) {
            FrHandle entry = 0;
            // Looks at the first entry of each group; if there were none, entry would stay 0.
            CtlFrameListGetRelative(FrFrameGetChild(Group(list, key), GM_SKGROUP_ENTRIES), CTL_FRAMELIST_FIRST, 0,
                                    &entry, nullptr);
            EXPECT_NE(FrFrameGetChild(entry, GM_SKENTRY_NAME), 0u) << "rows have a name";
        }
}

TEST_F(SkListCtl, CardPlacementAndTheSkillSetMenu) {
    // card says whether the card frame exists, cardShown whether it has room. A list that is too
    // low keeps its card but hides it, while GM_SKLISTCTL_NO_CARD makes none.
    struct Case {
        const char* name;
        u32 style;
        bool skillSetMap;
        float height;
        bool card, cardShown;
    };
    const Case cases[] = {
        {"plain", 0, false, 800, true, true},
        {"skill-set map", 0, true, 800, true, true},
        {"no card", GM_SKLISTCTL_NO_CARD, false, 800, false, false},
        {"too low for the card", 0, false, 200, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the list is created, so the list finds the rule in place from its first
        // message.
        O().skillSetMap = c.skillSetMap;
        const FrHandle list = List(c.style, {100, 100, 600, 100 + c.height});
        Add(list, 11);
        Paint();
        const FrHandle card = FrFrameGetChild(list, GM_SKLISTCTL_CARD);
        ASSERT_EQ(card != 0, c.card);
        const FrRect view = Geometry(View(list));
        const FrRect layout = Geometry(FrFrameGetChild(list, GM_SKLISTCTL_LAYOUT));
        const FrRect grouping = Geometry(FrFrameGetChild(list, GM_SKLISTCTL_GROUPING));
        // Geometry is relative to the list with y pointing up, so 500 and c.height are its top
        // right corner. Layout sits there, grouping touches its left side, and the skill-set menu,
        // if any, comes left of grouping.
        EXPECT_EQ(layout.right, 500);
        EXPECT_EQ(layout.top, c.height);
        EXPECT_EQ(grouping.right, layout.left);
        const FrHandle set = FrFrameGetChild(list, GM_SKLISTCTL_SKILL_SET);
        ASSERT_EQ(set != 0, c.skillSetMap);
        if (set) {
            EXPECT_EQ(Geometry(set).right, grouping.left);
        }
        // The view starts 2 below the buttons: in a list 800 high with buttons 23 high, its top is
        // 800 - 23 - 2 = 775.
        EXPECT_EQ(view.top, c.height - (layout.top - layout.bottom) - 2);
        if (c.cardShown) {
            EXPECT_TRUE(FrFrameIsShown(card));
            EXPECT_EQ(Geometry(card).bottom, 0);
            EXPECT_EQ(Geometry(card).top, GM_SKLISTCTL_CARD_HEIGHT);
            // With a card on show, the view stops 3 above it; otherwise it reaches down to the
            // list's bottom edge at 0.
            EXPECT_EQ(view.bottom, GM_SKLISTCTL_CARD_HEIGHT + 3);
        } else {
            EXPECT_EQ(view.bottom, 0);
            if (card) {
                EXPECT_FALSE(FrFrameIsShown(card));
            }
        }
        // Entries of a list without a card carry the group's style.
        EXPECT_EQ(FrFrameTestStyle(Group(list, KeyOf(GM_SKLIST_BY_ATTRIBUTE, 11)), GM_SKLISTCTL_NO_CARD) != 0,
                  c.style == GM_SKLISTCTL_NO_CARD);
        FrFrameDestroy(list);
    }
}

TEST_F(SkListCtl, OptionTables) {
    // values and icons run in menu order, which is not numeric order. Kinds 4 and 5 share code 9,
    // so the code alone does not tell which kind a pick came from.
    struct Case {
        u32 kind, code;
        std::vector<u32> values, icons;
    };
    const Case cases[] = {
        {1, 6, {2, 1, 0}, {2, 1, 0}},
        {2, 7, {1, 0}, {3, 4}},
        {3, 8, {0, 4, 6, 2, 7, 5, 3, 1}, {5, 8, 10, 7, 11, 9, 2, 6}},
        {4, 9, {2, 1, 0}, {14, 13, 12}},
        {5, 9, {1, 0}, {15, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        u32 n = 0, code = 0;
        const GmSkListOption* o = GmSkListOptions(c.kind, &n, &code);
        ASSERT_EQ(n, c.values.size());
        EXPECT_EQ(code, c.code);
        for (u32 i = 0; i < n; ++i) {
            EXPECT_EQ(o[i].value, c.values[i]);
            EXPECT_EQ(o[i].icon, c.icons[i]);
        }
    }
    u32 n = 1, code = 1;
    // Kinds run from 1 to 5. On either side the answer is null and the count is cleared, which
    // shows because n came in as 1.
    EXPECT_EQ(GmSkListOptions(0, &n, &code), nullptr);
    EXPECT_EQ(GmSkListOptions(6, &n, &code), nullptr);
    EXPECT_EQ(n, 0u);

    struct Cell {
        u32 state, icon;
        bool hidden;
        u32 sheet;
        i32 cell;
    };
    // A cell of -1 means there is nothing to draw, and the sheet is then not compared. Icon 17 and
    // state 6 each lie one past the values that give a cell.
    const Cell cells[] = {
        {1, 0, false, GM_SKOPTICON_SHEET_BUTTON, 2},  {2, 0, false, GM_SKOPTICON_SHEET_BUTTON, 1},
        {1, 0, true, GM_SKOPTICON_SHEET_BUTTON, 0},   {2, 9, true, GM_SKOPTICON_SHEET_BUTTON, 0},
        {3, 5, false, GM_SKOPTICON_SHEET_SINGLE, 0},  {5, 0, false, GM_SKOPTICON_SHEET_ICONS, 16},
        {4, 0, false, GM_SKOPTICON_SHEET_ICONS, 17},  {5, 3, false, GM_SKOPTICON_SHEET_ICONS, 9},
        {5, 12, false, GM_SKOPTICON_SHEET_ICONS, 4},  {4, 14, false, GM_SKOPTICON_SHEET_ICONS, 1},
        {5, 16, false, GM_SKOPTICON_SHEET_ICONS, 32}, {5, 3, true, GM_SKOPTICON_SHEET_ICONS, 6},
        {4, 4, true, GM_SKOPTICON_SHEET_ICONS, 6},    {5, 2, true, GM_SKOPTICON_SHEET_ICONS, 11},
        {5, 5, true, GM_SKOPTICON_SHEET_ICONS, 18},   {5, 17, false, GM_SKOPTICON_SHEET_ICONS, -1},
        {6, 0, false, GM_SKOPTICON_SHEET_ICONS, -1},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << c.state << "/" << c.icon << "/" << c.hidden);
        const GmSkListOptionCell got = GmSkListOptionCellOf(c.state, c.icon, c.hidden);
        if (c.cell >= 0) {
            EXPECT_EQ(got.sheet, c.sheet);
        }
        EXPECT_EQ(got.cell, c.cell);
    }
}

TEST_F(SkListCtl, OptionMenuFillsInOrderAndPicksNotifyTheirCode) {
    const FrHandle option = Control(m_parent, GmCtlSkListOptionProc, 0x100, 0, "option", {10, 10, 60, 60});
    // The message id carries the kind, counted from 1 at GM_SKOPTION_MSG_KIND_FIRST, and its
    // parameter is the value currently chosen.
    FrFrameSend(option, GM_SKOPTION_MSG_KIND_FIRST + 2, GM_SKLIST_BY_COST, 0);  // kind 3
    const FrHandle menu = FrFrameGetChild(option, GM_SKOPTION_MENU);
    FrSize size{};
    FrFrameMeasure(&size, option, {0, 0});
    EXPECT_EQ(size.width, 23.0f);
    EXPECT_EQ(size.height, 23.0f);
    FrHandle button = 0;
    FrFrameSend(menu, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&button), 0);
    ASSERT_TRUE(button);
    Paint();
    Click(30, 30);
    const FrHandle popup = FrFrameGetChild(menu, 1);
    ASSERT_TRUE(popup) << "the press opens the menu";
    std::vector<u32> values;
    FrHandle entry = 0;
    CtlFrameListGetRelative(popup, CTL_FRAMELIST_FIRST, 0, &entry, nullptr);
    while (entry) {
        values.push_back(FrFrameGetUserData(entry));
        const u32 id = FrFrameGetId(entry);
        entry = 0;
        CtlFrameListGetRelative(popup, CTL_FRAMELIST_AFTER, id, &entry, nullptr);
    }
    // The popup keeps the order of the option table for kind 3; sorting the entries by value would
    // break this.
    EXPECT_EQ(values, (std::vector<u32>{0, 4, 6, 2, 7, 5, 3, 1}));
    // Empties the log, so notes from opening the menu do not mix with the one from the pick.
    TakeNotes();
    FrFrameNotifyParent(menu, UI_DROPMENU_CHOSEN, 6, 0);
    // The note joins the sender's name, the code and the value: kind 3 reports with code 8, and 6
    // was picked.
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"option8=6"}));
    // Kind 3 offers 0 to 7 and kind 5 offers 0 and 1, so 8 and 2 are the first values past each. A
    // current value that the menu does not offer is fatal.
    EXPECT_DEATH(FrFrameSend(option, GM_SKOPTION_MSG_KIND_FIRST + 2, 8, 0), "");
    EXPECT_DEATH(FrFrameSend(option, GM_SKOPTION_MSG_KIND_FIRST + 4, 2, 0), "");
}

TEST_F(SkListCtl, SkillSetPickBroadcastsThePoolPreferences) {
    O().skillSetMap = true;
    O().values[GM_SKLISTCTL_PREF_SEED] = 0xABCD;
    O().values[GM_SKLISTCTL_PREF_COUNT] = 40;
    for (u32 i = 0; i < 5; ++i)
        O().flags[GM_SKLISTCTL_PREF_POOL_FLAG + i] = i % 2;
    const FrHandle list = List();
    const FrHandle menu = FrFrameGetChild(FrFrameGetChild(list, GM_SKLISTCTL_SKILL_SET), GM_SKOPTION_MENU);
    FrFrameNotifyParent(menu, UI_DROPMENU_CHOSEN, 1, 0);
    ASSERT_EQ(O().skillSetPicks.size(), 1u);
    // The last word is the menu value 1, after the seed, the count and the five flags.
    EXPECT_EQ(O().skillSetPicks[0], (std::vector<u32>{0xABCD, 40, 0, 1, 0, 1, 0, 1}));
}

TEST_F(SkListCtl, AgentChangesAndOpenStates) {
    L().heroes[300] = 2;
    const u32 player = L().player;
    const FrHandle list = List();
    FrFrameSend(list, GM_SKLISTCTL_MSG_KIND, GM_SKLIST_KIND_DECK, 0);
    FrFrameSend(list, GM_SKLISTCTL_MSG_AGENT, player, 0);
    for (const u32 s : {9u, 10u, 11u, 12u})
        Add(list, s);
    // A fresh character's deck builder keeps attribute groups closed.
    for (const u32 key : GroupKeys(list))
        EXPECT_EQ(IsOpen(Group(list, key)), GmSkListCtxIsOpen(player, GM_SKLIST_KIND_DECK, 0, key) != 0) << key;
    const u32 key = GroupKeys(list).front();
    const bool before = IsOpen(Group(list, key));
    // Another kind, another grouping or another agent leaves it alone.
    const u32 others[][5] = {{player, GM_SKLIST_KIND_TOME, 0, key, !before},
                             {player, GM_SKLIST_KIND_DECK, 1, key, !before},
                             {300, GM_SKLIST_KIND_DECK, 0, key, !before}};
    for (const auto& w : others) {
        FrMsgBroadcast(GM_SKLIST_EVENT_OPEN, FrParam(w), 0);
        EXPECT_EQ(IsOpen(Group(list, key)), before);
    }
    // A click on the header toggles through the remembered state.
    FrFrameNotifyParent(Group(list, key), GM_SKGROUP_TOGGLE, 0, 0);
    EXPECT_EQ(IsOpen(Group(list, key)), !before);
    EXPECT_EQ(GmSkListCtxIsOpen(player, GM_SKLIST_KIND_DECK, 0, key) != 0, !before);
    // The hero's view: the card and every group get the agent, open states re-read.
    O().cardMessages.clear();
    FrFrameSend(list, GM_SKLISTCTL_MSG_AGENT, 300, 0);
    EXPECT_EQ(O().cardMessages.front(), (std::pair<u32, u32>{GM_SKCARD_MSG_AGENT, 300}));
    for (const u32 k : GroupKeys(list))
        EXPECT_EQ(IsOpen(Group(list, k)), GmSkListCtxIsOpen(300, GM_SKLIST_KIND_DECK, 0, k) != 0) << k;
}

TEST_F(SkListCtl, ProfessionGroupingFollowsTheAgentsProfessions) {
    // Skills of the first two professions in the table.
    std::map<u32, std::vector<u32>> byProfession;
    // Takes up to two skills for each profession and skips skills whose profession is 0. The map
    // is sorted, so the two professions picked below are the lowest that have skills.
    for (u32 s = 1; s < CONST_SKILL_COUNT; ++s)
        if (const u32 p = ConstSkillGet(s)->profession; p && byProfession[p].size() < 2)
            byProfession[p].push_back(s);
    std::vector<u32> professions;
    for (const auto& [p, list] : byProfession)
        if (professions.size() < 2)
            professions.push_back(p);
    ASSERT_EQ(professions.size(), 2u);
    const u32 first = professions[0], second = professions[1];
    std::vector<u32> skills = byProfession[first];
    skills.insert(skills.end(), byProfession[second].begin(), byProfession[second].end());
    L().primary = first;
    L().secondary = 0;
    O().values[GM_SKLISTCTL_PREF_GROUPING] = GM_SKLIST_BY_PROFESSION;
    const FrHandle list = List();
    FrFrameSend(list, GM_SKLISTCTL_MSG_AGENT, L().player, 0);
    for (const u32 s : skills)
        Add(list, s);
    // Selects a skill of the second profession instead of the first one added, so a selection lost
    // in the regrouping would be noticed.
    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, skills.back(), 0);
    EXPECT_EQ(GroupKeys(list), (std::vector<u32>{first, second}));
    // The agent's primary profession changes: its group comes first.
    L().primary = second;
    const u32 other[2] = {L().player + 1, 0}, own[2] = {L().player, 0};
    // The primary has already changed, but the event names another agent, so the order must stay.
    // The list regroups when the event carries its own agent.
    FrMsgBroadcast(CH_CLI_EVENT_PROFESSIONS, FrParam(other), 0);
    EXPECT_EQ(GroupKeys(list), (std::vector<u32>{first, second})) << "another agent's professions";
    FrMsgBroadcast(CH_CLI_EVENT_PROFESSIONS, FrParam(own), 0);
    EXPECT_EQ(GroupKeys(list), (std::vector<u32>{second, first}));
    EXPECT_EQ(Selected(list).skill, skills.back());
    EXPECT_EQ(Skills(list), std::multiset<u32>(skills.begin(), skills.end()));
}

// Each call breaks one rule: grouping 8 and layout 3 are one past their ranges, skill 12 was not
// added, and a group may not report skill 0 as selected. EXPECT_DEATH runs its statement in a
// child process, so the same list serves every case.
TEST_F(SkListCtl, OwnCallersMistakesAreFatal) {
    const FrHandle list = List();
    Add(list, 11);
    const u32 grouping[2] = {GM_SKLISTCTL_PREF_GROUPING, 8}, layout[2] = {GM_SKLISTCTL_PREF_LAYOUT, 3};
    EXPECT_DEATH(FrFrameSend(list, PR_EVENT_VALUE, FrParam(grouping), 0), "");
    EXPECT_DEATH(FrFrameSend(list, PR_EVENT_VALUE, FrParam(layout), 0), "");
    EXPECT_DEATH(FrFrameSend(list, GM_SKLISTCTL_MSG_REMOVE, 12, 0), "");
    const GmSkListItem none{0, 0};
    EXPECT_DEATH(FrFrameNotifyParent(Group(list, KeyOf(0, 11)), GM_SKGROUP_ENTRY_SELECTED, FrParam(&none), 0), "");
}

}  // namespace
}  // namespace GmSkListCtlTest
