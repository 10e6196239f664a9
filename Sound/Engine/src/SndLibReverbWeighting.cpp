/*
 * Blends several reverb records into one and works out how strongly a listener gets a placed
 * reverb. The caller starts from a zeroed sum, adds each record with its weight, then has the sum
 * turned back into a record. The weights are not counted here, so the scale passed at the end has
 * to be the reciprocal of their total for the result to be an average.
 */
#include "Sound/Engine/src/SndLibReverbWeighting.h"

#include <cmath>
#include <cstring>

namespace {

float Amplitude(int32_t mB) {
    return std::exp(0.002f * float(mB));
}

float Log(float v) {
    return v > 0.0f ? std::log(v) : 0.0f;
}

// Undoes Amplitude, 500 being the reciprocal of 0.002. A sum that is zero or not a number has no
// usable logarithm and gives the floor of -10000.
int32_t Millibels(float sum, float scale) {
    if (!(sum > 0.0f))
        return -10000;
    // The scale divides the blended amplitude: equal levels blend to themselves.
    return int32_t(500.0f * std::log(scale * sum) + 0.5f);
}

}  // namespace

void SndLibReverbAccumulateAll(SndLibReverbSum* s, const SndLibReverbProperties& p, float w) {
    s->room += w * Amplitude(p.room);
    s->roomHf += w * Amplitude(p.roomHf);
    s->roomLf += w * Amplitude(p.roomLf);
    s->reflections += w * Amplitude(p.reflections);
    s->reverb += w * Amplitude(p.reverb);
    s->decayTime += w * p.decayTime;
    s->decayHfRatio += w * p.decayHfRatio;
    s->reflectionsDelay += w * p.reflectionsDelay;
    s->reverbDelay += w * p.reverbDelay;
    s->roomRolloffFactor += w * p.roomRolloffFactor;
    s->diffusion += w * p.diffusion;
    s->density += w * p.density;
    // Summing logarithms gives a geometric mean: 1000 and 4000 at equal weight blend to 2000, not
    // 2500.
    if (p.hfReference > 0.0f)
        s->hfReference += w * Log(p.hfReference);
    if (p.lfReference > 0.0f)
        s->lfReference += w * Log(p.lfReference);
}

void SndLibReverbAccumulateRoom(SndLibReverbSum* s, const SndLibReverbProperties& p, float w) {
    s->room += w * Amplitude(p.room);
}

void SndLibReverbFinish(const SndLibReverbSum& s, SndLibReverbProperties* out, float scale) {
    std::memset(out, 0, sizeof *out);
    out->room = Millibels(s.room, scale);
    out->roomHf = Millibels(s.roomHf, scale);
    out->roomLf = Millibels(s.roomLf, scale);
    out->reflections = Millibels(s.reflections, scale);
    out->reverb = Millibels(s.reverb, scale);
    out->decayTime = scale * s.decayTime;
    out->decayHfRatio = scale * s.decayHfRatio;
    out->reflectionsDelay = scale * s.reflectionsDelay;
    out->reverbDelay = scale * s.reverbDelay;
    out->roomRolloffFactor = scale * s.roomRolloffFactor;
    out->diffusion = scale * s.diffusion;
    out->density = scale * s.density;
    // With nothing accumulated the exponent is 0, so both references come out as 1 rather than 0.
    out->hfReference = std::exp(scale * s.hfReference);
    out->lfReference = std::exp(scale * s.lfReference);
}

void SndLibReverb3dGain(const SndLibReverbPlace& place, const float listener[3], float* gain, float* weight) {
    *gain = 1.0f;
    *weight = 1.0f;
    if (!place.is3d)
        return;
    const float dx = listener[0] - place.position[0];
    const float dy = listener[1] - place.position[1];
    const float dz = listener[2] - place.position[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d <= place.minDistance)
        return;
    if (d >= place.maxDistance) {
        *gain = 0.0f;
        *weight = 0.0f;
        return;
    }
    if (place.range > 0.0f) {
        // With a minimum of 10 and a range of 20, a distance of 20 gives t = 0.5, a gain of about
        // 0.032 and a weight of 0.5.
        const float t = (d - place.minDistance) / place.range;
        *gain = std::pow(10.0f, -3.0f * t);
        *weight = 1.0f - t;
    }
}
