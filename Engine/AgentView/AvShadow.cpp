/*
 * Keeps a ground overlay under each shadowed model, either a round blob or a rectangle textured
 * with a silhouette drawn from the sun's side. AvShadowInitialize must set the sun terms and pool
 * before shadows are made, and the shared state s_sh holds both along with the lists of shadows.
 * AvShadowAssign sorts the candidates by distance and marks those that must change kind,
 * AvShadowUpdate runs their fades and redraws silhouettes, and AvShadowApplyPending swaps textures
 * once the fade-out has ended. Device, map and model access goes through the installed AvShadowOps
 * table.
 */
#include "Engine/AgentView/AvShadow.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapOverlay.h"

namespace {

constexpr float kShSunLow = 0.69813174f;   // 40 degrees
constexpr float kShSunHigh = 1.4835299f;   // 85 degrees
constexpr float kShTooWide = 150.0f;
constexpr float kShTooTall = 200.0f;
// Added whenever a rectangle grows, so that small further movements of the model do not resize it
// again on the next frame.
constexpr float kShGrowMargin = 10.0f;
constexpr float kShFullStrength = 1000.0f;
constexpr float kShShadowRange = 1500.0f;
constexpr float kShSunDistance = 12500.0f;
constexpr u32 kShShadowKey = 0;

struct ShLayout {
    u32 count, width, height;
};
constexpr ShLayout kShLayoutOne = {1, 128, 128};
constexpr ShLayout kShLayoutNine = {9, 128, 128};

// One group of pool textures. The free stack holds indices into s_sh.textures, and reserved counts
// textures already promised to shadows that are still fading out, which ShPoolTake must leave
// alone.
struct ShRow {
    ShLayout layout;
    std::vector<u32> free;  // a stack
    u32 reserved = 0;
};

// One shadow, held through a handle. Heights are measured upward from the ground position, and z
// decreases upward, so a height is pos[2] minus the smallest z reached.
struct ShShadow : RefObject {
    // half and height are the extents now in use; maxHalf and maxHeight gather the largest extents
    // seen during the current quiet period and become the new size when it ends.
    float half = 0, height = 0, maxHalf = 0, maxHeight = 0;
    u32 quietFrames = 0;
    // alpha falls by rate per second, so a positive rate fades out, a negative one fades in and
    // zero holds the value.
    float alpha = 1, rate = 0;
    HandleRecord* overlay = nullptr;
    float pos[3] = {0, 0, 0};
    float sortKey = 0;
    // Set when the overlay still has the shape of its former kind; the next update then sizes it
    // anew as a blob or a rectangle.
    u32 reset = 0;
    // row is -1 for a blob. index points into s_sh.textures, not into the row, and pendingRow is
    // the row to enter after the fade-out, with -1 meaning a change to a blob.
    i32 row = -1, index = -1, pendingRow = -1;
    u32 fadingOut = 0;
    u32 priority = 0;
    ~ShShadow() override;
};

struct ShState {
    u32 mode = 3;
    u32 initialized = 0;
    float sun[3] = {0, 0, 0};  // sin, cos, cot
    HandleRecord* blob = nullptr;
    HandleRecord* silhouette = nullptr;
    const ShLayout* layout = nullptr;  // rows of the current pool
    u32 layoutRows = 0;
    std::vector<ShRow> rows;
    std::vector<HandleRecord*> textures;
    // Shadows that may receive a pool texture; oversized ones are left out. These are plain
    // pointers without ownership, so the destructor of ShShadow has to take itself out of this
    // list and of pending.
    std::vector<ShShadow*> dynamic;
    std::vector<ShShadow*> pending;
    std::vector<ShShadow*> scratch;
    // The point last given to AvShadowAssign, kept so that ShAssignNow can rank shadows between
    // two assignments.
    float reference[3] = {0, 0, 0};
    std::unordered_map<AgentId, HShadow> byAgent;
};
ShState s_sh;

// Fills the gap with the last element, which loses the order. That does no harm to dynamic,
// because it is sorted again before each assignment.
void ShRemoveFrom(std::vector<ShShadow*>* list, ShShadow* s) {
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i] == s) {
            (*list)[i] = list->back();
            list->pop_back();
            return;
        }
}

// Must run before row is changed, since the texture goes back to the stack of the row stored in
// the shadow. A shadow without a texture passes through unchanged, and clearing index keeps a
// second call from returning the texture twice.
void ShGiveBack(ShShadow* s) {
    if (s->row >= 0 && s->index >= 0 && u32(s->row) < s_sh.rows.size())
        s_sh.rows[u32(s->row)].free.push_back(u32(s->index));
    s->index = -1;
}

