/*
 * Makes and frees terrains and adapts them to the map's operation tables. A blank terrain is built
 * in two stages: TrnCreateObject sizes the grid from the bounds and sets up the members, then
 * TrnCreate fills the grids; an import leaves its data to TrnImportSteps and adds the texture
 * names. The file-local adapters cast the map's opaque TerrainObject pointer to TrnTerrain,
 * reshape arguments and results and pass the call on, and the two tables at the end publish them.
 * TrnDestroy flushes the queued work before it frees anything.
 */
#include "Engine/Terrain/TrnCreate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/EnvCloud.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnDataBloat.h"
#include "Engine/Terrain/TrnDataImport.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnQueryAlt.h"
#include "Engine/Terrain/TrnQueryBasic.h"
#include "Engine/Terrain/TrnQueryGeo.h"
#include "Engine/Terrain/TrnQueryInt.h"
#include "Engine/Terrain/TrnQueryLine.h"
#include "Engine/Terrain/TrnTex.h"
#include "Engine/Terrain/TrnUpdate.h"

namespace {

// The cells of one extent; false when there is no such grid.
bool CellsOf(float extent, u32* cells) {
    // The factor is 1 / 96, one cell. 3200 units give 33.3, rounded to 33 and raised to 64; 40
    // units round to 0 and also get 64. The range test is negated so that NaN fails it as well.
    float n = extent * 0.010416667f;
    // Rounds to at most 4096 (ties to even).
    if (!(n >= 0.0f && n <= float(TRN_MAX_CELLS) + 0.5f))
        return false;
    u32 rounded = MathRoundToUInt(n);
    if (rounded == 0)
        *cells = 64;
    else
        *cells = (rounded + 31) / 32 * 32;
    return *cells <= TRN_MAX_CELLS;
}

}  // namespace

bool TrnSizeFromBounds(const float bounds[4], u32* cellsX, u32* cellsY, float adjusted[4]) {
    // On refusal cellsX may already be written, while `adjusted` is untouched.
    if (!CellsOf(bounds[2] - bounds[0], cellsX) || !CellsOf(bounds[3] - bounds[1], cellsY))
        return false;
    adjusted[0] = bounds[0];
    adjusted[3] = bounds[3];
    // The grid grows right and down from the fixed corner (x0, y1): bounds (0, 0, 3200, 3200) get
    // 64 x 64 cells and become (0, -2944, 6144, 3200).
    adjusted[2] = bounds[0] + TRN_CELL_UNITS * float(*cellsX);
    adjusted[1] = bounds[3] - TRN_CELL_UNITS * float(*cellsY);
    return true;
}

TrnTerrain* TrnCreateObject(const float bounds[4], u32 createFlags) {
    u32 cellsX, cellsY;
    float adjusted[4];
    if (!TrnSizeFromBounds(bounds, &cellsX, &cellsY, adjusted)) {
        LogPrintfA(2, "Terrain: Map bounds (%g, %g, %g, %g) give no terrain grid.", double(bounds[0]),
                   double(bounds[1]), double(bounds[2]), double(bounds[3]));
        return nullptr;
    }
    // Built by placement new in zeroed heap memory, so TrnDestroy has to run the destructor by
    // hand and give the block back with MemFree.
    auto* t = new (MEMALLOC(sizeof(TrnTerrain), MEM_FLAG_ZERO)) TrnTerrain();
    t->kind = 0;
    t->cellsX = cellsX;
    t->cellsY = cellsY;
    t->chunksX = cellsX / TRN_CHUNK_CELLS;
    t->chunksY = cellsY / TRN_CHUNK_CELLS;
    t->createFlags = createFlags;
    for (u32 i = 0; i < 4; ++i)
        t->bounds[i] = adjusted[i];
    TrnMapCreate(&t->map, cellsX, cellsY);
    TrnChunkTableInit(&t->chunks, cellsX, cellsY);
    TrnTaskQueueInit(&t->tasks);
    TrnTexCreate(&t->texture);
    TrnUpdateInit(&t->update);
    // The texture state points back to its terrain. This is set before TrnPrefsApply, which is
    // handed the whole terrain and so comes after the setup of its members.
    t->texture.terrain = t;
    TrnPrefsApply(t);
    // Comes after the preferences, so the map's own flag has the last word.
    if (createFlags & TRN_CREATE_OPTIONAL_MODE)
        TrnTexSetOptionalMode(&t->texture, 1);
    return t;
}

