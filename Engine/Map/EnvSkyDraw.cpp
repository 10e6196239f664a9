/*
 * Turns the sky's weighted keys into device models and hands them to the frame's draw list. The
 * first update with a device builds the domes, the sun and the texture cache; later ones trim the
 * weights, remake the materials when the key signature changes, and advance the scroll phases.
 * Drawing then applies haze and scroll and pushes the models, so an update has to come first.
 * Shader devices get their parameters as constants and have an upper dome, others use a fixed
 * material with a colour and a texture matrix.
 */
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Map/EnvCloud.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/MapLog.h"

namespace {

constexpr u32 kSkyLayer = 4;
constexpr u32 kCapShaders = 0x100000 | 0x1000;
constexpr u32 kCapPrograms = 0x80;
constexpr u32 kUpperSort = 7;
constexpr u32 kFixedFlags = 448;
constexpr u32 kDomeSort = 3;
constexpr u32 kShaderDomeFlags = 192;
constexpr u32 kShaderUpperFlags = 449;
constexpr u32 kSunSort = 4;
constexpr u32 kFormat = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0;
constexpr u32 kMaxSide = 4096;

// Positions must follow EnvSkyConstant. The null slot has no shader constant and is passed over
// when the names are registered.
const char* const kConstantNames[ENV_SKY_CONSTANTS] = {
    "skyBlendWeights0", "skyBlendWeights1", nullptr, "skyCloudScroll1", "skyCloudScroll2", "skyHazeScale",
};

EnvSkyObjects* Objects(EnvSky* sky) {
    return static_cast<EnvSkyObjects*>(sky->parts);
}

// Keeps a copy of what the device was given. The bits add up over an update and the draws after
// it, until the next update clears them.
void SetConstant(EnvSkyObjects* o, u32 which, const float v[4]) {
    GrDeviceSetShaderConst(nullptr, o->constants[which], v);
    o->constantsSet |= 1u << which;
    for (u32 i = 0; i < 4; ++i)
        o->values[which][i] = v[i];
}

// A model of one part on the sky's layer, placed at the origin.
HGrModel SkyModel(HGrGeoset geoset, HGrMaterial material) {
    // Takes over the caller's geoset reference and closes it once the model is made; the material
    // reference stays with the caller. The identity is pushed so that the world matrix current at
    // the time does not end up in the model.
    HGrGeometry g = geoset;
    HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    HandleClose(geoset);
    GrModelSetLayer(model, kSkyLayer);
    GrTransPush(GR_TRANS_WORLD);
    GrTransIdentity(GR_TRANS_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANS_WORLD, 1);
    return model;
}

HGrModel DomeModel(float radius, HGrMaterial material) {
    // Both arrays live on the stack: 264 vertices and 1380 indices, about 9 KB.
    EnvSkyVertex vertices[ENV_SKY_VERTICES];
    u16 indices[ENV_SKY_INDICES];
    EnvSkyBuildDome(radius, vertices, indices);
    return SkyModel(GrGeosetCreate(ENV_SKY_VERTICES, kFormat, vertices, ENV_SKY_INDICES, indices, 0), material);
}

HGrMaterial FixedMaterial(u32 count, const HGrTexture* textures, const u32* ops, const u32* seconds) {
    return GrMaterialCreate(count, textures, ops, seconds, nullptr, nullptr, kFixedFlags, kDomeSort);
}

void BuildSun(EnvSkyObjects* o, float radius, const EnvParams& blend) {
    // The old sun goes first, so a blend without a sun texture or size leaves null here and
    // EnvSkyDraw pushes no sun.
    HandleCloseSafe(o->sun);
    o->sun = nullptr;
    float direction[3];
    EnvSunDirection(blend.sunElevation, direction);
    EnvSkyVertex quad[4];
    if (!EnvSkySunQuad(direction, radius, blend.sky.sunSize, EnvNamed(blend.sky.sunTexture), quad))
        return;
    // Two triangles sharing the edge between corners 1 and 2, in the corner order EnvSkySunQuad
    // writes.
    u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrTexture texture = GrTextureOpenFile(blend.sky.sunTexture, 0);
    const u32 op = 7, second = 384;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &second, nullptr, nullptr, kFixedFlags, kSunSort);
    HandleClose(texture);
    o->sun = SkyModel(GrGeosetCreate(4, kFormat, quad, 6, indices, 0), material);
    HandleClose(material);
}

