// The developer text and sound dialogs: the style report's formats, the
// dialog's lists, the sound settings applied live and kept for the run.
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstWorld.h"
#include "Ui/Dialogs/DlgDevSound.h"
#include "Ui/Dialogs/DlgDevText.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Runs the report and checks that it ends in a zero, because Narrow gets a bare pointer and relies
// on it to find the end.
std::string Report(u32 index, const DlgDevTextStyle& style) {
    TArray<char16_t> out;
    DlgDevTextStyleReport(index, style, &out);
    EXPECT_GT(out.Count(), 0u);
    EXPECT_EQ(out[out.Count() - 1], 0);
    return Narrow(out.Ptr());
}

// The text a control displays, as a narrow string. The zero is added here because Narrow needs one
// to stop at.
std::string Shown(FrHandle f) {
    TArray<char16_t> out;
    CtlTextGetDisplayText(f, &out);
    out.Push(0);
    return Narrow(out.Ptr());
}

TEST(DlgDevTextReport, FormatsOfTheStyleReport) {
    // The fields are font, effects, red, green, blue and height. Of effects 0x201 the bit 0x1 is
    // Bold, while 0x200 has no name and gives the "?".
    EXPECT_EQ(Report(3, {7, 0x201, 1, 2, 3, 10.0f}),
              "    * Style: CONTROL (3)\n    * Font: BANNER (7)\n"
              "    * Effects: 0x201 (Bold, ?)\n"
              "    * Color (RGB): 0x123 (1, 2, 3)\n"
              "    * Height: 10.0\n\n");
    // Effect names follow the bits upwards, from 0x1 for Bold to 0x100 for Underline. Bits above
    // these share a single "?", so 0x600 prints one and not two. With no effects there is neither
    // a "0x" nor a bracket.
    struct Case {
        u32 effects;
        const char* line;
    } cases[] = {
        {0, "    * Effects: 0\n"},
        {0x1, "    * Effects: 0x1 (Bold)\n"},
        {0x111, "    * Effects: 0x111 (Bold, Shadow, Underline)\n"},
        {0x1FF, "    * Effects: 0x1ff (Bold, Hotkey, Inverse, Outline, Shadow, Shadow Inverse, "
                "Shadow Soft, Strikeout, Underline)\n"},
        {0x600, "    * Effects: 0x600 (?)\n"},
        {0x8040, "    * Effects: 0x8040 (Shadow Soft, ?)\n"},
    };
    for (const Case& c : cases) {
        const std::string r = Report(0, {0, c.effects, 0, 0, 0, 0});
        EXPECT_NE(r.find(c.line), std::string::npos) << r;
    }
    // Hexadecimal colour parts are not padded; unknown styles and fonts
    // print "?"; heights keep one decimal.
    const std::string r = Report(12, {8, 0, 255, 0, 16, 12.25f});
    EXPECT_NE(r.find("Style: ? (12)\n    * Font: ? (8)\n"), std::string::npos) << r;
    // The parts 255, 0 and 16 become FF, 0 and 10, joined to FF010.
    EXPECT_NE(r.find("0xFF010 (255, 0, 16)"), std::string::npos) << r;
    // 12.25 lies exactly between two one-decimal values and is printed as the lower, even one.
    EXPECT_NE(r.find("Height: 12.2\n"), std::string::npos) << r;
}

class DlgDevTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        // The dialog skin reads the preferences; nothing is sent or timed.
        static PrNeighbours n;  // the store keeps the pointer
        // Starts from the default neighbours and replaces three of them, so that loading and
        // changing preferences neither broadcasts nor touches a timer.
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrTestReset();  // load again, with these neighbours
        PrLoad();
        parent = Parent();
        applied.clear();
        DlgDevSoundSetApply(Record);
    }
    void TearDown() override {
        DlgDevSoundSetApply(nullptr);
        // Undoes SetUp: the default neighbours return, and the reset drops the preferences loaded
        // with the test's own.
        PrSetNeighbours(nullptr);
        PrTestReset();
        CtlTest::TearDown();
    }
    // Takes the place of the sound system's apply function. Each call adds one row of four values,
    // so the size of applied counts the calls.
    static void Record(float falloff, float minFactor, float maxFactor, float def) {
        applied.push_back({falloff, minFactor, maxFactor, def});
    }
    // A slider's own notification of a new value.
    static void Slide(FrHandle dlg, u32 child, i32 value) {
        const FrHandle s = FrFrameGetChild(dlg, child);
        // Setting the value moves the slider; the notification after it is what the dialog acts
        // on, so both are sent.
        FrFrameSend(s, CTL_SLIDER_MSG_SET_VALUE, FrParam(value), 0);
        FrFrameNotifyParent(s, CTL_SLIDER_CHANGED, FrParam(value), 0);
    }
    static std::string Child(FrHandle dlg, u32 id) { return Shown(FrFrameGetChild(dlg, id)); }
    static i32 SliderValue(FrHandle dlg, u32 id) {
        i32 v = 0;
        FrFrameSend(FrFrameGetChild(dlg, id), CTL_SLIDER_MSG_GET_VALUE, FrParam(&v), 0);
        return v;
    }

    FrHandle parent = 0;
    // Static because Record is handed over as a plain function and has no test object to write to.
    static std::vector<std::vector<float>> applied;
};
std::vector<std::vector<float>> DlgDevTest::applied;

