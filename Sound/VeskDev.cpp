// The sound-engine device. One engine system per process; the front end and
// the decode thread both come here, so one lock covers every engine call.
#include "Sound/VeskDev.h"

#include <cmath>
#include <cstring>

#include "App/AppCrash.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Sound/Engine/src/SndLibApi.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/SndMain.h"
#include "Sound/SndSound.h"

namespace {

// Carries out the front end's SndDevice calls on the engine, through a table of functions that
// tests can swap. Init builds the one engine system; CreateSound then wraps an engine sound in a
// counted sample and hands out a voice on it, and DuplicateSound adds further voices on the same
// sample. A voice gets its channel only in Play; until then the calls that need a channel do
// nothing or answer 0. Settings and results of Init share one state record, which outlasts
// Shutdown. Init must come before sounds are created or played and before Update and the listener
// calls.
constexpr u32 kSilenceBytes = 1411200;
constexpr int32_t kSoftwareChannels = 128;
constexpr uint32_t kMixerBlock = 1024;
constexpr uint32_t kPcmFrames = 2;  // the engine's time unit of sample frames
// Flags that create a sound in the loop mode. Play sets a loop count only for kLoopCountFlags, so
// a sound with 0x4000 alone loops by mode but gets no count from Play.
constexpr u32 kLoopFlags = 0x10 | 0x4000 | 0x40000000;
constexpr u32 kLoopCountFlags = 0x10 | 0x40000000;
// The base modes leave the two lowest bits clear, so adding a loop mode works like setting bits:
// 0x1848 + 2 = 0x184A for a looping 2D sound.
constexpr uint32_t kMode2d = 0x1848;
constexpr uint32_t kMode3d = 0x81850;
constexpr uint32_t kModeLoopOff = 1;
constexpr uint32_t kModeLoopNormal = 2;
constexpr uint32_t kFormatPcm16 = 2;
constexpr char kFailed[] = "Unable to initialize Vesk.";
constexpr char kPrimaryDriver[] = "Primary Sound Driver";

// Filled by position, so the order must match the fields of VeskEngineOps. Several neighbours
// share a signature, such as the volume, frequency and pan setters, and the compiler would accept
// them swapped.
const VeskEngineOps kRealEngine = {
    SndLibSystemCreate,
    SndLibSystemRelease,
    SndLibSystemSetOutput,
    SndLibSystemGetNumDrivers,
    SndLibSystemGetDriverInfo,
    SndLibSystemGetDriverCaps,
    SndLibSystemSetSoftwareChannels,
    SndLibSystemSetDspBufferSize,
    SndLibSystemSetSpeakerMode,
    SndLibSystemInit,
    SndLibSystemGetHardwareChannels,
    SndLibSystemUpdate,
    SndLibSystemSet3dSettings,
    SndLibSystemSet3dListenerAttributes,
    SndLibSystemCreateSound,
    SndLibSystemPlaySound,
    SndLibSoundRelease,
    SndLibSoundLock,
    SndLibSoundUnlock,
    SndLibChannelStop,
    SndLibChannelSetPaused,
    SndLibChannelSetVolume,
    SndLibChannelSetFrequency,
    SndLibChannelSetPan,
    SndLibChannelGetPosition,
    SndLibChannelSet3dAttributes,
    SndLibChannelSet3dMinMaxDistance,
    SndLibChannelIsPlaying,
    SndLibChannelSetLoopCount,
};

struct VeskState {
    // Null before Init and again after Shutdown.
    SndLibSystem* system = nullptr;
    u32 hw2d = 0, hw3d = 0;
    i32 driverCount = 0;
    u32 eaxDetected = 0;
    // The lower of eaxDetected and maxEax, set by DriverScan; EaxLevel answers this one, while the
    // device report names the detected level.
    u32 eaxInUse = 0;
    u32 speakerCode = 0;
    bool reportDone = false;
    // Settings.
    u32 maxEax = 3;
    u32 forceStereo = 0;
    float rolloff = 1.0f;
    float minFactor = 0.15f;
    float maxFactor = 15.0f;
    // Multiplies minFactor and maxFactor for requests without SND_FLAG_OWN_SCALE.
    float defaultScale = 600.0f;
    // Tests.
    int32_t testOutput = -1;
    void* testDriverData = nullptr;
};

VeskState g;
// Ready before any code runs and gone at exit, as the engine calls need.
CritSect s_lock;
const VeskEngineOps* s_engine = &kRealEngine;
VeskReportSink s_report = CrashReportAddText;
u8 s_silence[kSilenceBytes];

const VeskEngineOps& E() {
    return *s_engine;
}

// The engine sound that a voice and its duplicates share; it is released when the last of them
// lets go.
class VeskSample final : public RefObject {
public:
    VeskSample(SndLibSound* sound, u32 blockAlign) : engineSound(sound), frameBytes(blockAlign) {}
    ~VeskSample() override {
        // The destructor takes the lock itself.
        CritSectLock hold(&s_lock);
        if (engineSound)
            E().soundRelease(engineSound);
    }
    SndLibSound* engineSound;
    // Turns the engine's frame counts into bytes: 2 for mono, 4 for stereo.
    u32 frameBytes;  // of the engine sound's 16-bit frames
};

// What an SndDevSound pointer really points to: a reference to a sample plus the channel it plays
// on, if any.
class VeskVoice final : public RefObject {
public:
    explicit VeskVoice(VeskSample* s) : sample(s) { sample->AddRef(); }
    // Stops the channel but doesn't release the sample, so the final reference has to go through
    // Drop, not a plain Release.
    ~VeskVoice() override {
        if (hasChannel) {
            CritSectLock hold(&s_lock);
            E().channelStop(channel);
        }
    }
    // The last reference lets go of the sample first: its engine sound is
    // released before the channel is stopped.
    void Drop() {
        // Only the last holder detaches the sample; an earlier drop just lowers the count and
        // leaves the voice able to play.
        if (RefCount() == 1 && sample) {
            VeskSample* s = sample;
            sample = nullptr;
            s->Release();
        }
        Release();
    }
    VeskSample* sample;
    SndLibChannelHandle channel = 0;
    bool hasChannel = false;
};

// Undoes the cast made in CreateSound and DuplicateSound. Only pointers from those two may come
// in, since nothing checks the type.
VeskVoice* V(SndDevSound* sound) {
    ASSERT_MSG(sound != nullptr, "VeskDev: null voice");
    return reinterpret_cast<VeskVoice*>(sound);
}

// The voice's channel; false for a voice not played yet. The front end sets
// a voice's volume before it plays it, so this is no fault.
bool Ch(SndDevSound* sound, SndLibChannelHandle* channel) {
    VeskVoice* v = V(sound);
    *channel = v->channel;
    return v->hasChannel;
}

// For calls that can't work without a system; it asserts rather than passing null to the engine.
SndLibSystem* Sys() {
    ASSERT_MSG(g.system != nullptr, "VeskDev: no system");
    return g.system;
}

// Finds the EAX level by looking for the driver whose caps, rates and speaker mode equal those of
// the "Primary Sound Driver" entry listed before it, and reads the level from that driver's caps.
// With no match the EAX fields stay as they were.
void DriverScan() {
    int32_t count = 0;
    if (E().systemGetNumDrivers(g.system, &count) != kSndLibOk)
        count = 0;
    g.driverCount = count;
    uint32_t refCaps = 0, refMode = 2;
    int32_t refMin = 0, refMax = 0;
    for (int32_t i = 0; i < count; ++i) {
        char name[128] = {};
        SndLibGuid id{};
        E().systemGetDriverInfo(g.system, i, name, sizeof name, &id);
        // Ends the name even if the engine filled the whole buffer, as strcmp below needs.
        name[sizeof name - 1] = 0;
        uint32_t caps = 0, mode = 0;
        int32_t lo = 0, hi = 0;
        E().systemGetDriverCaps(g.system, i, &caps, &lo, &hi, &mode);
        if (std::strcmp(name, kPrimaryDriver) == 0) {
            refCaps = caps;
            refMin = lo;
            refMax = hi;
            refMode = mode;
            // The primary entry only supplies the values to compare with; it is never the match
            // itself.
            continue;
        }
        if (caps == refCaps && lo == refMin && hi == refMax && mode == refMode) {
            // The highest bit wins: caps 0x700 gives 4, and with the default maxEax of 3 the level
            // in use becomes 3.
            g.eaxDetected = (caps & 0x400) ? 4 : (caps & 0x200) ? 3 : (caps & 0x100) ? 2 : 0;
            g.eaxInUse = g.eaxDetected < g.maxEax ? g.eaxDetected : g.maxEax;
            return;
        }
    }
}

// Runs once, so a later Init adds no second report. It reads the driver count, EAX level and
// channel counts, and so has to follow DriverScan and the hardware channel query.
void DeviceReport() {
    if (g.reportDone)
        return;
    g.reportDone = true;
    static const char* const kEaxNames[6] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    char text[256];
    StrPrintfA(text, sizeof text,
               "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n", i32(g.hw3d),
               i32(g.hw2d), kEaxNames[g.eaxDetected < 5 ? g.eaxDetected : 5], g.driverCount);
    s_report("DirectSound Device Info", text);
}

u32 InitFailed() {
    LogPrintfA(2, kFailed);
    return 0;
}

class VeskDevice final : public SndDevice {
public:
    u32 SoundAddRef(SndDevSound* sound) override {
        VeskVoice* v = V(sound);
        v->AddRef();
        return v->RefCount();
    }

    // Returns a voice with one reference, owned by the caller, or null if the engine refuses. The
    // data is always described as 16-bit PCM, whatever sample size the format states; null data
    // asks for silence.
    SndDevSound* CreateSound(u32 flags, const PlatWaveFormat* format, u32 bytes, const void* data) override {
        ASSERT_MSG(format != nullptr, "VeskDev: no format");
        uint32_t mode = (flags & SND_DEV_FLAG_3D) ? kMode3d : kMode2d;
        mode += (flags & kLoopFlags) ? kModeLoopNormal : kModeLoopOff;
        SndLibCreateSoundInfo info{};
        info.size = kSndLibCreateSoundInfoSize;
        info.length = bytes;
        info.channels = format->channels;
        info.frequency = i32(format->samplesPerSec);
        info.format = kFormatPcm16;
        if (!data) {
            // The shared buffer bounds a silent sound: at 44100 Hz, 16-bit stereo, 1411200 /
            // 176400 = 8 seconds.
            ASSERT_MSG(bytes <= kSilenceBytes, "VeskDev: silent sound too long");
            data = s_silence;
        }
        SndLibSound* sound = nullptr;
        {
            // The decode thread makes silent sounds too: one buffer, one lock.
            CritSectLock hold(&s_lock);
            // Clears just the bytes this sound uses, under the same lock as the create call that
            // reads them.
            if (data == s_silence)
                std::memset(s_silence, 0, bytes);
            if (E().systemCreateSound(g.system, static_cast<const char*>(data), mode, &info, &sound) != kSndLibOk)
                return nullptr;
        }
        auto* sample = new VeskSample(sound, u32(format->channels) * 2);
        // This reference keeps the sample alive until the voice has taken its own; releasing it
        // below leaves the voice as sole owner.
        sample->AddRef();
        auto* voice = new VeskVoice(sample);
        voice->AddRef();
        sample->Release();  // the voice holds it now
        return reinterpret_cast<SndDevSound*>(voice);
    }

