#pragma once
// Material file images ("AMAT"): chunk search, the checked readers of the
// GRMT header and GRSN stage tables, the flag conversions, and the file
// records that read images through the file layer. Images are outside data:
// every reader checks sizes, offsets and entries and reports failure.
#include "Base/rtl/Types.h"

constexpr u32 GR_MAT_FILE_VERSION = 4;
constexpr u32 GR_MAT_CHUNK_GRMT = 0x544D5247;  // "GRMT" as stored
constexpr u32 GR_MAT_CHUNK_GRSN = 0x4E535247;  // "GRSN"
constexpr u32 GR_MAT_CHUNK_DX9S = 0x53395844;  // "DX9S"
constexpr u32 GR_MAT_MAX_STAGES = 64;

#pragma pack(push, 1)
struct GrMatChunkHeader {
    u32 id;
    u32 size;
};
struct GrMatGrmt {
    u8 texArrayRange;
    u8 textureCount;
    u8 texTransformRange;
    u8 sortCode;
    u16 fileFlags;
    u16 kindBits;
    u32 masks[4];
};
#pragma pack(pop)
static_assert(sizeof(GrMatChunkHeader) == 8);
static_assert(sizeof(GrMatGrmt) == 24);

// The chunk with that id, or null. A returned chunk may claim more bytes
// than follow it; `GrMatChunkData` is the checked form.
const GrMatChunkHeader* GrMatChunkFind(u32 size, const void* bytes, u32 id);
// The data of the first chunk with that id when it lies wholly inside the
// image; null when missing or cut short.
const u8* GrMatChunkData(u32 size, const void* bytes, u32 id, u32* dataSize);

// Header check of a whole image: null when good, else the reason text.
const char* GrMatImageCheck(u32 size, const void* bytes);

// The first GRMT when present and whole (the ranges are the caller's to
// check); `*why` gets the failure text otherwise.
bool GrMatReadGrmt(u32 size, const void* bytes, GrMatGrmt* out, const char** why);

// The GRSN stage list mapped to engine terms, every table checked against
// the chunk, slots against `textureCount`, transforms against
// `transformCount`.
struct GrMatFileStages {
    u32 count;
    u32 ops[GR_MAT_MAX_STAGES];
    u32 flags[GR_MAT_MAX_STAGES];
    i32 coords[GR_MAT_MAX_STAGES];
    i32 transforms[GR_MAT_MAX_STAGES];  // file entries: -1 none, else an index
    i32 slots[GR_MAT_MAX_STAGES];
};
enum GrMatGrsnResult : u32 { GR_GRSN_OK = 0, GR_GRSN_MISSING = 1, GR_GRSN_BAD = 2 };
GrMatGrsnResult GrMatReadGrsn(u32 size, const void* bytes, u32 textureCount,
                              u32 transformCount, GrMatFileStages* out, const char** why);

// Conversions.
u32 GrMatFileOpToOp(u32 code);
u32 GrMatFileStageFlagsToStageFlags(u32 fileFlags);
u32 GrMatFileSortOrder(u32 code);
u32 GrMatGrmtFlagsToProgramFlags(u32 grmtFlags);
u32 GrMatFlagsToProgramFlags(u32 materialFlags);
// Material flags of a file material; 0x718418 are not allowed here.
u32 GrMatFileFlagsToProgramFlags(u32 materialFlags);
