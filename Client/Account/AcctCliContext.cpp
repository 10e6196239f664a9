/*
 * Creates and destroys the account context and keeps its feature counts. The registered slot
 * functions control its lifetime, and the functions here that use the counts fetch it from the
 * slot and assert that it exists. Counts stay sorted by id, so reads and updates share one binary
 * search.
 */
#include "Base/rtl/Prop.h"
#include "Client/Account/AcctCliIntern.h"
#include "Client/CliModule.h"

namespace {

constexpr u32 kFeatureStep = 21;

AcctCliContext* Context() {
    AcctCliContext* c = AcctCliGetContext();
    ASSERT(c);
    return c;
}

const AcctCliFeature* Feature(u32 id) {
    const AcctCliContext* c = Context();
    bool found;
    const u32 at = AcctCliSearch(c->features, id, &found);
    return found ? &c->features[at] : nullptr;
}

}  // namespace

AcctCliContext::AcctCliContext() {
    features.SetChunk(kFeatureStep);
}

void* AcctCliContext::operator new(size_t size) {
    // The constructor sets only the array's growth step, so plain members such as unlocks.flags
    // rely on this zero fill.
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}

void AcctCliContext::operator delete(void* p) {
    MemFree(p);
}

AcctCliContext* AcctCliGetContext() {
    return static_cast<AcctCliContext*>(PropGetSlot(CLI_SLOT_ACCOUNT));
}

void* AcctCliContextCreate() {
    auto* c = new AcctCliContext;
    AcctCliTemplateStoreReset(&c->store);
    AcctCliUnlocksFree(&c->unlocks);
    return c;
}

void AcctCliContextDestroy(void* context) {
    auto* c = static_cast<AcctCliContext*>(context);
    ASSERT(c);
    AcctCliTemplateStoreReset(&c->store);
    AcctCliUnlocksFree(&c->unlocks);
    delete c;
}

void AcctCliRegisterSlot() {
    CliRegisterSlot(CLI_SLOT_ACCOUNT, AcctCliContextCreate, AcctCliContextDestroy);
}

void AcctCliReset() {
    AcctCliContext* c = Context();
    c->features.Free();
    // Only the staging copy is freed; the committed upgrades, the other unlock sets and the
    // templates stay.
    AcctCliUpgrades& s = c->unlocks.staging;
    s.pool.Free();
    s.entries.Free();
    s.bits.Free();
}

u32 AcctCliGetFeatureAvailable(u32 id) {
    const AcctCliFeature* f = Feature(id);
    // The comparison guards the unsigned subtraction: total 3 with used 5 gives 0 instead of
    // wrapping to 4294967294.
    return f && f->used < f->total ? f->total - f->used : 0;
}

u32 AcctCliGetFeatureTotal(u32 id) {
    const AcctCliFeature* f = Feature(id);
    return f ? f->total : 0;
}

// Message 16.
void AcctCliSetFeature(u32 id, u32 total, u32 used) {
    AcctCliContext* c = Context();
    bool found;
    // For a missing id, the index is where it belongs, so inserting there keeps the order the
    // search needs: 5 goes to index 1 between 2 and 7.
    const u32 at = AcctCliSearch(c->features, id, &found);
    if (found)
        c->features[at] = {id, total, used};
    else
        AcctCliInsertAt(&c->features, at, {id, total, used});
    // Sent after the array is updated, so a listener that queries the feature sees the new counts.
    CliBroadcast(ACCTCLI_EVENT_FEATURE, {id, total, used});
}
