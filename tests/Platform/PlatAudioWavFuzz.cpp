// WAV files as the capture source reads them: any bytes are refused with a
// reason or give samples of a valid format, which then loop through the
// rate and channel conversion as the source plays them. The file is written
// to a folder under /tmp made once per process.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/PlatAudioInternal.h"

namespace {

struct TempFolder {
    std::string dir, file;
    ~TempFolder() {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};
TempFolder& Temp() {
    static TempFolder folder;
    if (folder.dir.empty()) {
        char dir[] = "/tmp/tl-wav-fuzz-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        folder.dir = dir;
        folder.file = folder.dir + "/in.wav";
    }
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = Temp().file;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    PlatAudioFormat format;
    std::vector<uint8_t> samples;
    std::string error;
    if (!plataudio::WavRead(path, &format, &samples, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    const uint32_t frameBytes = PlatAudioFrameBytes(format);
    if (!PlatAudioFormatValid(format) || samples.size() % frameBytes != 0)
        __builtin_trap();
    if (samples.empty())
        return 0;
    const PlatAudioFormat out{44100, 2, PlatSampleType::S16};
    plataudio::Converter converter(format, out.rate, out.channels);
    size_t at = 0;
    std::vector<double> mixed(size_t(1024) * out.channels);
    std::vector<uint8_t> encoded(size_t(1024) * PlatAudioFrameBytes(out));
    for (int period = 0; period < 2; ++period) {
        converter.Produce(mixed.data(), 1024, false, [&](uint8_t* o, uint32_t n) {
            size_t want = size_t(n) * frameBytes;
            while (want) {
                const size_t take = std::min(want, samples.size() - at);
                std::copy_n(samples.data() + at, take, o);
                o += take;
                want -= take;
                at = (at + take) % samples.size();
            }
        });
        plataudio::Encode(mixed.data(), 1024, out, encoded.data());
    }
    return 0;
}

// Files of our own writer in every sample type, channel counts and rates,
// and an extensible-format file with a chunk before its format.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    const PlatAudioFormat formats[] = {
        {48000, 1, PlatSampleType::S16}, {22050, 2, PlatSampleType::U8},
        {96000, 3, PlatSampleType::S24}, {8000, 8, PlatSampleType::S32},
        {44100, 2, PlatSampleType::F32},
    };
    const std::string& path = Temp().file;
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const PlatAudioFormat& f : formats) {
        plataudio::WavWriter writer;
        std::string error;
        if (!writer.Open(path, f, &error))
            continue;
        std::vector<uint8_t> frames(size_t(37) * PlatAudioFrameBytes(f));
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = uint8_t(i * 37);
        writer.Write(frames.data(), uint32_t(frames.size()));
        writer.Close();
        seeds->push_back(read());
    }
    // RIFF, a "LIST" chunk of odd size (padded), an extensible format whose
    // sub-format GUID starts with the PCM tag, and 4 frames of 16-bit mono.
    static const char kHead[] = "RIFF\0\0\0\0WAVELIST\x03\0\0\0abc\0fmt \x28\0\0\0";
    std::string ext(kHead, sizeof kHead - 1);
    const uint8_t fmt[40] = {0xFE, 0xFF, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                             22,   0,    16, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0,
                             0x80, 0,    0,  0xAA, 0, 0x38, 0x9B, 0x71};
    ext.append(reinterpret_cast<const char*>(fmt), sizeof fmt);
    static const char kData[] = "data\x08\0\0\0\x01\0\x02\0\xFF\x7F\x00\x80";
    ext.append(kData, sizeof kData - 1);
    seeds->push_back(ext);
}
