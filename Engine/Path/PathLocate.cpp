/*
 * Finds the trapezoid of a plane under a position by walking a graph of vertex and segment tests
 * from the map's root down to its leaves. PathLocate tries the exact descent first and, when that
 * gives nothing, a wider search that follows both sides of a dividing line near the position and
 * keeps the closest leaf. PathLocateSnap then moves a position found by the wider search onto the
 * trapezoid. Both searches work on the context's one stack, which they empty on entry; the wider
 * one also needs the context's visited set empty and clears it when it ends.
 */
#include "Engine/Path/PathLocate.h"

#include <limits>

#include "Base/rtl/Assert.h"

namespace {

constexpr u32 kStepLimit = 50000;
constexpr float kBufferSq = PATH_BUFFER * PATH_BUFFER;
constexpr float kInset = 0.01f;

const PathMap* PlaneMap(const PathContext* path, u32 plane) {
    const TArray<PathMap>& maps = path->data->maps;
    return plane < maps.Count() ? &maps[plane] : nullptr;
}

void Push(PathContext* path, const PathQueryNode* node) {
    path->stack.Push(node);
}

// Positive when (x, y) is left of the node's direction (dx, dy), negative when right, zero on its
// line. The value grows with the segment's length, so FindTrapezoid uses only its sign and
// FindBufferTrapezoid scales it to a distance.
float Cross(const PathQueryNode& n, float x, float y) {
    return (y - n.y) * n.dx - (x - n.x) * n.dy;
}

struct Point {
    float x, y;
};

// Projects p onto the segment and clamps to its ends; a segment of no length counts as the point
// a. For a = (0, 0), b = (10, 0), p = (4, 3), t is about 40 / 100 = 0.4, the nearest point (4, 0)
// and the result about 9.
float SegmentDistSq(Point p, Point a, Point b) {
    const float ex = b.x - a.x, ey = b.y - a.y;
    Point q = a;
    const float len = ex * ex + ey * ey;
    if (len != 0.0f) {
        float r = len;
        MathFastRecip(&r);
        const float t = ((p.x - a.x) * ex + (p.y - a.y) * ey) * r;
        if (t > 1.0f)
            q = b;
        else if (t >= 0.0f)
            q = {a.x + t * ex, a.y + t * ey};
    }
    const float dx = p.x - q.x, dy = p.y - q.y;
    return dx * dx + dy * dy;
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The nearest point of a side from `a` (upper end) to `b`, with its y kept
// between the side's ends.
Point SideNearest(Point p, Point a, Point b) {
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float len = ex * ex + ey * ey;
    Point q = a;
    if (len != 0.0f) {
        const float t = Clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / len, 0.0f, 1.0f);
        q = {a.x + t * ex, a.y + t * ey};
    }
    // Rounding in a.y + t * ey can carry y just past an end, so it is held to the range again;
    // this relies on a being the upper end.
    q.y = Clamp(q.y, b.y, a.y);
    return q;
}

float DistSq(Point p, Point q) {
    const float dx = p.x - q.x, dy = p.y - q.y;
    return dx * dx + dy * dy;
}

}  // namespace

const PathPortal* PathPortalOf(const PathContext* path, u32 plane, u16 index) {
    const PathMap* map = index != PATH_NO_PORTAL ? PlaneMap(path, plane) : nullptr;
    return map && index < map->portals.Count() ? &map->portals[index] : nullptr;
}

