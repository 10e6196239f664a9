#include "Client/Item/ItCliAssign.h"

#include "Base/rtl/Assert.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliView.h"

using ItemClient::CItem;

namespace {

ItCliContext* Context() {
    ItCliContext* c = ItCliGetContext();
    ASSERT(c);
    return c;
}

ItCliItemTimer* FindTimer(ItCliContext* c, u32 itemId) {
    return c->timers.Find(itemId, [itemId](const ItCliItemTimer* t) { return t->itemId == itemId; });
}

// Drops the timer's pending entries, takes it out of its table and frees it.
void DestroyTimer(ItCliItemTimer* timer) {
    timer->context->timers.Remove(timer);
    ItemTimerDestroy(timer, true);
}

void ShowValue(const CItem* item, u32 value) {
    if (item->agentId)
        ItCliGetViewOps()->setItemValue(item->agentId, value);
}

}  // namespace

ItCliItemTimer::ItCliItemTimer(ItCliContext* c, u32 id) : context(c), itemId(id) {}

u32 ItCliItemTimer::NodeOffset() {
    // Measured on an object: the class is polymorphic, so offsetof is not portable.
    static const u32 offset = [] {
        ItCliItemTimer probe(nullptr, 0);
        return u32(reinterpret_cast<u8*>(&probe.node) - reinterpret_cast<u8*>(&probe));
    }();
    return offset;
}

// The timer belongs to its own context, whichever is current when the
// agent world's clock reaches it.
void ItCliItemTimer::Fire(u32, u32) {
    ItCliContext* c = context;
    CItem* item = itemId < c->items.Count() ? c->items[itemId] : nullptr;
    ASSERT_MSG(item && (item->flags & ITCLI_ASSIGNED), "ItCliAssign: timer without assignment");
    ShowValue(item, 0);
    item->flags &= ~ITCLI_ASSIGNED;
    DestroyTimer(this);
}

void ItCliAssignStart(u32 itemId, u32 durationMs, u32 value) {
    ItCliContext* c = Context();
    CItem* item = ItCliItemGet(itemId);
    ASSERT_MSG(item->flags & ITCLI_NAMED, "ItCliAssign: no name data");
    if (item->flags & ITCLI_ASSIGNED)
        ItCliAssignEnd(itemId);
    item->flags |= ITCLI_ASSIGNED;
    ItCliItemTimer* timer = FindTimer(c, itemId);
    if (!timer) {
        timer = new ItCliItemTimer(c, itemId);
        c->timers.Add(timer, itemId);
    }
    timer->value = value;
    // A duration of 0 fires, and so ends the assignment, before this returns.
    ItemTimerAdd(timer, itemId, durationMs, value);
}

void ItCliAssignEnd(u32 itemId) {
    ItCliContext* c = Context();
    CItem* item = ItCliItemGet(itemId);
    if (!(item->flags & ITCLI_ASSIGNED))
        return;
    if (ItCliItemTimer* timer = FindTimer(c, itemId))
        DestroyTimer(timer);
    ShowValue(item, 0);
    item->flags &= ~ITCLI_ASSIGNED;
}

ItCliItemTimer* ItCliAssignFindTimer(u32 itemId) {
    return FindTimer(Context(), itemId);
}
