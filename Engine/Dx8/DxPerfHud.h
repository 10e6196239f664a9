#pragma once
// The performance overlay, told once for both back ends: the engine's
// performance graphs drawn over the frame one at a time (plot, grid, value
// labels, one line per series, legend and toggles), fed one sample per graph,
// switched by Tab and toggled by Alt + character in the render window.
//
// The records and everything that does not touch the device are shared; a
// back end supplies DxPerfHudCalls<T> with the few calls that differ (the
// vertex format, texture creation, the back buffer, the screen-quad states).
#include <cstring>
#include <vector>

#include "Engine/Dx8/DxBackend.h"
#include "Engine/Graphics/GrId.h"
#include "Platform/PlatGfx9Device.h"

// Lines: screen position and colour.
struct DxHudVertex {
    float x, y, z, rhw;
    u32 color;
};
static_assert(sizeof(DxHudVertex) == 20);
// Text quads: the same with one texture coordinate pair.
struct DxHudTexVertex {
    float x, y, z, rhw;
    u32 color;
    float u, v;
};
static_assert(sizeof(DxHudTexVertex) == 28);

constexpr u32 DX_HUD_LINE_FVF = PLATGFX_FVF_XYZRHW | PLATGFX_FVF_DIFFUSE;
constexpr u32 DX_HUD_TEXT_FVF = PLATGFX_FVF_XYZRHW | PLATGFX_FVF_DIFFUSE | PlatGfxFvfTex(1);
constexpr u32 DX_HUD_TEXT_WIDTH = 128;
constexpr u32 DX_HUD_LINE_HEIGHT = 16;
constexpr u32 DX_HUD_WHITE = 0xFFFFFFFF;
constexpr u32 DX_HUD_GRID = 0xFF7F7F7F;
constexpr u32 DX_HUD_CLEAR = 0xFFC0C0C0;

// A text texture: one 16-pixel line per text; null when creation failed.
struct DxPerfHudText {
    PlatGfxTexture* texture = nullptr;
    u32 height = 0;
    std::vector<DxHudTexVertex> quads;
};

struct DxPerfHudGraph {
    u32 id = 0;
    u32 width = 0, height = 0;  // last laid out
    u32 layoutNeeded = 1;
    i32 left = 0, bottom = 0, right = 0, top = 0;
    float min = 0, max = 0;
    u32 seriesCount = 0;
    std::vector<u32> colors;
    // Series i's strip is strips[i * stripLength ..]; empty before the first layout.
    std::vector<DxHudVertex> strips;
    u32 stripLength = 0;
    u32 cursor = 0;
    u32 toggleCount = 0, toggleMask = 0;
    DxPerfHudText header, legend, labels, toggles;
    // Frame and grid, toggle boxes and ticks.
    std::vector<DxHudVertex> lines;
};

struct DxPerfHud {
    u32 deviceIndex = 0;
    const GrDdiCallbacks* callbacks = nullptr;
    u32 shown = 0;                          // 0: none
    std::vector<DxPerfHudGraph*> graphs{nullptr};  // by graph id; entry 0 stays null
    u32 visible = 1;
    // One white texel: the lines sample it, so texture x diffuse is their colour.
    PlatGfxTexture* white = nullptr;
};

// ---- Shared steps ----

// Texture height for `lines` lines: the smallest power of two at or above 16 x lines.
u32 DxPerfHudTextHeight(u32 lines);
// The value label texts min + (max - min) x i / 10, i = 1..10.
std::vector<std::u16string> DxPerfHudLabelTexts(float min, float max);
// Writes the lines into a locked 128 x height A8R8G8B8 level: white, alpha the text.
void DxPerfHudRasterise(const char16_t* const* lines, u32 count, u32 height, u8* bits, u32 pitch);
// Fills a created texture with the lines; false when the lock fails.
bool DxPerfHudFillTexture(PlatGfxTexture* texture, const char16_t* const* lines, u32 count, u32 height);
// Lays the graph out for a back buffer of width x height.
void DxPerfHudLayout(DxPerfHudGraph* g, u32 width, u32 height);
// One sample of n values (f32 each).
void DxPerfHudAddSample(DxPerfHudGraph* g, const void* values);
void DxPerfHudCycle(DxPerfHud* hud, u32 backwards);
void DxPerfHudToggle(DxPerfHud* hud, u32 ch);
void DxPerfHudGraphDestroy(DxPerfHudGraph* g);
void DxPerfHudRelease(DxPerfHud* hud, u32 graphId);
void DxPerfHudDestroy(DxPerfHud* hud);
// The graph shown, or null.
DxPerfHudGraph* DxPerfHudShown(DxPerfHud* hud);
// The render window's keys go to these.
void DxPerfHudInstallKeys();

