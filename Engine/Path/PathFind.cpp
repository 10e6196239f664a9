/*
 * Finds a way between two points across the trapezoids of a path map and writes it as way points.
 * Search expands from the start over shared edges and portals in order of cost; once the goal's
 * trapezoid is popped, Reverse turns the chain of parents round and Funnel pulls a string along
 * it. Both classes work on scratch state in PathContext, so a context serves one search at a time,
 * and Release must come after the funnel, which looks its corners up in the search records. If the
 * goal is not reached, a straight walk may take over.
 */
#include "Engine/Path/PathFind.h"

#include <bit>
#include <cmath>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/MathFast.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/Map.h"
#include "Engine/Path/PathLocate.h"
#include "Engine/Path/PathWalk.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kBlend = 0.9f;
constexpr float kBlendRest = 1.0f - kBlend;  // 0.100000024 in single precision
// The funnel can jump back to an earlier record at a corner, so the length of the chain does not
// bound its steps; this limit does.
constexpr u32 kWalkStepLimit = 3000;

struct Point {
    float x, y;
};

float Clamp(float v, float lo, float hi) {
    // The upper bound is applied last, so it wins when the range is inverted: Clamp(5, 10, 3)
    // gives 3. Callers pass overlaps of neighbours without checking for that.
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

float FastDist(float dx, float dy) {
    float d = dx * dx + dy * dy;
    MathFastSqrtInline(&d);
    return d;
}

// Zero for zero vectors and for nearly parallel ones.
[[gnu::always_inline]] inline float TolerantCross(Point u, Point v) {
    if ((u.x == 0 && u.y == 0) || (v.x == 0 && v.y == 0))
        return 0;
    const float c = u.x * v.y - u.y * v.x;
    const float m = c < 0 ? -c : c;
    if (m < 0.01f)
        return 0;
    // A small product can come from short vectors at a wide angle or from long ones almost in
    // line, so the sine decides. (10, 0) with (10, 0.05) gives 0.5 but a sine of 0.005, so 0 is
    // returned; (10, 0) with (1, 0.05) also gives 0.5, with a sine near 0.05, and 0.5 is returned.
    if (m < 1.0f) {
        Vec2 a, b;
        Vec2Normalize(&a, {u.x, u.y});
        Vec2Normalize(&b, {v.x, v.y});
        const float sine = a.x * b.y - a.y * b.x;
        if (sine < 0.01f && sine > -0.01f)
            return 0;
    }
    return c;
}

// The window between T and M across T's left (or right) portal, top first.
bool PortalWindow(const PathTrapezoid& t, const PathTrapezoid& m, bool left, Point* top,
                  Point* bottom) {
    // The window spans the heights both trapezoids share, and each end takes its x from the
    // trapezoid that ends there. With T from 0 to 10 and M from 4 to 20, it runs from 10 down to
    // 4: the top comes from T, the bottom from M.
    top->y = t.upperY < m.upperY ? t.upperY : m.upperY;
    bottom->y = t.lowerY > m.lowerY ? t.lowerY : m.lowerY;
    if (left) {
        top->x = t.upperY >= m.upperY ? m.upperXRight : t.upperXLeft;
        bottom->x = t.lowerY > m.lowerY ? t.lowerXLeft : m.lowerXRight;
    } else {
        top->x = t.upperY >= m.upperY ? m.upperXLeft : t.upperXRight;
        bottom->x = t.lowerY > m.lowerY ? t.lowerXRight : m.lowerXLeft;
    }
    return !(top->y < bottom->y);
}

float Param01(Point p, Point top, Point w, float recipLen) {
    return Clamp(((p.x - top.x) * w.x + (p.y - top.y) * w.y) * recipLen, 0.0f, 1.0f);
}

class Search {
public:
    Search(PathContext* path, const AgentPos& target, float costLimit)
        : m_path(path), m_t(target), m_limit(costLimit) {}

    PathSearchNode* Record(const PathTrapezoid* t) const { return m_path->searchRecords[t->id]; }

    void Push(PathSearchNode* from, const AgentPos& x) {
        const PathTrapezoid& n = *x.node;
        float g = 0;
        if (from) {
            g = from->g + FastDist(x.x - from->entry.x, x.y - from->entry.y);
            // Written as a negation so that a NaN cost is refused too; a cost equal to the limit
            // is also refused. The start has no parent and skips this test.
            if (!(g < m_limit))
                return;
        }
        const float h = from ? Estimate(n) : 0;
        PathSearchNode* r = Record(&n);
        // Keys hold the negated cost. An existing record stays when it is strictly cheaper; on a
        // tie the new entry replaces it.
        if (r && -r->link.key < g + h)
            return;
        if (!r) {
            r = Take();
            m_path->searchRecords[n.id] = r;
        } else if (r->link.queue) {
            m_path->open.Remove(r);
        }
        r->closed = 0;
        r->g = g;
        r->link.key = -(g + h);
        r->parent = from;
        r->entry = x;
        m_path->open.Insert(r);
    }

    void ExpandEdge(PathSearchNode* r, const PathTrapezoid& n, float lo, float hi, float y) {
        const AgentPos& c = r->entry;
        float x;
        float s = -1;
        // s tells how far along the line from the entry to the target the height y lies. From (0,
        // 0) to (10, 20), y = 10 gives about s = 0.5 and x = 5, which an edge from 6 to 9 moves to
        // 6.
        if (c.y != m_t.y) {
            float recip = m_t.y - c.y;
            MathFastRecipInline(&recip);
            s = (y - c.y) * recip;
        }
        // A negative s means that the edge lies away from the target or that both points share a
        // height. The new entry then stays near the current x and leans a tenth towards the
        // target: 0 and 10 on an edge from 2 to 8 give 0.9 * 2 + 0.1 * 8 = 2.6.
        if (s >= 0)
            x = Clamp(c.x + s * (m_t.x - c.x), lo, hi);
        else
            x = kBlend * Clamp(c.x, lo, hi) + kBlendRest * Clamp(m_t.x, lo, hi);
        Push(r, {x, y, c.plane, &n});
    }

    void ExpandPortal(PathSearchNode* r, u16 index, bool left) {
        const PathTrapezoid& t = *r->entry.node;
        const PathPortal* p = PathPortalOf(m_path, r->entry.plane, index);
        if (!p || (p->flags & PATH_PORTAL_CLOSED) || !p->partner ||
            (m_path->planeFlags[p->otherPlane] & PATH_PLANE_CLOSED))
            return;
        const PathPortal& partner = *p->partner;
        for (u32 i = 0; i < partner.trapezoidCount; ++i) {
            const PathTrapezoid* m = partner.trapezoids[i];
            const PathSearchNode* mr = Record(m);
            if (mr && mr->closed)
                continue;
            Point top, bottom;
            if (!PortalWindow(t, *m, left, &top, &bottom))
                continue;
            const Point w = {bottom.x - top.x, bottom.y - top.y};
            const Point c = {r->entry.x, r->entry.y};
            float k;
            float u, v;
            // u is the fraction down the window where the line to the target crosses it. Beyond
            // the bottom it is cut to 1; above the top, or without a crossing, the blend of
            // projections is used instead.
            if (MathLineIntersect2d({top.x, top.y}, {w.x, w.y}, {c.x, c.y},
                                    {m_t.x - c.x, m_t.y - c.y}, &u, &v) &&
                u >= 0) {
                k = u < 1 ? u : 1;
            } else {
                float recip = w.x * w.x + w.y * w.y;
                if (recip != 0)
                    MathFastRecipInline(&recip);
                k = kBlend * Param01(c, top, w, recip) +
                    kBlendRest * Param01({m_t.x, m_t.y}, top, w, recip);
            }
            Push(r, {top.x + k * w.x, top.y + k * w.y, partner.ownPlane, m});
        }
    }

    void Expand(PathSearchNode* r) {
        const PathTrapezoid& t = *r->entry.node;
        for (const PathTrapezoid* n : t.above) {
            if (n && !Closed(n))
                ExpandEdge(r, *n, Max(t.upperXLeft, n->lowerXLeft),
                           Min(t.upperXRight, n->lowerXRight), n->lowerY);
        }
        for (const PathTrapezoid* n : t.below) {
            if (n && !Closed(n))
                ExpandEdge(r, *n, Max(t.lowerXLeft, n->upperXLeft),
                           Min(t.lowerXRight, n->upperXRight), n->upperY);
        }
        if (t.leftPortal != PATH_NO_PORTAL)
            ExpandPortal(r, t.leftPortal, true);
        if (t.rightPortal != PATH_NO_PORTAL)
            ExpandPortal(r, t.rightPortal, false);
    }

    void Release() {
        // Popping keeps the heap's storage for the next search.
        while (m_path->open.Pop()) {
        }
        // Clears just the table entries this search filled, found through each record's trapezoid.
        // They must go before the pool is reused, or the next search would take old records for
        // its own.
        for (PathSearchNode* r : m_path->usedNodes)
            m_path->searchRecords[r->entry.node->id] = nullptr;
        m_path->usedNodes.Truncate(0);
    }

private:
    static float Max(float a, float b) { return a > b ? a : b; }
    static float Min(float a, float b) { return a < b ? a : b; }

    bool Closed(const PathTrapezoid* t) const {
        const PathSearchNode* r = Record(t);
        return r && r->closed;
    }

    float Estimate(const PathTrapezoid& n) const {
        // The fast root does not decrease: the root of the smaller square is
        // the smaller root.
        const float lx = m_t.x - Clamp(m_t.x, n.lowerXLeft, n.lowerXRight), ly = m_t.y - n.lowerY;
        const float ux = m_t.x - Clamp(m_t.x, n.upperXLeft, n.upperXRight), uy = m_t.y - n.upperY;
        const float lo = lx * lx + ly * ly, hi = ux * ux + uy * uy;
        // Measures to the nearer of the trapezoid's two horizontal edges, not to its inside. For x
        // and y from 0 to 10 and a target at (5, 4), the squares are 16 and 36, so h is about 4,
        // and 3.99 after the cut below.
        float h = lo < hi ? lo : hi;
        MathFastSqrtInline(&h);
        if (n.lowerY <= m_t.y && m_t.y <= n.upperY)
            h -= 0.01f;
        return h;
    }

    PathSearchNode* Take() {
        // Records are handed out in pool order, so that a search reads
        // memory in the order it wrote it.
        const u32 i = m_path->usedNodes.Count();
        // Blocks are kept between searches, so a new one is allocated when the count first passes
        // the blocks at hand. Growing the list does not move the records, so pointers to them stay
        // valid.
        if (i / PATH_NODE_BLOCK == m_path->nodeBlocks.Count())
            m_path->nodeBlocks.Push(new PathSearchNode[PATH_NODE_BLOCK]);
        PathSearchNode* r = m_path->nodeBlocks[i / PATH_NODE_BLOCK] + i % PATH_NODE_BLOCK;
        r->link = PathSearchLink();
        m_path->usedNodes.Push(r);
        return r;
    }

    PathContext* m_path;
    AgentPos m_t;
    float m_limit;
};

struct Candidate {
    Point p;
    u32 plane;
    const PathTrapezoid* trapezoid;
    u32 crossings;
};

// String pulling along the chain of records, writing the way points.
class Funnel {
public:
    Funnel(PathContext* path, const AgentPos& start, const AgentPos& target, AgentPos* out,
           u32 capacity)
        : m_path(path), m_start(start), m_target(target), m_out(out), m_capacity(capacity) {
        m_apex = {start.x, start.y};
        m_apexPlane = start.plane;
        m_apexTrapezoid = start.node;
        m_left = m_right = {m_apex, start.plane, start.node, 0};
        m_plane = start.plane;
        m_path->crossings.Truncate(0);
    }

    u32 Walk(const PathSearchNode* x, const PathSearchNode* targetRecord) {
        for (u32 step = 0;; ++step) {
            if (step == kWalkStepLimit) {
                PathLogPrintf(1, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)",
                              MapGetCurrent() ? MapGetMissionId() : 0, Bits(m_start.x),
                              Bits(m_start.y), m_start.plane, Bits(m_target.x), Bits(m_target.y),
                              m_target.plane);
                break;
            }
            if (!x)
                break;
            // A record without a successor is treated as the end of the chain. A corner from
            // FinalStep sends the walk back to that corner's record, since the rest must be pulled
            // again from there.
            if (x == targetRecord || !x->parent) {
                const PathTrapezoid* corner = FinalStep();
                if (!corner)
                    break;
                x = m_path->searchRecords[corner->id];
                continue;
            }
            const PathSearchNode* y = x->parent;
            if (!Step(x, y, &x))
                break;
        }
        m_path->crossings.Truncate(0);
        return m_next;
    }

private:
    static u32 Bits(float f) { return std::bit_cast<u32>(f); }

    // Moves *x to the next record; false when the chain has no connection.
    bool Step(const PathSearchNode* x, const PathSearchNode* y, const PathSearchNode** next) {
        const PathTrapezoid& a = *x->entry.node;
        const PathTrapezoid* b = y->entry.node;
        Point nl, nr;
        if (a.above[0] == b || a.above[1] == b) {
            const float lo = a.upperXLeft > b->lowerXLeft ? a.upperXLeft : b->lowerXLeft;
            const float hi = a.upperXRight < b->lowerXRight ? a.upperXRight : b->lowerXRight;
            nl = {lo, a.upperY};
            nr = {hi, a.upperY};
        } else if (a.below[0] == b || a.below[1] == b) {
            const float lo = a.lowerXLeft > b->upperXLeft ? a.lowerXLeft : b->upperXLeft;
            const float hi = a.lowerXRight < b->upperXRight ? a.lowerXRight : b->upperXRight;
            nl = {hi, a.lowerY};
            nr = {lo, a.lowerY};
        } else if (!CrossPortal(x, a, b, false, &nl, &nr) && !CrossPortal(x, a, b, true, &nl, &nr)) {
            PathLogPrintf(1, "Next pathing trapezoid not found");
            return false;
        }
        Narrow(nl, nr, b, y, next);
        return true;
    }

    bool CrossPortal(const PathSearchNode* x, const PathTrapezoid& a, const PathTrapezoid* b,
                     bool left, Point* nl, Point* nr) {
        const PathPortal* p = PathPortalOf(m_path, x->entry.plane, left ? a.leftPortal : a.rightPortal);
        if (!p || !p->partner)
            return false;
        const PathPortal& partner = *p->partner;
        for (u32 i = 0; i < partner.trapezoidCount; ++i) {
            if (partner.trapezoids[i] != b)
                continue;
            Point top, bottom;
            PortalWindow(a, *b, left, &top, &bottom);
            // Noted before Narrow runs, so that a corner on this window counts this crossing among
            // its own. The plane set next marks such corners as lying beyond the portal.
            m_path->crossings.Push({top.x, top.y, bottom.x - top.x, bottom.y - top.y, p->otherPlane, b});
            m_plane = p->otherPlane;
            *nl = left ? bottom : top;
            *nr = left ? top : bottom;
            return true;
        }
        return false;
    }

    void Narrow(Point nl, Point nr, const PathTrapezoid* b, const PathSearchNode* y,
                const PathSearchNode** next) {
        const Point l = {nl.x - m_apex.x, nl.y - m_apex.y};
        const Point r = {nr.x - m_apex.x, nr.y - m_apex.y};
        const bool leftWasSet = IsSet(m_lv);
        const bool leftChanged = !leftWasSet || TolerantCross(l, m_lv) >= 0;
        const bool rightChanged = !(TolerantCross(r, m_rv) > 0);
        const Point lv = leftChanged ? l : m_lv;
        const Point rv = rightChanged ? r : m_rv;
        // The sides have crossed, so the string bends at a corner. With sides (-1, 2) and (1, 2),
        // an opening at (3, 2) and (4, 1) moves the left side alone; (3, 2) x (1, 2) = 4 is
        // positive, and the right corner becomes the new apex.
        if (leftWasSet && TolerantCross(lv, rv) > 0) {
            Candidate corner;
            if (leftChanged && !rightChanged)
                corner = m_right;
            else if (rightChanged && !leftChanged)
                corner = m_left;
            else
                corner = DistSq(m_left.p) <= DistSq(m_right.p) ? m_left : m_right;
            Restart(corner);
            *next = m_path->searchRecords[corner.trapezoid->id];
            return;
        }
        const u32 crossings = m_path->crossings.Count();
        if (leftChanged) {
            m_left = {nl, m_plane, b, crossings};
            m_lv = lv;
        }
        if (rightChanged) {
            m_right = {nr, m_plane, b, crossings};
            m_rv = rv;
        }
        *next = y;
    }

    // The corner to go on from, or null when the target was written.
    const PathTrapezoid* FinalStep() {
        const Point p = {m_target.x, m_target.y};
        const Point v = {p.x - m_apex.x, p.y - m_apex.y};
        const float cl = TolerantCross(v, m_lv);
        if (cl >= 0 && TolerantCross(v, m_rv) <= 0) {
            Write(p, m_target.plane, m_target.node);
            return nullptr;
        }
        const Candidate corner = cl < 0 ? m_left : m_right;
        Restart(corner);
        return corner.trapezoid;
    }

    void Restart(const Candidate& corner) {
        // Crossings noted after the corner belong to the next leg and are noted again when the
        // walk resumes there.
        if (corner.crossings < m_path->crossings.Count())
            m_path->crossings.Truncate(corner.crossings);
        // Must come before the apex moves, as Write draws the leg from the old apex.
        Write(corner.p, corner.plane, corner.trapezoid);
        m_apex = corner.p;
        m_apexPlane = corner.plane;
        m_apexTrapezoid = corner.trapezoid;
        m_plane = corner.plane;
        m_lv = m_rv = {0, 0};
        m_left = m_right = corner;
    }

    void Write(Point p, u32 plane, const PathTrapezoid* t) {
        const Point d = {p.x - m_apex.x, p.y - m_apex.y};
        // Puts a point on each portal the leg passes, ahead of the leg's end. A window from (10,
        // 8) down to (10, 0) is hit at s = 0.5 by a leg from (0, 0) to (20, 8), giving (10, 4).
        for (const PathCrossing& k : m_path->crossings) {
            float s = 0, u;
            if ((k.dx != 0 || k.dy != 0) &&
                !MathLineIntersect2d({k.x, k.y}, {k.dx, k.dy}, {m_apex.x, m_apex.y}, {d.x, d.y}, &s, &u))
                s = 0;
            if (s < -0.01f)
                s = 0;
            else if (s > 1.01f)
                s = 1;
            Emit({k.x + s * k.dx, k.y + s * k.dy}, k.plane, k.trapezoid);
        }
        Emit(p, plane, t);
        m_path->crossings.Truncate(0);
    }

    void Emit(Point p, u32 plane, const PathTrapezoid* t) {
        if (p.x == m_last.x && p.y == m_last.y && plane == m_lastPlane)
            return;
        m_last = p;
        m_lastPlane = plane;
        u32 at = m_next;
        // At an unchanged position the last point is overwritten, so the newer plane wins, and
        // this works even with a full buffer. Otherwise points past the capacity are dropped.
        if (at > 0 && m_out[at - 1].x == p.x && m_out[at - 1].y == p.y)
            --at;
        else if (at == m_capacity)
            return;
        else
            ++m_next;
        m_out[at] = {p.x, p.y, plane, t};
    }

    float DistSq(Point p) const {
        const float dx = p.x - m_apex.x, dy = p.y - m_apex.y;
        return dx * dx + dy * dy;
    }
    static bool IsSet(Point v) { return v.x != 0 || v.y != 0; }

    PathContext* m_path;
    AgentPos m_start, m_target;
    AgentPos* m_out;
    u32 m_capacity;
    u32 m_next = 0;
    Point m_apex;
    u32 m_apexPlane;
    const PathTrapezoid* m_apexTrapezoid;
    Candidate m_left, m_right;
    Point m_lv = {0, 0}, m_rv = {0, 0};
    u32 m_plane;
    Point m_last = {kInf, kInf};
    u32 m_lastPlane = 0xFFFFFFFF;
};

