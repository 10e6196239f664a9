/*
 * Works out when a moving agent will touch a map obstacle or another agent, and answers a contact
 * with a detour leg, an arrival or a stop. AgentCheckObstacles and AgentCheckAgents leave the time
 * of the next check in obstacleDue and agentDue, on the set's clock, with 0 for none. Both turn to
 * AgentPickDetour, which tests its side-step with AgentIsClearOfAgents. AgentWarnNeighbours works
 * the other way and brings forward the checks of agents that may run into this one. The searches
 * use the agent's cell rectangles, so these must be up to date first.
 */
#include "Engine/Agent/AgCollide.h"

#include <cmath>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgHooks.h"
#include "Engine/Agent/AgMotion.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Map/MapObject.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNeverSeconds = 536870.9375f;  // AG_CHECK_NEVER ms as the float it rounds from
constexpr u32 kDetourTracePoints = 4;

// now + ms, 0 meaning none becoming 1.
u32 Later(u32 now, u32 ms) {
    // At now 0xFFFFFFFF, 1 ms later wraps to 0, which would read as no check at all.
    const u32 t = now + ms;
    return t ? t : 1;
}

// By the table-based reciprocal root, as every direction of the agents; the
// zero vector stays (nearly) zero.
Vec2 Unit(float x, float y) {
    float r = x * x + y * y;
    MathFastRsqrt(&r);
    return {x * r, y * r};
}

float Dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

bool SameXY(const AgentPos& a, const AgentPos& b) {
    return a.x == b.x && a.y == b.y;
}

bool Moving(const AgAgent* a) {
    return a->moveEnd != 0;
}

bool Collides(const AgAgent* a) {
    return (a->flags & AG_FLAG_COLLIDES) != 0;
}

MapRect Box(AgCellRect r) {
    return {float(r.x0) * AG_MAP_CELL, float(r.y0) * AG_MAP_CELL, float(r.x1) * AG_MAP_CELL,
            float(r.y1) * AG_MAP_CELL};
}

float KindSpacing(const AgAgent* a) {
    return a->kind >= 1 && a->kind < AG_KIND_COUNT ? AgGetKind(a->kind)->spacing : 0.0f;
}

// The blocking neighbour `id` of `a`: present and blocking, or the agent
// map lies.
AgAgent* Neighbour(const AgAgent* a, u32 id, bool blocking) {
    AgAgent* g = AgWorldFindAgent(AgWorldGet(), a->setIndex, id);
    ASSERT_MSG(g, "AgentCollide: an id in the agent map without its agent");
    ASSERT_MSG(!blocking || !(g->flags & AG_FLAG_NON_BLOCKING), "AgentCollide: a non-blocking agent in layer 0");
    return g;
}

// Calls f(id) for every id of the set in increasing order; f returning true
// starts again from the lowest.
template <class F>
void ForIds(const BitArray& ids, F f) {
    i32 i = ids.FindSet(0, ~0u);
    while (i >= 0) {
        // A true result means that the agent's own motion changed, so ids already passed are
        // looked at again.
        if (f(u32(i))) {
            i = ids.FindSet(0, ~0u);
            continue;
        }
        const u32 next = u32(i) + 1;
        // FindSet takes a word and a mask for that first word: from id 37 on, word 1 with its low
        // 5 bits masked off.
        i = ids.FindSet(next / 32, ~0u << (next % 32));
    }
}

// The map's obstacles inside the agent's blocking cells against its circle
// moving from pos by v. Velocities come from the server: one too large for
// the cast's arithmetic (no answer) meets nothing.
float Cast(const AgAgent* a, const AgentPos& pos, Vec2 v, Vec2* centre, float* obstacleRadius) {
    const float tc = AgHooksInUse()->castObstacles({pos.x, pos.y}, v, a->radius, Box(a->cellRect0), centre,
                                                   obstacleRadius);
    if (std::isnan(tc)) {
        LogPrintfA(2, "Agent %u: no obstacle cast for velocity (%g, %g)", a->Id(), double(v.x), double(v.y));
        return kInf;
    }
    ASSERT_MSG(tc >= 0.0f, "AgentCollide: negative contact time");
    return tc;
}

// A stop ordered by a contact; the displayed copy tells its module.
void StopForContact(AgAgent* a, const AgentPos& pos, u32 code, const AgAgent* other) {
    if (a->setIndex == AG_SET_DISPLAYED) {
        AgNotifyPost(AgWorldGet(), code, a, other, a->moveCookie);
        // The cookie is handed out once and cleared before the stop, so nothing posted from there
        // can carry it again.
        a->moveCookie = 0;
    }
    AgentStopAt(a, pos);
}

}  // namespace

