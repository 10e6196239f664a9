// The frontier is rebuilt lazily: setters compare with a tolerance and only
// then mark the sides dirty, and a dirty side is rebuilt when its model is
// asked for.
#include "Ui/MapGuildPanels/WorldMap/GmMapFrontier.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Rand.h"
#include "Engine/Graphics/GrTrans.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindowCamera.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"

namespace {

constexpr u32 kRibbonFormat = 0x109;
// Must match the layout Emit writes, two vertices as 12 floats; vertex counts are taken by
// dividing the float count by this.
constexpr u32 kRibbonFloats = 6;
// In map pixels: PairOf sets the ribbon's outer edge this far from the traced line.
constexpr float kRibbonWidth = 32.0f;
constexpr float kWrap = 1000.0f;
// A side's grid beyond this many samples is not traced: real continents
// need some 400 x 1000.
constexpr u64 kSampleLimit = 1ull << 22;
// Cap on columns and on rows alone; kSampleLimit caps their product.
constexpr u32 kSideLimit = 1u << 14;
// Indices are u16, so a part may hold vertices 0 to 65535 and no more.
constexpr u32 kPartVertices = 65536;

// One place's influence point, identified by its map. The hash links entries through the embedded
// node, so an entry must leave the table before it is deleted.
struct Source {
    HashNode node;
    u32 map = 0, side = 0;
    float position[2] = {0, 0};
};

// Per-side drawing state. It holds its own references on the material and the model, and starts
// dirty so that the first request for a model builds it.
struct Side {
    HashNode node;
    u32 id = 0;
    HGrMaterial material = nullptr;
    // Reciprocal of the scale passed to the setter: 2 is stored as 0.5 and multiplies the u step.
    float scale = 1;
    HGrModel model = nullptr;
    u32 parts = 0;  // of the model
    bool dirty = true;
};

}  // namespace

struct GmMapFrontier {
    THash<Source> sources{u32(offsetof(Source, node)), 8};
    THash<Side> sides{u32(offsetof(Side, node)), 8};
    float k = 1, a = 0, b = 1000, c = 0;
    // Derived from k, a and b in GmMapFrontierSetField: f is the influence at radius a, b2 the
    // squared cut-off radius, slope the fall per pixel between a and b. Changing k, a or b
    // elsewhere would leave these stale.
    float f = 1, b2 = 1e6f, slope = 1.0f / 1000, slopeB = 1;
    float cell = 100;
    float low = 0, high = 0;
    u32 rebuilds = 0;
};

