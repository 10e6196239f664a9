#pragma once
// The party client: the player's own party, the parties the game server
// announces by index, the invitation lists in both directions, the battle
// list, the state flags that gate the party requests and the party search,
// in context slot 19; server messages 432-484 (479 unused) and client
// messages 156-182 on the game channel (0, 0).
//
// Party index 0 in every accessor and game event means the own party.
// Server messages are outside data: a party, player, hero, henchman, battle
// or search entry that does not exist leaves the message without effect;
// error codes and results beyond their text tables show a fallback text.
#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Client/CliModule.h"
#include "Text/TextCoded.h"

constexpr u32 PYCLI_NAME_CHARS = 20;         // henchman and search names, terminator included
constexpr u32 PYCLI_BATTLE_NAME_CHARS = 32;  // terminator included
constexpr u32 PYCLI_SEARCH_TEXT_CHARS = 32;
constexpr u32 PYCLI_BATTLE_TEXT_CHARS = 64;
constexpr u32 PYCLI_NOTICE_CHARS = 122;
constexpr u32 PYCLI_SERVER_LIST_MAX = 16;
constexpr u32 PYCLI_NO_MAP = 877;

// Error codes the client raises itself; 80 is no error.
enum : u32 {
    PYCLI_ERR_PENDING = 2,
    PYCLI_ERR_STATE = 42,
    PYCLI_ERR_NOT_LEADER = 55,
    PYCLI_ERR_NONE = 80,
    PYCLI_ERR_CODES = 88,
    PYCLI_RESULT_CODES = 8,
};

// State flags of the party table.
enum : u32 {
    PYCLI_STATE_BATTLE_PENDING = 1u << 0,
    PYCLI_STATE_CANCEL_PENDING = 1u << 1,
    PYCLI_STATE_ENTER_PENDING = 1u << 2,
    PYCLI_STATE_3 = 1u << 3,
    PYCLI_STATE_OPTION = 1u << 4,
    PYCLI_STATE_REDIRECT = 1u << 5,
    PYCLI_STATE_BATTLE = 1u << 6,
    PYCLI_STATE_LEADER = 1u << 7,
    PYCLI_STATE_8 = 1u << 8,
    PYCLI_STATE_BUSY = PYCLI_STATE_BATTLE_PENDING | PYCLI_STATE_CANCEL_PENDING | PYCLI_STATE_ENTER_PENDING,
};

// --- Records -------------------------------------------------------------------

struct PyCliPlayerEntry {
    u32 player;
    u32 value;
    u32 flags;  // bits 0-2
};
struct PyCliHenchmanEntry {
    u32 agent;
    char16_t name[PYCLI_NAME_CHARS];
    u32 valueA, valueB;
};
struct PyCliHeroEntry {
    u32 agent;
    u32 owner;  // player number
    u32 heroId;
    u32 word3, word4;  // always 0
    u32 valueB;
};
enum : u32 { PYCLI_REF_PLAYER = 0, PYCLI_REF_AGENT = 1 };
struct PyCliMemberRef {
    u32 position;
    u32 kind;
    u32 key;  // player number (kind 0) or agent id (kind 1)
};
struct PyCliIndexEntry {
    u32 key, position;
};
struct PyCliBattle {
    u32 index;
    u32 type;
    char16_t name[PYCLI_BATTLE_NAME_CHARS];
    u32 valueA, valueB;
    u32 questKey;
};

namespace PartyClient {
struct Party {
    u32 index;
    TArray<PyCliPlayerEntry> players;
    TArray<PyCliHenchmanEntry> henchmen;
    TArray<PyCliHeroEntry> heroes;
    TArray<u32> minions;
    TArray<PyCliMemberRef> refs;
    TArray<PyCliIndexEntry> agentIndex;
    TArray<PyCliIndexEntry> playerIndex;
    u32 value;
    u32 dirty;
    ListLink link;  // incoming or outgoing list, at most one
};
}  // namespace PartyClient

using PyCliPartyList = TListDecl<PartyClient::Party, offsetof(PartyClient::Party, link)>;

struct PyCliPartyTable {
    TArray<PyCliBattle*> battles;
    u32 stateFlags;
    u32 serverWord;
    PyCliPartyList incoming;
    u32 incomingCount;
    PyCliPartyList outgoing;
    u32 outgoingCount;
    u32 lockCount;
    TArray<PartyClient::Party*> parties;
    PartyClient::Party* staging;
    PartyClient::Party* own;
    u32 serverState;
    TNodePool pool;
    TArray<u32> recent;  // positions in the own party's players
};

