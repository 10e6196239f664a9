// The party table: parties by index from one node pool, the own and the
// staging party, the invitation lists, battles, state flags, the lock count
// and the recent list; the accessors and what the character client feeds.
#include <algorithm>
#include <cstring>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"

using PartyClient::Party;

namespace pycli {

// Asserts that the slot holds a context, so the functions below use the result without a null
// check of their own; none of them may run before the context has been created.
PyCliContext* Ctx() {
    PyCliContext* c = PyCliGetContext();
    ASSERT(c);
    return c;
}

// Null stands for no such party, whether n lies past the array, its slot is empty or there is no
// own party yet, and callers test for it. The own party also sits in parties under its real index:
// when that is 5, Resolve(0) and Resolve(5) give the same object.
Party* Resolve(u32 n) {
    PyCliPartyTable& t = Ctx()->table;
    if (n == 0)
        return t.own;
    return n < t.parties.Count() ? t.parties[n] : nullptr;
}

Party* NewParty(u32 index) {
    PyCliPartyTable& t = Ctx()->table;
    auto* p = static_cast<Party*>(PoolAlloc(&t.pool, sizeof(Party), TL_FILE));
    // The parentheses matter: Party declares no constructor, so this form zeroes it first, and
    // value and dirty start at 0 whatever the pool node held before.
    new (p) Party();
    p->index = index;
    p->players.SetChunk(21);
    p->henchmen.SetChunk(4);
    p->heroes.SetChunk(10);
    p->minions.SetChunk(64);
    p->refs.SetChunk(21);
    p->agentIndex.SetChunk(32);
    p->playerIndex.SetChunk(32);
    return p;
}

void FreeParty(Party* p) {
    if (!p)
        return;
    PyCliPartyTable& t = Ctx()->table;
    // The record was built by placement new, so its destructor has to be called by hand before the
    // node goes back to the pool.
    p->~Party();  // leaves its list
    PoolFree(&t.pool, p);
}

// Gives the number that game events carry for a party, the reverse of Resolve: 0 for the own
// party, else the table index.
u32 Star(const Party* p) {
    return p == Ctx()->table.own ? 0 : p->index;
}

void RaiseLock() {
    PyCliPartyTable& t = Ctx()->table;
    // A running battle and a server state can hold the lock at the same time, so the event goes
    // out on the step from 0 to 1 and not on later raises.
    if (t.lockCount++ == 0)
        CliBroadcast(PYCLI_EVENT_LOCK, {1});
}

void LowerLock() {
    PyCliPartyTable& t = Ctx()->table;
    // An unmatched call is ignored; taking 1 from an unsigned 0 would wrap and leave the lock on.
    if (t.lockCount == 0)
        return;
    if (--t.lockCount == 0)
        CliBroadcast(PYCLI_EVENT_LOCK, {0});
}

void FreeBattles() {
    PyCliPartyTable& t = Ctx()->table;
    // The array holds bare pointers and owns what they point to, so the records go first.
    for (PyCliBattle* b : t.battles)
        MemFree(b);
    t.battles.Free();
}

}  // namespace pycli

using namespace pycli;

