/*
 * Divides one plane into trapezoids between its walls and writes them as chunks, with a graph for
 * locating points and the portals. Build starts from one unbounded trapezoid, has PathBspSplit cut
 * each wall and inserts the pieces in order; it then drops flat trapezoids, floods from the seeds,
 * prunes, attaches portals and writes. Each stage relies on links the earlier ones left, so the
 * order is fixed. Trapezoids, nodes and segments refer to each other by index, and removed
 * trapezoids keep theirs until Write numbers the survivors. Planes share only the window table.
 */
#include "Engine/Path/PathBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Path/PathBsp.h"
#include "Engine/Path/PathData.h"

namespace {

constexpr double kLevel = 0.01;  // y values this close are one height
constexpr double kInf = std::numeric_limits<double>::infinity();
// Marks a missing trapezoid or segment index; as a trapezoid's side it means the side is
// unbounded.
constexpr i32 kNone = -1;
// Neighbours share an edge longer than this.
constexpr double kOverlap = 1e-7;
constexpr u32 kRunLimit = 1024;

struct Pt {
    double x, y;
};

// Exact comparison works because shared vertices are handed on as copies: PathBspSplit returns the
// very coordinates of an earlier wall's end.
bool Equal(Pt a, Pt b) {
    return a.x == b.x && a.y == b.y;
}

// p above q: higher by more than the tolerance, else the larger x; points
// of one x order by y so that no two distinct points tie.
bool Above(Pt p, Pt q) {
    // (5, 1.004) is above (3, 1.0): the heights differ by less than 0.01, so the larger x decides.
    // Level walls get a definite upper end this way.
    const double d = p.y - q.y;
    if (d > kLevel)
        return true;
    if (d < -kLevel)
        return false;
    if (p.x != q.x)
        return p.x > q.x;
    return p.y > q.y;
}

// The descent's test: a point on the vertex's level and x goes above.
bool AboveOrAt(Pt p, Pt v) {
    const double d = p.y - v.y;
    if (d > kLevel)
        return true;
    if (d < -kLevel)
        return false;
    if (p.x != v.x)
        return p.x > v.x;
    return p.y >= v.y;
}

// A trapezoid stores no corner coordinates. They follow from its two side segments and the heights
// of its top and bottom vertices, through Upper and Lower.
struct Trap {
    i32 above[2], below[2];  // west first; a single neighbour in slot 0
    i32 left, right;         // segments, kNone at infinity
    Pt top, bottom;          // the vertices at the upper and lower edge
    // The leaf in m_nodes that leads here. Split and InsertPiece rewrite that node in place when
    // the trapezoid is divided.
    u32 leaf;
    u16 leftPortal, rightPortal;
    // alive ends when a trapezoid is replaced, removed as flat or not reached. chain is set only
    // while InsertPiece replaces it. The last two take a portal away from a side whose wall still
    // carries one.
    u8 alive, reached, chain, noLeftPortal, noRightPortal;
    u32 number;
    i32 replacement;  // of a removed zero-height trapezoid
};

// The values also index byKind in Write, and the root's kind is written out as a byte.
enum : u8 { kSegment = 0, kVertex = 1, kLeaf = 2 };
constexpr u32 kNoNode = ~0u;

// A node begins as a leaf and may later turn into a segment or vertex node at the same index, so
// links from its parents stay valid. Several parents can share one leaf, which makes this a graph
// rather than a tree.
struct Node {
    u8 kind;
    u8 state;  // pruning: 0 unknown, 1 kept, 2 removable
    u32 number;
    u32 child[2];  // segment: negative, positive; vertex: above, below
    i32 seg;
    Pt v;
    i32 trap;
};

struct Portal {
    u16 other, id;
    u8 sides, flags;
    std::vector<i32> list[2];  // side 0: west of the portal; side 1: east of it
    // The portal's run within m_refs: first is where it starts, count how many trapezoids it has.
    u32 count, first;
};

struct PtHash {
    size_t operator()(const Pt& p) const {
        u64 a, b;
        // The hash is taken from the bits of the coordinates, so points that differ in the last
        // digit are separate vertices.
        std::memcpy(&a, &p.x, 8);
        std::memcpy(&b, &p.y, 8);
        return size_t(a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6)));
    }
};
struct PtEq {
    bool operator()(const Pt& a, const Pt& b) const { return Equal(a, b); }
};

// Serves for a single Build call. Its arrays grow during the work, so a reference into m_traps or
// m_nodes must not be used after NewTrap, NewNode or Split; several places copy the element for
// that reason.
class Builder {
public:
    Builder(u32 plane, MsProgress* progress, PathPortalWindows* windows)
        : m_plane(plane), m_progress(progress), m_windows(windows) {}
    // Releases the tree on every early return of Build as well.
    ~Builder() { PathBspDestroy(m_bsp); }

    bool Build(u32 mode, const PathBuildSegment* segments, u32 segmentCount, const PathBuildPortal* portals,
               u32 portalCount, const PathBuildSeed* seeds, u32 seedCount, TArray<u8>* out);

private:
    // Logs only the first failure and keeps m_failed set. The result is false so that callers can
    // return it directly; VertexOf and SetNeighbours drop it and rely on m_failed being checked
    // later.
    bool Fail(const char* what, Pt at) {
        if (!m_failed)
            PathLogPrintf(2, "Path: plane %u: %s near (%g, %g)", m_plane, what, at.x, at.y);
        m_failed = true;
        return false;
    }

