// Cloth expansion: builder cloth (tools/model/mdl_pack.py) simulated directly
// matches the builder's bloated record; sheets get a simulation mesh that
// binds the remaining vertices; loose islands fall back to direct mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Model/MdlCloth.h"
#include "Engine/Model/MdlFile.h"
#include "MdlLogLines.h"
#include "MdlTestKit.h"

namespace {

std::vector<std::string>& Lines() {
    return mdltest::LogLines8();
}
constexpr auto Listen = mdltest::ListenLog8;

class MdlClothTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lines live in the shared log helper and outlast a test, so leftovers go before
        // listening starts.
        Lines().clear();
        LogAddListener(Listen);
    }
    void TearDown() override { LogRemoveListener(Listen); }
};

// Builds the section the expander reads: a u32 byte size, a u32 record count, then the record
// bytes. The size leaves out these 8 bytes and covers everything in `record`, so two joined
// records give their sum. Nothing ties `count` to the contents, which lets tests pass a wrong one.
std::string Section(const std::string& record, u32 count = 1) {
    std::string s(8, '\0');
    const u32 size = u32(record.size());
    std::memcpy(&s[0], &size, 4);
    std::memcpy(&s[4], &count, 4);
    return s + record;
}

// True only if the expansion succeeds and the cursor stops exactly at the section's end, so
// leftover bytes count as failure too.
bool Expand(const std::string& section, TArray<u8>* out) {
    BufCursor c(reinterpret_cast<const u8*>(section.data()), u32(section.size()));
    return ClothExpand(&c, out) && c.AtEnd();
}

// The output has 8 bytes of its own before the record, so the head starts at 8. Copying it out
// puts no demand on the buffer's alignment.
ModelClothHead Head(const TArray<u8>& out) {
    ModelClothHead h;
    std::memcpy(&h, out.Ptr() + 8, sizeof(h));
    return h;
}

// Offsets of the arrays of a bloated record.
struct Layout {
    u64 vertices, indices, weights, renderPairs, renderRest, simPairs, simRest, simIndices, bary,
        triples, end;
};
// Walks the arrays in storage order, each offset being the previous one plus that array's bytes.
// Offsets count from the record, so readers of the output add 8. A vertex takes 12 bytes plus 8
// per texture set, so 28 with two sets. The sums are u64 so that large counts don't wrap.
Layout Lay(const ModelClothHead& h) {
    const u64 m = 12 + 8 * u64(h.texSetCount);
    const u64 c = (h.flags & MDL_CLOTH_C_PER_VERTEX) ? h.vertexCount : h.lockedCount;
    Layout l;
    l.vertices = sizeof(h) + 4 * (u64(h.countA) + h.countB + c);
    l.indices = l.vertices + m * h.vertexCount;
    l.weights = l.indices + 2 * u64(h.indexCount) + 36 * u64(h.recordCount);
    l.renderPairs = l.weights + 4 * u64(h.weightCount);
    l.renderRest = l.renderPairs + 4 * u64(h.renderConstraintCount);
    l.simPairs = l.renderRest + 4 * u64(h.renderConstraintCount);
    l.simRest = l.simPairs + 4 * u64(h.simConstraintCount);
    l.simIndices = l.simRest + 4 * u64(h.simConstraintCount);
    l.bary = l.simIndices + 2 * u64(h.simIndexCount);
    l.triples = l.bary + 12 * u64(ModelClothBoundCount(h));
    l.end = l.triples + 6 * u64(ModelClothBoundCount(h));
    return l;
}