namespace {

// Rebuilds the flat member order and its two lookup indexes once a change has marked the party
// dirty. Each player is followed by the heroes that player owns, then come henchmen and minions.
// With players 7 and 9, hero agent 30 owned by 7 and henchman 40, refs hold 7, 30, 9, 40 at
// positions 0 to 3, agentIndex holds (30, 1), (40, 3) and playerIndex (7, 0), (9, 2). Code that
// changes a member array must set dirty, or lookups answer from the old order.
void RebuildIndex(Party* p) {
    if (!p->dirty)
        return;
    p->refs.Truncate(0);
    p->agentIndex.Truncate(0);
    p->playerIndex.Truncate(0);
    const u32 agents = p->heroes.Count() + p->henchmen.Count() + p->minions.Count();
    p->refs.Reserve(p->players.Count() + agents);
    p->agentIndex.Reserve(agents);
    p->playerIndex.Reserve(p->players.Count());
    auto add = [p](u32 kind, u32 key) {
        // Read before the push, so it is the slot the new entry lands in.
        const u32 position = p->refs.Count();
        p->refs.Push({position, kind, key});
        (kind == PYCLI_REF_PLAYER ? p->playerIndex : p->agentIndex).Push({key, position});
    };
    for (const PyCliPlayerEntry& player : p->players) {
        add(PYCLI_REF_PLAYER, player.player);
        // A hero whose owner is not among the players gets no position here and so is not found by
        // agent.
        for (const PyCliHeroEntry& hero : p->heroes)
            if (hero.owner == player.player)
                add(PYCLI_REF_AGENT, hero.agent);
    }
    for (const PyCliHenchmanEntry& h : p->henchmen)
        add(PYCLI_REF_AGENT, h.agent);
    for (u32 m : p->minions)
        add(PYCLI_REF_AGENT, m);
    auto byKey = [](const PyCliIndexEntry& a, const PyCliIndexEntry& b) { return a.key < b.key; };
    // Search halves its way through these arrays, so both must be ordered by key.
    std::sort(p->agentIndex.begin(), p->agentIndex.end(), byKey);
    std::sort(p->playerIndex.begin(), p->playerIndex.end(), byKey);
    p->dirty = 0;
}

// Looks a key up in the index that the member pointer selects, bringing it up to date first. The
// result points into refs and must not be kept across a change to the party.
const PyCliMemberRef* Search(Party* p, TArray<PyCliIndexEntry> Party::*index, u32 key) {
    if (!p)
        return nullptr;
    RebuildIndex(p);
    const TArray<PyCliIndexEntry>& ix = p->*index;
    const PyCliIndexEntry* at =
        std::lower_bound(ix.begin(), ix.end(), key, [](const PyCliIndexEntry& e, u32 k) { return e.key < k; });
    // lower_bound stops at the first key that is not smaller: with keys 30 and 40, a search for 35
    // lands on 40, so equality needs its own test.
    if (at == ix.end() || at->key != key)
        return nullptr;
    return &p->refs[at->position];
}

template <class T>
const T* Element(const TArray<T>* a, u32 i) {
    // The null test lets the accessors pass on a missing party as a null array.
    return a && i < a->Count() ? &(*a)[i] : nullptr;
}

// Takes a bit position, not a mask: 7 reads PYCLI_STATE_LEADER, which is 1u << 7.
u32 StateBit(u32 bit) {
    return (Ctx()->table.stateFlags >> bit) & 1;
}

// Empties the table for both the destructor and PyCliReset. own points at an entry of parties, so
// it is cleared and not freed, while staging stands outside the array and is freed separately.
// PoolFreeAll has to wait until the party destructors have run, since the parties live in its
// nodes. The lock count is zeroed directly, so no lock event goes out.
void ResetTable(PyCliPartyTable& t) {
    FreeParty(t.staging);
    t.staging = nullptr;
    for (Party* p : t.parties)
        if (p != nullptr)
            FreeParty(p);
    t.parties.Free();
    FreeBattles();
    t.lockCount = 0;
    t.own = nullptr;
    t.stateFlags = 0;
    t.serverState = 0;
    t.incoming.UnlinkAll();
    t.outgoing.UnlinkAll();
    t.incomingCount = t.outgoingCount = 0;
    PoolFreeAll(&t.pool);
    t.recent.Free();
}

}  // namespace

// ---------------------------------------------------------------------------
// Context

PyCliContext::PyCliContext() : flags(0) {
    table.battles.SetChunk(0);
    table.stateFlags = table.serverWord = 0;
    table.incomingCount = table.outgoingCount = table.lockCount = 0;
    table.parties.SetChunk(64);
    table.staging = table.own = nullptr;
    table.serverState = 0;
    table.recent.SetChunk(64);
    serverLists.values.SetChunk(64);
    serverLists.triples.SetChunk(21);
    search.ownEntry = 0;
    search.requestsTo.SetChunk(64);
    search.requestsFrom.SetChunk(64);
    search.entries.SetChunk(64);
}

