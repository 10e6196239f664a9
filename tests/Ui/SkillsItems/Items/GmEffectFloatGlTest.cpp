// Effect floaters drawn on the OpenGL device (headless) at 1280 x 1024 at
// 0.2 s, normal and compact, over a demo skill icon, against
// golden/effect_floater.png. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>

#include <vector>

#include "Base/os/File.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/SkillsItems/Items/GmEffectFloat.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmEffectFloatGlTest {
namespace {

using namespace uigltest;

constexpr u32 kIconFile = 0x10005;  // a demo skill icon

class FloaterGl : public GameGlKit {
protected:
    static void Tick(float dt) {
        const FrTickRecord r{dt, dt};
        FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&r), 0);
    }
};

TEST_F(FloaterGl, FloaterMatchesTheStoredPicture) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    // The icons' frames clip the floaters that grow past them.
    FrHandle parents[2];
    for (u32 k = 0; k < 2; ++k) {
        parents[k] = FrFrameCreate(view, 0, 10 + k, ParentProc, 0, nullptr);
        FrFrameSetRect(parents[k], {300.0f + 200 * k, 400}, {128, 128});
    }
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kIconFile, name);
    HGrTexture t = FrGr().textureOpenFile(name, 0);
    ASSERT_TRUE(t);
    const u32 op = 4, stage = 410;
    HGrMaterial m = FrGr().materialCreate(1, &t, &op, &stage, nullptr, nullptr, 0x3E0, 0);
    HandleClose(t);
    const float rect[4] = {0, 0, 1, 1};
    GmEffectFloaterCreateOver(parents[0], 1, false, m, rect);
    GmEffectFloaterCreateOver(parents[1], 1, true, m, rect);
    HandleClose(m);
    Frame(0.0f);
    Tick(0.2f);
    Frame(0.0f);
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 2u * 100 * 100) << "the floaters are missing";
    CompareGolden(shot, "effect_floater", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmEffectFloatGlTest
