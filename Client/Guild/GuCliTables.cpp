// The alliance, invitations, guild list, events and members of the guild
// context, with their accessors and game events.
#include <algorithm>
#include <cstring>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Guild/GuCli.h"
#include "Engine/Frame/Fr.h"

using GuildClient::Guild;
using namespace guclitab;

namespace {

GuCliContext* Ctx() {
    GuCliContext* c = GuCliGetContext();
    ASSERT(c);
    return c;
}

// Folds the 16-byte id into the 32-bit key for the byId table. Different ids can share a hash, so
// lookups still confirm a hit with SameId.
u32 IdHash(const u8 id[16]) {
    u32 h = 0;
    HashBytes(&h, id, 16);
    return h;
}

bool SameId(const u8 a[16], const u8 b[16]) {
    return std::memcmp(a, b, 16) == 0;
}

// Slot tables keep slot 0 empty and reuse the last slot freed first.
template <class T>
u32 TakeSlot(TArray<T*>* slots, TArray<u32>* freeSlots) {
    // With no freed slot to reuse, the array grows by one: after ResetSlots the count is 1, so the
    // first call yields slot 1 and raises the count to 2. An array that never went through
    // ResetSlots would have count 0 and hand out slot 0, which callers treat as empty.
    const u32 slot = freeSlots->Count() ? freeSlots->Pop() : slots->Count();
    if (slot >= slots->Count()) {
        const u32 old = slots->Count();
        slots->SetCount(slot + 1);
        for (u32 i = old; i < slots->Count(); ++i)
            (*slots)[i] = nullptr;
    }
    return slot;
}

// Leaves one null element, so that the next slot taken is 1. It frees nothing the slots point to;
// callers release the objects first.
template <class T>
void ResetSlots(TArray<T*>* slots, TArray<u32>* freeSlots) {
    slots->SetCount(1);
    (*slots)[0] = nullptr;
    freeSlots->Free();
}

GuCliAllianceEntry* NewEntry(u32 guild, u32 value, u32 kind, const u8 id[16]) {
    auto* e = new (MEMALLOC(sizeof(GuCliAllianceEntry), MEM_FLAG_ZERO)) GuCliAllianceEntry{};
    e->guildIndex = guild;
    e->value = value;
    e->kind = kind;
    std::memcpy(e->id, id, 16);
    return e;
}

void FreeEntry(GuCliAllianceEntry* e) {
    e->~GuCliAllianceEntry();
    MemFree(e);
}

GuCliAllianceEntry* Listed(GuCliContext* c, const u8 id[16]) {
    return c->alliance.byId.Find(IdHash(id), [&](const GuCliAllianceEntry* e) { return SameId(e->id, id); });
}

// An entry sits in both the ordered list and the id table, so it has to leave both before
// FreeEntry, or one of them would keep a dangling pointer.
void Unlist(GuCliContext* c, GuCliAllianceEntry* e) {
    c->alliance.entries.Unlink(e);
    c->alliance.byId.Remove(e);
}

void FreeListed(GuCliContext* c) {
    while (GuCliAllianceEntry* e = c->alliance.entries.Head()) {
        Unlist(c, e);
        FreeEntry(e);
    }
}

// Takes out one listed entry and tells listeners. The entry is freed last because its guildIndex
// and kind are still read after it is unlinked.
void RemoveListed(GuCliContext* c, GuCliAllianceEntry* e) {
    Unlist(c, e);
    CliBroadcast(GUCLI_EVENT_ALLIANCE_REMOVED, {e->guildIndex});
    // With the lead entry gone, the own entry stands in for it again, so it is announced as added.
    // This mirrors AllianceAdd, which announces the own entry as removed when a lead arrives.
    if (e->kind == GUCLI_ALLIANCE_LEAD && c->alliance.own)
        FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_ADDED, FrParam(c->alliance.own), 0);
    FreeEntry(e);
}

// The entry naming guild index `index` (0 is no guild).
const GuCliAllianceEntry* EntryOf(u32 n) {
    // Passing 0 asks for the own guild. Listed entries are searched before the separate own entry,
    // and null comes back when there is no own guild or nothing matches. Unbound entries carry
    // index 0 and so never match.
    const GuCliContext* c = Ctx();
    const u32 index = n ? n : c->ownIndex;
    if (!index)
        return nullptr;
    for (const GuCliAllianceEntry* e : c->alliance.entries)
        if (e->guildIndex == index)
            return e;
    const GuCliAllianceEntry* own = c->alliance.own;
    return own && own->guildIndex == index ? own : nullptr;
}

// Empties the slot, lowers the count of its kind and makes the slot available again. The
// invitation is already freed when the event goes out, so listeners get only the slot number.
void FreeInvite(GuCliContext* c, u32 slot, bool broadcast) {
    GuCliInvites& v = c->invites;
    GuCliInvite* i = v.slots[slot];
    v.slots[slot] = nullptr;
    --v.counts[i->kind];
    MemFree(i);
    v.freeSlots.Push(slot);
    if (broadcast)
        CliBroadcast(GUCLI_EVENT_INVITE_REMOVED, {slot});
}

// Members are keyed by name: the hash picks the candidates and the full comparison decides. Null
// means no such member.
GuCliMember* FindMember(GuCliContext* c, const char16_t* name) {
    return c->members.byName.Find(StrHashW(name), [&](const GuCliMember* m) { return StrCmpW(m->name, name) == 0; });
}

}  // namespace

// --- Alliance ----------------------------------------------------------------------

void guclitab::AllianceAdd(GuCliContext* c, u32 guild, u32 value, u32 kind, const u8 id[16]) {
    // An id is listed at most once, so a repeated add replaces the old entry. The old entry is
    // freed before the new one copies the id, so the id passed in must not point into it.
    if (GuCliAllianceEntry* old = Listed(c, id))
        RemoveListed(c, old);
    GuCliAllianceEntry* e = NewEntry(guild, value, kind, id);
    // The lead goes to the head of the list, where GuCliGetAllianceLeader and GuCliGetAllianceST
    // look for it; other kinds are appended in order of arrival.
    if (kind == GUCLI_ALLIANCE_LEAD) {
        if (c->alliance.own)
            CliBroadcast(GUCLI_EVENT_ALLIANCE_REMOVED, {c->alliance.own->guildIndex});
        c->alliance.entries.InsertHead(e);
    } else {
        c->alliance.entries.InsertTail(e);
    }
    c->alliance.byId.Add(e, IdHash(id));
    FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_ADDED, FrParam(e), 0);
}

void guclitab::AllianceRemoveById(GuCliContext* c, const u8 id[16]) {
    GuCliAllianceEntry* listed = Listed(c, id);
    GuCliAllianceEntry* own = c->alliance.own;
    // The own entry is kept outside the list and the id table, so it needs its own comparison when
    // the lookup finds nothing.
    GuCliAllianceEntry* e = listed ? listed : (own && SameId(own->id, id) ? own : nullptr);
    if (!e)
        return;
    // Either the own entry itself or a listed entry bound to the own guild index counts. The
    // nonzero test keeps unbound entries, whose index is 0, from matching when there is no own
    // guild.
    if (e == own || (c->ownIndex && e->guildIndex == c->ownIndex)) {
        // The own guild left its alliance.
        FreeListed(c);
        CliBroadcast(GUCLI_EVENT_ALLIANCE_CLEARED);
        if (c->alliance.own)
            FrMsgBroadcast(GUCLI_EVENT_ALLIANCE_ADDED, FrParam(c->alliance.own), 0);
        return;
    }
    RemoveListed(c, e);
}

// Unlike the removal of the own guild in AllianceRemoveById, this also drops the own entry, so
// nothing is announced in its place.
void guclitab::AllianceClear(GuCliContext* c) {
    FreeListed(c);
    if (c->alliance.own) {
        FreeEntry(c->alliance.own);
        c->alliance.own = nullptr;
    }
    CliBroadcast(GUCLI_EVENT_ALLIANCE_CLEARED);
}

