// The tournament window over the control kit's frame system with a scripted
// mission client: the round choice and its requests on the timer, the open
// broadcasts, the list's rebuild and marks, and the detail lines.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Base/rtl/Time.h"
#include "Engine/Frame/FrNonclient.h"
#include "Text/ConstChar.h"
#include "Ui/PartyAgents/Competitive/AtnContext.h"
#include "Ui/PartyAgents/Competitive/AtnMain.h"
#include "tests/Ui/PartyAgents/Competitive/AtnViewRecorder.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace AtnMainTest {

// 2001-01-01 to 1970-01-01 in seconds: the mission client keeps start times
// on the Unix epoch.
constexpr u32 kUnix2001 = 978307200;

// What the scripted client answers from and records into. The neighbour calls are lambdas without
// captures, so this state is global, and SetUp resets it for each test.
struct Fake {
    std::map<u32, MsCliTournFields> table;
    std::map<u32, u32> own;
    // Tournament and round of each request, in the order they were made.
    std::vector<std::pair<u32, u32>> requests;
    u32 activeAgent = 0;
};
Fake g;

// Copies coded text so that two texts can be compared by content instead of by address. A null
// text becomes "(none)", which keeps a failed comparison readable and avoids measuring null.
std::u16string Words(const TextWord* w) {
    return w ? std::u16string(w, w + TextCodedLen(w)) : u"(none)";
}

// A tournament starting `start` seconds after 2001 with the given round count.
MsCliTournFields Tourn(u32 id, u32 start, u32 rounds = 4) {
    MsCliTournFields f{};
    f.id = id;
    f.kind = 1;
    f.words[0] = 1000 + id;
    f.words[1] = 2000;
    f.words[2] = start + kUnix2001;
    f.words[3] = 86400 * 70;  // March 2001
    f.words[4] = 86400 * 100;
    f.bytes[2] = 8;
    f.bytes[3] = 1;
    f.bytes[4] = 5;
    f.shorts[0] = 3;
    f.shorts[1] = 4;
    f.value1 = 7;
    // The round count, which limits the stored rounds the window accepts.
    f.value2 = rounds;
    f.value3 = 2;
    f.value4 = 11;
    f.stage = 0;
    return f;
}

class TournamentTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{};
        // Static, since the window code keeps calling through this table after SetUp has returned.
        static AtnNeighbours n;
        n.tournamentCount = [] { return u32(g.table.size()); };
        n.nextTournament = [](u32* cursor) -> const MsCliTournFields* {
            auto it = g.table.lower_bound(*cursor);
            if (it == g.table.end())
                return nullptr;
            *cursor = it->first + 1;
            return &it->second;
        };
        n.getTournament = [](u32 id) -> const MsCliTournFields* {
            auto it = g.table.find(id);
            return it == g.table.end() ? nullptr : &it->second;
        };
        // The count check keeps the lookup from inserting an entry for a tournament that has no
        // own round.
        n.ownRound = [](u32 t) { return g.own.count(t) ? g.own[t] : 0u; };
        n.requestRound = [](u32 t, u32 r) { g.requests.push_back({t, r}); };
        // With activeAgent at 0 this calls agent 0 active. The window must therefore treat 0 as no
        // agent by itself, which the first title case relies on.
        n.agentIsActive = [](u32 agent) { return u32(agent == g.activeAgent); };
        n.agentName = [](u32) { return TextEncodeId(ctltest::kApple); };
        n.viewMode = [] { return 3u; };
        n.viewPageProc = atntest::ViewRecorderProc;
        AtnSetNeighbours(&n);
        AtnContextCreate();
        parent = Parent();
        names[parent] = "P";
    }
    void TearDown() override {
        // A test may already have destroyed the parent. Otherwise it goes before the context,
        // because the windows below it use the context until they are gone.
        if (FrFrameIsValid(parent))
            FrFrameDestroy(parent);
        AtnContextDestroy();
        AtnSetNeighbours(nullptr);
        CtlTest::TearDown();
    }

    // Replaces the window that the helpers below look at. A test that opens several destroys the
    // old one first. The creation record is a member, so it outlives this call.
    FrHandle Open(u32 agent = 0) {
        record[0] = agent;
        window = FrFrameCreate(parent, 0, 26, AtnMainProc, FrParam(record), nullptr);
        names[window] = "W";
        FrFrameSetRect(window, {0, 0}, {600, 800});
        Paint();
        return window;
    }
    FrHandle Page(u32 id) const { return FrFrameGetChild(window, id); }
    FrHandle View() const { return Page(ATN_MAIN_VIEW); }
    FrHandle TList() const { return FrFrameGetChild(Page(ATN_MAIN_LIST), ATN_LIST_TOURNAMENTS); }
    FrHandle List() const { return CtlViewGetContent(FrFrameGetChild(TList(), ATN_TLIST_VIEW)); }
    FrHandle Detail() const { return FrFrameGetChild(TList(), ATN_TLIST_DETAIL); }
    // A failed query is reported as a test failure and gives a zeroed state, so the caller's
    // checks run on defined values.
    AtnMainState State() const {
        AtnMainState s{};
        EXPECT_TRUE(AtnMainGetState(window, &s));
        return s;
    }
    // Returns how many times the recorder standing in for the view page received the message, and
    // hands back its value when asked.
    u32 ViewGot(u32 msg, u32* value = nullptr) const { return atntest::ViewReceived(View(), msg, value); }
    std::vector<u32> Items() const {
        std::vector<u32> out;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(List(), CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            out.push_back(id);
            const u32 at = id;
            // The result of the walk is not checked. Clearing the item first is what ends the
            // loop, since it stays 0 when nothing follows.
            item = 0;
            CtlFrameListGetRelative(List(), CTL_FRAMELIST_AFTER, at, &item, &id);
        }
        return out;
    }
    // Gives 0 when nothing is selected, so tests that use it need tournament ids other than 0.
    u32 Selected() const {
        u32 id = 0;
        return CtlFrameListGetSelection(List(), &id) ? id : 0;
    }
    void Show(u32 tournament) {
        // The message carries a pointer to the id, and the array lives only until this function
        // returns. That is enough because the send is handled before it comes back.
        const u32 t[1] = {tournament};
        FrFrameSend(window, ATN_MAIN_MSG_SHOW, FrParam(t), 0);
    }
    static void Tick(float seconds) { FrTimerTickAll(seconds); }
    std::u16string DetailLine(u32 id) const {
        const FrHandle c = FrFrameGetChild(Detail(), id);
        TArray<char16_t> out;
        // The header is a plain text control and the other lines are multi-line ones, so the
        // stored text is fetched with a different message.
        FrFrameSend(c, id == ATN_DETAIL_HEADER ? u32(CTL_TEXT_MSG_GET_STORED) : u32(CTLTEXTML_MSG_GET_SOURCE), 0,
                    FrParam(&out));
        std::u16string s(out.Ptr(), out.Ptr() + out.Count());
        // Drops the terminating zeros the control may include, so the result can be compared with
        // what Words gives.
        while (!s.empty() && s.back() == 0)
            s.pop_back();
        return s;
    }

    FrHandle parent = 0, window = 0;
    u32 record[1] = {};
};

// ---------------------------------------------------------------- round choice

