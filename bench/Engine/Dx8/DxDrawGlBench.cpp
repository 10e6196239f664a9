// The other back end's batch of 2,000 draw records through the Direct3D 8
// back end onto the OpenGL device, on the fixed-function path and on the
// vertex-shader path (every program asking for a shader), beside the same
// frame in hand-written OpenGL 3.3 in the same context. Each clears, draws
// and waits for GL; the first frame makes what they keep.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Engine/Dx8/DxDraw.h"
#include "Platform/PlatDisplay.h"
#include "bench/Engine/Dx9/DxDrawBenchScene.h"

namespace {

using namespace dxbench;

template <class Cmd>
u32 Send8(u32 device, Cmd cmd, u32 opcode) {
    cmd.h.size = sizeof cmd;
    cmd.h.opcode = opcode;
    return DxDdiExecute(device, sizeof cmd, &cmd);
}

const float* PartMatrices4x4(u32 model, u32, u32* count) {
    static float m[16];
    const float* r = &S().parts[size_t(model % kDraws) * 12];
    for (u32 row = 0; row < 4; ++row) {
        for (u32 c = 0; c < 3; ++c)
            m[row * 4 + c] = r[c * 4 + row];
        m[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
    *count = 1;
    return m;
}
const float* NoTextureMatrices(u32, u32, const u32*, const u32*) {
    return nullptr;
}

// The executor and the scene live for the process; the back end's device
// lives for its benchmark, as the window system cannot destroy a window
// once the program is exiting.
struct Rig {
    std::unique_ptr<PlatGfxGlExecutor> executor;
    GrDdiCallbacks table{};
    dx9scene::Batch shaderBatch;  // the batch with every program on the shader path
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
        DxFake().Set(DxFake().bank, GR_SET_WIDTH, kWidth);
        DxFake().Set(DxFake().bank, GR_SET_HEIGHT, kHeight);
        table = *dx9scene::Callbacks(DxFakeCallbacks());
        auto P = [](auto f) { return reinterpret_cast<GrDdiProc>(f); };
        table.slot[GR_CB_MAT_GET_STAGES] = P(&GetStages);
        table.slot[GR_CB_MAT_GET_TEXTURE_IDS] = P(&TextureIds);
        table.slot[GR_CB_TEXTURE_GET_INFO] = P(&TexInfo);
        table.slot[GR_CB_TEXTURE_BLT] = P(&TexBlt);
        table.slot[GR_CB_GEOSET_INDICES] = P(&GeosetIndices);
        table.slot[GR_CB_GEOSET_VERTICES] = P(&GeosetVertices);
        table.slot[GR_CB_CONVERT_SIMPLE] = P(&ConvertFvfSimple);
        shaderBatch = S().batch;
        u8* p = const_cast<u8*>(reinterpret_cast<const u8*>(shaderBatch.Record()));
        for (u32 at = sizeof(GrDdiCmdBatch); at < shaderBatch.Bytes();) {
            auto* rec = reinterpret_cast<GrDdiHeader*>(p + at);
            if (rec->opcode == GR_DDI_BATCH_PROGRAM)
                reinterpret_cast<GrDdiCmdBatchProgram*>(rec)->programFlags |= 0x20000000;
            at += rec->size;
        }
    }
    // The back end's device on the executor, null when it cannot be made.
    DxDevice* Open() {
        DxTestReset<DxTraits>();
        DxGetHooks()->executor = executor.get();
        GrDdiCmdCreate create{};
        create.callbacks = &table;
        GrDdiCmdWord all{};
        all.value = 0xFFFFFFFF;
        if (Send8(0, create, GR_DDI_CREATE_DEVICE) || Send8(0, all, GR_DDI_APPLY_SETTINGS))
            return nullptr;
        DxDevice* dev = DxSlot<DxTraits>(0);
        DxDrawHooksReset();
        DxDrawHooks* h = DxGetDrawHooks();
        h->viewMatrices = &dx9scene::ViewMatrices;
        h->partMatrices3x4 = &PartMatrices;
        h->partMatrices4x4 = &PartMatrices4x4;
        h->textureMatrices = &NoTextureMatrices;
        GrDdiCmdFog fog{};
        fog.color = dx9scene::kFogArgb;
        fog.start = dx9scene::kFogStart;
        fog.end = dx9scene::kFogEnd;
        fog.appliedNow = 1;
        u32 r = Send8(0, fog, GR_DDI_FOG);
        for (u32 i = 0; i < 2; ++i) {
            const dx9scene::Light& l = dx9scene::Lights()[i];
            GrDdiCmdLight c{};
            c.slot = i;
            const float words[11] = {l.color[2], l.color[1], l.color[0], l.ambient[2], l.ambient[1], l.ambient[0],
                                     l.dir[0],   l.dir[1],   l.dir[2],   0.0f,         1e19f};
            std::memcpy(&c.params[1], words, sizeof words);
            r |= Send8(0, c, GR_DDI_LIGHT);
        }
        return dev && dev->device && !r ? dev : nullptr;
    }
    void Close() {
        if (DxS<DxTraits>().table.Count() && DxSlot<DxTraits>(0))
            Send8(0, GrDdiCmdEmpty{}, GR_DDI_DESTROY_DEVICE);
        DxGetHooks()->executor = nullptr;
        DxDrawHooksReset();
    }
};

Rig& R() {
    static Rig* rig = new Rig();
    return *rig;
}

u32 Frame(dx9scene::Batch& batch) {
    GrDdiCmdClear c{};
    c.flags = 3;
    c.color = dx9scene::kClear;
    u32 r = Send8(0, c, GR_DDI_CLEAR);
    r |= DxDdiExecute(0, batch.Bytes(), batch.Record());
    return r;
}

void Run(benchmark::State& state, dx9scene::Batch& batch) {
    RunOnGl(state, R(), [&] { return Frame(batch); });
}

void BM_Dx8DrawBatch2000FixedOnGl(benchmark::State& state) {
    Run(state, S().batch);
}
BENCHMARK(BM_Dx8DrawBatch2000FixedOnGl)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dx8DrawBatch2000ShaderOnGl(benchmark::State& state) {
    Run(state, R().shaderBatch);
}
BENCHMARK(BM_Dx8DrawBatch2000ShaderOnGl)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawGl33Batch2000Anchor(benchmark::State& state) {
    RunRawAnchor(state, R());
}
BENCHMARK(BM_RawGl33Batch2000Anchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
