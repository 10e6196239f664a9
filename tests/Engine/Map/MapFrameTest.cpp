// The map's frame on recording component rows and the recording device:
// the order of the component calls of an update and a render, the sound
// listener, overlay dirtying, the reflection pass by detail and water
// flags, the camera transforms, the still picture, suspend and resume and
// the walk-grid texture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/PostProcManager.h"
#include "Engine/Path/PathApi.h"
#include "tests/Engine/Graphics/GrRecBackend.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Map/MapFrameKit.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tests/Engine/Path/PathKit.h"

namespace {

using maptest::Calls;
using maptest::World;

// Height grows toward negative z here, so the eyes at z -300 and -400 stand above a target at z 0.
const float kUp[3] = {0, 0, -1};

// Fixture that gives each test a fresh recording device and a map whose components only note their
// calls. Tests read those notes through World(), so a test that does several steps clears
// World().calls between them to see one step alone.
class MapFrameTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrStartup();
        GrModelQueueStartup();
        GrRenderListTestReset();
        PostProcTestReset();
        // The device has to exist before the map is built further down, and TearDown undoes the
        // two in the opposite order.
        device_ = Create();
        GrDeviceSelectBank(device_, 2);
        // Each test starts from the unit view; MapSetCamera leaves its own.
        GrTransIdentity(0);
        GrTransIdentity(1);
        map_.emplace();
    }
    void TearDown() override {
        // The map goes first, while the device and the models are still there. A test that has
        // already dropped the map leaves the optional empty, and the reset then does nothing.
        map_.reset();
        GrTransIdentity(0);
        GrTransIdentity(1);
        // Model() keeps one handle for each model it makes. They are closed only now, so a test
        // may hand the raw pointers to the map without closing them.
        for (HandleRecord* h : models_)
            HandleClose(h);
        PostProcTestReset();
        GrTest::TearDown();
    }
    MapObject* map() { return map_->map(); }
    // Every update of these tests takes the same step of 0.25. The forward vector that MapUpdate
    // writes is dropped, as no test looks at it.
    void Update(const float eye[3], const float target[3], const float up[3] = kUp) {
        float forward[3];
        MapUpdate(eye, target, 0.25f, up, forward);
    }
    // A quad model, closed after the test.
    HandleRecord* Model() {
        HGrMaterial m = GrBuildColorMaterialDefault(0xFFFFFFFF);
        const float rect[4] = {0, 0, 1, 1};
        HandleRecord* h = GrBuildQuadModel(rect, 1, 0, m);
        // Only the model's handle is kept for the end of the test; the local handle on the
        // material is given up once the model is built.
        HandleClose(m);
        models_.push_back(h);
        return h;
    }

    HGrDevice device_ = nullptr;
    // Optional, so that SetUp can build it after the device and a test can drop it early to load a
    // map of its own.
    std::optional<maptest::FrameMap> map_;
    std::vector<HandleRecord*> models_;
};

