// Observable matches (411, 412), the tournament tables and list (370-380)
// with the tournament notice, and the team-event notices of message 399.
// A table change the server sends out of turn (a rebuild begun twice, ended
// without one, a tournament that is not there) is logged and dropped.
#include <cstring>
#include <iterator>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCli.h"
#include "Client/Mission/MsCliRec.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"
#include "Text/ConstItem.h"
#include "Text/MsnTeam.h"

namespace {

// The context must exist before any handler or accessor here runs, because callers use the
// returned pointer without checking it.
MsCliContext* Ctx() {
    MsCliContext* c = MsCliGetContext();
    ASSERT(c);
    return c;
}

// R must begin with its u32 message number, since the log branch reads the first four bytes of the
// record as that number. Without a connection the record is dropped and not queued, so the caller
// has to ask again.
template <class R>
void Send(const R& record) {
    if (GcGameConn())
        CliSend(record);
    else
        LogPrintfA(2, "MsCliObserve: no game connection for message %u", *reinterpret_cast<const u32*>(&record));
}

// Copies up to `units` - 1 units of a field of `max` units and terminates.
void CopyName(char16_t* out, u32 units, const char16_t* in, u32 max) {
    // `units` must be at least 1, because the terminator is written even when nothing is copied.
    // With units 4 and "abcde" the loop stops at n = 3 and leaves "abc" plus the terminator. The
    // test against `max` comes before in[n] is read, so a field filled to its end without a
    // terminator is not overrun.
    u32 n = 0;
    while (n + 1 < units && n < max && in[n]) {
        out[n] = in[n];
        ++n;
    }
    out[n] = 0;
}

// ---------------------------------------------------------------------------
// Observation

void DestroyMatch(MsCliMatch* m) {
    // The teams' name pointers lead into `names`, so they die with the match. Callers take the
    // match out of pendingMatches or matchIds first, so that neither still refers to it.
    m->names.Free();
    delete m;
}

// ---------------------------------------------------------------------------
// Tournaments

void FreeMatchRecord(MsCliMatchRecord* r) {
    // Null is accepted because growing a tournament's match array leaves null entries for match
    // numbers not yet received.
    if (!r)
        return;
    for (MsCliMatchParty* p : r->parties)
        delete p;
    r->parties.Free();
    delete r;
}

void DestroyTournament(MsCliTournament* t) {
    for (MsCliMatchRecord* r : t->matches)
        FreeMatchRecord(r);
    t->matches.Free();
    delete t;
}

// Slots are indexed by tournament id and may hold gaps, hence the null test. `used` counts the
// filled slots and must go back to 0 together with them.
void ClearTable(MsCliTournTable* table) {
    for (MsCliTournament* t : table->slots)
        if (t)
            DestroyTournament(t);
    table->slots.Free();
    table->used = 0;
}

// Deletes the parties themselves, so it fits only while the queue still owns them. OnMatchAttach
// hands them to a match record and then frees just the array.
void FreeQueue(MsCliContext* c) {
    for (MsCliMatchParty* p : c->queuedParties)
        delete p;
    c->queuedParties.Free();
}

// The map table's type of the current map, 0 while there is none.
u32 MapType() {
    const u32 map = Ctx()->mapId;
    return map < MSCLI_NO_MAP ? MsCliConnOpsInUse().mapType(map) : 0;
}

// The two indices are equal at rest and differ from OnTournBegin until OnTournCommit; there is no
// separate flag.
bool Rebuilding(const MsCliContext* c) {
    return c->tournBuilding != c->tournCurrent;
}

// Outside a rebuild this is the same table as Current, so a single add or remove changes the live
// data at once. During a rebuild the same handlers fill the other table, unseen by the accessors.
MsCliTournTable& Building(MsCliContext* c) {
    return c->tournTables[c->tournBuilding];
}

MsCliTournTable& Current(MsCliContext* c) {
    return c->tournTables[c->tournCurrent];
}

// Gives null both for an id past the end and for an empty slot, so callers need only one test.
MsCliTournament* Find(MsCliTournTable& table, u32 id) {
    return id < table.slots.Count() ? table.slots[id] : nullptr;
}

// The building table's tournament, or null (logged).
MsCliTournament* Existing(u32 msg, u32 id) {
    MsCliTournament* t = Find(Building(Ctx()), id);
    if (!t)
        LogPrintfA(2, "MsCliTourn: message %u names tournament %u, which is not there", msg, id);
    return t;
}

// The slot must be filled: there is no null test, and `used` would go wrong. Callers check with
// Existing first.
void RemoveTournament(MsCliTournTable& table, u32 id) {
    DestroyTournament(table.slots[id]);
    table.slots[id] = nullptr;
    --table.used;
}

// Takes over the slot of f.id, destroying a tournament already there along with its match records.
// `used` rises only if the slot was empty.
void AddTournament(const MsCliTournFields& f) {
    MsCliTournTable& table = Building(Ctx());
    if (f.id >= table.slots.Count()) {
        const u32 old = table.slots.Count();
        table.slots.GrowTo(f.id + 1, f.id + 1);
        // New slots are set to null because Find and ClearTable take null to mean empty. Adding id
        // 5 to a table of 3 slots grows it to 6 and nulls slots 3 to 5.
        for (u32 i = old; i <= f.id; ++i)
            table.slots[i] = nullptr;
    }
    auto* t = new MsCliTournament{};
    t->f = f;
    // The message gives an age in seconds, and the stored copy holds the Unix time it counts from.
    // At time 1000 an age of 40 is stored as 960, so SecondsLeft can be worked out later without
    // knowing when the message came.
    t->f.words[2] = TimeGetUnix() - f.words[2];
    t->matches.SetChunk(64);
    if (MsCliTournament* old = table.slots[f.id])
        DestroyTournament(old);
    else
        ++table.used;
    table.slots[f.id] = t;
}

// The id is used directly as a slot index and AddTournament grows the array to id + 1, so this
// limit also bounds the size of the table.
bool TournIdUsable(u32 msg, u32 id) {
    if (id <= MSCLI_TOURN_MAX_ID)
        return true;
    LogPrintfA(2, "MsCliTourn: message %u: tournament id %u refused", msg, id);
    return false;
}

// Finds the first entry for the tournament and writes `index` only on a hit. The result points
// into the array, so it must not be held across an add or a delete.
MsCliTournListEntry* ListEntry(MsCliContext* c, u32 id, u32* index = nullptr) {
    for (u32 i = 0; i < c->tournList.Count(); ++i) {
        if (c->tournList[i].tournament == id) {
            if (index)
                *index = i;
            return &c->tournList[i];
        }
    }
    return nullptr;
}

void RemoveListEntry(MsCliContext* c, u32 id) {
    u32 i = 0;
    if (ListEntry(c, id, &i))
        c->tournList.Delete(i);
}

// The change event is held back during a rebuild, since readers still see the old table;
// OnTournCommit calls this again once the new one is current.
void AfterChange(bool notice) {
    if (!Rebuilding(Ctx()))
        CliBroadcast(MSCLI_EVENT_TOURN_CHANGED);
    if (notice)
        MsCliTournUpdateNotice();
}

// Null covers an unknown tournament, a match number past the end and a gap in the array alike.
MsCliMatchRecord* MatchRecord(u32 tournament, u32 match) {
    MsCliTournament* t = Find(Current(Ctx()), tournament);
    return t && match < t->matches.Count() ? t->matches[match] : nullptr;
}

// ---------------------------------------------------------------------------
// The tournament notice

bool CountingState(u32 state) {
    return state == 1 || state == 4 || (state >= 6 && state <= 12);
}

u32 SecondsLeft(const MsCliTournFields& f, u32 now) {
    // Computed in 64 bits so that neither the sum nor a time already past wraps. With a start of
    // 960, a length of 100 and now 1000, 60 seconds are left; from 1060 on the result is 0.
    const i64 left = i64(f.words[2]) + i64(f.words[5]) - i64(now);
    return left > 0 ? u32(left > 0xFFFFFFFFll ? 0xFFFFFFFFll : left) : 0;
}

// Returns null for a stage other than 1 to 3 and then leaves `icon` untouched. Only stage 2 looks
// at the list entry and the party: entry state 1 wins over a blocking party state, and icon 6
// needs a party that has server state and is led by this player.
const TextWord* NoticeText(const MsCliTournFields& f, const MsCliTournListEntry& entry, u32* icon) {
    const MsCliNeighbours& n = MsCliNeighboursInUse();
    const TextWord* name = TextEncodeId(f.words[0]);
    const u32 number1 = f.bytes[2], number2 = f.bytes[4];
    switch (f.stage) {
        case 2: {
            TextId text = 61782;
            *icon = 5;
            if (entry.state == 1) {
                text = 63053;
                *icon = 4;
            } else if (n.partyServerStateBlocks()) {
                text = 59885;
                *icon = n.partyHasServerState() && n.partyIsLeader() ? 6 : 4;
            }
            const TextWord* kind = MissionTourKindText(f.bytes[3], number1, number2);
            return TextEncodeIdArgs(text, {TextArgNum(1, number1), TextArgNum(2, number2), TextArgCoded(10, name),
                                           TextArgStr(7, entry.name), TextArgCoded(11, kind)});
        }
        case 3: {
            *icon = 4;
            const TextWord* kind = MissionTourKindText(f.bytes[3], number1, number2);
            return TextEncodeIdArgs(59901, {TextArgCoded(10, name), TextArgCoded(11, kind), TextArgNum(1, number1),
                                            TextArgNum(2, number2)});
        }
        case 1:
            *icon = 4;
            return TextEncodeIdArgs(59884, {TextArgCoded(10, name)});
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Team events

struct Cell {
    TextId text;  // 0: nothing shows
    u32 withName;
    u32 colour;  // 0: the default colour
};
struct Row {
    Cell watching, own, other;
};
constexpr u32 W = MSCLI_NOTICE_WHITE, R = MSCLI_NOTICE_RED, G = MSCLI_NOTICE_GREEN;
// Indexed by the event number of message 399, so the order of rows is fixed. The columns are
// watching, own and other. Row 13 is empty, so that event shows nothing.
const Row kTeamEvents[18] = {
    {{0, 0, 0}, {2628, 0, R}, {0, 0, 0}},
    {{0, 0, 0}, {2629, 0, R}, {0, 0, 0}},
    {{2632, 1, 0}, {2630, 0, 0}, {2631, 0, 0}},
    {{54520, 1, 0}, {37712, 0, 0}, {54519, 0, 0}},
    {{2638, 1, 0}, {2636, 0, 0}, {2638, 1, 0}},
    {{2635, 1, 0}, {2633, 0, 0}, {2634, 0, 0}},
    {{2640, 1, 0}, {2639, 0, R}, {0, 0, 0}},
    {{2641, 0, W}, {2641, 0, W}, {2641, 0, W}},
    {{2642, 0, W}, {2642, 0, W}, {2642, 0, W}},
    {{2645, 1, 0}, {2643, 0, 0}, {2644, 0, 0}},
    {{28139, 0, 0}, {28139, 0, 0}, {28139, 0, 0}},
    {{54747, 1, W}, {54746, 0, R}, {54745, 0, G}},
    {{58608, 0, W}, {58608, 0, R}, {58608, 0, G}},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{2646, 0, W}, {2646, 0, W}, {2646, 0, W}},
    {{2647, 0, W}, {2647, 0, W}, {2647, 0, W}},
    {{2649, 1, 0}, {2648, 0, 0}, {0, 0, 0}},
    {{2651, 1, 0}, {2650, 0, 0}, {0, 0, 0}},
};

// Events whose line is the own team's or everyone else's, watching or not.
bool IgnoresWatching(u32 event) {
    return event == 4 || event == 7 || event == 8 || event == 10 || event == 14 || event == 15;
}

}  // namespace

// --- Handlers ----------------------------------------------------------------------

namespace mscli {

// Builds a match from its own copies of the record's data and parks it in pendingMatches. The
// accessors do not see it until OnMatchesCommit.
void OnMatchAdd(const RecMatchAdd& r) {
    auto* m = new MsCliMatch{};
    m->id = r.match;
    m->f.value1 = r.value1;
    m->f.value2 = r.value2;
    m->f.value3 = r.value3;
    m->f.value4 = r.value4;
    m->f.value5 = r.value5;
    // The count comes from the message and may exceed the array, so it is cut to the teams there
    // is room for.
    m->f.teamCount = r.count < MSCLI_MATCH_TEAMS ? r.count : MSCLI_MATCH_TEAMS;
    m->names.SetChunk(MSCLI_TEXT_GROWTH);
    u32 starts[MSCLI_MATCH_TEAMS] = {};
    for (u32 i = 0; i < m->f.teamCount; ++i) {
        const RecMatchTeam& in = r.teams[i];
        MsCliMatchTeam& t = m->f.teams[i];
        t.value = in.value;
        t.flagA = in.bits & 1;
        t.flagB = (in.bits >> 1) & 1;
        std::memcpy(t.values, in.values, sizeof t.values);
        t.value16 = in.value16;
        t.value8 = in.value8;
        // Only the offset is kept for now, because a later Push may move the buffer and leave a
        // pointer dangling. Names "AB" and "C" are stored as A, B, 0, C, 0 with starts 0 and 3.
        starts[i] = m->names.Count();
        for (u32 k = 0; k < MSCLI_MATCH_NAME_UNITS && in.name[k]; ++k)
            m->names.Push(in.name[k]);
        m->names.Push(0);
    }
    // The array has stopped moving.
    for (u32 i = 0; i < m->f.teamCount; ++i)
        m->f.teams[i].name = m->names.Ptr() + starts[i];
    Ctx()->pendingMatches.InsertTail(m);
}

// Replaces the whole list with the pending matches, in the order they arrived. Old matches leave
// matchIds before they are destroyed, and each new one is unlinked from the pending list before it
// is indexed. With nothing pending the list ends up empty.
void OnMatchesCommit(const RecId&) {
    MsCliContext* c = Ctx();
    for (MsCliMatch* m : c->matches) {
        c->matchIds.Remove(m);
        DestroyMatch(m);
    }
    c->matches.Free();
    while (MsCliMatch* m = c->pendingMatches.Head()) {
        c->pendingMatches.Unlink(m);
        c->matchIds.Add(m, m->id);
        c->matches.Push(m);
    }
    CliBroadcast(MSCLI_EVENT_MATCHES);
}

// Opens a rebuild in the table not in use, while the accessors go on reading the current one. The
// list has no second copy, so it is emptied right away and refilled by the list messages.
void OnTournBegin(const RecId& r) {
    MsCliContext* c = Ctx();
    if (Rebuilding(c)) {
        LogPrintfA(2, "MsCliTourn: message %u while a rebuild runs dropped", r.id);
        return;
    }
    // The index has to flip before ClearTable, because Building follows it. With table 0 current
    // this selects and empties table 1; the other order would wipe the live table.
    c->tournBuilding = 1 - c->tournCurrent;
    ClearTable(&Building(c));
    c->tournList.Free();
}

void OnTournCommit(const RecId& r) {
    MsCliContext* c = Ctx();
    if (!Rebuilding(c)) {
        LogPrintfA(2, "MsCliTourn: message %u without a rebuild dropped", r.id);
        return;
    }
    // The old table is cleared while tournCurrent still names it. After the switch both indices
    // are equal, which ends the rebuild and lets AfterChange broadcast.
    ClearTable(&Current(c));
    c->tournCurrent = c->tournBuilding;
    CliBroadcast(MSCLI_EVENT_TOURN_LIST);
    AfterChange(true);
}

void OnTournAdd(const RecTourn& r) {
    if (!TournIdUsable(r.id, r.f.id))
        return;
    AddTournament(r.f);
    AfterChange(true);
}

// Works on the building table, which is the live one outside a rebuild. The change event may go
// out, but the notice is not worked out again here.
void OnTournRemove(const RecWord& r) {
    if (!Existing(r.id, r.a))
        return;
    MsCliContext* c = Ctx();
    RemoveListEntry(c, r.a);
    RemoveTournament(Building(c), r.a);
    AfterChange(false);
}

// Drops the match records and the list entry but keeps the tournament and its fields, so its slot
// stays filled and `used` does not change.
void OnTournClear(const RecWord& r) {
    MsCliTournament* t = Existing(r.id, r.a);
    if (!t)
        return;
    RemoveListEntry(Ctx(), r.a);
    for (MsCliMatchRecord* m : t->matches)
        FreeMatchRecord(m);
    t->matches.Free();
    AfterChange(true);
}

// Existing has shown that the slot is there and filled, which RemoveTournament needs. The remove
// and the add balance out in `used`, and the old match records go with the old tournament.
void OnTournReplace(const RecTourn& r) {
    if (!Existing(r.id, r.f.id))
        return;
    RemoveTournament(Building(Ctx()), r.f.id);
    AddTournament(r.f);
    AfterChange(true);
}

// Entries are not merged by tournament: with two for the same id, ListEntry finds the one added
// first. The event goes out even during a rebuild, unlike the one in AfterChange.
void OnTournListAdd(const RecTourList& r) {
    MsCliTournListEntry e{r.tournament, r.value, r.state, {}};
    CopyName(e.name, MSCLI_TOURN_LIST_NAME_UNITS, r.name, kTourNameUnits);
    MsCliContext* c = Ctx();
    c->tournList.SetChunk(64);
    c->tournList.Push(e);
    CliBroadcast(MSCLI_EVENT_TOURN_LIST);
    MsCliTournUpdateNotice();
}

void OnTournListRemove(const RecPair& r) {
    MsCliContext* c = Ctx();
    for (u32 i = 0; i < c->tournList.Count(); ++i) {
        const MsCliTournListEntry& e = c->tournList[i];
        // A second word of 0 matches whatever value the entry has; otherwise the value must agree
        // too. Only the first match is deleted, and the loop ends there because the indices have
        // shifted.
        if (e.tournament == r.a && (r.b == 0 || e.value == r.b)) {
            c->tournList.Delete(i);
            break;
        }
    }
    CliBroadcast(MSCLI_EVENT_TOURN_LIST);
    MsCliTournUpdateNotice();
}

void OnTournListUpdate(const RecTourList& r) {
    if (MsCliTournListEntry* e = ListEntry(Ctx(), r.tournament)) {
        e->value = r.value;
        e->state = r.state;
        CopyName(e->name, MSCLI_TOURN_LIST_NAME_UNITS, r.name, kTourNameUnits);
    }
    CliBroadcast(MSCLI_EVENT_TOURN_LIST);
    MsCliTournUpdateNotice();
}

// Queues a party without saying which match it belongs to. The next OnMatchAttach names the match
// and takes all the parties queued so far, so they must arrive before it.
void OnMatchParty(const RecMatchParty& r) {
    auto* p = new MsCliMatchParty{};
    p->value1 = r.value1;
    CopyName(p->name, MSCLI_PARTY_NAME_UNITS, r.name, 64);
    CopyName(p->tag, MSCLI_PARTY_TAG_UNITS, r.tag, 6);
    // The field was widened from 16 bits, so its all-ones value is widened here to the 32-bit
    // all-ones value.
    p->value2 = r.value2 == 0xFFFF ? 0xFFFFFFFF : r.value2;
    std::memcpy(p->bytes1, r.bytes1, sizeof p->bytes1);
    std::memcpy(p->shorts1, r.shorts1, sizeof p->shorts1);
    std::memcpy(p->bytes2, r.bytes2, sizeof p->bytes2);
    std::memcpy(p->shorts2, r.shorts2, sizeof p->shorts2);
    std::memcpy(p->words, r.words, sizeof p->words);
    p->value3 = r.value3;
    MsCliContext* c = Ctx();
    c->queuedParties.SetChunk(64);
    c->queuedParties.Push(p);
}

// Moves the queued parties into match r.b of tournament r.a in the current table, replacing the
// parties it had. If the tournament is missing the queue is deleted, or its parties would end up
// in the next match attached.
void OnMatchAttach(const RecTriple& r) {
    MsCliContext* c = Ctx();
    MsCliTournament* t = Find(Current(c), r.a);
    if (!t) {
        FreeQueue(c);
        return;
    }
    // The match number is a uint16: the array stays small.
    if (r.b >= t->matches.Count()) {
        const u32 old = t->matches.Count();
        t->matches.GrowTo(r.b + 1, r.b + 1);
        for (u32 i = old; i <= r.b; ++i)
            t->matches[i] = nullptr;
    }
    MsCliMatchRecord*& m = t->matches[r.b];
    if (!m) {
        m = new MsCliMatchRecord{};
        m->parties.SetChunk(64);
    }
    // The arrival time and the version serve MsCliRefreshMatch, which decides from them whether to
    // ask again and what to send.
    m->time = TimeGetMs();
    m->version = r.c;
    for (MsCliMatchParty* p : m->parties)
        delete p;
    m->parties.Free();
    for (u32 i = 0; i < c->queuedParties.Count(); ++i) {
        MsCliMatchParty* p = c->queuedParties[i];
        p->position = i + 1;
        m->parties.Push(p);
    }
    // Frees only the array: the parties now belong to the match record. Positions count from 1 in
    // queue order.
    c->queuedParties.Free();
    CliBroadcast(MSCLI_EVENT_MATCH_PARTIES, {r.a, r.b});
}

// Picks one cell by event and by viewer: watching, on the event's team, or neither. For event 2
// the own team gets text 2630 in green, another team 2631 in red, and a watcher 2632 with the
// team's name. A key of 0 means no team, while a key that finds no team drops the event.
void OnTeamEvent(const RecPair& r) {
    const u32 event = r.a, key = r.b;
    MsCliContext* c = Ctx();
    const MsnTeamEntry* team = nullptr;
    if (key) {
        team = MsnTeamFind(&c->teams, key, 0);
        if (!team)
            return;
    }
    const MsCliNeighbours& n = MsCliNeighboursInUse();
    const MsnTeamEntry* mine = team ? MsnTeamGet(&c->teams, n.ownPartyId()) : nullptr;
    const bool own = mine && mine->key == team->key;
    const bool watching = (c->missionFlags & MSCLI_FLAG_OBSERVING) != 0;
    const u32 colourIndex = team ? team->ref1 : 0;
    // This colour is only the fallback for cells whose colour is 0. A watcher gets the team's own
    // light colour when it has one, since green and red would mean nothing to someone on neither
    // side.
    u32 colour = own || watching ? MSCLI_NOTICE_GREEN : MSCLI_NOTICE_RED;
    if (watching && team)
        colour = colourIndex ? ConstTeamColorLight(colourIndex) : MSCLI_NOTICE_GREEN;
    if (event >= std::size(kTeamEvents))
        return;
    const Row& row = kTeamEvents[event];
    const Cell& cell = IgnoresWatching(event) ? (own ? row.own : row.other)
                       : watching             ? row.watching
                       : own                  ? row.own
                                              : row.other;
    if (!cell.text)
        return;
    const TextWord* text = nullptr;
    if (cell.withName) {
        const TextWord* name = TextEncodeId(colourIndex ? ConstTeamColorName(colourIndex) : 3);
        text = TextEncodeIdArgs(cell.text, {TextArgCoded(10, name)});
    } else {
        text = TextEncodeId(cell.text);
    }
    const TextWord* secondary = nullptr;
    if (event == 14) {
        secondary = TextEncodeId(2653);
    } else if ((event == 16 || event == 17) && own && !watching) {
        const u32 type = MapType();
        if (type != 0 && type != 3 && type != 16)
            secondary = TextEncodeIdArgs(2652, {TextArgNum(1, c->eventValue)});
    }
    // The event is a local passed by address, so a listener must not keep the pointer after the
    // broadcast.
    MsCliTeamNoticeEvent e{text, secondary, 0, -1.0f, cell.colour ? cell.colour : colour};
    FrMsgBroadcast(MSCLI_EVENT_NOTICE, FrParam(&e), 0);
}

}  // namespace mscli

// --- Accessors and requests ------------------------------------------------------------

void MsCliObserveRequestList() {
    MsCliContext* c = Ctx();
    const u32 now = TimeGetMs();
    // Within the interval nothing is sent, but the event still goes out so the caller is answered
    // from the list already held. matchListAsked lets the first request through whatever the clock
    // reads.
    if (c->matchListAsked && now - c->lastMatchListRequest < MSCLI_LIST_REQUEST_MS) {
        CliBroadcast(MSCLI_EVENT_MATCHES);
        return;
    }
    Send(mscli::RecId{147});
    c->matchListAsked = 1;
    c->lastMatchListRequest = now;
}

void MsCliObserveMatch(u32 match) {
    ASSERT_MSG(MsCliFindObservedMatch(match), "MsCliApi");
    Send(mscli::RecWord{145, match});
}

u32 MsCliGetObservedMatchCount() {
    return Ctx()->matches.Count();
}

// The pointer lasts until the next OnMatchesCommit or MsCliObserveFree, both of which destroy the
// matches.
const MsCliMatchFields* MsCliGetObservedMatch(u32 i) {
    const MsCliContext* c = Ctx();
    return i < c->matches.Count() ? &c->matches[i]->f : nullptr;
}

u32 MsCliGetObservedMatchId(u32 i) {
    const MsCliContext* c = Ctx();
    return i < c->matches.Count() ? c->matches[i]->id : 0;
}

const MsCliMatchFields* MsCliFindObservedMatch(u32 match) {
    const MsCliMatch* m = Ctx()->matchIds.Find(match, [&](const MsCliMatch* e) { return e->id == match; });
    return m ? &m->f : nullptr;
}

const MsCliTournFields* MsCliGetTournament(u32 id) {
    const MsCliTournament* t = Find(Current(Ctx()), id);
    return t ? &t->f : nullptr;
}

// Start with a cursor of 0 and call until null. The cursor moves past the slot returned: for slots
// null, A, null, B it gives A with cursor 2, then B with cursor 4, then null.
const MsCliTournFields* MsCliNextTournament(u32* cursor) {
    MsCliTournTable& table = Current(Ctx());
    while (*cursor < table.slots.Count()) {
        const MsCliTournament* t = table.slots[(*cursor)++];
        if (t)
            return &t->f;
    }
    return nullptr;
}

u32 MsCliGetTournamentCount() {
    // The slot count would be too high here, because ids may leave gaps.
    return Current(Ctx()).used;
}

const MsCliMatchRecord* MsCliGetMatchRecord(u32 tournament, u32 match) {
    return MatchRecord(tournament, match);
}

u32 MsCliGetMatchPartyCount(u32 tournament, u32 match) {
    const MsCliMatchRecord* m = MatchRecord(tournament, match);
    return m ? m->parties.Count() : 0;
}

const MsCliMatchParty* MsCliGetMatchParty(u32 tournament, u32 match, u32 i) {
    const MsCliMatchRecord* m = MatchRecord(tournament, match);
    return m && i < m->parties.Count() ? m->parties[i] : nullptr;
}

// A result of 0 can mean either no entry or an entry whose value is 0.
u32 MsCliGetListValue(u32 tournament) {
    const MsCliTournListEntry* e = ListEntry(Ctx(), tournament);
    return e ? e->value : 0;
}

// Returns the record while it is fresh; otherwise it asks the server and returns null, and the
// answer comes through OnMatchAttach. A record of middling age sends its version, while a stale or
// absent one sends 0.
const MsCliMatchRecord* MsCliRefreshMatch(u32 tournament, u32 match) {
    MsCliMatchRecord* m = MatchRecord(tournament, match);
    const u32 now = TimeGetMs();
    u32 version = 0;
    if (m) {
        const u32 age = now - m->time;
        if (age < MSCLI_REFRESH_MS)
            return m;
        if (age < MSCLI_REFRESH_STALE_MS)
            version = m->version;
        // Stamping the record now makes further calls return the old record for another
        // MSCLI_REFRESH_MS instead of sending a request each time.
        m->time = now;
    }
    Send(mscli::RecTriple{154, tournament, match, version});
    return nullptr;
}

// Chooses the tournament with the least time left among those that have a list entry in a counting
// state, a stage of 1 to 3 and a kind that suits the map. Kind 1 needs map type 4 and kind 0 type
// 15. The early returns leave a notice already shown as it is.
void MsCliTournUpdateNotice() {
    MsCliContext* c = Ctx();
    if (Rebuilding(c) || !Current(c).used)
        return;
    const u32 type = MapType();
    if (type != 4 && type != 15)
        return;
    const u32 now = TimeGetUnix();
    const MsCliTournament* best = nullptr;
    const MsCliTournListEntry* bestEntry = nullptr;
    u32 bestLeft = 0xFFFFFFFF;
    for (const MsCliTournament* t : Current(c).slots) {
        if (!t)
            continue;
        const MsCliTournListEntry* e = ListEntry(c, t->f.id);
        if (!e)
            continue;
        if ((t->f.kind == 1 && type != 4) || (t->f.kind == 0 && type != 15))
            continue;
        if (t->f.stage < 1 || t->f.stage > 3 || !CountingState(e->state))
            continue;
        const u32 left = SecondsLeft(t->f, now);
        // The strict comparison keeps the lower id when two have the same time left.
        if (left < bestLeft) {
            best = t;
            bestEntry = e;
            bestLeft = left;
        }
    }
    u32 icon = 0;
    const TextWord* text = best ? NoticeText(best->f, *bestEntry, &icon) : nullptr;
    if (text) {
        MsCliTournNoticeEvent e{text, icon, best->f.id, bestLeft};
        FrMsgBroadcast(MSCLI_EVENT_TOURN_NOTICE, FrParam(&e), 0);
        MsCliGetContext()->noticeFlags |= MSCLI_NOTICE_SHOWING;
    } else if (c->noticeFlags & MSCLI_NOTICE_SHOWING) {
        // The empty event takes the notice down. It goes out only if one is showing, so repeated
        // calls with nothing to show stay silent.
        MsCliTournNoticeEvent e{};
        FrMsgBroadcast(MSCLI_EVENT_TOURN_NOTICE, FrParam(&e), 0);
        MsCliGetContext()->noticeFlags &= ~MSCLI_NOTICE_SHOWING;
    }
}

// Releases all that this code hangs on the context, both tables included, since a rebuild may be
// half done. Setting the two indices equal ends such a rebuild.
void MsCliObserveFree(MsCliContext* c) {
    while (MsCliMatch* m = c->pendingMatches.Head()) {
        c->pendingMatches.Unlink(m);
        DestroyMatch(m);
    }
    for (MsCliMatch* m : c->matches) {
        c->matchIds.Remove(m);
        DestroyMatch(m);
    }
    c->matches.Free();
    ClearTable(&c->tournTables[0]);
    ClearTable(&c->tournTables[1]);
    c->tournCurrent = c->tournBuilding = 0;
    c->noticeFlags = 0;
    c->tournList.Free();
    FreeQueue(c);
}
