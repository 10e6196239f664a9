/*
 * Plays and records sound behind COM-style DirectSound interfaces, mixing in software and using
 * PlatAudio streams for real output and input. One process-wide Mixer, guarded by its mutex, holds
 * the list of buffers, the 3D listener, the output format and the test switches; the first Device
 * opens the playback stream and the last one closes it. Each Buffer registers itself with the
 * mixer, and the stream's Pull callback resamples, places and sums the audible ones. Capture
 * stands apart: a CaptureBuffer owns its stream, whose Push callback fills a ring under a mutex of
 * its own. Both callbacks take a lock that is not recursive, so streams are opened, started,
 * stopped and closed with no lock held.
 */
#include "Platform/PlatDsound.h"

#include "Platform/PlatAudio.h"
#include "Platform/PlatAudioInternal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

const PlatGuid kPlatIidDsDevice = {0x7A1D0001, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 0, 1}};
const PlatGuid kPlatIidDsDevice8 = {0x7A1D0002, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 0, 2}};
const PlatGuid kPlatIidDsBuffer = {0x7A1D0003, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 0, 3}};
const PlatGuid kPlatIidDsBuffer8 = {0x7A1D0004, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 0, 4}};
const PlatGuid kPlatIidDs3dBuffer = {0x7A1D0005, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 0, 5}};
const PlatGuid kPlatIidDs3dListener = {0x7A1D0006, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 0, 6}};
const PlatGuid kPlatIidKsPropertySet = {0x7A1D0007, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 0, 7}};
const PlatGuid kPlatIidDsCapture = {0x7A1D0008, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 0, 8}};
const PlatGuid kPlatIidDsCaptureBuffer = {0x7A1D0009, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 0, 9}};

