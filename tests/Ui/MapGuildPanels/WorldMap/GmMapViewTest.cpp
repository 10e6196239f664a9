// The continent map view on the recording back end: its geometry against a
// reference written from the description, its draw groups and colour bytes,
// the quest markers and the trail's rebuilds.
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/os/File.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapView.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/TestOracle.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace gmmapviewtest {

using frtest::ModelOf;
using frtest::Rec;

// Runs the continent map view on a recording back end and checks what it leaves there: vertices,
// colour bytes, visibility and render groups. The fixture installs the recorder and hooks, empties
// the shared trail grid and sets a small world record; a test then makes a view, drives its
// setters, steps and draws, and destroys it itself. The hooks are lambdas without captures, so the
// trail cells and the touch counter live in one static object that tests and hooks share. Geometry
// is compared with rows from a reference script, the rest with worked numbers.
struct TrailFake {
    std::vector<u16> cells;
    u32 columns = 0, rows = 0;
    u32 touches = 0;
};
// A static inside the function gives the hooks something to reach without a capture. It outlives
// each test, so SetUp has to reset it.
TrailFake& Trail() {
    static TrailFake t;
    return t;
}

// File ids spell out their cell: level 1, x 0, y 0 is 5100, and level 2, x 3, y 1 is 5213. Cell
// (1, 0) of level 1 answers 0, which is the case of a background cell without a file.
const GmMapViewHooks kHooks = {
    [](u32 level, u32, u32 x, u32 y) -> u32 { return level == 1 && x == 1 && y == 0 ? 0 : 5000 + level * 100 + y * 10 + x; },
    [](u32* columns, u32* rows) -> const u16* {
        *columns = Trail().columns;
        *rows = Trail().rows;
        // An empty grid is passed as null, with the 0 columns and 0 rows that go with it; this is
        // what tests that never fill Trail() run on.
        return Trail().cells.empty() ? nullptr : Trail().cells.data();
    },
    nullptr,
    [](CMapView*) { ++Trail().touches; },
    nullptr, nullptr, nullptr, nullptr,
};

class MapView : public ::testing::Test {
protected:
    // The recorder and hooks have to be in place before Make, because the view creates its models
    // and asks for its file ids during initialisation.
    void SetUp() override {
        frtest::InstallRecorder();
        GmMapViewSetHooks(&kHooks);
        Trail() = {};
        // A continent of 2 x 1 tiles, background 2 x 2, fog 4 x 2.
        scope.state.worldOverride = true;
        // The 512 is the side of a tile in map pixels, so 2 x 1 tiles match the extent of 1024 x
        // 512 at the end of the row. A test that needs another continent replaces the row before
        // it initialises a view.
        scope.state.worldRow = {0, 2, 1, 2, 2, 512, 4, 2, 0, 0, 1024, 512};
    }
    // The scope is a member and is destroyed after TearDown, so the faked world record is still
    // there while the hooks and the recorder go.
    void TearDown() override {
        GmMapViewSetHooks(nullptr);
        frtest::RemoveRecorder();
    }
    // Initialises the view and names its models by handle, for Groups and Look to print. The names
    // are cleared first, since a test may make several views in a row and old handles mean nothing
    // to the new one.
    void Make(u32 full) {
        ASSERT_TRUE(GmMapViewInit(&view, 0, full));
        made = true;
        names.clear();
        const std::pair<HGrModel, const char*> known[] = {
            {view.background, "bg"}, {view.fog, "fog"},   {view.overlayThird, "third"}, {view.overlaySecond, "second"},
            {view.overlayTwo, "two"}, {view.trail, "trail"}, {view.edge, "edge"}};
        // Models that this view did not create are null and get no name; without full there are
        // fewer overlays.
        for (const auto& [m, name] : known)
            if (m)
                names[m] = name;
    }
    // The render calls since the last take: "name:B,G,R,A ..." a group. The
    // recorder logs a model by its first texture's label.
    std::vector<std::string> Groups() {
        std::map<std::string, HGrModel> byLabel;
        // Models are told apart by the label of their first texture alone, so no two named models
        // may share it: the later would replace the earlier. The at(0) calls throw if a model has
        // no material or texture.
        for (const auto& [m, n] : names)
            byLabel[ModelOf(m)->materials.at(0)->textures.at(0)->label] = m;
        std::vector<std::string> groups;
        for (const std::string& line : frtest::TakeRecLog()) {
            if (line.rfind("render", 0) != 0)
                continue;
            groups.emplace_back();
            // The models of a group follow the colon, separated by blanks. One log line becomes
            // one group, in the order of the draw.
            std::istringstream in(line.substr(line.find(':') + 1));
            // A label that belongs to no named model is kept as it is, so an unexpected model
            // shows up in the comparison instead of vanishing.
            for (std::string label; in >> label;)
                groups.back() += (groups.back().empty() ? "" : " ") + (byLabel.count(label) ? Look(byLabel[label]) : label);
        }
        return groups;
    }
    // Reads the model's colour as it is now, not as it was at the render call. Groups must
    // therefore run before another setter or draw changes the bytes.
    std::string Look(HGrModel m) {
        const frtest::RecModel* r = ModelOf(m);
        std::ostringstream s;
        s << names[m] << ":" << int(r->colour[0]) << "," << int(r->colour[1]) << "," << int(r->colour[2]) << ","
          << int(r->colour[3]);
        return s.str();
    }

    gmmapwindowkit::MapWindowScope scope;
    CMapView view{};
    bool made = false;
    std::map<HGrModel, std::string> names;
};

// Reading stops at the first field that is not a number, so a malformed row comes out short and
// fails the size check in ExpectRows.
std::vector<double> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double d; in >> d;)
        v.push_back(d);
    return v;
}

