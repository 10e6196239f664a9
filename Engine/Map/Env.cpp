/*
 * Blends the environments around a focus point into one set of parameters each frame and passes it
 * to post-processing, fog, wind, clouds, sun light, sky and water. EnvCreate and EnvImport both
 * finish through SetUp. EnvUpdate gathers nearby environments from a partition, weighs them and
 * fills any shortfall with the default environment. The result is kept in `previous`, which the
 * next frame compares against and which drawing and several getters read. EnvFade and the
 * fireworks edit the stored parameters, and the next update picks the edits up. The candidate list
 * and the gust clock are shared by the whole process.
 */
#include "Engine/Map/Env.h"

#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Map/EnvNames.h"
#include "Engine/Map/EnvParts.h"
#include "Engine/Map/EnvSky.h"
#include "Engine/Map/EnvSunLight.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/PostProcManager.h"

namespace {

constexpr u32 kPartitionCells = 16;  // 1536-unit cells
constexpr float kQuerySize = 16.0f;
constexpr float kWindSway = 0.00125f;

const EnvParts& Parts() {
    return EnvPartsInUse();
}

// The environment the create entry starts from.
EnvParams BuiltInDefault() {
    // Names stay null here, so the result holds no references that would need releasing.
    EnvParams p = {};
    p.groups = ENV_GROUPS_ALL;
    p.cloud = {1.0f, 0, 1600.0f, 4.0f, 0.5f, nullptr};
    p.post = {0, 1.0f, 0, {255, 255, 255}};
    p.fog = {{128, 128, 96}, 5000.0f, 15000.0f, -1000.0f, -1000.0f};
    p.light = {{255, 200, 200}, 0.7f, {128, 255, 255}, 0.8f};
    p.sunElevation = 0.7853982f;
    p.sky = {1.0f, 0, 0, {nullptr, nullptr, nullptr}, 0, 0, 0, nullptr};
    p.water.kind = 1;
    p.water.flags = 7;
    p.water.level = 0;
    const float params[9] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0, 0.5f};
    for (u32 i = 0; i < 9; ++i)
        p.water.params[i] = params[i];
    const u8 colors[2][4] = {{208, 176, 128, 192}, {128, 128, 128, 96}};
    MemCopy(p.water.colors, colors, sizeof colors);
    p.wind = {0, 0, 0, 0};
    return p;
}

u32 ColorWord(const u8 c[3]) {
    // The first component lands in the lowest byte and alpha is full: {128, 128, 96} becomes
    // 0xFF608080.
    return u32(c[0]) | u32(c[1]) << 8 | u32(c[2]) << 16 | 0xFF000000u;
}

// Fog and haze go to the default device; without one (tools, tests of the
// map alone) there is nothing to set.
void DeviceFog(u32 color, float start, float end) {
    if (GrDeviceExists())
        GrDeviceSetFog(nullptr, &color, start, end);
}

void DeviceHaze(float start, float end) {
    if (GrDeviceExists())
        GrDeviceSetHaze(nullptr, start, end);
}

// Takes references on `next`'s names before dropping `held`'s, then holds `next`.
void Hold(EnvParams* held, const EnvParams& next) {
    // Both sets may share names. Releasing first could drop the last reference to a string that
    // `next` still points to.
    EnvParams copy = next;
    EnvParamsTakeNames(&copy);
    EnvParamsReleaseNames(held);
    *held = copy;
}

// The partition's rectangle: the map's, when the grid can cover it.
void PartitionRect(const MapRect& bounds, float rect[4]) {
    // Sides are measured in cells of 16 * 96 = 1536 units, so a map 15360 units wide counts as 10.
    const float cell = float(kPartitionCells * 96);
    const float w = (bounds.x1 - bounds.x0) / cell, h = (bounds.y1 - bounds.y0) / cell;
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    // Also false for NaN.
    if (!(w >= 0 && w < 255.5f && h >= 0 && h < 255.5f)) {
        MapLogPrintf(2, u"Environment: map bounds (%g,%g,%g,%g) out of range", double(bounds.x0),
                     double(bounds.y0), double(bounds.x1), double(bounds.y1));
        // The rectangle stays all zero, and setup carries on with it instead of failing.
        return;
    }
    rect[0] = bounds.x0;
    rect[1] = bounds.y0;
    rect[2] = bounds.x1;
    rect[3] = bounds.y1;
}

