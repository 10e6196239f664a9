// The engine started with its "dx8" option on a real display: models made
// with the engine's own calls, queued and drawn by the Direct3D 8 back end
// into the game window; the window shows the frame the device read back,
// and that frame is the scene numpy expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "App/AppOptions.h"
#include "App/AppOptionsCmd.h"
#include "Base/rtl/Handle.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxDevice.h"
#include "Engine/Dx8/DxDraw.h"
#include "Engine/Dx8/DxWindow.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrLight.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Image/ImgMem.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatDisplaySdl.h"
#include "Platform/PlatGfxGl.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatTime.h"
#include "tests/Engine/Dx9/Dx9SceneKit.h"
#include "tests/Engine/Dx9/DxOracle.h"
#include "tests/Platform/display/DisplayTools.h"

namespace {

using T = DxTraits;
using dx9scene::kClear;
using dx9scene::kFogArgb;
using dx9scene::kFogEnd;
using dx9scene::kFogStart;
using dx9scene::kQuads;
using dx9scene::kTexEdge;
using dx9scene::Lights;
using dx9scene::Quad;
using dx9scene::Quads;
using dx9scene::Texel;

constexpr u32 W = 320, H = 240;
// Light colours as the engine takes them: bytes, intensity 1.
constexpr u32 kLightArgb[2] = {0xFFE6CC99, 0xFF334D80};
constexpr u32 kAmbientArgb[2] = {0xFF262633, 0xFF0D0D0D};

template <class Fn>
bool PumpUntil(Fn done, u32 ms) {
    const u32 start = PlatMonotonicMs();
    PlatMsg m;
    while (!done()) {
        if (PlatMonotonicMs() - start >= ms)
            return false;
        if (PlatPeekMessage(&m, 0))
            PlatDispatchMessage(&m);
        else
            PlatSleepMs(5);
    }
    return true;
}

// Pixels of the window on the screen further than 2 from the picture in any
// channel; -1 when the window cannot be read at that size.
long Differing(const std::string& id, const std::vector<u32>& picture) {
    const std::string shot = display_tools::Run({"import", "-window", id, "-depth", "8", "rgb:-"});
    if (shot.size() != size_t(W) * H * 3)
        return -1;
    long differing = 0;
    for (size_t i = 0; i < size_t(W) * H; ++i)
        for (u32 k = 0; k < 3; ++k) {
            const int d = int(u8(shot[3 * i + k])) - int(picture[i] >> (16 - 8 * k) & 0xFF);
            if (d > 2 || d < -2) {
                ++differing;
                break;
            }
        }
    return differing;
}

float Byte(u32 argb, u32 shift) {
    return float(argb >> shift & 0xFF) / 255.0f;
}

std::string Floats(const float* v, u32 n) {
    std::ostringstream s;
    s.precision(9);
    s << "[";
    for (u32 i = 0; i < n; ++i)
        s << (i ? ", " : "") << v[i];
    return s.str() + "]";
}

// The engine's side of the scene: three textured, lit quads as one-part
// models, two directional lights and the camera.
struct Scene {
    std::vector<HandleRecord*> held;
    std::vector<HGrLight> lights;
    std::vector<HGrModel> models;

    void Make() {
        const float eye[3] = {0, 0, -2}, target[3] = {0, 0, 10}, up[3] = {0, 1, 0};
        GrTransIdentity(1);
        GrTransLookAt(1, eye, target, up);
        GrTransIdentity(0);
        GrTransPerspective(0, 1.2f, 100);
        for (u32 i = 0; i < 2; ++i) {
            HGrLight l = GrLightCreate(GR_LIGHT_DIRECTIONAL, kLightArgb[i], 1.0f);
            GrLightSetDirection(l, Lights()[i].dir, 0);
            GrLightSetColor2(l, kAmbientArgb[i], 1.0f);
            lights.push_back(l);
        }
        for (u32 p = 0; p < kQuads; ++p) {
            const Quad& q = Quads()[p];
            const float* n = q.normal;
            float vertices[4][8] = {{-1, 1, 0, n[0], n[1], n[2], 0, 0},
                                    {1, 1, 0, n[0], n[1], n[2], 1, 0},
                                    {-1, -1, 0, n[0], n[1], n[2], 0, 1},
                                    {1, -1, 0, n[0], n[1], n[2], 1, 1}};
            u16 indices[6] = {0, 1, 2, 2, 1, 3};
            HGrGeoset g = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0, vertices, 6, indices, 0);
            ImgLevelTable* px = ImgMemCreate(IMG_FMT_ARGB8888, {kTexEdge, kTexEdge}, 1, nullptr);
            for (u32 y = 0; y < kTexEdge; ++y)
                for (u32 x = 0; x < kTexEdge; ++x) {
                    const u32 v = Texel(q.textureSet, x, y);
                    std::memcpy(px[0] + 4 * (y * kTexEdge + x), &v, 4);
                }
            HGrTexture tex = GrTextureCreate(px, IMG_FMT_ARGB8888, {kTexEdge, kTexEdge}, 1, GR_TEX_OWN);
            // Texture times the lit diffuse; pass blend 0 replaces, 1 keeps
            // alpha from 0x80.
            const u32 passOp = q.program == 2 ? 1 : 0, stages = 1, operands = 0x1 | 0x2 | 0x400 | 0x800;
            const u32 colorOp = 13, alphaOp = 13, stageFlags = 0x20;
            const i32 coords = 0, transforms = -1;
            HGrMaterial m = GrMaterialCreateEx(1, &passOp, &stages, 1, &operands, &tex, &colorOp, &alphaOp,
                                               &stageFlags, &coords, &transforms, 0, 2);
            HGrGeometry geometry = g;
            HGrModel h = GrModelCreate(1, &geometry, &m, nullptr, nullptr);
            GrMatrix world{};
            world.m[0][0] = world.m[1][1] = world.m[2][2] = q.scale;
            for (u32 r = 0; r < 3; ++r)
                world.m[r][3] = q.place[r];
            GrTransLoad(2, &world);
            GrModelSetTransform(h, 0);
            GrModelSetView(h);
            held.insert(held.end(), {g, tex, m});
            models.push_back(h);
        }
    }

