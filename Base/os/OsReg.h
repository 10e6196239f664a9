#pragma once
// Registry helpers. Every name is UTF-16.
#include "Base/rtl/Types.h"

struct OsRegKeyRec;
using OsRegKey = OsRegKeyRec*;

extern OsRegKey const kOsRegLocalMachine;
extern OsRegKey const kOsRegCurrentUser;

constexpr u32 kOsRegQueryValue = 0x0001, kOsRegSetValue = 0x0002;
constexpr u32 kOsRegRead = 0x20019, kOsRegWrite = 0x20006, kOsRegAllAccess = 0xF003F;

// root: one of the roots above or an open key. 0 on failure.
OsRegKey OsRegCreateKey(OsRegKey root, const char16_t* subKey, u32 access);
OsRegKey OsRegOpenKey(OsRegKey root, const char16_t* subKey, u32 access);
// Refused while the key has sub keys.
void OsRegDeleteKey(OsRegKey root, const char16_t* subKey);
void OsRegCloseKey(OsRegKey key);  // 0 allowed

// Always terminated; empty when the key is 0 or the value is missing or not
// text. size in characters, not 0.
void OsRegReadString(OsRegKey key, const char16_t* valueName, u32 size, char16_t* out);
// 1 when a 32-bit value was read; else *out = 0 and 0.
u32 OsRegReadDword(OsRegKey key, const char16_t* valueName, u32* out);
// A key of 0 does nothing.
void OsRegWriteString(OsRegKey key, const char16_t* valueName, const char16_t* text);
void OsRegWriteDword(OsRegKey key, const char16_t* valueName, u32 value);
void OsRegDeleteValue(OsRegKey key, const char16_t* valueName);

// "Software\<name>" under the machine root, else under the user root.
void OsRegReadSoftwareString(const char16_t* name, const char16_t* valueName, char16_t* out, u32 size);
