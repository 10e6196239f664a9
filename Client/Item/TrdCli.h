#pragma once
// The trade session client: one trade between the player and a partner,
// both offers, and the player's one request that waits for the server's
// answer. State in context slot 22; messages on the game channel (0, 0),
// server ids 0-9 and client ids 0-7.
#include "Base/rtl/Array.h"

struct TrdCliEntry {
    u32 itemId, quantity;
};
struct TrdCliOffer {
    u32 gold;
    TArray<TrdCliEntry> entries;
};

enum : u32 {
    TRDCLI_OPEN = 0x1,
    TRDCLI_SUBMITTED = 0x2,
    TRDCLI_ACCEPTED = 0x4,
};

// Transactions: the request that waits for server message 1.
enum : u32 {
    TRDCLI_NONE,
    TRDCLI_START,
    TRDCLI_ACCEPT,
    TRDCLI_ADD_ITEM,
    TRDCLI_CONFIRM,
    TRDCLI_REMOVE_ITEM,
    TRDCLI_RETRACT,
    TRDCLI_SUBMIT,
};

// Entries the partner's offer takes at most; server message 4 beyond it is
// logged and dropped (a trade window shows far fewer).
constexpr u32 TRDCLI_PARTNER_ENTRIES_MAX = 256;

struct TrdCliContext {
    u32 flags;
    u32 transaction;
    u32 arg1;  // item (3, 5) or gold (7)
    u32 arg2;  // quantity (3, 5)
    TrdCliOffer own;
    TrdCliOffer partner;
};

enum : u32 {
    TRDCLI_EVENT_ITEM_OFFERED = 0x10000101,   // item
    TRDCLI_EVENT_ITEM_WITHDRAWN = 0x10000102, // item
    TRDCLI_EVENT_CANCELLED = 0x1000015b,
    TRDCLI_EVENT_PARTNER_GOLD = 0x1000015c,
    TRDCLI_EVENT_ENDED = 0x1000015d,
    TRDCLI_EVENT_OPENED = 0x1000015e,          // 1 asked by the partner / 0 by the player, partner
    TRDCLI_EVENT_SIGNAL_6 = 0x1000015f,
    TRDCLI_EVENT_PARTNER_OFFER = 0x10000160,
    TRDCLI_EVENT_RESULT_3 = 0x10000161,
    TRDCLI_EVENT_VALUE_2 = 0x10000162,         // value
    TRDCLI_EVENT_REFUSED = 0x10000163,
    TRDCLI_EVENT_AGREED = 0x10000164,
};

TrdCliContext* TrdCliGetContext();
void* TrdCliContextCreate();
void TrdCliContextDestroy(void* context);
void TrdCliRegisterSlot();
void TrdCliMsgRegister();
constexpr u32 TRDCLI_MSG_RECV_COUNT = 10;
constexpr u32 TRDCLI_MSG_SEND_COUNT = 8;
struct CliRecvDef;
struct MsgSendDef;
const CliRecvDef* TrdCliMsgRecvTable();
const MsgSendDef* TrdCliMsgSendTable();

// Requests: 1 when sent (TrdCliStart: also when no session is open, sending
// nothing), 0 while a transaction waits or the precondition fails.
u32 TrdCliStart();
u32 TrdCliAccept();
u32 TrdCliAddItem(u32 itemId, u32 quantity);
u32 TrdCliConfirm();
u32 TrdCliRemoveItem(u32 itemId);
u32 TrdCliRetractOffer();
u32 TrdCliSubmitOffer(u32 gold);

u32 TrdCliIsBusy();
void TrdCliGetOwnOffer(u32* gold, u32* count, const TrdCliEntry** entries);
void TrdCliGetPartnerOffer(u32* gold, u32* count, const TrdCliEntry** entries);
void TrdCliReset();
