/*
 * Decodes glyph streams and builds on that decoder to measure, profile, place and draw glyphs.
 * FntRleOpen reads the header and first run; FntRleNext, FntRleNextRun and FntRleSkip then consume
 * pixels through Take, which loads the next run as soon as one is used up. An error sets bad and
 * empties the run, so readers stop and FntRleComplete fails. FntGlyphMakeProfile records ink per
 * quarter of the cell, and the pen uses it to set glyphs close: FntPenPlace finds the position,
 * then FntPenCommit moves the edges.
 */
#include "Engine/Graphics/FntRle.h"

#include <algorithm>
#include <iterator>

const u8 FntLevelTable[16] = {0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
                              0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF};

namespace {

// 0..7 take one nibble; from 8 on, the low three bits are joined by a second nibble. Nibbles 11
// and 2 give 3 + 8 * 2 = 19. The largest result is 127, so width * height can't overflow.
u32 SmallNumber(FntRle* r) {
    u32 a = FntRleNibble(r);
    if (a < 8)
        return a;
    return (a & 7) + 8 * FntRleNibble(r);
}

// A run longer than the pixels left is malformed; checking while adding also
// bounds the loop over a long tail of 15s.
u32 RunLength(FntRle* r) {
    // A nibble of 15 means another follows: 15, 15, 3 is a run of 16 + 15 + 3 = 34 pixels.
    u32 n = FntRleNibble(r);
    u32 length = n + 1;
    while (n == 15 && !r->bad && length <= r->left) {
        n = FntRleNibble(r);
        length += n;
    }
    return length;
}

void ReadRun(FntRle* r, bool first) {
    // In mode 1 a nibble names the level, and only levels 0 and 15 carry a run length. The other
    // modes hold run lengths alone, and the value flips between 0 and 255, starting at 0 for mode
    // 0 and at 255 for mode 15.
    if (r->mode == 1) {
        u32 i = FntRleNibble(r);
        r->value = FntLevelTable[i];
        r->runLeft = (i == 0 || i == 15) ? RunLength(r) : 1;
    } else {
        r->value = first ? FntLevelTable[r->mode] : u8(255 - r->value);
        r->runLeft = RunLength(r);
    }
    if (r->runLeft > r->left)
        r->bad = 1;
    if (r->bad)
        r->runLeft = 0;
}

// Counts k pixels (k <= runLeft) off the run and the stream.
void Take(FntRle* r, u32 k) {
    // left must drop before ReadRun, which checks the new run against it. Nothing is read once
    // left is 0, so cur stays at the end of this stream for FntRleEnd.
    r->left -= k;
    r->runLeft -= k;
    if (r->runLeft == 0 && r->left > 0)
        ReadRun(r, false);
}

}  // namespace

u32 FntRleNibble(FntRle* r) {
    if (r->cur >= r->end) {
        r->bad = 1;
        return 0;
    }
    // The low nibble of a byte comes first; cur moves on only after the high one.
    if (!r->highNext) {
        r->highNext = 1;
        return *r->cur & 15u;
    }
    r->highNext = 0;
    return *r->cur++ >> 4;
}

bool FntRleOpen(FntRle* r, const u8* p, const u8* end) {
    *r = FntRle{};
    r->cur = p;
    r->end = end;
    r->top = SmallNumber(r);
    r->width = SmallNumber(r) + 1;
    r->height = SmallNumber(r) + 1;
    r->mode = u8(FntRleNibble(r));
    if (r->mode != 0 && r->mode != 1 && r->mode != 15)
        r->bad = 1;
    // left and runLeft are still 0 here, so the readers yield no pixels even if the caller ignores
    // the result.
    if (r->bad)
        return false;
    r->left = r->width * r->height;
    ReadRun(r, true);
    return !r->bad;
}

u32 FntRleNext(FntRle* r, u8* value) {
    if (r->left == 0 || r->runLeft == 0)
        return 0;
    *value = r->value;
    Take(r, 1);
    return 1;
}

