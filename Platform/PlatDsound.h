#pragma once
// A secondary-buffer sound device over the audio core, shaped like the
// platform's DirectSound 8 calls: every buffer is mixed in software into one
// core stream at the primary buffer's format (44100 Hz, 16-bit stereo unless
// set). The "dsound.dll" and "dsound3d.dll" tables of PlatModule name the
// entry points below.
//
// 3D is rendered in software: inverse-distance rolloff between the minimum
// and maximum distance, a cone attenuation and a constant-power pan by the
// azimuth from the listener. Velocities and the Doppler factor are kept and
// answered but do not change the sound.
//
// By default the device has no hardware buffers and no property sets. Tests
// can offer hardware buffers and the reverb property sets, make chosen calls
// fail, and lose buffers (PlatDsTest* below).
#include "Platform/PlatCom.h"
#include "Platform/PlatWaveFormat.h"
#include "Platform/PlatWindow.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

constexpr PlatResult kPlatDsAllocated = int32_t(0x8878000Au);
constexpr PlatResult kPlatDsControlUnavailable = int32_t(0x8878001Eu);
constexpr PlatResult kPlatDsInvalidCall = int32_t(0x88780032u);
constexpr PlatResult kPlatDsPriorityNeeded = int32_t(0x88780046u);
constexpr PlatResult kPlatDsBadFormat = int32_t(0x88780064u);
constexpr PlatResult kPlatDsNoDriver = int32_t(0x88780078u);
constexpr PlatResult kPlatDsBufferLost = int32_t(0x88780096u);
constexpr PlatResult kPlatDsUnsupported = kPlatNotImplemented;

// Buffer description and caps flags.
constexpr uint32_t kPlatDsbPrimary = 0x1;
constexpr uint32_t kPlatDsbStatic = 0x2;
constexpr uint32_t kPlatDsbHardware = 0x4;
constexpr uint32_t kPlatDsbSoftware = 0x8;
constexpr uint32_t kPlatDsbCtrl3d = 0x10;
constexpr uint32_t kPlatDsbCtrlFrequency = 0x20;
constexpr uint32_t kPlatDsbCtrlPan = 0x40;
constexpr uint32_t kPlatDsbCtrlVolume = 0x80;
constexpr uint32_t kPlatDsbCtrlNotify = 0x100;
constexpr uint32_t kPlatDsbGlobalFocus = 0x8000;
constexpr uint32_t kPlatDsbExactPosition = 0x10000;
constexpr uint32_t kPlatDsbMuteAtMaxDistance = 0x20000;

// Status, play and lock flags.
constexpr uint32_t kPlatDsStatusPlaying = 0x1;
constexpr uint32_t kPlatDsStatusLost = 0x2;
constexpr uint32_t kPlatDsStatusLooping = 0x4;
constexpr uint32_t kPlatDsStatusHardware = 0x8;
constexpr uint32_t kPlatDsStatusSoftware = 0x10;
constexpr uint32_t kPlatDsPlayLooping = 0x1;
constexpr uint32_t kPlatDsLockFromWriteCursor = 0x1;
constexpr uint32_t kPlatDsLockEntireBuffer = 0x2;

constexpr uint32_t kPlatDsLevelNormal = 1, kPlatDsLevelPriority = 2, kPlatDsLevelExclusive = 3,
                   kPlatDsLevelWritePrimary = 4;
constexpr uint32_t kPlatDsSpeakerMono = 1, kPlatDsSpeakerQuad = 3, kPlatDsSpeakerStereo = 4,
                   kPlatDsSpeakerSurround = 5, kPlatDsSpeaker51 = 6, kPlatDsSpeaker71 = 7;

constexpr int32_t kPlatDsVolumeMin = -10000, kPlatDsVolumeMax = 0;
constexpr int32_t kPlatDsPanLeft = -10000, kPlatDsPanRight = 10000;
constexpr uint32_t kPlatDsFrequencyMin = 100, kPlatDsFrequencyMax = 200000;
constexpr uint32_t kPlatDsBufferMin = 4, kPlatDsBufferMax = 0x0FFFFFFF;

constexpr uint32_t kPlatDs3dImmediate = 0, kPlatDs3dDeferred = 1;
constexpr uint32_t kPlatDs3dModeNormal = 0, kPlatDs3dModeHeadRelative = 1,
                   kPlatDs3dModeDisable = 2;

// Property-set support bits.
constexpr uint32_t kPlatKsSupportGet = 1, kPlatKsSupportSet = 2;

// The sizes callers write into the size fields: the full buffer description
// and the older one without the 3D algorithm.
constexpr uint32_t kPlatDsBufferDescSize = 36, kPlatDsBufferDescSizeOld = 20;
constexpr uint32_t kPlatDsCaptureDescSize = 36, kPlatDsCaptureDescSizeOld = 20;

