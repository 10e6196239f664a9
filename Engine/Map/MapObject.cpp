/*
 * Builds the map object by placement new in zero-filled memory, so freeing it takes an explicit
 * destructor call followed by MemFree, not delete.
 */
#include "Engine/Map/MapObject.h"

#include <new>

MapObject::MapObject() {
    for (TArray<MissionPoint>& list : mission.points)
        list.SetChunk(16);
    reflections.SetChunk(64);
}

MapObject* MapObjectCreate() {
    return new (MEMALLOC(sizeof(MapObject), MEM_FLAG_ZERO)) MapObject;
}

void MapObjectFree(MapObject* map) {
    map->~MapObject();
    MemFree(map);
}
