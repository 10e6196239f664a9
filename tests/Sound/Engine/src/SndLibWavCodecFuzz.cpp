// Fuzz target: sound creation from bytes in memory, through the tag reader,
// the chunk walk, the WAV codec and the compressed-WAVE decoder. First byte:
// bit 0 opens only (then seeks and reads), bit 1 asks for in-place memory.
#include <cstdint>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "tests/Sound/Engine/src/SndLibTestSystem.h"

namespace {

void Put16(std::string& s, uint32_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// The size field counts the body alone, not the id, the size itself or the zero byte that evens
// out an odd body: 3 bytes of body take 8 + 3 + 1 = 12 and the field still says 3.
std::string Chunk(const char* id, const std::string& body) {
    std::string s(id, 4);
    Put32(s, uint32_t(body.size()));
    s += body;
    if (body.size() & 1)
        s.push_back('\0');
    return s;
}

std::string Wave(uint32_t tag, uint32_t channels, uint32_t bits, uint32_t align, const std::string& extra,
                 const std::string& data) {
    std::string fmt;
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, 8000);
    Put32(fmt, 8000 * align);
    Put16(fmt, align);
    Put16(fmt, bits);
    // Without extra bytes the body ends after 16 bytes. With them a 16-bit count goes first, so 2
    // extra bytes make it 16 + 2 + 2 = 20.
    if (!extra.empty()) {
        Put16(fmt, uint32_t(extra.size()));
        fmt += extra;
    }
    std::string body = "WAVE" + Chunk("fmt ", fmt) + Chunk("data", data);
    std::string s = "RIFF";
    Put32(s, uint32_t(body.size()));
    return s + body;
}

std::string Noise(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + 7) & 0xFF);
    return s;
}

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    std::string msExtra;
    // Fits the 256-byte mono block used below: a 7-byte header carries 2 samples and the other 249
    // bytes two each, 2 + 498 = 500.
    Put16(msExtra, 500);  // samples per block
    Put16(msExtra, 7);
    for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
        Put16(msExtra, uint32_t(c) & 0xFFFF);
    std::string imaExtra;
    Put16(imaExtra, 505);
    std::string id3 = "ID3";
    // The explicit length keeps the embedded zeros. The last four bytes are the tag size, 7 bits
    // to a byte, here 32: the length the frame is padded to below.
    id3 += std::string("\x03\x00\x00\x00\x00\x00\x20", 7);
    std::string frame = "TIT2";
    Put32(frame, 0x05000000);  // big-endian 5
    // Two flag bytes, then the 5 bytes counted above: the encoding byte and "abcd". The frame
    // comes to 4 + 4 + 7 = 15 bytes, so 17 zeros fill it up to 32.
    frame += std::string("\0\0\0abcd", 7);
    id3 += frame + std::string(32 - frame.size(), '\0');
    const std::string v1 = "TAG" + std::string(124, 'a') + "\x07";
    for (const std::string& w :
         {Wave(1, 2, 16, 4, "", Noise(400)), Wave(1, 1, 8, 1, "", Noise(100)), Wave(3, 1, 32, 4, "", Noise(64)),
          Wave(1, 2, 24, 6, "", Noise(60)), Wave(2, 1, 4, 256, msExtra, Noise(512)),
          Wave(0x11, 1, 4, 256, imaExtra, Noise(512)), Wave(6, 1, 8, 1, "", Noise(300)),
          Wave(7, 2, 8, 2, "", Noise(300)), Wave(0x31, 1, 0, 65, std::string("\x40\x01", 2), Noise(130))}) {
        // Plain creation of the bare wave, then open-only with a tag at both ends. Neither seed
        // sets bit 1; in-place memory is reached by mutation.
        seeds->push_back(std::string(1, '\0') + w);
        seeds->push_back(std::string(1, '\1') + id3 + w + v1);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    // Made on the first accepted input and kept for the whole process, so later inputs share one
    // initialised system.
    static sndlibtest::TestSystem* system = [] {
        auto* t = new sndlibtest::TestSystem(sndlibtest::TestOutput::NoSoundNrt);
        t->Init();
        return t;
    }();
    const uint8_t flags = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    bytes.push_back(0);  // a memory file wants an address even when empty
    SndLibCreateSoundInfo info = {};
    info.size = kSndLibCreateSoundInfoSize;
    info.length = uint32_t(size - 1);
    uint32_t mode = uint32_t(kSndLibModeSoftware) |
                    ((flags & 2) ? uint32_t(kSndLibModeMemoryInPlace) : uint32_t(kSndLibModeMemory));
    if (flags & 1)
        mode |= kSndLibModeOpenOnly;
    SndLibSound* s = nullptr;
    if (SndLibSystemCreateSoundFront(system->system, bytes.data(), mode, &info, &s) != 0 || !s)
        return 0;
    if (flags & 1) {
        // Stays 0 if the length can't be had, which turns the first seek into one to the start.
        uint32_t length = 0;
        s->GetLength(&length, kSndLibTimePcm);
        uint8_t buffer[4096];
        uint32_t got = 0;
        s->SeekData(length / 3);
        s->ReadData(buffer, sizeof buffer, &got);
        s->SeekData(0);
        s->ReadData(buffer, sizeof buffer, &got);
    }
    // Must come before `bytes` goes out of scope, since an in-place sound reads from that memory.
    SndLibSoundRelease(s);
    return 0;
}