TEST_F(MdlClothTest, DirectClothMatchesTheBuilder) {
    struct Case {
        const char* name;
        u16 renderConstraints;
        std::vector<float> weights;
    } cases[] = {
        {"pc_locked", 0, {}},           // every vertex locked: nothing to simulate
        {"pc_bend", 6, {}},             // five edges and the pair across the shared one
        {"pc_flat", 5, {}},             // no bending, no texture set
        {"pc_weights", 5, {0, 0.2f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packed = mdltest::ReadFixture(std::string(c.name) + ".pcloth");
        const std::string exp = mdltest::ReadFixture(std::string(c.name) + ".pcloth.exp");
        TArray<u8> out;
        ASSERT_TRUE(Expand(Section(packed), &out));
        // Fatal, since the word loop below reads both buffers up to exp.size().
        ASSERT_EQ(out.Count(), exp.size() + 8);
        EXPECT_EQ(MdlGetU32(out.Ptr()), exp.size());
        const ModelClothHead h = Head(out);
        EXPECT_TRUE(u32(h.flags) & MDL_CLOTH_DIRECT);
        EXPECT_EQ(u32(h.renderConstraintCount), c.renderConstraints);
        EXPECT_EQ(ModelClothRecordSize(h), exp.size());
        for (u32 k = 0; k + 4 <= exp.size(); k += 4) {
            const u32 a = MdlGetU32(out.Ptr() + 8 + k), b = MdlGetU32(exp.data() + k);
            // Words with equal bits pass at once. The others are compared as floats, with room for
            // rounding in computed values.
            if (a != b) {
                EXPECT_NEAR(MdlGetF32(out.Ptr() + 8 + k), MdlGetF32(exp.data() + k), 1e-6f) << k;
            }
        }
        const Layout l = Lay(h);
        ASSERT_EQ(u32(h.weightCount), c.weights.size());
        for (u32 k = 0; k < h.weightCount; ++k)
            EXPECT_FLOAT_EQ(MdlGetF32(out.Ptr() + 8 + l.weights + 4 * k), c.weights[k]);
    }
}

TEST_F(MdlClothTest, SheetsGetASimulationMesh) {
    const std::string packed = mdltest::ReadFixture("pc_sheet.pcloth");
    TArray<u8> out;
    ASSERT_TRUE(Expand(Section(packed), &out));
    EXPECT_TRUE(Lines().empty());
    const ModelClothHead h = Head(out);
    ASSERT_FALSE(u32(h.flags) & MDL_CLOTH_DIRECT);
    EXPECT_EQ(ModelClothRecordSize(h) + 8, out.Count());
    EXPECT_GT(u32(h.simVertexCount), u32(h.lockedCount));
    EXPECT_LT(u32(h.simVertexCount), u32(h.vertexCount));
    EXPECT_GT(u32(h.simIndexCount), 0u);
    EXPECT_LT(u32(h.simIndexCount), u32(h.indexCount));
    EXPECT_GT(u32(h.simConstraintCount), 0);
    const Layout l = Lay(h);
    // Lay adds up the arrays on its own, so agreement with ModelClothRecordSize checks the offsets
    // used below.
    EXPECT_EQ(l.end, ModelClothRecordSize(h));
    const u8* r = out.Ptr() + 8;
    const u8* p = reinterpret_cast<const u8*>(packed.data());
    ModelClothHeadPacked ph;
    std::memcpy(&ph, p, sizeof(ph));
    const u32 m = 12 + 8 * ph.texSetCount;
    // This fixture is read with a third-array entry for every vertex, the case Lay chooses by
    // MDL_CLOTH_C_PER_VERTEX. BrokenRecordsFailCleanly counts locked vertices instead.
    const u8* pv = p + sizeof(ph) + 4 * (ph.countA + ph.countB + ph.vertexCount);
    const u8* pi = pv + m * ph.vertexCount;
    // Locked vertices keep their places; the render triangles are the same
    // triangles of the same vertices, renumbered.
    EXPECT_EQ(std::memcmp(r + l.vertices, pv, m * u32(h.lockedCount)), 0);
    // Replaces each index by the bytes of its vertex, so that renumbering doesn't matter. The
    // multiset ignores corner order but keeps repeats: a vertex used by four corners must still be
    // used by four.
    auto tris = [m](const u8* verts, const u8* idx, u32 n) {
        std::multiset<std::string> s;
        for (u32 k = 0; k < n; ++k)
            s.insert(std::string(reinterpret_cast<const char*>(verts) + m * MdlGetU16(idx + 2 * k), m));
        return s;
    };
    EXPECT_EQ(tris(r + l.vertices, r + l.indices, u32(h.indexCount)), tris(pv, pi, ph.indexCount));
    // Simulation indices stay below Q; every other vertex is bound to a
    // simulation triangle by weights adding up to one.
    for (u32 k = 0; k < h.simIndexCount; ++k)
        EXPECT_LT(MdlGetU16(r + l.simIndices + 2 * k), u32(h.simVertexCount));
    for (u32 k = 0; k < ModelClothBoundCount(h); ++k) {
        float w[3];
        std::memcpy(w, r + l.bary + 12 * k, 12);
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5f);
        for (u32 j = 0; j < 3; ++j)
            EXPECT_LT(MdlGetU16(r + l.triples + 6 * k + 2 * j), u32(h.simVertexCount));
    }
    // Constraints touch a free vertex and have their lengths.
    for (u32 k = 0; k < h.simConstraintCount; ++k) {
        // A pair is two u16 indices. Locked vertices come first, so an index of at least
        // lockedCount is a free one.
        const u16 a = MdlGetU16(r + l.simPairs + 4 * k), b = MdlGetU16(r + l.simPairs + 4 * k + 2);
        EXPECT_TRUE(a >= u32(h.lockedCount) || b >= u32(h.lockedCount));
        EXPECT_GT(MdlGetF32(r + l.simRest + 4 * k), 0.001f);
    }
    // The weights follow their vertices: packed vertex 9 (first free) had 255.
    bool found = false;
    // The vertex may have a new number, so it is found by its bytes among the free ones. Weights
    // are stored for free vertices only, hence the index less lockedCount.
    for (u32 v = h.lockedCount; v < h.vertexCount; ++v) {
        if (std::memcmp(r + l.vertices + m * v, pv + m * 9, m) == 0) {
            EXPECT_EQ(MdlGetF32(r + l.weights + 4 * (v - u32(h.lockedCount))), 1.0f);
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

// A triangle group without a locked vertex doesn't fail the expansion: the record comes out with
// the direct flag, empty simulation arrays, constraints on the render mesh and one logged line.
TEST_F(MdlClothTest, LooseIslandFallsBackToDirect) {
    const std::string packed = mdltest::ReadFixture("pc_island.pcloth");
    TArray<u8> out;
    ASSERT_TRUE(Expand(Section(packed), &out));
    const ModelClothHead h = Head(out);
    EXPECT_TRUE(u32(h.flags) & MDL_CLOTH_DIRECT);
    EXPECT_EQ(u32(h.simVertexCount), 0);
    EXPECT_EQ(u32(h.simIndexCount), 0u);
    EXPECT_EQ(u32(h.simConstraintCount), 0);
    EXPECT_GT(u32(h.renderConstraintCount), 0);
    EXPECT_EQ(ModelClothRecordSize(h) + 8, out.Count());
    ASSERT_EQ(Lines().size(), 1u);
    // rfind at position 0 tests for a prefix; the text between prefix and suffix is left open.
    EXPECT_EQ(Lines()[0].rfind("Cloth edge (", 0), 0u);
    EXPECT_NE(Lines()[0].find(") is not connected to a locked vertex."), std::string::npos);
}

TEST_F(MdlClothTest, Validation) {
    // The chain's triangles share edge 1-2, so locking vertex 0 reaches all four vertices. The
    // island's triangles share nothing: with one locked vertex, 3, 4 and 5 are cut off and the
    // edge (3, 4) is reported; with four, vertex 3 is locked and holds them.
    const u16 chain[] = {0, 1, 2, 2, 1, 3};
    const u16 island[] = {0, 1, 2, 3, 4, 5};
    struct Case {
        // q is the vertex count and d the index count; vertices numbered below `locked` are the
        // locked ones.
        u32 q, d;
        const u16* idx;
        u32 locked;
        bool ok;
        const char* line;
    } cases[] = {
        {4, 6, chain, 1, true, nullptr},
        {4, 6, chain, 2, true, nullptr},
        {6, 6, island, 1, false, "Cloth edge (3, 4) is not connected to a locked vertex."},
        {6, 6, island, 4, true, nullptr},
        {4, 6, chain, 0, false, nullptr},   // nothing locked
        {4, 5, chain, 1, false, nullptr},   // not whole triangles
        {0, 6, chain, 1, false, nullptr},
        {6, 3, island, 4, false, nullptr},  // locked vertex 3 unused
        {3, 6, chain, 1, false, nullptr},   // index beyond the count
    };
    for (const Case& c : cases) {
        Lines().clear();
        EXPECT_EQ(ClothValidate(c.q, c.d, c.idx, c.locked), c.ok) << c.q << " " << c.locked;
        if (c.line) {
            ASSERT_EQ(Lines().size(), 1u);
            EXPECT_EQ(Lines()[0], c.line);
        } else {
            // Malformed input is refused silently; in these cases only the unconnected edge writes
            // a line.
            EXPECT_TRUE(Lines().empty());
        }
    }
}

TEST_F(MdlClothTest, BrokenRecordsFailCleanly) {
    const std::string packed = mdltest::ReadFixture("pc_weights.pcloth");
    const std::string good = Section(packed);
    TArray<u8> out;
    // A lone marker element: the failed calls below must leave the output's count as it was, which
    // is checked after the last of them.
    out.Push(9);
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(Expand(good.substr(0, n), &out)) << n;
    std::string sized = good;
    // All the bytes are present but the size field is one too small, unlike the truncations above.
    const u32 shorter = u32(packed.size() - 1);
    std::memcpy(&sized[0], &shorter, 4);  // the section ends inside the record
    EXPECT_FALSE(Expand(sized, &out));
    EXPECT_FALSE(Expand(Section(packed + "x"), &out));  // bytes left over
    // With count 0 the record is left unread; with 2 the second one is missing.
    EXPECT_FALSE(Expand(Section(packed, 0), &out));
    EXPECT_FALSE(Expand(Section(packed, 2), &out));
    // Offsets are into the packed record, without the section head. The huge counts test the size
    // sums: 4 * 0x3fffffff is 0xfffffffc, so a 32-bit total would wrap and look small once a few
    // more bytes were added.
    struct Patch {
        u32 offset;
        std::string bytes;
    } patches[] = {
        {19, std::string("\x09", 1)},         // nine texture sets
        {26, std::string("\x05\x00", 2)},     // more locked than vertices
        {22, std::string("\x05\x00\x00\x00", 4)},  // not whole triangles
        {22, std::string("\xff\xff\xff\x7f", 4)},
        {0, std::string("\xff\xff\xff\x3f", 4)},
        {20, std::string("\x00\x00", 2)},     // no vertices
    };
    for (const Patch& p : patches) {
        std::string bad = packed;
        bad.replace(p.offset, p.bytes.size(), p.bytes);
        EXPECT_FALSE(Expand(Section(bad), &out)) << p.offset;
    }
    // An index beyond the vertices, a weight on a locked vertex, a degenerate edge.
    ModelClothHeadPacked ph;
    std::memcpy(&ph, packed.data(), sizeof(ph));
    const u32 m = 12 + 8 * ph.texSetCount;
    const u32 verts = sizeof(ph) + 4 * (ph.countA + ph.countB + ph.lockedCount);
    const u32 idx = verts + m * ph.vertexCount;
    const u32 weights = idx + 2 * ph.indexCount + 36 * ph.recordCount;
    std::string bad = packed;
    bad[idx] = 4;
    EXPECT_FALSE(Expand(Section(bad), &out));
    bad = packed;
    bad[weights] = 0;
    EXPECT_FALSE(Expand(Section(bad), &out));
    bad = packed;
    // Vertex 1 takes the leading 12 bytes, the position, of vertex 2, so the edge between them has
    // zero length.
    bad.replace(verts + m, 12, packed.substr(verts + 2 * m, 12));
    EXPECT_FALSE(Expand(Section(bad), &out));
    EXPECT_EQ(out.Count(), 1u);
    // Two records in one section.
    EXPECT_TRUE(Expand(Section(packed + packed, 2), &out));
}

}  // namespace
