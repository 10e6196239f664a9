#pragma once
// Pieces of the Str module shared between its source files.
#include <cstdarg>

#include "Base/rtl/Types.h"

// The formatting engine: writes what fits in n (terminated when n >= 1) and
// returns the full length of the text without the terminator.
u64 StrVFormatA(char* buffer, u32 n, const char* format, va_list args);
u64 StrVFormatW(char16_t* buffer, u32 n, const char16_t* format, va_list args);

// The token reader behind StrTokenW: stores what fits in n and returns the
// full length of the token; *found tells whether a token was read.
u32 StrTokenReadW(const char16_t** cursor, char16_t* out, u32 n, const char16_t* delimiters,
                  bool* found);
