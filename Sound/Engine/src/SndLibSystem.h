#pragma once
// The engine's root object: the output and its driver, the software mixer
// format, the mixing network's head, locks, command records and buffers,
// the master channel and sound groups, the speakers and the stream thread.
#include <atomic>
#include <cstdint>

#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibCpuMeter.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibReverbProperties.h"
#include "Sound/Engine/src/SndLibStreamThread.h"
#include "Sound/Engine/src/SndLibThread.h"

class SndLibChannel;
class SndLibSound;
class SndLibChannelGroup;
class SndLibDsp;
class SndLibOutput;
class SndLibOutputEmulated;
class SndLibOutputSoftware;
class SndLibPluginFactory;
class SndLibReverb;
class SndLibGeometryManager;
class SndLibSoundGroup;
struct SndLibCriticalSection;
struct SndLibDspDescription;
struct SndLibGuid;

constexpr int kSndLibMaxDepth = 128;
constexpr int kSndLibDspCommandRecords = 1024;

// Engine-wide error report: (system, code, unit, other unit).
using SndLibErrorCallback = void (*)(SndLibSystem* system, SndLibResult code, void* first, void* second);

struct SndLibDspCommand {
    SndLibDsp* target = nullptr;
    SndLibDsp* other = nullptr;
    SndLibDspConnection* connection = nullptr;
    int type = 0;
    int index = 0;
    SndLibListNode node;
};

// Init flags.
enum : uint32_t {
    kSndLibInitNoStreamThread = 0x1,
    kSndLibInitRightHanded = 0x2,
    kSndLibInitNoSoftwareMixer = 0x4,
    kSndLibInitOcclusionLowpass = 0x8,
    kSndLibInitAngleLowpass = 0x10,
    kSndLibInitProfiler = 0x20,
    kSndLibInitHeadFeedsReverb = 0x40,
    kSndLibInitVirtualAudibility = 0x80,
    kSndLibInitWakeMixer = 0x400000,
};

constexpr int32_t kSndLibMaxChannels = 4095;
constexpr int kSndLibSpeakers = 8;
constexpr uint32_t kSndLibDspVersion = 0x10100;

// The system's optional rolloff function: distance in, volume out.
using SndLibRolloffFn = float (*)(uint32_t channel, float distance);

struct SndLibVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const SndLibVector&) const = default;
};

constexpr int kSndLibListeners = 4;

struct SndLibListener {
    SndLibVector position, previousPosition;
    SndLibVector velocity, previousVelocity;
    SndLibVector up{0.0f, 1.0f, 0.0f}, previousUp{0.0f, 1.0f, 0.0f};
    SndLibVector forward{0.0f, 0.0f, 1.0f}, previousForward{0.0f, 0.0f, 1.0f};
    SndLibVector right{1.0f, 0.0f, 0.0f};
    bool moved = false;
    bool turned = false;
};

// Plug-in type of the plain mixing unit.
constexpr int32_t kSndLibDspTypeMixer = 1;
// Plug-in type of units made from a caller's description.
constexpr int32_t kSndLibDspTypeCustom = 5;

struct SndLibSpeaker {
    int32_t index = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t angle = 0;  // whole degrees from ahead, turning right
    bool active = false;
};

class SndLibSystem {
public:
    SndLibSystem();
    SndLibSystem(const SndLibSystem&) = delete;
    SndLibSystem& operator=(const SndLibSystem&) = delete;
    ~SndLibSystem() = default;

    // On the engine's memory; null without memory.
    static SndLibSystem* Create();
    // Closes, destroys the plug-in factory and frees the object.
    SndLibResult Release();

    // Settings, before init only (32 after).
    SndLibResult SetOutput(int32_t type);
    SndLibResult GetOutput(int32_t* type) const;
    SndLibResult SetSoftwareChannels(int32_t count);
    SndLibResult SetDspBufferSize(uint32_t length, int32_t count);
    SndLibResult GetDspBufferSize(uint32_t* length, int32_t* count) const;
    SndLibResult SetSpeakerMode(uint32_t mode);
    SndLibResult SetSpeakerPosition(int speaker, float x, float z, bool active);

    SndLibResult GetNumDrivers(int32_t* count);
    SndLibResult GetDriverInfo(int32_t index, char* name, int32_t nameLength, SndLibGuid* id);
    SndLibResult GetDriverCaps(int32_t index, uint32_t* caps, int32_t* minRate, int32_t* maxRate,
                               uint32_t* speakerMode);
    SndLibResult GetDriver(int32_t* index) const;
    SndLibResult GetHardwareChannels(int32_t* hardware2d, int32_t* hardware3d, int32_t* total);

