#pragma once
// Whole-buffer compression in the program's own record format: LZ77 over a
// 32 KB window with Huffman-coded symbols, optionally against a dictionary
// (normally the previous version of the same data). The caller always knows
// the decompressed size.
#include "Base/rtl/Types.h"

// Packs `input` into `output`, which must hold `inputSize` bytes. When the
// packed form would not save at least 4 bytes the input is stored unchanged
// and *outSize == inputSize. With a dictionary within a factor of two of the
// input's size, matches may also copy from it. `flags` must be 0. The three
// buffers must not overlap.
void CmpCompress(void* output, u32* outSize, const void* input, u32 inputSize,
                 const void* dict, u32 dictSize, u32 flags);

// Unpacks `input` into exactly `outputSize` bytes. inputSize == outputSize
// means stored data. Corrupt data (or an input larger than the output) logs
// "CmpDecompress(): corrupt data" and returns false; the output is then
// undefined. A null dictionary needs size 0; buffers must not overlap.
bool CmpDecompress(void* output, u32 outputSize, const void* input, u32 inputSize,
                   const void* dict, u32 dictSize);

// Test hook: where the compression library's log lines go (level, 8-bit
// text). Null restores the default, the program log.
using CmpLogSink = void (*)(u32 level, const char* text);
void CmpSetLogSink(CmpLogSink sink);
