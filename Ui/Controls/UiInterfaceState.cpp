/*
 * Tracks the current state of a flow and, in one next/back pair per state, the route through it.
 * The link setters check the state they change but not the range of the new link, which is checked
 * when a move follows it. UiInterfaceStateInit comes first, and a current state must be set before
 * any call that starts from it.
 */
#include "Ui/Controls/UiInterfaceState.h"

namespace {

void Require(const UiInterfaceState* s, i32 state) {
    ASSERT_MSG(UiInterfaceStateIsValid(s, state), "state index out of range");
}

// A state that is current, for the reads and moves that start from it.
i32 Current(const UiInterfaceState* s) {
    ASSERT_MSG(UiInterfaceStateIsValid(s, s->current), "no current state");
    return s->current;
}

}  // namespace

void UiInterfaceStateInit(UiInterfaceState* s, u32 count) {
    s->current = -1;
    s->links = TArray<UiStateLinks>(count);
    UiInterfaceStateClearLinks(s);
}

void UiInterfaceStateInitAt(UiInterfaceState* s, u32 count, i32 initial) {
    UiInterfaceStateInit(s, count);
    UiInterfaceStateSetCurrent(s, initial);
}

void UiInterfaceStateClearLinks(UiInterfaceState* s) {
    for (UiStateLinks& l : s->links)
        l = UiStateLinks{-1, -1};
}

u32 UiInterfaceStateIsValid(const UiInterfaceState* s, i32 state) {
    // The cast turns -1 into 0xFFFFFFFF, so one comparison rejects negative and too large indices
    // alike.
    return u32(state) < s->links.Count() ? 1 : 0;
}

i32 UiInterfaceStateGetCurrent(const UiInterfaceState* s) {
    return s->current;
}

i32 UiInterfaceStateGetNext(const UiInterfaceState* s) {
    return s->links[u32(Current(s))].next;
}

i32 UiInterfaceStateGetNextOf(const UiInterfaceState* s, i32 state) {
    Require(s, state);
    return s->links[u32(state)].next;
}

i32 UiInterfaceStateGetBack(const UiInterfaceState* s) {
    return s->links[u32(Current(s))].back;
}

i32 UiInterfaceStateGetBackOf(const UiInterfaceState* s, i32 state) {
    Require(s, state);
    return s->links[u32(state)].back;
}

void UiInterfaceStateSetNext(UiInterfaceState* s, i32 next) {
    const i32 c = Current(s);
    ASSERT_MSG(next != c, "a state linked to itself");
    s->links[u32(c)].next = next;
}

void UiInterfaceStateSetNextOf(UiInterfaceState* s, i32 state, i32 next) {
    Require(s, state);
    ASSERT_MSG(next != state, "a state linked to itself");
    s->links[u32(state)].next = next;
}

void UiInterfaceStateSetBackOf(UiInterfaceState* s, i32 state, i32 back) {
    Require(s, state);
    ASSERT_MSG(back != state, "a state linked to itself");
    s->links[u32(state)].back = back;
}

void UiInterfaceStateSetCurrent(UiInterfaceState* s, i32 state) {
    Require(s, state);
    s->current = state;
}

i32 UiInterfaceStateForward(UiInterfaceState* s) {
    const i32 c = Current(s);
    const i32 n = s->links[u32(c)].next;
    // Going from 0 to 1 records 0 as the back of 1. This call also checks `n` before `current`
    // changes, so a next of -1 is fatal.
    UiInterfaceStateSetBackOf(s, n, c);
    s->current = n;
    return n;
}

i32 UiInterfaceStateBack(UiInterfaceState* s) {
    const i32 b = s->links[u32(Current(s))].back;
    // The links stay, so Forward can retrace the step.
    UiInterfaceStateSetCurrent(s, b);
    return b;
}

u32 UiInterfaceStateReplace(UiInterfaceState* s, i32 state) {
    if (state == s->current)
        return 0;
    // At state 2 with back 1, replacing by 3 links 1 forward to 3 and 3 back to 1, so 2 drops out
    // of the route. Without a valid back, only the new state's back is written.
    const i32 b = s->links[u32(Current(s))].back;
    if (UiInterfaceStateIsValid(s, b))
        UiInterfaceStateSetNextOf(s, b, state);
    UiInterfaceStateSetBackOf(s, state, b);
    s->current = state;
    return 1;
}