// Compares one block of rows with the reference output from row first on. The output may be
// longer, because the blocks of the other kinds follow in the same list.
void ExpectRows(const std::vector<std::vector<double>>& got, const std::vector<std::string>& want, size_t first,
                const std::string& what) {
    ASSERT_GE(want.size(), first + got.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        const std::vector<double> w = Numbers(want[first + i]);
        ASSERT_EQ(w.size(), got[i].size()) << what << " row " << i;
        for (size_t k = 0; k < w.size(); ++k)
            EXPECT_NEAR(got[i][k], w[k], 1e-3) << what << " row " << i << " field " << k;
    }
}

// A quad's "x0 y0 x1 y1" in graphics space, and its texture corners.
std::vector<double> QuadRow(const float* v, bool uv) {
    // A vertex takes five floats, x y z u v. Vertex 0 therefore gives x0 and y1 (0, 1), vertex 2
    // gives y0 (11) and vertex 3 gives x1 (15); the texture corners are those of vertices 0 and 3,
    // at 3, 4 and 18, 19.
    std::vector<double> r = {v[0], v[11], v[15], v[1]};
    if (uv)
        r.insert(r.end(), {v[3], v[4], v[18], v[19]});
    return r;
}

// Each block of geometry is built here and described by a script line with the same inputs. The
// reference answers in script order, so the offsets given to ExpectRows at the end must follow the
// order in which the blocks were added.
TEST_F(MapView, GeometryAgreesWithTheReference) {
    Make(0);
    std::string script;
    std::vector<std::vector<double>> tiled;
    HGrMaterial mats[6];
    for (HGrMaterial& m : mats)
        m = FrGr().buildColorMaterial(0xFF000000u, 0);
    for (bool overlap : {false, true}) {
        const GmMapRectF r{0, -1536, 1024, 0};
        HGrModel m = GmMapTiledModelCreate(r, 2, 3, 512, 512, overlap, mats);
        ASSERT_NE(m, nullptr);
        for (const frtest::RecGeoset* g : ModelOf(m)->geosets) {
            // Two triangles that share the edge between vertices 1 and 2, the order QuadRow relies
            // on.
            ASSERT_EQ(g->indices, (std::vector<u16>{0, 1, 2, 2, 1, 3}));
            tiled.push_back(QuadRow(g->vertices.data(), true));
        }
        HandleClose(m);
        script += "T 0 -1536 1024 0 2 3 512 512 " + std::to_string(overlap) + "\n";
    }
    // The materials serve both models of the loop, so the test closes its handles only after the
    // second one.
    for (HGrMaterial m : mats)
        HandleClose(m);

    const GmMapRectF b{0, -100, 200, 0}, v{-10, -120, 220, 10};
    // 16 vertices of five floats make 80, and 48 indices make 16 triangles. The buffers are the
    // caller's, so they must change together with the count of 16 passed below.
    float vertices[80];
    u16 indices[48];
    GmMapEdgeShadeGeometry(b, v, 16, vertices, indices);
    std::vector<std::vector<double>> edge;
    for (u32 i = 0; i < 16; ++i)
        edge.push_back({vertices[i * 5], vertices[i * 5 + 1], vertices[i * 5 + 3], vertices[i * 5 + 4]});
    // The indices go in as one row of 48 numbers after the 16 vertex rows, which makes this block
    // 17 rows long.
    edge.push_back(std::vector<double>(indices, indices + 48));
    script += "E 0 -100 200 0 -10 -120 220 10 16\n";

    // The view's own band: 85 while the continent and the bounds overlap.
    std::vector<std::vector<double>> bands;
    // Graphics space has y negated, so the first bounds are exactly the continent of 1024 x 512.
    // The second start at x 2000, beyond its right edge, and cover the case without overlap.
    for (const GmMapRectF& bounds : {GmMapRectF{0, -512, 1024, 0}, GmMapRectF{2000, -512, 3000, 0}}) {
        view.bounds = bounds;
        GmMapRectF in;
        float w;
        GmMapViewEdgeParams(&view, &in, &w);
        bands.push_back({in.x0, in.y0, in.x1, in.y1, w});
        script += "W 0 0 1024 512 " + std::to_string(int(bounds.x0)) + " " + std::to_string(int(bounds.y0)) + " " +
                  std::to_string(int(bounds.x1)) + " " + std::to_string(int(bounds.y1)) + " 2 2\n";
    }

    // The trail of a fixture grid, read as it is drawn.
    Trail() = {{0, 0x8000 | 63 | 32 << 6, 0, 0x8000 | 40 << 6, 0, 0x8000 | 1, 0, 0}, 4, 2};
    GmMapViewSetRegion(&view, 10, 0, 100, 50);
    GmMapViewSetTrail(&view, true);
    GmMapViewDraw(&view);
    const frtest::RecGeoset* t = ModelOf(view.trail)->geosets.at(0);
    std::vector<std::vector<double>> trail;
    // Three of the eight cells have 0x8000 set, and each gives a quad of six indices. The cells
    // without it give nothing.
    ASSERT_EQ(t->indices.size(), 18u);
    for (size_t q = 0; q < 3; ++q)
        trail.push_back(QuadRow(t->vertices.data() + q * 20, false));
    // The same cells in decimal: 0x8000 | 63 | 32 << 6 is 32768 + 63 + 2048 = 34879.
    script += "R 10 0 100 50 4 2 0 34879 0 35328 0 32769 0 0\n";

    int status = -1;
    const auto want = TestOracleLines("tests/Ui/MapGuildPanels/WorldMap/map_view_oracle.py", script, &status);
    ASSERT_EQ(status, 0);
    // Checked before the comparisons, so that a row too many or too few is not mistaken for wrong
    // geometry in a later block.
    ASSERT_EQ(want.size(), tiled.size() + edge.size() + bands.size() + trail.size());
    ExpectRows(tiled, want, 0, "tiled");
    ExpectRows(edge, want, tiled.size(), "edge");
    ExpectRows(bands, want, tiled.size() + edge.size(), "band");
    ExpectRows(trail, want, tiled.size() + edge.size() + bands.size(), "trail");
    GmMapViewDestroy(&view);
}