// Makes every record of the chain ending at `last` link to its successor.
void Reverse(PathSearchNode* last) {
    // Afterwards parent means the next record towards the goal, as Walk expects, and the chain's
    // last record has none.
    PathSearchNode* next = nullptr;
    while (last) {
        PathSearchNode* prev = last->parent;
        last->parent = next;
        next = last;
        last = prev;
    }
}

}  // namespace

void PathFind(PathContext* path, const AgentPos& start, const PathGoal& goal, float costLimit,
              u32 capacity, u32* count, AgentPos* out) {
    // Capacity must be at least 1 because a goal in the start's trapezoid is written to out[0]
    // without another test.
    ASSERT_MSG(capacity > 0 && count && out, "PathFind");
    *count = 0;
    AgentPos from = start;
    from.node = FindBufferTrapezoid(path, start);
    if (!from.node)
        return;
    AgentPos target;
    const PathTrapezoid* g = PathLocateSnap(path, {goal.x, goal.y, goal.plane, nullptr}, &target);
    if (g == from.node) {
        out[0] = target;
        *count = 1;
        return;
    }

    Search search(path, target, costLimit);
    search.Push(nullptr, from);
    u32 pops = 0;
    while (PathSearchNode* r = path->open.Pop()) {
        r->closed = ++pops;  // the order of closing, for the fallback
        const PathTrapezoid* t = r->entry.node;
        // Tested on leaving the queue, not on entering it, so a cheaper way into the goal's
        // trapezoid can still replace the first one found.
        if (t == g) {
            Reverse(r);
            Funnel funnel(path, from, target, out, capacity);
            *count = funnel.Walk(search.Record(from.node), r);
            search.Release();
            return;
        }
        search.Expand(r);
    }
    // The closed trapezoid nearest the goal, the first closed among equals.
    float best = kInf;
    u32 bestOrder = 0;
    const PathTrapezoid* closest = nullptr;
    u32 closestPlane = 0;
    for (const PathSearchNode* r : path->usedNodes) {
        if (!r->closed)
            continue;
        const float q = PathTrapezoidDistSq(*r->entry.node, target.x, target.y);
        if (q < best || (q == best && r->closed < bestOrder)) {
            best = q;
            bestOrder = r->closed;
            closest = r->entry.node;
            closestPlane = r->entry.plane;
        }
    }
    // Tests the raw goal, not the snapped target. Zero means the trapezoid covers the goal's x and
    // y, possibly on another plane, and the path then ends there with that plane.
    if (closest && PathTrapezoidDistSq(*closest, goal.x, goal.y) == 0.0f) {
        PathSearchNode* r = search.Record(closest);
        Reverse(r);
        const AgentPos sub = {goal.x, goal.y, closestPlane, closest};
        Funnel funnel(path, from, sub, out, capacity);
        *count = funnel.Walk(search.Record(from.node), r);
    } else {
        // Straight towards the goal, as far as the walls and the limit let.
        const float dx = goal.x - from.x, dy = goal.y - from.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        // A goal at the start's own position leaves the count at 0 and avoids dividing by zero. A
        // goal 500 away with a limit of 300 is walked for 300.
        if (d > 0)
            PathWalkStraight(path, from, {dx / d, dy / d}, d < costLimit ? d : costLimit, capacity,
                             count, out);
    }
    search.Release();
}
