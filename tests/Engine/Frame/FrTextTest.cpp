// Fonts, text styles and the text layout over the recorder's fixed-advance
// font: each line becomes a text model whose text, rectangle, colour and
// flags the recorder keeps.
#include <string>
#include <vector>

#include "Engine/Frame/FrText.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace frtexttest {

using namespace frtest;
using Rows = std::vector<std::string>;

namespace {

// Encodes each UTF-16 unit by itself, so surrogate pairs are not joined; the tests stay within
// single units. U+3042, for example, gives E3 81 82, the bytes written out in the expected rows.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// With %g whole numbers print without decimals, so 80.0f becomes "80". It keeps six significant
// digits, just enough for the 100000 of the tall rectangle; larger values would switch to an
// exponent.
std::string N(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
}

// Printed in the field order of FrRect, bottom before top, so an expected row can be compared
// directly with a braced rectangle. The y axis points up.
std::string RectText(const FrRect& r) {
    return N(r.left) + " " + N(r.bottom) + " " + N(r.right) + " " + N(r.top);
}

// Goes through the handle to the object behind it, so a test can tell whether two handles share
// one font. The cast holds only while the recorder is installed and makes the fonts.
RecFont* FontObj(HGrFont f) {
    return static_cast<RecFont*>(HandleLookup(f, HandleKey("grfo")));
}

constexpr u32 kWhite = 0xFFFFFFFFu;
constexpr u32 kRed = 0xFFFF0000u;

class FrTextTest : public FrameTest {
protected:
    // The recorder goes in before the base setup, so that graphics objects created there are
    // already its own. The final TakeLog throws away what the setup logged.
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        FrScreenSetSize(1600, 1200);  // one unit per pixel
        FrRectRelayoutPass();
        frame = Make(0, 0);
        TakeLog();
    }
    // Everything that may hold a graphics object, that is frames, fonts, styles and cached models,
    // is released before the live count is checked. A leak in any test of this class therefore
    // fails here, and the recorder must stay until the count is taken.
    void TearDown() override {
        FrameTest::TearDown();
        FrFontShutdown();
        FrTextStyleShutdown();
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
    }
    // Font 0: ten units per character, lines 20 high, effect flag 0x100.
    static void StandardFont() {
        // The effect flag 0x100 registered below is the 256 at the end of the expected rows; draw
        // flags and style flags are added to it.
        const char16_t* faces[] = {u"Body"};
        const FrFontRange ranges[] = {{0, 0xFFFF}};
        FrFontRegister(0, 0, 0, 0x100, 10, 20, 1, faces, ranges);
    }
    // "text|left bottom right top|colour|flags" of each model built.
    Rows Layout(const std::u16string& text, FrRect rect, u32 layoutFlags,
                FrTextOutput* output = nullptr, u32 colour = kRed, u32 drawFlags = 0) {
        // Models handed out through this array belong to the caller, so each is closed once its
        // row has been written. Without that the live object check in TearDown would fail.
        TArray<HGrModel> models;
        FrFrameLayoutText(frame, text.data(), u32(text.size()), &rect, layoutFlags, -1, drawFlags,
                          colour, output, &models);
        Rows rows;
        for (HGrModel m : models) {
            RecModel* r = ModelOf(m);
            char c[16];
            std::snprintf(c, sizeof c, "%08X", r->textColour);
            rows.push_back(Utf8(r->text) + "|" + RectText(r->textRect) + "|" + c + "|" +
                           std::to_string(r->textFlags));
            EXPECT_EQ(r->textCount, r->text.size());
            HandleClose(m);
        }
        return rows;
    }
    FrHandle frame = 0;
};

