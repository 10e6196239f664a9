/*
 * Gives each thread a context, an array of slots that registered functions fill and release. The
 * slot functions work on the thread's current context, or on one static context when it has none.
 * Registration must come before contexts are made, since PropContextCreate runs the create
 * functions registered at that moment.
 */
#include "Base/rtl/Prop.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Rand.h"

namespace {

PropCreateFn s_create[PROP_SLOTS];
PropDestroyFn s_destroy[PROP_SLOTS];
thread_local PropContext* t_current;

// Constant-initialised, so its generator is there before any static
// initialiser runs; it answers as interactive.
constinit PropContext s_static = {{&g_randStatic}, 0};

PropContext* Effective() {
    PropContext* c = t_current;
    return c ? c : &s_static;
}

}  // namespace

void PropRegisterCreate(u32 slot, PropCreateFn create) {
    ASSERT(slot < PROP_SLOTS);
    s_create[slot] = create;
}

void PropRegisterDestroy(u32 slot, PropDestroyFn destroy) {
    ASSERT(slot < PROP_SLOTS);
    s_destroy[slot] = destroy;
}

PropContext* PropContextCreate(u32 flags) {
    // The memory is zeroed, so a slot without a create function stays null and PropContextDestroy
    // skips it.
    auto* c = static_cast<PropContext*>(MEMALLOC(sizeof(PropContext), MEM_FLAG_ZERO));
    c->notInteractive = (flags & PROP_FLAG_INTERACTIVE) ? 0 : 1;
    PropContext* previous = t_current;
    t_current = c;  // create functions that touch other slots see the new context
    if (!(flags & PROP_FLAG_NO_SLOTS)) {
        for (u32 i = 0; i < PROP_SLOTS; ++i) {
            if (s_create[i])
                c->slots[i] = s_create[i]();
        }
    }
    t_current = previous;
    return c;
}

void PropContextDestroy(PropContext* context) {
    ASSERT(context);
    PropContext* previous = t_current;
    // Made current so that destroy functions reading other slots reach this context and not the
    // caller's.
    t_current = context;
    // Counts down, the reverse of creation, so a slot's destroy function can still use
    // lower-numbered slots.
    for (u32 i = PROP_SLOTS; i-- > 0;) {
        if (s_destroy[i] && context->slots[i])
            s_destroy[i](context->slots[i]);
    }
    // Destroying the thread's own current context leaves the thread with none, so no pointer to
    // freed memory stays current.
    t_current = previous == context ? nullptr : previous;
    ASSERT(context != t_current && !(t_current == nullptr && context == &s_static));
    MemFree(context);
}

PropContext* PropGetContext() {
    return t_current;
}

void PropSetContext(PropContext* context) {
    t_current = context;
}

void* PropGetSlot(u32 slot) {
    ASSERT(slot < PROP_SLOTS);
    // Tested before Effective(), which would return the marker itself, an address that cannot be
    // read.
    if (t_current == PROP_CONTEXT_FORBIDDEN)
        return nullptr;
    return Effective()->slots[slot];
}

void PropSetSlot(u32 slot, void* value) {
    ASSERT(slot < PROP_SLOTS);
    ASSERT(t_current != PROP_CONTEXT_FORBIDDEN);
    Effective()->slots[slot] = value;
}

bool PropIsInteractive() {
    if (t_current == PROP_CONTEXT_FORBIDDEN)
        return false;
    return Effective()->notInteractive == 0;
}

void PropProcessExit() {
    ASSERT(t_current == nullptr || t_current == &s_static);
    for (u32 i = PROP_SLOTS; i-- > 0;) {
        if (s_destroy[i] && s_static.slots[i]) {
            s_destroy[i](s_static.slots[i]);
            // A context made later must not get a slot nothing destroys.
            s_create[i] = nullptr;
            s_destroy[i] = nullptr;
        }
    }
}
