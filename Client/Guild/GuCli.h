#pragma once
// The guild client: the player's own guild (index, id, rank, announcement,
// guild hall), the guilds the server described in the current map by guild
// index, the own guild's alliance, the player's invitations, the guild list
// the server sends in batches, the members and the event log, in context
// slot 15; server messages 279-309 and client messages 183-195 on the game
// channel (0, 0).
//
// Guild index 0 in an accessor means the own guild. Server messages are
// outside data: an unknown guild index leaves a message without effect,
// names and texts are cut to their fields, and invitation kinds above 2,
// guild-list kinds above 1 and member ranks above 5 (which have no count)
// are logged and dropped.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Client/CliModule.h"

constexpr u32 GUCLI_NO_MAP = 877;
constexpr u32 GUCLI_NAME_CHARS = 20;        // terminator included
constexpr u32 GUCLI_GUILD_NAME_CHARS = 32;  // terminator included
constexpr u32 GUCLI_TAG_CHARS = 5;          // four kept and the terminator
constexpr u32 GUCLI_TEXT_CHARS = 64;
constexpr u32 GUCLI_ANNOUNCEMENT_CHARS = 256;
constexpr u32 GUCLI_CAPE_VALUES = 7;
constexpr u32 GUCLI_TOP_RANK = 5;
constexpr u32 GUCLI_RANKS = 6;
constexpr u32 GUCLI_INVITE_KINDS = 3;
constexpr u32 GUCLI_LIST_KINDS = 2;
constexpr u32 GUCLI_STATUS_CAPE = 20;  // the cape shows from here
constexpr u32 GUCLI_STATUS_HALL = 40;  // the guild hall from here
constexpr u32 GUCLI_UNKNOWN_S = 4;
constexpr u32 GUCLI_UNKNOWN_R = 7;
constexpr u32 GUCLI_ALLIANCE_LEAD = 3;  // kind of the own entry and of a leading guild
constexpr u32 GUCLI_CHAT_CHANNEL = 10;
constexpr u32 GUCLI_TEXT_ANNOUNCEMENT = 532;

// Refusals of the client itself, as message 307 would carry them.
constexpr u32 GUCLI_RESULT_NO_INVITE = 17;
constexpr u32 GUCLI_RESULT_RANK = 25;

// Guild flags.
enum : u32 {
    GUCLI_GUILD_ALLIED = 1u << 0,
    GUCLI_GUILD_FULL = 1u << 1,   // from message 290
    GUCLI_GUILD_FLAG2 = 1u << 2,  // the server's flags bit 0
    GUCLI_GUILD_OWN = 1u << 3,    // the server's flags bit 1
};

namespace GuildClient {

struct Guild {
    u8 id[16];
    HashNode node;  // the id hash
    u32 guildIndex;
    u32 valueN;
    u32 status;
    char16_t name[GUCLI_GUILD_NAME_CHARS];
    u32 valueP;
    u32 valueS;
    u32 valueT;
    u32 valueQ;
    char16_t tag[GUCLI_TAG_CHARS];
    u32 flags;
    u32 cape[GUCLI_CAPE_VALUES];
    u32 valueR;
};

}  // namespace GuildClient

// --- Alliance, invitations, guild list, events, members ---------------------------

struct GuCliAllianceEntry {
    u32 guildIndex;  // 0 while unbound
    u32 value;
    u32 kind;
    u8 id[16];
    ListLink link;
    HashNode node;
};

struct GuCliAlliance {
    GuCliAllianceEntry* own;  // in neither the list nor the hash
    TList<GuCliAllianceEntry> entries;
    THash<GuCliAllianceEntry> byId;
};

struct GuCliInvite {
    char16_t guildName[GUCLI_GUILD_NAME_CHARS];
    char16_t tag[GUCLI_TAG_CHARS];
    char16_t name[GUCLI_GUILD_NAME_CHARS];
    u32 valueF;
    u32 time;
    u32 valueE;
    u32 slot;
    u32 kind;
    u8 guildId[16];
};

struct GuCliInvites {
    TArray<GuCliInvite*> slots;  // slot 0 reserved, always null
    u32 counts[GUCLI_INVITE_KINDS];
    TArray<u32> freeSlots;  // reused last freed first
};

struct GuCliListEntry {
    u32 valueA;
    u32 kind;
    u32 valueB;
    char16_t name[GUCLI_GUILD_NAME_CHARS];
    char16_t tag[GUCLI_TAG_CHARS];
    u32 cape[GUCLI_CAPE_VALUES];
    u32 key;
};

