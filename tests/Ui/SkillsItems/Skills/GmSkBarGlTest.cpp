// The skill bar drawn on the OpenGL device (headless) at 1280 x 1024: a bar
// docked at the bottom of the screen with eight skills, one recharging, one
// gathering adrenaline, and key labels, over its background art, against
// the stored picture golden/skill_bar.png. The art is fixture art made here.
// Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes the
// picture anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmCtlTextureCache.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "tests/Ui/Pregame/UiGlKit.h"
#include "tests/Ui/SkillsItems/Skills/SkGlKit.h"
#include "tests/Ui/SkillsItems/Skills/SkBarKit.h"

namespace GmSkBarGlTest {
namespace {

using namespace uigltest;

constexpr u32 kIconBase = 9000;
constexpr u32 kReadyGlow = 143776;  // the icon's ready glow
constexpr AgentId kPlayer = 50;
constexpr u32 kSkills[8] = {11, 12, 13, 14, 15, 16, 17, 18};

u32 Argb(u32 a, u32 r, u32 g, u32 b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// ARGB pixels of the fixture files, rows from the top.
bool BarPixels(u32 file, u32* width, u32* height, std::vector<u32>* px) {
    if (file == GM_SKIMG_BORDER_SHEET) {
        *width = *height = 256;
        px->assign(256 * 256, 0);
        for (u32 y = 0; y < 224; ++y)
            for (u32 x = 0; x < 224; ++x) {
                const u32 u = x % 56, v = y % 56;
                if (std::min(std::min(u, v), std::min(55 - u, 55 - v)) < 4)
                    (*px)[y * 256 + x] = Argb(255, 200, 180, 120);
            }
        return true;
    }
    if (file == GM_SKIMG_EMPTY_SLOT) {
        *width = *height = 64;
        px->assign(64 * 64, Argb(255, 30, 30, 34));
        return true;
    }
    if (file == kReadyGlow) {
        // A yellow rim around a grey middle: the glow lies over the icon.
        *width = *height = 64;
        px->resize(64 * 64);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const u32 edge = std::min(std::min(x, y), std::min(63 - x, 63 - y));
                (*px)[y * 64 + x] = edge < 4 ? Argb(255, 255, 230, 120) : Argb(255, 128, 128, 128);
            }
        return true;
    }
    if (file == GmSkBarArt(0, 0).file) {
        // A frame of thirds: a bright rim, a darker middle.
        *width = *height = 64;
        px->resize(64 * 64);
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const u32 edge = std::min(std::min(x, y), std::min(63 - x, 63 - y));
                (*px)[y * 64 + x] = edge < 6 ? Argb(255, 150, 120, 70) : Argb(220, 40, 36, 30);
            }
        return true;
    }
    if (file == GM_SKIMG_KEY_ART) {
        // Key labels, 24 x 24 cells five to a row: a white plate in the lower
        // right with one dark notch per label number along its top.
        *width = *height = 128;
        px->assign(128 * 128, 0);
        for (u32 j = 0; j < 22; ++j)
            for (u32 v = 10; v < 22; ++v)
                for (u32 u = 10; u < 22; ++u) {
                    const bool notch = v < 12 && (u - 10) % 2 == 1 && (u - 10) / 2 < (j % 6);
                    (*px)[((j / 5) * 24 + v) * 128 + (j % 5) * 24 + u] =
                        notch ? Argb(255, 20, 20, 20) : Argb(255, 240, 240, 240);
                }
        return true;
    }
    for (u32 k = 0; k < 8; ++k)
        if (file == kIconBase + kSkills[k]) {
            *width = *height = 64;
            px->resize(64 * 64);
            for (u32 y = 0; y < 64; ++y)
                for (u32 x = 0; x < 64; ++x)
                    (*px)[y * 64 + x] = Argb(255, (x * 3 + k * 30) % 256, (y * 3 + 40) % 256, (k * 60 + (x ^ y)) % 256);
            return true;
        }
    return false;
}

HGrTexture BarArt(const char16_t* name, u32) {
    u32 width = 32, height = 32;
    std::vector<u32> px(32 * 32, 0);
    std::vector<u32> files = {GM_SKIMG_BORDER_SHEET, GM_SKIMG_EMPTY_SLOT, GmSkBarArt(0, 0).file, kReadyGlow,
                              GM_SKIMG_KEY_ART};
    for (u32 s : kSkills)
        files.push_back(kIconBase + s);
    for (u32 file : files)
        if (char16_t n[FILE_NAME_CHARS]; FileIdToName(file, n), std::u16string(n) == name)
            BarPixels(file, &width, &height, &px);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, width, height, 1, 0, px.data());
}

class SkillBarGl : public UiGlScreenKit {
protected:
    SkillBarGl() { m_art = BarArt; }
    void BeforeContext() override {
        skbar::Install();
        skbar::World& w = skbar::W();
        w.player = kPlayer;
        w.instance = 1;
        for (u32 i = 0; i < 8; ++i) {
            skbar::Define(kSkills[i]);
            w.bars[kPlayer][i] = {kSkills[i], 0};
        }
        skbar::W().skills[kSkills[2]].adrenaline = 200;  // charging: 80 of 200
        w.charge[{kPlayer, 2}] = 80;
        skbar::W().skills[kSkills[5]].recharge = 20;  // recharging: 5 of 20 s left
        w.recharge[{kPlayer, 5}] = 5000;
        for (u32 i = 0; i < 8; ++i)
            w.keys[33 + i] = GM_SKBAR_ACTION_FIRST + i;
        static GmCtlSkImageNeighbours n = *GmCtlSkImageDefaultNeighbours();
        n.skill = skbar::Record;
        n.iconFile = [](u32 skill) { return kIconBase + skill; };
        n.fileArrived = [](u32) -> u32 { return 1; };
        n.playerAgent = [] { return kPlayer; };
        n.observing = []() -> u32 { return 0; };
        GmCtlSkImageSetNeighbours(&n);
        GmCtlTextureSetOps(&skgl::kDeviceOps);
    }
    void AfterContext() override {
        GmCtlSkImageSetNeighbours(nullptr);
        GmCtlTextureSetOps(nullptr);
        skbar::Remove();
    }
};

TEST_F(SkillBarGl, DockedAtTheBottomMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle bar = FrFrameCreate(view, 0x3000, 100, GmSkBarProc, 0, nullptr);
    ASSERT_TRUE(bar);
    FrFrameSetRect(bar, {320, 40}, {640, 80});
    Frame(0.05f);
    FrFrameSend(bar, GM_SKBAR_MSG_AGENT, kPlayer, 0);
    Frame(0.05f);
    Frame(0.05f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    // Eight icons of 80 x 80 and the background around them over black.
    EXPECT_GT(CountOtherThan(shot, 0), 8u * 80 * 60) << "the bar is missing";
    CompareGolden(shot, "skill_bar", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmSkBarGlTest
