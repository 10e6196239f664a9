#pragma once
// Model files: the streams of one model file, the chunk ids of its packed
// (stream 0), bloated (stream 2) and collision (stream 11) forms, and their
// fixed layouts. Records inside chunks sit at any byte offset: read them with
// the Mdl* accessors or by copying into the packed structs below.
#include <cstring>

#include "Base/rtl/Riff.h"
#include "Base/rtl/Types.h"

enum ModelStream : u32 {
    MDL_STREAM_PACKED_MODEL = 0,
    MDL_STREAM_UI_IMPOSTOR = 1,
    MDL_STREAM_BLOATED_MODEL = 2,
    MDL_STREAM_COLLISION = 11,
    MDL_STREAM_IMPOSTOR2 = 12,
};

enum ModelChunkId : u32 {
    // Packed form, stream 0.
    MDL_CHUNK_PACKED_GEOMETRY = 3000,
    MDL_CHUNK_PACKED_ANIMATION = 3001,
    MDL_CHUNK_PACKED_COLLISION_BOXES = 3002,
    MDL_CHUNK_PACKED_TEXTURE_NAMES = 3003,
    MDL_CHUNK_PACKED_SOUND_NAMES = 3004,
    MDL_CHUNK_PACKED_MERGE_LIST = 3005,
    MDL_CHUNK_PACKED_OPAQUE = 3006,
    MDL_CHUNK_PACKED_COLLISION_SHAPES = 3007,
    MDL_CHUNK_PACKED_NAMES2 = 3008,
    MDL_CHUNK_PACKED_ANIM_STRINGS2 = 3009,
    // Bloated form, stream 2 unless noted.
    MDL_CHUNK_GEOMETRY = 4000,
    MDL_CHUNK_ANIMATION = 4001,
    MDL_CHUNK_UI_IMPOSTOR = 4003,       // stream 0 of a version-5 file
    MDL_CHUNK_COLLISION_BOXES = 4004,   // stream 11
    MDL_CHUNK_TEXTURE_NAMES = 4005,
    MDL_CHUNK_SOUND_NAMES = 4006,
    MDL_CHUNK_BOUNDS = 4007,            // stream 11
    MDL_CHUNK_DEPENDENCIES = 4008,
    MDL_CHUNK_OPAQUE = 4009,
    MDL_CHUNK_IMPOSTOR2 = 4010,         // stream 0 of a version-5 file
    MDL_CHUNK_COLLISION_SHAPES = 4011,  // stream 11
    MDL_CHUNK_COLLISION_WORDS = 4012,   // stream 11
    MDL_CHUNK_NAMES2 = 4013,
    MDL_CHUNK_ANIM_STRINGS2 = 4014,
};

constexpr u32 MDL_FORMAT_VERSION = 38;     // first word of both model chunks
constexpr u32 MDL_COLLISION_RIFF_VERSION = 2;
// A packed chunk of this size or less counts as absent.
constexpr u32 MDL_PACKED_EMPTY_CHUNK = 4;

// The Riff versions of a model file; any other is no model file.
inline bool ModelRiffVersionIsModel(u32 version) {
    return version == 2 || version == 5;
}
// The bloated or collision chunk a packed chunk becomes; 0 for none.
u32 ModelChunkBloatedId(u32 packedId);

