/*
 * Packs 4x4 blocks of ARGB pixels into DXT blocks and unpacks them again. The block encoder writes
 * the alpha half first; modes that scale colour by alpha then read that half back before the
 * colour half is searched. The search fits a line through the pixels in a luma and chroma space,
 * rounds its ends to 5:6:5 endpoints and moves them by single steps while the error falls. The
 * numeric order of the two endpoints selects the four- or three-colour palette, so code that makes
 * a pair also has to settle its order. One-value blocks are built directly, without a search.
 */
#include "Engine/Image/ImgDxt.h"

#include <atomic>
#include <cstring>

#include "Base/rtl/Assert.h"
#include "Base/rtl/CpuCaps.h"
#include "Engine/Image/ImgAlpha.h"
#include "Engine/Image/ImgFmt.h"

// Helpers of the colour search are forced inline so that each build of the
// search gets its own copy, compiled for its instruction set.
#define DXT_INLINE inline __attribute__((always_inline))

namespace {

// The four lookups below share one table, split by base offset. There is no range check, so v has
// to fit the source width: below 32, 64 or 256.
DXT_INLINE u32 Widen5(u32 v) {
    return ImgPrecTables[IMG_PREC_5_TO_8 + v];
}
DXT_INLINE u32 Widen6(u32 v) {
    return ImgPrecTables[IMG_PREC_6_TO_8 + v];
}
DXT_INLINE u32 Narrow5(u32 v) {
    return ImgPrecTables[IMG_PREC_8_TO_5 + v];
}
DXT_INLINE u32 Narrow6(u32 v) {
    return ImgPrecTables[IMG_PREC_8_TO_6 + v];
}

// Builds the value low byte first, so p needs no alignment.
inline u16 Load16(const u8* p) {
    return u16(p[0] | p[1] << 8);
}
// Copying through memcpy lets p be unaligned.
inline u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline u64 Load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// The luma weights add up to 65793 and each chroma row to 1, so white gives y = 65793 * 255 =
// 16777215 and results stay within 0..2^24 - 1. Chroma terms may wrap below zero on the way;
// adding 8388480 brings the unsigned sum back.
DXT_INLINE ImgDxtYcc ToYcc(u32 r, u32 g, u32 b) {
    return {13992 * r + 47053 * g + 4748 * b, 32897 * b - 7540 * r - 25356 * g + 8388480,
            32897 * r - 29881 * g - 3015 * b + 8388480};
}

// The colour-half search runs on 32-byte vectors of eight pixels. It is
// compiled twice from the same source, for plain x86-64 and for AVX2, and
// works in integers (the line fit in doubles, no contraction), so both give
// the same bits. Nothing here crosses a call boundary as a vector.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef i32 V8 __attribute__((vector_size(32)));

// The comparison gives a mask of -1 or 0 per lane, and the choice is made lane by lane.
DXT_INLINE V8 AbsV(const V8& x) {
    return x < 0 ? -x : x;
}

DXT_INLINE i32 SumV(const V8& x) {
    i32 s = 0;
    for (int i = 0; i < 8; ++i)
        s += x[i];
    return s;
}

typedef i32 V4 __attribute__((vector_size(16)));

// The four entries of a palette, one lane each: channels and Ycc.
struct Palette {
    V4 b, g, r;
    V4 y, u, v;
};

// Lanes 0 and 1 are the endpoints, 2 and 3 the entries between them:
// (w0 p0 + w1 p1 + 1) divided by 3 (four colours) or 2 (three colours).
// x * 43691 >> 17 is x / 3 for every x up to 3 * 255 + 1.
DXT_INLINE V4 Blend(i32 p0, i32 p1, bool four) {
    // With endpoints 255 and 0 the lanes become 766 / 3 = 255, 1 / 3 = 0, 511 / 3 = 170 and 256 /
    // 3 = 85.
    if (four)
        return ((V4{3, 0, 2, 1} * p0 + V4{0, 3, 1, 2} * p1 + 1) * 43691) >> 17;
    // Lanes 2 and 3 both hold the midpoint, for 255 and 0 it is 256 / 2 = 128.
    return (V4{2, 0, 1, 1} * p0 + V4{0, 2, 1, 1} * p1 + 1) >> 1;
}

// The palette a decoder builds for (c0, c1).
DXT_INLINE void BuildPalette(u32 c0, u32 c1, bool fourWanted, Palette* pal) {
    // Equal endpoints pass in either mode: the four entries are then one colour, and AssignIndices
    // keeps index 0 on ties, so index 3 is not picked for an opaque pixel.
    if (c0 != c1 && (c0 > c1) != fourWanted)
        AssertFatal("colour mode of candidate pair", TL_FILE, __LINE__);
    bool four = c0 > c1;
    pal->b = Blend(i32(Widen5(c0 & 31)), i32(Widen5(c1 & 31)), four);
    pal->g = Blend(i32(Widen6(c0 >> 5 & 63)), i32(Widen6(c1 >> 5 & 63)), four);
    pal->r = Blend(i32(Widen5(c0 >> 11)), i32(Widen5(c1 >> 11)), four);
    pal->y = 13992 * pal->r + 47053 * pal->g + 4748 * pal->b;
    pal->u = 32897 * pal->b - 7540 * pal->r - 25356 * pal->g + 8388480;
    pal->v = 32897 * pal->r - 29881 * pal->g - 3015 * pal->b + 8388480;
}

struct Opaque {
    // 1 to 16 once the search starts; 16 means four colours, fewer means three.
    u32 n;
    u8 slot[16];          // pixel number of each opaque pixel
    i32 sum[3];           // b, g, r over the opaque pixels
    V8 y[2], u[2], v[2];  // lane i is opaque pixel i; lanes from n repeat lane 0
    V8 y2[2];             // 2 y: luma counts twice in a distance
    V8 valid[2];          // -1 for lanes below n
};

// Distance of every pixel to its nearest entry (lowest index on a tie);
// returns the error and leaves each lane's entry in idx.
DXT_INLINE u32 AssignIndices(const Opaque& o, const Palette& pal, V8 idx[2]) {
    // If the block has transparent pixels, entry 3 is theirs and opaque pixels choose from the
    // first three.
    const u32 entries = o.n == 16 ? 4 : 3;
    V8 best[2];
    for (int h = 0; h < 2; ++h) {
        best[h] = AbsV(o.y2[h] - 2 * pal.y[0]) + AbsV(o.u[h] - pal.u[0]) + AbsV(o.v[h] - pal.v[0]);
        idx[h] = best[h] ^ best[h];
    }
    for (u32 k = 1; k < entries; ++k) {
        for (int h = 0; h < 2; ++h) {
            V8 d = AbsV(o.y2[h] - 2 * pal.y[k]) + AbsV(o.u[h] - pal.u[k]) + AbsV(o.v[h] - pal.v[k]);
            V8 closer = d < best[h];
            best[h] = closer ? d : best[h];
            idx[h] = closer ? V8{} + i32(k) : idx[h];
        }
    }
    // The masks drop the repeated lanes. A distance is below 4 * 2^24 = 2^26, so sixteen of them
    // stay below 2^31 and the signed sum cannot overflow.
    return u32(SumV((best[0] & o.valid[0]) + (best[1] & o.valid[1])));
}

// The index word (pixels outside the opaque set keep index 3) and the sums
// of pixel minus chosen entry per channel.
DXT_INLINE u32 IndexWord(const Opaque& o, const Palette& pal, const V8 idx[2], i32 residual[3]) {
    u32 word, counts;  // counts: one byte per entry
    if (o.n == 16) {
        V8 packed = idx[0] ^ idx[0];
        for (int h = 0; h < 2; ++h) {
            V8 k = idx[h];
            // Each matching lane adds 1 to the byte of its entry. A byte reaches 16 at most, so no
            // count carries into the next.
            packed += ((k == 0) & 0x1) | ((k == 1) & 0x100) | ((k == 2) & 0x10000) | ((k == 3) & 0x1000000);
        }
        counts = u32(SumV(packed));
        // Lane l now holds pixel l in its low half and pixel l + 8 in its high half, so one shift
        // places both: pixel 9 sits in lane 1 at bit 16 and ends at bit 18.
        V8 w = idx[0] | idx[1] << 16;
        word = 0;
        for (int l = 0; l < 8; ++l)
            word |= u32(w[l]) << 2 * l;
    } else {
        word = 0xFFFFFFFFu;
        counts = 0;
        for (u32 i = 0; i < o.n; ++i) {
            u32 k = u32(idx[i / 8][i % 8]);
            counts += 1u << 8 * k;
            u32 s = o.slot[i];
            // The word starts as all ones, so the two bits are cleared before k goes in.
            word = (word & ~(3u << 2 * s)) | k << 2 * s;
        }
    }
    // Spreads the byte counts over the lanes; count times entry then sums the chosen colours
    // without visiting the pixels again.
    V4 n = ((V4{} + i32(counts)) >> V4{0, 8, 16, 24}) & 0xFF;
    const V4* channel[3] = {&pal.b, &pal.g, &pal.r};
    for (int c = 0; c < 3; ++c) {
        V4 chosen = n * *channel[c];
        // Positive means the pixels hold more of this channel than the palette gave them.
        residual[c] = o.sum[c] - (chosen[0] + chosen[1] + chosen[2] + chosen[3]);
    }
    return word;
}

// y fitted as a line of x over the n points, in double precision.
DXT_INLINE void FitLine(const i32* x, const i32* y, u32 n, double* slope, double* intercept) {
    double sx = 0, sy = 0;
    for (u32 i = 0; i < n; ++i) {
        sx += double(x[i]);
        sy += double(y[i]);
    }
    double mx = sx / double(n);
    double sxx = 0, sxy = 0;
    for (u32 i = 0; i < n; ++i) {
        double dx = double(x[i]) - mx;
        sxx += dx * dx;
        // The dx values add up to zero, so y needs no mean taken off.
        sxy += double(y[i]) * dx;
    }
    // The test on sxx avoids a division by zero. If x hardly varies, or the slope passes 100
    // either way, the line becomes flat at the mean of y.
    double m = sxx < 1.0 ? 0.0 : sxy / sxx;
    if (sxx < 1.0 || m > 100.0 || m < -100.0) {
        *slope = 0;
        *intercept = sy / double(n);
        return;
    }
    *slope = m;
    *intercept = (sy - m * sx) / double(n);
}

DXT_INLINE u32 ClampToU32(double v) {
    // Written this way the test also catches NaN. Range is settled before the cast, since
    // converting an out-of-range double is undefined.
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFFu;
    return u32(v);
}

// Takes the component with the widest range as the axis, predicts the other two at both ends of it
// from fitted lines, and rounds the two colours to 5:6:5. Needs n of at least 1 and leaves two
// different codes in the order that the mode needs.
DXT_INLINE void FitEndpoints(const Opaque& o, u32* c0, u32* c1) {
    i32 comp[3][16];
    std::memcpy(comp[0], o.y, sizeof(comp[0]));
    std::memcpy(comp[1], o.u, sizeof(comp[1]));
    std::memcpy(comp[2], o.v, sizeof(comp[2]));
    // Lanes past n repeat an opaque pixel, so all 16 give the same range.
    const V8* lanes[3] = {o.y, o.u, o.v};
    u32 lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        V8 a = lanes[c][0], b = lanes[c][1];
        V8 less = a < b;
        // Folding the two halves first leaves eight lanes for the loop to reduce.
        V8 mn = (less & a) | (~less & b), mx = (less & b) | (~less & a);
        i32 l = mn[0], h = mx[0];
        for (int i = 1; i < 8; ++i) {
            l = mn[i] < l ? mn[i] : l;
            h = mx[i] > h ? mx[i] : h;
        }
        lo[c] = u32(l);
        hi[c] = u32(h);
    }
    // Luma is doubled to match its weight in a distance. On a tie the earlier component stays the
    // axis.
    u64 extent[3] = {2 * u64(hi[0] - lo[0]), u64(hi[1] - lo[1]), u64(hi[2] - lo[2])};
    int dom = 0;
    for (int c = 1; c < 3; ++c)
        if (extent[c] > extent[dom])
            dom = c;