// Replaces the own entry with a fresh lead entry for the current ownIndex, or leaves it null when
// there is no own guild. The id comes from the guild record if it is loaded, otherwise from the
// context. No event is sent.
void guclitab::AllianceRebuildOwn(GuCliContext* c) {
    if (c->alliance.own) {
        FreeEntry(c->alliance.own);
        c->alliance.own = nullptr;
    }
    if (!c->ownIndex)
        return;
    const Guild* g = GuildAt(c, c->ownIndex);
    c->alliance.own = NewEntry(c->ownIndex, 0, GUCLI_ALLIANCE_LEAD, g ? g->id : c->ownId);
}

// Ties an entry, matched by id, to the index of a guild record and flags that record as allied.
// The own entry is tried only when no listed entry has the id.
void guclitab::AllianceBind(GuCliContext* c, Guild* g) {
    GuCliAllianceEntry* e = Listed(c, g->id);
    if (!e && c->alliance.own && SameId(c->alliance.own->id, g->id))
        e = c->alliance.own;
    if (!e)
        return;
    e->guildIndex = g->guildIndex;
    g->flags |= GUCLI_GUILD_ALLIED;
}

// Index 0 marks an entry as unbound. The ids stay, so AllianceBind can match the entries again
// later.
void guclitab::AllianceUnbindAll(GuCliContext* c) {
    for (GuCliAllianceEntry* e : c->alliance.entries)
        e->guildIndex = 0;
    if (c->alliance.own)
        c->alliance.own->guildIndex = 0;
}

u32 GuCliGetAllianceLeader() {
    const GuCliContext* c = Ctx();
    const GuCliAllianceEntry* first = c->alliance.entries.Head();
    if (first && first->kind == GUCLI_ALLIANCE_LEAD)
        return first->guildIndex;
    return c->alliance.own ? c->alliance.own->guildIndex : 0;
}

u32 GuCliIsAllianceLeader() {
    const GuCliContext* c = Ctx();
    // Without the ownIndex test, a missing own guild and an unbound leader would both be 0 and
    // compare equal.
    return c->ownIndex && c->rank == GUCLI_TOP_RANK && GuCliGetAllianceLeader() == c->ownIndex ? 1 : 0;
}

// Pass null to start, then the last entry returned. The own entry is handed out only when the list
// is empty, and the walk ends after it because it is not linked into the list.
const GuCliAllianceEntry* GuCliNextAllianceEntry(const GuCliAllianceEntry* previous) {
    const GuCliContext* c = Ctx();
    if (!previous) {
        const GuCliAllianceEntry* first = c->alliance.entries.Head();
        return first ? first : c->alliance.own;
    }
    if (previous == c->alliance.own)
        return nullptr;
    return c->alliance.entries.Next(previous);
}

const u8* GuCliGetAllianceGuildId(u32 n) {
    const GuCliAllianceEntry* e = EntryOf(n);
    return e ? e->id : nullptr;
}

u32 GuCliGetAllianceKind(u32 n) {
    const GuCliAllianceEntry* e = EntryOf(n);
    return e ? e->kind : 0;
}

void GuCliGetAllianceST(u32* s, u32* t) {
    GuCliContext* c = Ctx();
    *s = GUCLI_UNKNOWN_S;
    *t = 0;
    // With no listed entries, the own guild's values are the answer. If the needed guild record is
    // not loaded, the outputs keep the defaults set above.
    const GuCliAllianceEntry* first = c->alliance.entries.Head();
    if (!first) {
        const Guild* g = c->alliance.own ? GuildAt(c, c->alliance.own->guildIndex) : nullptr;
        if (g) {
            *s = g->valueS;
            *t = g->valueT;
        }
        return;
    }
    const Guild* lead = GuildAt(c, first->guildIndex);
    if (!lead)
        return;
    *s = lead->valueS;
    // Sums valueT over entries of kind 2 and up whose guild shares the first entry's valueS. If
    // that is 3 and such guilds have (3, 10), (3, 5) and (4, 7), t becomes 15. Guilds without a
    // loaded record add nothing.
    for (const GuCliAllianceEntry* e : c->alliance.entries) {
        if (e->kind < 2)
            continue;
        const Guild* g = GuildAt(c, e->guildIndex);
        if (g && g->valueS == *s)
            *t += g->valueT;
    }
}

