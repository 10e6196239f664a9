#pragma once
// The box a screen shows while it waits for a server: one button, invisible
// for its first 3 seconds so that a quick answer never shows it, then shown
// and focused. It never closes itself; its owner destroys it when the wait
// ends or when it hears the button (notification 7).
#include "Engine/Frame/Fr.h"

constexpr float DLG_NET_CANCEL_DELAY = 3.0f;
constexpr u32 DLG_NET_CANCEL_LABEL = 24;  // text ids
constexpr u32 DLG_NET_CANCEL_TEXT = 342;

// Creation parameter: null.
u32 DlgNetCancelProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
