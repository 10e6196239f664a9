// The character sheet window on the recording back end with recording
// character readers and a recording doll: its children and the doll's
// setup, the tab remembered across openings, the professions line and the
// experience bar with its tooltip.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Client/Char/ChCliProgress.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/GmCharAttrib.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Ui/MapGuildPanels/Character/AttribFactions.h"
#include "Ui/MapGuildPanels/Character/AttribFrame.h"
#include "Ui/MapGuildPanels/Character/AttribTitles.h"
#include "Ui/MapGuildPanels/Character/AttribTournament.h"
#include "Ui/MapGuildPanels/Character/AttribSheet.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace attribframetest {

using namespace ctltest;

// What the fake readers answer from and what the recorders write to. A test changes a field and
// then opens the window or broadcasts the matching event; changing a field alone tells the window
// nothing.
struct State {
    u32 agent = 5;
    u32 primary = 1, secondary = 2;
    // Progress counters by index. The tests use 0 for experience, 2, 4 and 6 for the lifetime
    // totals of factions 0, 1 and 3, and 3 for the current points of faction 1. An absent counter
    // reads as 0.
    std::map<u32, u32> progress;
    u64 start = 0, next = 0;
    std::vector<std::string> doll;
    // Counts the calls for the experience range, so a test can tell whether an event made the bar
    // refresh even when its numbers stay the same.
    u32 rangeCalls = 0;
    u32 maxima[4] = {};
    u32 world = 0;
    // The eight words of each track by title number, in the order given above
    // EntriesShowTheirBoxAndBar.
    std::map<u32, std::array<u32, 8>> titles;
    // A rank without an entry reads as three zeros and has no value text.
    std::map<u32, AttribRankInfo> ranks;
    // Holds a rank and not a title: with 2 here, the title whose track stands at rank 2 is the
    // displayed one.
    u32 displayed = 0;
    std::vector<std::string> sent;
    std::u16string head;
    std::vector<u32> entries;
    // Title names and tips as text ids, rank names likewise.
    std::map<u32, u32> names, tips, rankTitles;
};
// The readers are plain function pointers and can capture nothing, so they reach their data
// through this one shared instance.
State& S() {
    static State s;
    return s;
}

// Turns three doll messages into lines of text, so one comparison checks their order as well as
// their values. Those are swallowed with 0; the rest get the default handling.
u32 DollProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case GM_AGENT_DOLL_MSG_AGENT: S().doll.push_back("agent " + std::to_string(wparam)); return 0;
    case GM_AGENT_DOLL_MSG_FOCUS:
        S().doll.push_back("focus " + std::to_string(wparam) + " " + std::to_string(lparam));
        return 0;
    case GM_AGENT_DOLL_MSG_VIEW: {
        // For this message wparam is the address of three words, not a value.
        const auto* v = reinterpret_cast<const u32*>(wparam);
        S().doll.push_back("view " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]));
        return 0;
    }
    default: return FrFrameDefProc(msg, wparam, lparam);
    }
}
// The tournament entries record their kinds.
u32 EntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // At attach wparam points to the word the entry was created with, and that word is recorded. A
    // null pointer is skipped, and the message still goes on to the default procedure.
    if (msg->id == FR_MSG_ATTACH && wparam)
        S().entries.push_back(u32(*reinterpret_cast<const FrParam*>(wparam)));
    return FrFrameDefProc(msg, wparam, lparam);
}

// Matched to the fields of AttribSheetReaders by position. The page procedures are the real ones,
// so the three tabs are tested for real while the doll and the tournament entries are the
// recorders above.
const AttribSheetReaders kReaders = {
    [] { return S().agent; },
    []() -> const char16_t* { return u"Aria"; },
    [](u32) { return S().primary; },
    [](u32) { return S().secondary; },
    [](u32 index) { return S().progress.count(index) ? S().progress[index] : 0u; },
    [](u32, u64* start, u64* next) {
        ++S().rangeCalls;
        *start = S().start;
        *next = S().next;
    },
    [](u32 faction) { return S().maxima[faction]; },
    [] { return S().world; },
    [](u32* cursor) {
        // Steps through the titles in rising order by moving the caller's cursor past the one
        // found. With titles 1 and 7, cursor 0 yields 1 and becomes 2, then yields 7 and becomes
        // 8, then yields 0xFFFFFFFF for the end.
        const auto it = S().titles.lower_bound(*cursor);
        if (it == S().titles.end())
            return 0xFFFFFFFFu;
        *cursor = it->first + 1;
        return it->first;
    },
    [](u32 title, u32 words[8]) {
        // An unknown title returns false and leaves the caller's words untouched.
        const auto it = S().titles.find(title);
        if (it == S().titles.end())
            return false;
        std::copy(it->second.begin(), it->second.end(), words);
        return true;
    },
    [](u32 rank) { return S().ranks.count(rank) ? S().ranks[rank] : AttribRankInfo{0, 0, 0}; },
    [](u32 rank) -> const TextWord* { return S().ranks.count(rank) ? TextEncodeId(40000 + rank) : nullptr; },
    [] { return 3u; },
    [] { return S().displayed; },
    [](u32 title) { S().sent.push_back("91 " + std::to_string(title)); },
    [] { S().sent.push_back("92"); },
    []() -> const char16_t* { return S().head.empty() ? nullptr : S().head.c_str(); },
    EntryProc,
    DollProc,
    AttribFactionsProc,
    AttribTitlesProc,
    AttribTournamentProc,
    [](u32 title) -> const TextWord* { return S().names.count(title) ? TextEncodeId(S().names[title]) : nullptr; },
    [](u32 title) -> const TextWord* { return S().tips.count(title) ? TextEncodeId(S().tips[title]) : nullptr; },
    [](u32 rank) -> const TextWord* {
        return S().rankTitles.count(rank) ? TextEncodeId(S().rankTitles[rank]) : nullptr;
    },
};

