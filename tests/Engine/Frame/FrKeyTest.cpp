// Keyboard routing as scripted key sequences with the deliveries each
// frame gets.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Platform/PlatKeys.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace frkeytest {

using namespace frtest;
using Log = std::vector<std::string>;

namespace {

// Feeds scripted presses, releases, characters and input-method records to FrOnKeyEvent, with no
// event queue between, and compares the messages that frames get as a list of strings. Box makes a
// named frame, the hook set in SetUp turns its messages into lines of log, and Take hands the
// lines over and empties the log, so each comparison covers the steps since the last one. Event
// ids and message ids are separate numberings: event 20 is a press and arrives as message 24,
// while message 20 belongs to the input method. After each test no key record and no focus may
// remain.
constexpr u32 W = 87, F5 = 36, A = 65, CTRL = 1, REP = 0x4000;

std::vector<std::string> g_lines;
// Cutting units to a char is enough here, as the checks look for the plain word "dropped".
void Listen(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + ":";
    for (; *text; ++text)
        s += char(*text);
    g_lines.push_back(s);
}

class FrKeyTest : public FrameTest {
protected:
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        K().logging = false;
        // Every key starts out bound to the action with its own number, so a hotkey on 87 means
        // the W key until a test changes the table. It is set again for each test because some
        // tests leave other bindings behind.
        u32 table[FR_KEY_COUNT];
        for (u32 i = 0; i < FR_KEY_COUNT; ++i)
            table[i] = i;
        FrKeySetBindings(FR_KEY_COUNT, table);
        // Turns a message into id, frame name and detail: "24E 87" is a press of key 87 at E, a
        // trailing " r" marks a repeat, and "25E=1" or "25E=0" is focus gained or lost. It gives
        // no answer of its own to the message.
        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            // Asks count first, since indexing with an unknown handle would add an empty name to
            // the map. Frames not made by Box show as "?".
            std::string who = names.count(m->frame) ? names[m->frame] : "?";
            switch (m->id) {
            case FR_MSG_KEY_DOWN:
            case FR_MSG_KEY_UP:
            case FR_MSG_CHARACTER: {
                auto* k = reinterpret_cast<const FrKeyEvent*>(w);
                log.push_back(std::to_string(m->id) + who + " " + std::to_string(k->key) +
                              (k->repeat ? " r" : ""));
                break;
            }
            case FR_MSG_FOCUS:
                log.push_back("25" + who + "=" + std::to_string(w));
                break;
            case 16:
            case 18: {
                // The text has no terminator to rely on; its length in bytes is header word 7.
                auto* t = reinterpret_cast<const FrImeTextMsg*>(w);
                log.push_back(std::to_string(m->id) + who + " " +
                              std::string(static_cast<const char*>(t->data), t->header[7]));
                break;
            }
            case 23: {
                // Here the length counts 16-bit units, not bytes. The " +" tells that a second
                // block came with the text.
                auto* t = reinterpret_cast<const FrImeStringMsg*>(w);
                std::string s;
                for (u32 i = 0; i < t->length; ++i)
                    s += char(t->text[i]);
                log.push_back("23" + who + " " + s + (t->second ? " +" : ""));
                break;
            }
            case 17:
            case 19:
            case 20:
            case 21:
            case 22:
                log.push_back(std::to_string(m->id) + who);
                break;
            default:
                break;
            }
            return std::nullopt;
        });
    }
    void TearDown() override {
        // The frames are destroyed first, which must drop their hotkeys, hooks and held keys; only
        // then do the counts have to be zero.
        FrameTest::TearDown();
        EXPECT_EQ(FrKeyRecordCount(), 0u);
        EXPECT_EQ(FrGetFocusFrame(), 0u);
        FrModelFlushCache();
        RemoveRecorder();
    }
    FrHandle Box(const std::string& name, FrHandle parent = 0, u32 style = 0) {
        FrHandle f = Make(parent, 0, 0, style);
        names[f] = name;
        return f;
    }
    // The swap leaves log empty and needs no copy.
    Log Take() {
        Log out;
        out.swap(log);
        return out;
    }
    // The repeat argument is a flag word, not a count: REP marks a press as repeated. mods holds
    // the modifier bits in force, 2 being Ctrl.
    static void Down(u32 key, u32 repeat = 0, u32 mods = 0) {
        FrKeyEvent e{key, repeat, mods};
        FrOnKeyEvent(20, &e, sizeof e);
    }
    static void Up(u32 key, u32 mods = 0) {
        FrKeyEvent e{key, 0, mods};
        FrOnKeyEvent(21, &e, sizeof e);
    }
    // Characters come in as event 3 or 13. Both reach a frame as message 3, but only event 3 is
    // offered to character hooks.
    static void Char(u32 id, u32 c, u32 repeat = 0) {
        FrKeyEvent e{c, repeat, 0};
        FrOnKeyEvent(id, &e, sizeof e);
    }
    std::map<FrHandle, std::string> names;
    Log log;
};

// Shows the ranking for a press: focus frame over plain hotkey, priority hotkey over focus frame,
// and on a function key even a plain hotkey over the focus frame.
TEST_F(FrKeyTest, TheComparisonPicksOneReceiverPerPress) {
    FrHandle edit = Box("E"), game = Box("G");
    FrFrameSetFocus(edit);
    EXPECT_EQ(Take(), (Log{"25E=1"}));
    // The focus frame beats a plain hotkey; priority beats the focus frame.
    FrFrameAddHotkey(game, W, 0);
    Down(W), Up(W);
    FrFrameAddHotkey(game, W, FR_HOTKEY_PRIORITY);
    Down(W), Up(W);
    // Any registered hotkey beats the focus frame on the function keys.
    FrFrameAddHotkey(game, F5, 0);
    Down(F5), Up(F5);
    EXPECT_EQ(Take(), (Log{"24E 87", "26E 87", "24G 87", "26G 87", "24G 36", "26G 36"}));

    // A key bound to action 150: the action's owner only when it wins.
    u32 table[FR_KEY_COUNT];
    // The bindings are replaced as a whole, so the current table is read, changed in one place and
    // written back.
    FrKeyGetBindings(FR_KEY_COUNT, table);
    table[A] = 150;
    FrKeySetBindings(FR_KEY_COUNT, table);
    // Hotkeys are registered for the action, not the key. The code delivered depends on the
    // winner: E as focus frame is told key 65, while G as owner of the action is told 150.
    FrFrameAddHotkey(game, 150, 0);
    Down(A), Up(A);
    FrFrameAddHotkey(game, 150, FR_HOTKEY_PRIORITY);
    Down(A), Up(A);
    EXPECT_EQ(Take(), (Log{"24E 65", "26E 65", "24G 150", "26G 150"}));
    FrFrameSetFocus(0);
    EXPECT_EQ(Take(), (Log{"25E=0"}));
}

// A release goes to the frame that took the press, wherever the focus is by then: E gets "26E 65"
// although O has had the focus since.
TEST_F(FrKeyTest, ReleaseFollowsThePressAndRepeatsNeedTheFlag) {
    FrHandle edit = Box("E"), other = Box("O"), game = Box("G");
    FrFrameSetFocus(edit);
    Down(A);
    FrFrameSetFocus(other);
    Up(A);
    // A second first press while held is ignored; repeats reach the focus.
    Down(A), Down(A), Down(A, REP), Up(A);
    // Four calls give O three lines, as the second plain press of a held key is dropped. The old
    // focus frame hears of its loss before the new one hears of its gain.
    EXPECT_EQ(Take(), (Log{"25E=1", "24E 65", "25E=0", "25O=1", "26E 65", "24O 65", "24O 65 r",
                           "26O 65"}));
    // Without FR_HOTKEY_REPEAT the repeat is lost altogether; it does not fall back to the focus
    // frame O.
    FrFrameAddHotkey(game, W, FR_HOTKEY_PRIORITY);
    Down(W), Down(W, REP), Up(W);
    // The removal names the same flags as the registration it takes away.
    FrFrameRemoveHotkey(game, W, FR_HOTKEY_PRIORITY);
    FrFrameAddHotkey(game, W, FR_HOTKEY_PRIORITY | FR_HOTKEY_REPEAT);
    Down(W), Down(W, REP), Up(W);
    EXPECT_EQ(Take(), (Log{"24G 87", "26G 87", "24G 87", "24G 87 r", "26G 87"}));
    // Without focus and hotkeys a press goes nowhere.
    FrFrameSetFocus(0);
    // Throws away the "25O=0" that giving up the focus has just caused.
    Take();
    Down(A), Up(A);
    EXPECT_TRUE(Take().empty());
}

