#pragma once
// The number of open handles of every type, for checks that a stay leaves
// nothing behind.
#include "Base/rtl/Types.h"

u32 HandleLiveCount();