u32 FntRleNextRun(FntRle* r, u8* value, u32* length) {
    if (r->left == 0 || r->runLeft == 0)
        return 0;
    *value = r->value;
    *length = r->runLeft;
    Take(r, r->runLeft);
    return 1;
}

u32 FntRleSkip(FntRle* r, u32 n) {
    while (n > 0) {
        // Skipping to the end also finishes here with 0, so FntGlyphStreamLength asks
        // FntRleComplete instead.
        if (r->left == 0 || r->runLeft == 0)
            return 0;
        u32 k = std::min(n, r->runLeft);
        Take(r, k);
        n -= k;
    }
    return 1;
}

const u8* FntRleEnd(const FntRle* r) {
    // A stream fills whole bytes; an unread high nibble is padding and the next stream starts
    // after it.
    return r->highNext ? r->cur + 1 : r->cur;
}

u32 FntGlyphStreamLength(FntGlyphInfo* info, const u8* data, u32 size, u32 offset, u32 rangeIndex) {
    info->offset = offset;
    info->rangeIndex = rangeIndex;
    if (offset >= size)
        return 0;
    FntRle r;
    FntRleOpen(&r, data + offset, data + size);
    FntRleSkip(&r, 0xFFFFFFFFu);
    if (!FntRleComplete(&r))
        return 0;
    return u32(FntRleEnd(&r) - (data + offset));
}

FntGlyphSizeWH FntGlyphSize(const FntGlyphInfo* info, const u8* data, u32 size) {
    FntRle r;
    if (info->offset >= size || !FntRleOpen(&r, data + info->offset, data + size))
        return {0, 0};
    return {r.width, r.height};
}

void FntHashSetSize(FntGlyphTable* table, u32 n) {
    ASSERT(table->entries.Count() == 0);
    ASSERT(n >= 1 && n <= 0x10000);
    // Rounds up to a power of two so that the mask can pick a slot: 100 gives 128 slots and mask
    // 127. The table must be empty because home slots depend on the mask.
    u32 p = 1;
    while (p < n)
        p *= 2;
    table->mask = p - 1;
}

void FntHashInsert(FntGlyphTable* table, u32 code, const FntGlyphInfo& info) {
    ASSERT(code != 0 && code <= 0xFFFF);
    if (table->entries.Count() == 0) {
        table->entries.SetChunk(4);
        table->entries.SetCount(table->mask + 1);
    }
    FntGlyphEntry& home = table->entries[code & table->mask];
    u32 chain = home.chain;
    // The new code takes the home slot, and the old head moves to the end of the array. With mask
    // 2047, inserting 0x41 and then 0x841 moves 0x41 to index 2048 and chains the home slot to it.
    // Overflow indices start at mask + 1, so 0 is free to mean the end of a chain. A code inserted
    // twice is found as its newer entry. Pointers from FntHashFind may not survive an insert.
    if (home.code != 0) {
        FntGlyphEntry moved = home;
        chain = table->entries.Push(moved) - 1;
    }
    FntGlyphEntry& slot = table->entries[code & table->mask];  // Push may move the array
    slot.info = info;
    slot.code = u16(code);
    slot.chain = chain;
}

FntGlyphEntry* FntHashFind(FntGlyphTable* table, u32 code) {
    if (code == 0 || table->entries.Count() == 0)
        return nullptr;
    u32 i = code & table->mask;
    for (;;) {
        FntGlyphEntry& e = table->entries[i];  // bounds-checked
        if (e.code == code)
            return &e;
        if (e.chain == 0)
            return nullptr;
        i = e.chain;
    }
}

FntGlyphEntry* FntHashNext(FntGlyphTable* table, FntGlyphEntry* entry, u32* code) {
    u32 n = table->entries.Count();
    u32 i = 0;
    if (entry) {
        ASSERT(entry >= table->entries.begin() && entry < table->entries.end());
        i = u32(entry - table->entries.begin()) + 1;
    }
    for (; i < n; ++i) {
        FntGlyphEntry& e = table->entries[i];
        if (e.code != 0) {
            if (code)
                *code = e.code;
            return &e;
        }
    }
    return nullptr;
}