// ---- Per back end ----

template <class T>
struct DxPerfHudCalls;  // CreateTexture, BackBufferSize, SetFormat, StatesForQuad, AfterDraw

template <class T>
PlatGfxTexture* DxPerfHudMakeTexture(typename T::Device* dev, const char16_t* const* lines, u32 count,
                                     u32* height) {
    *height = DxPerfHudTextHeight(count);
    PlatGfxTexture* t = nullptr;
    if (PlatGfxFailed(DxPerfHudCalls<T>::CreateTexture(dev, DX_HUD_TEXT_WIDTH, *height, &t)) || !t)
        return nullptr;
    if (!DxPerfHudFillTexture(t, lines, count, *height)) {
        t->Release();
        return nullptr;
    }
    return t;
}

template <class T>
DxPerfHud* DxPerfHudCreate(typename T::Device* dev) {
    auto* hud = new DxPerfHud();
    hud->deviceIndex = dev->index;
    hud->callbacks = &DxS<T>().callbacks;
    PlatGfxTexture* t = nullptr;
    if (!PlatGfxFailed(DxPerfHudCalls<T>::CreateTexture(dev, 1, 1, &t)) && t) {
        PlatGfxLockedRect r{};
        if (!PlatGfxFailed(t->LockRect(0, &r, nullptr, 0))) {
            const u32 white = DX_HUD_WHITE;
            std::memcpy(r.bits, &white, 4);
            t->UnlockRect(0);
            hud->white = t;
        } else {
            t->Release();
        }
    }
    return hud;
}

// Graph creation from the engine's description; null when it has no series.
template <class T>
DxPerfHudGraph* DxPerfHudGraphCreate(typename T::Device* dev, u32 id) {
    const GrDdiCallbacks* cb = &DxS<T>().callbacks;
    const char16_t* title = nullptr;
    u32 n = 0, t = 0, mask = 0;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const u32* colors = nullptr;
    const float* range = nullptr;
    GrDdiCallback<GrCbPerfGraphGetInfo>(cb, GR_CB_PERF_GRAPH_GET_INFO)(id, &title, &n, &names, &colors, &range, &t,
                                                                        &toggleNames, &mask);
    if (n == 0)
        return nullptr;
    auto* g = new DxPerfHudGraph();
    g->id = id;
    g->seriesCount = n;
    g->colors.assign(colors, colors + n);
    g->min = range[0];
    g->max = range[1];
    g->toggleCount = t > 32 ? 32 : t;
    g->toggleMask = mask;
    g->legend.texture = DxPerfHudMakeTexture<T>(dev, names, n, &g->legend.height);
    if (g->toggleCount)
        g->toggles.texture = DxPerfHudMakeTexture<T>(dev, toggleNames, g->toggleCount, &g->toggles.height);
    const char16_t* header[3] = {title ? title : u"", u"Legend", u"Toggles"};
    g->header.texture = DxPerfHudMakeTexture<T>(dev, header, 3, &g->header.height);
    const std::vector<std::u16string> labels = DxPerfHudLabelTexts(g->min, g->max);
    const char16_t* labelLines[10];
    for (u32 i = 0; i < 10; ++i)
        labelLines[i] = labels[i].c_str();
    g->labels.texture = DxPerfHudMakeTexture<T>(dev, labelLines, 10, &g->labels.height);
    return g;
}

template <class T>
void DxPerfHudSample(typename T::Device* dev, DxPerfHud* hud, u32 id, const void* values) {
    DxPerfHudGraph* g = id < hud->graphs.size() ? hud->graphs[id] : nullptr;
    if (!g) {
        g = DxPerfHudGraphCreate<T>(dev, id);
        if (!g)
            return;
        if (hud->graphs.size() < u64(id) + 1)
            hud->graphs.resize(u64(id) + 1, nullptr);
        hud->graphs[id] = g;
        GrDdiCallback<GrCbMarkUsed>(hud->callbacks, GR_CB_MARK_USED)(dev->index, GR_ID_PERF_GRAPH, id);
    }
    DxPerfHudAddSample(g, values);
}

