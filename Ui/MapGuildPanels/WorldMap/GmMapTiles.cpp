// Tiles are keyed by {column, row} in a hash table and walked through three
// lists: all of them, those whose file is still being fetched, and those
// fading in. File data is decoded only once the background fetch made it
// ready, and at most one tile finishes a step.
#include "Ui/MapGuildPanels/WorldMap/GmMapTiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgFmt.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"

// One cached tile, linked into the table and up to two lists through members of its own, so it
// must leave all of them before it is deleted. It owns its file, material and model. An entry
// without a file or model is still kept, which stops the tile from being looked up again at each
// touch.
struct GmMapTileEntry {
    HashNode node;
    ListLink loadingLink;
    ListLink fadingLink;
    i32 column = 0, row = 0;
    // Time left until the tile is fully shown: it counts down to 0, and 0 means full strength.
    float fade = GM_MAP_TILE_FADE;
    HFile file = nullptr;
    float lastTouch = 0;
    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    // These mirror the membership in the two lists and must change together with each link or
    // unlink, because Unlist goes by them alone.
    bool loading = false, fading = false;
};

struct GmMapTileCache {
    THash<GmMapTileEntry> table{u32(offsetof(GmMapTileEntry, node)), 8};
    TList<GmMapTileEntry> loadingList;
    TList<GmMapTileEntry> fadingList;
    u32 count = 0;
    HGrTexture fog = nullptr;
    // Settled by the first tile material the device is asked about, and then valid for the whole
    // cache.
    u32 state = GM_MAP_TILES_UNTRIED;
    GmMapTileCache() {
        // The cache grows its buckets itself (below).
        table.SetMaxSlots(8);
        loadingList.SetLinkOffset(i32(offsetof(GmMapTileEntry, loadingLink)));
        fadingList.SetLinkOffset(i32(offsetof(GmMapTileEntry, fadingLink)));
    }
};

