// The character preview over its scrolling ring backdrop (style 0x2400)
// and a colour picker of 13 dyes with one selected, drawn on the OpenGL
// device (headless) at 1280 x 1024 from the demo art, against the stored
// pictures in golden/. The demo holds no composite data: the preview's
// model is a fake, a body and a head of plain colour standing where a
// character stands. Skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrTrans.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace GmLooksGlTest {
namespace {

using namespace uigltest;

struct Thing : RefObject {};
HandleRecord* New(const char* type) {
    return HandleCreate(new Thing, type, 0, nullptr, nullptr);
}

// The figure the fake model hands out on every update: feet at z = 0, the
// head's top at z = -72 (up is -z).
HGrModel s_figure[2] = {};

void BuildFigure() {
    const struct {
        float radius, z0, z1;
        u32 colour;
    } parts[2] = {{10, 0, -56, 0xFF4A78B0}, {7, -57, -72, 0xFFD8B090}};
    for (u32 i = 0; i < 2; ++i) {
        const float centre[2] = {0, 0}, heights[2] = {parts[i].z0, parts[i].z1};
        HGrMaterial m = GrBuildColorMaterialDefault(parts[i].colour);
        s_figure[i] = GrBuildCylinderModel(centre, heights, parts[i].radius, 16, m);
        HandleClose(m);
        GrTransPush(GR_TRANS_WORLD);
        GrTransIdentity(GR_TRANS_WORLD);
        GrModelSetTransform(s_figure[i], 0);
        GrTransPop(GR_TRANS_WORLD, 1);
    }
}

void DropFigure() {
    for (HGrModel& m : s_figure) {
        HandleCloseSafe(m);
        m = nullptr;
    }
}

const GmDollModelOps kModel = {
    [](u32, u32, u32, HModel* model) -> HCompositePlayer {
        *model = New("HModel");
        return New("HCompositePlayer");
    },
    [](HCompositePlayer, u32) { return true; },
    [](HCompositePlayer, u32, u32, u32, u32) {},
    [](HCompositePlayer, u32, u32, u32) {},
    [](HandleRecord*) -> HModel { return New("HModel"); },
    [](HCompositePlayer, HModel, const u32*, const u32*, u32, u32) {},
    [](u32) { return false; },
    [](HModel) { return true; },
    [](HModel, TArray<HandleRecord*>* list, float, u32) {
        if (list)
            for (HGrModel m : s_figure)
                if (m)
                    list->Push(m);
    },
    [](HModel) { return -72.0f; },
    [](HModel, u32, TArray<Vec3>* positions, TArray<Vec3>* directions) {
        positions->Push(Vec3{0, 0, -60});
        directions->Push(Vec3{0, 1, 0});
    },
    [](HModel) { return 1.0f; },
    [](HModel, float) {},
    [](HModel, u32) {},
    [] { return false; },
};

class LooksGl : public GameGlKit {
protected:
    void AfterDevice() override { GmDollSetModelOps(&kModel); }
    void BeforeDeviceClose() override {
        DropFigure();
        GmDollSetModelOps(nullptr);
    }

    std::vector<u32> Shoot(FrHandle view) {
        for (int i = 0; i < 20; ++i)
            Frame(0.05f);
        const std::vector<u32> shot = Picture();
        FrFrameDestroy(view);
        FrHandleReleaseDeferred();
        return shot;
    }
};

TEST_F(LooksGl, PreviewWithItsBackdropMatchesTheStoredPicture) {
    BuildFigure();
    ASSERT_TRUE(s_figure[0] && s_figure[1]);
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle doll = FrFrameCreate(view, GM_DOLL_STYLE_BACKDROP | GM_DOLL_STYLE_OWN_PASS, 5, GmDollProc, 0,
                                        nullptr);
    ASSERT_TRUE(FrFrameIsValid(doll));
    FrFrameSetRect(doll, {440, 262}, {400, 500});
    // A warm brown backdrop (bytes blue, green, red), snapped.
    FrFrameSend(doll, GM_DOLL_BACKDROP, 0xFFC08060u, 1);
    FrFrameSend(doll, GM_DOLL_APPEARANCE, (2u << 20) | (3u << 15), 0);
    const std::vector<u32> shot = Shoot(view);
    // The ring fills the preview: its whole place is drawn.
    EXPECT_GT(CountOtherThan(shot, 0), 150000u) << "the backdrop is missing";
    CompareGolden(shot, "doll", "tests/Ui/SkillsItems/golden");
}

// The ring's shader material is tried first under style 0x2000 (the device
// asked once); refused, the plain two-texture material draws the same
// picture. Without the style the device is never asked.
TEST_F(LooksGl, BackdropShaderMaterialAndItsFallbackDrawAlike) {
    BuildFigure();
    ASSERT_TRUE(s_figure[0] && s_figure[1]);
    static u32 s_asked, s_answer;
    static FrGraphicsOps ops;
    static const FrGraphicsOps* s_installed;
    s_installed = &FrGr();
    ASSERT_TRUE(s_installed->deviceMaterialSupported);
    ops = *s_installed;
    ops.deviceMaterialSupported = [](HGrDevice device, HGrMaterial material) {
        ++s_asked;
        // The device takes it: asked for real; else refused.
        const u32 yes = s_installed->deviceMaterialSupported(device, material);
        EXPECT_EQ(yes, 1u) << "the device refuses the ring's shader material";
        return s_answer ? yes : 0u;
    };
    FrGraphicsInstall(&ops);
    struct Restore {
        ~Restore() { FrGraphicsInstall(s_installed); }
    } restore;
    struct Case {
        u32 style, answer, asked;
    } cases[] = {
        {GM_DOLL_STYLE_BACKDROP | GM_DOLL_STYLE_OWN_PASS, 1, 1},
        {GM_DOLL_STYLE_BACKDROP | GM_DOLL_STYLE_OWN_PASS, 0, 1},
        {GM_DOLL_STYLE_BACKDROP, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        SCOPED_TRACE(c.answer);
        s_asked = 0;
        s_answer = c.answer;
        const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
        const FrHandle doll = FrFrameCreate(view, c.style, 5, GmDollProc, 0, nullptr);
        ASSERT_TRUE(FrFrameIsValid(doll));
        FrFrameSetRect(doll, {440, 262}, {400, 500});
        FrFrameSend(doll, GM_DOLL_BACKDROP, 0xFFC08060u, 1);
        FrFrameSend(doll, GM_DOLL_APPEARANCE, (2u << 20) | (3u << 15), 0);
        const std::vector<u32> shot = Shoot(view);
        EXPECT_EQ(s_asked, c.asked);
        if (c.style & GM_DOLL_STYLE_OWN_PASS)
            CompareGolden(shot, "doll", "tests/Ui/SkillsItems/golden");
    }
}

TEST_F(LooksGl, PickerOfThirteenDyesMatchesTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    u32 dyes[13];
    for (u32 i = 0; i < 13; ++i)
        dyes[i] = i + 1;  // one dye each, as item colour values
    const GmColorPickParams params{dyes, 0, 0, 13, 2, 4};
    const FrHandle picker = FrFrameCreate(view, 0, 5, GmCtlColorPickProc, FrParam(&params), nullptr);
    ASSERT_TRUE(FrFrameIsValid(picker));
    // Seven a row, two rows: sides of 40.
    FrFrameSetRect(picker, {500, 480}, {280, 80});
    const std::vector<u32> shot = Shoot(view);
    EXPECT_GT(CountOtherThan(shot, 0), 10000u) << "the swatches are missing";
    CompareGolden(shot, "colour_picker", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace GmLooksGlTest
