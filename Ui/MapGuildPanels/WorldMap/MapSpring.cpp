// Fixed float steps: the program's answers are compared with a reference.
#include "Ui/MapGuildPanels/WorldMap/MapSpring.h"

void MapSpringStep(float smoothTime, float* value, float target, float* velocity, float dt) {
    // No time passes: target + (value - target) may round away from value.
    if (dt == 0.0f)
        return;
    const float w = 2.0f / smoothTime;
    const float x = w * dt;
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float d = *value - target;
    const float t = (*velocity + w * d) * dt;
    *value = target + (d + t) * e;
    *velocity = (*velocity - w * t) * e;
}