// Common end of EnvCreate and EnvImport, run once the default environment is filled in. It makes
// `previous`, the device fog and the water textures agree with the default, because EnvUpdate
// later sends fog and texture names on only when they differ from `previous`.
void SetUp(EnvState* s, const MapRect& bounds, TerrainObject* terrain, MapWater* water) {
    const EnvParams& d = s->defaultEnv.params;
    Hold(&s->previous, d);
    s->windDirection[0] = 1.0f;
    s->windDirection[1] = s->windDirection[2] = 0;
    Parts().sunLightCreate(&s->sunLight, bounds, d.light, d.sunElevation);
    s->sky.environment = s;
    s->sky.radius = ENV_SKY_RADIUS;
    s->bounds = bounds;
    if (terrain)
        Parts().cloudBuildAlphaTextures(s, terrain);
    float rect[4];
    PartitionRect(bounds, rect);
    PartitionInit(&s->partition);
    PartitionSetBounds(&s->partition, rect, kPartitionCells);
    // Parameters hold squared radii, hence the root for the circle. The index stored here is the
    // position in the array, by which the cloud and sky weight lists refer to an environment.
    for (u32 i = 0; i < s->environments.Count(); ++i) {
        EnvSetting* e = s->environments[i];
        PartitionUpdateCircle(&s->partition, e, e->params.centreX, e->params.centreY,
                              std::sqrt(e->params.outerRadiusSq));
        e->index = i32(i);
    }
    if (water) {
        Parts().waterSetTexture(water, 0, d.water.textures[0] ? d.water.textures[0] : u"");
        Parts().waterSetTexture(water, 1, d.water.textures[1] ? d.water.textures[1] : u"");
    }
    DeviceFog(ColorWord(d.fog.color), d.fog.start, d.fog.end);
    // Haze distances are stored with the opposite sign: the built-in -1000 reaches the device as
    // 1000.
    DeviceHaze(-d.fog.hazeStart, -d.fog.hazeEnd);
}

// Weight of an environment at (x, y); below 0 when it does not count.
float Weight(const EnvSetting* e, float x, float y) {
    const EnvParams& p = e->params;
    float w = 1.0f;
    const u32 n = e->outline.Count();
    if (!n) {
        const float dx = x - p.centreX, dy = y - p.centreY;
        const float d2 = dx * dx + dy * dy;
        if (d2 > p.outerRadiusSq)
            return -1.0f;
        if (d2 >= p.innerRadiusSq)
            w = (p.outerRadiusSq - d2) / (p.outerRadiusSq - p.innerRadiusSq);
    } else {
        const Vec2 point = {x, y};
        const Vec2* v = e->outline.Ptr();
        if (!PolyContains(point, v, n))
            return -1.0f;
        // Here the inner radius is the width of the soft border: with a square of 100, a point 5
        // units inside gets 25 / 100 = 0.25. A radius of zero means full weight everywhere inside.
        if (p.innerRadiusSq != 0) {
            float e2 = INFINITY;
            // The last point is joined back to the first, so the closing edge counts too.
            for (u32 i = 0; i < n; ++i) {
                // A NaN of a zero-length edge never wins.
                const float d = MathDistSqPointSegment2d(point, v[i], v[i + 1 < n ? i + 1 : 0]);
                if (d < e2)
                    e2 = d;
            }
            w = e2 / p.innerRadiusSq;
            if (w > 1.0f)
                w = 1.0f;
        }
    }
    // Coincident radii or points from a broken file would blend NaN.
    return w >= 0 && w <= 1.0f ? w : -1.0f;
}

