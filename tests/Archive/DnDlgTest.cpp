#include "Archive/DnDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Base/rtl/Crc.h"
#include "Platform/PlatKeys.h"

namespace {

constexpr u32 kFace = 0xFFECE9D8, kBlack = 0xFF000000;

struct TestDlg : DnDlg {
    void OnCommand(u32 id) override { commands.push_back(id); }
    void OnDevice() override { ++devices; }
    std::vector<u32> commands;
    int devices = 0;
};

struct AlertBuildDlg : DnDlg {
    AlertBuildDlg() : DnDlg(true) {}
    void OnDevice() override { ++devices; }
    int devices = 0;
};

OsInputRecord Key(u32 kind, u32 code) {
    return OsInputRecord{kind, 0, 0, code, 0, 0};
}

OsInputRecord Mouse(u32 kind, i32 x, i32 y) {
    return OsInputRecord{kind, u32(x), u32(y), 0, 0, 0};
}

constexpr u32 kEnter = 20, kSpace = 21, kTab = 22, kDown = 28, kLeft = 29, kRight = 30, kUp = 31;

// Three buttons and a link; the second button is the default.
struct Layout {
    TestDlg dlg;
    DnButton* a;
    DnButton* b;
    DnButton* c;
    DnLink* link;
    DnText* label;
    Layout() {
        dlg.Create("Test", 200, 100, 1);
        a = new DnButton(1, {10, 10, 60, 30}, 0, kFace, kBlack, u"A");
        b = new DnButton(2, {70, 10, 120, 30}, DN_CTL_DEFAULT, kFace, kBlack, u"B");
        c = new DnButton(3, {130, 10, 180, 30}, 0, kFace, kBlack, u"C");
        label = new DnText(0, {0, 40, 200, 60}, kBlack, 0, u"label");
        link = new DnLink(4, {10, 70, 100, 86}, 0xFF003399, 0xFFFF3300, 0, u"link");
        dlg.AddControls({a, b, c, label, link});
    }
    std::string Focus() {
        std::string s;
        for (DnCtl* ctl : dlg.Controls())
            s += ctl->flags & DN_CTL_FOCUSED ? '*' : ctl->flags & DN_CTL_HIGHLIGHTED ? '+' : '.';
        return s;
    }
};

TEST(DnDlg, InitialFocusAndKeyboardMovesWrapAroundTheTabStops) {
    Layout l;
    // The first tab stop takes the focus and the highlight.
    EXPECT_EQ(l.Focus(), "*....");
    const struct {
        u32 key;
        bool shift;
        const char* after;
    } steps[] = {
        {kTab, true, "....*"},   // Shift+Tab from the first wraps to the last
        {kTab, false, "*...."},  // Tab from the last wraps to the first
        {kRight, false, ".*..."}, {kDown, false, "..*.."}, {kLeft, false, ".*..."},
        {kUp, false, "*...."},   {kUp, false, "....*"},
    };
    for (const auto& s : steps) {
        PlatKeySetDown(0x10, s.shift);
        l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, s.key));
        PlatKeySetDown(0x10, false);
        EXPECT_EQ(l.Focus(), s.after) << s.key << (s.shift ? " shift" : "");
    }
    // A focused link takes the highlight itself; a control without 0x1 would
    // leave it on the default button.
    l.link->flags &= ~u32(DN_CTL_TAKES_HIGHLIGHT);
    l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kTab));
    l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kLeft));
    EXPECT_EQ(l.Focus(), ".+..*");
}

