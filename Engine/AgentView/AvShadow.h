#pragma once
// The shadow mode of the agent shadows.
#include "Base/rtl/Types.h"

u32 AvShadowGetMode();
void AvShadowSetMode(u32 mode);
