// The walking step over a fake clock, camera and recording character
// client: directions of combined keys, the turn ramp, resending and
// prediction, stop, the mouse walk, the strafe modifier, facing the camera,
// the freeze and the camera requests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/RtlMath.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/PartyAgents/Agents/GmWalkStep.h"

namespace GmWalkStepTest {

// Runs the walking step one frame at a time over hand-set keys, clock, position and facing, and
// checks which turns, moves, stops and camera requests come out and in what order. The step's
// table and the walk's table both write to one static Fake: a move goes into moves with its
// numbers and into calls as a word, so values and order can be checked apart. The fixture resets
// the Fake, installs both tables and begins a walk; a test then sets the walk state through S(),
// moves the clock itself and calls the step. Take() empties calls but not moves, so move counts
// run over the whole test.
struct Move {
    float x, y, forward, distance, sideways;
    u32 send;
};

struct Fake {
    u32 now = 1000;
    AgentPos position{0, 0, 0, nullptr};
    float facing[2] = {1, 0};
    float look[2] = {1, 0};
    bool freeLook = false;
    float hit[3] = {0, 0, 0};
    bool rayHit = true;
    u32 rays = 0;
    std::vector<Move> moves;
    std::vector<std::string> calls;  // stops, turns, facings, camera, key turns
};
Fake& F() {
    static Fake f;
    return f;
}

// Adding 0.0f turns a negative zero into a positive one, so a zero turn prints as "0.000" and
// never as "-0.000".
std::string Num(float v, const char* format = "%.3f") {
    char b[32];
    std::snprintf(b, sizeof b, format, v + 0.0f);
    return b;
}

const GmWalkStepNeighbours kStep = {
    [] { return F().now; },
    [](AgentId) { return true; },
    [](AgentId) { return F().position; },
    [](AgentId, float out[3]) { out[0] = out[1] = out[2] = 0; },
    [](float out[2]) {
        out[0] = F().facing[0];
        out[1] = F().facing[1];
    },
    [](const float f[2]) {
        F().facing[0] = f[0];
        F().facing[1] = f[1];
        F().calls.push_back("facing " + Num(f[0], "%.2f") + "," + Num(f[1], "%.2f"));
    },
    [] { return 0u; },
    [](const float d[2], float forward, float distance, float sideways, u32 send) {
        // A move with send 0 is recorded as "move predicted", which lets the tests tell the two
        // kinds apart by text alone.
        F().moves.push_back({d[0], d[1], forward, distance, sideways, send});
        F().calls.push_back(std::string("move") + (send ? "" : " predicted"));
    },
    [] { F().calls.push_back("stop"); },
    [](float out[2]) {
        out[0] = F().look[0];
        out[1] = F().look[1];
    },
    [] { return F().freeLook; },
    [] { F().calls.push_back("key turn"); },
    [](u32 slot, i32 value) { F().calls.push_back("camera " + std::to_string(slot) + "=" + std::to_string(value)); },
    [](bool farPlane, float x, float y, float out[3]) {
        // The screen point is used as the world point without any projection; only the height
        // differs between the two planes.
        out[0] = x;
        out[1] = y;
        out[2] = farPlane ? 0.0f : -1000.0f;
    },
    [](const float*, const float*, float point[3], u32* plane) {
        // The ray's end points are ignored: the test picks the hit in advance, and the count shows
        // whether the step aimed at all.
        ++F().rays;
        for (int i = 0; i < 3; ++i)
            point[i] = F().hit[i];
        *plane = 0;
        return F().rayHit;
    },
};

// Camera requests are written in the same form as those of the step's table, so a test sees one
// sequence whichever table was used. The timer entries do nothing, which leaves the stepping to
// the tests.
GmWalkNeighbours WalkTable() {
    GmWalkNeighbours n = *GmWalkDefaultNeighbours();
    n.nowMs = [] { return F().now; };
    n.setTurnInput = [](float v) { F().calls.push_back("turn " + Num(v)); };
    n.cameraRequest = [](u32 slot, i32 value) {
        F().calls.push_back("camera " + std::to_string(slot) + "=" + std::to_string(value));
    };
    n.setTimer = [](EvtTimerFn, u32, float) {};
    n.killTimer = [](EvtTimerFn, u32) {};
    return n;
}

class GmWalkStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        F() = Fake{};
        walk = WalkTable();
        GmWalkSetNeighbours(&walk);
        GmWalkStepSetNeighbours(&kStep);
        GmWalkEnd();
        GmWalkSetTurn(0);
        GmWalkBegin(5);
        // Beginning the walk can leave records of its own, so the list is emptied after it.
        F().calls.clear();
    }
    void TearDown() override {
        GmWalkEnd();
        GmWalkStepSetNeighbours(nullptr);
        GmWalkSetNeighbours(nullptr);
    }
    static GmWalkState& S() { return *GmWalkGetState(); }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(F().calls);
        return out;
    }
    // The angle runs counterclockwise from +x. With the default facing of (1, 0), left is +90
    // degrees and right is -90.
    static float Degrees(const Move& m) { return std::atan2(m.y, m.x) * 57.29578f; }
    GmWalkNeighbours walk{};
};

