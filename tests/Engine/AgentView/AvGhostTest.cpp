#include <gtest/gtest.h>

#include <cmath>

#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvTrigger.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace AvGhostTest {

constexpr u32 kKey = 0x4400;
u32 s_ended = 0;

class AvGhostTest : public AvLiveTest {
protected:
    void SetUp() override {
        AvLiveTest::SetUp();
        s_ended = 0;
    }
    // A model whose sequence kKey lasts `length` and which asks `end`
    // seconds to finish.
    HModel Model(float length, float end) {
        HModel m = FakeModelCreate(u"ghost");
        FakeOf(m)->sequences = {{0x1, 9.0f, {}}, {kKey, length, {}}};
        FakeOf(m)->endSeconds = end;
        return m;
    }
    AvGhostCounts Counts() { return AvGhostGetCounts(); }
    TArray<HGrModel> list;
    const float origin[3] = {0, 0, 0};
};

TEST_F(AvGhostTest, DurationZeroLivesTheSequenceThenTheModelsEnd) {
    HModel m = Model(0.75f, 0.5f);
    AvGhost* g = AvGhostCreate(m, kKey, 0.0f, origin, 0);
    g->onEnd = [](AvGhost*) { ++s_ended; };
    HandleClose(m);
    EXPECT_EQ(FakeCallsLike(g->model, "play index").back(), "play index 1 6");
    AvTriggerStep(0.74f);
    EXPECT_EQ(s_ended, 0u);
    AvTriggerStep(0.02f);  // the sequence is over: the model is asked to end
    EXPECT_EQ(s_ended, 1u);
    EXPECT_EQ(FakeCallsLike(g->model, "end").size(), 1u);
    EXPECT_TRUE(g->flags & AV_GHOST_ENDING);
    EXPECT_EQ(Counts().active, 1u);
    AvTriggerStep(0.48f);
    EXPECT_EQ(Counts().active, 1u);
    AvTriggerStep(0.02f);
    EXPECT_EQ(Counts().active, 0u);
    EXPECT_EQ(Counts().retired, 1u);
    EXPECT_EQ(AvTriggerCount(), 0u);

    // A model that can go at once is released with its end trigger; a
    // duration that is given plays with flags 2.
    HModel quick = Model(3.0f, 0.0f);
    AvGhost* q = AvGhostCreate(quick, kKey, 1.5f, origin, 0);
    HandleClose(quick);
    EXPECT_EQ(FakeCallsLike(q->model, "play index").back(), "play index 1 2");
    AvTriggerStep(1.51f);
    EXPECT_EQ(Counts().active, 0u);
    EXPECT_EQ(AvTriggerCount(), 0u);
}

TEST_F(AvGhostTest, ReleasedGhostsAreReusedOnlyAfterARender) {
    HModel m = Model(1.0f, 0.0f);
    AvGhost* a = AvGhostCreate(m, 0x9999, INFINITY, origin, 0);  // unknown key: index 0
    EXPECT_EQ(FakeCallsLike(a->model, "play index").back(), "play index 0 2");
    EXPECT_EQ(AvTriggerCount(), 0u);  // no end
    AvGhostRelease(a);
    AvGhost* b = AvGhostCreate(m, kKey, INFINITY, origin, 0);
    EXPECT_NE(a, b);
    AvGhostRender(&list, 0.1f);
    EXPECT_EQ(Counts().spare, 1u);
    AvGhost* c = AvGhostCreate(m, kKey, INFINITY, origin, 0);
    EXPECT_EQ(c, a);
    EXPECT_EQ(Counts().active, 2u);
    AvGhostRelease(b);
    AvGhostRelease(c);
    HandleClose(m);
}

TEST_F(AvGhostTest, WaterGhostIsFoundByAgentUntilItEnds) {
    AddScripted(5, 300, 40);
    HModel m = Model(1.0f, 0.0f);
    AvGhost* g = AvGhostCreate(m, kKey, INFINITY, origin, AV_GHOST_WATER);
    EXPECT_EQ(AvGhostFind(5), nullptr);
    AvGhostBindAgent(g, 5);
    EXPECT_EQ(AvGhostFind(5), g);
    AvGhostRender(&list, 0.1f);
    // On the water surface under the agent (the fake water level is -5).
    EXPECT_FLOAT_EQ(g->position[0], 300.0f);
    EXPECT_FLOAT_EQ(g->position[2], -5.5f);
    AvGhostEnd(g, 0.5f);
    EXPECT_EQ(AvGhostFind(5), nullptr);
    AvTriggerStep(0.6f);
    EXPECT_EQ(Counts().active, 0u);

    // Released while registered.
    AvGhost* h = AvGhostCreate(m, kKey, INFINITY, origin, AV_GHOST_WATER);
    AvGhostBindAgent(h, 5);
    EXPECT_EQ(AvGhostFind(5), h);
    AvGhostRelease(h);
    EXPECT_EQ(AvGhostFind(5), nullptr);
    EXPECT_EQ(Counts().registry, 0u);
    HandleClose(m);
    EXPECT_DEATH(AvGhostCreate(FakeModelCreate(u"x"), kKey, 1.0f, origin,
                               AV_GHOST_WATER | AV_GHOST_HALF_HEIGHT),
                 "");
}

