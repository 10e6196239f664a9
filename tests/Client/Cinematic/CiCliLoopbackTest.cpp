// The skip request against the loopback game server: sent while a
// cinematic runs (the server answers with the skip), never without one; the
// server's transcript decodes what the client sent.
#include <fstream>

#include "Base/rtl/Prop.h"
#include "Client/Cinematic/CiCli.h"
#include "Engine/Agent/AgWorld.h"
#include "tests/Client/GameRunKit.h"

namespace CiCliLoopbackTest {

TEST(CinematicLoopback, SkipRequestsGoOnlyWhileACinematicRuns) {
    AgWorldRegisterSlot();
    CiCliRegisterSlot();
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    CiCliNeighbours quiet = *CiCliDefaultNeighbours();
    quiet.broadcast = [](u32, const u32*, u32) {};
    CiCliSetNeighbours(&quiet);

    const auto dir = peer::FreshDir("tl_cinematic_");
    std::ofstream(dir / "script.json")
        << R"({"send": [["CinematicStartEmpty", {"flag": 0}]], "after": [[1, [["CinematicSkip", {}]]]]})";
    {
        gamerun::GameRun run(dir, {CiCliMsgRegister});
        CiCliRequestSkip();  // nothing runs yet
        run.Connect();
        ASSERT_TRUE(run.PumpUntil([] { return CiCliIsRunning() == 1; })) << run.Transcript();
        CiCliRequestSkip();
        ASSERT_TRUE(run.PumpUntil([] { return (CiCliGetContext()->running->flags & CI_FLAG_ENDING) != 0; }))
            << run.Transcript();
        float p[3], f[3], fov;
        u32 flags;
        EXPECT_EQ(CiCliUpdateCamera(p, f, 0.1f, &fov, &flags), 1u);
        CiCliRequestSkip();  // ended: nothing more
        EXPECT_EQ(run.ReceivedAfterLeaving(), std::vector<std::string>{"CinematicSkipRequest"}) << run.Transcript();
    }

    CiCliSetNeighbours(nullptr);
    PropSetContext(previous);
    PropContextDestroy(context);
    for (u32 slot : {AG_PROP_SLOT, CI_SLOT}) {
        PropRegisterCreate(slot, nullptr);
        PropRegisterDestroy(slot, nullptr);
    }
}

}  // namespace CiCliLoopbackTest