struct PyCliTriple {
    u32 a, b, c;
};
// Message 469's lists; game event 0x1000012B points here.
struct PyCliServerLists {
    TArray<u32> values;
    TArray<PyCliTriple> triples;
};

struct PyCliSearchEntry {
    u32 index;
    u32 category;
    u32 valueE, valueF;
    u32 districtRegion;
    u32 valueG, valueH;
    char16_t text[PYCLI_SEARCH_TEXT_CHARS];
    char16_t name[PYCLI_NAME_CHARS];
    u32 valueI, valueJ, valueK;
    u32 sortKey;
};
struct PyCliSearch {
    u32 ownEntry;
    TArray<u32> requestsTo;    // bit i: the own entry asks entry i
    TArray<u32> requestsFrom;  // bit i: entry i asks the own entry
    TArray<PyCliSearchEntry*> entries;
};

struct PyCliContext {
    u32 flags;  // bit 0: server list received
    PyCliPartyTable table;
    PyCliServerLists serverLists;
    PyCliSearch search;

    PyCliContext();
    ~PyCliContext();
    PyCliContext(const PyCliContext&) = delete;
    PyCliContext& operator=(const PyCliContext&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* p);
};

PyCliContext* PyCliGetContext();
void* PyCliContextCreate();
void PyCliContextDestroy(void* context);
void PyCliRegisterSlot();

// --- Accessors (party n: 0 = own party) ---------------------------------------------

u32 PyCliGetOwnPartyId();
const PartyClient::Party* PyCliGetParty(u32 n);
u32 PyCliGetPartyPlayerCount(u32 n);
const PyCliPlayerEntry* PyCliGetPartyPlayer(u32 n, u32 i);
u32 PyCliGetHenchmanCount(u32 n);
const PyCliHenchmanEntry* PyCliGetHenchman(u32 n, u32 i);
u32 PyCliGetHeroCount(u32 n);
const PyCliHeroEntry* PyCliGetHero(u32 n, u32 i);
u32 PyCliGetMinionCount(u32 n);
const u32* PyCliGetMinion(u32 n, u32 i);
u32 PyCliGetPartyValue(u32 n);
u32 PyCliFindPartyPlayer(u32 n, u32 player, u32* position = nullptr);
u32 PyCliFindHenchman(u32 n, u32 agent, u32* position = nullptr);
u32 PyCliFindHeroOwner(u32 n, u32 agent, u32* owner = nullptr);
const PyCliMemberRef* PyCliGetMemberRef(u32 n, u32 position);
const PyCliMemberRef* PyCliFindMemberByAgent(u32 n, u32 agent);
const PyCliMemberRef* PyCliFindMemberByPlayer(u32 n, u32 player);
u32 PyCliIsPlayerInOutgoing(u32 player);
const PyCliPlayerEntry* PyCliGetRecentPlayer(u32 i);
void PyCliSetPlayerValue(u32 player, u32 value);
void PyCliAddMinion(u32 n, u32 agent);
void PyCliRemoveMinion(u32 n, u32 agent);
void PyCliCollectIncoming(TArray<const PartyClient::Party*>* out);
void PyCliCollectOutgoing(TArray<const PartyClient::Party*>* out);
const PyCliBattle* PyCliNextBattle(u32* position);
const PyCliBattle* PyCliGetBattle(u32 index);
u32 PyCliIsLeader();
u32 PyCliGetPartyOption();
u32 PyCliStateBit6();
u32 PyCliStateBit8();
u32 PyCliIsLocked();
u32 PyCliHasServerState();
u32 PyCliServerStateBlocks();
// Bit 1 of the player's flags; 1 without the party; 0 (logged) without the
// player.
u32 PyCliTestPlayerFlag1(u32 n, u32 player);
void PyCliRequestServerList();
u32 PyCliGetStateFlags();
const PyCliServerLists* PyCliGetServerLists();
// Leaving a game: parties, battles, flags, search entries and server lists.
void PyCliReset();

// --- Requests ---------------------------------------------------------------------

