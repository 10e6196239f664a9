// Chunk vertex data (far grid, near cells with their blend passes), the
// chunk model hand-over and the layer list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnUpdateGeo.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"
#include "tests/Engine/Graphics/GrRecBackend.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

// Vertex stride in floats, so a float pointer steps by whole near vertices. The tests below read
// floats 0 to 5, three coordinate pairs for the blend passes at 6 to 11, and one more pair at 12
// and 13.
constexpr u32 kNearFloats = TRN_NEAR_VERTEX_BYTES / 4;

// A blank terrain of cellsX x cellsY cells at the test bounds.
TrnTerrain* Blank(u32 cellsX, u32 cellsY) {
    // Reports a failed creation with EXPECT because ASSERT cannot be used in a function that
    // returns a value. Each caller therefore asserts on the returned pointer before using it.
    const TrnTestBounds bounds(cellsX, cellsY);
    TrnTerrain* t = TrnCreate(bounds.b, 0);
    EXPECT_NE(t, nullptr);
    return t;
}

// Fetches the table entry first and then places it from the terrain's bounds, so a caller gets a
// chunk that is both registered and positioned. The entry belongs to the terrain's table, so
// callers never free it.
TrnChunk* Chunk(TrnTerrain* t, u32 cx, u32 cy) {
    TrnChunk* c = TrnChunkTableGetOrCreate(&t->chunks, cx, cy);
    TrnChunkPlace(c, cx, cy, t->bounds);
    return c;
}

// Near vertices are stored four to a cell, with corners in the order NW, NE, SW, SE, and no vertex
// is shared between cells. Cell 2, corner 3 is vertex 4 * 2 + 3 = 11, which starts at float 11 *
// kNearFloats.
const float* NearVertex(const TrnUpdate& u, u32 cell, u32 corner) {
    return reinterpret_cast<const float*>(u.nearVertices) + (4 * cell + corner) * kNearFloats;
}

}  // namespace

TEST(TrnGeo, VertexBuffersMatchTheNumpyComputation) {
    struct Desc {
        const char* name;
        u32 cellsX, cellsY;
        const char* json;
    } descs[] = {
        {"noisy", 64, 64, R"({"cells": [64, 64], "ground": "noisy", "seed": 3})"},
        {"cliffs", 96, 32, R"({"cells": [96, 32], "ground": "cliffs", "seed": 4})"},
    };
    // Collects both descriptions into one JSON object so that the builder runs once. The size is 1
    // only while the text is the lone opening brace, which keeps a comma from preceding the first
    // entry; the closing brace is added in the call.
    std::string json = "{";
    for (const Desc& d : descs)
        json += std::string(json.size() > 1 ? ", " : "") + "\"" + d.name + "\": " + d.json;
    const auto built = TrnBuildComponents(json + "}");
    TrnScratchFiles files;
    const std::string heights = files.Add("geo-heights.f32"), lattice = files.Add("geo-lattice.u32");
    const std::string far = files.Add("geo-far.f32"), near = files.Add("geo-near.f32");
    const TrnTable& table = TrnTableGet();
    // The lattice index table does not depend on a terrain, so one copy serves every script run.
    // The heights are rewritten for each terrain, and the two result files for each chunk.
    TrnWriteFile(lattice, table.latticeIndex, sizeof table.latticeIndex);
    for (const Desc& d : descs) {
        SCOPED_TRACE(d.name);
        const TrnComponentFiles& c = built.at(d.name);
        TrnWriteFile(heights, c.heights.data(), c.heights.size());
        TrnTestProgress progress;
        const TrnTestBounds bounds(d.cellsX, d.cellsY);
        TrnTerrain* t = TrnImport(bounds.b, 0, c.sized.data(), u32(c.sized.size()), u"", &progress.p);
        ASSERT_NE(t, nullptr);
        for (u32 cy = 0; cy < d.cellsY / 32; ++cy)
            for (u32 cx = 0; cx < d.cellsX / 32; ++cx) {
                SCOPED_TRACE(testing::Message() << "chunk " << cx << "," << cy);
                // Nine significant digits restore a 32-bit float exactly, so the script starts
                // from the same two bounds as the C++ code. With fewer digits the byte comparisons
                // could fail on rounding alone.
                char args[128];
                std::snprintf(args, sizeof args, " %u %u %.9g %.9g %u %u ", d.cellsX, d.cellsY, double(t->bounds[0]),
                              double(t->bounds[3]), cx, cy);
                const std::string cmd = std::string(TL_TEST_SOURCE_DIR) +
                                        "/tests/Engine/Terrain/geo_ref.py " + heights + args + lattice + " " + far +
                                        " " + near;
                ASSERT_EQ(TestPyRun(cmd), 0);
                const TrnBytes wantFar = TrnReadFile(far), wantNear = TrnReadFile(near);
                // Both sizes are asserted because the comparisons below read that many bytes from
                // the results. A reference near vertex is 32 bytes, eight floats, which is shorter
                // than the engine's own.
                ASSERT_EQ(wantFar.size(), TRN_LATTICE_POINTS * TRN_FAR_VERTEX_BYTES);
                ASSERT_EQ(wantNear.size(), TRN_NEAR_VERTICES * 32u);

                Chunk(t, cx, cy);
                TrnUpdateGeoLow(&t->update, t, cx, cy);
                EXPECT_EQ(std::memcmp(t->update.farVertices, wantFar.data(), wantFar.size()), 0);
                TrnUpdateGeoHigh(&t->update, t, cx, cy);
                ASSERT_NE(t->update.nearVertices, nullptr);
                for (u32 v = 0; v < TRN_NEAR_VERTICES; ++v) {
                    const float* got = reinterpret_cast<const float*>(t->update.nearVertices) + v * kNearFloats;
                    float want[8];
                    std::memcpy(want, wantNear.data() + 32 * v, 32);
                    // The first six floats match in place, but the reference's floats 6 and 7
                    // correspond to the engine's 12 and 13. The floats skipped in between are the
                    // pass coordinates, which NearCellsCarryTheirBlendPasses checks. Comparing
                    // bytes also tells 0 from -0.
                    ASSERT_EQ(std::memcmp(got, want, 24), 0) << "vertex " << v;
                    ASSERT_EQ(std::memcmp(got + 12, want + 6, 8), 0) << "vertex " << v;
                }
            }
        TrnDestroy(t);
    }
}

