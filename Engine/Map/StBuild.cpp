// The sight data build: the placed models' sight shapes indexed by a k-d
// tree over the map, written as tags 0, 1 and 2 of the sized form.
#include <cmath>
#include <cstddef>

#include "Base/rtl/Assert.h"
#include "Base/rtl/BufCursor.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapLog.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/StApi.h"
#include "Engine/Path/PathObstacle.h"

namespace {

// Builds the sight blobs from placed models and wraps them as the sized form. Collect turns props
// and zone models into placements that share one File per model name; StBuildData reads each
// file's parts, derives a world box per usable placement and inserts it into a k-d tree. Write
// then lays out shapes, instances and nodes, in that order, because each refers to the one before.
// Files, placements and nodes belong to a Build that lives for one StBuildData call, and nodes
// refer to each other by index because their array grows during insertion.
constexpr u32 kLeafItems = 5;
constexpr u32 kExportChunk = 16384;
constexpr u32 kNone = ~0u;
constexpr float kParallel = 0.01f;  // smallest determinant of a plane triple
constexpr float kOutside = 0.01f;   // how far a vertex may lie outside a plane
// Smallest determinant a placement may have. With perpendicular unit axes the determinant is the
// cube of the scale, so scales below about 0.00215 are refused.
constexpr float kSingular = 1e-8f;
// Boxes of no area go down for ever; the tree stops splitting here.
constexpr u32 kMaxDepth = 48;

const StBuildOps kDefaults = {
    [](const char16_t* file) { return PropCollision().open(file); },
    [](HandleRecord*, TArray<u32>*, TArray<u32>*, TArray<float>*) {},
    [](const float p[3], const float f[3], const float u[3], float scale, float rows[3][4]) {
        const float right[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
        // The columns are the model's axes in the world and the last column is the position.
        // Forward (0, 1, 0) and up (0, 0, 1) give right (1, 0, 0), so an upright model at scale 1
        // is only moved.
        for (u32 k = 0; k < 3; ++k) {
            rows[k][0] = right[k] * scale;
            rows[k][1] = f[k] * scale;
            rows[k][2] = u[k] * scale;
            rows[k][3] = p[k];
        }
    },
    [](ZonesObject*, u32, u32, TArray<ZnPlacement>*) {},
};
// Holds the caller's pointer, not a copy, so an installed table must stay alive while it is in
// use.
const StBuildOps* s_ops = &kDefaults;

struct Part {
    u32 flags;
    TArray<float> planes;  // four floats each
};

// One per distinct model file name.
struct File {
    HashNode node;
    // Borrowed from the exported placement. The string must outlive the Build, not just the export
    // array in Collect.
    const char16_t* name;
    HandleRecord* collision;
    u32 shape;  // offset in the shape blob, kNone until written
    TArray<Part> parts;
    bool verticesDone;
    TArray<float> vertices;  // model space, three floats each; empty: no usable shape
};

// A placement may be listed in several nodes but is written as one instance; `instance` records
// that. The box and rows are filled by StBuildData, and only for placements whose file has usable
// corners.
struct Placement {
    u32 instance;  // kNone until written
    File* file;
    float box[4];  // x0, y0, x1, y1
    float rows[3][4];  // world from model
    float position[3], forward[3], up[3];
    float scale;
    i32 id;
};

// Either both children exist or neither does. A node with children can still hold items of its
// own: those too large to be passed down.
struct Node {
    u32 lower, upper;  // kNone for none
    float split;
    float bounds[4];
    u32 depth;
    TArray<u32> items;  // placements
    u32 offset;
};

struct Build {
    THash<File> files;
    TArray<File*> fileList;
    TArray<Placement> placements;
    TArray<Node> nodes;

    Build() { files.Initialize(u32(offsetof(File, node)), 64); }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;
    ~Build() {
        // The table links through nodes embedded in the File objects, so it is taken down before
        // they are deleted. The list owns the files.
        files.Destroy();
        for (File* f : fileList) {
            HandleCloseSafe(f->collision);
            delete f;
        }
    }
};

File* FindFile(Build& b, const char16_t* name) {
    const u32 hash = StrHashIW(name);
    File* f = b.files.Find(hash, [name](const File* x) { return StrCmpIW(x->name, name) == 0; });
    if (f)
        return f;
    f = new File{};
    f->name = name;
    f->shape = kNone;
    // The file is recorded even if this gives null, so a model without collision data is asked for
    // once and not again for each placement.
    f->collision = s_ops->openCollision(name);
    b.files.Add(f, hash);
    b.fileList.Push(f);
    return f;
}

void AddPlacement(Build& b, const char16_t* name, const float position[3], const float forward[3],
                  const float up[3], float scale, i32 id) {
    Placement p = {};
    p.instance = kNone;
    p.file = FindFile(b, name);
    MemCopy(p.position, position, sizeof p.position);
    MemCopy(p.forward, forward, sizeof p.forward);
    MemCopy(p.up, up, sizeof p.up);
    p.scale = scale;
    p.id = id;
    b.placements.Push(p);
}

void Collect(Build& b, Props* props, ZonesObject* zones) {
    b.placements.SetChunk(kExportChunk);
    if (props) {
        TArray<PropExport> exported;
        exported.SetChunk(kExportChunk);
        PropsExport(props, &exported);
        for (const PropExport& e : exported)
            if (!(e.flags & PROP_NO_SIGHT))
                AddPlacement(b, e.file, e.position, e.forward, e.up, e.scale, e.id);
    }
    if (zones) {
        TArray<ZnPlacement> exported;
        exported.SetChunk(kExportChunk);
        s_ops->exportZones(zones, 1, 1, &exported);
        const float forward[3] = {0, 1, 0};
        for (const ZnPlacement& z : exported) {
            const float position[3] = {z.position.x, z.position.y, z.position.z};
            const float up[3] = {z.up.x, z.up.y, z.up.z};
            // Zone models carry no id, so their state cannot be switched by StSetState.
            AddPlacement(b, z.modelName, position, forward, up, z.scale, -1);
        }
    }
}

void ReadParts(File* f) {
    TArray<u32> flags, counts;
    TArray<float> planes;
    s_ops->getSightParts(f->collision, &flags, &counts, &planes);
    ASSERT(flags.Count() == counts.Count());
    // `at` counts floats, not planes, through the one array that holds the planes of all parts in
    // turn. With plane counts 6 and 5, the first part takes floats 0 to 23 and the second 24 to
    // 43.
    u64 at = 0;
    for (u32 i = 0; i < flags.Count(); ++i) {
        ASSERT(at + u64(counts[i]) * 4 <= planes.Count());
        Part* part = f->parts.Add();
        part->flags = flags[i] & ST_PART_KEPT;
        part->planes.SetChunk(16 * 4);
        part->planes.SetCount(counts[i] * 4);
        if (counts[i])
            MemCopy(part->planes.Ptr(), planes.Ptr() + at, counts[i] * 16);
        at += u64(counts[i]) * 4;
    }
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The corners of the part: the meeting points of its plane triples that lie
// inside every plane. False when it has none.
bool PartVertices(const Part& part, TArray<float>* out) {
    const u32 n = part.planes.Count() / 4;
    const float* p = part.planes.Ptr();
    bool any = false;
    for (u32 i = 0; i < n; ++i)
        for (u32 j = i + 1; j < n; ++j)
            for (u32 k = j + 1; k < n; ++k) {
                const float *ni = p + i * 4, *nj = p + j * 4, *nk = p + k * 4;
                float jk[3], ki[3], ij[3];
                Cross(nj, nk, jk);
                Cross(nk, ni, ki);
                Cross(ni, nj, ij);
                const float det = Dot(ni, jk);
                if (std::fabs(det) < kParallel)
                    continue;
                float v[3];
                // Cramer's rule for three planes n.v + d = 0. The faces x = 1, y = 1 and z = 1,
                // stored as (1, 0, 0, -1) and so on, have determinant 1 and meet at (1, 1, 1).
                for (u32 c = 0; c < 3; ++c)
                    v[c] = -(ni[3] * jk[c] + nj[3] * ki[c] + nk[3] * ij[c]) / det;
                bool inside = true;
                // Normals point outwards, so inside means a value of at most 0. The small
                // allowance is needed because rounding can put a corner slightly outside the very
                // planes that define it.
                for (u32 m = 0; m < n && inside; ++m)
                    inside = Dot(p + m * 4, v) + p[m * 4 + 3] <= kOutside;
                if (!inside)
                    continue;
                for (float c : v)
                    out->Push(c);
                any = true;
            }
    return any;
}

// Computed once per model file.
const TArray<float>& Vertices(File* f) {
    if (!f->verticesDone) {
        // Set before the work, so that a file found unusable is not computed again for its next
        // placement.
        f->verticesDone = true;
        for (const Part& part : f->parts)
            if (!PartVertices(part, &f->vertices)) {
                // One part without corners rules out the whole file, including its good parts.
                // This also guarantees WriteShape that each part it writes has planes.
                f->vertices.Free();
                break;
            }
    }
    return f->vertices;
}

// Rows giving model x, y, z from world (x, y, z, 1); false when the
// placement cannot be inverted.
bool Invert(const float m[3][4], float out[3][4]) {
    const float a = m[0][0], b = m[0][1], c = m[0][2];
    const float d = m[1][0], e = m[1][1], f = m[1][2];
    const float g = m[2][0], h = m[2][1], i = m[2][2];
    const float cofactor[3] = {e * i - f * h, f * g - d * i, d * h - e * g};
    const float det = a * cofactor[0] + b * cofactor[1] + c * cofactor[2];
    // Written as a negated comparison so that a NaN determinant fails as well. Mirrored
    // placements, whose determinant is negative, are refused too. On failure `out` is untouched.
    if (!(det > kSingular))
        return false;
    const float inv = 1.0f / det;
    const float adj[3][3] = {{cofactor[0], c * h - b * i, b * f - c * e},
                             {cofactor[1], a * i - c * g, c * d - a * f},
                             {cofactor[2], b * g - a * h, a * e - b * d}};
    for (u32 k = 0; k < 3; ++k) {
        for (u32 j = 0; j < 3; ++j)
            out[k][j] = adj[k][j] * inv;
        // Moves the origin back through the inverted axes. For scale 2 at x = 10 the first row is
        // (0.5, 0, 0, -5), so world x 14 gives model x 2.
        out[k][3] = -(out[k][0] * m[0][3] + out[k][1] * m[1][3] + out[k][2] * m[2][3]);
    }
    return true;
}

float Area(const float box[4]) {
    return (box[2] - box[0]) * (box[3] - box[1]);
}

u32 NewNode(Build& b, const float bounds[4], u32 depth) {
    const u32 index = b.nodes.Count();
    // Adding may move the node array, so references to nodes held by callers are invalid after
    // this call; that is why an index is returned.
    Node* n = b.nodes.Add();
    n->lower = n->upper = kNone;
    MemCopy(n->bounds, bounds, sizeof n->bounds);
    n->depth = depth;
    // Even depths split along x and odd depths along y, at the middle of the node's bounds.
    const u32 axis = depth & 1;
    n->split = (bounds[axis] + bounds[axis + 2]) * 0.5f;
    n->items.SetChunk(64);
    n->offset = kNone;
    return index;
}

void Insert(Build& b, u32 node, u32 item);

void GoDown(Build& b, u32 node, u32 item) {
    const Node& n = b.nodes[node];
    const u32 axis = n.depth & 1;
    const float* box = b.placements[item].box;
    const float lo = box[axis], hi = box[axis + 2], c = n.split;
    // Copied out before descending: the first Insert may split a node and move the array `n`
    // refers to, and the straddling case still needs `upper` afterwards.
    const u32 lower = n.lower, upper = n.upper;
    // With a split at 0, a box from 0 to 50 goes to the upper child, one from -50 to 0 to the
    // lower, and one from -10 to 10 to both. A box that only touches the split therefore lands on
    // one side.
    if (lo >= c) {
        Insert(b, upper, item);
    } else if (hi > c) {
        Insert(b, lower, item);
        Insert(b, upper, item);
    } else {
        Insert(b, lower, item);
    }
}

void Split(Build& b, u32 node) {
    float lower[4], upper[4];
    {
        const Node& n = b.nodes[node];
        const u32 axis = n.depth & 1;
        MemCopy(lower, n.bounds, sizeof lower);
        MemCopy(upper, n.bounds, sizeof upper);
        lower[axis + 2] = n.split;
        upper[axis] = n.split;
    }
    const u32 depth = b.nodes[node].depth + 1;
    const u32 l = NewNode(b, lower, depth);
    const u32 u = NewNode(b, upper, depth);
    b.nodes[node].lower = l;
    b.nodes[node].upper = u;
    // The old items are taken out and handed down again, large ones included, once both children
    // are linked. The node's own list stays in use for later items that are too large for its
    // children.
    TArray<u32> items(std::move(b.nodes[node].items));
    b.nodes[node].items.SetChunk(64);
    for (u32 item : items)
        GoDown(b, node, item);
}

void Insert(Build& b, u32 node, u32 item) {
    const Node& n = b.nodes[node];
    const bool split = n.lower != kNone;
    // An item goes down if its box covers at most a quarter of the node's area and the node is
    // split already or holds five items. In a node of 1000 by 1000, a 500 by 500 box goes down and
    // a 600 by 600 box stays. Area is compared, not length, so a long thin box goes down and may
    // end up in many nodes. Large items can take a node past five without splitting it.
    if ((split || n.items.Count() >= kLeafItems) && Area(b.placements[item].box) <= Area(n.bounds) * 0.25f &&
        n.depth < kMaxDepth) {
        if (!split)
            Split(b, node);
        GoDown(b, node, item);
        return;
    }
    // Looked up again by index rather than through `n`, which is a const reference.
    b.nodes[node].items.Push(item);
}

// Depth first, a node before its children, the upper subtree first.
void Order(const Build& b, TArray<u32>* out) {
    TArray<u32> stack;
    // The root is node 0 and comes out first, so it is written at offset 0, where the import
    // starts. Parents preceding children makes child offsets grow, as the import demands.
    stack.Push(0);
    while (stack.Count()) {
        const u32 i = stack.Pop();
        out->Push(i);
        const Node& n = b.nodes[i];
        if (n.lower != kNone)
            stack.Push(n.lower);
        if (n.upper != kNone)
            stack.Push(n.upper);
    }
}

template <class T>
void Append(TArray<u8>* out, const T& value) {
    const u32 at = out->Count();
    ASSERT(u64(at) + sizeof value <= MEM_MAX_SIZE);
    out->SetCount(at + u32(sizeof value));
    MemCopy(out->Ptr() + at, &value, sizeof value);
}

// Takes an offset because Append may move the blob, which would invalidate a pointer kept from an
// earlier write.
void PatchU32(TArray<u8>* out, u32 at, u32 value) {
    MemCopy(out->Ptr() + at, &value, sizeof value);
}

void WriteShape(File* f, TArray<u8>* shapes) {
    ASSERT(f->parts.Count() > 0);
    f->shape = shapes->Count();
    Append(shapes, f->parts.Count());
    // The table is reserved with zeros and filled in as each part's place becomes known. For two
    // parts of six planes in the first shape, the table is at 4, part 0 at 12 and part 1 at 116,
    // as a part takes 8 + 6 * 16 bytes.
    const u32 table = shapes->Count();
    for (u32 i = 0; i < f->parts.Count(); ++i)
        Append(shapes, u32(0));
    for (u32 i = 0; i < f->parts.Count(); ++i) {
        const Part& part = f->parts[i];
        const u32 count = part.planes.Count() / 4;
        ASSERT(count > 0);
        PatchU32(shapes, table + i * 4, shapes->Count());
        Append(shapes, part.flags);
        Append(shapes, count);
        for (float v : part.planes)
            Append(shapes, v);
    }
}

void Write(Build& b, TArray<u8>* tree, TArray<u8>* instances, TArray<u8>* shapes) {
    TArray<u32> order;
    Order(b, &order);
    for (u32 i : order)
        for (u32 item : b.nodes[i].items) {
            File* f = b.placements[item].file;
            // Shapes are written for files that reached the tree, once each, however many
            // placements share them.
            if (f->shape == kNone)
                WriteShape(f, shapes);
        }
    for (u32 i : order)
        for (u32 item : b.nodes[i].items) {
            Placement& p = b.placements[item];
            // A placement that straddles a split turns up in several nodes; they all refer to the
            // instance written at the first.
            if (p.instance != kNone)
                continue;
            p.instance = instances->Count() / u32(sizeof(StInstance));
            StInstance in = {};
            in.shape = p.file->shape;
            // The result can be ignored because StBuildData inserts only placements that this same
            // inversion accepted.
            Invert(p.rows, in.rows);
            in.id = p.id;
            Append(instances, in);
        }
    for (u32 i : order) {
        Node& n = b.nodes[i];
        n.offset = tree->Count();
        // Child offsets start as 0, meaning none, since children come later in the blob. The last
        // pass patches them once each node has its offset.
        const StNode head = {0, 0, n.split, n.items.Count()};
        Append(tree, head);
        for (u32 item : n.items)
            Append(tree, b.placements[item].instance);
    }
    for (u32 i : order) {
        const Node& n = b.nodes[i];
        if (n.lower != kNone)
            PatchU32(tree, n.offset + u32(offsetof(StNode, lower)), b.nodes[n.lower].offset);
        if (n.upper != kNone)
            PatchU32(tree, n.offset + u32(offsetof(StNode, upper)), b.nodes[n.upper].offset);
    }
}

}  // namespace

void StBuildInstall(const StBuildOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

const StBuildOps& StBuild() {
    return *s_ops;
}

void StBuildData(Props* props, ZonesObject* zones, const MapRect& bounds, TArray<u8>* tree,
                 TArray<u8>* instances, TArray<u8>* shapes) {
    ASSERT(tree && instances && shapes);
    Build b;
    Collect(b, props, zones);
    for (File* f : b.fileList)
        if (f->collision)
            ReadParts(f);
    const float root[4] = {bounds.x0, bounds.y0, bounds.x1, bounds.y1};
    // Must be the first node made, as the insertions below and Order take index 0 for the root.
    NewNode(b, root, 0);
    for (u32 i = 0; i < b.placements.Count(); ++i) {
        Placement& p = b.placements[i];
        if (!p.file->parts.Count())
            continue;
        const TArray<float>& v = Vertices(p.file);
        if (!v.Count())
            continue;
        s_ops->placementMatrix(p.position, p.forward, p.up, p.scale, p.rows);
        float unused[3][4];
        // Only the outcome matters here; Write computes the inverse again for the placements that
        // are kept.
        if (!Invert(p.rows, unused)) {
            MapLogPrintf(2, u"Sight: the placement of '%s' at (%f, %f) cannot be inverted; it blocks nothing",
                         p.file->name, double(p.position[0]), double(p.position[1]));
            continue;
        }
        // An inside-out box, so that the first corner sets both limits. Corners suffice because a
        // convex solid reaches its extremes at them. Only x and y are measured, as the tree
        // ignores height.
        p.box[0] = p.box[1] = INFINITY;
        p.box[2] = p.box[3] = -INFINITY;
        for (u32 k = 0; k < v.Count(); k += 3) {
            for (u32 axis = 0; axis < 2; ++axis) {
                const float* r = p.rows[axis];
                const float w = r[0] * v[k] + r[1] * v[k + 1] + r[2] * v[k + 2] + r[3];
                p.box[axis] = std::fmin(p.box[axis], w);
                p.box[axis + 2] = std::fmax(p.box[axis + 2], w);
            }
        }
        // Insert adds nodes but no placements, so the reference `p` stays valid.
        Insert(b, 0, i);
    }
    Write(b, tree, instances, shapes);
}

bool StBloat(Props* props, ZonesObject* zones, const MapRect& bounds, u32 size, const u8* data,
             TArray<u8>* out) {
    // Null data is treated as empty whatever the size says, and then fails the header check.
    BufCursor in(data, data ? size : 0);
    StHeader h;
    if (!in.Read(&h) || h.magic != ST_MAGIC || h.version != ST_VERSION) {
        MapLogPrintf(2, u"Sight: the stored sight data has a wrong header");
        return false;
    }
    const u8* cursor = in.Current();
    if (!MsChunkRead(MAP_LEVEL_STRIPPED, &cursor, cursor + in.Left(), ST_TAG_END, nullptr)) {
        MapLogPrintf(2, u"Sight: the stored sight data has no end tag");
        return false;
    }
    TArray<u8> blobs[3];
    StBuildData(props, zones, bounds, &blobs[0], &blobs[1], &blobs[2]);
    Append(out, h);
    // The tag values double as indexes into `blobs`, and their rising order is the one ReadBody
    // expects.
    for (u32 tag = ST_TAG_TREE; tag <= ST_TAG_SHAPES; ++tag) {
        ASSERT(u64(out->Count()) + MS_CHUNK_SIZED_HEADER + blobs[tag].Count() <= MEM_MAX_SIZE);
        MsChunkBegin(MAP_LEVEL_BLOATED, tag, blobs[tag].Count(), nullptr, out);
        const u32 at = out->Count();
        out->SetCount(at + blobs[tag].Count());
        if (blobs[tag].Count())
            MemCopy(out->Ptr() + at, blobs[tag].Ptr(), blobs[tag].Count());
    }
    MsChunkBegin(MAP_LEVEL_BLOATED, ST_TAG_END, 0, nullptr, out);
    return true;
}
