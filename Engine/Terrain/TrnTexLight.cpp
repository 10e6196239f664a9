/*
 * Builds a chunk's light texture in steps that each pay from a budget. TrnTexShadowStep decodes
 * the shadow bits first; repeated TrnTexLightStep calls then fill tex->lightImage cell by cell and
 * finally compress it, shrinking the same buffer in place for the mip levels. Progress between
 * calls lives in job->phase and job->reserved, and a step that cannot pay leaves both alone. The
 * chunk's texture class sets image size, cell filter and cost, so it has to stay the same from the
 * first fill pass to the compression.
 */
#include "Engine/Terrain/TrnTexLight.h"

#include <bit>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTex.h"

namespace {

// Budget costs of one compression and one fill pass, then how the 32 cell rows are split: each
// pass does 32 >> shift rows, so passes has to equal 1 << shift. Class 0 does 2 x 16 rows, the
// others 1 x 32.
struct ClassCosts {
    u32 compress, fill, passes, shift;
};
constexpr ClassCosts kClass[4] = {{1000, 1500, 2, 1}, {601, 1300, 1, 0}, {151, 210, 1, 0}, {38, 125, 1, 0}};

// Step 0..7 from the darkest to the brightest value as a DXT5 alpha index: the format puts the end
// points at 0 and 1 and the six values between them at 2..7.
constexpr u8 kAlphaCode[8] = {0, 2, 3, 4, 5, 6, 7, 1};

constexpr auto MakeReciprocals() {
    struct {
        u32 r[256];
    } t{};
    // Entry 0 stays 0, so a block of one value needs no division and takes step 0 throughout. The
    // others are 7 / i in 16.16 fixed point.
    for (u32 i = 1; i < 256; ++i)
        t.r[i] = 0x70000u / i;
    return t;
}
constexpr auto kReciprocal = MakeReciprocals();

constexpr auto MakeBitCounts() {
    struct {
        u8 n[256];
    } t{};
    for (u32 i = 0; i < 256; ++i)
        t.n[i] = u8(std::popcount(i));
    return t;
}
constexpr auto kBits = MakeBitCounts();

// Takes the whole cost or nothing, so a refused step can be repeated later from the same state.
bool Pay(u64* budget, u64 cost) {
    if (*budget < cost)
        return false;
    *budget -= cost;
    return true;
}

// Sample (sx, sy) of the cell, -8 <= sx, sy < 16 reaching into the neighbours.
inline u32 Sample(const u8* shadow, i32 sx, i32 sy) {
    // The shift rounds down for negative sx: -1 reads byte -1, bit 0, the last sample of the
    // neighbour on the left.
    const u8 byte = shadow[sy * i32(TRN_SHADOW_ROW_STRIDE) + (sx >> 3)];
    return (byte >> (7 - (sx & 7))) & 1;
}

// The plane of the cell triangle under texel (x, y) of an n x n cell.
void Plane(const TrnLightCell* c, u32 n, u32 shift) {
    const i32 h = i32(n >> 1), tl = c->tl, tr = c->tr, bl = c->bl, br = c->br, in = i32(n);
    for (i32 y = 0; y < in; ++y)
        for (i32 x = 0; x < in; ++x) {
            // The cell is split along the diagonal from top right to bottom left. Both forms are
            // scaled by n, which the rounding shift takes out: n = 8, tl = 0, tr = 80 at (4, 0)
            // gives (320 + 4) >> 3 = 40.
            const i32 v = x + y <= in ? in * tl + x * (tr - tl) + y * (bl - tl)
                                      : in * br - (in - x) * (br - bl) - (in - y) * (br - tr);
            c->out[u32(y) * c->stride + u32(x)] = u8((v + h) >> shift);
        }
}

inline void Darken(const TrnLightCell* c, u32 x, u32 y, u32 w, u32 shiftW) {
    // A blend towards the shadow level with weight w out of 1 << shiftW, which w must not exceed.
    // With a = 0, w = 8 and shift 4, a light of 200 becomes 100.
    u8* p = &c->out[y * c->stride + x];
    *p = u8((c->a * w + ((1u << shiftW) - w) * *p) >> shiftW);
}

}  // namespace

