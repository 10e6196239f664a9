/*
 * Computes the cloud disc's mesh, the cloud alpha bytes, the scroll and the sun directions as
 * plain arithmetic on the caller's arrays, keeping no state between calls. Cloud alpha has two
 * separate sources: EnvCloudAlphaByte fades one texel by the terrain under it, while
 * EnvCloudLayerAlpha fades a whole layer as the camera nears its height. Both clamp before the
 * cast to a byte.
 */
#include "Engine/Map/EnvCloud.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kThirdPi = 1.04719755119659774615f;

}  // namespace

void EnvCloudBuildDisc(EnvSkyVertex vertices[ENV_CLOUD_VERTICES], u16 indices[ENV_CLOUD_INDICES]) {
    // The last vertex of a ring repeats the first one's position, so 24 vertices make the 23
    // segments that ENV_CLOUD_INDICES allows for.
    const u32 seam = ENV_CLOUD_RING_VERTICES - 1;
    for (u32 k = 0; k < ENV_CLOUD_RINGS; ++k) {
        const float d = float(k) / float(ENV_CLOUD_RINGS - 1);
        // The outer ring is fully transparent.
        const u32 alpha = u32((1.0f - d * d) * 255.0f);
        for (u32 i = 0; i < ENV_CLOUD_RING_VERTICES; ++i) {
            const float angle = kTwoPi * float(i) / float(seam);
            const float c = std::cos(angle), s = std::sin(angle);
            EnvSkyVertex& out = vertices[k * ENV_CLOUD_RING_VERTICES + i];
            out.position[0] = c * d * ENV_CLOUD_DISC_RADIUS;
            out.position[1] = s * d * ENV_CLOUD_DISC_RADIUS;
            out.position[2] = 0.0f;
            out.color = alpha << 24 | 0xffffffu;
            out.uv[0] = c * d * 0.5f;
            out.uv[1] = s * d * 0.5f;
        }
    }
    EnvRingIndices(ENV_CLOUD_RINGS, ENV_CLOUD_RING_VERTICES, indices);
}

u8 EnvCloudAlphaByte(float altitude, float fade, float height) {
    // Opaque up to height f, then linear down to zero at the altitude. With altitude 1000 and fade
    // 0.25, g is 250 and f is 500; terrain 750 high gives t = 0.5 and byte 127.
    const float g = altitude * fade;
    const float f = altitude - 2.0f * g;
    float alpha = 1.0f;
    if (-height > f) {
        const float t = (-height - f) / (2.0f * g);
        alpha = 1.0f - (t < 1.0f ? t : 1.0f);
    }
    // Heights from the terrain are outside data: NaN and stray signs stay in range.
    if (!(alpha >= 0.0f))
        alpha = 0.0f;
    if (alpha > 1.0f)
        alpha = 1.0f;
    return u8(alpha * 255.0f);
}

void EnvCloudScroll(float scroll[2], float seconds, const float wind[3], float speedSum) {
    scroll[0] += seconds * wind[0] * 0.01f * speedSum;
    scroll[1] += seconds * wind[1] * 0.01f * speedSum;
}

u8 EnvCloudLayerAlpha(float cameraZ, float altitude, float opacity, float weight) {
    // Full strength from 500 units away, falling with the square of the distance: 250 units off,
    // near is 0.5, so opacity and weight 1 give byte 63.
    float near = std::fabs(-cameraZ - altitude) * 0.002f;
    if (near > 1.0f)
        near = 1.0f;
    float a = near * near * opacity * weight * 255.0f;
    if (!(a >= 0.0f))
        a = 0.0f;
    if (a > 255.0f)
        a = 255.0f;
    return u8(a);
}

void EnvSunDirection(float elevation, float out[3]) {
    out[0] = std::cos(elevation);
    out[1] = 0.0f;
    out[2] = std::sin(elevation);
}

void EnvSunHighlightDirection(const float view[3], float out[3]) {
    const float r[3] = {-view[0], -view[1], -view[2]};
    float axis[3] = {view[1], -view[0], 0.0f};
    const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
    // The negated test also catches NaN, so the divisions below only see a positive length.
    if (!(len > 0.0f)) {
        // Looking straight up or down: no horizontal axis, no rotation.
        out[0] = r[0];
        out[1] = r[1];
        out[2] = r[2];
        return;
    }
    axis[0] /= len;
    axis[1] /= len;
    // Rodrigues: r cos + (k x r) sin + k (k . r)(1 - cos).
    const float c = std::cos(kThirdPi), s = std::sin(kThirdPi);
    const float kr[3] = {axis[1] * r[2] - axis[2] * r[1], axis[2] * r[0] - axis[0] * r[2],
                         axis[0] * r[1] - axis[1] * r[0]};
    const float kdr = axis[0] * r[0] + axis[1] * r[1] + axis[2] * r[2];
    for (u32 k = 0; k < 3; ++k)
        out[k] = r[k] * c + kr[k] * s + axis[k] * kdr * (1.0f - c);
}
