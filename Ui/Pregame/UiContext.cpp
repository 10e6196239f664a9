// The interface context (the logged-in account and its play times) and the
// district population cache that the district selector reads.
#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Net/Login/GcReq.h"
#include "Ui/Pregame/UiState.h"

namespace {

// Keeps one context record and a cache of district counts keyed by a pair of numbers, both reached
// through file-level pointers that are null outside their create and destroy calls. Creating the
// context also creates the cache and registers its result handler; changing account empties the
// cache and restarts the play times. A count request adds an entry and sends a query, and the
// answer comes back later through the handler, which fills the entry and broadcasts its key.
// Readers then poll the state and fetch counts per language.
UiContextRecord* s_context = nullptr;

struct DistrictEntry {
    u32 a, b;
    u32 counts[UI_DISTRICT_LANGUAGES];
    // A refresh leaves valid set, so with both flags true the old counts stay readable while new
    // ones are on the way.
    bool valid, pending;
    i64 answered;  // process ms, -1 before the first answer
};
std::vector<DistrictEntry>* s_districts = nullptr;

const UiStateNeighbours& N() {
    return *UiStateNeighboursInUse();
}

// The pointer leads into the vector, so adding, expiring or clearing entries can invalidate it.
DistrictEntry* FindEntry(u32 a, u32 b) {
    if (!s_districts)
        return nullptr;
    for (DistrictEntry& e : *s_districts)
        if (e.a == a && e.b == b)
            return &e;
    return nullptr;
}

// Milliseconds since the answer; never-answered entries count from 0.
u32 Age(const DistrictEntry& e) {
    // Unsigned subtraction survives a wrap of the 32-bit clock: answered at 0xFFFFFF00 and asked
    // at 0x100 gives 0x200, or 512 ms.
    return N().processMs() - (e.answered < 0 ? 0u : u32(e.answered));
}

bool Stale(const DistrictEntry& e) {
    return e.valid && Age(e) > UI_DISTRICT_FRESH_MS;
}

}  // namespace

// ---- Interface context ----

void UiContextsCreate() {
    ASSERT_MSG(!s_context, "interface context exists");
    s_context = new UiContextRecord{};
    s_context->playStart = s_context->lastNotice = N().minutesNow();
    UiDistrictCountsCreate();
    N().gameContextCreate();
}

void UiContextsDestroy() {
    if (!s_context)
        return;
    UiDistrictCountsDestroy();
    N().gameContextDestroy();
    delete s_context;
    s_context = nullptr;
}

UiContextRecord* UiContextGet() {
    ASSERT_MSG(s_context, "no interface context");
    return s_context;
}

UiContextRecord* UiContextFind() {
    return s_context;
}

void UiContextSetAccount(const u32 key[4]) {
    UiContextRecord* c = UiContextGet();
    // Setting the same account again must not restart its play time or discard cached counts.
    if (std::memcmp(c->key, key, sizeof c->key) == 0)
        return;
    UiDistrictCountsClear();
    N().gameContextReset();
    std::memcpy(c->key, key, sizeof c->key);
    c->playStart = c->lastNotice = N().minutesNow();
}

// ---- District populations ----

void UiDistrictCountsCreate() {
    ASSERT_MSG(!s_districts, "district cache exists");
    s_districts = new std::vector<DistrictEntry>;
    N().registerHandler(EvtIdPost, UiDistrictCountsOnResult);
}

void UiDistrictCountsDestroy() {
    ASSERT_MSG(s_districts, "no district cache");
    N().unregisterHandler(EvtIdPost, UiDistrictCountsOnResult);
    delete s_districts;
    s_districts = nullptr;
}

void UiDistrictCountsClear() {
    if (s_districts)
        s_districts->clear();
}

void UiDistrictCountsExpire() {
    if (!s_districts)
        return;
    std::erase_if(*s_districts, [](const DistrictEntry& e) { return Age(e) > UI_DISTRICT_EXPIRE_MS; });
}

void UiDistrictCountsRequest(u32 a, u32 b) {
    ASSERT_MSG(s_districts, "no district cache");
    DistrictEntry* e = FindEntry(a, b);
    if (!e) {
        s_districts->push_back(DistrictEntry{a, b, {}, false, false, -1});
        e = &s_districts->back();
    }
    // One query per entry is in flight at a time, and counts still fresh are not asked for again.
    if (e->pending || (e->valid && !Stale(*e)))
        return;
    if (!N().loginConnected())
        N().loginWithoutCredentials();
    // Set before the query goes out, so an answer delivered during the call would not have its
    // cleared flag overwritten.
    e->pending = true;
    N().queryDistricts(N().instanceKind(a), a, b);
}

u32 UiDistrictCountsState(u32 a, u32 b) {
    const DistrictEntry* e = FindEntry(a, b);
    if (!e)
        return UI_DISTRICT_NONE;
    return Stale(*e) ? UI_DISTRICT_STALE : UI_DISTRICT_FRESH;
}

// The entry must exist, so check for UI_DISTRICT_NONE first; before the first answer the counts
// are zeros.
u32 UiDistrictCountsGet(u32 a, u32 b, u32 language) {
    const DistrictEntry* e = FindEntry(a, b);
    ASSERT_MSG(e, "no district entry");
    ASSERT_MSG(language < UI_DISTRICT_LANGUAGES, "district language");
    return e->counts[language];
}

void UiDistrictCountsOnResult(EvtCallRecord* call, const void* payload) {
    // {code, tag, size} and the result block.
    u32 head[3];
    if (!call || call->size < sizeof head)
        return;
    std::memcpy(head, payload, sizeof head);
    if (head[0] != GC_EVENT_DISTRICTS)
        return;
    GcDistrictResult r;
    // The stated size must match what follows the 12-byte head: a 100-byte record needs 88 here.
    // The earlier size check keeps this subtraction from wrapping below zero.
    if (head[2] != call->size - sizeof head || head[2] < sizeof r) {
        LogPrintfA(2, "District counts: result of %u bytes dropped", head[2]);
        return;
    }
    std::memcpy(&r, static_cast<const u8*>(payload) + sizeof head, sizeof r);
    if (r.result != 0)
        return;  // the entry stays pending until expired or cleared
    // The query went out as {kind, map, key}.
    DistrictEntry* e = FindEntry(r.b, r.c);
    // The cache may have been cleared while the query was out; such a late answer is dropped
    // without a broadcast.
    if (!e)
        return;
    std::memcpy(e->counts, r.counts, sizeof e->counts);
    e->valid = true;
    e->pending = false;
    e->answered = N().processMs();
    // The broadcast passes a pointer to this local array, which is valid only until this function
    // returns.
    const u32 key[2] = {r.b, r.c};
    N().broadcast(UI_BROADCAST_DISTRICT_COUNTS, reinterpret_cast<FrParam>(key), 0);
}