struct GuCliGuildList {
    TArray<GuCliListEntry> entries;
    u32 counts[GUCLI_LIST_KINDS];
    u32 valueD;
    u32 complete;  // the next entry starts a new batch
    u32 valueC;
};

struct GuCliEvent {
    u32 value;
    char16_t text[GUCLI_TEXT_CHARS];
    u32 position;
    ListLink link;
};

struct GuCliEvents {
    TArray<GuCliEvent*> byPosition;
    TList<GuCliEvent> list;
};

// The name comes first: walkers hand out a pointer to it.
struct GuCliMember {
    char16_t name[GUCLI_NAME_CHARS];
    char16_t secondName[GUCLI_NAME_CHARS];
    char16_t thirdName[GUCLI_NAME_CHARS];
    char16_t text[GUCLI_TEXT_CHARS];
    u32 valueV;
    u32 time;
    u32 valueW;
    u32 rank;
    u32 valueX;  // non-zero while online
    u32 slot;
    HashNode node;
};

struct GuCliMembers {
    TArray<GuCliMember*> slots;  // slot 0 reserved, always null
    u32 count;
    u32 rankCounts[GUCLI_RANKS];
    TArray<u32> freeSlots;
    THash<GuCliMember> byName;
};

// Parts of the pending member update.
enum : u32 {
    GUCLI_UPDATE_SECOND_NAME = 1u << 0,
    GUCLI_UPDATE_TEXT = 1u << 1,
    GUCLI_UPDATE_VALUES = 1u << 2,  // V and X
    GUCLI_UPDATE_RANK = 1u << 3,
};
struct GuCliMemberUpdate {
    u32 parts;
    char16_t secondName[GUCLI_NAME_CHARS];
    char16_t text[GUCLI_TEXT_CHARS];
    u32 valueV;
    u32 rank;
    u32 valueX;
};

// --- Context -------------------------------------------------------------------

struct GuCliGuildTable {
    u32 ownIndex;  // of the last record with the own-guild flag
    TNodePool pool;
    TArray<GuildClient::Guild*> byIndex;
    THash<GuildClient::Guild> byId;
};

struct GuCliContext {
    GuCliAlliance alliance;
    char16_t characterName[GUCLI_NAME_CHARS];
    u32 connected;  // the first 285 was seen
    u32 ownIndex;
    u8 ownId[16];
    u32 hallMap;
    char16_t announcement[GUCLI_ANNOUNCEMENT_CHARS];
    char16_t author[GUCLI_NAME_CHARS];
    u32 rank;
    u32 serverWord;
    GuCliGuildList list;
    GuCliEvents events;
    GuCliGuildTable guilds;
    GuCliInvites invites;
    GuCliMembers members;
    GuCliMemberUpdate* pending;

    GuCliContext();
    ~GuCliContext();
    GuCliContext(const GuCliContext&) = delete;
    GuCliContext& operator=(const GuCliContext&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* p);
};

// The calling thread's context; null on a thread without one.
GuCliContext* GuCliGetContext();
void* GuCliContextCreate();
void GuCliContextDestroy(void* context);
void GuCliRegisterSlot();

// Called by the game screen and on a resumed game-server connection:
// everything but the guild list; broadcasts 0x100000C7 and 0x100000C9.
void GuCliReset();
// Joining a game server.
void GuCliForgetOwn();
// Leaving a game: the own index and rank, every guild record, and the
// alliance entries' guild indexes.
void GuCliForgetGuilds();

// --- Accessors (guild n: 0 is the own guild) ----------------------------------------

u32 GuCliGetOwnGuildIndex();
const u8* GuCliGetOwnGuildId();
u32 GuCliGetOwnRank();
u32 GuCliGetTableOwnIndex();
const GuildClient::Guild* GuCliGetGuild(u32 n);  // null when unknown
const char16_t* GuCliGetGuildName(u32 n);
const char16_t* GuCliGetGuildTag(u32 n);
u32 GuCliGetGuildStatus(u32 n);
const u32* GuCliGetGuildCape(u32 n);  // null below status 20
u32 GuCliGetGuildValueN(u32 n);
u32 GuCliGetGuildValueP(u32 n);
u32 GuCliGetGuildValueQ(u32 n);
u32 GuCliGetGuildValueR(u32 n);
void GuCliGetGuildValueST(u32 n, u32* s, u32* t);
u32 GuCliIsGuildAllied(u32 n);
u32 GuCliGetGuildFlag2(u32 n);
u32 GuCliGetGuildHallMap();
const char16_t* GuCliGetAnnouncement();
const char16_t* GuCliGetAnnouncementAuthor();
const char16_t* GuCliGetCharacterName();  // null when empty
u32 GuCliGetServerWord();
u32 GuCliHasConnected();

