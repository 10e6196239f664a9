/*
 * Turns tiles of 32 x 32 float heights into a bit stream and back. The encoder works out a tile's
 * integer coefficients first, since the field bases, the widths and the Huffman table at the
 * tile's head depend on all of them, and only then writes bits; the decoder reads head and table,
 * then the 64 blocks. One table object is created per call and refilled for each tile, so no code
 * carries over between tiles. A failure in one tile ends the whole call.
 */
#include "Engine/Terrain/TrnCodecHeight.h"

#include <cmath>

#include "Engine/Terrain/TrnHuffman.h"

namespace {

constexpr u32 kTileSamples = 32 * 32;
// A plain value is coded as symbol value + 512, so -512..510 become 0..1022. 511 would land on
// 1023, the escape symbol, and so has to be escaped.
constexpr i32 kLeastPlain = -512, kMostPlain = 510;  // coefficients without escape

// Most bits one tile can take: the header, a table of every symbol with
// counts as wide as possible, and every coefficient at the longest code
// plus a full escape field.
constexpr u32 kTileBoundBytes =
    (40 + 8 + TRN_HEIGHT_MAX_CODE * 32 + TRN_HEIGHT_SYMBOLS * 10 + 64 * (16 + 15 * (TRN_HEIGHT_MAX_CODE + 16))) / 8 + 8;

// Inverse of one level, in place on a, b, p, q four entries `step` apart.
inline void Unlevel(i32* v, u32 step) {
    // With a = 10, b = 2, p = 1, q = 3 this gives 7, 9, 9, 15. All four are read before the first
    // store because the results overwrite them.
    i32 a = v[0], b = v[step], p = v[2 * step], q = v[3 * step];
    v[0] = a - b - p;
    v[step] = a - b + p;
    v[2 * step] = a + b - q;
    v[3 * step] = a + b + q;
}

bool DecodeTile(TrnHuffmanTable* table, TrnBitReader* r, float* tile) {
    // The 16 bits hold a signed value: a base of -5 is stored as 65531, and the cast to i16 brings
    // back -5.
    i32 dcBase = i16(TrnBitReaderRead(r, 16));
    u32 dcBits = TrnBitReaderRead(r, 4) + 1;
    i32 escBase = i16(TrnBitReaderRead(r, 16));
    u32 escBits = TrnBitReaderRead(r, 4) + 1;
    TrnBitReaderAlign(r);
    if (!TrnHuffmanReadTable(table, r, 8))
        return false;
    TrnHuffmanBuild(table);
    for (u32 br = 0; br < 8; ++br) {
        for (u32 bc = 0; bc < 8; ++bc) {
            // Running dry before a block or a coefficient means the stream was cut; blocks already
            // decoded stay in `tile`.
            if (r->bitsLeft == 0)
                return false;
            i32 x[16];
            x[0] = i32(TrnBitReaderRead(r, dcBits)) + dcBase;
            for (u32 k = 1; k < 16; ++k) {
                if (r->bitsLeft == 0)
                    return false;
                u32 s = TrnHuffmanDecode(table, r);
                x[k] = s == TRN_HEIGHT_ESCAPE ? i32(TrnBitReaderRead(r, escBits)) + escBase : i32(s) - 512;
            }
            for (u32 c = 0; c < 4; ++c)
                Unlevel(x + c, 4);
            for (u32 row = 0; row < 4; ++row)
                Unlevel(x + 4 * row, 1);
            // Block br = 2, bc = 3 starts at sample 2 * 4 * 32 + 3 * 4 = 268; the encoder reaches
            // the same place with b = 19.
            float* at = tile + 4 * br * 32 + 4 * bc;
            for (u32 row = 0; row < 4; ++row)
                for (u32 c = 0; c < 4; ++c)
                    at[row * 32 + c] = float(x[4 * row + c]);
        }
    }
    TrnBitReaderAlign(r);
    return true;
}

// One level forward, in double: exact for whatever the inverse produced.
inline void Level(double* v, u32 step) {
    // Undoes Unlevel: 7, 9, 9, 15 give p = 1, q = 3, s = 8, d = 12, and from these a = 10, b = 2.
    double t0 = v[0], t1 = v[step], t2 = v[2 * step], t3 = v[3 * step];
    double p = (t1 - t0) / 2, q = (t3 - t2) / 2;
    double s = (t0 + t1) / 2, d = (t2 + t3) / 2;
    v[0] = (s + d) / 2;
    v[step] = (d - s) / 2;
    v[2 * step] = p;
    v[3 * step] = q;
}

// Base and width (1..16) of a field holding every value of [least, most];
// false when the 16-bit signed base and the width cannot cover it.
bool FieldFor(i32 least, i32 most, i32* base, u32* bits) {
    if (least < -32768)
        return false;
    *base = least < 32767 ? least : 32767;
    // The capped base is still no more than `least`, so stored offsets cannot go negative:
    // 40000..40010 gets base 32767, span 7243 and 13 bits. A span of 0 is set apart because
    // __builtin_clz(0) is undefined.
    u32 span = u32(most - *base);
    *bits = span ? 32 - u32(__builtin_clz(span)) : 1;
    return *bits <= 16;
}

bool EncodeTile(TrnHuffmanTable* table, const float* tile, TArray<u8>* out) {
    i32 x[64][16];
    i32 dcLeast = INT32_MAX, dcMost = INT32_MIN, escLeast = INT32_MAX, escMost = INT32_MIN;
    u32 freq[TRN_HEIGHT_SYMBOLS] = {};
    for (u32 b = 0; b < 64; ++b) {
        double v[16];
        const float* at = tile + (b / 8) * 4 * 32 + (b % 8) * 4;
        for (u32 row = 0; row < 4; ++row)
            for (u32 c = 0; c < 4; ++c)
                v[4 * row + c] = at[row * 32 + c];
        for (u32 row = 0; row < 4; ++row)
            Level(v + 4 * row, 1);
        for (u32 c = 0; c < 4; ++c)
            Level(v + c, 4);
        for (u32 k = 0; k < 16; ++k) {
            // An output of Unlevel is a signed sum of three inputs, so after two levels a sample
            // depends on 9 coefficients; with each off by at most 0.5 it moves by at most 4.5.
            double rounded = std::floor(v[k] + 0.5);
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too; the limit also keeps the cast to i32 in range.
            if (!(rounded >= -1e9 && rounded <= 1e9))
                return false;
            x[b][k] = i32(rounded);
        }
        dcLeast = x[b][0] < dcLeast ? x[b][0] : dcLeast;
        dcMost = x[b][0] > dcMost ? x[b][0] : dcMost;
        for (u32 k = 1; k < 16; ++k) {
            i32 c = x[b][k];
            if (c >= kLeastPlain && c <= kMostPlain) {
                ++freq[c + 512];
            } else {
                ++freq[TRN_HEIGHT_ESCAPE];
                escLeast = c < escLeast ? c : escLeast;
                escMost = c > escMost ? c : escMost;
            }
        }
    }
    i32 dcBase, escBase = 0;
    u32 dcBits, escBits = 1;
    if (!FieldFor(dcLeast, dcMost, &dcBase, &dcBits))
        return false;
    // Without escapes escLeast and escMost still hold their start values, so the field keeps base
    // 0 and width 1.
    if (freq[TRN_HEIGHT_ESCAPE] && !FieldFor(escLeast, escMost, &escBase, &escBits))
        return false;
    TrnHuffmanFromFrequencies(table, freq);

    u32 at = out->Count();
    // Room for the worst case, 5574 bytes, is taken up front and cut back below to the bytes used.
    // The write pointer is formed after SetCount, which may move the array.
    out->SetCount(at + kTileBoundBytes);
    TrnBitWriter w;
    TrnBitWriterInit(&w, out->Ptr() + at, u64(kTileBoundBytes) * 8);
    TrnBitWriterWrite(&w, u16(dcBase), 16);
    TrnBitWriterWrite(&w, dcBits - 1, 4);
    TrnBitWriterWrite(&w, u16(escBase), 16);
    TrnBitWriterWrite(&w, escBits - 1, 4);
    TrnBitWriterFlush(&w);
    TrnHuffmanWriteTable(table, &w, 8);
    for (u32 b = 0; b < 64; ++b) {
        TrnBitWriterWrite(&w, u32(x[b][0] - dcBase), dcBits);
        for (u32 k = 1; k < 16; ++k) {
            i32 c = x[b][k];
            if (c >= kLeastPlain && c <= kMostPlain) {
                TrnHuffmanEncode(table, &w, u32(c + 512));
            } else {
                TrnHuffmanEncode(table, &w, TRN_HEIGHT_ESCAPE);
                TrnBitWriterWrite(&w, u32(c - escBase), escBits);
            }
        }
    }
    TrnBitWriterFlush(&w);
    ASSERT(w.cursor < w.limit);  // the bound was never reached
    out->Truncate(at + TrnBitWriterBytes(&w));
    return true;
}

}  // namespace

