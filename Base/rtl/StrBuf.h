#pragma once
// Growable strings: a TArray of characters whose count includes the
// terminator (an empty array is the empty string too).
#include <cstdarg>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// Append formatted text (the Str printf language); returns its length.
u32 StrBufPrintfA(TArray<char>* str, const char* format, ...);
u32 StrBufVPrintfA(TArray<char>* str, const char* format, va_list args);
u32 StrBufPrintfW(TArray<char16_t>* str, const char16_t* format, ...);

// StrTokenW into an empty growable string, without a size limit.
bool StrTokenArrayW(const char16_t** cursor, TArray<char16_t>* out, const char16_t* delimiters);

// The clipboard's text, at most n - 1 characters, into an empty growable
// string; returns the characters written including the terminator (1 when
// the clipboard holds no text).
u32 StrClipboardGetW(TArray<char16_t>* out, u32 n);
// Replaces the clipboard's text; 0 when the clipboard could not be opened.
int StrClipboardSetW(const char16_t* text);
