/*
 * Checks the conversion of vertices between formats described by a bit mask, and the small
 * transforms on texture coordinates and depths. Reference converts one component at a time from a
 * separately written layout table. The generic converter is compared with it on seeded random
 * data, and the registered fast converters are compared with the generic one, so both comparisons
 * rest on Reference. The remaining tests work through fixed values, guard bytes, allocation counts
 * and the misuse that must stop the program.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrFvf.h"

namespace {

// Layout table of the vertex format, written out independently.
constexpr u32 kBytes[16] = {12, 4, 12, 4, 12, 12, 12, 0, 8, 8, 8, 8, 8, 8, 8, 8};

// Byte offset of a component: the sizes of all lower bits that are set. For format 0x107 and bit 8
// that is 12 + 4 + 12 = 28. It also gives a number for a component the format lacks, so callers
// test the bit first.
u32 Off(u32 f, u32 bit) {
    u32 o = 0;
    for (u32 b = 0; b < bit; ++b)
        if (f >> b & 1)
            o += kBytes[b];
    return o;
}

// Running past the last bit sums every component. 0x107 gives 12 + 4 + 12 + 8 = 36.
u32 StrideOf(u32 f) {
    return Off(f, 16);
}

// Copies the bytes rather than casting the pointer, as vertex data is a plain byte array with no
// promise of float alignment.
float F(const u8* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutF(u8* p, float v) {
    std::memcpy(p, &v, 4);
}

void PutU(u8* p, u32 v) {
    std::memcpy(p, &v, 4);
}

// f = c x 0.49999952 + 1.5 in single precision, then the eighth of f - 1
// that it falls in. Rounding f can carry it onto the next 1/256 step (c = 1/32
// gives 132 where the exact floor((c x 0.49999952 + 0.5) x 256) is 131).
u32 PackRef(float c) {
    // Valid for c from -1 to 1. The factor lies just under one half, so c = 1 gives a little less
    // than 2 and packs to 255; exactly one half would give 256 and spill into the next byte.
    float f = c * std::bit_cast<float>(0x3EFFFFF0u) + 1.5f;
    // Done in double, so that only the line above rounds in single precision.
    return u32(std::floor((double(f) - 1.0) * 256));
}

// The reference: one component at a time, straight from the rules.
std::vector<u8> Reference(u32 D, u32 S, const std::vector<u8>& src, u32 count,
                          const std::vector<GrMatrix>& pal, bool tr) {
    // Filled with 0xEE, as is the tested buffer, so a component that one side forgets to write
    // differs from the other side's value.
    std::vector<u8> out(size_t(count) * StrideOf(D), 0xEE);
    for (u32 i = 0; i < count; ++i) {
        const u8* s = src.data() + size_t(i) * StrideOf(S);
        u8* d = out.data() + size_t(i) * StrideOf(D);
        const GrMatrix* m = nullptr;
        if (tr) {
            u32 idx = 0;
            // The index is read at byte 12, right after the position, so a source with bit 1 must
            // also have bit 0. Only its low byte picks the matrix, and a source without an index
            // uses matrix 0.
            if (S & 2)
                std::memcpy(&idx, s + 12, 4);
            m = &pal[(S & 2) ? (idx & 0xff) : 0];
        }
        // Directions take the 3 x 3 part only. Adding the translation is right for positions but
        // would bend a normal.
        auto dir = [&](const u8* in, float* o) {
            float x = F(in), y = F(in + 4), z = F(in + 8);
            for (u32 r = 0; r < 3; ++r)
                o[r] = tr ? m->m[r][0] * x + m->m[r][1] * y + m->m[r][2] * z
                          : (r == 0 ? x : r == 1 ? y : z);
        };
        for (u32 bit = 0; bit < 16; ++bit) {
            if (!(D >> bit & 1) || bit == 7)
                continue;
            u8* o = d + Off(D, bit);
            const u8* in = s + Off(S, bit);
            bool has = S >> bit & 1;
            if (bit == 6 && !has) {
                // The packed frame needs all of components 2, 4 and 5, which is what 0x34 stands
                // for. If one is missing, the twelve bytes are zero.
                if ((S & 0x34) == 0x34) {
                    const u32 bits[3] = {2, 4, 5};
                    for (u32 k = 0; k < 3; ++k) {
                        float v[3];
                        dir(s + Off(S, bits[k]), v);
                        // Each vector is transformed before it is packed, and its first component
                        // ends up in the highest of three bytes. (0, 0, 1) becomes 0x8080ff.
                        u32 w = 0;
                        for (u32 c = 0; c < 3; ++c)
                            w = w << 8 | PackRef(v[c]);
                        PutU(o + 4 * k, w);
                    }
                } else {
                    std::memset(o, 0, 12);
                }
                continue;
            }
            if (!has) {
                // A component the source lacks is written as zeros, not left as it was.
                std::memset(o, 0, kBytes[bit]);
            } else if (tr && bit == 0) {
                float x = F(in), y = F(in + 4), z = F(in + 8);
                for (u32 r = 0; r < 3; ++r)
                    PutF(o + 4 * r, m->m[r][0] * x + m->m[r][1] * y + m->m[r][2] * z + m->m[r][3]);
            } else if (tr && (bit == 2 || bit == 4 || bit == 5)) {
                float v[3];
                dir(in, v);
                std::memcpy(o, v, 12);
            } else {
                // Everything else is copied bit for bit, including a packed frame the source
                // already has, even under a transform.
                std::memcpy(o, in, kBytes[bit]);
            }
        }
    }
    return out;
}

// Source of test data. Each test passes a fixed seed, so a failing case comes back on the next
// run.
struct Gen {
    std::mt19937 rng;
    explicit Gen(u32 seed) : rng(seed) {}
    float Unit() { return std::uniform_real_distribution<float>(-1, 1)(rng); }
    // Vertices with unit-range directions and matrix indices inside the palette.
    std::vector<u8> Vertices(u32 f, u32 count, u32 palette) {
        std::vector<u8> v(size_t(count) * StrideOf(f));
        for (u32 i = 0; i < count; ++i) {
            u8* p = v.data() + size_t(i) * StrideOf(f);
            for (u32 bit = 0; bit < 16; ++bit) {
                if (!(f >> bit & 1) || bit == 7)
                    continue;
                // Indices stay below the palette size. Components 3 and 6 are only ever copied, so
                // they may hold random bits; all others are floats, with positions stretched to
                // the range of -100 to 100.
                u8* c = p + Off(f, bit);
                if (bit == 1)
                    PutU(c, rng() % palette);
                else if (bit == 3 || bit == 6)
                    for (u32 k = 0; k < kBytes[bit]; k += 4)
                        PutU(c + k, rng());
                else
                    for (u32 k = 0; k < kBytes[bit]; k += 4)
                        PutF(c + k, bit == 0 ? Unit() * 100 : Unit());
            }
        }
        return v;
    }
    std::vector<GrMatrix> Palette(u32 n) {
        std::vector<GrMatrix> pal(n);
        // Rows of absolute sum at most 1: unit-range directions stay in
        // range, where packing is defined.
        for (GrMatrix& m : pal) {
            for (auto& row : m.m)
                for (float& x : row)
                    x = Unit() / 3;
            // The fourth column moves positions only, so it may be larger without driving
            // directions out of the packing range.
            m.m[0][3] *= 50;
            m.m[1][3] *= 50;
            m.m[2][3] *= 50;
            // Kind 1 is the general matrix. Kinds 0 and 2 would allow shortcuts that ignore some
            // of these random entries.
            m.kind = 1;
        }
        return pal;
    }
    // A matrix index always follows a position: it is read at byte 12.
    u32 Format() {
        // The mask clears bit 7, which has no size.
        u32 f = rng() & 0xff7f;
        return (f & 2) ? f | 1 : f;
    }
};

class GrFvfTest : public ::testing::Test {
protected:
    // Runs before every test in the same process, yet the registered count must still be 44, so a
    // repeated startup must not add the converters again.
    void SetUp() override { GrFvfStartup(); }
};
using GrFvfDeathTest = GrFvfTest;

TEST_F(GrFvfTest, GenericMatchesReference) {
    Gen g(59113);
    for (int n = 0; n < 3000; ++n) {
        u32 D = g.Format(), S = g.Format();
        // Three chosen bits rarely come up together by chance, so every fourth source gets them
        // all.
        if (n % 4 == 0)
            S |= 0x34;  // a full tangent frame to pack
        // A transform uses up the matrix index, so the target format must not ask for one.
        bool tr = n % 2 == 0;
        if (tr)
            D &= ~2u;
        u32 count = 1 + g.rng() % 8;
        u32 palSize = 1 + g.rng() % 6;
        auto pal = g.Palette(palSize);
        auto src = g.Vertices(S, count, palSize);
        std::vector<u8> out(size_t(count) * StrideOf(D), 0xEE);
        GrFvfConvertGeneric(out.data(), D, src.data(), S, count, pal.data(), tr);
        ASSERT_EQ(out, Reference(D, S, src, count, pal, tr))
            << std::hex << S << " -> " << D << " tr " << tr;
    }
}

TEST_F(GrFvfTest, FastPathsEqualGeneric) {
    // Each row is target format, source format and transform, in order of registration. The loop
    // compares row k with converter k, so a new converter needs its row in the same place.
    static const u32 kKeys[44][3] = {
        {0x1, 0x5, 0},     {0x5, 0x1, 0},     {0x5, 0x7, 1},     {0x101, 0x105, 0},
        {0x105, 0x101, 0}, {0x105, 0x105, 1}, {0x101, 0x103, 1}, {0x105, 0x107, 1},
        {0x301, 0x305, 0}, {0x305, 0x301, 0}, {0x305, 0x305, 1}, {0x305, 0x307, 1},
        {0x701, 0x705, 0}, {0x705, 0x701, 0}, {0x705, 0x705, 1}, {0x705, 0x707, 1},
        {0xf01, 0xf05, 0}, {0xf05, 0xf01, 0}, {0xf05, 0xf05, 1}, {0xf05, 0xf07, 1},
        {0x5, 0x105, 0},   {0x5, 0x305, 0},   {0x5, 0x705, 0},   {0x5, 0xf05, 0},
        {0x5, 0x107, 1},   {0x5, 0x307, 1},   {0x5, 0x707, 1},   {0x5, 0xf07, 1},
        {0x705, 0x105, 0}, {0x705, 0x305, 0}, {0x105, 0x305, 0}, {0x705, 0x105, 1},
        {0x705, 0x305, 1}, {0x105, 0x305, 1}, {0x141, 0x135, 0}, {0x341, 0x335, 0},
        {0x341, 0x337, 1}, {0x343, 0x337, 0}, {0x741, 0x735, 0}, {0x741, 0x737, 1},
        {0x743, 0x737, 0}, {0xf41, 0xf37, 1}, {0xf43, 0xf37, 0}, {0xf41, 0xf35, 0},
    };
    ASSERT_EQ(GrFvfRegisteredCount(), 44u);
    Gen g(44);
    for (u32 k = 0; k < 44; ++k) {
        const GrFvfConverter* c = GrFvfRegistered(k);
        u32 D = kKeys[k][0], S = kKeys[k][1], T = kKeys[k][2];
        ASSERT_EQ(c->dstFormat, D);
        ASSERT_EQ(c->srcFormat, S);
        ASSERT_EQ(c->transform, T);
        // For target 0x5, source 0x7 and transform 1 this is 0x5 ^ 0xE ^ 0 ^ 1 = 0xA.
        EXPECT_EQ(c->hash, D ^ (S << 1) ^ (D >> 4) ^ T);
        EXPECT_EQ(GrFvfFind(D, S, T), c);
        for (u32 count : {0u, 1u, 1000u}) {
            auto pal = g.Palette(20);
            auto src = g.Vertices(S, count, 20);
            size_t bytes = size_t(count) * StrideOf(D);
            // One guard vertex after the run: nothing is written past the end.
            std::vector<u8> fast(bytes + 64, 0xA5), generic(bytes + 64, 0xA5);
            // The second argument is the end of the output and has to agree with the count, or the
            // converter stops the program. A count of 0 must leave the buffer alone.
            c->Convert(fast.data(), fast.data() + bytes, src.data(), count, pal.data());
            GrFvfConvertGeneric(generic.data(), D, src.data(), S, count, pal.data(), T != 0);
            ASSERT_EQ(fast, generic) << std::hex << S << " -> " << D << " count " << count;
            // Through the front door as well, at a first index.
            std::vector<u8> front(bytes + 3 * StrideOf(D) + 64, 0xA5);
            // Starting at vertex 3 shifts the output by three strides. The comparison also takes
            // in the 64 guard bytes after the run.
            ConvertFvf(front.data(), 3, D, src.data(), S, count, pal.data(), T != 0);
            ASSERT_EQ(0, std::memcmp(front.data() + 3 * StrideOf(D), generic.data(), bytes + 64));
        }
    }
}

TEST_F(GrFvfTest, EffectiveTransformAndPacking) {
    Gen g(7);
    auto pal = g.Palette(4);
    // 0x107 to 0x105 without transform: the index is consumed by skinning.
    auto src = g.Vertices(0x107, 5, 4);
    std::vector<u8> out(5 * 32), want(5 * 32);
    ConvertFvf(out.data(), 0, 0x105, src.data(), 0x107, 5, pal.data(), false);
    GrFvfConvertGeneric(want.data(), 0x105, src.data(), 0x107, 5, pal.data(), true);
    EXPECT_EQ(out, want);
    // The matrix of the first vertex is looked up by hand, so this check does not rest on the
    // generic converter.
    u32 idx;
    std::memcpy(&idx, src.data() + 12, 4);
    float x = F(src.data()), y = F(src.data() + 4), z = F(src.data() + 8);
    const GrMatrix& m = pal[idx];
    EXPECT_EQ(F(out.data()), m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3]);

    // Equal formats without transform: a plain copy, index included.
    std::vector<u8> copy(5 * 36);
    ConvertFvfSimple(copy.data(), 0x107, src.data(), 0x107, 5, nullptr);
    EXPECT_EQ(copy, src);

    // 0x1 to 0x109 (generic): colour 0, texture set 0 (0, 0).
    float p[3] = {1, 2, 3};
    u8 v[24];
    std::memset(v, 0xCC, sizeof v);
    ConvertFvfSimple(v, 0x109, p, 0x1, 1, nullptr);
    EXPECT_EQ(0, std::memcmp(v, p, 12));
    for (u32 i = 12; i < 24; ++i)
        EXPECT_EQ(v[i], 0) << i;

    // 0x135 to 0x141: the frame packed; back again gives zero vectors.
    float frame[3 + 3 + 3 + 3 + 2] = {5, 6, 7, 0, 0, 1, 1, 0, 0, 0, -1, 0, 0.5f, 0.25f};
    u8 packed[12 + 12 + 8];
    ConvertFvfSimple(packed, 0x141, frame, 0x135, 1, nullptr);
    u32 w[3];
    std::memcpy(w, packed + 12, 12);
    // 0 packs to 0x80, 1 to 0xff and -1 to 0x00. The third vector (0, -1, 0) therefore gives
    // 0x800080.
    EXPECT_EQ(w[0], 0x8080ffu);
    EXPECT_EQ(w[1], 0xff8080u);
    EXPECT_EQ(w[2], 0x800080u);
    EXPECT_EQ(F(packed + 24), 0.5f);
    u8 back[12 * 4 + 8];
    std::memset(back, 0xCC, sizeof back);
    ConvertFvfSimple(back, 0x135, packed, 0x141, 1, nullptr);
    // Bytes 12 to 47 are the three vectors. A packed frame is not unpacked, so they are zeroed,
    // while the texture pair after them survives.
    for (u32 i = 12; i < 48; ++i)
        EXPECT_EQ(back[i], 0) << i;
    EXPECT_EQ(F(back + 48), 0.5f);

    // The packing formula over [-1, 1]; the exact floor agrees but where
    // single-precision rounding reaches the next step.
    const double k = std::bit_cast<float>(0x3EFFFFF0u);
    u32 carried = 0;
    for (int i = -100000; i <= 100000; ++i) {
        float c = float(i) / 100000;
        ASSERT_EQ(GrFvfPackByte(c), PackRef(c)) << c;
        u32 exact = u32(std::floor((c * k + 0.5) * 256));
        // The subtraction is unsigned, so a result below the exact floor would wrap to a huge
        // number and fail too. Only equal or one higher is accepted.
        ASSERT_LE(GrFvfPackByte(c) - exact, 1u) << c;
        carried += GrFvfPackByte(c) != exact;
    }
    EXPECT_LT(carried, 100u);
    EXPECT_EQ(GrFvfPackByte(1.0f / 32), 132u);
    EXPECT_EQ(GrFvfPackByte(-1), 0u);
    EXPECT_EQ(GrFvfPackByte(1), 255u);
    EXPECT_EQ(GrFvfPackByte(0), 128u);

    // Sizes, stride and counts of zero.
    u8 none = 0x5A;
    // With a count of 0 the single byte passed as output must not be touched.
    ConvertFvf(&none, 0, 0x105, src.data(), 0x107, 0, pal.data(), false);
    EXPECT_EQ(none, 0x5A);
}

TEST_F(GrFvfTest, TexCoordTransformsAndDepths) {
    // Format 0x307: set 1 sits after position, index, normal and set 0.
    struct Case {
        // 0 adds the translation only, 2 scales each axis and then translates, and 1 uses the full
        // 2 x 2 part with translation.
        u32 kind;
        // The entries of 9 are ones the kind in question must ignore; using one would change the
        // result plainly.
        float m[3][4];
    } cases[] = {
        {0, {{9, 9, 9, 0.5f}, {9, 9, 9, -0.25f}, {9, 9, 9, 9}}},
        {2, {{2, 9, 9, 0.5f}, {9, -3, 9, 1}, {9, 9, 9, 9}}},
        {1, {{0.5f, 2, 9, 1}, {-1, 0.25f, 9, 2}, {9, 9, 9, 9}}},
    };
    Gen g(3);
    for (const Case& c : cases) {
        GrMatrix m;
        std::memcpy(m.m, c.m, sizeof m.m);
        m.kind = c.kind;
        auto v = g.Vertices(0x307, 6, 1);
        auto before = v;
        // First vertex 2, texture set 1, three vertices: only vertices 2, 3 and 4 may change.
        GrVertexTransformTexCoords(v.data(), 2, 0x307, 1, 3, &m);
        for (u32 i = 0; i < 6; ++i) {
            const u8* b = before.data() + i * 44;
            const u8* a = v.data() + i * 44;
            // Set 1 starts at 12 + 4 + 12 + 8 = 36 in a stride of 44, and everything before it has
            // to stay as it was.
            EXPECT_EQ(0, std::memcmp(a, b, 36)) << i;
            float u = F(b + 36), t = F(b + 40), eu = u, et = t;
            if (i >= 2 && i < 5) {
                if (c.kind == 0) {
                    eu = u + c.m[0][3];
                    et = t + c.m[1][3];
                } else if (c.kind == 2) {
                    eu = u * c.m[0][0] + c.m[0][3];
                    et = t * c.m[1][1] + c.m[1][3];
                } else {
                    // Both results use the old u and t. Code working in place must read the pair
                    // before it writes either value.
                    eu = u * c.m[0][0] + t * c.m[0][1] + c.m[0][3];
                    et = u * c.m[1][0] + t * c.m[1][1] + c.m[1][3];
                }
            }
            EXPECT_EQ(F(a + 36), eu) << c.kind << " " << i;
            EXPECT_EQ(F(a + 40), et) << c.kind << " " << i;
        }
    }
    // Identity with flags 0: not a byte touched (-0.0 + 0.0 would turn +0.0).
    GrMatrix id;
    GrMatrixIdentity(&id);
    // Twenty vertices of 20 bytes, the stride of format 0x101, filled with the bit pattern of
    // -0.0.
    std::vector<u8> guard(20 * 20);
    for (size_t i = 0; i < guard.size(); i += 4)
        PutU(guard.data() + i, 0x80000000u);
    auto copy = guard;
    GrVertexTransformTexCoords(guard.data(), 0, 0x101, 0, 20, &id);
    EXPECT_EQ(guard, copy);

    // Depths: planes by the whole index field, or plane 0.
    float planes[3][4] = {{0, 0, 1, 5}, {1, 0, 0, 0}, {0, 2, 0, -1}};
    u8 verts[2 * 16];
    float p0[3] = {3, 4, 5}, p1[3] = {6, 7, 8};
    std::memcpy(verts, p0, 12);
    // The first vertex picks plane 2, so its depth is 2 * 4 - 1 = 7. The second picks plane 1 and
    // gets its x, 6.
    PutU(verts + 12, 2);
    std::memcpy(verts + 16, p1, 12);
    PutU(verts + 28, 1);
    float out[2];
    GrVertexComputeDepths(out, verts, 0x3, 2, planes);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 6.0f);
    // Without an index both vertices use plane 0, which is z + 5: 5 + 5 = 10 and 8 + 5 = 13.
    float plain[6] = {3, 4, 5, 6, 7, 8};
    GrVertexComputeDepths(out, plain, 0x1, 2, planes);
    EXPECT_EQ(out[0], 10.0f);
    EXPECT_EQ(out[1], 13.0f);
}

TEST_F(GrFvfTest, RepeatedConversionAllocatesNothing) {
    Gen g(9);
    auto pal = g.Palette(8);
    auto src = g.Vertices(0x337, 100, 8);
    std::vector<u8> out(100 * 60);
    // One conversion runs before the count is taken, so anything set up on first use is not
    // charged to the loop.
    ConvertFvf(out.data(), 0, 0x341, src.data(), 0x337, 100, pal.data(), true);
    u64 before = MemTestRequestCount();
    for (u32 d : {0x341u, 0x105u, 0x9u, 0xff41u})
        ConvertFvf(out.data(), 0, d & 0x3ff, src.data(), 0x337, 100, pal.data(), true);
    EXPECT_EQ(MemTestRequestCount(), before);
}

// A converter that does nothing, needed only for its key, since registering it is what must fail.
struct BadKey : GrFvfConverter {
    BadKey(u32 d, u32 s, u32 t) : GrFvfConverter(d, s, t) {}
    void Convert(u8*, u8*, const u8*, u32, const GrMatrix*) const override {}
};

TEST_F(GrFvfDeathTest, FatalMisuse) {
    // Makes each death test run the test program again for its child instead of only forking,
    // which is slower but holds up when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    float v[7] = {};
    GrMatrix pal[1];
    GrMatrixIdentity(pal);
    u8 out[64];
    // A target with a matrix index cannot come from a transform, whether or not the source has
    // normals.
    EXPECT_DEATH(ConvertFvf(out, 0, 0x7, v, 0x5, 1, pal, true), "matrix-index");
    EXPECT_DEATH(ConvertFvf(out, 0, 0x7, v, 0x1, 1, pal, true), "matrix-index");
    EXPECT_DEATH(
        {
            BadKey bad(0x101, 0x103, 0);
            GrFvfRegister(&bad);
        },
        "drops a matrix index");
    // No vertices but four bytes of output: the end pointer contradicts the count.
    EXPECT_DEATH(GrFvfRegistered(0)->Convert(out, out + 4, reinterpret_cast<u8*>(v), 0, pal), "");
    // Format 0x301 has texture sets 0 and 1, so set 2 is out of range.
    EXPECT_DEATH(GrVertexTransformTexCoords(v, 0, 0x301, 2, 1, pal), "");
}

}  // namespace
