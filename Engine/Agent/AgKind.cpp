/*
 * Keeps a table of kind factories per context: registering and looking up both go through the
 * calling thread's context, which must already carry the table.
 */
#include "Engine/Agent/AgKind.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"

namespace {

struct AgKindTable {
    AgKindEntry kinds[AG_KIND_COUNT];
};

AgKindTable* Table() {
    auto* t = static_cast<AgKindTable*>(PropGetSlot(AG_PROP_SLOT));
    ASSERT_MSG(t, "no agent world in this context");
    return t;
}

void* Create() {
    // Zeroed, so a kind not registered yet reads as a null factory with spacing 0.
    return MEMALLOC(sizeof(AgKindTable), MEM_FLAG_ZERO);
}

void Destroy(void* table) {
    MemFree(table);
}

}  // namespace

void AgRegisterKind(u32 kind, AgKindFactory factory) {
    ASSERT(kind >= 1 && kind < AG_KIND_COUNT);
    Table()->kinds[kind] = {factory, 0, AG_KIND_SPACING};
}

const AgKindEntry* AgGetKind(u32 kind) {
    ASSERT(kind >= 1 && kind < AG_KIND_COUNT);
    return &Table()->kinds[kind];
}

void AgKindRegisterSlot() {
    PropRegisterCreate(AG_PROP_SLOT, Create);
    PropRegisterDestroy(AG_PROP_SLOT, Destroy);
}
