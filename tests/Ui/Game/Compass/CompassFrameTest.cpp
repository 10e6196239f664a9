// The compass frame over scripted layers and a scripted world: measure, the
// layers made on the first draw, centre and heading, the rose's turn, the
// flag mode by keys, timer and drops, and the flag events.
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/Compass/CompassLayers.h"
#include "Ui/Game/Compass/CompassModel.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Ui/Game/Compass/CompassKit.h"

namespace CompassFrameTest {

using namespace ctltest;
using compasstest::Hero;
using compasstest::W;

// What the fake layers share with the tests. The fakes log into `calls` and `buttonsMade` and
// record the centre and heading; the tests set `available`, `marker` and `nearMarker` to choose
// the fakes' answers. SetUp replaces it all with a fresh Script.
struct Script {
    std::vector<std::string> calls;
    std::vector<u32> available{0, 1, 2, 3};
    u32 marker = 0;  // what the markers find near any point
    bool nearMarker = false;
    CompassVec centre{0, 0}, heading{0, 0};
    int buttonsMade = 0;
};
// A function static, because the factories below are lambdas without captures and need some way to
// reach the state of the current test.
Script& S() {
    static Script s;
    return s;
}
// Tests compare the whole list, so both an extra call and a changed order fail.
void Call(const std::string& c) {
    S().calls.push_back(c);
}

// Buttons along the bottom 20 units, 40 wide each: 0, 1, 2, 3 and the clear button.
class Buttons : public CompassButtons {
public:
    void SetRect(const CompassRect&) override {}
    void Paint(FrHandle, u32) override {}
    void Update(CompassVec, CompassVec, float) override {}
    // Searches the scripted list on each call, so a test can take a button away after the layer is
    // made.
    bool Available(u32 b) override {
        for (u32 a : S().available)
            if (a == b)
                return true;
        return false;
    }
    // The buttons have the strip below y 20, where the disc begins.
    bool Owns(FrPoint p) override { return p.y < 20; }
    u32 At(FrPoint p, bool* clearHovered, bool* unavailable) override {
        *clearHovered = false;
        *unavailable = false;
        if (p.y >= 20)
            return COMPASS_NO_BUTTON;
        // 85 / 40 gives button 2 and 45 / 40 gives button 1. From x 160 on the result is 4 or
        // more, which is the clear button.
        const u32 b = u32(p.x / 40);
        if (b >= 4) {
            *clearHovered = true;
            return COMPASS_NO_BUTTON;
        }
        *unavailable = !Available(b);
        // An unavailable button is still returned by its number, with the flag set, so the caller
        // can tell it from bare ground.
        return b;
    }
    void Hover(FrPoint) override {}
    void Forget() override {}
};

// Writes each flag command to the log and draws nothing. Press, Move and Release log nothing, as
// these tests don't cover drawing on the disc.
class Canvas : public CompassCanvas {
public:
    void SetRect(const CompassRect&) override {}
    void Paint(FrHandle, u32) override {}
    void Update(CompassVec, CompassVec, float) override {}
    void ClearFlag(u32 slot) override { Call("clear " + std::to_string(slot)); }
    void PlaceOnGround(u32 mode, const FrDragMsg& d) override {
        Call("ground " + std::to_string(mode) + " " + std::to_string(int(d.x)));
    }
    void PlaceAt(u32 mode, FrPoint) override { Call("place " + std::to_string(mode)); }
    // Coordinates are logged as whole numbers, so tests use values without a fraction.
    void SendAt(u32 mode, float x, float y, u32 plane) override {
        Call("send " + std::to_string(mode) + " " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " " +
             std::to_string(plane));
    }
    void Press(FrPoint) override {}
    void Move(FrPoint) override {}
    void Release(FrPoint) override {}
    void FlagChanged(u32 slot, const CompassFlagRecord& at, bool onMarker) override {
        Call("flag " + std::to_string(slot) + " " + std::to_string(int(at.x)) + (onMarker ? " marker" : ""));
    }
    void PathLine(u32 count, const float*) override { Call("path " + std::to_string(count)); }
    void Event(u32 code, FrParam) override { Call("canvas event " + std::to_string(code)); }
};

class Map : public CompassLayer {
public:
    void SetRect(const CompassRect&) override {}
    void Paint(FrHandle, u32) override {}
    // The map stands for all the layers here: what it is given is what the tests take as the
    // frame's centre and heading.
    void Update(CompassVec c, CompassVec h, float) override {
        S().centre = c;
        S().heading = h;
    }
};

class Markers : public CompassMarkers {
public:
    void SetRect(const CompassRect&) override {}
    void Paint(FrHandle, u32) override {}
    void Update(CompassVec, CompassVec, float) override {}
    // Markers are found only on the disc, so a drop on the button strip can't also hit one.
    u32 Nearest(FrPoint p) override { return p.y >= 20 ? S().marker : 0; }
    void SetHighlighted(u32) override {}
    FrPoint DrawnAt(u32) override { return {0, 0}; }
    // Becomes the `onMarker` argument of the canvas's FlagChanged, logged as " marker".
    bool Near(float, float) override { return S().nearMarker; }
    void Event(u32 code, FrParam) override { Call("markers event " + std::to_string(code)); }
};

class Quest : public CompassQuestTarget {
public:
    void SetRect(const CompassRect&) override {}
    void Paint(FrHandle, u32) override {}
    void Update(CompassVec, CompassVec, float) override {}
    void Event(u32 code, FrParam) override { Call("quest event " + std::to_string(code)); }
};

// The entries are matched to the table's fields by position: buttons, canvas, map, markers, quest
// target.
const CompassLayerFactories kFakes = {
    [](FrHandle, float, HFrameImageList) -> CompassButtons* {
        ++S().buttonsMade;
        return new Buttons;
    },
    [](FrHandle, const CompassRect&, HFrameImageList) -> CompassCanvas* { return new Canvas; },
    [](const CompassRect&) -> CompassLayer* { return new Map; },
    [](const CompassRect&) -> CompassMarkers* { return new Markers; },
    [](FrHandle, const CompassRect&) -> CompassQuestTarget* { return new Quest; },
};

class CompassFrame : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // A clean script for each test, as S() lives as long as the program and would carry calls
        // over.
        S() = Script{};
        compasstest::Install();
        W().instanceType = 1;
        // Heroes take slots 1 to 3 in this order, with slot 0 for the party. Together with the
        // instance type they let the frame make its buttons.
        W().heroes = {Hero(71), Hero(72), Hero(73)};
        CompassSetLayerFactories(&kFakes);
        view = Parent();
    }
    void TearDown() override {
        // The frame goes first, while the factories and the scripted world it uses are still in
        // place.
        FrFrameDestroy(view);
        CompassSetLayerFactories(nullptr);
        compasstest::Remove();
        CtlTest::TearDown();
    }
    // Kept out of SetUp so that a test can change the world before the first draw, which is when
    // the layers are made.
    void Make() {
        compass = FrFrameCreate(view, 0, 13, CompassFrameProc, 0, nullptr);
        FrFrameSetRect(compass, {0, 0}, {200, 220});
        Paint();
    }
    u32 Ask(u32 message, FrParam w = 0) {
        // The 99 stays if nothing answers the message, so silence can't pass for a 0.
        u32 out = 99;
        FrFrameSend(compass, message, w, FrParam(&out));
        return out;
    }
    u32 Mode() { return Ask(COMPASS_MSG_MODE); }
    void Key(u32 k) { FrFrameSend(compass, COMPASS_MSG_KEY, k, 0); }
    void Tick(float seconds) {
        // Timers run before the update, so a mode that starts in this tick can begin its drag in
        // the same tick.
        FrTimerTickAll(seconds);
        FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&seconds), 0);
    }

    FrHandle view = 0, compass = 0;
};