// --- Invitations -------------------------------------------------------------------

void guclitab::InviteAdd(GuCliContext* c, const GuCliInvite& fields) {
    // The kind indexes the counts array, here and again in FreeInvite, so an out-of-range one must
    // be refused before anything is stored.
    if (fields.kind >= GUCLI_INVITE_KINDS) {
        LogPrintfA(2, "GuCli: invitation of kind %u dropped", fields.kind);
        return;
    }
    GuCliInvites& v = c->invites;
    const u32 slot = TakeSlot(&v.slots, &v.freeSlots);
    auto* i = static_cast<GuCliInvite*>(MEMALLOC(sizeof(GuCliInvite), 0));
    *i = fields;
    // The slot and time are set after the copy, so whatever the caller left in those two fields is
    // overwritten.
    i->slot = slot;
    i->time = TimeGetMs();
    v.slots[slot] = i;
    ++v.counts[i->kind];
    FrMsgBroadcast(GUCLI_EVENT_INVITE_ADDED, FrParam(i), 0);
}

// Removes only the first match by slot number. InviteAdd does not look for duplicates, so another
// invitation with the same id and kind would remain.
void guclitab::InviteRemove(GuCliContext* c, const u8 id[16], u32 kind) {
    TArray<GuCliInvite*>& slots = c->invites.slots;
    for (u32 s = 1; s < slots.Count(); ++s) {
        if (slots[s] && slots[s]->kind == kind && SameId(slots[s]->guildId, id)) {
            FreeInvite(c, s, true);
            return;
        }
    }
}

void guclitab::InviteRemoveKind(GuCliContext* c, u32 kind, bool broadcast) {
    TArray<GuCliInvite*>& slots = c->invites.slots;
    // FreeInvite nulls the slot without shrinking the array, so the loop can go on by index.
    for (u32 s = 1; s < slots.Count(); ++s)
        if (slots[s] && slots[s]->kind == kind)
            FreeInvite(c, s, broadcast);
}

// Drops all invitations without events and starts slot numbering from 1 again.
void guclitab::InvitesReset(GuCliContext* c) {
    GuCliInvites& v = c->invites;
    for (GuCliInvite* i : v.slots)
        MemFree(i);
    ResetSlots(&v.slots, &v.freeSlots);
    std::memset(v.counts, 0, sizeof v.counts);
}

// Null for slot 0, for a freed slot and for one past the end.
const GuCliInvite* GuCliGetInvite(u32 slot) {
    const TArray<GuCliInvite*>& slots = Ctx()->invites.slots;
    return slot < slots.Count() ? slots[slot] : nullptr;
}

const u8* GuCliGetInviteGuildId(u32 slot) {
    const GuCliInvite* i = GuCliGetInvite(slot);
    return i ? i->guildId : nullptr;
}

u32 GuCliGetInviteCount(u32 kind) {
    return kind < GUCLI_INVITE_KINDS ? Ctx()->invites.counts[kind] : 0;
}

// Start with a position of 0. It is left one past the slot returned: with slots 1 and 3 filled,
// the calls return slot 1 (position 2), slot 3 (position 4), then null.
const GuCliInvite* GuCliNextInvite(u32* position) {
    const TArray<GuCliInvite*>& slots = Ctx()->invites.slots;
    for (; *position < slots.Count(); ++*position)
        if (slots[*position])
            return slots[(*position)++];
    return nullptr;
}

// --- Guild list --------------------------------------------------------------------

void guclitab::ListEntry(GuCliContext* c, const GuCliListEntry& entry) {
    if (entry.kind >= GUCLI_LIST_KINDS) {
        LogPrintfA(2, "GuCli: guild-list entry of kind %u dropped", entry.kind);
        return;
    }
    GuCliGuildList& l = c->list;
    // The complete flag means the stored list is finished, so the first entry after it begins a
    // new list and clears the old one.
    if (l.complete) {
        l.entries.Truncate(0);
        l.counts[0] = l.counts[1] = 0;
        l.complete = 0;
    }
    l.entries.Push(entry);
    ++l.counts[entry.kind];
}

