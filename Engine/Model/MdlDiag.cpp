/*
 * Builds diagnostic views of a model: overlays for collision hulls, walls and path markers,
 * normals, bone influences, bounds and sound sources, plus texture copies with recoloured mip
 * levels. ModelSetOverlayKind drops the current overlay and has BuildOverlay assemble the next
 * one. Geosets derived from collision data or from the model's geosets are made on first use and
 * kept on the file definition, while the overlay model belongs to one model object. ModelDiagFree
 * releases the cached geosets and mip textures, and must run while the definition still knows its
 * texture count.
 */
#include "Engine/Model/MdlDiag.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTexInt.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlTex.h"

// Overlay geometry a geometry definition keeps for its models.
struct ModelOverlayCache {
    // Set before the file is opened, so a model without collision data is not looked up again on
    // every switch of overlay.
    bool hullsRead = false;
    std::vector<HGrGeoset> hulls;
    // Runs parallel to hulls: AddHulls takes both with the same index, so they must grow together.
    std::vector<u32> hullColors;
    bool boxesRead = false;
    HGrGeoset walls[2] = {};
    HGrGeoset markers[3] = {};  // strips of wall kind 0, other strips, points
    // Influence-coloured copies of the skinned geosets, by source.
    std::vector<std::pair<const GrGeoset*, HGrGeoset>> influences;
    // Normal, tangent and binormal lines of the geosets, by source.
    std::vector<std::pair<const GrGeoset*, HGrGeoset>> normals;

    ~ModelOverlayCache() {
        for (auto& i : influences)
            HandleCloseSafe(i.second);
        for (auto& i : normals)
            HandleCloseSafe(i.second);
        for (HGrGeoset g : hulls)
            HandleCloseSafe(g);
        for (HGrGeoset g : walls)
            HandleCloseSafe(g);
        for (HGrGeoset g : markers)
            HandleCloseSafe(g);
    }
};

