/*
 * Moves a point a given distance over the trapezoids of the walkable map and records where it
 * turns, changes plane or stops. PathWalk snaps the start, adjusts the direction and hands both to
 * a Walker, which alternates between Straight, going from trapezoid to trapezoid until a wall, and
 * Slide, following that wall and its corners until the walk can leave it. Both work on the same
 * position, trapezoid, plane and remaining distance, and Cross leaves the wall for Slide. After a
 * change of trapezoid, Refresh must run before Straight goes on. The loops have step limits, and a
 * walk that reaches one returns no positions.
 */
#include "Engine/Path/PathWalk.h"

#include <bit>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/Map.h"
#include "Engine/Path/PathLocate.h"

namespace {

// Bounds three loops separately: the trapezoids crossed in one Straight, the corners of one Slide,
// and the passes of Run over both.
constexpr u32 kStepLimit = 500;
constexpr u32 kCornerStepLimit = 20;
// Shared by all walks: only the first one to reach a limit is logged.
bool s_limitLogged = false;

// The sides of a trapezoid, clockwise; a wall segment runs the same way, so
// sense 0 (towards its end) goes clockwise round the walkable area.
enum : u32 { kUpper = 0, kRight = 1, kLower = 2, kLeft = 3, kNone = 4 };

struct Side {
    Vec2 start, vec;
};

// A boundary segment with the plane and trapezoid it belongs to, because the segment after a
// corner can lie in another trapezoid or plane than the walker.
struct Wall {
    Vec2 start, end;
    u32 side;
    u32 plane;
    const PathTrapezoid* trapezoid;
};

// Done covers both a used up distance and a walk that can get no further; GaveUp is left for the
// step limits.
enum class Step { Walking, Done, GaveUp };
enum class Corner { Found, NoTrapezoid, GaveUp };

u32 Bits(float f) {
    return std::bit_cast<u32>(f);
}

// Compares each axis on its own, so the tolerance is a square round the point and not a circle.
bool Near(Vec2 a, Vec2 b) {
    return std::fabs(a.x - b.x) <= 0.01f && std::fabs(a.y - b.y) <= 0.01f;
}

Vec2 Unit(Vec2 v) {
    Vec2 n = {0, 0};
    Vec2Normalize(&n, v);
    return n;
}

bool IsEdge(u32 side) {
    return side == kUpper || side == kLower;
}

// For the left and right sides only: any side other than kRight is taken as the left one.
Vec2 UpperEnd(const PathTrapezoid& t, u32 side) {
    return {side == kRight ? t.upperXRight : t.upperXLeft, t.upperY};
}

Vec2 LowerEnd(const PathTrapezoid& t, u32 side) {
    return {side == kRight ? t.lowerXRight : t.lowerXLeft, t.lowerY};
}

// The end of a side that a slide in `sense` walks towards.
Vec2 SideTarget(const PathTrapezoid& t, u32 side, u32 sense) {
    // Clockwise, the right side runs down and the left side up; the other sense swaps them. For
    // kLeft in sense 1 both comparisons are false, so they are equal and the target is the lower
    // end.
    const bool down = (side == kRight) == (sense == 0);
    return down ? LowerEnd(t, side) : UpperEnd(t, side);
}

// The part of an edge a neighbour shares.
struct Window {
    float lo, hi;
};

// An upper edge meets the neighbour's lower edge and the other way round. An upper edge from 0 to
// 10 under a lower edge from 4 to 15 shares 4 to 10. Without overlap hi ends up below lo, which
// callers have to allow for.
Window WindowOf(const PathTrapezoid& t, u32 edge, const PathTrapezoid& n) {
    if (edge == kUpper)
        return {std::fmax(t.upperXLeft, n.lowerXLeft), std::fmin(t.upperXRight, n.lowerXRight)};
    return {std::fmax(t.lowerXLeft, n.upperXLeft), std::fmin(t.lowerXRight, n.upperXRight)};
}

// Holds the state of a single walk. The output array belongs to the caller.
class Walker {
public:
    Walker(PathContext* path, AgentPos* out, u32 capacity)
        : m_path(path), m_out(out), m_capacity(capacity) {}

