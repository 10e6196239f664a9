/*
 * Turns the environments' cloud layers into device textures and models and puts up to two of them
 * on the draw list each frame. EnvBuildCloudAlphaTextures bakes the terrain's heights into alpha
 * textures found again by altitude; EnvCloudUpdate then picks the heaviest keys, rebuilds the
 * models when those keys change and advances the scroll; EnvCloudDraw places the models. Weight i,
 * model i and alpha stage i belong together, so the weights must not be reordered between update
 * and draw. The state owns the textures, the models and the shared disc until EnvCloudRelease.
 */
#include <bit>

#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Map/EnvCloud.h"
#include "Engine/Map/MapLog.h"

namespace {

constexpr u32 kCloudLayer = 4;
constexpr u32 kCloudFlags = 192;
constexpr u32 kCloudSort = 8;
// EnvCloudAlphaSize halves the rounded extent, so this side admits up to 8192 samples.
constexpr u32 kMaxAlphaSide = 4096;
constexpr u32 kFormat = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0;
// Both stages placed by their own texture transform; the cloud texture
// multiplied by the part colour, the alpha texture clamped at the map's edges.
constexpr u32 kBaseStage = 0x800 | 0x2 | 0x20 | 0x40;
constexpr u32 kAlphaStage = 0x800 | 0x80 | 0x100;

const EnvTerrainHeights kNoHeights = {
    [](TerrainObject*, u32 rect[4]) { rect[0] = rect[1] = rect[2] = rect[3] = 0; },
    [](TerrainObject*, u32, u32) { return 0.0f; },
};
// One hook for the whole process, not one per map. The default's empty rectangle makes both sizes
// 0, which ends BuildAlphaTexture before a height is asked for.
EnvTerrainHeights s_heights = kNoHeights;

// A negative key means the default environment; any other is an index into the environments.
const EnvParams& KeyParams(EnvState* state, i32 key) {
    if (key < 0)
        return state->defaultEnv.params;
    ASSERT(u32(key) < state->environments.Count());
    return state->environments[u32(key)]->params;
}

// White texels with the fade's alpha, as DXT5 with every mip level; null
// when the terrain's rectangle cannot make a texture.
HGrTexture BuildAlphaTexture(TerrainObject* terrain, float altitude, float fade) {
    u32 rect[4];
    s_heights.sampleRect(terrain, rect);
    // An empty or reversed rectangle counts as 0 samples instead of wrapping to a huge unsigned
    // extent.
    const u32 w = rect[2] > rect[0] ? rect[2] - rect[0] : 0, h = rect[3] > rect[1] ? rect[3] - rect[1] : 0;
    const ImgSize size = {EnvCloudAlphaSize(w), EnvCloudAlphaSize(h)};
    if (!size.width || !size.height) {
        MapLogPrintf(2, u"Environment: terrain samples %ux%u make no cloud alpha texture", w, h);
        return nullptr;
    }
    const u32 levels = GrImageLevelCount(size);
    u32* unused = nullptr;
    ImgLevelTable* argb = GrImageAlloc(IMG_FMT_ARGB8888, size, levels, &unused);
    auto* texels = reinterpret_cast<u32*>(argb[0]);
    for (u32 i = 0; i < size.height; ++i) {
        // Scales texel to sample, rounding down, so the result stays inside the rectangle: 1000
        // samples give side 512, and texel 511 reads sample 998. The 64-bit product cannot
        // overflow.
        const u32 y = rect[1] + u32(u64(i) * h / size.height);
        for (u32 j = 0; j < size.width; ++j) {
            const u32 x = rect[0] + u32(u64(j) * w / size.width);
            const u32 alpha = EnvCloudAlphaByte(altitude, fade, s_heights.height(terrain, x, y));
            texels[i * size.width + j] = alpha << 24 | 0xFFFFFFu;
        }
    }
    // The smaller levels are filled in ARGB first, because the conversion to DXT5 below takes all
    // levels at once.
    if (levels > 1)
        GrImageScaleMips(argb, nullptr, IMG_FMT_ARGB8888, size, 1, 0, 1.0f);
    ImgLevelTable* dxt = GrImageAlloc(IMG_FMT_DXT5, size, levels, &unused);
    GrImageBlt(dxt, nullptr, IMG_FMT_DXT5, argb, nullptr, IMG_FMT_ARGB8888, size, levels, 0);
    HGrTexture texture = GrTextureCreate(dxt, IMG_FMT_DXT5, size, levels, GR_TEX_LEVELS);
    GrImageFree(dxt);
    GrImageFree(argb);
    return texture;
}

// Slots fill from the front, so the first empty one proves that no texture for this altitude
// exists. Layers are matched by altitude alone: a later layer at the same altitude shares the
// texture made with the first one's fade. If the build returns null the slot stays free for the
// next layer.
void AlphaForLayer(EnvState* s, TerrainObject* terrain, const EnvCloudLayer& layer) {
    for (u32 slot = 0; slot < ENV_CLOUD_ALPHA_TEXTURES; ++slot) {
        if (s->cloudAlpha[slot]) {
            if (s->cloudAlphaAltitude[slot] == layer.altitude)
                return;  // shared
            continue;
        }
        s->cloudAlpha[slot] = BuildAlphaTexture(terrain, layer.altitude, layer.alphaFade);
        s->cloudAlphaAltitude[slot] = layer.altitude;
        return;
    }
    MapLogPrintf(1, u"Maps can have a maximum of %d cloud alpha textures.", ENV_CLOUD_ALPHA_TEXTURES);
}

void ReleaseModels(EnvState* s) {
    for (u32 i = 0; i < 2; ++i) {
        HandleCloseSafe(s->cloudModels[i]);
        s->cloudModels[i] = nullptr;
        s->cloudAlphaStage[i] = 0;
    }
}

// Exact comparison works because the slot's altitude was copied unchanged from a layer. Null leads
// LayerMaterial to the one-stage form.
HGrTexture AlphaTextureFor(const EnvState* s, float altitude) {
    for (u32 slot = 0; slot < ENV_CLOUD_ALPHA_TEXTURES; ++slot) {
        if (s->cloudAlpha[slot] && s->cloudAlphaAltitude[slot] == altitude)
            return s->cloudAlpha[slot];
    }
    return nullptr;
}

// The material the device takes, or null; `*alphaStage` when it has two stages.
HGrMaterial LayerMaterial(HGrTexture texture, HGrTexture alpha, u32* alphaStage) {
    *alphaStage = 0;
    // Two stages are tried first. When the device refuses them, the material is closed and the
    // plain cloud texture is used, with `*alphaStage` still 0 so that EnvCloudDraw sets no second
    // transform. The caller closes the returned material.
    if (alpha) {
        const HGrTexture t[2] = {texture, alpha};
        const u32 ops[2] = {GR_MAT_OP_BLEND_ALPHA, GR_MAT_OP_MULTIPLY}, stages[2] = {kBaseStage, kAlphaStage};
        const i32 transforms[2] = {0, 1};
        HGrMaterial m = GrMaterialCreate(2, t, ops, stages, nullptr, transforms, kCloudFlags, kCloudSort);
        if (GrDeviceMaterialSupported(nullptr, m)) {
            *alphaStage = 1;
            return m;
        }
        HandleClose(m);
    }
    const u32 op = GR_MAT_OP_BLEND_ALPHA, stage = kBaseStage;
    const i32 transform = 0;
    HGrMaterial m = GrMaterialCreate(1, &texture, &op, &stage, nullptr, &transform, kCloudFlags, kCloudSort);
    if (GrDeviceMaterialSupported(nullptr, m))
        return m;
    HandleClose(m);
    return nullptr;
}

void RebuildModels(EnvState* s) {
    // The disc is the same for all layers, so it is built once and outlives model rebuilds.
    if (!s->cloudDome) {
        EnvSkyVertex vertices[ENV_CLOUD_VERTICES];
        u16 indices[ENV_CLOUD_INDICES];
        EnvCloudBuildDisc(vertices, indices);
        s->cloudDome = GrGeosetCreate(ENV_CLOUD_VERTICES, kFormat, vertices, ENV_CLOUD_INDICES, indices, 0);
    }
    ReleaseModels(s);
    for (u32 i = 0; i < s->cloudWeights.Count(); ++i) {
        const EnvCloudLayer& layer = KeyParams(s, s->cloudWeights[i].key).cloud;
        if (!EnvNamed(layer.texture))
            continue;
        HGrTexture texture = GrTextureOpenFile(layer.texture, 0);
        HGrMaterial material = LayerMaterial(texture, AlphaTextureFor(s, layer.altitude), &s->cloudAlphaStage[i]);
        // Only handles opened here are closed here; the alpha texture stays with the state, which
        // may share it between layers.
        HandleClose(texture);
        if (!material)
            continue;
        HGrGeometry g = s->cloudDome;
        s->cloudModels[i] = GrModelCreate(1, &g, &material, nullptr, nullptr);
        HandleClose(material);
        GrModelSetLayer(s->cloudModels[i], kCloudLayer);
    }
}

// Works through the device's texture matrix stack; the push and pop leave the caller's matrix as
// it was.
void TextureTransform(HGrModel model, u32 stage, const float scale[3], const float offset[3]) {
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    GrTransScaleOffset(GR_TRANS_TEXTURE, scale, offset);
    GrModelSetTextureTransform(model, stage);
    GrTransPop(GR_TRANS_TEXTURE, 1);
}

}  // namespace

