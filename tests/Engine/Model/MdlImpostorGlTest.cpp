// An impostor view rendered on the OpenGL device (headless): the cell,
// blended over the frame by its alpha, covers what the model
// draws from the view's camera. Skipped where no EGL context can be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeams.h"
#include "Engine/Model/MdlUpdate.h"
#include "tests/Engine/Dx9/GlDeviceKit.h"

namespace MdlImpostorGlTest {

constexpr u32 W = 64, H = 64;
constexpr u32 kClear = 0xFF0000FFu;  // opaque blue

bool EglAvailable() {
    static const bool ok = [] {
        std::string error;
        return PlatGfxGlExecutor::CreateHeadless(&error) != nullptr;
    }();
    return ok;
}

class ImpostorGlTest : public GlDeviceKit {
protected:
    void SetUp() override {
        if (!EglAvailable())
            GTEST_SKIP() << "no EGL context on this machine";
        KitSetUp();
        ASSERT_TRUE(KitOpenGlDevice(W, H, &device_));
        const u32 caps = GrDeviceGetSetting(device_, GR_SET_CAPS);
        GrDeviceSetSetting(device_, 2, GR_SET_CAPS, caps | IMPOSTOR_CAP_SHEETS);
        ModelUpdateTestReset();
        ModelMaterialInstall(ModelMaterialStandInOps());
        ModelLookInstall(ModelLookStandInOps());
        ImpostorTestReset();
        ImpostorStartup();
        started_ = true;
    }
    void TearDown() override {
        if (!started_)
            return;
        if (model_)
            HandleClose(model_);
        ImpostorShutdown();
        ImpostorTestReset();
        ModelFlushCaches();
        ModelLookInstall(nullptr);
        ModelMaterialInstall(nullptr);
        ModelUpdateTestReset();
        GrTransTestReset();
        GrTransShutdownViews();
        HandleClose(device_);
        KitStopGlEngine();
        KitTearDown();
    }
    // Which pixels of the frame differ from the background colour.
    std::vector<bool> Mask(u32 background = kClear) {
        std::vector<u32> shot(W * H);
        const ImgSize size{W, H};
        EXPECT_EQ(GrDeviceCapture(device_, IMG_FMT_XRGB8888, &size, shot.data()), 1u);
        std::vector<bool> out(W * H);
        for (u32 i = 0; i < W * H; ++i)
            out[i] = (shot[i] & 0xFFFFFF) != (background & 0xFFFFFF);
        return out;
    }
    // A unit square over the frame showing the texture rectangle uv (s0, t0
    // at the top left).
    HGrModel UnitQuad(HGrMaterial material, const float uv[4]) {
        struct V {
            float x, y, z, s, t;
        } v[4] = {{0, 0, 0, uv[0], uv[1]}, {1, 0, 0, uv[2], uv[1]}, {0, 1, 0, uv[0], uv[3]},
                  {1, 1, 0, uv[2], uv[3]}};
        u16 index[6] = {0, 2, 1, 1, 2, 3};
        HGrGeometry g = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, index, 0);
        HGrModel m = GrModelCreate(1, &g, &material, nullptr, nullptr);
        HandleClose(g);
        GrTransPush(GR_TRANS_PROJECTION);
        GrTransPush(GR_TRANS_CAMERA);
        GrTransPush(GR_TRANS_WORLD);
        GrTransIdentity(GR_TRANS_PROJECTION);
        const float rect[4] = {0, 0, 1, 1};
        GrTransOrtho(GR_TRANS_PROJECTION, rect, 1.0f);
        GrTransIdentity(GR_TRANS_CAMERA);
        GrTransIdentity(GR_TRANS_WORLD);
        const float depth[3] = {0, 0, 0.5f};
        GrTransTranslate(GR_TRANS_WORLD, depth);
        GrModelSetTransform(m, 0);
        GrModelSetView(m);
        GrTransPop(GR_TRANS_WORLD, 1);
        GrTransPop(GR_TRANS_CAMERA, 1);
        GrTransPop(GR_TRANS_PROJECTION, 1);
        return m;
    }

    HGrDevice device_ = nullptr;
    HModel model_ = nullptr;
    bool started_ = false;
};

