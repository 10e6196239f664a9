// The map window's picture layers on the recording back end: the whole-map
// picture cut into tiles with its edge, and the continent's map view fed from
// the camera, the quest events and the frontier refresh.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"

namespace gmmaplayerviewstest {

using namespace ctltest;
using frtest::ModelOf;
using gmmapwindowkit::MapWindowScope;

constexpr u32 kPictureFile = 4242;   // a DXT1 picture of 600 x 300
constexpr u32 kOtherFile = 4343;     // not a DXT1 picture
constexpr u32 kHugeFile = 4444;      // wider than any map picture
// Neither side is a multiple of 256: 600 is two tiles and 88 pixels, 300 is one tile and 44. The
// last column and row are therefore only partly covered.
constexpr u32 kPictureWidth = 600, kPictureHeight = 300;

// Block (x, y) of the fixture picture names itself: x, y and a marker byte.
std::vector<u8> PictureBlocks() {
    // Rounded up to whole blocks of 4 x 4 pixels: 150 across and 75 down, at 8 bytes a block.
    const u32 across = (kPictureWidth + 3) / 4, down = (kPictureHeight + 3) / 4;
    std::vector<u8> blocks(across * down * 8);
    for (u32 y = 0; y < down; ++y)
        for (u32 x = 0; x < across; ++x) {
            u8* b = &blocks[(y * across + x) * 8];
            // The fixed bytes are not zero, so even block (0, 0) differs from the zero bytes
            // expected past the picture's edges.
            const u8 bytes[8] = {u8(x), u8(x >> 8), u8(y), u8(y >> 8), 0xA5, 1, 2, 3};
            std::memcpy(b, bytes, 8);
        }
    return blocks;
}

// An agent as the observer layer's readers report it. Its position is in world units, and the
// class reader lists it under exactly one mask.
struct Dot {
    u32 mask;  // the one class mask that lists it
    float at[2];
    u32 colour;
    bool live;
    const char16_t* name = nullptr;
};

// A client marker before FakeMarker translates it: colour becomes kind, flags value1 and icon
// value2. The default label is an empty string, which the tip tests use as a marker without a
// label.
struct Marker {
    float at[2];
    u32 colour, flags, icon;
    const char16_t* label = u"";
};

// State behind the reader and hook tables of this test. SetUp assigns a fresh one, and a test
// fills in what it needs before or after opening the window.
struct Fake {
    // Ordered by id, so the class reader hands out agents of one mask in ascending id order.
    std::map<AgentId, Dot> dots;
    std::map<u32, Marker> markers;
    u32 focusMarker = 0;
    std::vector<u32> clicks;
    float partyFlag[2] = {GM_MAP_UNSET, GM_MAP_UNSET};
    std::vector<AgentId> heroes;
    u32 exploredColumns = 0, exploredRows = 0;
    TArray<u32> exploredBits;
    u32 activeQuest = 0;  // 0: none
    float activeAt[2] = {};
    // Counts requests for a picture, including those that are refused.
    u32 pictureAsks = 0;
    u32 frontierBuilds = 0;
};
Fake& F() {
    static Fake f;
    return f;
}

// Looks a marker up by number. The output is cleared first, so a missing number returns 0 with an
// empty record. The window's reader and the layer's cursor walk both go through here, so they
// agree on every marker.
u32 FakeMarker(u32 n, ChCliMarkerInfo* out) {
    *out = {};
    const auto it = F().markers.find(n);
    if (it == F().markers.end())
        return 0;
    const Marker& m = it->second;
    out->number = n;
    out->position = {m.at[0], m.at[1], 0, 0};
    out->kind = m.colour;
    out->value1 = m.flags;
    out->value2 = m.icon;
    out->label = m.label;
    return 1;
}

// Reader table of the layers; the entries are positional and have to follow the order of the
// struct's members. Each one answers from the fake.
const GmMapLayerReaders kReaders = {
    [](u32* columns, u32* rows) {
        *columns = F().exploredColumns;
        *rows = F().exploredRows;
    },
    []() -> const TArray<u32>& { return F().exploredBits; },
    [](u32* quest, ChCliMarkerPos* marker, u32* map) -> u32 {
        // Without an active quest the outputs are left unwritten, so a caller has to look at the
        // result first.
        if (!F().activeQuest)
            return 0;
        *quest = F().activeQuest;
        *marker = {F().activeAt[0], F().activeAt[1], 0, 0};
        *map = GM_MAP_NONE;
        return 1;
    },
    [](u32 file, std::vector<u8>* blocks, u32* width, u32* height) {
        ++F().pictureAsks;
        // Reports 65 tiles of width but delivers a single block, so the picture has to be turned
        // down by its size before its blocks are read.
        if (file == kHugeFile) {
            blocks->assign(8, 0);
            *width = 65 * 256;
            *height = 4;
            return true;
        }
        if (file != kPictureFile)
            return false;
        *blocks = PictureBlocks();
        *width = kPictureWidth;
        *height = kPictureHeight;
        return true;
    },
    [](u32 mask, std::vector<AgentId>* out) {
        // A dot is listed when its mask equals the asked one; sharing some bits is not enough.
        out->clear();
        for (const auto& [id, d] : F().dots)
            if (d.mask == mask)
                out->push_back(id);
    },
    [](AgentId a, float out[2]) {
        out[0] = F().dots.at(a).at[0];
        out[1] = F().dots.at(a).at[1];
    },
    [](AgentId a) { return F().dots.at(a).colour; },
    [](AgentId a) {
        // An unknown agent gives null here, whereas the position and colour readers throw for one
        // because they use at().
        const auto it = F().dots.find(a);
        return it == F().dots.end() ? nullptr : reinterpret_cast<const TextWord*>(it->second.name);
    },
    [](u32* cursor, ChCliMarkerInfo* out) -> u32 {
        // The cursor is the lowest number still to be visited. With markers 3 and 9, cursor 0
        // finds 3 and becomes 4, the next call finds 9 and becomes 10, and the one after that
        // returns 0.
        const auto it = F().markers.lower_bound(*cursor);
        if (it == F().markers.end())
            return 0;
        *cursor = it->first + 1;
        return FakeMarker(it->first, out);
    },
    [](u32 marker) { F().clicks.push_back(marker); },
    [](float out[2]) {
        out[0] = F().partyFlag[0];
        out[1] = F().partyFlag[1];
    },
    [](u32 n, AgentId* agent, float out[2]) {
        if (n >= F().heroes.size())
            return false;
        *agent = F().heroes[n];
        // Heroes are listed without a position, so their flags start out unplaced and appear
        // through events.
        out[0] = out[1] = GM_MAP_UNSET;
        return true;
    },
};

// No cell files, no trail, no tiles or fog computation; frontier builds counted.
const GmMapViewHooks kHooks = {
    [](u32, u32, u32, u32) { return 0u; },
    [](u32* columns, u32* rows) -> const u16* {
        *columns = *rows = 0;
        return nullptr;
    },
    nullptr, nullptr, nullptr, nullptr,
    [](CMapView*) { ++F().frontierBuilds; },
    nullptr,
};

// Finds the map window in the frame's chain by its proc and returns the layer at index. The result
// is null when the index is too high, when that layer has another type, or when the frame has no
// such window, so a null check also verifies the layer order.
template <class T>
T* LayerOf(FrHandle f, u32 index) {
    FrFrameRecord* rec = FrHandleToRecord(f);
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i)
        if (rec->chain.entries[i].proc == GmMapWindowProc) {
            auto* w = static_cast<CMapWindow*>(rec->chain.entries[i].instance);
            return index < w->layers.Count() ? dynamic_cast<T*>(w->layers[index]) : nullptr;
        }
    return nullptr;
}

