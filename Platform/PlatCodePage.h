#pragma once
// Conversions between UTF-16 and the Windows code pages the program knows
// (1250, 1251, 1252, 932, 936, 949, 950) and UTF-8 (65001).
#include <cstdint>
#include <string>

bool PlatCodePageSupported(uint32_t codePage);
// One character (one unit, or a surrogate pair as two) into out; returns the
// bytes written, or -1 when the code page cannot express it.
int PlatCodePageEncodeChar(uint32_t codePage, const char16_t* unit, uint32_t units, char* out,
                           uint32_t cap);
// Whole text; bytes that do not decode become U+FFFD. The result holds whole
// characters only. False when the code page is unknown.
bool PlatCodePageDecode(uint32_t codePage, const char* text, size_t bytes, std::u16string* out);
