#pragma once
// The shared definitions of a model file and their loaders: `ModelFileDef`
// (geometry, chunks 4000, 4005, 4013) and `ModelAnimDef` (skeleton and
// animation, chunks 4001, 4006, 4008, 4014) of a bloated stream. Sections
// are copied into blocks the definition owns; variable-length records come as
// a block of pointers followed by the copies. Record bytes keep the file's
// layout (MdlFile.h) and sit at any byte offset.
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Types.h"
#include "Engine/Model/MdlFile.h"

using HGrGeoset = HandleRecord*;

// Failure codes of the loaders; the log line carries the number.
enum ModelLoadCode : u32 {
    MDL_LOAD_OK = 0,
    MDL_LOAD_DEPENDENCY_EMPTY = 2,  // logged for a dependency without sequences
    MDL_LOAD_SHORT = 3,
    MDL_LOAD_LEFT_OVER = 4,
    MDL_LOAD_DEPENDENCY = 4,
    MDL_LOAD_VERSION = 6,
    MDL_LOAD_SEQUENCES = 8,
    MDL_LOAD_ATTACH_POINTS = 9,
    MDL_LOAD_MATERIALS = 11,
    MDL_LOAD_BONES = 12,
    MDL_LOAD_TEXTURE_ANIMS = 13,
    MDL_LOAD_MESHES = 14,
    MDL_LOAD_EMITTERS = 15,
    MDL_LOAD_TRACK_CONTAINERS = 15,
    MDL_LOAD_CLOTH = 16,
    MDL_LOAD_VIS_TRACKS = 17,
    MDL_LOAD_COLOR_TRACKS = 18,
    MDL_LOAD_BOUNDS = 19,
    MDL_LOAD_LIGHTS = 20,
    MDL_LOAD_EVENTS = 23,
    MDL_LOAD_SOUND_EVENTS = 25,
    MDL_LOAD_LIGHTNING = 27,
    MDL_LOAD_ACTION_LISTS = 28,
    MDL_LOAD_STREAKS = 29,
    MDL_LOAD_SCALAR_TRACKS = 30,
    MDL_LOAD_BYTE_TRACKS = 31,
    MDL_LOAD_FLOAT4_TRACKS = 32,
    MDL_LOAD_LAYERS = 33,
    MDL_LOAD_TIMED_ACTIONS = 34,
    // Values the model code further on relies on: key tracks of 2 keys or
    // more with rising times, visibility tracks, action lists, anchors,
    // indexes into the definition's own tables.
    MDL_LOAD_LIMITS = 35,
};

constexpr u32 MDL_DEF_KIND_ANIM = 0;
constexpr u32 MDL_DEF_KIND_FILE = 1;
constexpr u32 MDL_MAX_MATERIAL_STAGES = 15;   // stages of one material record
constexpr u32 MDL_BLIT_SLOTS = 6;             // textures a model may paint into
constexpr u32 MDL_MAX_VIS_TRACKS = 32;        // one bit each in the event mask
constexpr u32 MDL_MAX_LIGHTNING_POINTS = 32;  // start or end points of one bolt
constexpr u32 MDL_MAX_MESHES = 254;
// Bone numbers a geometry chunk may give, far beyond any skeleton: the
// graphics model keeps a transform slot for each up to the largest.
constexpr u32 MDL_MAX_BONES = 4096;
constexpr u32 MDL_SOUND_LOOP_SEQUENCE = 65536;  // sound events of no sequence

// Ticks of 1/100000 s.
constexpr float MDL_TICKS_PER_SECOND = 100000.0f;
constexpr float MDL_SECONDS_PER_TICK = 0.00001f;
// Seconds to ticks, truncating toward zero; false when the value has no
// 32-bit tick count (not finite or out of range).
bool ModelSecondsToTicks(float seconds, i32* ticks);
float ModelTicksToSeconds(i32 ticks);

