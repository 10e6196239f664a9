// Two live posse rosters fed random party hero broadcasts (added, removed,
// party changed; any party, agent and owner, repeats and unknown agents),
// picks, presses and resizes, with rosters destroyed and made again. Nothing
// may crash or assert, and every doll stands for the own character or a
// hero of the own player that the party holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/PartyAgents/Agents/GmRoster.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// Reads the input as a chain of small choices, each step acting on one of two rosters or
// broadcasting to both. g_heroes models the own party: the steps change it before they broadcast,
// the neighbour table serves the rosters from it, and Check compares the dolls with it after every
// step. The frame system, parent and neighbours are set up once per process, while heroes and
// rosters start afresh for each input.
constexpr u32 kOwnAgent = 5, kOwnPlayer = 2;

FakeFileLayer g_files;
FrHandle g_parent = 0;
FuzzReader* g_r = nullptr;
std::vector<PyCliHeroEntry> g_heroes;

// Takes one byte per call, and neighbour callbacks draw from the same reader, so how often a
// roster asks for the count shifts the meaning of later bytes.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
u32 AnyAgent() {
    static const u32 kOdd[] = {0, kOwnAgent, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    return Small(4) ? 1 + Small(12) : kOdd[Small(5)];
}

const GmRosterNeighbours* Scripted() {
    static GmRosterNeighbours n;
    n = *GmRosterDefaultNeighbours();
    n.ownAgent = [] { return kOwnAgent; };
    n.ownPlayer = [] { return kOwnPlayer; };
    // In one case of eight the count is one too high; the lookup for that extra index then returns
    // null, which the roster has to bear.
    n.heroCount = [] { return u32(g_heroes.size()) + (Small(8) == 0 ? 1u : 0u); };  // now and then one missing
    // The pointer goes into the vector, so it holds only until the next insertion or erasure.
    n.hero = [](u32 i) -> const PyCliHeroEntry* { return i < g_heroes.size() ? &g_heroes[i] : nullptr; };
    n.dollProc = GmAgentDollStandInProc;
    return &n;
}

bool Held(u32 agent) {
    if (agent == kOwnAgent)
        return true;
    return std::any_of(g_heroes.begin(), g_heroes.end(),
                       [&](const PyCliHeroEntry& h) { return h.agent == agent && h.owner == kOwnPlayer; });
}

void Check(FrHandle roster) {
    if (!roster || !FrFrameIsValid(roster))
        return;
    for (FrHandle c = FrFrameGetRelative(roster, 1, 0); c; c = FrFrameGetRelative(roster, 5, c)) {
        const u32 id = FrFrameGetId(c);
        // Ids below the base are not dolls and are skipped. For dolls, the id less the base is the
        // agent.
        if (id >= GM_POSSE_DOLL_BASE && !Held(id - GM_POSSE_DOLL_BASE))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        GmRosterSetNeighbours(Scripted());
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    g_heroes.clear();
    FrHandle rosters[2] = {};
    for (FrHandle& f : rosters)
        f = FrFrameCreate(g_parent, 0, 0, GmPosseRosterProc, 0, nullptr);
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        FrHandle& any = rosters[Small(2)];
        switch (r.Byte() % 7) {
        case 0: {  // a hero joins some party
            // Braces evaluate left to right, so the bytes fill the fields in a fixed order.
            const PyCliHeroEntry h{AnyAgent(), Small(3) ? kOwnPlayer : Small(4), Small(40), 0, 0, 0};
            const u32 party = Small(3) ? 0 : 1 + Small(3);
            // The hero is recorded even if the event arrives empty. That is harmless, as Check
            // objects to a doll without a hero, not to a hero without a doll.
            if (party == 0)
                g_heroes.push_back(h);
            const PyCliEntryEvent e{party, Small(16) ? &h : nullptr};
            FrMsgBroadcast(PYCLI_EVENT_HERO_ADDED, Small(16) ? FrParam(&e) : 0, 0);
            break;
        }
        case 1: {  // a hero leaves, known or not
            const u32 party = Small(3) ? 0 : 1;
            const u32 agent = !g_heroes.empty() && Small(2) ? g_heroes[Small(u32(g_heroes.size()))].agent : AnyAgent();
            const u32 owner = Small(3) ? kOwnPlayer : Small(4);
            const bool delivered = Small(16) != 0;
            // The model drops the hero only if the rosters get the event; otherwise a doll they
            // rightly keep would count as an error.
            if (party == 0 && delivered) {
                const auto it = std::find_if(g_heroes.begin(), g_heroes.end(),
                                             [&](const PyCliHeroEntry& h) { return h.agent == agent; });
                if (it != g_heroes.end() && it->owner == owner)
                    g_heroes.erase(it);
            }
            const u32 w[4] = {party, agent, owner, 1};
            FrMsgBroadcast(PYCLI_EVENT_HERO_REMOVED, delivered ? FrParam(w) : 0, 0);
            break;
        }
        case 2:
            FrMsgBroadcast(Small(2) ? PYCLI_EVENT_OWN_PARTY : GM_POSSE_PICK, 0, 0);
            break;
        case 3:
            if (any && FrFrameIsValid(any))
                FrFrameSend(any, GM_POSSE_MSG_SET, AnyAgent(), 0);
            break;
        case 4:  // a press on a doll or placeholder
            if (any && FrFrameIsValid(any)) {
                // Walking past the last child leaves 0, and then nothing is pressed.
                const u32 n = Small(9);
                FrHandle c = FrFrameGetRelative(any, 1, 0);
                for (u32 i = 0; c && i < n; ++i)
                    c = FrFrameGetRelative(any, 5, c);
                const u32 button = Small(3);
                if (c)
                    FrFrameNotifyParent(c, Small(2) ? GM_ADOLL_PRESS : GM_ADOLL_OTHER, FrParam(&button), 0);
            }
            break;
        case 5:
            if (any && FrFrameIsValid(any)) {
                FrFrameSetRect(any, {0, 0}, {float(r.Byte() * 4), float(r.Byte())});
                FrRectRelayoutPass();
            }
            break;
        case 6:
            if (any && FrFrameIsValid(any))
                FrFrameDestroy(any);
            any = FrFrameCreate(g_parent, 0, 0, GmPosseRosterProc, 0, nullptr);
            break;
        }
        Check(rosters[0]);
        Check(rosters[1]);
    }
    for (FrHandle f : rosters)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    // With both rosters gone, the shared state must be back at zero, or it would leak into the
    // next input.
    if (GmPosseRosterLiveCount() != 0 || GmPosseRosterSharedAgent() != 0)
        std::abort();
    FrContentTick(0);
    // The reader is local to this call, so the global pointer must not outlive it.
    g_r = nullptr;
    return 0;
}

// Long random scripts over every step kind.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::mt19937 g(118);
    for (u32 k = 0; k < 4; ++k) {
        // 900 bytes allow three for each of the 300 steps.
        std::string s(900, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
