// The game selection window and its game list over the control kit's frame
// system with a scripted game table: synchronising, categories and their
// collapsed state, the card's running time, observing and the automatic pick.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/PartyAgents/Competitive/ObAuto.h"
#include "Ui/PartyAgents/Competitive/ObContext.h"
#include "Ui/PartyAgents/Competitive/ObGameList.h"
#include "Ui/PartyAgents/Competitive/ObGameSelect.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace ObGameSelectTest {

// Drives the real game selection window from a scripted game table, with preferences, observe
// requests and the clock kept in one global state. A test fills the table, calls Open and then
// Sync, whose broadcast makes the window compare its rows with the table; results are read from
// the window's state, its child frames and the recorded requests. Both neighbour tables share the
// same flags, so the collapsed categories and the auto-observe preference live in one map. Two
// kinds of time are driven separately: Tick feeds the countdown, while FrTimerTickAll runs the
// timers for list requests and the card's minutes.
struct Fake {
    std::vector<std::pair<u32, MsCliMatchFields>> games;  // in table order
    std::map<u32, u32> flags;
    std::vector<u32> observed;
    u32 requests = 0;
    u32 now = 1000;
};
Fake g;

// Teams get the colour values 1 and 2 and no names. teamCount keeps the number asked for, while
// the loop stops at the array's size.
MsCliMatchFields Game(u32 map, u32 minutes, u32 kind, u32 event, u32 teams = 2) {
    MsCliMatchFields f{};
    f.value1 = map;
    f.value2 = minutes;
    f.value3 = kind;
    f.value4 = event;
    f.teamCount = teams;
    for (u32 t = 0; t < teams && t < MSCLI_MATCH_TEAMS; ++t) {
        f.teams[t].value = t + 1;
        f.teams[t].name = nullptr;
    }
    return f;
}

// The pointer leads into the vector itself, so it is good only until games is next changed. An
// unknown id gives null, which is how a vanished game looks to the card.
const MsCliMatchFields* Find(u32 id) {
    for (auto& [gid, f] : g.games)
        if (gid == id)
            return &f;
    return nullptr;
}

class ObserveSelectFixture : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{};
        // The entries are matched by position, so their order has to follow the struct. The last
        // one supplies random numbers: each draw moves the clock on by 1 ms and multiplies it, so
        // successive draws differ yet repeat from run to run.
        static const ObGameNeighbours games = {
            [] { return u32(g.games.size()); },
            [](u32 i) { return i < g.games.size() ? g.games[i].first : 0u; },
            [](u32 i) -> const MsCliMatchFields* { return i < g.games.size() ? &g.games[i].second : nullptr; },
            Find,
            [] { ++g.requests; },
            [](u32 id) { g.observed.push_back(id); },
            [] { return g.now; },
            [](u32 i) { return g.flags.count(i) ? g.flags[i] : 0u; },
            [](u32 i, u32 v) { g.flags[i] = v; },
            [] { return 0x9E3779B9u * ++g.now; },
        };
        static const ObAutoNeighbours autos = {
            [](u32 i) { return g.flags.count(i) ? g.flags[i] : 0u; },
            [](u32 i, u32 v) { g.flags[i] = v; },
            [](u32) { return i32(0); },
            [](u32, i32) {},
            [](u32) {},
        };
        ObGameSetNeighbours(&games);
        ObAutoSetNeighbours(&autos);
        // The selection context is kept outside the window, so it is cleared here and again in
        // TearDown to keep tests apart.
        ObSelectClear();
        parent = Parent();
        names[parent] = "P";
    }
    void TearDown() override {
        if (FrFrameIsValid(parent))
            FrFrameDestroy(parent);
        ObGameSetNeighbours(nullptr);
        ObAutoSetNeighbours(nullptr);
        ObSelectClear();
        CtlTest::TearDown();
    }

    // Replaces the stored window handle, so a test that opens a second window destroys the first
    // one beforehand.
    FrHandle Open() {
        window = FrFrameCreate(parent, 0, 43, ObserveSelectProc, 0, nullptr);
        names[window] = "W";
        FrFrameSetRect(window, {0, 0}, {500, 900});
        Paint();
        return window;
    }
    void Sync() {
        FrMsgBroadcast(OB_EVENT_GAMES, 0, 0);
        Paint();
    }
    FrHandle List() const { return FrFrameGetChild(window, OB_SELECT_LIST); }
    FrHandle Categories() const { return ObGameListCategories(List()); }
    // Sorted, so that comparisons do not depend on the order of the rows. CategoryIds keeps the
    // list's order instead, because that order is itself tested.
    std::vector<u32> Ids(u32 kind) const {
        TArray<u32> ids;
        FrFrameSend(List(), OB_LIST_MSG_IDS, kind, FrParam(&ids));
        std::vector<u32> v(ids.begin(), ids.end());
        std::sort(v.begin(), v.end());
        return v;
    }
    std::vector<u32> CategoryIds() const {
        std::vector<u32> out;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(Categories(), CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            out.push_back(id);
            const u32 at = id;
            // Set to 0 so that the loop ends when no item follows; the id is copied to at because
            // the call also writes to id.
            item = 0;
            CtlFrameListGetRelative(Categories(), CTL_FRAMELIST_AFTER, at, &item, &id);
        }
        return out;
    }
    ObSelectWindowState State() const {
        ObSelectWindowState s{};
        EXPECT_TRUE(ObSelectWindowGetState(window, &s));
        return s;
    }
    static void Tick(float seconds) { FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&seconds), 0); }
    bool Shown(u32 child) const { return FrFrameIsShown(FrFrameGetChild(window, child)) != 0; }
    // Sends the header's own notification to its parent instead of clicking it. A missing group
    // fails the test and leaves only this helper.
    void Toggle(u32 category, bool open) {
        const FrHandle group = CtlFrameListGetItem(Categories(), category);
        ASSERT_NE(group, 0u);
        FrFrameNotifyParent(FrFrameGetChild(group, OB_CAT_HEADER), UI_GROUP_TOGGLED, open ? 1 : 0, 0);
        Paint();
    }

    FrHandle parent = 0, window = 0;
};

