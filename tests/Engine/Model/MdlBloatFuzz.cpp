// Mutated packed model files through the bloat: every chunk either converts
// or fails with its log line, nothing asserts and nothing is read outside
// the input (an exact-size copy, under ASan). What comes out must load.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Riff.h"
#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlLoad.h"

namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(MDL_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ModelAnimDef* OpenDep(const char16_t*, const char16_t*) {
    return nullptr;
}
void ReleaseDep(ModelAnimDef*, u32) {}
const ModelDepOps kDeps = {OpenDep, ReleaseDep};

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (const char* name : {"coded_x.s0", "coded5_x.s0", "merge_x.s0", "full.s0", "minimal.s0"})
        seeds->push_back(Fixture(name));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    ModelDepInstall(&kDeps);
    std::vector<u8> data(in, in + size);
    // An archive file's name: no merge list opens a disk file.
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0x4321, name);
    TArray<u8> s2, s11;
    ModelBloatConvert(name, data.data(), u32(data.size()), &s2, &s11);
    if (HRiff riff = RiffOpen(0, s2.Count(), s2.Ptr())) {
        ModelFileDef* file = ModelFileDefCreate(u"fuzz.mdl");
        ModelAnimDef* anim = ModelAnimDefCreate(u"fuzz.mdl");
        ModelAnimDefLoad(anim, u"fuzz.mdl", riff);
        ModelFileDefLoad(file, u"fuzz.mdl", riff);
        ModelFileDefDestroy(file);
        ModelAnimDefDestroy(anim);
        RiffClose(riff);
    }
    ModelDepInstall(nullptr);
    // Named constants of the mutated files would pile up otherwise.
    GrMatConstTestReset();
    return 0;
}
