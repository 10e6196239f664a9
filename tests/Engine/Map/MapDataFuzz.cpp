// Mutated map files through the load and the bloat with the default
// components and the real terrain and zones (stand-ins where none exists
// yet), then a few frames of the loaded map so that the terrain builds its
// chunks: nothing asserts, nothing is read outside the file (an exact-size
// copy, under ASan) and nothing leaks. The graphics are started as the
// program starts them: cube-map samples convert their images.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Graphics/GrStartup.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/ZnApi.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    MapFuzzSeedFiles({"map_"}, seeds);
}

namespace {

void UseRealTerrain() {
    static const MapComponentOps ops = [] {
        MapComponentOps o = g_mapDefaultComponentOps;
        o.terrain = &g_trnMapTerrainOps;
        o.zones = &g_znMapZonesOps;
        return o;
    }();
    MapDataSetComponentOps(&ops);
}

// The map's updates as the game view runs them, a viewer over its middle:
// the terrain builds the chunks around it. There is no graphics device to
// draw into.
void Frames(MapObject* map) {
    MapSetCurrent(map);
    MapRect r;
    MapGetBounds(&r);
    const float eye[3] = {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, -800};
    const float target[3] = {eye[0] + 100, eye[1], 0};
    const float up[3] = {0, 0, -1};
    float forward[3];
    for (u32 i = 0; i < 4; ++i)
        MapUpdate(eye, target, 0.05f, up, forward);
    MapUnload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    static const bool started = (GrStartup(), true);
    (void)started;
    if (size == 0 || size > 0x100000)
        return 0;
    UseRealTerrain();
    const std::vector<u8> data(in, in + size);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    if (MapObject* map = MapDataLoad(0, u"fuzz.map", data.data(), u32(size), &progress))
        MapDataFree(map);
    TArray<u8> out;
    if (MapDataBloat(u"fuzz.map", data.data(), u32(size), 0, 2, &progress, &out, nullptr, nullptr)) {
        if (MapObject* map = MapDataLoad(0, u"fuzz.map", out.Ptr(), out.Count(), &progress))
            Frames(map);
    }
    return 0;
}
