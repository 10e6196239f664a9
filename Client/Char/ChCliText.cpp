// Server texts, chat lines and dialogue events.
#include "Client/Char/ChCliText.h"

#include <cstring>
#include <vector>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAgent.h"
#include "Client/Char/ChCliAgentEvent.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliSeam.h"
#include "Text/CharData.h"

namespace {

// One copy per process: the dialogue window reads them across maps.
u32 s_speaker = 0;
// Set to 1 by Speaker and cleared by Dialogue, so only the first dialogue event after a new
// speaker carries 1.
u32 s_speakerFresh = 0;

// Looked up on each use, because the context lives in a per-thread slot.
ChCliContext* C() {
    return ChCliContextGet();
}

// Payloads are mostly locals of the caller, and the buffers they point to are emptied right
// afterwards, so a receiver must copy whatever it wants to keep.
void Broadcast(u32 id, const void* payload) {
    ChCliSeam().broadcast(id, reinterpret_cast<uintptr_t>(payload));
}

// Counts 16-bit units without the terminator; null counts as 0.
u32 Length(const char16_t* s) {
    u32 n = 0;
    while (s && s[n])
        ++n;
    return n;
}

// Appends a fragment: the old terminator is overwritten.
void Join(TArray<u16>* buffer, const char16_t* fragment, const char* what) {
    const u32 n = Length(fragment);
    // Index of the old terminator: with "ab" stored Count() is 3 and at is 2, so adding "cd" gives
    // a count of 5. An empty buffer starts at 0.
    const u32 at = buffer->Count() ? buffer->Count() - 1 : 0;
    // The bound includes the terminator: at 16000 a fragment of 383 units still fits, one of 384
    // is dropped. What was joined before stays and is shown without it.
    if (u64(at) + n + 1 > CH_CLI_TEXT_UNITS_MAX) {
        LogPrintfA(2, "ChCli: %s fragment beyond %u units dropped", what, CH_CLI_TEXT_UNITS_MAX);
        return;
    }
    buffer->SetCount(at + n + 1);
    std::memcpy(buffer->Ptr() + at, fragment, 2 * u64(n));
    (*buffer)[at + n] = 0;
}

// Callback for TextResolveIdArgs, which turns player numbers inside a text into names.
const TextWord* ResolvePlayer(u32 player, void*) {
    return ChCliGetPlayerName(player);
}

// A null name is never ignored.
bool SenderIgnored(const char16_t* name) {
    return name && ChCliSeam().isIgnored(name);
}

// Player 0 is never ignored.
bool PlayerIgnored(u32 player) {
    return player && SenderIgnored(ChCliGetPlayerNameString(player));
}

// Closing steps 1 to 4: the resolved text, or null (and the buffer emptied)
// when there is none to show.
const TextWord* TakeText(u32 message, bool ignored) {
    TArray<u16>& b = C()->textBuffer;
    if (!b.Count()) {
        LogPrintfA(2, "ChCli: closing message %u without a text dropped", message);
        return nullptr;
    }
    // Checked before the ignore test, so a broken string is logged even when its sender is
    // ignored.
    if (!TextIsValidCoded(b.Ptr())) {
        LogPrintfA(2, "Invalid coded string received from server");
        b.Truncate(0);
        return nullptr;
    }
    if (ignored) {
        b.Truncate(0);
        return nullptr;
    }
    // On success the buffer stays filled; the calling chat handler empties it after its broadcast.
    return TextResolveIdArgs(b.Ptr(), 13, 15, ResolvePlayer, nullptr);
}

void ChatFromPlayer(u32 player, u32 channel) {
    const TextWord* text = TakeText(94, PlayerIgnored(player));
    if (!text)
        return;
    ChCliContext* c = C();
    // Player 0 means the controlled player here, but only for the appearance lookup; the ignore
    // test above used the number as sent.
    const u32 who = player ? player : c->controlledPlayer;
    // Without a known player the text goes out with no id appended.
    if (who && who < c->players.Count())
        text = TextAppendId(text, (CharDataUnpack(6, c->players[who].character.appearance) & 1) ? 10 : 11);
    const ChatLineEvent e{channel, text};
    Broadcast(TEXT_EVENT_CHAT, &e);
    c->textBuffer.Truncate(0);
}

// Unlike ChatFromPlayer this passes the player number on in the event, 0 included, and appends
// nothing to the text.
void ChatFromPlayer2(u32 player, u32 channel) {
    const TextWord* text = TakeText(97, PlayerIgnored(player));
    if (!text)
        return;
    const ChatPlayerEvent e{channel, text, player};
    Broadcast(TEXT_EVENT_CHAT_PLAYER, &e);
    C()->textBuffer.Truncate(0);
}

// Lines of agents skip the ignore test, hence the false.
void ChatFromAgent(u32 agent, const char16_t* code, u32 channel) {
    const TextWord* text = TakeText(95, false);
    if (!text)
        return;
    const ChatAgentEvent e{channel, text, code, agent, 0};
    Broadcast(TEXT_EVENT_CHAT_AGENT, &e);
    C()->textBuffer.Truncate(0);
}

// The sender is known by name only, so the ignore test uses that name directly.
void ChatFromName(const char16_t* sender, const char16_t* code, u32 channel) {
    const TextWord* text = TakeText(96, SenderIgnored(sender));
    if (!text)
        return;
    const ChatNameEvent e{channel, text, sender, code};
    Broadcast(TEXT_EVENT_CHAT_NAME, &e);
    C()->textBuffer.Truncate(0);
}

void TextFragment(const char16_t* fragment) {
    Join(&C()->textBuffer, fragment, "text");
}

// Kept apart from the chat text, so fragments of both kinds may arrive interleaved.
void ChoiceFragment(const char16_t* fragment) {
    Join(&C()->choiceTextBuffer, fragment, "choice text");
}

void AgentChosen(u32 agent) {
    ChCliTurnTowards(C()->controlled, agent);
    TArray<u16>& b = C()->choiceTextBuffer;
    // With no choice fragment joined since the last hand-over the event carries null, not an empty
    // string.
    const ChoiceEvent e{1, agent, b.Count() ? reinterpret_cast<const char16_t*>(b.Ptr()) : nullptr};
    Broadcast(TEXT_EVENT_CHOICE, &e);
    b.Truncate(0);
}

void TextShow(const char16_t* text) {
    Broadcast(TEXT_EVENT_SHOW, text);
}

const char16_t* NullIfEmpty(const char16_t* s) {
    return s && *s ? s : nullptr;
}

// Either string may be empty in the message; receivers get null for it and need to test only that.
void TextShowCoded(const char16_t* code, const char16_t* text, u32 flag, u32 value) {
    const TextShowCodedEvent e{NullIfEmpty(code), NullIfEmpty(text), flag, -1.0f, value};
    Broadcast(TEXT_EVENT_SHOW_CODED, &e);
}

void AgentSpeech(u32 agent, const char16_t* name, const char16_t* text, u32 flag) {
    const AgentSpeechEvent e{agent, name, text, flag};
    Broadcast(TEXT_EVENT_SPEECH, &e);
}

void AgentText(u32 agent, const char16_t* text) {
    const AgentTextEvent e{agent, text};
    Broadcast(TEXT_EVENT_AGENT_TEXT, &e);
}

// ---------------------------------------------------------------------------
// Value lists and dialogue

TArray<u32>& A() {
    return C()->valueListA;
}
TArray<u32>& B() {
    return C()->valueListB;
}

void Append(TArray<u32>* list, u32 count, const u32* values, const char* what) {
    // The sum is taken in 64 bits so it cannot wrap. A batch is taken whole or not at all: at
    // 16380 values four more fit, five are dropped.
    if (u64(list->Count()) + count > CH_CLI_VALUE_LIST_MAX) {
        LogPrintfA(2, "ChCli: %s beyond %u values dropped", what, CH_CLI_VALUE_LIST_MAX);
        return;
    }
    const u32 at = list->Count();
    list->SetCount(at + count);
    if (count)
        std::memcpy(list->Ptr() + at, values, 4 * u64(count));
}

void ListAAppend(u32 count, const u32* values) {
    Append(&A(), count, values, "list A");
}
void ListBAppend(u32 count, const u32* values) {
    Append(&B(), count, values, "list B");
}
// Any non-zero selector means list B.
void ListAppendBySelector(u32 toListB, u32 count, const u32* values) {
    if (toListB)
        ListBAppend(count, values);
    else
        ListAAppend(count, values);
}

// Copies the speaker words at the time of the call, so it must run before Dialogue clears the
// fresh flag.
DialogueHeader Header(u32 kind, u32 third = 0) {
    return {kind, s_speaker, third, s_speakerFresh};
}

// Every dialogue event carries the fresh flag once, zeroed to the largest
// shape: the server names the kind, so a window may read a longer record.
template <class T>
void Dialogue(const T& e) {
    static_assert(sizeof(T) <= sizeof(DialogueAnyEvent));
    // A bare 16-byte header still goes out in a record of the union's full size, its remaining
    // bytes zero.
    alignas(DialogueAnyEvent) unsigned char record[sizeof(DialogueAnyEvent)] = {};
    std::memcpy(record, &e, sizeof e);
    Broadcast(DIALOGUE_EVENT, record);
    // Cleared after the broadcast, so a receiver calling ChCliGetSpeakerFresh meanwhile still sees
    // the same flag as in the header.
    s_speakerFresh = 0;
}

// Sends no event itself; the new speaker reaches the window with the next dialogue event.
void Speaker(u32 agent) {
    ChCliTurnTowards(C()->controlled, agent);
    s_speaker = agent;
    s_speakerFresh = 1;
}

void SpeakerText(u32 kind, const char16_t* text) {
    if (!A().Count()) {
        LogPrintfA(2, "ChCli: dialogue text without values dropped");
        return;
    }
    // The first value of list A is split off: {7, 3, 4} gives first 7, count 2 and values {3, 4}.
    // The empty check above keeps Count() - 1 from wrapping.
    const DialogueTextEvent e{Header(kind), 1.0f, A().Count() - 1, A().Ptr() + 1, text, A()[0], 0};
    Dialogue(e);
    A().Truncate(0);
}

void SpeakerEvent(u32 kind, u32 value) {
    const DialogueHeader e = Header(kind, value);
    Dialogue(e);
}

// The values come straight from the message, so list A is neither read nor emptied.
void SpeakerValues(u32 kind, u32 value, u32 count, const u32* values) {
    const DialogueValuesEvent e{Header(kind, value), count, 0, values};
    Dialogue(e);
}

void SpeakerPair(u32 kind, u32 a, u32 b) {
    const DialogueWordsEvent e{Header(kind), {a, b, 0}};
    Dialogue(e);
}

void SpeakerByte(u32 kind, u32 value) {
    const DialogueWordsEvent e{Header(kind), {value, 0, 0}};
    Dialogue(e);
}

// An empty list A is allowed here and goes out with count 0.
void SpeakerListA(u32 kind, u32 value) {
    const DialogueListEvent e{Header(kind), value, A().Count(), A().Ptr()};
    Dialogue(e);
    A().Truncate(0);
}

void SpeakerPairs(u32 kind) {
    if (kind == 10) {
        // Bit 31 of each value becomes the flag: 0x80000005 gives {5, 1}. The vector must live
        // until Dialogue returns, since the event only points to it.
        std::vector<DialoguePairEntry> pairs(A().Count());
        for (u32 i = 0; i < A().Count(); ++i)
            pairs[i] = {A()[i] & 0x7FFFFFFF, A()[i] >> 31};
        const DialoguePairsEvent e{Header(10), u32(pairs.size()), 0, pairs.data()};
        Dialogue(e);
    }
    // Emptied for other kinds as well, so their values do not run into the next dialogue message.
    A().Truncate(0);
}

void SpeakerTriple(u32 kind, u32 a, u32 b, u32 c) {
    if (kind != 12 && kind != 13)
        return;
    // Kind 13 has no third word, so c is replaced by 0.
    const DialogueWordsEvent e{Header(kind), {a, b, kind == 12 ? c : 0}};
    Dialogue(e);
}

// This and the other events sent by Broadcast directly carry no speaker and leave the fresh flag
// set for the next Dialogue call.
void DialogueValue(u32 kind, u32 value) {
    const u32 e[2] = {kind, value};
    Broadcast(DIALOGUE_EVENT_VALUE, e);
}

void DialogueKind(u32 kind) {
    Broadcast(DIALOGUE_EVENT_KIND, &kind);
}

void DialoguePair(u32 a, u32 b) {
    const u32 e[3] = {15, a, b};
    Broadcast(DIALOGUE_EVENT_PAIR, e);
}

void ListAHandOver(u32 kind) {
    const ListEvent e{kind, A().Count(), A().Ptr()};
    Broadcast(DIALOGUE_EVENT_LIST_A, &e);
    A().Truncate(0);
}

void ListsHandOver(u32 kind) {
    // The event has a single count for both lists, so lists of different lengths cannot be
    // described by it.
    if (A().Count() == B().Count()) {
        const ListsEvent e{kind, A().Count(), A().Ptr(), B().Ptr()};
        Broadcast(DIALOGUE_EVENT_LISTS, &e);
    } else {
        LogPrintfA(2, "ChCli: dialogue lists of %u and %u values dropped", A().Count(), B().Count());
    }
    // Both lists are emptied even after a mismatch, or the next hand-over would start with old
    // values.
    A().Truncate(0);
    B().Truncate(0);
}

// List B comes first in this event. Each list has its own count, so their lengths may differ.
void ListsHandOverBoth() {
    const HandOverEvent e{B().Count(), B().Ptr(), A().Count(), A().Ptr()};
    Broadcast(DIALOGUE_EVENT_HAND_OVER, &e);
    A().Truncate(0);
    B().Truncate(0);
}

void DialogueSignal() {
    Broadcast(DIALOGUE_EVENT_SIGNAL, nullptr);
}

void ListsHandOverKind(u32 kind) {
    const BothListsEvent e{kind, A().Count(), A().Ptr(), B().Count(), B().Ptr()};
    Broadcast(DIALOGUE_EVENT_BOTH, &e);
    A().Truncate(0);
    B().Truncate(0);
}

}  // namespace