// Lines are 20 high with a gap of 2, so tops fall by 22: in a box with its top at 100 the first
// line spans 80 to 100 and the second 58 to 78. Alignment moves the whole block. Two lines take 20
// + 2 + 20 = 42, so in the middle case the block starts at (100 - 42) / 2 = 29.
TEST_F(FrTextTest, BreaksAndPlacesLines) {
    StandardFont();
    const FrRect box{0, 0, 100, 100};
    // The less obvious rows: a rectangle 45 high has room for two lines (42) but not three (64),
    // so "cc" and "dd" are dropped. A width of 30 would hold three characters, but U+3002 may not
    // begin a line, so the character before it moves down too. With flag 0x10 the text is cut at
    // the width instead: 80 / 10 = 8 characters, "hello wo".
    const struct {
        const char* what;
        std::u16string text;
        FrRect rect;
        u32 flags;
        Rows want;
    } cases[] = {
        {"break after the first word, space dropped",
         u"hello world",
         {0, 0, 80, 100},
         0,
         {"hello|0 80 50 100|FFFF0000|256", "world|0 58 50 78|FFFF0000|256"}},
        {"single line in a tall rectangle", u"hello world", {0, 0, 80, 100000}, 0x10,
         {"hello wo|0 99980 80 100000|FFFF0000|256"}},
        {"a line feed always breaks", u"ab\ncd", box, 0,
         {"ab|0 80 20 100|FFFF0000|256", "cd|0 58 20 78|FFFF0000|256"}},
        {"empty lines of two line feeds", u"a\n\nb", box, 0,
         {"a|0 80 10 100|FFFF0000|256", "|0 58 0 78|FFFF0000|256",
          "b|0 36 10 56|FFFF0000|256"}},
        {"no break before U+3002", u"\u3042\u3044\u3046\u3002", {0, 0, 30, 100}, 0,
         {"\xE3\x81\x82\xE3\x81\x84|0 80 20 100|FFFF0000|256",
          "\xE3\x81\x86\xE3\x80\x82|0 58 20 78|FFFF0000|256"}},
        {"no break after U+300C", u"\u3042\u300C\u3044", {0, 0, 20, 100}, 0,
         {"\xE3\x81\x82|0 80 10 100|FFFF0000|256",
          "\xE3\x80\x8C\xE3\x81\x84|0 58 20 78|FFFF0000|256"}},
        {"a word longer than the line is cut", u"abcdefghij", {0, 0, 40, 100}, 0,
         {"abcd|0 80 40 100|FFFF0000|256", "efgh|0 58 40 78|FFFF0000|256",
          "ij|0 36 20 56|FFFF0000|256"}},
        {"line limit of the rectangle", u"aa bb cc dd", {0, 0, 20, 45}, 0,
         {"aa|0 25 20 45|FFFF0000|256", "bb|0 3 20 23|FFFF0000|256"}},
        {"centred", u"abc", box, 0x1, {"abc|35 80 65 100|FFFF0000|256"}},
        {"right", u"abc", box, 0x2, {"abc|70 80 100 100|FFFF0000|256"}},
        {"middle", u"abc", box, 0x4, {"abc|0 40 30 60|FFFF0000|256"}},
        {"bottom", u"abc", box, 0x8, {"abc|0 0 30 20|FFFF0000|256"}},
        {"bottom, two lines", u"ab\ncd", box, 0x8,
         {"ab|0 22 20 42|FFFF0000|256", "cd|0 0 20 20|FFFF0000|256"}},
        {"middle, two lines", u"ab\ncd", box, 0x4,
         {"ab|0 51 20 71|FFFF0000|256", "cd|0 29 20 49|FFFF0000|256"}},
        {"snapped to pixels", u"abc", {0.4f, 0, 100.4f, 100.3f}, 0x1,
         {"abc|35 80 65 100|FFFF0000|256"}},
        {"an inverted rectangle lays out nothing at its top", u"ab", {0, 50, 100, 40}, 0x8,
         {"|0 40 0 60|FFFF0000|256"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Layout(c.text, c.rect, c.flags), c.want) << c.what;
}

TEST_F(FrTextTest, FlowPositionCarriesBetweenCalls) {
    StandardFont();
    FrPoint flow{0, 0};
    FrRect extent{};
    FrTextOutput out;
    // The flags say which results are wanted and the pointers say where they go; the line records
    // are kept in the output object itself. The same object and flow point serve all the calls
    // below, which is what makes the position carry over.
    out.flags = FR_OUT_FLOW | FR_OUT_EXTENT | FR_OUT_LINES | FR_OUT_CONSUMED;
    out.flow = &flow;
    out.extent = &extent;
    u32 consumed = 0;
    out.consumed = &consumed;
    const FrRect box{0, 0, 100, 100};
    EXPECT_EQ(Layout(u"ab", box, 0, &out), Rows{"ab|0 80 20 100|FFFF0000|256"});
    EXPECT_EQ(flow.x, 20.0f);
    EXPECT_EQ(Layout(u"cd", box, 0, &out), Rows{"cd|20 80 40 100|FFFF0000|256"});
    EXPECT_EQ(flow.x, 40.0f);
    // The extent covers the last call only: it starts at 20, where "cd" begins, not at 0.
    EXPECT_EQ(RectText(extent), "20 80 40 100");
    // Too long for the rest of the line and without a break: the whole text
    // moves down unchanged.
    EXPECT_EQ(Layout(u"efghijklmn", box, 0, &out),
              (Rows{"|40 80 40 100|FFFF0000|256", "efghijklmn|0 58 100 78|FFFF0000|256"}));
    // Ten characters need 100 units and only 60 are left after x = 40. So an empty line is closed
    // at 40, the flow drops by one pitch of 22, and the text starts again at x = 0 and ends at
    // 100.
    EXPECT_EQ(flow.x, 100.0f);
    EXPECT_EQ(flow.y, -22.0f);
    EXPECT_EQ(consumed, 10u);
    // Line records add up over the calls: one each for "ab" and "cd", then two for the last text.
    // Index 2 is the empty rest of the first line, index 3 the lowered text.
    ASSERT_EQ(out.lines.Count(), 4u);
    EXPECT_EQ(out.lines[2].count, 0u);
    EXPECT_EQ(out.lines[3].count, 10u);
    EXPECT_EQ(out.lines[3].width, 100.0f);
    EXPECT_EQ(RectText(out.lines[3].rect), "0 58 100 78");
    // The next text continues on the lowered line.
    flow.x = 0;
    // Only x was reset. The flow's y is still -22, which puts the line at 100 - 20 - 22 = 58.
    EXPECT_EQ(Layout(u"op", box, 0, &out), Rows{"op|0 58 20 78|FFFF0000|256"});
}

TEST_F(FrTextTest, ColourAndDrawFlags) {
    StandardFont();
    // Styles 0 and 2 are defined and 1 is left as a hole, so that the cases can reach a defined
    // entry, a filler entry and an id past the end of the table.
    FrTextStyleDefine(0, 0, 0x8, 0xFF00FF00u, u"Plain");
    FrTextStyleDefine(2, 0, 0x2, 0xFF0000FFu, u"Title");
    // The lookup ignores case, and an unknown name gives -1 rather than an error.
    EXPECT_EQ(FrTextStyleFind(u"tItLe"), 2);
    EXPECT_EQ(FrTextStyleFind(u"none"), -1);
    const FrRect box{0, 0, 100, 100};
    // The last number of each row is the font's 0x100 joined with one winning alignment flag:
    // 0x100 | 0x8 = 264, 0x100 | 0x1 = 257, 0x100 | 0x2 = 258. A colour whose alpha is zero means
    // "take the style's", whatever its other bits say.
    const struct {
        u32 style, colour, drawFlags;
        const char* want;
    } cases[] = {
        {0, 0, 0, "a|0 80 10 100|FF00FF00|264"},            // style colour, flags 0x8 | 0x100
        {0, 0x00FFFFFFu, 0, "a|0 80 10 100|FF00FF00|264"},  // alpha 0 is the style's
        {0, kRed, 0x1 | 0x40, "a|0 80 10 100|FFFF0000|257"},  // 0x1 wins over 0x8 and 0x40
        {0, kRed, 0x40 | 0x10, "a|0 80 10 100|FFFF0000|264"},  // the style's 0x8 wins
        {1, 0, 0, "a|0 80 10 100|FFFFFFFF|256"},           // a growth entry is the default
        {9, 0, 0, "a|0 80 10 100|FF0000FF|258"},           // past the table: the last
    };
    for (const auto& c : cases) {
        FrFrameSetFont(frame, c.style);
        EXPECT_EQ(Layout(u"a", box, 0, nullptr, c.colour, c.drawFlags), Rows{c.want})
            << c.style << " " << c.drawFlags;
    }
    EXPECT_EQ(TakeLog().back(), "A@2:47");
}

TEST_F(FrTextTest, MeasuresAndAddsText) {
    StandardFont();
    FrSize size{};
    const FrRect box{0, 0, 100, 100};
    // Empty text measures zero in both directions, not one line height.
    FrFrameMeasureText(&size, frame, u"", 0, &box, 0, -1, 0, nullptr);
    EXPECT_EQ(size.width, 0.0f);
    EXPECT_EQ(size.height, 0.0f);
    const FrRect wide{0, 0, 200, 100}, narrow{0, 0, 60, 100};
    FrFrameMeasureText(&size, frame, u"hello world", 11, &wide, 0, -1, 0, nullptr);
    EXPECT_EQ(size.width, 110.0f);
    EXPECT_EQ(size.height, 20.0f);
    // A caller's record gets the extent too.
    FrRect extent{};
    FrTextOutput out;
    out.extent = &extent;
    // At 60 wide the text breaks after "hello", so the width is that of the longer line, 5 x 10 =
    // 50, and the height is 20 + 2 + 20 = 42.
    FrFrameMeasureText(&size, frame, u"hello world", 11, &narrow, 0, -1, 0, &out);
    EXPECT_EQ(size.width, 50.0f);
    EXPECT_EQ(size.height, 42.0f);
    EXPECT_EQ(RectText(extent), "0 58 50 100");
    // Measuring needs the extent for itself, yet the caller's flags must come back as they were,
    // here zero.
    EXPECT_EQ(out.flags, 0u);

    // Added to layer 6 while it is painted; the frame owns the models.
    u32 added = 0;
    // 0x40 is bit 6 of the dirty mask, so the text is added only while layer 6 is being painted.
    // The lambda holds added and box by reference, so the frame must not be painted again once
    // this function has returned.
    OnMessage(0, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_PAINT_REQUEST && (reinterpret_cast<FrPaintRecord*>(w)->dirty & 0x40))
            added = FrFrameAddText(m->frame, u"ab\ncd", 5, &box, 0, -1, 0, kWhite, nullptr,
                                   nullptr, 6);
        return std::nullopt;
    });
    // The frame needs a size and a layout pass before the content tick sends it the paint request.
    FrFrameSetRect(frame, FrPoint{0, 0}, FrSize{100, 100});
    FrRectRelayoutPass();
    FrContentTick(0);
    // The return value counts the models added, one for each line of "ab\ncd".
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(FrContentLayerCount(frame, 6), 2u);
    // Nothing here closes the two models. Destroying the frame has to release them, which the live
    // object count in TearDown confirms.
    FrFrameDestroy(frame);
    FrContentTick(0);
}

