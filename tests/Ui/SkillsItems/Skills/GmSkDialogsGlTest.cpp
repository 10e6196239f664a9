// The skill tome and the skill placement dialog drawn on the OpenGL device
// (headless) at 1280 x 1024 over the demo interface art and forms: a tome of
// the demo skills' profession listing the plain skills it teaches, one of them owned, against
// golden/skill_tome.png; the placement of a skill not owned yet with the
// player's bar of five and the third slot chosen, against
// golden/skill_place.png; the tooltip of a demo skill given a fourth stat
// line, against golden/skill_tooltip.png; a skill card with its tag,
// against golden/skill_card.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Skills/GmSkCard.h"
#include "Ui/SkillsItems/Skills/GmSkPlace.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"
#include "Ui/SkillsItems/Skills/GmSkTome.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Skills/SkBarKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace GmSkDialogsGlTest {
namespace {

using namespace uigltest;

// Made-up file ids for skill icons start here: skill 11 has file 0x7A00B. The open function below
// tells them from real art by this range.
constexpr u32 kIconBase = 0x7A000;

// Paints an opaque 64 x 64 picture that depends on nothing but the skill id, so it is the same on
// each run and a wrong icon changes the golden comparison. For skill 11 the first pixel has red
// 440 % 256 = 184, green 60 and blue 770 % 256 = 2.
HGrTexture IconPicture(u32 skill) {
    std::vector<u32> px(64 * 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            px[y * 64 + x] = 0xFF000000u | ((x * 4 + skill * 40) % 256) << 16 | ((y * 4 + 60) % 256) << 8 |
                             ((skill * 70 + (x ^ y) * 2) % 256);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 64, 64, 1, 0, px.data());
}

// Starts from the demo operations and replaces the open function alone. Ids in the icon range are
// painted, the others are turned into a file name and read from the demo art. The table is static,
// so the returned pointer stays good after the call.
const GmCtlTextureOps* IconOps() {
    static GmCtlTextureOps ops;
    ops = *DemoIconOps();
    ops.open = [](u32 file, u32 flags) {
        if (file >= kIconBase && file < kIconBase + CONST_SKILL_COUNT)
            return IconPicture(file - kIconBase);
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        return DemoArtOpen(name, flags);
    };
    return &ops;
}

// Answers 1 for the layout preference and grouping by attribute for every other index; the
// remaining entries give zero or do nothing, so no stored setting can alter the picture.
const GmSkListCtlNeighbours kPrefs = {
    [](u32 index) { return index == GM_SKLISTCTL_PREF_LAYOUT ? 1u : u32(GM_SKLIST_BY_ATTRIBUTE); },
    [](u32, u32) { return 0u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32, const u32*) {},
};

// One set shared between the fixture, which fills it, and the tome's neighbours, which hand out
// its address.
BitArray& Unlocked() {
    static BitArray set;
    return set;
}

// Skill 12 is the one that counts as owned. The record lookup checks the range itself and gives
// null from CONST_SKILL_COUNT on.
const GmSkTomeNeighbours kTome = {
    [] { return AgentId(50); },
    [](u32 skill) { return skill == 12 ? 1u : 0u; },
    []() -> const BitArray* { return &Unlocked(); },
    [](u32 skill) -> const ConstSkillRecord* { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; },
    [](u32, u32) {},
};
// The player is agent 50 here, in the tome's table and in both kits; the four have to agree.
const GmSkPlaceNeighbours kPlace = {
    [] { return AgentId(50); },
    [](AgentId, u32 slot, u32* skill, u32* copy) -> u32 {
        // Slots count from 0 and must stay below 8, as the index is not checked. The last three
        // are empty: they give skill 0 and the return value 0.
        static const u32 bar[8] = {1, 9, 11, 12, 13, 0, 0, 0};
        *skill = bar[slot];
        *copy = 0;
        return *skill != 0;
    },
    [](i32) {},
};

class SkDialogsGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/SkillsItems/Skills/sk_strings"); }
    // The kits are installed first and the tables of this test are set after them, so that these
    // are the ones in force when a dialog is created.
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        skhelp::Install();
        skhelp::W().realSkills = true;
        skhelp::W().player = 50;
        sklist::Install();
        sklist::L().player = 50;
        static GmCtlSkImageNeighbours n;
        // Copied from the defaults before each test, so functions not replaced below keep their
        // usual behaviour. Every icon file counts as arrived.
        n = *GmCtlSkImageDefaultNeighbours();
        n.iconFile = [](u32 skill) { return kIconBase + skill; };
        n.fileArrived = [](u32) -> u32 { return 1; };
        n.playerAgent = [] { return AgentId(0); };
        n.observing = []() -> u32 { return 0; };
        GmCtlSkImageSetNeighbours(&n);
        GmCtlTextureSetOps(IconOps());
        // The set is static and outlives a test, so it is emptied before being filled. Skills 1 to
        // 60 that share the profession of skill 11 are then marked.
        Unlocked() = BitArray{};
        for (u32 skill = 1; skill <= 60; ++skill)
            if (ConstSkillGet(skill)->profession == ConstSkillGet(11)->profession)
                Unlocked().SetField(skill, 1, 1);
        GmSkTomeSetNeighbours(&kTome);
        GmSkPlaceSetNeighbours(&kPlace);
        GmSkListCtlSetNeighbours(&kPrefs);
    }
    // The neighbour tables are taken back before the kits are removed, and the base comes last,
    // the reverse of the set-up.
    void AfterContext() override {
        GmSkListCtlSetNeighbours(nullptr);
        GmSkPlaceSetNeighbours(nullptr);
        GmSkTomeSetNeighbours(nullptr);
        GmCtlSkImageSetNeighbours(nullptr);
        GmCtlTextureSetOps(nullptr);
        sklist::Remove();
        skhelp::Remove();
        GameGlKit::AfterContext();
    }
    // A bare card has no frame of its own: fewer lit pixels.
    void Shoot(FrHandle view, const char* golden, u32 lit = 10u * 30 * 20) {
        // The texts are pumped between frames, and two more frames run before the picture is
        // taken, so that it shows the strings and a layout made with them.
        Frame(0.05f);
        PumpText();
        Frame(0.05f);
        Frame(0.05f);
        const std::vector<u32> shot = Picture();
        // The picture is already copied, so the frames can go before the checks. The caller's
        // handles are dead after this.
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        // Tells an empty picture from a merely different one. The default limit is 10 * 30 * 20 =
        // 6000 pixels that are not 0.
        EXPECT_GT(CountOtherThan(shot, 0), lit) << "the dialog is missing";
        CompareGolden(shot, golden, "tests/Ui/SkillsItems/golden");
    }
};

