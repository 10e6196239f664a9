#pragma once
// A two-button question that answers itself with a refusal when the player
// does not answer in time, showing the seconds left. The owner creates a
// frame with this class and the question as creation parameter, pushes the
// dialog skin with flags 0, labels buttons 4 and 6 and starts the count; it
// hears 11 (button 6: accepted) or 9 (button 4, or the end of the count).
#include "Engine/Frame/Fr.h"

constexpr u32 DLG_TIMEOUT_TEXT = 1416;  // the question, then the seconds left

// Creation parameter: the question as a coded string, or null.
u32 DlgTimeoutProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The first step runs at the next timer pass and shows the full count.
void DlgTimeoutStart(FrHandle frame, u32 seconds);