void TrnLightCell8(const TrnLightCell* c) {
    Plane(c, 8, 3);
    // The 1-2-1 kernel is separable: each sample row is summed across once
    // (samples -1..8 of a row as a 10-bit window) and the rows then down.
    u32 across[10][8];
    for (i32 sy = -1; sy <= 8; ++sy) {
        const u8* row = c->shadow + sy * i32(TRN_SHADOW_ROW_STRIDE);
        // Bit 9 is sample -1, bits 8 to 1 are samples 0 to 7, bit 0 is sample 8.
        const u32 bits = u32(row[-1] & 1) << 9 | u32(row[0]) << 1 | u32(row[1]) >> 7;
        for (u32 x = 0; x < 8; ++x)
            across[sy + 1][x] = (bits >> (9 - x) & 1) + 2 * (bits >> (8 - x) & 1) + (bits >> (7 - x) & 1);
    }
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) {
            // The kernel sums to 16, hence the shift of 4: a fully shadowed neighbourhood gives 4
            // + 8 + 4 and leaves just the shadow level.
            const u32 w = across[y][x] + 2 * across[y + 1][x] + across[y + 2][x];
            if (w)
                Darken(c, x, y, w, 4);
        }
}

void TrnLightCell4(const TrnLightCell* c) {
    Plane(c, 4, 2);
    static constexpr u32 kWeight[3] = {1, 2, 1};
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 4; ++x) {
            u32 w = 0;
            for (i32 by = -1; by <= 1; ++by)
                for (i32 bx = -1; bx <= 1; ++bx) {
                    // A texel covers 2 x 2 samples, so the kernel reaches from sample -2 to 9.
                    // Counts go to 4 and the weights sum to 16, so w ends at 64, the shift of 6.
                    const i32 sx = 2 * (x + bx), sy = 2 * (y + by);
                    const u32 count = Sample(c->shadow, sx, sy) + Sample(c->shadow, sx + 1, sy) +
                                      Sample(c->shadow, sx, sy + 1) + Sample(c->shadow, sx + 1, sy + 1);
                    w += kWeight[by + 1] * kWeight[bx + 1] * count;
                }
            if (w)
                Darken(c, u32(x), u32(y), w, 6);
        }
}

void TrnLightCell2(const TrnLightCell* c) {
    Plane(c, 2, 1);
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 2; ++x) {
            u32 w = 0;
            for (u32 r = 4 * y; r < 4 * y + 4; ++r) {
                // A texel is a plain count of its 4 x 4 samples with no blur, so neighbouring
                // cells are not read; the high half of the byte is the left texel.
                const u8 byte = c->shadow[r * TRN_SHADOW_ROW_STRIDE];
                w += kBits.n[x ? byte & 0x0F : byte >> 4];
            }
            Darken(c, x, y, w, 4);
        }
}

void TrnLightCell1(const TrnLightCell* c) {
    // One texel stands for the cell: the top-left corner's light, darkened by the count of its 64
    // samples.
    c->out[0] = c->tl;
    u32 w = 0;
    for (u32 r = 0; r < 8; ++r)
        w += kBits.n[c->shadow[r * TRN_SHADOW_ROW_STRIDE]];
    Darken(c, 0, 0, w, 6);
}

TrnLightCellFn TrnLightCellFilter(u32 k) {
    static constexpr TrnLightCellFn kFilters[4] = {TrnLightCell8, TrnLightCell4, TrnLightCell2, TrnLightCell1};
    ASSERT_MSG(k < 4, "texture class out of range");
    return kFilters[k];
}