    // False when the walk gave up.
    bool Run(const AgentPos& start, Vec2 dir, float distance, bool straightOnly) {
        m_start = start;
        m_pos = {start.x, start.y};
        m_plane = start.plane;
        m_t = start.node;
        m_dir = dir;
        // A negative or NaN distance becomes 0. The walk then still writes its start position
        // before it ends.
        m_remaining = distance > 0 ? distance : 0;
        Refresh();
        if (straightOnly)
            return Straight() != Step::GaveUp;
        // The trapezoid in which the last pass met its wall.
        const PathTrapezoid* previous = nullptr;
        for (u32 pass = 0; pass < kStepLimit; ++pass) {
            Step s = Straight();
            if (s != Step::Walking)
                return s == Step::Done;
            // Blocked again where the last pass ended: nowhere left to go.
            if (m_t == previous)
                return true;
            previous = m_t;
            s = Slide();
            if (s != Step::Walking)
                return s == Step::Done;
        }
        return GiveUp(kStepLimit);
    }

    u32 Count() const { return m_next; }

private:
    // Returns false so that Run can pass it on directly; the other callers report the failure
    // through their own result.
    bool GiveUp(u32 limit) {
        if (!s_limitLogged) {
            s_limitLogged = true;
            PathLogPrintf(1, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", MissionId(),
                          Bits(m_start.x), Bits(m_start.y), m_start.plane, Bits(m_dir.x), Bits(m_dir.y),
                          limit);
        }
        return false;
    }

    void LogDir() const {
        PathLogPrintf(1, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", MissionId(), Bits(m_start.x),
                      Bits(m_start.y), m_start.plane, Bits(m_dir.x), Bits(m_dir.y));
    }

    static i32 MissionId() { return MapGetCurrent() ? i32(MapGetMissionId()) : 0; }

    // The order matches the side constants, so a side indexes its own entry, and each vector runs
    // clockwise: upper to the right, right downwards, lower to the left, left upwards.
    void Refresh() {
        const PathTrapezoid& t = *m_t;
        m_sides[kUpper] = {{t.upperXLeft, t.upperY}, {t.upperXRight - t.upperXLeft, 0}};
        m_sides[kRight] = {{t.upperXRight, t.upperY}, {t.lowerXRight - t.upperXRight, t.lowerY - t.upperY}};
        m_sides[kLower] = {{t.lowerXRight, t.lowerY}, {t.lowerXLeft - t.lowerXRight, 0}};
        m_sides[kLeft] = {{t.lowerXLeft, t.lowerY}, {t.upperXLeft - t.lowerXLeft, t.upperY - t.lowerY}};
    }

    // Moves until the distance is used up (Done) or a wall stops it
    // (Walking, with the wall set up).
    Step Straight() {
        for (u32 step = 0; step < kStepLimit; ++step) {
            float t;
            const u32 side = Exit(&t);
            Vec2 exit = ExitPoint(side, t);
            const float dx = exit.x - m_pos.x, dy = exit.y - m_pos.y;
            // Measured to the clamped exit point instead of taken from t, because ExitPoint may
            // have moved the point.
            const float d = std::sqrt(dx * dx + dy * dy);
            if (!(m_remaining > d)) {
                // A distance that ends exactly on the boundary stops there, without crossing or
                // looking for a wall.
                if (m_remaining >= d)
                    m_pos = exit;
                else
                    m_pos = {m_pos.x + m_remaining * m_dir.x, m_pos.y + m_remaining * m_dir.y};
                m_remaining = 0;
                Write();
                return Step::Done;
            }
            m_pos = exit;
            m_remaining -= d;
            if (!Cross(side)) {
                Write();
                return Step::Walking;
            }
            // Tells the next Exit through which side the walker has come in.
            m_lastExit = side;
            Refresh();
        }
        GiveUp(kStepLimit);
        return Step::GaveUp;
    }

