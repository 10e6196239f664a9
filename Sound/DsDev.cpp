// The secondary-buffer device. All state is module state: there is one
// device per process, and the front end and the decode thread share it.
#include "Sound/DsDev.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>

#include "App/AppCrash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatDsound.h"
#include "Platform/PlatModule.h"
#include "Sound/SndCategory.h"
#include "Sound/SndMain.h"
#include "Sound/SndVoice.h"

namespace {

// One of these bits in a play request is enough to make Play loop the buffer.
constexpr u32 kLoopFlags = 0x10 | 0x4000 | 0x40000000;
// Bounds the array of held buffers in ProbeHardware, so a reported channel count stops at 256 even
// if the driver would grant more.
constexpr u32 kProbeMax = 256;
constexpr u32 kNameChars = 48;

// Not one of the published 3D algorithms; passed as it is.
constexpr PlatGuid kAlgOther = {0, 0, 0, {0, 0, 0, 0xC0, 0, 0, 0, 0}};
constexpr PlatGuid kAlgNone = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The reverb records as the property sets take them.
struct Eax2Listener {
    i32 room, roomHf;
    float roomRolloff, decayTime, decayHfRatio;
    i32 reflections;
    float reflectionsDelay;
    i32 reverb;
    float reverbDelay;
    u32 environment;
    float environmentSize, diffusion, airAbsorptionHf;
    u32 flags;
};
// SetEnvironment hands the record over as raw bytes with its sizeof, so a field added, dropped or
// padded would shift what the driver reads.
static_assert(sizeof(Eax2Listener) == 56, "fourteen words");

struct Eax3Listener {
    u32 environment;
    float environmentSize, diffusion;
    i32 room, roomHf, roomLf;
    float decayTime, decayHfRatio, decayLfRatio;
    i32 reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    i32 reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth;
    float airAbsorptionHf, hfReference, lfReference, roomRolloff;
    u32 flags;
};
static_assert(sizeof(Eax3Listener) == 112, "twenty-eight words");

// Filled by position in SetVoiceEnvironment. Swapping two fields of the same type here still
// compiles but sends the values to the wrong parameters.
struct Eax2Buffer {
    i32 direct, directHf, room, roomHf;
    float roomRolloff;
    i32 obstruction;
    float obstructionLfRatio;
    i32 occlusion;
    float occlusionLfRatio, occlusionRoomRatio;
    i32 outsideVolumeHf;
    float airAbsorption;
    u32 flags;
};
static_assert(sizeof(Eax2Buffer) == 52, "thirteen words");

// Also filled by position. Against the version 2 record it adds the exclusion pair, the direct
// ratio, doppler and rolloff, and obstruction comes before the room rolloff.
struct Eax3Buffer {
    i32 direct, directHf, room, roomHf, obstruction;
    float obstructionLfRatio;
    i32 occlusion;
    float occlusionLfRatio, occlusionRoomRatio, occlusionDirectRatio;
    i32 exclusion;
    float exclusionLfRatio;
    i32 outsideVolumeHf;
    float doppler, rolloff, roomRolloff, airAbsorption;
    u32 flags;
};
static_assert(sizeof(Eax3Buffer) == 72, "eighteen words");

// The property id under which a whole record is set in one call, instead of one call per
// parameter.
constexpr u32 kEaxAllParameters = 1;
constexpr u32 kEax5SlotId = 0x10001;
constexpr u32 kDecayHfLimit = 0x20;
constexpr u32 kBufferAutoFlags = 7;

using CreateProc = PlatResult (*)(const PlatGuid*, PlatDsDevice**, PlatUnknown*);
using EnumerateProc = PlatResult (*)(PlatDsEnumProc, void*);
using DeviceIdProc = PlatResult (*)(const PlatGuid*, PlatGuid*);

// Interfaces are owned here and released by Shutdown. listener is null when the primary buffer has
// no 3D control, and listenerProps is null without a usable host buffer; the methods test these
// before 3D or reverb work.
struct DsState {
    PlatModule* library = nullptr;
    PlatDsDevice* ds = nullptr;
    PlatDsBuffer* primary = nullptr;
    PlatDs3dListener* listener = nullptr;
    PlatDsBuffer* eaxHost = nullptr;
    PlatKsPropertySet* listenerProps = nullptr;
    // The description size the driver accepted for the primary buffer; CreatePrimary sets it and
    // later sound buffers reuse it.
    u32 descSize = kPlatDsBufferDescSize;
    u32 hw2d = 0, hw3d = 0;
    u32 eaxDetected = 0;
    u32 eaxInUse = 0;
    u32 speakerCode = 0;
    // The decode thread creates and releases buffers too.
    std::atomic<u32> hwCopies{0};
    // Raised when a call reports that there is no driver, or after repeated commit failures. It
    // stays up until Reset3dFailure or DsDeviceTestReset.
    std::atomic<u32> failed{0};
    // Raised commits in UpdateListener since start or test reset. A good commit does not clear it.
    u32 commitFailures = 0;
    u32 deviceCount = 0;
    char deviceName[kNameChars] = "Unknown Device";
    char vendorName[kNameChars] = "Unknown Vendor";
    char failure[96] = "";  // why the last Init failed
    bool reportDone = false;
    // Settings.
    u32 maxEax = 5;
    u32 maxHwCopies = 256;
    u32 forceStereo = 0;
    float rolloff = 1.0f;
    // Both factors are multiplied by a sound's distance scale. With the defaults, 0.15 * 600 gives
    // a minimum distance of 90 units and 15 * 600 a maximum of 9000.
    float minFactor = 0.15f;
    float maxFactor = 15.0f;
    float defaultScale = 600.0f;
};

DsState g;
DsReportSink s_report = CrashReportAddText;

// A sound handle is the buffer pointer itself, with no wrapper around it, so the buffer's own
// reference count decides how long the sound lives.
PlatDsBuffer* Buf(SndDevSound* sound) {
    return reinterpret_cast<PlatDsBuffer*>(sound);
}
SndDevSound* Snd(PlatDsBuffer* buffer) {
    return reinterpret_cast<SndDevSound*>(buffer);
}

// Clearing the pointer makes a second call harmless and lets the null tests elsewhere see that the
// interface is gone.
template <class T>
void ReleaseInto(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// At most 47 characters and the terminator, whatever the driver answers.
void CopyName(char (&to)[kNameChars], const char* from) {
    // strncpy writes no terminator when the source fills the space, hence the explicit one below.
    std::strncpy(to, from, kNameChars - 1);
    to[kNameChars - 1] = 0;
}

// One channel of 16 bits is 2 bytes a frame, and 44100 * 2 gives the 88200 bytes per second.
PlatWaveFormat Mono16() {
    return PlatWaveFormat{1, 1, 44100, 88200, 2, 16, 0};
}

// Counts channels by creating tiny hardware buffers until the driver refuses. They are held
// together and released afterwards: releasing each at once would free its channel for the next,
// and the count would run to the limit.
u32 ProbeHardware(bool threeD) {
    PlatWaveFormat format = Mono16();
    u32 flags = kPlatDsbHardware | kPlatDsbExactPosition | kPlatDsbCtrlVolume |
                kPlatDsbCtrlFrequency | (threeD ? kPlatDsbCtrl3d : kPlatDsbCtrlPan);
    PlatDsBufferDesc desc{g.descSize, flags, 16, 0, &format, kAlgNone};
    PlatDsBuffer* held[kProbeMax];
    u32 n = 0;
    while (n < kProbeMax && g.ds->CreateSoundBuffer(&desc, &held[n], nullptr) == kPlatOk)
        ++n;
    for (u32 i = 0; i < n; ++i)
        held[i]->Release();
    return n;
}

// A property counts as supported when it can be both read and written; one of the two is not
// enough. Needs listenerProps, which ProbeEax checks first.
bool Supported(const PlatGuid& set, u32 id) {
    u32 support = 0;
    if (g.listenerProps->QuerySupport(set, id, &support) != kPlatOk)
        return false;
    return (support & (kPlatKsSupportGet | kPlatKsSupportSet)) ==
           (kPlatKsSupportGet | kPlatKsSupportSet);
}

// Tries the versions from high to low and returns the first that is complete, or 0. maxEax skips
// the higher ones: with a maximum of 3, a driver that also offers 5 is reported as 3. Version 1 is
// not probed, so 1 is no possible result.
u32 ProbeEax() {
    if (!g.ds || !g.listenerProps)
        return 0;
    // Versions 4 and 5 need the context, the source and all four effect slots; one missing slot
    // drops the probe to the next lower version.
    auto version45 = [](const PlatGuid& context, const PlatGuid* slots, const PlatGuid& source) {
        if (!Supported(context, 1) || !Supported(source, 1))
            return false;
        for (u32 i = 0; i < 4; ++i) {
            if (!Supported(slots[i], kEax5SlotId))
                return false;
        }
        return true;
    };
    if (g.maxEax >= 5 && version45(kPlatEax5Context, kPlatEax5Slot, kPlatEax5Source))
        return 5;
    if (g.maxEax >= 4 && version45(kPlatEax4Context, kPlatEax4Slot, kPlatEax4Source))
        return 4;
    if (g.maxEax >= 3 && Supported(kPlatEax3Listener, 1) && Supported(kPlatEax3Buffer, 1))
        return 3;
    if (g.maxEax >= 2 && Supported(kPlatEax2Listener, 1) && Supported(kPlatEax2Buffer, 1))
        return 2;
    return 0;
}

// Travels through the enumeration as its context pointer: ReportDevice appends to the text while
// DriverReport keeps ownership.
struct ReportContext {
    std::string text;
    PlatGuid defaultId;
};

void Append(std::string* text, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    StrVPrintfA(line, sizeof line, format, args);
    va_end(args);
    *text += line;
}

// Runs once per enumerated device. It returns 1 on every path, which asks DirectSound to go on, so
// the count covers the devices after the default one too. The primary driver entry comes with a
// null id and is therefore not counted.
int32_t ReportDevice(const PlatGuid* id, const char* description, const char* module,
                     void* context) {
    if (!id || !description || !module || !context)
        return 1;
    ++g.deviceCount;
    auto* r = static_cast<ReportContext*>(context);
    // Other devices are counted and nothing more; the text and the names describe the default
    // playback device.
    if (!(*id == r->defaultId))
        return 1;
    PlatFileVersion version{};
    bool haveVersion = false;
    const std::string system = PlatSystemFolder();
    // Without a system folder or a readable version, the report still appears, with both version
    // words as 0.
    if (!system.empty())
        haveVersion = PlatFileVersionGet(system + "\\drivers\\" + module, &version);
    Append(&r->text,
           "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = "
           "0x%08x\r\n",
           description, module, haveVersion ? version.versionMs : 0u,
           haveVersion ? version.versionLs : 0u);
    CopyName(g.deviceName, description);
    // The company name is used just for this language and code page pair. Otherwise the vendor
    // name keeps the text DriverReport gave it.
    if (haveVersion && version.language == 0x409 && version.codePage == 1200) {
        Append(&r->text, "Company      = %s\r\n", version.companyName.c_str());
        CopyName(g.vendorName, version.companyName.c_str());
    }
    return 1;
}

// Has to run after the channel and EAX probes, because it prints their results. It also fills the
// device and vendor names that the front end reads.
void DriverReport() {
    if (g.reportDone)
        return;
    // Set before the work starts, so a missing export or a failed enumeration is not tried again
    // on a later Init.
    g.reportDone = true;
    auto enumerate =
        reinterpret_cast<EnumerateProc>(PlatModuleSymbol(g.library, "DirectSoundEnumerateA"));
    if (!enumerate)
        return;
    CopyName(g.deviceName, "Unknown Device");
    CopyName(g.vendorName, "Unknown Vendor");
    ReportContext r;
    r.defaultId = kAlgNone;
    if (auto getId = reinterpret_cast<DeviceIdProc>(PlatModuleSymbol(g.library, "GetDeviceID")))
        getId(&kPlatDsDefaultPlayback, &r.defaultId);
    if (enumerate(ReportDevice, &r) != kPlatOk)
        return;
    static const char* const kEaxNames[6] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    // The min keeps the index inside the six names.
    Append(&r.text,
           "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
           i32(g.hw3d), i32(g.hw2d), kEaxNames[std::min<u32>(g.eaxDetected, 5)],
           i32(g.deviceCount));
    s_report("DirectSound Device Info", r.text.c_str());
}

// Tries the current description size, then the older one, for drivers that refuse the first. The
// size that works is kept in descSize. On failure primary is not usable and the caller may try
// again with fewer flags.
PlatResult CreatePrimary(u32 flags) {
    for (u32 size : {kPlatDsBufferDescSize, kPlatDsBufferDescSizeOld}) {
        PlatDsBufferDesc desc{size, flags, 0, 0, nullptr, kAlgNone};
        PlatResult r = g.ds->CreateSoundBuffer(&desc, &g.primary, nullptr);
        if (r == kPlatOk) {
            g.descSize = size;
            return r;
        }
    }
    return kPlatFail;
}

// Keeps and logs why Init failed, for the front end to tell the player.
u32 InitFailed(const char* why, PlatResult r = kPlatOk) {
    // The code for a missing driver gets words of its own, as it is the case a player can act on.
    // A failure without a result code prints the reason alone.
    if (r == kPlatDsNoDriver)
        StrPrintfA(g.failure, sizeof(g.failure), "%s (%#x: no sound driver)", why, u32(r));
    else if (r != kPlatOk)
        StrPrintfA(g.failure, sizeof(g.failure), "%s (%#x)", why, u32(r));
    else
        StrPrintfA(g.failure, sizeof(g.failure), "%s", why);
    LogPrintfA(2, "DirectSound: %s", g.failure);
    // Always 0, so InitBody can report and leave in a single return statement.
    return 0;
}

// The order matters: library, device, cooperative level, primary buffer, listener, channel probes,
// reverb host, EAX probe, report. Each step uses what the earlier ones left in g. An early return
// releases nothing; what was made so far stays in g for Shutdown.
u32 InitBody() {
    g.hwCopies = 0;
    g.deviceCount = 0;
    g.failure[0] = 0;
    void* window = SndGetWindow();
    if (!window)
        return InitFailed("no game window");
    g.library = PlatModuleLoad("dsound.dll", nullptr);
    if (!g.library)
        return InitFailed("dsound.dll could not be loaded");
    auto create = reinterpret_cast<CreateProc>(PlatModuleSymbol(g.library, "DirectSoundCreate8"));
    if (!create)
        return InitFailed("dsound.dll has no DirectSoundCreate8");
    if (PlatResult r = create(nullptr, &g.ds, nullptr); r != kPlatOk)
        return InitFailed("DirectSoundCreate8 failed", r);
    g.descSize = kPlatDsBufferDescSize;
    u32 config = 0;
    if (g.ds->GetSpeakerConfig(&config) == kPlatOk) {
        // The low byte holds the speaker layout; higher bits carry the stereo angle and would
        // spoil the comparison. Layouts not listed, plain stereo among them, become 0.
        switch (config & 0xFF) {
        case kPlatDsSpeakerQuad: g.speakerCode = 1; break;
        case kPlatDsSpeakerSurround: g.speakerCode = 2; break;
        case kPlatDsSpeaker51: g.speakerCode = 3; break;
        case kPlatDsSpeaker71: g.speakerCode = 4; break;
        default: g.speakerCode = 0; break;
        }
    }
    // Comes after the layout was read, so speakerCode tells what the system was set to and not the
    // stereo forced here.
    if (g.forceStereo)
        g.ds->SetSpeakerConfig(kPlatDsSpeakerStereo);
    const PlatWnd wnd = PlatWnd(reinterpret_cast<uintptr_t>(window));
    // DirectSound lets an application set the primary format at priority level. The result is kept
    // because the SetFormat call below depends on it; at normal level the format stays as the
    // system has it.
    bool priority = g.ds->SetCooperativeLevel(wnd, kPlatDsLevelPriority) == kPlatOk;
    if (!priority)
        g.ds->SetCooperativeLevel(wnd, kPlatDsLevelNormal);
    // The second try gives up 3D control to get sound at all. listener then stays null, and sounds
    // asked for as 3D are created without it.
    if (CreatePrimary(kPlatDsbPrimary | kPlatDsbCtrl3d) != kPlatOk &&
        CreatePrimary(kPlatDsbPrimary) != kPlatOk)
        return InitFailed("no primary buffer");
    PlatDsBufferCaps caps{sizeof(PlatDsBufferCaps), 0, 0, 0, 0};
    if (g.primary->GetCaps(&caps) == kPlatOk && (caps.flags & kPlatDsbCtrl3d)) {
        void* out = nullptr;
        if (g.primary->QueryInterface(kPlatIidDs3dListener, &out) == kPlatOk) {
            g.listener = static_cast<PlatDs3dListener*>(out);
            // The factor is metres per unit, so one unit is an inch and the default scale of 600
            // units is 15.24 metres. Both settings are deferred and take effect with the first
            // commit in UpdateListener.
            g.listener->SetDistanceFactor(0.0254f, kPlatDs3dDeferred);
            g.listener->SetRolloffFactor(g.rolloff, kPlatDs3dDeferred);
        }
    }
    if (priority) {
        // Two channels of 16 bits make 4 bytes a frame, and 44100 * 4 is 176400 bytes per second.
        PlatWaveFormat format{1, 2, 44100, 176400, 4, 16, 0};
        g.primary->SetFormat(&format);
    }
    // A primary buffer that loops keeps the mixer running while no sound plays, which avoids
    // restarting it for each one.
    g.primary->Play(0, 0, kPlatDsPlayLooping);
    // Both probes run before the host buffer below takes a channel, so the counts include the one
    // it will occupy.
    g.hw3d = ProbeHardware(true);
    g.hw2d = ProbeHardware(false);
    PlatWaveFormat hostFormat = Mono16();
    // The listener's reverb properties are reached through a 3D hardware buffer, not through the
    // device. This 16-byte buffer exists to provide that interface and is not played.
    PlatDsBufferDesc host{kPlatDsBufferDescSize, kPlatDsbHardware | kPlatDsbCtrl3d, 16, 0,
                          &hostFormat, kAlgNone};
    if (g.ds->CreateSoundBuffer(&host, &g.eaxHost, nullptr) == kPlatOk) {
        void* out = nullptr;
        if (g.eaxHost->QueryInterface(kPlatIidKsPropertySet, &out) == kPlatOk)
            g.listenerProps = static_cast<PlatKsPropertySet*>(out);
        else
            ReleaseInto(g.eaxHost);
    }
    // Needs the property set from the host buffer; without it the level is 0.
    g.eaxDetected = ProbeEax();
    DriverReport();
    // SetEnvironment and SetVoiceEnvironment know the records of versions 2 and 3, so a higher
    // level is driven as 3. A detected 5 with a maximum of 5 gives 3; a detected 2 stays 2.
    g.eaxInUse = std::min({g.eaxDetected, g.maxEax, 3u});
    return 1;
}

// The object holds no data of its own; its methods work on g. A sound starts in CreateSound or
// DuplicateSound, is filled through Lock and Unlock, started by Play and ended by Release.
// Positions set on the way are deferred, and UpdateListener makes them heard.
class DsDevice final : public SndDevice {
public:
    u32 SoundAddRef(SndDevSound* sound) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        return Buf(sound)->AddRef();
    }

    SndDevSound* CreateSound(u32 flags, const PlatWaveFormat* format, u32 bytes,
                             const void* data) override {
        u32 desc = kPlatDsbCtrlVolume | kPlatDsbGlobalFocus;
        PlatGuid alg = kAlgNone;
        bool hardware = false;
        // Hardware is considered just for sounds that need an exact cursor, and then used in
        // hardware mode 0 alone; the other cases are mixed in software.
        if (flags & SND_DEV_FLAG_EXACT_CURSOR) {
            desc |= kPlatDsbExactPosition;
            if (SndGetHardwareMode() == 0) {
                desc |= kPlatDsbHardware;
                hardware = true;
                alg = kAlgOther;
            } else {
                desc |= kPlatDsbSoftware;
            }
        } else {
            desc |= kPlatDsbSoftware;
        }
        if (flags & SND_DEV_FLAG_FREQUENCY)
            desc |= kPlatDsbCtrlFrequency;
        // Pan and 3D control exclude each other in DirectSound, hence the else. A sound asking for
        // both gets 3D when there is a listener and pan when there is none.
        if ((flags & SND_DEV_FLAG_3D) && g.listener) {
            desc |= kPlatDsbCtrl3d | kPlatDsbMuteAtMaxDistance;
            // Up to quality 2 a software 3D sound uses the algorithm without virtualization, the
            // cheapest one to mix.
            if (!hardware)
                alg = SndGetQuality() <= 2 ? kPlatDs3dAlgNoVirtualization : kAlgOther;
        } else if (flags & SND_DEV_FLAG_PAN) {
            desc |= kPlatDsbCtrlPan;
        }
        if (!g.ds)
            return nullptr;
        PlatDsBufferDesc d{g.descSize, desc, bytes, 0, format, alg};
        PlatDsBuffer* made = nullptr;
        PlatResult r = g.ds->CreateSoundBuffer(&d, &made, nullptr);
        PlatDsBuffer* buffer = nullptr;
        if (r == kPlatOk) {
            // The device hands out the older interface. Once the newer one is obtained, the first
            // reference is dropped, so the caller holds the single one left and one Release frees
            // the buffer.
            void* out = nullptr;
            r = made->QueryInterface(kPlatIidDsBuffer8, &out);
            made->Release();
            buffer = static_cast<PlatDsBuffer*>(out);
        }
        if (r != kPlatOk) {
            LogPrintfA(2, "DsDevice::CreateSound() failed %#x", u32(r));
            if (r == kPlatDsNoDriver)
                g.failed = 1;
            return nullptr;
        }
        // Without data the buffer is returned unfilled, for the caller to write through Lock and
        // Unlock.
        if (data) {
            void *p1 = nullptr, *p2 = nullptr;
            u32 n1 = 0, n2 = 0;
            r = buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0);
            if (r != kPlatOk) {
                LogPrintfA(2, "DsDev::CreateSound() lock failed %#x", u32(r));
                buffer->Release();
                return nullptr;
            }
            // Locking the whole buffer from offset 0 does not wrap, so the first region holds
            // everything and the second needs no copy.
            std::memcpy(p1, data, std::min(n1, bytes));
            r = buffer->Unlock(p1, n1, p2, n2);
            // The samples are already written, so a failed unlock is logged and the sound is still
            // returned.
            if (r != kPlatOk)
                LogPrintfA(0, "DsDev::CreateSound() unlock failed %#x", u32(r));
        }
        // Counted against the same limit as the hardware copies; Release takes it off again.
        if (hardware)
            ++g.hwCopies;
        return Snd(buffer);
    }

