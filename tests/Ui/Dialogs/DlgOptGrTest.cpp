// The graphics options page and the advanced graphics dialog against a
// scripted device, recording detail services and the real preference store.
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/Const.h"
#include "Ui/Dialogs/DlgOptGr.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

struct Mode {
    u32 w, h, bits, rate;
};

// The state behind the fake device and the fake services: what they answer, what the page has set
// through them, and counts of the calls whose number matters.
struct World {
    std::vector<Mode> modes;
    // With {0, 1} the first validation is refused and the second accepted; the third and later
    // ones are accepted as well.
    std::vector<u32> validateAnswers;  // taken in turn; 1 after the last
    u32 validations = 0;
    u32 backend = 3;
    u32 terrain = 2, environment = 1, shadow = 2, post = 0;
    u32 reapplied = 0;
    std::vector<std::string> alerts;
    u32 quits = 0;
};
// The callbacks carry no context of their own, so they reach the running fixture's world through
// this pointer. It is set in SetUp before they are installed and cleared after they are no longer
// needed.
World* w_ = nullptr;

u32 EnumMode(HGrDevice, u32 adapter, u32 i, u32* w, u32* h, u32* bits, u32* rate) {
    EXPECT_EQ(adapter, 0u);
    // Returning 0 past the last mode is what ends the caller's enumeration.
    if (i >= w_->modes.size())
        return 0;
    const Mode& m = w_->modes[i];
    *w = m.w;
    *h = m.h;
    *bits = m.bits;
    *rate = m.rate;
    return 1;
}
u32 ValidateNow(HGrDevice) {
    // The count before this call is the index of the answer, so a test that scripts new answers
    // midway must also set validations back to 0.
    const u32 n = w_->validations++;
    return n < w_->validateAnswers.size() ? w_->validateAnswers[n] : 1;
}
u32 Backend(HGrDevice) {
    return w_->backend;
}

// Matched to the struct by position, so the order must follow its members. Kind 2 is the terrain
// detail and any other kind the environment. An alert is kept as its text, a bar and its flags, so
// one string comparison covers both.
const DlgGrServices kServices = {
    [](u32 kind) { return kind == 2 ? w_->terrain : w_->environment; },
    [](u32 kind, u32 v) { (kind == 2 ? w_->terrain : w_->environment) = v; },
    [] { ++w_->reapplied; },
    [] { w_->post = 1; },
    [] { w_->post = 0; },
    [] { return w_->post; },
    [] { return w_->shadow; },
    [](u32 v) { w_->shadow = v; },
    [](const char* text, u32 flags) { w_->alerts.push_back(std::string(text) + "|" + std::to_string(flags)); },
    [] { ++w_->quits; },
};

class DlgOptGrTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        world = World{};
        // The list mixes usable modes with ones the page must drop: a 16-bit one, widths or
        // heights just under 800 and 600, 640 x 480, and a repeated 1280 x 1024 at 60. The 24-bit
        // mode is deep enough to stay.
        world.modes = {
            {1024, 768, 32, 75}, {1280, 1024, 32, 85}, {1024, 768, 16, 85}, {800, 600, 32, 60},
            {799, 600, 32, 60},  {800, 599, 32, 60},   {640, 480, 32, 60},  {1280, 1024, 32, 60},
            {1024, 768, 32, 60}, {1280, 1024, 32, 60}, {1280, 720, 32, 60}, {1600, 1200, 24, 60},
        };
        w_ = &world;
        // Starting from the installed table keeps the other operations working; three entries are
        // replaced.
        m_ops = FrGr();
        m_ops.deviceEnumMode = EnumMode;
        m_ops.deviceValidateNow = ValidateNow;
        m_ops.deviceGetBackend = Backend;
        // The address of the table is handed over, so it is a member that lives as long as the
        // test and not a local of SetUp.
        FrGraphicsInstall(&m_ops);
        DlgGrSetServices(&kServices);
        parent = Parent();
    }
    void TearDown() override {
        if (page)
            FrFrameDestroy(page);
        // Pending work is run after the page is destroyed but while the services and the world
        // still exist for it to use.
        Deliver();
        DlgGrSetServices(nullptr);
        PrSetNeighbours(nullptr);
        w_ = nullptr;
        CtlTest::TearDown();
    }

