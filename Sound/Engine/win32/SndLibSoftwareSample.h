#pragma once
// Sample data in memory for the software mixer. The data block keeps room
// of four frames before and after the samples for interpolation, and a save
// area of four frames for the loop padding: the four frames after the loop
// end are rewritten with what follows the loop end when playing, so the
// mixer interpolates across it without a branch.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibSample.h"

class SndLibSystem;

class SndLibSoftwareSample : public SndLibSample {
public:
    // 77 without a system. Waits for the sound to settle, stops the channels
    // that play it, frees the data and the save area, then the sample.
    SndLibResult Release(bool freeObject) override;
    // A byte lock of the buffer as a ring: a lock past the end wraps to the
    // start; 37 for one that starts beyond it. A lock inside the padding
    // puts the padded bytes back first. The sample's lock reaches it, so a
    // software sample serves as a part of a many-channel sample as well.
    SndLibResult DeviceLock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                            uint32_t* len2) override;
    SndLibResult DeviceUnlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) override;
    SndLibResult SetMode(uint32_t mode) override;

    // Rewrites (or puts back) the padding after the loop end for the mode.
    // Not over memory the sample does not own (memory used in place): the
    // padding would write into the caller's data and past its end.
    void RefreshLoopPadding();

    uint32_t m_lengthFrames = 0;
    uint32_t m_lengthBytes = 0;
    uint8_t* m_data = nullptr;        // the first sample
    void* m_allocation = nullptr;     // the block as allocated
    uint8_t* m_saveArea = nullptr;    // m_storage when it is large enough
    uint32_t m_saveBytes = 0;
    uint8_t m_storage[8] = {};
    bool m_paddingApplied = false;
    // Where the padding went: loop points may move while it is applied.
    uint32_t m_paddingOffset = 0;

private:
    void RestorePadding();
};
