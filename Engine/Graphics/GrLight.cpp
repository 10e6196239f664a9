/*
 * Finds the lights that reach a model and gives each a slot in the back ends' table, sending a
 * definition only when it has to. An enabled light is filed in one place of its zone: the
 * partition if it is a point light with a finite far range and the zone has one, the list
 * otherwise. GrLightSelect walks up to three zones, tests the lights against the model's bound and
 * binds those that pass. Setters that change a light release its slot, so that the next bind sends
 * the new values.
 */
#include "Engine/Graphics/GrLight.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrPerf.h"
#include "Engine/Graphics/GrTrans.h"

namespace {

constexpr u32 kLightKey = HandleKey("grlt");
constexpr u32 kZoneKey = HandleKey("grlz");
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr u32 kNoStamp = 0xFFFFFFFFu;

struct SlotEntry {
    u32 slot;
    GrLight* light;
    ListLink link;
};

// Entries stay in the order list at all times: a bind moves one to the tail, a release to the
// head. GrLightSlotClear and the search for a slot rely on this.
struct SlotTable {
    SlotEntry entries[GR_LIGHT_SLOTS];
    TList<SlotEntry> order;  // empty entries first, then least recently bound first

    SlotTable() {
        order.SetLinkOffset(i32(offsetof(SlotEntry, link)));
        Reset();
    }
    void Reset() {
        order.UnlinkAll();
        for (u32 i = 0; i < GR_LIGHT_SLOTS; ++i) {
            entries[i].slot = i;
            entries[i].light = nullptr;
            order.InsertTail(&entries[i]);
        }
    }
};

SlotTable& Slots() {
    static SlotTable table;
    return table;
}

// Holds no reference: the default zone lives on those of its lights, and ~GrLightZone clears this
// pointer.
GrLightZone* s_default = nullptr;
GrLightZone* s_current = nullptr;
u32 s_frameMax = 0;
TArray<GrLight*> s_gather;  // growth 64

// The factor is 1/255 and nothing clamps, so an intensity above 1 can give values above 1. Byte 0
// goes to out[0]: 0x00FF8000 at intensity 1 gives about {0, 0.502, 1}.
void ToColor(float out[3], u32 color, float intensity) {
    for (u32 i = 0; i < 3; ++i)
        out[i] = float((color >> (8 * i)) & 0xFF) * intensity * 0.003921569f;
}

GrLight* Light(HGrLight h) {
    auto* l = static_cast<GrLight*>(HandleLookup(h, kLightKey));
    ASSERT_MSG(l, "unresolved light handle");
    return l;
}

GrLightZone* Zone(HGrLightZone h) {
    auto* z = static_cast<GrLightZone*>(HandleLookup(h, kZoneKey));
    ASSERT_MSG(z, "unresolved light zone handle");
    return z;
}

bool InPartition(const GrLight* l) {
    return l->kind == GR_LIGHT_POINT && l->zone->partition != nullptr;
}

void UnlinkFromList(GrLight* l) {
    if (l->node.zoneLink.IsLinked())
        l->zone->lights.Unlink(&l->node);
}

// Reads the zone's list and partition, so it has to run while both still exist.
void Unfile(GrLight* l) {
    UnlinkFromList(l);
    if (InPartition(l))
        PartitionRemove(l->zone->partition, &l->node);
}

// Can be run again after a change of enabled, range or position. A disabled light ends up in
// neither place, so selection never meets it.
void File(GrLight* l) {
    GrLightZone* z = l->zone;
    if (!l->enabled) {
        Unfile(l);
        return;
    }
    if (InPartition(l)) {
        // Only a finite radius can be turned into cells. The light then leaves the list, or
        // SelectZone would meet it there and its assertion would fail.
        if (std::isfinite(l->rangeFar)) {
            PartitionUpdateCircle(z->partition, &l->node, l->vector[0], l->vector[1], l->rangeFar);
            UnlinkFromList(l);
            return;
        }
        PartitionRemove(z->partition, &l->node);
    }
    if (l->node.zoneLink.IsLinked())
        return;
    // SelectZone walks from the head, so directional lights get slots before the point lights of
    // the same list.
    if (l->kind == GR_LIGHT_DIRECTIONAL)
        z->lights.InsertHead(&l->node);
    else
        z->lights.InsertTail(&l->node);
}

// Every light filed in the partition, once each.
void GatherAll(Partition* p, TArray<GrLight*>& out) {
    // A circle can span several cells and be tagged in each; the stamp marks the lights already
    // taken in this pass. kNoStamp is stepped over, so after 0xFFFFFFFE comes 0.
    if (++p->stamp == kNoStamp)
        ++p->stamp;
    for (PartitionCell& cell : p->cells) {
        for (PartitionTag* t : cell.tags) {
            auto* node = static_cast<GrLightNode*>(t->member);
            if (node->part.owner[0] == p->stamp)
                continue;
            node->part.owner[0] = p->stamp;
            u32 at = out.Count();
            out.GrowTo(at + 1, at + 1);
            out[at] = node->light;
        }
    }
}

Partition* NewPartition(const float rect[4], u32 cellSize) {
    auto* p = new Partition;
    PartitionInit(p);
    p->memberOffset = i32(offsetof(GrLightNode, part));
    PartitionSetBounds(p, rect, cellSize);
    return p;
}

void FreePartition(Partition* p) {
    PartitionClear(p);
    delete p;
}

GrLight* NewLight(GrLightZone* zone, u32 kind, u32 color, float intensity) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(kind <= GR_LIGHT_POINT, "light kind above 1");
    auto* l = new GrLight;
    l->zone = zone;
    zone->AddRef();
    l->kind = kind;
    ToColor(l->color, color, intensity);
    return l;
}