template <class T>
void DxPerfHudDraw(DxPerfHud* hud, typename T::Device* dev) {
    using C = DxPerfHudCalls<T>;
    if (!hud->visible)
        return;
    DxPerfHudGraph* g = DxPerfHudShown(hud);
    if (!g) {
        DxPerfHudCycle(hud, 0);
        g = DxPerfHudShown(hud);
        if (!g)
            return;
    }
    u32 width = 0, height = 0;
    if (!C::BackBufferSize(dev, &width, &height))
        return;
    if (width != g->width || height != g->height || g->layoutNeeded)
        DxPerfHudLayout(g, width, height);
    auto* d = dev->device;
    if (PlatGfxFailed(d->BeginScene()))
        return;
    C::StatesForQuad(dev);
    C::SetFormat(dev, DX_HUD_LINE_FVF);
    d->SetTexture(0, hud->white);
    if (g->lines.size() >= 2)
        d->DrawPrimitiveUP(PLATGFX_PT_LINELIST, u32(g->lines.size() / 2), g->lines.data(), sizeof(DxHudVertex));
    if (g->stripLength >= 2)
        for (u32 i = 0; i < g->seriesCount; ++i)
            d->DrawPrimitiveUP(PLATGFX_PT_LINESTRIP, g->stripLength - 1, &g->strips[u64(i) * g->stripLength],
                               sizeof(DxHudVertex));
    C::SetFormat(dev, DX_HUD_TEXT_FVF);
    for (DxPerfHudText* text : {&g->labels, &g->header, &g->legend, &g->toggles}) {
        if (!text->texture || text->quads.size() < 3)
            continue;
        d->SetTexture(0, text->texture);
        d->DrawPrimitiveUP(PLATGFX_PT_TRIANGLELIST, u32(text->quads.size() / 3), text->quads.data(),
                           sizeof(DxHudTexVertex));
    }
    d->EndScene();
    d->SetTexture(0, nullptr);
    C::AfterDraw(dev);
}

// ---- The back end's handlers and device hooks ----

template <class T>
struct DxPerfHudGlue {
    using Dev = typename T::Device;
    static DxPerfHud* Hud(Dev* dev) { return static_cast<DxPerfHud*>(dev->overlay); }
    static void* Create(Dev* dev) { return DxPerfHudCreate<T>(dev); }
    static void Enable(Dev* dev, u32 on) { Hud(dev)->visible = on ? 1 : 0; }
    static void Draw(Dev* dev) { DxPerfHudDraw<T>(Hud(dev), dev); }
    static void Destroy(Dev* dev) { DxPerfHudDestroy(Hud(dev)); }
    static u32 CmdSample(Dev* dev, const GrDdiHeader* h) {
        ASSERT(h->size >= sizeof(GrDdiCmdPerfSample));
        GrDdiCmdPerfSample cmd;
        std::memcpy(&cmd, h, sizeof cmd);
        if (dev && dev->overlay)
            DxPerfHudSample<T>(dev, Hud(dev), cmd.graphId, cmd.samples);
        return DDI_OK;
    }
    static void ReleaseGraph(Dev* dev, u32 id) {
        if (dev && dev->overlay)
            DxPerfHudRelease(Hud(dev), id);
    }
};

// Opcode 30, the release of type 7 and the device hooks (create, show, draw,
// destroy) that nobody set.
template <class T, class Hooks>
void DxPerfHudFill(DxState<T>& s, Hooks* hooks) {
    using G = DxPerfHudGlue<T>;
    s.handlers[GR_DDI_PERF_GRAPH_SAMPLE] = &G::CmdSample;
    s.release[GR_ID_PERF_GRAPH] = &G::ReleaseGraph;
    if (!hooks->overlayCreate)
        hooks->overlayCreate = &G::Create;
    if (!hooks->overlayEnable)
        hooks->overlayEnable = &G::Enable;
    if (!hooks->overlayDraw)
        hooks->overlayDraw = &G::Draw;
    if (!hooks->overlayDestroy)
        hooks->overlayDestroy = &G::Destroy;
    DxPerfHudInstallKeys();
}