    // Finds the side where the walk leaves the current trapezoid and, in outT, how far along the
    // direction that is.
    u32 Exit(float* outT) const {
        // Only one of the two edges can lie ahead. This relies on PathWalk never passing a
        // direction with a y of 0.
        const u32 candidates[3] = {m_dir.y > 0 ? kUpper : kLower, kLeft, kRight};
        const bool flat = m_t->upperY == m_t->lowerY;
        u32 best = kNone, nearest = kNone;
        float bestT = 0, nearestT = 0, nearestGap = 0;
        float ts[4] = {}, us[4] = {};
        bool counts[4] = {};
        for (u32 side : candidates) {
            // Leaving by one side means entering the next trapezoid by the opposite one: after
            // kRight (1) the walker stands on kLeft (3). That side would be hit at once and must
            // not count as an exit.
            if (m_lastExit != kNone && side == (m_lastExit + 2) % 4)
                continue;
            // Without height the left and right sides have shrunk to points, so only the edge is
            // left to leave by.
            if (flat && (side == kLeft || side == kRight))
                continue;
            float t, u;
            if (!MathLineIntersect2d(m_pos, m_dir, m_sides[side].start, m_sides[side].vec, &t, &u))
                continue;
            ts[side] = t;
            us[side] = u;
            if (u >= -0.001f && u <= 1.001f) {
                counts[side] = true;
                // The largest t wins: from inside, a side behind the walker is hit at a t of zero
                // or less, and the way out lies ahead.
                if (best == kNone || t > bestT) {
                    best = side;
                    bestT = t;
                }
            } else {
                // How far the hit misses the tolerated range: u = 1.051 gives a gap of 0.05. It is
                // needed when rounding makes the walk miss every side.
                const float gap = u < 0 ? -0.001f - u : u - 1.001f;
                if (nearest == kNone || gap < nearestGap) {
                    nearest = side;
                    nearestGap = gap;
                    nearestT = t;
                }
            }
        }
        // With no proper hit the side missed by least is taken, so the walk always gets an exit.
        // If no side was hit at all, it is the edge ahead with t = 0.
        if (best == kNone) {
            *outT = nearestT;
            return nearest == kNone ? candidates[0] : nearest;
        }
        // A corner: the side running most along the walk.
        float bestDot = -2;
        u32 chosen = best;
        for (u32 side = 0; side < 4; ++side) {
            // Hits within 0.01 of the farthest one count as the same corner.
            if (!counts[side] || ts[side] < bestT - 0.01f)
                continue;
            Vec2 v = m_sides[side].vec;
            // Makes the vector point away from the corner. With u near 1 the corner is the side's
            // end, so its vector is turned round before it is compared with the direction.
            if (us[side] > 0.5f)
                v = {-v.x, -v.y};
            const Vec2 n = Unit(v);
            const float dot = n.x * m_dir.x + n.y * m_dir.y;
            if (dot > bestDot) {
                bestDot = dot;
                chosen = side;
            }
        }
        *outT = ts[chosen];
        return chosen;
    }

    Vec2 ExitPoint(u32 side, float t) const {
        // A slightly negative t from rounding must not move the walker backwards.
        if (t < 0)
            t = 0;
        const PathTrapezoid& z = *m_t;
        if (IsEdge(side)) {
            const float lo = side == kUpper ? z.upperXLeft : z.lowerXLeft;
            const float hi = side == kUpper ? z.upperXRight : z.lowerXRight;
            float x = m_pos.x + t * m_dir.x;
            x = x < lo ? lo : x > hi ? hi : x;
            // The y comes from the edge itself, so errors do not add up over many crossings, and x
            // is held within the edge.
            return {x, side == kUpper ? z.upperY : z.lowerY};
        }
        Vec2 p = {m_pos.x + t * m_dir.x, m_pos.y + t * m_dir.y};
        // A hit above or below the trapezoid is moved to the corner of that side.
        if (p.y > z.upperY)
            p = UpperEnd(z, side);
        else if (p.y < z.lowerY)
            p = LowerEnd(z, side);
        return p;
    }