PyCliContext::~PyCliContext() {
    for (PyCliSearchEntry* e : search.entries)
        MemFree(e);
    // FreeBattles finds the table through Ctx(), as FreeParty does, so the slot must still hold
    // this context while the destructor runs.
    ResetTable(table);
}

void* PyCliContext::operator new(size_t size) {
    return MEMALLOC(u32(size), MEM_FLAG_ZERO);
}

void PyCliContext::operator delete(void* p) {
    MemFree(p);
}

PyCliContext* PyCliGetContext() {
    return static_cast<PyCliContext*>(PropGetSlot(CLI_SLOT_PARTY));
}

void* PyCliContextCreate() {
    return new PyCliContext;
}

void PyCliContextDestroy(void* context) {
    // The slot deals in untyped pointers; without the cast back neither the destructor nor the
    // class's own operator delete would run.
    delete static_cast<PyCliContext*>(context);
}

void PyCliRegisterSlot() {
    CliRegisterSlot(CLI_SLOT_PARTY, PyCliContextCreate, PyCliContextDestroy);
}

void PyCliReset() {
    PyCliContext* c = Ctx();
    ResetTable(c->table);
    PyCliSearchReset();
    c->serverLists.values.Free();
    c->serverLists.triples.Free();
    // With bit 0 clear, the next PyCliRequestServerList asks the server again instead of
    // announcing the lists just emptied.
    c->flags = 0;
}

// ---------------------------------------------------------------------------
// Accessors

u32 PyCliGetOwnPartyId() {
    const Party* own = Ctx()->table.own;
    // This is the real table index, not the 0 that stands for the own party elsewhere; here 0
    // means there is none.
    return own ? own->index : 0;
}

const Party* PyCliGetParty(u32 n) {
    return Resolve(n);
}

u32 PyCliGetPartyPlayerCount(u32 n) {
    const Party* p = Resolve(n);
    return p ? p->players.Count() : 0;
}

const PyCliPlayerEntry* PyCliGetPartyPlayer(u32 n, u32 i) {
    const Party* p = Resolve(n);
    return Element(p ? &p->players : nullptr, i);
}

u32 PyCliGetHenchmanCount(u32 n) {
    const Party* p = Resolve(n);
    return p ? p->henchmen.Count() : 0;
}

const PyCliHenchmanEntry* PyCliGetHenchman(u32 n, u32 i) {
    const Party* p = Resolve(n);
    return Element(p ? &p->henchmen : nullptr, i);
}

u32 PyCliGetHeroCount(u32 n) {
    const Party* p = Resolve(n);
    return p ? p->heroes.Count() : 0;
}

const PyCliHeroEntry* PyCliGetHero(u32 n, u32 i) {
    const Party* p = Resolve(n);
    return Element(p ? &p->heroes : nullptr, i);
}

u32 PyCliGetMinionCount(u32 n) {
    const Party* p = Resolve(n);
    return p ? p->minions.Count() : 0;
}

const u32* PyCliGetMinion(u32 n, u32 i) {
    const Party* p = Resolve(n);
    return Element(p ? &p->minions : nullptr, i);
}

u32 PyCliGetPartyValue(u32 n) {
    const Party* p = Resolve(n);
    return p ? p->value : 0;
}

u32 PyCliFindPartyPlayer(u32 n, u32 player, u32* position) {
    // A miss leaves 0, which is also a valid position, so callers must go by the return value.
    if (position)
        *position = 0;
    const Party* p = Resolve(n);
    if (!p)
        return 0;
    for (u32 i = 0; i < p->players.Count(); ++i)
        if (p->players[i].player == player) {
            if (position)
                *position = i;
            return 1;
        }
    return 0;
}

u32 PyCliFindHenchman(u32 n, u32 agent, u32* position) {
    if (position)
        *position = 0;
    const Party* p = Resolve(n);
    if (!p)
        return 0;
    for (u32 i = 0; i < p->henchmen.Count(); ++i)
        if (p->henchmen[i].agent == agent) {
            if (position)
                *position = i;
            return 1;
        }
    return 0;
}

