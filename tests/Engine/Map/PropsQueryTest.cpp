// The props' queries and the changes made to single props, on the recording
// fakes of the model system and the map's services.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Map/MapQuery.h"
#include "Engine/Map/Props.h"
#include "tests/Engine/Map/MapFrameKit.h"
#include "tests/Engine/Map/PropsKit.h"

namespace {

using proptest::FakeObject;
using proptest::ModelFake;
using proptest::ServiceFake;

// A 12288-unit map; the camera looks from (0, -1000) along +y.
struct PropsQuery : ::testing::Test {
    // The fakes are members, so they exist before SetUp creates the props and outlive TearDown,
    // which destroys them.
    ModelFake models;
    ServiceFake service;
    Props* props = nullptr;
    TArray<HGrModel> draw;
    u32 frame = 100;
    int liveBefore = 0;

    void SetUp() override {
        // Taken after the fakes are built, so the service's cube and target textures are already
        // part of the baseline.
        liveBefore = FakeObject::Live();
        props = PropsCreate({-6144, -6144, 6144, 6144});
    }
    void TearDown() override {
        // Null when a test has passed the props on to another owner.
        if (props)
            PropsDestroy(props);
        // Closes the test's textures here so that they drop out of the count below, and empties
        // the map so that the fake's destructor does not close them a second time.
        for (auto& e : models.editable)
            HandleClose(e.second);
        models.editable.clear();
        // What may remain above the baseline is the graphics models, which the model fake holds
        // until its destructor. Anything more is a reference the props did not release.
        EXPECT_EQ(FakeObject::Live(), liveBefore + int(models.parts.size()));
    }
    // Appends a prop, so indices run 0, 1, 2 in the order of the calls. Up is z -1 because heights
    // grow towards negative z: a top of 150 over a prop at z 0 lies at z -150.
    IProps::Prop* Add(float x, float y, float z = 0, float scale = 1.0f,
                      const char16_t* file = u"a.mdl") {
        PropRecord r = {};
        r.position[0] = x;
        r.position[1] = y;
        r.position[2] = z;
        r.up[2] = -1;
        r.forward[1] = 1;
        r.scale = scale;
        return PropsCreateProp(props, props->props.Count(), file, r);
    }
    // A main pass seen from (x, y).
    void Frame(float x = 0, float y = -1000) {
        // Each pass gets a new number, starting at 101, so that a prop drawn by an earlier pass
        // can be told from one drawn by the latest.
        ++frame;
        const float eye[3] = {x, y, -100}, target[3] = {x, y + 2000, -100};
        PropsSetView(props, eye, target, 3000);
        // The model updates append to this list, so it is emptied for each pass.
        draw.SetCount(0);
        PropsAnimate(props, 0, 1.0f / 60, frame, &draw, nullptr);
    }
    // The fake's name of a prop's model ("m<n>" in creation order).
    std::string M(u32 prop) const { return ModelFake::N(props->props[prop]->model); }
    // Textures are keyed by model name, so one can be given before its model exists. Give each
    // slot once: a second handle would replace the first in the map without closing it.
    void GiveTexture(const std::string& model, u32 slot) {
        models.editable[{model, slot}] =
            proptest::FakeHandle("tex" + std::to_string(slot), "HGrTexture");
    }
};

TEST_F(PropsQuery, FindByIdWithAndWithoutIds) {
    Add(0, 0);
    for (u32 id : {0u, 1u, 9u, 0xFFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(PropsFindById(props, id), MAP_PROP_NONE) << id;
    // The id pairs are id and prop index: 9 belongs to prop 2 and 300 to prop 0. Prop 1 has none,
    // so a lookup never finds it and it is exported with id -1.
    const proptest::Bytes data = proptest::BuildProp(
        R"({"form": "sized", "props": [{"model": 0}, {"model": 0}, {"model": 0}],
            "ids": [[9, 2], [300, 0]]})");
    const std::u16string names = proptest::Names({u"a.mdl"});
    Props* with = PropsImport({-6144, -6144, 6144, 6144}, u32(data.size()), data.data(),
                              names.c_str(), 0);
    ASSERT_TRUE(with);
    EXPECT_EQ(PropsFindById(with, 9), 2u);
    EXPECT_EQ(PropsFindById(with, 300), 0u);
    EXPECT_EQ(PropsFindById(with, 8), MAP_PROP_NONE);
    EXPECT_EQ(PropsGetCount(with), 3u);
    TArray<PropExport> exported;
    PropsExport(with, &exported);
    ASSERT_EQ(exported.Count(), 3u);
    EXPECT_EQ(exported[0].id, 300);
    EXPECT_EQ(exported[1].id, -1);
    EXPECT_EQ(exported[2].id, 9);
    EXPECT_EQ(proptest::Narrow(exported[2].file), "a.mdl");
    // These props are not the fixture's, so the test has to destroy them before TearDown counts
    // the live objects.
    PropsDestroy(with);
}

TEST_F(PropsQuery, AccessorsSequencesAndStoredLooksWaitForTheModel) {
    Add(0, 0);
    const u32 red[5] = {1, 2, 3, 4, 5};
    PropsPlaySequence(props, 0, 7, 2);
    PropsSetColour(props, 0, red);
    PropsRestoreTexture(props, 0, 1);
    EXPECT_EQ(PropsGetModelFileName(props, 0), nullptr);
    EXPECT_EQ(PropsGetModel(props, 0), nullptr);
    EXPECT_TRUE(models.Take().empty()) << "nothing reaches a prop without a model";
    // The first model made will be "m1". Its texture has to be in place before the pass, because
    // the stored colour is applied in the same pass that creates the model.
    GiveTexture("m1", 1);
    Frame();
    // The stored sequence and colour take effect when the model is made.
    const std::vector<std::string> calls = models.Take();
    // Stops here when the log is too short, since the checks below index it directly.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[1], "play m1 7 2");
    // calls[0] is the creation itself. Slot 2 is asked first and has no texture, so slot 1 is
    // asked and gets the colour.
    EXPECT_EQ(calls[2], "gettexture m1 2");
    EXPECT_EQ(calls[3], "gettexture m1 1");
    EXPECT_EQ(calls[4], "restore m1 1");
    EXPECT_EQ(service.calls.back(), "addlevel tex1 1 2 3 4 5");
    EXPECT_EQ(proptest::Narrow(PropsGetModelFileName(props, 0)), "a.mdl");
    EXPECT_EQ(PropsGetModel(props, 0), props->props[0]->model);
    // With a model present, the same calls go straight through to it.
    PropsPlaySequence(props, 0, 3, 0);
    PropsRestoreTexture(props, 0, 4);
    EXPECT_EQ(models.Take(), (std::vector<std::string>{"play m1 3 0", "restore m1 4"}));
}

TEST_F(PropsQuery, ColoursGoToSlotTwoElseOneAndOnlyOnChange) {
    Add(0, 0);
    Add(100, 0);
    Add(-100, 0);
    // The pass creates the three models, without which M has no name to give. Names follow the
    // order of creation, which need not be that of the props, so the steps below go through M.
    Frame();
    GiveTexture(M(0), 1);
    GiveTexture(M(0), 2);
    GiveTexture(M(1), 1);
    models.Take();
    service.calls.clear();
    // Both colours hold the same words in different places, so their XOR is 0x3F800007 for either.
    // Only a comparison of the values tells them apart.
    const u32 a[5] = {0x3F800000, 0, 0, 0, 7}, b[5] = {0x3F800000, 0, 0, 7, 0};
    struct Step {
        u32 prop;
        const u32* colour;
        std::vector<std::string> calls;
        std::vector<std::string> levels;
        u16 index;
    };
    const std::vector<Step> steps = {
        {0, a, {"gettexture 0 2", "restore 0 2"}, {"addlevel tex2 1065353216 0 0 0 7"}, 1},
        {0, a, {}, {}, 1},  // the same colour again: nothing
        {1, a, {"gettexture 1 2", "gettexture 1 1", "restore 1 1"},
         {"addlevel tex1 1065353216 0 0 0 7"}, 1},
        // Same XOR hash, other values: a new entry.
        {0, b, {"gettexture 0 2", "restore 0 2"}, {"addlevel tex2 1065353216 0 0 7 0"}, 2},
        {2, b, {"gettexture 2 2", "gettexture 2 1"}, {}, 2},  // no texture: nothing
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        PropsSetColour(props, s.prop, s.colour);
        std::vector<std::string> want;
        // Swaps the one character after the first space, the prop's number, for its model's name:
        // "gettexture 0 2" becomes "gettexture m1 2" if prop 0 has model m1. This works for prop
        // numbers of one digit. The loop copies each string because replace changes it.
        for (std::string c : s.calls)
            want.push_back(c.replace(c.find(' ') + 1, 1, M(s.prop)));
        EXPECT_EQ(models.Take(), want) << i;
        EXPECT_EQ(service.calls, s.levels) << i;
        service.calls.clear();
        // The index is stored even when no texture was found: in the last step prop 2 still gets
        // 2.
        EXPECT_EQ(props->props[s.prop]->colour, s.index) << i;
    }
    // Entry 0 stands for no colour; a and b are entries 1 and 2, and the repeated uses added none.
    EXPECT_EQ(props->colours.Count(), 3u);
}

// The callbacks are plain functions with no context argument, so they share this static log. A
// test clears it before use.
std::vector<std::string>& Callbacks() {
    static std::vector<std::string> calls;
    return calls;
}
void First(HGrTexture t, u32 key, u32 slot2) {
    Callbacks().push_back("first " + proptest::NameOf(t) + " " + std::to_string(key) + " " +
                          std::to_string(slot2));
}
void Second(HGrTexture t, u32 key, u32 slot2) {
    Callbacks().push_back("second " + proptest::NameOf(t) + " " + std::to_string(key) + " " +
                          std::to_string(slot2));
}

TEST_F(PropsQuery, AKeyKeepsItsFirstTextureCallback) {
    Add(0, 0);
    Add(100, 0);
    Frame();
    GiveTexture(M(0), 2);
    GiveTexture(M(1), 1);
    Callbacks().clear();
    // Prop 0 has a texture in slot 2, so the callback's last argument is 1; prop 1 has one in slot
    // 1 alone and gets 0. Key 42 is already tied to First when the second call passes Second, so
    // First runs both times.
    PropsSetTextureCallback(props, 0, 42, First);
    PropsSetTextureCallback(props, 1, 42, Second);
    EXPECT_EQ(Callbacks(), (std::vector<std::string>{"first tex2 42 1", "first tex1 42 0"}));
    EXPECT_EQ(props->props[1]->callback, 1u);
    // Key 0: no callback, the texture is restored all the same.
    Callbacks().clear();
    models.Take();
    PropsSetTextureCallback(props, 0, 0, Second);
    EXPECT_TRUE(Callbacks().empty());
    EXPECT_EQ(models.Take(),
              (std::vector<std::string>{"gettexture " + M(0) + " 2", "restore " + M(0) + " 2"}));
    EXPECT_EQ(props->props[0]->callback, 0u);
    // Entry 0 means no callback and entry 1 is key 42; key 0 added nothing.
    EXPECT_EQ(props->callbacks.Count(), 2u);
}

TEST_F(PropsQuery, SegmentsAgainstTheBoundingCylinder) {
    Add(0, 0);              // radius 100, top -150, bottom 0
    Add(0, 1000, 50, 2.0f);  // radius 200, top -250, bottom 50
    // Bounds come from the model, so a pass has to create the models before any segment is tested.
    Frame(0, -100);
    struct Case {
        u32 prop;
        float start[3];
        float direction[3];
        float length;
        bool hit;
        float distance;
    };
    // Prop 0's circle starts at x -100, so a segment from x -500 meets it after 400; prop 1, twice
    // the size, is met at -200 after 300. The descending segment is at z -300 + 0.6 * 400 = -60
    // when it reaches the circle, between the top at -150 and the bottom at 0.
    const std::vector<Case> cases = {
        {0, {-500, 0, -50}, {1, 0, 0}, 1000, true, 400},
        {0, {-500, 0, -200}, {1, 0, 0}, 1000, false, 0},    // over the top
        {0, {-500, 0, -150}, {1, 0, 0}, 1000, false, 0},    // on the top
        {0, {-500, 0, 10}, {1, 0, 0}, 1000, false, 0},      // under the bottom
        {0, {-500, 0, -300}, {1, 0, 0.6f}, 1000, true, 400},  // descends through it
        {0, {-500, 0, -50}, {1, 0, 0}, 0.05f, false, 0},    // too short
        {0, {-500, 150, -50}, {1, 0, 0}, 1000, false, 0},   // past the circle
        {0, {-500, 0, -50}, {1, 0, 0}, 300, false, 0},      // ends before it
        {1, {-500, 1000, -200}, {1, 0, 0}, 1000, true, 300},
        {1, {-500, 1000, 60}, {1, 0, 0}, 1000, false, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        float distance = -1;
        EXPECT_EQ(PropsIntersectBounds(props, c.prop, c.start, c.direction, c.length, &distance),
                  c.hit)
            << i;
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, 1e-3f) << i;
        }
    }
}

TEST_F(PropsQuery, ModelTestsOnlyPropsOfTheLatestMainPass) {
    Add(0, 0);
    Add(0, 500);
    Frame();
    // Only the second prop's graphics models block, so the first call must fail and leave the
    // distance at 2000. The second call gets half of that from the fake, 1000.
    service.blocking = models.partsOf[props->props[1]->model];
    const float start[3] = {0, -1000, -50}, dir[3] = {0, 1, 0};
    float distance = 2000;
    EXPECT_FALSE(PropsIntersectModel(props, 0, start, dir, &distance));
    EXPECT_EQ(distance, 2000.0f);
    EXPECT_TRUE(PropsIntersectModel(props, 1, start, dir, &distance));
    EXPECT_EQ(distance, 1000.0f);
    // Seen from far away, neither was drawn by the latest pass.
    Frame(6000, 5000);
    // The model would still block, so the refusal comes from the prop not being in the latest
    // pass, and the distance stays as it was.
    EXPECT_FALSE(PropsIntersectModel(props, 1, start, dir, &distance));
    EXPECT_EQ(distance, 1000.0f);
}

TEST_F(PropsQuery, RaysKeepTheLastHitOfTheMainList) {
    Add(0, 0);
    Add(0, 100);
    Add(0, 200);
    Frame();
    const float start[3] = {0, -1000, -50}, dir[3] = {0, 1, 0};
    float distance = 5000;
    // Starts at 7 so that the checks show a miss writing 0 to both.
    u32 index = 7, set = 7;
    EXPECT_FALSE(PropsIntersectRay(props, start, dir, &distance, &index, &set));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(distance, 5000.0f);
    // The third's hit is farther than the second's and does not count.
    ASSERT_EQ(props->mainList.Count(), 3u);
    // The order of the main list is the pass's choice, so the hits below are assigned by position
    // in that list and not by prop index.
    const u32 first = props->mainList[0]->index, second = props->mainList[1]->index,
              third = props->mainList[2]->index;
    models.geometry[M(first)] = {1000, 1};
    models.geometry[M(second)] = {900, 3};
    models.geometry[M(third)] = {950, 2};
    EXPECT_TRUE(PropsIntersectRay(props, start, dir, &distance, &index, &set));
    EXPECT_EQ(index, second);
    EXPECT_EQ(set, 3u);
    EXPECT_EQ(distance, 900.0f);
}

TEST_F(PropsQuery, AltitudeAsksTheModelForTheSurfaceAfterIt) {
    Add(0, 0);
    const float at[3] = {1, 2, 3};
    float altitude = 9;
    // Before any pass there is no model to ask: the call fails and still overwrites the 9 with 0.
    EXPECT_FALSE(PropsQueryAltitude(props, 0, 0, at, 20, &altitude));
    EXPECT_EQ(altitude, 0.0f);
    Frame();
    models.Take();
    EXPECT_TRUE(PropsQueryAltitude(props, 0, 2, at, 20, &altitude));
    EXPECT_EQ(altitude, -75.0f);
    EXPECT_EQ(models.Take(), (std::vector<std::string>{"altitude m1 1,2,3 surface 3 radius 20"}));
}

TEST_F(PropsQuery, OutlineDataIsHandedOver) {
    props->pathing.Push({1, 2, 3, 1, 0x04, 5, 0});
    props->owners.Push(0);
    props->owners.Push(4);
    props->walls.Push({7, 8});
    u32 count = 0;
    const u16* owners = PropsGetOutlineOwners(props, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(owners[1], 4u);
    TArray<PropPathing> pathing;
    TArray<PropPoint> walls;
    // An entry already in the list must survive, so the prop's own outline is expected at index 1.
    pathing.Push({});
    PropsAppendOutlines(props, &pathing, &walls);
    ASSERT_EQ(pathing.Count(), 2u);
    EXPECT_EQ(pathing[1].portal, 5u);
    ASSERT_EQ(walls.Count(), 1u);
    EXPECT_EQ(walls[0].y, 8.0f);
}

// The map's pick over the real props row: of overlapping props, the nearest.
TEST_F(PropsQuery, ThePickFindsTheNearestOfOverlappingProps) {
    // The nearest prop along the ray is neither the first nor the last added, so an answer by
    // order of index would be wrong.
    Add(0, 300);
    Add(0, 0);
    Add(0, 600);
    Add(500, 0);  // beside the ray
    Frame();
    // The fake reports a hit for any listed model, wherever it stands. So the ray test alone
    // cannot leave out the prop at x 500 or tell which one is nearest.
    for (u32 i = 0; i < 4; ++i)
        for (HGrModel g : models.partsOf[props->props[i]->model])
            service.blocking.push_back(g);
    // Puts the shared table back on leaving the test. It is declared before the map so that the
    // map is destroyed first, while the table still holds the real props functions that must
    // destroy the real props.
    struct RowRestore {
        const MapPropsOps* saved = maptest::FrameRows().props;
        ~RowRestore() { maptest::FrameRows().props = saved; }
    } restore;
    maptest::FrameMap map;
    // The map was built with the earlier props functions, so its own props are destroyed through
    // those before the table is switched.
    restore.saved->destroy(map.map()->props);
    maptest::FrameRows().props = &g_propsMapOps;
    MapDataSetComponentOps(&maptest::FrameRows());
    map.map()->props = props;
    props = nullptr;  // the map's now
    const float start[3] = {0, -1000, -50}, dir[3] = {0, 1, 0};
    float reach = 4000;
    u32 index = 9;
    EXPECT_TRUE(MapPickProp(start, dir, &reach, &index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(MapPropCount(), 4u);
}

}  // namespace
