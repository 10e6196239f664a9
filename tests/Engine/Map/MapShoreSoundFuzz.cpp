// Mutated Shore and Sound components through their imports: nothing asserts
// and nothing is read outside the data (an exact-size copy, under ASan). An
// accepted sound set runs a few frames around its sources, and every name
// it interned is gone after the destroy.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapShore.h"
#include "Engine/Map/MapSound.h"
#include "tests/Engine/Map/MapFuzzSeeds.h"

namespace {

// Two names, and a list to read them from: "a.mp3", "B.MP3".
const char16_t kNames[] = u"a.mp3\0B.MP3\0";

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
#ifdef MAP_FUZZ_SHORE
    MapFuzzSeedFiles({"shore_"}, seeds);
#else
    MapFuzzSeedFiles({"sound_"}, seeds);
#endif
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size > 0x100000)
        return 0;
    const std::vector<u8> data(in, in + size);
    const u8* bytes = size ? data.data() : nullptr;
#ifdef MAP_FUZZ_SHORE
    const MapRect rect = {-6144, -6144, 6144, 6144};
    ShoresDestroy(ShoresImport(rect, u32(size), bytes, kNames));
#else
    MapSounds* sounds = MapSoundsImport(u32(size), bytes, kNames);
    if (sounds) {
        for (const MapSoundSource& s : sounds->sources) {
            const float at[3] = {s.x, s.y + 1.0f, 0};
            MapSoundsUpdate(sounds, at);
        }
        MapSoundsSetEnabled(sounds, 0, 1);
        const float far[3] = {1e30f, -1e30f, 0};
        MapSoundsUpdate(sounds, far);
        MapSoundsDestroy(sounds);
    }
    if (MapSoundNameCount() != 0)
        std::abort();
#endif
    return 0;
}
