// The score windows drawn on the OpenGL device (headless) at 1280 x 1024
// from the demo interface data: the chart window with three teams' lines;
// and the two-team summary over the tray with three boxes (a clock on the
// tooltip panel, icons tinted by their team colours) as the game view and
// its mission status panel place them. Against their stored
// pictures in golden/. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/PartyAgents/Competitive/ScoreBox.h"
#include "Ui/PartyAgents/Competitive/ScoreChart.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace ScoreGlTest {
namespace {

using namespace uigltest;

std::map<u32, std::vector<u32>> g_teams;

// Three teams over 400 samples: a slow rise, a wave, and steps.
void Teams() {
    g_teams.clear();
    for (u32 i = 0; i < 400; ++i) {
        g_teams[1].push_back(20 + i / 3);
        g_teams[2].push_back(u32(128 + 90 * std::sin(double(i) / 18.0)));
        g_teams[6].push_back((i / 40) % 2 ? 200 : 60);
    }
}

const ScoreNeighbours kScripted = {
    [](u32* cursor) -> u32 {
        auto it = g_teams.lower_bound(std::max(*cursor, 1u));
        if (it == g_teams.end())
            return 0;
        *cursor = it->first + 1;
        return it->first;
    },
    [](u32 team, u32, TArray<u32>* out) {
        for (u32 v : g_teams[team])
            out->Push(v);
    },
    [](u32) { return 754000u; },  // 12:34
    ScorePulseStandInProc,
};

class ScoreGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        gmfuzz::StartPrefs();
        Teams();
        ScoreSetNeighbours(&kScripted);
        ScoreChartResetColumn();
        LoadDemoForms();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            ScoreSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        GameGlKit::TearDown();
    }
    void Settle() {
        PumpText();
        Advance(0.5f);
        PumpText();
        FrRectRelayoutPass();
        PumpText();
    }

    FrHandle view = 0;
};

TEST_F(ScoreGl, ChartWithThreeTeamsMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle window = FrFrameCreate(view, 0x20, 58, ScoreChartProc, 0, u"ScoreChart");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 89);
    FrFrameSetRect(window, {340, 200}, {600, 440});
    Settle();
    const FrHandle history = FrFrameGetChild(window, SCORE_CHART_HISTORY);
    ScoreHistoryState s{};
    ASSERT_TRUE(ScoreHistoryGetState(history, &s));
    EXPECT_EQ(s.teamCount, 3u);
    EXPECT_GT(s.width, 400) << "the form placed the history";
    for (u32 t = 0; t < 3; ++t)
        EXPECT_GT(s.lineVertices[t], 0u) << t;
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 8000u) << "the chart is missing";
    CompareGolden(shot, "score_chart", "tests/Ui/PartyAgents/golden");
}

struct Box {
    MsCliScoreFields f{};
    MsCliScoreEvent e{};
    void Set(u32 id, u32 flags, const TextWord* main, u32 mainColour, const TextWord* sub, u32 icon, u32 team) {
        f = MsCliScoreFields{};
        f.flags = flags;
        for (u32 i = 0; main && main[i] && i < 121; ++i)
            f.text2[i] = main[i];
        for (u32 i = 0; sub && sub[i] && i < 121; ++i)
            f.text1[i] = sub[i];
        f.value = 0xFFE0E0E0;
        f.values[0] = mainColour;
        f.values[1] = icon;
        f.values[2] = team;
        e = MsCliScoreEvent{id, &f};
    }
};

// The running program's 1024 x 768 game view in the screen's upper left, so
// that its window's shot lines up with the picture: the summary where the
// view puts it, the mission status container where the demo form puts it,
// holding the status panel and its tray.
TEST_F(ScoreGl, SummaryAndThreeBoxesMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    constexpr float kW = 1024, kH = 768;
    const FrHandle game = FrFrameCreate(view, 0, 6, ParentProc, 0, nullptr);
    FrFrameSetRect(game, {0, float(H) - kH}, {kW, kH});

    std::u16string left, right;
    {
        const TextWord* a = Number(4, 17);
        const TextWord* b = Number(4, 9);
        left.assign(a, a + TextCodedLen(a));
        right.assign(b, b + TextCodedLen(b));
    }
    const Event193 summary{1, left.c_str(), 2, right.c_str(), 0};
    const FrHandle s = FrFrameCreate(game, 0x100, 99, ScoreSummaryProc, FrParam(&summary), nullptr);
    ASSERT_TRUE(FrFrameIsValid(s));
    FrFrameSetLayer(s, 3);
    PumpText();
    FrSize measured{};
    FrFrameMeasure(&measured, s, FrSize{kW * 0.4f, kH});
    FrFrameSetRect(s, {(kW - measured.width) * 0.5f, kH - 95 - measured.height}, measured);

    const FrHandle status = FrFrameCreate(game, 0, 84, UiPlacementContainerProc, 0, u"MissionStatus");
    ASSERT_TRUE(FrFrameIsValid(status));
    FrFrameSetLayer(status, 4);
    const UiPlacementChild panel{0, 0, GmMissionStatusProc, 0};
    FrFrameSend(status, UI_PLACE_MSG_CREATE, FrParam(&panel), 0);
    FrFrameApplyForm(game, u"GmView-Windowed");
    const FrHandle tray = FrFrameGetChild(FrFrameGetChild(status, 0), 0);
    ASSERT_TRUE(FrFrameIsValid(tray));

    Box boxes[3];
    boxes[0].Set(0, 2 | 4, nullptr, 0xFFFFFFFF, Literal(u"Relic"), 2, 1);
    boxes[1].Set(1, 1, Number(4, 3), 0xFF99CCFF, Literal(u"Blue"), 1, 1);
    boxes[2].Set(2, 1, Number(4, 5), 0xFFFF9999, Literal(u"Red"), 1, 2);
    for (Box& b : boxes)
        FrMsgBroadcast(MSCLI_EVENT_SCORE_ADDED, FrParam(&b.e), 0);
    Settle();
    Settle();
    for (u32 id = 0; id < 3; ++id)
        EXPECT_TRUE(FrFrameGetChild(FrFrameGetChild(tray, id), SCORE_BOX_ICON)) << id;
    EXPECT_EQ(ScoreTrayFlags(tray), 0u) << "upper half, wider than tall";
    // The row hangs from the tray's top, the tray from the container's.
    FrPoint at{};
    FrSize size{};
    FrFrameGetGeometry(tray, nullptr, &size, nullptr, nullptr);
    EXPECT_EQ(size.width, 466);
    EXPECT_EQ(size.height, 208);
    FrFramePointToFrame(&at, tray, FrPoint{0, size.height}, game);
    FrPoint top{};
    FrSize statusSize{};
    FrFrameGetGeometry(status, nullptr, &statusSize, nullptr, nullptr);
    FrFramePointToFrame(&top, status, FrPoint{0, statusSize.height}, game);
    EXPECT_EQ(at.y, top.y);
    EXPECT_EQ(at.x + size.width / 2, kW / 2) << "centred";
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 5000u) << "the boxes are missing";
    CompareGolden(shot, "score_boxes", "tests/Ui/PartyAgents/golden");
}

}  // namespace
}  // namespace ScoreGlTest
