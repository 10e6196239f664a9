#pragma once
// Critically damped springs: a value follows its target with smoothing time
// T (seconds); every component steps by the same closed form.
#include "Base/rtl/Types.h"

template <u32 N>
struct PostProcSpring {
    float time = 1.0f;
    float value[N] = {};
    float target[N] = {};
    float velocity[N] = {};

    void Step(float dt) {
        const float w = 2.0f / time;
        const float k = w * dt;
        const float e = 1.0f / (1.0f + k + k * k / 2.0f + k * k * k / 6.0f);
        for (u32 i = 0; i < N; ++i) {
            const float c = value[i] - target[i];
            const float q = (velocity[i] + w * c) * dt;
            velocity[i] = (velocity[i] - w * q) * e;
            value[i] = target[i] + (c + q) * e;
        }
    }
    // Starts at the target, at rest.
    void Jump() {
        for (u32 i = 0; i < N; ++i) {
            value[i] = target[i];
            velocity[i] = 0;
        }
    }
};
