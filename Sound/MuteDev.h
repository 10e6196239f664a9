#pragma once
// The device that plays nothing but keeps time: sounds advance by the front
// end's frame step at each listener update, so voices end and streams refill
// without audio output.
#include "Sound/SndDevice.h"

SndDevice* MuteDeviceGet();

// Diagnostics for tests: live mute sounds and the scratch buffer's size.
u32 MuteDeviceSoundCount();
u32 MuteDeviceScratchBytes();
