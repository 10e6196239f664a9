// The compass canvas in a compass frame on the recording back end, with a
// scripted world and clock: own drawings and their batches, ids, pings,
// remote drawings, pins and flags; the line geometry against
// compass_canvas_oracle.py.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Char/ChCliQuest.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/TestPython.h"
#include "tests/Ui/Game/Compass/CompassKit.h"

namespace CompassCanvasTest {

using namespace ctltest;
using compasstest::kInf;
using compasstest::W;

// The canvas layer of the compass under test. The factory below stores it here so that tests can
// inspect a layer the frame makes for itself. It is cleared in TearDown once the view is gone, so
// one test never reads another's canvas.
CompassCanvas* s_canvas = nullptr;

// The table is a function static because CompassSetLayerFactories gets its address, which has to
// stay good for the whole test. It is a copy of the default table with the canvas entry replaced,
// so the other layers are the real ones.
const CompassLayerFactories& Factories() {
    static const CompassLayerFactories f = [] {
        CompassLayerFactories r = *CompassDefaultLayerFactories();
        r.canvas = [](FrHandle frame, const CompassRect& disc, HFrameImageList pins) {
            return s_canvas = CompassCanvasCreate(frame, disc, pins);
        };
        return r;
    }();
    return f;
}

class Canvas : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        compasstest::Install();
        W().instanceType = 1;
        W().focus = 9;
        // With north up the disc isn't turned, which is what lets At() map east to +x and north to
        // +y without a rotation.
        W().look = {0, 1, 0};  // north up
        // This must come before the first Paint, since the frame makes its layers on the first
        // draw and would otherwise take the default canvas factory and leave s_canvas null.
        CompassSetLayerFactories(&Factories());
        view = Parent();
        compass = FrFrameCreate(view, 0, 13, CompassFrameProc, 0, nullptr);
        // The disc is (0, 20, 200, 220).
        FrFrameSetRect(compass, {0, 0}, {200, 220});
        Paint();
        ASSERT_TRUE(s_canvas);
    }
    void TearDown() override {
        FrFrameDestroy(view);
        s_canvas = nullptr;
        CompassSetLayerFactories(nullptr);
        compasstest::Remove();
        CtlTest::TearDown();
    }
    // The clock moves by `ms` and the compass updates.
    void Tick(u32 ms) {
        W().now += ms;
        float seconds = float(ms) * 0.001f;
        // Only the update message goes out here. Frame timers don't advance, so a test that needs
        // the flag key's delay calls FrTimerTickAll itself.
        FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&seconds), 0);
    }
    CompassCanvasView Look() { return CompassCanvasInspect(s_canvas); }
    // Swapping empties the world's log, so each call returns just what was sent since the previous
    // call. An expectation on Sent() therefore also consumes what it checks.
    std::vector<std::string> Sent() {
        std::vector<std::string> s;
        s.swap(W().sent);
        return s;
    }
    // A frame point `east`, `north` world units from the agent at (0, 0).
    static FrPoint At(float east, float north) {
        // (100, 120) is the disc's centre and 200 its side. Drawings go out in cells of 96 units,
        // so At(960, 0) is cell 10,0.
        return {100 + east * COMPASS_K * 200, 120 + north * COMPASS_K * 200};
    }
    void Mouse(u32 id, FrPoint p) {
        FrMouseMsg m{};
        m.x = p.x;
        m.y = p.y;
        FrMsgSendTop(FrHandleToRecord(compass), id, FrParam(&m), 0);
    }
    void Click(FrPoint p) {
        Mouse(FR_MSG_MOUSE_DOWN, p);
        Mouse(FR_MSG_MOUSE_UP, p);
    }
    // `count` 0 means the real number of cells. Another value lets a test announce more points
    // than it supplies.
    void Remote(u32 owner, u32 id, std::vector<ChCliPoint> cells, u32 count = 0) {
        const QuestPointsEvent e{owner, id, count ? count : u32(cells.size()), cells.data()};
        FrFrameSend(compass, QUEST_EVENT_POINTS, FrParam(&e), 0);
    }
    // The words are the event's raw 32-bit fields in order, with floats passed through Bits(). The
    // vector lives only as long as the call.
    void Flag(u32 code, std::vector<u32> words) { FrFrameSend(compass, code, FrParam(words.data()), 0); }

    FrHandle view = 0, compass = 0;
};

