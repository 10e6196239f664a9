// The game camera over a scripted agent view, character client, cinematic
// and chat: mode choice, held effects, the frame step's view and fade, the
// cinematic's ends, the first-person gate and the modes' key rules.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Map/MapQuery.h"
#include "Text/TextCoded.h"
#include "Text/TextContext.h"
#include "Ui/Game/GmCam.h"
#include "tests/Ui/Game/CamRigKit.h"
#include "tests/TestPyRun.h"

namespace gm_cam_test {

using namespace camtest;

struct FakeAgent {
    Vec3 pos;
    Vec2 facing = {1, 0};
    float height = 100;
    u32 state = 0;
    u32 pose = 0;
    u32 create = 0;
    u32 mask = 0;  // the list masks it answers
    bool live = true;
};

struct Script {
    std::map<AgentId, FakeAgent> agents;
    AgentId viewFocus = 0;
    std::map<u32, Vec2> markers;
    bool cinematicRunning = true;
    Vec3 cineEye = {0, 0, 0}, cineAt = {0, 0, 0};
    float cineFov = 1;
    u32 cineFlags = 0;
    bool cineTouch = true;
    u32 mapId = 1;
    u32 acted = 0;
    Vec2 walk = {1, 0};
    std::vector<std::pair<AgentId, u32>> alpha;
    std::vector<u32> hidden, ranges, hotkeys;
    std::vector<u32> cineCalls;
    std::vector<std::vector<TextWord>> posted;
    std::vector<u32> postedChannel;
};

Script*& S() {
    static Script* s = nullptr;
    return s;
}

FakeAgent& A(AgentId id) {
    return S()->agents.at(id);
}

const GmCamNeighbours kScripted = {
    [](AgentId a, float out[3]) {
        const Vec3 p = A(a).pos;
        out[0] = p.x, out[1] = p.y, out[2] = p.z;
    },
    [](AgentId a, float out[2]) { out[0] = A(a).facing.x, out[1] = A(a).facing.y; },
    [](AgentId a) { return A(a).height; },
    [](AgentId a) { return A(a).state; },
    [](AgentId a) { return A(a).pose; },
    [](AgentId a) { return S()->agents.count(a) && A(a).live; },
    [] { return S()->viewFocus; },
    [](AgentId a, u32 alpha) { S()->alpha.push_back({a, alpha}); },
    [](u32 f) { S()->hidden.push_back(f); },
    [] { return S()->acted; },
    [](u32 n, float out[2]) {
        auto it = S()->markers.find(n);
        if (it == S()->markers.end())
            return false;
        out[0] = it->second.x, out[1] = it->second.y;
        return true;
    },
    [] { return u32(S()->cinematicRunning); },
    [](float e[3], float l[3], float dt, float* fov, u32* flags) {
        Script* s = S();
        s->cineCalls.push_back(u32(dt * 1000));
        if (s->cineTouch) {
            e[0] = s->cineEye.x, e[1] = s->cineEye.y, e[2] = s->cineEye.z;
            l[0] = s->cineAt.x, l[1] = s->cineAt.y, l[2] = s->cineAt.z;
            *fov = s->cineFov;
        }
        *flags = s->cineFlags;
        return 1u;
    },
    [](AgentId a) { return S()->agents.count(a) ? A(a).create : 0u; },
    [](u32 mask, TArray<AgentId>* out) {
        for (const auto& [id, a] : S()->agents)
            if (a.mask & mask)
                out->Push(id);
    },
    [](const float r[4], u32 mask, TArray<AgentId>* out) {
        for (const auto& [id, a] : S()->agents)
            if ((a.mask & mask) && a.pos.x >= r[0] && a.pos.x <= r[2] && a.pos.y >= r[1] && a.pos.y <= r[3])
                out->Push(id);
    },
    [] { return S()->mapId; },
    [](float, float) { return -200.0f; },
    [](float, float) { return -200.0f; },
    [](u32 channel, const TextWord* coded) {
        S()->postedChannel.push_back(channel);
        S()->posted.emplace_back(coded, coded + TextCodedLen(coded));
    },
    [](u32 mode) { S()->ranges.push_back(mode); },
    [](FrHandle, u32 code, u32 flags) {
        S()->hotkeys.push_back(code | flags << 16);
        return 1u;
    },
};

const CamRigWalk kWalk = {[](float out[2]) { out[0] = S()->walk.x, out[1] = S()->walk.y; },
                          [](const float d[2]) { S()->walk = {d[0], d[1]}; }};

class GmCam : public ::testing::Test {
protected:
    void SetUp() override {
        RandRegisterSlot();
        TextRegisterSlot();
        previousContext = PropGetContext();
        context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
        BuildWorld(&world, CAM_FLAT);
        map = std::make_unique<CamMap>(&world);
        S() = &script;
        GmCamSetNeighbours(&kScripted);
        CamRigSetWalk(&kWalk);
        GmCamSetLookOnly(false);
        GmCamSetInvertY(false);
        Fresh();
    }
    void Fresh() {
        // The manager's reset keeps the rig's pitches and curve, as written:
        // each case starts from a rig as built, whatever ran before it.
        CCamRig& rig = GmCamRig();
        rig.~CCamRig();
        new (&rig) CCamRig();
        GmCamResetAll();
        // The rig keeps its distances and limits over a reset: 400 again,
        // remembered.
        GmCamRig().SetFlags(CAM_RIG_REMEMBER);
        GmCamRig().SetMinimumDistance(25);
        GmCamRig().SetMaximumDistance(750);
        GmCamRig().Zoom(-1000, true);
        GmCamRig().Zoom(375, true);
        GmCamRig().SetFlags(0);
        for (CamRigTimer t : {CAM_TIMER_KEY_TURN, CAM_TIMER_MOUSE_LOOK, CAM_TIMER_CLICK_MOVE, CAM_TIMER_INTERACT,
                              CAM_TIMER_ZOOM})
            GmCamRig().SetTimer(t, CAM_UNSET);
    }
    void TearDown() override {
        GmCamResetAll();
        GmCamSetNeighbours(nullptr);
        CamRigSetWalk(nullptr);
        S() = nullptr;
        map.reset();  // the map is the context's
        PropSetContext(previousContext);
        PropContextDestroy(context);
        PropRegisterCreate(PROP_SLOT_TEXT, nullptr);
        PropRegisterDestroy(PROP_SLOT_TEXT, nullptr);
    }
    // The player's character standing on the flat ground.
    void AddPlayer(AgentId id = 1, Vec3 pos = {100, 200, -200}) {
        FakeAgent a;
        a.pos = pos;
        a.mask = 0x8;
        script.agents[id] = a;
    }
    void Frames(int n, float dt = 1 / 60.0f) {
        for (int i = 0; i < n; ++i)
            GmCamUpdate(eye, at, dt, &fov);
    }
    // A cinematic placing the rig's view exactly.
    void Pose(Vec3 e, Vec3 l, float f = 1.2f) {
        GmCamSetRequest(CAM_REQ_CINEMATIC, 1);
        script.cinematicRunning = true;
        script.cineEye = e, script.cineAt = l, script.cineFov = f, script.cineFlags = 0;
        Frames(1);
    }

