#pragma once
// The "SFX Reverb" unit: room properties applied to the reverb engine at the
// start of each block.
#include "Sound/Engine/src/SndLibDsp.h"

class aSfxDsp;

SndLibDspDescription* SndLibDspSfxReverbDescription();

// What the tests look at: the unit's engine, its dry gain, and the pole of
// the one-pole lowpass with gain `g` at `f` Hz.
aSfxDsp* SndLibDspSfxReverbEngine(SndLibDsp* unit);
float SndLibDspSfxReverbDryGain(SndLibDsp* unit);
float SndLibDspSfxReverbHfPole(float g, float f, float rate);