TEST_F(CompassFrame, MeasuresOneToOnePointOneAndMakesItsLayersOnTheFirstDraw) {
    Make();
    FrSize m;
    FrFrameMeasure(&m, compass, {100, 100});
    // In a square the height is the limit: 100 / 1.1 = 90.909. In the taller box below the width
    // is, and the height is 100 * 1.1 = 110.
    EXPECT_NEAR(m.width, 90.909, 1e-3);
    EXPECT_NEAR(m.height, 100, 1e-3);
    FrFrameMeasure(&m, compass, {100, 200});
    EXPECT_NEAR(m.width, 100, 1e-3);
    EXPECT_NEAR(m.height, 110, 1e-3);
    EXPECT_EQ(S().buttonsMade, 1);
    // The buttons, once made, stay when their condition goes.
    W().heroes.clear();
    // Forces a second draw, where a frame that tested the condition again might drop its buttons
    // or make new ones.
    FrFrameInvalidateContent(compass);
    Paint();
    EXPECT_EQ(S().buttonsMade, 1);
    EXPECT_EQ(Ask(COMPASS_MSG_FLAG_SET, 1), 0u);
}

TEST_F(CompassFrame, NoButtonsOnTownMapsWithoutHeroesOrParty) {
    // SetUp's three heroes stay in the list, so the instance type is the only thing changed from
    // the other tests.
    W().instanceType = 0;
    Make();
    EXPECT_EQ(S().buttonsMade, 0);
    Key(2);
    Tick(0.3f);
    EXPECT_EQ(Mode(), COMPASS_MODE_NONE) << "no buttons: keys do nothing";
}