    void Shutdown() override {
        CritSectLock hold(&s_lock);
        if (g.system) {
            E().systemRelease(g.system);
            // Cleared so that a second Shutdown does nothing and Sys catches later use.
            g.system = nullptr;
        }
    }

    // The new voice shares the sample, and so its data: a Lock through either voice reaches the
    // same bytes. It starts without a channel, and the caller owns its one reference.
    SndDevSound* DuplicateSound(SndDevSound* sound) override {
        auto* voice = new VeskVoice(V(sound)->sample);
        voice->AddRef();
        return reinterpret_cast<SndDevSound*>(voice);
    }

    u32 HasFailed() override { return 0; }
    u32 DuplicateCount() override { return 0; }
    const char* DeviceName() override { return "Unknown Device"; }
    u32 EaxLevel() override { return g.eaxInUse; }
    u32 Hw2dChannels() override { return g.hw2d; }
    u32 Hw3dChannels() override { return g.hw3d; }

    // Answers 0 and leaves the position untouched for a voice not played yet or when the engine
    // fails.
    u32 GetPosition(SndDevSound* sound, u32* position) override {
        VeskVoice* v = V(sound);
        if (!v->hasChannel)
            return 0;
        uint32_t frames = 0;
        {
            CritSectLock hold(&s_lock);
            if (E().channelGetPosition(v->channel, &frames, kPcmFrames) != kSndLibOk)
                return 0;
        }
        // The interface answers bytes; the engine counts frames.
        const u32 frameBytes = v->sample ? v->sample->frameBytes : 0;
        // Example: frame 11025 of a stereo sound is byte 44100. The product is made in 64 bits and
        // cut to 32. A null position just asks whether one can be read.
        if (position)
            *position = u32(uint64_t(frames) * frameBytes);
        return 1;
    }

