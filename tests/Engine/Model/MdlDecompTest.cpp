// Packed model codes and mesh expansion: the code tables, vertex formats,
// unit vectors, texture runs, and builder meshes (tools/model/mdl_pack.py)
// expanded float for float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Model/MdlBloatCode.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "MdlLogLines.h"
#include "MdlTestKit.h"

namespace {

std::vector<std::string>& Lines() {
    return mdltest::LogLines8();
}
constexpr auto Listen = mdltest::ListenLog8;

// Clears the shared lines before listening starts, so lines of an earlier test cannot satisfy a
// check. gtest runs TearDown after a failed ASSERT too, so the listener is removed in that case as
// well.
class MdlDecompTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lines().clear();
        LogAddListener(Listen);
    }
    void TearDown() override { LogRemoveListener(Listen); }
};

TEST_F(MdlDecompTest, TimeCodes) {
    // a is the previous time and b the one before it; the code corrects the guess a + (a - b).
    // With 10 and 4 the guess is 16: 0x43 has bit 6 set and adds 3 for 19, 0x03 subtracts 3 for
    // 13, and 0x07 gives 9, which is refused because it lies before 10. Bit 7 says that more bytes
    // follow: 0xc1, 0x01 is 1 + (1 << 6) = 65.
    struct Case {
        std::vector<u8> bytes;
        u32 a, b;
        bool ok;
        // The first byte carries 6 bits and the next three 7 each, so a fifth has room for 5: 0x1f
        // gives 0xf8000000, while 0x20 would need bit 32 and fails.
        u32 value;
        const char* line;  // the last line logged, or null
        u32 used;          // bytes taken
    } cases[] = {
        {{0x43}, 10, 4, true, 19, nullptr, 1},
        {{0x03}, 10, 4, true, 13, nullptr, 1},
        {{0x06}, 10, 4, true, 10, nullptr, 1},
        {{0x07}, 10, 4, false, 0, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(5)", 1},
        {{0xc1, 0x01}, 0, 0, true, 65, nullptr, 2},
        {{0xc0, 0x80, 0x80, 0x80, 0x1f}, 0, 0, true, 0xf8000000u, nullptr, 5},
        {{0xc0, 0x80, 0x80, 0x80, 0x20}, 0, 0, false, 0, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(4)", 5},
        {{}, 0, 0, false, 0, nullptr, 0},
        {{0xc0}, 0, 0, false, 0, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(0)", 1},
        {{0xc0, 0x80, 0x80}, 0, 0, false, 0, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(2)", 3},
    };
    for (const Case& c : cases) {
        Lines().clear();
        BufCursor cur(c.bytes.data(), u32(c.bytes.size()));
        u32 v = 0;
        EXPECT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(&cur, c.a, c.b, &v), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        // An empty input fails without a line, so a null line goes with that failure as well as
        // with success.
        if (c.line) {
            ASSERT_FALSE(Lines().empty());
            EXPECT_EQ(Lines().back(), c.line);
        } else {
            EXPECT_TRUE(Lines().empty());
        }
        EXPECT_EQ(c.bytes.size() - cur.Left(), c.used);
    }
    Lines().clear();
    BufCursor bad((const u8*)"\x07", 1);
    u32 v;
    ExpandUnsignedDeltaDeltaVLEToDword(&bad, 10, 4, &v);
    ASSERT_EQ(Lines().size(), 2u);
    // The first line gives the refused result, the two earlier times and the correction: 10 + (10
    // - 4) - 7 = 9. The parse error follows as the second line.
    EXPECT_EQ(Lines()[0], "ExpandUnsignedDeltaDeltaVLEToDword() decomp error 9 10 4 7");

    // A run of times as the builder writes it.
    const std::vector<u8> run = {0x40 | 5, 0x40 | 0, 0x40 | 3, 0};
    // Both earlier times count as 0 at the start: 0 + 0 + 5 = 5, then 5 + 5 + 0 = 10, 10 + 5 + 3 =
    // 18, and 18 + 8 - 0 = 26.
    BufCursor cur(run.data(), u32(run.size()));
    u32 times[4];
    ASSERT_TRUE(ModelDecodeKeyTimes(&cur, 4, times));
    EXPECT_EQ(std::vector<u32>(times, times + 4), (std::vector<u32>{5, 10, 18, 26}));
}

TEST_F(MdlDecompTest, AngleCodesAndWords) {
    // Bit 6 means subtract here, the reverse of the time codes: 0x45 takes 5 from 100. The sum
    // wraps at 16 bits, so 0 - 1 is 65535. Three bytes carry 6 + 7 + 3 bits: 0xbf, 0xff, 0x07 is
    // 63 + 8128 + 57344 = 65535, and 0x08 in the last byte would add 65536 and is refused.
    struct Case {
        std::vector<u8> bytes;
        u16 prev;
        bool ok;
        u16 value;
        const char* line;
    } cases[] = {
        {{0x45}, 100, true, 95, nullptr},
        {{0x05}, 100, true, 105, nullptr},
        {{0x41}, 0, true, 65535, nullptr},
        {{0xbf, 0xff, 0x07}, 0, true, 65535, nullptr},
        {{}, 0, false, 0, "ExpandSignedDeltaVLEToWord() parse error lvl(0)"},
        {{0x80}, 0, false, 0, "ExpandSignedDeltaVLEToWord() parse error lvl(1)"},
        {{0x80, 0x80}, 0, false, 0, "ExpandSignedDeltaVLEToWord() parse error lvl(2)"},
        {{0x80, 0x80, 0x08}, 0, false, 0, "ExpandSignedDeltaVLEToWord() parse error lvl(3)"},
    };
    for (const Case& c : cases) {
        Lines().clear();
        BufCursor cur(c.bytes.data(), u32(c.bytes.size()));
        u16 v = 0;
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&cur, c.prev, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
            EXPECT_TRUE(Lines().empty());
        } else {
            ASSERT_EQ(Lines().size(), 1u);
            EXPECT_EQ(Lines()[0], c.line);
        }
    }
    EXPECT_FLOAT_EQ(ModelAngleFromWord(0), -3.1415927f);
    // The words span -pi to pi with both ends included, a step of 2 pi / 65535, so no word is
    // exactly zero: 32767 lands half a step below it.
    EXPECT_NEAR(ModelAngleFromWord(32767), -0.0000479f, 1e-6f);
    EXPECT_NEAR(ModelAngleFromWord(65535), 3.1415927f, 1e-6f);
}

TEST_F(MdlDecompTest, QuaternionsFromAngles) {
    // Quaternions rotate row vectors as the matrix X(x) Y(y) Z(z) does.
    auto rotate = [](const float q[4], const float v[3], float out[3]) {
        // v' = v M for the matrix of q (row-vector convention: q* v q).
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                               {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                               {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
        for (int k = 0; k < 3; ++k)
            out[k] = v[0] * m[0][k] + v[1] * m[1][k] + v[2] * m[2][k];
    };
    const float angles[][3] = {{0, 0, 0},        {0.5f, 0, 0},     {0, -1.2f, 0},   {0, 0, 3.1f},
                               {3.1f, 0.2f, 0},  {0.3f, 3.0f, -1}, {-2, 1, 3.1415f}, {1, 2, 3}};
    for (const auto& a : angles) {
        float q[4];
        ModelQuatFromAngles(a[0], a[1], a[2], q);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
        const float X[3][3] = {{1, 0, 0}, {0, std::cos(a[0]), std::sin(a[0])}, {0, -std::sin(a[0]), std::cos(a[0])}};
        const float Y[3][3] = {{std::cos(a[1]), 0, -std::sin(a[1])}, {0, 1, 0}, {std::sin(a[1]), 0, std::cos(a[1])}};
        const float Z[3][3] = {{std::cos(a[2]), std::sin(a[2]), 0}, {-std::sin(a[2]), std::cos(a[2]), 0}, {0, 0, 1}};
        const float v[3] = {0.3f, -0.7f, 0.2f};
        float t1[3] = {}, t2[3] = {}, t3[3] = {}, r[3];
        // Applies X, then Y, then Z to the vector, one product per pair of loops; rotations about
        // different axes do not commute in general, so the order is part of what is tested.
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                t1[k] += v[j] * X[j][k];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                t2[k] += t1[j] * Y[j][k];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                t3[k] += t2[j] * Z[j][k];
        // The rotated vectors are compared and not the quaternions, since q and -q stand for the
        // same rotation and either would be right.
        rotate(q, v, r);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(r[k], t3[k], 1e-5f) << a[0] << " " << a[1] << " " << a[2];
    }
}

TEST_F(MdlDecompTest, Checksums) {
    EXPECT_EQ(ModelBloatChecksum("abc", 3), 0x105abcf6u);
    EXPECT_EQ(ModelBloatChecksum(nullptr, 0), 0xa20b56f5u);
}

TEST_F(MdlDecompTest, VertexFormats) {
    u32 size = 0;
    const u32 m = ModelFvfBuild(true, false, false, true, 1, 2, &size);
    EXPECT_EQ(m, 0x17u);
    EXPECT_EQ(ModelFvfToGraphics(m), 0x107u);
    // 12 bytes of position, 4 of group index, 12 of normal and 8 for one texture set make 36; the
    // offsets below are the running sums 12, 16 and 28.
    EXPECT_EQ(size, 36u);
    EXPECT_EQ(FvfComponentOffset(0x107, GR_FVF_MATRIX_INDEX), 12u);
    EXPECT_EQ(FvfComponentOffset(0x107, GR_FVF_NORMAL), 16u);
    EXPECT_EQ(FvfComponentOffset(0x107, GR_FVF_TEX0), 28u);
    // One group and not skinned: no blend index; several groups force one.
    EXPECT_EQ(ModelFvfBuild(true, true, true, false, 2, 1, &size), 0x3035u);
    EXPECT_EQ(size, 12u + 12 + 12 + 12 + 16);
    EXPECT_EQ(ModelFvfBuild(false, false, false, false, 0, 3, &size), 0x3u);

    // Interleave: groups of 2 and 5 over 4 vertices are cut at the last.
    const float pos[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    const float nrm[4][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
    const float uv[4][2] = {{0.5f, 0.25f}, {1, 2}, {3, 4}, {5, 6}};
    const void* sets[] = {uv};
    const u16 groups[] = {2, 5};
    u8 out[4 * 36];
    std::memset(out, 0xee, sizeof(out));
    ModelFvfInterleave(out, 0x107, 36, 4, {pos, nrm, nullptr, nullptr, sets, 2, groups});
    for (u32 v = 0; v < 4; ++v) {
        const u8* p = out + 36 * v;
        EXPECT_EQ(std::memcmp(p, pos[v], 12), 0);
        EXPECT_EQ(MdlGetU32(p + 12), v < 2 ? 0u : 1u);
        EXPECT_EQ(std::memcmp(p + 16, nrm[v], 12), 0);
        EXPECT_EQ(std::memcmp(p + 28, uv[v], 8), 0);
    }
    // Texture coordinates match within 1/256 on every set.
    EXPECT_TRUE(ModelFvfTexCoordsMatch(0x107, 36, out, out));
    u8 other[36];
    std::memcpy(other, out, 36);
    // 0.00390625 is exactly 1/256 and these sums are exact in a float, so this tests that the
    // limit itself still matches; the 0.0040 below is just beyond it.
    const float near[2] = {0.5f + 0.00390625f, 0.25f - 0.00390625f};
    std::memcpy(other + 28, near, 8);
    EXPECT_TRUE(ModelFvfTexCoordsMatch(0x107, 36, out, other));
    const float far[2] = {0.5f, 0.25f + 0.0040f};
    std::memcpy(other + 28, far, 8);
    EXPECT_FALSE(ModelFvfTexCoordsMatch(0x107, 36, out, other));
}

TEST_F(MdlDecompTest, UnitVectorsAndTextureRuns) {
    // a maps to x over -1 to 1, the low 15 bits of b to y, and bit 15 of b gives the sign of z,
    // whose size follows from unit length. At 0, 0 both x and y are -1, which leaves 1 - 1 - 1 =
    // -1 under the root; z is then 0.
    struct Case {
        u16 a, b;
        float x, y, z;
    } cases[] = {
        {0, 0, -1, -1, 0},
        {32768, 16384 | 0x8000, 0.0000153f, 0.0000305f, -1},
        {65535, 16383, 1, 0, 0},
        {32768, 32767, 0.0000153f, 1, 0},
        {32768, 16384, 0.0000153f, 0.0000305f, 1},
    };
    for (const Case& c : cases) {
        u8 p[4];
        std::memcpy(p, &c.a, 2);
        std::memcpy(p + 2, &c.b, 2);
        float v[3];
        ModelDecompUnitVector(p, v);
        EXPECT_NEAR(v[0], c.x, 1e-6f);
        EXPECT_NEAR(v[1], c.y, 1e-4f);
        EXPECT_NEAR(v[2], c.z, 1e-4f) << c.a << " " << c.b;
    }

    // u: one run of 3 at 2; v: runs of 1 and 2 with a zero-length run between.
    const u16 uRuns[] = {3}, uInts[] = {2};
    const u16 vRuns[] = {1, 0, 2}, vInts[] = {u16(-1), 9, 4};
    const u16 fr[] = {0, 0, 65535, 65535, 32768, 0};
    float uv[6];
    ASSERT_TRUE(ModelDecompTexCoords(3, (const u8*)fr, 1, (const u8*)uRuns, (const u8*)uInts, 3,
                                     (const u8*)vRuns, (const u8*)vInts, uv));
    // Each coordinate is the integer of its run plus the fraction over 65535: u is 2 + 0, 2 + 1
    // and 2 + 32768 / 65535. For v the integers are signed, so the first is -1, and the
    // zero-length run is passed over together with its 9, which leaves 4 for the last two.
    EXPECT_EQ(uv[0], 2.0f);
    EXPECT_EQ(uv[2], 3.0f);
    EXPECT_NEAR(uv[4], 2.500008f, 1e-6f);
    EXPECT_EQ(uv[1], -1.0f);
    EXPECT_EQ(uv[3], 5.0f);
    EXPECT_EQ(uv[5], 4.0f);
    // Runs that stop short of the pairs are refused.
    EXPECT_FALSE(ModelDecompTexCoords(4, (const u8*)fr, 1, (const u8*)uRuns, (const u8*)uInts, 3,
                                      (const u8*)vRuns, (const u8*)vInts, uv));
    EXPECT_FALSE(ModelDecompTexCoords(1, (const u8*)fr, 0, (const u8*)uRuns, (const u8*)uInts, 3,
                                      (const u8*)vRuns, (const u8*)vInts, uv));

    // The level rule: exactly 0.9 of the full count is not used.
    EXPECT_FALSE(ModelLevelIsUsed(27, 30));
    EXPECT_TRUE(ModelLevelIsUsed(26, 30));
    EXPECT_FALSE(ModelLevelIsUsed(900, 1000));
    EXPECT_TRUE(ModelLevelIsUsed(899, 1000));
}

struct MeshFixture {
    bool skinned;
    // The two values ModelDecompMesh takes for the reduced index levels; with both 0 the index
    // list is copied without reduction.
    float r1, r2;
    std::string packed;
};

// A .pmesh fixture is the skinned flag, the two level values and then the packed mesh from byte
// 12. A file shorter than that fails the check and gives an empty mesh, so nothing is read past
// its end.
MeshFixture ReadMesh(const std::string& name) {
    const std::string f = mdltest::ReadFixture(name + ".pmesh");
    EXPECT_GT(f.size(), 12u) << name;
    MeshFixture m{};
    if (f.size() < 12)
        return m;
    m.skinned = MdlGetU32(f.data()) != 0;
    m.r1 = MdlGetF32(f.data() + 4);
    m.r2 = MdlGetF32(f.data() + 8);
    m.packed = f.substr(12);
    return m;
}

bool Expand(const std::string& packed, bool skinned, float r1, float r2, TArray<u8>* out) {
    BufCursor c(reinterpret_cast<const u8*>(packed.data()), u32(packed.size()));
    const bool ok = ModelDecompMesh(&c, skinned, r1, r2, out);
    if (ok) {
        EXPECT_TRUE(c.AtEnd());
    }
    return ok;
}

TEST_F(MdlDecompTest, BuilderMeshesExpandFloatForFloat) {
    for (const char* name : {"pm_tri", "pm_skinned", "pm_frame", "pm_grid"}) {
        SCOPED_TRACE(name);
        const MeshFixture m = ReadMesh(name);
        const std::string exp = mdltest::ReadFixture(std::string(name) + ".pmesh.exp");
        TArray<u8> out;
        ASSERT_TRUE(Expand(m.packed, m.skinned, m.r1, m.r2, &out));
        ASSERT_EQ(out.Count(), exp.size());
        ModelMeshHead head;
        std::memcpy(&head, out.Ptr(), sizeof(head));
        EXPECT_EQ(ModelMeshRecordSize(head), exp.size());
        for (u32 k = 0; k + 4 <= out.Count(); k += 4) {
            const u32 a = MdlGetU32(out.Ptr() + k), b = MdlGetU32(exp.data() + k);
            if (a != b) {
                EXPECT_NEAR(MdlGetF32(out.Ptr() + k), MdlGetF32(exp.data() + k), 1e-6f) << "at " << k;
            }
        }
    }
}

TEST_F(MdlDecompTest, ReducedLevels) {
    for (const char* name : {"pm_lod", "pm_lod_flags"}) {
        SCOPED_TRACE(name);
        const MeshFixture m = ReadMesh(name);
        TArray<u8> out;
        ASSERT_TRUE(Expand(m.packed, m.skinned, m.r1, m.r2, &out));
        ModelMeshHead head;
        std::memcpy(&head, out.Ptr(), sizeof(head));
        EXPECT_EQ(ModelMeshRecordSize(head), out.Count());
        const u32 full = head.indexCounts[0];
        // 11 by 11 squares of two triangles make 726 indices, so a reduced level counts as used
        // with at most 653 of them, just under nine tenths.
        EXPECT_EQ(full, 11u * 11 * 6);
        if (std::string(name) == "pm_lod_flags") {
            EXPECT_EQ(u32(head.indexCounts[1]), full);  // level 1 skipped by the mesh flag
        } else {
            EXPECT_TRUE(ModelLevelIsUsed(u32(head.indexCounts[1]), full)) << u32(head.indexCounts[1]);
        }
        EXPECT_TRUE(ModelLevelIsUsed(u32(head.indexCounts[2]), full)) << u32(head.indexCounts[2]);
        // Different counts matter for the sum below: equal ones would mean that level 2 shares the
        // list of level 1 and adds no indices.
        EXPECT_NE(u32(head.indexCounts[2]), u32(head.indexCounts[1]));
        // Every stored index names a vertex; the kept corners survive.
        const u32 words = full + (head.indexCounts[1] != full ? head.indexCounts[1] : 0) +
                          head.indexCounts[2];
        bool corner0 = false;
        for (u32 k = 0; k < words; ++k) {
            const u16 i = MdlGetU16(out.Ptr() + 36 + 2 * k);
            EXPECT_LT(i, u32(head.vertexCount));
            // The list of level 2 is the last one, so its indices are those from words -
            // indexCounts[2] on; corner vertex 0 is looked for just there.
            corner0 |= k >= words - head.indexCounts[2] && i == 0;
        }
        EXPECT_TRUE(corner0);
    }
}

// Every cut of a packed mesh and a table of bad counts fail and append nothing.
TEST_F(MdlDecompTest, BrokenMeshesFailCleanly) {
    const MeshFixture m = ReadMesh("pm_frame");
    TArray<u8> out;
    // One byte is in the array beforehand, so a count that stays 1 shows that a failed expansion
    // has neither added anything nor cleared the array.
    out.Push(7);
    for (size_t n = 0; n < m.packed.size(); ++n)
        ASSERT_FALSE(Expand(m.packed.substr(0, n), false, 0, 0, &out)) << n;
    EXPECT_EQ(out.Count(), 1u);

    struct Patch {
        u32 offset;
        u32 value;
        u32 width;
    } patches[] = {
        {8, 0, 4},           // no indices
        {12, 0, 4},          // no vertices
        {16, 0, 4},          // no texture set
        {16, 9, 4},          // more sets than a format holds
        {20, 0, 4},          // no bone group
        {24, 0, 4},          // no bone index
        {8, 0x7fffffff, 4},  // counts far beyond the data
        {12, 0xffffffff, 4},
        {16, 0xffffffff, 4},
        {28, 0x40000000, 4},
        {32, 3, 2},          // index 3 of three vertices
    };
    for (const Patch& p : patches) {
        std::string bad = m.packed;
        std::memcpy(&bad[p.offset], &p.value, p.width);
        EXPECT_FALSE(Expand(bad, false, 0, 0, &out)) << p.offset;
        EXPECT_FALSE(Expand(bad, true, 0.5f, 2.0f, &out)) << p.offset;
    }
    EXPECT_EQ(out.Count(), 1u);
    // Reduction needs whole triangles; without levels the list is copied.
    const MeshFixture g = ReadMesh("pm_lod");
    std::string bad = g.packed;
    u32 count = MdlGetU32(bad.data() + 8);
    ASSERT_EQ(count % 3, 0u);
    --count;
    std::memcpy(&bad[8], &count, 4);
    // The indices start at byte 32 with 2 bytes each, and count is already lowered, so this
    // removes the last index and the data behind it moves up. The count still agrees with the
    // list, but it is no longer a multiple of 3.
    bad.erase(32 + 2 * count, 2);
    EXPECT_FALSE(Expand(bad, true, 0.5f, 5.0f, &out));
    EXPECT_TRUE(Expand(bad, true, 0, 0, &out));
}

}  // namespace
