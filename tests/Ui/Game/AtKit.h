#pragma once
// Fixture of the items over agents: the recording back end, a view frame
// of 1280 x 1024 under the root, identity camera and projection (a point's
// normalised coordinates are x / z and y / z), scripted agents, and a plain
// agent-attached item class whose measure the test chooses.
#include <map>
#include <string>
#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Graphics/GrTrans.h"
#include "Ui/Game/AtBase.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

namespace attest {

using namespace frtest;

constexpr float kViewW = 1280, kViewH = 1024;

struct FakeAgent {
    bool live = true;
    float pos[3] = {0, 0, -1};
    float height = 100;
    u32 allegiance = 1;
};

inline std::map<AgentId, FakeAgent>& Agents() {
    static std::map<AgentId, FakeAgent> agents;
    return agents;
}

// The rest of the world the items read: camera eye, preferences, filter.
struct FakeWorld {
    float eye[3] = {0, 0, 0};
    u32 fadePref = 0;
    u32 bubbleMode = 0;
    std::vector<u32> filterCalls;  // the levels the chat filter was asked with
    std::map<u32, AgentId> players;
    u32 sizePref = 50;
    float textScale = 1.0f;
};
inline FakeWorld& World() {
    static FakeWorld w;
    return w;
}

// Built on first use: the defaults it starts from are another unit's.
inline const AtAgentOps* FakeAgents() {
    static const AtAgentOps ops = [] {
        AtAgentOps o = *AtDefaultAgentOps();
        o.isLive = [](AgentId a) {
            auto it = Agents().find(a);
            return it != Agents().end() && it->second.live ? 1u : 0u;
        };
        o.position = [](AgentId a, float out[3]) {
            const FakeAgent& f = Agents()[a];
            out[0] = f.pos[0], out[1] = f.pos[1], out[2] = f.pos[2];
        };
        o.height = [](AgentId a) { return Agents()[a].height; };
        o.viewSize = [](float* w, float* h) { *w = kViewW, *h = kViewH; };
        o.cameraEye = [](float out[3]) { out[0] = World().eye[0], out[1] = World().eye[1], out[2] = World().eye[2]; };
        o.prefFlag = [](u32 index) { return index == 60 ? World().fadePref : 0u; };
        o.bubbleMode = [] { return World().bubbleMode; };
        // Masks "bad" as "***" and notes the level.
        o.filterText = [](char16_t* text, u32 level) {
            World().filterCalls.push_back(level);
            for (char16_t* p = text; p[0] && p[1] && p[2]; ++p)
                if (p[0] == u'b' && p[1] == u'a' && p[2] == u'd')
                    p[0] = p[1] = p[2] = u'*';
        };
        o.playerAgent = [](u32 player) {
            auto it = World().players.find(player);
            return it == World().players.end() ? AgentId(0) : it->second;
        };
        o.prefValue = [](u32 index) { return index == 7 ? World().sizePref : 0u; };
        o.textScale = [] { return World().textScale; };
        o.allegiance = [](AgentId a) {
            auto it = Agents().find(a);
            return it == Agents().end() ? 7u : it->second.allegiance;
        };
        return o;
    }();
    return &ops;
}

// Agent whose feet anchor lands on view point (x, y): identity transforms,
// w = z + 2 = 1.
inline FakeAgent AgentAt(float x, float y) {
    FakeAgent a;
    a.pos[0] = x / kViewW * 2 - 1;
    a.pos[1] = y / kViewH * 2 - 1;
    a.pos[2] = -1;
    return a;
}

struct TestItemRecord {
    AgentId agent;
    float width, height;  // what a measure answers
    u32 flags;
};

class TestItem : public AtAvoid {
public:
    TestItem(FrHandle f, const TestItemRecord* r) : AtAvoid(f, r->agent), size{r->width, r->height} {
        agent = r->agent;
        flags = r->flags;
        AtBaseHide(this);
    }
    FrSize size;
};

inline u32 TestItemProc(const FrMessage* msg, FrParam w, FrParam l) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        *msg->instance = new TestItem(msg->frame, *reinterpret_cast<const TestItemRecord* const*>(w));
        return 1;
    case FR_MSG_DETACH:
        delete AtItemOf(msg);
        *msg->instance = nullptr;
        return 1;
    case FR_MSG_MEASURE: {
        auto* m = reinterpret_cast<const FrMeasureRecord*>(w);
        *m->wanted = static_cast<TestItem*>(AtItemOf(msg))->size;
        return 1;
    }
    default:
        return AtBaseDefProc(msg, w, l);
    }
}

class AtTest : public FrameTest {
protected:
    void SetUp() override {
        InstallRecorder();
        FrameTest::SetUp();
        K().logging = false;
        FrScreenSetSize(u32(kViewW), u32(kViewH));
        view = Make(0, 1, 6);
        FrFrameSetRect(view, FrPoint{0, 0}, FrSize{kViewW, kViewH});
        FrRectRelayoutPass();
        Agents().clear();
        World() = FakeWorld{};
        AtSetAgentOps(FakeAgents());
        GrTransTestReset();
        GrTransIdentity(GR_TRANS_CAMERA);
        GrTransIdentity(GR_TRANS_PROJECTION);
        AtInitialize();
    }
    void TearDown() override {
        AtShutdown();
        FrameTest::TearDown();
        FrContentTick(0);
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
        AtSetAgentOps(nullptr);
        Agents().clear();
        GrTransTestReset();
    }
    FrHandle Item(AgentId agent, float w, float h, u32 flags = 0, u32 id = 0) {
        const TestItemRecord r{agent, w, h, flags};
        const TestItemRecord* p = &r;
        return FrFrameCreate(view, 0, id ? id : 0x3000000 + agent, TestItemProc,
                             reinterpret_cast<FrParam>(p), nullptr);
    }
    static AtBase* Of(FrHandle frame) { return AtAvoidFind(FrFrameGetId(frame) & 0xFFFFFF); }

    FrHandle view = 0;
};

}  // namespace attest
