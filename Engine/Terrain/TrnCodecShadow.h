#pragma once
// Run-length rows of bits (the chunks' 272 x 272 shadow images). A run byte
// b < 255 stands for b bits after which the value flips; 255 stands for 254
// bits and no flip. Every row starts with the value 0 and its runs add up to
// exactly the row's width; rows follow each other without separator.
#include "Base/rtl/Types.h"

constexpr u32 TRN_SHADOW_ROW_BITS = 272;
constexpr u32 TRN_SHADOW_ROW_STRIDE = 34;
constexpr u32 TRN_SHADOW_ROWS = 272;
constexpr u32 TRN_SHADOW_IMAGE_BYTES = TRN_SHADOW_ROW_STRIDE * TRN_SHADOW_ROWS;

// Rows of `rowBits` bits, bit 7 of each byte first, `rowStride` bytes apart.
// Returns the byte count of the whole encoding; bytes that do not fit
// before outEnd are dropped, so a count beyond the room means it was cut.
u32 TrnCodecShadowEncode(const u8* image, u32 rowBits, u32 rowStride, u32 rows, u8* out, u8* outEnd);

// False when a row's runs do not add up to its width (overshoot, or the
// runs ending first); the image rows before it are written.
bool TrnCodecShadowDecode(const u8* runs, u32 runCount, u8* image, u32 rowBits, u32 rowStride, u32 rows);