    u32 SpeakerCode() override { return g.speakerCode; }
    const char* VendorName() override { return "Unknown Vendor"; }

    // Creates and sets up the engine system, answering 1 on success and 0 after logging a failure.
    // Speaker mode, buffers and output are all chosen before systemInit; the hardware counts are
    // read after it.
    u32 Init() override {
        if (!SndGetWindow())
            return InitFailed();
        CritSectLock hold(&s_lock);
        SndLibSystem* system = nullptr;
        if (E().systemCreate(&system) != kSndLibOk || !system)
            return InitFailed();
        // Stored before the scan, because DriverScan works on g.system.
        g.system = system;
        DriverScan();
        if (E().systemSetSoftwareChannels(system, kSoftwareChannels) != kSndLibOk)
            return InitFailed();
        uint32_t caps = 0, driverMode = 0;
        int32_t lo = 0, hi = 0;
        if (E().systemGetDriverCaps(system, 0, &caps, &lo, &hi, &driverMode) != kSndLibOk)
            return InitFailed();
        g.speakerCode = driverMode == 4 ? 2 : driverMode == 5 ? 3 : driverMode == 6 ? 4 : 0;
        // Forced stereo comes first; otherwise driver 0's own mode is used, unless
        // SND_VAR_SPEAKER_MODE is set, which leaves the engine's mode alone.
        if (g.forceStereo)
            E().systemSetSpeakerMode(system, 2);
        else if (!SndVarGet(SND_VAR_SPEAKER_MODE))
            E().systemSetSpeakerMode(system, driverMode);
        // Blocks of kMixerBlock frames: 10 when caps bit 0x2 is set, 4 with the fast-buffer
        // variable, else 8, 6 or 4 as quality rises. Six blocks hold 6144 frames.
        int32_t buffers = 0;
        if (caps & 0x2)
            buffers = 10;
        else if (SndVarGet(SND_VAR_FAST_BUFFER))
            buffers = 4;
        else
            buffers = SndGetQuality() < 2 ? 8 : SndGetQuality() == 2 ? 6 : 4;
        E().systemSetDspBufferSize(system, kMixerBlock, buffers);
        // WinMM goes before ASIO when both are set, and replaces the buffer count chosen above
        // with 10.
        if (SndVarGet(SND_VAR_WINMM)) {
            E().systemSetOutput(system, kSndLibOutputWinMm);
            E().systemSetDspBufferSize(system, kMixerBlock, 10);
        } else if (SndVarGet(SND_VAR_ASIO)) {
            E().systemSetOutput(system, kSndLibOutputAsio);
        }
        // Comes last so that a test's output overrides the variables.
        if (g.testOutput >= 0)
            E().systemSetOutput(system, g.testOutput);
        if (E().systemInit(system, kSoftwareChannels, 0, g.testDriverData) != kSndLibOk) {
            // A second try with speaker mode 2, the one forced stereo uses, in case the chosen
            // mode was what failed.
            E().systemSetSpeakerMode(system, 2);
            if (E().systemInit(system, kSoftwareChannels, 0, g.testDriverData) != kSndLibOk)
                return InitFailed();
        }
        int32_t h2 = 0, h3 = 0, total = 0;
        if (E().systemGetHardwareChannels(system, &h2, &h3, &total) != kSndLibOk)
            return InitFailed();
        // A negative count would turn into a huge unsigned one, so it becomes 0.
        g.hw2d = u32(h2 > 0 ? h2 : 0);
        g.hw3d = u32(h3 > 0 ? h3 : 0);
        DeviceReport();
        return 1;
    }