TEST_F(FrTextTest, LineLimitOfATallRectangleNeedsNoStack) {
    // A line pitch of 3 units in a rectangle 4000000 high allows a
    // million-odd lines; the text has 200000.
    FrFontRegister(0, 0, 0, 0, 1, 1, 0, nullptr, nullptr);
    std::u16string text;
    for (int i = 0; i < 200000; ++i)
        text += u"a\n";
    FrTextOutput out;
    u32 consumed = 0;
    out.flags = FR_OUT_CONSUMED;
    out.consumed = &consumed;
    FrRect rect{0, 0, 100, 4000000};
    // With no model array passed, the consumed count is the only result. It must reach all 400000
    // units, so no line may be lost on the way.
    FrFrameLayoutText(frame, text.data(), u32(text.size()), &rect, 0, -1, 0, kWhite, &out,
                      nullptr);
    EXPECT_EQ(consumed, u32(text.size()));
}

TEST_F(FrTextTest, FontTable) {
    // No table: the built-in font, 14 high, for every id.
    float h = 0;
    HGrFont f = nullptr;
    FrFontGet(3, &f, &h, nullptr);
    EXPECT_EQ(h, 14.0f);
    HandleClose(f);
    FrFontCacheFlush();

    const char16_t* faces[] = {u"Serif", nullptr, u"Han"};
    const FrFontRange ranges[] = {{0, 0x7F}, {0x80, 0xFF}, {0x4E00, 0x9FFF}};
    // The first three arguments pick the slot: font set, size step and font id. The entries below
    // therefore give set 0 the ids 0 and 2, a second step for id 0, and set 1 a single font.
    FrFontRegister(0, 0, 0, 1, 8, 16, 0, nullptr, nullptr);
    FrFontRegister(0, 0, 2, 2, 9, 18, 3, faces, ranges);
    FrFontRegister(0, 1, 0, 0, 8, 24, 0, nullptr, nullptr);
    FrFontRegister(1, 0, 0, 0, 8, 32, 0, nullptr, nullptr);

    // Past the last entry: the nearest lower one, sharing its font; the
    // hole at id 1 falls to id 0.
    const struct {
        u32 id;
        float height;
        u32 flags;
    } ids[] = {{0, 16, 1}, {1, 16, 1}, {2, 18, 2}, {7, 18, 2}};
    for (const auto& c : ids) {
        u32 flags = 0;
        FrFontGet(c.id, nullptr, &h, &flags);
        EXPECT_EQ(h, c.height) << c.id;
        EXPECT_EQ(flags, c.flags) << c.id;
    }
    HGrFont a = nullptr, b = nullptr;
    // Each successful FrFontGet hands out a handle that must be closed, even when ids 2 and 7 lead
    // to the same font object.
    FrFontGet(2, &a, nullptr, nullptr);
    FrFontGet(7, &b, nullptr, nullptr);
    EXPECT_EQ(FontObj(a), FontObj(b));
    // The range without a face name is skipped, so two faces remain of the three passed in.
    EXPECT_EQ(FontObj(a)->faces, (std::vector<std::string>{"Serif", "Han"}));
    HandleClose(a);
    HandleClose(b);

    // Size steps clamp to the set; the scale follows the first line height.
    const struct {
        // Above the last step the height stays at 24 and the scale is 24 / 16 = 1.5. Below zero
        // the height stays at 16 and each step takes a tenth off the scale: -3 gives 0.7 and -9
        // gives 0.1. The stored step itself is not clamped, as the getter returns 5 and -9
        // unchanged.
        i32 step;
        float height, scale;
    } steps[] = {{1, 24, 1.5f}, {5, 24, 1.5f}, {0, 16, 1}, {-3, 16, 0.7f}, {-9, 16, 0.1f}};
    for (const auto& c : steps) {
        FrSetFontSizeStep(c.step);
        EXPECT_EQ(FrGetFontSizeStep(), c.step);
        FrFontGet(0, nullptr, &h, nullptr);
        // Registered heights are in pixels; FrFontGet returns them in units, hence the factor of
        // the pixel size.
        EXPECT_FLOAT_EQ(h, c.height * FrGetPixelSize()) << c.step;
        EXPECT_NEAR(FrGetFontScale(), c.scale, 1e-6) << c.step;
    }
    // By the same rule -10 would make the scale zero, so it is refused.
    EXPECT_FR_FATAL(FrSetFontSizeStep(-10), "FrFont");
    // The step belongs to no single frame, so it is put back to 0 before the test ends.
    FrSetFontSizeStep(0);
    EXPECT_FLOAT_EQ(FrGetPixelSize(), 1.0f);
    EXPECT_EQ(FrIsFontSizeAuto(), 0u);
}

