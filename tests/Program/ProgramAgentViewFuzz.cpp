// Random sequences of the clients' view calls through the program's
// adapters: character, item and gadget views created, replaced and removed
// under colliding ids, held items, effects and override characters,
// selections and focus, team messages, frames, and the
// map's start and leave in between; every leave must leave no view behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Gadget/GdCli.h"
#include "Client/Item/ItCliView.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgNotify.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/AgentView/AvManager.h"
#include "Program/ClientProgram.h"
#include "tests/Base/os/FileFake.h"

namespace {

constexpr u32 kKind = 8;
constexpr u32 kAgents = 24;  // ids 1..kAgents-1 are placed; the others are not

// A reader over the fuzz bytes. Past the end it yields 0, so a step cut short still runs with
// complete arguments.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    u32 Byte() { return at < size ? data[at++] : 0; }
    // Mostly small ids that collide, now and then 0 or one out of range.
    AgentId Agent() {
        // 200 % 32 gives 8, a placed agent; results from 24 to 31 name agents that were never
        // placed. 255 takes a second byte for a far id: 3 gives 0x40300.
        const u32 b = Byte();
        if (b == 255)
            return 0x40000 + (Byte() << 8);
        return b % (kAgents + 8);
    }
};

u32 Count(const TList<AvAgent>& list) {
    u32 n = 0;
    for (const AvAgent* v = list.Head(); v; v = list.Next(v))
        ++n;
    return n;
}

// Stops the view and requires both lists to be empty. The abort is what makes the fuzzer report
// the input.
void Leave() {
    ClientAgentViewStop();
    if (Count(AvCharViewList()) || Count(AvOtherViewList())) {
        std::fprintf(stderr, "views left after the leave\n");
        std::abort();
    }
}

// Decodes and runs one call. Operation, agent and value are read in separate statements, which
// fixes their order in the input; some operations read one more byte.
void Step(Input& in, const ChCliSeamOps& seam, const GdCliNeighbours& gadgets) {
    const ItCliViewOps* items = ItCliGetViewOps();
    // 0 to 27 are the cases below and 28 falls to the default, a leave in mid-run. Calls after it
    // run without a map until a start is drawn.
    const u32 op = in.Byte() % 29;
    const AgentId a = in.Agent();
    const u32 v = in.Byte();
    switch (op) {
    case 0: seam.createNpcCharView(a, 0x20000000 + v); break;
    case 1: seam.createPlayerCharView(a, 0x30000000 + v, v % 4); break;
    case 2: seam.destroyCharView(a); break;
    case 3: seam.resetCharData(a); break;
    case 4: seam.setCharAllegiance(a, v % 8); break;
    case 5: seam.setCharProfessions(a, v % 11, in.Byte() % 11); break;
    case 6: seam.setFocusAgent(a); break;
    case 7: seam.setFocusMarker(v); break;
    case 8: seam.selectAgent(a); break;
    case 9:
        // A selection may be empty but must never name an agent whose view is gone, whatever was
        // removed before.
        if (const AgentId s = seam.selectedAgent(); s && !AvGetView(s)) {
            std::fprintf(stderr, "selection %u without a view\n", s);
            std::abort();
        }
        break;
    case 10: items->createItemView(a, v); break;
    case 11: items->removeItemView(a); break;
    case 12: items->refreshItemView(a); break;
    case 13: gadgets.viewCreate(a, v % 4); break;
    case 14: gadgets.viewRemove(a); break;
    case 15: gadgets.viewLaunch(a); break;
    case 16: gadgets.viewStateOn(a, v | 1); break;
    // Bit 0 is part of every state switched on and, through the mask below, of none switched off.
    case 17: gadgets.viewStateOff(a, v & ~1u); break;
    case 18: gadgets.viewSetValue(a, v); break;
    case 19: gadgets.viewSetTeam(a, v); break;
    case 20: gadgets.viewSetFlag(a, v & 1); break;
    case 21: ClientAgentViewStep(1 + v); break;
    // Steps run from 1 to 256, so a frame never has zero length.
    case 22: ClientAgentViewStart(); break;
    case 23: seam.charSetHeldItem(a, v % 9, in.Byte()); break;
    case 24: seam.charClearHeldItem(a, v % 9); break;
    case 25: seam.charSetEffect(a, v, in.Byte() & 1); break;
    case 26: seam.setCharCharacterId(a, 0x20000000 + v); break;
    case 27: seam.clearCharCharacterId(a); break;
    default: Leave(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ClientModules* modules = ClientProgramModules();
    (void)modules;
    // One layer serves all inputs of the process, while the archive, the context and the agents
    // are made anew for each.
    static FakeFileLayer layer;
    FileSetLayer(&layer);
    HArchive archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
    ArchiveSetDefault(archive);
    RandRegisterSlot();
    // Kept so that the caller's context can be put back before this run's own is destroyed.
    PropContext* previous = PropGetContext();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(context);
    AgWorldSetBounds({-3072, -3072, 3072, 3072});
    // The agents below need their kind registered first. Its callback ignores every notice and it
    // supplies no object.
    AgRegisterKind(kKind, [](AgentId, u32, u32, AgNotifyCallback* callback, void** object) {
        *callback = [](const AgNotifyRecord*) {};
        *object = nullptr;
    });
    for (AgentId id = 1; id < kAgents; ++id) {
        AgAgentInit init = {};
        init.id = id;
        init.kind = kKind;
        // Ids 1 to 23 spread x from -2200 to 2200 and y from 0 to 1200, inside the bounds set
        // above.
        init.position = {float(id) * 200.0f - 2400.0f, float(id % 5) * 300.0f, 0, nullptr};
        init.direction[0] = 1;
        init.speed = 200;
        init.speedFraction = 1;
        init.radius = 20;
        init.destination = init.legEnd = AgentPosNone();
        AgAgentCreate(init);
    }
    // Delivers the notices of the creations before any view starts.
    AgNotifyDeliver(AgWorldGet());

    // A copy, so the program's adapters are filled in without changing the shared defaults.
    GdCliNeighbours gadgets = *GdCliDefaultNeighbours();
    ClientAgentViewGadgetOps(&gadgets);
    Input in = {data, size};
    ClientAgentViewStart();
    // Every step takes at least one byte while some are left, so the loop ends.
    while (in.at < in.size)
        Step(in, ChCliSeam(), gadgets);
    Leave();

    // The agents go and their notices are delivered while the context is still current. The
    // archive stops being the default before it is closed, and its file layer goes last.
    AgRemoveAllAgents(1);
    AgNotifyDeliver(AgWorldGet());
    PropSetContext(previous);
    PropContextDestroy(context);
    ArchiveSetDefault(nullptr);
    HandleClose(archive);
    FileSetLayer(nullptr);
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Every call once on a few agents, then a longer mixed run.
    std::string all;
    // 29 operations with 4 agent bytes give 116 groups of four bytes. 1 and 2 are placed agents,
    // 30 is not, and 255 leads to a far id.
    for (u32 op = 0; op < 29; ++op)
        for (u32 a : {1u, 2u, 30u, 255u})
            all += std::string{char(op), char(a), char(op * 7 + 1), char(3)};
    seeds->push_back(all);
    std::string mixed;
    // 37 is odd, so any 256 bytes in a row hold every value once; the run begins 11, 48, 85.
    for (u32 i = 0; i < 800; ++i)
        mixed += char((i * 37 + 11) % 256);
    seeds->push_back(mixed);
}
