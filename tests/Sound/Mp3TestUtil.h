#pragma once
// Fixture loading, the outside decoder (mpg123) and whole-stream decoding.
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Sound/Mp3Api.h"

inline std::string Mp3FixturePath(const std::string& name) {
    // In steps: one expression draws a false bounds warning at -O2.
    std::string path = TL_TEST_SOURCE_DIR;
    path += "/tests/Sound/data/";
    path += name;
    return path;
}

inline std::vector<u8> Mp3LoadFixture(const std::string& name) {
    std::ifstream in(Mp3FixturePath(name), std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when the first frame is lame's Info (or Xing) frame, which mpg123
// drops and this decoder decodes as a silent frame.
inline bool Mp3HasInfoFrame(const std::vector<u8>& file) {
    std::string head(file.begin(), file.begin() + (file.size() < 64 ? file.size() : 64));
    return head.find("Info") != std::string::npos || head.find("Xing") != std::string::npos;
}

struct Mp3Reference {
    bool ok = false;
    u32 rate = 0;
    u32 channels = 0;
    std::vector<i16> pcm;  // interleaved
};

// mpg123's decoding of a fixture, as a WAV on its standard output.
inline Mp3Reference Mp3RunOracle(const std::string& name) {
    Mp3Reference ref;
    PlatChild* child = PlatChildStart({"mpg123", "--no-gapless", "-q", "-w", "-", Mp3FixturePath(name)}, nullptr);
    if (!child)
        return ref;
    std::string bytes;
    char buf[65536];
    for (;;) {
        long n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof(buf), 20000);
        if (n <= 0)
            break;
        bytes.append(buf, size_t(n));
    }
    int code = -1;
    bool ended = PlatChildWait(child, 20000, &code);
    PlatChildClose(child);
    if (!ended || code != 0 || bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0)
        return ref;
    u16 ch;
    u32 rate;
    std::memcpy(&ch, bytes.data() + 22, 2);
    std::memcpy(&rate, bytes.data() + 24, 4);
    ref.channels = ch;
    ref.rate = rate;
    ref.pcm.resize((bytes.size() - 44) / 2);
    std::memcpy(ref.pcm.data(), bytes.data() + 44, ref.pcm.size() * 2);
    ref.ok = true;
    return ref;
}

struct Mp3Decoded {
    bool opened = false;
    PlatWaveFormat format{};
    u32 frames = 0;  // calls that produced output
    std::vector<i16> pcm;
};

inline Mp3Decoded Mp3DecodeAll(const std::vector<u8>& file) {
    Mp3Startup();
    Mp3Decoded out;
    auto dec = std::make_unique<Mp3Decoder>();
    out.opened = Mp3Open(dec.get(), file.data(), u32(file.size()), &out.format) == 1;
    if (!out.opened)
        return out;
    std::vector<u8> buf(4608);
    for (;;) {
        u8* p = buf.data();
        u32 free = u32(buf.size());
        int r = Mp3DecodeFrame(dec.get(), &p, &free);
        if (r != 1)
            break;
        ++out.frames;
        size_t n = (buf.size() - free) / 2;
        size_t at = out.pcm.size();
        out.pcm.resize(at + n);
        std::memcpy(out.pcm.data() + at, buf.data(), n * 2);
    }
    return out;
}