EnvSkyTexture* CacheFind(EnvSkyObjects* o, const char16_t* name) {
    // The hash narrows the search and the string comparison settles names whose hashes collide.
    return o->cache.Find(StrHashW(name), [name](const EnvSkyTexture* e) { return StrCmpW(e->name, name) == 0; });
}

// The image as a 5-6-5 texture with its mip levels; the default texture
// when the file cannot be read or has a size no texture can take.
HGrTexture LoadFixed(EnvSkyObjects* o, const char16_t* name) {
    ImgLevelTable* pixels = nullptr;
    u32* palette = nullptr;
    ImgPixelFormat format{};
    ImgSize size{};
    u32 levels = 0;
    if (!GrImageLoadFile(name, &pixels, &palette, &format, &size, &levels)) {
        MapLogPrintf(2, u"Environment: sky texture '%s' could not be read", name);
        // The default texture is returned without a reference of its own; EnvSkyDestroy relies on
        // this when it compares entries with it.
        return o->defaultTexture;
    }
    // Sides must be powers of two from 4 to 4096. n & (n - 1) is zero for a power of two: 256
    // passes, while 300 & 299 leaves 296 and is refused.
    if (size.width < 4 || size.height < 4 || size.width > kMaxSide || size.height > kMaxSide ||
        (size.width & (size.width - 1)) || (size.height & (size.height - 1))) {
        MapLogPrintf(2, u"Environment: sky texture '%s' has an unusable size %ux%u", name, size.width,
                     size.height);
        GrImageFree(pixels);
        return o->defaultTexture;
    }
    const u32 count = GrImageLevelCount(size);
    u32* unused = nullptr;
    ImgLevelTable* converted = GrImageAlloc(IMG_FMT_RGB565, size, count, &unused);
    GrImageBlt(converted, nullptr, IMG_FMT_RGB565, pixels, palette, format, size, 1, 0);
    // The smaller levels are scaled from the converted image, so a single level needs no such
    // step.
    if (count > 1)
        GrImageScaleMips(converted, nullptr, IMG_FMT_RGB565, size, 1, 0, 1.0f);
    HGrTexture texture = GrTextureCreate(converted, IMG_FMT_RGB565, size, count, GR_TEX_LEVELS);
    GrImageFree(converted);
    GrImageFree(pixels);
    return texture;
}

// A fixed-path file that failed to load is cached too, with the default texture, so it is neither
// read nor logged again. The shader path opens the file directly, which is why shaderPath must be
// settled before the first call.
EnvSkyTexture* CacheLoad(EnvSkyObjects* o, const char16_t* name) {
    if (EnvSkyTexture* e = CacheFind(o, name))
        return e;
    auto* e = new (MEMALLOC(sizeof(EnvSkyTexture), MEM_FLAG_ZERO)) EnvSkyTexture;
    // The entry owns this copy of the name, so the caller's string need not outlive it;
    // EnvSkyDestroy frees it.
    e->name = StrDupW(name);
    e->texture = o->shaderPath ? GrTextureOpenFile(name, 0) : LoadFixed(o, name);
    o->cache.Add(e, StrHashW(name));
    return e;
}

// `which` is 0 or 1 for the dome and 2 or 3 for the upper dome, the higher of each pair being the
// one for two keys.
HGrMaterial ProgramMaterial(EnvSkyObjects* o, u32 which, const HGrTexture* textures, u32 flags, u32 sort) {
    const EnvSkyProgramData& p = kEnvSkyPrograms[which];
    return GrMaterialCreateFromPrograms(1, &o->programs[which][0], &o->programs[which][1], &p.textures, textures,
                                        nullptr, nullptr, nullptr, &p.blendOp, flags, sort);
}

const EnvParams& KeyParams(EnvState* state, i32 key) {
    // A negative key stands for the state's default environment; others index the environment
    // list.
    if (key < 0)
        return state->defaultEnv.params;
    ASSERT(u32(key) < state->environments.Count());
    return state->environments[u32(key)]->params;
}

// The textures of the current keys, each a reference to close.
struct KeyTextures {
    // Two rows are enough because EnvSkyKeepHeaviest runs before a rebuild and leaves one or two
    // keys.
    HGrTexture t[2][3] = {};
    bool named[2][3] = {};
    u32 keys = 0;

