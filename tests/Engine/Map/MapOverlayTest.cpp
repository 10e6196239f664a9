// Map overlays on a recording map: creation and setters, what a render
// draws and rebuilds, the opacity pulse, the layer texture matrices against
// a numpy composition, ground and prop geometry, and the release of
// everything an overlay holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrMatProgram.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/PrSeam.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Map/MapFrameKit.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace MapOverlayTest {

using maptest::FrameMap;

// What the terrain and prop geometry seams were asked.
struct Asked {
    // Centre x, centre y and radius of each request. The number of entries also tells how often
    // circles were rebuilt.
    std::vector<std::vector<float>> circles;
    // Eight floats a request: x and y of the four corners, in the order given.
    std::vector<std::vector<float>> quads;
    std::vector<std::vector<float>> surfaces;  // x, y, altitude, radius
    HandleRecord* surfaceModel = nullptr;
    bool none = false;  // the ground has no triangles there
    u32 planeProp = MAP_PROP_NONE;
    std::vector<GrIdObject*> made;  // every geoset handed out, held here too
};

// A function static, because the seams are plain function pointers. Their lambdas capture nothing
// and so cannot reach the fixture.
Asked& Seen() {
    static Asked a;
    return a;
}

// A new triangle geoset, which the test keeps an eye on.
HandleRecord* Triangle() {
    // The handle goes to the caller, while the extra reference stays in made. Once the overlay has
    // let go, the count is exactly 1, which TearDown checks for each geoset.
    float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    u16 i[3] = {0, 1, 2};
    HandleRecord* g = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, i, 0);
    GrIdObject* object = GrIdFromHandle(GR_ID_GEOSET, g);
    object->AddRef();
    Seen().made.push_back(object);
    return g;
}

// Stands in for the terrain's answer: the handle passed in is closed, or skipped if null, and a
// new one takes its place. With none set the result is null with key 0, and both outcomes report a
// change.
void Replace(HandleRecord** geoset, u32* key, u32* changed) {
    HandleCloseSafe(*geoset);
    *geoset = Seen().none ? nullptr : Triangle();
    *key = *geoset ? 1 : 0;
    *changed = 1;
}

