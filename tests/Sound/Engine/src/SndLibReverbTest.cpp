// Reverb objects on a test system: clamps, the parameters an instance unit
// is sent, ranges, the system's reverbs, the blend of 3D reverbs, and the
// geometry manager's objects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibGeometry.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibReverb.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace SndLibReverbTest {
namespace {

// The registered "SFX Reverb" description of the test system.
SndLibDspDescription* SfxDescription(SndLibSystem* s) {
    int32_t count = 0;
    s->m_pluginFactory->GetDspCount(&count);
    for (int32_t i = 0; i < count; ++i) {
        SndLibDspDescription* d = nullptr;
        if (s->m_pluginFactory->GetDsp(i, &d) == kSndLibOk && d->type == kSndLibDspTypeSfxReverb)
            return d;
    }
    return nullptr;
}

// Parameters reaching the units made while it is installed.
std::vector<std::pair<int, float>> g_sent;
SndLibDspSetParameterCallback g_realSet = nullptr;
SndLibResult Recording(SndLibDspState* state, int index, float value) {
    g_sent.emplace_back(index, value);
    return g_realSet(state, index, value);
}

struct Fixture {
    sndlibtest::TestSystem t;
    SndLibDspDescription* sfx = nullptr;
    Fixture() {
        EXPECT_EQ(t.Init(8), kSndLibOk);
        sfx = SfxDescription(t.system);
        EXPECT_NE(sfx, nullptr);
        g_realSet = sfx->setParameter;
        sfx->setParameter = Recording;
        g_sent.clear();
    }
    ~Fixture() {
        if (sfx)
            sfx->setParameter = g_realSet;
    }
};

TEST(SndLibReverb, ClampsRangesAndTheSystemReverbs) {
    Fixture f;
    SndLibSystem* s = f.t.system;
    ASSERT_NE(s->m_reverb, nullptr);
    ASSERT_NE(s->m_ambientReverb, nullptr);
    EXPECT_TRUE(s->m_reverb->m_main);
    // Off after init, every instance numbered, no unit yet.
    for (int32_t i = 0; i < 4; ++i) {
        SndLibReverbProperties p{};
        p.instance = i;
        ASSERT_EQ(s->m_reverb->GetProperties(&p), kSndLibOk);
        EXPECT_EQ(p.instance, i);
        EXPECT_EQ(p.environment, -1);
        EXPECT_EQ(p.room, -10000);
        EXPECT_EQ(s->m_reverb->m_instances[i].unit, nullptr);
    }

    SndLibReverbProperties p = kSndLibReverbOff;
    p.decayTime = 50.0f;
    p.room = 500;
    p.environment = 30;
    p.hfReference = 10.0f;
    ASSERT_EQ(s->m_reverb->SetProperties(&p), kSndLibOk);
    SndLibReverbProperties back{};
    ASSERT_EQ(s->m_reverb->GetProperties(&back), kSndLibOk);
    EXPECT_EQ(back.decayTime, 20.0f);
    EXPECT_EQ(back.room, 0);
    EXPECT_EQ(back.environment, 25);
    EXPECT_EQ(back.hfReference, 1000.0f);

    SndLibReverbChannelProperties c{};
    const struct {
        int32_t instance, channel;
        SndLibResult want;
    } cases[] = {{-1, 0, 69}, {4, 0, 69}, {1, 0, 69 /* no send array yet */}, {0, -1, 37}, {0, 8, 37}, {0, 7, 0}};
    for (const auto& k : cases) {
        EXPECT_EQ(s->m_reverb->GetChannelProperties(k.instance, k.channel, &c, nullptr), k.want)
            << k.instance << " " << k.channel;
        EXPECT_EQ(s->m_reverb->SetChannelProperties(k.instance, k.channel, &c, nullptr), k.want);
    }
    EXPECT_EQ(s->m_reverb->CreateInstanceUnit(4), kSndLibErrReverbInstance);
    EXPECT_EQ(s->m_reverb->ReleaseInstanceUnit(-1), kSndLibErrReverbInstance);
    p.instance = 4;
    EXPECT_EQ(s->m_reverb->SetProperties(&p), kSndLibErrReverbInstance);
    back.instance = 7;
    EXPECT_EQ(s->m_reverb->GetProperties(&back), kSndLibErrReverbInstance);
    // A channel's record defaults and survives a round trip.
    ASSERT_EQ(s->m_reverb->GetChannelProperties(0, 3, &c, nullptr), kSndLibOk);
    EXPECT_EQ(c.flags, 15u);
    EXPECT_EQ(c.occlusionLfRatio, 0.25f);
    c.room = -700;
    ASSERT_EQ(s->m_reverb->SetChannelProperties(0, 3, &c, nullptr), kSndLibOk);
    SndLibReverbChannelProperties c2{};
    ASSERT_EQ(s->m_reverb->GetChannelProperties(0, 3, &c2, nullptr), kSndLibOk);
    EXPECT_EQ(c2.room, -700);
}

TEST(SndLibReverb, UnitsGetOnlyChangedFieldsAfterTheirFirstRecord) {
    Fixture f;
    SndLibSystem* s = f.t.system;
    SndLibReverbProperties p = kSndLibReverbOff;
    p.instance = 1;
    p.environment = 0;
    p.room = -1000;
    ASSERT_EQ(SndLibSystemSetReverbProperties(s, &p), kSndLibOk);
    SndLibDsp* unit = s->m_reverb->m_instances[1].unit;
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->m_flags & kSndLibDspActive);
    // The dry level off, then every field once: a new unit has only its own
    // defaults.
    ASSERT_GE(g_sent.size(), 15u);
    const size_t first = g_sent.size() - 15;
    EXPECT_EQ(g_sent[first], std::make_pair(0, -10000.0f));
    EXPECT_EQ(g_sent[first + 1], std::make_pair(1, -1000.0f));
    EXPECT_EQ(g_sent[first + 6], std::make_pair(6, -2602.0f));
    EXPECT_EQ(g_sent.back(), std::make_pair(14, 250.0f));
    // The unit feeds the target unit.
    int inputs = 0;
    ASSERT_EQ(f.t.TargetUnit()->GetInputCount(&inputs, true), kSndLibOk);
    bool fed = false;
    for (int i = 0; i < inputs; ++i) {
        SndLibDsp* in = nullptr;
        ASSERT_EQ(f.t.TargetUnit()->GetInput(i, &in, nullptr, true), kSndLibOk);
        fed |= in == unit;
    }
    EXPECT_TRUE(fed);

