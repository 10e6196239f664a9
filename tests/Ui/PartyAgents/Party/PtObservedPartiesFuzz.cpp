// Observed-parties displays and minion windows, live, over random team
// tables: the character client's party lists with random counts and keys
// (or none), observer mode beginning, the party change set, minions coming
// and going with random flags, the pointer moving over and off the panels,
// resizes and placements, with frames destroyed and made again. Nothing may
// crash or assert.
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliObserver.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/PartyAgents/Party/PtButtons.h"
#include "Ui/PartyAgents/Party/PtEntries.h"
#include "Ui/PartyAgents/Party/PtMinionRoster.h"
#include "Ui/PartyAgents/Party/PtObservedParties.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "Ui/PartyAgents/Party/PtUtil.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// Feeds bytes to two observed-parties displays and a minion window and turns them into broadcasts,
// pointer moves, resizes and remakes. The frame system, the scripted tables and the parent are set
// up once and stay for later inputs, while the team table and the three frames are made anew for
// each input. The callbacks draw from the same reader as the step loop, so an answer given while a
// message is handled also uses up input and shifts what follows. The reader pointer therefore has
// to be set before any frame is opened and cleared before the reader goes out of scope.
FakeFileLayer g_files;
FrHandle g_parent = 0;
FuzzReader* g_r = nullptr;
std::set<u32> g_teams;

// One byte modulo n, so n must not be 0 and results stay below 256. With no reader set it answers
// 0, which lets the callbacks run outside an input.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 3, 0xFFFF, 0xFFFE, 0x10000, 0xFFFFFFFF, 0x80000000, 0xFEFFFFFF, 0xFF000000};
    // Two times in three a value from 0 to 9, so that keys and counts often meet; otherwise an
    // edge value. Without a reader this gives kOdd[0], which is 0.
    return Small(3) ? Small(10) : kOdd[Small(10)];
}

std::vector<PyCliPlayerEntry> g_players;
std::vector<PyCliHenchmanEntry> g_henchmen;
std::vector<HeroData> g_pool;
std::vector<u32> g_minions;

// Starts both tables from the defaults and replaces entries. The tables are static because their
// addresses are handed over and used for as long as the process runs.
void Scripted() {
    static PtPartyOps ops;
    ops = *PtPartyDefaultOps();
    ops.ownPlayer = [] { return 3u; };
    ops.ownAgent = [] { return 103u; };
    ops.isLeader = [] { return u32(Small(2)); };
    ops.entryPending = [] { return u32(Small(4) == 0); };
    ops.partyMode = [] { return u32(Small(2)); };
    // Drawn anew at each call, so two questions in a row can get different counts that also
    // disagree with the lists.
    ops.memberCount = [] { return AnyWord(); };
    ops.ownReady = [] { return u32(Small(2)); };
    ops.assistRecord = []() -> const PyCliPlayerEntry* { return g_players.empty() || Small(2) ? nullptr : &g_players[0]; };
    ops.heroIdOfAgent = [](u32 agent) { return agent % 37 + 1; };
    ops.agentLive = [](u32) { return u32(Small(2)); };
    ops.actionKey = [](u32) { return Small(2) ? TextEncodeId(9) : nullptr; };
    // The commands from here on do nothing, so a click or a change cannot send a request to the
    // client.
    ops.selectAgent = [](u32) {};
    ops.removeMember = [](u32) {};
    ops.kickHero = [](u32) {};
    ops.withdrawRequest = [](u32) {};
    ops.kickPlayer = [](u32) {};
    ops.leaveParty = [] {};
    ops.setMode = [](u32) {};
    ops.acceptRequest = [](u32) {};
    ops.declineRequest = [](u32) {};
    ops.sendReady = [](u32) {};
    ops.addHero = [](u32) {};
    PtPartySetOps(&ops);
    static PtEntryOps entry;
    entry = *PtEntryDefaultOps();
    entry.instanceType = [] { return u32(Small(3) == 0); };
    entry.observing = [] { return 0u; };
    entry.mapFlags = [] { return Small(4) ? 0u : 1u << 26; };
    entry.heroCount = [](u32) { return 0u; };
    entry.hero = [](u32, u32) -> const PyCliHeroEntry* { return nullptr; };
    entry.playerCount = [](u32) { return u32(g_players.size()); };
    // An index past the end gives null, so a caller that trusts one of the random counts meets a
    // missing entry and not a bad read.
    entry.player = [](u32, u32 i) -> const PyCliPlayerEntry* { return i < g_players.size() ? &g_players[i] : nullptr; };
    entry.henchmanCount = [](u32) { return u32(g_henchmen.size()); };
    entry.henchman = [](u32, u32 i) -> const PyCliHenchmanEntry* {
        return i < g_henchmen.size() ? &g_henchmen[i] : nullptr;
    };
    // The cursor moves on with each entry handed out, and null ends the walk.
    entry.heroDataNext = [](u32* cursor) -> const HeroData* {
        return *cursor < g_pool.size() ? &g_pool[(*cursor)++] : nullptr;
    };
    entry.heroAgentCount = [] { return AnyWord(); };
    entry.heroSlots = [] { return AnyWord(); };
    entry.partySize = [](u32) { return AnyWord(); };
    entry.maxPartySize = [] { return AnyWord(); };
    // Agents are players plus 100, and the next entry undoes it: player 3 is agent 103, in line
    // with ownPlayer and ownAgent. Agents up to 100 have no player.
    entry.playerAgent = [](u32 player) { return player + 100; };
    entry.agentPlayer = [](u32 agent) { return agent > 100 ? agent - 100 : 0u; };
    entry.playerName = [](u32) { return Small(2) ? TextEncodeId(900) : nullptr; };
    entry.agentName = [](u32) { return Small(2) ? TextEncodeId(901) : nullptr; };
    entry.professions = [](u32) { return Small(2) ? TextEncodeId(902) : nullptr; };
    entry.petPosition = [](u32) { return Small(3) ? 0u : AnyWord(); };
    entry.minionCount = [](u32) { return u32(g_minions.size()); };
    entry.minion = [](u32, u32 i) -> const u32* { return i < g_minions.size() ? &g_minions[i] : nullptr; };
    entry.agentFlags = [](u32) { return Small(2) ? 0u : AnyWord(); };
    // Writes up to three words but never past max, and returns how many were written.
    entry.requests = [](bool, u32* out, u32 max) {
        u32 n = 0;
        for (u32 k = Small(4); k && n < max; --k)
            out[n++] = AnyWord();
        return n;
    };
    PtEntrySetOps(&entry);
}

