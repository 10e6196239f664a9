// Any byte stream on the game channel, in any pieces, through the real
// decoder into the gadget client's handlers with gadget agents present: no
// fault, and the definitions stay within their limit.
//   byte 0: where the deliveries are cut (every byte 0 + 1).
#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Gadget/GdCli.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgWorld.h"
#include "tests/Client/ChannelFuzzKit.h"

namespace {

u32 Accept(const void*, void*) {
    return 1;
}

bool Setup() {
    AgWorldRegisterSlot();
    GdCliRegisterSlot();
    MsgGameConnRegister(Accept);
    GdCliMsgRegister();
    MsgConnSetSocketSend(msgtest::DiscardSend);
    static GdCliNeighbours quiet = *GdCliDefaultNeighbours();
    quiet.broadcast = [](u32, const void*) {};
    GdCliSetNeighbours(&quiet);
    return true;
}

void Gadget(AgentId id, u32 definition) {
    AgAgentInit in = {};
    in.id = id;
    in.kind = AG_KIND_GADGET;
    in.createParam = definition;
    in.direction[0] = 1;
    in.radius = 20;
    in.destination = in.legEnd = AgentPosNone();
    AgAgentCreate(in);
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // 264 for index 1, then 278 and 270 for agent 1.
    seeds->push_back(std::string("\x03\x08\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x16\x01"
                                 "\x01\x00\x00\x00\x01\x00\x00\x00\x0e\x01\x01\x00\x00\x00",
                                 36));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    Gadget(1, 1);
    Gadget(2, 9);
    AgNotifyDeliver(AgWorldGet());
    channelfuzz::Feed(data, size, [] {});
    if (GdCliDefinitionCount() > GD_CLI_DEFINITION_LIMIT)
        __builtin_trap();
    for (u32 agent : {1u, 2u})
        GdCliGetName(agent);
    AgRemoveAllAgents(0);
    AgNotifyDeliver(AgWorldGet());
    PropSetContext(previous);
    PropContextDestroy(context);
    return 0;
}