    g_sent.clear();
    ASSERT_EQ(SndLibSystemSetReverbProperties(s, &p), kSndLibOk);
    EXPECT_TRUE(g_sent.empty());
    p.decayTime = 2.5f;
    p.lfReference = 300.0f;
    ASSERT_EQ(SndLibSystemSetReverbProperties(s, &p), kSndLibOk);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0], std::make_pair(4, 2.5f));
    EXPECT_EQ(g_sent[1], std::make_pair(14, 300.0f));

    // Environment off: the system reverb's unit rests while no 3D reverb exists.
    p.environment = -1;
    ASSERT_EQ(SndLibSystemSetReverbProperties(s, &p), kSndLibOk);
    EXPECT_FALSE(unit->m_flags & kSndLibDspActive);
    SndLibReverb* r3d = nullptr;
    ASSERT_EQ(SndLibSystemCreateReverb(s, &r3d), kSndLibOk);
    ASSERT_EQ(SndLibSystemSetReverbProperties(s, &p), kSndLibOk);
    EXPECT_TRUE(unit->m_flags & kSndLibDspActive);
    ASSERT_EQ(r3d->Release(true), kSndLibOk);
    EXPECT_EQ(SndLibSystemCountReverbs(s, 2), 0);
}

TEST(SndLibReverb, MissingDescriptionGives66) {
    Fixture f;
    SndLibSystem* s = f.t.system;
    f.sfx->type = kSndLibDspTypeReverb + 100;
    EXPECT_EQ(s->m_reverb->CreateInstanceUnit(2), kSndLibErrPlugin);
    SndLibReverbProperties p = kSndLibReverbOff;
    p.environment = 3;
    EXPECT_EQ(SndLibSystemSetReverbProperties(s, &p), kSndLibErrPlugin);
    f.sfx->type = kSndLibDspTypeSfxReverb;
    EXPECT_EQ(s->m_reverb->CreateInstanceUnit(2), kSndLibOk);
    EXPECT_NE(s->m_reverb->m_instances[2].unit, nullptr);
    EXPECT_EQ(s->m_reverb->ReleaseInstanceUnit(2), kSndLibOk);
    EXPECT_EQ(s->m_reverb->m_instances[2].unit, nullptr);
}