TEST_F(MapView, BuildsItsModelsAndReleasesThemAll) {
    // Counted before the view exists; the same number after GmMapViewDestroy shows that nothing it
    // created is left.
    const int before = frtest::RecLiveObjects();
    Make(1);
    // The background cell without a file shows black; the fog cells are
    // editable copies of their files.
    const frtest::RecModel* bg = ModelOf(view.background);
    ASSERT_EQ(bg->materials.size(), 4u);
    char16_t name[FILE_NAME_CHARS];
    // 5100 is the hook's id for background cell (0, 0). The test opens that file itself and
    // compares labels, then closes its handle so that it does not disturb the live count.
    FileIdToName(5100, name);
    HGrTexture named = FrGr().textureOpenFile(name, 0);
    EXPECT_EQ(bg->materials[0]->textures[0]->label, frtest::TextureOf(named)->label);
    HandleClose(named);
    // Material 1 is cell (1, 0), the one for which the hook answers 0: cells run along x first.
    // Its texture holds 16 opaque black pixels.
    EXPECT_EQ(bg->materials[1]->textures[0]->pixels, std::vector<u32>(16, 0xFF000000u));
    ASSERT_EQ(view.fogTextures.size(), 8u);
    // The continent's 1024 map pixels over 4 fog columns are 256 a cell, and the texture has an
    // eighth of that, 32 texels a side.
    EXPECT_EQ(view.fogSize, 32u);
    const frtest::RecTexture* fog = frtest::TextureOf(view.fogTextures[0]);
    EXPECT_EQ(fog->format, 17u);
    EXPECT_EQ(fog->width, 32u);
    EXPECT_EQ(fog->flags, 368u);
    u32 copies = 0;
    // Adds 1 for a line that starts with "blt new" and 0 for others; the 4 x 2 fog cells take one
    // copy each.
    for (const std::string& line : frtest::TakeRecLog())
        copies += line.rfind("blt new", 0) == 0;
    EXPECT_EQ(copies, 8u);
    EXPECT_EQ(ModelOf(view.overlayTwo)->materials[0]->textures.size(), 2u);
    EXPECT_EQ(ModelOf(view.trail)->materials[0]->sort, 15u);
    EXPECT_EQ(ModelOf(view.trail)->layer, 6u);
    EXPECT_EQ(ModelOf(view.markers[0].quad)->visible, 0u);
    EXPECT_EQ(ModelOf(view.edge)->materials[0]->stageFlags, std::vector<u32>{154});
    EXPECT_EQ(view.quest, -1);
    GmMapViewDestroy(&view);
    EXPECT_EQ(frtest::RecLiveObjects(), before);
}

