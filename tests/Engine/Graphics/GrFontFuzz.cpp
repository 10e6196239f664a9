// Arbitrary bytes as a font range file: measured and built into text models
// with every text flag. Nothing asserts and nothing is read outside the file
// (an exact-size copy, under ASan).
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Graphics/FntBuiltin.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrFont.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgBlt.h"
#include "tests/Base/os/FileFake.h"

namespace {

// Starts the engine parts once per process and installs one fake file layer, which later inputs
// reuse. The layer is kept for the life of the process, because the file system goes on pointing
// at it between runs.
FakeFileLayer* Files() {
    static FakeFileLayer* files = nullptr;
    if (!files) {
        ImgConvRegisterAll();
        GrTextureInit();
        GrMaterialInit();
        GrModelStartup();
        GrGeosetStartup();
        FntConvRegisterAll();
        files = new FakeFileLayer;
        FileSetLayer(files);
    }
    return files;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->emplace_back(reinterpret_cast<const char*>(FntBuiltinFont), FntBuiltinFontSize);
    seeds->emplace_back(reinterpret_cast<const char*>(FntBuiltinFont), 200);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    FakeFileLayer* files = Files();
    // The whole input, flag byte included, replaces the previous range file at the same path.
    files->disk["/fuzz/range.bin"] = std::string(reinterpret_cast<const char*>(in), size);
    // The lowest bit of the first byte also switches automatic levels on. The size test comes
    // first, so an empty input never reads in[0].
    const u32 autoLevels = size > 0 && (in[0] & 1);
    HGrFont font = GrFontCreate(autoLevels, {18, 21});
    GrFontAddRange(font, 33, 127, u"/fuzz/range.bin");
    const std::u16string texts[] = {u"Hello, _World__!", u"AVAVA   Wy{}|_", u"",
                                    u"~}|{zyxwvutsrqponmlkjihgfedcba`_^]\\[ZYXWVUTSRQPONMLKJIHGF"
                                    u"EDCBA@?>=<;:9876543210/.-,+*)('&%$#\"!~}|{zyxwvutsrqponmlk"};
    const u32 flagSets[] = {0, 0x1FF, 0x2 | 0x80, 0x100 | 0x10, 0x40 | 0x8 | 0x1};
    u32 k = 0;
    for (const std::u16string& t : texts) {
        u32 count = 0;
        float width = 0;
        GrFontMeasureText(font, t.data(), u32(t.size()), 60, 21, 0x3, &count, &width);
        const u32 flags = flagSets[k++ % 5];
        HGrModel m = GrFontBuildModel(font, t.data(), u32(t.size()), 17, {3, 4, 0},
                                      {0, 0, 700, 30}, 0xFF80C0E0, flags);
        // The model is closed before m is reused, so no handle outlives its build.
        HandleClose(m);
        // Same text with the complement of the nine flag bits, for example 0x82 becomes 0x17D,
        // plus a clip that starts to the right of the text's origin.
        m = GrFontBuildModel(font, t.data(), u32(t.size()), 40, {-30, -5, 0}, {10, 0, 90, 25},
                             0x80FFFFFF, flags ^ 0x1FF);
        HandleClose(m);
    }
    HandleClose(font);
    return 0;
}
