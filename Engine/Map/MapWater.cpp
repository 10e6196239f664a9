/*
 * Keeps an animated water surface: a disc whose height follows three sine waves and whose material
 * is one of five levels, from a plain blended texture up to shader records with a highlight.
 * MapWaterUpdate drives it: it moves the waves, picks a level from the environment's parameters,
 * falls back to a lower one if the device refuses, and sets the frame's transforms and colours.
 * Drawing and the reflection pass use what the last update left, so the update comes first. Wave
 * phases and texture offsets are shared by all water objects. A changed name, level or radius
 * releases the built parts for an update to rebuild.
 */
#include "Engine/Map/MapWater.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MapWaterData.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPeriods[3] = {21.96f, 6.73f, 2.7f};
constexpr float kWaveWeights[3] = {0.75f, 0.5f, 0.25f};
constexpr u32 kCapAnyLevel = 0x10000;
constexpr u32 kCapShaders = 0x1000 | 0x100000;
constexpr u64 kVideoMemoryForHigh = 64ull << 20;
constexpr u32 kFormat = GR_FVF_POSITION | GR_FVF_NORMAL;
constexpr u32 kMaterialFlags = 192;
constexpr u32 kMaterialSort = 5;
constexpr u32 kGrey = 0xFF808080, kBlack = 0xFF000000;
constexpr float kFrameRate = 10.666667f;
constexpr u32 kGeneratedSide = 256;

const char* const kConstantNames[WATER_CONSTANTS] = {"waterAbsorption", "waterFresnel", "waterPattern",
                                                     "waterSpecularColor"};

// What each level keeps, by bit: target, colour, frames, bump, Fresnel, highlight.
enum : u32 {
    KEEP_TARGET = 1,
    KEEP_COLOUR = 2,
    KEEP_FRAMES = 4,
    KEEP_BUMP = 8,
    KEEP_FRESNEL = 16,
    KEEP_HIGHLIGHT = 32,
};
// One row per level, 0 to 4. Build makes every texture before it knows the level, then closes
// those whose bit is missing here. The base texture has no bit: it stays until ReleaseBuilt.
constexpr u32 kKeeps[WATER_LEVELS] = {
    0,
    KEEP_TARGET | KEEP_COLOUR | KEEP_FRAMES,
    KEEP_TARGET | KEEP_COLOUR | KEEP_BUMP,
    KEEP_TARGET | KEEP_BUMP | KEEP_FRESNEL,
    KEEP_TARGET | KEEP_BUMP | KEEP_FRESNEL | KEEP_HIGHLIGHT,
};

// Process-wide: every water object moves with the same waves and offsets.
struct Shared {
    // Radians, wrapped by Waves at a full turn; each update of any water object advances them.
    float phases[3];
    float offset0[2];
    float offset2[2];
    float framePhase;
};
Shared s_shared;

bool Keeps(u32 level, u32 what) {
    return level < WATER_LEVELS && (kKeeps[level] & what);
}

void Close(HandleRecord** h) {
    HandleCloseSafe(*h);
    *h = nullptr;
}

const char16_t* Name(const TArray<char16_t>& name) {
    return name.Count() > 1 ? name.Ptr() : nullptr;
}

void StoreName(TArray<char16_t>* out, const char16_t* name) {
    out->SetCount(0);
    if (!name || !*name)
        return;
    const u32 n = StrLenW(name) + 1;
    out->SetCount(n);
    MemCopy(out->Ptr(), name, n * sizeof(char16_t));
}

u32 ClampedAlpha(u8 alpha) {
    // Alpha stays off both ends: 0 becomes 1 and 255 becomes 254.
    return std::clamp<u32>(alpha, 1, 254);
}

// Blue, green, red, clamped alpha as one word.
u32 AbsorptionWord(const u8 colour[4]) {
    return ClampedAlpha(colour[3]) << 24 | u32(colour[2]) << 16 | u32(colour[1]) << 8 | colour[0];
}

// Drops what Build made but keeps the names, the radius and the supported flags. The null model is
// what makes the next MapWaterUpdate build again.
void ReleaseBuilt(MapWater* w) {
    Close(&w->model);
    for (HGrMaterial& m : w->materials)
        Close(&m);
    Close(&w->colour);
    Close(&w->fresnel);
    for (HGrTexture& t : w->frames)
        Close(&t);
    Close(&w->base);
    Close(&w->bump);
    Close(&w->target);
    w->targetWidth = w->targetHeight = 0;
    Close(&w->highlight);
    w->level = WATER_NOT_BUILT;
}

