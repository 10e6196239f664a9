#pragma once
// UTF-8 / UTF-16 conversions for the App module (stand-ins until the string
// and OS-string modules provide them).
#include "Base/rtl/Types.h"

// Both cut to `cap` units with a terminator; malformed input becomes U+FFFD.
void AppUtf8ToWide(const char* src, char16_t* dst, u32 cap);
void AppWideToUtf8(const char16_t* src, char* dst, u32 cap);
// Characters of a terminated UTF-16 text.
u32 AppWideLen(const char16_t* s);
// Clears memory that held a secret; never optimised away.
void AppWipe(void* p, u64 n);