    SndLibResult Init(int32_t maxChannels, uint32_t flags, void* driverData);
    // `keepOutput`: the output stays selected, initialised and running.
    SndLibResult Close(bool keepOutput);
    // The part of the per-frame update that mixes: elapsed time, the sample
    // clock without a software output, the output's update, the streams
    // under init flag 0x1. 77 before init.
    SndLibResult Update();
    SndLibResult StopRecording();

    SndLibResult Set3dSettings(float doppler, float distanceFactor, float rolloff);
    SndLibResult Get3dSettings(float* doppler, float* distanceFactor, float* rolloff) const;
    SndLibResult GetNumListeners(int32_t* count) const;
    // Vectors are three floats each, or null to leave one as it is.
    SndLibResult Set3dListenerAttributes(int listener, const SndLibVector* position, const SndLibVector* velocity,
                                         const SndLibVector* forward, const SndLibVector* up);
    SndLibResult Get3dListenerAttributes(int listener, SndLibVector* position, SndLibVector* velocity,
                                         SndLibVector* forward, SndLibVector* up) const;
    SndLibResult GetListener(int listener, SndLibListener** record);
    // Percentages; total is the sum of the three.
    SndLibResult GetCpuUsage(float* dsp, float* stream, float* update, float* total) const;
    // Every outputs is optional.
    SndLibResult GetSoftwareFormat(int32_t* rate, uint32_t* format, int32_t* outputChannels,
                                   int32_t* maxInputChannels, int32_t* resampleMethod, uint32_t* bits) const;
    // Stop every channel that plays the sound, or plays through the unit.
    SndLibResult StopSound(const void* sound);
    SndLibResult StopDsp(const SndLibDsp* unit);
    // A caller's description becomes a unit of type 5: 37 for null, 49
    // without the software mixer.
    SndLibResult CreateDsp(const SndLibDspDescription* description, SndLibDsp** unit);
    // The engine's own form: the description keeps its type and category.
    SndLibResult CreateDspFull(const SndLibDspDescription* description, SndLibDsp** unit);
    // Type 1: the plain mixing unit; others: the first registered plug-in
    // of that type (66 without one). 77 without a plug-in factory.
    SndLibResult CreateDspByType(int32_t type, SndLibDsp** unit);

    SndLibResult GetMasterChannelGroup(SndLibChannelGroup** group) const;
    SndLibResult GetSoundCardUnit(SndLibDsp** unit) const;
    SndLibResult CreateChannelGroup(const char* name, SndLibChannelGroup** group);
    SndLibResult CreateSoundGroup(const char* name, SndLibSoundGroup** group);

    bool m_initialised = false;
    bool m_pluginsRegistered = false;
    uint64_t m_initThread = 0;
    uint32_t m_initFlags = 0;

    int32_t m_index = 0;             // 1..15 in the engine's list of systems
    SndLibListNode m_systemNode;     // in that list
    int32_t m_channelCount = 0;
    SndLibChannel* m_channels = nullptr;  // the channel array
    void* m_channelsRaw = nullptr;
    SndLibListNode m_freeChannels;
    SndLibListNode m_playingChannels;
    SndLibListNode m_priorityChannels;  // by ascending sort key

    int32_t m_outputType = 0;
    int32_t m_outputPlugin = -1;
    int32_t m_driver = 0;
    SndLibOutputEmulated* m_emulated = nullptr;
    SndLibOutputSoftware* m_softwareOutput = nullptr;
    uint32_t m_dspBufferTotal = 4096;
    SndLibDsp* m_soundCardUnit = nullptr;
    SndLibDsp* m_targetUnit = nullptr;
    uint64_t m_sampleClock = 0;
    char m_pluginPath[256] = {};
    int32_t m_wavCodec = -1;
    float m_angleInside = 180.0f;
    float m_angleOutside = 360.0f;
    float m_angleMinCutoff = 4000.0f;
    float m_audibilityThreshold = 0.0f;
    uint32_t m_streamDecodeBufferMs = 400;
    uint16_t m_profilerPort = 0;
    int32_t m_hardwareVoiceLimits[4] = {0, 1000, 0, 1000};
    uint32_t m_lastUpdateMs = 0;
    bool m_updated = false;  // the first update sets the last-update time
    bool m_outputMadeSample = false;
    bool m_outputInitialised = false;  // the back end's init ran and no close since
    bool m_outputStarted = false;