// A generated texture with every mip level.
template <class Fill>
HGrTexture Generated(ImgPixelFormat format, ImgSize size, Fill fill) {
    const u32 levels = GrImageLevelCount(size);
    u32* unused = nullptr;
    ImgLevelTable* pixels = GrImageAlloc(format, size, levels, &unused);
    // Halving the shorter side reaches 0 before the longer one is done: 4 >> 3 is 0, so each side
    // is held at 1 or more.
    for (u32 l = 0; l < levels; ++l)
        fill(std::max(1u, size.width >> l), std::max(1u, size.height >> l), l, pixels[l]);
    HGrTexture t = GrTextureCreate(pixels, format, size, levels, GR_TEX_LEVELS);
    GrImageFree(pixels);
    return t;
}

HGrTexture ColourTexture(u32 argb) {
    u32 texels[16];
    std::fill(texels, texels + 16, argb);
    ImgLevelTable level = reinterpret_cast<u8*>(texels);
    return GrTextureCreate(&level, IMG_FMT_ARGB8888, {4, 4}, 1, GR_TEX_LEVELS | GR_TEX_EDITABLE);
}

void BuildTextures(MapWater* w) {
    w->colour = ColourTexture(AbsorptionWord(w->absorption));
    w->fresnel = Generated(IMG_FMT_A8, {kGeneratedSide, 4},
                           [](u32 n, u32 m, u32, u8* out) { MapWaterFresnelLevel(n, m, out); });
    if (w->frameNames.Count()) {
        const char16_t* name = w->frameNames.Ptr();
        for (HGrTexture& t : w->frames) {
            t = GrTextureOpenFile(name, 0);
            name += StrLenW(name) + 1;
        }
    } else {
        w->frames[0] = GrBuildColorTexture(kGrey);
        // All frames show one grey texture, but each slot needs a handle of its own, because
        // ReleaseBuilt closes every slot.
        for (u32 i = 1; i < WATER_FRAMES; ++i)
            w->frames[i] = HandleDup(w->frames[0]);
    }
    w->base = Name(w->baseName) ? GrTextureOpenFile(Name(w->baseName), 0) : GrBuildColorTexture(kBlack);
    w->bump = Name(w->bumpName) ? GrTextureOpenFile(Name(w->bumpName), 0)
                                : Generated(IMG_FMT_VU88, {kGeneratedSide, kGeneratedSide}, [](u32 n, u32 m, u32 l, u8* out) {
                                      MapWaterBumpLevel(n, m, l, reinterpret_cast<i8*>(out));
                                  });
    w->highlight = Generated(IMG_FMT_L8, {kGeneratedSide, kGeneratedSide},
                             [](u32 n, u32 m, u32, u8* out) { MapWaterHighlightLevel(n, m, out); });
}

// True when the target had to be made anew.
bool UpdateTarget(MapWater* w) {
    u32 width = 0, height = 0;
    MapWaterTargetSize(GrDeviceGetSetting(nullptr, GR_SET_WIDTH), GrDeviceGetSetting(nullptr, GR_SET_HEIGHT),
                       w->quality, GrDeviceGetSetting(nullptr, GR_SET_VIDEO_MEMORY), &width, &height);
    if (w->target && width == w->targetWidth && height == w->targetHeight)
        return false;
    Close(&w->target);
    w->targetWidth = width;
    w->targetHeight = height;
    if (width && height) {
        w->target = GrTextureCreateTarget({width, height}, 0);
        GrDevicePreloadTextures(nullptr, 1, &w->target);
    }
    return true;
}

// Takes over m: hands it back if the device supports it, else closes it and returns null, so
// callers have nothing to close on refusal.
HGrMaterial Accepted(HGrMaterial m) {
    if (m && GrDeviceMaterialSupported(nullptr, m))
        return m;
    HandleCloseSafe(m);
    return nullptr;
}

