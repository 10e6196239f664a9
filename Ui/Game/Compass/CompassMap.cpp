/*
 * Draws the map image under the compass as a disc with a DXT1 texture that follows the shown
 * centre. MapLayer::Update passes the centre to CompassMapWindow::Slide, which fills just the
 * newly uncovered strips of a wrapping block buffer, and a new texture is made when the buffer has
 * changed. Fill takes the blocks from the mission's own picture, from world tiles or from a
 * fallback pattern. The disc's vertices change only with its rectangle; movement and turning are
 * done by the texture transform.
 */
#include "Ui/Game/Compass/CompassMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapObject.h"
#include "Text/ConstWorld.h"
#include "Ui/Game/Compass/CompassGfx.h"

namespace {

constexpr i64 T = COMPASS_MAP_TEXELS;
// World units per texel, so a DXT1 block of 4 x 4 texels covers 384 x 384 units.
constexpr float kCell = 96;
constexpr float kMargin = COMPASS_RANGE;
constexpr u32 kDiscSegments = 16;
constexpr i32 kFarCells = 1 << 26;  // beyond any map; keeps the cell arithmetic in range

const CompassMapSources s_defaults = {
    [](float out[4]) {
        // With no map loaded the bounds stay zero; the map rectangle is then empty and Fill uses
        // the fallback everywhere.
        MapRect r{0, 0, 0, 0};
        if (MapIsLoaded())
            MapGetBounds(&r);
        out[0] = r.x0;
        out[1] = r.y0;
        out[2] = r.x1;
        out[3] = r.y1;
    },
    // Without a mission context there is no map: only the fallback shows.
    [] { return MsCliGetContext() ? MsCliGetMapId() : CONST_MISSION_COUNT; },
    [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; },
    [] {
        const u32 map = MsCliGetContext() ? MsCliGetMapId() : CONST_MISSION_COUNT;
        return map < CONST_MISSION_COUNT ? ConstMissionGet(map)->continent : COMPASS_MAP_NO_TILES_ROW;
    },
    [](u32 map) { return map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr; },
    [](u32 row, u32* columns, u32* rows) {
        // Negative sizes become 0 before the cast; as huge unsigned numbers they would let wrong
        // tile coordinates through the range test in Tile.
        const ConstWorldRecord* w = ConstWorldGet(row);
        *columns = u32(std::max(w->width0, 0));
        *rows = u32(std::max(w->height0, 0));
    },
    [](u32 row, u32 x, u32 y) { return ConstWorldMapTile(0, row, x, y); },
    [](u32 file, ImgLevelTable** pixels, u32** palette, ImgPixelFormat* format, ImgSize* size) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        return GrImageLoadFile(name, pixels, palette, format, size, nullptr);
    },
};
const CompassMapSources* s_sources = &s_defaults;

const CompassMapSources& S() {
    return *s_sources;
}

i64 Mod(i64 v, i64 m) {
    // The % operator keeps the sign of v, and cells left of or above the map are negative:
    // Mod(-32, 512) must be 480, not -32.
    const i64 r = v % m;
    return r < 0 ? r + m : r;
}

bool PowerOfTwo(u32 v) {
    return v && !(v & (v - 1));
}

// A cell coordinate of a world offset, kept far from the integer limits.
i32 Cells(float v, bool up) {
    const float c = up ? std::ceil(v / kCell) : std::floor(v / kCell);
    // The negated test also catches NaN, whose conversion to an integer is undefined.
    if (!(c > -kFarCells))
        return -kFarCells;
    return c < kFarCells ? i32(c) : kFarCells;
}

i32 RoundDown32(i32 v) {
    // Clearing the low five bits rounds towards minus infinity for negative values too: 57 gives
    // 32 and -1 gives -32.
    return i32(u32(v) & ~31u);
}