// A group's values as floats, colour bytes among them, accumulated by weight.
constexpr u32 kMaxValues = 17;
// Describes one block of parameters that is averaged as a whole. `get` and `set` must use the same
// order of values, and `count` must not exceed kMaxValues, the size of the accumulator's array.
struct Group {
    u32 bit;
    u32 count;
    u32 colours;  // bit i: value i is a colour byte
    void (*get)(const EnvParams& p, float* v);
    void (*set)(EnvParams* p, const float* v);
};

void Bytes(const u8* b, u32 n, float* v) {
    for (u32 i = 0; i < n; ++i)
        v[i] = float(b[i]);
}

// Colour averages are rounded to the nearest byte.
void ToBytes(const float* v, u32 n, u8* b) {
    for (u32 i = 0; i < n; ++i) {
        // From 255.5 up, rounding would give 256, which wraps to 0 in a byte.
        ASSERT(v[i] < 255.5f);
        b[i] = u8(MathRoundToUInt(v[i]));
    }
}

// The cloud group has no entry, because clouds are taken whole from the strongest environment and
// not averaged. Names and the water's kind, flags and level are likewise left out of the entries
// and chosen in EnvUpdate.
const Group kGroups[] = {
    {ENV_GROUP_POST, 6, 0x38,
     [](const EnvParams& p, float* v) {
         v[0] = p.post.bloom;
         v[1] = p.post.saturation;
         v[2] = p.post.tintAmount;
         Bytes(p.post.tintColor, 3, v + 3);
     },
     [](EnvParams* p, const float* v) {
         p->post.bloom = v[0];
         p->post.saturation = v[1];
         p->post.tintAmount = v[2];
         ToBytes(v + 3, 3, p->post.tintColor);
     }},
    {ENV_GROUP_FOG, 7, 0x07,
     [](const EnvParams& p, float* v) {
         Bytes(p.fog.color, 3, v);
         v[3] = p.fog.start;
         v[4] = p.fog.end;
         v[5] = p.fog.hazeStart;
         v[6] = p.fog.hazeEnd;
     },
     [](EnvParams* p, const float* v) {
         ToBytes(v, 3, p->fog.color);
         p->fog.start = v[3];
         p->fog.end = v[4];
         p->fog.hazeStart = v[5];
         p->fog.hazeEnd = v[6];
     }},
    {ENV_GROUP_LIGHT, 8, 0x77,
     [](const EnvParams& p, float* v) {
         Bytes(p.light.ambientColor, 3, v);
         v[3] = p.light.ambientIntensity;
         Bytes(p.light.sunColor, 3, v + 4);
         v[7] = p.light.sunIntensity;
     },
     [](EnvParams* p, const float* v) {
         ToBytes(v, 3, p->light.ambientColor);
         p->light.ambientIntensity = v[3];
         ToBytes(v + 4, 3, p->light.sunColor);
         p->light.sunIntensity = v[7];
     }},
    {ENV_GROUP_SKY, 6, 0,
     [](const EnvParams& p, float* v) {
         v[0] = p.sky.domeScale;
         v[1] = p.sky.hazeOffset;
         v[2] = p.sky.hazeDistance;
         v[3] = p.sky.scrollSpeed1;
         v[4] = p.sky.scrollSpeed2;
         v[5] = p.sky.sunSize;
     },
     [](EnvParams* p, const float* v) {
         p->sky.domeScale = v[0];
         p->sky.hazeOffset = v[1];
         p->sky.hazeDistance = v[2];
         p->sky.scrollSpeed1 = v[3];
         p->sky.scrollSpeed2 = v[4];
         p->sky.sunSize = v[5];
     }},
    {ENV_GROUP_WATER, 17, 0x1FE00,
     [](const EnvParams& p, float* v) {
         for (u32 i = 0; i < 9; ++i)
             v[i] = p.water.params[i];
         Bytes(&p.water.colors[0][0], 8, v + 9);
     },
     [](EnvParams* p, const float* v) {
         for (u32 i = 0; i < 9; ++i)
             p->water.params[i] = v[i];
         ToBytes(v + 9, 8, &p->water.colors[0][0]);
     }},
    {ENV_GROUP_WIND, 4, 0,
     [](const EnvParams& p, float* v) {
         v[0] = p.wind.azimuth;
         v[1] = p.wind.elevation;
         v[2] = p.wind.gust;
         v[3] = p.wind.speed;
     },
     [](EnvParams* p, const float* v) {
         p->wind.azimuth = v[0];
         p->wind.elevation = v[1];
         p->wind.gust = v[2];
         p->wind.speed = v[3];
     }},
};
constexpr u32 kGroupCount = sizeof kGroups / sizeof kGroups[0];