    // Slot 0 is borrowed from the cache and unnamed slots hold the shared default texture. Just
    // the named slots 1 and 2 were opened for this rebuild, so just these are closed.
    ~KeyTextures() {
        for (u32 k = 0; k < keys; ++k) {
            for (u32 i = 1; i < 3; ++i) {
                if (named[k][i])
                    HandleClose(t[k][i]);
            }
        }
    }
};

// Makes the materials for the current keys and gives them to the existing dome models. The
// geometry stays as it is, so a change of environment costs textures and materials but no new
// vertices.
void Rebuild(EnvSky* sky, EnvState* state) {
    EnvSkyObjects* o = Objects(sky);
    KeyTextures kt;
    kt.keys = sky->weights.Count();
    sky->upperDrawn = 0;
    for (u32 k = 0; k < kt.keys; ++k) {
        const EnvSkyParams& p = KeyParams(state, sky->weights[k].key).sky;
        kt.named[k][0] = EnvNamed(p.textures[0]);
        kt.t[k][0] = kt.named[k][0] ? CacheLoad(o, p.textures[0])->texture : o->defaultTexture;
        for (u32 i = 1; i < 3; ++i) {
            kt.named[k][i] = EnvNamed(p.textures[i]);
            kt.t[k][i] = kt.named[k][i] ? GrTextureOpenFile(p.textures[i], 0) : o->defaultTexture;
        }
        // One key with a third texture is enough to show the upper dome; the other key then blends
        // in with the default texture.
        if (kt.named[k][2])
            sky->upperDrawn = 1;
    }

    HGrMaterial dome = nullptr;
    if (o->shaderPath) {
        // The heaviest key's textures first.
        const HGrTexture domeTextures[4] = {kt.t[0][0], kt.t[0][1], kt.t[1][0], kt.t[1][1]};
        const HGrTexture upperTextures[2] = {kt.t[0][2], kt.t[1][2]};
        HandleCloseSafe(o->upperMaterial);
        // The programs exist on devices with the program capability; elsewhere the built-in
        // records give the same shading.
        if (o->programs[0][0]) {
            // One key selects entry 0 and two keys entry 1; the upper dome adds 2, so two keys use
            // entries 1 and 3.
            dome = ProgramMaterial(o, kt.keys - 1, domeTextures, kShaderDomeFlags, kDomeSort);
            o->upperMaterial = ProgramMaterial(o, 2 + kt.keys - 1, upperTextures, kShaderUpperFlags, kUpperSort);
        } else {
            const EnvSkyRecord& d = kEnvSkyRecords[kt.keys - 1];
            dome = GrMaterialCreateFromData(d.size, d.bytes, 2 * kt.keys, domeTextures, 0, nullptr,
                                            kShaderDomeFlags);
            const EnvSkyRecord& u = kEnvSkyRecords[2 + kt.keys - 1];
            o->upperMaterial = GrMaterialCreateFromData(u.size, u.bytes, kt.keys, upperTextures, 0, nullptr,
                                                        kShaderUpperFlags);
        }
        // A dome material the device refuses is dropped, and the null sends control to the fixed
        // materials below.
        if (!GrDeviceMaterialSupported(nullptr, dome)) {
            HandleClose(dome);
            dome = nullptr;
        }
        GrModelSetMaterial(o->upper, o->upperMaterial);
    }
    if (!dome) {
        // Cloud textures are worth their extra stages if a current key names one. With two keys
        // and a single cloud texture, the default texture fills the other cloud place.
        const bool clouds = kt.named[0][1] || (kt.keys == 2 && kt.named[1][1]);
        if (kt.keys == 1) {
            const u32 ops[2] = {0, 7}, seconds[2] = {768, 2816};
            // Both places are filled, but without clouds the count of 1 leaves the second unread.
            const HGrTexture t[2] = {kt.t[0][0], kt.t[0][1]};
            dome = FixedMaterial(clouds ? 2 : 1, t, ops, seconds);
        } else if (!clouds) {
            const u32 ops[2] = {0, 7}, seconds[2] = {768, 786};
            const HGrTexture t[2] = {kt.t[0][0], kt.t[1][0]};
            dome = FixedMaterial(2, t, ops, seconds);
        } else {
            const u32 ops[4] = {0, 7, 7, 7}, seconds[4] = {768, 2816, 786, 2834};
            // Each key's sky texture comes directly before its cloud texture, heaviest key first;
            // the ops and seconds arrays run in the same order.
            const HGrTexture t[4] = {kt.t[0][0], kt.t[0][1], kt.t[1][0], kt.t[1][1]};
            dome = FixedMaterial(4, t, ops, seconds);
        }
    }
    GrModelSetMaterial(o->dome, dome);
    // The dome's model is left as holder of the material. The upper material differs: the object
    // keeps its reference, closed at the next rebuild or in EnvSkyDestroy.
    HandleClose(dome);
}