bool Empty(const CompassCellRect& r) {
    // Inverted rectangles count as empty; clipping in Fill yields them when window and map do not
    // meet.
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// Returns a DXT1 image that the caller frees, or null. The size is written only on success. A
// pattern needs power-of-two sides, which may be below 4; other images need sides divisible by 4,
// so that they consist of whole blocks.
ImgLevelTable* LoadAs(u32 file, ImgSize* size, bool pattern) {
    ImgLevelTable* px = nullptr;
    u32* palette = nullptr;
    ImgPixelFormat format = IMG_FMT_COUNT;
    ImgSize sz{0, 0};
    // A failed load may still have handed over pixels, which are freed here.
    if (!S().load(file, &px, &palette, &format, &sz) || !px) {
        if (px)
            GrImageFree(px);
        return nullptr;
    }
    const bool fits = pattern ? PowerOfTwo(sz.width) && PowerOfTwo(sz.height)
                              : sz.width && sz.height && sz.width % 4 == 0 && sz.height % 4 == 0;
    // Registration has to come before ImgBltResolve, which looks for a conversion route; a format
    // without one is refused before GrImageBlt is reached.
    ImgConvRegisterAll();
    const ImgConverter *first = nullptr, *second = nullptr;
    if (fits && format != IMG_FMT_DXT1 && !ImgBltResolve(IMG_FMT_DXT1, format, 0, 0, &first, &second)) {
        LogPrintfA(1, "Compass map: file %u has a pixel format the map cannot convert.\n", file);
        GrImageFree(px);
        return nullptr;
    }
    if (!fits) {
        LogPrintfA(1, "Compass map: file %u of %u x %u has sides the map cannot use.\n", file, sz.width,
                   sz.height);
        GrImageFree(px);
        return nullptr;
    }
    if (format != IMG_FMT_DXT1) {
        LogPrintfA(1, "Converting world minimap texture to DXT1.\n");
        ImgLevelTable* dxt = GrImageAlloc(IMG_FMT_DXT1, sz, 1, nullptr);
        GrImageBlt(dxt, nullptr, IMG_FMT_DXT1, px, palette, format, sz, 1, 0);
        GrImageFree(px);
        px = dxt;
    }
    *size = sz;
    return px;
}

}  // namespace

const CompassMapSources* CompassMapDefaultSources() {
    return &s_defaults;
}

// The pointer is kept, not copied. A window reads its row when constructed and its bounds at the
// first Slide, so sources should be set before the layer is created.
void CompassMapSetSources(const CompassMapSources* s) {
    s_sources = s ? s : &s_defaults;
}

const CompassMapSources* CompassMapSourcesInUse() {
    return s_sources;
}

ImgLevelTable* CompassMapLoadDxt1(u32 file, ImgSize* size) {
    return LoadAs(file, size, false);
}

// ---------------------------------------------------------------- the window

CompassMapWindow::CompassMapWindow() {
    // A DXT1 block of all 0xFF bytes has equal end colours, which selects the mode where index 3
    // is transparent. As a 1 x 1 source it is repeated everywhere if the fallback art cannot be
    // loaded.
    std::memset(m_transparent, 0xFF, sizeof m_transparent);
    m_fallback = {m_transparent, 1, 1};
    ImgSize size{0, 0};
    if ((m_fallbackImage = LoadAs(COMPASS_MAP_FALLBACK_ART, &size, true)))
        m_fallback = {m_fallbackImage[0], size.width, size.height};
    m_row = S().row();
}

CompassMapWindow::~CompassMapWindow() {
    // The cache entries and the fallback image own their pixels; m_fallback merely points into one
    // of the two fallback buffers.
    for (Entry& e : m_cache)
        if (e.image)
            GrImageFree(e.image);
    if (m_fallbackImage)
        GrImageFree(m_fallbackImage);
}

