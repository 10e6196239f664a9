#pragma once
// The mixer thread of a polled output: it fills the blocks of the output's
// ring that the device has played, up to the block playing now.
#include <cstdint>

#include "Sound/Engine/src/SndLibCpuMeter.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibThread.h"

// The output's entry points the pass uses, and the mix step that fills a
// block from the network. A null unlock is skipped.
struct SndLibMixerOps {
    SndLibResult (*getPosition)(void* output, uint32_t* samples);
    SndLibResult (*lock)(void* output, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                         uint32_t* len1, uint32_t* len2);
    SndLibResult (*unlock)(void* output, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    SndLibResult (*mix)(void* output, void* buffer, uint32_t frames);
};

struct SndLibMixerWork {
    void* output = nullptr;
    const SndLibMixerOps* ops = nullptr;
    uint32_t blockLength = 0;    // DSP buffer length L, in samples
    uint32_t blockCount = 0;     // DSP buffer count
    uint32_t latencyBlocks = 0;  // the output's extra blocks: the ring holds count + these
    uint32_t format = kSndLibFormatPcm16;
    uint32_t channels = 2;
    uint32_t writeBlock = 0;     // the next block to write
    SndLibCpuMeter meter{};
};

// Init flag: the system's update wakes the mixer thread instead of a period.
constexpr uint32_t kSndLibInitMixFromUpdate = 0x400000;

// 10 ms for blocks of 20 ms or more, else a third of a block, at least 1 ms.
uint32_t SndLibMixerPeriodMs(uint32_t blockLength, uint32_t rate);
// One pass: 37 (nothing done) for an empty ring or a bad format; a failing
// position query or lock ends the pass with its result.
SndLibResult SndLibMixerThreadPass(SndLibMixerWork* work);
// "SndLib mixer thread" at level 3.
SndLibResult SndLibMixerThreadStart(SndLibThread* thread, SndLibMixerWork* work, uint32_t initFlags,
                                    uint32_t rate);