// Kind 0 is split by event: 0 gives category 10, 5 and 24 give category 0, 25 and 30 give category
// 12. Categories 0 to 8 have the flag 27 plus their number, so category 7 has 34; the later ones
// tested have 0, meaning no stored state.
TEST(ObGameTables, CategoriesFlagsAndIcons) {
    const struct {
        u32 kind, event, category, flag;
    } categories[] = {
        {0, 5, 0, 27}, {0, 24, 0, 27}, {0, 0, 10, 0}, {0, 25, 12, 0}, {0, 30, 12, 0}, {1, 0, 7, 34}, {2, 9, 3, 30},
        {3, 0, 4, 31}, {4, 0, 5, 32}, {5, 0, 8, 35}, {6, 0, 9, 0}, {7, 0, 6, 33}, {8, 0, 2, 29}, {9, 0, 1, 28},
        {10, 0, 13, 0}, {0xFFFFFFFF, 3, 13, 0},
    };
    for (const auto& c : categories) {
        EXPECT_EQ(ObGameCategoryOf(c.kind, c.event), c.category) << c.kind << " " << c.event;
        EXPECT_EQ(ObGameCategoryFlag(c.category), c.flag) << c.category;
    }
    // An event with an icon wins over the map: map 877 with event 5 shows icon 5, but has none
    // with event 0.
    const struct {
        u32 map, event, icon;
    } icons[] = {
        {0, 1, 22}, {0, 2, 23}, {0, 3, 24}, {0, 4, 4}, {0, 12, 12}, {0, 13, 29}, {0, 14, 28},
        {877, 0, OB_NO_ICON}, {0xFFFFFFFF, 0, OB_NO_ICON}, {877, 5, 5}, {900, 40, OB_NO_ICON},
    };
    for (const auto& c : icons)
        EXPECT_EQ(ObGameIcon(c.map, c.event), c.icon) << c.map << " " << c.event;
    // Map-based icons follow the map table.
    for (u32 map : {0u, 75u, 200u, 876u}) {
        const ConstMissionRecord* m = ConstMissionGet(map);
        ASSERT_NE(m, nullptr);
        // The order matters: map type 3 or 16 decides before map 75, and that before valueD, where
        // 7 or more gives icon 2 and 1 to 6 give icon 1.
        const u32 want = m->mapType == 3      ? 0
                         : m->mapType == 16   ? 30
                         : map == 75          ? 3
                         : m->valueD >= 7     ? 2
                         : m->valueD >= 1     ? 1
                                              : OB_NO_ICON;
        EXPECT_EQ(ObGameIcon(map, 0), want) << map;
        EXPECT_EQ(ObGameIcon(map, 50), want) << "an event without an icon: " << map;
    }
}