    // The scene for scene_oracle.py, with the matrices and lights the
    // engine served the back end.
    std::string Json() const {
        float camera[16], projection[16], eye[3];
        GrDdiGetViewMatrices(GrModelFromHandle(models[0])->parts[0].viewId, camera, projection, eye);
        std::ostringstream j;
        j << "{\"size\": [" << W << ", " << H << "], \"clear\": " << kClear << ", \"view\": " << Floats(camera, 16)
          << ", \"proj\": " << Floats(projection, 16) << ", \"fog\": {\"range\": [" << kFogStart << ", " << kFogEnd
          << "], \"color\": [" << Byte(kFogArgb, 16) << ", " << Byte(kFogArgb, 8) << ", " << Byte(kFogArgb, 0)
          << "]}, \"lights\": [";
        for (u32 i = 0; i < 2; ++i) {
            const GrLight* l = GrLightFromHandle(lights[i]);
            const float colour[3] = {l->color[2], l->color[1], l->color[0]};
            const float ambient[3] = {l->color2[2], l->color2[1], l->color2[0]};
            j << (i ? ", " : "") << "{\"dir\": " << Floats(l->vector, 3) << ", \"color\": " << Floats(colour, 3)
              << ", \"ambient\": " << Floats(ambient, 3) << "}";
        }
        j << "], \"quads\": [";
        for (u32 p = 0; p < kQuads; ++p) {
            const Quad& q = Quads()[p];
            u32 count = 0;
            const float* m = GrModelGetPartMatrices3x4(GrModelFromHandle(models[p])->IdNumber(), 0, &count);
            float world[16];
            for (u32 r = 0; r < 4; ++r)
                for (u32 c = 0; c < 4; ++c)
                    world[r * 4 + c] = c < 3 ? m[c * 4 + r] : r == 3 ? 1.0f : 0.0f;
            j << (p ? ", " : "") << "{\"world\": " << Floats(world, 16) << ", \"normal\": " << Floats(q.normal, 3)
              << ", \"texture\": " << q.textureSet << ", \"alpha_ref\": " << (q.program == 2 ? 0x80 : -1) << "}";
        }
        j << "], \"textures\": {";
        for (u32 t = 1; t <= 3; ++t) {
            j << (t > 1 ? ", " : "") << "\"" << t << "\": [";
            for (u32 i = 0; i < kTexEdge * kTexEdge; ++i)
                j << (i ? ", " : "") << Texel(t, i % kTexEdge, i / kTexEdge);
            j << "]";
        }
        j << "}, \"tex_edge\": " << kTexEdge << ", \"margin\": 1.2}";
        return j.str();
    }

    void Close() {
        for (HGrModel h : models)
            HandleClose(h);
        for (HandleRecord* h : held)
            HandleClose(h);
        for (HGrLight l : lights)
            HandleClose(l);
    }
};