TrnTaskChunk* TrnTexTask(TrnTerrain* terrain) {
    TrnTask* t = TrnTaskFirst(&terrain->tasks, TRN_TASK_TEXTURE);
    ASSERT(t);
    return TrnTaskAsChunk(t);
}

int TrnLightFillPass(TrnTex* tex, const TrnTerrain* terrain, const TrnChunk* chunk, TrnTaskChunk* job, u64* budget) {
    const u32 k = u32(chunk->textureClass);
    const TrnLightCellFn filter = TrnLightCellFilter(k);
    const ClassCosts& cls = kClass[k];
    // The charge is capped at 1000, so classes 0 and 1 pay 1000 a pass instead of 1500 and 1300,
    // and a budget of 1000 admits any pass.
    if (!Pay(budget, cls.fill < 1000 ? cls.fill : 1000))
        return 0;
    const u32 pass = job->reserved & 0xFFFF;
    ASSERT(pass < cls.passes);
    const u32 n = 8 >> k, stride = 32 * n, rows = 32 >> cls.shift, first = pass ? 16 : 0;
    const TrnMap* map = &terrain->map;
    const u8* cellShadow = map->shadows.records[chunk->column + chunk->row * map->shadows.chunksX].cellShadow;
    const u32 gx = chunk->column * TRN_CHUNK_CELLS, gy = chunk->row * TRN_CHUNK_CELLS;
    TrnLightCell cell{};
    cell.a = 0;
    cell.textureClass = k;
    cell.stride = stride;
    for (u32 r = first; r < first + rows; ++r) {
        const u8* bits = cellShadow + 4 * r;
        for (u32 c = 0; c < TRN_CHUNK_CELLS; ++c) {
            cell.out = tex->lightImage + r * n * stride + c * n;
            // A set bit marks a cell that takes the shadow level throughout; it skips the corner
            // lights and the filter.
            if (bits[c >> 3] & (0x80 >> (c & 7))) {
                for (u32 y = 0; y < n; ++y)
                    MemFill(cell.out + y * stride, cell.a, n);
                continue;
            }
            // For the last cell of the map the + 1 reaches the light grid's extra column and row,
            // which have to be kept up to date for this.
            cell.tl = *MapIterElem(&map->light, gx + c, gy + r);
            cell.tr = *MapIterElem(&map->light, gx + c + 1, gy + r);
            cell.bl = *MapIterElem(&map->light, gx + c, gy + r + 1);
            cell.br = *MapIterElem(&map->light, gx + c + 1, gy + r + 1);
            // The shadow image has a border of 8 sample rows above and one byte on the left, so
            // cell (0, 0) starts at row 8, byte 1, and filters can read beyond the chunk.
            cell.shadow = tex->shadowBits + 8 * (r + 1) * TRN_SHADOW_ROW_STRIDE + c + 1;
            filter(&cell);
        }
    }
    job->reserved = pass + 1 == cls.passes ? TRN_LIGHT_COMPRESS : pass + 1;
    return 1;
}