const PlatGuid kPlatDsDefaultPlayback = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
const PlatGuid kPlatDsDefaultCapture = {0xDEF00001, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
const PlatGuid kPlatDsDefaultVoicePlayback = {0xDEF00002, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
const PlatGuid kPlatDsDefaultVoiceCapture = {0xDEF00003, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
// The two concrete device ids: the enumerators hand them out, PlatDsGetDeviceId resolves the
// default ids to them, and the create functions accept the one of their own direction.
const PlatGuid kPlatDsPlaybackDevice = {0x7A1D0100, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 1, 0}};
const PlatGuid kPlatDsCaptureDevice = {0x7A1D0101, 0x51D0, 0x4A10, {0x9E, 0x02, 0, 0, 0, 0, 1, 1}};
const PlatGuid kPlatDs3dAlgDefault = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const PlatGuid kPlatDs3dAlgNoVirtualization = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const PlatGuid kPlatDs3dAlgHrtfFull = {0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const PlatGuid kPlatDs3dAlgHrtfLight = {0xC2413342, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

const PlatGuid kPlatEax2Listener = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const PlatGuid kPlatEax2Buffer = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
const PlatGuid kPlatEax3Listener = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const PlatGuid kPlatEax3Buffer = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const PlatGuid kPlatEax4Context = {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}};
const PlatGuid kPlatEax4Source = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
// IsReverbSet walks this array and kPlatEax5Slot with one index, so the two must keep the same
// length.
const PlatGuid kPlatEax4Slot[4] = {
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}},
};
const PlatGuid kPlatEax5Context = {0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}};
const PlatGuid kPlatEax5Source = {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}};
const PlatGuid kPlatEax5Slot[4] = {
    {0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
    {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
    {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
    {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}},
};

namespace {

// A handle that stands for the desktop: PlatDsDesktopWindow gives it out and SetCooperativeLevel
// accepts it without asking PlatWindowExists.
constexpr PlatWnd kDesktopWindow = 0xFFFF0010u;
constexpr uint32_t kCapsFlags = 0xF1F;  // mono, stereo, 8 and 16 bits, any rate

// Placement of one 3D buffer. The cone angles are full openings in degrees, so 360 for both means
// no cone, and volumes are in hundredths of a decibel. A Buffer keeps two of these, the live one
// that Gains reads and the pending one that the setters write and the getters report.
struct Params3d {
    PlatDsVector position{0, 0, 0};
    PlatDsVector velocity{0, 0, 0};
    float minDistance = 1.0f;
    float maxDistance = 1.0e9f;
    uint32_t insideAngle = 360, outsideAngle = 360;
    PlatDsVector coneOrientation{0, 0, 1};
    int32_t coneOutsideVolume = 0;
    uint32_t mode = kPlatDs3dModeNormal;
};

// Listener state shared by the whole process, kept in the mixer as a live and a pending copy. The
// defaults look along +z with +y up, which puts +x on the right in Gains.
struct ListenerParams {
    PlatDsVector position{0, 0, 0};
    PlatDsVector velocity{0, 0, 0};
    PlatDsVector front{0, 0, 1};
    PlatDsVector top{0, 1, 0};
    float distanceFactor = 1.0f;
    float rolloffFactor = 1.0f;
    float dopplerFactor = 1.0f;
};

// Matches the set alone, not the property id within it. Whether a recognised set is offered at all
// is decided by Properties::Offered.
bool IsReverbSet(const PlatGuid& g) {
    for (const PlatGuid* s : {&kPlatEax2Listener, &kPlatEax2Buffer, &kPlatEax3Listener,
                              &kPlatEax3Buffer, &kPlatEax4Context, &kPlatEax4Source,
                              &kPlatEax5Context, &kPlatEax5Source})
        if (g == *s)
            return true;
    for (int i = 0; i < 4; ++i)
        if (g == kPlatEax4Slot[i] || g == kPlatEax5Slot[i])
            return true;
    return false;
}

// Hundredths of a decibel to a linear factor: -2000 gives 10^-1 = 0.1, -600 gives about 0.5. Zero
// skips the power function, as it is the usual case and must be exactly 1.
float Gain(int32_t millibels) { return millibels == 0 ? 1.0f : std::pow(10.0f, millibels / 2000.0f); }

PlatDsVector Sub(PlatDsVector a, PlatDsVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(PlatDsVector a, PlatDsVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(PlatDsVector a) { return std::sqrt(Dot(a, a)); }
// The order of the operands sets the sign: Cross(top, front) with top +y and front +z gives +x,
// the listener's right.
PlatDsVector Cross(PlatDsVector a, PlatDsVector b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Checked before a vector is stored, because a NaN or an infinity in a position would run through
// Gains into the sum of all buffers.
bool Finite(PlatDsVector v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class Buffer;

// The samples and their description, held by shared_ptr so that a duplicate plays the same memory
// as its source. MakeData keeps bytes.size() equal to frames * block with at least one frame,
// which the modulo operations and the "frames - 1" in Buffer rely on.
struct SoundData {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> wave;  // the format record as given
    PlatAudioFormat format;
    uint32_t block = 0;
    uint32_t frames = 0;
};

// The state shared by the API calls and the stream's callback. The mutex guards the members as
// well as the playing state inside each registered Buffer, so one lock gives Pull a consistent
// picture of a whole block.
struct Mixer {
    std::mutex mutex;
    // Not owning: a Buffer adds itself when constructed and takes itself out when destroyed, both
    // under the lock.
    std::vector<Buffer*> buffers;
    ListenerParams listener, listenerPending;
    // Format of the mix as sent to the stream. SetFormat narrows it to one or two channels of U8
    // or S16, the cases that Pull writes.
    PlatAudioFormat primary{44100, 2, PlatSampleType::S16};
    PlatAudioStream* stream = nullptr;
    // Counts successful Attach calls not yet matched by a destroyed Device; the step from 0 to 1
    // opens the stream and the step back to 0 closes it.
    uint32_t devices = 0;
    // Hardware slots taken by living buffers, counted apart for plain and 3D ones, each against
    // hwPerKind.
    uint32_t hwUsed2d = 0, hwUsed3d = 0;
    int32_t masterVolume = 0;
    uint32_t speakerConfig = 0;  // 0: from the sink
    // Stereo float scratch for Pull, kept between calls so that its storage is reused.
    std::vector<float> mix;
    // Test switches.
    uint32_t hwPerKind = 0;
    bool reverbSets = false;
    // Both arrays are indexed by the PlatDsCall value. An entry stays in force for each later call
    // until it is set again or reset.
    PlatResult faults[size_t(PlatDsCall::Count)] = {};
    bool raises[size_t(PlatDsCall::Count)] = {};
    std::vector<PlatDsPropertyWrite> writes;
};

Mixer& M() {
    // A function-local static is built on first use, and the language makes that first use safe
    // between threads.
    static Mixer mixer;
    return mixer;
}

// Must be called without the mixer lock held: it may throw.
PlatResult Fault(PlatDsCall call) {
    Mixer& m = M();
    PlatResult r;
    bool raise;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        r = m.faults[size_t(call)];
        raise = m.raises[size_t(call)];
    }
    // Thrown after the lock's scope has ended. A raise takes precedence over the result stored for
    // the same call.
    if (raise)
        throw PlatDsRaised();
    return r;
}

void Pull(void* user, uint8_t* out, uint32_t frames);

// False, with the sink's reason logged, when there is nothing to play into:
// buffers that answered as if playing would never advance.
bool OpenStream() {
    Mixer& m = M();
    PlatAudioFormat f;
    {
        // The format is copied out so that the lock is free while the stream opens; Pull takes the
        // same lock and may run as soon as the stream exists.
        std::lock_guard<std::mutex> lock(m.mutex);
        f = m.primary;
    }
    std::string error;
    PlatAudioStream* s = PlatAudioOpenPlayback(f, Pull, &m, &error);
    if (!s) {
        plataudio::Log("DirectSound: no playback device: " + error);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        // Stored before the start, so CloseStream can find the stream from the moment it runs.
        m.stream = s;
    }
    PlatAudioStart(s);
    return true;
}

void CloseStream() {
    Mixer& m = M();
    PlatAudioStream* s;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        s = m.stream;
        // Taking the pointer out under the lock means that no second CloseStream can pick up the
        // same stream. The close itself comes after the lock is released, since a Pull still
        // running needs that lock to finish.
        m.stream = nullptr;
    }
    PlatAudioClose(s);
}

class Device;

// ---------------------------------------------------------------- buffers

// An interface of a buffer handed out apart from it: queries and the
// reference count are the buffer's.
template <class Interface>
class TearOff : public Interface {
  public:
    // The owner is not counted here. The tear-offs are members of their Buffer, so they live
    // exactly as long as it does, and a reference taken on one of them keeps the Buffer alive.
    explicit TearOff(PlatUnknown* owner) : owner_(owner) {}
    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        return owner_->QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return owner_->AddRef(); }
    uint32_t Release() override { return owner_->Release(); }

  private:
    PlatUnknown* owner_;
};

// A sound buffer, either the primary one, which has no samples and stands for the mix itself, or a
// secondary one with samples to play. Its 3D, listener and property interfaces are members handed
// out by QueryInterface.
class Buffer final : public PlatComObject<PlatDsBuffer> {
  public:
    // Checks the arguments, then passes each change as a small function to Buffer::Set3d, which
    // decides whether it goes to the pending copy alone or to the live one too. A refused value
    // changes neither copy.
    class Spatial final : public TearOff<PlatDs3dBuffer> {
      public:
        explicit Spatial(Buffer* b) : TearOff(b), b_(b) {}
        PlatResult SetPosition(float x, float y, float z, uint32_t apply) override {
            PlatDsVector v{x, y, z};
            if (!Finite(v))
                return kPlatInvalidArg;
            return b_->Set3d(apply, [&](Params3d& p) { p.position = v; });
        }
        PlatResult SetVelocity(float x, float y, float z, uint32_t apply) override {
            PlatDsVector v{x, y, z};
            if (!Finite(v))
                return kPlatInvalidArg;
            return b_->Set3d(apply, [&](Params3d& p) { p.velocity = v; });
        }
        PlatResult SetMinDistance(float d, uint32_t apply) override {
            // Written as a negated comparison because a NaN fails every comparison and so is
            // refused here as well. Gains divides by an expression built on the minimum distance,
            // so it has to stay above zero.
            if (!(d > 0) || !std::isfinite(d))
                return kPlatInvalidArg;
            return b_->Set3d(apply, [&](Params3d& p) { p.minDistance = d; });
        }
        PlatResult SetMaxDistance(float d, uint32_t apply) override {
            if (!(d > 0) || !std::isfinite(d))
                return kPlatInvalidArg;
            return b_->Set3d(apply, [&](Params3d& p) { p.maxDistance = d; });
        }
        PlatResult SetConeAngles(uint32_t inside, uint32_t outside, uint32_t apply) override {
            // With the outside angle never below the inside one, the subtraction in Gains cannot
            // wrap around.
            if (inside > 360 || outside > 360 || inside > outside)
                return kPlatInvalidArg;
            return b_->Set3d(apply, [&](Params3d& p) {
                p.insideAngle = inside;
                p.outsideAngle = outside;
            });
        }
        PlatResult SetConeOrientation(float x, float y, float z, uint32_t apply) override {
            PlatDsVector v{x, y, z};
            // A zero axis has no direction to measure the listener's angle against.
            if (!Finite(v) || Length(v) == 0)
                return kPlatInvalidArg;
            return b_->Set3d(apply, [&](Params3d& p) { p.coneOrientation = v; });
        }
        PlatResult SetConeOutsideVolume(int32_t mb, uint32_t apply) override {
            if (mb < kPlatDsVolumeMin || mb > kPlatDsVolumeMax)
                return kPlatInvalidArg;
            return b_->Set3d(apply, [&](Params3d& p) { p.coneOutsideVolume = mb; });
        }
        PlatResult SetMode(uint32_t mode, uint32_t apply) override {
            if (mode > kPlatDs3dModeDisable)
                return kPlatInvalidArg;
            return b_->Set3d(apply, [&](Params3d& p) { p.mode = mode; });
        }
        // Getters report the pending values, so a deferred change can be read back before it is
        // committed.
        PlatResult GetPosition(PlatDsVector* v) override {
            return b_->Get3d(v, [](const Params3d& p) { return p.position; });
        }
        PlatResult GetMinDistance(float* d) override {
            return b_->Get3d(d, [](const Params3d& p) { return p.minDistance; });
        }
        PlatResult GetMaxDistance(float* d) override {
            return b_->Get3d(d, [](const Params3d& p) { return p.maxDistance; });
        }
        PlatResult GetMode(uint32_t* mode) override {
            return b_->Get3d(mode, [](const Params3d& p) { return p.mode; });
        }

      private:
        Buffer* b_;
    };

    // Acts on the mixer's listener and not on state of its own, so the primary buffers of the
    // process all steer the same listener.
    class Listener final : public TearOff<PlatDs3dListener> {
      public:
        explicit Listener(Buffer* b) : TearOff(b) {}
        PlatResult SetPosition(float x, float y, float z, uint32_t apply) override {
            PlatDsVector v{x, y, z};
            if (!Finite(v))
                return kPlatInvalidArg;
            return Set(apply, [&](ListenerParams& p) { p.position = v; });
        }
        PlatResult SetVelocity(float x, float y, float z, uint32_t apply) override {
            PlatDsVector v{x, y, z};
            if (!Finite(v))
                return kPlatInvalidArg;
            return Set(apply, [&](ListenerParams& p) { p.velocity = v; });
        }
        PlatResult SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz,
                                  uint32_t apply) override {
            PlatDsVector f{fx, fy, fz}, t{tx, ty, tz};
            // The cross product is zero when front and top are parallel, for example (0,0,1) and
            // (0,0,2). No right-hand side could be derived from such a pair.
            if (!Finite(f) || !Finite(t) || Length(f) == 0 || Length(t) == 0 ||
                Length(Cross(t, f)) == 0)
                return kPlatInvalidArg;
            return Set(apply, [&](ListenerParams& p) {
                p.front = f;
                p.top = t;
            });
        }
        PlatResult SetDistanceFactor(float v, uint32_t apply) override {
            if (!(v > 0) || !std::isfinite(v))
                return kPlatInvalidArg;
            return Set(apply, [&](ListenerParams& p) { p.distanceFactor = v; });
        }
        PlatResult SetRolloffFactor(float v, uint32_t apply) override {
            // The negated range test also turns away a NaN.
            if (!(v >= 0 && v <= 10))
                return kPlatInvalidArg;
            return Set(apply, [&](ListenerParams& p) { p.rolloffFactor = v; });
        }
        PlatResult SetDopplerFactor(float v, uint32_t apply) override {
            if (!(v >= 0 && v <= 10))
                return kPlatInvalidArg;
            return Set(apply, [&](ListenerParams& p) { p.dopplerFactor = v; });
        }
        PlatResult GetPosition(PlatDsVector* v) override {
            if (!v)
                return kPlatPointer;
            std::lock_guard<std::mutex> lock(M().mutex);
            *v = M().listenerPending.position;
            return kPlatOk;
        }
        PlatResult GetOrientation(PlatDsVector* f, PlatDsVector* t) override {
            if (!f || !t)
                return kPlatPointer;
            std::lock_guard<std::mutex> lock(M().mutex);
            *f = M().listenerPending.front;
            *t = M().listenerPending.top;
            return kPlatOk;
        }
        PlatResult GetDistanceFactor(float* v) override {
            if (!v)
                return kPlatPointer;
            std::lock_guard<std::mutex> lock(M().mutex);
            *v = M().listenerPending.distanceFactor;
            return kPlatOk;
        }
        PlatResult GetRolloffFactor(float* v) override {
            if (!v)
                return kPlatPointer;
            std::lock_guard<std::mutex> lock(M().mutex);
            *v = M().listenerPending.rolloffFactor;
            return kPlatOk;
        }
        PlatResult CommitDeferredSettings() override;

      private:
        // Applies a checked change to the pending listener and, when immediate, to the live one as
        // well. Only the field being set goes live: after a deferred position and an immediate
        // velocity, the position still waits for CommitDeferredSettings.
        template <class F>
        PlatResult Set(uint32_t apply, F change) {
            if (apply > kPlatDs3dDeferred)
                return kPlatInvalidArg;
            std::lock_guard<std::mutex> lock(M().mutex);
            change(M().listenerPending);
            if (apply == kPlatDs3dImmediate)
                change(M().listener);
            return kPlatOk;
        }
    };

    // Stores reverb properties as raw bytes per set and id, so that what was set can be read back.
    // The sets are offered only while the test switch reverbSets is on.
    class Properties final : public TearOff<PlatKsPropertySet> {
      public:
        explicit Properties(Buffer* b) : TearOff(b), b_(b) {}
        PlatResult Get(const PlatGuid& set, uint32_t id, void*, uint32_t, void* data,
                       uint32_t bytes, uint32_t* returned) override {
            if (PlatResult f = Fault(PlatDsCall::PropertySet); f != kPlatOk)
                return f;
            if (!Offered(set))
                return kPlatDsUnsupported;
            if (!data || !returned)
                return kPlatPointer;
            std::lock_guard<std::mutex> lock(M().mutex);
            // The caller's whole block is cleared first, so an id that was never set reads as
            // zeros with *returned = 0, and a short value leaves no stale bytes. With 4 bytes
            // stored and room for 16, 4 are copied and 12 stay zero.
            std::memset(data, 0, bytes);
            auto it = b_->properties_.find({set, id});
            uint32_t n = 0;
            if (it != b_->properties_.end()) {
                n = uint32_t(std::min<size_t>(bytes, it->second.size()));
                std::memcpy(data, it->second.data(), n);
            }
            *returned = n;
            return kPlatOk;
        }
        PlatResult Set(const PlatGuid& set, uint32_t id, void*, uint32_t, const void* data,
                       uint32_t bytes) override {
            if (PlatResult f = Fault(PlatDsCall::PropertySet); f != kPlatOk)
                return f;
            if (!Offered(set))
                return kPlatDsUnsupported;
            // A null pointer with a size of zero is allowed and stores an empty value.
            if (!data && bytes)
                return kPlatPointer;
            const auto* p = static_cast<const uint8_t*>(data);
            // Copied before the lock is taken. The record in writes gets its own copy first, then
            // the map takes this one by move, so the order of the next lines matters.
            std::vector<uint8_t> copy(p, p + bytes);
            std::lock_guard<std::mutex> lock(M().mutex);
            M().writes.push_back({set, id, copy});
            b_->properties_[{set, id}] = std::move(copy);
            return kPlatOk;
        }
        PlatResult QuerySupport(const PlatGuid& set, uint32_t, uint32_t* support) override {
            if (!support)
                return kPlatPointer;
            if (PlatResult f = Fault(PlatDsCall::PropertySet); f != kPlatOk)
                return f;
            // The support mask is cleared even on failure, so a caller that ignores the result
            // still sees no support.
            if (!Offered(set)) {
                *support = 0;
                return kPlatDsUnsupported;
            }
            *support = kPlatKsSupportGet | kPlatKsSupportSet;
            return kPlatOk;
        }

      private:
        // Takes the mixer lock itself, so callers must ask before they lock.
        static bool Offered(const PlatGuid& set) {
            std::lock_guard<std::mutex> lock(M().mutex);
            return M().reverbSets && IsReverbSet(set);
        }
        Buffer* b_;
    };

    // Takes a reference on the device.
    Buffer(Device* device, uint32_t flags, std::shared_ptr<SoundData> data, bool hardware);
    ~Buffer() override;

    PlatResult QueryInterface(const PlatGuid& iid, void** out) override {
        void* tearOff = nullptr;
        // Which interface is on offer depends on the buffer: 3D placement for a secondary one with
        // 3D control, the listener for a primary one with 3D control, and property sets for a
        // secondary one. Other ids, and a null out, go on to the base class.
        if (iid == kPlatIidDs3dBuffer && !primary() && (flags_ & kPlatDsbCtrl3d))
            tearOff = static_cast<PlatDs3dBuffer*>(&spatial_);
        else if (iid == kPlatIidDs3dListener && primary() && (flags_ & kPlatDsbCtrl3d))
            tearOff = static_cast<PlatDs3dListener*>(&listener_);
        else if (iid == kPlatIidKsPropertySet && !primary())
            tearOff = static_cast<PlatKsPropertySet*>(&properties_set_);
        if (!tearOff || !out)
            return PlatComObject::QueryInterface(iid, out);
        // The tear-off shares the buffer's count, so the reference for the new pointer is taken on
        // the buffer itself.
        AddRef();
        *out = tearOff;
        return kPlatOk;
    }

    PlatResult GetCaps(PlatDsBufferCaps* caps) override {
        if (!caps)
            return kPlatPointer;
        if (caps->size != sizeof(PlatDsBufferCaps))
            return kPlatInvalidArg;
        caps->flags = flags_;
        caps->bufferBytes = primary() ? 0 : uint32_t(data_->bytes.size());
        caps->unlockTransferRate = 0;
        caps->playCpuOverhead = 0;
        return kPlatOk;
    }
    // The play cursor is the whole-frame part of pos_ in bytes: frame 250 with a block of 4 gives
    // 1000. The write cursor equals it while stopped and runs ahead of it while playing. Either
    // pointer may be null.
    PlatResult GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        if (primary()) {
            if (play)
                *play = 0;
            if (write)
                *write = 0;
            return kPlatOk;
        }
        std::lock_guard<std::mutex> lock(M().mutex);
        const uint32_t frame = uint32_t(pos_ >> 32);
        const uint32_t size = uint32_t(data_->bytes.size());
        if (play)
            *play = frame * data_->block;
        if (write) {
            uint32_t lead = 0;
            if (playing_) {
                // About 10 ms ahead, the most the mixer may already hold.
                const uint32_t rate = frequency_ ? frequency_ : data_->format.rate;
                // The rate is divided by 100 and rounded up, so 11025 Hz gives 111 frames. The cap
                // at frames - 1 keeps the write cursor from coming full circle onto the play
                // cursor in a very short buffer. From frame 950 of 1000, a lead of 111 wraps to
                // frame 61.
                lead = std::min(data_->frames - 1, (rate + 99) / 100);
            }
            *write = uint32_t((uint64_t(frame) + lead) % data_->frames * data_->block % size);
        }
        return kPlatOk;
    }
    PlatResult GetFormat(PlatWaveFormat* format, uint32_t size, uint32_t* written) override {
        std::vector<uint8_t> wave;
        {
            // The record is copied under the lock because SetFormat can change the primary format
            // from another thread.
            std::lock_guard<std::mutex> lock(M().mutex);
            wave = primary() ? PrimaryWave() : data_->wave;
        }
        // A null format asks for the size alone, so that the caller can allocate before a second
        // call.
        if (!format) {
            if (!written)
                return kPlatPointer;
            *written = uint32_t(wave.size());
            return kPlatOk;
        }
        if (size < wave.size())
            return kPlatInvalidArg;
        std::memcpy(format, wave.data(), wave.size());
        if (written)
            *written = uint32_t(wave.size());
        return kPlatOk;
    }
    PlatResult GetVolume(int32_t* mb) override {
        if (!mb)
            return kPlatPointer;
        if (!(flags_ & kPlatDsbCtrlVolume))
            return kPlatDsControlUnavailable;
        // On the primary buffer the volume is the master volume, which Pull applies to the
        // finished mix.
        std::lock_guard<std::mutex> lock(M().mutex);
        *mb = primary() ? M().masterVolume : volume_;
        return kPlatOk;
    }
    PlatResult GetPan(int32_t* mb) override {
        if (!mb)
            return kPlatPointer;
        if (!(flags_ & kPlatDsbCtrlPan))
            return kPlatDsControlUnavailable;
        std::lock_guard<std::mutex> lock(M().mutex);
        *mb = pan_;
        return kPlatOk;
    }
    PlatResult GetFrequency(uint32_t* hz) override {
        if (!hz)
            return kPlatPointer;
        if (primary() || !(flags_ & kPlatDsbCtrlFrequency))
            return kPlatDsControlUnavailable;
        // Reports the real rate and not the stored 0 that stands for the format's own rate.
        std::lock_guard<std::mutex> lock(M().mutex);
        *hz = frequency_ ? frequency_ : data_->format.rate;
        return kPlatOk;
    }
    PlatResult GetStatus(uint32_t* status) override {
        if (!status)
            return kPlatPointer;
        if (PlatResult f = Fault(PlatDsCall::Status); f != kPlatOk)
            return f;
        std::lock_guard<std::mutex> lock(M().mutex);
        uint32_t s = 0;
        // looping_ keeps its value after the buffer stops, so the looping bit is reported only
        // together with the playing bit.
        if (playing_)
            s |= kPlatDsStatusPlaying | (looping_ ? kPlatDsStatusLooping : 0);
        if (lost_)
            s |= kPlatDsStatusLost;
        if (!primary())
            s |= hardware_ ? kPlatDsStatusHardware : kPlatDsStatusSoftware;
        *status = s;
        return kPlatOk;
    }
    // Gives out pointers straight into the sample memory, in two parts when the range runs past
    // the end. With size 1000, offset 900 and 300 bytes, the first part is 100 bytes at 900 and
    // the second is 200 bytes at 0.
    PlatResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                    void** second, uint32_t* secondBytes, uint32_t flags) override {
        if (!first || !firstBytes)
            return kPlatPointer;
        if (primary())
            return kPlatDsPriorityNeeded;  // the primary mix is never written directly
        if (PlatResult f = Fault(PlatDsCall::Lock); f != kPlatOk)
            return f;
        const uint32_t size = uint32_t(data_->bytes.size());
        // Replaces the caller's offset. This runs before the lock below is taken, because
        // GetCurrentPosition takes the same lock.
        if (flags & kPlatDsLockFromWriteCursor)
            GetCurrentPosition(nullptr, &offset);
        // Changes the length but keeps the offset, so a lock of the entire buffer from the middle
        // comes back as two parts.
        if (flags & kPlatDsLockEntireBuffer)
            bytes = size;
        if (offset >= size || bytes == 0 || bytes > size)
            return kPlatInvalidArg;
        {
            std::lock_guard<std::mutex> lock(M().mutex);
            if (lost_)
                return kPlatDsBufferLost;
        }
        uint8_t* base = data_->bytes.data();
        const uint32_t n1 = std::min(bytes, size - offset);
        *first = base + offset;
        *firstBytes = n1;
        if (second)
            *second = n1 < bytes ? base : nullptr;
        if (secondBytes)
            *secondBytes = bytes - n1;
        // The range wraps but the caller left no room for the second part. The first part is
        // withdrawn again so that the failed call leaves no usable pointer behind.
        if (n1 < bytes && (!second || !secondBytes)) {
            *firstBytes = 0;
            *first = nullptr;
            return kPlatInvalidArg;
        }
        return kPlatOk;
    }
    // Leaves pos_ alone: a buffer that was stopped goes on from where it was, and one that ran to
    // its end starts at 0, where MixAs put it. On a buffer already playing it just updates the
    // looping choice.
    PlatResult Play(uint32_t, uint32_t, uint32_t flags) override {
        if (PlatResult f = Fault(PlatDsCall::Play); f != kPlatOk)
            return f;
        std::lock_guard<std::mutex> lock(M().mutex);
        if (lost_)
            return kPlatDsBufferLost;
        playing_ = true;
        looping_ = (flags & kPlatDsPlayLooping) != 0;
        return kPlatOk;
    }
    PlatResult SetCurrentPosition(uint32_t offset) override {
        if (primary())
            return kPlatDsInvalidCall;
        if (offset >= data_->bytes.size())
            return kPlatInvalidArg;
        std::lock_guard<std::mutex> lock(M().mutex);
        // Rounded down to a whole frame with the fraction cleared: offset 1003 with a block of 4
        // gives frame 250. Since the offset is below the size, pos_ stays inside the buffer.
        pos_ = uint64_t(offset / data_->block) << 32;
        return kPlatOk;
    }
    PlatResult SetFormat(const PlatWaveFormat* format) override;
    PlatResult SetVolume(int32_t mb) override {
        if (!(flags_ & kPlatDsbCtrlVolume))
            return kPlatDsControlUnavailable;
        if (mb < kPlatDsVolumeMin || mb > kPlatDsVolumeMax)
            return kPlatInvalidArg;
        std::lock_guard<std::mutex> lock(M().mutex);
        (primary() ? M().masterVolume : volume_) = mb;
        return kPlatOk;
    }
    PlatResult SetPan(int32_t mb) override {
        if (!(flags_ & kPlatDsbCtrlPan))
            return kPlatDsControlUnavailable;
        if (mb < kPlatDsPanLeft || mb > kPlatDsPanRight)
            return kPlatInvalidArg;
        std::lock_guard<std::mutex> lock(M().mutex);
        pan_ = mb;
        return kPlatOk;
    }
    PlatResult SetFrequency(uint32_t hz) override {
        if (primary() || !(flags_ & kPlatDsbCtrlFrequency))
            return kPlatDsControlUnavailable;
        // Zero is let through and brings back the rate of the buffer's format.
        if (hz != 0 && (hz < kPlatDsFrequencyMin || hz > kPlatDsFrequencyMax))
            return kPlatInvalidArg;
        std::lock_guard<std::mutex> lock(M().mutex);
        frequency_ = hz;
        return kPlatOk;
    }
    // Keeps pos_, so a later Play resumes at the same frame.
    PlatResult Stop() override {
        std::lock_guard<std::mutex> lock(M().mutex);
        playing_ = false;
        return kPlatOk;
    }
    // Only checks that both parts lie inside the buffer. There is nothing to copy back, because
    // Lock gave out the sample memory itself.
    PlatResult Unlock(void* first, uint32_t firstBytes, void* second,
                      uint32_t secondBytes) override {
        if (primary())
            return kPlatDsInvalidCall;
        const auto* base = data_->bytes.data();
        const uint64_t size = data_->bytes.size();
        auto inside = [&](void* p, uint32_t n) {
            // A null part counts as valid when its size is zero, which is what Lock returns as the
            // second part when the range did not wrap.
            if (!p)
                return n == 0;
            auto* q = static_cast<const uint8_t*>(p);
            return q >= base && uint64_t(q - base) + n <= size;
        };
        if (!inside(first, firstBytes) || !inside(second, secondBytes))
            return kPlatInvalidArg;
        return kPlatOk;
    }
    // Makes the buffer playable again but does not restart it; Lose has cleared the playing flag.
    // Samples and position are as they were.
    PlatResult Restore() override {
        std::lock_guard<std::mutex> lock(M().mutex);
        lost_ = false;
        return kPlatOk;
    }

    // Mixer side, under the mixer lock.
    bool primary() const { return (flags_ & kPlatDsbPrimary) != 0; }
    bool Audible() const { return playing_ && !lost_ && !primary(); }
    void MixInto(float* out, uint32_t frames, uint32_t mixRate, const ListenerParams& l);
    // The primary buffer is left out, so a test can lose the secondary ones while the listener and
    // the format keep working.
    void Lose() {
        if (!primary()) {
            lost_ = true;
            playing_ = false;
        }
    }
    void Commit() { params_ = pending_; }
    bool hardware() const { return hardware_; }
    uint32_t flags() const { return flags_; }
    const std::shared_ptr<SoundData>& data() const { return data_; }
    // The caller holds the mixer lock. Position, playing, looping and lost state and the property
    // values are not copied, so a duplicate starts stopped at frame 0 with the sound settings of
    // its source.
    void CopyControls(const Buffer& o) {
        volume_ = o.volume_;
        pan_ = o.pan_;
        frequency_ = o.frequency_;
        params_ = o.params_;
        pending_ = o.pending_;
    }
    Device* device() const { return device_; }

  private:
    // The change is run on the pending copy and, when immediate, a second time on the live copy,
    // so it must give the same result both times. Other fields still waiting for a commit stay
    // pending.
    template <class F>
    PlatResult Set3d(uint32_t apply, F change) {
        if (apply > kPlatDs3dDeferred)
            return kPlatInvalidArg;
        std::lock_guard<std::mutex> lock(M().mutex);
        change(pending_);
        if (apply == kPlatDs3dImmediate)
            change(params_);
        return kPlatOk;
    }
    template <class T, class F>
    PlatResult Get3d(T* out, F get) {
        if (!out)
            return kPlatPointer;
        std::lock_guard<std::mutex> lock(M().mutex);
        *out = get(pending_);
        return kPlatOk;
    }
    // Builds the format record for the primary buffer from the mix format, and needs the mixer
    // lock held by the caller. For 44100 Hz stereo S16 the frame is 4 bytes and the average rate
    // 176400 bytes per second.
    static std::vector<uint8_t> PrimaryWave() {
        const PlatAudioFormat& f = M().primary;
        PlatWaveFormat w{};
        w.formatTag = kPlatWaveTagPcm;
        w.channels = f.channels;
        w.samplesPerSec = f.rate;
        w.blockAlign = uint16_t(PlatAudioFrameBytes(f));
        w.avgBytesPerSec = f.rate * w.blockAlign;
        w.bitsPerSample = uint16_t(PlatAudioBytesPerSample(f.type) * 8);
        const auto* p = reinterpret_cast<const uint8_t*>(&w);
        return std::vector<uint8_t>(p, p + sizeof w);
    }
    void Gains(const ListenerParams& l, float* left, float* right) const;
    template <PlatSampleType T, bool Stereo>
    void MixAs(float* out, uint32_t frames, uint64_t step, float gl, float gr);
    // Picks the mono or stereo loop once per block, which keeps the choice out of the loop over
    // samples.
    template <PlatSampleType T>
    void MixType(float* out, uint32_t frames, uint64_t step, float gl, float gr) {
        if (data_->format.channels > 1)
            MixAs<T, true>(out, frames, step, gl, gr);
        else
            MixAs<T, false>(out, frames, step, gl, gr);
    }

    // Holds a reference from the constructor to the destructor, so a Device outlives its buffers
    // even when the caller releases it first.
    Device* device_;
    uint32_t flags_;
    std::shared_ptr<SoundData> data_;  // null for the primary buffer
    // True when the buffer occupies one of the hardware slots counted in the mixer, which the
    // destructor gives back. The mixing is the same either way.
    bool hardware_;
    Spatial spatial_{this};
    Listener listener_{this};
    Properties properties_set_{this};
    // Read and written by Properties under the mixer lock, and not carried over to a duplicate.
    std::map<std::pair<PlatGuid, uint32_t>, std::vector<uint8_t>> properties_;
    // Guarded by the mixer lock.
    uint64_t pos_ = 0;  // frames, 32.32 fixed point
    bool playing_ = false, looping_ = false, lost_ = false;
    int32_t volume_ = 0, pan_ = 0;
    uint32_t frequency_ = 0;  // 0: the format's rate
    // Live values for the mixer and pending values for the setters and getters; Commit copies the
    // second over the first.
    Params3d params_, pending_;
};

// Copies the listener and all registered buffers under one lock. Pull therefore hears a group of
// deferred moves in the same block and never half of them.
PlatResult Buffer::Listener::CommitDeferredSettings() {
    // Asked before the lock is taken, because Fault locks the same mutex.
    if (PlatResult f = Fault(PlatDsCall::Commit); f != kPlatOk)
        return f;
    Mixer& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.listener = m.listenerPending;
    for (Buffer* b : m.buffers)
        b->Commit();
    return kPlatOk;
}

// Volume and pan in millibels; 3D by inverse-distance rolloff, cone and a
// constant-power pan by azimuth.
void Buffer::Gains(const ListenerParams& l, float* left, float* right) const {
    float g = Gain(volume_);
    float gl = g, gr = g;
    const Params3d& p = params_;
    // Placement replaces pan here. CreateSoundBuffer refuses a buffer that asks for both controls,
    // so no pan value is lost.
    if ((flags_ & kPlatDsbCtrl3d) && p.mode != kPlatDs3dModeDisable) {
        PlatDsVector rel = p.mode == kPlatDs3dModeHeadRelative ? p.position
                                                               : Sub(p.position, l.position);
        PlatDsVector front = l.front, top = l.top;
        // A head-relative position is already measured from the listener, so the default axes
        // stand in for the listener's own and turning the listener does not move the sound.
        if (p.mode == kPlatDs3dModeHeadRelative) {
            front = {0, 0, 1};
            top = {0, 1, 0};
        }
        const float d = Length(rel);
        float att = 1.0f;
        // Past the maximum distance the sound is either cut, with this flag, or held at the level
        // it has at that distance. With a maximum of 50, a source at 60 is silent in the first
        // case and as loud as at 50 in the second.
        if ((flags_ & kPlatDsbMuteAtMaxDistance) && d > p.maxDistance) {
            att = 0;
        } else {
            const float minD = p.minDistance;
            // The inner maximum covers a maximum distance set below the minimum, which the setters
            // do not prevent. Closer than the minimum counts as the minimum, so the level never
            // rises above full.
            const float dd = std::min(std::max(d, minD), std::max(p.maxDistance, minD));
            // With a minimum of 1 and a rolloff of 1, distance 4 gives 1 / (1 + 3) = 0.25. A
            // rolloff of 0 gives 1 at any distance.
            att = minD / (minD + l.rolloffFactor * (dd - minD));
        }
        if (p.insideAngle < 360 || p.outsideAngle < 360) {
            // The angle between the cone's axis and the way to the listener.
            const float ol = Length(p.coneOrientation);
            float angle = 0;
            if (d > 0 && ol > 0) {
                // rel runs from the listener to the source, so the minus sign turns it into the
                // way from the source to the listener. The clamp in the next line keeps a rounding
                // error just past 1 from making acos return NaN, and the factor 2 turns the angle
                // off the axis into a full opening comparable with the cone angles.
                const float c = -Dot(rel, p.coneOrientation) / (d * ol);
                angle = std::acos(std::clamp(c, -1.0f, 1.0f)) * float(180 / M_PI) * 2;
            }
            float cone = 1.0f;
            const float outside = Gain(p.coneOutsideVolume);
            // Testing the outside angle first keeps the division below away from zero when both
            // angles are equal. With 90 and 180 degrees and an outside gain of 0.1, a listener 60
            // degrees off the axis has angle 120, and the factor is 1 - 0.9 * 30 / 90 = 0.7.
            if (angle >= float(p.outsideAngle))
                cone = outside;
            else if (angle > float(p.insideAngle))
                cone = 1.0f + (outside - 1.0f) * (angle - float(p.insideAngle)) /
                                  float(p.outsideAngle - p.insideAngle);
            att *= cone;
        }
        const PlatDsVector right = Cross(top, front);
        const float rl = Length(right);
        float s = 0;  // sine of the azimuth, -1 left to 1 right
        // A source exactly at the listener has no direction; s then stays 0 and the sound is
        // centred.
        if (d > 0 && rl > 0)
            s = std::clamp(Dot(rel, right) / (d * rl), -1.0f, 1.0f);
        // Maps -1..1 to 0..90 degrees, and the squares of cosine and sine add up to 1, so the
        // power stays level across the arc. The centre gives about 0.707 on each side, and s = 1
        // gives 0 on the left and 1 on the right.
        const float angle = (s + 1.0f) * float(M_PI / 4);
        gl = g * att * std::cos(angle);
        gr = g * att * std::sin(angle);
    } else if (pan_ > 0) {
        // Pan turns down the far side and leaves the near side alone: a pan of 600 gives the left
        // channel a factor of about 0.5.
        gl *= Gain(-pan_);
    } else if (pan_ < 0) {
        gr *= Gain(pan_);
    }
    *left = gl;
    *right = gr;
}

// Converts one little-endian sample to a float of about -1 to 1, dividing by the size of the
// negative range, so the lowest integer gives exactly -1. The type is a template argument, so the
// branch is chosen at compile time.
template <PlatSampleType T>
float ReadSample(const uint8_t* p) {
    if constexpr (T == PlatSampleType::U8) {
        // Unsigned 8-bit samples are centred on 128: 0 gives -1, 128 gives 0 and 255 gives about
        // 0.992.
        return (int(p[0]) - 128) * (1.0f / 128);
    } else if constexpr (T == PlatSampleType::S16) {
        int16_t v;
        // memcpy because the pointer is into a plain byte array and need not be aligned for the
        // wider type.
        std::memcpy(&v, p, 2);
        return v * (1.0f / 32768);
    } else if constexpr (T == PlatSampleType::S24) {
        // The three bytes go into the top of the word so that the shift back by 8 carries the sign
        // down. FF FF FF becomes FFFFFF00 and then -1.
        int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
        return float(v >> 8) * (1.0f / 8388608);
    } else if constexpr (T == PlatSampleType::S32) {
        int32_t v;
        std::memcpy(&v, p, 4);
        // Scaled in double and rounded to float once at the end, since a float cannot hold 31
        // significant bits.
        return float(double(v) * (1.0 / 2147483648.0));
    } else {
        float v;
        std::memcpy(&v, p, 4);
        // The samples come from the caller as they are. One NaN here would spoil the sum for all
        // buffers in the block.
        return std::isfinite(v) ? v : 0.0f;
    }
}

// Adds one buffer to the stereo mix with linear interpolation and moves its position on. The lock
// is held by Pull, and on return pos_ is below the end again, which GetCurrentPosition and the
// next call depend on. Channels past the second are not read.
template <PlatSampleType T, bool Stereo>
void Buffer::MixAs(float* out, uint32_t frames, uint64_t step, float gl, float gr) {
    const uint8_t* base = data_->bytes.data();
    const uint64_t count = data_->frames;
    // The length in the same 32.32 form as the position, so the two compare directly.
    const uint64_t end = count << 32;
    const uint32_t block = data_->block;
    const uint32_t second = PlatAudioBytesPerSample(T);
    uint64_t pos = pos_;
    for (uint32_t n = 0; n < frames; ++n) {
        if (pos >= end) {
            // A one-shot buffer ends here partway through the block. The rest of the mix gets
            // nothing from it, and position 0 makes the next Play start from the beginning.
            if (!looping_) {
                playing_ = false;
                pos = 0;
                break;
            }
            // A remainder and not a subtraction, since in a very short buffer one step can pass
            // the end several times over. It also keeps the fraction, so the loop point causes no
            // jump in phase.
            pos %= end;
        }
        const uint64_t i = pos >> 32;
        uint64_t j = i + 1;
        // The last frame blends into the first when looping and into itself otherwise, so no read
        // goes past the end.
        if (j >= count)
            j = looping_ ? 0 : i;
        // The low 32 bits are the fraction of the way to the next frame: 0x80000000 gives 0.5.
        const float frac = float(uint32_t(pos)) * (1.0f / 4294967296.0f);
        const uint8_t* a = base + i * block;
        const uint8_t* b = base + j * block;
        const float l0 = ReadSample<T>(a), l1 = ReadSample<T>(b);
        const float l = l0 + (l1 - l0) * frac;
        float r = l;
        if constexpr (Stereo) {
            const float r0 = ReadSample<T>(a + second), r1 = ReadSample<T>(b + second);
            r = r0 + (r1 - r0) * frac;
        }
        // Added and not assigned, because the buffers mixed earlier are already in the block.
        out[2 * n] += l * gl;
        out[2 * n + 1] += r * gr;
        pos += step;
    }
    // Settles an end reached exactly with the last frame of the block, so GetStatus reports the
    // stop now and not one block later.
    if (pos >= end) {
        if (looping_) {
            pos %= end;
        } else {
            playing_ = false;
            pos = 0;
        }
    }
    pos_ = pos;
}

void Buffer::MixInto(float* out, uint32_t frames, uint32_t mixRate, const ListenerParams& l) {
    float gl, gr;
    Gains(l, &gl, &gr);
    const uint32_t rate = frequency_ ? frequency_ : data_->format.rate;
    // Source frames per output frame in 32.32 form. A 22050 Hz buffer in a 44100 Hz mix has a step
    // of 0x80000000, half a frame, so it yields two output frames for each of its own.
    const uint64_t step = (uint64_t(rate) << 32) / mixRate;
    switch (data_->format.type) {
    case PlatSampleType::U8: MixType<PlatSampleType::U8>(out, frames, step, gl, gr); break;
    case PlatSampleType::S16: MixType<PlatSampleType::S16>(out, frames, step, gl, gr); break;
    case PlatSampleType::S24: MixType<PlatSampleType::S24>(out, frames, step, gl, gr); break;
    case PlatSampleType::S32: MixType<PlatSampleType::S32>(out, frames, step, gl, gr); break;
    case PlatSampleType::F32: MixType<PlatSampleType::F32>(out, frames, step, gl, gr); break;
    }
}

// The playback stream's callback. It holds the mixer lock for the whole block, so API calls on
// other threads take effect between blocks, and each call waits at most for one block to be mixed.
void Pull(void* user, uint8_t* out, uint32_t frames) {
    Mixer& m = *static_cast<Mixer*>(user);
    std::lock_guard<std::mutex> lock(m.mutex);
    // Cleared to silence first: MixInto adds to the block, and with no audible buffer the stream
    // still gets its frames.
    m.mix.assign(size_t(frames) * 2, 0.0f);
    for (Buffer* b : m.buffers)
        if (b->Audible())
            b->MixInto(m.mix.data(), frames, m.primary.rate, m.listener);
    const float master = Gain(m.masterVolume);
    const bool mono = m.primary.channels == 1;
    const bool u8 = m.primary.type == PlatSampleType::U8;
    for (uint32_t n = 0; n < frames; ++n) {
        float l = m.mix[2 * n] * master, r = m.mix[2 * n + 1] * master;
        // The average and not the sum, so a sound that is equally loud on both sides does not
        // double.
        if (mono)
            l = (l + r) * 0.5f;
        for (int c = 0; c < (mono ? 1 : 2); ++c) {
            // The sum of several buffers can pass full scale and is cut off here.
            const float v = std::clamp(c == 0 ? l : r, -1.0f, 1.0f);
            if (u8) {
                *out++ = uint8_t(std::clamp(std::lrint(v * 128.0f) + 128, 0l, 255l));
            } else {
                // Full scale gives 32768, one more than an int16_t holds, so the rounded value is
                // clamped before the cast. The 8-bit case above has the same step from 256 down to
                // 255.
                const int16_t s = int16_t(std::clamp(std::lrint(v * 32768.0f), -32768l, 32767l));
                std::memcpy(out, &s, 2);
                out += 2;
            }
        }
    }
}

// ---------------------------------------------------------------- device

class Device final : public PlatComObject<PlatDsDevice> {
  public:
    // The first device opens the mix stream; false when it cannot.
    static bool Attach() {
        {
            std::lock_guard<std::mutex> lock(M().mutex);
            // Counted before the stream is opened, outside the lock. Devices after the first share
            // the one stream already there.
            if (M().devices++ != 0)
                return true;
        }
        if (OpenStream())
            return true;
        std::lock_guard<std::mutex> lock(M().mutex);
        // The count is taken back on failure. Left at 1, it would make the next Attach report
        // success with no stream behind it.
        --M().devices;
        return false;
    }
    // After Attach.
    Device() : PlatComObject(kPlatIidDsDevice, kPlatIidDsDevice8) {}
    ~Device() override {
        bool last;
        {
            std::lock_guard<std::mutex> lock(M().mutex);
            // Matches the count made by Attach. Since each buffer holds a reference on its device,
            // no buffer is left when the last device goes, and the mix settings return to their
            // defaults for the next one.
            last = --M().devices == 0;
            if (last) {
                M().primary = {44100, 2, PlatSampleType::S16};
                M().masterVolume = 0;
                M().listener = M().listenerPending = ListenerParams();
            }
        }
        // Outside the locked scope, because CloseStream takes the same lock.
        if (last)
            CloseStream();
    }

    PlatResult CreateSoundBuffer(const PlatDsBufferDesc* desc, PlatDsBuffer** buffer,
                                 PlatUnknown* outer) override {
        if (!desc || !buffer)
            return kPlatPointer;
        *buffer = nullptr;
        // *buffer is already null here, so the refusals from this point on leave the caller with a
        // null pointer and not an old one.
        if (outer)
            return kPlatNoAggregation;
        if (desc->size != kPlatDsBufferDescSize && desc->size != kPlatDsBufferDescSizeOld)
            return kPlatInvalidArg;
        if (PlatResult f = Fault(PlatDsCall::CreateBuffer); f != kPlatOk)
            return f;
        uint32_t flags = desc->flags;
        if ((flags & kPlatDsbHardware) && (flags & kPlatDsbSoftware))
            return kPlatInvalidArg;
        if ((flags & kPlatDsbCtrl3d) && (flags & kPlatDsbCtrlPan))
            return kPlatInvalidArg;
        // A primary buffer carries no samples: a size or a format in the description is refused,
        // and the format is set later through SetFormat.
        if (flags & kPlatDsbPrimary) {
            if (desc->bufferBytes != 0 || desc->format)
                return kPlatInvalidArg;
            if (flags & (kPlatDsbCtrlFrequency | kPlatDsbCtrlPan))
                return kPlatDsControlUnavailable;
            *buffer = new Buffer(this, flags, nullptr, false);
            return kPlatOk;
        }
        auto data = std::make_shared<SoundData>();
        // The format and the size are checked before a hardware slot is taken, so a refused
        // description does not use one up.
        PlatResult r = MakeData(desc->format, desc->bufferBytes, data.get());
        if (r != kPlatOk)
            return r;
        if ((flags & kPlatDsbCtrl3d) && data->format.channels != 1)
            return kPlatInvalidArg;  // 3D sound is placed from one channel
        const bool hardware = (flags & kPlatDsbHardware) != 0;
        // Two ways to fail: with no hardware configured at all the request itself is invalid,
        // while with all slots in use the answer is that they are allocated.
        if (hardware && !TakeHardware(flags & kPlatDsbCtrl3d))
            return M().hwPerKind == 0 ? kPlatDsInvalidCall : kPlatDsAllocated;
        // Records the choice, so that GetCaps reports a software buffer when the caller expressed
        // no wish.
        if (!hardware)
            flags |= kPlatDsbSoftware;
        *buffer = new Buffer(this, flags, std::move(data), hardware);
        return kPlatOk;
    }

    PlatResult GetCaps(PlatDsCaps* caps) override {
        if (!caps)
            return kPlatPointer;
        if (caps->size != sizeof(PlatDsCaps))
            return kPlatInvalidArg;
        std::lock_guard<std::mutex> lock(M().mutex);
        const Mixer& m = M();
        // Clears what follows the leading size field, which the caller filled in and which was
        // just checked.
        std::memset(reinterpret_cast<uint8_t*>(caps) + 4, 0, sizeof *caps - 4);
        caps->flags = kCapsFlags;
        caps->minSecondaryRate = kPlatDsFrequencyMin;
        caps->maxSecondaryRate = kPlatDsFrequencyMax;
        caps->primaryBuffers = 1;
        caps->maxHwMixingAll = caps->maxHwMixingStatic = caps->maxHwMixingStreaming = m.hwPerKind;
        // The minimum keeps the subtraction from wrapping when a test lowers the limit below what
        // is in use: with a limit of 2 and 4 taken, it reports 0 free.
        caps->freeHwMixingAll = caps->freeHwMixingStatic = caps->freeHwMixingStreaming =
            m.hwPerKind - std::min(m.hwPerKind, m.hwUsed2d);
        caps->maxHw3dAll = caps->maxHw3dStatic = caps->maxHw3dStreaming = m.hwPerKind;
        caps->freeHw3dAll = caps->freeHw3dStatic = caps->freeHw3dStreaming =
            m.hwPerKind - std::min(m.hwPerKind, m.hwUsed3d);
        return kPlatOk;
    }

    PlatResult DuplicateSoundBuffer(PlatDsBuffer* source, PlatDsBuffer** duplicate) override {
        if (!source || !duplicate)
            return kPlatPointer;
        *duplicate = nullptr;
        if (PlatResult f = Fault(PlatDsCall::Duplicate); f != kPlatOk)
            return f;
        // Buffers of any other class behind the same interface are turned away, since the code
        // below needs the shared sample data.
        auto* src = dynamic_cast<Buffer*>(source);
        if (!src || src->primary())
            return kPlatInvalidArg;
        // A duplicate of a hardware buffer needs a slot of its own, and there is no fallback to
        // software when none is free.
        if (src->hardware() && !TakeHardware(src->flags() & kPlatDsbCtrl3d))
            return kPlatDsAllocated;
        // Shares the sample memory of the source, so data written through either buffer is heard
        // in both. The memory lasts until the last of them is gone.
        auto* dup = new Buffer(this, src->flags(), src->data(), src->hardware());
        {
            std::lock_guard<std::mutex> lock(M().mutex);
            dup->CopyControls(*src);
        }
        *duplicate = dup;
        return kPlatOk;
    }

    PlatResult SetCooperativeLevel(PlatWnd window, uint32_t level) override {
        if (PlatResult f = Fault(PlatDsCall::CooperativeLevel); f != kPlatOk)
            return f;
        if (level < kPlatDsLevelNormal || level > kPlatDsLevelWritePrimary)
            return kPlatInvalidArg;
        if (window != kDesktopWindow && !PlatWindowExists(window))
            return kPlatInvalidArg;
        // Read later by Buffer::SetFormat, which needs at least the priority level.
        level_ = level;
        return kPlatOk;
    }
    PlatResult Compact() override { return kPlatOk; }
    PlatResult GetSpeakerConfig(uint32_t* config) override {
        if (!config)
            return kPlatPointer;
        uint32_t set;
        {
            std::lock_guard<std::mutex> lock(M().mutex);
            set = M().speakerConfig;
        }
        // Zero means that nothing was set, and the answer then follows the sink's channel count.
        // An unlisted count, or no sink, gives stereo.
        if (set) {
            *config = set;
            return kPlatOk;
        }
        PlatAudioFormat f;
        *config = kPlatDsSpeakerStereo;
        if (PlatAudioSinkFormat(&f)) {
            switch (f.channels) {
            case 1: *config = kPlatDsSpeakerMono; break;
            case 4: *config = kPlatDsSpeakerQuad; break;
            case 6: *config = kPlatDsSpeaker51; break;
            case 8: *config = kPlatDsSpeaker71; break;
            default: break;
            }
        }
        return kPlatOk;
    }
    PlatResult SetSpeakerConfig(uint32_t config) override {
        // The low byte is the layout and must be 1 to 8, so an accepted value is never 0 and
        // cannot be mistaken for "not set". The higher bits are stored as given.
        const uint32_t kind = config & 0xFF;
        if (kind < 1 || kind > 8)
            return kPlatInvalidArg;
        std::lock_guard<std::mutex> lock(M().mutex);
        M().speakerConfig = config;
        return kPlatOk;
    }

    uint32_t level() const { return level_; }

  private:
    // Checks a caller's format and size and fills in the SoundData. On failure d may be partly
    // filled, which does no harm as CreateSoundBuffer then drops it.
    static PlatResult MakeData(const PlatWaveFormat* wave, uint32_t bytes, SoundData* d) {
        if (!wave)
            return kPlatInvalidArg;
        if (!PlatWaveFormatToAudio(wave, &d->format))
            return kPlatDsBadFormat;
        if (d->format.rate < kPlatDsFrequencyMin || d->format.rate > kPlatDsFrequencyMax)
            return kPlatDsBadFormat;
        d->block = PlatAudioFrameBytes(d->format);
        // At least one whole frame is required, whatever the minimum size is, because the rest of
        // the code divides by the frame count.
        if (bytes < kPlatDsBufferMin || bytes > kPlatDsBufferMax || bytes < d->block)
            return kPlatInvalidArg;
        // A trailing part of a frame is cut off: 1001 bytes with a block of 4 give 250 frames and
        // a buffer of 1000 bytes.
        d->frames = bytes / d->block;
        // An extensible format carries 22 bytes after the basic record; they are kept so that
        // GetFormat returns it whole.
        const size_t waveBytes =
            sizeof(PlatWaveFormat) + (wave->formatTag == kPlatWaveTagExtensible ? 22 : 0);
        const auto* p = reinterpret_cast<const uint8_t*>(wave);
        d->wave.assign(p, p + waveBytes);
        if (wave->formatTag != kPlatWaveTagExtensible)
            d->wave[16] = d->wave[17] = 0;  // no extra bytes are kept
        // Silence is the middle of the range, 0x80 for unsigned 8-bit samples and 0 for the
        // others. A buffer played before it is written is therefore quiet.
        const uint8_t silence = d->format.type == PlatSampleType::U8 ? 0x80 : 0;
        d->bytes.assign(size_t(d->frames) * d->block, silence);
        return kPlatOk;
    }
    // Takes a slot of the wanted kind if one is free. The check and the count happen under one
    // lock, so two threads cannot both take the last slot; ~Buffer gives it back.
    static bool TakeHardware(bool is3d) {
        std::lock_guard<std::mutex> lock(M().mutex);
        uint32_t& used = is3d ? M().hwUsed3d : M().hwUsed2d;
        if (used >= M().hwPerKind)
            return false;
        ++used;
        return true;
    }

    uint32_t level_ = 0;
};

Buffer::Buffer(Device* device, uint32_t flags, std::shared_ptr<SoundData> data, bool hardware)
    : PlatComObject(kPlatIidDsBuffer, kPlatIidDsBuffer8),
      device_(device),
      flags_(flags),
      data_(std::move(data)),
      hardware_(hardware) {
    // Comes before the buffer is registered and is matched by the Release at the end of the
    // destructor.
    device_->AddRef();
    std::lock_guard<std::mutex> lock(M().mutex);
    M().buffers.push_back(this);
}

Buffer::~Buffer() {
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        auto& v = M().buffers;
        // Once the buffer is out of the list under the lock, no later Pull can reach it, and one
        // already running has finished. The samples can then be freed.
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        if (hardware_) {
            uint32_t& used = (flags_ & kPlatDsbCtrl3d) ? M().hwUsed3d : M().hwUsed2d;
            if (used)
                --used;
        }
    }
    // Outside the lock because this may be the last reference, and ~Device takes the same lock. It
    // is also the last use of device_.
    device_->Release();
}