// Moves the window to cover the compass range around (x, y). True means that the buffer changed
// and the texture has to be made anew.
bool CompassMapWindow::Slide(float x, float y) {
    if (!m_ready) {
        m_ready = true;
        m_buffer.assign(COMPASS_MAP_BYTES, 0);
        S().bounds(m_bounds);
        // The map's size in whole cells. The comparisons below turn negative or NaN sizes into 0.
        const float w = std::round((m_bounds[2] - m_bounds[0]) / kCell);
        const float h = std::round((m_bounds[3] - m_bounds[1]) / kCell);
        m_map = {0, 0, w > 0 ? i32(std::min(w, float(kFarCells))) : 0, h > 0 ? i32(std::min(h, float(kFarCells))) : 0};
    }
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    // Cells count from the map's upper left corner, rows downward, hence the subtraction from the
    // top bound.
    const float ox = x - m_bounds[0], oy = m_bounds[3] - y;
    // Rounding outward to multiples of 32 keeps the edges on block boundaries and makes refills
    // rare. For ox = 10000 the cells 57 to 152 become 32 to 160. The double negation turns
    // rounding down into rounding up.
    CompassCellRect n{RoundDown32(Cells(ox - kMargin, false)), RoundDown32(Cells(oy - kMargin, false)),
                      -RoundDown32(-Cells(ox + kMargin, true)), -RoundDown32(-Cells(oy + kMargin, true))};
    // Only where single precision runs out could the window outgrow the buffer.
    n.x1 = i32(std::min<i64>(n.x1, n.x0 + T));
    n.y1 = i32(std::min<i64>(n.y1, n.y0 + T));
    const CompassCellRect& o = m_loaded;
    // Containment is enough: a smaller new window inside the loaded one needs no new blocks.
    if (n.x0 >= o.x0 && n.y0 >= o.y0 && n.x1 <= o.x1 && n.y1 <= o.y1)
        return false;
    ++m_moves;
    // The old edges clamped into the new window give the overlap, whose blocks are kept. Moving
    // from columns 0-128 to 32-160 in the same rows fills just columns 128-160. Without
    // overlapping rows oy0 equals oy1, the first two fills cover the whole window and the side
    // strips are skipped.
    const i32 ox0 = std::max(n.x0, std::min(n.x1, o.x0)), ox1 = std::max(n.x0, std::min(n.x1, o.x1));
    const i32 oy0 = std::max(n.y0, std::min(n.y1, o.y0)), oy1 = std::max(n.y0, std::min(n.y1, o.y1));
    if (n.y0 < oy0)
        Fill({n.x0, n.y0, n.x1, oy0});
    if (n.y1 > oy1)
        Fill({n.x0, oy1, n.x1, n.y1});
    if (n.x0 < ox0 && oy0 != oy1)
        Fill({n.x0, oy0, ox0, oy1});
    if (n.x1 > ox1 && oy0 != oy1)
        Fill({ox1, oy0, n.x1, oy1});
    m_loaded = n;
    return true;
}

void CompassMapWindow::Block(i64 c, i64 r, const u8* block) {
    // Cells T apart share one 8-byte slot. The window is at most T cells wide and high, so its own
    // blocks never collide, and new blocks replace those that have left it without anything being
    // moved.
    const i64 at = ((Mod(r, T) / 4) * (T / 4) + Mod(c, T) / 4) * 8;
    std::memcpy(&m_buffer[size_t(at)], block, 8);
}

// Source cell (c + dx, r + dy), wrapped around the source's size.
void CompassMapWindow::CopyBlocks(const CompassCellRect& r, const Source& s, i64 dx, i64 dy) {
    // A pattern narrower than 4 texels still has one block per row.
    const i64 perRow = std::max<i64>(1, s.width / 4);
    for (i64 row = r.y0; row < r.y1; row += 4)
        for (i64 col = r.x0; col < r.x1; col += 4) {
            // The source position depends on the map cell, not on the rectangle's corner, so
            // strips filled at different times join without a seam.
            const i64 at = (Mod(row + dy, s.height) / 4) * perRow + Mod(col + dx, s.width) / 4;
            Block(col, row, s.blocks + at * 8);
        }
}

void CompassMapWindow::FillFallback(const CompassCellRect& r) {
    CopyBlocks(r, m_fallback, 0, 0);
}

