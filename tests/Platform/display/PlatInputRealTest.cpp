/*
 * Drives a real window with synthetic keyboard, mouse and focus events from outside tools and
 * checks the input records, window messages, cursor images and composition strings that result.
 * The tools act on the X server; the events reach the test when the fixture's Pump dispatches
 * them, which runs GameProc and then collects finished records. GameProc keeps the raw messages in
 * s_raw, while the fixture keeps the translated ones in records. Both pile up until a test clears
 * them, so expected counts are totals since the last clear. A tool call therefore has to be
 * followed by Pump or Wait before its effect is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/os/OsInput.h"
#include "Platform/PlatDisplay.h"
#include "Platform/PlatInput.h"
#include "Platform/PlatThread.h"
#include "Platform/PlatWindow.h"
#include "tests/Platform/display/DisplayTools.h"

namespace {

constexpr auto Tool = display_tools::Run;
constexpr const char* kKeys = TL_TEST_SOURCE_DIR "/tools/display/xkeys.py";

struct Raw {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
};
// Filled by GameProc for all windows of the class "RealInput", including the second window of the
// focus test.
std::vector<Raw> s_raw;

// As the game window: everything is queued for input records, then the
// default procedure; closing is the program's decision.
intptr_t GameProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // Recorded ahead of the early return, so a refused close can still be counted.
    s_raw.push_back(Raw{msg, wParam, lParam});
    if (msg == PLAT_WM_CLOSE)
        return 0;
    OsInputWndMessage(wnd, msg, wParam, lParam);
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

// Gives each test a shown, active window with the pointer at client position 200,150 and empty
// logs. The window is looked up by its title, so it must exist on the server before SetUp asks for
// its id.
class RealInput : public ::testing::Test {
protected:
    PlatWnd wnd = 0;
    std::string id;
    std::vector<OsInputRecord> records;

    void SetUp() override {
        ASSERT_EQ(PlatDisplayStart(true), PlatDisplayKind::Real);
        OsInputTestReset();
        PlatWindowRegisterClassEx(PlatWndClass{"RealInput", GameProc, PLAT_CS_DBLCLKS, 0});
        wnd = PlatWindowCreateEx("RealInput", "Input window", PLAT_WS_OVERLAPPEDWINDOW, 100, 100,
                                 420, 320, 0, nullptr);
        ASSERT_NE(wnd, 0u);
        PlatWindowShow(wnd, PLAT_SW_SHOW);
        id = display_tools::WindowOf("Input window");
        // With --sync the tool returns after the window has become active, so keys sent later go
        // to it.
        Tool({"xdotool", "windowactivate", "--sync", id});
        Tool({"xdotool", "mousemove", "--window", id, "200", "150"});
        // Creating, activating and pointing at the window cause messages of their own; they are
        // drained here and then thrown away so that the tests count from zero.
        Pump(150);
        s_raw.clear();
        records.clear();
    }
    void TearDown() override {
        // Runs also after a failed ASSERT in the test body, so a mouse lock left on is undone
        // here.
        OsMouseUnlock();
        OsInputTestReset();
        PlatWindowDestroy(wnd);
        PlatDisplayStop();
    }
    // Dispatches and collects records for ms.
    void Pump(uint32_t ms) {
        const uint32_t start = PlatMonotonicMs();
        // The body runs at least once, even for 0 ms. The message queue is emptied before the
        // records are collected, and the sleep is taken when no message came, to avoid spinning.
        do {
            u32 quit = 0;
            bool any = false;
            while (OsInputPumpOne(&quit))
                any = true;
            OsInputRecord r;
            while (OsInputNext(&r))
                records.push_back(r);
            if (!any)
                PlatSleepMs(5);
        } while (PlatMonotonicMs() - start < ms);
    }
    // Pumps until n records of the kind came, or 5 s.
    std::vector<OsInputRecord> Wait(u32 kind, size_t n, uint32_t settle = 100) {
        // The count n includes records collected before this call. After n have come, or the time
        // is up, the settle time lets surplus records arrive, so an exact size check also catches
        // duplicates. On a timeout the shorter list is returned and the caller's check fails.
        const uint32_t start = PlatMonotonicMs();
        while (Of(kind).size() < n && PlatMonotonicMs() - start < 5000)
            Pump(10);
        Pump(settle);
        return Of(kind);
    }
    // Copies the matching records in order of arrival, which the tests rely on when they compare
    // by index.
    std::vector<OsInputRecord> Of(u32 kind) const {
        std::vector<OsInputRecord> out;
        for (const OsInputRecord& r : records)
            if (r.kind == kind)
                out.push_back(r);
        return out;
    }
    std::vector<Raw> RawOf(uint32_t msg) const {
        std::vector<Raw> out;
        for (const Raw& r : s_raw)
            if (r.msg == msg)
                out.push_back(r);
        return out;
    }
};

}  // namespace

TEST_F(RealInput, EveryKeyOfTheTableGivesItsCode) {
    struct Key {
        const char* name;
        u32 code;
    };
    std::vector<Key> keys;
    // Key holds plain pointers into these strings, so the strings must stay where they are while
    // keys grows; fixed arrays do not move.
    static std::string letters[26], digits[10], functions[12];
    for (int i = 0; i < 26; ++i) {
        letters[i] = std::string(1, char('a' + i));
        // Letters take the codes 65 to 90: i = 2 gives "c" and 67. Digits follow with 48 to 57 and
        // F1 to F12 with 32 to 43.
        keys.push_back({letters[i].c_str(), u32(65 + i)});
    }
    for (int i = 0; i < 10; ++i) {
        digits[i] = std::string(1, char('0' + i));
        keys.push_back({digits[i].c_str(), u32(48 + i)});
    }
    for (int i = 0; i < 12; ++i) {
        functions[i] = "F" + std::to_string(i + 1);
        keys.push_back({functions[i].c_str(), u32(32 + i)});
    }
    // Caps_Lock and Num_Lock stand twice because each press flips a state: the second press puts
    // it back before the keys after it are read, and Caps Lock would otherwise also change the
    // text of later tests.
    const Key rest[] = {
        {"Alt_L", 0}, {"Control_L", 1}, {"Shift_L", 2}, {"apostrophe", 3}, {"backslash", 4},
        {"Caps_Lock", 5}, {"Caps_Lock", 5}, {"comma", 6}, {"minus", 7}, {"equal", 8},
        {"Escape", 9}, {"bracketleft", 10}, {"Num_Lock", 11}, {"Num_Lock", 11}, {"period", 12},
        {"bracketright", 13}, {"semicolon", 14}, {"slash", 15}, {"Print", 16}, {"grave", 17},
        {"BackSpace", 18}, {"Delete", 19}, {"Return", 20}, {"space", 21}, {"Tab", 22},
        {"End", 23}, {"Home", 24}, {"Insert", 25}, {"Next", 26}, {"Prior", 27}, {"Down", 28},
        {"Left", 29}, {"Right", 30}, {"Up", 31}, {"KP_Add", 91}, {"KP_Delete", 92},
        {"KP_Divide", 93}, {"KP_Multiply", 94}, {"KP_Insert", 95}, {"KP_End", 96},
        {"KP_Down", 97}, {"KP_Next", 98}, {"KP_Left", 99}, {"KP_Begin", 100}, {"KP_Right", 101},
        {"KP_Home", 102}, {"KP_Up", 103}, {"KP_Prior", 104}, {"KP_Enter", 105},
        {"KP_Subtract", 106},
    };
    keys.insert(keys.end(), std::begin(rest), std::end(rest));
    std::vector<std::string> argv{"xdotool", "key", "--delay", "5"};
    for (const Key& k : keys)
        argv.push_back(k.name);
    Tool(argv);
    // xdotool holds the left modifier with the right one: those two go
    // through the test extension directly.
    Tool({"/usr/bin/python3", kKeys, "press", "Alt_R", "Control_R"});
    // Added after argv was built, so xdotool does not press them, yet in the order the script
    // does, since the comparison below goes by index.
    keys.push_back({"Alt_R", 114});
    keys.push_back({"Control_R", 115});
    const auto downs = Wait(OS_INPUT_KEY_DOWN, keys.size());
    // Ups need no wait of their own: the settle time in Wait has already pumped past the last
    // press.
    const auto ups = Of(OS_INPUT_KEY_UP);
    ASSERT_EQ(downs.size(), keys.size());
    ASSERT_EQ(ups.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(downs[i].value, keys[i].code) << keys[i].name;
        EXPECT_EQ(ups[i].value, keys[i].code) << keys[i].name;
        EXPECT_EQ(downs[i].flags, 0u) << keys[i].name;
    }
    // The key state follows the keys.
    EXPECT_FALSE(PlatKeyIsToggled(0x14));
    Tool({"xdotool", "keydown", "Shift_L"});
    // The earlier presses are still in records, so Shift is one more than the table.
    Wait(OS_INPUT_KEY_DOWN, keys.size() + 1);
    EXPECT_EQ(OsKeyIsDown(OS_KEY_SHIFT), 1u);
    Tool({"xdotool", "keyup", "Shift_L"});
    Wait(OS_INPUT_KEY_UP, keys.size() + 1);
    EXPECT_EQ(OsKeyIsDown(OS_KEY_SHIFT), 0u);
    // The display's keymap is the current layout.
    EXPECT_EQ(OsKeyToChar(65), u'A');
    EXPECT_EQ(OsKeyToChar(14), u';');
}

TEST_F(RealInput, TextAndTheSystemKeys) {
    // Characters outside the keymap get keys first: xdotool's own passing
    // remapping is gone before the window reads the key.
    Tool({"/usr/bin/python3", kKeys, "bind", "eacute", "0x101F600"});
    Pump(100);
    Tool({"xdotool", "type", "--delay", "20", "Ab1 \u00e9\U0001F600"});
    // Seven records for six characters: records carry UTF-16 units, and U+1F600 takes two of them,
    // 0xD83D and 0xDE00.
    const auto chars = Wait(OS_INPUT_CHAR, 7);
    const std::u16string expected = u"Ab1 \u00e9\U0001F600";
    ASSERT_EQ(chars.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(chars[i].value, u32(expected[i])) << i;

    // Alt+Enter and Alt+F4 stay with the system: no key records, but the
    // menu key with Enter, and a close.
    records.clear();
    s_raw.clear();
    Tool({"xdotool", "key", "alt+Return"});
    Tool({"xdotool", "key", "alt+F4"});
    // A fixed time rather than Wait, since the point is that no further key records turn up.
    Pump(300);
    // Alt itself is an ordinary key and may be reported; Enter and F4 may not.
    for (const OsInputRecord& r : Of(OS_INPUT_KEY_DOWN))
        EXPECT_TRUE(r.value == OS_KEY_ALT) << r.value;
    const auto commands = RawOf(PLAT_WM_SYSCOMMAND);
    ASSERT_GE(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, PLAT_SC_KEYMENU);
    // 13 is the carriage return character of the Enter key.
    EXPECT_EQ(commands[0].lParam, 13);
    // GameProc answers the close with 0 and skips the default procedure, which is why the window
    // still exists afterwards.
    EXPECT_EQ(RawOf(PLAT_WM_CLOSE).size(), 1u);
    EXPECT_TRUE(PlatWindowExists(wnd));

    // Keys without text still give their characters.
    s_raw.clear();
    Tool({"xdotool", "key", "Tab", "ctrl+a", "Return", "BackSpace", "Escape"});
    Pump(300);
    std::vector<uintptr_t> got;
    for (const Raw& r : RawOf(0x102))
        got.push_back(r.wParam);
    // The control characters in the order pressed: Tab 9, Ctrl+A 1, Return 13, BackSpace 8 and
    // Escape 27.
    EXPECT_EQ(got, (std::vector<uintptr_t>{9, 1, 13, 8, 27}));
}

TEST_F(RealInput, ButtonsWheelDoubleClicksAndCapture) {
    Tool({"xdotool", "click", "1", "sleep", "0.1", "click", "2", "sleep", "0.1", "click", "3",
          "sleep", "0.1", "click", "8", "sleep", "0.1", "click", "9"});
    const auto downs = Wait(OS_INPUT_BUTTON_DOWN, 5);
    ASSERT_EQ(downs.size(), 5u);
    // X buttons 1, 2, 3, 8 and 9 become the values 0 to 4 in that order. X numbers 4 and 5 are the
    // wheel and are tested further down.
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(downs[i].value, i);
        EXPECT_EQ(downs[i].flags, 0u);
        EXPECT_EQ(downs[i].x, 200u);
        EXPECT_EQ(downs[i].y, 150u);
    }
    EXPECT_EQ(Of(OS_INPUT_BUTTON_UP).size(), 5u);

    records.clear();
    // The pause of 0.6 s separates the pair from the clicks above, so its first click counts as
    // single; the second follows after 60 ms and is flagged as a double click.
    Tool({"xdotool", "sleep", "0.6", "click", "--repeat", "2", "--delay", "60", "1"});
    const auto twice = Wait(OS_INPUT_BUTTON_DOWN, 2);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].flags, 0u);
    EXPECT_EQ(twice[1].flags, 1u);

    records.clear();
    Tool({"xdotool", "click", "4", "click", "5"});
    const auto wheel = Wait(OS_INPUT_WHEEL, 2);
    ASSERT_EQ(wheel.size(), 2u);
    // The value field is unsigned, so the cast brings back the sign: -120 is stored as 4294967176.
    EXPECT_EQ(i32(wheel[0].value), 120);
    EXPECT_EQ(i32(wheel[1].value), -120);
    EXPECT_EQ(wheel[0].x, 200u);

    // A drag out of the window keeps reporting while the button is held.
    records.clear();
    Tool({"xdotool", "mousedown", "1"});
    // The press has to be dispatched on this thread before the capture can be asked for.
    Wait(OS_INPUT_BUTTON_DOWN, 1);
    EXPECT_EQ(PlatInputGetCapture(), wnd);
    Tool({"xdotool", "mousemove", "800", "600"});
    const auto moves = Wait(OS_INPUT_MOUSE_MOVE, 1);
    ASSERT_FALSE(moves.empty());
    int32_t x = 0, y = 0;
    // Converting 0,0 yields the screen position of the client area, which depends on the window
    // manager's frame. With an origin of 101,130, for example, the pointer at 800,600 is at client
    // 699,470.
    PlatWindowClientToScreen(wnd, &x, &y);
    EXPECT_EQ(i32(moves.back().x), 800 - x);
    EXPECT_EQ(i32(moves.back().y), 600 - y);
    Tool({"xdotool", "mouseup", "1"});
    const auto ups = Wait(OS_INPUT_BUTTON_UP, 1);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(i32(ups[0].x), 800 - x);
    EXPECT_EQ(PlatInputGetCapture(), 0u);
}

TEST_F(RealInput, RelativeModeWarpsBackToTheCentre) {
    // The centre of this rectangle, 512,384, is where the pointer must be found at the end.
    const PlatRect screen{0, 0, 1024, 768};
    PlatCursorSetClip(&screen);
    ASSERT_EQ(OsMouseLock(), 1u);
    // Locking may move the pointer itself; that motion is pumped and dropped before the measured
    // one.
    Pump(200);
    records.clear();
    Tool({"xdotool", "mousemove_relative", "5", "0"});
    Wait(OS_INPUT_MOUSE_MOVE, 1, 200);
    // The motion must show up as exactly 5,0. The warp back may add records, but those have to be
    // 0,0, otherwise the pointer's return would be taken for movement.
    bool seen = false;
    for (const OsInputRecord& r : Of(OS_INPUT_MOUSE_MOVE))
        if (r.x == 5 && r.y == 0)
            seen = true;
        else
            EXPECT_TRUE(r.x == 0 && r.y == 0) << i32(r.x) << "," << i32(r.y);
    EXPECT_TRUE(seen);
    const std::string at = Tool({"xdotool", "getmouselocation"});
    // rfind with position 0 tests for a prefix. The blank at its end keeps 384 from matching a
    // longer number such as 3840.
    EXPECT_EQ(at.rfind("x:512 y:384 ", 0), 0u) << at;
    OsMouseUnlock();
    PlatCursorSetClip(nullptr);
}

namespace {

// The X server's cursor image: width, height, hot spot, then ARGB words.
std::vector<unsigned long> ServerCursor() {
    const std::string out =
        Tool({"/usr/bin/python3", TL_TEST_SOURCE_DIR "/tools/display/cursor_image.py"});
    std::vector<unsigned long> words;
    const char* p = out.c_str();
    char* end;
    // Base 0 accepts decimal and 0x numbers alike. When no digits are left strtoul sets end to p,
    // which ends the loop; empty output gives an empty vector.
    for (unsigned long v = std::strtoul(p, &end, 0); end != p; v = std::strtoul(p, &end, 0)) {
        words.push_back(v);
        p = end;
    }
    return words;
}

}  // namespace

TEST_F(RealInput, CursorsReachTheServer) {
    // Colour: a quarter of each colour, the mask clearing the last rows.
    std::vector<uint32_t> colour(32 * 32);
    // One bit per pixel, so a row of 32 pixels takes 4 bytes. A set bit makes the pixel
    // transparent, here in rows 28 to 31.
    std::vector<uint8_t> mask(32 * 4, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            colour[y * 32 + x] = x < 16 ? (y < 16 ? 0xFF0000u : 0x00FF00u) : (y < 16 ? 0x0000FFu : 0x808080u);
    for (int y = 28; y < 32; ++y)
        for (int b = 0; b < 4; ++b)
            mask[y * 4 + b] = 0xFF;
    const uint32_t c = PlatCursorCreateColor(colour.data(), 32, mask.data(), 3, 7);
    ASSERT_NE(c, 0u);
    PlatCursorSet(c);
    Pump(100);
    auto image = ServerCursor();
    // Four header words come before the 1024 pixels: width, height and the hot spot given above as
    // 3,7.
    ASSERT_EQ(image.size(), 4u + 32 * 32);
    EXPECT_EQ(image[0], 32u);
    EXPECT_EQ(image[1], 32u);
    EXPECT_EQ(image[2], 3u);
    EXPECT_EQ(image[3], 7u);
    for (int i = 0; i < 32 * 32; ++i) {
        // The source colours have no alpha, so visible pixels are expected with 0xFF added on top.
        // Index 895 is the end of row 27 and still coloured; 896 starts row 28 and must be 0.
        const unsigned long want = i / 32 >= 28 ? 0 : 0xFF000000u | colour[i];
        ASSERT_EQ(image[4 + i], want) << i;
    }

    // AND/XOR planes: transparent, black and white quarters.
    std::vector<uint8_t> andPlane(32 * 4), xorPlane(32 * 4);
    // AND 1 with XOR 0 leaves the screen as it is, AND 0 with XOR 0 is black and AND 0 with XOR 1
    // is white. Bytes 2 and 3 of a row cover x = 16 to 31.
    for (int y = 0; y < 32; ++y)
        for (int b = 0; b < 4; ++b) {
            andPlane[y * 4 + b] = y < 16 ? 0xFF : 0x00;            // top half transparent
            xorPlane[y * 4 + b] = (y >= 16 && b >= 2) ? 0xFF : 0;  // bottom right white
        }
    const uint32_t mono = PlatCursorCreate(32, 32, 16, 16, andPlane.data(), xorPlane.data(), 4);
    ASSERT_NE(mono, 0u);
    PlatCursorSet(mono);
    Pump(100);
    image = ServerCursor();
    ASSERT_EQ(image.size(), 4u + 32 * 32);
    EXPECT_EQ(image[2], 16u);
    EXPECT_EQ(image[3], 16u);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const unsigned long want = y < 16 ? 0 : x >= 16 ? 0xFFFFFFFFu : 0xFF000000u;
            ASSERT_EQ(image[4 + y * 32 + x], want) << x << "," << y;
        }

    // The class cursor comes back over the client area as the pointer moves.
    PlatWindowSetClassCursor(wnd, c);
    // Setting the class cursor alone is not what is tested here; the mono cursor is replaced when
    // the pointer moves over the client area.
    Tool({"xdotool", "mousemove", "--window", id, "100", "100"});
    Pump(150);
    EXPECT_EQ(PlatCursorCurrent(), c);
    EXPECT_EQ(ServerCursor()[2], 3u);
    // Hidden, the pointer shows nothing.
    PlatCursorShow(false);
    Pump(50);
    image = ServerCursor();
    ASSERT_GE(image.size(), 4u);
    // The hidden image may have a different size, so just its alpha bytes are checked.
    for (size_t i = 4; i < image.size(); ++i)
        ASSERT_EQ(image[i] >> 24, 0u) << i;
    PlatCursorShow(true);
    // Both cursors are taken out of use, as class cursor and as current one, before they are
    // destroyed.
    PlatWindowSetClassCursor(wnd, 0);
    PlatCursorSet(0);
    PlatCursorDestroy(c);
    PlatCursorDestroy(mono);
}

TEST_F(RealInput, ClipKeepsThePointerInside) {
    int32_t x = 0, y = 0;
    PlatWindowClientToScreen(wnd, &x, &y);
    // Clip rectangles are in screen coordinates: 100 by 50 pixels, starting 10 inside the client
    // area.
    const PlatRect clip{x + 10, y + 10, x + 110, y + 60};
    PlatCursorSetClip(&clip);
    PlatRect back{};
    ASSERT_TRUE(PlatCursorGetClip(&back));
    EXPECT_EQ(back.right, clip.right);
    // Client 50,30 lies inside the clip, so the relative motion that follows starts from a
    // confined pointer and pushes against the right and bottom edges.
    Tool({"xdotool", "mousemove", "--window", id, "50", "30"});
    Pump(100);
    // Confinement holds against motion (a warp would pass, as anywhere).
    Tool({"xdotool", "mousemove_relative", "--", "500", "400"});
    Pump(100);
    int32_t px = 0, py = 0;
    PlatCursorGetPos(&px, &py);
    EXPECT_GE(px, clip.left);
    // The right and bottom edges are exclusive: with a clip of 100 columns the last one reachable
    // is left + 99.
    EXPECT_LT(px, clip.right);
    EXPECT_GE(py, clip.top);
    EXPECT_LT(py, clip.bottom);
    // Without a clip the whole screen is the rectangle.
    PlatCursorSetClip(nullptr);
    ASSERT_TRUE(PlatCursorGetClip(&back));
    EXPECT_EQ(back.left, 0);
    EXPECT_EQ(back.right, 1024);
    EXPECT_EQ(back.bottom, 768);
    Tool({"xdotool", "mousemove_relative", "--", "500", "400"});
    Pump(100);
    PlatCursorGetPos(&px, &py);
    // The motion continues from the clip's last column, x + 109. With the client area starting at
    // x = 101 that is 210, and 500 more gives 710.
    EXPECT_EQ(px, 710) << Tool({"xdotool", "getmouselocation"});
}

TEST_F(RealInput, CompositionCompletesOrCancels) {
    // Two kana with the cursor after the first, fed in through the test hook as an input method
    // would while the string is still being edited.
    PlatImeTestPushEditing(wnd, "\u304b\u306a", 1, 0);
    Pump(100);
    ASSERT_EQ(RawOf(PLAT_WM_IME_STARTCOMPOSITION).size(), 1u);
    const auto comp = RawOf(PLAT_WM_IME_COMPOSITION);
    ASSERT_EQ(comp.size(), 1u);
    EXPECT_EQ(comp[0].lParam, intptr_t(PLAT_GCS_COMPSTR | PLAT_GCS_CURSORPOS));
    EXPECT_EQ(PlatImeComposition(), u"\u304b\u306a");
    EXPECT_EQ(PlatImeCursor(), 1u);
    EXPECT_EQ(Of(OS_INPUT_COMPOSITION).size(), 2u);

    // Cleared so that the counts below belong to the completion and not to the editing before it.
    s_raw.clear();
    PlatImeComplete(wnd);
    Pump(100);
    ASSERT_EQ(RawOf(PLAT_WM_IME_COMPOSITION).size(), 1u);
    EXPECT_EQ(RawOf(PLAT_WM_IME_COMPOSITION)[0].lParam, intptr_t(PLAT_GCS_RESULTSTR));
    EXPECT_EQ(RawOf(PLAT_WM_IME_ENDCOMPOSITION).size(), 1u);
    EXPECT_EQ(PlatImeResult(), u"\u304b\u306a");
    // Completion moves the string from the composition to the result.
    EXPECT_EQ(PlatImeComposition(), u"");
    // The finished string arrives as characters.
    const auto chars = RawOf(0x102);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].wParam, 0x304Bu);

    s_raw.clear();
    PlatImeTestPushEditing(wnd, "x", 1, 0);
    Pump(100);
    PlatImeCancel(wnd);
    Pump(100);
    EXPECT_EQ(RawOf(PLAT_WM_IME_ENDCOMPOSITION).size(), 1u);
    // The loop also passes when no composition message came; what matters is that a cancelled
    // string does not appear as a result or as characters.
    for (const Raw& r : RawOf(PLAT_WM_IME_COMPOSITION))
        EXPECT_EQ(r.lParam & PLAT_GCS_RESULTSTR, 0);
    EXPECT_TRUE(RawOf(0x102).empty());

    // A string the input method finishes itself.
    s_raw.clear();
    // Here the text arrives without PlatImeComplete being called, and replaces the "a" that was
    // being edited.
    PlatImeTestPushEditing(wnd, "a", 1, 0);
    PlatImeTestPushText(wnd, "\u3042");
    Pump(100);
    EXPECT_EQ(PlatImeResult(), u"\u3042");
    ASSERT_EQ(RawOf(0x102).size(), 1u);
    EXPECT_EQ(RawOf(0x102)[0].wParam, 0x3042u);
}

TEST_F(RealInput, LeaveOncePerTrackingAndCaptureLostWithFocus) {
    // The move inside comes first because a leave is reported once for each time tracking was
    // armed, and movement over the window arms it.
    Tool({"xdotool", "mousemove", "--window", id, "210", "160"});
    Wait(OS_INPUT_MOUSE_MOVE, 1);
    Tool({"xdotool", "mousemove", "900", "700"});
    EXPECT_EQ(Wait(OS_INPUT_MOUSE_LEAVE, 1, 200).size(), 1u);
    Tool({"xdotool", "mousemove", "--window", id, "200", "150"});
    Pump(100);  // the move arms the tracking again
    Tool({"xdotool", "mousemove", "900", "700"});
    // The total since SetUp, so two means one leave for each of the two exits.
    EXPECT_EQ(Wait(OS_INPUT_MOUSE_LEAVE, 2, 200).size(), 2u);

    // Focus going elsewhere while a button holds the capture ends it.
    const PlatWnd other = PlatWindowCreateEx("RealInput", "Other window", PLAT_WS_OVERLAPPEDWINDOW,
                                             600, 400, 200, 150, 0, nullptr);
    PlatWindowShow(other, PLAT_SW_SHOW);
    // The window just shown may have taken the focus, so the first one is made active again before
    // the button goes down in it.
    Tool({"xdotool", "windowactivate", "--sync", id});
    Tool({"xdotool", "mousemove", "--window", id, "200", "150", "mousedown", "1"});
    Wait(OS_INPUT_BUTTON_DOWN, 1);
    ASSERT_EQ(PlatInputGetCapture(), wnd);
    Tool({"xdotool", "windowactivate", display_tools::WindowOf("Other window")});
    // The button is still held at this point, so it is the change of focus and not a release that
    // ends the capture.
    EXPECT_EQ(Wait(OS_INPUT_CAPTURE_LOST, 1).size(), 1u);
    EXPECT_EQ(PlatInputGetCapture(), 0u);
    // The pressed state lives in the X server and would outlast this test.
    Tool({"xdotool", "mouseup", "1"});
    Pump(100);
    // TearDown destroys the fixture's own window, so the second one has to go here.
    PlatWindowDestroy(other);
}
