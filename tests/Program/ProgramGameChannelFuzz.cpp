// The game channel through the real decoder into every client module the
// program registers, with the program's seams between them and the agent
// view running and stepped after every piece: no fatal assertion, no
// sanitizer report. Built with GAME_FUZZ_MAP, the demo map is loaded first
// (tools/map/demo_map.py), so agents meet its ground, paths and props. Each
// input is one game: joined, fed, left as the program leaves it, with no
// view left behind.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "App/Evt.h"
#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgWorld.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvManager.h"
#include "Net/Login/Gc.h"
#include "Program/ClientProgram.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Client/ChannelFuzzKit.h"
#ifdef GAME_FUZZ_MAP
#include "Engine/Image/ImgBlt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsProgress.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/TestPython.h"
#endif

namespace {

u32 Accept(const void*, void*) {
    return 1;
}

u32 Count(const TList<AvAgent>& list) {
    u32 n = 0;
    for (const AvAgent* v = list.Head(); v; v = list.Next(v))
        ++n;
    return n;
}

#ifdef GAME_FUZZ_MAP
// The demo map's files as a download leaves them in the archive.
void LoadDemoMap(HArchive archive) {
    const OsTempDir dir;
    const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/map/demo_map.py' files '" +
                            dir.Path() + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "the demo map builder failed\n");
        std::abort();
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        HFile f = ArchiveFileOpen(archive, u32(std::stoul(e.path().filename().string(), nullptr, 16)), 0,
                                  FILE_WRITE, nullptr);
        FileWrite(f, data.data(), u32(data.size()));
        HandleClose(f);
    }
    ImgConvRegisterAll();
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0xD3000, name);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    if (!MapLoadAndSet(name, MAP_KIND_CLIENT, false, &progress)) {
        std::fprintf(stderr, "the demo map did not load\n");
        std::abort();
    }
    // Unloaded at the end, so that what the map holds is not reported lost.
    std::atexit(MapUnload);
}
#endif

bool Setup() {
    static FakeFileLayer layer;
    FileSetLayer(&layer);
    HArchive archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
    ArchiveSetDefault(archive);
    // As the program's start: the tables the texts build, the game's event
    // context (the preferences' save timers live there), the preferences.
    ClientProgramModules()->textStartup(0);
    ClientPlugScreens();
    RandRegisterSlot();
    EvtTestSetManual(true);  // no scheduler runs it
    EvtContext* game = EvtContextCreate(EVT_CTX_INTERACTIVE, [](EvtCallRecord*, const void*) {}, 0, nullptr,
                                        nullptr, nullptr);
    PropSetContext(EvtGetPropContext(game));
    // A live game, on a fixed clock so that an input replays alike.
    TimeClearReplayMode();
    TimeSetSources([] { return 5000000u; }, []() -> u64 { return TIME_EPOCH_2001 + 13000000ull * 600000000ull; });
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    PrLoad();
    MsgGameConnRegister(Accept);
    ClientRegisterGameMessages();
    MsgConnSetSocketSend(msgtest::DiscardSend);
#ifdef GAME_FUZZ_MAP
    LoadDemoMap(archive);
#endif
    return true;
}

}  // namespace

// The modules' catalogue seeds, their files joined by ':'.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const std::string all = GAME_FUZZ_SEEDS;
    for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find(':', at), all.size());
        channelfuzz::LoadSeeds(all.substr(at, end - at).c_str(), seeds);
        at = end + 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    MsCliJoinGame();
    ClientAgentViewStart();
    // The modules' replies go out on the connection being fed.
    channelfuzz::Feed(data, size, [] { ClientAgentViewStep(16); }, GcGameTestSetConn);
    // The game's leave, as the program's: the view, the agents, then every
    // client module's state.
    ClientAgentViewStop();
    if (Count(AvCharViewList()) || Count(AvOtherViewList())) {
        std::fprintf(stderr, "views left after the leave\n");
        std::abort();
    }
    AgRemoveAllAgents(1);
    AgNotifyDeliver(AgWorldGet());
    MsCliLeaveGame();
    return 0;
}
