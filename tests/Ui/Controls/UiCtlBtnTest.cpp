// Button skins: face art by look and state, the hover glow, check images,
// label colours, margins with the pressed shift, and the shared art.
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// Puts the button skins into chosen states and compares what they draw and measure with tables of
// expected values. Button creates and paints a labelled control under a fresh parent, State
// applies check, pointer and enable changes, and the tests then read the recorded models by layer
// or send layout messages straight to the control. A case that presses has to release the pointer
// afterwards, and destroying the parent clears the ground for the next one.
constexpr u32 kFace = CTL_BTN_FACE | CTL_BTN_CHECK;
// The pointer position used throughout, 150 by 120, is the centre of this rectangle.
constexpr FrRect kRect{100, 100, 200, 140};

class UiCtlBtnTest : public CtlTest {
public:
    // The flags belong to the skin proc and are set after creation, apart from the style. The
    // first paint comes after flags and label, so it already shows both.
    FrHandle Button(FrMsgProc proc, u32 style, u32 flags = 0) {
        parent = Parent();
        FrHandle b = Control(parent, proc, style, 0, "B", kRect);
        if (flags)
            FrFrameSetProcFlags(b, proc, flags, 0);
        CtlBtnSetLabel(b, u"OK");
        Paint();
        return b;
    }
    // Applies a state spelled as letters: d disabled, c checked, p pressed,
    // h hovered.
    void State(FrHandle b, const std::string& s) {
        if (s.find('c') != std::string::npos)
            FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        if (s.find('h') != std::string::npos || s.find('p') != std::string::npos)
            Move(150, 120);
        if (s.find('p') != std::string::npos)
            Down(0, 150, 120);
        if (s.find('d') != std::string::npos)
            FrFrameEnable(b, 0);
        Paint();
    }
    // Sends to the top of the proc chain, so a skin pushed onto a button gets the message first.
    // The result starts at zero and stays so if no proc writes to it.
    FrRect Margins(FrHandle b) {
        FrRect m{};
        FrMsgSendTop(FrHandleToRecord(b), FR_MSG_MARGINS, 0, reinterpret_cast<FrParam>(&m));
        return m;
    }
    FrHandle parent = 0;
};

// Art and glow list the expected looks of a layer, and an empty list means nothing is drawn there.
// The label is its text colour in hex.
struct FaceCase {
    u32 style;
    u32 flags;
    const char* state;
    std::vector<std::string> art;   // layer 7
    std::vector<std::string> glow;  // layer 14
    std::string label;
};

TEST_F(UiCtlBtnTest, FaceArtGlowAndLabelByLookAndState) {
    const std::string grey = "text#FFA0A0A0", white = "text#FFFFFFFF";
    // Pressed shares the checked art: "hp" and "c" both give 134704, or 134708 with the tab look.
    // The glow depends on hovering and shows on top of either face.
    const FaceCase cases[] = {
        // A disabled framed button is grey whether checked or not.
        {kFace, 0, "d", {"134703"}, {}, grey},
        {kFace, 0, "dc", {"134703"}, {}, grey},
        {kFace, 0, "", {"134705"}, {}, white},
        {kFace, 0, "c", {"134704"}, {}, white},
        {kFace, 0, "hp", {"134704"}, {"134700"}, white},
        {kFace, 0, "h", {"134705"}, {"134700"}, white},
        {kFace | CTL_BTN_DEFAULT, 0, "", {"134702"}, {}, white},
        {kFace | CTL_BTN_ENTER_SPACE, 0, "c", {"195338"}, {}, white},
        {kFace, UI_BTN_TAB_LOOK, "", {"134709"}, {}, white},
        {kFace, UI_BTN_TAB_LOOK, "c", {"134708"}, {}, white},
        {kFace, UI_BTN_TAB_LOOK, "hp", {"134708"}, {"134700"}, white},
        {kFace, UI_BTN_TAB_LOOK, "dc", {"134707"}, {}, grey},
        // Without the frame style there is no face.
        {CTL_BTN_CHECK, 0, "h", {}, {}, white},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + "/" + std::to_string(c.flags) + "/" + c.state);
        FrHandle b = Button(UiCtlBtnProc, c.style, c.flags);
        State(b, c.state);
        EXPECT_EQ(Looks(b, UI_LAYER_ART), c.art);
        EXPECT_EQ(Looks(b, UI_LAYER_GLOW), c.glow);
        // Masking first lets other stage flags be set, but each glow flag must be there.
        for (RecModel* m : Models(b, UI_LAYER_GLOW))
            EXPECT_EQ(m->materials.at(0)->stageFlags.at(0) & UI_GLOW_FLAGS, UI_GLOW_FLAGS);
        EXPECT_EQ(Looks(b, UI_LAYER_TEXT), V({c.label}));
        // Releases a press before the frame goes away, so that no case starts with the button
        // still down.
        Up(0, 150, 120);
        FrFrameDestroy(parent);
    }
}

