/*
 * Lays textured decals over the terrain or a prop's surface and animates their textures. An
 * overlay lives inside a handle object and hangs by its link in the list of the map it was created
 * on. Shape and position setters only store values and raise MAP_OVERLAY_DIRTY; the geometry query
 * and model build wait until MapOverlaysRender reaches a dirty overlay that is to be drawn. Colour
 * and texture changes also go straight to an existing model, because a rebuild may keep that
 * model. For a drawn overlay, Animate then sets pulse colours and texture transforms from one
 * clock shared by the map's overlays.
 */
#include "Engine/Map/MapOverlay.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapRows.h"
#include "Engine/Map/PrSeam.h"

namespace {

constexpr const char* kTypeName = "HMapOverlay";
constexpr double kTwoPi = 6.283185307179586;
constexpr u32 kMaterialFlags = 64;
constexpr u32 kMaterialSort = 4;
constexpr u32 kStageMode = 2432;
constexpr u32 kStageModeSecond = 2458;
constexpr u32 kStageOp = 7;
constexpr float kLift = -0.5f;  // half a unit up (z grows downwards)

// In the order of the parameter enum: an opacity pulse of depth 0.5 at 0.5 cycles a second (2 s
// each), a scale pulse of depth 0.1 at 2 cycles a second, and a spin of a quarter pi per second,
// so 8 s a turn.
constexpr float kDefaults[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};

// The handle's object; the overlay itself is a plain record so that the
// list can hold it by its link.
class OverlayObject : public RefObject {
public:
    // Value-initialised, so the handles start null and the colour's alpha is 0: a new overlay is
    // not drawn until a colour is set.
    MapOverlay o{};
    ~OverlayObject() override;
};

MapOverlay* Get(HandleRecord* handle) {
    auto* object = static_cast<OverlayObject*>(HandleLookup(handle, MAP_OVERLAY_KEY));
    ASSERT(object);
    return &object->o;
}

// The map's list learns where the link sits inside MapOverlay on first use. The offset may only
// change while the list is empty, since linked entries are found through it.
TList<MapOverlay>& List(MapObject* map) {
    TList<MapOverlay>& list = map->overlays;
    if (list.LinkOffset() != i32(offsetof(MapOverlay, link))) {
        ASSERT(list.IsEmpty());
        list.SetLinkOffset(i32(offsetof(MapOverlay, link)));
    }
    return list;
}

// Packs blue into the lowest byte and alpha into the highest: r 0x11, g 0x22, b 0x33 with alpha
// 0x80 gives 0x80112233. Alpha is separate so that a pulse can replace the stored one.
u32 ColourWord(const MapOverlayColour& c, u32 alpha) {
    return u32(c.b) | u32(c.g) << 8 | u32(c.r) << 16 | alpha << 24;
}

// The texture scale makes the diameter span one texture: for r = 4 it is 0.125, so offsets -4 to 4
// become -0.5 to 0.5, and Animate adds 0.5. r must be above 0, as it is divided by.
void SetCircle(MapOverlay* o, float r) {
    o->flags |= MAP_OVERLAY_CIRCLE | MAP_OVERLAY_DIRTY;
    o->radius = r;
    o->extent = {-r, -r, r, r};
    o->textureScale[0] = o->textureScale[1] = 0.5f / r;
}

// Each side spans one texture, with the second axis flipped by the negative scale. A 3 by 4
// rectangle gets a radius of 2.5 and scales of 1/3 and -1/4. Clearing the circle flag sends
// QueryGeometry to the quad query.
void SetRect(MapOverlay* o, const MapOverlayRect& r) {
    ASSERT(r.x1 > r.x0 && r.y1 > r.y0);
    const float w = r.x1 - r.x0;
    const float h = r.y1 - r.y0;
    o->flags = (o->flags & ~MAP_OVERLAY_CIRCLE) | MAP_OVERLAY_DIRTY;
    o->radius = 0.5f * std::sqrt(w * w + h * h);
    o->extent = r;
    o->textureScale[0] = 1.0f / w;
    o->textureScale[1] = -1.0f / h;
}

// Makes one material stage per layer and replaces the overlay's material. An existing model is not
// touched here, so the caller has to hand it the new material.
void BuildMaterial(MapOverlay* o) {
    const u32 n = o->layers.Count();
    TArray<HandleRecord*> textures;
    TArray<u32> ops, modes;
    TArray<i32> sets;
    for (u32 i = 0; i < n; ++i) {
        const MapOverlayLayer& l = o->layers[i];
        textures.Push(l.texture);
        // The layer's material bit (8) does not overlap the base value 7, so a layer with the flag
        // gets 15.
        ops.Push(kStageOp | (l.flags & MAP_OVERLAY_LAYER_MATERIAL));
        modes.Push(l.flags & MAP_OVERLAY_LAYER_SECOND_MODE ? kStageModeSecond : kStageMode);
        // Layer i uses index i, the same index under which Animate sets its texture transform.
        sets.Push(i32(i));
    }
    HandleCloseSafe(o->material);
    o->material = GrMaterialCreate(n, textures.Ptr(), ops.Ptr(), modes.Ptr(), sets.Ptr(), sets.Ptr(),
                                   kMaterialFlags, kMaterialSort);
}

// Pulsing layers must agree on their pulse: there is one colour for all.
void CheckLayers(const MapOverlay* o) {
    const MapOverlayLayer* pulse = nullptr;
    for (const MapOverlayLayer& l : const_cast<MapOverlay*>(o)->layers) {
        const float* p = l.params;
        if (l.flags & MAP_OVERLAY_LAYER_PULSE) {
            ASSERT(p[MAP_OVERLAY_PULSE_DEPTH] > 0 && p[MAP_OVERLAY_PULSE_DEPTH] <= 1);
            ASSERT(p[MAP_OVERLAY_PULSE_RATE] >= 0);
            if (pulse) {
                ASSERT(pulse->params[MAP_OVERLAY_PULSE_DEPTH] == p[MAP_OVERLAY_PULSE_DEPTH]);
                ASSERT(pulse->params[MAP_OVERLAY_PULSE_PHASE] == p[MAP_OVERLAY_PULSE_PHASE]);
                ASSERT(pulse->params[MAP_OVERLAY_PULSE_RATE] == p[MAP_OVERLAY_PULSE_RATE]);
            }
            // Comparing with the previous pulsing layer is enough: equality carries along the
            // chain, so all of them agree.
            pulse = &l;
        }
        if (l.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            ASSERT(p[MAP_OVERLAY_SCALE_DEPTH] > 0 && p[MAP_OVERLAY_SCALE_DEPTH] <= 1);
            ASSERT(p[MAP_OVERLAY_SCALE_RATE] >= 0);
        }
    }
}

// Builds a shape, its layers and the material, in that order, since the material is made from the
// finished layers. The textures are duplicated, so the caller keeps its own references. Geometry
// and model are left to the first render, for which the shape setter has already raised the dirty
// flag.
HandleRecord* Create(u32 count, const HandleRecord* const* textures, const u32* flags, bool circle, float radius,
                     const MapOverlayRect* rect) {
    MapObject* map = MapNeed();
    ASSERT(count >= 1 && textures);
    auto* object = new OverlayObject;
    MapOverlay* o = &object->o;
    if (circle)
        SetCircle(o, radius);
    else
        SetRect(o, *rect);
    o->scaleFactor = 1.0f;
    o->layers.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        MapOverlayLayer& l = o->layers[i];
        ASSERT(textures[i]);
        l.texture = HandleDup(const_cast<HandleRecord*>(textures[i]));
        l.flags = flags ? flags[i] : 0;
        for (u32 k = 0; k < MAP_OVERLAY_PARAMS; ++k)
            l.params[k] = kDefaults[k];
    }
    BuildMaterial(o);
    List(map).InsertTail(o);
    o->geometry = nullptr;
    return HandleCreate(object, kTypeName, MAP_OVERLAY_KEY, nullptr, nullptr);
}

