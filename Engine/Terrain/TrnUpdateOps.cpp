#include "Base/rtl/Mem.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Engine/Terrain/TrnTexBlendLo.h"
#include "Engine/Terrain/TrnTexLight.h"
#include "Engine/Terrain/TrnUpdateGeo.h"

// The level of detail and the geometry are real; the texture operations
// not written yet are stand-ins that keep the bookkeeping the update relies
// on (flags, pending buffers) and change nothing a chunk shows.
namespace {

void OrderCorners(TrnTex* tex, TrnTerrain* terrain, TrnChunk* chunk) {
    TrnTexOrderCorners(tex, terrain, chunk);
}

const TrnChunkOps kDefault = {
    TrnLodDistanceClass,   TrnLodUpdateChunk, TrnLodDecimateChunk, TrnLodQueueEdgeNeighbours,
    TrnLodApplyNeighbourRequests, TrnLodBuildIndices, TrnUpdateGeoHigh, TrnUpdateGeoLow,
    TrnLodCommitGeometry, TrnLodBuildDebugBorders, OrderCorners, TrnTexShadowStep,
    TrnTexLightStep,      TrnTexBlendLoStep, TrnTexBlendLoMips,   TrnTexFinishHigh,
    TrnTexFinishLow,         TrnTexFreePending,
};

}  // namespace

const TrnChunkOps* TrnChunkOpsDefault() {
    return &kDefault;
}
