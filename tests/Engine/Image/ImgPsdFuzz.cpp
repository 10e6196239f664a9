// Fuzz target: the PSD recogniser and reader on arbitrary bytes.
#include "Engine/Image/ImgPsd.h"
#include "tests/Engine/Image/ImgFuzzCommon.h"

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    ImgFuzzSeeds(seeds, u"s.psd", {IMG_FMT_ARGB8888, IMG_FMT_RGB888, IMG_FMT_L8, IMG_FMT_P8});
    // A PackBits grey image: 2x2, rows "FE 07" and "01 09 08".
    std::string h = std::string("8BPS\0\x01", 6) + std::string(6, '\0') + std::string("\0\x01", 2) +
                    std::string("\0\0\0\x02\0\0\0\x02\0\x08\0\x01", 12) + std::string(12, '\0') +
                    std::string("\0\x01\0\x02\0\x03\xFE\x07\x01\x09\x08", 11);
    seeds->push_back(h);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFuzzReader(ImgPsdRecognise, ImgPsdRead, data, size);
    return 0;
}
