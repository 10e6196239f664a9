// The shores on the recording device: the import and its failures, a
// chain's strip against the numpy construction, the window of cells around
// the camera, the waves, the shore colour and the visible cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrId.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapShore.h"
#include "Engine/Map/MapVis.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace MapShoreTest {
namespace {

using maptest::Bytes;

// 10 x 10 cells of 3072 units; cell (5, 5) is [0, 3072) x [0, 3072).
const MapRect kRect = {-15360, -15360, 15360, 15360};
// The names are packed back to back, each ended by a NUL, and the literal's own terminator adds
// the second NUL that ends the list. A chain's texture number counts into it: 0 is shore_a.dds, 1
// is shore_b.dds, and 2 is already past the end.
const char16_t kNames[] = u"shore_a.dds\0shore_b.dds\0";

// Writes the points as a JSON list of pairs; no points gives "[]", which the import test uses for
// an empty chain.
std::string Points(const std::vector<std::pair<float, float>>& points) {
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < points.size(); ++i)
        out << (i ? ", " : "") << "[" << points[i].first << ", " << points[i].second << "]";
    out << "]";
    return out.str();
}

// The JSON of one chain for maptest::Encode. Bit 0 of flags closes the chain, and the default
// opacity lies inside the accepted range of 0 to 1, so a test that sets neither gets a valid open
// chain.
std::string Chain(const std::vector<std::pair<float, float>>& points, u32 flags = 0, float frequency = 0,
                  float opacity = 0.5f, float height = 9, u32 texture = 0) {
    std::ostringstream out;
    out << R"({"flags": )" << flags << R"(, "height": )" << height << R"(, "opacity": )" << opacity
        << R"(, "frequency": )" << frequency << R"(, "points": )" << Points(points) << R"(, "texture": )"
        << texture << "}";
    return out.str();
}

// Wraps chains into a whole component. extra is pasted inside "fields" right after the chain list,
// so it has to bring its own leading comma, as in ', "cut": 1'.
std::string Shore(const std::vector<std::string>& chains, const std::string& extra = "") {
    std::string list;
    for (const std::string& c : chains)
        list += (list.empty() ? "" : ", ") + c;
    return R"({"component": "Shore", "fields": {"chains": [)" + list + "]" + extra + "}}";
}

// A short open chain inside cell (x, y).
std::string ChainInCell(i32 x, i32 y, float frequency = 0, const MapRect& rect = kRect) {
    // The points stay well away from the cell's edges, so a chain touches one cell only. For cell
    // (5, 5) of kRect, x0 is -15360 + 15360 + 1000 = 1000, and the chain spans 1000..1600 across
    // and 960..1050 down.
    const float x0 = rect.x0 + 3072.0f * float(x) + 1000, y0 = rect.y0 + 3072.0f * float(y) + 1000;
    return Chain({{x0, y0}, {x0 + 300, y0 + 50}, {x0 + 600, y0 - 40}}, 0, frequency);
}

// Counts the live objects of one type by looking up each id from 1. The table's length would not
// do, since it also covers slots whose object has been released.
u32 Live(u32 type) {
    u32 n = 0;
    for (u32 i = 1; i < GrIdTableLength(type); ++i)
        n += GrIdLookupIfLive(type, i) != nullptr;
    return n;
}

// Runs each test on a fresh recording device with at most one set of shores, which the fixture
// owns through shores_.
class MapShoreFixture : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        OsTestInit();
        GrStartup();
        GrModelQueueStartup();
        // The visibility masks are shared by the whole program, so they are reset here and again
        // in TearDown; otherwise a mask filled or edited by one test would reach the next.
        MapVisReset();
        device_ = Create();
        GrDeviceSelectBank(device_, 2);
    }
    void TearDown() override {
        // The shores hold models and geosets, so they go before GrTest::TearDown ends the graphics
        // layer. Tests that never call Load arrive here with a null pointer.
        ShoresDestroy(shores_);
        MapVisReset();
        GrTest::TearDown();
    }
    // Replaces the fixture's shores: the old set is destroyed first, so the counts from Live cover
    // the new set alone. The result is also kept in shores_, so tests must not destroy it
    // themselves; a failed import leaves shores_ null.
    MapShores* Load(const Bytes& data, const MapRect& rect = kRect) {
        ShoresDestroy(shores_);
        shores_ = ShoresImport(rect, u32(data.size()), data.data(), kNames);
        return shores_;
    }
    void Update(float x, float y, float seconds = 0, float water = 0) {
        // The eye's height is fixed, as the tests choose the window of cells by x and y alone.
        const float eye[3] = {x, y, -500};
        ShoresUpdate(shores_, eye, seconds, water);
    }
    static GrModel* Model(HandleRecord* h) { return GrModelFromHandle(h); }

    HGrDevice device_ = nullptr;
    MapShores* shores_ = nullptr;
};

TEST_F(MapShoreFixture, ImportReadsChainsAndRejectsBadData) {
    // Entry 0 is the one good component. Each later entry breaks a single thing, so a null result
    // can be tied to that one check.
    const std::vector<std::string> entries = {
        Shore({Chain({{1, 2}, {-3, 8}, {5, -4}}, 3, 0.5f, 1.0f, 7, 1), Chain({}, 0, 0, 0.0f)}),
        R"({"component": "Shore", "fields": {"magic": 1}})",
        R"({"component": "Shore", "fields": {"version": 2}})",
        Shore({Chain({{1, 2}}, 0, 0, -0.01f)}),
        Shore({Chain({{1, 2}}, 0, 0, 1.01f)}),
        // A texture beyond the name list fails the import instead of the program.
        Shore({Chain({{1, 2}}, 0, 0, 0.5f, 0, 2)}),
        Shore({Chain({{1, 2}})}, R"(, "end": false)"),
        Shore({Chain({{1, 2}})}, R"(, "cut": 1)"),
        Shore({Chain({{1, 2}})}, R"(, "count": 2)"),
        Shore({R"({"points": [[1, 2]], "count": 1000000000})"}),
    };
    const std::vector<Bytes> data = maptest::Encode(entries);
    ASSERT_EQ(data.size(), entries.size());
    MapShores* s = Load(data[0]);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->chains.Count(), 2u);
    const ShoreChain& c = *s->chains[0];
    // The flags were 3, yet closed is 1: it holds the lowest bit, not the raw flags.
    EXPECT_EQ(c.closed, 1u);
    EXPECT_EQ(c.height, 7.0f);
    EXPECT_EQ(c.opacity, 1.0f);
    EXPECT_EQ(c.frequency, 0.5f);
    EXPECT_EQ(std::u16string(c.texture), u"shore_b.dds");
    ASSERT_EQ(c.points.Count(), 3u);
    // The box is minimum x, minimum y, maximum x, maximum y over (1, 2), (-3, 8) and (5, -4),
    // which gives -3, -4, 5, 8.
    EXPECT_EQ(c.box[0], -3.0f);
    EXPECT_EQ(c.box[1], -4.0f);
    EXPECT_EQ(c.box[2], 5.0f);
    EXPECT_EQ(c.box[3], 8.0f);
    // A chain without points is kept rather than rejected, and its opacity of 0 is the lowest
    // value still accepted.
    EXPECT_EQ(s->chains[1]->points.Count(), 0u);
    // The map is 30720 units wide and a cell 3072, hence 10 columns.
    EXPECT_EQ(s->gridWidth, 10);
    // The import leaves the material undecided; the window test checks that updates have moved it
    // on from this mode.
    EXPECT_EQ(s->materialMode, u32(SHORE_MATERIAL_TRY));
    // An AND keeps only the bits that all three channels share, so 255 here means white in each of
    // them until ShoresSetLight is called.
    EXPECT_EQ(s->colour[0] & s->colour[1] & s->colour[2], 255);

    maptest::LogCapture log;
    // Starts at 1 because entry 0 is the valid component. SCOPED_TRACE puts the entry's number in
    // a failure message.
    for (size_t i = 1; i < data.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ShoresImport(kRect, u32(data[i].size()), data[i].data(), kNames), nullptr);
    }
    EXPECT_EQ(ShoresImport(kRect, 0, nullptr, kNames), nullptr);
}

