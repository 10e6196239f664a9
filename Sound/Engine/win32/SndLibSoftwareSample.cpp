#include "Sound/Engine/win32/SndLibSoftwareSample.h"

#include "Sound/Engine/src/SndLibMemory.h"

SndLibResult SndLibSoftwareSample::Release(bool freeMemory) {
    SndLibMemFree(m_allocation, __FILE__, __LINE__);
    m_allocation = nullptr;
    if (m_saveArea != m_storage)
        SndLibMemFree(m_saveArea, __FILE__, __LINE__);
    m_saveArea = nullptr;
    m_data = nullptr;
    if (freeMemory)
        SndLibDelete(this, __FILE__, __LINE__);
    return kSndLibOk;
}