    SndLibChannelGroup* m_masterChannelGroup = nullptr;
    SndLibListNode m_channelGroups;
    SndLibSoundGroup* m_masterSoundGroup = nullptr;
    SndLibListNode m_soundGroups;
    int32_t m_resampler = 1;
    uint32_t m_streamFileBufferSize = 16384;
    uint32_t m_streamFileBufferUnit = 8;

    SndLibListener m_listeners[kSndLibListeners];
    int32_t m_listenerCount = 1;
    float m_dopplerScale = 1.0f;
    float m_distanceFactor = 1.0f;
    float m_rolloffScale = 1.0f;
    SndLibRolloffFn m_rolloffFn = nullptr;
    bool m_geometryChanged = false;
    SndLibCpuMeter m_updateMeter{};

    SndLibSpeaker m_speakers[kSndLibSpeakers];
    SndLibSpeaker* m_speakerOrder[kSndLibSpeakers] = {};

    SndLibThread m_streamThread;
    bool m_streamThreadRunning = false;
    SndLibStreamWork m_streamWork{};
    SndLibCriticalSection* m_streamDataLock = nullptr;
    // The system's two further sections: [0] the read lock (reads from
    // other threads against a release), [1] the sample lock (a multi-part
    // sample from lock to unlock).
    SndLibCriticalSection* m_extraLocks[2] = {};
    SndLibListNode m_sounds;  // the system's sounds, under the sound list lock

    SndLibReverbProperties m_ambientProperties = kSndLibReverbOff;
    bool m_ambientSet = false;
    SndLibReverb* m_reverb = nullptr;         // the system reverb, instances 0..3
    SndLibReverb* m_ambientReverb = nullptr;  // takes the blend of the 3D reverbs
    SndLibListNode m_3dReverbs;
    SndLibGeometryManager* m_geometry = nullptr;
    SndLibSpeakerLevelsPool m_speakerLevels;

    // The low-latency output's map (entry j names the mix channel of the
    // j-th output channel it writes; 8 is silence) and the names of the
    // device's output channels its init lists.
    int32_t m_asioSpeakerMap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const char** m_outputChannelNames = nullptr;
    int32_t m_outputChannelNameCount = 0;

    uint32_t m_softwareFormat = kSndLibFormatPcm16;
    int32_t m_softwareRate = 48000;
    int32_t m_maxInputChannels = 6;
    int32_t m_outputChannels = 2;
    uint32_t m_speakerMode = 2;
    uint32_t m_dspBufferLength = 1024;
    int32_t m_softwareChannels = 64;

    SndLibCriticalSection* m_networkLock = nullptr;
    SndLibCriticalSection* m_dspLock = nullptr;
    SndLibCriticalSection* m_commandLock = nullptr;

    void* m_scratchRaw[2] = {};
    float* m_scratch[2] = {};
    int m_scratchIndex = 0;
    void* m_depthRaw[kSndLibMaxDepth] = {};
    float* m_depth[kSndLibMaxDepth] = {};

    SndLibDspCommand* m_commands = nullptr;
    SndLibListNode m_commandsPending;
    SndLibListNode m_commandsFree;
    bool m_commandsRunning = false;

    SndLibDspConnectionPool m_connectionPool;
    SndLibErrorCallback m_errorCallback = nullptr;

    SndLibDsp* m_dspHead = nullptr;          // the network's head, read by the mix step
    SndLibDsp* m_masterGroupHead = nullptr;  // parent unit of the software channels
    bool m_mixing = false;                   // set while the mix step reads the head
    uint64_t m_mixedFrames = 0;
    SndLibPluginFactory* m_pluginFactory = nullptr;
    SndLibOutput* m_output = nullptr;
    SndLibListNode m_vstUnits;  // units made from native VST instances

private:
    SndLibResult RegisterPlugins();
    SndLibResult SelectOutput(int32_t type);
    void ApplySpeakerMode(uint32_t mode);
    void StopAndCloseOutput();
    SndLibResult InitMixer();
    void PlaceSpeaker(int speaker, float x, float z, bool active);
    void ComputeSpeakerOrder();
};