float PathTrapezoidDistSq(const PathTrapezoid& t, float x, float y) {
    const Point p = {x, y};
    const Point ul = {t.upperXLeft, t.upperY}, ur = {t.upperXRight, t.upperY};
    const Point ll = {t.lowerXLeft, t.lowerY}, lr = {t.lowerXRight, t.lowerY};
    // Strictly between the two horizontal edges, only the slanted sides are left to test. A y
    // level with an edge goes on to the segment distances.
    if (t.lowerY < y && y < t.upperY) {
        // Both sides are taken from top to bottom, so a point right of a side gives a positive
        // product: inside is left >= 0 and right <= 0, the sides themselves included.
        const float left = (ll.x - ul.x) * (y - ul.y) - (ll.y - ul.y) * (x - ul.x);
        const float right = (lr.x - ur.x) * (y - ur.y) - (lr.y - ur.y) * (x - ur.x);
        if (left >= 0.0f && right <= 0.0f)
            return 0.0f;
    }
    float best = SegmentDistSq(p, ul, ur);
    const Point edges[3][2] = {{ur, lr}, {lr, ll}, {ll, ul}};
    for (const auto& e : edges) {
        const float d = SegmentDistSq(p, e[0], e[1]);
        if (d < best)
            best = d;
    }
    return best;
}

Vec2 PathTrapezoidNearest(const PathTrapezoid& t, float x, float y) {
    // Clamp needs its low bound not above its high one, which holds only for edges that run left
    // to right.
    ASSERT_MSG(t.upperXRight >= t.upperXLeft && t.lowerXRight >= t.lowerXLeft, "PathFind");
    const Point p = {x, y};
    // All candidates lie on the top edge, the bottom edge or the inset sides, so a point inside is
    // moved out to one of them too. On a tie the earlier candidate stays. For a square from 0 to
    // 10 and the point (-10, 5), the top and bottom give 125 and the left side about 100.2, so the
    // result is (0.01, 5).
    Point best = {Clamp(x, t.upperXLeft, t.upperXRight), t.upperY};
    float bestSq = DistSq(p, best);
    auto consider = [&](Point q) {
        const float d = DistSq(p, q);
        if (d < bestSq) {
            bestSq = d;
            best = q;
        }
    };
    consider({Clamp(x, t.lowerXLeft, t.lowerXRight), t.lowerY});
    // The sides' ends moved inwards, on edges long enough to take it.
    float ul = t.upperXLeft, ur = t.upperXRight, ll = t.lowerXLeft, lr = t.lowerXRight;
    // An edge shorter than two insets keeps its ends, which would otherwise cross over.
    if (ur - ul >= 2 * kInset) {
        ul += kInset;
        ur -= kInset;
    }
    if (lr - ll >= 2 * kInset) {
        ll += kInset;
        lr -= kInset;
    }
    consider(SideNearest(p, {ur, t.upperY}, {lr, t.lowerY}));
    consider(SideNearest(p, {ul, t.upperY}, {ll, t.lowerY}));
    return {best.x, best.y};
}

