/*
 * Builds the textured geometry of the compass through the FrGr() operations. A material made by
 * CompassMaterial goes into a fixed quad or disc, or into a CompassSprite whose four vertices are
 * rewritten at each Place. Creation failures come back as null, and the later steps accept null,
 * so a missing texture leaves a shape undrawn. Handles needed only during construction are closed
 * here; the material passed in stays the caller's to close.
 */
#include "Ui/Game/Compass/CompassGfx.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"

namespace {

constexpr u32 kQuadFormat = 0x101;  // {x, y, z, u, v}
constexpr u32 kModelLayer = 6;

HGrModel MakeModel(const std::vector<float>& v, const std::vector<u16>& indices, HGrMaterial material) {
    if (!material)
        return nullptr;
    const FrGraphicsOps& gr = FrGr();
    // Each vertex is five floats, so the vertex count is the array size over 5.
    HGrGeoset geoset = gr.geosetCreate(u32(v.size() / 5), kQuadFormat, v.data(), u32(indices.size()),
                                       indices.data(), 0);
    HGrModel model = geoset ? gr.modelCreate(1, &geoset, &material) : nullptr;
    // Closed whether or not the model was made; from here on only the model handle matters.
    HandleCloseSafe(geoset);
    if (model)
        gr.modelSetLayer(model, kModelLayer);
    return model;
}

}  // namespace

HGrMaterial CompassMaterial(u32 file, u32 textureFlags, u32 op, u32 stage, u32 sort) {
    const FrGraphicsOps& gr = FrGr();
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    HGrTexture texture = gr.textureOpenFile(name, textureFlags);
    if (!texture)
        return nullptr;
    HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, sort);
    HandleClose(texture);
    return material;
}

HGrModel CompassQuadModel(const CompassRect& r, const CompassRect& uv, HGrMaterial material) {
    // Corners run lower left, lower right, upper left, upper right. Frame y grows upward and
    // texture v downward, hence y0 paired with v1.
    const std::vector<float> v = {r.x0, r.y0, 0, uv.x0, uv.y1, r.x1, r.y0, 0, uv.x1, uv.y1,
                                  r.x0, r.y1, 0, uv.x0, uv.y0, r.x1, r.y1, 0, uv.x1, uv.y0};
    return MakeModel(v, {0, 2, 1, 1, 2, 3}, material);
}

HGrModel CompassDiscModel(float cx, float cy, float radius, u32 segments, HGrMaterial material) {
    std::vector<float> v = {cx, cy, 0, 0.5f, 0.5f};
    std::vector<u16> indices;
    for (u32 i = 0; i <= segments; ++i) {
        // The modulo puts the last rim vertex exactly on the first, closing the disc without a
        // gap: 16 segments give 18 vertices and 48 indices. It also means segments must be at
        // least 1.
        const float a = 6.2831853f * float(i % segments) / float(segments);
        const float c = std::cos(a), s = std::sin(a);
        v.insert(v.end(), {cx + radius * c, cy + radius * s, 0, 0.5f + 0.5f * c, 0.5f - 0.5f * s});
        if (i > 0)
            indices.insert(indices.end(), {0, u16(i), u16(i + 1)});
    }
    return MakeModel(v, indices, material);
}

CompassSprite::CompassSprite(HGrMaterial material, const CompassRect& uv) : m_uv(uv) {
    if (!material)
        return;
    const FrGraphicsOps& gr = FrGr();
    m_geometry = gr.dynasetCreate(kQuadFormat);
    if (!m_geometry)
        return;
    static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
    if (gr.dynasetSetIndices)
        gr.dynasetSetIndices(m_geometry, 6, kIndices);
    m_model = gr.modelCreate(1, &m_geometry, &material);
    if (m_model)
        gr.modelSetLayer(m_model, kModelLayer);
    // Fills the vertices with a square of no size, so they hold defined values before the first
    // real placement.
    Place(0, 0, 0);
}

CompassSprite::~CompassSprite() {
    HandleCloseSafe(m_model);
    HandleCloseSafe(m_geometry);
}

void CompassSprite::Place(float x, float y, float size, float angle) {
    if (!m_geometry)
        return;
    const FrGraphicsOps& gr = FrGr();
    auto* v = static_cast<float*>(gr.dynasetLockVertices(m_geometry, 4));
    if (!v)
        return;
    const float h = size / 2, c = std::cos(angle) * h, s = std::sin(angle) * h;
    // Corner (a, b) of the unit square, turned and moved.
    auto at = [&](float a, float b, float* out) {
        out[0] = x + a * c - b * s;
        out[1] = y + a * s + b * c;
    };
    float q[20] = {0, 0, 0, m_uv.x0, m_uv.y1, 0, 0, 0, m_uv.x1, m_uv.y1,
                   0, 0, 0, m_uv.x0, m_uv.y0, 0, 0, 0, m_uv.x1, m_uv.y0};
    at(-1, -1, &q[0]);
    at(1, -1, &q[5]);
    at(-1, 1, &q[10]);
    at(1, 1, &q[15]);
    std::memcpy(v, q, sizeof q);
    // Half the extent of the turned square along both axes, for the bounds: size 10 turned by 45
    // degrees has c = s = 3.54 and reaches 7.07 from its centre.
    const float r = std::fabs(c) + std::fabs(s);
    const float low[3] = {x - r, y - r, 0}, high[3] = {x + r, y + r, 0};
    gr.dynasetUnlockVertices(m_geometry, low, high);
}

void CompassSetTextureRows(HGrModel model, u32 slot, const CompassRoseRows& r) {
    if (!model)
        return;
    const FrGraphicsOps& gr = FrGr();
    // The model takes its transform from stack 3, so the rows are pushed for the call and popped
    // again to leave the stack as it was.
    gr.transPush(3);
    gr.transIdentity(3);
    gr.transMultiplyRows(3, r.m[0], r.m[1], r.m[2]);
    gr.modelSetTextureTransform(model, slot);
    gr.transPop(3, 1);
}