struct PlatDsBufferDesc {
    uint32_t size;  // kPlatDsBufferDescSize or kPlatDsBufferDescSizeOld
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const PlatWaveFormat* format;  // null for the primary buffer
    PlatGuid algorithm3d;          // read only with the full size; every algorithm renders alike
};

struct PlatDsCaps {
    uint32_t size;  // 96
    uint32_t flags;
    uint32_t minSecondaryRate;
    uint32_t maxSecondaryRate;
    uint32_t primaryBuffers;
    uint32_t maxHwMixingAll, maxHwMixingStatic, maxHwMixingStreaming;
    uint32_t freeHwMixingAll, freeHwMixingStatic, freeHwMixingStreaming;
    uint32_t maxHw3dAll, maxHw3dStatic, maxHw3dStreaming;
    uint32_t freeHw3dAll, freeHw3dStatic, freeHw3dStreaming;
    uint32_t totalHwMemBytes, freeHwMemBytes, maxContigFreeHwMemBytes;
    uint32_t unlockTransferRate;
    uint32_t playCpuOverhead;
    uint32_t reserved1, reserved2;
};
static_assert(sizeof(PlatDsCaps) == 96, "device caps record");

struct PlatDsBufferCaps {
    uint32_t size;  // 20
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t unlockTransferRate;
    uint32_t playCpuOverhead;
};
static_assert(sizeof(PlatDsBufferCaps) == 20, "buffer caps record");

struct PlatDsCaptureDesc {
    uint32_t size;  // kPlatDsCaptureDescSize or kPlatDsCaptureDescSizeOld
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const PlatWaveFormat* format;
};

struct PlatDsCaptureCaps {
    uint32_t size;  // 16
    uint32_t flags;
    uint32_t formats;
    uint32_t channels;
};
static_assert(sizeof(PlatDsCaptureCaps) == 16, "capture caps record");

struct PlatDsCaptureBufferCaps {
    uint32_t size;  // 16
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
};
static_assert(sizeof(PlatDsCaptureBufferCaps) == 16, "capture buffer caps record");

constexpr uint32_t kPlatDscStatusCapturing = 0x1, kPlatDscStatusLooping = 0x2;
constexpr uint32_t kPlatDscStartLooping = 0x1;
constexpr uint32_t kPlatDscLockEntireBuffer = 0x1;

extern const PlatGuid kPlatIidDsDevice;   // also answers the plain device id
extern const PlatGuid kPlatIidDsDevice8;
extern const PlatGuid kPlatIidDsBuffer;   // also answers the version-8 buffer id
extern const PlatGuid kPlatIidDsBuffer8;
extern const PlatGuid kPlatIidDs3dBuffer;
extern const PlatGuid kPlatIidDs3dListener;
extern const PlatGuid kPlatIidKsPropertySet;
extern const PlatGuid kPlatIidDsCapture;
extern const PlatGuid kPlatIidDsCaptureBuffer;

extern const PlatGuid kPlatDsDefaultPlayback;
extern const PlatGuid kPlatDsDefaultCapture;
extern const PlatGuid kPlatDsDefaultVoicePlayback;
extern const PlatGuid kPlatDsDefaultVoiceCapture;
extern const PlatGuid kPlatDsPlaybackDevice;  // the one playback device (the sink)
extern const PlatGuid kPlatDsCaptureDevice;   // the one capture device (the source)
extern const PlatGuid kPlatDs3dAlgDefault;
extern const PlatGuid kPlatDs3dAlgNoVirtualization;
extern const PlatGuid kPlatDs3dAlgHrtfFull;
extern const PlatGuid kPlatDs3dAlgHrtfLight;

// The reverb property sets the test variant offers.
extern const PlatGuid kPlatEax2Listener, kPlatEax2Buffer;
extern const PlatGuid kPlatEax3Listener, kPlatEax3Buffer;
extern const PlatGuid kPlatEax4Context, kPlatEax4Source;
extern const PlatGuid kPlatEax4Slot[4];
extern const PlatGuid kPlatEax5Context, kPlatEax5Source;
extern const PlatGuid kPlatEax5Slot[4];

struct PlatDsVector {
    float x, y, z;
};

