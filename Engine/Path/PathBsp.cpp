/*
 * Keeps one plane's walls in a binary tree of segments and cuts each new wall where it meets
 * earlier ones. PathBspSplit walks down from the root, gathering cut points and the stretches that
 * earlier collinear walls cover, then sorts and merges them, trims covered ends and hangs what is
 * left into the tree. Of the tree's arrays only nodes carries meaning from call to call; stack,
 * slots and ranges are scratch. The cuts depend on the order of insertion, since a wall is
 * compared only with those before it.
 */
#include "Engine/Path/PathBsp.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

// Points this close (world units) are one point; a segment end this close
// to another segment's line lies on it.
constexpr double kEps = 1e-7;
constexpr u32 kNone = ~0u;

struct Node {
    double x0, y0, x1, y1;
    double dx, dy;
    u32 portal;
    u32 child[2];  // back, front
};

struct Range {
    double lo, hi;
};

double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

bool Same(double ax, double ay, double bx, double by) {
    return std::fabs(ax - bx) <= kEps && std::fabs(ay - by) <= kEps;
}

}  // namespace

struct PathBsp {
    TArray<Node> nodes;  // nodes[0] is the root once there is one
    TArray<u32> stack;
    TArray<u32> slots;  // node << 1 | child, of the null children met
    TArray<Range> ranges;
};

PathBsp* PathBspCreate(u32) {
    return new (MEMALLOC(sizeof(PathBsp), MEM_FLAG_ZERO)) PathBsp;
}

// Null is accepted because the plane builder's destructor calls this even when no tree was made.
void PathBspDestroy(PathBsp* tree) {
    if (!tree)
        return;
    tree->~PathBsp();
    MemFree(tree);
}

