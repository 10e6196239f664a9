// The compass map's sliding window over the fixture world of
// tools/minimap/build_minimap.py, against minimap_oracle.py, and the layer's
// texture and transform.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/rtl/Log.h"
#include "Engine/Image/ImgFile.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPython.h"

namespace CompassMapTest {

// A tile's id is kTileBase + y * 8 + x, so kBmpTile is tile (1, 1) and kSmallTile is tile (2, 1).
// The stride stays 8 whatever World::columns says.
constexpr u32 kTileBase = 0x70000, kPicture = 0x70100, kBadPicture = 0x70101, kTruncated = 0x70102;
constexpr u32 kBmpTile = kTileBase + 9, kSmallTile = kTileBase + 10;

// The world the sources answer with.
struct World {
    // In order: west, south, east, north. At 96 units a cell the map is 120000 / 96 = 1250 cells
    // wide and 40000 / 96 = 416.7 cells high.
    float bounds[4] = {-20000, -15000, 100000, 25000};
    u32 instanceType = 1;
    u32 row = 2;
    u32 columns = 4, rows = 2;
    ConstMissionRecord record{};
    bool hasRecord = true;
    std::vector<std::string> asked;  // tile files asked for: "x,y"
    // Counts attempts, so a load that fails is counted too.
    u32 loads = 0;
};
World& W() {
    static World w;
    return w;
}

// The function-local static runs the fixture script once per process, on first use. The process id
// in the name keeps test processes running side by side out of each other's files.
const std::string& Folder() {
    static const std::string dir = [] {
        const std::string d = std::string(TL_TEST_BUILD_DIR) + "/minimap_fixture_" + std::to_string(::getpid());
        const std::string cmd = TestPython() + " '" + TL_TEST_SOURCE_DIR + "/tools/minimap/build_minimap.py' --fixture '" + d + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return d;
    }();
    return dir;
}

// Fixture files are named by their id in bare lowercase hex: 0x70009 is the file "70009".
std::string PathOf(u32 file) {
    char name[16];
    std::snprintf(name, sizeof name, "%x", file);
    return Folder() + "/" + name;
}

// A file that cannot be opened reads as an empty string, so the loader then gets zero bytes rather
// than a separate error.
std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The entries are plain function pointers, so the lambdas capture nothing and reach their state
// through W(). A test can therefore change the world after the sources are installed.
const CompassMapSources kSources = {
    [](float out[4]) { std::copy(W().bounds, W().bounds + 4, out); },
    [] { return 81u; },
    [] { return W().instanceType; },
    [] { return W().row; },
    [](u32) -> const ConstMissionRecord* { return W().hasRecord ? &W().record : nullptr; },
    [](u32, u32* columns, u32* rows) {
        *columns = W().columns;
        *rows = W().rows;
    },
    [](u32 row, u32 x, u32 y) {
        // Row 7 stands for a row without tiles, so asking for one of its tiles is a failure in
        // itself, as is any tile outside the grid.
        EXPECT_LT(row, 7u);
        EXPECT_LT(x, W().columns);
        EXPECT_LT(y, W().rows);
        // Recorded before the id is worked out, so a request for the missing tile (0, 1) shows up
        // in the list as well.
        W().asked.push_back(std::to_string(x) + "," + std::to_string(y));
        const u32 id = kTileBase + y * 8 + x;
        return id == kTileBase + 8 ? 0u : id;  // (0, 1) has no tile
    },
    [](u32 file, ImgLevelTable** px, u32** palette, ImgPixelFormat* format, ImgSize* size) -> u32 {
        ++W().loads;
        const std::string bytes = Read(PathOf(file));
        return GrImageLoad(u32(bytes.size()), bytes.data(), px, palette, format, size, nullptr);
    },
};

// The tile world: row 2's tiles under the second world rectangle (instance
// type 1); the first one points elsewhere.
void TileWorld() {
    // Resets everything, counters included. Scenarios and tests apply their changes after this
    // call, otherwise they would be lost.
    W() = World{};
    // The second rectangle matches the bounds in cells: 1950 - 700 = 1250 columns and 718 - 301 =
    // 417 rows, the 416.7 rounded up. The first is only 40 x 40, so reading the wrong one gives a
    // different map.
    const u32 a[4] = {0, 0, 40, 40}, b[4] = {700, 301, 1950, 718};  // x0, y0, x1, y1
    std::copy(a, a + 4, W().record.area);
    std::copy(b, b + 4, W().record.area2);
}

// The log lines the window writes.
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

// Narrows each UTF-16 unit to a char, which is exact for ASCII text only. A null text adds an
// empty line.
void Listen(u32, const char16_t* text) {
    std::string line;
    for (; text && *text; ++text)
        line += char(*text);
    Lines().push_back(line);
}

class MapWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Folder();
        TileWorld();
        CompassMapSetSources(&kSources);
        Lines().clear();
        LogAddListener(Listen);
    }
    void TearDown() override {
        // The listener and the sources are global, so both are taken back here and do not reach
        // into the next test.
        LogRemoveListener(Listen);
        CompassMapSetSources(nullptr);
    }
    // Compares whole lines, trailing newline included. The tests use this log line as their only
    // sign that a picture was converted.
    static u32 Conversions() {
        return u32(std::count(Lines().begin(), Lines().end(), std::string("Converting world minimap texture to DXT1.\n")));
    }
};