// The chain's strip in a cell as the tools/map construction computes it.
struct Strip {
    std::vector<std::vector<double>> vertices;  // x, y, z, alpha, u, v
    std::vector<u32> indices;
};

// Runs the Python construction once for each description and parses what it prints. The results
// keep the order of descs, so callers can match them up by index.
std::vector<Strip> Oracle(const std::vector<std::string>& descs) {
    std::vector<Strip> out;
    for (const std::string& d : descs) {
        maptest::Scratch s;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the script opens it. A named stream would still hold the text in its
        // buffer.
        std::ofstream(s.path / "strip.json") << d;
        std::istringstream in(maptest::Run(TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) +
                                           "/tools/map/shore_sound_build.py' strip '" +
                                           (s.path / "strip.json").string() + "'"));
        // {"vertices": [[...], ...], "indices": [...]}: read the numbers in order.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Numbers before this key belong to the vertices and those after it to the indices. If the
        // script failed and the key is absent, the later substr(split) throws std::out_of_range,
        // so the test fails instead of comparing empty strips.
        const size_t split = text.find("\"indices\"");
        Strip strip;
        std::vector<double> numbers;
        // Collects each number in the text and skips all else. "[1.5, -2]" gives 1.5 and -2, and
        // stod also takes an exponent such as 1e-05 as part of its number.
        auto numbersIn = [](const std::string& t) {
            std::vector<double> v;
            for (size_t i = 0; i < t.size();) {
                if (std::isdigit(u8(t[i])) || t[i] == '-') {
                    size_t used = 0;
                    v.push_back(std::stod(t.substr(i), &used));
                    // Steps over the whole number just read; moving by one character would read
                    // "12" as 12 and then again as 2.
                    i += used;
                } else {
                    ++i;
                }
            }
            return v;
        };
        const std::vector<double> v = numbersIn(text.substr(0, split));
        // Six numbers make one vertex, in the order given at Strip::vertices; an incomplete group
        // at the end would be dropped.
        for (size_t i = 0; i + 6 <= v.size(); i += 6)
            strip.vertices.push_back({v.begin() + long(i), v.begin() + long(i) + 6});
        for (double x : numbersIn(text.substr(split)))
            strip.indices.push_back(u32(x));
        out.push_back(strip);
    }
    return out;
}

// Builds a chain directly, without the import, so fields not set here, such as the box and the
// texture, stay zero. ShoreBuildStrip is tested on it alone, with the texture size passed as
// arguments.
ShoreChain MakeChain(const std::vector<std::pair<float, float>>& points, bool closed, float opacity) {
    ShoreChain c = {};
    c.closed = closed;
    c.opacity = opacity;
    c.height = 9;
    for (const auto& p : points)
        c.points.Push({p.first, p.second});
    return c;
}

