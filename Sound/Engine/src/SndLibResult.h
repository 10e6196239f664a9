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
constexpr SndLibResult kSndLibErrUnitMissing = 31;
constexpr SndLibResult kSndLibErrInitialised = 32;
constexpr SndLibResult kSndLibErrInternal = 33;
constexpr SndLibResult kSndLibErrInvalidHandle = 36;
constexpr SndLibResult kSndLibErrInvalidParam = 37;
constexpr SndLibResult kSndLibErrInvalidSpeaker = 38;
constexpr SndLibResult kSndLibErrInvalidVector = 39;
constexpr SndLibResult kSndLibErrMaxAudible = 41;
constexpr SndLibResult kSndLibErrMemory = 42;
constexpr SndLibResult kSndLibErrNeeds3d = 47;
constexpr SndLibResult kSndLibErrNeedsSoftware = 49;
constexpr SndLibResult kSndLibErrNotReady = 54;
constexpr SndLibResult kSndLibErrPlugin = 66;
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
constexpr uint32_t kSndLibFormatLast = 10;

// Bits per sample; 0 for the block-coded and byte-measured formats.
SndLibResult SndLibFormatBits(uint32_t format, uint32_t* bits);
