#pragma once
// The ground under the compass: a 128 x 128 DXT1 window over the world
// minimap (or the map's own picture) that slides with the centre, one texel
// per 96 x 96 world units, addressed with wrap-around. Only the strips a move
// uncovers are copied in, as whole 8-byte blocks.
#include <vector>

#include "Engine/Image/ImgFile.h"
#include "Text/ConstTables.h"
#include "Ui/Game/Compass/CompassLayers.h"

constexpr u32 COMPASS_MAP_FALLBACK_ART = 9153;
constexpr u32 COMPASS_MAP_TEXELS = 128;
constexpr u32 COMPASS_MAP_BYTES = COMPASS_MAP_TEXELS * COMPASS_MAP_TEXELS / 2;
constexpr u32 COMPASS_MAP_TILE = 512;
constexpr u32 COMPASS_MAP_NO_TILES_ROW = 7;

// What the map image reads of the map, the tables and the archive.
struct CompassMapSources {
    void (*bounds)(float out[4]);  // x0, y0, x1, y1 of the current map
    u32 (*mapId)();
    u32 (*instanceType)();
    u32 (*row)();  // the world-minimap row of the current map
    const ConstMissionRecord* (*record)(u32 map);  // null: none
    // Tile columns and rows of a row (0-6).
    void (*grid)(u32 row, u32* columns, u32* rows);
    u32 (*tileFile)(u32 row, u32 x, u32 y);  // 0: no tile; x, y inside the grid
    // GrImageLoadFile of an archive file: the block goes to the caller; the
    // palette, when the format has one, points into it.
    u32 (*load)(u32 file, ImgLevelTable** pixels, u32** palette, ImgPixelFormat* format, ImgSize* size);
};
const CompassMapSources* CompassMapDefaultSources();
void CompassMapSetSources(const CompassMapSources* s);  // null: the defaults
const CompassMapSources* CompassMapSourcesInUse();

struct CompassCellRect {
    i32 x0, y0, x1, y1;
};

// The window's buffer and bookkeeping, without the graphics.
class CompassMapWindow {
public:
    CompassMapWindow();  // loads the fallback pattern
    ~CompassMapWindow();
    CompassMapWindow(const CompassMapWindow&) = delete;
    CompassMapWindow& operator=(const CompassMapWindow&) = delete;

    // Sets the buffer up on the first call; true when the window moved, so
    // a new texture is due.
    bool Slide(float x, float y);
    const u8* Buffer() const { return m_buffer.data(); }
    const CompassCellRect& Loaded() const { return m_loaded; }
    const float* Bounds() const { return m_bounds; }
    u32 Moves() const { return m_moves; }
    // Tile cache entry i (0-3): its tile (-1, -1 when empty), stamp and image.
    struct Entry {
        i32 x = -1, y = -1;
        ImgLevelTable* image = nullptr;
        ImgSize size{0, 0};
        u32 stamp = 0;
    };
    const Entry& CacheEntry(u32 i) const { return m_cache[i]; }
    u32 TilesLoaded() const { return m_tileLoads; }

private:
    struct Source {
        const u8* blocks;
        u32 width, height;  // texels
    };
    void Fill(const CompassCellRect& r);
    void FillFallback(const CompassCellRect& r);
    void CopyBlocks(const CompassCellRect& r, const Source& s, i64 dx, i64 dy);
    void CopyWorld(const CompassCellRect& c, i64 wx0, i64 wy0);
    const Entry& Tile(i64 tx, i64 ty);
    void Block(i64 c, i64 r, const u8* block);

    std::vector<u8> m_buffer;
    bool m_ready = false;
    float m_bounds[4] = {0, 0, 0, 0};
    CompassCellRect m_map{0, 0, 0, 0};
    CompassCellRect m_loaded{0, 0, 0, 0};
    Entry m_cache[4];
    bool m_pictureTried = false;
    u32 m_moves = 0;
    u32 m_row = 0;
    u32 m_tileLoads = 0;
    ImgLevelTable* m_fallbackImage = nullptr;
    u8 m_transparent[8];
    Source m_fallback{};
};

// Loads an archive image as one-level DXT1 (a DXT1 file as it is, another
// converted, with a log line); null when it cannot be read. Sides must be
// positive multiples of 4.
ImgLevelTable* CompassMapLoadDxt1(u32 file, ImgSize* size);

CompassLayer* CompassMapCreate(const CompassRect& disc);

// What a test reads of the layer.
struct CompassMapView {
    const CompassMapWindow* window;
    u32 textures;    // made so far
    float rows[3][4];  // the last texture transform
    HGrModel model;
};
CompassMapView CompassMapInspect(CompassLayer* layer);
