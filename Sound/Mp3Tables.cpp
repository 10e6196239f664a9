// Band tables, the synthesis window and the module tables built at start-up.
#include <cmath>
#include <mutex>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Platform/PlatSysInfo.h"
#include "Sound/Mp3Internal.h"

// Holds the constant band tables and builds, once per process, the lookup tables that decoding
// reads through g_mp3. Mp3Startup runs the build under a once flag, so repeated or concurrent
// calls are harmless and return only after the tables are complete. The code trees and the power
// table live in vectors of this file, and g_mp3 points into them; the smaller tables are stored in
// g_mp3 itself. Looking up bands depends on the frame header alone and needs no start-up.
Mp3Tables g_mp3;

namespace {

// By table (0 = MPEG-2, 1 = MPEG-1, 2 = the 8-12 kHz extension) and rate index.
const Mp3Bands kBands[3][3] = {
    {
        {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
         {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
        {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
         {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
        {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
         {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    },
    {
        {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
         {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
        {{0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
         {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
        {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
         {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},
    },
    {
        {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
         {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
        {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
         {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
        {{0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
         {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}},
    },
};

// The synthesis window D[0..256] in units of 2^-16; the rest mirrors it.
const i32 kSynthHalf[257] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5,
    -5, -6, -7, -7, -8, -9, -10, -11, -13, -14, -16, -17, -19, -21, -24, -26,
    -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183, -190, -196, -202, -208,
    213, 218, 222, 225, 227, 228, 228, 227, 224, 221, 215, 208, 200, 189, 177, 163,
    146, 127, 106, 83, 57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401,
    -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210, -1283, -1356, -1428, -1498,
    -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962, -2001, -2032, -2057, -2075, -2085, -2087, -2080, -2063,
    2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
    -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300, -4533, -5818, -7154, -8540,
    -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992,
    75038,
};

// g_mp3.huff and g_mp3.pow43 point into these two vectors, so they must not be resized or cleared
// once the build is done.
std::vector<Mp3HuffTable> s_huff;
std::vector<float> s_pow43;
std::once_flag s_once;

// Inserts one code into the tree; false when it collides with another.
bool AddCode(Mp3HuffTable& t, u32& used, u32 code, u32 len, u32 x, u32 y) {
    u32 node = 0;
    for (u32 i = 0; i < len; ++i) {
        Mp3HuffNode& n = t.nodes[node];
        // Child 0 means no branch yet, which works because the root is node 0 and is never
        // anyone's child. A first child of 0xFFFF marks a finished code.
        if (n.child[0] == 0xFFFF)
            return false;  // a shorter code is a prefix of this one
        // Codes are walked from their highest bit down, the order in which the stream delivers
        // them: code 5 of length 3 takes branches 1, 0, 1.
        u32 bit = (code >> (len - 1 - i)) & 1;
        if (n.child[bit] == 0) {
            // Keeps node numbers within the 512 allowed for one table.
            if (used >= 512)
                return false;
            t.nodes[used] = {};
            n.child[bit] = u16(used++);
        }
        node = n.child[bit];
    }
    Mp3HuffNode& leaf = t.nodes[node];
    // The node already has branches or is itself a leaf: this code is a prefix of a longer one, or
    // a duplicate.
    if (leaf.child[0] || leaf.child[1])
        return false;
    leaf.child[0] = 0xFFFF;
    leaf.x = u16(x);
    leaf.y = u16(y);
    return true;
}

void FillFirst(Mp3HuffTable& t) {
    // Each entry answers for one value of the next 8 bits. A code shorter than that fills every
    // entry that begins with it: a 3-bit code 101 fills 0xA0 to 0xBF.
    for (u32 b = 0; b < 256; ++b) {
        u32 node = 0;
        u32 len = 0;
        while (len < 8 && t.nodes[node].child[0] != 0xFFFF) {
            node = t.nodes[node].child[(b >> (7 - len)) & 1];
            ++len;
            if (node == 0)
                break;  // no code here: incomplete table, reads as zeros
        }
        Mp3HuffFirst& f = t.first[b];
        if (node != 0 && t.nodes[node].child[0] == 0xFFFF) {
            f = {u8(len), u8(t.nodes[node].x), u8(t.nodes[node].y), 0};
        } else {
            // For a longer code this is the node reached after 8 bits, where the decoder goes on
            // bit by bit. Length 0 tells the two cases apart, and node 0 says there is no code.
            f = {0, 0, 0, u16(node)};
        }
    }
}

void BuildHuffman() {
    // 32 tables for pairs and then two for quadruples, which Mp3ReadSpectrum reaches as 32 plus
    // the count1Table bit.
    s_huff.assign(34, Mp3HuffTable{});
    for (u32 k = 0; k < 34; ++k) {
        Mp3HuffTable& t = s_huff[k];
        // Node 0 is the root, so new nodes start at 1.
        u32 used = 1;
        bool ok = true;
        if (k < 32) {
            const Mp3HuffSource& s = kMp3HuffSources[k];
            t.linbits = s.linbits;
            // A source without codes keeps valid at 0, and the decoder then writes zeros without
            // reading any bits.
            if (!s.size)
                continue;
            for (u32 i = 0; i < u32(s.size) * s.size && ok; ++i)
                ok = AddCode(t, used, s.code[i], s.len[i], i / s.size, i % s.size);
        } else {
            for (u32 v = 0; v < 16 && ok; ++v) {
                if (k == 32)
                    ok = AddCode(t, used, kMp3Count1Code[v], kMp3Count1Len[v], v, 0);
                else
                    ok = AddCode(t, used, 15 - v, 4, v, 0);
            }
        }
        ASSERT_MSG(ok, "MP3 code table is not a prefix code");
        t.valid = 1;
        FillFirst(t);
    }
}

void Build() {
    uint32_t r[4];
    // The register values are looked at only if the query succeeded.
    bool sse = PlatCpuId(1, r) && (r[3] >> 25 & 1);
    bool now3d = PlatCpuId(0x80000001u, r) && (r[3] >> 31 & 1);
    g_mp3.hasSse = sse;
    g_mp3.has3dNow = now3d;

    BuildHuffman();
    g_mp3.huff = s_huff.data();

    // The largest magnitude with 13 extra bits is 15 + 8191 = 8206, so 8208 entries cover it.
    s_pow43.resize(8208);
    for (u32 i = 0; i < 8208; ++i)
        s_pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    g_mp3.pow43 = s_pow43.data();
    for (u32 i = 0; i < 256; ++i) {
        g_mp3.pow2Half[i] = float(std::pow(2.0, -0.5 * i));
        g_mp3.pow2Two[i] = float(std::pow(2.0, -2.0 * i));
        // Index 210 is unity gain and four steps double it. pow2Half falls by the square root of 2
        // per step and pow2Two by 4 per step.
        g_mp3.gain[i] = float(std::pow(2.0, (double(i) - 210.0) / 4.0));
    }

    const double pi = 3.14159265358979323846;
    for (u32 i = 0; i < 36; ++i) {
        double l = std::sin(pi / 36 * (i + 0.5));
        g_mp3.imdctWindow[0][i] = float(l);
        // Window 1 leads from long to short blocks: a long rise, a flat part of six, a short fall
        // over 24 to 29, then zeros. Window 3 is the same reversed in time, and window 2 uses only
        // its first 12 entries.
        g_mp3.imdctWindow[1][i] = float(i < 18 ? l : i < 24 ? 1.0 : i < 30 ? std::sin(pi / 12 * (i + 0.5 - 18)) : 0.0);
        g_mp3.imdctWindow[3][i] = float(i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12 * (i + 0.5 - 6)) : i < 18 ? 1.0 : l);
        g_mp3.imdctWindow[2][i] = i < 12 ? float(std::sin(pi / 12 * (i + 0.5))) : 0.0f;
    }
    for (u32 k = 0; k < 18; ++k)
        for (u32 r2 = 0; r2 < 18; ++r2) {
            // Only outputs 0 to 8 and 18 to 26 are stored, because Mp3ImdctLong derives the rest
            // by symmetry. The 12-point table below does the same with 0 to 2 and 6 to 8.
            u32 i = r2 < 9 ? r2 : 18 + (r2 - 9);
            g_mp3.cos36[k][r2] = float(std::cos(pi / 72 * (2 * i + 1 + 18) * (2 * k + 1)));
        }
    for (u32 k = 0; k < 6; ++k)
        for (u32 r2 = 0; r2 < 6; ++r2) {
            u32 i = r2 < 3 ? r2 : 6 + (r2 - 3);
            g_mp3.cos12[k][r2] = float(std::cos(pi / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
        }
    const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (u32 i = 0; i < 8; ++i) {
        // Dividing by this root makes cs^2 + ca^2 = 1, so each butterfly is a rotation and keeps
        // the energy of its two lines. For -0.6 the pair is about 0.857 and -0.514.
        double sq = std::sqrt(1.0 + c[i] * c[i]);
        g_mp3.aliasCs[i] = float(1.0 / sq);
        g_mp3.aliasCa[i] = float(c[i] / sq);
    }

    // The sizes follow one another at offsets 0, 16, 24, 28 and 30, which is the 32 - N that Dct
    // uses to find its factors.
    for (u32 n = 32, at = 0; n >= 2; at += n / 2, n /= 2)
        for (u32 k = 0; k < n / 2; ++k)
            g_mp3.dctCoef[at + k] = float(0.5 / std::cos(pi * (2 * k + 1) / (2.0 * n)));

    // The second half mirrors the first: the sign of the blocks of 64 flips
    // about the middle, so only the block starts keep theirs.
    for (u32 n = 0; n <= 256; ++n)
        g_mp3.synthWindow[n] = float(kSynthHalf[n]) / 4.0f;
    // Entry 256 is the middle and has no partner. The values are a quarter of the integers: the
    // peak 75038 becomes 18759.5, and the doubling in Mp3Synthesis brings it to 37519, which is
    // 75038 / 65536 at 16-bit scale.
    for (u32 n = 1; n < 256; ++n)
        g_mp3.synthWindow[512 - n] = n % 64 ? -g_mp3.synthWindow[n] : g_mp3.synthWindow[n];
    // Set last, when the tables above are filled.
    g_mp3.ready = 1;
}

}  // namespace

// Added to the long-band scale factors when preflag is set, which lowers the upper bands further
// without spending bits on larger factors. Indexed by band up to 21.
const u8 kMp3Pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// In each table the long bounds end at 576 and the short ones at 192, a third of that because
// three windows share the lines. The bounds are even, which the pairwise reading in
// Mp3ReadSpectrum depends on.
const Mp3Bands& Mp3BandsFor(const Mp3Header& h) {
    // The extension has band tables of its own; the MPEG-2 ones of the same
    // index would put scale factors on the wrong lines.
    u32 table = h.version ? 1 : h.extension ? 2 : 0;
    // A rate index of 3 has no row, so it falls back to the first one and stays inside the table.
    return kBands[table][h.sampleIndex < 3 ? h.sampleIndex : 0];
}

// Must have returned before a frame is decoded, since the decoder follows the pointers set here.
void Mp3Startup() {
    std::call_once(s_once, Build);
}