TEST_F(MapShoreFixture, StripsMatchTheConstruction) {
    // cell is the rectangle x0, y0, x1, y1 that the strip is built for, and tex is the texture's
    // width and height. The two open cases share one chain that crosses x = 3072 and view it from
    // either side of that edge.
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> points;
        bool closed;
        float cell[4];
        u32 tex[2];
    };
    const std::vector<Case> cases = {
        {"closed, 5 points", {{1000, 1000}, {1400, 1100}, {1500, 1500}, {1100, 1700}, {900, 1300}}, true,
         {0, 0, 3072, 3072}, {64, 256}},
        {"closed, 8 points",
         {{1000, 1000}, {1300, 900}, {1600, 1000}, {1700, 1300}, {1600, 1600}, {1300, 1800}, {1000, 1600},
          {900, 1300}},
         true, {0, 0, 3072, 3072}, {128, 128}},
        {"open, leaving the cell", {{2800, 500}, {3000, 600}, {3200, 650}, {3400, 800}}, false, {0, 0, 3072, 3072},
         {256, 64}},
        {"open, entering the cell", {{2800, 500}, {3000, 600}, {3200, 650}, {3400, 800}}, false,
         {3072, 0, 6144, 3072}, {256, 64}},
        {"closed, leaving and coming back",
         {{2900, 100}, {3100, 200}, {3200, 400}, {3000, 500}, {2800, 400}, {2700, 300}, {2750, 200},
          {2800, 120}, {2850, 100}},
         true, {0, 0, 3072, 3072}, {64, 64}},
    };
    std::vector<std::string> descs;
    for (const Case& c : cases) {
        char cell[128];
        // Continues the JSON object begun in the next statement: it starts with a comma after the
        // chain and ends with the brace that closes the whole description.
        std::snprintf(cell, sizeof cell, R"(, "cell": [%g, %g, %g, %g], "tex": [%u, %u]})", c.cell[0], c.cell[1],
                      c.cell[2], c.cell[3], c.tex[0], c.tex[1]);
        // Height 9 and opacity 0.7 must match what MakeChain sets and the 0.7f passed to it below,
        // or the two sides would build different strips.
        descs.push_back(R"({"chain": {"flags": )" + std::to_string(c.closed ? 1 : 0) +
                        R"(, "height": 9, "opacity": 0.7, "points": )" + Points(c.points) + "}" + cell);
    }
    const std::vector<Strip> want = Oracle(descs);
    ASSERT_EQ(want.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const ShoreChain chain = MakeChain(c.points, c.closed, 0.7f);
        TArray<ShoreVertex> vertices;
        TArray<u16> indices;
        ASSERT_TRUE(ShoreBuildStrip(chain, c.cell, c.tex[0], c.tex[1], &vertices, &indices));
        // Both counts are asserted before the loops, because the loops index the expected strip by
        // the built one's size.
        ASSERT_EQ(vertices.Count(), want[k].vertices.size());
        ASSERT_EQ(indices.Count(), want[k].indices.size());
        for (u32 i = 0; i < indices.Count(); ++i)
            EXPECT_EQ(indices[i], want[k].indices[i]) << i;
        for (u32 i = 0; i < vertices.Count(); ++i) {
            const ShoreVertex& v = vertices[i];
            const std::vector<double>& w = want[k].vertices[i];
            // The script works in doubles and the engine in floats, so positions may differ
            // slightly. Indices, alpha and v are compared exactly.
            EXPECT_NEAR(v.x, w[0], 0.01) << i;
            EXPECT_NEAR(v.y, w[1], 0.01) << i;
            EXPECT_NEAR(v.z, w[2], 1e-5) << i;
            // Alpha is the top byte of the colour; the lower 24 bits stay white.
            EXPECT_EQ(v.colour >> 24, u32(w[3])) << i;
            EXPECT_EQ(v.colour & 0xFFFFFF, 0xFFFFFFu) << i;
            EXPECT_NEAR(v.u, w[4], 1e-4) << i;
            EXPECT_EQ(v.v, float(w[5])) << i;
        }
    }
}