// Unaligned little-endian accessors.
inline u16 MdlGetU16(const void* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
inline u32 MdlGetU32(const void* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline i32 MdlGetI32(const void* p) {
    i32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float MdlGetF32(const void* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void MdlPutU32(void* p, u32 v) {
    std::memcpy(p, &v, 4);
}
// Word k of a record of 32-bit words.
inline u32 MdlWord(const void* record, u32 k) {
    return MdlGetU32(static_cast<const u8*>(record) + 4 * k);
}
inline float MdlWordF32(const void* record, u32 k) {
    return MdlGetF32(static_cast<const u8*>(record) + 4 * k);
}

// ---------------------------------------------------------------------------
// Geometry chunk (3000 packed, 4000 bloated).

enum : u32 {  // section flags, header word 8
    MDL_GEO_SKINNED = 0x01,
    MDL_GEO_LIGHTS = 0x02,
    MDL_GEO_EMITTERS = 0x04,
    MDL_GEO_MESHES = 0x08,
    MDL_GEO_SHAPES = 0x10,
    MDL_GEO_CLOTH = 0x20,
    MDL_GEO_LIGHT_ANIMS = 0x40,
    MDL_GEO_LIGHTNING = 0x80,
    MDL_GEO_ACTION_LISTS = 0x100,
    MDL_GEO_STREAKS = 0x200,
    MDL_GEO_TRIANGLE_LISTS = 0x400,
};

#pragma pack(push, 1)
struct ModelGeoHeader {
    u32 version;
    u32 word4;  // carried, not read
    u32 sections;
    u32 modelSignature;
    u32 visSignature;
    u32 word20;  // carried, not read
    u8 materialCount;
    u8 fileMaterialCount;
    u16 namedCount;
    u8 stageCount;
    u8 slotCount;
    u16 paramCount;
    u32 blitFlag;
    u32 headerFlags;
    float lodRatio1;
    float lodRatio2;
};
struct ModelGeoHeaderBloated {
    ModelGeoHeader packed;  // the packed header unchanged
    u8 lightCount;
    u8 streakCount;
    u8 segmentCount;
    u8 zero51;
    u32 emitterBytes;
    u32 emitterCount;
    u32 emitterPartCount;
    u32 obstacleCount;
    u32 meshCount;
    u32 actionListCount;
    u16 shapeCount;
    u16 triangleListCount;
    u16 lightAnimCount;
    u16 lightningCount;
};

// Bloated mesh head; index lists, vertices, bone tables and kept-vertex
// records follow.
struct ModelMeshHead {
    u16 material;
    u16 marked;
    u32 indexCounts[3];
    u32 vertexCount;
    u32 vertexFormat;  // model form on disk, graphics form once loaded
    u32 groupCount;
    u32 boneIndexCount;
    u32 keptCount;
};
struct ModelMeshHeadPacked {
    u32 flags;
    u16 material;
    u16 unused;
    u32 indexCount;
    u32 vertexCount;
    u32 texSetCount;
    u32 groupCount;
    u32 boneIndexCount;
    u32 keptCount;
};

// Bloated cloth head; the arrays follow.
struct ModelClothHead {
    u32 countA;
    u32 countB;
    u32 word;
    u8 flags;
    u32 word2;
    u8 slotByte;  // the transform slot the cloth hangs from
    u8 bend;
    u8 texSetCount;
    u16 vertexCount;
    u32 indexCount;
    u32 lockedCount;
    u32 recordCount;  // 36-byte records
    u16 weightCount;
    u16 renderConstraintCount;
    u16 simConstraintCount;
    u16 simVertexCount;
    u32 simIndexCount;
};
struct ModelClothHeadPacked {
    u32 countA;
    u32 countB;
    u32 word;
    u8 flags;
    u32 word2;
    u8 slotByte;
    u8 bend;
    u8 texSetCount;
    u16 vertexCount;
    u32 indexCount;
    u16 lockedCount;
    u8 recordCount;
    u16 weightEntryCount;
};
#pragma pack(pop)
static_assert(sizeof(ModelGeoHeader) == 48);
static_assert(sizeof(ModelGeoHeaderBloated) == 84);
static_assert(sizeof(ModelMeshHead) == 36);
static_assert(sizeof(ModelMeshHeadPacked) == 32);
static_assert(sizeof(ModelClothHead) == 46);
static_assert(sizeof(ModelClothHeadPacked) == 31);

enum : u32 {
    MDL_CLOTH_DIRECT = 0x02,          // no simulation mesh
    MDL_CLOTH_C_PER_VERTEX = 0x40,    // array C has one item per vertex
};

// Fixed record sizes of the geometry sections.
enum : u32 {
    MDL_LIGHT_BYTES = 28,
    MDL_LIGHT_ANIM_HEAD_BYTES = 24,
    MDL_MATERIAL_BYTES = 8,
    MDL_FILE_MATERIAL_BYTES = 9,
    MDL_LIGHTNING_BYTES = 48,
    MDL_LIGHTNING_START_BYTES = 24,
    MDL_LIGHTNING_END_BYTES = 16,
    MDL_STREAK_BYTES = 16,
    MDL_SEGMENT_BYTES = 84,
    MDL_EMITTER_BYTES = 88,
    MDL_EMITTER_PART_BYTES = 80,
    MDL_SHAPE_HEAD_BYTES = 8,
    MDL_TRIANGLE_LIST_HEAD_BYTES = 12,
    MDL_ACTION_ENTRY_BYTES = 8,
};

// Words of records that the loader and the graphics build read.
enum : u32 {
    MDL_LIGHT_ANIM_LIGHT = 0,  // 1-based light number
    MDL_LIGHT_ANIM_COLOR_KEYS = 2,
    MDL_LIGHT_ANIM_INTENSITY_KEYS = 3,
    MDL_LIGHT_ANIM_NEAR_KEYS = 4,
    MDL_LIGHT_ANIM_FAR_KEYS = 5,
    MDL_EMITTER_BONE = 1,  // -1: no bone
    MDL_EMITTER_MATERIAL = 2,
    MDL_EMITTER_SCALE_KEY = 3,
    MDL_EMITTER_F4 = 4,  // float, never negative
    MDL_EMITTER_SPAWN = 15,  // words 15-19; 16-19 only with 15 set
    MDL_EMITTER_PART_COUNT = 20,
    MDL_EMITTER_OBSTACLE_COUNT = 21,
    MDL_PART_ANCHOR_BYTE = 16,  // byte: the attach point the part hangs from
    MDL_LIGHTNING_MATERIAL = 1,
    MDL_LIGHTNING_START_COUNT = 10,  // 24-byte start entries
    MDL_LIGHTNING_END_COUNT = 11,    // 16-byte end entries
    MDL_STREAK_MATERIAL = 1,
    MDL_STREAK_BONE = 2,  // -1: no bone
    MDL_SEGMENT_MODE = 0,
    MDL_SEGMENT_VECTORS = 11,  // words 11-16
    MDL_SEGMENT_CONFIG = 17,   // words 17-19
    MDL_SEGMENT_COLOR_KEY = 20,
};

// Further words the graphics build hands the graphics pieces. Floats are
// f32 words; pairs are (min, max).
enum : u32 {
    MDL_EMITTER_FLAGS = 0,
    MDL_EMITTER_FORCE = 5,    // words 5-7
    MDL_EMITTER_SIZE = 8,
    MDL_EMITTER_GRAVITY = 9,  // words 9-11
    MDL_EMITTER_LIFE = 12,    // words 12-13
    MDL_EMITTER_DRAG = MDL_EMITTER_F4,
    MDL_PART_SHAPE = 0,
    MDL_PART_INTERVAL = 1,
    MDL_PART_EXTENT = 2,     // words 2-3
    MDL_PART_VELOCITY = 5,   // words 5-7
    MDL_PART_RANGES = 8,     // four pairs: inherit, radial, scatter, weight
    MDL_LIGHTNING_FLAGS = 0,  // 0x1 end height only, 0x2 effect vectors, 0x4 kept
    MDL_LIGHTNING_LIFE = 2,   // words 2-3
    MDL_LIGHTNING_RESHAPE = 4,
    MDL_LIGHTNING_POINTS = 5,
    MDL_LIGHTNING_SCROLL = 6,  // words 6-9: scroll, texture length, half width, displacement
    MDL_POINT_ATTACH = 0,      // start and end entries: the attach point
    MDL_POINT_SHAPE = 1,
    MDL_START_PERIOD = 2,
    MDL_START_EXTENT = 3,  // words 3-4
    MDL_START_MASK = 5,
    MDL_END_EXTENT = 2,    // words 2-3
    MDL_SEGMENT_STREAK = 1,
    MDL_SEGMENT_ATTACH = 2,  // words 2-3: the two attach points
    MDL_LIGHT_KIND_BYTE = 0,
    MDL_LIGHT_RGB_BYTE = 1,  // bytes 1-3
    MDL_LIGHT_INTENSITY = 1,  // words 1-3 (bytes 4-15): intensity, near, far
};
constexpr u32 MDL_MAX_LIGHTNING_SEGMENTS = 1024;  // points across one bolt
constexpr u32 MDL_MAX_CLOUD_FRAMES = 4096;        // cells of an emitter's frame sheet
constexpr u32 MDL_MAX_PARTICLES = 65536;          // live particles of one emitter part
constexpr float MDL_MAX_BOLT_LIFE = 60.0f;        // seconds; bolts live at most this long
constexpr float MDL_MAX_STREAK_SAMPLES = 30000.0f;  // trail length over sample spacing

// Size of a bloated mesh record from its head; 0 when the head is invalid
// (an index, vertex, group or bone-index count of 0).
u64 ModelMeshRecordSize(const ModelMeshHead& head);
// Size of a bloated cloth record from its head; 0 when the head is invalid
// (more simulation vertices than vertices).
u64 ModelClothRecordSize(const ModelClothHead& head);
// Whether a bloated cloth record's ranges are as the graphics take them: each
// of 1 to 4 matrices, together no more than its palette holds.
bool ModelClothRangesOk(const u8* record);
// Size of a packed cloth record from its head.
u64 ModelClothPackedRecordSize(const ModelClothHeadPacked& head);
// The vertex count of a cloth's barycentric section: vertices beyond the
// simulation mesh, 0 without one.
u32 ModelClothBoundCount(const ModelClothHead& head);

// ---------------------------------------------------------------------------
// Skeleton and animation chunk (3001 packed, 4001 bloated).

enum : u32 {  // header word 8
    MDL_ANIM_FLAG_1 = 0x01,
    MDL_ANIM_IMPOSTOR_A = 0x02,
    MDL_ANIM_IMPOSTOR_B = 0x04,
    MDL_ANIM_ATTACH_POINTS = 0x08,
    MDL_ANIM_BONES = 0x10,
    MDL_ANIM_TEXTURE_ANIMS = 0x20,
    MDL_ANIM_COLOR_TRACKS = 0x40,
    MDL_ANIM_VIS_TRACKS = 0x80,
    MDL_ANIM_EVENTS = 0x100,
    MDL_ANIM_SOUND_EVENTS = 0x200,
    MDL_ANIM_TRACK_CONTAINERS = 0x400,
    MDL_ANIM_SCALAR_TRACKS = 0x800,
    MDL_ANIM_FLOAT4_TRACKS = 0x1000,
    MDL_ANIM_BYTE_TRACKS = 0x2000,
    MDL_ANIM_LAYERS = 0x4000,
    MDL_ANIM_TIMED_ACTIONS = 0x8000,
};

#pragma pack(push, 1)
struct ModelAnimHeader {
    u32 version;
    u32 word4;  // carried, not read
    u32 flags;
    u32 modelSignature;
    u32 visSignature;
    u32 boundCount;
    u32 sequenceCount;
    u32 collisionWordB;
    float impostorDistance;
    u32 defaultLinkLocation;
    float fileScale;
};
struct ModelAnimHeaderBloated {
    ModelAnimHeader packed;
    u32 boneCount;
    i32 boneWord;
    u32 attachCount;
    u32 visTrackCount;
    u16 eventCount;
    u16 timedActionCount;
    u32 soundEventCount;
    u32 soundRecordCount;
    u32 textureAnimCount;
    u32 textureAnimWord;
    u16 colorTrackCount;
    u16 layerCount;
    u8 unnamedTrackCount;
    u8 scalarTrackCount;
    u8 byteTrackCount;
    u8 float4TrackCount;
};
struct ModelBoundRecord {
    u32 set;
    float values[3];
};
struct ModelAttachRecord {
    u32 key;
    float position[3];
    u32 bone;
    u32 visTrack;
};
struct ModelBoneHead {
    float pivot[3];
    u32 flags;
};
struct ModelSequenceRecord {
    u8 part;  // 0: this file, k: the k-th dependency
    u32 key;
    u32 wordA;  // start ticks
    u32 wordB;  // end ticks
    u8 firstEvent;
    u8 endEvent;
    u32 wordC;  // loop offset ticks
    u32 wordD;  // information word
};
struct ModelSequenceRecordPacked {
    u32 key;
    u32 wordA;
    u32 wordB;
    u8 firstEvent;
    u8 endEvent;
    u32 wordD;
    u32 wordC;
};
struct ModelSoundEventRecord {
    i32 time;  // ticks from the sequence start
    u32 nameIndex;
    u32 parameter;
    i16 position[3];
};
#pragma pack(pop)
static_assert(sizeof(ModelAnimHeader) == 44);
static_assert(sizeof(ModelAnimHeaderBloated) == 88);
static_assert(sizeof(ModelBoundRecord) == 16);
static_assert(sizeof(ModelAttachRecord) == 24);
static_assert(sizeof(ModelBoneHead) == 16);
static_assert(sizeof(ModelSequenceRecord) == 23);
static_assert(sizeof(ModelSequenceRecordPacked) == 22);
static_assert(sizeof(ModelSoundEventRecord) == 18);

enum : u32 {
    MDL_BONE_PARENT_STEPS = 0xFF,
    MDL_BONE_ATTACH_SHIFT = 8,
    MDL_BONE_ATTACH_MASK = 0x1F,  // bits 8-12
    MDL_TEXTURE_ANIM_HEAD_BYTES = 20,
    MDL_TRACK_HEAD_BYTES = 8,  // {u32 flags, u32 key count}
    MDL_VIS_TRACK_HEAD_BYTES = 12,
    MDL_LAYER_HEAD_BYTES = 16,
    MDL_SOUND_RECORD_BYTES = 12,
    MDL_SOUND_EVENT_BYTES = 22,  // sequence index and record, as stored
};

// ---------------------------------------------------------------------------
// Collision stream (11) and the small packed chunks.

constexpr u32 MDL_COLLISION_BOX_BYTES = 16;
constexpr u32 MDL_COLLISION_ENTRY_BYTES = 16;
constexpr u32 MDL_STRING_CHUNK_VERSION = 1;  // 3003, 3004, 3005, 3006, 3008, 3009
constexpr u32 MDL_BOXES_VERSION = 2;         // 3002 and 4004

// Header checks of a geometry header, shared with the conversion of packed
// files: 0 when the counts are within their limits, else the failure code of
// the materials (11). The version word is checked apart.
u32 ModelGeoHeaderCheck(const ModelGeoHeader& header);
// The bloated geometry header a packed one starts: its 48 bytes unchanged,
// the counts zero.
void ModelGeoHeaderBloat(const ModelGeoHeader& packed, ModelGeoHeaderBloated* out);
void ModelAnimHeaderBloat(const ModelAnimHeader& packed, ModelAnimHeaderBloated* out);

// A packed chunk's data, or null (and size 0) when it is absent or holds
// four bytes or fewer. Unlock with RiffChunkUnlock when non-null.
const u8* ModelPackedChunkLock(HRiff riff, u32 id, u32* size);
