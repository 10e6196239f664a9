#pragma once
// The NPC services: the offer the character client hands over for each
// service of an interaction, the seventeen service kinds with the window of
// each, the answers that come back as game events, and what every service
// window shares (kind check, failure box, exit).
#include "Base/rtl/Types.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliText.h"
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

enum VnServiceKind : u32 {
    VN_SERVICE_ACCOUNT_NAME = 0,
    VN_SERVICE_BUY = 1,
    VN_SERVICE_COLLECT = 2,
    VN_SERVICE_CRAFT = 3,
    VN_SERVICE_CUSTOMIZE = 4,
    VN_SERVICE_GUILD_SERVICE = 5,
    VN_SERVICE_GUILD_FACTION = 6,
    VN_SERVICE_NONE = 7,
    VN_SERVICE_GUILD_REGISTER = 8,
    VN_SERVICE_GUILD_TABARD = 9,
    VN_SERVICE_LEARN_SKILL = 10,
    VN_SERVICE_SELL = 11,
    VN_SERVICE_TRADE_BUY = 12,
    VN_SERVICE_TRADE_SELL = 13,
    VN_SERVICE_UNLOCK_HERO = 14,
    VN_SERVICE_UNLOCK_ITEM = 15,
    VN_SERVICE_UNLOCK_SKILL = 16,
    VN_SERVICE_KINDS = 17,
};

struct VnServiceRow {
    FrMsgProc proc;  // null: no window
    TextId tab;
};
extern const VnServiceRow g_vnServiceTable[VN_SERVICE_KINDS];
// Null for a kind without a window or beyond the table.
const VnServiceRow* VnServiceRowOf(u32 kind);
// Every kind's page becomes `proc` (null: the table again), for tests of the
// frame apart from the pages.
void VnServiceSetPageOverride(FrMsgProc proc);

// The payload of DIALOGUE_EVENT for a service: the dialogue header. Words
// from the fifth on belong to the kind (the character client's
// DialogueWordsEvent and DialoguePairsEvent carry them).
struct VnServiceOffer {
    u32 kind;
    u32 agent;
    u32 value;
    u32 newInteraction;
};
static_assert(sizeof(VnServiceOffer) == sizeof(DialogueHeader));

TextId VnServiceErrorText(u32 kind, u32 code);

// Answers, each the first word the kind it answers unless noted.
constexpr u32 VN_EVENT_OFFER = DIALOGUE_EVENT;                  // VnServiceOffer
constexpr u32 VN_EVENT_FAILED = DIALOGUE_EVENT_VALUE;           // VnFailedRecord
constexpr u32 VN_EVENT_HEROES = NOTICE_EVENT_HEROES;            // HeroListEvent
constexpr u32 VN_EVENT_ITEMS = DIALOGUE_EVENT_LIST_A;           // ListEvent
constexpr u32 VN_EVENT_PRICES = DIALOGUE_EVENT_LISTS;           // ListsEvent
constexpr u32 VN_EVENT_SKILL_LISTS = DIALOGUE_EVENT_BOTH;       // BothListsEvent
constexpr u32 VN_EVENT_DONE = DIALOGUE_EVENT_KIND;              // {kind}
constexpr u32 VN_EVENT_REPLACED = DIALOGUE_EVENT_PAIR;          // VnReplacedRecord
constexpr u32 VN_EVENT_QUOTE = NOTICE_EVENT_248;                // VnQuoteRecord, no kind
constexpr u32 VN_EVENT_SKILL_UNLOCKED = 0x100000C0;             // {skill id, 0}, no kind
struct VnFailedRecord {
    u32 kind;
    u32 code;
};
struct VnReplacedRecord {
    u32 kind;
    u32 oldItem;
    u32 newItem;
};
struct VnQuoteRecord {
    u32 item;
    u32 price;
};

// What every service window does. At attach: the creation parameter is
// its offer, of its own kind (fatal otherwise); the offer lives only while
// the window is made, so the window copies it.
VnServiceOffer VnServiceTakeOffer(FrParam attachParam, u32 kind);
// An answer event for this window: its record's first word is the kind.
bool VnServiceAnswerIsFor(FrParam record, u32 kind);
// A failure box as the window's fixed child, replacing the one before.
FrHandle VnServiceShowError(FrHandle window, u32 childId, u32 kind, u32 code);
// Exit and Cancel: the frame closes every page with the window.
void VnServiceExit(FrHandle window);