void PyCliBattleStart();                                   // 156
void PyCliBattleStop();                                    // 157
void PyCliSetPartyOption(u32 option);                      // 159
void PyCliAcceptIncoming(u32 party);                       // 160
void PyCliCancelOutgoing(u32 party);                       // 161
void PyCliDeclineIncoming(u32 party);                      // 162
u32 PyCliInviteAgent(u32 agent);                           // 163
u32 PyCliInvitePlayer(u32 player);                         // 164
u32 PyCliInviteName(const char16_t* name);                 // 165
void PyCliLeaveParty();                                    // 166
void PyCliCancelEntry();                                   // 167
void PyCliChooseBattle(u32 battle, const char16_t* text);  // 168
void PyCliChooseBattleByQuest(u32 questKey);               // 168
void PyCliEnterMission(u32 value);                         // 169
void PyCliEnterMap(u32 map, u32 value, u32 last);          // 170, or 169 for no map
void PyCliAcceptRedirect();                                // 171
u32 PyCliRemoveMember(u32 member);                         // 172
void PyCliKickPlayer(u32 player);                          // 173
void PyCliSendPlayerFlag(u32 flag);                        // 179
void PyCliTravelToPlace(const u8 place[16], u32 value);    // 180
void PyCliTravelToMap(u32 map, u32 a, u32 b, u32 c, u32 value);  // 181
void PyCliTravelReturn(u32 value);                         // 182

// --- Party search -------------------------------------------------------------------

u32 PyCliSearchGetOwnIndex();
const PyCliSearchEntry* PyCliSearchGetEntry(u32 entry);
const PyCliSearchEntry* PyCliSearchNextEntry(u32* position);
u32 PyCliSearchHasRequestFrom(u32 entry);
u32 PyCliSearchHasRequestTo(u32 entry);
void PyCliSearchAdvertise(u32 category, const char16_t* text, u32 entry);  // 174
void PyCliSearchWithdraw();                                                // 175
void PyCliSearchRequest(u32 entry);                                        // 176
void PyCliSearchCancelRequest(u32 entry);                                  // 177
void PyCliSearchSetCategory(u32 category);                                 // 178
void PyCliSearchReset();

// The search handlers, for the message table.
void PyCliSearchOnRequestSet(u32 from, u32 to);    // 473
void PyCliSearchOnRequestClear(u32 from, u32 to);  // 474
void PyCliSearchOnEntry(const PyCliSearchEntry& fields);  // 475
void PyCliSearchOnOwnEntry(u32 entry);             // 476
void PyCliSearchOnEntryGone(u32 entry);            // 477
void PyCliSearchOnValues(u32 entry, u32 g, u32 h);  // 478
void PyCliSearchOnCategory(u32 entry, u32 category, u32 e);  // 480

// --- Messages and game events --------------------------------------------------------

constexpr u32 PYCLI_MSG_RECV_COUNT = 52;
constexpr u32 PYCLI_MSG_SEND_COUNT = 27;
void PyCliMsgRegister();
const CliRecvDef* PyCliMsgRecvTable();
const MsgSendDef* PyCliMsgSendTable();

// The text of an error code (null for none) and of a result.
const TextWord* PyCliErrorText(u32 code);
const TextWord* PyCliResultText(u32 result);

