// The party message set: server-to-client formats 432-484 (479 unused) and
// their handlers, client-to-server formats 156-182 and the request functions
// with their checks, the error and result texts and reports. Each handler
// reads a copy of the decoded record: {u32 id, fields}, integers widened to
// 32 bits, a string(n) as n units.
#include <cstring>
#include <iterator>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/Fr.h"
#include "Text/ConstTables.h"

using namespace climsg;
using namespace pycli;
using PartyClient::Party;

namespace {

// Describes a raw block of n bytes. Unlike the integer fields it is not widened, so the record
// must hold the bytes as they are, as message 180 does.
constexpr MsgFieldDesc Blob(u32 n) {
    return MsgDesc(MSG_FIELD_BLOCK, 0, n);
}

// ---------------------------------------------------------------------------
// Error and result texts

// A code without a text of its own shows the text of code 42.
constexpr u32 kNoText = 100267;
// Equal to ErrorTextId(42), that is 2557 + 42.
constexpr u32 kStateText = 2599;
// Goes into the text of code 70 as its argument.
constexpr u32 kNestedText = 82779;

// Maps a code to its text id in two runs with different offsets: code 42 gives 2557 + 42 = 2599,
// code 55 gives 2555 + 55 = 2610. Four codes give the kNoText marker, which PyCliErrorText
// replaces. Results go through here too, as codes 80 to 87.
constexpr u32 ErrorTextId(u32 code) {
    if (code == 2 || code == 33 || code == 40 || code == 41)
        return kNoText;
    return code <= 42 ? 2557 + code : 2555 + code;
}
static_assert(ErrorTextId(42) == 2599 && ErrorTextId(55) == 2610);

// Null when the current map id lies outside the mission table, so callers need a substitute for
// its values.
const ConstMissionRecord* CurrentMap() {
    const u32 map = PyCliNeighboursInUse().mapId();
    return map < CONST_MISSION_COUNT ? ConstMissionGet(map) : nullptr;
}

// ---------------------------------------------------------------------------
// Reports

void ErrorReport(u32 event, u32 code) {
    const TextWord* text = PyCliErrorText(code);
    if (text)
        PyCliNeighboursInUse().postText(PYCLI_CHAT_CHANNEL, text);
    // The event carries the address of this local record, so listeners may use it during the
    // broadcast but must not keep it.
    const PyCliCodeEvent e{code, text};
    FrMsgBroadcast(event, FrParam(&e), 0);
}

// Shared end of messages 481 to 483 and of the checks that refuse an entry request. The pending
// bit is cleared before the broadcast, so a listener already sees the entry as finished.
void ResultReport(u32 code, u32 second, const TextWord* text, const char16_t* plain = nullptr) {
    Ctx()->table.stateFlags &= ~PYCLI_STATE_ENTER_PENDING;
    const PyCliResultEvent e{code, second, text, plain};
    FrMsgBroadcast(PYCLI_EVENT_RESULT, FrParam(&e), 0);
}

void ResultCode(u32 code) {
    // Results run from 0 to 7, so 8 in the second word says that there is none.
    ResultReport(code, PYCLI_RESULT_CODES, PyCliErrorText(code));
}

// ---------------------------------------------------------------------------
// Records

struct RecId {
    u32 id;
};
// In these records the fields after the id stand in the order of the message's descriptor below,
// one u32 for each integer. Message 432, described as {432, kU16, kU8}, arrives with its party in
// a and its leader flag in b. The request functions reuse the same shapes for sending.
struct RecWord {
    u32 id, a;
};
struct RecPair {
    u32 id, a, b;
};
struct RecTriple {
    u32 id, a, b, c;
};
struct RecQuint {
    u32 id, a, b, c, d, e;
};
struct RecText {
    u32 id;
    char16_t text[PYCLI_NOTICE_CHARS];
};
struct RecBattle {
    u32 id, battle, type;
    char16_t name[PYCLI_BATTLE_NAME_CHARS];
    u32 valueA, valueB, questKey;
};
struct RecNotice {
    u32 id, valueC, flag;
    char16_t text[PYCLI_NOTICE_CHARS];
};
struct RecState {
    u32 id, state, flag;
    char16_t text[PYCLI_NOTICE_CHARS];
};
struct RecHenchman {
    u32 id, party, agent;
    char16_t name[PYCLI_NAME_CHARS];
    u32 valueA, valueB;
};
// Each count stands in front of an array with fixed room for 16 entries, and the entries past the
// count carry no data. The values stay 16 bits wide here, unlike single integer fields.
struct RecServerList {
    u32 id, count;
    u16 values[PYCLI_SERVER_LIST_MAX];
    u32 groups;
    PyCliTriple triples[PYCLI_SERVER_LIST_MAX];
};
// Follows the wire order, which differs from PyCliSearchEntry, so OnSearchEntry has to copy field
// by field.
struct RecSearchEntry {
    u32 id, entry, valueF, region, valueG, valueH, category, valueE;
    char16_t text[PYCLI_SEARCH_TEXT_CHARS];
    char16_t name[PYCLI_NAME_CHARS];
    u32 valueI, valueJ, valueK, sortKey;
};
// Proves that there is no padding between the parts: id 4, count 4, 16 values of 2 bytes, group
// count 4 and 16 triples of 12 bytes make 236.
static_assert(sizeof(RecServerList) == 4 + 4 + 32 + 4 + 16 * 12);

// A party a message names; logged when it does not exist.
Party* Named(u32 msg, u32 n) {
    Party* p = Resolve(n);
    if (!p)
        LogPrintfA(2, "PyCliMsg: message %u names party %u, which does not exist", msg, n);
    return p;
}

// Staging first: 445, 448 and 457.
Party* NamedStaging(u32 msg, u32 n) {
    // While a party is staged, its additions must not reach a live party of the same index, which
    // stays as it is until message 465.
    Party* s = Ctx()->table.staging;
    if (s && s->index == n)
        return s;
    return Named(msg, n);
}

// The own party's recent list holds player positions: a removed player
// takes its position out and moves the later ones down.
void ForgetRecentPosition(u32 position) {
    // With positions [4, 1, 3], removing position 1 leaves [3, 2]. After a delete the index stays
    // put, because the next entry has moved into its place.
    TArray<u32>& recent = Ctx()->table.recent;
    for (u32 i = 0; i < recent.Count();) {
        if (recent[i] == position) {
            recent.Delete(i);
            continue;
        }
        if (recent[i] > position)
            --recent[i];
        ++i;
    }
}

// Finds the player that a {party, player} message names, or logs and returns null; party is
// written on success alone. The result points into the players array, so it must be used before
// that array grows or shrinks.
PyCliPlayerEntry* NamedPlayer(u32 msg, const RecPair& r, Party** party) {
    Party* p = Named(msg, r.a);
    if (!p)
        return nullptr;
    u32 position = 0;
    if (!PyCliFindPartyPlayer(r.a, r.b, &position)) {
        LogPrintfA(2, "PyCliMsg: message %u names player %u, who is not in party %u", msg, r.b, r.a);
        return nullptr;
    }
    *party = p;
    return &p->players[position];
}

void EntryEvent(u32 event, const Party* p, const void* entry) {
    const PyCliEntryEvent e{Star(p), entry};
    FrMsgBroadcast(event, FrParam(&e), 0);
}

template <class T>
void CopyArray(TArray<T>* dst, const TArray<T>& src) {
    dst->SetCount(src.Count());
    // With nothing to copy, memcpy is skipped, as it must not be handed the null pointer an empty
    // array might have.
    if (src.Count())
        std::memcpy(dst->Ptr(), src.Ptr(), sizeof(T) * src.Count());
}

// Both lists share the party's one link, so being linked does not tell which list holds it;
// walking the list does.
bool InList(const PyCliPartyList& list, const Party* p) {
    for (const Party* q : list)
        if (q == p)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Handlers

void OnOwnParty(const RecPair& r) {
    PyCliPartyTable& t = Ctx()->table;
    // Naming the own party ends whatever request was pending, so the checks on PYCLI_STATE_BUSY
    // let new ones through. Index 0 changes the flags but leaves the own party as it was.
    t.stateFlags &= ~PYCLI_STATE_BUSY;
    if (r.a) {
        Party* p = Resolve(r.a);
        if (!p) {
            // The own party is named before any member arrives.
            if (r.a >= t.parties.Count()) {
                const u32 old = t.parties.Count();
                // The new slots must be set to null, because a null slot is how Resolve reports a
                // missing party.
                t.parties.SetCount(r.a + 1);
                for (u32 i = old; i <= r.a; ++i)
                    t.parties[i] = nullptr;
            }
            p = t.parties[r.a] = NewParty(r.a);
        }
        // The recent list holds positions in the own party's players, which mean nothing in
        // another party. Naming the same party again keeps the list.
        if (p != t.own)
            t.recent.Truncate(0);
        t.own = p;
    }
    if (r.b)
        t.stateFlags |= PYCLI_STATE_LEADER;
    else
        t.stateFlags &= ~PYCLI_STATE_LEADER;
    PyCliNeighboursInUse().refreshCharViews();
    CliBroadcast(PYCLI_EVENT_OWN_PARTY, {r.a, r.b});
    // The leader event follows here when the player leads; message 456 sends it for either value.
    if (r.b)
        CliBroadcast(PYCLI_EVENT_LEADER);
}

// Writes a battle into the slot of its number, growing the array with null slots when needed:
// battle 4 with 2 slots makes 5 slots, of which 2 and 3 stay null. An existing record is
// overwritten in place, so its address does not change. The number is 8 bits on the wire, which
// limits the array to 256 slots.
void StoreBattle(const RecBattle& r) {
    TArray<PyCliBattle*>& battles = Ctx()->table.battles;
    if (r.battle >= battles.Count()) {
        const u32 old = battles.Count();
        battles.SetCount(r.battle + 1);
        for (u32 i = old; i <= r.battle; ++i)
            battles[i] = nullptr;
    }
    PyCliBattle*& slot = battles[r.battle];
    if (!slot)
        slot = static_cast<PyCliBattle*>(MEMALLOC(sizeof(PyCliBattle), MEM_FLAG_ZERO));
    slot->index = r.battle;
    slot->type = r.type;
    std::memcpy(slot->name, r.name, sizeof slot->name);
    // A name that fills all 32 units could arrive without an end, so the last unit is forced to 0.
    slot->name[PYCLI_BATTLE_NAME_CHARS - 1] = 0;
    slot->valueA = r.valueA;
    slot->valueB = r.valueB;
    slot->questKey = r.questKey;
}

void OnBattle(const RecBattle& r) {
    StoreBattle(r);
    // A battle of type 6 is stored without telling the windows.
    if (r.type != 6)
        CliBroadcast(PYCLI_EVENT_BATTLES);
}

// Stores without an event; message 436 can then announce a whole run of such battles at once.
void OnBattleQuiet(const RecBattle& r) {
    StoreBattle(r);
}

void OnBattlesCleared(const RecId&) {
    FreeBattles();
    CliBroadcast(PYCLI_EVENT_BATTLES);
}

void OnBattlesChanged(const RecId&) {
    CliBroadcast(PYCLI_EVENT_BATTLES);
}

void OnBattleRemoved(const RecWord& r) {
    TArray<PyCliBattle*>& battles = Ctx()->table.battles;
    if (r.a >= battles.Count()) {
        LogPrintfA(2, "PyCliMsg: message 437 names battle %u beyond the battle list", r.a);
        return;
    }
    MemFree(battles[r.a]);
    // The slot is emptied and not deleted from the array, since the position is the battle's
    // number and the later ones must keep theirs.
    battles[r.a] = nullptr;
    CliBroadcast(PYCLI_EVENT_BATTLES);
}

void OnBattleError(const RecWord& r) {
    // Ends the wait that BattleRequest began, so the player can try again.
    Ctx()->table.stateFlags &= ~PYCLI_STATE_BATTLE_PENDING;
    ErrorReport(PYCLI_EVENT_BATTLE_ERROR, r.a);
}

void OnBattleBegun(const RecId&) {
    RaiseLock();
    PyCliPartyTable& t = Ctx()->table;
    // The request is answered and the battle state is on, which PyCliBattleStop and
    // PyCliChooseBattle require. The lock taken above is given back by message 440.
    t.stateFlags = (t.stateFlags & ~PYCLI_STATE_BATTLE_PENDING) | PYCLI_STATE_BATTLE;
    CliBroadcast(PYCLI_EVENT_BATTLE, {1});
}

void OnBattleEnded(const RecId&) {
    FreeBattles();
    PyCliPartyTable& t = Ctx()->table;
    // List and flags are settled before the events go out, so a listener that reads them finds the
    // battle over.
    t.stateFlags &= ~(PYCLI_STATE_BATTLE_PENDING | PYCLI_STATE_BATTLE);
    LowerLock();
    CliBroadcast(PYCLI_EVENT_BATTLES);
    CliBroadcast(PYCLI_EVENT_BATTLE, {0});
}

void OnNotice(const RecNotice& r) {
    PyCliPartyTable& t = Ctx()->table;
    if (r.flag)
        t.stateFlags |= PYCLI_STATE_3;
    else
        t.stateFlags &= ~PYCLI_STATE_3;
    // The text points into the handler's record and is good for the length of the broadcast.
    const PyCliNoticeEvent e{r.text, r.flag, r.valueC};
    FrMsgBroadcast(PYCLI_EVENT_NOTICE, FrParam(&e), 0);
}

void OnError(const RecWord& r) {
    ErrorReport(PYCLI_EVENT_ERROR, r.a);
}

void OnServerWord(const RecWord& r) {
    // The whole word is kept, though PyCliServerStateBlocks reads just bit 0.
    Ctx()->table.serverWord = r.a;
    PyCliNeighboursInUse().tournUpdateNotice();
}

void OnOption(const RecWord& r) {
    // PyCliSetPartyOption has already set the bit on this side; the server's value has the last
    // word.
    PyCliPartyTable& t = Ctx()->table;
    if (r.a)
        t.stateFlags |= PYCLI_STATE_OPTION;
    else
        t.stateFlags &= ~PYCLI_STATE_OPTION;
    CliBroadcast(PYCLI_EVENT_OPTION, {r.a});
}

// Adds a henchman to the staged party if the index matches, else to the live one. An agent already
// present is dropped without an event, so a repeated message does no harm to the list.
void OnHenchmanAdd(const RecHenchman& r) {
    Party* p = NamedStaging(445, r.party);
    if (!p)
        return;
    for (const PyCliHenchmanEntry& h : p->henchmen)
        if (h.agent == r.agent)
            return;
    PyCliHenchmanEntry* h = p->henchmen.Add();
    h->agent = r.agent;
    std::memcpy(h->name, r.name, sizeof h->name);
    h->name[PYCLI_NAME_CHARS - 1] = 0;
    h->valueA = r.valueA;
    h->valueB = r.valueB;
    p->dirty = 1;
    // A staged party is not visible yet, so nobody is told; message 465 refreshes the views for
    // all its members at once.
    if (p == Ctx()->table.staging)
        return;
    PyCliNeighboursInUse().refreshAgent(r.agent);
    EntryEvent(PYCLI_EVENT_HENCHMAN_ADDED, p, h);
}

void OnHenchmanRemove(const RecPair& r) {
    Party* p = Named(446, r.a);
    u32 position = 0;
    // Looks in the live party, never in the staged one, and an agent that is not there ends the
    // message without an event.
    if (!p || !PyCliFindHenchman(r.a, r.b, &position))
        return;
    p->henchmen.Delete(position);
    p->dirty = 1;
    CliBroadcast(PYCLI_EVENT_HENCHMAN_REMOVED, {Star(p), r.b});
    PyCliNeighboursInUse().refreshAgent(r.b);
}

void OnHenchmenClear(const RecWord& r) {
    Party* p = Named(447, r.a);
    if (!p)
        return;
    p->henchmen.Truncate(0);
    p->dirty = 1;
    // One refresh of all views stands in for a refresh of each removed agent.
    PyCliNeighboursInUse().refreshCharViews();
    CliBroadcast(PYCLI_EVENT_HENCHMEN_CLEARED, {Star(p)});
}

void OnHeroAdd(const RecQuint& r) {
    Party* p = NamedStaging(448, r.a);
    if (!p)
        return;
    // The wire order is party, owner, agent, hero id, value, while the entry starts with the
    // agent, hence c before b in the next line.
    PyCliHeroEntry* h = p->heroes.Add();
    *h = {r.c, r.b, r.d, 0, 0, r.e};
    p->dirty = 1;
    if (p == Ctx()->table.staging)
        return;
    PyCliNeighboursInUse().refreshAgent(r.c);
    EntryEvent(PYCLI_EVENT_HERO_ADDED, p, h);
}

// Finds the hero by agent alone; the owner in b is not compared and just passes into the event.
void OnHeroRemove(const RecTriple& r) {
    Party* p = Named(449, r.a);
    if (!p)
        return;
    for (u32 i = 0; i < p->heroes.Count(); ++i) {
        if (p->heroes[i].agent != r.c)
            continue;
        // Read before the delete, which moves the next hero into this slot. A hero with id 0 is
        // removed without an event.
        const u32 heroId = p->heroes[i].heroId;
        p->heroes.Delete(i);
        p->dirty = 1;
        PyCliNeighboursInUse().refreshAgent(r.c);
        if (heroId)
            CliBroadcast(PYCLI_EVENT_HERO_REMOVED, {Star(p), r.c, r.b, heroId});
        return;
    }
}

// Puts a party at the end of one invitation list and announces it. A party has a single link, so
// it can stand in one list at a time, and a second message for a linked party is refused.
void LinkParty(u32 msg, u32 n, bool incoming) {
    Party* p = Named(msg, n);
    if (!p)
        return;
    if (p->link.IsLinked()) {
        LogPrintfA(2, "PyCliMsg: message %u: party %u already stands in a list", msg, n);
        return;
    }
    PyCliPartyTable& t = Ctx()->table;
    if (incoming) {
        t.incoming.InsertTail(p);
        ++t.incomingCount;
    } else {
        t.outgoing.InsertTail(p);
        ++t.outgoingCount;
    }
    CliBroadcast(incoming ? PYCLI_EVENT_INCOMING : PYCLI_EVENT_OUTGOING, {Star(p)});
}

// Takes a party out of the named list and announces it with the kind of leaving. A party that is
// not in that list, perhaps because it stands in the other one, leaves both lists and counts
// untouched.
void UnlinkParty(u32 msg, u32 n, bool incoming, u32 kind) {
    Party* p = Named(msg, n);
    if (!p)
        return;
    PyCliPartyTable& t = Ctx()->table;
    PyCliPartyList& list = incoming ? t.incoming : t.outgoing;
    if (!InList(list, p))
        return;
    list.Unlink(p);
    u32& count = incoming ? t.incomingCount : t.outgoingCount;
    // Keeps an unsigned count of 0 from wrapping.
    if (count)
        --count;
    CliBroadcast(PYCLI_EVENT_LIST_LEFT, {Star(p), kind});
}

void OnOutgoing(const RecWord& r) {
    LinkParty(450, r.a, false);
}
void OnIncoming(const RecWord& r) {
    LinkParty(451, r.a, true);
}
// The last argument tells listeners how a party left: kinds 0 and 2 belong to the incoming list, 1
// and 3 to the outgoing one.
void OnOutgoingLeft1(const RecWord& r) {
    UnlinkParty(452, r.a, false, 1);
}
void OnIncomingLeft0(const RecWord& r) {
    UnlinkParty(453, r.a, true, 0);
}
void OnIncomingLeft2(const RecWord& r) {
    UnlinkParty(454, r.a, true, 2);
}
void OnOutgoingLeft3(const RecWord& r) {
    UnlinkParty(455, r.a, false, 3);
}

void OnLeader(const RecWord& r) {
    PyCliPartyTable& t = Ctx()->table;
    // The event carries no value, so the flag has to be set first for listeners that ask
    // PyCliIsLeader.
    if (r.a)
        t.stateFlags |= PYCLI_STATE_LEADER;
    else
        t.stateFlags &= ~PYCLI_STATE_LEADER;
    CliBroadcast(PYCLI_EVENT_LEADER);
}

void OnPlayerAdd(const RecTriple& r) {
    Party* p = NamedStaging(457, r.a);
    if (!p)
        return;
    // Two flag bits are taken from the message, so 7 is stored as 3; bit 2 comes later with
    // message 459. The value starts at 0, which agrees with the player not being in the recent
    // list.
    PyCliPlayerEntry* e = p->players.Add();
    *e = {r.b, 0, r.c & 3};
    p->dirty = 1;
    if (p == Ctx()->table.staging)
        return;
    EntryEvent(PYCLI_EVENT_PLAYER_ADDED, p, e);
}

// One body for messages 458 to 461, with message, bit, direction and event fixed at compile time.
// For 459 that is bit 2, set, so the flags gain 4. The event goes out even when the bit already
// had that value.
template <u32 Msg, u32 Bit, bool Set, u32 Event>
void OnPlayerFlag(const RecPair& r) {
    Party* p = nullptr;
    PyCliPlayerEntry* e = NamedPlayer(Msg, r, &p);
    if (!e)
        return;
    if (Set)
        e->flags |= 1u << Bit;
    else
        e->flags &= ~(1u << Bit);
    EntryEvent(Event, p, e);
}

void OnPlayerRemove(const RecPair& r) {
    Party* p = nullptr;
    PyCliPlayerEntry* e = NamedPlayer(462, r, &p);
    if (!e)
        return;
    // The position comes from the entry's address, so it is worked out before the delete moves the
    // later players down.
    const u32 position = u32(e - p->players.Ptr());
    p->players.Delete(position);
    p->dirty = 1;
    // Positions after the removed player have shifted, and the recent list must follow or it would
    // name the wrong players.
    if (p == Ctx()->table.own)
        ForgetRecentPosition(position);
    const PyCliNeighbours& n = PyCliNeighboursInUse();
    // 0 means that the player's agent is unknown, so there is nothing to refresh.
    if (const u32 agent = n.playerAgent(r.b))
        n.refreshAgent(agent);
    CliBroadcast(PYCLI_EVENT_PLAYER_REMOVED, {Star(p), r.b});
}

void OnPlayerFlag1(const RecTriple& r) {
    Party* p = nullptr;
    // NamedPlayer takes a pair, so the party and player words are repacked without the flag value.
    // The flag is bit 1, the one PyCliTestPlayerFlag1 reads.
    PyCliPlayerEntry* e = NamedPlayer(463, {r.id, r.a, r.b}, &p);
    if (!e)
        return;
    if (r.c)
        e->flags |= 2;
    else
        e->flags &= ~2u;
    EntryEvent(PYCLI_EVENT_PLAYER_FLAG1, p, e);
}

// Opens a party outside the table that messages 445, 448 and 457 fill, until 465 makes it live.
// One party can be staged at a time.
void OnStagingBegin(const RecWord& r) {
    PyCliPartyTable& t = Ctx()->table;
    if (t.staging) {
        LogPrintfA(2, "PyCliMsg: message 464 for party %u while party %u is staged; the staged one is dropped",
                   r.a, t.staging->index);
        FreeParty(t.staging);
    }
    t.staging = NewParty(r.a);
}

// Makes the staged party live. If the index is already in use, the live object takes over the
// staged players, henchmen and heroes but stays the same object, so the own pointer, its place in
// an invitation list, its minions and its value survive. Otherwise the staged object itself moves
// into the table.
void OnStagingCommit(const RecWord& r) {
    PyCliPartyTable& t = Ctx()->table;
    Party* s = t.staging;
    if (!s || s->index != r.a) {
        LogPrintfA(2, "PyCliMsg: message 465 for party %u, which is not staged", r.a);
        return;
    }
    // From here on the table or this function owns s; each path below either frees it or stores
    // it.
    t.staging = nullptr;
    if (Party* p = Resolve(r.a)) {
        CopyArray(&p->players, s->players);
        CopyArray(&p->henchmen, s->henchmen);
        CopyArray(&p->heroes, s->heroes);
        p->dirty = 1;
        if (p == t.own)
            t.recent.Truncate(0);  // every player value starts again at 0
        FreeParty(s);
    } else if (r.a == 0) {
        LogPrintfA(2, "PyCliMsg: message 465 for the own party, which does not exist");
        FreeParty(s);
    } else {
        if (r.a >= t.parties.Count()) {
            const u32 old = t.parties.Count();
            t.parties.SetCount(r.a + 1);
            for (u32 i = old; i <= r.a; ++i)
                t.parties[i] = nullptr;
        }
        t.parties[r.a] = s;
        // Forces the member order to be built on the first lookup.
        s->dirty = 1;
    }
    PyCliNeighboursInUse().refreshCharViews();
}

void OnText(const RecText& r) {
    // Sends the address of the text itself, without an event record around it; the text lasts as
    // long as the handler's record.
    FrMsgBroadcast(PYCLI_EVENT_TEXT, FrParam(r.text), 0);
}

void OnState8(const RecId&) {
    // Read back through PyCliStateBit8, and cleared with all other flags when the table is reset.
    Ctx()->table.stateFlags |= PYCLI_STATE_8;
    CliBroadcast(PYCLI_EVENT_STATE8);
}

void OnCancelError(const RecWord& r) {
    // Lets PyCliCancelEntry send again.
    Ctx()->table.stateFlags &= ~PYCLI_STATE_CANCEL_PENDING;
    ErrorReport(PYCLI_EVENT_CANCEL_ERROR, r.a);
}

void OnServerList(const RecServerList& r) {
    PyCliContext* c = Ctx();
    c->flags |= 1;
    // The record has room for 16 entries, so a larger count is cut to that before it steers the
    // loops: 20 becomes 16.
    const u32 count = r.count < PYCLI_SERVER_LIST_MAX ? r.count : PYCLI_SERVER_LIST_MAX;
    const u32 groups = r.groups < PYCLI_SERVER_LIST_MAX ? r.groups : PYCLI_SERVER_LIST_MAX;
    c->serverLists.values.SetCount(count);
    for (u32 i = 0; i < count; ++i)
        c->serverLists.values[i] = r.values[i];
    c->serverLists.triples.SetCount(groups);
    for (u32 i = 0; i < groups; ++i)
        c->serverLists.triples[i] = r.triples[i];
    FrMsgBroadcast(PYCLI_EVENT_SERVER_LIST, FrParam(&c->serverLists), 0);
}

void OnRedirect(const RecId&) {
    // Without this bit PyCliAcceptRedirect does nothing.
    Ctx()->table.stateFlags |= PYCLI_STATE_REDIRECT;
    CliBroadcast(PYCLI_EVENT_REDIRECT);
}

void OnServerState(const RecState& r) {
    PyCliPartyTable& t = Ctx()->table;
    // The server has answered, so an entry or cancel request is over, even if the state turns out
    // unchanged.
    t.stateFlags &= ~(PYCLI_STATE_CANCEL_PENDING | PYCLI_STATE_ENTER_PENDING);
    // Bit 3 follows the flag while there is a server state and is off without one.
    if (r.state && r.flag)
        t.stateFlags |= PYCLI_STATE_3;
    else
        t.stateFlags &= ~PYCLI_STATE_3;
    if (r.state == t.serverState)
        return;
    // The lock is taken on the step from 0 to a state and returned on the step back to 0, so the
    // two stay paired. A change from 1 to 3 touches neither lock nor events, just the stored
    // state.
    if (r.state && !t.serverState) {
        RaiseLock();
        CliBroadcast(PYCLI_EVENT_SERVER_STATE, {1});
        if (r.text[0]) {
            const PyCliNoticeEvent e{r.text, r.flag, 0};
            FrMsgBroadcast(PYCLI_EVENT_NOTICE, FrParam(&e), 0);
        }
    } else if (!r.state) {
        CliBroadcast(PYCLI_EVENT_SERVER_STATE, {0});
        LowerLock();
    }
    // Stored before the notice call, so a neighbour that asks PyCliServerStateBlocks gets the new
    // state.
    t.serverState = r.state;
    PyCliNeighboursInUse().tournUpdateNotice();
}

void OnPartyValue(const RecPair& r) {
    Party* p = Named(472, r.a);
    if (!p)
        return;
    p->value = r.b;
    CliBroadcast(PYCLI_EVENT_PARTY_VALUE, {Star(p), r.b});
}

void OnSearchRequestSet(const RecPair& r) {
    PyCliSearchOnRequestSet(r.a, r.b);
}
void OnSearchRequestClear(const RecPair& r) {
    PyCliSearchOnRequestClear(r.a, r.b);
}
void OnSearchEntry(const RecSearchEntry& r) {
    PyCliSearchEntry e{};
    e.index = r.entry;
    e.category = r.category;
    e.valueE = r.valueE;
    e.valueF = r.valueF;
    e.districtRegion = r.region;
    e.valueG = r.valueG;
    e.valueH = r.valueH;
    // Both texts have the same size in the record and the entry; their last units are then forced
    // to 0, as they may arrive full.
    std::memcpy(e.text, r.text, sizeof e.text);
    std::memcpy(e.name, r.name, sizeof e.name);
    e.text[PYCLI_SEARCH_TEXT_CHARS - 1] = 0;
    e.name[PYCLI_NAME_CHARS - 1] = 0;
    e.valueI = r.valueI;
    e.valueJ = r.valueJ;
    e.valueK = r.valueK;
    e.sortKey = r.sortKey;
    PyCliSearchOnEntry(e);
}
void OnSearchOwn(const RecWord& r) {
    PyCliSearchOnOwnEntry(r.a);
}
void OnSearchGone(const RecWord& r) {
    PyCliSearchOnEntryGone(r.a);
}
void OnSearchValues(const RecTriple& r) {
    PyCliSearchOnValues(r.a, r.b, r.c);
}
void OnSearchCategory(const RecTriple& r) {
    PyCliSearchOnCategory(r.a, r.b, r.c);
}

void OnResultCode(const RecWord& r) {
    ResultCode(r.a);
}

void OnResultText(const RecText& r) {
    // Code 80 says no error and 8 says no result, so listeners take the plain text.
    ResultReport(PYCLI_ERR_NONE, PYCLI_RESULT_CODES, nullptr, r.text);
}

void OnResult(const RecWord& r) {
    // Code 80 again means no error; the result itself travels in the second word.
    ResultReport(PYCLI_ERR_NONE, r.a, PyCliResultText(r.a));
}

void OnResult484(const RecWord& r) {
    // Does not go through ResultReport, so a pending entry stays pending.
    const PyCliCodeEvent e{r.a, PyCliResultText(r.a)};
    FrMsgBroadcast(PYCLI_EVENT_RESULT_484, FrParam(&e), 0);
}

// ---------------------------------------------------------------------------
// Tables

constexpr u32 kOwnParty[] = {432, kU16, kU8};
// A descriptor is the message id followed by one item for each wire field, in order. A change here
// needs the same change in the record that kRecvs pairs with it, or the handler reads the wrong
// words.
constexpr u32 kBattle[] = {433, kU8, kU8, Str(PYCLI_BATTLE_NAME_CHARS), kU32, kU8, kU32};
constexpr u32 kBattlesCleared[] = {434};
constexpr u32 kBattleQuiet[] = {435, kU8, kU8, Str(PYCLI_BATTLE_NAME_CHARS), kU32, kU8, kU32};
constexpr u32 kBattlesChanged[] = {436};
constexpr u32 kBattleRemoved[] = {437, kU8};
constexpr u32 kBattleError[] = {438, kU8};
constexpr u32 kBattleBegun[] = {439};
constexpr u32 kBattleEnded[] = {440};
constexpr u32 kNotice[] = {441, kU16, kU8, Str(PYCLI_NOTICE_CHARS)};
constexpr u32 kError[] = {442, kU8};
constexpr u32 kServerWord[] = {443, kU32};
constexpr u32 kOption[] = {444, kU8};
constexpr u32 kHenchmanAdd[] = {445, kU16, kU16, Str(PYCLI_NAME_CHARS), kU8, kU8};
constexpr u32 kHenchmanRemove[] = {446, kU16, kU16};
constexpr u32 kHenchmenClear[] = {447, kU16};
constexpr u32 kHeroAdd[] = {448, kU16, kU16, kU16, kU8, kU8};
constexpr u32 kHeroRemove[] = {449, kU16, kU16, kU16};
constexpr u32 kOutgoing[] = {450, kU16};
constexpr u32 kIncoming[] = {451, kU16};
constexpr u32 kOutgoingLeft1[] = {452, kU16};
constexpr u32 kIncomingLeft0[] = {453, kU16};
constexpr u32 kIncomingLeft2[] = {454, kU16};
constexpr u32 kOutgoingLeft3[] = {455, kU16};
constexpr u32 kLeader[] = {456, kU8};
constexpr u32 kPlayerAdd[] = {457, kU16, kU16, kU8};
constexpr u32 kFlag2Clear[] = {458, kU16, kU16};
constexpr u32 kFlag2Set[] = {459, kU16, kU16};
constexpr u32 kFlag0Set[] = {460, kU16, kU16};
constexpr u32 kFlag0Clear[] = {461, kU16, kU16};
constexpr u32 kPlayerRemove[] = {462, kU16, kU16};
constexpr u32 kFlag1[] = {463, kU16, kU16, kU8};
constexpr u32 kStagingBegin[] = {464, kU16};
constexpr u32 kStagingCommit[] = {465, kU16};
constexpr u32 kText[] = {466, Str(PYCLI_NOTICE_CHARS)};
constexpr u32 kState8[] = {467};
constexpr u32 kCancelError[] = {468, kU8};
// The list item covers the count and the 16-bit values of RecServerList, and the group item covers
// the group count and the triples of three words.
constexpr u32 kServerList[] = {469, List16(PYCLI_SERVER_LIST_MAX), kData, Group(PYCLI_SERVER_LIST_MAX),
                               kU32, kU32, kU32};
constexpr u32 kRedirect[] = {470};
constexpr u32 kServerState[] = {471, kU8, kU8, Str(PYCLI_NOTICE_CHARS)};
constexpr u32 kPartyValue[] = {472, kU16, kU8};
constexpr u32 kSearchSet[] = {473, kU16, kU16};
constexpr u32 kSearchClear[] = {474, kU16, kU16};
constexpr u32 kSearchEntry[] = {475, kU16, kU16, kU8, kU8, kU8, kU8, kU8, Str(PYCLI_SEARCH_TEXT_CHARS),
                                Str(PYCLI_NAME_CHARS), kU8, kU8, kU8, kU32};
constexpr u32 kSearchOwn[] = {476, kU16};
constexpr u32 kSearchGone[] = {477, kU16};
constexpr u32 kSearchValues[] = {478, kU16, kU8, kU8};
constexpr u32 kSearchCategory[] = {480, kU16, kU8, kU8};
constexpr u32 kResultCode[] = {481, kU8};
constexpr u32 kResultText[] = {482, Str(PYCLI_NOTICE_CHARS)};
constexpr u32 kResult[] = {483, kU8};
constexpr u32 kResult484[] = {484, kU8};

// Binds each descriptor to its record type and handler. The entries stand in order of message id,
// with no place held for 479.
const CliRecvDef kRecvs[] = {
    CliRecvEntry<RecPair, OnOwnParty>(kOwnParty),
    CliRecvEntry<RecBattle, OnBattle>(kBattle),
    CliRecvEntry<RecId, OnBattlesCleared>(kBattlesCleared),
    CliRecvEntry<RecBattle, OnBattleQuiet>(kBattleQuiet),
    CliRecvEntry<RecId, OnBattlesChanged>(kBattlesChanged),
    CliRecvEntry<RecWord, OnBattleRemoved>(kBattleRemoved),
    CliRecvEntry<RecWord, OnBattleError>(kBattleError),
    CliRecvEntry<RecId, OnBattleBegun>(kBattleBegun),
    CliRecvEntry<RecId, OnBattleEnded>(kBattleEnded),
    CliRecvEntry<RecNotice, OnNotice>(kNotice),
    CliRecvEntry<RecWord, OnError>(kError),
    CliRecvEntry<RecWord, OnServerWord>(kServerWord),
    CliRecvEntry<RecWord, OnOption>(kOption),
    CliRecvEntry<RecHenchman, OnHenchmanAdd>(kHenchmanAdd),
    CliRecvEntry<RecPair, OnHenchmanRemove>(kHenchmanRemove),
    CliRecvEntry<RecWord, OnHenchmenClear>(kHenchmenClear),
    CliRecvEntry<RecQuint, OnHeroAdd>(kHeroAdd),
    CliRecvEntry<RecTriple, OnHeroRemove>(kHeroRemove),
    CliRecvEntry<RecWord, OnOutgoing>(kOutgoing),
    CliRecvEntry<RecWord, OnIncoming>(kIncoming),
    CliRecvEntry<RecWord, OnOutgoingLeft1>(kOutgoingLeft1),
    CliRecvEntry<RecWord, OnIncomingLeft0>(kIncomingLeft0),
    CliRecvEntry<RecWord, OnIncomingLeft2>(kIncomingLeft2),
    CliRecvEntry<RecWord, OnOutgoingLeft3>(kOutgoingLeft3),
    CliRecvEntry<RecWord, OnLeader>(kLeader),
    CliRecvEntry<RecTriple, OnPlayerAdd>(kPlayerAdd),
    CliRecvEntry<RecPair, OnPlayerFlag<458, 2, false, PYCLI_EVENT_PLAYER_FLAG2_CLEARED>>(kFlag2Clear),
    CliRecvEntry<RecPair, OnPlayerFlag<459, 2, true, PYCLI_EVENT_PLAYER_FLAG2_SET>>(kFlag2Set),
    CliRecvEntry<RecPair, OnPlayerFlag<460, 0, true, PYCLI_EVENT_PLAYER_FLAG0_SET>>(kFlag0Set),
    CliRecvEntry<RecPair, OnPlayerFlag<461, 0, false, PYCLI_EVENT_PLAYER_FLAG0_CLEARED>>(kFlag0Clear),
    CliRecvEntry<RecPair, OnPlayerRemove>(kPlayerRemove),
    CliRecvEntry<RecTriple, OnPlayerFlag1>(kFlag1),
    CliRecvEntry<RecWord, OnStagingBegin>(kStagingBegin),
    CliRecvEntry<RecWord, OnStagingCommit>(kStagingCommit),
    CliRecvEntry<RecText, OnText>(kText),
    CliRecvEntry<RecId, OnState8>(kState8),
    CliRecvEntry<RecWord, OnCancelError>(kCancelError),
    CliRecvEntry<RecServerList, OnServerList>(kServerList),
    CliRecvEntry<RecId, OnRedirect>(kRedirect),
    CliRecvEntry<RecState, OnServerState>(kServerState),
    CliRecvEntry<RecPair, OnPartyValue>(kPartyValue),
    CliRecvEntry<RecPair, OnSearchRequestSet>(kSearchSet),
    CliRecvEntry<RecPair, OnSearchRequestClear>(kSearchClear),
    CliRecvEntry<RecSearchEntry, OnSearchEntry>(kSearchEntry),
    CliRecvEntry<RecWord, OnSearchOwn>(kSearchOwn),
    CliRecvEntry<RecWord, OnSearchGone>(kSearchGone),
    CliRecvEntry<RecTriple, OnSearchValues>(kSearchValues),
    CliRecvEntry<RecTriple, OnSearchCategory>(kSearchCategory),
    CliRecvEntry<RecWord, OnResultCode>(kResultCode),
    CliRecvEntry<RecText, OnResultText>(kResultText),
    CliRecvEntry<RecWord, OnResult>(kResult),
    CliRecvEntry<RecWord, OnResult484>(kResult484),
};
// 432 to 484 are 53 ids, less the unused 479.
static_assert(std::size(kRecvs) == PYCLI_MSG_RECV_COUNT);

constexpr u32 kSendStart[] = {156};
constexpr u32 kSendStop[] = {157};
constexpr u32 kSendServerList[] = {158};
constexpr u32 kSendOption[] = {159, kU8};
constexpr u32 kSendAccept[] = {160, kU16};
constexpr u32 kSendCancelOut[] = {161, kU16};
constexpr u32 kSendDecline[] = {162, kU16};
constexpr u32 kSendInviteAgent[] = {163, kU16};
constexpr u32 kSendInvitePlayer[] = {164, kU16};
// The 20 units must match the name array in PyCliInviteName.
constexpr u32 kSendInviteName[] = {165, Str(PYCLI_NAME_CHARS)};
constexpr u32 kSendLeave[] = {166};
constexpr u32 kSendCancelEntry[] = {167};
constexpr u32 kSendBattle[] = {168, kU8, Str(PYCLI_BATTLE_TEXT_CHARS)};
constexpr u32 kSendMission[] = {169, kU8};
constexpr u32 kSendMap[] = {170, kU16, kU32, kU8};
constexpr u32 kSendRedirect[] = {171};
constexpr u32 kSendRemove[] = {172, kU16};
constexpr u32 kSendKick[] = {173, kU16};
constexpr u32 kSendAdvertise[] = {174, kU8, Str(PYCLI_SEARCH_TEXT_CHARS), kU16};
constexpr u32 kSendWithdraw[] = {175};
constexpr u32 kSendRequest[] = {176, kU16};
constexpr u32 kSendCancelRequest[] = {177, kU16};
constexpr u32 kSendCategory[] = {178, kU8};
constexpr u32 kSendFlag[] = {179, kU8};
// Matches the 16 raw bytes between id and value in PyCliTravelToPlace.
constexpr u32 kSendPlace[] = {180, Blob(16), kU8};
constexpr u32 kSendTravel[] = {181, kU16, kU8, kU16, kU8, kU8};
constexpr u32 kSendReturn[] = {182, kU8};

// One entry for each id in ascending order, so the count is 182 - 156 + 1 = 27.
const MsgSendDef kSends[] = {
    CliSendEntry(kSendStart),        CliSendEntry(kSendStop),         CliSendEntry(kSendServerList),
    CliSendEntry(kSendOption),       CliSendEntry(kSendAccept),       CliSendEntry(kSendCancelOut),
    CliSendEntry(kSendDecline),      CliSendEntry(kSendInviteAgent),  CliSendEntry(kSendInvitePlayer),
    CliSendEntry(kSendInviteName),   CliSendEntry(kSendLeave),        CliSendEntry(kSendCancelEntry),
    CliSendEntry(kSendBattle),       CliSendEntry(kSendMission),      CliSendEntry(kSendMap),
    CliSendEntry(kSendRedirect),     CliSendEntry(kSendRemove),       CliSendEntry(kSendKick),
    CliSendEntry(kSendAdvertise),    CliSendEntry(kSendWithdraw),     CliSendEntry(kSendRequest),
    CliSendEntry(kSendCancelRequest), CliSendEntry(kSendCategory),    CliSendEntry(kSendFlag),
    CliSendEntry(kSendPlace),        CliSendEntry(kSendTravel),       CliSendEntry(kSendReturn),
};
static_assert(std::size(kSends) == PYCLI_MSG_SEND_COUNT);

// ---------------------------------------------------------------------------
// Request checks

PartyClient::Party* Own() {
    // Requests call this even when they ignore the result, to state that an own party must exist.
    Party* own = Ctx()->table.own;
    ASSERT_MSG(own, "PyCliParty");
    return own;
}

u32 Flags() {
    return Ctx()->table.stateFlags;
}

void SetFlags(u32 bits) {
    Ctx()->table.stateFlags |= bits;
}

bool Leader() {
    return (Flags() & PYCLI_STATE_LEADER) != 0;
}

// The 16-bit wire index of a party the windows name (0: the own party).
u32 WireIndex(const Party* p) {
    return p->index;
}

// Sends an answer to an invitation when the player leads and the party still stands in the
// expected list. One that has left the list in the meantime is passed over without a report.
void SendListRequest(u32 id, u32 party, bool incoming) {
    Own();
    if (!Leader())
        return;
    const Party* p = Resolve(party);
    PyCliPartyTable& t = Ctx()->table;
    if (!p || !InList(incoming ? t.incoming : t.outgoing, p))
        return;
    // Windows may name the own party as 0, but the server needs the real index.
    CliSend(RecWord{id, WireIndex(p)});
}

template <class R>
u32 SendInvite(const R& record) {
    // Shared by messages 163, 164, 165 and 172, whose records differ in type but need the same
    // leader check.
    Own();
    if (!Leader())
        return Flags() & 0xFF;
    CliSend(record);
    return 0;
}

// Asks to start or stop a battle; wantBattle is the state the request needs, off for 156 and on
// for 157. The order of the checks decides which error shows: a pending request comes before a
// wrong state, and that before not leading. Starting during a battle compares true with false and
// gives code 42.
void BattleRequest(u32 id, bool wantBattle) {
    Own();
    u32 code = PYCLI_ERR_NONE;
    if (Flags() & PYCLI_STATE_BUSY)
        code = PYCLI_ERR_PENDING;
    else if (((Flags() & PYCLI_STATE_BATTLE) != 0) != wantBattle)
        code = PYCLI_ERR_STATE;
    else if (!Leader())
        code = PYCLI_ERR_NOT_LEADER;
    if (code != PYCLI_ERR_NONE) {
        ErrorReport(PYCLI_EVENT_ERROR, code);
        return;
    }
    CliSendId(id);
    // Blocks further requests until message 438, 439 or 440 answers, or 432 names the own party.
    SetFlags(PYCLI_STATE_BATTLE_PENDING);
}

}  // namespace

void PyCliMsgRegister() {
    CliMsgRegister(CLI_SET_PARTY, kSends, PYCLI_MSG_SEND_COUNT, kRecvs, PYCLI_MSG_RECV_COUNT);
}

const CliRecvDef* PyCliMsgRecvTable() {
    return kRecvs;
}

const MsgSendDef* PyCliMsgSendTable() {
    return kSends;
}

const TextWord* PyCliErrorText(u32 code) {
    if (code >= PYCLI_ERR_CODES) {
        LogPrintfA(2, "PyCliMsg: error code %u has no text; shown as code %u", code, PYCLI_ERR_STATE);
        // Codes from 88 up are logged and shown with the text of code 42; the four codes without
        // text take the same one below, but without a log line.
        return TextEncodeId(kStateText);
    }
    const u32 id = ErrorTextId(code);
    if (id == kNoText)
        return TextEncodeId(kStateText);
    // The limits in the texts below come from the current map; without one they show as 0.
    const ConstMissionRecord* map = CurrentMap();
    switch (code) {
        case 46:
            return TextEncodeIdArgs(id, {TextArgNum(1, map ? map->minPartySize : 0),
                                         TextArgNum(2, map ? map->maxPartySize : 0)});
        case 47:
            return TextEncodeIdArgs(id, {TextArgNum(1, map ? map->minLevel : 0),
                                         TextArgNum(2, map ? map->maxLevel : 0)});
        // With a maximum of 8 and a minimum of 2 this shows 6; when the maximum is not larger it
        // shows 0, as the unsigned difference would wrap.
        case 68: {
            // The party room still open on the map.
            const u32 room = map && map->maxPartySize > map->minPartySize ? map->maxPartySize - map->minPartySize : 0;
            return TextEncodeIdArgs(id, {TextArgNum(1, room)});
        }
        // The argument is itself a coded text, not a number.
        case 70:
            return TextEncodeIdArgs(id, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(kNestedText))});
        default:
            return TextEncodeId(id);
    }
}