TEST_F(MapFrameTest, UpdateAndRenderCallTheComponentsInOrder) {
    const float eye[3] = {0, -300, -400};
    const float target[3] = {0, 0, 0};
    // The device's resets are compared with this starting count, so resets made during the set-up
    // do not matter.
    const u32 resets = GrDeviceGetResetCount(nullptr);
    Update(eye, target);
    // Nothing was cleared beforehand, so this also shows that building the map records no
    // component calls. The fill, the terrain argument 1 and the overlay dirtying belong to a first
    // update.
    EXPECT_EQ(World().calls,
              (Calls{"sounds update", "env update", "shore update", "vis query", "vis fill", "terrain lighting",
                     "shore lighting", "terrain update 1", "props view 5000", "zones update", "listener",
                     "sound update", "overlays dirty"}));
    EXPECT_EQ(GrDeviceGetResetCount(nullptr), resets + 1);
    EXPECT_EQ(map()->frameCounter, 1u);
    EXPECT_EQ(map()->updateFlags, MAP_UPDATE_FIRST_RUN | MAP_UPDATE_DEVICE_RESET);

    // Later updates fill nothing, reset nothing, and tell the terrain
    // whether the visibility changed.
    for (u32 changed : {0u, 1u}) {
        // The terrain's argument is the inverse of the change: visChanged 0 gives "terrain update
        // 1" and visChanged 1 gives "terrain update 0". The camera stays put, so no "overlays
        // dirty" follows the sound update.
        World().calls.clear();
        World().visChanged = changed;
        Update(eye, target);
        EXPECT_EQ(World().calls,
                  (Calls{"sounds update", "env update", "shore update", "vis query", "terrain lighting",
                         "shore lighting", changed ? "terrain update 0" : "terrain update 1", "props view 5000",
                         "zones update", "listener", "sound update"}));
    }
    EXPECT_EQ(GrDeviceGetResetCount(nullptr), resets + 1);

    World().calls.clear();
    TArray<HandleRecord*> list;
    // The flag starts at 9, a value MapRender does not produce here, so the 1 checked below must
    // have been written by the call.
    u32 flag = 9, colour = 0;
    MapRender(&list, nullptr, 0.25f, &flag, &colour);
    EXPECT_EQ(World().calls, (Calls{"props render 0", "zones render 0", "overlays render", "terrain render 0",
                                    "shore render", "occluders render", "occluder planes", "env sky",
                                    "water render"}));
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(colour, World().fogColour);

    // Without visible water: no shores, no water, no clear colour; the
    // debug detail adds the visibility views.
    World().visWater = 0;
    MapSetDetail(MAP_DETAIL_DEBUG, 1);
    Update(eye, target);
    // The debug views are updated after everything else, hence the look at the last call only.
    EXPECT_EQ(World().calls.back(), "vis debug");
    World().calls.clear();
    // A marker in place of a colour: when the flag comes back 0, the caller's colour must be left
    // untouched.
    colour = 0x1234;
    MapRender(&list, nullptr, 0.25f, &flag, &colour);
    // The debug views draw twice, with 0 in the place where the shores would come and with 1 after
    // the sky.
    EXPECT_EQ(World().calls, (Calls{"props render 0", "zones render 0", "overlays render", "terrain render 0",
                                    "vis debug render 0", "occluders render", "occluder planes", "env sky",
                                    "vis debug render 1"}));
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(colour, 0x1234u);
    // A caller that asks for the clear flag must also take the colour. Leaving out both is
    // allowed, as the zone sway test does.
    EXPECT_DEATH(MapRender(&list, nullptr, 0, &flag, nullptr), "");
}

TEST_F(MapFrameTest, TheListenerStaysWithinReachOfTheTarget) {
    const float target[3] = {100, 200, -50};
    // A unit vector (0.36 + 0.64 = 1), so the distances of the cases are true lengths along the
    // line of sight.
    const float dir[3] = {0.6f, 0, 0.8f};
    struct Case {
        float distance;
        bool suspended;
        float fromTarget;  // along the line back to the eye
    };
    // The listener is held at most 360 from the target on the line to the eye. From 1000 away it
    // lands at x = 100 - 0.6 * 360 = -116 and z = -50 - 0.8 * 360 = -338; from 100 away it stays
    // at the eye. While the map is suspended the limit is off, and an eye 1000 away is the
    // listener itself.
    for (const Case& c : {Case{1000, false, 360}, Case{100, false, 100}, Case{1000, true, 1000}}) {
        const float eye[3] = {target[0] - dir[0] * c.distance, target[1], target[2] - dir[2] * c.distance};
        // The field is set directly, since MapSuspend would also call the components.
        map()->suspended = c.suspended ? 1 : 0;
        Update(eye, target);
        for (u32 i = 0; i < 3; ++i)
            // The length is the fast square root's, good to about 0.2%.
            EXPECT_NEAR(World().listener[i], target[i] - dir[i] * c.fromTarget, 1.0f)
                << c.distance << " " << c.suspended << " " << i;
    }
}

