// Edit box skins: frame art by focus and input-method hold, text colours,
// the mode icon by input-method state (unknown states draw none), and the
// answers to the box's questions.
#include "App/Evt.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

class UiCtlEditTest : public CtlTest {
public:
    void TearDown() override {
        EvtOsSetImeIndicator(0, 0);
        CtlTest::TearDown();
    }
    FrHandle Box(u32 style = 0) {
        parent = Parent();
        FrHandle e = Control(parent, UiCtlEditProc, style, 0, "E", {100, 100, 300, 130});
        CtlEditSetText(e, u"hello");
        Paint();
        return e;
    }
    FrHandle parent = 0;
};

TEST_F(UiCtlEditTest, FrameArtAndTextColoursByState) {
    FrHandle e = Box();
    EXPECT_TRUE(FrFrameHasProc(e, UiCtlEditBoxProc));
    EXPECT_EQ(Looks(e, 0), V({"134716"}));
    EXPECT_EQ(Looks(e, UI_LAYER_TEXT), V({"text#FFF0F0F0"}));
    // Focused alone keeps the plain frame; focused while holding the input
    // method takes the second.
    FrFrameSetFocus(e);
    Paint();
    EXPECT_EQ(Looks(e, 0), V({"134716"}));
    EvtOsSetImeIndicator(1, 5);
    FrFrameInvalidateContent(e);
    Paint();
    EXPECT_EQ(Looks(e, 0), V({"134717"}));
    FrFrameEnable(e, 0);
    Paint();
    EXPECT_EQ(Looks(e, UI_LAYER_TEXT), V({"text#FFA0A0A0"}));
    FrRect m{};
    FrFrameGetMargins(&m, e);
    EXPECT_EQ(m.left, 6.0f);
    EXPECT_EQ(m.bottom, 3.0f);
}

TEST_F(UiCtlEditTest, ModeIconByInputMethodStateAndNoneForUnknownStates) {
    struct Case {
        u32 state;
        i32 icon;
    };
    // Closed, open, Chinese sub-kinds 1 and 9; then states the input method
    // may report that the skin has no icon for.
    const Case cases[] = {{0, 0},  {1, 1}, {0x10001, 2}, {0x90001, 10}, {0xA0001, -1},
                          {2, -1}, {0x10000, -1}, {0xFFFFFFFF, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(UiCtlEditModeIcon(c.state), c.icon);
        FrHandle e = Box(CTL_EDIT_IME);
        FrFrameSetFocus(e);
        EvtOsSetImeIndicator(c.state, 5);
        const u32 words[2] = {c.state, 1};  // a language: the indicator is shown
        FrMsgSendTop(FrHandleToRecord(e), 19, FrParam(words), 0);
        Paint();
        HFrameImageList ref = UiArtImageList(8959, 17, 17, 128, 128, 24);
        std::vector<std::string> icons;
        for (RecModel* m : Models(e, 9))
            icons.push_back(Look(m) + "@" + std::to_string(CellOf(m, ref, 24)));
        HandleClose(ref);
        EXPECT_EQ(icons, c.icon < 0 ? V({}) : V({"8959@" + std::to_string(c.icon)}));
        FrFrameDestroy(parent);
    }
}

TEST_F(UiCtlEditTest, AnswersTheBoxsQuestions) {
    FrHandle e = Box();
    CtlEditChildProcs procs{};
    FrFrameSend(e, CTL_EDIT_MSG_CHILD_PROCS, 0, FrParam(&procs));
    EXPECT_EQ(procs.candidates, UiCtlImeCandProc);
    EXPECT_EQ(procs.reading, UiCtlImeReadingProc);
    EXPECT_EQ(procs.scrollBar, UiCtlScrollProc);
    CtlEditCapsHint hint{};
    FrFrameSend(e, CTL_EDIT_MSG_CAPS_HINT, 0, FrParam(&hint));
    EXPECT_NE(hint.text, nullptr);
    EXPECT_EQ(hint.proc, UiCtlTipProc);
}

}  // namespace
