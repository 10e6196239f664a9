#pragma once
// The agent world of a thread (context slot 2): the kind factories of the
// client modules, the notification hub and the two agent sets, 0 on the
// server's clock and 1 the displayed one.
#include "Base/rtl/Array.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgMap.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgTimer.h"
#include "Engine/Agent/AgTrack.h"
#include "Engine/Map/MapObject.h"

constexpr u32 AG_PROP_SLOT = 2;
constexpr float AG_WORLD_MARGIN = 1024.0f;
constexpr u32 AG_AGENTS_CHUNK = 64;

struct AgAgentSet {
    TArray<AgAgent*> agents;  // by id; null where none
    AgMap map;
    AgTimer timer;  // its clock is the set's time
};

struct AgWorld {
    static void* operator new(size_t size);
    static void operator delete(void* block);

    BitArray queryIds0;
    AgKindEntry kinds[AG_KIND_COUNT];
    BitArray queryIds1;
    AgNotify notify;
    AgAgentSet sets[2];
    float bounds[4];   // x0, y0, x1, y1: the map's grown by the margin
    i32 lagMs;         // authoritative minus displayed clock at the last time step
    u32 msSinceStep;   // displayed milliseconds since the last time step
    u32 suppressSyncReports;
    AgTrack track;
};

// The slot's create and destroy callbacks, and their registration (before
// any context is made). The world must hold no agent when destroyed.
void* AgWorldCreate();
void AgWorldDestroy(void* world);
void AgWorldRegisterSlot();

// The calling thread's world; fatal without one.
AgWorld* AgWorldGet();
// The copy of `id` in set `set`, null when none.
AgAgent* AgWorldFindAgent(const AgWorld* world, u32 set, AgentId id);

// On map entry with the map's rectangle.
void AgWorldSetBounds(const MapRect& rect);
// Every agent of both sets; with `advanceFirst` the displayed set takes a
// frame step of 0 ms before and after (delivering the removals).
void AgRemoveAllAgents(u32 advanceFirst);

// Grows `a` to at least `n` elements, the new ones zero bytes.
template <class T>
void AgGrowZeroed(TArray<T>* a, u32 n) {
    static_assert(std::is_trivially_copyable_v<T>);
    u32 old = a->Count();
    if (n <= old)
        return;
    a->SetCount(n);
    MemZero(a->Elem(old), u32((n - old) * sizeof(T)));
}
