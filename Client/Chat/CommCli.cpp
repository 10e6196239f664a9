/*
 * Copies each outgoing chat text into a ring slot before sending it in a fixed-size message, so
 * that an incoming message can later name the text by slot number and have the whole copy passed
 * to GcSendCommText. s_next picks the slot and advances by one per send, wrapping after 16. Lines
 * for the chat window take a separate path, which resolves player numbers to names and broadcasts
 * an event without touching the ring.
 */
#include "Client/Chat/CommCli.h"

#include <iterator>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/CliModule.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/GcReq.h"

namespace {

// The target is a plain u32 field.
constexpr MsgFieldDesc kPlainU32 = 0x10;
constexpr u32 kSendText[] = {COMM_MSG_SEND_TEXT, climsg::Str(COMM_TEXT_WIRE_AREA), kPlainU32};
constexpr u32 kForwardText[] = {COMM_MSG_FORWARD_TEXT, climsg::kU32};
static_assert(climsg::Str(COMM_TEXT_WIRE_AREA) == 0x8A17);

#pragma pack(push, 1)
struct SendTextRecord {
    u32 id;
    char16_t text[COMM_TEXT_WIRE_AREA];
    u32 target;
};
struct ForwardTextRecord {
    u32 id;
    u32 index;
};
#pragma pack(pop)
// 4 + 138 * 2 + 4 = 284 bytes; the packed records must match the field lists above.
static_assert(sizeof(SendTextRecord) == 284 && sizeof(ForwardTextRecord) == 8);

char16_t* s_ring[COMM_TEXT_RING] = {};
u32 s_next = 0;

// The index arrives in a message, so its range and the slot are checked before use. After 17 sends
// slot 0 holds the 17th text, no longer the first.
void OnForwardText(const ForwardTextRecord& m) {
    if (m.index >= COMM_TEXT_RING) {
        LogPrintfA(2, "CommCli: message 263 names text %u of %u", m.index, COMM_TEXT_RING);
        return;
    }
    const char16_t* text = s_ring[m.index];
    if (!text) {
        LogPrintfA(2, "CommCli: message 263 names text %u, which was never sent", m.index);
        return;
    }
    GcSendCommText(text);
}

const TextWord* PlayerName(u32 player, void*) {
    return ChCliGetPlayerName(player);
}

struct ResultText {
    u32 code, text;
};
// Searched from the top; codes may share a text, as 2 and 118 both give 1646.
constexpr ResultText kResultTexts[] = {
    {2, 1646},   {23, 501},   {36, 499},   {37, 500},   {44, 1268},  {52, 1922},  {53, 1920}, {54, 1921},
    {55, 1918},  {65, 1924},  {91, 502},   {117, 1919}, {118, 1646}, {123, 1294}, {231, 83574},
};

}  // namespace

void CommCliSendText(const char16_t* text, u32 targetAgent) {
    ASSERT(text);
    MemFree(s_ring[s_next]);
    s_ring[s_next] = StrDupW(text);
    s_next = (s_next + 1) % COMM_TEXT_RING;
    // Zeroed so that a short text leaves no stray stack data in the rest of its area.
    SendTextRecord m{};
    m.id = COMM_MSG_SEND_TEXT;
    StrCopyW(m.text, text, COMM_TEXT_WIRE_AREA);
    m.target = targetAgent;
    CliSend(m);
}

void CommCliPostText(u32 channel, const TextWord* coded) {
    ASSERT_MSG(coded && TextIsValidCoded(coded), "CommCliPostText: not a valid coded string");
    const CommChatEvent e{channel, TextResolveIdArgs(coded, TEXT_ARG_PLAYER_FIRST, TEXT_ARG_LAST, PlayerName,
                                                     nullptr)};
    // The event is a local, so receivers must copy whatever they want to keep.
    FrMsgBroadcast(COMM_EVENT_CHAT, FrParam(&e), 0);
}

void CommCliFreeTexts() {
    for (char16_t*& text : s_ring) {
        MemFree(text);
        text = nullptr;
    }
}

void CommCliReset() {
    s_next = 0;
    CommCliFreeTexts();
}

u32 CommText(u32 resultCode) {
    for (const ResultText& r : kResultTexts)
        if (r.code == resultCode)
            return r.text;
    return 0;
}

const char16_t* CommCliSentText(u32 index) {
    ASSERT(index < COMM_TEXT_RING);
    return s_ring[index];
}

u32 CommCliNextIndex() {
    return s_next;
}

void CommCliMsgRegister() {
    static const MsgSendDef sends[] = {CliSendEntry(kSendText)};
    static const CliRecvDef recvs[] = {CliRecvEntry<ForwardTextRecord, OnForwardText>(kForwardText)};
    CliMsgRegister(CLI_SET_COMM_TEXT, sends, u32(std::size(sends)), recvs, u32(std::size(recvs)));
}
