// Fuzz target: the DCX recogniser and reader on arbitrary bytes.
#include "Engine/Image/ImgPcx.h"
#include "tests/Engine/Image/ImgFuzzCommon.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ImgFuzzSeeds(seeds, u"s.dcx", {IMG_FMT_RGB888, IMG_FMT_P8}, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFuzzReader(ImgDcxRecognise, ImgDcxRead, data, size);
    return 0;
}