// The squared centre distance at which two agents touch. Radii 12 and 12 give 576 for different
// kinds; within one kind a spacing of 4 makes it 28 squared, 784. Agents of one kind sharing a
// create word, with group spacings 5 and 8, may close to 10, giving 100, unless one of them has
// the other as its target.
float AgentClearance(const AgAgent* a, const AgAgent* b) {
    ASSERT(a && b);
    if (a->kind != b->kind) {
        const float r = a->radius + b->radius;
        return r * r;
    }
    if (a->createWord && a->createWord == b->createWord && a->targetAgent != b->Id() && b->targetAgent != a->Id()) {
        const float r = 2.0f * std::fmin(a->groupSpacing, b->groupSpacing);
        return r * r;
    }
    const float r = a->radius + (b->radius + KindSpacing(a));
    return r * r;
}

float AgentTimeToContact(float d2, float vv, float rv, float c2) {
    if (vv == 0.0f)
        return kInf;
    ASSERT_MSG(d2 - c2 >= 0.0f, "AgentTimeToContact: already in contact");
    // The wanted time is the first root of vv*t*t + 2*rv*t + (d2 - c2) = 0. From distance 100 with
    // clearance 60, closing at 20 a second: d2 is 10000, c2 3600, vv 400, rv -2000 and disc
    // 1440000, so t is (2000 - 1200) / 400 = 2 seconds. A mere graze, with disc 0, is no contact.
    const float disc = rv * rv - vv * (d2 - c2);
    if (disc > 0.0f) {
        const float t = (-rv - std::sqrt(disc)) / vv;
        if (t >= 0.0f)
            return t;
    }
    return kInf;
}

u32 AgContactDueMs(float seconds) {
    // Rounded up, so 0.0304 s gives 31 ms. The cap also takes in an infinite time, which then
    // means another look after AG_CHECK_MAX_MS.
    const float ms = std::ceil(std::fmin(seconds * 1000.0f, AG_CHECK_MAX_MS));
    return ms < 1.0f ? 1u : u32(ms);
}

u32 AgentCheckObstacles(AgAgent* a, u32 t, const AgentPos* pos) {
    ASSERT(a && pos);
    if ((a->velocity[0] == 0.0f && a->velocity[1] == 0.0f) || !Collides(a)) {
        a->obstacleDue = 0;
        return 0;
    }
    const AgHooks* h = AgHooksInUse();
    u32 changed = 0;
    u32 d = AG_CHECK_NEVER;
    // Each pass casts again, since the answer to a contact changed the motion; the loop ends at a
    // free stretch, a stop or a failed detour.
    for (;;) {
        if (a->velocity[0] == 0.0f && a->velocity[1] == 0.0f) {
            d = AG_CHECK_NEVER;  // stopped by the contact below
            break;
        }
        Vec2 centre = {};
        float obstacleRadius = 0;
        const float tc = Cast(a, *pos, {a->velocity[0], a->velocity[1]}, &centre, &obstacleRadius);
        // Less than half a millisecond rounds to 0 and is a contact now. The comparison also keeps
        // infinity away from lround.
        d = tc > kNeverSeconds ? AG_CHECK_NEVER : u32(std::lround(tc * 1000.0f));
        if (d)
            break;
        if (centre.x == a->basePos.x && centre.y == a->basePos.y) {
            // Map data put a circle's centre where the server put the agent:
            // no side to step to, so it runs on.
            LogPrintfA(2, "Agent %u: obstacle centred on it at (%g, %g)", a->Id(), double(centre.x),
                       double(centre.y));
            a->obstacleDue = 0;
            return changed;
        }
        changed = 1;
        const float reach = obstacleRadius + a->radius;
        const float reach2 = reach * reach;
        const float ex = a->destination.x - centre.x, ey = a->destination.y - centre.y;
        // With AG_FLAG_KEEPS_SLIDING the agent goes on to the detour, which AgentPickDetour
        // refuses for such a destination, and so it runs on instead of stopping.
        if (!(a->flags & AG_FLAG_KEEPS_SLIDING) && ex * ex + ey * ey < reach2) {
            // The destination lies behind the obstacle's edge: this is as near as it gets.
            StopForContact(a, *pos, AG_NOTIFY_MOVE_STOPPED, nullptr);
            continue;
        }
        AgentPos waypoint;
        const float c[2] = {centre.x, centre.y};
        if (a->detourCount++ < AG_DETOUR_LIMIT && AgentPickDetour(a, *pos, c, reach2, &waypoint)) {
            AgentStartLeg(a, waypoint, 1, 0);
            // The next cast takes its obstacles from cellRect0, which has to fit the new leg.
            h->refreshCells(a, t, pos);
            continue;
        }
        // No way round: it keeps its velocity through until the next order.
        a->obstacleDue = 0;
        return changed;
    }
    a->obstacleDue = d == AG_CHECK_NEVER ? 0 : Later(t, d);
    return changed;
}

