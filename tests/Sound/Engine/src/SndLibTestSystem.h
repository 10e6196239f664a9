#pragma once
// A sound engine system that mixes only when a test says so: WAV writer or
// non-real-time no-sound output, DSP buffer 1024 x 4, init flag 0x1 (streams
// serviced by the update, no stream thread) and the engine clock stepped by
// hand. Each Update() mixes exactly one block.
#include <cstdint>
#include <string>
#include <vector>

#include "Sound/Engine/src/SndLibResult.h"

class SndLibDsp;
class SndLibSound;
class SndLibSystem;

namespace sndlibtest {

constexpr uint32_t kBlockFrames = 1024;

// The WAV file as it stands: the header fields and the bytes after it.
struct WavFile {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    uint32_t headerDataBytes = 0;  // 0 until the writer stops
    std::vector<uint8_t> data;
};

enum class TestOutput { WavWriter, NoSoundNrt };

class TestSystem {
public:
    // Creates and sets up the system; Init() initialises it.
    explicit TestSystem(TestOutput output = TestOutput::WavWriter);
    ~TestSystem();
    TestSystem(const TestSystem&) = delete;
    TestSystem& operator=(const TestSystem&) = delete;

    SndLibResult Init(int32_t maxChannels = 0, uint32_t extraFlags = 0);
    // Steps the engine clock by `ms`, then runs the system's update.
    SndLibResult Update(uint32_t ms = 21);
    // Closes and releases the system (the destructor does it otherwise).
    SndLibResult Release();

    // Flushes the writer's file and reads it.
    bool ReadWav(WavFile* wav) const;
    const std::string& WavPath() const { return m_wavPath; }

    // Keeps the last block the channel-group target unit produced.
    SndLibResult StartTap();
    // Frames of the tapped block, interleaved floats.
    std::vector<float> Tap(int channels) const;
    SndLibDsp* TargetUnit() const;

    // A sound made the engine device's way: raw PCM in memory with a
    // creation info of its format, channels and rate. `pcm` must outlive
    // the call only (the data is copied into the sample).
    SndLibResult CreatePcmSound(const std::vector<uint8_t>& pcm, uint32_t format, int32_t channels, int32_t rate,
                                uint32_t mode, SndLibSound** sound);

    SndLibSystem* system = nullptr;

private:
    TestOutput m_output;
    std::string m_dir;
    std::string m_wavPath;
};

// Names of the engine's own threads now running ("SndLib..." ones).
std::vector<std::string> EngineThreads();
// A loopback port nothing listens on now.
uint16_t FreePort();

// The engine clock the harness steps, in microseconds.
void SetClockUs(uint64_t us);
uint64_t ClockUs();

}  // namespace sndlibtest