    // Geometry.
    double XAt(i32 seg, Pt v, bool left) const {
        if (seg == kNone)
            return left ? -kInf : kInf;
        const PathBuildSegment& s = m_segs[u32(seg)];
        // A level segment has no single x at a height and would divide by almost zero, so the
        // vertex's own x is used.
        if (std::fabs(s.y0 - s.y1) <= kLevel)
            return v.x;
        // The ends are returned exactly so that rounding cannot shift a corner off its vertex.
        if (v.y == s.y0)
            return s.x0;
        if (v.y == s.y1)
            return s.x1;
        // On a wall from (0, 10) to (4, 0), height 5 gives 0 + (-5 / -10) * 4 = 2.
        return s.x0 + (v.y - s.y0) / s.dy * s.dx;
    }
    // Positive means east of the downward segment: for a wall from (0, 10) to (0, 0) and the point
    // (3, 5) the result is 30. Zero lies on its line.
    double Side(i32 seg, Pt p) const {
        const PathBuildSegment& s = m_segs[u32(seg)];
        return (p.y - s.y0) * s.dx - (p.x - s.x0) * s.dy;
    }
    void Upper(const Trap& t, double* l, double* r) const {
        *l = XAt(t.left, t.top, true);
        *r = XAt(t.right, t.top, false);
    }
    void Lower(const Trap& t, double* l, double* r) const {
        *l = XAt(t.left, t.bottom, true);
        *r = XAt(t.right, t.bottom, false);
    }
    // `hi` directly above `lo`: one vertex between them and a shared edge.
    bool Adjacent(const Trap& hi, const Trap& lo, double* west) const {
        if (!Equal(hi.bottom, lo.top))
            return false;
        double a0, a1, b0, b1;
        Lower(hi, &a0, &a1);
        Upper(lo, &b0, &b1);
        // The shared edge is the overlap of the two spans: 0 to 10 above and 6 to 20 below share 6
        // to 10. Its west end lets SetNeighbours put two neighbours in order. Spans that merely
        // touch in a point are not neighbours.
        const double l = std::max(a0, b0), r = std::min(a1, b1);
        *west = l;
        return r - l > kOverlap;
    }

    // Structure.
    i32 NewTrap(i32 left, i32 right, Pt top, Pt bottom) {
        Trap t = {};
        t.above[0] = t.above[1] = t.below[0] = t.below[1] = kNone;
        t.left = left;
        t.right = right;
        t.top = top;
        t.bottom = bottom;
        t.alive = 1;
        t.replacement = kNone;
        t.leftPortal = t.rightPortal = PATH_NO_PORTAL;
        // The index is taken before the push so that trapezoid and leaf can name each other.
        const i32 index = i32(m_traps.Count());
        t.leaf = NewNode(kLeaf);
        m_nodes[t.leaf].trap = index;
        m_traps.Push(t);
        return index;
    }
    u32 NewNode(u8 kind) {
        Node n = {};
        n.kind = kind;
        n.child[0] = n.child[1] = kNoNode;
        n.seg = kNone;
        n.trap = kNone;
        return m_nodes.Push(n) - 1;
    }
    // Every point a node names was added while building; a missing one
    // fails the plane rather than write a wrong reference.
    u32 VertexOf(Pt p) {
        auto found = m_vertexIndex.find(p);
        if (found != m_vertexIndex.end())
            return found->second;
        Fail("a node names an unknown vertex", p);
        return 0;
    }
    // Equal points share one entry. The index is the order of first use and also the vertex's
    // place in the written chunk.
    u32 AddVertex(Pt p) {
        auto found = m_vertexIndex.find(p);
        if (found != m_vertexIndex.end())
            return found->second;
        const u32 i = u32(m_vertices.Count());
        m_vertexIndex.emplace(p, i);
        m_vertices.Push(p);
        return i;
    }
    // Keeps slot 0 filled first and removes duplicates: replacing 3 by 7 in {3, 7} gives {7,
    // none}, and replacing 3 by none in it gives {7, none} too.
    static void Replace(i32 slots[2], i32 from, i32 to) {
        for (u32 k = 0; k < 2; ++k) {
            if (slots[k] == from)
                slots[k] = to;
        }
        if (slots[0] == slots[1])
            slots[1] = kNone;
        if (slots[0] == kNone) {
            slots[0] = slots[1];
            slots[1] = kNone;
        }
    }

    i32 Locate(Pt p) const;
    i32 NextBelow(i32 t, i32 piece) const;
    i32 NextAbove(i32 t, i32 piece) const;
    i32 Split(i32 t, Pt v);
    void SetNeighbours(i32 t, bool up, const i32* candidates, u32 count);
    bool InsertPiece(i32 piece);
    void RemoveFlat();
    bool FloodAndPrune(const PathBuildSeed* seeds, u32 seedCount, const TArray<i32>& starts);
    bool AttachPortals(const PathBuildPortal* portals, u32 portalCount);
    bool ClipToWindows();
    void Write(u32 mode, const PathBuildSeed* seeds, u32 seedCount, TArray<u8>* out);

    u32 m_plane;
    MsProgress* m_progress;
    // May be null. Holds windows left by planes built before this one, and AttachPortals adds this
    // plane's own.
    PathPortalWindows* m_windows;
    PathBsp* m_bsp = nullptr;
    bool m_failed = false;
    // Trap sides and segment nodes index this list, not the caller's walls.
    TArray<PathBuildSegment> m_segs;  // the pieces
    TArray<Trap> m_traps;             // in creation order
    TArray<Node> m_nodes;
    // Stays fixed once Build has set it, since the node at the root is rewritten in place.
    u32 m_root = 0;
    TArray<Pt> m_vertices;
    std::unordered_map<Pt, u32, PtHash, PtEq> m_vertexIndex;
    std::vector<Portal> m_portals;
    // The trapezoid runs of all portals, one after another.
    TArray<i32> m_refs;
    TArray<i32> m_chain;
};

i32 Builder::Locate(Pt p) const {
    u32 n = m_root;
    // The step limit ends the descent even if the links should form a loop. Build locates its
    // seeds before RemoveFlat, while each inner node still has both children.
    for (u32 steps = 0; n != kNoNode && steps <= m_nodes.Count(); ++steps) {
        const Node& node = m_nodes[n];
        if (node.kind == kLeaf)
            return node.trap;
        if (node.kind == kVertex)
            n = node.child[AboveOrAt(p, node.v) ? PATH_CHILD_ABOVE : PATH_CHILD_BELOW];
        else
            n = node.child[Side(node.seg, p) > 0 ? PATH_CHILD_POSITIVE : PATH_CHILD_NEGATIVE];
    }
    return kNone;
}

