/*
 * Turns world positions and rectangles into vertex and chunk numbers on the terrain's grids, and
 * reads heights, type values and light there. Columns count right from bounds[0] but rows count
 * down from bounds[3], so y is flipped throughout and a rectangle's top gives its first row.
 * Points and rectangles in world units are tested against the terrain or clipped to it before they
 * become unsigned indices; vertex rectangles are only asserted to fit. The queries keep no state
 * of their own.
 */
#include "Engine/Terrain/TrnQueryBasic.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

// 1 / 3072: world units times this give chunks.
constexpr float kInvChunk = 0.00032552084f;
// World coordinates beyond this are no place on any terrain; they would also
// leave the range of the rounding helpers.
constexpr float kFarCoordinate = 1.0e8f;

// False for NaN too, since both comparisons fail on it.
bool Near(float v) {
    return v >= -kFarCoordinate && v <= kFarCoordinate;
}

u32 ClampToU32(i32 v) {
    return v > 0 ? u32(v) : 0;
}

// The ends are exclusive and n cells have n + 1 vertices, so x1 may reach cellsX + 1. An empty
// rectangle passes.
void CheckRect(const TrnTerrain* terrain, TileGridRect rect) {
    ASSERT(terrain);
    ASSERT(rect.x1 <= terrain->cellsX + 1 && rect.y1 <= terrain->cellsY + 1);
    ASSERT(rect.x1 >= rect.x0 && rect.y1 >= rect.y0);
}

}  // namespace

TrnStep TrnQueryGridStep(u32 kind) {
    ASSERT(kind < 2);
    return kind == 0 ? TrnStep{3072.0f, 3072.0f} : TrnStep{96.0f, 96.0f};
}

TileGridRect TrnQueryVertexBounds(const TrnTerrain* terrain) {
    ASSERT(terrain);
    return {0, 0, terrain->cellsX + 1, terrain->cellsY + 1};
}

int TrnQueryNearestVertex(const TrnTerrain* terrain, const float point[2], u32 vertex[2]) {
    ASSERT(terrain && point && vertex);
    // Distances right of and down from the top left corner. dx = 100 gives round(1.04) = column 1,
    // dx = -40 gives column 0. The test below is a negation so that NaN returns 0 as well.
    const float dx = point[0] - terrain->bounds[0], dy = terrain->bounds[3] - point[1];
    // Strictly within half a cell on every side: a point half a cell out
    // lies as near to no vertex as to one.
    if (!(dx > -48.0f && dy > -48.0f && dx < 96.0f * float(terrain->cellsX) + 48.0f &&
          dy < 96.0f * float(terrain->cellsY) + 48.0f))
        return 0;
    // Within half a cell of the terrain: the rounding gives 0 .. cells.
    vertex[0] = ClampToU32(MathRoundToInt(dx / 96.0f));
    vertex[1] = ClampToU32(MathRoundToInt(dy / 96.0f));
    return 1;
}

int TrnQueryVertexRect(const TrnTerrain* terrain, const float rect[4], u32 align, TileGridRect* out, i32 size[2],
                       i32 centre[2]) {
    ASSERT(terrain && rect && out);
    ASSERT(align && (align & (align - 1)) == 0);
    // Returning here leaves every output unwritten, whereas an empty result further down still
    // fills them.
    if (!(Near(rect[0]) && Near(rect[1]) && Near(rect[2]) && Near(rect[3])))
        return 0;
    ASSERT(rect[2] >= rect[0] && rect[3] >= rect[1]);
    const float* b = terrain->bounds;
    const float hw = (rect[2] - rect[0]) / 2, hh = (rect[3] - rect[1]) / 2;
    // Snapping moves the centre and keeps the extent: x from 10 to 210 has centre 110, which
    // rounds to 1 cell, so sx = 96 and the rectangle runs from -4 to 196.
    const float sx = 96.0f * float(MathRoundToInt((rect[0] + hw) / 96.0f));
    const float sy = 96.0f * float(MathRoundToInt((rect[1] + hh) / 96.0f));
    float left = sx - hw, bottom = sy - hh, right = sx + hw, top = sy + hh;
    // Taken before clipping, so the size does not shrink at the terrain's edge: -4 to 196 gives 2
    // - 0 + 1 = 3 vertices.
    if (size) {
        size[0] = MathRoundToInt(right / 96.0f) - MathRoundToInt(left / 96.0f) + 1;
        size[1] = MathRoundToInt(top / 96.0f) - MathRoundToInt(bottom / 96.0f) + 1;
    }
    left = left > b[0] ? left : b[0];
    bottom = bottom > b[1] ? bottom : b[1];
    right = right < b[2] ? right : b[2];
    top = top < b[3] ? top : b[3];
    // A rectangle beside the terrain clips to a negative extent: signed
    // rounding, so that it comes out empty instead of wrapping.
    i32 x0 = MathRoundToInt((left - b[0]) / 96.0f), x1 = MathRoundToInt((right - b[0]) / 96.0f) + 1;
    i32 y0 = MathRoundToInt((b[3] - top) / 96.0f), y1 = MathRoundToInt((b[3] - bottom) / 96.0f) + 1;
    if (align > 1) {
        // & -a rounds down to a multiple of a. With align 4, x0 = 5 becomes 4 and x1 = 6 becomes
        // (6 + 3) & -4 = 8. Holding the ends to cellsX and cellsY then drops the terrain's last
        // vertex column and row, which align 1 keeps.
        const i32 a = i32(align);
        x0 &= -a;
        y0 &= -a;
        x1 = (x1 + a - 1) & -a;
        y1 = (y1 + a - 1) & -a;
        x1 = x1 < i32(terrain->cellsX) ? x1 : i32(terrain->cellsX);
        y1 = y1 < i32(terrain->cellsY) ? y1 : i32(terrain->cellsY);
    }
    const bool some = x0 < x1 && y0 < y1;
    *out = {ClampToU32(x0), ClampToU32(y0), ClampToU32(x1), ClampToU32(y1)};
    // Comes from the unclipped centre, so it can be negative or lie past the grid.
    if (centre) {
        centre[0] = MathRoundToInt((sx - b[0]) / 96.0f);
        centre[1] = MathRoundToInt((b[3] - sy) / 96.0f);
    }
    return some ? 1 : 0;
}

void TrnMapHeightIter(TileGridIter* it, const TrnTerrain* terrain, TileGridRect rect) {
    CheckRect(terrain, rect);
    TileGridIterInit(it, &terrain->map.heights, rect);
}

void TrnMapTypeIter(TileGridIter* it, const TrnTerrain* terrain, TileGridRect rect) {
    CheckRect(terrain, rect);
    TileGridIterInit(it, &terrain->map.types, rect);
}

const u32* TrnMapGetTypeTable(const TrnTerrain* terrain, u32* count) {
    ASSERT(terrain && count);
    *count = terrain->map.typeBytes.Count();
    return terrain->map.typeValues.Ptr();
}

u32 TrnMapGetTypeFlags(const TrnTerrain* terrain, const u32 vertex[2]) {
    ASSERT(terrain && vertex);
    TileGridIter it;
    TrnMapTypeIter(&it, terrain, {vertex[0], vertex[1], vertex[0] + 1, vertex[1] + 1});
    const u32 type = *it.cur;
    // The byte is stored data, and the two tables are stored apart.
    if (type >= terrain->map.typeBytes.Count() || type >= terrain->map.typeValues.Count())
        return 0;
    return terrain->map.typeValues[type];
}

void TrnMapCopyHeights(const TrnTerrain* terrain, u32 size[2], TArray<float>* heights) {
    ASSERT(terrain && size && heights);
    const u32 w = terrain->cellsX, h = terrain->cellsY;
    size[0] = w;
    size[1] = h;
    // Takes the top left vertex of each cell, so the last vertex column and row are left out.
    heights->SetCount(w * h);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            (*heights)[x + w * y] = TrnMapHeight(&terrain->map, x, y);
}

int TrnQueryFullShade(const TrnTerrain* terrain, const float point[2]) {
    ASSERT(terrain && point);
    const float* b = terrain->bounds;
    if (!(point[0] >= b[0] && point[0] < b[2] && point[1] >= b[1] && point[1] < b[3]))
        return 0;
    const float fx = (point[0] - b[0]) * kInvChunk, fy = (b[3] - point[1]) * kInvChunk;
    u32 cx = MathFloorToUInt(fx), cy = MathFloorToUInt(fy);
    // y == b[1] passes the test above and gives cy = chunksY, one past the last row, so it is
    // pulled back and its v becomes about 1.
    cx = cx < terrain->chunksX ? cx : terrain->chunksX - 1;
    cy = cy < terrain->chunksY ? cy : terrain->chunksY - 1;
    const float uv[2] = {fx - float(cx), fy - float(cy)};
    // The chunk's first sample names the chunk without rounding doubts.
    i32 textureClass = 0;
    HGrTexture light = TrnTexChunkTexture(terrain, b[0] + 3072.0f * float(cx), b[3] - 3072.0f * float(cy),
                                          &textureClass);
    if (!light)
        return 0;
    const u32 level = textureClass == 0 ? 2 : textureClass == 1 ? 1 : 0;
    const u32 alpha = GrTextureSampleAlpha(light, uv, level);
    // The texture handle is held only for the one sample; the early return above has none to
    // close.
    HandleClose(light);
    return alpha == 255 ? 1 : 0;
}
