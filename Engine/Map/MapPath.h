#pragma once
// Component file-name lists: the names a component's data refers to, stored
// beside the data as {u32 magic, u8 version 1, zero-terminated UTF-16 names
// back to back}. In memory: the names one after another, each with its zero.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

constexpr u32 MAP_PATH_MAGIC = 0x29939830;
constexpr u32 MAP_PATH_MAGIC_OLD = 0x76981124;  // read, never written
constexpr u32 MAP_PATH_VERSION = 1;
constexpr u32 MAP_PATH_HEADER = 5;
constexpr u32 MAP_PATH_NAME_CHARS = 260;  // a name has 1 .. 259 characters

// Appends the stored list's names to `names`. On failure (logged) returns
// false with `names` as it was.
bool MapPathRead(u32 size, const u8* data, TArray<char16_t>* names);
// Appends the stored form of the names up to the first empty one.
void MapPathWrite(const char16_t* names, TArray<u8>* out);