// The order matters. `parts` is set before textures are registered, since EnvSkyRegisterTexture
// does nothing without it, and the default texture and shaderPath come before the first cache
// load, which uses both.
void Build(EnvSky* sky, EnvState* state, const EnvParams& blend) {
    ASSERT(sky->radius != 0);
    auto* o = new (MEMALLOC(sizeof(EnvSkyObjects), MEM_FLAG_ZERO)) EnvSkyObjects;
    sky->parts = o;
    o->cache.Initialize(offsetof(EnvSkyTexture, node), 8);
    o->defaultTexture = GrBuildColorTexture(0);
    // Both capability bits are needed; a device with one of them takes the fixed path.
    o->shaderPath = (GrDeviceGetSetting(nullptr, GR_SET_CAPS) & kCapShaders) == kCapShaders;
    // Replaced at the first material rebuild.
    const u32 op = 0, second = 768;
    HGrMaterial blank = FixedMaterial(1, &o->defaultTexture, &op, &second);
    o->dome = DomeModel(sky->radius, blank);
    if (o->shaderPath) {
        o->upper = DomeModel(sky->radius, blank);
        if (GrDeviceGetSetting(nullptr, GR_SET_CAPS) & kCapPrograms) {
            for (u32 i = 0; i < 4; ++i) {
                const EnvSkyProgramData& p = kEnvSkyPrograms[i];
                o->programs[i][0] = GrMaterialProgramCreate(0, p.pixelSize, p.pixel, p.pixelNameCount, p.pixelNames);
                o->programs[i][1] = GrMaterialProgramCreate(1, p.vertexSize, p.vertex, p.vertexNameCount,
                                                            p.vertexNames);
            }
        }
        for (u32 i = 0; i < ENV_SKY_CONSTANTS; ++i) {
            if (kConstantNames[i])
                o->constants[i] = GrMatConstRegister1(kConstantNames[i]);
        }
    }
    HandleClose(blank);
    BuildSun(o, sky->radius, blend);
    // Loads the first texture of the default environment and of each one that sets the sky, so a
    // later change of keys finds them in the cache instead of reading files in mid-frame.
    EnvSkyRegisterTexture(sky, state->defaultEnv.params.sky.textures[0]);
    for (EnvSetting* e : state->environments) {
        if (e->params.groups & ENV_GROUP_SKY)
            EnvSkyRegisterTexture(sky, e->params.sky.textures[0]);
    }
    sky->built = 1;
}

// Texture names are compared by pointer, which is enough for interned names: equal text shares one
// copy.
bool SunDiffers(const EnvParams& a, const EnvParams& b) {
    return a.sky.sunSize != b.sky.sunSize || a.sky.sunTexture != b.sky.sunTexture ||
           a.sunElevation != b.sunElevation;
}

}  // namespace

void EnvSkyUpdate(EnvSky* sky, float seconds, EnvState* state, const EnvParams& blend) {
    // Without a device (tools, the map alone) there is nothing to draw.
    if (!GrDeviceExists())
        return;
    // A fresh build has already made the sun from this blend, so the comparison with the previous
    // one is left to later updates.
    if (!sky->built)
        Build(sky, state, blend);
    else if (SunDiffers(blend, state->previous))
        BuildSun(Objects(sky), sky->radius, blend);
    EnvSkyObjects* o = Objects(sky);
    o->constantsSet = 0;
    o->fixedLevel = 256;

    // Must come before the packing and the rebuild, which count on one or two keys, heaviest
    // first.
    EnvSkyKeepHeaviest(&sky->weights);
    const i32 packed = EnvSkyPackKeys(sky->weights);
    // The order of keys is part of the signature: when 3 and 5 trade places, 0x0305 becomes 0x0503
    // and the materials are remade with the new heaviest key's textures in front.
    if (packed != sky->signature) {
        Rebuild(sky, state);
        sky->signature = packed;
    }
    // A single key has nothing to blend with, so neither weights nor a dome colour are set.
    if (sky->weights.Count() == 2) {
        if (o->shaderPath) {
            const float w0[4] = {0, 0, 0, sky->weights[0].weight}, w1[4] = {0, 0, 0, sky->weights[1].weight};
            SetConstant(o, ENV_SKY_BLEND0, w0);
            SetConstant(o, ENV_SKY_BLEND1, w1);
        } else {
            const u32 level = EnvSkyFixedBlendLevel(sky->weights[0].weight);
            // Copies the level into all four channels: a heaviest weight of 0.75 gives level 64
            // and the colour 0x40404040.
            const u32 argb = level * 0x01010101u;
            GrModelSetColor(o->dome, &argb);
            o->fixedLevel = level;
        }
    }
    // The speeds come from the state's previous blend, not from the one passed in.
    o->phase1 = EnvSkyScrollStep(o->phase1, state->previous.sky.scrollSpeed1, seconds);
    o->phase2 = EnvSkyScrollStep(o->phase2, state->previous.sky.scrollSpeed2, seconds);
}

