// Skill-list groups drawn on the OpenGL device (headless) at 1280 x 1024: a
// titled group of five demo skills in each entry layout (large icons, small
// icons, detailed rows with a tagged and an elite skill) over the demo
// interface art, against the stored pictures golden/skill_group_large.png,
// skill_group_small.png and skill_group_rows.png; and a whole skill list of
// thirty demo skills grouped by attribute in small icons with its card,
// against golden/skill_list.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/SkillsItems/Skills/GmSkListGroup.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace GmSkListGroupGlTest {
namespace {

using namespace uigltest;

constexpr u32 kIconBase = 0x7A000;
constexpr u32 kSkills[5] = {1, 9, 11, 12, 13};  // 1 is elite

// A pattern of its own for each skill's icon.
HGrTexture IconPicture(u32 skill) {
    std::vector<u32> px(64 * 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            px[y * 64 + x] = 0xFF000000u | ((x * 4 + skill * 40) % 256) << 16 | ((y * 4 + 60) % 256) << 8 |
                             ((skill * 70 + (x ^ y) * 2) % 256);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 64, 64, 1, 0, px.data());
}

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

class SkillGroupGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/SkillsItems/Skills/sk_strings"); }
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        skhelp::Install();
        skhelp::W().realSkills = true;
        static GmCtlSkImageNeighbours n;
        n = *GmCtlSkImageDefaultNeighbours();
        n.iconFile = [](u32 skill) { return kIconBase + skill; };
        n.fileArrived = [](u32) -> u32 { return 1; };
        n.playerAgent = [] { return AgentId(0); };
        n.observing = []() -> u32 { return 0; };
        GmCtlSkImageSetNeighbours(&n);
        GmCtlTextureSetOps(IconOps());
    }
    void AfterContext() override {
        GmCtlSkImageSetNeighbours(nullptr);
        GmCtlTextureSetOps(nullptr);
        skhelp::Remove();
        GameGlKit::AfterContext();
    }

    void DrawAndCompare(u32 layout, const char* golden) {
        LoadDemoForms();
        const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        const GmSkListGroupCreate c{0, TextEncodeId(956), GmSkListCompareEntries};
        const FrHandle g = FrFrameCreate(view, 0, 10, GmCtlSkListGroupProc, FrParam(&c), nullptr);
        ASSERT_TRUE(g);
        FrFrameSetRect(g, {100, 200}, {layout == 2 ? 420.0f : 300.0f, 700});
        FrFrameSend(g, GM_SKGROUP_MSG_LAYOUT, layout, 0);
        FrFrameSend(g, GM_SKGROUP_MSG_OPEN, 1, 0);
        // Skill 11 tagged with its tag shown, skill 13 with the tag in its name.
        const u32 flags[5] = {0, 0, 3, 0, 2};
        for (u32 k = 0; k < 5; ++k) {
            const GmSkListItem item{kSkills[k], flags[k]};
            FrFrameSend(g, GM_SKGROUP_MSG_ADD, FrParam(&item), 0);
        }
        FrFrameSend(g, GM_SKGROUP_MSG_SELECT, kSkills[3], 0);
        Frame(0.05f);
        PumpText();
        Frame(0.05f);
        Frame(0.05f);
        const std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        EXPECT_GT(CountOtherThan(shot, 0), 5u * 30 * 20) << "the entries are missing";
        CompareGolden(shot, golden, "tests/Ui/SkillsItems/golden");
    }
};

TEST_F(SkillGroupGl, LargeIconsMatchTheStoredPicture) {
    DrawAndCompare(0, "skill_group_large");
}

TEST_F(SkillGroupGl, SmallIconsMatchTheStoredPicture) {
    DrawAndCompare(1, "skill_group_small");
}

TEST_F(SkillGroupGl, DetailedRowsMatchTheStoredPicture) {
    DrawAndCompare(2, "skill_group_rows");
}

TEST_F(SkillGroupGl, SkillListMatchesTheStoredPicture) {
    LoadDemoForms();
    sklist::Install();
    static const GmSkListCtlNeighbours kPrefs = {
        [](u32 index) { return index == GM_SKLISTCTL_PREF_LAYOUT ? 1u : u32(GM_SKLIST_BY_ATTRIBUTE); },
        [](u32, u32) { return 0u; },
        [](u32) { return 0u; },
        [] { return 0u; },
        [](u32, const u32*) {},
    };
    GmSkListCtlSetNeighbours(&kPrefs);
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle list = FrFrameCreate(view, 0, 10, GmCtlSkListProc, 0, nullptr);
    ASSERT_TRUE(list);
    FrFrameSetRect(list, {100, 100}, {420, 820});
    FrFrameSend(list, GM_SKLISTCTL_MSG_LABEL, FrParam(TextEncodeId(956)), 0);
    for (u32 skill = 1; skill <= 30; ++skill) {
        const GmSkListItem item{skill, 0};
        FrFrameSend(list, GM_SKLISTCTL_MSG_ADD, FrParam(&item), 0);
    }
    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, 11, 0);
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    GmSkListCtlSetNeighbours(nullptr);
    sklist::Remove();
    EXPECT_GT(CountOtherThan(shot, 0), 30u * 30 * 20) << "the entries are missing";
    CompareGolden(shot, "skill_list", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmSkListGroupGlTest
