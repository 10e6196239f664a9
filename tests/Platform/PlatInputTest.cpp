/*
 * Checks keyboard layout translation, what the default window procedure makes of system keys, and
 * cursor handles. The key test pushes raw messages through a window whose procedure records each
 * one in a shared list before passing it on, so follow-up messages sent from inside the default
 * procedure land after their cause. The list outlives a single send, so it is cleared before each
 * counted step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/PlatInput.h"

TEST(PlatInput, LayoutsMapPhysicalKeysApart) {
    const uint32_t us = PlatKeyboardLoadLayout("00000409");
    const uint32_t de = PlatKeyboardLoadLayout("00000407");
    ASSERT_EQ(us, PLAT_LAYOUT_US);
    ASSERT_EQ(de, PLAT_LAYOUT_GERMAN);
    EXPECT_EQ(PlatKeyboardLoadLayout("0000040C"), 0u);
    // Each row is one physical key. Scan 0x15 gives 'Y' on the US layout and 'Z' on the German
    // one; a character of 0 marks a key that types nothing.
    struct {
        uint32_t scan;
        uint32_t usVk, deVk;
        char16_t deChar;
    } cases[] = {
        {0x15, 'Y', 'Z', u'Z'},       {0x2C, 'Z', 'Y', u'Y'},     {0x1E, 'A', 'A', u'A'},
        {0x1A, 0xDB, 0xBA, u'\u00DC'}, {0x0C, 0xBD, 0xDB, u'\u00DF'}, {0x02, '1', '1', u'1'},
        {0x3B, 0x70, 0x70, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlatKeyboardScanToVk(us, c.scan, false), c.usVk) << c.scan;
        EXPECT_EQ(PlatKeyboardScanToVk(de, c.scan, false), c.deVk) << c.scan;
        EXPECT_EQ(PlatKeyboardVkToScan(us, c.usVk), c.scan) << c.scan;
        EXPECT_EQ(PlatKeyboardVkToChar(de, c.deVk), c.deChar) << c.scan;
    }
    EXPECT_EQ(PlatKeyboardScanToVk(us, 0x35, true), 0x6Fu);  // pad divide
    // A scan code with no key behind it yields 0 rather than a neighbour's value.
    EXPECT_EQ(PlatKeyboardScanToVk(us, 200, false), 0u);
    EXPECT_EQ(PlatKeyboardCurrent(), us);
}

namespace {

std::vector<PlatMsg> s_sent;

intptr_t SentProc(PlatWnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    s_sent.push_back(PlatMsg{wnd, msg, wParam, lParam});
    // Close is recorded but not forwarded, so the default handling never runs and the window
    // survives for the next send.
    if (msg == PLAT_WM_CLOSE)
        return 0;  // as the game window: it stays
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

}  // namespace

TEST(PlatInput, DefaultProcedureTurnsSystemKeysIntoCommands) {
    PlatWindowRegisterClass("SentClass", SentProc);
    const PlatWnd w = PlatWindowCreateEx("SentClass", "s", PLAT_WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                         100, 0, nullptr);
    // Drops whatever window creation sent, so the indices below count from the message under test.
    s_sent.clear();
    // Alt+Enter's system character opens nothing: the menu command carries it.
    PlatSendMessage(w, 0x106, 13, intptr_t(0x201C0001));
    // Entry 0 is the character itself, entry 1 the command derived from it.
    ASSERT_EQ(s_sent.size(), 2u);
    EXPECT_EQ(s_sent[1].msg, PLAT_WM_SYSCOMMAND);
    EXPECT_EQ(s_sent[1].wParam, PLAT_SC_KEYMENU);
    EXPECT_EQ(s_sent[1].lParam, 13);
    // Alt+F4 asks to close; F4 alone (no context bit) does nothing.
    s_sent.clear();
    // Bit 29 of lParam (0x20000000) is the context bit, set while Alt is down; the second send
    // differs only in lacking it.
    PlatSendMessage(w, 0x104, 0x73, intptr_t(0x203E0001));
    ASSERT_EQ(s_sent.size(), 3u);
    EXPECT_EQ(s_sent[1].wParam, PLAT_SC_CLOSE);
    EXPECT_EQ(s_sent[2].msg, PLAT_WM_CLOSE);
    s_sent.clear();
    PlatSendMessage(w, 0x104, 0x73, intptr_t(0x003E0001));
    EXPECT_EQ(s_sent.size(), 1u);
    EXPECT_TRUE(PlatWindowExists(w));
    PlatWindowDestroy(w);
}

TEST(PlatInput, CursorHandlesAndTheClassCursor) {
    // One bit per pixel: 32 pixels take 4 bytes a row, times 32 rows. A width of 64 would need 8.
    const uint8_t andPlane[4 * 32] = {}, xorPlane[4 * 32] = {};
    EXPECT_EQ(PlatCursorCreate(0, 32, 0, 0, andPlane, xorPlane, 4), 0u);
    EXPECT_EQ(PlatCursorCreate(64, 32, 0, 0, andPlane, xorPlane, 4), 0u);  // rows too short
    EXPECT_EQ(PlatCursorCreateColor(andPlane, 24, andPlane, 0, 0), 0u);
    const uint32_t a = PlatCursorCreate(32, 32, 0, 0, andPlane, xorPlane, 4);
    const uint32_t colour[32 * 32] = {};
    const uint32_t b = PlatCursorCreateColor(colour, 32, andPlane, 5, 5);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    PlatCursorSet(a);
    EXPECT_EQ(PlatCursorCurrent(), a);
    PlatCursorSet(12345);  // unknown: nothing changes
    EXPECT_EQ(PlatCursorCurrent(), a);

    // Over the client area the class cursor returns.
    PlatWindowRegisterClass("SentClass", SentProc);
    const PlatWnd w = PlatWindowCreateEx("SentClass", "s", PLAT_WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                         100, 0, nullptr);
    PlatWindowSetClassCursor(w, b);
    // The low word of lParam says where the pointer is: 1 is the client area and is answered with
    // 1, 2 is the frame and is left unhandled.
    EXPECT_EQ(PlatSendMessage(w, 0x20, w, intptr_t(1 | (0x200 << 16))), 1);
    EXPECT_EQ(PlatCursorCurrent(), b);
    EXPECT_EQ(PlatSendMessage(w, 0x20, w, intptr_t(2 | (0x200 << 16))), 0);  // on the frame
    // A destroyed cursor is no longer shown.
    PlatCursorDestroy(b);
    EXPECT_EQ(PlatCursorCurrent(), 0u);
    PlatCursorDestroy(a);
    // The window still names the destroyed cursor as its class cursor, so that is cleared before
    // the window goes.
    PlatWindowSetClassCursor(w, 0);
    PlatWindowDestroy(w);
}