// Takes the camera from the same window instance that LayerOf searches; null for a frame without
// one.
CMapWindowCamera* CameraOf(FrHandle f) {
    FrFrameRecord* rec = FrHandleToRecord(f);
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i)
        if (rec->chain.entries[i].proc == GmMapWindowProc)
            return static_cast<CMapWindow*>(rec->chain.entries[i].instance)->camera;
    return nullptr;
}

// Fixture that opens the map window on scripted readers and feeds it messages directly. A test
// prepares scope and F(), calls Open, then drives the window with Send and Tick and inspects the
// layers and the recorded models.
class MapLayerViews : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        F() = Fake{};
        GmMapLayerSetReaders(&kReaders);
        GmMapViewSetHooks(&kHooks);
        // The client's markers and the agent view's focused one from the fake.
        static GmMapWindowReaders window;
        // The table is static because it is registered by address and used after SetUp has
        // returned. It is assigned again for every test, so changes do not accumulate.
        window = gmmapwindowkit::kKitWindowReaders;
        window.marker = FakeMarker;
        window.focusMarker = [] { return F().focusMarker; };
        GmMapWindowSetReaders(&window);
        // The region spans 200 x 100 map pixels.
        ConstMissionRecord& m = scope.PlaceAt(100, 100, 300, 200);
        m.continent = 0;
        m.flags = 0;
        m.secondFile = 0;
        // 19200 x 9600 world units over 200 x 100 pixels make 96 units a pixel. World y grows
        // upward and map y downward, so a point n pixels from the region's left and m from its top
        // is (96 * n, 9600 - 96 * m) throughout these tests.
        scope.state.bounds = {0, 0, 19200, 9600};
        scope.state.zoom = 1;
        view = Parent();
    }
    // The frames are destroyed while hooks and readers are still installed, so layers can use them
    // on the way out.
    void TearDown() override {
        FrFrameDestroy(view);
        GmMapViewSetHooks(nullptr);
        GmMapLayerSetReaders(nullptr);
        // The fake is static and outlives the fixture, so its array is released by hand.
        F().exploredBits.Free();
        CtlTest::TearDown();
    }
    // Opens the window and paints it once. Anything a layer reads while it is being built has to
    // be set in scope and F() before this call.
    FrHandle Open() {
        FrHandle f = FrFrameCreate(view, 0, 40, GmMapWindowProc, 0, nullptr);
        FrFrameSetRect(f, {100, 100}, {400, 300});
        Paint();
        return f;
    }
    // Whole-map mode with the picture of this file.
    void WholeMap(u32 file) {
        scope.Current().secondFile = file;
        scope.Current().flags = 0x40000;
        scope.state.instanceType = 0;
    }
    // Hands a message to the top of the frame's proc chain. The pointer goes through as wparam;
    // marker events pass the marker's number in its place.
    void Send(FrHandle f, u32 id, const void* w) { FrMsgSendTop(FrHandleToRecord(f), id, FrParam(w), 0); }
    // The step is passed by the address of the parameter, which lives until the message returns.
    void Tick(FrHandle f, float dt) { Send(f, FR_MSG_UPDATE, &dt); }
    // The render calls of one custom draw of the window, or of one layer.
    std::vector<std::string> Renders(FrHandle f, CMapLayer* layer = nullptr) {
        // Throws away what was recorded so far, so the result covers this one draw.
        frtest::TakeRecLog();
        if (layer)
            layer->Draw();
        else
            Send(f, FR_MSG_CUSTOM_DRAW, nullptr);
        std::vector<std::string> out;
        for (const std::string& line : frtest::TakeRecLog())
            if (line.rfind("render", 0) == 0)
                out.push_back(line);
        return out;
    }

    MapWindowScope scope;
    FrHandle view = 0;
};

TEST_F(MapLayerViews, PictureIsCutIntoTilesWithZeroBytesPastItsEdges) {
    // Set before Open, because the layer reads its picture when the window is built.
    WholeMap(kPictureFile);
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerImage>(f, 0);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->image, nullptr);
    // 600 pixels need three tiles of 256 and 300 need two.
    EXPECT_EQ(layer->columns, 3u);
    EXPECT_EQ(layer->rows, 2u);
    const frtest::RecModel* model = ModelOf(layer->image);
    ASSERT_EQ(model->geosets.size(), 6u);
    ASSERT_EQ(model->materials.size(), 6u);
    const std::vector<u8> source = PictureBlocks();
    const u32 across = (kPictureWidth + 3) / 4, down = (kPictureHeight + 3) / 4;
    for (u32 tile = 0; tile < 6; ++tile) {
        // Tiles are numbered row by row: tile 4 is column 1 of row 1.
        const u32 column = tile % 3, row = tile / 3;
        const frtest::RecMaterial* material = model->materials[tile];
        EXPECT_EQ(material->stageValues, std::vector<u32>{7}) << tile;
        EXPECT_EQ(material->stageFlags, std::vector<u32>{410}) << tile;
        EXPECT_EQ(material->flags, 992u) << tile;
        ASSERT_EQ(material->textures.size(), 1u);
        const frtest::RecTexture* t = material->textures[0];
        EXPECT_EQ(t->format, FR_GR_FORMAT_DXT1);
        EXPECT_EQ(t->width, 256u);
        EXPECT_EQ(t->height, 256u);
        EXPECT_EQ(t->levels, 1u);
        EXPECT_EQ(t->flags, 32u);
        ASSERT_EQ(t->bytes.size(), size_t(GM_MAP_DXT1_TILE_BYTES)) << tile;
        // Mismatches are counted and checked once a tile, which keeps a wrong copy from printing
        // up to 4096 failures.
        u32 wrong = 0;
        for (u32 by = 0; by < 64; ++by)
            for (u32 bx = 0; bx < 64; ++bx) {
                // Block position within the whole picture. In column 2 the picture ends at bx 22,
                // since 2 * 64 + 22 = 150; in row 1 it ends at by 11, since 64 + 11 = 75. From
                // there on zero bytes are expected.
                const u32 sx = column * 64 + bx, sy = row * 64 + by;
                u8 want[8] = {};
                if (sx < across && sy < down)
                    std::memcpy(want, &source[(sy * across + sx) * 8], 8);
                wrong += std::memcmp(want, &t->bytes[(by * 64 + bx) * 8], 8) != 0;
            }
        EXPECT_EQ(wrong, 0u) << "tile " << tile;
        // Tiles run row by row from the top: y is the negated map y.
        const std::vector<float>& v = model->geosets[tile]->vertices;
        // Starts inside out, so the first vertex sets all four extents.
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        // A quad has four vertices, so the number of floats in a vertex follows from the array's
        // size.
        const size_t stride = v.size() / 4;
        for (size_t i = 0; i < v.size(); i += stride) {
            x0 = std::min(x0, v[i]);
            x1 = std::max(x1, v[i]);
            y0 = std::min(y0, v[i + 1]);
            y1 = std::max(y1, v[i + 1]);
        }
        // The quad covers the full tile even where the picture does not: tile 5 runs from x 512 to
        // 768 and from y -256 down to -512.
        EXPECT_FLOAT_EQ(x0, float(column * 256)) << tile;
        EXPECT_FLOAT_EQ(x1, float(column * 256 + 256)) << tile;
        EXPECT_FLOAT_EQ(y1, -float(row * 256)) << tile;
        EXPECT_FLOAT_EQ(y0, -float(row * 256 + 256)) << tile;
    }
    // The picture and its edge go out together, bound to the camera's view.
    const std::vector<std::string> renders = Renders(f, layer);
    ASSERT_EQ(renders.size(), 1u);
    // The expected tail of the one render line: the first picture tile's texture and the edge's
    // texture, in drawing order.
    const std::string both = ": " + ModelOf(layer->image)->materials[0]->textures[0]->label + " " +
                             ModelOf(layer->edge)->materials[0]->textures[0]->label;
    EXPECT_EQ(renders[0].substr(renders[0].find(':')), both);
    // The window draws it first, before the arrow.
    const std::vector<std::string> window = Renders(f);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(window[0], renders[0]);
    EXPECT_TRUE(ModelOf(layer->image)->hasView);
    EXPECT_TRUE(ModelOf(layer->edge)->hasView);
    FrFrameDestroy(f);
}