// The statistic displays read the character client through these.
const GmClientHooks kClient = {
    [](u32, u32 attribute) { return GmCharAttribute{attribute, 0, 0, 0, 0}; },
    [](u32) { return 0u; },
    [](u32 counter) { return i32(S().progress.count(counter) ? S().progress[counter] : 0u); },
    [] { return 0u; },
    [] { return 0u; },
};

// Compares coded texts word for word. Two nulls are equal and a null never equals a text; the
// lengths are compared first so that memcmp does not read past the shorter one.
bool SameCoded(const TextWord* a, const TextWord* b) {
    if (!a || !b)
        return a == b;
    const u32 n = TextCodedLen(a);
    return n == TextCodedLen(b) && std::memcmp(a, b, n * sizeof(TextWord)) == 0;
}

class Attrib : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Clears what the previous test left before the readers can hand it out.
        S() = State{};
        AttribSheetSetReaders(&kReaders);
        GmClientInstall(&kClient);
        // The last tab is remembered outside the window, so without this reset one test's choice
        // would decide which tab the next one opens on.
        AttribResetLastPage();
        view = Parent();
    }
    void TearDown() override {
        // A test may have closed the window itself or failed to create it. It is destroyed before
        // the readers are withdrawn, because the window reads through them.
        if (window && FrFrameIsValid(window))
            FrFrameDestroy(window);
        AttribSheetSetReaders(nullptr);
        GmClientInstall(nullptr);
        AttribResetLastPage();
        CtlTest::TearDown();
    }