TEST_F(TournamentTest, RoundChoiceFollowsStoredOwnAndFirstRound) {
    // A stored round is kept only when it is below the round count, then the own round is taken,
    // then round 1. With 4 rounds a stored 2 beats an own round 3, but a stored 4 is dropped and 3
    // is shown.
    const struct {
        const char* what;
        u32 stored, own, rounds, shown;
    } cases[] = {
        {"first opening, no own round", 0, 0, 4, 1},
        {"first opening, own round", 0, 3, 4, 3},
        {"stored round kept", 2, 3, 4, 2},
        {"stored round at the count", 4, 3, 4, 3},
        {"stored round beyond the count, no own round", 9, 0, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g.table = {{7, Tourn(7, 100, c.rounds)}};
        g.own = {{7, c.own}};
        // The case before left its shown round stored for tournament 7, and without this it would
        // count as the stored round here.
        AtnContextClear();
        if (c.stored)
            AtnContextSetRound(7, c.stored);
        Open();
        Show(7);
        const AtnMainState s = State();
        EXPECT_EQ(s.page, u32(ATN_PAGE_VIEW));
        EXPECT_EQ(s.tournament, 7u);
        EXPECT_EQ(s.round, c.shown);
        u32 value = 0;
        // Exactly one message, because the window and its recorder are new in this case. The
        // destroy at the end of the loop keeps it so.
        EXPECT_EQ(ViewGot(ATN_VIEW_MSG_ROUND, &value), 1u);
        EXPECT_EQ(value, c.shown);
        EXPECT_EQ(ViewGot(ATN_VIEW_MSG_TOURNAMENT, &value), 1u);
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(ViewGot(ATN_VIEW_MSG_MODE, &value), 1u);
        EXPECT_EQ(value, 3u);
        // Opened on one tournament, the view page has no way back.
        EXPECT_EQ(ViewGot(ATN_VIEW_MSG_BACK, &value), 1u);
        EXPECT_EQ(value, 0u);
        // The round finally shown is written back, also where it replaced a stored one out of
        // range.
        EXPECT_EQ(AtnContextGetRound(7), c.shown);
        FrFrameDestroy(window);
    }
}

TEST_F(TournamentTest, ViewPageAsksForItsRoundEveryFiveSecondsAndTheListPageNever) {
    g.table = {{7, Tourn(7, 100)}};
    g.own = {{7, 2}};
    Open();
    EXPECT_EQ(State().page, u32(ATN_PAGE_LIST));
    // Fifteen seconds in steps of the full period, so a timer that also served the list page would
    // have asked three times.
    for (int i = 0; i < 3; ++i)
        Tick(5.0f);
    EXPECT_TRUE(g.requests.empty());

    // The list page's view choice opens the view page: one request at once.
    FrFrameSend(FrFrameGetChild(Page(ATN_MAIN_LIST), ATN_LIST_VIEW_BUTTON), CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_EQ(State().page, u32(ATN_PAGE_VIEW));
    EXPECT_EQ(g.requests, (std::vector<std::pair<u32, u32>>{{7, 2}}));
    // The two ticks stop just short of five seconds and then pass it at 5.1, so the second request
    // must come from the timer and not from opening the page.
    Tick(4.5f);
    EXPECT_EQ(g.requests.size(), 1u);
    Tick(0.6f);
    EXPECT_EQ(g.requests.size(), 2u);

    // A round chosen on the view page is asked for and remembered.
    atntest::ViewRaise(View(), ATN_VIEW_NOTE_ROUND, 3);
    EXPECT_EQ(g.requests.back(), (std::pair<u32, u32>{7, 3}));
    EXPECT_EQ(AtnContextGetRound(7), 3u);

    // Back to the list: the requests stop; the stored round returns next time.
    atntest::ViewRaise(View(), ATN_VIEW_NOTE_BACK, 0);
    EXPECT_EQ(State().page, u32(ATN_PAGE_LIST));
    // The count is taken after going back, so the check holds however many requests were made
    // before.
    const size_t asked = g.requests.size();
    Tick(5.0f);
    Tick(5.0f);
    EXPECT_EQ(g.requests.size(), asked);
    FrFrameSend(FrFrameGetChild(Page(ATN_MAIN_LIST), ATN_LIST_VIEW_BUTTON), CTL_BTN_MSG_CLICK, 0, 0);
    // Round 3 was stored when it was chosen and is below the count of 4, so it wins over the own
    // round 2.
    EXPECT_EQ(State().round, 3u);
}

TEST_F(TournamentTest, RoundDataRedrawsOnlyTheShownRound) {
    g.table = {{7, Tourn(7, 100)}};
    Open();
    Show(7);
    const u32 redraws = ViewGot(ATN_VIEW_MSG_REDRAW);
    EXPECT_GE(redraws, 1u);
    // The payload is tournament, then round. The window shows round 1 of tournament 7, as there is
    // neither a stored nor an own round, so the first two pairs differ from it in one field each.
    const u32 other[2] = {7, 2}, wrongTournament[2] = {8, 1}, shown[2] = {7, 1};
    FrMsgBroadcast(ATN_EVENT_ROUND, FrParam(other), 0);
    FrMsgBroadcast(ATN_EVENT_ROUND, FrParam(wrongTournament), 0);
    // A broadcast without a payload must be ignored, not read.
    FrMsgBroadcast(ATN_EVENT_ROUND, 0, 0);
    EXPECT_EQ(ViewGot(ATN_VIEW_MSG_REDRAW), redraws);
    FrMsgBroadcast(ATN_EVENT_ROUND, FrParam(shown), 0);
    EXPECT_EQ(ViewGot(ATN_VIEW_MSG_REDRAW), redraws + 1);
    // Data updates reach the view page and redraw it as well.
    const u32 updates = ViewGot(ATN_VIEW_MSG_UPDATE);
    FrMsgBroadcast(ATN_EVENT_DATA, 0, 0);
    EXPECT_EQ(ViewGot(ATN_VIEW_MSG_UPDATE), updates + 1);
    // Two more than at the start: one for the matching round broadcast and one for the data
    // update.
    EXPECT_EQ(ViewGot(ATN_VIEW_MSG_REDRAW), redraws + 2);
}

// The window notices on its timer that the shown tournament is gone, without any broadcast. What
// follows depends on how the page was reached: from the list it goes back there, otherwise it asks
// to be closed.
TEST_F(TournamentTest, AVanishedTournamentLeavesTheViewPage) {
    g.table = {{7, Tourn(7, 100)}, {8, Tourn(8, 200)}};
    Open();
    // Tournament 7 starts first and so is the one selected, which makes it the one the button
    // opens.
    FrFrameSend(FrFrameGetChild(Page(ATN_MAIN_LIST), ATN_LIST_VIEW_BUTTON), CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_EQ(State().page, u32(ATN_PAGE_VIEW));
    g.table.erase(7);
    Tick(5.0f);
    EXPECT_EQ(State().page, u32(ATN_PAGE_LIST));
    EXPECT_EQ(Items(), (std::vector<u32>{8}));

    // Opened on one tournament, the window has no list to go back to.
    Show(8);
    g.table.clear();
    // The window does not destroy itself but sends its parent a close request. The hook answers by
    // destroying the sender, so the invalid handle at the end proves that the request was made.
    frtest::OnMessage(0, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_CHILD_NOTIFY && reinterpret_cast<const FrNotifyRecord*>(w)->code == FR_NOTIFY_CLOSE_REQUEST)
            FrFrameDestroy(reinterpret_cast<const FrNotifyRecord*>(w)->sender);
        return std::nullopt;
    });
    Tick(5.0f);
    EXPECT_FALSE(FrFrameIsValid(window));
}

// ---------------------------------------------------------------- broadcasts and title

std::vector<std::string> g_heard;

// Notes each open broadcast with its payload, 1 for opened and 0 for closed, and keeps a missing
// payload apart from both.
u32 Listener(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == ATN_EVENT_OPEN)
        g_heard.push_back(wparam ? "open " + std::to_string(*reinterpret_cast<const u32*>(wparam)) : "no payload");
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(TournamentTest, OpeningAndClosingAreBroadcastAndTheQueryAnswered) {
    g_heard.clear();
    const FrHandle listener = FrFrameCreate(parent, 0, 3, Listener, 0, nullptr);
    // Subscribed before the window opens, or the first broadcast would be missed.
    FrFrameSubscribe(listener, ATN_EVENT_OPEN);
    u32 open = 0;
    // The window answers by writing through the pointer. With no window nobody writes, so the word
    // keeps its starting 0.
    FrMsgBroadcast(ATN_EVENT_QUERY, 0, FrParam(&open));
    EXPECT_EQ(open, 0u);
    Open();
    EXPECT_EQ(g_heard, (std::vector<std::string>{"open 1"}));
    FrMsgBroadcast(ATN_EVENT_QUERY, 0, FrParam(&open));
    EXPECT_EQ(open, 1u);
    FrMsgBroadcast(ATN_EVENT_QUERY, 0, 0);  // no answer word: logged
    FrFrameDestroy(window);
    // The closing broadcast is sent during the destroy call itself, as no tick or delivery comes
    // between.
    EXPECT_EQ(g_heard, (std::vector<std::string>{"open 1", "open 0"}));
}

// The name appears only when an agent is given and that agent is active. Any title other than the
// name passes in the other two cases.
TEST_F(TournamentTest, TitleNamesAnActiveOfferingAgent) {
    const struct {
        u32 agent, active;
        bool named;
    } cases[] = {{0, 0, false}, {55, 0, false}, {55, 55, true}};
    for (const auto& c : cases) {
        g.activeAgent = c.active;
        Open(c.agent);
        // The title is read only after pending deliveries, because the name starts as coded text
        // and is compared here in its decoded form.
        Deliver();
        const char16_t* t = FrFrameGetTitle(window);
        EXPECT_EQ(std::u16string(t ? t : u"") == u"apple", c.named) << c.agent;
        FrFrameDestroy(window);
    }
}

// ---------------------------------------------------------------- list

TEST_F(TournamentTest, RebuildFollowsTheTable) {
    // Equal start times order by id.
    g.table = {{30, Tourn(30, 500)}, {10, Tourn(10, 900)}, {20, Tourn(20, 500)}};
    Open();
    // 20 and 30 both start at 500 and 10 starts at 900, so id order alone would give a different
    // list.
    EXPECT_EQ(Items(), (std::vector<u32>{20, 30, 10}));
    // The first rebuild of an empty list selects its first item.
    EXPECT_EQ(Selected(), 20u);
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(Page(ATN_MAIN_LIST), ATN_LIST_VIEW_BUTTON)));
    // The header must describe the selected tournament 20. Its date is built from 500 seconds
    // after 2001, which shows that the Unix offset has been taken off again.
    EXPECT_EQ(DetailLine(ATN_DETAIL_HEADER),
              Words(TextEncodeIdArgs(ATN_TEXT_ENTRY,
                                     {TextArgCoded(10, TextEncodeId(1020)),
                                      TextArgCoded(11, ConstTimeFormatDate(TimeSecondsToFileTime(500), false))})));

    // Vanished items go, new ones come; the selection stays where it was.
    CtlFrameListSelect(List(), 30);
    g.table.erase(20);
    g.table[5] = Tourn(5, 100);
    FrMsgBroadcast(ATN_EVENT_DATA, 0, 0);
    EXPECT_EQ(Items(), (std::vector<u32>{5, 30, 10}));
    EXPECT_EQ(Selected(), 30u);

    // An empty table empties the list and leaves the pane as it was.
    const std::u16string header = DetailLine(ATN_DETAIL_HEADER);
    g.table.clear();
    FrMsgBroadcast(ATN_EVENT_DATA, 0, 0);
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(DetailLine(ATN_DETAIL_HEADER), header);

    // Refilled, the empty list selects its first item again.
    g.table = {{40, Tourn(40, 10)}, {41, Tourn(41, 20)}};
    FrMsgBroadcast(ATN_EVENT_DATA, 0, 0);
    EXPECT_EQ(Items(), (std::vector<u32>{40, 41}));
    EXPECT_EQ(Selected(), 40u);
}

