#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnUpdate.h"

// The level of detail is real; the geometry and texture operations not
// written yet are stand-ins that keep the bookkeeping the update relies on
// (flags, pending buffers) and change nothing a chunk shows.
namespace {

void StandInGeoHigh(TrnUpdate* update, TrnTerrain*, u32, u32) {
    MemFree(update->nearVertices);
    update->nearVertices =
        static_cast<u8*>(MEMALLOC(TRN_NEAR_VERTICES * TRN_NEAR_VERTEX_BYTES, MEM_FLAG_ZERO));
}

void StandInGeoLow(TrnUpdate*, TrnTerrain*, u32, u32) {}

void StandInCommitGeometry(TrnChunk* chunk, TrnTerrain*) {
    MemFree(chunk->indices);
    chunk->indices = nullptr;
    chunk->flags &= ~(TRN_CHUNK_WANTS_DETAIL | TRN_CHUNK_IN_CHANGED);
}

void StandInChunkOnly(TrnChunk*, TrnTerrain*) {}

void StandInOrderCorners(TrnTex*, TrnTerrain*, TrnChunk*) {}

TrnTaskChunk* TextureTask(TrnTerrain* terrain) {
    return TrnTaskAsChunk(TrnTaskFirst(&terrain->tasks, TRN_TASK_TEXTURE));
}

bool StandInShadowStep(TrnTex*, TrnTerrain* terrain, u64*) {
    TextureTask(terrain)->phase = 2;
    return true;
}

bool StandInLightStep(TrnTex*, TrnTerrain* terrain, u64*) {
    TrnTaskChunk* task = TextureTask(terrain);
    const TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, task->x, task->y);
    task->phase = chunk && (chunk->flags & TRN_CHUNK_NEAR) ? 5 : 3;
    return true;
}

bool StandInBlendStep(TrnTex*, TrnTerrain* terrain, u64*) {
    TextureTask(terrain)->phase = 4;
    return true;
}

bool StandInMipStep(TrnTex*, TrnTerrain* terrain, u64*) {
    TextureTask(terrain)->phase = 5;
    return true;
}

bool StandInFinish(TrnTex*, TrnTerrain*, u64*) {
    return true;
}

void StandInFreePending(TrnTex*) {}

const TrnChunkOps kDefault = {
    TrnLodDistanceClass,   TrnLodUpdateChunk, TrnLodDecimateChunk, TrnLodQueueEdgeNeighbours,
    TrnLodApplyNeighbourRequests, TrnLodBuildIndices, StandInGeoHigh, StandInGeoLow,
    StandInCommitGeometry, StandInChunkOnly,  StandInOrderCorners, StandInShadowStep,
    StandInLightStep,      StandInBlendStep,  StandInMipStep,      StandInFinish,
    StandInFinish,         StandInFreePending,
};

}  // namespace

const TrnChunkOps* TrnChunkOpsDefault() {
    return &kDefault;
}