// Stages placed by their own texture transform; the reflection clamped.
constexpr u32 kPlaced = GR_STAGE_TRANSFORM;
constexpr u32 kReflection = GR_STAGE_TRANSFORM | GR_STAGE_CLAMP_U | GR_STAGE_CLAMP_V;
constexpr u32 kByPart = GR_STAGE_TRANSFORM | GR_STAGE_MULTIPLY | GR_STAGE_COLOR_DIFFUSE | GR_STAGE_ALPHA_DIFFUSE;

HGrMaterial LevelMaterial(MapWater* w, u32 level, u32 frame) {
    const i32 coords[4] = {-2, -2, -2, -2};
    switch (level) {
    case 0: {
        // Every device draws this one: it is not asked.
        const u32 op = GR_MAT_OP_BLEND_ALPHA, flags = kByPart;
        const i32 transform = 0;
        return GrMaterialCreate(1, &w->base, &op, &flags, coords, &transform, kMaterialFlags, kMaterialSort);
    }
    case 1:
    case 2: {
        if (!w->target)
            return nullptr;
        // The reflection under the absorption colour, the pattern (frames
        // or base) over it by the part colour. Blended like the other
        // levels: an opaque first stage would make the material opaque, put
        // it among the ground's (which, drawn after it, would cover a
        // surface that writes no depth).
        const HGrTexture t[3] = {w->target, w->colour, level == 1 ? w->frames[frame] : w->base};
        const u32 ops[3] = {GR_MAT_OP_BLEND_ALPHA, GR_MAT_OP_BLEND_ALPHA, GR_MAT_OP_BLEND_ALPHA};
        const u32 flags[3] = {kReflection, 0, kByPart};
        // These name the texture transforms that DrawingState sets: 1 maps the reflection, 2
        // places the pattern, and -1 leaves the plain colour unplaced.
        const i32 transforms[3] = {1, -1, 2};
        return Accepted(GrMaterialCreate(3, t, ops, flags, coords, transforms, kMaterialFlags, kMaterialSort));
    }
    default: {
        if (!w->target)
            return nullptr;
        // The records start at level 3, so levels 3 and 4 read entries 0 and 1. An empty record
        // returns null and counts as a refusal.
        const MapWaterRecord& r = kMapWaterRecords[level - 3];
        if (!r.size)
            return nullptr;
        const HGrTexture t[5] = {w->bump, w->target, w->fresnel, w->base, w->highlight};
        const u32 transforms[4] = {0, 1, 2, 3};
        return Accepted(GrMaterialCreateFromData(r.size, r.bytes, level == 4 ? 5 : 4, t, 4, transforms,
                                                 kMaterialFlags));
    }
    }
}

// Stores into materials without closing what is there, so callers must have emptied the slots.
bool TryLevel(MapWater* w, u32 level) {
    if (!w->supported[level])
        return false;
    // A back buffer too small for a target is no refusal of the device.
    if (Keeps(level, KEEP_TARGET) && !w->target)
        return false;
    HGrMaterial m = LevelMaterial(w, level, 0);
    if (!m) {
        // The refusal outlasts a rebuild, since ReleaseBuilt does not reset the flag;
        // MapWaterUpdate relies on that.
        w->supported[level] = 0;
        return false;
    }
    w->materials[0] = m;
    if (level == 1) {
        for (u32 i = 1; i < WATER_FRAMES; ++i)
            w->materials[i] = LevelMaterial(w, 1, i);
    }
    return true;
}

void BuildModel(MapWater* w) {
    MapWaterVertex vertices[WATER_VERTICES];
    u16 indices[WATER_INDICES];
    MapWaterBuildDisc(w->radius, vertices, indices);
    HGrGeometry g = GrGeosetCreate(WATER_VERTICES, kFormat, vertices, WATER_INDICES, indices, 0);
    w->model = GrModelCreate(1, &g, &w->materials[0], nullptr, nullptr);
    HandleClose(g);
    GrModelSetLayer(w->model, WATER_LAYER);
    // The model starts with materials[0], so the frame on show must start at 0 too, or
    // DrawingState could skip a needed switch.
    w->frame = 0;
}

// Needed when UpdateTarget has made a new target, because the materials were made with the old
// one. If the level fails, the model is left null and MapWaterUpdate goes on to Build.
void RebuildMaterials(MapWater* w) {
    for (HGrMaterial& m : w->materials)
        Close(&m);
    if (!TryLevel(w, w->level)) {
        // The level no longer takes its material (a target of no size):
        // everything is built again from the wanted level down.
        ReleaseBuilt(w);
        return;
    }
    Close(&w->model);
    BuildModel(w);
}