void EnvSetTerrainHeights(const EnvTerrainHeights* heights) {
    s_heights = heights ? *heights : kNoHeights;
}

u32 EnvCloudAlphaSize(u32 samples) {
    if (samples == 0 || samples > kMaxAlphaSide * 2)
        return 0;
    // 1000 samples round up to 1024 and give 512; 3 samples give 2, which is raised to 4.
    const u32 side = std::bit_ceil(samples) / 2;
    // The smallest block-compressed texture.
    return side < 4 ? 4 : side;
}

void EnvBuildCloudAlphaTextures(EnvState* s, TerrainObject* terrain) {
    for (u32 slot = 0; slot < ENV_CLOUD_ALPHA_TEXTURES; ++slot) {
        HandleCloseSafe(s->cloudAlpha[slot]);
        s->cloudAlpha[slot] = nullptr;
        s->cloudAlphaAltitude[slot] = 0;
    }
    // Textures need the graphics system; without a device there are none.
    if (GrDeviceExists()) {
        auto consider = [&](const EnvParams& p) {
            if ((p.groups & ENV_GROUP_CLOUD) && EnvNamed(p.cloud.texture) && p.cloud.alphaFade != 0)
                AlphaForLayer(s, terrain, p.cloud);
        };
        // The default goes first, so its layer gets a slot before the limit can be reached.
        consider(s->defaultEnv.params);
        for (EnvSetting* e : s->environments)
            consider(e->params);
    }
    // Forgets the remembered keys so that the next update rebuilds the models, whose materials
    // were made with the textures closed above.
    s->cloudSignature = -2;
}

