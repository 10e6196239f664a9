// The chat window as a frame: what goes out on Enter from each tab, the
// state machine with its focus and enables, the tabs hidden by observing and
// by the guild, the character check's marks and tips, inserting, the
// history keys, the local commands, the filter buttons, the name edit's
// completion, and the lines on the loopback game server.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Chat/CommCli.h"
#include "Client/ChatApi/CtApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrKey.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmChatTabs.h"
#include "tests/Client/ChatApi/CtTestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace gmchattest {
namespace {

using namespace ctltest;

// Holds what the window sent out and what it is told about the game. The callbacks in Scripted()
// capture nothing, so they reach this state through the global `g`.
struct Fakes {
    // Grows in step with `targets`, one entry in each per send, so a test that pairs them by index
    // must clear both.
    std::vector<std::string> sent;
    std::vector<u32> targets;
    // One number per post: channel * 100000, plus 1 if the coded text is not empty. A text on
    // channel 7 is 700001, and dividing by 100000 gives the channel back.
    std::vector<u32> posts;
    std::vector<std::string> addresses;
    u32 observing = 0, developer = 0, instanceType = 0, unrestricted = 0;
    i32 region = 0;
    u32 selected = 0, target = 0, dumps = 0;
    u32 flags[100] = {};
    u32 values[8] = {};
    u32 valueWrites = 0;
};
Fakes g;

// The callbacks are matched to the fields of GmChatNeighbours by position, so their order must
// follow that type. The table is static because the window keeps using it after this returns; it
// never changes, and tests steer it through `g`.
const GmChatNeighbours* Scripted() {
    static const GmChatNeighbours n = {
        [](const char16_t* line, u32 target) {
            g.sent.push_back(Narrow(line));
            g.targets.push_back(target);
        },
        [](u32 channel, const TextWord* coded) { g.posts.push_back(channel * 100000 + u32(coded[0] == 0 ? 0 : 1)); },
        [] { return g.observing; },
        [] { return g.developer; },
        [] { return g.instanceType; },
        [] { return g.unrestricted; },
        [] { return g.region; },
        [] { return g.selected; },
        [] { return g.target; },
        [](const char* url) { g.addresses.push_back(url); },
        [] { ++g.dumps; },
        [](u32 i) { return i < 100 ? g.flags[i] : 0u; },
        [](u32 i, u32 v) {
            // Writes past the array are ignored and reads past it give 0, so an index outside the
            // range cannot damage other fields.
            if (i < 100)
                g.flags[i] = v;
        },
        [](u32 i) { return i < 8 ? g.values[i] : 0u; },
        [](u32 i, u32 v) {
            ++g.valueWrites;
            if (i < 8)
                g.values[i] = v;
        },
    };
    return &n;
}

// Key codes for Key, KeyDown and KeyUp. Pressing kSlashKey counts as the command hotkey only while
// Hotkey() has it bound so.
enum : u32 { kSlashKey = 70, kEscape = 9, kEnter = 20, kTabKey = 22, kUp = 31, kDown = 28 };

// The window is not created in SetUp. It reads the stored state, tab and flags when it opens, so a
// test fills `g` and `fake` first and then calls Open().
class ChatTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Flags, values and recorded lines of the previous test must not reach this one.
        g = Fakes{};
        GmChatSetNeighbours(Scripted());
        CtChatEditStart();
        parent = Parent();
    }
    void TearDown() override {
        // The frames go first, while the neighbours and the chat edit they use are still in place.
        FrFrameDestroy(parent);
        FrContentTick(0);
        CtChatEditStop();
        GmChatSetNeighbours(nullptr);
        CtlTest::TearDown();
    }

    // Creates the window under `parent` and keeps it in `chat`, which the other helpers read, so
    // it has to run before them.
    FrHandle Open() {
        chat = FrFrameCreate(parent, 0, 12, GmChatFrameProc, 0, u"Chat");
        FrFrameSetRect(chat, {0, 0}, {600, 400});
        Deliver();
        return chat;
    }
    // Looked up on every call, not kept, so a caller gets the child that exists now.
    FrHandle Child(u32 id) { return FrFrameGetChild(chat, id); }
    FrHandle Msg() { return Child(GM_CHAT_CHILD_MESSAGE); }
    FrHandle NameEdit() { return Child(GM_CHAT_CHILD_NAME); }
    std::string Text(FrHandle edit) {
        // 200 units leave room above the 122 of the longest line.
        char16_t buf[200] = {};
        CtlEditGetText(edit, 200, buf);
        return Narrow(buf);
    }
    u32 State() { return GmChatGetState(chat); }
    u32 Tab() { return GmChatGetTab(chat); }
    // The input opened as the game view opens it, on a tab.
    void OpenInput() {
        // The message edit is disabled in the passive state, so the state has to change before the
        // focus is asked for.
        FrFrameSend(chat, GM_CHAT_MSG_OPEN_INPUT, 0, 0);
        FrFrameSend(chat, GM_CHAT_MSG_FOCUS, 0, 0);
    }
    // Typed into an edit (the message edit by default), which gets the
    // focus, as characters.
    void Type(const std::u16string& text, FrHandle edit = 0) {
        edit = edit ? edit : Msg();
        FrFrameSetFocus(edit);
        // Typing replaces the old text. The characters then arrive one by one as input events, the
        // path on which completion and the character check are tested.
        CtlEditSetText(edit, u"");
        for (char16_t c : text) {
            const FrKeyEvent ch{c, 0, 0};
            FrOnKeyEvent(13, &ch, sizeof ch);
        }
        Deliver();
    }
    // A hotkey of the window, pressed with no edit focused: a tab's key with
    // Shift, or the key bound to the command hotkey.
    void Hotkey(u32 code) {
        // With a focused edit that already holds text, a tab's key would type its character and
        // not select the tab.
        FrFrameSetFocus(0);
        if (code == GM_CHAT_HOTKEY_COMMAND) {
            u32 table[FR_KEY_COUNT];
            FrKeyGetBindings(FR_KEY_COUNT, table);
            // Bindings are set as a whole table, so the current one is read, one entry changed and
            // all of it written back. After the press the entry gets its own key code again, not
            // the value it had before.
            table[kSlashKey] = GM_CHAT_HOTKEY_COMMAND;
            FrKeySetBindings(FR_KEY_COUNT, table);
            Key(kSlashKey);
            table[kSlashKey] = kSlashKey;
            FrKeySetBindings(FR_KEY_COUNT, table);
        } else {
            Key(code, 4);
        }
    }
    // Sends the parent the notification of a selected page directly, without simulating a mouse
    // click on the strip.
    void ClickTab(u32 tab) { FrFrameNotifyParent(Child(GM_CHAT_CHILD_TABS), CTL_PAGE_SELECTED, tab, 0); }
    void PressStateButton() { FrFrameSend(Child(GM_CHAT_CHILD_STATE_BUTTON), CTL_BTN_MSG_CLICK, 0, 0); }

    FrHandle parent = 0, chat = 0;
    cttest::Fake fake;
};

