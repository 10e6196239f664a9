/*
 * Draws full-frame post-processing passes and owns the textures they render into. Each pass has a
 * cache slot holding a model and material, rebuilt only when its inputs change, then drawn and
 * flushed at once so that later target or constant changes do not affect it. The initialiser must
 * run before a pass is drawn or a constant is set. Targets follow the back-buffer size and are
 * tried again after a device reset. All state sits in one process-wide object.
 */
#include "Engine/Map/PostProc.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTrans.h"

namespace {

// Indexed by PostProcConst: the names must stay in the order of that enum, since each id is stored
// under its name's index.
const char* const kConstNames[POSTPROC_CONST_COUNT] = {
    "BloomAmount",        "BlurParams",    "DistortAFT",        "MotionBlur",
    "Levels",             "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor",
    "PostProcTintColorComp", "TransferAmount",
};

// Material flags of every pass and of the brightening quad: no depth test
// or write, no fog, no antialiasing.
constexpr u32 kPassMaterialFlags = 992;

// One built pass. The record, grid flag and sources are the key PostProcDrawPass compares; the
// model and material are the handles the slot closes.
struct CacheSlot {
    HGrModel model = nullptr;
    HGrMaterial material = nullptr;
    const PostProcRecord* record = nullptr;
    bool grid = false;
    HGrTexture sources[2] = {};
};

struct Targets {
    HGrTexture slots[POSTPROC_TARGET_SLOTS] = {};
    u32 width = 0, height = 0;
    u32 resets = ~0u;  // validated for; ~0 before any validation
    bool failed = false;
};

struct Passes {
    u32 consts[POSTPROC_CONST_COUNT] = {};
    bool registered = false;
    HGrGeoset quad = nullptr;
    HGrGeoset grid = nullptr;
    CacheSlot cache[POSTPROC_CACHE_SLOTS];
    HGrModel brighten = nullptr;
    Targets targets;
    PostProcTrace trace{};
};

// Constructed on the first call, so it does not depend on the order in which other statics are set
// up.
Passes& P() {
    static Passes s_passes;
    return s_passes;
}

struct Vertex {
    float x, y, z;
};

HGrGeoset MakeQuad() {
    Vertex v[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    u16 index[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION, v, 6, index, 0);
}

// The 40 x 40 points make 39 x 39 cells and 9126 indices; the highest vertex number, 1599, fits
// u16. The arrays are static because together they take about 37 KB, much for a stack.
HGrGeoset MakeGrid() {
    constexpr u32 n = POSTPROC_GRID_SIDE, cells = n - 1;
    static Vertex v[n * n];
    static u16 index[cells * cells * 6];
    for (u32 i = 0; i < n * n; ++i) {
        float p[2];
        PostProcGridPoint(i, p);
        v[i] = {p[0], p[1], 0};
    }
    u32 k = 0;
    for (u32 j = 0; j < cells; ++j)
        for (u32 i = 0; i < cells; ++i) {
            const u16 a = u16(j * n + i);
            // Same winding as the quad: the first cell is 0, 1, 40 and 40, 1, 41.
            const u16 cell[6] = {a, u16(a + 1), u16(a + n), u16(a + n), u16(a + 1), u16(a + n + 1)};
            for (u16 c : cell)
                index[k++] = c;
        }
    return GrGeosetCreate(n * n, GR_FVF_POSITION, v, k, index, 0);
}

}  // namespace

// Replaces the three matrices for the length of the call and pops them again, so the caller's own
// are back in place on return.
void PostProcBindUnitView(HGrModel model) {
    GrTransPush(GR_TRANS_PROJECTION);
    GrTransPush(GR_TRANS_CAMERA);
    GrTransPush(GR_TRANS_WORLD);
    GrTransIdentity(GR_TRANS_PROJECTION);
    const float rect[4] = {0, 0, 1, 1};
    GrTransOrtho(GR_TRANS_PROJECTION, rect, 1.0f);
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_WORLD);
    const float depth[3] = {0, 0, 0.5f};
    GrTransTranslate(GR_TRANS_WORLD, depth);
    // These two calls are given no matrix, so they have to run before the pops, while the matrices
    // set above are current.
    GrModelSetTransform(model, 0);
    GrModelSetView(model);
    GrTransPop(GR_TRANS_WORLD, 1);
    GrTransPop(GR_TRANS_CAMERA, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
}

namespace {

// Resetting the whole slot clears the key as well, so the next draw sees no model and rebuilds.
void ReleaseSlot(CacheSlot& s) {
    HandleCloseSafe(s.model);
    HandleCloseSafe(s.material);
    s = CacheSlot{};
}

// Passes beyond the array's 32 entries are dropped until the caller clears the count.
void Note(u32 pass) {
    PostProcTrace& t = P().trace;
    if (t.count < sizeof t.passes / sizeof t.passes[0])
        t.passes[t.count++] = pass;
}

ImgSize Quarter(u32 w, u32 h) {
    return ImgSize{w / 4, h / 4};
}

// A target the device can draw into now: the answer of its first flush.
bool TryTarget(HGrTexture t) {
    PostProcSetTarget(t, 0);
    const u32 ok = GrDeviceFlushScene(nullptr);
    PostProcSetTarget(nullptr, 1);
    return ok != 0;
}

// Tries each target even after one has failed. Slots that were not created are skipped.
bool TryAll() {
    bool ok = true;
    for (HGrTexture t : P().targets.slots)
        if (t && !TryTarget(t))
            ok = false;
    return ok;
}

}  // namespace

void PostProcGridPoint(u32 index, float out[2]) {
    ASSERT(index < POSTPROC_GRID_SIDE * POSTPROC_GRID_SIDE);
    const float cells = float(POSTPROC_GRID_SIDE - 1);
    out[0] = float(index % POSTPROC_GRID_SIDE) / cells;
    out[1] = float(index / POSTPROC_GRID_SIDE) / cells;
}

// Can be called again after a shutdown: the ids are registered anew and the quad is made only if
// it is missing.
void PostProcPassInit() {
    Passes& p = P();
    for (u32 i = 0; i < POSTPROC_CONST_COUNT; ++i)
        p.consts[i] = GrMatConstRegister1(kConstNames[i]);
    p.registered = true;
    if (!p.quad)
        p.quad = MakeQuad();
}

void PostProcPassShutdown() {
    Passes& p = P();
    for (CacheSlot& s : p.cache)
        ReleaseSlot(s);
    HandleCloseSafe(p.quad);
    HandleCloseSafe(p.grid);
    HandleCloseSafe(p.brighten);
    p.quad = p.grid = p.brighten = nullptr;
}

u32 PostProcConstId(u32 which) {
    ASSERT(which < POSTPROC_CONST_COUNT && P().registered);
    return P().consts[which];
}

void PostProcSetConst(u32 which, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    GrDeviceSetShaderConst(nullptr, PostProcConstId(which), v);
}

// Switching back to the back buffer (null) does not flush, so whoever drew into a texture must
// flush before the switch, as PostProcDrawPass and TryTarget do.
void PostProcSetTarget(HGrTexture target, u32 depth) {
    if (target && GrDeviceIsSceneOpen(nullptr))
        GrDeviceFlushScene(nullptr);
    GrDeviceSetRenderTarget(nullptr, target, depth);
}

void PostProcDrawPass(u32 slot, u32 pass, HGrTexture dest, u32 sourceCount, const HGrTexture* sources) {
    Passes& p = P();
    ASSERT(slot < POSTPROC_CACHE_SLOTS && pass < POSTPROC_PASS_COUNT);
    ASSERT(sourceCount >= 1 && sourceCount <= 2 && p.quad);
    CacheSlot& s = p.cache[slot];
    const PostProcRecord* record = &kPostProcRecords[pass];
    const bool grid = pass == POSTPROC_PASS_DISTORT;
    bool same = s.model && s.record == record && s.grid == grid;
    // An unused second source must be null in the slot; going from two sources to one is therefore
    // a change too.
    for (u32 i = 0; i < 2; ++i)
        same = same && s.sources[i] == (i < sourceCount ? sources[i] : nullptr);
    if (!same) {
        ReleaseSlot(s);
        // The grid is made at the first distortion pass and then shared until the shutdown.
        if (grid && !p.grid)
            p.grid = MakeGrid();
        s.material = GrMaterialCreateFromData(record->size, record->bytes, sourceCount, sources, 0, nullptr,
                                              kPassMaterialFlags);
        HGrGeometry geometry = grid ? p.grid : p.quad;
        s.model = GrModelCreate(1, &geometry, &s.material, nullptr, nullptr);
        PostProcBindUnitView(s.model);
        s.record = record;
        s.grid = grid;
        for (u32 i = 0; i < sourceCount; ++i)
            s.sources[i] = sources[i];
    }
    // Only the back buffer is bound with depth 1; texture targets are bound with 0.
    PostProcSetTarget(dest, dest ? 0 : 1);
    GrDeviceRenderModels(nullptr, 1, &s.model, 1);
    GrDeviceFlushScene(nullptr);
    Note(pass);
}

// Releases the old set first and clears the failed mark. The zero width left by a frame that is
// too small keeps PostProcTargetsReady from taking the empty set for a finished one.
void PostProcTargetsCreate(u32 mask) {
    Targets& t = P().targets;
    PostProcTargetsRelease();
    t.failed = false;
    t.resets = ~0u;
    t.width = GrDeviceGetSetting(nullptr, GR_SET_WIDTH);
    t.height = GrDeviceGetSetting(nullptr, GR_SET_HEIGHT);
    // Too small for the quarter-size targets: made when the frame grows.
    if (t.width < 4 || t.height < 4) {
        t.width = t.height = 0;
        return;
    }
    // Integer division: 1366 x 768 gives 341 x 192. A side below 4 would give 0, hence the check
    // above.
    const ImgSize full{t.width, t.height}, quarter = Quarter(t.width, t.height);
    if (mask & 2)
        t.slots[1] = GrTextureCreateTarget(quarter, 0);
    if (mask & 4)
        t.slots[2] = GrTextureCreateTarget(quarter, 0);
    if (mask & 8)
        t.slots[3] = GrTextureCreateTarget(full, 0);
    if (mask & 16)
        t.slots[4] = GrTextureCreateTarget(full, 0);
}

void PostProcTargetsRelease() {
    Passes& p = P();
    // The cache's materials hold the targets too.
    for (CacheSlot& s : p.cache)
        ReleaseSlot(s);
    for (HGrTexture& h : p.targets.slots) {
        HandleCloseSafe(h);
        h = nullptr;
    }
}

// With an unchanged size and reset count this is only a comparison. After a reset the existing
// targets are tried again, and the new count is stored only on success, so a failed try is
// repeated on the next call. A changed size rebuilds the set, and failure there turns
// post-processing off until PostProcTargetsCreate is called directly.
bool PostProcTargetsReady() {
    Targets& t = P().targets;
    if (t.failed)
        return false;
    const u32 w = GrDeviceGetSetting(nullptr, GR_SET_WIDTH), h = GrDeviceGetSetting(nullptr, GR_SET_HEIGHT);
    const u32 resets = GrDeviceGetResetCount(nullptr);
    if (w == t.width && h == t.height && t.width) {
        if (resets == t.resets)
            return true;
        if (!TryAll())
            return false;
        t.resets = resets;
        return true;
    }
    if (w < 4 || h < 4)
        return false;
    PostProcTargetsCreate(POSTPROC_TARGET_MASK);
    if (!TryAll()) {
        LogPrintfA(1, "Post-processing render targets of %ux%u are not available; post-processing is off.", w,
                   h);
        PostProcTargetsRelease();
        t.failed = true;
        return false;
    }
    GrDeviceReset(nullptr);
    // Read after the reset made here, so that this reset is not taken for a new one on the next
    // call.
    t.resets = GrDeviceGetResetCount(nullptr);
    return true;
}

// Null for a slot outside the set as well as for one that was not created.
HGrTexture PostProcTarget(u32 slot) {
    return slot < POSTPROC_TARGET_SLOTS ? P().targets.slots[slot] : nullptr;
}

void PostProcTargetsSize(u32* width, u32* height) {
    *width = P().targets.width;
    *height = P().targets.height;
}

bool PostProcTargetsFailed() {
    return P().targets.failed;
}

HGrModel PostProcBrightenQuad(float bloom, bool alternate) {
    Passes& p = P();
    if (!p.brighten) {
        HGrTexture white = GrBuildColorTexture(0xFFFFFFFF);
        const u32 op = GR_MAT_OP_MULTIPLY2X;
        const u32 stage = GR_STAGE_MULTIPLY | GR_STAGE_COLOR_FACTOR | GR_STAGE_ALPHA_FACTOR;
        HGrMaterial m = GrMaterialCreate(1, &white, &op, &stage, nullptr, nullptr, kPassMaterialFlags, 15);
        const float rect[4] = {0, 0, 1, 1};
        p.brighten = GrBuildQuadModel(rect, 0, 0, m);
        HandleClose(m);
        HandleClose(white);
    }
    PostProcBindUnitView(p.brighten);
    const float f = alternate ? 0.125f : 0.25f;
    // Bloom 0 gives 128. Bloom 1 gives 63.75 + 128, floored to 191, or 159 with the alternate
    // factor; from bloom 2 on the normal factor stays at 255.
    const float level = std::floor(f * bloom * 255.0f + 128.0f);
    const u32 c = level >= 255.0f ? 255u : level <= 0.0f ? 0u : u32(level);
    // Copies the byte into all four channels, alpha included: 191 becomes 0xBFBFBFBF.
    const u32 argb = c * 0x01010101u;
    GrModelSetColor(p.brighten, &argb);
    return p.brighten;
}

PostProcTrace& PostProcTraceGet() {
    return P().trace;
}