void guclitab::ListComplete(GuCliContext* c, u32 valueC, u32 valueD) {
    GuCliGuildList& l = c->list;
    l.valueC = valueC;
    l.valueD = valueD;
    l.complete = 1;
    // GuCliFindGuildListEntry does a binary search by key and depends on this order.
    std::sort(l.entries.begin(), l.entries.end(),
              [](const GuCliListEntry& a, const GuCliListEntry& b) { return a.key < b.key; });
    CliBroadcast(GUCLI_EVENT_LIST_COMPLETE);
}

const GuCliListEntry* GuCliFindGuildListEntry(u32 key) {
    const TArray<GuCliListEntry>& e = Ctx()->list.entries;
    const GuCliListEntry* at = std::lower_bound(e.begin(), e.end(), key,
                                                [](const GuCliListEntry& x, u32 k) { return x.key < k; });
    // lower_bound gives the first key not less than the one sought, so equality still has to be
    // checked. The result points into the array and is good only until the list changes.
    return at != e.end() && at->key == key ? at : nullptr;
}

u32 GuCliGetGuildListValueD() {
    return Ctx()->list.valueD;
}

// --- Events ------------------------------------------------------------------------

void guclitab::EventAdd(GuCliContext* c, u32 value, const char16_t* text) {
    auto* e = new (MEMALLOC(sizeof(GuCliEvent), MEM_FLAG_ZERO)) GuCliEvent{};
    e->value = value;
    StrCopyW(e->text, text, GUCLI_TEXT_CHARS);
    // Taken before the push, so the position equals the event's index in the array, which
    // GuCliGetEvent uses.
    e->position = c->events.byPosition.Count();
    c->events.byPosition.Push(e);
    c->events.list.InsertTail(e);
    FrMsgBroadcast(GUCLI_EVENT_EVENT, FrParam(e), 0);
}

// The array and the linked list hold the same events. Each is unlinked before it is destroyed, and
// the array goes last because it drives the loop. Positions then start at 0 again.
void guclitab::EventsFree(GuCliContext* c) {
    for (GuCliEvent* e : c->events.byPosition) {
        c->events.list.Unlink(e);
        e->~GuCliEvent();
        MemFree(e);
    }
    c->events.byPosition.Free();
}

const GuCliEvent* GuCliGetEvent(u32 i) {
    const TArray<GuCliEvent*>& e = Ctx()->events.byPosition;
    return i < e.Count() ? e[i] : nullptr;
}

// --- Members -----------------------------------------------------------------------

void guclitab::MemberAdd(GuCliContext* c, const GuCliMember& fields) {
    if (fields.rank >= GUCLI_RANKS) {
        LogPrintfA(2, "GuCli: member of rank %u dropped", fields.rank);
        return;
    }
    // A member of the same name is replaced. Its slot is the last one freed, so the new record
    // normally takes the same slot again.
    MemberRemove(c, fields.name);
    GuCliMembers& m = c->members;
    const u32 slot = TakeSlot(&m.slots, &m.freeSlots);
    auto* r = new GuCliMember{};
    std::memcpy(r->name, fields.name, sizeof r->name);
    // An empty second name falls back to the member's name.
    std::memcpy(r->secondName, fields.secondName[0] ? fields.secondName : fields.name, sizeof r->secondName);
    std::memcpy(r->thirdName, fields.thirdName, sizeof r->thirdName);
    std::memcpy(r->text, fields.text, sizeof r->text);
    r->valueV = fields.valueV;
    r->valueW = fields.valueW;
    r->valueX = fields.valueX;
    r->rank = fields.rank;
    r->time = TimeGetMs();
    r->slot = slot;
    m.slots[slot] = r;
    m.byName.Add(r, StrHashW(r->name));
    ++m.count;
    ++m.rankCounts[r->rank];
    FrMsgBroadcast(GUCLI_EVENT_MEMBER_ADDED, FrParam(r->name), 0);
}