public:
    void Open() {
        window = FrFrameCreate(view, 0, 25, AttribFrameProc, 0, u"Attributes");
        ASSERT_TRUE(window);
        // A fixed size keeps the layout figures predictable; the relayout pass then applies it at
        // once, so geometry can be read as soon as Open returns.
        FrFrameSetRect(window, {0, 0}, {400, 500});
        FrRectRelayoutPass();
    }
    void Close() {
        FrFrameDestroy(window);
        // Zero tells TearDown that there is no window left to destroy.
        window = 0;
    }
    FrHandle Child(u32 id) { return FrFrameGetChild(window, id); }
    i32 Selected() {
        // Starts at a number that no test expects, so a message left unanswered fails the
        // comparison.
        i32 page = -2;
        FrFrameSend(Child(ATTRIB_CHILD_PAGES), CTL_PAGE_MSG_GET_SELECTED, 0, FrParam(&page));
        return page;
    }
    // The player clicks the tab of `page`: the control switches, then tells the window.
    void ChooseTab(u32 page) {
        const FrHandle pages = Child(ATTRIB_CHILD_PAGES);
        FrFrameSend(pages, CTL_PAGE_MSG_SELECT, page, 0);
        const FrNotifyRecord n{pages, ATTRIB_CHILD_PAGES, CTL_PAGE_SELECTED, page, 0, 0};
        // The notification is delivered by hand to the window, which learns of the new tab and
        // remembers it from this message.
        FrMsgSendTop(FrHandleToRecord(window), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    }
    // The line's stored text, coded words as they were set.
    std::u16string LineText() {
        // Reads the stored words and not the displayed text, so the result can be compared with
        // Coded() without decoding. An array with nothing in it becomes an empty string.
        TArray<char16_t> out;
        FrFrameSend(Child(ATTRIB_CHILD_PROFESSIONS), CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
        return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
    }
    static std::u16string Coded(const TextWord* t) {
        return std::u16string(reinterpret_cast<const char16_t*>(t), TextCodedLen(t));
    }
    FrHandle Bar() { return FrFrameGetChild(Child(ATTRIB_CHILD_STATS), ATTRIB_STATS_BAR); }

    FrHandle view = 0, window = 0;
};

TEST_F(Attrib, OpeningBuildsTheChildrenAndPointsTheDollAtTheOwnCharacter) {
    Open();
    // Walks the ids as one unbroken run, so these children must keep consecutive numbers with the
    // stats first and the professions last.
    for (u32 id = ATTRIB_CHILD_STATS; id <= ATTRIB_CHILD_PROFESSIONS; ++id)
        EXPECT_TRUE(Child(id)) << id;
    // The whole list is compared, so an extra, missing or reordered message fails. The 5 is the
    // agent that State starts with.
    EXPECT_EQ(S().doll, (std::vector<std::string>{"agent 5", "focus 0 1", "view 0 0 14"}));
    for (u32 page : {ATTRIB_PAGE_FACTIONS, ATTRIB_PAGE_TITLES, ATTRIB_PAGE_TOURNAMENT})
        EXPECT_TRUE(CtlPageGetPage(Child(ATTRIB_CHILD_PAGES), i32(page))) << page;
    for (u32 id : {ATTRIB_STATS_BAR, ATTRIB_STATS_STAT_A, ATTRIB_STATS_STAT_B})
        EXPECT_TRUE(FrFrameGetChild(Child(ATTRIB_CHILD_STATS), id)) << id;
    TArray<char16_t> name;
    CtlTextGetDisplayText(Child(ATTRIB_CHILD_NAME), &name);
    EXPECT_EQ(Narrow(name.Ptr()), "Aria");
}

TEST_F(Attrib, TheTabChosenLastOpensNextTime) {
    Open();
    // With the remembered tab reset, the factions page is the one a first opening shows.
    EXPECT_EQ(Selected(), i32(ATTRIB_PAGE_FACTIONS));
    ChooseTab(ATTRIB_PAGE_TITLES);
    EXPECT_EQ(AttribLastPage(), u32(ATTRIB_PAGE_TITLES));
    // Destroying the window takes the page control with it, so the choice can only come back from
    // what was remembered outside.
    Close();
    Open();
    EXPECT_EQ(Selected(), i32(ATTRIB_PAGE_TITLES));
    ChooseTab(ATTRIB_PAGE_TOURNAMENT);
    Close();
    Open();
    EXPECT_EQ(Selected(), i32(ATTRIB_PAGE_TOURNAMENT));
}

TEST_F(Attrib, TheProfessionsTextNamesBothOrThePrimaryOrNothing) {
    const TextWord* both = AttribProfessionText(1, 2);
    // Text 767 takes the primary's name as argument 10 and the secondary's as argument 11, each a
    // coded text of its own.
    const TextWord* made = TextEncodeIdArgs(767, {TextArgCoded(10, TextEncodeId(ConstProfessionName(1))),
                                                  TextArgCoded(11, TextEncodeId(ConstProfessionName(2)))});
    EXPECT_TRUE(SameCoded(both, made));
    EXPECT_TRUE(SameCoded(AttribProfessionText(3, 0), TextEncodeId(ConstProfessionName(3))));
    // 11 is the character client's "unknown"; larger numbers come from nowhere valid.
    EXPECT_TRUE(SameCoded(AttribProfessionText(3, 11), TextEncodeId(ConstProfessionName(3))));
    // Without a valid primary there is no text at all, even beside a valid secondary such as 4 or
    // 2.
    for (const auto& [p, s] : {std::pair{0u, 0u}, {0u, 4u}, {11u, 11u}, {0xFFFFFFFFu, 2u}})
        EXPECT_EQ(AttribProfessionText(p, s), nullptr) << p << " " << s;
}

TEST_F(Attrib, TheProfessionsLineFollowsTheOwnAgentOnly) {
    S().primary = 0;
    S().secondary = 0;
    Open();
    EXPECT_EQ(LineText(), u"");  // no profession: the line stays empty
    S().primary = 1;
    // The primary is already 1 when this event names agent 6. The line staying empty therefore
    // shows that the event was ignored, not that there was nothing to write.
    const u32 other[1] = {6};
    FrMsgBroadcast(ATTRIB_SHEET_EVENT_PROFESSIONS, FrParam(other), 0);
    EXPECT_EQ(LineText(), u"");
    const u32 own[1] = {5};
    FrMsgBroadcast(ATTRIB_SHEET_EVENT_PROFESSIONS, FrParam(own), 0);
    EXPECT_EQ(LineText(), Coded(TextEncodeId(ConstProfessionName(1))));
}

TEST_F(Attrib, TheExperienceBarFollowsTheProgressCounters) {
    // The bar covers the current level alone: with 1500 points in a level from 1400 to 2000 the
    // maximum is 600 and the position 100. At ATTRIB_LAST_LEVEL there is no next level to measure
    // against, so it shows 1 of 1.
    const struct {
        u32 xp;
        u64 start, next;
        u32 maximum, value;
    } cases[] = {
        {1500, 1400, 2000, 600, 100},
        {1400, 1400, 2000, 600, 0},
        {182600, 182600, ATTRIB_LAST_LEVEL, 1, 1},  // the last level: full
    };
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xp);
        S().progress[0] = c.xp;
        S().start = c.start;
        S().next = c.next;
        FrMsgBroadcast(ATTRIB_EVENT_PROGRESS, 0, 0);
        EXPECT_EQ(CtlProgressGetMax(Bar()), c.maximum);
        EXPECT_EQ(CtlProgressGetPos(Bar()), c.value);
    }
    // Only the bare broadcast refreshes.
    const u32 calls = S().rangeCalls;
    // Any payload marks the event as being about a single counter; the unchanged call count proves
    // that the bar did not ask for its range again.
    const u32 word = 1;
    FrMsgBroadcast(ATTRIB_EVENT_PROGRESS, FrParam(&word), 0);
    EXPECT_EQ(S().rangeCalls, calls);
}

