// The model building helpers: exact vertex and index tables, the handles
// they leave behind, and colour textures decoded by libsquish.
#include <gtest/gtest.h>

#include <squish.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Image/ImgDxt.h"
#include "tests/Engine/Graphics/GrTexTestUtil.h"

namespace {

using V = GrBuildVertex;

struct BuiltMesh {
    std::vector<V> v;
    std::vector<u16> i;
};

// Copies the raw vertex block into typed vertices without any conversion, so the bytes mean
// something only if the format check holds. That check is an EXPECT: a mismatch is reported but
// the read still goes on.
BuiltMesh Read(const GrGeoset* g) {
    BuiltMesh m;
    EXPECT_EQ(g->vertexBlock->format, GR_BUILD_FORMAT);
    m.v.resize(g->vertexCount);
    std::memcpy(m.v.data(), g->vertexBlock->bytes.Ptr(), m.v.size() * sizeof(V));
    m.i.assign(g->indices.Ptr(), g->indices.Ptr() + g->indices.Count());
    return m;
}

// Walks both vertices as eight consecutive floats from x on: position, normal, texture pair. This
// relies on GrBuildVertex being those eight floats in that order with no padding.
void ExpectVertex(const V& got, const V& want) {
    const float* a = &got.x;
    const float* b = &want.x;
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(a[k], b[k]) << "component " << k;
}

class GrBuildTest : public GrTexTest {
protected:
    void SetUp() override {
        GrTexTest::SetUp();
        GrMaterialInit();
        GrModelStartup();
        GrModelTestReset();
        GrGeosetStartup();
        Create();
        m_material = GrBuildColorMaterialDefault(0xFF808080);
    }
    void TearDown() override {
        // The handles are closed before the counts are read, since one open model or material
        // would keep a count above zero.
        for (HandleRecord* h : m_closing)
            HandleClose(h);
        m_closing.clear();
        HandleClose(m_material);
        EXPECT_EQ(GrModelLiveCount(), 0u);
        EXPECT_EQ(GrMaterialLiveCount(), 0u);
        GrTexTest::TearDown();
    }
    // Queues a handle for TearDown and passes it through, so that a creating call can be wrapped
    // in place.
    HandleRecord* Close(HandleRecord* h) {
        m_closing.push_back(h);
        return h;
    }
    // Reads the mesh of a model with a single part. The geoset pointer is borrowed, so the model's
    // handle must still be open; wrapping the creation in Close sees to that.
    BuiltMesh ModelMesh(HGrModel m) {
        GrModel* model = GrModelFromHandle(m);
        EXPECT_EQ(model->parts.size(), 1u);
        GrGeoset* g = model->parts[0].geoset;
        EXPECT_NE(g, nullptr);
        // The part's two references (drawn and ray-tested geometry); no handle.
        EXPECT_EQ(g->RefCount(), 2u);
        return Read(g);
    }
    HGrMaterial m_material = nullptr;
    std::vector<HandleRecord*> m_closing;
};

using GrBuildDeathTest = GrBuildTest;

TEST_F(GrBuildTest, BoxTables) {
    // Each z face is a fan of five vertices, its centre and four corners, which gives vertices 0
    // to 9 and 24 indices. The four sides add 16 vertices and 24 indices, hence 26 and 48. Vertex
    // 0 is the centre of the first fan: x = (-2 + 6) / 2 = 2, y = (4 + 8) / 2 = 6.
    const float lo[3] = {-2, 4, 1}, hi[3] = {6, 8, 1};  // flat in z
    BuiltMesh m = Read(GrGeosetFromHandle(Close(GrBuildBoxGeoset(lo, hi))));
    ASSERT_EQ(m.v.size(), 26u);
    const std::vector<u16> want = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,
                                   5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
                                   10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17,
                                   18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    EXPECT_EQ(m.i, want);
    // The sampled rows reach all six face normals. With lo and hi equal in z the sides have no
    // height, yet they must keep their normals and texture pairs.
    const struct {
        u32 index;
        V v;
    } rows[] = {
        {0, {2, 6, 1, 0, 0, -1, 0, 0}},           {3, {6, 8, 1, 0, 0, -1, 0.5f, 0.25f}},
        {5, {2, 6, 1, 0, 0, 1, 0, 1}},            {9, {-2, 8, 1, 0, 0, 1, 0.75f, 0.75f}},
        {13, {6, 4, 1, 0, -1, 0, 0.25f, 0.75f}},  {15, {6, 8, 1, 1, 0, 0, 0.5f, 0.25f}},
        {19, {-2, 8, 1, 0, 1, 0, 0.75f, 0.25f}},  {23, {-2, 4, 1, -1, 0, 0, 1, 0.25f}},
        {25, {-2, 4, 1, -1, 0, 0, 1, 0.75f}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        ExpectVertex(m.v[r.index], r.v);
    }
}

TEST_F(GrBuildTest, DiscOfThreeSegments) {
    const float c[3] = {10, 20, 5};
    // Mode 0 uses the bare cosine and sine as the texture pair, mode 1 maps them into 0..1 with v
    // flipped. For k = 1 the angle is 120 degrees, so the vertex lies at about (9, 21.73) with the
    // pair (-0.5, 0.866) or (0.25, 0.067). The rim has no repeated vertex: the last triangle goes
    // back to index 1.
    for (u32 mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        BuiltMesh m = ModelMesh(Close(GrBuildDiscModel(c, 3, 2, mode, m_material)));
        ASSERT_EQ(m.v.size(), 4u);
        EXPECT_EQ(m.i, (std::vector<u16>{0, 2, 1, 0, 3, 2, 0, 1, 3}));
        const float s = 6.28318530717958647692f / 3.0f;
        float theta = 0;
        ExpectVertex(m.v[0], {10, 20, 5, 0, 0, -1, mode ? 0.5f : 0, mode ? 0.5f : 0});
        for (u32 k = 0; k < 3; ++k) {
            const float co = std::cos(theta), si = std::sin(theta);
            ExpectVertex(m.v[k + 1], {10 + 2 * co, 20 + 2 * si, 5, 0, 0, -1,
                                      mode ? (co + 1) / 2 : co, mode ? 0.5f - si / 2 : si});
            theta += s;
        }
    }
}

TEST_F(GrBuildTest, CylinderOfFourSegments) {
    const float c[2] = {1, 2}, h[2] = {0, 4};
    HGrModel model = Close(GrBuildCylinderModel(c, h, 2, 4, m_material));
    BuiltMesh m = ModelMesh(model);
    // Four segments give rings of five. Two caps of a centre and a ring make 12 vertices and the
    // side makes five pairs, so 22; the indices are 2 * 4 * 3 for the caps plus 4 * 6 for the
    // side, so 48.
    ASSERT_EQ(m.v.size(), 22u);
    ASSERT_EQ(m.i.size(), 48u);
    const float a = std::atan2(2.0f, 2.0f) / 3.14159265358979323846f;  // 0.25
    ExpectVertex(m.v[0], {1, 2, 4, 0, 0, 1, 0.5f, 1});
    ExpectVertex(m.v[6], {1, 2, 0, 0, 0, -1, 0.5f, 0});
    // The last ring step repeats the first position, with u = 1.
    const struct {
        u32 first, last;
    } rings[] = {{1, 5}, {7, 11}, {12, 20}, {13, 21}};
    for (const auto& r : rings) {
        SCOPED_TRACE(r.first);
        // Exact equality is intended: a position worked out again from a full turn could miss the
        // first one by rounding and leave a crack at the seam.
        EXPECT_EQ(m.v[r.first].x, m.v[r.last].x);
        EXPECT_EQ(m.v[r.first].y, m.v[r.last].y);
        EXPECT_EQ(m.v[r.first].u, 0.0f);
        EXPECT_EQ(m.v[r.last].u, 1.0f);
    }
    ExpectVertex(m.v[1], {3, 2, 4, 0, 0, 1, 0, 0.5f + a});
    ExpectVertex(m.v[8], {1 + 2 * std::cos(6.28318530717958647692f / 4), 4, 0, 0, 0, -1, 0.25f,
                          0.5f - a});
    ExpectVertex(m.v[13], {3, 2, 0, 1, 0, 0, 0, 0.5f - a});
    const std::vector<u16> head = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5,
                                   6, 8, 7, 6, 9, 8, 6, 10, 9, 6, 11, 10,
                                   12, 13, 14, 14, 13, 15};
    // The first 30 indices are both caps and the first side quad. The final quad ends on the
    // repeated pair 20 and 21 instead of wrapping to 12 and 13, so u runs up to 1 there and not
    // back to 0.
    EXPECT_EQ(std::vector<u16>(m.i.begin(), m.i.begin() + 30), head);
    EXPECT_EQ(std::vector<u16>(m.i.end() - 6, m.i.end()),
              (std::vector<u16>{18, 19, 20, 20, 19, 21}));
}

TEST_F(GrBuildTest, QuadTextureModes) {
    const float r[4] = {-1, 2, 3, 5};
    const float one[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    const float other[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    const float pos[4][2] = {{-1, 2}, {-1, 5}, {3, 2}, {3, 5}};
    for (u32 mode : {1u, 0u, 2u}) {
        SCOPED_TRACE(mode);
        BuiltMesh m = ModelMesh(Close(GrBuildQuadModel(r, mode, 7, m_material)));
        ASSERT_EQ(m.v.size(), 4u);
        EXPECT_EQ(m.i, (std::vector<u16>{0, 1, 2, 2, 1, 3}));
        for (int k = 0; k < 4; ++k) {
            // Mode 1 spans 0..1 with v falling as y rises; modes 0 and 2 share one table that
            // spans -1..1 with v rising.
            const float* uv = mode == 1 ? one[k] : other[k];
            ExpectVertex(m.v[size_t(k)], {pos[k][0], pos[k][1], 7, 0, 0, -1, uv[0], uv[1]});
        }
    }
}

TEST_F(GrBuildDeathTest, MisuseIsFatal) {
    // The box is refused for hi.y below lo.y; equal bounds are accepted, as BoxTables shows. The
    // disc and the cylinder are each given two segments, and the last call passes a texture handle
    // where a material belongs.
    const float lo[3] = {0, 0, 0}, hi[3] = {1, -1, 1};
    EXPECT_DEATH(GrBuildBoxGeoset(lo, hi), "GrBuild");
    const float c[3] = {0, 0, 0}, h[2] = {0, 1};
    EXPECT_DEATH(GrBuildDiscModel(c, 2, 1, 0, m_material), "GrBuild");
    EXPECT_DEATH(GrBuildCylinderGeoset(c, h, 1, 2), "GrBuild");
    HGrTexture t = Keep(GrBuildColorTexture(0xFFFFFFFF));
    const V v[3] = {};
    const u16 i[3] = {0, 1, 2};
    EXPECT_DEATH(GrBuildModelFromVertices(3, v, 3, i, t), "accessKey");
}

// Texture id of a material's only stage.
u32 TextureId(HGrMaterial m) {
    GrMaterial* mat = GrMaterialFromHandle(m);
    EXPECT_EQ(mat->set->Count(), 1u);
    return mat->set->Ids()[0];
}

TEST_F(GrBuildTest, ColorMaterialsAndTheirPixels) {
    // Alpha alone picks the format and the operation: 0xFF gives DXT1 with operation 0, zero gives
    // DXT1 with 7, and values between give DXT5 with 7. 0x01 and 0xFE test both edges of that
    // middle range.
    const struct {
        u32 color, op, format;
    } cases[] = {
        {0xFF336699, 0, IMG_FMT_DXT1}, {0x80336699, 7, IMG_FMT_DXT5},
        {0x00336699, 7, IMG_FMT_DXT1}, {0xFFFFFFFF, 0, IMG_FMT_DXT1},
        {0x01E0F010, 7, IMG_FMT_DXT5}, {0xFE000000, 7, IMG_FMT_DXT5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.color);
        HGrMaterial m = Close(GrBuildColorMaterial(c.color, 0, 0));
        GrMaterial* mat = GrMaterialFromHandle(m);
        // Same record as the plain route with the expected operation.
        CIGrTextureRef* ref = mat->set->Ref(0);
        GrMaterial* same =
            GrMaterialCreateFromTextures(1, &ref, &c.op, nullptr, nullptr, nullptr, 0, 0);
        EXPECT_EQ(same, mat);
        // The second creation returned the same record with a reference of its own, which must go
        // or the count in TearDown stays above zero.
        same->Release();

        const u32 id = TextureId(m);
        u32 format = 0, bpp = 0;
        DdiTextureGetFormat(id, 0, &format, &bpp);
        EXPECT_EQ(format, c.format);
        ImgSize size{};
        u32 levels = 0, flags = 0;
        DdiTextureGetInfo(id, &size, &levels, &flags);
        EXPECT_EQ(size.width, 4u);
        EXPECT_EQ(size.height, 4u);
        EXPECT_EQ(levels, 3u);
        const u32 blockBytes = c.format == IMG_FMT_DXT1 ? 8 : 16;
        // Levels of 4x4, 2x2 and 1x1 pixels each still take one whole block, so one buffer serves
        // them all.
        for (u32 level = 0; level < 3; ++level) {
            u8 block[16] = {};
            DdiTextureBlt(id, block, c.format, blockBytes, level);
            u8 rgba[64];
            squish::Decompress(rgba, block,
                               c.format == IMG_FMT_DXT1 ? squish::kDxt1 : squish::kDxt5);
            const u32 a = c.color >> 24;
            for (int p = 0; p < 16; ++p) {
                const u8* px = rgba + 4 * p;
                if (a == 0) {
                    EXPECT_EQ(px[3], 0) << p;  // the all-0xFF block: transparent
                    continue;
                }
                // The block's end colours hold 5 bits of red and blue and 6 of green, which sets
                // the tolerances; alpha must match exactly.
                EXPECT_NEAR(px[0], (c.color >> 16) & 0xFF, 8) << p;
                EXPECT_NEAR(px[1], (c.color >> 8) & 0xFF, 4) << p;
                EXPECT_NEAR(px[2], c.color & 0xFF, 8) << p;
                EXPECT_EQ(px[3], a) << p;
            }
        }
    }
    EXPECT_EQ(GrTextureLiveCount(), 7u);  // six and the fixture's
    for (HandleRecord* h : m_closing)
        HandleClose(h);
    // Emptied here because TearDown walks the same list and would close these handles a second
    // time.
    m_closing.clear();
    EXPECT_EQ(GrTextureLiveCount(), 1u);
}

TEST_F(GrBuildTest, ColorCubeTextureSharesOneBlock) {
    HGrTextureCube cube = Keep(GrBuildColorCubeTexture(0xFF20C040, 0));
    u32 id = GrIdFromHandle(GR_ID_TEXTURE, cube)->IdNumber();
    EXPECT_EQ(DdiTextureGetKind(id), GR_TEX_KIND_CUBE);
    u8 want[8];
    ImgDxtSolidColorBlock(want, 0xFF20C040, 1);
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0; level < 3; ++level) {
            u8 block[8] = {};
            DdiTextureCubeBlt(id, face, block, IMG_FMT_DXT1, 8, level);
            EXPECT_EQ(std::memcmp(block, want, 8), 0) << face << " " << level;
        }
}

}  // namespace