// Of two neighbours across the vertex w, the one the piece runs into: by
// where the piece meets w's height, or, through w itself, by the side of
// the piece's far end against the dividing segment.
i32 Builder::NextBelow(i32 t, i32 piece) const {
    const Trap& T = m_traps[u32(t)];
    if (T.below[1] == kNone)
        return T.below[0];
    const Pt w = T.bottom;
    const PathBuildSegment& s = m_segs[u32(piece)];
    // The slack grows with the coordinate, as rounding error does: at x = 999 it is 1e-6.
    const double tiny = 1e-9 * (1.0 + std::fabs(w.x));
    // A level piece has no useful x at w's height, so it goes straight to the side test.
    if (std::fabs(s.y0 - s.y1) > kLevel) {
        const double xp = XAt(piece, w, true);
        if (xp < w.x - tiny)
            return T.below[0];
        if (xp > w.x + tiny)
            return T.below[1];
    }
    // The west neighbour's right side is the segment that separates the two.
    const i32 divide = m_traps[u32(T.below[0])].right;
    if (divide == kNone)
        return T.below[0];
    return Side(divide, {s.x1, s.y1}) > 0 ? T.below[1] : T.below[0];
}

// The mirror of NextBelow: it looks across the top vertex and decides by the piece's upper end,
// since the walk goes upwards.
i32 Builder::NextAbove(i32 t, i32 piece) const {
    const Trap& T = m_traps[u32(t)];
    if (T.above[1] == kNone)
        return T.above[0];
    const Pt w = T.top;
    const PathBuildSegment& s = m_segs[u32(piece)];
    const double tiny = 1e-9 * (1.0 + std::fabs(w.x));
    if (std::fabs(s.y0 - s.y1) > kLevel) {
        const double xp = XAt(piece, w, true);
        if (xp < w.x - tiny)
            return T.above[0];
        if (xp > w.x + tiny)
            return T.above[1];
    }
    const i32 divide = m_traps[u32(T.above[0])].right;
    if (divide == kNone)
        return T.above[0];
    return Side(divide, {s.x0, s.y0}) > 0 ? T.above[1] : T.above[0];
}

// T keeps its upper part; the new lower part starts at v. T's leaf becomes
// a vertex node over the two parts' leaves.
i32 Builder::Split(i32 t, Pt v) {
    AddVertex(v);
    // A copy, because NewTrap may move the array. The reference to the new part is taken only
    // after that call.
    const Trap old = m_traps[u32(t)];
    const i32 low = NewTrap(old.left, old.right, v, old.bottom);
    Trap& lo = m_traps[u32(low)];
    lo.below[0] = old.below[0];
    lo.below[1] = old.below[1];
    lo.above[0] = t;
    lo.noLeftPortal = old.noLeftPortal;
    lo.noRightPortal = old.noRightPortal;
    // Neighbours below must now point at the lower part. Those above need no change because the
    // upper part keeps index t.
    for (i32 b : old.below) {
        if (b != kNone)
            Replace(m_traps[u32(b)].above, t, low);
    }
    Trap& hi = m_traps[u32(t)];
    hi.bottom = v;
    hi.below[0] = low;
    hi.below[1] = kNone;
    const u32 vertex = old.leaf;
    // The new leaf is made before the reference to the old one is taken, as NewNode can move the
    // nodes.
    hi.leaf = NewNode(kLeaf);
    m_nodes[hi.leaf].trap = t;
    Node& n = m_nodes[vertex];
    n.kind = kVertex;
    n.trap = kNone;
    n.v = v;
    n.child[PATH_CHILD_ABOVE] = hi.leaf;
    n.child[PATH_CHILD_BELOW] = m_traps[u32(low)].leaf;
    return low;
}

// The neighbours of t on one side, from the candidates that touch it there.
void Builder::SetNeighbours(i32 t, bool up, const i32* candidates, u32 count) {
    i32 found[2] = {kNone, kNone};
    double west[2] = {0, 0};
    u32 n = 0;
    for (u32 i = 0; i < count; ++i) {
        const i32 c = candidates[i];
        // Trapezoids in the chain are about to be replaced, so they must not be linked again even
        // though they are still alive.
        if (c == kNone || c == t || !m_traps[u32(c)].alive || m_traps[u32(c)].chain)
            continue;
        // The same part can be offered twice, for example when it was merged over several links of
        // the chain.
        if ((n > 0 && found[0] == c) || (n > 1 && found[1] == c))
            continue;
        double w = 0;
        const bool touch =
            up ? Adjacent(m_traps[u32(c)], m_traps[u32(t)], &w) : Adjacent(m_traps[u32(t)], m_traps[u32(c)], &w);
        if (!touch)
            continue;
        // There are only two slots. A third neighbour means the structure is inconsistent, and the
        // plane fails instead of losing a link.
        if (n == 2) {
            Fail("more than two neighbours", m_traps[u32(t)].top);
            continue;
        }
        found[n] = c;
        west[n] = w;
        ++n;
    }
    if (n == 2 && west[1] < west[0]) {
        std::swap(found[0], found[1]);
    }
    // Both slots are overwritten, so the candidates must include any old neighbour that is to
    // stay.
    i32* slots = up ? m_traps[u32(t)].above : m_traps[u32(t)].below;
    slots[0] = found[0];
    slots[1] = found[1];
}