enum : u32 {
    PYCLI_EVENT_OWN_PARTY = 0x10000111,      // {party, leader}
    PYCLI_EVENT_PLAYER_VALUE = 0x10000112,   // {player, value, cleared player}
    PYCLI_EVENT_BATTLES = 0x10000113,        // none
    PYCLI_EVENT_BATTLE_ERROR = 0x10000114,   // PyCliCodeEvent
    PYCLI_EVENT_BATTLE = 0x10000115,         // {1 or 0}
    PYCLI_EVENT_ERROR = 0x10000116,          // PyCliCodeEvent
    PYCLI_EVENT_OPTION = 0x10000117,         // {option}
    PYCLI_EVENT_HENCHMAN_ADDED = 0x10000118,    // PyCliEntryEvent
    PYCLI_EVENT_HENCHMAN_REMOVED = 0x10000119,  // {index, agent}
    PYCLI_EVENT_HENCHMEN_CLEARED = 0x1000011A,  // {index}
    PYCLI_EVENT_HERO_ADDED = 0x1000011B,        // PyCliEntryEvent
    PYCLI_EVENT_HERO_REMOVED = 0x1000011C,      // {index, agent, owner, hero id}
    PYCLI_EVENT_INCOMING = 0x1000011D,          // {index}
    PYCLI_EVENT_OUTGOING = 0x1000011E,          // {index}
    PYCLI_EVENT_LEADER = 0x1000011F,            // none
    PYCLI_EVENT_PLAYER_ADDED = 0x10000120,      // PyCliEntryEvent, and 0x121-0x124, 0x126
    PYCLI_EVENT_PLAYER_FLAG0_SET = 0x10000121,
    PYCLI_EVENT_PLAYER_FLAG2_CLEARED = 0x10000122,
    PYCLI_EVENT_PLAYER_FLAG0_CLEARED = 0x10000123,
    PYCLI_EVENT_PLAYER_FLAG2_SET = 0x10000124,
    PYCLI_EVENT_PLAYER_REMOVED = 0x10000125,    // {index, player}
    PYCLI_EVENT_PLAYER_FLAG1 = 0x10000126,
    PYCLI_EVENT_LOCK = 0x10000127,              // {1 or 0}
    PYCLI_EVENT_STATE8 = 0x10000128,            // none
    PYCLI_EVENT_CANCEL_ERROR = 0x10000129,      // PyCliCodeEvent
    PYCLI_EVENT_NOTICE = 0x1000012A,            // PyCliNoticeEvent
    PYCLI_EVENT_SERVER_LIST = 0x1000012B,       // wparam: PyCliServerLists
    PYCLI_EVENT_REDIRECT = 0x1000012C,          // none
    PYCLI_EVENT_SERVER_STATE = 0x1000012D,      // {1 or 0}
    PYCLI_EVENT_LIST_LEFT = 0x1000012E,         // {index, kind 0-3}
    PYCLI_EVENT_PARTY_VALUE = 0x1000012F,       // {index, value}
    PYCLI_EVENT_SEARCH_ADDED = 0x10000130,      // wparam: PyCliSearchEntry
    PYCLI_EVENT_SEARCH_OWN = 0x10000131,        // {entry}
    PYCLI_EVENT_SEARCH_GONE = 0x10000132,       // {entry}
    PYCLI_EVENT_SEARCH_CHANGED = 0x10000133,    // PyCliSearchChangeEvent
    PYCLI_EVENT_SEARCH_FROM = 0x10000134,       // {entry}
    PYCLI_EVENT_SEARCH_CLEARED = 0x10000135,    // {entry}
    PYCLI_EVENT_SEARCH_TO = 0x10000136,         // {entry}
    PYCLI_EVENT_RESULT = 0x10000137,            // PyCliResultEvent
    PYCLI_EVENT_MINION_ADDED = 0x10000138,      // PyCliEntryEvent
    PYCLI_EVENT_MINION_REMOVED = 0x10000139,    // {index, agent}
    PYCLI_EVENT_RESULT_484 = 0x1000013B,        // PyCliCodeEvent
    PYCLI_EVENT_TEXT = 0x100000A7,              // wparam: the text
};

struct PyCliEntryEvent {
    u32 party;
    const void* entry;
};
struct PyCliCodeEvent {
    u32 code;
    const TextWord* text;  // null for none
};
struct PyCliResultEvent {
    u32 code, second;
    const TextWord* text;    // null for none
    const char16_t* plain;   // message 482's own text, else null
};
struct PyCliNoticeEvent {
    const char16_t* text;
    u32 flag, value;
};
struct PyCliSearchChangeEvent {
    const PyCliSearchEntry* entry;
    u32 mask;  // 4 category, 2 value E; 1 from 478, 0 from 475
};

// --- Neighbours ----------------------------------------------------------------------

// What the party client calls of the agent view, the character, mission and
// chat clients. The defaults call what exists (the player's agent, the chat
// line, the current map) and stand in for the rest: no view refresh, no
// quest record, no tournament notice. Null restores the defaults.
struct PyCliNeighbours {
    void (*refreshAgent)(u32 agent);
    void (*refreshCharViews)();
    u32 (*playerAgent)(u32 player);  // 0 when the character client knows none
    void (*postText)(u32 channel, const TextWord* coded);
    // 1 and the quest's state when the mission client holds the quest.
    u32 (*questState)(u32 key, u32* state);
    void (*tournUpdateNotice)();
    u32 (*mapId)();
};
const PyCliNeighbours* PyCliDefaultNeighbours();
void PyCliSetNeighbours(const PyCliNeighbours* neighbours);
const PyCliNeighbours& PyCliNeighboursInUse();

constexpr u32 PYCLI_CHAT_CHANNEL = 10;

// Internal to the module: the party of an index (staging first when asked),
// the state word, lock count, reports.
namespace pycli {
PyCliContext* Ctx();
PartyClient::Party* Resolve(u32 n);
PartyClient::Party* NewParty(u32 index);
void FreeParty(PartyClient::Party* p);
u32 Star(const PartyClient::Party* p);  // 0 for the own party
void RaiseLock();
void LowerLock();
void Link(PartyClient::Party* p, bool incoming);
void Unlink(PartyClient::Party* p, bool incoming);
void FreeBattles();
}  // namespace pycli
