#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Engine/Dx9/Dx9Draw.h"
#include "Platform/PlatWindow.h"

// One batch of 2,000 draws (200 programs, 500 materials, 4 vertex formats,
// shared geometry, lit and unlit) walked on the recording device, with the
// pass and shader choice and the engine stood in for, so that the time is
// the draw code's own plus the device's logging (kept and cleared, timed on
// both sides); beside the anchor: the same 2,000 draw calls made directly.
namespace {

// Build starts a program every 2000 / 200 = 10 draws and a material every 2000 / 500 = 4, so
// kDraws must stay divisible by both counts.
constexpr u32 kDraws = 2000, kPrograms = 200, kMaterials = 500, kGeosets = 64;

Dx9PassOut g_pass{};
i32 g_indexes[2] = {0, 1};
u32 g_ids[2] = {1, 2};
float g_parts[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
IDx9::DxBufferAlloc* g_vertices[kGeosets];
IDx9::DxBufferAlloc* g_indices[kGeosets];

// Gives the same single pass for any program; the Rig's constructor sets its texture count and
// indexes.
u32 SelectPass(Dx9Device*, u32, u32, Dx9PassOut* out, u32* last) {
    *out = g_pass;
    *last = 1;
    return 1;
}
bool SelectShader(Dx9Device*, u32, u32, u32, u32, u32, u32, const Dx9ConstOverride*, u32, i32* slots) {
    for (u32 i = 0; i < kDx9ConstSlots; ++i)
        slots[i] = -1;
    // The low half holds 4 * i and the high half 4, so i = 2 gives 0x40008. The low halves end at
    // 20, and the next loop carries on from 24.
    for (u32 i = 0; i < 6; ++i)
        slots[i] = i32(4 * i | 4u << 16);
    for (u32 i = 6; i < 16; ++i)
        slots[i] = i32(18 + i);
    slots[47] = 40, slots[48] = 41, slots[50] = 42, slots[51] = 43, slots[52] = 44;
    slots[53] = i32(60 | 3u << 16);
    return true;
}
// The geometry id is used as an index unchecked, so batches must keep it below kGeosets. The
// vertex code comes from the buffer, which brings the different formats into the draw path.
DxUpload<Dx9Traits> Upload(Dx9Device*, u32, const GrDdiCmdDraw* d) {
    DxUpload<Dx9Traits> u{};
    u.vertices = g_vertices[d->geometryId];
    u.indices = g_indices[d->geometryId];
    u.code = u.vertices->vertexCode;
    u.vertexCount = 3;
    return u;
}
void Bind(Dx9Device*, u32, const i32*, float) {}
void View(u32, float camera[16], float projection[16], float eye[3]) {
    // Elements 0, 5, 10 and 15 are the diagonal, so both matrices are the identity.
    for (u32 i = 0; i < 16; ++i)
        camera[i] = projection[i] = i % 5 == 0 ? 1.0f : 0.0f;
    eye[0] = eye[1] = eye[2] = 0;
}
const float* Parts(u32, u32, u32* count) {
    *count = 1;
    return g_parts;
}
u64 Now() {
    return 0;
}
const u32* TextureIds(u32, u32* count) {
    *count = 2;
    return g_ids;
}
void Counter(u32, u32) {}

struct Rig {
    PlatWnd wnd = 0;
    PlatGfx9* api = nullptr;
    Dx9Device* dev = nullptr;
    std::vector<u64> batch;
    Rig() {
        PlatGfxConfigure(PlatGfxDefaultSystem());
        PlatWindowRegisterClass("Dx9DrawBench", PlatDefWindowProc);
        wnd = PlatWindowCreate("Dx9DrawBench", "bench");
        api = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
        dev = new Dx9Device();
        PlatGfxPresentParams p{};
        p.backBufferWidth = 64, p.backBufferHeight = 48, p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.deviceWindow = wnd, p.windowed = 1;
        api->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev->device);
        // Set by hand, as no command here opens a scene or turns fog on.
        dev->sceneOpen = 1;
        dev->fogOn = 1;
        for (u32 i = 0; i < 4; ++i)
            dev->lights[i] = {i & 1, {0, 0, 1}, {1, 1, 1, 0}, {0.1f, 0.1f, 0.1f, 0}, 0.1f, 320};
        Dx9DrawStateReset(dev);
        Dx9DrawHooksReset();
        Dx9DrawHooks* h = Dx9GetDrawHooks();
        h->selectPass = &SelectPass;
        h->selectVertexShader = &SelectShader;
        h->upload = &Upload;
        h->bindTextures = &Bind;
        h->viewMatrices = &View;
        h->partMatrices3x4 = &Parts;
        h->now = &Now;
        // The cast hides the signature from the compiler, so each function must match the way its
        // slot is called.
        Dx9State().callbacks.slot[GR_CB_MAT_GET_TEXTURE_IDS] = reinterpret_cast<GrDdiProc>(&TextureIds);
        Dx9State().callbacks.slot[GR_CB_PERF_ADD_COUNTER] = reinterpret_cast<GrDdiProc>(&Counter);
        g_pass.textureCount = 2;
        g_pass.textureIndexes = g_indexes;
        const u32 formats[4] = {0x112, 0x152, 0x212, 0x252};  // two with a vertex colour
        for (u32 g = 0; g < kGeosets; ++g) {
            // Formats repeat every four sets, giving 16 sets of each.
            g_vertices[g] = DxBufferAllocVertices<Dx9Traits>(dev, formats[g % 4], 32, 300, nullptr, false);
            g_indices[g] = DxBufferAllocIndices<Dx9Traits>(dev, 900, false);
        }
        Build();
    }
    // Appends the record's bytes as whole 8-byte words, so a 24-byte record adds three. The size
    // must be a multiple of 8, or the copy would run past the resized vector.
    template <class R>
    void Put(const R& r) {
        const size_t at = batch.size();
        batch.resize(at + sizeof(R) / 8);
        std::memcpy(batch.data() + at, &r, sizeof r);
    }
    void Build() {
        GrDdiCmdBatch b{};
        b.h = {sizeof b, GR_DDI_BATCH};
        Put(b);
        for (u32 i = 0; i < kDraws; ++i) {
            // Program and material records go in ahead of the draws they apply to, at i = 0, 10,
            // 20 and at i = 0, 4, 8 and so on.
            if (i % (kDraws / kPrograms) == 0) {
                GrDdiCmdBatchProgram p{};
                p.h = {sizeof p, GR_DDI_BATCH_PROGRAM};
                p.programId = i / (kDraws / kPrograms);
                p.programFlags = (i / 10) % 2 ? 0x80000 : 0;  // lit and unlit
                Put(p);
            }
            if (i % (kDraws / kMaterials) == 0) {
                GrDdiCmdBatchTextureSet m{};
                m.h = {sizeof m, GR_DDI_BATCH_TEXTURE_SET};
                m.textureSetId = i;
                Put(m);
            }
            GrDdiCmdDraw d{};
            d.h = {sizeof d, GR_DDI_BATCH_DRAW_STATIC};
            d.modelId = i;
            // 7 and 64 share no factor, so all 64 sets come up before one repeats: 0, 7, 14, up to
            // 63, then 6. Each draw also has a different vertex format from the one before.
            d.geometryId = (i * 7) % kGeosets;
            d.viewId = 1;
            d.color = 0xFF808080;
            d.group = i / 20;
            d.lightMask = 0xF;
            Put(d);
        }
        // The length, in bytes and with the header included, is known only now. The pointer is
        // taken after the last Put because growing the vector can move its data.
        reinterpret_cast<GrDdiCmdBatch*>(batch.data())->length = u32(batch.size() * 8);
    }
};

Rig& R() {
    static Rig rig;
    return rig;
}

void BM_Dx9DrawBatch2000(benchmark::State& state) {
    Rig& r = R();
    const auto* record = reinterpret_cast<const GrDdiHeader*>(r.batch.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Dx9DrawBatch(r.dev, record));
        PlatGfxLogClear();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_Dx9DrawBatch2000);

void BM_RecordingDrawAnchor(benchmark::State& state) {
    Rig& r = R();
    for (auto _ : state) {
        // No state changes between the calls, so this is the bare cost of calling and logging.
        for (u32 i = 0; i < kDraws; ++i)
            benchmark::DoNotOptimize(r.dev->device->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, 0, 0, 3, 0, 1));
        PlatGfxLogClear();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RecordingDrawAnchor);

}  // namespace