TEST_F(UiCtlBtnTest, CheckImagesByEnabledPressedChecked) {
    // While enabled, checked adds 2 and pressed adds 1, so "cp" is 3. Disabled buttons break the
    // pattern: checked is 4 and unchecked 5.
    const std::pair<const char*, u32> cases[] = {
        {"", 0}, {"p", 1}, {"c", 2}, {"cp", 3}, {"dc", 4}, {"d", 5},
    };
    for (const auto& [state, image] : cases) {
        SCOPED_TRACE(state);
        FrHandle b = Button(UiCtlBtnProc, CTL_BTN_CHECK);
        State(b, state);
        // With the two extra numbers the look ends in the image index after @; without them, as
        // for the faces, the id stands alone.
        EXPECT_EQ(Looks(b, 4, 128, 21), V({"134699@" + std::to_string(image)}));
        Up(0, 150, 120);
        FrFrameDestroy(parent);
    }
}

struct BtnMarginCase {
    FrMsgProc proc;
    u32 style, flags;
    const char* state;
    FrRect margins;
};

TEST_F(UiCtlBtnTest, MarginsWithThePressedShift) {
    // The shift moves the content without resizing it, as opposite margins keep their sum: the
    // plain face goes from 10 + 10 to 11 + 9 and from 11 + 9 to 10 + 10. The icon button shifts by
    // 2 instead of 1.
    const BtnMarginCase cases[] = {
        {UiCtlBtnProc, kFace, 0, "", {10, 11, 10, 9}},
        {UiCtlBtnProc, kFace, 0, "c", {11, 10, 9, 10}},
        {UiCtlBtnProc, kFace, 0, "hp", {11, 10, 9, 10}},
        {UiCtlBtnProc, kFace, UI_BTN_TAB_LOOK, "", {6, 5, 8, 6}},
        {UiCtlBtnProc, kFace, UI_BTN_TAB_LOOK, "c", {6, 4, 8, 7}},
        {UiCtlBtnProc, CTL_BTN_CHECK, 0, "", {4, 4, 4, 4}},  // the control's own
        {UiCtlIconBtnProc, 0, 0, "", {10, 10, 10, 10}},
        {UiCtlIconBtnProc, 0, 0, "hp", {12, 8, 8, 12}},
        {UiCtlTabProc, CTL_BTN_CHECK, 0, "", {16, 2, 16, 14}},
        {UiCtlTabProc, CTL_BTN_CHECK, 0, "c", {16, 4, 16, 12}},
        {UiCtlBtnExpandProc, 0, 0, "", {0, 0, 0, 0}},
    };
    for (const BtnMarginCase& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        // Tabs are pushed on the page's buttons.
        const bool tab = c.proc == UiCtlTabProc;
        FrHandle b = Control(Parent(), tab ? CtlBtnProc : c.proc, c.style, 0, "B", kRect);
        if (tab)
            FrFramePushProc(b, UiCtlTabProc, 0);
        if (c.flags)
            FrFrameSetProcFlags(b, c.proc, c.flags, 0);
        // Button is bypassed in this test, so the fixture's parent is set by hand for the cleanup
        // at the end of the loop.
        parent = FrFrameGetParent(b);
        Paint();
        State(b, c.state);
        const FrRect m = Margins(b);
        EXPECT_EQ(m.left, c.margins.left);
        EXPECT_EQ(m.bottom, c.margins.bottom);
        EXPECT_EQ(m.right, c.margins.right);
        EXPECT_EQ(m.top, c.margins.top);
        Up(0, 150, 120);
        FrFrameDestroy(parent);
    }
}

