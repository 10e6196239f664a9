/*
 * Simplifies a triangle mesh by collapsing its edges, cheapest first, until a step count or a cost
 * limit is reached. The two entry points share Run, which builds a per-thread mesh, locks
 * vertices, reduces, writes the indices and clears. Reduce takes edges from a cost queue and
 * collapses an edge together with its siblings, the edges joining the same two weld groups:
 * triangles on the edge are removed, then the others pass from the removed vertex R to the kept
 * vertex K. Vertices, edges and faces each hold a ring of their uses, and an edge or face is freed
 * as soon as its ring empties. Each merge prices the edges around K anew, so the queue follows the
 * changing mesh.
 */
#include <limits>

#include "Engine/Graphics/GrMeshAdj.h"
#include "Engine/Graphics/GrMeshReduce.h"
#include "Engine/Graphics/GrMeshVec.h"

using namespace grmesh;

namespace {

// As a cost it marks an edge with both ends locked, and as a limit it means that cost never stops
// the reduction.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The ring head goes in by address because adding or removing may change it. After the last
// removal it is null, which is what the tests before FreeEdge and FreeFace look for.
void RingAddUse(MeshReduceVertex* v, MeshReduceVertexUse* u) {
    MeshReduceRingAdd<MeshReduceVertexUse, &MeshReduceVertexUse::link>(&v->ring, u);
}
void RingRemoveUse(MeshReduceVertex* v, MeshReduceVertexUse* u) {
    MeshReduceRingRemove<MeshReduceVertexUse, &MeshReduceVertexUse::link>(&v->ring, u);
}
void RingAddHalf(MeshReduceEdge* e, MeshReduceHalfEdge* h) {
    MeshReduceRingAdd<MeshReduceHalfEdge, &MeshReduceHalfEdge::link>(&e->ring, h);
}
void RingRemoveHalf(MeshReduceEdge* e, MeshReduceHalfEdge* h) {
    MeshReduceRingRemove<MeshReduceHalfEdge, &MeshReduceHalfEdge::link>(&e->ring, h);
}
void RingAddFaceUse(MeshReduceFace* f, MeshReduceFaceUse* fu) {
    MeshReduceRingAdd<MeshReduceFaceUse, &MeshReduceFaceUse::link>(&f->ring, fu);
}
void RingRemoveFaceUse(MeshReduceFace* f, MeshReduceFaceUse* fu) {
    MeshReduceRingRemove<MeshReduceFaceUse, &MeshReduceFaceUse::link>(&f->ring, fu);
}

}  // namespace

// Half of base times height in texture space: the side from a to c is the base, and b's distance
// along its unit normal is the height. For (0,0), (1,2), (4,0) that is 0.5 * 4 * 2 = 4. The sign
// is dropped, so a mirrored mapping counts as positive area.
float MeshReduce::TexArea(const MeshReduceVertex* a, const MeshReduceVertex* b,
                          const MeshReduceVertex* c) const {
    if (!m_texOn)
        return 0.0f;
    const Vec2 t0 = TexCoord(a), t1 = TexCoord(b), t2 = TexCoord(c);
    const float bu = t2.x - t0.x, bv = t2.y - t0.y;
    const float base = FastSqrt(bu * bu + bv * bv);
    const float s = FastRsqrt(bv * bv + bu * bu);
    const float nu = bv * s, nv = -bu * s;
    const float h = (nu * t1.x + nv * t1.y) - (nu * t0.x + nv * t0.y);
    return 0.5f * base * (h < 0.0f ? -h : h);
}

