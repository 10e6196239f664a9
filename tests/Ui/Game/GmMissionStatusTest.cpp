// The mission status panel and its lines on the recording back end: timers
// on the fake clock, the blinking party button, the tournament window's
// button, the panel's lines and score box for each event, the placed
// rectangles, the buttons' broadcasts; and the match introduction's order,
// circle, delays and texts.
#include <map>
#include <string>
#include <vector>

#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstChar.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmMissionStatus.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace GmMissionStatusTest {

using namespace gmhudtest;

// One fake team. The index is what findTeam hands out and what Row searches by, and it is separate
// from the map key: {11, {1, 2, 1500, 3, 0}} is key 11 with index 1, rank 2, rating 1500, value 3
// and kind 0.
struct TeamRow {
    u32 index;
    u32 rank, rating, value, kind;
};

// The state behind the fakes. Their lambdas capture nothing, so whatever a test wants them to
// answer has to be here. SetUp replaces the whole struct, so nothing carries over from one test to
// the next.
struct World {
    u32 flag6 = 0, flag7 = 0, stateOn = 0;
    bool player = true;
    Words name;
    // Filled by cancelEntry and by Listener in the order of the calls, so one comparison checks
    // both what was said and in which order.
    std::vector<std::string> log;
    bool clock = false;
    u32 clockMs = 0;
    u32 instance = 0, field12 = 0;
    FrSize box{0, 0};
    std::map<u32, TeamRow> teams;  // by key
    std::vector<u32> keys;
    u32 tournamentOpen = 0;
};
World w;