void PathBspSplit(PathBsp* tree, const PathBuildSegment& s, PathBuildSegment* trimmed,
                  TArray<PathBspSplitEntry>* splits) {
    ASSERT_MSG(tree && splits, "PathBsp");
    splits->Truncate(0);
    const double len = std::sqrt(s.dx * s.dx + s.dy * s.dy);
    if (trimmed)
        *trimmed = s;
    // Negated so that NaN is caught as well. Such a segment is not inserted and the list stays
    // empty.
    if (!(len > kEps) || !std::isfinite(len))
        return;
    // The same tolerance in units of the parameter: for a length of 10 it is 1e-8.
    const double tEps = kEps / len;
    const u32 portal = s.portal >= 0 ? 1 : 0;
    auto at = [&](double t, u32 vertex) { splits->Push({t, s.x0 + t * s.dx, s.y0 + t * s.dy, vertex, 0}); };
    // The two ends are entries 0 and 1 throughout the walk. They then take the segment's own
    // coordinates, since x0 + 1 * dx can round to something other than x1.
    at(0, 1);
    at(1, 1);
    (*splits)[0].x = s.x0, (*splits)[0].y = s.y0;
    (*splits)[1].x = s.x1, (*splits)[1].y = s.y1;

    tree->slots.Truncate(0);
    tree->ranges.Truncate(0);
    if (tree->nodes.Count()) {
        tree->stack.Truncate(0);
        tree->stack.Push(0);
        // Collinear extents are divided by the longer axis, which keeps the divisor away from zero
        // on upright or level walls.
        const bool yAxis = std::fabs(s.dy) > std::fabs(s.dx);
        while (tree->stack.Count()) {
            const u32 index = tree->stack.Pop();
            const Node n = tree->nodes[index];
            const double nlen = std::sqrt(n.dx * n.dx + n.dy * n.dy);
            // Signed distances of this segment's ends from the node's line.
            const double f = Cross(n.dx, n.dy, s.x0 - n.x0, s.y0 - n.y0) / nlen;
            const double g = Cross(n.dx, n.dy, s.x1 - n.x0, s.y1 - n.y0) / nlen;
            // An end shared with the node's segment is no new vertex.
            for (u32 k = 0; k < 2; ++k) {
                PathBspSplitEntry& e = (*splits)[k];
                // Each y directly follows its x in Node, so a pointer to x0 or x1 reaches both.
                // The node's exact coordinates are taken over because the plane builder compares
                // and hashes vertices without tolerance.
                for (const double* p : {&n.x0, &n.x1}) {
                    if (Same(e.x, e.y, p[0], p[1])) {
                        e.vertex = 0;
                        e.x = p[0], e.y = p[1];
                    }
                }
            }
            if (std::fabs(f) <= kEps && std::fabs(g) <= kEps) {
                // Collinear: the node's extent on this segment.
                const double a = yAxis ? (n.y0 - s.y0) / s.dy : (n.x0 - s.x0) / s.dx;
                const double b = yAxis ? (n.y1 - s.y0) / s.dy : (n.x1 - s.x0) / s.dx;
                const double lo = std::min(a, b), hi = std::max(a, b);
                const double* pl = a <= b ? &n.x0 : &n.x1;
                const double* ph = a <= b ? &n.x1 : &n.x0;
                if (lo > tEps && lo < 1 - tEps)
                    splits->Push({lo, pl[0], pl[1], 0, 0});
                if (hi > tEps && hi < 1 - tEps)
                    splits->Push({hi, ph[0], ph[1], 0, 0});
                // A node reaching past the segment is clipped to 0..1. One on the same line but
                // wholly beyond an end leaves chi below clo and adds no range.
                const double clo = std::max(lo, 0.0), chi = std::min(hi, 1.0);
                if (chi - clo > tEps)
                    tree->ranges.Push({clo, chi});
            } else {
                const double slen2 = len * len;
                // Distances of the node's ends from this segment's line.
                const double a = Cross(s.dx, s.dy, n.x0 - s.x0, n.y0 - s.y0) / len;
                const double b = Cross(s.dx, s.dy, n.x1 - s.x0, n.y1 - s.y0) / len;
                for (u32 k = 0; k < 2; ++k) {
                    const double d = k ? b : a;
                    const double px = k ? n.x1 : n.x0, py = k ? n.y1 : n.y0;
                    if (std::fabs(d) > kEps)
                        continue;
                    const double t = ((px - s.x0) * s.dx + (py - s.y0) * s.dy) / slen2;
                    if (t > tEps && t < 1 - tEps)
                        splits->Push({t, px, py, 0, 0});
                }
                const bool crossesNode = (f > kEps && g < -kEps) || (f < -kEps && g > kEps);
                const bool crossesThis = (a > kEps && b < -kEps) || (a < -kEps && b > kEps);
                // Both tests are needed because a node's line goes on where its segment has ended.
                // With f at 3 and g at -1 the crossing lies at t = 0.75, and it is a new vertex.
                if (crossesNode && crossesThis) {
                    const double t = f / (f - g);
                    if (t > tEps && t < 1 - tEps)
                        at(t, 1);
                }
            }
            // Walk on: front is the positive side of the node's line.
            const bool front = !(f < -kEps && g < -kEps);
            // A segment that crosses or touches the line goes down both sides uncut. It can
            // therefore land in several nodes, and a later wall may find the same cut more than
            // once; the merge below joins such duplicates.
            const bool back = !(f > kEps && g > kEps);
            for (u32 side : {0u, 1u}) {
                if (side == 0 ? !back : !front)
                    continue;
                if (n.child[side] == kNone)
                    tree->slots.Push(index << 1 | side);
                else
                    tree->stack.Push(n.child[side]);
            }
        }
    }

    // Covered ranges, merged.
    TArray<Range>& ranges = tree->ranges;
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
    u32 kept = 0;
    for (u32 i = 0; i < ranges.Count(); ++i) {
        if (kept && ranges[i].lo <= ranges[kept - 1].hi + tEps)
            ranges[kept - 1].hi = std::max(ranges[kept - 1].hi, ranges[i].hi);
        else
            ranges[kept++] = ranges[i];
    }
    ranges.SetCount(kept);
    if (kept == 1 && ranges[0].lo <= tEps && ranges[0].hi >= 1 - tEps) {
        splits->Truncate(0);
        return;
    }
    // The interval is open, so the borders of a covered range remain valid cuts.
    auto covered = [&](double t) {
        for (const Range& r : ranges) {
            if (t > r.lo && t < r.hi)
                return true;
        }
        return false;
    };

    // Sorted, equal parameters merged, points inside covered ranges dropped.
    std::sort(splits->begin(), splits->end(),
              [](const PathBspSplitEntry& a, const PathBspSplitEntry& b) { return a.t < b.t; });
    kept = 0;
    for (u32 i = 0; i < splits->Count(); ++i) {
        PathBspSplitEntry e = (*splits)[i];
        if (covered(e.t) && std::all_of(ranges.begin(), ranges.end(), [&](const Range& r) {
                return !(std::fabs(e.t - r.lo) <= tEps || std::fabs(e.t - r.hi) <= tEps);
            }))
            continue;
        if (kept &&
            (e.t - (*splits)[kept - 1].t <= tEps || Same(e.x, e.y, (*splits)[kept - 1].x, (*splits)[kept - 1].y))) {
            PathBspSplitEntry& m = (*splits)[kept - 1];
            // An earlier segment's point is kept exactly.
            if (!e.vertex && m.vertex) {
                m.x = e.x, m.y = e.y;
            }
            // The merged point stays new only if all the points merged into it were new.
            m.vertex &= e.vertex;
            continue;
        }
        (*splits)[kept++] = e;
    }
    splits->SetCount(kept);
    for (u32 i = 0; i + 1 < kept; ++i)
        (*splits)[i].covered = covered(0.5 * ((*splits)[i].t + (*splits)[i + 1].t)) ? 1 : 0;
    // Covered pieces at either end are trimmed away.
    u32 first = 0, last = kept;
    while (last - first >= 2 && (*splits)[first].covered)
        ++first;
    // A flag describes the piece after its entry, so the last piece's flag sits at last - 2.
    while (last - first >= 2 && (*splits)[last - 2].covered)
        --last;
    if (last - first < 2) {
        splits->Truncate(0);
        return;
    }
    if (first) {
        for (u32 i = first; i < last; ++i)
            (*splits)[i - first] = (*splits)[i];
    }
    splits->SetCount(last - first);
    // No piece starts at the last entry, but a trimmed one may have left its flag there.
    splits->Last().covered = 0;

    // The trimmed segment goes into every null child the walk met.
    const PathBspSplitEntry& a = (*splits)[0];
    const PathBspSplitEntry& b = splits->Last();
    Node node = {a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y, portal, {kNone, kNone}};
    if (trimmed) {
        trimmed->x0 = a.x, trimmed->y0 = a.y, trimmed->x1 = b.x, trimmed->y1 = b.y;
        trimmed->dx = node.dx, trimmed->dy = node.dy;
    }
    if (!tree->nodes.Count()) {
        tree->nodes.Push(node);
        return;
    }
    for (u32 slot : tree->slots) {
        // Count() is the index the following Push will fill. Nodes are addressed by index because
        // that push may move the array.
        tree->nodes[slot >> 1].child[slot & 1] = tree->nodes.Count();
        tree->nodes.Push(node);
    }
}