bool Builder::InsertPiece(i32 piece) {
    const PathBuildSegment& s = m_segs[u32(piece)];
    const Pt u = {s.x0, s.y0}, l = {s.x1, s.y1};
    AddVertex(u);
    AddVertex(l);
    // Bounds the two walks below by the number of trapezoids, so that inconsistent links end in a
    // failure and not in an endless loop.
    const u32 limit = m_traps.Count() + 2;

    // 1. The trapezoid below u that the piece starts in.
    i32 top = Locate({u.x + 0.1 * (l.x - u.x), u.y + 0.1 * (l.y - u.y)});
    // The probe lies a tenth of the way down the piece because u itself may be shared by several
    // walls and would be ambiguous. For a piece from y 100 to 0 it is at y 90. From there the walk
    // climbs until the trapezoid's top is no longer below u.
    for (u32 steps = 0; top != kNone && Above(u, m_traps[u32(top)].top); ++steps) {
        if (steps > limit)
            return Fail("the walk up does not end", u);
        top = NextAbove(top, piece);
    }
    if (top == kNone || !Above(u, m_traps[u32(top)].bottom))
        return Fail("the upper end of a wall has no trapezoid", u);
    // Split returns the lower part, which begins at u. If u is already the top vertex, nothing
    // needs cutting.
    if (!Equal(m_traps[u32(top)].top, u))
        top = Split(top, u);

    // 2. The one above l that it ends in.
    i32 bottom = Locate({l.x - 0.1 * (l.x - u.x), l.y - 0.1 * (l.y - u.y)});
    // Located only after the split at u, so that a piece lying inside one trapezoid finds the
    // lower part. Below, Split leaves the upper part at index bottom, and that part now ends at l.
    for (u32 steps = 0; bottom != kNone && Above(m_traps[u32(bottom)].bottom, l); ++steps) {
        if (steps > limit)
            return Fail("the walk down does not end", l);
        bottom = NextBelow(bottom, piece);
    }
    if (bottom == kNone || !Above(m_traps[u32(bottom)].top, l))
        return Fail("the lower end of a wall has no trapezoid", l);
    if (!Equal(m_traps[u32(bottom)].bottom, l))
        Split(bottom, l);

    // 3. Every trapezoid the piece crosses, from the top down.
    m_chain.Truncate(0);
    for (i32 t = top;;) {
        if (t == kNone || m_chain.Count() > m_traps.Count())
            return Fail("a wall leaves the trapezoids", u);
        if (m_traps[u32(t)].chain)
            return Fail("a wall crosses a trapezoid twice", u);
        m_traps[u32(t)].chain = 1;
        m_chain.Push(t);
        // The second step made sure that some trapezoid ends exactly at l, and that is the regular
        // way out of this loop.
        if (Equal(m_traps[u32(t)].bottom, l))
            break;
        if (!Above(m_traps[u32(t)].bottom, l))
            return Fail("a wall passes its lower end", l);
        t = NextBelow(t, piece);
    }

    // 4. Left and right parts; parts with the same sides merge down the chain.
    const u32 k = m_chain.Count();
    TArray<i32> left, right;
    left.SetCount(k);
    right.SetCount(k);
    for (u32 i = 0; i < k; ++i) {
        // Copied because the NewTrap calls below can move the array.
        const Trap T = m_traps[u32(m_chain[i])];
        bool mergeL = false, mergeR = false;
        if (i > 0) {
            const Trap& P = m_traps[u32(m_chain[i - 1])];
            mergeL = P.left == T.left;
            mergeR = P.right == T.right;
            // When both sides go on unchanged, the vertex between the two links decides. If it
            // lies east of the piece, it bounds only the right part, so the left part grows and a
            // new right part begins; if not, the reverse.
            if (mergeL && mergeR) {
                const bool east = Side(piece, P.bottom) > 0;
                mergeL = east;
                mergeR = !east;
            }
        }
        if (mergeL) {
            // Merging moves the part's lower edge down and keeps its index, top vertex and leaf.
            left[i] = left[i - 1];
            m_traps[u32(left[i])].bottom = T.bottom;
        } else {
            left[i] = NewTrap(T.left, piece, T.top, T.bottom);
        }
        if (mergeR) {
            right[i] = right[i - 1];
            m_traps[u32(right[i])].bottom = T.bottom;
        } else {
            right[i] = NewTrap(piece, T.right, T.top, T.bottom);
        }
        // Portal clipping of an earlier wall stays with its parts.
        m_traps[u32(left[i])].noLeftPortal = T.noLeftPortal;
        m_traps[u32(right[i])].noRightPortal = T.noRightPortal;
        // The old leaf becomes a segment node over the two parts. A merged part is reached from
        // several such nodes through its single leaf.
        Node& n = m_nodes[T.leaf];
        n.kind = kSegment;
        n.trap = kNone;
        n.seg = piece;
        n.child[PATH_CHILD_NEGATIVE] = m_traps[u32(left[i])].leaf;
        n.child[PATH_CHILD_POSITIVE] = m_traps[u32(right[i])].leaf;
    }

    // 5. Neighbours of the new parts and of the old neighbours around them.
    for (u32 i = 0; i < k; ++i) {
        const Trap& T = m_traps[u32(m_chain[i])];
        for (i32 part : {left[i], right[i]}) {
            // Upper neighbours are looked for only at the link where the part begins, and lower
            // ones only where it ends. The links in between lie inside a merged part.
            if (i == 0 || (part != left[i - 1] && part != right[i - 1])) {
                i32 c[4] = {T.above[0], T.above[1], kNone, kNone};
                // The parts of the previous link can touch this one across the vertex, so they are
                // candidates beside the old neighbours.
                if (i > 0) {
                    c[2] = left[i - 1];
                    c[3] = right[i - 1];
                }
                SetNeighbours(part, true, c, 4);
            }
            if (i + 1 == k || (part != left[i + 1] && part != right[i + 1])) {
                i32 c[4] = {T.below[0], T.below[1], kNone, kNone};
                if (i + 1 < k) {
                    c[2] = left[i + 1];
                    c[3] = right[i + 1];
                }
                SetNeighbours(part, false, c, 4);
            }
        }
    }
    // Trapezoids outside the chain still point at the replaced ones. Their slots are rebuilt from
    // what they hold plus the new parts; one that borders several links is visited for each and
    // collects its neighbours step by step.
    for (u32 i = 0; i < k; ++i) {
        const Trap T = m_traps[u32(m_chain[i])];
        for (u32 side = 0; side < 2; ++side) {
            for (i32 o : side ? T.below : T.above) {
                if (o == kNone || m_traps[u32(o)].chain)
                    continue;
                Trap& O = m_traps[u32(o)];
                const i32* slots = side ? O.above : O.below;
                const i32 c[4] = {slots[0], slots[1], left[i], right[i]};
                SetNeighbours(o, side == 1, c, 4);
            }
        }
    }
    // Cleared only now because SetNeighbours used the chain marks to filter out the old
    // trapezoids.
    for (i32 t : m_chain) {
        m_traps[u32(t)].alive = 0;
        m_traps[u32(t)].chain = 0;
    }
    // SetNeighbours reports trouble only through m_failed.
    return !m_failed;
}