    PropContext* previousContext = nullptr;
    PropContext* context = nullptr;
    CamWorld world;
    std::unique_ptr<CamMap> map;
    Script script;
    float eye[3] = {7, 7, 7}, at[3] = {8, 8, 8}, fov = 9;
};

TEST_F(GmCam, ModeChoiceMatchesTheOracle) {
    std::string in;
    std::vector<u32> got;
    for (u32 bits = 0; bits < 1024; ++bits) {
        i32 slots[CAM_REQ_COUNT];
        in += "choose";
        for (u32 i = 0; i < CAM_REQ_COUNT; ++i) {
            slots[i] = (bits >> i) & 1 ? i32(i + 1) : 0;
            in += " " + std::to_string(slots[i]);
        }
        in += "\n";
        got.push_back(GmCamChooseMode(slots));
    }
    const std::string path = std::string(TL_TEST_BUILD_DIR) + "/gm_cam_choose.txt";
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(in.c_str(), f);
        std::fclose(f);
    }
    const std::string cmd = std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                            "/tests/Ui/Game/cam_modes_oracle.py' < '" + path + "'";
    std::vector<u32> want;
    std::string out;
    EXPECT_EQ(TestPyCommand(cmd, &out), 0);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        want.push_back(u32(std::strtoul(line.c_str(), nullptr, 10)));
    std::remove(path.c_str());
    EXPECT_EQ(got, want);
}

TEST_F(GmCam, RequestsRebuildOnlyOnAModeChange) {
    AddPlayer();
    GmCamSetFocusAgent(1);
    EXPECT_EQ(GmCamGetState().modeNumber, CAM_MODE_FOLLOW);
    EXPECT_TRUE(GmCamGetState().hasMode);
    // Slots 4 and 8 never change the mode.
    GmCamSetRequest(CAM_REQ_BEHIND, 1);
    for (u32 slot : {CAM_REQ_MOUSE_LOOK, CAM_REQ_START}) {
        GmCamSetRequest(slot, 1);
        EXPECT_EQ(GmCamGetState().modeNumber, CAM_MODE_BEHIND);
        GmCamSetRequest(slot, 0);
    }
    EXPECT_EQ(GmCamGetRequest(CAM_REQ_BEHIND), 1);
    // Free wins over group; clearing it switches to the group camera.
    GmCamSetRequest(CAM_REQ_GROUP, 1);
    GmCamSetRequest(CAM_REQ_FREE, 1);
    EXPECT_EQ(GmCamGetState().modeNumber, CAM_MODE_FREE);
    EXPECT_EQ(script.ranges, std::vector<u32>({1}));
    EXPECT_TRUE(GmCamRig().Flags() & CAM_RIG_FREE_FLY);
    // A reverse view is ignored while the free camera is on.
    int owner = 0;
    GmCamSetReverseView(&owner);
    EXPECT_FALSE(GmCamGetState().reverseView);
    GmCamSetRequest(CAM_REQ_FREE, 0);
    EXPECT_EQ(GmCamGetState().modeNumber, CAM_MODE_GROUP);
    EXPECT_EQ(script.ranges, std::vector<u32>({1, 0}));
    EXPECT_FALSE(GmCamRig().Flags() & (CAM_RIG_FREE_FLY));
    EXPECT_TRUE(GmCamRig().Flags() & CAM_RIG_GROUND_CLAMP);
    GmCamSetReverseView(&owner);
    EXPECT_TRUE(GmCamGetState().reverseView);
    GmCamSetReverseView(nullptr);
    EXPECT_FALSE(GmCamGetState().reverseView);
    // Reset clears the slots, the focus and the mode object.
    GmCamResetAll();
    const GmCamState s = GmCamGetState();
    EXPECT_FALSE(s.hasMode);
    EXPECT_EQ(s.focusAgent, 0u);
    EXPECT_EQ(s.modeNumber, 0u);
    EXPECT_FLOAT_EQ(s.lastEye.x, 1);
    EXPECT_FLOAT_EQ(s.lastLookAt.x, 0);
    EXPECT_EQ(GmCamGetRequest(CAM_REQ_GROUP), 0);
    EXPECT_FALSE(GmCamRig().Flags() & CAM_RIG_GROUND_CLAMP);
}

TEST_F(GmCam, LookAtAndGroupWithoutFocusFreezeTheView) {
    for (u32 slot : {CAM_REQ_LOOK_AT, CAM_REQ_GROUP}) {
        SCOPED_TRACE(slot);
        GmCamResetAll();
        script.markers.clear();
        eye[0] = 7, at[2] = 8;
        GmCamSetRequest(slot, 1);
        EXPECT_FALSE(GmCamGetState().hasMode);
        Frames(3);
        EXPECT_EQ(eye[0], 7);
        EXPECT_EQ(at[2], 8);
        // A marker that is not there is no focus either.
        GmCamSetFocusMarker(44);
        EXPECT_FALSE(GmCamGetState().hasMode);
        script.markers[44] = {300, 400};
        GmCamSetFocusMarker(44);
        ASSERT_TRUE(GmCamGetState().hasMode);
        Frames(1);
        // The marker's ground 100 units up.
        EXPECT_FLOAT_EQ(GmCamRig().LookAt().x, 300);
        EXPECT_FLOAT_EQ(GmCamRig().LookAt().z, -300);
        EXPECT_NE(eye[0], 7);
        // An agent focus replaces the marker.
        AddPlayer(5, {-400, 100, -200});
        GmCamSetFocusAgent(5);
        EXPECT_EQ(GmCamGetState().focusMarker, 0u);
        Frames(1);
    }
}