TEST_F(MapLayerViews, WithoutAUsablePictureNothingIsDrawn) {
    // Three ways to have no usable picture: no file at all, a file the reader refuses, and one
    // that is too wide.
    for (u32 file : {0u, kOtherFile, kHugeFile}) {
        WholeMap(file);
        // A map without a picture is no whole map unless observing.
        scope.state.observing = file == 0;
        F().pictureAsks = 0;
        FrHandle f = Open();
        auto* layer = LayerOf<CMapLayerImage>(f, 0);
        ASSERT_NE(layer, nullptr) << file;
        EXPECT_EQ(layer->image, nullptr) << file;
        // File 0 is not even asked for; the other two are asked for once each.
        EXPECT_EQ(F().pictureAsks, file ? 1u : 0u) << file;
        EXPECT_TRUE(Renders(f, layer).empty()) << file;
        FrFrameDestroy(f);
    }
    scope.state.observing = 0;
}

TEST_F(MapLayerViews, EdgeIsRebuiltOnlyWhenTheViewLeavesTheLastRectangle) {
    WholeMap(kPictureFile);
    // Enlarged to the picture's size at the usual 96 units a pixel, 57600 x 28800.
    scope.state.bounds = {0, 0, 96 * 600, 96 * 300};
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerImage>(f, 0);
    CMapWindowCamera* cam = CameraOf(f);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(layer->edge, nullptr);
    // Recomputes the visible rectangle from the camera. Its height and width are the view size
    // divided by the zoom, and y is negated because the layer keeps its rectangle in graphics
    // space.
    const auto viewRect = [&] {
        const float z = cam->GetZoom(), w = cam->viewSize.x / z, h = cam->viewSize.y / z;
        const GmMapVec c = cam->current;
        return GmMapRectF{c.x - w / 2, -c.y - h / 2, c.x + w / 2, -c.y + h / 2};
    };
    // Exact comparison, as a rectangle that was not rebuilt has to hold the very same floats.
    const auto same = [](const GmMapRectF& a, const GmMapRectF& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    };
    Tick(f, 0.1f);
    const GmMapRectF first = viewRect();
    EXPECT_TRUE(same(layer->shading, first));
    // Zooming in keeps the view inside: nothing is rebuilt.
    scope.state.zoom = 3.0f;
    Tick(f, 0.1f);
    EXPECT_TRUE(same(layer->shading, first));
    // Back out past it: the view becomes the new rectangle.
    scope.state.zoom = 1.0f;
    // Doubling the view size matters: going back to zoom 1 alone would give the first rectangle
    // again, and a rebuild would not show.
    cam->viewSize = {cam->viewSize.x * 2, cam->viewSize.y * 2};
    Tick(f, 0.1f);
    EXPECT_TRUE(same(layer->shading, viewRect()));
    EXPECT_FALSE(same(layer->shading, first));
    FrFrameDestroy(f);
}

TEST_F(MapLayerViews, RegionViewIsSetUpFromTheCameraAndTheTrailRule) {
    struct Case {
        u32 instanceType, flags;
        bool trail;
    };
    // The trail is on when the instance type is not 0 and flag 0x40000 is clear. Flag bit 0 has no
    // influence: type 2 with flags 1 keeps the trail, and type 3 with 0x40001 loses it because of
    // the high bit.
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {1, 0x40000, false}, {3, 0x40001, false}, {2, 1, true}};
    for (const Case& c : cases) {
        scope.state.instanceType = c.instanceType;
        scope.Current().flags = c.flags;
        FrHandle f = Open();
        auto* layer = LayerOf<CMapLayerRegion>(f, 0);
        ASSERT_NE(layer, nullptr) << c.instanceType << " " << c.flags;
        ASSERT_TRUE(layer->ready);
        const CMapWindowCamera* cam = CameraOf(f);
        EXPECT_EQ(layer->view.full, 0u);
        EXPECT_EQ(layer->view.world, cam->world);
        EXPECT_EQ(layer->view.region.x0, cam->region.x0);
        EXPECT_EQ(layer->view.region.y1, cam->region.y1);
        EXPECT_FLOAT_EQ(layer->view.bounds.x0, float(cam->clamp.x0));
        // Negating y swaps the ends, so the lower bound comes from the clamp's y1.
        EXPECT_FLOAT_EQ(layer->view.bounds.y0, -float(cam->clamp.y1));
        EXPECT_EQ(layer->view.trailOn != 0, c.trail) << c.instanceType << " " << c.flags;
        EXPECT_EQ(layer->view.detail, 1.0f);
        EXPECT_EQ(layer->view.alpha, 1.0f);
        // -1 is the view's value for no quest.
        EXPECT_EQ(layer->view.quest, -1);
        FrFrameDestroy(f);
    }
}

// A map with neither a placement rectangle nor a tag on its continent: the
// region layer builds and draws nothing (it once drew the continent from
// the window's middle under an inside-out edge band).
TEST_F(MapLayerViews, RegionLayerOfAMapWithoutAPlaceDrawsNothing) {
    ConstMissionRecord& m = scope.PlaceAt(0, 0, 0, 0);
    // The second area and the tag position are cleared along with the rectangle, so there is no
    // other source for a place.
    std::fill(std::begin(m.area2), std::end(m.area2), 0u);
    m.worldMapX = m.worldMapY = 0;
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerRegion>(f, 0);
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->ready);
    Tick(f, 0.25f);
    EXPECT_TRUE(Renders(f, layer).empty());
    // The frontier and quest events still reach a layer that was not set up and have to pass
    // without effect.
    Send(f, 0x100000ca, nullptr);
    Send(f, 0x10000149, nullptr);
    // Empties the log, so the last check sees the overlay's calls and nothing earlier.
    frtest::TakeRecLog();
    layer->DrawOverlay();
    EXPECT_TRUE(frtest::TakeRecLog().empty());
    FrFrameDestroy(f);
}

TEST_F(MapLayerViews, EachUpdateFeedsTheViewRectanglePlayerAndStep) {
    scope.state.focusAgent = 9;
    scope.state.agentLive = true;
    // 50 pixels right and 40 down from the region's corner, in world units.
    scope.state.agentPos[0] = 96 * 50;
    scope.state.agentPos[1] = 9600 - 96 * 40;
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerRegion>(f, 0);
    CMapWindowCamera* cam = CameraOf(f);
    ASSERT_NE(layer, nullptr);
    scope.state.zoom = 2.0f;
    Tick(f, 0.25f);
    const GmMapVec c = cam->current;
    // The division is by the zoom of 2, which gives the visible size in map pixels; the checks
    // below halve it again for the distance from the centre.
    const float w = cam->viewSize.x / 2, h = cam->viewSize.y / 2;
    EXPECT_FLOAT_EQ(layer->view.view.x0, c.x - w / 2);
    EXPECT_FLOAT_EQ(layer->view.view.y0, c.y - h / 2);
    EXPECT_FLOAT_EQ(layer->view.view.x1, c.x + w / 2);
    EXPECT_FLOAT_EQ(layer->view.view.y1, c.y + h / 2);
    EXPECT_FLOAT_EQ(layer->view.player.x, cam->follow.x);
    EXPECT_FLOAT_EQ(layer->view.player.y, cam->follow.y);
    EXPECT_FLOAT_EQ(layer->view.player.x, 150.0f);  // region x0 100 + 50
    // Compared as a difference, because the view's clock may already have advanced while the
    // window opened.
    const float before = layer->view.time;
    Tick(f, 0.25f);
    EXPECT_FLOAT_EQ(layer->view.time - before, 0.25f);
    // The alliance holdings' event rebuilds the frontier.
    const u32 builds = F().frontierBuilds;
    // The count is taken just before the event, so builds made during opening do not matter.
    Send(f, 0x100000ca, nullptr);
    EXPECT_EQ(F().frontierBuilds, builds + 1);
    // Drawn through the map view's passes, the overlay after every layer.
    EXPECT_FALSE(Renders(f).empty());
    FrFrameDestroy(f);
}

