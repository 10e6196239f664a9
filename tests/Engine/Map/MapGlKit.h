#pragma once
// The headless OpenGL device of the map's read-back tests: a 16 x 16 frame,
// one-colour textures, a unit-square model over the frame, shader constants
// by name and the frame's centre pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgMem.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/PostProc.h"
#include "Engine/Map/PostProcManager.h"
#include "tests/Engine/Dx9/GlDeviceKit.h"

namespace maptest {

constexpr u32 W = 16, H = 16;

// Either back end: Traits picks the kit and the device.
template <class Traits>
class GlDeviceTestOf : public GlDeviceKitOf<Traits> {
protected:
    void SetUp() override {
        ASSERT_NE(DxGlExecutor(), nullptr);
        PostProcTestReset();
        ASSERT_TRUE(this->KitOpenGlDevice(W, H, &device_));
    }
    void TearDown() override {
        for (HandleRecord* h : held_)
            HandleClose(h);
        if (device_)
            HandleClose(device_);
        this->KitStopGlEngine();
        this->KitTearDown();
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

using GlDeviceTest = GlDeviceTestOf<Dx9Traits>;
// The older back end, whose devices take material programs (capability 0x80).
using GlDevice8Test = GlDeviceTestOf<DxTraits>;

}  // namespace maptest