namespace {

Source* FindSource(const GmMapFrontier* f, u32 map) {
    return f->sources.Find(HashDword(map), [&](const Source* s) { return s->map == map; });
}

Side* FindSide(const GmMapFrontier* f, u32 side) {
    return f->sides.Find(HashDword(side), [&](const Side* s) { return s->id == side; });
}

// Sides come into being on first mention, so a material can be set or a model requested in either
// order.
Side* MakeSide(GmMapFrontier* f, u32 id) {
    if (Side* s = FindSide(f, id))
        return s;
    auto* s = new Side;
    s->id = id;
    f->sides.Add(s, HashDword(id));
    return s;
}

// Every side goes dirty because a line depends on the sources of both its own side and the others.
// Sides made later start dirty anyway.
void MarkDirty(GmMapFrontier* f) {
    for (Side* s : f->sides)
        s->dirty = true;
}

// Written as a negated <= so that a NaN counts as a difference.
bool Differs(float x, float y, float tolerance) { return !(std::fabs(x - y) <= tolerance); }

// Sums the influence of the side's own sources (gs) and of all others (go), then saturates each
// sum as g / (g + 1). With k = 0.05, an own source 20 pixels away gives 1 / (1 + 1) = 0.5,
// saturated to 1/3; a foreign one at the same distance cancels it, so with c = 0 the value is 0
// and the point lies on the frontier.
GmMapFrontierSample Sample(const GmMapFrontier* f, u32 side, float x, float y) {
    float gs = 0, go = 0, ds[2] = {0, 0}, dn[2] = {0, 0};
    for (const Source* s : f->sources) {
        const float d[2] = {x - s->position[0], y - s->position[1]};
        const float r2 = d[0] * d[0] + d[1] * d[1];
        // The linear part reaches 0 at b, so dropping sources from there on causes no jump, and
        // comparing squares spares the root for distant ones.
        if (!(r2 < f->b2))
            continue;
        const float r = std::sqrt(r2);
        float g, k;
        // At r = a this yields f, the same as the inner curve's 1 / (k a + 1), so the two branches
        // meet without a step.
        if (r >= f->a) {
            g = f->f * (f->b - r) / (f->b - f->a);
            // The derivative along r, divided by r so that multiplying by d below gives the
            // gradient vector. At the source itself there is no direction, hence 0.
            k = r > 0 ? -f->slope / r : 0;
        } else {
            const float q = 1.0f / (f->k * r + 1.0f);
            g = q;
            // The derivative of 1 / (k r + 1) is -k q^2, again divided by r.
            k = r > 0 ? -f->k * q * q / r : 0;
        }
        float* sum = s->side == side ? ds : dn;
        (s->side == side ? gs : go) += g;
        sum[0] += k * d[0];
        sum[1] += k * d[1];
    }
    const float fs = 1.0f - 1.0f / (gs + 1.0f), fo = 1.0f - 1.0f / (go + 1.0f);
    // Equal to 1 / (g + 1) where influence exists; the test avoids 0 / 0 where no source of that
    // group reaches.
    const float ws = gs > 0 ? fs / gs : 0, wo = go > 0 ? fo / go : 0;
    return {fs - fo - f->c, {ws * ds[0] - wo * dn[0], ws * ds[1] - wo * dn[1]}, go};
}

// Interpolates linearly to where the value is 0: for values 3 and -1, t = -3 / -4 = 0.75. The two
// samples must differ in Positive, which keeps the divisor from being 0; the tracer calls this
// only for such edges.
GmMapFrontierNode Crossing(const GmMapFrontierSample& s0, const GmMapFrontierSample& s1, float x0, float y0,
                           float x1, float y1) {
    const float t = -s0.value / (s1.value - s0.value);
    const auto lerp = [t](float p, float q) { return p + (q - p) * t; };
    return {{lerp(x0, x1), lerp(y0, y1)},
            {lerp(s0.gradient[0], s1.gradient[0]), lerp(s0.gradient[1], s1.gradient[1])},
            lerp(s0.other, s1.other)};
}

bool Positive(const GmMapFrontierSample& s) { return s.value > 0; }

// Tracing state: nodes with their links, -1 for none.
struct Tracer {
    std::vector<GmMapFrontierNode> nodes;
    // Parallel to nodes and indexed the same way, so Add must grow all three together.
    std::vector<i64> prev, next;
    bool broken = false;

    i64 Add(const GmMapFrontierNode& n) {
        nodes.push_back(n);
        prev.push_back(-1);
        next.push_back(-1);
        return i64(nodes.size() - 1);
    }
    // From the node where the cell's walk enters the positive corners to the
    // one where it leaves them: neighbouring cells walk a shared edge the
    // other way round, so every node is entered once and left once.
    void Link(i64 from, i64 to) {
        // A node takes one predecessor and one successor at most. Refusing a missing node or a
        // second link keeps the chains free of branches, which the walk back to a chain's head
        // relies on.
        if (from < 0 || to < 0 || next[size_t(from)] >= 0 || prev[size_t(to)] >= 0) {
            broken = true;
            return;
        }
        next[size_t(from)] = to;
        prev[size_t(to)] = from;
    }
};

}  // namespace

GmMapFrontier* GmMapFrontierCreate() {
    auto* f = new GmMapFrontier;
    f->sources.SetMaxSlots(1024);
    f->sides.SetMaxSlots(1024);
    f->k = 0;  // forces the defaults through
    // These values equal the member initialisers, so without the zeroed k the setter would see no
    // change and return before computing the derived values.
    GmMapFrontierSetField(f, 1, 0, 1000, 0);
    return f;
}

void GmMapFrontierDestroy(GmMapFrontier* f) {
    if (!f)
        return;
    for (Side* s : f->sides) {
        // The hash node sits inside the entry, so it is unlinked before the memory is freed.
        f->sides.Remove(s);
        HandleCloseSafe(s->material);
        HandleCloseSafe(s->model);
        delete s;
    }
    for (Source* s : f->sources) {
        f->sources.Remove(s);
        delete s;
    }
    delete f;
}

void GmMapFrontierSetField(GmMapFrontier* f, float x, float a, float b, float c) {
    // The slopes divide by b - a, so the two radii must not meet.
    ASSERT(a < b);
    const float k = 1.0f / x;
    if (!Differs(k, f->k, 0.01f) && !Differs(a, f->a, 0.01f) && !Differs(b, f->b, 0.01f) &&
        !Differs(c, f->c, 0.0001f))
        return;
    f->k = k, f->a = a, f->b = b, f->c = c;
    // For x = 20, a = 500 and b = 1000: k = 0.05, f = 1 / 26, about 0.038, and the slope is about
    // 0.000077 a pixel.
    f->f = 1.0f / (a * k + 1.0f);
    f->b2 = b * b;
    f->slope = f->f / (b - a);
    f->slopeB = b * f->f / (b - a);
    MarkDirty(f);
}