bool AgentPickDetour(AgAgent* a, const AgentPos& pos, const float centre[2], float reach2, AgentPos* waypoint) {
    ASSERT(a && centre && waypoint);
    const AgentPos& dest = a->destination;
    ASSERT_MSG(AgentPosIsValid(dest), "AgentPickDetour: no destination");
    if (SameXY(dest, pos))
        return false;  // a server's move may start on its destination: no way to side-step
    const float ex = dest.x - centre[0], ey = dest.y - centre[1];
    if (ex * ex + ey * ey < reach2)
        return false;
    // n is square to the line towards the destination, and s is the centre's signed offset along
    // it. Heading from (0, 0) to (100, 0) with a centre at (30, 5) and reach 20, n is (0, -1), s
    // is -5 and off is 25. The waypoint is then (0, -25), and a line through it along the old
    // heading passes the centre at 30, the reach plus 10.
    const Vec2 n = Unit(dest.y - pos.y, pos.x - dest.x);
    const float s = n.x * (centre[0] - pos.x) + n.y * (centre[1] - pos.y);
    const float reach = std::sqrt(reach2);
    if (!(s <= reach + 1.0f)) {
        // Outside data (map circles, server positions) can give a contact
        // the approximate normal does not see as one.
        LogPrintfA(2, "Agent %u: detour offset %g beyond its reach %g", a->Id(), double(s), double(reach));
        return false;
    }
    const float off = reach + 10.0f - std::fabs(s);
    const Vec2 w = s >= 0.0f ? Unit(-a->velocity[1], a->velocity[0]) : Unit(a->velocity[1], -a->velocity[0]);
    const AgentPos p = {pos.x + w.x * off, pos.y + w.y * off, pos.plane, nullptr};
    // A detour never leads out of the world the agents live in.
    const float* b = AgWorldGet()->bounds;
    if (!(p.x >= b[0] && p.x <= b[2] && p.y >= b[1] && p.y <= b[3]))
        return false;
    const AgHooks* h = AgHooksInUse();
    if (!h->isOnPath(&p) || !AgentIsClearOfAgents(a, pos, p))
        return false;
    const float v[2] = {p.x - pos.x, p.y - pos.y};
    AgentPos trace[kDetourTracePoints];
    u32 count = 0;
    h->pathTrace(pos, v, 1, kDetourTracePoints, &count, trace);
    ASSERT(count <= kDetourTracePoints);
    for (u32 i = 0; i < count; ++i) {
        if (trace[i].plane != pos.plane)
            return false;
    }
    *waypoint = p;
    return true;
}

u32 AgentIsClearOfAgents(AgAgent* a, const AgentPos& pos, const AgentPos& point) {
    ASSERT(a);
    AgWorld* w = AgWorldGet();
    const u32 t = w->sets[a->setIndex].timer.now;
    const AgHooks* h = AgHooksInUse();
    const Vec2 step = Unit(point.x - pos.x, point.y - pos.y);
    // AgentCheckAgents may be walking queryIds1 when it gets here through AgentPickDetour, so this
    // search needs the other set.
    AgMapQuery(&w->sets[a->setIndex].map, 0, &w->queryIds0, a->cellRect0);
    u32 clear = 1;
    ForIds(w->queryIds0, [&](u32 id) {
        if (id == a->Id() || !clear)
            return false;
        const AgAgent* g = Neighbour(a, id, true);
        const AgentPos gp = h->positionAt(g, t);
        const float rx = gp.x - pos.x, ry = gp.y - pos.y;
        if (Dot(step, Unit(rx, ry)) > 0.5f && rx * rx + ry * ry <= AgentClearance(a, g))
            clear = 0;
        return false;
    });
    if (!clear)
        return 0;
    const float speed = a->speed * a->speedFraction;
    Vec2 centre = {};
    float obstacleRadius = 0;
    const float tc = Cast(a, pos, {step.x * speed, step.y * speed}, &centre, &obstacleRadius);
    // This is about the half millisecond below which AgentCheckObstacles rounds to 0, so an
    // accepted step is not a contact at once.
    return tc >= 0.0005f ? 1 : 0;
}

