/*
 * Plays the engine's samples on DirectSound buffers. A sample holds a device buffer; SetupSound
 * gives a voice either that buffer or a duplicate, the setters translate engine values into device
 * units, and StopSecond gives the buffers up again, so SetupSound has to come before Start. Reverb
 * goes through EAX property sets: voices fetch their own on first use, while the listener's
 * belongs to a probe sample kept in the output's state, which SndLibDsProbeEax fills,
 * SndLibDsSetListenerReverb writes through and SndLibDsCloseEax clears.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Platform/PlatDsound.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "Sound/Engine/win32/SndLibOutputDsound.h"

namespace {

constexpr uint32_t kModeUnique = 0x20000;
constexpr uint32_t kPlayLocHardware = 0x2;
constexpr uint32_t kPlayLocSoftware = 0x4;
constexpr uint32_t kRightHanded = 0x2;
// The two room ids double as bit positions in eaxBits: bit 2 (0x4) for EAX 2 and bit 5 (0x20) for
// EAX 3.
constexpr uint32_t kEax2Room = 2;
constexpr uint32_t kEax3Room = 5;
constexpr uint32_t kEax4SlotEffect = 0x10001;
constexpr uint32_t kEax4SlotLoaded = 0x10002;
constexpr uint32_t kEax4SlotRoom = 5;
constexpr uint32_t kEax4ActiveSlots = 27;
// The id under which the buffer, source and listener sets take a whole record in one call. For the
// EAX 2 and 3 listener it is also the eaxBits position tested before such a write.
constexpr uint32_t kAll = 1;

// The reverb effect loaded into effect slots 2 and 3.
constexpr PlatGuid kReverbEffect = {0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}};
// Fills the second active-slot entry when a voice feeds only one slot.
constexpr PlatGuid kNullGuid = {};

// Written without a lock, as the listener's reverb is set from the thread
// that drives the system.
std::atomic<bool> g_slotLoaded[2] = {false, false};

// A property counts only when it can be both read and written, so one that offers just one of the
// two is treated as missing.
bool Supported(PlatKsPropertySet* set, const PlatGuid& g, uint32_t id) {
    uint32_t support = 0;
    const uint32_t both = kPlatKsSupportGet | kPlatKsSupportSet;
    return set->QuerySupport(g, id, &support) == kPlatOk && (support & both) == both;
}

bool SetValue(PlatKsPropertySet* set, const PlatGuid& g, uint32_t id, const void* data, uint32_t bytes) {
    return set->Set(g, id, nullptr, 0, data, bytes) == kPlatOk;
}

bool GetValue(PlatKsPropertySet* set, const PlatGuid& g, uint32_t id, void* data, uint32_t bytes) {
    uint32_t got = 0;
    return set->Get(g, id, nullptr, 0, data, bytes, &got) == kPlatOk;
}

// The cursor is taken by reference and moves on by the size of the value, so the order of the
// calls is the layout of the record. Copying bytes needs no alignment and leaves no padding, but
// the type of each argument has to match the field's width.
template <class T>
void Put(uint8_t*& p, T v) {
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
}

// The counterpart of Put. The bytes say nothing of their type, so the caller names it and has to
// read in the order of writing.
template <class T>
T Take(const uint8_t*& p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

// Hundredths of a decibel: 1 gives 0 and 0.5 gives -602. The floor of 0.00001 stands for -10000
// and keeps zero away from the logarithm, whose minus infinity has no integer value.
int32_t Millibels(float v) {
    return int32_t(2000.0f * std::log10(std::max(v, 0.00001f)));
}

const PlatGuid& SlotGuid(int slot) {
    return kPlatEax4Slot[slot];
}

}  // namespace

int32_t SndLibDsVolumeMb(float v, bool floatSample) {
    // Full volume and silence are answered without the logarithm; the silent level depends on the
    // sample format.
    if (v == 1.0f)
        return 0;
    if (v == 0.0f)
        return floatSample ? -8000 : -10000;
    return Millibels(v);
}

int32_t SndLibDsPanMb(float pan) {
    // Maps -1..1 to 0..1 and attenuates the side turned away from. Pan 0 gives a = 0.5 and 0; pan
    // 0.5 gives a = 0.75 and 602, which turns the left side down by about 6 dB; pan -1 gives
    // -10000.
    const float a = (pan + 1.0f) * 0.5f;
    if (a < 0.5f)
        return Millibels(2.0f * a);
    return -Millibels(2.0f * (1.0f - a));
}

// --- Sample ---

SndLibResult SndLibDirectSoundSample::Release(bool freeObject) {
    if (!m_system)
        return kSndLibErrUninitialised;
    // The sample may still be opening on another thread. Only the ready and error states end the
    // wait, so the buffer is not taken away in the middle of an open.
    for (;;) {
        const int32_t st = m_openState.load(std::memory_order_acquire);
        if (st == kSndLibOpenReady || st == kSndLibOpenError)
            break;
        SndLibSleep(2);
    }
    // Voices stop before the buffers go, as a voice on a unique sample uses the sample's own
    // pointers. On an error nothing has been released yet.
    if (SndLibResult r = m_system->StopSound(this))
        return r;
    if (m_buffer) {
        if (m_dsOutput) {
            SndLibDsState* f = SndLibDsStateOf(m_dsOutput);
            // The subtraction is capped at what is counted, so the total stops at 0 instead of
            // wrapping.
            f->hardwareBytes -= std::min(f->hardwareBytes, m_bufferBytes);
        }
        m_buffer->Release();
        m_buffer = nullptr;
    }
    if (m_buffer3d)
        m_buffer3d->Release();
    m_buffer3d = nullptr;
    return SndLibSample::Release(freeObject);
}

SndLibResult SndLibDirectSoundSample::DeviceLock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                                                 uint32_t* len1, uint32_t* len2) {
    if (!m_buffer)
        return kSndLibErrInvalidParam;
    void* a = nullptr;
    void* b = nullptr;
    uint32_t la = 0, lb = 0;
    // The device buffer is a ring, so a range that runs over its end comes back in two parts;
    // otherwise the second part is null with length 0.
    const PlatResult r = m_buffer->Lock(offset, length, &a, &la, &b, &lb, 0);
    if (r == kPlatInvalidArg)
        return kSndLibErrInvalidParam;
    // A lost buffer has to be restored before it can be used again. It is then set looping, with a
    // location flag only for a sample that is not unique.
    if (r == kPlatDsBufferLost) {
        m_buffer->Restore();
        uint32_t flags = kPlatDsPlayLooping;
        if (!(m_mode & kModeUnique))
            flags |= m_software ? kPlayLocSoftware : kPlayLocHardware;
        m_buffer->Play(0, 0, flags);
    } else if (r != kPlatOk) {
        return kSndLibErrOutputDriverCall;
    }
    if (ptr1)
        *ptr1 = a;
    if (ptr2)
        *ptr2 = b;
    if (len1)
        *len1 = la;
    if (len2)
        *len2 = lb;
    return kSndLibOk;
}

SndLibResult SndLibDirectSoundSample::DeviceUnlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    if (!m_buffer)
        return kSndLibErrInvalidParam;
    // Flipping the top bit maps -128 to 0, 0 to 128 and 127 to 255. It has to happen before
    // Unlock, while the pointers are still valid, and it covers the whole given range, so the
    // caller fills all of it with signed data.
    if (m_format == kSndLibFormatPcm8) {
        // The engine's 8-bit data is signed, the device's unsigned.
        for (auto [p, n] : {std::pair{ptr1, len1}, std::pair{ptr2, len2}})
            for (uint32_t i = 0; p && i < n; ++i)
                static_cast<uint8_t*>(p)[i] ^= 0x80;
    }
    return m_buffer->Unlock(ptr1, len1, ptr2, len2) == kPlatOk ? kSndLibOk : kSndLibErrOutputDriverCall;
}

// --- Channel ---

SndLibDirectSoundSample* SndLibDirectSoundChannel::Sample() const {
    // The cast is not checked: m_sound has to be a SndLibDirectSoundSample.
    return static_cast<SndLibDirectSoundSample*>(m_sound);
}

// Shared by Start and SetPaused, so that a resumed voice plays with the same rules as a fresh one.
// A loop mode with a loop count of 0 plays just once.
uint32_t SndLibDirectSoundChannel::PlayFlags() const {
    const SndLibDirectSoundSample* s = Sample();
    uint32_t flags = 0;
    if (s && !(s->m_mode & kModeUnique))
        flags = m_software ? kPlayLocSoftware : kPlayLocHardware;
    if ((m_mode & (kSndLibModeLoopNormal | kSndLibModeLoopBidi)) && m_loopCount != 0)
        flags |= kPlatDsPlayLooping;
    return flags;
}

// Chooses when a 3D setting takes effect. A voice that is paused or marked ahead gets it at once;
// for others it is deferred, and commitPending tells the output that a commit is due. Calling this
// therefore has a side effect, and callers with several settings ask once and reuse the answer.
uint32_t SndLibDirectSoundChannel::Apply() const {
    if (m_voiceFlags & (kSndLibVoiceAhead | kSndLibVoicePaused))
        return kPlatDs3dImmediate;
    if (m_output)
        SndLibDsStateOf(m_output)->commitPending = true;
    return kPlatDs3dDeferred;
}

SndLibResult SndLibDirectSoundChannel::PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output,
                                                SndLibDsp* parentUnit) {
    if (SndLibResult r = SndLibRealChannel::PoolInit(index, system, output, parentUnit))
        return r;
    m_buffer = nullptr;
    m_buffer3d = nullptr;
    // Starting bounds; SetupSound replaces them with the device's own for a sample that is not in
    // software.
    m_maxFrequency = 200000.0f;
    m_minFrequency = 100.0f;
    return kSndLibOk;
}

// Gives the voice its device buffers. A null sound keeps the one already set, and without any
// sound the call fails.
SndLibResult SndLibDirectSoundChannel::SetupSound(SndLibSound* sound) {
    if (sound)
        m_sound = sound;
    SndLibDirectSoundSample* s = Sample();
    if (!s)
        return kSndLibErrInvalidParam;
    if (!m_output)
        return kSndLibErrUninitialised;
    if (!s->m_buffer)
        return kSndLibErrInvalidParam;
    SndLibDsState* f = SndLibDsStateOf(m_output);
    // A unique sample lends its own buffer and no reference is added, so StopSecond must not
    // release it. Otherwise the voice gets a duplicate, which shares the sample data but has its
    // own play position and settings, so several voices can play one sample.
    if (s->m_mode & kModeUnique) {
        m_buffer = s->m_buffer;
    } else if (!f->device || f->device->DuplicateSoundBuffer(s->m_buffer, &m_buffer) != kPlatOk || !m_buffer) {
        m_buffer = nullptr;
        return kSndLibErrOutputDriverCall;
    }
    m_software = s->m_software;
    if (!m_software) {
        m_minFrequency = f->minFrequency;
        m_maxFrequency = f->maxFrequency;
    }
    // The 3D interface follows the same ownership: borrowed from a unique sample, or queried from
    // the duplicate and then owned by the voice.
    if (m_output->m_pool3d && (s->m_mode & kSndLibModeThreeD)) {
        if (s->m_mode & kModeUnique) {
            m_buffer3d = s->m_buffer3d;
        } else if (m_buffer->QueryInterface(kPlatIidDs3dBuffer, reinterpret_cast<void**>(&m_buffer3d)) != kPlatOk) {
            m_buffer3d = nullptr;
            return kSndLibErrOutputDriverCall;
        }
        if (m_buffer3d && m_owner) {
            const SndLibChannel3d& o = m_owner->m_3d;
            const float cv = o.coneOutsideVolume;
            // The ends are cut before the logarithm: below 0.00001 is -10000 and above 0.9999 is
            // 0, while 0.5 gives -602.
            const int32_t coneMb = cv < 0.00001f ? -10000 : cv > 0.9999f ? 0 : int32_t(2000.0f * std::log10(cv));
            // DirectSound's axes are left-handed, so a right-handed system has its z turned round
            // here and in Set3dAttributes.
            float cz = o.coneOrientation.z;
            if (m_system && (m_system->m_initFlags & kRightHanded))
                cz = -cz;
            // Our device takes the values one call each; all at once here.
            PlatDs3dBuffer* b = m_buffer3d;
            const uint32_t now = kPlatDs3dImmediate;
            b->SetMinDistance(o.minDistance, now);
            b->SetMaxDistance(o.maxDistance, now);
            b->SetConeAngles(uint32_t(o.coneInside), uint32_t(o.coneOutside), now);
            b->SetConeOutsideVolume(coneMb, now);
            b->SetConeOrientation(o.coneOrientation.x, o.coneOrientation.y, cz, now);
            b->SetMode((s->m_mode & kSndLibModeHeadRelative) ? kPlatDs3dModeHeadRelative : kPlatDs3dModeNormal, now);
        }
    }
    return kSndLibOk;
}

SndLibResult SndLibDirectSoundChannel::Start() {
    SndLibDirectSoundSample* s = Sample();
    if (!s || !s->m_buffer || !m_buffer)
        return kSndLibErrInvalidParam;
    if (!m_output)
        return kSndLibErrUninitialised;
    // A paused voice reports success without playing; SetPaused(false) starts it later.
    if (m_voiceFlags & kSndLibVoicePaused)
        return kSndLibOk;
    return m_buffer->Play(0, 0, PlayFlags()) == kPlatOk ? kSndLibOk : kSndLibErrOutputDriverCall;
}

SndLibResult SndLibDirectSoundChannel::StopSecond(bool mark) {
    if (m_buffer) {
        m_buffer->Stop();
        m_buffer->SetCurrentPosition(0);
    }
    // The property set belongs to the voice even when the buffers are borrowed, so it is released
    // in either case. The next NeedPropertySet fetches a new one for the next buffer.
    if (m_propertySet)
        m_propertySet->Release();
    m_propertySet = nullptr;
    const SndLibDirectSoundSample* s = Sample();
    // Only duplicates are released. Releasing a borrowed buffer would take it from the sample,
    // which still holds the pointer.
    if (!(s && (s->m_mode & kModeUnique))) {
        if (m_buffer3d)
            m_buffer3d->Release();
        if (m_buffer)
            m_buffer->Release();
    }
    // Cleared for borrowed buffers too, since SetVolume, SetFrequency and others take a null
    // buffer to mean that there is nothing to do.
    m_buffer = nullptr;
    m_buffer3d = nullptr;
    // The pool hands out voices by its in-use mark: give it back.
    return SndLibRealChannel::StopSecond(mark);
}

SndLibResult SndLibDirectSoundChannel::SetPaused(bool paused) {
    if (!m_buffer || !m_sound)
        return kSndLibErrInvalidParam;
    if (!m_output)
        return kSndLibErrUninitialised;
    // Stop leaves the play cursor where it is, so the Play on resuming goes on from there.
    // StopSecond is the path that also rewinds.
    if (paused) {
        m_buffer->Stop();
    } else if (m_voiceFlags & kSndLibVoicePaused) {
        // Reached only when the voice is marked paused, so clearing the pause of a running voice
        // does not call Play again.
        const PlatResult r = m_buffer->Play(0, 0, PlayFlags());
        if (r == kPlatOutOfMemory)
            return kSndLibErrMemory;
        if (r != kPlatOk)
            return kSndLibErrOutputDriverCall;
    }
    return SndLibRealChannel::SetPaused(paused);
}

SndLibResult SndLibDirectSoundChannel::SetVolume(float v) {
    if (!m_buffer)
        return kSndLibOk;
    const SndLibChannel* owner = m_owner;
    const SndLibChannelGroup* group = owner ? owner->m_group : nullptr;
    // With EAX the occlusion goes into the voice's reverb record in Set3dOcclusion, so taking it
    // off the volume as well would count it twice.
    const bool eax = m_output && SndLibDsStateOf(m_output)->eaxLevel != kSndLibEaxNone;
    // Groups keep no direct level yet: 1.
    if (!eax && owner)
        v *= 1.0f - owner->m_directOcclusion;
    if (group)
        v *= group->m_effectiveVolume;
    if (m_buffer3d && owner) {
        // The distance factor applies only when the engine works out the rolloff. Otherwise the
        // device attenuates by its own minimum and maximum distance, and the factor would count
        // twice.
        if ((m_mode & (kSndLibModeLinearRolloff | kSndLibModeCustomRolloff)) || (m_system && m_system->m_rolloffFn))
            v *= owner->m_3d.distanceVolume;
        v *= owner->m_3d.coneVolume;
    }
    if (m_sound && m_sound->m_soundGroup)
        v *= m_sound->m_soundGroup->m_volume;
    if (owner)
        v *= owner->m_fade;
    m_buffer->SetVolume(SndLibDsVolumeMb(v, m_sound && m_sound->m_format == kSndLibFormatFloat));
    return kSndLibOk;
}

SndLibResult SndLibDirectSoundChannel::SetFrequency(float frequency) {
    if (m_sound && !m_output)
        return kSndLibErrInvalidParam;
    if (!m_buffer)
        return kSndLibOk;
    const SndLibChannelGroup* group = m_owner ? m_owner->m_group : nullptr;
    // The group's pitch scales the rate: 44100 at pitch 1.5 asks for 66150. The cast drops any
    // fraction.
    const float hz = frequency * (group ? group->m_effectivePitch : 1.0f);
    return m_buffer->SetFrequency(uint32_t(hz)) == kPlatOk ? kSndLibOk : kSndLibErrOutputDriverCall;
}

SndLibResult SndLibDirectSoundChannel::SetPan(float pan, float) {
    // A 3D buffer is placed by its position and has no pan control, so the request is refused
    // rather than ignored.
    if (m_buffer3d)
        return kSndLibErrFormat;
    if (m_buffer)
        m_buffer->SetPan(SndLibDsPanMb(pan));
    return kSndLibOk;
}

SndLibResult SndLibDirectSoundChannel::SetPosition(uint32_t position, uint32_t unit) {
    if (unit != kSndLibTimeMs && unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes)
        return kSndLibErrFormat;
    if (!m_buffer || !m_sound)
        return kSndLibErrInvalidParam;
    uint32_t bytes = position;
    // Milliseconds go by the sound's default rate, not the voice's current one: 500 ms at 44100 is
    // sample 22050, or byte 88200 in 16-bit stereo. Doubles keep long positions exact to the
    // sample.
    if (unit == kSndLibTimeMs)
        position = uint32_t(double(position) * double(m_sound->m_defaultFrequency) * 0.001);
    if (unit != kSndLibTimePcmBytes)
        if (SndLibResult r = SndLibSamplesToBytes(position, &bytes, m_sound->m_channels, m_sound->m_format))
            return r;
    return m_buffer->SetCurrentPosition(bytes) == kPlatOk ? kSndLibOk : kSndLibErrOutputDriverCall;
}

SndLibResult SndLibDirectSoundChannel::GetPosition(uint32_t* position, uint32_t unit) {
    if (!position)
        return kSndLibErrInvalidParam;
    *position = 0;
    if (unit != kSndLibTimeMs && unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes)
        return kSndLibErrFormat;
    if (!m_buffer || !m_sound)
        return kSndLibErrInvalidParam;
    bool playing = false;
    // The answer is not used. The call is made for its effect on m_voiceFlags, where the playing
    // mark is dropped once the device has stopped.
    IsPlaying(&playing);
    uint32_t play = 0;
    if (!m_buffer || m_buffer->GetCurrentPosition(&play, nullptr) != kPlatOk) {
        *position = 0;
        return kSndLibErrOutputDriverCall;
    }
    if (unit == kSndLibTimePcmBytes) {
        *position = play;
        return kSndLibOk;
    }
    uint32_t samples = 0;
    if (SndLibResult r = SndLibBytesToSamples(play, &samples, m_sound->m_channels, m_sound->m_format))
        return r;
    // Without a default rate there is no time to give, so milliseconds read 0 instead of dividing
    // by zero. At 44100, sample 22050 reads as 500.
    const float rate = m_sound->m_defaultFrequency;
    *position = unit == kSndLibTimePcm ? samples
                : rate != 0.0f     ? uint32_t(double(samples) / double(rate) * 1000.0)
                                   : 0;
    return kSndLibOk;
}

SndLibResult SndLibDirectSoundChannel::IsPlaying(bool* playing) {
    if (!playing)
        return kSndLibErrInvalidParam;
    // A voice that is paused or marked ahead counts as playing although its device buffer may be
    // silent, so the device is not asked.
    if (m_voiceFlags & (kSndLibVoiceAhead | kSndLibVoicePaused)) {
        *playing = true;
        return kSndLibOk;
    }
    *playing = false;
    if (m_buffer) {
        uint32_t status = 0;
        if (m_buffer->GetStatus(&status) != kPlatOk)
            return kSndLibErrOutputDriverCall;
        *playing = (status & kPlatDsStatusPlaying) != 0;
    }
    // The device ends a one-shot sound by itself, so this query is where the voice learns of it.
    // On a failed status the marks stay as they were.
    if (!*playing)
        m_voiceFlags = uint8_t(m_voiceFlags & ~(kSndLibVoiceAhead | kSndLibVoicePlaying));
    return kSndLibOk;
}

SndLibResult SndLibDirectSoundChannel::SetMode(uint32_t mode) {
    if (SndLibResult r = SndLibRealChannel::SetMode(mode))
        return r;
    // A 2D voice has no device mode to set; the base class has already done its part.
    if (!m_buffer3d)
        return kSndLibOk;
    if (!m_output)
        return kSndLibErrInvalidParam;
    const uint32_t m = (m_mode & kSndLibModeHeadRelative) ? kPlatDs3dModeHeadRelative : kPlatDs3dModeNormal;
    return m_buffer3d->SetMode(m, Apply()) == kPlatOk ? kSndLibOk : kSndLibErrOutputDriverCall;
}

SndLibResult SndLibDirectSoundChannel::Set3dAttributes() {
    if (!m_buffer3d)
        return kSndLibOk;
    if (!m_output || !m_system || !m_owner)
        return kSndLibErrInvalidParam;
    const SndLibSystem* s = m_system;
    const SndLibChannel3d& o = m_owner->m_3d;
    const bool flip = (s->m_initFlags & kRightHanded) != 0;
    SndLibVector position{}, velocity{};
    // With one listener the device gets world positions and works out the direction itself.
    if (s->m_listenerCount == 1) {
        position = o.position;
        const SndLibVector& lv = s->m_listeners[0].velocity;
        const float d = o.dopplerLevel;
        // Blends the velocity from the listener's towards the voice's own. With the listener at
        // 10, the voice at 30 and a level of 0.5 it becomes 20, so the device sees a difference of
        // 10 instead of 20; level 0 leaves no difference and thus no Doppler shift.
        velocity = d == 1.0f ? o.velocity
                             : SndLibVector{(1.0f - d) * lv.x + d * o.velocity.x, (1.0f - d) * lv.y + d * o.velocity.y,
                                            (1.0f - d) * lv.z + d * o.velocity.z};
        if (flip) {
            position.z = -position.z;
            velocity.z = -velocity.z;
        }
    } else {
        // With any other listener count no single direction fits, so the voice is put straight
        // ahead at its distance, with zero velocity.
        position = {0.0f, 0.0f, o.distance};
    }
    float minimum = o.minDistance, maximum = o.maxDistance;
    const bool byEngine = (m_mode & (kSndLibModeLinearRolloff | kSndLibModeCustomRolloff)) || s->m_rolloffFn;
    if (byEngine) {
        // The device's own attenuation is taken out: the voice sits at the
        // distance factor from the listener and its volume carries the rest.
        minimum = maximum = 1.0f;
        SndLibVector lp = s->m_listeners[0].position;
        // Keeps the direction and sets the length to the distance factor: with the listener at the
        // origin, the voice at (3, 0, 4) and a factor of 1, the length is 5, k is 0.2 and the
        // position (0.6, 0, 0.8).
        const SndLibVector d{o.position.x - lp.x, o.position.y - lp.y, o.position.z - lp.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        position = lp;
        // A voice exactly at the listener has no direction; it stays there, which also avoids a
        // division by zero.
        if (length > 0.0f) {
            const float k = s->m_distanceFactor / length;
            position = {lp.x + d.x * k, lp.y + d.y * k, lp.z + d.z * k};
        }
        // The position was rebuilt from unturned coordinates, so the turn above no longer holds
        // and is made again. The velocity already has its own.
        if (flip)
            position.z = -position.z;
        // SetVolume carries the distance factor to the device, so it has to run on each move.
        SetVolume(m_owner->m_volume);
    } else if (o.coneInside < 360.0f || o.coneOutside < 360.0f) {
        // With a cone narrower than a full circle, a move or a turn can change the cone factor,
        // which reaches the device through SetVolume.
        SetVolume(m_owner->m_volume);
    }
    // Asked once, so the four settings below all take effect at once or all with the next commit.
    const uint32_t apply = Apply();
    PlatDs3dBuffer* b = m_buffer3d;
    if (b->SetPosition(position.x, position.y, position.z, apply) != kPlatOk ||
        b->SetVelocity(velocity.x, velocity.y, velocity.z, apply) != kPlatOk ||
        b->SetMinDistance(minimum, apply) != kPlatOk || b->SetMaxDistance(maximum, apply) != kPlatOk)
        return kSndLibErrOutputDriverCall;
    return kSndLibOk;
}

SndLibResult SndLibDirectSoundChannel::Set3dMinMaxDistance() {
    if (!m_buffer3d || !m_output || !m_owner)
        return kSndLibErrInvalidParam;
    // With engine rolloff, Set3dAttributes holds both distances at 1; writing the real ones here
    // would bring the device's attenuation back.
    if ((m_mode & (kSndLibModeLinearRolloff | kSndLibModeCustomRolloff)) || (m_system && m_system->m_rolloffFn))
        return kSndLibOk;
    const uint32_t apply = Apply();
    if (m_buffer3d->SetMinDistance(m_owner->m_3d.minDistance, apply) != kPlatOk ||
        m_buffer3d->SetMaxDistance(m_owner->m_3d.maxDistance, apply) != kPlatOk)
        return kSndLibErrOutputDriverCall;
    return kSndLibOk;
}

SndLibResult SndLibDirectSoundChannel::Set3dOcclusion(float direct, float reverb) {
    const bool eax = m_output && SndLibDsStateOf(m_output)->eaxLevel != kSndLibEaxNone;
    // SetVolume reads the owner's stored direct occlusion, not the argument, so the owner has to
    // be updated before this call.
    if (!eax)
        return SetVolume(m_owner ? m_owner->m_volume : 1.0f);
    // Groups keep no direct or reverb level yet: 1.
    const int32_t d = Millibels(1.0f - direct);
    const int32_t room = Millibels(1.0f - reverb);
    SndLibReverbChannelProperties p{};
    // The record is read first so that the fields not set here keep their values.
    if (SndLibResult r = GetReverbProperties(&p))
        return r;
    // An occlusion of 0.5 gives d = -602, so the high frequencies drop by that much and the whole
    // direct path by a quarter, -151 after the shift rounds down. An occlusion of 1 gives -10000
    // and -2500.
    p.direct = d >> 2;
    p.directHf = d;
    p.room = room;
    return SetReverbProperties(&p);
}

SndLibResult SndLibDirectSoundChannel::NeedPropertySet(const void* record) {
    if (!m_output)
        return kSndLibErrUninitialised;
    if (!record)
        return kSndLibErrInvalidParam;
    // EAX properties hang on the 3D buffer, so a 2D voice has none to offer.
    if (!m_buffer3d)
        return kSndLibErrUnsupported;
    // Fetched once and kept until StopSecond releases it, so repeated reverb calls cost no further
    // query.
    if (m_propertySet)
        return kSndLibOk;
    // Our device keeps every buffer's resources: nothing to acquire first.
    if (m_buffer3d->QueryInterface(kPlatIidKsPropertySet, reinterpret_cast<void**>(&m_propertySet)) != kPlatOk) {
        m_propertySet = nullptr;
        return kSndLibErrUnsupported;
    }
    return kSndLibOk;
}

// Sends the voice's reverb in the form its EAX class takes: a packed record for EAX 2, the
// engine's struct as it stands for EAX 3, and for EAX 4 the slots to feed followed by the struct.
// Without EAX the base class handles it.
SndLibResult SndLibDirectSoundChannel::SetReverbProperties(const SndLibReverbChannelProperties* p) {
    if (m_eaxClass == kSndLibEaxNone)
        return SndLibRealChannel::SetReverbProperties(p);
    if (SndLibResult r = NeedPropertySet(p))
        return r;
    if (m_eaxClass == kSndLibEax2) {
        // EAX 2 takes 13 fields of 4 bytes, 52 in all, in the order written below.
        // GetReverbProperties has to read them in the same order.
        uint8_t record[52];
        uint8_t* w = record;
        Put(w, p->direct);
        Put(w, p->directHf);
        Put(w, p->room);
        Put(w, p->roomHf);
        Put(w, p->roomRolloffFactor);
        Put(w, p->obstruction);
        Put(w, p->obstructionLfRatio);
        Put(w, p->occlusion);
        Put(w, p->occlusionLfRatio);
        Put(w, p->occlusionRoomRatio);
        Put(w, p->outsideVolumeHf);
        Put(w, p->airAbsorptionFactor);
        Put(w, p->flags);
        return SetValue(m_propertySet, kPlatEax2Buffer, kAll, record, sizeof record) ? kSndLibOk
                                                                                     : kSndLibErrInvalidParam;
    }
    if (m_eaxClass == kSndLibEax3)
        return SetValue(m_propertySet, kPlatEax3Buffer, kAll, p, sizeof *p) ? kSndLibOk : kSndLibErrInvalidParam;
    uint32_t flags = p->flags;
    // Bits 0x8, 0x10 and 0x20 name slots 0, 2 and 3. A source feeds at most two slots here, so
    // naming all three is refused before anything is sent.
    if ((flags & 0x38) == 0x38)
        return kSndLibErrUnsupported;
    PlatGuid slots[2] = {kNullGuid, kNullGuid};
    int named = 0;
    const int slotOf[3] = {0, 2, 3};
    for (int i = 0; i < 3 && named < 2; ++i) {
        const uint32_t bit = 0x8u << i;
        if (flags & bit) {
            slots[named++] = SlotGuid(slotOf[i]);
            // The slot bits are the engine's own and are taken out before the record goes to the
            // device. Flags of 0x28 give slots 0 and 3 and leave 0.
            flags &= ~bit;
        }
    }
    // A record that names no slot feeds slot 0, as GetReverbProperties reports it back.
    if (named == 0)
        slots[0] = SlotGuid(0);
    if (!SetValue(m_propertySet, kPlatEax4Source, kEax4ActiveSlots, slots, sizeof slots))
        return kSndLibErrReverbInstance;
    // The caller's record is const and keeps its slot bits, so the flags are changed in a copy.
    SndLibReverbChannelProperties q = *p;
    q.flags = flags;
    return SetValue(m_propertySet, kPlatEax4Source, kAll, &q, sizeof q) ? kSndLibOk : kSndLibErrInvalidParam;
}

SndLibResult SndLibDirectSoundChannel::GetReverbProperties(SndLibReverbChannelProperties* p) {
    if (m_eaxClass == kSndLibEaxNone)
        return SndLibRealChannel::GetReverbProperties(p);
    if (SndLibResult r = NeedPropertySet(p))
        return r;
    if (m_eaxClass == kSndLibEax2) {
        uint8_t record[52];
        if (!GetValue(m_propertySet, kPlatEax2Buffer, kAll, record, sizeof record))
            return kSndLibErrUnsupported;
        // The struct is cleared first, as the EAX 2 record does not cover all of its fields.
        const uint8_t* r = record;
        *p = {};
        p->direct = Take<int32_t>(r);
        p->directHf = Take<int32_t>(r);
        p->room = Take<int32_t>(r);
        p->roomHf = Take<int32_t>(r);
        p->roomRolloffFactor = Take<float>(r);
        p->obstruction = Take<int32_t>(r);
        p->obstructionLfRatio = Take<float>(r);
        p->occlusion = Take<int32_t>(r);
        p->occlusionLfRatio = Take<float>(r);
        p->occlusionRoomRatio = Take<float>(r);
        p->outsideVolumeHf = Take<int32_t>(r);
        p->airAbsorptionFactor = Take<float>(r);
        p->flags = Take<uint32_t>(r);
        return kSndLibOk;
    }
    if (m_eaxClass == kSndLibEax3)
        return GetValue(m_propertySet, kPlatEax3Buffer, kAll, p, sizeof *p) ? kSndLibOk : kSndLibErrUnsupported;
    PlatGuid slots[2] = {};
    if (!GetValue(m_propertySet, kPlatEax4Source, kAll, p, sizeof *p) ||
        !GetValue(m_propertySet, kPlatEax4Source, kEax4ActiveSlots, slots, sizeof slots))
        return kSndLibErrUnsupported;
    bool any = false;
    for (const PlatGuid& g : slots) {
        // Turns the active slots back into the bits SetReverbProperties accepts: slots 2 and 3
        // give 0x30, and an empty entry adds nothing. A record read here can therefore be written
        // back unchanged.
        const uint32_t bit = g == SlotGuid(0) ? 0x8 : g == SlotGuid(2) ? 0x10 : g == SlotGuid(3) ? 0x20 : 0;
        p->flags |= bit;
        any = any || bit;
    }
    if (!any)
        p->flags |= 0x8;
    return kSndLibOk;
}

// --- EAX probes and the listener's reverb ---

bool SndLibDsProbeEax(SndLibOutput* output, int32_t level) {
    SndLibDsState* f = SndLibDsStateOf(output);
    // An earlier probe may have left its set behind; it is released before the pointer is used
    // again.
    if (f->eaxSet)
        f->eaxSet->Release();
    f->eaxSet = nullptr;
    const SndLibOutputDescription& d = output->m_description;
    SndLibSampleDescription probe{kSndLibFormatPcm16, 1, 1024};
    void* made = f->probeSample;
    if (!d.createSample || d.createSample(&output->m_state, 0x20010, &probe, &made) != kSndLibOk || !made)
        return false;
    f->probeSample = static_cast<SndLibDirectSoundSample*>(made);
    f->probeSample->m_system = output->m_system;
    // Listener and slot properties are reached through a 3D buffer's property set, so the probe
    // sample exists to provide one. It stays in the state for as long as the set is in use.
    PlatDs3dBuffer* b3 = f->probeSample->m_buffer3d;
    if (!b3 || b3->QueryInterface(kPlatIidKsPropertySet, reinterpret_cast<void**>(&f->eaxSet)) != kPlatOk ||
        !f->eaxSet) {
        f->eaxSet = nullptr;
        return false;
    }
    PlatKsPropertySet* set = f->eaxSet;
    // The lowest room level, which silences the reverb until a listener record is set.
    const int32_t off = -10000;
    if (level == kSndLibEax2) {
        // The order matters, since the loop ends at the first id that lacks support and the bits
        // record those before it. If only 0, 1 and 11 pass, eaxBits gains 0x803. One supported id
        // is enough for the level to count as present.
        static const uint32_t kIds[] = {0, 1, 11, 12, 13, 2, 3, 5, 6, 7, 8, 9, 10, 14, 4, 15};
        for (uint32_t id : kIds) {
            if (!Supported(set, kPlatEax2Listener, id))
                break;
            f->eaxBits |= 1u << id;
        }
        if (!f->eaxBits)
            return false;
        if (f->eaxBits & (1u << kEax2Room))
            SetValue(set, kPlatEax2Listener, kEax2Room, &off, 4);
        return true;
    }
    if (level == kSndLibEax3) {
        for (uint32_t id = 0; id <= 25; ++id) {
            if (!Supported(set, kPlatEax3Listener, id))
                break;
            f->eaxBits |= 1u << id;
        }
        if (!f->eaxBits)
            return false;
        if (f->eaxBits & (1u << kEax3Room))
            SetValue(set, kPlatEax3Listener, kEax3Room, &off, 4);
        return true;
    }
    // EAX 4 is all or nothing: the context, the four slots and the source must each answer, and no
    // bits are recorded.
    if (!Supported(set, kPlatEax4Context, 1))
        return false;
    for (int slot = 0; slot < 4; ++slot)
        if (!Supported(set, SlotGuid(slot), kEax4SlotEffect))
            return false;
    if (!Supported(set, kPlatEax4Source, 1))
        return false;
    return SetValue(set, SlotGuid(0), kEax4SlotRoom, &off, 4);
}

void SndLibDsCloseEax(SndLibOutput* output, int32_t level) {
    SndLibDsState* f = SndLibDsStateOf(output);
    const int32_t off = -10000;
    // The reverb is turned down while the set still exists, so the level passed in has to be the
    // one that was probed.
    if (f->eaxSet) {
        if (level == kSndLibEax2 && (f->eaxBits & (1u << kEax2Room)))
            SetValue(f->eaxSet, kPlatEax2Listener, kEax2Room, &off, 4);
        else if (level == kSndLibEax3 && (f->eaxBits & (1u << kEax3Room)))
            SetValue(f->eaxSet, kPlatEax3Listener, kEax3Room, &off, 4);
        else if (level == kSndLibEax4) {
            const uint32_t zero = 0;
            SetValue(f->eaxSet, SlotGuid(2), kAll, &zero, 4);
            SetValue(f->eaxSet, SlotGuid(3), kAll, &zero, 4);
        }
        f->eaxSet->Release();
        f->eaxSet = nullptr;
    }
    // Goes after the property set, which was obtained from this sample's buffer.
    if (f->probeSample)
        f->probeSample->Release(true);
    f->probeSample = nullptr;
}

SndLibResult SndLibDsSetListenerReverb(SndLibOutput* output, const void* record) {
    SndLibDsState* f = SndLibDsStateOf(output);
    const auto* p = static_cast<const SndLibReverbProperties*>(record);
    if (!p)
        return kSndLibErrInvalidParam;
    if (!f->eaxSet)
        return kSndLibErrUnsupported;
    PlatKsPropertySet* set = f->eaxSet;
    // A negative environment is sent as 0, and only the low eight flag bits are passed on.
    const int32_t environment = p->environment < 0 ? 0 : p->environment;
    const uint32_t flags = p->flags & 0xFF;
    if (f->eaxLevel == kSndLibEax2) {
        if (!(f->eaxBits & (1u << kAll)))
            return kSndLibErrUnsupported;
        // EAX 2 takes 14 fields of 4 bytes, 56 in all, picked one by one because their order
        // differs from the struct's.
        uint8_t r[56];
        uint8_t* w = r;
        Put(w, p->room);
        Put(w, p->roomHf);
        Put(w, p->roomRolloffFactor);
        Put(w, p->decayTime);
        Put(w, p->decayHfRatio);
        Put(w, p->reflections);
        Put(w, p->reflectionsDelay);
        Put(w, p->reverb);
        Put(w, p->reverbDelay);
        Put(w, environment);
        Put(w, p->environmentSize);
        Put(w, p->environmentDiffusion);
        Put(w, p->airAbsorptionHf);
        Put(w, flags);
        return SetValue(set, kPlatEax2Listener, kAll, r, sizeof r) ? kSndLibOk : kSndLibErrInvalidParam;
    }
    // Environment, the 26 fields from the size to the room rolloff, flags.
    uint8_t r[112];
    // The size adds up as 4 for the environment, 104 for the block and 4 for the flags. EAX 3 and
    // EAX 4 get the same record.
    uint8_t* w = r;
    Put(w, environment);
    constexpr size_t kSpan = offsetof(SndLibReverbProperties, diffusion) - offsetof(SndLibReverbProperties, environmentSize);
    // The block is copied in one piece, so a field added, removed or resized between the two named
    // members stops the build here instead of shifting the record.
    static_assert(kSpan == 26 * 4);
    std::memcpy(w, &p->environmentSize, kSpan);
    w += kSpan;
    Put(w, flags);
    if (f->eaxLevel == kSndLibEax3) {
        if (!(f->eaxBits & (1u << kAll)))
            return kSndLibErrUnsupported;
        return SetValue(set, kPlatEax3Listener, kAll, r, sizeof r) ? kSndLibOk : kSndLibErrInvalidParam;
    }
    // Instance 1 uses slot 2, instance 2 uses slot 3, and any other value uses slot 0, for which
    // no effect is loaded here.
    const int slot = p->instance == 1 ? 2 : p->instance == 2 ? 3 : 0;
    if (slot != 0 && !g_slotLoaded[slot - 2].load()) {
        // 16 bytes of effect id and three words of 4 make 28.
        uint8_t effect[28];
        uint8_t* e = effect;
        Put(e, kReverbEffect);
        Put(e, int32_t(0));
        Put(e, int32_t(1));
        Put(e, uint32_t(1));
        // A refused load is still good when the slot already holds the reverb effect, so the slot
        // is asked before giving up.
        if (!SetValue(set, SlotGuid(slot), kEax4SlotEffect, effect, sizeof effect)) {
            PlatGuid loaded{};
            if (!GetValue(set, SlotGuid(slot), kEax4SlotLoaded, &loaded, sizeof loaded) || !(loaded == kReverbEffect))
                return kSndLibErrReverbInstance;
        }
        // Remembered for the whole process, so later records go straight to the slot without
        // loading the effect again.
        g_slotLoaded[slot - 2] = true;
    }
    return SetValue(set, SlotGuid(slot), kAll, r, sizeof r) ? kSndLibOk : kSndLibErrInvalidParam;
}

void SndLibDsTestResetEffectSlots() {
    // Makes the next record for slot 2 or 3 load its effect again.
    g_slotLoaded[0] = g_slotLoaded[1] = false;
}