// Runs the real overlay code against recorders for terrain, path and prop geometry. Every overlay
// made through Circle or Rect belongs to overlays_, and TearDown checks that closing them leaves
// no model, material or geoset reference behind.
class MapOverlayTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrStartup();
        Create();
        Seen() = Asked{};
        // The map is made with the kit's own rows, and the recorders go in afterwards. The terrain
        // and path tables are copied before a function in them is replaced, so the kit's tables
        // stay as they are for other tests.
        map_ = std::make_unique<FrameMap>();
        rows_ = maptest::FrameRows();
        terrain_ = *rows_.terrain;
        terrain_.overlayCircle = [](TerrainObject*, const float c[3], HandleRecord** g, u32* key, u32* changed) {
            Seen().circles.push_back({c[0], c[1], c[2]});
            Replace(g, key, changed);
        };
        terrain_.overlayQuad = [](TerrainObject*, const Vec2 q[4], HandleRecord** g, u32* key, u32* changed) {
            std::vector<float> corners;
            for (u32 i = 0; i < 4; ++i)
                corners.insert(corners.end(), {q[i].x, q[i].y});
            Seen().quads.push_back(corners);
            Replace(g, key, changed);
        };
        rows_.terrain = &terrain_;
        // Only getProp is filled in, so a plane's prop is the one path query an overlay can make
        // here. Plane 3 is the only plane that can have a prop.
        pathQueries_ = {};
        pathQueries_.getProp = [](const PathContext*, u32 plane, u32* index, u32* ordinal) {
            *index = plane == 3 ? Seen().planeProp : MAP_PROP_NONE;
            *ordinal = 1;
        };
        path_ = *rows_.path;
        path_.queries = &pathQueries_;
        rows_.path = &path_;
        MapDataSetComponentOps(&rows_);
        // The real overlay operations in the frame.
        neighbours_ = maptest::FrameNeighbours();
        neighbours_.overlaysInvalidate = nullptr;
        neighbours_.overlaysRender = nullptr;
        MapSetNeighbours(&neighbours_);
        model_ = PropModel();
        model_.surfaceGeometry = [](HModel model, const float p[3], float radius) {
            Seen().surfaces.push_back({p[0], p[1], p[2], radius});
            Seen().surfaceModel = model;
            return Triangle();
        };
        PropModelInstall(&model_);
        // Each texture has its own colour, so the three have different contents.
        for (u32 i = 0; i < 3; ++i)
            textures_[i] = GrBuildColorTexture(0xFF102030u + i);
        // Counted after the map and the textures exist, so that any difference in TearDown comes
        // from the overlays.
        startModels_ = GrModelLiveCount();
        startMaterials_ = GrMaterialLiveCount();
    }
    // The order matters: a map with an overlay still open cannot be freed, so the overlays go
    // first. The counts are then checked before the geosets, the textures and the map are given
    // up.
    void TearDown() override {
        for (HandleRecord* h : overlays_)
            HandleClose(h);
        overlays_.clear();
        EXPECT_EQ(GrModelLiveCount(), startModels_);
        EXPECT_EQ(GrMaterialLiveCount(), startMaterials_);
        for (GrIdObject* g : Seen().made) {
            EXPECT_EQ(g->RefCount(), 1u) << "a geoset the overlay still holds";
            g->Release();
        }
        Seen() = Asked{};
        for (HandleRecord* t : textures_)
            HandleClose(t);
        PropModelInstall(nullptr);
        map_.reset();
        GrTest::TearDown();
    }

    MapObject* Map() { return map_->map(); }
    // Makes one layer for each flag word, layer i using textures_[i], so at most three layers are
    // possible. The default is one plain layer.
    HandleRecord* Circle(float radius, std::vector<u32> flags = {0}) {
        overlays_.push_back(MapOverlayCreateCircle(radius, u32(flags.size()), textures_, flags.data()));
        return overlays_.back();
    }
    HandleRecord* Rect(const MapOverlayRect& r, std::vector<u32> flags = {0}) {
        overlays_.push_back(MapOverlayCreateRect(r, u32(flags.size()), textures_, flags.data()));
        return overlays_.back();
    }
    // Also takes the handle out of overlays_, or TearDown would close it a second time.
    void Close(HandleRecord* h) {
        HandleClose(h);
        std::erase(overlays_, h);
    }
    // The last two arguments are the direction, (0, 1) by default, which leaves a shape unturned.
    static void Place(HandleRecord* h, float x, float y, u32 plane = 0, float c = 0, float a = 1) {
        const float direction[2] = {c, a};
        MapOverlaySetPosition(h, {x, y, plane, nullptr}, direction);
    }
    // Red, green and blue are the same in every test, 0xC86432 together; only alpha varies.
    static void Colour(HandleRecord* h, u8 alpha) { MapOverlaySetColour(h, {200, 100, 50, alpha}); }
    // The seconds move the map's overlay clock on before drawing. The handles returned are the
    // overlays' own models, so they are not to be closed.
    std::vector<HandleRecord*> Render(float seconds = 0) {
        TArray<HandleRecord*> list;
        MapOverlaysRender(Map(), seconds, &list);
        return std::vector<HandleRecord*>(list.Ptr(), list.Ptr() + list.Count());
    }
    // The colour has alpha in its top byte, then red, green and blue.
    static u32 PartColour(HandleRecord* model) { return GrModelFromHandle(model)->parts[0].color; }

    std::unique_ptr<FrameMap> map_;
    MapComponentOps rows_{};
    MapTerrainOps terrain_{};
    MapPathOps path_{};
    MapPathQueryOps pathQueries_{};
    MapNeighbours neighbours_{};
    PropModelOps model_{};
    HandleRecord* textures_[3] = {};
    std::vector<HandleRecord*> overlays_;
    u32 startModels_ = 0, startMaterials_ = 0;
};