    u32 low[3], high[3];
    low[dom] = lo[dom];
    high[dom] = hi[dom];
    for (int c = 0; c < 3; ++c) {
        if (c == dom)
            continue;
        double slope, intercept;
        // Only the first n points go in; the repeats past them would give pixel 0 extra weight.
        FitLine(comp[dom], comp[c], o.n, &slope, &intercept);
        low[c] = ClampToU32(slope * double(lo[dom]) + intercept);
        high[c] = ClampToU32(slope * double(hi[dom]) + intercept);
    }
    u32 r, g, b;
    ImgDxtYccToRgb({low[0], low[1], low[2]}, &r, &g, &b);
    // The low end rounds down and the high end up, so a red of 100 at both ends still gives two
    // codes, 12 here and 13 below.
    u32 a = (31 * r / 255) << 11 | (63 * g / 255) << 5 | (31 * b / 255);
    ImgDxtYccToRgb({high[0], high[1], high[2]}, &r, &g, &b);
    u32 z = ((31 * r + 254) / 255) << 11 | ((63 * g + 254) / 255) << 5 | ((31 * b + 254) / 255);
    // Black and white reach this, as their rounding is exact. The mode depends on the order, so
    // the codes must differ: 0 becomes the pair 0 and 1, 0xFFFF becomes 0xFFFE and 0xFFFF. The
    // test on blue 31 keeps the change from carrying into green.
    if (a == z) {
        if ((z & 31) == 31)
            a -= 1;
        else
            z += 1;
    }
    // Four colours need c0 > c1, three need c0 < c1.
    if ((a < z) != (o.n < 16)) {
        u32 t = a;
        a = z;
        z = t;
    }
    *c0 = a;
    *c1 = z;
}