void FntHashClear(FntGlyphTable* table) {
    // mask is kept, so the next insert allocates the same number of slots.
    table->entries.Free();
}

bool FntHistBuild(FntHist* hist, const u8* data, const u8* end) {
    std::fill(std::begin(hist->count), std::end(hist->count), 0u);
    const u8* p = data;
    while (p < end) {
        FntRle r;
        FntRleOpen(&r, p, end);
        u8 v;
        u32 n;
        while (FntRleNextRun(&r, &v, &n))
            hist->count[v] += n;
        if (!FntRleComplete(&r))
            return false;
        // Streams lie back to back. A header takes at least four nibbles, so p moves on each time.
        p = FntRleEnd(&r);
    }
    return true;
}

u32 FntHistPeak(const FntHist* hist, u32 lo, u32 hi) {
    ASSERT(lo <= hi && hi <= 255);
    u32 best = lo;
    for (u32 v = lo + 1; v <= hi; ++v) {
        // On a tie the lowest value wins.
        if (hist->count[v] > hist->count[best])
            best = v;
    }
    return best;
}

u32 FntHistPercentile(const FntHist* hist, u32 lo, u32 hi, u32 percent) {
    ASSERT(lo <= hi && hi <= 255);
    u64 total = 0;
    for (u32 v = lo; v <= hi; ++v)
        total += hist->count[v];
    if (total == 0)
        return lo;
    // The split keeps p * total within 32 bits for the counts one range can have.
    u64 target = total < 42949672u ? percent * total / 100 : percent * (total / 100);
    // Counts of 10, 30 and 60 with percent 50 give target 50, which drops to 40, then 10, and ends
    // at the third value. At 100 percent no count exceeds the target and hi is returned.
    for (u32 v = lo; v <= hi; ++v) {
        if (target < hist->count[v])
            return v;
        target -= hist->count[v];
    }
    return hi;
}

bool FntGlyphMakeProfile(FntGlyphInfo* info, const u8* data, u32 size, u32 cellHeight,
                         u32 threshold, u32 letter) {
    ASSERT(cellHeight > 0);
    FntGlyphProfile& p = info->profile;
    p = FntGlyphProfile{};
    FntRle r;
    if (info->offset >= size || !FntRleOpen(&r, data + info->offset, data + size))
        return false;
    // Without letter the glyph becomes a plain box: full width in each quarter and profiled left
    // 0, which the pen treats separately.
    if (!letter) {
        for (u32 k = 0; k < 4; ++k)
            p.width[k] = r.width;
        return true;
    }
    u32 first[4], last[4];
    bool inked[4] = {};
    // Quarters divide the cell, not the glyph: with cellHeight 21, top 5 and row 6, q is 4 * 11 /
    // 21 = 2.
    for (u32 row = 0; row < r.height; ++row) {
        // A glyph reaching below the cell still lands in the last quarter.
        u32 q = std::min<u64>(3, 4 * (u64(r.top) + row) / cellHeight);
        for (u32 col = 0; col < r.width; ++col) {
            u8 v;
            if (!FntRleNext(&r, &v)) {
                p = FntGlyphProfile{};
                return false;
            }
            if (v >= threshold) {
                if (!inked[q])
                    first[q] = last[q] = col;
                first[q] = std::min(first[q], col);
                last[q] = std::max(last[q], col);
                inked[q] = true;
            }
        }
    }
    if (r.bad) {
        p = FntGlyphProfile{};
        return false;
    }
    for (u32 k = 0; k < 4; ++k) {
        // A quarter without ink keeps width 0, which the pen takes as empty.
        if (inked[k]) {
            p.left[k] = first[k];
            p.width[k] = last[k] - first[k] + 1;
        }
    }
    p.profiled = 1;
    return true;
}

void FntPenClear(FntPen* pen) {
    *pen = FntPen{};
}

void FntPenInit(FntPen* pen, u32 x) {
    pen->x = x;
    for (u32& e : pen->edge)
        e = x;
}

