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
// Only box 0 present (count 1, hash 0); the list and triangle bits stay.
void TrnChunkBoxEmptySplits(TrnChunkBox* box);
// Gives the leaf chain back to the pool.
void TrnChunkBoxFreeChain(TrnChunkBox* box);
void TrnChunkBoxDestroy(TrnChunkBox* box);

// Box 0 is always present; box k > 0 when its parent is split.
bool TrnChunkBoxPresent(const TrnChunkBox* box, u32 k);
// All four children of a box below TRN_SPLIT_BOXES present.
bool TrnChunkBoxIsSplit(const TrnChunkBox* box, u32 k);
// Marks the four children of a present box of size 2 or more present.
void TrnChunkBoxSplit(TrnChunkBox* box, u32 k);
// The nearest present box on the way from k up to box 0.
u16 TrnChunkBoxDeepestPresent(const TrnChunkBox* box, u32 k);
// Every box split and every triangle bit set.
void TrnChunkBoxSetFull(TrnChunkBox* box);
// The same subdivision as far as count and hash tell.
bool TrnChunkBoxSame(const TrnChunkBox* a, const TrnChunkBox* b);
// box takes other's subdivision (count, block, hash) and leaf list; other
// keeps its block and loses its list. Both draw from one pool.
void TrnChunkBoxMoveFrom(TrnChunkBox* box, TrnChunkBox* other);
// The same for the leaf list alone.
void TrnChunkBoxMoveListFrom(TrnChunkBox* box, TrnChunkBox* other);
// Lists the leaf boxes in curve order (the first four inline, the rest in
// a new chain).
void TrnChunkBoxBuildList(TrnChunkBox* box);
// Copies the listed leaf boxes to out (room for TRN_BOX_LEAVES_MAX); their
// count.
constexpr u32 TRN_BOX_LEAVES_MAX = 1024;
u32 TrnChunkBoxLeaves(const TrnChunkBox* box, u16* out);
