#pragma once
// Sight data (map component 17): the convex solids of the props' and zone
// models' model files that block sight, placed in the world and indexed by
// a two-dimensional k-d tree, and the line-of-sight query over them. Shapes
// placed with an id switch between two states, so that some of their parts
// block in one state only. The archive stores the component as its header
// and end tag; the bloat builds the tree, instances and shapes.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapObject.h"

constexpr u32 ST_MAGIC = 0x53474854;
constexpr u32 ST_VERSION = 2;

enum : u32 {
    ST_TAG_TREE = 0,
    ST_TAG_INSTANCES = 1,
    ST_TAG_SHAPES = 2,
    ST_TAG_END = 255,
};

// Part flags.
enum : u32 {
    ST_PART_STATE1 = 0x01,  // blocks only while the instance's state is 1
    ST_PART_STATE2 = 0x02,  // ... state 2
    ST_PART_CATEGORIES = 0x0C,
    ST_PART_KEPT = 0x0F,
};
constexpr u32 ST_DEFAULT_MASK = 0x08;  // what a mask of 0 means

#pragma pack(push, 1)
struct StHeader {
    u32 magic;
    u32 version;
};
static_assert(sizeof(StHeader) == 8);

// Tree node head; `count` u32 instance indexes follow.
struct StNode {
    u32 lower;  // child offsets into the tree blob, 0 = none
    u32 upper;
    float split;
    u32 count;
};
static_assert(sizeof(StNode) == 16);

struct StInstance {
    u32 shape;         // offset into the shape blob
    float rows[3][4];  // local x, y, z from world (x, y, z, 1)
    i32 id;            // -1 = none
};
static_assert(sizeof(StInstance) == 56);
#pragma pack(pop)

struct StIdEntry {
    HashNode node;
    i32 id;
    u32 instance;
};

// The shared data of a map's sight; the count must be 0 when destroyed.
struct StData : RefObject {
    u32 identifier[4] = {};
    MapRect bounds = {};
    TArray<u8> tree;
    TArray<StInstance> instances;
    TArray<u8> shapes;
    TArray<StIdEntry> idEntries;
    THash<StIdEntry> ids;
    StData();
};

// The map's sight: the data and this map's query state.
struct MapSight {
    StData* data;
    TArray<u32> stamps;  // per instance: the query that last tested it
    TArray<u32> states;  // per instance
    u32 counter;
};

MapSight* StCreate(const u32 identifier[4], const MapRect& bounds);
// The sized form; null (with a log line) on bad data. Every node, shape,
// part and plane must lie in its blob, child offsets grow downwards, each
// node is reached once and instance indexes are in range.
MapSight* StImport(const u32 identifier[4], const MapRect& bounds, u32 size, const u8* data);
void StDestroy(MapSight* sight);
// True when the segment is blocked; `fraction` (of the way from start to
// end) is the nearest blocker's entry, 1 for none. A mask of 0 means 8.
// With a radius the parts' planes are moved outwards by it.
bool StQueryLine(MapSight* sight, const float start[3], const float end[3], u32 mask,
                 float* fraction, float radius);
// Nothing for an unknown id.
void StSetState(MapSight* sight, i32 id, u32 state);

// What the build uses of the model system and the zones. Collision handles
// are closed with HandleClose.
struct ZonesObject;
struct ZnPlacement;
struct StBuildOps {
    // The model file's collision data, or null (the model system logs why).
    HandleRecord* (*openCollision)(const char16_t* file);
    // Appends one flags word and one plane count per part, and the planes
    // (four floats each) of all parts.
    void (*getSightParts)(HandleRecord* collision, TArray<u32>* flags, TArray<u32>* planeCounts,
                          TArray<float>* planes);
    // The model-to-world rows of a placement (x, y, z of the world from
    // (x, y, z, 1) of the model).
    void (*placementMatrix)(const float position[3], const float forward[3], const float up[3],
                            float scale, float rows[3][4]);
    // The zones' model placements of a detail level with a flag.
    void (*exportZones)(ZonesObject* zones, u32 level, u32 flags, TArray<ZnPlacement>* out);
};
// Null puts the defaults back: the props' collision opener, no sight parts,
// no zone placements, and rows of the scaled axes (forward x up, forward,
// up) with the position.
void StBuildInstall(const StBuildOps* ops);
const StBuildOps& StBuild();

// Tags 0, 1 and 2 of the sized form from the props (flag 0x80 skipped) and
// the zones' placements. Either may be null.
void StBuildData(Props* props, ZonesObject* zones, const MapRect& bounds, TArray<u8>* tree,
                 TArray<u8>* instances, TArray<u8>* shapes);
// The sight bloat: the packed header and end tag around the built tags.
bool StBloat(Props* props, ZonesObject* zones, const MapRect& bounds, u32 size, const u8* data,
             TArray<u8>* out);

// The Sight row of the component table.
extern const MapSightOps g_sightMapOps;
