/*
 * Keeps the four frames after a loop's end filled with what the mixer should read there, and lends
 * the sample's memory out as a ring of bytes. The real bytes under the padding wait in the save
 * area, and m_paddingApplied tells which of the two the data block holds. A lock that touches the
 * padding puts the real bytes back; the unlock saves them again, with the caller's changes, and
 * pads anew. Release waits for the sound to settle and stops its channels before it frees the
 * memory.
 */
#include "Sound/Engine/win32/SndLibSoftwareSample.h"

#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

}  // namespace

void SndLibSoftwareSample::RestorePadding() {
    if (!m_paddingApplied)
        return;
    std::memcpy(m_data + m_paddingOffset, m_saveArea, m_saveBytes);
    m_paddingApplied = false;
}

void SndLibSoftwareSample::RefreshLoopPadding() {
    const uint32_t width = SndLibPcmWidth(m_format);
    if (!width || !m_saveArea || !m_data || !m_allocation || m_channels <= 0)
        return;
    // The save area must match the format exactly: two-byte samples in stereo need 2 * 2 * 4 = 16
    // bytes, and with another size the padding is left as it is.
    const uint64_t frame = uint64_t(width) * uint64_t(m_channels);
    const uint64_t padding = frame * 4;
    if (padding != m_saveBytes)
        return;
    // The bytes under the padding are put back before anything new is
    // saved: saving over an applied padding would lose them.
    RestorePadding();
    if (!(m_mode & (kSndLibModeLoopNormal | kSndLibModeLoopBidi)))
        return;
    // Summed in 64 bits so that large loop points cannot wrap past the check. A loop may end
    // exactly at the last frame; the padding then falls into the spare frames behind the samples.
    const uint64_t loopEnd = uint64_t(m_loopStart) + m_loopLength;
    if (m_loopLength == 0 || loopEnd > m_lengthFrames)
        return;
    const uint64_t end = loopEnd * frame;
    const uint64_t start = uint64_t(m_loopStart) * frame;
    uint8_t* e = m_data + end;
    std::memcpy(m_saveArea, e, size_t(padding));
    if (m_mode & kSndLibModeLoopBidi) {
        // Mirror about the last frame before the loop end, sample by sample
        // in the format's width; never before the data's first sample.
        const int64_t channels = m_channels;
        const int64_t endSample = int64_t(loopEnd) * channels;
        for (int64_t i = 0; i < 4 * channels; ++i) {
            int64_t from = endSample - channels - i;
            if (from < 0)
                from = 0;
            std::memmove(e + i * width, m_data + from * width, width);
        }
    } else {
        // A loop from frame 10 of length 100 gets frames 10 to 13 copied over frames 110 to 113.
        std::memmove(e, m_data + start, size_t(padding));
    }
    m_paddingOffset = uint32_t(end);
    m_paddingApplied = true;
}

SndLibResult SndLibSoftwareSample::DeviceLock(uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                                              uint32_t* len1, uint32_t* len2) {
    const uint32_t size = m_lengthBytes;
    if (m_paddingApplied) {
        // Any lock over the padded bytes, not only one that starts in them:
        // the caller must see, and may replace, the real bytes.
        const uint64_t e = m_paddingOffset;
        const uint64_t p = e + m_saveBytes;
        const uint64_t last = uint64_t(offset) + length;
        // The second half catches a lock that wraps: with size 1000, offset 900 and length 200,
        // last is 1100, so bytes 0 to 99 are lent too and padding at byte 50 must go.
        const bool over = (offset < p && last > e) || (last > size && last - size > e);
        if (over || (offset >= e && offset < p))
            RestorePadding();
    }
    if (offset < size && length <= size && ptr1 && len1) {
        *ptr1 = m_data + offset;
        if (uint64_t(offset) + length > size) {
            *len1 = size - offset;
            if (ptr2)
                *ptr2 = m_data;
            if (len2)
                *len2 = uint32_t(uint64_t(offset) + length - size);
        } else {
            *len1 = length;
            if (ptr2)
                *ptr2 = nullptr;
            if (len2)
                *len2 = 0;
        }
        return kSndLibOk;
    }
    if (ptr1)
        *ptr1 = nullptr;
    if (len1)
        *len1 = 0;
    if (ptr2)
        *ptr2 = nullptr;
    if (len2)
        *len2 = 0;
    return kSndLibErrInvalidParam;
}

SndLibResult SndLibSoftwareSample::DeviceUnlock(void*, void*, uint32_t, uint32_t) {
    RefreshLoopPadding();
    return kSndLibOk;
}

SndLibResult SndLibSoftwareSample::SetMode(uint32_t mode) {
    if (SndLibResult r = SndLibSample::SetMode(mode))
        return r;
    // Has to follow the base call, since the padding is chosen from m_mode.
    RefreshLoopPadding();
    return kSndLibOk;
}

SndLibResult SndLibSoftwareSample::Release(bool freeObject) {
    if (!m_system)
        return kSndLibErrUninitialised;
    for (;;) {
        const int32_t st = m_openState.load(std::memory_order_acquire);
        if ((st == kSndLibOpenReady || st == kSndLibOpenError) &&
            !(m_flags.load(std::memory_order_acquire) & kSndLibSoundBusy))
            break;
        SndLibSleep(2);
    }
    // Channels must stop before the data goes. On an error nothing has been freed yet.
    if (SndLibResult r = m_system->StopSound(this))
        return r;
    SndLibMemFree(m_allocation, __FILE__, __LINE__);
    m_allocation = nullptr;
    // m_storage is part of the object and must not reach the heap's free.
    if (m_saveArea != m_storage)
        SndLibMemFree(m_saveArea, __FILE__, __LINE__);
    m_saveArea = nullptr;
    m_data = nullptr;
    m_paddingApplied = false;
    return SndLibSample::Release(freeObject);
}
