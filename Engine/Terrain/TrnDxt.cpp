// DXT1 block kernels. The vector path keeps its intrinsics in this file (as
// the image converters do); the plain path is the reference it is tested
// against and the fallback off x86_64.
#if defined(__x86_64__)
#include <emmintrin.h>
// Left undefined on other targets, where the public functions forward to the plain ones.
#define TRN_DXT_SSE2 1
#endif

#include "Engine/Terrain/TrnDxt.h"

namespace {

constexpr u32 kKeyRange = 440;  // blue + 5 green + 3 red of 5:6:5 colours: 0..439

struct Reciprocals {
    u16 scale[kKeyRange];
    u16 bias[kKeyRange];
};

// For a key span h, scale is about 3 x 65536 / h and bias about half a step, so ((key - minKey +
// bias) * scale) >> 16 gives the position in thirds of the span, 0 to 3. With h = 100 the scale is
// 1966 and the bias 16: offsets 0, 50 and 100 give 0, 1 and 3.
constexpr Reciprocals MakeReciprocals() {
    Reciprocals t{};
    t.scale[0] = 1;
    // h = 0 normally means that all keys are equal. The 16-bit sum is then -32768, which times 1,
    // shifted and clamped gives position 0 for every texel.
    t.bias[0] = 0x8000;
    for (u32 h = 1; h < kKeyRange; ++h) {
        const u32 s = 0x30000u / h;
        t.scale[h] = u16(s < 0xFFFF ? s : 0xFFFF);
        t.bias[h] = u16(0x8000u / t.scale[h]);
    }
    return t;
}

constexpr Reciprocals kRecip = MakeReciprocals();

// Texel t order for unique keys: 4 x column + row.
constexpr u16 kOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

struct Palette {
    u16 r[4], g[4], b[4];
};

inline void Channels(u16 c, u16* r, u16* g, u16* b) {
    *r = u16(c >> 11);
    *g = u16((c >> 5) & 63);
    *b = u16(c & 31);
}

// The + 1 rounds to the nearest: ends of 31 and 0 give 21 and 10.
inline void Third(u16* p) {
    p[2] = u16((2 * p[0] + p[1] + 1) / 3);
    p[3] = u16((p[0] + 2 * p[1] + 1) / 3);
}

inline Palette MakePalette(const TrnDxtBlock& block) {
    Palette p;
    Channels(block.colour0, &p.r[0], &p.g[0], &p.b[0]);
    Channels(block.colour1, &p.r[1], &p.g[1], &p.b[1]);
    Third(p.r);
    Third(p.g);
    Third(p.b);
    return p;
}

// The channels must already be within 5, 6 and 5 bits; nothing is masked here, and a larger value
// would spill into its neighbour.
inline u16 Pack(u32 r, u32 g, u32 b) {
    return u16(r << 11 | g << 5 | b);
}

void DecodePlain(const TrnDxtBlock& block, TrnDxtTexels* out) {
    const Palette p = MakePalette(block);
    for (u32 i = 0; i < 16; ++i) {
        const u32 k = (block.indices >> (2 * i)) & 3;
        out->r[i] = p.r[k];
        out->g[i] = p.g[k];
        out->b[i] = p.b[k];
    }
}

// Divides by 255 with a multiply and a shift. 258 keeps a colour blended with itself exact: 31 x
// 255 x 258 >> 16 is 31, whereas 257 would give 30.
inline u16 Blend(u32 a, u32 layer, u32 current) {
    return u16(((a * layer + (255 - a) * current) * 258) >> 16);
}

// Turns a position between the low and high end colours into a palette index: 0, 1, 2, 3 become 0,
// 2, 3, 1, because the palette holds the two ends before the two mixtures.
inline u32 Code(i32 p) {
    return u32(((p >> 1) & 1) | ((((p >> 1) ^ p) & 1) << 1));
}

// The end colours J (texel `low`) and K (texel `high`) with their indices;
// colour0 >= colour1 always.
inline void Finish(u16 j, u16 k, u32 indices, TrnDxtBlock* out) {
    // Standard DXT1 readers use four colours only when colour0 is the larger, hence the swap.
    // Flipping the low bit of each index exchanges 0 with 1 and 2 with 3, so every texel keeps its
    // colour. Equal ends come with h = 0, whose indices are all 0 and read the same in either
    // mode.
    if (j < k) {
        out->colour0 = k;
        out->colour1 = j;
        out->indices = indices ^ 0x55555555u;
    } else {
        out->colour0 = j;
        out->colour1 = k;
        out->indices = indices;
    }
}

// The block picked without compositing, or the first layer to composite from.
// Returns -1 when `out` was copied.
int Select(const TrnDxtLayer layers[3], TrnDxtBlock* out) {
    // The coverage of layer 0 is not read, as the bottom counts as opaque. A copied block keeps
    // its exact bits and is spared another lossy encoding.
    const u64 top = layers[2].coverage, middle = layers[1].coverage;
    if (top == TRN_DXT_SOLID) {
        *out = layers[2].block;
        return -1;
    }
    // A solid middle layer hides the bottom one, so compositing can start at layer 1.
    if (top != 0)
        return middle == TRN_DXT_SOLID ? 1 : 0;
    if (middle == TRN_DXT_SOLID) {
        *out = layers[1].block;
        return -1;
    }
    if (middle != 0)
        return 0;
    *out = layers[0].block;
    return -1;
}

#if TRN_DXT_SSE2

struct Lanes {
    __m128i r[2], g[2], b[2];  // texels 0..7, 8..15
};

// The four masks are exclusive, so one entry survives in each lane and the ORs merge them.
inline __m128i Pick(const __m128i m[4], const u16* p) {
    __m128i v = _mm_and_si128(m[0], _mm_set1_epi16(i16(p[0])));
    v = _mm_or_si128(v, _mm_and_si128(m[1], _mm_set1_epi16(i16(p[1]))));
    v = _mm_or_si128(v, _mm_and_si128(m[2], _mm_set1_epi16(i16(p[2]))));
    return _mm_or_si128(v, _mm_and_si128(m[3], _mm_set1_epi16(i16(p[3]))));
}

inline void DecodeSse(const TrnDxtBlock& block, Lanes* out) {
    const Palette p = MakePalette(block);
    // Texel i's 2 bits moved to the top of its lane by a multiply.
    const __m128i shift = _mm_setr_epi16(1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 6, 1 << 4, 1 << 2, 1);
    for (u32 half = 0; half < 2; ++half) {
        const __m128i word = _mm_set1_epi16(i16(u16(block.indices >> (16 * half))));
        // The multiply pushes the texels after i off the top of the lane and the shift drops those
        // before it: texel 1, at bits 2-3, times 1 << 12 lands in bits 14-15.
        const __m128i index = _mm_srli_epi16(_mm_mullo_epi16(word, shift), 14);
        __m128i m[4];
        for (u32 k = 0; k < 4; ++k)
            m[k] = _mm_cmpeq_epi16(index, _mm_set1_epi16(i16(k)));
        out->r[half] = Pick(m, p.r);
        out->g[half] = Pick(m, p.g);
        out->b[half] = Pick(m, p.b);
    }
}

// Lane form of Blend. The sum is at most 255 x 63 = 16065, so it fits a signed lane and the high
// multiply equals the plain shift by 16.
inline __m128i BlendSse(__m128i a, __m128i notA, __m128i layer, __m128i current) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, layer), _mm_mullo_epi16(notA, current));
    return _mm_mulhi_epi16(sum, _mm_set1_epi16(258));
}

inline void CompositeSse(const TrnDxtLayer layers[3], u32 first, Lanes* cur) {
    DecodeSse(layers[first].block, cur);
    for (u32 l = first + 1; l < 3; ++l) {
        if (layers[l].coverage == 0)
            continue;
        Lanes top;
        DecodeSse(layers[l].block, &top);
        const __m128i bytes = _mm_cvtsi64_si128(i64(layers[l].coverage));
        // The low nibble of each byte is the earlier texel: byte 0x21 gives 1, then 2.
        const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(15));
        // SSE2 has no byte shift, so the mask clears the bits that come in from the neighbouring
        // byte.
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(15));
        const __m128i nibbles = _mm_unpacklo_epi8(low, high);  // texel order
        const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), k17 = _mm_set1_epi16(17);
        for (u32 half = 0; half < 2; ++half) {
            const __m128i n = half ? _mm_unpackhi_epi8(nibbles, zero) : _mm_unpacklo_epi8(nibbles, zero);
            // Times 17 spreads 0..15 over 0..255, so coverage 15 replaces the colour fully.
            const __m128i a = _mm_mullo_epi16(n, k17), notA = _mm_sub_epi16(k255, a);
            cur->r[half] = BlendSse(a, notA, top.r[half], cur->r[half]);
            cur->g[half] = BlendSse(a, notA, top.g[half], cur->g[half]);
            cur->b[half] = BlendSse(a, notA, top.b[half], cur->b[half]);
        }
    }
}

// Folds the vector onto itself, swapping 64-bit halves, then 32-bit and 16-bit neighbours, until
// lane 0 holds the least of all eight.
inline i32 HorizontalMin(__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return i16(_mm_cvtsi128_si32(v));
}

inline i32 HorizontalMax(__m128i v) {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return i16(_mm_cvtsi128_si32(v));
}

// Turns the low four bits of a unique key, 4 x column + row, back into a row-major index: order 4
// is texel 1.
inline u16 TexelColour(const Lanes& t, u32 order) {
    alignas(16) u16 r[16], g[16], b[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), t.r[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(r + 8), t.r[1]);
    _mm_store_si128(reinterpret_cast<__m128i*>(g), t.g[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(g + 8), t.g[1]);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), t.b[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(b + 8), t.b[1]);
    const u32 i = 4 * (order & 3) + (order >> 2);
    return Pack(r[i], g[i], b[i]);
}

// Takes the texels with the lowest and highest key as end colours and places the others between
// them by key alone. Each step has to agree with TrnDxtEncodePlain.
inline void EncodeSse(const Lanes& t, TrnDxtBlock* out) {
    const __m128i k3 = _mm_set1_epi16(3), k5 = _mm_set1_epi16(5);
    __m128i key[2], unique[2];
    for (u32 half = 0; half < 2; ++half) {
        key[half] = _mm_add_epi16(_mm_add_epi16(t.b[half], _mm_mullo_epi16(t.g[half], k5)),
                                  _mm_mullo_epi16(t.r[half], k3));
        // The order in the low four bits makes the keys distinct, so lo and hi each name one texel
        // and ties fall alike in both paths. The largest, 439 x 16 + 15 = 7039, fits a signed
        // lane.
        unique[half] = _mm_add_epi16(_mm_slli_epi16(key[half], 4),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOrder + 8 * half)));
    }
    const i32 lo = HorizontalMin(_mm_min_epi16(unique[0], unique[1]));
    const i32 hi = HorizontalMax(_mm_max_epi16(unique[0], unique[1]));
    i32 minKey = lo >> 4;
    i32 h = (hi >> 4) - minKey;
    // Keeps h inside the tables if a texel exceeds its channel's range; every texel then gets code
    // 0.
    if ((hi >> 4) >= i32(kKeyRange))
        h = minKey = 0;
    const __m128i bias = _mm_set1_epi16(i16(kRecip.bias[h] - minKey));
    // The multiply is signed, so the scales for h = 1 to 6, at 0x8000 or above, act as negative
    // numbers and the whole block ends at position 0.
    const __m128i scale = _mm_set1_epi16(i16(kRecip.scale[h]));
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    __m128i code[2];
    for (u32 half = 0; half < 2; ++half) {
        const __m128i p = _mm_max_epi16(_mm_mulhi_epi16(_mm_add_epi16(bias, key[half]), scale), zero);
        const __m128i p1 = _mm_srli_epi16(p, 1);
        code[half] = _mm_or_si128(_mm_and_si128(p1, one), _mm_slli_epi16(_mm_and_si128(_mm_xor_si128(p1, p), one), 1));
    }
    // Bytes of 2-bit codes gathered into the four row bytes.
    __m128i v = _mm_packus_epi16(code[0], code[1]);
    // Joins two codes into a nibble, then two nibbles into a byte, the first texel lowest: codes
    // 1, 2, 3, 0 become 1 + 8 + 48 = 0x39.
    v = _mm_and_si128(_mm_or_si128(v, _mm_srli_epi16(v, 6)), _mm_set1_epi16(0x0F));
    v = _mm_and_si128(_mm_or_si128(v, _mm_srli_epi32(v, 12)), _mm_set1_epi32(0xFF));
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    Finish(TexelColour(t, u32(lo & 15)), TexelColour(t, u32(hi & 15)), u32(_mm_cvtsi128_si32(v)), out);
}

// The four means of one source block, as 32-bit lanes (0, 0), (0, 1), (1, 0), (1, 1).
inline void Quarter(const TrnDxtBlock& block, __m128i q[3]) {
    Lanes t;
    DecodeSse(block, &t);
    const __m128i* ch[3] = {t.r, t.g, t.b};
    const __m128i mask = _mm_set1_epi32(0xFFFF);
    for (u32 c = 0; c < 3; ++c) {
        // Adds the second row of each pair onto the first; the 32-bit shift below then adds
        // neighbouring columns. The results are sums of four, which ReduceSse divides.
        const __m128i top = _mm_add_epi16(ch[c][0], _mm_srli_si128(ch[c][0], 8));
        const __m128i bottom = _mm_add_epi16(ch[c][1], _mm_srli_si128(ch[c][1], 8));
        const __m128i rows = _mm_unpacklo_epi64(top, bottom);
        q[c] = _mm_and_si128(_mm_add_epi16(rows, _mm_srli_epi32(rows, 16)), mask);
    }
}

inline void ReduceSse(const TrnDxtBlock* blocks, u32 rowStride, Lanes* out) {
    __m128i tl[3], tr[3], bl[3], br[3];
    Quarter(blocks[0], tl);
    Quarter(blocks[1], tr);
    Quarter(blocks[rowStride], bl);
    Quarter(blocks[rowStride + 1], br);
    __m128i* ch[3] = {out->r, out->g, out->b};
    for (u32 c = 0; c < 3; ++c) {
        // The pack gives both rows of the left block, then both of the right; 0xD8 swaps the
        // middle pairs so that each output row runs across the two blocks. The shift divides by 4,
        // rounding down.
        ch[c][0] = _mm_srli_epi16(_mm_shuffle_epi32(_mm_packs_epi32(tl[c], tr[c]), 0xD8), 2);
        ch[c][1] = _mm_srli_epi16(_mm_shuffle_epi32(_mm_packs_epi32(bl[c], br[c]), 0xD8), 2);
    }
}

#endif  // TRN_DXT_SSE2

}  // namespace

// The block of `first` is taken as fully opaque, whatever its coverage says.
void TrnDxtCompositeTexels(const TrnDxtLayer layers[3], u32 first, TrnDxtTexels* out) {
    DecodePlain(layers[first].block, out);
    for (u32 l = first + 1; l < 3; ++l) {
        const u64 coverage = layers[l].coverage;
        if (coverage == 0)
            continue;
        TrnDxtTexels top;
        DecodePlain(layers[l].block, &top);
        for (u32 i = 0; i < 16; ++i) {
            const u32 a = 17 * u32((coverage >> (4 * i)) & 15);
            out->r[i] = Blend(a, top.r[i], out->r[i]);
            out->g[i] = Blend(a, top.g[i], out->g[i]);
            out->b[i] = Blend(a, top.b[i], out->b[i]);
        }
    }
}

void TrnDxtReduceTexels(const TrnDxtBlock* blocks, u32 rowStride, TrnDxtTexels* out) {
    const TrnDxtBlock* quadrant[4] = {&blocks[0], &blocks[1], &blocks[rowStride], &blocks[rowStride + 1]};
    for (u32 q = 0; q < 4; ++q) {
        TrnDxtTexels src;
        DecodePlain(*quadrant[q], &src);
        for (u32 r = 0; r < 2; ++r)
            for (u32 c = 0; c < 2; ++c) {
                const u32 s = 8 * r + 2 * c;  // source texel (2r, 2c)
                // The low bit of q picks the right half and the high bit the lower one: q = 3, r =
                // 1, c = 0 gives texel 14, in row 3 and column 2.
                const u32 d = 4 * (r + 2 * (q >> 1)) + c + 2 * (q & 1);
                out->r[d] = u16((src.r[s] + src.r[s + 1] + src.r[s + 4] + src.r[s + 5]) >> 2);
                out->g[d] = u16((src.g[s] + src.g[s + 1] + src.g[s + 4] + src.g[s + 5]) >> 2);
                out->b[d] = u16((src.b[s] + src.b[s + 1] + src.b[s + 4] + src.b[s + 5]) >> 2);
            }
    }
}

void TrnDxtEncodePlain(const TrnDxtTexels* t, TrnDxtBlock* out) {
    i32 key[16];
    i32 lo = 0x7FFF, hi = -1;
    for (u32 i = 0; i < 16; ++i) {
        key[i] = t->b[i] + 5 * t->g[i] + 3 * t->r[i];
        const i32 unique = key[i] * 16 + kOrder[i];
        lo = unique < lo ? unique : lo;
        hi = unique > hi ? unique : hi;
    }
    i32 minKey = lo >> 4;
    i32 h = (hi >> 4) - minKey;
    if ((hi >> 4) >= i32(kKeyRange))
        h = minKey = 0;
    // Signed on purpose, to give the same products as the vector multiply, including the negative
    // ones for h = 1 to 6.
    const i16 scale = i16(kRecip.scale[h]);
    u32 indices = 0;
    for (u32 i = 0; i < 16; ++i) {
        const i16 x = i16(kRecip.bias[h] - minKey + key[i]);
        i32 p = (i32(x) * scale) >> 16;
        p = p < 0 ? 0 : (p > 255 ? 255 : p);
        indices |= Code(p) << (2 * i);
    }
    // Both orders go back to row-major texel indices, as in TexelColour.
    const u32 j = 4 * (lo & 3) + ((lo & 15) >> 2), k = 4 * (hi & 3) + ((hi & 15) >> 2);
    Finish(Pack(t->r[j], t->g[j], t->b[j]), Pack(t->r[k], t->g[k], t->b[k]), indices, out);
}

void TrnDxtCompositePlain(const TrnDxtLayer layers[3], TrnDxtBlock* out) {
    const int first = Select(layers, out);
    if (first < 0)
        return;
    TrnDxtTexels t;
    TrnDxtCompositeTexels(layers, u32(first), &t);
    TrnDxtEncodePlain(&t, out);
}

void TrnDxtReducePlain(const TrnDxtBlock* blocks, u32 rowStride, TrnDxtBlock* out) {
    TrnDxtTexels t;
    TrnDxtReduceTexels(blocks, rowStride, &t);
    TrnDxtEncodePlain(&t, out);
}

#if TRN_DXT_SSE2

void TrnDxtComposite(const TrnDxtLayer layers[3], TrnDxtBlock* out) {
    const int first = Select(layers, out);
    if (first < 0)
        return;
    Lanes t;
    CompositeSse(layers, u32(first), &t);
    EncodeSse(t, out);
}

// All four source blocks are read before `out` is written, so `out` may be one of them.
void TrnDxtReduce(const TrnDxtBlock* blocks, u32 rowStride, TrnDxtBlock* out) {
    Lanes t;
    ReduceSse(blocks, rowStride, &t);
    EncodeSse(t, out);
}

#else

void TrnDxtComposite(const TrnDxtLayer layers[3], TrnDxtBlock* out) {
    TrnDxtCompositePlain(layers, out);
}

void TrnDxtReduce(const TrnDxtBlock* blocks, u32 rowStride, TrnDxtBlock* out) {
    TrnDxtReducePlain(blocks, rowStride, out);
}

#endif