void EnvCloudUpdate(EnvState* s, float seconds, const float wind[3]) {
    if (!s->cloudWeights.Count())
        return;
    EnvSkyKeepHeaviest(&s->cloudWeights);
    const i32 packed = EnvSkyPackKeys(s->cloudWeights);
    // Without a device the signature is left alone, so the rebuild still happens once there is
    // one.
    if (packed != s->cloudSignature && GrDeviceExists()) {
        RebuildModels(s);
        s->cloudSignature = packed;
    }
    // Speeds mix by weight: 0.5 at weight 0.75 and 0.25 at weight 0.25 give 0.4375.
    float speed = 0;
    for (const EnvWeight& w : s->cloudWeights)
        speed += KeyParams(s, w.key).cloud.scrollSpeed * w.weight;
    EnvCloudScroll(s->cloudScroll, seconds, wind, speed);
}

void EnvCloudDraw(EnvState* s, const float camera[3], TArray<EnvHandle>* list) {
    const MapRect& b = s->bounds;
    for (u32 i = 0; i < s->cloudWeights.Count() && i < 2; ++i) {
        const float weight = s->cloudWeights[i].weight;
        const EnvCloudLayer& layer = KeyParams(s, s->cloudWeights[i].key).cloud;
        HGrModel model = s->cloudModels[i];
        if (!EnvNamed(layer.texture) || !model)
            continue;
        const float t = layer.tiling;
        const float scale[3] = {t, t, 1.0f};
        // The disc's coordinates cover one unit per ENV_CLOUD_TILE, twice its radius. Adding the
        // camera position in that unit keeps the pattern fixed over the ground while the disc is
        // taken as centred on the camera.
        const float offset[3] = {(camera[0] / ENV_CLOUD_TILE + s->cloudScroll[0]) * t,
                                 (camera[1] / ENV_CLOUD_TILE + s->cloudScroll[1]) * t, 0};
        TextureTransform(model, 0, scale, offset);
        if (s->cloudAlphaStage[i]) {
            const float w = b.x1 - b.x0, h = b.y1 - b.y0;
            // Turns disc coordinates into 0 to 1 across the map, with the second axis flipped. For
            // x0 = -10000, width 20000 and camera x 0, a point 5000 to the right gives 0.25 + 0.5
            // = 0.75.
            const float mapScale[3] = {ENV_CLOUD_TILE / w, -ENV_CLOUD_TILE / h, 1.0f};
            const float mapOffset[3] = {(camera[0] - b.x0) / w, 1.0f - (camera[1] - b.y0) / h, 0};
            TextureTransform(model, 1, mapScale, mapOffset);
        }
        const u32 alpha = EnvCloudLayerAlpha(camera[2], layer.altitude, layer.opacity, weight);
        if (!alpha)
            return;
        const u32 color = alpha << 24 | 0xFFFFFFu;
        GrModelSetPartColor(model, 0, &color);
        GrTransPush(GR_TRANS_WORLD);
        GrTransIdentity(GR_TRANS_WORLD);
        // World z is negative upwards, hence the minus sign.
        const float down[3] = {0, 0, -layer.altitude};
        GrTransTranslate(GR_TRANS_WORLD, down);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_TRANS_WORLD, 1);
        list->Push(model);
    }
}

void EnvCloudRelease(EnvState* s) {
    ReleaseModels(s);
    // The altitudes can stay behind, as a slot is matched only while its texture is set.
    for (u32 slot = 0; slot < ENV_CLOUD_ALPHA_TEXTURES; ++slot) {
        HandleCloseSafe(s->cloudAlpha[slot]);
        s->cloudAlpha[slot] = nullptr;
    }
    HandleCloseSafe(s->cloudDome);
    s->cloudDome = nullptr;
    s->cloudSignature = -2;
}
