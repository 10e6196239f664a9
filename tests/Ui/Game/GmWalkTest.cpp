// The movement input: key sequences with double tap over a fake clock and
// fake event timers, opposite keys resuming, the mouse walk, click-to-walk
// over a fake projection and ray query, and the camera requests withdrawn
// only when the walking step set them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/RtlMath.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmWalk.h"

namespace GmWalkTest {

// Runs the walk input against a table of lambdas that read their answers from one shared Fake and
// log what the code asks for as text. A test sets the clock, held keys or ray hit, calls the
// GmWalk functions, then compares the state from GmWalkGetState and the logged strings, where
// order counts as much as content. Timers run only when the fixture's Advance moves the clock.
// Camera requests also go to the real camera code, so that state is shared too and has to be reset
// between tests.
struct Fake {
    u32 now = 1000;
    std::map<u32, u32> timers;  // slot -> due ms
    std::set<u32> held;         // actions with a held key
    bool hit = true;
    float hitPoint[3] = {100, 200, -5};
    u32 hitPlane = 2;
    float lastDirection[3] = {};
    std::vector<std::string> calls;
    std::vector<float> steps;
};
// The lambdas in kFake capture nothing, so they reach their data through this one static object.
// SetUp assigns a fresh Fake into it rather than replacing the object.
Fake& F() {
    static Fake f;
    return f;
}

// %g drops trailing zeros, so 100.0f prints as 100 and the expected strings can be written as
// "walk 100,200,2".
std::string Pos(const AgentPos& p) {
    char b[96];
    std::snprintf(b, sizeof b, "%g,%g,%u", p.x, p.y, p.plane);
    return b;
}

const GmWalkNeighbours kFake = {
    [] { return F().now; },
    [](EvtTimerFn, u32 param, float seconds) { F().timers[param] = F().now + u32(std::lround(seconds * 1000)); },
    [](EvtTimerFn, u32 param) { F().timers.erase(param); },
    [](u32 action) { return F().held.count(action) != 0; },
    [](FrHandle, u32 code, u32 flags) {
        F().calls.push_back("hotkey " + std::to_string(code) + " " + std::to_string(flags));
        return 1u;
    },
    [](u32 slot, i32 value) {
        // Passed on to the real camera as well as logged, because some tests read the result back
        // with GmCamGetRequest and GmCamChooseMode.
        GmCamSetRequest(slot, value);
        F().calls.push_back("camera " + std::to_string(slot) + "=" + std::to_string(value));
    },
    // The screen point (x, y) looks straight down from 1000 units up.
    [](bool farPlane, float x, float y, float out[3]) {
        out[0] = x;
        out[1] = y;
        // Near and far points differ by (0, 0, 1000), which gives the squared length of 1000000
        // that the ground click test works from.
        out[2] = farPlane ? 0.0f : -1000.0f;
    },
    [](const float origin[3], const float direction[3], float point[3], u32* plane) {
        for (int i = 0; i < 3; ++i)
            F().lastDirection[i] = direction[i];
        // The direction is recorded before this exit, while the point and plane stay unwritten on
        // a miss.
        if (!F().hit)
            return false;
        for (int i = 0; i < 3; ++i)
            point[i] = F().hitPoint[i];
        (void)origin;
        *plane = F().hitPlane;
        return true;
    },
    [](const AgentPos& p) { F().calls.push_back("walk " + Pos(p)); },
    [](const AgentPos& p) { F().calls.push_back("direct " + Pos(p)); },
    [] { F().calls.push_back("stop"); },
    [](float v) { F().calls.push_back("turn " + std::to_string(v)); },
    [](const AgentPos& p) { F().calls.push_back("marker " + Pos(p)); },
    [](u32 index, float out[2]) {
        // Locations 0 to 2 exist; index 2 gives (20, -3), and index 3 is the first one refused.
        if (index > 2)
            return false;
        out[0] = 10.0f * float(index);
        out[1] = -3.0f;
        return true;
    },
    [](GmWalkState*, float dt) { F().steps.push_back(dt); },
    [] { F().calls.push_back("step reset"); },
};

// Nonzero, because 0 is what the state holds after GmWalkEnd, when input is expected to be
// ignored.
constexpr AgentId kAgent = 77;

class GmWalkTest : public ::testing::Test {
protected:
    // The fakes are installed before GmWalkEnd so that anything it calls lands in them. The log is
    // emptied last because the setup calls write to it themselves: GmWalkClearTarget, for one,
    // logs "stop".
    void SetUp() override {
        F() = Fake{};
        GmCamResetAll();
        GmWalkSetNeighbours(&kFake);
        GmWalkEnd();
        GmWalkBegin(kAgent);
        GmWalkSetDoubleTap(true);
        GmWalkClearTarget();
        F().calls.clear();
    }
    // GmWalkEnd runs before the table is taken away, while the fakes can still receive its calls.
    // ForwardDoubleTap also calls this by hand, so it has to bear running twice in a row.
    void TearDown() override {
        GmWalkEnd();
        GmWalkSetNeighbours(nullptr);
        GmCamResetAll();
    }
    // The clock moves on; the timers due by then fire in slot order.
    void Advance(u32 ms) {
        // The whole step is added first, so callbacks see the final time and not their own due
        // time. A timer due exactly now fires: due 1200 with the clock moved from 1000 by 200 is
        // not greater than 1200.
        F().now += ms;
        for (auto it = F().timers.begin(); it != F().timers.end();) {
            if (it->second > F().now) {
                ++it;
                continue;
            }
            // The expiry callback receives a bare pointer, so the field order here, slot first and
            // elapsed seconds second, is part of the contract.
            const struct {
                u32 param;
                float elapsed;
            } payload = {it->first, 0.2f};
            // Removed before the callback runs, so a callback that starts the same slot again
            // would add a new entry instead of having it erased afterwards.
            it = F().timers.erase(it);
            GmWalkDoubleTapExpired(nullptr, &payload);
        }
    }
    static u32 Down(u32 command) {
        // 9 is neither answer, so a call that leaves the output unwritten fails the checks for 0
        // and for 1.
        u32 handled = 9;
        GmWalkKeyDown(command, &handled);
        return handled;
    }
    static u32 Up(u32 command) {
        u32 handled = 9;
        GmWalkKeyUp(command, &handled);
        return handled;
    }
    static const GmWalkState& S() { return *GmWalkGetState(); }
};

// ---- Keys ----

TEST_F(GmWalkTest, HandledAnswers) {
    for (u32 c : {145u, 146u, 162u, 163u, 172u, 173u, 177u, 183u}) {
        EXPECT_EQ(Down(c), 1u) << c;
        Up(c);
    }
    for (u32 c : {145u, 146u, 162u, 163u, 172u, 173u})
        EXPECT_EQ(Up(c), 1u) << c;
    // 177 and 183 are in this list and in the first one: they are handled on the way down but not
    // on the way up.
    for (u32 c : {0u, 144u, 147u, 174u, 177u, 183u, 184u})
        EXPECT_EQ(Up(c), 0u) << c;
    for (u32 c : {0u, 144u, 147u, 174u, 184u})
        EXPECT_EQ(Down(c), 0u) << c;
}

TEST_F(GmWalkTest, ForwardDoubleTap) {
    // The wait comes before the press, and the three expected values are those right after the key
    // goes down, before it is released.
    struct Press {
        u32 afterMs;
        i32 forward, autorun, slot1;
    };
    // With the clock starting at 1000 the first press arms slot 1 until 1200. A second press at
    // 1150 or 1199 finds it armed and starts autorun; one at 1250 comes after the expiry, so it
    // walks forward and arms the slot afresh.
    struct Case {
        const char* name;
        bool doubleTap;
        std::vector<Press> presses;
    } cases[] = {
        {"two within 0.2 s start autorun, a third stops it", true,
         {{0, 1, 0, 1}, {150, 0, 1, 0}, {100, 1, 0, 1}}},
        {"0.25 s apart they do not", true, {{0, 1, 0, 1}, {250, 1, 0, 1}, {250, 1, 0, 1}}},
        {"the second just inside", true, {{0, 1, 0, 1}, {199, 0, 1, 0}}},
        {"without double tap", false, {{0, 1, 0, 0}, {50, 1, 0, 0}, {50, 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework ran this once for the whole test; calling it again gives each row its own
        // clock, timers and walk state.
        SetUp();
        GmWalkSetDoubleTap(c.doubleTap);
        for (const Press& p : c.presses) {
            // Time moves before the press so that an expired timer has already disarmed the slot
            // when the press is judged.
            Advance(p.afterMs);
            Down(GM_WALK_FORWARD);
            EXPECT_EQ(S().forward, p.forward);
            EXPECT_EQ(S().autorun, p.autorun);
            EXPECT_EQ(S().doubleTap[1], p.slot1);
            EXPECT_EQ(S().backward, 0);
            Up(GM_WALK_FORWARD);
        }
        if (!c.doubleTap) {
            EXPECT_TRUE(F().timers.empty());
        }
        TearDown();
    }
}

TEST_F(GmWalkTest, BackwardDoubleTapTurnsAround) {
    F().now = 5000;
    Down(GM_WALK_BACKWARD);
    EXPECT_EQ(S().backward, 1);
    EXPECT_EQ(S().doubleTap[2], 1);
    // Releasing the key does not disarm the slot. The interval runs from press to press: 5000 to
    // 5170 is 170 ms, inside the 200 ms, and 5170 is also the recorded turn time.
    Advance(120);
    Up(GM_WALK_BACKWARD);
    EXPECT_EQ(S().backward, 0);
    Advance(50);
    Down(GM_WALK_BACKWARD);
    EXPECT_EQ(S().backward, 0);  // turns instead of walking back
    EXPECT_EQ(S().turnAround, 1);
    EXPECT_EQ(S().turnAroundTime, 5170u);
    EXPECT_EQ(S().doubleTap[2], 0);
    EXPECT_TRUE(F().timers.empty());
    // Apart, each press walks back; the slot disarms itself.
    GmWalkReset();
    Down(GM_WALK_BACKWARD);
    // Exactly 200 ms is already too late, since the timer is due at that moment and Advance fires
    // it.
    Advance(200);
    EXPECT_EQ(S().doubleTap[2], 0);
    Down(GM_WALK_BACKWARD);
    EXPECT_EQ(S().backward, 1);
    EXPECT_EQ(S().turnAround, 0);
}

TEST_F(GmWalkTest, TimersAndSlotsWithDoubleTapOff) {
    GmWalkSetDoubleTap(false);
    for (u32 c : {172u, 173u, 172u, 173u, 173u, 177u}) {
        Down(c);
        for (i32 slot : S().doubleTap)
            EXPECT_EQ(slot, 0);
    }
    EXPECT_TRUE(F().timers.empty());
    // Turning double tap off clears armed slots; a timer still running
    // then leaves the slots alone.
    GmWalkSetDoubleTap(true);
    Down(GM_WALK_BACKWARD);
    GmWalkSetDoubleTap(false);
    EXPECT_EQ(S().doubleTap[2], 0);
    // Set by hand so that a late expiry would show: if the callback cleared the slot with double
    // tap off, it would read 0 after the 300 ms.
    GmWalkGetState()->doubleTap[2] = 1;
    Advance(300);
    EXPECT_EQ(S().doubleTap[2], 1);
}

TEST_F(GmWalkTest, TurnAroundKeyAndStartTimeZero) {
    F().now = 0;
    Down(GM_WALK_TURN_AROUND);
    EXPECT_EQ(S().turnAround, 1);
    // A clock reading of 0 is stored as 1, so the recorded start is nonzero even then.
    EXPECT_EQ(S().turnAroundTime, 1u);
    // Refused while any mouse-walk bit is set.
    for (u32 bits : {1u, 2u, 4u}) {
        GmWalkReset();
        // Written after the reset, which would otherwise clear the bits again.
        GmWalkGetState()->mouseWalk = bits;
        Down(GM_WALK_TURN_AROUND);
        EXPECT_EQ(S().turnAround, 0) << bits;
    }
}

TEST_F(GmWalkTest, AutorunKeyAndStepPending) {
    GmWalkStepNow();
    // Stepping at once means a step of zero length; the pending option stays set afterwards until
    // later input clears it.
    EXPECT_EQ(F().steps, std::vector<float>{0.0f});
    EXPECT_TRUE(S().options & GM_WALK_OPT_STEP_PENDING);
    Down(GM_WALK_FORWARD);
    Down(GM_WALK_AUTORUN);
    EXPECT_EQ(S().autorun, 1);
    // Autorun takes over from the held forward key instead of running beside it.
    EXPECT_EQ(S().forward, 0);
    EXPECT_FALSE(S().options & GM_WALK_OPT_STEP_PENDING);
    Down(GM_WALK_AUTORUN);
    EXPECT_EQ(S().autorun, 0);
    Down(GM_WALK_AUTORUN);
    GmWalkAutorunOff();
    EXPECT_EQ(S().autorun, 0);
}

TEST_F(GmWalkTest, KeyUpResumesTheOppositeKeyStillHeld) {
    // Member pointers let one loop body check three pairs of flags, each in both press orders.
    struct Pair {
        u32 a, b;
        i32 GmWalkState::*fa;
        i32 GmWalkState::*fb;
    } pairs[] = {
        {GM_WALK_STRAFE_A, GM_WALK_STRAFE_B, &GmWalkState::strafeA, &GmWalkState::strafeB},
        {GM_WALK_TURN_A, GM_WALK_TURN_B, &GmWalkState::turnA, &GmWalkState::turnB},
        {GM_WALK_FORWARD, GM_WALK_BACKWARD, &GmWalkState::forward, &GmWalkState::backward},
    };
    // The clock stands still throughout, so with double tap on, a key pressed again in the second
    // order could count as a double tap.
    GmWalkSetDoubleTap(false);
    for (const Pair& p : pairs) {
        for (int order = 0; order < 2; ++order) {
            const u32 first = order ? p.b : p.a, second = order ? p.a : p.b;
            i32 GmWalkState::*ff = order ? p.fb : p.fa;
            i32 GmWalkState::*fs = order ? p.fa : p.fb;
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
            GmWalkReset();
            Down(first);
            // Down does not touch the held set; the walk code asks for it through the table, so
            // the test must keep it in step by hand.
            F().held = {first};
            Down(second);
            EXPECT_EQ(S().*ff, 0);
            EXPECT_EQ(S().*fs, 1);
            // The key being released still reads as held here. Its flag must drop all the same,
            // and the resume must depend on the opposite key.
            F().held = {first, second};
            Up(second);
            F().held = {first};
            EXPECT_EQ(S().*ff, 1);  // resumed
            EXPECT_EQ(S().*fs, 0);
            // Released with nothing held, nothing resumes.
            F().held.clear();
            Up(first);
            EXPECT_EQ(S().*ff, 0);
            EXPECT_EQ(S().*fs, 0);
        }
    }
}

TEST_F(GmWalkTest, RegistersTheEightKeys) {
    GmWalkRegisterKeys(0);
    // The comparison covers the order as well, and that is not numeric: 183 is registered before
    // 173.
    EXPECT_EQ(F().calls, (std::vector<std::string>{"hotkey 145 4", "hotkey 146 4", "hotkey 162 4", "hotkey 163 4",
                                                   "hotkey 172 4", "hotkey 183 4", "hotkey 173 4",
                                                   "hotkey 177 4"}));
}

TEST_F(GmWalkTest, TurnInputSentOnlyOnChange) {
    GmWalkSetTurn(0.5f);
    GmWalkSetTurn(0.5f);
    GmWalkSetTurn(-1.0f);
    // Zero is sent like any other change, here from -1. Only the repeated 0.5 above is swallowed,
    // which leaves three calls out of four.
    GmWalkSetTurn(0.0f);
    EXPECT_EQ(F().calls, (std::vector<std::string>{"turn 0.500000", "turn -1.000000", "turn 0.000000"}));
}

// ---- Mouse ----

TEST_F(GmWalkTest, HoldThenMoveStartsTheClock) {
    F().now = 4000;
    GmWalkGetState()->autorun = 1;
    // Holding switches autorun off and marks the mouse walk active, but the start time stays 0
    // until the mouse has really moved.
    GmWalkMouseHold();
    EXPECT_EQ(S().mouseWalk, GM_WALK_MOUSE_ACTIVE);
    EXPECT_EQ(S().mouseStart, 0u);
    EXPECT_EQ(S().autorun, 0);
    const float tiny[2] = {0.02f, 0.02f};  // squared 0.0008
    GmWalkMouseMove(tiny);
    EXPECT_EQ(S().mouseStart, 0u);
    EXPECT_EQ(S().mousePoint[0], 0.0f);
    // The threshold lies between the two squared lengths, 0.0008 and 0.0013. Below it neither the
    // start time nor the point changes.
    const float beyond[2] = {0.03f, 0.02f};  // squared 0.0013
    GmWalkMouseMove(beyond);
    EXPECT_EQ(S().mouseStart, 4000u);
    EXPECT_EQ(S().mousePoint[0], 0.03f);
    F().now = 4500;
    const float further[2] = {0.5f, 0.5f};
    GmWalkMouseMove(further);
    EXPECT_EQ(S().mouseStart, 4000u);  // kept
    // Without the mouse walk only the point is kept.
    GmWalkMouseRelease();
    GmWalkMouseMove(beyond);
    EXPECT_EQ(S().mouseStart, 0u);
    EXPECT_EQ(S().mousePoint[0], 0.03f);
}

TEST_F(GmWalkTest, ButtonsWithTheTrackRequestWithdrawIt) {
    // The flag says the walking step made the camera request, and the request itself lives in the
    // camera. Both are set by hand because no real step runs here.
    GmWalkGetState()->trackRequest = 1;
    GmCamSetRequest(CAM_REQ_TRACK, 1);
    GmWalkSetMouseButtons(0x1, false);  // not a reported button
    EXPECT_TRUE(F().calls.empty());
    GmWalkSetMouseButtons(0x6, false);
    EXPECT_EQ(S().mouseWalk, 0x6u);
    EXPECT_EQ(S().trackRequest, 0);
    EXPECT_EQ(GmCamGetRequest(CAM_REQ_TRACK), 0);
    // The camera request goes first and the stop order second. The last target is forgotten too,
    // so a later order to the same point would be sent.
    EXPECT_EQ(F().calls, (std::vector<std::string>{"camera 5=0", "stop"}));
    EXPECT_FALSE(AgentPosIsValid(S().lastTarget));
    // A pending step holds the withdrawal back unless forced.
    F().calls.clear();
    GmWalkGetState()->trackRequest = 1;
    GmWalkGetState()->options |= GM_WALK_OPT_STEP_PENDING;
    GmWalkSetMouseButtons(0x2, false);
    EXPECT_TRUE(F().calls.empty());
    // The forced call goes through despite the pending step and clears that option as well.
    GmWalkSetMouseButtons(0x2, true);
    EXPECT_EQ(F().calls, (std::vector<std::string>{"camera 5=0", "stop"}));
    EXPECT_FALSE(S().options & GM_WALK_OPT_STEP_PENDING);
}

TEST_F(GmWalkTest, ReleaseWithdrawsTrackUnlessAStepIsPending) {
    GmWalkMouseHold();
    GmWalkGetState()->trackRequest = 1;
    GmWalkGetState()->options |= GM_WALK_OPT_STEP_PENDING;
    GmWalkMouseRelease();
    EXPECT_EQ(S().trackRequest, 1);
    // The mouse walk ends even while the pending step keeps the track request alive.
    EXPECT_EQ(S().mouseWalk, 0u);
    EXPECT_TRUE(F().calls.empty());
    GmWalkGetState()->options = 0;
    // The mouse walk is already over, yet this second release still withdraws the request. Unlike
    // the button call it sends no stop.
    GmWalkMouseRelease();
    EXPECT_EQ(S().trackRequest, 0);
    EXPECT_EQ(F().calls, std::vector<std::string>{"camera 5=0"});
}

// ---- Click-to-walk ----

TEST_F(GmWalkTest, ClickOnTheGroundWalksThereOnce) {
    F().now = 7000;
    const float s[2] = {100, 200};
    GmWalkClickGround(s);
    EXPECT_EQ(F().steps, std::vector<float>{0.0f});
    // The marker and the order both use the point the ray hit, plane included, and the marker
    // comes first.
    EXPECT_EQ(F().calls, (std::vector<std::string>{"marker 100,200,2", "walk 100,200,2"}));
    EXPECT_EQ(S().mouseWalk, GM_WALK_MOUSE_ACTIVE);
    EXPECT_EQ(S().mouseStart, 7000u);
    EXPECT_FALSE(S().options & GM_WALK_OPT_STEP_PENDING);
    // The ray points down, scaled by the fast reciprocal square root.
    float r = 1000.0f * 1000.0f;
    MathFastRsqrt(&r);
    EXPECT_EQ(F().lastDirection[2], 1000.0f * r);
    EXPECT_NEAR(F().lastDirection[2], 1.0f, 0.01f);
    EXPECT_EQ(F().lastDirection[0], 0.0f);
    // The same point again sends no second order.
    F().calls.clear();
    GmWalkClickGround(s);
    // The marker is shown for the repeated click as well; only the walk order is held back.
    EXPECT_EQ(F().calls, std::vector<std::string>{"marker 100,200,2"});
    // Another plane is another point.
    F().hitPlane = 3;
    GmWalkClickGround(s);
    EXPECT_EQ(F().calls.back(), "walk 100,200,3");
}

TEST_F(GmWalkTest, AMissSendsNothing) {
    F().hit = false;
    const float s[2] = {5, 5};
    GmWalkClickGround(s);
    EXPECT_TRUE(F().calls.empty());
    // The miss suppresses the marker and the order, not the mouse walk itself, which has already
    // become active.
    EXPECT_EQ(S().mouseWalk, GM_WALK_MOUSE_ACTIVE);
    GmWalkDevToMouse(s);
    EXPECT_TRUE(F().calls.empty());
}

TEST_F(GmWalkTest, AnObserverChangesNothing) {
    GmWalkEnd();
    // GmWalkEnd may log calls of its own, so the log is emptied before the input that must leave
    // it empty.
    F().calls.clear();
    const float s[2] = {100, 200};
    GmWalkClickGround(s);
    GmWalkMouseHold();
    GmWalkMouseMove(s);
    GmWalkSetMouseButtons(6, true);
    GmWalkMouseRelease();
    GmWalkStepNow();
    GmWalkToPoint(AgentPos{1, 2, 0, nullptr});
    GmWalkSetTarget(AgentPos{1, 2, 0, nullptr});
    GmWalkDevToMouse(s);
    GmWalkDevToLocation(1);
    for (u32 c : {145u, 172u, 173u, 177u, 183u})
        Down(c);
    EXPECT_TRUE(F().calls.empty());
    EXPECT_TRUE(F().steps.empty());
    EXPECT_EQ(S().mouseWalk, 0u);
    EXPECT_EQ(S().mouseStart, 0u);
    EXPECT_EQ(S().mousePoint[0], 0.0f);
    EXPECT_EQ(S().options, 0u);
    EXPECT_EQ(S().autorun + S().forward + S().backward + S().strafeA + S().turnAround, 0);
    EXPECT_FALSE(AgentPosIsValid(S().lastTarget));
}

TEST_F(GmWalkTest, DeveloperMoves) {
    const float s[2] = {1, 2};
    GmWalkDevToMouse(s);
    GmWalkDevToLocation(2);
    GmWalkDevToLocation(3);  // the map has none: nothing
    // Location 2 becomes (20, -3) on plane 0, and these moves go out as direct orders, not as
    // walks.
    EXPECT_EQ(F().calls, (std::vector<std::string>{"direct 100,200,2", "direct 20,-3,0"}));
}

TEST_F(GmWalkTest, ToPointStepsThenWalks) {
    GmWalkGetState()->autorun = 1;
    GmWalkToPoint(AgentPos{3, 4, 1, nullptr});
    EXPECT_EQ(F().steps, std::vector<float>{0.0f});
    EXPECT_EQ(S().autorun, 0);
    EXPECT_EQ(F().calls, std::vector<std::string>{"walk 3,4,1"});
    // Clearing sends a stop and forgets the last target. Without it the second order to 3,4,1
    // would be dropped as a repeat.
    GmWalkClearTarget();
    GmWalkToPoint(AgentPos{3, 4, 1, nullptr});  // cleared: sent again
    EXPECT_EQ(F().calls, (std::vector<std::string>{"walk 3,4,1", "stop", "walk 3,4,1"}));
}

TEST_F(GmWalkTest, TheNextMapWalksToThePointTheLastOneEndedOn) {
    GmWalkToPoint(AgentPos{3, 4, 1, nullptr});
    // Ending the map has to drop the last target; if it survived, the first order on the next map
    // would be taken for a repeat and never sent.
    GmWalkEnd();
    GmWalkBegin(kAgent);
    GmWalkToPoint(AgentPos{3, 4, 1, nullptr});
    std::vector<std::string> walks;
    // Ending and beginning may log other calls, so only entries that start with "walk " are
    // compared.
    for (const std::string& call : F().calls)
        if (call.rfind("walk ", 0) == 0)
            walks.push_back(call);
    EXPECT_EQ(walks, (std::vector<std::string>{"walk 3,4,1", "walk 3,4,1"}));
}

// ---- Reset and the camera ----

TEST_F(GmWalkTest, ResetWithdrawsOnlyTheRequestsTheStepSet) {
    GmCamSetRequest(CAM_REQ_BEHIND, 1);
    GmCamSetRequest(CAM_REQ_TRACK, 1);
    GmWalkGetState()->behindRequest = 1;
    GmWalkGetState()->trackRequest = 1;
    Down(GM_WALK_FORWARD);
    GmWalkGetState()->mouseWalk = 5;
    GmWalkReset();
    // Camera slot 3 is withdrawn before slot 5, and the step's own reset comes last.
    EXPECT_EQ(F().calls, (std::vector<std::string>{"camera 3=0", "camera 5=0", "step reset"}));
    i32 slots[CAM_REQ_COUNT];
    for (u32 i = 0; i < CAM_REQ_COUNT; ++i)
        slots[i] = GmCamGetRequest(i);
    // With both requests gone from the real camera, its choice falls back to the follow mode.
    EXPECT_EQ(GmCamChooseMode(slots), CAM_MODE_FOLLOW);
    EXPECT_EQ(S().forward, 0);
    EXPECT_EQ(S().mouseWalk, 0u);
    EXPECT_EQ(S().behindRequest, 0);
    EXPECT_EQ(S().trackRequest, 0);
    // Requests someone else set stay.
    F().calls.clear();
    // The first reset left both walk flags at 0, so these requests belong to someone else and the
    // second reset must not touch them.
    GmCamSetRequest(CAM_REQ_BEHIND, 1);
    GmCamSetRequest(CAM_REQ_TRACK, 1);
    GmWalkReset();
    EXPECT_EQ(F().calls, std::vector<std::string>{"step reset"});
    EXPECT_EQ(GmCamGetRequest(CAM_REQ_BEHIND), 1);
    EXPECT_EQ(GmCamGetRequest(CAM_REQ_TRACK), 1);
}

// Agent 0 is the state in which AnObserverChangesNothing expects input to be ignored, so an id
// left over here would keep the input live between maps.
TEST_F(GmWalkTest, EndForgetsTheAgentAndOptions) {
    GmWalkEnd();
    EXPECT_EQ(S().agent, 0u);
    EXPECT_EQ(S().options, 0u);
    GmWalkBegin(9);
    EXPECT_EQ(S().agent, 9u);
}

}  // namespace GmWalkTest
