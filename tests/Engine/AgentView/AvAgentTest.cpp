#include <gtest/gtest.h>

#include <cmath>

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMap.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Base/rtl/Prop.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Text/TextContext.h"
#include "tests/Engine/AgentView/AvFakes.h"

namespace {

const TextWord kText1[] = {0x101, 0};
const TextWord kText2[] = {0x102, 0};

class TestView : public AvAgent {
public:
    using AvAgent::AvAgent;
    u32 Animate(u32, float, TArray<HGrModel>*) override { return 0; }
    void GetLabels(AvLabelRecord* first, AvLabelRecord* second) override {
        *first = {noText ? nullptr : kText1, alwaysShow, 0x11, 0x22, 0x33};
        if (second)
            *second = {kText2, 0, 0x44, 0, 0x55};
    }
    u32 noText = 0;
    u32 alwaysShow = 0;
};

constexpr AgentId kAgent = 7;

class AvAgentTest : public testing::Test {
protected:
    void SetUp() override {
        const float eye[3] = {0, 0, 0};
        const float dir[2] = {1, 0};
        AvCameraSet(eye, dir);
    }
    void TearDown() override {
        const float zero[3] = {0, 0, 0};
        const float dir[2] = {1, 0};
        AvCameraSet(zero, dir);
        AvPrefsShutdown();
        EXPECT_EQ(FakeModelsAlive(), 0u);
    }
    // A view of agent 7 at (x, y) on `plane` with a model.
    TestView* MakeView(float x, float y, u32 plane, bool withModel) {
        FakeAgent& a = Fake().agents[kAgent];
        a.pos = {x, y, plane, nullptr};
        auto* v = new TestView(kAgent, AV_KIND_CHAR);
        if (withModel) {
            HModel m = FakeModelCreate(u"view");
            v->SetModel(m);
            HandleClose(m);
        }
        return v;
    }
    AvFakeScope fakes;
};

float F(const OracleCase& c, u32 i) {
    return std::strtof(c.out[i].c_str(), nullptr);
}

TEST_F(AvAgentTest, ConstructionReadsTheAgentOnce) {
    struct Row {
        float dir[2];
        float heading;
        float forward[2];
    };
    const Row rows[] = {
        {{0, 1}, float(M_PI / 2), {0, 1}},
        {{0, 0}, 0.0f, {1, 0}},  // no direction faces +x
        {{-1, 0}, float(M_PI), {-1, 0}},
    };
    for (const Row& r : rows) {
        FakeAgent& a = Fake().agents[kAgent];
        a.pos = {12, -3, 2, nullptr};
        a.dir[0] = r.dir[0];
        a.dir[1] = r.dir[1];
        a.vel[0] = 5;
        a.vel[1] = 6;
        TestView v(kAgent, AV_KIND_GADGET);
        EXPECT_FLOAT_EQ(v.m_heading, r.heading);
        EXPECT_EQ(v.m_forward[0], r.forward[0]);
        EXPECT_EQ(v.m_forward[1], r.forward[1]);
        EXPECT_EQ(v.m_position[0], 12);
        EXPECT_EQ(v.m_position[1], -3);
        EXPECT_EQ(v.m_plane, 2u);
        EXPECT_EQ(v.m_velocity[0], 5);
        EXPECT_EQ(v.m_up[2], -1);
        EXPECT_EQ(v.m_groundNormal[2], -1);
        EXPECT_EQ(v.m_opacity, 255);
        EXPECT_EQ(v.m_partition.owner[0], 0xFFFFFFFFu);
        EXPECT_TRUE(std::isinf(v.m_altitudeKey.x));
        EXPECT_EQ(v.m_flags, 0u);
    }
    AvManagerGetState()->suspended = 1;
    TestView suspended(kAgent, AV_KIND_ITEM);
    EXPECT_EQ(suspended.m_flags, u32(AV_FLAG_SUSPENDED));
    TestView none(0, AV_KIND_ITEM);
    EXPECT_EQ(none.m_flags, 0u);
    EXPECT_EQ(none.m_kind, u32(AV_KIND_ITEM));
}

TEST_F(AvAgentTest, HeadingStepsMatchTheOracle) {
    for (const OracleCase& c : OracleCases("heading")) {
        SCOPED_TRACE(c.line);
        FakeAgent& a = Fake().agents[kAgent];
        a.dir[0] = float(c.in[0]);
        a.dir[1] = float(c.in[1]);
        TestView v(kAgent, AV_KIND_CHAR);
        a.dir[0] = float(c.in[2]);
        a.dir[1] = float(c.in[3]);
        const float target = std::atan2(a.dir[1], a.dir[0]);
        float before = std::fabs(std::remainder(target - v.m_heading, 2 * float(M_PI)));
        for (int i = 0; i < int(c.in[5]); ++i) {
            v.UpdateHeading(float(c.in[4]));
            // Never past the target: the gap only shrinks.
            const float gap = std::fabs(std::remainder(target - v.m_heading, 2 * float(M_PI)));
            EXPECT_LE(gap, before + 1e-6f);
            before = gap;
        }
        EXPECT_NEAR(v.m_heading, F(c, 0), 1e-5);
        EXPECT_NEAR(v.m_direction[0], F(c, 1), 1e-5);
        EXPECT_NEAR(v.m_direction[1], F(c, 2), 1e-5);
        EXPECT_EQ(v.m_flags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_NEGATIVE),
                  u32(std::stoul(c.out[3])));
    }
}