HGrLight Handle(GrLight* l) {
    return HandleCreate(l, "HGrLight", kLightKey, nullptr, nullptr);
}

// An infinite rangeNear, the constructor's value, means no limit; directional lights keep it, as
// GrLightSetRange accepts point lights only. Otherwise the box around the far range is tested: at
// x = 10 with rangeFar 5 it runs from 5 to 15, so a bound near a corner can pass without touching
// the sphere.
bool Applies(const GrLight* l, const GrBound* b, u32 allowPoint) {
    if (l->kind == GR_LIGHT_POINT && !allowPoint)
        return false;
    if (l->rangeNear == kInf)
        return true;
    float lo[3], hi[3];
    for (u32 i = 0; i < 3; ++i) {
        lo[i] = l->vector[i] - l->rangeFar;
        hi[i] = l->vector[i] + l->rangeFar;
    }
    return GrBoundOverlapsBox(b, lo, hi) != 0;
}

struct Selection {
    u32 device;
    const GrBound* bound;
    u32 allowPoint;
    u32* out;
    u32* used;
    u32 count;
};

// The used mask goes in as the exclusion, so the search passes over slots this model's draws
// already have. If none is left, both masks stay as they were.
bool Take(Selection& s, GrLight* l) {
    u32 slot = GrLightBind(l, s.device, *s.used);
    if (slot == GR_LIGHT_NO_SLOT)
        return false;
    *s.out |= 1u << slot;
    *s.used |= 1u << slot;
    ++s.count;
    return true;
}

// False means the slots ran out; lights bound before that stay in the masks.
bool SelectZone(Selection& s, GrLightZone* z) {
    for (GrLightNode* node : z->lights) {
        GrLight* l = node->light;
        ASSERT_MSG(!(z->partition && l->kind == GR_LIGHT_POINT && std::isfinite(l->rangeFar)),
                   "ranged point light listed in a partitioned zone");
        if (Applies(l, s.bound, s.allowPoint) && !Take(s, l))
            return false;
    }
    if (!z->partition || !s.allowPoint)
        return true;
    Partition* p = z->partition;
    const GrBound* b = s.bound;
    // The grid is flat: cells are chosen by the bound's square in x and y, and Applies then tests
    // the height as well.
    const float rect[4] = {b->center[0] - b->radius, b->center[1] - b->radius,
                           b->center[0] + b->radius, b->center[1] + b->radius};
    PartitionGatherCells(p, PartitionCellRange(p, rect));
    if (++p->stamp == kNoStamp)
        ++p->stamp;
    s_gather.SetCount(0);
    for (PartitionCell* cell : p->result) {
        for (PartitionTag* t : cell->tags) {
            auto* node = static_cast<GrLightNode*>(t->member);
            if (node->part.owner[0] == p->stamp)
                continue;
            node->part.owner[0] = p->stamp;
            u32 at = s_gather.Count();
            s_gather.GrowTo(at + 1, at + 1);
            s_gather[at] = node->light;
        }
    }
    for (GrLight* l : s_gather)
        if (Applies(l, s.bound, s.allowPoint) && !Take(s, l))
            return false;
    return true;
}

void ForgetSlots(u32) {
    GrLightSlotsForget();
}

}  // namespace

