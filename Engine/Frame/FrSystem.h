#pragma once
// The frame system: driven by the interactive event context, whose tick,
// render, input, display and application events it turns into frame
// messages and broadcasts.
#include "Engine/Frame/FrGraphics.h"

// Once per process, on the interactive thread inside its event context.
void FrSystemInit(HGrDevice device);
void FrSystemShutdown();  // nothing when not initialised

// wparam of broadcast 55 (tick).
struct FrTickRecord {
    float step;  // smoothed, seconds
    float raw;
};
// wparam of broadcast 54 (a frame is about to be drawn).
struct FrRenderRecord {
    float step;
    float raw;
    HGrDevice device;
};
// wparam of broadcast 60: an application event posted to the interface.
struct FrAppEventRecord {
    u32 code;
    u32 data;
    u32 size;  // bytes at `extra`
    const void* extra;
};
// wparam of broadcast 56: the input method's language kind changed.
struct FrImeLanguageRecord {
    u32 previous;
    u32 current;
};

// The capture size of replayed runs.
constexpr u32 FR_CAPTURE_WIDTH = 640;
constexpr u32 FR_CAPTURE_HEIGHT = 480;

// For tests: the steps of the last tick, and the smoothing state.
struct FrSystemSteps {
    float raw, smoothed;
    float mean, carried;
    float paused;  // time held while the screen had no size
};
FrSystemSteps FrSystemGetSteps();
