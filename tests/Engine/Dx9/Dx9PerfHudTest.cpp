/*
 * Checks an on-screen graph overlay of a Direct3D 9 back end at three levels: plain structs with
 * no device, a recording device whose call log is compared, and an OpenGL device whose pixels are
 * compared with a stored image. The device tests send commands the way an engine would; the back
 * end then asks for a graph's description through callbacks, and these answer from one static
 * engine object. A graph has to be described there before its first sample is posted, because that
 * sample is what creates it. Layout follows later, at the first present or capture, so the order
 * sample, draw, sample matters in most device tests. The fixture resets the static engine and
 * restores the global hooks and keys around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9PerfHud.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Image/ImgTga.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"

namespace {

using T = Dx9Traits;

// The engine's graphs as callback 21 describes them, and what the back end
// told the engine through callbacks 18 and 22.
struct HudGraph {
    std::u16string title;
    std::vector<std::u16string> names;
    // One colour for each name. The callback hands out a single count, taken from names, so a
    // shorter list here would be read past its end.
    std::vector<u32> colors;
    // Minimum, then maximum of the value axis.
    float range[2] = {0, 100};
    std::vector<std::u16string> toggles;
    // Bit i is the state of toggle i, so 0b101 has the first and third on.
    u32 mask = 0;
    // Views for the callback.
    std::vector<const char16_t*> namePtrs, togglePtrs;
};
// The callbacks are plain functions with no context argument, so what they answer and what they
// record has to live in one object they can all reach.
struct HudEngine {
    std::map<u32, HudGraph> graphs;
    std::vector<std::vector<u32>> marked;            // device, type, id
    std::vector<std::pair<u32, u32>> masks;          // graph id, mask
    GrDdiCallbacks table{};
};
// The object is static and is reset by assignment, which keeps the address of its table valid for
// a device that was created with it.
HudEngine& HudEng() {
    static HudEngine s_engine;
    return s_engine;
}

// Answers from the map. The pointers handed out lead into the map's own entry and stay good until
// the same graph is described again or the entry is changed or erased; nothing is allocated for
// the caller.
void Describe(u32 id, const char16_t** title, u32* n, const char16_t* const** names, const u32** colors,
              const float** range, u32* t, const char16_t* const** toggles, u32* mask) {
    auto it = HudEng().graphs.find(id);
    // For an unknown id just the two counts are written, as zero. The remaining outputs keep what
    // the caller had in them, so the counts have to be looked at first.
    if (it == HudEng().graphs.end()) {
        *n = 0;
        *t = 0;
        return;
    }
    HudGraph& g = it->second;
    // The views are rebuilt on each call, since a test may have added or removed names after the
    // last one; without the clear the old pointers would pile up in front.
    g.namePtrs.clear();
    g.togglePtrs.clear();
    for (auto& s : g.names)
        g.namePtrs.push_back(s.c_str());
    for (auto& s : g.toggles)
        g.togglePtrs.push_back(s.c_str());
    *title = g.title.c_str();
    *n = u32(g.names.size());
    *names = g.namePtrs.data();
    *colors = g.colors.data();
    *range = g.range;
    *t = u32(g.toggles.size());
    *toggles = g.togglePtrs.data();
    *mask = g.mask;
}
// Records the write and leaves the graph's own mask as it was, so a test sees exactly what the
// back end reported, in order.
void SetWord(u32 id, u32 word) {
    HudEng().masks.push_back({id, word});
}
void MarkUsed(u32 device, u32 type, u32 id) {
    HudEng().marked.push_back({device, type, id});
}

// The table stores its entries under one generic function type. The cast drops the real signature,
// so a function whose parameters don't match its slot still compiles and fails only when it is
// called.
template <class F>
GrDdiProc P(F f) {
    return reinterpret_cast<GrDdiProc>(f);
}

// Two series and, by default, three toggles of which the first and third are on. From the fifth
// toggle on the names are made up from the index, such as "Te" for index 4; they repeat after 26,
// which does no harm because toggles are told apart by position.
HudGraph FrameGraph(u32 toggles = 3, u32 mask = 0b101) {
    HudGraph g;
    g.title = u"Frame Time (ms)";
    g.names = {u"Time", u"Smooth time"};
    g.colors = {0xFF4040FF, 0xFFFFFF00};
    const char16_t* names[] = {u"Fog", u"Lights", u"Shadows", u"Water"};
    for (u32 i = 0; i < toggles; ++i)
        g.toggles.push_back(i < 4 ? names[i] : u"T" + std::u16string(1, char16_t('a' + i % 26)));
    g.mask = mask;
    return g;
}

// The layout as the script prints it.
std::string F9(float v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}
std::string Hex8(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
// Turns a laid-out graph into text lines in a fixed order: case, plot, strip, lines, quads. The
// order of the pushes has to agree with the reference file, which is compared line by line. The
// graph needs a strip of at least one vertex, as the first and last are read without a check.
std::vector<std::string> Dump(const DxPerfHudGraph& g) {
    std::vector<std::string> out;
    out.push_back("case " + std::to_string(g.width) + "x" + std::to_string(g.height) + " series " +
                  std::to_string(g.seriesCount) + " toggles " + std::to_string(g.toggleCount) + " mask " +
                  std::to_string(g.toggleMask));
    out.push_back("plot " + std::to_string(g.left) + " " + std::to_string(g.bottom) + " " + std::to_string(g.right) +
                  " " + std::to_string(g.top));
    // Every strip alike but for its colour.
    const DxHudVertex* s = g.strips.data();
    out.push_back("strip " + std::to_string(g.stripLength) + " " + F9(s[0].x) + " " + F9(s[g.stripLength - 1].x) +
                  " " + F9(s[0].y));
    // A line list: two vertices in a row make one line, and both ends must have the same colour.
    for (size_t i = 0; i + 1 < g.lines.size(); i += 2) {
        const DxHudVertex &a = g.lines[i], &b = g.lines[i + 1];
        EXPECT_EQ(a.color, b.color);
        out.push_back("line " + F9(a.x) + " " + F9(a.y) + " " + F9(b.x) + " " + F9(b.y) + " " + Hex8(a.color));
    }
    const std::pair<const char*, const DxPerfHudText*> texts[] = {
        {"labels", &g.labels}, {"legend", &g.legend}, {"toggles", &g.toggles}, {"header", &g.header}};
    for (const auto& [name, text] : texts)
        for (size_t q = 0; q + 5 < text->quads.size(); q += 6) {
            const DxHudTexVertex& v = text->quads[q];
            const DxHudTexVertex& far = text->quads[q + 4];  // the opposite corner
            EXPECT_EQ(far.x - v.x, 128.0f);
            EXPECT_EQ(far.y - v.y, 16.0f);
            const u32 line = u32(std::lround(v.v * float(text->height) / 16.0f));
            out.push_back(std::string("quad ") + name + " " + std::to_string(line) + " " + F9(v.x) + " " + F9(v.y) +
                          " " + F9(v.v) + " " + F9(far.v) + " " + Hex8(v.color));
        }
    return out;
}

// A file that can't be opened gives an empty list, not an error, so the caller has to check for
// that.
std::vector<std::string> ScriptLines() {
    std::ifstream in(DX_PERFHUD_LAYOUT);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A device-free graph as creation leaves it.
DxPerfHudGraph Bare(u32 n, u32 t, u32 mask) {
    const u32 colours[2] = {0xFF4040FF, 0xFFFFFF00};
    DxPerfHudGraph g;
    g.seriesCount = n;
    for (u32 i = 0; i < n; ++i)
        g.colors.push_back(colours[i % 2]);
    g.toggleCount = t;
    g.toggleMask = mask;
    g.min = 0;
    g.max = 100;
    g.legend.height = DxPerfHudTextHeight(n);
    g.toggles.height = DxPerfHudTextHeight(t);
    g.header.height = DxPerfHudTextHeight(3);
    g.labels.height = DxPerfHudTextHeight(10);
    return g;
}

// Adds one value to both series and returns the height at which the first series drew it. The
// cursor is read beforehand because adding moves it on. Two values are supplied, so the graph may
// have at most two series.
float Sample(DxPerfHudGraph* g, float v) {
    const u32 at = g->cursor;
    const float values[2] = {v, v};
    DxPerfHudAddSample(g, values);
    return g->strips[at].y;
}

TEST(DxPerfHudLayout, MatchesTheScript) {
    const std::vector<std::string> want = ScriptLines();
    ASSERT_FALSE(want.empty());
    std::vector<std::string> got;
    struct Case {
        u32 w, h, n, t, mask;
    };
    // Two sizes with both series and some toggles, and a small one with a single series and no
    // toggles, so the empty panel is covered as well.
    for (const Case& c : {Case{1024, 768, 2, 3, 0b101}, Case{1280, 720, 2, 3, 0b101}, Case{640, 480, 1, 0, 0}}) {
        DxPerfHudGraph g = Bare(c.n, c.t, c.mask);
        DxPerfHudLayout(&g, c.w, c.h);
        for (std::string& line : Dump(g))
            got.push_back(line);
    }
    // Texture heights are 16 per line, raised to a power of two: elsewhere in these tests 2 lines
    // give 32, 3 give 64 (from 48) and 10 give 256 (from 160). The pair 32 and 33 lies on either
    // side of such a step.
    for (u32 lines : {1u, 2u, 3u, 10u, 32u, 33u})
        got.push_back("height " + std::to_string(lines) + " " + std::to_string(DxPerfHudTextHeight(lines)));
    // Has to stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

TEST(DxPerfHudLayout, ValueLabels) {
    struct Row {
        float min, max;
        std::vector<std::string> labels;
    };
    // Ten labels rise in tenths of the range; the minimum itself gets none, so 0 to 100 starts at
    // 10. Where the step isn't whole, as 2.5 for 0 to 25, the whole column has two decimals,
    // including 5.00. An empty range repeats its one value and must not divide badly.
    const Row rows[] = {
        {0, 100, {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
        {0, 1, {"0.10", "0.20", "0.30", "0.40", "0.50", "0.60", "0.70", "0.80", "0.90", "1.00"}},
        {0, 25, {"2.50", "5.00", "7.50", "10.00", "12.50", "15.00", "17.50", "20.00", "22.50", "25.00"}},
        {-50, 50, {"-40", "-30", "-20", "-10", "0", "10", "20", "30", "40", "50"}},
        {5, 5, {"5", "5", "5", "5", "5", "5", "5", "5", "5", "5"}},
    };
    for (const Row& r : rows) {
        std::vector<std::string> got;
        // Narrows each character to a byte, which is enough for digits, sign and point.
        for (const std::u16string& s : DxPerfHudLabelTexts(r.min, r.max))
            got.push_back(std::string(s.begin(), s.end()));
        EXPECT_EQ(got, r.labels) << r.min << ".." << r.max;
    }
}

TEST(DxPerfHudSamples, ClampWrapAndResize) {
    DxPerfHudGraph g = Bare(2, 0, 0);
    DxPerfHudAddSample(&g, std::vector<float>{50, 50}.data());  // before the first layout: nothing
    EXPECT_TRUE(g.strips.empty());
    DxPerfHudLayout(&g, 1024, 768);
    // The strip lengths expected in these tests fit half the width less 96: 512 - 96 = 416 here,
    // 160 at 512 wide, and nothing at 100 wide, where the result would be negative.
    ASSERT_EQ(g.stripLength, 416u);
    const float top = float(g.top), bottom = float(g.bottom);
    struct Row {
        float value, y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values outside the range are held at the edge of the plot, and a value that isn't a number
    // lands at the bottom. The six rows also move the cursor to 6, which the indices after the
    // loop rely on.
    for (const Row& r : {Row{-5, bottom}, Row{0, bottom}, Row{100, top}, Row{1e30f, top}, Row{50, (top + bottom) / 2},
                         Row{nan, bottom}})
        EXPECT_EQ(Sample(&g, r.value), r.y) << r.value;
    // Both series take their own value; the second strip is the same length.
    DxPerfHudAddSample(&g, std::vector<float>{100, 0}.data());
    // The strips lie one after the other in a single array, so the second series' sample 6 is
    // found at 416 + 6.
    EXPECT_EQ(g.strips[6].y, top);
    EXPECT_EQ(g.strips[416 + 6].y, bottom);

    // After 416 samples the cursor is back at the first vertex, which the next overwrites.
    while (g.cursor != 0)
        Sample(&g, 0);
    EXPECT_EQ(g.strips[0].y, bottom);  // the oldest: the first sample's
    Sample(&g, 100);
    EXPECT_EQ(g.strips[0].y, top);
    EXPECT_EQ(g.cursor, 1u);
    Sample(&g, 0);
    EXPECT_EQ(g.strips[1].y, bottom);

    // Narrower: the history goes, and a cursor past the new end restarts at 0
    // instead of freezing the graph.
    while (g.cursor < 300)
        Sample(&g, 100);
    DxPerfHudLayout(&g, 512, 400);
    EXPECT_EQ(g.stripLength, 160u);
    EXPECT_EQ(g.cursor, 0u);
    for (const DxHudVertex& v : g.strips)
        ASSERT_EQ(v.y, float(g.bottom));
    EXPECT_EQ(Sample(&g, 100), float(g.top));
    EXPECT_EQ(g.cursor, 1u);
    // Wider keeps the cursor where it was.
    DxPerfHudLayout(&g, 1024, 400);
    EXPECT_EQ(g.cursor, 1u);
    // A back buffer narrower than the panels has no plot: no strips, no crash.
    DxPerfHudLayout(&g, 100, 100);
    EXPECT_EQ(g.stripLength, 0u);
    EXPECT_TRUE(g.strips.empty());
    DxPerfHudAddSample(&g, std::vector<float>{1, 1}.data());
    EXPECT_EQ(g.cursor, 0u);
}

TEST(DxPerfHudText, TexelsAreWhiteWithTheTextAsAlpha) {
    const char16_t* lines[] = {u"AB", u"", u"1"};
    const u32 h = DxPerfHudTextHeight(3);
    ASSERT_EQ(h, 64u);
    // The fill has neither a white colour nor an alpha of 0 or 0xFF, so a texel that the
    // rasteriser fails to write is caught by the checks below.
    std::vector<u32> texels(128 * h, 0xDEADBEEF);
    DxPerfHudRasterise(lines, 3, h, reinterpret_cast<u8*>(texels.data()), 128 * 4);
    // The built-in font twice as high as wide: 'A' spans 5 x 14 pixels in a 6 x 16 cell.
    std::vector<u32> alphaRows(h, 0);
    u32 lit = 0;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < 128; ++x) {
            const u32 t = texels[y * 128 + x];
            ASSERT_EQ(t & 0xFFFFFF, 0xFFFFFFu);
            ASSERT_TRUE(t >> 24 == 0 || t >> 24 == 0xFF);
            if (t >> 24) {
                ++lit;
                alphaRows[y] = 1;
                EXPECT_LT(x, 24u);  // two characters at most
            }
        }
    EXPECT_GT(lit, 0u);
    // An empty string still takes up its 16 rows: the text after it begins at row 32, not at 16.
    for (u32 y = 16; y < 32; ++y)
        EXPECT_EQ(alphaRows[y], 0u) << "the empty line " << y;
    for (u32 y = 48; y < 64; ++y)
        EXPECT_EQ(alphaRows[y], 0u) << "below the last line " << y;
    EXPECT_EQ(alphaRows[32], 1u);  // the top of the '1'
}

// The engine's own graph: each text stays inside the room its panel leaves
// on screen (legend and header texts start 122 pixels before the right
// edge, the panel ends 4 before it) and inside its 128-texel texture.
TEST(DxPerfHudText, TheEngineGraphTextsFitTheirPanels) {
    // The room for 118 is 122 - 4 from the panel's measures; the title is limited by the texture's
    // own width.
    const struct {
        const char16_t* text;
        u32 room;
    } cases[] = {{u"Smooth time", 118}, {u"Time", 118}, {u"Legend", 118}, {u"Frame Time (ms)", 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        std::vector<u32> texels(128 * 16, 0);
        DxPerfHudRasterise(&c.text, 1, 16, reinterpret_cast<u8*>(texels.data()), 128 * 4);
        u32 right = 0, lit = 0;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 128; ++x)
                if (texels[y * 128 + x] >> 24) {
                    // One past the rightmost lit column, so it can be compared directly with a
                    // width.
                    right = std::max(right, x + 1);
                    ++lit;
                }
        EXPECT_GT(lit, 0u);
        EXPECT_LE(right, c.room);
        // Not cut short: the last character's cell (6 pixels each) is lit.
        const u32 n = u32(std::char_traits<char16_t>::length(c.text));
        EXPECT_GT(right, (n - 1) * 6);
    }
}

// Graphs are stored at the index of their id, with null in the gaps, and a shown value of 0 means
// none. The hud holds raw pointers, so graphs that aren't released have to be deleted by the test.
TEST(DxPerfHudCycle, TabAndRelease) {
    auto make = [](std::vector<u32> ids, u32 shown) {
        DxPerfHud hud;
        for (u32 id : ids) {
            if (hud.graphs.size() <= id)
                hud.graphs.resize(id + 1, nullptr);
            hud.graphs[id] = new DxPerfHudGraph();
            hud.graphs[id]->id = id;
        }
        hud.shown = shown;
        return hud;
    };
    struct Row {
        std::vector<u32> ids;
        u32 shown, backwards, want;
    };
    // With graphs 1, 3 and 5, going forward from 5 wraps to 1 and going back from 1 wraps to 5.
    // From 0 the first is taken forward and the last backward. The final row starts from an id
    // beyond the array and still has to find graph 2.
    const Row rows[] = {
        {{3}, 3, 0, 3}, {{3}, 3, 1, 3}, {{3}, 0, 0, 3},    {{1, 3, 5}, 1, 0, 3}, {{1, 3, 5}, 5, 0, 1},
        {{1, 3, 5}, 1, 1, 5}, {{1, 3, 5}, 0, 1, 5}, {{}, 0, 0, 0}, {{2}, 7, 0, 2},
    };
    for (const Row& r : rows) {
        DxPerfHud hud = make(r.ids, r.shown);
        DxPerfHudCycle(&hud, r.backwards);
        EXPECT_EQ(hud.shown, r.want) << r.ids.size() << " graphs from " << r.shown << (r.backwards ? " back" : "");
        for (DxPerfHudGraph* g : hud.graphs)
            delete g;
    }
    // Releasing the shown graph moves on; the only graph leaves none.
    DxPerfHud one = make({3}, 3);
    DxPerfHudRelease(&one, 9);  // beyond the array
    DxPerfHudRelease(&one, 2);  // empty entry
    EXPECT_EQ(one.shown, 3u);
    DxPerfHudRelease(&one, 3);
    EXPECT_EQ(one.shown, 0u);
    EXPECT_EQ(DxPerfHudShown(&one), nullptr);
    // Releasing the shown 3 moves on to 5, while releasing 1, which isn't shown, leaves the choice
    // alone. Released entries have to become null, or the closing loop would delete them twice.
    DxPerfHud three = make({1, 3, 5}, 3);
    DxPerfHudRelease(&three, 3);
    EXPECT_EQ(three.shown, 5u);
    DxPerfHudRelease(&three, 1);
    EXPECT_EQ(three.shown, 5u);
    for (DxPerfHudGraph* g : three.graphs)
        delete g;
}

// ---- On the recording device ----

class Dx9PerfHudTest : public Dx9DeviceKit {
protected:
    // The hooks and overlay keys are global, so they are saved before the kit starts and changes
    // anything. The size of 800 x 600 is the source of the strip length 304 that the draw checks
    // expect.
    void SetUp() override {
        saved_ = *Dx9GetHooks();
        savedKeys_ = *DxOverlayKeysGet();
        KitSetUp([] { *Dx9GetHooks() = Dx9Hooks{}; });
        DxFake().bank = 2;
        DxFake().Set(2, GR_SET_WIDTH, 800);
        DxFake().Set(2, GR_SET_HEIGHT, 600);
        HudEng() = HudEngine{};
        GrDdiCallbacks& t = HudEng().table;
        // Starts from the kit's callbacks and replaces the three that concern graphs; the other
        // slots keep the kit's functions.
        t = *DxFakeCallbacks();
        t.slot[GR_CB_MARK_USED] = P(&MarkUsed);
        t.slot[GR_CB_PERF_GRAPH_GET_INFO] = P(&Describe);
        t.slot[GR_CB_PERF_GRAPH_SET_WORD] = P(&SetWord);
    }
    // Devices are destroyed first, while the hooks and the callback table they were created with
    // are still in place.
    void TearDown() override {
        KitDestroyDevices();
        *Dx9GetHooks() = saved_;
        *DxOverlayKeysGet() = savedKeys_;
        KitTearDown();
    }
    static Dx9Device* Ready() { return ReadyWith(0, &HudEng().table); }
    // Null until the overlay has been switched on for the first time.
    static DxPerfHud* Hud(Dx9Device* dev) { return static_cast<DxPerfHud*>(dev->overlay); }
    static u32 Show(u32 on) { return Word(0, GR_DDI_PERF_HUD, on); }
    // The command carries no count: the back end takes one value per series of the graph, so the
    // list must be at least that long. The floats pass through a word pointer with their bits
    // unchanged, and the list lives until Run has returned.
    static u32 Post(u32 id, std::vector<float> values) {
        GrDdiCmdPerfSample c{};
        c.graphId = id;
        c.samples = reinterpret_cast<const u32*>(values.data());
        return Run(0, DxRecords().Add(c, GR_DDI_PERF_GRAPH_SAMPLE));
    }
    static u32 Present() { return Word(0, GR_DDI_PRESENT, 0); }
    static u32 Release(u32 id) {
        GrDdiCmdReleaseId r{};
        r.type = GR_ID_PERF_GRAPH;
        r.id = id;
        return Run(0, DxRecords().Add(r, GR_DDI_RELEASE_ID));
    }
    static std::vector<std::string> Calls(const char* name) {
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLogFilter(name))
            out.push_back(e.args + " = " + PlatGfxHex(e.result));
        return out;
    }
    // Keeps the first two arguments of each draw, up to the second comma: the primitive type and
    // the primitive count. Types 2, 3 and 4 are line list, line strip and triangle list.
    static std::vector<std::string> Draws() {
        std::vector<std::string> out;
        for (const PlatGfxLogEntry& e : PlatGfxLogFilter("DrawPrimitiveUP"))
            out.push_back(e.args.substr(0, e.args.find(',', e.args.find(',') + 1)));
        return out;
    }
    static intptr_t Send(Dx9Device* dev, u32 msg, uintptr_t w) { return PlatSendMessage(dev->window, msg, w, 0); }

    Dx9Hooks saved_{};
    DxOverlayKeys savedKeys_{};
};

TEST_F(Dx9PerfHudTest, ShowAnswersWithoutADeviceAndWhileLost) {
    ASSERT_EQ(Create(0, &HudEng().table), 0u);
    // A record without its graphics device: 4, through the entry as it is.
    EXPECT_EQ(Show(1), 4u);
    EXPECT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0xFFFFFFFF), 0u);
    Dx9Device* dev = DxSlot<T>(0);
    ASSERT_NE(dev->device, nullptr);
    EXPECT_EQ(dev->overlay, nullptr);
    // With the device marked lost, the command answers 2 and must not build the overlay, which the
    // check after the flag is cleared confirms.
    dev->lost = 1;
    GrDdiCmdWord on{};
    on.value = 1;
    const DxRecords r = DxRecords().Add(on, GR_DDI_PERF_HUD);
    u32 advance = 0;
    EXPECT_EQ(Dx9DdiDispatch(0, dev, static_cast<const GrDdiHeader*>(r.Data()), r.Size(), &advance), 2u);
    dev->lost = 0;
    EXPECT_EQ(dev->overlay, nullptr);
    // Samples before the overlay exists build nothing.
    HudEng().graphs[1] = FrameGraph();
    EXPECT_EQ(Post(1, {10, 20}), 0u);
    EXPECT_TRUE(HudEng().marked.empty());
    EXPECT_EQ(Show(1), 0u);
    ASSERT_NE(Hud(dev), nullptr);
    EXPECT_EQ(Hud(dev)->visible, 1u);
    // Hiding clears a flag and keeps the overlay, so showing it again has nothing to rebuild.
    EXPECT_EQ(Show(0), 0u);
    EXPECT_EQ(Hud(dev)->visible, 0u);
    EXPECT_EQ(Show(1), 0u);
    EXPECT_EQ(Hud(dev)->visible, 1u);
}

TEST_F(Dx9PerfHudTest, GraphsFromTheirFirstSample) {
    Dx9Device* dev = Ready();
    EXPECT_EQ(Show(1), 0u);
    HudEng().graphs[4] = FrameGraph();
    HudGraph empty = FrameGraph();
    empty.names.clear();
    empty.colors.clear();
    HudEng().graphs[2] = empty;
    PlatGfxLogClear();
    // No series, or no such graph: nothing at all.
    EXPECT_EQ(Post(2, {}), 0u);
    EXPECT_EQ(Post(7, {}), 0u);
    EXPECT_TRUE(Calls("CreateTexture").empty());
    // A refused sample must not grow the array; a real one for id 4 then grows it to 5, the id
    // plus one.
    EXPECT_EQ(Hud(dev)->graphs.size(), 1u);
    EXPECT_TRUE(HudEng().marked.empty());

    EXPECT_EQ(Post(4, {10, 20}), 0u);
    ASSERT_EQ(Hud(dev)->graphs.size(), 5u);
    DxPerfHudGraph* g = Hud(dev)->graphs[4];
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(HudEng().marked, (std::vector<std::vector<u32>>{{0, 7, 4}}));
    // Legend (2 lines), toggles (3), header (3), labels (10): managed, one level.
    EXPECT_EQ(Calls("CreateTexture"), (std::vector<std::string>{"128, 32, 1, 0x0, 21, 1 = 0x0",
                                                                 "128, 64, 1, 0x0, 21, 1 = 0x0",
                                                                 "128, 64, 1, 0x0, 21, 1 = 0x0",
                                                                 "128, 256, 1, 0x0, 21, 1 = 0x0"}));
    EXPECT_EQ(g->toggleMask, 0b101u);
    EXPECT_TRUE(g->strips.empty());  // laid out at the first draw
    EXPECT_EQ(Post(4, {10, 20}), 0u);
    // A second sample finds the graph in place, so it neither marks the id nor makes textures
    // again.
    EXPECT_EQ(HudEng().marked.size(), 1u);
    EXPECT_EQ(Calls("CreateTexture").size(), 4u);

    // The first draw lays out; a resize rebuilds the strips but makes no texture.
    EXPECT_EQ(Present(), 0u);
    EXPECT_EQ(g->stripLength, 304u);
    EXPECT_EQ(Post(4, {100, 0}), 0u);
    EXPECT_EQ(g->strips[0].y, float(g->top));
    DxFake().Set(2, GR_SET_WIDTH, 640);
    DxFake().Set(2, GR_SET_HEIGHT, 480);
    EXPECT_EQ(Word(0, GR_DDI_APPLY_SETTINGS, 0x2000), 0u);
    EXPECT_EQ(Present(), 0u);
    EXPECT_EQ(g->width, 640u);
    EXPECT_EQ(g->stripLength, 224u);
    // The sample posted just before stood at the top edge; after the resize the strip is flat at
    // the bottom, so old samples aren't carried over.
    EXPECT_EQ(g->strips[0].y, float(g->bottom));
    EXPECT_EQ(Calls("CreateTexture").size(), 4u);

    // Released by opcode 28: its textures go and nothing is shown.
    EXPECT_EQ(Release(4), 0u);
    EXPECT_EQ(Hud(dev)->graphs[4], nullptr);
    EXPECT_EQ(Hud(dev)->shown, 0u);
    // Releasing an id that is already gone still answers 0.
    EXPECT_EQ(Release(4), 0u);
    PlatGfxLogClear();
    EXPECT_EQ(Present(), 0u);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(Dx9PerfHudTest, DrawsInEightCallsAtMostUnderTheQuadStates) {
    Dx9Device* dev = Ready();
    EXPECT_EQ(Show(1), 0u);
    HudGraph three = FrameGraph();
    three.names.push_back(u"Third");
    three.colors.push_back(0xFF00FF00);
    HudEng().graphs[1] = three;
    EXPECT_EQ(Post(1, {1, 2, 3}), 0u);
    PlatGfxLogClear();
    EXPECT_EQ(Present(), 0u);
    // Lines, three strips, labels, header, legend, toggles.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"2, 29", "3, 303", "3, 303", "3, 303", "4, 20", "4, 6", "4, 6",
                                                 "4, 6"}));
    // The vertex format is set twice, not once per draw: position and colour for lines and strips,
    // then the same with texture coordinates for the four text panels.
    EXPECT_EQ(Calls("SetFVF"), (std::vector<std::string>{"0x44 = 0x0", "0x144 = 0x0"}));
    EXPECT_EQ(Calls("BeginScene").size(), 1u);
    EXPECT_EQ(Calls("EndScene").size(), 1u);
    EXPECT_EQ(dev->device->RenderState(PLATGFX_RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(dev->device->StageState(0, PLATGFX_TSS_COLOROP), u32(PLATGFX_TOP_MODULATE));
    EXPECT_EQ(dev->device->Texture(0), nullptr);  // not left bound
    // Hidden: nothing drawn.
    EXPECT_EQ(Show(0), 0u);
    PlatGfxLogClear();
    EXPECT_EQ(Present(), 0u);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(Dx9PerfHudTest, FailuresLeaveOutWhatFailed) {
    Ready();
    EXPECT_EQ(Show(1), 0u);
    HudEng().graphs[1] = FrameGraph();
    // The second texture (toggles) cannot be made: that panel has no text.
    PlatGfxScriptFail("CreateTexture", 2, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Post(1, {1, 2}), 0u);
    PlatGfxLogClear();
    EXPECT_EQ(Present(), 0u);
    // The last entry is the legend with two names, four triangles; the toggles' draw after it is
    // missing.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"2, 29", "3, 303", "3, 303", "4, 20", "4, 6", "4, 4"}));
    // A back buffer that cannot be had: no overlay this frame, the next one has it.
    PlatGfxScriptFail("GetBackBuffer", 1, PLATGFX_ERR_INVALIDCALL);
    PlatGfxLogClear();
    EXPECT_EQ(Present(), 0u);
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(Calls("BeginScene").empty());
    EXPECT_EQ(Present(), 0u);
    // The log isn't cleared between the two presents. The failed frame added no draws, so the six
    // all come from this one.
    EXPECT_EQ(Draws().size(), 6u);
}

TEST_F(Dx9PerfHudTest, KeysOfTheRenderWindow) {
    Dx9Device* dev = Ready();
    EXPECT_EQ(Show(1), 0u);
    // 32 toggles, one for each bit of the mask, all off at the start so that the rows below can be
    // followed from zero.
    HudGraph full = FrameGraph(32, 0);
    HudEng().graphs[2] = full;
    HudEng().graphs[5] = FrameGraph();
    EXPECT_EQ(Post(2, {1, 1}), 0u);
    EXPECT_EQ(Post(5, {1, 1}), 0u);
    EXPECT_EQ(Present(), 0u);  // nothing shown: the draw cycles to the first
    EXPECT_EQ(Hud(dev)->shown, 2u);
    DxPerfHudGraph* g = Hud(dev)->graphs[2];

    struct Row {
        u32 ch, mask;
        bool told;
    };
    // Digits stand for bits 0 to 9 and small letters for bits 10 to 31: 'v' is 10 + 21, the top
    // bit. The mask carries on from row to row, so the second '9' takes back the first. Letters
    // past 'v' and capitals change nothing and report nothing.
    const Row rows[] = {{'0', 0x1, true},          {'v', 0x80000001, true}, {'a', 0x80000401, true},
                        {'w', 0x80000401, false},  {'z', 0x80000401, false}, {'A', 0x80000401, false},
                        {'9', 0x80000601, true},   {'9', 0x80000401, true}};
    for (const Row& r : rows) {
        HudEng().masks.clear();
        // Cleared before each key, so that the flag afterwards speaks for this key alone.
        g->layoutNeeded = 0;
        Send(dev, DX_WM_SYSCHAR, r.ch);
        EXPECT_EQ(g->toggleMask, r.mask) << char(r.ch);
        EXPECT_EQ(g->layoutNeeded, r.told ? 1u : 0u) << char(r.ch);
        using Told = std::vector<std::pair<u32, u32>>;
        const Told want = r.told ? Told{{2, r.mask}} : Told{};
        EXPECT_EQ(HudEng().masks, want) << char(r.ch);
    }
    // The flipped toggle shows at the next layout: box and tick in white.
    EXPECT_EQ(Present(), 0u);
    // Six vertices per toggle: index 0 belongs to the first, which is on, and index 6 to the
    // second, which is off.
    EXPECT_EQ(g->toggles.quads[0].color, DX_HUD_WHITE);
    EXPECT_EQ(g->toggles.quads[6].color, DX_HUD_CLEAR);

    // Tab, Shift+Tab; other characters leave the graph.
    Send(dev, DX_WM_CHAR, DX_VK_TAB);
    EXPECT_EQ(Hud(dev)->shown, 5u);
    Send(dev, DX_WM_CHAR, 'x');
    EXPECT_EQ(Hud(dev)->shown, 5u);
    Send(dev, DX_WM_CHAR, DX_VK_TAB);
    EXPECT_EQ(Hud(dev)->shown, 2u);
}

// ---- Pixels on the OpenGL device ----

u32 Diff(u32 a, u32 b) {
    u32 worst = 0;
    for (u32 s = 0; s < 24; s += 8) {
        const int d = std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF));
        worst = std::max(worst, u32(d));
    }
    return worst;
}

TEST_F(Dx9PerfHudTest, GoldenPixelsOnTheGlDevice) {
    ASSERT_NE(DxGlExecutor(), nullptr);
    ImgConvRegisterAll();
    KitUseGlDevice();
    constexpr u32 W = 320, H = 200;
    DxFake().Set(2, GR_SET_WIDTH, W);
    DxFake().Set(2, GR_SET_HEIGHT, H);
    Dx9Device* dev = Ready();
    ASSERT_EQ(dev->backBufferDesc.width, W);
    ASSERT_EQ(dev->backBufferDesc.height, H);
    EXPECT_EQ(Show(1), 0u);
    HudEng().graphs[1] = FrameGraph();
    // Half the usual maximum, so that part of the second series' sweep runs over the top and is
    // held there.
    HudEng().graphs[1].range[1] = 50;

    // Draws and captures one frame. The first call finds no graph and posts a sample to create it;
    // the capture lays it out. Later calls fill the whole strip from cursor 0, so they start from
    // the same state and must give the same picture.
    auto frame = [&] {
        // A sweep of samples, the same every time.
        DxPerfHudGraph* g = Hud(dev)->graphs.size() > 1 ? Hud(dev)->graphs[1] : nullptr;
        if (g) {
            g->cursor = 0;
            // The first series climbs from 5 to 44 and starts over; the second steps from 25 to 85
            // in seven steps, of which those from 55 up exceed the maximum of 50.
            for (u32 k = 0; k < g->stripLength; ++k)
                DxPerfHudAddSample(g, std::vector<float>{float(k % 40) + 5, 25.0f + 10.0f * float(k % 7)}.data());
        } else {
            Post(1, {0, 0});
        }
        GrDdiCmdClear c{};
        c.flags = 1;
        c.color = 0xFF000000;
        EXPECT_EQ(Run(0, DxRecords().Add(c, GR_DDI_CLEAR)), 0u);
        std::vector<u32> shot(W * H, 0xDEADBEEF);
        GrDdiCmdCapture cap{};
        cap.convert = &GrDeviceCaptureConvert;
        cap.dstFormat = IMG_FMT_XRGB8888;
        cap.width = W;
        cap.height = H;
        cap.dst = shot.data();
        PlatGfxLogClear();
        EXPECT_EQ(Run(0, DxRecords().Add(cap, GR_DDI_CAPTURE)), 0u);  // draws the overlay first
        EXPECT_LE(Draws().size(), 8u);
        for (u32& p : shot)
            p &= 0xFFFFFF;
        return shot;
    };
    frame();  // the graph is made and laid out
    const std::vector<u32> first = frame(), second = frame();
    EXPECT_TRUE(first == second);
    // The log was cleared inside the last frame, so these are its draws alone. At 320 wide a strip
    // has 64 vertices, hence 63 segments.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"2, 29", "3, 63", "3, 63", "4, 20", "4, 6", "4, 4", "4, 6"}));

    const std::string path = std::string(TL_TEST_SOURCE_DIR) + "/tests/Engine/Dx9/Dx9PerfHudGolden.tga";
    // With this variable set the run writes the reference image and leaves through the skip, so
    // nothing is compared.
    if (std::getenv("TL_UPDATE_GOLDEN")) {
        // Few colours: a palette keeps the file small.
        std::vector<u32> palette;
        std::vector<u8> index(W * H);
        for (u32 i = 0; i < W * H; ++i) {
            // Looks the colour up and appends it if new. The alpha is set on both sides of the
            // comparison because the frame has had its top byte cleared.
            auto at = std::find(palette.begin(), palette.end(), first[i] | 0xFF000000u);
            if (at == palette.end())
                at = palette.insert(palette.end(), first[i] | 0xFF000000u);
            index[i] = u8(at - palette.begin());
        }
        // An index is one byte, so a 257th colour would wrap round to 0. This stops the test
        // before such an image is written.
        ASSERT_LE(palette.size(), 256u);
        palette.resize(256, 0xFF000000u);
        u8* levels[1] = {index.data()};
        ImgByteArray tga;
        ASSERT_EQ(ImgTgaWrite(levels, palette.data(), IMG_FMT_P8, ImgSize{W, H}, 1, &tga), 1u);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&tga[0]), std::streamsize(tga.Count()));
        GTEST_SKIP() << "stored " << path;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty()) << path;
    const u8* data = reinterpret_cast<const u8*>(file.data());
    ImgPixelFormat format{};
    ImgSize size{};
    u32 levelCount = 0;
    // The format and size read from the header are what the allocation and the read below are
    // given, so they have to be checked first.
    ASSERT_EQ(ImgTgaRecognise(data, u32(file.size()), &format, &size, &levelCount), 1u);
    ASSERT_EQ(format, IMG_FMT_P8);
    ASSERT_EQ(size.width, W);
    ASSERT_EQ(size.height, H);
    u32* palette = nullptr;
    ImgLevelTable* block = GrImageAlloc(format, size, 1, &palette);
    ASSERT_EQ(ImgTgaRead(data, u32(file.size()), format, size, 1, block, palette), 1u);
    u32 worst = 0, lit = 0;
    for (u32 i = 0; i < W * H; ++i) {
        // Level 0 holds palette indices, which are turned into colours here. The table may be
        // freed only after this loop.
        worst = std::max(worst, Diff(first[i], palette[block[0][i]]));
        lit += first[i] != 0;
    }
    GrImageFree(block);
    // One step per channel is allowed for; anything larger counts as a different picture.
    EXPECT_LE(worst, 1u);
    // The overlay is there: white frame, grey grid, the series' colours.
    EXPECT_GT(lit, 2000u);
    EXPECT_EQ(first[u64(40) * W + 60], 0xFFFFFFu);  // the plot's top edge
    EXPECT_EQ(first[u64(52) * W + 60], 0x7F7F7Fu);  // the first grid line
    // The device goes first, while the executor is still hooked in; the hook is cleared
    // afterwards.
    Run(0, DxRecords().Op(GR_DDI_DESTROY_DEVICE));
    Dx9GetHooks()->executor = nullptr;
}

}  // namespace