TEST_F(MapShoreFixture, NormalsAveragePerChainSizeAndOpenEndsFade) {
    // The side normal at point 0: over one neighbour segment each side for a
    // closed chain of fewer than 8 points, over two otherwise.
    const std::vector<std::pair<float, float>> five = {{1000, 1000}, {1400, 1100}, {1500, 1500}, {1100, 1700},
                                                       {900, 1300}};
    const std::vector<std::pair<float, float>> eight = {{1000, 1000}, {1300, 900}, {1600, 1000}, {1700, 1300},
                                                        {1600, 1600}, {1300, 1800}, {1000, 1600}, {900, 1300}};
    const float cell[4] = {0, 0, 3072, 3072};
    for (const auto* points : {&five, &eight}) {
        // w is how many segments on each side of point 0 enter the average: 1 for the five-point
        // chain, 2 for the eight-point one.
        const u32 n = u32(points->size()), w = n < 8 ? 1 : 2;
        double sx = 0, sy = 0;
        // j runs from -w to w - 1, naming each segment by its first point: 4-0 and 0-1 for five
        // points; 6-7, 7-0, 0-1 and 1-2 for eight.
        for (i32 j = -i32(w); j < i32(w); ++j) {
            // Adding n before the remainder keeps the index from going negative: j = -1 with n = 5
            // gives 4.
            const auto& p = (*points)[u32((j + i32(n)) % i32(n))];
            const auto& q = (*points)[u32((j + 1 + i32(n)) % i32(n))];
            // Turns each segment (dx, dy) into its normal (-dy, dx) and sums them unnormalized, so
            // longer segments weigh more. For five points, (100, -300) and (400, 100) become (300,
            // 100) and (-100, 400), which add up to (200, 500).
            sx += -(q.second - p.second);
            sy += q.first - p.first;
        }
        const double length = std::hypot(sx, sy);
        const ShoreChain chain = MakeChain(*points, true, 0.7f);
        TArray<ShoreVertex> vertices;
        TArray<u16> indices;
        ASSERT_TRUE(ShoreBuildStrip(chain, cell, 128, 128, &vertices, &indices));
        // Point 0's pair: outer and inner, in either order after the winding fix.
        const ShoreVertex& a = vertices[0].v == 1 ? vertices[0] : vertices[2];
        const ShoreVertex& b = vertices[1];
        // The strip's width, about 109.7 units for a 128 texture. The five-point normal (200, 500)
        // has length 538.5, so the outer vertex is expected about (40.7, 101.9) from the inner
        // one.
        const double k = 128 * 0.85714287;
        EXPECT_NEAR(a.x - b.x, sx / length * k, 0.01) << n;
        EXPECT_NEAR(a.y - b.y, sy / length * k, 0.01) << n;
    }

    const ShoreChain open = MakeChain({{100, 100}, {400, 150}, {700, 120}, {900, 300}}, false, 0.5f);
    TArray<ShoreVertex> vertices;
    TArray<u16> indices;
    ASSERT_TRUE(ShoreBuildStrip(open, cell, 128, 128, &vertices, &indices));
    // Four points give two vertices each.
    ASSERT_EQ(vertices.Count(), 8u);
    std::vector<u32> inner;
    for (const ShoreVertex& v : vertices)
        if (v.v == 0)
            inner.push_back(v.colour >> 24);
    // v is 0 on the inner side. Opacity 0.5 gives 127.5, cut to 127, and the two ends of an open
    // chain are forced to 0 so that it does not stop abruptly.
    EXPECT_EQ(inner, (std::vector<u32>{0, 127, 127, 0}));
    for (const ShoreVertex& v : vertices) {
        if (v.v == 1) {
            EXPECT_EQ(v.colour >> 24, 0u);
        }
    }
    // Three segments, each a quad of two triangles: 3 * 6 indices.
    EXPECT_EQ(indices.Count(), 18u);
}

