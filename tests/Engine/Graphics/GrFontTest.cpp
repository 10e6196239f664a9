/*
 * Checks how fonts measure text, load glyph ranges, cut text into bands and turn it into models on
 * shared texture sheets. The fixture starts the graphics parts, replaces the clock and closes held
 * handles at the end, when no font or sheet may be left. Measuring and loading tests look at
 * widths, range states and the log. The band tests need no font and check the window arithmetic
 * alone. The text tests go the whole way, from a string to vertices and sheet pixels, and compare
 * these with glyphs blitted one at a time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Time.h"
#include "Engine/Graphics/FntColor.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrFont.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTexSheet.h"
#include "tests/Engine/Graphics/FntOracle.h"
#include "tests/Engine/Graphics/GrTexTestUtil.h"

namespace {

// The clock in milliseconds. It moves only when a test changes it, so idle and slow-frame limits
// can be met to the millisecond.
u32 s_now = 1000;
u32 Now() {
    return s_now;
}

// Reads a file that lies beside the oracle file. Only the directory part of the path is kept; with
// no slash in it, rfind gives npos, adding 1 wraps to 0, and the bare name is opened. A file that
// cannot be opened gives an empty string, which callers have to check for.
std::string GlyphFile(const char* name) {
    std::string dir(GLYPH_ORACLE);
    dir = dir.substr(0, dir.rfind('/') + 1);
    std::ifstream in(dir + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Matches the 20 bytes of vertex format 0x101, a position and one texture pair. Vertex blocks are
// copied straight into it, so the order and size of the fields must stay as they are.
struct Vtx {
    float x, y, z, u, v;
};

// Owns the font and model handles a test makes and runs it on the fake clock. Tests pass new
// handles through Hold, and TearDown then proves that nothing leaked.
class GrFontTest : public GrTexTest {
protected:
    void SetUp() override {
        GrTexTest::SetUp();
        GrMaterialInit();
        GrModelStartup();
        GrModelTestReset();
        GrGeosetStartup();
        FntConvRegisterAll();
        GrFontTestReset();
        // Put back here because tests move the clock forward, and each must start from the same
        // time.
        s_now = 1000;
        TimeSetSources(&Now, nullptr);
    }
    void TearDown() override {
        // Tests may close a held handle early, so a record whose object is already gone is skipped
        // rather than closed twice.
        for (HandleRecord* h : m_fonts)
            if (h->object)
                HandleClose(h);
        m_fonts.clear();
        // Checked after the closing loop but before the reset, which would otherwise hide a font
        // or sheet that was left over.
        EXPECT_EQ(GrFontLiveCount(), 0u);
        EXPECT_EQ(GrFontSheetCount(), 0u);
        TimeSetSources(nullptr, nullptr);
        GrFontTestReset();
        GrTexTest::TearDown();
    }
    // Returns the handle it was given, so a creation call can be wrapped in place.
    HandleRecord* Hold(HandleRecord* h) {
        m_fonts.push_back(h);
        return h;
    }
    // A DejaVu range file in the archive under id 0x1234, for codes [first, end).
    HGrFont DejaVu(u32 first = 0x21, u32 end = 0x180, const std::string& bytes = "",
                   u32 autoLevels = 0) {
        // An empty string stands for the default glyph file, so this helper cannot be used to test
        // a range file of zero bytes.
        PutArchive(0x1234, bytes.empty() ? GlyphFile("dejavu.bin") : bytes);
        HGrFont f = Hold(GrFontCreate(autoLevels, {16, 17}));
        GrFontAddRange(f, first, end, ArchiveName(0x1234).c_str());
        return f;
    }
    // Width in pixels at the font's own cell size, with no layout scaling. The default limit is
    // the largest u32, so the whole text fits unless a test passes a smaller one.
    static u32 Width(HGrFont f, const std::u16string& t, u32 flags = 0, u32* count = nullptr,
                     u32 limit = 0xFFFFFFFF) {
        return GrFontMeasure(GrFontFromHandle(f), t.data(), t.data() + t.size(), limit, flags,
                             count)
            .width;
    }
    std::vector<HandleRecord*> m_fonts;
};

TEST_F(GrFontTest, MeasuringCases) {
    HGrFont f = Hold(GrFontCreateBuiltin());
    EXPECT_EQ(GrFontGetCellSize(f).height, 21u);
    // Space advance (21 + 3) / 4; a code outside every range is a space too.
    EXPECT_EQ(Width(f, u" "), 6u);
    EXPECT_EQ(Width(f, u"\u4e00"), 6u);
    // Spaces add up with nothing extra between them: 6 + 6 = 12.
    EXPECT_EQ(Width(f, u"  "), 12u);
    // Mnemonic: the marker is a character that draws nothing.
    u32 n = 0;
    const u32 letters = Width(f, u"Abcd");
    EXPECT_GT(letters, 0u);
    EXPECT_EQ(Width(f, u"_Abcd", GR_TEXT_MNEMONIC, &n), letters);
    // The count covers the marker as well as the four letters, so it can be used as an offset into
    // the original string.
    EXPECT_EQ(n, 5u);
    // The first underscore is the marker and the second is the marked character, which is drawn.
    // The width is that of one underscore while both characters are counted.
    EXPECT_EQ(Width(f, u"__", GR_TEXT_MNEMONIC, &n), Width(f, u"_"));
    EXPECT_EQ(n, 2u);
    // A limit below the first character: nothing fits.
    const u32 a = Width(f, u"A");
    EXPECT_EQ(Width(f, u"AB", 0, &n, a - 1), 0u);
    EXPECT_EQ(n, 0u);
    // A limit equal to the width of the first character still admits it, so the limit is
    // inclusive.
    EXPECT_EQ(Width(f, u"AB", 0, &n, a), a);
    EXPECT_EQ(n, 1u);
    // A 0 code ends the text; bold adds spacing.
    EXPECT_EQ(Width(f, std::u16string(u"Ab\0cd", 5), 0, &n), Width(f, u"Ab"));
    EXPECT_EQ(n, 2u);
    EXPECT_GT(Width(f, u"Abcd", GR_TEXT_BOLD), letters);

    // Layout units: height 42 doubles the pixels.
    u32 count = 0;
    float w = 0;
    GrFontMeasureText(f, u"Abcd", 4, 1e9f, 42, 0, &count, &w);
    EXPECT_EQ(count, 4u);
    // The cell is 21 high, so a height of 42 gives a scale of 2.
    EXPECT_FLOAT_EQ(w, 2.0f * letters);
    // 0.4 * a layout units are only 0.2 * a pixels at this scale, less than the first character
    // needs. The width output may be null as long as the count is asked for.
    GrFontMeasureText(f, u"Abcd", 4, 0.4f * a, 42, 0, &count, nullptr);
    EXPECT_EQ(count, 0u);
    // A negative limit must fit nothing, and must not turn into a huge unsigned pixel limit.
    GrFontMeasureText(f, u"Abcd", 4, -5.0f, 42, 0, &count, nullptr);
    EXPECT_EQ(count, 0u);
}

// In turn: null text with a non-zero length, a height of zero, both outputs null, and a cell 257
// high. Each statement runs in a child process, so the font held here is still there for TearDown.
TEST_F(GrFontTest, MisuseIsFatal) {
    HGrFont f = Hold(GrFontCreateBuiltin());
    float w;
    EXPECT_DEATH(GrFontMeasureText(f, nullptr, 1, 10, 10, 0, nullptr, &w), "");
    EXPECT_DEATH(GrFontMeasureText(f, u"a", 1, 10, 0, 0, nullptr, &w), "");
    EXPECT_DEATH(GrFontMeasureText(f, u"a", 1, 10, 10, 0, nullptr, nullptr), "");
    EXPECT_DEATH(GrFontCreate(0, {300, 257}), "cell height");
}

TEST_F(GrFontTest, BusyFramesAndPressure) {
    HGrFont f = Hold(GrFontCreateBuiltin());
    // Builds n one-letter models and closes each at once. The frame counter counts builds, not
    // living models, so closing them does not lower it.
    auto build = [&](u32 n) {
        for (u32 i = 0; i < n; ++i)
            HandleClose(GrFontBuildModel(f, u"x", 1, 21, {0, 0, 0}, {0, 0, 100, 100}, ~0u, 0));
    };
    // Ends the current frame, so the count read below belongs to the 51 builds alone.
    GrFontFrameCheck();
    build(51);
    EXPECT_EQ(GrFontGetFrameState().builds, 51u);
    GrFontFrameCheck();  // the first busy frame adds nothing
    EXPECT_EQ(GrFontGetFrameState().pressure, 0u);
    EXPECT_EQ(GrFontGetFrameState().busy, 1u);
    GrFontFrameCheck();
    GrFontFrameCheck();
    // Two frames without builds end the busy run. The pressure was already 0 and stays there, as
    // counting down must not wrap below zero.
    EXPECT_EQ(GrFontGetFrameState().busy, 0u);
    EXPECT_EQ(GrFontGetFrameState().pressure, 0u);
    // A second busy frame in a row counts, less one per quick frame.
    build(51);
    GrFontFrameCheck();
    build(51);
    GrFontFrameCheck();
    // The second busy frame adds its 51 builds and the quick frame takes one away: 51 - 1 = 50.
    // The next frame has no builds and only takes one away, leaving 49.
    EXPECT_EQ(GrFontGetFrameState().pressure, 50u);
    GrFontFrameCheck();
    EXPECT_EQ(GrFontGetFrameState().pressure, 49u);
    // A slow frame starts the pressure over.
    s_now += 101;
    GrFontFrameCheck();
    EXPECT_EQ(GrFontGetFrameState().pressure, 0u);
    EXPECT_EQ(GrFontGetFrameState().stamp, s_now);
}

// Follows one range from loaded to unloaded and back, with the load count of the fake files
// showing when the file is really read.
TEST_F(GrFontTest, IdleRangesAreUnloadedAndReadAgain) {
    HGrFont f = DejaVu();
    GrFont* font = GrFontFromHandle(f);
    GrFontFrameCheck();
    const u32 w = Width(f, u"Quay");
    EXPECT_GT(w, 0u);
    EXPECT_EQ(font->ranges[0].state, u32(GR_RANGE_LOADED));
    // One read serves all four letters of the text.
    EXPECT_EQ(m_files.loads, 1);
    // Idle for exactly the limit: the range must be kept. The extra millisecond further down is
    // what unloads it, so the comparison is strict.
    s_now += GR_FONT_IDLE_MS;
    // The frame check comes before the purge because it is the step that takes the new clock value
    // into the frame stamp.
    GrFontFrameCheck();
    GrFontPurgeIdle();
    EXPECT_EQ(font->ranges[0].state, u32(GR_RANGE_LOADED));
    s_now += 1;
    GrFontFrameCheck();
    GrFontPurgeIdle();
    EXPECT_EQ(font->ranges[0].state, u32(GR_RANGE_UNLOADED));
    EXPECT_TRUE(font->ranges[0].data.empty());
    // Measuring alone brings the range back. The width must be the same as before, the load count
    // rises to 2 and nothing is logged, since unloading is not an error.
    EXPECT_EQ(Width(f, u"Quay"), w);
    EXPECT_EQ(m_files.loads, 2);
    EXPECT_EQ(font->ranges[0].state, u32(GR_RANGE_LOADED));
    EXPECT_TRUE(Log().empty());
}

TEST_F(GrFontTest, BadRangeFilesFailTheirRangeOnce) {
    const std::string good = GlyphFile("dejavu.bin");
    // Guards the cases below, which cut pieces off this file. A missing file would read as empty
    // and make them meaningless.
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
        // End of the code range, exclusive. With 0x50 the range has 0x50 - 0x21 = 47 codes, fewer
        // than the file has streams, while 0x180 gives 351.
        u32 end;
    };
    // The last case holds zero bytes inside its literal, so it needs the explicit length of 3 to
    // keep them.
    const Case cases[] = {
        {"missing file", "", 0x180},
        {"ends inside a stream", good.substr(0, good.size() - 1), 0x180},
        {"ends inside the first header", good.substr(0, 1), 0x180},
        {"more streams than codes", good, 0x50},
        {"bad mode nibble", std::string("\x00\x20\x00", 3), 0x180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and load count start afresh for each case, because the checks below expect exactly
        // one message and at most one read.
        GrTexLogLines().clear();
        m_files.loads = 0;
        HGrFont f = Hold(GrFontCreate(0, {16, 17}));
        // Nothing is stored under 0x999, so this id gives the missing file.
        const u32 id = c.bytes.empty() ? 0x999 : 0x1234;
        if (!c.bytes.empty())
            PutArchive(0x1234, c.bytes);
        GrFontAddRange(f, 0x21, c.end, ArchiveName(id).c_str());
        // Its characters lay out as spaces: (17 + 3) / 4 each.
        EXPECT_EQ(Width(f, u"AB"), 10u);
        // Measured a second time on purpose: a failed range must stay failed, without another read
        // or another log line.
        EXPECT_EQ(Width(f, u"AB"), 10u);
        EXPECT_EQ(GrFontFromHandle(f)->ranges[0].state, u32(GR_RANGE_FAILED));
        EXPECT_EQ(Log(), (std::vector<std::u16string>{
                             u"Failed to load font range 0x21 - 0x" +
                             U16(c.end == 0x50 ? "50" : "180")}));
        // At most one rather than exactly one, as the case without a file need not count as a
        // load.
        EXPECT_LE(m_files.loads, 1);
        // Building with it still gives a model.
        HandleClose(GrFontBuildModel(f, u"AB", 2, 17, {0, 0, 0}, {0, 0, 99, 99}, ~0u, 0));
    }
}

}  // namespace

namespace {

// Returns a band set up for a text of px pixels placed at (x, y). The height sets the scale: a
// 20-pixel cell at height 40 gives two layout units per pixel.
FntBand Window(GrFontSize px, float height, float x, float y, GrFontClip clip) {
    FntBand b;
    FntBandInit(&b, height, x, y, clip, px);
    return b;
}

TEST(FntBand, WindowsBandsAndPages) {
    const GrFontClip all{-1000, -1000, 1000, 1000};
    // 300 pixels at cell 21: window 302 columns, band 256 x 32 from -1 and 254.
    FntBand b = Window({300, 21}, 21, 0, 0, all);
    // The window has one extra column on each side of the text, 300 + 2, which is why the first
    // band starts at -1.
    EXPECT_EQ(b.right - b.left + 2, 302u);
    EXPECT_EQ(b.width, 256u);
    EXPECT_EQ(b.height, 32u);
    FntBandRectInfo r;
    ASSERT_TRUE(FntBandRect(&b, 0, &r));
    EXPECT_EQ(r.start, -1);
    EXPECT_EQ(r.end, 255);
    ASSERT_TRUE(FntBandRect(&b, 1, &r));
    // Bands are 256 columns wide but step by 255, so neighbours share a column: the first ends
    // before 255 and the second starts at 254.
    EXPECT_EQ(r.start, 254);
    EXPECT_EQ(r.end, 301);
    // The last band has 301 - 254 = 47 columns, and its buffer is rounded up to 64.
    EXPECT_EQ(r.bufferWidth, 64u);
    // An index past the last band returns false, which is how callers end their loop.
    EXPECT_FALSE(FntBandRect(&b, 2, &r));
    FntPageLayout l = FntBandPageLayout(&b);
    EXPECT_EQ(l.bands, 2u);
    EXPECT_EQ(l.pages, 1u);
    EXPECT_EQ(l.pageSize.width, 256u);
    // Two bands of 32 rows are stacked on one page: 2 * 32 = 64.
    EXPECT_EQ(l.pageSize.height, 64u);

    // One band 40 x 21: window 42 x 22, page {64, 32}.
    b = Window({40, 21}, 21, 0, 0, all);
    l = FntBandPageLayout(&b);
    EXPECT_EQ(l.pages, 1u);
    EXPECT_EQ(l.lastPageSize.width, 64u);
    EXPECT_EQ(l.lastPageSize.height, 32u);
    // A wide short last page grows until its sides are within 8 : 1.
    b = Window({250, 3}, 3, 0, 0, all);
    l = FntBandPageLayout(&b);
    EXPECT_EQ(l.lastPageSize.width, 256u);
    EXPECT_EQ(l.lastPageSize.height, 32u);
    // Many bands: nine 32-row bands make two pages, the last holding one.
    b = Window({255 * 9 - 5, 21}, 21, 0, 0, {-1e5f, -1e5f, 1e5f, 1e5f});
    l = FntBandPageLayout(&b);
    EXPECT_EQ(l.bands, 9u);
    EXPECT_EQ(l.pages, 2u);
    EXPECT_EQ(l.pageSize.height, 256u);
    EXPECT_EQ(l.lastPageSize.height, 32u);

    // Clip left of the text's middle: columns left of it are not drawn.
    b = Window({100, 20}, 40, 10, 0, {60, -1000, 1000, 1000});
    EXPECT_EQ(b.left, 25u);  // (60 - 10) * 100 / 200
    // Clip cutting the top by a quarter of the height.
    b = Window({100, 20}, 20, 0, 0, {-1000, -1000, 1000, 15});
    // y grows upwards while rows count down from the top, so a clip ending at 15 of 20 units
    // removes rows 0 to 4.
    EXPECT_EQ(b.top, 5u);
    EXPECT_EQ(b.bottom, 20u);
    // Clips wholly outside, including far outside, give an empty window.
    for (GrFontClip c : {GrFontClip{-50, 30, 500, 90}, GrFontClip{-50, -90, 500, -1},
                         GrFontClip{-90, -50, -10, 50}, GrFontClip{200, -50, 300, 50},
                         GrFontClip{1e9f, -1e9f, 2e9f, 1e9f}, GrFontClip{-1e9f, 1e9f, 1e9f, 2e9f},
                         GrFontClip{-1e9f, -2e9f, 1e9f, -1e9f}}) {
        // The edges at 1e9 and beyond check that very large distances do not wrap round into a
        // window that looks visible.
        b = Window({100, 20}, 20, 0, 0, c);
        EXPECT_EQ(b.left + b.top + b.right + b.bottom, 0u);
        // Even an empty window keeps a band size of 4 x 4, not zero.
        EXPECT_EQ(b.width, 4u);
        EXPECT_EQ(b.height, 4u);
    }
}

class GrFontTextTest : public GrFontTest {
protected:
    // The model pointer is borrowed from the handle and is good only until that is closed. The
    // vertices are copies and may be read afterwards.
    struct Built {
        HGrModel h;
        GrModel* m;
        std::vector<std::vector<Vtx>> verts;  // per part
    };
    // Builds a model, holds its handle and copies the vertices of each part. It does not check the
    // vertex format, so a test that depends on it has to.
    Built Build(HGrFont f, const std::u16string& t, float height, GrFontPos pos, GrFontClip clip,
                u32 colour, u32 flags) {
        Built b;
        b.h = Hold(GrFontBuildModel(f, t.data(), u32(t.size()), height, pos, clip, colour, flags));
        b.m = GrModelFromHandle(b.h);
        for (const GrModelPart& p : b.m->parts) {
            const GrGeoset* g = p.geoset;
            std::vector<Vtx> v(g->vertexCount);
            std::memcpy(v.data(), g->vertexBlock->bytes.Ptr(), v.size() * sizeof(Vtx));
            b.verts.push_back(v);
        }
        return b;
    }
};

TEST_F(GrFontTextTest, ModelPartsQuadsAndPlacement) {
    HGrFont f = Hold(GrFontCreateBuiltin());
    const std::u16string t = u"Hi there";
    const u32 w = Width(f, t);
    Built b = Build(f, t, 42, {10, 20, 0.5f}, {-1000, -1000, 1000, 1000}, 0xFF102030, 0);
    ASSERT_EQ(b.m->parts.size(), 1u);
    EXPECT_EQ(b.m->layer, 6u);
    const GrModelPart& p = b.m->parts[0];
    EXPECT_EQ(p.geoset->vertexBlock->format, 0x101u);
    EXPECT_EQ(p.material->flags, 0x3E0u);
    ASSERT_EQ(p.material->set->Count(), 1u);
    EXPECT_EQ(p.material->set->Ref(0)->data, GrFontSheet(0)->Texture());
    std::vector<u16> idx(p.geoset->indices.Ptr(), p.geoset->indices.Ptr() + 6);
    // Two triangles share the edge between vertices 1 and 2. Vertices 0 and 1 lie on the upper
    // edge of the quad, 2 and 3 on the lower one.
    EXPECT_EQ(idx, (std::vector<u16>{0, 1, 2, 2, 1, 3}));
    // One band: (w + 2 - 1) columns wide at scale 2, 21 rows tall.
    const auto& v = b.verts[0];
    ASSERT_EQ(v.size(), 4u);
    const float scale = 2;
    EXPECT_FLOAT_EQ(v[0].x, 10);
    // The window has w + 2 columns, and the quad runs from the centre of the first to the centre
    // of the last, which is w + 1 columns apart.
    EXPECT_FLOAT_EQ(v[1].x, 10 + float(w + 1) * scale);
    EXPECT_FLOAT_EQ(v[2].y, 20);
    // The text's origin is its lower edge, so the first vertices are 21 rows * 2 = 42 units
    // higher, at 62.
    EXPECT_FLOAT_EQ(v[0].y, 20 + 21 * scale);
    EXPECT_FLOAT_EQ(v[0].z, 0.5f);
    // Placed 24 rows high on the sheet; texture coordinates from the centre
    // of the first column to the centre of the last, half a texel below the
    // first row.
    ImgRect rc{};
    u32 used = 0;
    // Walks the leaves of the sheet to find where the text was put. Exactly one may be in use, or
    // rc would not be the rectangle of this text.
    GrFontSheet(0)->rects.ForEachLeaf([&](const GrSheetNode& n) {
        if (n.used) {
            rc = n.rc;
            ++used;
        }
    });
    ASSERT_EQ(used, 1u);
    EXPECT_EQ(rc.bottom - rc.top, 24u);
    // Half a texel on a 256-wide sheet: 0.5 / 256 = 1 / 512.
    const float half = 1.0f / 512;
    EXPECT_FLOAT_EQ(v[0].u, float(rc.left) / 256 + half);
    EXPECT_FLOAT_EQ(v[1].u, float(rc.left + w + 2) / 256 - half);
    EXPECT_FLOAT_EQ(v[0].v, float(rc.top) / 256 + half);
    EXPECT_FLOAT_EQ(v[2].v, float(rc.top + 21) / 256 + half);

    // Left of the clip: the first quad starts at the clip's edge.
    Built c = Build(f, t, 21, {0, 0, 0}, {15, -1000, 1000, 1000}, ~0u, 0);
    EXPECT_FLOAT_EQ(c.verts[0][0].x, 15);
    // Cell and height are both 21, so the scale is 1 and the clip takes exactly 15 columns off the
    // quad.
    EXPECT_FLOAT_EQ(c.verts[0][1].x - c.verts[0][0].x, float(w + 1 - 15));
    // Wholly clipped: one quad of zero height.
    Built e = Build(f, t, 21, {0, 0, 0}, {0, 50, 100, 90}, ~0u, 0);
    // Clipped text still yields a part with four vertices, so code that uses the model need not
    // expect an empty one.
    ASSERT_EQ(e.verts[0].size(), 4u);
    EXPECT_FLOAT_EQ(e.verts[0][0].y, e.verts[0][2].y);
    HandleClose(b.h);
    HandleClose(c.h);
    HandleClose(e.h);
}

// Coverage of the text made apart: every glyph blitted alone at the pen
// position the measuring rules give it. Column 0 is window column -1.
std::vector<u8> Reference(GrFont* f, const std::u16string& t, u32 cols) {
    const u32 h = f->cellHeight;
    // One coverage byte per pixel, zero where no glyph draws.
    std::vector<u8> cov(size_t(cols) * h);
    FntPen pen;
    FntPenClear(&pen);
    // Starts as if a profiled glyph came before, so that no spacing goes in front of the first
    // character.
    u32 prev = 1;
    const u32 s = f->style.spacing;
    for (char16_t c : t) {
        GrFontGlyph g;
        if (!GrFontFindGlyph(f, c, &g)) {
            // A code without a glyph advances like a space and resets prev, so the next glyph gets
            // no leading spacing either.
            FntPenAdvanceBox(&pen, f->style.spaceAdvance);
            prev = 1;
            continue;
        }
        const FntGlyphProfile& pr = g.info->profile;
        // Leading spacing is added only when a profiled glyph follows an unprofiled one. After a
        // profiled glyph the spacing is already in the pen from its commit, so adding it here
        // would count it twice.
        const u32 x = FntPenPlace(&pen, pr, pr.profiled && !prev ? s : 0, prev);
        FntPenCommit(&pen, pr, pr.profiled ? s : 0);
        prev = pr.profiled;
        // The + 1 shifts from pen positions to buffer columns, since column 0 is the extra one
        // left of the text.
        FntGlyphBlit(g.info, &cov[x + 1], g.range->data.data(), u32(g.range->data.size()), cols,
                     {0, 0, i32(cols), i32(h)});
    }
    return cov;
}

TEST_F(GrFontTextTest, SheetPulledByTheBackEndHoldsTheGlyphs) {
    // The device comes first, because its index selects the back end callbacks used to read the
    // result.
    HGrDevice d = Create();
    const u32 dev = Index(d);
    HGrFont f = Hold(GrFontCreateBuiltin());
    GrFont* font = GrFontFromHandle(f);
    const std::u16string t = u"The quick brown fox jumps over the lazy dog; 0123456789 {AVA}! Pack my box.";
    const u32 colour = 0xFFE0C060;
    float mw = 0;
    // Height 21 equals the cell height, so layout units and pixels agree and this width can be
    // compared with w directly.
    GrFontMeasureText(f, t.data(), u32(t.size()), 1e9f, 21, 0, nullptr, &mw);
    Built b = Build(f, t, 21, {0, 0, 0}, {-1000, -1000, 1000, 1000}, colour, 0);
    const u32 w = Width(f, t);
    ASSERT_GT(w, 512u);  // three bands
    EXPECT_FLOAT_EQ(mw, float(w));
    const u32 cols = w + 2;
    const std::vector<u8> ref = Reference(font, t, cols);
    // Maps each coverage value to a pixel of the sheet's format. Expected pixels go through the
    // same table, so what is tested is the placement and blending of glyphs, not the colour rule.
    const u32* table = FntColorGet(IMG_FMT_ARGB4444, colour, {0, 255}, {255, 255});

    ASSERT_EQ(b.m->parts.size(), 1u);
    const GrModelPart& p = b.m->parts[0];
    // What the back end reads: the geometry set's vertices (callback 17) and
    // the material's texture ids (callback 0), then the texture (31).
    u32 gid = 0, bid = 0, vc = 0, fmt = 0;
    const void* bytes = nullptr;
    // The callback wants the id of the vertex block, not that of the geometry set, so both are
    // fetched and only the second is used.
    GrGeosetGetIds(p.geoset, &gid, &bid);
    GrRec().Callback<GrCbGeosetVertices>(dev, GR_CB_GEOSET_VERTICES)(bid, &vc, &bytes, &fmt);
    EXPECT_EQ(fmt, 0x101u);
    // Three bands of four vertices each.
    ASSERT_EQ(vc, 12u);
    std::vector<Vtx> v(vc);
    std::memcpy(v.data(), bytes, vc * sizeof(Vtx));
    u32 n = 0;
    const u32* ids = GrRec().Callback<GrCbMatGetTextureIds>(dev, 0)(p.materialId, &n);
    ASSERT_EQ(n, 1u);
    GrTexPulled sheet;
    ASSERT_TRUE(GrTexPull(dev, ids[0], 0, &sheet));
    ASSERT_EQ(sheet.size.width, 256u);
    ASSERT_EQ(sheet.level[0].size(), 256u * 256 * 2);
    // Pixels take two bytes and are copied out to avoid an unaligned read. The top four bits of
    // ARGB4444 are alpha.
    auto alpha = [&](u32 x, u32 y) {
        u16 px;
        std::memcpy(&px, &sheet.level[0][(size_t(y) * 256 + x) * 2], 2);
        return px >> 12;
    };
    // Each band's quad: its texture coordinates locate its rectangle.
    float width = 0;
    u32 covered = 0;
    for (u32 q = 0; q < 3; ++q) {
        const Vtx* quad = &v[q * 4];
        // Undoes the half-texel shift to get back the left column of the rectangle: for 40 the
        // coordinate is 40/256 + 1/512, which gives 40 again. Adding 0.5 makes the cut to an
        // integer round to nearest.
        const u32 x0 = u32((quad[0].u - 1.0f / 512) * 256 + 0.5f);
        const u32 y0 = u32((quad[0].v - 1.0f / 512) * 256 + 0.5f);
        const u32 bw = u32((quad[1].u + 1.0f / 512) * 256 + 0.5f) - x0;
        // Window columns at which the bands start: -1, 254 and 509.
        const i32 start = -1 + i32(q) * 255;
        width += quad[1].x - quad[0].x;
        for (u32 r = 0; r < 21; ++r)
            for (u32 c = 0; c < bw; ++c) {
                // start + 1 turns a window column into a column of the reference. The shared
                // column is thus compared in both bands: column 255 of the first and 0 of the
                // second are the same reference column.
                const u32 want = table[ref[size_t(r) * cols + u32(start + 1) + c]] >> 12;
                ASSERT_EQ(alpha(x0 + c, y0 + r), want) << q << " " << c << " " << r;
                covered += want != 0;
            }
    }
    // Makes sure the comparison saw real ink, since two blank images would match as well.
    EXPECT_GT(covered, 1000u);
    // Each quad is one unit narrower than its column count, so the shared columns meet without a
    // gap and the sum is w + 2 - 1.
    EXPECT_FLOAT_EQ(width, mw + 1);  // the window's extra column
    HandleClose(b.h);
}

TEST_F(GrFontTextTest, LinesAndMnemonics) {
    HGrFont f = Hold(GrFontCreateBuiltin());
    GrFont* font = GrFontFromHandle(f);
    // Measures with the same flags it draws with and renders band 0 only, which is enough for
    // these short texts. top = 256 and bottom = 0 start as an empty row extent, and the call must
    // report success.
    auto render = [&](const std::u16string& t, GrFontClip clip, u32 flags, FntBand* b) {
        FntBandInit(b, 21, 0, 0, clip, GrFontMeasure(font, t.data(), t.data() + t.size(),
                                                      ~0u, flags, nullptr));
        FntBandRectInfo rc;
        const char16_t* cur = t.data();
        u32 pen = 0, top = 256, bottom = 0;
        EXPECT_EQ(GrFontRenderBand(font, b, 0, &rc, t.data() + t.size(), &cur, &pen, flags,
                                   &top, &bottom),
                  1u);
        return rc;
    };
    const GrFontClip all{-1000, -1000, 1000, 1000};
    // Underline under a text clipped at its top: the last visible row.
    FntBand b;
    FntBandRectInfo rc = render(u"ab", {-1000, -1000, 1000, 15}, GR_TEXT_UNDERLINE, &b);
    // A clip at 15 of 21 units hides the top 21 - 15 = 6 rows.
    EXPECT_EQ(b.top, 6u);
    // The underline belongs to cell row 20. Buffer rows start at the first visible row, so it
    // lands in row 20 - 6 = 14.
    const u32 last = 21 - 1 - 6;
    for (u32 c = 0; c < u32(rc.end); ++c)
        EXPECT_EQ(b.buffer[last * rc.bufferWidth + c], 0xFF) << c;
    // The row below has to stay empty, so the line is one row thick.
    EXPECT_EQ(b.buffer[(last + 1) * rc.bufferWidth], 0);
    // Strike: the middle row.
    rc = render(u"ab", all, GR_TEXT_STRIKE, &b);
    // The middle of 21 rows is row 21 / 2 = 10; one column inside the text stands for the line.
    EXPECT_EQ(b.buffer[10 * rc.bufferWidth + 3], 0xFF);
    // Mnemonic: only the first marked glyph, its own width.
    rc = render(u"_a_b", all, GR_TEXT_MNEMONIC, &b);
    u32 ink = 0;
    // Counts the full-coverage pixels of the underline row. A line under the second marked letter
    // as well would make the count larger than the width of the first.
    for (u32 c = 0; c < rc.bufferWidth; ++c)
        ink += b.buffer[20 * rc.bufferWidth + c] == 0xFF;
    GrFontGlyph g;
    ASSERT_TRUE(GrFontFindGlyph(font, 'a', &g));
    const u32 aw = FntGlyphSize(g.info, g.range->data.data(), u32(g.range->data.size())).width;
    EXPECT_EQ(ink, aw);
}

}  // namespace

namespace {

// Levels from the glyph data equal numpy's reading of the percentile and
// peak rules over the same streams.
TEST_F(GrFontTest, LevelsFromTheHistograms) {
    for (const char* set : {"dejavu", "dejavu+ascii"}) {
        SCOPED_TRACE(set);
        // Five bytes in the order in which the style fields are gathered below: a0, a1, b0, b1 and
        // threshold.
        const std::vector<u8>& want = FntOracle::Get()[std::string("levels:") + set];
        ASSERT_EQ(want.size(), 5u);
        HGrFont f = DejaVu(0x21, 0x180, "", 1);
        PutArchive(0x1235, GlyphFile("ascii.bin"));
        GrFontAddRange(f, 0x3000, 0x3007, ArchiveName(0x1235).c_str());
        Width(f, std::string(set) == "dejavu" ? u"A" : u"A\u3000");
        const GrFontStyle& s = GrFontFromHandle(f)->style;
        EXPECT_EQ((std::vector<u8>{s.a0, s.a1, s.b0, s.b1, s.threshold}), want);
        EXPECT_GE(s.b0, 1);
        EXPECT_EQ(s.spacing, 1u);  // (17 + 23) / 24
        // Closed in each pass, so the next set starts with a fresh font that has no levels yet.
        HandleClose(f);
    }
}

}  // namespace

namespace {

// A marked glyph in a band cut short by the clip: its underline stays on its
// row of the band buffer instead of running into the rows below.
TEST_F(GrFontTest, MnemonicUnderlineStaysInItsRow) {
    HGrFont f = Hold(GrFontCreateBuiltin());
    GrFont* font = GrFontFromHandle(f);
    u32 cut = 0;
    // The growing prefix moves the marked letter across the band border, and extra moves the
    // clip's right edge through that letter. Together they give last bands of many widths.
    for (u32 n = 30; n < 90; ++n) {
        const std::u16string prefix(n, u'I');
        const std::u16string t = prefix + u"_WWW";
        const u32 w0 = Width(f, prefix);
        for (u32 extra = 0; extra < 10; ++extra) {
            FntBand b;
            // The scale is 1 here, so the clip's right edge falls extra pixels after the end of
            // the prefix.
            FntBandInit(&b, 21, 0, 0, {-100, -100, float(w0 + extra), 100},
                        GrFontMeasure(font, t.data(), t.data() + t.size(), ~0u,
                                      GR_TEXT_MNEMONIC, nullptr));
            const char16_t* cur = t.data();
            u32 pen = 0, top = 256, bottom = 0;
            FntBandRectInfo rc;
            // cur and pen carry on from one band to the next, so bands have to be rendered in
            // order from 0.
            for (u32 k = 0; GrFontRenderBand(font, &b, k, &rc, t.data() + t.size(), &cur, &pen,
                                             GR_TEXT_MNEMONIC, &top, &bottom);
                 ++k) {
                // Text fills rows 0 to 20 and the rest of the buffer is padding. A line longer
                // than its row would show up there, or in the next row.
                for (u32 row = 21; row < b.height; ++row)
                    for (u32 c = 0; c < rc.bufferWidth; ++c)
                        ASSERT_EQ(b.buffer[row * rc.bufferWidth + c], 0)
                            << n << " " << extra << " " << k;
                // Counts later bands with a buffer under 16 columns, narrow enough to cut the
                // marked letter short.
                cut += k > 0 && rc.bufferWidth < 16;
            }
        }
    }
    // Without at least one narrow band the sweep would have passed without testing its subject.
    EXPECT_GT(cut, 0u);
}

}  // namespace
