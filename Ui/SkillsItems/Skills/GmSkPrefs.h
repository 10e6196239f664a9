#pragma once
// The enumerated values of the skill lists' value preferences.
#include "Base/rtl/Types.h"

struct GmSkPrefPair {
    u32 a, b;
};

// Keys 16, 17 and 18; any other key has no table and count 0.
const GmSkPrefPair* GmSkListPrefValues(u32 key, u32* count);