TEST_F(GmCam, HeldEffectsReplayAndLimits) {
    AddPlayer();
    GmCamSetFocusAgent(1);
    GmCamEffectAdded({3401, 0, 70});
    GmCamEffectAdded({2504, 0, 71});
    EXPECT_EQ(GmCamGetState().heldEffects, 2u);
    Frames(1);
    EXPECT_FLOAT_EQ(GmCamRig().MaximumDistance(), 550);
    EXPECT_FLOAT_EQ(GmCamRig().MinimumDistance(), 400);
    // 2504: 150 ahead along the facing, 180 up.
    EXPECT_NEAR(GmCamRig().LookAt().x, 250, 1e-3);
    EXPECT_NEAR(GmCamRig().LookAt().z, -380, 1e-3);
    // The behind mode gets them replayed; the follow mode's OnLeave kept 550/400.
    GmCamSetRequest(CAM_REQ_BEHIND, 1);
    EXPECT_FLOAT_EQ(GmCamRig().MaximumDistance(), 550);
    Frames(1);
    EXPECT_FLOAT_EQ(GmCamRig().MinimumDistance(), 400);
    GmCamEffectRemoved(71);
    GmCamEffectRemoved(9999);  // unknown: nothing
    EXPECT_EQ(GmCamGetState().heldEffects, 1u);
    script.cineTouch = true;
    Frames(30);
    // 3401 alone: 80 up.
    EXPECT_FLOAT_EQ(GmCamRig().MaximumDistance(), 750);
    EXPECT_NEAR(GmCamRig().LookAt().z, -280, 1.0);
    GmCamSetRequest(CAM_REQ_BEHIND, 0);
}

TEST_F(GmCam, CompanionSkillsOnlyOnTheirMaps) {
    struct Case {
        u32 map, skill;
        bool companion;
    } cases[] = {{686, 2310, true},  {688, 2327, true},  {687, 2401, true},  {687, 2408, true},
                 {687, 2410, true},  {687, 2409, false}, {687, 2328, false}, {687, 2309, false},
                 {685, 2310, false}, {689, 2410, false}, {687, 2400, false}};
    for (const Case& c : cases) {
        script.mapId = c.map;
        EXPECT_EQ(GmCamIsCompanionSkill(c.skill), c.companion) << c.map << " " << c.skill;
    }
    AddPlayer();
    GmCamSetFocusAgent(1);
    script.mapId = 687;
    GmCamEffectAdded({2320, 5, 80});
    EXPECT_EQ(GmCamGetRequest(CAM_REQ_COMPANION), 1);
    EXPECT_EQ(GmCamGetState().modeNumber, CAM_MODE_COMPANION);
    GmCamEffectRemoved(80);
    EXPECT_EQ(GmCamGetRequest(CAM_REQ_COMPANION), 0);
    EXPECT_EQ(GmCamGetState().modeNumber, CAM_MODE_FOLLOW);
}

TEST_F(GmCam, CompanionFramesThePair) {
    AddPlayer(1, {0, 0, -200});
    FakeAgent pet;
    pet.pos = {400, 0, -200};
    pet.mask = 128;
    pet.create = 0x6e6f6e63u;
    FakeAgent other = pet;
    other.create = 0x1234;
    other.pos = {-400, 0, -200};
    script.agents[3] = other;
    script.agents[4] = pet;
    script.mapId = 686;
    GmCamSetFocusAgent(1);
    GmCamEffectAdded({2310, 0, 1});
    Frames(200);
    // The midpoint of the two look-at points, at the "cnon" companion.
    EXPECT_NEAR(GmCamRig().LookAt().x, 200, 0.5);
    EXPECT_NEAR(GmCamRig().LookAt().z, -292, 0.5);
    EXPECT_FLOAT_EQ(GmCamRig().MinimumDistance(), 600);
    // Without one of mask 128, the first of mask 8 (the player itself here).
    script.agents.erase(4);
    script.agents.erase(3);
    Frames(200);
    EXPECT_NEAR(GmCamRig().LookAt().x, 0, 0.5);
    EXPECT_FLOAT_EQ(GmCamRig().MaximumDistance(), 800);
}

TEST_F(GmCam, DegenerateViewKeepsTheLastGood) {
    AddPlayer();
    GmCamSetFocusAgent(1);
    Pose({0, 0, -600}, {100, 50, -200});
    EXPECT_FLOAT_EQ(eye[2], -600);
    EXPECT_FLOAT_EQ(at[0], 100);
    // Straight above: the previous frame's view.
    Pose({20, 30, -600}, {20, 30, -200});
    EXPECT_FLOAT_EQ(eye[0], 0);
    EXPECT_FLOAT_EQ(at[0], 100);
    EXPECT_FLOAT_EQ(GmCamGetState().lastEye.z, -600);
    float e[3], l[3], f;
    GmCamGetView(e, l, &f);
    EXPECT_FLOAT_EQ(l[1], 50);
    EXPECT_FLOAT_EQ(f, 1.2f);
}

