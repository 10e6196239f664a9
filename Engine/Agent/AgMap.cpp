#include "Engine/Agent/AgMap.h"

#include "Base/rtl/Assert.h"

void AgMapSetRect(AgMap* map, AgCellRect rect) {
    ASSERT(map && rect.x0 <= rect.x1 && rect.y0 <= rect.y1);
    map->rect = rect;
    const u32 cells = u32(rect.x1 - rect.x0) * u32(rect.y1 - rect.y0);
    for (TArray<BitArray>& layer : map->layers)
        layer.SetCount(cells);
}

void AgMapFree(AgMap* map) {
    ASSERT(map);
    for (TArray<BitArray>& layer : map->layers)
        layer.Free();
}

void AgMapCheckPoint(const AgMap* map, const AgentPos& p) {
    ASSERT(map);
    const AgCellRect& r = map->rect;
    ASSERT_MSG(float(r.x0) * AG_MAP_CELL <= p.x && p.x <= float(r.x1) * AG_MAP_CELL &&
                   float(r.y0) * AG_MAP_CELL <= p.y && p.y <= float(r.y1) * AG_MAP_CELL,
               "AgMapCheckPoint: outside the cells");
}
