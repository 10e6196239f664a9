// Mutated collision streams through both readers, and mutated loose model
// files through the impostor picture's chunk and the image decoder: nothing
// asserts and nothing is read outside the input (an exact-size copy).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Image/ImgFile.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlUiImpostor.h"

namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(MDL_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    for (const char* name : {"query_x.s11", "coll_cut_x.s11", "full.s11", "ui_loose_x.s2",
                             "ui_loose2_x.s2", "ui_past_x.s2"})
        seeds->push_back(Fixture(name));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    std::vector<u8> data(in, in + size);
    u32 wordB, wordA;
    TArray<ModelCollisionBox> boxes;
    TArray<ModelBoundRecord> bounds;
    TArray<u32> kinds, counts;
    TArray<ModelCollisionPlane> planes;
    ModelReadCollisionInfoBytes(u32(data.size()), data.data(), &wordB, &wordA, &boxes, &bounds);
    ModelReadCollisionShapesBytes(u32(data.size()), data.data(), &kinds, &counts, &planes);
    const u8* image;
    u32 imageSize;
    if (ModelUiImpostorImage(u32(data.size()), data.data(), &image, &imageSize)) {
        ImgLevelTable* pixels = nullptr;
        ImgPixelFormat format;
        ImgSize dims;
        u32 levels;
        if (GrImageLoad(imageSize, image, &pixels, nullptr, &format, &dims, &levels))
            GrImageFree(pixels);
    }
    return 0;
}
