#pragma once
// A chunk's subdivision into quadtree boxes: which boxes are present, the
// kept bintree triangles and the leaf boxes in drawing order (the first
// four inline, the rest in a chain of the terrain's pool).
#include "Base/rtl/Types.h"
#include "Engine/Terrain/TrnChain.h"

constexpr u32 TRN_BOX_SPLIT_BYTES = 172;  // marker byte, then a bit for boxes 1..1364
constexpr u32 TRN_BOX_TRI_BYTES = 512;
constexpr u32 TRN_BOX_BLOCK_BYTES = TRN_BOX_SPLIT_BYTES + TRN_BOX_TRI_BYTES;  // 684

struct TrnChunkBox {
    u32 count;  // leaf boxes: 1 unsplit, +3 a split
    TrnChainPool* pool;
    u16 firstIds[4];
    u16 chainHead;
    u16 chainCursor;
    u16 leafCount;
    u16 listed;
    u8* splitBits;  // the block; byte 0 is 255 after a reset
    u32 hash;
    u8* triBits;    // splitBits + TRN_BOX_SPLIT_BYTES
};

void TrnChunkBoxCreate(TrnChunkBox* box);
// Empty again (the chain must already be back in the pool).
void TrnChunkBoxReset(TrnChunkBox* box, TrnChainPool* pool);
// Gives the leaf chain back to the pool.
void TrnChunkBoxFreeChain(TrnChunkBox* box);
void TrnChunkBoxDestroy(TrnChunkBox* box);