public:
    // The settings of one bank, indexed by number. In these tests bank 0 holds the full-screen
    // settings and bank 2 the windowed ones.
    u32* Bank(u32 b) { return Rec().banks[b]; }
    FrHandle Open() {
        page = FrFrameCreate(parent, 0, 1, DlgOptGrProc, 0, nullptr);
        return page;
    }
    FrHandle Kid(u32 id) { return FrFrameGetChild(page, id); }
    // The advanced dialog is embedded in the page, so its controls are one level deeper and have
    // to be fetched through it.
    FrHandle Adv(u32 id) { return FrFrameGetChild(Kid(DLG_OPTGR_ADVANCED), id); }
    // The player's choice in a list: selection, then its notification.
    static void Choose(FrHandle list, i32 index) {
        FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(index), 0);
        FrFrameNotifyParent(list, CTL_DROP_SELECTED, FrParam(index), 0);
    }
    static void Slide(FrHandle s, i32 value) {
        FrFrameSend(s, CTL_SLIDER_MSG_SET_VALUE, FrParam(value), 0);
        FrFrameNotifyParent(s, CTL_SLIDER_CHANGED, FrParam(value), 0);
    }
    static i32 SliderValue(FrHandle s) {
        // Starting at -1 makes a message that was not answered stand out from a slider at 0.
        i32 v = -1;
        FrFrameSend(s, CTL_SLIDER_MSG_GET_VALUE, FrParam(&v), 0);
        return v;
    }
    static std::vector<u32> Data(FrHandle list) {
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            out.push_back(CtlDropListGetItemData(list, i32(i)));
        return out;
    }
    static i32 Sel(FrHandle list) { return CtlDropListGetSelection(list); }
    // The data of the chosen row, or -1 with no selection. Sel gives the row number instead, and
    // the two differ in most lists: in {0, 60, 75} row 2 carries 75.
    static i32 DataSel(FrHandle list) {
        const i32 s = Sel(list);
        return s < 0 ? -1 : i32(CtlDropListGetItemData(list, s));
    }
    // Committed choices of the three mode lists.
    std::vector<u32> Committed() {
        // The page keeps the last confirmed row of each list as that list's user data. While a
        // confirmation is open these differ from Shown, and they are what a revert goes back to.
        return {FrFrameGetUserData(Kid(DLG_OPTGR_RESOLUTION)),
                FrFrameGetUserData(Kid(DLG_OPTGR_REFRESH)),
                FrFrameGetUserData(Kid(DLG_OPTGR_MULTISAMPLE))};
    }
    std::vector<i32> Shown() {
        return {Sel(Kid(DLG_OPTGR_RESOLUTION)), Sel(Kid(DLG_OPTGR_REFRESH)),
                Sel(Kid(DLG_OPTGR_MULTISAMPLE))};
    }
    // Advances the timers in quarter seconds, so 14.5 gives 58 ticks. Small steps let a countdown
    // pass through its stages instead of jumping over them.
    void Clock(float seconds) {
        for (float t = 0; t < seconds; t += 0.25f)
            FrTimerTickAll(0.25f);
    }

    World world;
    FrGraphicsOps m_ops{};
    FrHandle parent = 0, page = 0;
};

