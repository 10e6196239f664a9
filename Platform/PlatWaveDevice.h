#pragma once
// Wave-out and wave-in devices over the audio core, shaped like the
// platform's multimedia wave calls: one device each, named after the sink
// and the source. Headers are the caller's; the device reads and fills their
// data only while they are queued.
#include "Platform/PlatWaveFormat.h"

#include <cstdint>

using PlatMmResult = uint32_t;
constexpr PlatMmResult kPlatMmOk = 0;
constexpr PlatMmResult kPlatMmError = 1;
constexpr PlatMmResult kPlatMmBadDeviceId = 2;
constexpr PlatMmResult kPlatMmAllocated = 4;
constexpr PlatMmResult kPlatMmInvalidHandle = 5;
constexpr PlatMmResult kPlatMmNoMemory = 7;
constexpr PlatMmResult kPlatMmInvalidFlag = 10;
constexpr PlatMmResult kPlatMmInvalidParam = 11;
constexpr PlatMmResult kPlatWaveBadFormat = 32;
constexpr PlatMmResult kPlatWaveStillPlaying = 33;
constexpr PlatMmResult kPlatWaveUnprepared = 34;

constexpr uint32_t kPlatWaveMapper = 0xFFFFFFFFu;
constexpr uint32_t kPlatWaveFormatQuery = 0x1;     // open flag: only check the format
constexpr uint32_t kPlatCallbackNull = 0x00000;
constexpr uint32_t kPlatCallbackFunction = 0x30000;
constexpr uint32_t kPlatCallbackMask = 0x70000;

constexpr uint32_t kPlatWomOpen = 0x3BB, kPlatWomClose = 0x3BC, kPlatWomDone = 0x3BD;
constexpr uint32_t kPlatWimOpen = 0x3BE, kPlatWimClose = 0x3BF, kPlatWimData = 0x3C0;

constexpr uint32_t kPlatWhdrDone = 0x01;
constexpr uint32_t kPlatWhdrPrepared = 0x02;
constexpr uint32_t kPlatWhdrBeginLoop = 0x04;
constexpr uint32_t kPlatWhdrEndLoop = 0x08;
constexpr uint32_t kPlatWhdrInQueue = 0x10;

constexpr uint32_t kPlatTimeMs = 1, kPlatTimeSamples = 2, kPlatTimeBytes = 4;

struct PlatWaveHeader {
    uint8_t* data;
    uint32_t bufferLength;
    uint32_t bytesRecorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;  // 0xFFFFFFFF: the loop plays until reset
    PlatWaveHeader* next;
    uintptr_t reserved;
};

// The position: type asked; a type not served is turned into bytes.
struct PlatMmTime {
    uint32_t type;
    uint32_t value;
};

#pragma pack(push, 1)
struct PlatWaveOutCaps {
    uint16_t manufacturerId;
    uint16_t productId;
    uint32_t driverVersion;
    char name[32];  // terminated
    uint32_t formats;
    uint16_t channels;
    uint16_t reserved;
    uint32_t support;
};
struct PlatWaveInCaps {
    uint16_t manufacturerId;
    uint16_t productId;
    uint32_t driverVersion;
    char name[32];
    uint32_t formats;
    uint16_t channels;
    uint16_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(PlatWaveOutCaps) == 52, "wave-out caps record");
static_assert(sizeof(PlatWaveInCaps) == 48, "wave-in caps record");

struct PlatWaveOut;
struct PlatWaveIn;
// Function callbacks: (device, message, instance, parameter 1, parameter 2);
// parameter 1 of a done or data message is the header.
using PlatWaveOutProc = void (*)(PlatWaveOut*, uint32_t, uintptr_t, uintptr_t, uintptr_t);
using PlatWaveInProc = void (*)(PlatWaveIn*, uint32_t, uintptr_t, uintptr_t, uintptr_t);

uint32_t PlatWaveOutCount();
uint32_t PlatWaveInCount();
PlatMmResult PlatWaveOutGetCaps(uint32_t device, PlatWaveOutCaps* caps, uint32_t size);
PlatMmResult PlatWaveInGetCaps(uint32_t device, PlatWaveInCaps* caps, uint32_t size);

// Test switch: a non-zero answer refuses the open with that code
// (kPlatWaveBadFormat, kPlatMmAllocated, ...). Null clears it.
using PlatWaveOpenHook = PlatMmResult (*)(bool input, const PlatWaveFormat* format);
void PlatWaveSetOpenHook(PlatWaveOpenHook hook);

PlatMmResult PlatWaveOutOpen(PlatWaveOut** out, uint32_t device, const PlatWaveFormat* format,
                             PlatWaveOutProc proc, uintptr_t instance, uint32_t flags);
PlatMmResult PlatWaveOutPrepareHeader(PlatWaveOut* wo, PlatWaveHeader* header, uint32_t size);
PlatMmResult PlatWaveOutUnprepareHeader(PlatWaveOut* wo, PlatWaveHeader* header, uint32_t size);
PlatMmResult PlatWaveOutWrite(PlatWaveOut* wo, PlatWaveHeader* header, uint32_t size);
// Bytes played since open or the last reset; grows past the end of a loop.
PlatMmResult PlatWaveOutGetPosition(PlatWaveOut* wo, PlatMmTime* time, uint32_t size);
// Stops and hands every queued header back; the position returns to 0.
PlatMmResult PlatWaveOutReset(PlatWaveOut* wo);
// Refused (kPlatWaveStillPlaying) while a header is queued.
PlatMmResult PlatWaveOutClose(PlatWaveOut* wo);

PlatMmResult PlatWaveInOpen(PlatWaveIn** in, uint32_t device, const PlatWaveFormat* format,
                            PlatWaveInProc proc, uintptr_t instance, uint32_t flags);
PlatMmResult PlatWaveInPrepareHeader(PlatWaveIn* wi, PlatWaveHeader* header, uint32_t size);
PlatMmResult PlatWaveInUnprepareHeader(PlatWaveIn* wi, PlatWaveHeader* header, uint32_t size);
PlatMmResult PlatWaveInAddBuffer(PlatWaveIn* wi, PlatWaveHeader* header, uint32_t size);
PlatMmResult PlatWaveInStart(PlatWaveIn* wi);
PlatMmResult PlatWaveInStop(PlatWaveIn* wi);
// Stops and hands every queued header back with the bytes it holds.
PlatMmResult PlatWaveInReset(PlatWaveIn* wi);
PlatMmResult PlatWaveInClose(PlatWaveIn* wi);