u32 GuCliGetAllianceLeader();
u32 GuCliIsAllianceLeader();
const GuCliAllianceEntry* GuCliNextAllianceEntry(const GuCliAllianceEntry* previous);
const u8* GuCliGetAllianceGuildId(u32 n);
u32 GuCliGetAllianceKind(u32 n);
void GuCliGetAllianceST(u32* s, u32* t);

const GuCliInvite* GuCliGetInvite(u32 slot);
const u8* GuCliGetInviteGuildId(u32 slot);
u32 GuCliGetInviteCount(u32 kind);
// The next invitation at or after *position; *position moves past it.
const GuCliInvite* GuCliNextInvite(u32* position);

const GuCliListEntry* GuCliFindGuildListEntry(u32 key);
u32 GuCliGetGuildListValueD();

const GuCliEvent* GuCliGetEvent(u32 i);

const char16_t* GuCliGetMemberName(u32 slot);
// The next member's name at or after *position; *position moves past it.
const char16_t* GuCliNextMember(u32* position);
u32 GuCliCountOfficers();

// --- Messages and game events ----------------------------------------------------

constexpr u32 GUCLI_MSG_RECV_COUNT = 31;
constexpr u32 GUCLI_MSG_SEND_COUNT = 13;
void GuCliMsgRegister();
const CliRecvDef* GuCliMsgRecvTable();
const MsgSendDef* GuCliMsgSendTable();

// The login-server layer's connection opener that the first 285 calls; null
// restores GcAuthConnect.
void GuCliSetAuthConnect(i32 (*connect)());

// Payloads: {words} are 32-bit words; "wparam" the value itself.
enum : u32 {
    GUCLI_EVENT_ALLIANCE_ADDED = 0x100000C5,    // wparam: const GuCliAllianceEntry*
    GUCLI_EVENT_ALLIANCE_REMOVED = 0x100000C6,  // {guild index}
    GUCLI_EVENT_ALLIANCE_CLEARED = 0x100000C7,  // none
    GUCLI_EVENT_JOINED = 0x100000C8,            // GuCliJoinEvent
    GUCLI_EVENT_LEFT = 0x100000C9,              // none
    GUCLI_EVENT_LIST_COMPLETE = 0x100000CA,     // none
    GUCLI_EVENT_CONNECTED = 0x100000CB,         // none
    GUCLI_EVENT_RANK = 0x100000CC,              // {rank}
    GUCLI_EVENT_GUILD_FULL = 0x100000CD,        // GuCliGuildEvent
    GUCLI_EVENT_GUILD = 0x100000CE,             // GuCliGuildEvent
    GUCLI_EVENT_VALUE_Q = 0x100000CF,           // {value}
    GUCLI_EVENT_EVENT = 0x100000D0,             // wparam: const GuCliEvent*
    GUCLI_EVENT_VALUES_ST = 0x100000D1,         // {S, T}
    GUCLI_EVENT_INVITE_ADDED = 0x100000D2,      // wparam: const GuCliInvite*
    GUCLI_EVENT_INVITE_REMOVED = 0x100000D3,    // {slot}
    GUCLI_EVENT_STATUS = 0x100000D4,            // {guild, status}
    GUCLI_EVENT_MEMBER_ADDED = 0x100000D5,      // wparam: the member's name
    GUCLI_EVENT_MEMBER_REMOVED = 0x100000D6,    // {slot}
    GUCLI_EVENT_MEMBER_UPDATED = 0x100000D7,    // GuCliMemberUpdateEvent
    GUCLI_EVENT_HALL = 0x100000D8,              // {map}
    GUCLI_EVENT_ANNOUNCEMENT = 0x100000D9,      // GuCliAnnouncementEvent
    GUCLI_EVENT_VALUE_N = 0x100000DA,           // {value}
    GUCLI_EVENT_VALUE_P = 0x100000DB,           // {value}
    GUCLI_EVENT_RESULT = 0x100000DC,            // {transaction, result}
    GUCLI_EVENT_309 = 0x100000DD,               // none
};

