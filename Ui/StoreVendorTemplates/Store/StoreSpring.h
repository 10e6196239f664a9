#pragma once
// The critically damped spring that eases the store's panels, highlights and
// flying items: the map cameras' spring.
#include "Base/rtl/Types.h"
#include "Ui/MapGuildPanels/WorldMap/MapSpring.h"

struct StoreSpring {
    float smoothTime;
    float value;
    float target;
    float velocity;
};

// One step of dt seconds toward the target.
void StoreSpringStep(StoreSpring* spring, float dt);

// The same step on each of n components sharing one time constant.
void StoreSpringStepN(float smoothTime, float* values, const float* targets, float* velocities, u32 n, float dt);