TEST_F(ChatTest, EnterSendsTheComposedLineFromEachTab) {
    struct Row {
        u32 tab;
        std::u16string typed, name;
        const char* sent;  // null: dropped
    };
    const Row rows[] = {
        {3, u"hello", u"", "#hello"},
        {0, u"!hello", u"", "!hello"},
        {3, u"@guild", u"", "@guild"},
        {1, u"/command", u"", "/command"},
        {2, u"\"Bob,hi", u"", "\"Bob,hi"},
        {5, u"hello", u"Ann", "\"Ann,hello"},
        {5, u"  ", u"Ann", "\"Ann,  "},
        {0, u"   ", u"", nullptr},
        {4, u"", u"", nullptr},
    };
    Open();
    for (const Row& r : rows) {
        g.sent.clear();
        // Taken anew for each row, since the lines sent by earlier rows stay in the history.
        const u32 history = CtChatEditHistoryCount();
        CtlEditSetText(NameEdit(), r.name.c_str());
        FrFrameSend(chat, GM_CHAT_MSG_OPEN_INPUT, 0, 0);
        // Tab 5 is reached by the whisper message, which also fills the name edit; the other tabs
        // are reached by their keys.
        if (r.tab == 5)
            FrFrameSend(chat, GM_CHAT_MSG_WHISPER, FrParam(r.name.c_str()), 0);
        else
            Hotkey(GmChatTabAction(r.tab));
        ASSERT_EQ(Tab(), r.tab);
        FrFrameSetFocus(Msg());
        Type(r.typed);
        KeyDown(kEnter);
        KeyUp(kEnter);
        if (r.sent) {
            ASSERT_EQ(g.sent.size(), 1u) << r.sent;
            EXPECT_EQ(g.sent[0], r.sent);
            // A sent line adds one history entry. A dropped one must add none, or the up key would
            // bring back blanks.
            EXPECT_EQ(CtChatEditHistoryCount(), history + 1) << r.sent;
        } else {
            EXPECT_TRUE(g.sent.empty()) << r.tab;
            EXPECT_EQ(CtChatEditHistoryCount(), history) << r.tab;
        }
        // Sent or dropped, the edit is cleared and the input closed.
        EXPECT_EQ(Text(Msg()), "");
        EXPECT_EQ(State(), GM_CHAT_PASSIVE);
        EXPECT_EQ(FrGetFocusFrame(), FrHandle(0));
    }
}

