/*
 * Tests by flood fill whether a triangle list hangs together from its locked vertices. Distinct
 * edges are collected first, then marked while walking outward from the locked vertices; an edge
 * left unmarked fails the mesh. Malformed input is rejected beforehand without a log line.
 */
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlCloth.h"

namespace {

struct Edge {
    u16 a, b;
    bool marked;
};

}  // namespace

bool ClothValidate(u32 q, u32 d, const u16* indices, u32 locked) {
    if (!q || !d || !indices || d % 3 != 0 || !locked)
        return false;
    TArray<u8> used;
    used.SetCount(q);
    for (u8& u : used)
        u = 0;
    for (u32 k = 0; k < d; ++k) {
        if (indices[k] >= q)
            return false;
        used[indices[k]] = 1;
    }
    if (locked > q)
        return false;
    for (u32 v = 0; v < locked; ++v) {
        if (!used[v])
            return false;
    }

    // Distinct edges, and for each vertex the edges it ends.
    TArray<Edge> edges;
    // Holds indices into the edge list, so a mark set from one end also counts at the other.
    TArray<TArray<u32>> byVertex;
    byVertex.SetCount(q);
    auto find = [&](u16 a, u16 b) -> bool {
        for (u32 e : byVertex[a]) {
            if ((edges[e].a == a && edges[e].b == b) || (edges[e].a == b && edges[e].b == a))
                return true;
        }
        return false;
    };
    for (u32 t = 0; t + 2 < d; t += 3) {
        for (u32 k = 0; k < 3; ++k) {
            const u16 a = indices[t + k], b = indices[t + (k + 1) % 3];
            // Triangles (0,1,2) and (2,1,3) share an edge in opposite directions; it is stored
            // once, giving five edges.
            if (a == b || find(a, b))
                continue;
            const u32 e = edges.Push({a < b ? a : b, a < b ? b : a, false}) - 1;
            byVertex[a].Push(e);
            byVertex[b].Push(e);
        }
    }

    // Depth first from every locked vertex over its edges.
    TArray<u16> stack;
    TArray<u8> seen;
    seen.SetCount(q);
    for (u8& s : seen)
        s = 0;
    for (u32 v = 0; v < locked; ++v) {
        if (seen[v])
            continue;
        // Marked as seen when pushed, not when popped, so no vertex enters the stack twice.
        seen[v] = 1;
        stack.Push(u16(v));
        while (stack.Count()) {
            const u16 x = stack.Pop();
            for (u32 e : byVertex[x]) {
                edges[e].marked = true;
                const u16 y = edges[e].a == x ? edges[e].b : edges[e].a;
                if (!seen[y]) {
                    seen[y] = 1;
                    stack.Push(y);
                }
            }
        }
    }
    // An unmarked edge belongs to an island without any locked vertex.
    for (const Edge& e : edges) {
        if (!e.marked) {
            LogPrintfA(2, "Cloth edge (%u, %u) is not connected to a locked vertex.", u32(e.a),
                       u32(e.b));
            return false;
        }
    }
    return true;
}