// Samples of numpy's picture further than 4 from the frame; `onModels`
// receives how many of them lie on a model.
u32 WrongAgainstNumpy(const Scene& scene, const std::vector<u32>& frame, u32* samples, u32* onModels) {
    const std::string json = DxScratch("scene.json"), out = DxScratch("scene.txt");
    std::ofstream(json) << scene.Json();
    const std::string cmd = std::string(TL_TEST_PYTHON) + " " + TL_TEST_SOURCE_DIR +
                            "/tests/Engine/Dx9/scene_oracle.py " + json + " > " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    u32 wrong = 0;
    *samples = *onModels = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        u32 x = 0, y = 0;
        std::string hex;
        s >> x >> y >> hex;
        if (x >= W || y >= H) {
            ADD_FAILURE() << line;
            return ~0u;
        }
        const u32 want = u32(std::stoul(hex, nullptr, 16)), got = frame[y * W + x] & 0xFFFFFF;
        ++*samples;
        *onModels += want != (kClear & 0xFFFFFF);
        bool bad = false;
        for (u32 sh = 0; sh < 24; sh += 8)
            bad |= std::abs(int(want >> sh & 0xFF) - int(got >> sh & 0xFF)) > 4;
        if (bad && wrong++ < 5)
            ADD_FAILURE() << x << "," << y << " want " << hex << " got " << std::hex << got;
    }
    return wrong;
}

TEST(DxDrawSceneReal, TheDx8OptionShowsAFrameOfModels) {
    ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
    PlatWindowSdlUseGl(DX_WINDOW_CLASS);
    DxTestReset<T>();
    DxTestReset<Dx9Traits>();
    const DxHooks<T> savedHooks = DxHooksOf<T>();
    // Start-up as the program does it: both back ends, the option chooses.
    GrStartup();
    GrModelQueueStartup();
    Dx9Install();
    DxInstall();
    DxDrawHooksReset();
    const char* argv[] = {"client", "-dx8"};
    CmdSetProcessArgs(2, argv);
    ParamTestReset();
    ParamParseCommandLine();
    ASSERT_EQ(ParamGetFlag(PARAM_DX8), 1u);

    HGrDevice device = GrDeviceCreate(ParamGetFlag(PARAM_DX8) ? GR_BACKEND_DX8 : 0, 0, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(GrDeviceGetBackend(device), GR_BACKEND_DX8);
    ASSERT_GE(GrDeviceGetDefaultIndex(), 0);
    DxDevice* dev = DxSlot<T>(u32(GrDeviceGetDefaultIndex()));
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dev->window, 0u);
    // The device's calls run on OpenGL in its window, the executor going
    // with the device.
    std::string error;
    static std::unique_ptr<PlatGfxGlExecutor> s_executor;
    s_executor = PlatGfxGlExecutor::CreateForWindow(dev->window, &error);
    ASSERT_TRUE(s_executor) << error;
    DxHooksOf<T>().executor = s_executor.get();
    DxHooksOf<T>().executorDone = [](PlatGfxExecutor*) {
        s_executor.reset();
        DxHooksOf<T>().executor = nullptr;
    };
    GrDeviceSetTitle(device, u"Dx8 models");
    GrDeviceSelectBank(device, 2);
    GrDeviceSetSetting(device, 2, GR_SET_WIDTH, W);
    GrDeviceSetSetting(device, 2, GR_SET_HEIGHT, H);
    ASSERT_EQ(GrDeviceValidate(device), 1u);
    ASSERT_NE(dev->device, nullptr);
    ASSERT_EQ(dev->backBufferDesc.width, W);
    ASSERT_EQ(dev->backBufferDesc.height, H);
    const u32 fog = kFogArgb;
    GrDeviceSetFog(device, &fog, kFogStart, kFogEnd);
    std::string id;
    ASSERT_TRUE(PumpUntil(
        [&] {
            id = display_tools::WindowOf("Dx8 models");
            return !id.empty();
        },
        10000));

    Scene scene;
    scene.Make();
    // Drawn, read back, presented; the window manager may still be settling
    // the window, so it is drawn and looked at again a while.
    std::vector<u32> frame(W * H);
    long differing = -1;
    for (int i = 0; i < 50 && differing != 0; ++i) {
        const u32 clear = kClear;
        GrDeviceClear(device, 3, &clear);
        GrDeviceRenderModels(device, u32(scene.models.size()), scene.models.data(), 0);
        const ImgSize size{W, H};
        ASSERT_EQ(GrDeviceCapture(device, IMG_FMT_XRGB8888, &size, frame.data()), 1u);
        GrDevicePresent(device);
        PumpUntil([] { return false; }, 100);
        differing = Differing(id, frame);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(dev->internalError, 0u);

    // The frame is the models, lit, fogged and alpha-tested.
    u32 samples = 0, onModels = 0;
    EXPECT_EQ(WrongAgainstNumpy(scene, frame, &samples, &onModels), 0u);
    EXPECT_GT(samples, 100u);
    EXPECT_GT(onModels, samples / 4);

    scene.Close();
    HandleClose(device);
    EXPECT_FALSE(s_executor);
    DxHooksOf<T>() = savedHooks;
    ParamTestReset();
    PlatMsg m;
    while (PlatPeekMessage(&m, 0)) {
    }
    PlatDisplayStop();
}

}  // namespace