TEST_F(ChatTest, TheFirstSendStoresTheTabAndTheIntroductionEnds) {
    g.flags[GM_CHAT_FLAG_INTRO] = 1;
    g.values[GM_CHAT_VALUE_TAB] = 3;
    Open();
    // The stored state is 0, which alone would open the window passive, so the input state here
    // comes from the flag.
    EXPECT_EQ(State(), GM_CHAT_INPUT);  // the introduction opens the input
    // Overwritten after opening, so that the 3 found below must have been stored by the send and
    // is not left over from the setup.
    g.values[GM_CHAT_VALUE_TAB] = 0;
    FrFrameSetFocus(Msg());
    Type(u"hi");
    KeyDown(kEnter);
    KeyUp(kEnter);
    EXPECT_EQ(g.values[GM_CHAT_VALUE_TAB], 3u);
    EXPECT_EQ(g.flags[GM_CHAT_FLAG_INTRO], 0u);
    ASSERT_EQ(g.sent.size(), 1u);
}

TEST_F(ChatTest, SlashLinesGoWithTheTargetOnlyWhenAnAgentIsSelected) {
    g.target = 77;
    Open();
    for (u32 selected : {0u, 5u}) {
        g.selected = selected;
        g.sent.clear();
        g.targets.clear();
        // The slash line goes first, so targets[0] belongs to it and targets[1] to the plain line.
        for (const char16_t* typed : {u"/wave", u"wave"}) {
            OpenInput();
            Type(typed);
            KeyDown(kEnter);
            KeyUp(kEnter);
        }
        ASSERT_EQ(g.targets.size(), 2u);
        // The target is 77 in both rounds; only the selection decides whether a slash line carries
        // it. The plain line gets 0 even with an agent selected.
        EXPECT_EQ(g.targets[0], selected ? 77u : 0u);
        EXPECT_EQ(g.targets[1], 0u);
    }
}

