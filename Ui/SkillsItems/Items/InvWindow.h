#pragma once
// The inventory window: the party-member selector, a divider, the
// equipment pane, the bag bar and the one bag that is open, remembered in
// the preferences.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

constexpr u32 INV_WINDOW_BARS = 6, INV_WINDOW_EQUIPMENT = 7, INV_WINDOW_DIVIDER = 8, INV_WINDOW_SELECTOR = 9;
constexpr u32 INV_WINDOW_NO_BAG = 16, INV_WINDOW_PINNED_BAG = 4;
constexpr u32 INV_WINDOW_PREF_BAG = 9;  // value preference: open bag + 1, 0 for none
constexpr u32 INV_WINDOW_TITLE = 849, INV_WINDOW_TITLE_AGENT = 51772;
constexpr u32 INV_WINDOW_ACTION_FIRST = 178, INV_WINDOW_ACTIONS = 4;

enum InvWindowMsg : u32 {
    INV_WINDOW_MSG_PIN = 64,       // closes the open bag, opens bag 4
    INV_WINDOW_MSG_RESTORE = 65,   // opens the remembered bag
    INV_WINDOW_MSG_OPEN = 66,      // wparam: bag index
    INV_WINDOW_MSG_TOGGLE = 67,    // wparam: bag index
};
enum InvWindowNotify : u32 {
    INV_WINDOW_OPENED = 6,     // first: the bag index
    INV_WINDOW_OPENING = 7,    // before a bag opens by key or bag-bar click
    INV_WINDOW_ASK_PIN = 8,    // first: u32* answer, not 0 when bag 4 is pinned
    INV_WINDOW_EQUIPMENT_6 = 9,
    INV_WINDOW_EQUIPMENT_7 = 10,
};
// The stand-in selector's answer to class message 64 (u32* agent).
constexpr u32 INV_SELECTOR_MSG_AGENT = 64;

struct InvWindowOps {
    u32 (*prefValue)(u32 index);
    void (*setPrefValue)(u32 index, u32 value);
    u32 (*playerAgent)();
    const TextWord* (*agentName)(u32 agent);
};
void InvWindowInstall(const InvWindowOps* ops);  // null: the defaults
const InvWindowOps& InvWindowDefaults();
const InvWindowOps& InvWindowInUse();

u32 InvWindowProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The open bag index, 16 for none.
u32 InvWindowOpenBag(FrHandle window);