// The ground's triangles under the overlay, or a prop surface's.
void QueryGeometry(MapObject* map, MapOverlay* o, u32* changed) {
    const MapComponentOps& ops = MapRows();
    *changed = 1;
    // A plane above 0 means the overlay lies on a prop. The old geometry is dropped first, so any
    // early return below leaves none and Rebuild then removes the model. Zeroing the key keeps a
    // terrain key from outliving the geometry it belonged to.
    if (o->position.plane > 0) {
        HandleCloseSafe(o->geometry);
        o->geometry = nullptr;
        o->geometryKey = 0;
        const MapPathQueryOps* path = map->path ? ops.path->queries : nullptr;
        const MapPropsFrameOps* props = map->props ? ops.props->frame : nullptr;
        if (!path || !path->getProp || !props || !props->getModel || !PropModel().surfaceGeometry)
            return;
        u32 index = MAP_PROP_NONE, ordinal = 0;
        path->getProp(map->path, o->position.plane, &index, &ordinal);
        if (index == MAP_PROP_NONE)
            return;
        HandleRecord* model = props->getModel(map->props, index);
        if (!model)
            return;
        float altitude = 0;
        MapQueryAltitude(o->position, &altitude, 1.0f, nullptr);
        const float point[3] = {o->position.x, o->position.y, altitude};
        o->geometry = PropModel().surfaceGeometry(model, point, o->radius);
        return;
    }
    const MapTerrainOps& terrain = *ops.terrain;
    if (!map->terrain) {
        HandleCloseSafe(o->geometry);
        o->geometry = nullptr;
        o->geometryKey = 0;
        return;
    }
    // The terrain gets the present geometry and key by address, along with `changed`, which lets
    // Rebuild keep its model when the result is the same.
    if (o->flags & MAP_OVERLAY_CIRCLE) {
        if (!terrain.overlayCircle)
            return;
        const float circle[3] = {o->position.x, o->position.y, o->radius};
        terrain.overlayCircle(map->terrain, circle, &o->geometry, &o->geometryKey, changed);
        return;
    }
    if (!terrain.overlayQuad)
        return;
    // The extent turned by the direction about the position, clockwise.
    const float c = o->direction[0], a = o->direction[1];
    const MapOverlayRect& e = o->extent;
    const float corners[4][2] = {{e.x0, e.y0}, {e.x0, e.y1}, {e.x1, e.y1}, {e.x1, e.y0}};
    Vec2 quad[4];
    // The extent's +y axis ends up along the direction. With direction (0, 1) the corners keep
    // their places; with (1, 0) a corner at (2, 3) lands at (+3, -2) from the position.
    for (u32 i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        quad[i] = {o->position.x + a * x + c * y, o->position.y - c * x + a * y};
    }
    terrain.overlayQuad(map->terrain, quad, &o->geometry, &o->geometryKey, changed);
}