// One step and the mask of each 5:6:5 field, in the blue, green, red order of the residuals.
constexpr u32 kUnit[3] = {1, 32, 2048};
constexpr u32 kField[3] = {0x1F, 0x7E0, 0xF800};

}  // namespace

ImgDxtYcc ImgDxtRgbToYcc(u32 r, u32 g, u32 b) {
    return ToYcc(r, g, b);
}

void ImgDxtYccToRgb(const ImgDxtYcc& c, u32* r, u32* g, u32* b) {
    auto clamp = [](i64 v) -> u32 {
        // The clamp matters even for real colours: white comes out as red 256 here.
        v >>= 32;
        return v < 0 ? 0 : (v > 255 ? 255 : u32(v));
    };
    // 65536 * 2^24 is already 2^40, and fitted ends can exceed the 24-bit scale, so the sums need
    // signed 64 bits.
    i64 y = i64(c.y), u = i64(c.u), v = i64(c.v);
    *r = clamp(65536 * (y - 13209184) + 103197 * v);
    *g = clamp(65536 * (y + 5498944) - 12272 * u - 30688 * v);
    *b = clamp(65536 * (y - 15566416) + 121613 * u);
}

namespace {

// Gathers the opaque pixels, fits a first pair, then improves it and keeps the best pair with its
// index word and residuals. Threshold 0 makes all 16 pixels opaque; any pixel below a threshold
// brings in the three-colour mode.
DXT_INLINE void EncodeColorCore(const u32* pixels, u32 threshold, u16* outC0, u16* outC1, u32* outIndices) {
    Opaque o;
    V8 px[2], r[2], g[2], b[2];
    std::memcpy(px, pixels, sizeof(px));
    for (int h = 0; h < 2; ++h) {
        // The lanes are signed, so the mask also removes sign bits pulled in by the shift.
        r[h] = px[h] >> 16 & 0xFF;
        g[h] = px[h] >> 8 & 0xFF;
        b[h] = px[h] & 0xFF;
    }
    if (threshold == 0) {
        o.n = 16;
        for (int h = 0; h < 2; ++h) {
            o.y[h] = 13992 * r[h] + 47053 * g[h] + 4748 * b[h];
            o.u[h] = 32897 * b[h] - 7540 * r[h] - 25356 * g[h] + 8388480;
            o.v[h] = 32897 * r[h] - 29881 * g[h] - 3015 * b[h] + 8388480;
            // Zero minus one sets all bits in each lane.
            o.valid[h] = (px[h] ^ px[h]) - 1;
        }
        o.sum[0] = SumV(b[0] + b[1]);
        o.sum[1] = SumV(g[0] + g[1]);
        o.sum[2] = SumV(r[0] + r[1]);
        for (u32 i = 0; i < 16; ++i)
            o.slot[i] = u8(i);
    } else {
        o.n = 0;
        o.sum[0] = o.sum[1] = o.sum[2] = 0;
        i32 y[16], u[16], v[16];
        for (u32 i = 0; i < 16; ++i) {
            if ((pixels[i] >> 24) < threshold)
                continue;
            i32 rr = r[i / 8][i % 8], gg = g[i / 8][i % 8], bb = b[i / 8][i % 8];
            ImgDxtYcc c = ToYcc(u32(rr), u32(gg), u32(bb));
            o.slot[o.n] = u8(i);
            o.sum[0] += bb;
            o.sum[1] += gg;
            o.sum[2] += rr;
            y[o.n] = i32(c.y);
            u[o.n] = i32(c.u);
            v[o.n] = i32(c.v);
            ++o.n;
        }
        // With nothing opaque, a pair with c0 < c1 and index 3 throughout makes the block
        // transparent. The pair stays next to the first pixel's colour q: (q - 1, q), or (0, 1)
        // when q is 0.
        if (o.n == 0) {
            u32 p = pixels[0];
            u32 q = Narrow5(p >> 16 & 0xFF) << 11 | Narrow6(p >> 8 & 0xFF) << 5 | Narrow5(p & 0xFF);
            *outC0 = u16(q ? q - 1 : 0);
            *outC1 = u16(q ? q : 1);
            *outIndices = 0xFFFFFFFFu;
            return;
        }
        for (u32 i = 0; i < 16; ++i) {
            // Opaque pixel 0 fills the spare lanes, where it cannot widen the range.
            u32 from = i < o.n ? i : 0;
            o.y[i / 8][i % 8] = y[from];
            o.u[i / 8][i % 8] = u[from];
            o.v[i / 8][i % 8] = v[from];
            o.valid[i / 8][i % 8] = i < o.n ? -1 : 0;
        }
    }

    o.y2[0] = 2 * o.y[0];
    o.y2[1] = 2 * o.y[1];
    bool four = o.n == 16;
    u32 c0, c1;
    FitEndpoints(o, &c0, &c1);

    u32 bestError = 0xFFFFFFFFu, bestC0 = c0, bestC1 = c1, bestIndices = 0;
    i32 bestResidual[3] = {0, 0, 0};
    // Names the next move: k / 2 is the channel, k & 1 the endpoint. The first pass measures the
    // fitted pair itself.
    u32 k = 0;
    // Averages 2^19 per pixel. One grey step costs about 2 * 65793 = 131586, so the search stops
    // below roughly four grey steps per pixel.
    const u32 goodEnough = o.n << 19;
    for (;;) {
        Palette pal;
        BuildPalette(c0, c1, four, &pal);
        V8 idx[2];
        u32 error = AssignIndices(o, pal, idx);
        if (error < bestError) {
            bestError = error;
            bestC0 = c0;
            bestC1 = c1;
            bestIndices = IndexWord(o, pal, idx, bestResidual);
            if (error < goodEnough)
                break;
            // After a gain the same k is tried again; after a failure k has already moved on. A
            // repeat needs a strictly smaller error, so the loop ends, at k = 6 if not before.
            if (k > 0)
                --k;
        }
        u32 channel = k / 2;
        if (channel == 3)
            break;
        // Move one endpoint of the best pair one step in the channel, towards
        // the residual, wrapping inside the field.
        u32 moved = (k & 1) ? bestC1 : bestC0;
        u32 field = moved & kField[channel];
        // A residual of zero also steps down. The mask does the wrapping: blue 31 + 1 = 32 becomes
        // 0.
        field = (bestResidual[channel] > 0 ? field + kUnit[channel] : field - kUnit[channel]) & kField[channel];
        moved = (moved & ~kField[channel]) | field;
        c0 = (k & 1) ? bestC0 : moved;
        c1 = (k & 1) ? moved : bestC1;
        // A step can reverse the order of the pair, which would change its mode and trip the check
        // in BuildPalette.
        if ((c0 < c1) != !four) {
            u32 t = c0;
            c0 = c1;
            c1 = t;
        }
        ++k;
    }
    *outC0 = u16(bestC0);
    *outC1 = u16(bestC1);
    *outIndices = bestIndices;
}

void EncodeColorPlain(const u32* pixels, u32 threshold, u16* c0, u16* c1, u32* indices) {
    EncodeColorCore(pixels, threshold, c0, c1, indices);
}

// The inlined core is compiled again here with AVX2 allowed, so this may run only after
// PickEncodeColor has found AVX2.
__attribute__((target("avx2"))) void EncodeColorAvx2(const u32* pixels, u32 threshold, u16* c0, u16* c1,
                                                     u32* indices) {
    EncodeColorCore(pixels, threshold, c0, c1, indices);
}

using EncodeColorFn = void (*)(const u32*, u32, u16*, u16*, u32*);

EncodeColorFn PickEncodeColor() {
    return CpuHas(CPU_AVX2) ? EncodeColorAvx2 : EncodeColorPlain;
}

// No other data depends on this switch, so the encoder can read it relaxed.
std::atomic<u32> s_forcePlain{0};

}  // namespace

void ImgDxtTestForcePlainVectors(u32 on) {
    s_forcePlain.store(on);
}

// The path is chosen anew for each block, so the test switch also works after earlier calls.
void ImgDxtEncodeColorBlock(const u32* pixels, u32 threshold, u16* c0, u16* c1, u32* indices) {
    (s_forcePlain.load(std::memory_order_relaxed) ? EncodeColorPlain : PickEncodeColor())(pixels, threshold, c0, c1,
                                                                                           indices);
}

// Rounds alpha to 0..15, for example (15 * 128 + 128) / 255 = 8, and packs pixel 0 into the lowest
// four bits.
void ImgDxtEncodeExplicitAlpha(void* out8, const u32* pixels) {
    u64 bits = 0;
    for (u32 i = 0; i < 16; ++i)
        bits |= u64((15 * (pixels[i] >> 24) + 128) / 255) << 4 * i;
    std::memcpy(out8, &bits, 8);
}

// Replaces the alpha byte only, so it can run after the colours are written. Table entries are
// ORed in unshifted and must carry alpha in the top byte.
void ImgDxtDecodeExplicitAlpha(u32* pixels, const void* half8) {
    u64 bits = Load64(static_cast<const u8*>(half8));
    for (u32 i = 0; i < 16; ++i)
        pixels[i] = (pixels[i] & 0x00FFFFFFu) | ImgDxtAlpha4Expanded[bits >> 4 * i & 15];
}

// The order of the endpoints tells two layouts apart: a0 > a1 gives eight levels from end to end,
// otherwise there are six levels plus exact 0 and 255.
void ImgDxtEncodeAlphaBlock(void* out8, const u32* pixels) {
    // The inner range leaves out 0 and 255, which have their own codes in the six-level layout.
    // With no other alphas it stays inverted at 255 and 0.
    u32 innerLow = 255, innerHigh = 0;
    bool any0 = false, any255 = false;
    for (u32 i = 0; i < 16; ++i) {
        u32 a = pixels[i] >> 24;
        if (a == 0)
            any0 = true;
        else if (a < innerLow)
            innerLow = a;
        if (a == 255)
            any255 = true;
        else if (a > innerHigh)
            innerHigh = a;
    }
    u32 allLow = any0 ? 0 : innerLow;
    u32 allHigh = any255 ? 255 : innerHigh;

    u32 a0, a1;
    u64 codes = 0;
    // Six levels are used only where their step is finer, inner / 5 < all / 7, or where there is
    // no inner range. Alphas 0, 100, 200 give 700 against 1000, so six; alphas 0, 10, 200 give
    // 1330 against 1000, so eight.
    if (innerHigh > innerLow && 7 * (innerHigh - innerLow) >= 5 * (allHigh - allLow)) {
        // Steps count up from a1, while codes 2 to 7 run down from a0.
        static constexpr u8 kCode[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        a0 = allHigh;
        a1 = allLow;
        u32 r = a0 - a1;
        for (u32 i = 0; i < 16; ++i) {
            // r / 14 is half a step. With a0 = 200 and a1 = 0, alpha 120 gives 134 * 7 / 200 = 4,
            // code 4, which decodes to 803 / 7 = 114.
            u32 step = ((pixels[i] >> 24) - a1 + r / 14) * 7 / r;
            if (step > 7)
                AssertFatal("alpha step", TL_FILE, __LINE__);
            codes |= u64(kCode[step]) << 3 * i;
        }
    } else {
        static constexpr u8 kCode[6] = {0, 2, 3, 4, 5, 1};
        // Keeps a0 < a1 and r above zero without a range: a lone 100 gives 100 and 101, a block of
        // only 0 and 255 gives 254 and 255.
        a0 = innerLow < 254 ? innerLow : 254;
        a1 = innerHigh > a0 + 1 ? innerHigh : a0 + 1;
        u32 r = a1 - a0;
        for (u32 i = 0; i < 16; ++i) {
            u32 a = pixels[i] >> 24;
            u32 code;
            if (a == 0) {
                code = 6;
            } else if (a == 255) {
                code = 7;
            } else {
                // Steps count up from a0 here, and r / 10 is half of one.
                u32 step = (a - a0 + r / 10) * 5 / r;
                if (step > 5)
                    AssertFatal("alpha step", TL_FILE, __LINE__);
                code = kCode[step];
            }
            codes |= u64(code) << 3 * i;
        }
    }
    // Two endpoint bytes, then 48 bits of codes, three per pixel with pixel 0 lowest.
    u64 half = a0 | a1 << 8 | codes << 16;
    std::memcpy(out8, &half, 8);
}

void ImgDxtDecodeAlphaBlock(u32* pixels, const void* half8) {
    u64 half = Load64(static_cast<const u8*>(half8));
    u32 values[8];
    ImgDxtAlphaPalette(u32(half & 0xFF), u32(half >> 8 & 0xFF), values);
    u64 codes = half >> 16;
    for (u32 i = 0; i < 16; ++i)
        pixels[i] = (pixels[i] & 0x00FFFFFFu) | values[codes >> 3 * i & 7] << 24;
}

u32 ImgDxtEncodeBlock(u32* out, u32* outWordCount, u32* pixels, ImgDxtBlockType type, ImgDxtMode mode) {
    u32 count = 0;
    *outWordCount = 0;
    if (mode == IMG_DXT_MODE_LUMINANCE) {
        for (u32 i = 0; i < 16; ++i) {
            u32 p = pixels[i];
            u32 r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            // The largest channel replaces the source alpha; dividing by it later stretches the
            // colours to the full range.
            u32 l = r > g ? r : g;
            l = l > b ? l : b;
            pixels[i] = (p & 0x00FFFFFFu) | l << 24;
        }
    }
    if (type == IMG_DXT_BLOCK_EXPLICIT) {
        ImgDxtEncodeExplicitAlpha(out, pixels);
        count = 2;
    } else if (type == IMG_DXT_BLOCK_INTERPOLATED) {
        ImgDxtEncodeAlphaBlock(out, pixels);
        count = 2;
    }
    // With a type that has no alpha half, this returns a count of 0.
    if (mode == IMG_DXT_MODE_ALPHA_ONLY) {
        *outWordCount = count;
        return count;
    }
    if (mode == IMG_DXT_MODE_PREMULTIPLIED || mode == IMG_DXT_MODE_LUMINANCE) {
        // Colour is computed against the alpha a decoder will see.
        if (type == IMG_DXT_BLOCK_EXPLICIT)
            ImgDxtDecodeExplicitAlpha(pixels, out);
        else if (type == IMG_DXT_BLOCK_INTERPOLATED)
            ImgDxtDecodeAlphaBlock(pixels, out);
        for (u32 i = 0; i < 16; ++i) {
            u32 p = pixels[i];
            u32 a = p >> 24;
            u32 ch[3] = {p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF};
            if (mode == IMG_DXT_MODE_PREMULTIPLIED) {
                for (u32& c : ch)
                    c = (c * a + 128) / 255;
            } else if (a == 0) {
                // Avoids a division by zero.
                pixels[i] = 0;
                continue;
            } else {
                for (u32& c : ch) {
                    c = (255 * c + a / 2) / a;
                    // The decoded alpha can be lower than the channel: 200 over 190 gives 51095 /
                    // 190 = 268.
                    c = c > 255 ? 255 : c;
                }
            }
            pixels[i] = a << 24 | ch[2] << 16 | ch[1] << 8 | ch[0];
        }
    }
    u16 c0, c1;
    u32 indices;
    // Only DXT1 lets pixels turn transparent here; threshold 0 holds the other types to four
    // colours.
    ImgDxtEncodeColorBlock(pixels, type == IMG_DXT_BLOCK_DXT1 ? 128 : 0, &c0, &c1, &indices);
    out[count] = u32(c0) | u32(c1) << 16;
    out[count + 1] = indices;
    count += 2;
    *outWordCount = count;
    return count;
}

// Writes colours first, then lets an alpha half replace the top byte, and undoes the mode's
// scaling last because that needs the final alpha.
void ImgDxtDecodeBlock(u32* outPixels, const void* block, ImgDxtBlockType type, ImgDxtMode mode) {
    const auto* bytes = static_cast<const u8*>(block);
    if (type < IMG_DXT_BLOCK_DXT1 || type > IMG_DXT_BLOCK_INTERPOLATED)
        AssertFatal("block type", TL_FILE, __LINE__);
    const u8* colour = type == IMG_DXT_BLOCK_DXT1 ? bytes : bytes + 8;
    // Alpha-only blocks keep this zero palette and zero indices, so each pixel starts as 0.
    V4 pal = {0, 0, 0, 0};
    u32 indices = 0;
    if (mode != IMG_DXT_MODE_ALPHA_ONLY) {
        u32 c0 = Load16(colour), c1 = Load16(colour + 2);
        indices = Load32(colour + 4);
        bool four = c0 > c1;
        V4 b = Blend(i32(Widen5(c0 & 31)), i32(Widen5(c1 & 31)), four);
        V4 g = Blend(i32(Widen6(c0 >> 5 & 63)), i32(Widen6(c1 >> 5 & 63)), four);
        V4 r = Blend(i32(Widen5(c0 >> 11)), i32(Widen5(c1 >> 11)), four);
        pal = r << 16 | g << 8 | b;
        // DXT1 rules: opaque, except entry 3 of a three-colour block, which
        // keeps the midpoint colour under alpha 0.
        if (type == IMG_DXT_BLOCK_DXT1)
            pal |= four ? V4{-0x1000000, -0x1000000, -0x1000000, -0x1000000} : V4{-0x1000000, -0x1000000, -0x1000000, 0};
    }
    for (u32 i = 0; i < 16; ++i)
        outPixels[i] = u32(pal[indices >> 2 * i & 3]);
    if (type == IMG_DXT_BLOCK_EXPLICIT)
        ImgDxtDecodeExplicitAlpha(outPixels, bytes);
    else if (type == IMG_DXT_BLOCK_INTERPOLATED)
        ImgDxtDecodeAlphaBlock(outPixels, bytes);

    if (mode == IMG_DXT_MODE_PREMULTIPLIED) {
        for (u32 i = 0; i < 16; ++i) {
            u32 p = outPixels[i], a = p >> 24;
            // There is no dividing by alpha 0, so such a pixel stays as decoded.
            if (!a)
                continue;
            u32 out = p & 0xFF000000u;
            for (u32 s = 0; s < 24; s += 8) {
                u32 c = (255 * (p >> s & 0xFF) + a / 2) / a;
                // A decoded channel can exceed its alpha, so the quotient is capped before it
                // could spill into the next byte.
                out |= (c > 255 ? 255 : c) << s;
            }
            outPixels[i] = out;
        }
    } else if (mode == IMG_DXT_MODE_LUMINANCE) {
        // Multiplies colour by the brightness held in alpha, then makes the pixel opaque.
        for (u32 i = 0; i < 16; ++i) {
            u32 p = outPixels[i], a = p >> 24;
            u32 out = 0xFF000000u;
            for (u32 s = 0; s < 24; s += 8)
                out |= ((p >> s & 0xFF) * a + 128) / 255 << s;
            outPixels[i] = out;
        }
    }
}

// Brackets each channel between two neighbouring codes and shares them between the endpoints so
// that one palette entry lands near the value. For DXT1, grey 128 gets 15 and 16 in red and blue,
// whose midpoint is (123 + 132 + 1) / 2 = 128.
void ImgDxtSolidColorBlock(void* out8, u32 color, u32 dxt1) {
    // Per channel (blue, green, red): bits, and the two candidate codes.
    static constexpr u32 kBits[3] = {5, 6, 5};
    static constexpr u32 kShift[3] = {0, 5, 11};
    u32 c0 = 0, c1 = 0, sum = 0, m = 0;
    for (int ch = 0; ch < 3; ++ch) {
        u32 c = color >> 8 * ch & 0xFF;
        u32 bits = kBits[ch];
        // The largest code whose widened value is not above c.
        u32 lo = bits == 5 ? (c - c / 32) >> 3 : (c - c / 64) >> 2;
        u32 hi = lo + 1;
        auto widen = [bits](u32 v) { return bits == 5 ? 8 * v + v / 4 : 4 * v + v / 16; };
        // Position of c between the codes in twelfths, 0 to 11. At c = 255 it is 0, so the
        // out-of-range hi goes unused.
        u32 t = 12 * (c - widen(lo)) / (widen(hi) - widen(lo));
        u32 first, second;
        // Index 2 is two parts first and one part second, so t around 4 puts lo first and t around
        // 8 puts hi first.
        if (t < 2) {
            first = lo, second = lo;
        } else if (t < 6) {
            first = lo, second = hi;
        } else if (t < 10) {
            first = hi, second = lo;
        } else {
            first = hi, second = hi;
        }
        if (first != second) {
            ++m;
            // Measured from the first code towards the second, whichever is lo.
            sum += first == lo ? t : 12 - t;
        }
        u32 mask = (1u << bits) - 1;
        c0 |= (first & mask) << kShift[ch];
        c1 |= (second & mask) << kShift[ch];
    }
    u32 p = m ? (sum + m / 2) / m : 0;
    // Near one half the three-colour midpoint fits better than a third, and an equal pair works
    // there unchanged.
    bool three = dxt1 && (p == 5 || p == 6 || m == 0);
    // Four colours need different endpoints, so one moves by a step and p points at the exact one:
    // 0 for c0, 12 for c1.
    if (m == 0 && !three) {
        if (c1 == 0xFFFF) {
            c0 -= 1;
            p = 12;
        } else {
            c1 += 1;
            p = 0;
        }
    }
    // Swapping the endpoints also turns the distance round, so 4 becomes 8.
    if (three != (c0 <= c1)) {
        u32 t = c0;
        c0 = c1;
        c1 = t;
        p = 12 - p;
    }
    // Picks the entry nearest to p: c0 at 0, index 2 at 4, index 3 at 8, c1 at 12.
    u32 index = three ? 2 : (p < 2 ? 0 : p < 6 ? 2 : p < 10 ? 3 : 1);
    // The multiplication repeats the two-bit index for all 16 pixels.
    u32 words[2] = {c0 | c1 << 16, index * 0x55555555u};
    std::memcpy(out8, words, 8);
}

void ImgDxtSolidAlphaBlock(void* out8, u32 alpha) {
    if (alpha > 255)
        AssertFatal("alpha <= 255", TL_FILE, __LINE__);
    // The zero codes select the first endpoint, so the alpha is kept exactly.
    u8 half[8] = {u8(alpha), u8(alpha), 0, 0, 0, 0, 0, 0};
    std::memcpy(out8, half, 8);
}
