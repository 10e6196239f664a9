/*
 * Composes a chunk's DXT1 colour image on the processor in steps that are paid for from a budget.
 * TrnTexBlendLoStep fills the levels that have matching low images, one slice of cell rows per
 * call, and keeps its place in the task's reserved field. TrnTexBlendLoMips then derives the
 * remaining levels in a single call. Between calls the unfinished image, the generator state and
 * the corner orders stay in TrnTex.
 */
#include "Engine/Terrain/TrnTexBlendLo.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnDxt.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTex.h"
#include "Engine/Terrain/TrnTexLight.h"

namespace {

// By source level d: cell rows a slice composes.
constexpr u32 kRowsPerStep[4] = {1, 4, 16, 32};
constexpr u32 kBlendCost = 1000;  // every row of the cost table reaches the cap
constexpr u32 kMipCost = 265;
// Tiles whose first pattern is quadrant v unturned.
constexpr u32 kBaseTile[4] = {12, 2, 5, 8};

const TrnDxtLayer kEmpty = {0, {0, 0, 0}};

}  // namespace

// Groups corners and draws from the generator just as TrnTexBlendPasses does, so both choose the
// same variant from the same state. The low image has a ready tile for each mask, so a two-shape
// group takes one source here. A group is dropped only when all four priorities differ.
void TrnTexLowCellSources(const u8 cornerLayer[4], u8 ordering, const u8* layerPriority, u32 layerCount,
                          u32 cellVariant, RandLcg* random, TrnTexBlendWarnings* warnings, TrnTexLowSources* out) {
    u32 corner[4], layer[4], priority[4];
    TrnTexSortedCorners(cornerLayer, ordering, layerPriority, layerCount, warnings, corner, layer, priority);
    const u32 generated = RandLcgNext(random);
    const u32 variant = (cellVariant ? cellVariant : generated) & 3;
    out->count = 1;
    out->layer[0] = layer[0];
    out->tile[0] = kBaseTile[variant];
    u32 k = 1;
    while (k < 4 && priority[k] == priority[0])
        ++k;
    while (k < 4) {
        const u32 first = k;
        u32 mask = 0;
        for (; k < 4 && priority[k] == priority[first]; ++k)
            mask |= 1u << corner[k];
        if (out->count == 3) {
            if (!warnings->tooManyPasses)
                LogPrintfA(1, "Terrain cell needs more than %u blend passes", TRN_TEX_PASSES);
            warnings->tooManyPasses = true;
            break;
        }
        out->layer[out->count] = layer[first];
        out->tile[out->count++] = mask;
    }
}