// Sums weighted values together with the weights themselves, so that EnvUpdate can divide one by
// the other. For averages to come out right, each contribution must go through Add.
struct Accumulator {
    float weight = 0;
    float values[kMaxValues] = {};

    void Add(const Group& g, const EnvParams& p, float w) {
        float v[kMaxValues];
        g.get(p, v);
        for (u32 i = 0; i < g.count; ++i)
            values[i] += w * v[i];
        weight += w;
    }
};

// Process-wide: the environments one query found.
TArray<EnvSetting*>& Candidates() {
    // The next Gather overwrites the contents, so the list must be used up before another query
    // runs. Its storage is kept between frames until EnvTestReset frees it.
    static TArray<EnvSetting*> list;
    return list;
}

// Process-wide running time of the gusts.
float s_windTime = 0;

// Fills the shared list with the environments registered in the cells near (x, y). Being in a cell
// does not mean covering the point; Weight sorts that out afterwards.
void Gather(EnvState* s, float x, float y) {
    TArray<EnvSetting*>& list = Candidates();
    list.SetCount(0);
    Partition* p = &s->partition;
    if (!p->boundsSet)
        return;
    // Zero is skipped when the counter wraps, so it is never the stamp of a running query.
    if (++p->stamp == 0)
        p->stamp = 1;
    const float rect[4] = {x, y, x + kQuerySize, y + kQuerySize};
    const u32 cells = PartitionGatherCells(p, PartitionCellRange(p, rect));
    for (u32 c = 0; c < cells; ++c) {
        for (PartitionTag* tag : p->result[c]->tags) {
            auto* e = static_cast<EnvSetting*>(tag->member);
            // An environment whose circle spans several cells is met once per cell. The stamp lets
            // it into the list only once, otherwise its weight would be added repeatedly.
            if (e->queryStamp == p->stamp)
                continue;
            e->queryStamp = p->stamp;
            list.Push(e);
        }
    }
}

bool WindDiffers(const EnvWind& a, const EnvWind& b) {
    return a.azimuth != b.azimuth || a.elevation != b.elevation || a.gust != b.gust || a.speed != b.speed;
}

void Wind(EnvState* s, const EnvParams& b, float seconds) {
    // A steady wind without gusts needs no new call. The gust clock also stands still in that
    // case, so gusts later resume from where they stopped. The negated test treats a NaN gust as
    // none.
    if (!(b.wind.gust > 0) && !WindDiffers(b.wind, s->previous.wind))
        return;
    s_windTime += seconds;
    const float t = s_windTime;
    Vec3 g;
    // The gust direction is horizontal and swings by two sines of different rates, so x and y do
    // not move in step.
    Vec3Normalize(&g, {std::sin(2.223f * t), std::sin(3.223f * t + 0.1243123f), 0});
    const float a = b.wind.azimuth, e = b.wind.elevation;
    // Azimuth turns in the xy plane and elevation tilts towards z: both at 0 give (1, 0, 0). The
    // steady direction, without gusts, is what clouds and water receive.
    const Vec3 d = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
    s->windDirection[0] = d.x;
    s->windDirection[1] = d.y;
    s->windDirection[2] = d.z;
    const float gust = b.wind.gust;
    Vec3 w;
    // Gust strength mixes the two directions, 0 giving the steady one and 1 the gust's.
    // Normalising afterwards keeps the length equal to the wind speed whatever the mix.
    Vec3Normalize(&w, {d.x + (g.x - d.x) * gust, d.y + (g.y - d.y) * gust, d.z + (g.z - d.z) * gust});
    const float wind[3] = {w.x * b.wind.speed, w.y * b.wind.speed, w.z * b.wind.speed};
    Parts().modelSetWind(wind);
}