TEST_F(ObserveSelectFixture, OpeningAsksOnceAndEveryFifteenSeconds) {
    Open();
    EXPECT_EQ(g.requests, 1u);
    EXPECT_FALSE(Shown(OB_SELECT_OBSERVE));
    FrTimerTickAll(14.0f);
    EXPECT_EQ(g.requests, 1u);
    // 15.5 seconds in all, past the first interval; the next 15 seconds bring exactly one more
    // request.
    FrTimerTickAll(1.5f);
    EXPECT_EQ(g.requests, 2u);
    FrTimerTickAll(15.0f);
    EXPECT_EQ(g.requests, 3u);
}

TEST_F(ObserveSelectFixture, SynchronisingKeepsRowsAddsAndRemoves) {
    g.games = {{30, Game(10, 5, 2, 0)}, {10, Game(11, 9, 2, 0)}, {20, Game(12, 1, 1, 0)}};
    Open();
    Sync();
    EXPECT_EQ(Ids(OB_IDS_ALL), (std::vector<u32>{10, 20, 30}));
    EXPECT_TRUE(Shown(OB_SELECT_LIST));
    EXPECT_FALSE(Shown(OB_SELECT_EMPTY));
    const u32 first = State().selected;
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(Shown(OB_SELECT_OBSERVE));
    // Kind 2 puts game 30 in category 3. Its row's handle is kept to show later that the same
    // frame survived a sync.
    const FrHandle kept = CtlFrameListGetItem(FrFrameGetChild(CtlFrameListGetItem(Categories(), 3), OB_CAT_ROWS), 30);
    ASSERT_NE(kept, 0u);

    // A game goes (not the selected one), a new one comes, a repeated id
    // stays one row; the rows that stay are the same frames.
    const u32 gone = first == 10 ? 20 : 10;
    // Whichever game was selected first, gone is a different one, so the selection has no reason
    // to move.
    g.games.erase(std::find_if(g.games.begin(), g.games.end(), [&](auto& e) { return e.first == gone; }));
    g.games.push_back({40, Game(13, 2, 9, 0)});
    Sync();
    std::vector<u32> want = {first == 10 ? 10u : 20u, 30, 40};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Ids(OB_IDS_ALL), want);
    EXPECT_EQ(State().selected, first);
    EXPECT_EQ(CtlFrameListGetItem(FrFrameGetChild(CtlFrameListGetItem(Categories(), 3), OB_CAT_ROWS), 30), kept);

    // The selected game goes: the selection clears, the next sync picks the first.
    g.games.erase(std::find_if(g.games.begin(), g.games.end(), [&](auto& e) { return e.first == first; }));
    Sync();
    // One sync both drops the vanished selection and chooses another game.
    EXPECT_NE(State().selected, first);
    EXPECT_NE(State().selected, 0u);

    // No games: the list hides, the empty text shows, no observe button.
    g.games.clear();
    Sync();
    EXPECT_TRUE(Ids(OB_IDS_ALL).empty());
    EXPECT_FALSE(Shown(OB_SELECT_LIST));
    EXPECT_TRUE(Shown(OB_SELECT_EMPTY));
    EXPECT_EQ(State().selected, 0u);
    EXPECT_FALSE(Shown(OB_SELECT_OBSERVE));
    EXPECT_TRUE(CategoryIds().empty());
}

