#pragma once
// Calls of the global operator new in the graphics test program, for the
// tests that a steady frame allocates nothing.
#include "Base/rtl/Types.h"

u64 GrTestNewCount();