GrLight::GrLight() : rangeNear(kInf), rangeFar(kInf) {
    node.light = this;
    // Lights release their slot when destroyed; this release stays so that
    // a new light at a freed address is never taken for the old one.
    GrLightSlotRelease(0, this);
}

GrLight::~GrLight() {
    // The zone goes last because releasing it can destroy it, and Unfile needs it. Copies made by
    // a clone took no reference on the zone, so they release none.
    if (zone) {
        Unfile(this);
        GrLightSlotRelease(slot, this);
        GrLightZone* z = zone;
        zone = nullptr;
        if (!zoneOwned)
            z->Release();
    }
}

GrLightZone::GrLightZone() {
    lights.SetLinkOffset(i32(offsetof(GrLightNode, zoneLink)));
}

GrLightZone::~GrLightZone() {
    // The copies go first: a copy's destructor unfiles it from this zone and needs the list and
    // the partition.
    for (GrLight* l : owned)
        l->Release();
    owned.SetCount(0);
    if (s_default == this) {
        s_default = nullptr;
        if (s_current == this)
            s_current = nullptr;
    } else if (s_current == this) {
        s_current = s_default;
    }
    if (partition) {
        FreePartition(partition);
        partition = nullptr;
    }
    lights.UnlinkAll();
}

// The light goes into the default zone even when another zone is current; the current zone is set
// only if there is none.
HGrLight GrLightCreate(u32 kind, u32 color, float intensity) {
    ASSERT_MSG(kind <= GR_LIGHT_POINT, "light kind above 1");
    if (!s_default)
        s_default = new GrLightZone;
    if (!s_current)
        s_current = s_default;
    GrLight* l = NewLight(s_default, kind, color, intensity);
    File(l);
    return Handle(l);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, u32 kind, u32 color, float intensity) {
    GrLight* l = NewLight(Zone(zone), kind, color, intensity);
    File(l);
    return Handle(l);
}

GrLight* GrLightFromHandle(HGrLight light) {
    return Light(light);
}

void GrLightEnable(HGrLight light) {
    GrLight* l = Light(light);
    if (l->enabled)
        return;
    l->enabled = 1;
    File(l);
    GrLightSlotRelease(l->slot, l);
}

void GrLightDisable(HGrLight light) {
    GrLight* l = Light(light);
    if (!l->enabled)
        return;
    l->enabled = 0;
    File(l);
    GrLightSlotRelease(l->slot, l);
}

void GrLightSetColor(HGrLight light, u32 color, float intensity) {
    GrLight* l = Light(light);
    ToColor(l->color, color, intensity);
    // Otherwise GrLightBind would find the light still in its slot and send nothing, and the
    // device would keep the old colour.
    GrLightSlotRelease(l->slot, l);
}

void GrLightSetColor2(HGrLight light, u32 color, float intensity) {
    GrLight* l = Light(light);
    ToColor(l->color2, color, intensity);
    GrLightSlotRelease(l->slot, l);
}

void GrLightSetRange(HGrLight light, float rangeNear, float rangeFar) {
    GrLight* l = Light(light);
    ASSERT_MSG(l->kind == GR_LIGHT_POINT, "range of a directional light");
    if (l->rangeNear == rangeNear && l->rangeFar == rangeFar)
        return;
    l->rangeNear = rangeNear;
    l->rangeFar = rangeFar;
    GrLightSlotRelease(l->slot, l);
    File(l);
}

void GrLightSetPosition(HGrLight light, const float position[3], u32 useWorld) {
    GrLight* l = Light(light);
    ASSERT_MSG(l->kind == GR_LIGHT_POINT, "position of a directional light");
    float p[3] = {position[0], position[1], position[2]};
    if (useWorld)
        GrTransTransformPoints(GR_TRANS_WORLD, false, 1, p);
    if (p[0] == l->vector[0] && p[1] == l->vector[1] && p[2] == l->vector[2])
        return;
    for (u32 i = 0; i < 3; ++i)
        l->vector[i] = p[i];
    GrLightSlotRelease(l->slot, l);
    File(l);
}

void GrLightSetDirection(HGrLight light, const float direction[3], u32 useWorld) {
    GrLight* l = Light(light);
    ASSERT_MSG(l->kind == GR_LIGHT_DIRECTIONAL, "direction of a point light");
    float d[3] = {direction[0], direction[1], direction[2]};
    if (useWorld)
        GrTransTransformDirections(GR_TRANS_WORLD, false, 1, d);
    float k = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // A zero or non-finite direction has no unit length; it is kept as given.
    if (k > 0 && std::isfinite(k)) {
        // Turns k into its reciprocal square root: (0, 3, 4) has k = 25, then about 0.2, and ends
        // as (0, 0.6, 0.8).
        MathFastRsqrt(&k);
        for (float& v : d)
            v *= k;
    }
    for (u32 i = 0; i < 3; ++i)
        l->vector[i] = d[i];
    GrLightSlotRelease(l->slot, l);
}