TEST_F(ObserveSelectFixture, GamesLandInTheirCategoriesAndCollapsingIsRemembered) {
    g.games = {{1, Game(10, 5, 0, 5)}, {2, Game(10, 5, 0, 0)}, {3, Game(10, 5, 0, 30)}, {4, Game(10, 5, 2, 0)},
               {5, Game(10, 5, 6, 0)}};
    Open();
    Sync();
    // The groups follow category number, not table order: games 1 to 5 fall into 0, 10, 12, 3 and
    // 9.
    EXPECT_EQ(CategoryIds(), (std::vector<u32>{0, 3, 9, 10, 12}));
    Toggle(3, false);
    // Flag 30 is 27 plus category 3, and 1 means collapsed.
    EXPECT_EQ(g.flags[30], 1u);
    EXPECT_EQ(Ids(OB_IDS_COLLAPSED), (std::vector<u32>{4}));
    EXPECT_EQ(Ids(OB_IDS_OPEN), (std::vector<u32>{1, 2, 3, 5}));
    EXPECT_EQ(ObSelectGet().collapsed.Count(), 1u);
    Toggle(3, true);
    EXPECT_EQ(g.flags[30], 0u);
    // A copy of the whole map, so that a write to any flag would show, including flag 0, which
    // these categories report.
    const std::map<u32, u32> before = g.flags;
    Toggle(10, false);
    Toggle(9, false);
    EXPECT_EQ(g.flags, before);  // groups 9-13 keep no state
    EXPECT_EQ(Ids(OB_IDS_COLLAPSED), (std::vector<u32>{2, 5}));

    // A category collapsed before opens collapsed.
    FrFrameDestroy(window);
    g.flags[30] = 1;
    Open();
    Sync();
    // Only game 4 is collapsed in the new window. Categories 9 and 10 were collapsed in the old
    // one but are open again, as they store no flag.
    EXPECT_EQ(Ids(OB_IDS_COLLAPSED), (std::vector<u32>{4}));
}

TEST_F(ObserveSelectFixture, ObservingWaitsForTheEndOfTheRequest) {
    g.games = {{7, Game(10, 5, 1, 0)}};
    Open();
    Sync();
    ASSERT_EQ(State().selected, 7u);
    FrFrameSend(FrFrameGetChild(window, OB_SELECT_OBSERVE), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(g.observed, (std::vector<u32>{7}));
    // While the request is pending the observe button stays hidden; the ended event clears the
    // state and brings it back.
    EXPECT_EQ(State().pending, 1u);
    EXPECT_FALSE(Shown(OB_SELECT_OBSERVE));
    FrMsgBroadcast(OB_EVENT_OBSERVE_ENDED, 0, 0);
    EXPECT_EQ(State().pending, 0u);
    EXPECT_TRUE(Shown(OB_SELECT_OBSERVE));
}

TEST_F(ObserveSelectFixture, TheCardCountsWholeMinutesOnTheClock) {
    g.games = {{7, Game(10, 5, 1, 0, 1)}, {8, Game(900, 3, 1, 0, 2)}};
    Open();
    Sync();
    const FrHandle card = FrFrameGetChild(List(), OB_LIST_CARD);
    FrFrameSend(card, OB_CARD_MSG_SHOW, 7, 0);
    u32 minutes = 0;
    ASSERT_TRUE(ObGameCardMinutes(card, &minutes));
    EXPECT_EQ(minutes, 5u);
    for (int i = 0; i < 3; ++i) {
        // Clock and timer advance together: the timer gives the card its chance to update, and the
        // clock tells how much time has passed.
        g.now += 30000;
        FrTimerTickAll(30.0f);
    }
    ASSERT_TRUE(ObGameCardMinutes(card, &minutes));
    EXPECT_EQ(minutes, 6u);  // 90 s: one whole minute, not one and a half rounded up
    g.now += 30000;
    FrTimerTickAll(30.0f);
    ASSERT_TRUE(ObGameCardMinutes(card, &minutes));
    // 120 s make two whole minutes on top of the game's own 5.
    EXPECT_EQ(minutes, 7u);

    // A map the table does not hold: the card shows, without a crash.
    FrFrameSend(card, OB_CARD_MSG_SHOW, 8, 0);
    Paint();
    ASSERT_TRUE(ObGameCardMinutes(card, &minutes));
    // The new game's own 3 minutes; nothing of the time counted for game 7 is carried over.
    EXPECT_EQ(minutes, 3u);
    // A vanished game clears the card.
    FrFrameSend(card, OB_CARD_MSG_SHOW, 99, 0);
    // Id 99 is not in the table, so Find returned null and the time is hidden.
    EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(card, OB_CARD_TIME)));
}

