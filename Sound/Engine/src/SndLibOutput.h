#pragma once
// An output brings mixed audio to a device or a file. Each back end is a
// plug-in: a description record of a name, a type and entry points (null:
// not supported), copied into the output object the factory makes from it.
// Back ends pull mixed blocks through the mix function of their state.
#include <cstddef>
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibMixerThread.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibThread.h"

class SndLibChannelGroup;
class SndLibChannelPool;
class SndLibDsp;
class SndLibOutput;
class SndLibPoolChannel;
class SndLibSoftwareSample;
class SndLibSystem;
struct PlatModule;

struct SndLibOutputState;
using SndLibOutputMixFn = SndLibResult (*)(SndLibOutputState* state, void* buffer, uint32_t frames);

struct SndLibOutputState {
    SndLibOutput* output = nullptr;
    SndLibOutputMixFn mix = nullptr;
};

struct SndLibGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(SndLibGuid) == 16);

// {format, channels, length in frames}; the rest is the back ends'.
struct SndLibSampleDescription {
    uint32_t format;
    int32_t channels;
    uint32_t lengthFrames;
};

// Output type numbers.
enum : int32_t {
    kSndLibOutputSoftware = -2,
    kSndLibOutputNoSound = 2,
    kSndLibOutputNoSoundNrt = 4,
    kSndLibOutputWavWriter = 5,
    kSndLibOutputDirectSound = 6,
    kSndLibOutputWinMm = 7,
    kSndLibOutputOpenAl = 8,
    kSndLibOutputWasapi = 9,
    kSndLibOutputAsio = 10,
};

constexpr uint32_t kSndLibOutputVersion = 0x10100;
constexpr uint32_t kSndLibMode3d = 0x10;
constexpr uint32_t kSndLibModeUserMemory = 0x10000000;
constexpr uint32_t kSndLibModeSecondaryMemory = 0x20000000;

struct SndLibOutputDescription {
    const char* name;
    uint32_t version;
    int32_t polling;
    SndLibResult (*getDriverCount)(SndLibOutputState* state, int32_t* count);
    SndLibResult (*getDriverName)(SndLibOutputState* state, int32_t index, char* name, int32_t length);
    SndLibResult (*getDriverCaps)(SndLibOutputState* state, int32_t index, uint32_t* caps);
    SndLibResult (*init)(SndLibOutputState* state, int32_t driver, uint32_t flags, int32_t* rate,
                         int32_t outputChannels, uint32_t* format, uint32_t dspLength, int32_t dspCount,
                         void* driverData);
    SndLibResult (*close)(SndLibOutputState* state);
    SndLibResult (*update)(SndLibOutputState* state);
    SndLibResult (*getHandle)(SndLibOutputState* state, void** handle);
    SndLibResult (*getPosition)(SndLibOutputState* state, uint32_t* samples);
    SndLibResult (*lock)(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                         uint32_t* len1, uint32_t* len2);
    SndLibResult (*unlock)(SndLibOutputState* state, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    void* factoryLink[3];
    int32_t type;
    uint32_t objectSize;
    PlatModule* module;
    // The largest channel count of a sample (not a result code).
    int32_t (*getSampleMaxChannels)(SndLibOutputState* state, uint32_t mode, uint32_t format);
    SndLibResult (*getDriverInfo)(SndLibOutputState* state, int32_t index, char* name, int32_t length,
                                  SndLibGuid* id);
    SndLibResult (*getDriverCapsEx)(SndLibOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate,
                                    int32_t* maxRate, uint32_t* speakerMode);
    SndLibResult (*getDriverCapsFull)(SndLibOutputState* state, int32_t index, uint32_t* caps, int32_t* minRate,
                                      int32_t* maxRate, uint32_t* speakerMode, int32_t* hardware2d,
                                      int32_t* hardware3d, int32_t* hardwareTotal);
    SndLibResult (*initEx)(SndLibOutputState* state, int32_t driver, uint32_t flags, int32_t* rate,
                           int32_t outputChannels, uint32_t* format, uint32_t* speakerMode, uint32_t dspLength,
                           int32_t dspCount, void* driverData, void* moreDriverData);
    SndLibResult (*start)(SndLibOutputState* state);
    SndLibResult (*stop)(SndLibOutputState* state);
    uint32_t reserved;
    // Hardware samples: the object type is the back end's.
    SndLibResult (*createSample)(SndLibOutputState* state, uint32_t mode, const SndLibSampleDescription* desc,
                                 void** sample);
    SndLibResult (*getMemoryUse)(SndLibOutputState* state, uint32_t* current, uint32_t* maximum,
                                 uint32_t* total);
    SndLibResult (*afterMix)(SndLibOutputState* state);
    SndLibResult (*recordGetDriverCount)(SndLibOutputState* state, int32_t* count);
    SndLibResult (*recordGetDriverInfo)(SndLibOutputState* state, int32_t index, char* name, int32_t length,
                                        SndLibGuid* id);
    SndLibResult (*recordGetDriverCaps)(SndLibOutputState* state, int32_t index, uint32_t* caps,
                                        int32_t* minRate, int32_t* maxRate);
    SndLibResult (*recordStart)(SndLibOutputState* state, int32_t driver, void* sound, int32_t loop);
    SndLibResult (*recordStop)(SndLibOutputState* state);
    SndLibResult (*recordGetPosition)(SndLibOutputState* state, uint32_t* samples);
    SndLibResult (*recordLock)(SndLibOutputState* state, uint32_t offset, uint32_t length, void** ptr1,
                               void** ptr2, uint32_t* len1, uint32_t* len2);
    SndLibResult (*recordUnlock)(SndLibOutputState* state, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    SndLibResult (*setReverbProperties)(SndLibOutputState* state, const void* properties);
};

// How an output makes its channel objects: `size` bytes each, in one array,
// built in place. Until the real channel classes exist both the software
// and the emulated output use the stand-in kind.
struct SndLibChannelKind {
    uint32_t size;
    SndLibPoolChannel* (*construct)(void* memory);
};
extern const SndLibChannelKind kSndLibStandInChannelKind;

// Where the recorded audio goes (the record sound): byte locks like a
// sample's, and its format.
class SndLibRecordSound {
public:
    virtual ~SndLibRecordSound() = default;
    virtual SndLibResult Lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                              uint32_t* len2) = 0;
    virtual SndLibResult Unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) = 0;