// Changes the format of the whole mix by closing and reopening the stream. Playing buffers keep
// their positions, which live in the buffers and not in the stream, and MixInto works out their
// steps anew from the new rate.
PlatResult Buffer::SetFormat(const PlatWaveFormat* format) {
    if (!primary())
        return kPlatDsInvalidCall;
    if (!format)
        return kPlatPointer;
    if (device_->level() < kPlatDsLevelPriority)
        return kPlatDsPriorityNeeded;
    if (PlatResult f = Fault(PlatDsCall::SetFormat); f != kPlatOk)
        return f;
    PlatAudioFormat a;
    // Restricted to what Pull can write: plain PCM, one or two channels, U8 or S16.
    if (format->formatTag != kPlatWaveTagPcm || !PlatWaveFormatToAudio(format, &a) ||
        a.channels > 2 || (a.type != PlatSampleType::U8 && a.type != PlatSampleType::S16) ||
        a.rate < kPlatDsFrequencyMin || a.rate > kPlatDsFrequencyMax)
        return kPlatDsBadFormat;
    PlatAudioFormat before;
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        before = M().primary;
        // An unchanged format leaves the running stream alone and so causes no gap in the sound.
        if (before.rate == a.rate && before.channels == a.channels && before.type == a.type)
            return kPlatOk;
        // OpenStream takes its format from here, so the new one has to be stored before the stream
        // is reopened.
        M().primary = a;
    }
    CloseStream();
    if (OpenStream())
        return kPlatOk;
    {
        std::lock_guard<std::mutex> lock(M().mutex);
        M().primary = before;
    }
    // Tries to go back to the earlier format, stored again just above, so that a refused format
    // does not silence the program. The caller still gets the error.
    OpenStream();
    return kPlatDsBadFormat;
}

