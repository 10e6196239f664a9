#pragma once
// The value setter of the template windows' controls: class message 66.
#include "Engine/Frame/Fr.h"

inline u32 CtlSetValue(FrHandle control, i32 value) {
    return FrFrameSend(control, 66, FrParam(value), 0);
}
