// Random agent message sequences through the game channel's decoder into
// the handlers: no fatal assertion, no sanitizer report. After each input
// every agent is removed and the clocks go back to 0. The map is flat with
// two obstacle circles, so moves meet obstacles and take detours; a frame
// of the displayed set follows every piece. Built with AGENT_FUZZ_NO_MAP,
// the hooks are those of no map: no paths, no obstacles.
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "tests/Client/ChannelFuzzKit.h"
#include "tests/Engine/Agent/AgFlatMap.h"

namespace {

u32 Accept(const void*, void*) {
    return 1;
}

void Factory(AgentId, u32, u32, AgNotifyCallback* callback, void** object) {
    *callback = [](const AgNotifyRecord*) {};
    *object = nullptr;
}

bool Setup() {
    AgWorldRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    for (u32 kind = 1; kind <= 4; ++kind)
        AgRegisterKind(kind, Factory);
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
#ifndef AGENT_FUZZ_NO_MAP
    flatmap::Circles() = {{0, 0, 60}, {500, -300, 200}};
    flatmap::PathEndY() = 3072;
    static const AgHooks hooks = flatmap::Hooks();
    AgSetHooks(&hooks);
#endif
    MsgGameConnRegister(Accept);
    AgMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    return true;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    channelfuzz::LoadSeeds(AGENT_FUZZ_SEEDS, seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    // A displayed frame after every piece: the tracker follows what came.
    channelfuzz::Feed(data, size, [] { AgWorldStepDisplay(16); });
    AgRemoveAllAgents(1);
    AgWorld* w = AgWorldGet();
    for (AgAgentSet& set : w->sets) {
        if (set.timer.queue.Count())
            std::abort();  // every agent gone, nothing else queues here
        AgTimerSetTime(&set.timer, 0);
        set.agents.Truncate(0);
    }
    w->lagMs = 0;
    w->msSinceStep = 0;
    w->suppressSyncReports = 0;
    return 0;
}
