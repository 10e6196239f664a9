#pragma once
// The game selection window of the game view: the observable games, asked
// of the server every 15 seconds; observing the selected one; auto-observe
// picking a game not watched yet when its countdown runs out.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

u32 ObserveSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

enum : u32 {
    OB_SELECT_INTRO = 0,
    OB_SELECT_LIST = 1,
    OB_SELECT_EMPTY = 2,
    OB_SELECT_CLOSE = 3,
    OB_SELECT_OBSERVE = 4,
    OB_SELECT_AUTO = 5,
    OB_EVENT_OBSERVE_ENDED = 0x1000010A,
    OB_EVENT_GAMES = 0x1000010C,
    OB_SELECT_TIMER = 0,
};
constexpr float OB_SELECT_QUERY_SECONDS = 15.0f;
constexpr float OB_SELECT_BUTTON_WIDTH = 120.0f;

// The window's state, for tests.
struct ObSelectWindowState {
    u32 pending;
    u32 selected;
};
bool ObSelectWindowGetState(FrHandle window, ObSelectWindowState* out);