    // Into the next trapezoid; false at a wall, which is then set up.
    bool Cross(u32 side) {
        const PathTrapezoid& z = *m_t;
        if (IsEdge(side)) {
            const PathTrapezoid* const* next = side == kUpper ? z.above : z.below;
            const float y = side == kUpper ? z.upperY : z.lowerY;
            const PathTrapezoid* into = nullptr;
            float intoLo = 0;
            // a and b start as the whole edge and shrink to the gap round the walker. With windows
            // 0 to 3 and 7 to 10 on an edge from 0 to 10, a walker at 5 meets a wall from 3 to 7.
            float a = side == kUpper ? z.upperXLeft : z.lowerXLeft;
            float b = side == kUpper ? z.upperXRight : z.lowerXRight;
            for (u32 i = 0; i < 2; ++i) {
                const PathTrapezoid* n = next[i];
                if (!n)
                    continue;
                // A neighbour at a different height is only logged; the walk goes on using it.
                if (!(std::fabs((side == kUpper ? n->lowerY : n->upperY) - y) < 0.01f))
                    LogDir();
                const Window w = WindowOf(z, side, *n);
                if (w.hi <= m_pos.x && w.hi > a)
                    a = w.hi;
                if (w.lo >= m_pos.x && w.lo < b)
                    b = w.lo;
                if (m_pos.x < w.lo || m_pos.x > w.hi)
                    continue;
                // On the boundary of two windows: the one the walk heads into.
                if (!into || (m_dir.x > 0) == (w.lo > intoLo)) {
                    into = n;
                    intoLo = w.lo;
                }
            }
            if (into) {
                // No position is written here, as the walk keeps its plane and direction.
                m_t = into;
                return true;
            }
            // The part of the edge no neighbour covers.
            const Vec2 left = {a, y}, right = {b, y};
            SetWall(side == kUpper ? Wall{left, right, side, m_plane, m_t}
                                   : Wall{right, left, side, m_plane, m_t});
            return false;
        }
        const PathPortal* p = PathPortalOf(m_path, m_plane, side == kLeft ? z.leftPortal : z.rightPortal);
        // A portal lets the walk through only when it has a partner and the plane behind it is not
        // closed; otherwise the side is a wall.
        if (p && p->partner && !(m_path->planeFlags[p->otherPlane] & PATH_PLANE_CLOSED)) {
            for (u32 i = 0; i < p->partner->trapezoidCount; ++i) {
                const PathTrapezoid* m = p->partner->trapezoids[i];
                // The side of m facing this one.
                const u32 facing = side == kLeft ? kRight : kLeft;
                const Vec2 a = UpperEnd(*m, facing), b = LowerEnd(*m, facing);
                const float wx = b.x - a.x, wy = b.y - a.y;
                const float len = wx * wx + wy * wy;
                // The walker's place along the facing side, 0 at its upper and 1 at its lower end.
                // A side without length gives 0 and is accepted.
                const float u = len != 0 ? ((m_pos.x - a.x) * wx + (m_pos.y - a.y) * wy) / len : 0;
                if (u < -0.01f || u > 1.01f)
                    continue;
                m_t = m;
                m_plane = p->partner->ownPlane;
                Write();
                return true;
            }
        }
        // Also reached when the portal is open but none of the partner's trapezoids lies beside
        // the walker.
        const Vec2 upper = UpperEnd(z, side), lower = LowerEnd(z, side);
        SetWall(side == kRight ? Wall{upper, lower, side, m_plane, m_t} : Wall{lower, upper, side, m_plane, m_t});
        return false;
    }

    // Picks the slide's direction from the side of the wall the walk leans to; walking squarely
    // against it gives sense 1. Slide replaces m_wall directly at corners, so the sense is kept
    // for the whole slide.
    void SetWall(const Wall& wall) {
        m_wall = wall;
        const Vec2 n = Unit({wall.end.x - wall.start.x, wall.end.y - wall.start.y});
        m_sense = n.x * m_dir.x + n.y * m_dir.y > 0 ? 0 : 1;
    }