// Every row of the state table, from every state.
TEST_F(ChatTest, StateMachine) {
    struct Row {
        const char* event;
        u32 from[3];  // the state reached from 0, 1 and 2
    };
    // A tab click leaves state 0 alone, whereas a tab key opens the input from there. The numbered
    // events are the collapse, expand and open messages and the command hotkey.
    const Row rows[] = {
        {"button", {1, 0, 0}}, {"64", {0, 0, 0}},       {"67", {1, 1, 2}},     {"68", {2, 1, 2}},
        {"tabkey", {2, 1, 2}}, {"192", {2, 1, 2}},      {"whisper", {2, 1, 2}}, {"tabclick", {0, 1, 2}},
        {"insert", {1, 1, 2}}, {"escape", {0, 1, 0}},   {"enter", {0, 1, 0}},  {"enterEmptyName", {0, 1, 0}},
    };
    Open();
    for (const Row& r : rows) {
        for (u32 from = 0; from < 3; ++from) {
            const std::string ev = r.event;
            // Keys in an edit need the input open; they are not events of state 0.
            const bool inEdit = ev == "escape" || ev == "enter" || ev == "enterEmptyName";
            if (inEdit && from == 0)
                continue;
            // Collapse leads to 0 from every state, so a case does not depend on where the last
            // one ended. It is needed before EXPAND, which would leave state 2 unchanged.
            FrFrameSend(chat, GM_CHAT_MSG_COLLAPSE, 0, 0);
            if (from == 1)
                FrFrameSend(chat, GM_CHAT_MSG_EXPAND, 0, 0);
            else if (from == 2)
                FrFrameSend(chat, GM_CHAT_MSG_OPEN_INPUT, 0, 0);
            ASSERT_EQ(State(), from);
            // Leftovers would change the result: an inserted text would make the Enter case send a
            // line, and a kept name would spoil the empty-name case.
            CtlEditSetText(Msg(), u"");
            CtlEditSetText(NameEdit(), u"");
            if (ev == "button") {
                PressStateButton();
            } else if (ev == "64") {
                FrFrameSend(chat, GM_CHAT_MSG_COLLAPSE, 0, 0);
            } else if (ev == "67") {
                FrFrameSend(chat, GM_CHAT_MSG_EXPAND, 0, 0);
            } else if (ev == "68") {
                FrFrameSend(chat, GM_CHAT_MSG_OPEN_INPUT, 0, 0);
            } else if (ev == "tabkey") {
                Hotkey(GmChatTabAction(2));
            } else if (ev == "192") {
                Hotkey(GM_CHAT_HOTKEY_COMMAND);
                EXPECT_EQ(Text(Msg()), "/");
                EXPECT_EQ(FrGetFocusFrame(), Msg());
            } else if (ev == "whisper") {
                FrFrameSend(chat, GM_CHAT_MSG_WHISPER, FrParam(u"Ann (Guild) [x]"), 0);
                // Only the part before the guild tag is taken as the name.
                EXPECT_EQ(Text(NameEdit()), "Ann");
                EXPECT_EQ(FrGetFocusFrame(), Msg());
            } else if (ev == "tabclick") {
                ClickTab(3);
            } else if (ev == "insert") {
                FrFrameSend(chat, GM_CHAT_EVENT_INSERT, FrParam(u"[x;y]"), 0);
            } else if (ev == "escape") {
                FrFrameSetFocus(Msg());
                Type(u"draft");
                Key(kEscape);
                EXPECT_EQ(Text(Msg()), "");
            } else if (ev == "enter") {
                FrFrameSetFocus(Msg());
                // The message is empty, so Enter sends nothing and merely gives up the input.
                Key(kEnter);
            } else if (ev == "enterEmptyName") {
                // Without a name the focus goes to the name edit; with one, as above, it goes
                // straight to the message.
                FrFrameSend(chat, GM_CHAT_MSG_WHISPER, 0, 0);
                ASSERT_EQ(FrGetFocusFrame(), NameEdit());
                Key(kEnter);
            }
            EXPECT_EQ(State(), r.from[from]) << ev << " from " << from;
            // These keys release the focus even from the full window, where the state itself stays
            // 1.
            if (inEdit) {
                EXPECT_EQ(FrGetFocusFrame(), FrHandle(0)) << ev << " from " << from;
            }
            // What each state enables.
            const u32 s = State();
            EXPECT_EQ(FrFrameIsEnabled(Child(GM_CHAT_CHILD_FILTERS)) != 0, s == 1) << ev;
            EXPECT_EQ(FrFrameIsEnabled(Child(GM_CHAT_CHILD_TABS)) != 0, s != 0) << ev;
            EXPECT_EQ(FrFrameIsEnabled(Msg()) != 0, s != 0) << ev;
            // Besides an open state, the name edit needs tab 5, the only one that composes a name
            // into the line.
            EXPECT_EQ(FrFrameIsEnabled(NameEdit()) != 0, s != 0 && Tab() == 5) << ev;
            EXPECT_NE(FrFrameIsEnabled(Child(GM_CHAT_CHILD_LOG)), 0u) << ev;
            EXPECT_EQ(g.values[GM_CHAT_VALUE_STATE], s) << ev;
            // 9 is neither answer, so a query that is not handled fails.
            u32 passive = 9;
            FrFrameSend(chat, GM_CHAT_MSG_IS_PASSIVE, 0, FrParam(&passive));
            EXPECT_EQ(passive, s == 0 ? 1u : 0u);
        }
    }
}

