/*
 * Computes the sky's geometry and per-frame numbers without touching the device. Weights flow
 * through here in order: they are gathered per key, normalised, cut to the two heaviest and packed
 * into a signature that tells whether the materials still fit. The rest turns blend values into
 * dome vertices, haze, scroll and scale numbers and the sun's four corners.
 */
#include "Engine/Map/EnvSky.h"

#include <cmath>

#include "Base/rtl/Assert.h"

namespace {

// Height and radius as fractions of the dome's radius, and the vertical texture coordinate.
struct Ring {
    float h, r, v;
};

// The first six rings form an upright wall of full radius; the last five shrink at full height to
// a single point, closing the top like a lid.
constexpr Ring kRings[ENV_SKY_RINGS] = {
    {0.0f, 1.0f, 1.0f},           {0.03125f, 1.0f, 0.96875f}, {0.0625f, 1.0f, 0.9375f},
    {0.125f, 1.0f, 0.875f},       {0.25f, 1.0f, 0.75f},       {1.0f, 1.0f, 0.25f},
    {1.0f, 0.5f, 0.125f},         {1.0f, 0.25f, 0.0625f},     {1.0f, 0.125f, 0.03125f},
    {1.0f, 0.0625f, 0.015625f},   {1.0f, 0.0f, 0.001953f},
};

constexpr float kTwoPi = 6.28318530717958647692f;

void Normalize(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

}  // namespace

// Indices are 16 bits, so rings times perRing must not exceed 65536. The bounds add one on the
// left because subtracting from an unsigned zero would wrap.
void EnvRingIndices(u32 rings, u32 perRing, u16* indices) {
    u16* index = indices;
    for (u32 k = 0; k + 1 < rings; ++k) {
        const u32 low = k * perRing, high = low + perRing;
        for (u32 i = 0; i + 1 < perRing; ++i) {
            const u16 tri[6] = {u16(low + i),  u16(high + i + 1), u16(low + i + 1),
                                u16(low + i), u16(high + i),     u16(high + i + 1)};
            for (u16 t : tri)
                *index++ = t;
        }
    }
}

void EnvSkyBuildDome(float radius, EnvSkyVertex vertices[ENV_SKY_VERTICES], u16 indices[ENV_SKY_INDICES]) {
    const u32 seam = ENV_SKY_RING_VERTICES - 1;
    for (u32 k = 0; k < ENV_SKY_RINGS; ++k) {
        const Ring& ring = kRings[k];
        const float fall = 1.0f - ring.v;
        // Grey grows from the horizon up: v = 1 gives 0, raised to 1, while the top ring's v =
        // 0.001953 gives 254.
        float level = fall * fall * 255.0f;
        if (level < 1.0f)
            level = 1.0f;
        const u32 grey = u32(level);
        const u32 color = 0xff000000u | grey << 16 | grey << 8 | grey;
        for (u32 i = 0; i < ENV_SKY_RING_VERTICES; ++i) {
            // The last vertex repeats the first for the texture seam.
            const float angle = kTwoPi * float(i) / float(seam);
            EnvSkyVertex& out = vertices[k * ENV_SKY_RING_VERTICES + i];
            out.position[0] = std::cos(angle) * (ring.r * radius);
            out.position[1] = std::sin(angle) * (ring.r * radius);
            out.position[2] = -ring.h * radius;
            out.color = color;
            out.uv[0] = 1.0f - float(i) / float(seam);
            out.uv[1] = ring.v;
        }
    }
    EnvRingIndices(ENV_SKY_RINGS, ENV_SKY_RING_VERTICES, indices);
}

// A key already listed gains the weight instead of a second entry, so each key takes one place
// when the heaviest are chosen.
void EnvSkyAddWeight(TArray<EnvWeight>* weights, i32 key, float weight) {
    for (EnvWeight& w : *weights) {
        if (w.key == key) {
            w.weight += weight;
            return;
        }
    }
    weights->Push({key, weight});
}

// The total comes from the caller and must not be zero.
void EnvSkyNormalise(TArray<EnvWeight>* weights, float total) {
    const float f = 1.0f / total;
    for (EnvWeight& w : *weights)
        w.weight *= f;
}

void EnvSkyKeepHeaviest(TArray<EnvWeight>* weights) {
    const u32 n = weights->Count();
    ASSERT(n > 0);
    EnvWeight* w = weights->Ptr();
    for (u32 i = 1; i < n; ++i) {
        const EnvWeight moving = w[i];
        u32 j = i;
        // Insertion sort; the strict comparison is what keeps ties in order.
        for (; j > 0 && w[j - 1].weight < moving.weight; --j)
            w[j] = w[j - 1];
        w[j] = moving;
    }
    if (n > 2) {
        weights->SetCount(2);
        // Weights 0.5, 0.3 and 0.2 become 0.625 and 0.375.
        const float sum = w[0].weight + w[1].weight;
        w[0].weight /= sum;
        w[1].weight /= sum;
    }
}

i32 EnvSkyPackKeys(const TArray<EnvWeight>& weights) {
    u32 packed = 0;
    // Keys 3 and 5 pack to 0x0305; key -1 contributes 0xff.
    for (const EnvWeight& w : weights)
        packed = packed << 8 | (u32(w.key) & 0xffu);
    return i32(packed);
}

void EnvSkyForceRebuild(EnvSky* sky) {
    // Two packed keys fill at most 16 bits, so -2 matches no signature of a trimmed list.
    sky->signature = -2;
}

u8 EnvSkyFixedBlendLevel(float heaviest) {
    // A weight of 0.75 gives 191 and so level 64. The negated test also turns a NaN into 0.
    float scaled = std::floor(heaviest * 255.0f);
    if (!(scaled >= 0.0f))
        scaled = 0.0f;
    if (scaled > 255.0f)
        scaled = 255.0f;
    return u8(255 - i32(scaled));
}

void EnvSkyHazeConstant(float hazeOffset, float hazeDistance, float out[4]) {
    out[0] = hazeDistance == 0.0f ? 1e8f : 1.0f / (hazeDistance * hazeDistance);
    out[1] = -hazeOffset;
    out[2] = 0.0f;
    out[3] = 0.0f;
}

float EnvSkyScrollOffset(float phase) {
    return std::fmod(phase / kTwoPi, 1.0f);
}

float EnvSkyScrollStep(float phase, float speed, float seconds) {
    // At speed 1 the texture offset comes round after 2π x 32, about 201 seconds.
    return phase + speed * 0.03125f * seconds;
}

float EnvSkyUpperScale(float domeScale) {
    // Capped at 0.975, so the upper dome stays within the unscaled one; a dome scale of 0.5 gives
    // 0.75.
    return ((domeScale < 0.95f ? domeScale : 0.95f) + 1.0f) * 0.5f;
}

bool EnvSkySunQuad(const float sunDirection[3], float radius, float sunSize, bool hasTexture,
                   EnvSkyVertex out[4]) {
    if (!hasTexture || sunSize == 0.0f)
        return false;
    const float s = sunSize * ENV_SKY_SUN_SCALE;
    const float* d = sunDirection;
    // The centre lies against the direction vector. Size 0.1 gives a half side of 2500, whatever
    // the radius.
    const float centre[3] = {-d[0] * radius, -d[1] * radius, -d[2] * radius};
    float side[3] = {-d[1], d[0], 0.0f};
    // A sun straight up or down has no horizontal perpendicular: any will do.
    if (side[0] == 0.0f && side[1] == 0.0f)
        side[0] = 1.0f;
    Normalize(side);
    float up[3] = {d[1] * side[2] - d[2] * side[1], d[2] * side[0] - d[0] * side[2],
                   d[0] * side[1] - d[1] * side[0]};
    Normalize(up);
    for (u32 c = 0; c < 4; ++c) {
        const float u = float(c & 1), v = float(c >> 1);
        const float a = (2.0f * u - 1.0f) * s, b = (2.0f * v - 1.0f) * s;
        for (u32 k = 0; k < 3; ++k)
            out[c].position[k] = centre[k] + a * side[k] + b * up[k];
        out[c].color = 0xffffffffu;
        out[c].uv[0] = u;
        out[c].uv[1] = v;
    }
    return true;
}
