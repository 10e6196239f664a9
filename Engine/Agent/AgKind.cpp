#include "Engine/Agent/AgKind.h"

#include "Base/rtl/Assert.h"
#include "Engine/Agent/AgWorld.h"

void AgRegisterKind(u32 kind, AgKindFactory factory) {
    ASSERT_MSG(kind >= 1 && kind < AG_KIND_COUNT, "AgRegisterKind: kind out of range");
    AgWorldGet()->kinds[kind] = {factory, 0, AG_KIND_SPACING};
}

const AgKindEntry* AgGetKind(u32 kind) {
    ASSERT_MSG(kind >= 1 && kind < AG_KIND_COUNT, "AgGetKind: kind out of range");
    return &AgWorldGet()->kinds[kind];
}
