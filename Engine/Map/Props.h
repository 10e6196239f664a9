#pragma once
// Props: the individually placed models of a map (map component 4). The
// archive stores them packed; the bloat converts that into the sized form,
// which the import turns into the Props object. Every frame the object
// gathers the props around the camera from its partition, creates their
// models on first use, animates them, fades those standing between the
// camera and its target, and hands their graphics models to the map's lists.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Services/Partition.h"
#include "Engine/Map/PrSeam.h"

constexpr u32 PROPS_MAGIC = 0x39583392;
constexpr u8 PROPS_VERSION = 17;       // what the bloat writes
constexpr u8 PROPS_VERSION_NEXT = 18;  // also read

// Chunk tags of both forms.
enum : u32 {
    PROPS_TAG_PROPS = 0,
    PROPS_TAG_PATHING = 1,
    PROPS_TAG_OWNERS = 2,
    PROPS_TAG_WALLS = 3,
    PROPS_TAG_IDS = 4,
    PROPS_TAG_TEXTURES = 6,
    PROPS_TAG_END = 255,
};

// Prop flags, as stored and in the prop's flags word.
enum : u32 {
    PROP_NO_OUTLINE = 0x01,
    PROP_ALWAYS = 0x02,
    PROP_ID_UNMARKED = 0x04,
    PROP_MODEL_FLAG = 0x08,
    PROP_HAS_ID = 0x10,  // set at import, never stored
    PROP_CUBE_MAP = 0x20,
    PROP_RENDER_TARGET = 0x40,
    PROP_NO_SIGHT = 0x80,
};

#pragma pack(push, 1)
struct PropPackedRecord {
    u16 model;  // name index
    float position[3];
    u8 angles[3];
    u8 scale;
    u8 flags;
    u8 pointCount;  // packed footprint points follow
};
static_assert(sizeof(PropPackedRecord) == 20);

struct PropPackedPoint {
    i16 dx, dy;
};
static_assert(sizeof(PropPackedPoint) == 4);

struct PropRecord {
    u16 model;
    float position[3];
    float up[3];
    float forward[3];
    float scale;
    float radius;  // 0: from the model
    u8 flags;
    u8 pointCount;  // sized footprint points follow
};
static_assert(sizeof(PropRecord) == 48);

struct PropPoint {
    float x, y;
};
static_assert(sizeof(PropPoint) == 8);

struct PropPathing {
    float x, y, z;
    u32 plane;
    u32 flags;
    u16 portal;
    u16 otherPlane;
};
static_assert(sizeof(PropPathing) == 24);

// Tag 4 and tag 6 entries.
struct PropIdEntry {
    u16 id;
    u16 prop;
};
static_assert(sizeof(PropIdEntry) == 4);

struct PropTextureEntry {
    u16 prop;
    u16 name;
};
static_assert(sizeof(PropTextureEntry) == 4);
#pragma pack(pop)

// Byte quantiser: value = byte * step + minimum.
struct PropQuantizer {
    float minimum;
    float step;
    float top;      // 255
    float inverse;  // 256 / (maximum - minimum)
};
PropQuantizer PropQuantizerMake(float minimum, float maximum);
float PropQuantizerDecode(const PropQuantizer& q, u32 byte);
extern const PropQuantizer g_propAngleQuantizer;  // 0 .. 6.2831855
extern const PropQuantizer g_propScaleQuantizer;  // 0.0078125 .. 2.0

// The up and forward vectors of three angles in radians.
void PropAnglesToVectors(float a, float b, float c, float up[3], float forward[3]);

// One per distinct model file of a map.
enum : u32 {
    PROP_FILE_BOUNDS = 0x01,   // radius, top and bottom are known
    PROP_FILE_NO_FADE = 0x02,  // the model file carries model flag 0x40
};
struct PropModelFile {
    HashNode node;
    char16_t* name;
    float radius;
    float top;  // measured downwards from the origin
    float bottom;
    u32 flags;
};

struct PropIdRecord {
    HashNode node;
    u32 id;
    u32 prop;
};

struct PropColour {
    u32 hash;
    float values[5];
};

using PropTextureCallback = void (*)(HGrTexture texture, u32 key, u32 fromSlot2);
struct PropCallbackEntry {
    u32 key;
    PropTextureCallback callback;
};

namespace IProps {
struct Prop {
    u16 colour;    // into the colour table, 0 = none
    u16 callback;  // into the callback table, 0 = none
    // Its owner words are the gather stamps of the main and the reflection
    // list.
    PartitionMember member;
    u32 index;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    PropModelFile* file;
    HModel model;
    u32 lastFrame;
    u32 stamp;  // frame stamp of the last main pass that drew it
    u32 firstModel;
    u32 modelCount;
    u32 sequence;
    u32 playFlags;
    u32 flags;
    float opacity;
    float fadeDelay;
    u32 pointCount;
    u32 pointStart;
    PropIdRecord* id;
    char16_t* textureOverride;
};
}  // namespace IProps

constexpr u32 PROPS_PARTITION_CELLS = 16;  // of 96 units
constexpr u32 PROPS_PARTITION_LEVEL = 3;   // cells of 192 << 3 units
constexpr float PROPS_VIEW_RANGE = 21504.0f;
constexpr u32 PROPS_RENDER_MODES = 7;

