#pragma once
// The two components that live inside the map object: the map parameters
// (rectangle, format word, 16-byte identifier) and the mission record (the
// overview camera and three lists of mission points).
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapObject.h"

// Map Parameters data (sized, 41 bytes).
constexpr u32 MAP_PARAMS_MAGIC = 0x5943EEEF;
constexpr u8 MAP_PARAMS_VERSION = 2;
constexpr float MAP_UNIT = 3072.0f;  // map rectangles are multiples of it
constexpr u32 MAP_FORMAT_GENERATION_SHIFT = 24;
constexpr u32 MAP_FORMAT_BIT5 = 0x20;  // set from generation 3 on
#pragma pack(push, 1)
struct MapParamsData {
    u32 magic;
    u8 version;
    float rect[4];
    u32 format;
    u32 identifier[4];
};
#pragma pack(pop)
static_assert(sizeof(MapParamsData) == 41);

// Mission data (sized): header, overview eye and target, then per list a u16
// count and its points (13 bytes packed in lists 0 and 1, 8 in list 2).
constexpr u32 MISSION_MAGIC = 0x40010020;
constexpr u8 MISSION_VERSION = 10;
#pragma pack(push, 1)
struct MissionData {
    u32 magic;
    u8 version;
    float eye[3];
    float target[3];
};
struct MissionPackedPoint {
    i32 x, y;  // whole world units
    i8 angle;  // x 2 pi / 254
    u32 value;
};
struct MissionPlainPoint {
    float x, y;
};
#pragma pack(pop)
static_assert(sizeof(MissionData) == 29);
static_assert(sizeof(MissionPackedPoint) == 13);
static_assert(sizeof(MissionPlainPoint) == 8);

// The create handler: width and height must be whole multiples of 3072.
void MapParamsFromSize(MapParams* params, MapSize size);
// `fileName` (not empty) is hashed into the identifier.
bool MapParamsImport(MapParams* params, const char16_t* fileName, u32 size, const u8* data);
// The model system's texture-map mode: on from generation 3.
void MapParamsApply(const MapParams* params);
void MapParamsReset();

void MissionInit(MapMission* mission);
bool MissionImport(MapMission* mission, u32 size, const u8* data);
// Null when index >= count. A list above 2 is fatal.
const MissionPoint* MissionGetPoint(const MapMission* mission, u32 list, u32 index);
u32 MissionGetCount(const MapMission* mission, u32 list);

extern const MapParamsOps g_mapParamsOps;
extern const MapMissionOps g_mapMissionOps;