void GmMapFrontierSetCellSize(GmMapFrontier* f, float size) {
    if (!Differs(size, f->cell, 0.01f))
        return;
    f->cell = size;
    MarkDirty(f);
}

// The range does not move the line, but alpha is baked into the ribbon's vertices, so a change
// still needs a rebuild.
void GmMapFrontierSetAlphaRange(GmMapFrontier* f, float low, float high) {
    if (!Differs(low, f->low, 0.01f) && !Differs(high, f->high, 0.01f))
        return;
    f->low = low, f->high = high;
    MarkDirty(f);
}

// Keyed by map: a second call for the same map moves its source or hands it to another side
// instead of adding one. An unchanged call returns early and leaves built models valid, so a
// refresh may pass every map again.
void GmMapFrontierSetSource(GmMapFrontier* f, u32 map, u32 side, float x, float y) {
    Source* s = FindSource(f, map);
    if (!s) {
        s = new Source;
        s->map = map;
        f->sources.Add(s, HashDword(map));
    } else if (s->side == side && !Differs(x, s->position[0], 0.001f) && !Differs(y, s->position[1], 0.001f)) {
        return;
    }
    s->side = side;
    s->position[0] = x, s->position[1] = y;
    MarkDirty(f);
}

// An unknown map returns without marking anything dirty, so callers may repeat the removal for
// places that no side holds.
void GmMapFrontierRemoveSource(GmMapFrontier* f, u32 map) {
    Source* s = FindSource(f, map);
    if (!s)
        return;
    f->sources.Remove(s);
    delete s;
    MarkDirty(f);
}

void GmMapFrontierSetSideMaterial(GmMapFrontier* f, u32 side, HGrMaterial material, float scale) {
    Side* s = MakeSide(f, side);
    HandleCloseSafe(s->material);
    // The side takes its own reference, so the caller still closes the one it passed. With null,
    // the next rebuild makes a plain colour material.
    s->material = material ? HandleDup(material) : nullptr;
    s->scale = 1.0f / scale;
    // An existing model gets the new material part by part, with no need to trace the line again.
    for (u32 p = 0; s->model && s->material && p < s->parts; ++p)
        FrGr().modelSetPartMaterial(s->model, p, s->material);
}

GmMapFrontierSample GmMapFrontierSampleAt(const GmMapFrontier* f, u32 side, float x, float y) {
    return Sample(f, side, x, y);
}

// Bounds the sources and widens the box by b, beyond which no source has influence. One source at
// (0, 0) with b = 1000 and cell 25 gives corner (-1000, -1000) and 80 x 80 samples. Without
// sources, or with an unusable size, columns and rows stay 0 and the tracer returns no chains.
GmMapFrontierGrid GmMapFrontierGridOf(const GmMapFrontier* f) {
    GmMapFrontierGrid g{0, 0, f->cell, 0, 0};
    float lo[2] = {0, 0}, hi[2] = {0, 0};
    bool any = false;
    for (const Source* s : f->sources) {
        for (u32 i = 0; i < 2; ++i) {
            lo[i] = any ? std::min(lo[i], s->position[i]) : s->position[i];
            hi[i] = any ? std::max(hi[i], s->position[i]) : s->position[i];
        }
        any = true;
    }
    if (!any)
        return g;
    g.x0 = lo[0] - f->b, g.y0 = lo[1] - f->b;
    // Computed in double so that the limits below are checked before the counts are narrowed to
    // u32.
    const double w = double(hi[0]) + f->b - g.x0, h = double(hi[1]) + f->b - g.y0;
    if (!(f->cell > 0) || !std::isfinite(w) || !std::isfinite(h))
        return g;
    const double columns = std::ceil(w / f->cell), rows = std::ceil(h / f->cell);
    // Both limits matter: 3000 x 2000 passes the per-axis cap but is 6 million samples, above the
    // 4194304 allowed. The 0 x 0 grid is returned then, so no line is drawn.
    if (columns > kSideLimit || rows > kSideLimit || columns * rows > double(kSampleLimit)) {
        LOG_ONCE(1, "frontier grid of %.0f x %.0f samples not traced", columns, rows);
        return g;
    }
    g.columns = u32(columns), g.rows = u32(rows);
    return g;
}

