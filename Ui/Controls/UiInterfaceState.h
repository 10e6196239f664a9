#pragma once
// The navigation record of a multi-page flow: the current state and, per
// state, the state Forward moves to and the one Back returns to. The owning
// window reads it after every step and rebuilds its pages; every misuse is
// a programming error of that window and fatal.
#include "Base/rtl/Array.h"

struct UiStateLinks {
    i32 next;  // -1: none
    i32 back;  // -1: none
};

struct UiInterfaceState {
    i32 current = -1;  // -1: no state is current
    TArray<UiStateLinks> links;  // one per state, never resized
};

void UiInterfaceStateInit(UiInterfaceState* s, u32 count);
void UiInterfaceStateInitAt(UiInterfaceState* s, u32 count, i32 initial);
void UiInterfaceStateClearLinks(UiInterfaceState* s);
u32 UiInterfaceStateIsValid(const UiInterfaceState* s, i32 state);
i32 UiInterfaceStateGetCurrent(const UiInterfaceState* s);
i32 UiInterfaceStateGetNext(const UiInterfaceState* s);
i32 UiInterfaceStateGetNextOf(const UiInterfaceState* s, i32 state);
i32 UiInterfaceStateGetBack(const UiInterfaceState* s);
i32 UiInterfaceStateGetBackOf(const UiInterfaceState* s, i32 state);
void UiInterfaceStateSetNext(UiInterfaceState* s, i32 next);
void UiInterfaceStateSetNextOf(UiInterfaceState* s, i32 state, i32 next);
void UiInterfaceStateSetBackOf(UiInterfaceState* s, i32 state, i32 back);
void UiInterfaceStateSetCurrent(UiInterfaceState* s, i32 state);
i32 UiInterfaceStateForward(UiInterfaceState* s);
i32 UiInterfaceStateBack(UiInterfaceState* s);
// 1 when `state` took the current state's place, 0 when it already was
// current.
u32 UiInterfaceStateReplace(UiInterfaceState* s, i32 state);
