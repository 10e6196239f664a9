#include "Engine/Path/PathWalk.h"

#include <bit>
#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Map/Map.h"
#include "Engine/Path/PathLocate.h"

namespace {

constexpr u32 kStepLimit = 500;
bool s_limitLogged = false;

enum : u32 { kUpper = 0, kRight = 1, kLower = 2, kLeft = 3, kNone = 4 };

struct Side {
    Vec2 start, vec;
};

u32 Bits(float f) {
    return std::bit_cast<u32>(f);
}

class Walker {
public:
    Walker(PathContext* path, AgentPos* out, u32 capacity)
        : m_path(path), m_out(out), m_capacity(capacity) {}

    // False when the walk gave up.
    bool Run(const AgentPos& start, Vec2 dir, float distance) {
        m_pos = {start.x, start.y};
        m_plane = start.plane;
        m_t = start.node;
        m_dir = dir;
        m_remaining = distance > 0 ? distance : 0;
        Refresh();
        for (u32 step = 0; step < kStepLimit; ++step) {
            float t;
            const u32 side = Exit(&t);
            Vec2 exit = ExitPoint(side, t);
            const float dx = exit.x - m_pos.x, dy = exit.y - m_pos.y;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (!(m_remaining > d)) {
                if (m_remaining >= d)
                    m_pos = exit;
                else
                    m_pos = {m_pos.x + m_remaining * m_dir.x, m_pos.y + m_remaining * m_dir.y};
                m_remaining = 0;
                Write();
                return true;
            }
            m_pos = exit;
            m_remaining -= d;
            if (!Cross(side)) {
                Write();
                return true;
            }
            m_lastExit = side;
            Refresh();
        }
        if (!s_limitLogged) {
            s_limitLogged = true;
            PathLogPrintf(1, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d",
                          MapGetCurrent() ? MapGetMissionId() : 0, Bits(start.x), Bits(start.y),
                          start.plane, Bits(dir.x), Bits(dir.y), kStepLimit);
        }
        return false;
    }

    u32 Count() const { return m_next; }

private:
    void Refresh() {
        const PathTrapezoid& t = *m_t;
        m_sides[kUpper] = {{t.upperXLeft, t.upperY}, {t.upperXRight - t.upperXLeft, 0}};
        m_sides[kRight] = {{t.upperXRight, t.upperY}, {t.lowerXRight - t.upperXRight, t.lowerY - t.upperY}};
        m_sides[kLower] = {{t.lowerXRight, t.lowerY}, {t.lowerXLeft - t.lowerXRight, 0}};
        m_sides[kLeft] = {{t.lowerXLeft, t.lowerY}, {t.upperXLeft - t.lowerXLeft, t.upperY - t.lowerY}};
    }

