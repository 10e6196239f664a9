#pragma once
// Fixed-width integer names used across the code base.
#include <cstddef>
#include <cstdint>

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using i8 = int8_t;
using i16 = int16_t;
using i32 = int32_t;
using i64 = int64_t;

// Source location of a call site: the file's base name, as reports show it.
#define TL_FILE __FILE_NAME__
