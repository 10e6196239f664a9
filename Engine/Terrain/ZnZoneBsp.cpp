#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Rand.h"
#include "Engine/Terrain/ZnZone.h"

namespace {

// An end this near a node's line counts as on it: the piece is not split
// and goes by its midpoint. The test is on the end itself, so the two edges
// of a vertex decide alike; a test on the crossing's place along each edge
// split one and not the other, and the sliver left alone on one side then
// claimed a whole region for the wrong side.
constexpr float kOnLine = 0.001f;

float Side(const ZnBspNode& n, Vec2 p) {
    return (p.x - n.x) * n.dy - (p.y - n.y) * n.dx;
}

Vec2 At(const ZnSegment& s, float t) {
    return {s.p.x + t * s.d.x, s.p.y + t * s.d.y};
}

i32 NewNode(TArray<ZnBspNode>* nodes, const ZnSegment& s) {
    return i32(nodes->Push({s.p.x, s.p.y, s.d.x, s.d.y, ZN_BSP_LEAF, ZN_BSP_LEAF})) - 1;
}

// The segment parameter where it crosses the node's line, when its ends lie
// clearly on either side.
bool SplitAt(const ZnBspNode& n, const ZnSegment& s, float* t) {
    const float a = Side(n, s.p), b = Side(n, At(s, 1.0f));
    const float near = kOnLine * std::sqrt(n.dx * n.dx + n.dy * n.dy);
    if (!((a < -near && b > near) || (a > near && b < -near)))
        return false;
    float u;
    return MathLineIntersect2d(s.p, s.d, {n.x, n.y}, {n.dx, n.dy}, t, &u) && *t > 0.0f && *t < 1.0f;
}

void Split(const ZnSegment& s, float t, ZnSegment* start, ZnSegment* end) {
    *start = {s.p, {t * s.d.x, t * s.d.y}};
    const Vec2 mid = At(s, t);
    *end = {mid, {s.d.x - start->d.x, s.d.y - start->d.y}};
}

// A piece to a child: a leaf becomes a new node, else the piece waits.
void Place(TArray<ZnBspNode>* nodes, TArray<ZnBspStackEntry>* stack, i32 node, bool front, const ZnSegment& piece) {
    const i32 child = front ? (*nodes)[u32(node)].front : (*nodes)[u32(node)].back;
    if (child != ZN_BSP_LEAF) {
        stack->Push({child, piece});
        return;
    }
    const i32 made = NewNode(nodes, piece);
    ZnBspNode& n = (*nodes)[u32(node)];
    (front ? n.front : n.back) = made;
}

}  // namespace

void ZnBspInsert(TArray<ZnBspNode>* nodes, TArray<ZnBspStackEntry>* stack, i32 root, const ZnSegment& segment) {
    stack->SetCount(0);
    stack->Push({root, segment});
    while (stack->Count()) {
        const ZnBspStackEntry e = stack->Pop();
        i32 node = e.node;
        const ZnSegment& s = e.segment;
        for (;;) {
            const ZnBspNode n = (*nodes)[u32(node)];
            float t;
            if (SplitAt(n, s, &t)) {
                ZnSegment start, end;
                Split(s, t, &start, &end);
                const bool startFront = Side(n, s.p) >= 0;
                Place(nodes, stack, node, startFront, start);
                Place(nodes, stack, node, !startFront, end);
                break;
            }
            const bool front = Side(n, At(s, 0.5f)) > 0;
            const i32 child = front ? n.front : n.back;
            if (child == ZN_BSP_LEAF) {
                Place(nodes, stack, node, front, s);
                break;
            }
            node = child;
        }
    }
}

i32 ZnBspBuild(TArray<ZnBspNode>* nodes, TArray<ZnBspStackEntry>* stack, u32 n, const Vec2* v) {
    ASSERT(n > 2);
    TArray<u32> order;
    order.SetCount(n - 1);
    for (u32 i = 0; i + 1 < n; ++i)
        order[i] = i;
    // Re-seeded for every zone, so equal sizes shuffle alike.
    RandLcg rand;
    RandLcgSeed(&rand, 0);
    for (u32 i = 0; i + 1 < n; ++i) {
        const u32 j = RandLcgNext(&rand) % (n - 1);
        const u32 swap = order[i];
        order[i] = order[j];
        order[j] = swap;
    }
    auto edge = [v](u32 i, u32 next) { return ZnSegment{v[i], {v[next].x - v[i].x, v[next].y - v[i].y}}; };
    const i32 root = NewNode(nodes, edge(order[0], order[0] + 1));
    for (u32 i = 1; i + 1 < n; ++i)
        ZnBspInsert(nodes, stack, root, edge(order[i], order[i] + 1));
    ZnBspInsert(nodes, stack, root, edge(n - 1, 0));
    return root;
}

u32 ZnBspPointInside(const ZnBspNode* nodes, i32 root, Vec2 p) {
    i32 at = root;
    for (;;) {
        const ZnBspNode& n = nodes[at];
        if (Side(n, p) > 0) {
            if (n.front == ZN_BSP_LEAF)
                return 1;
            at = n.front;
        } else {
            if (n.back == ZN_BSP_LEAF)
                return 0;
            at = n.back;
        }
    }
}

u32 ZnBspDiscInside(const ZnBspNode* nodes, TArray<ZnBspStackEntry>* stack, i32 root, Vec2 p, float radius) {
    stack->SetCount(0);
    stack->Push({root, {}});
    const float r2 = radius * radius;
    while (stack->Count()) {
        i32 at = stack->Pop().node;
        for (;;) {
            const ZnBspNode& n = nodes[at];
            const float s = Side(n, p);
            // Squared distance to the line below r^2, without dividing.
            if (s * s < r2 * (n.dx * n.dx + n.dy * n.dy)) {
                if (n.front == ZN_BSP_LEAF || n.back == ZN_BSP_LEAF)
                    return 0;
                stack->Push({n.front, {}});
                stack->Push({n.back, {}});
                break;
            }
            if (s > 0) {
                if (n.front == ZN_BSP_LEAF)
                    break;
                at = n.front;
            } else {
                if (n.back == ZN_BSP_LEAF)
                    return 0;
                at = n.back;
            }
        }
    }
    return 1;
}

ZnSegmentClass ZnBspClassifySegment(const ZnBspNode* nodes, TArray<ZnBspStackEntry>* stack, i32 root,
                                    ZnSegment segment) {
    ZnSegmentClass result = {0, 1};
    stack->SetCount(0);
    stack->Push({root, segment});
    auto to = [&](i32 child, bool front, const ZnSegment& piece) {
        if (child != ZN_BSP_LEAF)
            stack->Push({child, piece});
        else if (front)
            result.touchesInside = 1;
        else
            result.whollyInside = 0;
    };
    while (stack->Count()) {
        const ZnBspStackEntry e = stack->Pop();
        const ZnBspNode& n = nodes[e.node];
        const ZnSegment& s = e.segment;
        const float u = Side(n, s.p);
        const float v = Side(n, At(s, 1.0f));
        float t, w;
        if (((u < 0 && v > 0) || (v < 0 && u > 0)) &&
            MathLineIntersect2d(s.p, s.d, {n.x, n.y}, {n.dx, n.dy}, &t, &w)) {
            ZnSegment start, end;
            Split(s, t, &start, &end);
            const bool startFront = u >= 0;
            to(startFront ? n.front : n.back, startFront, start);
            to(startFront ? n.back : n.front, !startFront, end);
            continue;
        }
        const bool front = u > 0 && v >= 0;
        to(front ? n.front : n.back, front, s);
    }
    return result;
}
