#pragma once
// Result codes shared by every operation of the sound engine, and the sample
// formats with their bits per sample.
#include <cstdint>

using SndLibResult = int32_t;

constexpr SndLibResult kSndLibOk = 0;
constexpr SndLibResult kSndLibErrNoData = 2;
constexpr SndLibResult kSndLibErrChannelAlloc = 10;
constexpr SndLibResult kSndLibErrChannelStolen = 11;
constexpr SndLibResult kSndLibErrCreateObject = 12;
constexpr SndLibResult kSndLibErrDspConnection = 14;
constexpr SndLibResult kSndLibErrFormatConversion = 15;
constexpr SndLibResult kSndLibErrDspConnect = 16;
constexpr SndLibResult kSndLibErrDspInputs = 18;
constexpr SndLibResult kSndLibErrFileBad = 19;
constexpr SndLibResult kSndLibErrFileCouldNotSeek = 20;
constexpr SndLibResult kSndLibErrFileEof = 22;
constexpr SndLibResult kSndLibErrFileNotFound = 23;
constexpr SndLibResult kSndLibErrFormat = 25;
constexpr SndLibResult kSndLibErrHttp = 26;
constexpr SndLibResult kSndLibErrHttpAccess = 27;
constexpr SndLibResult kSndLibErrHttpProxyAuth = 28;
constexpr SndLibResult kSndLibErrHttpServer = 29;
constexpr SndLibResult kSndLibErrHttpTimeout = 30;
constexpr SndLibResult kSndLibErrUnitMissing = 31;
constexpr SndLibResult kSndLibErrInitialised = 32;
constexpr SndLibResult kSndLibErrInternal = 33;
constexpr SndLibResult kSndLibErrInvalidHandle = 36;
constexpr SndLibResult kSndLibErrInvalidParam = 37;
constexpr SndLibResult kSndLibErrInvalidSpeaker = 38;
constexpr SndLibResult kSndLibErrInvalidVector = 39;
constexpr SndLibResult kSndLibErrMaxAudible = 41;
constexpr SndLibResult kSndLibErrMemory = 42;
constexpr SndLibResult kSndLibErrCantUseInMemory = 43;
constexpr SndLibResult kSndLibErrNeeds3d = 47;
constexpr SndLibResult kSndLibErrNeedsSoftware = 49;
constexpr SndLibResult kSndLibErrNetConnect = 50;
constexpr SndLibResult kSndLibErrNetSocket = 51;
constexpr SndLibResult kSndLibErrNetUrl = 52;
constexpr SndLibResult kSndLibErrNetTimeout = 53;
constexpr SndLibResult kSndLibErrNotReady = 54;
constexpr SndLibResult kSndLibErrOutputAllocated = 55;
constexpr SndLibResult kSndLibErrOutputCreateBuffer = 56;
constexpr SndLibResult kSndLibErrOutputDriverCall = 57;
constexpr SndLibResult kSndLibErrOutputFormat = 59;
constexpr SndLibResult kSndLibErrOutputInit = 60;
constexpr SndLibResult kSndLibErrOutputNoHardware = 61;
constexpr SndLibResult kSndLibErrLevelMatrix = 63;
constexpr SndLibResult kSndLibErrPlugin = 66;
constexpr SndLibResult kSndLibErrRecord = 68;
constexpr SndLibResult kSndLibErrReverbInstance = 69;
constexpr SndLibResult kSndLibErrSubsoundAllocated = 70;
constexpr SndLibResult kSndLibErrSubsoundCantMove = 71;
constexpr SndLibResult kSndLibErrSubsoundMode = 72;
constexpr SndLibResult kSndLibErrSubsounds = 73;
constexpr SndLibResult kSndLibErrTagNotFound = 74;
constexpr SndLibResult kSndLibErrTooManyChannels = 75;
constexpr SndLibResult kSndLibErrUninitialised = 77;
constexpr SndLibResult kSndLibErrUnsupported = 78;

// SndLibSoundFormat codes.
constexpr uint32_t kSndLibFormatNone = 0;
constexpr uint32_t kSndLibFormatPcm8 = 1;
constexpr uint32_t kSndLibFormatPcm16 = 2;
constexpr uint32_t kSndLibFormatPcm24 = 3;
constexpr uint32_t kSndLibFormatPcm32 = 4;
constexpr uint32_t kSndLibFormatFloat = 5;
constexpr uint32_t kSndLibFormatBlock14 = 6;  // 14 samples in 8 bytes
constexpr uint32_t kSndLibFormatBlock64 = 7;  // 64 samples in 36 bytes
constexpr uint32_t kSndLibFormatBlock28 = 8;  // 28 samples in 16 bytes
constexpr uint32_t kSndLibFormatCodedA = 9;   // measured in bytes only
constexpr uint32_t kSndLibFormatCodedB = 10;
constexpr uint32_t kSndLibFormatLast = 10;

// Bytes of one sample of one channel for the plain PCM formats; 0 for the
// block and coded ones.
constexpr uint32_t SndLibPcmWidth(uint32_t format) {
    switch (format) {
    case kSndLibFormatPcm8:
        return 1;
    case kSndLibFormatPcm16:
        return 2;
    case kSndLibFormatPcm24:
        return 3;
    case kSndLibFormatPcm32:
    case kSndLibFormatFloat:
        return 4;
    default:
        return 0;
    }
}

// SndLibTimeUnit values.
enum : uint32_t {
    kSndLibTimeMs = 0x1,
    kSndLibTimePcm = 0x2,
    kSndLibTimePcmBytes = 0x4,
    kSndLibTimeRawBytes = 0x8,
    kSndLibTimeSentenceMs = 0x10000,
    kSndLibTimeSentencePcm = 0x20000,
    kSndLibTimeSentencePcmBytes = 0x40000,
    kSndLibTimeSentence = 0x80000,
    kSndLibTimeSentenceSubsound = 0x100000,
    kSndLibTimeIgnoredBit = 0x10000000,  // position queries drop it
};

// Bits per sample; 0 for the block-coded and byte-measured formats.
SndLibResult SndLibFormatBits(uint32_t format, uint32_t* bits);

// Bytes of `samples` frames of `channels` channels. 25 for an unknown
// format; 37 when the count does not fit 32 bits.
SndLibResult SndLibSamplesToBytes(uint32_t samples, uint32_t* bytes, int32_t channels, uint32_t format);
// Frames in `bytes` bytes. 37 for 0 channels, 25 for an unknown format.
SndLibResult SndLibBytesToSamples(uint32_t bytes, uint32_t* samples, int32_t channels, uint32_t format);
// Truncated both ways; a rate of 0 or less gives 0.
uint32_t SndLibSamplesToMs(uint32_t samples, float rate);
uint32_t SndLibMsToSamples(uint32_t ms, float rate);