PlatResult CreateDevice(const PlatGuid* id, PlatDsDevice** out, PlatUnknown* outer) {
    if (!out)
        return kPlatPointer;
    *out = nullptr;
    if (outer)
        return kPlatNoAggregation;
    if (PlatResult f = Fault(PlatDsCall::Create); f != kPlatOk)
        return f;
    // A null id means the default device. The ids of capture devices are refused here like unknown
    // ones.
    if (id && !(*id == kPlatDs3dAlgDefault) && !(*id == kPlatDsDefaultPlayback) &&
        !(*id == kPlatDsDefaultVoicePlayback) && !(*id == kPlatDsPlaybackDevice))
        return kPlatDsNoDriver;
    // Done before the Device exists, because the destructor of a Device undoes an Attach and must
    // not run for one that failed.
    if (!Device::Attach())
        return kPlatDsNoDriver;
    *out = new Device();
    return kPlatOk;
}

// ---------------------------------------------------------------- capture

class CaptureBuffer final : public PlatComObject<PlatDsCaptureBuffer> {
  public:
    CaptureBuffer(PlatAudioFormat format, std::vector<uint8_t> wave, uint32_t bytes)
        : PlatComObject(kPlatIidDsCaptureBuffer), format_(format), wave_(std::move(wave)) {
        block_ = PlatAudioFrameBytes(format);
        // Rounded down to whole frames, so a frame never straddles the end of the ring and the
        // cursor comes back to exactly 0. The ring starts out silent.
        ring_.assign(size_t(bytes / block_) * block_,
                     format.type == PlatSampleType::U8 ? 0x80 : 0);
    }
    // The stream is closed first, while the ring and the mutex that Push uses still exist; members
    // are destroyed after this body.
    ~CaptureBuffer() override { PlatAudioClose(stream_); }
    PlatResult GetCaps(PlatDsCaptureBufferCaps* caps) override {
        if (!caps)
            return kPlatPointer;
        if (caps->size != sizeof(PlatDsCaptureBufferCaps))
            return kPlatInvalidArg;
        caps->flags = 0;
        caps->bufferBytes = uint32_t(ring_.size());
        caps->reserved = 0;
        return kPlatOk;
    }
    // Both positions are the same, because Push moves the cursor under the lock after the bytes
    // are in place. Everything before it is ready to read.
    PlatResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (capture)
            *capture = cursor_;
        if (read)
            *read = cursor_;
        return kPlatOk;
    }
    PlatResult GetFormat(PlatWaveFormat* format, uint32_t size, uint32_t* written) override {
        if (!format) {
            if (!written)
                return kPlatPointer;
            *written = uint32_t(wave_.size());
            return kPlatOk;
        }
        if (size < wave_.size())
            return kPlatInvalidArg;
        std::memcpy(format, wave_.data(), wave_.size());
        if (written)
            *written = uint32_t(wave_.size());
        return kPlatOk;
    }
    PlatResult GetStatus(uint32_t* status) override {
        if (!status)
            return kPlatPointer;
        // The looping bit is reported only while capturing, although looping_ keeps its last
        // value.
        std::lock_guard<std::mutex> lock(mutex_);
        *status = capturing_ ? kPlatDscStatusCapturing | (looping_ ? kPlatDscStatusLooping : 0)
                             : 0;
        return kPlatOk;
    }
    // Gives out pointers into the ring itself, in two parts when the range passes the end, like
    // Buffer::Lock. A range that wraps with no room for the second part is refused before any
    // output is written.
    PlatResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                    void** second, uint32_t* secondBytes, uint32_t flags) override {
        if (!first || !firstBytes)
            return kPlatPointer;
        const uint32_t size = uint32_t(ring_.size());
        if (flags & kPlatDscLockEntireBuffer)
            bytes = size;
        if (offset >= size || bytes == 0 || bytes > size)
            return kPlatInvalidArg;
        const uint32_t n1 = std::min(bytes, size - offset);
        if (n1 < bytes && (!second || !secondBytes))
            return kPlatInvalidArg;
        *first = ring_.data() + offset;
        *firstBytes = n1;
        if (second)
            *second = n1 < bytes ? ring_.data() : nullptr;
        if (secondBytes)
            *secondBytes = bytes - n1;
        return kPlatOk;
    }
    // Opens the stream on the first start and keeps it for later ones. Recording goes on at the
    // current cursor, also after a Stop.
    PlatResult Start(uint32_t flags) override {
        if (flags & ~kPlatDscStartLooping)
            return kPlatInvalidArg;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            looping_ = (flags & kPlatDscStartLooping) != 0;
            // While already recording, the call just updates the looping choice made in the line
            // above.
            if (capturing_)
                return kPlatOk;
            // Set before the stream starts, because Push throws away what arrives while this is
            // false.
            capturing_ = true;
        }
        if (!stream_) {
            std::string error;
            stream_ = PlatAudioOpenCapture(format_, Push, this, &error);
            if (!stream_) {
                std::lock_guard<std::mutex> lock(mutex_);
                // stream_ is still null at this point, so a later Start tries to open it again.
                capturing_ = false;
                return kPlatDsNoDriver;
            }
        }
        PlatAudioStart(stream_);
        return kPlatOk;
    }
    PlatResult Stop() override {
        // Stopped before mutex_ is taken, since a Push still running needs that mutex to finish.
        if (stream_)
            PlatAudioStop(stream_);
        std::lock_guard<std::mutex> lock(mutex_);
        capturing_ = false;
        return kPlatOk;
    }
    PlatResult Unlock(void* first, uint32_t firstBytes, void* second,
                      uint32_t secondBytes) override {
        const uint8_t* base = ring_.data();
        auto inside = [&](void* p, uint32_t n) {
            if (!p)
                return n == 0;
            auto* q = static_cast<const uint8_t*>(p);
            return q >= base && uint64_t(q - base) + n <= ring_.size();
        };
        return inside(first, firstBytes) && inside(second, secondBytes) ? kPlatOk
                                                                        : kPlatInvalidArg;
    }

  private:
    // The capture stream's callback: copies what arrives into the ring at the cursor, in pieces
    // that end at the ring's end. With a ring of 1000 and the cursor at 900, 300 bytes go in as
    // 100 at 900 and, when looping, 200 at 0.
    static void Push(void* user, const uint8_t* in, uint32_t frames) {
        auto* self = static_cast<CaptureBuffer*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        size_t bytes = size_t(frames) * self->block_;
        const size_t size = self->ring_.size();
        // A one-shot buffer clears the flag when the cursor comes back to 0, which ends the loop
        // and drops the rest of the block. Without this test it would overwrite its own beginning.
        while (bytes > 0 && self->capturing_) {
            const size_t n = std::min(bytes, size - self->cursor_);
            std::memcpy(self->ring_.data() + self->cursor_, in, n);
            in += n;
            bytes -= n;
            self->cursor_ = uint32_t((self->cursor_ + n) % size);
            if (self->cursor_ == 0 && !self->looping_)
                self->capturing_ = false;  // a one-shot buffer is full
        }
    }

    PlatAudioFormat format_;
    std::vector<uint8_t> wave_;
    uint32_t block_;
    std::vector<uint8_t> ring_;
    // Null until the first successful Start, and kept through Stop.
    PlatAudioStream* stream_ = nullptr;
    std::mutex mutex_;
    // Byte offset in the ring where the next data goes, always below the ring's size.
    uint32_t cursor_ = 0;
    bool capturing_ = false, looping_ = false;
};