// Zero-height trapezoids with one neighbour on each side go; the graph
// leads past them.
void Builder::RemoveFlat() {
    auto flat = [&](i32 t) {
        if (t == kNone)
            return false;
        const Trap& T = m_traps[u32(t)];
        // A second neighbour on either side would leave no single trapezoid to link through to, so
        // such a one stays.
        if (!T.alive || T.above[1] != kNone || T.below[1] != kNone)
            return false;
        if (!(std::fabs(T.top.y - T.bottom.y) <= kLevel))
            return false;
        // A flat trapezoid beside a portal wall also stays.
        for (i32 seg : {T.left, T.right}) {
            if (seg != kNone && m_segs[u32(seg)].portal >= 0)
                return false;
        }
        return true;
    };
    // The choice is made for all trapezoids beforehand, so that relinking one cannot change the
    // verdict on the next.
    TArray<u8> isFlat;
    isFlat.SetCount(m_traps.Count());
    bool any = false;
    for (u32 i = 0; i < m_traps.Count(); ++i) {
        isFlat[i] = flat(i32(i)) ? 1 : 0;
        any |= isFlat[i] != 0;
    }
    if (!any)
        return;
    auto leafOf = [&](u32 node) -> i32 {
        if (node == kNoNode || m_nodes[node].kind != kLeaf)
            return kNone;
        return m_nodes[node].trap;
    };
    for (Node& n : m_nodes) {
        if (n.kind == kLeaf)
            continue;
        for (u32 c = 0; c < 2; ++c) {
            i32 t = leafOf(n.child[c]);
            if (t == kNone || !isFlat[u32(t)])
                continue;
            // A side test gives no direction to go up or down from a flat trapezoid, so the link
            // is simply cut.
            if (n.kind == kSegment) {
                n.child[c] = kNoNode;
                continue;
            }
            // Above: follow the neighbours below; below: those above.
            for (u32 steps = 0; t != kNone && isFlat[u32(t)] && steps <= m_traps.Count(); ++steps)
                t = c == PATH_CHILD_ABOVE ? m_traps[u32(t)].below[0] : m_traps[u32(t)].above[0];
            n.child[c] = t == kNone || isFlat[u32(t)] ? kNoNode : m_traps[u32(t)].leaf;
        }
    }
    // Where a seed that lands on a removed trapezoid floods from.
    for (u32 i = 0; i < m_traps.Count(); ++i) {
        if (!isFlat[i])
            continue;
        // Looks downwards first, then upwards. This and the graph changes above follow the
        // original links, so both must come before the unlinking below.
        i32 t = i32(i);
        for (u32 dir = 0; dir < 2 && (t == kNone || isFlat[u32(t)]); ++dir) {
            t = i32(i);
            for (u32 steps = 0; t != kNone && isFlat[u32(t)] && steps <= m_traps.Count(); ++steps)
                t = dir == 0 ? m_traps[u32(t)].below[0] : m_traps[u32(t)].above[0];
        }
        m_traps[i].replacement = t != kNone && !isFlat[u32(t)] ? t : kNone;
    }
    for (u32 i = 0; i < m_traps.Count(); ++i) {
        if (!isFlat[i])
            continue;
        Trap& Z = m_traps[i];
        // The neighbours on both sides are joined: with A above Z and B below it, A's lower slot
        // becomes B and B's upper slot becomes A. A stack of flat ones collapses in the same way,
        // one after another.
        const i32 a = Z.above[0], b = Z.below[0];
        if (a != kNone)
            Replace(m_traps[u32(a)].below, i32(i), b);
        if (b != kNone)
            Replace(m_traps[u32(b)].above, i32(i), a);
        Z.alive = 0;
    }
}

bool Builder::FloodAndPrune(const PathBuildSeed* seeds, u32 seedCount, const TArray<i32>& starts) {
    TArray<i32> stack;
    for (u32 i = 0; i < seedCount; ++i) {
        // starts runs parallel to seeds. A seed that found no trapezoid, or whose flat one has no
        // replacement, is passed over.
        i32 t = starts[i];
        if (t != kNone && !m_traps[u32(t)].alive)
            t = m_traps[u32(t)].replacement;
        if (t == kNone || !m_traps[u32(t)].alive)
            continue;
        stack.Push(t);
        while (stack.Count()) {
            Trap& T = m_traps[u32(stack.Pop())];
            // The marks are shared by all seeds, so a second seed in the same area adds nothing.
            // The flood moves only up and down through the neighbour slots; the sides are walls.
            if (T.reached)
                continue;
            T.reached = 1;
            for (i32 n : {T.above[0], T.above[1], T.below[0], T.below[1]}) {
                if (n != kNone && !m_traps[u32(n)].reached)
                    stack.Push(n);
            }
        }
    }
    if (m_progress)
        MsProgressSet(m_progress, 0.9f);

    // Pruning, children before parents.
    TArray<u32> nodes;
    nodes.Push(m_root);
    while (nodes.Count()) {
        const u32 i = nodes.Last();
        Node& n = m_nodes[i];
        // A shared node can be on the stack more than once, so a settled one is just taken off.
        if (n.state) {
            nodes.Pop();
            continue;
        }
        if (n.kind == kLeaf) {
            const Trap& T = m_traps[u32(n.trap)];
            n.state = T.alive && T.reached ? 1 : 2;
            nodes.Pop();
            continue;
        }
        // The node stays on the stack while children are unsettled and is judged when it comes to
        // the top again.
        bool pending = false;
        for (u32 c : n.child) {
            if (c != kNoNode && !m_nodes[c].state) {
                nodes.Push(c);
                pending = true;
            }
        }
        if (pending)
            continue;
        bool keep = false;
        // Taken by reference: links to removable children are cut here. A node with one remaining
        // child is kept, and the cut side leads nowhere.
        for (u32& c : n.child) {
            if (c == kNoNode)
                continue;
            if (m_nodes[c].state == 2)
                c = kNoNode;
            else
                keep = true;
        }
        n.state = keep ? 1 : 2;
        nodes.Pop();
    }
    // The flood took in the neighbours of what it reached, so no slot of a survivor names a
    // trapezoid dropped here.
    for (Trap& T : m_traps) {
        if (!T.reached)
            T.alive = 0;
    }
    // A removable root means that no leaf survived. That is also the result when there are no
    // seeds.
    if (m_nodes[m_root].state != 1) {
        const Pt at = seedCount ? Pt{seeds[0].x, seeds[0].y} : Pt{0, 0};
        PathLogPrintf(2, "Path: plane %u: the seeds reach no walkable area near (%g, %g)", m_plane, at.x, at.y);
        m_failed = true;
        return false;
    }
    return true;
}