struct Scenario {
    const char* name;
    void (*world)();
};

// The DXT1 blocks of a converted file, as a DDS for the oracle.
std::string ConvertedCopy(u32 file) {
    // Needs the sources installed, and suits 512 x 512 files only, because the borrowed header
    // states that size. The first 128 bytes are the DDS magic and header; DXT1 takes 8 bytes per 4
    // x 4 block, half a byte a pixel, so 131072 bytes follow.
    ImgSize size{0, 0};
    ImgLevelTable* px = CompassMapLoadDxt1(file, &size);
    EXPECT_TRUE(px);
    std::string out = Read(PathOf(kTileBase));  // a DXT1 tile's header: 512 x 512
    out.resize(128);
    out.append(reinterpret_cast<const char*>(px[0]), size_t(size.width) * size.height / 2);
    GrImageFree(px);
    const std::string path = PathOf(file) + ".dxt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the oracle gets its path.
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

std::string OracleHeader() {
    const World& w = W();
    // Any instance type other than 0 selects the second rectangle.
    const bool second = w.instanceType != 0;
    const u32* area = second ? w.record.area2 : w.record.area;
    std::ostringstream s;
    // Nine significant digits are enough to carry a float through text unchanged, so the oracle
    // computes from the same values as the window.
    s.precision(9);
    s << "world " << w.bounds[0] << ' ' << w.bounds[1] << ' ' << w.bounds[2] << ' ' << w.bounds[3] << ' ' << area[0]
      << ' ' << area[1] << ' ' << area[2] << ' ' << area[3] << ' ' << (w.hasRecord ? w.record.secondFile : 0) << ' '
      << w.row << ' ' << w.columns << ' ' << w.rows << '\n';
    s << "fallback " << PathOf(COMPASS_MAP_FALLBACK_ART) << '\n';
    // Index 8, tile (0, 1), is left out to match the tile source, which answers 0 for it.
    for (u32 y = 0; y < w.rows; ++y)
        for (u32 x = 0; x < w.columns; ++x)
            if (y * 8 + x != 8)
                s << "tile " << x << ' ' << y << ' ' << kTileBase + y * 8 + x << '\n';
    for (u32 id : {kTileBase, kTileBase + 1, kTileBase + 2, kTileBase + 3, kTileBase + 11, kSmallTile, kPicture})
        s << "file " << id << ' ' << PathOf(id) << '\n';
    // The oracle gets the blocks the code under test converted, so the comparison covers where
    // they are placed and not the quality of the conversion.
    s << "file " << kBmpTile << ' ' << ConvertedCopy(kBmpTile) << '\n';
    s << "bad " << kBadPicture << "\nbad " << kTruncated << '\n';
    return s.str();
}

// A 300-step path: small moves, jumps, runs along the map's edges and far
// outside it, where cells are negative.
std::vector<CompassVec> Path(u32 seed) {
    // Reads the current bounds, so the world must be set up before the call. The same seed repeats
    // the same path within a build.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1, 1);
    const float* b = W().bounds;
    std::vector<CompassVec> p;
    CompassVec c{b[0] + 4500, b[3] - 4500};
    for (int i = 0; i < 300; ++i) {
        // Of eight equally likely values one jumps, one snaps to an edge, two stride and four take
        // a small step, so about half the steps are likely to stay near the last centre.
        switch (rng() % 8) {
        case 0:  // a jump anywhere around the map
            c = {b[0] - 12000 + (unit(rng) + 1) / 2 * (b[2] - b[0] + 24000),
                 b[1] - 12000 + (unit(rng) + 1) / 2 * (b[3] - b[1] + 24000)};
            break;
        case 1:  // onto an edge
            c = rng() % 2 ? CompassVec{rng() % 2 ? b[0] : b[2], c.y} : CompassVec{c.x, rng() % 2 ? b[1] : b[3]};
            break;
        case 2:
        case 3:  // a long stride
            c = {c.x + unit(rng) * 4000, c.y + unit(rng) * 4000};
            break;
        default:  // a small step
            c = {c.x + std::round(unit(rng) * 600), c.y + std::round(unit(rng) * 600)};
            break;
        }
        p.push_back(c);
    }
    return p;
}

// Returns one string per output line, which for a window script means one per centre. The script
// goes through a file because popen opens the pipe for reading only.
std::vector<std::string> RunOracle(const std::string& script) {
    const std::string in = Folder() + "/oracle_in.txt";
    std::ofstream(in) << script;
    const std::string cmd = TestPython() + " '" + TL_TEST_SOURCE_DIR + "/tests/Ui/Game/minimap_oracle.py' < '" + in + "'";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    EXPECT_TRUE(p);
    std::string out;
    char buf[65536];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    // Called after the output is read to its end. Zero means that the oracle exited normally with
    // status 0.
    EXPECT_EQ(::pclose(p), 0);
    std::vector<std::string> lines;
    std::istringstream s(out);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

// High nibble first and lowercase, so 0xA5 becomes "a5". The result is compared as text with the
// oracle's line.
std::string Hex(const u8* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

TEST_F(MapWindow, SlidesLikeTheOracleOverEveryKindOfWorld) {
    const Scenario scenarios[] = {
        {"tiles", TileWorld},
        {"own picture",
         [] {
             TileWorld();
             W().record.secondFile = kPicture;
         }},
        {"first rectangle on instance type 0",
         [] {
             TileWorld();
             W().instanceType = 0;
             const u32 a[4] = {100, 900, 1350, 1317};
             std::copy(a, a + 4, W().record.area);
             W().bounds[1] = -14990;  // a height that is no whole number of cells
         }},
        {"empty world rectangle",
         [] {
             TileWorld();
             W().record.area2[2] = W().record.area2[0];
         }},
        {"row without tiles",
         [] {
             TileWorld();
             W().row = 7;
         }},
        {"unreadable picture",
         [] {
             TileWorld();
             W().record.secondFile = kBadPicture;
         }},
    };
    u32 seed = 1;
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        sc.world();
        // Taken after sc.world(), since one scenario moves the southern bound. Each scenario gets
        // its own seed.
        const std::vector<CompassVec> path = Path(seed++);
        std::ostringstream script;
        script.precision(9);
        script << OracleHeader();
        for (const CompassVec& c : path)
            script << "centre " << c.x << ' ' << c.y << '\n';
        const std::vector<std::string> want = RunOracle(script.str());
        // Guards the indexing of want below, should the oracle stop early.
        ASSERT_EQ(want.size(), path.size());
        W().asked.clear();
        // One window lives through the whole path, so each step checks the buffer as earlier
        // slides left it. The first mismatch ends the test, because later steps would build on it.
        CompassMapWindow window;
        for (size_t i = 0; i < path.size(); ++i) {
            SCOPED_TRACE(i);
            const bool moved = window.Slide(path[i].x, path[i].y);
            ASSERT_EQ(std::to_string(moved ? 1 : 0) + " " + Hex(window.Buffer(), COMPASS_MAP_BYTES), want[i]);
        }
        // These worlds must not touch the tile source. That includes the unreadable picture: a
        // record naming a picture does not fall back to tiles when it fails to load.
        if (W().row == 7 || W().record.secondFile || W().record.area2[2] == W().record.area2[0]) {
            EXPECT_TRUE(W().asked.empty());
        }
    }
}

TEST_F(MapWindow, WindowEdgesAndMoves) {
    CompassMapWindow window;
    const float* b = W().bounds;
    // The centre 4500 units inside the north-west corner needs [0, 96), rounded to 32.
    EXPECT_TRUE(window.Slide(b[0] + 4500, b[3] - 4500));
    EXPECT_EQ(window.Loaded().x0, 0);
    EXPECT_EQ(window.Loaded().y0, 0);
    // The far side of the view is 9000 units in, and 9000 / 96 = 93.75 rounds up to 96.
    EXPECT_EQ(window.Loaded().x1, 96);
    EXPECT_EQ(window.Loaded().y1, 96);
    // The first fill counts as a move.
    EXPECT_EQ(window.Moves(), 1u);
    // Moves within the margin keep the window.
    for (float d : {10.0f, 40.0f, 90.0f})
        EXPECT_FALSE(window.Slide(b[0] + 4500 + d, b[3] - 4500 - d));
    // At an offset of 90 the view spans 90 / 96 = 0.9 to 9090 / 96 = 94.7, still inside [0, 96).
    EXPECT_EQ(window.Moves(), 1u);
    // Toward the west edge the window reaches negative columns.
    EXPECT_TRUE(window.Slide(b[0] + 100, b[3] - 4500));
    // The view runs from (100 - 4500) / 96 = -45.8 to 4600 / 96 = 47.9, and rounding outward to
    // multiples of 32 gives [-64, 64).
    EXPECT_EQ(window.Loaded().x0, -64);
    EXPECT_EQ(window.Loaded().x1, 64);
    EXPECT_EQ(window.Moves(), 2u);
    // Not a number keeps the window.
    EXPECT_FALSE(window.Slide(NAN, 0));
}

TEST_F(MapWindow, FallbackAloneWhereNothingElseExists) {
    // No fallback file: the transparent block; an empty world rectangle.
    W().record.area2[2] = W().record.area2[0];
    // Declared before the window, so it outlives it.
    CompassMapSources noFallback = kSources;
    noFallback.load = [](u32 file, ImgLevelTable** px, u32** palette, ImgPixelFormat* format, ImgSize* size) -> u32 {
        return file == COMPASS_MAP_FALLBACK_ART ? 0 : kSources.load(file, px, palette, format, size);
    };
    CompassMapSetSources(&noFallback);
    CompassMapWindow window;
    // A window of the buffer's whole 128 x 128 cells.
    window.Slide(W().bounds[0] + 4500 + 1536, W().bounds[3] - 4500 - 1536);
    // The view covers cells 1536 / 96 = 16 to 10536 / 96 = 109.75, which widens to [0, 128) on
    // both axes. In a DXT1 block of 0xFF bytes the two end colours are equal, which selects the
    // mode where index 3 is transparent, and every index is 3.
    const std::vector<u8> ff(COMPASS_MAP_BYTES, 0xFF);
    EXPECT_TRUE(std::equal(ff.begin(), ff.end(), window.Buffer()));
    EXPECT_TRUE(W().asked.empty());
}

TEST_F(MapWindow, OwnPictureLoadsNoTilesAndOnlyOnce) {
    W().record.secondFile = kPicture;
    CompassMapWindow window;
    const u32 before = W().loads;
    for (float x : {0.0f, 20000.0f, 40000.0f, -30000.0f})
        window.Slide(x, 0);
    EXPECT_TRUE(W().asked.empty());
    // The last centre lies 10000 units west of the map, so its view misses the picture entirely,
    // and still nothing is loaded again.
    EXPECT_EQ(W().loads - before, 1u);
}

TEST_F(MapWindow, TileCacheReplacesTheOldestAndConvertsOncePerLoad) {
    CompassMapWindow window;
    const float* b = W().bounds;
    // Window rows [192, 288) are world rows 493-588, across tile rows 0 and
    // 1; columns start at world column 700, in tile column 1.
    const float y = b[3] - 22944;
    window.Slide(b[0] + 4500, y);  // tiles (1, 0) and (1, 1)
    EXPECT_EQ(W().asked, (std::vector<std::string>{"1,0", "1,1"}));
    EXPECT_EQ(Conversions(), 1u);  // (1, 1) is no DXT1 tile
    // A move east reaches tile column 2, and further on column 3.
    window.Slide(b[0] + 4500 + 32 * 96 * 9, y);
    window.Slide(b[0] + 4500 + 32 * 96 * 25, y);
    // The second slide starts at column 288, world columns 988-1083, and needs tile columns 1 and
    // 2; column 1 is served from the cache. The third starts at 800, world columns 1500-1595, and
    // needs 2 and 3. Tile (2, 1) is asked for once although it has no image.
    EXPECT_EQ(W().asked, (std::vector<std::string>{"1,0", "1,1", "2,0", "2,1", "3,0", "3,1"}));
    // The two of the first move had the smallest stamp and made room.
    std::vector<std::string> cached;
    for (u32 i = 0; i < 4; ++i)
        cached.push_back(std::to_string(window.CacheEntry(i).x) + "," + std::to_string(window.CacheEntry(i).y));
    // Which slot a tile lands in is not part of the check, so the entries are sorted first.
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, (std::vector<std::string>{"2,0", "2,1", "3,0", "3,1"}));
    // The wrong-size tile (2, 1) is cached without an image, and logged.
    for (u32 i = 0; i < 4; ++i)
        if (window.CacheEntry(i).x == 2 && window.CacheEntry(i).y == 1) {
            EXPECT_EQ(window.CacheEntry(i).image, nullptr);
        }
    // Back west: (1, 1) loads and converts again.
    window.Slide(b[0] + 4500, y);
    // Converted blocks last only as long as their cache entry. The count of 2 also shows that the
    // wrong-size tile was never converted.
    EXPECT_EQ(Conversions(), 2u);
}

TEST_F(MapWindow, PicturesThatCannotBeUsedAreRefused) {
    for (u32 file : {kBadPicture, kTruncated, 0x7FFFFu}) {
        ImgSize size{0, 0};
        EXPECT_EQ(CompassMapLoadDxt1(file, &size), nullptr) << file;
    }
    ImgSize size{0, 0};
    // This picture is used as it is, without conversion. The caller owns the returned table and
    // releases it with GrImageFree.
    ImgLevelTable* px = CompassMapLoadDxt1(kPicture, &size);
    ASSERT_TRUE(px);
    EXPECT_EQ(size.width, 256u);
    EXPECT_EQ(size.height, 128u);
    GrImageFree(px);
    EXPECT_EQ(Conversions(), 0u);
}

// ---------------------------------------------------------------- the layer

class MapLayerTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        Folder();
        TileWorld();
        CompassMapSetSources(&kSources);
    }
    // Undone in the reverse order of SetUp. The test's layer is a local and is already destroyed
    // by now, while the control kit is still up.
    void TearDown() override {
        CompassMapSetSources(nullptr);
        CtlTest::TearDown();
    }
};