TEST_F(AvAgentTest, FadeMatchesTheOracle) {
    for (const OracleCase& c : OracleCases("fade")) {
        SCOPED_TRACE(c.line);
        TestView* v = MakeView(0, 0, 0, true);
        v->m_position[0] = v->m_position[1] = v->m_position[2] = 0;
        v->SetBaseOpacity(u32(c.in[1]));
        AvManagerGetState()->cinematic = u32(c.in[2]);
        v->SetCinematicOpacity(u32(c.in[3]));
        const float eye[3] = {float(c.in[0]), 0, 0};
        const float dir[2] = {1, 0};
        AvCameraSet(eye, dir);
        FakeCallsOf(v->m_model).clear();
        v->UpdateFade();
        v->UpdateFade();
        EXPECT_EQ(v->m_opacity, std::stoul(c.out[0]));
        EXPECT_EQ(FakeCallsOf(v->m_model).size(), std::stoul(c.out[1]));
        if (!FakeCallsOf(v->m_model).empty()) {
            EXPECT_EQ(FakeOf(v->m_model)->opacity, std::stoul(c.out[0]));
        }
        delete v;
    }
}

TEST_F(AvAgentTest, HitTestAndNearRayMatchTheOracle) {
    TestView* v = MakeView(100, 50, 0, false);
    v->m_position[2] = -10;
    v->m_bounds[1] = {20, 80};
    for (const OracleCase& c : OracleCases("hit")) {
        SCOPED_TRACE(c.line);
        const float o[3] = {float(c.in[0]), float(c.in[1]), float(c.in[2])};
        const float r[3] = {float(c.in[3]), float(c.in[4]), float(c.in[5])};
        float best = float(c.in[6]);
        EXPECT_EQ(v->HitTest(o, r, &best), std::stoul(c.out[0]));
        EXPECT_NEAR(best, F(c, 1), 1e-3 * std::fmax(1.0f, std::fabs(F(c, 1))));
    }
    for (const OracleCase& c : OracleCases("near")) {
        SCOPED_TRACE(c.line);
        const float o[3] = {float(c.in[0]), float(c.in[1]), float(c.in[2])};
        const float r[3] = {float(c.in[3]), float(c.in[4]), float(c.in[5])};
        EXPECT_EQ(v->IsNearRay(o, r, float(c.in[6]), float(c.in[7])), std::stoul(c.out[0]));
    }
    // A view faded out answers neither.
    v->m_opacity = 0;
    const float o[3] = {0, 50, -50};
    const float r[3] = {1, 0, 0};
    float best = 1e9f;
    EXPECT_EQ(v->HitTest(o, r, &best), 0u);
    EXPECT_EQ(v->IsNearRay(o, r, 1e9f, 0), 0u);
    delete v;
}

