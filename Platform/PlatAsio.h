#pragma once
// The low-latency driver interface: drivers are in-process component objects
// named by the machine root's "software\asio" keys and made only from the
// component class table. The operations keep their slot order after query,
// add-reference and release (init is slot 3, output ready slot 23).
#include <cstdint>

#include "Platform/PlatCom.h"

// Driver results of the host calls.
constexpr int32_t kPlatAsioOk = 0;
constexpr int32_t kPlatAsioTrue = 0x3F4847A0;  // a query answered yes
constexpr int32_t kPlatAsioNotPresent = -1000;
constexpr int32_t kPlatAsioHardwareFault = -999;
constexpr int32_t kPlatAsioInvalidParameter = -998;
constexpr int32_t kPlatAsioInvalidMode = -997;
constexpr int32_t kPlatAsioNotAdvancing = -996;
constexpr int32_t kPlatAsioNoClock = -995;
constexpr int32_t kPlatAsioNoMemory = -994;

// Sample types of a channel; both byte orders of one width share a row.
enum : int32_t {
    kPlatAsioInt16Msb = 0,
    kPlatAsioInt24Msb = 1,
    kPlatAsioInt32Msb = 2,
    kPlatAsioFloat32Msb = 3,
    kPlatAsioFloat64Msb = 4,
    kPlatAsioInt32Msb16 = 8,
    kPlatAsioInt32Msb24 = 11,
    kPlatAsioInt16Lsb = 16,
    kPlatAsioInt24Lsb = 17,
    kPlatAsioInt32Lsb = 18,
    kPlatAsioFloat32Lsb = 19,
    kPlatAsioFloat64Lsb = 20,
    kPlatAsioInt32Lsb16 = 24,
    kPlatAsioInt32Lsb24 = 27,
};

// 64-bit counts as two 32-bit halves, high first.
struct PlatAsioWide {
    uint32_t high;
    uint32_t low;
};
static_assert(sizeof(PlatAsioWide) == 8);

struct PlatAsioDriverInfo {
    int32_t asioVersion;
    int32_t driverVersion;
    char name[32];
    char errorMessage[124];
    void* systemHandle;
};
static_assert(sizeof(PlatAsioDriverInfo) == 176);  // the handle 8-aligned

struct PlatAsioBufferInfo {
    int32_t isInput;
    int32_t channel;
    void* buffers[2];  // the driver's double buffer
};
static_assert(sizeof(PlatAsioBufferInfo) == 24);

struct PlatAsioChannelInfo {
    int32_t channel;
    int32_t isInput;
    int32_t isActive;
    int32_t group;
    int32_t type;
    char name[32];
};
static_assert(sizeof(PlatAsioChannelInfo) == 52);

// What the driver passes with a buffer switch; the output reads none of it.
struct PlatAsioTime {
    int32_t reserved[4];
    double speed;
    PlatAsioWide systemTime;
    PlatAsioWide samplePosition;
    double sampleRate;
    uint32_t flags;  // 1 system time valid, 2 sample position valid
    char reserved2[12];
    uint8_t timeCode[64];
};

// Called by the driver on its own thread; no context is passed.
struct PlatAsioCallbacks {
    void (*bufferSwitch)(int32_t half, int32_t processNow);
    void (*sampleRateChanged)(double rate);
    int32_t (*message)(int32_t selector, int32_t value, void* message, double* optional);
    PlatAsioTime* (*bufferSwitchTimeInfo)(PlatAsioTime* time, int32_t half, int32_t processNow);
};

class PlatAsioDriver : public PlatUnknown {
  public:
    virtual int32_t Init(void* systemHandle) = 0;  // non-zero: ready
    virtual void GetDriverName(char* name) = 0;     // 32 bytes
    virtual int32_t GetDriverVersion() = 0;
    virtual void GetErrorMessage(char* text) = 0;  // 124 bytes
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t GetChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual int32_t GetLatencies(int32_t* input, int32_t* output) = 0;
    virtual int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                  int32_t* granularity) = 0;
    virtual int32_t CanSampleRate(double rate) = 0;
    virtual int32_t GetSampleRate(double* rate) = 0;
    virtual int32_t SetSampleRate(double rate) = 0;
    virtual int32_t GetClockSources(void* sources, int32_t* count) = 0;
    virtual int32_t SetClockSource(int32_t reference) = 0;
    virtual int32_t GetSamplePosition(PlatAsioWide* position, PlatAsioWide* systemTime) = 0;
    virtual int32_t GetChannelInfo(PlatAsioChannelInfo* info) = 0;
    virtual int32_t CreateBuffers(PlatAsioBufferInfo* infos, int32_t count, int32_t size,
                                  const PlatAsioCallbacks* callbacks) = 0;
    virtual int32_t DisposeBuffers() = 0;
    virtual int32_t ControlPanel() = 0;
    virtual int32_t Future(int32_t selector, void* options) = 0;
    virtual int32_t OutputReady() = 0;
};

// Where drivers are listed: machine root; their classes: the class root.
constexpr const char16_t* kPlatAsioKey = u"software\\asio";
