#pragma once
// The thread's current map (context slot 5), the map-wide settings and the
// road from a map name to a live map: the prepared form in stream 1 of the
// archive entry, else one conversion ("re-bloat") of the stored form in
// stream 0 written back into stream 1, else the default empty map.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MsProgress.h"

constexpr u32 MAP_PROP_SLOT = 5;
constexpr float MAP_DEFAULT_SIZE = 6144.0f;
constexpr u32 MAP_STREAM_STORED = 0;    // as the downloader stored it
constexpr u32 MAP_STREAM_PREPARED = 1;  // the Bloated form
constexpr u32 MAP_UNLOAD_FADE_MS = 500;

// Process-wide detail settings.
enum : u32 {
    MAP_DETAIL_DEBUG = 0,    // 1 shows the visibility-cell debug views
    MAP_DETAIL_WATER = 1,    // water reflections 0..3
    MAP_DETAIL_TERRAIN = 2,  // terrain 0..4
    MAP_DETAIL_KINDS = 3,
};

// Null when the thread has no map.
MapObject* MapGetCurrent();
// Frees the current map, if any, then stores `map` (or none).
void MapSetCurrent(MapObject* map);
// Also releases the visibility debug model and fades all sounds out.
void MapUnload();
bool MapIsLoaded();

// These need a current map.
i32 MapGetMissionId();
void MapSetMissionId(i32 id);
void MapGetBounds(MapRect* out);
void MapGetMissionView(float eye[3], float target[3]);
const MissionPoint* MapGetMissionPoint(u32 list, u32 index);
u32 MapGetMissionPointCount(u32 list);

// Reading a kind above 2 is fatal; setting one does nothing. Kinds 1 and 2
// also go to the terrain preferences.
u32 MapGetDetail(u32 kind);
void MapSetDetail(u32 kind, u32 value);
// The terrain preference to the current map's terrain, when there is a map.
void MapApplyTerrainDetail();

// `name` is a path or an archive pseudo file name. MapStart enters a game
// map (kind 0, the default map when loading fails).
bool MapStart(const char16_t* name, MsProgressFn callback, void* user);
bool MapLoadAndSet(const char16_t* name, u32 kind, bool createDefault, MsProgress* progress);
// With `bytes`: loads from them when they hold anything, else they receive
// the file's content. "(null)" is the default map.
MapObject* MapLoadFile(const char16_t* name, u32 kind, TArray<u8>* bytes, MsProgress* progress);
// Marks a prepared form as made by this client's re-bloat (older ones are
// made again from the stored form).
void MapAppendPreparedMark(TArray<u8>* out);
// Turns the mark that ends a prepared form into an older client's, so that
// its next load re-bloats it; false when the form ends in no mark.
bool MapMarkPreparedStale(TArray<u8>* prepared);
// The stored form converted into `out` and written into stream 1.
bool MapRebloat(u32 fileId, u32 kind, u32 size, const u8* data, TArray<u8>* out,
                MsProgress* progress);
// For the downloader: a client map, with `out` optional.
bool MapRebloatDownloaded(u32 fileId, u32 size, const u8* data, TArray<u8>* out,
                          MsProgressFn callback, void* user);
bool MapBloatTerrainTexture(u32 size, const u8* data, TArray<u8>* out);