TEST_F(ChatTest, StoredStateAndTabOpenTheWindow) {
    struct Row {
        u32 state, tab;
        const char16_t* keptName;
        u32 openState, openTab;
    };
    // State 7 and tab 9 are out of range and fall back to 0. Tab 5 is restored only with a kept
    // name; without one the window opens on tab 0.
    const Row rows[] = {
        {1, 3, nullptr, 1, 3},  {7, 2, nullptr, 0, 2}, {2, 5, nullptr, 2, 0},
        {2, 5, u"Ann", 2, 5},   {0, 9, nullptr, 0, 0},
    };
    for (const Row& r : rows) {
        g.values[GM_CHAT_VALUE_STATE] = r.state;
        g.values[GM_CHAT_VALUE_TAB] = r.tab;
        // Saved even when empty, because the name from an earlier row would otherwise still be
        // there.
        CtChatEditSaveName(r.keptName ? r.keptName : u"", 0);
        Open();
        EXPECT_EQ(State(), r.openState) << r.state << "/" << r.tab;
        EXPECT_EQ(Tab(), r.openTab) << r.state << "/" << r.tab;
        // The stored values are read on opening, so each row needs a new window.
        FrFrameDestroy(chat);
        Deliver();
    }
}

TEST_F(ChatTest, ObservingAndLeavingTheGuildHideTabs) {
    g.observing = 1;
    g.values[GM_CHAT_VALUE_TAB] = 0;
    Open();
    FrHandle tabs = Child(GM_CHAT_CHILD_TABS);
    for (u32 t = 0; t < GM_CHAT_TABS; ++t)
        EXPECT_EQ(CtlPageIsTabEnabled(tabs, i32(t)) != 0, t != 0 && t != 4) << t;
    EXPECT_EQ(Tab(), 1u);  // tab 0 is hidden: the first usable

    FrFrameSend(chat, GM_CHAT_MSG_EXPAND, 0, 0);
    Hotkey(GmChatTabAction(2));
    // Tab 2 must be the current one, so that clearing the guild hides the tab in use.
    ASSERT_EQ(Tab(), 2u);
    FrFrameSend(chat, GM_CHAT_EVENT_GUILD_CLEARED, 0, 0);
    // Observing still hides 0 and 4, and the lost guild now hides 1 and 2, which leaves 3 and 5.
    // The selection moves to 3, the first of them, without changing the state.
    tabs = Child(GM_CHAT_CHILD_TABS);
    for (u32 t = 0; t < GM_CHAT_TABS; ++t)
        EXPECT_EQ(CtlPageIsTabEnabled(tabs, i32(t)) != 0, t == 3 || t == 5) << t;
    EXPECT_EQ(Tab(), 3u);
    EXPECT_EQ(State(), GM_CHAT_FULL);
    // A hidden tab's key selects nothing.
    Hotkey(GmChatTabAction(1));
    EXPECT_EQ(Tab(), 3u);
    FrFrameSend(chat, GM_CHAT_EVENT_GUILD_SET, 0, 0);
    EXPECT_NE(CtlPageIsTabEnabled(Child(GM_CHAT_CHILD_TABS), 1), 0u);
}

TEST_F(ChatTest, ShiftTabKeyInAnEmptyEditSelectsTheTabAndTypesNothing) {
    g.values[GM_CHAT_VALUE_TAB] = 3;
    Open();
    OpenInput();
    ASSERT_EQ(FrGetFocusFrame(), Msg());
    // A key press brings both a key event and a character. Once the window has used the key for
    // the tab, the "!" that follows must not land in the edit.
    KeyDown(GmChatTabAction(0), 4);
    const FrKeyEvent ch{u'!', 0, 4};
    FrOnKeyEvent(13, &ch, sizeof ch);
    KeyUp(GmChatTabAction(0), 4);
    EXPECT_EQ(Tab(), 0u);
    EXPECT_EQ(Text(Msg()), "");
    // With text in the edit the key types.
    Type(u"a");
    KeyDown(GmChatTabAction(3), 4);
    // The same event is sent again, so "!" arrives although the key is tab 3's. With "a" in the
    // edit the tab stays and the character is added.
    FrOnKeyEvent(13, &ch, sizeof ch);
    KeyUp(GmChatTabAction(3), 4);
    EXPECT_EQ(Tab(), 0u);
    EXPECT_EQ(Text(Msg()), "a!");
}

