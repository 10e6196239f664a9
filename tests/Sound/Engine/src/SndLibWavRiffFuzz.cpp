// Fuzz target: bytes through the RIFF chunk walk. First byte: bit 0 makes
// the file a stream (no free seeking); the rest is the file after "WAVE".
#include <cstdint>
#include <vector>

#include "Sound/Engine/src/SndLibCodecWavRiff.h"
#include "Sound/Engine/src/SndLibFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool stream = data[0] & 1;
    std::vector<uint8_t> file(data + 1, data + size);
    file.push_back(0);  // a memory file wants an address even when empty
    SndLibMemoryFile f;
    if (stream)
        f.m_blockSize = 2048;
    if (f.Open(file.data(), uint32_t(file.size() - 1), false, nullptr) != 0)
        return 0;
    if (stream)
        f.m_flags &= ~uint32_t(kSndLibFileCanSeek);
    SndLibWavRiff riff;
    SndLibWavRiffParse(&f, &riff, uint32_t(file.size() - 1) + 4);
    SndLibWavRiffFree(&riff);
    f.Release();
    return 0;
}
