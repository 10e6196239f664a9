#pragma once
// The shared answer of tooltip content procedures to the class query
// (message 4): their base is the skinned tooltip frame.
#include "Engine/Frame/Fr.h"

void FrBaseIsUiCtlTip(FrClassQuery* query);