// Row -1 yields index -1, which ShTextureOf turns into the blob, so callers can treat both kinds
// alike. For a real row the caller must first have returned enough textures.
i32 ShTakeFrom(i32 row) {
    if (row < 0)
        return -1;
    std::vector<u32>& stack = s_sh.rows[u32(row)].free;
    ASSERT_MSG(!stack.empty(), "shadow texture from an empty row");
    const u32 index = stack.back();
    stack.pop_back();
    return i32(index);
}

HandleRecord* ShTextureOf(const ShShadow* s) {
    return s->index >= 0 ? s_sh.textures[u32(s->index)] : s_sh.blob;
}

// Gives the texture back and leaves both lists, so neither the pool nor a later assignment refers
// to a deleted shadow.
ShShadow::~ShShadow() {
    HandleCloseSafe(overlay);
    ShGiveBack(this);
    ShRemoveFrom(&s_sh.dynamic, this);
    ShRemoveFrom(&s_sh.pending, this);
}

ShShadow* ShOf(HShadow h) {
    return static_cast<ShShadow*>(HandleLookup(h, kShShadowKey));
}


const ShLayout* ShLayoutFor(u32 mode, u32* rows) {
    *rows = mode >= 2 ? 1 : 0;
    return mode == 3 ? &kShLayoutNine : (mode == 2 ? &kShLayoutOne : nullptr);
}

void ShPoolDestroy() {
    for (HandleRecord* t : s_sh.textures)
        HandleCloseSafe(t);
    s_sh.textures.clear();
    s_sh.rows.clear();
}

// Replaces the pool. Shadows must have given up their indices before this, because the texture
// list is rebuilt from zero.
void ShPoolCreate() {
    ShPoolDestroy();
    if (!AvShadowOpsGet().renderTargets())
        return;
    for (u32 r = 0; r < s_sh.layoutRows; ++r) {
        ShRow row;
        row.layout = s_sh.layout[r];
        for (u32 i = 0; i < row.layout.count; ++i) {
            HandleRecord* t = AvShadowOpsGet().targetCreate(row.layout.width, row.layout.height);
            if (!t) {
                LogPrintfA(2, "Shadows: render target %u of row %u not made", i, r);
                continue;
            }
            // The index is the position the texture is about to get, so it is taken before the
            // push. A target that could not be made leaves no gap in the numbering.
            row.free.push_back(u32(s_sh.textures.size()));
            s_sh.textures.push_back(t);
        }
        // Marks the whole row as promised, so ShPoolTake refuses it until an assignment recounts.
        // With nine free and nine reserved, 9 < 9 fails and a new shadow starts as a blob.
        row.reserved = row.layout.count;
        s_sh.rows.push_back(std::move(row));
    }
}

// Takes a texture for a new shadow only where more are free than promised: with two reserved and
// five free it succeeds, with two and two it moves on. If no row can spare one, the shadow becomes
// a blob.
void ShPoolTake(ShShadow* s) {
    for (size_t r = 0; r < s_sh.rows.size(); ++r) {
        ShRow& row = s_sh.rows[r];
        if (row.reserved < row.free.size()) {
            s->row = i32(r);
            s->index = ShTakeFrom(i32(r));
            return;
        }
    }
    s->row = s->index = -1;
}

void ShBlob(ShShadow* s, HModel model) {
    float b[3] = {0, 0, 0};
    AvModel().getBounds(model, 1, b);
    // The half size is three quarters of the scaled first bound, capped at 150: a bound of 40 at
    // scale 1 gives 30, and one of 300 gives 150 instead of 225.
    const float size = std::fmin(0.75f * AvShadowOpsGet().modelScale(model) * b[0], kShTooWide);
    if (s->overlay)
        AvShadowOpsGet().overlaySize(s->overlay, size);
    else if (size > 0.0f)
        s->overlay = AvShadowOpsGet().overlayRound(s_sh.blob, size);
}