u32 PyCliFindHeroOwner(u32 n, u32 agent, u32* owner) {
    if (owner)
        *owner = 0;
    const Party* p = Resolve(n);
    if (!p)
        return 0;
    for (const PyCliHeroEntry& h : p->heroes)
        if (h.agent == agent) {
            if (owner)
                *owner = h.owner;
            return 1;
        }
    return 0;
}

const PyCliMemberRef* PyCliGetMemberRef(u32 n, u32 position) {
    Party* p = Resolve(n);
    if (!p)
        return nullptr;
    RebuildIndex(p);
    return Element(&p->refs, position);
}

const PyCliMemberRef* PyCliFindMemberByAgent(u32 n, u32 agent) {
    return Search(Resolve(n), &Party::agentIndex, agent);
}

const PyCliMemberRef* PyCliFindMemberByPlayer(u32 n, u32 player) {
    return Search(Resolve(n), &Party::playerIndex, player);
}

u32 PyCliIsPlayerInOutgoing(u32 player) {
    for (const Party* p : Ctx()->table.outgoing)
        for (const PyCliPlayerEntry& e : p->players)
            if (e.player == player)
                return 1;
    return 0;
}

const PyCliPlayerEntry* PyCliGetRecentPlayer(u32 i) {
    PyCliPartyTable& t = Ctx()->table;
    if (!t.own || i >= t.recent.Count())
        return nullptr;
    // The newest entry is last and i counts back from it: with 3 entries, i = 0 reads slot 2.
    const u32 position = t.recent[t.recent.Count() - 1 - i];
    return Element(&t.own->players, position);
}

// Sets a value in the own party and keeps in recent one position for each player whose value is
// nonzero, newest last. A nonzero value moves the player to the end. A zero value takes the player
// out, and if that was the newest, the event names the one now at the end: with positions [2, 5],
// clearing 5 announces the player at 2 and that value, with the cleared player third. Clearing an
// older one sends 0, 0 and the cleared player.
void PyCliSetPlayerValue(u32 player, u32 value) {
    PyCliPartyTable& t = Ctx()->table;
    u32 position = 0;
    if (!t.own || !PyCliFindPartyPlayer(0, player, &position))
        return;
    PyCliPlayerEntry& e = t.own->players[position];
    const u32 old = e.value;
    e.value = value;
    bool wasLast = false;
    if (old) {
        for (u32 i = 0; i < t.recent.Count(); ++i)
            if (t.recent[i] == position) {
                // Has to be decided before the delete, while the count still includes this entry.
                wasLast = i + 1 == t.recent.Count();
                t.recent.Delete(i);
                break;
            }
    }
    if (value) {
        t.recent.Push(position);
        CliBroadcast(PYCLI_EVENT_PLAYER_VALUE, {player, value, 0});
        return;
    }
    u32 words[2] = {0, 0};
    if (wasLast && t.recent.Count())
        if (const PyCliPlayerEntry* r = PyCliGetRecentPlayer(0)) {
            words[0] = r->player;
            words[1] = r->value;
        }
    CliBroadcast(PYCLI_EVENT_PLAYER_VALUE, {words[0], words[1], player});
}

void PyCliAddMinion(u32 n, u32 agent) {
    PyCliPartyTable& t = Ctx()->table;
    Party* p = Resolve(n);
    if (!p) {
        // Party numbers travel as 16 bits; a larger one would size the array.
        if (n > 0xFFFF) {
            LogPrintfA(2, "PyCliAddMinion: agent %u for party %u, beyond the party numbers", agent, n);
            return;
        }
        if (n == 0) {
            // No own party to add to; a party at index 0 would be unreachable.
            LogPrintfA(2, "PyCliAddMinion: agent %u for the own party, which does not exist", agent);
            return;
        }
        if (n >= t.parties.Count()) {
            const u32 old = t.parties.Count();
            // For n = 5 and 2 slots the array grows to 6, and slots 2 to 5 become null, which
            // Resolve reads as no party; slot 5 then gets the new one.
            t.parties.SetCount(n + 1);
            for (u32 i = old; i <= n; ++i)
                t.parties[i] = nullptr;
        }
        p = t.parties[n] = NewParty(n);
    }
    // An agent already listed causes neither an event nor a refresh.
    for (u32 m : p->minions)
        if (m == agent)
            return;
    const u32 count = p->minions.Push(agent);
    p->dirty = 1;
    const PyCliEntryEvent e{Star(p), &p->minions[count - 1]};
    FrMsgBroadcast(PYCLI_EVENT_MINION_ADDED, FrParam(&e), 0);
    PyCliNeighboursInUse().refreshAgent(agent);
}

