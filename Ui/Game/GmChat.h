#pragma once
// The chat window (HUD child 12 "Chat"): the log, the tabs that choose the
// channel, the filter buttons, the message and whisper-name edits and the
// state button; it composes the line, runs the local commands and hands the
// rest to the chat client.
#include "Engine/Frame/Fr.h"
#include "Text/TextCoded.h"

// Children of the window.
enum : u32 {
    GM_CHAT_CHILD_STATE_BUTTON = 0,
    GM_CHAT_CHILD_MESSAGE = 1,
    GM_CHAT_CHILD_NAME = 2,
    GM_CHAT_CHILD_FILTERS = 3,
    GM_CHAT_CHILD_LOG = 4,
    GM_CHAT_CHILD_TABS = 5,
};
// Class messages the game view sends.
enum : u32 {
    GM_CHAT_MSG_COLLAPSE = 64,
    GM_CHAT_MSG_FOCUS = 65,
    GM_CHAT_MSG_IS_PASSIVE = 66,  // lparam: u32*
    GM_CHAT_MSG_EXPAND = 67,
    GM_CHAT_MSG_OPEN_INPUT = 68,
    GM_CHAT_MSG_WHISPER = 69,  // wparam: const char16_t* or null
};
// Events the window listens to.
enum : u32 {
    GM_CHAT_EVENT_GUILD_SET = 0x100000C8,
    GM_CHAT_EVENT_GUILD_CLEARED = 0x100000C9,
    GM_CHAT_EVENT_FLAG_CHANGED = 0x1000013D,  // wparam: const u32[2] {index, value}
    GM_CHAT_EVENT_INSERT = 0x10000187,        // wparam: const char16_t*
    GM_CHAT_EVENT_EXAMINE = 0x1000018F,
    GM_CHAT_EVENT_TOGGLE_EXAMINE = 0x10000190,
    GM_CHAT_EVENT_HELP = 0x10000194,
};
constexpr u32 GM_CHAT_VALUE_STATE = 1;  // `ChatState`
constexpr u32 GM_CHAT_VALUE_TAB = 2;    // `ChatTab`
constexpr u32 GM_CHAT_FLAG_INTRO = 47;
constexpr u32 GM_CHAT_WIKI_ADDRESS = 20;
constexpr u32 GM_CHAT_INSERT_UNITS = 120;
constexpr u32 GM_CHAT_INSERT_REFUSED_TEXT = 63457;
constexpr u32 GM_CHAT_TAB_ART = 134756;    // a tab button's highlight, corners of 32
constexpr u32 GM_CHAT_STATE_ART = 143014;  // the state button's two pictures, 40 x 32

// What the window reads and calls outside the frame system. The defaults
// call the chat, mission and agent-view clients, the preferences and the
// browser; null restores them.
struct GmChatNeighbours {
    void (*send)(const char16_t* line, u32 targetAgent);
    void (*post)(u32 channel, const TextWord* coded);
    u32 (*observing)();
    u32 (*developer)();     // mission flag 3
    u32 (*instanceType)();  // 0: not competitive
    u32 (*unrestricted)();  // the map's chat allows every character class
    i32 (*region)();
    u32 (*selectedAgent)();
    u32 (*target)();
    void (*openAddress)(const char* url);
    void (*dump)();
    u32 (*getFlag)(u32 index);
    void (*setFlag)(u32 index, u32 value);
    u32 (*getValue)(u32 index);
    void (*setValue)(u32 index, u32 value);
};
const GmChatNeighbours* GmChatDefaultNeighbours();
void GmChatSetNeighbours(const GmChatNeighbours* n);

u32 GmChatFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmChatEditFilterProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmChatFiltersProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmChatPageProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmChatTabButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmChatBtnProc(const FrMessage* msg, FrParam wparam, FrParam lparam);
u32 GmChatPassiveProc(const FrMessage* msg, FrParam wparam, FrParam lparam);

// The window's state and tab, for the game view and tests.
u32 GmChatGetState(FrHandle chat);
u32 GmChatGetTab(FrHandle chat);
u32 GmChatGetWarnings(FrHandle chat);