TEST_F(MapFrameTest, OnlyACameraChangeDirtiesTheOverlays) {
    const float eye[3] = {10, 20, -30};
    const float target[3] = {40, 50, 0};
    const float tilted[3] = {0, 0.6f, -0.8f};
    // When an update dirties the overlays it does so as its last call; otherwise the last one is
    // "sound update". Looking at the end of the list is therefore enough.
    auto dirtied = [&](const float* e, const float* t, const float* up) {
        World().calls.clear();
        Update(e, t, up);
        return World().calls.back() == "overlays dirty";
    };
    EXPECT_TRUE(dirtied(eye, target, kUp));
    EXPECT_FALSE(dirtied(eye, target, kUp));
    // Eye and target are the same as before; a new up vector alone counts as a camera change.
    EXPECT_TRUE(dirtied(eye, target, tilted));
    EXPECT_FALSE(dirtied(eye, target, tilted));
    // The step of 0.0001 is small but distinct in a float near 30, so the comparison has to be
    // exact, without a tolerance.
    const float moved[3] = {10, 20, -30.0001f};
    EXPECT_TRUE(dirtied(moved, target, tilted));
    EXPECT_EQ(map()->eye[2], moved[2]);
}

TEST_F(MapFrameTest, ReflectionDetailAgainstTheWaterFlags) {
    const float eye[3] = {0, -300, -400};
    const float target[3] = {0, 0, 0};
    Update(eye, target);
    HandleRecord* extra[2] = {Model(), Model()};
    // One setting of the water detail and the environment's flags, with the calls and the number
    // of extra models it must lead to.
    struct Case {
        u32 detail;
        u32 flags;  // bit 0 extra models, 1 props and zones, 2 terrain
        Calls calls;
        u32 reflected;
    };
    // Taken together: detail 0 ignores the flags and reflects the sky alone, detail 1 heeds only
    // the terrain bit, detail 2 heeds all three bits, and detail 3 reflects everything even with
    // flags 0. With detail 1 and flags 3, for example, the bits for models and props are set but
    // neither is drawn.
    const std::vector<Case> cases = {
        {0, 7, {"model view", "occluder planes", "env sky", "water reflect 0"}, 0},
        {1, 3, {"model view", "occluder planes", "env sky", "water reflect 0"}, 0},
        {1, 4, {"model view", "terrain render 1", "occluder planes", "env sky", "water reflect 0"}, 0},
        {2, 1, {"model view", "occluder planes", "env sky", "water reflect 2"}, 2},
        {2, 6,
         {"model view", "props render 1", "zones render 1", "terrain render 1", "occluder planes", "env sky",
          "water reflect 0"},
         0},
        {3, 0,
         {"model view", "props render 1", "zones render 1", "terrain render 1", "occluder planes", "env sky",
          "water reflect 2"},
         2},
    };
    for (const Case& c : cases) {
        MapSetDetail(MAP_DETAIL_WATER, c.detail);
        World().waterFlags = c.flags;
        World().calls.clear();
        MapRenderReflection(2, extra, 0.25f);
        EXPECT_EQ(World().calls, c.calls) << c.detail << " " << c.flags;
        EXPECT_EQ(World().reflected, c.reflected) << c.detail << " " << c.flags;
        // The list of extra models has to be empty after each call, or the next reflection would
        // start with models of the last one.
        EXPECT_EQ(map()->reflections.Count(), 0u);
    }
    // No reflection without visible water or when the environment wants none.
    for (u32 visible : {0u, 1u}) {
        // Each round fails one condition and meets the other: first no visible water, then water
        // that the environment does not want drawn. Detail 3 is still set from the last case, so
        // everything would be reflected if the pass ran; not even the model view may be recorded.
        World().visWater = visible;
        World().waterDrawn = 1 - visible;
        Update(eye, target);
        World().calls.clear();
        MapRenderReflection(2, extra, 0.25f);
        EXPECT_TRUE(World().calls.empty()) << visible;
    }
}

