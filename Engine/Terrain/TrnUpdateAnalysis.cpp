#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnMap.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnUpdate.h"

// How far each box of a chunk strays from the two planes of its corners,
// the least height in it, and the chunk's range of heights. Heights of the
// chunk's 33 x 33 lattice, u east and v south; planes in world units.
namespace {

constexpr u32 N = TRN_LATTICE_SIDE;
constexpr float kStep = 96.0f;
constexpr u32 kFirstSize2 = 85;  // boxes 85 .. 340 are 2 cells wide

// Sum of squared distances of the box's lattice points from the plane of
// the triangle they lie in: (TL, TR, BL) up to the diagonal from TR to BL,
// (TR, BR, BL) past it.
float SquaredDistances(const float* h, u32 u0, u32 v0, u32 s) {
    const float tl = h[u0 + N * v0], tr = h[u0 + s + N * v0];
    const float bl = h[u0 + N * (v0 + s)], br = h[u0 + s + N * (v0 + s)];
    const float run = kStep * float(s);
    // Slopes along u and v, and 1 / (1 + |slope|^2) for each plane.
    const float a1 = (tr - tl) / run, b1 = (bl - tl) / run;
    const float a2 = (br - bl) / run, b2 = (br - tr) / run;
    const float k1 = 1.0f / (1.0f + a1 * a1 + b1 * b1);
    const float k2 = 1.0f / (1.0f + a2 * a2 + b2 * b2);
    float sum = 0.0f;
    for (u32 j = 0; j <= s; ++j)
        for (u32 i = 0; i <= s; ++i) {
            const float z = h[u0 + i + N * (v0 + j)];
            float e, k;
            if (i + j <= s) {
                e = z - (tl + a1 * (kStep * float(i)) + b1 * (kStep * float(j)));
                k = k1;
            } else {
                e = z - (br - a2 * (kStep * float(s - i)) - b2 * (kStep * float(s - j)));
                k = k2;
            }
            sum += e * e * k;
        }
    return sum;
}

u8 Roughness(float sum, u32 s) {
    if (sum == 0.0f)
        return 0;
    float root = sum;
    MathFastSqrt(&root);
    float area = float((s + 1) * (s + 1));
    MathFastRecip(&area);
    const float r = 4.0f * root * area;
    // Heights from stored data may be anything: no number is as rough as it gets.
    if (!(r < 255.0f))
        return 255;
    return u8(MathRoundToUInt(r));
}

}  // namespace

void TrnChunkAnalyse(const TrnMap* map, TrnChunk* chunk) {
    ASSERT(chunk->nodeBuffer && chunk->nodeRoughness);
    const TrnTable& table = TrnTableGet();
    float h[TRN_LATTICE_POINTS];
    const u32 x0 = chunk->column * TRN_CHUNK_CELLS, y0 = chunk->row * TRN_CHUNK_CELLS;
    float least = 0, greatest = 0;
    for (u32 v = 0; v < N; ++v)
        for (u32 u = 0; u < N; ++u) {
            const float z = TrnMapHeight(map, x0 + u, y0 + v);
            h[u + N * v] = z;
            if (u + v == 0 || z < least)
                least = z;
            if (u + v == 0 || z > greatest)
                greatest = z;
        }
    chunk->maxAltitude = greatest;
    chunk->minAltitude = least;

    for (u32 k = 0; k < TRN_SPLIT_BOXES; ++k) {
        const u32 s = table.boxSize[k];
        chunk->nodeRoughness[k] =
            Roughness(SquaredDistances(h, table.boxOrigin[k].u, table.boxOrigin[k].v, s), s);
    }

    // Lowest vertices: the boxes of two cells from their nine points, the
    // larger ones from their children (the first of equals).
    u16 lowest[TRN_SPLIT_BOXES];
    for (u32 k = kFirstSize2; k < TRN_SPLIT_BOXES; ++k) {
        const TrnUV o = table.boxOrigin[k];
        u32 best = o.u + N * o.v;
        for (u32 j = 0; j <= 2; ++j)
            for (u32 i = 0; i <= 2; ++i)
                if (h[o.u + i + N * (o.v + j)] < h[best])
                    best = o.u + i + N * (o.v + j);
        lowest[k] = u16(best);
    }
    for (u32 k = kFirstSize2; k-- > 0;) {
        u32 best = lowest[4 * k + 1];
        for (u32 c = 4 * k + 2; c <= 4 * k + 4; ++c)
            if (h[lowest[c]] < h[best])
                best = lowest[c];
        lowest[k] = u16(best);
    }
    for (u32 k = 0; k < TRN_SPLIT_BOXES; ++k) {
        const u16 vertex = u16(table.latticeIndex[lowest[k]]);
        std::memcpy(chunk->nodeBuffer + 2 * k, &vertex, 2);
    }
}
