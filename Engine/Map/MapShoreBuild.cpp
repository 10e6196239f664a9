// A window cell's shore geometry: one strip of quads per chain crossing the
// cell, a material per strip, and the two models that draw the two waves.
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MapShore.h"

namespace {

// One texel covers about 0.857 units both across and along the strip: a texture 128 texels high
// gives a strip about 110 units wide, and one 128 texels wide repeats about every 110 units.
constexpr float kWidthPerTexel = 0.85714287f;
constexpr float kUPerTexel = 1.1666666f;
constexpr u32 kWhite = 0x00FFFFFF;
constexpr u32 kMaxVertices = 0x10000;  // 16-bit indexes
constexpr u32 kMaterialFlags = 64;
constexpr u32 kMaterialSort = 6;

// The low edges belong to the cell and the high edges do not, so a point on a shared border falls
// in one cell only and its segment is not drawn twice.
bool Inside(const ShorePoint& p, const float cell[4]) {
    return p.x >= cell[0] && p.x < cell[2] && p.y >= cell[1] && p.y < cell[3];
}

// The side normal at point i from the segments around it.
Vec2 SideNormal(const ShoreChain& chain, u32 i) {
    const u32 n = chain.points.Count();
    // Sums two segments on each side of the point, or one on each side in a closed chain of fewer
    // than 8 points. An open chain drops those past its ends: at point 0 of a long one, j runs
    // from -2 to 1 and only segments 0 and 1 count.
    const i32 w = chain.closed && n < 8 ? 1 : 2;
    Vec2 sum = {0, 0};
    for (i32 j = i32(i) - w; j <= i32(i) + w - 1; ++j) {
        i32 a = j;
        if (chain.closed) {
            // The remainder of a negative j is negative, hence the second round: with n = 10, j =
            // -1 gives -1, then 9.
            a = ((j % i32(n)) + i32(n)) % i32(n);
        } else if (j < 0 || j > i32(n) - 2) {
            continue;
        }
        const ShorePoint& p = chain.points[u32(a)];
        const ShorePoint& q = chain.points[(u32(a) + 1) % n];
        // A segment (dx, dy) adds (-dy, dx) at its full length, so longer segments pull the normal
        // harder.
        sum.x += -(q.y - p.y);
        sum.y += q.x - p.x;
    }
    Vec2 unit;
    Vec2Normalize(&unit, sum);
    return unit;
}

// Appends vertices in pairs: first the one pushed out by `width`, with zero alpha and at half the
// inner one's height, then the one on the chain itself. The indexes and the winding pass in
// ShoreBuildStrip rely on this order.
struct StripBuilder {
    const ShoreChain& chain;
    float width;
    TArray<ShoreVertex>* vertices;
    u32 innerAlpha;

