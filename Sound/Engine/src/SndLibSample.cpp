/*
 * Handles samples whose data may be spread over several parts, each with its own device memory.
 * With parts, Lock gathers their elements into one interleaved buffer and Unlock scatters them
 * back, both through CopyPart and the byte range that Lock stored. A critical section stays held
 * between the two, so each successful Lock on such a sample needs its Unlock. Without parts both
 * calls go straight to the device functions. Setters apply to the sample first and then to its
 * parts.
 */
#include "Sound/Engine/src/SndLibSample.h"

#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

// Bytes per element copied between a part and the interleave buffer, and
// whether the part's count is halved; 0 for a format outside 1..9.
uint32_t ElementBytes(uint32_t format, bool* halve) {
    *halve = false;
    switch (format) {
    case kSndLibFormatPcm8:
    case kSndLibFormatCodedA:
        return 1;
    case kSndLibFormatPcm16:
        return 2;
    case kSndLibFormatBlock14:
        *halve = true;
        return 2;
    case kSndLibFormatPcm24:
        return 3;
    case kSndLibFormatBlock28:
        return 16;  // one frame of the format
    case kSndLibFormatPcm32:
    case kSndLibFormatFloat:
    case kSndLibFormatBlock64:
        return 4;
    default:
        return 0;
    }
}

// Byte `at` of a two-part lock.
uint8_t* LockByte(void* p1, uint32_t l1, void* p2, uint32_t at) {
    return at < l1 ? static_cast<uint8_t*>(p1) + at : static_cast<uint8_t*>(p2) + (at - l1);
}

}  // namespace

// A part left with this body makes CopyPart, and with it the whole Lock, fail with this error.
SndLibResult SndLibSample::DeviceLock(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) {
    return kSndLibErrSubsounds;
}

SndLibResult SndLibSample::DeviceUnlock(void*, void*, uint32_t, uint32_t) {
    return kSndLibOk;
}

SndLibResult SndLibSample::DeviceOperation() {
    return kSndLibErrNeedsSoftware;
}

SndLibResult SndLibSample::Release(bool freeObject) {
    // Playback has to stop before any memory goes; if stopping fails, nothing has been freed yet
    // and the sample keeps its parts.
    if (m_system) {
        if (SndLibResult r = m_system->StopSound(this))
            return r;
    }
    SndLibMemFree(m_interleave, __FILE__, __LINE__);
    m_interleave = nullptr;
    m_interleaveBytes = 0;
    for (int32_t i = 0; i < m_partCount; ++i)
        if (m_parts && m_parts[i]) {
            m_parts[i]->m_mark = 0;
            m_parts[i]->Release(true);
            m_parts[i] = nullptr;
        }
    SndLibMemFree(m_parts, __FILE__, __LINE__);
    m_parts = nullptr;
    m_partCount = 0;
    if (m_scratch)
        SndLibSharedBlockRelease(__FILE__, __LINE__);
    // Cleared so that a repeated release does not give up the shared block twice.
    m_scratch = false;
    // Comes last because it may free this object, after which no member can be touched.
    return SndLibSound::Release(freeObject);
}

// Copies one part's elements into the interleaved buffer, or back out when `in` is false. The
// part's device lock lasts only for this copy. The element size must not be 0, as it is a divisor;
// Lock checks the format before it comes here.
SndLibResult SndLibSample::CopyPart(int32_t part, bool in) {
    const uint32_t parts = uint32_t(m_partCount);
    bool halve = false;
    const uint32_t e = ElementBytes(m_format, &halve);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    SndLibSample* s = m_parts[part];
    // The stored range counts bytes of the interleaved whole, so each part takes its share: offset
    // 8192 and length 4096 over two parts lock 2048 bytes at 4096.
    if (SndLibResult r = s->DeviceLock(m_lockOffset / parts, m_lockLength / parts, &p1, &p2, &l1, &l2))
        return r;
    uint32_t count = (l1 + l2) / e;
    if (halve)
        count /= 2;
    for (uint32_t k = 0; k < count; ++k) {
        // Element k of a part lands at k * parts + part. With two parts of 2-byte elements,
        // element 3 of part 1 starts at byte 14.
        const uint64_t at = (uint64_t(k) * parts + uint64_t(part)) * e;
        if (at + e > m_interleaveBytes)
            break;
        uint8_t* mixed = m_interleave + at;
        for (uint32_t b = 0; b < e; ++b) {
            // Goes byte by byte since an element may straddle the two spans: with l1 = 3, the
            // 2-byte element at 2 ends in the first byte of the second span.
            uint8_t* own = LockByte(p1, l1, p2, k * e + b);
            if (in)
                mixed[b] = *own;
            else
                *own = mixed[b];
        }
    }
    return s->DeviceUnlock(p1, p2, l1, l2);
}

