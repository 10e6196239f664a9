#pragma once
// INI-style profiles: named sections of named keys, each key a list of
// string values by index. Names match case-insensitively. Read from UTF-16
// text with a byte-order mark (files may also be 8-bit or byte-swapped),
// changed in memory and written back.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HProfile = HandleRecord*;
using HProfSectionEnum = HandleRecord*;
using HProfKeyEnum = HandleRecord*;

HProfile ProfileCreate();
// Closes a profile or an enumeration handle.
void ProfileClose(HandleRecord* handle);

// 1 when the file can be read; it is parsed by the next operation on the profile.
int ProfileAddFile(HProfile profile, const char16_t* path);
// 1 when the text was written.
int ProfileSave(HProfile profile, const char16_t* path);
// The text starts with U+FEFF.
void ProfileParse(HProfile profile, const char16_t* text, u32 length);
// Appends the profile as text (no terminator).
void ProfileWriteText(HProfile profile, TArray<char16_t>* out);

void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* value, u32 index);
void ProfileSetUInt(HProfile profile, const char16_t* section, const char16_t* key, u32 value, u32 index);
// The value at index when it exists and is not empty, else the default.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* def,
                                 u32 index);
// Numbers as the C library reads them (0x hexadecimal, leading 0 octal);
// malformed values are logged and give the default.
i32 ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, i32 def, u32 index);
u32 ProfileGetUInt(HProfile profile, const char16_t* section, const char16_t* key, u32 def, u32 index);
float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float def, u32 index);

// In order of first appearance; an enumeration keeps its profile alive.
HProfSectionEnum ProfileEnumSections(HProfile profile);
const char16_t* ProfileSectionEnumNext(HProfSectionEnum e);
HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section);
const char16_t* ProfileKeyEnumNext(HProfKeyEnum e);
