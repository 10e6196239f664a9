#pragma once
// The game's slider: a framed track and a round thumb, greyed while the
// slider is disabled.
#include "Engine/Frame/Fr.h"

u32 UiCtlSliderSkinProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
