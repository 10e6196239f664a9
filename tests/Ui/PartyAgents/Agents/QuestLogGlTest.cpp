// The quest log drawn on the OpenGL device (headless) at 1280 x 1024 from the
// demo interface data: three groups (the map's, the primary quests and a
// region's), the selected quest with one open and one done task, its
// location line and description; against its stored picture in golden/.
// Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the
// picture anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/PartyAgents/Agents/QuestLog.h"
#include "Ui/PartyAgents/Agents/QuestLogRules.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace QuestLogGlTest {
namespace {

using namespace uigltest;

// Draws the quest log from three scripted quests and compares the picture with the stored one,
// then checks in a second test that the log takes its size from the demo form. The quests live in
// g_quests, the neighbour entries from Scripted hand out pointers into them, and only quest 3 has
// details. The fixture installs preferences, quests and neighbours before it creates the view, so
// a window opened in a test finds them at once. Where the kit did not start, the set-up stops
// early and each test skips itself.
constexpr u32 kMapName = 1000;  // the pictures' map name

// Each quest owns its coded words, and the log receives pointers into these vectors. The list must
// therefore not change while a window is open.
struct GlQuest {
    u32 id, flags;
    std::vector<TextWord> group, name, description, log, place;
};
std::vector<GlQuest> g_quests;
std::vector<TextWord> g_objective;

// Wraps plain text as the argument of a coded text and copies the result with its closing zero.
std::vector<TextWord> Words(const char16_t* text) {
    const TextWord* coded = TextEncodeIdArgs(20, {TextArgStr(7, text)});
    return std::vector<TextWord>(coded, coded + TextCodedLen(coded) + 1);
}
// An absent text becomes an empty string and not null.
const char16_t* Str(const std::vector<TextWord>& w) {
    return w.empty() ? u"" : reinterpret_cast<const char16_t*>(w.data());
}
const GlQuest* Find(u32 id) {
    for (const GlQuest& q : g_quests)
        if (q.id == id)
            return &q;
    return nullptr;
}

const QuestLogNeighbours* Scripted() {
    static QuestLogNeighbours n;
    n = *QuestLogDefaultNeighbours();
    n.nextQuest = [](u32* cursor) { return *cursor < g_quests.size() ? g_quests[(*cursor)++].id : 0xFFFFFFFFu; };
    n.title = [](u32 id, ChCliQuestTitle* out) {
        const GlQuest* q = Find(id);
        *out = {u"", u"", 0};
        if (q)
            *out = {Str(q->group), Str(q->name), q->flags};
        return q ? 1u : 0u;
    };
    n.details = [](u32 id, ChCliQuestDescription* out) {
        const GlQuest* q = Find(id);
        // A quest with an empty log text has no details to give.
        if (!q || q->log.empty())
            return 0u;
        *out = {Str(q->description), Str(q->log), Str(q->place), 12};
        return 1u;
    };
    // Quest 3 is active throughout, which makes the one quest with details the selected one.
    n.active = [](u32* quest, ChCliMarkerPos* marker, u32* map) {
        *quest = 3;
        *marker = {5.0f, 6.0f, 0, 0};
        *map = 12;
        return 1u;
    };
    n.abandon = [](u32) {};
    n.requestDetails = [](u32) {};
    n.clearActive = [] {};
    n.setActive = [](u32) {};
    // Yields id 1 once and then the end value: the cursor is raised from 0 to 1, and the next call
    // finds it no longer below 1.
    n.nextObjective = [](u32* cursor) { return *cursor < 1 ? ++*cursor : 0xFFFFFFFFu; };
    n.objective = [](u32, ChCliLabelledOut* out) {
        *out = {Str(g_objective), 1};
        return 1u;
    };
    n.mapId = [] { return 12u; };
    n.instanceType = [] { return 0u; };
    n.mapName = [](u32) { return kMapName; };
    return &n;
}

class QuestLogGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        // The dialog skin reads the Escape preference.
        static PrNeighbours pr;
        pr = *PrDefaultNeighbours();
        pr.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
        pr.setTimer = [](EvtTimerFn, u32, float) {};
        pr.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&pr);
        PrLoad();
        // The flags place the quests in three different groups, whose orders the first test
        // expects to be 0, 1 and 3. The two marks in the log text of quest 3 give its two tasks.
        g_quests = {
            {2, QUEST_FLAG_WITH_MAP, Words(u"Harbour"), Words(u"Guard the Gate"), {}, {}, {}},
            {3, QUEST_FLAG_ORDER_1, Words(u"Main"), Words(u"The Lost Heir"),
             Words(u"The captain's son went into the woods three days ago and has not come back."),
             Words(u"{s}Find the heir in the Whispering Woods{sc}Speak to the captain at the gate"),
             Words(u"Old Mill")},
            {4, 0, Words(u"Tosk Coast"), Words(u"Salt and Iron"), {}, {}, {}},
        };
        g_objective = Words(u"Hold the gate until dawn");
        QuestLogSetNeighbours(Scripted());
        LoadDemoForms();  // the group header's form
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        FrRectRelayoutPass();
    }
    void TearDown() override {
        if (started) {
            // The view goes first, while the scripted entries still answer. A content tick and the
            // deferred release follow, and only then are the tables withdrawn and the quests
            // cleared.
            FrFrameDestroy(view);
            FrContentTick(0);
            FrHandleReleaseDeferred();
            QuestLogSetNeighbours(nullptr);
            PrSetNeighbours(nullptr);
        }
        g_quests.clear();
        GameGlKit::TearDown();
    }

    FrHandle view = 0;
};