// Copies the bytes, so the bit pattern is kept and no aliasing rule is broken, as a pointer cast
// would do.
u32 Bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST_F(Canvas, OwnDrawingSamplesEvery25MsAndGoesOutInBatches) {
    Mouse(FR_MSG_MOUSE_DOWN, At(0, 960));
    Tick(10);
    Mouse(FR_MSG_MOUSE_MOVE, At(96, 960));  // 10 ms: overwrites
    // The two points are the fixed start and a live end that follows the pointer. The total is
    // always one more than the fixed points while drawing.
    EXPECT_EQ(Look().drawings.at(0).points, 2u);
    Tick(16);
    Mouse(FR_MSG_MOUSE_MOVE, At(192, 960));  // 26 ms: a new point, with the first one
    EXPECT_EQ(Look().drawings.at(0).points, 3u);
    // At 10 + 16 = 26 ms the live end becomes fixed, so 0,10 and 2,10 wait to be sent and a new
    // live end makes the third point.
    EXPECT_EQ(Look().buffered, 2u);
    Tick(20);
    Mouse(FR_MSG_MOUSE_MOVE, At(-288, 960));  // 20 ms: overwrites
    // The release moves the live end to its own position and fixes it, so the wire gets -3,-10 and
    // not the -3,10 of the move before.
    Mouse(FR_MSG_MOUSE_UP, At(-288, -960));
    EXPECT_EQ(Look().drawings.at(0).points, 3u);
    EXPECT_TRUE(Look().pingAgents.empty()) << "a drawing, not a click";
    EXPECT_EQ(Sent(), std::vector<std::string>{}) << "sent by the countdown";
    Tick(250);
    // Drawing id 7; negative cells keep their sign.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"points 7 0,10 2,10 -3,-10"}));
    // More than 16 points go in batches of 16 at once.
    Mouse(FR_MSG_MOUSE_DOWN, At(0, 0));
    for (int i = 1; i <= 20; ++i) {
        // Only the clock moves, without an update, so the countdown can't run and any batch seen
        // below was sent by a move. At 30 ms a step, each move fixes a point.
        W().now += 30;
        Mouse(FR_MSG_MOUSE_MOVE, At(96.0f * float(i), 0));
    }
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("points 6 0,0 1,0 ", 0), 0u) << sent[0];
    // One comma per point: the batch holds cells 0 to 15. The drawing's id is 6 because the first
    // drawing took 7.
    EXPECT_EQ(std::count(sent[0].begin(), sent[0].end(), ','), 16);
    Mouse(FR_MSG_MOUSE_UP, At(96 * 20, 0));
    Tick(250);
    // Cell 20 appears twice: once fixed by the last move and once as the live end that the release
    // adds.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"points 6 16,0 17,0 18,0 19,0 20,0 20,0"}));
}

TEST_F(Canvas, AClickIsAPingAndAOnePointDrawingOnTheWire) {
    Click(At(960, 0));
    const CompassCanvasView v = Look();
    // The press and release at one place leave no drawing behind, yet its single point still goes
    // out when the countdown ends, under a pool id.
    EXPECT_TRUE(v.drawings.empty());
    ASSERT_EQ(v.pingAgents, std::vector<u32>{0});
    EXPECT_NEAR(v.pingPositions[0].x, 960, 1);
    EXPECT_EQ(Sent(), std::vector<std::string>{"sound 63533"});
    // A press while the click's point waits to be sent starts nothing.
    Mouse(FR_MSG_MOUSE_DOWN, At(0, 0));
    EXPECT_TRUE(Look().drawings.empty());
    Tick(250);
    EXPECT_EQ(Sent(), std::vector<std::string>{"points 7 10,0"});
}

TEST_F(Canvas, DrawingIdsComeFromThePoolOldestFreeFirst) {
    // Reads the id straight after the press, while the new drawing is last in the list. The 30 ms
    // move makes it a real drawing and not a click, and the final tick sends its points, without
    // which the next press would be refused.
    auto draw = [this] {
        Mouse(FR_MSG_MOUSE_DOWN, At(0, 0));
        const u32 id = Look().drawings.back().id;
        W().now += 30;
        Mouse(FR_MSG_MOUSE_MOVE, At(500, 0));
        Mouse(FR_MSG_MOUSE_UP, At(500, 0));
        Tick(250);
        return id;
    };
    std::vector<u32> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(draw());
    // Each draw takes 30 + 250 = 280 ms, so the ten take 2.8 s. No drawing ages out meanwhile and
    // no id can come back early.
    EXPECT_EQ(ids, (std::vector<u32>{7, 6, 5, 4, 3, 2, 1, 0, 8, 9}));
    // Aged out, they return in the order they were made; a click's drawing
    // returns its id at once, after the other free ones.
    Tick(5000);
    EXPECT_TRUE(Look().drawings.empty());
    Click(At(0, 0));
    Tick(250);
    // The click took 7 from the head of the free ids and put it back at the tail, so the head is
    // now 6.
    EXPECT_EQ(draw(), 6u);
}