TEST_F(GmWalkStepTest, CombinedKeysWalkAtTheirAngles) {
    struct Case {
        const char* name;
        i32 GmWalkState::*a;
        i32 GmWalkState::*b;
        // Forward with a strafe gives 26.565 degrees, the arctangent of 1/2, so the strafe counts
        // half as much as the forward part. Backward with a strafe gives 135, so there both count
        // the same. The forward and sideways numbers stay plain signs, with right as +1 although
        // its angle is negative.
        float degrees, forward, sideways;
    } cases[] = {
        {"forward", &GmWalkState::forward, nullptr, 0.0f, 1, 0},
        {"forward and strafe right", &GmWalkState::forward, &GmWalkState::strafeB, -26.565f, 1, 1},
        {"forward and strafe left", &GmWalkState::forward, &GmWalkState::strafeA, 26.565f, 1, -1},
        {"backward and strafe right", &GmWalkState::backward, &GmWalkState::strafeB, -135.0f, -1, 1},
        {"strafe left alone", &GmWalkState::strafeA, nullptr, 90.0f, 0, -1},
        {"autorun", &GmWalkState::autorun, nullptr, 0.0f, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh start, or the keys and the stored destination of the case before
        // would change what is sent.
        SetUp();
        S().*c.a = 1;
        if (c.b)
            S().*c.b = 1;
        GmWalkStep(0.016f);
        ASSERT_EQ(F().moves.size(), 1u);
        const Move& m = F().moves[0];
        EXPECT_NEAR(Degrees(m), c.degrees, 0.2f);
        // The direction is scaled to unit length for combined keys too, so a diagonal is no longer
        // than a straight walk. The tolerance leaves room for an approximate square root.
        EXPECT_NEAR(std::hypot(m.x, m.y), 1.0f, 0.01f);
        EXPECT_EQ(m.forward, c.forward);
        EXPECT_EQ(m.sideways, c.sideways);
        EXPECT_EQ(m.distance, 768.0f);
        EXPECT_EQ(m.send, 1u);
        // The camera request follows the move within the frame.
        EXPECT_EQ(F().calls.back(), "camera 3=1");
        TearDown();
    }
}

TEST_F(GmWalkStepTest, TurnRampByHeldTime) {
    S().forward = 1;
    S().turnA = 1;
    std::vector<std::string> turns;
    for (int i = 0; i < 10; ++i) {
        F().now += 125;
        GmWalkStep(0.125f);
        // The prefix test keeps the turn inputs and leaves out "key turn". Ten frames yield four
        // entries because the input is recorded only when it changes: at 0.425 for four frames,
        // then at 0.565, 0.752 and 1 for two each.
        for (const std::string& c : Take())
            if (c.rfind("turn", 0) == 0)
                turns.push_back(c);
    }
    EXPECT_EQ(turns, (std::vector<std::string>{"turn 0.425", "turn 0.565", "turn 0.752", "turn 1.000"}));
    // The facing turned by the ramped input: 4 x 0.425 + 2 x 0.565 + 2 x 0.752 + 2 x 1 eighths of a second.
    const float expected = (4 * 0.425f + 2 * 0.565f + 2 * 0.752f + 2) * 0.125f * 2.0943952f;
    // The inputs sum to 6.334, times 0.125 s and 2.094 radians (120 degrees) per second, which is
    // about 1.658 radians. That is below pi, so atan2 does not wrap.
    EXPECT_NEAR(std::atan2(F().facing[1], F().facing[0]), expected, 1e-3f);
}

TEST_F(GmWalkStepTest, TurningInPlaceIsAtFullRate) {
    S().turnB = 1;
    GmWalkStep(0.25f);
    // At 120 degrees per second, 0.25 s turns 30 degrees, giving (0.87, -0.50). Without a forward
    // key the very first frame has the full input of -1, where the ramp would begin at 0.425.
    EXPECT_EQ(Take(), (std::vector<std::string>{"key turn", "facing 0.87,-0.50", "turn -1.000", "camera 3=1"}));
    EXPECT_TRUE(F().moves.empty());
}

TEST(GmWalkShouldResend, Thresholds) {
    const float small[2] = {0.0174f, 0};  // squared 0.000303
    const float tiny[2] = {0.0172f, 0};   // squared 0.000296
    const float large[2] = {0.5177f, 0};  // squared 0.268
    const float under[2] = {0.5176f, 0};
    struct Case {
        // Below 250 ms nothing is resent. From 250 ms the squared difference must reach about
        // 0.268, roughly a 30 degree turn between unit directions, and from 500 ms about 0.0003,
        // roughly one degree. The largest u32 counts as a very long time.
        u32 ms;
        const float* d;
        u32 want;
    } cases[] = {
        {249, large, 0}, {249, small, 0}, {250, large, 1}, {250, under, 0}, {250, small, 0}, {499, large, 1},
        {499, small, 0}, {500, small, 1}, {500, tiny, 0},  {500, large, 1}, {0xFFFFFFFF, small, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmWalkShouldResend(c.ms, c.d), c.want) << c.ms << " " << c.d[0];
}

TEST_F(GmWalkStepTest, ResendAndPrediction) {
    S().forward = 1;
    GmWalkStep(0.016f);
    EXPECT_EQ(F().moves.size(), 1u);
    // The facing drifts a little (squared difference about 0.0025).
    F().facing[0] = std::cos(0.05f);
    F().facing[1] = std::sin(0.05f);
    struct Frame {
        // Times count from the first send at 1000. The drift lies between the two resend limits,
        // so it is sent at 1500, after 500 ms. From 1050 until then it is only predicted. At 1600
        // the sent direction matches the facing again and nothing is due.
        u32 at;
        const char* want;  // "" none
    } frames[] = {{1040, ""}, {1049, ""}, {1050, "move predicted"}, {1499, "move predicted"}, {1500, "move"},
                  {1600, ""}};
    for (const Frame& f : frames) {
        F().now = f.at;
        // Drops what earlier steps recorded, such as the first move and its camera request. That
        // request is not repeated while the key stays held, so each frame here expects one call at
        // most.
        Take();
        GmWalkStep(0.016f);
        std::vector<std::string> got = Take();
        EXPECT_EQ(got, f.want[0] ? std::vector<std::string>{f.want} : std::vector<std::string>{}) << f.at;
    }
    // A large turn of the facing is sent after 250 ms.
    F().facing[0] = std::cos(0.65f);
    F().facing[1] = std::sin(0.65f);
    // Turning from 0.05 to 0.65 radians gives a squared difference of about 0.35, above the 0.268
    // limit. The last send was at 1500, so 1749 is 249 ms after it and only predicts, and 1750
    // sends.
    F().now = 1749;
    GmWalkStep(0.016f);
    EXPECT_EQ(Take(), std::vector<std::string>{"move predicted"});
    F().now = 1750;
    GmWalkStep(0.016f);
    EXPECT_EQ(Take(), std::vector<std::string>{"move"});
}

TEST_F(GmWalkStepTest, NearTheDestinationEveryFrameSends) {
    S().forward = 1;
    GmWalkStep(0.016f);
    // Each frame the character stands 200 units short of the destination.
    for (int i = 0; i < 3; ++i) {
        F().now += 16;
        // Frames 16 ms apart with an unchanged facing would never pass the resend times, so these
        // sends come from nearness alone. The destination is read anew each frame to stay 200
        // units short of the current one.
        F().position.x = GmWalkStepGetMemory()->destX - 200;
        GmWalkStep(0.016f);
    }
    // Farther away nothing is sent before 250 ms.
    F().now += 16;
    F().position.x = GmWalkStepGetMemory()->destX - 300;
    GmWalkStep(0.016f);
    // One first send and three near ones make four; the frame at 300 units adds none.
    ASSERT_EQ(F().moves.size(), 4u);
    for (const Move& m : F().moves)
        EXPECT_EQ(m.send, 1u);
}

TEST_F(GmWalkStepTest, ReleasingEverythingStopsOnceThenEndsEarly) {
    S().forward = 1;
    GmWalkStep(0.016f);
    Take();
    S().forward = 0;
    F().now += 16;
    GmWalkStep(0.016f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"stop", "camera 3=0"}));
    // The stop also clears the stored destination, and the next frame then makes no call at all.
    EXPECT_EQ(GmWalkStepGetMemory()->destStored, 0);
    F().now += 16;
    GmWalkStep(0.016f);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(S().behindRequest, 0);
}

TEST_F(GmWalkStepTest, MouseWalkAimsAt750ThenEvery250) {
    S().mouseWalk = GM_WALK_MOUSE_ACTIVE;
    S().mouseStart = 1000;
    S().mousePoint[0] = 30;
    F().hit[0] = 0;
    F().hit[1] = 500;
    S().forward = 1;  // keys do not run during the hold
    // Both frames lie inside the 750 ms hold, the second by a single millisecond, so neither casts
    // a ray.
    for (u32 at : {1000u, 1749u}) {
        F().now = at;
        GmWalkStep(0.016f);
    }
    EXPECT_EQ(Take(), std::vector<std::string>{});
    EXPECT_EQ(F().rays, 0u);
    F().now = 1750;
    GmWalkStep(0.016f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"move", "camera 5=1"}));
    EXPECT_EQ(S().trackRequest, 1);
    // The aim moves mouseStart to its own time, and the repeats count from there: 1999 is 249 ms
    // later and casts nothing, 2000 is 250 ms later and casts again.
    EXPECT_EQ(S().mouseStart, 1750u);
    ASSERT_EQ(F().moves.size(), 1u);
    EXPECT_NEAR(Degrees(F().moves[0]), 90.0f, 0.2f);
    F().now = 1999;
    GmWalkStep(0.016f);
    EXPECT_EQ(F().rays, 1u);
    F().now = 2000;
    GmWalkStep(0.016f);
    EXPECT_EQ(F().rays, 2u);
    // The same target again is not resent.
    EXPECT_EQ(F().moves.size(), 1u);
    EXPECT_EQ(Take(), std::vector<std::string>{});
}