void Build(MapWater* w, u32 wanted) {
    BuildTextures(w);
    UpdateTarget(w);
    const u32 caps = GrDeviceGetSetting(nullptr, GR_SET_CAPS);
    if (!(caps & kCapAnyLevel)) {
        for (u32 l = 1; l < WATER_LEVELS; ++l)
            w->supported[l] = 0;
    }
    if ((caps & kCapShaders) != kCapShaders)
        w->supported[3] = w->supported[4] = 0;
    // Walks down until a level is accepted. Wanted 4 on a device without the shader bits fails 4
    // and 3 at once and goes on to 2; level 0 ends the walk untried and is made below.
    u32 level = wanted;
    while (level > 0 && !TryLevel(w, level))
        --level;
    if (level == 0)
        w->materials[0] = LevelMaterial(w, 0, 0);
    w->level = level;
    // Only now are the unused textures closed: during the walk a lower level could still have
    // needed them.
    if (!Keeps(level, KEEP_TARGET)) {
        Close(&w->target);
        w->targetWidth = w->targetHeight = 0;
    }
    if (!Keeps(level, KEEP_COLOUR))
        Close(&w->colour);
    if (!Keeps(level, KEEP_FRAMES)) {
        for (HGrTexture& t : w->frames)
            Close(&t);
    }
    if (!Keeps(level, KEEP_BUMP))
        Close(&w->bump);
    if (!Keeps(level, KEEP_FRESNEL))
        Close(&w->fresnel);
    if (!Keeps(level, KEEP_HIGHLIGHT))
        Close(&w->highlight);
    BuildModel(w);
}

void Waves(MapWater* w, float seconds, const WaterParams& p) {
    float sum = 0;
    for (u32 i = 0; i < 3; ++i) {
        float& phase = s_shared.phases[i];
        phase += seconds * kTwoPi / kPeriods[i];
        if (phase >= kTwoPi)
            phase = std::fmod(phase, kTwoPi);
        sum += kWaveWeights[i] * std::sin(phase);
    }
    // The weights add up to 1.5, so the waves swing by at most 3 * params[0]. Heights grow
    // downward, hence the minus: level 20 with params[0] = 0 gives -20.
    w->surfaceHeight = sum * p.params[0] * 2.0f - p.level;
}

// Works on the top of the texture stack, which callers push and reset to identity first. The
// inverse camera matrix takes camera-space points back to the world, so the pattern does not swim
// with the view.
void Scrolled(const float offset[2], float scale) {
    const float t[3] = {offset[0], offset[1], 0};
    GrTransTranslate(GR_TRANS_TEXTURE, t);
    GrTransScale(GR_TRANS_TEXTURE, scale);
    GrTransMultiplyInverseCamera(GR_TRANS_TEXTURE);
}