u32 ScoreBox(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
    case FR_MSG_ATTACH:
    case FR_MSG_DETACH:
        return 0;
    case FR_MSG_MEASURE:
        *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = w.box;
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Searches by index, not by map key, and gives null when no row has it. The team fakes then fall
// back to kind 7 and to zero for rank, rating and value.
const TeamRow* Row(u32 index) {
    for (const auto& [key, row] : w.teams)
        if (row.index == index)
            return &row;
    return nullptr;
}

// The table is static because the caller keeps using the pointer after this returns. The lambdas
// read w when they are called, so a test may change w at any time after SetUp without setting the
// table again.
const GmMissionNeighbours* Fakes() {
    static GmMissionNeighbours n;
    n.partyFlag6 = [] { return w.flag6; };
    n.partyFlag7 = [] { return w.flag7; };
    n.partyStateOn = [] { return w.stateOn; };
    // The player number 7 is written even when there is no player; only the return value tells the
    // two cases apart.
    n.firstPartyPlayer = [](u32* player) -> u32 {
        *player = 7;
        return w.player ? 1 : 0;
    };
    n.playerName = [](u32) -> const TextWord* { return w.name.data(); };
    n.cancelEntry = [] { w.log.push_back("cancel"); };
    // With the clock off this both writes 0 and returns 0, which is the case where a mission clock
    // line has to show zero.
    n.clockMs = [](u32* ms) -> u32 {
        *ms = w.clock ? w.clockMs : 0;
        return w.clock ? 1 : 0;
    };
    n.instanceType = [] { return w.instance; };
    n.mapField12 = [] { return w.field12; };
    n.scoreBox = ScoreBox;
    // The keys come from their own list, not from w.teams. The list therefore sets the order the
    // teams are handed over in, and it can name a key that findTeam does not know.
    n.teamKeys = [](TArray<u32>* out) {
        for (u32 k : w.keys)
            out->Push(k);
    };
    // A miss returns 0 and leaves *team untouched, so the caller must look at the result before it
    // uses the index.
    n.findTeam = [](u32 key, u32* team) -> u32 {
        const auto it = w.teams.find(key);
        if (it == w.teams.end())
            return 0;
        *team = it->second.index;
        return 1;
    };
    n.teamName = [](u32) { return TextEncodeIdArgs(kLiteral, {TextArgStr(7, u"Team")}); };
    n.teamKind = [](u32 t) { return Row(t) ? Row(t)->kind : 7u; };
    n.teamRank = [](u32 t) { return Row(t) ? Row(t)->rank : 0u; };
    n.teamRating = [](u32 t) { return Row(t) ? Row(t)->rating : 0u; };
    n.teamValue = [](u32 t) { return Row(t) ? Row(t)->value : 0u; };
    n.teamEmblem = [](u32) -> const u32* { return nullptr; };
    // The number goes into the low bits under a full top byte, so 3 gives 0xFF000003. The check
    // runs inside the fake, so it fails whichever test leads to a request for colour 0.
    n.teamColour = [](u32 number) {
        EXPECT_NE(number, 0u) << "colour 0 has no table entry";
        return 0xFF000000u | number;
    };
    return &n;
}

// The party and tournament windows, as far as the lines speak to them.
u32 Listener(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        for (u32 e : {GM_STATUS_PARTY_BUTTON, GM_STATUS_TOURN_BUTTON, GM_STATUS_TOURN_QUERY})
            FrFrameSubscribe(msg->frame, e);
        return 0;
    case GM_STATUS_PARTY_BUTTON:
        // The payload is a pointer to the id the line was set with, so a line made with id 42 logs
        // "party window 42".
        w.log.push_back("party window " + std::to_string(*reinterpret_cast<const u32*>(wparam)));
        return 0;
    case GM_STATUS_TOURN_BUTTON:
        w.log.push_back("tournament window " + std::to_string(*reinterpret_cast<const u32*>(wparam)));
        return 0;
    // The answer goes back through lparam and is written only when the window is open; otherwise
    // the value the asker put there stands.
    case GM_STATUS_TOURN_QUERY:
        if (w.tournamentOpen)
            *reinterpret_cast<u32*>(lparam) = 1;
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

class StatusTest : public HudTest {
protected:
    // The order matters: w is cleared and the fakes are set before a test can create a frame that
    // calls them, and the listener exists before the first line, so a line that asks for the
    // tournament window gets its answer.
    void SetUp() override {
        HudTest::SetUp();
        w = World{};
        w.name = Lit(u"Ayla");
        GmMissionSetNeighbours(Fakes());
        listener = FrFrameCreate(parent, 0, 90, Listener, 0, nullptr);
    }
    // The base goes first, so whatever it takes down can still call the fakes; only then is the
    // table removed.
    void TearDown() override {
        HudTest::TearDown();
        GmMissionSetNeighbours(nullptr);
    }

    // Creates a line and sets it in one go. The record is on the stack, and the text may be a
    // temporary such as Lit(u"Waiting").data(), so neither can be relied on once this call has
    // returned.
    FrHandle Line(u32 start, u32 flags, u32 mode, const TextWord* text = nullptr, u32 id = 0) {
        const FrHandle line = FrFrameCreate(parent, 0x300, 0, GmMissionStatusLineProc, 0, nullptr);
        const GmMissionStatusLineRecord r{start, flags, text, mode, id};
        FrFrameSend(line, GM_STATUS_MSG_SET, FrParam(&r), 0);
        return line;
    }
    // Reads back the coded words a text control holds. The result ends in a zero whether or not
    // the control gave one, and a null handle yields a single zero, so a missing control shows up
    // as a failed comparison instead of a crash.
    static Words Stored(FrHandle text) {
        TArray<char16_t> out;
        if (text)
            FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
        Words words(out.Ptr(), out.Ptr() + out.Count());
        if (words.empty() || words.back() != 0)
            words.push_back(0);
        return words;
    }
    static Words Time(FrHandle line) { return Stored(FrFrameGetChild(line, GM_LINE_TIME)); }
    static Words Hms(u32 seconds) { return Copy(ConstTimeFormatHms(seconds)); }
    // Blinking is judged by a timer running on button 0, not by how the button looks at that
    // moment. A line without the button counts as not blinking.
    static bool Blinks(FrHandle line) {
        const FrHandle b = FrFrameGetChild(line, GM_LINE_BUTTON_0);
        return b && FrTimerCount(FrHandleToRecord(b)) != 0;
    }
    // Turns position and size into edges. y grows upwards, so the top is y plus the height and is
    // the larger value; the layout tests depend on this when they measure down from the panel's
    // height.
    static FrRect Rect(FrHandle f) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(f, &at, &size, nullptr, nullptr);
        return FrRect{at.x, at.y, at.x + size.width, at.y + size.height};
    }

    FrHandle listener = 0;
};

// ---------------------------------------------------------------- lines

TEST_F(StatusTest, CountdownBlinksFromThirtySecondsAndStopsAtZero) {
    const FrHandle line = Line(31, GM_LINE_BUTTON0, GM_LINE_COUNTDOWN);
    EXPECT_EQ(Time(line), Hms(31));
    EXPECT_FALSE(Blinks(line));
    Tick(0.5f);  // 30.5 still shows 31
    EXPECT_FALSE(Blinks(line));
    EXPECT_EQ(Time(line), Hms(31));
    Tick(0.25f);  // 30.25 rounds to 30
    EXPECT_TRUE(Blinks(line));
    EXPECT_EQ(Time(line), Hms(30));
    // 160 steps of 0.25 are 40 seconds, more than the 30.25 left, so the countdown runs well past
    // its end. It must stay at zero there, with the button still blinking.
    for (int k = 0; k < 160; ++k)
        Tick(0.25f);
    EXPECT_EQ(Time(line), Hms(0));
    EXPECT_TRUE(Blinks(line));
    Tick(1.0f);
    EXPECT_EQ(Time(line), Hms(0));
}

// Each row makes its own line and destroys it again. In the second row the tick of 0.5 changes
// nothing, because the time comes from w.clockMs alone: 75400 ms shows as 75 seconds.
TEST_F(StatusTest, TimerModesShowTheirTime) {
    struct Case {
        u32 start, mode;
        bool clock;
        u32 clockMs;
        float after;
        u32 shown;
    } const cases[] = {
        {0, GM_LINE_MISSION_CLOCK, false, 0, 1.0f, 0},         // no mission clock: 0
        {0, GM_LINE_MISSION_CLOCK, true, 75400, 0.5f, 75},     // the clock's own time
        {0, GM_LINE_COUNT_UP, false, 0, 2.0f, 2},              // counts up
        {90, GM_LINE_COUNTDOWN, false, 0, 3.0f, 87},           // counts down
        {3700, GM_LINE_COUNTDOWN, false, 0, 0.0f, 3700},       // with hours
    };
    for (const Case& k : cases) {
        w.clock = k.clock;
        w.clockMs = k.clockMs;
        const FrHandle line = Line(k.start, 0, k.mode);
        Tick(k.after);
        EXPECT_EQ(Time(line), Hms(k.shown)) << k.mode << " " << k.start;
        EXPECT_FALSE(FrFrameGetChild(line, GM_LINE_BUTTON_0));
        FrFrameDestroy(line);
    }
    // No timer: no time text.
    const FrHandle plain = Line(0, 0, GM_LINE_NO_TIME, Lit(u"Waiting").data());
    EXPECT_FALSE(FrFrameGetChild(plain, GM_LINE_TIME));
    EXPECT_TRUE(FrFrameGetChild(plain, GM_LINE_TEXT));
}

TEST_F(StatusTest, ALineSetAgainRestartsItsTimer) {
    const FrHandle line = Line(100, 0, GM_LINE_COUNTDOWN);
    Tick(5.0f);
    EXPECT_EQ(Time(line), Hms(95));
    // The same values as the first time, so only a restart can explain the 100 that shows before
    // any tick. A timer that kept its old start would show 94 after the last tick, not 99.
    const GmMissionStatusLineRecord again{100, 0, nullptr, GM_LINE_COUNTDOWN, 0};
    FrFrameSend(line, GM_STATUS_MSG_SET, FrParam(&again), 0);
    EXPECT_EQ(Time(line), Hms(100));
    Tick(1.0f);
    EXPECT_EQ(Time(line), Hms(99));
}

TEST_F(StatusTest, TheTournamentWindowHidesButtonTwoOfEveryLine) {
    const FrHandle a = Line(0, GM_LINE_BUTTON2, GM_LINE_NO_TIME);
    const FrHandle b = Line(0, GM_LINE_BUTTON2 | GM_LINE_BUTTON1, GM_LINE_NO_TIME);
    // The button stays a child of the line and is only switched off and on, so the test looks at
    // its enabled state. Both lines need GM_LINE_BUTTON2, or there would be no child to ask.
    auto shown = [](FrHandle line) { return FrFrameIsEnabled(FrFrameGetChild(line, GM_LINE_BUTTON_2)) != 0; };
    EXPECT_TRUE(shown(a) && shown(b));
    const u32 open = 1, closed = 0;
    FrMsgBroadcast(GM_STATUS_TOURN_OPEN, FrParam(&open), 0);
    EXPECT_FALSE(shown(a) || shown(b));
    FrMsgBroadcast(GM_STATUS_TOURN_OPEN, FrParam(&closed), 0);
    EXPECT_TRUE(shown(a) && shown(b));
    // This line is created after the broadcasts and hears neither of them. It can only learn that
    // the window is open by sending GM_STATUS_TOURN_QUERY, which Listener answers from this field.
    w.tournamentOpen = 1;
    const FrHandle late = Line(0, GM_LINE_BUTTON2, GM_LINE_NO_TIME);
    EXPECT_FALSE(shown(late));
    EXPECT_TRUE(FrFrameGetChild(b, GM_LINE_BUTTON_1));
}

TEST_F(StatusTest, ButtonsSpeakToTheirWindowsAndTheParty) {
    const FrHandle line = Line(0, GM_LINE_BUTTON0 | GM_LINE_BUTTON1 | GM_LINE_BUTTON2, GM_LINE_NO_TIME, nullptr, 42);
    // Code 6 is the click. The buttons are pressed in the order 0, 2, 1, and the log has to follow
    // it; a reaction to the code 7 sent afterwards would show up as a fourth entry.
    for (u32 id : {GM_LINE_BUTTON_0, GM_LINE_BUTTON_2, GM_LINE_BUTTON_1})
        FrFrameNotifyParent(FrFrameGetChild(line, id), 6, 0, 0);
    FrFrameNotifyParent(FrFrameGetChild(line, GM_LINE_BUTTON_0), 7, 0, 0);  // not a click
    EXPECT_EQ(w.log, (std::vector<std::string>{"party window 42", "tournament window 42", "cancel"}));
    // The click on button 1 also disables it, besides cancelling the entry.
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(line, GM_LINE_BUTTON_1)));
}