// The mark is a child frame that exists only on entries with an own round, so looking for the
// child is enough. A table broadcast must both add and remove it on entries that stay in the list.
TEST_F(TournamentTest, MarksFollowTheOwnRound) {
    g.table = {{1, Tourn(1, 10)}, {2, Tourn(2, 20)}, {3, Tourn(3, 30)}};
    g.own = {{2, 1}};
    Open();
    const auto marked = [&] {
        std::vector<u32> out;
        for (u32 id : Items())
            if (FrFrameGetChild(CtlFrameListGetItem(List(), id), ATN_ENTRY_MARKER))
                out.push_back(id);
        return out;
    };
    EXPECT_EQ(marked(), (std::vector<u32>{2}));
    g.own = {{1, 4}, {3, 2}};
    FrMsgBroadcast(ATN_EVENT_TABLE, 0, 0);
    EXPECT_EQ(marked(), (std::vector<u32>{1, 3}));
    // Draws the list once more after marks have come and gone.
    Paint();
}

TEST_F(TournamentTest, DoubleClickOnAnEntryOpensItsViewPage) {
    g.table = {{1, Tourn(1, 10)}, {2, Tourn(2, 20)}};
    Open();
    Paint();
    FrRect r{};
    CtlFrameListGetItemRect(List(), 2, &r);
    // The middle of the entry, well away from its borders, whichever way the vertical axis runs.
    const float x = (r.left + r.right) / 2, y = (r.bottom + r.top) / 2;
    Click(x, y);
    EXPECT_EQ(Selected(), 2u);
    EXPECT_EQ(State().page, u32(ATN_PAGE_LIST));
    // The second press follows at once on the same point and so completes the double click. Raw
    // events take positions as fractions of the 1600 by 1200 screen, unlike the pixel position
    // given to Click.
    FrMouseEvent down{0, 1, x / 1600.0f, y / 1200.0f, 1, 0};
    FrOnMouseDown(&down);
    FrMouseEvent up{0, 0, x / 1600.0f, y / 1200.0f, 0, 0};
    FrOnMouseUp(&up);
    EXPECT_EQ(State().page, u32(ATN_PAGE_VIEW));
    EXPECT_EQ(State().tournament, 2u);
}

