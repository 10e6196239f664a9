/*
 * Tracks which effects agents maintain on others and which effects act on them. Each agent's
 * record has a source list and a target list, filled by separate calls that do not update each
 * other. The table is ordered by agent and both lists by buff id, and the same template search
 * serves all three, so each insertion has to use the index the search returned. Add, remove and
 * extend calls change the list first and then broadcast, while duplicates and unknown ids are
 * logged and leave the lists alone.
 */
#include "Client/Char/ChCliBuff.h"

#include <bit>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliSeam.h"

namespace {

constexpr u32 kTableChunk = 7;
constexpr u32 kSourceChunk = 16;
constexpr u32 kTargetChunk = 10;

BuffStateTable& Table() {
    return ChCliContextGet()->buffs;
}

// The member pointer picks the sort key, BuffState::agent for the table or buffId for a list. The
// array must already be ascending in that field. A key above all others gives the count, so the
// result is not always a valid index.
template <class T>
u32 LowerBoundBy(const TArray<T>& t, u32 key, u32 T::*field) {
    u32 lo = 0, hi = t.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (t[mid].*field < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Sets *at in both cases: the match when there is one, otherwise the place to insert.
template <class T>
T* FindBy(TArray<T>& t, u32 key, u32 T::*field, u32* at) {
    *at = LowerBoundBy(t, key, field);
    return *at < t.Count() && t[*at].*field == key ? &t[*at] : nullptr;
}

// Never creates a record, so removals and reads leave no empty ones behind.
BuffState* FindState(u32 agent) {
    u32 at = 0;
    return FindBy(Table(), agent, &BuffState::agent, &at);
}

// Records own their lists, so they move bitwise and the freed place is
// built afresh.
BuffState* FindOrInsertState(u32 agent) {
    BuffStateTable& t = Table();
    u32 at = 0;
    if (BuffState* s = FindBy(t, agent, &BuffState::agent, &at))
        return s;
    t.Add();
    BuffState* base = t.Ptr();
    // With 3 records and at = 1, the count after Add is 4, so 4 - 1 - 1 = 2 records move up and
    // index 1 is free for the new one.
    MemMove(base + at + 1, base + at, (t.Count() - 1 - at) * sizeof(BuffState));
    BuffState* s = new (base + at) BuffState();
    s->agent = agent;
    s->sources.SetChunk(kSourceChunk);
    s->targets.SetChunk(kTargetChunk);
    return s;
}

// Keeps the list sorted only if `at` comes from FindBy with the entry's own key. The entry must
// not lie inside the same list, because Add and Move could shift it before it is copied. The
// returned pointer goes stale with the next insertion or removal.
template <class T>
T* InsertAt(TArray<T>& t, u32 at, const T& entry) {
    t.Add();
    t.Move(at + 1, at, t.Count() - 1 - at);
    t[at] = entry;
    return &t[at];
}

void Broadcast(u32 id, const void* payload) {
    ChCliSeam().broadcast(id, reinterpret_cast<uintptr_t>(payload));
}

// Both add forms: false, logged, when the buff id is there already.
void AddTarget(u32 target, const BuffTarget& entry) {
    BuffState* s = FindOrInsertState(target);
    u32 at = 0;
    if (FindBy(s->targets, entry.buffId, &BuffTarget::buffId, &at)) {
        LogPrintfA(2, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already", i32(target),
                   i32(entry.skill), i32(entry.buffId));
        return;
    }
    // Listeners receive the address of the stored entry, inside an event on the stack; both are
    // for use during the broadcast only.
    const BuffTargetEvent e = {target, InsertAt(s->targets, at, entry)};
    Broadcast(BUFF_EVENT_TARGET_ADDED, &e);
}

template <class T>
const T* Next(const TArray<T>* list, u32* cursor) {
    // A null list counts as empty, so reading an agent without a record ends at once.
    if (!list || *cursor >= list->Count())
        return nullptr;
    return &(*list)[(*cursor)++];
}

}  // namespace

void BuffStateInit(BuffStateTable* table) {
    table->Free();
    table->SetChunk(kTableChunk);
}

void BuffStateFree(BuffStateTable* table) {
    table->Free();
}

// Files the effect under the agent that maintains it, with the affected agent stored in the entry.
// The target's own list is filled by BuffTargetAdd.
void BuffSourceAdd(u32 target, u32 source, u32 skill, u32 parameter, u32 buffId) {
    BuffState* s = FindOrInsertState(source);
    u32 at = 0;
    if (FindBy(s->sources, buffId, &BuffSource::buffId, &at)) {
        LogPrintfA(2, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", i32(source), i32(skill));
        return;
    }
    const BuffSourceEvent e = {source, InsertAt(s->sources, at, BuffSource{skill, parameter, buffId, target})};
    Broadcast(BUFF_EVENT_SOURCE_ADDED, &e);
}

void BuffSourceRemove(u32 source, u32 buffId) {
    BuffState* s = FindState(source);
    if (!s) {
        LogPrintfA(2, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", i32(source),
                   i32(buffId));
        return;
    }
    u32 at = 0;
    if (!FindBy(s->sources, buffId, &BuffSource::buffId, &at)) {
        LogPrintfA(2, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", i32(source), i32(buffId));
        return;
    }
    // The record stays in the table even when its lists become empty; BuffRemoveAgent deletes it.
    s->sources.Delete(at);
    const u32 e[2] = {source, buffId};
    Broadcast(BUFF_EVENT_SOURCE_REMOVED, e);
}

// A maintained effect carries its source and has no duration or start time. The nonzero source is
// what BuffTargetExtendTimed tells it by.
void BuffTargetAdd(u32 target, u32 source, u32 skill, u32 parameter, u32 buffId) {
    AddTarget(target, {skill, parameter, buffId, source, 0.0f, 0});
}

// The source is 0, which marks the effect as timed. The duration arrives as the bits of a float,
// so 0x41200000 means 10.0, and the start time is taken from the local clock on arrival.
void BuffTargetAddTimed(u32 target, u32 skill, u32 parameter, u32 buffId, u32 duration) {
    AddTarget(target, {skill, parameter, buffId, 0, std::bit_cast<float>(duration), TimeGetMs()});
}

void BuffTargetExtendTimed(u32 target, u32 parameter, u32 buffId, u32 duration) {
    BuffState* s = FindState(target);
    if (!s) {
        LogPrintfA(2, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", i32(target),
                   i32(buffId));
        return;
    }
    u32 at = 0;
    BuffTarget* t = FindBy(s->targets, buffId, &BuffTarget::buffId, &at);
    if (!t) {
        LogPrintfA(2, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", i32(target),
                   i32(buffId));
        return;
    }
    // Maintained effects last as long as their source keeps them.
    if (t->source) {
        LogPrintfA(2, "BuffTargetExtendTimed (agent %d, buffId %d): maintained effect has no duration; ignored",
                   i32(target), i32(buffId));
        return;
    }
    // Replaces the old duration and restarts the clock, so remaining time is not added: an effect
    // extended with 10.0 lasts 10.0 from now.
    t->duration = std::bit_cast<float>(duration);
    t->startTime = TimeGetMs();
    // The parameter goes to listeners only; the stored entry keeps the one it was added with. The
    // event does not name the target.
    const BuffExtendEvent e = {buffId, parameter, t->duration};
    Broadcast(BUFF_EVENT_TARGET_EXTENDED, &e);
}

void BuffTargetRemove(u32 target, u32 buffId) {
    BuffState* s = FindState(target);
    if (!s) {
        LogPrintfA(2, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", i32(target),
                   i32(buffId));
        return;
    }
    u32 at = 0;
    if (!FindBy(s->targets, buffId, &BuffTarget::buffId, &at)) {
        LogPrintfA(2, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", i32(target), i32(buffId));
        return;
    }
    s->targets.Delete(at);
    // Passes the buff id itself instead of a pointer to an event, so listeners must not
    // dereference it.
    ChCliSeam().broadcast(BUFF_EVENT_TARGET_REMOVED, buffId);
}

// Drops both lists of the agent at once without an event for each effect. Entries in other agents'
// records that name this agent stay. Without a context there is nothing to do.
void BuffRemoveAgent(u32 agent) {
    ChCliContext* c = ChCliGetContext();
    if (!c)
        return;
    u32 at = 0;
    if (FindBy(c->buffs, agent, &BuffState::agent, &at))
        c->buffs.Delete(at);
}

const BuffState* BuffStateFind(u32 agent) {
    return FindState(agent);
}

// Start with a cursor of 0; entries come in ascending buff id. Adding or removing effects between
// calls shifts the positions the cursor counts.
const BuffSource* BuffSourceNext(u32 agent, u32* cursor) {
    const BuffState* s = FindState(agent);
    return Next(s ? &s->sources : nullptr, cursor);
}

const BuffTarget* BuffTargetNext(u32 agent, u32* cursor) {
    const BuffState* s = FindState(agent);
    return Next(s ? &s->targets : nullptr, cursor);
}

void ChCliBuffApplyOps(ChCliMsgOps* ops) {
    ASSERT(ops);
    ops->buffSourceAdd = BuffSourceAdd;
    ops->buffSourceRemove = BuffSourceRemove;
    ops->buffTargetAdd = BuffTargetAdd;
    ops->buffTargetAddTimed = BuffTargetAddTimed;
    ops->buffTargetExtendTimed = BuffTargetExtendTimed;
    ops->buffTargetRemove = BuffTargetRemove;
}