// The environment's sway is the zone models' as it comes, in the view and
// in the reflection.
TEST_F(MapFrameTest, ZonesSwayAsTheEnvironmentSays) {
    const float eye[3] = {0, -300, -400};
    const float target[3] = {0, 0, 0};
    Update(eye, target);
    // Set after the update, so the value must be read at render time. It is a power of two and
    // exact in a float, which lets the checks compare for equality.
    World().windSway = 0.0625f;
    TArray<HandleRecord*> list;
    MapRender(&list, nullptr, 0.25f, nullptr, nullptr);
    EXPECT_EQ(World().zoneSway, 0.0625f);
    // Overwritten so that the second check cannot pass on the value left by MapRender.
    World().zoneSway = -1;
    // Detail 3 draws the zones in the reflection whatever the water flags say. The call also shows
    // that no extra models, given as a null list, is valid input.
    MapSetDetail(MAP_DETAIL_WATER, 3);
    MapRenderReflection(0, nullptr, 0.25f);
    EXPECT_EQ(World().zoneSway, 0.0625f);
}

TEST_F(MapFrameTest, CameraTransforms) {
    const float eye[3] = {100, 200, -300};
    const float target[3] = {150, 260, -250};
    // The flags given to MapSetCamera and the eye and target that an ordinary look-at would need
    // for the same matrix.
    struct Case {
        u32 flags;
        float eye[3], target[3];
    };
    const float w = -20;
    // Bit 1 moves the eye's x and y to the origin and shifts the target along: 150 - 100 = 50. Bit
    // 2 does the same for z: -250 + 300 = 50. Bit 4 mirrors z in the plane at w, z becoming 2w -
    // z, so the eye goes from -300 to -40 + 300 = 260. The last case combines bits 1 and 4.
    const std::vector<Case> cases = {
        {1, {0, 0, -300}, {50, 60, -250}},
        {2, {100, 200, 0}, {150, 260, 50}},
        {4, {100, 200, 2 * w + 300}, {150, 260, 2 * w + 250}},
        {5, {0, 0, 2 * w + 300}, {50, 60, 2 * w + 250}},
    };
    for (const Case& c : cases) {
        GrTransIdentity(1);
        GrTransLookAt(1, c.eye, c.target, kUp);
        // Copied by value, because MapSetCamera writes to the same stack. The comparison is bit
        // for bit, so the camera must do its sums exactly as the look-at does.
        const GrMatrix want = *GrTransGetTop(1);
        MapSetCamera(c.flags, eye, target, kUp, w);
        EXPECT_EQ(std::memcmp(GrTransGetTop(1), &want, sizeof want), 0) << c.flags;
    }
    // At least one of the bits must be given; flags 0 end the program.
    EXPECT_DEATH(MapSetCamera(0, eye, target, kUp, w), "");
}

TEST_F(MapFrameTest, SuspendAndResume) {
    const float eye[3] = {0, -300, -400};
    const float target[3] = {0, 0, 0};
    MapSuspend();
    // Suspending stops the components in this order, and MapResume goes through the same four in
    // the same order before it refreshes the terrain.
    EXPECT_EQ(World().calls, (Calls{"terrain suspended 1", "props fading 0", "zones updates 0", "sounds enabled 0 1"}));
    EXPECT_EQ(map()->suspended, 1u);
    Update(eye, target);
    // The eye is 500 from the target, beyond the usual limit of 360, so equality shows that the
    // limit is off. No square root enters the result, hence the exact comparison.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(World().listener[i], eye[i]);
    World().calls.clear();
    MapResume();
    EXPECT_EQ(World().calls, (Calls{"terrain suspended 0", "props fading 1", "zones updates 1", "sounds enabled 1 1",
                                    "terrain refresh"}));
    EXPECT_EQ(map()->suspended, 0u);
    // A cinematic switches the terrain's animation alone.
    World().calls.clear();
    // The argument is turned round on its way to the terrain: animated 0 arrives as suspended 1.
    // No other component may be called.
    MapSetTerrainAnimated(0);
    MapSetTerrainAnimated(1);
    EXPECT_EQ(World().calls, (Calls{"terrain suspended 1", "terrain suspended 0"}));
}

