#pragma once
// Unpacking of string records into template characters.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// The record's characters into `out`, zero-terminated. A nonzero key
// deciphers the payload first (`raw` is the scratch for it). Units 1-9,
// which would break the coded-string grammar, come out as control units
// that the display check refuses.
void TextRecordUnpack(const u8* record, u64 key, TArray<u8>* raw, TArray<char16_t>* out);