    // Interfaces go before the device that made them, and the library last, because their code
    // lives in it. Sounds handed out by CreateSound are not tracked here, so their holders must
    // release them first.
    void Shutdown() override {
        ReleaseInto(g.eaxHost);
        ReleaseInto(g.listenerProps);
        ReleaseInto(g.listener);
        ReleaseInto(g.primary);
        ReleaseInto(g.ds);
        PlatModuleFree(g.library);
        g.library = nullptr;
    }

    // Mode 0 accepts a hardware copy or nothing. Mode 1 tries hardware for 3D sounds and falls
    // back to a DirectSound duplicate; other modes go straight to the duplicate. A duplicate
    // shares the sample memory of its source, while a hardware copy has its own.
    SndDevSound* DuplicateSound(SndDevSound* sound) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        PlatDsBuffer* source = Buf(sound);
        PlatDsBufferCaps caps{sizeof(PlatDsBufferCaps), 0, 0, 0, 0};
        source->GetCaps(&caps);
        const u32 mode = SndGetHardwareMode();
        const bool tryHardware = mode == 0 || (mode == 1 && (caps.flags & kPlatDsbCtrl3d));
        if (tryHardware && g.hwCopies < g.maxHwCopies) {
            if (PlatDsBuffer* copy = HardwareCopy(source, caps))
                return Snd(copy);
        }
        if (mode == 0)
            return nullptr;
        PlatDsBuffer* dup = nullptr;
        PlatResult r = g.ds ? g.ds->DuplicateSoundBuffer(source, &dup) : kPlatFail;
        if (r != kPlatOk) {
            if (r == kPlatDsNoDriver)
                g.failed = 1;
            return nullptr;
        }
        void* out = nullptr;
        r = dup->QueryInterface(kPlatIidDsBuffer8, &out);
        // As in CreateSound, the older reference is dropped whether or not the newer interface was
        // obtained, so nothing leaks on failure.
        dup->Release();
        return r == kPlatOk ? Snd(static_cast<PlatDsBuffer*>(out)) : nullptr;
    }

    u32 HasFailed() override { return g.failed; }
    // Counts live hardware buffers, those from CreateSound included. Software duplicates are not
    // part of it.
    u32 DuplicateCount() override { return g.hwCopies; }
    const char* DeviceName() override { return g.deviceName; }
    // The level the probe found, which can be above the one in use: 5 here may go with 3 in
    // DsDeviceEaxInUse.
    u32 EaxLevel() override { return g.eaxDetected; }
    u32 Hw2dChannels() override { return g.hw2d; }
    u32 Hw3dChannels() override { return g.hw3d; }
    u32 GetPosition(SndDevSound* sound, u32* position) override {
        return Buf(sound)->GetCurrentPosition(position, nullptr) == kPlatOk ? 1 : 0;
    }
    u32 SpeakerCode() override { return g.speakerCode; }
    const char* VendorName() override { return g.vendorName; }

    // Ordinary failures return through InitFailed; the catch is for errors raised inside a driver
    // call, which can strike at any step of InitBody.
    u32 Init() override {
        try {
            return InitBody();
        } catch (const PlatDsRaised&) {
            LogPrintfA(2, "DirectSound initialization exception caught");
            StrPrintfA(g.failure, sizeof(g.failure), "an exception during start-up");
            // What the failure left behind cannot be trusted: forgotten,
            // not released.
            g.library = nullptr;
            g.ds = nullptr;
            g.primary = nullptr;
            g.listener = nullptr;
            g.listenerProps = nullptr;
            g.eaxHost = nullptr;
            return 0;
        }
    }

    // A lost buffer is restored and locked once more, with no further retry. After a restore the
    // old samples are gone, so the caller must not count on anything outside the range it writes.
    u32 Lock(SndDevSound* sound, u32 offset, u32 bytes, void** first, u32* firstBytes,
             void** second, u32* secondBytes) override {
        PlatDsBuffer* b = Buf(sound);
        PlatResult r = b->Lock(offset, bytes, first, firstBytes, second, secondBytes, 0);
        if (r == kPlatDsBufferLost) {
            b->Restore();
            r = b->Lock(offset, bytes, first, firstBytes, second, secondBytes, 0);
        }
        return r == kPlatOk ? 1 : 0;
    }

    // Volume, pan and frequency are set before the start so that the first samples already have
    // them. The 3D values are deferred and wait for the next commit in UpdateListener.
    void Play(const SndPlayRequest* request, const PlatWaveFormat* format,
              SndDevSound* sound) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        PlatDsBuffer* b = Buf(sound);
        SetVolume(sound, request->volumeMb);
        // Pan runs from -1 to 1 and DirectSound takes hundredths of a decibel up to 10000 either
        // way: 0.5 becomes 5000, toward the right.
        if (request->flags & SND_DEV_FLAG_PAN)
            b->SetPan(i32(request->pan * 10000.0f));
        // The ratio applies to the rate of the format: 22050 Hz at 1.5 plays at 33075 Hz.
        if (request->flags & SND_DEV_FLAG_FREQUENCY)
            b->SetFrequency(u32(float(format->samplesPerSec) * request->frequencyRatio));
        if (!g.failed && (request->flags & SND_DEV_FLAG_3D) && g.listener) {
            void* out = nullptr;
            if (b->QueryInterface(kPlatIidDs3dBuffer, &out) == kPlatOk) {
                auto* b3 = static_cast<PlatDs3dBuffer*>(out);
                // A request with its own scale of 200 gets, at the default factors, a minimum
                // distance of 30 and a maximum of 3000 units.
                float scale = (request->flags & SND_FLAG_OWN_SCALE) ? request->distanceScale
                                                                    : g.defaultScale;
                b3->SetMaxDistance(g.maxFactor * scale, kPlatDs3dDeferred);
                b3->SetMinDistance(g.minFactor * scale, kPlatDs3dDeferred);
                b3->SetPosition(request->position.x, request->position.y, request->position.z,
                                kPlatDs3dDeferred);
                b3->Release();
            }
        }
        PlatResult r = b->Play(0, 0, (request->flags & kLoopFlags) ? kPlatDsPlayLooping : 0);
        if (r == kPlatDsNoDriver)
            g.failed = 1;
    }

    // A failed status query reads as not playing, so a caller waiting for the end of a sound does
    // not wait forever on a dead device.
    u32 IsPlaying(SndDevSound* sound) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        u32 status = 0;
        PlatResult r = Buf(sound)->GetStatus(&status);
        if (r == kPlatDsNoDriver) {
            g.failed = 1;
            return 0;
        }
        return r == kPlatOk && (status & kPlatDsStatusPlaying) ? 1 : 0;
    }

    void Release(SndDevSound* sound) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        PlatDsBuffer* b = Buf(sound);
        // The flags must be read while the buffer still exists; after the Release below it may be
        // gone.
        PlatDsBufferCaps caps{sizeof(PlatDsBufferCaps), 0, 0, 0, 0};
        b->GetCaps(&caps);
        // The count drops with the last reference and not with each one. The test against 0
        // matters because Init resets the count while older hardware buffers may still be held,
        // and a decrement at 0 would wrap to 4294967295.
        if (b->Release() == 0 && (caps.flags & kPlatDsbHardware) && g.hwCopies > 0)
            --g.hwCopies;
    }

    // Read during Init, so a change has no effect on a device that is already running. The same
    // holds for the stereo flag below.
    void SetMaxEaxVersion(u32 version) override { g.maxEax = version; }
    // Checked at each DuplicateSound, so it works at once, but copies already above a lowered
    // limit are kept.
    void SetMaxHwVoices(u32 count) override { g.maxHwCopies = count; }
    void SetForceStereo(u32 flag) override { g.forceStereo = flag; }
    // The rolloff reaches an existing listener at once, or is applied by the next Init. The other
    // values are read when a sound starts, so sounds already playing keep their distances.
    void Set3dSettings(float rolloff, float minFactor, float maxFactor,
                       float defaultScale) override {
        g.rolloff = rolloff;
        g.minFactor = minFactor;
        g.maxFactor = maxFactor;
        g.defaultScale = defaultScale;
        if (g.listener)
            g.listener->SetRolloffFactor(rolloff, kPlatDs3dImmediate);
    }
    // Leaves commitFailures alone: after two raised commits, a single further one sets the failure
    // again.
    void Reset3dFailure() override { g.failed = 0; }
    // Play on a running buffer does not restart it; it replaces the looping flag, so the sound
    // runs to its end and stops.
    void EndLoop(SndDevSound* sound) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        Buf(sound)->Play(0, 0, 0);
    }
    void Update() override {}
    void SetFrequency(SndDevSound* sound, u32 hertz) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        Buf(sound)->SetFrequency(hertz);
    }

    // The commit at the end also applies the deferred values from Play and Set3dPosition, so
    // sounds should be placed before this call to be heard in the same step. The up vector is
    // fixed at negative z.
    void UpdateListener(const SndVec3* position, const SndVec3* forward) override {
        if (!g.listener)
            return;
        g.listener->SetPosition(position->x, position->y, position->z, kPlatDs3dDeferred);
        g.listener->SetOrientation(forward->x, forward->y, forward->z, 0.0f, 0.0f, -1.0f,
                                   kPlatDs3dDeferred);
        try {
            g.listener->CommitDeferredSettings();
        } catch (const PlatDsRaised&) {
            LogPrintfA(2, "DirectSound initialization exception caught");
            // One raised commit is tolerated. The second marks the device as failed, even if good
            // commits lie between them.
            if (++g.commitFailures >= 2) {
                g.failed = 1;
                LogPrintfA(2, "DsDevice::UpdateListener(): Unhandled exception in "
                              "CommitDeferredSettings().");
            }
        }
    }

    // Does nothing unless Init found a listener, a property set and a level in use. Level 2 takes
    // the shorter record; otherwise level 3 applies, as no other value is left.
    void SetEnvironment(const SndListenerEnv* env) override {
        if (!g.listener || !g.listenerProps || !g.eaxInUse)
            return;
        PlatResult r;
        if (g.eaxInUse == 2) {
            // The version 2 record has no place for the low-frequency values, the pan vectors,
            // echo or modulation, so those parts of env are dropped.
            Eax2Listener rec{env->room,         env->roomHf,      env->roomRolloff,
                             env->decayTime,    env->decayHfRatio, env->reflections,
                             env->reflectionsDelay, env->reverb,  env->reverbDelay,
                             0,                 7.5f,             env->diffusion,
                             env->airAbsorptionHf, kDecayHfLimit};
            r = g.listenerProps->Set(kPlatEax2Listener, kEaxAllParameters, nullptr, 0, &rec,
                                     sizeof rec);
        } else {
            Eax3Listener rec{};
            rec.environment = 0;
            rec.environmentSize = 7.5f;
            rec.diffusion = env->diffusion;
            rec.room = env->room;
            rec.roomHf = env->roomHf;
            rec.roomLf = env->roomLf;
            rec.decayTime = env->decayTime;
            rec.decayHfRatio = env->decayHfRatio;
            rec.decayLfRatio = env->decayLfRatio;
            rec.reflections = env->reflections;
            rec.reflectionsDelay = env->reflectionsDelay;
            std::memcpy(rec.reflectionsPan, env->reflectionsPan, sizeof rec.reflectionsPan);
            rec.reverb = env->reverb;
            rec.reverbDelay = env->reverbDelay;
            std::memcpy(rec.reverbPan, env->reverbPan, sizeof rec.reverbPan);
            rec.echoTime = env->echoTime;
            rec.echoDepth = env->echoDepth;
            rec.modulationTime = env->modulationTime;
            rec.modulationDepth = env->modulationDepth;
            rec.airAbsorptionHf = env->airAbsorptionHf;
            rec.hfReference = 5000.0f;
            rec.lfReference = 250.0f;
            rec.roomRolloff = env->roomRolloff;
            rec.flags = kDecayHfLimit;
            r = g.listenerProps->Set(kPlatEax3Listener, kEaxAllParameters, nullptr, 0, &rec,
                                     sizeof rec);
        }
        // One refused record turns reverb off until the next Init. With eaxInUse at 0,
        // SetVoiceEnvironment stops as well, so the driver is not asked again every time.
        if (r != kPlatOk) {
            ReleaseInto(g.listenerProps);
            ReleaseInto(g.eaxHost);
            g.eaxInUse = 0;
        }
    }

    void SetPan(SndDevSound* sound, float pan) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        Buf(sound)->SetPan(i32(pan * 10000.0f));
    }

    void Set3dPosition(SndDevSound* sound, const SndVec3* position) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        if (!g.listener)
            return;
        // Without 3D control on the buffer the query fails and the call has no effect.
        void* out = nullptr;
        if (Buf(sound)->QueryInterface(kPlatIidDs3dBuffer, &out) == kPlatOk) {
            auto* b3 = static_cast<PlatDs3dBuffer*>(out);
            b3->SetPosition(position->x, position->y, position->z, kPlatDs3dDeferred);
            b3->Release();
        }
    }

    // Unlike SetEnvironment, this ignores the result of Set: a refusal concerns one voice and
    // leaves reverb on for the others.
    void SetVoiceEnvironment(SndDevSound* sound, const SndVoiceEnv* env) override {
        if (!sound || !g.eaxInUse)
            return;
        PlatDsBuffer* b = Buf(sound);
        PlatDsBufferCaps caps{sizeof(PlatDsBufferCaps), 0, 0, 0, 0};
        // The buffer must have both 3D control and hardware mixing. Software voices are passed
        // over without a log line.
        if (b->GetCaps(&caps) != kPlatOk ||
            (caps.flags & (kPlatDsbCtrl3d | kPlatDsbHardware)) !=
                (kPlatDsbCtrl3d | kPlatDsbHardware))
            return;
        void* out = nullptr;
        if (b->QueryInterface(kPlatIidKsPropertySet, &out) != kPlatOk)
            return;
        auto* props = static_cast<PlatKsPropertySet*>(out);
        if (g.eaxInUse == 2) {
            // The exclusion pair is not carried over, since the version 2 record has no field for
            // it.
            Eax2Buffer rec{env->direct,      env->directHf,  env->room,
                           env->roomHf,      env->roomRolloff, env->obstruction,
                           env->obstructionLfRatio, env->occlusion, env->occlusionLfRatio,
                           0.5f,             0,              0.0f,
                           kBufferAutoFlags};
            props->Set(kPlatEax2Buffer, kEaxAllParameters, nullptr, 0, &rec, sizeof rec);
        } else {
            Eax3Buffer rec{env->direct,      env->directHf,  env->room,
                           env->roomHf,      env->obstruction, env->obstructionLfRatio,
                           env->occlusion,   env->occlusionLfRatio, 1.5f,
                           1.0f,             env->exclusion, env->exclusionLfRatio,
                           0,                0.0f,           0.0f,
                           0.0f,             1.0f,           kBufferAutoFlags};
            props->Set(kPlatEax3Buffer, kEaxAllParameters, nullptr, 0, &rec, sizeof rec);
        }
        // The interface holds a reference to the buffer. Kept, it would stop the count in Release
        // from reaching 0, and hwCopies would never come down.
        props->Release();
    }

    // Works in hundredths of a decibel, where 0 is full volume and positive values are not
    // allowed. DirectSound ends at -10000, so -12000 is raised to that.
    void SetVolume(SndDevSound* sound, i32 millibels) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        ASSERT_MSG(millibels <= 0, "DsDev");
        Buf(sound)->SetVolume(std::max(millibels, -10000));
    }

    // Takes back the pointers that Lock returned; the two sizes say how much of each region was
    // written.
    void Unlock(SndDevSound* sound, void* first, u32 firstBytes, void* second,
                u32 secondBytes) override {
        ASSERT_MSG(sound != nullptr, "DsDev");
        Buf(sound)->Unlock(first, firstBytes, second, secondBytes);
    }

