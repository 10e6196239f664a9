#pragma once
// The device hook: the engine keeps its own handle on the device the frame
// system started with, validates it at once, and lets go of it when the
// interactive event context ends.
#include "Engine/Graphics/GrDev.h"

// Once per run; a second call while a device is held is fatal.
void EvtGrSetDevice(HGrDevice device);
// The event system's close hook; nobody else calls it.
void EvtGrCloseDevice();

// For tests: the handle the hook holds, null when none.
HGrDevice EvtGrHeldDevice();
