/*
 * Predicts attribute purchases on the client and reconciles them with the server's values. A raise
 * or lower is recorded as a pending change, applied to rank, value and points, announced to
 * listeners and then sent. Server values are stored with the pending changes replayed on top, and
 * a confirmation removes the oldest change and undoes its effect. Records live in one array
 * ordered by agent, so record pointers do not survive an insertion or removal. Since listeners may
 * alter that array, code that goes on after a broadcast has to look the record up again by agent
 * id.
 */
#include "Client/Char/ChCliAttrib.h"

#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAgentState.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/CharSend.h"
#include "Net/Login/Gc.h"
#include "Text/CharData.h"
#include "Text/ConstTables.h"

namespace {

constexpr u32 kTableChunk = 4;

const ChCliAttribSendOps kDefaultSend = {
    []() -> u32 { return GcGameConn() ? 1 : 0; },
    CharSendAttribRaise,
    CharSendAttribLower,
    CharSendAttribSetRanks,
};
// Holds the pointer, not a copy, so a replacement table has to outlive its use here.
const ChCliAttribSendOps* s_send = &kDefaultSend;

ChCliAttribTable& Table() {
    return ChCliContextGet()->attribs;
}

// Gives the first index whose agent is not below the one asked for. Among agents 3, 8 and 12, 8
// gives 1, 10 gives 2 and 20 gives 3, which equals the count; callers must therefore test the
// bound before comparing ids.
u32 LowerBound(const ChCliAttribTable& t, u32 agent) {
    u32 lo = 0, hi = t.Count();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (t[mid].agent < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Also answers null when there is no context, so readers can run before one exists. The pointer
// leads into the table itself and goes stale once a record is inserted or removed.
ChCliAttribRecord* Find(u32 agent) {
    ChCliContext* c = ChCliGetContext();
    if (!c)
        return nullptr;
    const u32 at = LowerBound(c->attribs, agent);
    return at < c->attribs.Count() && c->attribs[at].agent == agent ? c->attribs.Elem(at) : nullptr;
}

// Server messages for an agent the server never created a record for.
ChCliAttribRecord* FindForServer(u32 agent, const char* what) {
    ChCliAttribRecord* r = Find(agent);
    if (!r)
        LogPrintfA(2, "ChCliAttrib: %s for agent %u without attributes; ignored", what, agent);
    return r;
}

// Guards the index into entries: attribute 50 and rank 12 pass, 51 or 13 do not. The effective
// value is not limited here, since it may lie above the highest rank.
bool ServerValuesOk(u32 agent, u32 attribute, u32 rank, const char* what) {
    if (attribute < CH_ATTRIB_COUNT && rank <= CH_ATTRIB_MAX_RANK)
        return true;
    LogPrintfA(2, "ChCliAttrib: %s for agent %u: attribute %u rank %u out of range; ignored", what, agent,
               attribute, rank);
    return false;
}

void Broadcast(u32 id, u32 agent, uintptr_t second) {
    const ChCliAttribEvent e = {agent, second};
    ChCliSeam().broadcast(id, reinterpret_cast<uintptr_t>(&e));
}

// Professions 1-10; the rest (0, and 11 for none or unknown) is none.
u32 Profession(u32 p) {
    // Folding unknown professions to 0 lets Fits reject an attribute of no profession before it
    // compares, so that two unknowns do not count as a match.
    return p >= 1 && p < CONST_PROFESSION_NONE_ATTRIBUTES ? p : 0;
}

// Whether the agent may raise the attribute: it belongs to the agent's
// primary or secondary profession, and to the primary when it is
// primary-only.
bool Fits(u32 agent, u32 attribute) {
    const u32 prof = Profession(ConstAttributeProfession(attribute));
    if (!prof)
        return false;
    const u32 primary = Profession(ProfessionGetPrimary(agent));
    const u32 secondary = Profession(ProfessionGetSecondary(agent));
    if (prof != primary && prof != secondary)
        return false;
    return !ConstAttributeIsPrimary(attribute) || prof == primary;
}

u32 Cost(u32 rank) {
    return u32(CharDataNextRankStep(rank < CH_ATTRIB_MAX_RANK ? rank : CH_ATTRIB_MAX_RANK));
}

// The refund is worked out whether or not the attribute still fits the professions, so ranks from
// a profession given up can still be lowered, while raising them is barred by CH_ATTRIB_NO_COST.
void Recompute(u32 agent, ChCliAttribEntry* e) {
    const u32 rank = e->rank < CH_ATTRIB_MAX_RANK ? e->rank : CH_ATTRIB_MAX_RANK;
    e->refund = rank ? u32(CharDataRankStep(rank)) : 0;
    e->cost = Fits(agent, e->attribute) ? Cost(rank) : CH_ATTRIB_NO_COST;
}

// value + delta held to [0, limit].
u32 AddHeld(u32 value, i32 delta, u32 limit = 0xFFFFFFFFu) {
    // The 64-bit sum keeps a negative result from wrapping around: 3 with a delta of -5 gives -2,
    // held to 0. With a limit of 12, 12 and a delta of 1 stay 12.
    const i64 v = i64(value) + delta;
    return v < 0 ? 0 : v > limit ? limit : u32(v);
}

// A pending change on an entry the server just set: a lower that would
// take the rank below 0 keeps only what is there.
void ApplyToEntry(ChCliAttribChange* c, ChCliAttribEntry* e) {
    // The shortened delta is written back into the change so that Revert returns just what was
    // taken. If the server sets rank 0 while a lower is pending, the delta becomes 0, and the
    // confirmation then adds nothing.
    if (c->rankDelta < 0 && u32(-i64(c->rankDelta)) > e->rank)
        c->rankDelta = -i32(e->rank);
    e->rank = AddHeld(e->rank, c->rankDelta, CH_ATTRIB_MAX_RANK);
    // The effective value moves by the same delta as the rank but has no upper limit, because it
    // can exceed CH_ATTRIB_MAX_RANK.
    e->value = AddHeld(e->value, c->rankDelta);
}

// Spending is cut to the points that are there, and the cut is remembered. With 3 points and a
// pending -5, the delta becomes -3 and the points 0; Revert later returns 3.
void ApplyPoints(ChCliAttribRecord* r, ChCliAttribChange* c) {
    if (c->pointsDelta < 0 && u32(-i64(c->pointsDelta)) > r->points)
        c->pointsDelta = -i32(r->points);
    r->points = AddHeld(r->points, c->pointsDelta);
}

// Leaves refund and cost as they were, so the caller has to recompute the entry. The broadcast
// comes last because a listener may invalidate both r and c.
void Apply(ChCliAttribRecord* r, ChCliAttribChange* c) {
    ApplyToEntry(c, &r->entries[c->attribute]);
    ApplyPoints(r, c);
    Broadcast(CH_ATTRIB_EVENT_POINTS, r->agent, r->points);
}

// Takes the change as already removed from the pending list; callers hand in a copy, since a
// reference into the list would no longer name it after the deletion.
void Revert(ChCliAttribRecord* r, const ChCliAttribChange& c) {
    ChCliAttribEntry* e = &r->entries[c.attribute];
    e->rank = AddHeld(e->rank, -c.rankDelta, CH_ATTRIB_MAX_RANK);
    e->value = AddHeld(e->value, -c.rankDelta);
    // The windows read refund and cost from the entry; keep them true.
    Recompute(r->agent, e);
    r->points = AddHeld(r->points, -c.pointsDelta);
    Broadcast(CH_ATTRIB_EVENT_POINTS, r->agent, r->points);
}

// Stores the server's numbers first and then replays the pending changes for this attribute from
// oldest to newest, so the prediction survives the update. Refund and cost follow last because
// they depend on the resulting rank. Announcing the entry is left to the caller.
void SetFromServer(ChCliAttribRecord* r, u32 attribute, u32 rank, u32 value) {
    ChCliAttribEntry* e = &r->entries[attribute];
    e->attribute = attribute;
    e->rank = rank;
    e->value = value;
    for (ChCliAttribChange& c : r->pending)
        if (c.attribute == attribute)
            ApplyToEntry(&c, e);
    Recompute(r->agent, e);
}

// Sets *at even on a miss, to the place where the attribute belongs in ascending order; Show
// inserts there.
bool IsShown(const ChCliAttribRecord* r, u32 attribute, u32* at) {
    const TArray<u32>& s = r->shown;
    *at = s.Count() ? ChCliLowerBound(s.Ptr(), 1, s.Count(), attribute) : 0;
    return *at < s.Count() && s[*at] == attribute;
}

// Inserts the attribute into the shown list; false when it was there.
bool Show(ChCliAttribRecord* r, u32 attribute) {
    u32 at = 0;
    if (IsShown(r, attribute, &at))
        return false;
    r->shown.Add();
    r->shown.Move(at + 1, at, r->shown.Count() - 1 - at);
    r->shown[at] = attribute;
    return true;
}

// Adds the profession's attributes that are not listed yet, at rank 0 and value 0; those already
// listed keep their numbers. The loop ends when the lookup returns an id of CH_ATTRIB_COUNT or
// more.
void ShowFromTable(ChCliAttribRecord* r, u32 profession, bool skipPrimaryOnly) {
    u32 cursor = 0;
    for (u32 a; (a = ConstAttributeNextOfProfession(profession, &cursor)) < CH_ATTRIB_COUNT;) {
        if (skipPrimaryOnly && ConstAttributeIsPrimary(a))
            continue;
        if (!Show(r, a))
            continue;
        SetFromServer(r, a, 0, 0);
        Broadcast(CH_ATTRIB_EVENT_ENTRY, r->agent, reinterpret_cast<uintptr_t>(&r->entries[a]));
    }
}

void Reevaluate(ChCliAttribRecord* r) {
    // Runs from the back so that a deletion shifts only items already visited. Forward, the item
    // after a deleted one would be skipped.
    for (u32 i = r->shown.Count(); i-- > 0;) {
        const u32 a = r->shown[i];
        const ChCliAttribEntry& e = r->entries[a];
        // An attribute with a rank or a value stays listed even when the professions no longer
        // allow it, so its ranks remain visible and can be lowered.
        if (e.rank || e.value || Fits(r->agent, a))
            continue;
        r->shown.Delete(i);
        Broadcast(CH_ATTRIB_EVENT_DROPPED, r->agent, a);
    }
    // The broadcasts may have ended the record's agent; look it up again.
    const u32 agent = r->agent;
    const u32 primary = Profession(ProfessionGetPrimary(agent));
    const u32 secondary = Profession(ProfessionGetSecondary(agent));
    if (primary) {
        if (!(r = Find(agent)))
            return;
        ShowFromTable(r, primary, false);
    }
    if (secondary) {
        if (!(r = Find(agent)))
            return;
        // Attributes marked primary-only are left out for the secondary profession, matching the
        // rule in Fits.
        ShowFromTable(r, secondary, true);
    }
}

// Prefers the id released last and takes a new number only when none is free, so ids stay small:
// the counter grows no further than the largest number of changes open at once.
u32 TakeId(ChCliAttribRecord* r) {
    if (r->freeIds.Count())
        return r->freeIds.Pop();
    return r->nextId++;
}

// Both requests: the change is applied, the entry recomputed and
// announced, and the request sent.
void Request(ChCliAttribRecord* r, u32 attribute, i32 rankDelta, i32 pointsDelta, bool raise) {
    // Copied because r may be stale after Apply, while the send at the end still needs the agent.
    // The request goes out even if a listener has removed the record.
    const u32 agent = r->agent;
    const u32 id = TakeId(r);
    ChCliAttribChange* c = r->pending.Add();
    *c = {id, attribute, rankDelta, pointsDelta};
    Apply(r, c);
    // A listener may have changed the table; the record is looked up anew.
    if ((r = Find(agent))) {
        Recompute(agent, &r->entries[attribute]);
        Broadcast(CH_ATTRIB_EVENT_ENTRY, agent, reinterpret_cast<uintptr_t>(&r->entries[attribute]));
    }
    (raise ? s_send->raise : s_send->lower)(agent, id, attribute);
}

// An attribute id out of range is a caller's mistake and asserts, whereas a missing record is an
// ordinary refusal that is logged.
ChCliAttribRecord* RequestRecord(u32 agent, u32 attribute, const char* what) {
    ASSERT_MSG(attribute < CH_ATTRIB_COUNT, "ChCliAttrib: attribute id beyond 50");
    ChCliAttribRecord* r = Find(agent);
    if (!r)
        LogPrintfA(2, "ChCliAttrib: %s for agent %u without attributes refused", what, agent);
    return r;
}

bool Connected(const char* what, u32 agent) {
    if (s_send->connected())
        return true;
    LogPrintfA(2, "ChCliAttrib: %s for agent %u without a game connection; nothing changes", what, agent);
    return false;
}

}  // namespace

const ChCliAttribRecord* ChCliAttribFind(u32 agent) {
    return Find(agent);
}

// An attribute that was never set still yields an entry, with zeros in it; null means that the
// agent has no record.
const ChCliAttribEntry* ChCliGetAttribute(u32 agent, u32 attribute) {
    ASSERT_MSG(attribute < CH_ATTRIB_COUNT, "ChCliAttrib: attribute id beyond 50");
    const ChCliAttribRecord* r = Find(agent);
    return r ? &r->entries[attribute] : nullptr;
}

u32 ChCliGetAttribPoints(u32 agent) {
    const ChCliAttribRecord* r = Find(agent);
    return r ? r->points : 0;
}

u32 ChCliGetAttribSecondPoints(u32 agent) {
    const ChCliAttribRecord* r = Find(agent);
    return r ? r->secondPoints : 0;
}

// Start with a cursor of 0. It is an index into the shown list, so a change to that list between
// calls can skip or repeat an attribute.
const ChCliAttribEntry* ChCliAttribNextShown(u32 agent, u32* cursor) {
    ASSERT(cursor);
    const ChCliAttribRecord* r = Find(agent);
    if (!r || *cursor >= r->shown.Count())
        return nullptr;
    return &r->entries[r->shown[(*cursor)++]];
}

u32 ChCliAttribRaise(u32 agent, u32 attribute) {
    ChCliAttribRecord* r = RequestRecord(agent, attribute, "raise");
    if (!r)
        return CH_ATTRIB_NO_COST;
    const u32 cost = r->entries[attribute].cost;
    // With 10 free points, a cost of 4 goes through and leaves 6, while a cost of 12 is returned
    // and changes nothing. A fresh record has cost 0 in each entry, so nothing can be raised until
    // entries are filled.
    if (cost == 0 || cost == CH_ATTRIB_NO_COST || r->points < cost)
        return cost;
    if (!Connected("raise", agent))
        return cost;
    Request(r, attribute, 1, -i32(cost), true);
    return 0;
}

u32 ChCliAttribLower(u32 agent, u32 attribute) {
    ChCliAttribRecord* r = RequestRecord(agent, attribute, "lower");
    if (!r)
        return 1;
    const ChCliAttribEntry& e = r->entries[attribute];
    if (e.rank == 0)
        return 1;
    if (!Connected("lower", agent))
        return 1;
    // The refund is read before the change applies; Request then recomputes it for the lower rank.
    Request(r, attribute, -1, i32(e.refund), false);
    return 0;
}

void ChCliAttribSetRanks(u32 agent, u32 count, const u32* attributes, const u32* ranks) {
    ASSERT(count == 0 || (attributes && ranks));
    if (!Connected("set ranks", agent))
        return;
    s_send->setRanks(agent, count, attributes, ranks);
}

void AttribConfirm(u32 agent, u32 changeId) {
    ChCliAttribRecord* r = Find(agent);
    if (!r)
        return;
    // Only the oldest change can be confirmed, so confirmations must come in the order of the
    // requests.
    if (!r->pending.Count() || r->pending[0].id != changeId) {
        LogPrintfA(2, "ChCliAttrib: confirmation %u for agent %u is not its oldest change; ignored", changeId,
                   agent);
        return;
    }
    const ChCliAttribChange c = r->pending[0];
    r->pending.Delete(0);
    r->freeIds.Push(c.id);
    // Rank 3 raised shows 4, and the confirmation takes it back to 3. If the server set rank 4 in
    // between, the replayed raise showed 5 and this returns it to 4.
    Revert(r, c);
}

void AttribCreate(u32 agent, u32 points, u32 secondPoints) {
    ChCliAttribTable& t = Table();
    const u32 at = LowerBound(t, agent);
    if (at < t.Count() && t[at].agent == agent) {
        LogPrintfA(2, "ChCliAttrib: agent %u has attributes already; create ignored", agent);
        return;
    }
    // Records own their lists, so they move bitwise and the freed place is
    // built afresh.
    t.Add();
    ChCliAttribRecord* base = t.Ptr();
    MemMove(base + at + 1, base + at, (t.Count() - 1 - at) * sizeof(ChCliAttribRecord));
    // The old contents of this place are not destroyed, because their lists now belong to the
    // record moved one up. The empty parentheses zero the entries, points and nextId.
    ChCliAttribRecord* r = new (base + at) ChCliAttribRecord();
    r->agent = agent;
    r->points = points;
    r->secondPoints = secondPoints;
}

void AttribSetPoints(u32 agent, u32 points) {
    ChCliAttribRecord* r = FindForServer(agent, "points");
    if (!r)
        return;
    r->points = points;
    // The server's total does not include the pending changes, so each is applied again, oldest
    // first.
    for (ChCliAttribChange& c : r->pending)
        ApplyPoints(r, &c);
    Broadcast(CH_ATTRIB_EVENT_POINTS, agent, r->points);
}

// Pending changes do not touch the second points, so the server's number is stored as it comes.
void AttribSetSecondPoints(u32 agent, u32 secondPoints) {
    ChCliAttribRecord* r = FindForServer(agent, "second points");
    if (!r)
        return;
    r->secondPoints = secondPoints;
    Broadcast(CH_ATTRIB_EVENT_SECOND, agent, secondPoints);
}

void AttribSetAll(u32 agent, u32 m, const u32* ids, const u32* ranks, const u32* values) {
    ChCliAttribRecord* r = FindForServer(agent, "all attributes");
    if (!r)
        return;
    ASSERT(m == 0 || (ids && ranks && values));
    // The whole message is checked before anything changes, so one bad row drops it completely and
    // no half-filled record results.
    for (u32 i = 0; i < m; ++i)
        if (!ServerValuesOk(agent, ids[i], ranks[i], "all attributes"))
            return;
    // Unlike AttribSetOne, a full set ends the predictions: each change is undone, which also
    // returns its points, and its id is freed. The new ranks are thus stored without pending
    // changes on top.
    while (r->pending.Count()) {
        const ChCliAttribChange c = r->pending[0];
        r->pending.Delete(0);
        r->freeIds.Push(c.id);
        Revert(r, c);
        if (!(r = Find(agent)))
            return;
    }
    for (ChCliAttribEntry& e : r->entries)
        e = {};
    r->shown.Truncate(0);
    for (u32 i = 0; i < m; ++i) {
        // Looked up on each pass, since the broadcast of the previous entry may have moved or
        // removed the record.
        if (!(r = Find(agent)))
            return;
        Show(r, ids[i]);
        SetFromServer(r, ids[i], ranks[i], values[i]);
        Broadcast(CH_ATTRIB_EVENT_ENTRY, agent, reinterpret_cast<uintptr_t>(&r->entries[ids[i]]));
    }
    if ((r = Find(agent)))
        Reevaluate(r);
}

void AttribSetOne(u32 agent, u32 attribute, u32 rank, u32 value) {
    ChCliAttribRecord* r = FindForServer(agent, "attribute");
    if (!r || !ServerValuesOk(agent, attribute, rank, "attribute"))
        return;
    // The result is not needed: an attribute listed already is simply updated in place.
    Show(r, attribute);
    SetFromServer(r, attribute, rank, value);
    Broadcast(CH_ATTRIB_EVENT_ENTRY, agent, reinterpret_cast<uintptr_t>(&r->entries[attribute]));
    if ((r = Find(agent)))
        Reevaluate(r);
}

// Relies on the profession table being updated beforehand, as Reevaluate reads primary and
// secondary from it.
void AttribProfessionChanged(u32 agent) {
    ChCliAttribRecord* r = Find(agent);
    if (!r) {
        // Every agent's professions arrive; most have no attributes.
        LogPrintfA(3, "ChCliAttrib: professions of agent %u without attributes", agent);
        return;
    }
    Reevaluate(r);
}

// Open changes disappear with the record, and no event is sent. A confirmation that arrives later
// finds no record and is ignored.
void AttribRemoveAgent(u32 agent) {
    ChCliContext* c = ChCliGetContext();
    if (!c)
        return;
    const u32 at = LowerBound(c->attribs, agent);
    if (at < c->attribs.Count() && c->attribs[at].agent == agent)
        c->attribs.Delete(at);
}

void AttribFree(ChCliAttribTable* table) {
    table->Free();
    table->SetChunk(kTableChunk);
}

void ChCliAttribSetSendOps(const ChCliAttribSendOps* ops) {
    s_send = ops ? ops : &kDefaultSend;
}

// AttribProfessionChanged and AttribRemoveAgent get no slot here; the former is called from the
// profession message's handler.
void ChCliAttribApplyOps(ChCliMsgOps* ops) {
    ASSERT(ops);
    ops->attribConfirm = AttribConfirm;
    ops->attribCreate = AttribCreate;
    ops->attribSetPoints = AttribSetPoints;
    ops->attribSetSecondPoints = AttribSetSecondPoints;
    ops->attribSetAll = AttribSetAll;
    ops->attribSetOne = AttribSetOne;
}