TEST_F(AvAgentTest, LabelEventsMatchTheOracle) {
    TestView v(kAgent, AV_KIND_CHAR);
    for (const OracleCase& c : OracleCases("label")) {
        SCOPED_TRACE(c.line);
        Fake().events.clear();
        v.OnFlagsChanged(u32(c.in[0]), u32(c.in[1]), u32(c.in[2]));
        if (c.out[0] == "none") {
            EXPECT_TRUE(Fake().events.empty());
            continue;
        }
        ASSERT_EQ(Fake().events.size(), 1u);
        const FakeEvent& e = Fake().events[0];
        if (c.out[0] == "hide") {
            EXPECT_EQ(e.id, u32(AV_EVENT_LABEL_HIDE));
            EXPECT_EQ(e.value, kAgent);
            continue;
        }
        EXPECT_EQ(e.id, std::stoul(c.out[0]));
        const AvLabelEvent& l = e.label;
        EXPECT_EQ(l.agent, kAgent);
        EXPECT_EQ(l.show, std::stoul(c.out[1]));
        EXPECT_EQ(l.show2, l.show);
        EXPECT_EQ(l.text, kText1);
        EXPECT_EQ(l.style, std::stoi(c.out[3]));
        EXPECT_EQ(l.colour, std::stoul(c.out[4]));
        EXPECT_EQ(l.extra, 0x33u);
        EXPECT_EQ(l.hovered, std::stoul(c.out[5]));
        const bool second = c.out[6] == "2";
        EXPECT_EQ(l.secondText, second ? kText2 : nullptr);
        EXPECT_EQ(l.secondColour, second ? 0x44u : 0u);
        EXPECT_EQ(l.secondExtra, second ? 0x55u : 0u);
    }
}

TEST_F(AvAgentTest, LabelRuleEdges) {
    TestView v(kAgent, AV_KIND_CHAR);
    // Without a label text nothing is posted; an always-shown proximity
    // label shows.
    v.noText = 1;
    v.OnFlagsChanged(0, AV_FLAG_HOVERED, 0);
    EXPECT_TRUE(Fake().events.empty());
    v.noText = 0;
    v.alwaysShow = 1;
    v.OnFlagsChanged(0, AV_FLAG_LABEL_FILTER2 | AV_FLAG_NEAR_FOCUS, 0);
    ASSERT_EQ(Fake().events.size(), 1u);
    EXPECT_EQ(Fake().events[0].label.show, 1u);
    EXPECT_EQ(Fake().events[0].label.colour, 0x22u);
    // A proximity label goes when the agent leaves the focus circle.
    Fake().events.clear();
    FakeAgent& a = Fake().agents[kAgent];
    a.pos = {0, 0, 0, nullptr};
    v.m_flags = AV_FLAG_LABEL_FILTER2 | AV_FLAG_NEAR_FOCUS;
    AvManagerGetState()->focus[0] = 2000;
    v.Update(0.016f);
    ASSERT_EQ(Fake().events.size(), 1u);
    EXPECT_EQ(Fake().events[0].id, u32(AV_EVENT_LABEL_HIDE));
    EXPECT_EQ(v.m_flags & AV_FLAG_NEAR_FOCUS, 0u);
}

TEST_F(AvAgentTest, StillAgentOnGroundPlaneDoesNoWork) {
    TestView* v = MakeView(10, 20, 0, true);
    const u32 queries = Fake().altitudeQueries;
    FakeCallsOf(v->m_model).clear();
    v->Update(0.016f);
    v->Update(0.016f);
    EXPECT_EQ(Fake().altitudeQueries, queries);
    EXPECT_TRUE(FakeCallsOf(v->m_model).empty());
    // Moving places the model once a frame on the new ground.
    Fake().agents[kAgent].pos.x = 30;
    Fake().agents[kAgent].vel[0] = 8;
    v->Update(0.016f);
    EXPECT_EQ(Fake().altitudeQueries, queries + 1);
    EXPECT_EQ(v->m_position[2], -41.0f);
    EXPECT_EQ(v->m_velocity[0], 4.0f);
    ASSERT_EQ(FakeCallsOf(v->m_model).size(), 1u);
    EXPECT_EQ(FakeCallsOf(v->m_model)[0], "place 30 20 -41");
    // Upright, the rows given to the model are the forward and up vectors.
    const FakeModel* fm = FakeOf(v->m_model);
    EXPECT_TRUE(fm->forward[0] == 1 && fm->forward[1] == 0 && fm->forward[2] == 0);
    EXPECT_TRUE(fm->up[0] == 0 && fm->up[1] == 0 && fm->up[2] == -1);
    EXPECT_FLOAT_EQ(Fake().lastQueryRadius, 20 * 0.25f);
    delete v;
}