// ---------------------------------------------------------------- panel

class PanelTest : public StatusTest {
protected:
    FrHandle Panel(FrSize size = {800, 300}) {
        const FrHandle p = FrFrameCreate(parent, 0x300, 0, GmMissionStatusProc, 0, nullptr);
        FrFrameSetRect(p, {0, 0}, size);
        return p;
    }
    // Sums up the panel in one string: a digit for each line that exists, a dash for one that does
    // not, so "1-3" is the party line and the clock line. The score box is judged by being
    // enabled, not by existing.
    static std::string Present(FrHandle panel) {
        std::string s;
        for (u32 k = 1; k <= 3; ++k)
            s += FrFrameGetChild(panel, k) ? char('0' + k) : '-';
        s += FrFrameIsEnabled(FrFrameGetChild(panel, GM_STATUS_SCORE)) ? " score" : "";
        return s;
    }
};

// The steps build on each other: each one acts on the panel the step before left behind, so they
// can't be reordered alone. The score box shows while the clock line is the only one and goes as
// soon as another joins it.
TEST_F(PanelTest, EventsSetAndRemoveTheLinesAndTheScoreBoxFollows) {
    const FrHandle panel = Panel();
    const Words text = Lit(u"Ready in");
    const PyCliNoticeEvent countdown{reinterpret_cast<const char16_t*>(text.data()), 1, 20};
    // An event with a null text takes its line away.
    const PyCliNoticeEvent cleared{nullptr, 0, 0};
    const GmStatusTournamentEvent tourn{reinterpret_cast<const char16_t*>(text.data()), 0x7, 9, 0};
    const MsCliClockEvent clock{1, 0, reinterpret_cast<const char16_t*>(text.data())};
    const u32 on = 1, off = 0;
    struct Step {
        u32 code;
        const void* payload;
        const char* want;
    } const steps[] = {
        {GM_STATUS_EVENT_CLOCK, &clock, "--3 score"},
        {GM_STATUS_EVENT_COUNTDOWN, &countdown, "1-3"},
        {GM_STATUS_EVENT_COUNTDOWN, &cleared, "--3 score"},
        {GM_STATUS_EVENT_WAITING, &on, "1-3"},
        {GM_STATUS_EVENT_WAITING, &off, "--3 score"},
        {GM_STATUS_EVENT_TOURNAMENT, &tourn, "-23"},
        {GM_STATUS_EVENT_PARTY_STATE, &off, "-23"},  // flag 6 clear: no waiting line
        {GM_STATUS_EVENT_CLOCK_GONE, nullptr, "-2-"},
        {GM_STATUS_EVENT_WAITING, &on, "12-"},
        {GM_STATUS_EVENT_PARTY_STATE, &on, "12-"},
    };
    for (const Step& s : steps) {
        FrMsgBroadcast(s.code, FrParam(s.payload), 0);
        EXPECT_EQ(Present(panel), s.want) << std::hex << s.code;
    }
    // The tournament line: framed and tinted with buttons 0, 1 and 2, its id.
    const FrHandle t = FrFrameGetChild(panel, GM_STATUS_TOURN_LINE);
    for (u32 id : {GM_LINE_BUTTON_0, GM_LINE_BUTTON_1, GM_LINE_BUTTON_2})
        EXPECT_TRUE(FrFrameGetChild(t, id)) << id;
    EXPECT_TRUE(FrFrameHasProc(t, UiCtlTipProc));
    // State 0 with flag 6 brings the waiting line back; flag 7 keeps it away.
    w.flag6 = 1;
    FrMsgBroadcast(GM_STATUS_EVENT_PARTY_STATE, FrParam(&off), 0);
    EXPECT_EQ(Present(panel), "12-");
    w.flag7 = 1;
    FrMsgBroadcast(GM_STATUS_EVENT_WAITING, FrParam(&off), 0);
    EXPECT_EQ(Present(panel), "12-");
    // A party without a first player: no line, and nothing ends.
    w.flag7 = 0;
    w.player = false;
    FrFrameSend(panel, GM_STATUS_MSG_SET, 1, 0);
    EXPECT_EQ(Present(panel), "-2-");
}