TEST_F(Attrib, TheFirstOpeningAtTheLastLevelShowsAFullBar) {
    S().progress[0] = 182600;
    S().start = 182600;
    S().next = ATTRIB_LAST_LEVEL;
    // No event is sent here, so opening alone has to fill the bar from the readers.
    Open();
    EXPECT_EQ(CtlProgressGetMax(Bar()), 1u);
    EXPECT_EQ(CtlProgressGetPos(Bar()), 1u);
}

TEST_F(Attrib, LayoutPutsTheHeaderAboveTheBarAboveThePages) {
    Open();
    FrPoint pos[5];
    FrSize size[5];
    // The ids 0 to 4 double as indexes into both arrays, so the checks below can look a child up
    // by its name.
    for (u32 id = 0; id < 5; ++id) {
        FrSize parent{};
        FrFrameGetGeometry(Child(id), &pos[id], &size[id], &parent, nullptr);
    }
    EXPECT_FLOAT_EQ(size[ATTRIB_CHILD_DOLL].width, 52);
    EXPECT_FLOAT_EQ(size[ATTRIB_CHILD_DOLL].height, 52);
    EXPECT_FLOAT_EQ(pos[ATTRIB_CHILD_DOLL].x, 0);
    // Heights count up from the bottom edge: the doll's lower edge is at 448 and its top touches
    // the window's top at 500.
    EXPECT_FLOAT_EQ(pos[ATTRIB_CHILD_DOLL].y + 52, 500);
    // The doll's width of 52 and a gap of 10.
    EXPECT_FLOAT_EQ(pos[ATTRIB_CHILD_NAME].x, 62);
    // The stats end at least 2 below the doll, so at 446 or lower; the 0.01 allows for rounding.
    EXPECT_LE(pos[ATTRIB_CHILD_STATS].y + size[ATTRIB_CHILD_STATS].height, pos[ATTRIB_CHILD_DOLL].y - 2 + 0.01f);
    EXPECT_FLOAT_EQ(size[ATTRIB_CHILD_STATS].width, 400);
    EXPECT_FLOAT_EQ(pos[ATTRIB_CHILD_PAGES].y, 0);
    // The pages fill the space from the bottom edge up to a gap of 4 under the stats.
    EXPECT_FLOAT_EQ(pos[ATTRIB_CHILD_PAGES].y + size[ATTRIB_CHILD_PAGES].height + 4, pos[ATTRIB_CHILD_STATS].y);
}

// The game view gives its windows no size of their own (no form section, no
// stored placement on a first run): the sheet measures itself, or it would
// open with no area and show nothing.
TEST_F(Attrib, WithoutAGivenSizeTheSheetTakesItsContentsSize) {
    // Does not go through Open(), because that sets a size, and the missing size is the point
    // here.
    window = FrFrameCreate(view, 0, 25, AttribFrameProc, 0, u"Attributes");
    ASSERT_TRUE(window);
    FrRectRelayoutPass();
    FrPoint pos[5], at{};
    FrSize size[5], whole{}, parent{};
    FrFrameGetGeometry(window, &at, &whole, &parent, nullptr);
    // The width is fixed, while the height follows the contents and is checked as a range.
    EXPECT_FLOAT_EQ(whole.width, 400);
    EXPECT_GE(whole.height, 300);
    EXPECT_LE(whole.height, 560);
    for (u32 id = 0; id < 5; ++id) {
        FrFrameGetGeometry(Child(id), &pos[id], &size[id], &parent, nullptr);
        // The text lines may be empty; the rest has an area.
        if (id != ATTRIB_CHILD_NAME && id != ATTRIB_CHILD_PROFESSIONS) {
            EXPECT_GT(size[id].width, 0) << id;
            EXPECT_GT(size[id].height, 0) << id;
        }
        EXPECT_GE(pos[id].y, -0.01f) << id;
        EXPECT_LE(pos[id].y + size[id].height, whole.height + 0.01f) << id;
    }
    // The header, the bar and the pages do not overlap.
    EXPECT_LE(pos[ATTRIB_CHILD_STATS].y + size[ATTRIB_CHILD_STATS].height, pos[ATTRIB_CHILD_DOLL].y + 0.01f);
    EXPECT_LE(pos[ATTRIB_CHILD_PAGES].y + size[ATTRIB_CHILD_PAGES].height, pos[ATTRIB_CHILD_STATS].y + 0.01f);
}