TEST_F(GmCam, FadeOfTheFocusedCharacter) {
    AddPlayer(1);
    AddPlayer(2);
    script.viewFocus = 1;
    GmCamSetFocusAgent(1);
    struct Case {
        float distance;
        AgentId agent;
        u32 alpha;
        u32 hidden;
        bool calls;
    };
    const float part = (MapFastLength(3600) - 55) * 0.1f * 255;
    const Case cases[] = {{60, 1, u32(std::round(part)), 0, true},
                          {55, 1, 0, 1, true},
                          {40, 1, 0, 1, false},
                          {70, 0, 255, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        script.alpha.clear();
        script.hidden.clear();
        Pose({0, 0, -200}, {c.distance, 0, -200});
        const GmCamState s = GmCamGetState();
        EXPECT_EQ(s.fadedAgent, c.agent);
        EXPECT_EQ(s.fadeAlpha, c.alpha);
        if (!c.calls) {
            EXPECT_TRUE(script.alpha.empty());
            continue;
        }
        ASSERT_EQ(script.alpha.size(), 1u);
        EXPECT_EQ(script.alpha[0], std::make_pair(AgentId(1), c.agent ? c.alpha : 255u));
        EXPECT_EQ(script.hidden, std::vector<u32>({c.hidden}));
    }
    EXPECT_GT(cases[0].alpha, 100u);
    EXPECT_LT(cases[0].alpha, 160u);
    // The same pair twice: no calls; a new focus gives the old one back.
    Pose({0, 0, -200}, {50, 0, -200});
    script.alpha.clear();
    Pose({0, 0, -200}, {50, 0, -200});
    EXPECT_TRUE(script.alpha.empty());
    script.viewFocus = 2;
    Pose({0, 0, -200}, {50, 0, -200});
    EXPECT_EQ(script.alpha, (std::vector<std::pair<AgentId, u32>>{{1, 255}, {2, 0}}));
    // With 2504 held nothing fades.
    script.alpha.clear();
    GmCamEffectAdded({2504, 0, 9});
    Pose({0, 0, -200}, {90, 0, -200});
    EXPECT_TRUE(script.alpha.empty());
    EXPECT_EQ(GmCamGetState().fadedAgent, 2u);
}

TEST_F(GmCam, CinematicEndsAndBadViews) {
    AddPlayer();
    GmCamSetFocusAgent(1);
    Pose({0, 0, -600}, {100, 0, -200}, 0.9f);
    EXPECT_FLOAT_EQ(fov, 0.9f);
    // The focus goes away: the cinematic keeps running.
    GmCamAgentRemoved(1);
    EXPECT_EQ(GmCamGetState().focusAgent, 0u);
    EXPECT_EQ(GmCamGetState().modeNumber, CAM_MODE_CINEMATIC);
    script.cineEye = {10, 0, -600};
    Frames(1);
    EXPECT_FLOAT_EQ(eye[0], 10);
    // A field of view of 0 or a non-finite point: the previous view, still running.
    struct Bad {
        Vec3 eye;
        float fov;
    } bad[] = {{{20, 0, -600}, 0}, {{NAN, 0, -600}, 1}, {{20, INFINITY, -600}, 1}, {{20, 0, -600}, NAN}};
    for (const Bad& b : bad) {
        script.cineEye = b.eye;
        script.cineFov = b.fov;
        eye[0] = 7;
        Frames(1);
        EXPECT_EQ(eye[0], 7);
        EXPECT_FLOAT_EQ(GmCamRig().Eye().x, 10);
        EXPECT_EQ(GmCamGetRequest(CAM_REQ_CINEMATIC), 1);
    }
    // The last frame: shown, then the slot clears.
    script.cineEye = {30, 0, -600};
    script.cineFov = 1;
    script.cineFlags = 1;
    Frames(1);
    EXPECT_FLOAT_EQ(eye[0], 30);
    EXPECT_EQ(GmCamGetRequest(CAM_REQ_CINEMATIC), 0);
    EXPECT_EQ(GmCamGetState().modeNumber, CAM_MODE_FOLLOW);
    // Not running any more (a skip): the slot clears and the view stays.
    AddPlayer();
    GmCamSetFocusAgent(1);
    GmCamSetRequest(CAM_REQ_CINEMATIC, 1);
    script.cinematicRunning = false;
    script.cineFlags = 1;
    script.cineTouch = false;
    const size_t calls = script.cineCalls.size();
    eye[0] = 7;
    Frames(1);
    EXPECT_EQ(eye[0], 7);
    EXPECT_EQ(GmCamGetRequest(CAM_REQ_CINEMATIC), 0);
    EXPECT_EQ(script.cineCalls.size(), calls);
    // Wheel steps do not reach a cinematic.
    Pose({0, 0, -600}, {100, 0, -200});
    const float d = GmCamRig().TargetDistance();
    GmCamWheel(2);
    EXPECT_FLOAT_EQ(GmCamRig().TargetDistance(), d);
}

TEST_F(GmCam, FirstPersonGate) {
    AddPlayer();
    GmCamSetFocusAgent(1);
    Frames(30);
    // From 118.75 one notch in reaches 25 exactly.
    GmCamRig().Zoom(-1000, true);
    GmCamWheel(-1);
    EXPECT_FLOAT_EQ(GmCamRig().TargetDistance(), 118.75f);
    EXPECT_FALSE(GmCamGetState().gateOn);
    GmCamWheel(1);
    EXPECT_TRUE(GmCamGetState().gateOn);
    Frames(120);
    EXPECT_LE(GmCamRig().TargetDistance(), 2);
    EXPECT_GE(GmCamRig().TargetDistance(), 1);
    // One outward notch does nothing; it wears off at 0.5 a second.
    GmCamWheel(-1);
    EXPECT_FLOAT_EQ(GmCamGetState().gateCounter, 1);
    Frames(60);
    EXPECT_NEAR(GmCamGetState().gateCounter, 0.5f, 1e-3);
    EXPECT_TRUE(GmCamGetState().gateOn);
    Frames(120);
    EXPECT_FLOAT_EQ(GmCamGetState().gateCounter, 0);
    EXPECT_LE(GmCamRig().TargetDistance(), 2);
    // Three quick ones leave first person at 25.
    GmCamWheel(-1);
    GmCamWheel(-1);
    GmCamWheel(-1);
    Frames(1);
    EXPECT_FALSE(GmCamGetState().gateOn);
    EXPECT_FLOAT_EQ(GmCamRig().TargetDistance(), 25);
    EXPECT_FLOAT_EQ(GmCamRig().MinimumDistance(), 25);
    EXPECT_FLOAT_EQ(GmCamRig().MaximumDistance(), 750);
}

TEST_F(GmCam, BehindAndTrackDriftInTo275) {
    for (u32 slot : {CAM_REQ_BEHIND, CAM_REQ_TRACK}) {
        SCOPED_TRACE(slot);
        Fresh();
        AddPlayer();
        GmCamSetFocusAgent(1);
        GmCamSetRequest(slot, 1);
        Frames(60);
        EXPECT_NEAR(GmCamRig().TargetDistance(), 395, 1e-2);
        Frames(60 * 30);
        EXPECT_FLOAT_EQ(GmCamRig().TargetDistance(), 275);
        // A zoom since the reset stops it.
        Fresh();
        AddPlayer();
        GmCamSetFocusAgent(1);
        GmCamSetRequest(slot, 1);
        GmCamRig().SetTimer(CAM_TIMER_ZOOM, 0);
        Frames(60);
        EXPECT_FLOAT_EQ(GmCamRig().TargetDistance(), 400);
        // A recent interaction too.
        GmCamRig().SetTimer(CAM_TIMER_ZOOM, CAM_UNSET);
        GmCamNoteInteract();
        Frames(60);
        EXPECT_FLOAT_EQ(GmCamRig().TargetDistance(), 400);
    }
}

TEST_F(GmCam, BehindFollowsTheWalkAndTrackTheFacing) {
    AddPlayer();
    A(1).facing = {0, 1};
    script.walk = {-1, 0};
    GmCamSetFocusAgent(1);
    GmCamSetRequest(CAM_REQ_BEHIND, 1);
    Frames(30);
    EXPECT_NEAR(GmCamRig().TargetYaw(), 3.1415927f, 1e-4);
    // Look-only keeps the yaw where the player put it.
    GmCamSetLookOnly(true);
    script.walk = {0, -1};
    Frames(30);
    EXPECT_NEAR(GmCamRig().TargetYaw(), 3.1415927f, 1e-4);
    GmCamSetLookOnly(false);
    GmCamSetRequest(CAM_REQ_TRACK, 1);
    Frames(30);
    EXPECT_NEAR(GmCamRig().TargetYaw(), 1.5707964f, 1e-4);
    // Track ignores mouse look and wheel.
    const float d = GmCamRig().TargetDistance();
    GmCamMouseLook(0x4, 0.1f, 0.1f);
    GmCamWheel(1);
    EXPECT_FLOAT_EQ(GmCamRig().TargetDistance(), d);
    EXPECT_EQ(GmCamRig().Timer(CAM_TIMER_MOUSE_LOOK), 0);
    EXPECT_TRUE(GmCamIsFreeLook());
    GmCamMouseLook(0x2, 0, 0);
    EXPECT_FALSE(GmCamIsFreeLook());
}

TEST_F(GmCam, OrbitDirectionAndHeight) {
    // Facing angle a against the view heading b.
    struct Case {
        float a, b, sign;
    } cases[] = {{1.0f, 0.0f, 1}, {0.0f, 1.0f, -1}, {3.0f, -3.0f, -1}, {-3.0f, 3.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        Fresh();
        AddPlayer();
        A(1).facing = {std::cos(c.a), std::sin(c.a)};
        GmCamSetFocusAgent(1);
        Pose({100 - 300 * std::cos(c.b), 200 - 300 * std::sin(c.b), -400}, {100, 200, -280});
        GmCamSetRequest(CAM_REQ_CINEMATIC, 0);
        GmCamSetRequest(CAM_REQ_ORBIT, 1);
        EXPECT_NEAR(GmCamRig().TargetYaw(), c.b, 1e-4);
        EXPECT_FLOAT_EQ(GmCamRig().TargetDistance(), 700);
        Frames(1, 0.5f);
        EXPECT_NEAR(GmCamRig().TargetYaw(), c.b + c.sign * 0.02f, 1e-4);
        // The height offset moves 100 units a second toward -0.92 H.
        EXPECT_NEAR(GmCamRig().TargetHeightOffset(), -50, 1e-3);
        Frames(1, 1.0f);
        EXPECT_NEAR(GmCamRig().TargetHeightOffset(), -92, 1e-3);
        // Mouse look stops the orbit.
        GmCamMouseLook(0, 0, 0);
        const float yaw = GmCamRig().TargetYaw();
        Frames(1, 0.5f);
        EXPECT_FLOAT_EQ(GmCamRig().TargetYaw(), yaw);
        GmCamSetRequest(CAM_REQ_ORBIT, 0);
        EXPECT_FLOAT_EQ(GmCamRig().MinimumDistance(), 25);
    }
}

TEST_F(GmCam, FreeCameraKeys) {
    AddPlayer();
    GmCamSetFocusAgent(1);
    GmCamRegisterFreeKeys(77);
    std::vector<u32> want;
    for (u32 code : {87, 65, 83, 68, 81, 69, 50, 90, 27, 26, 0, 7, 8})
        want.push_back(code | 4 << 16);
    EXPECT_EQ(script.hotkeys, want);
    struct Key {
        u32 code, bits;
        bool handled;
    } keys[] = {{87, 0x01, true},   {83, 0x02, true},  {65, 0x04, true},  {68, 0x08, true},
                {27, 0x10, true},   {26, 0x20, true},  {81, 0x80, true},  {69, 0x100, true},
                {50, 0x200, true},  {90, 0x400, true}, {0, 0x40, false},  {55, 0, false}};
    for (const Key& k : keys) {
        SCOPED_TRACE(k.code);
        bool handled = false;
        GmCamFreeKeyDown(k.code, &handled);
        EXPECT_EQ(GmCamGetState().freeKeys, k.bits);
        EXPECT_EQ(handled, k.handled);
        handled = false;
        GmCamFreeKeyUp(k.code, &handled);
        EXPECT_EQ(GmCamGetState().freeKeys, 0u);
    }
    // Opposites replace each other.
    GmCamFreeKeyDown(87, nullptr);
    GmCamFreeKeyDown(83, nullptr);
    EXPECT_EQ(GmCamGetState().freeKeys, 0x02u);
    GmCamFreeKeyUp(83, nullptr);
    const float scale = GmCamGetState().freeSpeedScale;
    bool handled = false;
    GmCamFreeKeyDown(7, &handled);
    EXPECT_TRUE(handled);
    EXPECT_FLOAT_EQ(GmCamGetState().freeSpeedScale, scale * 0.75f);
    GmCamFreeKeyDown(8, nullptr);
    EXPECT_NEAR(GmCamGetState().freeSpeedScale, scale, 1e-5);

    // Flying forward along the view; the readout once per press.
    GmCamSetRequest(CAM_REQ_FREE, 1);
    Frames(10);
    const Vec3 before = GmCamRig().LookAt();
    GmCamFreeKeyDown(87, nullptr);
    Frames(60);
    GmCamFreeKeyUp(87, nullptr);
    const Vec3 after = GmCamRig().LookAt();
    EXPECT_GT(std::hypot(after.x - before.x, after.y - before.y), 20);
    GmCamFreeKeyDown(0, nullptr);
    Frames(3);
    GmCamFreeKeyUp(0, nullptr);
    Frames(1);
    GmCamFreeKeyDown(0, nullptr);
    Frames(1);
    GmCamFreeKeyUp(0, nullptr);
    EXPECT_EQ(script.posted.size(), 2u);
    GmCamSetRequest(CAM_REQ_FREE, 0);
}

TEST_F(GmCam, PrintViewLine) {
    AddPlayer();
    GmCamSetFocusAgent(1);
    // Eye 300 west and 400 below-ish: yaw 180 - 180 = 0 plus 360 when negative.
    Pose({-300, 0, -600}, {0, 0, -200}, 1.3089969f);
    script.posted.clear();
    GmCamPrintView();
    ASSERT_EQ(script.posted.size(), 1u);
    EXPECT_EQ(script.postedChannel.back(), 10u);
    const char16_t* text =
        u"TargetPos: (0, 0, -200)    CameraPos: (-300, 0, -600)    Angle: (180, 53)    ViewDistance: (500)    "
        u"Fov: (75)";
    const TextWord* want = TextEncodeIdArgs(8, {TextArgStr(7, text)});
    EXPECT_EQ(script.posted[0], std::vector<TextWord>(want, want + TextCodedLen(want)));
}

TEST_F(GmCam, GroupSteeringWaitsAfterMouseLook) {
    AddPlayer(1, {0, 0, -200});
    // Two others east of the player, far enough to pull the view that way.
    for (AgentId id : {2u, 3u}) {
        FakeAgent a;
        a.pos = {1500.0f, id == 2 ? 100.0f : -100.0f, -200};
        a.mask = 8;
        script.agents[id] = a;
    }
    A(1).mask = 8;
    GmCamSetFocusAgent(1);
    GmCamSetRequest(CAM_REQ_GROUP, 1);
    Frames(5);
    GmCamMouseLook(0, 0, 0);
    const float yaw = GmCamRig().TargetYaw();
    Frames(110);  // under 2 s
    EXPECT_FLOAT_EQ(GmCamRig().TargetYaw(), yaw);
    Frames(60 * 6);
    EXPECT_NE(GmCamRig().TargetYaw(), yaw);
}

TEST_F(GmCam, DefaultViewAndPlaceAtStart) {
    const float ground[2] = {100, 50};
    float e[3], l[3];
    GmCamDefaultView(ground, 0, e, l);
    EXPECT_FLOAT_EQ(l[2], -280);
    EXPECT_NEAR(e[0], 100 - 400 * std::cos(0.224f), 1e-3);
    EXPECT_NEAR(e[1], 50, 1e-4);
    EXPECT_NEAR(e[2], -280 - 400 * std::sin(0.224f), 1e-3);
    const float start[3] = {100, 50, 0}, dir[3] = {0, 1, 0};
    GmCamPlaceAtStart(start, dir);
    float fv;
    GmCamGetView(e, l, &fv);
    EXPECT_NEAR(l[0], 100, 1e-3);
    EXPECT_NEAR(e[1], 50 - 400 * std::cos(0.224f), 1e-2);
    const Vec3 v = GmCamGetViewDirection();
    EXPECT_NEAR(v.y, 400 * std::cos(0.224f), 1e-2);
}

TEST_F(GmCam, ShakesEndAndResetTheNoise) {
    AddPlayer();
    GmCamSetFocusAgent(1);
    GmCamShakeSmooth(30, 0.2f, 0.5f);
    EXPECT_FLOAT_EQ(GmCamGetState().smoothPeriod, 0.2f);
    Frames(20, 0.02f);
    EXPECT_NEAR(GmCamGetState().shakeTime, 0.1f, 1e-4);
    Frames(10, 0.02f);
    EXPECT_EQ(GmCamGetState().shakeTime, 0);
    EXPECT_EQ(GmCamGetState().smoothPeriod, 0);
    GmCamShake(10, 1);
    EXPECT_FLOAT_EQ(GmCamGetState().shakeAmplitude, 10);
    Pose({0, 0, -600}, {100, 0, -200});
    EXPECT_LE(std::fabs(eye[0] - 0), 5);
    EXPECT_LE(std::fabs(at[0] - 100), 5);
}

TEST_F(GmCam, InvertYAndMouseZoom) {
    AddPlayer();
    GmCamSetFocusAgent(1);
    Frames(5);
    const float pitch = GmCamRig().TargetPitch();
    GmCamSetInvertY(true);
    GmCamMouseLook(0x4, 0, 0.01f);
    EXPECT_GT(GmCamRig().TargetPitch(), pitch);
    GmCamSetInvertY(false);
    // Zoom drag outward (dy < 0) at full factor.
    const float d = GmCamRig().TargetDistance();
    GmCamMouseLook(0x2, 0, -0.1f);
    EXPECT_FLOAT_EQ(GmCamRig().TargetDistance(), d + 75);
    EXPECT_EQ(GmCamRig().Timer(CAM_TIMER_ZOOM), 0);
}


// Drives the camera and writes each call to the frame oracle's script; every
// frame's eye, look-at point and field of view must match the oracle's.
class Trace {
public:
    explicit Trace(GmCam* t, Script* s, const CamWorld& world) : m_s(s) {
        (void)t;
        m_script = world.Script();
        // A known pitch source and curve: earlier modes may have changed them.
        CCamRig& r = GmCamRig();
        r.SetDistanceCurve(-0.3926991f, 0.5235988f, 25, 750);
        r.UseExplicitPitch();
        Line("curve -0.3926991 0.5235988 25 750");
        Line("explicit");
        char b[512];
        int n = std::snprintf(b, sizeof b, "state %u %u", r.PitchSource(), r.Flags());
        for (float v : {r.CurrentYaw(), r.CurrentPitch(), r.CurrentDistance(), r.CurrentHeightOffset(), r.SavedYaw(),
                        r.SavedPitch(), r.SavedDistance(), r.SmoothingRate(), r.TargetYaw(), r.TargetPitch(),
                        r.TargetDistance(), r.MaximumDistance(), r.MinimumDistance(), r.TargetHeightOffset()})
            n += std::snprintf(b + n, sizeof b - n, " %.9g", double(v));
        for (u32 t = 0; t < CAM_TIMER_COUNT; ++t)
            n += std::snprintf(b + n, sizeof b - n, " %.9g", double(r.Timer(CamRigTimer(t))));
        Line(b);
    }
    void Agent(AgentId id, const FakeAgent& a) {
        m_s->agents[id] = a;
        Printf("agent %u %.9g %.9g %.9g %.9g %.9g %.9g %u %u %u %u %d", id, a.pos.x, a.pos.y, a.pos.z, a.facing.x,
               a.facing.y, a.height, a.state, a.pose, a.create, a.mask, a.live ? 1 : 0);
    }
    FakeAgent Get(AgentId id) const { return m_s->agents.at(id); }
    void Marker(u32 n, float x, float y) {
        m_s->markers[n] = {x, y};
        Printf("marker %u %.9g %.9g", n, x, y);
    }
    void Walk(float x, float y) {
        m_s->walk = {x, y};
        Printf("walk %.9g %.9g", x, y);
    }
    void Acted(u32 f) {
        m_s->acted = f;
        Printf("acted %u", f);
    }
    void Focus(AgentId id) { GmCamSetFocusAgent(id), Printf("focus %u", id); }
    void FocusMarker(u32 n) { GmCamSetFocusMarker(n), Printf("focusmarker %u", n); }
    void Request(u32 slot, i32 v) { GmCamSetRequest(slot, v), Printf("request %u %d", slot, v); }
    void Effect(u32 skill, u32 instance) {
        GmCamEffectAdded({skill, 0, instance});
        Printf("effect %u %u", skill, instance);
    }
    void Mouse(u32 buttons, float dx, float dy) {
        GmCamMouseLook(buttons, dx, dy);
        Printf("mouse %u %.9g %.9g", buttons, dx, dy);
    }
    void Wheel(i32 n) { GmCamWheel(n), Printf("wheel %d", n); }
    void Note(const char* what) {
        if (!std::strcmp(what, "key"))
            GmCamNoteKeyTurn();
        else if (!std::strcmp(what, "click"))
            GmCamNoteClickMove();
        else
            GmCamNoteInteract();
        Printf("note %s", what);
    }
    void Key(u32 code, bool down) {
        bool handled = false;
        down ? GmCamFreeKeyDown(code, &handled) : GmCamFreeKeyUp(code, &handled);
        Printf(down ? "keydown %u" : "keyup %u", code);
    }
    void Cine(Vec3 e, Vec3 l, float fov, u32 flags) {
        m_s->cinematicRunning = true;
        m_s->cineTouch = true;
        m_s->cineEye = e, m_s->cineAt = l, m_s->cineFov = fov, m_s->cineFlags = flags;
        Printf("cinecam %.9g %.9g %.9g %.9g %.9g %.9g %.9g %u", e.x, e.y, e.z, l.x, l.y, l.z, fov, flags);
    }
    void Frame(float dt) {
        GmCamUpdate(m_eye, m_at, dt, &m_fov);
        Printf("frame %.9g", dt);
        m_got.push_back({m_eye[0], m_eye[1], m_eye[2], m_at[0], m_at[1], m_at[2], m_fov});
    }
    void Check() {
        const std::vector<std::string> lines = RunOracle(m_script, "cam_modes_oracle.py");
        ASSERT_EQ(lines.size(), m_got.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::vector<double> want = Numbers(lines[i]);
            ASSERT_EQ(want.size(), m_got[i].size()) << lines[i];
            for (size_t k = 0; k < want.size(); ++k) {
                ASSERT_FALSE(std::isnan(m_got[i][k])) << "frame " << i << " value " << k;
                // 1e-3, or a few single-precision steps where positions run
                // past a thousand units.
                const double tolerance = std::max(1e-3, 2e-6 * std::fabs(want[k]));
                ASSERT_NEAR(m_got[i][k], want[k], tolerance) << "frame " << i << " value " << k << "\n" << lines[i];
            }
        }
    }

private:
    template <class... T>
    void Printf(const char* f, T... v) {
        char b[512];
        std::snprintf(b, sizeof b, f, Widen(v)...);
        Line(b);
    }
    template <class T>
    static auto Widen(T v) {
        if constexpr (std::is_same_v<T, float>)
            return double(v);
        else
            return v;
    }
    void Line(const char* text) { m_script += text, m_script += "\n"; }

    Script* m_s;
    std::string m_script;
    std::vector<std::vector<double>> m_got;
    float m_eye[3] = {7, 7, 7}, m_at[3] = {8, 8, 8}, m_fov = 9;
};

FakeAgent TraceAgent(Vec3 pos, Vec2 facing, u32 mask, u32 create = 0) {
    FakeAgent a;
    a.pos = pos, a.facing = facing, a.mask = mask, a.create = create;
    return a;
}

// One scripted 600-frame trace a mode: its setup and what happens at frame i.
struct ModeTrace {
    const char* name;
    float dt;
    void (*setup)(Trace& t);
    void (*step)(Trace& t, int i);
};

void TurnPlayer(Trace& t, float angle) {
    FakeAgent a = t.Get(1);
    a.facing = {std::cos(angle), std::sin(angle)};
    t.Agent(1, a);
}
void MovePlayer(Trace& t, float dx, float dy) {
    FakeAgent a = t.Get(1);
    a.pos.x += dx, a.pos.y += dy;
    t.Agent(1, a);
}

const ModeTrace kModeTraces[] = {
    {"follow", 1 / 60.0f, [](Trace& t) { t.Focus(1); },
     [](Trace& t, int i) {
         if (i >= 60 && i < 180 && i % 10 == 0) {  // key turns, the walk following the camera
             t.Note("key");
             TurnPlayer(t, 0.02f * float(i - 60));
             t.Acted(i >= 120);
         }
         if (i == 200)
             t.Walk(std::cos(2.4f), std::sin(2.4f));
         if (i >= 250 && i < 300 && i % 5 == 0)
             t.Mouse(0x4, 0.01f, -0.005f);
         if (i == 320)
             t.Mouse(0x2, 0, -0.1f);
         if (i >= 380 && i < 480 && i % 20 == 0) {
             t.Note("click");
             MovePlayer(t, 30, -20);
         }
         if (i == 500)
             t.Effect(3401, 11);
         if (i == 540)
             t.Wheel(2);
     }},
    {"behind", 1 / 20.0f,
     [](Trace& t) {
         t.Focus(1);
         t.Request(CAM_REQ_BEHIND, 1);
     },
     [](Trace& t, int i) {
         if (i % 50 == 0)
             t.Walk(std::cos(0.3f * float(i / 50)), std::sin(0.3f * float(i / 50)));
         if (i % 4 == 0)
             MovePlayer(t, 4, 1);
     }},
    {"track", 1 / 60.0f,
     [](Trace& t) {
         t.Focus(1);
         t.Request(CAM_REQ_TRACK, 1);
     },
     [](Trace& t, int i) {
         TurnPlayer(t, 0.004f * float(i));
         MovePlayer(t, 1, 0.5f);
         if (i == 300)
             t.Effect(2504, 12);
         if (i == 400)
             t.Note("click");
     }},
    {"orbit", 1 / 60.0f,
     [](Trace& t) {
         t.Focus(1);
         t.Frame(1 / 60.0f);
         TurnPlayer(t, 2.5f);
         t.Request(CAM_REQ_ORBIT, 1);
     },
     [](Trace& t, int i) {
         if (i == 300) {
             FakeAgent a = t.Get(1);
             a.pose = 0x10;
             t.Agent(1, a);
         }
         if (i == 450)
             t.Mouse(0x4, -0.02f, 0.01f);
         if (i == 500)
             t.Wheel(-1);
     }},
    {"free", 1 / 60.0f,
     [](Trace& t) {
         t.Focus(1);
         t.Frame(1 / 60.0f);
         t.Request(CAM_REQ_FREE, 1);
     },
     [](Trace& t, int i) {
         static const u32 kCodes[] = {87, 83, 65, 68, 27, 26, 81, 69, 50, 90};
         const int k = i / 50;
         if (k < 10 && i % 50 == 0)
             t.Key(kCodes[k], true);
         if (k < 10 && i % 50 == 40)
             t.Key(kCodes[k], false);
         if (i == 560)
             t.Mouse(0x4, 0.01f, 0);
     }},
    {"look-at agent", 1 / 60.0f,
     [](Trace& t) {
         t.Agent(2, TraceAgent({600, -300, -200}, {0, 1}, 0x80));
         t.Focus(1);
         t.Frame(1 / 60.0f);
         t.Focus(2);
         t.Request(CAM_REQ_LOOK_AT, 1);
     },
     [](Trace& t, int i) {
         FakeAgent a = t.Get(2);
         a.pos.x += 2, a.pos.y += i < 300 ? 1.0f : -1.5f;
         t.Agent(2, a);
         if (i == 400)
             t.Wheel(1);
     }},
    {"look-at marker", 1 / 60.0f,
     [](Trace& t) {
         t.Focus(1);
         t.Frame(1 / 60.0f);
         t.Marker(5, 900, 700);
         t.FocusMarker(5);
         t.Request(CAM_REQ_LOOK_AT, 1);
     },
     [](Trace& t, int i) {
         if (i == 300)
             t.Mouse(0x4, 0.02f, 0.01f);
     }},
    {"group agent", 1 / 60.0f,
     [](Trace& t) {
         t.Agent(2, TraceAgent({180, 260, -200}, {0, 1}, 0x88, 7));
         t.Agent(3, TraceAgent({1300, 900, -200}, {0, 1}, 0x80, 9));
         t.Agent(4, TraceAgent({1500, 1100, -210}, {0, 1}, 0x80, 9));
         t.Agent(5, TraceAgent({1400, 700, -200}, {0, 1}, 0x80, 0));
         t.Focus(1);
         t.Frame(1 / 60.0f);
         t.Request(CAM_REQ_GROUP, 1);
     },
     [](Trace& t, int i) {
         MovePlayer(t, 1.5f, 1);
         if (i == 60)
             t.Mouse(0x4, 0.05f, 0);
         if (i == 450)
             t.Wheel(-2);
     }},
    {"group marker", 1 / 60.0f,
     [](Trace& t) {
         t.Agent(2, TraceAgent({1700, -500, -200}, {0, 1}, 0x80, 9));
         t.Agent(3, TraceAgent({2300, -800, -200}, {0, 1}, 0x08, 9));
         t.Focus(1);
         t.Frame(1 / 60.0f);
         t.Marker(6, 600, -300);
         t.FocusMarker(6);
         t.Request(CAM_REQ_GROUP, 1);
     },
     [](Trace& t, int i) {
         FakeAgent a = t.Get(3);
         a.pos.x -= 3;
         t.Agent(3, a);
         if (i == 200)
             t.Mouse(0x4, 0, 0.02f);
     }},
    {"companion cnon", 1 / 60.0f,
     [](Trace& t) {
         t.Agent(2, TraceAgent({400, 500, -200}, {0, 1}, 0x80, 0x6e6f6e63));
         t.Focus(1);
         t.Request(CAM_REQ_COMPANION, 1);
     },
     [](Trace& t, int i) {
         FakeAgent a = t.Get(2);
         a.pos.x -= 1, a.pos.y += 0.5f;
         t.Agent(2, a);
         if (i >= 100 && i < 200 && i % 10 == 0)
             t.Note("key");
         if (i == 300)
             t.Mouse(0x4, 0.02f, 0.01f);
         if (i == 400)
             t.Wheel(1);
     }},
    {"companion none", 1 / 60.0f,
     [](Trace& t) {
         FakeAgent p = t.Get(1);
         p.mask = 0;  // not in the mask-8 list either
         t.Agent(1, p);
         t.Focus(1);
         t.Request(CAM_REQ_COMPANION, 1);
     },
     [](Trace& t, int i) {
         if (i >= 100 && i < 200 && i % 10 == 0) {
             t.Note("key");
             TurnPlayer(t, 0.01f * float(i));
         }
         MovePlayer(t, 1, 0);
     }},
    {"cinematic smooth", 1 / 60.0f,
     [](Trace& t) {
         t.Focus(1);
         t.Frame(1 / 60.0f);
         t.Cine({300, 200, -600}, {100, 200, -280}, 1.1f, 2);
         t.Request(CAM_REQ_CINEMATIC, 1);
     },
     [](Trace& t, int i) {
         const float a = 0.01f * float(i);
         t.Cine({100 + 300 * std::cos(a), 200 + 300 * std::sin(a), -600}, {100, 200, -280}, 1.1f - 0.0005f * float(i),
                i == 599 ? 3 : 2);
     }},
    {"cinematic cut", 1 / 60.0f,
     [](Trace& t) {
         t.Focus(1);
         t.Cine({300, 200, -600}, {100, 200, -280}, 1.0f, 0);
         t.Request(CAM_REQ_CINEMATIC, 1);
     },
     [](Trace& t, int i) {
         t.Cine({300 - float(i), 200 + 0.5f * float(i), -600 + (i % 100 == 0 ? 300.0f : 0.0f)},
                {100, 200 + float(i), -280}, 0.9f, 0);
     }},
};

TEST_F(GmCam, ModeTracesMatchTheOracle) {
    for (const ModeTrace& m : kModeTraces) {
        SCOPED_TRACE(m.name);
        Fresh();
        script = Script{};
        Trace t(this, &script, world);
        t.Agent(1, TraceAgent({100, 200, -200}, {1, 0}, 0x8));
        t.Walk(1, 0);
        m.setup(t);
        for (int i = 0; i < 600; ++i) {
            m.step(t, i);
            t.Frame(m.dt);
        }
        t.Check();
    }
}

}  // namespace gm_cam_test