// Bookkeeping shared by both definitions; the cache and the release list
// use the links.
struct ModelDefHeader {
    u32 kind;                // MDL_DEF_KIND_*
    const char16_t* name;    // copied behind the record
    u32 refCount;
    void* data;              // loaded data block, freed with the definition
    u32 dataSize;
    u32 expiry;              // TimeGetMs when it may go
    ListLink releaseLink;
    HashNode cacheNode;
};

struct ModelStringTable {
    u32 count;
    char16_t** strings;  // count pointers, then the strings
};

// A material record in graphics terms.
struct ModelMaterial {
    u32 stateBits;
    u32 blendBits;
    u32 stageCount;
    u32 sortOrder;
    u32 colorKey;    // bytes 2-5
    u32 colorTrack;  // resolved from the key by the graphics build; 0 here
    u32 byte6;
};
// Stage arrays of all materials, one element per stage, materials in order.
struct ModelStageTable {
    u32* flags;         // translated
    i32* coordSource;   // 0.., or -1..-3
    u32* word;
    u32* word2;         // 0 here
    u32* textureOp;     // translated
    u32* textureIndex;  // bits 0-6 the texture name, bit 7 cube
    u32* blit;          // blit slot 0-5 with bit 0x20, or 6 for none
};
struct ModelMaterials {
    u32 count;
    u32 stageCount;
    u32 blitFlag;
    ModelMaterial* records;  // one block: records, then the stage arrays
    ModelStageTable stages;
};
// The one block of m records and n stages: its size, and the records and
// stage arrays laid out in it.
inline u64 ModelMaterialsBytes(u32 m, u32 n) {
    return u64(m) * sizeof(ModelMaterial) + 7 * 4 * u64(n);
}
void ModelMaterialsLayout(ModelMaterials* out, u8* block, u32 m, u32 n);

struct ModelFileMaterial {
    u32 stateBits;
    u32 blendBits;  // always with bit 1
    u32 byte1;
    u32 byte6;
    u32 colorKey;   // bytes 2-5
    u32 colorTrack;
    u32 firstNamed;
    u32 endNamed;
    u32 byte8;
};
struct ModelTextureSlot {
    u32 flags;  // translated from the low byte of the stored word
    u32 textureIndex;
    u32 blit;
    u32 transform;  // texture transform slot, resolved by the graphics build
};
struct ModelNamedEntry {
    u32 word0;
    u32 word1;
    u32 zero;
    u32 id;  // the shader constant the name registered
    const char* name;
};
struct ModelParameter {
    u32 id;
    u32 track;  // resolved by the graphics build; 0 here
    u32 value;
};
struct ModelFileMaterials {
    u32 count;
    u32 slotCount;
    u32 namedCount;
    u32 paramCount;
    u32 blitFlag;
    ModelFileMaterial* records;  // one block holds all four arrays and the names
    ModelTextureSlot* slots;
    ModelNamedEntry* named;
    ModelParameter* params;
};

enum : u32 {  // ModelFileDef flags
    MDL_FILE_NO_BONE = 0x1,      // a streak or emitter has bone -1
    MDL_FILE_ANIMATED = 0x2,     // emitters, cloth or lightning
    MDL_FILE_FLAG_4 = 0x4,       // header flag 0x8000, or a parameter value of 0
    MDL_FILE_FLAG_8 = 0x8,       // header flag 0x10000, or a remapped stage
    MDL_FILE_COMBINE = 0x10,
    MDL_FILE_FLAG_20 = 0x20,     // header flag 0x1000
    MDL_FILE_LOOSE = 0x40,       // opened from a path
};

struct ModelFileDef {
    ModelDefHeader header;
    u32 flags;
    u32 modelSignature;
    u32 visSignature;
    u32 headerFlags;
    u32 lightCount;
    u8* lights;  // 28-byte records
    u32 lightAnimCount;
    u8** lightAnims;  // 24-byte head and tracks, times in ticks
    u32 boneRefCount;
    u32 emitterCount;
    u32 emitterPartCount;
    u32 obstacleCount;
    u8* emitters;      // 88-byte records; one block with the parts and obstacles
    u8* emitterParts;  // 80-byte records sorted by their anchor byte
    u32* obstacles;    // 0..3
    u8* partOwner;     // per sorted part: its emitter
    u8* partOrdinal;   // per sorted part: parts of its emitter before it
    u32 clothCount;
    u8** cloth;  // bloated cloth records
    u32 lightningCount;
    u8* lightning;   // 48-byte records; one block with the two arrays
    u8* lightningB;  // 24-byte start entries
    u8* lightningC;  // 16-byte end entries
    u32 streakCount;
    u8* streaks;  // 16-byte records; one block with the segments
    u32 segmentCount;
    u8* segments;  // 84-byte records
    u8** meshes;   // bloated mesh records, vertex format in graphics form
    u32 meshCount;
    u32 shapeCount;
    HGrGeoset* shapeGeosets;
    u8** shapeData;  // {u32 index count, u32 vertex count, indices, positions}
    u32 actionListCount;
    u8** actionLists;  // {u32 n; n x {u32 kind, u32 index}}
    u32 textureNameCount;
    char16_t** textureNames;
    u32 names2Count;
    char16_t** names2;
    ModelMaterials materials;
    ModelFileMaterials fileMaterials;
    // Made by the graphics build on first use and shared by the models.
    u32 linked;                // keys resolved against the animation definition
    HGrGeoset* meshGeosets;    // levels 1, 2, 3 of each mesh
    HandleRecord** textures;   // one slot per texture name
    // Opened for the models' blit slots, the second texture of each slot,
    // and the material sets built for the models (MdlTex.h).
    HandleRecord* blitTextures[MDL_BLIT_SLOTS];
    HandleRecord* secondTextures[MDL_BLIT_SLOTS];
    struct ModelMaterialSet* materialSets;
    // Made by the diagnostic views on first use (MdlDiag.h).
    HandleRecord** mipTextures;  // one per texture name
    struct ModelOverlayCache* overlays;
};

struct ModelEvent {
    u32 id;
    float time;  // seconds
};
struct ModelSequence {
    u32 key;
    u32 part;  // 0: this definition, k: dependency k - 1
    u32 wordA;
    u32 wordB;
    u32 wordD;
    u32 wordC;
    u32 eventCount;
    const ModelEvent* events;
};
struct ModelBone {
    float pivot[3];
    u32 flags;
    u8* keys;  // {u16 p, r, s}, then each track's times and values
};
struct ModelTextureAnim {
    u32 head[5];
    u8* keys;  // {u16 p, q}, then each track's times and values
};
struct ModelBounds {
    float values[3];
};

enum : u32 {  // ModelAnimDef flags
    MDL_ANIM_IMPOSTOR = 0x1,
    MDL_ANIM_ANIMATED = 0x2,
    MDL_ANIM_HEADER_1 = 0x4,
};

struct ModelAnimDef {
    ModelDefHeader header;
    // A clone shares the loader fields of the definition it was made from
    // (holding a reference on it) and owns clones of its dependencies.
    ModelAnimDef* parent;
    // Tables a combine rebuilt for a clone (bones, attach points, texture
    // animations, layers); the clone owns them until it is refilled.
    void* combined[4];
    u32 flags;
    u32 modelSignature;
    u32 visSignature;
    u32 collisionWordB;
    ModelBounds bounds[3];
    u32 sequenceCount;
    ModelSequence* sequences;  // one block with the events
    u32 soundEventCount;
    u32 soundRecordCount;
    u8* soundEvents;  // n u32 sequence indexes, n 18-byte records, 12-byte records
    u32 soundNameCount;
    char16_t** soundNames;
    u32 eventCount;
    ModelEvent* events;
    u32 timedActionCount;
    u32* timedActionTimes;
    u32* timedActions;  // pairs {kind, argument}
    u32 animStrings2Count;
    char16_t** animStrings2;
    u32 layerCount;
    u8** layers;  // {16-byte head with u32 k at 12; k u32 bone numbers}
    u32 boneCount;
    i32 boneWord;
    ModelBone* bones;  // one block with the key blocks
    u32 visibilityTrackCount;
    u8** visibilityTracks;  // {u32 selector, u32 k, u32 default; k toggle ticks}
    u32 textureAnimCount;
    ModelTextureAnim* textureAnims;  // one block with the key blocks
    u32 unnamedTrackCount;
    u8** unnamedTracks;  // track containers {u32 flags, u32 k; k times; values}
    u32 colorTrackCount;
    u8** colorTracks;  // 4-byte colours
    u32 scalarTrackCount;
    u8** scalarTracks;  // f32
    u32 float4TrackCount;
    u8** float4Tracks;  // 4 x f32
    u32 byteTrackCount;
    u8** byteTracks;  // one byte
    u32 attachPointCount;
    ModelAttachRecord* attachPoints;
    u32 defaultLinkLocation;
    float fileScale;
    float impostorDistance;
    u32 depCount;
    char16_t** depNames;
    ModelAnimDef** deps;
};