namespace {

// Tested against the present bucket count, so a table that has reached 65536 buckets grows no
// further.
constexpr u32 kBucketLimit = 1u << 16;

u32 Key(i32 column, i32 row) {
    // Two 32-bit values leave no padding between them, so equal coordinates always hash equal
    // bytes.
    const i32 key[2] = {column, row};
    u32 h = 0;
    HashBytes(&h, key, sizeof key);
    return h;
}

// The hash only narrows the search; the coordinates are compared because different tiles can share
// a hash.
GmMapTileEntry* Find(const GmMapTileCache* c, i32 column, i32 row) {
    return c->table.Find(Key(column, row),
                         [&](const GmMapTileEntry* e) { return e->column == column && e->row == row; });
}

// Buckets grow to the power of two at or past 2 x buckets + 2 once the entry
// count reaches that number and the bucket taking the entry holds more than 4.
void Insert(GmMapTileCache* c, GmMapTileEntry* e) {
    const u32 hash = Key(e->column, e->row);
    // With 8 buckets the threshold is 18, so the table grows to 32 buckets once it holds 18
    // entries and the target bucket is crowded.
    const u32 buckets = c->table.SlotCount();
    const u32 threshold = 2 * buckets + 2;
    if (c->count >= threshold && c->table.BucketSize(hash) > 4 && buckets < kBucketLimit) {
        const u32 grown = std::bit_ceil(threshold);
        c->table.SetMaxSlots(grown);
        c->table.SetSlotCount(grown);
    }
    c->table.Add(e, hash);
    ++c->count;
}

// Null for a view whose world could not be drawn.
GmMapTileCache* Cache(CMapView* v) {
    if (!v->gridA[0] || !v->gridA[1])
        return nullptr;
    // The cache and its fog texture are made on first use. Functions that read v->tiles directly,
    // such as GmMapTilesAdd, never create them.
    if (!v->tiles) {
        v->tiles = new GmMapTileCache;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(GM_MAP_TILE_FOG_FILE, name);
        v->tiles->fog = FrGr().textureOpenFile(name, 16);
    }
    return v->tiles;
}

void Unlist(GmMapTileCache* c, GmMapTileEntry* e) {
    if (e->loading)
        c->loadingList.Unlink(e);
    if (e->fading)
        c->fadingList.Unlink(e);
    e->loading = e->fading = false;
}

// The entry leaves the lists and the table first, since their links live inside the memory deleted
// at the end. The count drops too, as Insert bases its growth on it.
void Free(GmMapTileCache* c, GmMapTileEntry* e) {
    Unlist(c, e);
    c->table.Remove(e);
    --c->count;
    HandleCloseSafe(e->model);
    HandleCloseSafe(e->material);
    HandleCloseSafe(e->file);
    delete e;
}

// Callers add the view's origin in 64 bits, so a negative or very large position arrives here
// unwrapped and is refused.
bool InGridA(const CMapView* v, i64 column, i64 row) {
    return column >= 0 && row >= 0 && column < i64(v->gridA[0]) && row < i64(v->gridA[1]);
}

// A new model of the entry's tile over its material; the old one goes.
void BuildModel(GmMapTileEntry* e) {
    // Without a material there is nothing to draw the tile with, and the entry stays as it is.
    if (!e->material)
        return;
    const FrGraphicsOps& gr = FrGr();
    auto* vertices = static_cast<float*>(MEMALLOC(GM_MAP_TILE_VERTICES * GM_MAP_TILE_FLOATS * sizeof(float), 0));
    auto* indices = static_cast<u16*>(MEMALLOC(GM_MAP_TILE_INDICES * sizeof(u16), 0));
    GmMapTileGeometry(u32(e->column), u32(e->row), vertices, indices);
    // The geoset takes both blocks.
    HGrGeoset g = gr.geosetCreate(GM_MAP_TILE_VERTICES, GM_MAP_TILE_FORMAT, vertices, GM_MAP_TILE_INDICES, indices, 3);
    HGrModel m = g ? gr.modelCreate(1, &g, &e->material) : nullptr;
    HandleCloseSafe(g);
    if (m) {
        // The vertices are already in graphics space, so the model must take an identity transform
        // whatever world transform is current; the pop restores that one.
        gr.transPush(GR_TRANS_WORLD);
        gr.transIdentity(GR_TRANS_WORLD);
        gr.modelSetTransform(m, 0);
        gr.transPop(GR_TRANS_WORLD, 1);
    }
    // The old model goes even if the new one could not be made. The entry then has none, and
    // GmMapTilesAdd passes over it.
    HandleCloseSafe(e->model);
    e->model = m;
}

// One pass with two stages: the tile picture reads coordinate set 0, the fog texture set 1.
// GmMapTileGeometry fills the sets in that order, so the two must change together. A null result
// makes Load leave the entry without a model.
HGrMaterial TileMaterial(HGrTexture tile, HGrTexture fog) {
    const FrGraphicsOps& gr = FrGr();
    if (!gr.materialCreateEx)
        return nullptr;
    const u32 passOp = 7, passStages = 2;
    const HGrTexture textures[2] = {tile, fog};
    const u32 operands[2] = {9, 514}, colourOps[2] = {0, 0}, alphaOps[2] = {16, 13}, flags[2] = {384, 384};
    const i32 coords[2] = {0, 1}, transforms[2] = {-1, -1};
    return gr.materialCreateEx(1, &passOp, &passStages, 2, operands, textures, colourOps, alphaOps, flags, coords,
                               transforms, 992, 0);
}

// Decodes the entry's file into its model. A file that does not decode is
// closed and the entry stays without a model for as long as it is cached.
void Load(GmMapTileCache* c, GmMapTileEntry* e) {
    if (!e->file || c->state == GM_MAP_TILES_REFUSED)
        return;
    const FrGraphicsOps& gr = FrGr();
    u32 size = 0;
    // The texture is decoded between lock and unlock, while the file's bytes may be read.
    const void* data = FileLock(e->file, &size);
    HGrTexture texture = data && gr.textureDecode ? gr.textureDecode(data, size, 33) : nullptr;
    if (data)
        FileUnlock(e->file, data);
    if (!texture) {
        HandleClose(e->file);
        e->file = nullptr;
        return;
    }
    HGrMaterial m = c->fog ? TileMaterial(texture, c->fog) : nullptr;
    HandleClose(texture);
    // The device is asked once per cache. If no material could be made the state stays untried,
    // and the next tile to load asks instead.
    if (m && c->state == GM_MAP_TILES_UNTRIED) {
        const bool usable = gr.deviceMaterialSupported && gr.deviceMaterialSupported(nullptr, m);
        c->state = usable ? GM_MAP_TILES_ACCEPTED : GM_MAP_TILES_REFUSED;
    }
    if (!m || c->state == GM_MAP_TILES_REFUSED) {
        HandleCloseSafe(m);
        return;
    }
    e->material = m;
    BuildModel(e);
}

// An entry without a file counts as ready, so it cannot sit in the loading list forever.
bool Ready(const GmMapTileEntry* e) { return !e->file || FileIsReady(e->file); }

}  // namespace