TEST_F(Canvas, RemoteDrawingsPingsAndTheirEnds) {
    // Ten points appear 25 ms apart: after 250 ms all are drawn at full strength.
    std::vector<ChCliPoint> ten;
    for (i32 i = 0; i < 10; ++i)
        ten.push_back({i, -i});
    Remote(4, 2, ten);
    Tick(0);
    // A strip of n points has 8n - 6 vertices, here 74. The zero tick rebuilds the lines without
    // ageing the points.
    EXPECT_EQ(Look().lineVertices, 8u * 10 - 6);
    Tick(250);
    EXPECT_EQ(Look().drawings.at(0).points, 10u);
    // An unknown one-point drawing is a ping; a known one grows.
    Remote(5, 1, {{30, 0}});
    EXPECT_EQ(Look().pingAgents.size(), 1u);
    Remote(4, 2, {{11, -11}});
    EXPECT_EQ(Look().drawings.at(0).points, 11u);
    // A server count past 16 is held to the 16 points.
    std::vector<ChCliPoint> many(16, ChCliPoint{1, 1});
    // The vector really holds 16 points, so trusting the announced 200 would read past its end.
    Remote(6, 6, many, 200);
    EXPECT_EQ(Look().drawings.at(1).points, 16u);
    // A ninth ping is dropped.
    for (u32 i = 0; i < 9; ++i)
        Flag(QUEST_EVENT_POINT, {i, 0, 0xFF00FF00u});
    // The ping from owner 5 is still alive, so ten were offered in all and eight were kept.
    EXPECT_EQ(Look().pingAgents.size(), 8u);
    Tick(3001);
    EXPECT_TRUE(Look().pingAgents.empty()) << "three seconds";
    // An agent ping ends with its agent.
    Flag(0x10000112, {0, 44, 0});
    W().agentAt[0] = 1000;
    Tick(100);
    ASSERT_EQ(Look().pingAgents, std::vector<u32>{44});
    EXPECT_FLOAT_EQ(Look().pingPositions[0].x, 1000) << "it follows its agent";
    // The agent's position can no longer be found, so the next update drops the ping well before
    // its three seconds are over.
    W().live = false;
    Tick(10);
    EXPECT_TRUE(Look().pingAgents.empty());
    W().live = true;
    // Points live five seconds; then the drawing goes.
    Tick(2000);
    // The latest points arrived 3001 + 100 + 10 + 2000 = 5111 ms ago, so both drawings are past
    // their five seconds.
    EXPECT_TRUE(Look().drawings.empty());
    EXPECT_EQ(Look().lineVertices, 0u);
}

TEST_F(Canvas, PositionsOnTheDiscAndThePathLine) {
    // 6000 units away: a ping's icon on radius 0.375, a pin on 0.40625.
    const float d = 6000 / std::sqrt(2.0f);
    // The cast goes through i32 because converting a negative float straight to unsigned is
    // undefined. 4242.6 / 96 gives cell 44, so the ping lies to the south-east.
    Flag(QUEST_EVENT_POINT, {u32(i32(d / 96)), u32(i32(-d / 96)), 0xFFFF0000u});
    Flag(0x1000009E, {Bits(-d), Bits(d), 0, 0});
    Tick(1);
    const CompassCanvasView v = Look();
    ASSERT_EQ(v.pingIcons.size(), 1u);
    // Turns frame units into fractions of the disc's side, measured from its centre. The radius
    // shows the clamp, and the signs below show that the direction survived it.
    const CompassVec icon{v.pingIcons[0].x / 200 - 0.5f, v.pingIcons[0].y / 200 - 0.5f};
    EXPECT_NEAR(std::hypot(icon.x, icon.y), 0.375f, 1e-4);
    EXPECT_GT(icon.x, 0);
    EXPECT_LT(icon.y, 0);
    ASSERT_TRUE(v.pins[0]);
    const CompassVec pin{v.pinAt[0].x / 200 - 0.5f, v.pinAt[0].y / 200 - 0.5f};
    EXPECT_NEAR(std::hypot(pin.x, pin.y), 0.40625f, 1e-4);
    EXPECT_LT(pin.x, 0);
    EXPECT_GT(pin.y, 0);
    // The path line replaces the last one.
    const float path[6] = {0, 0, 100, 100, 200, 0};
    FrFrameSend(compass, COMPASS_MSG_PATH, 3, FrParam(path));
    // The same array with a count of 2 uses only its first four floats. One drawing with two
    // points shows that the three-point line was replaced, not joined.
    FrFrameSend(compass, COMPASS_MSG_PATH, 2, FrParam(path));
    ASSERT_EQ(Look().drawings.size(), 1u);
    EXPECT_EQ(Look().drawings[0].colour, 0xFFFFFF20u);
    EXPECT_EQ(Look().drawings[0].points, 2u);
}