// The radius is at least 1, and for a rectangle it is half the diagonal: 6 by 8 has a diagonal of
// 10 and so gives 5. The texture scale is one over the size, 1/16 for a circle of radius 8. In the
// rectangle's second component it is negative, -1/8 for a height of 8.
TEST_F(MapOverlayTest, ShapesAndTheirTextureScale) {
    struct Case {
        const char* name;
        float radius;  // 0: the rectangle
        MapOverlayRect rect;
        float wantRadius;
        MapOverlayRect wantExtent;
        float scale[2];
    } cases[] = {
        {"radius 0.3 becomes 1", 0.3f, {}, 1.0f, {-1, -1, 1, 1}, {0.5f, 0.5f}},
        {"radius 8", 8.0f, {}, 8.0f, {-8, -8, 8, 8}, {0.0625f, 0.0625f}},
        {"a 6 x 8 rectangle", 0, {-1, -2, 5, 6}, 5.0f, {-1, -2, 5, 6}, {1.0f / 6, -0.125f}},
    };
    for (const Case& c : cases) {
        // A radius of 0 in the table selects the rectangle.
        HandleRecord* h = c.radius ? Circle(c.radius) : Rect(c.rect);
        const MapOverlay* o = MapOverlayFromHandle(h);
        EXPECT_EQ(o->radius, c.wantRadius) << c.name;
        EXPECT_EQ(o->extent.x0, c.wantExtent.x0) << c.name;
        EXPECT_EQ(o->extent.y1, c.wantExtent.y1) << c.name;
        EXPECT_FLOAT_EQ(o->textureScale[0], c.scale[0]) << c.name;
        EXPECT_FLOAT_EQ(o->textureScale[1], c.scale[1]) << c.name;
        EXPECT_EQ((o->flags & MAP_OVERLAY_CIRCLE) != 0, c.radius != 0) << c.name;
        EXPECT_EQ(o->scaleFactor, 1.0f) << c.name;
        // The default spin rate, pi / 4, is stored even though this layer has no spin flag.
        EXPECT_EQ(o->layers[0].params[MAP_OVERLAY_SPIN_RATE], 0.7853982f) << c.name;
    }
    // Switching shapes keeps the handle.
    HandleRecord* h = overlays_[0];
    // This was the circle of radius 1. The 3 by 4 rectangle has a diagonal of 5, so the radius
    // becomes 2.5 and the circle flag goes.
    MapOverlaySetRect(h, {0, 0, 3, 4});
    EXPECT_EQ(MapOverlayFromHandle(h)->radius, 2.5f);
    EXPECT_FALSE(MapOverlayFromHandle(h)->flags & MAP_OVERLAY_CIRCLE);
    MapOverlaySetRadius(h, 4);
    EXPECT_TRUE(MapOverlayFromHandle(h)->flags & MAP_OVERLAY_CIRCLE);
    MapOverlaySetTextureScale(h, 0.5f);
    // The factor stored is the reciprocal of the scale that was set: 0.5 gives 2.
    EXPECT_EQ(MapOverlayFromHandle(h)->scaleFactor, 2.0f);
    // The textures come back as new references.
    HandleRecord* t = MapOverlayGetTexture(overlays_[2], 0);
    // Compares the records behind the handles, since the new reference may be a different handle.
    // It belongs to the caller and is closed below.
    EXPECT_EQ(HandleLookup(t, HandleKey("grtx")), HandleLookup(textures_[0], HandleKey("grtx")));
    HandleClose(t);
}

