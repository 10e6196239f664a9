#pragma once
// The frame framework's graphics calls on the real engine.
#include "Engine/Graphics/GrDev.h"

// Installs the table with the device the frame system starts with; null
// removes it and lets the device go.
void UiFrameGraphicsInstall(HGrDevice device);
// The table itself, for callers that wrap some of its calls.
struct FrGraphicsOps;
const FrGraphicsOps* UiFrameGraphicsOps();
