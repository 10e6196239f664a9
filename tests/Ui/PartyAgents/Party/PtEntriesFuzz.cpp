// Player, henchman and request-party entries and the party buttons, all
// live, fed the party change set, the hero-data codes, assist changes,
// presence and ready changes with random payloads (records of the kind
// each code carries, words or none), random selections, bar and button
// notifications and placements, with entries destroyed and made again; the
// formation (with its invitation bar's roster) lives among them and gets
// clicks, typed names and mission choices. Nothing may crash or assert,
// every used hero slot of a player entry has its hero entry, and each of a
// roster's counts equals the size of its list.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Client/Char/ChCliHero.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/PartyAgents/Party/PtButtons.h"
#include "Ui/PartyAgents/Party/PtEntries.h"
#include "Ui/PartyAgents/Party/PtFormation.h"
#include "Ui/PartyAgents/Party/PtRoster.h"
#include "Ui/PartyAgents/Party/PtUtil.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"

namespace {

// Random bytes drive every choice here: LLVMFuzzerTestOneInput puts its reader in g_r, and both
// the step loop and the scripted hooks draw from it through Small and AnyWord. Scripted installs
// the hooks once, and RandomParty refills the globals that many of them read. Each run makes one
// frame per Kind, then repeats one of eight steps on a randomly picked frame, such as Broadcast, a
// selection or a remake. CheckSlots and CheckCounts run after each step, so a failure shows up at
// the step that caused it. The order of draws matters, since one more or one fewer draw changes
// the meaning of all the bytes that follow.
FakeFileLayer g_files;
FrHandle g_parent = 0;
// Points at the reader on the stack of the current run, and is null between runs and during the
// one-time startup. The hooks outlive a run, so it has to be cleared before that reader goes away.
FuzzReader* g_r = nullptr;

// Takes one byte modulo n, so n must not be zero and the result never exceeds 255. Without a
// reader it gives 0 and consumes nothing, which keeps the hooks callable during startup.
u32 Small(u32 n) {
    return g_r ? g_r->Byte() % n : 0;
}
// Two times in three this is a small word from 0 to 9; otherwise it is one of eight edge values
// around zero, the 16-bit limit, the sign bit and the 32-bit limit. Each call costs two bytes.
u32 AnyWord() {
    static const u32 kOdd[] = {0, 1, 3, 0xFFFF, 0xFFFE, 0x10000, 0xFFFFFFFF, 0x80000000};
    return Small(3) ? Small(10) : kOdd[Small(8)];
}

// The hooks return pointers straight into these vectors. RandomParty reassigns them, so a pointer
// got from a hook is good only until the next RandomParty.
std::vector<PyCliPlayerEntry> g_players;
std::vector<PyCliHeroEntry> g_heroes;
std::vector<PyCliHenchmanEntry> g_henchmen;
std::vector<HeroData> g_pool;
std::vector<u32> g_minions;
PtMapRules g_rules{1, 0, 8};
bool g_outpost = false;

// Each table starts as a copy of the defaults, so a hook not replaced below keeps its default. The
// tables are static because their addresses are handed to the setters and must stay good after the
// return. The lambdas capture nothing, so whatever they vary on comes from the globals or the
// reader.
void Scripted() {
    static PtPartyOps ops;
    ops = *PtPartyDefaultOps();
    // Player 3 and agent 103 agree with the playerAgent hooks below, which add 100 to a player id.
    // RandomParty and Broadcast often draw ids from 3 to 5, so the own player comes up regularly.
    ops.ownPlayer = [] { return 3u; };
    ops.ownAgent = [] { return 103u; };
    ops.isLeader = [] { return u32(Small(2)); };
    ops.entryPending = [] { return u32(Small(4) == 0); };
    ops.partyMode = [] { return u32(Small(2)); };
    // The count is drawn afresh on each call and has no tie to g_players, so the callers meet
    // counts that disagree with the lists and with their own previous answer.
    ops.memberCount = [] { return AnyWord(); };
    ops.ownReady = [] { return u32(Small(2)); };
    ops.assistRecord = []() -> const PyCliPlayerEntry* { return g_players.empty() || Small(2) ? nullptr : &g_players[0]; };
    // Fixed for a given agent and always within 1 to 37; agent 41 gives 41 % 37 + 1 = 5.
    ops.heroIdOfAgent = [](u32 agent) { return agent % 37 + 1; };
    ops.agentLive = [](u32) { return u32(Small(2)); };
    ops.actionKey = [](u32) { return Small(2) ? TextEncodeId(9) : nullptr; };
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
    // One call in four sets bit 26 alone; the others return no flags.
    entry.mapFlags = [] { return Small(4) ? 0u : 1u << 26; };
    entry.heroCount = [](u32) { return u32(g_heroes.size()); };
    entry.hero = [](u32, u32 i) -> const PyCliHeroEntry* { return i < g_heroes.size() ? &g_heroes[i] : nullptr; };
    entry.playerCount = [](u32) { return u32(g_players.size()); };
    entry.player = [](u32, u32 i) -> const PyCliPlayerEntry* { return i < g_players.size() ? &g_players[i] : nullptr; };
    entry.henchmanCount = [](u32) { return u32(g_henchmen.size()); };
    entry.henchman = [](u32, u32 i) -> const PyCliHenchmanEntry* {
        return i < g_henchmen.size() ? &g_henchmen[i] : nullptr;
    };
    // Hands out the record at the cursor and moves the cursor on. With two records and a cursor of
    // 0 it returns the first, then the second, then null with the cursor left at 2, so a loop
    // until null ends.
    entry.heroDataNext = [](u32* cursor) -> const HeroData* {
        return *cursor < g_pool.size() ? &g_pool[(*cursor)++] : nullptr;
    };
    entry.heroAgentCount = [] { return AnyWord(); };
    entry.heroSlots = [] { return AnyWord(); };
    entry.partySize = [](u32) { return AnyWord(); };
    entry.maxPartySize = [] { return AnyWord(); };
    entry.playerAgent = [](u32 player) { return player + 100; };
    // Undoes playerAgent: agent 103 gives player 3. Agents of 100 and below, which include the
    // heroes and minions drawn from 40 or 80 up, give 0 instead of wrapping below zero.
    entry.agentPlayer = [](u32 agent) { return agent > 100 ? agent - 100 : 0u; };
    entry.playerName = [](u32) { return Small(2) ? TextEncodeId(900) : nullptr; };
    entry.agentName = [](u32) { return Small(2) ? TextEncodeId(901) : nullptr; };
    entry.professions = [](u32) { return Small(2) ? TextEncodeId(902) : nullptr; };
    entry.petPosition = [](u32) { return Small(3) ? 0u : AnyWord(); };
    entry.minionCount = [](u32) { return u32(g_minions.size()); };
    entry.minion = [](u32, u32 i) -> const u32* { return i < g_minions.size() ? &g_minions[i] : nullptr; };
    entry.agentFlags = [](u32) { return Small(2) ? 0u : AnyWord(); };
    // Writes up to three words and stops at max, so the buffer is never overrun. The ids may be
    // zero or repeat, and the list can differ on each call.
    entry.requests = [](bool, u32* out, u32 max) {
        u32 n = 0;
        for (u32 k = Small(4); k && n < max; --k)
            out[n++] = AnyWord();
        return n;
    };
    PtEntrySetOps(&entry);
    static PtFormationOps form;
    form = *PtFormationDefaultOps();
    form.rules = [] { return g_rules; };
    form.battleOutpost = [] { return g_outpost; };
    form.enterButton = [] { return Small(4) != 0; };
    form.formationMap = [] { return Small(4) != 0; };
    form.partySize = [] { return AnyWord(); };
    form.minPartySize = [] { return AnyWord(); };
    form.mapName = [] { return Small(2) ? TextEncodeId(903) : nullptr; };
    form.queued = [] { return u32(Small(2)); };
    form.searchAvailable = [] { return 0u; };
    form.modeAvailable = [] { return u32(Small(2)); };
    form.battleStart = [] {};
    form.battleStop = [] {};
    form.requestChoice = [] {};
    form.cancelEntry = [] {};
    form.joinEvent = [](u32) {};
    form.enterMission = [](u32) {};
    form.enterMap = [](u32, u32) {};
    // Gives 0, 700, 1400 or 2100 at random, so the time can stand still or run backwards between
    // two calls.
    form.now = [] { return Small(4) * 700u; };
    form.target = [] { return Small(2) ? 0u : AnyWord(); };
    // The player is written even when the answer is false, so the out value alone does not tell
    // whether there is a candidate.
    form.candidate = [](u32 agent, u32* player) {
        *player = agent > 100 ? agent - 100 : 0u;
        return Small(2) != 0;
    };
    form.playerAgent = [](u32 player) { return player + 100; };
    form.agentName = [](u32) { return Small(2) ? TextEncodeId(901) : nullptr; };
    form.playerName = [](u32) { return Small(2) ? TextEncodeId(900) : nullptr; };
    form.inviteRoom = [] { return u32(Small(2)); };
    form.inviteName = [](const char16_t*) {};
    form.inviteAgent = [](u32) {};
    form.invitePlayer = [](u32) {};
    PtFormationSetOps(&form);
}

// Changes only the data behind the hooks and sends no message, so live frames find a different
// party the next time they ask. There is always at least one player, while the other lists can be
// empty.
void RandomParty() {
    g_players.assign(1 + Small(4), PyCliPlayerEntry{});
    // Two times in three the id is 3, 4 or 5, which makes the own player and duplicate ids common;
    // otherwise it is any word, zero included.
    for (auto& p : g_players)
        p = PyCliPlayerEntry{Small(3) ? 3 + Small(3) : AnyWord(), AnyWord(), AnyWord()};
    g_heroes.assign(Small(10), PyCliHeroEntry{});
    // Adding 40 half the time moves small agent ids into 40 to 49, which overlaps the hero ids
    // Broadcast uses. The sum wraps on the large words: 0xFFFFFFFF + 40 is 39.
    for (auto& h : g_heroes)
        h = PyCliHeroEntry{AnyWord() + 40 * Small(2), 3 + Small(3), AnyWord(), 0, 0, 0};
    g_henchmen.assign(Small(4), PyCliHenchmanEntry{});
    // The modulo followed by the 1 keeps the agent within 1 to 0xFFFF, never zero: 0xFFFF gives 0
    // + 1 = 1.
    for (auto& h : g_henchmen)
        h.agent = 1 + AnyWord() % 0xFFFF;
    g_minions.assign(Small(4), 0);
    // Ids from 80 to 85 can repeat in the list, and they overlap both the agents of the kTeam
    // entry and the minion ids in Broadcast.
    for (u32& m : g_minions)
        m = 80 + Small(6);
    // The map table's kinds: a battle outpost is only ever of kind 4 or 15.
    static const u32 kMapKinds[] = {1, 4, 9, 15};
    g_rules = PtMapRules{kMapKinds[Small(4)], Small(2) ? 0u : AnyWord(), AnyWord()};
    g_outpost = (g_rules.kind == 4 || g_rules.kind == 15) && Small(2);
    g_pool.assign(Small(6), HeroData{});
    for (auto& d : g_pool) {
        d.hero = AnyWord() % 40;
        d.agent = Small(2) ? 0 : AnyWord();
        d.primary = AnyWord() % 12;
        d.secondary = AnyWord() % 12;
        d.level = AnyWord();
        d.flags = AnyWord();
        d.flag = Small(2);
        // Zeros fall at random places, so a name can be empty, end early or fill all
        // CH_HERO_NAME_CHARS characters without a terminator.
        for (u32 c = 0; c < CH_HERO_NAME_CHARS; ++c)
            d.name[c] = Small(2) ? u'a' + Small(26) : 0;
    }
}

// The values index the live array, with kKinds as its size. kMode has no case of its own in Make
// and is built by the default branch, so a new kind without a case would silently become a mode
// panel.
enum Kind : u32 { kPlayer, kOwnPlayer, kHenchman, kParty, kAction, kJoin, kMode, kTeam, kRoster, kRequests, kFormation, kKinds };

FrHandle Make(u32 kind) {
    switch (kind) {
    case kPlayer:
    case kOwnPlayer: {
        // Static, so its address stays good after the return. Both player kinds share this one
        // record, and making either of them again overwrites it.
        static PyCliPlayerEntry e;
        // kOwnPlayer gets id 3, the id the ownPlayer hook reports; kPlayer gets 4 or 5 and so is
        // never the own player.
        e = PyCliPlayerEntry{kind == kOwnPlayer ? 3u : 4 + Small(2), AnyWord(), AnyWord()};
        const PtEntryParam p{0, &e};
        return FrFrameCreate(g_parent, Small(2) ? 0x400 : 0, 1, PtPlayerProc, FrParam(&p), nullptr);
    }
    case kHenchman: {
        // Unlike the player's record this one is a local, so its address is good only while
        // FrFrameCreate runs.
        const PyCliHenchmanEntry e{1 + Small(9), {}, 0, 0};
        const PtEntryParam p{0, &e};
        return FrFrameCreate(g_parent, 0, 2, PtHenchmanProc, FrParam(&p), nullptr);
    }
    case kParty: return FrFrameCreate(g_parent, Small(2) ? PT_REQUEST_STYLE : 0, 3, PtPartyEntryProc, 1 + Small(3), nullptr);
    case kAction: return FrFrameCreate(g_parent, 0, 4, PtActionBtnProc, Small(4), nullptr);
    case kJoin: return FrFrameCreate(g_parent, 0, 5, PtJoinPanelProc, 0, nullptr);
    case kRoster: return FrFrameCreate(g_parent, Small(2) ? 0x4400 : 0, 8, PtRosterProc, Small(3) ? 0 : AnyWord(), nullptr);
    case kRequests: return FrFrameCreate(g_parent, PT_ROSTER_REQUEST_MODE, 9, PtRosterProc, 0, nullptr);
    case kFormation: return FrFrameCreate(g_parent, 0, 10, PtFormationProc, 0, nullptr);
    case kTeam: {
        // Agents from 80 to 83 are the same range Broadcast puts in the first word of its agent
        // codes, so those messages often hit this entry.
        static u32 agent;
        agent = 80 + Small(4);
        const PtEntryParam p{0, &agent};
        return FrFrameCreate(g_parent, 0, 7, PtTeamAgentProc, FrParam(&p), nullptr);
    }
    default: return FrFrameCreate(g_parent, 0, 6, PtModePanelProc, 0, nullptr);
    }
}

constexpr u32 kCodes[] = {0x10000118, 0x10000119, 0x1000011A, 0x1000011B, 0x1000011C, 0x10000120, 0x10000125,
                          0x1000012F, 0x10000038, 0x10000039, 0x1000003B, 0x1000003C, 0x1000003D, 0x10000112,
                          0x10000121, 0x10000123, 0x10000126, 0x10000127, 0x1000011F, 0x10000117, 0x10000020,
                          0x1000017F, 0x10000180, 0x10000181, 0x10000049, 0x100001A2, 0x100001A9, 0x100001AC,
                          0x1000011D, 0x1000011E, 0x1000012E, 0x10000138, 0x10000139, 0x10000115,
                          0x10000116, 0x100001A0, 0x10000137, 0x1000012B};

// Draws all the candidate payloads first, then picks the one the code calls for. Record codes
// travel as a PyCliEntryEvent, the rest as an array of four words, and either sort may go out with
// a null parameter instead.
void Broadcast() {
    const u32 code = kCodes[Small(std::size(kCodes))];
    const u32 party = Small(3) ? 0 : AnyWord();
    const PyCliPlayerEntry player{Small(2) ? 3 + Small(3) : AnyWord(), AnyWord(), AnyWord()};
    const PyCliHeroEntry hero{Small(2) ? 40 + Small(12) : AnyWord(), 3 + Small(3), AnyWord(), 0, 0, 0};
    const PyCliHenchmanEntry henchman{AnyWord(), {}, 0, 0};
    const u32 minion = Small(2) ? 80 + Small(6) : AnyWord();
    const void* record = nullptr;
    if (code == 0x1000011B)
        record = &hero;
    else if (code == 0x10000118)
        record = &henchman;
    else if (code == 0x10000138)
        record = &minion;
    else if (code == 0x10000120 || (code >= 0x10000121 && code <= 0x10000126))
        record = &player;
    // One time in five the record is dropped. The test further down then sends no parameter at
    // all, so an event with a null entry inside is never broadcast.
    const PyCliEntryEvent entry{party, Small(5) ? record : nullptr};
    u32 words[4] = {party, Small(2) ? 40 + Small(12) : AnyWord(), 3 + Small(3), AnyWord()};
    // For these codes the first word is an agent from 80 to 83 instead of a party. In the table
    // that means 0x10000049, 0x100001A2, 0x100001A9 and 0x100001AC, while 0x100001A0 stays below
    // the limit and keeps the party.
    if (code == 0x10000049 || code >= 0x100001A2)
        words[0] = 80 + Small(4);
    if (code == 0x10000139)
        words[1] = 80 + Small(6);
    if (code == 0x1000012E)
        words[1] = Small(5);
    // The comma joins both assignments under the one condition. The first word becomes a player
    // from 3 to 5, and the third another such player or 0.
    if (code == 0x10000112)
        words[0] = 3 + Small(3), words[2] = Small(2) ? 3 + Small(3) : 0;
    if (code == 0x10000137) {  // the server's answer to a request, text or none
        const PyCliResultEvent result{AnyWord(), AnyWord(), Small(2) ? TextEncodeId(904) : nullptr, nullptr};
        FrMsgBroadcast(code, Small(5) ? FrParam(&result) : 0, 0);
        return;
    }
    if (code == 0x1000012B) {  // the mission lists themselves go to the window, not here
        FrMsgBroadcast(code, 0, 0);
        return;
    }
    // A code with its record sends the event. A code whose record was dropped sends null without
    // drawing another byte, because the record test comes first. A word code sends null one time
    // in four and otherwise the words.
    if (record && entry.entry)
        FrMsgBroadcast(code, FrParam(&entry), 0);
    else if (record || Small(4) == 0)
        FrMsgBroadcast(code, 0, 0);
    else {
        // Two codes get a writable word as their second parameter for a receiver's answer. The
        // answer is ignored here; the word only has to exist.
        u32 out = 0;
        FrMsgBroadcast(code, FrParam(words), code == 0x100001A2 || code == 0x10000180 ? FrParam(&out) : 0);
    }
}

// A slot holding 0 is unused. For any other agent the child id must be the agent plus
// PT_PLAYER_HERO_BASE, so a slot with 41 needs the child 41 + PT_PLAYER_HERO_BASE. A hero child
// that no slot names is not noticed.
void CheckSlots(FrHandle player) {
    for (u32 slot = 0; slot < PT_HERO_SLOTS; ++slot) {
        const u32 agent = PtPlayerHeroSlot(player, slot);
        if (agent)
            FuzzCheck(FrFrameGetChild(player, agent + PT_PLAYER_HERO_BASE) != 0);
    }
}

// The formation's roster sits in its invitation bar's view.
FrHandle FormationRoster(FrHandle formation) {
    const FrHandle bar = FrFrameGetChild(formation, PT_FORM_ROSTER);
    const FrHandle view = bar ? FrFrameGetChild(bar, PT_INVBAR_VIEW) : 0;
    // Stays 0 when the bar or the view is absent, which CheckCounts accepts as nothing to check.
    FrHandle roster = 0;
    if (view)
        FrFrameSend(view, CTL_VIEW_MSG_GET_CONTENT, 0, FrParam(&roster));
    return roster;
}

// Walks from the first item, each time asking for the one after the last id, until no item comes
// back. This counts the real frames, independently of the number the roster reports.
u32 ListSize(FrHandle list) {
    u32 n = 0;
    u32 id = 0;
    FrHandle item = 0;
    for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
         CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
        ++n;
    return n;
}

void CheckCounts(FrHandle roster) {
    if (!roster || !FrFrameIsValid(roster))
        return;
    // Pairs the selection kind PtRosterCount takes with the child id of the matching list.
    static const u32 kLists[][2] = {{PT_SEL_PLAYER, PT_ROSTER_PLAYERS},
                                    {PT_SEL_HENCHMAN, PT_ROSTER_HENCHMEN},
                                    {PT_SEL_JOIN_REQUEST, PT_ROSTER_JOIN},
                                    {PT_SEL_OWN_REQUEST, PT_ROSTER_OWN_REQUESTS}};
    u32 total = 0;
    for (const auto& [kind, id] : kLists) {
        // A list that was never made counts as empty, so the roster has to report 0 for it.
        const FrHandle list = FrFrameGetChild(roster, id);
        const u32 size = list ? ListSize(list) : 0;
        FuzzCheck(PtRosterCount(roster, kind) == size);
        total += size;
    }
    // The total must be the sum of the four lists: two players and one henchman with no requests
    // give 3.
    FuzzCheck(PtRosterCount(roster, PT_ROSTER_TOTAL) == total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    // Startup happens once per process, and the frame system, hooks and parent serve all later
    // inputs. g_r is still null here, so a hook called during startup draws zeros.
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        Scripted();
        g_parent = gmfuzz::MakeParent();
        started = true;
    }
    FuzzReader r{data, size};
    g_r = &r;
    // Has to come before the frames are made; otherwise they would start from the party the
    // previous input left behind and the run could not be repeated from its bytes alone.
    RandomParty();
    FrHandle live[kKinds] = {};
    for (u32 k = 0; k < kKinds; ++k)
        live[k] = Make(k);
    // Ends with the input or after 300 steps, which bounds the time a long input can take.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        const u32 k = Small(kKinds);
        // A reference, so the handle made in case 5 lands back in live. The validity test is
        // needed because a frame may have gone since it was stored.
        FrHandle& any = live[k];
        const bool valid = any && FrFrameIsValid(any);
        switch (r.Byte() % 8) {
        case 0:
        case 1: Broadcast(); break;
        case 2:
            if (valid) {  // the roster's selection
                // Selections come from the entries: never a zero id.
                const PtSelection s{Small(11), Small(2), Small(2) ? PtPackIds(3 + Small(3), 40 + Small(12)) : 1 + AnyWord() % 0xFFFE};
                // The action button takes its target through a message of its own; the other kinds
                // get the same record as a selection.
                FrFrameSend(any, k == kAction ? PT_ACTION_MSG_TARGET : PT_ENTRY_MSG_SELECT, FrParam(&s), 0);
            }
            break;
        case 3:
            if (valid && (k == kRoster || k == kRequests)) {  // a bar inside a roster's entry is clicked
                const FrHandle list = FrFrameGetChild(any, Small(6));
                FrHandle item = 0;
                u32 id = 0;
                if (list && !CtlFrameListIsEmpty(list))
                    CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
                if (item)
                    if (const FrHandle bar = FrFrameGetChild(item, 0))
                        FrFrameNotifyParent(bar, 6, Small(2), 0);
            } else if (valid) {  // a child notifies: bars, menus, buttons, lists
                const u32 ids[] = {0, 1, 2, 3, 40 + Small(12) + PT_PLAYER_HERO_BASE};
                FrHandle child = FrFrameGetChild(any, ids[Small(5)]);
                // Half the time this goes one level deeper, so the notification can also start
                // from a grandchild, and child may no longer be a direct child of the frame.
                if (child && Small(2))
                    if (const FrHandle inner = FrFrameGetChild(child, Small(2)))
                        child = inner;
                FrHandle menuButton = 0;
                // The parent is compared as well as the id, because the step above may have moved
                // to an inner frame that happens to carry the same id.
                if (child && (k == kPlayer || k == kOwnPlayer) && FrFrameGetId(child) == PT_PLAYER_READY &&
                    FrFrameGetParent(child) == any && Small(2))
                    FrFrameSend(child, UI_DROPMENU_MSG_GET_BUTTON, FrParam(&menuButton), 0);
                if (menuButton) {  // the ready menu's button pressed
                    const FrMouseMsg press{0, 0, 1, 1, 1, 1, 0};
                    FrMsgSendTop(FrHandleToRecord(menuButton), FR_MSG_MOUSE_DOWN, FrParam(&press), 0);
                } else if (child && k != kMode) {
                    // The ready menu says it opened only with its popup up.
                    const bool menu = FrFrameGetId(child) == PT_PLAYER_READY && FrFrameGetParent(child) == any;
                    const u32 code = menu ? 7 : 6 + Small(3);
                    // Code 7 from the ready menu carries 1 or 2 as its choice; every other case
                    // gets 0 to 3.
                    const u32 first = code == 7 && FrFrameGetId(child) == PT_PLAYER_READY ? 1 + Small(2) : Small(4);
                    const PtSelection s{3, 1, PtPackIds(3, 41)};
                    // Code 7 from a hero entry carries a pointer to a selection where the others
                    // carry a plain number, so the id decides which form is sent.
                    FrFrameNotifyParent(child, code, code == 7 && FrFrameGetId(child) >= PT_PLAYER_HERO_BASE ? FrParam(&s) : first, 0);
                }
            }
            break;
        case 4:
            if (valid) {
                // The position reaches 1785 by 1020 and the size 510 by 255, zero included, so
                // empty frames and frames far to the side are laid out too.
                FrFrameSetRect(any, {float(r.Byte() * 7), float(r.Byte() * 4)}, {float(r.Byte() * 2), float(r.Byte())});
                FrRectRelayoutPass();
            }
            break;
        case 5:
            // The frame is made anew even when the old one is already gone, so a kind that has
            // died comes back.
            if (valid)
                FrFrameDestroy(any);
            any = Make(k);
            break;
        case 6:
            // The click is sent only while the button is shown. Any frame that takes neither of
            // the first two branches has an even chance of replacing the party data instead, with
            // no message to the entries.
            if (valid && k == kAction && FrFrameIsShown(any))
                FrFrameSend(any, PT_ACTION_MSG_CLICK, 0, 0);
            else if (valid && k == kFormation && Small(2)) {  // a mission map chosen, or the window holds
                const PtEnterMapRecord m{Small(2) ? Small(900) : AnyWord(), AnyWord()};
                if (Small(2))
                    FrFrameSend(any, PT_FORM_MSG_ENTER_MAP, Small(5) ? FrParam(&m) : 0, 0);
                else
                    FrFrameSend(any, PT_FORM_MSG_HOLD, Small(2), 0);
            } else if (Small(2))
                RandomParty();
            break;
        case 7: FrContentTick(0); break;
        }
        for (u32 p : {kPlayer, kOwnPlayer})
            if (live[p] && FrFrameIsValid(live[p]))
                CheckSlots(live[p]);
        for (u32 p : {kRoster, kRequests})
            CheckCounts(live[p]);
        if (live[kFormation] && FrFrameIsValid(live[kFormation]))
            CheckCounts(FormationRoster(live[kFormation]));
    }
    // The remaining frames go before g_r is cleared, so hooks called while they are destroyed, or
    // in the tick after, still have their reader.
    for (FrHandle f : live)
        if (f && FrFrameIsValid(f))
            FrFrameDestroy(f);
    FrContentTick(0);
    g_r = nullptr;
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // A fixed seed gives the same four inputs of 900 bytes every time, since the standard defines
    // the sequence of mt19937.
    std::mt19937 g(142);
    for (u32 k = 0; k < 4; ++k) {
        std::string s(900, 0);
        for (char& c : s)
            c = char(g() & 0xFF);
        seeds->push_back(s);
    }
}
