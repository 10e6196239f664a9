#pragma once
// The material storage pane of the account storage: one element slot per
// stored material kind, in the material table's arrangement. The pane as a
// whole takes dropped materials; each goes to its own kind's place. The
// creation parameter is the storage's bag index. It reads the bags through
// the bags' table and material kinds through the storage window's.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

constexpr u32 INV_ELEMENT_BAG_NO_MATERIAL = 41;
constexpr float INV_ELEMENT_BAG_WIDTH = 202;
constexpr u32 INV_ELEMENT_BAG_STYLE_NO_FOOTER = 0x400;

enum InvElementBagMsg : u32 {
    INV_ELEMENT_BAG_MSG_STORE = 64,  // wparam: const InvBagStore*
    INV_ELEMENT_BAG_MSG_HOVER = 65,  // lparam: u32*, the highlighted kind or 41
};
enum InvElementBagNotify : u32 {
    INV_ELEMENT_BAG_DRAG_ENDED = 6,  // to the parent: an element slot's drag ended
    INV_ELEMENT_BAG_STORE = 8,       // from a child: first = const InvBagStore*
};

u32 InvElementBagProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
// The element slot of a material kind, or 0 when the kind has no place.
FrHandle InvElementBagSlot(FrHandle pane, u32 kind);
// The kind whose place is highlighted during a drag, or 41.
u32 InvElementBagHover(FrHandle pane);
