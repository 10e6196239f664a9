#pragma once
// The output to the platform's wave-out device (type 7): one looping block
// over the whole ring, polled by the mixer thread; recording from the
// wave-in device through 100 blocks of 5 ms and "SndLib Record thread".
#include <atomic>
#include <cstdint>

#include "Platform/PlatWaveDevice.h"
#include "Sound/Engine/src/SndLibOutput.h"

const SndLibOutputDescription* SndLibOutputWinMmDescription();

class SndLibOutputWinMm final : public SndLibOutputPolled {
public:
    // Builds the fields after the object (the factory sized it for them).
    SndLibOutputWinMm();
    // Stops a recording and closes the device.
    SndLibResult Release() override;
};

constexpr int32_t kSndLibWinMmRecordBlocks = 100;

struct SndLibWinMmHeader {
    PlatWaveHeader header;
    uint8_t* data;  // the copy of the data pointer
};

// The output's own fields, after the polled output's.
struct SndLibWinMmState {
    bool comInitialised;
    PlatWaveOut* waveOut;
    std::atomic<bool> playing;
    uint8_t* ring;
    SndLibWinMmHeader block;
    int32_t blockCount;
    uint32_t ringBytes;
    PlatWaveIn* waveIn;
    SndLibThread* recordThread;
    std::atomic<bool> recording;
    std::atomic<int32_t> requeued;
    std::atomic<int32_t> completed;
    SndLibWinMmHeader recordHeaders[kSndLibWinMmRecordBlocks];
    uint8_t* recordRing;
    uint32_t recordBlockBytes;
    uint32_t recordFrameBytes;
};

SndLibWinMmState* SndLibWinMmStateOf(SndLibOutput* output);

// The wave format of every open: PCM up to 16 bits and 2 channels, else
// (and always for recording) the extensible form.
PlatWaveFormatExtensible SndLibWinMmFormat(uint32_t format, int32_t channels, int32_t rate, bool extensible);