    void AddPair(u32 i, const Vec2& normal, float u, bool fadedEnd) {
        const ShorePoint& p = chain.points[i];
        const float h = chain.height;
        vertices->Push({p.x + normal.x * width, p.y + normal.y * width, (h - 1) * 0.5f, kWhite, u, 1});
        const u32 alpha = fadedEnd ? 0 : innerAlpha;
        vertices->Push({p.x, p.y, h - 1, kWhite | alpha << 24, u, 0});
    }
};

void Swap(ShoreVertex* a, ShoreVertex* b) {
    const ShoreVertex t = *a;
    *a = *b;
    *b = t;
}

void CloseHandles(u32 count, HandleRecord** handles) {
    for (u32 i = 0; i < count; ++i)
        HandleCloseSafe(handles[i]);
}

// A non-zero texWidth marks the size as known. A failed load stores the default size as well, so
// the file is loaded at most once per chain.
void ReadTextureSize(ShoreChain* chain) {
    if (chain->texWidth)
        return;
    ImgLevelTable* pixels = nullptr;
    ImgPixelFormat format{};
    ImgSize size{};
    u32 levels = 0;
    if (GrImageLoadFile(chain->texture, &pixels, nullptr, &format, &size, &levels) && size.width && size.height) {
        chain->texWidth = size.width;
        chain->texHeight = size.height;
    } else {
        LogPrintfA(2, "Could not get texture dimensions for shore texture.\n");
        chain->texWidth = chain->texHeight = SHORE_DEFAULT_TEXTURE_SIDE;
    }
    if (pixels)
        GrImageFree(pixels);
}

HGrMaterial ShaderMaterial(HGrTexture texture, u32 part) {
    const u32 passOps[1] = {0}, stageCounts[1] = {2};
    const u32 operands[2] = {0x0C03, 0x000C};
    const HGrTexture textures[2] = {texture, nullptr};
    const u32 colourOps[2] = {GR_MAT_OP_MULTIPLY, GR_MAT_OP_MULTIPLY};
    const u32 alphaOps[2] = {GR_MAT_OP_MULTIPLY, GR_MAT_OP_MULTIPLY};
    const u32 stageFlags[2] = {0x2900, 0};
    const i32 coords[2] = {0, 0};
    // The first stage uses the texture transform numbered after the strip's part, so the strips of
    // one model need not scroll together.
    const i32 transforms[2] = {i32(part), -1};
    return GrMaterialCreateEx(1, passOps, stageCounts, 2, operands, textures, colourOps, alphaOps, stageFlags, coords,
                              transforms, kMaterialFlags, kMaterialSort);
}

HGrMaterial PlainMaterial(HGrTexture texture, u32 part) {
    const u32 op = GR_MAT_OP_BLEND_ALPHA, stageFlags = 0x2962;
    const i32 coords = 0, transform = i32(part);
    return GrMaterialCreate(1, &texture, &op, &stageFlags, &coords, &transform, kMaterialFlags, kMaterialSort);
}

// The shader material is tried once; a device that refuses it gets the
// plain one from then on.
HGrMaterial PartMaterial(MapShores* s, const ShoreChain& chain, u32 part) {
    HGrTexture texture = GrTextureOpenFile(chain.texture, 0);
    HGrMaterial m = nullptr;
    if (s->materialMode != SHORE_MATERIAL_PLAIN) {
        m = ShaderMaterial(texture, part);
        // The mode is kept in MapShores, so the first strip built settles it for every later cell
        // too.
        if (s->materialMode == SHORE_MATERIAL_TRY) {
            if (m && GrDeviceMaterialSupported(nullptr, m)) {
                s->materialMode = SHORE_MATERIAL_SHADER;
            } else {
                s->materialMode = SHORE_MATERIAL_PLAIN;
                HandleCloseSafe(m);
                m = nullptr;
            }
        }
    }
    // This covers plain mode, a refusal just now, and a shader material that could not be created
    // after the mode was settled.
    if (!m)
        m = PlainMaterial(texture, part);
    HandleCloseSafe(texture);
    return m;
}

}  // namespace

bool ShoreBuildStrip(const ShoreChain& chain, const float cell[4], u32 texWidth, u32 texHeight,
                     TArray<ShoreVertex>* vertices, TArray<u16>* indices) {
    vertices->SetCount(0);
    indices->SetCount(0);
    const u32 n = chain.points.Count();
    if (n < 2 || !texWidth || !texHeight)
        return false;
    const float uStep = kUPerTexel / float(texWidth);
    StripBuilder b = {chain, float(texHeight) * kWidthPerTexel, vertices, 0};
    // Opacity was checked to lie in [0, 1] at import.
    b.innerAlpha = u32(std::floor(chain.opacity * 255.0f));
    // A closed chain of 5 points has 5 segments, the last one leading back to point 0; an open one
    // has 4.
    const u32 segments = chain.closed ? n : n - 1;
    float u = 0;
    for (u32 i = 0; i < segments; ++i) {
        // A segment belongs to the cell of its starting point, so a strip can run past the cell's
        // edge to that segment's far end.
        if (!Inside(chain.points[i], cell))
            continue;
        // A strip beyond 16-bit indexes keeps what fits.
        if (vertices->Count() + 4 > kMaxVertices) {
            MapLogPrintf(2, u"Shores: a chain has too many points in one cell");
            break;
        }
        const u32 next = (i + 1) % n;
        const Vec2 normal = SideNormal(chain, i);
        const u32 j = vertices->Count();
        b.AddPair(i, normal, u, !chain.closed && i == 0);
        const ShorePoint& p = chain.points[i];
        const ShorePoint& q = chain.points[next];
        const float dx = q.x - p.x, dy = q.y - p.y;
        u += std::sqrt(dx * dx + dy * dy) * uStep;
        // Vertices j + 2 and j + 3 are not pushed yet. They become the next segment's own pair
        // when the run continues, or the closing pair below when it stops.
        const u16 quad[6] = {u16(j), u16(j + 3), u16(j + 1), u16(j), u16(j + 2), u16(j + 3)};
        for (u16 k : quad)
            indices->Push(k);
        // A run that could not end within 16-bit indexes is closed here.
        const bool continues = i + 1 < segments && Inside(chain.points[next], cell) &&
                               vertices->Count() + 4 <= kMaxVertices;
        // The last segment of a closed chain ends here as well: point 0 needs a pair with the u
        // reached by now, not the u of the chain's start.
        if (!continues)
            b.AddPair(next, SideNormal(chain, next), u, !chain.closed && next == n - 1);
    }
    if (!vertices->Count())
        return false;
    // Every quad faces the same way.
    ShoreVertex* v = vertices->Ptr();
    // For a segment from (0, 0) to (10, 0) with width 110, e is (0, -110) and f is (-10, 0), so
    // the cross product is -1100 and the quad stays. On a sharp bend the outer vertices can cross
    // over, which turns the sign and swaps them. The next quad shares v[j + 2], so its test sees
    // the swapped vertex.
    for (u32 q = 0; q < indices->Count(); q += 6) {
        const u32 j = (*indices)[q];
        const ShoreVertex& a = v[j];
        const ShoreVertex& c = v[j + 2];
        const ShoreVertex& d = v[j + 3];
        const float e[2] = {d.x - c.x, d.y - c.y}, f[2] = {a.x - c.x, a.y - c.y};
        if (e[0] * f[1] - e[1] * f[0] >= 0)
            Swap(&v[j], &v[j + 2]);
    }
    return true;
}

