// The help guide with its groups open, the mission selection window with
// three missions, the damage monitor and the animation monitor with three
// rows each, drawn on the
// OpenGL device (headless) from the demo interface data's art and the
// windows' own strings, against the stored pictures in golden/. Skipped
// where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes them anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Rand.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Game/GmAnim.h"
#include "Ui/Game/GmDmgMonitor.h"
#include "Ui/Game/GmHelpGuide.h"
#include "Ui/Game/GmSelectMission.h"
#include "Ui/Game/GmViewDev.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmGameWindowsGlTest {
namespace {

using namespace uigltest;

// Backing store for the coded quest label that kGuideWorld hands out as a bare pointer. It sits at
// file scope because the readers are captureless lambdas. Fill it before the guide is created and
// leave it alone while the guide lives, since a reassignment may move the words.
std::vector<TextWord> g_quest;

// Entries are matched by position, so their order must follow the neighbour struct. The cursor
// readers yield one value and then their end mark: with the cursor at 0 the first gives quest 3
// and leaves 1 behind, and the next call gives 0xFFFFFFFF. The name readers end with null instead.
const GmHelpGuideNeighbours kGuideWorld = {
    [](u32* cursor) { return (*cursor)++ == 0 ? 3u : 0xFFFFFFFFu; },
    [](u32) { return reinterpret_cast<const char16_t*>(g_quest.data()); },
    [](u32* cursor) { return (*cursor)++ == 0 ? 1u : 0xFFFFFFFFu; },
    [] { return 10u; },
    [] { return 1u; },
    [](u32* cursor) -> const char16_t* { return (*cursor)++ == 0 ? u"Lakeside Wardens" : nullptr; },
    [](u32*) -> const char16_t* { return nullptr; },
    [] { return 4u; },
    [](u32) { return 1u; },
    [](u32) { return 2u; },
    [](u32, u32 slot) {
        // Slots 0, 1 and 3 hold skills 5, 6 and 7, and 0 marks an empty slot. The index is not
        // checked, so a slot must be below 8.
        constexpr u32 kBar[8] = {5, 6, 0, 7, 0, 0, 0, 0};
        return kBar[slot];
    },
};

// Answers attach and detach itself, so the holder frame goes through neither step of the default
// handling.
u32 HolderProc(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, w, l);
}

// Skill icons: a plain colour for each skill.
void PaintSkill(HFrameImageList list, u32 index, u32 skill) {
    // The multiplier spreads neighbouring skill ids over clearly different colours, and the mask
    // keeps the product out of the alpha byte. Skill 5 gives 0x123DBA5, masked to 0x23DBA5, so the
    // pixel is 0xFF23DBA5.
    std::vector<u32> pixels(64 * 64, 0xFF000000u | (skill * 0x3A5F21u & 0xFFFFFFu));
    const HGrTexture t = FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 64, 64, 1, 0, pixels.data());
    FrImageListSetImage(list, index, t, FrGrPoint{0, 0}, 0, 0);
    HandleClose(t);
}

// PaintSkill stands in for the real icon painter, so the stored picture depends on the skill ids
// and not on skill art.
const GmDmgMonitorNeighbours kMonitorWorld = {
    [] { return 0u; },
    [] { return 0u; },
    [] { return UiIconCreateImageList(10, 0); },
    PaintSkill,
    [] { return float(uigltest::W); },
};

class GameWindowsGl : public GameGlKit {
protected:

    // The random slot is registered ahead of the kit's own part of this step.
    void BeforeContext() override {
        RandRegisterSlot();
        GameGlKit::BeforeContext();
    }
    void SetUp() override {
        GameGlKit::SetUp();
        // When the kit did not start, nothing below is set up. TearDown tests the same flag, which
        // keeps context creation and destruction paired.
        if (!started)
            return;
        OsUrlSetLanguage(0);
        // Requests for mission images go nowhere, so no image can arrive late and change a
        // picture.
        UiMissionImageSetRequester([](u32, const u32*, u32) {});
        GmHelpGuideContextCreate();
    }
    void TearDown() override {
        if (started) {
            // The context is destroyed while its neighbours are still installed, and the kit goes
            // last, after what was built on it.
            GmHelpGuideContextDestroy();
            GmHelpGuideSetNeighbours(nullptr);
            GmDmgMonitorSetNeighbours(nullptr);
            UiMissionImageSetRequester(nullptr);
        }
        GameGlKit::TearDown();
    }
    void RegisterStrings() override { RegisterStringDir("tests/Ui/Game/help_strings"); }
    // Alternates text delivery with three frames of 0.05 s, so a text first asked for while a
    // frame runs is delivered before the next one, and layout gets further frames to react to it.
    void Settle() {
        PumpText();
        for (int i = 0; i < 3; ++i) {
            Frame(0.05f);
            PumpText();
        }
    }
};

// Every group's header of the guide list opens its group.
void OpenGroups(FrHandle guide) {
    // Sends each header's own toggle notification with the value 1, so the group opens through its
    // normal handling. Items without a header are passed over.
    const FrHandle content = CtlViewGetContent(FrFrameGetChild(guide, GM_HELP_VIEW));
    for (u32 listId : {0u, 1u}) {
        const FrHandle list = FrFrameGetChild(content, listId);
        FrHandle item = 0;
        u32 id = 0;
        // The walk goes on from the last id, not from the handle, and ends when the list leaves
        // item at 0.
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
            if (const FrHandle header = FrFrameGetChild(item, GM_HELP_GROUP_HEADER))
                FrFrameNotifyParent(header, UI_GROUP_TOGGLED, 1, 0);
    }
}

TEST_F(GameWindowsGl, HelpGuideWithItsGroupsOpenMatchesTheStoredPicture) {
    g_quest.clear();
    const TextWord* quest = Literal(u"Find the key");
    // TextCodedLen does not count the closing zero word, hence the one more that is copied.
    g_quest.assign(quest, quest + TextCodedLen(quest) + 1);
    GmHelpGuideSetNeighbours(&kGuideWorld);
    GmHelpGuideNoteMission(2, 0);
    GmHelpGuideNoteMission(10, 1);
    GmHelpGuideNoteSkill(11);
    GmHelpGuideNoteSkill(12);
    // The group header's form as the interface data has it: the box, then
    // the title.
    const FrHandle holder = FrFrameCreate(0, 0, 7, HolderProc, 0, nullptr);
    // The title starts at 20 and is 280 wide, which fills the form's width of 300. Being tied to
    // both left and right, it stretches with the header.
    const FrFormControl controls[] = {
        {0, 0, 2, 16, 16, FR_FORM_TOP | FR_FORM_LEFT, 0, 0, 0},
        {1, 20, 0, 280, 20, FR_FORM_TOP | FR_FORM_LEFT | FR_FORM_RIGHT, 0, 0, 0},
    };
    FrFormRegister(holder, u"UiCtlGroupHeader", FrSize{300, 20}, 2, controls);
    // The holder was needed just to register the form. The form has to be in place before the
    // guide makes its headers.
    FrFrameDestroy(holder);
    const FrHandle guide = FrFrameCreate(0, 0, 33, GmHelpGuideProc, 0, nullptr);
    ASSERT_TRUE(guide);
    FrFrameSetRect(guide, {40, 40}, {420, 900});
    OpenGroups(guide);
    Settle();
    const std::vector<u32> shot = Picture();
    // Counted apart from the comparison, so a blank picture fails under its own message, also in a
    // run that rewrites the stored pictures.
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the guide is missing";
    CompareGolden(shot, "help_guide", "tests/Ui/Game/golden");
    FrFrameDestroy(guide);
}

TEST_F(GameWindowsGl, MissionSelectionWithThreeMissionsMatchesTheStoredPicture) {
    // The parameter only points at these arrays, so they stay in scope until the window is
    // destroyed.
    const u32 missions[] = {10, 20, 30};
    const GmSelectMissionVariant variants[] = {{1, 501, 601}, {2, 502, 602}};
    const GmSelectMissionChoice choice{missions, 3, variants, 2};
    const GmSelectMissionParam param{&choice};
    const FrHandle window = FrFrameCreate(0, 0, 59, GmSelectMissionProc, FrParam(&param), nullptr);
    ASSERT_TRUE(window);
    FrFrameSetRect(window, {40, 40}, {640, 760});
    Settle();
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the window is missing";
    CompareGolden(shot, "select_mission", "tests/Ui/Game/golden");
    FrFrameDestroy(window);
}