void Water(EnvState* s, MapWater* water, const EnvParams& b, float seconds, const float focus[3]) {
    for (u32 i = 0; i < 2; ++i) {
        // Names are compared by pointer, not by text. `previous` must still hold last frame's
        // values here, so this runs before EnvUpdate replaces them.
        if (b.water.textures[i] != s->previous.water.textures[i])
            Parts().waterSetTexture(water, i, b.water.textures[i] ? b.water.textures[i] : u"");
    }
    u8 sun[3];
    float scaled[3];
    // Intensity is folded into the colour before rounding: 255 at 0.8 becomes 204.
    for (u32 i = 0; i < 3; ++i)
        scaled[i] = float(b.light.sunColor[i]) * b.light.sunIntensity;
    ToBytes(scaled, 3, sun);
    EnvWaterStep step = {};
    step.level = b.water.level;
    step.radius = ENV_SKY_RADIUS;
    for (u32 i = 0; i < 9; ++i)
        step.params[i] = b.water.params[i];
    Vec2 wind;
    // Only the horizontal part of the wind matters to the water, rescaled to unit length.
    Vec2Normalize(&wind, {s->windDirection[0], s->windDirection[1]});
    step.wind[0] = wind.x;
    step.wind[1] = wind.y;
    MemCopy(step.colors, b.water.colors, sizeof step.colors);
    Parts().waterUpdate(water, focus, seconds, s->sunLight.direction, sun, step, &s->waterDrawn);
}

// A missing tag and a negative index both mean the default environment, so the result is never
// null.
EnvSetting* TagEnvironment(EnvState* s, const EnvTag* tag) {
    if (!tag || tag->environment < 0)
        return &s->defaultEnv;
    return s->environments[u32(tag->environment)];
}

}  // namespace

EnvState* EnvCreate(const MapRect& bounds) {
    auto* s = new (MEMALLOC(sizeof(EnvState), MEM_FLAG_ZERO)) EnvState;
    s->defaultEnv.params = BuiltInDefault();
    SetUp(s, bounds, nullptr, nullptr);
    return s;
}

EnvState* EnvImport(const MapRect& bounds, u32 size, const u8* data, const char16_t* names,
                    TerrainObject* terrain, MapWater* water) {
    // When the data cannot be imported, null is returned and nothing has been set up.
    EnvState* s = EnvDataImport(size, data, names);
    if (s)
        SetUp(s, bounds, terrain, water);
    return s;
}

void EnvDestroy(EnvState* s) {
    if (!s)
        return;
    // Fireworks go first, because stopping them gives the saved names back to the default
    // environment, which must still exist. EnvDataFree comes after the parts that work on the
    // state's members.
    EnvStopFireworks(s);
    Parts().cloudRelease(s);
    Parts().skyDestroy(&s->sky);
    Parts().sunLightDestroy(&s->sunLight);
    EnvDataFree(s);
    DeviceFog(0, 0, 0);
    DeviceHaze(0, 0);
    PostProcReset();
}