bool TrnTexBlendLoStep(TrnTex* tex, TrnTerrain* terrain, u64* budget) {
    TrnTaskChunk* job = TrnTexTask(terrain);
    TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, job->x, job->y);
    ASSERT(chunk);
    const u32 s = u32(chunk->textureClass);
    ASSERT_MSG(s < 4, "texture class out of range");
    // The low half of reserved is the next cell row and the high half the image level k. Level k
    // of a class s image has the size of source level d = s + k, so a class 2 image composes k = 0
    // and 1 from source levels 2 and 3.
    const u32 f = job->reserved & 0xFFFF, k = job->reserved >> 16, d = s + k;
    ASSERT(d < 4 && f < TRN_CHUNK_CELLS);
    // Returning before anything changes lets the same slice be tried again with a new budget.
    if (*budget < kBlendCost)
        return false;
    *budget -= kBlendCost;
    TrnTexOrderCorners(tex, terrain, chunk);
    const ImgSize size{1024u >> s, 1024u >> s};
    if (job->reserved == 0) {
        TrnTexSeedChunk(tex, chunk);
        ASSERT_MSG(!tex->colourPending, "a colour image is pending already");
        tex->colourPending = GrImageAlloc(IMG_FMT_DXT1, size, GrImageLevelCount(size), nullptr);
    }
    const TrnMap* map = &terrain->map;
    const u32 tileBlocks = 8 >> d, across = 32 * tileBlocks;
    const u32 layerCount = tex->layerSlots.Count();
    auto* level = reinterpret_cast<TrnDxtBlock*>(tex->colourPending[k]);
    const u32 x0 = chunk->column * TRN_CHUNK_CELLS, y0 = chunk->row * TRN_CHUNK_CELLS;
    const u32 bitsRow = map->cellBits.w / 4;
    // Rows grow as cells shrink: levels 0 to 2 each compose 2048 blocks per slice, and level 3
    // does its 1024 at once. Each count divides 32, so slices end exactly at the chunk's edge.
    const u32 rows = kRowsPerStep[d];
    for (u32 r = f; r < f + rows; ++r)
        for (u32 c = 0; c < TRN_CHUNK_CELLS; ++c) {
            u8 corners[4];
            for (u32 q = 0; q < 4; ++q)
                corners[q] = *MapIterElem(&map->types, x0 + c + (q & 1), y0 + r + (q >> 1));
            const u32 gx = x0 + c, gy = y0 + r;
            // Four cells share a byte, lowest bits first: gx = 5 reads bits 2 and 3 of byte 1 in
            // its row.
            const u32 variant = (map->cellBits.bytes[gy * bitsRow + gx / 4] >> (2 * (gx % 4))) & 3;
            TrnTexLowSources src;
            TrnTexLowCellSources(corners, tex->cornerOrder[r * TRN_CHUNK_CELLS + c], tex->layerPriority, layerCount,
                                 variant, &tex->random, &tex->warnings, &src);
            const TrnDxtLayer* from[3];
            u32 step[3];
            for (u32 i = 0; i < 3; ++i) {
                if (i < src.count) {
                    const ImgLevelTable* low = tex->layerSlots[src.layer[i]]->file.low;
                    // The low image is stored tile by tile, so a tile's blocks are consecutive. At
                    // level 1 a tile has 16 blocks, and tile 5 starts at block 80.
                    from[i] = reinterpret_cast<const TrnDxtLayer*>(low[d]) + src.tile[i] * tileBlocks * tileBlocks;
                    step[i] = 1;
                } else {
                    from[i] = &kEmpty;
                    // A step of 0 keeps rereading the one empty block instead of running past it.
                    step[i] = 0;
                }
            }
            for (u32 by = 0; by < tileBlocks; ++by)
                for (u32 bx = 0; bx < tileBlocks; ++bx) {
                    const u32 n = by * tileBlocks + bx;
                    const TrnDxtLayer layers[3] = {from[0][n * step[0]], from[1][n * step[1]], from[2][n * step[2]]};
                    TrnDxtComposite(layers, &level[(r * tileBlocks + by) * across + c * tileBlocks + bx]);
                }
        }
    const u32 next = f + rows;
    if (next < TRN_CHUNK_CELLS) {
        job->reserved = (k << 16) | next;
    } else {
        // Each level starts from the same seed, so a cell keeps its random variant through the
        // levels. Within a level the sequence runs on from slice to slice, so nothing else may
        // draw from tex->random in between.
        TrnTexSeedChunk(tex, chunk);
        if (d == 3) {
            job->phase = 4;
            job->reserved = 0;
        } else {
            job->reserved = (k + 1) << 16;
        }
    }
    return true;
}

bool TrnTexBlendLoMips(TrnTex* tex, TrnTerrain* terrain, u64* budget) {
    TrnTaskChunk* job = TrnTexTask(terrain);
    const TrnChunk* chunk = TrnChunkTableGet(&terrain->chunks, job->x, job->y);
    ASSERT(chunk && tex->colourPending);
    if (*budget < kMipCost)
        return false;
    *budget -= kMipCost;
    const u32 s = u32(chunk->textureClass);
    const u32 levels = GrImageLevelCount(ImgSize{1024u >> s, 1024u >> s});
    // The first computed level is 16 x 16 blocks; each halves, never below one.
    for (u32 l = 4 - s; l < levels; ++l) {
        const u32 side = 1024u >> s >> l;
        // For side 4 the level above has 2 x 2 blocks; for sides 2 and 1 it is a single block.
        // Levels must run downwards, as each reads the one just written.
        const u32 blocks = side >= 4 ? side / 4 : 1, aboveBlocks = 2 * side >= 4 ? side / 2 : 1;
        const auto* above = reinterpret_cast<const TrnDxtBlock*>(tex->colourPending[l - 1]);
        auto* out = reinterpret_cast<TrnDxtBlock*>(tex->colourPending[l]);
        if (aboveBlocks == 1) {
            // The level above is a single block: read it four times rather
            // than past its end.
            const TrnDxtBlock four[4] = {above[0], above[0], above[0], above[0]};
            TrnDxtReduce(four, 2, out);
            continue;
        }
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx)
                TrnDxtReduce(above + 2 * by * aboveBlocks + 2 * bx, aboveBlocks, out + by * blocks + bx);
    }
    job->phase = 5;
    job->reserved = 0;
    return true;
}