TEST_F(FrKeyTest, ModalFrameConfinesKeysAndRestoresFocus) {
    FrHandle edit = Box("E"), game = Box("G");
    FrFrameAddHotkey(game, W, FR_HOTKEY_PRIORITY);
    FrFrameSetFocus(edit);
    // Creating the modal frame takes the focus from E at once, and nothing gets it in its place.
    FrHandle modal = Box("M", 0, FR_STYLE_MODAL);
    FrHandle inner = Box("C", modal);
    EXPECT_EQ(FrGetFocusFrame(), 0u);
    // Nobody receives this press: G is outside the modal frame, so even its priority hotkey is
    // passed over, and there is no focus frame.
    Down(W), Up(W);
    FrFrameSetFocus(inner);
    Down(W), Up(W);
    // A hotkey still works for a frame inside the modal one.
    FrFrameAddHotkey(inner, F5, 0);
    Down(F5), Up(F5);
    // The focus goes back to E, which held it before the modal frame came, without the test asking
    // for it.
    FrFrameDestroy(modal);
    EXPECT_EQ(FrGetFocusFrame(), edit);
    // The dying child's procedures are detached before its focus goes.
    EXPECT_EQ(Take(), (Log{"25E=1", "25E=0", "25C=1", "24C 87", "26C 87", "24C 36", "26C 36",
                           "25E=1"}));
}

TEST_F(FrKeyTest, RegistrationsModifiersAndHooks) {
    FrHandle ctrl = Box("C"), any = Box("Y"), shift = Box("S");
    const u32 before = FrKeyRecordCount();
    // The answer is the registration as stored: the flags asked for plus FR_HOTKEY_STORED.
    // Registering the same again gives the same answer and no new record.
    EXPECT_EQ(FrFrameAddHotkey(ctrl, CTRL, FR_HOTKEY_CTRL), FR_HOTKEY_CTRL | FR_HOTKEY_STORED);
    const u32 once = FrKeyRecordCount();
    EXPECT_EQ(FrFrameAddHotkey(ctrl, CTRL, FR_HOTKEY_CTRL), FR_HOTKEY_CTRL | FR_HOTKEY_STORED);
    EXPECT_EQ(FrKeyRecordCount(), once);
    EXPECT_GT(once, before);
    FrFrameAddHotkey(shift, CTRL, FR_HOTKEY_SHIFT);
    // Ctrl alone carries its own modifier bit.
    Down(CTRL, 0, 2), Up(CTRL, 2);
    FrFrameRemoveHotkey(ctrl, CTRL, FR_HOTKEY_CTRL);
    // Matches a press whatever its modifiers, so Y receives the press that carries the Ctrl bit. S
    // asked for Shift and gets neither of the two.
    FrFrameAddHotkey(any, CTRL, FR_HOTKEY_ANY_MODIFIERS);
    Down(CTRL, 0, 2), Up(CTRL, 2);
    EXPECT_EQ(Take(), (Log{"24C 1", "26C 1", "24Y 1", "26Y 1"}));

    // 0x04 replaces the frame's other registrations for the code, and a
    // later one is answered with the stored 0x04 registration.
    FrFrameAddHotkey(any, W, 0);
    FrFrameAddHotkey(any, W, FR_HOTKEY_CTRL);
    const u32 two = FrKeyRecordCount();
    FrFrameAddHotkey(any, W, FR_HOTKEY_ANY_MODIFIERS);
    // Two registrations of Y for W have become one, hence one record fewer.
    EXPECT_EQ(FrKeyRecordCount(), two - 1);
    EXPECT_EQ(FrFrameAddHotkey(any, W, FR_HOTKEY_SHIFT),
              FR_HOTKEY_ANY_MODIFIERS | FR_HOTKEY_STORED);
    FrFrameClearHotkeys(any);
    FrFrameClearHotkeys(shift);
    FrFrameClearHotkeys(ctrl);
    EXPECT_EQ(FrKeyRecordCount(), 0u);

    // Characters: a hook first; else the focus frame only after its key-down.
    FrFrameSetFocus(ctrl);
    // Lost, because C has the focus but has not received a press yet.
    Char(3, 'x');
    Down(A);
    Char(3, 'a');
    Char(13, 'b');
    // From here S takes 'c' ahead of the focus frame. The hook lacks the repeat flag, so the
    // repeated 'd' is dropped and does not go to C either; with the flag set, the repeated 'e'
    // arrives at S.
    FrFrameAddCharHook(shift, 0);
    Char(3, 'c');
    Char(3, 'd', REP);
    FrFrameAddCharHook(shift, FR_HOTKEY_REPEAT);
    Char(3, 'e', REP);
    // Goes to C although S still has its hook, as event 13 passes hooks by.
    Char(13, 'f');
    FrFrameRemoveCharHook(shift);
    Up(A);
    EXPECT_EQ(Take(), (Log{"25C=1", "24C 65", "3C 97", "3C 98", "3S 99", "3S 101 r", "3C 102",
                           "26C 65"}));
    FrFrameSetFocus(0);
}

TEST_F(FrKeyTest, EscapeEndsADragBeforeAnyFrameSeesIt) {
    FrHandle edit = Box("E");
    FrFrameSetFocus(edit);
    FrFrameBeginDrag(edit, 0, 0, 1, nullptr, 0);
    ASSERT_EQ(FrGetDragSource(), edit);
    // This press is used up by ending the drag, and its release is not delivered either. Only the
    // second pair shows up in the log.
    Down(9), Up(9);
    EXPECT_EQ(FrGetDragSource(), 0u);
    Down(9), Up(9);
    EXPECT_EQ(Take(), (Log{"25E=1", "24E 9", "26E 9"}));
    FrFrameSetFocus(0);
}

TEST_F(FrKeyTest, FindKeyForActionWalksTheTable) {
    u32 table[FR_KEY_COUNT];
    FrKeyGetBindings(FR_KEY_COUNT, table);
    for (u32 i = 0; i < FR_KEY_COUNT; ++i)
        EXPECT_EQ(table[i], i);
    table[3] = table[40] = 150;
    FrKeySetBindings(FR_KEY_COUNT, table);
    // pos is where the search goes on: it starts at 0 and moves past each key found, so repeated
    // calls walk through all keys of the action. The result is 1 with key filled in, or 0 once
    // none is left. The 99 shows that key really gets written.
    u32 pos = 0, key = 99;
    ASSERT_EQ(FrKeyFindKeyForAction(150, &pos, &key), 1u);
    EXPECT_EQ(key, 3u);
    ASSERT_EQ(FrKeyFindKeyForAction(150, &pos, &key), 1u);
    EXPECT_EQ(key, 40u);
    EXPECT_EQ(FrKeyFindKeyForAction(150, &pos, &key), 0u);
}

// Broadcast 57 follows new bindings; focus taken during the old focus
// frame's 25 stands.
TEST_F(FrKeyTest, BindingsBroadcastAndFocusTakenMeanwhile) {
    FrHandle b = Box("B"), c = Box("C");
    u32 bindings = 0;
    // Answers for class 1 frames, here only x. When x loses the focus, it passes it to c from
    // inside the message.
    OnMessage(1, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_KEY_BINDINGS)
            ++bindings;
        if (m->id == FR_MSG_FOCUS && w == 0)
            FrFrameSetFocus(c);
        return std::nullopt;
    });
    FrHandle x = FrFrameCreate(0, 0, 0, kProc[1], 0, nullptr);
    FrFrameSubscribe(x, FR_MSG_KEY_BINDINGS);
    u32 table[FR_KEY_COUNT];
    FrKeyGetBindings(FR_KEY_COUNT, table);
    // Writing back an unchanged table still sends the broadcast, and x receives it once.
    FrKeySetBindings(FR_KEY_COUNT, table);
    EXPECT_EQ(bindings, 1u);
    FrFrameSetFocus(x);
    // The call asks for B, but x gives the focus to C while it is being told of its loss. The
    // outer call must notice this and leave C alone, so B gets no message at all.
    FrFrameSetFocus(b);
    EXPECT_EQ(FrGetFocusFrame(), c);
    EXPECT_EQ(Take(), (Log{"25C=1"}));
    FrFrameSetFocus(0);
}

TEST_F(FrKeyTest, DestroyedFrameLeavesNoRecords) {
    FrHandle a = Box("A"), b = Box("B");
    FrFrameSetFocus(a);
    FrFrameAddHotkey(b, W, FR_HOTKEY_PRIORITY);
    FrFrameAddHotkey(a, F5, FR_HOTKEY_ANY_MODIFIERS);
    FrFrameAddCharHook(a, 0);
    // A takes key 65 through the focus and B takes 87 through its hotkey, so each of them holds a
    // key when the next steps hit it.
    Down(A), Down(W);
    // A is not told of a release or of the lost focus; its records just go.
    FrFrameDestroy(a);
    FrFrameEnable(b, 0);  // disabling releases its deliveries early
    EXPECT_EQ(Take(), (Log{"25A=1", "24A 65", "24B 87", "26B 87"}));
    // Both keys have no owner any more, so the real releases reach nobody.
    Up(A), Up(W);
    EXPECT_TRUE(Take().empty());
    // Hiding a parent of the focus frame takes focus away; it is refused
    // while hidden.
    FrHandle child = Box("K", b);
    // B was disabled above and has to be enabled again before its child can take the focus.
    FrFrameEnable(b, 1);
    FrFrameSetFocus(child);
    FrFrameShow(b, 0);
    FrFrameSetFocus(child);
    EXPECT_EQ(FrGetFocusFrame(), 0u);
    EXPECT_EQ(Take(), (Log{"25K=1", "25K=0"}));
    FrFrameDestroy(b);
    EXPECT_EQ(FrKeyRecordCount(), 0u);
}

TEST_F(FrKeyTest, InputMethodRecordsAreCheckedAgainstTheirPayload) {
    FrHandle e = Box("E");
    FrFrameSetFocus(e);
    Take();
    LogAddListener(Listen);
    g_lines.clear();
    // A record is the header words followed by the tail bytes. expect is the one line the frame
    // should log, and it stays empty for records that must be dropped.
    struct Case {
        u32 id;
        std::vector<u32> words;
        std::string tail;
        bool delivered;
        const char* expect;
    };
    // Lengths are tried at the limit and one past it. In event 10, word 7 is the text length: 3
    // fits "abc", 4 does not. In event 15, word 1 counts four-byte entries, so 2 needs 8 bytes and
    // 7 are too few; 0x40000000 entries would wrap to 0 bytes in 32-bit arithmetic. In event 18,
    // word 6 is the text length and word 7 that of the second block, 12 bytes for one item.
    const Case cases[] = {
        {10, {0, 0, 0, 0, 0, 0, 1, 3}, "abc", true, "16E abc"},
        {10, {0, 0, 0, 0, 0, 0, 1, 4}, "abc", false, ""},
        {12, {0, 0, 0, 0, 0, 0, 1, 0xFFFFFFFFu}, "abc", false, ""},
        {12, {0, 0, 0}, "", false, ""},
        {11, {}, "", true, "17E"},
        {14, {0, 7, 9}, "", true, "19E"},
        {14, {0, 7}, "", false, ""},
        {15, {0, 0}, "", true, "20E"},
        {15, {0, 2, 0, 8}, std::string(8, 'x'), true, "21E"},
        {15, {0, 2, 0, 8}, std::string(7, 'x'), false, ""},
        {15, {0, 0x40000000u, 0, 0}, "", false, ""},
        {16, {}, "", true, "20E"},
        {17, {1, 2, 3}, "", true, "22E"},
        {17, {1, 2}, "", false, ""},
        {18, {0, 0, 0, 0, 0, 0, 4, 0, 0}, std::string("h\0i\0", 4), true, "23E hi"},
        {18, {0, 0, 0, 0, 0, 1, 4, 12, 0}, std::string("h\0i\0", 4) + std::string(12, 'c'), true,
         "23E hi +"},
        {18, {0, 0, 0, 0, 0, 1, 4, 12, 0}, std::string("h\0i\0", 4) + std::string(11, 'c'),
         false, ""},
        {18, {0, 0, 0, 0, 0, 0, 0xFFFFFFFEu, 0, 0}, "", false, ""},
        {20, {A, 0}, "", false, ""},
    };
    for (const Case& c : cases) {
        // The buffer has exactly the record's size, so that a memory checker can notice a read
        // past its end.
        std::vector<u8> buf(c.words.size() * 4 + c.tail.size());
        // The data pointer of an empty vector may be null, which memcpy does not accept even for
        // zero bytes.
        if (!c.words.empty())
            std::memcpy(buf.data(), c.words.data(), c.words.size() * 4);
        if (!c.tail.empty())
            std::memcpy(buf.data() + c.words.size() * 4, c.tail.data(), c.tail.size());
        g_lines.clear();
        FrOnKeyEvent(c.id, buf.data(), u32(buf.size()));
        if (c.delivered) {
            EXPECT_EQ(Take(), (Log{c.expect})) << c.id;
            EXPECT_TRUE(g_lines.empty()) << c.id;
        } else {
            EXPECT_TRUE(Take().empty()) << c.id;
            // A dropped record leaves exactly one line in the log, and a delivered one leaves
            // none.
            ASSERT_EQ(g_lines.size(), 1u) << c.id;
            EXPECT_NE(g_lines[0].find("dropped"), std::string::npos) << g_lines[0];
        }
    }
    // 7 is the second word of the event 14 record accepted above.
    EXPECT_EQ(FrKeyWindowState(), 7u);
    LogRemoveListener(Listen);
    FrFrameSetFocus(0);
}

