#pragma once
// Helpers of the audio tests: settings for one test, tones, tone detection
// and WAV data.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/ScopedEnv.h"

namespace audiotest {

using testenv::ScopedEnv;

// Amplitude of the `freq` component of a real signal (Goertzel).
inline double ToneAmplitude(const std::vector<double>& x, double rate, double freq) {
    const double w = 2 * M_PI * freq / rate;
    const double k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(x.size());
}

inline int16_t Sine16(uint64_t n, double freq, double rate, double amplitude) {
    return int16_t(std::lrint(amplitude * 32767 * std::sin(2 * M_PI * freq * double(n) / rate)));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The data chunk of a RIFF WAVE file (empty when there is none).
inline std::vector<uint8_t> WavData(const std::vector<uint8_t>& file) {
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        uint32_t size;
        std::memcpy(&size, file.data() + pos + 4, 4);
        if (std::memcmp(file.data() + pos, "data", 4) == 0) {
            size_t end = std::min(file.size(), pos + 8 + size_t(size));
            return std::vector<uint8_t>(file.begin() + pos + 8, file.begin() + end);
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

// Channel `channel` of interleaved 16-bit samples, as -1..1.
inline std::vector<double> Channel16(const std::vector<uint8_t>& bytes, int channels,
                                     int channel) {
    std::vector<double> out;
    for (size_t i = size_t(channel) * 2; i + 1 < bytes.size(); i += size_t(channels) * 2) {
        int16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        out.push_back(v / 32768.0);
    }
    return out;
}

inline std::string RunCommand(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// A private folder removed with everything in it at the end of the scope.
class TempDir {
  public:
    TempDir() {
        const char* tmp = std::getenv("TMPDIR");
        dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tl-audio-test-XXXXXX";
        if (!mkdtemp(dir_.data()))
            dir_.clear();
    }
    ~TempDir() {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

}  // namespace audiotest
