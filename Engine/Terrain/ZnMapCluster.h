#pragma once
// Ground cover: level-0 zone models drawn per block of 4 x 4 level-0 cells
// as one merged graphics model over a texture atlas of every ground-cover
// model of the map, lit by the terrain's light texture and faded out by
// distance as a whole.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct ZoneSet;
struct ZnGrid;

constexpr u32 ZN_COVER_BLOCK_CELLS = 4;
constexpr u32 ZN_COVER_BLOCKS_SIDE = 12;  // the level-0 window's 48 cells
constexpr u32 ZN_COVER_BLOCKS = ZN_COVER_BLOCKS_SIDE * ZN_COVER_BLOCKS_SIDE;
constexpr u32 ZN_COVER_LAYER = 8;
constexpr u32 ZN_COVER_ATLAS_LIMIT = 2048;
constexpr float ZN_COVER_FADE_END = 2208.0f;   // (24 - 1) x 96
constexpr float ZN_COVER_FADE_SPAN = 768.0f;
constexpr u32 ZN_COVER_VERTEX_LIMIT = 0x10000;  // of one merged model

// Block flags.
constexpr u8 ZN_BLOCK_VARIANT = 0x1;  // the material variant of flagged models
constexpr u8 ZN_BLOCK_LIGHT = 0x2;    // the material reads the light texture

// Shader state bits.
constexpr u32 ZN_SHADER_UNTESTED = 0x1;
constexpr u32 ZN_SHADER_WORKS = 0x2;

struct ZnCoverSlot {
    HandleRecord* geometry;  // the model's geoset or the fallback quad
    float u[3];
    float v[3];
    u32 flags;
};

struct ZnCoverBlock {
    i32 bx, by;  // block coordinates (cells / 4); valid with `live`
    u32 live;
    float centre[2];
    float meanZ;
    float lightTile[2];
    HandleRecord* model;
    u8 alpha;
    u8 flags;
};

struct ZnCover {
    TArray<ZnCoverSlot> slots;  // slot 0 holds nothing
    // Per registration index of the ground-cover table, the slot its
    // records draw with; the fallback slot where the name and the slot
    // disagree.
    TArray<u32> bySlot;
    u32 fallbackSlot = 0;
    u32 mismatchLogged = 0;
    u32 vertexLogged = 0;
    HandleRecord* atlas = nullptr;
    u32 atlasSize[2] = {};
    u32 shaderState = ZN_SHADER_UNTESTED;
    HandleRecord* swayPixel = nullptr;  // the sway material's programs, made at first use
    HandleRecord* swayVertex = nullptr;
    ZnCoverBlock blocks[ZN_COVER_BLOCKS] = {};
    TArray<ZnCoverBlock*> lists[2];
};

// The sway material's programs for devices that take material programs:
// the vertex program over its constant names and the pixel program.
struct ZnSwayProgram {
    const u8* bytes;
    u32 size;
};
constexpr u32 ZN_SWAY_NAME_COUNT = 10;
extern const ZnSwayProgram kZnSwayVertex;
extern const ZnSwayProgram kZnSwayPixel;
extern const char* const kZnSwayNames[ZN_SWAY_NAME_COUNT];

// Packing of slot sizes into the atlas. Sizes outside the ladder are
// replaced by 8 x 8 in place; false (with the budget line) when the slots do
// not fit in 2048 x 2048, every slot then at (0, 0).
bool ZnCoverPack(u32 count, u32* widths, u32* heights, u32* atlasWidth, u32* atlasHeight, u32* x, u32* y);

// The atlas and the slot table, once at the end of the import.
void ZnCoverBuildAtlas(ZoneSet* zones);
// Closes every block's model, the atlas and the slots' geometry.
void ZnCoverFree(ZnCover* cover);

// The block holding level-0 cell (x, y), rebuilt from the window's cells.
void ZnCoverBuildBlock(ZoneSet* zones, i32 bx, i32 by);
void ZnCoverDropBlock(ZnCover* cover, i32 bx, i32 by);
// Rebuilds or drops the blocks touching a rectangle of level-0 cells.
void ZnCoverBuildRect(ZoneSet* zones, const i32 rect[4]);
void ZnCoverDropRect(ZnCover* cover, const i32 rect[4]);
// Null for a block not built.
ZnCoverBlock* ZnCoverFindBlock(ZnCover* cover, i32 bx, i32 by);

// The block lists of both passes from the visibility of 384-unit cells.
void ZnCoverRebuildLists(ZoneSet* zones);
// The block's alpha for its distance from the camera; true when changed.
bool ZnCoverBlockAlpha(const ZnGrid* grid, ZnCoverBlock* block);
void ZnCoverBlockTextureTransform(ZnCoverBlock* block);
// Alpha and texture transform of each block of the pass's list, and the
// models of those not hidden appended.
void ZnCoverGather(ZoneSet* zones, u32 pass, TArray<HandleRecord*>* list);
