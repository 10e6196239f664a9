// Fuzz target: sized zone data through the import, then point, disc and
// coverage reads of every zone it kept.
#include <cstdint>
#include <vector>

#include "Engine/Image/ImgBlt.h"
#include "Engine/Terrain/ZnApi.h"
#include "tests/Engine/Terrain/ZnFuzzSeeds.h"

// The seeds are whole files in the form the import reads, so mutation starts from data that gets
// past its first checks.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ZnFuzzSeedFiles(".sized", seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const float bounds[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};
    // The ground-cover atlas copies textures.
    static const bool converters = (ImgConvRegisterAll(), true);
    (void)converters;
    const std::vector<u8> in(data, data + size);
    // Names are separated by zeros, and the literal's own terminator adds the empty name that ends
    // the list.
    ZoneSet* zones = ZnImport(bounds, 0, in.data(), u32(in.size()), u"tuft.mdl\0Fern.mdl\0oak.mdl\0rock.mdl\0");
    if (!zones)
        return 0;
    for (const ZnZone* zone : zones->store.zones) {
        // Vertex 0 is read without a count check, so every zone the import keeps must have one.
        const Vec2 p = ZnZoneVertices(&zones->store, zone)[0];
        ZnZonePointInside(&zones->store, zone, {p.x + 1, p.y + 1});
        ZnZoneDiscInside(&zones->store, zone, p, 10.0f);
        // The rectangle's upper ends are exclusive. At most 4 rows of 8 cells are read, which
        // bounds the time a huge zone can take.
        for (i32 y = zone->coverage[1]; y < zone->coverage[3] && y < zone->coverage[1] + 4; ++y)
            for (i32 x = zone->coverage[0]; x < zone->coverage[2] && x < zone->coverage[0] + 8; ++x)
                ZnZoneCoverageAt(&zones->store, zone, x, y);
    }
    ZnDestroy(zones);
    return 0;
}
