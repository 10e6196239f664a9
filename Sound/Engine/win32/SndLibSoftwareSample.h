#pragma once
// Sample data in memory for the software mixer. The data block keeps room
// of four frames before and after the samples for interpolation, and a save
// area of four frames for the loop padding.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibSystem;

class SndLibSoftwareSample {
public:
    SndLibSoftwareSample() = default;
    SndLibSoftwareSample(const SndLibSoftwareSample&) = delete;
    SndLibSoftwareSample& operator=(const SndLibSoftwareSample&) = delete;
    virtual ~SndLibSoftwareSample() = default;

    // Frees the data block and the save area, then the object.
    virtual SndLibResult Release(bool freeMemory);

    SndLibSystem* m_system = nullptr;
    uint32_t m_format = 0;
    int32_t m_channels = 0;
    uint32_t m_lengthFrames = 0;
    uint32_t m_lengthBytes = 0;
    uint8_t* m_data = nullptr;        // the first sample
    void* m_allocation = nullptr;     // the block as allocated
    uint8_t* m_saveArea = nullptr;    // m_storage when it is large enough
    uint32_t m_saveBytes = 0;
    uint8_t m_storage[8] = {};
    bool m_paddingApplied = false;
};