TEST_F(UiCtlBtnTest, SmallButtonsArtAndMeasure) {
    // Expand button: image (checked ? 2 : 0) + (hovered ? 1 : 0) of a 2 x 2 sheet.
    const std::pair<const char*, const char*> expand[] = {
        {"", "193142@0"}, {"h", "193142@1"}, {"c", "193142@0"}, {"ch", "193142@1"}};
    for (const auto& [state, look] : expand) {
        SCOPED_TRACE(state);
        FrHandle b = Button(UiCtlBtnExpandProc, 0);
        // The button was created with style 0, so these bits come from the skin.
        EXPECT_TRUE(FrFrameTestStyle(b, 0x6000));
        State(b, state);
        EXPECT_EQ(Looks(b, UI_LAYER_ART, 32, 16), V({look}));
        const bool checked = std::string(state).find('c') != std::string::npos;
        // The look gives the same index for "" and "c", so it tells the hover column but not the
        // row. The checked row is read from the texture coordinates.
        const RecGeoset* g = Models(b, UI_LAYER_ART).at(0)->geosets.at(0);
        float v = 1e30f;
        // A vertex is five floats with v last, hence the start at 4 and the step of 5. The
        // smallest v is the upper edge of the image.
        for (size_t i = 4; i < g->vertices.size(); i += 5)
            v = std::min(v, g->vertices[i]);
        // Scales v to the 32 pixel sheet, rounds, and divides by the 16 pixel image height: v =
        // 0.5 gives 16 and row 1, v = 0 gives row 0.
        EXPECT_EQ(u32(std::floor(v * 32 + 0.5f)) / 16, checked ? 1u : 0u);
        FrFrameDestroy(parent);
    }
    // Icon button: a face only while pressed or hovered, the mark while checked.
    FrHandle b = Button(UiCtlIconBtnProc, CTL_BTN_CHECK);
    EXPECT_EQ(Looks(b, UI_LAYER_ART), V({}));
    State(b, "h");
    EXPECT_EQ(Looks(b, UI_LAYER_ART), V({"157942"}));
    // States add up on this one button. The pointer is still over it, yet the pressed art replaces
    // the hover art.
    State(b, "p");
    EXPECT_EQ(Looks(b, UI_LAYER_ART), V({"134696"}));
    Up(0, 150, 120);
    Paint();
    EXPECT_EQ(Looks(b, 4), V({"134698"}));  // the click checked it
    CtlBtnBoxMetrics box{};
    FrFrameSend(b, CTL_BTN_MSG_BOX_METRICS, 0, reinterpret_cast<FrParam>(&box));
    EXPECT_EQ(box.boxWidth, 32.0f);
    EXPECT_EQ(box.gap, 8.0f);
    FrFrameDestroy(parent);

    // Width floors of instance flags 2 and 4.
    for (const auto& [flags, width] : {std::pair<u32, float>{0, 20}, {UI_BTN_MIN_100, 100},
                                       {UI_BTN_MIN_120, 120}}) {
        FrHandle m = Button(UiCtlBtnProc, 0, flags);
        FrSize wanted{};
        // Offers 1000 in both directions, well above the floors, and receives the answer through
        // the pointer.
        FrMeasureRecord rec{1000, 1000, &wanted};
        FrMsgSendTop(FrHandleToRecord(m), FR_MSG_MEASURE, reinterpret_cast<FrParam>(&rec), 0);
        EXPECT_EQ(wanted.width, width) << flags;
        FrFrameDestroy(parent);
    }
}

using UiCtlBtnDeathTest = UiCtlBtnTest;

// Sends the registration message by hand. As a function it fits into EXPECT_DEATH, where the
// commas of the braced initialiser would split the macro's arguments.
void RegisterAgain() {
    FrMessage reg{0, FR_MSG_CLASS_REGISTER, nullptr, 0, 0, 0};
    UiCtlBtnProc(&reg, 0, 0);
}

TEST_F(UiCtlBtnDeathTest, RegisteringASkinTwiceIsFatal) {
    // This style runs the test again from its start in a new process, so the button below also
    // registers the class there before the second attempt.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fixture's first button registered the class already.
    Button(UiCtlBtnProc, 0);
    EXPECT_DEATH(RegisterAgain(), "UiCtlBtn");
}

}  // namespace
