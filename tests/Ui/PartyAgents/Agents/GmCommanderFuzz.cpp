// The hero commander table and live agent and pet commanders fed random
// party hero lists, table operations, hero-agent entries, pet records and
// the hero, pet, selection and commander broadcasts with random payloads,
// with presses, resizes and panels destroyed and made again. Nothing may
// crash or assert, and the table stays consistent after every step.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Game/GmApi.h"
#include "Ui/PartyAgents/Agents/GmCommander.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

constexpr u32 kOwnPlayer = 2;

FakeFileLayer g_files;
FrHandle g_parent = 0;
FuzzReader* g_r = nullptr;
std::vector<PyCliHeroEntry> g_heroes;
std::map<u32, HeroAgent> g_entries;
std::map<u32, PetInfo> g_pets;
u32 g_target = 0, g_instance = 1;

// Takes one script byte modulo n, so n must not be zero. With no reader set it answers 0, which
// keeps callbacks that run outside an input harmless.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
// About three times in four the agent is 1 to 12, a range small enough that hero entries, pet
// records, payloads and the target often name the same agent. Otherwise it is 0 or a value at or
// beyond the edge of 24 bits.
u32 AnyAgent() {
    static const u32 kOdd[] = {0, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    return Small(4) ? 1 + Small(12) : kOdd[Small(4)];
}
// Fills the top byte and the low sixteen bits. Bits 16 to 23 stay zero, so a word costs three
// script bytes, not four.
u32 Word() {
    return g_r ? (u32(g_r->Byte()) << 24) | (u32(g_r->Byte()) << 8) | g_r->Byte() : 0;
}

const GmApiNeighbours* Api() {
    static GmApiNeighbours n = *GmApiDefaultNeighbours();
    n.ownPlayer = [] { return kOwnPlayer; };
    // The pointer leads into g_heroes and holds only until the next push or erase on that vector.
    n.partyHero = [](u32 i) -> const PyCliHeroEntry* { return i < g_heroes.size() ? &g_heroes[i] : nullptr; };
    return &n;
}

u32 Quiet(const FrMessage* msg, FrParam w, FrParam l) {
    return msg->frame ? FrFrameDefProc(msg, w, l) : 0;
}

// Many of these answers are drawn from the script at the moment of the call, so the same question
// asked twice may be answered differently. The commanders must not rely on two calls agreeing.
const GmCommanderNeighbours* Scripted() {
    static GmCommanderNeighbours n;
    n.placementSet = [](u32) { return Small(2); };
    // The agent and the return value are drawn separately. A hero can be found with agent 0, or
    // not found while an agent has been written.
    n.heroDataAgent = [](u32, u32* agent) -> u32 {
        *agent = Small(4) ? AnyAgent() : 0;
        return Small(4) != 0;
    };
    n.heroAgent = [](u32 agent) -> const HeroAgent* {
        auto it = g_entries.find(agent);
        return it == g_entries.end() ? nullptr : &it->second;
    };
    n.pet = [](u32 pet, PetInfo* out) -> u32 {
        auto it = g_pets.find(pet);
        if (it == g_pets.end())
            return 0;
        *out = it->second;
        return 1;
    };
    n.bundleItem = [](u32) { return Small(4) ? 0u : Word(); };
    n.agentName = [](u32) { return Small(4) ? TextEncodeId(1) : nullptr; };
    n.itemName = [](u32) { return Small(4) ? TextEncodeId(1) : nullptr; };
    n.ownAgent = [] { return 1u; };
    n.target = [] { return g_target; };
    n.live = [](u32) { return Small(2) != 0; };
    n.viewKind = [](u32) { return Small(2) ? 219u : Word(); };
    n.allegiance = [](u32) { return Small(5); };
    n.instanceType = [] { return g_instance; };
    // Hero entries and pet records may hold an arbitrary word as their mode. A commander that
    // passes on a stored mode above 2 ends the run here.
    n.aiMode = [](u32, u32 mode) {
        if (mode > 2)
            std::abort();  // the client asserts on it
    };
    n.lockTarget = [](u32, u32) {};
    n.dropHeroBundle = [](u32) {};
    n.dropOwnBundle = [] {};
    n.dollProc = GmAgentDollStandInProc;
    n.effectProc = Quiet;
    n.skillBarProc = Quiet;
    n.statusProc = Quiet;
    return &n;
}

const GmContextNeighbours kNoNeighbours = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                                           [] {}, [] {}, [] {}, [] {}, [] {}};

constexpr u32 kBroadcasts[] = {
    0x10000007, 0x10000014, 0x1000001D, 0x1000001E, 0x10000020, 0x10000031, 0x10000032,
    0x1000003A, 0x1000003F, 0x1000004A, 0x1000004B, 0x1000004C, 0x100000AA, 0x10000180,
    0x10000182, 0x100001AA,
};