// The pane must hide when the window gets low and return when it grows again. 60 and 800 are far
// apart, so this does not pin the exact height at which it changes.
TEST_F(TournamentTest, DetailPaneNeedsHalfTheHeight) {
    g.table = {{1, Tourn(1, 10)}};
    Open();
    EXPECT_TRUE(FrFrameIsShown(Detail()));
    FrFrameSetRect(window, {0, 0}, {600, 60});
    Paint();
    EXPECT_FALSE(FrFrameIsShown(Detail()));
    FrFrameSetRect(window, {0, 0}, {600, 800});
    Paint();
    EXPECT_TRUE(FrFrameIsShown(Detail()));
}

// ---------------------------------------------------------------- detail lines

TEST(TournamentDetail, ScheduleWordsByMonth) {
    // The kind-1 schedule table: month, A, Q's three, P.
    const u32 table[13][6] = {
        {1, 41160, 39732, 10696, 10690, 10666},  {2, 39738, 22084, 22072, 22078, 10696},
        {3, 10660, 10666, 41564, 39732, 10690},  {4, 10702, 41564, 22078, 22084, 39738},
        {5, 39738, 22078, 22072, 10690, 10666},  {6, 22066, 22084, 10690, 22078, 39732},
        {7, 10660, 22078, 39732, 41564, 39738},  {8, 10702, 10690, 22072, 10666, 41160},
        {9, 41564, 10696, 41160, 22066, 39732},  {10, 22072, 39732, 22084, 10702, 41564},
        {11, 41160, 22078, 10678, 22072, 22084}, {12, 10660, 10696, 10690, 10666, 39732},
        {0, 10666, 10666, 10666, 10666, 10666},
    };
    // The row for month 0 and the check of 13 below cover both sides of the valid range, where all
    // five words fall back to 10666.
    for (const auto& row : table) {
        const AtnScheduleWords w = AtnScheduleMonth(row[0]);
        EXPECT_EQ((std::vector<u32>{w.a, w.q[0], w.q[1], w.q[2], w.p}),
                  (std::vector<u32>{row[1], row[2], row[3], row[4], row[5]}))
            << "month " << row[0];
    }
    EXPECT_EQ(AtnScheduleMonth(13).a, 10666u);
}

