// Random markup (bytes read as UTF-16) through the tag pass with every
// callback present, and with none: logged and skipped, never fatal.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace {
volatile u32 g_sink;

bool Run(const CtlTextMlStyle& s, const char16_t* t, u32 n, void*) {
    u32 sum = s.styleFlags;
    for (u32 i = 0; i < n; ++i)
        sum += t[i];
    g_sink = sum;
    return true;
}
void Break(const CtlTextMlStyle& s, u32 kind, const CtlTextMlParams&, void*) { g_sink = kind + u32(s.indent); }
// Proportional text: narrow lines make the pass wrap, indent past the edge
// and stop at the bottom.
u32 Text(const CtlTextMlStyle&, void*, const FrRect& line, float* penX, const char16_t* run, u32 count,
         FrRect* covered) {
    u32 n = 0;
    float x = *penX;
    while (n < count && x + float(run[n] % 13) <= line.right)
        x += float(run[n++] % 13);
    *covered = FrRect{*penX, line.bottom, x, line.top};
    *penX = x;
    return n;
}
// Positions and sizes may be negative (a bullet above the area): kept by
// their bits, as a negative float has no unsigned value.
void Place(const CtlTextMlStyle&, const void* m, float x, float y, const CtlTextMlParams&, void*) {
    g_sink = std::bit_cast<u32>(x + y) + (m ? 1 : 0);
}
void Image(const CtlTextMlStyle&, const CtlTextMlParams& p, void*) {
    g_sink = p.halign + std::bit_cast<u32>(p.size[0]);
}
bool Exists(u32 id) { return id % 3 != 0; }
}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char* texts[] = {
        "a<brx>b<br>c<p>d<quote=3><b>e<quote>rest<b",
        "<a=5 color=#FF0000 hoverColor=@quest>x</a><c=1,5 =2><font=$Big>y</font></c>",
        "<indent><li size=(3,4)>item</li></indent><u><s>z</s></u></b></zz>",
        "<img=1 size=(4,5) halign=right textFlow=0 consumeV=1 viewPos=(1,1) viewSize=(2,2) artSize=(8,8)>",
        "<img fileId=7 size=(4 ,5 ,6)><img size=(4;5)><img=0 size=4><img=9 fileId=3><c=#12G456><c=0x",
        "<lisize=(6,414",  // a bullet placed above the area
    };
    for (const char* t : texts) {
        std::string bytes;
        for (const char* p = t; *p; ++p) {
            bytes += *p;
            bytes += '\0';
        }
        seeds->push_back(bytes);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    const CtlTextMlStyle base = {0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, -1, 0, 0};
    CtlTextMlWalk(base, text.c_str(), 2, Exists, CtlTextMlSink{Run, Break, Image, nullptr});
    CtlTextMlWalk(base, text.c_str(), 0, nullptr, CtlTextMlSink{nullptr, nullptr, nullptr, nullptr});
    static const int material = 0;
    const void* images[] = {&material, nullptr};
    static bool once = [] {
        const float s[2] = {5, 5}, z[2] = {0, 0};
        frtest::InstallRecorder();
        CtlTextMlSetBullet(u"bullet.tex", s, s, z, s, z);
        FrScreenSetSize(1024, 768);
        return true;
    }();
    (void)once;
    CtlTextMlLayout layout{{0, 0, 120, 400}, 12, Text, Place, images, 2, Exists, nullptr};
    FrRect bounds;
    CtlTextMlMarkup(base, layout, text.c_str(), &bounds);
    layout.image = nullptr;
    layout.area = FrRect{0, 380, 8, 400};
    CtlTextMlMarkup(base, layout, text.c_str(), &bounds);
    return 0;
}