// Slots 0 and 1 are agent commanders with child ids 17 and 18, created without an agent. Slots 2
// and 3 are pet commanders with ids 49 and 50, whose pet is fixed by the create parameter.
FrHandle Make(u32 which) {
    if (which < 2)
        return FrFrameCreate(g_parent, 0, 17 + which, GmAgentCommanderProc, 0, nullptr);
    return FrFrameCreate(g_parent, 0, 47 + which, GmPetCommanderProc, AnyAgent(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    // Frames, neighbours, context and parent are set up once per process and shared by later
    // inputs.
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        GmApiSetNeighbours(Api());
        GmCommanderSetNeighbours(Scripted());
        GmContextSetNeighbours(&kNoNeighbours);
        GmContextCreate();
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    // Must be set before the first panel is made, because creating one already draws on the
    // script.
    g_r = &r;
    g_heroes.clear();
    g_entries.clear();
    g_pets.clear();
    // The context outlives an input, so it is cleared here to keep hero windows of the previous
    // script out of this one.
    GmContextClear(GmContextGet());
    FrHandle panels[4] = {};
    for (u32 i = 0; i < 4; ++i)
        panels[i] = Make(i);
    // A script ends when its bytes run out, or after 300 steps to bound the time of one input.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        const u32 which = Small(4);
        // A reference, so that case 9 can put the new panel's handle back into the array.
        FrHandle& any = panels[which];
        // Checked anew at each step, since a panel can close itself, for instance when its pet is
        // reported gone.
        const bool live = any && FrFrameIsValid(any);
        switch (r.Byte() % 10) {
        case 0:
            // Roughly three heroes in four belong to the own player: two thirds directly, plus a
            // quarter of the rest by chance. Hero ids run from 0 to 19 and may repeat, so the
            // free-window id 0 and duplicates both occur.
            g_heroes.push_back(PyCliHeroEntry{AnyAgent(), Small(3) ? kOwnPlayer : Small(4), Small(20), 0, 0, 0});
            break;
        case 1:
            // The check also keeps Small from being called with 0.
            if (!g_heroes.empty())
                g_heroes.erase(g_heroes.begin() + Small(u32(g_heroes.size())));
            break;
        case 2:
            switch (Small(3)) {
            case 0: GmHeroCommanderAdd(Small(20)); break;
            case 1: GmHeroCommanderRemove(Small(20)); break;
            default: GmHeroCommanderSync(); break;
            }
            break;
        case 3: {
            const u32 agent = AnyAgent();
            if (Small(3))
                g_entries[agent] = HeroAgent{Small(20), agent, 0, Small(2) ? Small(3) : Word(), {}, AnyAgent()};
            else
                g_entries.erase(agent);
            break;
        }
        case 4: {
            const u32 pet = AnyAgent();
            if (Small(3))
                g_pets[pet] = PetInfo{AnyAgent(), pet, Small(2) ? u"Rex" : nullptr, 0, 0, Small(2) ? Small(3) : Word(),
                                      AnyAgent()};
            else
                g_pets.erase(pet);
            break;
        }
        case 5: {
            const u32 id = kBroadcasts[Small(std::size(kBroadcasts))];
            u32 payload[6] = {AnyAgent(), Word(), AnyAgent(), Word(), Word(), AnyAgent()};
            u32 result = 0;
            // These three ids carry the agent itself in the first parameter; the others carry a
            // pointer to the payload, which is null about once in twelve.
            const bool byValue = id == 0x10000007 || id == 0x1000004A || id == 0x100000AA;
            FrParam wp = byValue ? FrParam(payload[0]) : Small(12) ? FrParam(payload) : 0;
            FrMsgBroadcast(id, wp, Small(3) ? FrParam(&result) : 0);
            break;
        }
        case 6:
            // The target and instance change first and the broadcast follows, so the panels look
            // again with the new values in place.
            g_target = AnyAgent();
            g_instance = Small(3);
            FrMsgBroadcast(0x10000020, 0, 0);
            break;
        case 7:
            if (live) {
                const u32 child = Small(10);
                // Ids 0 to 9 are tried on either kind of panel; an id it lacks yields no child and
                // the step does nothing.
                if (const FrHandle c = FrFrameGetChild(any, child)) {
                    const FrMouseMsg m{Small(3), 0, 1, 1, 1, 1, 0};
                    if (Small(2))
                        FrMsgSendTop(FrHandleToRecord(c), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
                    else
                        FrFrameSend(c, 64 + Small(2), AnyAgent(), 0);
                }
            }
            break;
        case 8:
            if (live) {
                // Message 64 gives an agent commander its agent, while a pet commander answers it
                // with its pet, so that one is sent 0.
                if (Small(2))
                    FrFrameSend(any, 64, which < 2 ? AnyAgent() : 0, 0);
                else
                    FrFrameSetRect(any, {0, 0}, {float(r.Byte() * 2), float(r.Byte())});
                // Layout and content run at once, so a failure shows in the step that caused it.
                FrRectRelayoutPass();
                FrContentTick(0);
            }
            break;
        case 9:
            if (live)
                Small(2) ? FrFrameDestroy(any) : (void)FrFrameClose(any);
            // The slot is refilled whether its panel was destroyed, closed or already gone.
            any = Make(which);
            break;
        }
        if (!GmHeroCommanderConsistent())
            std::abort();
    }
    for (FrHandle f : panels)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrContentTick(0);
    // The reader is a local of this call, so the pointer must not outlive it.
    g_r = nullptr;
    return 0;
}

// Long random scripts over every step kind.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // A fixed seed, so every run gets the same four scripts of 900 bytes.
    std::mt19937 g(297);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(900, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