// Two 3D reverbs at known distances and the ambient filling the rest: the
// ambient reverb ends with the record the blend formulas give, in double.
TEST(SndLibReverb, ThreeDReverbsBlendIntoTheAmbientReverb) {
    Fixture f;
    SndLibSystem* s = f.t.system;
    SndLibReverb* a = nullptr;
    SndLibReverb* b = nullptr;
    ASSERT_EQ(SndLibSystemCreateReverb(s, &a), kSndLibOk);
    ASSERT_EQ(SndLibSystemCreateReverb(s, &b), kSndLibOk);
    SndLibReverbProperties pa = kSndLibReverbOff, pb = kSndLibReverbOff;
    pa.environment = pb.environment = 0;
    pa.room = -1000;
    pa.decayTime = 1.5f;
    pa.hfReference = 4000.0f;
    pb.room = -3000;
    pb.decayTime = 4.0f;
    pb.hfReference = 8000.0f;
    ASSERT_EQ(a->SetProperties(&pa), kSndLibOk);
    ASSERT_EQ(b->SetProperties(&pb), kSndLibOk);
    const float pa3[3] = {2, 0, 0}, pb3[3] = {0, 0, 7};
    ASSERT_EQ(a->Set3dAttributes(pa3, 1.0f, 5.0f), kSndLibOk);   // d 2: weight 0.75
    ASSERT_EQ(b->Set3dAttributes(pb3, 5.0f, 15.0f), kSndLibOk);  // d 7: weight 0.8
    // Weights above 1 in all: no ambient share. Without the ambient flag
    // nothing is applied.
    SndLibReverbProperties ambient = kSndLibReverbOff;
    ambient.environment = 2;
    ambient.room = -500;
    ambient.decayTime = 3.0f;
    ASSERT_EQ(SndLibSystemBlend3dReverbs(s), kSndLibOk);
    EXPECT_EQ(s->m_ambientReverb->m_instances[0].unit, nullptr);
    ASSERT_EQ(SndLibSystemSetAmbientProperties(s, &ambient), kSndLibOk);

    auto expect = [&](double wa, double wb, double wAmbient) {
        const double total = wa + wb + wAmbient;
        SndLibReverbProperties got{};
        ASSERT_EQ(s->m_ambientReverb->GetProperties(&got), kSndLibOk);
        const double room = (wa * std::exp(0.002 * pa.room) + wb * std::exp(0.002 * pb.room) +
                             wAmbient * std::exp(0.002 * ambient.room)) / total;
        EXPECT_EQ(got.room, int32_t(std::trunc(500.0 * std::log(room) + 0.5)));
        const double decay = (wa * pa.decayTime + wb * pb.decayTime + wAmbient * ambient.decayTime) / total;
        EXPECT_NEAR(got.decayTime, decay, 1e-5);
        const double hf = std::exp((wa * std::log(double(pa.hfReference)) + wb * std::log(double(pb.hfReference)) +
                                    wAmbient * std::log(double(ambient.hfReference))) / total);
        EXPECT_NEAR(got.hfReference, hf, hf * 1e-5);
    };
    ASSERT_EQ(SndLibSystemBlend3dReverbs(s), kSndLibOk);
    ASSERT_NE(s->m_ambientReverb->m_instances[0].unit, nullptr);
    expect(0.75, 0.8, 0.0);

    // The listener moves off: a at 4 (weight 0.25), b at 11 (weight 0.4):
    // the ambient fills 0.35.
    s->m_listeners[0].position = {0.0f, 0.0f, -4.0f};
    const float pa4[3] = {0, 0, 0};
    ASSERT_EQ(a->Set3dAttributes(pa4, 1.0f, 5.0f), kSndLibOk);
    ASSERT_EQ(SndLibSystemBlend3dReverbs(s), kSndLibOk);
    expect(0.25, 0.4, 0.35);

    // A wall of reverb occlusion 0.5 between the listener and b halves its
    // weight.
    SndLibGeoObject* wall = nullptr;
    ASSERT_EQ(s->m_geometry->CreateObject(1, &wall), kSndLibOk);
    const float square[] = {-3, -3, 1, 3, -3, 1, 3, 3, 1, -3, 3, 1};
    ASSERT_EQ(s->m_geometry->AddPolygon(wall, 0.0f, 0.5f, true, square, 4, nullptr), kSndLibOk);
    ASSERT_EQ(SndLibSystemBlend3dReverbs(s), kSndLibOk);
    expect(0.25, 0.2, 0.55);
    ASSERT_EQ(a->Release(true), kSndLibOk);
    ASSERT_EQ(b->Release(true), kSndLibOk);
}

