// The compass canvas over the real character client, as the loopback game
// server (tools/login/game_server.py --script) decodes what it sends: a
// drawing goes out as message 47 in batches of at most 16 packed points,
// flags as 30 and 31 (+infinity clears them); the server's echo of a
// drawing and a ping comes back through the client's events and the canvas
// replays them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharSend.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliQuest.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextContext.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "tests/Client/Char/ChCliKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/Game/Compass/CompassKit.h"

namespace CompassLoopbackTest {
namespace {

using compasstest::W;

CompassCanvas* s_canvas = nullptr;

class CompassLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        compasstest::Install();
        W().instanceType = 1;
        W().focus = 9;
        W().look = {0, 1, 0};  // north up
        // The wire is the character client's; the rest of the world scripted.
        n = *CompassNeighboursInUse();
        n.sendPoints = CompassDefaultNeighbours()->sendPoints;
        n.sendPartyFlag = [](const AgentPos* at) { CharSendHeroFlagAll(at); };
        n.sendHeroFlag = [](u32 agent, const AgentPos* at) { CharSendHeroFlag(agent, at); };
        CompassSetNeighbours(&n);
        static const CompassLayerFactories f = [] {
            CompassLayerFactories r = *CompassDefaultLayerFactories();
            r.canvas = [](FrHandle frame, const CompassRect& disc, HFrameImageList pins) {
                return s_canvas = CompassCanvasCreate(frame, disc, pins);
            };
            return r;
        }();
        CompassSetLayerFactories(&f);
    }
    void TearDown() override {
        s_canvas = nullptr;
        CompassSetLayerFactories(nullptr);
        compasstest::Remove();
        // The client's scope unregistered the text slot's destroy function
        // on its way out; the frames' context still holds one.
        TextRegisterSlot();
        CtlTest::TearDown();
    }
    void Tick(u32 ms) {
        W().now += ms;
        float seconds = float(ms) * 0.001f;
        FrMsgBroadcastInternal(FR_MSG_UPDATE, FrParam(&seconds), 0);
    }
    // A frame point `east`, `north` world units from the agent at (0, 0).
    static FrPoint At(float east, float north) {
        return {100 + east * COMPASS_K * 200, 120 + north * COMPASS_K * 200};
    }
    void Mouse(u32 id, FrPoint p) {
        FrMouseMsg m{};
        m.x = p.x;
        m.y = p.y;
        FrMsgSendTop(FrHandleToRecord(compass), id, FrParam(&m), 0);
    }

    CompassNeighbours n{};
    FrHandle compass = 0;
};

// A cell pair as the wire packs it: x in the low half, y in the high half.
u32 Packed(i32 x, i32 y) {
    return (u32(x) & 0xFFFF) | u32(y) << 16;
}

