#include "Engine/Agent/AgMap.h"

#include <cmath>
#include <limits>

#include "Base/rtl/Assert.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgKind.h"
#include "Engine/Agent/AgWorld.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMaxDueMs = 60000.0f;

bool Same(AgCellRect a, AgCellRect b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

i8 Clamp(i8 v, i8 lo, i8 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Calls f(cell index) for every cell of a clipped rectangle.
template <class F>
void ForCells(const AgMap* map, AgCellRect r, F f) {
    const AgCellRect& m = map->rect;
    const u32 columns = u32(m.x1 - m.x0);
    for (i32 y = r.y0; y < r.y1; ++y) {
        for (i32 x = r.x0; x < r.x1; ++x)
            f(u32(y - m.y0) * columns + u32(x - m.x0));
    }
}

}  // namespace

void AgMapSetRect(AgMap* map, AgCellRect rect) {
    ASSERT(map && rect.x0 <= rect.x1 && rect.y0 <= rect.y1);
    map->rect = rect;
    const u32 cells = u32(rect.x1 - rect.x0) * u32(rect.y1 - rect.y0);
    for (TArray<BitArray>& layer : map->layers)
        layer.SetCount(cells);
}

void AgMapFree(AgMap* map) {
    ASSERT(map);
    for (TArray<BitArray>& layer : map->layers)
        layer.Free();
}

void AgMapCheckPoint(const AgMap* map, const AgentPos& p) {
    ASSERT(map);
    const AgCellRect& r = map->rect;
    ASSERT_MSG(float(r.x0) * AG_MAP_CELL <= p.x && p.x <= float(r.x1) * AG_MAP_CELL &&
                   float(r.y0) * AG_MAP_CELL <= p.y && p.y <= float(r.y1) * AG_MAP_CELL,
               "AgMapCheckPoint: outside the cells");
}

AgCellRect AgMapCircleRect(float x, float y, float r) {
    // Kept within a signed byte whatever the position (NaN goes low).
    auto cell = [](float v) { return std::fmin(std::fmax(v / AG_MAP_CELL, -126.0f), 126.0f); };
    return {i8(MathCeilToInt(cell(x - r)) - 1), i8(MathCeilToInt(cell(y - r)) - 1),
            i8(MathFloorToInt(cell(x + r)) + 1), i8(MathFloorToInt(cell(y + r)) + 1)};
}

AgCellRect AgMapClip(const AgMap* map, AgCellRect r) {
    ASSERT(map);
    ASSERT_MSG(r.x0 <= r.x1 && r.y0 <= r.y1, "AgMapClip: inverted rectangle");
    const AgCellRect& m = map->rect;
    const AgCellRect c = {Clamp(r.x0, m.x0, m.x1), Clamp(r.y0, m.y0, m.y1), Clamp(r.x1, m.x0, m.x1),
                          Clamp(r.y1, m.y0, m.y1)};
    ASSERT_MSG(c.x0 <= c.x1 && c.y0 <= c.y1, "AgMapClip: inverted rectangle");
    return c;
}

u32 AgMapMove(AgMap* map, u32 layer, AgentId id, AgCellRect* agentRect, AgCellRect rect) {
    ASSERT(layer < 2 && agentRect);
    const AgCellRect to = AgMapClip(map, rect);
    if (Same(to, *agentRect))
        return 0;
    TArray<BitArray>& cells = map->layers[layer];
    ForCells(map, AgMapClip(map, *agentRect), [&](u32 i) { cells[i].SetField(id, 1, 0); });
    ForCells(map, to, [&](u32 i) { cells[i].SetField(id, 1, 1); });
    *agentRect = to;
    return 1;
}

void AgMapQuery(const AgMap* map, u32 layer, BitArray* out, AgCellRect rect) {
    ASSERT(layer < 2 && out);
    const AgCellRect r = AgMapClip(map, rect);
    out->Free();
    const TArray<BitArray>& cells = map->layers[layer];
    ForCells(map, r, [&](u32 i) { out->OrIn(cells[i]); });
}

u32 AgentRefreshCells(AgAgent* a, u32 t, const AgentPos* pos) {
    ASSERT(a);
    a->cellDue = 0;
    AgMap* map = &AgWorldGet()->sets[a->setIndex].map;
    const float spacing = a->kind >= 1 && a->kind < AG_KIND_COUNT ? AgGetKind(a->kind)->spacing : 0.0f;
    const float r = spacing * 0.5f + a->radius;
    const bool placed = pos && AgentPosIsValid(*pos) && (a->flags & AG_FLAG_HAS_POSITION);
    const bool blocking = !(a->flags & AG_FLAG_NON_BLOCKING);
    const AgCellRect none = {0, 0, 0, 0};
    const AgCellRect circle = placed ? AgMapCircleRect(pos->x, pos->y, r) : none;
    u32 changed = AgMapMove(map, 0, a->Id(), &a->cellRect0, placed && blocking ? circle : none);
    changed |= AgMapMove(map, 1, a->Id(), &a->cellRect1, circle);
    if (!placed)
        return changed;
    // How far the circle may go on each moving axis before it leaves a
    // registered rectangle.
    float due = kInf;
    const float* bounds = AgWorldGet()->bounds;
    for (u32 axis = 0; axis < 2; ++axis) {
        const float v = a->velocity[axis];
        if (v == 0.0f)
            continue;
        double p = axis == 0 ? pos->x : pos->y;
        // A position held at the world's bounds stays there while its line
        // runs beyond them (a base time ahead of the clock, a speed no walk
        // has): the line says when it comes back, not the held point.
        // Held and going further out, it stays where it is.
        if ((p == bounds[axis] && v < 0) || (p == bounds[axis + 2] && v > 0))
            continue;
        if (p == bounds[axis] || p == bounds[axis + 2])
            p = double(axis == 0 ? a->basePos.x : a->basePos.y) + double(v) * 0.001 * double(i32(t - a->baseTime));
        const i32 edgeLo = axis == 0 ? map->rect.x0 : map->rect.y0;
        const i32 edgeHi = axis == 0 ? map->rect.x1 : map->rect.y1;
        double room = kInf;
        for (const AgCellRect* c : {&a->cellRect0, &a->cellRect1}) {
            if (c == &a->cellRect0 && !blocking)
                continue;
            const i32 cLo = axis == 0 ? c->x0 : c->y0, cHi = axis == 0 ? c->x1 : c->y1;
            const double lo = double(cLo) * AG_MAP_CELL, hi = double(cHi) * AG_MAP_CELL;
            // A side clipped at the map's edge is never crossed going out:
            // the trailing side leaving its cell is the next change, and a
            // rectangle left empty outside the map has none (a server can
            // send an agent far beyond; a wake-up every millisecond for
            // ever would stall the clock).
            double d = kInf;
            if (v > 0)
                d = cHi < edgeHi ? hi - (p + r) : cLo < cHi ? lo + AG_MAP_CELL - (p - r) : kInf;
            else
                d = cLo > edgeLo ? (p - r) - lo : cLo < cHi ? (p + r) - (hi - AG_MAP_CELL) : kInf;
            room = std::fmin(room, d);
        }
        if (room < 0)
            room = 0;
        const float ms = float(std::ceil(std::fmin(room * 1000.0 / std::fabs(double(v)), double(kMaxDueMs))));
        due = std::fmin(due, ms < 1 ? 1.0f : ms);
    }
    if (due != kInf) {
        a->cellDue = t + u32(due);
        if (!a->cellDue)
            a->cellDue = 1;
    }
    return changed;
}