HGrLightZone GrLightZoneCreate(u32 flags) {
    ASSERT(PropIsInteractive());
    auto* z = new GrLightZone;
    z->flags = flags;
    return HandleCreate(z, "HGrLightZone", kZoneKey, nullptr, nullptr);
}

GrLightZone* GrLightZoneFromHandle(HGrLightZone zone) {
    return Zone(zone);
}

void GrLightZoneSetCurrent(HGrLightZone zone) {
    s_current = Zone(zone);
}

void GrLightZoneUseDefault() {
    s_current = s_default;
}

GrLightZone* GrLightZoneGetCurrent() {
    return s_current;
}

GrLightZone* GrLightZoneGetDefault() {
    return s_default;
}

void GrLightZoneSetPartition(HGrLightZone zone, const float rect[4], u32 cellSize) {
    GrLightZone* z = zone ? Zone(zone) : s_default;
    ASSERT_MSG(z, "no light zone");
    Partition* fresh = NewPartition(rect, cellSize);
    // The old partition's lights would otherwise be in neither the list
    // nor the new grid and light nothing again.
    TArray<GrLight*> moved;
    if (z->partition) {
        GatherAll(z->partition, moved);
        FreePartition(z->partition);
    }
    z->partition = fresh;
    z->cellSize = cellSize;
    for (u32 i = 0; i < 4; ++i)
        z->rect[i] = rect[i];
    for (GrLightNode* node : z->lights)
        File(node->light);
    for (GrLight* l : moved)
        File(l);
}

// Copies the list's lights, then the partition's; a light is in one or the other, so none comes
// twice. Disabled lights are in neither and are not copied.
GrLightZone* GrLightZoneClone(GrLightZone* src) {
    ASSERT(src);
    auto* z = new GrLightZone;
    z->AddRef();
    z->flags = src->flags;
    z->cellSize = src->cellSize;
    for (u32 i = 0; i < 4; ++i)
        z->rect[i] = src->rect[i];
    if (src->partition)
        z->partition = NewPartition(src->rect, src->cellSize);
    TArray<GrLight*> from;
    for (GrLightNode* node : src->lights) {
        u32 at = from.Count();
        from.GrowTo(at + 1, at + 1);
        from[at] = node->light;
    }
    if (src->partition)
        GatherAll(src->partition, from);
    for (GrLight* s : from) {
        auto* l = new GrLight;
        l->zone = z;
        // The zone holds the light, so the light takes no reference on the zone; the two would
        // otherwise keep each other alive.
        l->zoneOwned = 1;
        l->AddRef();
        l->kind = s->kind;
        for (u32 i = 0; i < 3; ++i) {
            l->color[i] = s->color[i];
            l->color2[i] = s->color2[i];
            l->vector[i] = s->vector[i];
        }
        l->rangeNear = s->rangeNear;
        l->rangeFar = s->rangeFar;
        l->enabled = s->enabled;
        l->slot = s->slot;
        u32 at = z->owned.Count();
        z->owned.GrowTo(at + 1, at + 1);
        z->owned[at] = l;
        File(l);
    }
    return z;
}

// Slots go to the extra zone first, then to the given or current zone, then to the default zone
// unless it was just done or the zone is exclusive. The first zone to run out ends the walk, and
// outMask keeps what was bound so far. usedMask is added to and never cleared, so the caller sets
// its start value.
u32 GrLightSelect(u32 deviceIndex, GrLightZone* lightZone, GrLightZone* extraLightZone,
                  const GrBound* bound, u32 allowPoint, u32* outMask, u32* usedMask) {
    *outMask = 0;
    Selection s{deviceIndex, bound, allowPoint, outMask, usedMask, 0};
    u32 result = 1;
    GrLightZone* zone = lightZone ? lightZone : s_current;
    if (extraLightZone && !SelectZone(s, extraLightZone))
        result = 0;
    else if (zone && !SelectZone(s, zone))
        result = 0;
    else if (zone && zone != s_default && !(zone->flags & GR_LIGHT_ZONE_EXCLUSIVE) && s_default &&
             !SelectZone(s, s_default))
        result = 0;
    if (s.count > s_frameMax)
        s_frameMax = s.count;
    return result;
}

