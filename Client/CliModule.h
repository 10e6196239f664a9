#pragma once
// What every client module of the game channel shares: its context slot,
// the id ranges each message set owns on channel (0, 0), the descriptor
// words of its fields, registration of its tables, receive handlers that
// take a copy of the decoded record and always keep the connection,
// senders that hand over a record sized by its type, and game-event
// broadcasts with a payload that lives on the caller's stack.
//
// Start-up, in this order, before any per-thread context or game connection
// exists: each module registers its slot (CliRegisterSlot), then, once the
// connection level of the game channel is registered, its message tables
// (CliMsgRegister).
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "Net/Msg/Msg.h"

// Context slots of the client modules.
enum : u32 {
    CLI_SLOT_ACCOUNT = 10,
    CLI_SLOT_GADGET = 14,
    CLI_SLOT_GUILD = 15,
    CLI_SLOT_ITEM = 16,
    CLI_SLOT_MISSION = 17,
    CLI_SLOT_PARTY = 19,
    CLI_SLOT_TRADE = 22,
};

// Slot create and destroy functions, for every context made afterwards.
void CliRegisterSlot(u32 slot, void* (*create)(), void (*destroy)(void* context));

// The message sets that share the game channel.
enum CliMsgSet : u32 {
    CLI_SET_CONNECTION,
    CLI_SET_AGENT,
    CLI_SET_CHARACTER,
    CLI_SET_CINEMATIC,
    CLI_SET_GADGET,
    CLI_SET_TRADE,
    CLI_SET_ACCOUNT,
    CLI_SET_GUILD,
    CLI_SET_ITEM,
    CLI_SET_MISSION,
    CLI_SET_PARTY,
    CLI_SET_COMM_TEXT,
    CLI_SET_COUNT,
};

struct CliIdRange {
    u32 first, last;  // both included
};
struct CliIdSet {
    const char* name;
    const CliIdRange* server;  // server-to-client ids
    u32 serverCount;
    const CliIdRange* client;  // client-to-server ids
    u32 clientCount;
};
const CliIdSet* CliMsgIdSet(u32 set);
bool CliIdSetHoldsServer(const CliIdSet* set, u32 id);
bool CliIdSetHoldsClient(const CliIdSet* set, u32 id);

// Field descriptor words.
namespace climsg {

constexpr MsgFieldDesc kU8 = MsgDesc(MSG_FIELD_INT, 0, 1);
constexpr MsgFieldDesc kU16 = MsgDesc(MSG_FIELD_INT, 0, 2);
constexpr MsgFieldDesc kU32 = MsgDesc(MSG_FIELD_INT, 0, 4);
constexpr MsgFieldDesc kData = MsgDesc(MSG_FIELD_ARRAY, 0, 0);
constexpr MsgFieldDesc Str(u32 n) { return MsgDesc(MSG_FIELD_STRING, 1, n); }  // below n units
constexpr MsgFieldDesc List8(u32 n) { return MsgDesc(MSG_FIELD_COUNT, 0, n); }  // then kData
constexpr MsgFieldDesc List16(u32 n) { return MsgDesc(MSG_FIELD_COUNT, 1, n); }
constexpr MsgFieldDesc List32(u32 n) { return MsgDesc(MSG_FIELD_COUNT, 2, n); }
constexpr MsgFieldDesc Group(u32 n) { return MsgDesc(MSG_FIELD_GROUP, 0, n); }  // the rest repeated

static_assert(kU8 == 0x104 && kU16 == 0x204 && kU32 == 0x404 && kData == 0x6);
static_assert(Str(8) == 0x817 && List8(3) == 0x30B && List16(4) == 0x41B && List32(3) == 0x32B);
static_assert(Group(64) == 0x400C);

}  // namespace climsg

// A receive entry with the size of the record its handler copies (0: it
// reads nothing but the id); at most the format's bound.
struct CliRecvDef {
    const u32* format;
    u32 words;
    MsgRecvHandler handler;
    u32 recordSize;
};

// Every server message is kept: handlers refuse what they cannot use by
// logging and ignoring it, never by dropping the connection.
template <class R, void (*Handle)(const R&)>
u32 CliRecv(const void* record, void*) {
    static_assert(std::is_trivially_copyable_v<R> && sizeof(R) >= 4);
    R r;
    std::memcpy(&r, record, sizeof r);
    Handle(r);
    return 1;
}

template <class R, void (*Handle)(const R&), size_t N>
constexpr CliRecvDef CliRecvEntry(const u32 (&format)[N]) {
    return {format, u32(N), CliRecv<R, Handle>, u32(sizeof(R))};
}

template <size_t N>
constexpr MsgSendDef CliSendEntry(const u32 (&format)[N]) {
    return {format, u32(N)};
}

// Registers a set's tables on channel (0, 0). Ids outside the set's ranges,
// records larger than their format's bound, and everything
// MsgChannelRegister refuses are fatal.
void CliMsgRegister(u32 set, const MsgSendDef* sends, u32 sendCount, const CliRecvDef* recvs,
                    u32 recvCount);

// Sends {id, slots} over the game connection; a missing connection is fatal.
void CliSendRecord(u32 size, const void* record);
template <class R>
void CliSend(const R& record) {
    static_assert(std::is_trivially_copyable_v<R> && sizeof(R) >= 4 && sizeof(R) % 4 == 0);
    CliSendRecord(u32(sizeof(R)), &record);
}
// A message without fields.
void CliSendId(u32 id);

// Game event 0x10000000 + n with up to eight payload words (none: a null
// payload); the words live only during the call.
constexpr u32 CLI_EVENT_BASE = 0x10000000;
void CliBroadcast(u32 code, std::initializer_list<u32> words = {});