TEST_F(FrTextTest, LanguageSwitchesTheFontSet) {
    FrFontRegister(0, 0, 0, 0, 8, 16, 0, nullptr, nullptr);
    FrFontRegister(1, 0, 0, 0, 8, 32, 0, nullptr, nullptr);
    FrFrameSubscribe(frame, FR_MSG_LANGUAGE);
    std::vector<FrLanguageRecord> got;
    OnMessage(0, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id == FR_MSG_LANGUAGE)
            got.push_back(*reinterpret_cast<FrLanguageRecord*>(w));
        return std::nullopt;
    });
    // The hook is a lambda without captures, so its counter has to be static. It is reset by hand
    // because a static outlives one run of the test.
    static int titles = 0;
    titles = 0;
    FrFontSetTitleHook([] { ++titles; });
    // Set 1's lines are twice as tall: so is the UI scale.
    const struct {
        u32 language, flags;
        float height, pixel;
        u32 flag;
    } cases[] = {
        {1, 0, 32, 0.5f, 0},  // set 1
        {5, 2, 16, 1, 1},     // no set 5: set 0
        {1, 1, 16, 1, 0},     // bit 0: only the broadcast
    };
    for (const auto& c : cases) {
        float h = 0;
        FrSetLanguage(c.language, c.flags);
        FrFontGet(0, nullptr, &h, nullptr);
        EXPECT_EQ(FrGetPixelSize(), c.pixel) << c.language;
        EXPECT_EQ(h, c.height * c.pixel) << c.language;
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().language, c.language);
        EXPECT_EQ(got.back().flag, c.flag);
    }
    // One broadcast and one title call for each FrSetLanguage, including the call that leaves the
    // fonts alone.
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(titles, 3);
    FrFontSetTitleHook(nullptr);
    // The layout of every frame starts over.
    EXPECT_FALSE(FrHandleToRecord(frame)->state & FR_STATE_LAID_OUT);
}