void TrnTexEncodeAlphaBlock(const u8* source, u32 stride, u32 colour, u8 out[16], u8* out2x2) {
    u8 v[16];
    // The block is copied out first because the means written below may land on the source.
    for (u32 r = 0; r < 4; ++r)
        MemCopy(v + 4 * r, source + r * stride, 4);
    out2x2[0] = u8((v[0] + v[1] + v[4] + v[5]) >> 2);
    out2x2[1] = u8((v[2] + v[3] + v[6] + v[7]) >> 2);
    out2x2[stride] = u8((v[8] + v[9] + v[12] + v[13]) >> 2);
    out2x2[stride + 1] = u8((v[10] + v[11] + v[14] + v[15]) >> 2);
    u32 lo = 255, hi = 0;
    for (u8 x : v) {
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    // Steps are rounded to nearest and end at 7. For a range of 100, t = 4587 and a value 50 above
    // lo gives (32768 + 229350) >> 16 = 3.
    const u32 t = kReciprocal.r[hi - lo];
    u64 codes = 0;
    for (u32 i = 0; i < 16; ++i)
        codes |= u64(kAlphaCode[(0x8000 + t * (v[i] - lo)) >> 16]) << (3 * i);
    // Alpha is inverted light, so the darkest value gives the larger first end point, which
    // selects DXT5's eight-value mode. Equal end points have index 0 throughout and decode alike
    // in either mode.
    out[0] = u8(255 - lo);
    out[1] = u8(255 - hi);
    for (u32 b = 0; b < 6; ++b)
        out[2 + b] = u8(codes >> (8 * b));
    for (u32 b = 0; b < 4; ++b) {
        out[8 + b] = u8(colour >> (8 * b));
        out[12 + b] = 0;
    }
}

int TrnLightCompress(TrnTex* tex, const TrnTerrain* terrain, TrnTaskChunk* job, u64* budget) {
    const TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, job->x, job->y);
    ASSERT(chunk);
    const u32 k = u32(chunk->textureClass);
    ASSERT_MSG(k < 4, "texture class out of range");
    if (!Pay(budget, kClass[k].compress))
        return 0;
    ASSERT_MSG(!tex->lightPending, "a light image is pending already");
    const u32 side = 256 >> k;
    const ImgSize size{side, side};
    const u32 levels = GrImageLevelCount(size);
    tex->lightPending = GrImageAlloc(IMG_FMT_DXT5, size, levels, nullptr);
    u32 blocks = side / 4;
    for (u32 l = 0; l < levels; ++l) {
        // The row stride remains the full side at each level, as the shrunken image stays in the
        // buffer's top-left corner. Going row by row, a block's means land only on blocks already
        // read.
        u8* level = tex->lightPending[l];
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx)
                TrnTexEncodeAlphaBlock(tex->lightImage + 4 * by * side + 4 * bx, side, tex->shadeColour,
                                       level + 16 * (by * blocks + bx), tex->lightImage + 2 * by * side + 2 * bx);
        blocks = blocks > 1 ? blocks / 2 : 1;
    }
    job->phase = (chunk->flags & TRN_CHUNK_NEAR) ? 5 : 3;
    job->reserved = 0;
    return 1;
}

bool TrnTexLightStep(TrnTex* tex, TrnTerrain* terrain, u64* budget) {
    TrnTaskChunk* job = TrnTexTask(terrain);
    const TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, job->x, job->y);
    ASSERT(chunk);
    if (job->reserved < TRN_LIGHT_COMPRESS)
        return TrnLightFillPass(tex, terrain, chunk, job, budget) != 0;
    ASSERT_MSG(job->reserved < 2 * TRN_LIGHT_COMPRESS, "light stage progress out of range");
    return TrnLightCompress(tex, terrain, job, budget) != 0;
}

bool TrnTexShadowStep(TrnTex* tex, TrnTerrain* terrain, u64* budget) {
    TrnTaskChunk* job = TrnTexTask(terrain);
    ASSERT(TrnChunkTableGet(&terrain->chunks, job->x, job->y));
    if (!Pay(budget, 300))
        return false;
    if (!TrnMapShadowDecode(&terrain->map, job->x, job->y, tex->shadowBits)) {
        MemZero(tex->shadowBits, sizeof tex->shadowBits);
        LogPrintfA(2, "Shadow decompression failure");
    }
    // Progress 0 makes the light stage begin with its first fill pass.
    job->phase = 2;
    job->reserved = 0;
    return true;
}

void TrnTexFreePending(TrnTex* tex) {
    if (tex->lightPending)
        GrImageFree(tex->lightPending);
    if (tex->colourPending)
        GrImageFree(tex->colourPending);
    // Cleared so that a second call frees nothing and the next TrnLightCompress finds no pending
    // image.
    tex->lightPending = tex->colourPending = nullptr;
}
