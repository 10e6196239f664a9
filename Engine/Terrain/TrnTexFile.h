#pragma once
// Terrain layer files: a 256 x 256 DXT3 image of four blend quadrants. The
// first use rewrites the file with a trailer holding the low-quality tile
// image and the average colour; later loads read the trailer.
#include <string>

#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Image/ImgMem.h"

constexpr u32 TRN_TEXFILE_MAIN_SIDE = 256;
constexpr u32 TRN_TEXFILE_MAIN_LEVELS = 9;
constexpr u32 TRN_TEXFILE_LOW_SIDE = 128;
constexpr u32 TRN_TEXFILE_LOW_LEVELS = 4;
constexpr u32 TRN_TEXFILE_FOOTER_TAG = 0x41545458;  // "XTTA"
constexpr u32 TRN_TEXFILE_RIFF_VERSION = 7;
constexpr u32 TRN_TEXFILE_CHUNK_LOW = 1;
constexpr u32 TRN_TEXFILE_CHUNK_COLOUR = 2;
constexpr u16 TRN_TEXFILE_FALLBACK_COLOUR = 0xFFFF;

#pragma pack(push, 1)
struct TrnTexFileFooter {
    u32 attxBytes;  // where the chunked trailer starts
    u32 zero;
    u32 tag;
};
#pragma pack(pop)
static_assert(sizeof(TrnTexFileFooter) == 12);

// Blend shape of corner mask k (bit 0 north-west, 1 north-east, 2 south-west,
// 3 south-east): quadrant in the low two bits, TRN_TEXFILE_TURNED for the
// copy with every quadrant turned 180 degrees, -1 none.
constexpr i32 TRN_TEXFILE_TURNED = 0x8000;
extern const i32 kTrnTexMaskTable[16][2];

struct TrnTexFileRecord {
    char16_t* name;      // own copy
    ImgLevelTable* low;  // 128 x 128 DXT3, 4 levels, tile-major blocks
    ImgLevelTable* main; // 256 x 256 DXT3, 9 levels
    float atlasU, atlasV;
    u16 colour;  // RGB565
};

void TrnTexFileRecordInit(TrnTexFileRecord* record, const char16_t* name);
void TrnTexFileRecordRelease(TrnTexFileRecord* record);

// 1 when the file's own images were loaded, 0 when the record got the
// fallback. A file not yet bloated is bloated and, when writable, written
// back once.
u32 TrnTexFileLoad(TrnTexFileRecord* record, HFile file, bool writable = true);
// The images of bloated content: 1 loaded, 0 not bloated, -1 damaged.
i32 TrnTexFileRead(TrnTexFileRecord* record, const void* data, u32 size);
bool TrnTexFileIsBloated(const void* data, u32 size);
bool TrnTexFileBloat(const void* data, u32 size, TArray<u8>* out);
void TrnTexFileMakeFallback(TrnTexFileRecord* record);
// A file name for the log: archive pseudo names as their id ("%#08x").
std::string TrnTexFileLogName(const char16_t* name);

// The downloader's map-texture expansion; nothing written on failure.
void TrnTexFileBloatHook(u32 size, const void* data, TArray<u8>* out);

// Pieces of the bloat, for the tests.
// The first texel colour of a DXT block, as RGB565.
u16 TrnTexFileBlockColour(const u8* block);
// Every quadrant of a square DXT3 level turned by 180 degrees, in place.
void TrnTexFileTurnQuadrants(u8* level, u32 blocksPerSide);
// Row-major blocks to tile-major (4 x 4 tiles), in place.
void TrnTexFileTileMajor(u8* level, u32 blocksPerSide);