// Each call breaks one of the rules for arguments, and the second argument of the macro is the
// module expected in the report. The cases include a line height of 0 and a face count without a
// face array.
TEST_F(FrTextTest, MisuseIsFatal) {
    const char16_t* faces[] = {u"Serif"};
    const FrFontRange ranges[] = {{0, 0x7F}};
    EXPECT_FR_FATAL(FrFontRegister(0, 0, 0, 0, 8, 0, 0, nullptr, nullptr), "FrFont");
    EXPECT_FR_FATAL(FrFontRegister(0, 0, 0, 0, 8, 16, 1, nullptr, ranges), "FrFont");
    EXPECT_FR_FATAL(FrTextStyleDefine(0, 0, 0, 0x00FFFFFFu, nullptr), "FrFont");
    EXPECT_FR_FATAL(FrTextStyleFind(nullptr), "FrFont");
    // The slot of set 0, step 0, id 2 is filled once; filling it again is fatal. With id 2 as the
    // only entry, asking for id 1 is fatal too, as there is no lower id to fall back on.
    FrFontRegister(0, 0, 2, 0, 8, 16, 1, faces, ranges);
    EXPECT_FR_FATAL(FrFontRegister(0, 0, 2, 0, 8, 16, 1, faces, ranges), "FrFont");
    EXPECT_FR_FATAL(FrFontGet(1, nullptr, nullptr, nullptr), "FrFont");
    FrRect box{0, 0, 10, 10};
    // The last two members are the output record and the model array. With both null the run would
    // have nowhere to put a result.
    FrTextLayout noOutput{u"a", 1, &box, 0, -1, 0, kWhite, nullptr, nullptr};
    EXPECT_FR_FATAL(FrTextLayoutRun(0, &noOutput), "FrText");
}

}  // namespace

}  // namespace frtexttest
