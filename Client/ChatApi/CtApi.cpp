/*
 * Connects the chat client to the rest of the program and feeds its log. Calls to other clients go
 * through a table of function pointers, which CtSetNeighbours can swap as a whole. CtChatStart and
 * CtChatStop drive the log and the edit state together, while CtChatLogAddBroadcast turns a chat
 * event into one coded line for the log. CtStripNameSuffix is a plain string helper that the name
 * completion uses.
 */
#include "Client/ChatApi/CtApi.h"

#include "App/AppOptions.h"
#include "App/Evt.h"
#include "App/PrApi.h"
#include "Archive/InInstall.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Chat/CommCli.h"
#include "Client/Guild/GuCli.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Net/Login/GcReq.h"
#include "Sound/SndMain.h"

namespace {

// Text ids of the lines the root interface copies into the log.
constexpr TextId kTextChatLine = 1643;
constexpr TextId kTextObserverLine = 1644;
constexpr TextId kTextNameSuffix = 2067;
constexpr u32 kObserverChannel = 11;

// Space and the control characters 9 to 13 only; any other Unicode space counts as part of a word.
bool IsBlank(char16_t c) {
    return c == 32 || (c >= 9 && c <= 13);
}

// Entries are matched to the fields of CtNeighbours by position. Some neighbours share a type,
// such as ownPlayer and partyPlayerCount, so swapping them would still compile.
const CtNeighbours kDefaults = {
    []() -> const char16_t* { return GuCliGetContext() ? GuCliGetCharacterName() : nullptr; },
    []() -> u32 { return MsCliGetContext() ? MsCliGetPlayerNumber() : 0; },
    []() -> u32 { return PyCliGetContext() ? PyCliGetPartyPlayerCount(0) : 0; },
    [](u32 i) -> const PyCliPlayerEntry* { return PyCliGetContext() ? PyCliGetPartyPlayer(0, i) : nullptr; },
    [](u32 player) -> const char16_t* { return ChCliGetContext() ? ChCliGetPlayerNameString(player) : nullptr; },
    [](u32 player) -> const TextWord* { return ChCliGetContext() ? ChCliGetPlayerName(player) : nullptr; },
    [](u32* position) -> const GuCliMember* {
        // The walker hands out the member's name, which the record starts with.
        if (!GuCliGetContext())
            return nullptr;
        return reinterpret_cast<const GuCliMember*>(GuCliNextMember(position));
    },
    []() -> u32 { return MsCliGetContext() ? MsCliIsObserving() : 0; },
    [](const char16_t* name, u32 flags) { HandleCloseSafe(SndPlay(name, flags)); },
    GcRequestLogin,
    []() -> u32 { return ParamGetFlag(PARAM_NEWAUTH); },
    GcFindStoredRecord,
    InGetUserDocumentsFolder,
    [](const TextWord* coded, TextDecodeFn callback, void* data) { TextDecodeAsync(coded, callback, data); },
    CommCliPostText,
    PrGetFlag,
    [](EvtHandler handler, i32 priority) { EvtRegisterHandler(EvtIdPost, handler, priority); },
    [](EvtHandler handler) { EvtUnregisterHandler(EvtIdPost, handler); },
};
// Stops the build if a field is put ahead of the name, which would make the cast above yield a
// wrong address.
static_assert(offsetof(GuCliMember, name) == 0);

// Never null, so CtNeighboursInUse needs no check.
const CtNeighbours* s_neighbours = &kDefaults;

}  // namespace

const CtNeighbours* CtDefaultNeighbours() {
    return &kDefaults;
}

// Keeps the pointer, not a copy, so the table must outlive its use. A swap between CtChatEditStart
// and CtChatEditStop makes the handler's removal go through a different table than its
// registration.
void CtSetNeighbours(const CtNeighbours* neighbours) {
    s_neighbours = neighbours ? neighbours : &kDefaults;
}

const CtNeighbours& CtNeighboursInUse() {
    return *s_neighbours;
}

void CtChatStart() {
    CtChatLogCreate();
    CtChatEditStart();
}

void CtChatStop() {
    CtChatLogDestroy();
    CtChatEditStop();
}

// Copies word by word, each with the blanks before it. "Ann Lee [X]" copies "Ann", then " Lee",
// then stops at '[' with the blank before it dropped. A bracket inside a word does not stop it, so
// "Ann(x)" stays whole.
char16_t CtStripNameSuffix(char16_t* dst, const char16_t* src, u32 size) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(size);
    for (;;) {
        const char16_t* word = src;
        while (IsBlank(*word))
            ++word;
        if (*word == 0 || *word == u'(' || *word == u'[') {
            *dst = 0;
            return *word;
        }
        const char16_t* end = word;
        while (*end && !IsBlank(*end))
            ++end;
        // The blanks before the word go with it.
        u32 n = u32(end - src);
        // Leaves room for the terminator: "Anna" into 4 units gives "Ann".
        if (n > size - 1)
            n = size - 1;
        for (u32 i = 0; i < n; ++i)
            dst[i] = src[i];
        src += n;
        dst += n;
        size -= n;
        // Only the terminator's place is left. An exact fit ends here too: "Ann" into 4 units is
        // complete yet returns 1.
        if (size == 1) {
            *dst = 0;
            return 1;
        }
    }
}

void CtChatLogAddBroadcast(u32 id, const CtChatBroadcast& b) {
    switch (id) {
    case COMM_EVENT_CHAT:
        CtChatLogAddLine(b.text, b.channel);
        return;
    case CT_EVENT_CHAT_CODED_NAME:
        CtChatLogAddLine(TextEncodeIdArgs(kTextChatLine, {TextArgCoded(10, b.codedName), TextArgCoded(11, b.text)}),
                         b.channel);
        return;
    case CT_EVENT_CHAT_LITERAL_NAME: {
        const char16_t* name = b.literalName ? b.literalName : u"";
        // Name and suffix are joined into one coded part, which then takes the place of a coded
        // name; without a suffix the plain name goes in as a string.
        if (b.literalSuffix && b.literalSuffix[0]) {
            // The nested string lives in its own buffer until the line is made.
            const TextWord* part =
                TextEncodeIdArgs(kTextNameSuffix, {TextArgStr(7, name), TextArgStr(8, b.literalSuffix)});
            CtChatLogAddLine(TextEncodeIdArgs(kTextChatLine, {TextArgCoded(10, part), TextArgCoded(11, b.text)}),
                             b.channel);
        } else {
            CtChatLogAddLine(TextEncodeIdArgs(kTextChatLine, {TextArgStr(7, name), TextArgCoded(11, b.text)}),
                             b.channel);
        }
        return;
    }
    case CT_EVENT_CHAT_PLAYER: {
        const CtNeighbours& n = CtNeighboursInUse();
        // The observer text needs both channel 11 and an observing player; on other channels
        // isObserving is not called.
        const TextId id = b.channel == kObserverChannel && n.isObserving() ? kTextObserverLine : kTextChatLine;
        // Null when the character client has no context, among other cases; the line is then
        // logged with an empty name rather than lost.
        const TextWord* name = n.playerCodedName(b.player);
        if (name)
            CtChatLogAddLine(TextEncodeIdArgs(id, {TextArgCoded(10, name), TextArgCoded(11, b.text)}), b.channel);
        else
            CtChatLogAddLine(TextEncodeIdArgs(id, {TextArgStr(7, u""), TextArgCoded(11, b.text)}), b.channel);
        return;
    }
    default:
        return;
    }
}
