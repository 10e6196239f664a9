// The chat window's tab table and composing: the tab maps, hidden tabs,
// the compose table, the limits that keep a line within 122 units with its
// terminator, the blank-line rule, the local commands' words and the
// message edit's colour and tip.
#include <gtest/gtest.h>

#include <string>

#include "Ui/Game/GmChatLog.h"
#include "Ui/Game/GmChatTabs.h"

namespace GmChatTabsTest {
namespace {

// Each row is checked both ways, tab to key and key back to tab, so a change to one map alone
// fails here. The tab number streamed into each check names the failing row.
TEST(GmChatTabs, MapsBetweenTabsChannelsAndKeys) {
    struct Row {
        u32 tab, channel, key;
        char16_t prefix;
    };
    const Row rows[] = {{0, 3, 49, u'!'}, {1, 0, 53, u'%'}, {2, 9, 50, u'@'},
                        {3, 11, 51, u'#'}, {4, 12, 52, u'$'}, {5, 14, 3, u'"'}};
    for (const Row& r : rows) {
        EXPECT_EQ(GmChatTabChannel(r.tab), r.channel) << r.tab;
        EXPECT_EQ(GmChatChannelPrefix(r.channel), r.prefix) << r.tab;
        EXPECT_EQ(GmChatTabAction(r.tab), r.key) << r.tab;
        EXPECT_EQ(GmChatActionTab(r.key), r.tab) << r.tab;
    }
    // 54 is one past the highest tab key, and the command hotkey opens the input without naming a
    // tab, so both give the sentinel and not a usable index.
    EXPECT_EQ(GmChatActionTab(54), GM_CHAT_NO_TAB);
    EXPECT_EQ(GmChatActionTab(GM_CHAT_HOTKEY_COMMAND), GM_CHAT_NO_TAB);
    EXPECT_EQ(GmChatChannelPrefix(7), 0);
    // Button order of the table.
    const u32 pages[] = {0, 2, 3, 4, 1, 5};
    // The index is the button's position and `page` the tab it opens: position 1 opens tab 2,
    // position 4 opens tab 1.
    for (u32 i = 0; i < GM_CHAT_TABS; ++i)
        EXPECT_EQ(GmChatTabTable()[i].page, pages[i]);
}

TEST(GmChatTabs, ObservingHidesTabs0And4AndNoGuildHides1And2) {
    for (u32 tab = 0; tab < GM_CHAT_TABS; ++tab) {
        // The arguments after the tab are observing and having a guild. Each rule is tested with
        // the other one off, so a tab hidden by the wrong condition shows up.
        EXPECT_EQ(GmChatTabHidden(tab, true, true), tab == 0 || tab == 4) << tab;
        EXPECT_EQ(GmChatTabHidden(tab, false, false), tab == 1 || tab == 2) << tab;
        EXPECT_FALSE(GmChatTabHidden(tab, false, true)) << tab;
    }
    // The table is in button order, so tab 3 sits at index 2.
    EXPECT_EQ(GmChatTabTable()[2].observerTitle, 724u);  // tab 3 while observing
}

TEST(GmChatTabs, ComposeTable) {
    struct Row {
        u32 tab;
        std::u16string message, name, line;
    };
    // Tabs 0 to 4 put one prefix before the message. Tab 5 builds quote, name, comma, message, and
    // does so even for an empty message.
    const Row rows[] = {
        {3, u"hello", u"", u"#hello"},
        {5, u"hello", u"Ann", u"\"Ann,hello"},
        {0, u"hi", u"", u"!hi"},
        {1, u"hi", u"", u"%hi"},
        {2, u"hi", u"", u"@hi"},
        {4, u"hi", u"", u"$hi"},
        {5, u"", u"Ann", u"\"Ann,"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GmChatCompose(r.tab, r.message, r.name), r.line) << r.tab;
    // Typed prefixes go as typed on every tab.
    for (const std::u16string typed : {u"!hello", u"@guild", u"/command", u"\"Ann,hi", u"#x", u"$x", u"%x"})
        for (u32 tab = 0; tab < GM_CHAT_TABS; ++tab)
            EXPECT_EQ(GmChatCompose(tab, typed, u"Bo"), typed) << tab;
}

TEST(GmChatTabs, LimitsKeepEveryLineWithin122UnitsWithItsTerminator) {
    for (u32 tab = 0; tab < GM_CHAT_TABS; ++tab)
        for (u32 name = 0; name < GM_CHAT_NAME_CHARS; ++name) {
            // The limit counts the terminator, so a full edit holds one character less. For tab 5
            // with a name of 3: 1 quote + 3 + 1 comma + 116 typed + 1 terminator = 122.
            const u32 capacity = GmChatMessageLimit(tab, name);
            const std::u16string message(capacity - 1, u'x');  // full edit
            const std::u16string line = GmChatCompose(tab, message, std::u16string(name, u'n'));
            // Equality, not an upper bound: a limit that is too small wastes room and fails as
            // well.
            EXPECT_EQ(line.size() + 1, GM_CHAT_LINE_UNITS) << tab << " " << name;
            EXPECT_EQ(line.back(), u'x');  // nothing typed was cut
        }
    // The name length counts only for tab 5. Here 122 less one prefix is 121 whatever the name;
    // the next line takes off quote, name and comma, 122 - 5 = 117.
    EXPECT_EQ(GmChatMessageLimit(0, 5), 121u);
    EXPECT_EQ(GmChatMessageLimit(5, 3), 117u);
    // Past the limits the line is cut, never longer.
    EXPECT_EQ(GmChatCompose(5, std::u16string(300, u'x'), u"Ann").size(), GM_CHAT_LINE_UNITS - 1);
}

TEST(GmChatTabs, BlankLinesAreDroppedButABlankWhisperIsSent) {
    // The rule needs both the typed text and the composed line, because a blank message is dropped
    // or sent depending on whether the line is a whisper.
    EXPECT_TRUE(GmChatIsDropped(u"", GmChatCompose(0, u"", u"")));
    EXPECT_TRUE(GmChatIsDropped(u"  \t", GmChatCompose(3, u"  \t", u"")));
    EXPECT_FALSE(GmChatIsDropped(u" ", GmChatCompose(5, u" ", u"Ann")));
    EXPECT_FALSE(GmChatIsDropped(u"x", GmChatCompose(0, u"x", u"")));
    // A typed "!" is left as it is, so the line is the same "!" that an empty message gives on tab
    // 0.
    EXPECT_TRUE(GmChatIsDropped(u"!", GmChatCompose(0, u"!", u"")));
}

TEST(GmChatTabs, CommandWords) {
    struct Row {
        std::u16string text;
        GmChatCommandTable table;
        bool command;
        // The command's number in the chosen table, shared by words that mean the same, or -1 when
        // the text starts with a slash but the word is unknown.
        i32 value;
        // What follows the word, with the spaces before it skipped and those inside it kept.
        std::u16string argument;
    };
    const Row rows[] = {
        {u"/wiki foo bar", GM_CHAT_HELP_COMMANDS, true, 0, u"foo bar"},
        {u"/WIKI", GM_CHAT_HELP_COMMANDS, true, 0, u""},
        {u"/hilfe", GM_CHAT_HELP_COMMANDS, true, 1, u""},
        {u"/\u30D8\u30EB\u30D7", GM_CHAT_HELP_COMMANDS, true, 1, u""},
        {u"/.examine   x", GM_CHAT_DEV_COMMANDS, true, 1, u"x"},
        {u"/.chatdump", GM_CHAT_DEV_COMMANDS, true, 4, u""},
        {u"/.toggleexamine", GM_CHAT_DEV_COMMANDS, true, 2, u""},
        {u"/wave", GM_CHAT_HELP_COMMANDS, true, -1, u""},
        {u"/", GM_CHAT_HELP_COMMANDS, true, -1, u""},
        {u"wiki", GM_CHAT_HELP_COMMANDS, false, -1, u""},
    };
    for (const Row& r : rows) {
        // -7 is not a result in any row, so a command that leaves the value unwritten fails.
        i32 value = -7;
        std::u16string argument;
        EXPECT_EQ(GmChatParseCommand(r.text, r.table, &value, &argument), r.command);
        // For text without a slash only the return value is checked; the two outputs are not
        // compared.
        if (r.command) {
            EXPECT_EQ(value, r.value);
            EXPECT_EQ(argument, r.argument);
        }
    }
}

TEST(GmChatTabs, EditColourAndWarningTip) {
    EXPECT_EQ(GmChatTextColour(3, 0, u"hi"), GmChatChannelTextColour(11));
    EXPECT_EQ(GmChatTextColour(1, 0, u"hi"), GmChatChannelTextColour(0));
    EXPECT_EQ(GmChatTextColour(2, 0, u"hi"), GmChatChannelTextColour(9));
    EXPECT_EQ(GmChatTextColour(4, 0, u"hi"), GmChatChannelTextColour(12));
    // Tabs 5 and 0 take their channel's accent colour, while tabs 1 to 4 take its text colour.
    EXPECT_EQ(GmChatTextColour(5, 0, u"hi"), GmChatChannelAccentColour(14));
    EXPECT_EQ(GmChatTextColour(0, 0, u"hi"), GmChatChannelAccentColour(3));
    // A warning, here 2, or a leading slash replaces the tab's own colour: tab 3 belongs to
    // channel 11 but shows channel 3's accent.
    EXPECT_EQ(GmChatTextColour(3, 2, u"hi"), GmChatChannelAccentColour(3));
    EXPECT_EQ(GmChatTextColour(3, 0, u"/wiki"), GmChatChannelAccentColour(3));
    EXPECT_EQ(GmChatWarningTip(0), 100267u);
    // Several bits can be set at once, but one tip is shown: 2 and 4 each win over 8. Bit 1 alone
    // gives the same tip as no warning.
    EXPECT_EQ(GmChatWarningTip(2 | 8), 715u);
    EXPECT_EQ(GmChatWarningTip(4 | 8), 713u);
    EXPECT_EQ(GmChatWarningTip(8), 714u);
    EXPECT_EQ(GmChatWarningTip(1), 100267u);
}

}  // namespace
}  // namespace GmChatTabsTest

namespace GmChatTabsTest {
namespace {

TEST(GmChatTabs, StateMachineFromEveryState) {
    // Rows: event, then the state reached from passive, full and input-only.
    struct Row {
        GmChatEvent event;
        // Indexed by the starting state. EXPAND with {1, 1, 2} opens the full window from passive
        // but leaves input-only as it is.
        u32 to[3];
    };
    // Only the state button and COLLAPSE leave the full state; Escape and Enter close the
    // input-only state but keep the full window open.
    const Row rows[] = {
        {GM_CHAT_EV_STATE_BUTTON, {1, 0, 0}},   {GM_CHAT_EV_COLLAPSE, {0, 0, 0}},
        {GM_CHAT_EV_EXPAND, {1, 1, 2}},         {GM_CHAT_EV_OPEN_INPUT, {2, 1, 2}},
        {GM_CHAT_EV_TAB_KEY, {2, 1, 2}},        {GM_CHAT_EV_COMMAND_KEY, {2, 1, 2}},
        {GM_CHAT_EV_WHISPER, {2, 1, 2}},        {GM_CHAT_EV_TAB_SELECTED, {2, 1, 2}},
        {GM_CHAT_EV_INSERT, {1, 1, 2}},         {GM_CHAT_EV_ESCAPE, {0, 1, 0}},
        {GM_CHAT_EV_ENTER_SENT, {0, 1, 0}},     {GM_CHAT_EV_ENTER_EMPTY_NAME, {0, 1, 0}},
    };
    for (const Row& r : rows)
        for (u32 from = 0; from < 3; ++from)
            EXPECT_EQ(GmChatNextState(from, r.event), r.to[from]) << "event " << r.event << " from " << from;
}

TEST(GmChatTabs, EachStateShowsItsChildren) {
    // Tab 5 and a true last argument can each bring a hint in the other states, and tab 5 the name
    // edit, so this shows that passive suppresses both.
    const GmChatStateLook passive = GmChatStateLookFor(GM_CHAT_PASSIVE, 5, true);
    EXPECT_TRUE(passive.passiveProc);
    EXPECT_FALSE(passive.filters || passive.tabs || passive.message || passive.name);
    EXPECT_EQ(passive.logInteractive, 0u);
    EXPECT_EQ(std::u16string(passive.form), u"");
    EXPECT_EQ(passive.hint, 0u);

    const GmChatStateLook full = GmChatStateLookFor(GM_CHAT_FULL, 3, false);
    EXPECT_FALSE(full.passiveProc);
    EXPECT_TRUE(full.filters && full.tabs && full.message);
    EXPECT_FALSE(full.name);
    EXPECT_EQ(full.logInteractive, 1u);
    EXPECT_EQ(std::u16string(full.form), u"GmChat-MessageOnly");
    EXPECT_EQ(full.hint, 0u);
    // The same state and tab as above; only the last argument changes the hint from 0 to 728.
    EXPECT_EQ(GmChatStateLookFor(GM_CHAT_FULL, 3, true).hint, 728u);

    // Input-only mixes the other two: the log behaves as in passive, the tabs and edits show as in
    // full, and the filters stay away. Tab 5 adds the name edit and its own hint.
    const GmChatStateLook input = GmChatStateLookFor(GM_CHAT_INPUT, 5, false);
    EXPECT_TRUE(input.passiveProc);
    EXPECT_FALSE(input.filters);
    EXPECT_TRUE(input.tabs && input.message && input.name);
    EXPECT_EQ(input.logInteractive, 0u);
    EXPECT_EQ(std::u16string(input.form), u"GmChat-NameAndMessage");
    EXPECT_EQ(input.hint, 729u);
}

}  // namespace
}  // namespace GmChatTabsTest