// Brings the model in line with the current geometry. Without geometry there is no model, and
// MapOverlaysRender then skips the overlay.
void Rebuild(MapObject* map, MapOverlay* o) {
    u32 changed = 1;
    QueryGeometry(map, o, &changed);
    if (!o->geometry) {
        HandleCloseSafe(o->model);
        o->model = nullptr;
        return;
    }
    // Turning a circle, for example, leaves its terrain query the same, and Animate applies the
    // new direction through the texture transform anyway.
    if (!changed && o->model)
        return;
    HandleCloseSafe(o->model);
    const u32 colour = ColourWord(o->colour, o->colour.a);
    o->model = GrModelCreate(1, &o->geometry, &o->material, nullptr, &colour);
    // The geometry is already placed in the world, so the model's transform holds only the lift.
    // Push and pop leave the world stack as it was.
    GrTransPush(GR_TRANS_WORLD);
    GrTransIdentity(GR_TRANS_WORLD);
    const float lift[3] = {0, 0, kLift};
    GrTransTranslate(GR_TRANS_WORLD, lift);
    GrModelSetTransform(o->model, 0);
    GrTransPop(GR_TRANS_WORLD, 1);
}

// `p` points at a depth, phase, rate triple, which opacity and scale pulses both have in the same
// order. The phase is added to the time, so it is in seconds, and the rate is in cycles per
// second.
float Wave(const float* p, double t) {
    return float(std::cos(kTwoPi * double(p[2]) * (double(p[1]) + t)));
}