void DrawingState(MapWater* w, const float focus[3], float seconds, const float sun[3], const u8 sunColour[3],
                  const WaterParams& p) {
    const u8* pattern = p.colors[1];
    const u8* absorption = p.colors[0];
    const u32 partColour = u32(pattern[3]) << 24 | u32(pattern[2]) << 16 | u32(pattern[1]) << 8 | pattern[0];
    GrModelSetPartColor(w->model, 0, &partColour);
    // With both alphas at 0 there is nothing to see; returning here also leaves the scroll offsets
    // and the frame phase where they are.
    w->visible = absorption[3] || pattern[3];
    if (!w->visible)
        return;
    GrTransPush(GR_TRANS_WORLD);
    GrTransIdentity(GR_TRANS_WORLD);
    const float up[3] = {0, 0, w->surfaceHeight};
    GrTransTranslate(GR_TRANS_WORLD, up);
    GrModelSetTransform(w->model, 0);
    GrTransPop(GR_TRANS_WORLD, 1);

    const u32 level = w->level;
    // Stage 0: the base pattern scrolled by the wind.
    s_shared.offset0[0] += p.wind[0] * seconds * p.params[5] * 0.01f;
    s_shared.offset0[1] += p.wind[1] * seconds * p.params[5] * 0.01f;
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    Scrolled(s_shared.offset0, p.params[4] * 0.00025f);
    GrModelSetTextureTransform(w->model, 0);
    GrTransPop(GR_TRANS_TEXTURE, 1);
    if (level >= 1) {
        // Stage 1: camera-space points to the reflection target in screen space.
        float slopes[2];
        GrTransGetProjectionSlopes(slopes);
        // Slopes from -s to s across the view go to 0..1, so a point straight ahead samples the
        // target's middle, 0.5.
        const float from[4] = {-slopes[0], -slopes[1], slopes[0], slopes[1]}, to[4] = {0, 0, 1, 1};
        const float d[2] = {0, 0}, q[2] = {1, 1};
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransRemapRect(GR_TRANS_TEXTURE, from, to, d, q, true);
        GrModelSetTextureTransform(w->model, 1);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }
    if (level == 4) {
        // Stage 3: the highlight centred on the sun's mirrored point.
        float q4[4] = {focus[0] - w->radius * sun[0], focus[1] - w->radius * sun[1],
                       2.0f * w->surfaceHeight - (focus[2] - w->radius * sun[2]), 1.0f};
        // The point lies one radius from the focus, against the sun vector, with its z mirrored
        // about the surface as 2h - z: with h = 10, a z of -50 becomes 70.
        GrTransTransformPoints(GR_TRANS_CAMERA, false, 1, q4);
        q4[3] = 1.0f;
        GrTransProjectPoints(1, q4);
        const float qx = q4[3] != 0 ? q4[0] / q4[3] : 0, qy = q4[3] != 0 ? q4[1] / q4[3] : 0;
        const float k = p.params[8] != 0 ? 1.0f / (2.0f * p.params[8]) : 0;
        float slopes[2];
        GrTransGetProjectionSlopes(slopes);
        const float from[4] = {-slopes[0], -slopes[1], slopes[0], slopes[1]};
        // Shifts the rectangle by the projected point q: a point at u, running -1..1 across the
        // view, reads 0.5 + k * (u - q). So u = q hits the texture's centre, where
        // MapWaterHighlightLevel is brightest. A larger positive params[8] makes k smaller and the
        // spot wider.
        const float to[4] = {0.5f - k * qx - k, 0.5f - k * qy - k, 0.5f - k * qx + k, 0.5f - k * qy + k};
        const float d[2] = {0, 0}, one[2] = {1, 1};
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransRemapRect(GR_TRANS_TEXTURE, from, to, d, one, true);
        GrModelSetTextureTransform(w->model, 3);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }
    if (level >= 2) {
        s_shared.offset2[0] -= p.wind[0] * seconds * p.params[3] * 0.02f;
        s_shared.offset2[1] -= p.wind[1] * seconds * p.params[3] * 0.02f;
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        Scrolled(s_shared.offset2, p.params[1] * 0.0005f);
        GrModelSetTextureTransform(w->model, 2);
        GrTransPop(GR_TRANS_TEXTURE, 1);
        // The device takes bump matrix entries within -1..1 only, and the
        // environment's p2 may be anything (0, negative, NaN).
        const float k = p.params[2] * 0.04f;
        GrMatrix bump;
        GrMatrixIdentity(&bump);
        // Each comparison with NaN is false, so NaN falls through to 0. params[2] = 10 gives 0.4,
        // and 30 gives 1.2, which is cut to 1.
        bump.m[0][0] = bump.m[1][1] = bump.m[2][2] = k > 1.0f ? 1.0f : k >= -1.0f ? k : k < -1.0f ? -1.0f : 0.0f;
        bump.kind = GR_MATRIX_SCALED;
        GrTransPush(GR_TRANS_STAGE);
        GrTransLoad(GR_TRANS_STAGE, &bump);
        if (level == 2) {
            GrModelSetStageMatrix(w->model, 2);
        } else {
            // The shader records bump the reflection (stage 1) and the base
            // texture (stage 3) by these.
            GrModelSetStageMatrix(w->model, 0);
            GrModelSetStageMatrix(w->model, 1);
            GrModelSetStageMatrix(w->model, 3);
        }
        GrTransPop(GR_TRANS_STAGE, 1);
    } else if (level == 1) {
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransScale(GR_TRANS_TEXTURE, p.params[1] * 0.001f);
        GrTransMultiplyInverseCamera(GR_TRANS_TEXTURE);
        GrModelSetTextureTransform(w->model, 2);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }

    if (Keeps(level, KEEP_COLOUR) && w->colour) {
        // Holds the clamped alpha because w->absorption does too. Comparing the raw byte would
        // find 255 unlike 254 on every update and build a texture each time.
        const u8 now[4] = {absorption[0], absorption[1], absorption[2], u8(ClampedAlpha(absorption[3]))};
        if (MemCompare(now, w->absorption, 4) != 0) {
            MemCopy(w->absorption, now, 4);
            HGrTexture fresh = ColourTexture(AbsorptionWord(now));
            // The new colour is copied into the old texture because the materials were made with
            // that one.
            GrTextureBlt(w->colour, 0, 0, fresh, 0);
            HandleClose(fresh);
        }
    }
    if (level >= 3) {
        // The constants are filled red, green, blue, alpha while the bytes run blue first, hence
        // the order 2, 1, 0.
        const float a[4] = {absorption[2] / 255.0f, absorption[1] / 255.0f, absorption[0] / 255.0f,
                            float(ClampedAlpha(absorption[3])) / 255.0f};
        const float pat[4] = {pattern[2] / 255.0f, pattern[1] / 255.0f, pattern[0] / 255.0f, pattern[3] / 255.0f};
        const float f[4] = {p.params[6], p.params[6], p.params[6], p.params[6]};
        GrDeviceSetShaderConst(nullptr, w->constants[WATER_CONST_ABSORPTION], a);
        GrDeviceSetShaderConst(nullptr, w->constants[WATER_CONST_PATTERN], pat);
        GrDeviceSetShaderConst(nullptr, w->constants[WATER_CONST_FRESNEL], f);
        if (level == 4) {
            const float k = p.params[7] / 255.0f;
            const float s[4] = {sunColour[2] * k, sunColour[1] * k, sunColour[0] * k, 1.0f};
            GrDeviceSetShaderConst(nullptr, w->constants[WATER_CONST_SPECULAR], s);
        }
    }
    if (level == 1 && p.params[1] != 0) {
        s_shared.framePhase = std::fmod(s_shared.framePhase + seconds * kFrameRate, float(WATER_FRAMES));
        const u32 frame = u32(std::max(0.0f, s_shared.framePhase)) % WATER_FRAMES;
        if (frame != w->frame && w->materials[frame]) {
            GrModelSetPartMaterial(w->model, 0, w->materials[frame]);
            w->frame = frame;
        }
    }
}

}  // namespace