// One frame's step. Weights are collected first, then averaged into `b`, then sent to the
// consumers, and `previous` is replaced at the very end.
void EnvUpdate(EnvState* s, MapWater* water, float seconds, const float focus[3], const float view[3]) {
    if (s->fireworks)
        Parts().fireworksUpdate(s->fireworks, seconds, focus, view);
    s->cloudWeights.SetCount(0);
    s->sky.weights.SetCount(0);
    Gather(s, focus[0], focus[1]);

    const EnvSetting* def = &s->defaultEnv;
    const EnvSetting* cloud = def;
    const EnvSetting* sky = def;
    const EnvSetting* waterDom = def;
    // Starting below zero lets an environment of weight 0 still win over the default. Equal
    // weights keep the one found first.
    float cloudW = -1.0f, skyW = -1.0f, waterW = -1.0f, total = 0;
    Accumulator acc[kGroupCount];
    for (EnvSetting* e : Candidates()) {
        const float w = Weight(e, focus[0], focus[1]);
        if (w < 0 || (e->tag && e->tag->hidden))
            continue;
        const u32 groups = e->params.groups;
        if ((groups & ENV_GROUP_CLOUD) && w > cloudW) {
            cloud = e;
            cloudW = w;
        }
        if ((groups & ENV_GROUP_SKY) && w > skyW) {
            sky = e;
            skyW = w;
        }
        if ((groups & ENV_GROUP_WATER) && w > waterW) {
            waterDom = e;
            waterW = w;
        }
        // An environment that lacks the group passes its weight to index -1, the default, so both
        // lists add up to the same total.
        EnvSkyAddWeight(&s->cloudWeights, groups & ENV_GROUP_CLOUD ? e->index : -1, w);
        EnvSkyAddWeight(&s->sky.weights, groups & ENV_GROUP_SKY ? e->index : -1, w);
        total += w;
        // Each group receives the full weight, with the default's values standing in where the
        // environment does not define the group. All accumulators therefore end up with the same
        // weight.
        for (u32 g = 0; g < kGroupCount; ++g)
            acc[g].Add(kGroups[g], groups & kGroups[g].bit ? e->params : def->params, w);
    }
    // Weights of 0.75 and 0.75 exceed 1 and are scaled to 0.5 each; a single weight of 0.25 leaves
    // 0.75 to the default. The loop over the groups below applies the same rule to the averaged
    // values.
    if (total >= 1.0f) {
        EnvSkyNormalise(&s->cloudWeights, total);
        EnvSkyNormalise(&s->sky.weights, total);
    } else {
        EnvSkyAddWeight(&s->cloudWeights, -1, 1.0f - total);
        EnvSkyAddWeight(&s->sky.weights, -1, 1.0f - total);
    }

    // Starting from the default fills what no group covers, such as the sun's elevation. The names
    // in `b` are borrowed until Hold takes references at the end.
    EnvParams b = def->params;
    for (u32 g = 0; g < kGroupCount; ++g) {
        Accumulator& a = acc[g];
        const Group& group = kGroups[g];
        // Tops the weight up to 1, which also rules out a division by zero. A fog end of 5000 at
        // weight 0.25 against a default of 15000 gives 1250 + 11250 = 12500.
        if (a.weight < 1.0f)
            a.Add(group, def->params, 1.0f - a.weight);
        for (u32 i = 0; i < group.count; ++i)
            a.values[i] = a.values[i] / a.weight;
        group.set(&b, a.values);
    }
    // Names and whole-number settings cannot be averaged, so they come from the strongest
    // environment of their group. Switches therefore happen at once, while the averaged values
    // glide.
    b.cloud = cloud->params.cloud;
    b.sky.sunTexture = sky->params.sky.sunTexture;
    b.water.kind = waterDom->params.water.kind;
    b.water.flags = waterDom->params.water.flags;
    b.water.level = waterDom->params.water.level;
    for (u32 i = 0; i < 2; ++i) {
        // A strongest environment without a water texture falls back to the default's, slot by
        // slot.
        const char16_t* t = waterDom->params.water.textures[i];
        b.water.textures[i] = t ? t : def->params.water.textures[i];
    }

    PostProcEnvUpdate({b.post.bloom, {b.post.tintColor[0], b.post.tintColor[1], b.post.tintColor[2]},
                       b.post.tintAmount, b.post.saturation},
                      seconds);

    // The device keeps its fog between frames, so it is set only on a change from last frame's
    // blend.
    const EnvFog& was = s->previous.fog;
    if (b.fog.color[0] != was.color[0] || b.fog.color[1] != was.color[1] || b.fog.color[2] != was.color[2] ||
        b.fog.start != was.start || b.fog.end != was.end)
        DeviceFog(ColorWord(b.fog.color), b.fog.start, b.fog.end);
    if (b.fog.hazeStart != was.hazeStart || b.fog.hazeEnd != was.hazeEnd)
        DeviceHaze(-b.fog.hazeStart, -b.fog.hazeEnd);

    // Wind has to run before the clouds and the water, which read the direction it stores.
    Wind(s, b, seconds);

    Parts().cloudUpdate(s, seconds, s->windDirection);
    // The sun light is updated before Water, which passes on its direction.
    Parts().sunLightUpdate(&s->sunLight, view, s->previous.light, s->previous.sunElevation, b.light,
                           b.sunElevation);
    Parts().skyUpdate(&s->sky, seconds, s, b);

    if (water)
        Water(s, water, b, seconds, focus);
    // Must stay last: the comparisons above need the old values, and this call may drop the last
    // reference to their names.
    Hold(&s->previous, b);
}