class PlatDs3dListener : public PlatUnknown {
  public:
    virtual PlatResult SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual PlatResult SetVelocity(float x, float y, float z, uint32_t apply) = 0;
    // Front and top must be non-zero and not parallel.
    virtual PlatResult SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz,
                                      uint32_t apply) = 0;
    virtual PlatResult SetDistanceFactor(float factor, uint32_t apply) = 0;  // > 0
    virtual PlatResult SetRolloffFactor(float factor, uint32_t apply) = 0;   // 0..10
    virtual PlatResult SetDopplerFactor(float factor, uint32_t apply) = 0;   // 0..10
    virtual PlatResult GetPosition(PlatDsVector* position) = 0;
    virtual PlatResult GetOrientation(PlatDsVector* front, PlatDsVector* top) = 0;
    virtual PlatResult GetDistanceFactor(float* factor) = 0;
    virtual PlatResult GetRolloffFactor(float* factor) = 0;
    // Applies every deferred listener and buffer setting of the device.
    virtual PlatResult CommitDeferredSettings() = 0;
};

class PlatDs3dBuffer : public PlatUnknown {
  public:
    virtual PlatResult SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual PlatResult SetVelocity(float x, float y, float z, uint32_t apply) = 0;
    virtual PlatResult SetMinDistance(float distance, uint32_t apply) = 0;  // > 0
    virtual PlatResult SetMaxDistance(float distance, uint32_t apply) = 0;  // > 0
    virtual PlatResult SetConeAngles(uint32_t inside, uint32_t outside, uint32_t apply) = 0;
    virtual PlatResult SetConeOrientation(float x, float y, float z, uint32_t apply) = 0;
    virtual PlatResult SetConeOutsideVolume(int32_t millibels, uint32_t apply) = 0;
    virtual PlatResult SetMode(uint32_t mode, uint32_t apply) = 0;
    virtual PlatResult GetPosition(PlatDsVector* position) = 0;
    virtual PlatResult GetMinDistance(float* distance) = 0;
    virtual PlatResult GetMaxDistance(float* distance) = 0;
    virtual PlatResult GetMode(uint32_t* mode) = 0;
};

class PlatKsPropertySet : public PlatUnknown {
  public:
    virtual PlatResult Get(const PlatGuid& set, uint32_t id, void* instance,
                           uint32_t instanceBytes, void* data, uint32_t dataBytes,
                           uint32_t* returned) = 0;
    virtual PlatResult Set(const PlatGuid& set, uint32_t id, void* instance,
                           uint32_t instanceBytes, const void* data, uint32_t dataBytes) = 0;
    virtual PlatResult QuerySupport(const PlatGuid& set, uint32_t id, uint32_t* support) = 0;
};

// A secondary or primary buffer. The 3D interface (buffers made with 3D
// control), the listener (a primary buffer made with 3D control) and the
// property set are asked for with QueryInterface.
class PlatDsBuffer : public PlatUnknown {
  public:
    virtual PlatResult GetCaps(PlatDsBufferCaps* caps) = 0;
    // Play: the next byte the mixer reads; write: the first byte safe to write.
    virtual PlatResult GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    // With a null format, *written gets the size needed.
    virtual PlatResult GetFormat(PlatWaveFormat* format, uint32_t size, uint32_t* written) = 0;
    virtual PlatResult GetVolume(int32_t* millibels) = 0;
    virtual PlatResult GetPan(int32_t* millibels) = 0;
    virtual PlatResult GetFrequency(uint32_t* hertz) = 0;
    virtual PlatResult GetStatus(uint32_t* status) = 0;
    virtual PlatResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                            void** second, uint32_t* secondBytes, uint32_t flags) = 0;
    virtual PlatResult Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual PlatResult SetCurrentPosition(uint32_t offset) = 0;
    // Primary buffer only, at priority level or above.
    virtual PlatResult SetFormat(const PlatWaveFormat* format) = 0;
    virtual PlatResult SetVolume(int32_t millibels) = 0;
    virtual PlatResult SetPan(int32_t millibels) = 0;
    virtual PlatResult SetFrequency(uint32_t hertz) = 0;  // 0: the format's rate
    virtual PlatResult Stop() = 0;
    virtual PlatResult Unlock(void* first, uint32_t firstBytes, void* second,
                              uint32_t secondBytes) = 0;
    virtual PlatResult Restore() = 0;
};

class PlatDsDevice : public PlatUnknown {
  public:
    virtual PlatResult CreateSoundBuffer(const PlatDsBufferDesc* desc, PlatDsBuffer** buffer,
                                         PlatUnknown* outer) = 0;
    virtual PlatResult GetCaps(PlatDsCaps* caps) = 0;
    // The duplicate shares the data and starts stopped at 0 with the
    // source's volume, pan and frequency.
    virtual PlatResult DuplicateSoundBuffer(PlatDsBuffer* source, PlatDsBuffer** duplicate) = 0;
    // A live window or PlatDsDesktopWindow().
    virtual PlatResult SetCooperativeLevel(PlatWnd window, uint32_t level) = 0;
    virtual PlatResult Compact() = 0;
    virtual PlatResult GetSpeakerConfig(uint32_t* config) = 0;
    virtual PlatResult SetSpeakerConfig(uint32_t config) = 0;
};