TEST_F(MapView, RejectsWorldRecordsItCannotDraw) {
    // In turn no tile columns, a fog grid of 9999 rows and a background of -3 columns.
    // Initialisation refuses them, and stepping, drawing and destroying the refused view must
    // still do no harm.
    for (const ConstWorldRecord& row : {ConstWorldRecord{0, 0, 1, 1, 1, 512, 1, 1, 0, 0, 1, 1},
                                        ConstWorldRecord{0, 1, 1, 1, 1, 512, 1, 9999, 0, 0, 1, 1},
                                        ConstWorldRecord{0, 1, 1, -3, 1, 512, 1, 1, 0, 0, 1, 1}}) {
        scope.state.worldRow = row;
        CMapView v{};
        EXPECT_FALSE(GmMapViewInit(&v, 0, 1));
        GmMapViewStep(&v, 0.1f);
        GmMapViewDraw(&v);
        GmMapViewDrawOverlay(&v);
        GmMapViewDestroy(&v);
    }
    // A fog grid whose textures would not hold whole blocks, or whose side
    // the device cannot take (96 texels), has no fog.
    for (const ConstWorldRecord& row : {ConstWorldRecord{0, 1, 1, 1, 1, 512, 3, 3, 0, 0, 512, 512},
                                        ConstWorldRecord{0, 6, 6, 1, 1, 512, 4, 4, 0, 0, 3072, 3072}}) {
        // By the eighth rule, 512 / 3 / 8 is no whole number of texels, and 3072 / 4 / 8 gives the
        // 96. The view is still made and drawn; it only goes without fog.
        scope.state.worldRow = row;
        CMapView v{};
        EXPECT_TRUE(GmMapViewInit(&v, 0, 0));
        EXPECT_EQ(v.fog, nullptr);
        EXPECT_TRUE(v.fogTextures.empty());
        GmMapViewDraw(&v);
        GmMapViewDestroy(&v);
    }
}

