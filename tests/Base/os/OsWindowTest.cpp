/*
 * Drives windows through a TestWindow that notes its callbacks, then reads back the pixel buffer.
 * OsWindowRedraw leads to OnPaint, which runs the hook a test has set, and text is drawn and
 * measured in there. OsWindowPump takes posted messages and timer ticks to OnInput, or calls
 * OnIdle when nothing waits. A window that was closed still gets its OsWindowDestroy.
 */
#include "Base/os/OsWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/PlatThread.h"

namespace {

// A paintedPixels that is still null shows that OnPaint never ran, which the redraw of a closed
// window is checked by. The paint hook may be empty and can be swapped between redraws.
struct TestWindow : OsWindow {
    void OnIdle() override { ++idles; }
    void OnInput(const OsInputRecord& r) override { inputs.push_back(r); }
    void OnPaint(u8* pixels, u32 width) override {
        paintedWidth = width;
        paintedPixels = pixels;
        if (paint)
            paint(this);
    }
    int idles = 0;
    std::vector<OsInputRecord> inputs;
    u32 paintedWidth = 0;
    u8* paintedPixels = nullptr;
    std::function<void(TestWindow*)> paint;
};

TEST(OsWindow, SizesRoundUpAndTheRecordFollowsTheSystemWindow) {
    TestWindow w;
    OsWindowCreate(&w, "Title", 301, 202, 0);
    EXPECT_EQ(OsWindowHasCloseBox(&w), 0u);
    EXPECT_EQ(OsWindowGetLast(), OsWindowHandle(&w));
    OsWindowRedraw(&w);
    u32 width = 0, height = 0;
    const u8* pixels = OsWindowPixels(&w, &width, &height);
    // Both sides go up to a multiple of four: 301 to 304, 202 to 204. A row then takes 304 * 3 =
    // 912 bytes, itself a multiple of four.
    EXPECT_EQ(width, 304u);
    EXPECT_EQ(height, 204u);
    EXPECT_EQ(w.paintedWidth, 304u);
    ASSERT_EQ(pixels, w.paintedPixels);
    // Rows need no padding: the last pixel of the buffer is the last of the
    // last row, painted with the face colour.
    EXPECT_EQ(pixels[304 * 204 * 3 - 1], 0xF0);

    TestWindow second;
    OsWindowCreate(&second, "Second", 10, 10, 1);
    EXPECT_EQ(OsWindowHasCloseBox(&second), 1u);
    EXPECT_EQ(OsWindowGetLast(), OsWindowHandle(&second));
    EXPECT_EQ(OsWindowClose(&second), 1u);
    EXPECT_EQ(OsWindowClose(&second), 0u);
    // The last window does not fall back to w, although that one is still open.
    EXPECT_EQ(OsWindowGetLast(), 0u);
    OsWindowRedraw(&second);  // no window: nothing happens
    EXPECT_EQ(second.paintedPixels, nullptr);
    OsWindowDestroy(&second);
    // Destroying a window while it paints is a programming error.
    w.paint = [](TestWindow* self) { OsWindowDestroy(self); };
    // The fatal call happens in a child process, so w is intact here and still has to be destroyed
    // below.
    EXPECT_DEATH(OsWindowRedraw(&w), "");
    OsWindowDestroy(&w);
    EXPECT_EQ(OsWindowPump(0), 0u);
}

TEST(OsWindow, PumpRunsIdleCallsWithoutMessagesAndDeliversInputAndTicks) {
    TestWindow w;
    OsWindowCreate(&w, "Pump", 100, 100, 1);
    EXPECT_EQ(OsWindowPump(0), 1u);
    EXPECT_EQ(w.idles, 1);
    EXPECT_TRUE(w.inputs.empty());

    // The position is packed with y in the high 16 bits and x in the low 16, so 7 and 5 must come
    // out apart.
    ASSERT_TRUE(PlatPostMessage(OsWindowHandle(&w), 0x201, 1, (7 << 16) | 5));
    EXPECT_EQ(OsWindowPump(0), 1u);
    EXPECT_EQ(w.idles, 1);  // a waiting message: no idle call
    ASSERT_EQ(w.inputs.size(), 1u);
    EXPECT_EQ(w.inputs[0].kind, OS_INPUT_BUTTON_DOWN);
    EXPECT_EQ(w.inputs[0].x, 5u);
    EXPECT_EQ(w.inputs[0].y, 7u);
    ASSERT_TRUE(PlatPostMessage(OsWindowHandle(&w), 0x202, 0, (7 << 16) | 5));
    OsWindowPump(0);

    // Drops the records so far, otherwise inputs[0] below would not be the tick.
    w.inputs.clear();
    OsWindowSetTimer(&w, 5);
    // The limit of 2000 passes turns a tick that never comes into a failed check instead of a
    // hang.
    for (int i = 0; i < 2000 && w.inputs.empty(); ++i)
        OsWindowPump(1);
    OsWindowKillTimer(&w);
    ASSERT_FALSE(w.inputs.empty());
    EXPECT_EQ(w.inputs[0].kind, OS_INPUT_TIMER);

    // Closing from the system's side ends the window; the pump then reports
    // that none is left.
    ASSERT_TRUE(PlatPostMessage(OsWindowHandle(&w), PLAT_WM_CLOSE, 0, 0));
    OsWindowPump(0);
    EXPECT_EQ(OsWindowHandle(&w), 0u);
    EXPECT_EQ(OsWindowPump(0), 0u);
    OsWindowDestroy(&w);
}

TEST(OsWindow, WrappingCutsAtSpacesOrAtTheFittingWidth) {
    // Ten characters fit. "hello worl" would end inside a word, so the cut goes back to the space:
    // 5 are drawn and the next line starts at 6, behind it. With no space to go back to, the cut
    // falls at 10. A newline is skipped in the same way. Of the five spaces in a row, the last
    // that fits is the cut, giving 9 and 10.
    struct Case {
        const char16_t* text;
        bool anywhere;  // settings of a language written without spaces
        u32 drawn;      // characters of the first line
        u32 next;       // where the following line starts
    } cases[] = {
        {u"hello world again", false, 5, 6},
        {u"abcdefghijklmnop", false, 10, 10},
        {u"short", false, 5, 5},
        {u"line one\nline two", false, 8, 9},
        {u"hello     world", false, 9, 10},
        {u"hello world again", true, 10, 10},
        {u"w", false, 1, 1},
    };
    TestWindow w;
    OsWindowCreate(&w, "Wrap", 100, 20, 0);
    const u32 font = OsWindowAddFont(&w, 12, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.text).size());
        OsWindowTestSetTextSettings(c.anywhere ? 5 : 1, c.anywhere ? 8 : 0);
        const char16_t* next = nullptr;
        // The hook holds next and c by reference, so it is set anew and run within each pass,
        // while both exist.
        w.paint = [&](TestWindow* self) {
            // Ten characters of six pixels fit.
            OsWindowDrawText(self, {font, 0, {0, 0, 60, 20}, OS_TEXT_WRAP, c.text, &next});
        };
        OsWindowRedraw(&w);
        EXPECT_EQ(u32(next - c.text), c.next);
        u32 width, height;
        const u8* px = OsWindowPixels(&w, &width, &height);
        // Text is drawn in colour 0 on a face of 0xF0, so a zero byte marks a text pixel. If
        // nothing was drawn this stays -1 and fails the lower bound below.
        i32 rightmost = -1;
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                if (px[(y * width + x) * 3] == 0)
                    rightmost = std::max(rightmost, i32(x));
        // Trailing blanks leave no pixels: nine drawn characters of "hello     world" count as 5,
        // and the rightmost pixel must then lie in the fifth cell, columns 24 to 29.
        u32 visible = c.drawn;
        while (visible > 0 && c.text[visible - 1] == u' ')
            --visible;
        EXPECT_GE(rightmost, i32(visible * 6) - 6);
        EXPECT_LT(rightmost, i32(visible * 6));
    }
    // Line classes by height, only where both the code page and the language
    // are known.
    const struct {
        u32 codePageId, language, height, lineClass;
    } classes[] = {{0, 2, 20, 0}, {1, 0, 20, 0}, {1, 2, 11, 1}, {1, 2, 12, 2},
                   {1, 2, 17, 2}, {1, 2, 18, 3}};
    // The class changes at heights 12 and 18. A zero in either setting gives class 0, whatever the
    // height.
    for (const auto& c : classes) {
        OsWindowTestSetTextSettings(c.codePageId, c.language);
        EXPECT_EQ(OsWindowLineClass(&w, OsWindowAddFont(&w, c.height, 0, 0)), c.lineClass)
            << c.codePageId << " " << c.language << " " << c.height;
    }
    OsWindowTestSetTextSettings(~0u, ~0u);
    EXPECT_EQ(OsWindowTextWidth(&w, font, u"abc"), 0u);  // outside painting
    OsWindowDestroy(&w);
}

// Pixels are three bytes with blue first: colour 0x0000FF prints as b, 0xFF0000 as r. Whatever is
// neither of these nor the face colour becomes #, so this suits only drawings in a few plain
// colours.
std::vector<std::string> Picture(const u8* px, u32 width, u32 height) {
    std::vector<std::string> rows;
    for (u32 y = 0; y < height; ++y) {
        std::string row;
        for (u32 x = 0; x < width; ++x) {
            const u8* p = px + (y * width + x) * 3;
            row += p[0] == 0xF0 && p[1] == 0xF0 && p[2] == 0xF0 ? '.'
                   : p[2] == 0xFF                               ? 'r'
                   : p[0] == 0xFF                               ? 'b'
                                                                : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(OsWindow, DrawnDialogMatchesItsPicture) {
    TestWindow w;
    OsWindowCreate(&w, "Golden", 26, 22, 0);
    const u32 small = OsWindowAddFont(&w, 8, 0, 0);
    const u32 underlined = OsWindowAddFont(&w, 9, 0, 1);
    w.paint = [&](TestWindow* self) {
        EXPECT_EQ(OsWindowTextWidth(self, small, u"Hi"), 12u);
        OsWindowDrawText(self, {small, 0x000000, {1, 1, 25, 11}, 0, u"Hi", nullptr});
        // Alignment goes by this 26 by 22 rectangle, not by the buffer, which is rounded up to 28
        // by 24. Two characters of six pixels therefore start at column 14, and the last two
        // columns stay blank.
        OsWindowDrawText(self, {underlined, 0xFF0000, {0, 0, 26, 22}, OS_TEXT_RIGHT | OS_TEXT_BOTTOM,
                                u"OK", nullptr});
        // Clipped to its rectangle: only the left part of the W shows.
        OsWindowDrawText(self, {small, 0x0000FF, {16, 1, 19, 9}, 0, u"W", nullptr});
    };
    OsWindowRedraw(&w);
    u32 width, height;
    const u8* px = OsWindowPixels(&w, &width, &height);
    const std::vector<std::string> expected{
        "............................",
        ".#...#...#......b...........",
        ".#...#..........b...........",
        ".#...#..##......b...........",
        ".#####...#......b.b.........",
        ".#...#...#......b.b.........",
        ".#...#...#......bb..........",
        ".#...#..###.....b...........",
        "............................",
        "............................",
        "............................",
        "............................",
        "............................",
        "...............rrr..r...r...",
        "..............r...r.r..r....",
        "..............r...r.r.r.....",
        "..............r...r.rr......",
        "..............r...r.r.r.....",
        "..............r...r.r..r....",
        "...............rrr..r...r...",
        "..............rrrrrrrrrrrr..",
        "............................",
        "............................",
        "............................",
    };
    const std::vector<std::string> actual = Picture(px, width, height);
    EXPECT_EQ(actual, expected);
    OsWindowDestroy(&w);
}

}  // namespace