TEST_F(GmWalkStepTest, AMouseWalkHitAtTheOwnPositionSendsNothing) {
    S().mouseWalk = GM_WALK_MOUSE_ACTIVE;
    S().mouseStart = 1;
    F().now = 5000;
    // The hold has long passed, so an aim is due. The hit and the character are both at the
    // origin, which leaves no direction to walk in, and no destination is stored.
    GmWalkStep(0.016f);
    EXPECT_TRUE(F().moves.empty());
    EXPECT_EQ(GmWalkStepGetMemory()->destStored, 0);
}

TEST_F(GmWalkStepTest, StrafeModifierMakesTurnKeysStrafe) {
    S().mouseWalk = GM_WALK_MOUSE_BUTTON_B;
    S().turnA = 1;
    GmWalkStep(0.016f);
    ASSERT_EQ(F().moves.size(), 1u);
    // The turn key acts as the left strafe key here, with the same sign and angle as "strafe left
    // alone" above.
    EXPECT_EQ(F().moves[0].sideways, -1.0f);
    EXPECT_NEAR(Degrees(F().moves[0]), 90.0f, 0.2f);
    // Unless the camera's bit 0 is set: then they turn.
    SetUp();
    // The flag is set after SetUp, which replaces the Fake and would clear it.
    F().freeLook = true;
    S().mouseWalk = GM_WALK_MOUSE_BUTTON_B;
    S().turnA = 1;
    GmWalkStep(0.016f);
    EXPECT_TRUE(F().moves.empty());
    EXPECT_EQ(S().turnInput, 1.0f);
}