using FrKeyDeathTest = FrKeyTest;
TEST_F(FrKeyDeathTest, FatalChecks) {
    // The threadsafe style starts the test program anew for each check. What a checked statement
    // changes stays in that child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // FR_KEY_COUNT is the first code past the table, so the smallest one that must be refused.
    FrKeyEvent e{FR_KEY_COUNT, 0, 0};
    EXPECT_FR_FATAL(FrOnKeyDown(&e), "FrKey");
    u32 table[FR_KEY_COUNT] = {};
    // The count has to match the table exactly: one too few and one too many are both fatal.
    EXPECT_FR_FATAL(FrKeySetBindings(FR_KEY_COUNT - 1, table), "FrApi");
    EXPECT_FR_FATAL(FrKeyGetBindings(FR_KEY_COUNT + 1, table), "FrApi");
    // The key part of a frame torn down with focus or records left, and a
    // modal frame missing from the stack.
    FrHandle f = Box("F"), g = Box("G"), h = Box("H");
    FrFrameSetFocus(f);
    EXPECT_FR_FATAL(FrKeyPartDestroy(FrHandleToRecord(f)), "FrKey");
    // G never has the focus, so the hotkey, and after it the hook, is the only thing left over
    // when its key part is destroyed.
    FrFrameAddHotkey(g, W, 0);
    EXPECT_FR_FATAL(FrKeyPartDestroy(FrHandleToRecord(g)), "FrKey");
    FrFrameClearHotkeys(g);
    FrFrameAddCharHook(g, 0);
    EXPECT_FR_FATAL(FrKeyPartDestroy(FrHandleToRecord(g)), "FrKey");
    FrFrameClearHotkeys(g);
    // Now F has a held key besides the focus. The release after the check clears it again for
    // TearDown.
    Down(A);
    EXPECT_FR_FATAL(FrKeyPartDestroy(FrHandleToRecord(f)), "FrKey");
    Up(A);
    // The style is set by hand on a frame created without it, so the frame was never put on the
    // modal stack that the release searches.
    EXPECT_FR_FATAL(
        {
            FrHandleToRecord(h)->style |= FR_STYLE_MODAL;
            FrKeyRelease(FrHandleToRecord(h));
        },
        "FrKey");
    FrFrameSetFocus(0);
}

// The held state comes from the keyboard itself, not from the key events
// the frames were sent.
TEST(FrKeyIsDown, ReadsThePhysicalKey) {
    // Pairs a key code of the frame system with the platform's code for the same key. For letters
    // the two agree, as 87 is 'W'; for others they do not: 31 goes with 0x26 and 32 with 0x70.
    struct Case {
        u32 key, vk;
    } cases[] = {{87, 'W'}, {65, 'A'}, {31, 0x26}, {2, 0x10}, {32, 0x70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Asked before, during and after the key is held, which shows that the answer follows the
        // key and is not remembered.
        EXPECT_FALSE(FrKeyIsDown(c.key));
        PlatKeySetDown(c.vk, true);
        EXPECT_TRUE(FrKeyIsDown(c.key));
        PlatKeySetDown(c.vk, false);
        EXPECT_FALSE(FrKeyIsDown(c.key));
    }
    // Codes without a key, and past the table, are never held.
    for (u32 vk = 0; vk < 256; ++vk)
        PlatKeySetDown(vk, true);
    // With every platform key down, a false answer can only come from the code itself.
    EXPECT_FALSE(FrKeyIsDown(116));
    EXPECT_FALSE(FrKeyIsDown(117));
    EXPECT_FALSE(FrKeyIsDown(0xFFFFFFFF));
    // Held keys are kept outside the fixture and would carry over into later tests.
    for (u32 vk = 0; vk < 256; ++vk)
        PlatKeySetDown(vk, false);
}

}  // namespace

}  // namespace frkeytest