TEST_F(AvAgentTest, FailedGroundQueryKeepsTheLastAltitude) {
    struct Row {
        u32 plane;
        u32 retries;  // queries over two more frames at the same point
    };
    for (const Row r : {Row{0, 0}, Row{3, 2}}) {
        SCOPED_TRACE(r.plane);
        TestView* v = MakeView(10, 20, r.plane, false);
        v->GroundAltitude(Fake().agents[kAgent].pos, nullptr);
        EXPECT_EQ(v->m_groundAltitude, -41.0f);
        Fake().failPlaneMask = ~0u;
        const AgentPos next = {50, 20, r.plane, nullptr};
        float n[3];
        EXPECT_EQ(v->GroundAltitude(next, n), -41.0f);
        EXPECT_NE(v->m_flags & AV_FLAG_ALTITUDE_FAILED, 0u);
        const u32 queries = Fake().altitudeQueries;
        v->GroundAltitude(v->m_altitudeKey, n);
        v->GroundAltitude(v->m_altitudeKey, n);
        EXPECT_EQ(Fake().altitudeQueries, queries + r.retries);
        Fake().failPlaneMask = 0;
        EXPECT_EQ(v->GroundAltitude(next, n), -41.0f);
        EXPECT_EQ(v->m_flags & AV_FLAG_ALTITUDE_FAILED, 0u);
        delete v;
    }
}

TEST_F(AvAgentTest, OrientationFollowsTheGround) {
    Fake().ground = FakeGround::Slope;
    TestView* v = MakeView(0, 0, 0, true);
    FakeOf(v->m_model)->fileFlags = 0;
    v->SetGroundAlign(1);
    // Aligned: up is the ground normal, forward perpendicular to it.
    float dot = 0, len = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(v->m_up[i], v->m_groundNormal[i]);
        dot += v->m_up[i] * v->m_forward[i];
        len += v->m_forward[i] * v->m_forward[i];
    }
    EXPECT_NEAR(dot, 0, 1e-6);
    EXPECT_NEAR(len, 1, 1e-6);
    EXPECT_GT(v->m_forward[2], 0);  // the ground falls toward +x (z grows down)
    // Tilted along the heading only: up lies in the heading's vertical plane.
    v->SetGroundAlign(0);
    FakeOf(v->m_model)->fileFlags = 0x8;
    v->ComputeOrientation(v->m_groundNormal);
    EXPECT_EQ(v->m_up[1], 0.0f);
    EXPECT_NEAR(v->m_up[0] * v->m_up[0] + v->m_up[2] * v->m_up[2], 1, 1e-6);
    EXPECT_NEAR(v->m_up[0] * v->m_forward[0] + v->m_up[2] * v->m_forward[2], 0, 1e-6);
    // Upright files on flat ground stay upright.
    FakeOf(v->m_model)->fileFlags = 0;
    v->ComputeOrientation(v->m_groundNormal);
    EXPECT_EQ(v->m_up[2], -1.0f);
    EXPECT_EQ(v->m_forward[0], 1.0f);
    delete v;
}

