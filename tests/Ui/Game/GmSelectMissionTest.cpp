// The mission selection window: random accepts over a seeded generator,
// presses, the detail pane, and choices from the server with nothing left.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Base/rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Text/ConstTables.h"
#include "Ui/Game/GmSelectMission.h"
#include "tests/Ui/Game/GmHudKit.h"

namespace gm_select_test {

using namespace gmhudtest;

// Opens the mission selection window on a prepared choice, works it through mouse events, button
// messages and list notices, and checks what it reports to its parent. Accepted results are
// collected by the notification hook, so they can be read after accepting or cancelling has
// destroyed the window. Selections are checked on the list, and the detail pane by comparing its
// stored coded texts with freshly encoded ids.
constexpr u32 kMissions[] = {10, 20, 30};
// The first number is the value reported on accepting, the last the text id of the description:
// the second variant reports 200 and shows text 602.
constexpr GmSelectMissionVariant kVariants[] = {{100, 501, 601}, {200, 502, 602}};

class SelectTest : public HudTest {
protected:
    void SetUp() override {
        RandRegisterSlot();  // the program's threads draw from their own generator
        HudTest::SetUp();
        // Takes only the accept notice of the window, whose child id is 59, and copies the result,
        // as the tests read it when the window is gone.
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->senderId == 59 && n->code == GM_SELECT_ACCEPTED && n->first)
                results.push_back(*reinterpret_cast<const GmSelectMissionResult*>(n->first));
        };
    }
    FrHandle Open(const GmSelectMissionChoice* choice) {
        // The parameter is a member so that its address stays good after Open returns; the choice
        // it points to must likewise outlive the window.
        param = GmSelectMissionParam{choice};
        window = FrFrameCreate(parent, 0, 59, GmSelectMissionProc, FrParam(&param), nullptr);
        names[window] = "W";
        FrFrameSetRect(window, {0, 0}, {600, 1000});
        // Lays the window out at once, so that geometry is there before the first press.
        FrRectRelayoutPass();
        return window;
    }
    FrHandle List() const { return CtlViewGetContent(FrFrameGetChild(window, GM_SELECT_LIST)); }
    FrHandle Detail() const { return FrFrameGetChild(window, GM_SELECT_DETAIL); }
    // A press of the first button on the entry's middle; flag bit 0 as a
    // double click has it.
    void Press(u32 id, u32 flags) {
        Paint();
        FrRect r{};
        CtlFrameListGetItemRect(List(), id, &r);
        const float x = (r.left + r.right) / 2, y = (r.bottom + r.top) / 2;
        // Mouse positions are fractions of the 1600 by 1200 screen: x 300 is sent as 0.1875. Only
        // the press carries the flags, the release has none.
        FrMouseEvent down{0, flags, x / 1600.0f, y / 1200.0f, 1, 0};
        FrOnMouseDown(&down);
        FrMouseEvent up{0, 0, x / 1600.0f, y / 1200.0f, 0, 0};
        FrOnMouseUp(&up);
    }
    void Accept() { FrFrameSend(FrFrameGetChild(window, GM_SELECT_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0); }
    // The closing zero is added because the stored texts it is compared with include theirs.
    static std::vector<char16_t> Coded(const TextWord* t) {
        std::vector<char16_t> v(t, t + TextCodedLen(t));
        v.push_back(0);
        return v;
    }
    std::vector<char16_t> Title() const {
        TArray<char16_t> out;
        FrFrameSend(FrFrameGetChild(Detail(), GM_SELECT_DETAIL_TITLE), CTL_TEXT_MSG_GET_STORED, 0, FrParam(&out));
        return std::vector<char16_t>(out.Ptr(), out.Ptr() + out.Count());
    }
    std::vector<char16_t> VariantText() const {
        TArray<char16_t> out;
        const FrHandle view = FrFrameGetChild(Detail(), GM_SELECT_DETAIL_DESCRIPTION);
        FrFrameSend(CtlViewGetContent(view), CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&out));
        return std::vector<char16_t>(out.Ptr(), out.Ptr() + out.Count());
    }

    GmSelectMissionChoice choice{kMissions, 3, kVariants, 2};
    GmSelectMissionParam param{};
    FrHandle window = 0;
    std::vector<GmSelectMissionResult> results;
    u32 closeRequests = 0;
};

TEST_F(SelectTest, RandomAcceptsShareMissionsAndVariantsEvenly) {
    // The fixed seed makes the draws, and so the counts below, the same on each run.
    RandSeed(77, 99);
    constexpr u32 kAccepts = 10000;
    for (u32 i = 0; i < kAccepts; ++i) {
        // Accepting destroys the window, so each draw needs a new one.
        Open(&choice);
        Accept();
        ASSERT_FALSE(FrFrameIsValid(window));
    }
    ASSERT_EQ(results.size(), kAccepts);
    std::map<u32, u32> missions, variants;
    for (const GmSelectMissionResult& r : results) {
        ++missions[r.mission];
        ++variants[r.variant];
    }
    ASSERT_EQ(missions.size(), 3u);
    ASSERT_EQ(variants.size(), 2u);
    // A share may be off by 5 percent: 3333 give or take 167 for a mission, 5000 give or take 250
    // for a variant. That is over three standard deviations, which are about 47 and 50.
    for (u32 m : kMissions)
        EXPECT_NEAR(double(missions[m]), kAccepts / 3.0, kAccepts / 3.0 * 0.05) << m;
    for (const GmSelectMissionVariant& v : kVariants)
        EXPECT_NEAR(double(variants[v.value]), kAccepts / 2.0, kAccepts / 2.0 * 0.05) << v.value;
}