void CompassMapWindow::Fill(const CompassCellRect& r) {
    // The part of r that lies on the map; everything outside takes the fallback.
    const CompassCellRect c{std::max(r.x0, m_map.x0), std::max(r.y0, m_map.y0), std::min(r.x1, m_map.x1),
                            std::min(r.y1, m_map.y1)};
    if (Empty(c)) {
        FillFallback(r);
        return;
    }
    const ConstMissionRecord* record = S().record(S().mapId());
    // Instance type 0 uses the first area, any other type the second.
    const u32* area = record ? (S().instanceType() == 0 ? record->area : record->area2) : nullptr;
    if (record && record->secondFile) {
        // A mission with its own picture never reaches Tile from here, so the first cache slot is
        // free to hold it.
        Entry& own = m_cache[0];
        // Tried once per window: a picture that fails to load is not requested again at every
        // slide.
        if (!m_pictureTried) {
            m_pictureTried = true;
            own.image = CompassMapLoadDxt1(record->secondFile, &own.size);
        }
        if (own.image)
            CopyBlocks(r, {own.image[0], own.size.width, own.size.height}, 0, 0);
        else
            FillFallback(r);
    } else if (!area || area[0] == area[2]) {  // {x0, y0, x1, y1}
        // An area of no width names no place in the world image.
        FillFallback(c);
    } else {
        // The area's first corner is the world cell of map cell (0, 0).
        CopyWorld(c, area[0], area[1]);
    }
    // The strips above, below, left and right of the map; those without extent write nothing. They
    // come last because the picture was copied over all of r. If the map ends inside a block, that
    // block takes the fallback: from c.x1 = 130 the first block written is 128-131.
    FillFallback({r.x0, r.y0, r.x1, c.y0});
    FillFallback({r.x0, c.y1, r.x1, r.y1});
    FillFallback({r.x0, c.y0, c.x0, c.y1});
    FillFallback({c.x1, c.y0, r.x1, c.y1});
}

void CompassMapWindow::CopyWorld(const CompassCellRect& c, i64 wx0, i64 wy0) {
    // The tiles of the first and last block of each side.
    const i64 lastX = c.x0 + (c.x1 - 1 - c.x0) / 4 * 4, lastY = c.y0 + (c.y1 - 1 - c.y0) / 4 * 4;
    // A shift by 9 divides by 512 and rounds down, so world cell -1 belongs to tile -1. With wx0 =
    // 480, map columns 0 to 128 have their last block at world cell 604 and touch tiles 0 and 1.
    const i64 tx0 = (c.x0 + wx0) >> 9, tx1 = (lastX + wx0) >> 9;
    const i64 ty0 = (c.y0 + wy0) >> 9, ty1 = (lastY + wy0) >> 9;
    for (i64 ty = ty0; ty <= ty1; ++ty)
        for (i64 tx = tx0; tx <= tx1; ++tx) {
            // The reference points into the cache, and a later Tile call may replace the entry.
            // Going tile by tile finishes all blocks of one before the next is requested.
            const Entry& e = Tile(tx, ty);
            const Source tile{e.image ? e.image[0] : nullptr, COMPASS_MAP_TILE, COMPASS_MAP_TILE};
            for (i64 row = c.y0; row < c.y1; row += 4) {
                // A block belongs to the tile that holds its first cell; the others are left to
                // their own pass.
                if (((row + wy0) >> 9) != ty)
                    continue;
                for (i64 col = c.x0; col < c.x1; col += 4) {
                    if (((col + wx0) >> 9) != tx)
                        continue;
                    if (!tile.blocks) {
                        // One cell of extent is exactly one step of the copy loop, thus one block.
                        CopyBlocks({i32(col), i32(row), i32(col + 1), i32(row + 1)}, m_fallback, 0, 0);
                        continue;
                    }
                    // The position within the tile, in blocks: world cell 604 is cell 92 of its
                    // tile, block 23.
                    const i64 at = (((row + wy0) & 511) / 4) * (COMPASS_MAP_TILE / 4) + ((col + wx0) & 511) / 4;
                    Block(col, row, tile.blocks + at * 8);
                }
            }
        }
}

