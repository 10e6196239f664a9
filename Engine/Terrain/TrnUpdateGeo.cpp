/*
 * Builds the vertices of one chunk at a time from the map's heights, on one of two paths. The far
 * path fills the shared farVertices grid and notes in farChunk which chunk it holds, so a repeated
 * request costs nothing. The near path replaces the nearVertices block, prepares the chunk's
 * texture state and then blends the layers cell by cell. Both take positions and normals from the
 * same helpers in whole-map grid coordinates, so vertices on the border of two chunks agree.
 */
#include "Engine/Terrain/TrnUpdateGeo.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Space.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTable.h"

namespace {

constexpr float kInvCell = 0.010416667f;  // 1 / 96
constexpr u32 kSide = TRN_LATTICE_SIDE;
constexpr u32 kCells = TRN_CHUNK_CELLS;
constexpr u32 kFarFloats = TRN_FAR_VERTEX_BYTES / 4;
constexpr u32 kNearFloats = TRN_NEAR_VERTEX_BYTES / 4;
constexpr float kCellStep = 0.03125f;  // one cell of a chunk's own coordinates

// World position of grid vertex (x, y).
void Position(const TrnTerrain* t, u32 x, u32 y, float out[3]) {
    out[0] = t->bounds[0] + float(x * 96u);
    // Grid rows count down from bounds[3], so y falls as the row number rises.
    out[1] = t->bounds[3] - float(y * 96u);
    out[2] = TrnMapHeight(&t->map, x, y);
}

}  // namespace

void TrnUpdateGeoNormal(const TrnTerrain* t, u32 x, u32 y, float out[3]) {
    ASSERT(x <= t->cellsX && y <= t->cellsY);
    const TrnMap* m = &t->map;
    // At column 0 the unsigned x - 1 would wrap to a huge index, hence the test; the rows below
    // need the same.
    const u32 west = x ? x - 1 : x, east = x < t->cellsX ? x + 1 : x;
    const u32 north = y ? y - 1 : y, south = y < t->cellsY ? y + 1 : y;
    out[0] = (TrnMapHeight(m, east, y) - TrnMapHeight(m, west, y)) * kInvCell;
    out[1] = (TrnMapHeight(m, x, north) - TrnMapHeight(m, x, south)) * kInvCell;
    // The differences span two cells but are divided by one, which doubles the slope, so z is
    // doubled too. Ground rising 96 units a cell eastward gives (2, 0, -2), 45 degrees; the vector
    // points downward.
    out[2] = -2.0f;
}

void TrnUpdateGeoLow(TrnUpdate* u, TrnTerrain* t, u32 cx, u32 cy) {
    ASSERT(cx < t->chunksX && cy < t->chunksY);
    // Only the chunk's coordinates are compared, so after a height change farChunk must be reset
    // for the grid to be filled again.
    if (u->farChunk[0] == i32(cx) && u->farChunk[1] == i32(cy))
        return;
    const TrnTable& table = TrnTableGet();
    auto* base = reinterpret_cast<float*>(u->farVertices);
    for (u32 j = 0; j < kSide; ++j)
        for (u32 i = 0; i < kSide; ++i) {
            const u32 x = cx * kCells + i, y = cy * kCells + j;
            float* v = base + table.latticeIndex[i + kSide * j] * kFarFloats;
            Position(t, x, y, v);
            TrnUpdateGeoNormal(t, x, y, v + 3);
            v[6] = table.texCoord[i];
            v[7] = table.texCoord[j];
        }
    u->farChunk[0] = i32(cx);
    u->farChunk[1] = i32(cy);
}

void TrnUpdateGeoHigh(TrnUpdate* u, TrnTerrain* t, u32 cx, u32 cy) {
    ASSERT(cx < t->chunksX && cy < t->chunksY);
    // A block still held here is freed, so whoever takes it over must clear the pointer first.
    MemFree(u->nearVertices);
    u->nearVertices = static_cast<u8*>(MEMALLOC(TRN_NEAR_VERTICES * TRN_NEAR_VERTEX_BYTES, 0));
    TrnChunk* chunk = TrnChunkTableGet(&t->chunks, cx, cy);
    ASSERT(chunk);
    TrnTex* tex = &t->texture;
    TrnTexOrderCorners(tex, t, chunk);
    TrnTexSeedChunk(tex, chunk);

    // Normals once per grid vertex, then copied into the cells' corners.
    auto* normals = static_cast<float*>(SpaceAlloc(kSide * kSide * 12, false));
    auto* points = static_cast<float*>(SpaceAlloc(kSide * kSide * 12, false));
    const u32 x0 = cx * kCells, y0 = cy * kCells;
    for (u32 j = 0; j < kSide; ++j)
        for (u32 i = 0; i < kSide; ++i) {
            TrnUpdateGeoNormal(t, x0 + i, y0 + j, normals + 3 * (i + kSide * j));
            Position(t, x0 + i, y0 + j, points + 3 * (i + kSide * j));
        }

    const TrnMap* m = &t->map;
    const u32 bitsRow = m->cellBits.w / 4;
    auto* out = reinterpret_cast<float*>(u->nearVertices);
    for (u32 j = 0; j < kCells; ++j)
        for (u32 i = 0; i < kCells; ++i, out += 4 * kNearFloats) {
            u8 layers[4];
            for (u32 k = 0; k < 4; ++k) {
                // Corner k has its east step in bit 0 and its south step in bit 1: 0 top left, 1
                // top right, 2 bottom left, 3 bottom right.
                const u32 pi = i + (k & 1), pj = j + (k >> 1);
                float* v = out + k * kNearFloats;
                for (u32 a = 0; a < 3; ++a) {
                    v[a] = points[3 * (pi + kSide * pj) + a];
                    v[3 + a] = normals[3 * (pi + kSide * pj) + a];
                }
                v[12] = float(pi) * kCellStep;
                v[13] = float(pj) * kCellStep;
                layers[k] = *MapIterElem(&m->types, x0 + pi, y0 + pj);
            }
            const u32 x = x0 + i, y = y0 + j;
            // Two bits a cell, four cells a byte, lowest bits first: x = 6 reads bits 4 and 5 of
            // byte 1 in its row.
            const u32 variant = (m->cellBits.bytes[y * bitsRow + x / 4] >> (2 * (x % 4))) & 3;
            TrnTexBlendCell(tex, t, layers, tex->cornerOrder[j * kCells + i], variant, out,
                            TRN_NEAR_VERTEX_BYTES);
        }
    SpaceFree(points);
    SpaceFree(normals);
}
