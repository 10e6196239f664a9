/*
 * Pins down two things about the sound device interface: which virtual table entry each operation
 * occupies, and that the device returned by SndNoDevice does nothing. The layout is checked from
 * both ends, first by working out an index from each member pointer, then by calling each table
 * entry by number on a recording device and seeing which override ran. Both checks depend on how
 * the platform's C++ ABI lays out member pointers and tables, so they bypass the type system on
 * purpose.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Sound/SndDevice.h"

namespace {

// Records the slot of each operation it receives.
class RecordingDevice final : public SndDevice {
public:
    // Holds slot numbers in call order. The layout test clears it before each call and expects
    // exactly one entry afterwards.
    std::vector<int> calls;
    // The number given to Hit is the table index expected for the operation, written by hand. An
    // override reuses its base class entry, so reordering the overrides here would not move any
    // slot.
    u32 SoundAddRef(SndDevSound*) override { return Hit(0); }
    SndDevSound* CreateSound(u32, const PlatWaveFormat*, u32, const void*) override {
        Hit(1);
        return nullptr;
    }
    void Shutdown() override { Hit(2); }
    SndDevSound* DuplicateSound(SndDevSound*) override {
        Hit(3);
        return nullptr;
    }
    u32 HasFailed() override { return Hit(4); }
    u32 DuplicateCount() override { return Hit(5); }
    const char* DeviceName() override {
        Hit(6);
        return "";
    }
    u32 EaxLevel() override { return Hit(7); }
    u32 Hw2dChannels() override { return Hit(8); }
    u32 Hw3dChannels() override { return Hit(9); }
    u32 GetPosition(SndDevSound*, u32*) override { return Hit(10); }
    u32 SpeakerCode() override { return Hit(11); }
    const char* VendorName() override {
        Hit(12);
        return "";
    }
    u32 Init() override { return Hit(13); }
    u32 Lock(SndDevSound*, u32, u32, void**, u32*, void**, u32*) override { return Hit(14); }
    void Play(const SndPlayRequest*, const PlatWaveFormat*, SndDevSound*) override { Hit(15); }
    u32 IsPlaying(SndDevSound*) override { return Hit(16); }
    void Release(SndDevSound*) override { Hit(17); }
    void SetMaxEaxVersion(u32) override { Hit(18); }
    void SetMaxHwVoices(u32) override { Hit(19); }
    void SetForceStereo(u32) override { Hit(20); }
    void Set3dSettings(float, float, float, float) override { Hit(21); }
    void Reset3dFailure() override { Hit(22); }
    void EndLoop(SndDevSound*) override { Hit(23); }
    void Update() override { Hit(24); }
    void SetFrequency(SndDevSound*, u32) override { Hit(25); }
    void UpdateListener(const SndVec3*, const SndVec3*) override { Hit(26); }
    void SetEnvironment(const SndListenerEnv*) override { Hit(27); }
    void SetPan(SndDevSound*, float) override { Hit(28); }
    void Set3dPosition(SndDevSound*, const SndVec3*) override { Hit(29); }
    void SetVoiceEnvironment(SndDevSound*, const SndVoiceEnv*) override { Hit(30); }
    void SetVolume(SndDevSound*, i32) override { Hit(31); }
    void Unlock(SndDevSound*, void*, u32, void*, u32) override { Hit(32); }

private:
    // Returning 0 lets the u32 overrides record and answer in one expression; those that return
    // pointers or strings call it first and then return their own value.
    u32 Hit(int slot) {
        calls.push_back(slot);
        return 0;
    }
};

// The table index of a virtual member in this ABI: the member pointer holds
// 1 + the byte offset of its entry.
template <class M>
int SlotOf(M member) {
    // Mirrors the two words of a member function pointer. With 8-byte pointers, entry 3 lies at
    // byte offset 24, so ptr holds 25 and (25 - 1) / 8 gives back 3.
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    // Stops the build where member pointers have another size, since the copy below would then
    // read or write the wrong number of bytes.
    static_assert(sizeof(member) == sizeof(raw));
    std::memcpy(&raw, &member, sizeof(raw));
    // Only a virtual member has the low bit set here. The check records a failure but does not
    // return, so the index computed after a failure means nothing.
    EXPECT_EQ(raw.ptr & 1, 1u) << "not a virtual member";
    return int((raw.ptr - 1) / sizeof(void*));
}

// An entry's position in the list is its expected index, so the list must stay in table order.
TEST(SndDeviceTest, OperationsSitInTheirSlots) {
    const int slots[] = {
        SlotOf(&SndDevice::SoundAddRef),      SlotOf(&SndDevice::CreateSound),
        SlotOf(&SndDevice::Shutdown),         SlotOf(&SndDevice::DuplicateSound),
        SlotOf(&SndDevice::HasFailed),        SlotOf(&SndDevice::DuplicateCount),
        SlotOf(&SndDevice::DeviceName),       SlotOf(&SndDevice::EaxLevel),
        SlotOf(&SndDevice::Hw2dChannels),     SlotOf(&SndDevice::Hw3dChannels),
        SlotOf(&SndDevice::GetPosition),      SlotOf(&SndDevice::SpeakerCode),
        SlotOf(&SndDevice::VendorName),       SlotOf(&SndDevice::Init),
        SlotOf(&SndDevice::Lock),             SlotOf(&SndDevice::Play),
        SlotOf(&SndDevice::IsPlaying),        SlotOf(&SndDevice::Release),
        SlotOf(&SndDevice::SetMaxEaxVersion), SlotOf(&SndDevice::SetMaxHwVoices),
        SlotOf(&SndDevice::SetForceStereo),   SlotOf(&SndDevice::Set3dSettings),
        SlotOf(&SndDevice::Reset3dFailure),   SlotOf(&SndDevice::EndLoop),
        SlotOf(&SndDevice::Update),           SlotOf(&SndDevice::SetFrequency),
        SlotOf(&SndDevice::UpdateListener),   SlotOf(&SndDevice::SetEnvironment),
        SlotOf(&SndDevice::SetPan),           SlotOf(&SndDevice::Set3dPosition),
        SlotOf(&SndDevice::SetVoiceEnvironment), SlotOf(&SndDevice::SetVolume),
        SlotOf(&SndDevice::Unlock),
    };
    // Ties the list to the declared slot count, which keeps both loops below inside the array.
    static_assert(sizeof(slots) / sizeof(slots[0]) == SND_DEVICE_SLOTS);
    for (int i = 0; i < int(SND_DEVICE_SLOTS); ++i)
        EXPECT_EQ(slots[i], i);

    // Reached through its table entry, each slot lands on its own operation.
    RecordingDevice fake;
    SndDevice* dev = &fake;
    // The object's first word points to its table, so the object is read as a pointer to an array
    // of entry addresses.
    void* const* table = *reinterpret_cast<void* const* const*>(dev);
    for (int i = 0; i < int(SND_DEVICE_SLOTS); ++i) {
        fake.calls.clear();
        // Every argument is passed in a register, so zeros fit every signature.
        using Any = uintptr_t (*)(SndDevice*, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                  uintptr_t, uintptr_t, uintptr_t);
        // dev fills the place of the implicit this, and seven zeros cover the longest signature,
        // Lock. The float parameters of Set3dSettings are not set by this call, which does no harm
        // because the recording overrides ignore their arguments.
        reinterpret_cast<Any>(table[i])(dev, 0, 0, 0, 0, 0, 0, 0);
        // Must be fatal: with no call recorded, reading calls[0] would be out of bounds.
        ASSERT_EQ(fake.calls.size(), 1u) << "slot " << i;
        EXPECT_EQ(fake.calls[0], i);
    }
}

TEST(SndDeviceTest, NoDeviceIgnoresEverything) {
    SndDevice* dev = SndNoDevice();
    // Repeated calls give the same object, so its address can be compared to tell that no device
    // is in use.
    ASSERT_EQ(dev, SndNoDevice());
    PlatWaveFormat fmt{1, 2, 44100, 176400, 4, 16, 0};
    u8 data[16] = {};
    // Points at plain zeroed bytes instead of a sound, so a write through it shows up in the byte
    // check at the end.
    auto* bogus = reinterpret_cast<SndDevSound*>(data);
    SndVec3 v{1, 2, 3};
    void* p = data;
    // A marker value: GetPosition reports 0 and must leave the caller's variable at 5.
    u32 n = 5;
    EXPECT_EQ(dev->Init(), 0u);
    EXPECT_STREQ(dev->DeviceName(), "Unknown Device");
    EXPECT_STREQ(dev->VendorName(), "Unknown Vendor");
    EXPECT_EQ(dev->CreateSound(0x400, &fmt, 16, data), nullptr);
    EXPECT_EQ(dev->CreateSound(0, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(dev->DuplicateSound(bogus), nullptr);
    EXPECT_EQ(dev->SoundAddRef(bogus), 0u);
    EXPECT_EQ(dev->GetPosition(bogus, &n), 0u);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(dev->Lock(bogus, 0, 100, &p, &n, &p, &n), 0u);
    EXPECT_EQ(p, static_cast<void*>(data));
    EXPECT_EQ(dev->IsPlaying(bogus), 0u);
    // The results are joined with OR, so the sum is zero only if each of the six answers is zero.
    EXPECT_EQ(dev->HasFailed() | dev->DuplicateCount() | dev->EaxLevel() | dev->Hw2dChannels() |
                  dev->Hw3dChannels() | dev->SpeakerCode(),
              0u);
    dev->Play(nullptr, &fmt, bogus);
    dev->Play(nullptr, nullptr, nullptr);
    dev->Release(bogus);
    dev->SetMaxEaxVersion(5);
    dev->SetMaxHwVoices(~0u);
    dev->SetForceStereo(1);
    dev->Set3dSettings(-1.f, 0.f, 1e30f, 0.f);
    dev->Reset3dFailure();
    dev->EndLoop(bogus);
    dev->Update();
    dev->SetFrequency(bogus, 0);
    dev->UpdateListener(&v, nullptr);
    dev->SetEnvironment(nullptr);
    dev->SetPan(bogus, 5.f);
    dev->Set3dPosition(bogus, &v);
    dev->SetVoiceEnvironment(nullptr, nullptr);
    dev->SetVolume(bogus, 100);
    dev->Unlock(bogus, nullptr, 0, nullptr, 0);
    for (u8 b : data)
        EXPECT_EQ(b, 0);
    // Init still refuses after every other operation has been called, so none of them switched the
    // device on.
    EXPECT_EQ(dev->Init(), 0u);
}

}  // namespace
