/*
 * Turns terrain heights into light bytes: TrnIntensityByte sums four triangle normals around a
 * sample, takes their share of the sun and puts it through a curve. TrnIntensityGenerate does this
 * for a whole tile-major grid into an array, TrnIntensityUpdate for a rectangle of a live map.
 * Both replace a neighbour beyond the edge by the sample's own height, and these edge rules have
 * to stay alike or a partial update would differ from a full one.
 */
#include "Engine/Terrain/TrnTexIntensity.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnDataBloat.h"

namespace {

constexpr float kStep = TRN_CELL_UNITS;

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Unit within the table's error, and once more through the table.
Vec3 TwiceUnit(const Vec3& v) {
    Vec3 n;
    Vec3UnitRsqrt(&n, v);
    Vec3UnitRsqrt(&n, n);
    return n;
}

// Tiles of 32 x 32 follow each other row by row, as do the samples within one. With w = 64, (33,
// 2) is tile 1, row 2, column 1: 1024 + 64 + 1 = 1089.
u32 TileIndex(u32 w, u32 x, u32 y) {
    return ((y >> 5) * (w >> 5) + (x >> 5)) * 1024 + (y & 31) * 32 + (x & 31);
}

}  // namespace

void TrnSunVector(float elevation, float sun[3]) {
    sun[0] = float(std::cos(double(elevation)));
    sun[1] = 0.0f;
    sun[2] = float(std::sin(double(elevation)));
}

u8 TrnIntensityByte(float h0, float hw, float hn, float he, float hs, const float sun[3]) {
    const Vec3 c{0, 0, h0}, w{-kStep, 0, hw}, n{0, -kStep, hn}, e{kStep, 0, he}, s{0, kStep, hs};
    // The operand orders give each cross product a z of +kStep * kStep whatever the heights, so
    // the four normals face the same side and cannot cancel.
    const Vec3 n1 = TwiceUnit(Cross(Sub(w, c), Sub(n, c)));
    const Vec3 n2 = TwiceUnit(Cross(Sub(c, e), Sub(n, e)));
    const Vec3 n3 = TwiceUnit(Cross(Sub(s, c), Sub(w, c)));
    const Vec3 n4 = TwiceUnit(Cross(Sub(s, e), Sub(c, e)));
    Vec3 sum{n1.x + n2.x, n1.y + n2.y, n1.z + n2.z};
    sum = {sum.x + n3.x, sum.y + n3.y, sum.z + n3.z};
    sum = {sum.x + n4.x, sum.y + n4.y, sum.z + n4.z};
    Vec3 unit;
    Vec3Normalize(&unit, sum);
    // The y term is left out, which is right only for a sun with y = 0, as TrnIntensityGenerate
    // asserts.
    float l = unit.z * sun[2] + unit.x * sun[0];
    // Heights that are not numbers light nothing.
    if (!(l > 0.0f))
        l = 0.0f;
    else if (l > 1.0f)
        l = 1.0f;
    // The curve 1 - (1 - l)^4 lifts the middle range: l = 0.5 gives 0.9375, byte 239.
    const float o = 1.0f - l;
    const float o2 = o * o;
    return u8(MathRoundToUInt((1.0f - o2 * o2) * 255.0f));
}

void TrnIntensityGenerate(u32 w, u32 h, const float sun[3], const void* tileHeights, TArray<u8>* out) {
    ASSERT(sun[1] == 0.0f);
    ASSERT(w % TRN_CHUNK_CELLS == 0 && h % TRN_CHUNK_CELLS == 0);
    if (h < TRN_CHUNK_CELLS || w == 0)
        return;
    const u64 count = u64(w) * h;
    ASSERT(count * 4 <= MEM_MAX_SIZE);
    auto* rows = static_cast<float*>(MEMALLOC(u32(count * 4), 0));
    TrnTilesToRows(w, h, tileHeights, rows);

    const u32 at = out->Count();
    ASSERT(at + count <= MEM_MAX_SIZE);
    out->SetCount(at + u32(count));
    u8* dst = out->Ptr() + at;
    for (u32 y = 0; y < h; ++y) {
        const float* row = rows + u64(y) * w;
        // On the first and last row the pointer stays on the row itself, so the slope that way is
        // zero.
        const float* above = y > 0 ? row - w : row;
        const float* below = y + 1 < h ? row + w : row;
        for (u32 x = 0; x < w; ++x) {
            const float h0 = row[x];
            const float hw = x > 0 ? row[x - 1] : h0;
            const float he = x + 1 < w ? row[x + 1] : h0;
            dst[TileIndex(w, x, y)] = TrnIntensityByte(h0, hw, above[x], he, below[x], sun);
        }
    }
    MemFree(rows);
}

void TrnIntensityUpdate(TrnTerrain* terrain, TileGridRect rect) {
    ASSERT(terrain && terrain->kind == 0);
    TrnMap* map = &terrain->map;
    const u32 w = map->cellsX, h = map->cellsY;
    const u32 x0 = rect.x0 > 0 ? rect.x0 - 1 : 0, y0 = rect.y0 > 0 ? rect.y0 - 1 : 0;
    const u32 x1 = rect.x1 < w ? rect.x1 : w, y1 = rect.y1 < h ? rect.y1 : h;
    if (x0 >= x1 || y0 >= y1)
        return;
    const float* sun = terrain->texture.sun;
    auto height = [map](u32 x, u32 y) { return TrnMapHeight(map, x, y); };

    TileGridIter heights, light;
    TileGridIterInit(&heights, &map->heights, {x0, y0, x1, y1});
    TileGridIterInit(&light, &map->light, {x0, y0, x1, y1});
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; TileGridIterNext(&heights), TileGridIterNext(&light)) {
            ASSERT(heights.x == light.x && heights.y == light.y);
            // x advances here, one run at a time, while the outer loop steps only the iterators; a
            // height takes four bytes, a light value one.
            for (const u8* p = heights.cur; p < heights.runEnd; p += 4, ++x) {
                float h0;
                MemCopy(&h0, p, 4);
                const float hw = x > 0 ? height(x - 1, y) : h0;
                const float hn = y > 0 ? height(x, y - 1) : h0;
                const float he = x + 1 < w ? height(x + 1, y) : h0;
                const float hs = y + 1 < h ? height(x, y + 1) : h0;
                light.cur[x - light.x] = TrnIntensityByte(h0, hw, hn, he, hs, sun);
            }
        }

    // Column w and row h copy the last real column and row.
    if (x1 == w)
        for (u32 y = y0; y < y1; ++y)
            *MapIterElem(&map->light, w, y) = *MapIterElem(&map->light, w - 1, y);
    // Has to follow the column copy: when the rectangle reaches the right edge, x goes on to w and
    // the corner takes the byte just written at (w, h - 1).
    if (y1 == h)
        for (u32 x = x0, last = x1 == w ? w : x1 - 1; x <= last; ++x)
            *MapIterElem(&map->light, x, h) = *MapIterElem(&map->light, x, h - 1);
}
