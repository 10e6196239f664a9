#pragma once
// Pieces of the audio core shared by its files: sample conversion, rate
// conversion, WAV files and the SDL device.
#include "Platform/PlatAudio.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace plataudio {

// Frames of `in` to interleaved doubles of outChannels channels (-1..1).
// One channel is copied to all; many to one are averaged; otherwise channel
// c takes input channel c, or silence.
void Decode(const uint8_t* in, const PlatAudioFormat& format, uint32_t frames, double* out,
            uint16_t outChannels);
// Doubles (format.channels wide) to samples, clamped and rounded.
void Encode(const double* in, uint32_t frames, const PlatAudioFormat& format, uint8_t* out);

// Turns frames of one format into doubles of another rate and channel count,
// pulling input as it needs it (linear interpolation between rates).
class Converter {
  public:
    using Source = std::function<void(uint8_t* out, uint32_t frames)>;
    Converter(const PlatAudioFormat& in, uint32_t outRate, uint16_t outChannels);
    // Adds (accumulate) or writes `frames` output frames to dst.
    void Produce(double* dst, uint32_t frames, bool accumulate, const Source& source);
    uint64_t InputFrames() const { return inputFrames_; }

  private:
    void Pull(uint32_t frames, const Source& source);
    PlatAudioFormat in_;
    uint32_t outRate_;
    uint16_t outChannels_;
    double ratio_;
    double frac_ = 0;
    bool primed_ = false;
    std::vector<double> cur_, next_;
    std::vector<uint8_t> raw_;
    std::vector<double> decoded_;
    uint64_t inputFrames_ = 0;
};

// A WAV file written as it goes; the header is finished on Close.
class WavWriter {
  public:
    ~WavWriter();
    bool Open(const std::string& path, const PlatAudioFormat& format, std::string* error);
    bool Write(const uint8_t* data, uint32_t bytes);
    void Close();

  private:
    std::FILE* file_ = nullptr;
    uint64_t dataBytes_ = 0;
};

// The whole of a PCM or float WAV file in memory.
bool WavRead(const std::string& path, PlatAudioFormat* format, std::vector<uint8_t>* data,
             std::string* error);

void Log(const std::string& line);

// The SDL device behind the "sdl" sink and source. Mix runs on SDL's thread.
struct SdlDevice;
SdlDevice* SdlOpen(bool capture, const PlatAudioFormat& format,
                   std::function<void(uint8_t* data, uint32_t bytes)> callback,
                   PlatAudioFormat* deviceFormat, std::string* error);
void SdlClose(SdlDevice* device);

}  // namespace plataudio