TEST_F(MapShoreFixture, WindowFollowsTheCameraAndKeepsCells) {
    std::vector<std::string> chains;
    for (i32 y = 0; y < 10; ++y)
        for (i32 x = 0; x < 10; ++x)
            if (!(x == 6 && y == 6))
                chains.push_back(ChainInCell(x, y));
    // Must exist before the first Update, which is where the texture message checked below is
    // logged.
    maptest::LogCapture log;
    ASSERT_NE(Load(maptest::Encode({Shore(chains)})[0]), nullptr);

    // Far outside: clamped to the map's corner.
    Update(1e6f, -1e6f);
    // The camera itself is clamped, not just the window: x = 1e6 becomes 15360 and y = -1e6
    // becomes -15360.
    EXPECT_EQ(shores_->camera[0], kRect.x1);
    EXPECT_EQ(shores_->camera[1], kRect.y0);
    // The window runs from five cells before the camera's cell up to, but not including, five
    // after it, cut to the map. x = 15360 falls in column 10, so 5..15 becomes 5..10; y is in row
    // 0, so -5..5 becomes 0..5. The upper ends are exclusive.
    EXPECT_EQ(shores_->window.x0, 5);
    EXPECT_EQ(shores_->window.x1, 10);
    EXPECT_EQ(shores_->window.y0, 0);
    EXPECT_EQ(shores_->window.y1, 5);
    // 5 x 5 cells, each with a model for wave A and one for wave B. Cell (6, 6), which has no
    // chain, lies outside this window.
    EXPECT_EQ(Live(GR_ID_MODEL), 2u * 25);
    // The textures cannot be read here: drawn as 128 x 128, with a log line.
    u32 said = 0;
    for (const std::u16string& line : log.lines())
        said += line == u"Could not get texture dimensions for shore texture.\n";
    EXPECT_GE(said, 1u);

    // Into the middle, then one cell east: one column goes, one comes, the
    // rest keep their models.
    Update(100, 100);  // cell (5, 5): cells 0..9
    EXPECT_EQ(shores_->window.x0, 0);
    EXPECT_EQ(shores_->window.x1, 10);
    Update(-3000, 100);  // cell (4, 5): cells 0..8 across, 0..9 down
    // The baseline is taken with nine columns in the window. The last position also has nine
    // columns, again including the empty cell (6, 6), so the counts must come out equal.
    const u32 models = Live(GR_ID_MODEL), geosets = Live(GR_ID_GEOSET);
    // Remembers the handles themselves: an equal pointer later shows that the cell was kept, where
    // an equal count could also come from rebuilding it.
    std::map<std::pair<i32, i32>, HandleRecord*> before;
    for (i32 y = 0; y < 10; ++y)
        for (i32 x = 0; x < 9; ++x)
            before[{x, y}] = ShoreGetCell(shores_, x, y)->modelA;
    Update(100, 100);  // back east: column 9 built
    Update(3100, 100);  // cell (6, 5): column 0 released, nothing beyond 9 to build
    EXPECT_EQ(shores_->window.x0, 1);
    EXPECT_EQ(shores_->window.x1, 10);
    EXPECT_EQ(Live(GR_ID_MODEL), models);
    EXPECT_EQ(Live(GR_ID_GEOSET), geosets);
    for (i32 y = 0; y < 10; ++y) {
        // A cell outside the window gives null, unlike a cell inside it that has no chain, which
        // exists but has no models.
        EXPECT_EQ(ShoreGetCell(shores_, 0, y), nullptr);
        for (i32 x = 1; x < 9; ++x)
            EXPECT_EQ(ShoreGetCell(shores_, x, y)->modelA, (before[{x, y}])) << x << "," << y;
        EXPECT_NE(ShoreGetCell(shores_, 9, y)->modelA, nullptr);
    }
    // The cell no chain crosses holds nothing.
    const ShoreCell* empty = ShoreGetCell(shores_, 6, 6);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->modelA, nullptr);
    EXPECT_EQ(empty->modelB, nullptr);
    EXPECT_EQ(empty->parts, 0u);
    // A move inside the cell keeps everything.
    Update(3200, 300);
    // x = 3200 is still in column 6, which spans 3072..6144, and y = 300 in row 5, so the window
    // does not move.
    EXPECT_EQ(Live(GR_ID_MODEL), models);
    EXPECT_NE(shores_->materialMode, u32(SHORE_MATERIAL_TRY));
}