void RandomTeams() {
    g_teams.clear();
    // Up to five draws; the set merges equal keys, so there may be fewer teams, or none.
    for (u32 k = Small(6); k; --k)
        g_teams.insert(AnyWord());
    // Replaces the whole list, so pointers given out by the minion entry are good only until the
    // next call.
    g_minions.assign(Small(4), 0);
    for (u32& m : g_minions)
        m = AnyWord();
}

// A key counts as present when it is in g_teams, and the rosters run their real procedure.
const PtPartiesNeighbours kParties{[](u32 key) { return u32(g_teams.count(key)); }, [] {}, PtRosterProc};

// Reads the reader directly, unlike Small, so it may only be called while an input is running. The
// width can come out as 0.
FrHandle OpenHud() {
    const FrHandle h = FrFrameCreate(g_parent, 0, 87, PtObservedPartiesHudProc, 0, nullptr);
    if (h && FrFrameIsValid(h))
        FrFrameSetRect(h, {float(g_r->Byte() * 4), float(g_r->Byte() * 4)}, {float(g_r->Byte() * 3), 300});
    return h;
}

FrHandle OpenMinions() {
    return FrFrameCreate(g_parent, 0x20, 45, PtMinionWindowProc, 0, u"PartyMinions");
}

constexpr u32 kChanges[] = {0x10000118, 0x10000119, 0x1000011A, 0x1000011B, 0x1000011C,
                            0x10000120, 0x10000125, 0x1000012F};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    // Runs for the first input only and before g_r is set, so any scripted answer asked for during
    // the setup draws on no input.
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        Scripted();
        PtPartiesSetNeighbours(&kParties);
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    // The teams are drawn before the frames are opened, so the displays are created against this
    // input's table.
    RandomTeams();
    FrHandle frames[3] = {OpenHud(), OpenHud(), OpenMinions()};
    // The cap of 300 steps bounds the time one long input can take.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        const u32 k = Small(3);
        // A reference, so that case 7 can put a new frame into the same slot.
        FrHandle& f = frames[k];
        // Worked out anew at each step, since a frame can be gone after an earlier message or
        // close.
        const bool live = f && FrFrameIsValid(f);
        switch (r.Byte() % 9) {
        case 0: RandomTeams(); break;
        case 1: {  // a party list: random keys, a count beyond them or none
            std::vector<u32> keys(Small(8));
            // Mostly keys from the team table, so that lists often name real teams; the rest are
            // arbitrary words, and repeats are allowed.
            for (u32& key : keys)
                key = Small(3) && !g_teams.empty() ? *std::next(g_teams.begin(), Small(u32(g_teams.size()))) : AnyWord();
            const ObserverRanking ranking{u32(keys.size()), keys.data()};
            // A count of 1 to 4 with no keys behind it, to see that the count alone is not
            // trusted.
            const ObserverRanking broken{1 + Small(4), nullptr};
            const u32 shape = Small(8);
            // One time in eight there is no payload, one in eight the broken one, and otherwise
            // the list.
            FrMsgBroadcast(CH_OBSERVER_EVENT, shape == 0 ? 0 : shape == 1 ? FrParam(&broken) : FrParam(&ranking), 0);
            break;
        }
        case 2: FrMsgBroadcast(PT_PARTIES_SHOW, 0, 0); break;
        case 3: {  // a party change with a payload of its shape, or none
            const u32 code = kChanges[Small(std::size(kChanges))];
            const PyCliPlayerEntry player{AnyWord(), AnyWord(), AnyWord()};
            const PyCliHenchmanEntry henchman{AnyWord(), {}, AnyWord(), AnyWord()};
            const PyCliHeroEntry hero{AnyWord(), AnyWord(), AnyWord(), 0, 0, AnyWord()};
            // The record's type has to fit the code, because the receiver reads it by the code:
            // henchman, hero, or player for the rest.
            const void* record = code == 0x10000118 ? static_cast<const void*>(&henchman)
                                 : code == 0x1000011B ? static_cast<const void*>(&hero)
                                                      : static_cast<const void*>(&player);
            const PyCliEntryEvent entry{AnyWord(), Small(4) ? record : nullptr};
            const u32 words[4] = {AnyWord(), AnyWord(), AnyWord(), AnyWord()};
            // These three codes point to an entry event; the others get four plain words.
            const bool carriesEntry = code == 0x10000118 || code == 0x1000011B || code == 0x10000120;
            FrMsgBroadcast(code, Small(3) == 0 ? 0 : carriesEntry ? FrParam(&entry) : FrParam(words), 0);
            break;
        }
        case 4: {  // minions come and go
            const u32 agent = AnyWord();
            if (Small(2)) {
                // The party is 0 two times in three, and one time in four the agent pointer is
                // null.
                const PyCliEntryEvent e{Small(3) ? 0 : AnyWord(), Small(4) ? &agent : nullptr};
                FrMsgBroadcast(PYCLI_EVENT_MINION_ADDED, Small(8) ? FrParam(&e) : 0, 0);
            } else {
                const u32 w[2] = {Small(3) ? 0 : AnyWord(), agent};
                FrMsgBroadcast(PYCLI_EVENT_MINION_REMOVED, Small(8) ? FrParam(w) : 0, 0);
            }
            break;
        }
        case 5: {  // the pointer over a panel, one of its rosters, or elsewhere
            // The parent stands for a place outside the displays, and is kept when the chosen
            // frame is gone, is the minion window or has no panel.
            FrHandle over = g_parent;
            if (live && k < 2)
                if (const FrHandle panel = FrFrameGetChild(f, PT_PARTIES_PANEL))
                    over = Small(2) ? panel : FrFrameGetRelative(panel, 1, 0);
            // One time in four the pointer is over no frame at all.
            const FrHoverChange c{Small(4) ? over : 0, 0};
            FrMsgBroadcastInternal(FR_MSG_HOVER_CHANGED, FrParam(&c), 0);
            break;
        }
        case 6:
            if (live) {
                FrFrameSetRect(f, {float(r.Byte() * 5), float(r.Byte() * 4)}, {float(r.Byte() * 4), float(r.Byte() * 3)});
                FrRectRelayoutPass();
            }
            break;
        case 7:
            // Closing and destroying are tried equally often. Either way the slot gets a fresh
            // frame, also when the old one was already gone.
            if (live && Small(2))
                FrFrameClose(f);
            else if (live)
                FrFrameDestroy(f);
            f = k < 2 ? OpenHud() : OpenMinions();
            break;
        case 8:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // Frames can have gone during the steps, so the handles are tested before they are destroyed.
    for (FrHandle f : frames)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrContentTick(0);
    // r ends with this call, and g_r must not point at it when a callback runs later; Small then
    // answers 0.
    g_r = nullptr;
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // The fixed seed gives the same four seeds of 900 bytes on every run.
    std::mt19937 g(144);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(900, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