    // Answers 1 with up to two spans, or 0 on failure. The device lock covers just this call, not
    // the time until Unlock. The engine takes both pointers and then both lengths, unlike this
    // interface, which pairs them.
    u32 Lock(SndDevSound* sound, u32 offset, u32 bytes, void** first, u32* firstBytes, void** second,
             u32* secondBytes) override {
        VeskVoice* v = V(sound);
        ASSERT_MSG(v->sample && v->sample->engineSound, "VeskDev: no engine sound");
        CritSectLock hold(&s_lock);
        return E().soundLock(v->sample->engineSound, offset, bytes, first, second, firstBytes, secondBytes) ==
                       kSndLibOk
                   ? 1
                   : 0;
    }

    // Starts the channel paused, applies the request and only then lets it run, so nothing is
    // heard with the wrong volume, pan or place. If the engine gives no channel, it returns with
    // the voice's channel fields unchanged.
    void Play(const SndPlayRequest* request, const PlatWaveFormat* format, SndDevSound* sound) override {
        VeskVoice* v = V(sound);
        {
            CritSectLock hold(&s_lock);
            SndLibChannelHandle channel = 0;
            if (E().systemPlaySound(Sys(), -1, v->sample->engineSound, true, &channel) != kSndLibOk)
                return;
            v->channel = channel;
            v->hasChannel = true;
        }
        // Must follow the channel assignment, since SetVolume ignores a voice without one; a
        // volume set before Play is lost and the request's counts. SetVolume takes the lock
        // itself, so the block above lets go first.
        SetVolume(sound, request->volumeMb);
        CritSectLock hold(&s_lock);
        const SndLibChannelHandle ch = v->channel;
        if (request->flags & kLoopCountFlags)
            E().channelSetLoopCount(ch, -1);
        if (request->flags & SND_DEV_FLAG_PAN)
            E().channelSetPan(ch, request->pan);
        // The ratio scales the format's rate: 22050 Hz at 1.5 plays at 33075 Hz.
        if (request->flags & SND_DEV_FLAG_FREQUENCY)
            E().channelSetFrequency(ch, float(format->samplesPerSec) * request->frequencyRatio);
        if (request->flags & SND_DEV_FLAG_3D) {
            const float scale = (request->flags & SND_FLAG_OWN_SCALE) ? request->distanceScale : g.defaultScale;
            // With the defaults, 600 gives a minimum distance of 90 and a maximum of 9000.
            E().channelSet3dMinMaxDistance(ch, g.minFactor * scale, g.maxFactor * scale);
            const float position[3] = {request->position.x, request->position.y, request->position.z};
            const float still[3] = {0, 0, 0};
            E().channelSet3dAttributes(ch, position, still);
        }
        E().channelSetPaused(ch, false);
    }

    u32 IsPlaying(SndDevSound* sound) override {
        SndLibChannelHandle ch = 0;
        if (!Ch(sound, &ch))
            return 0;
        bool playing = false;
        CritSectLock hold(&s_lock);
        // An engine error counts as not playing.
        return E().channelIsPlaying(ch, &playing) == kSndLibOk && playing ? 1 : 0;
    }

    void Release(SndDevSound* sound) override { V(sound)->Drop(); }

    // Read by DriverScan, so a change takes effect at the next Init.
    void SetMaxEaxVersion(u32 version) override { g.maxEax = version; }
    void SetMaxHwVoices(u32) override {}
    void SetForceStereo(u32 flag) override { g.forceStereo = flag; }

    // The distance factors and default scale are read in Play, so voices already playing keep
    // their distances; the rolloff goes to a running system at once.
    void Set3dSettings(float rolloff, float minFactor, float maxFactor, float defaultScale) override {
        g.rolloff = rolloff;
        g.minFactor = minFactor;
        g.maxFactor = maxFactor;
        g.defaultScale = defaultScale;
        CritSectLock hold(&s_lock);
        // Kept for the next Init when no system runs yet.
        if (g.system)
            E().systemSet3dSettings(g.system, 1.0f, 0.0254f, rolloff);
    }

    void Reset3dFailure() override {}