MapWater* MapWaterCreate() {
    auto* w = new (MEMALLOC(sizeof(MapWater), MEM_FLAG_ZERO)) MapWater;
    for (u8& s : w->supported)
        s = 1;
    for (u8& c : w->absorption)
        c = 192;
    w->radius = WATER_START_RADIUS;
    w->frameNames.SetChunk(128);
    w->baseName.SetChunk(128);
    w->bumpName.SetChunk(128);
    w->quality = 1;
    w->level = WATER_NOT_BUILT;
    return w;
}

MapWater* MapWaterImport(u32 size, const u8* data, const char16_t* names) {
    MapWater* w = MapWaterCreate();
    if (size) {
        u32 version = 0;
        if (data && size >= 5)
            MemCopy(&version, data, 4);
        // WATER_VERSION must not be 0: version stays 0 when the data is missing or shorter than
        // five bytes, and the test must then fail before data[4] is read. A size of 0 keeps the
        // quality of 1 from MapWaterCreate.
        w->quality = version == WATER_VERSION && data[4] ? 1 : 0;
    }
    u32 count = 0, chars = 0;
    for (const char16_t* n = names; n && *n && count < WATER_FRAMES; n += StrLenW(n) + 1) {
        chars += StrLenW(n) + 1;
        ++count;
    }
    // All or none: BuildTextures walks exactly WATER_FRAMES names, so a partial list would send it
    // past the end of the stored text.
    if (count == WATER_FRAMES) {
        w->frameNames.SetCount(chars);
        MemCopy(w->frameNames.Ptr(), names, chars * sizeof(char16_t));
    } else if (count) {
        MapLogPrintf(2, u"Water: %u frame names instead of %u; the frames are grey", count, WATER_FRAMES);
    }
    return w;
}