TEST_F(MapShoreFixture, OneCellEastReleasesOneColumnAndBuildsOne) {
    // 16 x 10 cells, a chain in each.
    const MapRect wide = {-24576, -15360, 24576, 15360};
    std::vector<std::string> chains;
    for (i32 y = 0; y < 10; ++y)
        for (i32 x = 0; x < 16; ++x)
            chains.push_back(ChainInCell(x, y, 0, wide));
    maptest::LogCapture log;
    ASSERT_NE(Load(maptest::Encode({Shore(chains)})[0], wide), nullptr);
    Update(-1000, 0);  // cell (7, 5): columns 2..11
    EXPECT_EQ(shores_->window.x0, 2);
    EXPECT_EQ(shores_->window.x1, 12);
    const u32 models = Live(GR_ID_MODEL), geosets = Live(GR_ID_GEOSET);
    // Ten by ten cells, two models each.
    EXPECT_EQ(models, 2u * 100);
    std::map<std::pair<i32, i32>, HandleRecord*> before;
    // Columns 3..11 are in both windows; column 2 is about to go and column 12 to come.
    for (i32 y = 0; y < 10; ++y)
        for (i32 x = 3; x < 12; ++x)
            before[{x, y}] = ShoreGetCell(shores_, x, y)->modelA;
    // The table's length counts slots, not live objects. It would grow if column 12 were built
    // before column 2 was released, so comparing it later checks the order of the two steps.
    const u32 idsBefore = GrIdTableLength(GR_ID_GEOSET);
    Update(2100, 0);  // cell (8, 5): columns 3..12
    EXPECT_EQ(shores_->window.x0, 3);
    EXPECT_EQ(shores_->window.x1, 13);
    EXPECT_EQ(Live(GR_ID_MODEL), models);
    EXPECT_EQ(Live(GR_ID_GEOSET), geosets);
    // Ten geosets made for column 12, in the slots column 2's gave back.
    EXPECT_EQ(GrIdTableLength(GR_ID_GEOSET), idsBefore);
    for (i32 y = 0; y < 10; ++y) {
        EXPECT_EQ(ShoreGetCell(shores_, 2, y), nullptr);
        for (i32 x = 3; x < 12; ++x)
            EXPECT_EQ(ShoreGetCell(shores_, x, y)->modelA, (before[{x, y}])) << x << "," << y;
        ASSERT_NE(ShoreGetCell(shores_, 12, y), nullptr);
        EXPECT_NE(ShoreGetCell(shores_, 12, y)->modelA, nullptr);
    }
}

TEST_F(MapShoreFixture, WavesAndShoreColour) {
    // Two chains in one cell become two parts there, in chain order: part 0 stands still and part
    // 1 has a frequency of 0.25.
    const std::vector<std::string> chains = {ChainInCell(5, 5, 0), ChainInCell(5, 5, 0.25f)};
    ASSERT_NE(Load(maptest::Encode({Shore(chains)})[0]), nullptr);
    const float sun[3] = {0.3f, 0, 0.5f};
    const u8 directional[3] = {201, 100, 255}, ambient[3] = {0, 21, 0};
    // Each channel is the directional light times the sun's z plus the ambient light times the
    // last argument, with the fraction cut off: 100 * 0.5 + 21 * 0.5 = 60.5 gives 60.
    ShoresSetLight(shores_, sun, directional, 1, ambient, 0.5f);
    EXPECT_EQ(shores_->colour[0], 100);  // 100.5
    EXPECT_EQ(shores_->colour[1], 60);   // 50 + 10.5
    EXPECT_EQ(shores_->colour[2], 127);  // 127.5
    const u8 bright[3] = {255, 255, 255};
    ShoresSetLight(shores_, sun, bright, 3, ambient, 1);
    // 255 * 3 * 0.5 = 382.5 is held at 255 instead of wrapping around in a byte.
    EXPECT_EQ(shores_->colour[0], 255);
    const float below[3] = {0, 0, -0.5f};
    // A sun below the horizon darkens to 0 instead of a negative channel.
    ShoresSetLight(shores_, below, directional, 1, ambient, 0.5f);
    EXPECT_EQ(shores_->colour[0], 0);
    EXPECT_EQ(shores_->colour[1], 0);
    EXPECT_EQ(shores_->colour[2], 0);
    // Sets the first light again, since the part colours checked below are built from 100, 60 and
    // 127.
    ShoresSetLight(shores_, sun, directional, 1, ambient, 0.5f);

    Update(100, 100, 1.0f, -40);
    const ShoreCell* cell = ShoreGetCell(shores_, 5, 5);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->parts, 2u);
    // The period is 1 / frequency, so 0.25 gives 4. A frequency of 0 is stored as period 0, which
    // marks a wave that does not move.
    EXPECT_EQ(cell->periods[0], 0.0f);
    EXPECT_EQ(cell->periods[1], 4.0f);
    GrModel* a = Model(cell->modelA);
    GrModel* b = Model(cell->modelB);
    ASSERT_GE(a->textureMatrices.size(), 2u);
    ASSERT_GE(b->textureMatrices.size(), 2u);
    // Channel 2 goes into bits 16 to 23, channel 1 into bits 8 to 15 and channel 0 into the lowest
    // byte.
    const u32 rgb = 127u << 16 | 60u << 8 | 100u;
    // Frequency 0: both waves still at phase 0.5.
    EXPECT_NEAR(a->textureMatrices[0].m[1][3], 0.0625f, 1e-6);
    EXPECT_NEAR(b->textureMatrices[0].m[1][3], 0.0625f, 1e-6);
    // Wave B is shifted sideways along the texture, so the two waves do not show the same picture
    // on top of each other.
    EXPECT_NEAR(b->textureMatrices[0].m[0][3], -0.65f, 1e-6);
    EXPECT_NEAR(a->textureMatrices[0].m[0][3], 0.0f, 1e-6);
    // At phase 0.5 both waves reach their peak alpha of 0.9: 0.9 * 255 = 229.5, cut to 229.
    EXPECT_EQ(a->parts[0].color, 229u << 24 | rgb);
    EXPECT_EQ(b->parts[0].color, 229u << 24 | rgb);
    // Period 4 at time 1: wave A at phase 0.25, wave B at 0.75.
    const double pi = 3.14159265358979323846;
    // Wave A is at sin(45 degrees) * 1.0625 - 1, about -0.249, and wave B at about -0.018.
    EXPECT_NEAR(a->textureMatrices[1].m[1][3], std::sin(0.25 * pi) * 1.0625 - 1, 1e-5);
    EXPECT_NEAR(b->textureMatrices[1].m[1][3], std::cos(0.25 * pi / 2) * 1.0625 - 1, 1e-5);
    // While rising, wave A has alpha 0.4 / 256 + 0.5 = 0.5016, which times 255 is cut to 127. Wave
    // B is already fading: 0.707 * 0.9 * 255 is cut to 162.
    EXPECT_EQ(a->parts[1].color >> 24, u32(std::floor((0.4 * std::pow(0.5, 8) + 0.5) * 255)));
    EXPECT_EQ(b->parts[1].color >> 24, u32(std::floor(std::cos(0.25 * pi) * 0.9 * 255)));
}

