#include "Client/Item/ItCliAgent.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Item/ItCliAssign.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliView.h"

using ItemClient::CItem;

namespace {

// The item an agent shows comes from the server's agent message: a missing
// one is logged and the agent shows nothing.
CItem* ItemOf(const ItCliItemAgent* a, const char* event) {
    CItem* item = ItCliItemFind(a->itemId);
    if (!item)
        LogPrintfA(2, "ItCliAgent: agent %u %s for item %u, which was never announced", a->agent, event, a->itemId);
    return item;
}

void Created(ItCliItemAgent* a, AgentId agent) {
    a->agent = agent;
    CItem* item = ItemOf(a, "created");
    if (!item)
        return;
    item->agentId = agent;
    ItCliGetViewOps()->createItemView(agent, a->itemId);
    if (item->flags & ITCLI_ASSIGNED) {
        const ItCliItemTimer* timer = ItCliAssignFindTimer(a->itemId);
        ASSERT_MSG(timer, "ItCliAgent: assignment without timer");
        ItCliGetViewOps()->setItemValue(agent, timer->value);
    }
}

void Removed(ItCliItemAgent* a) {
    // A record made again under the same id since is not this agent's; the
    // view goes either way (the agent view ignores an agent without one).
    CItem* item = ItemOf(a, "removed");
    if (item && item->agentId == a->agent)
        item->agentId = 0;
    ItCliGetViewOps()->removeItemView(a->agent);
    MemFree(a);
}

}  // namespace

void ItCliItemAgentRegister() {
    AgRegisterKind(AG_KIND_ITEM, ItCliItemAgentCreate);
}

void ItCliItemAgentCreate(AgentId, u32 itemId, u32 auxWord, AgNotifyCallback* callback, void** object) {
    ASSERT_MSG(auxWord == 0, "ItCliAgent: flag");
    ASSERT(callback && object);
    auto* a = static_cast<ItCliItemAgent*>(MEMALLOC(sizeof(ItCliItemAgent), 0));
    *a = {0, itemId};
    *callback = ItCliItemAgentNotify;
    *object = a;
}

void ItCliItemAgentNotify(const AgNotifyRecord* record) {
    ASSERT(record && record->object);
    auto* a = static_cast<ItCliItemAgent*>(record->object);
    switch (record->code) {
    case AG_NOTIFY_CREATED:
        Created(a, record->agent);
        break;
    case AG_NOTIFY_REMOVED:
        Removed(a);
        break;
    default:
        break;
    }
}
