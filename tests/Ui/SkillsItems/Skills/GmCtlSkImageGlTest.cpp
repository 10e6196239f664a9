// Skill icons drawn on the OpenGL device (headless) at 1280 x 1024 through
// the control's own material records: a row of the empty slot and the
// twelve border kinds, and the same row dimmed below it, against the stored
// picture golden/skill_icons.png. The border sheet, the empty slot and the
// icons are fixture art made here. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "tests/Ui/Pregame/UiGlKit.h"
#include "tests/Ui/SkillsItems/Skills/SkGlKit.h"

namespace GmCtlSkImageGlTest {
namespace {

using namespace uigltest;

constexpr u32 kIconBase = 9000;

// ARGB pixels of a fixture file, rows from the top; none for other names.
bool FixturePixels(u32 file, u32* width, u32* height, std::vector<u32>* px) {
    auto argb = [](u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; };
    if (file == GM_SKIMG_BORDER_SHEET) {
        // Sixteen 56 x 56 cells, four to a row: a ring of the cell's own
        // colour, 5 texels wide, clear inside.
        *width = *height = 256;
        px->assign(256 * 256, 0);
        for (u32 y = 0; y < 224; ++y)
            for (u32 x = 0; x < 224; ++x) {
                const u32 cell = (y / 56) * 4 + x / 56, u = x % 56, v = y % 56;
                const u32 edge = std::min(std::min(u, v), std::min(55 - u, 55 - v));
                if (edge < 5)
                    (*px)[y * 256 + x] = argb(255, 40 + 13 * cell, 200 - 11 * cell, 60 + (cell * 37) % 190);
            }
        return true;
    }
    if (file == GM_SKIMG_EMPTY_SLOT) {
        *width = *height = 64;
        px->assign(64 * 64, argb(255, 30, 30, 34));
        for (u32 i = 0; i < 64; ++i)
            (*px)[i * 64 + i] = argb(255, 90, 90, 100);
        return true;
    }
    if (file > kIconBase && file <= kIconBase + 12) {
        const u32 k = file - kIconBase;
        *width = *height = 64;
        px->resize(64 * 64);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x)
                (*px)[y * 64 + x] = argb(255, (x * 4 + k * 20) % 256, (y * 4) % 256, (k * 50 + (x ^ y)) % 256);
        return true;
    }
    return false;
}

HGrTexture Art(const char16_t* name, u32) {
    u32 width = 32, height = 32;
    std::vector<u32> px(32 * 32, 0);
    for (u32 file : {GM_SKIMG_BORDER_SHEET, GM_SKIMG_EMPTY_SLOT})
        if (char16_t n[FILE_NAME_CHARS]; FileIdToName(file, n), std::u16string(n) == name)
            FixturePixels(file, &width, &height, &px);
    for (u32 k = 1; k <= 12; ++k)
        if (char16_t n[FILE_NAME_CHARS]; FileIdToName(kIconBase + k, n), std::u16string(n) == name)
            FixturePixels(kIconBase + k, &width, &height, &px);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, width, height, 1, 0, px.data());
}

// Skill k of the row shows border quad k - 1.
std::map<u32, ConstSkillRecord>& Skills() {
    static std::map<u32, ConstSkillRecord> skills;
    return skills;
}

ConstSkillRecord Skill(u32 id, u32 type, bool elite, u8 profession) {
    ConstSkillRecord r{};
    r.id = id;
    r.type = type;
    r.flags = elite ? 4 : 0;
    r.profession = profession;
    return r;
}

class SkillIconsGl : public UiGlScreenKit {
protected:
    SkillIconsGl() { m_art = Art; }
    void BeforeContext() override {
        // Border kinds 0 to 11 in order; 8 and 9 are the plain style's.
        const struct {
            u32 type;
            bool elite;
            u8 profession;
        } kinds[12] = {{8, false, 0}, {8, true, 0}, {6, false, 0}, {6, true, 0}, {4, false, 0}, {4, true, 0},
                       {3, false, 0}, {3, true, 0}, {3, false, 0}, {3, true, 0}, {6, false, 10}, {6, true, 10}};
        for (u32 k = 0; k < 12; ++k)
            Skills()[k + 1] = Skill(k + 1, kinds[k].type, kinds[k].elite, kinds[k].profession);
        static GmCtlSkImageNeighbours n = *GmCtlSkImageDefaultNeighbours();
        n.skill = [](u32 skill) -> const ConstSkillRecord* { return &Skills().at(skill); };
        n.iconFile = [](u32 skill) { return kIconBase + skill; };
        n.fileArrived = [](u32) -> u32 { return 1; };
        n.playerAgent = [] { return AgentId(0); };
        n.observing = []() -> u32 { return 0; };
        GmCtlSkImageSetNeighbours(&n);
        GmCtlTextureSetOps(&skgl::kDeviceOps);
    }
    void AfterContext() override {
        GmCtlSkImageSetNeighbours(nullptr);
        GmCtlTextureSetOps(nullptr);
    }
};

TEST_F(SkillIconsGl, EmptySlotAndEveryBorderKindPlainAndDimmedMatchTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    for (u32 dimmed = 0; dimmed < 2; ++dimmed)
        for (u32 k = 0; k <= 12; ++k) {
            const u32 style = (k == 9 || k == 10) ? 0 : GM_SKIMG_STYLE_TYPED;
            const FrHandle icon = FrFrameCreate(view, style, 100 + 20 * dimmed + k, GmCtlSkImageProc, 0, nullptr);
            ASSERT_TRUE(icon);
            FrFrameSetRect(icon, {40.0f + 92 * k, 600.0f - 120 * dimmed}, {84, 84});
            FrFrameSend(icon, GM_SKIMG_MSG_SKILL, k, 0);
            FrFrameSend(icon, GM_SKIMG_MSG_DIMMED, dimmed, 0);
        }
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    // Twenty-six icons of 84 x 84 over black.
    EXPECT_GT(CountOtherThan(shot, 0), 26u * 84 * 60) << "the icons are missing";
    CompareGolden(shot, "skill_icons", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmCtlSkImageGlTest
