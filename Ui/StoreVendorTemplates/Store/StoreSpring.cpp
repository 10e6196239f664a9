/*
 * Moves eased values toward their targets by handing them to MapSpringStep, which updates value
 * and velocity through the pointers passed.
 */
#include "Ui/StoreVendorTemplates/Store/StoreSpring.h"

void StoreSpringStep(StoreSpring* s, float dt) { MapSpringStep(s->smoothTime, &s->value, s->target, &s->velocity, dt); }

void StoreSpringStepN(float smoothTime, float* values, const float* targets, float* velocities, u32 n, float dt) {
    for (u32 i = 0; i < n; ++i)
        MapSpringStep(smoothTime, &values[i], targets[i], &velocities[i], dt);
}
