#pragma once
// Communication texts: the player's chat lines and slash commands to the
// game server (message 103), the line the game server asks to have
// forwarded to the login server (message 263), the one way client modules
// put a line into the chat window, and the texts of communication result
// codes. Module-global state on the interactive thread; no context slot.
#include "Text/TextCoded.h"

constexpr u32 COMM_MSG_SEND_TEXT = 103;
constexpr u32 COMM_MSG_FORWARD_TEXT = 263;
// Sent texts kept for message 263.
constexpr u32 COMM_TEXT_RING = 16;
// Units of a text that travel in message 103 (its string area holds 138).
constexpr u32 COMM_TEXT_WIRE_AREA = 138;
constexpr u32 COMM_TEXT_WIRE_UNITS = COMM_TEXT_WIRE_AREA - 1;

// A chat line for the chat window: {channel, text}; the text lives only
// during the broadcast.
constexpr u32 COMM_EVENT_CHAT = 0x1000007E;
struct CommChatEvent {
    u32 channel;
    const TextWord* text;
};

// Keeps the whole text in the ring and sends its first 137 units with the
// target agent (0: none). Needs the game connection.
void CommCliSendText(const char16_t* text, u32 targetAgent);
// Player-number arguments (codes 13 to 15) become the players' names, then
// the line is broadcast. The text must be a valid coded string.
void CommCliPostText(u32 channel, const TextWord* coded);
// Empties the ring; the next index stays.
void CommCliFreeTexts();
// Empties the ring and starts it again at index 0.
void CommCliReset();
// The text id of a communication result code, 0 for none.
u32 CommText(u32 resultCode);

// The ring's slot `index` (null when empty) and the next index, for the
// windows' tests and diagnostics.
const char16_t* CommCliSentText(u32 index);
u32 CommCliNextIndex();

// Joins messages 103 and 263 to the game channel.
void CommCliMsgRegister();