// Compares the month arithmetic with the standard calendar over the whole 32-bit range, which runs
// from 2001 into 2137 and so includes 2100, a century year without a leap day.
TEST(TournamentDetail, MonthsOfTimesMatchTheCalendar) {
    using namespace std::chrono;
    const sys_seconds epoch = sys_days{year{2001} / January / 1};
    // The counter is 64 bits wide because a 32-bit one would wrap at the end of the range. The
    // extra 3607 seconds shift the time of day with each step, so samples do not all fall on
    // midnight.
    for (u64 s = 0; s < 0xFFFFFFFFull; s += 86400ull * 7 + 3607) {
        const year_month_day d{floor<days>(epoch + seconds(s))};
        ASSERT_EQ(AtnMonthOf(u32(s)), unsigned(d.month())) << s;
    }
    // The loop's stride need not land on the last value, so that one is checked separately.
    EXPECT_EQ(AtnMonthOf(0xFFFFFFFFu), unsigned(year_month_day{floor<days>(epoch + seconds(0xFFFFFFFFull))}.month()));
}

TEST_F(TournamentTest, MarchScheduleOfAKindOneTournament) {
    AtnRecord r{};
    r.kind = 1;
    r.scheduleText = 2000;
    r.scheduleTime = 86400 * 70;  // 2001-03-12
    // The three middle words of the March row are joined by text 88057 first, and the result
    // becomes argument 11 of the schedule text. The row's first and last words, 10660 and 10690,
    // are arguments 10 and 12.
    const TextWord* q = TextEncodeIdArgs(88057, {TextArgCoded(10, TextEncodeId(10666)),
                                                 TextArgCoded(11, TextEncodeId(41564)),
                                                 TextArgCoded(12, TextEncodeId(39732))});
    const std::u16string expected = Words(TextEncodeIdArgs(
        2000, {TextArgCoded(10, TextEncodeId(10660)), TextArgCoded(11, q), TextArgCoded(12, TextEncodeId(10690))}));
    EXPECT_EQ(Words(AtnScheduleText(r)), expected);
    // Kind 0 takes three fixed words instead, although the time is still in March.
    r.kind = 0;
    EXPECT_EQ(Words(AtnScheduleText(r)),
              Words(TextEncodeIdArgs(2000, {TextArgCoded(10, TextEncodeId(76871)),
                                            TextArgCoded(11, TextEncodeId(76873)),
                                            TextArgCoded(12, TextEncodeId(76875))})));
}

