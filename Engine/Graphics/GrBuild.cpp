/*
 * Generates vertex and index arrays for boxes, discs, cylinders and rectangles, and wraps single
 * colours as tiny compressed textures and one-stage materials. Shapes pass through one geoset
 * factory that copies the arrays, so they can live on the stack or in local vectors; the model
 * variants then join the geoset to a material. Triangles are wound so that the right-hand rule
 * gives the stored normal. Textures pick their block format from the colour's alpha.
 */
#include "Engine/Graphics/GrBuild.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Image/ImgDxt.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

GrBuildVertex Vtx(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
    return {x, y, z, nx, ny, nz, u, v};
}

HGrGeoset MakeGeoset(u32 vertexCount, const GrBuildVertex* vertices, u32 indexCount,
                     const u16* indices) {
    // Ownership flags 0: the geoset copies both arrays.
    return GrGeosetCreate(vertexCount, GR_BUILD_FORMAT, const_cast<GrBuildVertex*>(vertices),
                          indexCount, const_cast<u16*>(indices), 0);
}

// Consumes the geoset handle: it is closed once the model is made and must not be used afterwards.
// The material handle stays the caller's.
HGrModel ModelOf(HGrGeoset geoset, HGrMaterial material) {
    HGrGeometry g = geoset;
    HGrModel model = GrModelCreate(1, &g, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

// The compressed block of a colour and its format: DXT1 when opaque or fully
// transparent, DXT5 with a solid alpha block otherwise.
ImgPixelFormat ColorBlock(u32 color, u8 block[16]) {
    const u32 alpha = color >> 24;
    if (alpha == 255) {
        ImgDxtSolidColorBlock(block, color, 1);
        return IMG_FMT_DXT1;
    }
    if (alpha == 0) {
        // All ones makes both DXT1 endpoints equal, which selects the mode where index 3 is
        // transparent black, and sets every texel to index 3. The colour's RGB is therefore
        // dropped. DXT1 fills only the first 8 bytes of the block.
        std::memset(block, 0xFF, 8);
        return IMG_FMT_DXT1;
    }
    // A DXT5 block is 8 bytes of alpha followed by 8 bytes of colour.
    ImgDxtSolidAlphaBlock(block, alpha);
    ImgDxtSolidColorBlock(block + 8, color, 0);
    return IMG_FMT_DXT5;
}

}  // namespace

HGrGeoset GrBuildBoxGeoset(const float min[3], const float max[3]) {
    // Written as negated comparisons so that a NaN corner fails too.
    if (!(max[0] >= min[0]) || !(max[1] >= min[1]) || !(max[2] >= min[2]))
        AssertFatal("max >= min", "GrBuild", __LINE__);
    const float x0 = min[0], y0 = min[1], z0 = min[2];
    const float x1 = max[0], y1 = max[1], z1 = max[2];
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // Faces do not share vertices, since each needs its own normal: five for the bottom and five
    // for the top (a centre and four corners), then four for each side. The sides unroll along u
    // in quarters, so the edge at x0, y0 carries both u = 0 and u = 1, and the cap centres sit at
    // v = 0 and v = 1.
    const GrBuildVertex v[26] = {
        Vtx(cx, cy, z0, 0, 0, -1, 0, 0),
        Vtx(x0, y0, z0, 0, 0, -1, 0, 0.25f),
        Vtx(x1, y0, z0, 0, 0, -1, 0.25f, 0.25f),
        Vtx(x1, y1, z0, 0, 0, -1, 0.5f, 0.25f),
        Vtx(x0, y1, z0, 0, 0, -1, 0.75f, 0.25f),
        Vtx(cx, cy, z1, 0, 0, 1, 0, 1),
        Vtx(x0, y0, z1, 0, 0, 1, 0, 0.75f),
        Vtx(x1, y0, z1, 0, 0, 1, 0.25f, 0.75f),
        Vtx(x1, y1, z1, 0, 0, 1, 0.5f, 0.75f),
        Vtx(x0, y1, z1, 0, 0, 1, 0.75f, 0.75f),
        Vtx(x0, y0, z0, 0, -1, 0, 0, 0.25f),
        Vtx(x1, y0, z0, 0, -1, 0, 0.25f, 0.25f),
        Vtx(x0, y0, z1, 0, -1, 0, 0, 0.75f),
        Vtx(x1, y0, z1, 0, -1, 0, 0.25f, 0.75f),
        Vtx(x1, y0, z0, 1, 0, 0, 0.25f, 0.25f),
        Vtx(x1, y1, z0, 1, 0, 0, 0.5f, 0.25f),
        Vtx(x1, y0, z1, 1, 0, 0, 0.25f, 0.75f),
        Vtx(x1, y1, z1, 1, 0, 0, 0.5f, 0.75f),
        Vtx(x1, y1, z0, 0, 1, 0, 0.5f, 0.25f),
        Vtx(x0, y1, z0, 0, 1, 0, 0.75f, 0.25f),
        Vtx(x1, y1, z1, 0, 1, 0, 0.5f, 0.75f),
        Vtx(x0, y1, z1, 0, 1, 0, 0.75f, 0.75f),
        Vtx(x0, y1, z0, -1, 0, 0, 0.75f, 0.25f),
        Vtx(x0, y0, z0, -1, 0, 0, 1, 0.25f),
        Vtx(x0, y1, z1, -1, 0, 0, 0.75f, 0.75f),
        Vtx(x0, y0, z1, -1, 0, 0, 1, 0.75f),
    };
    // Each cap is a fan of four triangles about its centre and each side is two triangles: 24 + 24
    // indices.
    static const u16 kIndices[48] = {0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,
                                     5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
                                     10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17,
                                     18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
    return MakeGeoset(26, v, 48, kIndices);
}

HGrModel GrBuildDiscModel(const float center[3], u32 n, float r, u32 texMode,
                          HGrMaterial material) {
    if (n < 3)
        AssertFatal("segments >= 3", "GrBuild", __LINE__);
    // The highest index is n, which must fit in 16 bits.
    ASSERT(n < 0xFFFF);
    std::vector<GrBuildVertex> v(n + 1);
    std::vector<u16> idx(3 * size_t(n));
    const bool unit = texMode == 1;
    v[0] = Vtx(center[0], center[1], center[2], 0, 0, -1, unit ? 0.5f : 0, unit ? 0.5f : 0);
    const float s = kTwoPi / float(n);
    float theta = 0;
    for (u32 k = 0; k < n; ++k) {
        const float c = std::cos(theta), sn = std::sin(theta);
        // Mode 1 puts the rim on a circle inside the unit square with v running downwards;
        // otherwise the coordinates are the plain cosine and sine, from -1 to 1 about 0.
        v[k + 1] = Vtx(center[0] + r * c, center[1] + r * sn, center[2], 0, 0, -1,
                       unit ? (c + 1) / 2 : c, unit ? 0.5f - sn / 2 : sn);
        theta += s;
        idx[3 * k] = 0;
        // The modulo closes the fan on the first rim vertex: with n = 4 the last triangle is 0, 1,
        // 4.
        idx[3 * k + 1] = u16((k + 1) % n + 1);
        idx[3 * k + 2] = u16(k + 1);
    }
    return GrBuildModelFromVertices(n + 1, v.data(), 3 * n, idx.data(), material);
}

// The vertices are laid out as the top centre at 0, the top rim from 1, the bottom centre at n +
// 2, the bottom rim from n + 3, and the side's top and bottom pairs from 2n + 4. Each rim has n +
// 1 entries because the seam is stored twice, with u = 0 and u = 1.
HGrGeoset GrBuildCylinderGeoset(const float center[2], const float heights[2], float r, u32 n) {
    if (n < 3)
        AssertFatal("segments >= 3", "GrBuild", __LINE__);
    ASSERT(u64(n) * 4 + 6 <= 0xFFFF);
    const float x = center[0], y = center[1], z0 = heights[0], z1 = heights[1];
    // The v of a rim follows its angle seen from the cylinder's middle: height 2 and radius 1 give
    // atan(1) / pi = 0.25, so the rims lie at 0.75 and 0.25.
    const float a = std::atan2(std::fabs(z1 - z0) / 2, r) / 3.14159265358979323846f;
    std::vector<GrBuildVertex> v(4 * size_t(n) + 6);
    std::vector<u16> idx(12 * size_t(n));
    v[0] = Vtx(x, y, z1, 0, 0, 1, 0.5f, 1);
    v[n + 2] = Vtx(x, y, z0, 0, 0, -1, 0.5f, 0);
    const float s = kTwoPi / float(n);
    float theta = 0;
    for (u32 i = 0; i <= n; ++i) {
        // The last column reuses angle 0 exactly, so rounding in the summed theta cannot open a
        // crack at the seam.
        const float t = i == n ? 0.0f : theta;
        const float c = std::cos(t), sn = std::sin(t);
        const float px = x + r * c, py = y + r * sn, u = float(i) / float(n);
        v[1 + i] = Vtx(px, py, z1, 0, 0, 1, u, 0.5f + a);
        v[n + 3 + i] = Vtx(px, py, z0, 0, 0, -1, u, 0.5f - a);
        v[2 * n + 4 + 2 * i] = Vtx(px, py, z1, c, sn, 0, u, 0.5f + a);
        v[2 * n + 5 + 2 * i] = Vtx(px, py, z0, c, sn, 0, u, 0.5f - a);
        theta += s;
    }
    u16* p = idx.data();
    for (u32 k = 0; k < n; ++k) {
        *p++ = 0;
        *p++ = u16(k + 1);
        *p++ = u16(k + 2);
    }
    for (u32 k = 0; k < n; ++k) {
        *p++ = u16(n + 2);
        *p++ = u16(n + 4 + k);
        *p++ = u16(n + 3 + k);
    }
    for (u32 k = 0; k < n; ++k) {
        // b is the top vertex of column k, b + 1 the bottom one, and b + 2 and b + 3 the same pair
        // of the next column.
        const u16 b = u16(2 * n + 4 + 2 * k);
        const u16 side[6] = {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)};
        std::memcpy(p, side, sizeof side);
        p += 6;
    }
    return MakeGeoset(u32(v.size()), v.data(), u32(idx.size()), idx.data());
}

HGrModel GrBuildCylinderModel(const float center[2], const float heights[2], float radius,
                              u32 segments, HGrMaterial material) {
    return ModelOf(GrBuildCylinderGeoset(center, heights, radius, segments), material);
}

// Mode 1 spans 0 to 1 with v = 1 at rect[1]; any other mode spans -1 to 1 with v growing along y.
HGrGeoset GrBuildQuadGeoset(const float rect[4], u32 texMode, float z) {
    const bool unit = texMode == 1;
    const GrBuildVertex v[4] = {
        Vtx(rect[0], rect[1], z, 0, 0, -1, unit ? 0.0f : -1.0f, unit ? 1.0f : -1.0f),
        Vtx(rect[0], rect[3], z, 0, 0, -1, unit ? 0.0f : -1.0f, unit ? 0.0f : 1.0f),
        Vtx(rect[2], rect[1], z, 0, 0, -1, unit ? 1.0f : 1.0f, unit ? 1.0f : -1.0f),
        Vtx(rect[2], rect[3], z, 0, 0, -1, 1.0f, unit ? 0.0f : 1.0f),
    };
    static const u16 kIndices[6] = {0, 1, 2, 2, 1, 3};
    return MakeGeoset(4, v, 6, kIndices);
}

HGrModel GrBuildQuadModel(const float rect[4], u32 texMode, float z, HGrMaterial material) {
    return ModelOf(GrBuildQuadGeoset(rect, texMode, z), material);
}

HGrModel GrBuildModelFromVertices(u32 vertexCount, const GrBuildVertex* vertices,
                                  u32 indexCount, const u16* indices, HGrMaterial material) {
    // The null test comes first, so a missing material is fatal without a lookup.
    if (!material || !HandleLookup(material, HandleKey("grmt")))
        AssertFatal("HandleLookup(material, 'grmt')", "GrBuild", __LINE__);
    return ModelOf(MakeGeoset(vertexCount, vertices, indexCount, indices), material);
}

HGrTexture GrBuildColorTexture(u32 color) {
    return GrBuildColorTextureEx(color, 0);
}

HGrTexture GrBuildColorTextureEx(u32 color, u32 texFlags) {
    u8 block[16];
    const ImgPixelFormat format = ColorBlock(color, block);
    // Levels of 4, 2 and 1 texels each occupy one 4x4 block, so one block serves all three.
    ImgLevelTable levels[3] = {block, block, block};
    // The block lives here: the texture always copies it.
    return GrTextureCreate(levels, format, ImgSize{4, 4}, 3, texFlags & ~u32(GR_TEX_OWN));
}

HGrTextureCube GrBuildColorCubeTexture(u32 color, u32 texFlags) {
    u8 block[16];
    const ImgPixelFormat format = ColorBlock(color, block);
    ImgLevelTable levels[3] = {block, block, block};
    // All six faces point at the same level table.
    ImgLevelTable* faces[6] = {levels, levels, levels, levels, levels, levels};
    return GrTextureCubeCreate(faces, format, ImgSize{4, 4}, 3, texFlags & ~u32(GR_TEX_OWN));
}

HGrMaterial GrBuildColorMaterial(u32 color, u32 materialFlags, u32 texFlags) {
    HGrTexture texture = GrBuildColorTextureEx(color, texFlags);
    const u32 op = (color >> 24) == 255 ? 0u : 7u;
    HGrMaterial m =
        GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    // Only the material is handed back, so the texture handle made here must be closed or it would
    // leak.
    HandleClose(texture);
    return m;
}

HGrMaterial GrBuildColorMaterialDefault(u32 color) {
    return GrBuildColorMaterial(color, 0, 0);
}