TEST_F(SelectTest, PressesSelectAndAFlaggedOneAcceptsAtOnce) {
    Open(&choice);
    // The random entry comes first and is selected; the pane names it.
    FrHandle first = 0;
    // 99 is no id in this list, so a call that wrote nothing would be noticed.
    u32 firstId = 99;
    CtlFrameListGetRelative(List(), CTL_FRAMELIST_FIRST, 0, &first, &firstId);
    EXPECT_EQ(firstId, GM_SELECT_RANDOM);
    u32 selected = 99;
    ASSERT_TRUE(CtlFrameListGetSelection(List(), &selected));
    EXPECT_EQ(selected, GM_SELECT_RANDOM);
    Press(20, 0);
    ASSERT_TRUE(CtlFrameListGetSelection(List(), &selected));
    EXPECT_EQ(selected, 20u);
    EXPECT_EQ(Title(), Coded(TextEncodeId(ConstMissionGet(20)->name)));
    EXPECT_TRUE(results.empty());
    Press(GM_SELECT_RANDOM, 0);
    EXPECT_EQ(Title(), Coded(TextEncodeId(841)));
    // A variant row: its description, and its value on accepting.
    const FrHandle drop = FrFrameGetChild(Detail(), GM_SELECT_DETAIL_VARIANTS);
    // The random row comes on top of the two variants, so row 2 is the second variant.
    EXPECT_EQ(CtlDropListGetCount(drop), 3u);
    EXPECT_EQ(VariantText(), Coded(TextEncodeId(839)));
    FrFrameSend(drop, CTL_DROP_MSG_SELECT, 2, 0);
    // The pane follows the notice, which the test sends itself after setting the row.
    FrFrameNotifyParent(drop, CTL_DROP_SELECTED, 2, 0);
    EXPECT_EQ(VariantText(), Coded(TextEncodeId(602)));
    FrFrameNotifyParent(drop, CTL_DROP_SELECTED, 0, 0);
    EXPECT_EQ(VariantText(), Coded(TextEncodeId(839)));
    Press(30, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].mission, 30u);
    // The last notice named row 0 and changed the description, but the drop list was last set to
    // row 2, and its value is what the result carries.
    EXPECT_EQ(results[0].variant, 200u);
    EXPECT_FALSE(FrFrameIsValid(window));
}

TEST_F(SelectTest, CancelClosesWithoutAChoice) {
    Open(&choice);
    FrFrameSend(FrFrameGetChild(window, GM_SELECT_CANCEL), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(window));
    EXPECT_TRUE(results.empty());
}

TEST_F(SelectTest, ServerIdsBeyondTheTablesAreLeftOut) {
    // 877 and the largest u32 lie outside the mission table and 20 comes twice; a single 20
    // remains.
    const u32 mixed[] = {877, 20, 20, 0xFFFFFFFF};
    GmSelectMissionChoice withBad{mixed, 4, kVariants, 2};
    Open(&withBad);
    std::vector<u32> ids;
    FrHandle item = 0;
    u32 id = 0;
    for (CtlFrameListGetRelative(List(), CTL_FRAMELIST_FIRST, 0, &item, &id); item;
         CtlFrameListGetRelative(List(), CTL_FRAMELIST_AFTER, id, &item, &id))
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<u32>{GM_SELECT_RANDOM, 20}));
    // The random entry is still selected, and with one mission left it can only draw that one.
    Accept();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].mission, 20u);

    // Nothing left to choose: the window asks to be closed (code 1).
    const u32 bad[] = {900};
    // none creates the window without any parameter, which is a different case from a parameter
    // whose choice is empty.
    const struct {
        const char* name;
        GmSelectMissionChoice choice;
        bool none;
    } cases[] = {
        {"no mission left", {bad, 1, kVariants, 2}, false},
        {"no variant", {kMissions, 3, kVariants, 0}, false},
        {"no choice", {}, true},
    };
    OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_CHILD_NOTIFY && reinterpret_cast<const FrNotifyRecord*>(w)->code == FR_NOTIFY_CLOSE_REQUEST)
            ++closeRequests;
        // Only counts; the message goes on to its usual handling.
        return std::nullopt;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeRequests = 0;
        if (c.none) {
            window = FrFrameCreate(parent, 0, 59, GmSelectMissionProc, 0, nullptr);
        } else {
            Open(&c.choice);
        }
        Tick(0.01f);
        // The window asks exactly once and does not close itself, so the test destroys it.
        EXPECT_EQ(closeRequests, 1u);
        FrFrameDestroy(window);
    }
}

}  // namespace gm_select_test