TEST(DnDlg, KeysPressOnDownAndActOnUp) {
    {
        // Enter with the focus on a control that takes no highlight presses
        // the highlighted default button; its release reports the id.
        Layout l;
        l.link->flags &= ~u32(DN_CTL_TAKES_HIGHLIGHT);
        l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kLeft));  // to the link
        ASSERT_EQ(l.Focus(), ".+..*");
        l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kEnter));
        EXPECT_TRUE(l.b->flags & DN_CTL_PRESSED);
        EXPECT_TRUE(l.dlg.commands.empty());
        // While a control is pressed the focus stays.
        l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kTab));
        EXPECT_EQ(l.Focus(), ".+..*");
        l.dlg.OnInput(Key(OS_INPUT_KEY_UP, kEnter));
        EXPECT_EQ(l.dlg.commands, std::vector<u32>{2});
        EXPECT_FALSE(l.b->flags & DN_CTL_PRESSED);
        // Space acts only on the focused control that takes the highlight.
        l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kSpace));
        l.dlg.OnInput(Key(OS_INPUT_KEY_UP, kSpace));
        EXPECT_EQ(l.dlg.commands, std::vector<u32>{2});
    }
    {
        Layout l;
        l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kRight));
        l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kRight));
        l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kSpace));
        l.dlg.OnInput(Key(OS_INPUT_KEY_UP, kSpace));
        l.dlg.OnInput(Key(OS_INPUT_KEY_DOWN, kEnter));
        l.dlg.OnInput(Key(OS_INPUT_KEY_UP, kEnter));
        EXPECT_EQ(l.dlg.commands, (std::vector<u32>{3, 3}));
        // A release with nothing pressed does nothing.
        l.dlg.OnInput(Key(OS_INPUT_KEY_UP, kEnter));
        EXPECT_EQ(l.dlg.commands.size(), 2u);
    }
}

TEST(DnDlg, AClickNeedsDownAndUpOnTheSameControl) {
    Layout l;
    l.dlg.OnInput(Mouse(OS_INPUT_BUTTON_DOWN, 20, 20));
    EXPECT_TRUE(l.a->flags & DN_CTL_PRESSED);
    // Released elsewhere: nothing is activated and the press is gone.
    l.dlg.OnInput(Mouse(OS_INPUT_BUTTON_UP, 150, 20));
    EXPECT_TRUE(l.dlg.commands.empty());
    for (DnCtl* c : l.dlg.Controls())
        EXPECT_FALSE(c->flags & DN_CTL_PRESSED);
    // Released over nothing at all: the same.
    l.dlg.OnInput(Mouse(OS_INPUT_BUTTON_DOWN, 20, 20));
    l.dlg.OnInput(Mouse(OS_INPUT_BUTTON_UP, 199, 99));
    EXPECT_FALSE(l.a->flags & DN_CTL_PRESSED);
    EXPECT_TRUE(l.dlg.commands.empty());
    // Down and up on the same button: its id. Right and bottom edges are
    // outside.
    l.dlg.OnInput(Mouse(OS_INPUT_BUTTON_DOWN, 10, 10));
    l.dlg.OnInput(Mouse(OS_INPUT_BUTTON_UP, 59, 29));
    l.dlg.OnInput(Mouse(OS_INPUT_BUTTON_DOWN, 60, 20));
    l.dlg.OnInput(Mouse(OS_INPUT_BUTTON_UP, 60, 20));
    EXPECT_EQ(l.dlg.commands, std::vector<u32>{1});
}

TEST(DnDlg, RestingOnALinkMovesTheFocusThere) {
    Layout l;
    ASSERT_EQ(l.Focus(), "*....");
    // Buttons of this build are not hover-sensitive; the link is.
    l.dlg.OnInput(Mouse(OS_INPUT_MOUSE_MOVE, 20, 20));
    EXPECT_FALSE(l.a->flags & DN_CTL_HOVERED);
    const PlatWnd wnd = OsWindowHandle(&l.dlg);
    ASSERT_TRUE(PlatPostMessage(wnd, 0x200, 0, (75 << 16) | 20));
    // The timer the move started delivers the tick through the pump.
    for (int i = 0; i < 4000 && !(l.link->flags & DN_CTL_FOCUSED); ++i)
        OsWindowPump(1);
    EXPECT_TRUE(l.link->flags & DN_CTL_HOVERED);
    EXPECT_EQ(l.Focus(), "....*");
    // Leaving it clears the hover state; the focus stays.
    l.dlg.OnInput(Mouse(OS_INPUT_MOUSE_MOVE, 150, 95));
    EXPECT_FALSE(l.link->flags & DN_CTL_HOVERED);
    l.dlg.OnInput(Key(OS_INPUT_TIMER, 0));
    EXPECT_EQ(l.Focus(), "....*");
}