// Bit k stands for the neighbour at column k % 3 - 1, row k / 3 - 1, so bit 4 is the cell itself
// and an explored right neighbour alone gives 32. Without a grid the mask is 0, whereas
// GmMapIsExplored then reports everything as explored.
u32 GmMapExploredMask(i64 x, i64 y) {
    const GmMapLayerReaders* r = GmMapLayerReadersInUse();
    u32 columns = 0, rows = 0;
    r->exploredSize(&columns, &rows);
    const TArray<u32>& bits = r->exploredBits();
    if (!columns || !rows || !bits.Count())
        return 0;
    const u64 limit = u64(bits.Count()) * 32;
    u32 mask = 0;
    for (u32 k = 0; k < 9; ++k) {
        const i64 cx = x + i64(k % 3) - 1, cy = y + i64(k / 3) - 1;
        // Neighbours outside the grid count as unexplored; the signed arithmetic lets x - 1 fall
        // to -1 at the border.
        if (cx < 0 || cy < 0 || cx >= i64(columns) || cy >= i64(rows))
            continue;
        const u64 index = u64(cx) + u64(cy) * columns;
        // The bit array may be shorter than the grid, so cells past its end count as unexplored
        // too.
        if (index < limit && (bits[u32(index / 32)] >> (index % 32)) & 1u)
            mask |= 1u << k;
    }
    return mask;
}

void GmMapCornerWeights(u32 mask, float out[4]) {
    // Each row lists the four cells that meet at one corner: top left, top right, bottom left,
    // bottom right. A lone explored centre, mask 16, gives 0.25 at all four. Adjoining cells take
    // a shared corner from the same four cells, so their weights agree along the edge.
    static const u32 kCorners[4][4] = {{0, 1, 3, 4}, {1, 2, 4, 5}, {3, 4, 6, 7}, {4, 5, 7, 8}};
    for (u32 c = 0; c < 4; ++c) {
        u32 n = 0;
        for (u32 k : kCorners[c])
            n += (mask >> k) & 1u;
        out[c] = float(n) / 4.0f;
    }
}

void GmMapTileGeometry(u32 column, u32 row, float* vertices, u16* indices) {
    constexpr float kCell = float(GM_MAP_TILE_PIXELS) / float(GM_MAP_TILE_CELLS);
    // Map y runs down and graphics y runs up, hence the negated row.
    const float left = float(column) * float(GM_MAP_TILE_PIXELS), top = 0.0f - float(row) * float(GM_MAP_TILE_PIXELS);
    for (u32 j = 0; j < GM_MAP_TILE_CELLS; ++j)
        for (u32 i = 0; i < GM_MAP_TILE_CELLS; ++i) {
            float w[4];
            GmMapCornerWeights(GmMapExploredMask(i64(column) * GM_MAP_TILE_CELLS + i, i64(row) * GM_MAP_TILE_CELLS + j),
                               w);
            const u32 quad = j * GM_MAP_TILE_CELLS + i, b = quad * 4;
            for (u32 corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner number steps right and bit 1 steps down, the same order as
                // the weights, so w[corner] belongs to this vertex.
                const u32 dx = corner & 1, dy = corner >> 1;
                float* out = vertices + (b + corner) * GM_MAP_TILE_FLOATS;
                out[0] = left + float(i + dx) * kCell;
                out[1] = top - float(j + dy) * kCell;
                out[2] = 0;
                out[3] = float(i + dx) / float(GM_MAP_TILE_CELLS);
                out[4] = float(j + dy) / float(GM_MAP_TILE_CELLS);
                // Both fog coordinates carry the corner's weight, so the fog texture is read along
                // its diagonal from unexplored at 0 to explored at 1.
                out[5] = out[6] = w[corner];
            }
            // Two triangles share the diagonal from top left (0) to bottom right (3). Each cell
            // has four vertices of its own, so the base index is 4 times the cell number.
            const u16 q[6] = {0, 3, 2, 0, 1, 3};
            for (u32 k = 0; k < 6; ++k)
                indices[quad * 6 + k] = u16(b + q[k]);
        }
}