TEST_F(MapOverlayTest, WhatARenderDrawsAndRebuilds) {
    HandleRecord* a = Circle(10);
    HandleRecord* b = Circle(20);
    Place(a, 100, 200);
    Place(b, -50, 0);
    // Created with alpha 0: neither drawn nor built.
    EXPECT_TRUE(Render().empty());
    EXPECT_TRUE(Seen().circles.empty());

    Colour(a, 255);
    std::vector<HandleRecord*> drawn = Render();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], MapOverlayFromHandle(a)->model);
    ASSERT_EQ(Seen().circles.size(), 1u);
    EXPECT_EQ(Seen().circles[0], (std::vector<float>{100, 200, 10}));
    // 200, 100 and 50 are 0xC8, 0x64 and 0x32, below an alpha of 255.
    EXPECT_EQ(PartColour(drawn[0]), 0xFFC86432u);

    // The steps build on each other: each starts from the state the one before it left, so they
    // cannot be reordered or run alone. A change to a hidden overlay is remembered and costs one
    // rebuild when it is shown, while alpha alone never costs one.
    struct Step {
        const char* name;
        std::function<void()> change;
        u32 drawn;
        u32 rebuilt;  // circles asked for
    } steps[] = {
        {"nothing changed", [] {}, 1, 0},
        {"b shown", [&] { Colour(b, 128); }, 2, 1},
        {"the same position again", [&] { Place(a, 100, 200); }, 2, 0},
        {"a moved", [&] { Place(a, 101, 200); }, 2, 1},
        {"a turned", [&] { Place(a, 101, 200, 0, 1, 0); }, 2, 1},
        {"a hidden", [&] { MapOverlayHide(a); }, 1, 0},
        {"a hidden and moved: not rebuilt", [&] { Place(a, 102, 200); }, 1, 0},
        {"a shown: rebuilt now", [&] { MapOverlayShow(a); }, 2, 1},
        {"a at alpha 0", [&] { MapOverlaySetAlpha(a, 0); }, 1, 0},
        {"a back at alpha 9", [&] { MapOverlaySetAlpha(a, 9); }, 2, 0},
        {"the camera changed: every drawn overlay",
         [&] {
             // With a at alpha 0 the camera's change rebuilds only b. The next step brings a back
             // and expects no rebuild, because the render in between used the change up. This
             // differs from a move while hidden, which waits for its overlay.
             MapOverlaySetAlpha(a, 0);
             MapOverlaysInvalidate(Map());
         },
         1, 1},
        {"the camera's change is spent", [&] { MapOverlaySetAlpha(a, 9); }, 2, 0},
        {"the texture scale", [&] { MapOverlaySetTextureScale(b, 1.0f); }, 2, 1},
        {"a new layer texture", [&] { MapOverlaySetLayerTexture(b, 0, textures_[1]); }, 2, 1},
    };
    for (const Step& s : steps) {
        // The recorder keeps growing over the steps, so only the difference belongs to this step.
        const size_t before = Seen().circles.size();
        s.change();
        EXPECT_EQ(Render().size(), s.drawn) << s.name;
        EXPECT_EQ(Seen().circles.size() - before, s.rebuilt) << s.name;
    }
    // The last alpha set was 9, and the rebuilds since then must have kept it.
    EXPECT_EQ(PartColour(MapOverlayFromHandle(a)->model) >> 24, 9u);
}

// Here the frame notices the camera change by itself. The first update counts as one, the second
// with the same eye does not, and the third with a moved eye does, so the circle count goes 2, 2,
// 4. The hidden third overlay never adds to it.
TEST_F(MapOverlayTest, ACameraChangeThroughTheFrameRebuildsEveryVisibleOverlay) {
    // The handles are kept in a vector of their own, because Close erases from overlays_ while the
    // last loop runs.
    std::vector<HandleRecord*> all = {Circle(5), Circle(6), Circle(7)};
    for (HandleRecord* h : all)
        Colour(h, 255);
    MapOverlayHide(all[2]);
    TArray<HandleRecord*> list;
    float forward[3];
    const float up[3] = {0, 0, -1}, target[3] = {0, 0, 0};
    float eye[3] = {0, -100, -100};
    MapUpdate(eye, target, 0.1f, up, forward);
    MapRender(&list, nullptr, 0.1f, nullptr, nullptr);
    EXPECT_EQ(Seen().circles.size(), 2u);
    list.SetCount(0);
    MapUpdate(eye, target, 0.1f, up, forward);
    MapRender(&list, nullptr, 0.1f, nullptr, nullptr);
    EXPECT_EQ(Seen().circles.size(), 2u) << "the same camera";
    list.SetCount(0);
    eye[0] = 5;
    MapUpdate(eye, target, 0.1f, up, forward);
    MapRender(&list, nullptr, 0.1f, nullptr, nullptr);
    EXPECT_EQ(Seen().circles.size(), 4u) << "a new camera";
    // Three frames of 0.1 seconds. The repeated camera saved the rebuilds, but the clock still
    // moved on.
    EXPECT_NEAR(Map()->overlayClock, 0.3, 1e-6);
    // Without the overlay flag nothing is drawn or advanced.
    list.SetCount(0);
    Map()->flags &= ~MAP_FLAG_OVERLAYS;
    MapRender(&list, nullptr, 0.1f, nullptr, nullptr);
    EXPECT_NEAR(Map()->overlayClock, 0.3, 1e-6);
    Map()->flags |= MAP_FLAG_OVERLAYS;
    // The clock starts over once the list is empty.
    for (HandleRecord* h : all)
        Close(h);
    // The second passed in is not added either: with no overlays left the clock is set to exactly
    // 0.
    Render(1.0f);
    EXPECT_EQ(Map()->overlayClock, 0.0);
}

