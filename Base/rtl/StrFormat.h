#pragma once
// The formatting engine behind the Str printf family, for the library's own
// growable strings: writes what fits in n (terminated when n >= 1) and returns
// the full length of the text without the terminator.
#include <cstdarg>

#include "Base/rtl/Types.h"

u64 StrVFormatA(char* buffer, u32 n, const char* format, va_list args);
u64 StrVFormatW(char16_t* buffer, u32 n, const char16_t* format, va_list args);
