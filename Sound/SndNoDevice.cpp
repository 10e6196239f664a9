// The device of "sound off": it accepts anything and does nothing.
#include "Sound/SndDevice.h"

namespace {

// Answers each sound device call with zero, null, a fixed name or nothing at all and keeps no
// state, so the sound code can run against it without a special case for sound being off.
class NoDevice final : public SndDevice {
public:
    u32 SoundAddRef(SndDevSound*) override { return 0; }
    // Null is the answer the decode tasks read as "no sound made": a load then reports 0 bytes and
    // a stream ends at its first step.
    SndDevSound* CreateSound(u32, const PlatWaveFormat*, u32, const void*) override {
        return nullptr;
    }
    void Shutdown() override {}
    SndDevSound* DuplicateSound(SndDevSound*) override { return nullptr; }
    // Has to stay 0, because the decode thread leaves its loop as soon as a device reports
    // failure.
    u32 HasFailed() override { return 0; }
    u32 DuplicateCount() override { return 0; }
    const char* DeviceName() override { return "Unknown Device"; }
    u32 EaxLevel() override { return 0; }
    u32 Hw2dChannels() override { return 0; }
    u32 Hw3dChannels() override { return 0; }
    u32 GetPosition(SndDevSound*, u32*) override { return 0; }
    u32 SpeakerCode() override { return 0; }
    const char* VendorName() override { return "Unknown Vendor"; }
    u32 Init() override { return 0; }
    // Leaves the output pointers untouched, so a caller must test for 0 before it uses them.
    u32 Lock(SndDevSound*, u32, u32, void**, u32*, void**, u32*) override { return 0; }
    void Play(const SndPlayRequest*, const PlatWaveFormat*, SndDevSound*) override {}
    u32 IsPlaying(SndDevSound*) override { return 0; }
    void Release(SndDevSound*) override {}
    void SetMaxEaxVersion(u32) override {}
    void SetMaxHwVoices(u32) override {}
    void SetForceStereo(u32) override {}
    void Set3dSettings(float, float, float, float) override {}
    void Reset3dFailure() override {}
    void EndLoop(SndDevSound*) override {}
    void Update() override {}
    void SetFrequency(SndDevSound*, u32) override {}
    void UpdateListener(const SndVec3*, const SndVec3*) override {}
    void SetEnvironment(const SndListenerEnv*) override {}
    void SetPan(SndDevSound*, float) override {}
    void Set3dPosition(SndDevSound*, const SndVec3*) override {}
    void SetVoiceEnvironment(SndDevSound*, const SndVoiceEnv*) override {}
    void SetVolume(SndDevSound*, i32) override {}
    void Unlock(SndDevSound*, void*, u32, void*, u32) override {}
};

// One shared object is enough, as there is no state to keep apart.
NoDevice s_noDevice;

}  // namespace

SndDevice* SndNoDevice() {
    return &s_noDevice;
}
