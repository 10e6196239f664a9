// Cloth records come from outside data: counts are checked against the
// section before anything is allocated, indices against the vertex count
// before the adjacency and reducer see them, and whatever those would
// assert on fails the record instead.
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrMeshAdj.h"
#include "Engine/Graphics/GrMeshReduce.h"
#include "Engine/Model/MdlCloth.h"
#include "Engine/Model/MdlBloatCode.h"
#include "Engine/Model/MdlFile.h"

namespace {

void Position(const u8* vertices, u32 stride, u32 v, float out[3]) {
    std::memcpy(out, vertices + u64(v) * stride, 12);
}

// Half the length of the cross product. The result carries no sign, so a point outside a triangle
// still gets weights of zero or more from the caller.
float Area(const float p[3], const float a[3], const float b[3]) {
    const float u[3] = {a[0] - p[0], a[1] - p[1], a[2] - p[2]};
    const float w[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
    const float c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                        u[0] * w[1] - u[1] * w[0]};
    return 0.5f * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}


// A bloated record beyond this is refused rather than grown toward the
// 32-bit limit of the output array.
constexpr u64 kMaxSectionBytes = 0x40000000;

// Takes the packed arrays in the order they are stored, so a moved Take call would shift
// everything behind it. The output is written only after the last check that can return false,
// which means a refused record adds no bytes of its own to out.
bool ExpandRecord(BufCursor* c, TArray<u8>* out) {
    ModelClothHeadPacked ph;
    if (!c->Read(&ph))
        return false;
    const u32 V = ph.vertexCount, I = ph.indexCount, L = ph.lockedCount, t = ph.texSetCount;
    // Array C has one 4-byte entry per vertex or per locked vertex, depending on the flag. Both
    // the read and the reordered copy use this count.
    const u32 cCount = (ph.flags & MDL_CLOTH_C_PER_VERTEX) ? V : L;
    if (t > 8 || L > V || V == 0 || I == 0 || I % 3 != 0)
        return false;
    const u32 m = 12 + 8 * t;
    const u8* arrA = c->Take(4 * u64(ph.countA));
    const u8* arrB = c->Take(4 * u64(ph.countB));
    const u8* arrC = c->Take(4 * u64(cCount));
    const u8* verts = c->Take(u64(V) * m);
    const u8* idxBytes = c->Take(2 * u64(I));
    const u8* records = c->Take(36 * u64(ph.recordCount));
    const u8* weightEntries = c->Take(3 * u64(ph.weightEntryCount));
    if (!arrA || !arrB || !arrC || !verts || !idxBytes || !records || !weightEntries)
        return false;
    if (4 * (u64(ph.countA) + ph.countB) > kMaxSectionBytes)
        return false;
    TArray<u16> render;
    render.SetCount(I);
    std::memcpy(render.Ptr(), idxBytes, 2 * u64(I));
    for (u16 i : render) {
        if (i >= V)
            return false;
    }
    // Sets t consecutive bits from GR_FVF_TEX0 upwards. With t = 2 this is 4 * TEX0 - TEX0 = 3 *
    // TEX0, the two lowest set bits, and the vertex size is 12 + 16 = 28 bytes.
    const GrVertexFormat format = GR_FVF_POSITION | (t ? ((GR_FVF_TEX0 << t) - GR_FVF_TEX0) : 0);
    ASSERT(GrVertexFormatSize(format) == m);

    // New vertex order (identity in direct mode).
    std::vector<u32> order(V), place(V, ~0u);
    // order maps a new index to the old one and place maps old to new. The two must stay inverse
    // to each other, because vertices are gathered through order while indices and weights are
    // translated through place.
    for (u32 v = 0; v < V; ++v)
        order[v] = place[v] = v;
    TArray<u16> sim;
    u32 Q = 0;
    bool direct = (ph.flags & MDL_CLOTH_DIRECT) || V == L;
    if (!direct) {
        MeshReduceAdjacency adj;
        MeshReduceAdjBuild(m, V, verts, I, render.Ptr(), 0.1f, &adj);
        TArray<u16> locked;
        locked.SetCount(L);
        for (u32 v = 0; v < L; ++v)
            locked[v] = u16(v);
        MeshReduceToCount(format, V, verts, I, render.Ptr(), L, locked.Ptr(), adj, I / 6, 100.0f,
                          100.0f, &sim);
        // An empty result from the reducer is no error: the record falls back to direct mode and
        // keeps its identity order.
        if (sim.Count() == 0) {
            direct = true;
        } else {
            // Locked first, then the simulation mesh's vertices, then the rest
            // by first use; vertices no triangle uses go last.
            u32 next = L;
            // The first L entries keep their identity mapping, so visit never moves a locked
            // vertex. Example: L = 2, V = 6, sim = {0, 5, 4}, and the render list first adds
            // vertex 3. Then 5 goes to 2, 4 to 3, 3 to 4 and the unused 2 to 5.
            std::fill(place.begin() + L, place.end(), ~0u);
            auto visit = [&](u16 v) {
                if (place[v] == ~0u) {
                    place[v] = next;
                    order[next++] = v;
                }
            };
            for (u16 v : sim)
                visit(v);
            for (u16 v : render)
                visit(v);
            for (u32 v = L; v < V; ++v)
                visit(u16(v));
            for (u16& v : sim)
                v = u16(place[v]);
            for (u16& v : render)
                v = u16(place[v]);
            // Q is one past the highest simulation index. In the example above sim becomes {0, 2,
            // 3}, so Q = 4, and vertices 4 and 5 are left to ride a triangle.
            for (u16 v : sim)
                Q = u32(v) + 1 > Q ? u32(v) + 1 : Q;
        }
    }

    // Vertices and array C in the new order.
    TArray<u8> vertices;
    vertices.SetCount(u32(u64(V) * m));
    for (u32 k = 0; k < V; ++k)
        std::memcpy(vertices.Ptr() + u64(k) * m, verts + u64(order[k]) * m, m);
    TArray<u8> arrayC;
    arrayC.SetCount(4 * cCount);
    // When only locked vertices have entries, order is the identity over that range and this is a
    // plain copy.
    for (u32 k = 0; k < cCount; ++k)
        std::memcpy(arrayC.Ptr() + 4 * k, arrC + 4 * u64(order[k]), 4);

    // Weights of the free vertices.
    TArray<float> weights;
    if (ph.weightEntryCount) {
        weights.SetCount(V - L);
        for (float& w : weights)
            w = 0;
        // An entry is a u16 vertex in the old order and one byte, where 255 gives 1.0. Free
        // vertices without an entry stay at 0, a repeated vertex keeps its last value, and a
        // locked or out-of-range vertex fails the record. The range check has to come before place
        // is indexed.
        for (u32 k = 0; k < ph.weightEntryCount; ++k) {
            const u32 v = MdlGetU16(weightEntries + 3 * k);
            if (v < L || v >= V)
                return false;
            weights[place[v] - L] = float(weightEntries[3 * k + 2]) / 255.0f;
        }
    }

    // Render vertices beyond the simulation mesh ride its nearest triangle.
    TArray<float> bary;
    TArray<u16> triples;
    TArray<u16> renderPairs, simPairs;
    TArray<float> renderRest, simRest;
    if (!ClothConstraints(m, vertices.Ptr(), V, I, render.Ptr(), L, ph.bend != 0, &renderPairs,
                          &renderRest))
        return false;
    if (!direct) {
        if (!ClothConstraints(m, vertices.Ptr(), V, sim.Count(), sim.Ptr(), L, ph.bend != 0,
                              &simPairs, &simRest))
            return false;
        // A simulation mesh that does not validate is dropped rather than failing the record. The
        // new vertex order stays, since the render indices, array C and weights already follow it.
        // Lists and Q are cleared together so that the header counts agree with direct mode.
        if (!ClothValidate(Q, sim.Count(), sim.Ptr(), L)) {
            direct = true;
            sim.SetCount(0);
            simPairs.SetCount(0);
            simRest.SetCount(0);
            Q = 0;
        }
    }
    if (!direct) {
        for (u32 k = Q; k < V; ++k) {
            float p[3];
            Position(vertices.Ptr(), m, k, p);
            // These starting values bind the vertex to the first corner of the first triangle if
            // no triangle yields usable weights.
            float best = 0, bw[3] = {1, 0, 0};
            u16 bt[3] = {sim[0], sim[1], sim[2]};
            bool found = false;
            for (u32 s = 0; s + 2 < sim.Count(); s += 3) {
                float a[3], b[3], cc[3];
                Position(vertices.Ptr(), m, sim[s], a);
                Position(vertices.Ptr(), m, sim[s + 1], b);
                Position(vertices.Ptr(), m, sim[s + 2], cc);
                // Each corner is weighted by the area opposite it. For a = (0,0,0), b = (4,0,0),
                // cc = (0,4,0) and p = (1,1,0) the areas are 4, 2 and 2, so the weights are 0.5,
                // 0.25, 0.25 and rebuild p exactly.
                const float wa = Area(p, b, cc), wb = Area(p, cc, a), wc = Area(p, a, b);
                const float sum = wa + wb + wc;
                // The sum is zero when p lies on one line with all three corners. The negated test
                // also skips NaN, and both would spoil the division below.
                if (!(sum > 0))
                    continue;
                const float w[3] = {wa / sum, wb / sum, wc / sum};
                float d = 0;
                for (int j = 0; j < 3; ++j) {
                    const float r = w[0] * a[j] + w[1] * b[j] + w[2] * cc[j] - p[j];
                    d += r * r;
                }
                // Triangles are ranked by squared distance from p to the point its weights
                // rebuild. On a tie the earlier triangle stays.
                if (!found || d < best) {
                    found = true;
                    best = d;
                    std::memcpy(bw, w, sizeof(bw));
                    bt[0] = sim[s];
                    bt[1] = sim[s + 1];
                    bt[2] = sim[s + 2];
                }
            }
            for (int j = 0; j < 3; ++j) {
                bary.Push(bw[j]);
                triples.Push(bt[j]);
            }
        }
    }
    const u32 G = direct ? 0 : V - Q;
    ASSERT(bary.Count() == 3 * G && triples.Count() == 3 * G && render.Count() == I);

    ModelClothHead h{};
    h.countA = ph.countA;
    h.countB = ph.countB;
    h.word = ph.word;
    h.flags = u8(ph.flags | (direct ? u32(MDL_CLOTH_DIRECT) : 0u));
    h.word2 = ph.word2;
    h.slotByte = ph.slotByte;
    h.bend = ph.bend;
    h.texSetCount = ph.texSetCount;
    h.vertexCount = ph.vertexCount;
    h.indexCount = I;
    h.lockedCount = L;
    h.recordCount = ph.recordCount;
    h.weightCount = u16(weights.Count());
    // The casts of both constraint counts fit because ClothConstraints refuses to go past 65535
    // pairs.
    h.renderConstraintCount = u16(renderRest.Count());
    h.simConstraintCount = u16(simRest.Count());
    h.simVertexCount = u16(Q);
    h.simIndexCount = sim.Count();
    const u32 start = out->Count();
    // The arrays follow the header in a fixed order. The assert at the end compares only the total
    // size, so it would not notice two arrays swapped.
    ModelAppend(out, &h, sizeof(h));
    ModelAppend(out, arrA, 4 * u64(ph.countA));
    ModelAppend(out, arrB, 4 * u64(ph.countB));
    ModelAppend(out, arrayC.Ptr(), arrayC.Count());
    ModelAppend(out, vertices.Ptr(), vertices.Count());
    ModelAppend(out, render.Ptr(), 2 * u64(I));
    ModelAppend(out, records, 36 * u64(ph.recordCount));
    ModelAppend(out, weights.Ptr(), 4 * u64(weights.Count()));
    ModelAppend(out, renderPairs.Ptr(), 2 * u64(renderPairs.Count()));
    ModelAppend(out, renderRest.Ptr(), 4 * u64(renderRest.Count()));
    ModelAppend(out, simPairs.Ptr(), 2 * u64(simPairs.Count()));
    ModelAppend(out, simRest.Ptr(), 4 * u64(simRest.Count()));
    ModelAppend(out, sim.Ptr(), 2 * u64(sim.Count()));
    ModelAppend(out, bary.Ptr(), 4 * u64(bary.Count()));
    ModelAppend(out, triples.Ptr(), 2 * u64(triples.Count()));
    ASSERT(out->Count() - start == ModelClothRecordSize(h));
    return true;
}

}  // namespace

