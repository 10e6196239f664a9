/*
 * Maps each 16-bit 5:6:5 colour to its closest opaque palette entry. The build drops each opaque
 * entry into the lists of the grid cells whose window holds it, gives each empty cell one fallback
 * entry, then searches a single cell list per colour. Lists and the table of squares share one
 * scratch block that is freed before returning; the result belongs to the caller until
 * ImgPalFreeIndexTable.
 */
#include "Engine/Image/ImgPal.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Engine/Image/ImgFmt.h"

// Colours are compared only with the entries near their grid cell: each of
// the 15 cells per channel serves the window [16 c, 16 c + 31].
namespace {

constexpr u32 kCells = 15;
constexpr u32 kCellCount = kCells * kCells * kCells;
// An entry lands in at most two cells per channel, so 8 in all, and each cell may take one
// fallback entry; Push relies on this bound.
constexpr u32 kNodeCount = 256 * 8 + kCellCount;

struct Node {
    u32 entry;
    i32 next;
};

struct Work {
    u32 square[65536];
    i32 head[kCellCount];
    Node nodes[kNodeCount];
    u32 used;
};

// Picks the cell whose centre, 16 c + 16, is nearest, so a colour has at least 8 levels of window
// on each side except near the ends of the range. 23 gives 0, 24 gives 1, and 248 gives 16 - 1 - 1
// = 14.
inline u32 QueryCell(u32 v) {
    return ((v + 8) >> 4) - (v > 7) - (v > 247);
}

inline u32 Channel(u32 c, u32 shift) {
    return (c >> shift) & 0xFF;
}

void Push(Work* w, u32 cell, u32 entry) {
    ASSERT(w->used < kNodeCount);
    Node& n = w->nodes[w->used];
    n.entry = entry;
    n.next = w->head[cell];
    w->head[cell] = i32(w->used++);
}

u32 Distance(const Work* w, u32 a, u32 r, u32 g, u32 b) {
    return w->square[Channel(a, 16) | r << 8] + w->square[Channel(a, 8) | g << 8] +
           w->square[Channel(a, 0) | b << 8];
}

}  // namespace

ImgPalIndexTable* ImgPalBuildIndexTable(const u32* palette) {
    ASSERT(palette != nullptr);
    auto* table = static_cast<ImgPalIndexTable*>(MEMALLOC(sizeof(ImgPalIndexTable), 0));
    auto* w = static_cast<Work*>(MEMALLOC(sizeof(Work), 0));
    // Unsigned wrap-around still squares right: 1 - 3 wraps, yet its square comes out as 4.
    for (u32 a = 0; a < 256; ++a)
        for (u32 b = 0; b < 256; ++b)
            w->square[a | b << 8] = (a - b) * (a - b);
    for (i32& h : w->head)
        h = -1;
    w->used = 0;

    u32 transparent = 0, opaqueCount = 0;
    for (u32 i = 0; i < 256; ++i) {
        u32 c = palette[i];
        // Strictly less, so the first of several equally transparent entries is kept.
        if ((c >> 24) < (palette[transparent] >> 24))
            transparent = i;
        if ((c >> 24) < 128)
            continue;
        ++opaqueCount;
        u32 cells[3][2], counts[3];
        for (u32 k = 0; k < 3; ++k) {
            // Channel value 100 gives hi 6 and lo 5, whose windows 96..127 and 80..111 both hold
            // it. Values below 16 or from 240 up collapse to one cell, and counts then stops the
            // entry being listed twice.
            i32 hi = i32(Channel(c, 16 - 8 * k) / 16);
            i32 lo = hi - 1 < 0 ? 0 : hi - 1;
            hi = hi > i32(kCells) - 1 ? i32(kCells) - 1 : hi;
            cells[k][0] = u32(lo);
            cells[k][1] = u32(hi);
            counts[k] = lo == hi ? 1 : 2;
        }
        for (u32 r = 0; r < counts[0]; ++r)
            for (u32 g = 0; g < counts[1]; ++g)
                for (u32 b = 0; b < counts[2]; ++b)
                    Push(w, (cells[0][r] * kCells + cells[1][g]) * kCells + cells[2][b], i);
    }
    table->index[IMG_PAL_TRANSPARENT] = u8(transparent);
    if (opaqueCount == 0) {
        // Nothing opaque to choose from: every colour gets the transparent index.
        for (u32 key = 0; key < 65536; ++key)
            table->index[key] = u8(transparent);
        MemFree(w);
        return table;
    }

    for (i32 cell = i32(kCellCount) - 1; cell >= 0; --cell) {
        if (w->head[cell] >= 0)
            continue;
        u32 cr = u32(cell) / (kCells * kCells), cg = u32(cell) / kCells % kCells,
            cb = u32(cell) % kCells;
        u32 best = 0, bestDist = ~0u;
        for (u32 i = 0; i < 256; ++i) {
            if ((palette[i] >> 24) < 128)
                continue;
            // An empty cell gets the opaque entry closest to its centre, so the search below never
            // meets an empty list.
            u32 d = Distance(w, palette[i], 16 * cr + 16, 16 * cg + 16, 16 * cb + 16);
            if (d <= bestDist) {
                best = i;
                bestDist = d;
            }
        }
        Push(w, u32(cell), best);
    }

    for (u32 r5 = 0; r5 < 32; ++r5) {
        u32 r = ImgPrecTables[IMG_PREC_5_TO_8 + r5];
        for (u32 g6 = 0; g6 < 64; ++g6) {
            u32 g = ImgPrecTables[IMG_PREC_6_TO_8 + g6];
            for (u32 b5 = 0; b5 < 32; ++b5) {
                u32 b = ImgPrecTables[IMG_PREC_5_TO_8 + b5];
                u32 cell = (QueryCell(r) * kCells + QueryCell(g)) * kCells + QueryCell(b);
                u32 best = 0, bestDist = ~0u;
                // Lists run from high to low index; a later tie wins.
                for (i32 n = w->head[cell]; n >= 0; n = w->nodes[n].next) {
                    u32 e = w->nodes[n].entry;
                    u32 d = Distance(w, palette[e], r, g, b);
                    if (d <= bestDist) {
                        best = e;
                        bestDist = d;
                    }
                }
                table->index[r5 << 11 | g6 << 5 | b5] = u8(best);
            }
        }
    }
    MemFree(w);
    return table;
}

void ImgPalFreeIndexTable(ImgPalIndexTable* table) {
    if (!table)
        AssertFatal("null palette table", "ImgPal", __LINE__);
    MemFree(table);
}

u32 ImgPalHasAlpha(const u32* palette) {
    for (u32 i = 0; i < 256; ++i)
        if ((palette[i] >> 24) != 255)
            return 1;
    return 0;
}