// An unknown name is ignored and sends no event. The name may belong to the record itself, as it
// is not read after the lookup.
void guclitab::MemberRemove(GuCliContext* c, const char16_t* name) {
    GuCliMember* r = FindMember(c, name);
    if (!r)
        return;
    GuCliMembers& m = c->members;
    const u32 slot = r->slot;
    m.freeSlots.Push(slot);
    m.slots[slot] = nullptr;
    --m.count;
    --m.rankCounts[r->rank];
    m.byName.Remove(r);
    delete r;
    CliBroadcast(GUCLI_EVENT_MEMBER_REMOVED, {slot});
}

void guclitab::MemberApplyUpdate(GuCliContext* c, const char16_t* name) {
    GuCliMember* r = FindMember(c, name);
    GuCliMemberUpdate* u = c->pending;
    if (!r)
        return;
    // Captured before the update is applied, so listeners receive the former time and valueX next
    // to the live name.
    const GuCliMemberUpdateEvent e{r->name, r->time, r->valueX};
    // With nothing pending, no field changes, but the update event is still sent.
    const u32 parts = u ? u->parts : 0;
    if (parts & GUCLI_UPDATE_SECOND_NAME)
        std::memcpy(r->secondName, u->secondName, sizeof r->secondName);
    if (parts & GUCLI_UPDATE_TEXT)
        std::memcpy(r->text, u->text, sizeof r->text);
    if (parts & GUCLI_UPDATE_VALUES) {
        r->valueV = u->valueV;
        r->valueX = u->valueX;
        r->time = TimeGetMs();
    }
    if (parts & GUCLI_UPDATE_RANK) {
        // The counts follow the member, so that removing it later takes it
        // off the count it is on.
        --c->members.rankCounts[r->rank];
        r->rank = u->rank;
        ++c->members.rankCounts[r->rank];
    }
    FrMsgBroadcast(GUCLI_EVENT_MEMBER_UPDATED, FrParam(&e), 0);
    PendingFree(c);
}

// Creates the single pending update on first use and returns the same one until PendingFree. It
// starts zeroed, so no part is marked as present.
GuCliMemberUpdate* guclitab::PendingUpdate(GuCliContext* c) {
    if (!c->pending)
        c->pending = static_cast<GuCliMemberUpdate*>(MEMALLOC(sizeof(GuCliMemberUpdate), MEM_FLAG_ZERO));
    return c->pending;
}

void guclitab::PendingFree(GuCliContext* c) {
    MemFree(c->pending);
    c->pending = nullptr;
}

void guclitab::MembersReset(GuCliContext* c) {
    GuCliMembers& m = c->members;
    for (GuCliMember* r : m.slots) {
        if (!r)
            continue;
        // The record leaves the name table before it is deleted, since the table links to it. No
        // removal events are sent here.
        m.byName.Remove(r);
        delete r;
    }
    ResetSlots(&m.slots, &m.freeSlots);
    m.count = 0;
    std::memset(m.rankCounts, 0, sizeof m.rankCounts);
}

const char16_t* GuCliGetMemberName(u32 slot) {
    const TArray<GuCliMember*>& slots = Ctx()->members.slots;
    return slot < slots.Count() && slots[slot] ? slots[slot]->name : nullptr;
}

// Works like GuCliNextInvite: start at 0 and call until null. The name belongs to the member
// record and lasts only as long as it does.
const char16_t* GuCliNextMember(u32* position) {
    const TArray<GuCliMember*>& slots = Ctx()->members.slots;
    for (; *position < slots.Count(); ++*position)
        if (slots[*position])
            return slots[(*position)++]->name;
    return nullptr;
}

u32 GuCliCountOfficers() {
    const u32* n = Ctx()->members.rankCounts;
    // Adds the members of ranks 3 to 5 from the running counts; with 2, 1 and 1 of them the result
    // is 4.
    return n[3] + n[4] + n[5];
}