TEST_F(PanelTest, ClockLineTakesButtonOneOnlyWhenThePartyWaitsInATown) {
    const FrHandle panel = Panel();
    const MsCliClockEvent bare{0, 1, nullptr};
    struct Case {
        u32 instance, field12, stateOn, flag7;
        bool button;
    } const cases[] = {
        {0, 0, 1, 1, true}, {1, 0, 1, 1, false}, {0, 4, 1, 1, false}, {0, 0, 0, 1, false}, {0, 0, 1, 0, false},
    };
    // The first row meets all four conditions and gets the button; each later row breaks exactly
    // one of them. All rows use the same panel, so the second one also checks that a button given
    // earlier is taken away again.
    for (const Case& k : cases) {
        w.instance = k.instance;
        w.field12 = k.field12;
        w.stateOn = k.stateOn;
        w.flag7 = k.flag7;
        FrMsgBroadcast(GM_STATUS_EVENT_CLOCK, FrParam(&bare), 0);
        const FrHandle line = FrFrameGetChild(panel, GM_STATUS_CLOCK_LINE);
        ASSERT_TRUE(line);
        EXPECT_EQ(FrFrameGetChild(line, GM_LINE_BUTTON_1) != 0, k.button) << k.instance << k.field12 << k.stateOn;
        EXPECT_FALSE(FrFrameGetChild(line, GM_LINE_TIME));  // the no-timer flag
        EXPECT_FALSE(FrFrameHasProc(line, UiCtlTipProc));
    }
}

