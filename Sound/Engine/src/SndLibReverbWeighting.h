#pragma once
// Blending of 3D reverbs into the main reverb's properties: millibel levels
// blended as amplitudes, reference frequencies as logarithms, the rest as
// plain weighted values; and the gain and weight a listener gives a reverb.
#include "Sound/Engine/src/SndLibReverbProperties.h"

struct SndLibReverbSum {
    float room = 0, roomHf = 0, roomLf = 0, reflections = 0, reverb = 0;
    float decayTime = 0, decayHfRatio = 0, reflectionsDelay = 0, reverbDelay = 0;
    float roomRolloffFactor = 0, diffusion = 0, density = 0;
    float hfReference = 0, lfReference = 0;
};

void SndLibReverbAccumulateAll(SndLibReverbSum* sum, const SndLibReverbProperties& p, float weight);
void SndLibReverbAccumulateRoom(SndLibReverbSum* sum, const SndLibReverbProperties& p, float weight);
// Fields that are not blended come out 0; setting the record clamps them.
void SndLibReverbFinish(const SndLibReverbSum& sum, SndLibReverbProperties* out, float scale);

struct SndLibReverbPlace {
    bool is3d = false;
    float position[3] = {0, 0, 0};
    float minDistance = 0, maxDistance = 0, range = 0;
};
void SndLibReverb3dGain(const SndLibReverbPlace& place, const float listener[3], float* gain, float* weight);
