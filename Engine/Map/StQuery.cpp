// The line-of-sight query: the k-d tree walk and the part tests. The data
// was checked at import, so nothing here reads outside its blobs.
#include <algorithm>

#include "Base/rtl/Assert.h"
#include "Engine/Map/StApi.h"

namespace {

constexpr float kEpsilon = 1e-8f;

u32 ReadU32(const u8* p) {
    u32 v;
    MemCopy(&v, p, sizeof v);
    return v;
}

struct Query {
    const StData* data;
    MapSight* sight;
    u32 mask;
    float radius;
    float start[3];
    float end[3];
    float fraction;
};

void ToLocal(const float rows[3][4], const float p[3], float out[3]) {
    for (u32 k = 0; k < 3; ++k)
        out[k] = rows[k][0] * p[0] + rows[k][1] * p[1] + rows[k][2] * p[2] + rows[k][3];
}

// The entry fraction of the segment into the part (planes at `planes`).
bool PartHit(const u8* planes, u32 count, const float s[3], const float e[3], float r, float* t) {
    if (!count) {
        *t = 0;
        return r > 0;
    }
    float tIn = -1, tOut = 1;
    bool startOut = false, endOut = false;
    for (u32 i = 0; i < count; ++i) {
        float n[4];
        MemCopy(n, planes + u64(i) * sizeof n, sizeof n);
        float fs = n[0] * s[0] + n[1] * s[1] + n[2] * s[2] + n[3];
        float fe = n[0] * e[0] + n[1] * e[1] + n[2] * e[2] + n[3];
        // Every moved plane clips both ways: were the exits left out, a
        // segment passing the part far off at a slant would count as a hit.
        if (r > 0) {
            fs -= r;
            fe -= r;
        }
        if (fs > 0 && fe > 0)
            return false;
        if (fs > 0)
            startOut = true;
        if (fs >= 0 || fe >= 0) {
            if (fs < fe)
                tOut = std::min(tOut, (fs + kEpsilon) / (fs - fe));
            else if (fs > fe)
                tIn = std::max(tIn, (fs - kEpsilon) / (fs - fe));
        }
        if (fe > 0)
            endOut = true;
    }
    if (!startOut || (tIn >= tOut && endOut) || tIn == -1)
        return false;
    *t = std::max(tIn, 0.0f);
    return true;
}

// Each instance once per query, always with the whole segment.
void TestInstance(Query& q, u32 index) {
    u32& stamp = q.sight->stamps[index];
    if (stamp == q.sight->counter)
        return;
    stamp = q.sight->counter;
    const StInstance& in = q.data->instances[index];
    float s[3], e[3];
    ToLocal(in.rows, q.start, s);
    ToLocal(in.rows, q.end, e);
    const u32 state = q.sight->states[index];
    const u8* blob = q.data->shapes.Ptr();
    const u32 parts = ReadU32(blob + in.shape);
    for (u32 i = 0; i < parts; ++i) {
        const u8* part = blob + ReadU32(blob + u64(in.shape) + 4 + u64(i) * 4);
        const u32 flags = ReadU32(part);
        if (!(flags & q.mask & ST_PART_CATEGORIES))
            continue;
        if (((flags & ST_PART_STATE1) && state != 1) || ((flags & ST_PART_STATE2) && state != 2))
            continue;
        float t;
        if (PartHit(part + 8, ReadU32(part + 4), s, e, q.radius, &t) && t < q.fraction)
            q.fraction = t;
    }
}

// A piece of the segment on the plan, walked in one node.
struct Piece {
    u32 node;
    u32 depth;
    float a[2];
    float b[2];
};

// The piece's part whose axis coordinate is on the side of `at` that
// `below` names; false when none is.
bool Clip(const Piece& p, u32 axis, float at, bool below, Piece* out) {
    const float s = p.a[axis] - at, e = p.b[axis] - at;
    const bool sIn = below ? s <= 0 : s >= 0;
    const bool eIn = below ? e <= 0 : e >= 0;
    *out = p;
    if (sIn && eIn)
        return true;
    if (!sIn && !eIn)
        return false;
    const float t = s / (s - e);
    const u32 other = axis ^ 1;
    float* moved = sIn ? out->b : out->a;
    moved[axis] = at;
    moved[other] = p.a[other] + (p.b[other] - p.a[other]) * t;
    return true;
}

void Walk(Query& q) {
    const TArray<u8>& tree = q.data->tree;
    TArray<Piece> stack;
    stack.Push({0, 0, {q.start[0], q.start[1]}, {q.end[0], q.end[1]}});
    while (stack.Count()) {
        const Piece p = stack.Pop();
        StNode node;
        MemCopy(&node, tree.Ptr() + p.node, sizeof node);
        for (u32 i = 0; i < node.count; ++i)
            TestInstance(q, ReadU32(tree.Ptr() + u64(p.node) + sizeof node + u64(i) * 4));
        const u32 axis = p.depth & 1;
        const float c = node.split, r = q.radius;
        Piece lower, upper;
        bool toLower, toUpper;
        if (r > 0) {
            // Parts reach r beyond their boxes: a side within r of the piece
            // is walked too, down to the leaves.
            toLower = Clip(p, axis, c + r, true, &lower);
            toUpper = Clip(p, axis, c - r, false, &upper);
        } else {
            const float s = p.a[axis] - c, e = p.b[axis] - c;
            toUpper = s > 0 || e > 0;
            toLower = s <= 0 || e <= 0;
            if (toUpper && toLower) {
                Clip(p, axis, c, true, &lower);
                Clip(p, axis, c, false, &upper);
            } else {
                lower = upper = p;
            }
        }
        // The first child's piece is walked first.
        if (toUpper && node.upper)
            stack.Push({node.upper, p.depth + 1, {upper.a[0], upper.a[1]}, {upper.b[0], upper.b[1]}});
        if (toLower && node.lower)
            stack.Push({node.lower, p.depth + 1, {lower.a[0], lower.a[1]}, {lower.b[0], lower.b[1]}});
    }
}

}  // namespace

bool StQueryLine(MapSight* sight, const float start[3], const float end[3], u32 mask, float* fraction,
                 float radius) {
    ASSERT(sight && start && end && fraction);
    *fraction = 1.0f;
    const StData* d = sight->data;
    if (!d->tree.Count())
        return false;
    // The stamps start at 0: a counter come round again starts them afresh.
    if (++sight->counter == 0) {
        MemZero(sight->stamps.Ptr(), sight->stamps.Count() * 4);
        sight->counter = 1;
    }
    Query q = {d, sight, mask ? mask : ST_DEFAULT_MASK, radius, {}, {}, 1.0f};
    MemCopy(q.start, start, sizeof q.start);
    MemCopy(q.end, end, sizeof q.end);
    Walk(q);
    *fraction = q.fraction;
    return q.fraction < 1.0f;
}