TEST_F(PanelTest, LinesSitSideBySideUnderAWideScoreBoxAndStackOtherwise) {
    const Words text = Lit(u"Status");
    const auto* t = reinterpret_cast<const char16_t*>(text.data());
    const PyCliNoticeEvent countdown{t, 0, 0};
    const GmStatusTournamentEvent tourn{t, 0, 3, 0};
    const MsCliClockEvent clock{0, 1, t};
    // Wider than high, which lets two lines sit side by side. The sizes turned round, 40 by 200,
    // make them stack at the end of the test.
    w.box = {200, 40};
    const FrHandle panel = Panel({800, 300});
    const float W = 800, H = 300;

    // The clock line alone, centred, with the score box next to it.
    FrMsgBroadcast(GM_STATUS_EVENT_CLOCK, FrParam(&clock), 0);
    Paint();
    const FrHandle c = FrFrameGetChild(panel, GM_STATUS_CLOCK_LINE);
    FrRect r = Rect(c);
    const float cw = r.right - r.left, ch = r.top - r.bottom;
    EXPECT_EQ(r.left, W / 2 - cw / 2);
    EXPECT_EQ(r.top, H);
    const FrRect box = Rect(FrFrameGetChild(panel, GM_STATUS_SCORE));
    // The box is centred in the panel: (800 - 200) / 2 = 300, and 300 + 200 = 500. Its top is 10
    // below the bottom edge of the clock line.
    EXPECT_EQ(box.left, 300);
    EXPECT_EQ(box.right, 500);
    EXPECT_EQ(box.top, H - ch - 10);

    // With the party line: 5 units either side of the centre.
    FrMsgBroadcast(GM_STATUS_EVENT_COUNTDOWN, FrParam(&countdown), 0);
    Paint();
    const FrRect party = Rect(FrFrameGetChild(panel, GM_STATUS_PARTY_LINE));
    r = Rect(c);
    EXPECT_EQ(party.right, W / 2 - 5);
    EXPECT_EQ(r.left, W / 2 + 5);
    EXPECT_EQ(party.top, H);
    EXPECT_FALSE(FrFrameIsEnabled(FrFrameGetChild(panel, GM_STATUS_SCORE)));

    // All three stack: 1, 3, 2 from the top, 10 apart.
    FrMsgBroadcast(GM_STATUS_EVENT_TOURNAMENT, FrParam(&tourn), 0);
    Paint();
    const FrRect a = Rect(FrFrameGetChild(panel, GM_STATUS_PARTY_LINE));
    const FrRect m = Rect(c);
    const FrRect z = Rect(FrFrameGetChild(panel, GM_STATUS_TOURN_LINE));
    EXPECT_EQ(a.top, H);
    EXPECT_EQ(m.top, a.bottom - 10);
    EXPECT_EQ(z.top, m.bottom - 10);
    EXPECT_EQ(m.left, W / 2 - (m.right - m.left) / 2);

    // An upright score box stacks two lines as well.
    const GmStatusTournamentEvent gone{};
    FrMsgBroadcast(GM_STATUS_EVENT_TOURNAMENT, FrParam(&gone), 0);
    w.box = {40, 200};
    // Writing to w.box tells no frame that anything changed, so the panel is asked for a new
    // layout, in which the score box is measured again.
    FrFrameQueueLayout(panel);
    Paint();
    const FrRect a2 = Rect(FrFrameGetChild(panel, GM_STATUS_PARTY_LINE)), m2 = Rect(c);
    EXPECT_EQ(m2.top, a2.bottom - 10);
}

// ---------------------------------------------------------------- match introduction

class MatchTest : public StatusTest {
protected:
    // The size puts the centre at 800, 600, and the positions expected in the tests below are
    // counted from there.
    FrHandle Overlay() {
        const FrHandle o = FrFrameCreate(parent, 0xA0, 0, GmMatchProc, 0, nullptr);
        FrFrameSetRect(o, {0, 0}, {1600, 1200});
        Paint();
        return o;
    }
    // Walks the overlay's children from the first one through its siblings until the handle is 0.
    // Each panel's id is its team's key, so the result is the order of the teams.
    static std::vector<u32> Order(FrHandle overlay) {
        std::vector<u32> keys;
        for (FrHandle c = FrFrameGetRelative(overlay, 1, 0); c; c = FrFrameGetRelative(overlay, 5, c))
            keys.push_back(FrFrameGetId(c));
        return keys;
    }
    static FrPoint Centre(FrHandle f) {
        const FrRect r = Rect(f);
        return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
};

TEST_F(MatchTest, TwoTeamsAppearTogetherAboveAndBelowTheCentre) {
    // Keys and ranks run in opposite directions: key 11 has rank 2 and key 12 has rank 1. The
    // order 12, 11 can therefore only come from the rank, not from the key or the order of the
    // list.
    w.teams = {{11, {1, 2, 1500, 3, 0}}, {12, {2, 1, 1400, 0, -2u}}};
    w.keys = {11, 12};
    const FrHandle o = Overlay();
    EXPECT_EQ(Order(o), (std::vector<u32>{12, 11}));
    const FrHandle first = FrFrameGetChild(o, 12), second = FrFrameGetChild(o, 11);
    // Two teams use a circle of radius 100 around 800, 600: the first is at the top, at y 700, the
    // second half a turn on, at y 500.
    const FrPoint a = Centre(first), b = Centre(second);
    EXPECT_NEAR(a.x, 800, 1e-3);
    EXPECT_NEAR(a.y, 700, 1e-3);
    EXPECT_NEAR(b.x, 800, 1e-3);
    EXPECT_NEAR(b.y, 500, 1e-3);
    // The fade begins two seconds in. The checks at 1.9 and 2.1 seconds lie on either side of
    // that, and both panels have to pass them together.
    Tick(1.9f);
    EXPECT_EQ(FrFrameGetAlpha(first), 0.0f);
    EXPECT_EQ(FrFrameGetAlpha(second), 0.0f);
    Tick(0.2f);
    EXPECT_GT(FrFrameGetAlpha(first), 0.0f);
    EXPECT_GT(FrFrameGetAlpha(second), 0.0f);
    // The emblem follows the panel's opacity on every frame.
    const FrTickRecord t{0.01f, 0.01f};
    FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&t), 0);
    GmDollState doll{};
    FrFrameSend(FrFrameGetChild(first, GM_MATCH_DOLL), GM_DOLL_QUERY, FrParam(&doll), 0);
    EXPECT_EQ(doll.opacity, FrFrameGetAlpha(first));
    // As a mask, -129 is ~0x80: every bit is set except bit 7.
    EXPECT_EQ(doll.hiddenParts, -129);
    // Ten seconds shown, half a second out; the overlay goes with the last.
    Tick(10.1f);
    Tick(0.6f);
    FrContentTick(0);
    FrContentTick(0);
    EXPECT_FALSE(FrFrameIsValid(first));
    EXPECT_FALSE(FrFrameIsValid(o));
}

TEST_F(MatchTest, FiveTeamsComeAFifthOfASecondApartOnTheWideCircle) {
    w.keys = {1, 2, 3, 4, 5};
    // The ranks run against the keys: key 5 gets rank 1 and key 1 gets rank 5. Sorting by rank
    // gives 5, 4, 2, 1, and key 3 follows them once its rank is 0.
    for (u32 k : w.keys)
        w.teams[k] = {k, 6 - k, 1000 + k, k, 0};
    w.teams[3].rank = 0;  // unranked: last
    const FrHandle o = Overlay();
    EXPECT_EQ(Order(o), (std::vector<u32>{5, 4, 2, 1, 3}));
    const std::vector<u32> order = Order(o);
    for (size_t i = 0; i < order.size(); ++i) {
        const FrPoint c = Centre(FrFrameGetChild(o, order[i]));
        // Places go clockwise from the top, a fifth of a turn each, which is why x takes the sine
        // and y the cosine. For i = 1 the angle is 72 degrees, so the centre is near 1028.3,
        // 674.2.
        const float angle = float(i) * 2 * 3.14159265f / 5;
        EXPECT_NEAR(c.x, 800 + 240 * std::sin(angle), 1e-2) << i;
        EXPECT_NEAR(c.y, 600 + 240 * std::cos(angle), 1e-2) << i;
    }
    for (size_t i = 0; i < order.size(); ++i) {
        // The checks come at 2.05, 2.25, 2.45 seconds and so on, while panel j starts at 2 + 0.2 *
        // j. Each check is thus 0.05 after the start of panel i and 0.15 before the next, leaving
        // room for rounding.
        Tick(i == 0 ? 2.05f : 0.2f);
        for (size_t j = 0; j < order.size(); ++j)
            EXPECT_EQ(FrFrameGetAlpha(FrFrameGetChild(o, order[j])) > 0, j <= i) << i << " " << j;
    }
}

TEST_F(MatchTest, RankRatingAndKindTexts) {
    // Between them the two teams cover the fallbacks: the first has rank 3 but rating 0, which is
    // shown as 1000; the second has rating 1720 but rank 0, which gets text 537 in place of a
    // number.
    w.teams = {{1, {4, 3, 0, 0, 2}}, {2, {5, 0, 1720, 2, 9}}};
    w.keys = {1, 2};
    // The overlay is made anew for each value, after field12 is set, because the value decides
    // which text the rank line is built from.
    for (u32 field12 : {12u, 16u}) {
        w.field12 = field12;
        const FrHandle o = Overlay();
        const u32 text = field12 == 16 ? 61746 : 531;
        const FrHandle ranked = FrFrameGetChild(o, 1), unranked = FrFrameGetChild(o, 2);
        // The place is a coded text of its own and goes into the rank text as an argument. It is
        // kept in a variable because TextArgCoded is given a pointer to its words.
        Words place = Copy(TextEncodeIdArgs(4, {TextArgNum(1, 3)}));
        EXPECT_EQ(Stored(FrFrameGetChild(ranked, GM_MATCH_RANK)),
                  Copy(TextEncodeIdArgs(text, {TextArgCoded(10, place.data()), TextArgNum(1, 1000)})));
        place = Copy(TextEncodeId(537));
        EXPECT_EQ(Stored(FrFrameGetChild(unranked, GM_MATCH_RANK)),
                  Copy(TextEncodeIdArgs(text, {TextArgCoded(10, place.data()), TextArgNum(1, 1720)})));
        EXPECT_EQ(Stored(FrFrameGetChild(ranked, GM_MATCH_KIND)), Copy(TextEncodeId(2578)));
        EXPECT_EQ(Stored(FrFrameGetChild(unranked, GM_MATCH_KIND)), Copy(TextEncodeId(100267)));
        FrFrameDestroy(o);
    }
}

TEST_F(MatchTest, KeysWithoutATeamGetNoPanel) {
    w.teams = {{1, {0, 1, 1000, 1, 0}}};
    // Key 99 has no row in w.teams, so findTeam returns 0 for it and only key 1 gets a panel.
    w.keys = {1, 99};
    const FrHandle o = Overlay();
    EXPECT_EQ(Order(o), (std::vector<u32>{1}));
    w.keys = {};
    const FrHandle empty = Overlay();
    EXPECT_EQ(Order(empty), (std::vector<u32>{}));
}

}  // namespace GmMissionStatusTest