TEST_F(CompassFrame, CentreFollowsTheFocusAndTheHeadingTheCamera) {
    Make();
    W().focus = 9;
    W().agentAt[0] = 1000;
    W().agentAt[1] = -500;
    // Only the horizontal part (0, 2) counts. It is scaled to length 1, giving the heading (0, 1).
    W().look = {0, 2, -5};
    Tick(0.1f);
    EXPECT_FLOAT_EQ(S().centre.x, 1000) << "not observing: the centre jumps";
    EXPECT_FLOAT_EQ(S().centre.y, -500);
    EXPECT_NEAR(S().heading.x, 0, 1e-3);
    EXPECT_NEAR(S().heading.y, 1, 5e-3);
    // Lost focus and a vertical view keep both.
    W().focus = 0;
    // The horizontal part is only about 0.014 long, too short to give a direction. If it were
    // used, the heading's y would fall to about 0.707.
    W().look = {0.01f, 0.01f, -1};
    Tick(0.1f);
    EXPECT_FLOAT_EQ(S().centre.x, 1000);
    EXPECT_NEAR(S().heading.y, 1, 5e-3);
    // A focused marker stands in for the agent.
    ChCliMarkerInfo m{};
    m.number = 5;
    m.position = {-300, 200, 0, 0};
    W().markers = {m};
    W().focusMarker = 5;
    Tick(0.1f);
    EXPECT_FLOAT_EQ(S().centre.x, -300);
    // Observing, the centre follows the 0.5 s spring.
    W().observing = 1;
    W().focusMarker = 0;
    W().focus = 9;
    // The expected spring starts at rest where the marker left the centre. It is stepped with the
    // same intervals as the frame, so both keep the same value and velocity throughout.
    CompassSpring want{{-300, 200}, {0, 0}};
    for (float dt : {0.1f, 0.4f, 0.5f}) {
        Tick(dt);
        CompassSpringStep(&want, {1000, -500}, 0.5f, dt);
        EXPECT_NEAR(S().centre.x, want.value.x, 1e-3) << dt;
        EXPECT_NEAR(S().centre.y, want.value.y, 1e-3) << dt;
    }
    // After 0.1 + 0.4 + 0.5 = 1 s the centre is still on its way and hasn't passed the agent.
    EXPECT_GT(S().centre.x, -300);
    EXPECT_LT(S().centre.x, 1000);
}