const PathTrapezoid* FindTrapezoid(PathContext* path, const AgentPos& pos) {
    const PathMap* map = PlaneMap(path, pos.plane);
    if (!map)
        return nullptr;
    path->stack.SetCount(0);
    Push(path, map->root);
    u32 steps = 0;
    while (path->stack.Count()) {
        // Bounds the walk should the graph's links form a loop; the 50000th step gives up.
        if (++steps == kStepLimit) {
            PathLogPrintf(1, "Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const PathQueryNode* n = path->stack.Pop();
        if (!n)
            continue;
        switch (n->kind) {
        case PATH_NODE_LEAF:
            return n->trapezoid;
        case PATH_NODE_VERTEX: {
            // Vertices are ordered by y and then by x, so a position level with the vertex is
            // still sent to one side by its x.
            float d = pos.y - n->y;
            if (d == 0.0f)
                d = pos.x - n->x;
            if (d > 0.0f) {
                Push(path, n->child[PATH_CHILD_ABOVE]);
            } else if (d < 0.0f) {
                Push(path, n->child[PATH_CHILD_BELOW]);
            } else {
                // Exactly on the vertex both sides are queued. ABOVE goes in last and comes out
                // first; BELOW is reached only if that branch ends in null children.
                Push(path, n->child[PATH_CHILD_BELOW]);
                Push(path, n->child[PATH_CHILD_ABOVE]);
            }
            break;
        }
        case PATH_NODE_SEGMENT: {
            const float c = Cross(*n, pos.x, pos.y);
            if (c > 0.0f) {
                Push(path, n->child[PATH_CHILD_POSITIVE]);
            } else if (c < 0.0f) {
                Push(path, n->child[PATH_CHILD_NEGATIVE]);
            } else {
                Push(path, n->child[PATH_CHILD_NEGATIVE]);
                Push(path, n->child[PATH_CHILD_POSITIVE]);
            }
            break;
        }
        default:
            ASSERT_MSG(false, "PathFind");
        }
    }
    return nullptr;
}

const PathTrapezoid* FindBufferTrapezoid(PathContext* path, const AgentPos& pos) {
    const PathMap* map = PlaneMap(path, pos.plane);
    if (!map)
        return nullptr;
    path->stack.SetCount(0);
    // Ids left over from another search would make this one skip nodes it has not seen.
    ASSERT_MSG(path->visited.count == 0, "PathFind");
    Push(path, map->root);
    float bestSq = std::numeric_limits<float>::infinity();
    const PathTrapezoid* best = nullptr;
    u32 steps = 0;
    while (path->stack.Count()) {
        if (++steps == kStepLimit) {
            PathLogPrintf(1, "Path: FindBufferTrapezoid loop count exceeded");
            best = nullptr;
            break;
        }
        const PathQueryNode* n = path->stack.Pop();
        // Nodes can be reached along several routes once both sides are followed, so each id is
        // handled once. The null test must come before the id is read.
        if (!n || !IdCacheAdd(&path->visited, n->id))
            continue;
        if (n->kind == PATH_NODE_LEAF) {
            const float q = PathTrapezoidDistSq(*n->trapezoid, pos.x, pos.y);
            // Nothing can beat a distance of zero, so the search ends here; break rather than
            // return, so that the visited set is still cleared.
            if (q == 0.0f) {
                best = n->trapezoid;
                break;
            }
            if (q < bestSq && q < kBufferSq) {
                bestSq = q;
                best = n->trapezoid;
            }
            continue;
        }
        float s;
        u32 positive, negative;
        if (n->kind == PATH_NODE_VERTEX) {
            s = pos.y - n->y;
            positive = PATH_CHILD_ABOVE;
            negative = PATH_CHILD_BELOW;
        } else {
            ASSERT_MSG(n->kind == PATH_NODE_SEGMENT, "PathFind");
            // Multiplying the cross product by one over the segment's length gives the signed
            // distance to its line, comparable with PATH_BUFFER as the vertex's y difference is.
            float r = n->dx * n->dx + n->dy * n->dy;
            MathFastRsqrt(&r);
            s = Cross(*n, pos.x, pos.y) * r;
            positive = PATH_CHILD_POSITIVE;
            negative = PATH_CHILD_NEGATIVE;
        }
        // With a buffer of 50, s = 60 follows only the positive side, s = -60 only the negative,
        // and s = 30 both, the positive side first.
        if (s > PATH_BUFFER) {
            Push(path, n->child[positive]);
        } else {
            Push(path, n->child[negative]);
            if (s >= -PATH_BUFFER)
                Push(path, n->child[positive]);
        }
    }
    IdCacheClear(&path->visited);
    return best;
}

const PathTrapezoid* PathLocate(PathContext* path, const AgentPos& pos, u32* buffered) {
    *buffered = 0;
    if (const PathTrapezoid* t = FindTrapezoid(path, pos))
        return t;
    *buffered = 1;
    return FindBufferTrapezoid(path, pos);
}

const PathTrapezoid* PathLocateSnap(PathContext* path, const AgentPos& pos, AgentPos* out) {
    u32 buffered = 0;
    const PathTrapezoid* t = PathLocate(path, pos, &buffered);
    *out = pos;
    out->node = t;
    if (t && buffered) {
        // The new point is worked out before either coordinate is written, so out may be the same
        // object as pos.
        const Vec2 q = PathTrapezoidNearest(*t, pos.x, pos.y);
        out->x = q.x;
        out->y = q.y;
    }
    return t;
}