// Bridge planes reach their ground only where the ground's portal run is.
bool Builder::ClipToWindows() {
    // The count is read anew each time because Split appends trapezoids, and the lower parts it
    // makes have to be checked in their turn.
    for (u32 i = 0; i < m_traps.Count(); ++i) {
        for (u32 side = 0; side < 2; ++side) {
            Trap& T = m_traps[i];
            const i32 seg = side ? T.right : T.left;
            if (!T.alive || seg == kNone || m_segs[u32(seg)].portal < 0 ||
                (side ? T.noRightPortal : T.noLeftPortal))
                continue;
            const Portal& p = m_portals[u32(m_segs[u32(seg)].portal)];
            // Built like the key the other plane stored, with that plane's number in the high
            // half: portal id 5 towards plane 0 looks up key 5. Without such a window the portal
            // is left alone, so the plane that records it has to be built first.
            const u32 key = u32(p.other) << 16 | p.id;
            const PathPortalWindow* w =
                m_windows
                    ? m_windows->Find(HashDword(key), [key](const PathPortalWindow* e) { return e->key == key; })
                    : nullptr;
            if (!w)
                continue;
            auto lose = [&](i32 t) { (side ? m_traps[u32(t)].noRightPortal : m_traps[u32(t)].noLeftPortal) = 1; };
            // Wholly above or below the window, with the tolerance: the side becomes a plain wall.
            if (T.bottom.y >= w->top - kLevel || T.top.y <= w->bottom + kLevel) {
                lose(i32(i));
                continue;
            }
            if (T.top.y > w->top + kLevel) {
                // The part above the window loses the portal; the rest is
                // looked at again on the next pass.
                const Pt v = {XAt(seg, {0, w->top}, side == 0), w->top};
                // For a window topped at 50, a trapezoid from 80 to 20 becomes 80 to 50 without
                // the portal and a new one from 50 to 20 that still has it. T must not be used
                // after this call.
                Split(i32(i), v);
                lose(i32(i));
                continue;
            }
            if (T.bottom.y < w->bottom - kLevel) {
                const Pt v = {XAt(seg, {0, w->bottom}, side == 0), w->bottom};
                // Here the upper part lies inside the window and keeps its portal; only the
                // returned lower part loses it.
                const i32 low = Split(i32(i), v);
                lose(low);
            }
        }
    }
    return true;
}

bool Builder::AttachPortals(const PathBuildPortal* portals, u32 portalCount) {
    for (u32 i = 0; i < portalCount; ++i) {
        Portal p;
        p.other = portals[i].otherPlane;
        p.id = portals[i].id;
        p.sides = portals[i].sides;
        p.flags = portals[i].sides;
        p.count = p.first = 0;
        m_portals.push_back(std::move(p));
    }
    // Must come before ClipToWindows, which indexes m_portals with these numbers.
    for (const PathBuildSegment& s : m_segs) {
        if (s.portal >= 0 && u32(s.portal) >= portalCount)
            return Fail("a wall names a portal the plane does not have", {s.x0, s.y0});
    }
    // Plane 0 is the ground and is not clipped.
    if (m_plane != 0)
        ClipToWindows();

    for (u32 i = 0; i < m_traps.Count(); ++i) {
        Trap& T = m_traps[i];
        if (!T.alive)
            continue;
        // A trapezoid whose left side is the portal lies east of it, hence list 1; in the same way
        // a right side means list 0.
        if (T.left != kNone && m_segs[u32(T.left)].portal >= 0 && !T.noLeftPortal) {
            T.leftPortal = u16(m_segs[u32(T.left)].portal);
            m_portals[T.leftPortal].list[1].push_back(i32(i));
        }
        if (T.right != kNone && m_segs[u32(T.right)].portal >= 0 && !T.noRightPortal) {
            T.rightPortal = u16(m_segs[u32(T.right)].portal);
            m_portals[T.rightPortal].list[0].push_back(i32(i));
        }
    }

    // Open on both sides: within the plane, one portal per side.
    for (u32 i = 0; i < portalCount; ++i) {
        if (m_portals[i].list[0].empty() || m_portals[i].list[1].empty())
            continue;
        // Only a portal that stays within its plane may have trapezoids on both sides. One leading
        // to another plane fails here.
        if (m_portals[i].other != m_plane) {
            const Trap& T = m_traps[u32(m_portals[i].list[0][0])];
            double xl, xr;
            Upper(T, &xl, &xr);
            PathLogPrintf(2, "Failure: Dual-sided portal singleton at (%f, %f)", xl, T.top.y);
            m_failed = true;
            return false;
        }
        // The new index must stay below the value that stands for no portal.
        if (m_portals.size() >= PATH_NO_PORTAL)
            return Fail("too many portals", {0, 0});
        Portal copy;
        copy.other = m_portals[i].other;
        copy.id = m_portals[i].id;
        copy.sides = copy.flags = m_portals[i].sides;
        copy.count = copy.first = 0;
        // The east side moves to a new portal at the end, and the west side stays with the old
        // one. The loop runs to portalCount, so these additions are not looked at again.
        copy.list[1] = std::move(m_portals[i].list[1]);
        m_portals[i].list[1].clear();
        const u16 index = u16(m_portals.size());
        for (i32 t : copy.list[1])
            m_traps[u32(t)].leftPortal = index;
        // With sides at 1 only the west is open, so the copy is closed; with 2 the original is
        // closed; with 3 neither is.
        const u8 sides = m_portals[i].sides & 3;
        // Side bit 1 opens the west side, bit 2 the east side.
        if (sides == 1)
            copy.flags |= PATH_PORTAL_CLOSED;
        else if (sides == 2)
            m_portals[i].flags |= PATH_PORTAL_CLOSED;
        m_portals.push_back(std::move(copy));
    }

    // One run of trapezoids per portal, top down; other planes learn its window.
    for (u32 i = 0; i < m_portals.size(); ++i) {
        Portal& p = m_portals[i];
        // After the split above at most one list has entries. A portal with none keeps a count of
        // 0.
        const u32 side = p.list[0].empty() ? 1 : 0;
        std::vector<i32>& list = p.list[side];
        p.first = m_refs.Count();
        p.count = 0;
        if (list.empty())
            continue;
        std::sort(list.begin(), list.end(), [&](i32 a, i32 b) {
            const Trap& A = m_traps[u32(a)];
            const Trap& B = m_traps[u32(b)];
            if (A.top.y != B.top.y)
                return A.top.y > B.top.y;
            return A.top.x > B.top.x;
        });
        // The run ends at the first gap: trapezoids from 30 to 20, 20 to 12 and 8 to 0 give a run
        // of two.
        u32 n = 1;
        while (n < list.size() &&
               std::fabs(m_traps[u32(list[n])].top.y - m_traps[u32(list[n - 1])].bottom.y) <= kLevel)
            ++n;
        if (n >= kRunLimit)
            return Fail("a portal touches too many trapezoids", m_traps[u32(list[0])].top);
        for (u32 k = 0; k < n; ++k)
            m_refs.Push(list[k]);
        p.count = n;
        if (p.other != m_plane && m_windows) {
            const Trap& first = m_traps[u32(list[0])];
            const Trap& last = m_traps[u32(list[n - 1])];
            auto* w = new (MEMALLOC(sizeof(PathPortalWindow), MEM_FLAG_ZERO)) PathPortalWindow;
            // This plane's number goes into the high half, which is where ClipToWindows of the
            // other plane expects it.
            w->key = u32(p.id) | m_plane << 16;
            w->top = first.top.y;
            w->bottom = last.bottom.y;
            w->xTop = XAt(side ? first.left : first.right, first.top, side == 1);
            w->xBottom = XAt(side ? last.left : last.right, last.bottom, side == 1);
            m_windows->Add(w, HashDword(w->key));
        }
    }
    // Start and count of a run are written as 16-bit values.
    if (m_refs.Count() > 0xFFFF)
        return Fail("the portals touch too many trapezoids", {0, 0});
    return true;
}

