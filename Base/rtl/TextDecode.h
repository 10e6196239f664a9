#pragma once
// Decoding of outside 8-bit text into UTF-16.
#include <string>

#include "Base/rtl/Types.h"

// Strict UTF-8 (no overlong or truncated sequences); false when the bytes are
// not UTF-8.
bool TextUtf8ToWide(const char* bytes, size_t n, std::u16string* out);
// UTF-8 when valid, else each byte as a Latin-1 character.
std::u16string TextBytesToWide(const char* bytes, size_t n);