// Tries moving r onto k without changing the mesh. Each face around r is compared before and
// after, and the move fails if one collapses to nothing or turns over, or if too much texture area
// is lost.
bool MeshReduce::MoveIsValid(MeshReduceVertex* r, MeshReduceVertex* k) {
    const u32 visit = NextVisit();
    float oldArea = 0.0f, oldTex = 0.0f, newTex = 0.0f;
    MeshReduceVertexUse* const head = r->ring;
    if (!head)
        return true;
    const MeshReduceVertexUse* const uses = m_vertexUses.begin();
    const MeshReduceFaceUse* const faceUses = m_faceUses.begin();
    const MeshReduceVertexUse* u = head;
    do {
        // Triangle i owns the six vertex uses from 6 * i, two for each side, so a use's position
        // alone gives its triangle. Uses 0, 2 and 4 below are the three corners.
        MeshReduceFace* face = faceUses[u32(u - uses) / 6].face;
        u = u->link.next;
        if (face->visit == visit)
            continue;
        // A triangle touches r through two uses, and several triangles can share one face, so the
        // stamp keeps an area from being added twice.
        face->visit = visit;
        const MeshReduceVertexUse* c = uses + 6 * u32(face->ring - faceUses);
        const MeshReduceVertex* v0 = c[0].vertex;
        const MeshReduceVertex* v1 = c[2].vertex;
        const MeshReduceVertex* v2 = c[4].vertex;
        const Vec3 nOld = Cross(Sub(v1->pos, v0->pos), Sub(v2->pos, v0->pos));
        oldArea += FastSqrt(Dot(nOld, nOld));
        if (m_texOn)
            oldTex += TexArea(v0, v1, v2);
        v0 = v0 == r ? k : v0;
        v1 = v1 == r ? k : v1;
        v2 = v2 == r ? k : v2;
        if (v0 == v1 || v1 == v2 || v2 == v0)
            continue;  // the triangle disappears
        const Vec3 nNew = Cross(Sub(v1->pos, v0->pos), Sub(v2->pos, v0->pos));
        const float len = FastSqrt(Dot(nNew, nNew));
        // oldArea is the running sum over the faces seen so far, not this face's own area. A
        // sliver therefore passes only while everything before it was a sliver too.
        if (len < 0.001f && oldArea >= 0.001f)
            return false;
        // The dot product is negative once the face turns by more than 90 degrees. It also shrinks
        // with both areas: two normals of length 0.02 with no turn give 0.0004 and are refused.
        if (Dot(nNew, nOld) < 0.001f)
            return false;
        if (m_texOn)
            newTex += TexArea(v0, v1, v2);
    } while (u != head);
    // At least 0.6 of the texture area must survive, and vanished triangles count only on the old
    // side. An old area of 10 fails with 5.9 left and passes with 6.1. Without texture both sums
    // are 0 and the test passes.
    return !(0.6f * oldTex > newTex);
}

void MeshReduce::SetCost(MeshReduceEdge* edge, float cost) {
    if (edge->queueLink.cost == cost)
        return;
    // The queue is ordered by cost, so a queued edge has to leave before its cost changes. An edge
    // outside the queue just stores the value, and inserting it is the caller's job.
    if (edge->queueLink.queue) {
        m_queue.Remove(edge);
        edge->queueLink.cost = cost;
        m_queue.Insert(edge);
    } else {
        edge->queueLink.cost = cost;
    }
}

// Prices both directions of the collapse with the summed error terms of the two ends and stores
// the cheaper one, together with the vertex it removes. Keeping b means removing a, so a lock on a
// makes keepB infinite.
void MeshReduce::ComputeCost(MeshReduceEdge* edge) {
    MeshReduceVertex* a = edge->ring->use[0]->vertex;
    MeshReduceVertex* b = edge->ring->use[1]->vertex;
    MeshReduceQuadric q = a->quadric;
    q.Add(b->quadric);
    MeshReduceTexAccum t = a->accum;
    t.Add(b->accum);

    // A vertex whose triangles have no area has no weight: its error terms
    // are 0 rather than 0 / 0.
    float keepB = a->locked ? kInfinity : (q.w != 0.0f ? q.w * q.Error(b->pos) : 0.0f);
    float keepA = b->locked ? kInfinity : (q.w != 0.0f ? q.w * q.Error(a->pos) : 0.0f);
    if (m_texOn && t.w != 0.0f) {
        const Vec2 tb = TexCoord(b), ta = TexCoord(a);
        keepB += t.w * t.Error(tb.x, tb.y);
        keepA += t.w * t.Error(ta.x, ta.y);
    }
    // The result is a mean weighted by w: a position error of 2 with weight 3 and a texture error
    // of 6 with weight 1 give (6 + 6) / 4 = 3.
    const float weight = t.w + q.w;
    if (weight != 0.0f) {
        keepB /= weight;
        keepA /= weight;
    }

    float cost;
    MeshReduceVertex *r, *k;
    // On a tie b is removed and a stays.
    if (keepB < keepA) {
        cost = keepB;
        r = a;
        k = b;
    } else {
        cost = keepA;
        r = b;
        k = a;
    }
    edge->removed = r;
    if (cost != kInfinity) {
        bool valid = MoveIsValid(r, k);
        // A collapse carries the whole weld group of r along, so the move has to hold for the
        // other members as well.
        if (valid && r->group) {
            const u16* members = r->group->Members();
            for (u32 i = 0; i < r->group->count && valid; ++i) {
                MeshReduceVertex* d = Vertex(members[i]);
                if (d != r)
                    valid = MoveIsValid(d, k);
            }
        }
        // A bad move is made dearer rather than forbidden: 0.5 becomes 2. A cost of 0 stays 0.
        if (!valid)
            cost *= 4.0f;
    }
    SetCost(edge, cost);
}

