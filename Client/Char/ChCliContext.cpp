#include "Client/Char/ChCliContext.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharMsg.h"

// Records come from the project allocator, so its test hooks see them.
void* ChCliContext::operator new(size_t size) {
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}
void ChCliContext::operator delete(void* p) {
    MemFree(p);
}

ChCliContext* ChCliGetContext() {
    return static_cast<ChCliContext*>(PropGetSlot(CHAR_PROP_SLOT));
}

void* ChCliContextCreate() {
    return new ChCliContext;
}

void ChCliContextDestroy(void* context) {
    delete static_cast<ChCliContext*>(context);
}