struct GuCliJoinEvent {
    const char16_t* name;
    const char16_t* tag;
    u32 cape[GUCLI_CAPE_VALUES];
};
struct GuCliGuildEvent {
    u32 guild;
    const GuildClient::Guild* record;
};
struct GuCliMemberUpdateEvent {
    const char16_t* name;
    u32 timeBefore;
    u32 valueXBefore;
};
struct GuCliAnnouncementEvent {
    const char16_t* text;
    const char16_t* author;  // empty with an empty announcement
};

// Requests of the guild windows' transactions. Each sends {transaction,
// payload} when its gate passes, else broadcasts 0x100000DC {transaction,
// 25 or 17} and sends nothing. Texts are cut to their fields.
void GuCliSend183(const char16_t* name, u32 transaction);                 // rank >= 5
void GuCliSend184(const char16_t* name, u32 transaction);                 // rank 5
void GuCliSend185Kind0(const char16_t* guildName, u32 transaction);       // rank >= 5
void GuCliSend185Kind1(const char16_t* guildName, u32 transaction);       // rank >= 4
void GuCliSend185Kind2(const char16_t* guildName, u32 transaction);       // rank >= 4
void GuCliSend186(u32 inviteSlot, u32 transaction);                       // an invitation
void GuCliSend187(u32 inviteSlot, u32 transaction);                       // an invitation
void GuCliSend188(const char16_t* name, u32 transaction);                 // rank >= 4
void GuCliSend189(u32 value, u32 transaction);                            // rank >= 5
void GuCliSend190(const char16_t* name, u32 transaction);                 // rank >= 4
void GuCliSend191(u32 transaction);                                       // always
void GuCliSend192(u32 transaction);                                       // not the alliance leader
void GuCliSend193(const char16_t* name, u32 transaction);                 // rank >= 4
void GuCliSetAnnouncement(const char16_t* text, u32 transaction);         // 194, rank >= 4
void GuCliSend195Kind0(const char16_t* guildName, u32 transaction);       // rank >= 4
void GuCliSend195Kind2(const char16_t* guildName, u32 transaction);       // rank >= 4

// --- Table operations of the handlers (GuCliTables.cpp) ----------------------------

namespace guclitab {

// A guild record of message 289 (short: Q := 0, N, P and R kept unless the
// id changed) or 290 (full).
struct GuildFields {
    u32 guild;
    u8 id[16];
    const char16_t* name;
    const char16_t* tag;
    u32 status;
    u32 cape[GUCLI_CAPE_VALUES];
    u32 valueS, valueT, valueQ, valueP, valueN, valueR;
    u32 flags;
};
GuildClient::Guild* GuildStore(GuCliContext* c, const GuildFields& f, bool full);
// By the index a message names (0 is index 0 here); null when unknown.
GuildClient::Guild* GuildAt(GuCliContext* c, u32 index);

void AllianceAdd(GuCliContext* c, u32 guild, u32 value, u32 kind, const u8 id[16]);
// Message 280.
void AllianceRemoveById(GuCliContext* c, const u8 id[16]);
// Leave and reset: every entry and the own entry; broadcasts 0x100000C7.
void AllianceClear(GuCliContext* c);
void AllianceRebuildOwn(GuCliContext* c);
void AllianceBind(GuCliContext* c, GuildClient::Guild* g);
void AllianceUnbindAll(GuCliContext* c);

void InviteAdd(GuCliContext* c, const GuCliInvite& fields);
void InviteRemove(GuCliContext* c, const u8 id[16], u32 kind);
void InviteRemoveKind(GuCliContext* c, u32 kind, bool broadcast);
void InvitesReset(GuCliContext* c);

void ListEntry(GuCliContext* c, const GuCliListEntry& entry);
void ListComplete(GuCliContext* c, u32 valueC, u32 valueD);

void EventAdd(GuCliContext* c, u32 value, const char16_t* text);
void EventsFree(GuCliContext* c);

void MemberAdd(GuCliContext* c, const GuCliMember& fields);
void MemberRemove(GuCliContext* c, const char16_t* name);
void MemberApplyUpdate(GuCliContext* c, const char16_t* name);
GuCliMemberUpdate* PendingUpdate(GuCliContext* c);
void PendingFree(GuCliContext* c);
void MembersReset(GuCliContext* c);

}  // namespace guclitab
