/*
 * Places the terrain's layers in one atlas and turns the four corner layers of a map cell into
 * three pairs of texture coordinates per vertex. For each chunk, TrnTexOrderCorners first fills
 * the layer priorities and corner orders, and TrnTexSeedChunk restarts the generator; both results
 * live in the shared TrnTex. TrnTexBlendCell then takes one cell at a time, choosing its pass
 * words and converting them to coordinates in the layers' slots. The order of cells matters,
 * because each draws one number from the generator.
 */
#include "Engine/Terrain/TrnTexBlendHi.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTexFile.h"

namespace {

// Texels from a tile's corner to each quadrant's drawn window.
constexpr float kQuadrantTexels[4][2] = {{8.5f, 8.5f}, {136.5f, 8.5f}, {8.5f, 136.5f}, {136.5f, 136.5f}};

u32 Pass(u32 layer, u32 pattern) {
    return layer | pattern << 16;
}

}  // namespace

bool TrnTexAtlasSetup(TrnTexAtlasLayout* atlas, u32 layers) {
    *atlas = {};
    if (layers > TRN_TEX_MAX_LAYERS) {
        LogPrintfA(1, "Terrain has %u texture layers, more than %u", layers, TRN_TEX_MAX_LAYERS);
        return false;
    }
    if (layers == 0)
        layers = 1;
    // Finds the smallest power of two that holds the layers plus slot 0, then splits it, giving an
    // odd factor of two to the columns. Five layers need 6 slots: c becomes 3, which makes 4
    // columns and 2 rows, or 1024 x 512 texels.
    u32 c = 0;
    while ((1u << c) < layers + 1)
        ++c;
    atlas->columns = 1u << (c - c / 2);
    atlas->rows = 1u << (c / 2);
    const float size[2] = {float(TRN_TEX_TILE_TEXELS * atlas->columns),
                           float(TRN_TEX_TILE_TEXELS * atlas->rows)};
    for (u32 a = 0; a < 2; ++a) {
        atlas->texel[a] = 1.0f / size[a];
        atlas->tile[a] = 1.0f / float(a ? atlas->rows : atlas->columns);
        // Half a tile is 128 texels, so the window is 111 wide. From its origin at 8.5 it ends at
        // 119.5, leaving the same 8.5 texels at the quadrant's far edge.
        atlas->window[a] = atlas->tile[a] / 2 - 17 * atlas->texel[a];
        for (u32 q = 0; q < 4; ++q)
            atlas->quadrant[q][a] = kQuadrantTexels[q][a] * atlas->texel[a];
    }
    return true;
}

void TrnTexAtlasSlot(const TrnTexAtlasLayout* atlas, u32 slot, float* u, float* v) {
    ASSERT(atlas->columns && slot < atlas->columns * atlas->rows);
    *u = float(slot % atlas->columns) * atlas->tile[0];
    *v = float(slot / atlas->columns) * atlas->tile[1];
}

// Here x, y, z and u hold corner numbers. The first three tests leave the lowest in x, the next
// two the second lowest in y, and the last settles z against u. Priorities {5, 2, 9, 2} give the
// corners 1, 3, 0, 2 and the byte 0x8D.
u8 TrnTexOrderByte(const u8 p[4]) {
    u32 x = 0, y = 1, z = 2, u;
    if (p[1] < p[0]) {
        x = 1;
        y = 0;
    }
    if (p[z] < p[x]) {
        const u32 t = x;
        x = z;
        z = t;
    }
    if (p[3] < p[x]) {
        u = x;
        x = 3;
    } else {
        u = 3;
    }
    if (p[z] < p[y]) {
        const u32 t = y;
        y = z;
        z = t;
    }
    if (p[u] < p[y]) {
        const u32 t = y;
        y = u;
        u = t;
    }
    const u32 third = p[u] < p[z] ? u : z;
    const u32 fourth = p[u] < p[z] ? z : u;
    return u8(x | y << 2 | third << 4 | fourth << 6);
}

// The ordering must come from the same priorities. Otherwise equal ones may not be neighbours, and
// the grouping loops in the callers would split a group.
void TrnTexSortedCorners(const u8 cornerLayer[4], u8 ordering, const u8* layerPriority, u32 layerCount,
                         TrnTexBlendWarnings* warnings, u32 corner[4], u32 layer[4], u32 priority[4]) {
    ASSERT(layerPriority && layerCount);
    for (u32 k = 0; k < 4; ++k) {
        corner[k] = (ordering >> (2 * k)) & 3;
        layer[k] = cornerLayer[corner[k]];
        if (layer[k] >= layerCount) {
            if (!warnings->layerOutside)
                LogPrintfA(1, "Terrain layer %u is not in its list of %u", layer[k], layerCount);
            warnings->layerOutside = true;
            layer[k] = 0;
        }
        priority[k] = layerPriority[layer[k]];
    }
}