// Marching squares, row by row. Each grid edge with a sign change gets one node, shared by the
// cells on both sides of it; each cell then links its nodes in a fixed direction relative to the
// positive corners, and the links are finally read out as chains. A line that runs off the grid
// becomes an open chain.
std::vector<GmMapFrontierChain> GmMapFrontierTrace(const GmMapFrontierGrid& g,
                                                   const std::vector<GmMapFrontierSample>& samples,
                                                   GmMapFrontierCentreFn centre, const void* context) {
    std::vector<GmMapFrontierChain> chains;
    if (g.columns < 2 || g.rows < 2 || samples.size() != size_t(g.columns) * g.rows)
        return chains;
    Tracer t;
    const u32 n = g.columns;
    const auto at = [&](u32 i, u32 j) -> const GmMapFrontierSample& { return samples[size_t(j) * n + i]; };
    const auto px = [&](u32 i) { return g.x0 + float(i + 1) * g.cell; };
    const auto py = [&](u32 j) { return g.y0 + float(j + 1) * g.cell; };
    // Nodes of the previous row's and this row's horizontal edges, and of the
    // vertical edges between them; -1 where the signs agree.
    std::vector<i64> above(n, -1), below(n, -1), down(n, -1);
    for (u32 j = 0; j < g.rows; ++j) {
        // Row 0 creates only these horizontal nodes; cells need two rows and so start at j = 1.
        for (u32 i = 0; i + 1 < n; ++i) {
            const GmMapFrontierSample &s0 = at(i, j), &s1 = at(i + 1, j);
            below[i] = Positive(s0) != Positive(s1) ? t.Add(Crossing(s0, s1, px(i), py(j), px(i + 1), py(j))) : -1;
        }
        if (j > 0) {
            for (u32 i = 0; i < n; ++i) {
                const GmMapFrontierSample &s0 = at(i, j - 1), &s1 = at(i, j);
                down[i] = Positive(s0) != Positive(s1) ? t.Add(Crossing(s0, s1, px(i), py(j - 1), px(i), py(j))) : -1;
            }
            // Cells between rows j - 1 and j, corners walked c0 (i, j - 1),
            // c1 (i + 1, j - 1), c2 (i + 1, j), c3 (i, j); edge k runs from
            // corner k to corner k + 1.
            for (u32 i = 0; i + 1 < n; ++i) {
                const bool p[4] = {Positive(at(i, j - 1)), Positive(at(i + 1, j - 1)), Positive(at(i + 1, j)),
                                   Positive(at(i, j))};
                // Top, right, bottom and left edge, in the order of the corner walk. The indices
                // must match p, since edge k lies between corners k and k + 1.
                const i64 node[4] = {above[i], down[i + 1], below[i], down[i]};
                // The walk returns to its start, so the sign changes number 0, 2 or 4.
                u32 crossings = 0;
                for (u32 k = 0; k < 4; ++k)
                    crossings += p[k] != p[(k + 1) & 3] ? 1 : 0;
                if (crossings == 0)
                    continue;
                // An edge whose walk leaves the positive corners ends a link;
                // one that enters them starts one.
                const auto leaves = [&](u32 k) { return p[k] && !p[(k + 1) & 3]; };
                // Links the entering edge's node to the leaving one's, whichever comes first. With
                // only c0 positive, edge 0 leaves and edge 3 enters, so join(0, 3) links the left
                // node to the top node.
                const auto join = [&](u32 e0, u32 e1) {
                    if (leaves(e0))
                        t.Link(node[e1], node[e0]);
                    else
                        t.Link(node[e0], node[e1]);
                };
                if (crossings == 2) {
                    u32 e[2], m = 0;
                    for (u32 k = 0; k < 4 && m < 2; ++k)
                        if (p[k] != p[(k + 1) & 3])
                            e[m++] = k;
                    join(e[0], e[1]);
                    continue;
                }
                // A saddle: the sample at the cell's centre says whether c0's
                // diagonal is joined, and the other diagonal's corners are cut
                // off, or the other way round.
                const float cx = (px(i) + px(i + 1)) / 2, cy = (py(j - 1) + py(j)) / 2;
                // Edges 0 and 1 meet at c1, edges 2 and 3 at c3, so this branch cuts those two
                // corners off and the other one cuts off c0 and c2.
                if (centre(context, cx, cy) == p[0]) {
                    join(0, 1);
                    join(2, 3);
                } else {
                    join(3, 0);
                    join(1, 2);
                }
            }
        }
        // This row's horizontal nodes become the next row's top edges, so cells in both rows share
        // them.
        std::swap(above, below);
    }
    if (t.broken)
        LOG_ONCE(1, "frontier chain wiring skipped a link");
    // Chains by their smallest node: an open chain from its head, a closed
    // one from that node.
    std::vector<bool> seen(t.nodes.size(), false);
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        if (seen[i])
            continue;
        i64 head = i64(i);
        bool closed = false;
        // Walks back along prev. Links are one to one, so the walk either ends at a head or comes
        // round to node i, which marks a closed chain.
        while (t.prev[size_t(head)] >= 0) {
            head = t.prev[size_t(head)];
            if (head == i64(i)) {
                closed = true;
                break;
            }
        }
        GmMapFrontierChain chain{{}, closed};
        // Stopping at a seen node ends a closed chain after one round; its first node is not
        // repeated at the end, and the closed flag tells the ribbon code to join up.
        for (i64 k = head; k >= 0 && !seen[size_t(k)]; k = t.next[size_t(k)]) {
            seen[size_t(k)] = true;
            chain.nodes.push_back(t.nodes[size_t(k)]);
        }
        chains.push_back(std::move(chain));
    }
    return chains;
}

namespace {

// Settles saddles by sampling the real field at the cell's centre instead of averaging the
// corners. The context must be the frontier and side pair that GmMapFrontierChains passes.
bool CentreOf(const void* context, float x, float y) {
    const auto* c = static_cast<const std::pair<const GmMapFrontier*, u32>*>(context);
    return Positive(Sample(c->first, c->second, x, y));
}

// Fades by the other sides' influence: with low 0.17 and high 0.18, a value of 0.175 gives about
// 127. With low equal to high, the two tests decide every number and the division is not reached.
u8 NodeAlpha(float other, float low, float high) {
    if (!(other > low))
        return 0;
    if (other >= high)
        return 255;
    return u8(std::clamp(std::floor((other - low) / (high - low) * 255.0f), 0.0f, 255.0f));
}

// One cross-section of the ribbon: the point on the traced line and its partner on the outer edge.
struct Pair {
    float outer[2], point[2];
};

// The gradient points toward growing own influence, so stepping against it puts the outer edge on
// the other side's ground. A gradient of (0, 2) gives s = -16 and an offset of (0, -32).
Pair PairOf(const GmMapFrontierNode& n) {
    const float g2 = n.gradient[0] * n.gradient[0] + n.gradient[1] * n.gradient[1];
    const float len = std::sqrt(g2);
    // A node without a gradient (no source reaches it) has no width.
    const float s = len > 0 && std::isfinite(len) ? -kRibbonWidth / len : 0;
    const float d[2] = {n.gradient[0] * s, n.gradient[1] * s};
    return {{n.position[0] + d[0], n.position[1] + d[1]}, {n.position[0], n.position[1]}};
}

float Distance(float ax, float ay, float bx, float by) { return std::hypot(ax - bx, ay - by); }

// Emits a pair {outer with (u, 1), node with (u, 0)}; after the first of a
// run, the two triangles over the last four vertices.
void Emit(std::vector<GmMapFrontierRibbon>* parts, const Pair& p, float u, u8 alpha, bool first) {
    // A full part, like an empty list, can only be followed by a first pair: triangles reach back
    // to the previous pair, and indices cannot cross parts.
    if (parts->empty() || parts->back().vertices.size() / kRibbonFloats + 2 > kPartVertices) {
        if (!first)
            return;  // the caller restarts the run in a new part
        parts->emplace_back();
    }
    GmMapFrontierRibbon& r = parts->back();
    // White with the alpha in the top byte. The vertex slot is a float but carries raw colour
    // bits, so the value is bit-cast, not converted.
    const float colour = std::bit_cast<float>(u32(alpha) << 24 | 0xFFFFFFu);
    const float v[12] = {p.outer[0], p.outer[1], 0, colour, u, 1, p.point[0], p.point[1], 0, colour, u, 0};
    r.vertices.insert(r.vertices.end(), v, v + 12);
    if (first)
        return;
    // For the first quad p3 is 3, giving triangles 0 1 2 and 2 1 3, which share the edge 1-2.
    const u16 p3 = u16(r.vertices.size() / kRibbonFloats - 1);
    const u16 p0 = u16(p3 - 3), p1 = u16(p3 - 2), p2 = u16(p3 - 1);
    const u16 tri[6] = {p0, p1, p2, p2, p1, p3};
    r.indices.insert(r.indices.end(), tri, tri + 6);
}

// Lets the caller repeat the previous pair at the start of a new part, so that filling a part
// leaves no gap in the band.
bool PartFull(const std::vector<GmMapFrontierRibbon>* parts) {
    return !parts->empty() && parts->back().vertices.size() / kRibbonFloats + 2 > kPartVertices;
}

}  // namespace