    // The rate a device records at: the default frequency truncated; 0 when
    // that is no rate (not above 0, not finite or past 32 bits).
    int32_t Rate() const;

    uint32_t m_format = 0;
    int32_t m_channels = 0;
    float m_frequency = 0.0f;  // the sound's default frequency
    uint32_t m_lengthFrames = 0;
};

class SndLibOutput {
public:
    SndLibOutput() = default;
    SndLibOutput(const SndLibOutput&) = delete;
    SndLibOutput& operator=(const SndLibOutput&) = delete;
    virtual ~SndLibOutput() = default;

    // Frees the object (made by the factory on the engine's memory).
    virtual SndLibResult Release();
    // From the 3D pool when the mode has 0x10, else the 2D pool. 37 for a
    // null array, 10 without a pool or with too few free channels.
    virtual SndLibResult GetChannels(uint32_t mode, SndLibPoolChannel** channels, int32_t wanted, int32_t* got,
                                     bool allowReserved);
    // Software and emulated outputs only: 78 here.
    virtual SndLibResult InitChannels(int32_t count);

    // The back end's own fields, after the object.
    template <class T>
    T* Extra() {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + m_extraOffset);
    }

    // Record path, inside the mix step: reads what the back end recorded
    // since the last call into the record sound.
    SndLibResult RecordUpdate();
    // The scratch of `scratchFrames` frames of the record channels, made
    // before recording starts: the mix step allocates nothing (42). A record
    // sound at another rate than the record buffer's gets the resampler.
    SndLibResult RecordPrepare(uint32_t scratchFrames);
    SndLibResult RecordRead(uint32_t frames);
    // Frames from the record buffer's read position as floats, moving it on.
    SndLibResult RecordTake(float* dest, uint32_t frames);
    // The embedded resampler for a record sound at another rate: made by
    // RecordPrepare, freed by it and by the release.
    SndLibResult RecordMakeResampler();
    void RecordFreeResampler();

    SndLibOutputState m_state;
    SndLibChannelPool* m_pool2d = nullptr;
    uint8_t m_flags[2] = {};
    SndLibSystem* m_system = nullptr;
    SndLibChannelPool* m_pool3d = nullptr;
    int32_t m_hardware2d = 0;
    int32_t m_hardware3d = 0;
    int32_t m_hardwareTotal = 0;

    bool m_recording = false;
    SndLibRecordSound* m_recordSound = nullptr;
    int32_t m_recordRate = 0;          // the back end's recording rate
    uint32_t m_recordFormat = 0;       // of the back end's record buffer
    int32_t m_recordChannels = 0;
    uint32_t m_recordBufferLength = 0;  // frames
    uint32_t m_recordReadPosition = 0;
    uint32_t m_recordWritePosition = 0;  // frames of the record sound
    bool m_recordLoop = false;
    bool m_recordResample = false;
    class SndLibDspResampler* m_recordResampler = nullptr;  // the embedded resampler unit
    uint32_t m_recordResamplerBlock = 0;
    float* m_recordScratch = nullptr;
    uint32_t m_recordScratchFrames = 0;

    SndLibOutputDescription m_description = {};
    SndLibListNode m_samples;
    void* m_channelArray = nullptr;
    int32_t m_channelCount = 0;
    const SndLibChannelKind* m_channelKind = &kSndLibStandInChannelKind;
    uint32_t m_extraOffset = 0;
    SndLibChannelGroup* m_musicGroup = nullptr;  // the group named "music"
    bool m_driverListStale = false;               // wave devices came or went