TEST_F(QuestLogGl, ThreeGroupsAndASelectedQuestMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle window = FrFrameCreate(view, 0x20, 56, QuestLogProc, 0, u"Quest");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x01);
    FrFrameSetTitle(window, TextEncodeId(1116));
    // A fixed rectangle keeps the stored picture independent of the size in the demo form.
    FrFrameSetRect(window, {440, 200}, {400, 600});
    // Text is pumped again after the time step and after the layout pass, so that text asked for
    // by either is ready before the picture is taken.
    PumpText();
    Advance(1.5f);
    PumpText();
    FrRectRelayoutPass();
    PumpText();
    // The picture is taken before the frames are queried below, so the checks cannot affect it.
    const std::vector<u32> shot = Picture();

    // The groups in order and the shown quest's two tasks.
    FrHandle list = 0;
    // The list sits inside a view, which is asked for its content frame; the handle comes back
    // through the pointer.
    FrFrameSend(FrFrameGetChild(window, QUEST_LOG_LIST), CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&list));
    ASSERT_TRUE(list);
    std::vector<u32> orders;
    for (FrHandle g = FrFrameGetRelative(FrFrameGetChild(list, 0), 1, 0); g;
         g = FrFrameGetRelative(FrFrameGetChild(list, 0), 5, g)) {
        // Starts at a value that is not expected, so a group that leaves the message unanswered
        // fails the comparison.
        u32 order = 9;
        FrFrameSend(g, QUEST_GROUP_MSG_ORDER, 0, FrParam(&order));
        orders.push_back(order);
    }
    // Sorting makes the check independent of the order in which the siblings are linked.
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<u32>{0, 1, 3}));
    FrHandle pane = 0;
    FrFrameSend(FrFrameGetChild(window, QUEST_LOG_DETAILS), CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&pane));
    ASSERT_TRUE(pane);
    u32 tasks = 0;
    for (FrHandle t = FrFrameGetRelative(FrFrameGetChild(pane, 0), 1, 0); t;
         t = FrFrameGetRelative(FrFrameGetChild(pane, 0), 5, t))
        ++tasks;
    EXPECT_EQ(tasks, 2u);
    // A nearly empty picture fails here whatever the stored one holds.
    EXPECT_GT(CountOtherThan(shot, 0), 30000u) << "the log is missing";
    CompareGolden(shot, "quest_log", "tests/Ui/PartyAgents/golden");
}

// The demo form gives the log its size: the game view opens it without one.
TEST_F(QuestLogGl, OpensAtItsFormSize) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    // No rectangle is set in this test, so the size can only come from the form.
    const FrHandle window = FrFrameCreate(view, 0x20, 56, QuestLogProc, 0, u"Quest");
    ASSERT_TRUE(FrFrameIsValid(window));
    FrFramePushProc(window, UiCtlDlgProc, 0x59);
    PumpText();
    FrRectRelayoutPass();
    FrPoint at{};
    FrSize size{}, parent{};
    u32 flags = 0;
    FrFrameGetGeometry(window, &at, &size, &parent, &flags);
    EXPECT_GE(size.width, 420.0f);
    EXPECT_GE(size.height, 560.0f);
    FrSize measured{};
    // Measuring with a zero size must also give at least the form's size, not just the laid-out
    // frame.
    FrFrameMeasure(&measured, window, FrSize{0, 0});
    EXPECT_GE(measured.width, 420.0f);
    EXPECT_GE(measured.height, 560.0f);
}

}  // namespace
}  // namespace QuestLogGlTest