void MapWaterDestroy(MapWater* w) {
    ASSERT(w);
    ReleaseBuilt(w);
    w->~MapWater();
    MemFree(w);
}

// Releases everything, so the water has no model and is not listed until the next MapWaterUpdate
// builds it with the new name.
void MapWaterSetBaseTexture(MapWater* w, const char16_t* name) {
    StoreName(&w->baseName, name);
    ReleaseBuilt(w);
}

void MapWaterSetBumpTexture(MapWater* w, const char16_t* name) {
    StoreName(&w->bumpName, name);
    ReleaseBuilt(w);
}

void MapWaterUpdate(MapWater* w, const float focus[3], float seconds, const float sun[3], const u8 sunColour[3],
                    const WaterParams& p, i32* drawn) {
    // Done before the device check so that MapWaterGetSurfaceHeight keeps following the waves even
    // without a device.
    Waves(w, seconds, p);
    *drawn = 0;
    w->visible = 0;
    // Without a device (tools, the map alone) there is nothing to draw.
    if (!GrDeviceExists())
        return;
    if (!w->constants[0]) {
        for (u32 i = 0; i < WATER_CONSTANTS; ++i)
            w->constants[i] = GrMatConstRegister1(kConstantNames[i]);
    }
    const u32 wanted = MapWaterWantedLevel(p);
    // The supported test prevents a rebuild on every update when the device refused the wanted
    // level: the lower level found by Build then stays. A level held back only by a missing target
    // is still marked supported, so it is tried again.
    if ((wanted != w->level && w->supported[wanted]) || p.radius != w->radius) {
        ReleaseBuilt(w);
        w->radius = p.radius;
    }
    if (w->model) {
        // The back buffer may have changed size. RebuildMaterials can leave the model null, so the
        // build check must come after this.
        if (Keeps(w->level, KEEP_TARGET) && UpdateTarget(w))
            RebuildMaterials(w);
    }
    if (!w->model)
        Build(w, wanted);
    DrawingState(w, focus, seconds, sun, sunColour, p);
    *drawn = Keeps(w->level, KEEP_TARGET) && w->target && p.colors[0][3] != 0 && p.colors[1][3] != 255;
}

float MapWaterGetSurfaceHeight(const MapWater* w) {
    return w->surfaceHeight;
}

void MapWaterAddToDrawList(MapWater* w, TArray<HGrModel>* list) {
    if (w->visible && w->model)
        list->Push(w->model);
}

