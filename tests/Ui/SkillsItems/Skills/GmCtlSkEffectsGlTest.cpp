// The skill icon's overlays drawn on the OpenGL device (headless) at
// 1280 x 1024 over the demo interface art: icons with the charge fill at
// half, key "2", the recharge clock at half and the corner marks; the veil,
// hover glow, drop highlight and duration bar; the spinner; the ready glow;
// the requirement badges t 4, c 1, w 0 with the unmet veil, and without a
// weapon; the loading placeholder and a capture burst, against
// golden/skill_icon_effects.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Frame/FrSystem.h"
#include "Ui/SkillsItems/Skills/GmCtlSkEffects.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"

namespace GmCtlSkEffectsGlTest {
namespace {

using namespace uigltest;

constexpr u32 kIconFile = 0x10005;  // a demo skill icon

class SkEffectsGl : public GameGlKit {
protected:
    void RegisterStrings() override { RegisterStringDir("tests/Ui/SkillsItems/Skills/sk_strings"); }
    void BeforeContext() override {
        GameGlKit::BeforeContext();
        skhelp::Install();
        skhelp::W().realSkills = true;
        static GmCtlSkImageNeighbours n;
        n = *GmCtlSkImageDefaultNeighbours();
        n.iconFile = [](u32) { return kIconFile; };
        n.fileArrived = [](u32) -> u32 { return 1; };
        n.playerAgent = [] { return AgentId(0); };
        n.observing = []() -> u32 { return 0; };
        GmCtlSkImageSetNeighbours(&n);
        GmCtlTextureSetOps(DemoIconOps());
    }
    void AfterContext() override {
        GmCtlSkImageSetNeighbours(nullptr);
        GmCtlTextureSetOps(nullptr);
        skhelp::Remove();
        GameGlKit::AfterContext();
    }
    static void Tick(float dt) {
        const FrTickRecord r{dt, dt};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
    }
};

TEST_F(SkEffectsGl, OverlaysMatchTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    auto icon = [&](u32 i) {
        const FrHandle f = FrFrameCreate(view, GM_SKIMG_STYLE_TYPED, 10 + i, GmCtlSkImageProc, 0, nullptr);
        FrFrameSetRect(f, {100.0f + 96 * (i % 8), 600.0f - 120 * (i / 8)}, {64, 64});
        FrFrameSend(f, GM_SKIMG_MSG_SKILL, 11, 0);
        return f;
    };
    const GmCtlSkCharge half{1, 2};
    const GmCtlSkTimes clock{5, 10}, duration{5, 10};
    const FrHandle a = icon(0);
    FrFrameSend(a, GM_SKIMG_MSG_CHARGE, FrParam(&half), 0);
    FrFrameSend(a, GM_SKIMG_MSG_KEY, 50, 0);
    FrFrameSend(a, GM_SKIMG_MSG_RECHARGE, FrParam(&clock), 0);
    const FrHandle b = icon(1);
    FrFrameSend(b, GM_SKIMG_MSG_MARK_A, 1, 0);
    FrFrameSend(b, GM_SKIMG_MSG_MARK_B, 1, 0);
    FrFrameSend(b, GM_SKIMG_MSG_MARK_C, 1, 0);
    FrFrameSend(b, GM_SKIMG_MSG_KEY, 33, 0);
    const FrHandle c = icon(2);
    FrFrameSend(c, GM_SKIMG_MSG_VEIL, 1, 0);
    FrFrameSend(c, GM_SKIMG_MSG_DURATION, FrParam(&duration), 0);
    const FrHandle d = icon(3);
    FrFrameSend(d, GM_SKIMG_MSG_HOVER, 1, 0);
    FrFrameSend(d, GM_SKIMG_MSG_DROP, 1, 0);
    FrFrameSend(d, GM_SKIMG_MSG_SPINNER, 1, 0);
    const FrHandle e = icon(4);
    FrFrameSend(e, GM_SKIMG_MSG_READY, 1, 0);
    FrFrameSend(e, GM_SKIMG_MSG_DIMMED, 1, 0);
    // The badges on their own: type 4, condition 1, weapon 0 unmet; and a
    // condition badge where no weapon is asked for.
    const GmCtlSkBadges looks[2] = {{4, 1, 0, 1}, {3, 2, 9, 0}};
    for (u32 k = 0; k < 2; ++k) {
        const FrHandle f = icon(5 + k);
        const FrHandle badges = FrFrameCreate(f, 0x80, GM_SKIMG_BADGES, GmCtlSkImageEffectBadgesProc, 0, nullptr);
        FrFrameSetLayer(badges, 1);
        FrFrameSend(badges, 65, FrParam(&looks[k]), 0);
    }
    const FrHandle loading = FrFrameCreate(icon(7), 0x80, GM_SKIMG_LOADING, GmCtlSkImageEffectLoadingProc,
                                           FrParam(kIconFile), nullptr);
    ASSERT_TRUE(loading);
    const FrHandle burst = FrFrameCreate(view, 0, 30, GmCtlSkCaptureProc, 0, nullptr);
    FrFrameSetRect(burst, {100, 300}, {128, 128});
    Frame(0.05f);
    PumpText();
    Frame(0.05f);
    Frame(1.0f);  // the burst a second in
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 8u * 40 * 40) << "the icons are missing";
    CompareGolden(shot, "skill_icon_effects", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmCtlSkEffectsGlTest
