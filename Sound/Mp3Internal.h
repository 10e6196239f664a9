#pragma once
// Shared between the decoder's modules and its tests; not for other callers.
#include "Sound/Mp3Api.h"

// One big-values code table as published: codes and lengths by x * size + y.
struct Mp3HuffSource {
    u8 size;  // 0 = the table does not exist
    u8 linbits;
    const u16* code;
    const u8* len;
};
extern const Mp3HuffSource kMp3HuffSources[32];
extern const u8 kMp3Count1Code[16];
extern const u8 kMp3Count1Len[16];

// A decoding tree of at most 512 nodes; node 0 is the root. An inner node
// holds two child links, a leaf (child[0] == 0xFFFF) holds the values.
struct Mp3HuffNode {
    u16 child[2];
    u16 x, y;
};
// First-byte lookup: codes of at most 8 bits decode in one step (len > 0);
// for longer ones len is 0 and node is where the walk goes on after 8 bits.
struct Mp3HuffFirst {
    u8 len;
    u8 x, y;
    u16 node;
};
struct Mp3HuffTable {
    Mp3HuffNode nodes[512];
    Mp3HuffFirst first[256];
    u32 linbits;
    u32 valid;
};

struct Mp3Tables {
    u32 ready;
    u32 hasSse;
    u32 has3dNow;
    Mp3HuffTable* huff;    // 34: 0..31 big values, 32 and 33 count-1 A and B
    float* pow43;          // x^(4/3), x = 0..8207
    float pow2Half[256];   // 2^(-x/2)
    float pow2Two[256];    // 2^(-2x)
    float gain[256];       // 2^((x - 210) / 4)
    float imdctWindow[4][36];
    alignas(16) float synthWindow[512];  // the standard's coefficients x 16384
    float aliasCs[8], aliasCa[8];
    alignas(32) float cos36[18][24];   // long transform, the 18 distinct outputs (padded)
    float cos12[6][6];     // short transform, the 6 distinct outputs
    float dctCoef[31];     // 1 / (2 cos((2k + 1) pi / 2N)) for N = 32, 16, 8, 4, 2 in turn
};
extern Mp3Tables g_mp3;

// Scale-factor band boundaries of the stream's version and rate.
struct Mp3Bands {
    u16 longBound[23];
    u16 shortBound[14];
};
const Mp3Bands& Mp3BandsFor(const Mp3Header& h);
extern const u8 kMp3Pretab[22];

// Stream parsing (one frame): 1 when a frame was found and its side
// information read; pos < 0 continues at the stream position.
int Mp3FindFrame(Mp3Decoder* dec, i64 pos);
// Reads the frame's main data into the reservoir; the byte where this frame's
// main data starts, or -1 when its granules begin before the data held.
i32 Mp3FillReservoir(Mp3Decoder* dec);
// Decodes the current frame into dec->pcm; the bytes produced.
u32 Mp3DecodeGranules(Mp3Decoder* dec);

// The next 32 bits of the reservoir at the read position, without moving it;
// bits beyond the filled part read as zero.
inline u32 Mp3PeekBits32(const Mp3Decoder* dec) {
    u32 pos = u32(dec->bitPos);
    u32 byte = pos >> 3;
    u64 v;
    if (byte + 8 <= dec->fillPos) {
        const u8* p = dec->reservoir + byte;
        v = u64(p[0]) << 56 | u64(p[1]) << 48 | u64(p[2]) << 40 | u64(p[3]) << 32 | u64(p[4]) << 24 |
            u64(p[5]) << 16 | u64(p[6]) << 8 | u64(p[7]);
    } else {
        v = 0;
        for (u32 i = 0; i < 8; ++i)
            v = v << 8 | (byte + i < dec->fillPos ? dec->reservoir[byte + i] : 0);
    }
    return u32(v << (pos & 7) >> 32);
}

// count (at most 24) bits from the reservoir; bits beyond the filled part
// read as zero.
inline u32 Mp3GetBits(Mp3Decoder* dec, u32 count) {
    if (!count)
        return 0;
    u32 v = Mp3PeekBits32(dec) >> (32 - count);
    dec->bitPos += i32(count);
    return v;
}

// Stages of one granule, exposed for tests.
void Mp3ReadScalefactors1(Mp3Decoder* dec, u32 gr, u32 ch);
void Mp3ReadScalefactors2(Mp3Decoder* dec, u32 gr, u32 ch);
void Mp3ReadSpectrum(Mp3Decoder* dec, u32 gr, u32 ch, i32 endBit);
void Mp3Requantize(Mp3Decoder* dec, u32 gr, u32 ch);
void Mp3Stereo(Mp3Decoder* dec, u32 gr);
// Lines at and past count are zero; butterflies there would change nothing.
void Mp3AliasReduce(const Mp3Granule& g, float* xr, u32 count);
u32 Mp3SubbandLimit(const Mp3Decoder* dec, u32 gr);
void Mp3Hybrid(Mp3Decoder* dec, u32 gr, u32 ch, u32 limit, float out[18][32]);
// 16-bit samples to pcm, every stride-th one.
void Mp3Synthesis(Mp3Decoder* dec, u32 ch, const float in[18][32], u8* pcm, u32 stride);
// X[j] = sum over k of x[k] cos(j (2k + 1) pi / 64).
void Mp3Dct32(const float* x, float* X);
