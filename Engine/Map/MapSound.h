#pragma once
// The map's looping background sounds: a default pair for the whole map and
// placed sources with three radii. Each frame two mixers pick what plays
// around the listener: mixer A blends every source in range with the
// default, mixer B plays one chosen source or the default.
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapCompOps.h"

constexpr u32 MAP_SOUND_MAGIC = 0x6D736E64;  // "dnsm"
constexpr u32 MAP_SOUND_VERSION = 2;
constexpr u32 MAP_SOUND_TAG_DEFAULTS = 0;
constexpr u32 MAP_SOUND_TAG_SOURCES = 1;
constexpr u32 MAP_SOUND_TAG_END = 255;
constexpr u16 MAP_SOUND_NONE = 0xFFFF;
constexpr u32 MAP_SOUND_MIXER_VOICES = 4;
constexpr u32 MAP_SOUND_STOP_FADE_MS = 1000;
constexpr u32 MAP_SOUND_DISABLE_FADE_MS = 500;
constexpr u32 MAP_SOUND_FLAGS_A = 0;
constexpr u32 MAP_SOUND_FLAGS_B = 3;

#pragma pack(push, 1)
struct MapSoundHeader {
    u32 magic;
    u32 version;
};
struct MapSoundSourceRecord {
    u16 soundA, soundB;
    i32 x, y;
    u32 r1;  // inner
    u32 r3;  // outer
    u32 r2;  // middle
};
#pragma pack(pop)
static_assert(sizeof(MapSoundHeader) == 8);
static_assert(sizeof(MapSoundSourceRecord) == 24);

struct MapSoundSource {
    const char16_t* soundA;  // interned, or null
    const char16_t* soundB;
    float x, y;
    float r1Sq, r2Sq, r3Sq;
};

struct MapSoundEntry {
    u32 failed;
    u32 stamp;
    i32 key;  // the source index, -1 for the default
    const char16_t* name;
    HandleRecord* sound;
    float weight;
};

struct MapSoundMixer {
    u32 enabled;
    u32 stamp;
    TArray<MapSoundEntry> entries;
};

struct MapSounds {
    MapSoundSource defaults;  // only the two sounds
    TArray<MapSoundSource> sources;
    MapSoundMixer mixerA;
    MapSoundMixer mixerB;
};

// The sound system sits above the map, so the program installs how sounds
// play; by default nothing starts.
struct MapSoundPlayer {
    HandleRecord* (*play)(const char16_t* name, u32 flags);  // null when it cannot start
    void (*stop)(HandleRecord* sound, u32 fadeMs);          // the caller closes the handle
    void (*setVolume)(HandleRecord* sound, float volume);   // 0..1
};
// Null restores the default.
void MapSoundsSetPlayer(const MapSoundPlayer* player);

MapSounds* MapSoundsCreate();
// Null on failure; `names` is the component's name list.
MapSounds* MapSoundsImport(u32 size, const u8* data, const char16_t* names);
// Closes the playing sounds without a stop or fade.
void MapSoundsDestroy(MapSounds* sounds);
// Once per frame; the height of `listener` is not used.
void MapSoundsUpdate(MapSounds* sounds, const float listener[3]);
void MapSoundsSetEnabled(MapSounds* sounds, u32 mixerB, u32 mixerA);

// The process-wide table of sound names, A-Z folded: the shared copy with
// one more reference, and one reference less (null: nothing).
const char16_t* MapSoundNameTake(const char16_t* text);
void MapSoundNameRelease(const char16_t* name);
u32 MapSoundNameCount();

extern const MapSoundOps g_mapSoundOps;
