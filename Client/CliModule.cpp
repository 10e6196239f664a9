/*
 * Lets several message sets share one game channel by giving each set its own id ranges per
 * direction and checking a set's tables against them at registration. CliMsgRegister finds the set
 * in kSets, tests the first format word of each entry, then passes plain tables on to
 * MsgChannelRegister. The other functions are short paths to the context slots, the game
 * connection and the frame broadcast. No mutable state is held here, so the start-up order rests
 * with the callers.
 */
#include "Client/CliModule.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Prop.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"

namespace {

// Ids of the game channel by set, as each set's protocol fixes them.
constexpr CliIdRange kConnServer[] = {{10, 14}};
constexpr CliIdRange kConnClient[] = {{8, 8}, {10, 10}};
constexpr CliIdRange kAgentServer[] = {{31, 48}};
constexpr CliIdRange kAgentClient[] = {{11, 12}};
constexpr CliIdRange kCharServer[] = {{49, 254}};
constexpr CliIdRange kCharClient[] = {{13, 101}};
constexpr CliIdRange kCinematicServer[] = {{255, 262}};
constexpr CliIdRange kCinematicClient[] = {{102, 102}};
constexpr CliIdRange kGadgetServer[] = {{264, 278}};
constexpr CliIdRange kTradeServer[] = {{0, 9}};
constexpr CliIdRange kTradeClient[] = {{0, 7}};
// Gaps between ranges are deliberate limits: 20 to 22 belong to no account range, so a table entry
// with such an id fails the assert in CliMsgRegister.
constexpr CliIdRange kAccountServer[] = {{16, 19}, {23, 30}};
constexpr CliIdRange kGuildServer[] = {{279, 309}};
constexpr CliIdRange kGuildClient[] = {{183, 195}};
constexpr CliIdRange kItemServer[] = {{310, 330}, {332, 339}, {341, 367}};
constexpr CliIdRange kItemClient[] = {{104, 120}, {122, 138}};
constexpr CliIdRange kMissionServer[] = {{369, 431}};
constexpr CliIdRange kMissionClient[] = {{139, 145}, {147, 154}};
constexpr CliIdRange kPartyServer[] = {{432, 478}, {480, 484}};
constexpr CliIdRange kPartyClient[] = {{156, 182}};
constexpr CliIdRange kCommTextServer[] = {{263, 263}};
constexpr CliIdRange kCommTextClient[] = {{103, 103}};

template <size_t S, size_t C>
constexpr CliIdSet Set(const char* name, const CliIdRange (&server)[S], const CliIdRange (&client)[C]) {
    return {name, server, u32(S), client, u32(C)};
}
// For a set without client ids: the count of 0 keeps Holds from reading the null pointer, so any
// send entry is refused.
template <size_t S>
constexpr CliIdSet Set(const char* name, const CliIdRange (&server)[S]) {
    return {name, server, u32(S), nullptr, 0};
}

// Indexed by CliMsgSet, so the rows must follow the order of that enum; the array size does not
// reveal two swapped rows.
const CliIdSet kSets[CLI_SET_COUNT] = {
    Set("connection", kConnServer, kConnClient),
    Set("agent", kAgentServer, kAgentClient),
    Set("character", kCharServer, kCharClient),
    Set("cinematic", kCinematicServer, kCinematicClient),
    Set("gadget", kGadgetServer),
    Set("trade", kTradeServer, kTradeClient),
    Set("account", kAccountServer),
    Set("guild", kGuildServer, kGuildClient),
    Set("item", kItemServer, kItemClient),
    Set("mission", kMissionServer, kMissionClient),
    Set("party", kPartyServer, kPartyClient),
    Set("communication text", kCommTextServer, kCommTextClient),
};

bool Holds(const CliIdRange* ranges, u32 count, u32 id) {
    for (u32 i = 0; i < count; ++i)
        if (id >= ranges[i].first && id <= ranges[i].last)
            return true;
    return false;
}

// Size in words of the stack buffer in CliBroadcast.
constexpr u32 kMaxPayload = 8;

}  // namespace

void CliRegisterSlot(u32 slot, void* (*create)(), void (*destroy)(void* context)) {
    ASSERT(slot < PROP_SLOTS && create && destroy);
    PropRegisterCreate(slot, create);
    PropRegisterDestroy(slot, destroy);
}

const CliIdSet* CliMsgIdSet(u32 set) {
    ASSERT(set < CLI_SET_COUNT);
    return &kSets[set];
}

bool CliIdSetHoldsServer(const CliIdSet* set, u32 id) {
    return Holds(set->server, set->serverCount, id);
}

bool CliIdSetHoldsClient(const CliIdSet* set, u32 id) {
    return Holds(set->client, set->clientCount, id);
}

void CliMsgRegister(u32 set, const MsgSendDef* sends, u32 sendCount, const CliRecvDef* recvs,
                    u32 recvCount) {
    const CliIdSet* ids = CliMsgIdSet(set);
    // A null table is accepted only together with a count of 0.
    ASSERT((sends || !sendCount) && (recvs || !recvCount));
    for (u32 i = 0; i < sendCount; ++i)
        ASSERT_MSG(sends[i].format && CliIdSetHoldsClient(ids, sends[i].format[0]), "client id of the set");
    // The channel's entries have no record size, so they are rebuilt without it after the size has
    // been checked.
    TArray<MsgRecvDef> table;
    table.SetCount(recvCount);
    for (u32 i = 0; i < recvCount; ++i) {
        const CliRecvDef& d = recvs[i];
        ASSERT_MSG(d.format && CliIdSetHoldsServer(ids, d.format[0]), "server id of the set");
        // The decoder's record buffer holds the format's bound (one group
        // repetition more than the largest record).
        ASSERT_MSG(d.recordSize <= MsgFormatSize(d.format, d.words, MSG_FIELD_LIMIT_LARGE),
                   "record size of the format");
        table[i] = {d.format, d.words, d.handler};
    }
    MsgChannelRegister(MSG_CHANNEL_GAME, 0, sends, sendCount, table.Ptr(), recvCount);
}

void CliSendRecord(u32 size, const void* record) {
    MsgConnSend(GcGameConn(), size, record);
}

// The parameter itself serves as the record: four bytes holding just the id.
void CliSendId(u32 id) {
    CliSendRecord(4, &id);
}

void CliBroadcast(u32 code, std::initializer_list<u32> words) {
    // The count is checked before the copy because a ninth word would run past the buffer.
    ASSERT(code >= CLI_EVENT_BASE && words.size() <= kMaxPayload);
    u32 payload[kMaxPayload];
    std::copy(words.begin(), words.end(), payload);
    // Without words the buffer stays uninitialised, so 0 is passed in place of its address.
    FrMsgBroadcast(code, words.size() ? FrParam(payload) : 0, 0);
}
