// One batch of 2,000 draw records (200 programs, 500 materials, 4 vertex
// formats, 64 shared geometry sets, lit and unlit) through the back end onto
// the OpenGL device: stage programs, generated shaders, the buffer heap and
// textures, with the engine stood in for. Beside it, in the same context,
// the same frame in hand-written OpenGL 3.3 (a program object per material
// program, glDrawElements per draw, the same textures, lights and fog).
// Both clear, draw and wait for GL; the first frame makes what they keep.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/Engine/Dx9/DxDrawBenchScene.h"

namespace {

using namespace dxbench;

struct Rig {
    std::unique_ptr<PlatGfxGlExecutor> executor;
    Dx9Device* dev = nullptr;
    GrDdiCallbacks table{};
    Rig() {
        std::string error;
        executor = PlatGfxGlExecutor::CreateHeadless(&error);
        if (!executor)
            return;
        BuildScene();
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        sys.adapters[0] = PlatGfxGlAdapter(*executor);
        PlatGfxConfigure(sys);
        DxTestReset<Dx9Traits>();
        Dx9GetHooks()->executor = executor.get();
        DxFake().Set(2, GR_SET_WIDTH, kWidth);
        DxFake().Set(2, GR_SET_HEIGHT, kHeight);
        table = *dx9scene::Callbacks(DxFakeCallbacks());
        auto P = [](auto f) { return reinterpret_cast<GrDdiProc>(f); };
        table.slot[GR_CB_MAT_GET_STAGES] = P(&GetStages);
        table.slot[GR_CB_MAT_GET_TEXTURE_IDS] = P(&TextureIds);
        table.slot[GR_CB_TEXTURE_GET_INFO] = P(&TexInfo);
        table.slot[GR_CB_TEXTURE_BLT] = P(&TexBlt);
        table.slot[GR_CB_GEOSET_INDICES] = P(&GeosetIndices);
        table.slot[GR_CB_GEOSET_VERTICES] = P(&GeosetVertices);
        table.slot[GR_CB_CONVERT_SIMPLE] = P(&ConvertFvfSimple);
        GrDdiCmdCreate create{};
        create.callbacks = &table;
        GrDdiCmdWord all{};
        all.value = 0xFFFFFFFF;
        if (dx9scene::Send(0, create, GR_DDI_CREATE_DEVICE) || dx9scene::Send(0, all, GR_DDI_APPLY_SETTINGS))
            return;
        dev = DxSlot<Dx9Traits>(0);
        dx9scene::InstallHooks();
        Dx9GetDrawHooks()->partMatrices3x4 = &PartMatrices;
        if (dx9scene::SetUp(0))
            dev = nullptr;
        // Gone before the window system's statics made on the way here.
        std::atexit([] {
            dx9scene::Send(0, GrDdiCmdEmpty{}, GR_DDI_DESTROY_DEVICE);
            Dx9GetHooks()->executor = nullptr;
        });
    }
};

Rig& R() {
    static Rig rig;
    return rig;
}

void BM_Dx9DrawBatch2000OnGl(benchmark::State& state) {
    Rig& r = R();
    if (!r.dev || !r.dev->device)
        return state.SkipWithError("no GL device");
    // Programs, shaders, geometry and textures made; every record drawn.
    DxFake().counters[2] = 0;
    if (dx9scene::Frame(0, S().batch) || DxFake().counters[2] != kDraws)
        return state.SkipWithError("the batch failed");
    u32 failed = 0;
    for (auto _ : state) {
        failed |= dx9scene::Frame(0, S().batch);
        r.executor->Finish();
        state.PauseTiming();
        PlatGfxLogClear();
        state.ResumeTiming();
    }
    if (failed)
        state.SkipWithError("the batch failed");
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Dx9DrawBatch2000OnGl)->Unit(benchmark::kMillisecond);

void BM_RawGl33Batch2000Anchor(benchmark::State& state) {
    Rig& r = R();
    if (!r.dev || !r.dev->device)
        return state.SkipWithError("no GL device");
    r.executor->RawBatch(S().raw);
    for (auto _ : state)
        r.executor->RawBatch(S().raw);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RawGl33Batch2000Anchor)->Unit(benchmark::kMillisecond);

}  // namespace