TEST_F(MapLayerViews, QuestEventsFollowTheActiveQuest) {
    scope.state.bounds = {0, 0, 19200, 9600};
    // One event and the quest the view should show after it. Steps in a case build on each other.
    struct Step {
        u32 event;
        u32 quest;
        float x, y;
        i32 shown;  // the view's quest after the event
    };
    struct Case {
        const char* name;
        u32 active;
        std::vector<Step> steps;
    };
    // In "none active", quest 4 is shown, 5 replaces it, a removal of 4 is ignored because 5 is
    // shown, and a removal of 5 leaves -1. In "another ignored", events for 3 change nothing while
    // 7 is shown or after it was cleared. The last case sends an event next to the quest ones and
    // expects quest 7 to stay.
    const Case cases[] = {
        {"none active", 0, {{0x10000147, 4, 960, 9600 - 960, 4}, {0x1000014a, 5, 0, 0, 5}, {0x1000014b, 4, 0, 0, 5},
                            {0x1000014b, 5, 0, 0, -1}}},
        {"another ignored", 7, {{0x10000147, 7, 960, 9600 - 960, 7}, {0x1000014c, 3, 0, 0, 7}, {0x1000014d, 7, 0, 0, 7},
                                {0x10000149, 0, 0, 0, -1}, {0x1000014c, 3, 0, 0, -1}}},
        {"not a quest event", 0, {{0x10000148, 4, 0, 0, 7}}},
    };
    for (const Case& c : cases) {
        F().activeQuest = c.active;
        // 10 pixels right and 20 down. The steps use 10 and 10, so the start position and an
        // event's position cannot be confused.
        F().activeAt[0] = 96 * 10;
        F().activeAt[1] = 9600 - 96 * 20;
        FrHandle f = Open();
        auto* layer = LayerOf<CMapLayerRegion>(f, 0);
        ASSERT_NE(layer, nullptr);
        const GmMapRectU& region = CameraOf(f)->region;
        if (c.active) {
            // Shown from the start at the active quest's map pixel.
            EXPECT_EQ(layer->view.quest, i32(c.active)) << c.name;
            EXPECT_FLOAT_EQ(layer->view.markers[1].point.x, float(region.x0) + 10) << c.name;
            EXPECT_FLOAT_EQ(layer->view.markers[1].point.y, float(region.y0) + 20) << c.name;
        } else {
            EXPECT_EQ(layer->view.quest, -1) << c.name;
            // Puts quest 7 in by hand, so the unrelated event has something it could wrongly
            // clear.
            GmMapViewSetQuest(&layer->view, 7, {GM_MAP_UNSET, GM_MAP_UNSET}, {1, 1});
        }
        for (const Step& s : c.steps) {
            // Word 0 holds the quest, words 1 and 2 the position and word 5 a map. The floats are
            // copied in as bits, since assigning them to u32 words would convert them.
            u32 data[6] = {s.quest, 0, 0, 0, 0, GM_MAP_NONE};
            std::memcpy(&data[1], &s.x, 4);
            std::memcpy(&data[2], &s.y, 4);
            Send(f, s.event, data);
            EXPECT_EQ(layer->view.quest, s.shown) << c.name << " event " << std::hex << s.event;
            // The position is checked for steps that carry one and whose quest is the one shown.
            if (s.shown == i32(s.quest) && s.x == 960) {
                EXPECT_FLOAT_EQ(layer->view.markers[1].point.x, float(region.x0) + 10) << c.name;
                EXPECT_FLOAT_EQ(layer->view.markers[1].point.y, float(region.y0) + 10) << c.name;
            }
        }
        // A quest at the no-position value keeps it.
        const float none = GM_MAP_UNSET;
        // Uses the active quest where there is one and otherwise an arbitrary 8, so the event
        // applies in every case.
        u32 data[6] = {c.active ? c.active : 8u, 0, 0, 0, 0, GM_MAP_NONE};
        std::memcpy(&data[1], &none, 4);
        std::memcpy(&data[2], &none, 4);
        Send(f, 0x10000147, data);
        // The value comes through exactly; converting it to a map pixel like a real position would
        // change it.
        EXPECT_EQ(layer->view.markers[1].point.x, GM_MAP_UNSET) << c.name;
        Send(f, 0x10000147, nullptr);  // no data: nothing
        FrFrameDestroy(f);
    }
}

// What reaches a frame subscribed to the selection event.
std::vector<std::vector<u32>>& Selections() {
    static std::vector<std::vector<u32>> s;
    return s;
}
// Copies the two words of each selection at once, as the event's data belongs to the sender.
// Attach and detach are answered here, and everything else goes to the default proc.
u32 SelectionListener(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == GM_MAP_EVENT_SELECT) {
        const auto* d = reinterpret_cast<const u32*>(wparam);
        Selections().push_back({d[0], d[1]});
        return 0;
    }
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// A vertex is six floats with the colour in the fourth. It is stored as raw bits, so it is copied
// out and not converted.
u32 ColourOf(const std::vector<float>& v, size_t vertex) {
    u32 c;
    std::memcpy(&c, &v[vertex * 6 + 3], 4);
    return c;
}

