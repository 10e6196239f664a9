// Mutated bloated streams opened through the definition cache: the input is
// stream 2 of three archive files at once, so that dependencies named by
// pseudo name point at one another in chains and loops. Nothing asserts,
// the opening always ends, and every definition goes when released.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Model/MdlPreload.h"
#include "tests/Base/os/FileFake.h"

namespace {

// The ids the builder's dependency fixtures name one another by.
constexpr u32 kIds[] = {0x2001, 0x2002, 0x2003};

std::string Fixture(const char* name) {
    std::ifstream in(std::string(MDL_FIXTURE_DIR) + "/" + name + ".s2", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Archive {
    FakeFileLayer layer;
    HArchive archive = nullptr;
    Archive() {
        FileSetLayer(&layer);
        archive = ArchiveOpen(u"/fuzz/archive.dat", FILE_READ, nullptr, nullptr);
        ArchiveSetDefault(archive);
    }
};

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (const char* name : {"dep_self_x", "dep_a_x", "dep_b_x", "chain_0_x", "no_deps",
                             "minimal", "full"})
        seeds->push_back(Fixture(name));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    static Archive a;
    FakeArchive* volume = FakeFileLayer::Archive(FileGetVolume(a.archive));
    for (u32 id : kIds)
        volume->streams[{id, MDL_STREAM_BLOATED_MODEL}].assign(reinterpret_cast<const char*>(in),
                                                               size);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kIds[0], name);
    ModelFileDef* file;
    ModelAnimDef* anim;
    ModelFileOpen(name, &file, &anim, nullptr);
    ModelDefsCheckPair(file, anim);
    ModelDefRelease(&file->header, false);
    ModelDefRelease(&anim->header, false);
    ModelDefsReleaseAll();
    if (ModelDefCacheCount() != 0 || !a.layer.locked.empty())
        std::abort();
    GrMatConstTestReset();
    return 0;
}