// The pulse changes the alpha of the whole overlay, so layers that pulse have to agree. Both
// layers here keep the default rate, phase and depth, and the second also spins, which must not
// affect the colour.
TEST_F(MapOverlayTest, TheOpacityPulse) {
    HandleRecord* h = Circle(10, {MAP_OVERLAY_LAYER_PULSE, MAP_OVERLAY_LAYER_PULSE | MAP_OVERLAY_LAYER_SPIN});
    Colour(h, 255);
    // Rate 0.5 with phase 0: the cosine is 1 at t = 0 and -1 at t = 1.
    struct Case {
        float seconds;  // added to the clock
        u32 alpha;
    } cases[] = {{0, 128}, {1, 255}, {0.5f, 191}, {0.5f, 128}};
    for (const Case& c : cases) {
        Render(c.seconds);
        const double t = Map()->overlayClock;
        // At t = 0 the factor is 1 - 2 * 0.25 = 0.5, and 127.5 rounds to 128. At t = 1 it is 1,
        // giving 255. At t = 1.5 the cosine is 0 and 0.75 * 255 = 191.25 gives 191. At t = 2 the
        // cycle starts again with 128.
        const double want = std::round((1 - (std::cos(2 * M_PI * 0.5 * t) + 1) * 0.25) * 255);
        EXPECT_EQ(PartColour(MapOverlayFromHandle(h)->model) >> 24, c.alpha) << t;
        EXPECT_EQ(double(c.alpha), want) << t;
    }
    EXPECT_EQ(PartColour(MapOverlayFromHandle(h)->model) & 0xFFFFFF, 0xC86432u);
    // Both layers changed alike: allowed.
    const MapOverlayParam same[] = {{0, MAP_OVERLAY_PULSE_RATE, 2}, {1, MAP_OVERLAY_PULSE_RATE, 2}};
    // Both changes have to go in one call. After the first alone the two rates would differ, which
    // is fatal, so the layers can only be compared once the whole list is applied.
    MapOverlaySetLayerParams(h, 2, same);
}

TEST_F(MapOverlayTest, BrokenLayerParametersAreFatal) {
    // Layers 0 and 1 pulse in opacity and layer 2 in scale. The first number of each case is the
    // layer it changes.
    HandleRecord* h = Circle(10, {MAP_OVERLAY_LAYER_PULSE, MAP_OVERLAY_LAYER_PULSE, MAP_OVERLAY_LAYER_SCALE_PULSE});
    struct Case {
        const char* name;
        MapOverlayParam p;
    } cases[] = {
        {"two pulsing layers with different rates", {1, MAP_OVERLAY_PULSE_RATE, 0.25f}},
        {"different phases", {0, MAP_OVERLAY_PULSE_PHASE, 0.25f}},
        {"a pulse depth of 0", {0, MAP_OVERLAY_PULSE_DEPTH, 0}},
        {"a scale depth above 1", {2, MAP_OVERLAY_SCALE_DEPTH, 1.5f}},
        {"a negative scale rate", {2, MAP_OVERLAY_SCALE_RATE, -1}},
        {"a layer past the count", {3, 0, 1}},
        {"parameter 7", {0, 7, 1}},
    };
    // Each death test runs its statement in a child process. The overlay here keeps its valid
    // parameters, so every case starts from the same state.
    for (const Case& c : cases)
        EXPECT_DEATH(MapOverlaySetLayerParams(h, 1, &c.p), "") << c.name;
    // A texture scale of 1 is accepted elsewhere in these tests, so this value is past the upper
    // bound. The two calls after it ask for a fourth layer of three and for a rectangle of width
    // 0.
    EXPECT_DEATH(MapOverlaySetTextureScale(h, 1.5f), "");
    EXPECT_DEATH(MapOverlayGetTexture(h, 3), "");
    EXPECT_DEATH(MapOverlayCreateRect({0, 0, 0, 5}, 1, textures_, nullptr), "");
    // A pulse depth of 1 and a rate of 0 are within bounds.
    const MapOverlayParam ok[] = {{2, MAP_OVERLAY_SCALE_DEPTH, 1}, {2, MAP_OVERLAY_SCALE_RATE, 0}};
    MapOverlaySetLayerParams(h, 2, ok);
}