// Draws with the values of the latest EnvUpdate, so a change to the parameters shows only after
// the next update.
void EnvAddToDrawList(EnvState* s, const float camera[3], TArray<EnvHandle>* list) {
    Parts().cloudDraw(s, camera, list);
    Parts().skyDraw(&s->sky, s->previous.sky.domeScale, s->previous.sky.hazeOffset, s->previous.sky.hazeDistance,
                    list);
    if (s->fireworks)
        Parts().fireworksDraw(s->fireworks, list);
}

// Copies the environment tagged `to` over the one tagged `from`, at once; the float argument is
// ignored. An unknown `from` tag makes the default environment the target.
void EnvFade(EnvState* s, u32 from, u32 to, float) {
    const EnvTag* source = EnvTagFind(s, to);
    if (!source) {
        MapLogPrintf(2, u"EnvFade() could not find tagged environment %u", to);
        return;
    }
    // Tags come from the server's scripts: one of the default is refused
    // like a missing one.
    if (source->environment < 0) {
        MapLogPrintf(2, u"EnvFade() tagged environment %u is the default environment", to);
        return;
    }
    const EnvTag* dest = EnvTagFind(s, from);
    if (dest != source) {
        EnvParams& d = TagEnvironment(s, dest)->params;
        const EnvParams& src = s->environments[u32(source->environment)]->params;
        // References are taken on the copy before the target's are released, since the two may
        // share names. The copy also keeps the source values intact should both tags lead to the
        // same environment.
        EnvParams copy = src;
        EnvParamsTakeNames(&copy);
        EnvParamsReleaseNames(&d);
        // From the cloud layer to the wind group; position, radii and group
        // flags stay.
        copy.centreX = d.centreX;
        copy.centreY = d.centreY;
        copy.innerRadiusSq = d.innerRadiusSq;
        copy.outerRadiusSq = d.outerRadiusSq;
        copy.groups = d.groups;
        d = copy;
    }
    s->cloudSignature = -2;
    s->sky.signature = -2;
}

