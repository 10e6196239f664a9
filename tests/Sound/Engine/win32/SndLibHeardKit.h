#pragma once
// What the device outputs' listening tests share: a 1 kHz tone, the WAV
// writer's render of the same calls, the comparison of the two from the
// tone's first sound, and the Python references with data as hex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/PlatExec.h"
#include "Platform/PlatThread.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace heardkit {

inline std::vector<int16_t> Tone1k(uint32_t frames, double rate) {
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[i] = int16_t(std::lrint(16000.0 * std::sin(2 * M_PI * 1000.0 * i / rate)));
    return pcm;
}

// Interleaved stereo from the first sample that is not silence.
inline std::vector<int16_t> FromSound(const std::vector<int16_t>& pcm) {
    size_t i = 0;
    while (i < pcm.size() && pcm[i] == 0)
        ++i;
    return std::vector<int16_t>(pcm.begin() + long(i & ~size_t(1)), pcm.end());
}

// The WAV writer's 16-bit stereo of `blocks` updates after the tone is
// played on a system at `rate`.
inline void RenderWithWavWriter(const std::vector<int16_t>& tone, const SndLibCreateSoundInfo& info, uint32_t mode,
                                uint32_t block, int32_t rate, int blocks, std::vector<int16_t>* rendered) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("heard-writer-" + std::to_string(PlatThreadCurrentId()) + ".wav"))
                                 .string();
    SndLibSystem* s = nullptr;
    ASSERT_EQ(SndLibSystemCreate(&s), kSndLibOk);
    ASSERT_EQ(SndLibSystemSetDspBufferSize(s, block, 4), kSndLibOk);
    ASSERT_EQ(SndLibSystemSetOutput(s, kSndLibOutputWavWriter), kSndLibOk);
    s->m_softwareRate = rate;
    ASSERT_EQ(SndLibSystemInit(s, 32, kSndLibInitNoStreamThread, const_cast<char*>(path.c_str())), kSndLibOk);
    SndLibSound* sound = nullptr;
    SndLibCreateSoundInfo i = info;
    ASSERT_EQ(SndLibSystemCreateSound(s, reinterpret_cast<const char*>(tone.data()), mode, &i, &sound), kSndLibOk);
    SndLibChannelHandle ch = 0;
    ASSERT_EQ(SndLibSystemPlaySound(s, -1, sound, false, &ch), kSndLibOk);
    for (int b = 0; b < blocks; ++b)
        ASSERT_EQ(SndLibSystemUpdate(s), kSndLibOk);
    SndLibSoundRelease(sound);
    SndLibSystemRelease(s);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    ASSERT_GT(file.size(), 68u);
    rendered->resize((file.size() - 68) / 2);
    std::memcpy(rendered->data(), file.data() + 68, rendered->size() * 2);
}

// The whole tone sample for sample from its first sound, then silence:
// no gap, nothing lost or repeated.
inline void ExpectToneThenSilence(const std::vector<int16_t>& heard, const std::vector<int16_t>& rendered,
                                  uint32_t toneFrames) {
    const std::vector<int16_t> a = FromSound(heard), b = FromSound(rendered);
    ASSERT_GE(a.size(), toneFrames * 2u);
    ASSERT_GE(b.size(), toneFrames * 2u);
    EXPECT_EQ(std::vector<int16_t>(a.begin(), a.begin() + toneFrames * 2),
              std::vector<int16_t>(b.begin(), b.begin() + toneFrames * 2));
    int64_t after = 0;
    for (size_t k = toneFrames * 2; k < a.size(); ++k)
        after += std::abs(a[k]);
    EXPECT_EQ(after, 0);
}

inline std::string Hex(const void* data, size_t size) {
    if (size == 0)
        return "-";
    std::string out;
    char buf[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<const uint8_t*>(data)[i]);
        out += buf;
    }
    return out;
}

// The output lines of a Python reference in tools/sound given the case
// lines (a file of them is its one argument).
inline std::vector<std::string> PythonReference(const std::string& script, const std::string& cases) {
    const std::string file =
        std::string(TL_TEST_BUILD_DIR) + "/ref_" + std::to_string(std::random_device{}()) + ".txt";
    std::ofstream(file) << cases;
    int error = 0, code = -1;
    std::string text;
    PlatChild* child =
        PlatChildStart({TL_TEST_PYTHON, std::string(TL_TEST_SOURCE_DIR) + "/tools/sound/" + script, file}, &error);
    EXPECT_NE(child, nullptr) << error;
    if (child) {
        char buf[65536];
        for (long n; (n = PlatChildRead(child, PLAT_CHILD_OUTPUT, buf, sizeof buf, 120000)) > 0;)
            text.append(buf, size_t(n));
        PlatChildWait(child, 120000, &code);
        PlatChildClose(child);
    }
    std::remove(file.c_str());
    EXPECT_EQ(code, 0) << script;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace heardkit
