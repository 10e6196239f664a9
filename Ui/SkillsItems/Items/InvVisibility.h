#pragma once
// The visibility controls of the equipment pane: a drop menu each for how
// the character's cape, helm and two costume layers are shown, kept in
// step with the character flags word (two bits per kind).
#include "Engine/Frame/Fr.h"

enum InvVisibilityKind : u32 {
    INV_VISIBILITY_CAPE = 0,
    INV_VISIBILITY_HELM = 1,
    INV_VISIBILITY_COSTUME_1 = 2,
    INV_VISIBILITY_COSTUME_2 = 3,
    INV_VISIBILITY_KINDS = 4,
};
constexpr u32 INV_VISIBILITY_MENU = 0;          // child: the drop menu
constexpr u32 INV_VISIBILITY_NO_OPTION = 7;     // flags no row of the kind matches
constexpr u32 INV_VISIBILITY_MENU_STYLE = 640;

// The kind's two bits of the character flags word.
u32 InvVisibilityMask(u32 kind);
// The option the flags word shows for the kind.
u32 InvVisibilityOption(u32 kind, u32 flags);
// The options of a kind in menu order (both bits, low, high, none); 4.
const u32* InvVisibilityOptions(u32 kind);
// The kind's bits that give the option; 0 with *found 0 for another option.
u32 InvVisibilityBits(u32 kind, u32 option, u32* found);
// Text ids; 0 for none.
u32 InvVisibilityOptionLabel(u32 option);
u32 InvVisibilityKindLabel(u32 kind);

// What the controls read and send; the defaults are the character client's
// flags word and its request 90.
struct InvVisibilityOps {
    u32 (*characterFlags)();
    void (*sendFlags)(u32 bits, u32 mask);
};
void InvVisibilityInstall(const InvVisibilityOps* ops);  // null: the defaults
const InvVisibilityOps& InvVisibilityDefaults();
const InvVisibilityOps& InvVisibilityInUse();

// Creation parameter: the kind.
u32 InvVisibilityStatusProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The option the control's menu shows.
u32 InvVisibilityShown(FrHandle control);