// Writes one 16-byte DXT3 block per explored-grid cell, so a cell is 4 x 4 fog texels. Only the
// first 8 bytes, the alpha half, are written; the caller must have set the colour half.
void GmMapFogFillBlocks(i64 cellX, i64 cellY, u32 across, u32 down, u8* blocks) {
    for (u32 by = 0; by < down; ++by)
        for (u32 bx = 0; bx < across; ++bx) {
            u8* alpha = blocks + (u64(by) * across + bx) * 16;
            const u32 mask = GmMapExploredMask(cellX + bx, cellY + by);
            // The nibbles below are merged with OR, so they must start at zero. A cell with no
            // explored neighbour is finished at this point.
            std::memset(alpha, 0, 8);
            if (!mask)
                continue;
            float w[4];
            GmMapCornerWeights(mask, w);
            for (u32 ty = 0; ty < 4; ++ty)
                for (u32 tx = 0; tx < 4; ++tx) {
                    // The fractions stop at 0.75 because the far corner is the first texel of the
                    // next block. Weights running from 0 on the left to 1 on the right give alphas
                    // 0, 3, 7 and 11.
                    const float fx = float(tx) * 0.25f, fy = float(ty) * 0.25f;
                    const float top = w[0] + (w[1] - w[0]) * fx, bottom = w[2] + (w[3] - w[2]) * fx;
                    const float value = top + (bottom - top) * fy;
                    const u32 a = u32(std::clamp(std::floor(value * 15.0f), 0.0f, 15.0f));
                    const u32 texel = ty * 4 + tx;
                    // Two texels share a byte, the even one in the low half: texel 5 goes into the
                    // high half of byte 2.
                    alpha[texel / 2] |= u8(a << ((texel & 1) * 4));
                }
        }
}

// Turns a map rectangle into the fog texture parts to rewrite: it is scaled to texels, widened by
// the margin, clipped to the fog area and split at texture borders. The result is empty if the
// view's fog textures do not match its grid.
std::vector<GmMapFogPatch> GmMapFogPatches(const CMapView* v, float x0, float y0, float x1, float y1) {
    std::vector<GmMapFogPatch> out;
    const u32 t = v->fogSize;
    if (!t || v->fogTextures.size() != size_t(v->gridC[0]) * v->gridC[1])
        return out;
    const double width = double(v->gridC[0]) * t, height = double(v->gridC[1]) * t;
    const double m = GM_MAP_FOG_MARGIN;
    double tx0 = std::floor(double(x0) / GM_MAP_FOG_TEXEL) - m, ty0 = std::floor(double(y0) / GM_MAP_FOG_TEXEL) - m;
    double tx1 = std::ceil(double(x1) / GM_MAP_FOG_TEXEL) + m, ty1 = std::ceil(double(y1) / GM_MAP_FOG_TEXEL) + m;
    // Written as negated comparisons so that a bound that is not a number is refused along with a
    // reversed one.
    if (!(tx0 <= tx1) || !(ty0 <= ty1))
        return out;
    tx0 = std::clamp(tx0, 0.0, width), tx1 = std::clamp(tx1, 0.0, width);
    ty0 = std::clamp(ty0, 0.0, height), ty1 = std::clamp(ty1, 0.0, height);
    if (tx0 >= tx1 || ty0 >= ty1)
        return out;
    const u64 ax0 = u64(tx0), ax1 = u64(tx1), ay0 = u64(ty0), ay1 = u64(ty1);
    // Widens a span inside one texture to a power-of-two length of at least 4, starting on a block
    // border. With 256 texels, 230 to 250 starts at 228 and needs 32; that would end at 260, so
    // the start moves back to 224.
    const auto side = [t](u64 from, u64 to, u32* start, u32* length) {
        u64 s = from & ~u64(3);
        u64 n = std::bit_ceil(std::max<u64>(to - s, 4));
        n = std::min<u64>(n, t);
        if (s + n > t)
            s = t - n;
        *start = u32(s);
        *length = u32(n);
    };
    // The far edges are exclusive. Subtracting 1 keeps a rectangle that ends exactly on a texture
    // border from drawing in the next texture.
    for (u64 row = ay0 / t; row <= (ay1 - 1) / t; ++row)
        for (u64 column = ax0 / t; column <= (ax1 - 1) / t; ++column) {
            const u64 ox = column * t, oy = row * t;
            GmMapFogPatch p{u32(row * v->gridC[0] + column), 0, 0, 0, 0};
            side(std::max(ax0, ox) - ox, std::min(ax1, ox + t) - ox, &p.x, &p.width);
            side(std::max(ay0, oy) - oy, std::min(ay1, oy + t) - oy, &p.y, &p.height);
            out.push_back(p);
        }
    return out;
}