const TextWord* PyCliResultText(u32 result) {
    if (result >= PYCLI_RESULT_CODES) {
        LogPrintfA(2, "PyCliMsg: result %u has no text", result);
        return nullptr;
    }
    // Results 0 to 7 continue the error codes from 80: result 3 is code 83, text 2638.
    return TextEncodeId(ErrorTextId(PYCLI_ERR_NONE + result));
}

void PyCliRequestServerList() {
    PyCliContext* c = Ctx();
    // Once the list has arrived it is announced again from memory, so callers get the same event
    // whether or not the server is asked.
    if (c->flags & 1)
        FrMsgBroadcast(PYCLI_EVENT_SERVER_LIST, FrParam(&c->serverLists), 0);
    else
        CliSendId(158);
}

void PyCliBattleStart() {
    BattleRequest(156, false);
}

void PyCliBattleStop() {
    BattleRequest(157, true);
}

void PyCliSetPartyOption(u32 option) {
    Own();
    PyCliPartyTable& t = Ctx()->table;
    // Set at once, before the server answers with message 444.
    if (option)
        t.stateFlags |= PYCLI_STATE_OPTION;
    else
        t.stateFlags &= ~PYCLI_STATE_OPTION;
    CliSend(RecWord{159, option});
}

void PyCliAcceptIncoming(u32 party) {
    SendListRequest(160, party, true);
}