TEST_F(MapLayerViews, ObserverDotsTakeTheirClassColourHalfAndTheFocusRing) {
    scope.state.observing = 1;
    // One agent a class, in the classes' order, each at its own place.
    struct Want {
        u32 mask;
        u32 colour;  // from 0xFF806040
        float u0;
    };
    // The first three classes halve each colour channel and keep alpha: 0xFF806040 becomes
    // 0xFF403020. The fourth keeps the colour but uses the right half of the texture.
    const Want want[7] = {
        {0xFC0008, 0xFF403020, 0},   {0x140900, 0xFF403020, 0}, {0x40001, 0xFF403020, 0}, {0x1F8D0, 0xFF806040, 0.5f},
        {0x1F808, 0xFF806040, 0},    {0x5F900, 0xFF806040, 0},  {0x801, 0xFF806040, 0},
    };
    for (u32 i = 0; i < 7; ++i)
        F().dots[AgentId(20 - i)] = {want[i].mask, {float(960 * (i + 1)), 9600.0f - 480 * i}, 0xFF806040, true};
    scope.state.focusAgent = 17;  // the fourth class: the right half
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerObserver>(f, 2);
    ASSERT_NE(layer, nullptr);
    Tick(f, 0.1f);
    ASSERT_EQ(layer->agents.size(), 7u);
    // Seven quads of four vertices with six floats each.
    ASSERT_EQ(layer->vertices.size(), 7u * 4 * 6);
    // An observer's whole map opens at zoom 2.5.
    ASSERT_EQ(CameraOf(f)->GetZoom(), 2.5f);
    // Half a dot's size in map pixels: 7 / 2.5 = 2.8. Dividing by the zoom keeps the dot the same
    // size on screen.
    const float s = 7.0f / 2.5f;
    for (u32 i = 0; i < 7; ++i) {
        EXPECT_EQ(layer->agents[i], AgentId(20 - i));
        const float* v = &layer->vertices[i * 24];
        // Map pixel (10 (i + 1), 5 i) in graphics space.
        const float x = 10.0f * float(i + 1), y = -5.0f * float(i);
        // Corners in the order top left, top right, bottom left, bottom right. There is no region
        // offset in x and y, as the whole map starts at pixel 0.
        const float corners[4][4] = {{x - s, y + s, want[i].u0, 0},
                                     {x + s, y + s, want[i].u0 + 0.5f, 0},
                                     {x - s, y - s, want[i].u0, 0.484375f},
                                     {x + s, y - s, want[i].u0 + 0.5f, 0.484375f}};
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(v[k * 6 + 0], corners[k][0]) << "class " << i << " vertex " << k;
            EXPECT_FLOAT_EQ(v[k * 6 + 1], corners[k][1]) << "class " << i << " vertex " << k;
            EXPECT_FLOAT_EQ(v[k * 6 + 4], corners[k][2]) << "class " << i << " vertex " << k;
            EXPECT_FLOAT_EQ(v[k * 6 + 5], corners[k][3]) << "class " << i << " vertex " << k;
            EXPECT_EQ(ColourOf(layer->vertices, i * 4 + k), want[i].colour) << "class " << i;
        }
    }
    ASSERT_NE(layer->ring, nullptr);
    const frtest::RecModel* ring = ModelOf(layer->ring);
    EXPECT_EQ(std::vector<u8>(ring->colour, ring->colour + 4), (std::vector<u8>{0x00, 0xFF, 0xFF, 0xFF}));
    // The ring sits on the focused dot, three dots wide.
    EXPECT_FLOAT_EQ(ring->world.m[3][0], 40.0f);
    EXPECT_FLOAT_EQ(ring->world.m[3][1], -15.0f);
    EXPECT_FLOAT_EQ(ring->world.m[0][0], 3 * s);
    // Focus on nobody drawn: the ring goes clear.
    scope.state.focusAgent = 99;
    Tick(f, 0.1f);
    // The ring's model stays and loses its alpha, so the pointer taken above is still in use here.
    EXPECT_EQ(ring->colour[3], 0);
    // Dots and ring go out in one call, bound to the view.
    const std::vector<std::string> renders = Renders(f, layer);
    EXPECT_EQ(renders.size(), 1u);
    EXPECT_TRUE(ModelOf(layer->dotModel)->hasView);
    FrFrameDestroy(f);
}

TEST_F(MapLayerViews, ClickOnADotSelectsItsAgentAndTheNextFocusEventKeepsTheCamera) {
    scope.state.observing = 1;
    // Subscribed before any click, so the listener sees each selection the window sends.
    const FrHandle listener = FrFrameCreate(view, 0, 41, SelectionListener, 0, nullptr);
    FrFrameSubscribe(listener, GM_MAP_EVENT_SELECT);
    Selections().clear();
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerObserver>(f, 2);
    CMapWindowCamera* cam = CameraOf(f);
    ASSERT_NE(layer, nullptr);
    // Agent 7 under the frame point (0.25, -0.25), agent 8 two pixels off it.
    const GmMapVec under = GmMapFramePointToPixel(cam, 0.25f, -0.25f);
    const GmMapVec w7 = GmMapPixelToWorld(cam, under);
    // A dot reaches 2.8 pixels from its centre at zoom 2.5, so agent 8 also covers the point, and
    // the pick has to prefer agent 7.
    const GmMapVec w8 = GmMapPixelToWorld(cam, {under.x + 2, under.y});
    F().dots[7] = {0x801, {w7.x, w7.y}, 0xFFFFFFFF, true};
    F().dots[8] = {0x801, {w8.x, w8.y}, 0xFFFFFFFF, true};
    scope.state.agentLive = true;
    Tick(f, 0.1f);
    EXPECT_EQ(layer->Pick(0.25f, -0.25f), 7u);
    // Nothing live: nothing picked.
    scope.state.agentLive = false;
    EXPECT_EQ(layer->Pick(0.25f, -0.25f), 0u);
    scope.state.agentLive = true;
    // The single click sends 6 and the double click 3, each with the agent as the second word.
    for (u32 doubleClick : {0u, 1u}) {
        FrMouseMsg m{0, doubleClick, 0.25f, -0.25f, 1, 1, 0};
        Send(f, FR_MSG_MOUSE_DOWN, &m);
        Send(f, FR_MSG_MOUSE_UP, &m);
    }
    EXPECT_EQ(Selections(), (std::vector<std::vector<u32>>{{6, 7}, {3, 7}}));
    // A click far from any dot selects nothing.
    FrMouseMsg away{0, 0, -0.9f, 0.9f, 1, 1, 0};
    Send(f, FR_MSG_MOUSE_DOWN, &away);
    Send(f, FR_MSG_MOUSE_UP, &away);
    EXPECT_EQ(Selections().size(), 2u);
    // The focus change the click caused leaves the camera; the next one,
    // from elsewhere, recentres it on the focused agent.
    scope.state.focusAgent = 7;
    // Map pixel (150, 80), away from where the camera stands now.
    scope.state.agentPos[0] = 96 * 150;
    scope.state.agentPos[1] = 9600 - 96 * 80;
    const GmMapVec before = cam->target;
    // The first focus event is taken as the answer to the click and leaves the target alone. The
    // second finds that mark used up and moves it.
    Send(f, GM_MAP_EVENT_FOCUS, nullptr);
    EXPECT_EQ(cam->target.x, before.x);
    EXPECT_EQ(cam->target.y, before.y);
    Send(f, GM_MAP_EVENT_FOCUS, nullptr);
    // The expected centre passes through the camera's own clamp, since a target near the border is
    // held back from it.
    const GmMapVec want = GmMapClampCentre(cam, {150, 80});
    EXPECT_FLOAT_EQ(cam->target.x, want.x);
    EXPECT_FLOAT_EQ(cam->target.y, want.y);
    // Without this the two checks above would also pass if the clamped centre happened to equal
    // the old target.
    EXPECT_FALSE(cam->target.x == before.x && cam->target.y == before.y);
    FrFrameDestroy(f);
    FrFrameDestroy(listener);
}

// The world point under frame point (u, v) of the window's camera.
GmMapVec WorldUnder(FrHandle f, float u, float v) {
    // Depends on the current pan and zoom, so it has to be called once the window is open and
    // before the camera moves.
    CMapWindowCamera* cam = CameraOf(f);
    return GmMapPixelToWorld(cam, GmMapFramePointToPixel(cam, u, v));
}

