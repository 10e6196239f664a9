#pragma once
// The tournament context: for each tournament id, the round last looked at
// in the tournament window (0 none). Made by the interface start-up, emptied
// and freed with the in-game context; it outlives the windows.
#include "Base/rtl/Types.h"

// Tournament ids come from the server; rounds are remembered up to the
// mission client's own bound on them.
constexpr u32 ATN_CONTEXT_MAX_ID = 0xFFFF;

void AtnContextCreate();   // a second creation is a programming error
void AtnContextDestroy();  // nothing without a context
void AtnContextClear();    // needs a context
bool AtnContextExists();

// The stored round of a tournament, 0 for none or an id beyond the bound.
u32 AtnContextGetRound(u32 tournament);
// Grows the table to the id; an id beyond the bound is not remembered.
void AtnContextSetRound(u32 tournament, u32 round);
u32 AtnContextCount();  // entries held