// Sets the model's pulse colour and one texture transform per layer for time `t`. It needs a
// model, which MapOverlaysRender checks first.
void Animate(MapOverlay* o, double t) {
    const float sx0 = o->textureScale[0] * o->scaleFactor;
    const float sy0 = o->textureScale[1] * o->scaleFactor;
    const float cx = 0.5f * (o->extent.x0 + o->extent.x1);
    const float cy = 0.5f * (o->extent.y0 + o->extent.y1);
    for (u32 i = 0; i < o->layers.Count(); ++i) {
        const MapOverlayLayer& l = o->layers[i];
        if (l.flags & MAP_OVERLAY_LAYER_PULSE) {
            const float depth = l.params[MAP_OVERLAY_PULSE_DEPTH];
            // k swings between 1 - depth and 1. With depth 0.5 and alpha 200 the drawn alpha moves
            // between 100 and 200; a depth in (0, 1] keeps it within the stored alpha.
            const float k = 1.0f - (Wave(&l.params[MAP_OVERLAY_PULSE_DEPTH], t) + 1.0f) * depth * 0.5f;
            const u32 alpha = u32(std::lround(k * float(o->colour.a)));
            const u32 colour = ColourWord(o->colour, alpha);
            // One part carries every layer; pulsing layers agree on it.
            GrModelSetPartColor(o->model, 0, &colour);
        }
        float c = o->direction[0], a = o->direction[1];
        // A spinning layer takes its angle from the clock alone and ignores the overlay's
        // direction.
        if (l.flags & MAP_OVERLAY_LAYER_SPIN) {
            const double angle = double(l.params[MAP_OVERLAY_SPIN_RATE]) * t;
            c = float(std::cos(angle));
            a = float(std::sin(angle));
        }
        float sx = sx0, sy = sy0;
        if (l.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            const float depth = l.params[MAP_OVERLAY_SCALE_DEPTH];
            // k runs from 1 up to 1 / (1 - depth). It multiplies texture coordinates, so the
            // picture shrinks as k grows: depth 0.1 gives at most 1.11, a picture 0.9 times as
            // large.
            const float k = 2.0f / (2.0f - (Wave(&l.params[MAP_OVERLAY_SCALE_DEPTH], t) + 1.0f) * depth);
            sx *= k;
            sy *= k;
        }
        // Maps world positions to texture coordinates, the last call acting first: move to the
        // centre, turn, scale, then shift by 0.5. The turn is the inverse of the one QueryGeometry
        // gives the quad, so the texture stays aligned with it. For a circle of radius 4 with
        // direction (0, 1), a point 4 units along x gets 4 * 0.125 + 0.5 = 1, the texture's edge.
        GrTransPush(GR_TRANS_TEXTURE);
        GrTransIdentity(GR_TRANS_TEXTURE);
        const float scale[3] = {sx, sy, 1}, offset[3] = {0.5f, 0.5f, 0};
        GrTransScaleOffset(GR_TRANS_TEXTURE, scale, offset);
        const float rx[4] = {a, -c, 0, 0}, ry[4] = {c, a, 0, 0}, rz[4] = {0, 0, 1, 0};
        GrTransMultiplyRows(GR_TRANS_TEXTURE, rx, ry, rz);
        const float move[3] = {-(o->position.x + cx), -(o->position.y + cy), 0};
        GrTransTranslate(GR_TRANS_TEXTURE, move);
        GrModelSetTextureTransform(o->model, i);
        GrTransPop(GR_TRANS_TEXTURE, 1);
    }
}

}  // namespace

// Gives back the references the overlay owns. This body runs before `o` is destroyed, so the
// layers can still be walked.
OverlayObject::~OverlayObject() {
    HandleCloseSafe(o.model);
    HandleCloseSafe(o.geometry);
    HandleCloseSafe(o.material);
    for (MapOverlayLayer& l : o.layers)
        HandleCloseSafe(l.texture);
    // The link's own destructor takes it out of the map's list.
}

HandleRecord* MapOverlayCreateCircle(float radius, u32 layerCount, const HandleRecord* const* textures,
                                     const u32* flags) {
    return Create(layerCount, textures, flags, true, radius < 1.0f ? 1.0f : radius, nullptr);
}

HandleRecord* MapOverlayCreateRect(const MapOverlayRect& rect, u32 layerCount, const HandleRecord* const* textures,
                                   const u32* flags) {
    return Create(layerCount, textures, flags, false, 0, &rect);
}

HandleRecord* MapOverlayGetTexture(HandleRecord* handle, u32 layer) {
    MapOverlay* o = Get(handle);
    ASSERT(layer < o->layers.Count());
    return HandleDup(o->layers[layer].texture);
}

void MapOverlayHide(HandleRecord* handle) {
    Get(handle)->flags |= MAP_OVERLAY_HIDDEN;
}

void MapOverlayShow(HandleRecord* handle) {
    Get(handle)->flags &= ~MAP_OVERLAY_HIDDEN;
}

// The geometry does not depend on the colour, so nothing is marked dirty. Without a model the
// stored colour is enough, as Rebuild reads it.
void MapOverlaySetColour(HandleRecord* handle, const MapOverlayColour& colour) {
    MapOverlay* o = Get(handle);
    if (o->colour.r == colour.r && o->colour.g == colour.g && o->colour.b == colour.b && o->colour.a == colour.a)
        return;
    o->colour = colour;
    if (o->model) {
        const u32 word = ColourWord(colour, colour.a);
        GrModelSetColor(o->model, &word);
    }
}