// Clearing the cell at the end is what lets ShoreCellBuild fill it again, since that asserts an
// empty one.
void ShoreCellRelease(ShoreCell* cell) {
    HandleCloseSafe(cell->modelA);
    HandleCloseSafe(cell->modelB);
    MemFree(cell->periods);
    *cell = {};
}

void ShoreCellBuild(MapShores* s, ShoreCell* cell, i32 x, i32 y) {
    ASSERT(!cell->parts && !cell->modelA && !cell->modelB && !cell->periods);
    // The high edge uses the same formula as the next cell's low edge, so both get the same float
    // and no point slips between them.
    const float rect[4] = {s->bounds[0] + SHORE_CELL_SIZE * float(x), s->bounds[1] + SHORE_CELL_SIZE * float(y),
                           s->bounds[0] + SHORE_CELL_SIZE * float(x + 1),
                           s->bounds[1] + SHORE_CELL_SIZE * float(y + 1)};
    TArray<HandleRecord*> geometry, materials;
    TArray<float> periods;
    TArray<ShoreVertex> vertices;
    TArray<u16> indices;
    // A scratch list, refilled by each build. The box test is only coarse; ShoreBuildStrip still
    // rejects a chain with no usable point in the cell.
    s->cellChains.SetCount(0);
    for (ShoreChain* chain : s->chains) {
        const float* box = chain->box;
        if (std::fmin(box[2], rect[2]) - std::fmax(box[0], rect[0]) > 0 &&
            std::fmin(box[3], rect[3]) - std::fmax(box[1], rect[1]) > 0)
            s->cellChains.Push(chain);
    }
    for (ShoreChain* chain : s->cellChains) {
        ReadTextureSize(chain);
        if (!ShoreBuildStrip(*chain, rect, chain->texWidth, chain->texHeight, &vertices, &indices))
            continue;
        geometry.Push(GrGeosetCreate(vertices.Count(), SHORE_VERTEX_FORMAT, vertices.Ptr(), indices.Count(),
                                     indices.Ptr(), 0));
        // periods.Count() is read before the push below, so geometry, material, texture transform
        // and period share one part number, and skipped chains leave no gap.
        materials.Push(PartMaterial(s, *chain, periods.Count()));
        periods.Push(chain->frequency != 0 ? 1.0f / chain->frequency : 0.0f);
    }
    // With no strip the cell stays empty: zero parts and null models.
    if (!periods.Count())
        return;
    cell->parts = periods.Count();
    cell->periods = static_cast<float*>(MEMALLOC(sizeof(float) * periods.Count(), 0));
    MemCopy(cell->periods, periods.Ptr(), sizeof(float) * periods.Count());
    cell->modelA = GrModelCreate(cell->parts, geometry.Ptr(), materials.Ptr(), nullptr, nullptr);
    cell->modelB = GrModelClone(cell->modelA);
    // The vertices are already in map coordinates, so the world transform is identity while both
    // models are set; push and pop keep the caller's own.
    GrTransPush(GR_TRANS_WORLD);
    GrTransIdentity(GR_TRANS_WORLD);
    GrModelSetTransform(cell->modelA, 0);
    GrModelSetTransform(cell->modelB, 0);
    GrTransPop(GR_TRANS_WORLD, 1);
    // ShoreCellRelease closes only the two models, so the handles opened for the parts must be
    // closed here.
    CloseHandles(geometry.Count(), geometry.Ptr());
    CloseHandles(materials.Count(), materials.Ptr());
}