TEST_F(MapShoreFixture, VisibleCellsFollowTheLevel4Pattern) {
    const std::vector<std::string> chains = {ChainInCell(5, 5), ChainInCell(7, 5), ChainInCell(5, 8)};
    ASSERT_NE(Load(maptest::Encode({Shore(chains)})[0]), nullptr);
    Update(100, 100);
    // Marks everything visible, so the first collection returns both models of all three cells. It
    // also fills the masks that are edited further down.
    MapVisFillAll();
    TArray<HandleRecord*> list;
    ShoresCollectVisible(shores_, &list);
    ASSERT_EQ(list.Count(), 6u);
    // Row by row from the window's bottom: (5, 5), (7, 5), then (5, 8); A before B.
    EXPECT_EQ(list[0], ShoreGetCell(shores_, 5, 5)->modelA);
    EXPECT_EQ(list[1], ShoreGetCell(shores_, 5, 5)->modelB);
    EXPECT_EQ(list[2], ShoreGetCell(shores_, 7, 5)->modelA);
    EXPECT_EQ(list[4], ShoreGetCell(shores_, 5, 8)->modelA);

    // The camera's cell is row 8, column 8 of the pattern; rows count down
    // from the map's top edge, so cell (5, 8) is three rows above the camera's.
    auto* mask = const_cast<TArray<u32>*>(MapVisGetMask(0, 4));
    ASSERT_NE(mask, nullptr);
    (*mask)[5] = 0;                  // cell y 8
    (*mask)[8] &= ~(1u << (8 + 2));  // cell x 7 of the camera's row
    // Emptied so that the count below covers the second collection alone.
    list.SetCount(0);
    ShoresCollectVisible(shores_, &list);
    // Clearing row 8 - 3 = 5 hides cell (5, 8), and clearing bit 8 + 2 = 10 of row 8 hides cell
    // (7, 5). Both models of the camera's own cell remain.
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], ShoreGetCell(shores_, 5, 5)->modelA);
}

}  // namespace
}  // namespace MapShoreTest