// The pointer over a dot or a marker shows its name or label as the
// window's tip; over another it shows that one's; over one without a label,
// or over nothing, the tip goes, and it does not come back for the same item.
TEST_F(MapLayerViews, HoveredDotsAndMarkersShowTheirNamesAsTips) {
    // Numbers used as agent ids in one pass and as marker numbers in the other. kC has an empty
    // name and is expected to count as no hover at all.
    enum Item : u32 { kNone = 0, kA = 7, kB = 8, kC = 9 };
    struct Step {
        float u, v;
        u32 hovered;
        bool tip;
    };
    // Covers moving within one item, from one item to another, onto the unnamed item, back again,
    // and onto empty map, including from nothing to the unnamed one.
    const Step steps[] = {
        {0.25f, -0.25f, kA, true},  {0.26f, -0.25f, kA, true}, {-0.5f, 0.5f, kB, true},
        {0.5f, 0.5f, kNone, false}, {0.25f, -0.25f, kA, true}, {-0.9f, -0.9f, kNone, false},
        {0.5f, 0.5f, kNone, false}, {-0.5f, 0.5f, kB, true},
    };
    for (const bool observer : {false, true}) {
        SCOPED_TRACE(observer ? "dots" : "markers");
        scope.state.observing = observer ? 1 : 0;
        scope.state.agentLive = true;
        F().dots.clear();
        F().markers.clear();
        FrHandle f = Open();
        CMapLayer* layer = LayerOf<CMapLayer>(f, observer ? 2 : 1);
        ASSERT_NE(layer, nullptr);
        // Placed by frame point after opening, so the same step table fits both passes although
        // their cameras differ.
        const GmMapVec a = WorldUnder(f, 0.25f, -0.25f), b = WorldUnder(f, -0.5f, 0.5f), c = WorldUnder(f, 0.5f, 0.5f);
        const struct {
            u32 item;
            GmMapVec at;
            const char16_t* name;
        } items[] = {{kA, a, u"Aldo"}, {kB, b, u"Brenn"}, {kC, c, u""}};
        for (const auto& it : items) {
            if (observer) {
                F().dots[it.item] = {0x801, {it.at.x, it.at.y}, 0xFFFFFFFF, true, it.name};
            } else {
                F().markers[it.item] = {{it.at.x, it.at.y}, 0, 1, 70000 + it.item, it.name};
                // The marker's number itself travels in the pointer argument. Markers are
                // announced one by one, while dots are picked up by the next update.
                Send(f, GM_MAP_EVENT_MARKER, reinterpret_cast<const void*>(uintptr_t(it.item)));
            }
        }
        // One update before the first move, so the observer layer has collected its dots.
        Tick(f, 0.1f);
        for (const Step& step : steps) {
            FrMouseMsg move{0, 0, step.u, step.v, 1, 0, 0};
            Send(f, FR_MSG_MOUSE_MOVE, &move);
            const u32 hovered = observer ? static_cast<CMapLayerObserver*>(layer)->hovered
                                         : static_cast<CMapLayerMarkers*>(layer)->hovered;
            EXPECT_EQ(hovered, step.hovered) << step.u << "," << step.v;
            EXPECT_EQ(FrFrameHasTip(f) != 0, step.tip) << step.u << "," << step.v;
        }
        FrFrameDestroy(f);
    }
    scope.state.observing = 0;
}

TEST_F(MapLayerViews, MarkersFillAtlasesOfSixteenCells) {
    // One more than an atlas holds, so the last marker opens a second one.
    for (u32 n = 1; n <= 17; ++n)
        F().markers[n] = {{float(96 * n), 9600.0f - 96 * n}, n == 3 ? 2u : 0u, 1, 70000 + n};
    // Empties the log, so the blits counted below come from opening the window.
    frtest::TakeRecLog();
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerMarkers>(f, 1);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->atlases.size(), 2u);
    EXPECT_EQ(layer->slots, 17u);
    // Entries are indexed by marker number, so 17 markers need 18 places, with place 0 unused.
    ASSERT_EQ(layer->entries.size(), 18u);
    // Keeps the destination of each blit, the word after "blt ", in the order the markers took
    // their slots.
    std::vector<std::string> blits;
    for (const std::string& line : frtest::TakeRecLog())
        if (line.rfind("blt ", 0) == 0)
            blits.push_back(line.substr(4, line.find(' ', 4) - 4));
    ASSERT_EQ(blits.size(), 17u);
    const std::string first = frtest::TextureOf(layer->atlases[0].texture)->label;
    const std::string second = frtest::TextureOf(layer->atlases[1].texture)->label;
    // Marker 6 holds slot 5: column 1, row 1 of the first atlas.
    EXPECT_EQ(blits[5], first + "@32,32");
    // Slot 15 is column 3, row 3, the last cell of 32 pixels in an atlas of 128.
    EXPECT_EQ(blits[15], first + "@96,96");
    EXPECT_EQ(blits[16], second + "@0,0");
    const frtest::RecTexture* atlas = frtest::TextureOf(layer->atlases[0].texture);
    EXPECT_EQ(atlas->format, FR_GR_FORMAT_ARGB8888);
    EXPECT_EQ(atlas->width, 128u);
    EXPECT_EQ(atlas->flags, 112u);
    Tick(f, 0.1f);
    ASSERT_NE(layer->model, nullptr);
    const frtest::RecModel* model = ModelOf(layer->model);
    ASSERT_EQ(model->geosets.size(), 2u);
    // The first atlas is full: 16 quads of four vertices with six floats, and six indices a quad
    // make 96. The second holds one quad.
    EXPECT_EQ(model->geosets[0]->vertices.size(), 64u * 6);
    EXPECT_EQ(model->geosets[1]->vertices.size(), 4u * 6);
    EXPECT_EQ(model->geosets[0]->indices.size(), 96u);
    EXPECT_EQ(model->layer, 6u);
    // Slot 5's quad: half size 16 at zoom 1 round the marker's map pixel,
    // texture corners of its cell.
    const float* q = &model->geosets[0]->vertices[5 * 24];
    const GmMapRectU& region = CameraOf(f)->region;
    // Marker 6 stands 6 pixels right and 6 down from the region's corner; y is negated for
    // graphics space.
    const float x = float(region.x0) + 6, y = -(float(region.y0) + 6);
    const float want[4][6] = {{x - 16, y + 16, 0, 0, 0.25f, 0.25f},
                              {x + 16, y + 16, 0, 0, 0.5f, 0.25f},
                              {x - 16, y - 16, 0, 0, 0.25f, 0.5f},
                              {x + 16, y - 16, 0, 0, 0.5f, 0.5f}};
    for (u32 k = 0; k < 4; ++k)
        for (u32 c : {0u, 1u, 4u, 5u})
            EXPECT_FLOAT_EQ(q[k * 6 + c], want[k][c]) << "vertex " << k << " field " << c;
    // A zoom change rebuilds the quads at the new size; a quiet update nothing.
    const u32 builds = layer->modelBuilds;
    Tick(f, 0.1f);
    EXPECT_EQ(layer->modelBuilds, builds);
    FrMouseMsg wheel{240, 0, 0, 0, 1, 0, 0};
    Send(f, FR_MSG_WHEEL, &wheel);
    Tick(f, 0.1f);
    EXPECT_EQ(layer->modelBuilds, builds + 1);
    const float h = 16.0f / CameraOf(f)->GetZoom();
    // Fetched again, because the rebuild may have replaced the model or its vertex array and the
    // old pointer with it.
    q = &ModelOf(layer->model)->geosets[0]->vertices[5 * 24];
    EXPECT_FLOAT_EQ(q[0], x - h);
    FrFrameDestroy(f);
}

TEST_F(MapLayerViews, MarkersShowByFlagWholeMapOrExploredCell) {
    // An explored grid of 8 x 8 cells of 32 pixels: only cell (3, 3) explored.
    F().exploredColumns = F().exploredRows = 8;
    // 64 cells at one bit each fill two words.
    F().exploredBits.SetCount(2);
    // Cell (3, 3) has bit 3 + 3 * 8 = 27, which lies in the first word.
    F().exploredBits[0] = 1u << (3 + 3 * 8);
    F().exploredBits[1] = 0;
    struct Case {
        const char* name;
        u32 flags;
        u32 observing;
        bool inExplored;
        bool shown;
    };
    // Bit 0 shows a marker anywhere, while flag value 2 alone does not. With no flag, an explored
    // cell or the whole map is enough.
    const Case cases[] = {
        {"flag bit 0", 1, 0, false, true},
        {"nothing", 2, 0, false, false},
        {"explored cell", 0, 0, true, true},
        {"whole map", 0, 1, false, true},
    };
    for (const Case& c : cases) {
        scope.state.observing = c.observing;
        // Map pixel (110, 110) lies in cell (3, 3) of the region's pixels.
        const GmMapVec world = c.inExplored ? GmMapVec{96 * 10, 9600 - 96 * 10} : GmMapVec{96 * 150, 9600 - 96 * 90};
        F().markers = {{4, {{world.x, world.y}, 0, c.flags, 70004}}};
        FrHandle f = Open();
        auto* layer = LayerOf<CMapLayerMarkers>(f, 1);
        ASSERT_NE(layer, nullptr) << c.name;
        ASSERT_EQ(layer->entries.size(), 5u) << c.name;
        EXPECT_EQ(layer->entries[4].shown != 0, c.shown) << c.name;
        Tick(f, 0.1f);
        ASSERT_NE(layer->model, nullptr) << c.name;
        // A hidden marker keeps its quad, drawn in white with alpha 0, so the first vertex can be
        // read in every case.
        EXPECT_EQ(ColourOf(ModelOf(layer->model)->geosets[0]->vertices, 0), c.shown ? 0xFFFFFFFFu : 0x00FFFFFFu)
            << c.name;
        FrFrameDestroy(f);
    }
    scope.state.observing = 0;
}

