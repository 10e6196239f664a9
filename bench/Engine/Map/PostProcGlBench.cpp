// One post-processing frame at 1920 x 1080 on the OpenGL device with every
// pass (the scene, motion blur, the copy into target 3, downsample, two blur
// rounds, the distortion composition), beside eight whole-frame copies of
// that size with glBlitFramebuffer in the same context. Both wait for GL.
// On a software rasteriser the copies are plain memory copies while every
// pass shades each pixel, so the ratio grows as cores are taken away; the
// raw quads below give the floor of the full-size passes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Map/PostProc.h"
#include "Engine/Map/PostProcManager.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatGfx9Device.h"
#include "Platform/PlatGfxGl.h"

namespace {

constexpr u32 kWidth = 1920, kHeight = 1080, kCopies = 8;

// The executor is kept for the process, as the other OpenGL benchmarks keep
// theirs; the graphics device lives for its benchmark.
struct Rig {
    std::unique_ptr<PlatGfxGlExecutor> executor;
    HGrDevice device = nullptr;
    HGrModel scene = nullptr;
    Rig() {
        std::string error;
        executor = PlatGfxGlExecutor::CreateHeadless(&error);
        if (!executor)
            return;
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        sys.adapters[0] = PlatGfxGlAdapter(*executor);
        PlatGfxConfigure(sys);
        // A desktop the 1920 x 1080 window fits in whole with its frame: on
        // the default 1024 x 768 one the frame would be cut to fit.
        PlatHeadlessScreen screen = PlatHeadlessDefault();
        screen.desktop = PlatDisplayMode{2560, 1440, 60, PLAT_FORMAT_X8R8G8B8};
        screen.modes.push_back(PlatDisplayMode{kWidth, kHeight, 60, PLAT_FORMAT_X8R8G8B8});
        screen.modes.push_back(screen.desktop);
        screen.workArea = PlatRect{0, 0, 2560, 1440};
        PlatHeadlessConfigure(screen);
        Dx9GetHooks()->executor = executor.get();
        GrStartup();
        GrModelQueueStartup();
        Dx9Install();
        Dx9DrawHooksReset();
    }
    // The device, post-processing, a textured quad over the frame as the
    // scene, and every effect on at once; false when any is missing.
    bool Open(bool effects) {
        device = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        if (!device)
            return false;
        GrDeviceSelectBank(device, 2);
        GrDeviceSetSetting(device, 2, GR_SET_WIDTH, kWidth);
        GrDeviceSetSetting(device, 2, GR_SET_HEIGHT, kHeight);
        if (!GrDeviceValidate(device) || GrDeviceGetSetting(device, GR_SET_WIDTH) != kWidth ||
            GrDeviceGetSetting(device, GR_SET_HEIGHT) != kHeight)
            return false;
        PostProcInit();
        HGrTexture tex = GrBuildColorTexture(0xFF8040C0);
        const u32 op = 0;
        HGrMaterial m = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 992, 2);
        const float rect[4] = {0, 0, 1, 1};
        scene = GrBuildQuadModel(rect, 1, 0, m);
        HandleClose(m);
        HandleClose(tex);
        PostProcBindUnitView(scene);
        if (effects) {
            const u8 tint[3] = {40, 160, 250};
            PostProcFadeIn(0);
            PostProcSetBloom(0.6f);
            PostProcSetMotionBlur(0.5f, 1.1f);
            PostProcSetDistortion(0.02f, 3.0f, 1.0f);
            PostProcSetTint(tint, 0.4f, 0.8f);
        }
        PostProcStep(1.0f / 60);
        u32 w = 0, h = 0;
        PostProcTargetsSize(&w, &h);
        return PostProcGetState().enabled != 0 && w == kWidth && h == kHeight;
    }
    void Close() {
        PostProcShutdown();
        HandleCloseSafe(scene);
        HandleCloseSafe(device);
        scene = device = nullptr;
    }
};

Rig& R() {
    static Rig* rig = new Rig;
    return *rig;
}

// Passes drawn per frame: 7 (every pass) or none (the plain frame).
void Frames(benchmark::State& state, bool effects) {
    Rig& r = R();
    if (!r.executor || !r.Open(effects)) {
        r.Close();
        return state.SkipWithError("no qualifying GL device at 1920 x 1080");
    }
    // Targets, pass materials and programs made by the first frame.
    PostProcRender(1, &r.scene, 0, nullptr, 1, 0xFF000000);
    r.executor->Finish();
    PostProcTraceGet() = PostProcTrace{};
    PostProcRender(1, &r.scene, 0, nullptr, 1, 0xFF000000);
    const u32 passes = PostProcTraceGet().count;
    if (passes != (effects ? 7u : 0u)) {
        r.Close();
        return state.SkipWithError("not the passes asked for");
    }
    for (auto _ : state) {
        PostProcStep(1.0f / 60);
        PostProcRender(1, &r.scene, 0, nullptr, 1, 0xFF000000);
        r.executor->Finish();
    }
    r.Close();
    state.SetItemsProcessed(state.iterations());
}

void BM_PostProcFrame1080pOnGl(benchmark::State& state) {
    Frames(state, true);
}
BENCHMARK(BM_PostProcFrame1080pOnGl)->Unit(benchmark::kMillisecond);

// The same scene drawn plainly: what the passes add.
void BM_PlainFrame1080pOnGl(benchmark::State& state) {
    Frames(state, false);
}
BENCHMARK(BM_PlainFrame1080pOnGl)->Unit(benchmark::kMillisecond);

void BM_GlBlit1080pCopiesAnchor(benchmark::State& state) {
    Rig& r = R();
    if (!r.executor)
        return state.SkipWithError("no GL device");
    r.executor->RawBlits(kWidth, kHeight, kCopies);
    for (auto _ : state)
        r.executor->RawBlits(kWidth, kHeight, kCopies);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlBlit1080pCopiesAnchor)->Unit(benchmark::kMillisecond);

// The floor of a full-size pass on this device's GL: raw full-frame quads,
// each one bilinear texel per pixel (blended), after a clear. The frame draws
// three such passes at full size (the scene, motion blur, the composition)
// and more besides, so it cannot come in under the three-quad figure.
void BM_GlQuads1080pFloor(benchmark::State& state) {
    Rig& r = R();
    if (!r.executor)
        return state.SkipWithError("no GL device");
    const uint32_t quads = uint32_t(state.range(0));
    const float w = float(kWidth), h = float(kHeight);
    const float quad[24] = {0, 0, 0, 0, w, 0, 1, 0, 0, h, 0, 1, 0, h, 0, 1, w, 0, 1, 0, w, h, 1, 1};
    std::vector<float> vertices;
    for (uint32_t i = 0; i < quads; ++i)
        vertices.insert(vertices.end(), quad, quad + 24);
    const std::vector<u32> texels(16, 0xC08040C0);
    r.executor->RawSprites(kWidth, kHeight, vertices.data(), quads, texels.data(), 4, false);
    for (auto _ : state)
        r.executor->RawSprites(kWidth, kHeight, vertices.data(), quads, texels.data(), 4, false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlQuads1080pFloor)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
