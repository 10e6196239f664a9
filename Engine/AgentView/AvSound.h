#pragma once
// Sounds the views play from a model's own sound list.
#include "Engine/AgentView/AvSeam.h"

// A random sound of the model for impact key `index` (0..2) at the point;
// one-shot 3D flags, louder when `loud`.
void AvSoundPlayModelSound(HModel model, u32 index, const float position[3], u32 loud);