// Walks the chain segment by segment, carrying the last cross-section, its u and its alpha.
// Segments with a visible end are emitted as strips; a hidden stretch, a wrap of u or a full part
// starts a new strip that repeats the previous pair.
void GmMapFrontierRibbonAppend(const GmMapFrontierChain& chain, float scale, float low, float high,
                               std::vector<GmMapFrontierRibbon>* parts) {
    // A closed chain visits its first node once more to draw the closing segment; the modulo in
    // node() maps that extra index back to 0.
    const size_t count = chain.nodes.size() + (chain.closed && chain.nodes.size() > 1 ? 1 : 0);
    if (count < 2)
        return;
    const auto node = [&](size_t i) -> const GmMapFrontierNode& { return chain.nodes[i % chain.nodes.size()]; };
    Pair prev = PairOf(node(0));
    float prevU = 0;
    u8 prevAlpha = NodeAlpha(node(0).other, low, high);
    bool run = false;
    for (size_t i = 1; i < count; ++i) {
        const Pair cur = PairOf(node(i));
        const u8 alpha = NodeAlpha(node(i).other, low, high);
        const float mid0[2] = {(prev.outer[0] + prev.point[0]) / 2, (prev.outer[1] + prev.point[1]) / 2};
        const float mid1[2] = {(cur.outer[0] + cur.point[0]) / 2, (cur.outer[1] + cur.point[1]) / 2};
        // The segment's mean width, from the middle of the outer edge to the middle of the traced
        // one. Dividing the length by it keeps the texture in proportion: 16 pixels along a 32
        // pixel band at scale 0.5 advance u by 0.25.
        const float across = Distance((prev.outer[0] + cur.outer[0]) / 2, (prev.outer[1] + cur.outer[1]) / 2,
                                      (prev.point[0] + cur.point[0]) / 2, (prev.point[1] + cur.point[1]) / 2);
        const float along = Distance(mid0[0], mid0[1], mid1[0], mid1[1]);
        float du = across > 0 ? along / across * scale : 0;
        if (!std::isfinite(du))
            du = 0;
        float u = prevU + du;
        float startU = prevU;
        // Past +-1000 both ends move back by 1000 and a new strip begins at
        // the previous node, so the band has no gap.
        if (u > kWrap || u < -kWrap) {
            // For example, a segment from 999.9 to 1000.1 becomes -0.1 to 0.1. The shift is a
            // whole number, so a repeating texture shows no seam.
            const float shift = u > kWrap ? -kWrap : kWrap;
            u += shift;
            startU += shift;
            run = false;
        }
        // One visible end is enough to draw the segment, so the band fades out across it instead
        // of stopping abruptly.
        if (alpha || prevAlpha) {
            if (!run || PartFull(parts)) {
                Emit(parts, prev, startU, prevAlpha, true);
                run = true;
            }
            Emit(parts, cur, u, alpha, false);
        } else {
            run = false;
        }
        prev = cur;
        // u advances over hidden segments too, so the texture's phase depends on the distance
        // travelled, not on what was visible.
        prevU = u;
        prevAlpha = alpha;
    }
}

// Samples in row order, as the tracer indexes them. Every sample visits every source, so the cost
// grows with grid size times source count; this is the work the dirty flags save.
std::vector<GmMapFrontierChain> GmMapFrontierChains(const GmMapFrontier* f, u32 side) {
    const GmMapFrontierGrid g = GmMapFrontierGridOf(f);
    std::vector<GmMapFrontierSample> samples;
    samples.reserve(size_t(g.columns) * g.rows);
    for (u32 j = 0; j < g.rows; ++j)
        for (u32 i = 0; i < g.columns; ++i)
            samples.push_back(Sample(f, side, g.x0 + float(i + 1) * g.cell, g.y0 + float(j + 1) * g.cell));
    const std::pair<const GmMapFrontier*, u32> context{f, side};
    return GmMapFrontierTrace(g, samples, CentreOf, &context);
}

namespace {

// Replaces the side's model: trace the chains, lay them into ribbon parts, make one geoset a part
// and join them in a model. With no visible ribbon the model stays null.
void Rebuild(GmMapFrontier* f, Side* s) {
    const FrGraphicsOps& gr = FrGr();
    HandleCloseSafe(s->model);
    s->model = nullptr;
    s->parts = 0;
    // A side without a material gets a random colour, which it keeps for later rebuilds until one
    // is set.
    if (!s->material)
        s->material = gr.buildColorMaterial((RandU32() & 0xFFFFFFu) | 0x80000000u, 992);
    // Shared by all chains of the side, so short chains fill the same part and do not each cost a
    // geoset.
    std::vector<GmMapFrontierRibbon> parts;
    for (const GmMapFrontierChain& chain : GmMapFrontierChains(f, s->id))
        GmMapFrontierRibbonAppend(chain, s->scale, f->low, f->high, &parts);
    std::vector<HGrGeoset> geosets;
    for (const GmMapFrontierRibbon& r : parts) {
        const u32 vertices = u32(r.vertices.size() / kRibbonFloats), indices = u32(r.indices.size());
        if (!vertices || !indices)
            continue;
        // The geoset takes both blocks.
        auto* v = static_cast<float*>(MEMALLOC(u32(r.vertices.size() * sizeof(float)), 0));
        auto* x = static_cast<u16*>(MEMALLOC(indices * u32(sizeof(u16)), 0));
        std::memcpy(v, r.vertices.data(), r.vertices.size() * sizeof(float));
        std::memcpy(x, r.indices.data(), indices * sizeof(u16));
        // A part whose geoset could not be made is left out; the rest still form the model.
        if (HGrGeoset g = gr.geosetCreate(vertices, kRibbonFormat, v, indices, x, 3))
            geosets.push_back(g);
    }
    if (!geosets.empty() && s->material) {
        // One entry a geoset, all the same material, which is why a later material change can go
        // through the parts by index.
        std::vector<HGrMaterial> materials(geosets.size(), s->material);
        s->model = gr.modelCreate(u32(geosets.size()), geosets.data(), materials.data());
        s->parts = s->model ? u32(geosets.size()) : 0;
        if (s->model) {
            // The ribbon is already in map coordinates, so its transform is set under an identity
            // world matrix; the pop restores the previous one.
            gr.transPush(GR_TRANS_WORLD);
            gr.transIdentity(GR_TRANS_WORLD);
            gr.modelSetTransform(s->model, 0);
            gr.transPop(GR_TRANS_WORLD, 1);
        }
    }
    // Closed whether or not a model was made; these are the function's own handles.
    for (HGrGeoset g : geosets)
        HandleClose(g);
    // Cleared even when no model came out, so an empty frontier is not traced again on every
    // request.
    s->dirty = false;
    ++f->rebuilds;
}

}  // namespace

// The handle returned belongs to the caller, who must close it, as GmMapFrontierBuild does for
// those the view keeps.
HGrModel GmMapFrontierGetModel(GmMapFrontier* f, u32 side) {
    Side* s = MakeSide(f, side);
    if (s->dirty)
        Rebuild(f, s);
    return s->model ? HandleDup(s->model) : nullptr;
}

bool GmMapFrontierIsDirty(const GmMapFrontier* f, u32 side) {
    const Side* s = FindSide(f, side);
    return !s || s->dirty;
}

u32 GmMapFrontierRebuilds(const GmMapFrontier* f) { return f->rebuilds; }

// The holder.

namespace {

struct SideFile {
    u32 side, file;
};
constexpr SideFile kContinentTwoSides[2] = {{0, 265588}, {1, 265590}};
constexpr u32 kFrontierWorld = 2;

// Bounds every loop over kContinentTwoSides, so it must not exceed that table's length. For other
// worlds it is 0, and the holder then has no sources and yields no models.
u32 SideCount(u32 world) { return world == kFrontierWorld ? 2 : 0; }

// Tries a two-stage material first and keeps it only if the device confirms support. If it cannot
// be made, is refused or cannot be checked, it is closed and a single-stage material takes its
// place.
HGrMaterial SideMaterial(HGrTexture t) {
    const FrGraphicsOps& gr = FrGr();
    HGrMaterial m = nullptr;
    if (gr.materialCreateEx) {
        const u32 passOp = 7, passStages = 2;
        const HGrTexture textures[2] = {t, nullptr};
        const u32 operands[2] = {35, 8}, colourOps[2] = {0, 16}, alphaOps[2] = {13, 13}, flags[2] = {256, 0};
        const i32 coords[2] = {0, -1};
        m = gr.materialCreateEx(1, &passOp, &passStages, 2, operands, textures, colourOps, alphaOps, flags, coords,
                                nullptr, 0x10003E0, 0);
    }
    if (m && gr.deviceMaterialSupported && gr.deviceMaterialSupported(nullptr, m))
        return m;
    HandleCloseSafe(m);
    const u32 op = 7, stage = 322;
    return gr.materialCreate(1, &t, &op, &stage, nullptr, nullptr, 992, 0);
}

}  // namespace

struct GmMapFrontierHolder {
    GmMapFrontier* frontier = nullptr;
    u32 world = 0;
};