TEST_F(DlgDevTest, TextDialogListsEveryStyleAndNamedColour) {
    const FrHandle dlg = FrFrameCreate(parent, 0, 0, DlgDevTextProc, 0, nullptr);
    EXPECT_TRUE(FrFrameTestStyle(dlg, FR_STYLE_WINDOW));
    const FrHandle view = FrFrameGetChild(dlg, 0);
    ASSERT_TRUE(view);
    EXPECT_TRUE(FrFrameTestStyle(view, 0x8380) );
    const FrHandle list = CtlViewGetContent(view);
    // Sample and report per style, then the colour lines.
    for (u32 i = 0; i < DLG_DEVTEXT_STYLES; ++i) {
        // Style i takes two items, the sample at 2i and its report at 2i + 1. Style 3, for
        // example, has items 6 and 7.
        const FrHandle report = CtlFrameListGetItem(list, 2 * i + 1);
        ASSERT_TRUE(report) << i;
        const ConstTxtStyleRecord* rec = ConstTxtStyleGet(i);
        // The expected text is rebuilt from the constant style record and the height of the font,
        // so it stays right if the style data changes.
        EXPECT_EQ(Shown(report), Report(i, {rec->font, rec->flags, rec->red, rec->green,
                                            rec->blue, FrFontGetHeight(i)}));
        u32 colour = 0;
        FrFrameSend(report, CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&colour));
        EXPECT_EQ(colour, 0xFFFEF0C7u);
        EXPECT_TRUE(CtlFrameListGetItem(list, 2 * i));
    }
    for (u32 j = 0; j < DLG_DEVTEXT_COLOURS; ++j)
        EXPECT_TRUE(CtlFrameListGetItem(list, 2 * DLG_DEVTEXT_STYLES + j)) << j;
    // The item just past the last colour must be missing, so the list holds no more than the
    // styles and colours counted here.
    EXPECT_FALSE(CtlFrameListGetItem(list, 2 * DLG_DEVTEXT_STYLES + DLG_DEVTEXT_COLOURS));
    EXPECT_STREQ(DlgDevTextColourName(0), "@CinName");
    EXPECT_STREQ(DlgDevTextColourName(14), "@Warning");
    Deliver();
    FrFrameDestroy(dlg);
}