TEST_F(GameWindowsGl, DamageMonitorWithThreeRowsMatchesTheStoredPicture) {
    GmDmgMonitorSetNeighbours(&kMonitorWorld);
    const FrHandle monitor = FrFrameCreate(0, 0, 14, GmDmgMonitorProc, 0, nullptr);
    ASSERT_TRUE(monitor);
    FrFrameSetRect(monitor, {40, 400}, {320, 200});
    FrRectRelayoutPass();
    auto hit = [](u32 skill) {
        const GmDmgRecord r{25, skill};
        FrMsgBroadcast(GM_DMG_EVENT_HIT, FrParam(&r), 0);
    };
    hit(7);
    // The first row must be much older than the rest: it reaches 4.7 + 0.12 = 4.82 s by the second
    // frame while the later rows are at 0.12 s. The three hits of skill 5 share one row, which
    // gives three rows for five hits.
    Frame(4.7f);
    for (u32 i = 0; i < 3; ++i)
        hit(5);
    hit(6);
    Frame(0.12f);  // the first row past 4.75 s: half faded
    // Two floats laid out as a tick record of one second, broadcast directly and not through
    // Frame.
    const float done[2] = {1.0f, 1.0f};
    FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(done), 0);  // the pop-ups settle
    PumpText();
    // Draws once more without letting time pass, so the half-faded row stays as it is.
    Frame(0);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 1000u) << "the monitor is missing";
    CompareGolden(shot, "damage_monitor", "tests/Ui/Game/golden");
    FrFrameDestroy(monitor);
}

TEST_F(GameWindowsGl, AnimationMonitorWithThreeRowsMatchesTheStoredPicture) {
    // The dialog skin reads the preferences.
    static PrNeighbours pr;
    // Filled anew on each run from the defaults. It is static because the preferences are given
    // its address.
    pr = *PrDefaultNeighbours();
    pr.broadcast = [](u32, const void*, u32) {};
    pr.setTimer = [](EvtTimerFn, u32, float) {};
    pr.killTimer = [](EvtTimerFn, u32) {};
    PrSetNeighbours(&pr);
    PrLoad();
    const FrHandle monitor = FrFrameCreate(0, 0, 0, GmAnimMonitorProc, 0, nullptr);
    ASSERT_TRUE(monitor);
    FrFrameSetRect(monitor, {40, 300}, {560, 220});
    FrRectRelayoutPass();
    const struct {
        u32 agent;
        const char16_t *name, *sequence, *animation;
    } rows[] = {
        {12, u"Ardent Kell", u"Idle", u"idle_breathe"},
        {27, u"Marsh Drake", u"Attack", u"bite_left"},
        {31, u"Ilse Varn", u"Walk", u"walk_loop"},
    };
    for (const auto& r : rows) {
        // Each coded text is copied at once, so the three stay valid together whatever a later
        // Literal call does with an earlier result.
        std::vector<TextWord> name, sequence, animation;
        auto copy = [](const TextWord* w, std::vector<TextWord>* out) { out->assign(w, w + TextCodedLen(w) + 1); };
        copy(Literal(r.name), &name);
        copy(Literal(r.sequence), &sequence);
        copy(Literal(r.animation), &animation);
        const GmAnimRecord record{r.agent, name.data(), sequence.data(), animation.data()};
        FrMsgBroadcast(GM_DEV_EVENT_ANIM, FrParam(&record), 0);
    }
    Settle();
    Frame(0);
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 1000u) << "the monitor is missing";
    CompareGolden(shot, "anim_monitor", "tests/Ui/Game/golden");
    FrFrameDestroy(monitor);
    // Dropped after the monitor, whose skin reads preferences through them.
    PrSetNeighbours(nullptr);
}

}  // namespace
}  // namespace GmGameWindowsGlTest