u32 AgentCheckAgents(AgAgent* a, u32 t, const AgentPos* pos, u32 full, u32 forced) {
    ASSERT(a && pos);
    ASSERT_MSG(full || !a->agentDue || i32(a->agentDue - t) > 0, "AgentCheckAgents: check overdue");
    // A partial check keeps the time still left as the one to beat, so a contact found earlier is
    // not lost; a full one starts from none.
    u32 best = a->agentDue && !full ? a->agentDue - t : AG_CHECK_NEVER;
    float bestSeconds = float(best) * 0.001f;
    AgWorld* w = AgWorldGet();
    const AgHooks* h = AgHooksInUse();
    AgMapQuery(&w->sets[a->setIndex].map, 0, &w->queryIds1, a->cellRect1);
    u32 changed = 0;
    ForIds(w->queryIds1, [&](u32 id) {
        if (id == a->Id())
            return false;
        AgAgent* g = Neighbour(a, id, true);
        const AgentPos gp = h->positionAt(g, t);
        const float rx = gp.x - pos->x, ry = gp.y - pos->y;
        const float vx = g->velocity[0] - a->velocity[0], vy = g->velocity[1] - a->velocity[1];
        const float d2 = rx * rx + ry * ry, vv = vx * vx + vy * vy, rv = rx * vx + ry * vy;
        // Pairs drawing apart are skipped unless forced, and a neighbour on the very same spot
        // gives no direction to judge by.
        if (!(rv <= 0.0f || forced) || !Moving(a) || !Collides(a) || !Collides(g) || SameXY(gp, *pos))
            return false;
        // Only what lies less than 60 degrees off the heading blocks it.
        if (!(Dot(Unit(a->velocity[0], a->velocity[1]), Unit(rx, ry)) > 0.5f))
            return false;
        const float c2 = AgentClearance(g, a);
        if (d2 > c2) {
            const float tc = AgentTimeToContact(d2, vv, rv, c2);
            if (tc < bestSeconds) {
                bestSeconds = tc;
                best = AgContactDueMs(tc);
            }
            return false;
        }
        changed = 1;
        AgentPos waypoint;
        const float c[2] = {gp.x, gp.y};
        // Touching the agent it was sent to is the arrival; any other is gone round or stops it.
        if (g->Id() == a->targetAgent) {
            StopForContact(a, *pos, AG_NOTIFY_MOVE_ARRIVED, g);
        } else if (SameXY(a->basePos, a->destination) || a->detourCount++ >= AG_DETOUR_LIMIT ||
                   !AgentPickDetour(a, *pos, c, c2, &waypoint)) {
            StopForContact(a, *pos, AG_NOTIFY_MOVE_STOPPED, nullptr);
        } else {
            AgentStartLeg(a, waypoint, 1, 0);
            // The new leg may itself run into an obstacle and be changed again, so the cells are
            // refreshed after this check.
            AgentCheckObstacles(a, t, pos);
            h->refreshCells(a, t, pos);
        }
        return true;
    });
    a->agentDue = best == AG_CHECK_NEVER ? 0 : Later(t, best);
    return changed;
}

void AgentWarnNeighbours(AgAgent* a, u32 t, const AgentPos* pos, u32 full, u32 forced) {
    ASSERT(a && pos);
    if ((a->flags & AG_FLAG_NON_BLOCKING) && !full)
        return;
    AgWorld* w = AgWorldGet();
    const AgHooks* h = AgHooksInUse();
    // The mirror of AgentCheckAgents: there cellRect1 searches layer 0, here cellRect0 searches
    // layer 1 for agents this one may get in the way of.
    AgMapQuery(&w->sets[a->setIndex].map, 1, &w->queryIds1, a->cellRect0);
    ForIds(w->queryIds1, [&](u32 id) {
        if (id == a->Id())
            return false;
        AgAgent* g = Neighbour(a, id, false);
        const AgentPos gp = h->positionAt(g, t);
        const float rx = pos->x - gp.x, ry = pos->y - gp.y;
        const float vx = a->velocity[0] - g->velocity[0], vy = a->velocity[1] - g->velocity[1];
        const float d2 = rx * rx + ry * ry, vv = vx * vx + vy * vy, rv = rx * vx + ry * vy;
        if (!(rv <= 0.0f || forced) || !Moving(g) || !Collides(a) || !Collides(g) || SameXY(gp, *pos))
            return false;
        const float c2 = AgentClearance(a, g);
        const float tc = d2 > c2 ? AgentTimeToContact(d2, vv, rv, c2) : 0.0f;
        // A check is only moved forward: one due in 400 ms with contact in 0.25 s becomes due in
        // 250 ms. Without a due time, a finite contact time is enough.
        const bool sooner = g->agentDue ? tc < float(i32(g->agentDue - t)) * 0.001f : std::isfinite(tc);
        if (sooner) {
            g->agentDue = Later(t, AgContactDueMs(tc));
            h->schedule(g, t);
        }
        return false;
    });
}