TEST_F(DlgDevTest, SoundSlidersApplyAtOnceAndKeepTheirValuesForTheRun) {
    FrHandle dlg = FrFrameCreate(parent, 0, 0, DlgDevSoundProc, 0, nullptr);
    EXPECT_TRUE(FrFrameTestStyle(dlg, FR_STYLE_WINDOW));
    for (u32 id = 0; id < DLG_DEVSOUND_CHILDREN; ++id)
        EXPECT_TRUE(FrFrameGetChild(dlg, id)) << id;
    EXPECT_FALSE(FrFrameGetChild(dlg, DLG_DEVSOUND_CHILDREN));
    EXPECT_EQ(Child(dlg, 0), "FallOff");
    EXPECT_EQ(Child(dlg, 9), "DefDist");
    EXPECT_EQ(Child(dlg, 14), "default");
    EXPECT_EQ(Child(dlg, 14 + 3 * 22), "speech");
    const std::vector<std::string> start = {Child(dlg, 2), Child(dlg, 5), Child(dlg, 8),
                                            Child(dlg, 11), Child(dlg, 12), Child(dlg, 13)};
    // The derived lines follow from the default distance of 90: times 30% is 27, and times 1200%
    // is 1080.
    EXPECT_EQ(start, (std::vector<std::string>{"1.00", "30%", "1200%", "90'",
                                               "DefMinDist: 27.00'", "DefMaxDist: 1080.00'"}));
    EXPECT_EQ(SliderValue(dlg, 7), 1200);
    // Opening the dialog shows the settings but does not apply them.
    EXPECT_TRUE(applied.empty());

    Slide(dlg, DlgDevSoundSettingSlider(0), 250);
    Slide(dlg, DlgDevSoundSettingSlider(1), 50);
    Slide(dlg, DlgDevSoundSettingSlider(2), 2000);
    Slide(dlg, DlgDevSoundSettingSlider(3), 100);
    // One call for each slider moved, and each call passes all four settings, not just the changed
    // one.
    ASSERT_EQ(applied.size(), 4u);
    // Slider values x 0.01, the default distance x 12.
    EXPECT_EQ(applied[0], (std::vector<float>{250 * 0.01f, 30 * 0.01f, 1200 * 0.01f, 1080.0f}));
    // The distance is multiplied by the fixed 12 and not by the maximum setting, so it is 1200
    // here while the DefMaxDist line shows 100 x 2000% = 2000.
    EXPECT_EQ(applied[3], (std::vector<float>{250 * 0.01f, 50 * 0.01f, 2000 * 0.01f, 1200.0f}));
    EXPECT_EQ(Child(dlg, 2), "2.50");
    EXPECT_EQ(Child(dlg, 5), "50%");
    EXPECT_EQ(Child(dlg, 11), "100'");
    EXPECT_EQ(Child(dlg, 12), "DefMinDist: 50.00'");
    EXPECT_EQ(Child(dlg, 13), "DefMaxDist: 2000.00'");

    // Group sliders are only recorded.
    Slide(dlg, DlgDevSoundGroupSlider(5), -1234);
    // Still the four calls from the settings. The group's value is kept and shown, but the apply
    // function is not called for it.
    EXPECT_EQ(applied.size(), 4u);
    EXPECT_EQ(DlgDevSoundGroupVolume(5), -1234);
    EXPECT_EQ(Child(dlg, DlgDevSoundGroupSlider(5) + 1), "-1234");
    EXPECT_EQ(Child(dlg, DlgDevSoundGroupSlider(6) + 1), "0");

    // The layout is the registered form: three columns, rows 24 apart
    // downwards, the derived lines on rows of their own.
    EXPECT_TRUE(FrFrameApplyForm(dlg, u"GmView-DlgDevSound"));
    FrFrameSetRect(dlg, {0, 0}, {404, 744});
    Paint();
    // Position and size of a child of the dialog as x, y, width, height. It reads the layout that
    // the paint above has settled.
    auto geometry = [dlg](u32 id) {
        FrPoint pos{};
        FrSize size{}, parentSize{};
        u32 flags = 0;
        FrFrameGetGeometry(FrFrameGetChild(dlg, id), &pos, &size, &parentSize, &flags);
        return std::vector<float>{pos.x, pos.y, size.width, size.height};
    };
    const std::vector<float> label = geometry(0), slider = geometry(1), value = geometry(2);
    // The columns adjoin: 64 for the label, 256 for the slider and 64 for the value.
    EXPECT_EQ(label[0] + 64, slider[0]);
    EXPECT_EQ(slider[0] + 256, value[0]);
    EXPECT_EQ((std::vector<float>{label[2], slider[2], value[2]}), (std::vector<float>{64, 256, 64}));
    EXPECT_EQ(label[3], 24.0f);
    // y grows upwards, so each lower row has a smaller y.
    EXPECT_EQ(geometry(3)[1], label[1] - 24);
    // The settings fill rows 0 to 3 and the first derived line row 4. The first group is on row 6,
    // which leaves row 5 free for the second derived line.
    EXPECT_EQ(geometry(12)[1], label[1] - 4 * 24);
    EXPECT_EQ(geometry(13)[2], 192.0f);
    EXPECT_EQ(geometry(DlgDevSoundGroupSlider(0))[1], label[1] - 6 * 24);

    // Reopened: the last settings, the groups from the sound system's 0.
    FrFrameDestroy(dlg);
    // The settings were kept outside the dialog, so they survive its destruction. The group value
    // -1234 does not: it is read anew and is 0 again.
    dlg = FrFrameCreate(parent, 0, 0, DlgDevSoundProc, 0, nullptr);
    EXPECT_EQ(Child(dlg, 2), "2.50");
    EXPECT_EQ(Child(dlg, 8), "2000%");
    EXPECT_EQ(Child(dlg, 13), "DefMaxDist: 2000.00'");
    EXPECT_EQ(SliderValue(dlg, DlgDevSoundSettingSlider(2)), 2000);
    EXPECT_EQ(DlgDevSoundGroupVolume(5), 0);
    EXPECT_EQ(SliderValue(dlg, DlgDevSoundGroupSlider(5)), 0);
    // Reopening with changed settings does not apply them a second time.
    EXPECT_EQ(applied.size(), 4u);
    // Back to the start values for the other cases of this process.
    Slide(dlg, DlgDevSoundSettingSlider(0), 100);
    Slide(dlg, DlgDevSoundSettingSlider(1), 30);
    Slide(dlg, DlgDevSoundSettingSlider(2), 1200);
    Slide(dlg, DlgDevSoundSettingSlider(3), 90);
    Deliver();
    FrFrameDestroy(dlg);
}

using DlgDevDeathTest = DlgDevTest;

// The body of the death test. The first dialog must open normally and the second, while the first
// is still there, must end the process.
void TwoSoundDialogs(FrHandle parent) {
    FrFrameCreate(parent, 0, 0, DlgDevSoundProc, 0, nullptr);
    FrFrameCreate(parent, 0, 0, DlgDevSoundProc, 0, nullptr);
}

TEST_F(DlgDevDeathTest, ASecondSoundDialogIsFatal) {
    // In this style the child process runs the test binary again from the start, so SetUp takes
    // place there too and the dialogs get a parent of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(TwoSoundDialogs(parent), "second developer sound dialog");
}

}  // namespace
