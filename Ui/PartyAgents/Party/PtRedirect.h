#pragma once
// The redirect dialog: its leader asks the party client to redirect the
// party; everyone else reads why the button is off.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum PtRedirectChild : u32 {
    PT_REDIRECT_BUTTON = 0,
    PT_REDIRECT_TEXT = 1,
};
constexpr u32 PT_REDIRECT_LEADER_TEXT = 1224, PT_REDIRECT_MEMBER_TEXT = 1225, PT_REDIRECT_BUTTON_TEXT = 1226;

u32 PtRedirectProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The party client as the dialog reaches it; the defaults are the real one.
struct PtRedirectNeighbours {
    u32 (*isLeader)();
    void (*redirect)();  // sends only under the party client's own conditions
};
const PtRedirectNeighbours* PtRedirectDefaultNeighbours();
void PtRedirectSetNeighbours(const PtRedirectNeighbours* n);  // null: the defaults
const PtRedirectNeighbours& PtRedirectN();