    u32 Exit(float* outT) const {
        const u32 candidates[3] = {m_dir.y > 0 ? kUpper : kLower, kLeft, kRight};
        const bool flat = m_t->upperY == m_t->lowerY;
        u32 best = kNone, nearest = kNone;
        float bestT = 0, nearestT = 0, nearestGap = 0;
        float ts[4] = {}, us[4] = {};
        bool counts[4] = {};
        for (u32 side : candidates) {
            if (m_lastExit != kNone && side == (m_lastExit + 2) % 4)
                continue;
            if (flat && (side == kLeft || side == kRight))
                continue;
            float t, u;
            if (!MathLineIntersect2d(m_pos, m_dir, m_sides[side].start, m_sides[side].vec, &t, &u))
                continue;
            ts[side] = t;
            us[side] = u;
            if (u >= -0.001f && u <= 1.001f) {
                counts[side] = true;
                if (best == kNone || t > bestT) {
                    best = side;
                    bestT = t;
                }
            } else {
                const float gap = u < 0 ? -0.001f - u : u - 1.001f;
                if (nearest == kNone || gap < nearestGap) {
                    nearest = side;
                    nearestGap = gap;
                    nearestT = t;
                }
            }
        }
        if (best == kNone) {
            *outT = nearestT;
            return nearest == kNone ? candidates[0] : nearest;
        }
        // A corner: the side running most along the walk.
        float bestDot = -2;
        u32 chosen = best;
        for (u32 side = 0; side < 4; ++side) {
            if (!counts[side] || ts[side] < bestT - 0.01f)
                continue;
            Vec2 v = m_sides[side].vec;
            if (us[side] > 0.5f)
                v = {-v.x, -v.y};
            Vec2 n;
            Vec2Normalize(&n, v);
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
        if (t < 0)
            t = 0;
        const PathTrapezoid& z = *m_t;
        if (side == kUpper || side == kLower) {
            const float lo = side == kUpper ? z.upperXLeft : z.lowerXLeft;
            const float hi = side == kUpper ? z.upperXRight : z.lowerXRight;
            float x = m_pos.x + t * m_dir.x;
            x = x < lo ? lo : x > hi ? hi : x;
            return {x, side == kUpper ? z.upperY : z.lowerY};
        }
        Vec2 p = {m_pos.x + t * m_dir.x, m_pos.y + t * m_dir.y};
        const Side& s = m_sides[side];
        const Vec2 upper = side == kRight ? s.start : Vec2{s.start.x + s.vec.x, s.start.y + s.vec.y};
        const Vec2 lower = side == kRight ? Vec2{s.start.x + s.vec.x, s.start.y + s.vec.y} : s.start;
        if (p.y > z.upperY)
            p = upper;
        else if (p.y < z.lowerY)
            p = lower;
        return p;
    }

    // Into the next trapezoid; false at a wall.
    bool Cross(u32 side) {
        const PathTrapezoid& z = *m_t;
        if (side == kUpper || side == kLower) {
            const PathTrapezoid* const* next = side == kUpper ? z.above : z.below;
            const PathTrapezoid* into = nullptr;
            float intoLo = 0;
            for (u32 i = 0; i < 2; ++i) {
                const PathTrapezoid* n = next[i];
                if (!n)
                    continue;
                const float lo = side == kUpper ? std::fmax(z.upperXLeft, n->lowerXLeft)
                                                : std::fmax(z.lowerXLeft, n->upperXLeft);
                const float hi = side == kUpper ? std::fmin(z.upperXRight, n->lowerXRight)
                                                : std::fmin(z.lowerXRight, n->upperXRight);
                if (m_pos.x < lo || m_pos.x > hi)
                    continue;
                // On the boundary of two windows: the one the walk heads into.
                if (!into || (m_dir.x > 0) == (lo > intoLo)) {
                    into = n;
                    intoLo = lo;
                }
            }
            if (!into)
                return false;
            m_t = into;
            return true;
        }
        const PathPortal* p = PathPortalOf(m_path, m_plane, side == kLeft ? z.leftPortal : z.rightPortal);
        if (!p || !p->partner || (m_path->planeFlags[p->otherPlane] & PATH_PLANE_CLOSED))
            return false;
        for (u32 i = 0; i < p->partner->trapezoidCount; ++i) {
            const PathTrapezoid* m = p->partner->trapezoids[i];
            // The side of m facing this one.
            const Vec2 a = side == kLeft ? Vec2{m->upperXRight, m->upperY} : Vec2{m->upperXLeft, m->upperY};
            const Vec2 b = side == kLeft ? Vec2{m->lowerXRight, m->lowerY} : Vec2{m->lowerXLeft, m->lowerY};
            const float wx = b.x - a.x, wy = b.y - a.y;
            const float len = wx * wx + wy * wy;
            const float u = len != 0 ? ((m_pos.x - a.x) * wx + (m_pos.y - a.y) * wy) / len : 0;
            if (u < -0.01f || u > 1.01f)
                continue;
            m_t = m;
            m_plane = p->partner->ownPlane;
            Write();
            return true;
        }
        return false;
    }

    void Write() {
        if (m_next > 0) {
            AgentPos& last = m_out[m_next - 1];
            if (last.x == m_pos.x && last.y == m_pos.y) {
                if (last.plane != m_plane)
                    last = {m_pos.x, m_pos.y, m_plane, m_t};
                return;
            }
        }
        if (m_next == m_capacity)
            return;
        m_out[m_next++] = {m_pos.x, m_pos.y, m_plane, m_t};
    }

    PathContext* m_path;
    AgentPos* m_out;
    u32 m_capacity;
    u32 m_next = 0;
    Vec2 m_pos = {};
    Vec2 m_dir = {};
    u32 m_plane = 0;
    const PathTrapezoid* m_t = nullptr;
    float m_remaining = 0;
    Side m_sides[4] = {};
    u32 m_lastExit = kNone;
};

}  // namespace

void PathWalkStraight(PathContext* path, const AgentPos& start, Vec2 dir, float distance,
                      u32 capacity, u32* count, AgentPos* out) {
    ASSERT_MSG(capacity > 0 && count && out, "PathWalk");
    *count = 0;
    AgentPos at;
    if (!PathLocateSnap(path, start, &at))
        return;
    if (std::fabs(dir.y) < 0.001f)
        dir = {dir.x < 0 ? -0.999999f : 0.999999f, 0.001f};
    else if (std::fabs(dir.x) < 0.001f)
        dir = {0.001f, dir.y < 0 ? -0.999999f : 0.999999f};
    Walker walker(path, out, capacity);
    if (walker.Run(at, dir, distance))
        *count = walker.Count();
}