TEST_F(MapOverlayTest, FreeingTheMapWithAnOverlayOpenIsFatal) {
    Circle(3);
    // Only the child process dies. The map and the circle are still there for TearDown to close in
    // the right order.
    EXPECT_DEATH(MapSetCurrent(nullptr), "");
}

// The texture matrices against numpy, for spinning, pulsing and plain layers
// of a circle and of a turned rectangle.
TEST_F(MapOverlayTest, LayerTextureMatricesMatchTheirComposition) {
    // The circle gets the first three kinds of layer, and the rectangle gets the combined kind and
    // a plain one. The rectangle's centre is (3, 2), away from its origin, so the centre takes
    // part in the result as well.
    const u32 flags[] = {0, MAP_OVERLAY_LAYER_SPIN, MAP_OVERLAY_LAYER_SCALE_PULSE,
                         MAP_OVERLAY_LAYER_SPIN | MAP_OVERLAY_LAYER_SCALE_PULSE};
    HandleRecord* circle = Circle(12, {flags[0], flags[1], flags[2]});
    HandleRecord* rect = Rect({-3, -1, 9, 5}, {flags[3], flags[0]});
    // Both are unit vectors: 0.36 + 0.64 and 0.0784 + 0.9216 are 1.
    const float dirs[2][2] = {{0.6f, 0.8f}, {-0.28f, 0.96f}};
    Place(circle, 130, -70, 0, dirs[0][0], dirs[0][1]);
    Place(rect, -40, 25, 0, dirs[1][0], dirs[1][1]);
    const MapOverlayParam params[] = {{1, MAP_OVERLAY_SPIN_RATE, 1.3f}, {2, MAP_OVERLAY_SCALE_DEPTH, 0.4f},
                                      {2, MAP_OVERLAY_SCALE_PHASE, 0.1f}, {2, MAP_OVERLAY_SCALE_RATE, 0.7f}};
    // The circle's spinning and scaling layers get values of their own, while the rectangle keeps
    // the defaults.
    MapOverlaySetLayerParams(circle, 4, params);
    MapOverlaySetTextureScale(circle, 0.8f);
    Colour(circle, 255);
    Colour(rect, 255);
    // The matrices must follow the clock's total and not the last step: 0.75 + 1.5 = 2.25, which
    // is the t given to the script.
    Render(0.75f);
    Render(1.5f);
    const double t = 2.25;

    std::ostringstream json;
    // Nine significant digits carry a float through text without loss.
    json.precision(9);
    json << "[";
    std::vector<const GrMatrix*> got;
    for (HandleRecord* h : {circle, rect}) {
        const MapOverlay* o = MapOverlayFromHandle(h);
        u32 count = 0;
        const GrMatrix* m = GrModelGetTextureMatrices(GrModelFromHandle(o->model), &count);
        ASSERT_EQ(count, const_cast<MapOverlay*>(o)->layers.Count());
        for (u32 i = 0; i < count; ++i) {
            const MapOverlayLayer& l = const_cast<MapOverlay*>(o)->layers[i];
            // Points into the model's own matrices. They stay good because nothing renders or
            // changes the overlays before the comparison.
            got.push_back(&m[i]);
            json << (got.size() > 1 ? ", " : "") << "{\"scale\": [" << o->textureScale[0] << ", "
                 << o->textureScale[1] << "], \"factor\": " << o->scaleFactor << ", \"t\": " << t
                 << ", \"position\": [" << o->position.x << ", " << o->position.y << "], \"centre\": ["
                 << 0.5f * (o->extent.x0 + o->extent.x1) << ", " << 0.5f * (o->extent.y0 + o->extent.y1)
                 << "], \"direction\": [" << o->direction[0] << ", " << o->direction[1] << "], \"spin\": ";
            // A motion the layer does not have is passed as null, even though its parameters are
            // stored.
            if (l.flags & MAP_OVERLAY_LAYER_SPIN)
                json << l.params[MAP_OVERLAY_SPIN_RATE];
            else
                json << "null";
            json << ", \"pulse\": ";
            if (l.flags & MAP_OVERLAY_LAYER_SCALE_PULSE)
                json << "[" << l.params[MAP_OVERLAY_SCALE_DEPTH] << ", " << l.params[MAP_OVERLAY_SCALE_PHASE] << ", "
                     << l.params[MAP_OVERLAY_SCALE_RATE] << "]";
            else
                json << "null";
            json << "}";
        }
    }
    json << "]";
    const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) +
                            "/tools/map/overlay_transform.py' '" + json.str() + "'";
    std::istringstream want(maptest::Run(cmd));
    // The script prints twelve numbers a layer, three rows of four, in the order in which the
    // layers were written. Output that is too short stops the test and shows the JSON.
    for (size_t k = 0; k < got.size(); ++k) {
        for (u32 r = 0; r < 3; ++r) {
            for (u32 c = 0; c < 4; ++c) {
                double w = 0;
                ASSERT_TRUE(want >> w) << json.str();
                EXPECT_NEAR(got[k]->m[r][c], w, 1e-5) << "layer " << k << " row " << r << " column " << c;
            }
        }
    }
}

