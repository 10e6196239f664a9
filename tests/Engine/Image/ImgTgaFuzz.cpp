// Fuzz target: the TGA recogniser and reader on arbitrary bytes.
#include "Engine/Image/ImgTga.h"
#include "tests/Engine/Image/ImgFuzzCommon.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ImgFuzzSeeds(seeds, u"s.tga", {IMG_FMT_ARGB8888, IMG_FMT_RGB555, IMG_FMT_L8, IMG_FMT_P8});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFuzzReader(ImgTgaRecognise, ImgTgaRead, data, size);
    return 0;
}