namespace {
u32 s_ambient = 0;
}  // namespace

u32 GrLightGetAmbient() {
    return s_ambient;
}

void GrLightSetAmbient(u32 argb) {
    s_ambient = argb;
}

void GrLightSlotsForget() {
    GrLightSlotClear();
}

void GrLightStatsEndFrame() {
    GrPerfAdd(GR_LIGHT_PERF_COUNTER, s_frameMax);
    s_frameMax = 0;
}

// An empty preferred slot is taken at once. Otherwise the first slot in order that the mask allows
// is taken, even from a light that holds it; that light learns of it at its next bind, when the
// table names another. A mask with all 32 bits set leaves nothing to find.
u32 GrLightSlotAcquire(u32 exclusionMask, u32 preferred, GrLight* light) {
    SlotTable& t = Slots();
    SlotEntry* e = nullptr;
    if (preferred < GR_LIGHT_SLOTS && !t.entries[preferred].light) {
        e = &t.entries[preferred];
    } else {
        for (SlotEntry* c : t.order) {
            if (!(exclusionMask & (1u << c->slot))) {
                e = c;
                break;
            }
        }
        if (!e)
            return GR_LIGHT_NO_SLOT;
    }
    e->light = light;
    t.order.Unlink(e);
    t.order.InsertTail(e);
    return e->slot;
}

// Does nothing if another light has taken the slot since, so callers can pass a slot number that
// is out of date.
void GrLightSlotRelease(u32 slot, GrLight* light) {
    ASSERT_MSG(slot < GR_LIGHT_SLOTS, "light slot above 31");
    SlotTable& t = Slots();
    SlotEntry* e = &t.entries[slot];
    if (e->light != light)
        return;
    e->light = nullptr;
    t.order.Unlink(e);
    t.order.InsertHead(e);
}

// Stops at the first empty entry from the tail, since those in front of it are empty too. Each
// light then has to bind, and send, again.
void GrLightSlotClear() {
    SlotTable& t = Slots();
    for (SlotEntry* e = t.order.Tail(); e && e->light; e = t.order.Prev(e))
        e->light = nullptr;
}

// A light that still holds its slot only moves to the tail, as most recently used, and nothing is
// sent.
u32 GrLightBind(GrLight* light, u32 deviceIndex, u32 exclusionMask) {
    SlotTable& t = Slots();
    ASSERT_MSG(light->slot < GR_LIGHT_SLOTS, "light slot above 31");
    SlotEntry* held = &t.entries[light->slot];
    if (held->light == light) {
        t.order.Unlink(held);
        t.order.InsertTail(held);
        return held->slot;
    }
    u32 slot = GrLightSlotAcquire(exclusionMask, light->slot, light);
    if (slot == GR_LIGHT_NO_SLOT)
        return slot;
    light->slot = slot;
    auto* cmd = static_cast<GrDdiCmdLight*>(
        GrDeviceAllocCommand(deviceIndex, 2, sizeof(GrDdiCmdLight)));
    cmd->h.opcode = GR_DDI_LIGHT;
    cmd->slot = slot;
    // Word 0 is the kind, 1 to 3 color, 4 to 6 color2, 7 to 9 vector, 10 and 11 the ranges; floats
    // go as their bits.
    u32 words[12];
    words[0] = light->kind;
    static_assert(sizeof(float) == 4);
    std::memcpy(&words[1], light->color, 12);
    std::memcpy(&words[4], light->color2, 12);
    std::memcpy(&words[7], light->vector, 12);
    std::memcpy(&words[10], &light->rangeNear, 4);
    std::memcpy(&words[11], &light->rangeFar, 4);
    std::memcpy(cmd->params, words, sizeof(words));
    return slot;
}

GrLight* GrLightSlotHolder(u32 slot) {
    ASSERT(slot < GR_LIGHT_SLOTS);
    return Slots().entries[slot].light;
}

void GrLightSlotOrder(u32 out[GR_LIGHT_SLOTS]) {
    u32 i = 0;
    for (SlotEntry* e : Slots().order)
        out[i++] = e->slot;
}

void GrLightStartup() {
    s_gather.SetChunk(64);
    GrDeviceHooks* h = GrDeviceGetHooks();
    h->lightSlotClear = &ForgetSlots;
    h->lightFrameCount = &GrLightStatsEndFrame;
}

// Puts the order back to 0 to 31; zones, ambient colour and hooks stay as they are.
void GrLightTestReset() {
    Slots().Reset();
    s_frameMax = 0;
    s_gather.SetCount(0);
}