// Grows the rectangle at once, shrinks it only after 500 quiet frames.
void ShRectangle(ShShadow* s, const TArray<HGrModel>& parts) {
    // Starting values for parts that add nothing: no reach, and a top at ground level, which makes
    // the height zero.
    float reach = 0.0f, top = s->pos[2];
    AvShadowOpsGet().extentAround(parts, s->pos[0], s->pos[1], &reach, &top);
    const float r = std::fmin(reach, kShTooWide);
    const float h = std::fmin(s->pos[2] - top, kShTooTall);
    if (s->reset) {
        s->half = s->height = 0.0f;
        s->reset = 0;
    }
    u32 grew = 0;
    // A reach of 30 on a fresh shadow sets half to 40, and reaches up to 40 then leave it alone.
    // The cap applies before the margin, so half can get to 160.
    if (r > s->half) {
        s->half = r + kShGrowMargin;
        grew = 1;
    }
    if (h > s->height) {
        s->height = h + kShGrowMargin;
        grew = 1;
    }
    // While nothing grows, only the maxima are collected and the overlay keeps its rectangle. If
    // the largest reach in 500 such frames is 25, half drops from 40 to exactly 25, without a
    // margin, so a reach of 26 afterwards grows it to 36.
    if (!grew) {
        s->maxHalf = std::fmax(s->maxHalf, r);
        s->maxHeight = std::fmax(s->maxHeight, h);
        if (++s->quietFrames < AV_SHADOW_SHRINK_FRAMES)
            return;
        s->half = s->maxHalf;
        s->height = s->maxHeight;
    }
    s->maxHalf = s->maxHeight = 0.0f;
    s->quietFrames = 0;
    // Only the far x side is stretched, by the length of the cast shadow. With the sun at 60
    // degrees the cotangent is about 0.577, so half 40 and height 100 give a rectangle from -40 to
    // about 97.7 in x and from -40 to 40 in y.
    const float rect[4] = {-s->half, -s->half, s_sh.sun[2] * s->height + s->half, s->half};
    if (s->overlay)
        AvShadowOpsGet().overlayRectSet(s->overlay, rect);
    else if (rect[2] > rect[0] && rect[3] > rect[1] && s->index >= 0)
        s->overlay = AvShadowOpsGet().overlayRect(s_sh.textures[u32(s->index)], rect);
}

void ShParts(HModel model, float seconds, TArray<HGrModel>* parts) {
    AvModel().update(model, parts, seconds, 0);
}

void ShCloseParts(TArray<HGrModel>* parts) {
    for (HGrModel m : *parts)
        HandleCloseSafe(m);
    parts->Truncate(0);
}

// Returns the strength the shadow shows with; 0 hides it.
float ShVisibility(ShShadow* s, float seconds, float distance) {
    // Full strength up to 1000, then a linear fall to zero at 1500: a distance of 1250 gives 250 *
    // 0.002 = 0.5. Larger distances go negative and are raised to zero below.
    float q = distance > kShFullStrength ? (kShShadowRange - distance) * 0.002f : 1.0f;
    if (s->rate != 0.0f) {
        // At a rate of 4 a step of 0.05 s takes off 0.2, so a full fade needs 0.25 s. Reaching
        // either limit ends it by clearing the rate.
        s->alpha = std::clamp(s->alpha - s->rate * seconds, 0.0f, 1.0f);
        if (s->alpha == 0.0f || s->alpha == 1.0f)
            s->rate = 0.0f;
    }
    // A finished fade-out keeps the shadow hidden until its swap.
    q = std::fmin(q, s->alpha);
    if (!(q > 0.0f))
        q = 0.0f;
    // Clearing this mark tells AvShadowApplyPending that the texture may now change unseen, as
    // alpha rests at zero.
    if (s->fadingOut && s->rate == 0.0f)
        s->fadingOut = 0;
    // Runs at strength zero as well, so the overlay receives a zero colour before AvShadowUpdate
    // returns early for a hidden shadow.
    if (s->overlay) {
        AvShadowLighting l = {};
        AvShadowOpsGet().lighting(&l);
        // The weights turn blue, green and red light into one brightness and add up to 1. Brighter
        // light lowers c and ambient raises it, with 0.75 as the ceiling.
        float c = 1.0f -
                  (0.072169f * l.light[0] + 0.71516f * l.light[1] + 0.212671f * l.light[2]) *
                      l.intensity / 255.0f +
                  l.ambient;
        c = std::fmin(c, 0.75f);
        u8 colour[4] = {0, 0, 0, 255};
        for (u32 k = 0; k < 3; ++k) {
            // Strength scales the colour itself while the fourth byte stays 255. With c at 0.75, a
            // colour byte of 100 and q at 0.5, the result is (255 - 75) * 0.5 = 90.
            const float v = std::round((255.0f - c * float(l.colour[k])) * q);
            colour[k] = v > 0.0f ? u8(std::fmin(v, 255.0f)) : 0;
        }
        AvShadowOpsGet().overlayColour(s->overlay, colour);
    }
    return q;
}