TEST_F(DlgOptGrTest, ModeListKeepsDeepLargeModesGroupedAndSelectsTheCurrentOne) {
    // The current mode is 1024 x 768 at 75 Hz in bank 0, which is then made the active bank.
    Bank(0)[10] = 1024;
    Bank(0)[11] = 768;
    Bank(0)[8] = 75;
    Rec().activeBank = 0;
    Open();
    struct Row {
        u32 bank, w, h;
        std::vector<u32> rates;
    };
    // Row 0 is the windowed entry. The rest are ordered by width and then height, with rate 0
    // ahead of the real ones. 1024 x 768 has no 85, because that rate exists at 16 bits alone, and
    // the doubled 60 of 1280 x 1024 appears once.
    const std::vector<Row> expected = {
        {2, 0, 0, {0}},
        {0, 800, 600, {0, 60}},
        {0, 1024, 768, {0, 60, 75}},
        {0, 1280, 720, {0, 60}},
        {0, 1280, 1024, {0, 60, 85}},
        {0, 1600, 1200, {0, 60}},
    };
    // Asserted, because the loop below reads the page's modes by these indices.
    ASSERT_EQ(DlgOptGrModeCount(page), expected.size());
    for (u32 i = 0; i < expected.size(); ++i) {
        const DlgOptGrMode m = DlgOptGrModeAt(page, i);
        EXPECT_EQ(m.bank, expected[i].bank) << i;
        EXPECT_EQ(m.width, expected[i].w) << i;
        EXPECT_EQ(m.height, expected[i].h) << i;
        std::vector<u32> rates;
        for (u32 k = 0; k < m.rateCount; ++k)
            rates.push_back(DlgOptGrRate(page, m.firstRate + k));
        EXPECT_EQ(rates, expected[i].rates) << i;
    }
    EXPECT_EQ(Data(Kid(DLG_OPTGR_RESOLUTION)).size(), expected.size());
    EXPECT_EQ(Sel(Kid(DLG_OPTGR_RESOLUTION)), 2);
    EXPECT_EQ(Data(Kid(DLG_OPTGR_REFRESH)), (std::vector<u32>{0, 60, 75}));
    EXPECT_EQ(DataSel(Kid(DLG_OPTGR_REFRESH)), 75);
    EXPECT_TRUE(FrFrameIsEnabled(Kid(DLG_OPTGR_REFRESH)));
    // Opening on the current mode counts as confirmed: row 2 is 1024 x 768 and row 2 of its rates
    // is 75.
    EXPECT_EQ(Committed(), (std::vector<u32>{2, 2, 0}));
    FrFrameDestroy(page);
    // The handle is cleared so that TearDown does not destroy the page a second time.
    page = 0;

    // A full-screen size the list lacks, and the windowed bank: row 0.
    for (u32 bank : {0u, 2u}) {
        Bank(0)[10] = 1920;
        Bank(0)[11] = 1080;
        Rec().activeBank = bank;
        Open();
        EXPECT_EQ(Sel(Kid(DLG_OPTGR_RESOLUTION)), 0) << bank;
        // Without a matching full-screen mode the rate list shrinks to the single entry 0, and
        // with nothing to choose from it is disabled.
        EXPECT_EQ(Data(Kid(DLG_OPTGR_REFRESH)), std::vector<u32>{0}) << bank;
        EXPECT_EQ(Sel(Kid(DLG_OPTGR_REFRESH)), 0) << bank;
        EXPECT_FALSE(FrFrameIsEnabled(Kid(DLG_OPTGR_REFRESH))) << bank;
        FrFrameDestroy(page);
        page = 0;
    }
}