// The x component is the height to the east minus the height to the west, and y is the lower row
// number minus the higher. At a border the point itself stands in for the absent neighbour, and
// the shorter step is not scaled up to match a central one.
TEST(TrnGeo, NormalsAreOneSidedAtTheTerrainsBorders) {
    TrnTerrain* t = Blank(64, 32);
    ASSERT_NE(t, nullptr);
    // h = x^2 + 10 y: differences that tell a one-sided step from a central one.
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 64; ++x)
            TrnMapSetHeight(&t->map, x, y, float(x * x + 10 * y));
    // Expected differences before scaling. At (7, 9) x gives 8 * 8 - 6 * 6 = 28 and y gives 80 -
    // 100 = -20; at x = 64 the one-sided step is 4096 - 3969 = 127. These heights are whole
    // numbers that a float holds exactly.
    struct Case {
        u32 x, y;
        float nx, ny;
    } cases[] = {
        {0, 5, 1.0f, -20.0f},      // west border: h(1) - h(0)
        {64, 5, 127.0f, -20.0f},   // east border: h(64) - h(63)
        {3, 0, 12.0f, -10.0f},     // north border: h(y 0) - h(y 1)
        {3, 32, 12.0f, -10.0f},    // south border
        {7, 9, 28.0f, -20.0f},     // inside: central differences
    };
    for (const Case& c : cases) {
        float n[3];
        TrnUpdateGeoNormal(t, c.x, c.y, n);
        EXPECT_EQ(n[0], c.nx * 0.010416667f) << c.x << "," << c.y;
        EXPECT_EQ(n[1], c.ny * 0.010416667f) << c.x << "," << c.y;
        // This is the bit pattern of -2.0f. The z component is the same at borders and inside,
        // whatever the slope.
        EXPECT_EQ(std::bit_cast<u32>(n[2]), 0xC0000000u);
    }
    TrnDestroy(t);
}

TEST(TrnGeo, TheFarGridIsBuiltOnlyForAnotherChunk) {
    TrnTerrain* t = Blank(64, 32);
    ASSERT_NE(t, nullptr);
    TrnUpdate* u = &t->update;
    // Fills the grid with a marker byte, so a later build shows itself by overwriting it. The
    // check samples one byte near the start and the very last one, and both must survive for the
    // grid to count as untouched.
    auto scribble = [&] { std::memset(u->farVertices, 0x5A, sizeof u->farVertices); };
    auto scribbled = [&] { return u->farVertices[100] == 0x5A && u->farVertices[sizeof u->farVertices - 1] == 0x5A; };
    TrnUpdateGeoLow(u, t, 0, 0);
    scribble();
    TrnUpdateGeoLow(u, t, 0, 0);
    EXPECT_TRUE(scribbled()) << "the same chunk twice";
    TrnUpdateGeoLow(u, t, 1, 0);
    EXPECT_FALSE(scribbled()) << "another chunk";
    scribble();
    // The chunk asked for next is still (1, 0), the one built last, so only the reload can cause
    // the rebuild. A cache keyed on the chunk's coordinates alone would leave old heights in the
    // grid.
    TrnReloadArea(t, {1, 0, 2, 1}, 0x1);
    TrnUpdateGeoLow(u, t, 1, 0);
    EXPECT_FALSE(scribbled()) << "heights reloaded";
    TrnDestroy(t);
}