TEST_F(MapFrameTest, TheStillPictureIsOneFrameAndLeavesTheCameraAsItWas) {
    const float eye[3] = {0, -300, -400};
    const float target[3] = {0, 0, 0};
    // Uses up the map's real first update, so the "vis fill" calls expected below can only come
    // from the picture forcing it again.
    Update(eye, target);
    // Gives the terrain something to draw, so that the device's log holds a draw to count.
    World().terrainModel = Model();
    World().waterDrawn = 1;
    // Flags 4 with water detail 2 put the terrain alone into the reflection, which is why the
    // expected list has "terrain render 1" but no props or zones there.
    World().waterFlags = 4;
    // In an ordinary update this would give "terrain update 0". The 1 expected in both updates
    // below shows that they run as first updates.
    World().visChanged = 1;
    MapSetDetail(MAP_DETAIL_WATER, 2);
    HGrTexture picture = GrTextureCreateTarget(ImgSize{64, 64}, 0);
    World().calls.clear();
    GrRec().Clear();
    const float other[3] = {500, 500, -600};
    MapRenderView(other, target, kUp, picture);
    GrDevicePresent(device_);
    // The impostor and still picture switches must come in pairs around the reflection and the
    // view, and be off again before the closing update. That update ends without "overlays dirty",
    // although the camera moves back.
    const Calls want = {
        // The forced first update: every cell visible, the terrain whole.
        "sounds update", "env update", "shore update", "vis query", "vis fill", "terrain lighting", "shore lighting",
        "terrain update 1", "props view 5000", "zones update", "listener", "sound update", "overlays dirty",
        "impostors 1", "still picture 1",
        // The reflection.
        "model view", "terrain render 1", "occluder planes", "env sky", "water reflect 0", "model view",
        // The view without overlays.
        "props render 0", "zones render 0", "terrain render 0", "shore render", "occluders render",
        "occluder planes", "env sky", "water render", "still picture 0", "impostors 0",
        // Back to the camera of before.
        "sounds update", "env update", "shore update", "vis query", "vis fill", "terrain lighting", "shore lighting",
        "terrain update 1", "props view 5000", "zones update", "listener", "sound update"};
    EXPECT_EQ(World().calls, want);
    // The log is sorted by opcode: the colour of each clear, the draws and the render target
    // changes.
    std::vector<u32> clears, drawn, targets;
    for (const GrRecEntry& e : GrRec().log) {
        if (e.opcode == GR_DDI_CLEAR)
            clears.push_back(e.words[1]);
        if (e.opcode == GR_DDI_BATCH_DRAW_STATIC)
            drawn.push_back(e.words[0]);
        if (e.opcode == GR_DDI_RENDER_TARGET)
            targets.push_back(e.words[0]);
    }
    EXPECT_EQ(clears, std::vector<u32>{World().fogColour}) << "cleared once, to the fog colour";
    EXPECT_EQ(drawn.size(), 1u) << "the terrain's model";
    EXPECT_EQ(targets.size(), 2u) << "into the picture and back";
    EXPECT_EQ(map()->reflections.Count(), 0u);
    // The picture was taken from another eye, so the map's own must have been put back exactly.
    EXPECT_EQ(std::memcmp(map()->eye, eye, sizeof eye), 0);
    EXPECT_EQ(map()->flags & MAP_FLAG_OVERLAYS, MAP_FLAG_OVERLAYS);
    // One update by the test and two by the picture, one before it and one after.
    EXPECT_EQ(map()->frameCounter, 3u);
    HandleClose(picture);
}

