/*
 * Runs the displayed clock and keeps the displayed agents close to their recorded motion.
 * AgTrackMotionChanged feeds a chain of nodes per agent, newest first, stored in blocks that all
 * agents share. On a frame step AgWorldStepDisplay picks a clock rate, lets Follow match the
 * displayed copies against their chains, then advances the clock. For a controlled agent the chain
 * holds the displayed copy's motion instead, and a server change that Agrees rejects ends control
 * and resynchronises the displayed set. AgTrackCreated must come first for an id, since RecordOf
 * asserts its range.
 */
#include "Engine/Agent/AgTrack.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgCollide.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgWorld.h"

namespace {

constexpr u32 kStallSpan = AG_TRACK_STOP_MS - AG_TRACK_STALL_MS;  // 2000 ms of slowing
constexpr i32 kMatchWindow = 250;     // history looked at round the displayed time
constexpr i32 kReuseAgeMs = 5001;     // a block whose newest node is this old is reused
constexpr i32 kRecordAgainMs = 3333;  // a history this old is recorded afresh
constexpr i32 kKeepNodeMs = 2500;     // a like change within this time adds no node
constexpr float kAgreeDistance = 100.0f;
constexpr float kAgreeReach = 300.0f;
constexpr u32 kAgreeTracePoints = 4;

AgTrack& Track() {
    return AgWorldGet()->track;
}

// Signed distance between wrapping clocks, right while they lie less than 2^31 ms apart: a = 5 and
// b = 0xFFFFFFFE give 7.
i32 Diff(u32 a, u32 b) {
    return i32(a - b);
}

bool SamePlace(const AgentPos& a, const AgentPos& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

float Dist2(const AgentPos& a, const AgentPos& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool Still(const AgTrackNode* n) {
    return n->velocity[0] == 0.0f && n->velocity[1] == 0.0f;
}

AgTrackRecord* RecordOf(AgentId id) {
    AgTrack& tr = Track();
    ASSERT_MSG(id < tr.records.Count(), "AgTrack: id beyond the records");
    return &tr.records[id];
}

bool InBlock(const AgTrackBlock* b, const AgTrackNode* n) {
    return n >= b->nodes && n < b->nodes + AG_TRACK_BLOCK_NODES;
}

// Moves block i to the front.
void ToFront(TArray<AgTrackBlock*>& blocks, u32 i) {
    // Saved first, because shifting the entries before it by one overwrites slot i.
    AgTrackBlock* b = blocks[i];
    blocks.Move(1, 0, i);
    blocks[0] = b;
}

// Takes the next slot of the front block. When that is full, the last block is recycled if its
// newest node is at least 5001 ms older than `time`; otherwise one is allocated. Nodes never move,
// so head and next pointers stay usable. The caller must fill the other fields, as a reused slot
// still holds old values.
AgTrackNode* NewNode(u32 time) {
    AgTrack& tr = Track();
    TArray<AgTrackBlock*>& blocks = tr.blocks;
    if (!blocks.Count() || blocks[0]->count == AG_TRACK_BLOCK_NODES) {
        AgTrackBlock* oldest = blocks.Count() ? blocks[blocks.Count() - 1] : nullptr;
        if (oldest && oldest->count && Diff(time, oldest->nodes[oldest->count - 1].time) >= kReuseAgeMs) {
            // Nothing may point into it once it is handed out again.
            for (AgTrackRecord& r : tr.records) {
                if (r.head && InBlock(oldest, r.head))
                    r.head = nullptr;
            }
            // Chains in other blocks may run on into the recycled one; they are cut short here, or
            // they would continue into new nodes of other agents.
            for (AgTrackBlock* b : blocks) {
                if (b == oldest)
                    continue;
                for (u32 i = 0; i < b->count; ++i) {
                    if (b->nodes[i].next && InBlock(oldest, b->nodes[i].next))
                        b->nodes[i].next = nullptr;
                }
            }
            oldest->count = 0;
            ToFront(blocks, blocks.Count() - 1);
        } else {
            auto* b = static_cast<AgTrackBlock*>(MEMALLOC(u32(sizeof(AgTrackBlock)), 0));
            b->count = 0;
            blocks.Push(b);
            ToFront(blocks, blocks.Count() - 1);
        }
    }
    AgTrackNode* n = &blocks[0]->nodes[blocks[0]->count++];
    n->time = time;
    n->next = nullptr;
    return n;
}

// Adds a node for the copy's motion at its own set's clock, unless the newest node is at most 2500
// ms old and says the same. The end of the motion goes into the record, not the node, because an
// older node's leg ends where the next newer node begins.
void Record(AgTrackRecord* r, const AgAgent* a) {
    if (!(a->flags & AG_FLAG_HAS_POSITION))
        return;
    const u32 t = AgWorldGet()->sets[a->setIndex].timer.now;
    const AgentPos out = AgHooksInUse()->positionAt(a, t);
    const bool moving = a->moveEnd != 0;
    const AgentPos end = moving ? a->legEnd : out;
    const u32 endTime = moving ? a->moveEnd : t;
    const AgTrackNode* h = r->head;
    if (h && Diff(t, h->time) <= kKeepNodeMs && SamePlace(end, r->endPos) && h->velocity[0] == a->velocity[0] &&
        h->velocity[1] == a->velocity[1] && h->speed == a->speed && h->speedFraction == a->speedFraction &&
        h->mode == a->mode) {
        // A standing copy confirmed again moves its end time up to now, so FindMatch measures from
        // the last confirmation.
        if (!moving)
            r->endTime = endTime;
        return;
    }
    r->endPos = end;
    r->endTime = endTime;
    AgTrackNode* n = NewNode(t);
    n->pos = out;
    n->velocity[0] = a->velocity[0];
    n->velocity[1] = a->velocity[1];
    n->speed = a->speed;
    n->speedFraction = a->speedFraction;
    n->mode = a->mode;
    // Read after NewNode, which may have cleared r->head while recycling a block.
    n->next = r->head;
    r->head = n;
}

float PathDistance(const AgentPos& a, const AgentPos& b, float limit) {
    return AgHooksInUse()->pathDistance(a, b, limit);
}

// Where node n's motion puts the agent at l, toward the later point L at tL.
AgentPos PointAt(const AgTrackNode* n, u32 l, const AgentPos& L, u32 tL) {
    // The stored end is returned as it is, so rounding in velocity times time cannot miss it.
    if (tL && l == tL)
        return L;
    const float dt = float(Diff(l, n->time)) * 0.001f;
    return {n->pos.x + n->velocity[0] * dt, n->pos.y + n->velocity[1] * dt, n->pos.plane, nullptr};
}

struct Match {
    AgentPos target;
    AgentPos next;
    const AgTrackNode* node;
};

// The history's times come from a clock the server may set back: a history
// whose times do not run in order is dropped, not trusted.
bool Broken(AgTrackRecord* r, AgentId id, const char* why) {
    LogPrintfA(2, "AgTrack: history of agent %u dropped (%s)", id, why);
    r->head = nullptr;
    return false;
}

// Finds where the copy should be at t1 (target), where it goes next, and the node whose speed
// applies. The record must have a head. The walk runs from new to old, with L and tL as the place
// and time where the current node's leg ends. The path point nearest the copy wins if it is within
// 25 units of it and 250 ms of t1; failing that, time alone decides. Returns false once the
// history is dropped.
bool FindMatch(AgTrackRecord* r, AgentId id, u32 t1, const AgentPos& cur, const AgAgent* shown, Match* m) {
    m->next = AgentPosNone();
    m->node = nullptr;
    if (Diff(t1, r->endTime) >= kMatchWindow + 1) {
        m->target = AgentPosIsValid(r->endPos) ? r->endPos : r->head->pos;
        return true;
    }
    AgentPos L = r->endPos;
    u32 tL = r->endTime;
    AgTrackNode* n = r->head;
    AgTrackNode* skipped = nullptr;
    while (n && Diff(n->time, t1) > kMatchWindow) {
        L = n->pos;
        tL = n->time;
        skipped = n;
        n = n->next;
    }
    if (!n) {
        m->target = skipped->pos;
        m->node = skipped;
        return true;
    }
    float best = AG_TRACK_FOLLOW * AG_TRACK_FOLLOW;
    bool beaten = false;
    AgTrackNode* bestNode = nullptr;
    const bool shownStill = shown->velocity[0] == 0.0f && shown->velocity[1] == 0.0f;
    for (;;) {
        // l is the moment of this leg nearest t1. With t1 = 1000, a node at 700 gives 900 if its
        // leg ends at 900 and 1000 if it ends at 1500; a node at 1100 gives 1100.
        u32 l = n->time;
        if (Diff(n->time, t1) <= 0)
            l = tL && Diff(tL, t1) < 0 ? tL : t1;
        if (std::abs(Diff(l, t1)) > kMatchWindow || Diff(l, n->time) < 0 || (tL && Diff(l, tL) > 0))
            return Broken(r, id, "times out of order");
        // The choice by time alone, open until some point proves near enough. An older node
        // replaces it while its l is not before t1.
        if (!beaten && (!bestNode || Diff(l, t1) >= 0)) {
            bestNode = n;
            m->target = AgentPosIsValid(L) ? PointAt(n, l, L, tL) : n->pos;
            m->next = Still(n) ? AgentPosNone() : L;
        }
        if (!Still(n)) {
            if (!tL || !AgentPosIsValid(L))
                return Broken(r, id, "a moving node without its end");
            const float sx = L.x - n->pos.x, sy = L.y - n->pos.y, len2 = sx * sx + sy * sy;
            float f = 0;
            if (len2 >= 1.0f) {
                // Projects the copy onto the leg and turns the share f into a time. On a leg from
                // x = 0 at 1000 ms to x = 200 at 2000 ms, a copy at x = 50 gives f = 0.25 and 1250
                // ms. With t1 = 1600 this is clamped to 1350, where x = 70; that is 20 units off,
                // within 25, so it becomes the target.
                f = ((cur.x - n->pos.x) * sx + (cur.y - n->pos.y) * sy) / len2;
                f = f < 0 ? 0 : f > 1 ? 1 : f;
            }
            i64 tf = i64(std::lround(double(n->time) + double(Diff(tL, n->time)) * double(f)));
            tf = std::clamp<i64>(tf, i64(t1) - kMatchWindow, i64(t1) + kMatchWindow);
            const u32 at = u32(tf);
            if (Diff(at, n->time) >= 0 && Diff(tL, at) >= 0) {
                const AgentPos p = PointAt(n, at, L, tL);
                const float d2 = Dist2(p, cur);
                if (d2 <= best) {
                    m->target = p;
                    m->next = L;
                    bestNode = n;
                    best = d2;
                    beaten = true;
                }
            }
        } else if (Dist2(n->pos, cur) <= best) {
            m->target = n->pos;
            m->next = AgentPosNone();
            bestNode = n;
            best = Dist2(n->pos, cur);
            beaten = true;
        }
        if ((shownStill && beaten) || Diff(t1, n->time) > kMatchWindow || !n->next)
            break;
        L = n->pos;
        tL = n->time;
        n = n->next;
    }
    // The first pass sets it at the latest. The cut below frees nothing; the nodes stay in their
    // blocks until those are recycled.
    ASSERT(bestNode);
    bestNode->next = nullptr;  // nothing older is looked at again
    m->node = bestNode;
    return true;
}

void MoveShown(AgAgent* a, const AgentPos& to, const AgTrackNode* node) {
    AgentSetSpeedMode(a, node->speedFraction, node->mode);
    AgentMove(a, to, 0, AG_PLANE_KEEP);
}

// The first pass steers the copies that are not controlled, the second renews histories older than
// 3333 ms. That age is above the 2500 ms within which Record skips unchanged motion and below the
// 5001 ms at which NewNode recycles, so a long steady motion keeps a usable head.
void Follow(u32 t1) {
    AgWorld* w = AgWorldGet();
    AgTrack& tr = w->track;
    for (u32 id = 0; id < tr.records.Count(); ++id) {
        AgTrackRecord* r = &tr.records[id];
        if (!r->head || r->controlled)
            continue;
        AgAgent* a = AgWorldFindAgent(w, AG_SET_DISPLAYED, id);
        if (!a || (a->flags & AG_FLAG_REMOVED))
            continue;
        const AgentPos cur = AgHooksInUse()->positionAt(a, t1);
        Match m;
        if (!FindMatch(r, id, t1, cur, a, &m))
            continue;
        // The node is needed too, since MoveShown takes speed and mode from it.
        const bool nextValid = AgentPosIsValid(m.next) && m.node;
        if (PathDistance(m.target, cur, AG_TRACK_FOLLOW) > AG_TRACK_FOLLOW) {
            AgentTeleport(a, m.target);
            if (nextValid && !SamePlace(m.next, m.target))
                MoveShown(a, m.next, m.node);
        } else if (nextValid && !SamePlace(m.next, cur) && !SamePlace(m.next, a->destination)) {
            MoveShown(a, m.next, m.node);
        }
    }
    for (u32 id = 0; id < tr.records.Count(); ++id) {
        AgTrackRecord* r = &tr.records[id];
        if (!r->head || Diff(t1, r->head->time) <= kRecordAgainMs)
            continue;
        const AgAgent* a = AgWorldFindAgent(w, r->controlled ? AG_SET_DISPLAYED : AG_SET_SERVER, id);
        ASSERT_MSG(a, "AgTrack: a history without its agent");
        Record(r, a);
    }
}

// Within 100 path units of the segment p -> q.
bool NearSegment(const AgentPos& x, const AgentPos& p, const AgentPos& q) {
    const float limit2 = kAgreeDistance * kAgreeDistance;
    if (p.x == q.x && p.y == q.y)
        return Dist2(x, p) < limit2;
    const float sx = q.x - p.x, sy = q.y - p.y;
    float f = ((x.x - p.x) * sx + (x.y - p.y) * sy) / (sx * sx + sy * sy);
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    const AgentPos c = {p.x + sx * f, p.y + sy * f, p.plane, nullptr};
    // The straight-line test spares the path query. Near the far end q itself is used, because c
    // is given p's plane, which need not be q's.
    if (!(Dist2(x, c) < limit2))
        return false;
    return PathDistance(x, f >= 0.99f ? q : c, kAgreeDistance) <= kAgreeDistance;
}

// Tells whether the server's state of a controlled agent fits what the displayed copy did: its
// base position lies near a recorded leg, or the two copies, each at its own clock, are at most
// 300 path units apart with the first stretch between them clear of agents.
bool Agrees(AgTrackRecord* r, AgAgent* a) {
    if ((a->moveEnd && a->mode == 9) || !(a->flags & AG_FLAG_HAS_POSITION))
        return true;
    AgentPos later = r->endPos;
    AgTrackNode* remembered = nullptr;
    for (AgTrackNode* n = r->head; n; n = n->next) {
        // Without a break the oldest matching leg wins, so only nodes behind it are cut.
        if (AgentPosIsValid(later) && NearSegment(a->basePos, n->pos, later))
            remembered = n;
        later = n->pos;
    }
    if (remembered) {
        remembered->next = nullptr;
        return true;
    }
    AgWorld* w = AgWorldGet();
    const AgHooks* h = AgHooksInUse();
    const AgAgent* shown = AgWorldFindAgent(w, AG_SET_DISPLAYED, a->Id());
    ASSERT_MSG(shown, "AgTrack: a controlled agent without its displayed copy");
    const AgentPos d = h->positionAt(a, w->sets[a->setIndex].timer.now);
    const AgentPos e = h->positionAt(shown, w->sets[AG_SET_DISPLAYED].timer.now);
    if (PathDistance(d, e, kAgreeReach) > kAgreeReach)
        return false;
    AgentPos points[kAgreeTracePoints];
    u32 count = 0;
    h->pathTraceTo(d, e, 0, kAgreeTracePoints, &count, points);
    ASSERT(count <= kAgreeTracePoints);
    return count >= 1 && AgentIsClearOfAgents(a, d, points[0]);
}

void Send(u32 id) {
    AgTrack& tr = Track();
    // Without a connection the notice is lost: lastSinceStep moves on regardless, so it is not
    // sent later.
    if (tr.connection)
        MsgConnSend(tr.connection, sizeof id, &id);
}

}  // namespace

void AgWorldStepDisplay(u32 ms) {
    ASSERT_MSG(i32(ms) >= 0, "AgWorldStepDisplay: negative step");
    AgWorld* w = AgWorldGet();
    AgTrack& tr = w->track;
    w->msSinceStep += ms;
    const u32 since = w->msSinceStep;
    // In 32nds of normal speed. After 2250 ms without a time step the factor is 32 - 1000 * 32 /
    // 2000 = 16, half speed; 33 and 31 catch up or fall back by about 3 percent.
    u32 factor = 32;
    if (since >= AG_TRACK_STOP_MS)
        factor = 0;
    else if (since >= AG_TRACK_STALL_MS)
        factor = 32 - ((since - AG_TRACK_STALL_MS) * 32) / kStallSpan;
    else if (w->lagMs > 250)
        factor = 33;
    else if (w->lagMs < -50)
        factor = 31;
    // The carry keeps small rate changes from being rounded away: 16 ms at 33 is 528, giving 16 ms
    // and carry 16; the next such frame reaches 544 and gives 17 ms.
    const u64 carried = u64(tr.carry) + u64(ms) * factor;
    const u32 scaled = u32(carried >> 5);
    tr.carry = u32(carried & 31);
    if (since >= AG_TRACK_STALL_MS && tr.lastSinceStep < AG_TRACK_STALL_MS)
        Send(AG_MSG_TIME_STEPS_STOPPED);
    else if (since < AG_TRACK_STALL_MS && tr.lastSinceStep >= AG_TRACK_STALL_MS)
        Send(AG_MSG_TIME_STEPS_RESUMED);
    tr.lastSinceStep = since;
    AgTimer* shown = &w->sets[AG_SET_DISPLAYED].timer;
    // Runs before the clock advances, so positions and history are compared at the same displayed
    // time.
    Follow(shown->now);
    AgTimerAdvance(shown, scaled);
}

void AgSetConnection(MsgConn* connection) {
    Track().connection = connection;
}

void AgTrackCreated(AgentId id) {
    AgTrack& tr = Track();
    AgGrowZeroed(&tr.records, id + 1);
    if (tr.controlledId == id)
        tr.controlledId = 0;
    ++tr.liveCount;
}

// The record's nodes stay in their blocks. When the last live agent goes, the clock remainder is
// reset and the storage freed, but the connection is kept.
void AgTrackDestroyed(AgentId id) {
    AgTrack& tr = Track();
    *RecordOf(id) = {};
    ASSERT_MSG(tr.liveCount, "AgTrackDestroyed: no agent left");
    if (--tr.liveCount)
        return;
    tr.carry = 0;
    tr.controlledId = 0;
    tr.lastSinceStep = 0;
    AgTrackFree(&tr);
}

// The history so far came from the server copy and its clock, so it is dropped before the
// displayed copy starts recording.
void AgTrackTakeControl(AgentId id) {
    AgTrackRecord* r = RecordOf(id);
    if (r->controlled)
        return;
    r->head = nullptr;
    Track().controlledId = id;
    r->controlled = 1;
}

// Leaves controlledId alone, so AgTrackIsControlled still answers 1 for that id.
void AgTrackEndControl(AgentId id) {
    AgTrack& tr = Track();
    if (id >= tr.records.Count())
        return;
    AgTrackRecord* r = &tr.records[id];
    if (!r->controlled)
        return;
    r->controlled = 0;
    r->head = nullptr;
}

u32 AgTrackIsControlled(AgentId id) {
    const AgTrackRecord* r = RecordOf(id);
    return r->controlled || (id && id == Track().controlledId) ? 1 : 0;
}

// One copy alone writes the history, the displayed one under control and the server's otherwise,
// so the times of two clocks do not mix in a chain.
void AgTrackMotionChanged(AgAgent* a) {
    ASSERT(a);
    AgTrackRecord* r = RecordOf(a->Id());
    const bool server = a->setIndex == AG_SET_SERVER;
    if (!r->controlled) {
        if (server)
            Record(r, a);
        return;
    }
    if (!server) {
        Record(r, a);
        return;
    }
    if (Agrees(r, a))
        return;
    // The order matters: ending control drops the old history, Record starts one from the server's
    // motion, and the resync then leaves that record alone because it is no longer controlled.
    AgTrackEndControl(a->Id());
    Record(r, a);
    AgResyncDisplayed();
}

void AgResyncDisplayed() {
    AgWorld* w = AgWorldGet();
    const TArray<AgAgent*>& shown = w->sets[AG_SET_DISPLAYED].agents;
    for (u32 id = 0; id < shown.Count(); ++id) {
        AgAgent* a = shown[id];
        AgAgent* source = AgWorldFindAgent(w, AG_SET_SERVER, id);
        if (!a || (a->flags & AG_FLAG_REMOVED) || !source || (source->flags & AG_FLAG_REMOVED))
            continue;
        AgTrackEndControl(id);
        AgentCopyMotion(a, source, id != w->track.controlledId ? 1 : 0);
    }
}

void AgTrackFree(AgTrack* tr) {
    for (AgTrackBlock* b : tr->blocks)
        MemFree(b);
    tr->blocks.Free();
    tr->records.Free();
}
