// One batch of 2,000 draw records (200 programs, 500 materials, 4 vertex
// formats, 64 shared geometry sets, lit and unlit) through the back end onto
// the OpenGL device: stage programs, generated shaders, the buffer heap and
// textures, with the engine stood in for. Beside it, in the same context,
// the same frame in hand-written OpenGL 3.3 (a program object per material
// program, glDrawElements per draw, the same textures, lights and fog).
// Both clear, draw and wait for GL; the first frame makes what they keep.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Platform/PlatDisplay.h"
#include "bench/Engine/Dx9/DxDrawBenchScene.h"

namespace {

using namespace dxbench;

// The executor and the scene live for the process; the back end's device
// lives for its benchmark, as the window system cannot destroy a window
// once the program is exiting.
struct Rig {
    std::unique_ptr<PlatGfxGlExecutor> executor;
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
        PlatHeadlessConfigure(PlatHeadlessDefault());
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
    }
    // The back end's device on the executor, null when it cannot be made.
    Dx9Device* Open() {
        DxTestReset<Dx9Traits>();
        Dx9GetHooks()->executor = executor.get();
        GrDdiCmdCreate create{};
        create.callbacks = &table;
        GrDdiCmdWord all{};
        all.value = 0xFFFFFFFF;
        if (dx9scene::Send(0, create, GR_DDI_CREATE_DEVICE) || dx9scene::Send(0, all, GR_DDI_APPLY_SETTINGS))
            return nullptr;
        Dx9Device* dev = DxSlot<Dx9Traits>(0);
        dx9scene::InstallHooks();
        Dx9GetDrawHooks()->partMatrices3x4 = &PartMatrices;
        return dev && dev->device && !dx9scene::SetUp(0) ? dev : nullptr;
    }
    void Close() {
        if (DxS<Dx9Traits>().table.Count() && DxSlot<Dx9Traits>(0))
            dx9scene::Send(0, GrDdiCmdEmpty{}, GR_DDI_DESTROY_DEVICE);
        Dx9GetHooks()->executor = nullptr;
        Dx9DrawHooksReset();
    }
};

Rig& R() {
    // Kept to the end, as the platform benchmarks keep theirs.
    static Rig* rig = new Rig;
    return *rig;
}

void BM_Dx9DrawBatch2000OnGl(benchmark::State& state) {
    // Programs, shaders, geometry and textures made; every record drawn.
    RunOnGl(state, R(), [] { return dx9scene::Frame(0, S().batch); });
}
BENCHMARK(BM_Dx9DrawBatch2000OnGl)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawGl33Batch2000Anchor(benchmark::State& state) {
    RunRawAnchor(state, R());
}
BENCHMARK(BM_RawGl33Batch2000Anchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
