#pragma once
// Text conversions between UTF-16 and the system's code pages, and the
// settings taken from the user's locale.
#include <string>
#include <string_view>

#include "Base/rtl/Types.h"

constexpr u32 OS_CP_UTF8 = 65001;
// The 8-bit code page of this system: names, ANSI text files.
constexpr u32 OS_CP_ANSI = OS_CP_UTF8;

// Cut at size - 1 and terminated when the text does not fit, never inside a
// character; a character the code page lacks becomes '?'. A size of
// 0xFFFFFFFF or a null output is fatal. Return the units written without the
// terminator.
u32 OsWideToCodePage(char* out, const char16_t* text, u32 size, u32 codePage);
u32 OsCodePageToWide(char16_t* out, const char* text, u32 size, u32 codePage);
u32 OsWideToAnsi(char* out, const char16_t* text, u32 size);
u32 OsAnsiToWide(char16_t* out, const char* text, u32 size);

// For names handed to the platform layer (lone surrogates become U+FFFD).
std::string OsWideToUtf8(std::u16string_view text);
std::u16string OsUtf8ToWide(std::string_view text);

// The system's text for an error code from the platform layer, line breaks
// as spaces. size 0 is fatal.
void OsFormatSystemMessage(u32 error, u32 size, char16_t* out);

// 1 for 1252, 2 for 949, 3 for 950, 4 for 936, 5 for 932, 6 for 1250,
// 7 for 1251, else 0.
u32 OsCodePageIdOf(u32 codePage);
u32 OsGetCodePageId();

// Text languages: 0 English (and every language without its own), 1 Korean,
// 2 French, 3 German, 4 Italian, 5 Spanish, 6 Traditional Chinese,
// 7 Simplified Chinese, 8 Japanese, 9 Polish, 10 Russian.
u32 OsLanguageFromLocale(const char* locale);  // "zh_CN.UTF-8" and the like
u32 OsGetDefaultLanguage();
// 0 for the United States and Canada, 1 for Korea, else -1.
i32 OsRegionFromLocale(const char* locale);
i32 OsGetCountryRegion();

void OsGetUserName(u32 size, char16_t* out);      // up to 256 characters
void OsGetComputerName(u32 size, char16_t* out);  // up to 15 characters