u32 FntPenAdvanceBox(FntPen* pen, u32 width) {
    u32 start = pen->x;
    // The box starts to the right of every edge, so nothing tucks under or over it.
    for (u32 e : pen->edge)
        start = std::max(start, e);
    pen->x = start + width;
    for (u32& e : pen->edge)
        e = pen->x;
    return start;
}

u32 FntPenPlace(FntPen* pen, const FntGlyphProfile& g, u32 spacing, u32 force) {
    if (!g.profiled && !force) {
        pen->x = std::max(pen->x, pen->edge[0]) + spacing;
        return pen->x;
    }
    u32 m = 0;
    for (u32 k = 0; k < 4; ++k) {
        if (g.width[k] == 0)
            continue;
        // t is the pen position that puts this quarter's ink right at its edge: edge 20 and left 3
        // give 17. The largest t wins, so no quarter overlaps. The comparison keeps the
        // subtraction from wrapping.
        u32 t = g.left[k] > pen->edge[k] ? pen->edge[k] : pen->edge[k] - g.left[k];
        pen->x = std::max(pen->x, t);
        m = std::max(m, g.left[k] + g.width[k]);
    }
    pen->x += spacing;
    // Limits how far a glyph may slide under its predecessor to a third of its ink extent, also in
    // quarters where it has no ink. With m = 12 and an edge at 30, x is at least 26.
    u32 h = m / 3;
    for (u32 k = 0; k < 4; ++k) {
        if (pen->edge[k] >= h)
            pen->x = std::max(pen->x, pen->edge[k] - h);
    }
    return pen->x;
}

u32 FntPenCommit(FntPen* pen, const FntGlyphProfile& g, u32 amount) {
    // amount shifts the pen and the old edges alike. x stays at this glyph's origin; the next
    // FntPenPlace moves it past the new edges. The result is the rightmost edge.
    pen->x += amount;
    if (!g.profiled) {
        u32 e = std::max(pen->x + g.width[0], pen->edge[0] + amount);
        for (u32& edge : pen->edge)
            edge = e;
        return e;
    }
    u32 result = pen->x;
    for (u32 k = 0; k < 4; ++k) {
        u32 ink = g.width[k] ? pen->x + g.left[k] + g.width[k] : pen->x;
        pen->edge[k] = std::max(ink, pen->edge[k] + amount);
        result = std::max(result, pen->edge[k]);
    }
    return result;
}

bool FntGlyphBlit(const FntGlyphInfo* info, u8* dst, const u8* data, u32 size, u32 pitch,
                  const FntClip& clip) {
    ASSERT(clip.x0 >= 0);
    FntRle r;
    if (info->offset >= size || !FntRleOpen(&r, data + info->offset, data + size))
        return false;
    // Signed 64-bit values let clip rows above the glyph, even negative ones, be compared and
    // subtracted without wrapping.
    const i64 w = r.width, top = r.top, bottom = i64(r.top) + r.height;
    const i64 x0 = clip.x0;
    const i64 x1 = std::min<i64>(clip.x1, w);
    const i64 firstRow = std::max<i64>(clip.y0, top);
    const i64 endRow = std::min<i64>(clip.y1, bottom);
    // A glyph wholly outside the clip counts as drawn.
    if (x1 <= x0 || endRow <= firstRow)
        return true;
    const u32 cols = u32(x1 - x0);
    // Passes over the hidden rows and the hidden left part of the first visible row.
    if (!FntRleSkip(&r, u32((firstRow - top) * w + x0)))
        return false;
    for (i64 row = firstRow; row < endRow; ++row) {
        u8* out = dst + (row - clip.y0) * i64(pitch);
        for (u32 c = 0; c < cols; ++c) {
            u8 v;
            if (!FntRleNext(&r, &v))
                return false;
            out[c] = std::max(out[c], v);
        }
        // Skips the rest of this row and the hidden start of the next: w = 10, x0 = 2 and x1 = 8
        // skip 4 pixels. After the last row there is no skip, so later pixels stay unread.
        if (row + 1 < endRow && !FntRleSkip(&r, u32(w - x1 + x0)))
            return false;
    }
    // Take reads ahead, so bad can be set by the run after the last pixel drawn.
    return !r.bad;
}
