#pragma once
// The animated surf along the water's edge: chains of points, each drawn as
// a strip of textured quads. Only the 3072-unit cells in a window around the
// camera hold geometry; every frame two phase-shifted waves per chain scroll
// the texture and fade.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"

constexpr u32 SHORE_MAGIC = 0x53484F52;  // "ROHS"
constexpr u32 SHORE_VERSION = 3;
constexpr u32 SHORE_TAG_END = 255;
constexpr u32 SHORE_FLAG_CLOSED = 1;
constexpr float SHORE_CELL_SIZE = 3072.0f;
constexpr u32 SHORE_CELLS_SIDE = 11;
constexpr u32 SHORE_CELLS = SHORE_CELLS_SIDE * SHORE_CELLS_SIDE;
constexpr i32 SHORE_WINDOW_REACH = 5;  // cells each side of the camera's
constexpr u32 SHORE_VERTEX_FORMAT = 265;  // position, colour, one texture set
constexpr u32 SHORE_DEFAULT_TEXTURE_SIDE = 128;

#pragma pack(push, 1)
struct ShoreHeader {
    u32 magic;
    u32 version;
    u32 chainCount;
};
// Followed by `pointCount` {f32 x, f32 y} and the u32 texture index.
struct ShoreChainRecord {
    u32 flags;
    float height;
    float opacity;
    float frequency;
    u32 pointCount;
};
struct ShoreVertex {
    float x, y, z;
    u32 colour;  // bytes blue, green, red, alpha
    float u, v;
};
#pragma pack(pop)
static_assert(sizeof(ShoreHeader) == 12);
static_assert(sizeof(ShoreChainRecord) == 20);
static_assert(sizeof(ShoreVertex) == 24);

struct ShorePoint {
    float x, y;
};

struct ShoreChain {
    float frequency;
    float box[4];  // minimum x, minimum y, maximum x, maximum y
    float height;
    u32 closed;
    float opacity;
    u32 texWidth, texHeight;  // 0 until first used
    char16_t* texture;
    TArray<ShorePoint> points;
};

struct ShoreCell {
    u32 parts;
    float* periods;  // seconds per part; 0 for a still chain
    HandleRecord* modelA;
    HandleRecord* modelB;
};

enum : u32 {
    SHORE_MATERIAL_PLAIN = 0,
    SHORE_MATERIAL_TRY = 1,
    SHORE_MATERIAL_SHADER = 2,
};

struct ShoreWindow {
    i32 x0, y0, x1, y1;  // cells x0 <= x < x1, y0 <= y < y1
};

struct MapShores {
    TArray<ShoreChain*> chains;
    float camera[3];
    bool placed;  // a camera position has been taken
    TArray<ShoreChain*> cellChains;
    ShoreCell cells[SHORE_CELLS];
    i32 gridWidth, gridHeight;
    ShoreWindow window;
    i32 originX, originY;
    float time;
    float light[3];
    u8 colour[3];  // blue, green, red
    float bounds[4];
    u32 materialMode;
    TArray<HandleRecord*> drawList;
};

MapShores* ShoresCreate(const MapRect& bounds);
// Null on failure; `names` is the component's name list.
MapShores* ShoresImport(const MapRect& bounds, u32 size, const u8* data, const char16_t* names);
void ShoresDestroy(MapShores* shores);
void ShoresUpdate(MapShores* shores, const float camera[3], float seconds, float waterLevel);
// Colours are bytes blue, green, red.
void ShoresSetLight(MapShores* shores, const float direction[3], const u8 directional[3], float directionalIntensity,
                    const u8 ambient[3], float ambientIntensity);
void ShoresCollectVisible(MapShores* shores, TArray<HandleRecord*>* list);

// Pieces of the above, for their tests.
// The strip of one chain inside the cell [x0, x1) x [y0, y1), winding
// evened out; false when no vertex falls in the cell.
bool ShoreBuildStrip(const ShoreChain& chain, const float cell[4], u32 texWidth, u32 texHeight,
                     TArray<ShoreVertex>* vertices, TArray<u16>* indices);
// The wave curve at phase t in [0, 1).
void ShoreWave(float t, float* offset, float* alpha);
// Builds window cell (x, y) into `cell`, which must be empty; releases it.
void ShoreCellBuild(MapShores* shores, ShoreCell* cell, i32 x, i32 y);
void ShoreCellRelease(ShoreCell* cell);
// The window's cell (x, y): null outside the window.
const ShoreCell* ShoreGetCell(const MapShores* shores, i32 x, i32 y);

extern const MapShoreOps g_mapShoreOps;