TEST_F(CompassLoopback, DrawingsAndFlagsGoOutAndTheEchoIsReplayed) {
    const auto dir = peer::FreshDir("tl_compassloop_");
    // Once the first batch is in, the server echoes a drawing of player 3
    // (its id 2, three points south-west) and a ping.
    std::ofstream(dir / "script.json")
        << R"({"send": [], "after": [[1, [["PlayerPoints", {"player": 3, "value": 2, "points": [)" << Packed(-10, -10)
        << "," << Packed(-12, -11) << "," << Packed(-14, -13) << R"(]}],
                                        ["Point", {"point": )"
        << Packed(20, 5) << R"(, "value": 4278255360}]]]]})";
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    // The character client's drawings and pings reach the frames.
    chclikit::Scope scope;
    ChCliSeamOps seam = chclikit::Recorder();
    seam.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
    ChCliSeamInstall(&seam);
    ChCliMsgOps ops = *ChCliMsgTraceOps();
    ChCliQuestApplyOps(&ops);
    ChCliMsgSetOps(&ops);
    struct Restore {
        ~Restore() { ChCliMsgSetOps(nullptr); }
    } restore;

    const FrHandle view = Parent();
    compass = FrFrameCreate(view, 0, 13, CompassFrameProc, 0, nullptr);
    FrFrameSetRect(compass, {0, 0}, {200, 220});
    Paint();
    ASSERT_TRUE(s_canvas);

    // A stroke to the south-west, a point every 30 ms for 0.6 s: batches go
    // out every 250 ms as the countdown runs.
    Mouse(FR_MSG_MOUSE_DOWN, At(-960, -96));
    for (int i = 1; i <= 20; ++i) {
        Tick(30);
        Mouse(FR_MSG_MOUSE_MOVE, At(-960 - 96.0f * float(i), -96 - 48.0f * float(i)));
    }
    Mouse(FR_MSG_MOUSE_UP, At(-960 - 96.0f * 20, -96 - 48.0f * 20));
    for (int i = 0; i < 4; ++i)
        Tick(250);
    ASSERT_TRUE(run.PumpUntil([&] {
        const CompassCanvasView v = CompassCanvasInspect(s_canvas);
        bool remote = false;
        for (const auto& d : v.drawings)
            remote |= d.owner == 3 && d.id == 2 && d.points == 3;
        return remote && v.pingAgents.size() == 1;
    })) << run.Transcript();
    // The ping sits at its cells (96 units each).
    const CompassCanvasView v = CompassCanvasInspect(s_canvas);
    EXPECT_NEAR(v.pingPositions.at(0).x, 20 * 96.0f, 1);
    EXPECT_NEAR(v.pingPositions.at(0).y, 5 * 96.0f, 1);

    // A hero's flag placed by a drop on the world, the party's set, then
    // both cleared.
    W().heroes = {compasstest::Hero(71)};
    W().partyCondition = true;
    Paint();
    FrFrameSend(compass, COMPASS_MSG_KEY, 1, 0);
    FrTimerTickAll(0.25f);
    FrDragMsg drop{};
    drop.x = 50;
    drop.y = 60;
    u32 placed = 0;
    W().ground[0] = 700;
    W().ground[1] = -800;
    W().groundPlane = 3;
    FrFrameSend(compass, COMPASS_MSG_WORLD_DROP, FrParam(&drop), FrParam(&placed));
    EXPECT_EQ(placed, 1u);
    CompassSendFlag(0, -300, 450, 0);
    W().heroes[0].commandPoint = AgentPos{700, -800, 3, nullptr};
    W().partyFlag = {-300, 450, 0, 0};
    FrFrameSend(compass, COMPASS_MSG_CLEAR_ALL, 0, 0);
    FrFrameDestroy(view);

    std::vector<std::string> draws, flags;
    u32 points = 0;
    for (const std::string& line : run.ReceivedAfterLeaving()) {
        if (line.rfind("CompassDraw ", 0) == 0) {
            draws.push_back(line);
            // "points=[a,b,...]": each a packed pair of cells.
            const size_t at = line.find("points=[");
            ASSERT_NE(at, std::string::npos) << line;
            const std::string list = line.substr(at + 8, line.find(']', at) - at - 8);
            u32 count = 0;
            for (size_t p = 0; p <= list.size() && !list.empty(); p = list.find(',', p) + 1) {
                const u32 word = u32(std::strtoul(list.c_str() + p, nullptr, 10));
                // Every point lies south-west: both cells negative, sign-correct.
                EXPECT_LT(i16(word & 0xFFFF), 0) << line;
                EXPECT_LT(i16(word >> 16), 0) << line;
                ++count;
                if (list.find(',', p) == std::string::npos)
                    break;
            }
            EXPECT_GE(count, 1u) << line;
            EXPECT_LE(count, 16u) << line;
            points += count;
        } else if (line.rfind("HeroFlag", 0) == 0) {
            flags.push_back(line);
        }
    }
    EXPECT_GE(draws.size(), 3u) << "0.6 s of drawing goes out over several countdowns";
    EXPECT_EQ(points, 22u) << "the press, each sampled move and the release, once each";
    EXPECT_EQ(flags, (std::vector<std::string>{"HeroFlag agent=71 position={700,-800} plane=3",
                                               "HeroFlagAll position={-300,450} plane=0",
                                               "HeroFlagAll position={inf,inf} plane=0",
                                               "HeroFlag agent=71 position={inf,inf} plane=0"}))
        << run.Transcript();
}

}  // namespace
}  // namespace CompassLoopbackTest
