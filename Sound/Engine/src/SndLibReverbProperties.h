#pragma once
// The reverb property record, as stored and as passed to the outputs.
#include <cstdint>

struct SndLibReverbProperties {
    int32_t instance;
    int32_t environment;  // -1: off
    float environmentSize;
    float environmentDiffusion;
    int32_t room;
    int32_t roomHf;
    int32_t roomLf;
    float decayTime;
    float decayHfRatio;
    float decayLfRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionHf;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    float diffusion;
    float density;
    uint32_t flags;
};
static_assert(sizeof(SndLibReverbProperties) == 124);

// The record that turns a reverb off.
constexpr SndLibReverbProperties kSndLibReverbOff = {
    0,    -1,    7.5f,         1.0f,   -10000, -10000, 0,     1.0f,  1.0f,  1.0f, -2602,
    0.007f, {0.0f, 0.0f, 0.0f}, 200,   0.011f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f,
    -5.0f, 5000.0f, 250.0f,     0.0f,  0.0f,   0.0f,   0x33F};

// One channel's send record to one reverb instance; the flags' bits
// 0x10, 0x20 and 0x40 name instances 1, 2 and 3 when the record is passed.
struct SndLibReverbChannelProperties {
    int32_t direct;
    int32_t directHf;
    int32_t room;
    int32_t roomHf;
    int32_t obstruction;
    float obstructionLfRatio;
    int32_t occlusion;
    float occlusionLfRatio;
    float occlusionRoomRatio;
    float occlusionDirectRatio;
    int32_t exclusion;
    float exclusionLfRatio;
    int32_t outsideVolumeHf;
    float dopplerFactor;
    float rolloffFactor;
    float roomRolloffFactor;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(SndLibReverbChannelProperties) == 72);