TrnTerrain* TrnCreate(const float bounds[4], u32 createFlags) {
    TrnTerrain* t = TrnCreateObject(bounds, createFlags);
    if (!t)
        return nullptr;
    TrnMap* map = &t->map;
    // Every float of the block, the unused places of the edge pages too.
    float* heights = reinterpret_cast<float*>(map->heights.tiles[0]);
    // The heights are treated as one run of floats from the first tile on, which needs the tiles
    // to lie in one block. The size is in bytes for 4-byte items, hence the division.
    u64 count = MapIterBlockSize(map->cellsX, map->cellsY, 4) / 4;
    for (u64 i = 0; i < count; ++i)
        heights[i] = TRN_BLANK_HEIGHT;
    // The ranges are derived from the heights, so they are computed after the fill.
    TrnMapComputeRanges(map);
    const u8 zero = 0;
    // Both type tables of a blank terrain get a single entry, 0.
    TrnMapSetTypeBytes(map, 1, &zero);
    const u32 zeroValue = 0;
    TrnMapSetTypeValues(map, 1, &zeroValue);
    TrnMapShadowDefault(map);
    MemFill(map->light.tiles[0], TrnTexFlatLight(&t->texture),
            u32(MapIterBlockSize(map->cellsX, map->cellsY, 1)));
    return t;
}

TrnTerrain* TrnImport(const float mapBounds[4], u32 createFlags, const u8* data, u32 dataSize,
                      const char16_t* textureNames, MsProgress* progress) {
    ASSERT(data);
    ASSERT(dataSize);
    ASSERT(textureNames);
    ASSERT(progress);
    TrnTerrain* t = TrnImportSteps(mapBounds, createFlags, data, dataSize, textureNames, progress);
    if (!t) {
        LogPrintfA(2, "Terrain: Failed to import data.");
        return nullptr;
    }
    const char16_t* name = textureNames;
    // For the names a, b, c the flag makes a the overlay and leaves b and c as layers; without it
    // all three are layers. The strength, scales and height already in place are passed back
    // unchanged.
    if (createFlags & TRN_CREATE_OVERLAY_NAME) {
        TrnTex* tex = &t->texture;
        TrnTexSetOverlay(tex, name, tex->overlayStrength, tex->overlayScale, tex->overlayNScale, tex->overlayHeight);
        // An empty list must not be stepped over: `name` then already stands on the closing zero,
        // and moving on would read past it.
        if (*name)
            name += StrLenW(name) + 1;
    }
    TArray<const char16_t*> layers;
    // Only pointers into `textureNames` are collected here, not copies of the names.
    for (; *name; name += StrLenW(name) + 1)
        layers.Push(name);
    TrnTexSetLayers(&t->texture, layers.Count(), layers.Ptr());
    return t;
}

void TrnDestroy(TrnTerrain* terrain) {
    ASSERT(terrain);
    // Comes first, while the map, chunks and texture that queued work may use still exist.
    TrnFlushTasks(terrain);
    TrnUpdateFreeLists(&terrain->update);
    TrnTexDestroy(&terrain->texture);
    TrnTaskQueueDestroy(&terrain->tasks);
    TrnChunkTableDestroy(&terrain->chunks);
    TrnMapDestroy(&terrain->map);
    terrain->~TrnTerrain();
    MemFree(terrain);
    // These take no terrain: the scratch buffers lie outside the object, so freeing it does not
    // free them.
    TrnLodReleaseScratch();
    TrnLineScratchFree();
    TrnGeoScratchFree();
}

