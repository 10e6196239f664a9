#pragma once
// Per-thread module state: each module owns one slot of the thread's current
// context; a thread without a context uses the static one.
#include "Base/rtl/Types.h"

constexpr u32 PROP_SLOTS = 24;

enum : u32 {
    PROP_SLOT_RANDOM = 0,
    PROP_SLOT_REPLAY_CLOCK = 1,
};

enum : u32 {
    PROP_FLAG_INTERACTIVE = 1,
    PROP_FLAG_NO_SLOTS = 2,  // an owner key only: no create function runs
};

struct PropContext {
    void* slots[PROP_SLOTS];
    u32 notInteractive;  // 0 for the interactive context
};

// Marks a thread that must not touch slots.
inline PropContext* const PROP_CONTEXT_FORBIDDEN = reinterpret_cast<PropContext*>(~uintptr_t(0));

using PropCreateFn = void* (*)();
using PropDestroyFn = void (*)(void* value);

// Before any context exists; a later registration replaces an earlier one.
void PropRegisterCreate(u32 slot, PropCreateFn create);
void PropRegisterDestroy(u32 slot, PropDestroyFn destroy);

PropContext* PropContextCreate(u32 flags);
void PropContextDestroy(PropContext* context);

PropContext* PropGetContext();
void PropSetContext(PropContext* context);
void* PropGetSlot(u32 slot);
void PropSetSlot(u32 slot, void* value);
bool PropIsInteractive();

// Process exit: destroys the static context's slots (reverse order) and
// unregisters their destroy functions. The calling thread must have no
// context of its own current.
void PropProcessExit();