private:
    // Builds a second buffer in hardware and copies the samples across. Null means no copy was
    // made, and DuplicateSound then decides by mode whether a software duplicate will do.
    static PlatDsBuffer* HardwareCopy(PlatDsBuffer* source, const PlatDsBufferCaps& caps) {
        if (!g.ds)
            return nullptr;
        PlatWaveFormat format{};
        u32 written = 0;
        if (source->GetFormat(&format, sizeof format, &written) != kPlatOk)
            return nullptr;
        // Control flags are kept from the source, so the copy supports the same pan, frequency or
        // 3D calls; just the place of mixing changes.
        u32 flags = (caps.flags & ~kPlatDsbSoftware) | kPlatDsbHardware;
        PlatDsBufferDesc d{g.descSize, flags, caps.bufferBytes, 0, &format, kAlgNone};
        PlatDsBuffer* copy = nullptr;
        if (g.ds->CreateSoundBuffer(&d, &copy, nullptr) != kPlatOk)
            return nullptr;
        void *d1 = nullptr, *d2 = nullptr, *s1 = nullptr, *s2 = nullptr;
        u32 dn1 = 0, dn2 = 0, sn1 = 0, sn2 = 0;
        PlatResult r = copy->Lock(0, caps.bufferBytes, &d1, &dn1, &d2, &dn2, 0);
        // Both buffers must be locked for the copy. If the source refuses, the new buffer is
        // unlocked before it is released.
        if (r == kPlatOk) {
            r = source->Lock(0, caps.bufferBytes, &s1, &sn1, &s2, &sn2, 0);
            if (r != kPlatOk)
                copy->Unlock(d1, dn1, d2, dn2);
        }
        if (r != kPlatOk) {
            LogPrintfA(0, "DsDev::DsLock() failed %#x", u32(r));
            copy->Release();
            return nullptr;
        }
        std::memcpy(d1, s1, std::min(dn1, sn1));
        if (PlatResult u = copy->Unlock(d1, dn1, d2, dn2); u != kPlatOk)
            LogPrintfA(0, "DsUnlock failed %#x", u32(u));
        if (PlatResult u = source->Unlock(s1, sn1, s2, sn2); u != kPlatOk)
            LogPrintfA(0, "DsUnlock failed %#x", u32(u));
        // Counted after the last point of failure, so an abandoned copy does not use up the limit.
        ++g.hwCopies;
        return copy;
    }
};