TEST_F(AvAgentTest, ModelBoundsScaleAndAttachPoints) {
    TestView* v = MakeView(5, 6, 0, false);
    HModel m = FakeModelCreate(u"m");
    FakeOf(m)->attach = {{1, 2, 3}};
    v->SetScale(2, 1);
    v->SetModel(m);
    EXPECT_EQ(v->m_bounds[1].radius, 40.0f);
    EXPECT_EQ(v->m_bounds[1].height, 160.0f);
    v->SetScale(0, 1);  // 0 means 1
    EXPECT_EQ(v->m_scale, 1.0f);
    EXPECT_EQ(v->m_bounds[1].radius, 20.0f);
    EXPECT_EQ(v->m_bounds[2].height, 90.0f);
    EXPECT_EQ(FakeCallsOf(m).back(), "scale 1");
    // Before the model was animated the middle of the bound stands in.
    AvPoint3 p;
    v->GetAttachPoint(0xA77, &p);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.z, -41.0f - 40.0f);
    v->m_flags |= AV_FLAG_ANIMATED;
    v->GetAttachPoint(0xA77, &p);
    EXPECT_EQ(p.z, 3.0f);
    v->GetAttachPoint(0xB00, &p);
    EXPECT_EQ(p.z, -81.0f);
    // The model ray test only once animated and visible.
    float d = 100;
    EXPECT_EQ(v->HitTestModel(nullptr, &p.x, &p.x, &d), 1u);
    EXPECT_EQ(d, 5.0f);
    v->m_flags &= ~AV_FLAG_ANIMATED;
    d = 100;
    EXPECT_EQ(v->HitTestModel(nullptr, &p.x, &p.x, &d), 0u);
    // Hovering above the ground gives a vertical rate.
    v->m_position[2] = -51;
    float vel[3];
    v->GetVelocity(vel);
    EXPECT_EQ(vel[2], (-51.0f + 40.0f) * 10.0f);
    v->ReleaseModel();
    EXPECT_EQ(v->m_model, nullptr);
    HandleClose(m);
    delete v;
}

// Skill names are coded in the thread's text context.
struct TextScope {
    PropContext* previous = PropGetContext();
    PropContext* context = nullptr;
    TextScope() {
        TextRegisterSlot();
        context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
    }
    ~TextScope() {
        PropSetContext(previous);
        PropContextDestroy(context);
        PropRegisterCreate(PROP_SLOT_TEXT, nullptr);
        PropRegisterDestroy(PROP_SLOT_TEXT, nullptr);
    }
};

TEST_F(AvAgentTest, OverheadNotifications) {
    TextScope text;
    TestView v(kAgent, AV_KIND_CHAR);
    v.m_position[0] = 100;
    const u32 colour = 0xFF00FF00u;
    v.PostOverheadText(3, kText1, &colour, 12, 9);
    v.PostOverheadNumber(1, 2, 3);
    const u32 skill = 5;
    v.PostOverheadSkill(skill, 1, 2, 3);
    AvManagerGetState()->overheadMode = 1;
    v.PostOverheadSkill(skill, 1, 2, 3);
    v.PostOverheadEvent(4, 5, 6, 7);
    v.PostOverheadSkill(CONST_SKILL_COUNT, 1, 2, 3);  // no such skill: nothing
    const auto& ev = Fake().events;
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].id, u32(AV_EVENT_OVERHEAD_TEXT));
    const AvOverheadText t = ev[0].text;
    EXPECT_TRUE(t.agent == kAgent && t.style == 3 && t.text == kText1 && t.colour == colour &&
                t.size == 12 && t.extra == 9);
    const AvOverheadNumber n = ev[1].number;
    EXPECT_EQ(ev[1].id, u32(AV_EVENT_OVERHEAD_NUMBER));
    const u32 wantN[] = {kAgent, 3, 0, 0, 0, 0, 0, 0, 2, 1, 0};
    const u32 gotN[] = {n.agent, n.c, n.name ? 1u : 0u, n.skill, n.kind, n.unused,
                        n.skill2, n.mode, n.b, n.a, n.last};
    EXPECT_TRUE(std::equal(wantN, wantN + 11, gotN));
    for (int i : {2, 3}) {
        const AvOverheadNumber s = ev[i].number;
        const u32 wantS[] = {kAgent, 3, skill, 7, 0, skill, i == 2 ? 1u : 2u, 2, 1, 0};
        const u32 gotS[] = {s.agent, s.c, s.skill, s.kind, s.unused, s.skill2, s.mode,
                            s.b, s.a, s.last};
        EXPECT_TRUE(std::equal(wantS, wantS + 10, gotS)) << i;
        EXPECT_NE(s.name, nullptr);
    }
    const AvOverheadEvent e = ev[4].event;
    const u32 wantE[] = {kAgent, 4, 5, 6, 7, 0, 0, 0, 0};
    const u32 gotE[] = {e.agent, e.a, e.b, e.c, e.d, e.zero0, e.unused, e.zero1, e.zero2};
    EXPECT_TRUE(std::equal(wantE, wantE + 9, gotE));

    // Nothing is posted while suspended, beyond 5000 units or when nearly
    // transparent.
    struct Row {
        u32 suspended;
        float x;
        u32 base;
    };
    for (const Row r : {Row{1, 100, 255}, Row{0, 5001, 255}, Row{0, 100, 1}}) {
        Fake().events.clear();
        AvManagerGetState()->suspended = r.suspended;
        v.m_position[0] = r.x;
        v.SetBaseOpacity(r.base);
        v.PostOverheadText(3, kText1, &colour, 12, 9);
        v.PostOverheadNumber(1, 2, 3);
        v.PostOverheadSkill(skill, 1, 2, 3);
        v.PostOverheadEvent(4, 5, 6, 7);
        EXPECT_TRUE(Fake().events.empty()) << r.suspended << " " << r.x << " " << r.base;
    }
    AvManagerGetState()->suspended = 0;
}