void ShRender(ShShadow* s, HModel model, u32 plane, float seconds, float factor) {
    const AvGroundPos at = {s->pos[0], s->pos[1], plane, nullptr};
    const float up[2] = {0, 1};
    if (s->overlay)
        AvShadowOpsGet().overlayPosition(s->overlay, at, up);
    TArray<HGrModel> parts;
    // The seconds passed in are clock time, and factor turns them back into the model's animation
    // step. This call advances the animation, which is why AvShadowUpdate reports 1 after it.
    ShParts(model, seconds * factor, &parts);
    ShRectangle(s, parts);
    if (s->overlay && s_sh.silhouette && s->index >= 0) {
        const float sn = s_sh.sun[0], cs = s_sh.sun[1];
        // The middle of the model's height; z decreases upward, so half the height is subtracted
        // from the ground position.
        const float zc = s->pos[2] - s->height / 2.0f;
        AvShadowView view;
        // Half the width of the model's box as seen along the sun direction, chosen to match the
        // ground rectangle. For half 40, height 100 and 60 degrees it is 25 + 34.6 = 59.6, and the
        // rectangle's 137.7 times the sine is twice that, so the texture lands undistorted.
        view.wide = cs * (s->height / 2.0f) + sn * s->half;
        view.half = s->half;
        // Moves the eye back against the sun direction, to lower x and upward. The distance is
        // half the depth scale of 25000, which puts the model in the middle of the depth range.
        view.eye[0] = s->pos[0] - cs * kShSunDistance;
        view.eye[1] = s->pos[1];
        view.eye[2] = zc - sn * kShSunDistance;
        view.at[0] = s->pos[0];
        view.at[1] = s->pos[1];
        view.at[2] = zc;
        AvShadowOpsGet().silhouetteRender(s_sh.silhouette, view, parts,
                                          s_sh.textures[u32(s->index)]);
    }
    // The part handles from the model update belong to this frame and are closed after the last
    // use.
    ShCloseParts(&parts);
}

void ShSortKeys(const float reference[3]) {
    for (ShShadow* s : s_sh.dynamic) {
        const float d[3] = {s->pos[0] - reference[0], s->pos[1] - reference[1],
                            s->pos[2] - reference[2]};
        // Squared distance is enough for ordering. The small addend keeps an ordinary shadow above
        // zero even right at the reference point, so priority shadows always sort first.
        s->sortKey = s->priority ? 0.0f : d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + 0.0001f;
    }
    std::sort(s_sh.dynamic.begin(), s_sh.dynamic.end(),
              [](const ShShadow* a, const ShShadow* b) { return a->sortKey < b->sortKey; });
}

// Only marks the change: row and texture stay as they are until AvShadowApplyPending, so the old
// picture can fade out first.
void ShFadeToward(ShShadow* s, i32 row) {
    ASSERT_MSG(!s->fadingOut, "shadow marked for a second fade-out");
    s_sh.pending.push_back(s);
    s->pendingRow = row;
    s->fadingOut = 1;
    s->alpha = 1.0f;
    s->rate = AV_SHADOW_FADE_RATE;
}

// On creation of a priority shadow: no fades, textures change hands now.
void ShAssignNow() {
    // Cancelling the waiting swaps is enough, because pending shadows still hold their old row and
    // texture.
    for (ShShadow* s : s_sh.pending) {
        s->pendingRow = -1;
        s->fadingOut = 0;
        s->alpha = 1.0f;
        s->rate = 0.0f;
    }
    s_sh.pending.clear();
    ShSortKeys(s_sh.reference);
    s_sh.scratch.clear();
    size_t next = 0;
    for (size_t r = 0; r < s_sh.rows.size(); ++r) {
        s_sh.rows[r].reserved = 0;
        for (u32 k = 0; k < s_sh.rows[r].layout.count && next < s_sh.dynamic.size(); ++k, ++next) {
            ShShadow* s = s_sh.dynamic[next];
            // The shadow keeps its texture but still uses up one place of the row, as the loop
            // advances k and next here too.
            if (s->row == i32(r))
                continue;
            ShGiveBack(s);
            if (s->row < 0)
                s->reset = 1;
            s->row = i32(r);
            s_sh.scratch.push_back(s);
        }
    }
    for (; next < s_sh.dynamic.size(); ++next) {
        ShShadow* s = s_sh.dynamic[next];
        if (s->row < 0)
            continue;
        ShGiveBack(s);
        s->row = -1;
        s->reset = 1;
        s_sh.scratch.push_back(s);
    }
    // Textures are taken only after all leaving shadows have returned theirs. In a full row, a
    // newcomer handled earlier would find the stack empty.
    for (ShShadow* s : s_sh.scratch) {
        s->index = ShTakeFrom(s->row);
        if (s->overlay)
            AvShadowOpsGet().overlayTexture(s->overlay, ShTextureOf(s));
    }
    s_sh.scratch.clear();
}

