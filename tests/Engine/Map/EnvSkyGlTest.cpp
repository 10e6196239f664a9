// The sky's shading records drawn by the engine on the OpenGL device
// (headless) with uniform textures, read back and held against numpy's sky
// shading.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgMem.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/PostProc.h"
#include "Engine/Map/PostProcManager.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

constexpr u32 W = 16, H = 16;

class EnvSkyGlTest : public Dx9DeviceKit {
protected:
    void SetUp() override {
        ASSERT_NE(DxGlExecutor(), nullptr);
        PostProcTestReset();
        KitUseGlDevice();
        GrStartup();
        GrModelQueueStartup();
        Dx9Install();
        Dx9DrawHooksReset();
        device_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        GrDeviceSelectBank(device_, 2);
        GrDeviceSetSetting(device_, 2, GR_SET_WIDTH, W);
        GrDeviceSetSetting(device_, 2, GR_SET_HEIGHT, H);
        ASSERT_EQ(GrDeviceValidate(device_), 1u);
    }
    void TearDown() override {
        for (HandleRecord* h : held_)
            HandleClose(h);
        if (device_)
            HandleClose(device_);
        Dx9GetHooks()->executor = nullptr;
        KitTearDown();
    }
    // A 4 x 4 texture of one colour, exact in every channel.
    HGrTexture Uniform(const float rgba[4]) {
        u32 c = 0;
        for (u32 k = 0; k < 4; ++k) {
            const u32 byte = u32(rgba[k] * 255.0f + 0.5f);
            c |= byte << (k == 3 ? 24 : 16 - 8 * k);
        }
        ImgLevelTable* px = ImgMemCreate(IMG_FMT_ARGB8888, {4, 4}, 1, nullptr);
        for (u32 i = 0; i < 16; ++i)
            std::memcpy(px[0] + 4 * i, &c, 4);
        HGrTexture t = GrTextureCreate(px, IMG_FMT_ARGB8888, {4, 4}, 1, GR_TEX_OWN);
        held_.push_back(t);
        return t;
    }
    // The unit square over the frame, every vertex of grey level `grey`.
    HGrModel Quad(HGrMaterial material, u32 grey) {
        EnvSkyVertex v[4] = {};
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (u32 i = 0; i < 4; ++i) {
            v[i].position[0] = corners[i][0];
            v[i].position[1] = corners[i][1];
            v[i].color = 0xFF000000u | grey << 16 | grey << 8 | grey;
            v[i].uv[0] = corners[i][0];
            v[i].uv[1] = corners[i][1];
        }
        u16 index[6] = {0, 1, 2, 2, 1, 3};
        HGrGeometry g = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0, v, 6, index, 0);
        HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
        HandleClose(g);
        PostProcBindUnitView(model);
        held_.push_back(model);
        return model;
    }
    void Const(const char* name, float x, float y, float z, float w) {
        const float v[4] = {x, y, z, w};
        GrDeviceSetShaderConst(device_, GrMatConstRegister1(name), v);
    }
    // The centre pixel, blue, green, red from the low byte.
    u32 Centre() {
        std::vector<u32> shot(W * H);
        const ImgSize size{W, H};
        EXPECT_EQ(GrDeviceCapture(device_, IMG_FMT_XRGB8888, &size, shot.data()), 1u);
        return shot[(H / 2) * W + W / 2] & 0xFFFFFF;
    }

    HGrDevice device_ = nullptr;
    std::vector<HandleRecord*> held_;
};

TEST_F(EnvSkyGlTest, ShadingMatchesNumpy) {
    struct Case {
        const char* record;
        u32 index, textures;
        float w;
    };
    const Case cases[] = {
        {"Dome1", 0, 2, 1.0f},
        {"Dome2", 1, 4, 0.7f},
        {"Upper1", 2, 1, 1.0f},
        {"Upper2", 3, 2, 0.35f},
    };
    const float texels[4][4] = {
        {0.8f, 0.4f, 0.2f, 0.6f}, {0.1f, 0.9f, 0.5f, 0.4f}, {0.3f, 0.3f, 0.9f, 0.8f}, {0.6f, 0.2f, 0.7f, 0.3f}};
    // Haze factor g a + b = 0.6 - 0.2 = 0.4 for the upper dome; the dome's
    // fog factor 4 g leaves the device fog out.
    const u32 grey = 153;
    const float hazeRgb[3] = {0.2f, 0.5f, 0.7f};  // red, green, blue
    const u32 clear = 0xFF204060;
    const u32 fog = 0xFF000000u | u32(hazeRgb[0] * 255 + 0.5f) << 16 | u32(hazeRgb[1] * 255 + 0.5f) << 8 |
                    u32(hazeRgb[2] * 255 + 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const bool upper = c.index >= 2;
        std::vector<HGrTexture> t;
        std::ostringstream args;
        for (u32 i = 0; i < c.textures; ++i) {
            t.push_back(Uniform(texels[i]));
            for (float x : texels[i])
                args << " " << u32(x * 255.0f + 0.5f) / 255.0;
        }
        const EnvSkyRecord& r = kEnvSkyRecords[c.index];
        HGrMaterial m = GrMaterialCreateFromData(r.size, r.bytes, c.textures, t.data(), 0, nullptr, upper ? 449 : 192);
        ASSERT_TRUE(GrDeviceMaterialSupported(device_, m));
        HGrModel model = Quad(m, grey);
        HandleClose(m);
        GrDeviceSetFog(device_, &fog, 0, 1e6f);
        Const("skyHazeScale", upper ? 1.0f : 4.0f, upper ? -0.2f : 0.0f, 0, 0);
        Const("skyCloudScroll1", 0.25f, 0, 0, 0);
        Const("skyCloudScroll2", 0.5f, 0, 0, 0);
        Const("skyBlendWeights0", 0, 0, 0, c.w);
        GrDeviceClear(device_, 3, &clear);
        GrDeviceRenderModels(device_, 1, &model, 0);
        GrDeviceFlushScene(device_);
        const u32 got = Centre();

        std::ostringstream cmd;
        cmd << TL_MAP_NUMPY_PYTHON << " '" << TL_TEST_SOURCE_DIR << "/tools/map/sky_build.py' want " << c.record
            << " " << c.w << " " << float(grey) / 255.0f - 0.2f;
        for (u32 k = 0; k < 3; ++k)
            cmd << " " << u32(hazeRgb[k] * 255 + 0.5f) / 255.0;
        cmd << " " << (clear >> 16 & 0xFF) / 255.0 << " " << (clear >> 8 & 0xFF) / 255.0 << " "
            << (clear & 0xFF) / 255.0 << args.str();
        std::istringstream in(maptest::Run(cmd.str()));
        u32 want[3] = {};
        in >> want[0] >> want[1] >> want[2];
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), int(want[k]), 2) << k << " got " << std::hex << got;
    }
}

}  // namespace