namespace {

TrnTerrain* FromMap(TerrainObject* terrain) {
    // Valid only for pointers that ToMap handed out; null stays null both ways.
    return reinterpret_cast<TrnTerrain*>(terrain);
}

TerrainObject* ToMap(TrnTerrain* terrain) {
    return reinterpret_cast<TerrainObject*>(terrain);
}

TerrainObject* MapCreate(const MapRect& rect, u32 format) {
    const float bounds[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    // The map's `format` word carries the create flags, and refused bounds come through as null.
    return ToMap(TrnCreate(bounds, format));
}

TerrainObject* MapImport(const MapRect& rect, u32 format, u32 size, const u8* data, const char16_t* names,
                         MsProgress* progress) {
    // Tested here because TrnImport only asserts it; the caller gets the same log line and null as
    // for refused data.
    if (!data || !size) {
        LogPrintfA(2, "Terrain: Failed to import data.");
        return nullptr;
    }
    const float bounds[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    // A component stored without a name list has no textures.
    return ToMap(TrnImport(bounds, format, data, size, names ? names : u"", progress));
}

void MapDestroy(TerrainObject* terrain) {
    TrnDestroy(FromMap(terrain));
}

bool MapBloat(MapBloatContext* context, u32 size, const u8* data, MsProgress* progress, TArray<u8>* out) {
    const MapRect& r = context->params.rect;
    const float bounds[4] = {r.x0, r.y0, r.x1, r.y1};
    // Size 0 is passed as a null pointer, a pair TrnBloat's assert accepts; its first step then
    // finds no bytes and the call returns false.
    return TrnBloat(bounds, size ? data : nullptr, size, progress, out);
}

bool MapAltitude(TerrainObject* terrain, float x, float y, float radius, float* altitude, float normal[3]) {
    // The query takes the radius as the third component of the point.
    const float point[3] = {x, y, radius};
    return TrnQueryAltitude(FromMap(terrain), point, altitude, normal) != 0;
}

bool MapIntersectRay(TerrainObject* terrain, const float origin[3], const float direction[3], float* reach) {
    return TrnQueryRay(FromMap(terrain), origin, direction, reach) != 0;
}

bool MapIntersectLine(TerrainObject* terrain, const float a[3], const float b[3], float* distance) {
    float fraction = 0;
    if (!TrnQuerySegment(FromMap(terrain), a, b, &fraction))
        return false;
    // The query answers with a fraction of the way from a to b: 0.5 on a segment of (30, 40, 0)
    // makes a distance of 25.
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    *distance = fraction * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return true;
}

// The type value of the vertex nearest the point.
bool MapSurfaceBits(TerrainObject* terrain, float x, float y, u32* bits) {
    const TrnTerrain* t = FromMap(terrain);
    const float point[2] = {x, y};
    u32 vertex[2];
    // `bits` is left as it was when the query finds no vertex.
    if (!TrnQueryNearestVertex(t, point, vertex))
        return false;
    *bits = TrnMapGetTypeFlags(t, vertex);
    return true;
}

HandleRecord* MapLightTexture(TerrainObject* terrain, u32 column, u32 row) {
    return TrnTexLightTextureAtCell(FromMap(terrain), column, row);
}

void MapGridStep(u32 kind, float step[2]) {
    const TrnStep s = TrnQueryGridStep(kind);
    step[0] = s.x;
    step[1] = s.y;
}

void EnvSampleRect(TerrainObject* terrain, u32 rect[4]) {
    const TileGridRect r = TrnQueryVertexBounds(FromMap(terrain));
    rect[0] = r.x0;
    rect[1] = r.y0;
    rect[2] = r.x1;
    rect[3] = r.y1;
}

float EnvSampleHeight(TerrainObject* terrain, u32 x, u32 y) {
    const TrnTerrain* t = FromMap(terrain);
    // Vertices run from 0 to cellsX inclusive, one more than the cells, so only larger indices are
    // outside and read as 0.
    if (x > t->cellsX || y > t->cellsY)
        return 0;
    TileGridIter it;
    // A rectangle of one vertex puts the iterator on that vertex at once. memcpy then reads the
    // float without relying on the cursor's type or alignment.
    TrnMapHeightIter(&it, t, {x, y, x + 1, y + 1});
    float h;
    std::memcpy(&h, it.cur, sizeof h);
    return h;
}

// The 33 x 33 vertex heights of a block from vertex (column, row), rows
// from the top; vertices past the terrain's edge repeat its last ones.
bool MapBlockHeights(TerrainObject* terrain, i32 column, i32 row, float* out) {
    const TrnTerrain* t = FromMap(terrain);
    // A start vertex outside the grid leaves `out` untouched; otherwise it needs room for 33 * 33
    // = 1089 floats.
    if (column < 0 || row < 0 || u32(column) > t->cellsX || u32(row) > t->cellsY)
        return false;
    constexpr u32 V = 33;
    for (u32 j = 0; j < V; ++j) {
        const u32 y = std::min(u32(row) + j, t->cellsY);
        TileGridIter it;
        for (u32 i = 0; i < V; ++i) {
            // With cellsX = 64 and column = 48, i = 16 reaches vertex 64 and i = 17..32 repeat it.
            const u32 x = std::min(u32(column) + i, t->cellsX);
            TrnMapHeightIter(&it, t, {x, y, x + 1, y + 1});
            std::memcpy(&out[j * V + i], it.cur, sizeof(float));
        }
    }
    return true;
}

void MapOverlayCircle(TerrainObject* terrain, const float circle[3], HandleRecord** geoset, u32* key,
                      u32* changed) {
    TrnQueryGeoCircle(FromMap(terrain), circle, geoset, key, changed);
}

void MapOverlayQuad(TerrainObject* terrain, const Vec2 quad[4], HandleRecord** geoset, u32* key, u32* changed) {
    TrnQueryGeoQuad(FromMap(terrain), quad, geoset, key, changed);
}

void MapProfile(TerrainObject* terrain, const float start[2], const float end[2], TArray<Vec3>* points) {
    TrnQueryLine(FromMap(terrain), start, end, points);
}

TileGridRect MapHeightGrid(TerrainObject* terrain) {
    return TrnQueryVertexBounds(FromMap(terrain));
}

void MapSetRange(TerrainObject* terrain, u32 mode) {
    TrnTerrain* t = FromMap(terrain);
    // Only the streamed terrain loads ahead.
    if (t->kind == 0)
        TrnSetLoadSpeed(t, mode);
}

void MapHeightIter(TerrainObject* terrain, TileGridIter* it, TileGridRect rect) {
    TrnMapHeightIter(it, FromMap(terrain), rect);
}

u32 ColourWord(const u8 c[3]) {
    // The first byte ends up lowest and the top byte is 0: {0x10, 0x20, 0x30} gives 0x00302010.
    return u32(c[0]) | u32(c[1]) << 8 | u32(c[2]) << 16;
}

// The environment's light of the frame reaches the terrain's shader
// constants (its chunk textures keep their own light settings).
void MapLighting(TerrainObject* terrain, const EnvLightState* light, const float sun[3]) {
    TrnTerrain* t = FromMap(terrain);
    // Skipped without a graphics device, since the values are meant for shader constants.
    if (t->kind != 0 || !GrDeviceExists())
        return;
    TrnTexMapLighting(&t->texture, ColourWord(light->light.ambientColor), light->light.ambientIntensity,
                      ColourWord(light->light.sunColor), light->light.sunIntensity, sun);
}

// The map's per-frame viewer: with `full` 0 (the visibility changed) the
// tasks wait for the next frame, which then gets the larger boost.
void MapUpdate(TerrainObject* terrain, const float eye[3], const float target[3], u32 full) {
    TrnTerrain* t = FromMap(terrain);
    if (t->kind == 0)
        TrnUpdateSetViewer(t, eye, target, full);
}

// Pass 0 draws what the camera sees, pass 1 (the reflection) what it sees
// of the water.
void MapRender(TerrainObject* terrain, u32 pass, MapModelList* list) {
    TrnTerrain* t = FromMap(terrain);
    if (t->kind != 0)
        return;
    // Only the mask of the last visibility level is used. A missing or empty mask draws nothing
    // rather than everything.
    const TArray<u32>* mask = MapVisGetMask(pass ? 1 : 0, MAP_VIS_LEVELS - 1);
    if (!mask || !mask->Count())
        return;
    TrnCollectDraw(t, {mask->Ptr(), mask->Count()}, list);
}

void MapSetSuspended(TerrainObject* terrain, u32 on) {
    TrnTerrain* t = FromMap(terrain);
    if (t->kind == 0)
        TrnSetPaused(t, on ? 0 : 1);
}

// The loaded window's textures are made again (after the device came back
// or the map resumed).
void MapRefresh(TerrainObject* terrain) {
    TrnTerrain* t = FromMap(terrain);
    if (t->kind == 0)
        TrnRefreshArea(t, TrnUpdateWindow(t), 0);
}

void MapToggleDebug(TerrainObject* terrain) {
    TrnTerrain* t = FromMap(terrain);
    t->debugChunkLines = t->debugChunkLines ? 0 : 1;
}

}  // namespace

void TrnMapObjectApplyPrefs(TerrainObject* terrain) {
    TrnTerrain* t = FromMap(terrain);
    // Null is accepted and does nothing, so this may be called while the map has no terrain.
    if (t && t->kind == 0)
        TrnPrefsApply(t);
}

bool TrnMapObjectCopyHeights(TerrainObject* terrain, u32 size[2], TArray<float>* heights) {
    TrnMapCopyHeights(FromMap(terrain), size, heights);
    return size[0] && size[1];
}

// Initialised by position, so the order has to follow the struct's members.
const EnvTerrainHeights g_trnEnvTerrainHeights = {EnvSampleRect, EnvSampleHeight};

// C++ requires the designators to follow the order of declaration, so a new operation goes in at
// its declared place. The TerrainObject given to these functions must come from this table's
// create or import, because FromMap casts it unchecked.
const MapTerrainOps g_trnMapTerrainOps = {.create = MapCreate,
                                          .import = MapImport,
                                          .destroy = MapDestroy,
                                          .bloat = MapBloat,
                                          .lighting = MapLighting,
                                          .update = MapUpdate,
                                          .render = MapRender,
                                          .setSuspended = MapSetSuspended,
                                          .refresh = MapRefresh,
                                          .queryAltitude = MapAltitude,
                                          .intersectRay = MapIntersectRay,
                                          .intersectLine = MapIntersectLine,
                                          .surfaceBits = MapSurfaceBits,
                                          .lightTexture = MapLightTexture,
                                          .gridStep = MapGridStep,
                                          .toggleDebug = MapToggleDebug,
                                          .blockHeights = MapBlockHeights,
                                          .overlayCircle = MapOverlayCircle,
                                          .overlayQuad = MapOverlayQuad,
                                          .profile = MapProfile,
                                          .heightGrid = MapHeightGrid,
                                          .heightIter = MapHeightIter,
                                          .setRange = MapSetRange};