TEST_F(MapLayerViews, AVanishedMarkerKeepsItsSlotTransparentAndCannotBePicked) {
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerMarkers>(f, 1);
    ASSERT_NE(layer, nullptr);
    // The positions need the camera, so the markers are added after opening and announced by
    // event.
    const GmMapVec w = WorldUnder(f, 0.5f, 0.5f);
    const GmMapVec w2 = WorldUnder(f, -0.5f, 0.5f);
    F().markers[9] = {{w.x, w.y}, 0, 1, 70009};
    F().markers[12] = {{w2.x, w2.y}, 0, 1, 70012};
    Send(f, GM_MAP_EVENT_MARKER, reinterpret_cast<const void*>(uintptr_t(9)));
    Send(f, GM_MAP_EVENT_MARKER, reinterpret_cast<const void*>(uintptr_t(12)));
    // Numbers past the client's bound are not markers.
    Send(f, GM_MAP_EVENT_MARKER, reinterpret_cast<const void*>(uintptr_t(0xFFFFFFFFu)));
    Tick(f, 0.1f);
    // The highest number is 12, so there are 13 entries; the rejected number has not grown the
    // list.
    EXPECT_EQ(layer->entries.size(), 13u);
    EXPECT_EQ(layer->Pick(0.5f, 0.5f), 9u);
    // Clicks take the marker; only an observer's reach the server.
    FrMouseMsg m{0, 0, 0.5f, 0.5f, 1, 1, 0};
    Send(f, FR_MSG_MOUSE_DOWN, &m);
    Send(f, FR_MSG_MOUSE_UP, &m);
    // The same click is sent twice, first without and then with observing set, so the flag alone
    // decides whether it is passed on.
    EXPECT_TRUE(F().clicks.empty());
    scope.state.observing = 1;
    Send(f, FR_MSG_MOUSE_DOWN, &m);
    Send(f, FR_MSG_MOUSE_UP, &m);
    EXPECT_EQ(F().clicks, std::vector<u32>{9});
    scope.state.observing = 0;
    F().markers.erase(9);
    // The event names a marker the reader no longer finds. The entry stays with its id and is
    // marked as not shown.
    Send(f, GM_MAP_EVENT_MARKER, reinterpret_cast<const void*>(uintptr_t(9)));
    Tick(f, 0.1f);
    EXPECT_EQ(layer->entries[9].id, 9u);
    EXPECT_EQ(layer->entries[9].shown, 0u);
    EXPECT_EQ(layer->Pick(0.5f, 0.5f), 0u);
    EXPECT_EQ(layer->Pick(-0.5f, 0.5f), 12u);
    const std::vector<float>& v = ModelOf(layer->model)->geosets[0]->vertices;
    // Both quads are still there, the vanished marker's first.
    ASSERT_EQ(v.size(), 2u * 24);
    EXPECT_EQ(ColourOf(v, 0), 0x00FFFFFFu);
    // The corner at (-16, 16) shows a quad of half size 16 round (0, 0), where the vanished
    // marker's quad is moved.
    EXPECT_FLOAT_EQ(v[0] + 16, 0.0f);  // centred on the origin
    EXPECT_FLOAT_EQ(v[1] - 16, 0.0f);
    // A marker that comes back takes its old slot.
    F().markers[9] = {{w.x, w.y}, 0, 1, 70009};
    Send(f, GM_MAP_EVENT_MARKER, reinterpret_cast<const void*>(uintptr_t(9)));
    // Reuse keeps the slot count at 2; taking a new slot on each return would use up atlas cells.
    EXPECT_EQ(layer->entries[9].slot, 0u);
    EXPECT_EQ(layer->slots, 2u);
    FrFrameDestroy(f);
}

// A hovered marker with a label shows it as the window's tip, placed beside
// the pointer by its normalised point: ((u + 1) / 2 x view width + 32,
// (v - 1) / 2 x view height - 32); one without a label, or none, clears it.
TEST_F(MapLayerViews, HoveredMarkerTipSitsBesideThePointer) {
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerMarkers>(f, 1);
    ASSERT_NE(layer, nullptr);
    // Four points in different parts of the view, so both signs of u and v enter the placement.
    const struct {
        float u, v;
    } kPoints[] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.25f}};
    for (u32 n = 1; n <= 4; ++n) {
        const GmMapVec w = WorldUnder(f, kPoints[n - 1].u, kPoints[n - 1].v);
        // All four share one label, so the placement is what tells one tip from the next.
        F().markers[n] = {{w.x, w.y}, 0, 1, 70000 + n, u"Mill"};
        Send(f, GM_MAP_EVENT_MARKER, reinterpret_cast<const void*>(uintptr_t(n)));
    }
    const GmMapVec unlabelled = WorldUnder(f, 0, 0.5f);
    F().markers[5] = {{unlabelled.x, unlabelled.y}, 0, 1, 70005};
    Send(f, GM_MAP_EVENT_MARKER, reinterpret_cast<const void*>(uintptr_t(5)));
    Tick(f, 0.1f);
    const GmMapVec size = CameraOf(f)->viewSize;
    ASSERT_GT(size.x, 0);
    for (const auto& p : kPoints) {
        SCOPED_TRACE(std::to_string(p.u) + ", " + std::to_string(p.v));
        FrMouseMsg m{0, 0, p.u, p.v, 1, 0, 0};
        // Calls the layer directly, without the window's own mouse handling in between.
        layer->OnHover(&m);
        ASSERT_TRUE(FrFrameHasTip(f));
        u32 anchor = 0, align = 0;
        FrPoint offset{};
        ASSERT_TRUE(FrFrameGetTipPlacement(f, &anchor, &align, &offset));
        EXPECT_EQ(anchor, 10u);
        EXPECT_EQ(align, 10u);
        // For the point (0.5, 0.5) this is 0.75 of the width plus 32, and in y minus a quarter of
        // the height minus 32.
        EXPECT_FLOAT_EQ(offset.x, (p.u + 1) / 2 * size.x + 32);
        EXPECT_FLOAT_EQ(offset.y, (p.v - 1) / 2 * size.y - 32);
    }
    FrMouseMsg m{0, 0, 0, 0.5f, 1, 0, 0};
    layer->OnHover(&m);
    EXPECT_FALSE(FrFrameHasTip(f)) << "a marker without a label";
    // Brings a tip back first, so the last check watches a tip being cleared and not one that was
    // already gone.
    m = {0, 0, 0.5f, 0.5f, 1, 0, 0};
    layer->OnHover(&m);
    EXPECT_TRUE(FrFrameHasTip(f));
    m = {0, 0, -0.9f, 0.9f, 1, 0, 0};
    layer->OnHover(&m);
    EXPECT_FALSE(FrFrameHasTip(f)) << "nothing under the pointer";
    FrFrameDestroy(f);
}

