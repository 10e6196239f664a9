#pragma once
// What a 3D channel works out from the listeners once per update or when a
// 3D value changes: distance volume, cone volume and doppler pitch, and
// occlusion moving toward its target.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibSystem.h"

struct SndLibRolloffPoint;

struct SndLibChannel3d {
    uint32_t mode = 0;  // of the sound played
    SndLibVector position, velocity;
    SndLibVector coneOrientation{0.0f, 0.0f, 1.0f};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    const SndLibRolloffPoint* rolloff = nullptr;
    int32_t rolloffCount = 0;
    float dopplerLevel = 1.0f;
    bool changed = true;  // 3D values changed since the last computation

    float distance = 0.0f;  // to the nearest listener
    float distanceVolume = 1.0f;
    float coneVolume = 1.0f;
    float dopplerPitch = 1.0f;
};

// The computation for `elapsedMs`; nothing changes when neither the channel
// nor any listener moved.
void SndLibChannel3dCompute(const SndLibSystem* system, SndLibChannel3d* channel, uint32_t elapsedMs,
                            uint32_t handle = 0, SndLibRolloffFn rolloff = nullptr);

// Moves `current` toward `target` by elapsedMs x 0.002, not past it; a
// paused channel jumps.
float SndLibOcclusionStep(float current, float target, uint32_t elapsedMs, bool paused);