// Returns the cached tile or loads it into the slot with the lowest stamp. Tiles that are absent
// or fail to load are cached as well, with a null image, so they are not tried again while they
// hold a slot.
const CompassMapWindow::Entry& CompassMapWindow::Tile(i64 tx, i64 ty) {
    for (const Entry& e : m_cache)
        if (e.x == tx && e.y == ty)
            return e;
    Entry* e = &m_cache[0];
    // Stamps are set on loading and not renewed on a hit, so the tile loaded longest ago gives
    // way; on a tie the earlier slot does.
    for (Entry& candidate : m_cache)
        if (candidate.stamp < e->stamp)
            e = &candidate;
    if (e->image)
        GrImageFree(e->image);
    *e = Entry{};
    e->x = i32(tx);
    e->y = i32(ty);
    e->stamp = m_moves;
    u32 columns = 0, rows = 0;
    if (m_row < COMPASS_MAP_NO_TILES_ROW)
        S().grid(m_row, &columns, &rows);
    // Without a tile row both counts stay 0, and every tile is out of range.
    if (tx < 0 || ty < 0 || tx >= columns || ty >= rows)
        return *e;
    const u32 file = S().tileFile(m_row, u32(tx), u32(ty));
    if (!file)
        return *e;
    ++m_tileLoads;
    e->image = CompassMapLoadDxt1(file, &e->size);
    // CopyWorld computes block offsets for 512 x 512 and would read past the end of a smaller
    // image.
    if (e->image && (e->size.width != COMPASS_MAP_TILE || e->size.height != COMPASS_MAP_TILE)) {
        // The tile grid is 512 x 512 by contract; a damaged tile is left out.
        LogPrintfA(1, "Compass map: tile %u is %u x %u, not 512 x 512.\n", file, e->size.width, e->size.height);
        GrImageFree(e->image);
        e->image = nullptr;
    }
    return *e;
}

// ---------------------------------------------------------------- the layer

namespace {

constexpr u32 kDiscFormat = 0x101;  // {x, y, z, u, v}

// The disc model and the window behind it. Update has to run before the map shows: until the first
// texture is set, the model keeps the plain black material it was created with.
class MapLayer final : public CompassLayer {
public:
    explicit MapLayer(const CompassRect& disc) {
        const FrGraphicsOps& gr = FrGr();
        m_geometry = gr.dynasetCreate(kDiscFormat);
        HGrMaterial black = gr.buildColorMaterial ? gr.buildColorMaterial(0xFF000000u, 992) : nullptr;
        if (m_geometry && black) {
            u16 indices[kDiscSegments * 3];
            // A fan around vertex 0 with the rim at 1 to 16; the modulo makes the last triangle 0,
            // 16, 1.
            for (u32 i = 0; i < kDiscSegments; ++i) {
                indices[i * 3] = 0;
                indices[i * 3 + 1] = u16(1 + i);
                indices[i * 3 + 2] = u16(1 + (i + 1) % kDiscSegments);
            }
            if (gr.dynasetSetIndices)
                gr.dynasetSetIndices(m_geometry, kDiscSegments * 3, indices);
            m_model = gr.modelCreate(1, &m_geometry, &black);
        }
        HandleCloseSafe(black);
        if (m_model)
            gr.modelSetLayer(m_model, 6);
        SetRect(disc);
    }
    ~MapLayer() override {
        HandleCloseSafe(m_model);
        HandleCloseSafe(m_geometry);
    }