TEST_F(MapLayerViews, AFocusedMarkerTheClientLostGetsNoHighlight) {
    F().markers[3] = {{96 * 20, 9600 - 96 * 10}, 0, 1, 70003};
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerMarkers>(f, 1);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->highlight, nullptr);
    // Set after the window is open; the next update reads it through the window's readers.
    F().focusMarker = 3;
    Tick(f, 0.1f);
    EXPECT_TRUE(layer->highlightOn);
    const GmMapRectU& region = CameraOf(f)->region;
    EXPECT_FLOAT_EQ(ModelOf(layer->highlight)->world.m[3][0], float(region.x0) + 20);
    // The highlight's scale is divided by the zoom, so it covers the same 32 units on screen at
    // any zoom.
    EXPECT_FLOAT_EQ(ModelOf(layer->highlight)->world.m[0][0], 32.0f / CameraOf(f)->GetZoom());
    std::vector<std::string> renders = Renders(f, layer);
    ASSERT_EQ(renders.size(), 1u);
    // The agent view still points at a marker the client removed.
    F().markers.clear();
    Send(f, GM_MAP_EVENT_MARKER, reinterpret_cast<const void*>(uintptr_t(3)));
    Tick(f, 0.1f);
    EXPECT_FALSE(layer->highlightOn);
    renders = Renders(f, layer);
    ASSERT_EQ(renders.size(), 1u);  // the transparent atlas only
    // Each drawn model adds a label after a space, so two spaces mean a single model; the
    // highlight would add a third.
    EXPECT_EQ(std::count(renders[0].begin(), renders[0].end(), ' '), 2) << renders[0];
    FrFrameDestroy(f);
}

// The window with its flag layer: in a mission, with heroes.
const GmMapWindowOps kFlagOps = {
    [] { return 0u; },
    [](float, float) {},
    [] { return false; },
    [] { return true; },
    [](u32, float out[3]) {
        out[0] = 0;
        out[1] = 1;
        out[2] = 0;
    },
    GmMapLayerCreate,
};

TEST_F(MapLayerViews, FlagsFollowTheirEventsAndTurnNearShownMarkers) {
    // Installed before the window is created, so its layers are built under these operations, and
    // taken out again at the end of the test.
    GmMapWindowSetOps(&kFlagOps);
    // The flag layer takes index 1 in this mission setup, where other tests find the marker layer.
    scope.state.instanceType = 1;
    F().heroes = {31};
    F().partyFlag[0] = 960;
    F().partyFlag[1] = 9600 - 960;
    // The distance is the root of 300 * 300 + 200 * 200, about 360.6.
    F().markers[2] = {{960 + 300, 9600 - 960 - 200}, 0, 1, 70002};  // 360 units from the party flag
    FrHandle f = Open();
    auto* layer = LayerOf<CMapLayerHeroFlags>(f, 1);
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->material, nullptr);
    const GmMapRectU& region = CameraOf(f)->region;
    // The party flag near a shown marker: the lower half of its cell.
    const auto uvOf = [&](u32 entry) {
        // Texture coordinates of the first and the last vertex: fields 4 and 5 of vertex 0, and of
        // vertex 3, which starts at 18. Together they span the flag's cell.
        const std::vector<float>& v = ModelOf(layer->entries[entry].model)->geosets.at(0)->vertices;
        return std::vector<float>{v[4], v[5], v[22], v[23]};
    };
    EXPECT_EQ(uvOf(0), (std::vector<float>{0, 0.5f, 0.25f, 1}));
    EXPECT_EQ(ModelOf(layer->entries[0].model)->visible, 1u);
    EXPECT_FLOAT_EQ(ModelOf(layer->entries[0].model)->world.m[3][0], float(region.x0) + 10);
    EXPECT_FLOAT_EQ(ModelOf(layer->entries[0].model)->world.m[3][1], -(float(region.y0) + 10));
    // Entry 0 is the party's; the hero entries stay hidden because the reader gave no position for
    // them.
    for (u32 i = 1; i < 4; ++i)
        EXPECT_EQ(ModelOf(layer->entries[i].model)->visible, 0u) << i;
    struct Step {
        const char* name;
        u32 event;
        u32 agent;
        float x, y;
        u32 entry;  // the entry that moved; 9: none
        std::vector<float> uv;
    };
    // Each entry has its own quarter of the texture in u, so entry 2 starts at 0.5. Hero 31 is
    // first in the list and moves entry 1. Agent 77 is not listed and takes the entry after the
    // one listed hero. The party goes to 100 units from the marker and turns to the lower half,
    // then far away and back to the upper.
    const Step steps[] = {
        {"the hero", 0x1000009d, 31, 96 * 50, 9600 - 96 * 50, 1, {0.25f, 0, 0.5f, 0.5f}},
        {"an agent outside the list", 0x1000009d, 77, 96 * 60, 9600 - 96 * 60, 2, {0.5f, 0, 0.75f, 0.5f}},
        {"the party, beside the marker", 0x1000009e, 0, 960 + 300 + 100, 9600 - 960 - 200, 0, {0, 0.5f, 0.25f, 1}},
        {"the party, away from it", 0x1000009e, 0, 96 * 70, 9600 - 96 * 70, 0, {0, 0, 0.25f, 0.5f}},
    };
    for (const Step& s : steps) {
        u32 data[3] = {s.agent, 0, 0};
        const float xy[2] = {s.x, s.y};
        // The party's event starts with the position, the hero's with the agent id and the
        // position after it.
        if (s.event == 0x1000009e)
            std::memcpy(data, xy, sizeof xy);
        else
            std::memcpy(data + 1, xy, sizeof xy);
        Send(f, s.event, data);
        EXPECT_EQ(layer->entries[s.entry].at.x, s.x) << s.name;
        EXPECT_EQ(ModelOf(layer->entries[s.entry].model)->visible, 1u) << s.name;
        EXPECT_EQ(uvOf(s.entry), s.uv) << s.name;
    }
    // With a fourth hero's place past the three entries nothing changes.
    F().heroes = {31, 32, 33};
    u32 fourth[3] = {34, 0, 0};
    const float far[2] = {96 * 80, 9600 - 96 * 80};
    std::memcpy(fourth + 1, far, sizeof far);
    // Positions are saved before the event, so the check covers every entry and not just the last.
    GmMapVec before[4];
    for (u32 i = 0; i < 4; ++i)
        before[i] = layer->entries[i].at;
    Send(f, 0x1000009d, fourth);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(layer->entries[i].at.x, before[i].x) << i;
    // The no-position value hides the flag.
    const float none[2] = {GM_MAP_UNSET, GM_MAP_UNSET};
    // The party's flag goes away while the hero entries stay placed, which the draw count at the
    // end relies on.
    Send(f, 0x1000009e, none);
    EXPECT_EQ(ModelOf(layer->entries[0].model)->visible, 0u);
    // Zooming keeps the flags one size on screen.
    FrMouseMsg wheel{240, 0, 0, 0, 1, 0, 0};
    Send(f, FR_MSG_WHEEL, &wheel);
    // A scale of one over the zoom cancels the camera's magnification.
    EXPECT_FLOAT_EQ(ModelOf(layer->entries[1].model)->world.m[0][0], 1.0f / CameraOf(f)->GetZoom());
    // Only the placed flags are drawn.
    const std::vector<std::string> renders = Renders(f, layer);
    ASSERT_EQ(renders.size(), 1u);
    // Three spaces stand for two models, the flags of entries 1 and 2.
    EXPECT_EQ(std::count(renders[0].begin(), renders[0].end(), ' '), 3) << renders[0];
    FrFrameDestroy(f);
    // The operations are global, so they are cleared here for the tests that follow.
    GmMapWindowSetOps(nullptr);
}

}  // namespace gmmaplayerviewstest
