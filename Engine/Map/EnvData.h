#pragma once
// The environment component: one default environment for the whole map and
// any number of tagged ones placed as circles or outlines, each decoded
// from eight shared tables of parameter sets. Colours are bytes blue,
// green, red (and alpha where given); names are interned (EnvNames.h).
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Services/Partition.h"

constexpr u32 ENV_DATA_MAGIC = 0x92991030;
constexpr u32 ENV_DATA_VERSION = 16;  // low half of the version word
constexpr u16 ENV_NO_STRING = 0xFFFF;
constexpr u16 ENV_DEFAULT_INDEX = 0xFFFF;  // a tag of the default environment

// Chunk tags of the stored form, in the order they must appear.
enum EnvChunk : u32 {
    ENV_CHUNK_CLOUDS = 0,
    ENV_CHUNK_POST = 1,
    ENV_CHUNK_FOG = 2,
    ENV_CHUNK_LIGHT = 3,
    ENV_CHUNK_NAMES = 4,
    ENV_CHUNK_SKY = 5,
    ENV_CHUNK_WATER = 6,
    ENV_CHUNK_WIND = 7,
    ENV_CHUNK_DEFAULT = 8,
    ENV_CHUNK_ENVIRONMENTS = 9,
    ENV_CHUNK_TAGS = 11,
    ENV_CHUNK_OUTLINES = 12,
    ENV_CHUNK_END = 255,
};
constexpr u32 ENV_TABLE_COUNT = 8;

// Group flags: which groups an environment sets itself (its table index is
// not 0); the default environment has every bit.
enum EnvGroup : u32 {
    ENV_GROUP_CLOUD = 1u << 0,
    ENV_GROUP_POST = 1u << 1,
    ENV_GROUP_FOG = 1u << 2,
    ENV_GROUP_LIGHT = 1u << 3,
    ENV_GROUP_NAME = 1u << 5,
    ENV_GROUP_SKY = 1u << 6,
    ENV_GROUP_WATER = 1u << 7,
    ENV_GROUP_WIND = 1u << 8,
};
constexpr u32 ENV_GROUPS_ALL = 0xFFFFFFFF;
constexpr u32 ENV_WATER_KINDS = 4;

struct EnvCloudLayer {
    float opacity;
    float alphaFade;
    float altitude;
    float tiling;
    float scrollSpeed;
    const char16_t* texture;
};

struct EnvPostParams {
    float bloom;
    float saturation;
    float tintAmount;
    u8 tintColor[3];
};

struct EnvFog {
    u8 color[3];
    float start;
    float end;
    float hazeStart;  // negated: the device takes their negatives
    float hazeEnd;
};

struct EnvLighting {
    u8 ambientColor[3];
    float ambientIntensity;
    u8 sunColor[3];
    float sunIntensity;
};

struct EnvSkyParams {
    float domeScale;
    float hazeOffset;
    float hazeDistance;
    const char16_t* textures[3];
    float scrollSpeed1;
    float scrollSpeed2;
    float sunSize;
    const char16_t* sunTexture;
};

struct EnvWaterParams {
    u32 kind;
    u32 flags;  // bits 0 to 2
    float level;
    float params[9];
    u8 colors[2][4];  // blue, green, red, alpha
    const char16_t* textures[2];
};

struct EnvWind {
    float azimuth;
    float elevation;
    float gust;
    float speed;
};

// An environment from its centre to its wind group: what fades and blends
// copy as a whole.
struct EnvParams {
    float centreX, centreY;
    float innerRadiusSq;
    float outerRadiusSq;
    u32 groups;  // EnvGroup
    EnvCloudLayer cloud;
    EnvPostParams post;
    EnvFog fog;
    EnvLighting light;
    float sunElevation;
    const char16_t* name;
    EnvSkyParams sky;
    EnvWaterParams water;
    EnvWind wind;
};

struct EnvTag;

struct EnvSetting {
    EnvParams params = {};
    i32 index = -1;  // position among the tagged environments, -1 the default
    PartitionMember partition;
    u32 queryStamp = 0;
    EnvTag* tag = nullptr;
    TArray<Vec2> outline;  // empty: a circle
};

struct EnvTag {
    u32 id;
    i32 environment;  // -1: the default
    u32 hidden;       // only a source for fades, never placed
    HashNode node;
};

struct EnvState;
struct EnvFireworks;
using EnvHandle = HandleRecord*;  // textures, models, geometry, lights

// {key, weight}: key = environment index, -1 the default.
struct EnvWeight {
    i32 key;
    float weight;
};

// The sun light's handles belong to the sun-light code; the direction is
// what the map and the water read.
struct EnvSunLight {
    EnvHandle highlight;
    EnvHandle zone0;
    EnvHandle sun;
    float direction[3];
    EnvHandle sunCopy;
    EnvHandle zone1;
};

// The sky's state the blend feeds: the two heaviest keys are drawn.
struct EnvSky {
    i32 signature = -2;  // -2 forces a rebuild
    u32 upperDrawn = 0;
    EnvState* environment = nullptr;
    float radius = 0;
    u32 built = 0;
    TArray<EnvWeight> weights;
    void* parts = nullptr;  // the sky code's own objects
};

constexpr float ENV_SKY_RADIUS = 33941.0f;
constexpr u32 ENV_CLOUD_ALPHA_TEXTURES = 5;

struct EnvState {
    EnvHandle cloudAlpha[ENV_CLOUD_ALPHA_TEXTURES] = {};
    float cloudAlphaAltitude[ENV_CLOUD_ALPHA_TEXTURES] = {};
    i32 cloudSignature = -2;
    float cloudScroll[2] = {};
    EnvState* self = nullptr;
    EnvHandle cloudDome = nullptr;
    EnvHandle cloudModels[2] = {};
    u32 cloudAlphaStage[2] = {};  // whether each model has the alpha stage
    TArray<EnvWeight> cloudWeights;
    EnvFireworks* fireworks = nullptr;
    EnvSunLight sunLight = {};
    EnvSky sky;
    EnvParams previous = {};  // last frame's blend; holds references on its names
    i32 waterDrawn = 0;
    float windDirection[3] = {1.0f, 0, 0};
    EnvSetting defaultEnv;
    TArray<EnvSetting*> environments;  // in file order
    EnvParams savedDefault = {};       // while fireworks run; holds references
    Partition partition;               // the tagged environments by bounding circle
    THash<EnvTag> tags;                // keyed by HashDword of the id
    MapRect bounds = {};               // the map's, for the cloud alpha mapping

    EnvState();
};

// The stored form (`size` bytes at `data`) with its names, zero-terminated
// one after another up to an empty one (or null). Null on any fault of the
// data, logged.
EnvState* EnvDataImport(u32 size, const u8* data, const char16_t* names);
// Frees the tags, every environment and its names, and the state.
void EnvDataFree(EnvState* state);

// The first tag with this id, or null.
EnvTag* EnvTagFind(const EnvState* state, u32 id);

// References on the eight names of a parameter set, given or released
// (released ones become null).
void EnvParamsTakeNames(EnvParams* params);
void EnvParamsReleaseNames(EnvParams* params);