TEST_F(MapOverlayTest, GroundAndPropGeometry) {
    // A rectangle turned by its direction about its position, clockwise.
    HandleRecord* rect = Rect({-2, -1, 4, 3});
    Colour(rect, 255);
    // The corner (-2, -1) turns into (-1, 2) and lands at (99, 52). The next, (-2, 3), turns into
    // (3, 2) and lands at (103, 52). The corners therefore run from low x, low y through high y to
    // high x.
    Place(rect, 100, 50, 0, 1, 0);
    ASSERT_EQ(Render().size(), 1u);
    ASSERT_EQ(Seen().quads.size(), 1u);
    // (x, y) goes to (y, -x) for the direction (1, 0).
    EXPECT_EQ(Seen().quads[0], (std::vector<float>{99, 52, 103, 52, 103, 46, 99, 46}));
    const MapOverlay* o = MapOverlayFromHandle(rect);
    const GrMatrix* world = GrModelGetSlotMatrix(GrModelFromHandle(o->model), 0);
    // The fourth column is the translation: the model is moved by 0.5 towards negative z, the
    // direction these tests use as up for the camera.
    EXPECT_EQ(world->m[2][3], -0.5f);

    // No triangles there: no model, nothing drawn.
    Seen().none = true;
    // The move is what makes the overlay ask again; it cannot see that the recorder's answer has
    // changed.
    Place(rect, 0, 0);
    EXPECT_TRUE(Render().empty());
    // The overlay itself lives on without a model, so o may still be read until the handle is
    // closed.
    EXPECT_EQ(o->model, nullptr);
    EXPECT_EQ(o->geometry, nullptr);
    Seen().none = false;
    Close(rect);

    // On a prop plane: the plane's prop and its model's surface.
    maptest::World().propSurface = -40;
    HandleRecord* circle = Circle(6);
    Colour(circle, 255);
    // The kit has a model for prop 12 and none for prop 5, which is used further down.
    Seen().planeProp = 12;
    Place(circle, 10, 20, 3);
    ASSERT_EQ(Render().size(), 1u);
    ASSERT_EQ(Seen().surfaces.size(), 1u);
    // The altitude, -40, comes from the prop surface set above and not from the overlay's
    // position; 6 is the radius.
    EXPECT_EQ(Seen().surfaces[0], (std::vector<float>{10, 20, -40, 6}));
    // The kit uses the address of its world as the prop's model. It serves as a marker to compare
    // here.
    EXPECT_EQ(Seen().surfaceModel, reinterpret_cast<HandleRecord*>(&maptest::World()));
    EXPECT_TRUE(Seen().circles.empty());
    // A plane whose prop has no model, and a plane without a prop.
    Seen().planeProp = 5;
    // The x moves from 10 to 11 so that the overlay looks the prop up again; a new planeProp alone
    // would go unnoticed.
    Place(circle, 11, 20, 3);
    EXPECT_TRUE(Render().empty());
    // Only the plane differs from the last position, and that is enough to count as a move.
    Place(circle, 11, 20, 2);
    EXPECT_TRUE(Render().empty());
    // Neither of the two planes got as far as asking for a surface.
    EXPECT_EQ(Seen().surfaces.size(), 1u);
    // Back on the ground.
    Place(circle, 11, 20, 0);
    EXPECT_EQ(Render().size(), 1u);
    EXPECT_EQ(Seen().circles.size(), 1u);
}

