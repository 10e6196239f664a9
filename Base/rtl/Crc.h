#pragma once
// CRC-32, reflected polynomial 0xEDB88320, complemented on entry and exit.
#include "Base/rtl/Types.h"

// Continues a running CRC; 0 starts a new one. Null data with n > 0 is fatal.
u32 Crc32(u32 crc, const void* data, u32 n);