protected:
    // Makes `count` channels of m_channelKind bound in order to one pool
    // that serves 2D and 3D; 77 without a system, 42 without memory.
    SndLibResult MakeChannels(int32_t count, SndLibDsp* parentUnit);
    void FreeChannels();
};

// The output class of polling back ends: it owns the mixer thread.
class SndLibOutputPolled : public SndLibOutput {
public:
    SndLibResult Release() override;
    // Starts "SndLib mixer thread" over the back end's ring of dspCount
    // blocks; the ring's format is the system's software format.
    SndLibResult StartMixer(uint32_t initFlags, uint32_t dspCount);
    // Sets up the mixer thread's work record alone (StartMixer does it too).
    SndLibResult PrepareMixer(uint32_t dspCount);
    SndLibResult StopMixer();

    SndLibThread m_mixerThread;
    SndLibMixerWork m_mixerWork;
};

// The software output owns the software-mixed channels; the emulated output
// the channels used when a sound cannot play for real.
class SndLibOutputSoftware : public SndLibOutput {
public:
    SndLibResult Release() override;
    SndLibResult InitChannels(int32_t count) override;
    // 37 for a null out argument; 25 for a format above 10 or one without
    // bits per sample (other than 0); 42 without memory. With the
    // user-memory bit no data block is allocated.
    SndLibResult CreateSample(uint32_t mode, const SndLibSampleDescription* desc, SndLibSoftwareSample** sample);
};

class SndLibOutputEmulated : public SndLibOutput {
public:
    SndLibResult Release() override;
    SndLibResult InitChannels(int32_t count) override;
};

// Where the back end's own fields start in an object of the given class,
// and the object size a description names for `extra` bytes of them.
constexpr uint32_t SndLibOutputExtraOffset(size_t classSize) {
    return uint32_t((classSize + 15) & ~size_t(15));
}
constexpr uint32_t SndLibOutputObjectSize(bool polling, size_t extra) {
    return SndLibOutputExtraOffset(polling ? sizeof(SndLibOutputPolled) : sizeof(SndLibOutput)) + uint32_t(extra);
}

// The mix step: fills `frames` frames of the system's software format from
// the network's head. 37 for a null buffer, no frames or no head.
SndLibResult SndLibOutputMix(SndLibOutputState* state, void* buffer, uint32_t frames);

// What the system does with a back end at init: capabilities through the
// full, extended or plain entry (the full one first, its channel counts
// stored); init through the extended entry when present, whose speaker mode
// replaces the system's, else the plain one. 78 without an init entry.
SndLibResult SndLibOutputGetDriverCaps(SndLibOutput* output, int32_t driver, uint32_t* caps, int32_t* minRate,
                                       int32_t* maxRate, uint32_t* speakerMode);
SndLibResult SndLibOutputInit(SndLibOutput* output, int32_t driver, uint32_t flags, int32_t* rate,
                              int32_t outputChannels, uint32_t* format, uint32_t dspLength, int32_t dspCount,
                              void* driverData);

// The software and emulated outputs, as the system makes them at init (42
// without memory). Released through Release().
SndLibResult SndLibOutputCreateSoftware(SndLibSystem* system, SndLibOutputSoftware** output);
SndLibResult SndLibOutputCreateEmulated(SndLibSystem* system, SndLibOutputEmulated** output);