// Near cells carry their passes: corner layers from the map's types, the
// ordering from its layer priorities, the variant from its cell bits or
// the chunk's generator, positions from the layers' atlas slots.
TEST(TrnGeo, NearCellsCarryTheirBlendPasses) {
    // The cases sit in chunk (1, 1) rather than (0, 0), so that mixing up chunk-local and
    // terrain-wide cell coordinates would read the wrong map entries.
    TrnTerrain* t = Blank(64, 64);
    ASSERT_NE(t, nullptr);
    // Three different names are needed because layers with equal names share one atlas slot, and
    // then their coordinates could not be told apart. The files need not exist: a layer that fails
    // to load still gets its slot.
    const char16_t* names[3] = {u"geo-missing-0.dds", u"geo-missing-1.dds", u"geo-missing-2.dds"};
    {
        TrnLogLines log(0);
        TrnTexSetLayers(&t->texture, 3, names);
    }
    const u8 priorities[3] = {5, 1, 9};  // layer 1 lowest, then 0, then 2
    TrnMapSetTypeBytes(&t->map, 3, priorities);
    const TrnTexAtlasLayout& atlas = t->texture.atlas;
    float slot[4][2];
    for (u32 s = 0; s < 4; ++s)
        TrnTexAtlasSlot(&atlas, s, &slot[s][0], &slot[s][1]);

    // Passes are listed from lowest to highest priority value, and the base pass carries the
    // cell's variant as its pattern. In "diagonal pair" layer 0 holds only NE and SW, which share
    // no edge, so it takes two passes over layer 1 and fills all three places.
    struct Case {
        const char* name;
        u8 corners[4];  // layers NW, NE, SW, SE
        u8 cellBits;
        u32 passes[3];  // layer | pattern << 16, TRN_TEX_NO_PASS
    } cases[] = {
        {"one layer, variant 2", {0, 0, 0, 0}, 2, {0 | 2u << 16, TRN_TEX_NO_PASS, TRN_TEX_NO_PASS}},
        {"NW and NE over the base", {2, 2, 1, 1}, 1, {1 | 1u << 16, 2 | 0x8000u << 16, TRN_TEX_NO_PASS}},
        {"diagonal pair", {1, 0, 0, 1}, 3, {1 | 3u << 16, 0 | 0x8001u << 16, 0 | 1u << 16}},
        {"three layers", {1, 2, 0, 2}, 1, {1 | 1u << 16, 0 | 0x8001u << 16, 2 | 0x8002u << 16}},
    };
    // Cell (i, 0) of chunk (1, 1) takes case i.
    const u32 x0 = 32, y0 = 32;
    u32 i = 0;
    for (const Case& c : cases) {
        // Bit 0 of k picks the column and bit 1 the row, which yields the order NW, NE, SW, SE
        // used by the case table and by NearVertex.
        for (u32 k = 0; k < 4; ++k)
            *MapIterElem(&t->map.types, x0 + i + (k & 1), y0 + (k >> 1)) = c.corners[k];
        // Cell bits are packed two to a cell, four cells to a byte, with w / 4 bytes to a row.
        // Cell x = 34 is in byte 8 of its row at shift 4; the mask clears those two bits first, so
        // the other three cells keep theirs.
        u8& bits = t->map.cellBits.bytes[y0 * (t->map.cellBits.w / 4) + (x0 + i) / 4];
        bits = u8((bits & ~(3 << (2 * ((x0 + i) % 4)))) | c.cellBits << (2 * ((x0 + i) % 4)));
        i += 2;  // neighbours of a case share its corners
    }
    Chunk(t, 1, 1);
    TrnUpdateGeoHigh(&t->update, t, 1, 1);
    // Restarts the column count, which must advance by 2 exactly as in the loop that filled the
    // map. The four cases are in columns 0, 2, 4 and 6 of the chunk's first row.
    i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (u32 s = 0; s < 3; ++s) {
            const u32 pass = c.passes[s];
            const u32 layerSlot = 1 + (pass & 0xFFFF);  // layers fill the slots after slot 0 in order
            float want[4][2];
            // The expected coordinates come from the engine's own function, so what is checked
            // here is which layer and pattern reach which pass, and that pass s lands in floats 6
            // + 2s and 7 + 2s.
            TrnTexPassCoords(&atlas, pass, slot[layerSlot][0], slot[layerSlot][1], want);
            for (u32 k = 0; k < 4; ++k) {
                const float* v = NearVertex(t->update, i, k);
                EXPECT_EQ(v[6 + 2 * s], want[k][0]) << "pass " << s << " corner " << k;
                EXPECT_EQ(v[7 + 2 * s], want[k][1]) << "pass " << s << " corner " << k;
            }
        }
        i += 2;
    }
    TrnDestroy(t);
}

// Repeats the generator's sequence outside the engine and compares cell by cell. The order of
// draws is part of the result: a cell that drew twice or not at all would shift the variants of
// all cells after it.
TEST(TrnGeo, ZeroVariantsComeFromTheChunksGenerator) {
    TrnTerrain* t = Blank(64, 32);
    ASSERT_NE(t, nullptr);
    // Cell bits all 0 (blank): every cell draws its variant; chunk (1, 0)
    // seeds with 0 ^ (1 << 16) and each cell takes one value.
    Chunk(t, 1, 0);
    TrnUpdateGeoHigh(&t->update, t, 1, 0);
    RandLcg r;
    RandLcgSeed(&r, 1u << 16);
    const TrnTexAtlasLayout& atlas = t->texture.atlas;
    float su, sv;
    TrnTexAtlasSlot(&atlas, 1, &su, &sv);
    for (u32 cell = 0; cell < 1024; ++cell) {
        // Only the low two bits of a draw are used, and a drawn 0 stands as variant 0 without a
        // second draw. Shifted left by 16 it is a complete pass value for layer 0, whose tile is
        // in atlas slot 1.
        const u32 variant = RandLcgNext(&r) & 3;
        float want[4][2];
        TrnTexPassCoords(&atlas, variant << 16, su, sv, want);
        const float* v = NearVertex(t->update, cell, 0);
        ASSERT_EQ(v[6], want[0][0]) << "cell " << cell;
        ASSERT_EQ(v[7], want[0][1]) << "cell " << cell;
    }
    TrnDestroy(t);
}