TEST_F(AvAgentTest, DestructionHidesAShownLabelAndUnlinks) {
    auto* v = new TestView(kAgent, AV_KIND_CHAR);
    TList<TestView> kinds;
    kinds.SetLinkOffset(i32(reinterpret_cast<u8*>(&v->m_kindLink) - reinterpret_cast<u8*>(v)));
    kinds.InsertTail(v);
    v->SetHovered(1);
    Fake().events.clear();
    delete v;
    EXPECT_TRUE(kinds.IsEmpty());
    ASSERT_EQ(Fake().events.size(), 1u);
    EXPECT_EQ(Fake().events[0].id, u32(AV_EVENT_LABEL_HIDE));
    // Without a shown label nothing is posted.
    Fake().events.clear();
    delete new TestView(kAgent, AV_KIND_CHAR);
    EXPECT_TRUE(Fake().events.empty());
}

TEST_F(AvAgentTest, BaseOperationsAnswerTheDefaults) {
    TestView v(kAgent, AV_KIND_GADGET);
    AvHighlight h = {9, 9};
    v.AvAgent::GetHighlight(1, &h);
    EXPECT_TRUE(h.colour == 0 && h.ringStyle == 2);
    AvLabelRecord a = {kText1, 1, 1, 1, 1}, b = a;
    v.AvAgent::GetLabels(&a, &b);
    EXPECT_TRUE(a.text == nullptr && a.colour == 0 && b.text == nullptr && b.extra == 0);
    u32 word = 5;
    EXPECT_EQ(v.PassesFilter(0xFFFF, &word), u32(AV_KIND_GADGET));
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(v.PassesFilter(AV_KIND_ITEM, &word), 0u);
}

using AvAgentDeathTest = AvAgentTest;

TEST_F(AvAgentDeathTest, ProgrammingErrorsAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestView v(kAgent, AV_KIND_CHAR);
            v.ReleaseModel();
        },
        "");
    EXPECT_DEATH(
        {
            TestView v(kAgent, AV_KIND_CHAR);
            v.PostOverheadText(1, nullptr, nullptr, 0, 0);
        },
        "");
    EXPECT_DEATH(
        {
            auto* v = new TestView(kAgent, AV_KIND_CHAR);
            TList<TestView> cycle;
            cycle.SetLinkOffset(
                i32(reinterpret_cast<u8*>(&v->m_cycleLink) - reinterpret_cast<u8*>(v)));
            cycle.InsertTail(v);
            delete v;
        },
        "cycling");
}

}  // namespace