// The whole still picture of a map file with every component a stand-in.
TEST_F(MapFrameTest, TheStillPictureOfABuilderMapWithStandIns) {
    // The fixture's map must go before another becomes the current one.
    map_.reset();
    // Set before the file is loaded, so that the map is built with these components.
    MapDataSetComponentOps(&g_mapStandInComponentOps);
    const maptest::Bytes file = maptest::BuildMap(R"({"level": 2, "client": {}})");
    // The loader takes its bytes in a TArray, so the built file is copied over.
    TArray<u8> bytes;
    bytes.SetCount(u32(file.size()));
    std::memcpy(bytes.Ptr(), file.data(), file.size());
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapSetCurrent(MapLoadFile(u"frame.map", MAP_KIND_CLIENT, &bytes, &progress));
    ASSERT_TRUE(MapIsLoaded());
    HGrTexture picture = GrTextureCreateTarget(ImgSize{64, 64}, 0);
    GrRec().Clear();
    const float eye[3] = {0, -300, -400};
    const float target[3] = {0, 0, 0};
    MapRenderView(eye, target, kUp, picture);
    GrDevicePresent(device_);
    u32 clears = 0;
    for (const GrRecEntry& e : GrRec().log)
        clears += e.opcode == GR_DDI_CLEAR;
    EXPECT_EQ(clears, 1u);
    EXPECT_EQ(MapGetCurrent()->reflections.Count(), 0u);
    // This map never had an update of its own, so the bit comes from the updates made inside
    // MapRenderView.
    EXPECT_EQ(MapGetCurrent()->updateFlags & MAP_UPDATE_FIRST_RUN, MAP_UPDATE_FIRST_RUN);
    HandleClose(picture);
    // The map is dropped while the component table it was built with is still set; only then does
    // the table go back to the default for the tests that follow.
    MapSetCurrent(nullptr);
    MapDataSetComponentOps(nullptr);
}

// Only the first row of each texture is compared. A blocked cell gives 0x7800, which is 15 in the
// five red bits from bit 11, and a free one gives 0.
TEST(MapWalkGrid, TexelsOfTheGrid) {
    struct Case {
        u32 width, height;
        std::vector<u8> grid;
        u32 texWidth, texHeight;
        std::vector<u16> row0;
    };
    // Both sides grow to a power of two: 3 x 2 becomes 4 x 2, and its second texel straddles a
    // blocked and a free cell, so its red of 6 lies between 15 and 0. For 1 x 3 the height becomes
    // 4 and the width is raised to match; the blocked cell is in the last row, so the first row
    // stays black.
    const std::vector<Case> cases = {
        {2, 2, {1, 0, 0, 1}, 2, 2, {0x7800, 0}},
        // Resampled: the blocked share sets the red.
        {3, 2, {1, 0, 0, 1, 0, 0}, 4, 2, {0x7800, 6 << 11, 0, 0}},
        // The width at least the height.
        {1, 3, {0, 0, 1}, 4, 4, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        u32 w = 0, h = 0;
        TArray<u16> pixels;
        MapWalkGridPixels(c.width, c.height, c.grid.data(), &w, &h, &pixels);
        EXPECT_EQ(w, c.texWidth);
        EXPECT_EQ(h, c.texHeight);
        // An assertion that stops the test, because the next line reads w texels.
        ASSERT_EQ(pixels.Count(), w * h);
        EXPECT_EQ(std::vector<u16>(pixels.begin(), pixels.begin() + w), c.row0) << c.width << "x" << c.height;
    }
}

TEST_F(MapFrameTest, TheWalkGridGoesToTheTerrain) {
    maptest::LogCapture log;
    MapToggleWalkGrid();
    EXPECT_EQ(map()->walkGridShown, 0u) << "no path data: nothing to show";
    EXPECT_EQ(log.lines().size(), 1u);
    // From here the map has path data, so the same call that only logged a line above now
    // succeeds.
    map_->UsePath(pathtest::Import("room"), &g_pathMapOps);
    World().calls.clear();
    MapToggleWalkGrid();
    // The texture has to reach the terrain before it is shown. Hiding it later sends the switch
    // alone.
    EXPECT_EQ(World().calls, (Calls{"terrain debug texture", "terrain show debug 1"}));
    EXPECT_NE(World().debugTexture, nullptr);
    EXPECT_EQ(map()->walkGridShown, 1u);
    World().calls.clear();
    MapToggleWalkGrid();
    EXPECT_EQ(World().calls, (Calls{"terrain show debug 0"}));
    EXPECT_EQ(map()->walkGridShown, 0u);
}

}  // namespace
