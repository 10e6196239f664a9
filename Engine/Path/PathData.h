#pragma once
// The path data of a map: one path map per walkable plane (plane 0 is the
// ground, planes 1 and up are prop surfaces), each a set of trapezoids with
// the point-location graph over them and the portals that join planes; the
// obstacle circles and the table naming the prop of every plane. Also the
// byte layout of the path component.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"

constexpr u32 PATH_MAGIC = 0xEEFE704C;
constexpr u32 PATH_VERSION = 12;
constexpr u32 PATH_BAD_STAMP = 0xFFFFFFFF;
constexpr u16 PATH_NO_PORTAL = 0xFFFF;
constexpr u32 PATH_NO_PROP = 0xFFFFFFFF;  // prop index and ordinal of the ground
constexpr u8 PATH_PORTAL_CLOSED = 4;
constexpr float PATH_OBSTACLE_CELL = 1024.0f;

enum PathChunk : u32 {
    PATH_CHUNK_COUNTS = 0,
    PATH_CHUNK_VERTICES = 1,
    PATH_CHUNK_TRAPEZOIDS = 2,
    PATH_CHUNK_ROOT = 3,
    PATH_CHUNK_SEGMENT_NODES = 4,
    PATH_CHUNK_VERTEX_NODES = 5,
    PATH_CHUNK_LEAVES = 6,
    PATH_CHUNK_GROUND_SEEDS = 7,
    PATH_CHUNK_MAPS = 8,
    PATH_CHUNK_PORTALS = 9,
    PATH_CHUNK_REFERENCES = 10,
    PATH_CHUNK_SEEDS = 11,
    PATH_CHUNK_PLANE_PROPS = 12,
    PATH_CHUNK_OBSTACLES = 13,
    PATH_CHUNK_CHECKSUM = 14,
    PATH_CHUNK_END = 255,
};

// A cell bounded by two horizontal edges; the side edges join the left ends
// and the right ends. upperY >= lowerY and xRight >= xLeft on each edge.
struct PathTrapezoid {
    u32 id;  // unique over the component, from 0
    PathTrapezoid* above[2];
    PathTrapezoid* below[2];
    u16 leftPortal;  // index into the path map's portals, PATH_NO_PORTAL when none
    u16 rightPortal;
    float upperXLeft, upperXRight, upperY;
    float lowerXLeft, lowerXRight, lowerY;
};

enum PathNodeKind : u32 {
    PATH_NODE_SEGMENT = 0,
    PATH_NODE_VERTEX = 1,
    PATH_NODE_LEAF = 2,
};

// Child slots: a segment node's negative (west) and positive (east) side,
// a vertex node's child above and below.
enum : u32 { PATH_CHILD_NEGATIVE = 0, PATH_CHILD_POSITIVE = 1 };
enum : u32 { PATH_CHILD_ABOVE = 0, PATH_CHILD_BELOW = 1 };

// A node of the point-location graph, a DAG whose children may be null.
// Segments run from their upper end to their lower end.
struct PathQueryNode {
    u32 kind;  // PathNodeKind
    u32 id;    // unique over the component, from 1
    float x, y;    // segment start or vertex
    float dx, dy;  // segment end minus start
    PathQueryNode* child[2];
    PathTrapezoid* trapezoid;  // leaf
};

// One side of a passage between two planes.
struct PathPortal {
    u16 ownPlane;
    u16 otherPlane;
    u8 flags;  // PATH_PORTAL_CLOSED; other bits from the builder
    PathPortal* partner;  // the other side, null when none was found
    u32 trapezoidCount;
    PathTrapezoid** trapezoids;  // a run of the path map's references
};

struct PathMap {
    u32 propIndex;  // PATH_NO_PROP for the ground
    u32 ordinal;    // number of this surface among its prop's, PATH_NO_PROP for the ground
    TArray<Vec2> seeds;
    TArray<PathTrapezoid> trapezoids;
    TArray<PathQueryNode> segmentNodes;
    TArray<PathQueryNode> vertexNodes;
    TArray<PathQueryNode> leaves;
    TArray<PathTrapezoid*> references;
    TArray<PathPortal> portals;
    PathQueryNode* root;
};

struct PathObstacle {
    float x, y, radius;
};

struct PathObstacleCell {
    u32 count;
    const PathObstacle* first;  // `count` consecutive obstacles
};

// Circles sorted into cells of 1024 units; row 0 is the northernmost.
struct PathObstacleGrid {
    u32 width;
    u32 height;
    TArray<PathObstacleCell> cells;  // row after row
    TArray<PathObstacle> obstacles;
};

// key = prop index << 16 | ordinal; the hash stores the key itself.
struct PathPlaneKey {
    u32 key;
    HashNode node;
    u32 plane;
};

class PathMapData : public RefObject {
public:
    PathMapData();

    u32 guid[4] = {};
    TArray<PathMap> maps;  // in plane order
    PathObstacleGrid obstacles = {};
    TArray<PathPlaneKey> planeKeys;  // reserved once: the hash links into it
    THash<PathPlaneKey> planeKeyHash;
    u32 unused = 0;
    TArray<Vec2> seeds;  // the ground's flood seeds as created; empty after import
    u32 trapezoidCount = 0;
    u32 stale = 0;  // 1: the checksum stored with the map differs from the bloat's
};

// File records, little-endian and packed.
#pragma pack(push, 1)
struct PathFileHeader {
    u32 magic;
    u32 version;
    u32 stamp;
};
struct PathFilePackedHeader {
    u32 magic;
    u8 version;
    u32 stamp;
};
struct PathFileCounts {
    u32 seeds, vertices, trapezoids, segmentNodes, vertexNodes, leaves, portals, references;
};
struct PathFileTrapezoid {
    i32 above[2];
    i32 below[2];
    u16 leftPortal;
    u16 rightPortal;
    float upperY, lowerY;
    float upperXLeft, upperXRight;
    float lowerXLeft, lowerXRight;
};
struct PathFileSegmentNode {
    u32 start, end, negative, positive;
};
struct PathFileVertexNode {
    u32 vertex, above, below;
};
struct PathFilePortal {
    u16 trapezoidCount;
    u16 firstReference;
    u16 otherPlane;
    u16 id;
    u8 flags;
};
#pragma pack(pop)
static_assert(sizeof(PathFileHeader) == 12);
static_assert(sizeof(PathFilePackedHeader) == 9);
static_assert(sizeof(PathFileCounts) == 32);
static_assert(sizeof(PathFileTrapezoid) == 44);
static_assert(sizeof(PathFileSegmentNode) == 16);
static_assert(sizeof(PathFileVertexNode) == 12);
static_assert(sizeof(PathFilePortal) == 9);

// Node references of chunks 4 and 5.
constexpr u32 PATH_REF_NONE = 0xFFFFFFFF;
constexpr u32 PATH_REF_VERTEX = 0x40000000;
constexpr u32 PATH_REF_LEAF = 0x80000000;

struct MsProgress;

// Reads the sized form into `data` (fresh, as constructed), with the import's
// progress shares. False, with a log line, on anything that does not read.
bool PathDataRead(PathMapData* data, u32 size, const u8* bytes, MsProgress* progress);

// Path messages are silent while recorded events are replayed.
void PathLogPrintf(u32 level, const char* format, ...);