void EnvStartFireworks(EnvState* s, const EnvHandle textures[4], const char16_t* sound, const char16_t* nightSky,
                       u32 variant) {
    // A running show is left alone. Starting again would overwrite the saved default with the
    // fireworks' own colours.
    if (s->fireworks)
        return;
    s->fireworks = Parts().fireworksStart(textures, nightSky, sound, variant);
    if (!s->fireworks)
        return;
    // The saved copy has references of its own, so the names released from the default below
    // survive until EnvStopFireworks.
    Hold(&s->savedDefault, s->defaultEnv.params);
    EnvParams& d = s->defaultEnv.params;
    d.light.ambientColor[0] = 118;
    d.light.ambientColor[1] = 116;
    d.light.ambientColor[2] = 105;
    d.light.ambientIntensity = 0.2f;
    d.light.sunColor[0] = 255;
    d.light.sunColor[1] = 127;
    d.light.sunColor[2] = 118;
    d.light.sunIntensity = 0.896094f;
    d.sky.hazeDistance = 1.0f;
    d.sky.sunSize = 0;
    for (u32 i = 1; i < 3; ++i) {
        EnvNameRelease(d.sky.textures[i]);
        // Cleared after its release, so that the name is not released a second time with the rest
        // of the default's names.
        d.sky.textures[i] = nullptr;
    }
    d.post.bloom = 0.6f;
    d.fog.color[0] = d.fog.color[1] = d.fog.color[2] = 0;
    s->sky.signature = -2;
    if (nightSky)
        Parts().skyRegisterTexture(&s->sky, nightSky);
}

void EnvStopFireworks(EnvState* s) {
    if (!s->fireworks)
        return;
    Parts().fireworksStop(s->fireworks);
    s->fireworks = nullptr;
    // The saved copy's references pass back to the default.
    EnvParamsReleaseNames(&s->defaultEnv.params);
    s->defaultEnv.params = s->savedDefault;
    // The references have moved to the default. Emptying the copy without releasing keeps the next
    // Hold on it from dropping them.
    s->savedDefault = {};
    s->sky.signature = -2;
}

u32 EnvGetFogColor(const EnvState* s) {
    return ColorWord(s->previous.fog.color);
}

void EnvGetLightState(const EnvState* s, u32 which, EnvLightState* out) {
    ASSERT(which <= 1);
    // 0 selects the light of the latest blend, 1 the default environment's own, which the
    // surroundings do not influence.
    const EnvParams& p = which ? s->defaultEnv.params : s->previous;
    out->light = p.light;
    out->sunElevation = p.sunElevation;
}

void EnvGetSunDirection(const EnvState* s, float out[3]) {
    for (u32 i = 0; i < 3; ++i)
        out[i] = s->sunLight.direction[i];
}

float EnvGetWaterLevel(const EnvState* s) {
    return s->previous.water.level;
}

float EnvGetFogEnd(const EnvState* s) {
    return s->previous.fog.end;
}

float EnvGetWindSway(const EnvState* s) {
    // A wind speed of 8 gives a sway of 0.01.
    return s->previous.wind.speed * kWindSway;
}

u32 EnvGetWaterKind(const EnvState* s) {
    return s->previous.water.kind;
}

u32 EnvGetWaterFlags(const EnvState* s) {
    return s->previous.water.flags;
}

i32 EnvGetWaterDrawn(const EnvState* s) {
    // The field is handed to waterUpdate by address, and EnvUpdate makes that call only when it is
    // given a water object.
    return s->waterDrawn;
}

namespace {

const MapEnvFrameOps kFrameOps = {
    EnvUpdate,          EnvAddToDrawList, EnvGetFogColor,  EnvGetLightState,
    EnvGetSunDirection, EnvGetWaterLevel, EnvGetFogEnd,    EnvGetWindSway,
    EnvGetWaterFlags,   EnvGetWaterDrawn, EnvSelectLightZone, EnvFade,
};

}  // namespace

const MapEnvironmentOps g_envMapOps = {
    EnvCreate,
    EnvImport,
    EnvDestroy,
    &kFrameOps,
};

// Resets the two values that outlive any EnvState, so that one test's gust time and candidate
// storage do not carry over into the next.
void EnvTestReset() {
    s_windTime = 0;
    Candidates().Free();
}