// Sets up materials, field and sources but builds no model; that waits for the first collect, so
// the setters' order costs no extra rebuild.
GmMapFrontierHolder* GmMapFrontierHolderCreate(u32 world) {
    auto* h = new GmMapFrontierHolder;
    h->world = world;
    h->frontier = GmMapFrontierCreate();
    const FrGraphicsOps& gr = FrGr();
    for (u32 i = 0; i < SideCount(world); ++i) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kContinentTwoSides[i].file, name);
        HGrTexture t = gr.textureOpenFile(name, 0);
        HGrMaterial m = t ? SideMaterial(t) : nullptr;
        // A texture that fails to open passes null here, and the side falls back to a plain colour
        // when built. The frontier holds its own reference, so the local handles are closed right
        // after.
        GmMapFrontierSetSideMaterial(h->frontier, kContinentTwoSides[i].side, m, 2.0f);
        HandleCloseSafe(m);
        HandleCloseSafe(t);
    }
    GmMapFrontierSetField(h->frontier, 20, 500, 1000, 0);
    GmMapFrontierSetCellSize(h->frontier, 25);
    // A narrow range makes the line nearly on or off. With x = 20, a single foreign source reaches
    // 0.17 at about 98 pixels and 0.18 at about 91, so the ribbon shows only near the other sides'
    // places.
    GmMapFrontierSetAlphaRange(h->frontier, 0.17f, 0.18f);
    GmMapFrontierHolderRefresh(h);
    return h;
}

// Feeds the present holder of each listed map into the frontier. Unchanged places do not dirty it,
// so refreshing without a change of hands keeps the built models.
void GmMapFrontierHolderRefresh(GmMapFrontierHolder* h) {
    if (!SideCount(h->world))
        return;
    u32 count = 0;
    const u32* maps = GmMapWorldReadersInUse()->mapList(h->world, &count);
    const GmMapWindowReaders& w = GmMapWindowReadersInUse();
    for (u32 i = 0; maps && i < count; ++i) {
        const u32 map = maps[i];
        // The range is checked before the record is looked up.
        const ConstMissionRecord* r = map < GM_MAP_NONE ? w.mapRecord(map) : nullptr;
        if (!r)
            continue;
        const GmMapPointI tag = GmMapRecTagPos(*r);
        // A tag with either coordinate 0 is passed over, neither adding nor removing a source.
        if (!tag.x || !tag.y)
            continue;
        const u32 side = GmMapLocationGetSide(map);
        if (side == GM_MAP_SIDE_NONE)
            GmMapFrontierRemoveSource(h->frontier, map);
        else
            GmMapFrontierSetSource(h->frontier, map, side, float(tag.x), -float(tag.y));
    }
}

// Sides without a visible line are skipped, so a position in the list does not identify a side.
// The handles pass to the caller.
void GmMapFrontierHolderCollect(GmMapFrontierHolder* h, std::vector<HGrModel>* out) {
    ASSERT(out->empty());
    for (u32 i = 0; i < SideCount(h->world); ++i)
        if (HGrModel m = GmMapFrontierGetModel(h->frontier, kContinentTwoSides[i].side))
            out->push_back(m);
}

void GmMapFrontierHolderDestroy(GmMapFrontierHolder* h) {
    if (!h)
        return;
    GmMapFrontierDestroy(h->frontier);
    delete h;
}

GmMapFrontier* GmMapFrontierOf(GmMapFrontierHolder* h) { return h ? h->frontier : nullptr; }

// Closes the handles from the previous build first, since collecting requires an empty list. The
// holder is created once and refreshed afterwards, which keeps its models for sides that did not
// change.
void GmMapFrontierBuild(CMapView* v) {
    for (HGrModel m : v->frontier)
        HandleClose(m);
    v->frontier.clear();
    if (!v->frontierHolder)
        v->frontierHolder = GmMapFrontierHolderCreate(v->world);
    else
        GmMapFrontierHolderRefresh(v->frontierHolder);
    GmMapFrontierHolderCollect(v->frontierHolder, &v->frontier);
}

// Hands out the view's handles without new references: they remain the view's to close and last
// until the next build or release.
void GmMapFrontierModels(CMapView* v, std::vector<HGrModel>* out) { out->insert(out->end(), v->frontier.begin(), v->frontier.end()); }

// Clearing the list and the holder pointer makes a second release harmless and lets a later build
// start afresh.
void GmMapFrontierRelease(CMapView* v) {
    for (HGrModel m : v->frontier)
        HandleClose(m);
    v->frontier.clear();
    GmMapFrontierHolderDestroy(v->frontierHolder);
    v->frontierHolder = nullptr;
}
