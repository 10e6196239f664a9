// Mutated path components through the import, the queries over what
// imports, and the bloat (with builders that write empty path maps and no
// obstacles): nothing asserts, every search and walk ends, nothing is read outside the data, and what
// bloats imports.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Map/MsProgress.h"
#include "Engine/Path/PathApi.h"
#include "Engine/Path/PathFind.h"
#include "Engine/Path/PathWalk.h"
#include "Engine/Path/PathLocate.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"path_"}, seeds);
}

namespace {

const u32 kGuid[4] = {1, 2, 3, 4};
const MapRect kBounds = {-3072, -3072, 3072, 3072};

void Query(PathContext* path) {
    const PathMapData* d = path->data;
    for (u32 plane = 0; plane <= d->maps.Count(); ++plane) {
        const float points[][2] = {{0, 0}, {5, 5}, {100, 100}, {-30, 200}, {480, 384}, {1e30f, -1e30f}};
        for (const auto& p : points) {
            const AgentPos pos = {p[0], p[1], plane, nullptr};
            AgentPos out;
            FindTrapezoid(path, pos);
            PathLocateSnap(path, pos, &out);
            PathIsPathable(path, kBounds, p[0], p[1], plane);
            Vec2 centre;
            float radius;
            PathCastObstacles(path, kBounds, {p[0], p[1]}, {700, -300}, 40, kBounds, &centre, &radius);
            PathCastObstacles(path, kBounds, {p[0], p[1]}, {-1, 1e-3f}, 400, {0, 0, 2000, 2000}, &centre, &radius);
        }
        u32 prop, ordinal;
        PathGetProp(path, plane, &prop, &ordinal);
        PathFindPropPlane(path, prop & 0xFFFF, ordinal);
    }
    // Searches between the points, on every plane pair, closed planes or not.
    const float ends[][2] = {{0, 0}, {5, 5}, {100, 100}, {480, 384}, {150, 1500}, {700, 3000}};
    AgentPos out[8];
    for (u32 from = 0; from < d->maps.Count() && from < 3; ++from) {
        for (u32 to = 0; to <= d->maps.Count() && to < 3; ++to) {
            for (const auto& a : ends) {
                for (const auto& b : ends) {
                    u32 count = 0;
                    PathFind(path, {a[0], a[1], from, nullptr}, {b[0], b[1], to}, 2000, 8, &count, out);
                    if (count > 8 || path->open.Count() || path->usedNodes.Count())
                        std::abort();
                    PathWalkStraight(path, {a[0], a[1], from, nullptr}, {b[0] - a[0], b[1] - a[1]},
                                     3000, 8, &count, out);
                    if (count > 8)
                        std::abort();
                    // The full walk, along unit and odd directions.
                    const float dx = b[0] - a[0] + 0.5f, dy = b[1] - a[1] - 0.25f;
                    const float len = std::sqrt(dx * dx + dy * dy);
                    PathTrace(path, {a[0], a[1], from, nullptr}, {dx / len, dy / len}, 3000, 0, 8,
                              &count, out);
                    if (count > 8)
                        std::abort();
                    PathTrace(path, {a[0], a[1], from, nullptr}, {dy, dx}, 1e30f, 0, 8, &count, out);
                    if (count > 8)
                        std::abort();
                }
            }
            PathClosePlane(path, to < d->maps.Count() ? to : 0);
        }
    }
    for (u32 plane = 0; plane < d->maps.Count(); ++plane)
        PathOpenPlane(path, plane);
    u32 w, h;
    TArray<u8> grid;
    PathBuildWalkGrid(path, kBounds, &w, &h, &grid);
}

const PathBuildHooks kHooks = {
    [](u32, const MapBloatContext*, u32, const Vec2*, u32, TerrainObject*, Props*, MapCollision*,
       MsProgress*, TArray<u8>* out, TArray<u16>*) {
        out->SetCount(out->Count() + 4);
        MemZero(out->Ptr() + out->Count() - 4, 4);
        return true;
    },
    [](const MapRect&, ZonesObject*, TArray<u8>* out) {
        out->SetCount(out->Count() + 6);
        MemZero(out->Ptr() + out->Count() - 6, 6);
        return true;
    },
    [](const PathObstacleGrid*, const MapRect&, float, float) { return false; },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    const u8* p = size ? data.data() : nullptr;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    if (PathContext* path = PathImport(kGuid, u32(size), p, &progress)) {
        Query(path);
        PathDestroy(path);
    }
    if (progress.ranges.Count() != 1)
        std::abort();
    PathSetBuildHooks(&kHooks);
    MapBloatContext context = {};
    TArray<u8> out;
    const bool ok = PathBloat(0, &context, 0, u32(size), p, nullptr, nullptr, nullptr, nullptr, &progress, &out);
    PathSetBuildHooks(nullptr);
    if (!ok)
        return 0;
    PathContext* path = PathImport(kGuid, out.Count(), out.Ptr(), &progress);
    if (!path)
        std::abort();
    PathDestroy(path);
    return 0;
}
