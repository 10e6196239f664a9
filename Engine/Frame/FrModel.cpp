// Flat models of the frame content: quads, image quads, nine-grids and
// dashed outlines, with texture materials cached by name.
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Engine/Frame/FrGraphics.h"

namespace {

constexpr u32 kVertexFormat = 0x101;  // position and one uv pair
constexpr u32 kMaterialFlags = 0x3E0;

struct CachedTexture {
    u32 hash;
    std::u16string name;
    HGrTexture texture;
};
// Owns its texture handles until FrModelFlushCache closes them.
std::vector<CachedTexture> g_cache;

// The handle returned still belongs to the cache, so callers must not close it.
HGrTexture CachedTextureFor(const char16_t* name) {
    u32 hash = StrHashIW(name);
    for (const CachedTexture& e : g_cache) {
        // The hash is a quick filter; the name comparison settles two names that share a hash.
        if (e.hash == hash && StrCmpIW(e.name.c_str(), name) == 0)
            return e.texture;
    }
    HGrTexture texture = FrGr().textureOpenFile(name, 0);
    ASSERT_MSG(texture, "texture cannot be opened");
    g_cache.push_back({hash, name, texture});
    return texture;
}

// One part over `geoset` and `material`; the caller keeps its own handles.
HGrModel MakeModel(u32 vertexCount, const float* vertices, u32 indexCount, const u16* indices,
                   HGrMaterial material) {
    const FrGraphicsOps& gr = FrGr();
    HGrGeoset geoset = gr.geosetCreate(vertexCount, kVertexFormat, vertices, indexCount,
                                       indices, 0);
    ASSERT_MSG(geoset, "geometry cannot be made");
    HGrModel model = gr.modelCreate(1, &geoset, &material);
    ASSERT_MSG(model, "model cannot be made");
    // Only the geoset handle is closed here, as it was made here. The material belongs to the
    // caller, who may use it for further models.
    HandleClose(geoset);
    gr.modelSetTag(model, FR_MODEL_TAG);
    gr.modelSetLayer(model, FR_MODEL_LAYER);
    gr.modelSetTransform(model, 0);
    return model;
}

// Writes five floats, position then uv, which is why callers step through their arrays by 5.
void PutVertex(float* v, float x, float y, float u, float tv) {
    v[0] = x;
    v[1] = y;
    v[2] = 0.0f;
    v[3] = u;
    v[4] = tv;
}

// Positions and texture coordinates of the four cuts along one axis.
// `texLow` is the texture edge at `low`. Coordinates run 0..1 from `low`
// for x and from the top for y; the caller flips.
void CutAxis(float low, float high, float insetLow, float insetHigh, u32 texSize, float pos[4],
             float tex[4]) {
    // Half a texel, 1/128 for a 64 texel texture. It keeps the outer edges on texel centres, so
    // filtering does not blend in what lies beyond the border.
    float h = 0.5f / static_cast<float>(texSize);
    float size = static_cast<float>(texSize);
    // A rectangle given backwards is cut with its insets mirrored.
    float dir = high < low ? -1.0f : 1.0f;
    float span = (high - low) * dir;
    pos[0] = low;
    pos[3] = high;
    tex[0] = h;
    tex[3] = 1.0f - h;
    // Insets too large for the span share it in proportion and the middle part shrinks to nothing.
    // For 0..30 with insets 20 and 40 the cut is at 10; in a 64 texel texture the coordinates
    // beside it are 10/64 and 1 - 20/64, so the borders are cropped, not squeezed.
    if (span < insetLow + insetHigh) {
        float ratio = insetLow + insetHigh > 0.0f ? insetLow / (insetLow + insetHigh) : 0.5f;
        float cut = low + (high - low) * ratio;
        pos[1] = pos[2] = cut;
        tex[1] = span * ratio / size;
        tex[2] = 1.0f - span * (1.0f - ratio) / size;
        return;
    }
    // For 0..100 with insets of 16 the cuts are 16 and 84; given as 100..0 they are 84 and 16. In
    // a 64 texel texture the inner coordinates are about 0.254 and 0.746.
    pos[1] = low + dir * insetLow;
    pos[2] = high - dir * insetHigh;
    tex[1] = h + (1.0f - 2.0f * h) * insetLow / size;
    tex[2] = h + (1.0f - 2.0f * h) * (1.0f - insetHigh / size);
}

}  // namespace

// `a` is the texture corner at the top left and `b` the one at the bottom right, so the bottom
// vertices take b.v.
HGrModel FrModelQuad(const FrRect& r, FrUv a, FrUv b, HGrMaterial material) {
    float v[20];
    PutVertex(v + 0, r.left, r.bottom, a.u, b.v);
    PutVertex(v + 5, r.right, r.bottom, b.u, b.v);
    PutVertex(v + 10, r.left, r.top, a.u, a.v);
    PutVertex(v + 15, r.right, r.top, b.u, a.v);
    // Two triangles sharing the diagonal from bottom right to top left, both clockwise when y
    // points up.
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    return MakeModel(4, v, 6, kIndices, material);
}

// The caller owns the material and must close it; the texture under it stays with the cache.
HGrMaterial FrModelMaterial(const char16_t* texture, u32 blend, u32 stageFlags) {
    HGrTexture tex = CachedTextureFor(texture);
    // With 0x100000 set the caller's stage flags are used exactly as passed.
    if (!(stageFlags & 0x100000))
        stageFlags |= 0x12;
    HGrMaterial material = FrGr().materialCreate(1, &tex, &blend, &stageFlags, nullptr, nullptr,
                                                 kMaterialFlags, blend >= 13 ? 12 : 0);
    ASSERT_MSG(material, "material cannot be made");
    return material;
}

