#pragma once
// Records of the chunks loaded near the viewer and their directory. A chunk
// is 32 x 32 cells; chunk (cx, cy) covers cell columns 32 cx .. 32 cx + 31
// and rows 32 cy .. 32 cy + 31, rows counted down from the top edge. Records
// of unloaded chunks wait on a free list and are only freed with the
// terrain.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"
#include "Engine/Terrain/TrnChain.h"
#include "Engine/Terrain/TrnChunkBox.h"

// Chunk state bits.
enum : u32 {
    TRN_CHUNK_WANTS_DETAIL = 0x1,
    TRN_CHUNK_DECIMATE_QUEUED = 0x2,
    TRN_CHUNK_IN_DECIMATED = 0x4,
    TRN_CHUNK_IN_CHANGED = 0x8,
    TRN_CHUNK_BUILT = 0x10,
    TRN_CHUNK_BUILD_PHASE1 = 0x20,
    TRN_CHUNK_LIGHTING = 0x40,
    TRN_CHUNK_TEXTURE_PENDING = 0x80,
    TRN_CHUNK_RELEASED = 0x100,
    TRN_CHUNK_NEEDS_ANALYSIS = 0x200,
    TRN_CHUNK_MODEL_NEAR = 0x400,
    TRN_CHUNK_NOT_DECIMATED = 0x800,
    TRN_CHUNK_FORCE_LOD = 0x1000,
    TRN_CHUNK_NEAR = 0x2000,
    TRN_CHUNK_FULL = 0x4000,
    TRN_CHUNK_NEAR_GEOMETRY = 0x8000,
    TRN_CHUNK_NEAR_MATERIAL = 0x10000,
    TRN_CHUNK_BUILD_QUEUED = 0x20000,
    TRN_CHUNK_LIGHT_QUEUED = 0x40000,
    TRN_CHUNK_PREDECIMATE_QUEUED = 0x80000,
    TRN_CHUNK_TEXTURE_QUEUED = 0x100000,
    TRN_CHUNK_RESET_FLAGS = TRN_CHUNK_NEEDS_ANALYSIS | TRN_CHUNK_NOT_DECIMATED,  // 0xA00
};

// Sides of a chunk, in the order of `neighbours` and `edges`.
enum : u32 { TRN_WEST = 0, TRN_EAST = 1, TRN_NORTH = 2, TRN_SOUTH = 3 };

// The seven graphics handles of a chunk.
enum : u32 {
    TRN_GFX_GEOMETRY,
    TRN_GFX_GEOMETRY_NEW,
    TRN_GFX_MATERIAL,
    TRN_GFX_MATERIAL_NEW,
    TRN_GFX_MODEL,
    TRN_GFX_TEXTURE,
    TRN_GFX_MODEL_SECOND,
    TRN_GFX_COUNT
};

constexpr u32 TRN_NODE_BUFFER_BYTES = 1023;   // 341 u16 lowest vertices, 341 roughness bytes
constexpr u32 TRN_NODE_ROUGHNESS_OFFSET = 682;
constexpr u32 TRN_QUAD_COUNT = 1024;
constexpr u32 TRN_QUAD_INDICES = TRN_QUAD_COUNT * 6;  // 6144

struct TrnChunk {
    u32 column, row;
    float originX, originY;  // the top-left corner
    TrnChunk* neighbours[4];  // loaded and built, by side
    float distance;
    float cornerAltitude[4];  // top-left, top-right, bottom-left, bottom-right
    u8* nodeRoughness;        // nodeBuffer + TRN_NODE_ROUGHNESS_OFFSET
    u32 indexCount, indexLimit;
    u16* indices;
    u8* nodeBuffer;
    float maxAltitude, minAltitude;
    TrnChunkBox boxesNew;
    TrnChunkBox boxesOld;
    TrnChunkBox* boxesCurrent;
    u32 flags;
    i32 distanceClass, textureClass;
    u32 lodState;
    u64 edges[4];
    u8 neighbourRequests;
    u8 sentRequests;
    HandleRecord* graphics[TRN_GFX_COUNT];
    ListLink freeLink;
};

struct TrnChunkTable {
    TrnChainPool chainPool;
    TArray<TrnChunk*> slots;  // cx + cy x chunksX
    u32 chunksX = 0, chunksY = 0;
    TList<TrnChunk> freeList;
};

void TrnChunkTableInit(TrnChunkTable* table, u32 cellsX, u32 cellsY);
// Frees every record, loaded or free (closing the graphics of loaded ones).
void TrnChunkTableDestroy(TrnChunkTable* table);
// Null when the chunk is not loaded.
TrnChunk* TrnChunkTableGet(const TrnChunkTable* table, u32 cx, u32 cy);
// A free record (reset) or a new one when the chunk has none yet.
TrnChunk* TrnChunkTableGetOrCreate(TrnChunkTable* table, u32 cx, u32 cy);
// Releases the chunk's graphics and puts its record on the free list.
void TrnChunkTableRelease(TrnChunkTable* table, u32 cx, u32 cy);

// bounds: x0, y0, x1, y1 of the terrain.
void TrnChunkPlace(TrnChunk* chunk, u32 cx, u32 cy, const float bounds[4]);
void TrnChunkSetCorners(TrnChunk* chunk, float topLeft, float topRight, float bottomLeft, float bottomRight);
// Each takes its own reference to the handle (null clears) and closes the
// one it held.
void TrnChunkSetNewGeometry(TrnChunk* chunk, HandleRecord* geometry);
void TrnChunkSetTexture(TrnChunk* chunk, HandleRecord* texture);
void TrnChunkSetNewMaterial(TrnChunk* chunk, HandleRecord* material);

// Triangle indices of 1024 separate quads: quad k is (4k, 4k+1, 4k+2) and
// (4k+2, 4k+1, 4k+3).
void TrnQuadIndicesFill(u16 out[TRN_QUAD_INDICES]);

// Four process-wide scratch buffers of TRN_SCRATCH_BYTES for the queries.
constexpr u32 TRN_SCRATCH_SLOTS = 4;
constexpr u32 TRN_SCRATCH_BYTES = 16376;
void* TrnScratchTake(u32 slot);
void* TrnScratchGet(u32 slot);
void TrnScratchGive(u32 slot);
