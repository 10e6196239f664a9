/*
 * Checks run-length glyph streams, their histogram and blit, the glyph hash, the quarter profiles
 * and the pen, partly against hand-worked cases and partly against sections of FntOracle. Index
 * walks a byte set by stepping over one stream after another and files the glyphs in a hash table
 * under codes from 1; the tests on whole sets then draw or measure glyphs through it. Make encodes
 * small pictures and profiles them, and the pen tests feed those profiles to placement and commit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Engine/Graphics/FntBuiltin.h"
#include "Engine/Graphics/FntRle.h"
#include "tests/Engine/Graphics/FntOracle.h"
#include "tools/fonts/FntEncode.h"

namespace {

using Runs = std::vector<std::pair<u8, u32>>;

// Runs of the stream at data[0..size), or none when it is malformed.
bool ReadRuns(const std::vector<u8>& data, Runs* runs) {
    // Runs read before a fault stay in *runs, so the return value alone tells whether the stream
    // is whole; StreamCases compares runs only for well-formed cases.
    FntRle r;
    FntRleOpen(&r, data.data(), data.data() + data.size());
    u8 v;
    u32 n;
    while (FntRleNextRun(&r, &v, &n))
        runs->push_back({v, n});
    return FntRleComplete(&r);
}

TEST(FntRle, StreamCases) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        Runs runs;    // empty: malformed
        u32 length;   // 0: malformed
    };
    // Each byte gives its low nibble first. Header numbers take three bits per nibble, with 8
    // marking that another follows: 9, 4 is 1 + 4 * 8 = 33. Width, height and runs are stored less
    // one, so that width is 34. A run adds up nibbles for as long as they are 15: 15 + 15 + 3 + 1
    // = 34. Mode 1 puts a value index before each run.
    const Case cases[] = {
        // top 0, width 34 (nibbles 9, 4), height 1, mode 0, run nibbles 15, 15, 3.
        {"run 15 15 3 is 34", {0x90, 0x04, 0xF0, 0x3F}, {{0x00, 34}}, 4},
        {"mode 0 alternates from 0x00", {0x30, 0x00, 0x20}, {{0x00, 1}, {0xFF, 3}}, 3},
        {"mode 15 starts at 0xFF", {0x10, 0xF0, 0x01}, {{0xFF, 2}}, 3},
        // Five nibbles: the last is a low nibble and its byte counts.
        {"mode 1 index 7, low-nibble end", {0x00, 0x10, 0x07, 0xEE}, {{0xBD, 1}}, 3},
        {"mode 1 index 0 and 15 carry runs", {0x30, 0x10, 0x20, 0x0F}, {{0x00, 3}, {0xFF, 1}}, 4},
        // top 9 (nibbles 9, 1), width 1, height 2, mode 0, run 2.
        {"two-nibble top", {0x19, 0x10, 0x10}, {{0x00, 2}}, 3},
        {"bad mode nibble", {0x00, 0x20, 0x00}, {}, 0},
        {"run past width x height", {0x00, 0x00, 0x01}, {}, 0},
        {"mode 1 run past the pixels", {0x10, 0x10, 0x30}, {}, 0},
        {"data ends inside a run", {0x90, 0x04, 0xF0}, {}, 0},
        {"data ends inside the header", {0x90}, {}, 0},
        {"no data", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs runs;
        bool ok = ReadRuns(c.bytes, &runs);
        FntGlyphInfo info{};
        u32 len = FntGlyphStreamLength(&info, c.bytes.data(), u32(c.bytes.size()), 0, 7);
        EXPECT_EQ(len, c.length);
        // The range index must reach the info even when the stream is malformed, as this check
        // covers the bad cases too.
        EXPECT_EQ(info.rangeIndex, 7u);
        EXPECT_EQ(ok, c.length != 0);
        if (c.length) {
            EXPECT_EQ(runs, c.runs);
        }
    }
}

TEST(FntRle, PixelsSkipAndEnd) {
    // "#.#" over two rows in mode 15: runs 1 of 0xFF, 1 of 0x00, 2 of 0xFF, ...
    auto bytes = fntenc::Encode(fntenc::FromArt(0, {"#.#", "#.."}));
    FntRle r;
    ASSERT_TRUE(FntRleOpen(&r, bytes.data(), bytes.data() + bytes.size()));
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(r.height, 2u);
    std::vector<u8> px;
    u8 v;
    while (FntRleNext(&r, &v))
        px.push_back(v);
    EXPECT_EQ(px, (std::vector<u8>{255, 0, 255, 255, 0, 0}));
    EXPECT_EQ(FntRleEnd(&r), bytes.data() + bytes.size());

    FntRleOpen(&r, bytes.data(), bytes.data() + bytes.size());
    // Skipping 3 of the 6 pixels lands on index 3, the first of row two, which is 255. Reading it
    // leaves two, so a second skip of 3 fails.
    EXPECT_EQ(FntRleSkip(&r, 3), 1u);
    ASSERT_EQ(FntRleNext(&r, &v), 1u);
    EXPECT_EQ(v, 255);
    EXPECT_EQ(FntRleSkip(&r, 3), 0u);  // only two were left
    FntRleOpen(&r, bytes.data(), bytes.data() + bytes.size());
    // A count far beyond the pixels reports failure but still consumes the stream, so
    // FntRleComplete holds afterwards.
    EXPECT_EQ(FntRleSkip(&r, 0xFFFFFFFFu), 0u);
    EXPECT_TRUE(FntRleComplete(&r));
}

struct Set {
    std::vector<u8> bytes;
    std::vector<FntGlyphInfo> glyphs;
    FntGlyphTable table;  // codes 1, 2, ... in stream order
    bool endsExactly = false;
};

Set Index(const std::vector<u8>& bytes) {
    Set s;
    s.bytes = bytes;
    u32 off = 0;
    while (off < bytes.size()) {
        FntGlyphInfo info{};
        u32 len = FntGlyphStreamLength(&info, bytes.data(), u32(bytes.size()), off, 0);
        // A malformed stream gives length 0, which would keep off in place for ever. The set
        // returned here holds the glyphs found so far, but its table is not filled and endsExactly
        // stays false.
        if (len == 0)
            return s;
        s.glyphs.push_back(info);
        off += len;
    }
    s.endsExactly = off == bytes.size();
    FntHashSetSize(&s.table, u32(s.glyphs.size()) + 1);
    for (u32 i = 0; i < s.glyphs.size(); ++i)
        FntHashInsert(&s.table, i + 1, s.glyphs[i]);
    return s;
}

// The glyph drawn whole through the blit.
FntRefGlyph Draw(const Set& s, const FntGlyphInfo& g) {
    FntRle r;
    FntRleOpen(&r, s.bytes.data() + g.offset, s.bytes.data() + s.bytes.size());
    FntRefGlyph out{r.top, r.width, r.height, std::vector<u8>(size_t(r.width) * r.height)};
    // Clip rows are counted in the cell, where the glyph begins at row top, while the buffer
    // begins at the clip's first row. With top 3 and height 5 the clip covers rows 3 to 7 and
    // fills 5 buffer rows, each one glyph wide.
    EXPECT_TRUE(FntGlyphBlit(&g, out.pixels.data(), s.bytes.data(), u32(s.bytes.size()), r.width,
                             {0, i32(r.top), i32(r.width), i32(r.top + r.height)}));
    return out;
}

void ExpectSame(const FntRefGlyph& a, const FntRefGlyph& b) {
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.pixels, b.pixels);
}

// Suffixes of section names: a new set needs its own bytes:, decoded:, hist:, histcases: and blit:
// sections in the reference file. Only quantised: is optional.
const char* const kSets[] = {"builtin", "ascii", "dejavu"};

TEST(FntRle, SetsDecodeAsTheReference) {
    const FntOracle& o = FntOracle::Get();
    for (const char* name : kSets) {
        SCOPED_TRACE(name);
        // FntReadGlyphs takes its count from the first word without asking whether there is one,
        // so the section must be known to exist.
        ASSERT_TRUE(o.Has(std::string("decoded:") + name));
        Set s = Index(o[std::string("bytes:") + name]);
        EXPECT_TRUE(s.endsExactly);
        auto ref = FntReadGlyphs(o[std::string("decoded:") + name]);
        ASSERT_EQ(s.glyphs.size(), ref.size());
        bool hasQuantised = o.Has(std::string("quantised:") + name);
        std::vector<FntRefGlyph> quantised;
        if (hasQuantised)
            quantised = FntReadGlyphs(o[std::string("quantised:") + name]);
        for (size_t i = 0; i < ref.size(); ++i) {
            SCOPED_TRACE(i);
            // Index numbered the codes from 1 in stream order, so reference glyph i is code i + 1.
            // Drawing from the entry found tests the lookup as well.
            FntGlyphEntry* e = FntHashFind(&s.table, u32(i + 1));
            ASSERT_NE(e, nullptr);
            FntRefGlyph drawn = Draw(s, e->info);
            ExpectSame(drawn, ref[i]);
            if (hasQuantised)
                ExpectSame(drawn, quantised[i]);
            FntGlyphSizeWH size = FntGlyphSize(&s.glyphs[i], s.bytes.data(), u32(s.bytes.size()));
            EXPECT_EQ(size.width, ref[i].width);
            EXPECT_EQ(size.height, ref[i].height);
        }
    }
}

TEST(FntRle, BuiltinSetIsNinetyFourStreams) {
    Set s = Index(std::vector<u8>(FntBuiltinFont, FntBuiltinFont + FntBuiltinFontSize));
    EXPECT_EQ(s.glyphs.size(), FNT_BUILTIN_COUNT);
    EXPECT_TRUE(s.endsExactly);
    // Equality with the reference bytes ties the built-in array to the builtin set, so what the
    // other tests show for that set holds for the array too.
    EXPECT_EQ(s.bytes, FntOracle::Get()["bytes:builtin"]);
    for (const FntGlyphInfo& g : s.glyphs) {
        FntGlyphSizeWH size = FntGlyphSize(&g, s.bytes.data(), u32(s.bytes.size()));
        FntRle r;
        FntRleOpen(&r, s.bytes.data() + g.offset, s.bytes.data() + s.bytes.size());
        EXPECT_LE(size.width, FNT_BUILTIN_CELL_WIDTH);
        EXPECT_LE(r.top + size.height, FNT_BUILTIN_CELL_HEIGHT);
    }
}

TEST(FntRle, HistogramPeakPercentileAsNumpy) {
    const FntOracle& o = FntOracle::Get();
    for (const char* name : kSets) {
        SCOPED_TRACE(name);
        const auto& bytes = o[std::string("bytes:") + name];
        FntHist hist;
        ASSERT_TRUE(FntHistBuild(&hist, bytes.data(), bytes.data() + bytes.size()));
        const auto& ref = o[std::string("hist:") + name];
        ASSERT_EQ(ref.size(), sizeof hist.count);
        EXPECT_EQ(std::memcmp(ref.data(), hist.count, ref.size()), 0);
        FntReader r(o[std::string("histcases:") + name]);
        while (!r.AtEnd()) {
            // Five words make one case. Declarators are initialised in the order written, so the
            // reads follow the section's order.
            u32 lo = r.Word(), hi = r.Word(), p = r.Word(), peak = r.Word(), pct = r.Word();
            SCOPED_TRACE(testing::Message() << lo << ".." << hi << " at " << p);
            EXPECT_EQ(FntHistPeak(&hist, lo, hi), peak);
            EXPECT_EQ(FntHistPercentile(&hist, lo, hi, p), pct);
        }
    }
    // A truncated set reports itself.
    const auto& bytes = o["bytes:ascii"];
    FntHist hist;
    EXPECT_FALSE(FntHistBuild(&hist, bytes.data(), bytes.data() + bytes.size() - 1));
}

TEST(FntRle, BlitClipsAsNumpySlicing) {
    const FntOracle& o = FntOracle::Get();
    for (const char* name : kSets) {
        SCOPED_TRACE(name);
        Set s = Index(o[std::string("bytes:") + name]);
        FntReader r(o[std::string("blit:") + name]);
        u32 n = 0;
        while (!r.AtEnd()) {
            u32 gi = r.Word();
            // The braces matter: they evaluate the four reads left to right, while function
            // arguments in parentheses have no fixed order.
            FntClip clip{r.Int(), r.Int(), r.Int(), r.Int()};
            u32 pitch = r.Word();
            u32 rows = u32(clip.y1 - clip.y0);
            auto expected = r.Bytes(size_t(rows) * pitch);
            std::vector<u8> buf(expected.size());
            // The buffer starts as a pattern instead of zeros, for example 2 * 7 + 1 * 13 = 27 at
            // row 2, column 1. The reference has to be made over the same pattern, as the whole
            // buffer is compared, including pixels the blit leaves alone.
            for (u32 y = 0; y < rows; ++y)
                for (u32 x = 0; x < pitch; ++x)
                    buf[y * pitch + x] = u8((y * 7 + x * 13) & 0xFF);
            SCOPED_TRACE(testing::Message() << "glyph " << gi << " clip " << clip.x0 << ","
                                            << clip.y0 << "," << clip.x1 << "," << clip.y1);
            ASSERT_LT(gi, s.glyphs.size());
            EXPECT_TRUE(FntGlyphBlit(&s.glyphs[gi], buf.data(), s.bytes.data(),
                                     u32(s.bytes.size()), pitch, clip));
            EXPECT_EQ(buf, expected);
            ++n;
        }
        // A missing or empty section would give no cases, and without this the test would pass
        // having compared nothing.
        EXPECT_GT(n, 0u);
    }
}

TEST(FntHash, SlotsChainsAndSizes) {
    FntGlyphTable t;
    EXPECT_EQ(t.mask, 2047u);
    EXPECT_EQ(FntHashFind(&t, 5), nullptr);
    struct Size {
        u32 n, mask;
    };
    // The size is rounded up to a power of two and the mask is one less: 94 becomes 128, so the
    // mask is 127, while 128 itself stays as it is.
    for (Size c : {Size{1, 0}, Size{2, 1}, Size{3, 3}, Size{94, 127}, Size{128, 127},
                   Size{2048, 2047}, Size{0x10000, 0xFFFF}}) {
        FntGlyphTable s;
        FntHashSetSize(&s, c.n);
        EXPECT_EQ(s.mask, c.mask) << c.n;
    }

    FntHashSetSize(&t, 16);
    FntGlyphInfo a{}, b{};
    a.offset = 100;
    b.offset = 200;
    FntHashInsert(&t, 5, a);
    // With 16 slots the home is code & 15, so 21 collides with 5. The earlier entry moves to index
    // 16, just past the home slots, and the newcomer links to it. A chain of 0 ends the list,
    // which works because overflow entries start at 16.
    FntHashInsert(&t, 5 + 16, b);
    ASSERT_EQ(t.entries.Count(), 17u);
    EXPECT_EQ(t.entries[5].code, 21u);  // the later one in the home slot
    EXPECT_EQ(t.entries[5].chain, 16u);
    EXPECT_EQ(t.entries[16].code, 5u);
    EXPECT_EQ(t.entries[16].chain, 0u);
    ASSERT_NE(FntHashFind(&t, 5), nullptr);
    EXPECT_EQ(FntHashFind(&t, 5)->info.offset, 100u);
    EXPECT_EQ(FntHashFind(&t, 21)->info.offset, 200u);
    // 37 & 15 is 5 as well, so this lookup passes both chained entries before it misses. Code 6
    // misses on an unused home slot.
    EXPECT_EQ(FntHashFind(&t, 37), nullptr);
    EXPECT_EQ(FntHashFind(&t, 0), nullptr);
    EXPECT_EQ(FntHashFind(&t, 6), nullptr);
}

TEST(FntHash, ManyCodesAgainstAMap) {
    FntGlyphTable t;
    FntHashSetSize(&t, 64);
    std::map<u32, u32> ref;
    std::mt19937 rng(7);
    for (u32 i = 0; i < 600; ++i) {
        u32 code = 1 + rng() % 500;
        // Each code goes in once, so this test covers no repeated insertion.
        if (ref.count(code))
            continue;
        FntGlyphInfo info{};
        info.offset = i;
        FntHashInsert(&t, code, info);
        ref[code] = i;
    }
    for (u32 code = 0; code <= 520; ++code) {
        FntGlyphEntry* e = FntHashFind(&t, code);
        if (ref.count(code)) {
            ASSERT_NE(e, nullptr) << code;
            EXPECT_EQ(e->info.offset, ref[code]);
        } else {
            EXPECT_EQ(e, nullptr) << code;
        }
    }
    std::map<u32, u32> walked;
    // The walk starts from a null entry and hands back the previous one each time, together with
    // the same code variable. Collecting into a map makes the visiting order irrelevant.
    u32 code = 0;
    for (FntGlyphEntry* e = FntHashNext(&t, nullptr, &code); e; e = FntHashNext(&t, e, &code))
        walked[code] = e->info.offset;
    EXPECT_EQ(walked, ref);
}

// Glyphs on a cell 8 rows high: quarters are rows 0-1, 2-3, 4-5, 6-7.
struct Art {
    std::vector<u8> bytes;
    FntGlyphInfo info{};
};

Art Make(u32 top, const std::vector<const char*>& rows, u32 letter = 1, u32 cell = 8) {
    Art a;
    a.bytes = fntenc::Encode(fntenc::FromArt(top, rows));
    EXPECT_TRUE(FntGlyphMakeProfile(&a.info, a.bytes.data(), u32(a.bytes.size()), cell, 128,
                                    letter));
    return a;
}

const std::vector<const char*> kL = {"#...", "#...", "#...", "#...",
                                     "#...", "#...", "#...", "####"};
const std::vector<const char*> kT = {"#####", "..#..", "..#..", "..#..",
                                     "..#..", "..#..", "..#..", "..#.."};

TEST(FntProfile, QuartersByHand) {
    struct Case {
        const char* name;
        Art glyph;
        FntGlyphProfile want;
    };
    // A quarter's width spans from its leftmost to its rightmost ink over all its rows, so the
    // diagonal in the last case is 4 wide though no row has more than one pixel. A glyph that is
    // not a letter gets left 0 and its full width in every quarter.
    const Case cases[] = {
        {"L", Make(0, kL), {{0, 0, 0, 0}, {1, 1, 1, 4}, 1}},
        {"T", Make(0, kT), {{0, 2, 2, 2}, {5, 1, 1, 1}, 1}},
        {"faint ink is not ink", Make(2, {"1#1", "..."}), {{0, 1, 0, 0}, {0, 1, 0, 0}, 1}},
        {"empty quarters", Make(4, {"..##.", "..#.."}), {{0, 0, 2, 0}, {0, 0, 2, 0}, 1}},
        {"not a letter", Make(0, kT, 0), {{0, 0, 0, 0}, {5, 5, 5, 5}, 0}},
        // Rows 8 and 9 lie below the cell: they count in the last quarter.
        {"below the cell", Make(6, {"#...", ".#..", "..#.", "...#"}), {{0, 0, 0, 0}, {0, 0, 0, 4}, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FntGlyphProfile& p = c.glyph.info.profile;
        EXPECT_EQ(p.profiled, c.want.profiled);
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(p.width[k], c.want.width[k]) << k;
            // With no ink there is no leftmost column, so left is compared only where width is
            // nonzero.
            if (p.width[k]) {
                EXPECT_EQ(p.left[k], c.want.left[k]) << k;
            }
        }
    }
    FntGlyphInfo bad{};
    const u8 junk[] = {0x00, 0x20};
    EXPECT_FALSE(FntGlyphMakeProfile(&bad, junk, sizeof junk, 8, 128, 1));
    EXPECT_EQ(bad.profile.profiled, 0u);
}

FntPen Pen(u32 x, u32 e0, u32 e1, u32 e2, u32 e3) {
    return FntPen{x, {e0, e1, e2, e3}};
}

TEST(FntPen, PlacementsByHand) {
    const FntGlyphProfile L = Make(0, kL).info.profile;
    const FntGlyphProfile T = Make(0, kT).info.profile;
    const FntGlyphProfile under = Make(6, {"#########", "#########"}).info.profile;
    const FntGlyphProfile bar = Make(6, {"######", "######"}).info.profile;
    const FntGlyphProfile plain = Make(0, {"####"}, 0).info.profile;
    struct Place {
        const char* name;
        FntPen pen;
        const FntGlyphProfile* g;
        u32 spacing, force, want;
    };
    // The expected x is the larger of two limits: the best quarter fit, edge - left + spacing over
    // quarters with ink, and the furthest edge less a third of the glyph's width. For T after L
    // with spacing 2 the fits are 4, 2, 2, 5 and the other limit is 5 - 1 = 4, so 5 wins; spacing
    // does not raise the second limit. Unprofiled glyphs start at the furthest edge plus spacing:
    // 7 + 1 = 8.
    const Place places[] = {
        {"L at the start", Pen(0, 0, 0, 0, 0), &L, 0, 1, 0},
        // Quarter fits give 2, 0, 0, 3; a third of T's 5 columns allows 1 of overlap.
        {"T after L", Pen(1, 2, 2, 2, 5), &T, 0, 1, 4},
        {"T after L with spacing", Pen(1, 2, 2, 2, 5), &T, 2, 1, 5},
        // Only the last quarter has ink: T's bar (edge 10) may overhang by 9 / 3.
        {"empty quarter tucks under", Pen(5, 10, 8, 8, 8), &under, 0, 1, 8},
        // The bar would fit at 3, but may overlap the edge 12 by 6 / 3 only.
        {"one-third overlap", Pen(3, 12, 3, 3, 3), &bar, 0, 1, 10},
        {"ink right of the edge", Pen(0, 1, 1, 1, 1), &T, 0, 1, 1},
        {"unprofiled, not forced", Pen(3, 7, 1, 1, 1), &plain, 1, 0, 8},
        {"unprofiled, forced", Pen(3, 7, 1, 1, 1), &plain, 1, 1, 8},
        {"unprofiled, forced, far edge", Pen(0, 1, 1, 1, 9), &plain, 0, 1, 9},
    };
    for (const Place& c : places) {
        SCOPED_TRACE(c.name);
        FntPen pen = c.pen;
        EXPECT_EQ(FntPenPlace(&pen, *c.g, c.spacing, c.force), c.want);
        EXPECT_EQ(pen.x, c.want);
    }

    struct Commit {
        const char* name;
        FntPen pen;
        const FntGlyphProfile* g;
        u32 amount, want;
        FntPen after;
    };
    // Each inked quarter's edge becomes x + left + width + amount, so T at 4 gives 4 + 0 + 5 + 1 =
    // 10 and 4 + 2 + 1 + 1 = 8. The return value is the furthest edge, but x itself moves on by
    // the amount alone, from 4 to 5.
    const Commit commits[] = {
        {"L", Pen(0, 0, 0, 0, 0), &L, 1, 5, Pen(1, 2, 2, 2, 5)},
        {"T", Pen(4, 2, 2, 2, 5), &T, 1, 10, Pen(5, 10, 8, 8, 8)},
        {"empty quarters keep their edges", Pen(8, 10, 8, 8, 8), &under, 0, 17,
         Pen(8, 10, 8, 8, 17)},
        {"unprofiled", Pen(8, 7, 1, 1, 1), &plain, 1, 13, Pen(9, 13, 13, 13, 13)},
    };
    for (const Commit& c : commits) {
        SCOPED_TRACE(c.name);
        FntPen pen = c.pen;
        EXPECT_EQ(FntPenCommit(&pen, *c.g, c.amount), c.want);
        EXPECT_EQ(pen.x, c.after.x);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(pen.edge[k], c.after.edge[k]) << k;
    }

    // The box starts at the furthest edge, 9, which is returned; x and all four edges then move to
    // its end, 9 + 5 = 14.
    FntPen pen = Pen(3, 7, 1, 1, 9);
    EXPECT_EQ(FntPenAdvanceBox(&pen, 5), 9u);
    EXPECT_EQ(pen.x, 14u);
    for (u32 e : pen.edge)
        EXPECT_EQ(e, 14u);
    FntPenInit(&pen, 6);
    EXPECT_EQ(pen.x, 6u);
    EXPECT_EQ(pen.edge[3], 6u);
    FntPenClear(&pen);
    EXPECT_EQ(pen.x + pen.edge[0] + pen.edge[3], 0u);
}

TEST(FntRle, MalformedGlyphsDrawNothingPastTheirBytes) {
    // A glyph whose runs stop short: the blit reports it and stays in bounds.
    auto good = fntenc::Encode(fntenc::FromArt(0, {"####", "####"}));
    std::vector<u8> cut(good.begin(), good.end() - 1);
    FntGlyphInfo info{};
    // Exactly the 4 by 2 pixels of the clip, with no spare room behind them.
    u8 buf[8] = {};
    EXPECT_FALSE(FntGlyphBlit(&info, buf, cut.data(), u32(cut.size()), 4, {0, 0, 4, 2}));
    EXPECT_EQ(FntGlyphSize(&info, cut.data(), 0).width, 0u);
    info.offset = 9;  // past the data
    EXPECT_FALSE(FntGlyphBlit(&info, buf, good.data(), u32(good.size()), 4, {0, 0, 4, 2}));
}

}  // namespace