void PyCliCancelOutgoing(u32 party) {
    SendListRequest(161, party, false);
}

void PyCliDeclineIncoming(u32 party) {
    SendListRequest(162, party, true);
}

u32 PyCliInviteAgent(u32 agent) {
    return SendInvite(RecWord{163, agent});
}

u32 PyCliInvitePlayer(u32 player) {
    return SendInvite(RecWord{164, player});
}

u32 PyCliInviteName(const char16_t* name) {
    // Laid out like the descriptor of message 165: id, then a text of fixed size. A null name is
    // sent as an empty one.
    struct {
        u32 id;
        char16_t name[PYCLI_NAME_CHARS];
    } r{165, {}};
    StrCopyW(r.name, name ? name : u"", PYCLI_NAME_CHARS);
    return SendInvite(r);
}

void PyCliLeaveParty() {
    const Party* own = Own();
    // A party of one has nothing to leave. Minions do not count: one player with a hero makes 2
    // and sends, one player with five minions makes 1 and does not.
    if (own->players.Count() + own->heroes.Count() + own->henchmen.Count() < 2)
        return;
    CliSendId(166);
}

void PyCliCancelEntry() {
    // A pending battle request does not stand in the way, so the test names two bits and not
    // PYCLI_STATE_BUSY.
    if (Flags() & (PYCLI_STATE_CANCEL_PENDING | PYCLI_STATE_ENTER_PENDING)) {
        ErrorReport(PYCLI_EVENT_ERROR, PYCLI_ERR_STATE);
        return;
    }
    Own();
    CliSendId(167);
    // Cleared by message 468, 471 or 432.
    SetFlags(PYCLI_STATE_CANCEL_PENDING);
}