// Engine-wide: the systems initialised now, and the sound list lock that
// guards the lists of sounds and of sound groups.
extern int32_t g_sndLibInitialisedSystems;
extern SndLibCriticalSection* g_sndLibSoundListLock;

// The steps of init and close that later parts of the engine fill: the
// channel array, the reverbs, the profiler and the engine-wide file and
// non-blocking threads.
SndLibResult SndLibSystemInitChannels(SndLibSystem* system, int32_t count);
void SndLibSystemStopChannels(SndLibSystem* system);
void SndLibSystemFreeChannels(SndLibSystem* system);
SndLibResult SndLibSystemInitReverbs(SndLibSystem* system);
void SndLibSystemReleaseReverbs(SndLibSystem* system);
SndLibResult SndLibSystemStartProfiler(SndLibSystem* system);
SndLibResult SndLibSystemStopProfiler(SndLibSystem* system);
SndLibResult SndLibSystemShutDownSharedThreads();
// Times the shared threads were shut down (the last system's close).
extern int32_t g_sndLibSharedThreadShutdowns;

// Steps of the update that later parts of the engine fill: reverb blending,
// the channels' and the sound groups' update, the non-blocking completions
// and the profiler. Their stand-ins report to the observer when one is set
// (and fail with what it answers).
enum class SndLibUpdateStep { BlendReverbs, Channels, SoundGroups, NonBlocking, Profiler };
using SndLibUpdateObserver = SndLibResult (*)(SndLibSystem* system, SndLibUpdateStep step);
SndLibUpdateObserver SndLibSystemSetUpdateObserver(SndLibUpdateObserver observer);
SndLibResult SndLibSystemBlendReverbs(SndLibSystem* system);
SndLibResult SndLibSystemUpdateChannels(SndLibSystem* system, uint32_t elapsedMs);
SndLibResult SndLibSystemUpdateSoundGroups(SndLibSystem* system, uint32_t elapsedMs);
SndLibResult SndLibSystemCompleteNonBlocking(SndLibSystem* system);
SndLibResult SndLibSystemProfilerUpdate(SndLibSystem* system, uint32_t elapsedMs);
// The channels' own update (with the hand-over of real channels to virtual
// ones) and the sound groups' fades, behind the steps above.
SndLibResult SndLibSystemUpdateChannelsReal(SndLibSystem* system, uint32_t elapsedMs);
SndLibResult SndLibSystemFadeSoundGroups(SndLibSystem* system, uint32_t elapsedMs);
// Takes a channel (index -1 any, -2 `named`, or an explicit index) and plays the sound on it; *handle receives the channel's handle,
// 0 on failure.
SndLibResult SndLibSystemPlayOnChannel(SndLibSystem* system, int32_t index, SndLibSound* sound, bool paused,
                                       SndLibChannel* named, uint32_t* handle);
// The channel groups' operations on channels.
const struct SndLibGroupChannelOps* SndLibChannelGroupOps();

// A sentence entry of the sound changed length by `change` samples: the
// channels that play it get new loop points, and those past entry `index`
// move by the change.
class SndLibSound;
void SndLibSystemSentenceChanged(SndLibSystem* system, SndLibSound* sound, int32_t index, int64_t change);

// Engine-wide time mixed so far, milliseconds in 32.32 fixed point.
extern std::atomic<uint64_t> g_sndLibMixedTime;

// Floats in one mix buffer: max(output channels, maximum input channels) x
// the DSP buffer length.
uint64_t SndLibSystemMixBufferFloats(const SndLibSystem* system);
// One mix buffer, zeroed, with 16 bytes of slack for alignment; null
// without memory.
void* SndLibSystemAllocMixBuffer(const SndLibSystem* system);
// The first 16-byte aligned address of a raw block (null for null).
float* SndLibAlign16(void* raw);
// What initialisation does for the network: locks, command records, the two
// scratch buffers, the connection pool (software channels x 2 + 1). 42
// without memory.
SndLibResult SndLibSystemNetworkInit(SndLibSystem* system);
// Frees what init made and the per-depth buffers.
void SndLibSystemNetworkClose(SndLibSystem* system);
// Allocates depth buffer `depth` when it is missing; 42 without memory, 14
// for a depth outside 0..127.
SndLibResult SndLibSystemDepthBuffer(SndLibSystem* system, int depth);
// Applies the queued connection commands in order; with `lockNetwork` under
// the network lock too. Does nothing when already running.
SndLibResult SndLibSystemRunDspCommands(SndLibSystem* system, bool lockNetwork);