// Zero-filled definitions with the name copied behind the record; the
// animation definition's bound sets start as {36, 72, 0}.
ModelFileDef* ModelFileDefCreate(const char16_t* name);
ModelAnimDef* ModelAnimDefCreate(const char16_t* name);
// Free everything a loader put in the definition and zero its loader fields;
// the bookkeeping stays. An emptied animation definition has the default
// bound sets and has released its dependencies.
void ModelFileDefEmpty(ModelFileDef* def);
void ModelAnimDefEmpty(ModelAnimDef* def);
// Empty, then free the record (a clone also drops its parent).
void ModelFileDefDestroy(ModelFileDef* def);
void ModelAnimDefDestroy(ModelAnimDef* def);
// A new definition of the same name sharing everything `source` loaded,
// with its dependencies cloned the same way. `source` must be loaded and
// no clone, nor any of its dependencies.
ModelAnimDef* ModelAnimDefClone(ModelAnimDef* source);
// A clone filled again from its parent, its dependencies cloned afresh.
void ModelAnimDefRefill(ModelAnimDef* clone);

// The dependency files of an animation definition (chunk 4008) are opened by
// the definition cache. `open` returns the loaded definition of the
// dependency named by `depName` (relative to the owner `name`) with a
// reference for the caller, or null; `release` drops it again, with
// `discard` when the dependency was found unusable.
struct ModelDepOps {
    ModelAnimDef* (*open)(const char16_t* name, const char16_t* depName);
    void (*release)(ModelAnimDef* dep, u32 discard);
};
// Null puts the cache back.
void ModelDepInstall(const ModelDepOps* ops);
const ModelDepOps* ModelDepGetOps();

// Fill an empty definition from the chunks of a bloated stream. 0, or a
// failure code (logged, the definition emptied). A missing geometry or
// animation chunk is success with nothing filled. `name` gives the file
// label of the messages; a name that is no archive pseudo name makes the
// geometry definition loose (MDL_FILE_LOOSE).
u32 ModelFileDefLoad(ModelFileDef* def, const char16_t* name, HRiff riff);
u32 ModelAnimDefLoad(ModelAnimDef* def, const char16_t* name, HRiff riff);

// Checks between a geometry definition and the animation definition it is
// drawn with (and its dependencies): every emitter part hangs from an attach
// point a bone anchors, action lists name attach points that exist, and every
// visibility track has its action list. 0 or MDL_LOAD_LIMITS.
u32 ModelDefsCheckPair(const ModelFileDef* file, const ModelAnimDef* anim);

// The label of a file in messages: an archive file's id as "%#08x", else the
// path itself.
struct ModelFileLabel {
    explicit ModelFileLabel(const char16_t* name);
    const char16_t* text;
    char16_t buffer[11];
};

// Code translations shared with the model effects file.
// Material stage flags (16-bit file word, plus 0x10000) to graphics state bits.
u32 ModelMaterialFlags(u32 fileFlags);
u32 ModelTextureOp(u32 code);                  // 13 and above give 0
u32 ModelSortOrder(u32 byte1);                 // from byte 1 & 0x7f
u32 ModelBlitSlot(u32 code, u32 textureIndex);  // 6 = none
// State and blend bits of a material's first byte.
void ModelMaterialBits(u32 byte0, u32* stateBits, u32* blendBits);