// Visits the edges between a member of a's weld group and a member of b's, e among them, and
// points each one's removed vertex to the same side. Visiting stops when visit returns false.
// Since visit may free the edge it gets, s is not touched afterwards.
template <class Visit>
void MeshReduce::ForSiblings(MeshReduceEdge* e, MeshReduceVertex* a, MeshReduceVertex* b,
                             bool removeA, Visit visit) {
    if (!a->group && !b->group) {
        // E alone: the pair's lookup could only find E itself.
        e->removed = removeA ? a : b;
        visit(e);
        return;
    }
    const u32 na = a->group ? a->group->count : 1;
    const u32 nb = b->group ? b->group->count : 1;
    for (u32 i = 0; i < na; ++i) {
        MeshReduceVertex* x = a->group ? Vertex(a->group->Members()[i]) : a;
        for (u32 j = 0; j < nb; ++j) {
            MeshReduceVertex* y = b->group ? Vertex(b->group->Members()[j]) : b;
            // Both ends can belong to one group, and then the two loops meet at the same vertex.
            if (x == y)
                continue;
            MeshReduceEdge* s = FindEdge(x->index, y->index);
            if (!s)
                continue;
            s->removed = removeA ? x : y;
            if (!visit(s))
                return;
        }
    }
}

void MeshReduce::QueueAll() {
    for (MeshReduceEdge* e : m_edgeOrder) {
        ComputeCost(e);
        // An edge that was already queued has been put in its new place by SetCost, and a second
        // insert would enter it twice.
        if (!e->queueLink.queue)
            m_queue.Insert(e);
    }
}

// Unlinks one triangle from its vertices, edges and face, freeing an edge or face that loses its
// last user. The triangle's record stays where it is, with a null face.
void MeshReduce::RemoveTriangle(MeshReduceFaceUse* fu) {
    for (MeshReduceHalfEdge* h : fu->half) {
        for (MeshReduceVertexUse* u : h->use)
            RingRemoveUse(u->vertex, u);
        MeshReduceEdge* e = h->edge;
        RingRemoveHalf(e, h);
        if (!e->ring)
            FreeEdge(e);
    }
    MeshReduceFace* f = fu->face;
    RingRemoveFaceUse(f, fu);
    if (!f->ring)
        FreeFace(f);
    fu->face = nullptr;
}