class PlatDsCaptureBuffer : public PlatUnknown {
  public:
    virtual PlatResult GetCaps(PlatDsCaptureBufferCaps* caps) = 0;
    // Capture: where the next captured byte goes; read: all bytes before it
    // may be read.
    virtual PlatResult GetCurrentPosition(uint32_t* capture, uint32_t* read) = 0;
    virtual PlatResult GetFormat(PlatWaveFormat* format, uint32_t size, uint32_t* written) = 0;
    virtual PlatResult GetStatus(uint32_t* status) = 0;
    virtual PlatResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                            void** second, uint32_t* secondBytes, uint32_t flags) = 0;
    virtual PlatResult Start(uint32_t flags) = 0;
    virtual PlatResult Stop() = 0;
    virtual PlatResult Unlock(void* first, uint32_t firstBytes, void* second,
                              uint32_t secondBytes) = 0;
};

class PlatDsCapture : public PlatUnknown {
  public:
    virtual PlatResult CreateCaptureBuffer(const PlatDsCaptureDesc* desc,
                                           PlatDsCaptureBuffer** buffer, PlatUnknown* outer) = 0;
    virtual PlatResult GetCaps(PlatDsCaptureCaps* caps) = 0;
};

// Entry points. A null device id or a default id names the one device.
// Enumeration callbacks answer non-zero to go on.
using PlatDsEnumProc = int32_t (*)(const PlatGuid* device, const char* description,
                                   const char* module, void* context);
PlatResult PlatDsCreate8(const PlatGuid* device, PlatDsDevice** out, PlatUnknown* outer);
PlatResult PlatDsCreate(const PlatGuid* device, PlatDsDevice** out, PlatUnknown* outer);
PlatResult PlatDsEnumerate(PlatDsEnumProc proc, void* context);
PlatResult PlatDsCaptureCreate8(const PlatGuid* device, PlatDsCapture** out, PlatUnknown* outer);
PlatResult PlatDsCaptureCreate(const PlatGuid* device, PlatDsCapture** out, PlatUnknown* outer);
PlatResult PlatDsCaptureEnumerate(PlatDsEnumProc proc, void* context);
// The device a default id stands for; any other id is answered as itself.
PlatResult PlatDsGetDeviceId(const PlatGuid* source, PlatGuid* device);

// The module name the enumeration gives for both devices.
constexpr const char* kPlatDsDriverModule = "tlmixer.sys";
// The handle the desktop window answers with; good for cooperative levels.
PlatWnd PlatDsDesktopWindow();

// The system folder: a private folder of this user holding a "d3d9.dll"
// marker and drivers\<the driver module>; created on first use.
std::string PlatSystemFolder();

// Version information of a file. Only the driver module in the system
// folder's drivers folder has any (separators '\\' or '/'); other files
// answer false.
struct PlatFileVersion {
    uint32_t versionMs, versionLs;
    uint16_t language, codePage;  // the one translation, 0x409 and 1200
    std::string companyName;
};
bool PlatFileVersionGet(const std::string& path, PlatFileVersion* version);

// Test switches. None reach outside the process.
// Hardware buffers offered of each kind (2D and 3D) and the reverb property
// sets (versions 2 to 5); every property write is recorded.
void PlatDsTestSetHardware(uint32_t buffersPerKind, bool reverbSets);
struct PlatDsPropertyWrite {
    PlatGuid set;
    uint32_t id;
    std::vector<uint8_t> bytes;
};
std::vector<PlatDsPropertyWrite> PlatDsTestPropertyWrites();

enum class PlatDsCall : uint8_t {
    Create,
    CooperativeLevel,
    CreateBuffer,
    Duplicate,
    Play,
    Lock,
    Status,
    SetFormat,
    Commit,
    PropertySet,
    CaptureCreate,
    Count,
};
// A thrown fault: what a raised failure of the platform turns into here.
struct PlatDsRaised : std::exception {
    const char* what() const noexcept override { return "sound device raised a failure"; }
};
// The call answers `result` (kPlatDsNoDriver, kPlatInvalidArg, ...) until
// cleared with kPlatOk; `raise` makes it throw PlatDsRaised instead.
void PlatDsTestSetFault(PlatDsCall call, PlatResult result, bool raise = false);
// Marks every live secondary buffer lost: it stops, and Play and Lock
// answer kPlatDsBufferLost until Restore.
void PlatDsTestLoseBuffers();
// Back to the defaults: software only, no faults, no recorded writes.
void PlatDsTestReset();
