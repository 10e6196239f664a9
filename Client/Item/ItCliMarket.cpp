#include "Client/Item/ItCliMarket.h"

#include <new>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliMsg.h"

namespace {

constexpr u32 kListStep = 16;
// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr u64 kFileTimeUnixEpoch = 116444736000000000ull;

ItCliMarket& Market() {
    ItCliContext* c = ItCliGetContext();
    ASSERT(c);
    return c->market;
}

u32 UnixSeconds() {
    const u64 ft = TimeGetFileTime();
    return ft > kFileTimeUnixEpoch ? u32((ft - kFileTimeUnixEpoch) / 10000000u) : 0;
}

}  // namespace

void ItCliMarketStage(u32 itemId, u32 a, u32 b, u32 age) {
    Market().staging.Push({itemId, a, b, UnixSeconds() - age});
}

void ItCliMarketCommit(u32 list, u32 value) {
    ASSERT_MSG(list < ITCLI_MARKET_LISTS, "ItCliMarket: list index");
    ItCliMarket& m = Market();
    ItCliMarketList*& l = m.lists[list];
    if (!l) {
        l = static_cast<ItCliMarketList*>(MEMALLOC(sizeof(ItCliMarketList), MEM_FLAG_ZERO));
        new (l) ItCliMarketList{};
        l->entries.SetChunk(kListStep);
    } else {
        l->entries.Truncate(0);
    }
    if (m.staging.Count()) {
        for (const ItCliMarketEntry& e : m.staging)
            l->entries.Push(e);
        m.staging.Truncate(0);
    }
    l->value = value;
    CliBroadcast(ITCLI_EVENT_MARKET_LIST, {list});
}

void ItCliMarketRemoveItem(u32 itemId) {
    ItCliMarket& m = Market();
    for (u32 list = 0; list < ITCLI_MARKET_LISTS; ++list) {
        ItCliMarketList* l = m.lists[list];
        if (!l)
            continue;
        for (u32 i = 0; i < l->entries.Count(); ++i)
            if (l->entries[i].itemId == itemId) {
                l->entries.DeleteUnordered(i);
                CliBroadcast(ITCLI_EVENT_MARKET_LIST, {list});
                break;
            }
    }
}

void ItCliMarketClear() {
    ItCliMarket& m = Market();
    for (u32 list = 0; list < ITCLI_MARKET_LISTS; ++list) {
        ItCliMarketList* l = m.lists[list];
        if (!l)
            continue;
        m.lists[list] = nullptr;
        l->~ItCliMarketList();
        MemFree(l);
        CliBroadcast(ITCLI_EVENT_MARKET_LIST, {list});
    }
    m.staging.Free();
}