void MeshReduce::Merge(MeshReduceVertex* r, MeshReduceVertex* k) {
    // A triangle holding both would fold to a line; collapses remove such
    // triangles first, so this only guards odd weld configurations.
    for (bool again = true; again;) {
        again = false;
        MeshReduceVertexUse* u = r->ring;
        if (!u)
            break;
        do {
            MeshReduceFaceUse* fu = u->half->faceUse;
            if (Corner(fu, 0) == k || Corner(fu, 1) == k || Corner(fu, 2) == k) {
                RemoveTriangle(fu);
                again = true;
                // The removal has changed the ring being walked, so the scan starts over from its
                // new head.
                break;
            }
            u = u->link.next;
        } while (u != r->ring);
    }

    // Edges of K found so far by their other end: each side of R is shared
    // by two triangles, and the edge the first half-edge joined holds it
    // until the merge ends, so the second needs no lookup.
    constexpr u32 kKnown = 16;
    MeshReduceVertex* knownEnd[kKnown];
    MeshReduceEdge* knownEdge[kKnown];
    u32 known = 0;
    while (MeshReduceVertexUse* u = r->ring) {
        // Each pass takes one use off r, so the loop ends when r's ring is empty.
        RingRemoveUse(r, u);
        RingAddUse(k, u);
        u->vertex = k;
        MeshReduceHalfEdge* h = u->half;
        MeshReduceVertex* other = (h->use[0] == u ? h->use[1] : h->use[0])->vertex;
        MeshReduceEdge* e = nullptr;
        for (u32 i = 0; i < known && !e; ++i)
            if (knownEnd[i] == other)
                e = knownEdge[i];
        // Once the table of 16 is full, further ends go through GetEdge each time, which is slower
        // but joins the same edge.
        if (!e) {
            e = GetEdge(k, other, 0);
            if (known < kKnown) {
                knownEnd[known] = other;
                knownEdge[known++] = e;
            }
        }
        if (e != h->edge) {
            MeshReduceEdge* old = h->edge;
            RingRemoveHalf(old, h);
            if (!old->ring)
                FreeEdge(old);
            RingAddHalf(e, h);
            h->edge = e;
        }
        MeshReduceFaceUse* fu = h->faceUse;
        MeshReduceVertex* c[3];
        // A corner can still read as R while its other use waits to be moved. Replacing it here
        // makes both uses arrive at the same face key.
        for (u32 i = 0; i < 3; ++i) {
            c[i] = Corner(fu, i);
            if (c[i] == r)
                c[i] = k;
        }
        // The second use of R in a triangle finds the face the first one gave it.
        u32 key0, key1;
        MeshReduceFaceKey(c[0]->index, c[1]->index, c[2]->index, &key0, &key1);
        if (fu->face->key0 == key0 && fu->face->key1 == key1)
            continue;
        MeshReduceFace* f = GetFace(c[0], c[1], c[2]);
        if (f != fu->face) {
            MeshReduceFace* old = fu->face;
            RingRemoveFaceUse(old, fu);
            if (!old->ring)
                FreeFace(old);
            RingAddFaceUse(f, fu);
            fu->face = f;
        }
    }
    // K now answers for the error of everything R stood for. This has to come before the pricing
    // below, which reads K's sums.
    k->quadric.Add(r->quadric);
    k->accum.Add(r->accum);

    m_scratch.SetCount(0);
    // An edge shows up once for each of its half-edges at K, and the stamp lets it into the list
    // only once.
    const u32 visit = NextVisit();
    if (MeshReduceVertexUse* u = k->ring) {
        do {
            MeshReduceEdge* e = u->half->edge;
            if (e->visit != visit) {
                e->visit = visit;
                m_scratch.Push(e);
            }
            u = u->link.next;
        } while (u != k->ring);
    }
    for (MeshReduceEdge* e : m_scratch) {
        ComputeCost(e);
        // ComputeCost has already moved queued edges, so this adds those just made or popped
        // earlier.
        if (!e->queueLink.queue)
            m_queue.Insert(e);
    }
}