// The inner text id of the phase line: the line is 62465 around it.
TEST_F(TournamentTest, DetailLinesShownAndHiddenByTheFields) {
    // Chosen so that all the detail lines are shown. The cases further down can then change one
    // field and expect exactly one line to go.
    AtnRecord base{};
    base.id = 9;
    base.kind = 0;
    base.nameText = 1009;
    base.scheduleText = 2000;
    base.valueC = 5;
    base.indexE = 3;
    base.partyLimit = 16;
    base.partyCount = 9;
    const auto phaseLine = [](const TextWord* inner) { return Words(TextEncodeIdArgs(62465, {TextArgCoded(10, inner)})); };
    // Checks the text for a phase kind and returns it, so that the phase table below can nest it.
    // The limit 16 is argument 1 and the count 9 is argument 2.
    const auto kindText = [&](u32 kind, u32 text) {
        AtnRecord r = base;
        r.phaseKind = kind;
        EXPECT_EQ(Words(AtnPhaseKindText(r)), Words(TextEncodeIdArgs(text, {TextArgNum(1, 16), TextArgNum(2, 9)})));
        return AtnPhaseKindText(r);
    };
    const struct {
        u32 phase;
        std::u16string line;
    } phases[] = {
        {0, phaseLine(TextEncodeIdArgs(
                59861, {TextArgCoded(10, ConstTimeFormatClock(TimeSecondsToFileTime(0))),
                        TextArgCoded(11, ConstTimeFormatDate(TimeSecondsToFileTime(0), true)),
                        TextArgCoded(12, ConstTimeFormatClock(TimeSecondsToFileTime(0)))}))},
        {1, phaseLine(TextEncodeIdArgs(59862, {TextArgCoded(10, ConstTimeFormatClock(TimeSecondsToFileTime(0))),
                                               TextArgCoded(11, ConstTimeFormatDate(TimeSecondsToFileTime(0), true))}))},
        {2, phaseLine(TextEncodeIdArgs(73510, {TextArgCoded(10, kindText(0, 73504))}))},
        {3, phaseLine(TextEncodeIdArgs(73510, {TextArgCoded(10, kindText(0, 73504))}))},
        {4, phaseLine(TextEncodeIdArgs(73511, {TextArgCoded(10, kindText(0, 73504))}))},
        {5, phaseLine(TextEncodeId(59879))},
    };
    for (const auto& p : phases) {
        AtnRecord r = base;
        r.phase = p.phase;
        AtnDetailTexts t{};
        AtnDetailBuild(r, &t);
        EXPECT_EQ(Words(t.line[ATN_DETAIL_PHASE]), p.line) << p.phase;
    }
    for (const auto& [kind, text] : std::vector<std::pair<u32, u32>>{
             {1, 73499}, {2, 73500}, {3, 73501}, {4, 73497}, {5, 73496}, {200, 73496}})
        kindText(kind, text);

    // Lines hidden: value C 0, no schedule, and fields out of range.
    const struct {
        const char* what;
        void (*change)(AtnRecord&);
        u32 hidden;
    } hides[] = {
        {"value C 0", [](AtnRecord& r) { r.valueC = 0; }, ATN_DETAIL_VALUE_C},
        {"no schedule", [](AtnRecord& r) { r.scheduleText = ATN_NO_SCHEDULE; }, ATN_DETAIL_SCHEDULE},
        {"index E 32", [](AtnRecord& r) { r.indexE = 32; }, ATN_DETAIL_VALUE_E},
        {"kind 2", [](AtnRecord& r) { r.kind = 2; }, ATN_DETAIL_KIND},
        {"phase 6", [](AtnRecord& r) { r.phase = 6; }, ATN_DETAIL_PHASE},
    };
    for (const auto& h : hides) {
        AtnRecord r = base;
        AtnDetailTexts shown{};
        // Built before the change to show that the line was there, so a hidden line can only be
        // due to the changed field.
        AtnDetailBuild(r, &shown);
        h.change(r);
        AtnDetailTexts t{};
        AtnDetailBuild(r, &t);
        for (u32 id = 0; id < ATN_DETAIL_CHILDREN; ++id) {
            EXPECT_NE(shown.line[id], nullptr) << h.what << " " << id;
            // Checks both directions at once: the named line must be null and the others must not
            // be.
            EXPECT_EQ(t.line[id] == nullptr, id == h.hidden) << h.what << " " << id;
        }
    }
    AtnDetailTexts t{};
    AtnDetailBuild(base, &t);
    EXPECT_EQ(Words(t.line[ATN_DETAIL_VALUE_C]), Words(TextEncodeIdArgs(63452, {TextArgNum(1, 5)})));
    EXPECT_EQ(Words(t.line[ATN_DETAIL_VALUE_E]),
              Words(TextEncodeIdArgs(69946, {TextArgNum(1, 0), TextArgCoded(10, TextEncodeId(ConstTournamentText(3)))})));
    EXPECT_EQ(Words(t.line[ATN_DETAIL_KIND]), Words(TextEncodeIdArgs(59856, {TextArgNum(1, 0), TextArgNum(2, 0)})));
}