namespace {

constexpr u32 kCylinderSides = 30;
constexpr float kHullReach = 100000.0f;
constexpr u32 kGrey = 0x80808080;
constexpr u32 kMarkerYellow = 0xA8FFFF00;
constexpr u32 kMarkerTextureFlags = 0x100;
constexpr u32 kSoundBox = 0xA80000FF;
constexpr u32 kSoundRange = 0x7F00FF00;
constexpr float kDefaultSoundRadius = 1080.0f;

// Arrays of this type are handed over directly as position vertices, and ReadP3 copies 12 bytes
// into it, so it has to remain three floats and nothing else.
struct P3 {
    float x, y, z;
};

P3 Add(P3 a, P3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
P3 Scale(P3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
float Dot(P3 a, P3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
P3 Cross(P3 a, P3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged instead of being divided by zero.
P3 Unit(P3 a) {
    const float n = std::sqrt(Dot(a, a));
    return n > 0 ? Scale(a, 1.0f / n) : a;
}

// Triangles as a position-only geoset, null for none or too many.
HGrGeoset Triangles(std::vector<P3>& v) {
    // The limit keeps each index within u16. A quad takes 12 points, so 5461 quads still fit, and
    // one more makes the whole set come back null.
    if (v.empty() || v.size() > 65535)
        return nullptr;
    std::vector<u16> idx(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        idx[i] = u16(i);
    return GrGeosetCreate(u32(v.size()), GR_FVF_POSITION, v.data(), u32(idx.size()), idx.data(),
                          0);
}

// A quad both ways round, so it shows from either side.
void Quad(std::vector<P3>* v, P3 a, P3 b, P3 c, P3 d) {
    for (P3 p : {a, b, c, a, c, d, a, c, b, a, d, c})
        v->push_back(p);
}

ModelOverlayCache* Cache(ModelFileDef* d) {
    if (!d->overlays)
        d->overlays = new ModelOverlayCache;
    return d->overlays;
}

// The model file's collision data, through the given reader.
template <typename Fn>
void WithCollision(const ModelFileDef* d, Fn fn) {
    // The reader runs only if the file opens, and the handle closes right after it, so fn must not
    // keep it.
    if (HFile f = ModelOpenCollision(d->header.name, nullptr)) {
        fn(f);
        HandleClose(f);
    }
}

// The first match wins, so kind 3 is green. Kind 12 has to be tested before bit 0x4, which it also
// contains. Kind 0 gives opaque black, any other kind the alpha 0x60.
u32 HullColor(u32 kind) {
    u32 rgb = 0;
    if (kind & 0x1)
        rgb = 0x00FF00;
    else if (kind & 0x2)
        rgb = 0x0000FF;
    else if (kind == 12)
        rgb = 0xCF6060;
    else if (kind & 0x4)
        rgb = 0xFFFF00;
    else if (kind & 0x8)
        rgb = 0x00FFFF;
    return (kind ? 0x60000000u : 0xFF000000u) | rgb;
}

// Each plane's square clipped by the other planes of the hull, as fans.
HGrGeoset HullGeoset(const ModelCollisionPlane* planes, u32 n) {
    std::vector<P3> tris;
    for (u32 i = 0; i < n; ++i) {
        const P3 normal = {planes[i].normal[0], planes[i].normal[1], planes[i].normal[2]};
        // A plane without a direction has no face to build, and its length is a divisor below.
        if (!(Dot(normal, normal) > 0))
            continue;
        const P3 nu = Unit(normal);
        // The reference axis must not be nearly parallel to the normal, or the cross product would
        // shrink toward zero and give no usable direction in the plane.
        const P3 ref = std::fabs(nu.z) > 0.95f ? P3{1, 0, 0} : P3{0, 0, -1};
        const P3 u = Unit(Cross(nu, ref)), w = Cross(nu, u);
        // The point of the plane nearest the origin; dividing by the length allows normals that
        // are not unit vectors. Normal (0,0,2) with distance 10 gives (0,0,5).
        const P3 c = Scale(nu, planes[i].distance / std::sqrt(Dot(normal, normal)));
        std::vector<P3> poly = {Add(c, Add(Scale(u, -kHullReach), Scale(w, -kHullReach))),
                                Add(c, Add(Scale(u, kHullReach), Scale(w, -kHullReach))),
                                Add(c, Add(Scale(u, kHullReach), Scale(w, kHullReach))),
                                Add(c, Add(Scale(u, -kHullReach), Scale(w, kHullReach)))};
        // Cuts the polygon by one plane after another, keeping the side where the dot product is
        // at most the distance. Fewer than three points left means that this plane contributes no
        // face.
        for (u32 j = 0; j < n && poly.size() >= 3; ++j) {
            if (j == i)
                continue;
            const P3 nj = {planes[j].normal[0], planes[j].normal[1], planes[j].normal[2]};
            const float dj = planes[j].distance;
            std::vector<P3> out;
            for (size_t k = 0; k < poly.size(); ++k) {
                const P3 a = poly[k], b = poly[(k + 1) % poly.size()];
                const float da = Dot(nj, a) - dj, db = Dot(nj, b) - dj;
                if (da <= 0)
                    out.push_back(a);
                // The edge crosses the plane, so the crossing point is added. With da = -3 and db
                // = 1 the fraction is -3 / -4 = 0.75 of the way from a to b.
                if ((da <= 0) != (db <= 0) && da != db)
                    out.push_back(Add(a, Scale(Add(b, Scale(a, -1)), da / (da - db))));
            }
            poly.swap(out);
        }
        // A fan around the first point: five points give three triangles. Adding to k rather than
        // subtracting from the size keeps an empty polygon from wrapping around.
        for (size_t k = 1; k + 1 < poly.size(); ++k)
            for (P3 p : {poly[0], poly[k], poly[k + 1]})
                tris.push_back(p);
    }
    return Triangles(tris);
}

void ReadHulls(ModelFileDef* d, ModelOverlayCache* c) {
    if (c->hullsRead)
        return;
    c->hullsRead = true;
    WithCollision(d, [&](HFile f) {
        TArray<u32> kinds, counts;
        TArray<ModelCollisionPlane> planes;
        ModelReadCollisionShapes(f, &kinds, &counts, &planes);
        // The planes of all shapes lie in one array, so the offset advances by the shape's count
        // even when the shape gave no geoset.
        u32 at = 0;
        for (u32 s = 0; s < kinds.Count(); ++s) {
            if (HGrGeoset g = HullGeoset(planes.Ptr() + at, counts[s])) {
                c->hulls.push_back(g);
                c->hullColors.push_back(HullColor(kinds[s]));
            }
            at += counts[s];
        }
    });
}

// Path records as chains: single points, and segments between a record and
// the next one, a chain ending at a record marked so.
void ReadBoxes(ModelFileDef* d, ModelOverlayCache* c) {
    if (c->boxesRead)
        return;
    c->boxesRead = true;
    TArray<ModelCollisionBox> boxes;
    WithCollision(d, [&](HFile f) {
        ModelReadCollisionInfo(f, nullptr, nullptr, &boxes, nullptr);
    });
    std::vector<P3> walls[2], markers[3];
    const u32 n = boxes.Count();
    for (u32 i = 0; i < n;) {
        const ModelCollisionBox& a = boxes[i];
        const P3 pa = {a.point[0], a.point[1], a.point[2]};
        // A record with this bit stands alone: it becomes a flat square 40 units wide and starts
        // no segment.
        if (a.bytes[1] & 0x1) {
            const float h = 20.0f;
            Quad(&markers[2], {pa.x - h, pa.y - h, pa.z}, {pa.x + h, pa.y - h, pa.z},
                 {pa.x + h, pa.y + h, pa.z}, {pa.x - h, pa.y + h, pa.z});
            ++i;
            continue;
        }
        // A chain cut short by the file ends the walk.
        if (i + 1 >= n)
            break;
        const ModelCollisionBox& b = boxes[i + 1];
        const P3 pb = {b.point[0], b.point[1], b.point[2]};
        // Byte 2 of the segment's first record picks the kind. A zero gives a wall from z - 100 to
        // z + 100, any other value one from z - 25 to z.
        const bool main = a.bytes[2] == 0;
        const float top = main ? 100.0f : 25.0f, bottom = main ? 100.0f : 0.0f;
        Quad(&walls[main ? 0 : 1], {pa.x, pa.y, pa.z - top}, {pb.x, pb.y, pb.z - top},
             {pb.x, pb.y, pb.z + bottom}, {pa.x, pa.y, pa.z + bottom});
        // The direction ignores height, so the strip runs beside the segment in x and y. Two
        // points directly above each other give a zero direction, and the strip collapses to no
        // width.
        const P3 along = Unit({pb.x - pa.x, pb.y - pa.y, 0});
        const P3 side = Scale(P3{-along.y, along.x, 0}, main ? 10.0f : 5.0f);
        Quad(&markers[main ? 0 : 1], Add(pa, side), Add(pb, side), Add(pb, Scale(side, -1)),
             Add(pa, Scale(side, -1)));
        // A marked second record ends the chain and is skipped; otherwise it also starts the next
        // segment. With records 0 to 4 and 2 marked, the segments are 0-1 and 1-2, and the walk
        // goes on at 3.
        i += (b.bytes[1] & 0x2) ? 2 : 1;
    }
    for (u32 k = 0; k < 2; ++k)
        c->walls[k] = Triangles(walls[k]);
    for (u32 k = 0; k < 3; ++k)
        c->markers[k] = Triangles(markers[k]);
}

// Three lists that share one index. Add drops null geosets, so callers may pass whatever the cache
// holds. The list does not close its handles; that stays with the cache or, in SoundSources, with
// the function.
struct PartList {
    std::vector<HGrGeometry> geometry;
    std::vector<HGrMaterial> materials;
    std::vector<u32> colors;

    void Add(HGrGeoset g, HGrMaterial m, u32 color) {
        if (!g)
            return;
        geometry.push_back(g);
        materials.push_back(m);
        colors.push_back(color);
    }
    HGrModel Create() const {
        // Null here means that there is nothing to draw, and BuildOverlay passes it on as no
        // overlay.
        if (geometry.empty())
            return nullptr;
        return GrModelCreate(u32(geometry.size()), geometry.data(), materials.data(), nullptr,
                             colors.data());
    }
};

void AddHulls(const ModelOverlayCache* c, PartList* parts) {
    for (size_t i = 0; i < c->hulls.size(); ++i)
        parts->Add(c->hulls[i], ModelBuiltinMaterial(MDL_MAT_PLAIN), c->hullColors[i]);
}

// Walls with the definition's own shapes, when there are walls.
void AddWalls(const ModelFileDef* d, const ModelOverlayCache* c, PartList* parts) {
    if (!c->walls[0] && !c->walls[1])
        return;
    for (u32 s = 0; s < d->shapeCount; ++s)
        parts->Add(d->shapeGeosets[s], ModelBuiltinMaterial(MDL_MAT_BLUE_TRANSLUCENT),
                   0xFFFFFFFF);
    parts->Add(c->walls[0], ModelBuiltinMaterial(MDL_MAT_RED_TRANSLUCENT), 0xFFFFFFFF);
    parts->Add(c->walls[1], ModelBuiltinMaterial(MDL_MAT_GREEN_TRANSLUCENT), 0xFFFFFFFF);
}

// A model of one cylinder in a colour of its own.
HGrModel Cylinder(float radius, float from, float to, u32 color, u32 texFlags) {
    // Bounds may come from model data, so values that are not finite and radii of zero or less
    // give no cylinder.
    if (!std::isfinite(radius) || !(radius > 0) || !std::isfinite(from) || !std::isfinite(to))
        return nullptr;
    const float center[2] = {0, 0};
    const float heights[2] = {from, to};
    HGrMaterial m = GrBuildColorMaterial(color, 0, texFlags);
    HGrModel model = GrBuildCylinderModel(center, heights, radius, kCylinderSides, m);
    HandleClose(m);
    return model;
}

HGrModel BoundsCylinder(const ModelAnimDef* a, u32 set) {
    const float r = a->bounds[set].values[0], t = a->bounds[set].values[1],
                b = a->bounds[set].values[2];
    // Upward is negative z in these heights. The default bounds 36, 72, 0 give radius 36 from -72
    // to 0, and a positive third value moves the lower end up to its negative. A negative second
    // value of -50 spans 0 to 50 instead.
    if (t >= 0)
        return Cylinder(r, -t, b > 0 ? -b : 0.0f, kGrey, 0);
    return Cylinder(r, 0.0f, -t, kGrey, 0);
}

HGrModel SoundSources(const ModelAnimDef* a) {
    PartList parts;
    std::vector<HGrMaterial> own;
    HGrMaterial box = GrBuildColorMaterial(kSoundBox, 0, 0);
    HGrMaterial range = GrBuildColorMaterial(kSoundRange, 0, 0);
    // The event records start after a table of 4 bytes per event.
    const u8* records = a->soundEvents + 4 * u64(a->soundEventCount);
    for (u32 i = 0; i < a->soundEventCount; ++i) {
        ModelSoundEventRecord r;
        std::memcpy(&r, records + sizeof r * u64(i), sizeof r);
        float radius;
        // The parameter is stored as plain bits and is read here as a float radius. Negative or
        // non-finite values skip the event, and zero takes the default radius.
        std::memcpy(&radius, &r.parameter, 4);
        if (!std::isfinite(radius) || radius < 0)
            continue;
        if (radius == 0)
            radius = kDefaultSoundRadius;
        const float x = r.position[0], y = r.position[1], z = r.position[2];
        const float lo[3] = {x - 5, y - 5, z - 5}, hi[3] = {x + 5, y + 5, z + 5};
        const float center[2] = {x, y}, heights[2] = {z - 50, z};
        parts.Add(GrBuildBoxGeoset(lo, hi), box, 0xFFFFFFFF);
        parts.Add(GrBuildCylinderGeoset(center, heights, radius, kCylinderSides), range,
                  0xFFFFFFFF);
    }
    HGrModel model = parts.Create();
    // These geosets were built for this one model and are not in the cache, so their handles close
    // here once the model has been created.
    for (HGrGeometry g : parts.geometry)
        HandleClose(g);
    HandleClose(box);
    HandleClose(range);
    return model;
}

// Vertex colours by the bone count of each vertex's group: 1 white, 2 red,
// 3 green, 4 (and more) blue.
u32 InfluenceColor(u32 bones) {
    static const u32 kColors[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // Counts of 4 and above share the last colour. A count of 0, which InfluenceGeoset passes for
    // a range outside the table, shows white.
    return kColors[bones < 4 ? bones : 4];
}

HGrGeoset InfluenceGeoset(ModelOverlayCache* c, const GrGeoset* g) {
    for (const auto& i : c->influences)
        if (i.first == g)
            return i.second;
    constexpr GrVertexFormat kFormat = GR_FVF_POSITION | GR_FVF_MATRIX_INDEX | GR_FVF_COLOR;
    // The member order matches the format's component order of position, matrix index and colour,
    // and the assert guards against padding.
    struct Vertex {
        float p[3];
        u32 range;
        u32 color;
    };
    static_assert(sizeof(Vertex) == 20);
    std::vector<Vertex> v(g->vertexCount);
    const u8* src = g->vertexBlock->bytes.Ptr();
    for (u32 i = 0; i < g->vertexCount; ++i, src += g->stride) {
        std::memcpy(v[i].p, src, 12);
        // The matrix index sits directly behind the 12 bytes of position. Influences calls this
        // only for geosets whose format has one.
        std::memcpy(&v[i].range, src + 12, 4);
        const u32 range = v[i].range;
        v[i].color = InfluenceColor(range < g->rangeCount ? g->rangeMatrixCounts[range] : 0);
    }
    std::vector<u16> indices(g->indices.begin(), g->indices.end());
    // Ranges and palette are taken over unchanged, so the copy can be posed with the same bones as
    // its source.
    const HGrGeoset out = GrGeosetCreateEx(
        g->vertexCount, kFormat, v.data(), u32(indices.size()), indices.data(), g->rangeCount,
        g->rangeMatrixCounts.Ptr(), g->palette.Count(), g->palette.Ptr(), 0);
    c->influences.emplace_back(g, out);
    return out;
}

// The model's own graphics with every skinned part coloured by influences;
// null when no part is skinned.
HGrModel Influences(ModelObject* m, ModelOverlayCache* c) {
    if (!m->grModel)
        return nullptr;
    const GrModel* g = GrModelFromHandle(m->grModel);
    std::vector<std::pair<u32, HGrGeoset>> skinned;
    for (u32 i = 0; i < g->parts.size(); ++i) {
        const GrGeoset* set = g->parts[i].geoset;
        if (set && (set->vertexBlock->format & GR_FVF_MATRIX_INDEX))
            skinned.emplace_back(i, InfluenceGeoset(c, set));
    }
    if (skinned.empty())
        return nullptr;
    // Geometry is swapped on a clone, so the model's own graphics stay as they are. Parts without
    // skinning keep their geosets and materials.
    const HGrModel overlay = GrModelClone(m->grModel);
    for (const auto& s : skinned) {
        GrModelSetPartGeometry(overlay, s.first, s.second);
        GrModelSetPartMaterial(overlay, s.first, ModelBuiltinMaterial(MDL_MAT_MISSING_EFFECT));
        const u32 white = 0xFFFFFFFF;
        GrModelSetPartColor(overlay, s.first, &white);
    }
    // Marks that an overlay follows the model's pose. ModelSetOverlayKind clears the flag when it
    // drops the overlay.
    m->stateFlags |= MDL_STATE_OVERLAY_POSE;
    return overlay;
}

// Geometry sets are triangle lists, so a line is a thin triangle drawn from
// both sides.
constexpr float kNormalLength = 4.0f;
constexpr float kLineWidth = 0.25f;
// A line uses three vertices with u16 indices: 65535 / 3 = 21845 lines, so the highest index is
// 65534.
constexpr u32 kMaxLinesPerGeoset = 0xFFFF / 3;

P3 ReadP3(const u8* p) {
    P3 v;
    std::memcpy(&v, p, 12);
    return v;
}

// The inverse of the vertex format's packed byte, to within a step.
P3 UnpackDirection(const u8* p) {
    u32 packed;
    std::memcpy(&packed, p, 4);
    const auto c = [&](u32 s) { return (float((packed >> s) & 0xFF) / 256.0f - 0.5f) / 0.49999952f; };
    return {c(16), c(8), c(0)};
}

// Draws up to three lines per vertex, for normal, tangent and binormal. Full vectors in the format
// win over the packed frame. The result is cached by source geoset, so a second request returns
// the same handle.
HGrGeoset NormalsGeoset(ModelOverlayCache* c, const GrGeoset* g, const char16_t* name) {
    for (const auto& i : c->normals)
        if (i.first == g)
            return i.second;
    const GrVertexFormat format = g->vertexBlock->format;
    // Offsets follow the component order of the format.
    u32 at = 0, normalAt = ~0u, tangentAt = ~0u, binormalAt = ~0u, frameAt = ~0u, rangeAt = ~0u;
    // Steps over each component that is present, so the tests must keep the format's order.
    // Position, normal, colour and tangent put the normal at 12 and the tangent at 12 + 12 + 4 =
    // 28.
    at += 12;
    if (format & GR_FVF_MATRIX_INDEX)
        rangeAt = at, at += 4;
    if (format & GR_FVF_NORMAL)
        normalAt = at, at += 12;
    if (format & GR_FVF_COLOR)
        at += 4;
    if (format & GR_FVF_TANGENT)
        tangentAt = at, at += 12;
    if (format & GR_FVF_BINORMAL)
        binormalAt = at, at += 12;
    // The packed frame holds three 4-byte directions, read below at offsets 0, 4 and 8.
    if (format & GR_FVF_PACKED_FRAME)
        frameAt = at;
    const bool skinned = rangeAt != ~0u;
    const u32 stride = skinned ? 16 : 12;
    const GrVertexFormat out = GR_FVF_POSITION | (skinned ? u32(GR_FVF_MATRIX_INDEX) : 0u);
    std::vector<u8> vertices;
    std::vector<u16> indices;
    u32 lines = 0;
    bool cut = false;
    const u8* src = g->vertexBlock->bytes.Ptr();
    for (u32 i = 0; i < g->vertexCount && !cut; ++i, src += g->stride) {
        const P3 p = ReadP3(src);
        P3 dirs[3];
        u32 n = 0;
        // With neither a normal nor a packed frame the line points along negative z, so n is at
        // least 1 for every vertex.
        if (normalAt != ~0u)
            dirs[n++] = ReadP3(src + normalAt);
        else if (frameAt != ~0u)
            dirs[n++] = UnpackDirection(src + frameAt);
        else
            dirs[n++] = {0.0f, 0.0f, -1.0f};
        if (tangentAt != ~0u)
            dirs[n++] = ReadP3(src + tangentAt);
        else if (frameAt != ~0u)
            dirs[n++] = UnpackDirection(src + frameAt + 4);
        if (binormalAt != ~0u)
            dirs[n++] = ReadP3(src + binormalAt);
        else if (frameAt != ~0u)
            dirs[n++] = UnpackDirection(src + frameAt + 8);
        u32 range = 0;
        if (skinned)
            std::memcpy(&range, src + rangeAt, 4);
        for (u32 k = 0; k < n; ++k) {
            // Tested before a line is added. cut then also ends the outer loop, so the message
            // appears once for a part and the lines made so far are kept.
            if (lines == kMaxLinesPerGeoset) {
                LogPrintfA(2, "Model: normals overlay of '%S' left out lines past %u in a part",
                           ModelFileLabel(name).text, kMaxLinesPerGeoset);
                cut = true;
                break;
            }
            const P3 d = dirs[k];
            const P3 end = Add(p, Scale(d, kNormalLength));
            // Widen across the line, away from the vertical unless the line is.
            const P3 side = std::fabs(d.z) > 0.9f ? P3{kLineWidth, 0.0f, 0.0f} : P3{0.0f, 0.0f, kLineWidth};
            const P3 corner = Add(end, side);
            const u16 first = u16(lines * 3);
            for (const P3& v : {p, end, corner}) {
                const size_t o = vertices.size();
                vertices.resize(o + stride);
                std::memcpy(&vertices[o], &v, 12);
                // All three corners take the matrix range of their source vertex, so the line
                // moves with it when the part is posed.
                if (skinned)
                    std::memcpy(&vertices[o + 12], &range, 4);
            }
            // The same three vertices in both windings, which makes six indices per line.
            for (u16 idx : {first, u16(first + 1), u16(first + 2), first, u16(first + 2), u16(first + 1)})
                indices.push_back(idx);
            ++lines;
        }
    }
    HGrGeoset made = nullptr;
    if (lines)
        made = GrGeosetCreateEx(lines * 3, out, vertices.data(), u32(indices.size()), indices.data(),
                                g->rangeCount, g->rangeMatrixCounts.Ptr(), g->palette.Count(),
                                g->palette.Ptr(), 0);
    // A null result is stored too, so a part that gave no lines is not worked through again.
    c->normals.emplace_back(g, made);
    return made;
}

// The model's own graphics with every geoset part replaced by its lines;
// null when no part has vertices.
HGrModel Normals(ModelObject* m, ModelOverlayCache* c) {
    if (!m->grModel)
        return nullptr;
    const GrModel* g = GrModelFromHandle(m->grModel);
    std::vector<std::pair<u32, HGrGeoset>> lined;
    for (u32 i = 0; i < g->parts.size(); ++i) {
        const GrGeoset* set = g->parts[i].geoset;
        if (!set || !set->vertexCount)
            continue;
        // The part number is kept beside its lines, because parts without vertices are skipped and
        // the two lists would not line up.
        if (HGrGeoset lines = NormalsGeoset(c, set, m->fileDef->header.name))
            lined.emplace_back(i, lines);
    }
    if (lined.empty())
        return nullptr;
    const HGrModel overlay = GrModelClone(m->grModel);
    for (const auto& l : lined) {
        GrModelSetPartGeometry(overlay, l.first, l.second);
        GrModelSetPartMaterial(overlay, l.first, ModelBuiltinMaterial(MDL_MAT_WHITE_UNLIT));
        const u32 white = 0xFFFFFFFF;
        GrModelSetPartColor(overlay, l.first, &white);
    }
    m->stateFlags |= MDL_STATE_OVERLAY_POSE;
    return overlay;
}

// Needs both definitions, and returns null when the chosen kind has nothing to show. The built-in
// materials are created first, since most branches look one up. Kinds 1 to 6 draw on the
// definition's cached geosets, while 7 to 10 build theirs anew from the animation definition.
HGrModel BuildOverlay(ModelObject* m, u32 kind) {
    ModelFileDef* d = m->fileDef;
    const ModelAnimDef* a = m->animDef;
    if (!d || !a)
        return nullptr;
    ModelBuiltinsCreate();
    ModelOverlayCache* c = Cache(d);
    PartList parts;
    switch (kind) {
    case 1:
        ReadHulls(d, c);
        AddHulls(c, &parts);
        return parts.Create();
    case 2:
        ReadBoxes(d, c);
        AddWalls(d, c, &parts);
        return parts.Create();
    case 3:
        ReadHulls(d, c);
        ReadBoxes(d, c);
        AddWalls(d, c, &parts);
        AddHulls(c, &parts);
        return parts.Create();
    case 4:
        ReadBoxes(d, c);
        parts.Add(c->markers[0], ModelBuiltinMaterial(MDL_MAT_RED), 0xFFFFFFFF);
        parts.Add(c->markers[1], ModelBuiltinMaterial(MDL_MAT_GREEN), 0xFFFFFFFF);
        parts.Add(c->markers[2], ModelBuiltinMaterial(MDL_MAT_WHITE), 0xFFFFFFFF);
        return parts.Create();
    case 5:
        return Normals(m, c);
    case 6:
        return Influences(m, c);
    case 7:
    case 8:
        // Kinds 7 and 8 select bounds set 0 and 1.
        return BoundsCylinder(a, kind - 7);
    case 9:
        // The radius serves only as a switch here: at zero there is no marker, and otherwise the
        // column has a fixed size.
        if (a->bounds[0].values[0] == 0)
            return nullptr;
        return Cylinder(100.0f, -5000.0f, 5000.0f, kMarkerYellow, kMarkerTextureFlags);
    case 10:
        return SoundSources(a);
    default:
        return nullptr;
    }
}

void RecolorLevel(u8* level, ImgPixelFormat format, const ImgSize& size, u16 c0, u16 c1) {
    // Blocks cover 4 by 4 pixels and partial ones count in full: a 5 by 5 level has 2 * 2 = 4
    // blocks.
    const u64 blocks = u64((size.width + 3) / 4) * ((size.height + 3) / 4);
    const u32 stride = format == IMG_FMT_DXT1 ? 8 : 16;
    // The 16-byte formats keep 8 bytes of alpha in front of the colour half. Only the two end
    // colours are replaced, so alpha and the per-pixel selectors remain and the picture can still
    // be made out.
    const u32 colorAt = format == IMG_FMT_DXT1 ? 0 : 8;
    for (u64 b = 0; b < blocks; ++b) {
        u8* p = level + b * stride + colorAt;
        u16 first, second;
        std::memcpy(&first, p, 2);
        std::memcpy(&second, p + 2, 2);
        // A DXT1 block in its transparent mode keeps that mode.
        const bool swap = format == IMG_FMT_DXT1 && first <= second;
        const u16 out[2] = {swap ? c1 : c0, swap ? c0 : c1};
        std::memcpy(p, out, 4);
    }
}

// Hands out a handle of its own each time, so ModelDiagFree can close a slot without touching the
// built-in texture.
HandleRecord* White() {
    return HandleDup(ModelBuiltinTexture(MDL_TEX_WHITE));
}

HandleRecord* MipTexture(const ModelFileDef* d, u32 index) {
    char16_t name[OS_MAX_PATH];
    const char16_t* stored = d->textureNames[index];
    ImgLevelTable* pixels = nullptr;
    ImgPixelFormat format = IMG_FMT_COUNT;
    ImgSize size{0, 0};
    u32 levels = 0;
    const bool named = ModelResolveTextureName(d->header.name, stored, name);
    if (!named || !GrImageLoadFile(name, &pixels, nullptr, &format, &size, &levels)) {
        const ModelFileLabel label(named ? name : stored);
        LogPrintfA(2, "MdlTex: can't load texture '%S'", label.text);
        return White();
    }
    // Rejects sizes the texture code does not accept, and level counts of zero or beyond what the
    // size allows. pixels is freed on both failure paths from here on, and passes to the texture
    // with GR_TEX_OWN at the end.
    if (!GrTexGoodSize(size) || !levels || levels > ImgCalcLevelCount(size)) {
        LogPrintfA(2, "MdlTex: Invalid texture dimensions for '%S'", ModelFileLabel(name).text);
        GrImageFree(pixels);
        return White();
    }
    if (!ModelMipRecolor(pixels, format, size, levels)) {
        GrImageFree(pixels);
        return White();
    }
    return GrTextureCreate(pixels, format, size, levels, GR_TEX_OWN);
}

}  // namespace

// A ramp from white over green and yellow to red. 0 gives white, 3 gives r = b = 102 or
// 0xFF66FF66, 5 is pure green, 10 is yellow, and from 15 on it stays red.
u32 ModelPlainViewColor(u32 n) {
    u32 r, g, b;
    if (n <= 5) {
        r = b = 255 - 51 * n;
        g = 255;
    } else if (n <= 10) {
        r = 51 * (n - 5);
        g = 255;
        b = 0;
    } else if (n <= 14) {
        r = 255;
        g = 255 - 51 * (n - 10);
        b = 0;
    } else {
        r = 255;
        g = b = 0;
    }
    return 0xFF000000u | r << 16 | g << 8 | b;
}

bool ModelMipRecolor(ImgLevelTable* levels, ImgPixelFormat format, const ImgSize& size,
                     u32 levelCount) {
    if (format != IMG_FMT_DXT1 && format != IMG_FMT_DXT3 && format != IMG_FMT_DXT5)
        return false;
    // The first value of a pair must be greater than the second, as RecolorLevel relies on that
    // order to choose the DXT1 mode.
    static const u16 kPairs[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    // Level 0 keeps its own colours. Level 1 takes the first pair, level 2 the second and all
    // later ones the third.
    for (u32 l = 1; l < levelCount; ++l) {
        // Sizes halve per level and stop at 1: an 8 by 2 texture has a level 2 of 2 by 1.
        const ImgSize ls{std::max(1u, size.width >> l), std::max(1u, size.height >> l)};
        const u16* pair = kPairs[l < 3 ? l - 1 : 2];
        RecolorLevel(levels[l], format, ls, pair[0], pair[1]);
    }
    return true;
}

// Makes the slot array and the texture on first request. The definition owns the returned handle,
// and a failed load leaves the white texture in the slot, so loading is not tried again.
HandleRecord* ModelMipViewTexture(ModelFileDef* d, u32 index) {
    ASSERT(index < d->textureNameCount);
    if (!d->mipTextures)
        d->mipTextures = static_cast<HandleRecord**>(
            MEMALLOC(d->textureNameCount * u32(sizeof(HandleRecord*)), MEM_FLAG_ZERO));
    if (!d->mipTextures[index])
        d->mipTextures[index] = MipTexture(d, index);
    return d->mipTextures[index];
}

void ModelDiagFree(ModelFileDef* d) {
    for (u32 i = 0; d->mipTextures && i < d->textureNameCount; ++i)
        HandleCloseSafe(d->mipTextures[i]);
    MemFree(d->mipTextures);
    d->mipTextures = nullptr;
    delete d->overlays;
    // Both pointers are reset, so a second call does nothing harmful and later requests start
    // afresh.
    d->overlays = nullptr;
}

u32 ModelSetEffectMode(HModel model, u32 mode) {
    ModelObject* m = ModelFromHandle(model);
    if (mode > MDL_EFFECT_MODE_PLAIN)
        return 0;
    ModelApplyEffectMode(m, mode);
    return 1;
}

void ModelSetOverlayKind(HModel model, u32 kind) {
    ModelObject* m = ModelFromHandle(model);
    ASSERT(kind <= MDL_OVERLAY_KIND_MAX);
    // The old overlay goes before the new one is built. The pose flag must be cleared first,
    // because BuildOverlay sets it again only for the kinds that need it.
    if (m->overlayKind || m->overlayModel) {
        HandleCloseSafe(m->overlayModel);
        m->overlayModel = nullptr;
        m->stateFlags &= ~MDL_STATE_OVERLAY_POSE;
    }
    // The kind is stored even if no overlay comes out of it, so that ModelRefreshOverlay can try
    // again later.
    m->overlayKind = kind;
    if (!kind)
        return;
    m->overlayModel = BuildOverlay(m, kind);
    if (m->overlayModel) {
        // Drawn in the same pass as the model.
        if (m->grModel)
            GrModelSetLayer(m->overlayModel, GrModelFromHandle(m->grModel)->layer);
        m->stateFlags |= MDL_STATE_DIRTY;
        // fileDef is known to be set here, since BuildOverlay returns null without it.
        GrModelSetTag(m->overlayModel, FileNameToId(m->fileDef->header.name) | MDL_OVERLAY_TAG);
    }
}

void ModelRefreshOverlay(HModel model) {
    const ModelObject* m = ModelFromHandle(model);
    // Setting the same kind again takes the full path of closing and rebuilding. Geosets already
    // in the cache are reused.
    if (m->overlayKind)
        ModelSetOverlayKind(model, m->overlayKind);
}