TEST_F(CompassFrame, TheRoseTurnsWithTheHeadingEveryUpdate) {
    Make();
    const std::vector<RecModel*> rose = Models(compass, COMPASS_ROSE_CONTENT_LAYER);
    ASSERT_EQ(rose.size(), 1u);
    EXPECT_EQ(rose[0]->layer, COMPASS_ROSE_MODEL_LAYER);
    // Over the disc (0, 20, 200, 220), texture coordinates from -1 to 1.
    const std::vector<float>& v = rose[0]->geosets.at(0)->vertices;
    // Each vertex is five floats: x, y, z, u, v. The first and last vertices are opposite corners
    // of the quad.
    EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 5), (std::vector<float>{0, 20, 0, -1, -1}));
    EXPECT_EQ(std::vector<float>(v.end() - 5, v.end()), (std::vector<float>{200, 220, 0, 1, 1}));
    // Steps of 45 degrees cover the four axes and the four diagonals, so a swapped term or a wrong
    // sign shows up.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const float a = 3.14159265f / 4 * float(i);
        W().look = {std::cos(a), std::sin(a), 0};
        Tick(0.016f);
        // The matrix is checked against the heading the layers really got, so the small error
        // between heading and camera, tested apart below, doesn't blur these checks.
        const CompassVec h = S().heading;
        // With heading h, u' = (h.y u + h.x v) / 2 + 0.5 and v' = (h.x u - h.y v) / 2 + 0.5.
        // Facing north, h = (0, 1), so the corner (-1, -1) goes to (0, 1) and (1, 1) to (1, 0):
        // the picture is upright with v reversed.
        const Matrix& t = rose[0]->textureTransforms.at(0);
        // Rows are stored as columns.
        EXPECT_FLOAT_EQ(t.m[0][0], 0.5f * h.y);
        EXPECT_FLOAT_EQ(t.m[1][0], 0.5f * h.x);
        EXPECT_FLOAT_EQ(t.m[3][0], 0.5f);
        EXPECT_FLOAT_EQ(t.m[0][1], 0.5f * h.x);
        EXPECT_FLOAT_EQ(t.m[1][1], -0.5f * h.y);
        EXPECT_FLOAT_EQ(t.m[3][1], 0.5f);
        EXPECT_NEAR(h.x, std::cos(a), 5e-3);
        // The second texture's transform doesn't depend on the heading, so that layer stays still
        // while the first one turns.
        const Matrix& fixed = rose[0]->textureTransforms.at(1);
        EXPECT_FLOAT_EQ(fixed.m[1][1], -0.5f);
    }
}