    // Along the wall and round its corners while they keep to the walk's
    // direction. Walking: the walk left the wall with distance left.
    Step Slide() {
        for (u32 corner = 0; corner < kStepLimit; ++corner) {
            const Vec2 target = m_sense == 0 ? m_wall.end : m_wall.start;
            // Along an edge only x changes, so the walker's own y is kept.
            const Vec2 to = {target.x - m_pos.x, IsEdge(m_wall.side) ? 0 : target.y - m_pos.y};
            const float dist = std::sqrt(to.x * to.x + to.y * to.y);
            if (m_remaining < dist) {
                // The distance is positive here, as it is larger than a remaining distance that is
                // not below zero.
                const float k = m_remaining / dist;
                m_pos = {m_pos.x + k * to.x, m_pos.y + k * to.y};
                m_remaining = 0;
                Write();
                return Step::Done;
            }
            m_pos = {target.x, IsEdge(m_wall.side) ? m_pos.y : target.y};
            m_remaining -= dist;
            if (!(m_remaining > 0)) {
                m_remaining = 0;
                Write();
                return Step::Done;
            }

            Wall next;
            const Corner found = NextWall(&next);
            if (found == Corner::GaveUp)
                return Step::GaveUp;
            // An open portal without a trapezoid to go on in ends the walk at this corner.
            if (found == Corner::NoTrapezoid) {
                m_remaining = 0;
                Write();
                return Step::Done;
            }
            const Vec2 v = {next.end.x - next.start.x, next.end.y - next.start.y};
            const Vec2 n = Unit(v);
            // How far the next wall, followed in the current sense, agrees with the walk; negative
            // means it leads back.
            const float along = (m_sense ? -1.0f : 1.0f) * (n.x * m_dir.x + n.y * m_dir.y);
            // Segments run clockwise: the walkable side is on their right.
            const float inwards = n.y * m_dir.x - n.x * m_dir.y;
            if (v.x * v.x + v.y * v.y >= 0.0001f && along < 0 && inwards < 0) {
                // A corner the walk presses into from both sides.
                m_remaining = 0;
                Write();
                return Step::Done;
            }
            // The walk now heads away from the next wall. Segments shorter than 0.01 are treated
            // alike, being too short to follow.
            if (along < 0 || v.x * v.x + v.y * v.y < 0.0001f) {
                // The wall turns back: walk on straight from here.
                m_plane = next.plane;
                m_t = next.trapezoid;
                Write();
                Refresh();
                // The walker did not come in through an opposite side, so Exit must not leave one
                // out.
                m_lastExit = kNone;
                return m_remaining > 0 ? Step::Walking : Step::Done;
            }
            // A slide does not carry on along a wall of another plane: the walk ends at the
            // corner, still on its own plane.
            if (next.plane != m_plane) {
                m_remaining = 0;
                Write();
                return Step::Done;
            }
            // Taken before m_wall is replaced. Below, a position is written only if the two walls
            // differ in direction, so pieces in one line add none.
            const Vec2 was = Unit({m_wall.end.x - m_wall.start.x, m_wall.end.y - m_wall.start.y});
            m_wall = next;
            m_t = next.trapezoid;
            // A turn of the wall is a turn of the walk.
            if (std::fabs(was.x * n.y - was.y * n.x) > 1e-4f || was.x * n.x + was.y * n.y < 0)
                Write();
        }
        GiveUp(kStepLimit);
        return Step::GaveUp;
    }

    // The side a slide goes on with after reaching the end of `side`.
    u32 NextSide(const PathTrapezoid& t, u32 side) const {
        // A trapezoid that runs to a point has no edge there, and the slide goes straight to the
        // opposite side. In sense 0 a right side with a lower edge of no length is followed by the
        // left side.
        const bool upperOpen = t.above[0] || t.above[1] || t.upperXRight > t.upperXLeft;
        const bool lowerLong = t.lowerXRight > t.lowerXLeft;
        switch (side) {
        case kUpper:
            return m_sense == 0 ? kRight : kLeft;
        case kLower:
            return m_sense == 0 ? kLeft : kRight;
        case kRight:
            if (m_sense == 0)
                return lowerLong ? kLower : kLeft;
            return upperOpen ? kUpper : kLeft;
        default:
            if (m_sense == 0)
                return upperOpen ? kUpper : kRight;
            return lowerLong ? kLower : kRight;
        }
    }