TEST_F(AvGhostTest, FollowFaceAndBeam) {
    ScriptedView* from = AddScripted(1, 100, 0);
    ScriptedView* to = AddScripted(2, 100, 50);
    FakeOf(from->m_model)->attach = {{101, 2, -30}};
    FakeOf(to->m_model)->attach = {{99, 52, -35}};
    HModel m = Model(1.0f, 0.0f);
    FakeOf(m)->link = 0xA77;

    AvGhost* face = AvGhostCreate(m, kKey, INFINITY, origin, 0);
    AvGhostBindAgent(face, 1);
    AvGhostFaceTarget(face, 2);
    AvGhost* beam = AvGhostCreate(m, kKey, INFINITY, origin, 0);
    AvGhostBindAgent(beam, 1);
    AvGhostBeamTo(beam, 2);
    AvGhostRender(&list, 0.1f);

    // Following the attach point under the model's link location, facing
    // the target.
    EXPECT_FLOAT_EQ(face->position[0], 101.0f);
    EXPECT_FLOAT_EQ(face->position[2], -30.0f);
    EXPECT_NEAR(face->direction[0], -1.0f / std::sqrt(1.0f + 48.0f * 48.0f), 1e-5);
    EXPECT_EQ(FakeCallsLike(face->model, "position").size(), 2u);  // both share the model
    // The beam's ends go to effect slots 1 and 2; it sits at the bound view.
    EXPECT_EQ(FakeOf(beam->model)->effects[1][0], 101.0f);
    EXPECT_EQ(FakeOf(beam->model)->effects[2][1], 52.0f);
    EXPECT_EQ(FakeOf(beam->model)->effects[2][3], 0.0f);
    EXPECT_FLOAT_EQ(beam->position[1], 0.0f);

    // Without a target view the beam is skipped and the ghost follows.
    AvRemoveView(to);
    AvGhostRender(&list, 0.1f);
    EXPECT_FLOAT_EQ(beam->position[0], 101.0f);
    // A direction of zero becomes (1, 0).
    AvGhostSetDirection(face, 0, 0);
    AvGhostRender(&list, 0.1f);
    EXPECT_EQ(face->direction[0], 1.0f);
    HandleClose(m);
}

TEST_F(AvGhostTest, QueuedSequencesAndShutdownLeaveNothing) {
    HModel m = Model(1.0f, 2.0f);
    AvGhost* g = AvGhostCreateAtAgent(m, kKey, 0.0f, 77, 0);  // no view: the origin
    HandleClose(m);
    AvGhostQueueSequence(g, 0.2f, 0x5151);
    AvTriggerStep(0.25f);
    EXPECT_EQ(FakeCallsLike(g->model, "play 20817").size(), 1u);
    AvGhostQueueSequence(g, 5.0f, 0x5252);
    AvTriggerStep(1.0f);  // ending: the kind-11 trigger and the queued one wait
    EXPECT_EQ(AvTriggerCount(), 2u);
    Fake().preloadReady = 0;
    EXPECT_EQ(AvGhostCreateFromFile(u"abc", kKey, 1.0f, origin, 0), nullptr);
    AvGhost* f = AvGhostCreateFromFile(u"abc", kKey, 1.0f, origin, AV_GHOST_NO_WAIT | AV_GHOST_BUILD_10);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FakeCallsLike(f->model, "create").back(), "create 0 0 0 flags 10");
    EXPECT_EQ(FakeCallsLike(f->model, "layer").back(), "layer 2");
    AvShutdown();  // the fixture checks that no ghost, trigger or model is left
}

TEST_F(AvGhostTest, ScaleTeamColourAndSequence) {
    HModel m = Model(1.0f, 0.0f);
    FakeOf(m)->blits = {0};
    AvGhost* g = AvGhostCreate(m, kKey, INFINITY, origin, 0);
    HandleClose(m);
    AvGhostSetScale(g, 0.0f);
    EXPECT_TRUE(FakeCallsLike(g->model, "scale").empty());
    AvGhostSetScale(g, 2.5f);
    EXPECT_EQ(FakeCallsLike(g->model, "scale").back(), "scale 2.5");
    AvGhostSetTeamColor(g, 2);
    ASSERT_EQ(Fake().textures.size(), 1u);
    EXPECT_EQ(Fake().textures[0].compare(0, 19, "adjust ghost blit 0"), 0);
    AvGhostPlaySequence(g, 0x10);
    EXPECT_EQ(FakeCallsLike(g->model, "play ").back(), "play 16 0");
    AvGhostRelease(g);
    AvGhostRelease(g);  // a second release is ignored
    EXPECT_EQ(Counts().retired, 1u);
}

TEST_F(AvGhostTest, PlacedGhostsBehindHandles) {
    static HandleRecord* s_endedHandle = nullptr;
    const AgentPos at = {10, 20, 0, nullptr};
    AvGhostEndFn onEnd = [](HandleRecord* h, void* context) {
        s_endedHandle = h;
        EXPECT_EQ(context, &s_ended);
    };
    HandleRecord* timed = AvGhostPlace(3000, at, 0.5f, onEnd, &s_ended);
    ASSERT_NE(timed, nullptr);
    EXPECT_EQ(Counts().active, 1u);
    AvGhostRender(&list, 0.1f);
    AvTriggerStep(0.51f);
    EXPECT_EQ(s_endedHandle, timed);  // and the handle went with it
    EXPECT_EQ(Counts().active, 0u);

    HandleRecord* flag = AvGhostPlace(3001, at, INFINITY, onEnd, &s_ended);
    EXPECT_EQ(Counts().active, 1u);
    HandleClose(flag);  // closed by its owner: gone, without the callback
    EXPECT_EQ(Counts().active, 0u);
    EXPECT_EQ(AvGhostPlace(0, at, 1.0f, onEnd, nullptr), nullptr);

    // A handle outliving the agent view closes quietly.
    HandleRecord* late = AvGhostPlace(3002, at, INFINITY, onEnd, &s_ended);
    AvShutdown();
    HandleClose(late);
    s_endedHandle = nullptr;
}

}  // namespace AvGhostTest
