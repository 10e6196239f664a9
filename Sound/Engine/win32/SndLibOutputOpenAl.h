#pragma once
// The output through the 3D audio library (type 8): the software mix plays on
// one source through a queue of buffers, one per ring block, refilled by the
// timer-driven mixing; the other sources are offered as hardware channels,
// with the library's reverb extension where the device has one.
#include <cstdint>

#include "Platform/PlatOpenAl.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/win32/SndLibTimerMix.h"

struct PlatModule;

const SndLibOutputDescription* SndLibOutputOpenAlDescription();

constexpr int32_t kSndLibAlMaxDrivers = 32;

// Reverb extension versions as the output numbers them.
enum : int32_t {
    kSndLibAlEaxNone = 0,
    kSndLibAlEax5 = 1,
    kSndLibAlEax4 = 2,
    kSndLibAlEax3 = 3,
    kSndLibAlEax2 = 4,
};

constexpr uint32_t SndLibAlHex(const char* s, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = s[i];
        v = v << 4 | uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" as the library takes it.
constexpr PlatAlGuid SndLibAlGuid(const char* s) {
    return {SndLibAlHex(s + 1, 8),
            uint16_t(SndLibAlHex(s + 10, 4)),
            uint16_t(SndLibAlHex(s + 15, 4)),
            {uint8_t(SndLibAlHex(s + 20, 2)), uint8_t(SndLibAlHex(s + 22, 2)), uint8_t(SndLibAlHex(s + 25, 2)),
             uint8_t(SndLibAlHex(s + 27, 2)), uint8_t(SndLibAlHex(s + 29, 2)), uint8_t(SndLibAlHex(s + 31, 2)),
             uint8_t(SndLibAlHex(s + 33, 2)), uint8_t(SndLibAlHex(s + 35, 2))}};
}

struct SndLibAlSource {
    bool inUse;
    uint32_t id;
    uint32_t* buffers;  // one per ring block
};

struct SndLibAlState {
    SndLibTimerMix timer;  // first: the tick finds it from the state
    bool listRead;
    PlatAlTable al;
    PlatAlDevice* device;
    PlatAlContext* context;
    bool initialised;
    bool libraryLoaded;
    int32_t driverCount;
    char* drivers[kSndLibAlMaxDrivers];
    uint32_t blockCount;
    uint32_t blockLength;  // frames
    uint32_t blockBytes;
    uint32_t mixRead;  // frames: the oldest queued mix buffer
    uint8_t* ring;
    int32_t hardwareCount;
    void* channels;  // SndLibOpenAlChannel[channelCount]
    int32_t channelCount;
    int32_t sourceCount;  // generated
    SndLibAlSource* sources;
    int32_t mixSource;  // the first source after the hardware channels
    int32_t mixRate;
    uint32_t mixFormat;
    int32_t mixBufferFormat;
    int32_t maxSources;
    int32_t mixChannels;
    int32_t eaxVersion;
    bool reverbApplied;
    PlatEaxSetFn eaxSet;
    PlatEaxGetFn eaxGet;
    PlatEaxSetBufferModeFn eaxSetBufferMode;
    PlatEaxGetBufferModeFn eaxGetBufferMode;
};

SndLibAlState* SndLibAlStateOf(SndLibOutput* output);

// Loads the library `name` and fills the table; 60 when the library or any
// entry is missing.
SndLibResult SndLibAlLoad(SndLibAlState* state, const char* name);

// The output object: the driver queries load the library before any init,
// so an output released without a close still lets go of it.
class SndLibOutputOpenAl final : public SndLibOutputPolled {
public:
    SndLibResult Release() override;
};

// Forgets the 3D settings last sent and the channel-update index.
void SndLibAlTestResetProcessValues();