template <class T>
void Put(TArray<u8>* out, const T& v) {
    // Values go out as raw bytes, so the layout of the PathFile structs is the layout of the
    // chunks.
    const u32 at = out->Count();
    out->SetCount(at + u32(sizeof(T)));
    MemCopy(out->Ptr() + at, &v, u32(sizeof(T)));
}

void Builder::Write(u32 mode, const PathBuildSeed* seeds, u32 seedCount, TArray<u8>* out) {
    // Trapezoids in creation order.
    TArray<i32> traps;
    // Numbers close the gaps left by removed trapezoids. They must be assigned before anything
    // that refers to a trapezoid is written.
    for (u32 i = 0; i < m_traps.Count(); ++i) {
        if (m_traps[i].alive) {
            m_traps[i].number = traps.Count();
            traps.Push(i32(i));
        }
    }
    // Nodes depth first from the root, each numbered once.
    TArray<u32> byKind[3];
    TArray<u32> stack;
    for (Node& n : m_nodes)
        n.number = kNoNode;
    stack.Push(m_root);
    while (stack.Count()) {
        const u32 i = stack.Pop();
        Node& n = m_nodes[i];
        if (n.number != kNoNode)
            continue;
        // Each kind is counted separately. The root comes first, so it is number 0 of its kind,
        // and the kind alone is enough to find it.
        n.number = byKind[n.kind].Push(i) - 1;
        if (n.kind == kLeaf)
            continue;
        for (u32 c : {n.child[0], n.child[1]}) {
            if (c != kNoNode && m_nodes[c].number == kNoNode)
                stack.Push(c);
        }
    }
    // Kinds are told apart by ranges: segment nodes count from 0, vertex nodes from
    // PATH_REF_VERTEX and leaves from PATH_REF_LEAF. The third vertex node is PATH_REF_VERTEX + 2.
    auto ref = [&](u32 c) -> u32 {
        if (c == kNoNode)
            return PATH_REF_NONE;
        const Node& n = m_nodes[c];
        return n.kind == kSegment  ? n.number
               : n.kind == kVertex ? PATH_REF_VERTEX + n.number
                                   : PATH_REF_LEAF + n.number;
    };

    const PathFileCounts counts = {seedCount,         m_vertices.Count(), traps.Count(),         byKind[0].Count(),
                                   byKind[1].Count(), byKind[2].Count(),  u32(m_portals.size()), m_refs.Count()};
    MsChunkBegin(mode, PATH_CHUNK_COUNTS, sizeof counts, nullptr, out);
    Put(out, counts);
    MsChunkBegin(mode, PATH_CHUNK_SEEDS, seedCount * 8, nullptr, out);
    for (u32 i = 0; i < seedCount; ++i)
        Put(out, Vec2{float(seeds[i].x), float(seeds[i].y)});
    MsChunkBegin(mode, PATH_CHUNK_VERTICES, m_vertices.Count() * 8, nullptr, out);
    for (const Pt& p : m_vertices)
        Put(out, Vec2{float(p.x), float(p.y)});

    MsChunkBegin(mode, PATH_CHUNK_TRAPEZOIDS, traps.Count() * u32(sizeof(PathFileTrapezoid)), nullptr, out);
    bool infinite = false;
    for (i32 t : traps) {
        const Trap& T = m_traps[u32(t)];
        PathFileTrapezoid f;
        for (u32 k = 0; k < 2; ++k) {
            f.above[k] = T.above[k] == kNone ? -1 : i32(m_traps[u32(T.above[k])].number);
            f.below[k] = T.below[k] == kNone ? -1 : i32(m_traps[u32(T.below[k])].number);
        }
        f.leftPortal = T.leftPortal;
        f.rightPortal = T.rightPortal;
        double ul, ur, ll, lr;
        Upper(T, &ul, &ur);
        Lower(T, &ll, &lr);
        // Within the height tolerance a top vertex can lie slightly lower than the bottom one.
        // With 5.000 over 5.004 the upper height is written as 5.004, so the height is not
        // negative; the right ends below are kept from lying west of the left ones.
        const double uy = std::max(T.top.y, T.bottom.y);
        ur = std::max(ur, ul);
        lr = std::max(lr, ll);
        f.upperY = float(uy);
        f.lowerY = float(T.bottom.y);
        f.upperXLeft = float(ul);
        f.upperXRight = float(ur);
        f.lowerXLeft = float(ll);
        f.lowerXRight = float(lr);
        // A flood that leaves the walls reaches trapezoids without bounds, which shows here. The
        // limit also keeps the values within the range of a float. Writing goes on, but Build then
        // returns false.
        for (double v : {uy, T.bottom.y, ul, ur, ll, lr}) {
            if (!std::isfinite(v) || std::fabs(v) > 3.0e38)
                infinite = true;
        }
        Put(out, f);
    }
    if (infinite) {
        PathLogPrintf(2, "Failure: Infinite trapezoid bounds");
        m_failed = true;
    }

    const u8 rootKind = m_nodes[m_root].kind;
    MsChunkBegin(mode, PATH_CHUNK_ROOT, 1, nullptr, out);
    Put(out, rootKind);
    MsChunkBegin(mode, PATH_CHUNK_SEGMENT_NODES, byKind[0].Count() * 16, nullptr, out);
    for (u32 i : byKind[0]) {
        const Node& n = m_nodes[i];
        const PathBuildSegment& s = m_segs[u32(n.seg)];
        // Segment nodes name their ends by vertex number; InsertPiece added both ends before the
        // node was made.
        const PathFileSegmentNode f = {VertexOf({s.x0, s.y0}), VertexOf({s.x1, s.y1}),
                                       ref(n.child[PATH_CHILD_NEGATIVE]), ref(n.child[PATH_CHILD_POSITIVE])};
        Put(out, f);
    }
    MsChunkBegin(mode, PATH_CHUNK_VERTEX_NODES, byKind[1].Count() * 12, nullptr, out);
    for (u32 i : byKind[1]) {
        const Node& n = m_nodes[i];
        const PathFileVertexNode f = {VertexOf(n.v), ref(n.child[PATH_CHILD_ABOVE]),
                                      ref(n.child[PATH_CHILD_BELOW])};
        Put(out, f);
    }
    MsChunkBegin(mode, PATH_CHUNK_LEAVES, byKind[2].Count() * 4, nullptr, out);
    for (u32 i : byKind[2])
        Put(out, m_traps[u32(m_nodes[i].trap)].number);
    // A portal's first and count select a stretch of this list.
    MsChunkBegin(mode, PATH_CHUNK_REFERENCES, m_refs.Count() * 4, nullptr, out);
    for (i32 t : m_refs)
        Put(out, m_traps[u32(t)].number);
    MsChunkBegin(mode, PATH_CHUNK_PORTALS, u32(m_portals.size()) * u32(sizeof(PathFilePortal)), nullptr, out);
    for (const Portal& p : m_portals) {
        const PathFilePortal f = {u16(p.count), u16(p.first), p.other, p.id, p.flags};
        Put(out, f);
    }
}