    // The boundary segment after the end of the wall, the walker standing
    // there: through the windows of the edges and open portals.
    Corner NextWall(Wall* out) {
        // The search works on copies and leaves the walker untouched, because Slide still has to
        // decide whether it takes the segment found.
        const PathTrapezoid* t = m_wall.trapezoid;
        u32 plane = m_wall.plane;
        u32 side = m_wall.side;
        bool finished = true;  // at the end of `side`, go on with the next one
        for (u32 step = 0; step < kCornerStepLimit; ++step) {
            if (finished) {
                side = NextSide(*t, side);
                finished = false;
            }
            if (IsEdge(side)) {
                const PathTrapezoid* into = nullptr;
                if (!EdgeWall(*t, side, plane, out, &into))
                    return Corner::Found;
                if (!into) {
                    finished = true;  // nothing of it uncovered: passed over
                    continue;
                }
                // Into the neighbour, on its side the boundary goes on with.
                t = into;
                // Going right along an upper edge in sense 0, the walker meets the left side of
                // the neighbour above, which sense 0 follows upwards.
                side = (side == kUpper) == (m_sense == 0) ? kLeft : kRight;
                continue;
            }
            const Vec2 upper = UpperEnd(*t, side), lower = LowerEnd(*t, side);
            if (!Near(m_pos, upper) && !Near(m_pos, lower)) {
                // The walker is on the edge the side meets.
                side = side == kRight ? (m_sense == 0 ? kUpper : kLower) : (m_sense == 0 ? kLower : kUpper);
                continue;
            }
            const Vec2 target = SideTarget(*t, side, m_sense);
            // Already at the far end of this side, so there is nothing of it left to follow.
            if (Near(m_pos, target)) {
                finished = true;
                continue;
            }
            const PathPortal* p = PathPortalOf(m_path, plane, side == kLeft ? t->leftPortal : t->rightPortal);
            if (p && p->partner && !(m_path->planeFlags[p->otherPlane] & PATH_PLANE_CLOSED)) {
                const PathTrapezoid* m = Partner(*p->partner, side);
                if (!m)
                    return Corner::NoTrapezoid;
                t = m;
                plane = p->partner->ownPlane;
                // The partner meets this side with its opposite one. In the same sense the slide
                // runs the other way there: down a right side becomes up a left side.
                side = side == kRight ? kLeft : kRight;
                const Vec2 end = SideTarget(*t, side, m_sense);
                if (Near(m_pos, end)) {
                    finished = true;
                    continue;
                }
                // The rest of the partner's side, beyond the portal.
                *out = m_sense == 0 ? Wall{m_pos, end, side, plane, t} : Wall{end, m_pos, side, plane, t};
                return Corner::Found;
            }
            *out = side == kRight ? Wall{upper, lower, side, plane, t} : Wall{lower, upper, side, plane, t};
            return Corner::Found;
        }
        GiveUp(kCornerStepLimit);
        return Corner::GaveUp;
    }

    // The uncovered part of an edge round the walker (false, in *out), or
    // the neighbour whose window it is in (true, *into; null when the
    // uncovered part has no length).
    bool EdgeWall(const PathTrapezoid& t, u32 edge, u32 plane, Wall* out, const PathTrapezoid** into) const {
        const PathTrapezoid* const* next = edge == kUpper ? t.above : t.below;
        const float y = edge == kUpper ? t.upperY : t.lowerY;
        const float xl = edge == kUpper ? t.upperXLeft : t.lowerXLeft;
        const float xr = edge == kUpper ? t.upperXRight : t.lowerXRight;
        // Whether the slide moves towards larger x: on an upper edge in sense 0, on a lower edge
        // in sense 1.
        const bool east = (edge == kUpper) == (m_sense == 0);
        // At an end of the edge within the tolerance of the side's ends.
        const float x = std::fabs(m_pos.x - xl) <= 0.01f ? xl : std::fabs(m_pos.x - xr) <= 0.01f ? xr : m_pos.x;
        float a = xl, b = xr, intoLo = 0;
        *into = nullptr;
        for (u32 i = 0; i < 2; ++i) {
            const PathTrapezoid* n = next[i];
            if (!n)
                continue;
            const Window w = WindowOf(t, edge, *n);
            if (!(w.hi > w.lo))
                continue;  // touching at a point: no way through
            // Leaving a window at its end counts as outside it.
            const bool leaving = (x == w.hi && east && w.hi < xr) || (x == w.lo && !east && w.lo > xl);
            // For a window from 2 to 5 on an edge from 0 to 10, a slide to the right that stands
            // at 5 is leaving. The window then counts as passed, and the uncovered part starts at
            // 5.
            if (x >= w.lo && x <= w.hi && !leaving) {
                // Where two windows meet, the one further along the slide is taken.
                if (!*into || east == (w.lo > intoLo)) {
                    *into = n;
                    intoLo = w.lo;
                }
                continue;
            }
            if (w.hi <= x && w.hi > a)
                a = w.hi;
            if (w.lo >= x && w.lo < b)
                b = w.lo;
        }
        if (*into)
            return true;
        // True with a null neighbour tells NextWall to go on with the next side.
        if (!(b > a))
            return true;
        const Vec2 left = {a, y}, right = {b, y};
        *out = edge == kUpper ? Wall{left, right, edge, plane, &t} : Wall{right, left, edge, plane, &t};
        return false;
    }