void PyCliRemoveMinion(u32 n, u32 agent) {
    Party* p = Resolve(n);
    if (!p)
        return;
    for (u32 i = 0; i < p->minions.Count(); ++i)
        if (p->minions[i] == agent) {
            p->minions.Delete(i);
            p->dirty = 1;
            CliBroadcast(PYCLI_EVENT_MINION_REMOVED, {Star(p), agent});
            break;
        }
    // Runs even when the agent was not listed, though not for an unknown party.
    PyCliNeighboursInUse().refreshAgent(agent);
}

void PyCliCollectIncoming(TArray<const Party*>* out) {
    for (const Party* p : Ctx()->table.incoming)
        out->Push(p);
}

void PyCliCollectOutgoing(TArray<const Party*>* out) {
    for (const Party* p : Ctx()->table.outgoing)
        out->Push(p);
}

namespace {

// Decides whether a battle is offered. Types 6 to 8 need a quest key; other types pass without
// one. With a key, the quest must be known to the mission client: type 6 then passes at state 0,
// types 7 and 8 at any other state, and the remaining types at either.
bool PassesFilter(const PyCliBattle& b) {
    const bool quest = b.type >= 6 && b.type <= 8;
    if (!b.questKey)
        return !quest;
    u32 state = 0;
    if (!PyCliNeighboursInUse().questState(b.questKey, &state))
        return false;
    if (b.type == 6)
        return state == 0;
    if (quest)
        return state != 0;
    return true;
}

}  // namespace

// The caller starts position at 0 and passes it back unchanged; it already points past the battle
// returned, so the next call goes on from there.
const PyCliBattle* PyCliNextBattle(u32* position) {
    const TArray<PyCliBattle*>& battles = Ctx()->table.battles;
    while (*position < battles.Count()) {
        const PyCliBattle* b = battles[(*position)++];
        if (b && PassesFilter(*b))
            return b;
    }
    return nullptr;
}

const PyCliBattle* PyCliGetBattle(u32 index) {
    const TArray<PyCliBattle*>& battles = Ctx()->table.battles;
    // Unfiltered, so it also finds battles that PyCliNextBattle hides; a removed battle gives
    // null.
    return index < battles.Count() ? battles[index] : nullptr;
}

u32 PyCliIsLeader() {
    return StateBit(7);
}

u32 PyCliGetPartyOption() {
    return StateBit(4);
}

u32 PyCliStateBit6() {
    return StateBit(6);
}

u32 PyCliStateBit8() {
    return StateBit(8);
}

u32 PyCliGetStateFlags() {
    return Ctx()->table.stateFlags;
}

u32 PyCliIsLocked() {
    return Ctx()->table.lockCount ? 1 : 0;
}

u32 PyCliHasServerState() {
    return Ctx()->table.serverState ? 1 : 0;
}

u32 PyCliServerStateBlocks() {
    const PyCliPartyTable& t = Ctx()->table;
    // State 3 blocks by itself; in any other state bit 0 of the word from message 443 decides.
    return t.serverState == 3 ? 1 : (t.serverWord & 1);
}

u32 PyCliTestPlayerFlag1(u32 n, u32 player) {
    const Party* p = Resolve(n);
    if (!p)
        return 1;
    u32 position = 0;
    if (!PyCliFindPartyPlayer(n, player, &position)) {
        LogPrintfA(2, "PyCliParty: player %u is not in party %u", player, n);
        return 0;
    }
    return (p->players[position].flags >> 1) & 1;
}

const PyCliServerLists* PyCliGetServerLists() {
    return &Ctx()->serverLists;
}
