/*
 * Buffers notices to the owners of agents in two queues, so that callbacks run from
 * AgNotifyDeliver and not at the moment of a post. A post stores the agent's registered callback
 * and object with the notice in the queue named by `posting`; a delivery flips that index and
 * drains the queue just filled. An agent must be registered before anything is posted for it.
 */
#include "Engine/Agent/AgNotify.h"

#include "Base/rtl/Assert.h"
#include "Engine/Agent/AgWorld.h"

namespace {

constexpr u32 kTargetsChunk = 21;
constexpr u32 kQueueChunk = 7;

bool RemovedOnServer(const AgWorld* w, AgentId id) {
    const AgAgent* a = AgWorldFindAgent(w, AG_SET_SERVER, id);
    ASSERT_MSG(a, "AgNotifyPost: no authoritative copy");
    return (a->flags & AG_FLAG_REMOVED) != 0;
}

const AgNotifyTarget& TargetOf(const AgWorld* w, AgentId id) {
    const TArray<AgNotifyTarget>& t = w->notify.targets;
    ASSERT_MSG(id < t.Count() && t[id].callback, "AgNotifyPost: agent without callback");
    return t[id];
}

void DeleteBothCopies(AgWorld* w, AgentId id) {
    AgAgent* server = AgWorldFindAgent(w, AG_SET_SERVER, id);
    AgAgent* shown = AgWorldFindAgent(w, AG_SET_DISPLAYED, id);
    ASSERT_MSG(server && shown, "AgNotifyDeliver: removed agent without its copies");
    delete server;
    delete shown;
}

void DeliverQueue(AgWorld* w, TArray<AgNotifyQueued>* q) {
    // Posts go to the other queue meanwhile, so this one keeps its records.
    for (u32 i = 0; i < q->Count(); ++i) {
        const AgNotifyQueued r = (*q)[i];
        r.callback(&r.notice);
        // Deletion waits until the callback has returned, so the owner can still find the agent
        // while it handles the removal.
        if (r.notice.code == AG_NOTIFY_REMOVED)
            DeleteBothCopies(w, r.notice.agent);
    }
    q->Truncate(0);
}

}  // namespace

AgNotify::AgNotify() {
    targets.SetChunk(kTargetsChunk);
    queues[0].SetChunk(kQueueChunk);
    queues[1].SetChunk(kQueueChunk);
}

void AgNotifyRegister(AgWorld* w, AgentId id, AgNotifyCallback callback, void* object) {
    ASSERT(w && id != 0 && callback);
    AgGrowZeroed(&w->notify.targets, id + 1);
    w->notify.targets[id] = {callback, object};
}

void AgNotifyUnregister(AgWorld* w, AgentId id) {
    ASSERT(w && id != 0);
    if (id < w->notify.targets.Count())
        w->notify.targets[id] = {};
}

// Callback and object are fixed at the post, so a later unregister does not affect queued notices.
// A removal notice must be posted before the server copy is flagged as removed, or it is dropped
// here.
void AgNotifyPost(AgWorld* w, u32 code, const AgAgent* agent, const AgAgent* other, u32 value) {
    ASSERT(w);
    ASSERT_MSG(agent, "AgNotifyPost: no agent");
    if (RemovedOnServer(w, agent->Id()) || (other && RemovedOnServer(w, other->Id())))
        return;
    const AgNotifyTarget& t = TargetOf(w, agent->Id());
    AgNotifyQueued r = {t.callback, {code, agent->Id(), agent->kind, t.object, 0, 0, nullptr, value}};
    if (other) {
        const AgNotifyTarget& o = TargetOf(w, other->Id());
        r.notice.other = other->Id();
        r.notice.otherKind = other->kind;
        r.notice.otherObject = o.object;
    }
    w->notify.queues[w->notify.posting].Push(r);
}

void AgNotifyDeliver(AgWorld* w) {
    ASSERT(w);
    AgNotify& n = w->notify;
    if (n.delivering)
        return;
    n.delivering = 1;
    // Starting with queue 0, the first pass drains 0 while callbacks fill 1, and the second drains
    // 1 while they fill 0. The limit keeps callbacks that always post again from looping here
    // forever.
    for (u32 pass = 0; pass < 2 && n.queues[n.posting].Count(); ++pass) {
        const u32 ready = n.posting;
        n.posting ^= 1;
        DeliverQueue(w, &n.queues[ready]);
    }
    n.delivering = 0;
}

bool AgNotifyIsIdle(const AgWorld* w) {
    ASSERT(w);
    return w->notify.queues[0].Count() == 0 && w->notify.queues[1].Count() == 0;
}
