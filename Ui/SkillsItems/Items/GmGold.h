#pragma once
// Money on screen: the gold display (platinum and gold numbers with their
// coins, following the character's or the storage's gold, or a price that
// turns red when it cannot be paid) and the gold edit (two digit boxes with
// spin arrows inside a minimum and a maximum).
#include "Engine/Frame/Fr.h"

constexpr u32 GM_GOLD_PER_PLATINUM = 1000;
constexpr u32 GM_GOLD_CHARACTER_MAX = 100000;
constexpr u32 GM_GOLD_STORAGE_MAX = 1000000;
constexpr u32 GM_GOLD_COIN_SHEET = 122674;  // 64 x 32: platinum coin, gold coin
constexpr u32 GM_GOLD_COLOUR_NORMAL = 0xFFFFEAB8u;
constexpr u32 GM_GOLD_COLOUR_SHORT = 0xFFFC423Bu;

// ---------------------------------------------------------------- display

enum GmGoldStyle : u32 {
    GM_GOLD_LEFT = 0x400,
    GM_GOLD_PLATINUM_ALWAYS = 0x800,
    GM_GOLD_NO_DRAG = 0x1000,
    GM_GOLD_FOLLOW_CHARACTER = 0x2000,
    GM_GOLD_FOLLOW_STORAGE = 0x4000,
    GM_GOLD_PRICE = 0x8000,        // red when the character's gold is smaller
    GM_GOLD_PRICE_TOTAL = 0x10000,  // red when character plus storage gold is smaller
    GM_GOLD_PLAIN = 0x20000,        // one number and a label
};

enum GmGoldChild : u32 {
    GM_GOLD_COIN_GOLD = 0,
    GM_GOLD_COIN_PLATINUM = 1,
    GM_GOLD_TEXT_GOLD = 2,
    GM_GOLD_TEXT_PLATINUM = 3,
    GM_GOLD_TEXT_LABEL = 4,
};

constexpr u32 GM_GOLD_MSG_SET_AMOUNT = 64;  // wparam: amount
// Notification: a drag from a coin ended; first: the const FrDragMsg*.
constexpr u32 GM_GOLD_DRAG_ENDED = 6;

// Coins: the money they drag, and the drag kinds they start.
enum GmGoldCoinStyle : u32 {
    GM_GOLD_COIN_CHARACTER = 0x400,
    GM_GOLD_COIN_STORAGE = 0x800,
};
constexpr u32 GM_GOLD_DRAG_CHARACTER = 3;
constexpr u32 GM_GOLD_DRAG_STORAGE = 4;

// Creation parameter of a coin: the sheet (the coin takes its own
// reference) and the image it shows.
struct GmGoldCoinParam {
    HandleRecord* list;
    u32 image;
};

u32 GmGoldProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmGoldCoinProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// ---------------------------------------------------------------- edit

// Where the maximum comes from (tested in this order; none: message 69).
enum GmGoldEditStyle : u32 {
    GM_GOLDEDIT_DEPOSIT = 0x400,
    GM_GOLDEDIT_WITHDRAW = 0x800,
    GM_GOLDEDIT_CHARACTER = 0x1000,
};

enum GmGoldEditChild : u32 {
    GM_GOLDEDIT_BOX_GOLD = 0,
    GM_GOLDEDIT_BOX_PLATINUM = 1,
    GM_GOLDEDIT_ICON_GOLD = 2,
    GM_GOLDEDIT_ICON_PLATINUM = 3,
    GM_GOLDEDIT_SPIN_GOLD = 4,
    GM_GOLDEDIT_SPIN_PLATINUM = 5,
};

enum GmGoldEditMessage : u32 {
    GM_GOLDEDIT_MSG_FOLLOW = 64,     // wparam: 1 start, 0 stop following the money
    GM_GOLDEDIT_MSG_GET_VALUE = 65,  // lparam: u32*
    GM_GOLDEDIT_MSG_GET_MAX = 66,    // lparam: u32*
    GM_GOLDEDIT_MSG_SET_VALUE = 67,  // wparam: amount
    GM_GOLDEDIT_MSG_SET_TO_MAX = 68,
    GM_GOLDEDIT_MSG_SET_MAX = 69,    // wparam: amount
    GM_GOLDEDIT_MSG_SET_MIN = 70,    // wparam: amount
};

enum GmGoldEditNotify : u32 {
    GM_GOLDEDIT_VALUE_CHANGED = 6,  // first: the value
    GM_GOLDEDIT_MAX_CHANGED = 7,    // first: the maximum
    GM_GOLDEDIT_BELOW_MIN = 8,
};

u32 GmGoldEditProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmGoldEditGetValue(FrHandle frame);
u32 GmGoldEditGetMax(FrHandle frame);

// ---------------------------------------------------------------- limits

// What may move between the character and the account storage; 0 without
// a current inventory.
u32 GmGoldDepositLimit();
u32 GmGoldWithdrawLimit();
