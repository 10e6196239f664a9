#pragma once
// Server texts joined from fragments and handed over by a closing message
// (chat lines, lines of agents, system lines), the value lists the dialogue
// messages hand to the dialogue window with the current speaker, and the
// texts passed straight to the interface.
//
// Server data: a closing message without fragments, an invalid coded
// string, 198 with an empty list A and 134 with lists of different lengths
// are logged and dropped; buffers and lists stop at their bounds (the
// message that would pass one is dropped with a line).
#include "Base/rtl/Types.h"
#include "Text/TextCoded.h"

struct ChCliMsgOps;

// Longest joined text and value lists: sixteen times the longest text the
// chat window shows (1024 units), and as many values.
constexpr u32 CH_CLI_TEXT_UNITS_MAX = 16 * 1024;
constexpr u32 CH_CLI_VALUE_LIST_MAX = 16 * 1024;

// Game events.
constexpr u32 TEXT_EVENT_SHOW = 0x10000028;         // the text itself
constexpr u32 TEXT_EVENT_SHOW_CODED = 0x10000029;   // TextShowCodedEvent
constexpr u32 TEXT_EVENT_SPEECH = 0x1000000C;       // AgentSpeechEvent
constexpr u32 TEXT_EVENT_AGENT_TEXT = 0x10000017;   // AgentTextEvent
constexpr u32 TEXT_EVENT_CHAT = 0x1000007E;         // ChatLineEvent
constexpr u32 TEXT_EVENT_CHAT_AGENT = 0x1000007F;   // ChatAgentEvent
constexpr u32 TEXT_EVENT_CHAT_NAME = 0x10000080;    // ChatNameEvent
constexpr u32 TEXT_EVENT_CHAT_PLAYER = 0x10000081;  // ChatPlayerEvent
constexpr u32 TEXT_EVENT_CHOICE = 0x100000A3;       // ChoiceEvent
constexpr u32 DIALOGUE_EVENT = 0x100000B2;          // DialogueHeader and what follows
constexpr u32 DIALOGUE_EVENT_VALUE = 0x100000B3;    // {byte, u32}
constexpr u32 DIALOGUE_EVENT_LIST_A = 0x100000B5;   // ListEvent
constexpr u32 DIALOGUE_EVENT_LISTS = 0x100000B6;    // ListsEvent
constexpr u32 DIALOGUE_EVENT_BOTH = 0x100000B7;     // BothListsEvent
constexpr u32 DIALOGUE_EVENT_KIND = 0x100000B8;     // {byte}
constexpr u32 DIALOGUE_EVENT_PAIR = 0x100000B9;     // {15, a, b}
constexpr u32 DIALOGUE_EVENT_HAND_OVER = 0x10000052;  // HandOverEvent
constexpr u32 DIALOGUE_EVENT_SIGNAL = 0x10000053;   // no payload

struct TextShowCodedEvent {
    const char16_t* code;  // null when empty
    const char16_t* text;  // null when empty
    u32 flag;
    float minusOne;
    u32 value;
};
struct AgentSpeechEvent {
    u32 agent;
    const char16_t* name;
    const char16_t* text;
    u32 flag;
};
struct AgentTextEvent {
    u32 agent;
    const char16_t* text;
};
struct ChatLineEvent {
    u32 channel;
    const TextWord* text;
};
struct ChatAgentEvent {
    u32 channel;
    const TextWord* text;
    const char16_t* code;
    u32 agent;
    u32 zero;
};
struct ChatNameEvent {
    u32 channel;
    const TextWord* text;
    const char16_t* name;
    const char16_t* code;
};
struct ChatPlayerEvent {
    u32 channel;
    const TextWord* text;
    u32 player;
};
struct ChoiceEvent {
    u32 one;
    u32 agent;
    const char16_t* text;  // null when no choice text came
};

// Every dialogue event starts with this; `third` is 0 but for 196 and 200.
struct DialogueHeader {
    u32 kind;
    u32 speaker;
    u32 third;
    u32 fresh;
};
// The records carry no padding (a reserved word instead): the character
// client hands each over zeroed to the size of the largest, so a window
// reading the fields of its service kind reads defined words whatever
// shape the server chose.
struct DialogueTextEvent {  // 198
    DialogueHeader h;
    float one;
    u32 count;  // list A's values after the first
    const u32* values;
    const char16_t* text;
    u32 first;
    u32 reserved;
};
struct DialogueValuesEvent {  // 200
    DialogueHeader h;
    u32 count;
    u32 reserved;
    const u32* values;
};
struct DialogueListEvent {  // 203
    DialogueHeader h;
    u32 value;
    u32 count;
    const u32* values;
};
struct DialoguePairEntry {
    u32 value;
    u32 flag;
};
struct DialoguePairsEvent {  // 204
    DialogueHeader h;
    u32 count;
    u32 reserved;
    const DialoguePairEntry* pairs;
};
struct DialogueWordsEvent {  // 201, 202, 206: up to three words after the header
    DialogueHeader h;
    u32 words[3];
};
static_assert(sizeof(DialogueTextEvent) == 32 + 2 * sizeof(void*));
static_assert(sizeof(DialogueValuesEvent) == 24 + sizeof(void*) && sizeof(DialogueListEvent) == 24 + sizeof(void*) &&
              sizeof(DialoguePairsEvent) == 24 + sizeof(void*) && sizeof(DialogueWordsEvent) == 28);
// The size every dialogue event is handed over in.
union DialogueAnyEvent {
    DialogueHeader h;
    DialogueTextEvent text;
    DialogueValuesEvent values;
    DialogueListEvent list;
    DialoguePairsEvent pairs;
    DialogueWordsEvent words;
};
struct ListEvent {
    u32 kind;
    u32 count;
    const u32* values;
};
struct ListsEvent {
    u32 kind;
    u32 count;
    const u32* a;
    const u32* b;
};
struct BothListsEvent {
    u32 kind;
    u32 countA;
    const u32* a;
    u32 countB;
    const u32* b;
};
struct HandOverEvent {
    u32 countB;
    const u32* b;
    u32 countA;
    const u32* a;
};

// The process-wide speaker words.
u32 ChCliGetSpeaker();
u32 ChCliGetSpeakerFresh();

// The text, choice and dialogue handlers into the character message table.
void ChCliTextApplyOps(ChCliMsgOps* ops);
