// The root frame's table over the recording graphics back end: attach, the
// hotkeys and graphs, resizing, web pages, the notices, chat lines and the
// per-frame step with the self-test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Base/os/ExeSelfTest.h"
#include "Base/os/OsUrl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Text/ConstChar.h"
#include "Ui/Pregame/UiArt.h"
#include "tests/Ui/Pregame/UiRootKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace uiroottest {

using namespace roottest;

namespace {

// Bits of the key event's modifier word, joined with OR: Shift with Ctrl is 6.
constexpr u32 kShift = 4, kCtrl = 2, kAlt = 1;
using Lines = std::vector<std::string>;

// Sends nothing at first: the expected lines were logged while SetUp created the root.
TEST_F(RootTest, AttachMakesTheChildrenHotkeysAndSubscriptions) {
    const struct {
        u32 id, style;
        const char16_t* name;
    } children[] = {{2, 0, u"Game"}, {3, 0x8000, u"BtnExit"}, {4, 0x408000, u"BtnRestore"}, {5, 0x208000, u"BtnMin"}};
    for (const auto& c : children) {
        const FrHandle child = Child(c.id);
        ASSERT_NE(child, 0u) << c.id;
        // The all-ones mask fetches the whole style; masking with the wanted bits then lets the
        // child carry others as well.
        EXPECT_EQ(FrFrameTestStyle(child, 0xFFFFFFFFu) & c.style, c.style) << c.id;
        // The window buttons wear their skin over the plain button.
        if (c.id != 2) {
            EXPECT_TRUE(FrFrameHasProc(child, UiArtWindowButtonProc)) << c.id;
            EXPECT_TRUE(FrFrameHasProc(child, CtlBtnProc)) << c.id;
        }
    }
    EXPECT_EQ(FrHandleToRecord(Child(2))->relation.sortKey, -1);
    EXPECT_EQ(R().Lines("hotkey"), (Lines{"hotkey 174 5", "hotkey 187 5", "hotkey 72 41", "hotkey 41 33", "hotkey 193 4",
                                         "hotkey 141 4", "hotkey 135 4"}));
    EXPECT_EQ(R().Lines("product"), Lines{"product Korvanthel 1"});
    EXPECT_EQ(R().Lines("cursor "), (Lines{"cursor 0 8957 0,0", "cursor 1 134682 8,0", "cursor 2 134688 16,16",
                                           "cursor 3 134690 16,16", "cursor 4 134692 16,16",
                                           "cursor 5 134694 16,16"}));
    EXPECT_EQ(R().Lines("box icons"), Lines{"box icons 144535"});
    // Lines() matches from the start of a line, so "unhandler 29" would not count here, just as
    // "unsubscribe" does not count as "subscribe".
    EXPECT_EQ(R().Lines("handler"), Lines{"handler 29"});
    EXPECT_EQ(R().Lines("connection"), Lines{"connection indicator 1"});
    // The log prints ids in decimal: 268435475 is 0x10000013 and 268435610 is 0x1000009A. The
    // whole list is compared in order, so adding or moving a subscription in the root means
    // changing it here too.
    const Lines subscriptions = {
        "subscribe 268435475", "subscribe 268435567", "subscribe 268435536", "subscribe 268435610",
        "subscribe 268435776", "subscribe 268435777", "subscribe 268435836", "subscribe 268435838", "subscribe 54",
        // The options frame's procedure: map starting, leave box, options.
        "subscribe 268435726", "subscribe 268435818", "subscribe 268435819", "subscribe 268435656", "subscribe 268435657", "subscribe 268435669", "subscribe 268435670",
        "subscribe 268435671", "subscribe 268435729", "subscribe 268435744", "subscribe 268435749",
        "subscribe 268435833", "subscribe 63"};
    EXPECT_EQ(R().Lines("subscribe"), subscriptions);
    // The chat-edit messages reach the chat edit's two entries.
    FrMsgBroadcast(0x100000D6, 0, 0);
    FrMsgBroadcast(0x10000120, 0, 0);
    // The same ids in decimal: 0x100000D6 is 268435670 and goes to entry 0, 0x10000120 is
    // 268435744 and goes to entry 1.
    EXPECT_EQ(R().Lines("chat edit"), (Lines{"chat edit 0 268435670", "chat edit 1 268435744"}));

    // Detach closes the chat and lets the window handler go.
    R().log.clear();
    FrFrameDestroy(root);
    EXPECT_EQ(R().Lines("chat closed").size(), 1u);
    EXPECT_EQ(R().Lines("unhandler"), Lines{"unhandler 29"});
}

TEST_F(RootTest, SecondAttachIsFatal) {
    // The threadsafe style runs the test again in a new process, so SetUp makes the first root
    // there and only the second call is expected to die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(UiCreateRoot(), "one root");
}

TEST_F(RootTest, ShiftF10TogglesTheNetworkGraphs) {
    // Shift must be the only modifier: none, Ctrl, Alt, and Shift with Ctrl all leave the graphs
    // alone.
    for (u32 mods : {0u, kCtrl, kAlt, kShift | kCtrl})
        Key(FR_MSG_KEY_DOWN, UI_KEY_F10, mods);
    EXPECT_TRUE(R().Lines("debug mode").empty());
    EXPECT_TRUE(R().Lines("graph").empty());

    // Three presses go on, off and on again, so a graph made on each showing would appear twice in
    // the log.
    Key(FR_MSG_KEY_DOWN, UI_KEY_F10, kShift);
    Key(FR_MSG_KEY_DOWN, UI_KEY_F10, kShift);
    Key(FR_MSG_KEY_DOWN, UI_KEY_F10, kShift);
    EXPECT_EQ(R().Lines("debug mode"), (Lines{"debug mode 1", "debug mode 0", "debug mode 1"}));
    // Made once, without the ping graph while mission state bit 3 is clear.
    EXPECT_EQ(R().Lines("graph"), Lines{"graph Network Traffic [Bytes in FF00CDCD] [Bytes out FFCDCD00]"});
    // The first wait is 0 seconds; the function then arms itself again with 1 second, as the last
    // check on the timer shows.
    EXPECT_EQ(R().Lines("evt timer"), Lines{"evt timer 0"});

    // Each second: received bytes go to "Bytes in", sent to "Bytes out".
    R().sent = 300;
    R().received = 7000;
    ASSERT_NE(R().timer, nullptr);
    R().timer(nullptr, nullptr);
    ASSERT_EQ(R().samples.size(), 1u);
    EXPECT_EQ(R().samples.begin()->second, (std::vector<std::vector<u32>>{{7000, 300}}));
    EXPECT_EQ(R().Lines("evt timer").back(), "evt timer 1");

    // The graphs live until detach.
    R().log.clear();
    // Destroying the root here, and not in TearDown, lets the test see what detach logs.
    FrFrameDestroy(root);
    EXPECT_EQ(R().Lines("graph closed").size(), 1u);
    EXPECT_EQ(R().Lines("evt timer killed").size(), 1u);
}

TEST_F(RootTest, PingGraphNeedsMissionStateBitThree) {
    // Set before the first press, because that press decides which graphs are made.
    R().missionState = 1u << 3;
    R().pingNow = 80;
    R().pingAverage = 95;
    Key(FR_MSG_KEY_DOWN, UI_KEY_F10, kShift);
    EXPECT_EQ(R().Lines("graph"), (Lines{"graph Network Traffic [Bytes in FF00CDCD] [Bytes out FFCDCD00]",
                                         "graph Ping (ms) [Current FFCDCD00] [Average FF00FFFF]"}));
    // One call of the timer feeds both graphs.
    R().timer(nullptr, nullptr);
    bool found = false;
    // The map is ordered by handle, which says nothing about which graph is which, so the ping row
    // is searched for by its values.
    for (const auto& [graph, rows] : R().samples)
        found = found || rows == std::vector<std::vector<u32>>{{80, 95}};
    EXPECT_TRUE(found);
    R().log.clear();
    FrFrameDestroy(root);
    EXPECT_EQ(R().Lines("graph closed").size(), 2u);
}

TEST_F(RootTest, CtrlShiftHHidesThenShowsAndTheLanguageKeyRestores) {
    // Neither modifier is enough alone; the key acts only with both held.
    Key(FR_MSG_KEY_DOWN, UI_KEY_H, kShift);
    Key(FR_MSG_KEY_DOWN, UI_KEY_H, kCtrl);
    EXPECT_TRUE(R().Lines("show ui").empty());
    Key(FR_MSG_KEY_DOWN, UI_KEY_H, kCtrl | kShift);
    Key(FR_MSG_KEY_DOWN, UI_KEY_H, kCtrl | kShift);
    Key(FR_MSG_KEY_DOWN, UI_KEY_H, kCtrl | kShift);
    EXPECT_EQ(R().Lines("show ui"), (Lines{"show ui 0", "show ui 1", "show ui 0"}));
    // The language is switched for as long as the key is down: pressing sets it and releasing
    // restores it.
    Key(FR_MSG_KEY_DOWN, UI_ACTION_TEMP_LANGUAGE, 0);
    Key(FR_MSG_KEY_UP, UI_ACTION_TEMP_LANGUAGE, 0);
    EXPECT_EQ(R().Lines("language"), (Lines{"language temporary", "language restored"}));
}

TEST_F(RootTest, ResizeFollowsTheActiveBank) {
    // Choice 2 is the scale expected at 1280 by 1024 and at 900 by 700, while 800 by 600 and 1024
    // by 600 give -1. As 1024 is wider than 900, width alone does not decide it.
    R().choices[6] = 2;
    // Bank 0 expects enabled buttons, flag 46 clear and the width in value 14; bank 2 expects
    // disabled buttons, flag 46 set and the width in value 32.
    const struct Case {
        u32 bank, width, height;
        u32 enabled, windowed;
        const char* widthPref;
        i32 scale;
    } cases[] = {
        {0, 1280, 1024, 1, 0, "value 14 1280", 2},
        {2, 900, 700, 0, 1, "value 32 900", 2},
        {0, 800, 600, 1, 0, "value 14 800", -1},
        {2, 1024, 600, 0, 1, "value 32 1024", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthPref);
        R().log.clear();
        // Differs from both expected tiers, 2 and -1, so each case must really set the scale.
        R().scale = 5;
        GrDeviceSelectBank(device, c.bank);
        GrDeviceSetSetting(device, c.bank, GR_SET_WIDTH, c.width);
        GrDeviceSetSetting(device, c.bank, GR_SET_HEIGHT, c.height);
        // Button 3 starts in the opposite state, so the resize has to change it.
        FrFrameEnable(Child(3), 1 - c.enabled);
        Send(FR_MSG_RESIZED);
        for (u32 id : {3u, 4u, 5u})
            EXPECT_EQ(FrFrameIsEnabled(Child(id)), c.enabled) << id;
        EXPECT_EQ(R().flags[46], c.windowed);
        // The width is the first value written; later value lines are not compared here.
        EXPECT_EQ(R().Lines("value").front(), c.widthPref);
        Send(FR_MSG_SCREEN_RESIZED);
        EXPECT_EQ(R().scale, c.scale);
        // Set only when it differs.
        Send(FR_MSG_SCREEN_RESIZED);
        // The log was cleared at the start of the case, so this one line covers both messages: the
        // second finds the tier already right and writes nothing.
        EXPECT_EQ(R().Lines("scale").size(), 1u);
    }
}

TEST_F(RootTest, WindowMovesAreKeptOnlyWhenWindowed) {
    // count() looks without inserting; indexing a missing id below would create an empty handler
    // and then call it.
    ASSERT_TRUE(R().handlers.count(29));
    // The position is stored before either event, so the active bank is the only difference
    // between the silent call and the one that writes.
    GrDeviceSetSetting(device, 2, GR_SET_WINDOW_X, 40);
    GrDeviceSetSetting(device, 2, GR_SET_WINDOW_Y, 50);
    GrDeviceSelectBank(device, 0);
    R().handlers[29](nullptr, nullptr);
    EXPECT_TRUE(R().Lines("value").empty());
    // With bank 2 active, the same event stores x in value 30 and y in value 31.
    GrDeviceSelectBank(device, 2);
    R().handlers[29](nullptr, nullptr);
    EXPECT_EQ(R().Lines("value"), (Lines{"value 30 40", "value 31 50"}));
}

TEST_F(RootTest, WindowButtons) {
    // Starts from bank 0, so that the restore button has bank 2 to change to.
    GrDeviceSelectBank(device, 0);
    // Code 6 is the notification the root acts on: child 3 quits, child 4 selects bank 2 and child
    // 5 minimises.
    FrFrameNotifyParent(Child(3), 6, 0, 0);
    FrFrameNotifyParent(Child(4), 6, 0, 0);
    FrFrameNotifyParent(Child(5), 6, 0, 0);
    EXPECT_EQ(R().Lines("quit").size(), 1u);
    EXPECT_EQ(R().Lines("select bank"), Lines{"select bank 2"});
    EXPECT_EQ(R().Lines("minimise").size(), 1u);
}

// One kind of web page: the wiki kind has its own preference and a longer question.
struct Page {
    const char* url;
    u32 flag;  // the preference that asks first
    bool wiki;
};
const Page kPages[] = {{"https://example.org/news", 67, false}, {"https://wiki.example.org/Guild", 68, true}};

TEST_F(RootTest, PagesOpenAtOnceWithoutTheConfirmation) {
    for (const Page& p : kPages) {
        R().log.clear();
        R().opened.clear();
        // Assigning replaces the whole map, so the page's own preference is absent and reads 0.
        // For the news page the map holds only 68.
        R().flags = {{p.wiki ? 67u : 68u, 1}};  // only the other kind asks
        GrDeviceSelectBank(device, 0);
        UiOpenUrlText(p.url);
        EXPECT_EQ(R().opened, std::vector<std::string>{p.url});
        EXPECT_EQ(R().Lines("minimise").size(), 1u);  // full screen gives way
        EXPECT_FALSE(Child(UI_ROOT_PAGE_BOX));
        // In bank 2 the page opens without minimising.
        GrDeviceSelectBank(device, 2);
        R().log.clear();
        UiOpenUrlText(p.url);
        EXPECT_TRUE(R().Lines("minimise").empty());
    }
}

TEST_F(RootTest, PageConfirmationBoxAndItsAnswers) {
    for (const Page& p : kPages) {
        SCOPED_TRACE(p.url);
        // Both preferences are set, so that clearing the wrong one would be noticed.
        R().flags = {{67, 1}, {68, 1}};
        R().boxes.clear();
        R().opened.clear();
        UiOpenUrlText(p.url);
        ASSERT_EQ(R().boxes.size(), 1u);
        // A reference into the vector, good only until another box is recorded or the list is
        // cleared.
        const Box& box = R().boxes[0];
        EXPECT_EQ(box.id, UI_ROOT_PAGE_BOX);
        EXPECT_EQ(box.style, 0xAC00u);
        EXPECT_EQ(box.checkLabel, 68605u);
        Words text = W(TextEncodeId(68604));
        // The wiki question is the common text with ids 7 and 69099 appended.
        if (p.wiki)
            text = W(TextAppendId(TextAppendId(TextEncodeId(68604), 7), 69099));
        EXPECT_EQ(box.text, text);
        // 71 and 67 are the class messages under which BoxProc stored the two button labels.
        EXPECT_EQ(box.labels.at(71), W(TextEncodeId(23)));
        EXPECT_EQ(box.labels.at(67), W(TextEncodeId(24)));
        EXPECT_TRUE(R().opened.empty());

        // Button 5 unticked: opened, the preference stays.
        R().checked = 0;
        // Code 10 accepts. The recorder's box stays in place after answering, so the same frame
        // can answer again with the tick changed.
        FrFrameNotifyParent(Child(UI_ROOT_PAGE_BOX), 10, 0, 0);
        EXPECT_EQ(R().opened, std::vector<std::string>{p.url});
        EXPECT_EQ(R().flags[p.flag], 1u);
        // Ticked: only this kind's preference is cleared.
        R().checked = 1;
        FrFrameNotifyParent(Child(UI_ROOT_PAGE_BOX), 10, 0, 0);
        EXPECT_EQ(R().flags[p.flag], 0u);
        EXPECT_EQ(R().flags[p.flag == 67 ? 68u : 67u], 1u);
        // Two acceptances, two openings: the tick affects the preference and not whether the page
        // opens.
        EXPECT_EQ(R().opened.size(), 2u);
        // Removed by hand so that the next page starts without a box.
        FrFrameDestroy(Child(UI_ROOT_PAGE_BOX));
    }
}

TEST_F(RootTest, DeclinedPageIsBroadcastAndTheCopyGoesWithTheBox) {
    R().flags = {{67, 1}};
    std::vector<std::string> declined;
    // Static, so that the procedure below can name it without a capture; a lambda with captures
    // would not convert to a plain function pointer. It is pointed at this run's list before the
    // listener exists.
    static std::vector<std::string>* seen;
    seen = &declined;
    const FrHandle listener = FrFrameCreate(root, 0, 40, [](const FrMessage* m, FrParam w, FrParam l) -> u32 {
        // The address arrives in wparam as a C string and is copied at once, so the list does not
        // depend on how long the root keeps its own copy.
        if (m->id == UI_MSG_PAGE_DECLINED)
            seen->push_back(reinterpret_cast<const char*>(w));
        if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
            return 0;
        return FrFrameDefProc(m, w, l);
    }, 0, nullptr);
    // A broadcast reaches only frames that subscribed to it.
    FrFrameSubscribe(listener, UI_MSG_PAGE_DECLINED);
    UiOpenUrlText("https://example.org/a");
    // A second request replaces the first box and its address.
    UiOpenUrlText("https://example.org/b");
    // The recorder keeps an entry for each box ever made, so there are two although the second
    // replaced the first.
    EXPECT_EQ(R().boxes.size(), 2u);
    // Code 7 declines; only the latest address, ending in /b, is broadcast.
    FrFrameNotifyParent(Child(UI_ROOT_PAGE_BOX), 7, 0, 0);
    EXPECT_EQ(declined, std::vector<std::string>{"https://example.org/b"});
    // Destroyed: the copy is gone, a late button opens nothing.
    FrMsgNotify(FrHandleToRecord(Child(UI_ROOT_PAGE_BOX)), FR_NOTIFY_DESTROYED, 0, 0);
    // The line above sends just the notification and leaves the frame alive, which is what allows
    // it to press a button afterwards.
    FrFrameNotifyParent(Child(UI_ROOT_PAGE_BOX), 10, 0, 0);
    EXPECT_TRUE(R().opened.empty());
}

// Any text may be broadcast as a page: only web addresses reach the
// desktop's opener, with or without the box.
TEST(RootPagesShell, OnlyWebAddressesAreOpened) {
    // Static because the launcher captures nothing, and therefore cleared explicitly before use.
    static std::vector<std::vector<std::string>> launched;
    launched.clear();
    OsUrlSetLauncher([](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    // Calls the default table directly, so no fixture or recorder is needed. The file address, the
    // text shaped like an option and the script address must be dropped; only the https one is
    // launched.
    for (const char* url : {"file:///etc/passwd", "-o/tmp/x", "javascript:alert(1)", "https://example.org/ok"})
        UiRootDefaultNeighbours()->shellOpen(url);
    // Reset before the ASSERT, which returns early on failure and would leave the launcher
    // installed.
    OsUrlSetLauncher(nullptr);
    ASSERT_EQ(launched.size(), 1u);
    // The address is the last argument, whatever program and options come before it.
    EXPECT_EQ(launched[0].back(), "https://example.org/ok");
}

TEST_F(RootTest, AccountNotice) {
    // Starts at a value that is not expected, so an answer that is never written would show.
    u32 pending = 99;
    // A value of 0 raises no box.
    FrMsgBroadcast(0x1000017C, 0, 0);
    EXPECT_TRUE(R().boxes.empty());
    // This message is a query: the root writes the pending value through the pointer in wparam.
    FrMsgBroadcast(0x1000017E, reinterpret_cast<FrParam>(&pending), 0);
    EXPECT_EQ(pending, 0u);
    FrMsgBroadcast(0x1000017C, 5, 0);
    ASSERT_EQ(R().boxes.size(), 1u);
    EXPECT_EQ(R().boxes[0].id, UI_ROOT_ACCOUNT_BOX);
    EXPECT_EQ(R().boxes[0].style, 0x22400u);
    EXPECT_EQ(R().boxes[0].checkLabel, 0u);
    EXPECT_EQ(R().boxes[0].text, W(TextEncodeId(87737)));
    EXPECT_EQ(R().boxes[0].labels.at(71), W(TextEncodeId(23)));
    EXPECT_EQ(R().boxes[0].labels.at(67), W(TextEncodeId(24)));
    FrMsgBroadcast(0x1000017E, reinterpret_cast<FrParam>(&pending), 0);
    EXPECT_EQ(pending, 5u);
    // Cleared so that the exact comparison below covers only what accepting the box sets off.
    R().log.clear();
    FrFrameNotifyParent(Child(UI_ROOT_ACCOUNT_BOX), 10, 0, 0);
    FrMsgBroadcast(0x1000017E, reinterpret_cast<FrParam>(&pending), 0);
    // Accepting changes the pending value from 5 to 1 and does not return it to 0.
    EXPECT_EQ(pending, 1u);
    // The root hears its own 0x1000009A: the mission step and the step again.
    EXPECT_EQ(R().log, (Lines{"access invalidated", "mission step", "subscribe 268435475", "subscribe 268435567",
                              "subscribe 54"}));
}

TEST_F(RootTest, RatingNoticeOnlyInHomeRegionOne) {
    // The first field is the timer id: 0 drives this notice, 1 the play time notices.
    FrTimerMessage timer{0, 0};
    R().flags[18] = 1;
    // Each condition is missing in turn, first the region and then flag 18, before both hold.
    R().home = 0;
    Send(FR_MSG_TIMER, reinterpret_cast<FrParam>(&timer));
    EXPECT_FALSE(Child(UI_ROOT_RATING));
    R().home = 1;
    R().flags[18] = 0;
    Send(FR_MSG_TIMER, reinterpret_cast<FrParam>(&timer));
    EXPECT_FALSE(Child(UI_ROOT_RATING));
    R().flags[18] = 1;
    Send(FR_MSG_TIMER, reinterpret_cast<FrParam>(&timer));
    const FrHandle notice = Child(UI_ROOT_RATING);
    ASSERT_TRUE(notice);
    EXPECT_EQ(FrFrameTestStyle(notice, 32), 32u);
    EXPECT_EQ(FrHandleToRecord(notice)->relation.sortKey, 1);
    // The next hour takes the same frame.
    Send(FR_MSG_TIMER, reinterpret_cast<FrParam>(&timer));
    // The same handle, so the second tick made no new frame.
    EXPECT_EQ(Child(UI_ROOT_RATING), notice);
}

TEST_F(RootTest, PlayTimeNoticesAtLeastAnHourApart) {
    FrTimerMessage timer{1, 0};
    R().playStart = 1000;
    // All times are minutes. After the notice at 1005, 1064 is 59 minutes later and stays silent,
    // while 1065 is 60 and speaks; likewise 1124 and 1125 after 1065. The text is 31476 at 5 and
    // 65 minutes played and 31477 at 125.
    const struct {
        u32 now;
        bool notice;
        TextId text;
    } steps[] = {{1005, true, 31476}, {1010, false, 0}, {1064, false, 0},
                 {1065, true, 31476}, {1124, false, 0}, {1125, true, 31477}};
    u32 lines = 0;
    for (const auto& st : steps) {
        SCOPED_TRACE(st.now);
        R().minutes = st.now;
        Send(FR_MSG_TIMER, reinterpret_cast<FrParam>(&timer));
        lines += st.notice ? 1 : 0;
        // Comparing the running total catches an extra line as well as a missing one.
        ASSERT_EQ(R().chatLines.size(), lines);
        if (!st.notice)
            continue;
        EXPECT_EQ(R().chatLines.back().first, 2u);
        // The duration is formatted from seconds: at 1065 it is 65 minutes, or 3900 seconds.
        const Words want =
            W(TextEncodeIdArgs(st.text, {TextArgCoded(10, ConstTimeFormatDuration((st.now - 1000) * 60))}));
        EXPECT_EQ(R().chatLines.back().second, want);
    }
}

TEST_F(RootTest, TravelAndLogoutAndChatLines) {
    // One message serves both cases, told apart by the first word: with 0 the history is cleared
    // and the chat is not reset, with 1 it is reset.
    const u32 logout[2] = {0, 0}, travel[2] = {1, 0};
    FrMsgBroadcast(0x10000050, reinterpret_cast<FrParam>(logout), 0);
    EXPECT_EQ(R().Lines("chat history cleared 16").size(), 1u);
    EXPECT_TRUE(R().Lines("chat reset").empty());
    FrMsgBroadcast(0x10000050, reinterpret_cast<FrParam>(travel), 0);
    EXPECT_EQ(R().Lines("chat reset").size(), 1u);
    // These four ids are not in the list subscribed at attach, so the broadcasts above added them,
    // once each.
    for (u32 id = 0x1000007E; id <= 0x10000081; ++id)
        EXPECT_EQ(R().Lines("subscribe " + std::to_string(id)).size(), 1u) << id;

    // Coded strings of the caller's own.
    TArray<TextWord> textBuf, valueBuf;
    const TextWord* coded = TextBufEncodeId(&textBuf, 555);
    const TextWord* value = TextBufEncodeId(&valueBuf, 777);
    const Words plain = W(coded);
    // The messages carry the address of a struct, which has to stay alive until the broadcast
    // returns.
    const UiChatText a{3, coded};
    FrMsgBroadcast(0x1000007E, reinterpret_cast<FrParam>(&a), 0);
    const UiChatValue b{3, value, coded};
    FrMsgBroadcast(0x1000007F, reinterpret_cast<FrParam>(&b), 0);
    const UiChatName c{4, value, u"Aldo", u"[GLD]"}, d{4, value, u"Aldo", u""};
    FrMsgBroadcast(0x10000080, reinterpret_cast<FrParam>(&c), 0);
    FrMsgBroadcast(0x10000080, reinterpret_cast<FrParam>(&d), 0);
    const UiChatPlayer e{11, value, 3};
    FrMsgBroadcast(0x10000081, reinterpret_cast<FrParam>(&e), 0);
    R().observing = 1;
    FrMsgBroadcast(0x10000081, reinterpret_cast<FrParam>(&e), 0);
    // One row per broadcast, in order. Text 1643 takes the name as argument 10 and the value as
    // 11. A name with a tag is first joined by text 2067; with an empty tag the bare name goes in
    // as argument 7. Player 3 becomes id 4242 through the recorder, and observing changes 1643 to
    // 1644.
    const std::vector<std::pair<u32, Words>> want = {
        {3, plain},
        {3, W(TextEncodeIdArgs(1643, {TextArgCoded(10, TextEncodeId(555)), TextArgCoded(11, TextEncodeId(777))}))},
        {4, W(TextEncodeIdArgs(1643, {TextArgCoded(10, TextEncodeIdArgs(2067, {TextArgStr(7, u"Aldo"),
                                                                               TextArgStr(8, u"[GLD]")})),
                                      TextArgCoded(11, TextEncodeId(777))}))},
        {4, W(TextEncodeIdArgs(1643, {TextArgStr(7, u"Aldo"), TextArgCoded(11, TextEncodeId(777))}))},
        {11, W(TextEncodeIdArgs(1643, {TextArgCoded(10, TextEncodeId(4242)), TextArgCoded(11, TextEncodeId(777))}))},
        {11, W(TextEncodeIdArgs(1644, {TextArgCoded(10, TextEncodeId(4242)), TextArgCoded(11, TextEncodeId(777))}))},
    };
    EXPECT_EQ(R().chatLines, want);
    // Without a chat log nothing happens.
    R().chat = 0;
    FrMsgBroadcast(0x1000007E, reinterpret_cast<FrParam>(&a), 0);
    // The count is unchanged, so the message was dropped and not queued.
    EXPECT_EQ(R().chatLines.size(), want.size());
}

TEST_F(RootTest, StepPumpsUntilTheGameViewTakesOver) {
    // 0.0166 seconds is 16.6 milliseconds, and the expected step of 17 shows that it is rounded
    // and not cut off.
    FrRenderRecord record{0.0166f, 0.0166f, device};
    FrMsgBroadcast(0x10000013, 0, 0);
    EXPECT_EQ(R().Lines("unsubscribe"), (Lines{"unsubscribe 54", "unsubscribe 268435475", "unsubscribe 268435567"}));
    Send(FR_MSG_RENDER, reinterpret_cast<FrParam>(&record));
    EXPECT_EQ(R().Lines("steps"), Lines{"steps 17"});  // the framework's delivery stops; sent anyway here
    const u32 back[2] = {0, 0};
    R().log.clear();
    FrMsgBroadcast(0x1000009A, reinterpret_cast<FrParam>(back), 0);
    // The same three ids that were given up come back, after the mission step. The log was cleared
    // first, so nothing else may happen in between.
    EXPECT_EQ(R().log, (Lines{"mission step", "subscribe 268435475", "subscribe 268435567", "subscribe 54"}));
}

TEST_F(RootTest, MalfunctionLatchesAndEndsTheRun) {
    FrRenderRecord record{0.005f, 0.005f, device};
    // A passing self-test is the last thing a frame logs; nothing follows it.
    Send(FR_MSG_RENDER, reinterpret_cast<FrParam>(&record));
    EXPECT_EQ(R().log.back(), "self-test 5");
    R().selfTest = 0;
    R().log.clear();
    // The language is fixed before the address is fetched, because the address must equal,
    // character for character, the one the root opens.
    OsUrlSetLanguage(0);
    char page7[256];
    OsUrlGet(7, sizeof page7, page7);
    Send(FR_MSG_RENDER, reinterpret_cast<FrParam>(&record));
    // The order matters: the step runs first, then the failed test leads to the time being
    // written, bank 2 selected, the device validated, the page opened and the report made last.
    EXPECT_EQ(R().log, (Lines{"steps 5", "self-test 5", "write time 4", "select bank 2", "validate",
                              std::string("open ") + page7, "report"}));
    ASSERT_EQ(R().timeWrites.size(), 1u);
    // The recorder's clock returns a constant, which allows an exact comparison.
    EXPECT_EQ(R().timeWrites[0].second, 131000000000000000ull);
    EXPECT_EQ(R().opened.size(), 1u);  // page 7
    // Latched: the steps go on, the self-test does not.
    R().log.clear();
    // The self-test would still fail here, so its absence from the log comes from the latch.
    Send(FR_MSG_RENDER, reinterpret_cast<FrParam>(&record));
    EXPECT_EQ(R().log, Lines{"steps 5"});
}

}  // namespace

}  // namespace uiroottest