TEST(DnDlg, DeviceRecordsReachOnlyThePatcherBuild) {
    Layout l;
    l.dlg.OnInput(OsInputRecord{OS_INPUT_DEVICE, 0, 0, 1, 0, 0});
    l.dlg.OnInput(OsInputRecord{OS_INPUT_DEVICE, 0, 0, 0, 0, 0});
    EXPECT_EQ(l.dlg.devices, 1);
    AlertBuildDlg alert;
    alert.Create("Alert", 50, 50, 0);
    auto* button = new DnButton(2, {0, 0, 40, 20}, 0, kFace, kBlack, u"OK");
    alert.AddControls({button});
    EXPECT_TRUE(button->flags & DN_CTL_HOVER);
    alert.OnInput(OsInputRecord{OS_INPUT_DEVICE, 0, 0, 1, 0, 0});
    EXPECT_EQ(alert.devices, 0);
}

TEST(DnDlg, LookupsAndProgrammingErrors) {
    Layout l;
    EXPECT_EQ(l.dlg.FindByPoint(20, 20), l.a);
    EXPECT_EQ(l.dlg.FindByPoint(60, 20), nullptr);
    EXPECT_EQ(l.dlg.FindByFlags(DN_CTL_DEFAULT, DN_CTL_DEFAULT), l.b);
    EXPECT_EQ(l.dlg.FindByFlags(DN_CTL_PRESSED, DN_CTL_PRESSED), nullptr);
    l.dlg.SetText(4, u"other");
    EXPECT_EQ(std::u16string(l.link->Text()), u"other");
    l.dlg.SetValue(4, 7);
    EXPECT_EQ(l.link->Value(), 7u);
    EXPECT_DEATH(l.dlg.SetText(99, u"x"), "");
    EXPECT_DEATH(l.dlg.FindByFlags(DN_CTL_PRESSED, DN_CTL_FOCUSED), "");

    const struct {
        DnRect rect;
        i32 w, h;
        DnRect expected;
    } centres[] = {
        {{0, 0, 100, 50}, 20, 10, {40, 20, 60, 30}},
        {{180, 0, 220, 10}, 40, 10, {160, 0, 200, 10}},  // pushed back inside
        {{-50, -20, 0, 0}, 20, 10, {0, 0, 20, 10}},
    };
    for (const auto& c : centres) {
        const DnRect r = DnDlg::Centre(c.rect, c.w, c.h, 200, 100);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// --- painting -----------------------------------------------------------------

struct Canvas {
    TestDlg dlg;
    const u8* px = nullptr;
    u32 w = 0, h = 0;
    Canvas(u32 width, u32 height, std::initializer_list<DnCtl*> controls) {
        dlg.Create("Paint", width, height, 0);
        dlg.AddControls(controls);
        Paint();
    }
    void Paint() {
        OsWindowRedraw(&dlg);
        px = OsWindowPixels(&dlg, &w, &h);
    }
    u32 At(i32 x, i32 y) const {
        const u8* p = px + (size_t(y) * w + x) * 3;
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
};

TEST(DnCtl, FillsBlendByAlphaAndBarsClampTheirValue) {
    // Over the window's face colour 0xF0: p = (p(255 - A) + cA + 128) / 255.
    Canvas c(40, 20, {new DnFilledBox(0, {0, 0, 20, 4}, 0x80FF0000),
                      new DnFramedBox(0, {0, 4, 20, 12}, 0xFF0000FF),
                      new DnPattern(0, {20, 0, 40, 4}, std::vector<u32>{0x112233, 0x445566}.data(), 2),
                      new DnBar(5, {0, 12, 40, 16}, 0xFF00FF00, 2048)});
    const u32 mixed = (0xF0 * 127 + 0xFF * 128 + 128) / 255;
    const u32 faded = (0xF0 * 127 + 128) / 255;
    EXPECT_EQ(c.At(5, 1), (mixed << 16) | (faded << 8) | faded);
    EXPECT_EQ(c.At(1, 5), 0x0000FFu);
    EXPECT_EQ(c.At(2, 6), 0xF0F0F0u);  // inside the 2-pixel frame
    EXPECT_EQ(c.At(18, 10), 0x0000FFu);
    EXPECT_EQ(c.At(20, 0), 0x112233u);
    EXPECT_EQ(c.At(21, 3), 0x445566u);
    EXPECT_EQ(c.At(22, 2), 0x112233u);
    EXPECT_EQ(c.At(19, 13), 0x00FF00u);  // half of 40 pixels
    EXPECT_EQ(c.At(20, 13), 0xF0F0F0u);
    c.dlg.SetValue(5, 9999);
    c.Paint();
    EXPECT_EQ(c.At(39, 13), 0x00FF00u);
}

TEST(DnCtl, PercentBarGivenMoreThanHundredDrawsAsHundred) {
    auto picture = [](u32 percent) {
        Canvas c(120, 24, {new DnPercentBar(1, {0, 0, 120, 24}, 0xFF3366CC, 0xFF000000, percent)});
        return std::vector<u8>(c.px, c.px + c.w * c.h * 3);
    };
    const std::vector<u8> full = picture(100);
    EXPECT_EQ(picture(150), full);
    EXPECT_NE(picture(99), full);
    // Full: the inside is filled up to the frame, the text aside.
    Canvas c(120, 24, {new DnPercentBar(1, {0, 0, 120, 24}, 0xFF3366CC, 0xFF000000, 100)});
    EXPECT_EQ(c.At(3, 3), 0x3366CCu);
    EXPECT_EQ(c.At(116, 20), 0x3366CCu);
    // Half: ((120 - 4) * 50 + 50) / 100 = 58 pixels from x = 2.
    c.dlg.SetValue(1, 50);
    c.Paint();
    EXPECT_EQ(c.At(59, 20), 0x3366CCu);
    EXPECT_EQ(c.At(60, 20), 0xF0F0F0u);
}

TEST(DnCtl, ButtonStatesDrawTheirEdgesFrameAndFocus) {
    auto* button = new DnButton(1, {0, 0, 40, 20}, 0, 0xFF808080, kBlack, u"");
    auto* tiny = new DnButton(2, {50, 0, 51, 20}, 0, 0xFF0000FF, kBlack, u"");
    Canvas c(60, 20, {button, tiny});
    // Focused and highlighted as the first tab stop: black frame, inset box,
    // light edge 1 pixel, dark edge 2, dotted focus rectangle 4 inside.
    EXPECT_EQ(c.At(0, 0), 0u);
    EXPECT_EQ(c.At(39, 19), 0u);
    EXPECT_EQ(c.At(1, 1), 0xC0C0C0u);
    EXPECT_EQ(c.At(2, 2), 0x808080u);
    EXPECT_EQ(c.At(37, 10), 0x404040u);
    EXPECT_EQ(c.At(38, 17), 0x404040u);
    EXPECT_EQ(c.At(4, 4), 0u);
    EXPECT_EQ(c.At(5, 4), 0x808080u);
    EXPECT_EQ(c.At(6, 4), 0u);
    EXPECT_EQ(c.At(50, 5), 0xF0F0F0u);  // narrower than 2: nothing
    // Pressed and highlighted: shadow on the light side, dark edge 1 pixel.
    button->flags |= DN_CTL_PRESSED;
    c.Paint();
    EXPECT_EQ(c.At(1, 1), 0x404040u);
    EXPECT_EQ(c.At(38, 10), 0x404040u);
    EXPECT_EQ(c.At(37, 10), 0x808080u);
    // Pressed, not highlighted: the light edge is 2 pixels wide.
    button->flags &= ~u32(DN_CTL_HIGHLIGHTED | DN_CTL_FOCUSED);
    c.Paint();
    EXPECT_EQ(c.At(0, 0), 0x404040u);
    EXPECT_EQ(c.At(1, 1), 0x404040u);
    EXPECT_EQ(c.At(2, 10), 0x808080u);
    EXPECT_EQ(c.At(39, 10), 0x404040u);
}

TEST(DnCtl, GlintAddsARampInsideItsBand) {
    u32 position = 0;
    // Low colour 0x101010, bound 0: only pixels at or below 0x10 brighten.
    Canvas c(200, 4, {new DnFilledBox(0, {0, 0, 200, 4}, 0xFF101010),
                      new DnFilledBox(0, {150, 0, 200, 4}, 0xFF202020),
                      new DnGlint(0, {0, 0, 200, 4}, 0xFF4F4F4F, 0xFF101010, 0xFF000000, &position)});
    EXPECT_EQ(c.At(50, 0), 0x101010u);  // position 0: nothing
    position = 100;
    c.Paint();
    // d = x + y; the band is 100 - 128 < d < 100, centre d = 36; step 63 - |d - 36|
    // of (0x4F - 0x10) = 63 per channel gives +step.
    const struct {
        i32 x, y;
        u32 grey;
    } cases[] = {{36, 0, 0x10 + 63}, {35, 1, 0x10 + 63}, {0, 0, 0x10 + 27}, {99, 0, 0x10},
                 {98, 0, 0x10 + 1},  {60, 2, 0x10 + 37}, {100, 0, 0x10}};
    for (const auto& k : cases)
        EXPECT_EQ(c.At(k.x, k.y), k.grey * 0x010101u) << k.x << "," << k.y;
    position = 200;
    c.Paint();
    EXPECT_EQ(c.At(160, 0), 0x202020u);  // brighter than the low colour: kept
}

TEST(DnCtl, SeveralLinesStopAtTheRectangleBottom) {
    // Line class 0: each line 15 pixels below the last; lines start at 0, 15
    // and 30, and a fourth would start at 45, below the bottom of 40.
    OsWindowTestSetTextSettings(1, 0);
    Canvas c(40, 64, {new DnText(0, {0, 0, 25, 40}, kBlack, DN_TEXT_LINES, u"aa bb cc dd ee")});
    auto inkIn = [&](i32 top, i32 bottom) {
        for (i32 y = top; y < bottom; ++y)
            for (i32 x = 0; x < 40; ++x)
                if (c.At(x, y) == 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(inkIn(0, 15));
    EXPECT_TRUE(inkIn(15, 30));
    EXPECT_TRUE(inkIn(30, 45));
    EXPECT_FALSE(inkIn(45, 64));
    OsWindowTestSetTextSettings(~0u, ~0u);
}

// --- BC1 ----------------------------------------------------------------------

TEST(DnImage, Bc1BlocksDecodeByTheRoundingRule) {
    // Four colours: c0 = pure red 0xF800, c1 = 0x001F blue; indices 0,1,2,3 in
    // the first row, then all 2, all 3, and 1 0 1 0.
    const u8 four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xAA, 0xFF, 0x11};
    u32 px[16];
    DnBc1DecodeBlock(four, px);
    const u32 red = 0xFF0000, blue = 0x0000FF;
    const u32 two = (((2 * 255 + 0 + 1) / 3) << 16) | ((0 + 2 * 0 + 1) / 3 << 8) | (255 + 1) / 3;
    const u32 three = (((255 + 1) / 3) << 16) | ((2 * 255 + 1) / 3);
    EXPECT_EQ(two, 0xAA0055u);
    EXPECT_EQ(three, 0x5500AAu);
    const u32 expected[16] = {red,  blue, two,   three, two,   two,   two,  two,
                              three, three, three, three, blue, red, blue, red};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(px[i], expected[i]) << i;

    // Three colours (c0 <= c1): colour 2 is the rounded mean, index 3 keeps
    // what lies below. c0 0x0061: 5-bit blue 1 expands to 8, 6-bit green 3 to 12.
    const u8 three_[8] = {0x61, 0x00, 0xFF, 0xFF, 0x1B, 0x00, 0x00, 0x00};
    DnBc1DecodeBlock(three_, px);
    const u32 c0 = (12u << 8) | 8u;
    EXPECT_EQ(px[0], DN_BC1_TRANSPARENT);
    EXPECT_EQ(px[1], 0x808684u);  // (c0 + c1 + 1) / 2 per channel
    EXPECT_EQ(px[2], 0xFFFFFFu);
    EXPECT_EQ(px[3], c0);
    EXPECT_EQ(px[4], c0);
}

TEST(DnImage, ImagesTileAndModulateWhatLiesBelow) {
    // An 8 x 4 image: a red block then a half-grey one, tiled over 12 x 8.
    const u8 blocks[16] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    const DnImageRecord record{8, 4, 16, blocks, 16};  // stored: same size
    auto* image = new DnImage(0, {2, 2, 14, 10}, record);
    auto* mod = new DnImage(0, {20, 0, 24, 4}, record, true);
    Canvas c(24, 12, {image, mod});
    ASSERT_TRUE(image->valid);
    EXPECT_EQ(c.At(2, 2), 0xFF0000u);
    EXPECT_EQ(c.At(6, 2), 0x848284u);  // 6-bit green 32 expands to 130
    EXPECT_EQ(c.At(10, 2), 0xFF0000u);  // the block columns wrap
    EXPECT_EQ(c.At(13, 9), 0xFF0000u);  // and so do the rows
    EXPECT_EQ(c.At(14, 9), 0xF0F0F0u);
    const u32 red = (0xF0 * 0xFF + 128) / 255, none = (0xF0 * 0 + 128) / 255;
    EXPECT_EQ(c.At(21, 1), (red << 16) | (none << 8) | none);
    // A record whose sizes disagree draws nothing.
    const DnImageRecord bad{8, 4, 16, blocks, 8};
    DnImage broken(0, {0, 0, 8, 4}, bad);
    EXPECT_FALSE(broken.valid);
}

TEST(DnImage, BuiltInPicturesDecodeToTheirPixels) {
    const struct {
        const DnImageRecord* image;
        u32 width, height, crc;
    } golden[] = {
        {&DN_IMAGE_BANNER, 512, 84, 0xa3aa2cee},
        {&DN_IMAGE_ICON, 16, 16, 0x0fb3adce},
        {&DN_IMAGE_PICTURE, 460, 136, 0x57056caa},
        {&DN_IMAGE_PICTURE_TALL, 512, 360, 0x98bd7506},
        {&DN_IMAGE_BADGE, 80, 64, 0xd5868b3e},
    };
    for (const auto& g : golden) {
        EXPECT_EQ(g.image->width, g.width);
        EXPECT_EQ(g.image->height, g.height);
        auto* image = new DnImage(0, {0, 0, i32(g.width), i32(g.height)}, *g.image);
        Canvas c(g.width, g.height, {image});
        ASSERT_TRUE(image->valid);
        const u32 crc = Crc32(0, c.px, c.w * c.h * 3);
        EXPECT_EQ(crc, g.crc) << g.width << "x" << g.height << std::hex << " crc 0x" << crc;
    }
    // Near what the pictures were drawn with: the icon's gold diamond on the
    // face colour, the badge's red disc.
    auto near = [](u32 got, u32 want) {
        for (u32 shift = 0; shift < 24; shift += 8)
            if (std::abs(i32((got >> shift) & 0xFF) - i32((want >> shift) & 0xFF)) > 8)
                return false;
        return true;
    };
    auto* icon = new DnImage(0, {0, 0, 16, 16}, DN_IMAGE_ICON);
    auto* badge = new DnImage(0, {16, 0, 96, 64}, DN_IMAGE_BADGE);
    Canvas c(96, 64, {icon, badge});
    EXPECT_PRED2(near, c.At(8, 8), 0xE6B428u);
    EXPECT_PRED2(near, c.At(0, 0), 0xECE9D8u);
    EXPECT_PRED2(near, c.At(16 + 40, 32), 0xC8281Eu);
    EXPECT_PRED2(near, c.At(16 + 2, 2), 0xECE9D8u);
    // The tall variant goes with code page class 3 and language 6 only.
    EXPECT_EQ(DnPictureImage()->height == 360,
              OsGetCodePageId() == 3 && OsGetDefaultLanguage() == 6);
}

}  // namespace
