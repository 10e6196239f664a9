/*
 * Runs events on a private clock: AvTriggerCreate and AvTriggerCreateCallback take a node from the
 * pool and queue it by due time, and AvTriggerStep advances the clock and fires what has come due.
 * Firing hands the trigger to its owner's view or, without an owner, to its callback, and then
 * detaches it. Whoever calls Fire also releases the node, so a handler must not keep the pointer.
 */
#include "Engine/AgentView/AvTrigger.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <type_traits>

#include "Base/rtl/PriQ.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"

using IAgentView::CTrigger;

namespace {

constexpr u32 F = 1, C = 0;
constexpr AvTriggerKind kKinds[AV_TRIGGER_KINDS] = {
    {1, 0, C},      {22, 0, F},     {19, 0, F},  {22, 0x40, F}, {22, 0x100, F}, {22, 0x200, F},
    {1, 0, F},      {21, 0, F},     {22, 0, F},  {22, 0, C},    {22, 0x80, C},  {22, 0, C},
    {22, 0, C},     {22, 0, F},     {22, 0, F},  {1, 0, F},     {1, 0, F},      {22, 0, C},
    {18, 0, F},     {22, 0, F},     {22, 0, C},  {22, 0, F},
};

using TriggerQueue = TPriQ<CTrigger, IAgentView::TriggerQueueLink>;

static_assert(std::is_standard_layout_v<CTrigger>, "the lists reach the trigger's links by offset");
constexpr i32 kQueueLinkOffset = i32(offsetof(CTrigger, queueLink));

TriggerQueue& Queue() {
    static TriggerQueue queue(kQueueLinkOffset);
    return queue;
}

double s_clock = 0;
u32 s_seq = 0;
TNodePool s_pool;
u32 s_count = 0;

CTrigger* Make(u32 kind, const AvTriggerArgs& args) {
    ASSERT(kind < AV_TRIGGER_KINDS);
    void* node = PoolAlloc(&s_pool, sizeof(CTrigger), "IAgentView::CTrigger");
    ++s_count;
    auto* t = new (node) CTrigger();
    t->kind = kind;
    t->parameter = args.parameter;
    t->data = args.data;
    // Rounded down, so a trigger due now fires in the step that is running.
    const double due = s_clock + double(args.delay);
    float rounded = float(due);
    // The nearest float can lie above the double sum; one step down keeps Due() at or below the
    // intended time, which the comparison in AvTriggerStep needs for a delay of 0.
    if (double(rounded) > due)
        rounded = std::nextafter(rounded, -HUGE_VALF);
    t->queueLink.due = rounded;
    t->queueLink.seq = s_seq++;
    return t;
}

void Release(CTrigger* t) {
    // Relies on AvEffectCharFree unlinking the entry; otherwise Head() would stay the same.
    while (IAgentView::EffectChar* e = t->entries.Head())
        AvEffectCharFree(e);
    t->~CTrigger();
    PoolFree(&s_pool, t);
    --s_count;
}

void Detach(CTrigger* t) {
    if (t->queueLink.queue)
        Queue().Remove(t);
    ListLinkUnlink(&t->ownerLink);
}

void Fire(CTrigger* t) {
    // Set before the handler runs: AvTriggerCancel called from inside it then only detaches, and
    // the node is released once, by the caller of Fire.
    t->fired = 1;
    if (t->owner) {
        if (AvAgent* view = AvGetView(t->owner))
            view->OnEvent(t);
    } else if (t->callback) {
        t->callback(t);
    }
    Detach(t);
}

}  // namespace

IAgentView::CTrigger::CTrigger() {
    entries.SetLinkOffset(i32(offsetof(EffectChar, links[0])));
    parked.SetLinkOffset(i32(offsetof(ActionChar, links[2])));
}

IAgentView::CTrigger::~CTrigger() {
    if (queueLink.queue)
        Queue().Remove(this);
}

const AvTriggerKind& AvTriggerKindGet(u32 kind) {
    ASSERT(kind < AV_TRIGGER_KINDS);
    return kKinds[kind];
}

void AvTriggerInitialize() {
    s_clock = 0;
}

void AvTriggerShutdown() {
    while (CTrigger* t = Queue().Pop())
        Release(t);
    Queue().Clear();
    ASSERT(s_count == 0);
    PoolFreeAll(&s_pool);
}

double AvTriggerClock() {
    return s_clock;
}

CTrigger* AvTriggerCreate(u32 kind, AgentId owner, const AvTriggerArgs& args) {
    CTrigger* t = Make(kind, args);
    t->owner = owner;
    Queue().Insert(t);
    return t;
}

CTrigger* AvTriggerCreateCallback(u32 kind, IAgentView::TriggerCallback callback,
                                  const AvTriggerArgs& args) {
    CTrigger* t = Make(kind, args);
    t->callback = callback;
    Queue().Insert(t);
    return t;
}

void AvTriggerFire(CTrigger* trigger) {
    ASSERT(trigger && !trigger->fired);
    Fire(trigger);
    Release(trigger);
}

void AvTriggerCancel(CTrigger* trigger) {
    ASSERT(trigger);
    Detach(trigger);
    if (!trigger->fired)
        Release(trigger);
}

void AvTriggerStep(float seconds) {
    // The clock moves first, so a handler that creates a trigger with delay 0 sees it fire within
    // this same loop. A handler that re-arms itself that way would never let the loop end.
    s_clock += double(seconds);
    while (CTrigger* t = Queue().Top()) {
        if (double(t->Due()) > s_clock)
            break;
        Fire(t);
        Release(t);
    }
}

u32 AvTriggerCount() {
    return s_count;
}