TEST_F(DlgOptGrTest, NewFullScreenModeWaitsForConfirmationAndRevertsWhenTheCountRunsOut) {
    Open();  // windowed
    ASSERT_EQ(Shown(), (std::vector<i32>{0, 0, 0}));
    Choose(Kid(DLG_OPTGR_RESOLUTION), 2);  // 1024 x 768
    EXPECT_EQ(Rec().activeBank, 0u);
    EXPECT_EQ(Bank(0)[10], 1024u);
    EXPECT_EQ(Bank(0)[11], 768u);
    EXPECT_EQ(world.validations, 1u);
    ASSERT_TRUE(Kid(DLG_OPTGR_CONFIRM));
    // The device already runs the new mode, but the committed rows stay at the old one until the
    // player confirms.
    EXPECT_EQ(Committed(), (std::vector<u32>{0, 0, 0}));
    // Row 2 of the rates {0, 60, 75}. Another change while the question is open is applied at once
    // and must leave the question open.
    Choose(Kid(DLG_OPTGR_REFRESH), 2);  // 75 Hz, still waiting
    EXPECT_EQ(Bank(0)[8], 75u);
    // The preference is written when the setting is applied, not when it is confirmed.
    EXPECT_EQ(PrGetValue(13), 75u);
    ASSERT_TRUE(Kid(DLG_OPTGR_CONFIRM));

    // The question must still be there after 14.5 seconds and be gone by 16.5, which leaves room
    // for the last tick and the closing.
    Clock(14.5f);
    EXPECT_TRUE(Kid(DLG_OPTGR_CONFIRM));
    EXPECT_EQ(Rec().activeBank, 0u);
    Clock(2.0f);
    EXPECT_FALSE(Kid(DLG_OPTGR_CONFIRM));
    // The revert goes to the last committed choice, windowed, and not to the step before the
    // refresh change, which was never confirmed either.
    EXPECT_EQ(Rec().activeBank, 2u);
    EXPECT_EQ(Shown(), (std::vector<i32>{0, 0, 0}));
    EXPECT_EQ(Data(Kid(DLG_OPTGR_REFRESH)), std::vector<u32>{0});
    EXPECT_FALSE(FrFrameIsEnabled(Kid(DLG_OPTGR_REFRESH)));
    EXPECT_EQ(Committed(), (std::vector<u32>{0, 0, 0}));

    // Accepted: the choice becomes the committed one.
    Choose(Kid(DLG_OPTGR_RESOLUTION), 4);  // 1280 x 1024
    const FrHandle box = Kid(DLG_OPTGR_CONFIRM);
    ASSERT_TRUE(box);
    // The click goes to the button inside the message box, so the answer takes the same path as
    // the player's.
    FrFrameSend(FrFrameGetChild(box, DLG_MSG_BUTTON_6), CTL_BTN_MSG_CLICK, 0, 0);
    // The box is given time to close and report its answer before the result is checked.
    Clock(1.0f);
    EXPECT_FALSE(Kid(DLG_OPTGR_CONFIRM));
    EXPECT_EQ(Rec().activeBank, 0u);
    EXPECT_EQ(Bank(0)[10], 1280u);
    // The new resolution is row 4. The rate falls back to row 0, because a rate row of the former
    // mode means nothing in the new list.
    EXPECT_EQ(Committed(), (std::vector<u32>{4, 0, 0}));

    // Back to windowed asks nothing.
    const u32 before = world.validations;
    Choose(Kid(DLG_OPTGR_RESOLUTION), 0);
    EXPECT_FALSE(Kid(DLG_OPTGR_CONFIRM));
    EXPECT_EQ(Rec().activeBank, 2u);
    // The change to windowed is validated once like the others; it just needs no confirmation.
    EXPECT_EQ(world.validations, before + 1);
    EXPECT_EQ(Committed(), (std::vector<u32>{0, 0, 0}));
    EXPECT_TRUE(world.alerts.empty());
}

TEST_F(DlgOptGrTest, RefusedSettingsFallBackAndARefusedFallBackQuits) {
    Open();
    // Refused once: the old mode comes back and a message box says so.
    world.validateAnswers = {0, 1};
    Choose(Kid(DLG_OPTGR_RESOLUTION), 2);
    EXPECT_EQ(Rec().activeBank, 2u);
    EXPECT_EQ(Shown(), (std::vector<i32>{0, 0, 0}));
    EXPECT_FALSE(Kid(DLG_OPTGR_CONFIRM));
    EXPECT_TRUE(FrFrameGetChild(page, 1));
    EXPECT_TRUE(world.alerts.empty());
    EXPECT_EQ(world.quits, 0u);

    // Refused twice: the embedded alert, then quit, and no message box.
    FrFrameDestroy(FrFrameGetChild(page, 1));
    // The answers are indexed by this count; without the reset both validations would run past the
    // new list and be accepted.
    world.validations = 0;
    world.validateAnswers = {0, 0};
    Choose(Kid(DLG_OPTGR_RESOLUTION), 3);
    // The expected string is built as the alert service records it, here with flags 1.
    EXPECT_EQ(world.alerts, std::vector<std::string>{std::string(ConstTxtEmbGet(60)) + "|1"});
    EXPECT_EQ(world.quits, 1u);
    EXPECT_FALSE(FrFrameGetChild(page, 1));
    EXPECT_FALSE(Kid(DLG_OPTGR_CONFIRM));
}

