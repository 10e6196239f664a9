/*
 * Keeps the cube map samples of a map and answers two kinds of query: the nearest sample's
 * texture, which stays the set's own, and the characters' texture, which is returned as a new
 * reference.
 */
#include "Engine/Map/CubeMapApi.h"

#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapObject.h"

namespace {

constexpr u32 kGrey = 0xFF808080;

}  // namespace

CubeMapSet* CubeMapCreate() {
    auto* set = new (MEMALLOC(sizeof(CubeMapSet), MEM_FLAG_ZERO)) CubeMapSet;
    set->samples.SetChunk(12);
    return set;
}

// Closes the set's own handles before the memory goes; references given out by
// CubeMapGetForCharacters are the callers' to close.
void CubeMapDestroy(CubeMapSet* set) {
    ASSERT(set);
    for (CubeMapSample& s : set->samples)
        HandleCloseSafe(s.texture);
    HandleCloseSafe(set->fallback);
    set->~CubeMapSet();
    MemFree(set);
}

HGrTextureCube CubeMapFindNearest(CubeMapSet* set, const float point[3]) {
    ASSERT(set);
    if (!set->samples.Count()) {
        // The fallback is built once and kept in the set, so later queries return the same handle.
        if (!set->fallback)
            set->fallback = GrBuildColorCubeTexture(kGrey, 0);
        return set->fallback;
    }
    const CubeMapSample* best = nullptr;
    float bestDistance = 0;
    for (const CubeMapSample& s : set->samples) {
        const float dx = s.x - point[0], dy = s.y - point[1], dz = s.z - point[2];
        const float d = dx * dx + dy * dy + dz * dz;
        // Squared distances order the same way as real ones, so no root is needed. On a tie the
        // earlier sample stays.
        if (!best || d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    return best->texture;
}

HGrTextureCube CubeMapGetForCharacters(CubeMapSet* set, u32 kind) {
    ASSERT(set);
    if (kind != 1 || !set->samples.Count())
        return nullptr;
    // Only the first sample is considered: a flagged sample further on is not found.
    const CubeMapSample& first = set->samples[0];
    if (!(first.flags & CUBEMAP_FLAG_CHARACTERS) || !first.texture)
        return nullptr;
    return HandleDup(first.texture);
}

// "By index" is the characters' kind: a reference for the caller to close.
const MapCubeMapOps g_cubeMapMapOps = {CubeMapCreate, CubeMapImport, CubeMapDestroy, CubeMapFindNearest,
                                       CubeMapGetForCharacters};
