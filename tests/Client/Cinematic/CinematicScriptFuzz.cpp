// Any bytes as a cinematic script: parsed without a fault into a consistent
// object (scenes within the commands, strings terminated), then destroyed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Cinematic/CiScript.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    CiCinematicDestroy(c);
    return 0;
}