// Textures are opened again by name on their next use. Calling this on an empty cache does
// nothing.
void FrModelFlushCache() {
    for (CachedTexture& e : g_cache)
        HandleClose(e.texture);
    g_cache.clear();
    g_cache.shrink_to_fit();
}

HGrModel FrModelImageQuad(const FrRect& rect, const char16_t* texture, u32 texWidth,
                          u32 texHeight, const FrGrRect& image, u32 blend, u32 stageFlags) {
    float w = static_cast<float>(texWidth), h = static_cast<float>(texHeight);
    // x1 and y1 of the image are its width and height, not its far edges. The half texels keep
    // sampling inside it, away from neighbouring images: x0 64 and x1 32 in a 256 wide texture run
    // from 64.5/256 to 95.5/256.
    FrUv a{(static_cast<float>(image.x0) + 0.5f) / w, (static_cast<float>(image.y0) + 0.5f) / h};
    FrUv b{(static_cast<float>(image.x0 + image.x1) - 0.5f) / w,
           (static_cast<float>(image.y0 + image.y1) - 0.5f) / h};
    HGrMaterial material = FrModelMaterial(texture, blend, stageFlags | 0x180);
    HGrModel model = FrModelQuad(rect, a, b, material);
    HandleClose(material);
    return model;
}

HGrModel FrModelNineGrid(const FrRect& rect, const FrInsets& insets, const char16_t* texture,
                         u32 texWidth, u32 texHeight, u32 blend, u32 stageFlags) {
    // The vertical axis is cut from the top down, so ys[0] and vs[0] belong to the top edge. The
    // vertex loop reads them as 3 - row to begin at the bottom.
    float xs[4], us[4], ys[4], vs[4];
    CutAxis(rect.left, rect.right, insets.left, insets.right, texWidth, xs, us);
    // Texture rows run from the top edge down.
    CutAxis(rect.top, rect.bottom, insets.top, insets.bottom, texHeight, ys, vs);
    float v[16 * 5];
    // Vertex rows from the bottom edge up, as in the plain quad.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            PutVertex(v + (row * 4 + col) * 5, xs[col], ys[3 - row], us[col], vs[3 - row]);
    // Nine cells of two triangles each, 9 * 6 = 54 indices.
    u16 indices[54];
    int n = 0;
    for (u16 row = 0; row < 3; ++row) {
        for (u16 col = 0; col < 3; ++col) {
            // The cell's bottom left vertex; the row above lies 4 further on. Row 1, column 2
            // gives 6 and the triangles 6, 10, 7 and 7, 10, 11, wound as in FrModelQuad.
            u16 a = static_cast<u16>(row * 4 + col);
            const u16 quad[6] = {a, static_cast<u16>(a + 4), static_cast<u16>(a + 1),
                                 static_cast<u16>(a + 1), static_cast<u16>(a + 4),
                                 static_cast<u16>(a + 5)};
            for (u16 q : quad)
                indices[n++] = q;
        }
    }
    HGrMaterial material = FrModelMaterial(texture, blend, stageFlags | 0x180);
    HGrModel model = MakeModel(16, v, 54, indices, material);
    HandleClose(material);
    return model;
}

HGrModel FrModelOutline(const FrRect& r, u32 argb, u32 pattern) {
    const FrGraphicsOps& gr = FrGr();
    // All 32 rows are alike, so the dashes run along u only and v can stay 0. Bit i colours texel
    // i: 0x0000FFFF gives 16 coloured texels, then 16 clear ones.
    u32 pixels[32 * 32];
    for (u32 y = 0; y < 32; ++y)
        for (u32 i = 0; i < 32; ++i)
            pixels[y * 32 + i] = (pattern >> i) & 1 ? argb : 0;
    HGrTexture texture = gr.textureCreate(FR_GR_FORMAT_ARGB8888, 32, 32, 1, 0, pixels);
    ASSERT_MSG(texture, "outline texture cannot be made");
    u32 blend = 7, stage = 0x400312;
    HGrMaterial material =
        gr.materialCreate(1, &texture, &blend, &stage, nullptr, nullptr, kMaterialFlags, 0);
    ASSERT_MSG(material, "material cannot be made");
    // This texture is not cached; once the material is made, the local handle is no longer needed.
    HandleClose(texture);
    // Lengths are made positive, so a rectangle given backwards still gets a rising u.
    float width = r.right - r.left, height = r.top - r.bottom;
    if (width < 0)
        width = -width;
    if (height < 0)
        height = -height;
    // Corners are not shared, because each side starts its dashes again at u 0. One run of the
    // pattern covers 32 units, so a side 100 long ends at u 3.125.
    float v[8 * 5];
    PutVertex(v + 0, r.left, r.bottom, 0.0f, 0.0f);
    PutVertex(v + 5, r.right, r.bottom, width / 32.0f, 0.0f);
    PutVertex(v + 10, r.left, r.top, 0.0f, 0.0f);
    PutVertex(v + 15, r.right, r.top, width / 32.0f, 0.0f);
    PutVertex(v + 20, r.left, r.bottom, 0.0f, 0.0f);
    PutVertex(v + 25, r.left, r.top, height / 32.0f, 0.0f);
    PutVertex(v + 30, r.right, r.bottom, 0.0f, 0.0f);
    PutVertex(v + 35, r.right, r.top, height / 32.0f, 0.0f);
    // Each group of three repeats its last vertex, a triangle collapsed onto one side: bottom,
    // top, left, then right.
    static const u16 kIndices[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    HGrModel model = MakeModel(8, v, 12, kIndices, material);
    HandleClose(material);
    return model;
}