// Enters a battle from the list. It needs a begun battle, no server state, the leader and a known
// battle other than 0; refusals go out as a result event, not as an error event.
void PyCliChooseBattle(u32 battle, const char16_t* text) {
    Own();
    u32 code = PYCLI_ERR_NONE;
    if (Flags() & PYCLI_STATE_BUSY)
        code = PYCLI_ERR_PENDING;
    else if (!(Flags() & PYCLI_STATE_BATTLE) || Ctx()->table.serverState)
        code = PYCLI_ERR_STATE;
    else if (!Leader())
        code = PYCLI_ERR_NOT_LEADER;
    else if (battle == 0 || !PyCliGetBattle(battle))
        code = PYCLI_ERR_STATE;
    if (code != PYCLI_ERR_NONE) {
        ResultCode(code);
        return;
    }
    struct {
        u32 id, battle;
        char16_t text[PYCLI_BATTLE_TEXT_CHARS];
    } r{168, battle, {}};
    StrCopyW(r.text, text ? text : u"", PYCLI_BATTLE_TEXT_CHARS);
    CliSend(r);
    // Holds back further requests until a result, message 471 or message 432 clears it.
    SetFlags(PYCLI_STATE_ENTER_PENDING);
}

// Searches the battles that pass the filter. When none has the quest, battle stays 0, which
// PyCliChooseBattle refuses, so the failure is reported there.
void PyCliChooseBattleByQuest(u32 questKey) {
    u32 position = 0, battle = 0;
    while (const PyCliBattle* b = PyCliNextBattle(&position))
        if (b->questKey == questKey) {
            battle = b->index;
            break;
        }
    PyCliChooseBattle(battle, u"");
}

