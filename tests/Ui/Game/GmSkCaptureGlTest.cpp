// The skill-capture dialog drawn on the OpenGL device (headless) at
// 1280 x 1024 over the demo interface art: an offer from two foes of three
// demo skills, one of them owned, the first new one selected, against
// tests/Ui/SkillsItems/golden/skill_capture.png. Skipped where no EGL context
// can be made. TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmSkCapture.h"
#include "Ui/Game/GmSkCaptureDialog.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace GmSkCaptureGlTest {
namespace {

using namespace uigltest;

// Icon file ids in this test are kIconBase plus the skill, so the opener in IconOps can tell them
// from demo art by range and get the skill back by subtraction. Skill 11 becomes 0x7A00B.
constexpr u32 kIconBase = 0x7A000;

// Paints an opaque picture from the skill number alone, so the golden needs no real icon art. The
// skill shifts red and blue: at the top left, skill 11 has red 440 % 256 = 184 and blue 770 % 256
// = 2, while skill 12 has 224 and 72.
HGrTexture IconPicture(u32 skill) {
    std::vector<u32> px(64 * 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            px[y * 64 + x] = 0xFF000000u | ((x * 4 + skill * 40) % 256) << 16 | ((y * 4 + 60) % 256) << 8 |
                             ((skill * 70 + (x ^ y) * 2) % 256);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 64, 64, 1, 0, px.data());
}

// The table is static because its address is handed out. Each call refills it from the demo
// operations and replaces just the opener.
const GmCtlTextureOps* IconOps() {
    static GmCtlTextureOps ops;
    ops = *DemoIconOps();
    ops.open = [](u32 file, u32 flags) {
        if (file >= kIconBase && file < kIconBase + CONST_SKILL_COUNT)
            return IconPicture(file - kIconBase);
        // Ids outside the icon range are real file ids, turned into names for the demo art loader.
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        return DemoArtOpen(name, flags);
    };
    return &ops;
}

// Fixed answers keep stored preferences out of the picture, and the last entry drops what it is
// given.
const GmSkListCtlNeighbours kPrefs = {
    [](u32 index) { return index == GM_SKLISTCTL_PREF_LAYOUT ? 1u : u32(GM_SKLIST_BY_ATTRIBUTE); },
    [](u32, u32) { return 0u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32, const u32*) {},
};

// Skill 12 is the owned one. Agent 7 gets the first name and any other agent the second, so the
// offer's agent 8 is the Bone Caller.
const GmSkCaptureNeighbours kCapture = {
    [] { return AgentId(50); },
    [](u32 skill) { return skill == 12 ? 1u : 0u; },
    [](AgentId agent) -> const TextWord* {
        return TextEncodeIdArgs(8, {TextArgStr(7, agent == 7 ? u"Ash Raider" : u"Bone Caller")});
    },
    [](AgentId) { return 1u; },
    [](AgentId) { return 2u; },
    [](u32) {},
    [] {},
};

class SkCaptureGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/SkillsItems/Skills/sk_strings"); }
    // The kits go in first and the hooks after them, so the tables set here are the ones in force
    // when the dialog opens.
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        skhelp::Install();
        skhelp::W().realSkills = true;
        skhelp::W().player = 50;
        sklist::Install();
        sklist::L().player = 50;
        static GmCtlSkImageNeighbours n;
        n = *GmCtlSkImageDefaultNeighbours();
        n.iconFile = [](u32 skill) { return kIconBase + skill; };
        n.fileArrived = [](u32) -> u32 { return 1; };
        n.playerAgent = [] { return AgentId(0); };
        n.observing = []() -> u32 { return 0; };
        GmCtlSkImageSetNeighbours(&n);
        GmCtlTextureSetOps(IconOps());
        GmSkCaptureSetNeighbours(&kCapture);
        GmSkListCtlSetNeighbours(&kPrefs);
    }
    // Clears the hooks before removing the kits, and leaves the base class until last, as it was
    // set up first.
    void AfterContext() override {
        GmSkListCtlSetNeighbours(nullptr);
        GmSkCaptureSetNeighbours(nullptr);
        GmCtlSkImageSetNeighbours(nullptr);
        GmCtlTextureSetOps(nullptr);
        sklist::Remove();
        skhelp::Remove();
        GameGlKit::AfterContext();
    }
};

TEST_F(SkCaptureGl, OfferMatchesTheStoredPicture) {
    LoadDemoForms();
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    // The offer holds pointers to these arrays, not copies. Of the three skills 12 is owned, which
    // makes 11 the first new one.
    static const u32 agents[2] = {7, 8}, skills[3] = {11, 12, 13};
    const GmSkCaptureOffer offer{2, agents, 3, skills};
    const FrHandle d = FrFrameCreate(view, 0, 10, GmSkCaptureProc, FrParam(&offer), nullptr);
    ASSERT_TRUE(d && FrFrameIsValid(d));
    FrFrameSetRect(d, {100, 100}, {460, 620});
    const FrHandle list = FrFrameGetChild(d, GM_SK_CAPTURE_LIST);
    // Selects by skill id, reads the chosen item back from the list, then sends the dialog the
    // selection notice with that item.
    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, 11, 0);
    GmSkListItem item{};
    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
    FrFrameNotifyParent(list, GM_SKLISTCTL_SELECTION, FrParam(&item), 0);
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    Frame(0.05f);
    // The pixels are copied out before the view is destroyed, so the checks below don't need the
    // frames.
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    // Wants more than 6000 pixels that aren't zero, so an empty picture fails here even when the
    // golden is being rewritten.
    EXPECT_GT(CountOtherThan(shot, 0), 10u * 30 * 20) << "the dialog is missing";
    CompareGolden(shot, "skill_capture", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmSkCaptureGlTest
