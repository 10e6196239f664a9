#pragma once
// Level of detail of the terrain chunks: the distance class, the selection
// of quadtree boxes by distance and roughness, the re-triangulation of the
// selected boxes without cracks (inside a chunk and, through per-side
// request lists, across its borders) and the index lists drawn over the
// chunk's 33 x 33 lattice. All of it runs in the update's task steps.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Terrain/TrnChunkBox.h"
#include "Engine/Terrain/TrnUpdate.h"

// The class (0..3) of the chunk's distance from the viewer (x, y), and the
// path flags that follow from it; TRN_CLASS_REBUILD when its full
// resolution changed, TRN_CLASS_RETEXTURE when only its class did.
u32 TrnLodDistanceClass(TrnChunk* chunk, TrnTerrain* terrain, const float viewer[2]);

// Selects the current box set from the viewer (x, y, z); sides whose boxes
// changed split state go into *sideMask (TRN_SIDE_* bits).
void TrnLodSelectBoxes(TrnChunk* chunk, const float viewer[3], u32* sideMask, u32* changed);
void TrnLodSplitAllBoxes(TrnChunk* chunk, u32* sideMask, u32* changed);
// A new selection; the chunk, and the neighbours it touches, are queued for
// decimation when it changed.
void TrnLodUpdateChunk(TrnChunk* chunk, const float viewer[3], TArray<TrnChunkXY>* toDecimate);

// Rebuilds the triangles of every leaf box of the current set and the
// chunk's requests to its neighbours. Neighbours whose requests were
// withdrawn are queued for decimation; new requests go on `requests`.
void TrnLodDecimateChunk(TrnChunk* chunk, u32 chunksX, u32 chunksY, TArray<TrnChunkXY>* toDecimate,
                         TArray<TrnSeam>* requests);
// Asks the neighbours that hold requests for the (freshly decimated) chunk
// to send them again.
void TrnLodQueueEdgeNeighbours(TrnChunk* chunk, TArray<TrnSeam>* requests);
// Applies the chunk's requests for `side` to the neighbour there.
void TrnLodApplyNeighbourRequests(TrnChunk* chunk, u32 chunksX, u32 chunksY, TrnChunk* neighbour, u32 side,
                                  TArray<TrnSeam>* requests);

// The chunk's index list from the triangle bits of its leaf boxes (lattice
// vertex numbers, TrnTable.h); near-path chunks use the fixed quad list.
void TrnLodBuildIndices(TrnChunk* chunk);

// Request lists: box ids, in the neighbour's numbering, that the neighbour
// on `side` must split along its edge facing the chunk.
u32 TrnLodEdgeCount(const TrnChunk* chunk, u32 side);
// Up to max values; their count.
u32 TrnLodEdgeValues(const TrnChunk* chunk, u32 side, u16* out, u32 max);
// Returns the chunk's four lists to the pool (chunk release).
void TrnLodFreeEdges(TrnChunk* chunk);
// Empties the shared work areas; the pool goes when no list holds a node.
void TrnLodReleaseScratch();

// Triangle bits of a box set: node n of box k.
bool TrnLodTriBit(const TrnChunkBox* box, u32 k, u32 n);

// Hands the chunk's pending geometry, material and index list to its
// single-part model. Pieces of the model's path (near or far) replace
// their predecessors; a path change rebuilds the model once a geometry and
// a material of the new path are both pending.
void TrnLodCommitGeometry(TrnChunk* chunk, TrnTerrain* terrain);
// Render kind 1: the chunk's coordinates placed in a texture covering the
// whole terrain.
void TrnLodSetTextureTransform(TrnChunk* chunk, TrnTerrain* terrain, HandleRecord* model);
// The walls marking the chunk's borders (the terrain's debugChunkLines),
// built on demand and dropped when the setting is off.
void TrnLodBuildDebugBorders(TrnChunk* chunk, TrnTerrain* terrain);