SndLibResult SndLibSample::Lock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                                uint32_t* len2) {
    if (m_partCount == 0)
        return DeviceLock(offset, length, ptr1, ptr2, len1, len2);
    if (!ptr1 || !len1)
        return kSndLibErrInvalidParam;
    if (m_mode & kSndLibModeCoded)
        return kSndLibErrFormat;
    SndLibCriticalSection* lock = m_system ? m_system->m_extraLocks[1] : nullptr;
    SndLibCriticalSectionEnter(lock);
    bool halve = false;
    if (ElementBytes(m_format, &halve) == 0) {
        SndLibCriticalSectionLeave(lock);
        return kSndLibErrFormat;
    }
    // The buffer only grows, and is reused by later locks until Release. The new pointer is
    // checked before it is stored, so a failure does not lose the old one.
    if (length > m_interleaveBytes) {
        void* grown = SndLibMemRealloc(m_interleave, length, __FILE__, __LINE__);
        if (!grown) {
            SndLibCriticalSectionLeave(lock);
            return kSndLibErrMemory;
        }
        m_interleave = static_cast<uint8_t*>(grown);
        m_interleaveBytes = length;
    }
    *ptr1 = m_interleave;
    *len1 = length;
    // The interleaved buffer is a single piece, so the second span is always empty and its outputs
    // may be left out.
    if (ptr2)
        *ptr2 = nullptr;
    if (len2)
        *len2 = 0;
    m_lockOffset = offset;
    m_lockLength = length;
    for (int32_t i = 0; i < m_partCount; ++i)
        if (SndLibResult r = CopyPart(i, true)) {
            // A failed Lock has already left the critical section, so no Unlock may follow it,
            // even though the output pointers are set.
            SndLibCriticalSectionLeave(lock);
            return r;
        }
    return kSndLibOk;
}

SndLibResult SndLibSample::Unlock(void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    if (m_partCount == 0)
        return DeviceUnlock(ptr1, ptr2, len1, len2);
    // The caller's pointers are not used here; the data comes from the interleaved buffer. A
    // failing part does not stop the others from being written, the first error is the one
    // returned, and the critical section is left either way.
    SndLibResult result = kSndLibOk;
    for (int32_t i = 0; i < m_partCount; ++i)
        if (SndLibResult r = CopyPart(i, false); r && !result)
            result = r;
    SndLibCriticalSectionLeave(m_system ? m_system->m_extraLocks[1] : nullptr);
    return result;
}

// Serves as the whole body of a setter, since it ends in a return. The qualified base call keeps
// the setter from calling itself.
#define SNDLIB_FORWARD_TO_PARTS(call)                    \
    if (SndLibResult r = SndLibSound::call)              \
        return r;                                        \
    for (int32_t i = 0; i < m_partCount; ++i)            \
        if (m_parts && m_parts[i])                       \
            if (SndLibResult r = m_parts[i]->call)       \
                return r;                                \
    return kSndLibOk

SndLibResult SndLibSample::SetDefaults(float frequency, float volume, float pan, int32_t priority) {
    SNDLIB_FORWARD_TO_PARTS(SetDefaults(frequency, volume, pan, priority));
}

SndLibResult SndLibSample::SetVariations(float frequency, float volume, float pan) {
    SNDLIB_FORWARD_TO_PARTS(SetVariations(frequency, volume, pan));
}

SndLibResult SndLibSample::Set3dMinMaxDistance(float minimum, float maximum) {
    SNDLIB_FORWARD_TO_PARTS(Set3dMinMaxDistance(minimum, maximum));
}

SndLibResult SndLibSample::Set3dConeSettings(float inside, float outside, float outsideVolume) {
    SNDLIB_FORWARD_TO_PARTS(Set3dConeSettings(inside, outside, outsideVolume));
}

SndLibResult SndLibSample::SetMode(uint32_t mode) {
    SNDLIB_FORWARD_TO_PARTS(SetMode(mode));
}

SndLibResult SndLibSample::SetLoopCount(int32_t count) {
    SNDLIB_FORWARD_TO_PARTS(SetLoopCount(count));
}

// If the second of three parts refuses the points, the sample and the first part already have them
// and the third does not; nothing is rolled back.
SndLibResult SndLibSample::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    SNDLIB_FORWARD_TO_PARTS(SetLoopPoints(start, startUnit, end, endUnit));
}

#undef SNDLIB_FORWARD_TO_PARTS
