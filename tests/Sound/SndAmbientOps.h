#pragma once
// Script voices whose code is their environment value (an i32), for the
// reverb blend without the script interpreter.
#include "Sound/SndVoice.h"

inline const SndScriptOps kSndAmbientOps = {
    [](void* code, const SndVec3*, float, u32) { return code; },
    [](void*, u32* env) {
        *env = 1;
        return 1000u;
    },
    [](void*) {},
    [](void*) { return 0.0f; },
    [](void*, u32) {},
    [](void*) {},
    [](void*, const SndVec3*) {},
    [](void*, float) {},
    [](void*, u32, i32) {},
    [](void* code) { return *static_cast<i32*>(code); },
};
