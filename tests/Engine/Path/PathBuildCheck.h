#pragma once
// Shared by the plane builder's tests and fuzz target: built planes wrapped
// into a path component, read back, and checked for what the path finder
// relies on (no test framework here).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Map/MsProgress.h"
#include "Engine/Path/PathApi.h"
#include "Engine/Path/PathLocate.h"

namespace pathbuildcheck {

inline void PutBytes(std::vector<u8>* out, const void* p, size_t n) {
    const u8* b = static_cast<const u8*>(p);
    out->insert(out->end(), b, b + n);
}
template <class T>
void Put(std::vector<u8>* out, T v) {
    PutBytes(out, &v, sizeof v);
}
inline void Chunk(std::vector<u8>* out, u8 tag, const std::vector<u8>& body) {
    Put(out, tag);
    Put(out, u32(body.size()));
    PutBytes(out, body.data(), body.size());
}

// The sized component around chunk 8's body (plane count and path maps).
inline std::vector<u8> Component(const u8* maps, size_t size, u32 planes) {
    std::vector<u8> out;
    Put(&out, PATH_MAGIC);
    Put(&out, PATH_VERSION);
    Put(&out, u32(1));
    Chunk(&out, PATH_CHUNK_GROUND_SEEDS, {0, 0});
    Chunk(&out, PATH_CHUNK_MAPS, std::vector<u8>(maps, maps + size));
    std::vector<u8> props;
    Put(&props, u16(planes));
    for (u32 i = 0; i < planes; ++i)
        Put(&props, u16(i ? i : 0xFFFF));
    Chunk(&out, PATH_CHUNK_PLANE_PROPS, props);
    Chunk(&out, PATH_CHUNK_OBSTACLES, std::vector<u8>(6, 0));
    Chunk(&out, PATH_CHUNK_CHECKSUM, std::vector<u8>(5, 0));
    Chunk(&out, PATH_CHUNK_END, {});
    return out;
}

inline PathContext* Import(const std::vector<u8>& component) {
    static const u32 guid[4] = {1, 2, 3, 4};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return PathImport(guid, u32(component.size()), component.data(), &progress);
}

// Strictly inside by `margin` (the sides measured across).
inline bool Inside(const PathTrapezoid& t, double x, double y, double margin) {
    if (!(y > double(t.lowerY) + margin && y < double(t.upperY) - margin))
        return false;
    auto side = [&](double ax, double ay, double bx, double by) {
        const double dx = bx - ax, dy = by - ay;
        const double len = std::sqrt(dx * dx + dy * dy);
        return ((y - ay) * dx - (x - ax) * dy) / (len > 0 ? len : 1);
    };
    // Sides from the upper end to the lower end: the left one has the
    // inside on its positive side, the right one on its negative side.
    return side(t.upperXLeft, t.upperY, t.lowerXLeft, t.lowerY) > margin &&
           side(t.upperXRight, t.upperY, t.lowerXRight, t.lowerY) < -margin;
}

inline double Area(const PathTrapezoid& t) {
    return 0.5 * ((double(t.upperXRight) - t.upperXLeft) + (double(t.lowerXRight) - t.lowerXLeft)) *
           (double(t.upperY) - t.lowerY);
}

// Every neighbour link has its partner; empty when all hold.
inline std::string CheckLinks(const PathMapData& data) {
    for (u32 m = 0; m < data.maps.Count(); ++m) {
        for (const PathTrapezoid& t : data.maps[m].trapezoids) {
            for (u32 k = 0; k < 2; ++k) {
                const PathTrapezoid* a = t.above[k];
                const PathTrapezoid* b = t.below[k];
                if (a && a->below[0] != &t && a->below[1] != &t)
                    return "plane " + std::to_string(m) + ": trapezoid " + std::to_string(t.id) +
                           " is not below its neighbour above";
                if (b && b->above[0] != &t && b->above[1] != &t)
                    return "plane " + std::to_string(m) + ": trapezoid " + std::to_string(t.id) +
                           " is not above its neighbour below";
            }
        }
    }
    return {};
}

// The trapezoid the brute-force search finds (null when the point lies in
// none, or within `margin` of an edge: `clear` then false).
inline const PathTrapezoid* BruteLocate(const PathMap& map, double x, double y, double margin, bool* clear) {
    const PathTrapezoid* found = nullptr;
    *clear = true;
    for (const PathTrapezoid& t : map.trapezoids) {
        if (Inside(t, x, y, margin)) {
            if (found)
                *clear = false;
            found = &t;
        } else if (Inside(t, x, y, -margin)) {
            *clear = false;
        }
    }
    return found;
}

}  // namespace pathbuildcheck