TEST_F(ChatTest, CharacterCheckWarnsAndEnterWaits) {
    Open();
    FrFrameSend(chat, GM_CHAT_MSG_OPEN_INPUT, 0, 0);
    Hotkey(GmChatTabAction(0));  // channel 3: the region's classes apply
    FrFrameSetFocus(Msg());
    Type(u"ok\u0080");
    // Only bit 2 is tested, so other warnings may be set as well.
    EXPECT_EQ(GmChatGetWarnings(chat) & 2u, 2u);
    ASSERT_NE(FrFrameGetChild(Msg(), 0x1000000), FrHandle(0));  // tip 715
    Key(kEnter);
    // While a warning stands, Enter neither sends nor clears, so the user can correct the line.
    EXPECT_TRUE(g.sent.empty());
    EXPECT_EQ(Text(Msg()).substr(0, 2), "ok");  // kept as typed
    Type(u"ok");
    EXPECT_EQ(GmChatGetWarnings(chat), 0u);
    EXPECT_EQ(FrFrameGetChild(Msg(), 0x1000000), FrHandle(0));
    // Hangul is outside region 0's classes unless the map's chat is unrestricted.
    Type(u"\uAC00");
    EXPECT_EQ(GmChatGetWarnings(chat), 8u);
    g.unrestricted = 1;
    // Typed again after the switch, so that the check runs with the new setting.
    Type(u"\uAC01");
    EXPECT_EQ(GmChatGetWarnings(chat), 0u);
    // Put back so that the whisper alone explains why the same character passes below.
    g.unrestricted = 0;
    // A whisper allows every class.
    FrFrameSend(chat, GM_CHAT_MSG_WHISPER, FrParam(u"Ann"), 0);
    Type(u"\uAC00");
    EXPECT_EQ(GmChatGetWarnings(chat), 0u);
}

TEST_F(ChatTest, InsertBeyond120IsRefused) {
    Open();
    FrFrameSend(chat, GM_CHAT_MSG_EXPAND, 0, 0);
    const std::u16string hundred(100, u'a');
    Type(hundred);
    // 100 + 21 = 121 is over the limit, so the whole insert is refused, not cut to fit, and one
    // line is posted on channel 7. The later 100 + 20 = 120 fits exactly.
    FrFrameSend(chat, GM_CHAT_EVENT_INSERT, FrParam(std::u16string(21, u'b').c_str()), 0);
    EXPECT_EQ(Text(Msg()), std::string(100, 'a'));
    ASSERT_EQ(g.posts.size(), 1u);
    EXPECT_EQ(g.posts[0] / 100000, 7u);
    EXPECT_EQ(State(), GM_CHAT_FULL);
    FrFrameSend(chat, GM_CHAT_EVENT_INSERT, FrParam(std::u16string(20, u'b').c_str()), 0);
    EXPECT_EQ(Text(Msg()), std::string(100, 'a') + std::string(20, 'b'));
    EXPECT_EQ(g.posts.size(), 1u);
}

TEST_F(ChatTest, HistoryKeys) {
    Open();
    OpenInput();
    Type(u"first");
    // Only sent lines enter the history, so the line has to go out before the up key can recall
    // it.
    Key(kEnter);
    OpenInput();
    Key(kUp);
    EXPECT_EQ(Text(Msg()), "first");
    Key(kDown);  // at the newest: nothing changes
    EXPECT_EQ(Text(Msg()), "first");
}

TEST_F(ChatTest, LocalCommands) {
    Open();
    struct Row {
        u32 developer, selected;
        const char16_t* typed;
        bool sent;
        const char* address;
    };
    // `sent` means the text went out as an ordinary line. "/.examine" is local only for a
    // developer with a selection and no argument; "/.toggleexamine" needs just the developer. The
    // word must match whole, so "/wikis" is sent, but case does not matter.
    const Row rows[] = {
        {1, 0, u"/.examine", true, nullptr},
        {1, 5, u"/.examine me", true, nullptr},
        {1, 5, u"/.examine", false, nullptr},
        {0, 5, u"/.toggleexamine", true, nullptr},
        {1, 0, u"/.toggleexamine", false, nullptr},
        {0, 0, u"/wiki foo bar", false, "?search=foo+bar"},
        {0, 0, u"/WIKI", false, "/wiki/Main_Page"},
        {0, 0, u"/hilfe", false, nullptr},
        {0, 0, u"/wikis", true, nullptr},
    };
    for (const Row& r : rows) {
        g.developer = r.developer;
        g.selected = r.selected;
        g.sent.clear();
        g.addresses.clear();
        OpenInput();
        Type(r.typed);
        Key(kEnter);
        EXPECT_EQ(g.sent.size(), r.sent ? 1u : 0u) << Narrow(r.typed);
        if (r.address) {
            ASSERT_EQ(g.addresses.size(), 1u) << Narrow(r.typed);
            // Only a part of the address is compared; spaces in the search words become plus
            // signs.
            EXPECT_NE(g.addresses[0].find(r.address), std::string::npos) << g.addresses[0];
        } else {
            EXPECT_TRUE(g.addresses.empty()) << Narrow(r.typed);
        }
    }
}

TEST_F(ChatTest, FilterButtonsShowAndSetTheHideFlagsOfTheirChannels) {
    // Buttons 0-5 are channels 3, 9, 11, 12, 0 and 6.
    const u32 flagOf[6] = {8, 7, 9, 10, 4, 6};
    // The initial state comes from the chat client's fake and must be set before the window opens,
    // while clicks are recorded in g.flags.
    fake.flags[7] = 1;  // channel 9 hidden
    Open();
    FrFrameSend(chat, GM_CHAT_MSG_EXPAND, 0, 0);
    const FrHandle filters = Child(GM_CHAT_CHILD_FILTERS);
    for (u32 id = 0; id < 6; ++id) {
        const FrHandle b = FrFrameGetChild(filters, id);
        ASSERT_TRUE(b) << id;
        EXPECT_EQ(CtlBtnIsChecked(b) != 0, id != 1) << id;
        FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
        // The first click flips the flag and the second restores it. Button 1 starts hidden, so it
        // runs 0 then 1 where the others run 1 then 0.
        EXPECT_EQ(g.flags[flagOf[id]], id == 1 ? 0u : 1u) << id;
        FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
        EXPECT_EQ(g.flags[flagOf[id]], id == 1 ? 1u : 0u) << id;
    }
}

TEST_F(ChatTest, TheNameEditCompletesFromTheChatClientsNames) {
    Open();
    // The name is added before the list goes out, and the window is already open to receive it.
    CtChatEditAddRecentName(u"Annabel Lee");
    CtChatEditEnableNames();  // the list goes out to the window
    FrFrameSend(chat, GM_CHAT_MSG_EXPAND, 0, 0);
    ClickTab(5);
    CtlEditSetText(NameEdit(), u"");
    Type(u"Ann", NameEdit());
    // "Ann" begins the one known name and is filled up to it; "Bo" begins none and stays as typed.
    EXPECT_EQ(Text(NameEdit()), "Annabel Lee");
    Type(u"Bo", NameEdit());
    EXPECT_EQ(Text(NameEdit()), "Bo");
    CtChatEditDisableNames();
}

// With the chat client on the loopback game server, each line that goes
// out is client message 103: typed prefixes as typed, others with the tab's.
TEST_F(ChatTest, LinesGoToTheGameServerAsMessage103) {
    const auto dir = peer::FreshDir("tl_gmchat_");
    // The empty script makes the server send nothing. Waiting for "sent 0 messages" below ensures
    // it has got through the script before lines go out.
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CommCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    // Static because the window is destroyed in TearDown, after this function has returned, and
    // the table must still exist then.
    static GmChatNeighbours n;
    n = *Scripted();
    // Only sending is real, so lines reach the chat client and not g.sent; the other answers stay
    // scripted.
    n.send = GmChatDefaultNeighbours()->send;
    GmChatSetNeighbours(&n);
    g.values[GM_CHAT_VALUE_TAB] = 3;
    Open();
    for (const char16_t* typed : {u"hello", u"!hello", u"   ", u"/wave"}) {
        OpenInput();
        Type(typed);
        Key(kEnter);
    }
    FrFrameSend(chat, GM_CHAT_MSG_WHISPER, FrParam(u"Ann"), 0);
    Type(u"psst");
    Key(kEnter);
    std::vector<std::string> got;
    for (const std::string& line : run.ReceivedAfterLeaving())
        if (line.rfind("CommSendText", 0) == 0)
            got.push_back(line);
    CommCliReset();
    // Five lines were typed but four arrive, in order: the blank one is missing. With nothing
    // selected, "/wave" has target 0, and the whisper's quote appears escaped in the record.
    EXPECT_EQ(got, (std::vector<std::string>{"CommSendText text=\"#hello\" target=0",
                                             "CommSendText text=\"!hello\" target=0",
                                             "CommSendText text=\"/wave\" target=0",
                                             "CommSendText text=\"\\u0022Ann,psst\" target=0"}))
        << run.Transcript();
}

}  // namespace
}  // namespace gmchattest