TEST_F(DlgOptGrTest, QualityPresetsReachDeviceDetailsAndPreferences) {
    Open();
    struct Want {
        u32 terrain, env, shader, filter, shadow, lod, post, playerRes;
    };
    // One row per slider position, from lowest to highest. Positions 2 and 3 differ in
    // environment, filter, shadow and player resolution, while terrain, shader and post-processing
    // are already the same.
    const Want table[4] = {
        {1, 0, 1, 0, 1, 1, 0, 0},
        {2, 1, 2, 0, 2, 0, 0, 0},
        {3, 2, 3, 0, 2, 0, 1, 0},
        {3, 3, 3, 1, 3, 0, 1, 1},
    };
    // The positions are visited up and down, so settings have to be lowered as well as raised:
    // post-processing goes on, off, on and off again.
    for (u32 pos : {3u, 0u, 2u, 1u}) {
        const Want& w = table[pos];
        Slide(Kid(DLG_OPTGR_QUALITY), i32(pos));
        // Both banks take the preset, so switching between windowed and full screen later does not
        // change the quality.
        for (u32 bank : {0u, 2u}) {
            EXPECT_EQ(Bank(bank)[9], w.shader) << pos;
            EXPECT_EQ(Bank(bank)[12], w.filter) << pos;
            EXPECT_EQ(Bank(bank)[13], w.lod) << pos;
        }
        EXPECT_EQ(world.terrain, w.terrain) << pos;
        EXPECT_EQ(world.environment, w.env) << pos;
        EXPECT_EQ(world.shadow, w.shadow) << pos;
        EXPECT_EQ(world.post, w.post) << pos;
        EXPECT_EQ(PrGetChoice(5), i32(w.terrain)) << pos;
        EXPECT_EQ(PrGetChoice(2), i32(w.env)) << pos;
        EXPECT_EQ(PrGetChoice(3), i32(w.shader)) << pos;
        EXPECT_EQ(PrGetChoice(4), i32(w.shadow)) << pos;
        EXPECT_EQ(PrGetValue(23), w.filter) << pos;
        EXPECT_EQ(PrGetValue(22), w.lod) << pos;
        EXPECT_EQ(PrGetFlag(44), w.post) << pos;
        EXPECT_EQ(PrGetFlag(82), w.playerRes) << pos;
        // The open advanced dialog shows the preset.
        EXPECT_EQ(DataSel(Adv(DLG_GR_TERRAIN)), i32(w.terrain)) << pos;
        EXPECT_EQ(DataSel(Adv(DLG_GR_SHADOW)), i32(w.shadow)) << pos;
    }
    // Four presets cause four reapplications: the details are reapplied once per preset and not
    // once per setting.
    EXPECT_EQ(world.reapplied, 4u);
}

