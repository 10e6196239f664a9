/*
 * Turns a 3D channel's position, cone and velocity into distance volume, cone volume and doppler
 * pitch, and stores them back in the channel. The compute function walks the system's listeners,
 * lets the nearest one set the distance volume through DistanceVolume, and writes the three
 * factors together after the loop. Occlusion is separate: its step function holds no state, so the
 * caller keeps the value and passes it in again.
 */
#include "Sound/Engine/src/SndLibChannel3d.h"

#include <algorithm>
#include <cmath>

#include "Sound/Engine/src/SndLibSound.h"

namespace {

SndLibVector Sub(const SndLibVector& a, const SndLibVector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Length(const SndLibVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The first law that applies wins: callback, custom curve, linear, then inverse distance. NaN
// becomes silence and other results end up in 0..1, so a callback's return value needs no range of
// its own.
float DistanceVolume(const SndLibChannel3d& c, float d, uint32_t handle, SndLibRolloffFn fn, float rolloffScale) {
    float v = 1.0f;
    bool clamp = true;
    if (fn) {
        v = fn(handle, d);
    } else if (c.mode & kSndLibModeCustomRolloff) {
        if (c.rolloff && c.rolloffCount > 0) {
            const SndLibRolloffPoint* p = c.rolloff;
            const int32_t n = c.rolloffCount;
            if (d >= p[n - 1].distance) {
                v = p[n - 1].volume;
            } else {
                // Points must ascend by distance. Between (10, 1.0) and (20, 0.5), d = 15 gives
                // 0.75. Two points at one distance can't match as a pair, so the divisor is not
                // zero. Nearer than the first point, v stays 1.
                for (int32_t i = 1; i < n; ++i)
                    if (p[i - 1].distance <= d && d < p[i].distance) {
                        v = p[i - 1].volume +
                            (p[i].volume - p[i - 1].volume) * (d - p[i - 1].distance) / (p[i].distance - p[i - 1].distance);
                        break;
                    }
            }
        }
    } else {
        d = std::clamp(d, c.minDistance, c.maxDistance);
        if (c.mode & kSndLibModeLinearRolloff) {
            const float range = c.maxDistance - c.minDistance;
            if (range > 0.0f)
                v = (c.maxDistance - d) / range;
            else
                clamp = false;
        } else {
            // The scale stretches only the part beyond minDistance: with minimum 1, scale 2 and d
            // = 3, d becomes 5 and the volume 0.2.
            if (d > c.minDistance && rolloffScale != 1.0f)
                d = c.minDistance + rolloffScale * (d - c.minDistance);
            v = c.minDistance / std::max(d, 1e-6f);
        }
    }
    if (std::isnan(v))
        return 0.0f;
    return clamp ? std::clamp(v, 0.0f, 1.0f) : v;
}

}  // namespace

void SndLibChannel3dCompute(const SndLibSystem* s, SndLibChannel3d* c, uint32_t a, uint32_t handle,
                            SndLibRolloffFn rolloffFn) {
    if (!(c->mode & kSndLibModeThreeD))
        return;
    float distanceVolume = 1.0f, coneVolume = 1.0f, pitch = 1.0f;
    float nearest = 1e9f;
    const bool flipZ = (s->m_initFlags & kSndLibInitRightHanded) != 0;
    const bool headRelative = (c->mode & kSndLibModeHeadRelative) != 0;
    for (int32_t l = 0; l < s->m_listenerCount; ++l) {
        const SndLibListener& listener = s->m_listeners[l];
        if (!c->changed && !listener.moved)
            return;
        const float doppler = s->m_dopplerScale * c->dopplerLevel;
        SndLibVector rel = headRelative ? c->position : Sub(c->position, listener.position);
        if (flipZ)
            rel.z = -rel.z;
        const float d = Length(rel);
        if (d < nearest) {
            nearest = d;
            c->distance = d;
            distanceVolume = DistanceVolume(*c, d, handle, rolloffFn, s->m_rolloffScale);
        }
        if (c->coneInside < 360.0f || c->coneOutside < 360.0f) {
            float g = 0.0f;
            if (d > 0.0f) {
                SndLibVector o = c->coneOrientation;
                if (flipZ)
                    o.z = -o.z;
                // rel points from listener to source, hence the minus sign. The result is linear
                // in the cosine, not the angle: 0 with the listener straight ahead, 180 side-on,
                // 360 behind.
                const float k = std::clamp(-(o.x * rel.x / d + o.y * rel.y / d + o.z * rel.z / d), -1.0f, 1.0f);
                g = (1.0f - k) * 180.0f;
            }
            if (g < c->coneInside) {
                coneVolume = 1.0f;
            } else if (g >= c->coneOutside) {
                coneVolume = c->coneOutsideVolume;
            } else {
                // Here coneInside <= g < coneOutside, so the divisor is positive. Inside 90,
                // outside 270, outside volume 0.2 and g = 180 give f = 0.5 and volume 0.6.
                const float f = (g - c->coneInside) / (c->coneOutside - c->coneInside);
                coneVolume = f * c->coneOutsideVolume + (1.0f - f);
            }
        }
        if (doppler > 0.0f && s->m_listenerCount == 1) {
            // Times outside 1 to 1000 ms count as one second, which also keeps t from being zero
            // in the division below.
            const float t = (a >= 1 && a <= 1000) ? float(a) / 1000.0f : 1.0f;
            const SndLibVector sourcePrev{c->position.x - t * c->velocity.x, c->position.y - t * c->velocity.y,
                                          c->position.z - t * c->velocity.z};
            SndLibVector relPrev = sourcePrev;
            if (!headRelative) {
                const SndLibVector listenerPrev{listener.position.x - t * listener.velocity.x,
                                                listener.position.y - t * listener.velocity.y,
                                                listener.position.z - t * listener.velocity.z};
                relPrev = Sub(sourcePrev, listenerPrev);
            }
            const float dPrev = Length(relPrev);
            const float speed = s->m_distanceFactor * 340.0f;
            // With distance factor and doppler at 1, a source receding at 34 units a second gives
            // (340 - 34) / 340 = 0.9; an approaching one gives more than 1.
            pitch = (speed - (d - dPrev) / t * doppler) / speed;
        }
        pitch = std::max(pitch, 1e-6f);
    }
    c->distanceVolume = distanceVolume;
    c->coneVolume = coneVolume;
    c->dopplerPitch = pitch;
}

float SndLibOcclusionStep(float current, float target, uint32_t a, bool paused) {
    if (paused)
        return target;
    if (current == target || a == 0)
        return current;
    // 16 ms moves the value by 0.032, so going from 0 to 1 takes 500 ms.
    const float step = float(a) * 0.002f;
    return current < target ? std::min(current + step, target) : std::max(current - step, target);
}
