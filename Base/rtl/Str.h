#pragma once
// String library: UTF-16 (W) and 8-bit (A) routines. Sizes (n) count the
// characters of a buffer including the terminator; every routine that writes
// into a caller's buffer cuts what does not fit and terminates when n >= 1.
#include <cstdarg>

#include "Base/rtl/Types.h"

constexpr u32 STR_UNBOUNDED = 0xFFFFFFFF;

// Lengths, sizes, search.
u32 StrLenA(const char* s);
u32 StrLenW(const char16_t* s);
u32 StrBytesA(const char* s);      // length + 1
u32 StrBytesW(const char16_t* s);  // 2 * length + 2
// First c among at most max characters; the terminator ends the search and is
// itself found when c is 0.
const char* StrFindCharA(const char* s, char c, u32 max = STR_UNBOUNDED);
const char16_t* StrFindCharW(const char16_t* s, char16_t c, u32 max = STR_UNBOUNDED);
const char* StrFindLastCharA(const char* s, char c);
const char16_t* StrFindLastCharW(const char16_t* s, char16_t c);
const char* StrFindA(const char* s, const char* sub);
const char16_t* StrFindW(const char16_t* s, const char16_t* sub);
const char* StrFindIA(const char* s, const char* sub);
const char16_t* StrFindIW(const char16_t* s, const char16_t* sub);
char StrHexDigit(u32 v);
// Exactly size bytes written as two hex digits each and nothing after them;
// false (out partly written) otherwise.
bool StrHexToBytesW(const char16_t* text, u8* out, u32 size);
char16_t StrCharLowerW(char16_t c);  // A-Z and Latin-1 capitals

// Comparisons return -1, 0 or 1. Only A-Z fold in the I forms. 8-bit units
// compare as signed bytes, UTF-16 units as unsigned.
int StrCmpA(const char* a, const char* b, u32 max = STR_UNBOUNDED);
int StrCmpIA(const char* a, const char* b, u32 max = STR_UNBOUNDED);
int StrCmpW(const char16_t* a, const char16_t* b, u32 max = STR_UNBOUNDED);
int StrCmpIW(const char16_t* a, const char16_t* b, u32 max = STR_UNBOUNDED);

// Copy and append.
void StrCopyA(char* dst, const char* src, u32 n);
void StrCopyW(char16_t* dst, const char16_t* src, u32 n);
u32 StrCopyCountW(char16_t* dst, const char16_t* src, u32 n);
void StrCopyLowerW(char16_t* dst, const char16_t* src, u32 n);
void StrLowerW(char16_t* buffer, u32 n);
char* StrAppendA(char* dst, const char* src, u32 n);  // returns the new end
char16_t* StrAppendW(char16_t* dst, const char16_t* src, u32 n);
char* StrDupA(const char* s);  // MemFree the result
char16_t* StrDupW(const char16_t* s);

// printf-style formatting. In an 8-bit format "%s" is 8-bit text and "%S"
// UTF-16; in a UTF-16 format the reverse ("%hs" and "%ls" are explicit).
// "%l" is 32 bits wide as on the original platform; use "%ll" or "%I64" for
// 64-bit values and "%z"/"%I" for sizes. "%n" is not supported. Text of the
// other width maps through Latin-1; wider units show as '?' in 8-bit output.
// Returns the length written; when cut, n - 1. n = 0 writes nothing.
u32 StrPrintfA(char* buffer, u32 n, const char* format, ...);
u32 StrPrintfW(char16_t* buffer, u32 n, const char16_t* format, ...);
u32 StrVPrintfA(char* buffer, u32 n, const char* format, va_list args);
u32 StrVPrintfW(char16_t* buffer, u32 n, const char16_t* format, va_list args);

// Conversions in the C locale, with the C library's strtol/strtoul/wcstod
// rules on 32-bit longs (out-of-range values saturate). end may be null.
i32 StrToIntA(const char* s, const char** end);
i32 StrToIntAutoW(const char16_t* s, const char16_t** end);
u32 StrToUIntA(const char* s, const char** end, u32 base);
u32 StrToIntW(const char16_t* s, const char16_t** end, u32 base);
double StrToFloatW(const char16_t* s, const char16_t** end);
// Each code unit on its own (surrogates become 3-byte sequences); stops before
// a character that would not fit with the terminator. n is in bytes.
u32 StrWideToUtf8(char* dst, const char16_t* src, u32 n);
u32 StrUtf8MaxBytes(const char16_t* s);  // 3 * length + 1
// UTF-8 form of one code point (at most 0x10FFFF) into out[0..3]; returns
// its length, 1 to 4.
u32 StrUtf8EncodeChar(u32 c, char* out);

// Character classes.
char16_t StrCharUpper(char16_t c);  // a-z only
char16_t StrCharLower(char16_t c);  // A-Z only
int StrCharIsLetter(char16_t c);
int StrCharRange(char16_t c);  // -1 when in none of the ranges

// Quoted-token reader. A double quote opens a quoted token only when it is one
// of the delimiters; inside, only the closing quote ends the token.
bool StrTokenW(const char16_t** cursor, char16_t* out, u32 n, const char16_t* delimiters);

// String hashes; max STR_UNBOUNDED runs to the terminator. StrHashIW folds
// a-z to upper case.
u32 StrHashA(const char* s, u32 max = STR_UNBOUNDED);
u32 StrHashW(const char16_t* s, u32 max = STR_UNBOUNDED);
u32 StrHashIW(const char16_t* s, u32 max = STR_UNBOUNDED);