// Which faction rows show, in what order, and which carry a divider, over
// the map's world and the lifetime totals of factions 0, 1 and 3.
TEST_F(Attrib, FactionRowsShowByWorldAndLifetimeTotals) {
    // In these cases row 2 shows whatever the totals are. World 2 shows the other rows even with
    // totals of zero; elsewhere a row needs a lifetime total, so world 3 with 0, 7 and 9 leaves
    // out row 0.
    const struct {
        u32 world;
        u32 lifetime0, lifetime1, lifetime3;
        std::vector<u32> order;  // shown rows, top first
    } cases[] = {
        {1, 0, 0, 0, {2}},  // faction 2 alone: no divider
        {2, 0, 0, 0, {2, 0, 1, 3}},
        {0, 5, 0, 0, {2, 0}},
        {3, 0, 7, 9, {2, 1, 3}},
        {0, 1, 1, 1, {2, 0, 1, 3}},
    };
    for (const auto& c : cases) {
        // Packs the case into one number for the failure message: world 3 with totals 0, 7 and 9
        // reads 3079.
        SCOPED_TRACE(c.world * 1000 + c.lifetime0 * 100 + c.lifetime1 * 10 + c.lifetime3);
        S().world = c.world;
        S().progress[2] = c.lifetime0;
        S().progress[4] = c.lifetime1;
        S().progress[6] = c.lifetime3;
        Open();
        const FrHandle page = CtlPageGetPage(Child(ATTRIB_CHILD_PAGES), ATTRIB_PAGE_FACTIONS);
        ASSERT_TRUE(page);
        const FrHandle list = FrFrameGetChild(page, ATTRIB_FACTIONS_VIEW);
        std::vector<u32> order;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelativeShown(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        // The limit of 8 ends the walk should the list ever lead back to a row already seen.
        while (item && order.size() < 8) {
            order.push_back(id);
            // Every shown row but the last carries its divider.
            const bool last = order.size() == c.order.size();
            EXPECT_EQ(FrFrameGetChild(item, ATTRIB_ROW_DIVIDER) != 0, !last) << "row " << id;
            FrHandle next = 0;
            // id goes in by value as the row to continue after, and the same variable then
            // receives the id of the row found.
            CtlFrameListGetRelativeShown(list, CTL_FRAMELIST_AFTER, id, &next, &id);
            item = next;
        }
        EXPECT_EQ(order, c.order);
        // The next case needs a new window, since the totals are set without any event that would
        // refresh this one.
        Close();
    }
}

TEST_F(Attrib, FactionBarsFollowTheirCountersAndMaxima) {
    S().world = 2;
    S().maxima[1] = 10000;
    S().progress[3] = 2500;
    Open();
    const FrHandle page = CtlPageGetPage(Child(ATTRIB_CHILD_PAGES), ATTRIB_PAGE_FACTIONS);
    const FrHandle row = CtlFrameListGetItem(FrFrameGetChild(page, ATTRIB_FACTIONS_VIEW), 1);
    ASSERT_TRUE(row);
    const FrHandle bar = FrFrameGetChild(row, ATTRIB_ROW_BAR);
    ASSERT_TRUE(bar);
    EXPECT_EQ(CtlProgressGetMax(bar), 10000u);
    EXPECT_EQ(CtlProgressGetPos(bar), 2500u);
    S().progress[3] = 3000;
    // The payload names the counter that changed. The new value 3000 is already in place when
    // counter 1 is announced, so a bar still at 2500 shows that the row reacts to its own counter,
    // 3.
    const u32 other = 1, own = 3;
    FrMsgBroadcast(ATTRIB_EVENT_PROGRESS, FrParam(&other), 0);
    EXPECT_EQ(CtlProgressGetPos(bar), 2500u);
    FrMsgBroadcast(ATTRIB_EVENT_PROGRESS, FrParam(&own), 0);
    EXPECT_EQ(CtlProgressGetPos(bar), 3000u);
    S().maxima[1] = 20000;
    FrMsgBroadcast(0x10000067, 0, 0);  // faction 0's maximum
    EXPECT_EQ(CtlProgressGetMax(bar), 10000u);
    // This event is the one for faction 1's maximum, and it alone brings the new 20000 into the
    // bar.
    FrMsgBroadcast(0x10000068, 0, 0);
    EXPECT_EQ(CtlProgressGetMax(bar), 20000u);
}

class AttribTitles : public Attrib {
public:
    // Gives 0 when the titles page does not exist, instead of asking a missing frame for its
    // child.
    FrHandle List() {
        const FrHandle page = CtlPageGetPage(Child(ATTRIB_CHILD_PAGES), ATTRIB_PAGE_TITLES);
        return page ? FrFrameGetChild(page, ATTRIB_TITLES_VIEW) : 0;
    }
    FrHandle Entry(u32 title) { return CtlFrameListGetItem(List(), title); }
    FrHandle Box(u32 title) { return FrFrameGetChild(Entry(title), ATTRIB_ENTRY_BOX); }
    // Starts at 9, which is neither checked nor unchecked, so a box that does not answer fails
    // either expectation.
    u32 Checked(u32 title) {
        u32 checked = 9;
        FrFrameSend(Box(title), CTL_BTN_MSG_GET_CHECKED, 0, FrParam(&checked));
        return checked;
    }
};

// Tracks as the server sends them: flags, points, rank, rank start, next
// rank, next threshold, a word, first shown rank.
TEST_F(AttribTitles, EntriesShowTheirBoxAndBar) {
    // A normal track is measured from its rank's start: 150 points between 100 and 300 give 50 of
    // 200. A next rank equal to the rank, with threshold 0xFFFFFFFF, marks the top. Flag 1 counts
    // in tenths out of 1000 whatever the rank's range, and 5555 is held at 1000.
    const struct {
        u32 title;
        std::array<u32, 8> words;
        bool listed, box;
        u32 maximum, value;
    } cases[] = {
        {1, {0, 150, 2, 100, 3, 300, 0, 1}, true, true, 200, 50},
        {2, {0, 20, 0, 0, 1, 50, 0, 1}, true, false, 50, 20},            // below the first shown rank
        {3, {0, 900, 5, 800, 5, 0xFFFFFFFFu, 0, 0}, true, true, 1, 1},    // the top rank: 1 of 1
        {4, {1, 555, 1, 0, 2, 2000, 0, 0}, true, true, 1000, 555},        // tenths, out of 1000
        {5, {1, 5555, 1, 0, 2, 9000, 0, 0}, true, true, 1000, 1000},
        {6, {0, 10, 9, 0, 10, 40, 0, 0}, true, true, 40, 10},             // rank 9 has no titled value
        {60, {0, 10, 1, 0, 2, 40, 0, 0}, false, false, 0, 0},             // outside the title table
    };
    for (const auto& c : cases)
        S().titles[c.title] = c.words;
    // Rank 9 is left out on purpose, so title 6 meets a rank whose information is all zeros.
    for (u32 rank : {0u, 1u, 2u, 3u, 5u})
        S().ranks[rank] = AttribRankInfo{1, 0, rank * 10};
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const FrHandle entry = Entry(c.title);
        ASSERT_EQ(entry != 0, c.listed);
        if (!entry)
            continue;
        // A track below its first shown rank is still listed with its bar but cannot be chosen, so
        // its box is hidden.
        EXPECT_EQ(FrFrameIsShown(Box(c.title)) != 0, c.box);
        const FrHandle bar = FrFrameGetChild(entry, ATTRIB_ENTRY_BAR);
        EXPECT_EQ(CtlProgressGetMax(bar), c.maximum);
        EXPECT_EQ(CtlProgressGetPos(bar), c.value);
    }
    // A new track with points joins the list; one outside the table does not.
    S().titles[7] = {0, 5, 1, 0, 2, 10, 0, 0};
    // The event carries the title number; the list looks the track up through the readers and adds
    // an entry if there was none.
    for (u32 title : {7u, 61u}) {
        FrMsgBroadcast(ATTRIB_EVENT_TITLE, FrParam(&title), 0);
        EXPECT_EQ(Entry(title) != 0, title == 7) << title;
    }
}

