// Random markup (bytes read as UTF-16) through the tag pass with every
// callback present, and with none: logged and skipped, never fatal.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/CtlTextMl.h"

namespace {
volatile u32 g_sink;

void Run(const CtlTextMlStyle& s, const char16_t* t, u32 n, void*) {
    u32 sum = s.styleFlags;
    for (u32 i = 0; i < n; ++i)
        sum += t[i];
    g_sink = sum;
}
void Break(const CtlTextMlStyle& s, u32 kind, void*) { g_sink = kind + u32(s.indent); }
void Image(const CtlTextMlStyle&, const CtlTextMlParams& p, void*) { g_sink = p.halign + u32(p.size[0]); }
bool Exists(u32 id) { return id % 3 != 0; }
}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char* texts[] = {
        "a<brx>b<br>c<p>d<quote=3><b>e<quote>rest<b",
        "<a=5 color=#FF0000 hoverColor=@quest>x</a><c=1,5 =2><font=$Big>y</font></c>",
        "<indent><li size=(3,4)>item</li></indent><u><s>z</s></u></b></zz>",
        "<img=1 size=(4,5) halign=right textFlow=0 consumeV=1 viewPos=(1,1) viewSize=(2,2) artSize=(8,8)>",
        "<img fileId=7 size=(4 ,5 ,6)><img size=(4;5)><img=0 size=4><img=9 fileId=3><c=#12G456><c=0x",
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
    return 0;
}
