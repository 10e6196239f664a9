#pragma once
// The trade cart: a row of seven item slots holding one side of a trade
// offer, above a one-line summary of what it holds. The player's cart takes
// items dragged from the carried bags and gives them back by drag or double
// click; the partner's cart (style 0x400) only shows. The cart tells the
// trade window what the player did and hears the outcome back.
#include "Engine/Frame/Fr.h"

constexpr u32 GM_TRADECART_CAPACITY = 7;
constexpr u32 GM_TRADECART_LOCKED = 0x400;  // style: created locked (the partner's cart)
constexpr u32 GM_TRADECART_DRAG_KIND = 7;   // an item dragged out of a slot
constexpr u32 GM_TRADECART_QUANTITY_MAX = 250;

enum GmTradeCartChild : u32 {
    GM_TRADECART_SUMMARY = 0,
    GM_TRADECART_SLOTS = 1,
    GM_TRADECART_QUANTITY = 2,  // the quantity dialog while it is open
};

// Message 64 and notifications 6 and 7.
struct GmTradeCartEntry {
    u32 item, quantity;
};
static_assert(sizeof(GmTradeCartEntry) == 8);

enum GmTradeCartMessage : u32 {
    GM_TRADECART_MSG_ADD = 64,       // wparam: const GmTradeCartEntry*; no notification
    GM_TRADECART_MSG_ACCEPTED = 65,  // the trade window took the waiting add
    GM_TRADECART_MSG_CLEAR = 66,     // every slot emptied with notification
    GM_TRADECART_MSG_REFUSED = 67,   // the last slot emptied without notification
    GM_TRADECART_MSG_LOCK = 68,      // wparam: lock value
    GM_TRADECART_MSG_FREEZE = 69,    // wparam: 1 frozen, 0 not
};

enum GmTradeCartNotify : u32 {
    GM_TRADECART_PUT = 6,      // first: const GmTradeCartEntry*
    GM_TRADECART_EMPTIED = 7,  // first: const GmTradeCartEntry*
};

// Texts of the quantity dialog and the summary.
constexpr u32 GM_TRADECART_TEXT_OK = 1097, GM_TRADECART_TEXT_PROMPT = 1098, GM_TRADECART_TEXT_SINGLE = 75295;

u32 GmTradeCartProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmTradeCartSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// For inspection: the cart's filled slot count, its flag word (bit 0 an add
// waits, bit 1 frozen), its lock and the item and quantity of slot i.
u32 GmTradeCartCount(FrHandle cart);
u32 GmTradeCartFlags(FrHandle cart);
u32 GmTradeCartLock(FrHandle cart);
GmTradeCartEntry GmTradeCartSlot(FrHandle cart, u32 slot);