TEST_F(GmWalkStepTest, FacingTheCamera) {
    GmWalkSetTurn(0.5f);
    Take();
    F().now = 3000;
    u32 handled;
    GmWalkKeyDown(GM_WALK_TURN_AROUND, &handled);
    GmWalkStep(0.016f);
    // A running turn is set to zero first, then a short move of distance 2 is sent, then the
    // facing is set. The new facing is the negative of the look vector: (1, 0) gives (-1, 0).
    EXPECT_EQ(Take(), (std::vector<std::string>{"turn 0.000", "move", "facing -1.00,0.00", "camera 3=1"}));
    ASSERT_EQ(F().moves.size(), 1u);
    EXPECT_EQ(F().moves[0].distance, 2.0f);
    EXPECT_EQ(F().moves[0].send, 1u);
    EXPECT_EQ(S().turnAround, 0);
    // This is 499 ms after the request, still within the half second that the reset test below
    // relies on.
    F().now = 3499;
    GmWalkStep(0.016f);
    EXPECT_TRUE(Take().empty());  // nothing held: ends before the camera
}

TEST_F(GmWalkStepTest, AFrozenStepTurnsAndAimsNothing) {
    S().forward = 1;
    S().turnA = 1;
    GmWalkStepNow();
    // Other calls, such as camera requests, are allowed; only those that turn, face or move are
    // ruled out.
    for (const std::string& c : Take())
        EXPECT_TRUE(c.rfind("facing", 0) != 0 && c.rfind("turn", 0) != 0 && c.rfind("move", 0) != 0) << c;
    GmWalkGetState()->mouseWalk = GM_WALK_MOUSE_ACTIVE;
    GmWalkGetState()->mouseStart = 1;
    // The hold is far past 750 ms, so an ordinary step would aim here.
    F().now = 9000;
    GmWalkStepNow();
    EXPECT_EQ(F().rays, 0u);
}

TEST_F(GmWalkStepTest, ResetWithdrawsBothRequestsAndForgetsTheStep) {
    // A mouse walk aims (request 5) within the half second after a
    // turn-around (request 3).
    S().mouseWalk = GM_WALK_MOUSE_ACTIVE;
    S().mouseStart = 1;
    F().now = 5000;
    S().turnAroundTime = 4800;
    // The hit must differ from the character's own position, or the mouse walk would send nothing
    // and make no request. The turn-around is 200 ms old at this step, so both requests are on
    // together.
    F().hit[0] = 100;
    GmWalkStep(0.016f);
    ASSERT_EQ(S().behindRequest, 1);
    ASSERT_EQ(S().trackRequest, 1);
    Take();
    GmWalkReset();
    EXPECT_EQ(Take(), (std::vector<std::string>{"camera 3=0", "camera 5=0"}));
    const GmWalkStepMemory* m = GmWalkStepGetMemory();
    EXPECT_EQ(m->prevForward, 0);
    EXPECT_EQ(m->destStored, 0);
    EXPECT_EQ(m->lastSend, 0u);
    // Infinity stands for no destination: no position is ever near it.
    EXPECT_EQ(m->destX, std::numeric_limits<float>::infinity());
}

}  // namespace GmWalkStepTest
