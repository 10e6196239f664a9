// The OpenGL device's resource paths beside raw OpenGL in the same context,
// each pair keeping its texture or target and timing all it does: a managed
// texture's lock, fill, unlock and upload against glTexSubImage2D of the same
// bytes, and a render target's clear and read-back against glClear and
// glReadPixels.
// memcpy of the same bytes is printed as the machine's own anchor, and pixman
// compositing the sprites beside the sprite scenes.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/PlatGfxGl.h"
#include "Platform/PlatWindow.h"

namespace {

// Compares the device layer with direct calls on the same headless GL executor, so both halves of
// a pair share one context. TheRig builds the executor and device on first use and the benchmarks
// reuse them; a null dev makes a GL benchmark skip. Device benchmarks create their own resources,
// run the timed cycle, then unbind or restore what they set, because device state outlives each of
// them. The sprite benchmarks draw from one static data set, with pixman as a CPU yardstick.
struct Rig {
    std::unique_ptr<PlatGfxGlExecutor> executor;
    PlatGfx9* d3d = nullptr;
    // Stays null if the executor or the device could not be made, so this is the one field the
    // benchmarks test.
    PlatGfx9Device* dev = nullptr;
    Rig() {
        std::string error;
        executor = PlatGfxGlExecutor::CreateHeadless(&error);
        if (!executor)
            return;
        // Adapter 0 is replaced by the executor's own description, and the system is configured
        // before PlatGfxCreate9 so that the object is created with it in place.
        PlatGfxSystem sys = PlatGfxDefaultSystem();
        sys.adapters[0] = PlatGfxGlAdapter(*executor);
        PlatGfxConfigure(sys);
        d3d = PlatGfxCreate9(PLATGFX_SDK_VERSION9);
        PlatGfxPresentParams p{};
        p.backBufferWidth = 1280;
        p.backBufferHeight = 720;
        p.backBufferFormat = PLATGFX_FMT_X8R8G8B8;
        p.swapEffect = PLATGFX_SWAPEFFECT_DISCARD;
        p.windowed = 1;
        PlatWindowRegisterClass("GfxBench", PlatDefWindowProc);
        PlatWnd wnd = PlatWindowCreate("GfxBench", "bench");
        p.deviceWindow = wnd;
        // Passing the executor here ties the device to the same one that the Raw* calls use.
        d3d->CreateDevice(0, PLATGFX_DEVTYPE_HAL, wnd, PLATGFX_CREATE_HARDWARE_VERTEXPROCESSING, &p, &dev,
                          executor.get());
    }
};

// Built on the first call, so a run filtered to the CPU benchmarks never creates a GL context.
Rig& TheRig() {
    static Rig rig;
    return rig;
}

constexpr uint32_t kSide = 1024;

void BM_MemcpyAnchor(benchmark::State& state) {
    // 1024 * 1024 * 4 = 4 MiB, the same amount as the texture benchmarks move. Both vectors are
    // written at construction, so first-touch page faults stay out of the loop.
    std::vector<uint8_t> a(kSide * kSide * 4, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_MemcpyAnchor);

void BM_RawTexSubImage(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    std::vector<uint8_t> bytes(kSide * kSide * 4, 0x5A);
    for (auto _ : state)
        r.executor->RawUpload(bytes.data(), kSide, kSide);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
// Wall-clock time is used because waiting for the driver or GPU does not show up as CPU time of
// this thread.
BENCHMARK(BM_RawTexSubImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceManagedTexture(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    std::vector<uint8_t> bytes(kSide * kSide * 4, 0x5A);
    PlatGfxTexture* t = nullptr;
    r.dev->CreateTexture(kSide, kSide, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &t, nullptr);
    if (!t)
        return state.SkipWithError("no texture");
    for (auto _ : state) {
        PlatGfxLockedRect lr;
        t->LockRect(0, &lr, nullptr, 0);
        // Copied row by row because the pitch may be larger than the 4096 bytes of a row.
        for (uint32_t y = 0; y < kSide; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &bytes[y * kSide * 4], kSide * 4);
        t->UnlockRect(0);
        // Nothing is drawn here, so Prepare is called by hand to bring the new contents to GL, and
        // Finish keeps the wait for that work inside the timed cycle.
        r.executor->Prepare(t);
        r.executor->Finish();
        // Clears the log each pass so that entries do not pile up over the iterations.
        PlatGfxLogClear();
    }
    t->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DeviceManagedTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawClearAndReadPixels(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    // 1280 * 720 * 4 = 3686400 bytes, the amount the device benchmark below also counts.
    std::vector<uint8_t> out(1280 * 720 * 4);
    for (auto _ : state)
        r.executor->RawClearAndRead(1280, 720, out.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_RawClearAndReadPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceClearGetRenderTargetData(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    PlatGfxSurface *rt = nullptr, *sys = nullptr;
    // Read-back needs a source and a destination of equal size and format, with the destination in
    // system memory.
    r.dev->CreateRenderTarget(1280, 720, PLATGFX_FMT_A8R8G8B8, 0, 0, 1, &rt, nullptr);
    r.dev->CreateOffscreenPlainSurface(1280, 720, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_SYSTEMMEM, &sys, nullptr);
    r.dev->SetRenderTarget(0, rt);
    for (auto _ : state) {
        r.dev->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF336699, 1.0f, 0);
        r.dev->GetRenderTargetData(rt, sys);
        PlatGfxLockedRect lr;
        // The lock ends the cycle with the pixels readable by the CPU, as glReadPixels does for
        // the raw half.
        sys->LockRect(&lr, nullptr, PLATGFX_LOCK_READONLY);
        benchmark::DoNotOptimize(lr.bits);
        sys->UnlockRect();
        PlatGfxLogClear();
    }
    // Puts the back buffer back as target 0 before rt is released. Otherwise later benchmarks on
    // the shared device would keep drawing into this surface. GetBackBuffer adds a reference,
    // hence the Release.
    PlatGfxSurface* bb = nullptr;
    r.dev->GetBackBuffer(0, 0, 0, &bb);
    r.dev->SetRenderTarget(0, bb);
    bb->Release();
    rt->Release();
    sys->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 4);
}
BENCHMARK(BM_DeviceClearGetRenderTargetData)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// ---- Drawing: 1,000 textured, blended 64-pixel sprites over 1280 x 720 ----

namespace {

// 1000 * 64 * 64 = 4096000 pixels a frame, about 4.4 times the 921600 of the target, so sprites
// overlap heavily.
constexpr uint32_t kSprites = 1000, kSpriteSide = 64;

// Holds the same sprites in two layouts, plain triangles for the raw path and indexed quads for
// the device, so that the paths draw the same picture from the same texels.
struct Sprites {
    std::vector<float> raw;  // six (x, y, u, v) a sprite
    // The field order has to match the vertex format set in SpriteScene: transformed position with
    // rhw, then one texture coordinate pair, 24 bytes in all.
    struct V {
        float x, y, z, rhw, u, v;
    };
    std::vector<V> quads;  // four a sprite, strip order
    std::vector<uint16_t> indices;
    std::vector<uint32_t> texels;
    Sprites() {
        uint32_t seed = 1;
        // A small generator with a fixed seed, relying on unsigned wrap-around. The first value is
        // 1015568748, so the first x is 1015568748 % 1216 = 812.
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (uint32_t i = 0; i < kSprites; ++i) {
            // The remainders keep x in 0..1215 and y in 0..655, so no sprite crosses the edge of
            // the frame and the pixel count is exact.
            float x = float(next() % (1280 - kSpriteSide)), y = float(next() % (720 - kSpriteSide));
            float s = float(kSpriteSide);
            const float c[4][4] = {{x, y, 0, 0}, {x + s, y, 1, 0}, {x, y + s, 0, 1}, {x + s, y + s, 1, 1}};
            // Corners run top left, top right, bottom left, bottom right. Triangles 0 1 2 and 2 1
            // 3 cover the quad, the same two that a strip over the four corners gives.
            for (int k : {0, 1, 2, 2, 1, 3})
                raw.insert(raw.end(), c[k], c[k] + 4);
            // The half-pixel shift lines texels up with pixels under Direct3D 9 rules, where pixel
            // centres sit at whole coordinates.
            for (const auto& q : c)
                quads.push_back({q[0] - 0.5f, q[1] - 0.5f, 0.5f, 1.0f, q[2], q[3]});
            // The largest index is 999 * 4 + 3 = 3999, well inside 16 bits.
            for (int k : {0, 1, 2, 2, 1, 3})
                indices.push_back(uint16_t(i * 4 + uint32_t(k)));
        }
        // The multiply scatters the colour bits so that neighbours differ. Alpha is FF for each
        // third texel and 80 for the rest: i = 0 gives FF000000, i = 1 gives 803779B1. Blending
        // therefore cannot be skipped for the sprite as a whole.
        for (uint32_t i = 0; i < kSpriteSide * kSpriteSide; ++i)
            texels.push_back((i * 2654435761u & 0x00FFFFFFu) | (i % 3 ? 0x80000000u : 0xFF000000u));
    }
};

Sprites& TheSprites() {
    static Sprites s;
    return s;
}

// Puts the sprite data into device resources and sets the drawing state for the two device sprite
// benchmarks. It owns the resources, but the state it sets stays on the shared device after it is
// destroyed.
struct SpriteScene {
    PlatGfxTexture* tex[2] = {};
    PlatGfxVertexBuffer* vb = nullptr;
    PlatGfxIndexBuffer* ib = nullptr;
    explicit SpriteScene(PlatGfx9Device* dev) {
        Sprites& sp = TheSprites();
        // Both textures get identical texels: switching between them changes the binding but not
        // the picture.
        for (PlatGfxTexture*& t : tex) {
            dev->CreateTexture(kSpriteSide, kSpriteSide, 1, 0, PLATGFX_FMT_A8R8G8B8, PLATGFX_POOL_MANAGED, &t, nullptr);
            PlatGfxLockedRect lr;
            t->LockRect(0, &lr, nullptr, 0);
            for (uint32_t y = 0; y < kSpriteSide; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + y * uint32_t(lr.pitch), &sp.texels[y * kSpriteSide],
                            kSpriteSide * 4);
            t->UnlockRect(0);
        }
        uint32_t fvf = PLATGFX_FVF_XYZRHW | PlatGfxFvfTex(1);
        dev->CreateVertexBuffer(uint32_t(sp.quads.size() * sizeof(Sprites::V)), PLATGFX_USAGE_WRITEONLY, fvf,
                                PLATGFX_POOL_MANAGED, &vb, nullptr);
        void* p = nullptr;
        // Offset 0 with size 0 locks the whole buffer.
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, sp.quads.data(), sp.quads.size() * sizeof(Sprites::V));
        vb->Unlock();
        dev->CreateIndexBuffer(uint32_t(sp.indices.size() * 2), PLATGFX_USAGE_WRITEONLY, PLATGFX_FMT_INDEX16,
                               PLATGFX_POOL_MANAGED, &ib, nullptr);
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, sp.indices.data(), sp.indices.size() * 2);
        ib->Unlock();
        dev->SetFVF(fvf);
        // Takes the first argument as it is, without modulating by a colour, which these vertices
        // do not carry.
        dev->SetTextureStageState(0, PLATGFX_TSS_COLOROP, PLATGFX_TOP_SELECTARG1);
        dev->SetTextureStageState(0, PLATGFX_TSS_ALPHAOP, PLATGFX_TOP_SELECTARG1);
        dev->SetSamplerState(0, PLATGFX_SAMP_MINFILTER, PLATGFX_TEXF_LINEAR);
        dev->SetSamplerState(0, PLATGFX_SAMP_MAGFILTER, PLATGFX_TEXF_LINEAR);
        dev->SetRenderState(PLATGFX_RS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(PLATGFX_RS_SRCBLEND, 5);
        dev->SetRenderState(PLATGFX_RS_DESTBLEND, 6);
        // With culling and depth testing off, winding does not matter and later sprites land on
        // top of earlier ones.
        dev->SetRenderState(PLATGFX_RS_CULLMODE, PLATGFX_CULL_NONE);
        dev->SetRenderState(PLATGFX_RS_ZENABLE, 0);
        dev->SetRenderState(PLATGFX_RS_LIGHTING, 0);
    }
    ~SpriteScene() {
        for (PlatGfxTexture* t : tex)
            t->Release();
        vb->Release();
        ib->Release();
    }
};

// Shared by the sprite benchmarks so that their figures use one definition of a frame: kSprites
// sprites, counted at full size even where they overlap.
void SpriteCounters(benchmark::State& state) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * kSprites * kSpriteSide * kSpriteSide,
                                                    benchmark::Counter::kIsRate);
}

// The machine's own yardstick for the sprites: pixman on one thread, each
// sprite composited OVER the frame with bilinear filtering (a scale a hair
// off one keeps pixman off its copy paths), the same pixels per frame.
void BM_PixmanSpritesBilinearOverAnchor(benchmark::State& state) {
    Sprites& sp = TheSprites();
    std::vector<uint32_t> frame(1280 * 720, 0xFF000000u), texels = sp.texels;
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1280, 720, frame.data(), 1280 * 4);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kSpriteSide, kSpriteSide, texels.data(), kSpriteSide * 4);
    pixman_transform_t t;
    // The transform maps destination to source, so 64 output pixels span 63 texels: position 63.5
    // reads at 62.5. In 16.16 fixed point 63/64 is exactly 64512.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(63.0 / 64.0), pixman_double_to_fixed(63.0 / 64.0));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state)
        for (uint32_t i = 0; i < kSprites; ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, int32_t(sp.raw[i * 24]),
                                     int32_t(sp.raw[i * 24 + 1]), kSpriteSide, kSpriteSide);
    benchmark::DoNotOptimize(frame.data());
    // The images wrap the two vectors without owning them, so unref frees the wrappers and the
    // pixels go with the vectors.
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SpriteCounters(state);
}
BENCHMARK(BM_PixmanSpritesBilinearOverAnchor)->Unit(benchmark::kMillisecond);

void BM_RawSpritesOneDraw(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    Sprites& sp = TheSprites();
    // The final flag is the one argument that differs from BM_RawSpritesUploadAndTextureEach.
    for (auto _ : state)
        r.executor->RawSprites(1280, 720, sp.raw.data(), kSprites, sp.texels.data(), kSpriteSide, false);
    SpriteCounters(state);
}
BENCHMARK(BM_RawSpritesOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceSpritesOneDrawIndexedPrimitive(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    SpriteScene scene(r.dev);
    for (auto _ : state) {
        r.dev->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        r.dev->BeginScene();
        // Bindings are set again each frame so that their cost is part of the measurement.
        r.dev->SetTexture(0, scene.tex[0]);
        r.dev->SetStreamSource(0, scene.vb, 0, sizeof(Sprites::V));
        r.dev->SetIndices(scene.ib);
        // kSprites * 4 = 4000 vertices and kSprites * 2 = 2000 triangles, which read the 6000
        // indices in one call.
        r.dev->DrawIndexedPrimitive(PLATGFX_PT_TRIANGLELIST, 0, 0, kSprites * 4, 0, kSprites * 2);
        r.dev->EndScene();
        // No frame is presented, so Finish is what makes the GPU's work count in the iteration.
        r.executor->Finish();
        PlatGfxLogClear();
    }
    // Unbinds before scene's destructor releases the resources, so the shared device does not hold
    // on to them.
    r.dev->SetTexture(0, nullptr);
    r.dev->SetStreamSource(0, nullptr, 0, 0);
    r.dev->SetIndices(nullptr);
    SpriteCounters(state);
}
BENCHMARK(BM_DeviceSpritesOneDrawIndexedPrimitive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawSpritesUploadAndTextureEach(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    Sprites& sp = TheSprites();
    for (auto _ : state)
        r.executor->RawSprites(1280, 720, sp.raw.data(), kSprites, sp.texels.data(), kSpriteSide, true);
    SpriteCounters(state);
}
BENCHMARK(BM_RawSpritesUploadAndTextureEach)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceSpritesDrawPrimitiveUPEach(benchmark::State& state) {
    Rig& r = TheRig();
    if (!r.dev)
        return state.SkipWithError("no GL device");
    SpriteScene scene(r.dev);
    Sprites& sp = TheSprites();
    for (auto _ : state) {
        r.dev->Clear(0, nullptr, PLATGFX_CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        r.dev->BeginScene();
        for (uint32_t i = 0; i < kSprites; ++i) {
            // Alternating the texture forces a change before each draw, so the calls cannot simply
            // be merged into one.
            r.dev->SetTexture(0, scene.tex[i & 1]);
            // Two strip triangles use four vertices, quads[i * 4] to quads[i * 4 + 3], read
            // straight from memory. The scene's vertex and index buffers are not bound here, so
            // the texture is all there is to unbind afterwards.
            r.dev->DrawPrimitiveUP(PLATGFX_PT_TRIANGLESTRIP, 2, &sp.quads[i * 4], sizeof(Sprites::V));
        }
        r.dev->EndScene();
        r.executor->Finish();
        PlatGfxLogClear();
    }
    r.dev->SetTexture(0, nullptr);
    SpriteCounters(state);
}
BENCHMARK(BM_DeviceSpritesDrawPrimitiveUPEach)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
