#pragma once
// The output to the platform's secondary-buffer sound device (type 6): the
// software mix goes through one looping buffer polled by the mixer thread,
// hardware voices play buffers of their own, and recording runs through the
// device's capture buffers. The device library is loaded by name.
#include <cstdint>

#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSample.h"

#include "Platform/PlatDsound.h"

struct PlatModule;
class SndLibDirectSoundSample;

const SndLibOutputDescription* SndLibOutputDirectSoundDescription();

class SndLibOutputDirectSound final : public SndLibOutputPolled {
public:
    // Closes what init and the driver queries opened.
    SndLibResult Release() override;
};

constexpr int32_t kSndLibDsMaxDrivers = 32;

struct SndLibDsDriver {
    char* name;  // engine memory, terminated
    SndLibGuid id;
};

// EAX level codes.
enum : int32_t {
    kSndLibEaxNone = 0,
    kSndLibEax4 = 2,
    kSndLibEax3 = 3,
    kSndLibEax2 = 4,
};

using SndLibDsCreateFn = PlatResult (*)(const PlatGuid* device, PlatDsDevice** out, PlatUnknown* outer);
using SndLibDsEnumFn = PlatResult (*)(PlatDsEnumProc proc, void* context);
using SndLibDsCaptureCreateFn = PlatResult (*)(const PlatGuid* device, PlatDsCapture** out, PlatUnknown* outer);

// The output's own fields, after the polled output's.
struct SndLibDsState {
    bool libraryLoaded;
    bool comInitialised;
    bool noWindow;
    bool commitPending;
    uint32_t initFlags;
    int32_t level;  // 3, 8 or 9
    PlatModule* dsound;
    PlatModule* dsound3d;
    SndLibDsCreateFn create;
    SndLibDsEnumFn enumerate;
    SndLibDsEnumFn captureEnumerate;
    SndLibDsCaptureCreateFn captureCreate;
    PlatDsDevice* device;
    PlatDs3dListener* listener;
    PlatDsCapture* capture;
    PlatDsCaptureBuffer* captureBuffer;
    int32_t eaxLevel;
    uint32_t eaxBits;
    PlatKsPropertySet* eaxSet;
    SndLibDirectSoundSample* probeSample;
    bool no2d;
    bool no3d;
    float minFrequency;
    float maxFrequency;
    uint32_t blockLength;
    uint32_t blockCount;  // with the extra blocks
    uint32_t extraBlocks;
    float lastDoppler;
    float lastDistance;
    float lastRolloff;
    uint32_t speakerMode;
    void* channels2d;
    void* channels3d;
    int32_t count2d;
    int32_t count3d;
    SndLibDirectSoundSample* outputSample;
    uint32_t hardwareBytes;
    uint32_t hardwarePeak;
    int32_t playbackCount;
    bool playbackEnumerated;
    SndLibDsDriver playback[kSndLibDsMaxDrivers];
    int32_t recordCount;
    bool recordEnumerated;
    SndLibDsDriver record[kSndLibDsMaxDrivers];
};

SndLibDsState* SndLibDsStateOf(SndLibOutput* output);

// A secondary buffer of the device as an engine sample.
class SndLibDirectSoundSample final : public SndLibSample {
public:
    // 77 without a system; waits for the sound to settle, stops its voices,
    // gives its bytes back to the output's count and releases the buffers.
    SndLibResult Release(bool freeObject) override;
    // Byte locks of the buffer; a lost buffer is restored and played again.
    SndLibResult DeviceLock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                            uint32_t* len2) override;
    // 8-bit data is turned unsigned on its way to the device.
    SndLibResult DeviceUnlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) override;

    bool m_software = true;
    PlatDsBuffer* m_buffer = nullptr;
    PlatDs3dBuffer* m_buffer3d = nullptr;
    SndLibOutput* m_dsOutput = nullptr;
    uint32_t m_bufferBytes = 0;
};

// A hardware voice. The reverb class follows the output's EAX level.
class SndLibDirectSoundChannel final : public SndLibRealChannel {
public:
    explicit SndLibDirectSoundChannel(int32_t eaxClass = kSndLibEaxNone) : m_eaxClass(eaxClass) {}

    SndLibResult PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output, SndLibDsp* parentUnit) override;
    SndLibResult SetupSound(SndLibSound* sound) override;
    SndLibResult Start() override;
    SndLibResult StopSecond(bool mark) override;
    SndLibResult SetPaused(bool paused) override;
    SndLibResult SetVolume(float volume) override;
    SndLibResult SetFrequency(float frequency) override;
    SndLibResult SetPan(float pan, float frontBack) override;
    SndLibResult SetPosition(uint32_t position, uint32_t unit) override;
    SndLibResult GetPosition(uint32_t* position, uint32_t unit) override;
    SndLibResult Set3dAttributes() override;
    SndLibResult Set3dMinMaxDistance() override;
    SndLibResult Set3dOcclusion(float direct, float reverb) override;
    SndLibResult SetReverbProperties(const SndLibReverbChannelProperties* properties) override;
    SndLibResult GetReverbProperties(SndLibReverbChannelProperties* properties) override;
    SndLibResult IsPlaying(bool* playing) override;
    SndLibResult SetMode(uint32_t mode) override;

    int32_t m_eaxClass;
    bool m_software = true;
    PlatDsBuffer* m_buffer = nullptr;
    PlatDs3dBuffer* m_buffer3d = nullptr;
    PlatKsPropertySet* m_propertySet = nullptr;

private:
    SndLibDirectSoundSample* Sample() const;
    uint32_t PlayFlags() const;
    uint32_t Apply() const;  // the deferral rule
    SndLibResult NeedPropertySet(const void* record);
};

// Millibels of a volume and of a pan as the hardware voices set them.
int32_t SndLibDsVolumeMb(float volume, bool floatSample);
int32_t SndLibDsPanMb(float pan);

// EAX: probes of the output's probe sample (true when the level answers),
// the closing of an open probe, and the listener's reverb.
bool SndLibDsProbeEax(SndLibOutput* output, int32_t level);
void SndLibDsCloseEax(SndLibOutput* output, int32_t level);
SndLibResult SndLibDsSetListenerReverb(SndLibOutput* output, const void* properties);
// The once-per-process loads of the reverb effect into slots 2 and 3.
void SndLibDsTestResetEffectSlots();
