/*
 * Creates, finds, bounds and empties the agent world that each thread keeps in a property slot.
 * AgWorldRegisterSlot hands the create and destroy callbacks to the property system, and
 * AgWorldGet then fetches the calling thread's world for the other functions. Agents are reached
 * by id in one of two sets that share the same map rectangle. They must be gone before
 * AgWorldDestroy runs, which asserts it.
 */
#include "Engine/Agent/AgWorld.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/AgHooks.h"

namespace {

// The map coordinates whose cells (grown by the margin) still fit the
// signed bytes of a cell rectangle.
constexpr float kMapLimit = 258048.0f;
constexpr MapRect kFallbackRect = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};

// Infinity minus itself and NaN minus itself are both NaN, which equals nothing, so either gives
// false.
bool IsFinite(float v) {
    return v - v == 0.0f;
}

// The rectangle comes from the map file.
MapRect CheckedRect(const MapRect& r) {
    // Non-finite or reversed edges cannot be repaired and give the fallback; equal edges pass.
    // Finite ones are only clamped, so an x1 of 300000 becomes 258048 and is logged.
    if (!(IsFinite(r.x0) && IsFinite(r.y0) && IsFinite(r.x1) && IsFinite(r.y1) && r.x0 <= r.x1 &&
          r.y0 <= r.y1)) {
        LogPrintfA(2, "Agent world: map bounds (%g, %g, %g, %g) are not a rectangle", double(r.x0),
                   double(r.y0), double(r.x1), double(r.y1));
        return kFallbackRect;
    }
    auto clamp = [](float v) { return v < -kMapLimit ? -kMapLimit : v > kMapLimit ? kMapLimit : v; };
    const MapRect c = {clamp(r.x0), clamp(r.y0), clamp(r.x1), clamp(r.y1)};
    if (c.x0 != r.x0 || c.y0 != r.y0 || c.x1 != r.x1 || c.y1 != r.y1)
        LogPrintfA(2, "Agent world: map bounds (%g, %g, %g, %g) cut to +-%g", double(r.x0), double(r.y0),
                   double(r.x1), double(r.y1), double(kMapLimit));
    return c;
}

i8 Cell(float v) {
    // Rounds down, not toward zero, so -0.5 cells gives -1. The narrowing relies on CheckedRect's
    // limit.
    return i8(MathFloorToInt(v / AG_MAP_CELL));
}

}  // namespace

void* AgWorld::operator new(size_t size) {
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}

void AgWorld::operator delete(void* block) {
    MemFree(block);
}

void* AgWorldCreate() {
    // The text system's timers reach the clock through the foundation.
    AgTimerInstallDueOps();
    auto* w = new AgWorld();
    for (AgAgentSet& set : w->sets) {
        set.agents.SetChunk(AG_AGENTS_CHUNK);
        set.timer.world = w;
    }
    w->track.records.SetChunk(AG_TRACK_RECORDS_CHUNK);
    return w;
}

void AgWorldDestroy(void* world) {
    auto* w = static_cast<AgWorld*>(world);
    ASSERT(w);
    for (AgAgentSet& set : w->sets) {
        for (const AgAgent* a : set.agents)
            ASSERT_MSG(!a, "AgWorldDestroy: agents left");
        set.agents.Free();
        AgMapFree(&set.map);
    }
    w->queryIds0.Free();
    w->queryIds1.Free();
    AgTrackFree(&w->track);
    delete w;
}

void AgWorldRegisterSlot() {
    PropRegisterCreate(AG_PROP_SLOT, AgWorldCreate);
    PropRegisterDestroy(AG_PROP_SLOT, AgWorldDestroy);
}

AgWorld* AgWorldGet() {
    auto* w = static_cast<AgWorld*>(PropGetSlot(AG_PROP_SLOT));
    ASSERT_MSG(w, "thread has no agent world");
    return w;
}

// An agent flagged AG_FLAG_REMOVED is still returned while its slot is filled, so callers that
// mind must test the flag.
AgAgent* AgWorldFindAgent(const AgWorld* w, u32 set, AgentId id) {
    ASSERT(w && set < 2);
    const TArray<AgAgent*>& agents = w->sets[set].agents;
    return id < agents.Count() ? agents[id] : nullptr;
}

void AgWorldSetBounds(const MapRect& map) {
    AgWorld* w = AgWorldGet();
    const MapRect r = CheckedRect(map);
    w->bounds[0] = r.x0 - AG_WORLD_MARGIN;
    w->bounds[1] = r.y0 - AG_WORLD_MARGIN;
    w->bounds[2] = r.x1 + AG_WORLD_MARGIN;
    w->bounds[3] = r.y1 + AG_WORLD_MARGIN;
    // The fallback rectangle, for example, spans -4096 to 4096 here with the margin. The upper
    // corner is set one cell past the one that holds the edge.
    const AgCellRect cells = {Cell(w->bounds[0]), Cell(w->bounds[1]), i8(Cell(w->bounds[2]) + 1),
                              i8(Cell(w->bounds[3]) + 1)};
    for (AgAgentSet& set : w->sets)
        AgMapSetRect(&set.map, cells);
}

void AgRemoveAllAgents(u32 advanceFirst) {
    AgWorld* w = AgWorldGet();
    const AgHooks* hooks = AgHooksInUse();
    if (advanceFirst)
        hooks->stepDisplay(0);
    for (AgAgentSet& set : w->sets) {
        // Removal only posts, so the slots stay as they are meanwhile.
        for (u32 id = set.agents.Count(); id-- > 0;) {
            // Agents already flagged are skipped, so none is removed twice.
            AgAgent* a = set.agents[id];
            if (a && !(a->flags & AG_FLAG_REMOVED))
                AgentRemove(a);
        }
    }
    if (advanceFirst)
        hooks->stepDisplay(0);
}