bool TrnCodecHeightDecode(u32 cellsX, u32 cellsY, const u8** cursor, const u8* end, float* out) {
    ASSERT(cellsX % 32 == 0);
    ASSERT(cellsY % 32 == 0);
    ASSERT(cursor && *cursor <= end);
    u64 tiles = u64(cellsX / 32) * (cellsY / 32);
    TrnBitReader r;
    TrnBitReaderInit(&r, *cursor, end);
    TrnHuffmanTable* table = TrnHuffmanCreate(TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_CODE);
    bool ok = true;
    for (u64 t = 0; ok && t < tiles; ++t)
        ok = DecodeTile(table, &r, out + kTileSamples * t);
    TrnHuffmanDestroy(table);
    if (!ok)
        return false;
    TrnBitReaderAlign(&r);
    *cursor += TrnBitReaderBytesUsed(&r);
    return true;
}

bool TrnCodecHeightEncode(u32 cellsX, u32 cellsY, const float* heights, TArray<u8>* out) {
    ASSERT(cellsX % 32 == 0);
    ASSERT(cellsY % 32 == 0);
    u64 tiles = u64(cellsX / 32) * (cellsY / 32);
    u32 start = out->Count();
    TrnHuffmanTable* table = TrnHuffmanCreate(TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_CODE);
    bool ok = true;
    for (u64 t = 0; ok && t < tiles; ++t)
        ok = EncodeTile(table, heights + kTileSamples * t, out);
    TrnHuffmanDestroy(table);
    if (!ok)
        out->Truncate(start);
    return ok;
}
