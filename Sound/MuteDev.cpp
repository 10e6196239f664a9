// Mute device: one record per device sound, one shared scratch buffer for
// every lock.
#include "Sound/MuteDev.h"

#include "Base/os/OsLock.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Sound/SndMain.h"

namespace {

enum : u32 {
    // A sound created with at least one of these bits wraps at its end in Advance instead of
    // stopping there.
    LOOP_FLAGS = 0x10 | 0x4000 | 0x40000000,
    SCRATCH_AT_INIT = 4410000,  // 25 s of 16-bit stereo at 44100 Hz
    LOCK_SLACK = 4096,
};

// The record's address doubles as the opaque SndDevSound handle. position is a byte offset and
// stays below size for a sound that has bytes.
struct MuteSound : RefObject {
    ListLink link;
    PlatWaveFormat format{};
    u32 flags = 0;
    i32 playing = 0;
    i32 looping = 0;
    u32 size = 0;
    u32 position = 0;
};

// The link's place in a polymorphic record, measured rather than offsetof'd.
i32 LinkOffset() {
    MuteSound probe;
    return i32(reinterpret_cast<u8*>(&probe.link) - reinterpret_cast<u8*>(&probe));
}

// One mutex guards the list, the scratch buffer and the lockOpen flag. Lock and Unlock each hold
// it briefly, so lockOpen marks the time in between, when a caller is writing into the shared
// buffer.
struct MuteState {
    // The decode thread makes, locks and releases sounds while the
    // interactive thread advances them.
    CritSect lock;
    TList<MuteSound> sounds;
    TArray<u8> scratch;
    bool lockOpen = false;
    // The list needs the link offset before its first insert, so it is set while the state is
    // being built.
    MuteState() {
        sounds.SetLinkOffset(LinkOffset());
        scratch.SetChunk(256);
    }
};

MuteState& S() {
    static MuteState state;
    return state;
}

// Inverse of AsDev: a plain cast, so the handle must be one that this device handed out.
MuteSound* Of(SndDevSound* sound) {
    ASSERT(sound != nullptr);
    return reinterpret_cast<MuteSound*>(sound);
}

SndDevSound* AsDev(MuteSound* sound) {
    return reinterpret_cast<SndDevSound*>(sound);
}

// Grows but does not shrink; Shutdown gives the memory back.
void GrowScratch(u32 bytes) {
    if (S().scratch.Count() < bytes)
        S().scratch.GrowTo(bytes, bytes);
}

// Moves a playing sound on by the bytes its format consumes in stepMs. At 176400 bytes per second
// a 16 ms step adds 2822 bytes, the fraction being dropped. The caller holds the state lock.
void Advance(MuteSound* s, u32 stepMs) {
    if (!s->playing)
        return;
    // The product is taken in 64 bits: at 176400 bytes per second it would pass 32 bits once a
    // step exceeded about 24 seconds.
    u64 pos = u64(s->position) + u64(s->format.avgBytesPerSec) * stepMs / 1000;
    if (pos < s->size) {
        s->position = u32(pos);
    } else if (s->looping) {
        // The remainder also covers a step longer than the loop: size 1000 and pos 2500 give 500.
        // The size cannot be zero here, because Play does not start an empty sound.
        s->position = u32(pos % s->size);
    } else {
        // The sound rests on its last byte, so a later GetPosition still answers with an offset
        // inside the buffer.
        s->position = s->size - 1;
        s->playing = 0;
    }
}

class MuteDevice final : public SndDevice {
public:
    u32 SoundAddRef(SndDevSound* sound) override {
        CritSectLock guard(&S().lock);
        MuteSound* s = Of(sound);
        s->AddRef();
        return s->RefCount();
    }
    // The sample data is ignored, since only format and size matter for keeping time. The sound
    // starts out stopped at position 0.
    SndDevSound* CreateSound(u32 flags, const PlatWaveFormat* format, u32 bytes,
                             const void*) override {
        CritSectLock guard(&S().lock);
        ASSERT(format != nullptr);
        auto* s = new MuteSound;
        s->format = *format;
        s->flags = flags;
        s->looping = (flags & LOOP_FLAGS) ? 1 : 0;
        s->size = bytes;
        // This reference belongs to the caller, who gives it back through Release.
        s->AddRef();
        S().sounds.InsertTail(s);
        return AsDev(s);
    }
    // Frees just the scratch buffer; sound records are left to their reference counts.
    void Shutdown() override {
        CritSectLock guard(&S().lock);
        S().scratch.Free();
    }
    // Hands back the same record with one more reference, so duplicates share position, playing
    // and looping: Play on one restarts them all. Each duplicate needs its own Release.
    SndDevSound* DuplicateSound(SndDevSound* sound) override {
        CritSectLock guard(&S().lock);
        Of(sound)->AddRef();
        return sound;
    }
    u32 HasFailed() override { return 0; }
    u32 DuplicateCount() override { return 0; }
    const char* DeviceName() override { return "Unknown Device"; }
    u32 EaxLevel() override { return 0; }
    u32 Hw2dChannels() override { return 0; }
    u32 Hw3dChannels() override { return 0; }
    u32 GetPosition(SndDevSound* sound, u32* position) override {
        CritSectLock guard(&S().lock);
        if (position)
            *position = Of(sound)->position;
        return 1;
    }
    u32 SpeakerCode() override { return 0; }
    const char* VendorName() override { return "Unknown Vendor"; }
    u32 Init() override {
        CritSectLock guard(&S().lock);
        GrowScratch(SCRATCH_AT_INIT);
        return 1;
    }
    // Lends the scratch buffer as one unbroken part and reports the second part as empty. Sound
    // and offset do not matter, as the bytes written are not kept. A return of 0 leaves no lock
    // open, so Unlock must not follow it.
    u32 Lock(SndDevSound*, u32, u32 bytes, void** first, u32* firstBytes, void** second,
             u32* secondBytes) override {
        CritSectLock guard(&S().lock);
        ASSERT_MSG(!S().lockOpen, "mute device: a lock is already open");
        // Summed in 64 bits, because a request of 0xFFFFFFFF bytes plus the slack would wrap to
        // 4095 in 32 bits and pass the size test.
        u64 needed = u64(bytes) + LOCK_SLACK;
        if (needed > MEM_MAX_SIZE)
            return 0;
        GrowScratch(u32(needed));
        S().lockOpen = true;
        if (first)
            *first = S().scratch.Ptr();
        if (firstBytes)
            *firstBytes = bytes;
        if (second)
            *second = nullptr;
        if (secondBytes)
            *secondBytes = 0;
        return 1;
    }
    // Each call starts again from the first byte, even when the sound is already playing.
    void Play(const SndPlayRequest*, const PlatWaveFormat*, SndDevSound* sound) override {
        CritSectLock guard(&S().lock);
        MuteSound* s = Of(sound);
        s->position = 0;
        // A sound of no bytes has no end to reach or wrap at.
        s->playing = s->size ? 1 : 0;
    }
    u32 IsPlaying(SndDevSound* sound) override {
        CritSectLock guard(&S().lock);
        return Of(sound)->playing ? 1 : 0;
    }
    void Release(SndDevSound* sound) override {
        CritSectLock guard(&S().lock);
        Of(sound)->Release();
    }
    void SetMaxEaxVersion(u32) override {}
    void SetMaxHwVoices(u32) override {}
    void SetForceStereo(u32) override {}
    void Set3dSettings(float, float, float, float) override {}
    void Reset3dFailure() override {}
    // Playback goes on; the next Advance that reaches the end stops the sound instead of wrapping.
    void EndLoop(SndDevSound* sound) override {
        CritSectLock guard(&S().lock);
        Of(sound)->looping = 0;
    }
    void Update() override {}
    void SetFrequency(SndDevSound*, u32) override {}
    // This is the device's clock: each call moves the sounds on by one whole front end step, so a
    // second call in a frame would make them run twice as fast.
    void UpdateListener(const SndVec3*, const SndVec3*) override {
        CritSectLock guard(&S().lock);
        u32 step = SndGetStepMs();
        for (MuteSound* s : S().sounds)
            Advance(s, step);
    }
    void SetEnvironment(const SndListenerEnv*) override {}
    void SetPan(SndDevSound*, float) override {}
    void Set3dPosition(SndDevSound*, const SndVec3*) override {}
    void SetVoiceEnvironment(SndDevSound*, const SndVoiceEnv*) override {}
    void SetVolume(SndDevSound*, i32) override {}
    // Just closes the lock. The written bytes stay in the scratch buffer until the next lock
    // overwrites them.
    void Unlock(SndDevSound*, void*, u32, void*, u32) override {
        CritSectLock guard(&S().lock);
        ASSERT_MSG(S().lockOpen, "mute device: no lock is open");
        S().lockOpen = false;
    }
};

// Holds no data of its own; what the device remembers lives in S().
MuteDevice s_muteDevice;

}  // namespace

SndDevice* MuteDeviceGet() {
    return &s_muteDevice;
}

// Counts records, not handles: a duplicate shares its record and adds nothing.
u32 MuteDeviceSoundCount() {
    CritSectLock guard(&S().lock);
    u32 n = 0;
    for (MuteSound* s : S().sounds) {
        (void)s;
        ++n;
    }
    return n;
}

u32 MuteDeviceScratchBytes() {
    return S().scratch.Count();
}