struct Props {
    TArray<IProps::Prop*> props;  // file order
    TNodePool pool;
    THash<PropModelFile> files;
    TArray<PropIdRecord> ids;
    THash<PropIdRecord> idTable;
    TArray<PropColour> colours;
    TArray<PropCallbackEntry> callbacks;
    TArray<PropPoint> points;
    TArray<IProps::Prop*> always;
    Partition partition;
    u32 viewCells = 0;
    float eye[3] = {};
    float toTarget[3] = {};
    float distance = 0;
    float unit[3] = {};
    TArray<IProps::Prop*> mainList;
    TArray<IProps::Prop*> reflectionList;
    TArray<HGrModel> models;  // graphics models of this frame's main pass
    u32 frameStamp = 1;
    u32 renderMode = 6;
    u32 fadeDisabled = 0;
    HGrTexture renderTarget = nullptr;
    // Build data, kept only by the import that follows a bloat.
    TArray<PropPathing> pathing;
    TArray<u16> owners;
    TArray<PropPoint> walls;

    explicit Props(const MapRect& bounds);
    Props(const Props&) = delete;
    Props& operator=(const Props&) = delete;
    ~Props();

    void UpdateOpacity(IProps::Prop* prop, float step);
};

// Import flag: keep tags 1 to 3.
constexpr u32 PROPS_IMPORT_BUILD_DATA = 1;

Props* PropsCreate(const MapRect& bounds);
void PropsDestroy(Props* props);
// The sized form; null on bad data. `names` may be null only without props.
Props* PropsImport(const MapRect& bounds, u32 size, const u8* data, const char16_t* names,
                   u32 flags);
// Appends the sized form of the packed data.
bool PropsBloat(u32 size, const u8* data, const char16_t* names, MsProgress* progress,
                TArray<u8>* out);
// The import's step per prop, in file order.
IProps::Prop* PropsCreateProp(Props* props, u32 index, const char16_t* file,
                              const PropRecord& record);
// A prop's model, on its first pass; false when none could be made.
bool PropsCreateModel(Props* props, IProps::Prop* prop);

void PropsSetView(Props* props, const float eye[3], const float target[3], float range);
// Pass 0 the main pass, 1 the reflection pass; seconds of this frame.
void PropsAnimate(Props* props, u32 pass, float seconds, u32 frame, TArray<HGrModel>* drawList,
                  TArray<HGrModel>* secondList);
void PropsSetFadeEnabled(Props* props, bool enabled);
void PropsCycleRenderMode(Props* props);

// Queries by index in file order.
u32 PropsGetCount(const Props* props);
// MAP_PROP_NONE when no prop has the id.
u32 PropsFindById(const Props* props, u32 key);
// Null past the last prop or before its model exists.
HModel PropsGetModel(Props* props, u32 index);
const char16_t* PropsGetModelFileName(const Props* props, u32 index);

// A new model's stored texture callback, else its colour.
void PropsApplyStoredLook(const Props* props, const IProps::Prop* prop);
void PropsRestoreTexture(Props* props, u32 index, u32 slot);
void PropsPlaySequence(Props* props, u32 index, u32 sequence, u32 flags);
void PropsSetColour(Props* props, u32 index, const u32 values[5]);
void PropsSetTextureCallback(Props* props, u32 index, u32 key, PropTextureCallback callback);
// The segment from `start` along direction x `length` against the prop's
// bounding cylinder; `distance` gets the horizontal distance to the entry.
bool PropsIntersectBounds(const Props* props, u32 index, const float start[3],
                          const float direction[3], float length, float* distance);
// Only the graphics models the latest main pass drew; a hit shortens
// `distance`.
bool PropsIntersectModel(Props* props, u32 index, const float start[3], const float direction[3],
                         float* distance);
// The nearest prop of the main list and its geometry set (from 1).
bool PropsIntersectRay(Props* props, const float start[3], const float direction[3], float* distance,
                       u32* index, u32* set);
// Walkable surface `surface` (from 0) of the prop's model under the point.
bool PropsQueryAltitude(const Props* props, u32 index, u32 surface, const float point[3],
                        float radius, float* altitude);

struct PropExport {
    const char16_t* file;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    i32 id;  // -1 for none
    u32 flags;
};
void PropsExport(const Props* props, TArray<PropExport>* out);

// The build data kept by the import that follows a bloat.
const u16* PropsGetOutlineOwners(const Props* props, u32* count);
void PropsAppendOutlines(const Props* props, TArray<PropPathing>* pathing, TArray<PropPoint>* walls);

// Offsets (in characters) of the names of a list ended by an empty name.
void PropsNameOffsets(const char16_t* names, TArray<u32>* out);

// Places every prop's model outline in the world and fills the records'
// radius fields (see PropOutlineBuildFn); 0 on bad records.
u32 PropOutlineBuild(u32 count, u32 size, u8* records, const char16_t* names,
                     MsProgress* progress, TArray<PropPathing>* pathing, TArray<u16>* owners,
                     TArray<PropWallPoint3>* walls);

// The props row of the component table.
extern const MapPropsOps g_propsMapOps;