void EnvSkyDraw(EnvSky* sky, float domeScale, float hazeOffset, float hazeDistance, TArray<EnvHandle>* list) {
    EnvSkyObjects* o = Objects(sky);
    // Null before the first build, after EnvSkyDestroy, and without a device.
    if (!o)
        return;
    if (o->shaderPath) {
        float haze[4];
        EnvSkyHazeConstant(hazeOffset, hazeDistance, haze);
        SetConstant(o, ENV_SKY_HAZE, haze);
        const float scroll1[4] = {EnvSkyScrollOffset(o->phase1), 0, 0, 0};
        SetConstant(o, ENV_SKY_SCROLL1, scroll1);
        if (o->upper) {
            const float scroll2[4] = {EnvSkyScrollOffset(o->phase2), 0, 0, 0};
            SetConstant(o, ENV_SKY_SCROLL2, scroll2);
        }
    } else {
        // The fixed path scrolls the dome through its texture matrix. It has no upper dome, so the
        // second phase goes unused here.
        const float offset[3] = {EnvSkyScrollOffset(o->phase1), 0, 0};
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        GrTransTranslate(GR_TRANS_TEXTURE, offset);
        GrModelSetTextureTransform(o->dome, 0);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }
    list->Push(o->dome);
    // upperDrawn is settled at each rebuild, so the upper dome stays off the list while no current
    // key names a third texture.
    if (o->upper && o->upperMaterial && sky->upperDrawn) {
        GrTransPush(GR_TRANS_WORLD);
        GrTransIdentity(GR_TRANS_WORLD);
        GrTransScale(GR_TRANS_WORLD, EnvSkyUpperScale(domeScale));
        GrModelSetTransform(o->upper, 0);
        GrTransPop(GR_TRANS_WORLD, 1);
        list->Push(o->upper);
    }
    // Pushed last, after the domes.
    if (o->sun)
        list->Push(o->sun);
}

void EnvSkyRegisterTexture(EnvSky* sky, const char16_t* name) {
    EnvSkyObjects* o = Objects(sky);
    // Before the build there is no cache: the rebuild loads what it lacks.
    if (o && EnvNamed(name))
        CacheLoad(o, name);
}

void EnvSkyDestroy(EnvSky* sky) {
    EnvSkyObjects* o = Objects(sky);
    if (!o)
        return;
    for (EnvSkyTexture* e : o->cache) {
        o->cache.Remove(e);
        // Entries that fell back share the default texture. Closing it for each would drop
        // references they do not hold; it is closed once below.
        if (e->texture != o->defaultTexture)
            HandleClose(e->texture);
        MemFree(e->name);
        e->~EnvSkyTexture();
        MemFree(e);
    }
    for (EnvHandle h : {o->dome, o->upper, o->upperMaterial, o->sun, o->defaultTexture})
        HandleCloseSafe(h);
    for (auto& pair : o->programs) {
        HandleCloseSafe(pair[0]);
        HandleCloseSafe(pair[1]);
    }
    // The object was constructed in memory from MEMALLOC, so its destructor is called by hand
    // before the memory is freed.
    o->~EnvSkyObjects();
    MemFree(o);
    // Back to the unbuilt state, so a later update builds everything again and the signature
    // forces the first rebuild.
    sky->parts = nullptr;
    sky->built = 0;
    sky->signature = -2;
}

EnvSkyObjects* EnvSkyGetObjects(EnvSky* sky) {
    return Objects(sky);
}
