// Fuzz target: Mp3Open and the frame loop over arbitrary bytes. Seeds are
// the decoder's fixtures. First byte: bit 0 asks for a small output buffer.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Sound/Mp3Api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mp3Startup();
    static std::unique_ptr<Mp3Decoder> dec(new Mp3Decoder);
    if (size < 1)
        return 0;
    bool small = data[0] & 1;
    ++data;
    --size;
    PlatWaveFormat format;
    if (!Mp3Open(dec.get(), data, u32(size), &format))
        return 0;
    std::vector<u8> out(small ? 2000 : 4608);
    for (int frames = 0; frames < 2000; ++frames) {
        u8* p = out.data();
        u32 free = u32(out.size());
        u32 before = dec->streamPos;
        int r = Mp3DecodeFrame(dec.get(), &p, &free);
        // A frame skipped for lack of reservoir data also answers 0: go on
        // while the stream moves, to reach the frames after it.
        if (r == 0 && dec->streamPos == before)
            break;
    }
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const char* names[] = {"cbr128_js.mp3", "mono64.mp3",       "mpeg2_22k.mp3",   "ext_8k.mp3",
                           "spliced_layer2.mp3", "mixed_blocks.mp3", "id3_picture.mp3", "free_format.mp3"};
    for (const char* n : names) {
        std::ifstream in(std::string(TL_TEST_SOURCE_DIR) + "/tests/Sound/data/" + n, std::ios::binary);
        std::string s(std::istreambuf_iterator<char>(in), {});
        if (!s.empty())
            seeds->push_back(std::string(1, '\0') + s);
    }
}