bool Builder::Build(u32 mode, const PathBuildSegment* segments, u32 segmentCount, const PathBuildPortal* portals,
                    u32 portalCount, const PathBuildSeed* seeds, u32 seedCount, TArray<u8>* out) {
    const Pt inf = {0, kInf}, ninf = {0, -kInf};
    m_root = 0;
    // The first trapezoid covers the whole plane: no side walls, and vertices at plus and minus
    // infinity.
    NewTrap(kNone, kNone, inf, ninf);
    m_root = m_traps[0].leaf;
    m_bsp = PathBspCreate(mode);
    if (portalCount >= PATH_NO_PORTAL)
        return Fail("too many portals", {0, 0});

    // Insertion in the given order.
    TArray<PathBspSplitEntry> splits;
    for (u32 i = 0; i < segmentCount; ++i) {
        const PathBuildSegment& s = segments[i];
        // Tested before any arithmetic on the wall, so NaN and infinity do not reach the tree.
        for (double v : {s.x0, s.y0, s.x1, s.y1}) {
            if (!std::isfinite(v) || std::fabs(v) > 1e9)
                return Fail("a wall lies outside the world", {0, 0});
        }
        // Walls must come with the upper end first, in the order of Above; a level wall starts at
        // its larger x.
        if (!Above({s.x0, s.y0}, {s.x1, s.y1}))
            return Fail("a wall does not run downwards", {s.x0, s.y0});
        PathBuildSegment whole = s;
        // The direction is worked out from the ends, whatever the caller stored in dx and dy.
        whole.dx = s.x1 - s.x0;
        whole.dy = s.y1 - s.y0;
        PathBspSplit(m_bsp, whole, nullptr, &splits);
        for (u32 k = 0; k + 1 < splits.Count(); ++k) {
            // An earlier wall already bounds this stretch, and it keeps its own portal.
            if (splits[k].covered)
                continue;
            const PathBspSplitEntry& a = splits[k];
            const PathBspSplitEntry& b = splits[k + 1];
            if (!Above({a.x, a.y}, {b.x, b.y}))
                continue;  // too short to keep its order
            // Crossings split walls; a soup of walls all crossing each other
            // would grow without bound.
            if (m_segs.Count() >= 4 * u64(segmentCount) + 1024)
                return Fail("the walls cross too often", {a.x, a.y});
            // Starting from the caller's wall lets each piece inherit the portal number; only ends
            // and direction are replaced.
            PathBuildSegment piece = s;
            piece.x0 = a.x, piece.y0 = a.y, piece.x1 = b.x, piece.y1 = b.y;
            piece.dx = b.x - a.x, piece.dy = b.y - a.y;
            const i32 index = i32(m_segs.Push(piece) - 1);
            if (!InsertPiece(index))
                return false;
        }
        if (m_progress)
            MsProgressSet(m_progress, 0.8f * float(i + 1) / float(segmentCount));
    }

    // Seeds are placed before zero-height trapezoids go: one that lands on
    // such a level floods from the trapezoid the graph now leads to.
    TArray<i32> starts;
    for (u32 i = 0; i < seedCount; ++i)
        starts.Push(Locate({seeds[i].x, seeds[i].y}));
    RemoveFlat();
    if (!FloodAndPrune(seeds, seedCount, starts))
        return false;
    if (!AttachPortals(portals, portalCount))
        return false;
    // Writing can still fail on an unknown vertex or infinite bounds, with chunks already
    // appended. The caller must go by the result, not by the contents of out.
    Write(mode, seeds, seedCount, out);
    if (m_progress)
        MsProgressSet(m_progress, 1.0f);
    return !m_failed;
}

}  // namespace

bool PathBuildPlane(u32 mode, u32 plane, const PathBuildSegment* segments, u32 segmentCount,
                    const PathBuildPortal* portals, u32 portalCount, const PathBuildSeed* seeds, u32 seedCount,
                    MsProgress* progress, PathPortalWindows* windows, TArray<u8>* out) {
    ASSERT_MSG(out && (segments || !segmentCount) && (portals || !portalCount) && (seeds || !seedCount),
               "PathBuild");
    // Planes that share windows have to be built one after another, those that record a window
    // before those that are clipped to it.
    Builder builder(plane, progress, windows);
    return builder.Build(mode, segments, segmentCount, portals, portalCount, seeds, seedCount, out);
}