void MapWaterRenderReflection(MapWater* w, u32 count, const HGrModel* models) {
    if (!w->target)
        return;
    if (GrDeviceIsSceneOpen(nullptr))
        GrDeviceFlushScene(nullptr);
    GrDeviceSetRenderTarget(nullptr, w->target, 1);
    // The plane's value is h + 1 - z: with h = 10, z = 5 gives 6 and z = 12 gives -1. Smaller z is
    // higher, so the cut lies one unit below the surface.
    const float plane[4] = {0, 0, -1, w->surfaceHeight + 1.0f};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    GrDeviceClear(nullptr, 2, nullptr);
    GrDeviceRenderModels(nullptr, count, models, 0);
    // Flushed before the target is put back, so that the queued models are drawn into the
    // reflection and not the screen.
    GrDeviceFlushScene(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

// A positive params[6] asks for the shader levels, and params[7] then adds the highlight;
// otherwise params[2] chooses bump over frames. Level 0 is never wanted, only fallen back to.
u32 MapWaterWantedLevel(const WaterParams& p) {
    if (p.params[6] > 0)
        return p.params[7] != 0 ? 4 : 3;
    return p.params[2] > 0 ? 2 : 1;
}

void MapWaterTargetSize(u32 width, u32 height, u32 quality, u32 videoMemory, u32* outWidth, u32* outHeight) {
    *outWidth = *outHeight = 0;
    if (width <= 1 || height <= 1)
        return;
    if (u64(videoMemory) < kVideoMemoryForHigh)
        quality = 0;
    // Exponents of the largest powers of two within the back buffer: 1280 x 720 gives 10 and 9, so
    // 1024 x 512, or 512 x 256 at low quality.
    const u32 lw = u32(std::bit_width(width)) - 1, lh = u32(std::bit_width(height)) - 1;
    u32 w, h;
    if (quality) {
        w = std::min(1u << lw, 1024u);
        h = std::min(1u << lh, 512u);
    } else {
        w = std::min(1u << (lw - 1), 512u);
        h = std::min(1u << (lh - 1), 256u);
    }
    // Never taller than wide, then at most eight times as wide as tall: 1024 x 32 becomes 256 x
    // 32.
    h = std::min(h, w);
    w = std::min(w, 8 * h);
    *outWidth = w;
    *outHeight = h;
}

void MapWaterFresnelLevel(u32 width, u32 height, u8* out) {
    for (u32 i = 0; i < width; ++i) {
        // t runs from 1 to just below 2 and the value falls as 255 / t^8: 255 at the left edge,
        // and 9 at the middle, where 1.5^8 is about 25.6.
        const double t = 1.0 + double(i) / double(width);
        const double t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
        const u8 v = u8(std::floor(255.0 / t8));
        for (u32 row = 0; row < height; ++row)
            out[row * width + i] = v;
    }
}

void MapWaterHighlightLevel(u32 width, u32 height, u8* out) {
    for (u32 i = 0; i < height; ++i) {
        for (u32 j = 0; j < width; ++j) {
            const double x = double(j) / width - 0.5, y = double(i) / height - 0.5;
            const double r = std::sqrt(x * x + y * y);
            // Falls with the eighth power from 255 at the centre: at r = 0.15, t is 0.75 and the
            // texel 25. In the corners t is slightly negative, but its eighth power is so small
            // that floor gives 0.
            const double t = 1.0 - r * 1.6666666, t2 = t * t, t4 = t2 * t2;
            out[i * width + j] = u8(std::floor(std::clamp(255.0 * (t4 * t4), 0.0, 255.0)));
        }
    }
}

void MapWaterBumpLevel(u32 width, u32 height, u32 level, i8* out) {
    double s = 1.0;
    // Each mip level keeps three quarters of the strength of the one before: a peak of 112 falls
    // to 84, then 63.
    for (u32 l = 0; l < level; ++l)
        s *= 0.75;
    for (u32 i = 0; i < height; ++i) {
        for (u32 j = 0; j < width; ++j) {
            const double b = double(i) / height - 0.5, c = double(j) / width - 0.5;
            const double a1 = (0.85 * c - b) * 150, a2 = (0.85 * b - c) * 80, a3 = (c + b) * 140, a4 = (c + b) * 55;
            // The weights add up to 112, so both sums stay within -112..112 and fit a signed byte.
            const double u = 24 * std::cos(a3) + 32 * std::cos(a2) + 24 * std::cos(a1) + 32 * std::cos(a4);
            const double v = 24 * std::sin(a3) + 32 * std::sin(a2) + 24 * std::sin(a1) + 32 * std::sin(a4);
            out[2 * (i * width + j)] = i8(std::nearbyint(u * s));
            out[2 * (i * width + j) + 1] = i8(std::nearbyint(v * s));
        }
    }
}

void MapWaterBuildDisc(float radius, MapWaterVertex* vertices, u16* indices) {
    for (u32 i = 0; i < WATER_RINGS; ++i) {
        const float f = float(i) / float(WATER_RINGS - 1);
        // Squaring f draws the rings together near the centre: f = 0.5 lies at a quarter of the
        // radius. Ring 0 is one point repeated.
        const float r = f * f * radius;
        for (u32 k = 0; k < WATER_RING_VERTICES; ++k) {
            const float angle = kTwoPi * float(k) / float(WATER_RING_VERTICES - 1);
            vertices[i * WATER_RING_VERTICES + k] = {{std::cos(angle) * r, std::sin(angle) * r, 0}, {0, 0, -1}};
        }
    }
    EnvRingIndices(WATER_RINGS, WATER_RING_VERTICES, indices);
}

void MapWaterTestReset() {
    s_shared = {};
}

// The order must match the members of MapWaterOps. The lambda is there because
// MapWaterGetSurfaceHeight takes a const pointer, and function pointers do not convert across that
// difference.
const MapWaterOps g_mapWaterOps = {
    MapWaterCreate,
    MapWaterImport,
    MapWaterDestroy,
    [](MapWater* water) { return MapWaterGetSurfaceHeight(water); },
    MapWaterAddToDrawList,
    MapWaterRenderReflection,
};