// Checks descriptions and makes capture buffers. It opens no stream, so a missing input device
// shows up in CaptureBuffer::Start and not here.
class Capture final : public PlatComObject<PlatDsCapture> {
  public:
    Capture() : PlatComObject(kPlatIidDsCapture) {}
    PlatResult CreateCaptureBuffer(const PlatDsCaptureDesc* desc, PlatDsCaptureBuffer** buffer,
                                   PlatUnknown* outer) override {
        if (!desc || !buffer)
            return kPlatPointer;
        *buffer = nullptr;
        if (outer)
            return kPlatNoAggregation;
        if (desc->size != kPlatDsCaptureDescSize && desc->size != kPlatDsCaptureDescSizeOld)
            return kPlatInvalidArg;
        if (!desc->format)
            return kPlatInvalidArg;
        PlatAudioFormat f;
        if (!PlatWaveFormatToAudio(desc->format, &f))
            return kPlatDsBadFormat;
        const uint32_t block = PlatAudioFrameBytes(f);
        if (desc->bufferBytes < block || desc->bufferBytes > kPlatDsBufferMax)
            return kPlatInvalidArg;
        const size_t waveBytes =
            sizeof(PlatWaveFormat) + (desc->format->formatTag == kPlatWaveTagExtensible ? 22 : 0);
        const auto* p = reinterpret_cast<const uint8_t*>(desc->format);
        std::vector<uint8_t> wave(p, p + waveBytes);
        // The copied record says that no extra bytes follow, whatever the caller's field held,
        // because none were copied.
        if (desc->format->formatTag != kPlatWaveTagExtensible)
            wave[16] = wave[17] = 0;
        *buffer = new CaptureBuffer(f, std::move(wave), desc->bufferBytes);
        return kPlatOk;
    }
    PlatResult GetCaps(PlatDsCaptureCaps* caps) override {
        if (!caps)
            return kPlatPointer;
        if (caps->size != sizeof(PlatDsCaptureCaps))
            return kPlatInvalidArg;
        caps->flags = 0;
        caps->formats = 0xFFF;  // every rate, 8 and 16 bits, mono and stereo
        caps->channels = 2;
        return kPlatOk;
    }
};