// Moves every textured shadow back to the blob and drops the waiting swaps. It has to run before
// the pool is rebuilt, while rows and indices still match.
void ShAllBlobs() {
    for (ShShadow* s : s_sh.dynamic) {
        if (s->row < 0)
            continue;
        ShGiveBack(s);
        s->row = -1;
        s->reset = 1;
        if (s->overlay)
            AvShadowOpsGet().overlayTexture(s->overlay, s_sh.blob);
    }
    for (ShShadow* s : s_sh.pending) {
        s->pendingRow = -1;
        s->fadingOut = 0;
    }
    s_sh.pending.clear();
}

// The silhouette pass: the parts seen from the sun are drawn white on clear
// straight into the shadow's pool texture (a render target), inside a thin
// border that stays clear.
struct ShSilhouette : RefObject {};

HandleRecord* ShSilhouetteCreate() {
    return HandleCreate(new ShSilhouette, "AvSilhouette", 0, nullptr, nullptr);
}

void ShSilhouetteRender(HandleRecord*, const AvShadowView& view, const TArray<HGrModel>& parts,
                        HandleRecord* texture) {
    if (!texture || parts.Count() == 0)
        return;
    GrTransPush(GR_TRANS_PROJECTION);
    GrTransPush(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);
    const float rect[4] = {-view.wide, -view.half, view.wide, view.half};
    GrTransOrtho(GR_TRANS_PROJECTION, rect, 25000.0f);
    GrTransIdentity(GR_TRANS_CAMERA);
    const float up[3] = {0, 1, 0};
    GrTransLookAt(GR_TRANS_CAMERA, view.eye, view.at, up);
    // Must come while the sun's projection and camera are on top of the transform stacks, because
    // both are popped right after it.
    GrModelsSetView(parts.Count(), parts.Ptr());
    GrTransPop(GR_TRANS_CAMERA, 1);
    GrTransPop(GR_TRANS_PROJECTION, 1);
    // Finishes what is already queued for the current target before the target is switched.
    if (GrDeviceIsSceneOpen(nullptr))
        GrDeviceFlushScene(nullptr);
    GrDevicePushFog(nullptr);
    const u32 white = 0xFFFFFFFFu, clear = 0;
    GrDeviceSetFog(nullptr, &white, 1.0f / 1024.0f, 1.0009765625f);
    GrDeviceSetRenderTarget(nullptr, texture, 1);
    const float full[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(nullptr, full);
    GrDeviceClear(nullptr, 3, &clear);
    const float inner[4] = {0.01015625f, 0.01015625f, 0.98984375f, 0.98984375f};
    // The clear above covered the full target, while drawing is held to this smaller area. On 128
    // texels the inset is 1.3 texels per side, so the silhouette does not touch the texture's
    // edge.
    GrDeviceSetViewport(nullptr, inner);
    GrDeviceRenderModels(nullptr, parts.Count(), parts.Ptr(), 0);
    // The queued parts have to be drawn before the target is set back, or they would end up
    // outside the shadow texture.
    GrDeviceFlushScene(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceSetViewport(nullptr, full);
    GrDevicePopFog(nullptr);
}

// Defaults: render targets as the device offers them, the silhouette
// through the graphics engine, the sun at 60 degrees and neutral lighting
// until the map's environment answers; overlays are the map's.
const AvShadowOps kShDefaults = {
    []() -> u32 {
        return GrDeviceExists() && (GrDeviceGetSetting(nullptr, GR_SET_CAPS) & 0x10000u) != 0;
    },
    [] { return 1.0471976f; },
    [](AvShadowLighting* out) { *out = {{0, 0, 0}, 0.0f, {0, 0, 0}, 0.0f}; },
    [](u32 fileId, u32 flags) -> HandleRecord* {
        char16_t name[FILE_NAME_CHARS];
        return AvFileIdToName(fileId, name) ? GrTextureOpenFile(name, flags) : nullptr;
    },
    [](u32 width, u32 height) -> HandleRecord* {
        return GrTextureCreateTarget({width, height}, 1);
    },
    ShSilhouetteCreate,
    ShSilhouetteRender,
    // One plain layer: the map's overlay material draws it.
    [](HandleRecord* texture, float half) -> HandleRecord* {
        return MapOverlayCreateRect({-half, -half, half, half}, 1, &texture, nullptr);
    },
    [](HandleRecord* texture, const float* r) -> HandleRecord* {
        return MapOverlayCreateRect({r[0], r[1], r[2], r[3]}, 1, &texture, nullptr);
    },
    [](HandleRecord* overlay, float half) {
        MapOverlaySetRect(overlay, {-half, -half, half, half});
    },
    [](HandleRecord* overlay, const float* r) {
        MapOverlaySetRect(overlay, {r[0], r[1], r[2], r[3]});
    },
    [](HandleRecord* overlay, const AvGroundPos& at, const float* direction) {
        MapOverlaySetPosition(overlay, at, direction);
    },
    [](HandleRecord* overlay, const u8* c) {
        MapOverlaySetColour(overlay, {c[0], c[1], c[2], c[3]});
    },
    [](HandleRecord* overlay, HandleRecord* texture) {
        MapOverlaySetLayerTexture(overlay, 0, texture);
    },
    [](HModel) { return 1.0f; },
    [](const TArray<HGrModel>&, float, float, float* reach, float* top) {
        *reach = 0.0f;
        (void)top;
    },
};
const AvShadowOps* s_shOps = &kShDefaults;

}  // namespace

void AvShadowInstall(const AvShadowOps* ops) {
    // Null selects the defaults, so s_shOps always points to a table and AvShadowOpsGet can
    // dereference it without a check.
    s_shOps = ops ? ops : &kShDefaults;
}

const AvShadowOps& AvShadowOpsGet() {
    return *s_shOps;
}

void AvShadowInitialize() {
    // The elevation is held between 40 and 85 degrees. This keeps the sine well away from zero for
    // the division below and limits the stretch to about 1.19 times the height.
    float e = AvShadowOpsGet().sunElevation();
    if (!(e > kShSunLow))
        e = kShSunLow;
    else if (e >= kShSunHigh)
        e = kShSunHigh;
    s_sh.sun[0] = std::sin(e);
    s_sh.sun[1] = std::cos(e);
    s_sh.sun[2] = s_sh.sun[1] / s_sh.sun[0];
    s_sh.blob = AvShadowOpsGet().textureOpen(AV_SHADOW_BLOB_TEXTURE, 32);
    s_sh.silhouette = AvShadowOpsGet().silhouetteCreate();
    s_sh.layout = ShLayoutFor(s_sh.mode, &s_sh.layoutRows);
    ShPoolCreate();
    s_sh.initialized = 1;
}

void AvShadowShutdown() {
    for (auto& [agent, h] : s_sh.byAgent)
        HandleClose(h);
    s_sh.byAgent.clear();
    for (ShShadow* s : s_sh.pending) {
        s->pendingRow = -1;
        s->fadingOut = 0;
    }
    s_sh.pending.clear();
    // Shadows still held elsewhere outlive the pool. Clearing their row and index keeps their
    // destructors from returning textures that no longer exist.
    for (ShShadow* s : s_sh.dynamic) {
        s->row = s->index = -1;
    }
    ShPoolDestroy();
    HandleCloseSafe(s_sh.blob);
    s_sh.blob = nullptr;
    HandleCloseSafe(s_sh.silhouette);
    s_sh.silhouette = nullptr;
    s_sh.pending.shrink_to_fit();
    s_sh.scratch = {};
    s_sh.initialized = 0;
}

u32 AvShadowGetMode() {
    return s_sh.mode;
}

void AvShadowSetMode(u32 mode) {
    // The mode comes from the preferences record: a bad one is refused, not
    // fatal.
    if (mode > 3) {
        LogPrintfA(2, "Shadow mode %u refused", mode);
        return;
    }
    if (mode == s_sh.mode)
        return;
    s_sh.mode = mode;
    if (mode < 2) {
        HandleCloseSafe(s_sh.silhouette);
        s_sh.silhouette = nullptr;
    } else if (!s_sh.silhouette && s_sh.initialized) {
        s_sh.silhouette = AvShadowOpsGet().silhouetteCreate();
    }
    if (!AvShadowOpsGet().renderTargets())
        return;
    u32 rows = 0;
    const ShLayout* layout = ShLayoutFor(mode, &rows);
    // Modes 0 and 1 share the same empty layout, so switching between them leaves the pool alone.
    if (layout == s_sh.layout && rows == s_sh.layoutRows)
        return;
    s_sh.layout = layout;
    s_sh.layoutRows = rows;
    // Before initialization only the choice is stored; AvShadowInitialize derives the layout from
    // the mode and builds the pool.
    if (!s_sh.initialized)
        return;
    // The order matters: shadows give up their indices first, then the pool those indices refer to
    // is destroyed and rebuilt.
    ShAllBlobs();
    ShPoolCreate();
}

HShadow AvShadowCreate(HModel model, const float position[3], u32 priority) {
    auto* s = new ShShadow;
    for (u32 k = 0; k < 3; ++k)
        s->pos[k] = position[k];
    s->priority = priority != 0;
    const float scale = AvShadowOpsGet().modelScale(model);
    float b[3] = {0, 0, 0};
    AvModel().getBounds(model, 0, b);
    // A scaled first bound of 150 or more, or a height of 200 or more, makes the shadow a blob for
    // good, since it never enters the dynamic list. The negated comparisons also send bounds that
    // are not numbers this way.
    const u32 tooLarge = !(scale * b[0] < kShTooWide) || !(scale * (b[1] - b[2]) < kShTooTall);
    if (tooLarge)
        s->row = s->index = -1;
    else
        ShPoolTake(s);
    if (s->row < 0) {
        ShBlob(s, model);
    } else {
        TArray<HGrModel> parts;
        ShParts(model, 0.0f, &parts);
        ShRectangle(s, parts);
        ShCloseParts(&parts);
    }
    if (!tooLarge)
        s_sh.dynamic.push_back(s);
    HShadow h = HandleCreate(s, "HShadow", kShShadowKey, nullptr, nullptr);
    // Runs after the shadow has joined the dynamic list, so the new shadow takes part in the
    // ranking and can take a texture from a farther one at once.
    if (s->priority)
        ShAssignNow();
    return h;
}

void AvShadowUpdate(HShadow shadow, HModel model, const float position[3], u32 plane,
                    float seconds, float factor, float distance, u32* out) {
    ShShadow* s = ShOf(shadow);
    *out = 0;
    for (u32 k = 0; k < 3; ++k)
        s->pos[k] = position[k];
    // A hidden shadow skips positioning and the silhouette, and it leaves out at 0, so the caller
    // knows the animation was not advanced here.
    if (ShVisibility(s, seconds, distance) == 0.0f)
        return;
    if (s->index < 0) {
        if (s->reset) {
            ShBlob(s, model);
            s->reset = 0;
        }
        const AvGroundPos at = {s->pos[0], s->pos[1], plane, nullptr};
        const float up[2] = {0, 1};
        if (s->overlay)
            AvShadowOpsGet().overlayPosition(s->overlay, at, up);
        return;
    }
    ShRender(s, model, plane, seconds, factor);
    *out = 1;
}

void AvShadowFadeOut(HShadow shadow, float seconds) {
    ShShadow* s = ShOf(shadow);
    s->alpha = 1.0f;
    // A duration of 0.5 s gives a rate of 2 per second. The fade progresses only through
    // AvShadowUpdate, and pending is not involved, so no texture swap follows.
    s->rate = seconds > 0.0f ? 1.0f / seconds : 0.0f;
}

void AvShadowAssign(const float reference[3]) {
    for (u32 k = 0; k < 3; ++k)
        s_sh.reference[k] = reference[k];
    // While swaps are waiting, only the reference point is stored. A new round now could mark a
    // shadow twice, which ShFadeToward asserts against.
    if (s_sh.dynamic.empty() || !s_sh.pending.empty())
        return;
    ShSortKeys(reference);
    size_t next = 0;
    for (size_t r = 0; r < s_sh.rows.size(); ++r) {
        ShRow& row = s_sh.rows[r];
        row.reserved = 0;
        for (u32 k = 0; k < row.layout.count && next < s_sh.dynamic.size(); ++k, ++next) {
            ShShadow* s = s_sh.dynamic[next];
            if (s->row == i32(r))
                continue;
            // Counts the textures that newcomers will take after their fade, so ShPoolTake does
            // not hand them to shadows created in the meantime.
            ++row.reserved;
            ShFadeToward(s, i32(r));
        }
    }
    // Shadows beyond the last place give up their texture; those that are blobs already need no
    // fade.
    for (; next < s_sh.dynamic.size(); ++next)
        if (s_sh.dynamic[next]->row >= 0)
            ShFadeToward(s_sh.dynamic[next], -1);
}

void AvShadowAssignForAgent(AgentId agent) {
    float at[3] = {0, 0, 0};
    if (agent)
        if (AvCharView* v = AvCharViewOf(agent))
            for (u32 k = 0; k < 3; ++k)
                at[k] = v->m_position[k];
    // Without an agent or a view for it, distances are measured from the origin.
    AvShadowAssign(at);
}

void AvShadowApplyPending() {
    // Only the first entry is tested, because AvShadowAssign marks the whole list in one call and
    // with the same rate.
    if (s_sh.pending.empty() || s_sh.pending.front()->fadingOut)
        return;
    // All textures go back before any is taken. If one shadow leaves a full row as another enters,
    // the newcomer receives the texture just returned.
    for (ShShadow* s : s_sh.pending) {
        ShGiveBack(s);
        s->reset = 1;
    }
    for (ShShadow* s : s_sh.pending) {
        s->index = ShTakeFrom(s->pendingRow);
        s->row = s->pendingRow;
        s->pendingRow = -1;
        s->alpha = 0.0f;
        // The negative rate makes ShVisibility raise alpha from zero, so the new kind fades in
        // over 0.25 s.
        s->rate = -AV_SHADOW_FADE_RATE;
        s->fadingOut = 0;
        if (s->overlay)
            AvShadowOpsGet().overlayTexture(s->overlay, ShTextureOf(s));
    }
    s_sh.pending.clear();
}

u32 AvShadowCreateForAgent(AgentId agent, u32 priority) {
    AvCharView* v = AvCharViewOf(agent);
    // Returns 1 when the agent already has a shadow, without making a second one, and 0 when there
    // is no view or model to build it from.
    if (!v || !v->m_model || s_sh.byAgent.count(agent))
        return s_sh.byAgent.count(agent) != 0;
    s_sh.byAgent[agent] = AvShadowCreate(v->m_model, v->m_position, priority);
    return 1;
}

u32 AvShadowUpdateForAgent(AgentId agent, float seconds) {
    auto it = s_sh.byAgent.find(agent);
    AvCharView* v = AvCharViewOf(agent);
    if (it == s_sh.byAgent.end() || !v || !v->m_model)
        return 0;
    // The view hands over its animation step; fades run on the clock.
    const float speed = v->m_animSpeed > 0.0f ? v->m_animSpeed : 1.0f;
    u32 out = 0;
    // Dividing by the speed gives clock time for the fades, and passing the speed as factor
    // restores the step for the model. A step of 0.05 at speed 2 fades by 0.025 s and animates by
    // 0.05.
    AvShadowUpdate(it->second, v->m_model, v->m_position, v->m_plane, seconds / speed, speed,
                   AvDistanceFromEye(v->m_position), &out);
    return out;
}

void AvShadowReleaseForAgent(AgentId agent) {
    auto it = s_sh.byAgent.find(agent);
    if (it == s_sh.byAgent.end())
        return;
    HandleClose(it->second);
    s_sh.byAgent.erase(it);
}

void AvShadowFadeOutForAgent(AgentId agent, float seconds) {
    auto it = s_sh.byAgent.find(agent);
    if (it != s_sh.byAgent.end())
        AvShadowFadeOut(it->second, seconds);
}

void AvShadowRenderPass(const float*, TArray<HandleRecord*>*, float) {}

AvShadowState AvShadowGetState(HShadow shadow) {
    const ShShadow* s = ShOf(shadow);
    // The values are matched by position, so their order must follow the fields of AvShadowState;
    // index lands in its texture field.
    return {s->row,      s->index,  s->pendingRow, s->fadingOut, s->priority, s->reset,
            s->alpha,    s->rate,   s->half,       s->height,    s->overlay,  s->sortKey};
}

u32 AvShadowPendingCount() {
    return u32(s_sh.pending.size());
}

u32 AvShadowDynamicCount() {
    return u32(s_sh.dynamic.size());
}

u32 AvShadowRowCount() {
    return u32(s_sh.rows.size());
}

u32 AvShadowFreeCount(u32 row) {
    return row < s_sh.rows.size() ? u32(s_sh.rows[row].free.size()) : 0;
}

u32 AvShadowHasSilhouette() {
    return s_sh.silhouette != nullptr;
}

const float* AvShadowSunTerms() {
    return s_sh.sun;
}

HShadow AvShadowOfAgent(AgentId agent) {
    auto it = s_sh.byAgent.find(agent);
    return it == s_sh.byAgent.end() ? nullptr : it->second;
}