u32 ChCliGetSpeaker() {
    return s_speaker;
}

u32 ChCliGetSpeakerFresh() {
    return s_speakerFresh;
}

// Fills only the text, choice and dialogue entries and leaves the rest of the table as it was.
void ChCliTextApplyOps(ChCliMsgOps* ops) {
    ops->textShow = TextShow;
    ops->textShowCoded = TextShowCoded;
    ops->textFragment = TextFragment;
    ops->chatFromPlayer = ChatFromPlayer;
    ops->chatFromAgent = ChatFromAgent;
    ops->chatFromName = ChatFromName;
    ops->chatFromPlayer2 = ChatFromPlayer2;
    ops->choiceFragment = ChoiceFragment;
    ops->agentChosen = AgentChosen;
    ops->listAAppend = ListAAppend;
    ops->listAHandOver = ListAHandOver;
    ops->listsHandOver = ListsHandOver;
    ops->agentSpeech = AgentSpeech;
    ops->agentText = AgentText;
    ops->speakerEvent = SpeakerEvent;
    ops->speaker = Speaker;
    ops->speakerText = SpeakerText;
    ops->dialogueValue = DialogueValue;
    ops->speakerValues = SpeakerValues;
    ops->speakerPair = SpeakerPair;
    ops->speakerByte = SpeakerByte;
    ops->speakerListA = SpeakerListA;
    ops->speakerPairs = SpeakerPairs;
    ops->dialogueKind = DialogueKind;
    ops->speakerTriple = SpeakerTriple;
    ops->dialoguePair = DialoguePair;
    ops->listsHandOverBoth = ListsHandOverBoth;
    ops->dialogueSignal = DialogueSignal;
    ops->listBAppend = ListBAppend;
    ops->listAppendBySelector = ListAppendBySelector;
    ops->listsHandOverKind = ListsHandOverKind;
}
