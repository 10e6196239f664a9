/*
 * Checks the skill progress control, which combines an icon, a bar and short-lived glows, and the
 * conversion of seconds into the bar's maximum. Tests send the control its messages and read the
 * outcome from its children: their rectangles, the bar's maximum and position, and which glows
 * exist. For the order of messages, a watching procedure is pushed onto the bar and writes what it
 * sees to a shared list, which has to be cleared before each message under test.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Engine/Controls/CtlProgress.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/SkillsItems/Skills/GmSkProgress.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"

namespace GmSkProgressTest {
namespace {

// The bar's value messages as "id:value" (the speed as its float), in order.
std::vector<std::string> g_barSaw;
// Sits on top of the bar's own procedure, notes the value messages and hands every message on. The
// speed arrives as a pointer to a float and is cut to an integer, so 1000.0f is noted as
// "67:1000"; the other values are read straight from the parameter.
u32 BarWatch(const FrMessage* msg, FrParam w, FrParam l) {
    switch (msg->id) {
    case CTL_PROGRESS_MSG_SET_SPEED:
        g_barSaw.push_back("67:" + std::to_string(int(*reinterpret_cast<const float*>(w))));
        break;
    case CTL_PROGRESS_MSG_SET_POS:
    case CTL_PROGRESS_MSG_SET_MAX:
    case UI_PROGRESS_MSG_74:
    case 75:
    case UI_PROGRESS_MSG_76:
        g_barSaw.push_back(std::to_string(msg->id) + ":" + std::to_string(u32(w)));
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, w, l);
}

class SkProgress : public skhelp::SkTexts {
protected:
    void SetUp() override {
        SkTexts::SetUp();
        skkit::Install();
        // The messages test selects skill 11, so the kit is given a record for it.
        skkit::W().skills[11] = *ConstSkillGet(11);
        m_parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(m_parent);
        skkit::Remove();
        SkTexts::TearDown();
    }
    FrHandle Make(FrRect r, u32 style = 0) {
        return Control(m_parent, GmCtlSkProgressProc, style, 0, "progress", r);
    }
    // The bar writes its answer through the second parameter. A message that nobody answers reads
    // as 0.
    static u32 Ask(FrHandle bar, u32 message) {
        u32 v = 0;
        FrFrameSend(bar, message, 0, reinterpret_cast<FrParam>(&v));
        return v;
    }
    FrHandle m_parent = 0;
};

TEST_F(SkProgress, LayoutBySizeAndScreenHalf) {
    // At 200 by 40 the control is wider than high: the icon takes a 40 by 40 square at the left
    // and the bar the remaining 160.
    const FrHandle wide = Make({100, 100, 300, 140});
    Paint();
    const FrRect icon = Geometry(FrFrameGetChild(wide, GM_SKPROG_ICON));
    const FrRect bar = Geometry(FrFrameGetChild(wide, GM_SKPROG_BAR));
    EXPECT_EQ(icon.left, 0);
    EXPECT_EQ(icon.right, 40);
    EXPECT_EQ(icon.top - icon.bottom, 40);
    EXPECT_EQ(bar.left, 40);
    EXPECT_EQ(bar.right, 200);
    EXPECT_FLOAT_EQ((bar.bottom + bar.top) / 2, 20);  // vertically centred

    // A square control: the bar above the icon in the lower half of the
    // screen (y grows upward), below it in the upper half.
    for (const auto& [y, lower] : {std::pair{100.0f, true}, std::pair{1000.0f, false}}) {
        // A 40 by 40 control leaves no width beside the icon, so the bar lies outside the
        // control's own rectangle.
        const FrHandle square = Make({100, y, 140, y + 40});
        Paint();
        Paint();
        const FrRect b = Geometry(FrFrameGetChild(square, GM_SKPROG_BAR));
        const float m = b.top - b.bottom;
        EXPECT_GT(m, 0);
        EXPECT_EQ(b.left, 0);
        EXPECT_EQ(b.right, 40);
        // Measured from the control's bottom edge: above the icon the bar starts at 40, below it
        // the bar starts at minus its own height and ends at 0.
        EXPECT_FLOAT_EQ(b.bottom, lower ? 40 : -m) << y;
        FrFrameDestroy(square);
    }
    // Without an icon: no icon and no glows.
    const FrHandle bare = Make({100, 100, 300, 140}, GM_SKPROG_STYLE_NO_ICON);
    // Finishing would normally add glows, so sending it here shows that the style suppresses them
    // too.
    FrFrameSend(bare, GM_SKPROG_MSG_FINISH, 0, 0);
    EXPECT_FALSE(FrFrameGetChild(bare, GM_SKPROG_ICON));
    EXPECT_FALSE(FrFrameGetChild(bare, GM_SKPROG_GLOW_FINISH));
    EXPECT_TRUE(FrFrameGetChild(bare, GM_SKPROG_BAR));
}

TEST_F(SkProgress, MessagesDriveTheBarAndTheGlows) {
    const FrHandle p = Make({100, 100, 300, 140});
    const FrHandle bar = FrFrameGetChild(p, GM_SKPROG_BAR);
    FrFrameSend(p, GM_SKPROG_MSG_SKILL, 11, 0);
    u32 skill = 0;
    FrFrameSend(p, GM_SKPROG_MSG_GET_SKILL, reinterpret_cast<FrParam>(&skill), 0);
    EXPECT_EQ(skill, 11u);
    // The time is in seconds and the bar counts thousandths, hence the maximum of 2500. The
    // message carries a pointer to the float.
    const float t = 2.5f;
    FrFrameSend(p, GM_SKPROG_MSG_START, reinterpret_cast<FrParam>(&t), 0);
    EXPECT_EQ(Ask(bar, CTL_PROGRESS_MSG_GET_MAX), 2500u);
    EXPECT_EQ(Ask(bar, CTL_PROGRESS_MSG_GET_POS), 0u);
    FrFrameSend(p, GM_SKPROG_MSG_STOP, 0, 0);
    EXPECT_TRUE(FrFrameGetChild(p, GM_SKPROG_GLOW_STOP));
    EXPECT_FALSE(FrFrameGetChild(p, GM_SKPROG_GLOW_FINISH));
    FrFrameSend(p, GM_SKPROG_MSG_STOP_FULL, 0, 0);
    // Maximum and position both become 1, which leaves the bar completely filled.
    EXPECT_EQ(Ask(bar, CTL_PROGRESS_MSG_GET_MAX), 1u);
    EXPECT_EQ(Ask(bar, CTL_PROGRESS_MSG_GET_POS), 1u);
    FrFrameSend(p, GM_SKPROG_MSG_FINISH, 0, 0);
    EXPECT_TRUE(FrFrameGetChild(p, GM_SKPROG_GLOW_FINISH));
    EXPECT_TRUE(FrFrameGetChild(p, GM_SKPROG_GLOW_FINISH_LATE));
    // The glows fade in, then out after their timer.
    const FrHandle glow = FrFrameGetChild(p, GM_SKPROG_GLOW_FINISH);
    // Forty steps of 0.1 come to 4 seconds. Timers and content advance in turn, so that a fade
    // started by a timer still gets later content ticks to run in.
    for (int i = 0; i < 40; ++i) {
        FrTimerTickAll(0.1f);
        FrContentTick(0.1f);
    }
    EXPECT_LT(FrFrameGetAlpha(glow), 0.01f);
    // Only the leading pointer is null here; the remaining fields are filled in, so the creation
    // has to fail because of that pointer.
    GmCtlSkGlowRecord none{nullptr, 16, 16, {8, 4, 8, 4}, 0.2f, 1.0f, 1.0f};
    EXPECT_DEATH(FrFrameCreate(p, 0, 9, GmCtlSkGlowProc, reinterpret_cast<FrParam>(&none), nullptr), "");
}

// Each message sends the bar its values in a fixed order; stops and the
// finish add their glows.
TEST_F(SkProgress, BarMessagesComeInOrder) {
    const FrHandle p = Make({100, 100, 300, 140});
    // Pushed after creation, so the messages that set the bar up are not in the list.
    FrFramePushProc(FrFrameGetChild(p, GM_SKPROG_BAR), BarWatch, 0);
    const float t = 2.5f;
    const struct {
        u32 message;
        FrParam wparam;
        std::vector<std::string> saw;
        u32 glow;
    } rows[] = {
        {GM_SKPROG_MSG_START, FrParam(&t), {"68:2500", "66:0", "67:1000", "76:3"}, 0},
        {GM_SKPROG_MSG_STOP, 0, {"76:2", "75:0"}, GM_SKPROG_GLOW_STOP},
        {GM_SKPROG_MSG_STOP_FULL, 0, {"76:2", "75:0", "68:1", "66:1"}, GM_SKPROG_GLOW_STOP},
        {GM_SKPROG_MSG_FINISH, 0, {"67:0", "76:0", "74:0"}, GM_SKPROG_GLOW_FINISH_LATE},
    };
    for (const auto& row : rows) {
        g_barSaw.clear();
        FrFrameSend(p, row.message, row.wparam, 0);
        EXPECT_EQ(g_barSaw, row.saw) << row.message;
        if (row.glow) {
            EXPECT_TRUE(FrFrameGetChild(p, row.glow)) << row.message;
        }
    }
}

// Times from the server turn into a maximum only inside [0, 4294967] s.
TEST(SkProgressTimes, MaximumIsClampedWithALogLine) {
    struct Row {
        float seconds;
        u32 maximum;
        bool logs;
    };
    // Fractions round up: 0.0011 s is 1.1 thousandths and becomes 2. The upper limit of 4294967 s
    // gives 4294967000, which still fits into 32 bits, while one second more would not. NaN takes
    // the lower limit. Zero is inside the range and logs nothing.
    const Row rows[] = {
        {2.5f, 2500, false},
        {0.0011f, 2, false},
        {0.0f, 0, false},
        {-1.0f, 0, true},
        {std::numeric_limits<float>::quiet_NaN(), 0, true},
        {5e6f, 4294967000u, true},
        {std::numeric_limits<float>::infinity(), 4294967000u, true},
    };
    for (const Row& row : rows) {
        // A new capture for each row keeps the line count to that row's single call.
        skhelp::LogLines log;
        EXPECT_EQ(GmCtlSkProgressMaximum(row.seconds), row.maximum) << row.seconds;
        EXPECT_EQ(log.Take().size(), row.logs ? 1u : 0u) << row.seconds;
    }
}

}  // namespace
}  // namespace GmSkProgressTest
