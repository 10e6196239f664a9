#pragma once
// The terrain component of a map file. The archive holds it packed: a tag
// byte before each body, heights coded, the two type tables bit-packed and
// no light bytes. The map converts it once into the sized form, a tag and a
// u32 body size before each body, with plain tile-major grids and generated
// light bytes; the terrain is imported from that form only.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MsProgress.h"

constexpr u32 TRN_DATA_MAGIC = 0x87821134;
constexpr u32 TRN_DATA_VERSION = 17;
constexpr u64 TRN_DATA_MAX_SAMPLES = 16777216;  // cellsX x cellsY

// Chunk framing modes of the two forms.
constexpr u32 TRN_DATA_PACKED = 1;
constexpr u32 TRN_DATA_SIZED = 2;

enum TrnDataTag : u32 {
    TRN_TAG_HEADER = 0,
    TRN_TAG_HEIGHTS = 1,
    TRN_TAG_TYPES = 2,
    TRN_TAG_CELL_BITS = 3,
    TRN_TAG_TYPE_BYTES = 4,
    TRN_TAG_TYPE_VALUES = 5,
    TRN_TAG_SHADOWS = 7,
    TRN_TAG_LIGHT = 9,
    TRN_TAG_OVERLAY = 3,  // after the shadows
    TRN_TAG_END = 255,
};

#pragma pack(push, 1)
struct TrnPackedStart {
    u32 magic;
    u8 version;
};
struct TrnSizedStart {
    u32 magic;
    u32 version;
};
// sizeWord: bits 0-5 view distance in chunks, 6-7 always 2, 8-15 the cell
// size (96), 16-23 cellsY / 32 - 1, 24-31 cellsX / 32 - 1. The codes are
// elevation x 254 / 90 degrees and levels x 127.5.
struct TrnPackedHeader {
    u32 sizeWord;
    u8 elevationCode;
    u16 shadeColour;
    u8 ambientCode;
    u8 diffuseCode;
};
struct TrnSizedHeader {
    u32 cellsX, cellsY;
    float viewDistance;  // world units
    float elevation;     // radians, 0 .. pi/2
    u16 shadeColour;     // RGB565
    float ambient, diffuse;
};
struct TrnOverlayValues {
    u8 unused;
    float nScale, height, scale, strength;
};
#pragma pack(pop)
static_assert(sizeof(TrnPackedStart) == 5);
static_assert(sizeof(TrnSizedStart) == 8);
static_assert(sizeof(TrnPackedHeader) == 9);
static_assert(sizeof(TrnSizedHeader) == 26);
static_assert(sizeof(TrnOverlayValues) == 17);

// Converts the packed component in `data`, appending the sized form to
// `out`; false (with `out` as it was) when the data is refused.
bool TrnBloat(const float mapBounds[4], const u8* data, u32 dataSize, MsProgress* progress, TArray<u8>* out);

// Grids of 32-bit samples between tile-major and row-major order (cellsX
// samples a row); nothing is copied for fewer than 32 rows.
void TrnTilesToRows(u32 cellsX, u32 cellsY, const void* tiles, void* rows);
void TrnRowsToTiles(u32 cellsX, u32 cellsY, const void* rows, void* tiles);

// The conversion and the import run as steps over one cursor, each with its
// share of the progress; the first refusal ends the run (false), with the
// progress stack as it was.
struct TrnDataStep {
    bool (*run)(const u8** cursor, const u8* end, void* context);
    float weight;
};
bool TrnDataRunSteps(const TrnDataStep* steps, u32 count, const u8* data, u32 dataSize, void* context,
                     MsProgress* progress);