    // The frame framework places the frame's content, so the disc's own
    // place and size go into its vertices.
    void SetRect(const CompassRect& d) override {
        m_disc = d;
        if (!m_geometry)
            return;
        // The shorter side counts, so the disc stays round in an uneven rectangle: a side of 200
        // gives a radius of 81.25.
        const float size = std::fmin(d.x1 - d.x0, d.y1 - d.y0);
        const float cx = (d.x0 + d.x1) / 2, cy = (d.y0 + d.y1) / 2, radius = COMPASS_RADIUS * size;
        float v[(kDiscSegments + 1) * 5] = {cx, cy, 0, 0, 0};
        for (u32 i = 0; i < kDiscSegments; ++i) {
            const float a = 6.2831853f * float(i) / float(kDiscSegments);
            const float c = std::cos(a), s = std::sin(a);
            float* q = &v[(i + 1) * 5];
            q[0] = cx + radius * c;
            q[1] = cy + radius * s;
            q[2] = 0;
            // Texture coordinates are the point on the unit circle; Update's rows scale, turn and
            // shift them onto the map.
            q[3] = c;
            q[4] = s;
        }
        const FrGraphicsOps& gr = FrGr();
        if (void* out = gr.dynasetLockVertices(m_geometry, kDiscSegments + 1)) {
            std::memcpy(out, v, sizeof v);
            const float low[3] = {cx - radius, cy - radius, 0}, high[3] = {cx + radius, cy + radius, 0};
            gr.dynasetUnlockVertices(m_geometry, low, high);
        }
    }

    void Paint(FrHandle frame, u32 dirty) override {
        // Bit 4 of dirty stands for content layer 4, the one the model is added to.
        if ((dirty & (1u << 4)) && m_model)
            FrFrameAddModels(frame, 1, &m_model, 4);
    }

    void Update(CompassVec centre, CompassVec h, float) override {
        // Slide goes first because its first call reads the bounds used below.
        if (m_window.Slide(centre.x, centre.y))
            NewTexture();
        const float* b = m_window.Bounds();
        const float span = kCell * float(T);
        // The centre as a fraction of the texture, and the compass range as the scale of the unit
        // circle. The values are not reduced to 0..1; they rely on the texture repeating, as the
        // buffer wraps at T.
        const float uc = (centre.x - b[0]) / span, vc = (b[3] - centre.y) / span, s = kMargin / span;
        // The same turn as CompassDiscToWorld, with the second row negated because v grows
        // downward while world y grows upward.
        const CompassRoseRows rows{{{s * h.y, s * h.x, 0, uc}, {s * h.x, -s * h.y, 0, vc}, {0, 0, 1, 0}}};
        std::memcpy(m_rows, rows.m, sizeof m_rows);
        CompassSetTextureRows(m_model, 0, rows);
    }

    // The view points into this layer and must not be used after it is deleted.
    CompassMapView Inspect() const {
        CompassMapView v{&m_window, m_textures, {}, m_model};
        std::memcpy(v.rows, m_rows, sizeof v.rows);
        return v;
    }

private:
    void NewTexture() {
        const FrGraphicsOps& gr = FrGr();
        // The whole buffer is uploaded, even when one strip changed. If a creation fails, the
        // model keeps its previous material.
        HGrTexture texture =
            gr.textureCreate(FR_GR_FORMAT_DXT1, COMPASS_MAP_TEXELS, COMPASS_MAP_TEXELS, 1, 16, m_window.Buffer());
        ++m_textures;
        if (!texture)
            return;
        u32 op = 0, stage = 3584;
        HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
        if (material && m_model)
            gr.modelSetPartMaterial(m_model, 0, material);
        // The local handles are closed only after the model has been given the material.
        HandleCloseSafe(material);
        HandleClose(texture);
    }

    CompassMapWindow m_window;
    CompassRect m_disc{0, 0, 0, 0};
    HGrDynaset m_geometry = nullptr;
    HGrModel m_model = nullptr;
    u32 m_textures = 0;
    float m_rows[3][4] = {};
};

}  // namespace

// The caller owns the layer and deletes it through the virtual destructor.
CompassLayer* CompassMapCreate(const CompassRect& disc) {
    return new MapLayer(disc);
}

CompassMapView CompassMapInspect(CompassLayer* layer) {
    // The cast is unchecked: the layer must come from CompassMapCreate, not from a replaced
    // factory.
    return static_cast<MapLayer*>(layer)->Inspect();
}
