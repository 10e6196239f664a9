// Fuzz target: the ATEX/ATTX recogniser and reader on arbitrary bytes.
#include "Engine/Image/ImgAtex.h"
#include "tests/Engine/Image/ImgFuzzCommon.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ImgFuzzSeeds(seeds, u"s.atex", {IMG_FMT_DXT1, IMG_FMT_DXT3, IMG_FMT_DXT5, IMG_FMT_DXTA}, 0);
    ImgFuzzSeeds(seeds, u"s.attx", {IMG_FMT_DXT3}, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFuzzReader(ImgAtexRecognise, ImgAtexRead, data, size);
    return 0;
}
