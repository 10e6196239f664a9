#pragma once
// The bloat of packed model files (stream 0) into the bloated stream (2) and
// the collision stream (11), with the impostor images of version-5 files
// (streams 1 and 12). Runs on the model code's thread and on the
// downloader's: it keeps no state between calls but the caller's.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct ModelBloatState;

// Packed files above this are refused: the bloat grows sections up to five
// times, and every output must stay within 32-bit sizes.
constexpr u32 MDL_BLOAT_MAX_PACKED_BYTES = 0x10000000;

// Converts and writes streams 2 and 11 of the archive file `fileId`. 1 on
// success (or when the bytes are no model file, or a stream cannot be
// opened), 0 when a chunk failed to convert. With `state`, a version-5 file
// returns after the two streams with *state set; the next call with it
// writes the impostor images and frees it (*state becomes null).
u32 ModelBloatFile(u32 fileId, const void* packed, u32 size, ModelBloatState** state);

// Chunks 4003 and 4010 of the packed stream of `fileId` into streams 1 and
// 12. 1 when chunk 4003 was found.
u32 IMdlDecompUnpackUiImpostor(u32 fileId);

// The conversion alone: the serialised streams 2 and 11 of a packed model
// file named `name` (parts named in its merge list resolve against it). 1
// when every chunk converted; the streams are filled either way, except for
// bytes that are no packed model file or are too large (0, nothing written).
u32 ModelBloatConvert(const char16_t* name, const void* packed, u32 size, TArray<u8>* stream2,
                      TArray<u8>* stream11);

// The downloader's model hook: the first call converts (leaving *job for a
// version-5 file), the second writes the impostor images.
u32 ModelBloatDownloaded(u32 fileId, u32 size, const void* data, void** job);

// The bloat as the model code's seam table (MdlSeams.h).
struct ModelBloatOps;
const ModelBloatOps* ModelBloatRealOps();
