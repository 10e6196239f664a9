/*
 * Drives the dialog that puts an offered skill into one of eight bar slots, and checks the slot it
 * reports, the icon it moves and the skills it refuses. Neighbour functions installed by the
 * fixture supply the player and the bar, and record each reported slot in one shared World. A test
 * creates the dialog from a record, sends it the notices that a slot or button would send, then
 * compares the recorded answers. The neighbours go in before a dialog is created and come out
 * after its parent is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkPlace.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"

namespace GmSkPlaceTest {
namespace {

constexpr AgentId kPlayer = 100;

struct World {
    std::array<u32, 8> bar{};
    std::vector<i32> answers;
};
World& W() {
    static World w;
    return w;
}

// The lambdas capture nothing and reach their state through W(). A slot holding 0 counts as empty:
// slot 2 of the fixture's bar stores 0 in *skill and returns 0, while slot 0 stores 11 and returns
// 1.
const GmSkPlaceNeighbours kFakes = {
    [] { return kPlayer; },
    [](AgentId, u32 slot, u32* skill, u32* copy) -> u32 {
        *skill = W().bar[slot];
        *copy = 0;
        return *skill != 0;
    },
    [](i32 slot) { W().answers.push_back(slot); },
};

class SkPlace : public skhelp::SkTexts {
protected:
    void SetUp() override {
        SkTexts::SetUp();
        skkit::Install();
        skhelp::W().player = kPlayer;
        W() = World{};
        W().bar = {11, 12, 0, 0, 0, 0, 0, 13};
        GmSkPlaceSetNeighbours(&kFakes);
        m_parent = Parent();
    }
    void TearDown() override {
        // The parent goes first, while the neighbours and kits are still installed, because
        // destroying frames can still run their procedures.
        if (FrFrameIsValid(m_parent))
            FrFrameDestroy(m_parent);
        GmSkPlaceSetNeighbours(nullptr);
        skkit::Remove();
        SkTexts::TearDown();
    }
    FrHandle Dialog(u32 skill, u32 notOwned = 0) {
        // The dialog receives a pointer to this record, so it lives in the fixture and not on the
        // stack of this call.
        m_record = {skill, 0, notOwned};
        const FrHandle d = FrFrameCreate(m_parent, 0, 60, GmSkPlaceProc, FrParam(&m_record), nullptr);
        if (d && FrFrameIsValid(d)) {
            FrFrameSetRect(d, {10, 10}, {400, 300});
            // Slots stand 40 apart and are 36 wide, so slot 3 starts at 130 and ends 4 short of
            // slot 4.
            for (u32 n = 0; n < 8; ++n)
                FrFrameSetRect(FrFrameGetChild(d, GM_SKPLACE_SLOT_FIRST + n), {10 + 40.0f * n, 20}, {36, 36});
            FrRectRelayoutPass();
        }
        return d;
    }
    // The framework's mouse-down notice from a slot icon.
    static void Pick(FrHandle d, u32 slot) {
        FrNotifyRecord n{FrFrameGetChild(d, GM_SKPLACE_SLOT_FIRST + slot), GM_SKPLACE_SLOT_FIRST + slot,
                         FR_NOTIFY_MOUSE_DOWN, 0, 0, 0};
        FrMsgSendTop(FrHandleToRecord(d), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
        // The layout pass brings the moved icon's rectangle up to date before a test reads it.
        FrRectRelayoutPass();
    }
    static void Press(FrHandle d, u32 child) { FrFrameNotifyParent(FrFrameGetChild(d, child), 6, 0, 0); }
    FrHandle m_parent = 0;
    GmSkPlaceRecord m_record{};
};

TEST_F(SkPlace, EveryCloseButEquipAnswersNoSlotOnce) {
    struct Row {
        const char* what;
        std::function<void(FrHandle)> act;
        std::vector<i32> answers;
    };
    // An answer of -1 means that no slot was chosen. An empty list means that the dialog gave no
    // answer at all.
    const Row rows[] = {
        {"equip after a pick", [](FrHandle d) { Pick(d, 3); Press(d, GM_SKPLACE_EQUIP); }, {3}},
        {"the last pick counts", [](FrHandle d) { Pick(d, 3); Pick(d, 6); Press(d, GM_SKPLACE_EQUIP); }, {6}},
        {"cancel", [](FrHandle d) { Pick(d, 1); Press(d, GM_SKPLACE_CANCEL); }, {-1}},
        {"close box", [](FrHandle d) { FrFrameClose(d); }, {-1}},
        {"close box twice", [](FrHandle d) {
             FrFrameClose(d);
             // The first close may already have destroyed the frame, so the handle is tested
             // before it is used again.
             if (FrFrameIsValid(d))
                 FrFrameClose(d);
         }, {-1}},
        {"equip without a pick does nothing", [](FrHandle d) { Press(d, GM_SKPLACE_EQUIP); }, {}},
    };
    for (const Row& r : rows) {
        W().answers.clear();
        const FrHandle d = Dialog(12);
        r.act(d);
        EXPECT_EQ(W().answers, r.answers) << r.what;
        if (FrFrameIsValid(d))
            FrFrameDestroy(d);
        // Compared again after the destroy: a dialog that has answered must not answer a second
        // time on its way out.
        EXPECT_EQ(W().answers, r.answers) << r.what;
    }
}

TEST_F(SkPlace, PickingASlotMovesTheNewIconAboveItAndShowsEquip) {
    const FrHandle d = Dialog(12, 1);
    const FrHandle fresh = FrFrameGetChild(d, GM_SKPLACE_NEW_ICON);
    const FrHandle equip = FrFrameGetChild(d, GM_SKPLACE_EQUIP);
    EXPECT_FALSE(FrFrameIsShown(fresh));
    EXPECT_FALSE(FrFrameIsEnabled(equip));
    EXPECT_TRUE(FrFrameGetChild(d, GM_SKPLACE_LATER)) << "the not-owned text";
    Pick(d, 2);
    EXPECT_TRUE(FrFrameIsShown(fresh));
    EXPECT_TRUE(FrFrameIsEnabled(equip));
    const FrRect slot = Geometry(FrFrameGetChild(d, GM_SKPLACE_SLOT_FIRST + 2)), icon = Geometry(fresh);
    EXPECT_FLOAT_EQ(icon.left, slot.left);
    // The icon overlaps nothing of the slot: a slot top at 56 puts the icon's bottom at 58.
    EXPECT_FLOAT_EQ(icon.bottom, slot.top + 2);
    EXPECT_FLOAT_EQ(icon.right - icon.left, slot.right - slot.left);
    // The same slot again changes nothing; another moves the icon.
    Pick(d, 2);
    EXPECT_FLOAT_EQ(Geometry(fresh).left, slot.left);
    Pick(d, 5);
    EXPECT_FLOAT_EQ(Geometry(fresh).left, Geometry(FrFrameGetChild(d, GM_SKPLACE_SLOT_FIRST + 5)).left);
    // An owned skill's dialog has no "later" text.
    const FrHandle owned = Dialog(12, 0);
    EXPECT_FALSE(FrFrameGetChild(owned, GM_SKPLACE_LATER));
}

TEST_F(SkPlace, AnOfferedSkillOutsideTheTableIsDeclined) {
    for (const u32 skill : {0u, 3410u, 0xFFFFFFFFu}) {
        W().answers.clear();
        skhelp::LogLines log;
        const FrHandle d = Dialog(skill);
        // Creation may return no handle or one that is already invalid; both count as refused.
        EXPECT_FALSE(d && FrFrameIsValid(d)) << skill;
        EXPECT_EQ(W().answers, (std::vector<i32>{-1})) << skill;
        const auto lines = log.Take();
        // Only lines naming GmSkPlace are counted, so log output from elsewhere cannot upset the
        // result.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("GmSkPlace") != std::string::npos; }),
                  1)
            << skill;
    }
}

TEST_F(SkPlace, AHoveredSlotDrawsTenPercentLargerAndOnTop) {
    struct Row {
        FrRect in, out;
    };
    // Each side moves out by a tenth of the rectangle's own width or height: 20 by 50 grows by 2
    // at left and right and by 5 at bottom and top. An empty rectangle stays as it is.
    const Row rows[] = {
        {{0, 0, 40, 40}, {-4, -4, 44, 44}},
        {{10, 20, 30, 70}, {8, 15, 32, 75}},
        {{5, 5, 5, 5}, {5, 5, 5, 5}},
    };
    for (const Row& r : rows) {
        const FrRect got = GmSkPlaceHoverRect(r.in);
        EXPECT_FLOAT_EQ(got.left, r.out.left);
        EXPECT_FLOAT_EQ(got.bottom, r.out.bottom);
        EXPECT_FLOAT_EQ(got.right, r.out.right);
        EXPECT_FLOAT_EQ(got.top, r.out.top);
    }
    // A right edge of 0 left of a left edge of 10 breaks the precondition and ends the process.
    EXPECT_DEATH(GmSkPlaceHoverRect({10, 0, 0, 10}), "");
}

}  // namespace
}  // namespace GmSkPlaceTest
