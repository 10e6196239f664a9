#pragma once
// Timed triggers on a clock of their own: a view schedules an event of a
// numbered kind and receives it through OnEvent when the clock passes the
// due time; objects that are not views register a callback instead.
#include "Base/rtl/List.h"
#include "Engine/Services/AgentPos.h"
#include "Engine/AgentView/AvMap.h"

constexpr u32 AV_TRIGGER_KINDS = 22;
constexpr u32 AV_TIMING_TAG_NONE = 22;

struct AvTriggerKind {
    u32 timingTag;   // sequence tag placing a trigger made from an animation
    u32 stateBits;   // kept in the owner's animation state while pending
    u32 flushFires;  // 1: fires when its owner flushes; 0: cancelled
};
const AvTriggerKind& AvTriggerKindGet(u32 kind);  // kind < 22

namespace IAgentView {

struct CTrigger;
using TriggerCallback = void (*)(CTrigger* trigger);

// Ordered by due time; equal times keep no promised order.
struct TriggerQueueLink {
    void* queue = nullptr;
    u32 index = 0;
    float due = 0;
    u32 seq = 0;

    static bool Precedes(const TriggerQueueLink& a, const TriggerQueueLink& b) {
        if (a.due != b.due)
            return a.due < b.due;
        return i32(a.seq - b.seq) < 0;
    }
};

struct CTrigger {
    CTrigger();
    // Leaves the queue when still queued. Not virtual: nothing derives, and
    // the lists reach their links by offset, which needs a standard layout.
    ~CTrigger();

    TriggerQueueLink queueLink;  // holds the due time
    ListLink ownerLink;          // in the owner view's trigger list
    AgentId owner = 0;           // 0 for callback triggers
    u32 fired = 0;
    u32 kind = 0;
    TriggerCallback callback = nullptr;
    u32 parameter = 0;
    u32 data = 0;
    TList<EffectChar> entries;  // through EffectChar::links[0]
    TList<ActionChar> parked;   // through ActionChar::links[2]

    float Due() const { return queueLink.due; }
};

}  // namespace IAgentView

struct AvTriggerArgs {
    float delay;
    u32 parameter;
    u32 data;
};

void AvTriggerInitialize();  // clock 0
// Frees every queued trigger without firing it, and the queue.
void AvTriggerShutdown();
double AvTriggerClock();

IAgentView::CTrigger* AvTriggerCreate(u32 kind, AgentId owner, const AvTriggerArgs& args);
IAgentView::CTrigger* AvTriggerCreateCallback(u32 kind, IAgentView::TriggerCallback callback,
                                              const AvTriggerArgs& args);
// Fires now, then releases it.
void AvTriggerFire(IAgentView::CTrigger* trigger);
// Detaches it; releases it unless it already fired (the firing code does).
void AvTriggerCancel(IAgentView::CTrigger* trigger);
// Advances the clock and fires every trigger due by then.
void AvTriggerStep(float seconds);
// Triggers taken and not yet released.
u32 AvTriggerCount();
