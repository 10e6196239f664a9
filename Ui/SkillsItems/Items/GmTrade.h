#pragma once
// The player trade window: the partner's offer and the player's own, and
// the requests that compose, submit, modify, accept or cancel the trade.
// Each request waits for the trade client's answer before the next one;
// removals the player asks meanwhile wait in a queue. The window never
// closes itself on the player's word: it asks the server to cancel and
// closes on the answer.
#include "Client/Item/TrdCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Creation parameter: a pointer to {invited flag, partner player number}.
struct GmTradeParam {
    u32 invited, partner;
};
static_assert(sizeof(GmTradeParam) == 8);

enum GmTradeChild : u32 {
    GM_TRADE_BTN_MODIFY = 0,
    GM_TRADE_BTN_CANCEL = 1,
    GM_TRADE_BTN_ACCEPT = 2,
    GM_TRADE_TXT_PARTNER_OFFER = 3,
    GM_TRADE_TXT_PARTNER_STATUS = 4,
    GM_TRADE_TXT_WARN_MODIFIED = 5,
    GM_TRADE_TXT_PLAYER_OFFER = 6,
    GM_TRADE_CART_PARTNER = 7,
    GM_TRADE_CART_PLAYER = 8,
    GM_TRADE_GOLD_PARTNER = 9,
    GM_TRADE_GOLD_PLAYER = 10,
    GM_TRADE_WARNING = 11,
    GM_TRADE_TXT_PROMPT = 12,
    GM_TRADE_BTN_DECLINE = 13,
    GM_TRADE_BTN_VIEW = 14,
};

enum GmTradeMessage : u32 {
    GM_TRADE_MSG_VIEW = 64,      // presses View while the prompt shows
    GM_TRADE_MSG_IS_OPEN = 65,   // result (and *lparam): 1 once past the prompt
    GM_TRADE_MSG_PARTNER = 66,   // result (and *lparam): the partner's player number
};

enum GmTradeNotify : u32 {
    GM_TRADE_ENDED = 6,   // the trade ended after the prompt was left
    GM_TRADE_OPENED = 7,  // the player opened the trade from the prompt
};

enum GmTradeState : u32 {
    GM_TRADE_INVITED = 0,
    GM_TRADE_COMPOSING = 1,
    GM_TRADE_SUBMITTED = 2,
    GM_TRADE_ACCEPTED = 3,
    GM_TRADE_LOCKED = 4,
    GM_TRADE_ENDING = 5,
};

// The request under way.
enum GmTradeTransaction : u32 {
    GM_TRADE_TX_NONE = 0,
    GM_TRADE_TX_CANCEL = 1,
    GM_TRADE_TX_ACCEPT = 2,
    GM_TRADE_TX_UNACCEPT = 3,
    GM_TRADE_TX_OFFER = 4,
    GM_TRADE_TX_REMOVE = 5,
    GM_TRADE_TX_SUBMIT = 6,
    GM_TRADE_TX_MODIFY = 7,
};

constexpr u32 GM_TRADE_CHAT_CHANNEL = 10;
constexpr u32 GM_TRADE_SOUND_DONE = 134909, GM_TRADE_SOUND_CLOSED = 134907;

// What the window reads and sends. Requests answer 1 when sent and 0 when
// the trade client refused; the cancel answers 2 when no trade is open to
// cancel (nothing will answer it).
struct GmTradeOps {
    u32 (*cancel)();
    u32 (*accept)();
    u32 (*unaccept)();
    u32 (*offer)(u32 item, u32 quantity);
    u32 (*remove)(u32 item);
    u32 (*submit)(u32 gold);
    u32 (*modify)();
    u32 (*busy)();
    void (*partnerOffer)(u32* gold, u32* count, const TrdCliEntry** entries);
    void (*playerOffer)(u32* gold, u32* count, const TrdCliEntry** entries);
    const TextWord* (*playerName)(u32 player);  // null when unknown
    u32 (*itemExists)(u32 item);
    u32 (*itemDataFlags)(u32 item);
    u32 (*itemHasExtraText)(u32 item);
    const TextWord* (*itemName)(u32 item, u32 flags, u32 quantity);
    const TextWord* (*formatMoney)(u32 amount);
    void (*postText)(u32 channel, const TextWord* coded);
    void (*playSound)(u32 fileId);
};
// Null puts the defaults back (the trade, item, character and chat clients).
void GmTradeInstall(const GmTradeOps* ops);
const GmTradeOps& GmTradeDefaults();

u32 GmTradeProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// For inspection: the state, the request under way and the queue.
struct GmTradeInspect {
    u32 state, transaction, partnerFlags, status, queueCount;
    const u32* queue;
};
bool GmTradeGetInspect(FrHandle window, GmTradeInspect* out);
