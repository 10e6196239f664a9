#pragma once
// The trader pages: the trader buys items of one category (sell page) or
// sells goods (buy page) at prices the server quotes item by item. Each
// page keeps at most one quote outstanding and drops it whenever what it
// was asked for changes.
#include "Base/rtl/Types.h"
#include "Engine/Frame/Fr.h"

enum VnTradeSellChild : u32 {
    VN_TSELL_BACKGROUND = 0,
    VN_TSELL_EXIT = 1,
    VN_TSELL_QUOTE = 2,
    VN_TSELL_SELL = 3,
    VN_TSELL_ERROR = 4,
    VN_TSELL_DETAIL = 5,
    VN_TSELL_INVENTORY = 6,
    VN_TSELL_HELP = 7,
    VN_TSELL_HELP_QUOTE = 8,
};
enum VnTradeBuyChild : u32 {
    VN_TBUY_BACKGROUND = 0,
    VN_TBUY_BUY = 1,
    VN_TBUY_EXIT = 2,
    VN_TBUY_PROFESSION_FIRST = 3,  // 3-13: "profBtn0".."profBtn10"
    VN_TBUY_PROFESSION_LAST = 13,
    VN_TBUY_QUOTE = 14,
    VN_TBUY_ERROR = 15,
    VN_TBUY_GOLD = 16,
    VN_TBUY_DETAIL = 17,
    VN_TBUY_LIST = 18,
    VN_TBUY_GOLD_LABEL = 19,
    VN_TBUY_HELP = 20,
    VN_TBUY_HELP_QUOTE = 21,
};
// The trade entries' children beyond the item entry's, and their messages.
enum VnTradeEntryChild : u32 {
    VN_TRADE_ENTRY_GOLD = 4,
    VN_TRADE_ENTRY_GOLD_LABEL = 5,
    VN_TRADE_ENTRY_GOLD_UNKNOWN = 6,
    VN_TRADE_ENTRY_QUANTITY = 7,  // sell entries only
};
enum VnTradeEntryMsg : u32 {
    VN_TRADE_ENTRY_PRICE = 71,  // wparam: gold
    VN_TRADE_ENTRY_UNIT = 72,   // wparam: items per trade unit (sell entries)
};
// The two state sections; the numbers are each page's own.
enum VnTradeSellState : u32 {
    VN_TSELL_RECEIVED = 0,
    VN_TSELL_IDLE = 1,
    VN_TSELL_REQUESTED = 2,
    VN_TSELL_SELLING = 3,
    VN_TSELL_BUILDING = 4,
};
enum VnTradeBuyState : u32 {
    VN_TBUY_RECEIVED = 0,
    VN_TBUY_IDLE = 1,
    VN_TBUY_BUYING = 2,
    VN_TBUY_REQUESTED = 3,
    VN_TBUY_BUILDING = 4,
};
constexpr u32 VN_TRADE_SOUND = 144759;
constexpr u32 VN_TRADE_CHECK_BATCH = 16;  // ids per price check
constexpr u32 VN_TBUY_WITH_PROFESSIONS = 257, VN_TBUY_SECOND_HELP = 14;
constexpr u32 VN_TRADE_GONE = 10;  // buy failure: the good left the trader
// Answers the page's state.
constexpr u32 VN_TRADE_GET_STATE = 0x7F000306;

u32 VnTradeSellProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnTradeSellEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnTradeBuyProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 VnTradeBuyEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// Whether an item of this type, record flags and modifiers may be sold to a
// trader of the category; mod590 is the modifier's second value (14 when
// absent), mod603 the upgrade group (46 when none).
bool VnTradeEligible(u32 category, u32 type, u32 flags, u32 mod590, u32 mod603);
// The profession row of the buy page: the button's profession by child id.
u32 VnTradeButtonProfession(u32 childId);

// What the trader pages read and send beyond the merchant pages' calls
// (VnMerchantOps: quantity, gold, trade, sound); null restores the real calls.
struct VnTradeOps {
    void (*quote)(u32 kind, u32 priceCheck, u32 countGiven, const u32* given, u32 countTaken, const u32* taken);
    void (*cancel)(u32 kind);
    u32 (*type)(u32 item);        // 0xFFFFFFFF for an item the client lacks
    u32 (*flags)(u32 item);       // the record's flags
    u32 (*mod590)(u32 item);      // 14 when absent or unknown
    u32 (*mod603)(u32 item);      // 46 when none or unknown
    u32 (*profession)(u32 item);  // 11: none
    u32 (*ownProfession)();       // 11 while unknown
};
void VnTradeSetOps(const VnTradeOps* ops);
const VnTradeOps& VnTradeUse();
