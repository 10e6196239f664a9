/*
 * Turns the pieces left pending on a chunk into the model it draws, and builds the optional border
 * walls. A commit swaps a single piece into the live model when both are of the same path;
 * otherwise the piece waits until a geometry and a material of one path can form a new model. The
 * shared state is the chunk's graphics slots, where null means empty, and its path flags.
 * Committing new geometry drops the walls, so the border step has to run after it for them to
 * reappear.
 */
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"

namespace {

constexpr u32 kModelLayer = 5;

void Drop(HandleRecord** slot) {
    if (*slot)
        HandleClose(*slot);
    *slot = nullptr;
}

// The pending piece in `pending` becomes the current one in `current`.
void Promote(TrnChunk* c, u32 current, u32 pending) {
    Drop(&c->graphics[current]);
    c->graphics[current] = c->graphics[pending];
    // The handle moves without gaining a reference, so the pending slot must be emptied or a later
    // Drop would close it twice.
    c->graphics[pending] = nullptr;
}

// Slot 0 of the model gets an identity world transform.
void SetIdentityTransform(HandleRecord* model) {
    // Works on a pushed copy, so the caller's world transform is back in place after the pop.
    GrTransPush(GR_TRANS_WORLD);
    GrTransIdentity(GR_TRANS_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANS_WORLD, 1);
}

}  // namespace

void TrnLodCommitGeometry(TrnChunk* c, TrnTerrain* t) {
    HandleRecord** g = c->graphics;
    const bool modelNear = c->flags & TRN_CHUNK_MODEL_NEAR;
    const bool geometryNear = c->flags & TRN_CHUNK_NEAR_GEOMETRY;
    const bool materialNear = c->flags & TRN_CHUNK_NEAR_MATERIAL;
    bool rebuild = !g[TRN_GFX_MODEL];
    if (g[TRN_GFX_GEOMETRY_NEW]) {
        // The walls follow the ground they stand on: built again on demand.
        Drop(&g[TRN_GFX_MODEL_SECOND]);
        if (g[TRN_GFX_MODEL] && geometryNear == modelNear) {
            // The model is switched to the new piece before Promote closes the old one.
            GrModelSetPartGeometry(g[TRN_GFX_MODEL], 0, g[TRN_GFX_GEOMETRY_NEW]);
            Promote(c, TRN_GFX_GEOMETRY, TRN_GFX_GEOMETRY_NEW);
        } else {
            rebuild = true;
        }
    }
    if (g[TRN_GFX_MATERIAL_NEW]) {
        if (g[TRN_GFX_MODEL] && materialNear == modelNear) {
            GrModelSetPartMaterial(g[TRN_GFX_MODEL], 0, g[TRN_GFX_MATERIAL_NEW]);
            Promote(c, TRN_GFX_MATERIAL, TRN_GFX_MATERIAL_NEW);
        } else {
            rebuild = true;
        }
    }
    // A lone piece of the other path stays pending across calls. With a near model, a far geometry
    // waits here and the near model keeps drawing; once a far material is pending too, both move
    // together.
    if (rebuild && g[TRN_GFX_GEOMETRY_NEW] && g[TRN_GFX_MATERIAL_NEW] && geometryNear == materialNear) {
        Drop(&g[TRN_GFX_MODEL]);
        Promote(c, TRN_GFX_GEOMETRY, TRN_GFX_GEOMETRY_NEW);
        Promote(c, TRN_GFX_MATERIAL, TRN_GFX_MATERIAL_NEW);
        g[TRN_GFX_MODEL] = GrModelCreate(1, &g[TRN_GFX_GEOMETRY], &g[TRN_GFX_MATERIAL], nullptr, nullptr);
        SetIdentityTransform(g[TRN_GFX_MODEL]);
        GrModelSetLayer(g[TRN_GFX_MODEL], kModelLayer);
        c->flags = geometryNear ? c->flags | TRN_CHUNK_MODEL_NEAR : c->flags & ~TRN_CHUNK_MODEL_NEAR;
    }
    if (c->indices) {
        // A far-path list goes to the far geometry the chunk draws, or waits
        // in the pending one until its material comes.
        HandleRecord* far = nullptr;
        // The flags are read afresh because a rebuild above may just have cleared
        // TRN_CHUNK_MODEL_NEAR. If either flag is set, the list has no taker and is freed below.
        if (!(c->flags & (TRN_CHUNK_NEAR | TRN_CHUNK_MODEL_NEAR)))
            far = g[TRN_GFX_MODEL] ? g[TRN_GFX_GEOMETRY]
                  : g[TRN_GFX_GEOMETRY_NEW] && !(c->flags & TRN_CHUNK_NEAR_GEOMETRY) ? g[TRN_GFX_GEOMETRY_NEW]
                                                                                     : nullptr;
        if (far)
            GrGeosetSetIndices(far, c->indexCount, c->indices, c->indexLimit, GR_GEOSET_OWN_INDICES);
        else
            MemFree(c->indices);
        // The list now belongs to the geoset or is freed, so the chunk must forget it either way.
        c->indices = nullptr;
    }
    c->flags &= ~(TRN_CHUNK_WANTS_DETAIL | TRN_CHUNK_IN_CHANGED);
    if (g[TRN_GFX_MODEL] && t->texture.renderKind == 1)
        TrnLodSetTextureTransform(c, t, g[TRN_GFX_MODEL]);
}

