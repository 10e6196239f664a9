#pragma once
// The critically damped spring that eases the map cameras; the store's
// panels and highlights step the same spring.

// One step of dt seconds toward the target.
void MapSpringStep(float smoothTime, float* value, float target, float* velocity, float dt);