namespace {

// Pieces handed to a chunk as the build and texture tasks would; the
// recording graphics back end takes what a device draws.
class TrnChunkModel : public GrTest {
protected:
    // The base set-up runs first because the texture made here needs the graphics layer. The 4 x 5
    // chunk grid has unequal sides, so the texture transform test can tell its u scale from its v
    // scale.
    void SetUp() override {
        GrTest::SetUp();
        t_ = Blank(128, 160);  // 4 x 5 chunks
        ASSERT_NE(t_, nullptr);
        c_ = Chunk(t_, 1, 1);
        c_->flags |= TRN_CHUNK_BUILT;
        white_ = GrBuildColorTexture(0xFFFFFFFF);
    }
    // Releases in reverse order: the texture handle and the terrain, whose chunks hold graphics
    // handles, go while the graphics layer is still up, and the base class shuts down last.
    void TearDown() override {
        HandleClose(white_);
        TrnDestroy(t_);
        GrTransShutdownViews();
        GrTest::TearDown();
    }
    // Leaves a pending geometry on the chunk. The near kind hands its zeroed vertices and its quad
    // indices over to the geoset through the ownership flags, so nothing is freed here. The far
    // kind uses the terrain's own vertex buffer without those flags and starts with no indices,
    // since its list comes from the chunk at commit.
    void Geometry(bool near) {
        HandleRecord* g;
        if (near) {
            auto* v = static_cast<u8*>(MEMALLOC(TRN_NEAR_VERTICES * TRN_NEAR_VERTEX_BYTES, MEM_FLAG_ZERO));
            auto* idx = static_cast<u16*>(MEMALLOC(TRN_QUAD_INDICES * 2, 0));
            TrnQuadIndicesFill(idx);
            g = GrGeosetCreate(TRN_NEAR_VERTICES, TRN_NEAR_FORMAT, v, TRN_QUAD_INDICES, idx,
                               GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
        } else {
            g = GrGeosetCreate(TRN_LATTICE_POINTS, TRN_FAR_FORMAT, t_->update.farVertices, 0, nullptr, 0);
        }
        // The chunk keeps its own reference to the geometry, so the one from creation is closed at
        // once. Material does the same.
        TrnChunkSetNewGeometry(c_, g);
        HandleClose(g);
        // The flag records which path the pending piece belongs to. It is cleared explicitly for a
        // far piece because an earlier near one may have left it set.
        c_->flags = near ? c_->flags | TRN_CHUNK_NEAR_GEOMETRY : c_->flags & ~TRN_CHUNK_NEAR_GEOMETRY;
    }
    // Leaves a pending material on the chunk, with its own near flag separate from the geometry's.
    // That lets a test offer pieces of different paths, which a commit must not join.
    void Material(bool near) {
        const u32 op = 0;
        HandleRecord* m = GrMaterialCreate(1, &white_, &op, nullptr, nullptr, nullptr, 0, 0);
        TrnChunkSetNewMaterial(c_, m);
        HandleClose(m);
        c_->flags = near ? c_->flags | TRN_CHUNK_NEAR_MATERIAL : c_->flags & ~TRN_CHUNK_NEAR_MATERIAL;
    }
    // A far index list of one triangle.
    void Indices() {
        // Three 16-bit indices take 6 bytes. The limit is one past the highest index used, 40 + 1
        // = 41, and becomes the geometry's vertex count at commit. The commit takes the list away
        // from the chunk, so the tests do not free it.
        c_->indices = static_cast<u16*>(MEMALLOC(6, 0));
        c_->indices[0] = 0, c_->indices[1] = 40, c_->indices[2] = 2;
        c_->indexCount = 3;
        c_->indexLimit = 41;
    }
    // Null means that no commit has produced a model yet, which the tests check for directly.
    // Part0 has no such guard and may be called only once a model exists.
    GrModel* Model() const {
        return c_->graphics[TRN_GFX_MODEL] ? GrModelFromHandle(c_->graphics[TRN_GFX_MODEL]) : nullptr;
    }
    GrIdObject* Part0() const { return GrModelGetPartGeometry(Model(), 0); }
    // Resolves a slot's handle to the object behind it, so that it can be compared with the
    // model's part by address. Two handles to one geometry would compare as different.
    GrIdObject* Held(u32 slot) const { return GrIdFromHandle(GR_ID_GEOSET, c_->graphics[slot]); }

    TrnTerrain* t_ = nullptr;
    // Points into the terrain's chunk table, so it is valid only until TrnDestroy.
    TrnChunk* c_ = nullptr;
    HandleRecord* white_ = nullptr;
};

}  // namespace

// Walks one chunk through successive commits. Pending pieces wait in the NEW slots until geometry
// and material belong to the same path; once a model exists, a geometry of its path needs no new
// material.
TEST_F(TrnChunkModel, AModelNeedsAGeometryAndAMaterialOfOnePath) {
    Geometry(true);
    TrnLodCommitGeometry(c_, t_);
    EXPECT_EQ(Model(), nullptr) << "no material yet";
    Material(false);
    TrnLodCommitGeometry(c_, t_);
    EXPECT_EQ(Model(), nullptr) << "a far material for a near geometry";
    Material(true);
    TrnLodCommitGeometry(c_, t_);
    ASSERT_NE(Model(), nullptr);
    EXPECT_TRUE(c_->flags & TRN_CHUNK_MODEL_NEAR);
    EXPECT_EQ(Part0(), Held(TRN_GFX_GEOMETRY));
    // A successful commit empties both NEW slots. A piece left there would be taken up again by
    // the next commit.
    EXPECT_EQ(c_->graphics[TRN_GFX_GEOMETRY_NEW], nullptr);
    EXPECT_EQ(c_->graphics[TRN_GFX_MATERIAL_NEW], nullptr);
    EXPECT_EQ(Model()->layer, 5u);

    // Same path: the piece replaces part 0 of the same model.
    GrModel* before = Model();
    Geometry(true);
    // Read before the commit, which moves the pending handle out of this slot. The same holds for
    // the far geometry further down.
    GrIdObject* next = Held(TRN_GFX_GEOMETRY_NEW);
    TrnLodCommitGeometry(c_, t_);
    EXPECT_EQ(Model(), before);
    EXPECT_EQ(Part0(), next);

    // A far geometry waits for a far material, then the model is rebuilt.
    Geometry(false);
    TrnLodCommitGeometry(c_, t_);
    // The near model stays in place while the far geometry waits, so the chunk always has
    // something to draw during the change of path.
    EXPECT_EQ(Model(), before);
    EXPECT_NE(c_->graphics[TRN_GFX_GEOMETRY_NEW], nullptr);
    Material(false);
    next = Held(TRN_GFX_GEOMETRY_NEW);
    TrnLodCommitGeometry(c_, t_);
    ASSERT_NE(Model(), nullptr);
    EXPECT_FALSE(c_->flags & TRN_CHUNK_MODEL_NEAR);
    EXPECT_EQ(Part0(), next);
}

// A commit consumes the chunk's index list in every case, and the cases differ only in whether the
// list reaches a geometry. It does so even for a far geometry still waiting for its material, but
// not once the chunk itself has turned near.
TEST_F(TrnChunkModel, IndexListsGoToTheFarGeometryOnly) {
    struct Case {
        const char* name;
        bool nearGeometry, nearChunk, material;
        bool kept;  // the list ends up in the geometry
    } cases[] = {
        {"far model", false, false, true, true},
        {"far geometry waiting for its material", false, false, false, true},
        {"near model", true, true, true, false},
        {"chunk turned near", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a chunk without pieces. Handles from the previous case would
        // otherwise count as a finished model or as a matching material.
        for (HandleRecord*& h : c_->graphics)
            if (h)
                HandleClose(h), h = nullptr;
        c_->flags &= ~(TRN_CHUNK_MODEL_NEAR | TRN_CHUNK_NEAR);
        Geometry(c.nearGeometry);
        if (c.material)
            Material(c.nearGeometry);
        if (c.nearChunk)
            c_->flags |= TRN_CHUNK_NEAR;
        Indices();
        c_->flags |= TRN_CHUNK_WANTS_DETAIL | TRN_CHUNK_IN_CHANGED;
        const bool waits = !c.material;
        TrnLodCommitGeometry(c_, t_);
        EXPECT_EQ(c_->indices, nullptr);
        EXPECT_FALSE(c_->flags & (TRN_CHUNK_WANTS_DETAIL | TRN_CHUNK_IN_CHANGED));
        // Without a material no model can be made, so the geometry is still in its NEW slot;
        // otherwise the commit has moved it to the current one.
        auto* g = static_cast<GrGeoset*>(Held(waits ? TRN_GFX_GEOMETRY_NEW : TRN_GFX_GEOMETRY));
        ASSERT_NE(g, nullptr);
        if (c.kept) {
            ASSERT_EQ(GrGeosetGetIndexCount(g), 3u);
            EXPECT_EQ(g->indices[1], 40);
            EXPECT_EQ(GrGeosetGetVertexCount(g), 41u);
        } else {
            // A near geometry keeps the quad indices it was created with. In "chunk turned near"
            // the geometry is a far one that never received a list, so its count stays 0.
            EXPECT_EQ(GrGeosetGetIndexCount(g), c.nearGeometry ? TRN_QUAD_INDICES : 0u);
        }
    }
}

// A committed chunk draws its index list as the model's single part.
TEST_F(TrnChunkModel, TheIndicesDrawAsTheChunksSinglePart) {
    GrModelQueueStartup();
    HGrDevice device = Create();
    Geometry(false);
    Material(false);
    Indices();
    c_->flags |= TRN_CHUNK_WANTS_DETAIL | TRN_CHUNK_IN_CHANGED;
    TrnLodCommitGeometry(c_, t_);
    ASSERT_NE(Model(), nullptr);
    ASSERT_EQ(Model()->parts.size(), 1u);
    HandleRecord* model = c_->graphics[TRN_GFX_MODEL];
    // A camera well back from the chunk, looking at it.
    u32 count = 0;
    const GrSphere* s = GrModelGetSpheres(Model(), &count);
    ASSERT_GE(count, 1u);
    const float target[3] = {s[0].c[0], s[0].c[1], s[0].c[2]};
    const float eye[3] = {target[0], target[1] - 20000.0f, target[2]}, up[3] = {0, 0, 1};
    // The camera and projection are set before GrModelSetView and the render call. The eye is
    // 20000 units from the centre of the model's first sphere along negative y, and the angle
    // 1.5707964 is a quarter turn in radians.
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransLookAt(GR_TRANS_CAMERA, eye, target, up);
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransPerspective(GR_TRANS_PROJECTION, 1.5707964f, 100000);
    GrModelSetView(model);
    // Drops whatever set-up recorded, so the draw count below covers this one render. The records
    // are read after the flush and before the present.
    GrRec().Clear();
    GrDeviceRenderModels(device, 1, &model, 0);
    GrDeviceFlush(device);
    const auto draws = GrRec().Opcode(GR_DDI_BATCH_DRAW_STATIC);
    GrDevicePresent(device);  // the frame's end takes the model off the queue
    ASSERT_EQ(draws.size(), 1u);
    const GrModelPart& part = Model()->parts[0];
    EXPECT_EQ(draws[0].words[1], 0u) << "part 0";
    // Ties the recorded draw to the chunk: the id in the command is that of the model's part, and
    // the next lines show it to be the committed geometry's id too.
    EXPECT_EQ(draws[0].words[2], part.geosetId);
    auto* g = static_cast<GrGeoset*>(Held(TRN_GFX_GEOMETRY));
    EXPECT_EQ(g->IdNumber(), part.geosetId);
    EXPECT_EQ(GrGeosetGetIndexCount(g), 3u);
    // The transforms are global state, so they are put back to identity for the tests that follow.
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransIdentity(GR_TRANS_PROJECTION);
}

TEST_F(TrnChunkModel, RenderKindOnePlacesTheChunkInTheTerrainsTexture) {
    Geometry(false);
    Material(false);
    TrnLodCommitGeometry(c_, t_);
    ASSERT_NE(Model(), nullptr);
    u32 count = 0;
    GrModelGetTextureMatrices(Model(), &count);
    EXPECT_EQ(count, 0u) << "render kind 0";
    // The call runs in a child process, so its abort leaves this test's terrain as it was. The
    // text must appear in the child's error output.
    EXPECT_DEATH(TrnLodSetTextureTransform(c_, t_, c_->graphics[TRN_GFX_MODEL]), "render kind 1");

    t_->texture.renderKind = 1;
    // Only a geometry is offered, with no new material. Committing it to the existing far model is
    // enough to give that model its texture matrix.
    Geometry(false);
    TrnLodCommitGeometry(c_, t_);
    const GrMatrix* m = GrModelGetTextureMatrices(Model(), &count);
    ASSERT_EQ(count, 1u);
    // Chunk (1, 1) of 4 x 5: u' = u / 4 + 1/4 - 1/256, v' = v / 5 + 1/5 - 1/320.
    const float w = 0.25f, h = 0.2f;
    // Column 3 holds the offsets. The step back of w / 64 is half a cell, as a chunk is 32 cells
    // wide: u starts at 0.25 - 0.00390625 = 0.24609375 and v at 0.2 - 0.003125 = 0.196875.
    EXPECT_FLOAT_EQ(m->m[0][0], w);
    EXPECT_FLOAT_EQ(m->m[1][1], h);
    EXPECT_FLOAT_EQ(m->m[2][2], 0.0f);
    EXPECT_FLOAT_EQ(m->m[0][3], 1.0f / 4 - w / 64);
    EXPECT_FLOAT_EQ(m->m[1][3], 0.2f - h / 64);
}

// Each chunk has two edge walls plus one for each centre line it carries, and each wall is a part
// of its own: (2, 1) has 2 + 2 = 4 parts and (1, 2) has 2 + 1 = 3.
TEST_F(TrnChunkModel, DebugWallsFollowTheSetting) {
    struct Case {
        u32 cx, cy;
        u32 walls;
    } cases[] = {
        {0, 0, 2},  // north and west edges only
        {2, 1, 4},  // last column but one and second row: both centre lines
        {1, 2, 3},  // second column: the vertical centre line
        {0, 3, 2},  // last row but one in the first column: none
        {1, 0, 2},  // first row: no vertical centre line
        {2, 4, 2},  // last row: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy);
        TrnChunk* chunk = Chunk(t_, c.cx, c.cy);
        t_->debugChunkLines = 1;
        TrnLodBuildDebugBorders(chunk, t_);
        HandleRecord* lines = chunk->graphics[TRN_GFX_MODEL_SECOND];
        ASSERT_NE(lines, nullptr);
        GrModel* m = GrModelFromHandle(lines);
        EXPECT_EQ(m->parts.size(), c.walls);
        auto* wall = static_cast<GrGeoset*>(GrModelGetPartGeometry(m, 0));
        EXPECT_EQ(GrGeosetGetVertexCount(wall), 192u);
        EXPECT_EQ(GrGeosetGetIndexCount(wall), 384u);
        // A second call with the setting on must leave the handle alone, while a call with it off
        // must empty the slot. The function can therefore be called repeatedly without piling up
        // models.
        TrnLodBuildDebugBorders(chunk, t_);
        EXPECT_EQ(chunk->graphics[TRN_GFX_MODEL_SECOND], lines) << "kept while on";
        t_->debugChunkLines = 0;
        TrnLodBuildDebugBorders(chunk, t_);
        EXPECT_EQ(chunk->graphics[TRN_GFX_MODEL_SECOND], nullptr);
    }
}

TEST(TrnTexLayers, SlotsAreSharedByNameAndMissingFilesGiveWhite) {
    TrnScratchFiles files;
    const std::string path = files.Add("geo-layer-a.dds");
    const TrnBytes src = TrnReadFile(std::string(TRN_FIXTURE_DIR) + "/layer-a.dds");
    TrnWriteFile(path, src.data(), src.size());
    u16 colourA;
    {
        // Reads the expected colour straight from the file, apart from the layer code under test.
        // The record is released in this block, after its colour has been copied out.
        TArray<u8> bloated;
        ASSERT_TRUE(TrnTexFileBloat(src.data(), u32(src.size()), &bloated));
        TrnTexFileRecord r;
        TrnTexFileRecordInit(&r, u"a");
        ASSERT_EQ(TrnTexFileRead(&r, bloated.Ptr(), bloated.Count()), 1);
        colourA = r.colour;
        TrnTexFileRecordRelease(&r);
    }
    // If the fixture's colour were white, a loaded layer could not be told from the white
    // substitute and the colour checks below would prove nothing.
    ASSERT_NE(colourA, 0xFFFF);
    // Replaces just the last three characters, so the two names differ only in the case of the
    // extension.
    const std::u16string a = OsUtf8ToWide(path), upper = OsUtf8ToWide(path.substr(0, path.size() - 3) + "DDS");
    const std::u16string missing = OsUtf8ToWide(path + ".missing");

    TrnTex tex;
    TrnTexCreate(&tex);
    {
        TrnLogLines log(2);
        const char16_t* names[4] = {a.c_str(), missing.c_str(), upper.c_str(), missing.c_str()};
        TrnTexSetLayers(&tex, 4, names);
        // Counts exact matches of the log line. Layers 1 and 3 name the same missing file, and
        // sharing a slot means one load attempt and so one message.
        u32 failed = 0;
        for (const std::string& l : log.lines)
            failed += l == "Terrain texture '" + path + ".missing' failed to load.Solid texture substituted.";
        EXPECT_EQ(failed, 1u) << "one slot for both layers";
    }
    // The list has one entry per layer, not per distinct file, so shared slots appear in it more
    // than once.
    ASSERT_EQ(tex.layerSlots.Count(), 4u);
    EXPECT_EQ(tex.layerSlots[0], tex.layerSlots[2]) << "names differ only in case";
    EXPECT_EQ(tex.layerSlots[1], tex.layerSlots[3]);
    const u16 colours[4] = {colourA, 0xFFFF, colourA, 0xFFFF};
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(tex.layerColours[k], colours[k]) << "layer " << k;
    // Two slots after the transparent one in an atlas for four layers (4 x 2).
    EXPECT_EQ(tex.atlas.columns, 4u);
    EXPECT_EQ(tex.atlas.rows, 2u);
    // In a four-column atlas slot s starts at u = s / 4. The loaded file is in slot 1 and the
    // missing one in slot 2, in order of first use.
    EXPECT_EQ(tex.layerSlots[0]->file.atlasU, 0.25f);
    EXPECT_EQ(tex.layerSlots[1]->file.atlasU, 0.5f);

    // Set again: cached slots are not loaded again.
    TrnTexSlot* kept = tex.layerSlots[1];
    {
        TrnLogLines log(0);
        const char16_t* names[2] = {missing.c_str(), a.c_str()};
        TrnTexSetLayers(&tex, 2, names);
        // The streamed text is evaluated only when the check fails, that is when there is at least
        // one line, so an empty list is never indexed.
        EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    }
    // The missing file has moved from layer 1 to layer 0 and still has the same slot object, so
    // slots are found by name and not by position.
    EXPECT_EQ(tex.layerSlots[0], kept);
    EXPECT_EQ(tex.layerColours[1], colourA);
    TrnTexDestroy(&tex);
}

TEST(TrnTexLayers, NoListOrTooLongAListGivesOneWhiteLayer) {
    std::vector<std::u16string> names;
    for (u32 k = 0; k < 64; ++k)
        names.push_back(u"geo-none-" + OsUtf8ToWide(std::to_string(k)));
    std::vector<const char16_t*> ptrs;
    for (const std::u16string& n : names)
        ptrs.push_back(n.c_str());
    // The atlas needs one slot more than there are layers, for the transparent slot 0. No list
    // gives one white layer and 2 x 1 slots; 63 layers fill 8 x 8 exactly; 64 would need 65, so
    // the whole list is refused instead of being cut short.
    struct Case {
        u32 count;
        u32 layers, columns, rows;
        bool refused;
    } cases[] = {
        {0, 1, 2, 1, false},
        {63, 63, 8, 8, false},
        {64, 1, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TrnTerrain* t = Blank(32, 32);
        ASSERT_NE(t, nullptr);
        TrnTex& tex = t->texture;
        TrnLogLines log;
        TrnTexSetLayers(&tex, c.count, ptrs.data());
        u32 count = 0;
        TrnTexGetLayerColours(t, &count);
        EXPECT_EQ(count, c.layers);
        EXPECT_EQ(tex.atlas.columns, c.columns);
        EXPECT_EQ(tex.atlas.rows, c.rows);
        bool refusedLine = false;
        for (const std::string& l : log.lines)
            refusedLine = refusedLine || l == "Terrain: 64 texture layers are too many; the ground is drawn white.";
        EXPECT_EQ(refusedLine, c.refused);
        // With 63 names each layer keeps a slot under its own missing file's name, so the built-in
        // name is expected only where the single white layer replaces the list.
        if (c.count != 63) {
            EXPECT_EQ(std::u16string(tex.layerSlots[0]->file.name), u"SolidWhite");
            EXPECT_EQ(tex.layerColours[0], 0xFFFF);
        }
        // The atlas: slot 0 fully transparent, every layer's (white) tile in
        // its slot, down to the last of 6 levels.
        ASSERT_NE(tex.atlasTexture, nullptr);
        auto* atlas = static_cast<CIGrTexture2dData*>(GrTextureRefFromHandle(tex.atlasTexture)->data);
        ASSERT_EQ(atlas->format, IMG_FMT_DXT3);
        EXPECT_EQ(atlas->size.width, 256 * c.columns);
        EXPECT_EQ(atlas->size.height, 256 * c.rows);
        ASSERT_NE(atlas->pixels, nullptr);
        static const u8 kClear[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
        static const u8 kWhite[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
        for (u32 level : {0u, 5u}) {
            // A tile is 256 texels wide and a block covers 4, which gives 64 blocks at level 0 and
            // 2 at level 5. For 63 layers the loop visits slots 0, 21, 42 and 63, so the last one
            // is included.
            const u32 tileBlocks = 64 >> level, rowBlocks = tileBlocks * c.columns;
            for (u32 s = 0; s < tex.layerSlots.Count() + 1; s += c.count == 63 ? 21 : 1) {
                // The last block of the slot's tile.
                const u32 bx = (s % c.columns + 1) * tileBlocks - 1, by = (s / c.columns + 1) * tileBlocks - 1;
                // Blocks are 16 bytes each, stored row by row across the whole atlas. For slot 63
                // at level 5 both block coordinates are 15 with 16 blocks to a row, so the index
                // is 255, the last block of that level.
                const u8* block = atlas->pixels[level] + 16 * (by * rowBlocks + bx);
                EXPECT_EQ(std::memcmp(block, s ? kWhite : kClear, 16), 0) << "slot " << s << " level " << level;
            }
        }
        TrnDestroy(t);
    }
}

// Scaling brings the brightest channel to 38 whether it starts at 255 or 20, and keeps the ratios
// between channels. Dark colours are thus raised as well: green 20 becomes 38 and red 10 becomes
// 19, which rounds to 2 of 31.
TEST(TrnTexSettings, ShadeColoursFromRgbAreDimmedToOneBrightestChannel) {
    struct Case {
        u8 r, g, b;
        u16 rgb565;
    } cases[] = {
        {255, 255, 255, 5 << 11 | 9 << 5 | 5},  // 38 each: (38 x 31 + 128) / 255 = 5, x 63: 9
        {255, 0, 0, 5 << 11},
        {10, 20, 0, 2 << 11 | 9 << 5},          // 19, 38, 0
        {0, 0, 0, 0},                           // black stays black
    };
    for (const Case& c : cases) {
        TrnTerrain* t = Blank(32, 32);
        ASSERT_NE(t, nullptr);
        TrnTexSetShadeColourRgb(&t->texture, c.r, c.g, c.b);
        // The multiplication repeats the 16-bit colour in both halves of the word: white gives
        // 0x2925 and is stored as 0x29252925.
        EXPECT_EQ(t->texture.shadeColour, u32(c.rgb565) * 0x10001u) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        TrnDestroy(t);
    }
}

TEST(TrnTexSettings, RenderKindAndMapTexture) {
    TrnTerrain* t = Blank(32, 32);
    ASSERT_NE(t, nullptr);
    HandleRecord* texture = GrBuildColorTexture(0xFF102030);
    // The data pointer is taken while this handle is still open. Comparing data instead of handles
    // holds even if the terrain refers to the texture through a handle of its own.
    CIGrTextureData* data = GrTextureRefFromHandle(texture)->data;
    TrnTexSetMapTexture(t, texture);
    HandleClose(texture);  // the terrain holds its own
    ASSERT_NE(t->texture.mapTexture, nullptr);
    EXPECT_EQ(GrTextureRefFromHandle(t->texture.mapTexture)->data, data);
    TrnTexSetRenderKind(t, 1);
    EXPECT_EQ(t->texture.renderKind, 1);
    TrnTexSetMapTexture(t, nullptr);
    EXPECT_EQ(t->texture.mapTexture, nullptr);
    t->kind = 1;
    EXPECT_DEATH(TrnTexSetRenderKind(t, 2), "kind == 0");
    // Put back to the value that the first render kind call needed, so the terrain is destroyed in
    // the state it was created in. The refused call ran in a child process and changed nothing
    // here.
    t->kind = 0;
    TrnDestroy(t);
}
