/*
 * Checks footprint building and storage on a terrain whose heights come from a formula, so
 * expected values can be worked out apart from the code under test. The fixture replaces the
 * altitude, ground-type and upload hooks, then most tests lay footprints through the module and
 * read vertices, indices and counts back from its cell states. Two tests build single pieces
 * directly, and one of them hands its pieces to an external Python script for judgement. The
 * ground type reaches the module through a file-level variable, so a test must set it before the
 * step it applies to.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "Engine/AgentView/AvFootprint.h"
#include "tests/Engine/AgentView/AvFakes.h"

namespace AvFootprintTest {

// The oracle's terrain: piecewise linear over 96-unit squares split along
// their rising diagonal.
double Height(double i, double j) {
    // i and j are grid indices, not world units. The waves tilt neighbouring triangles
    // differently, so a piece left uncut across an edge would not lie on the surface.
    return 30.0 * std::sin(0.9 * i + 0.3 * j) + 20.0 * std::cos(0.7 * j - 0.2 * i) + 5.0 * i;
}

// Finds the square with floor, then interpolates over the triangle that holds the point. For (70,
// 20), u is 0.73 and v is 0.21, so the corner (i + 1, j) is used. On the diagonal, where u equals
// v, both formulas reduce to h00 + u * (h11 - h00), so the halves meet without a step. Floor
// rather than truncation keeps negative positions right: x = -26 lies in square -1 with u = 0.73.
float TerrainAltitude(const AvGroundPos* p, float) {
    const double i = std::floor(double(p->x) / 96.0), j = std::floor(double(p->y) / 96.0);
    const double u = double(p->x) / 96.0 - i, v = double(p->y) / 96.0 - j;
    const double h00 = Height(i, j), h11 = Height(i + 1, j + 1);
    if (v <= u) {
        const double h10 = Height(i + 1, j);
        return float(h00 + u * (h10 - h00) + v * (h11 - h10));
    }
    const double h01 = Height(i, j + 1);
    return float(h00 + v * (h01 - h00) + u * (h11 - h01));
}

// The hook lambdas capture nothing, so state they share with the tests has to live at file level.
u32 s_groundType = 4;
u32 s_uploads = 0;

class AvFootprintTest : public testing::Test {
protected:
    // The fakes member is already constructed here, so the copy taken from AvWorld() keeps its
    // other hooks and only two are replaced. Initialize runs last, with every hook in place.
    void SetUp() override {
        world = AvWorld();
        world.altitudeAt = TerrainAltitude;
        world.groundType = [](const AvGroundPos*) { return s_groundType; };
        AvWorldInstall(&world);
        ops = AvFootprintOpsGet();
        ops.upload = [](HandleRecord*, const void*, u32, u32, const u16*, u32, const float*,
                        const float*) { ++s_uploads; };
        AvFootprintInstall(&ops);
        s_groundType = 4;
        s_uploads = 0;
        AvFootprintInitialize();
    }
    // The model count is taken after the shutdown, so it covers the module's own handles as well
    // as any a test collected and did not close.
    void TearDown() override {
        AvFootprintShutdown();
        EXPECT_EQ(FakeModelsAlive(), 0u);
        AvFootprintInstall(nullptr);
    }
    // A footprint facing +x on the terrain.
    void Step(float x, float y, float size = 1.0f, u32 plane = 0, u32 variant = 2) {
        const AvGroundPos at = {x, y, plane, nullptr};
        // Spacing is measured in 3D: the feet stay level.
        const float foot[3] = {x, y, 0};
        const float facing[3] = {1, 0, 0};
        AvFootprintAdd(at, foot, facing, size, variant);
    }
    // Sums over the cells, so a test need not know which cell a footprint landed in.
    u32 Stamps() {
        u32 n = 0;
        for (u32 i = 0; i < AvFootprintCellCount(); ++i)
            n += AvFootprintGetCell(i).stamps;
        return n;
    }
    // Valid only for cells in the plain layout. With the shader path on, the buffer holds
    // AvFootprintVertexLit and must be read as that type.
    static const AvFootprintVertex* Vertices(const AvFootprintCellState& c) {
        return reinterpret_cast<const AvFootprintVertex*>(c.vertices);
    }
    AvFakeScope fakes;
    AvWorldOps world;
    AvFootprintOps ops;
};

TEST_F(AvFootprintTest, RandomFootprintsMatchTheShapelyOracle) {
    // A fixed seed repeats the same sequence of draws, so a failing k can be run again. Adding or
    // moving a draw changes all the cases after it.
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const std::string path = testing::TempDir() + "av_footprints.txt";
    FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    u32 written = 0;
    for (u32 k = 0; k < 1000; ++k) {
        float p[3] = {unit(rng) * 6000.0f - 3000.0f, unit(rng) * 6000.0f - 3000.0f, 0.0f};
        float angle = unit(rng) * 6.2831853f;
        // Every tenth sits on grid points and faces along an axis, where
        // corners fall on the cut lines.
        if (k % 10 == 0) {
            // x snaps to the square edges and y to edges or half-way lines. The angle steps
            // through quarter turns: k = 30 gives 3 * 90 = 270 degrees.
            p[0] = std::round(p[0] / 96.0f) * 96.0f;
            p[1] = std::round(p[1] / 48.0f) * 48.0f;
            angle = float(k / 10 % 4) * 1.5707964f;
        }
        const AvGroundPos at = {p[0], p[1], 0, nullptr};
        p[2] = TerrainAltitude(&at, 0);
        // Before scaling to unit length, the normal leans at most 0.4 sideways for each unit of
        // -z, so n[2] stays negative in all cases.
        float n[3] = {unit(rng) * 0.8f - 0.4f, unit(rng) * 0.8f - 0.4f, -1.0f};
        const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& c : n)
            c /= nl;
        const float w[3] = {std::cos(angle), std::sin(angle), 0.0f};
        const float size = 0.3f + unit(rng) * 7.7f;
        // The variant changes with each k and the half with every fourth, so eight cases in a row
        // cover all the pairs. For k = 6 they are variant 2 and half 1.
        const u32 variant = k % 4, half = k / 4 % 2;
        AvFootprintPiece piece;
        ASSERT_TRUE(AvFootprintBuild(n, variant, p, w, size, half, &piece));
        // Nine significant digits are enough to read back the same float, so the script judges the
        // exact input and output rather than rounded ones.
        std::fprintf(out, "fp %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %u %u\n", p[0],
                     p[1], p[2], n[0], n[1], n[2], w[0], w[1], w[2], size, variant, half);
        for (u32 i = 0; i < piece.vertexCount; ++i) {
            const AvFootprintVertex& v = piece.vertices[i];
            std::fprintf(out, "v %.9g %.9g %.9g %.9g %.9g\n", v.x, v.y, v.z, v.s, v.t);
        }
        // The indices are written as triangles, so their count must divide by three, and each must
        // name an existing vertex before the script can look it up.
        ASSERT_EQ(piece.indexCount % 3, 0u);
        for (u32 i = 0; i < piece.indexCount; i += 3) {
            for (u32 c = 0; c < 3; ++c)
                ASSERT_LT(piece.indices[i + c], piece.vertexCount);
            std::fprintf(out, "i %u %u %u\n", piece.indices[i], piece.indices[i + 1],
                         piece.indices[i + 2]);
        }
        // The tangent frame: across the width (mirrored for 1 and 3) and
        // against the length.
        const float dot = piece.tangent[0] * -w[1] + piece.tangent[1] * w[0];
        EXPECT_EQ(variant == 1 || variant == 3, n[2] < 0 ? dot > 0 : dot < 0) << k;
        std::fprintf(out, "end\n");
        ++written;
    }
    // Closing flushes the buffered text. The script must not start before this, or it could read a
    // cut-off file.
    std::fclose(out);
    // Error output is joined to the normal output, so a script failure appears in the test
    // message.
    const std::string command =
        std::string(AV_PYTHON) + " " + AV_FOOTPRINT_ORACLE + " " + path + " 2>&1";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string answer;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, run))
        answer += buffer;
    const int status = pclose(run);
    EXPECT_EQ(status, 0) << answer;
    // Comparing the count as well as the exit status catches a script that stopped early or
    // skipped cases.
    EXPECT_EQ(answer, "ok " + std::to_string(written) + "\n");
    // After a failure the input file stays, so the script can be run on it by hand.
    if (status == 0)
        std::remove(path.c_str());
}

TEST_F(AvFootprintTest, OnePieceInsideASquareTwoAcrossItsDiagonal) {
    const struct {
        float x, y;
        u32 vertices, triangles;
    } rows[] = {
        {70, 20, 4, 2},   // below the diagonal of square (0, 0)
        {20, 70, 4, 2},   // above it
        {48, 48, 6, 4},   // across it: two quadrilaterals
        {-26, 20, 4, 2},  // square (-1, 0)
    };
    for (const auto& r : rows) {
        const float n[3] = {0, 0, -1}, w[3] = {1, 0, 0};
        const AvGroundPos at = {r.x, r.y, 0, nullptr};
        const float p[3] = {r.x, r.y, TerrainAltitude(&at, 0)};
        AvFootprintPiece piece;
        ASSERT_TRUE(AvFootprintBuild(n, 2, p, w, 1.0f, 0, &piece));
        EXPECT_EQ(piece.vertexCount, r.vertices) << r.x << "," << r.y;
        EXPECT_EQ(piece.indexCount, r.triangles * 3) << r.x << "," << r.y;
    }
}

TEST_F(AvFootprintTest, SpacingPlaneGroundAndBounds) {
    // The last two columns are independent: a step may leave no stamp and still become the
    // position from which the next spacing is measured. That happens for refused ground, another
    // plane and size 0, but not for steps that are too close or off the map.
    const struct {
        const char* name;
        float dx;       // of the second step from the first at (1000, 1000)
        u32 plane;      // of the second step
        u32 ground;     // of the second step
        float size;     // of the second step
        u32 stamps;     // after both
        bool moves;     // the second step becomes the last position
    } rows[] = {
        {"2.9 apart", 2.9f, 0, 4, 1, 1, false},
        {"3.0 apart", 3.0f, 0, 4, 1, 2, true},
        {"ground 8", 5, 0, 8, 1, 1, true},
        {"ground 12", 5, 0, 12, 1, 1, true},
        {"ground 28", 5, 0, 28, 1, 1, true},
        {"ground 40", 5, 0, 40, 1, 1, true},
        {"ground 24", 5, 0, 24, 1, 2, true},
        {"plane 1", 5, 1, 4, 1, 1, true},
        // 7 x size past the map's edge at 7680.
        {"beyond the map", 6675, 0, 4, 1, 1, false},
        {"no size", 5, 0, 4, 0, 1, true},
    };
    for (const auto& r : rows) {
        // Restarting clears the stamps and the last position. Otherwise the first step of the next
        // row could fall within 3 units of the last one and be refused, which the assertion after
        // it would show.
        AvFootprintShutdown();
        AvFootprintInitialize();
        s_groundType = 4;
        Step(1000, 1000);
        ASSERT_EQ(Stamps(), 1u) << r.name;
        s_groundType = r.ground;
        Step(1000 + r.dx, 1000, r.size, r.plane);
        EXPECT_EQ(Stamps(), r.stamps) << r.name;
        // Exact comparison works because Step received the same float expression.
        EXPECT_EQ(AvFootprintLastPosition()[0], r.moves ? 1000 + r.dx : 1000.0f) << r.name;
    }
}

TEST_F(AvFootprintTest, TextureHalfByGroundWithoutTheShader) {
    const struct {
        u32 ground;
        float t0, t1;
    } rows[] = {{24, 0, 0.5f}, {44, 0, 0.5f}, {48, 0, 0.5f}, {4, 0.5f, 1}, {0, 0.5f, 1}};
    ASSERT_EQ(AvFootprintShaderFlag(), 0u);
    float x = 70;
    for (const auto& r : rows) {
        s_groundType = r.ground;
        Step(x, 20);
        // Moving by one whole square keeps the footprint at the same place within its square,
        // below the diagonal. Each step therefore adds one uncut piece, and the last four vertices
        // belong to it.
        x += 96;
        const AvFootprintCellState c = AvFootprintGetCell(0);
        for (u32 i = c.vertexCount - 4; i < c.vertexCount; ++i) {
            // An uncut piece has only corner vertices, so t takes just the two end values of its
            // half and can be compared exactly.
            const float t = Vertices(c)[i].t;
            EXPECT_TRUE(t == r.t0 || t == r.t1) << r.ground << " t " << t;
        }
    }
}

// With the shader path: 56-byte vertices with the ground normal and the
// tangent frame scaled by the ground's intensity, and the ground's texture
// half.
TEST_F(AvFootprintTest, TheShaderLayoutCarriesTheTangentFrame) {
    // The hook is changed between shutdown and initialize, and the flag is asserted before any
    // buffer is read in the wider layout.
    AvFootprintShutdown();
    ops.shaderPath = []() -> u32 { return 1; };
    AvFootprintInstall(&ops);
    AvFootprintInitialize();
    ASSERT_EQ(AvFootprintShaderFlag(), 1u);
    // The halves differ from the table without the shader: ground 4 uses the lower half here and
    // ground 48 the upper. Ground 0 has intensity 0, so its footprint is still laid but its
    // tangent frame is zero.
    const struct {
        u32 ground;
        float intensity;
        float t0, t1;
    } rows[] = {{4, 1.0f, 0, 0.5f},    {24, 0.1f, 0, 0.5f}, {44, 0.15f, 0, 0.5f},
                {48, 4.0f, 0.5f, 1},   {60, 1.0f, 0, 0.5f}, {0, 0.0f, 0, 0.5f}};
    float x = 70;
    for (const auto& r : rows) {
        s_groundType = r.ground;
        Step(x, 20, 2.0f);
        x += 96;
        const AvFootprintCellState c = AvFootprintGetCell(0);
        ASSERT_EQ(c.format, u32(AV_FOOTPRINT_FORMAT_SHADER));
        const auto* v = reinterpret_cast<const AvFootprintVertexLit*>(c.vertices);
        for (u32 i = c.vertexCount - 4; i < c.vertexCount; ++i) {
            // Facing +x on flat ground (normal -z): side (0, -7) x 2 wide,
            // forward (14, 0) x 2 long, before the intensity.
            EXPECT_EQ(v[i].normal[2], -1.0f);
            EXPECT_NEAR(v[i].tangent[1], -7.0f * r.intensity, 1e-5f) << r.ground;
            EXPECT_NEAR(v[i].bitangent[0], -14.0f * r.intensity, 1e-5f) << r.ground;
            EXPECT_TRUE(v[i].t == r.t0 || v[i].t == r.t1) << r.ground << " t " << v[i].t;
            const AvGroundPos at = {v[i].x, v[i].y, 0, nullptr};
            // Vertices sit one unit off the terrain towards -z, the side the ground normal points
            // to.
            EXPECT_NEAR(v[i].z, TerrainAltitude(&at, 0) - 1, 1e-3f);
        }
    }
}

TEST_F(AvFootprintTest, TheLeastRecentlyDrawnCellGoesFirst) {
    // 256 cells, 16 a row, made in order; then the eye over the first.
    Fake().bounds[2] = 1e6f;
    // The usual edge at 7680 would refuse most of these steps, since the grid reaches 16 * 3072 =
    // 49152.
    Fake().bounds[3] = 1e6f;
    for (i32 k = 0; k < 256; ++k)
        Step(float(k % 16) * 3072 + 1000, float(k / 16) * 3072 + 1000, 0.5f);
    ASSERT_EQ(AvFootprintCellCount(), 256u);
    const AvFootprintCellState first = AvFootprintGetCell(0), second = AvFootprintGetCell(1),
                               third = AvFootprintGetCell(2);
    const float eye[3] = {float(first.cx) * 3072 + 100, float(first.cy) * 3072 + 100, -200};
    const float dir[2] = {1, 0};
    AvCameraSet(eye, dir);
    TArray<HGrModel> list;
    // Collecting is what marks cells as drawn. Cell (2, 0), the third made, is not collected and
    // so becomes the oldest undrawn one.
    AvFootprintCollect(&list);
    // Cells (0, 0), (1, 0), (0, 1) and (1, 1) are around the eye.
    EXPECT_EQ(list.Count(), 4u);
    // The list holds handles that the caller must close, or the model count in TearDown would not
    // reach zero.
    for (HGrModel m : list)
        HandleClose(m);
    // 50000 / 3072 is 16.3, so this step needs the new cell (16, 16) while 256 already exist. One
    // has to go, and the count stays the same.
    Step(50000, 50000, 0.5f);
    ASSERT_EQ(AvFootprintCellCount(), 256u);
    for (u32 i = 0; i < 256; ++i) {
        const AvFootprintCellState c = AvFootprintGetCell(i);
        EXPECT_FALSE(c.cx == third.cx && c.cy == third.cy) << "the undrawn third cell stays";
    }
    bool firstKept = false, secondKept = false;
    for (u32 i = 0; i < 256; ++i) {
        const AvFootprintCellState c = AvFootprintGetCell(i);
        firstKept |= c.cx == first.cx && c.cy == first.cy;
        secondKept |= c.cx == second.cx && c.cy == second.cy;
    }
    EXPECT_TRUE(firstKept);
    EXPECT_TRUE(secondKept);
    // The new cell is found at the end of the order, behind the cells that were kept.
    const AvFootprintCellState last = AvFootprintGetCell(255);
    EXPECT_EQ(last.cx, i32(std::floor(50000 / 3072.0)));
    const float zero[3] = {0, 0, 0};
    // The camera is not part of the fixture's own state, so it is put back by hand.
    AvCameraSet(zero, dir);
}

TEST_F(AvFootprintTest, AFullCellRecyclesItsOldestFootprints) {
    // One footprint of 4 vertices in each 96-unit square, below the
    // square's diagonal; 128 fill the cell.
    auto at = [](u32 k) { return std::pair<float, float>(float(k % 32) * 96 + 70, float(k / 32 % 32) * 96 + 20); };
    for (u32 k = 0; k < 128; ++k)
        Step(at(k).first, at(k).second);
    ASSERT_EQ(AvFootprintCellCount(), 1u);
    AvFootprintCellState c = AvFootprintGetCell(0);
    // 128 footprints of 4 vertices and 6 indices give 512 and 768, the sizes that must then hold
    // steady while slots are reused.
    EXPECT_EQ(c.vertexCount, 512u);
    EXPECT_EQ(c.indexCount, 768u);
    for (u32 k = 128; k < 128 + 70; ++k) {
        Step(at(k).first, at(k).second);
        c = AvFootprintGetCell(0);
        ASSERT_EQ(c.vertexCount, 512u);
        ASSERT_EQ(c.stamps, 128u);
        ASSERT_EQ(c.indexCount, 768u);
        // The newest footprint took the slots of the oldest.
        const u32 slot = (k - 128) % 128 * 4;
        // Opposite corners average to the foot.
        EXPECT_NEAR((Vertices(c)[slot].x + Vertices(c)[slot + 2].x) / 2, at(k).first, 1e-3f) << k;
        EXPECT_NEAR((Vertices(c)[slot].y + Vertices(c)[slot + 2].y) / 2, at(k).second, 1e-3f) << k;
        // Its two triangles come last and name those slots.
        for (u32 i = c.indexCount - 6; i < c.indexCount; ++i) {
            EXPECT_GE(c.indices[i], slot);
            EXPECT_LT(c.indices[i], slot + 4);
        }
    }
    // After 70 replacements no triangle may still point outside the vertex buffer.
    for (u32 i = 0; i < c.indexCount; ++i)
        ASSERT_LT(c.indices[i], c.vertexCount);
}

TEST_F(AvFootprintTest, StrangeInputsAreRefused) {
    const float nan = std::nanf("");
    const struct {
        float x, size;
        float facing[3];
    } rows[] = {
        {1000, 1, {0, 0, 1}},      // facing straight down: no forward
        {nan, 1, {1, 0, 0}},       // no position
        {1000, nan, {1, 0, 0}},    // no size
        {1000, 1e30f, {1, 0, 0}},  // beyond the map
        {1000, 200, {1, 0, 0}},    // larger than a cell's buffer
    };
    float y = 1000;
    for (const auto& r : rows) {
        // The call is made directly because Step always faces +x.
        const AvGroundPos g = {r.x, y, 0, nullptr};
        const float foot[3] = {r.x, y, 0};
        AvFootprintAdd(g, foot, r.facing, r.size, 0);
        // Ten units between rows exceed the 3-unit spacing, so closeness cannot be what refuses a
        // row.
        y += 10;
    }
    for (u32 i = 0; i < AvFootprintCellCount(); ++i) {
        const AvFootprintCellState c = AvFootprintGetCell(i);
        for (u32 k = 0; k < c.vertexCount; ++k)
            ASSERT_TRUE(std::isfinite(Vertices(c)[k].x));
    }
    EXPECT_EQ(Stamps(), 0u);
}

}  // namespace AvFootprintTest
