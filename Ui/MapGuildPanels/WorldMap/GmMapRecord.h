#pragma once
// The world map's names for the compiled map and world record fields. The
// tables keep their own field names; this is the one place that maps them.
#include <cstdint>

#include "Base/rtl/Types.h"
#include "Text/ConstTables.h"
#include "Text/ConstWorld.h"

constexpr u32 GM_MAP_NONE = CONST_MISSION_COUNT;  // 877: no map
constexpr u32 GM_MAP_WORLD_MAX = 7;

enum : u32 {
    GM_MAP_FLAG_HIDDEN = 0x20,
    GM_MAP_FLAG_PORT = 0x10000,
    GM_MAP_FLAG_ALIAS = 0x8000000,
};

struct GmMapPointI {
    i32 x, y;
};
struct GmMapRectI {
    i32 x0, y0, x1, y1;
};

inline u32 GmMapRecWorld(const ConstMissionRecord& r) { return r.continent; }
inline u32 GmMapRecType(const ConstMissionRecord& r) { return r.mapType; }
inline u32 GmMapRecFlags(const ConstMissionRecord& r) { return r.flags; }
inline u32 GmMapRecHolder(const ConstMissionRecord& r) { return r.listIndex; }
inline u32 GmMapRecSide(const ConstMissionRecord& r) { return r.valueA; }
inline u32 GmMapRecQuestId(const ConstMissionRecord& r) { return r.valueB; }
inline u32 GmMapRecAliasMap(const ConstMissionRecord& r) { return r.relatedMap; }
inline u32 GmMapRecImageFile(const ConstMissionRecord& r) { return r.secondFile; }
inline GmMapPointI GmMapRecTagPos(const ConstMissionRecord& r) {
    return {static_cast<i32>(r.worldMapX), static_cast<i32>(r.worldMapY)};
}
inline GmMapRectI GmMapRecRectA(const ConstMissionRecord& r) {
    return {static_cast<i32>(r.area[0]), static_cast<i32>(r.area[1]), static_cast<i32>(r.area[2]),
            static_cast<i32>(r.area[3])};
}
inline GmMapRectI GmMapRecRectB(const ConstMissionRecord& r) {
    return {static_cast<i32>(r.area2[0]), static_cast<i32>(r.area2[1]), static_cast<i32>(r.area2[2]),
            static_cast<i32>(r.area2[3])};
}

// The continent rectangle of a world record.
// The continent rectangle of a world record; a far edge past the 32-bit
// range stops at its end.
inline GmMapRectI GmMapWorldRect(const ConstWorldRecord& w) {
    const auto edge = [](i32 origin, i32 size) {
        const i64 e = i64(origin) + size;
        return i32(e > INT32_MAX ? INT32_MAX : e < INT32_MIN ? INT32_MIN : e);
    };
    return {w.originX, w.originY, edge(w.originX, w.width), edge(w.originY, w.height)};
}

// The campaign's entry map (word 0 of its travel entry; 877 when none).
inline u32 GmMapCampaignEntryMap(u32 campaign) { return ConstMissionTravelEntry(campaign)->maps[0]; }

// The ascending map ids of a world (0-5).
inline const u32* ConstWorldMapList(u32 world, u32* count) { return ConstMissionContinentMaps(world, count); }