TEST_F(SkDialogsGl, TomeMatchesTheStoredPicture) {
    LoadDemoForms();
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    // The record is handed over by address and lives until the end of the test, longer than the
    // tome, which Shoot destroys.
    const GmSkTomeRecord record{77, ConstSkillGet(11)->profession, 0};
    const FrHandle tome = FrFrameCreate(view, 0, 10, GmSkTomeProc, FrParam(&record), nullptr);
    ASSERT_TRUE(tome && FrFrameIsValid(tome));
    FrFrameSetRect(tome, {100, 100}, {460, 700});
    Shoot(view, "skill_tome");
}

TEST_F(SkDialogsGl, PlacementMatchesTheStoredPicture) {
    LoadDemoForms();
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const GmSkPlaceRecord record{11, 0, 1};
    const FrHandle place = FrFrameCreate(view, 0, 10, GmSkPlaceProc, FrParam(&record), nullptr);
    ASSERT_TRUE(place && FrFrameIsValid(place));
    FrFrameSetRect(place, {100, 100}, {420, 366});
    // One frame runs before the slot is looked up and pressed.
    Frame(0.05f);
    // Built by hand as if the third slot had reported a press, then sent to the dialog's own
    // procedure; no mouse position is involved.
    FrNotifyRecord n{FrFrameGetChild(place, GM_SKPLACE_SLOT_FIRST + 2), GM_SKPLACE_SLOT_FIRST + 2,
                     FR_NOTIFY_MOUSE_DOWN, 0, 0, 0};
    FrMsgSendTop(FrHandleToRecord(place), FR_MSG_CHILD_NOTIFY, FrParam(&n), 0);
    Shoot(view, "skill_place");
}

TEST_F(SkDialogsGl, TooltipWithFourStatLinesMatchesTheStoredPicture) {
    LoadDemoForms();
    // Demo skill 11 (energy, activation, recharge) with a share of the
    // health as its cost too: four stat lines.
    ConstSkillRecord r = *ConstSkillGet(11);
    r.percentageCost = 10;
    // The changed record lies in the kit's own table, which is read only when the real skills are
    // switched off. Without this the tooltip would show the unchanged skill 11.
    skhelp::W().realSkills = false;
    skhelp::W().skills[11] = r;
    u32 kinds[7];
    // Makes sure of the premise before anything is drawn: with fewer than four kinds the picture
    // would test something else.
    ASSERT_EQ(GmSkStatTooltipKinds(r, kinds), 4u);
    const u32 skill = 11;
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    // Static, because the tooltip gets its address and may read it for as long as it lives.
    static GmTipSkillBlock block;
    block = {skill, 0, 1, 0, 0};
    const FrHandle tip = FrFrameCreate(view, 0, 10, GmTipSkillProc, FrParam(&block), nullptr);
    ASSERT_TRUE(tip && FrFrameIsValid(tip));
    // The texts must be there before the measuring, since the wanted size depends on them. The
    // measured width and height are then passed on as they are: the second pair of FrFrameSetRect
    // is a size, not a corner.
    Frame(0.05f);
    PumpText();
    FrSize want{};
    FrFrameMeasure(&want, tip, FrSize{1280, 1024});
    FrFrameSetRect(tip, {100, 100}, {want.width, want.height});
    Shoot(view, "skill_tooltip");
}

TEST_F(SkDialogsGl, CardWithItsTagMatchesTheStoredPicture) {
    LoadDemoForms();
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle card = FrFrameCreate(view, 0, 10, GmCtlSkCardProc, 0, nullptr);
    ASSERT_TRUE(card && FrFrameIsValid(card));
    FrFrameSetRect(card, {100, 100}, {360, 240});
    // The skill goes first, then flag 2, which brings up the tag. The lower limit of 1500 pixels
    // replaces the 6000 meant for framed dialogs.
    FrFrameSend(card, GM_SKCARD_MSG_SKILL, 11, 0);
    FrFrameSend(card, GM_SKCARD_MSG_FLAGS, 2, 0);
    Shoot(view, "skill_card", 1500);
}

}  // namespace
}  // namespace GmSkDialogsGlTest
