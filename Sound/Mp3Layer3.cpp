// Layer III frame decoding: scale factors, Huffman decoding, requantization,
// stereo, alias reduction, hybrid transform and polyphase synthesis.
#include <cmath>
#include <cstring>

#include "Base/rtl/CpuCaps.h"
#include "Sound/Mp3Internal.h"

namespace {

// Turns the side information and main data of one frame into interleaved 16-bit PCM, granule by
// granule. For each granule the channels' scale factors and codes are read in turn from one
// running bit position and scaled into dec->spectrum; stereo decoding then needs both spectra, and
// only after it do alias reduction, the hybrid transform and synthesis run per channel. The line
// count in dec->nonzero lets later stages skip silent upper lines. The overlap halves and the
// synthesis ring carry over from granule to granule, so granules must be decoded in stream order.
// The tables in g_mp3 must be built beforehand.
const u8 kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                         {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};

// MPEG-2 scale-factor partitions: [compress table][long, short, mixed][partition].
const u8 kNrOfSfb[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

constexpr float kInvSqrt2 = 0.70710677f;

// Four floats in one register. Element-wise operations only, so results are
// those of the plain loops.
typedef float V4 __attribute__((vector_size(16), aligned(16), may_alias));
typedef i32 I4 __attribute__((vector_size(16), aligned(16), may_alias));
// Eight, for the wide-register paths; loads need no alignment.
typedef float V8 __attribute__((vector_size(32), aligned(4), may_alias));

// By lane count: a type named as a template argument would lose the
// attributes above.
template <u32 L>
struct Lanes;
template <>
struct Lanes<4> {
    typedef V4 V;
};
template <>
struct Lanes<8> {
    typedef V8 V;
};

// The wide paths run only where the processor and OS keep wide registers;
// lane by lane they do what the four-float ones do, so the output is the same.
#define TL_MP3_WIDE __attribute__((target("avx")))
// Asks for AVX2 although the wide functions are compiled for AVX alone; a processor with AVX2 has
// AVX as well.
bool Wide() {
    return CpuHas(CPU_AVX2);
}

// The block type counts only when window switching is on. A mixed block also gives true, so
// callers must test mixedBlock themselves to treat its low lines as long.
bool IsShort(const Mp3Granule& g) {
    return g.windowSwitching && g.blockType == 2;
}

// Long bands of a mixed block: up to line 36 (72 in the 8 kHz table).
u32 MixedLongBands(u32 version) {
    // Either count ends where short band 3 starts: longBound[8] in MPEG-1 and longBound[6] in
    // MPEG-2 are both 36, the same as shortBound[3] * 3 = 12 * 3.
    return version ? 8 : 6;
}

// One code of a table: its two values (x and y; count-1 tables give vwxy in x).
void DecodeCode(Mp3Decoder* dec, const Mp3HuffTable& t, u32* x, u32* y) {
    u32 bits = Mp3PeekBits32(dec);
    const Mp3HuffFirst& f = t.first[bits >> 24];
    // A nonzero length means the top 8 bits already hold a whole code. Length 0 stands for a
    // longer code, with node as the place reached after 8 bits, or for no code at all, with node
    // 0.
    if (f.len) {
        dec->bitPos += f.len;
        *x = f.x;
        *y = f.y;
        return;
    }
    // Codes are at most 19 bits: the rest lies in the bits already read.
    u32 node = f.node;
    u32 used = 8;
    // A first child of 0xFFFF marks a leaf. A missing branch is stored as 0, which is the root and
    // never a real child, so stepping into a gap ends the walk and gives zeros. With used = 8 the
    // bit tested is bit 23, the first one not yet looked at.
    while (node && t.nodes[node].child[0] != 0xFFFF && used < 32)
        node = t.nodes[node].child[bits >> (31 - used++) & 1];
    dec->bitPos += i32(used);
    *x = node ? t.nodes[node].x : 0;
    *y = node ? t.nodes[node].y : 0;
}

u16 ReadValue(Mp3Decoder* dec, u32 v, u32 linbits);

// One big-values pair. Without linbits to read, the code and both sign bits
// (at most 21 bits) come from one look at the stream.
void DecodePair(Mp3Decoder* dec, const Mp3HuffTable& t, u16* out) {
    u32 bits = Mp3PeekBits32(dec);
    const Mp3HuffFirst& f = t.first[bits >> 24];
    u32 x, y, used;
    if (f.len) {
        x = f.x, y = f.y, used = f.len;
    } else {
        u32 node = f.node;
        used = 8;
        while (node && t.nodes[node].child[0] != 0xFFFF && used < 32)
            node = t.nodes[node].child[bits >> (31 - used++) & 1];
        x = node ? t.nodes[node].x : 0;
        y = node ? t.nodes[node].y : 0;
    }
    // A value of 15 is an escape in tables with linbits: extra bits follow the code, so the single
    // look no longer covers everything and the pair goes through ReadValue.
    if (t.linbits && (x == 15 || y == 15)) {
        dec->bitPos += i32(used);
        // The order matters: the stream holds the extra bits and sign of x before those of y.
        out[0] = ReadValue(dec, x, t.linbits);
        out[1] = ReadValue(dec, y, t.linbits);
        return;
    }
    // Branch-free: a zero value has no sign bit.
    u32 nx = x != 0;
    // Moves the next unread bit to bit 14 as the sign, if x is nonzero. For x = 3 and a set sign
    // bit the result is 0x4003; for x = 0 nothing is set and used does not move, so the bit is
    // left for y.
    x |= (bits << used >> 31 & nx) << 14;
    used += nx;
    u32 ny = y != 0;
    y |= (bits << used >> 31 & ny) << 14;
    used += ny;
    dec->bitPos += i32(used);
    out[0] = u16(x);
    out[1] = u16(y);
}

// Gives the magnitude in the low 14 bits and the sign in bit 14, the same form DecodePair builds
// itself. With 13 linbits the largest magnitude is 15 + 8191 = 8206, which leaves bit 14 free.
u16 ReadValue(Mp3Decoder* dec, u32 v, u32 linbits) {
    if (linbits && v == 15)
        v += Mp3GetBits(dec, linbits);
    if (v && Mp3GetBits(dec, 1))
        v |= 0x4000;
    return u16(v);
}

}  // namespace

void Mp3ReadScalefactors1(Mp3Decoder* dec, u32 gr, u32 ch) {
    const Mp3Granule& g = dec->side.gr[gr][ch];
    // The two rows of kSlen are bit lengths: s1 serves the lower bands and s2 the upper ones. A
    // scalefacCompress of 5, for example, gives 1 bit and 1 bit, and 15 gives 4 and 3.
    u32 s1 = kSlen[0][g.scalefacCompress & 15];
    u32 s2 = kSlen[1][g.scalefacCompress & 15];
    u8* L = dec->scalefacLong[gr][ch];
    u8(*S)[3] = dec->scalefacShort[gr][ch];
    std::memset(S, 0, sizeof(dec->scalefacShort[gr][ch]));
    if (IsShort(g)) {
        std::memset(L, 0, 22);
        u32 sfb = 0;
        // The 8 long bands cover the lines that short bands 0 to 2 would, so the short factors
        // resume at band 3.
        if (g.mixedBlock) {
            for (; sfb < 8; ++sfb)
                L[sfb] = u8(Mp3GetBits(dec, s1));
            sfb = 3;
        }
        // Factors come band by band with the three windows side by side. The length changes at
        // band 6, in mixed blocks too.
        for (; sfb < 12; ++sfb)
            for (u32 w = 0; w < 3; ++w)
                S[sfb][w] = u8(Mp3GetBits(dec, sfb < 6 ? s1 : s2));
        return;
    }
    static const u8 kParts[5] = {0, 6, 11, 16, 21};
    for (u32 p = 0; p < 4; ++p) {
        u32 len = p < 2 ? s1 : s2;
        // The second granule may share a group of bands with the first. Those factors take no bits
        // and are copied from granule 0, which must therefore have been read already for this
        // channel.
        bool reuse = gr == 1 && dec->side.scfsi[ch][p];
        for (u32 sfb = kParts[p]; sfb < kParts[p + 1]; ++sfb)
            L[sfb] = reuse ? dec->scalefacLong[0][ch][sfb] : u8(Mp3GetBits(dec, len));
    }
    // Band 21 has no factor in the stream, but Mp3Requantize loops over 22 long bands and reads
    // this entry.
    L[21] = 0;
}

void Mp3ReadScalefactors2(Mp3Decoder* dec, u32 gr, u32 ch) {
    Mp3Granule& g = dec->side.gr[gr][ch];
    u32 sfc = g.scalefacCompress;
    // The right channel of an intensity frame carries stereo positions in place of some scale
    // factors and splits its compress value in another way.
    bool intensityRight = ch == 1 && dec->header.mode == 1 && (dec->header.modeExt & 1);
    u32 slen[4] = {0, 0, 0, 0};
    u32 table;
    // MPEG-2 sends no preflag bit; it follows from the range of scalefacCompress and is set only
    // for values of 500 and up.
    g.preflag = 0;
    if (!intensityRight) {
        if (sfc < 400) {
            // For sfc = 200: 200 >> 4 is 12, giving lengths 2 and 2; the low four bits are 8,
            // giving 2 and 0.
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
            table = 0;
        } else if (sfc < 500) {
            u32 s = sfc - 400;
            slen[0] = (s >> 2) / 5, slen[1] = (s >> 2) % 5, slen[2] = s & 3;
            table = 1;
        } else {
            u32 s = sfc - 500;
            slen[0] = s / 3, slen[1] = s % 3;
            table = 2;
            g.preflag = 1;
        }
    } else {
        // The lowest bit is left out here because Mp3Stereo uses it to choose the intensity step.
        u32 s = sfc >> 1;
        if (s < 180) {
            slen[0] = s / 36, slen[1] = s % 36 / 6, slen[2] = s % 36 % 6;
            table = 3;
        } else if (s < 244) {
            s -= 180;
            slen[0] = (s & 63) >> 4, slen[1] = (s & 15) >> 2, slen[2] = s & 3;
            table = 4;
        } else {
            s -= 244;
            slen[0] = s / 3, slen[1] = s % 3;
            table = 5;
        }
    }
    u32 kind = IsShort(g) ? (g.mixedBlock ? 2 : 1) : 0;
    // Long blocks fill 21 entries, short ones 36 (12 bands of 3 windows) and mixed ones 33 (6 + 9
    // * 3), so 48 is enough for each row of kNrOfSfb.
    u8 value[48] = {};
    u8 largest[48] = {};
    u32 n = 0;
    for (u32 p = 0; p < 4; ++p)
        for (u32 i = 0; i < kNrOfSfb[table][kind][p]; ++i, ++n) {
            value[n] = u8(Mp3GetBits(dec, slen[p]));
            // The largest value a field can hold marks an illegal intensity position; with 3 bits
            // it is 7. The length differs by partition, so it is kept for each band.
            largest[n] = u8((1u << slen[p]) - 1);
        }
    u8* L = dec->scalefacLong[gr][ch];
    u8(*S)[3] = dec->scalefacShort[gr][ch];
    u8* illegal = dec->isIllegal[ch];
    std::memset(L, 0, 22);
    std::memset(S, 0, sizeof(dec->scalefacShort[gr][ch]));
    std::memset(illegal, 0, sizeof(dec->isIllegal[ch]));
    u32 i = 0;
    // A mixed block has 6 long bands here, against 8 in MPEG-1, before short band 3.
    u32 longBands = kind == 0 ? 21 : kind == 2 ? 6 : 0;
    for (u32 sfb = 0; sfb < longBands; ++sfb, ++i) {
        L[sfb] = value[i];
        illegal[sfb] = largest[i];
    }
    if (kind) {
        for (u32 sfb = kind == 2 ? 3 : 0; sfb < 12; ++sfb)
            for (u32 w = 0; w < 3; ++w, ++i) {
                S[sfb][w] = value[i];
                // One entry serves all three windows: partitions of short bands come in multiples
                // of three, so the windows of a band share one length. Short bands sit after the
                // 22 long ones in this array.
                illegal[22 + sfb] = largest[i];
            }
    }
    // The top band has no scale factor; it takes the band below's position.
    illegal[21] = illegal[20];
    illegal[22 + 12] = illegal[22 + 11];
}

void Mp3ReadSpectrum(Mp3Decoder* dec, u32 gr, u32 ch, i32 endBit) {
    const Mp3Granule& g = dec->side.gr[gr][ch];
    const Mp3Bands& bands = Mp3BandsFor(dec->header);
    u16* codes = dec->codes[ch];
    // bigValues counts pairs. The cap keeps a larger count from writing past the 576 codes.
    u32 bigEnd = 2u * g.bigValues;
    if (bigEnd > 576)
        bigEnd = 576;
    u32 r1, r2;
    if (g.windowSwitching) {
        // With window switching the stream gives no region sizes: the first region ends at a fixed
        // band and the second takes the rest, leaving the third empty.
        r1 = IsShort(g) && !g.mixedBlock ? bands.shortBound[3] * 3u : bands.longBound[8];
        r2 = 576;
    } else {
        u32 a = g.region0Count + 1u;
        u32 b = g.region0Count + g.region1Count + 2u;
        // The region counts are stored less one and can add up to more than 22 bands, hence the
        // clamp to the last bound, 576.
        r1 = bands.longBound[a < 22 ? a : 22];
        r2 = bands.longBound[b < 22 ? b : 22];
    }
    if (r1 > bigEnd)
        r1 = bigEnd;
    if (r2 > bigEnd)
        r2 = bigEnd;
    // The ends never decrease below bigEnd's cap and are all even, since the band bounds are even,
    // so stepping by pairs lands exactly on each end.
    const u32 ends[3] = {r1, r2, bigEnd};
    u32 i = 0;
    for (u32 r = 0; r < 3; ++r) {
        const Mp3HuffTable& t = g_mp3.huff[g.tableSelect[r] & 31];
        // A table without codes stands for zeros and takes no bits from the stream.
        if (!t.valid) {
            for (; i < ends[r]; ++i)
                codes[i] = 0;
            continue;
        }
        for (; i < ends[r]; i += 2)
            DecodePair(dec, t, codes + i);
    }
    const Mp3HuffTable& q = g_mp3.huff[32 + (g.count1Table & 1)];
    // Above the big values, quadruples of 0 or 1 run until the channel's bits are used up or the
    // spectrum is full. There is no count in the stream; endBit is what ends them.
    while (dec->bitPos < endBit && i < 576) {
        u32 v, unused;
        DecodeCode(dec, q, &v, &unused);
        for (u32 k = 0; k < 4; ++k) {
            u16 c = 0;
            // Bit 3 of v belongs to the lowest line. Each set bit is followed by its own sign bit,
            // giving 1 or 0x4001.
            if (v >> (3 - k) & 1)
                c = Mp3GetBits(dec, 1) ? 0x4001 : 1;
            if (i + k < 576)  // a quadruple that starts at 574 would pass the end
                codes[i + k] = c;
        }
        i += 4;
    }
    if (i > 576)
        i = 576;
    // This is the end of the decoded range, not a count of nonzero lines: lines below it may be
    // zero, those from it on are zero.
    dec->nonzero[ch] = i;
    dec->zeroCount[ch] = 576 - i;
    for (u32 k = i; k < 576; ++k)
        codes[k] = 0;
    // Skips stuffing bits and undoes a read beyond the end, so the next channel starts at its own
    // first bit.
    dec->bitPos = endBit;
}

void Mp3Requantize(Mp3Decoder* dec, u32 gr, u32 ch) {
    const Mp3Granule& g = dec->side.gr[gr][ch];
    const Mp3Bands& bands = Mp3BandsFor(dec->header);
    const u16* codes = dec->codes[ch];
    float* xr = dec->spectrum[ch];
    const u8* L = dec->scalefacLong[gr][ch];
    const u8(*S)[3] = dec->scalefacShort[gr][ch];
    u32 n = dec->nonzero[ch];
    // The gain table holds 1 at index 210 and doubles every 4 steps, so 214 gives 2 and 206 gives
    // 0.5.
    float global = g_mp3.gain[g.globalGain & 255];
    // Each scale factor step divides by the square root of 2, or by 2 when scalefacScale is set;
    // doubling the index into pow2Half does that.
    u32 mul = 1u + g.scalefacScale;
    auto value = [](u16 c, float f) {
        float v = g_mp3.pow43[c & 0x3FFF] * f;
        u32 b;
        std::memcpy(&b, &v, 4);
        // Shifting bit 14 up by 17 puts the code's sign on bit 31, the sign bit of the float,
        // without a branch.
        b ^= u32(c & 0x4000) << 17;
        std::memcpy(&v, &b, 4);
        return v;
    };
    u32 line = 0;
    u32 longBands = IsShort(g) ? (g.mixedBlock ? MixedLongBands(dec->header.version) : 0) : 22;
    for (u32 sfb = 0; sfb < longBands && line < n; ++sfb) {
        u32 pre = g.preflag ? kMp3Pretab[sfb] : 0;
        float f = global * g_mp3.pow2Half[mul * (L[sfb] + pre)];
        for (u32 end = bands.longBound[sfb + 1] < n ? bands.longBound[sfb + 1] : n; line < end; ++line)
            xr[line] = value(codes[line], f);
    }
    if (IsShort(g)) {
        for (u32 sfb = g.mixedBlock ? 3 : 0; sfb < 13 && line < n; ++sfb) {
            u32 width = bands.shortBound[sfb + 1] - bands.shortBound[sfb];
            for (u32 w = 0; w < 3 && line < n; ++w) {
                // Short windows have a gain of their own on top: each step of subblockGain divides
                // by 4. The lines are still in stream order, window after window within a band;
                // Mp3Hybrid reorders them.
                float f = global * g_mp3.pow2Half[mul * S[sfb][w]] * g_mp3.pow2Two[g.subblockGain[w]];
                for (u32 k = 0; k < width && line < n; ++k, ++line)
                    xr[line] = value(codes[line], f);
            }
        }
    }
    // Later stages read whole subbands, so lines left from the previous granule must be cleared.
    for (; line < 576; ++line)
        xr[line] = 0.0f;
}

void Mp3Stereo(Mp3Decoder* dec, u32 gr) {
    const Mp3Header& h = dec->header;
    if (dec->channels != 2 || h.mode != 1)
        return;
    bool ms = h.modeExt & 2;
    bool is = h.modeExt & 1;
    float* L = dec->spectrum[0];
    float* R = dec->spectrum[1];
    u32 count = dec->nonzero[0] > dec->nonzero[1] ? dec->nonzero[0] : dec->nonzero[1];
    if (!ms && !is)
        return;
    // Per line: intensity gains, or a negative left gain for plain lines.
    float kl[576], kr[576];
    // Real gains are never negative, so -1 is a clear mark. kr stays unset for such lines and is
    // read only where kl is at least 0.
    for (u32 i = 0; i < 576; ++i)
        kl[i] = -1.0f;
    if (is) {
        const Mp3Granule& g = dec->side.gr[gr][1];
        const Mp3Bands& bands = Mp3BandsFor(h);
        bool mpeg1 = h.version == 1;
        const u8* SL = dec->scalefacLong[gr][1];
        const u8(*SS)[3] = dec->scalefacShort[gr][1];
        const u8* illegal = dec->isIllegal[1];
        // The MPEG-2 step: each two positions lower one side by this factor, 2^-0.5 or 2^-0.25.
        float io = dec->side.gr[gr][1].scalefacCompress & 1 ? 0.70710677f : 0.8408964f;
        auto setBand = [&](u32 from, u32 to, u32 pos, u32 bad) {
            // An illegal position leaves the band marked plain, so it still gets mid/side decoding
            // if that is on.
            if (pos == bad)
                return;
            float a, b;
            if (mpeg1) {
                // Position 6 would be the tangent of a right angle, so full left is set directly.
                // Below it the gains add up to 1: position 3 gives tan = 1 and 0.5 for each side,
                // position 0 gives right only.
                if (pos >= 6) {
                    a = 1.0f, b = 0.0f;
                } else {
                    double t = std::tan(pos * 3.14159265358979323846 / 12);
                    a = float(t / (1 + t)), b = float(1 / (1 + t));
                }
            } else if (pos == 0) {
                a = 1.0f, b = 1.0f;
            } else if (pos & 1) {
                // Odd positions lower the left side and even ones the right: position 3 gives left
                // io^2, position 4 gives right io^2.
                a = std::pow(io, float((pos + 1) / 2)), b = 1.0f;
            } else {
                a = 1.0f, b = std::pow(io, float(pos / 2));
            }
            for (u32 i = from; i < to && i < 576; ++i)
                kl[i] = a, kr[i] = b;
        };
        bool shortRight = IsShort(g);
        u32 shortFrom = shortRight ? (g.mixedBlock ? 3 : 0) : 13;
        bool shortPartZero = true;
        if (shortRight) {
            // Intensity starts above the highest band where the right channel still has sound, and
            // that bound is found for each window on its own.
            for (u32 w = 0; w < 3; ++w) {
                // Highest band of this window holding a nonzero line.
                i32 last = -1;
                for (u32 sfb = shortFrom; sfb < 13; ++sfb) {
                    u32 width = bands.shortBound[sfb + 1] - bands.shortBound[sfb];
                    u32 start = bands.shortBound[sfb] * 3 + w * width;
                    for (u32 k = 0; k < width; ++k)
                        if (R[start + k] != 0.0f)
                            last = i32(sfb);
                }
                if (last >= 0)
                    shortPartZero = false;
                for (u32 sfb = last >= 0 ? u32(last) + 1 : shortFrom; sfb < 13; ++sfb) {
                    u32 width = bands.shortBound[sfb + 1] - bands.shortBound[sfb];
                    u32 start = bands.shortBound[sfb] * 3 + w * width;
                    // The top band has no position in the stream and uses that of band 11.
                    u32 src = sfb < 12 ? sfb : 11;
                    setBand(start, start + width, SS[src][w], mpeg1 ? 7 : illegal[22 + sfb]);
                }
            }
        }
        // In a mixed block the long part can be intensity coded only if the whole short part above
        // it is zero in the right channel.
        if (!shortRight || (g.mixedBlock && shortPartZero)) {
            u32 top = shortRight ? MixedLongBands(h.version) : 22;
            u32 end = bands.longBound[top];
            i32 lastLine = -1;
            for (u32 i = 0; i < end; ++i)
                if (R[i] != 0.0f)
                    lastLine = i32(i);
            u32 sfb = 0;
            // Stops at the first band that starts above the last nonzero right line. A last line
            // of 100 with bounds 90 and 110 makes the band at 110 the first; with no nonzero line,
            // band 0 is.
            while (sfb < top && i32(bands.longBound[sfb]) <= lastLine)
                ++sfb;
            for (; sfb < top; ++sfb) {
                u32 src = sfb < 21 ? sfb : 20;
                setBand(bands.longBound[sfb], bands.longBound[sfb + 1], SL[src], mpeg1 ? 7 : illegal[sfb]);
            }
        }
        count = 576;
    }
    for (u32 i = 0; i < count; ++i) {
        float l = L[i], r = R[i];
        // Both outputs come from the left channel, which holds the shared signal; this takes
        // precedence over mid/side.
        if (kl[i] >= 0.0f) {
            L[i] = l * kl[i];
            R[i] = l * kr[i];
        } else if (ms) {
            // Both inputs are read into l and r first, since L[i] is overwritten before R[i] is
            // worked out.
            L[i] = (l + r) * kInvSqrt2;
            R[i] = (l - r) * kInvSqrt2;
        }
    }
    u32 nz = count > dec->nonzero[0] ? count : dec->nonzero[0];
    if (!is)
        nz = count;
    // Either output may now be nonzero wherever one input was, so both channels take the same
    // bound; with intensity it is the full 576.
    dec->nonzero[0] = dec->nonzero[1] = nz;
}

void Mp3AliasReduce(const Mp3Granule& g, float* xr, u32 count) {
    // Short windows get none; a mixed block only the boundary between its two
    // long subbands, as the standard has it.
    u32 last = !IsShort(g) ? 31 : g.mixedBlock ? 1 : 0;
    // Stops once all 16 lines around a boundary are zero. With count = 100, boundary 108 is
    // skipped, as its lowest line is 100; with 101 it is still done.
    for (u32 sb = 1; sb <= last && 18 * sb < count + 8; ++sb) {
        float* up = xr + 18 * sb - 1;
        float* down = xr + 18 * sb;
        for (u32 i = 0; i < 8; ++i) {
            float bu = *(up - i), bd = down[i];
            *(up - i) = bu * g_mp3.aliasCs[i] - bd * g_mp3.aliasCa[i];
            down[i] = bd * g_mp3.aliasCs[i] + bu * g_mp3.aliasCa[i];
        }
    }
}

u32 Mp3SubbandLimit(const Mp3Decoder* dec, u32 gr) {
    i32 most = 0;
    for (u32 ch = 0; ch < dec->channels; ++ch) {
        // Short lines are reordered across a band in Mp3Hybrid, so the bound in stream order says
        // nothing about subbands and all 32 are needed.
        if (IsShort(dec->side.gr[gr][ch]))
            return 32;
        if (i32(dec->nonzero[ch]) > most)
            most = i32(dec->nonzero[ch]);
    }
    // The alias butterflies carry the top lines up to 8 lines into the next
    // subband; that one needs its transform too, or the energy is lost.
    u32 limit = u32(most + 7) / 18 + 1;
    return limit < 32 ? limit : 32;
}

namespace {

// acc[j] = the sum over k of x[k] cos36[k][j], k in order, L floats a step.
template <u32 L>
[[gnu::always_inline]] inline void LongSumsOf(const float* x, float* acc) {
    typedef typename Lanes<L>::V V;
    constexpr u32 kN = 24 / L;
    V sums[kN] = {};
    for (u32 k = 0; k < 18; ++k) {
        float v = x[k];
        // Reads 24 floats from each row although 18 are used, so rows need that much room, and
        // 16-byte alignment for the four-lane form.
        const V* c = reinterpret_cast<const V*>(g_mp3.cos36[k]);
        for (u32 r = 0; r < kN; ++r)
            sums[r] += v * c[r];
    }
    std::memcpy(acc, sums, sizeof sums);
}

void LongSums(const float* x, float* acc) {
    LongSumsOf<4>(x, acc);
}

TL_MP3_WIDE void LongSumsWide(const float* x, float* acc) {
    LongSumsOf<8>(x, acc);
}

void Mp3ImdctLong(const float* x, const float* win, float* ov, float out[18][32], u32 sb, bool wide) {
    // Sized for whole registers: 18 sums and 6 entries of padding that nothing reads.
    alignas(32) float acc[24];
    if (wide)
        LongSumsWide(x, acc);
    else
        LongSums(x, acc);
    float z[36];
    for (u32 i = 0; i < 9; ++i) {
        // Only 18 of the 36 outputs are summed. The first half is odd about its middle and the
        // second half even, so the others are copies with or without the sign changed.
        z[i] = acc[i];
        z[17 - i] = -acc[i];
        z[18 + i] = acc[9 + i];
        z[35 - i] = acc[9 + i];
    }
    for (u32 i = 0; i < 18; ++i) {
        // The first half is added to what the previous granule left and goes out; the second half
        // waits in ov. The old ov[i] must be used before it is replaced.
        out[i][sb] = ov[i] + z[i] * win[i];
        ov[i] = z[18 + i] * win[18 + i];
    }
}

void Mp3ImdctShort(const float* x, float* ov, float out[18][32], u32 sb) {
    // Three 12-sample windows start at 6, 12 and 18 and overlap by half. Entries 0 to 5 and 30 to
    // 35 stay zero.
    float z[36] = {};
    const float* win = g_mp3.imdctWindow[2];
    for (u32 w = 0; w < 3; ++w) {
        float acc[6] = {};
        for (u32 k = 0; k < 6; ++k)
            for (u32 r = 0; r < 6; ++r)
                acc[r] += x[w * 6 + k] * g_mp3.cos12[k][r];
        float y[12];
        for (u32 i = 0; i < 3; ++i) {
            y[i] = acc[i];
            y[5 - i] = -acc[i];
            y[6 + i] = acc[3 + i];
            y[11 - i] = acc[3 + i];
        }
        for (u32 i = 0; i < 12; ++i)
            z[6 + 6 * w + i] += y[i] * win[i];
    }
    for (u32 i = 0; i < 18; ++i) {
        out[i][sb] = ov[i] + z[i];
        ov[i] = z[18 + i];
    }
}

// T is float, or V4 or V8 for several transforms side by side (one a lane,
// each lane's operations those of the float version).
template <u32 N, class T>
inline void Dct(const T* x, T* X) {
    if constexpr (N == 1) {
        X[0] = x[0];
    } else {
        // The factors of all sizes lie in one array, largest size first: size 32 starts at 0, size
        // 16 at 16, size 8 at 24, down to size 2 at 30.
        const float* coef = g_mp3.dctCoef + (32 - N);
        T a[N / 2], b[N / 2], A[N / 2], B[N / 2];
        for (u32 k = 0; k < N / 2; ++k) {
            // Splits one transform into two of half the size: sums of mirrored inputs give the
            // even outputs, scaled differences the odd ones. Each odd output is the sum of two
            // neighbours in B, and the last has no neighbour.
            a[k] = x[k] + x[N - 1 - k];
            b[k] = (x[k] - x[N - 1 - k]) * coef[k];
        }
        Dct<N / 2>(a, A);
        Dct<N / 2>(b, B);
        for (u32 m = 0; m < N / 2; ++m) {
            X[2 * m] = A[m];
            X[2 * m + 1] = m + 1 < N / 2 ? B[m] + B[m + 1] : B[m];
        }
    }
}

// The transforms of rows s0..s0+3 of in (rows past 17 repeat row 17).
__attribute__((flatten)) void Dct32x4(const float in[18][32], u32 s0, float X[][32]) {
    V4 x[32], Y[32];
    const float* row[4];
    for (u32 l = 0; l < 4; ++l)
        row[l] = in[s0 + l < 18 ? s0 + l : 17];
    for (u32 k = 0; k < 32; ++k)
        x[k] = V4{row[0][k], row[1][k], row[2][k], row[3][k]};
    Dct<32>(x, Y);
    for (u32 l = 0; l < 4; ++l)
        for (u32 j = 0; j < 32; ++j)
            X[s0 + l][j] = Y[j][l];
}

// Rows s0..s0+7, s0 + 7 < 18.
TL_MP3_WIDE __attribute__((flatten)) void Dct32x8(const float in[18][32], u32 s0, float X[][32]) {
    V8 x[32], Y[32];
    for (u32 k = 0; k < 32; ++k)
        x[k] = V8{in[s0][k],     in[s0 + 1][k], in[s0 + 2][k], in[s0 + 3][k],
                  in[s0 + 4][k], in[s0 + 5][k], in[s0 + 6][k], in[s0 + 7][k]};
    Dct<32>(x, Y);
    for (u32 l = 0; l < 8; ++l)
        for (u32 j = 0; j < 32; ++j)
            X[s0 + l][j] = Y[j][l];
}

// The 32 windowed sums of the ring's 16 rows from row r on, L floats a step.
template <u32 L>
[[gnu::always_inline]] inline void WindowOf(const float (*ring)[64], u32 r, float* out) {
    typedef typename Lanes<L>::V V;
    constexpr u32 kN = 32 / L;
    const float* D = g_mp3.synthWindow;
    V sums[kN] = {};
    for (u32 i = 0; i < 8; ++i) {
        // Row r is the newest. Even steps back use the first half of a row and odd steps the
        // second half, so 16 blocks of 32 meet the 512 window values.
        const V* a = reinterpret_cast<const V*>(ring[(r + 2 * i) & 15]);
        const V* b = reinterpret_cast<const V*>(ring[(r + 2 * i + 1) & 15] + 32);
        const V* d0 = reinterpret_cast<const V*>(D + 64 * i);
        const V* d1 = reinterpret_cast<const V*>(D + 64 * i + 32);
        for (u32 q = 0; q < kN; ++q)
            sums[q] += a[q] * d0[q] + b[q] * d1[q];
    }
    std::memcpy(out, sums, sizeof sums);
}

void Window(const float (*ring)[64], u32 r, float* out) {
    WindowOf<4>(ring, r, out);
}

TL_MP3_WIDE void WindowWide(const float (*ring)[64], u32 r, float* out) {
    WindowOf<8>(ring, r, out);
}

}  // namespace

// Flattened, the recursion's small arrays live in registers.
__attribute__((flatten)) void Mp3Dct32(const float* x, float* X) {
    Dct<32>(x, X);
}

void Mp3Hybrid(Mp3Decoder* dec, u32 gr, u32 ch, u32 limit, float out[18][32]) {
    const Mp3Granule& g = dec->side.gr[gr][ch];
    const float* xr = dec->spectrum[ch];
    float(*ov)[18] = dec->overlap[ch];
    bool shortBlock = IsShort(g);
    float reordered[576];
    if (shortBlock) {
        const Mp3Bands& bands = Mp3BandsFor(dec->header);
        if (g.mixedBlock)  // the 8 kHz table starts its short bands above subband 2
            std::memset(reordered, 0, sizeof(reordered));
        for (u32 sfb = g.mixedBlock ? 3 : 0; sfb < 13; ++sfb) {
            u32 width = bands.shortBound[sfb + 1] - bands.shortBound[sfb];
            for (u32 w = 0; w < 3; ++w)
                for (u32 f = 0; f < width; ++f) {
                    u32 freq = bands.shortBound[sfb] + f;
                    // Puts the six lines of each window together within a subband, as
                    // Mp3ImdctShort expects. Frequency 20 of window 1 goes to 20 / 6 * 18 + 6 + 2
                    // = 62.
                    reordered[freq / 6 * 18 + w * 6 + freq % 6] = xr[bands.shortBound[sfb] * 3 + w * width + f];
                }
        }
    }
    u32 n = limit < 2 ? 2 : limit > 32 ? 32 : limit;
    const bool wide = Wide();
    for (u32 sb = 0; sb < n; ++sb) {
        if (!shortBlock)
            Mp3ImdctLong(xr + 18 * sb, g_mp3.imdctWindow[g.blockType], ov[sb], out, sb, wide);
        else if (g.mixedBlock && sb < 2)
            Mp3ImdctLong(xr + 18 * sb, g_mp3.imdctWindow[0], ov[sb], out, sb, wide);
        else
            Mp3ImdctShort(reordered + 18 * sb, ov[sb], out, sb);
    }
    // The input of these subbands is zero, so only the saved overlap goes out. It must then be
    // cleared, or it would sound again in the next granule.
    for (u32 sb = n; sb < 32; ++sb)
        for (u32 s = 0; s < 18; ++s) {
            out[s][sb] = ov[sb][s];
            ov[sb][s] = 0.0f;
        }
    // Odd subbands come out with their frequencies reversed; changing the sign of every other time
    // sample turns them round before synthesis.
    for (u32 s = 1; s < 18; s += 2)
        for (u32 sb = 1; sb < 32; sb += 2)
            out[s][sb] = -out[s][sb];
}

void Mp3Synthesis(Mp3Decoder* dec, u32 ch, const float in[18][32], u8* pcm, u32 stride) {
    const bool wide = Wide();
    // Two rows more than the 18 time slots, because the last group of four starts at row 16 and
    // writes up to row 19.
    alignas(16) float Xs[20][32];
    if (wide) {
        Dct32x8(in, 0, Xs);
        Dct32x8(in, 8, Xs);
        Dct32x4(in, 16, Xs);
    } else {
        for (u32 s0 = 0; s0 < 18; s0 += 4)
            Dct32x4(in, s0, Xs);
    }
    for (u32 s = 0; s < 18; ++s) {
        const float* X = Xs[s];
        // Stepping the index back by one makes the oldest row the newest, so the other 15 rows
        // need not be moved.
        u32 r = (dec->ringIndex[ch] - 1) & 15;
        dec->ringIndex[ch] = r;
        float* V = dec->synth[ch][r];
        // The 64 matrixing outputs from the 32 DCT values, doubled because
        // the window is kept at half the output scale.
        for (u32 j = 0; j < 16; ++j) {
            V[j] = 2 * X[16 + j];
            V[32 + j] = -2 * X[16 - j];
        }
        V[16] = 0.0f;
        V[48] = -2 * X[0];
        for (u32 j = 17; j < 32; ++j) {
            // Uses the symmetry of the cosine: output 17 is minus DCT value 31. Output 16 would
            // fall on index 32, where the cosine is zero.
            V[j] = -2 * X[48 - j];
            V[32 + j] = -2 * X[j - 16];
        }
        V4 acc4[8];
        if (wide)
            WindowWide(dec->synth[ch], r, reinterpret_cast<float*>(acc4));
        else
            Window(dec->synth[ch], r, reinterpret_cast<float*>(acc4));
        u8* p = pcm + size_t(s) * 32 * stride * 2;
        for (u32 q = 0; q < 8; ++q) {
            V4 v = acc4[q];
            // Clamping comes first: it prevents wrap-around in 16 bits and keeps the value in the
            // range where the rounding below works.
            v = v > 32767.0f ? V4{} + 32767.0f : v < -32768.0f ? V4{} - 32768.0f : v;
            // Adding and taking away 1.5 x 2^23 rounds to the nearest, ties to even.
            v = (v + 12582912.0f) - 12582912.0f;
            const I4 n = __builtin_convertvector(v, I4);
            for (u32 l = 0; l < 4; ++l, p += stride * 2) {
                // Samples are written low byte first, and p steps over the other channels'
                // samples.
                p[0] = u8(n[l]);
                p[1] = u8(u32(n[l]) >> 8);
            }
        }
    }
}

u32 Mp3DecodeGranules(Mp3Decoder* dec) {
    i32 start = Mp3FillReservoir(dec);
    // Without enough data for this frame nothing is decoded, and 0 bytes are reported.
    if (start < 0)
        return 0;
    // The main data may begin in earlier frames; mainDataBegin is that distance back in bytes,
    // while bitPos counts bits.
    dec->bitPos = (start - dec->side.mainDataBegin) * 8;
    bool mpeg1 = dec->header.version == 1;
    u32 channels = dec->channels;
    for (u32 gr = 0; gr < dec->granules; ++gr) {
        for (u32 ch = 0; ch < channels; ++ch) {
            // The part length covers scale factors and codes together, so the end must be fixed
            // before either is read.
            i32 endBit = dec->bitPos + dec->side.gr[gr][ch].part23Length;
            if (mpeg1)
                Mp3ReadScalefactors1(dec, gr, ch);
            else
                Mp3ReadScalefactors2(dec, gr, ch);
            Mp3ReadSpectrum(dec, gr, ch, endBit);
            Mp3Requantize(dec, gr, ch);
        }
        Mp3Stereo(dec, gr);
        // Taken after stereo decoding, which can raise the line counts, and shared by both
        // channels.
        u32 limit = Mp3SubbandLimit(dec, gr);
        for (u32 ch = 0; ch < channels; ++ch) {
            alignas(16) float sub[18][32];
            Mp3AliasReduce(dec->side.gr[gr][ch], dec->spectrum[ch], dec->nonzero[ch]);
            Mp3Hybrid(dec, gr, ch, limit, sub);
            Mp3Synthesis(dec, ch, sub, dec->pcm + (gr * 576 * channels + ch) * 2, channels);
        }
    }
    // Each granule gives 576 samples of 2 bytes per channel: two granules in stereo make 4608
    // bytes.
    return dec->granules * channels * 1152;
}
