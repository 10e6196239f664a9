/*
 * Brings the two copies of an agent into the world and takes them out again. AgAgentCreate builds
 * one copy per set; the constructor enters it in its set's slot array under its id, takes over any
 * running motion and schedules the first wake-up. OnTimer hands a wake-up to the update hook.
 * AgentRemove has to come before the destructor, which asserts the removed state and empties the
 * slot. Move-end and turn-end times in a copy belong to its own set's clock.
 */
#include "Engine/Agent/AgAgent.h"

#include <limits>

#include "Base/rtl/Assert.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgWorld.h"

namespace {

bool SamePlace(const AgentPos& a, const AgentPos& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

}  // namespace

void* AgAgent::operator new(size_t size) {
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}

void AgAgent::operator delete(void* block) {
    MemFree(block);
}

AgAgent::AgAgent(u32 set, const AgAgentInit& in)
    : auxWord(in.auxWord),
      createParam(in.createParam),
      kind(in.kind),
      flags(in.flags),
      setIndex(set),
      baseTime(in.baseTime),
      speed(in.speed),
      speedFraction(in.speedFraction),
      lastPathable(AgentPosNone()),
      basePos(AgentPosNone()),
      legEnd(AgentPosNone()),
      destination(AgentPosNone()),
      headingCache(std::numeric_limits<float>::infinity()),
      direction{in.direction[0], in.direction[1]},
      mode(in.mode),
      radius(in.radius),
      createWord(in.createWord),
      groupSpacing(in.groupSpacing) {
    ASSERT(set < 2);
    // Id() reads this field, so it is set before a hook or the module gets to see the agent.
    link.seq = in.id;
    // With the spacing within the radius, the group clearance in AgentClearance, twice the smaller
    // spacing, cannot exceed the sum of the two radii.
    ASSERT_MSG(groupSpacing <= radius, "AgAgent: group spacing beyond the radius");
    ASSERT_MSG(AgentPosIsValid(in.position), "AgAgent: no position");
    AgWorld* w = AgWorldGet();
    const AgHooks* hooks = AgHooksInUse();

    TArray<AgAgent*>& slots = w->sets[set].agents;
    AgGrowZeroed(&slots, in.id + 1);
    ASSERT_MSG(!slots[in.id], "AgAgent: slot taken");
    slots[in.id] = this;
    hooks->trackCreated(in.id);

    // The module hears of the server's copy only.
    if (set == AG_SET_SERVER) {
        ASSERT_MSG(kind < AG_KIND_COUNT && w->kinds[kind].factory, "AgAgent: kind without factory");
        AgNotifyCallback callback = nullptr;
        void* object = nullptr;
        w->kinds[kind].factory(in.id, createParam, auxWord, &callback, &object);
        // The target is registered before the creation notification is posted for it.
        AgNotifyRegister(w, in.id, callback, object);
        AgNotifyPost(w, AG_NOTIFY_CREATED, this, nullptr, auxWord);
    }

    flags |= AG_FLAG_HAS_POSITION;
    lastPathable = basePos = in.position;
    if (in.moveEnd) {
        velocity[0] = in.velocity[0];
        velocity[1] = in.velocity[1];
        destination = in.destination;
        legEnd = in.legEnd;
        targetAgent = in.targetAgent;
        detourCount = in.detourCount;
        moveEnd = in.moveEnd;
        // The flag is worked out from the positions because the u8 flags of the init record cannot
        // carry bit 0x40000.
        if (!SamePlace(legEnd, destination))
            flags |= AG_FLAG_ON_DETOUR;
    }
    if (in.turnEnd)
        turnEnd = in.turnEnd;

    const u32 t = w->sets[set].timer.now;
    // The base time may lie before now, so cells and neighbours are given the position reached at
    // t, not basePos.
    const AgentPos pos = hooks->positionAt(this, t);
    hooks->refreshCells(this, t, &pos);
    // Its own checks run at its first wake-up; 0 would mean none.
    obstacleDue = agentDue = t ? t : 1;
    hooks->warnNeighbours(this, t, &pos, 1, 0);
    hooks->schedule(this, t);
}

AgAgent::~AgAgent() {
    ASSERT_MSG((flags & AG_FLAG_REMOVED) && !(flags & AG_FLAG_HAS_POSITION), "AgAgent: not removed");
    AgWorld* w = AgWorldGet();
    const AgentId id = Id();
    AgNotifyUnregister(w, id);
    TArray<AgAgent*>& slots = w->sets[setIndex].agents;
    ASSERT_MSG(id < slots.Count() && slots[id] == this, "AgAgent: not in its slot");
    slots[id] = nullptr;
    AgHooksInUse()->trackDestroyed(id);
}

void AgAgent::OnTimer() {
    AgHooksInUse()->update(this, AgWorldGet()->sets[setIndex].timer.now);
}

u32 AgServerTimeToSet(u32 set, u32 serverTime) {
    ASSERT(set < 2);
    if (!serverTime)
        return 0;
    const AgWorld* w = AgWorldGet();
    // Shifted by the distance between the two clocks: with the server at 1000 and the set at 950,
    // 1200 becomes 1150. Unsigned arithmetic keeps this right across a wrap.
    const u32 t = serverTime + (w->sets[set].timer.now - w->sets[AG_SET_SERVER].timer.now);
    return t ? t : 1;
}

void AgAgentCreate(const AgAgentInit& init) {
    for (u32 set = 0; set < 2; ++set) {
        AgAgentInit copy = init;
        copy.moveEnd = AgServerTimeToSet(set, init.moveEnd);
        copy.turnEnd = AgServerTimeToSet(set, init.turnEnd);
        // No pointer is kept here, because the constructor stores it in the slot array.
        new AgAgent(set, copy);
    }
}

void AgentRemove(AgAgent* a) {
    ASSERT(a);
    if (a->flags & AG_FLAG_REMOVED)
        return;
    AgWorld* w = AgWorldGet();
    const AgHooks* hooks = AgHooksInUse();
    const u32 t = w->sets[a->setIndex].timer.now;
    // The position is taken before the velocity and move end are cleared, as the motion is kept in
    // those fields.
    if (a->flags & AG_FLAG_HAS_POSITION) {
        // Frozen where it is now: no motion runs on from there.
        a->basePos = hooks->positionAt(a, t);
        a->baseTime = t;
        a->velocity[0] = a->velocity[1] = 0;
        a->moveEnd = 0;
    }
    a->flags &= ~AG_FLAG_HAS_POSITION;
    const AgentPos none = AgentPosNone();
    hooks->refreshCells(a, t, &none);
    if (a->setIndex == AG_SET_SERVER)
        AgNotifyPost(w, AG_NOTIFY_REMOVED, a, nullptr, 0);
    a->flags |= AG_FLAG_REMOVED;
    // Nothing is left for it to do until the record goes.
    a->cellDue = a->obstacleDue = a->agentDue = 0;
    AgTimerDequeue(a);
}
