/*
 * Builds quads, image quads, nine-part grids, outlines and materials through the FrModel functions
 * and compares the recorded graphics objects with exact numbers. The functions return handles;
 * ModelOf and MaterialOf lead from a handle to the recorded vertices, indices, textures and flags,
 * and RowOf gives a model as one line of text. Positions grow upwards while texture v grows
 * downwards, so the lower vertices carry the larger v. The tests close the handles they receive,
 * and read a model's data before closing it.
 */
#include <cmath>
#include <vector>

#include "tests/Engine/Frame/FrGrTestKit.h"

using namespace frtest;

namespace {

class FrModelTest : public GraphicsTest {
protected:
    // Returns a reference into the model's first geoset, so use it before the model is closed.
    static const std::vector<float>& Vertices(HGrModel m) {
        return ModelOf(m)->geosets.at(0)->vertices;
    }
    // A vertex is five floats, x, y, z, u and v, so field 4 of vertex 2 is element 14. The result
    // follows the order of the vertices asked for.
    static std::vector<float> Column(HGrModel m, int field, std::vector<int> which) {
        std::vector<float> out;
        for (int i : which)
            out.push_back(Vertices(m)[i * 5 + field]);
        return out;
    }
};

// The translation pushed before the build shows in the row, [100 50 110 70], but not in the
// vertices, which stay at 0 to 10 and 0 to 20. The model thus keeps the transform that was current
// when it was built, even after the pop.
TEST_F(FrModelTest, QuadCornersIndicesTagLayerAndTransform) {
    HGrMaterial mat = FrGr().buildColorMaterial(0x11223344, 992);
    float shift[3] = {100, 50, 0};
    FrGr().transPush(2);
    FrGr().transTranslate(2, shift);
    HGrModel m = FrModelQuad({0, 0, 10, 20}, {0.1f, 0.2f}, {0.3f, 0.4f}, mat);
    FrGr().transPop(2, 1);
    // Closed before the checks on purpose: the model must hold the material by itself, since the
    // row below still prints its colour.
    HandleClose(mat);

    const std::vector<float> expected = {0,  0,  0, 0.1f, 0.4f, 10, 0,  0, 0.3f, 0.4f,
                                         0,  20, 0, 0.1f, 0.2f, 10, 20, 0, 0.3f, 0.2f};
    EXPECT_EQ(Vertices(m), expected);
    RecGeoset* g = ModelOf(m)->geosets[0];
    EXPECT_EQ(g->format, 0x101u);
    EXPECT_EQ(g->indices, (std::vector<u16>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(RowOf(m), "frme 6 [100 50 110 70] uv(0.1 0.4)-(0.3 0.2) #11223344");
    HandleClose(m);
}

// Sampling from texel centres keeps filtering from blending in texels beyond the chosen part. For
// 64 texels, u runs from 0.5 / 64 to 63.5 / 64. The target rectangle is given as edges, but the
// texture part as position and size: {16, 8, 32, 16} spans 16 to 48 and 8 to 24.
TEST_F(FrModelTest, ImageQuadInsetsHalfATexel) {
    HGrModel whole = FrModelImageQuad({0, 0, 64, 64}, u"ui\\box.tex", 64, 64, {0, 0, 64, 64}, 7, 0);
    EXPECT_EQ(RowOf(whole), "frme 6 [0 0 64 64] uv(0.0078125 0.992188)-(0.992188 0.0078125) ui\\box.tex");
    EXPECT_EQ(Column(whole, 3, {0, 1}), (std::vector<float>{0.5f / 64, 63.5f / 64}));
    // A part of a 128 x 32 texture: x 16..48, y 8..24.
    HGrModel part = FrModelImageQuad({0, 0, 32, 16}, u"ui\\box.tex", 128, 32, {16, 8, 32, 16}, 7, 0);
    EXPECT_EQ(Column(part, 3, {0, 1}), (std::vector<float>{16.5f / 128, 47.5f / 128}));
    // Vertex 2 is the upper left corner and takes the smaller v; vertex 0 lies below it.
    EXPECT_EQ(Column(part, 4, {2, 0}), (std::vector<float>{8.5f / 32, 23.5f / 32}));
    HandleClose(whole);
    HandleClose(part);
}

// The stage flags gain 0x12, so 0x1 becomes 0x13, except that 0x100000 stays as given. Of the
// blends tried, 13 alone yields a nonzero sort value.
TEST_F(FrModelTest, MaterialStageFlagsAndSortValue) {
    struct Case {
        u32 blend, flags, wantFlags, wantSort;
    } cases[] = {
        {7, 0, 0x12, 0},
        {12, 0x1, 0x13, 0},
        {13, 0, 0x12, 12},
        {7, 0x100000, 0x100000, 0},
    };
    for (const Case& c : cases) {
        HGrMaterial m = FrModelMaterial(u"a.tex", c.blend, c.flags);
        RecMaterial* rm = MaterialOf(m);
        EXPECT_EQ(rm->stageValues, std::vector<u32>{c.blend});
        EXPECT_EQ(rm->stageFlags, std::vector<u32>{c.wantFlags}) << c.flags;
        EXPECT_EQ(rm->flags, 0x3E0u);
        EXPECT_EQ(rm->sort, c.wantSort);
        HandleClose(m);
    }
    // The image builders add 0x180.
    HGrModel q = FrModelImageQuad({0, 0, 1, 1}, u"a.tex", 4, 4, {0, 0, 4, 4}, 7, 0x1);
    // 0x193 is the caller's 0x1 with 0x12 from the material and 0x180 from the image builder.
    EXPECT_EQ(ModelOf(q)->materials[0]->stageFlags, std::vector<u32>{0x193});
    HandleClose(q);
}

// Names that differ only in case share one texture, so three materials cause two loads. The flush
// makes the next request load again even though earlier materials still hold the texture.
TEST_F(FrModelTest, TextureLoadedOncePerNameUntilFlushed) {
    HGrMaterial a = FrModelMaterial(u"Art\\Frame.tex", 7, 0);
    HGrMaterial b = FrModelMaterial(u"ART\\frame.TEX", 7, 0);
    HGrMaterial c = FrModelMaterial(u"art\\other.tex", 7, 0);
    EXPECT_EQ(Rec().textureLoads, 2u);
    EXPECT_EQ(MaterialOf(a)->textures[0], MaterialOf(b)->textures[0]);
    FrModelFlushCache();
    HGrMaterial d = FrModelMaterial(u"art\\frame.tex", 7, 0);
    EXPECT_EQ(Rec().textureLoads, 3u);
    for (HGrMaterial m : {a, b, c, d})
        HandleClose(m);
}

TEST_F(FrModelTest, MissingTextureIsFatal) {
    Rec().missingTexture = "gone.tex";
    EXPECT_FR_FATAL(FrModelMaterial(u"gone.tex", 7, 0), "FrModel");
}

// When both insets fit, they keep their size and the middle takes the rest. When they do not, the
// two inner cuts meet where the insets' ratio puts them: 12 and 4 in a width of 10 meet at 10 * 12
// / 16 = 7.5, with u at 7.5 / 48 and 1 - 2.5 / 48.
TEST_F(FrModelTest, NineGridCuts) {
    const float h = 0.5f / 48;
    // Maps a texel position into the range inset by half a texel at both ends. The vectors are
    // compared exactly, so rewriting these formulas in another equivalent form can fail through
    // rounding.
    auto cut = [&](float i) { return h + (1 - 2 * h) * i / 48; };
    struct Case {
        const char* what;
        FrRect rect;
        FrInsets insets;
        std::vector<float> xs, us;
    } cases[] = {
        {"roomy", {0, 0, 100, 60}, {8, 8, 12, 8}, {0, 8, 88, 100},
         {h, cut(8), h + (1 - 2 * h) * (1 - 12.0f / 48), 1 - h}},
        {"thirds stretch only the middle", {0, 0, 100, 60}, {16, 16, 16, 16}, {0, 16, 84, 100},
         {h, cut(16), h + (1 - 2 * h) * (1 - 16.0f / 48), 1 - h}},
        {"squeezed cuts at the ratio point", {0, 0, 10, 60}, {8, 8, 8, 8}, {0, 5, 5, 10},
         {h, 5.0f / 48, 1 - 5.0f / 48, 1 - h}},
        {"squeezed unequal", {0, 0, 10, 60}, {12, 8, 4, 8}, {0, 7.5f, 7.5f, 10},
         {h, 7.5f / 48, 1 - 2.5f / 48, 1 - h}},
        {"backwards mirrors the insets", {100, 0, 0, 60}, {8, 8, 12, 8}, {100, 92, 12, 0},
         {h, cut(8), h + (1 - 2 * h) * (1 - 12.0f / 48), 1 - h}},
    };
    for (const Case& c : cases) {
        HGrModel m = FrModelNineGrid(c.rect, c.insets, u"grid.tex", 48, 48, 7, 0);
        // The 16 vertices lie in rows of four: 0 to 3 give the x cuts of the first row, 12 to 15
        // the u cuts of the last.
        EXPECT_EQ(Column(m, 0, {0, 1, 2, 3}), c.xs) << c.what;
        EXPECT_EQ(Column(m, 3, {12, 13, 14, 15}), c.us) << c.what;
        HandleClose(m);
    }
}

// The insets run left, top, right, bottom: in a height of 40, the bottom 10 and top 6 put the cuts
// at 10 and 34.
TEST_F(FrModelTest, NineGridRowsRunFromTheBottomWithTextureFromTheTop) {
    const float h = 0.5f / 32;
    HGrModel m = FrModelNineGrid({0, 0, 50, 40}, {4, 6, 4, 10}, u"grid.tex", 32, 32, 7, 0);
    EXPECT_EQ(Column(m, 1, {0, 4, 8, 12}), (std::vector<float>{0, 10, 34, 40}));
    EXPECT_EQ(Column(m, 4, {0, 4, 8, 12}),
              (std::vector<float>{1 - h, h + (1 - 2 * h) * (1 - 10.0f / 32),
                                  h + (1 - 2 * h) * 6 / 32, h}));
    const std::vector<u16>& idx = ModelOf(m)->geosets[0]->indices;
    // Nine cells of six indices make 54; asserting it first keeps the slices below within the
    // vector.
    ASSERT_EQ(idx.size(), 54u);
    EXPECT_EQ(std::vector<u16>(idx.begin(), idx.begin() + 6), (std::vector<u16>{0, 4, 1, 1, 4, 5}));
    EXPECT_EQ(std::vector<u16>(idx.end() - 6, idx.end()), (std::vector<u16>{10, 14, 11, 11, 14, 15}));
    EXPECT_EQ(Vertices(m).size(), 16u * 5);
    HandleClose(m);
}

// Bit i of the pattern, lowest first, sets texel i in all 32 rows, so 0xFC leaves the first two of
// every eight clear. One repeat covers 32 units: the 64-wide edges run u from 0 to 2, the 16-high
// ones from 0 to 0.5.
TEST_F(FrModelTest, OutlineTextureGeometryAndMaterial) {
    struct Case {
        u32 pattern;
        bool (*set)(u32 texel);
    } cases[] = {
        {0xFFFFFFFFu, [](u32) { return true; }},
        {0xFCFCFCFCu, [](u32 i) { return i % 8 >= 2; }},
    };
    for (const Case& c : cases) {
        HGrModel m = FrModelOutline({0, 0, 64, 16}, 0xFF00FF00u, c.pattern);
        RecMaterial* mat = ModelOf(m)->materials[0];
        EXPECT_EQ(mat->stageValues, std::vector<u32>{7});
        EXPECT_EQ(mat->stageFlags, std::vector<u32>{0x400312});
        EXPECT_EQ(mat->flags, 0x3E0u);
        EXPECT_EQ(mat->sort, 0u);
        RecTexture* tex = mat->textures.at(0);
        EXPECT_EQ(tex->RefCount(), 1u);  // the outline closed its own handle
        ASSERT_EQ(tex->pixels.size(), 32u * 32);
        for (u32 y = 0; y < 32; ++y)
            for (u32 i = 0; i < 32; ++i)
                ASSERT_EQ(tex->pixels[y * 32 + i], c.set(i) ? 0xFF00FF00u : 0u) << y << "," << i;
        const std::vector<float> xy_u = {0,  0, 0,    64, 0, 2,    0,  16, 0,    64, 16, 2,
                                         0,  0, 0,    0, 16, 0.5f, 64, 0,  0,    64, 16, 0.5f};
        std::vector<float> got;
        for (int i = 0; i < 8; ++i)
            for (int f : {0, 1, 3})
                got.push_back(Vertices(m)[i * 5 + f]);
        EXPECT_EQ(got, xy_u);
        // Each edge has two vertices of its own and is a triangle with the last index repeated.
        EXPECT_EQ(ModelOf(m)->geosets[0]->indices,
                  (std::vector<u16>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}));
        HandleClose(m);
    }
}

}  // namespace
