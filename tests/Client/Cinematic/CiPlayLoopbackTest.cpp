// A two-scene cinematic from the script builder played end to end against
// the loopback game server: the script in pieces, a character, begin, both
// scenes and end-when-done; then frame updates until it ends, in the first
// update after its last event.
#include <filesystem>
#include <fstream>

#include "Base/rtl/Prop.h"
#include "Client/Cinematic/CiCli.h"
#include "Engine/Agent/AgWorld.h"
#include "tests/Client/Char/CharTestUtil.h"
#include "tests/Client/Cinematic/CinematicKit.h"
#include "tests/Client/GameRunKit.h"

namespace CiPlayLoopbackTest {

using namespace cinekit;
namespace fs = std::filesystem;

// Runs the cinematic client against a loopback server from connecting to the end of playback.
// External Python steps turn a JSON description into a binary script and then into the piece
// messages of the server's own script. The client receives all of it first, until the cinematic is
// marked as ending, and only then are frames stepped by hand, so the timing does not depend on the
// network. Both neighbour tables write to one recorder, which puts the client's and the scenes'
// effects into a single ordered list.
TEST(CinematicPlay, TwoScenesToTheEnd) {
    AgWorldRegisterSlot();
    TextRegisterSlot();
    CiCliRegisterSlot();
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    {
        ScriptCalls calls;
        // Starts from the default table, so entries not replaced below, such as the one that sends
        // the skip request, keep their normal behaviour.
        CiCliNeighbours client = *CiCliDefaultNeighbours();
        client.missionId = [] { return i32(3); };
        client.mapSuspend = [] { ScriptCalls::Add("mapSuspend"); };
        client.mapResume = [] { ScriptCalls::Add("mapResume"); };
        client.viewCinematicBegin = [] { ScriptCalls::Add("viewBegin"); };
        client.viewCinematicEnd = [] { ScriptCalls::Add("viewEnd"); };
        client.downloadsHeld = [](u32 on) { ScriptCalls::Add(Fmt("downloads %u", on)); };
        client.broadcast = [](u32 code, const u32* words, u32 count) {
            // Records just the first word, and only if there is one, since words may not be read
            // when count is 0.
            ScriptCalls::Add(Fmt("0x%08x", code) + (count ? Fmt(" %u", words[0]) : ""));
        };
        CiCliSetNeighbours(&client);

        const fs::path dir = peer::FreshDir("tl_cineplay_");
        // Scene 1: a fade in at 0.5 s and a hold until 1 s; scene 2: a
        // fade out at 0.25 s and a caption at 0.75 s (played after scene 1,
        // so they wait behind its hold).
        std::ofstream(dir / "desc.json") << R"({"flag": 0, "commands": [
            {"code": 10, "scene": 1, "time": 500, "f14": 500},
            {"code": 1, "scene": 1, "time": 1000, "f14": 0},
            {"code": 11, "scene": 2, "time": 250, "f14": 250},
            {"code": 34, "scene": 2, "time": 750, "f14": "Dawn", "f12": 2}]})";
        chartest::Run(chartest::Python("cinescript.py") + " build '" + (dir / "desc.json").string() + "' '" +
                      (dir / "script.bin").string() + "'");
        // Pieces of 16 bytes spread the small script over several messages, so collecting it is
        // exercised too.
        std::string pieces = chartest::Run(chartest::Python("cinescript.py") + " pieces '" +
                                           (dir / "script.bin").string() + "' 16");
        // An empty list prints as two brackets; anything longer holds at least one message.
        ASSERT_GT(pieces.size(), 2u);
        // Searching for the last bracket also drops whatever the tool prints after the list, such
        // as a line break.
        pieces = pieces.substr(1, pieces.find_last_of(']') - 1);  // the messages without the list's brackets
        std::ofstream(dir / "script.json")
            << R"({"send": [)" << pieces
            << R"(, ["CinematicCharacter", {"token": 7, "agent": 31, "name": "Ana"}], ["CinematicBegin", {}],
                   ["CinematicScene", {"scene": 1}], ["CinematicScene", {"scene": 2}],
                   ["CinematicEndWhenDone", {}]]})";
        gamerun::GameRun run(dir, {CiCliMsgRegister});
        run.Connect();
        // End-when-done is the last message sent, so once its flag is set the messages before it
        // have been handled. The cinematic does not exist during the first rounds, hence the null
        // check.
        ASSERT_TRUE(run.PumpUntil([] {
            const CiCliContext* c = CiCliGetContext();
            return c->running && (c->running->flags & CI_FLAG_ENDING);
        })) << run.Transcript();
        EXPECT_EQ(CiCliGetContext()->running->commands.Count(), 4u);
        // Taking the lines here also clears them, so the list below starts with the first frame.
        EXPECT_EQ(calls.Take(), (Lines{"category 0 0 1", "category 1 0 1", "category 2 0 1", "category 3 0 1",
                                       "category 4 0 1", "mapSuspend", "viewBegin", "0x10000075 1", "downloads 1"}));

        Lines frames;
        float position[3], focus[3], fov;
        u32 flags = 0;
        // Eight steps are 2 s, twice what the script needs. The limit turns a cinematic that fails
        // to end into a failed comparison instead of a hang.
        for (int frame = 1; frame <= 8 && CiCliIsRunning(); ++frame) {
            const u32 ended = CiCliUpdateCamera(position, focus, 0.25f, &fov, &flags);
            for (const std::string& line : calls.Take())
                frames.push_back(Fmt("%d ", frame) + line);
            if (ended)
                frames.push_back(Fmt("%d ended", frame));
        }
        // Both scenes start at clock 0, so the fade out and the caption fall due in frames 1 and
        // 3. Events run in queue order, however, and the hold at 1 s stands before them, so both
        // come in frame 4. The queue is then empty and the cinematic ends in that same update.
        EXPECT_EQ(frames, (Lines{"2 fadeIn 0.5", "4 fadeOut 0.25 0xFF000000 7", "4 line 2000 68 words", "4 mapResume",
                                 "4 viewEnd", "4 reset 31", "4 ppFadeOut 0", "4 category 0 250 1",
                                 "4 category 1 250 1", "4 category 2 250 1", "4 category 3 250 1",
                                 "4 category 4 250 1", "4 0x10000079", "4 downloads 0", "4 ended"}));
        // Playing to the end is the client's own doing and sends the server nothing.
        EXPECT_EQ(run.ReceivedAfterLeaving(), std::vector<std::string>{}) << run.Transcript();
        // The table is a local of this block and must be released before it goes out of scope.
        CiCliSetNeighbours(nullptr);
    }
    PropSetContext(previous);
    PropContextDestroy(context);
    // Slot registrations belong to the process, not to the context, so they are cleared for the
    // tests that follow.
    for (u32 slot : {AG_PROP_SLOT, u32(PROP_SLOT_TEXT), CI_SLOT}) {
        PropRegisterCreate(slot, nullptr);
        PropRegisterDestroy(slot, nullptr);
    }
}

}  // namespace CiPlayLoopbackTest