void PyCliEnterMission(u32 value) {
    // The no-map number sends this through the same checks as a map and selects message 169; the
    // value travels as last.
    PyCliEnterMap(PYCLI_NO_MAP, 0, value);
}

void PyCliEnterMap(u32 map, u32 value, u32 last) {
    u32 code = PYCLI_ERR_NONE;
    if (Flags() & PYCLI_STATE_BUSY)
        code = PYCLI_ERR_PENDING;
    else if (Ctx()->table.serverState)
        code = PYCLI_ERR_STATE;
    else if (!Leader())
        code = PYCLI_ERR_NOT_LEADER;
    if (code != PYCLI_ERR_NONE) {
        ResultCode(code);
        return;
    }
    Own();
    // Without a map, message 169 carries last alone and value is dropped.
    if (map == PYCLI_NO_MAP)
        CliSend(RecWord{169, last});
    else
        CliSend(RecTriple{170, map, value, last});
    SetFlags(PYCLI_STATE_ENTER_PENDING);
}

void PyCliAcceptRedirect() {
    const u32 f = Flags();
    // Needs an offered redirect, the leader flag, no pending request and no server state;
    // otherwise it returns without a report, unlike the other entry requests.
    if (!(f & PYCLI_STATE_REDIRECT) || !(f & PYCLI_STATE_LEADER) || (f & PYCLI_STATE_BUSY) ||
        Ctx()->table.serverState)
        return;
    CliSendId(171);
    SetFlags(PYCLI_STATE_ENTER_PENDING);
}

u32 PyCliRemoveMember(u32 member) {
    return SendInvite(RecWord{172, member});
}

void PyCliKickPlayer(u32 player) {
    Own();
    if (Leader())
        CliSend(RecWord{173, player});
}

void PyCliSendPlayerFlag(u32 flag) {
    Own();
    CliSend(RecWord{179, flag});
}

void PyCliTravelToPlace(const u8 place[16], u32 value) {
    // The place goes out as 16 raw bytes, so no shared record fits; 4 + 16 + 4 bytes leave no
    // padding.
    struct {
        u32 id;
        u8 place[16];
        u32 value;
    } r{180, {}, value};
    std::memcpy(r.place, place, sizeof r.place);
    CliSend(r);
}

void PyCliTravelToMap(u32 map, u32 a, u32 b, u32 c, u32 value) {
    // The argument order is the wire order of message 181, and no party state is checked before
    // sending.
    CliSend(RecQuint{181, map, a, b, c, value});
}

void PyCliTravelReturn(u32 value) {
    CliSend(RecWord{182, value});
}
