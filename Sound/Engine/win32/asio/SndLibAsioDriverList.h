#pragma once
// The low-latency drivers the machine lists, opened one at a time as
// component objects, and the host calls the output makes into the one
// loaded: each goes to the process-wide current driver.
#include <cstdint>

#include "Platform/PlatAsio.h"

// Host results beside the driver's own.
constexpr int32_t kSndLibAsioNoDriver = -1000;
constexpr int32_t kSndLibAsioBadArgument = -5001;
constexpr int32_t kSndLibAsioAlreadyOpen = -5002;
constexpr int32_t kSndLibAsioNoSuchDriver = -5003;

struct SndLibAsioDriverEntry {
    int32_t id;
    PlatGuid classId;  // zero when the key's text does not parse
    char dllPath[512];  // left empty: nothing is loaded from a path
    char name[128];
    PlatAsioDriver* driver;  // while open
    SndLibAsioDriverEntry* next;
};

class SndLibAsioDriverList {
public:
    // Reads the keys under the machine root's driver key; a key counts only
    // when its class is registered with an existing server file. Component
    // support is initialised when at least one driver is listed.
    SndLibAsioDriverList();
    ~SndLibAsioDriverList();
    SndLibAsioDriverList(const SndLibAsioDriverList&) = delete;
    SndLibAsioDriverList& operator=(const SndLibAsioDriverList&) = delete;

    int32_t Count() const { return m_count; }
    // -5001 without `out`, -5003 for an id not listed, -5002 when open;
    // else the class table's result, the entry keeping the object.
    int32_t OpenDriver(int32_t id, PlatAsioDriver** out);
    int32_t CloseDriver(int32_t id);  // always 0
    // A name that does not fit ends in "..." (size - 4 bytes of it first).
    int32_t DriverName(int32_t id, char* buffer, int32_t size) const;
    // The current driver's name in 32 bytes; false with "" when none.
    bool CurrentDriverName(char* name) const;
    // Opens the first driver of that name as the current one; on failure
    // the one current before is loaded again.
    bool LoadDriver(const char* name);
    void RemoveCurrentDriver();

    SndLibAsioDriverEntry* m_first = nullptr;
    int32_t m_count = 0;
    int32_t m_current = -1;

private:
    SndLibAsioDriverEntry* Entry(int32_t id) const;
};

// The driver the host calls go to (null when none is loaded).
PlatAsioDriver* SndLibAsioCurrentDriver();

// Host calls; without a loaded driver each gives -1000 after its fallback.
int32_t SndLibAsioInit(PlatAsioDriverInfo* info);
void SndLibAsioExit();
int32_t SndLibAsioStart();
int32_t SndLibAsioStop();
int32_t SndLibAsioGetChannels(int32_t* inputs, int32_t* outputs);
int32_t SndLibAsioGetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity);
int32_t SndLibAsioGetSampleRate(double* rate);
int32_t SndLibAsioGetSamplePosition(PlatAsioWide* position, PlatAsioWide* systemTime);
int32_t SndLibAsioGetChannelInfo(PlatAsioChannelInfo* info);
int32_t SndLibAsioCreateBuffers(PlatAsioBufferInfo* infos, int32_t count, int32_t size,
                                const PlatAsioCallbacks* callbacks);
int32_t SndLibAsioDisposeBuffers();
int32_t SndLibAsioOutputReady();
