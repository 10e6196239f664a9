/*
 * Creates, resets and destroys the item state that a thread keeps in its context slot. The slot
 * carries the shared pointer: creation fills it before the reset runs, and destruction resets
 * while it is still filled, since the reset finds its context through it. The destructor expects
 * that reset to have left no timer behind.
 */
#include "Client/Item/ItCliContext.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliAgent.h"

namespace {

constexpr u32 kTextRowStep = 16;
constexpr u32 kItemStep = 64;

// The cells own their strings through plain pointers, so each string is freed before the rows that
// hold the pointers go.
void FreeTexts(ItCliContext* c) {
    for (TArray<ItCliTextCell>& row : c->texts)
        for (ItCliTextCell& cell : row)
            for (char16_t*& s : cell.strings) {
                MemFree(s);
                s = nullptr;
            }
    c->texts.Free();
}

}  // namespace

ItCliContext::ItCliContext() {
    timers.Initialize(ItCliItemTimer::NodeOffset(), 8);
    texts.SetChunk(kTextRowStep);
    items.SetChunk(kItemStep);
}

ItCliContext::~ItCliContext() {
    // Every item ended its assignment on the way out.
    ASSERT(timers.IsEmpty());
    FreeTexts(this);
}

void* ItCliContext::operator new(size_t size) {
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}

void ItCliContext::operator delete(void* p) {
    MemFree(p);
}

ItCliContext* ItCliGetContext() {
    return static_cast<ItCliContext*>(PropGetSlot(CLI_SLOT_ITEM));
}

void* ItCliContextCreate() {
    auto* c = new ItCliContext;
    // The slot is set while the create functions run, so the reset below
    // finds the context it empties.
    PropSetSlot(CLI_SLOT_ITEM, c);
    ItCliItemAgentRegister();
    ItCliReset();
    return c;
}

void ItCliContextDestroy(void* context) {
    auto* c = static_cast<ItCliContext*>(context);
    ASSERT(c == ItCliGetContext());
    ItCliReset();
    delete c;
}

void ItCliRegisterSlot() {
    CliRegisterSlot(CLI_SLOT_ITEM, ItCliContextCreate, ItCliContextDestroy);
}

void ItCliReset() {
    ItCliContext* c = ItCliGetContext();
    ASSERT(c);
    ItCliItemDestroyAll();
    ItCliFileTableClear(&c->files);
}