// Objects carry their polygons in their own frame; the manager applies
// waiting changes before a line test.
TEST(SndLibGeometryManager, ObjectsInTheirOwnFrames) {
    SndLibGeometryManager m;
    SndLibGeoObject* o = nullptr;
    EXPECT_EQ(m.CreateObject(0, &o), kSndLibErrInvalidParam);
    ASSERT_EQ(m.CreateObject(2, &o), kSndLibOk);
    // A square facing +z at the object's origin, one-sided.
    const float square[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float line[] = {0, 0, 0, 1, 1, 0, 2, 2, 0};  // three points on a line
    EXPECT_EQ(m.AddPolygon(o, 0.5f, 0.5f, false, square, 2, nullptr), kSndLibErrInvalidParam);
    EXPECT_EQ(m.AddPolygon(o, 1.5f, 0.5f, false, square, 4, nullptr), kSndLibErrInvalidParam);
    ASSERT_EQ(m.AddPolygon(o, 0.5f, 0.25f, false, square, 4, nullptr), kSndLibOk);
    ASSERT_EQ(m.AddPolygon(o, 0.5f, 0.5f, false, line, 3, nullptr), kSndLibOk);  // degenerate
    EXPECT_EQ(m.AddPolygon(o, 0.5f, 0.5f, false, square, 4, nullptr), kSndLibErrMaxAudible);
    EXPECT_TRUE(m.m_changed);

    float d = -1, r = -1;
    const float front[3] = {0.2f, 0.1f, 3}, back[3] = {0.2f, 0.1f, -3};
    m.LineOcclusion(front, back, &d, &r);
    EXPECT_EQ(d, 0.0f);  // front to back of a one-sided wall
    m.LineOcclusion(back, front, &d, &r);
    EXPECT_FLOAT_EQ(d, 0.5f);
    EXPECT_FLOAT_EQ(r, 0.25f);

    // Turned a quarter about y (local z becomes world x) and moved to x = 10:
    // the wall now stands across the x axis at 10, its front towards +x.
    const float turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    const float at[3] = {10, 0, 0};
    ASSERT_EQ(m.SetTransform(o, turn, at), kSndLibOk);
    m.LineOcclusion(back, front, &d, &r);
    EXPECT_EQ(d, 0.0f);
    const float west[3] = {7, 0.1f, 0.2f}, east[3] = {13, 0.1f, 0.2f};
    m.LineOcclusion(west, east, &d, &r);
    EXPECT_FLOAT_EQ(d, 0.5f);
    m.LineOcclusion(east, west, &d, &r);
    EXPECT_EQ(d, 0.0f);
    // The world box follows the turn.
    EXPECT_NEAR(o->node.box[0], 10.0f, 0.05f);
    EXPECT_NEAR(o->node.box[1], 10.0f, 0.05f);
    EXPECT_NEAR(o->node.box[4], -1.02f, 1e-4f);

    // A second object of two walls: their products, and the early stop.
    SndLibGeoObject* p = nullptr;
    ASSERT_EQ(m.CreateObject(2, &p), kSndLibOk);
    const float w1[] = {-1, -1, 5, 1, -1, 5, 1, 1, 5, -1, 1, 5};
    const float w2[] = {-1, -1, 6, 1, -1, 6, 1, 1, 6, -1, 1, 6};
    ASSERT_EQ(m.AddPolygon(p, 0.5f, 0.97f, true, w1, 4, nullptr), kSndLibOk);
    ASSERT_EQ(m.AddPolygon(p, 0.5f, 0.97f, true, w2, 4, nullptr), kSndLibOk);
    const float a[3] = {0, 0, 4}, b[3] = {0, 0, 7};
    m.LineOcclusion(a, b, &d, &r);
    EXPECT_FLOAT_EQ(d, 0.75f);
    EXPECT_NEAR(r, 1.0f - 0.03f * 0.03f, 1e-6f);
    m.ReleaseObject(p);
    m.LineOcclusion(a, b, &d, &r);
    EXPECT_EQ(d, 0.0f);
}

}  // namespace
}  // namespace SndLibReverbTest