TEST_F(MapOverlayTest, TheMaterialHasOnePassPerLayer) {
    HandleRecord* h = Circle(4, {0, MAP_OVERLAY_LAYER_SECOND_MODE | MAP_OVERLAY_LAYER_MATERIAL});
    GrMaterial* m = GrMaterialFromHandle(MapOverlayFromHandle(h)->material);
    ASSERT_TRUE(m);
    // The material is made together with the overlay, so it can be checked before anything is
    // rendered.
    EXPECT_EQ(m->flags, 64u);
    EXPECT_EQ(m->sortOrder, 4u);
    EXPECT_EQ(m->set->Count(), 2u);
    // The same description built directly gives the same shared records.
    const HandleRecord* t[2] = {textures_[0], textures_[1]};
    // Indexed by layer: the first value in each array belongs to a layer with no flags, the second
    // to a layer with both of the flags above.
    const u32 ops[2] = {7, 15}, modes[2] = {2432, 2458};
    const i32 sets[2] = {0, 1};
    HandleRecord* same = GrMaterialCreate(2, const_cast<HandleRecord**>(t), ops, modes, sets, sets, 64, 4);
    EXPECT_EQ(GrMaterialFromHandle(same)->program, m->program);
    EXPECT_EQ(GrMaterialFromHandle(same)->set, m->set);
    HandleClose(same);
    // A new texture gives a new material, also to the model.
    Colour(h, 1);
    // An overlay has no model until it is drawn, and even an alpha of 1 is enough for that.
    // Without this render the check of the model's material would have nothing to read.
    Render();
    // Keeps the old material alive over the change. m is still read after it, and the new texture
    // set cannot turn up at the old one's address, which would make the two look equal.
    HandleRecord* before = HandleDup(MapOverlayFromHandle(h)->material);
    MapOverlaySetLayerTexture(h, 1, textures_[2]);
    const MapOverlay* o = MapOverlayFromHandle(h);
    EXPECT_NE(GrMaterialFromHandle(o->material)->set, m->set);
    // The model has taken the new material without another render.
    EXPECT_EQ(GrModelFromHandle(o->model)->parts[0].materialId, GrMaterialFromHandle(o->material)->set->IdNumber());
    HandleClose(before);
}

TEST_F(MapOverlayTest, ClosingTheLastHandleReleasesEverything) {
    // Reads the count of the texture's record at the moment of the call. The handles held by the
    // fixture are part of it, so the tests compare against the counts from before.
    auto refs = [&](u32 i) { return HandleLookup(textures_[i], HandleKey("grtx"))->RefCount(); };
    const u32 before[2] = {refs(0), refs(1)};
    HandleRecord* h = Circle(9, {MAP_OVERLAY_LAYER_PULSE, 0});
    Colour(h, 200);
    ASSERT_EQ(Render().size(), 1u);
    // While the overlay is open only a rise is required. After the last close the counts have to
    // be exactly the old ones.
    EXPECT_GT(refs(0), before[0]);
    EXPECT_GT(refs(1), before[1]);
    EXPECT_EQ(GrModelLiveCount(), startModels_ + 1);
    // This handle is not in overlays_, so the test has to close it itself.
    HandleRecord* second = HandleDup(h);
    Close(h);
    // The overlay stays in the map's list until its last handle is closed, not the first.
    EXPECT_FALSE(Map()->overlays.IsEmpty()) << "a handle is still open";
    HandleClose(second);
    EXPECT_TRUE(Map()->overlays.IsEmpty());
    EXPECT_EQ(refs(0), before[0]);
    EXPECT_EQ(refs(1), before[1]);
    EXPECT_EQ(GrModelLiveCount(), startModels_);
    EXPECT_EQ(GrMaterialLiveCount(), startMaterials_);
    ASSERT_EQ(Seen().made.size(), 1u);
    // What is left is the reference taken in Triangle, so the overlay and its model have both
    // dropped theirs.
    EXPECT_EQ(Seen().made[0]->RefCount(), 1u);
}

}  // namespace MapOverlayTest
