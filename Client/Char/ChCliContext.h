#pragma once
// The character client's per-thread state, in context slot 11. The tables of
// the client and its feature modules join it as those modules land.
#include "Base/rtl/Types.h"

struct ChCliContext {
    static void* operator new(size_t size);
    static void operator delete(void* p);
};

// The calling thread's context; null on a thread without one.
ChCliContext* ChCliGetContext();

// The slot's create and destroy callbacks.
void* ChCliContextCreate();
void ChCliContextDestroy(void* context);