PlatResult CreateCapture(const PlatGuid* id, PlatDsCapture** out, PlatUnknown* outer) {
    if (!out)
        return kPlatPointer;
    *out = nullptr;
    if (outer)
        return kPlatNoAggregation;
    if (PlatResult f = Fault(PlatDsCall::CaptureCreate); f != kPlatOk)
        return f;
    // Accepts null, the defaults and the capture device; the playback ids are refused.
    if (id && !(*id == kPlatDs3dAlgDefault) && !(*id == kPlatDsDefaultCapture) &&
        !(*id == kPlatDsDefaultVoiceCapture) && !(*id == kPlatDsCaptureDevice))
        return kPlatDsNoDriver;
    *out = new Capture();
    return kPlatOk;
}

}  // namespace

// Both versions of the create call lead to the same Device, which answers to either interface id.
PlatResult PlatDsCreate8(const PlatGuid* device, PlatDsDevice** out, PlatUnknown* outer) {
    return CreateDevice(device, out, outer);
}
PlatResult PlatDsCreate(const PlatGuid* device, PlatDsDevice** out, PlatUnknown* outer) {
    return CreateDevice(device, out, outer);
}
PlatResult PlatDsCaptureCreate8(const PlatGuid* device, PlatDsCapture** out, PlatUnknown* outer) {
    return CreateCapture(device, out, outer);
}
PlatResult PlatDsCaptureCreate(const PlatGuid* device, PlatDsCapture** out, PlatUnknown* outer) {
    return CreateCapture(device, out, outer);
}