TEST_F(DlgOptGrTest, QualitySliderPlacedFromTheDetailsShowsThreeOnlyAtTheTop) {
    // These cases fit one rule: the terrain level less one, raised to 2 by post-processing, and 3
    // whenever environment and shadow are both 3. So {1, 0, 0, 1} gives 2 and {1, 3, 3, 0} gives 3
    // despite the low terrain.
    struct Case {
        u32 terrain, env, shadow, post;
        i32 pos;
    } cases[] = {
        {1, 3, 2, 0, 0}, {2, 0, 0, 0, 1}, {3, 3, 2, 1, 2}, {1, 0, 0, 1, 2},
        {3, 2, 3, 0, 2}, {1, 3, 3, 0, 3}, {3, 3, 3, 1, 3},
        // Stored terrain choices 0 and 4 take the nearest level.
        {0, 0, 0, 0, 0}, {4, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        world.terrain = c.terrain;
        world.environment = c.env;
        world.shadow = c.shadow;
        world.post = c.post;
        Open();
        EXPECT_EQ(SliderValue(Kid(DLG_OPTGR_QUALITY)), c.pos) << c.terrain << c.env << c.shadow;
        // The terrain list has no entry for 0 or 4, so the dialog must show the nearest level, 1
        // or 3.
        EXPECT_EQ(DataSel(Adv(DLG_GR_TERRAIN)), i32(DlgGrTerrainLevel(c.terrain)));
        FrFrameDestroy(page);
        page = 0;
    }
}

TEST_F(DlgOptGrTest, AntialiasingOffersCapableLevelsAndFollowsTheInputMethod) {
    // Each capability bit adds a level: 0x100 gives 1 and 0x400 gives 3, while 0x200 for level 2
    // is absent. Level 0 is offered in any case.
    Bank(0)[18] = 0x100 | 0x400;
    Bank(2)[5] = 3;
    Open();
    const FrHandle list = Kid(DLG_OPTGR_MULTISAMPLE);
    EXPECT_EQ(Data(list), (std::vector<u32>{0, 1, 3}));
    // The active level is 3, which sits in row 2 because level 2 is left out.
    EXPECT_EQ(Sel(list), 2);
    EXPECT_TRUE(FrFrameIsEnabled(list));
    Choose(list, 1);
    // The windowed bank is active, yet the choice goes into the full-screen bank too.
    EXPECT_EQ(Bank(2)[5], 1u);
    EXPECT_EQ(Bank(0)[5], 1u);
    EXPECT_EQ(PrGetChoice(1), 1);

    // In full screen a Chinese input method turns antialiasing off.
    Rec().activeBank = 0;
    Bank(0)[2] = 1;
    Bank(0)[5] = 0;
    // All three levels are now possible, but the page has not been told; the list length shows
    // below whether a broadcast refreshed it.
    Bank(0)[18] = 0x700;
    // The second field is the kind of input method; 2 must leave the list as it is, and 3 triggers
    // the refresh.
    FrImeLanguageRecord other{0, 2};
    FrMsgBroadcastInternal(FR_MSG_IME_LANGUAGE, FrParam(&other), 0);
    EXPECT_EQ(Data(list).size(), 3u);  // not refreshed for other kinds
    FrImeLanguageRecord chinese{0, 3};
    FrMsgBroadcastInternal(FR_MSG_IME_LANGUAGE, FrParam(&chinese), 0);
    EXPECT_EQ(Data(list), (std::vector<u32>{0, 1, 2, 3}));
    EXPECT_EQ(Sel(list), 0);
    EXPECT_FALSE(FrFrameIsEnabled(list));
}

TEST_F(DlgOptGrTest, TextSizeListNeedsAScreenOfAtLeast801By601) {
    Open();
    const FrHandle list = Kid(DLG_OPTGR_SCALE);
    EXPECT_TRUE(FrFrameIsEnabled(list));
    Choose(list, 3);
    // Row 3 stands for step 2, and the preference stores the step, not the row.
    EXPECT_EQ(FrGetFontSizeStep(), 2);
    EXPECT_EQ(PrGetChoice(6), 2);
    struct Case {
        u32 w, h;
        // Both sides have to exceed the limit: 800 x 1200 fails by its width alone and 1600 x 600
        // by its height alone.
        bool enabled;
    } cases[] = {{800, 1200, false}, {1600, 600, false}, {801, 601, true}, {640, 480, false},
                 {1600, 1200, true}};
    for (const Case& c : cases) {
        FrScreenSetSize(c.w, c.h);
        EXPECT_EQ(FrFrameIsEnabled(list) != 0, c.enabled) << c.w << "x" << c.h;
        // A small screen shows row 0, but the player's choice is not lost: row 3 comes back as
        // soon as the screen is large enough again.
        EXPECT_EQ(Sel(list), c.enabled ? 3 : 0) << c.w << "x" << c.h;
    }
    // The step is not part of the fixture's state, so it is set back by hand for the tests that
    // follow.
    FrSetFontSizeStep(0);
}

TEST(DlgGrGamma, PositionAndDeviceGammaBothWays) {
    EXPECT_EQ(DlgGrPositionFromGamma(0), 166);  // unset counts as 1.0
    EXPECT_EQ(DlgGrPositionFromGamma(65536), 166);
    // Gamma is a 16.16 fixed-point number. On a straight line from 0.5 to 3.5, position 166 gives
    // 0.998 and 1.0 falls between 166 and 167, hence the tolerance.
    EXPECT_NEAR(double(DlgGrGammaFromPosition(166)) / 65536.0, 1.0, 0.003);
    EXPECT_EQ(DlgGrGammaFromPosition(0), 32768u);
    EXPECT_EQ(DlgGrGammaFromPosition(1000), 32768u + 196608u);
    // Each position has to survive the trip to gamma and back, or the slider would shift when the
    // dialog is loaded again.
    for (i32 p = 0; p <= 1000; ++p)
        ASSERT_EQ(DlgGrPositionFromGamma(DlgGrGammaFromPosition(p)), p);
    // A profile gamma below 0.5 or above 3.5 stays on the slider.
    EXPECT_EQ(DlgGrPositionFromGamma(16384), 0);
    // Only an exact 0 counts as unset; 1 is a real, very small gamma and ends up at the bottom.
    EXPECT_EQ(DlgGrPositionFromGamma(1), 0);
    EXPECT_EQ(DlgGrPositionFromGamma(0xFFFFFFFFu), 1000);
    EXPECT_EQ(DlgGrTerrainLevel(0), 1u);
    EXPECT_EQ(DlgGrTerrainLevel(2), 2u);
    EXPECT_EQ(DlgGrTerrainLevel(4), 3u);
}

TEST_F(DlgOptGrTest, AdvancedDialogReadsBackAndWritesOnlyWhatChanged) {
    Bank(0)[4] = 16384;  // gamma 0.25 from the profile
    Bank(2)[9] = 2;
    Bank(2)[13] = 1;
    Bank(0)[15] = 0;
    Open();
    // The slider shows the stored 0.25 at its lowest position, but merely showing it must not
    // write 0.5 back, as the check after the terrain change confirms.
    EXPECT_EQ(SliderValue(Adv(DLG_GR_GAMMA)), 0);
    EXPECT_EQ(DataSel(Adv(DLG_GR_SHADER)), 2);
    EXPECT_EQ(DataSel(Adv(DLG_GR_TEXTURE)), 1);
    EXPECT_TRUE(FrFrameIsEnabled(Adv(DLG_GR_POST_PROCESS)));
    EXPECT_TRUE(Adv(DLG_GR_INTERFACE));

    // A terrain change leaves shader, texture, vsync and gamma alone.
    Bank(2)[9] = 7;
    Bank(2)[13] = 7;
    // Row 2 is terrain level 3, since the levels start at 1.
    Choose(Adv(DLG_GR_TERRAIN), 2);
    EXPECT_EQ(world.terrain, 3u);
    EXPECT_EQ(PrGetChoice(5), 3);
    EXPECT_EQ(Bank(2)[9], 7u);
    EXPECT_EQ(Bank(2)[13], 7u);
    EXPECT_EQ(Bank(0)[4], 16384u);
    EXPECT_EQ(world.reapplied, 1u);
    Choose(Adv(DLG_GR_SHADER), 0);
    EXPECT_EQ(Bank(2)[9], 1u);
    EXPECT_EQ(PrGetChoice(3), 1);
    // The texture value is still 7, so the shader list too writes its own setting and no other.
    EXPECT_EQ(Bank(2)[13], 7u);
    Slide(Adv(DLG_GR_GAMMA), 500);
    EXPECT_EQ(Bank(0)[4], DlgGrGammaFromPosition(500));
    EXPECT_EQ(PrGetValue(8), DlgGrGammaFromPosition(500));
    FrFrameSend(Adv(DLG_GR_VSYNC), CTL_BTN_MSG_SET_CHECKED, 1, 0);
    FrFrameNotifyParent(Adv(DLG_GR_VSYNC), CTL_BTN_CHECKED, 0, 0);
    EXPECT_EQ(Bank(0)[15], 1u);
    EXPECT_EQ(PrGetFlag(65), 1u);

    // Auto-detect: the recommended values, vsync on, player resolution off.
    PrRecommendedGraphics rec{};
    PrGetRecommendedGraphics(true, &rec);
    // The player resolution flag and vsync are first set to the opposite of what auto-detect
    // should leave, so the checks cannot pass by chance.
    PrSetFlag(82, 1);
    Bank(0)[15] = 0;
    FrFrameNotifyParent(Adv(DLG_GR_AUTO_DETECT), CTL_BTN_CLICKED, 0, 0);
    EXPECT_EQ(world.environment, rec.reflections);
    EXPECT_EQ(world.shadow, rec.shadowQuality);
    // The recommendation is limited to the levels the list offers, like a stored choice.
    EXPECT_EQ(world.terrain, DlgGrTerrainLevel(rec.terrainQuality));
    EXPECT_EQ(Bank(2)[13], rec.textureLod);
    EXPECT_EQ(Bank(2)[12], rec.advancedShaders);
    EXPECT_EQ(world.post, rec.postProcess);
    EXPECT_EQ(Bank(0)[15], 1u);
    EXPECT_EQ(PrGetFlag(65), 1u);
    EXPECT_EQ(PrGetFlag(82), 0u);
    EXPECT_EQ(SliderValue(Adv(DLG_GR_GAMMA)), 166);
    // The stored gamma is computed from the slider position, so it is the value for 166 and not
    // exactly 65536.
    EXPECT_EQ(Bank(0)[4], DlgGrGammaFromPosition(166));
    // Reloading reads the settings back into the controls, and the slider must not drift when it
    // does.
    FrFrameSend(Kid(DLG_OPTGR_ADVANCED), DLG_GR_MSG_RELOAD, 0, 0);
    EXPECT_EQ(SliderValue(Adv(DLG_GR_GAMMA)), 166);
}

TEST_F(DlgOptGrTest, PostProcessingOnlyOnTheNewerBackEnd) {
    struct Case {
        u32 backend;
        bool postEnabled, interfaceText;
    } cases[] = {{2, false, true}, {3, true, true}, {4, false, false}};
    for (const Case& c : cases) {
        world.backend = c.backend;
        // The pass with back end 3 leaves post-processing on, so it is switched off before each
        // page is opened.
        world.post = 0;
        Open();
        EXPECT_EQ(FrFrameIsEnabled(Adv(DLG_GR_POST_PROCESS)) != 0, c.postEnabled) << c.backend;
        EXPECT_EQ(Adv(DLG_GR_INTERFACE) != 0, c.interfaceText) << c.backend;
        // A check-box change on the older back ends leaves post-processing off.
        FrFrameSend(Adv(DLG_GR_POST_PROCESS), CTL_BTN_MSG_SET_CHECKED, 1, 0);
        // The notification is sent even where the box is disabled, so the page itself has to
        // refuse the change on back ends 2 and 4.
        FrFrameNotifyParent(Adv(DLG_GR_POST_PROCESS), CTL_BTN_CHECKED, 0, 0);
        EXPECT_EQ(world.post, c.postEnabled ? 1u : 0u) << c.backend;
        FrFrameDestroy(page);
        page = 0;
    }
}

}  // namespace
