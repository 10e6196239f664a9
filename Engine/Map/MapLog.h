#pragma once
// Map messages: silent while recorded events are replayed, and an archive
// pseudo file name is shown as its file id.
#include "Base/rtl/Types.h"

constexpr u32 MAP_NAME_SHOWN_CHARS = 16;

// `name` itself, or its file id formatted "%#08x" into `buffer`.
const char16_t* MapNameShown(const char16_t* name, char16_t buffer[MAP_NAME_SHOWN_CHARS]);

// A UTF-16 format ("%s" is UTF-16 text), unless events are being replayed.
void MapLogPrintf(u32 level, const char16_t* format, ...);