// One step is the collapse of an edge with all its siblings, however many triangles that removes.
// Putting an edge back at a higher cost uses up no step.
void MeshReduce::Reduce(u64 steps, float maxCost) {
    QueueAll();
    while (steps > 0 && m_queue.Count() > 0) {
        MeshReduceEdge* e = m_queue.Top();
        const float cost = e->queueLink.cost;
        // The top is the cheapest edge, so nothing behind it can qualify either. The negated test
        // stops on a NaN cost too, and a cost equal to the limit is not collapsed.
        if (!(cost < maxCost) || cost == kInfinity)
            break;
        m_queue.Pop();

        MeshReduceVertex* a = e->ring->use[0]->vertex;
        MeshReduceVertex* b = e->ring->use[1]->vertex;
        const bool removeA = e->removed == a;

        // A sibling dearer than this edge makes the whole step that dear.
        float dearer = cost;
        ForSiblings(e, a, b, removeA, [&](MeshReduceEdge* s) {
            if (s->queueLink.cost > cost) {
                dearer = s->queueLink.cost;
                return false;
            }
            return true;
        });
        if (dearer > cost) {
            // The edge is out of the queue here, so its cost can be written directly. If siblings
            // cost 1 and 3, the first returns at 3 and collapses when it comes up again, unless
            // one is dearer still. The cost rises each time, so this cannot go on forever.
            e->queueLink.cost = dearer;
            m_queue.Insert(e);
            continue;
        }

        // Both ends are read now because the collapse below frees e.
        MeshReduceVertex* r = e->removed;
        MeshReduceVertex* k = r == a ? b : a;
        ForSiblings(e, a, b, removeA, [&](MeshReduceEdge* s) {
            MeshReduceVertex* sr = s->removed;
            ASSERT_MSG(!sr->locked, "collapsing a locked vertex");
            // The key holds the two vertex indices, 16 bits each, so the end that is not removed
            // is the one to keep.
            const u32 lo = s->key >> 16, hi = s->key & 0xFFFF;
            ASSERT(sr->index == lo || sr->index == hi);
            MeshReduceVertex* sk = Vertex(sr->index == lo ? hi : lo);
            while (s->ring)
                RemoveTriangle(s->ring->faceUse);  // frees s with its last half-edge
            Merge(sr, sk);
            return true;
        });

        // Members without an edge to K's side were not reached above. They are welded to R, so
        // they must move as well or the surface would tear along the seam.
        if (r->group) {
            const u16* members = r->group->Members();
            for (u32 i = 0; i < r->group->count; ++i) {
                MeshReduceVertex* d = Vertex(members[i]);
                MeshReduceVertex* target = k;
                if (k->group) {
                    const Vec2 td = TexCoord(d);
                    auto dist = [&](const MeshReduceVertex* v) {
                        const Vec2 t = TexCoord(v);
                        return (t.x - td.x) * (t.x - td.x) + (t.y - td.y) * (t.y - td.y);
                    };
                    // K is the starting choice and wins ties. For d at (0.5, 0), K at (0, 0) is
                    // 0.25 away in squared distance and a member at (0.4, 0) only 0.01, so d joins
                    // that member and its texture shifts least.
                    float best = dist(k);
                    for (u32 j = 0; j < k->group->count; ++j) {
                        MeshReduceVertex* c = Vertex(k->group->Members()[j]);
                        if (dist(c) < best) {
                            best = dist(c);
                            target = c;
                        }
                    }
                }
                if (d != target)
                    Merge(d, target);
            }
        }
        --steps;
    }
}

namespace {

void Run(GrVertexFormat format, u32 vertexCount, const void* vertices, u32 indexCount,
         const u16* indices, u32 lockedCount, const u16* locked,
         const MeshReduceAdjacency& adjacency, u64 steps, float maxCost, float boundaryWeight,
         float seamWeight, TArray<u16>* out) {
    ASSERT(out != nullptr);
    // One per thread, so its storage serves call after call.
    thread_local MeshReduce mr;
    mr.Build(indexCount, indices, vertexCount, vertices, format, GrVertexFormatSize(format),
             GrVertexFormatSize(format & 0xff), adjacency, boundaryWeight, seamWeight);
    // Locks must be in place before Reduce, whose first pricing already reads them. With a count
    // of 0 the list is not looked at.
    if (lockedCount != 0)
        mr.Lock(lockedCount, locked);
    mr.Reduce(steps, maxCost);
    mr.Output(out);
    mr.Clear();
}

}  // namespace

void MeshReduceToCount(GrVertexFormat format, u32 vertexCount, const void* vertices,
                       u32 indexCount, const u16* indices, u32 lockedCount, const u16* locked,
                       const MeshReduceAdjacency& adjacency, u32 targetTriangles,
                       float boundaryWeight, float seamWeight, TArray<u16>* out) {
    const u32 triangles = indexCount / 3;
    // Assumes two triangles per step, as for an edge inside the surface. From 100 to 41 this gives
    // 59 / 2 = 29 steps and about 42 triangles, and a collapse on an open border removes fewer. A
    // target at or above the current count gives 0 steps, but the mesh is still built and written
    // out.
    const u64 steps = targetTriangles < triangles ? (triangles - targetTriangles) / 2 : 0;
    Run(format, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, steps,
        kInfinity, boundaryWeight, seamWeight, out);
}

void MeshReduceToError(GrVertexFormat format, u32 vertexCount, const void* vertices,
                       u32 indexCount, const u16* indices, u32 lockedCount, const u16* locked,
                       const MeshReduceAdjacency& adjacency, float maxCost, float boundaryWeight,
                       float seamWeight, TArray<u16>* out) {
    // The step count is the largest there is, so only maxCost or an empty queue ends the
    // reduction.
    Run(format, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency,
        ~u64(0), maxCost, boundaryWeight, seamWeight, out);
}