namespace {

void WritePatch(CMapView* v, const GmMapFogPatch& p) {
    const FrGraphicsOps& gr = FrGr();
    const u32 column = p.texture % v->gridC[0], row = p.texture / v->gridC[0];
    // Four texels make a cell: x = 8 in the second texture of a row, at 256 texels each, is cell
    // (256 + 8) / 4 = 66.
    const u64 cellX = (u64(column) * v->fogSize + p.x) / 4, cellY = (u64(row) * v->fogSize + p.y) / 4;
    // DXT3 takes 16 bytes for 16 texels, so one byte per texel is exact. The vector starts zeroed,
    // which supplies the colour halves GmMapFogFillBlocks leaves alone.
    std::vector<u8> blocks(size_t(p.width) * p.height);
    GmMapFogFillBlocks(i64(cellX), i64(cellY), p.width / 4, p.height / 4, blocks.data());
    HGrTexture sub = gr.textureCreate(IMG_FMT_DXT3, p.width, p.height, 1, 50, blocks.data());
    // If the temporary texture cannot be made, the view's fog texture keeps its former content.
    if (!sub)
        return;
    const FrGrPoint at{i32(p.x), i32(p.y)};
    gr.textureBlt(v->fogTextures[p.texture], &at, sub, 0);
    HandleClose(sub);
}

}  // namespace

void GmMapFogCompute(CMapView* v) {
    if (!Cache(v) || v->fogTextures.size() != size_t(v->gridC[0]) * v->gridC[1])
        return;
    for (u32 i = 0; i < v->fogTextures.size(); ++i)
        WritePatch(v, {i, 0, 0, v->fogSize, v->fogSize});
}

void GmMapTilesRefresh(CMapView* v, float x0, float y0, float x1, float y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    // Tiles still waiting for their file need no rebuild, since they read the explored bits when
    // their model is first made. No cache is created here.
    if (GmMapTileCache* c = v->tiles) {
        const double p = GM_MAP_TILE_PIXELS;
        // The rectangle is widened by 128 pixels because a cell's corner weights also depend on
        // its neighbours, so a newly explored cell can change a tile beside it.
        const double c0 = std::floor((double(x0) - 128) / p), c1 = std::ceil((double(x1) + 128) / p);
        const double r0 = std::floor((double(y0) - 128) / p), r1 = std::ceil((double(y1) + 128) / p);
        for (GmMapTileEntry* e : c->table)
            if (e->model && e->column >= c0 && e->column <= c1 && e->row >= r0 && e->row <= r1)
                BuildModel(e);
    }
    for (const GmMapFogPatch& patch : GmMapFogPatches(v, x0, y0, x1, y1))
        WritePatch(v, patch);
}

// Stamps the tiles in the view's window with the current time and creates missing entries. Once
// the device has refused the material no more are created, but those already cached are still
// stamped.
void GmMapTilesTouch(CMapView* v) {
    GmMapTileCache* c = Cache(v);
    if (!c)
        return;
    for (u32 j = 0; j < v->span[1]; ++j)
        for (u32 i = 0; i < v->span[0]; ++i) {
            const i64 column = i64(v->origin[0]) + i, row = i64(v->origin[1]) + j;
            if (!InGridA(v, column, row))
                continue;
            GmMapTileEntry* e = Find(c, i32(column), i32(row));
            if (!e && c->state != GM_MAP_TILES_REFUSED) {
                e = new GmMapTileEntry;
                e->column = i32(column);
                e->row = i32(row);
                // Inserted before the file is looked up, so a tile without a file is remembered as
                // well and not asked for at the next touch.
                Insert(c, e);
                const u32 file = GmMapViewHooksInUse()->tileFile(0, v->world, u32(column), u32(row));
                if (file && ArchiveHasDefault()) {
                    char16_t name[FILE_NAME_CHARS];
                    FileIdToName(file, name);
                    e->file = FileOpen(name, FILE_READ, nullptr);
                }
                if (e->file) {
                    // On the view's first touch the tile is decoded at once and shown at full
                    // strength; later ones queue for GmMapTilesStep and fade in.
                    if (v->firstTouch) {
                        e->fade = 0;
                        Load(c, e);
                    } else {
                        c->loadingList.InsertTail(e);
                        e->loading = true;
                    }
                }
            }
            if (e)
                e->lastTouch = v->time;
        }
}