TEST_F(AttribTitles, CheckingShowsTheTitleAndTheServersChoiceRechecks) {
    S().titles[1] = {0, 150, 2, 100, 3, 300, 0, 1};
    S().titles[2] = {0, 150, 3, 100, 4, 300, 0, 1};
    S().ranks[2] = S().ranks[3] = AttribRankInfo{1, 0, 5};
    // This is a rank: title 1 stands at rank 2 and so starts checked, while title 2 stands at rank
    // 3.
    S().displayed = 2;
    Open();
    EXPECT_EQ(Checked(1), 1u);
    EXPECT_EQ(Checked(2), 0u);
    // Checks title 2, which sends "91 2".
    FrFrameSend(Box(2), CTL_BTN_MSG_CLICK, 0, 0);
    // A press on the entry itself clicks the box; other buttons do not.
    for (u32 button : {2u, 0u}) {
        // Button 2 must do nothing. Button 0 clicks the box of the title just checked, which
        // unchecks it and sends "92"; a third entry in the list would mean that button 2 got
        // through.
        const FrMouseMsg press{button, 0, 5, 5, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(Entry(2)), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
    }
    EXPECT_EQ(S().sent, (std::vector<std::string>{"91 2", "92"}));
    S().displayed = 3;
    // The payload is a rank too. Rank 4 belongs to neither title and changes nothing; rank 3
    // matches the displayed rank, and the boxes are then set again from it.
    const u32 other = 4, own = 3;
    FrMsgBroadcast(ATTRIB_EVENT_DISPLAYED_TITLE, FrParam(&other), 0);
    EXPECT_EQ(Checked(2), 0u);
    FrMsgBroadcast(ATTRIB_EVENT_DISPLAYED_TITLE, FrParam(&own), 0);
    EXPECT_EQ(Checked(1), 0u);
    EXPECT_EQ(Checked(2), 1u);
}

// The title tooltip: the rank reached at the top; else the server's tip
// with the next rank's name and threshold (without the name when the next
// rank has none); the first shown rank appended while below it.
TEST_F(AttribTitles, TooltipTellsTheNextRankOrTheRankReached) {
    S().tips[1] = 61000;
    // Rank 9 has no name here, which the case of the next rank without a name depends on.
    S().rankTitles = {{2, 50002}, {3, 50003}, {4, 50004}};
    const TextWord* row = TextEncodeId(ConstTitleGet(1)->name);
    auto name = [](u32 rank) { return TextEncodeId(50000 + rank); };
    // Builds the expected text from the server's tip 61000: argument 11 is the threshold,
    // formatted by the same flags as the track, and argument 10 is the next rank's name, left out
    // when there is none.
    auto tip = [&](u32 flags, u32 threshold, bool named, u32 next) {
        const TextWord* value = ChCliFormatTitleValue(flags, threshold);
        return named ? TextEncodeIdArgs(61000, {TextArgCoded(11, value), TextArgCoded(10, name(next))})
                     : TextEncodeIdArgs(61000, {TextArgCoded(11, value)});
    };
    const struct {
        const char* what;
        std::array<u32, 8> words;
        bool tip;
        std::function<const TextWord*()> want;
    } cases[] = {
        {"top rank", {0, 900, 3, 800, 3, 0xFFFFFFFFu, 0, 0}, true,
         [&] { return TextEncodeIdArgs(27531, {TextArgCoded(11, row), TextArgCoded(10, name(3))}); }},
        {"next rank", {0, 150, 2, 100, 3, 300, 0, 1}, true, [&] { return tip(0, 300, true, 3); }},
        {"tenths", {1, 150, 2, 100, 3, 2500, 0, 1}, true, [&] { return tip(1, 2500, true, 3); }},
        {"next rank without a name", {0, 150, 2, 100, 9, 300, 0, 1}, true, [&] { return tip(0, 300, false, 0); }},
        {"below the first shown rank", {0, 150, 2, 100, 3, 300, 0, 4}, true,
         [&] {
             // The track is at rank 2 and the first shown rank is 4, so text 7 and then text 32619
             // with rank 4's name follow the tip. The next case has a rank start of 0 and gets no
             // such addition.
             return TextAppendIdArgs(TextAppendId(tip(0, 300, true, 3), 7), 32619, {TextArgCoded(10, name(4))});
         }},
        {"below it from no points", {0, 50, 2, 0, 3, 300, 0, 4}, true, [&] { return tip(0, 300, true, 3); }},
        {"no tip", {0, 150, 2, 100, 3, 300, 0, 1}, false, [&] { return row; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        S().titles[1] = c.words;
        // The tip is not put back, so the case without one has to stay last. What remains is the
        // title's plain name.
        if (!c.tip)
            S().tips.erase(1);
        // No window is open in this test: the tooltip is worked out from the readers alone.
        EXPECT_TRUE(SameCoded(AttribTitleTip(1), c.want()));
    }
    // A title outside the table says so instead of ending the process.
    EXPECT_TRUE(SameCoded(AttribTitleTip(60), TextEncodeId(3)));
}

// The tournament page: kind 1's single entry, the summary line shown only
// with a name, from the context head at opening and from the summaries'
// broadcasts after.
TEST_F(Attrib, TournamentPageShowsItsEntryAndTheSummaryOnlyWithAName) {
    Open();
    // One entry in the list means that opening created one tournament entry and no more.
    EXPECT_EQ(S().entries, (std::vector<u32>{2}));
    const FrHandle view = CtlPageGetPage(Child(ATTRIB_CHILD_PAGES), ATTRIB_PAGE_TOURNAMENT);
    ASSERT_TRUE(view);
    // The tab holds a scrolling view, and the summary is a child of that view's content, not of
    // the view.
    const FrHandle page = CtlViewGetContent(view);
    ASSERT_TRUE(page);
    const FrHandle summary = FrFrameGetChild(page, ATTRIB_TOURNAMENT_SUMMARY);
    EXPECT_FALSE(FrFrameIsShown(summary));
    // The event's payload: the name's address first, then six words, which stay zero as the test
    // is about the name alone.
    struct {
        const char16_t* name;
        u32 words[6];
    } record{u"Hall of Ash", {}};
    FrMsgBroadcast(0x1000002A, FrParam(&record), 0);
    EXPECT_TRUE(FrFrameIsShown(summary));
    // An empty name hides the line again, just like having none; the second event carries the same
    // record as the first.
    record.name = u"";
    FrMsgBroadcast(0x1000002B, FrParam(&record), 0);
    EXPECT_FALSE(FrFrameIsShown(summary));
    Close();
    // Set before opening, so the line has to show without a broadcast.
    S().head = u"Hall of Ash";
    S().entries.clear();
    Open();
    // The earlier handles belonged to the window just closed, so the page has to be looked up
    // again.
    const FrHandle again = CtlViewGetContent(CtlPageGetPage(Child(ATTRIB_CHILD_PAGES), ATTRIB_PAGE_TOURNAMENT));
    EXPECT_TRUE(FrFrameIsShown(FrFrameGetChild(again, ATTRIB_TOURNAMENT_SUMMARY)));
}

// The list keeps the comparator's order as tracks change: an item goes
// after every neighbour the comparator answers true against.
TEST_F(AttribTitles, EntriesResortWhenTheirTrackChanges) {
    // Three tracks short of their top rank with the same rank value.
    S().titles[1] = {0, 10, 1, 0, 2, 100, 0, 0};
    S().titles[2] = {0, 50, 1, 0, 2, 100, 0, 0};
    S().titles[3] = {0, 90, 1, 0, 2, 100, 0, 0};
    // With the same rank value for all three, the fullness of the bars has to decide the order:
    // 90, 50 and 10 of 100.
    S().ranks[1] = AttribRankInfo{1, 0, 5};
    Open();
    // Reads the shown order from the list itself, stopping after 8 entries so that a faulty chain
    // cannot loop for ever.
    auto order = [&] {
        std::vector<u32> ids;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelativeShown(List(), CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item && ids.size() < 8) {
            ids.push_back(id);
            FrHandle next = 0;
            CtlFrameListGetRelativeShown(List(), CTL_FRAMELIST_AFTER, id, &next, &id);
            item = next;
        }
        return ids;
    };
    // Checks the order against the comparator pair by pair: false for (a, b) means that a need not
    // go after b. Writing i + 1 < size keeps an empty list from wrapping below zero.
    auto agrees = [&](const std::vector<u32>& ids) {
        for (size_t i = 0; i + 1 < ids.size(); ++i) {
            AttribTitleView a{}, b{};
            ASSERT_TRUE(AttribTitleViewOf(ids[i], &a));
            ASSERT_TRUE(AttribTitleViewOf(ids[i + 1], &b));
            EXPECT_FALSE(AttribTitleCompare(a, b)) << ids[i] << " before " << ids[i + 1];
        }
    };
    // The fuller bar first.
    EXPECT_EQ(order(), (std::vector<u32>{3, 2, 1}));
    agrees(order());
    // Track 1 reaches its top rank: it moves ahead of the others.
    S().titles[1] = {0, 200, 1, 0, 1, 0xFFFFFFFFu, 0, 0};
    // Track 1 now has its own rank as the next one and the threshold 0xFFFFFFFF, the mark of a top
    // rank. The event names the one track that changed, and that entry has to find its new place
    // among the others.
    u32 changed = 1;
    FrMsgBroadcast(ATTRIB_EVENT_TITLE, FrParam(&changed), 0);
    EXPECT_EQ(order(), (std::vector<u32>{1, 3, 2}));
    agrees(order());
    // Track 3 falls back below track 2.
    S().titles[3] = {0, 20, 1, 0, 2, 100, 0, 0};
    changed = 3;
    // Track 3 drops from 90 to 20 of 100, behind track 2 with 50, while track 1 at its top rank
    // stays in front.
    FrMsgBroadcast(ATTRIB_EVENT_TITLE, FrParam(&changed), 0);
    EXPECT_EQ(order(), (std::vector<u32>{1, 2, 3}));
    agrees(order());
}

}  // namespace attribframetest