    // Sets the loop count to 0 without stopping the channel.
    void EndLoop(SndDevSound* sound) override {
        SndLibChannelHandle ch = 0;
        if (!Ch(sound, &ch))
            return;
        CritSectLock hold(&s_lock);
        E().channelSetLoopCount(ch, 0);
    }

    void Update() override {
        CritSectLock hold(&s_lock);
        E().systemUpdate(Sys());
    }

    void SetFrequency(SndDevSound* sound, u32 hertz) override {
        SndLibChannelHandle ch = 0;
        if (!Ch(sound, &ch))
            return;
        CritSectLock hold(&s_lock);
        E().channelSetFrequency(ch, float(hertz));
    }

    void UpdateListener(const SndVec3* position, const SndVec3* forward) override {
        const float p[3] = {position->x, position->y, position->z};
        // Listener and sources are given zero velocity, so moving them causes no Doppler shift.
        const float still[3] = {0, 0, 0};
        const float f[3] = {forward->x, forward->y, forward->z};
        const float up[3] = {0, 0, -1};
        CritSectLock hold(&s_lock);
        E().systemSet3dListenerAttributes(Sys(), 0, p, still, f, up);
    }

    void SetEnvironment(const SndListenerEnv*) override {}

    void SetPan(SndDevSound* sound, float pan) override {
        SndLibChannelHandle ch = 0;
        if (!Ch(sound, &ch))
            return;
        CritSectLock hold(&s_lock);
        E().channelSetPan(ch, pan);
    }

    void Set3dPosition(SndDevSound* sound, const SndVec3* position) override {
        SndLibChannelHandle ch = 0;
        if (!Ch(sound, &ch))
            return;
        // Called for its check alone; the result isn't needed.
        Sys();
        const float p[3] = {position->x, position->y, position->z};
        const float still[3] = {0, 0, 0};
        CritSectLock hold(&s_lock);
        E().channelSet3dAttributes(ch, p, still);
    }

    // Checks the pointer and sends nothing to the engine.
    void SetVoiceEnvironment(SndDevSound* sound, const SndVoiceEnv*) override { V(sound); }

    void SetVolume(SndDevSound* sound, i32 millibels) override {
        SndLibChannelHandle ch = 0;
        if (!Ch(sound, &ch))
            return;
        ASSERT_MSG(millibels <= 0, "VeskDev: volume above 0 mB");
        if (millibels < -10000)
            millibels = -10000;
        // 2000 millibels are a factor of ten in amplitude: 0 gives 1.0, -2000 gives 0.1, and the
        // floor of -10000 gives 0.00001.
        const float volume = std::pow(10.0f, float(millibels) / 2000.0f);
        CritSectLock hold(&s_lock);
        E().channelSetVolume(ch, volume);
    }

    void Unlock(SndDevSound* sound, void* first, u32 firstBytes, void* second, u32 secondBytes) override {
        VeskVoice* v = V(sound);
        ASSERT_MSG(v->sample && v->sample->engineSound, "VeskDev: no engine sound");
        CritSectLock hold(&s_lock);
        E().soundUnlock(v->sample->engineSound, first, second, firstBytes, secondBytes);
    }
};

VeskDevice s_device;

}  // namespace

SndDevice* VeskDeviceGet() {
    return &s_device;
}

// Swap engines only while no system, sample or voice is alive: their later release and stop calls
// go to whichever table is set then.
void VeskDeviceTestSetEngine(const VeskEngineOps* ops) {
    s_engine = ops ? ops : &kRealEngine;
}

void VeskDeviceTestSetOutput(int32_t type, void* driverData) {
    g.testOutput = type;
    g.testDriverData = driverData;
}

// Keeps the test output and driver data but clears the rest, including the system pointer, which
// isn't released here; call Shutdown first.
void VeskDeviceTestReset() {
    CritSectLock hold(&s_lock);
    const int32_t output = g.testOutput;
    void* data = g.testDriverData;
    g = VeskState{};
    g.testOutput = output;
    g.testDriverData = data;
}

void VeskDeviceSetReportSink(VeskReportSink sink) {
    s_report = sink ? sink : CrashReportAddText;
}

u32 VeskDeviceEaxDetected() {
    return g.eaxDetected;
}

SndLibSystem* VeskDeviceSystem() {
    return g.system;
}