DsDevice s_device;

}  // namespace

SndDevice* DsDeviceGet() {
    return &s_device;
}

// Empty after an Init without failure. The pointer leads to the module's own text, which the next
// Init overwrites.
const char* DsDeviceFailure() {
    return g.failure;
}

// Restores settings, names and failure marks to their starting values. Interfaces, probe results
// and hwCopies are untouched, so this does not replace Shutdown.
void DsDeviceTestReset() {
    g.reportDone = false;
    g.failure[0] = 0;
    CopyName(g.deviceName, "Unknown Device");
    CopyName(g.vendorName, "Unknown Vendor");
    g.maxEax = 5;
    g.maxHwCopies = 256;
    g.forceStereo = 0;
    g.rolloff = 1.0f;
    g.minFactor = 0.15f;
    g.maxFactor = 15.0f;
    g.defaultScale = 600.0f;
    g.failed = 0;
    g.commitFailures = 0;
}

u32 DsDeviceCommitFailures() {
    return g.commitFailures;
}

// 0, 2 or 3; it falls to 0 when the driver refuses an environment.
u32 DsDeviceEaxInUse() {
    return g.eaxInUse;
}

// A null sink brings back the crash report as the target.
void DsDeviceSetReportSink(DsReportSink sink) {
    s_report = sink ? sink : CrashReportAddText;
}