TEST_F(MapLayerTest, ANewTextureExactlyWhenTheWindowMovesAndTheTurnedTransform) {
    std::unique_ptr<CompassLayer> layer(CompassMapCreate({0, 20, 200, 220}));
    const std::vector<CompassVec> path = Path(77);
    u32 moves = 0;
    // Unit length, as 0.36 + 0.64 = 1, so 4500 times it stays 4500 units.
    CompassVec heading{0.6f, 0.8f};
    for (const CompassVec& c : path) {
        layer->Update(c, heading, 0.016f);
        const CompassMapView v = CompassMapInspect(layer.get());
        moves = v.window->Moves();
        // Checked after each update: a missed upload or a needless one would part the two counts.
        ASSERT_EQ(v.textures, moves);
    }
    // Without enough moves the equality above would prove little.
    EXPECT_GT(moves, 10u);
    // The rim 4500 units out: (a, b) = (1, 0) is the right of the heading.
    const CompassMapView v = CompassMapInspect(layer.get());
    const CompassVec c = path.back();
    const float* b = W().bounds;
    // With b = 0 the second column drops out, leaving the factor of a and the constant in the
    // fourth column.
    const float u = v.rows[0][0] * 1 + v.rows[0][3], w = v.rows[1][0] * 1 + v.rows[1][3];
    // The right of a heading (x, y) is (y, -x), here (0.8, -0.6), so the point lies 3600 units
    // east and 2700 south of the centre.
    const float worldX = c.x + 4500 * heading.y, worldY = c.y - 4500 * heading.x;
    // One texture span is 128 cells of 96 units, 12288 in all. The window's origin does not enter,
    // so a cell keeps its place modulo 128 while the window slides: column 130 gives the same
    // place as column 2, one whole texture further on.
    EXPECT_NEAR(u, (worldX - b[0]) / (96 * 128), 1e-5);
    EXPECT_NEAR(w, (b[3] - worldY) / (96 * 128), 1e-5);
}

}  // namespace CompassMapTest