TEST_F(TournamentTest, DetailPaneShowsNothingForAVanishedRecord) {
    g.table = {{1, Tourn(1, 10)}};
    Open();
    ASSERT_TRUE(FrFrameIsShown(FrFrameGetChild(Detail(), ATN_DETAIL_HEADER)));
    g.table.clear();
    // Sent straight to the pane, because a data broadcast with an empty table leaves the pane as
    // it was and would not bring out this case.
    FrFrameSend(Detail(), ATN_DETAIL_MSG_REFRESH, 0, 0);
    for (u32 id = 0; id < ATN_DETAIL_CHILDREN; ++id)
        EXPECT_FALSE(FrFrameIsShown(FrFrameGetChild(Detail(), id))) << id;
    Paint();
}

// ---------------------------------------------------------------- context

TEST_F(TournamentTest, ContextKeepsRoundsWithinTheIdBound) {
    AtnContextSetRound(3, 2);
    // Storing round 2 for id 3 makes room for ids 0 to 3, and the ones in between read as 0,
    // meaning no stored round.
    EXPECT_EQ(AtnContextCount(), 4u);
    EXPECT_EQ(AtnContextGetRound(0), 0u);
    EXPECT_EQ(AtnContextGetRound(3), 2u);
    AtnContextSetRound(ATN_CONTEXT_MAX_ID + 1, 5);
    // The largest id is the risky one, as the size it would need, id + 1, wraps to 0. It must be
    // refused like any other id above the bound.
    AtnContextSetRound(0xFFFFFFFFu, 5);
    EXPECT_EQ(AtnContextCount(), 4u);
    EXPECT_EQ(AtnContextGetRound(0xFFFFFFFFu), 0u);
    AtnContextSetRound(ATN_CONTEXT_MAX_ID, 1);
    // The bound itself is still a valid id, so the count becomes one more than it.
    EXPECT_EQ(AtnContextCount(), ATN_CONTEXT_MAX_ID + 1);
    AtnContextClear();
    EXPECT_EQ(AtnContextCount(), 0u);
    EXPECT_EQ(AtnContextGetRound(3), 0u);

    // A window shown a tournament beyond the bound still shows it.
    g.table = {{0x12345678u, Tourn(0x12345678u, 10)}};
    Open();
    Show(0x12345678u);
    // Neither a stored nor an own round exists, so round 1 is shown. Storing it is refused, which
    // is why the count stays 0.
    EXPECT_EQ(State().round, 1u);
    EXPECT_EQ(AtnContextCount(), 0u);
}

// Uses no fixture, since the fixture creates a context of its own and this test has to start
// without one.
TEST(TournamentContext, MisuseIsFatal) {
    EXPECT_DEATH(
        {
            AtnContextCreate();
            AtnContextCreate();
        },
        "tournament context");
    // Clearing needs a context. The one created above lived only in the child process of the death
    // test, so there is none here, as the next line confirms.
    EXPECT_DEATH(AtnContextClear(), "tournament context");
    EXPECT_FALSE(AtnContextExists());
    AtnContextDestroy();  // none: nothing happens
}

}  // namespace AtnMainTest
