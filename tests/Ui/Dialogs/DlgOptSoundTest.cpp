// The sound page against a fake sound system: volumes, the switches and
// their dependency, quality, the defaults and the add-on music status.
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlSlider.h"
#include "Ui/Dialogs/DlgOptSound.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Runs the sound options page against an in-memory sound system. The page reaches it through a
// table of hooks that read and write the global s, so a test sets s first, opens the page and then
// compares controls, s and stored preferences. The helpers change a control and then send its
// parent the matching notification, which makes the page act. What the page shows at opening is
// taken from s at that moment, so later changes to s need a new opening.
struct FakeSound {
    float volume[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    i32 quality = 1;
    // playWhileOff starts at 1 because its box is inverted: a freshly opened page shows the box
    // unchecked.
    u32 hw = 0, eax = 0, playWhileOff = 1, hasHw = 0, hasEax = 0, music = 0;
    u32 restores = 0;
};
FakeSound s;

// The entries are matched by position, so their order must follow the fields of DlgOptSoundHooks.
// The lambdas capture nothing and can reach the fake just because s is a global. The quality
// setter clamps to 0..4, for example 7 becomes 4 and -1 becomes 0.
const DlgOptSoundHooks kFake = {
    [](u32 c, float v) { s.volume[c] = v; },
    [](u32 c) { return s.volume[c]; },
    [](i32 q) { s.quality = q < 0 ? 0 : q > 4 ? 4 : q; },
    []() { return u32(s.quality); },
    [](u32 on) { s.hw = on; },
    []() { return s.hw; },
    [](u32 on) { s.eax = on; },
    []() { return s.eax; },
    [](u32 on) { s.playWhileOff = on; },
    []() { return s.playWhileOff; },
    []() { return s.hasHw; },
    []() { return s.hasEax; },
    []() {
        // The restored values differ from the initial ones (volumes 0.8 against 0.5, quality 2
        // against 1, playWhileOff 0 against 1), so a page that failed to read them back would be
        // noticed.
        ++s.restores;
        s.playWhileOff = s.hw = s.eax = 0;
        s.quality = 2;
        for (float& v : s.volume)
            v = 0.8f;
    },
    []() { return s.music; },
};

class DlgOptSoundTest : public CtlTest {
public:
    // The neighbours go in before PrLoad, so the preferences load with the silent callbacks in
    // place. s is a global that outlives a test and is therefore reset here, before a page can
    // read it.
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;  // the store keeps the pointer
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        s = FakeSound();
        DlgOptSoundSetHooks(&kFake);
        parent = Parent();
    }
    // The hooks and neighbours are installed globally, so they are taken out again; otherwise the
    // next test in the same program would start with them.
    void TearDown() override {
        DlgOptSoundSetHooks(nullptr);
        PrSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Open() {
        page = FrFrameCreate(parent, 0, 0, DlgOptSoundProc, 0, nullptr);
        return page;
    }
    FrHandle C(u32 id) { return FrFrameGetChild(page, id); }
    i32 Slider(u32 id) {
        // The slider writes through the pointer. If the control is missing or does not answer, -1
        // remains, which no expected value equals.
        i32 v = -1;
        FrFrameSend(C(id), CTL_SLIDER_MSG_GET_VALUE, FrParam(&v), 0);
        return v;
    }
    // Setting the value changes the control, and the notification tells the page that the user did
    // it. Both are needed: the first for what is shown, the second for what is stored.
    void Slide(u32 id, i32 v) {
        FrFrameSend(C(id), CTL_SLIDER_MSG_SET_VALUE, FrParam(v), 0);
        FrFrameNotifyParent(C(id), CTL_SLIDER_CHANGED, FrParam(v), 0);
    }
    // Works like Slide, but the new state is carried by the choice of notification and not by a
    // parameter.
    void Check(u32 id, bool on) {
        FrFrameSend(C(id), CTL_BTN_MSG_SET_CHECKED, on, 0);
        FrFrameNotifyParent(C(id), on ? CTL_BTN_CHECKED : CTL_BTN_UNCHECKED, 0, 0);
    }
    bool Checked(u32 id) { return CtlBtnIsChecked(C(id)) != 0; }
    bool Enabled(u32 id) { return FrFrameIsEnabled(C(id)) != 0; }

    FrHandle parent = 0, page = 0;
};

TEST_F(DlgOptSoundTest, VolumeSlidersSetTheirCategoryAndStore) {
    // Set before Open, since the page takes its slider positions from the hooks while it is built.
    s.volume[2] = 0.333f;
    Open();
    EXPECT_EQ(Slider(DlgOptSoundVolumeGet(4)->slider), 33);  // category 2, truncated
    for (u32 k = 0; k < DLG_OPTSND_VOLUMES; ++k) {
        const DlgOptSoundVolume* v = DlgOptSoundVolumeGet(k);
        Slide(v->slider, 100);
        // 100 maps to exactly 1.0, so plain equality holds. 7 maps to 0.07, which has no exact
        // float form and needs the tolerant comparison below.
        EXPECT_EQ(s.volume[v->category], 1.0f) << k;
        EXPECT_EQ(PrGetValue(v->pref), 100u) << k;
        Slide(v->slider, 7);
        EXPECT_FLOAT_EQ(s.volume[v->category], 0.07f) << k;
        EXPECT_EQ(PrGetValue(v->pref), 7u) << k;
    }
    // Categories 0, 4, 1, 3, 2 are the value preferences 24 to 28.
    const u32 prefOf[5] = {24, 26, 28, 27, 25};
    // prefOf is indexed by category and not by slider position: category 1 belongs to preference
    // 26 and category 4 to preference 25.
    for (u32 k = 0; k < DLG_OPTSND_VOLUMES; ++k)
        EXPECT_EQ(DlgOptSoundVolumeGet(k)->pref, prefOf[DlgOptSoundVolumeGet(k)->category]);

    Slide(DLG_OPTSND_QUALITY, 4);
    EXPECT_EQ(s.quality, 4);
    EXPECT_EQ(PrGetValue(19), 4u);
    // The play-while-off box is inverted.
    EXPECT_FALSE(Checked(DLG_OPTSND_PLAY_WHILE_OFF));
    // Flag 55 and the hook both hold the uninverted meaning, so checking the box writes 0 to each
    // and unchecking it writes 1.
    Check(DLG_OPTSND_PLAY_WHILE_OFF, true);
    EXPECT_EQ(s.playWhileOff, 0u);
    EXPECT_EQ(PrGetFlag(55), 0u);
    Check(DLG_OPTSND_PLAY_WHILE_OFF, false);
    EXPECT_EQ(s.playWhileOff, 1u);
    EXPECT_EQ(PrGetFlag(55), 1u);
}

TEST_F(DlgOptSoundTest, HardwareAndEaxFollowTheDevice) {
    // Without a capable device 16 stays disabled and unchecked, and 17 follows.
    s.hw = 1;
    s.eax = 0;
    s.hasEax = 1;
    Open();
    EXPECT_FALSE(Enabled(DLG_OPTSND_HARDWARE_3D));
    EXPECT_FALSE(Checked(DLG_OPTSND_HARDWARE_3D));
    // The device abilities are read when the page is built, so the changed values below need a new
    // page.
    FrFrameDestroy(page);

    s.hasHw = 1;
    s.hw = 0;
    Open();
    EXPECT_TRUE(Enabled(DLG_OPTSND_HARDWARE_3D));
    // hasEax is still 1 from above, so it is the unchecked hardware box, not the device, that
    // disables this one.
    EXPECT_FALSE(Enabled(DLG_OPTSND_EAX));
    Check(DLG_OPTSND_HARDWARE_3D, true);
    EXPECT_EQ(s.hw, 1u);
    EXPECT_EQ(PrGetFlag(56), 1u);
    EXPECT_TRUE(Enabled(DLG_OPTSND_EAX));
    Check(DLG_OPTSND_EAX, true);
    EXPECT_EQ(s.eax, 1u);
    EXPECT_EQ(PrGetFlag(54), 1u);
    // Turning 16 off unchecks 17 without changing flag 54.
    Check(DLG_OPTSND_HARDWARE_3D, false);
    EXPECT_FALSE(Enabled(DLG_OPTSND_EAX));
    EXPECT_FALSE(Checked(DLG_OPTSND_EAX));
    EXPECT_EQ(s.hw, 0u);
    EXPECT_EQ(PrGetFlag(56), 0u);
    // The preference keeps the user's choice although the box is now unchecked, so it is not lost
    // with the hardware switch.
    EXPECT_EQ(PrGetFlag(54), 1u);
}

TEST_F(DlgOptSoundTest, RestoreDefaultsShowsAndStoresTheSoundSystemsValues) {
    s.hasHw = 1;
    Open();
    // Both switches are first moved to the opposite of the defaults, so that the zero flags
    // checked below can come from nothing but the restore.
    Check(DLG_OPTSND_HARDWARE_3D, true);
    Check(DLG_OPTSND_PLAY_WHILE_OFF, false);
    FrFrameNotifyParent(C(DLG_OPTSND_DEFAULTS), CTL_BTN_CLICKED, 0, 0);
    EXPECT_EQ(s.restores, 1u);
    for (u32 k = 0; k < DLG_OPTSND_VOLUMES; ++k) {
        // 0.8 from the restored fake becomes slider position 80, and the same number is stored as
        // the preference.
        EXPECT_EQ(Slider(DlgOptSoundVolumeGet(k)->slider), 80) << k;
        EXPECT_EQ(PrGetValue(DlgOptSoundVolumeGet(k)->pref), 80u) << k;
    }
    EXPECT_EQ(Slider(DLG_OPTSND_QUALITY), 2);
    EXPECT_EQ(PrGetValue(19), 2u);
    EXPECT_EQ(PrGetFlag(56), 0u);
    EXPECT_EQ(PrGetFlag(54), 0u);
    EXPECT_EQ(PrGetFlag(55), 0u);
    EXPECT_FALSE(Checked(DLG_OPTSND_HARDWARE_3D));
    EXPECT_TRUE(Checked(DLG_OPTSND_PLAY_WHILE_OFF));
}

TEST_F(DlgOptSoundTest, ControlsStackFromTheTop) {
    Open();
    FrSize measured{0, 0};
    // The page is measured in a 400 wide and 2000 high space, then given exactly the height it
    // asked for. The layout pass has to run before positions are read.
    FrFrameMeasure(&measured, page, {400, 2000});
    EXPECT_GT(measured.height, 0.0f);
    FrFrameSetRect(page, {0, 0}, {400, measured.height});
    FrRectRelayoutPass();
    auto y = [this](u32 id) {
        FrPoint pos{};
        FrSize size{}, parentSize{};
        u32 flags = 0;
        FrFrameGetGeometry(C(id), &pos, &size, &parentSize, &flags);
        return pos.y;
    };
    // Each later control lies lower; the quality ends share one row.
    const u32 order[] = {0, 1, 2, 9, 10, 11, 12, 14, 15, 16, 17, 18};
    // y grows upwards, so a control further down the page has the smaller value.
    for (u32 i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        EXPECT_LT(y(order[i]), y(order[i - 1])) << order[i];
    EXPECT_EQ(y(DLG_OPTSND_QUALITY_LOW), y(DLG_OPTSND_QUALITY_HIGH));
}

TEST_F(DlgOptSoundTest, MusicStatusLooks) {
    struct Case {
        u32 state;
        bool shown;
        u32 image, text;
    } cases[] = {{0, false, 0, 0}, {1, true, 1, 481}, {2, true, 3, 482}, {3, true, 0, 483},
                 {4, false, 0, 0}};
    for (const Case& c : cases) {
        // 99 is no valid answer in the table, so an output left unwritten for a shown state fails
        // the comparison. For hidden states the outputs are not looked at.
        u32 image = 99, text = 99;
        EXPECT_EQ(DlgSoundMusicStatusLook(c.state, &image, &text), c.shown) << c.state;
        if (c.shown) {
            EXPECT_EQ(image, c.image);
            EXPECT_EQ(text, c.text);
        }
    }
    // Nothing is shown for an unknown state; a known one gets its icon.
    Open();
    // s.music is 0 here, one of the states without a look, so the status control has no child 0.
    EXPECT_FALSE(FrFrameGetChild(C(DLG_OPTSND_MUSIC_STATUS), 0));
    FrFrameDestroy(page);
    s.music = 2;
    Open();
    EXPECT_TRUE(FrFrameGetChild(C(DLG_OPTSND_MUSIC_STATUS), 0));
}

}  // namespace