// Team names in the light team colour; a missing second team and a team
// without a colour in the plain white.
TEST_F(ObserveSelectFixture, TheCardColoursTheTeams) {
    g.games = {{7, Game(10, 5, 1, 0, 1)}, {8, Game(10, 5, 1, 0, 2)}};
    // Game 8 gets a first team without a colour and a second with colour 4, the reverse of game 7,
    // where only the first team has one. Shown in turn on the same card, each name has to change
    // colour, so a stale one would be noticed.
    g.games[1].second.teams[0].value = 0;
    g.games[1].second.teams[1].value = 4;
    Open();
    Sync();
    const FrHandle card = FrFrameGetChild(List(), OB_LIST_CARD);
    const auto colour = [&](u32 child) {
        u32 c = 0;
        FrFrameSend(FrFrameGetChild(card, child), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&c));
        return c;
    };
    const struct {
        u32 game;
        u32 first, second;
    } cases[] = {
        {7, ConstTeamColorLight(1), 0xFFF0F0F0},
        {8, 0xFFF0F0F0, ConstTeamColorLight(4)},
    };
    for (const auto& c : cases) {
        FrFrameSend(card, OB_CARD_MSG_SHOW, c.game, 0);
        EXPECT_EQ(colour(OB_CARD_TEAM1), c.first) << c.game;
        EXPECT_EQ(colour(OB_CARD_TEAM2), c.second) << c.game;
        // The second tabard is shown for game 7 too, although it has a single team.
        EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(card, OB_CARD_TABARD2))) << c.game;
    }
}

TEST_F(ObserveSelectFixture, TheCountdownPicksAnOpenGameWithoutMovingTheListsSelection) {
    g.games = {{1, Game(10, 5, 2, 0)}, {2, Game(10, 6, 2, 0)}, {3, Game(10, 7, 1, 0)}};
    g.flags[OB_PREF_AUTO_OBSERVE] = 1;
    g.flags[34] = 1;  // category 7 (game 3) collapsed
    Open();
    Sync();
    // Taken before the countdown runs, to compare with the list's selection after the picks.
    const u32 shown = State().selected;
    std::set<u32> picked;
    for (int round = 0; round < 2; ++round) {
        Tick(15.0f);
        // Stops the test if no pick was made, as back() below needs an entry.
        ASSERT_EQ(g.observed.size(), size_t(round + 1));
        const u32 id = g.observed.back();
        EXPECT_NE(id, 3u);
        picked.insert(id);
        // Ends the request, so that the window is no longer pending when the next round starts.
        FrMsgBroadcast(OB_EVENT_OBSERVE_ENDED, 0, 0);
        // The window's countdown is not restarted by an observe: restart it.
        FrFrameSend(FrFrameGetChild(window, OB_SELECT_AUTO), OB_AUTO_MSG_RESTART, 0, 0);
    }
    // Two rounds cover both open games, so the second pick was not a repeat of the first.
    EXPECT_EQ(picked, (std::set<u32>{1, 2}));
    // The list keeps what it showed.
    const FrHandle group = CtlFrameListGetItem(Categories(), 3);
    u32 rowSelected = 0;
    CtlFrameListGetSelection(FrFrameGetChild(group, OB_CAT_ROWS), &rowSelected);
    EXPECT_EQ(rowSelected, shown);

    // Everything picked, the only open game left is the last pick: refused,
    // the countdown starts again.
    g.games = {{g.observed.back(), Game(10, 5, 2, 0)}};
    Sync();
    Tick(15.0f);
    // Still the two earlier picks: the full 15 seconds ran out, but the last pick was not observed
    // again.
    EXPECT_EQ(g.observed.size(), 2u);
    float countdown = 0;
    ASSERT_TRUE(ObAutoObserveCountdown(FrFrameGetChild(window, OB_SELECT_AUTO), &countdown));
    // The test sent no restart after this expiry, so the window itself set the countdown back to
    // -15.
    EXPECT_FLOAT_EQ(countdown, -15.0f);
}

}  // namespace ObGameSelectTest
