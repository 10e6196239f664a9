#pragma once
// Composing and splitting file paths (UTF-16). "/" separates, and "\" is
// accepted too (names from the archive and the servers use it). n is the
// destination's size in characters; a result that does not fit leaves an
// empty destination and returns false.
#include "Base/rtl/Types.h"

bool PathGetExeDir(char16_t* dst, u32 n);  // with a trailing "/"
bool PathJoin(char16_t* dst, u32 n, const char16_t* directory, const char16_t* name);
bool PathGetDir(char16_t* dst, const char16_t* source, u32 n);     // up to the last separator
bool PathRemoveExt(char16_t* dst, const char16_t* source, u32 n);  // directory and name
bool PathSetExt(char16_t* dst, const char16_t* source, const char16_t* extension, u32 n);
// source unchanged when its name has an extension.
bool PathSetDefaultExt(char16_t* dst, const char16_t* source, const char16_t* extension, u32 n);
