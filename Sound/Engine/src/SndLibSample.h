#pragma once
// The sound of a hardware output's sample: with parts, one mono device
// sample per source channel presented as one interleaved sample for
// locking, every setting passed on to each part; without parts, the base
// of the output's own device samples.
#include <cstdint>

#include "Sound/Engine/src/SndLibSound.h"

class SndLibSample : public SndLibSound {
public:
    SndLibResult Release(bool freeObject) override;
    // With parts the system's sample lock is held from lock to unlock.
    SndLibResult Lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                      uint32_t* len2) override;
    SndLibResult Unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) override;
    SndLibResult SetDefaults(float frequency, float volume, float pan, int32_t priority) override;
    SndLibResult SetVariations(float frequency, float volume, float pan) override;
    SndLibResult Set3dMinMaxDistance(float minimum, float maximum) override;
    SndLibResult Set3dConeSettings(float inside, float outside, float outsideVolume) override;
    SndLibResult SetMode(uint32_t mode) override;
    SndLibResult SetLoopCount(int32_t count) override;
    SndLibResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override;

    // The output's device samples replace these.
    virtual SndLibResult DeviceLock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                                    uint32_t* len2);
    virtual SndLibResult DeviceUnlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    virtual SndLibResult DeviceOperation();

    int32_t m_partCount = 0;
    SndLibSample** m_parts = nullptr;
    // Holds the largest lock of the whole sample; the output sizes it.
    uint8_t* m_interleave = nullptr;
    uint32_t m_interleaveBytes = 0;
    uint32_t m_lockOffset = 0;
    uint32_t m_lockLength = 0;
    uint8_t m_mark = 1;
    // Holds a reference to the shared scratch block, given back on release.
    bool m_scratch = false;

private:
    // Copies between part `part` and the interleave buffer (in: into it).
    SndLibResult CopyPart(int32_t part, bool in);
};