TEST_F(Canvas, FlagsFromTheServerAndToIt) {
    W().heroes.resize(2);
    W().heroes[0].agent = 71;
    W().heroes[1].agent = 72;
    // Both heroes start without a flag, so the clear-all check below sends only for flags that
    // this test sets.
    W().heroes[0].commandPoint = W().heroes[1].commandPoint = AgentPosNone();
    // Hero 72's flag set: a pin for slot 2, the sound and the 3D flag.
    Flag(0x1000009D, {72, Bits(300), Bits(400), 5, 0});
    EXPECT_TRUE(Look().pins[2]);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ui sound 50471", "3d flag 2 300 400 5"}));
    // Removed: no pin, no 3D flag. An unknown hero changes nothing.
    Flag(0x1000009D, {72, Bits(kInf), Bits(kInf), 0, 0});
    Flag(0x1000009D, {99, Bits(1), Bits(1), 0, 0});
    EXPECT_FALSE(Look().pins[2]);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"3d flag off 2"}));
    // Clearing sends +infinity for the set flags only.
    W().heroes[0].commandPoint = AgentPos{10, 10, 0, nullptr};
    W().partyFlag = {5, 5, 0, 0};
    FrFrameSend(compass, COMPASS_MSG_CLEAR_ALL, 0, 0);
    // Hero 72 is absent because its flag event changed the canvas only; its command point in the
    // scripted world is still unset.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"party 0 inf inf 0", "hero 71 inf inf 0"}));
    // Placing on the disc sends the mode's flag at the world point; off the disc nothing.
    W().partyCondition = true;
    // The first draw made no buttons, as there was neither a hero nor a party then. This draw
    // makes them, and without them the key below does nothing.
    Paint();
    FrFrameSend(compass, COMPASS_MSG_KEY, 1, 0);
    // 0.25 s runs past the key's 0.2 s delay. No update is sent, since that would begin a drag.
    FrTimerTickAll(0.25f);
    u32 mode = 0;
    FrFrameSend(compass, COMPASS_MSG_MODE, 0, FrParam(&mode));
    ASSERT_EQ(mode, 1u);
    FrDragMsg drop{};
    drop.x = 50;
    drop.y = 60;
    u32 placed = 0;
    // The world point that the drop resolves to is scripted, so the expected 700 -800 3 doesn't
    // depend on the drop's 50, 60.
    W().ground[0] = 700;
    W().ground[1] = -800;
    W().groundPlane = 3;
    FrFrameSend(compass, COMPASS_MSG_WORLD_DROP, FrParam(&drop), FrParam(&placed));
    EXPECT_EQ(placed, 1u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"hero 71 700 -800 3"}));
}

// ---------------------------------------------------------------- line geometry

struct Drawn {
    // The same values feed both sides: they are written into the oracle's script and passed to
    // CompassAppendStrip.
    u32 owner, colour;
    std::vector<CompassDrawPoint> points;
};