// The view renders through a viewport measured from the bottom of the sheet,
// so the billboard reads the cell with t mirrored; the quad here does the same.
// TL_IMPOSTOR_DUMP=1 prints both masks.
TEST_F(ImpostorGlTest, TheCellCoversTheModelsSilhouette) {
    // The placeholder column (radius 36, 72 high) of a file with nothing to draw.
    const std::u16string name = u"/m/column.mdl";
    ModelFileDef* file = ModelFileDefCreate(name.c_str());
    ModelAnimDef* anim = ModelAnimDefCreate(name.c_str());
    anim->flags |= MDL_ANIM_IMPOSTOR;
    const float bounds[3] = {36, 72, 0};
    std::memcpy(anim->bounds[0].values, bounds, sizeof bounds);
    anim->impostorDistance = 3000;
    auto* m = new ModelObject;
    const float at[3] = {0, 0, 0};
    ModelConstruct(m, anim, file, 0, at);
    ModelBuildGraphics(m);
    model_ = ModelHandleOf(m);
    const u32 client = m->impostor;
    ASSERT_NE(client, 0u);
    const float eye[3] = {-5000, 0, 0};
    u32 considered = 0;
    ASSERT_EQ(ImpostorUse(client, eye, 3000.0f * 3000.0f, 10, 0, &considered), 1u);
    const ImpostorViewInfo v = ImpostorGetViewInfo(client, 4);
    ASSERT_EQ(v.hasCell, 1u);
    ASSERT_NE(v.material, nullptr);

    // The silhouette: the model drawn from the view's camera over the frame.
    GrTransPush(GR_TRANS_PROJECTION);
    GrTransPush(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransFrustum(GR_TRANS_PROJECTION, v.projRect, v.projDepth);
    GrTransIdentity(GR_TRANS_CAMERA);
    const float target[3] = {v.centre[0], v.centre[1], v.centre[2] - 76.0f};
    const float up[3] = {0, 0, -1};
    GrTransLookAt(GR_TRANS_CAMERA, v.eye, target, up);
    TArray<HGrModel> list;
    m->stateFlags &= ~u32(MDL_STATE_IMPOSTOR);  // the model itself, not its picture
    ModelUpdateObject(m, &list, 0.0f, MDL_UPDATE_KEEP_DETAIL);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_NE(list[0], ImpostorGetModel(client));
    GrModelsSetView(list.Count(), list.Ptr());
    GrTransPop(GR_TRANS_CAMERA, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
    GrDeviceClear(device_, 3, &kClear);
    GrDeviceRenderModels(device_, list.Count(), list.Ptr(), 0);
    GrDeviceFlushScene(device_);
    const std::vector<bool> silhouette = Mask();

    // The cell over the frame, blended by its own alpha as the cell material's
    // stage does (file op 6, colour and alpha from the texture): what shows
    // is where the view wrote alpha. The cell material itself reads through
    // the billboard's texture transform, which this quad does not set.
    CIGrTextureRef* cellRef = GrMaterialFromHandle(v.material)->set->Ref(0);
    const u32 blendByAlpha = 6, fromTexture = 0x0A;
    GrMaterial* plain =
        GrMaterialCreateFromTextures(1, &cellRef, &blendByAlpha, &fromTexture, nullptr, nullptr, 0x80, 8);
    HGrMaterial plainHandle = HandleCreate(plain, "HGrMaterial", HandleKey("grmt"), nullptr, nullptr);
    plain->Release();
    const float mirrored[4] = {v.uv[0], 1.0f - v.uv[3], v.uv[2], 1.0f - v.uv[1]};
    HGrModel quad = UnitQuad(plainHandle, mirrored);
    HandleClose(plainHandle);
    GrDeviceClear(device_, 3, &kClear);
    GrDeviceRenderModels(device_, 1, &quad, 0);
    GrDeviceFlushScene(device_);
    const std::vector<bool> cell = Mask();
    HandleClose(quad);

    if (std::getenv("TL_IMPOSTOR_DUMP")) {
        for (u32 y = 0; y < H; y += 2) {
            std::string line;
            for (u32 x = 0; x < W; ++x)
                line += silhouette[y * W + x] ? (cell[y * W + x] ? '#' : 's') : (cell[y * W + x] ? 'c' : '.');
            std::printf("%s\n", line.c_str());
        }
    }
    u32 inside = 0, both = 0, either = 0;
    for (u32 i = 0; i < W * H; ++i) {
        inside += silhouette[i];
        both += silhouette[i] && cell[i];
        either += silhouette[i] || cell[i];
    }
    // A column seen from the side fills a good part of the frame.
    EXPECT_GT(inside, W * H / 8);
    EXPECT_LT(inside, W * H);
    // The cell, four times coarser, agrees but for its edge.
    EXPECT_GT(double(both) / double(either), 0.85) << both << " of " << either;
}

}  // namespace MdlImpostorGlTest
