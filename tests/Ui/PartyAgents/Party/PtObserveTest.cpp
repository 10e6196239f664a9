// The observe panel and its team switch over the control kit's frame system
// with a scripted team table and plain rosters: the switch's row rule against
// a Python model, selection and its notifications, the panel's roster per
// team, and a team table that is not there yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Party/PtFrame.h"
#include "Ui/PartyAgents/Party/PtObserve.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPyRun.h"

namespace PtObserveTest {

struct Fake {
    std::vector<u32> keys;
    std::vector<u32> built;  // keys given to buttons by message 75
    std::vector<u32> rosters;  // keys of rosters made
} g;

u32 FakeButton(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == 75) {
        g.built.push_back(u32(wparam));
        return 1;
    }
    return CtlBtnProc(msg, wparam, lparam);
}

// A roster 40 units high that remembers its key.
u32 PlainRoster(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH && wparam)
        g.rosters.push_back(u32(*reinterpret_cast<const FrParam*>(wparam)));
    if (msg->id == FR_MSG_MEASURE) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, 40};
        return 1;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

std::string Text(FrPoint p) {
    std::ostringstream s;
    s << p.x << "," << p.y;
    return s.str();
}

class ObserveTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{{3, 5, 7}, {}, {}};
        static const PtObserveNeighbours n{
            [](u32* out, u32 max) {
                for (u32 i = 0; i < g.keys.size() && i < max; ++i)
                    out[i] = g.keys[i];
                return u32(g.keys.size());
            },
            [](u32 key) { return u32(std::count(g.keys.begin(), g.keys.end(), key)); },
            [](u32) { return TextEncodeId(1); }, FakeButton, PlainRoster};
        PtObserveSetNeighbours(&n);
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        PtObserveSetNeighbours(nullptr);
        PtFrameSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    static u32 Selected(FrHandle sw) {
        u32 key = 0;
        FrFrameSend(sw, PT_OBSERVE_MSG_HEIGHT, FrParam(&key), 0);
        return key;
    }
    static u32 Checked(FrHandle sw, u32 key) { return CtlBtnIsChecked(FrFrameGetChild(sw, key + 1)); }

    FrHandle parent = 0;
};

TEST_F(ObserveTest, SwitchRowsFollowThePythonModel) {
    const struct {
        u32 teams;
        float width, height;
    } cases[] = {{5, 100, 49}, {1, 200, 24}, {0, 50, 24}, {3, 58, 80}, {4, 24, 200}, {8, 250, 60}, {2, 0, 30}};
    std::string input;
    std::vector<std::string> got;
    for (const auto& c : cases) {
        input += std::to_string(c.teams) + " " + std::to_string(int(c.width)) + " " + std::to_string(int(c.height)) + "\n";
        std::vector<FrPoint> at(c.teams + 1);
        PtObserveSwitchPlace(c.teams, c.width, c.height, at.data());
        std::string line;
        for (const FrPoint& p : at)
            line += (line.empty() ? "" : " ") + Text(p);
        const FrSize m = PtObserveSwitchMeasure(c.teams, c.width);
        std::ostringstream s;
        s << line << " | " << m.width << " x " << m.height;
        got.push_back(s.str());
    }
    std::string want;
    ASSERT_EQ(TestPyRunArgs({std::string(TL_TEST_SOURCE_DIR) + "/tests/Ui/PartyAgents/Party/observe_switch_oracle.py"},
                            input, &want),
              0);
    std::istringstream lines(want), asked(input);
    for (const std::string& line : got) {
        std::string w, a;
        ASSERT_TRUE(std::getline(lines, w));
        std::getline(asked, a);
        EXPECT_EQ(line, w) << a;
    }

    // Five teams in a switch 100 wide: four on the top row, the fifth and the
    // menu button 8 apart on the second; the live switch places them so.
    g.keys = {1, 2, 3, 4, 5};
    const FrHandle sw = FrFrameCreate(parent, 0x300, 0, PtObserveSwitchProc, 0, nullptr);
    FrSize measured{};
    FrFrameMeasure(&measured, sw, FrSize{100, 0});
    EXPECT_FLOAT_EQ(measured.height, 49);
    FrFrameSetRect(sw, {0, 0}, {100, measured.height});
    Paint();
    std::vector<std::string> places;
    for (u32 id : {2u, 3u, 4u, 5u, 6u, 0u}) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(FrFrameGetChild(sw, id), &at, &size, nullptr, nullptr);
        places.push_back(Text(at) + "/" + Text(FrPoint{size.width, size.height}));
    }
    EXPECT_EQ(places, (std::vector<std::string>{"0,25/24,24", "25,25/24,24", "50,25/24,24", "75,25/24,24",
                                                "0,0/24,24", "32,0/24,24"}));
    EXPECT_EQ(g.built, (std::vector<u32>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(sw, 0)));
    EXPECT_TRUE(FrFrameHasTip(FrFrameGetChild(sw, 3)));
}

TEST_F(ObserveTest, CheckingATeamMovesTheSelection) {
    const FrHandle sw = Control(parent, PtObserveSwitchProc, 0x300, 0, "switch", {0, 0, 200, 24});
    Paint();
    EXPECT_EQ(Selected(sw), 3u) << "the first team starts selected";
    EXPECT_TRUE(Checked(sw, 3));
    notes.clear();
    FrFrameSend(FrFrameGetChild(sw, 5 + 1), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(Selected(sw), 5u);
    EXPECT_FALSE(Checked(sw, 3));
    EXPECT_TRUE(Checked(sw, 5));
    EXPECT_EQ(notes, (std::vector<std::string>{"switch6=5"}));

    // A team record selects its key; key 0 and unknown keys keep the selection.
    const struct {
        u32 key, selected;
    } records[] = {{7, 7}, {0, 7}, {9, 7}, {3, 3}};
    for (const auto& r : records) {
        const u32 record[5] = {0, 0, 0, 0, r.key};
        FrFrameSend(sw, PT_OBSERVE_MSG_TEAM, FrParam(record), 0);
        EXPECT_EQ(Selected(sw), r.selected) << r.key;
    }

    // The menu button asks for the menu with its rectangle and the selection.
    PtObserveMenuRequest request{};
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->code == PT_OBSERVE_NOTE_MENU)
            request = *reinterpret_cast<const PtObserveMenuRequest*>(n->first);
    };
    FrFrameSend(FrFrameGetChild(sw, PT_OBSERVE_MENU), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(request.team, 3u);
    EXPECT_FLOAT_EQ(request.right - request.left, 24);
    EXPECT_FLOAT_EQ(request.top - request.bottom, 24);
    EXPECT_FLOAT_EQ(request.left, 3 * 25 + 7);
}

TEST_F(ObserveTest, PanelRebuildsTheRosterPerTeam) {
    const FrHandle panel = Control(parent, PtObserveProc, 0x300, 0, "panel", {0, 0, 200, 300});
    Paint();
    EXPECT_EQ(g.rosters, (std::vector<u32>{3}));
    // Raised while the panel is being made, before the kit names it.
    EXPECT_EQ(notes, (std::vector<std::string>{"?6=3"}));
    const FrHandle sw = FrFrameGetChild(panel, PT_OBSERVE_SWITCH);
    const FrHandle first = FrFrameGetChild(panel, PT_OBSERVE_VIEW);
    ASSERT_NE(first, FrHandle(0));

    notes.clear();
    FrFrameSend(FrFrameGetChild(sw, 7 + 1), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(g.rosters, (std::vector<u32>{3, 7}));
    EXPECT_EQ(notes, (std::vector<std::string>{"panel6=7"}));
    EXPECT_FALSE(FrFrameIsValid(first)) << "the old view goes";

    const u32 record[5] = {0, 0, 0, 0, 5};
    FrFrameSend(panel, PT_OBSERVE_MSG_TEAM, FrParam(record), 0);
    EXPECT_EQ(g.rosters, (std::vector<u32>{3, 7, 5})) << "one roster per team record";
    EXPECT_EQ(notes, (std::vector<std::string>{"panel6=7", "panel6=5"}));
    EXPECT_TRUE(Checked(sw, 5));
    EXPECT_FALSE(Checked(sw, 7));

    // Layout: the switch on top, 8 lower the view filling the rest; the
    // measure adds them up.
    Paint();
    FrPoint at{};
    FrSize size{};
    FrFrameGetGeometry(FrFrameGetChild(panel, PT_OBSERVE_VIEW), &at, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(at.y, 0);
    EXPECT_FLOAT_EQ(size.height, 300 - 24 - 8);
    float height = 0;
    FrFrameSend(panel, PT_OBSERVE_MSG_HEIGHT, 0, FrParam(&height));
    EXPECT_GT(height, 0);
    FrSize measured{};
    FrFrameMeasure(&measured, panel, FrSize{200, 0});
    EXPECT_FLOAT_EQ(measured.height, 24 + 8 + height);
}

// A party window opened before the server's team table: no roster until a
// team record names one, and then it is built.
TEST_F(ObserveTest, NoTeamsYetWaitsForTheTeamRecord) {
    g.keys.clear();
    const FrHandle panel = Control(parent, PtObserveProc, 0x300, 0, "panel", {0, 0, 200, 300});
    Paint();
    EXPECT_EQ(FrFrameGetChild(panel, PT_OBSERVE_VIEW), FrHandle(0));
    EXPECT_TRUE(notes.empty());
    float height = -1;
    FrFrameSend(panel, PT_OBSERVE_MSG_HEIGHT, 0, FrParam(&height));
    EXPECT_EQ(height, 0);
    const u32 zero[5] = {0, 0, 0, 0, 0};
    FrFrameSend(panel, PT_OBSERVE_MSG_TEAM, FrParam(zero), 0);
    EXPECT_EQ(FrFrameGetChild(panel, PT_OBSERVE_VIEW), FrHandle(0));
    EXPECT_TRUE(g.rosters.empty());
    g.keys = {5};
    const u32 record[5] = {0, 0, 0, 0, 5};
    FrFrameSend(panel, PT_OBSERVE_MSG_TEAM, FrParam(record), 0);
    EXPECT_EQ(g.rosters, (std::vector<u32>{5}));
    EXPECT_EQ(notes, (std::vector<std::string>{"panel6=5"}));
}

// The observer's party window: checking another team retitles and retints
// the window in that team's colour.
std::vector<u32> g_looks;
u32 LookRecorder(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == UI_DLG_MSG_SET_LOOK)
        g_looks.push_back(u32(wparam));
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(ObserveTest, PartyWindowTakesTheCheckedTeam) {
    static PtFrameNeighbours n;
    n = *PtFrameDefaultNeighbours();
    n.observing = [] { return 1u; };
    n.instanceType = [] { return 1u; };
    n.formationMap = [] { return false; };
    n.partySize = [] { return 0u; };
    n.maxPartySize = [] { return 8u; };
    n.ownTeamKey = [] { return 0u; };
    n.teamColour = [](u32 key) { return key ? 0xFF000000u | key : 0u; };
    n.teamName = [](u32 key) { return TextEncodeId(700 + key); };
    n.actionKey = [](u32) -> const TextWord* { return nullptr; };
    PtFrameSetNeighbours(&n);
    g_looks.clear();
    const FrHandle window = FrFrameCreate(parent, 0x20, 88, PtFrameProc, 0, u"Party");
    FrFrameSetSize(window, FrSize{300, 300});
    FrFramePushProc(window, LookRecorder, 0);
    const FrHandle panel = FrFrameGetChild(window, PT_FRAME_OBSERVE);
    ASSERT_NE(panel, FrHandle(0));
    EXPECT_EQ(FrFrameGetUserData(panel), 3u) << "the first team";
    const FrHandle sw = FrFrameGetChild(panel, PT_OBSERVE_SWITCH);
    FrFrameSend(FrFrameGetChild(sw, 5 + 1), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(FrFrameGetUserData(panel), 5u);
    EXPECT_EQ(g_looks, (std::vector<u32>{0xBE000005}));
    const TextWord* hotkey = nullptr;
    const TextWord* title = PtFrameTitle(window, &hotkey);
    const TextWord* want = TextEncodeId(705);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::u16string(title, title + TextCodedLen(title)), std::u16string(want, want + TextCodedLen(want)));
    FrFrameDestroy(window);
}

}  // namespace PtObserveTest
