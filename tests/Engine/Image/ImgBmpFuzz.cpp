// Fuzz target: the BMP recogniser and reader (plain, bit fields, RLE8).
#include "Engine/Image/ImgBmp.h"
#include "tests/Engine/Image/ImgFuzzCommon.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ImgFuzzSeeds(seeds, u"s.bmp", {IMG_FMT_RGB888, IMG_FMT_RGB565, IMG_FMT_XRGB8888, IMG_FMT_P8});
    ImgFuzzSeeds(seeds, u"s.rle", {IMG_FMT_P8});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFuzzReader(ImgBmpRecognise, ImgBmpRead, data, size);
    return 0;
}