TEST_F(CompassFrame, FlagKeysWithTheirDelay) {
    Make();
    struct Case {
        const char* name;
        bool heroTwoSet;
        std::vector<std::pair<u32, float>> keys;  // key, then seconds to wait
        u32 mode;
        std::vector<std::string> calls;
    } cases[] = {
        {"one press places after 0.2 s", false, {{2, 0.21f}}, 2, {}},
        {"two quick presses, flag set: cleared", true, {{2, 0.05f}, {2, 0.3f}}, COMPASS_MODE_NONE, {"clear 2"}},
        {"two quick presses, flag not set: nothing", false, {{2, 0.05f}, {2, 0.3f}}, COMPASS_MODE_NONE, {}},
        {"the active key again ends placing 0.2 s later", false, {{2, 0.21f}, {2, 0.21f}}, COMPASS_MODE_NONE, {}},
        {"another key switches", false, {{2, 0.21f}, {1, 0.21f}}, 1, {}},
        {"key 4 ends at once", false, {{3, 0.21f}, {4, 0}}, COMPASS_MODE_NONE, {}},
        {"an unavailable button's key does nothing", false, {{0, 0.21f}}, COMPASS_MODE_NONE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Button 0 is left out for the last case; the other cases use only keys 1 to 4.
        S().available = {1, 2, 3};
        S().calls.clear();
        // The second hero has slot 2, the key pressed twice in the clearing cases.
        W().heroes[1].commandPoint = c.heroTwoSet ? AgentPos{50, 60, 0, nullptr} : AgentPosNone();
        for (auto [k, wait] : c.keys) {
            const u32 before = Mode();
            Key(k);
            if (wait > 0.2f) {
                // Long waits are split just before the 0.2 s limit. In the double-press cases this
                // point is 0.05 + 0.19 = 0.24 s after the first press, so it also shows that the
                // second press stopped the first one's timer.
                Tick(0.19f);
                EXPECT_EQ(Mode(), before) << "not before 0.2 s";
                Tick(wait - 0.19f);
            } else if (wait > 0) {
                // A short wait must stay below 0.2 s, or the first press would take effect before
                // the second. With a wait of 0 nothing ticks, which tests that key 4 acts at once.
                Tick(wait);
            }
        }
        EXPECT_EQ(Mode(), c.mode);
        EXPECT_EQ(S().calls, c.calls);
        EXPECT_EQ(Ask(COMPASS_MSG_PLACING), c.mode != COMPASS_MODE_NONE ? 1u : 0u);
        if (c.mode != COMPASS_MODE_NONE) {
            EXPECT_EQ(FrGetDragSource(), compass) << "placing drags the flag";
        }
        // Ends the placing and its drag, so the next case starts idle.
        Key(COMPASS_MODE_NONE);
        EXPECT_FALSE(FrGetDragSource());
    }
}

TEST_F(CompassFrame, MessagesEndAndQueryThePlacing) {
    Make();
    Key(1);
    Tick(0.25f);
    ASSERT_EQ(Mode(), 1u);
    FrFrameSend(compass, COMPASS_MSG_CLEAR_ALL, 0, 0);
    EXPECT_EQ(Mode(), COMPASS_MODE_NONE);
    EXPECT_FALSE(FrGetDragSource());
    // Clearing everything reaches the canvas as slot 4, one past the last flag slot.
    EXPECT_EQ(S().calls, std::vector<std::string>{"clear 4"});
    // A drop on the view places on the ground; a world-map point sends.
    // (The timer alone: no update begins a drag that nothing would end.)
    Key(3);
    FrTimerTickAll(0.25f);
    FrDragMsg d{321, 45, COMPASS_DRAG_KIND, nullptr, 0, 0, 0};
    // 1 tells the sender that the drop was used. It also ends the placing, so the same drop sent
    // again gets 0.
    EXPECT_EQ(Ask(COMPASS_MSG_WORLD_DROP, FrParam(&d)), 1u);
    EXPECT_EQ(Ask(COMPASS_MSG_WORLD_DROP, FrParam(&d)), 0u) << "nothing left to place";
    Key(0);
    FrTimerTickAll(0.25f);
    ASSERT_EQ(Mode(), 0u);
    const float at[2] = {700, -800};
    FrFrameSend(compass, COMPASS_MSG_WORLD_POINT, FrParam(at), 0);
    // The first point ended the placing, so this one sends nothing and the log holds a single
    // "send". The message carries only x and y; the plane passed on is 0.
    FrFrameSend(compass, COMPASS_MSG_WORLD_POINT, FrParam(at), 0);
    EXPECT_EQ(S().calls, (std::vector<std::string>{"clear 4", "ground 3 321", "send 0 700 -800 0"}));
    // Flags: the party's from the reported position, heroes' from their entries.
    W().partyFlag = {1, compasstest::kInf, 0, 0};
    W().heroes[2].commandPoint = {compasstest::kInf, 3, 0, nullptr};
    const std::vector<u32> set = {Ask(COMPASS_MSG_FLAG_SET, 0), Ask(COMPASS_MSG_FLAG_SET, 1),
                                  Ask(COMPASS_MSG_FLAG_SET, 3), Ask(COMPASS_MSG_FLAG_SET, 4)};
    EXPECT_EQ(set, (std::vector<u32>{1, 0, 1, 0}));
}

TEST_F(CompassFrame, DropsOnButtonsAndMarkers) {
    Make();
    ChCliMarkerInfo m{};
    m.number = 8;
    m.position = {1234, -567, 2, 0};
    W().markers = {m};
    struct Case {
        const char* name;
        FrPoint at;  // in the compass
        u32 marker;
        u32 mode;
        bool dragging;
        std::vector<std::string> sent, calls;
    } cases[] = {
        {"on the active button", {85, 10}, 0, COMPASS_MODE_NONE, false, {}, {}},
        {"on another flag button", {45, 10}, 0, 1, true, {}, {}},
        {"on a marker", {100, 120}, 8, COMPASS_MODE_NONE, false, {"hero 72 1234 -567 2"}, {}},
        {"on the bare disc", {100, 120}, 0, COMPASS_MODE_NONE, false, {}, {"place 2"}},
        {"on the clear button", {170, 10}, 0, COMPASS_MODE_NONE, false, {}, {"clear 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S().calls.clear();
        W().sent.clear();
        // Zero means no marker at the drop point. Only the marker case sets it, and the bare disc
        // case drops at the same place without it.
        S().marker = c.marker;
        // Key 2 makes the second hero's flag the one being placed. That is why the marker case
        // sends for agent 72, with the marker's own position and plane and not the drop point.
        Key(2);
        Tick(0.25f);
        ASSERT_EQ(FrGetDragSource(), compass);
        // The drag follows the pointer until the next press, which drops.
        Move(c.at.x, c.at.y);
        // The press performs the drop. Button 2 is the active one, so a drop there only ends the
        // placing, while button 1 switches to it and the drag goes on.
        Down(0, c.at.x, c.at.y);
        Up(0, c.at.x, c.at.y);
        Tick(0.016f);  // a switch restarts the drag at the next update
        EXPECT_EQ(Mode(), c.mode);
        EXPECT_EQ(FrGetDragSource() == compass, c.dragging);
        // A drop on a marker goes straight to the server, whereas bare ground and the clear button
        // go through the canvas. Checking both logs shows that each drop takes just one path.
        EXPECT_EQ(W().sent, c.sent);
        EXPECT_EQ(S().calls, c.calls);
        Key(COMPASS_MODE_NONE);
    }
}

TEST_F(CompassFrame, FlagEventsGoToTheCanvasBySlot) {
    Make();
    // The markers layer says yes for any position, so both flags below must reach the canvas with
    // `onMarker` set.
    S().nearMarker = true;
    // The agent comes first and the flag's record follows it. The x is given as raw float bits,
    // since the array holds integers.
    const u32 hero[5] = {72, 0x44800000u /* 1024.0f */, 0, 0, 0};
    FrMsgBroadcast(0x1000009D, FrParam(hero), 0);
    const u32 stranger[5] = {99, 0x44800000u, 0, 0, 0};
    // No hero has this agent, so the canvas must not be called; the expected log has nothing
    // between the two flags.
    FrMsgBroadcast(0x1000009D, FrParam(stranger), 0);
    const CompassFlagRecord party{-20, 30, 0, 0};
    // The party's event has no agent in front of the record and always goes to slot 0.
    FrMsgBroadcast(0x1000009E, FrParam(&party), 0);
    // Events that aren't flags are passed on with their code unchanged, this one to the markers
    // and the next to the quest target.
    FrMsgBroadcast(0x1000008E, 5, 0);
    FrMsgBroadcast(0x1000014B, 0, 0);
    EXPECT_EQ(S().calls, (std::vector<std::string>{"flag 2 1024 marker", "flag 0 -20 marker", "markers event " +
                                                       std::to_string(0x1000008E),
                                                   "quest event " + std::to_string(0x1000014B)}));
    // Agent 0 stands for the party. A hero's slot is its place in the list plus one, and an
    // unknown agent gets the slot after the last hero, 3 + 1 = 4. In the other direction that slot
    // has no agent and gives 0.
    EXPECT_EQ(CompassHeroSlot(0), 0u);
    EXPECT_EQ(CompassHeroSlot(73), 3u);
    EXPECT_EQ(CompassHeroSlot(99), 4u);
    EXPECT_EQ(CompassHeroAgentId(1), 71u);
    EXPECT_EQ(CompassHeroAgentId(4), 0u);
}

}  // namespace CompassFrameTest