PlatResult PlatDsEnumerate(PlatDsEnumProc proc, void* context) {
    if (!proc)
        return kPlatInvalidArg;
    // The default entry comes first, with a null id, and the concrete device follows only if the
    // callback returns true. The name is a temporary string that lives until the call returns, so
    // a callback that wants to keep it must copy it.
    if (proc(nullptr, "Primary Sound Driver", "", context))
        proc(&kPlatDsPlaybackDevice, PlatAudioSinkName().c_str(), kPlatDsDriverModule, context);
    return kPlatOk;
}

PlatResult PlatDsCaptureEnumerate(PlatDsEnumProc proc, void* context) {
    if (!proc)
        return kPlatInvalidArg;
    if (proc(nullptr, "Primary Sound Capture Driver", "", context))
        proc(&kPlatDsCaptureDevice, PlatAudioSourceName().c_str(), kPlatDsDriverModule, context);
    return kPlatOk;
}

// Replaces the default and default voice ids with the concrete device of their direction. Other
// ids come back unchanged, including unknown ones, so success does not mean that the device
// exists.
PlatResult PlatDsGetDeviceId(const PlatGuid* source, PlatGuid* device) {
    if (!source || !device)
        return kPlatInvalidArg;
    if (*source == kPlatDsDefaultPlayback || *source == kPlatDsDefaultVoicePlayback)
        *device = kPlatDsPlaybackDevice;
    else if (*source == kPlatDsDefaultCapture || *source == kPlatDsDefaultVoiceCapture)
        *device = kPlatDsCaptureDevice;
    else
        *device = *source;
    return kPlatOk;
}