// One pair of detail and full with what a draw must leave: the render groups in order, and the
// view's chosen and chosenAlpha.
struct DrawCase {
    float detail;
    u32 full;
    std::vector<std::string> groups;
    u32 chosen;
    u32 chosenAlpha;
};

TEST_F(MapView, DrawGroupsFollowDetailAndAlpha) {
    // Alpha 0.5: A = 127; the faded overlays floor(0.5 d 255).
    const DrawCase cases[] = {
        {0, 0, {"bg:255,255,255,127 fog:255,255,255,127", "third:0,0,0,0", "trail:0,0,0,0", "edge:127,127,127,127"}, 1, 127},
        {0, 1, {"bg:255,255,255,127 fog:255,255,255,127", "third:0,0,0,0", "second:0,0,0,0 two:255,255,255,127",
                "trail:0,0,0,0", "edge:127,127,127,127"}, 1, 127},
        {0.5f, 0, {"bg:255,255,255,127", "fog:255,255,255,63", "third:63,63,63,63", "trail:63,63,63,63",
                   "edge:127,127,127,127"}, 1, 63},
        {0.5f, 1, {"bg:255,255,255,127", "fog:255,255,255,63", "third:63,63,63,63",
                   "second:63,63,63,63 two:255,255,255,127", "trail:63,63,63,63", "edge:127,127,127,127"}, 1, 63},
        {1, 0, {"bg:255,255,255,127", "third:127,127,127,127", "trail:127,127,127,127", "edge:127,127,127,127"}, 0, 127},
        {1, 1, {"bg:255,255,255,127", "third:127,127,127,127", "second:127,127,127,127 two:255,255,255,0",
                "trail:127,127,127,127", "edge:127,127,127,127"}, 0, 127},
    };
    // At detail 0 the background and fog share a group, in between the fog has its own, and at 1
    // it is gone. At detail 0.5 the faded byte is 0.5 x 0.5 x 255 = 63.75, cut to 63.
    for (const DrawCase& c : cases) {
        Make(c.full);
        GmMapViewSetAlpha(&view, 0.5f);
        GmMapViewSetDetail(&view, c.detail);
        GmMapViewSetTrail(&view, true);
        GmMapViewSetRegion(&view, 0, 0, 1000, 500);
        // The quest adds no group to the expected lists: the markers are rendered by
        // GmMapViewDrawOverlay, which this test does not call.
        GmMapViewSetQuest(&view, 7, {100, 100}, {200, 200});
        GmMapViewSetViewRect(&view, 0, 0, 800, 400);
        (void)frtest::TakeRecLog();
        GmMapViewDraw(&view);
        const std::vector<std::string> groups = Groups();
        EXPECT_EQ(groups, c.groups) << "detail " << c.detail << " full " << c.full;
        EXPECT_EQ(view.chosen, c.chosen) << "detail " << c.detail;
        EXPECT_EQ(view.chosenAlpha, c.chosenAlpha) << "detail " << c.detail;
        GmMapViewDestroy(&view);
    }
}