// Runs in a fixed order: finish one load, advance the fades, touch the window, then evict.
// Touching before evicting gives the tiles in the window the current time, so they survive.
void GmMapTilesStep(CMapView* v, float dt) {
    GmMapTileCache* c = Cache(v);
    if (!c)
        return;
    if (c->state != GM_MAP_TILES_REFUSED)
        for (GmMapTileEntry* e = c->loadingList.Head(); e; e = c->loadingList.Next(e)) {
            // A file that is not ready is passed over, so it does not hold up ready ones behind
            // it.
            if (!Ready(e))
                continue;
            c->loadingList.Unlink(e);
            e->loading = false;
            Load(c, e);
            if (e->model) {
                c->fadingList.InsertTail(e);
                e->fading = true;
            }
            // Ends the walk after one tile, decoded or not, which limits the work of a step. It
            // also means the entry just unlinked is not used to find the next one.
            break;
        }
    for (GmMapTileEntry* e = c->fadingList.Head(); e;) {
        // Fetched first, because the entry may be unlinked before the loop moves on.
        GmMapTileEntry* next = c->fadingList.Next(e);
        e->fade -= dt;
        if (e->fade <= 0) {
            e->fade = 0;
            c->fadingList.Unlink(e);
            e->fading = false;
        }
        e = next;
    }
    GmMapTilesTouch(v);
    for (GmMapTileEntry* e : c->table)
        if (v->time - e->lastTouch >= GM_MAP_TILE_EVICT)
            Free(c, e);
}

void GmMapTilesAdd(CMapView* v, float x) {
    GmMapTileCache* c = v->tiles;
    if (!c)
        return;
    const FrGraphicsOps& gr = FrGr();
    // The strength is clamped before scaling, so the value fits a byte: 0.5 gives 127.
    const float base = std::floor(std::clamp(x * v->alpha, 0.0f, 1.0f) * 255.0f);
    for (u32 j = 0; j < v->span[1]; ++j)
        for (u32 i = 0; i < v->span[0]; ++i) {
            const i64 column = i64(v->origin[0]) + i, row = i64(v->origin[1]) + j;
            if (!InGridA(v, column, row))
                continue;
            GmMapTileEntry* e = Find(c, i32(column), i32(row));
            if (!e || !e->model)
                continue;
            float a = base;
            // A fading tile scales that value by the part of the fade already done: halfway
            // through, 127 becomes 63.
            if (e->fading)
                a = std::floor(a * std::clamp(1.0f - e->fade / GM_MAP_TILE_FADE, 0.0f, 1.0f));
            const u8 colour[4] = {255, 255, 255, u8(a)};
            gr.modelSetColor(e->model, colour);
            // The list gets the handle without a reference of its own; the entry still owns the
            // model and closes it when it is rebuilt or evicted.
            v->list.push_back(e->model);
        }
}

// The entries go before the table that holds them. Clearing v->tiles makes a second call harmless
// and lets Cache start afresh with an untried state.
void GmMapTilesDestroy(CMapView* v) {
    GmMapTileCache* c = v->tiles;
    if (!c)
        return;
    for (GmMapTileEntry* e : c->table)
        Free(c, e);
    HandleCloseSafe(c->fog);
    delete c;
    v->tiles = nullptr;
}

// Copies the values out, so the result stays valid after tiles are evicted; its order is the
// table's, not by column or row.
std::vector<GmMapTileInfo> GmMapTilesList(const CMapView* v) {
    std::vector<GmMapTileInfo> out;
    if (v->tiles)
        for (GmMapTileEntry* e : v->tiles->table)
            out.push_back({e->column, e->row, e->fade, e->lastTouch, e->file != nullptr, e->model != nullptr,
                           e->loading, e->fading});
    return out;
}

u32 GmMapTilesState(const CMapView* v) { return v->tiles ? v->tiles->state : GM_MAP_TILES_UNTRIED; }
u32 GmMapTilesBuckets(const CMapView* v) { return v->tiles ? v->tiles->table.SlotCount() : 0; }

// Null covers both a tile that is not cached and a cached one without a model.
HGrModel GmMapTileModel(const CMapView* v, i32 column, i32 row) {
    const GmMapTileEntry* e = v->tiles ? Find(v->tiles, column, row) : nullptr;
    return e ? e->model : nullptr;
}