    // The partner's trapezoid a slide through a portal at a side's end goes on in.
    const PathTrapezoid* Partner(const PathPortal& partner, u32 side) const {
        // On the partner's side the slide then runs upwards, so a trapezoid whose lower end is at
        // the walker's height is the one to enter. Running downwards, it has to reach below the
        // walker.
        const bool equalCounts = (side == kRight) == (m_sense == 0);
        const PathTrapezoid* remembered = nullptr;
        for (u32 i = 0; i < partner.trapezoidCount; ++i) {
            const PathTrapezoid* m = partner.trapezoids[i];
            if (m->lowerY < m_pos.y || (equalCounts && m->lowerY == m_pos.y))
                return m;
            // Kept as a fallback for a downward slide when no trapezoid reaches lower.
            if (m->lowerY == m_pos.y && !remembered)
                remembered = m;
        }
        return remembered;
    }

    // Keeps two positions in a row from having the same coordinates. On a change of plane without
    // movement, as at a portal, the last entry is replaced, so the later plane counts.
    void Write() {
        if (m_next > 0) {
            AgentPos& last = m_out[m_next - 1];
            if (last.x == m_pos.x && last.y == m_pos.y) {
                if (last.plane != m_plane)
                    last = {m_pos.x, m_pos.y, m_plane, m_t};
                return;
            }
        }
        // A full array drops further positions without ending the walk. Replacing the last entry
        // still works, as it is handled before this check.
        if (m_next == m_capacity)
            return;
        m_out[m_next++] = {m_pos.x, m_pos.y, m_plane, m_t};
    }

    PathContext* m_path;
    AgentPos* m_out;
    u32 m_capacity;
    u32 m_next = 0;
    AgentPos m_start = {};
    Vec2 m_pos = {};
    Vec2 m_dir = {};
    u32 m_plane = 0;
    const PathTrapezoid* m_t = nullptr;
    // Does not fall below zero: Straight subtracts only less than is left, and Slide resets it.
    float m_remaining = 0;
    // Copied from m_t by Refresh. They are out of date while Slide moves from trapezoid to
    // trapezoid.
    Side m_sides[4] = {};
    u32 m_lastExit = kNone;
    // Meaningful only after Cross has returned false.
    Wall m_wall = {};
    u32 m_sense = 0;  // 0: towards the wall's end, 1: towards its start
};

}  // namespace

// The count stays 0 when the start cannot be snapped or the walk gives up, even if positions were
// already written to the array.
void PathWalk(PathContext* path, const AgentPos& start, Vec2 dir, float distance, bool straightOnly,
              u32 capacity, u32* count, AgentPos* out) {
    ASSERT_MSG(capacity > 0 && count && out, "PathWalk");
    *count = 0;
    AgentPos at;
    if (!PathLocateSnap(path, start, &at))
        return;
    // Keeps both components away from zero, so the walk does not run parallel to an edge and Exit
    // can choose the edge ahead by sign. (1, 0) becomes (0.999999, 0.001), and a zero direction
    // heads the same way.
    if (std::fabs(dir.y) < 0.001f)
        dir = {dir.x < 0 ? -0.999999f : 0.999999f, 0.001f};
    else if (std::fabs(dir.x) < 0.001f)
        dir = {0.001f, dir.y < 0 ? -0.999999f : 0.999999f};
    Walker walker(path, out, capacity);
    if (walker.Run(at, dir, distance, straightOnly))
        *count = walker.Count();
}

// Ends at the first wall instead of sliding along it.
void PathWalkStraight(PathContext* path, const AgentPos& start, Vec2 dir, float distance,
                      u32 capacity, u32* count, AgentPos* out) {
    PathWalk(path, start, dir, distance, true, capacity, count, out);
}

// Any mode other than 0 stops at the first wall; 0 slides along it.
void PathTrace(PathContext* path, const AgentPos& start, Vec2 dir, float distance, u32 mode,
               u32 capacity, u32* count, AgentPos* out) {
    PathWalk(path, start, dir, distance, mode != 0, capacity, count, out);
}