TEST_F(MapView, ArrowPointsByTheDotProductRule) {
    Make(0);
    GmMapViewSetRegion(&view, 0, 0, 1000, 1000);  // centre (500, 500)
    GmMapViewSetPlayer(&view, {400, 500});
    // (p0 - P) . (p0 - R) >= 0: away from the centre.
    GmMapViewSetQuest(&view, 3, {900, 400}, {GM_MAP_UNSET, GM_MAP_UNSET});
    // With p0 (900, 400), player P (400, 500) and centre R (500, 500) the product is 500 x 400 +
    // 100 x 100, which is positive. The angle is then taken from R to p0, (400, -100), with y
    // negated for graphics space.
    EXPECT_NEAR(view.markers[0].angle, std::atan2(100.0f, 400.0f), 1e-6);
    EXPECT_EQ(ModelOf(view.markers[0].quad)->visible, 1u);
    EXPECT_EQ(ModelOf(view.markers[1].quad)->visible, 0u);
    // Between the player and the centre the arrow points from the player.
    GmMapViewSetQuest(&view, 3, {450, 510}, {GM_MAP_UNSET, GM_MAP_UNSET});
    // Here the product is 50 x -50 + 10 x 10 = -2400, so the angle is taken from the player: (50,
    // 10) with y negated.
    EXPECT_NEAR(view.markers[0].angle, std::atan2(-10.0f, 50.0f), 1e-6);
    // The halves of the texture: the arrow the right, the marker the left.
    EXPECT_FLOAT_EQ(ModelOf(view.markers[0].quad)->textureTransforms[0].m[3][0], 0.5f);
    EXPECT_FLOAT_EQ(ModelOf(view.markers[1].quad)->textureTransforms[0].m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(ModelOf(view.markers[1].quad)->textureTransforms[0].m[0][0], 0.5f);
    // An empty region leaves no heading.
    GmMapViewSetRegion(&view, 5, 5, 5, 5);
    GmMapViewSetQuest(&view, 3, {450, 400}, {GM_MAP_UNSET, GM_MAP_UNSET});
    EXPECT_EQ(view.markers[0].angle, 0.0f);
    GmMapViewClearQuest(&view);
    EXPECT_EQ(view.quest, -1);
    EXPECT_EQ(ModelOf(view.markers[0].quad)->visible, 0u);
    GmMapViewDestroy(&view);
}

TEST_F(MapView, SettingThePlayerFromTheOriginResetsTheMarkersOnce) {
    Make(0);
    GmMapViewSetRegion(&view, 0, 0, 1000, 1000);
    GmMapViewSetQuest(&view, 3, {450, 510}, {GM_MAP_UNSET, GM_MAP_UNSET});
    const float before = view.markers[0].angle;  // from a player at (0, 0)
    EXPECT_NEAR(before, std::atan2(-510.0f, 450.0f), 1e-6);
    // The player leaves (0, 0), so the quest set earlier gets its heading worked out again from
    // the new position.
    GmMapViewSetPlayer(&view, {400, 500});
    EXPECT_NEAR(view.markers[0].angle, std::atan2(-10.0f, 50.0f), 1e-6);
    EXPECT_NE(view.markers[0].angle, before);
    // atan2 cannot return 9, so the value survives only if the second move, which does not start
    // at the origin, leaves the markers alone.
    view.markers[0].angle = 9;
    GmMapViewSetPlayer(&view, {420, 500});
    EXPECT_EQ(view.markers[0].angle, 9.0f);
    GmMapViewDestroy(&view);
}

TEST_F(MapView, QuestMarkerSpinsAndWraps) {
    Make(0);
    GmMapViewSetQuest(&view, 3, {GM_MAP_UNSET, GM_MAP_UNSET}, {200, 200});
    // Two seconds turn the marker by pi/4, so the rate is pi/8 a second. The angle falls below 0
    // and is brought back by adding a full turn.
    GmMapViewStep(&view, 2.0f);  // pi/4 below 0
    EXPECT_NEAR(view.markers[1].angle, 2 * 3.14159265f - 0.7853982f, 1e-5);
    GmMapViewStep(&view, 4.0f);
    EXPECT_NEAR(view.markers[1].angle, 2 * 3.14159265f - 0.7853982f - 1.5707964f, 1e-5);
    GmMapViewDestroy(&view);
}

TEST_F(MapView, MarkerFadesNearThePlayerOnlyAtFullDetail) {
    const struct {
        float detail;
        GmMapVec player;
        u32 alpha;
    } cases[] = {
        {1, {218, 200}, 127},   // 18 of 36 map pixels: half
        {1, {300, 200}, 255},   // out of reach
        {0.75f, {218, 200}, 63},  // the fog pass's byte, no fade
    };
    for (const auto& c : cases) {
        Make(0);
        GmMapViewSetDetail(&view, c.detail);
        GmMapViewSetPlayer(&view, c.player);
        GmMapViewSetQuest(&view, 3, {GM_MAP_UNSET, GM_MAP_UNSET}, {200, 200});
        GmMapViewSetViewRect(&view, 0, 0, 400, 400);
        GmMapViewSetScale(&view, 2);
        // The map is drawn before the overlay and its log is dropped, so the count below holds
        // only the overlay's own render.
        GmMapViewDraw(&view);
        (void)frtest::TakeRecLog();
        GmMapViewDrawOverlay(&view);
        EXPECT_EQ(ModelOf(view.markers[1].quad)->colour[3], c.alpha) << "detail " << c.detail;
        // The marker stands at its map point (200, 200), with y negated in graphics space.
        EXPECT_FLOAT_EQ(ModelOf(view.markers[1].quad)->world.m[3][0], 200.0f);
        EXPECT_FLOAT_EQ(ModelOf(view.markers[1].quad)->world.m[3][1], -200.0f);
        u32 renders = 0;
        for (const std::string& line : frtest::TakeRecLog())
            renders += line.rfind("render", 0) == 0;
        // Only the second point is set, so the arrow for the first is not rendered.
        EXPECT_EQ(renders, 1u);
        GmMapViewDestroy(&view);
    }
}

TEST_F(MapView, TrailIsRebuiltOnlyWhenThePlayersCellChanges) {
    Make(0);
    Trail() = {std::vector<u16>(8 * 8, 0x8000), 8, 8};
    GmMapViewSetRegion(&view, 0, 0, 96, 96);
    GmMapViewSetTrail(&view, true);
    // Cells of 12 map pixels: a walk of 3-pixel steps across three cells,
    // then beyond the grid where the cell stays clamped.
    for (float x = 1; x < 36; x += 3) {
        // x runs over 1, 4 and so on to 34: four positions in each of the cells 0, 1 and 2, hence
        // three builds from twelve draws.
        GmMapViewSetPlayer(&view, {x, 90});
        GmMapViewDraw(&view);
    }
    EXPECT_EQ(view.trailBuilds, 3u);
    for (float x = 200; x < 260; x += 20) {
        GmMapViewSetPlayer(&view, {x, 90});
        GmMapViewDraw(&view);
    }
    // x 200 would be cell 16 of a grid with 8 columns and is held at 7. That is one new cell, and
    // the next two positions stay in it.
    EXPECT_EQ(view.trailBuilds, 4u);
    // Off, nothing is rebuilt.
    GmMapViewSetTrail(&view, false);
    // (1, 1) lies in a different cell from the last position, so only the switched-off trail keeps
    // the count at 4.
    GmMapViewSetPlayer(&view, {1, 1});
    GmMapViewDraw(&view);
    EXPECT_EQ(view.trailBuilds, 4u);
    GmMapViewDestroy(&view);
}

TEST_F(MapView, ViewAndBoundsRebuildTheEdgeWhenTheyGrowOrChange) {
    Make(0);
    // The geoset is fetched once and read after every change, so the checks rely on rebuilds
    // writing into this same geoset.
    const frtest::RecGeoset* g = ModelOf(view.edge)->geosets.at(0);
    // Vertex 12 is the outer rectangle's top-left (x0, y1) in graphics space.
    EXPECT_EQ(g->vertices[60], 0.0f);
    GmMapViewSetViewRect(&view, -50, -20, 100, 100);
    EXPECT_EQ(g->vertices[60], -50.0f);
    EXPECT_EQ(g->vertices[61], 20.0f);
    // The outer rectangle only grows with the view: a view within it leaves the edge as it was,
    // while new bounds start it afresh.
    GmMapViewSetViewRect(&view, 10, 10, 20, 20);  // inside: unchanged
    EXPECT_EQ(g->vertices[60], -50.0f);
    GmMapViewSetBounds(&view, 100, 0, 600, 400);
    EXPECT_EQ(g->vertices[60], 100.0f);
    // Bounds inset by 4 x (2 - 1) on a 2 x 2 background.
    EXPECT_EQ(g->vertices[0], 104.0f);
    // Vertices 0 and 1 are one band apart. The width is 85 because the bounds, x 100 to 600,
    // overlap the continent.
    EXPECT_EQ(g->vertices[5] - g->vertices[0], 85.0f);
    GmMapViewDestroy(&view);
}

TEST_F(MapView, VisibleRectSizesTheSpanOnlyWhenItsSizeChanges) {
    Make(0);
    GmMapViewSetVisibleRect(&view, 100, 600, 1100, 1300);
    EXPECT_EQ(view.span[0], 3u);  // ceil(1000 / 512) + 1
    EXPECT_EQ(view.span[1], 3u);
    EXPECT_EQ(view.origin[0], 0);
    // The origin is the tile of the top-left corner, rounded down: 100 / 512 gives 0 and 600 / 512
    // gives 1.
    EXPECT_EQ(view.origin[1], 1);
    EXPECT_EQ(Trail().touches, 1u);
    // 99 is a value the sizing would not give for this width, so it shows whether the span was
    // worked out again. The origin still follows the move: -600.005 / 512 rounds down to -2.
    view.span[0] = 99;  // a move within 0.01 keeps the span
    GmMapViewSetVisibleRect(&view, -600.005f, 0, 399.995f, 700);
    EXPECT_EQ(view.span[0], 99u);
    EXPECT_EQ(view.origin[0], -2);
    GmMapViewSetVisibleRect(&view, 0, 0, 1030, 700);
    EXPECT_EQ(view.span[0], 4u);
    // The touch hook runs once for each of the three calls so far, also for the one that kept its
    // span.
    EXPECT_EQ(Trail().touches, 3u);
    // Outside data that is not a rectangle leaves the view as it was.
    GmMapViewSetVisibleRect(&view, 0, 0, GM_MAP_UNSET, 700);
    EXPECT_EQ(view.span[0], 4u);
    GmMapViewDestroy(&view);
}

TEST_F(MapView, OverlaysScrollWithTime) {
    Make(1);
    GmMapViewStep(&view, 10);
    // c = min(2, 1) / 12.
    const auto& two = ModelOf(view.overlayTwo)->textureTransforms;
    EXPECT_NEAR(two.at(0).m[0][0], 1.0f / 12, 1e-6);
    // Ten seconds move the first texture by 0.1, so 0.01 a second; the second texture, checked
    // below, goes at half that speed.
    EXPECT_NEAR(two.at(0).m[3][0], -0.1f, 1e-6);
    EXPECT_NEAR(two.at(0).m[3][1], 0.1f, 1e-6);
    EXPECT_NEAR(two.at(1).m[0][0], 1.5f / 12, 1e-6);
    EXPECT_NEAR(two.at(1).m[3][0], -0.05f, 1e-6);
    EXPECT_NEAR(ModelOf(view.overlaySecond)->textureTransforms.at(0).m[0][0], 3.0f / 12, 1e-6);
    EXPECT_NEAR(ModelOf(view.overlayThird)->textureTransforms.at(0).m[0][0], 512.0f / 192, 1e-5);
    GmMapViewDestroy(&view);
}

}  // namespace gmmapviewtest
