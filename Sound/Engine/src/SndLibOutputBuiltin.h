#pragma once
// The outputs that need no sound device: the real-time no-sound output, the
// non-real-time one and the WAV writer.
#include "Sound/Engine/src/SndLibOutput.h"

const SndLibOutputDescription* SndLibOutputNoSoundDescription();
const SndLibOutputDescription* SndLibOutputNoSoundNrtDescription();
const SndLibOutputDescription* SndLibOutputWavWriterDescription();

// The WAV writer's header, written at start and again at stop.
constexpr uint32_t kSndLibWavHeaderBytes = 68;
void SndLibWavWriterHeader(uint8_t (&header)[kSndLibWavHeaderBytes], uint32_t format, int32_t channels,
                           int32_t rate, uint32_t bits, uint32_t dataBytes);

// Entry points the three share: one driver, capability bits ORed with 0xFC.
SndLibResult SndLibOutputOneDriver(SndLibOutputState* state, int32_t* count);
SndLibResult SndLibOutputNoSoundDriverName(SndLibOutputState* state, int32_t index, char* name, int32_t length);
SndLibResult SndLibOutputDeviceFreeCaps(SndLibOutputState* state, int32_t index, uint32_t* caps);