TEST_F(Canvas, LineGeometryMatchesTheOracle) {
    // The fixed seed repeats the same cases on each run, so a failure can be reproduced.
    std::mt19937 rng(136);
    std::uniform_real_distribution<float> pos(-7000, 7000), age(0, 6), unit(-1, 1);
    std::uniform_int_distribution<int> count(2, 40), appear(-100, 300);
    std::ostringstream script;
    // Nine significant digits bring a float back unchanged, so both sides compute from identical
    // input.
    script.precision(9);
    struct Frame {
        float w, h;
        CompassVec c, hd;
        u32 now;
        std::vector<Drawn> drawings;
    };
    std::vector<Frame> frames;
    for (int f = 0; f < 40; ++f) {
        const float a = unit(rng) * 3.14159f;
        // Odd frames are 200 square and even ones 128. The cosine and sine give a unit vector.
        Frame fr{f % 2 ? 200.0f : 128.0f, f % 2 ? 200.0f : 128.0f, {pos(rng), pos(rng)}, {std::cos(a), std::sin(a)}, 100000, {}};
        const int strips = 1 + f % 3;
        for (int s = 0; s < strips; ++s) {
            Drawn d{u32(s == 0 ? 0 : s), s == 2 ? 0xFFFFFF20u : 0xFFFFFFFFu, {}};
            // Frame 0 has the shortest strip: two points, giving 10 vertices and 24 indices.
            const int n = f == 0 ? 2 : count(rng);
            CompassVec p = {fr.c.x + pos(rng) / 2, fr.c.y + pos(rng) / 2};
            for (int i = 0; i < n; ++i) {
                // Some points repeat, so tangents may vanish.
                if (i % 7 != 3)
                    p = {p.x + unit(rng) * 800, p.y + unit(rng) * 800};
                // The appear times run from 100 ms before `now` to 300 ms after it, so strips mix
                // visible and coming points. Ages reach 6 s, past the five seconds a point lives,
                // while the second strip stays below 0.6 s.
                d.points.push_back({u32(i32(fr.now) + appear(rng)), age(rng) * (s == 1 ? 0.1f : 1.0f), p.x, p.y});
            }
            fr.drawings.push_back(d);
        }
        script << "frame " << fr.w << ' ' << fr.h << ' ' << fr.c.x << ' ' << fr.c.y << ' ' << fr.hd.x << ' ' << fr.hd.y
               << ' ' << fr.now << '\n';
        for (const Drawn& d : fr.drawings) {
            script << "drawing " << d.owner << ' ' << d.colour << ' ' << d.points.size() << '\n';
            for (const CompassDrawPoint& p : d.points)
                script << "p " << p.appear << ' ' << p.age << ' ' << p.x << ' ' << p.y << '\n';
        }
        script << "end\n";
        frames.push_back(fr);
    }
    // A stream from popen opened for reading can't also feed the child, so the script goes through
    // a file redirected to its input.
    const std::string in = std::string(TL_TEST_BUILD_DIR) + "/compass_canvas_oracle.txt";
    if (std::FILE* f = std::fopen(in.c_str(), "w")) {
        std::fputs(script.str().c_str(), f);
        std::fclose(f);
    }
    const std::string cmd = TestPython() + " '" + TL_TEST_SOURCE_DIR + "/tests/Ui/Game/compass_canvas_oracle.py' < '" + in + "'";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    // The output is read to its end first, so the child can't block on a full pipe. A failing
    // script stops the test here and not as a run of mismatches.
    ASSERT_EQ(::pclose(p), 0);
    std::remove(in.c_str());
    std::istringstream oracle(out);
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        const Frame& fr = frames[f];
        CompassStrips strips;
        u32 P = 0, R = 0;
        for (const Drawn& d : fr.drawings) {
            CompassAppendStrip(&strips, d.owner, d.colour, d.points, fr.now, fr.c, fr.hd, fr.w, fr.h);
            P += u32(d.points.size());
            ++R;
        }
        std::vector<CompassLineVertex> v;
        std::vector<u16> idx;
        CompassBuildLines(strips, fr.w, fr.h, &v, &idx);
        std::string word;
        size_t nv = 0, ni = 0;
        oracle >> word >> nv >> word >> ni;
        // The counts are asserted because the loops below read exactly that many values; with a
        // wrong count the oracle's stream would be out of step for the later frames.
        ASSERT_EQ(v.size(), nv);
        ASSERT_EQ(idx.size(), ni);
        EXPECT_EQ(nv, 8 * P - 6 * R);
        EXPECT_EQ(ni, 24 * (P - R));
        for (size_t i = 0; i < nv; ++i) {
            double x, y, u, vv;
            unsigned long colour;
            oracle >> x >> y >> colour >> u >> vv;
            EXPECT_NEAR(v[i].x, x, 2e-3) << i;
            EXPECT_NEAR(v[i].y, y, 2e-3) << i;
            // The colour must match exactly, but the alpha in the top byte may differ by one step,
            // as it comes from a rounded fade.
            EXPECT_EQ(v[i].colour & 0xFFFFFFu, colour & 0xFFFFFFu) << i;
            EXPECT_NEAR(double(v[i].colour >> 24), double(colour >> 24), 1) << i;
            EXPECT_EQ(v[i].u, u) << i;
            EXPECT_EQ(v[i].v, vv) << i;
        }
        for (size_t i = 0; i < ni; ++i) {
            u32 want = 0;
            oracle >> want;
            EXPECT_EQ(idx[i], want) << i;
        }
    }
}

}  // namespace CompassCanvasTest