void TrnLodSetTextureTransform(TrnChunk* c, TrnTerrain* t, HandleRecord* model) {
    ASSERT_MSG(t->texture.renderKind == 1, "terrain-wide texture transform outside render kind 1");
    // The offset is pulled back by w / 64, half of one of the chunk's 32 cells. With 8 chunks
    // across, column 3 gets scale 0.125 and offset 0.375 - 0.00195 = 0.37305.
    const float w = 1.0f / float(t->chunksX), h = 1.0f / float(t->chunksY);
    const float offset[3] = {float(c->column) / float(t->chunksX) - w / 64,
                             float(c->row) / float(t->chunksY) - h / 64, 0.0f};
    const float scale[3] = {w, h, 0.0f};
    GrTransPush(GR_TRANS_TEXTURE);
    GrTransIdentity(GR_TRANS_TEXTURE);
    GrTransTranslate(GR_TRANS_TEXTURE, offset);
    GrTransScale3(GR_TRANS_TEXTURE, scale);
    GrModelSetTextureTransform(model, 0);
    GrTransPop(GR_TRANS_TEXTURE, 1);
}

namespace {

constexpr u32 kWallSegments = 32;
// Segments share no vertices: three at each end make 6, and four triangles make 12 indices, so a
// wall has 192 vertices and 384 indices.
constexpr u32 kWallVertices = kWallSegments * 6;
constexpr u32 kWallIndices = kWallSegments * 12;
constexpr float kWallHalfWidth = 12.0f;
constexpr float kWallHeight = 50.0f;  // z points down

// A tent of two slanted strips over the line from grid vertex (x, y) 32
// cells along (dx, dy): its foot 12 units to either side at the ground,
// its ridge on the line 50 units up.
HandleRecord* Wall(const TrnTerrain* t, u32 x, u32 y, u32 dx, u32 dy) {
    auto* v = static_cast<float*>(MEMALLOC(kWallVertices * 12, 0));
    auto* idx = static_cast<u16*>(MEMALLOC(kWallIndices * 2, 0));
    // Swapping dx and dy sets the feet across the line: a wall along x, (1, 0), gets (0, 12).
    const float side[2] = {float(dy) * kWallHalfWidth, float(dx) * kWallHalfWidth};
    for (u32 s = 0; s < kWallSegments; ++s) {
        float* q = v + s * 18;
        for (u32 e = 0; e < 2; ++e) {
            // The end of segment s repeats the start of s + 1, so the strips meet; heights are
            // read at 33 grid points, up to 32 cells from the start.
            const u32 px = x + (s + e) * dx, py = y + (s + e) * dy;
            // A cell is 96 units, and y falls as the row grows, so 32 cells span 3072 units.
            const float wx = t->bounds[0] + float(px * 96u), wy = t->bounds[3] - float(py * 96u);
            const float z = TrnMapHeight(&t->map, px, py);
            float* a = q + e * 9;  // foot, other foot, ridge
            a[0] = wx - side[0], a[1] = wy - side[1], a[2] = z;
            a[3] = wx + side[0], a[4] = wy + side[1], a[5] = z;
            a[6] = wx, a[7] = wy, a[8] = z - kWallHeight;
        }
        // Vertices s*6 + (0 foot, 1 other foot, 2 ridge) at the start, 3..5 at the end.
        static const u16 kTents[12] = {0, 3, 2, 2, 3, 5, 1, 2, 4, 4, 2, 5};
        for (u32 k = 0; k < 12; ++k)
            idx[s * 12 + k] = u16(s * 6 + kTents[k]);
    }
    // Both arrays pass to the geoset, so they are not freed here.
    return GrGeosetCreate(kWallVertices, GR_FVF_POSITION, v, kWallIndices, idx,
                          GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
}

}  // namespace

void TrnLodBuildDebugBorders(TrnChunk* c, TrnTerrain* t) {
    HandleRecord** lines = &c->graphics[TRN_GFX_MODEL_SECOND];
    if (!t->debugChunkLines) {
        Drop(lines);
        return;
    }
    if (*lines)
        return;
    const u32 cols = t->chunksX, rows = t->chunksY;
    const u32 x0 = c->column * TRN_CHUNK_CELLS, y0 = c->row * TRN_CHUNK_CELLS, half = TRN_CHUNK_CELLS / 2;
    HandleRecord* walls[4];
    u32 n = 0;
    // South and east lines are left to the neighbours, whose own north and west walls lie on them.
    walls[n++] = Wall(t, x0, y0, 1, 0);  // north edge
    walls[n++] = Wall(t, x0, y0, 0, 1);  // west edge
    const bool innerRow = c->row != 0 && c->row + 1 != rows;
    const bool innerColumn = c->column != 0 && c->column + 1 != cols;
    // Chunks one in from the border also get a wall through their middle. With 8 columns and 8
    // rows, these are columns 1 and 6 in rows 1 to 6; chunk (1, 1) meets both tests and fills all
    // four entries of walls.
    if ((c->column == 1 || c->column + 2 == cols) && innerRow)
        walls[n++] = Wall(t, x0 + half, y0, 0, 1);
    if ((c->row == 1 || c->row + 2 == rows) && innerColumn)
        walls[n++] = Wall(t, x0, y0 + half, 1, 0);
    HandleRecord* colour = GrBuildColorTexture(0x80FF4000);
    const u32 op = 0;
    HandleRecord* material = GrMaterialCreate(1, &colour, &op, nullptr, nullptr, nullptr, 192, 0);
    HandleRecord* materials[4] = {material, material, material, material};
    *lines = GrModelCreate(n, walls, materials, nullptr, nullptr);
    SetIdentityTransform(*lines);
    // The model has to hold its own references, since the local ones end here. The material was
    // created once, so it is closed once however many parts use it.
    for (u32 k = 0; k < n; ++k)
        HandleClose(walls[k]);
    HandleClose(material);
    HandleClose(colour);
}
