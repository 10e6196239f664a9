// The chat window's tab table and the line it composes.
#include "Ui/Game/GmChatTabs.h"

#include <iterator>

#include "Base/rtl/Assert.h"
#include "Base/rtl/TokenTable.h"
#include "Ui/Game/GmChatLog.h"

namespace {

// Lookup and text rules for a six-tab chat input: a tab number leads to a channel, prefix, key
// code, colour and visibility, and typed text becomes either the line to send or a local command.
// Tabs are addressed by page number, while the rows here stand in button order, so a row is found
// by comparing its page or channel, not by index. Composing goes from tab to channel to prefix,
// and the message limit leaves just the room that line needs. The window state is passed in and
// its successor returned; only the command tables persist, built on first use.
constexpr GmChatTabRow kTabs[GM_CHAT_TABS] = {
    {0, 1, 3, u'!', 8, 722, 722},   {2, 2, 9, u'@', 7, 723, 723},      {3, 0, 11, u'#', 9, 725, 724},
    {4, 1, 12, u'$', 10, 726, 726}, {1, 2, 0, u'%', 4, 16194, 16194}, {5, 0, 14, u'"', 0, 727, 727},
};
// Indexed by page number, so it must agree with the page and channel columns above: page 1 is the
// fifth row there with channel 0, hence entry 1 is 0 here.
constexpr u32 kTabChannel[GM_CHAT_TABS] = {3, 0, 9, 11, 12, 14};
constexpr u32 kTabAction[GM_CHAT_TABS] = {49, 53, 50, 51, 52, 3};
constexpr u32 kWhisperTab = 5;

bool IsBlank(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32;
}

bool TypedPrefix(char16_t c) {
    switch (c) {
    case u'!':
    case u'"':
    case u'#':
    case u'$':
    case u'%':
    case u'/':
    case u'@': return true;
    default: return false;
    }
}

const TokenTable& Commands(GmChatCommandTable which) {
    static const TokenPair kDev[] = {{u".examine", 1}, {u".toggleexamine", 2}, {u".chatDump", 4}};
    static const TokenPair kHelp[] = {
        {u"wiki", 0},    {u"help", 1},  {u"\uB3C4\uC6C0", 1}, {u"\uB3C4\uC6C0\uC918", 1},
        {u"aide", 1},    {u"hilfe", 1}, {u"aiuto", 1},        {u"ayuda", 1},
        {u"\u5E6B\u52A9", 1}, {u"\u5E2E\u52A9", 1}, {u"\u30D8\u30EB\u30D7", 1}, {u"pomoc", 1},
    };
    static TokenTable tables[2];
    // The static initialiser runs once, on the first lookup, so both tables are filled before
    // either is returned and no separate setup call is needed.
    static const bool ready = [] {
        TokenTableInit(&tables[0], u32(std::size(kDev)), kDev);
        TokenTableInit(&tables[1], u32(std::size(kHelp)), kHelp);
        return true;
    }();
    (void)ready;
    return tables[which == GM_CHAT_DEV_COMMANDS ? 0 : 1];
}

}  // namespace

const GmChatTabRow* GmChatTabTable() {
    return kTabs;
}

u32 GmChatTabChannel(u32 tab) {
    ASSERT_MSG(tab < GM_CHAT_TABS, "GmChat: no such tab");
    return kTabChannel[tab];
}

char16_t GmChatChannelPrefix(u32 channel) {
    for (const GmChatTabRow& row : kTabs)
        if (row.channel == channel)
            return row.prefix;
    return 0;
}

u32 GmChatTabAction(u32 tab) {
    return tab < GM_CHAT_TABS ? kTabAction[tab] : 0;
}

u32 GmChatActionTab(u32 action) {
    for (u32 tab = 0; tab < GM_CHAT_TABS; ++tab)
        if (kTabAction[tab] == action)
            return tab;
    return GM_CHAT_NO_TAB;
}

bool GmChatTabHidden(u32 tab, bool observing, bool guild) {
    for (const GmChatTabRow& row : kTabs)
        if (row.page == tab)
            return ((row.visibility & 1) && observing) || ((row.visibility & 2) && !guild);
    // A number without a row, such as GM_CHAT_NO_TAB, counts as hidden.
    return true;
}

u32 GmChatMessageLimit(u32 tab, u32 nameLength) {
    if (tab != kWhisperTab)
        return GM_CHAT_LINE_UNITS - 1;
    // A name of 19 or more units counts as 19, the length GmChatCompose cuts it to. The limit is
    // then 122 - 21 = 101, or 100 units of text: prefix 1, name 19, comma 1 and text 100 make 121,
    // the longest line allowed.
    const u32 name = nameLength < GM_CHAT_NAME_CHARS ? nameLength : GM_CHAT_NAME_CHARS - 1;
    return GM_CHAT_LINE_UNITS - (name + 2);
}

std::u16string GmChatCompose(u32 tab, const std::u16string& message, const std::u16string& name) {
    ASSERT_MSG(tab < GM_CHAT_TABS, "GmChat: no such tab");
    std::u16string line;
    // A typed prefix overrides the tab: "#hi" on tab 5 stays "#hi", and the name is left out.
    if (!message.empty() && TypedPrefix(message[0])) {
        line = message;
    } else {
        line.push_back(GmChatChannelPrefix(GmChatTabChannel(tab)));
        if (tab == kWhisperTab) {
            line += name.substr(0, GM_CHAT_NAME_CHARS - 1);
            line.push_back(u',');
        }
        line += message;
    }
    // The edits' limits keep lines within this; a longer one is cut.
    if (line.size() > GM_CHAT_LINE_UNITS - 1)
        line.resize(GM_CHAT_LINE_UNITS - 1);
    return line;
}

bool GmChatIsDropped(const std::u16string& message, const std::u16string& line) {
    if (message.empty())
        return true;
    // Unit 0 is the prefix, so a lone "!" is dropped as well.
    for (size_t i = 1; i < line.size(); ++i)
        if (!IsBlank(line[i]))
            return false;
    return true;
}

bool GmChatParseCommand(const std::u16string& text, GmChatCommandTable table, i32* value, std::u16string* argument) {
    if (text.empty() || text[0] != u'/')
        return false;
    size_t end = 1;
    // The word ends at the first blank or after 122 units. "/wiki  war horn" gives the word
    // "wiki", the argument "war horn" and, from the help table, the value 0.
    while (end < text.size() && !IsBlank(text[end]) && end - 1 < GM_CHAT_LINE_UNITS)
        ++end;
    const std::u16string word = text.substr(1, end - 1);
    size_t arg = end;
    while (arg < text.size() && IsBlank(text[arg]))
        ++arg;
    *argument = text.substr(arg);
    *value = -1;
    if (word.empty() || !TokenTableFind(&Commands(table), word.c_str(), value))
        *value = -1;
    return true;
}

u32 GmChatTextColour(u32 tab, u32 warnings, const std::u16string& text) {
    // Tested before the tab, so a warning or a command has the same colour on each tab.
    if (warnings || (!text.empty() && text[0] == u'/'))
        return GmChatChannelAccentColour(3);
    switch (tab) {
    case 0: return GmChatChannelAccentColour(3);
    case 1: return GmChatChannelTextColour(0);
    case 2: return GmChatChannelTextColour(9);
    case 3: return GmChatChannelTextColour(11);
    case 4: return GmChatChannelTextColour(12);
    case 5: return GmChatChannelAccentColour(14);
    default: ASSERT_MSG(false, "GmChat: no such tab"); return GmChatChannelAccentColour(3);
    }
}

u32 GmChatWarningTip(u32 warnings) {
    // The first matching bit wins: warnings of 6 give 715, not 713.
    if (warnings & 2)
        return 715;
    if (warnings & 4)
        return 713;
    if (warnings & 8)
        return 714;
    return 100267;
}

GmChatStateLook GmChatStateLookFor(u32 state, u32 tab, bool intro) {
    // Returns before the tab is checked, so a passive window needs no valid tab.
    if (state == GM_CHAT_PASSIVE)
        return {true, false, false, false, false, 0, u"", 0};
    ASSERT_MSG(state <= GM_CHAT_INPUT, "GmChat: no such state");
    ASSERT_MSG(tab < GM_CHAT_TABS, "GmChat: no such tab");
    const bool whisper = tab == kWhisperTab;
    const bool full = state == GM_CHAT_FULL;
    return {!full,
            full,
            true,
            true,
            whisper,
            full ? 1u : 0u,
            whisper ? u"GmChat-NameAndMessage" : u"GmChat-MessageOnly",
            whisper ? 729u : intro ? 728u : 0u};
}

u32 GmChatNextState(u32 state, GmChatEvent event) {
    switch (event) {
    case GM_CHAT_EV_STATE_BUTTON:
        ASSERT_MSG(state <= GM_CHAT_INPUT, "GmChat: no such state");
        return state == GM_CHAT_PASSIVE ? GM_CHAT_FULL : GM_CHAT_PASSIVE;
    case GM_CHAT_EV_COLLAPSE: return GM_CHAT_PASSIVE;
    case GM_CHAT_EV_EXPAND:
    case GM_CHAT_EV_INSERT: return state == GM_CHAT_PASSIVE ? GM_CHAT_FULL : state;
    case GM_CHAT_EV_OPEN_INPUT:
    case GM_CHAT_EV_TAB_KEY:
    case GM_CHAT_EV_COMMAND_KEY:
    case GM_CHAT_EV_WHISPER:
    case GM_CHAT_EV_TAB_SELECTED: return state == GM_CHAT_PASSIVE ? GM_CHAT_INPUT : state;
    // Only the input state closes again on these; a window opened in full stays open.
    case GM_CHAT_EV_ESCAPE:
    case GM_CHAT_EV_ENTER_SENT:
    case GM_CHAT_EV_ENTER_EMPTY_NAME: return state == GM_CHAT_INPUT ? GM_CHAT_PASSIVE : state;
    }
    return state;
}