PlatWnd PlatDsDesktopWindow() { return kDesktopWindow; }

// Buffers that already hold a slot keep it when the limit is lowered; the new limit counts for
// later requests.
void PlatDsTestSetHardware(uint32_t buffersPerKind, bool reverbSets) {
    std::lock_guard<std::mutex> lock(M().mutex);
    M().hwPerKind = buffersPerKind;
    M().reverbSets = reverbSets;
}

// Returns a copy, in the order written, of the accepted property writes of all buffers since the
// last reset.
std::vector<PlatDsPropertyWrite> PlatDsTestPropertyWrites() {
    std::lock_guard<std::mutex> lock(M().mutex);
    return M().writes;
}

// Makes each later call of this kind return the result, or throw when raise is set, until it is
// changed or reset.
void PlatDsTestSetFault(PlatDsCall call, PlatResult result, bool raise) {
    if (call >= PlatDsCall::Count)
        return;
    std::lock_guard<std::mutex> lock(M().mutex);
    M().faults[size_t(call)] = result;
    M().raises[size_t(call)] = raise;
}

// Lost buffers stop and refuse Play and Lock until Restore is called on them.
void PlatDsTestLoseBuffers() {
    std::lock_guard<std::mutex> lock(M().mutex);
    for (Buffer* b : M().buffers)
        b->Lose();
}

// Puts back the test switches, the record of writes and the speaker setting. The slot counts stay,
// because living buffers still hold those slots and give them back when destroyed; buffers already
// lost stay lost.
void PlatDsTestReset() {
    std::lock_guard<std::mutex> lock(M().mutex);
    Mixer& m = M();
    m.hwPerKind = 0;
    m.reverbSets = false;
    std::fill(std::begin(m.faults), std::end(m.faults), kPlatOk);
    std::fill(std::begin(m.raises), std::end(m.raises), false);
    m.writes.clear();
    m.speakerConfig = 0;
}
