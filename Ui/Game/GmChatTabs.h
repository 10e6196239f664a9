#pragma once
// The chat window's tabs and what it composes: the tab table and its maps,
// the message limit, the composed line, the blank-line rule, the local
// commands' words and the message edit's colour and warning tip.
#include <string>

#include "Base/rtl/Types.h"

constexpr u32 GM_CHAT_TABS = 6;
constexpr u32 GM_CHAT_NO_TAB = 6;
constexpr u32 GM_CHAT_LINE_UNITS = 122;  // a composed line with its terminator
constexpr u32 GM_CHAT_NAME_CHARS = 20;  // the name edit's capacity, terminator included
constexpr u32 GM_CHAT_HOTKEY_COMMAND = 192;

struct GmChatTabRow {
    u32 page;        // tab number
    u32 visibility;  // 1 hidden while observing, 2 hidden without a guild
    u32 channel;
    char16_t prefix;
    u32 filterFlag;  // flag preference hiding the channel; 0 none
    u32 title, observerTitle;
};
// The rows in the order of the tab buttons.
const GmChatTabRow* GmChatTabTable();

u32 GmChatTabChannel(u32 tab);        // fatal for a tab above 5
char16_t GmChatChannelPrefix(u32 channel);  // 0 for a channel without one
u32 GmChatTabAction(u32 tab);         // the tab's key code; 0 for none
u32 GmChatActionTab(u32 action);      // GM_CHAT_NO_TAB for none
bool GmChatTabHidden(u32 tab, bool observing, bool guild);

// The message edit's capacity in units with its terminator (as the edit
// takes it): on tab 5 room is kept for the prefix, the name and the comma.
u32 GmChatMessageLimit(u32 tab, u32 nameLength);
// The line for a tab: typed prefixes go as typed, else the tab's prefix (and
// on tab 5 the name and a comma) go before it. Never longer than
// GM_CHAT_LINE_UNITS - 1 units.
std::u16string GmChatCompose(u32 tab, const std::u16string& message, const std::u16string& name);
// Send step 2: an empty message, or a line of blanks after its first unit.
bool GmChatIsDropped(const std::u16string& message, const std::u16string& line);

// Local commands: "/word argument". False when the text is no command;
// else the word's value in its table (-1 when unknown) and the argument.
enum GmChatCommandTable : u32 { GM_CHAT_DEV_COMMANDS, GM_CHAT_HELP_COMMANDS };
bool GmChatParseCommand(const std::u16string& text, GmChatCommandTable table, i32* value, std::u16string* argument);

// The message edit's text colour and the warning tip (100267: none).
u32 GmChatTextColour(u32 tab, u32 warnings, const std::u16string& text);
u32 GmChatWarningTip(u32 warnings);

// The window's three states and how each shows the children.
enum GmChatState : u32 { GM_CHAT_PASSIVE = 0, GM_CHAT_FULL = 1, GM_CHAT_INPUT = 2, GM_CHAT_STATE_UNSET = 3 };
struct GmChatStateLook {
    bool passiveProc;  // the window's own area lets the mouse through
    bool filters, tabs, message, name;
    u32 logInteractive;
    const char16_t* form;  // empty: no form
    u32 hint;              // message edit hint; 0 none
};
// `intro`: flag preference 47 is set on a map that is not competitive.
GmChatStateLook GmChatStateLookFor(u32 state, u32 tab, bool intro);

// What moves the window between its states.
enum GmChatEvent : u32 {
    GM_CHAT_EV_STATE_BUTTON,
    GM_CHAT_EV_COLLAPSE,    // message 64
    GM_CHAT_EV_EXPAND,      // message 67
    GM_CHAT_EV_OPEN_INPUT,  // message 68
    GM_CHAT_EV_TAB_KEY,
    GM_CHAT_EV_COMMAND_KEY,  // hotkey 192
    GM_CHAT_EV_WHISPER,
    GM_CHAT_EV_TAB_SELECTED,
    GM_CHAT_EV_INSERT,  // event 0x10000187
    GM_CHAT_EV_ESCAPE,
    GM_CHAT_EV_ENTER_SENT,
    GM_CHAT_EV_ENTER_EMPTY_NAME,
};
u32 GmChatNextState(u32 state, GmChatEvent event);
