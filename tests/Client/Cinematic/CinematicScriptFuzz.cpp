// Any bytes as a cinematic script: parsed without a fault into a consistent
// object (scenes within the commands, strings terminated), then played: the
// input's last bytes choose scenes, frame times, stops and characters, and
// the camera is read every frame; then destroyed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cmath>
#include <cstring>

#include "Base/rtl/Prop.h"
#include "Client/Cinematic/CiScript.h"
#include "Text/TextContext.h"

namespace {

void Fail(const char* what) {
    std::fprintf(stderr, "cinematic: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string("\x00\x0a\x01\xc4\x09\x00\x00\x07\x00", 9));
    seeds->push_back(std::string("\x01\x22\x05\x02\x10\x00\x00\x00\x61\x00\x62\x00\x00\x00\x03", 15));
    seeds->push_back(std::string("\x00\x09\x03\x05\x00\x00\x00\x06\x00\x00\x00\x1c\x02\x00\x00\x00\x00", 17));
}

bool Setup() {
    // Dialogue lines are coded texts.
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    CiCinematic* c = CiCinematicCreate(u32(size), data);
    if (c->scenes.Count() > 256)
        Fail("more scenes than scene bytes");
    for (const CiScene& s : c->scenes)
        if (u64(s.first) + s.count > c->commands.Count())
            Fail("a scene past the commands");
    for (const CiCommandRecord& r : c->commands)
        if (!CiCommandGet(r.code) || r.scene >= c->scenes.Count())
            Fail("a command without layout or scene");
    if (c->strings.Count() && c->strings[c->strings.Count() - 1] != 0)
        Fail("an unterminated string");
    CiCinematicAddCharacter(c, 1, 2, u"name");
    CiCinematicBegin(c);
    // The driver: the last (up to) 64 bytes, two at a time.
    const size_t from = size > 64 ? size - 64 : 0;
    for (size_t i = from; i + 1 < size; i += 2) {
        const u8 what = data[i], arg = data[i + 1];
        switch (what & 7) {
        case 0:
        case 1:
            CiCinematicPlayScene(c, arg % 8);
            break;
        case 2:
            CiCinematicStop(c);
            break;
        case 3:
            CiCinematicAddCharacter(c, arg % 4, arg, u"who");
            break;
        default:
            CiCinematicAdvance(c, float(arg) * 0.05f);
            break;
        }
        float position[3], focus[3], fov;
        u32 flags = 0;
        CiCinematicGetCamera(c, position, focus, &fov, &flags);
        if (!(fov >= 0.5235988f && fov <= 2.3561945f))
            Fail("a field of view outside its clamp");
        if (c->eventTrack.size() > 1u << 20)
            Fail("an event track without bound");
    }
    CiCinematicRestoreVolumes(c);
    CiCinematicDestroy(c);
    TextBuffersRecycle();
    return 0;
}