// Collects the unique triangle edges, and with bend also the pair of far corners of neighbouring
// triangles, then measures rest lengths. Triangles 0,1,2 and 0,2,3 give five edges, and bend adds
// 1-3. pairs holds two indices for each entry in rest; both are cleared first, and after a false
// return they may be partly filled.
bool ClothConstraints(u32 stride, const u8* vertices, u32 vertexCount, u32 indexCount,
                      const u16* indices, u32 lockedCount, bool bend, TArray<u16>* pairs,
                      TArray<float>* rest) {
    pairs->SetCount(0);
    rest->SetCount(0);
    std::vector<u32> added;
    std::unordered_set<u32> seen;
    auto add = [&](u16 a, u16 b) {
        // The smaller index goes in the high half, so 7-3 and 3-7 share the key 0x00030007. The
        // separate vector keeps the order of first appearance, which the unordered set would lose.
        const u32 key = a < b ? (u32(a) << 16 | b) : (u32(b) << 16 | a);
        if (seen.insert(key).second)
            added.push_back(key);
    };
    for (u32 t = 0; t + 2 < indexCount; t += 3) {
        for (u32 k = 0; k < 3; ++k)
            add(indices[t + k], indices[t + (k + 1) % 3]);
    }
    if (bend) {
        MeshReduceAdjacency adj;
        MeshReduceAdjBuild(stride, vertexCount, vertices, indexCount, indices, 0.1f, &adj);
        for (u32 t = 0; t + 2 < indexCount; t += 3) {
            for (u32 k = 0; k < 3; ++k) {
                // A negative entry means that this edge has no neighbour. Otherwise n is a
                // triangle number, so its corners start at 3 * n. An inner edge is met from both
                // sides, and add drops the second pair.
                const i32 n = adj.indexNeighbours[t + k];
                if (n < 0)
                    continue;
                const u16 a = indices[t + k], b = indices[t + (k + 1) % 3];
                const u16 own = indices[t + (k + 2) % 3];
                for (u32 j = 0; j < 3; ++j) {
                    const u16 o = indices[3 * u32(n) + j];
                    if (o != a && o != b) {
                        add(own, o);
                        break;
                    }
                }
            }
        }
    }
    for (u32 key : added) {
        const u16 a = u16(key >> 16), b = u16(key);
        // Pairs of two locked vertices are skipped before the length test, so a very short edge
        // between them does not fail the mesh.
        if (a < lockedCount && b < lockedCount)
            continue;
        float pa[3], pb[3];
        Position(vertices, stride, a, pa);
        Position(vertices, stride, b, pb);
        const float d = std::sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) +
                                  (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                                  (pa[2] - pb[2]) * (pa[2] - pb[2]));
        // Written as a negation so that a NaN length is refused along with lengths of 0.001 or
        // less.
        if (!(d > 0.001f) || rest->Count() >= 0xffff)
            return false;
        pairs->Push(a);
        pairs->Push(b);
        rest->Push(d);
    }
    return true;
}

// Expands a whole section: size, count, then the records. Any failure cuts out back to where it
// began, which also removes records already expanded.
bool ClothExpand(BufCursor* c, TArray<u8>* out) {
    u32 size, count;
    if (!c->Read(&size) || !c->Read(&count) || count == 0)
        return false;
    const u8* packed = c->Take(size);
    if (!packed)
        return false;
    const u32 start = out->Count();
    ModelAppend(out, &size, 4);
    ModelAppend(out, &count, 4);
    // A cursor over just this section keeps a record from reading past the stated size, and AtEnd
    // below demands that the records use it up.
    BufCursor records(packed, size);
    for (u32 k = 0; k < count; ++k) {
        if (!ExpandRecord(&records, out) || out->Count() - start > kMaxSectionBytes) {
            out->Truncate(start);
            return false;
        }
    }
    if (!records.AtEnd()) {
        out->Truncate(start);
        return false;
    }
    // The packed size written earlier only held the place. It now becomes the expanded size
    // without the 8 bytes of size and count: 508 bytes appended store 500.
    MdlPutU32(out->Ptr() + start, out->Count() - start - 8);
    return true;
}