void MapOverlaySetAlpha(HandleRecord* handle, u8 alpha) {
    MapOverlayColour c = Get(handle)->colour;
    c.a = alpha;
    MapOverlaySetColour(handle, c);
}

void MapOverlaySetLayerParams(HandleRecord* handle, u32 count, const MapOverlayParam* params) {
    MapOverlay* o = Get(handle);
    ASSERT(count == 0 || params);
    for (u32 i = 0; i < count; ++i) {
        const MapOverlayParam& p = params[i];
        ASSERT(p.layer < o->layers.Count());
        ASSERT(p.param < MAP_OVERLAY_PARAMS);
        o->layers[p.layer].params[p.param] = p.value;
    }
    // Checked only after all values are stored, so that one call can move several pulsing layers
    // to a new common pulse; changing them in separate calls would break the agreement in between.
    CheckLayers(o);
}

// An unchanged position and direction return early, so callers may repeat the call each frame
// without causing a geometry query.
void MapOverlaySetPosition(HandleRecord* handle, const AgentPos& position, const float direction[2]) {
    MapOverlay* o = Get(handle);
    if (o->position.x == position.x && o->position.y == position.y && o->position.plane == position.plane &&
        o->direction[0] == direction[0] && o->direction[1] == direction[1])
        return;
    o->position = position;
    o->direction[0] = direction[0];
    o->direction[1] = direction[1];
    o->flags |= MAP_OVERLAY_DIRTY;
}

// Stores the inverse, which Animate multiplies into the texture coordinates: v = 0.5 stores 2, and
// one copy of the texture then spans half the extent's width.
void MapOverlaySetTextureScale(HandleRecord* handle, float v) {
    MapOverlay* o = Get(handle);
    ASSERT(v <= 1.0f);
    o->scaleFactor = 1.0f / v;
    o->flags |= MAP_OVERLAY_DIRTY;
}

// Also turns a rectangular overlay into a circle, as MapOverlaySetRect does the reverse.
void MapOverlaySetRadius(HandleRecord* handle, float radius) {
    SetCircle(Get(handle), radius);
}

void MapOverlaySetRect(HandleRecord* handle, const MapOverlayRect& rect) {
    SetRect(Get(handle), rect);
}

void MapOverlaySetLayerTexture(HandleRecord* handle, u32 layer, HandleRecord* texture) {
    MapOverlay* o = Get(handle);
    ASSERT(layer < o->layers.Count() && texture);
    // Duplicated before the old one is closed: if the caller passes the texture already in the
    // layer, closing first could drop its last reference.
    HandleRecord* fresh = HandleDup(texture);
    HandleClose(o->layers[layer].texture);
    o->layers[layer].texture = fresh;
    BuildMaterial(o);
    // Needed although the overlay is marked dirty, because Rebuild keeps the model when the
    // geometry has not changed.
    if (o->model)
        GrModelSetMaterial(o->model, o->material);
    o->flags |= MAP_OVERLAY_DIRTY;
}

void MapOverlaysInvalidate(MapObject* map) {
    map->overlaysDirty = 1;
}

void MapOverlaysRender(MapObject* map, float seconds, TArray<HandleRecord*>* list) {
    TList<MapOverlay>& overlays = List(map);
    // The clock restarts at 0 whenever the map has no overlays, so it does not grow without end.
    // Sharing it keeps equal pulses in step.
    map->overlayClock = overlays.IsEmpty() ? 0.0 : map->overlayClock + double(seconds);
    const double t = map->overlayClock;
    for (MapOverlay* o : overlays) {
        // Skipped before its own dirty flag is cleared, so changes made by the setters while it is
        // hidden are built once it is drawn.
        if ((o->flags & MAP_OVERLAY_HIDDEN) || o->colour.a == 0)
            continue;
        if ((o->flags & MAP_OVERLAY_DIRTY) || map->overlaysDirty) {
            o->flags &= ~MAP_OVERLAY_DIRTY;
            Rebuild(map, o);
        }
        if (o->model) {
            Animate(o, t);
            // The list receives the overlay's own handle without a new reference, so it must be
            // used before the overlay is rebuilt or closed.
            list->Push(o->model);
        }
    }
    map->overlaysDirty = 0;
}

void MapOverlaysCheckFreed(MapObject* map) {
    ASSERT(map->overlays.IsEmpty());
}

MapOverlay* MapOverlayFromHandle(HandleRecord* handle) {
    return Get(handle);
}