void TrnTexBlendPasses(const u8 cornerLayer[4], u8 ordering, const u8* layerPriority,
                       u32 layerCount, u32 cellVariant, RandLcg* random,
                       TrnTexBlendWarnings* warnings, u32 passes[TRN_TEX_PASSES]) {
    u32 corner[4], layer[4], priority[4];
    TrnTexSortedCorners(cornerLayer, ordering, layerPriority, layerCount, warnings, corner, layer, priority);
    // Drawn even when the cell has its own variant, so that setting one does not shift the random
    // choices of later cells.
    const u32 generated = RandLcgNext(random);
    const u32 variant = cellVariant ? cellVariant : generated & 3;
    passes[0] = Pass(layer[0], variant & 3);
    passes[1] = passes[2] = TRN_TEX_NO_PASS;

    u32 next = 1;
    u32 k = 1;
    while (k < 4 && priority[k] == priority[0])
        ++k;
    while (k < 4) {
        const u32 first = k;
        u32 mask = 0;
        for (; k < 4 && priority[k] == priority[first]; ++k)
            mask |= 1u << corner[k];
        const i32* shape = kTrnTexMaskTable[mask];
        // Corners 1 and 2 make mask 6, whose row holds two patterns; corner 3 alone makes mask 8
        // and needs one.
        const u32 needed = shape[1] < 0 ? 1 : 2;
        if (next + needed > TRN_TEX_PASSES) {
            if (!warnings->tooManyPasses)
                LogPrintfA(1, "Terrain cell needs more than %u blend passes", TRN_TEX_PASSES);
            warnings->tooManyPasses = true;
            // A group goes in whole or not at all, and the higher ones are dropped with it. With
            // the base and one pass written, next is 2, so a two-shape group would reach 4.
            break;
        }
        for (u32 s = 0; s < needed; ++s)
            passes[next++] = Pass(layer[first], u32(shape[s]));
    }
}

void TrnTexPassCoords(const TrnTexAtlasLayout* atlas, u32 pass, float slotU, float slotV,
                      float uv[4][2]) {
    if (pass == TRN_TEX_NO_PASS) {
        // One texel of the transparent slot 0.
        const float cu = atlas->tile[0] / 2, cv = atlas->tile[1] / 2;
        const float du = atlas->texel[0], dv = atlas->texel[1];
        const float corners[4][2] = {{cu, cv}, {cu + du, cv}, {cu, cv + dv}, {cu + du, cv + dv}};
        for (u32 i = 0; i < 4; ++i)
            uv[i][0] = corners[i][0], uv[i][1] = corners[i][1];
        return;
    }
    const u32 pattern = pass >> 16;
    const u32 q = pattern & 3;
    const float u = slotU + atlas->quadrant[q][0], v = slotV + atlas->quadrant[q][1];
    const float w = atlas->window[0], h = atlas->window[1];
    const float plain[4][2] = {{u, v}, {u + w, v}, {u, v + h}, {u + w, v + h}};
    const bool turned = pattern & TRN_TEXFILE_TURNED;
    for (u32 i = 0; i < 4; ++i) {
        // Reading the corners backwards turns the window by 180 degrees: the north-west vertex
        // gets the south-east coordinates.
        uv[i][0] = plain[turned ? 3 - i : i][0];
        uv[i][1] = plain[turned ? 3 - i : i][1];
    }
}

void TrnTexOrderCorners(TrnTex* tex, const TrnTerrain* terrain, const TrnChunk* chunk) {
    ASSERT(chunk->column < terrain->chunksX && chunk->row < terrain->chunksY);
    // The key is column and row alone, so a repeated call for the same chunk does not read the map
    // or the priorities again.
    if (tex->orderChunk[0] == i32(chunk->column) && tex->orderChunk[1] == i32(chunk->row))
        return;
    if (tex->layerSlots.Count() == 0)
        TrnTexSetLayers(tex, 0, nullptr);
    const TrnMap* map = &terrain->map;
    const u32 layers = tex->layerSlots.Count();
    // Layers the map gives no priority draw first.
    for (u32 k = 0; k < layers; ++k)
        tex->layerPriority[k] = k < map->typeBytes.Count() ? map->typeBytes[k] : 0;
    const u32 x0 = chunk->column * TRN_CHUNK_CELLS, y0 = chunk->row * TRN_CHUNK_CELLS;
    for (u32 j = 0; j < TRN_CHUNK_CELLS; ++j)
        for (u32 i = 0; i < TRN_CHUNK_CELLS; ++i) {
            u8 p[4];
            for (u32 k = 0; k < 4; ++k) {
                const u32 layer = *MapIterElem(&map->types, x0 + i + (k & 1), y0 + j + (k >> 1));
                // Outside the list a layer reads as layer 0 (the passes say so once).
                p[k] = tex->layerPriority[layer < layers ? layer : 0];
            }
            tex->cornerOrder[j * TRN_CHUNK_CELLS + i] = TrnTexOrderByte(p);
        }
    tex->orderChunk[0] = i32(chunk->column);
    tex->orderChunk[1] = i32(chunk->row);
}

void TrnTexSeedChunk(TrnTex* tex, const TrnChunk* chunk) {
    // The seed depends only on the chunk's place, so composing the chunk again draws the same
    // variants.
    RandLcgSeed(&tex->random, chunk->row ^ (chunk->column << 16));
}

void TrnTexBlendCell(TrnTex* tex, const TrnTerrain* terrain, const u8 cornerLayers[4], u8 ordering, u32 variant,
                     float* vertices, u32 stride) {
    ASSERT(terrain && tex->layerSlots.Count() && stride % 4 == 0);
    u32 passes[TRN_TEX_PASSES];
    TrnTexBlendPasses(cornerLayers, ordering, tex->layerPriority, tex->layerSlots.Count(), variant, &tex->random,
                      &tex->warnings, passes);
    for (u32 s = 0; s < TRN_TEX_PASSES; ++s) {
        float su = 0, sv = 0;
        if (passes[s] != TRN_TEX_NO_PASS) {
            const TrnTexSlot* slot = tex->layerSlots[passes[s] & 0xFFFF];
            su = slot->file.atlasU;
            sv = slot->file.atlasV;
        }
        float uv[4][2];
        TrnTexPassCoords(&tex->atlas, passes[s], su, sv, uv);
        for (u32 c = 0; c < 4; ++c) {
            // Six floats precede the three pairs in each vertex, so the last pair ends at float 11
            // and the stride must be at least 48 bytes.
            float* v = vertices + c * (stride / 4) + 6 + 2 * s;
            v[0] = uv[c][0];
            v[1] = uv[c][1];
        }
    }
}
