/*
 * Gives its callers one Read and Seek over different devices, keeping bytes in a block buffer or,
 * for streams, in two halves filled in turn. Read asks Fill to make the block at m_position
 * present; Fill calls FillBlock itself or wakes the file thread, whose ThreadPass calls it; the
 * device classes further down supply the raw bytes. m_position, m_bufferPosition and m_bufferedEnd
 * must agree: they say where the reader is, where that lies in the buffer and how far the buffer
 * reaches. Open comes first, SetStreamBuffer may follow, and Release has to run before the object
 * is freed.
 */
#include "Sound/Engine/src/SndLibFile.h"

#include <algorithm>
#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibThread.h"

// One background thread with the files it fills. The lock guards the file list and both cursors;
// the cursors live here and not in ThreadPass so that Release can move cursorNext off a file that
// leaves the list in the middle of a pass.
struct SndLibFileThread {
    SndLibListNode node;  // in the engine's list of file threads
    SndLibThread thread;
    bool running = false;
    SndLibListNode files;
    SndLibListNode* cursor = nullptr;
    SndLibListNode* cursorNext = nullptr;
    SndLibCriticalSection* lock = nullptr;
    int32_t kind = 0;  // 3 one network file, 5 shared by disk files
    bool dedicated = false;
};

namespace {

// A ring that the first NewThread links to itself. Loops over it test next before walking, because
// no thread may have been made yet.
SndLibListNode g_fileThreads;
SndLibCriticalSection* g_fileThreadsLock = nullptr;

SndLibCriticalSection* ThreadsLock() {
    if (!g_fileThreadsLock)
        SndLibCriticalSectionCreate(&g_fileThreadsLock, true);
    return g_fileThreadsLock;
}

// One round over the thread's files, filling one block for a file that has a request pending. The
// lock is dropped around FillBlock, since a device read can take long and SetStreamBuffer and
// Release need the lock meanwhile.
void ThreadPass(void* parameter) {
    auto* t = static_cast<SndLibFileThread*>(parameter);
    if (!t->running)
        return;
    SndLibCriticalSectionEnter(t->lock);
    for (t->cursor = t->files.next; t->cursor != &t->files; t->cursor = t->cursorNext) {
        t->cursorNext = t->cursor->next;
        auto* f = static_cast<SndLibFile*>(t->cursor->owner);
        if (!(f->m_flags.load(std::memory_order_acquire) & kSndLibFileFillRequested))
            continue;
        SndLibCriticalSectionLeave(t->lock);
        // Passes false because Fill already took the semaphore on the reader's side; taking it
        // again here would block for good. FillBlock gives it back once the block is in.
        f->FillBlock(false);
        SndLibCriticalSectionEnter(t->lock);
    }
    t->cursor = t->cursorNext = nullptr;
    SndLibCriticalSectionLeave(t->lock);
}

// Leaves the ring first, so that SetStreamBuffer cannot pick this thread for another file, then
// stops, and frees the lock last because ThreadPass enters it. The caller must not hold t->lock.
void ShutDown(SndLibFileThread* t) {
    {
        SndLibLockGuard guard(ThreadsLock());
        t->node.Remove();
    }
    t->running = false;
    t->thread.Stop();
    SndLibCriticalSectionFree(t->lock);
    SndLibDelete(t, __FILE__, __LINE__);
}

SndLibResult NewThread(int32_t kind, SndLibFileThread** out) {
    auto* t = SndLibNew<SndLibFileThread>(__FILE__, __LINE__);
    if (!t)
        return kSndLibErrMemory;
    t->node.owner = t;
    t->kind = kind;
    t->dedicated = kind == 3;
    if (SndLibResult r = SndLibCriticalSectionCreate(&t->lock, false)) {
        SndLibDelete(t, __FILE__, __LINE__);
        return r;
    }
    // Has to be true before Start: a pass that finds it false returns without looking at the
    // files.
    t->running = true;
    if (SndLibResult r = t->thread.Start("SndLib file thread", ThreadPass, t, 1, 0, true, 0)) {
        SndLibCriticalSectionFree(t->lock);
        SndLibDelete(t, __FILE__, __LINE__);
        return r;
    }
    // The thread joins the ring only after it has started, so the failure paths above have just
    // the lock and the object to undo.
    SndLibLockGuard guard(ThreadsLock());
    if (!g_fileThreads.next) {
        g_fileThreads.next = g_fileThreads.prev = &g_fileThreads;
    }
    g_fileThreads.InsertAfter(&t->node);
    *out = t;
    return kSndLibOk;
}

// Compares the kept name, in either character width, with the scheme. A shorter name already fails
// at its terminating zero, and one with https fails at the fifth character, so it does not count
// as a network file here.
bool StartsWithHttp(const SndLibFile* f) {
    static const char kHttp[] = "http://";
    if (f->m_flags.load() & kSndLibFileUtf16) {
        const auto* n = reinterpret_cast<const char16_t*>(f->m_name);
        for (int i = 0; kHttp[i]; ++i)
            if (SndLibUtf16Lower(n[i]) != char16_t(kHttp[i]))
                return false;
        return true;
    }
    for (int i = 0; kHttp[i]; ++i) {
        const char c = f->m_name[i];
        if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != kHttp[i])
            return false;
    }
    return true;
}

// Swaps the nibbles, then pairs of bits, then single bits: 0x13 becomes 0x31, then 0xC4, then
// 0xC8.
uint8_t ReverseBits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

SndLibFile::SndLibFile() {
    // Lets ThreadPass get from a list node back to the file.
    m_threadNode.owner = this;
}

SndLibResult SndLibFile::GetTag(SndLibTag** tag) {
    if (tag)
        *tag = nullptr;
    return kSndLibErrTagNotFound;
}

SndLibResult SndLibFile::GetSize(uint32_t* size) {
    if (!size)
        return kSndLibErrInvalidParam;
    *size = m_length;
    return kSndLibOk;
}

SndLibResult SndLibFile::Open(const void* name, uint32_t length, bool utf16, const char* key) {
    m_flags.fetch_and(~uint32_t(kSndLibFileWaiting | kSndLibFileClosing));
    m_bufferPosition = m_present = m_fillOffset = 0;
    m_position = m_bufferedEnd = m_devicePosition = m_startOffset = 0;
    m_keyPosition = 0;
    m_percent = 0;
    m_lastFill = kSndLibOk;
    // The length must be set before DeviceOpen, because the memory and empty files report m_length
    // as their device size.
    m_length = m_lengthOpened = m_deviceSize = length;
    if (utf16)
        m_flags.fetch_or(kSndLibFileUtf16);
    else
        m_flags.fetch_and(~uint32_t(kSndLibFileUtf16));
    std::memset(m_key, 0, sizeof m_key);
    m_keyLength = 0;
    if (key) {
        m_keyLength = int32_t(std::min<size_t>(std::strlen(key), kSndLibFileKeyMax));
        std::memcpy(m_key, key, size_t(m_keyLength));
    }
    m_bufferSize = m_blockSize;
    // A buffer that is already there is used again. With a block size of 0 none is made, and Read
    // goes straight to the device.
    if (!m_buffer && m_blockSize) {
        m_buffer = static_cast<uint8_t*>(SndLibMemAlloc(m_blockSize, __FILE__, __LINE__));
        if (!m_buffer)
            return kSndLibErrMemory;
    }
    uint32_t size = 0;
    if (SndLibResult r = DeviceOpen(name, &size)) {
        SndLibMemFree(m_buffer, __FILE__, __LINE__);
        m_buffer = nullptr;
        return r;
    }
    m_deviceSize = size;
    // Tested after DeviceOpen on purpose: the memory file clears kSndLibFileKeepName there, as its
    // name is the address of data and not text to copy.
    if ((m_flags.load() & kSndLibFileKeepName) && name) {
        if (utf16) {
            const auto* n = static_cast<const char16_t*>(name);
            // m_name holds 256 bytes, so at most 256 / 2 - 1 = 127 units are copied and the
            // cleared rest ends the name.
            const uint32_t units = std::min<uint32_t>(SndLibUtf16Length(n), sizeof m_name / 2 - 1);
            std::memset(m_name, 0, sizeof m_name);
            SndLibUtf16Copy(reinterpret_cast<char16_t*>(m_name), n, units);
        } else {
            SetName(static_cast<const char*>(name));
        }
    }
    if (m_length == 0)
        m_length = m_lengthOpened = size;
    return kSndLibOk;
}

SndLibResult SndLibFile::SetName(const char* name) {
    if (!name)
        return kSndLibErrInvalidParam;
    std::strncpy(m_name, name, sizeof m_name - 1);
    m_name[sizeof m_name - 1] = 0;
    return kSndLibOk;
}

SndLibResult SndLibFile::Tell(uint32_t* position) const {
    if (!position)
        return kSndLibErrInvalidParam;
    *position = m_position - m_startOffset;
    return kSndLibOk;
}

// Works from the length as opened, so repeated calls do not shorten the file step by step. With a
// device of 1000 bytes opened whole, an offset of 300 leaves 700, and one of 1000 or more leaves
// 0. The read position is not moved.
SndLibResult SndLibFile::SetStartOffset(uint32_t offset) {
    m_startOffset = offset;
    m_length = m_lengthOpened;
    if (uint64_t(offset) + m_length > m_deviceSize)
        m_length = m_deviceSize > offset ? m_deviceSize - offset : 0;
    return kSndLibOk;
}

SndLibResult SndLibFile::GetStartOffset(uint32_t* offset) const {
    if (!offset)
        return kSndLibErrInvalidParam;
    *offset = m_startOffset;
    return kSndLibOk;
}

// Takes the semaphore and gives it straight back, which succeeds only while no fill holds it.
// Without a semaphore there is no stream buffer and so no fill in the background.
void SndLibFile::WaitForFill() {
    if (!m_fillSemaphore)
        return;
    SndLibSemaphoreWait(m_fillSemaphore);
    SndLibSemaphoreSignal(m_fillSemaphore);
}

// Empties the buffer and puts the device at the start of the buffer-load that holds m_position:
// with a buffer of 4096 and position 5000, m_bufferPosition becomes 904 and the device goes to
// 4096. It waits first because a running fill is still moving the device.
SndLibResult SndLibFile::Reseek() {
    WaitForFill();
    m_fillOffset = 0;
    m_present = 0;
    m_flags.fetch_and(~uint32_t(kSndLibFileFirstHalf | kSndLibFileSecondHalf));
    m_bufferPosition = m_bufferSize ? m_position % m_bufferSize : 0;
    const uint32_t aligned = m_position - m_bufferPosition;
    const SndLibResult r = DeviceSeek(aligned);
    m_bufferedEnd = m_devicePosition = aligned;
    return r;
}

// Reads one block into the half at m_fillOffset and then moves m_fillOffset to the other half. It
// runs on the reader's thread with waitFirst true, or on the file thread with it false. Devices
// may deliver less than asked, hence the loop; kSndLibFileClosing is looked at between reads so
// that Release does not wait for a whole block.
SndLibResult SndLibFile::FillBlock(bool waitFirst) {
    if (waitFirst && m_fillSemaphore)
        SndLibSemaphoreWait(m_fillSemaphore);
    const uint32_t want = m_blockSize - std::min(m_present, m_blockSize);
    uint32_t done = 0;
    SndLibResult r = kSndLibOk;
    while (done < want && !(m_flags.load(std::memory_order_acquire) & kSndLibFileClosing)) {
        uint32_t got = 0;
        r = DeviceRead(m_buffer + m_fillOffset + m_present + done, want - done, &got);
        // A count above the request would carry done past the block and spoil every position
        // derived from it.
        if (got > want - done) {
            r = kSndLibErrFileBad;
            break;
        }
        done += got;
        m_devicePosition += got;
        // The end has been met, so the length is now known: a device position of 5000 with a start
        // offset of 200 gives 4800.
        if (r == kSndLibErrFileEof && m_length == kSndLibFileUnknownLength)
            m_length = m_devicePosition - m_startOffset;
        if (r != kSndLibOk || got == 0)
            break;
    }
    m_percent = int32_t(uint64_t(m_present + done) * 100 / std::max<uint32_t>(m_blockSize, 1));
    m_flags.fetch_or(m_fillOffset == 0 ? kSndLibFileFirstHalf : kSndLibFileSecondHalf);
    m_fillOffset += m_blockSize;
    if (m_fillOffset >= m_bufferSize)
        m_fillOffset = 0;
    m_present = 0;
    m_lastFill = r;
    // The flags go down before the signal, so whoever gets the semaphore next finds the fill
    // marked as finished.
    m_flags.fetch_and(~uint32_t(kSndLibFileFilling | kSndLibFileFillRequested), std::memory_order_acq_rel);
    if (m_fillSemaphore)
        SndLibSemaphoreSignal(m_fillSemaphore);
    return r;
}

// Makes sure that the block at m_position is in the buffer or on its way, and asks for the
// following one when a half has become free. It moves m_bufferedEnd but leaves m_position to Read.
SndLibResult SndLibFile::Fill() {
    // The file thread has no caller to return an error to, so FillBlock leaves its result in
    // m_lastFill and the next Fill reports it. End of file passes, because the bytes before the
    // end still have to be handed out.
    const SndLibResult last = m_lastFill.load();
    if (last != kSndLibOk && last != kSndLibErrFileEof && last != 21)
        return last;
    const uint32_t b = m_blockSize;
    const bool twin = DoubleBuffered();
    const uint32_t flags = m_flags.load(std::memory_order_acquire);
    // Blocks from the reader to the buffered end, rounded up, or -1 for a position outside. With b
    // 2048 and the end at 4096, position 1000 gives (3096 + 2047) / 2048 = 2, position 2048 gives
    // 1 and position 4096 gives 0.
    int64_t k;
    // Besides a position past the end, one more than a block behind it is outside while the second
    // half has been neither filled nor requested, because the buffer then holds a single block.
    if (m_position > m_bufferedEnd ||
        (twin && !(flags & (kSndLibFileFillRequested | kSndLibFileSecondHalf)) && m_bufferedEnd - m_position > b))
        k = -1;
    else
        k = (int64_t(m_bufferedEnd) - m_position + b - 1) / b;
    // After an enlargement the first half holds only m_present bytes, so the end noted by
    // SetStreamBuffer is set back to the start of this buffer-load. A device that cannot seek then
    // reads on behind the kept bytes; a seekable one drops them in Reseek and reads the block
    // again.
    if (m_present) {
        if (k < 3) {
            k = -1;
            m_bufferedEnd = m_position - m_bufferPosition;
        } else {
            m_present = 0;
        }
    }
    // At 2 the reader's half is complete and the thread may go on writing the other, so there is
    // nothing to wait for. Otherwise the half needed next may be the one being filled.
    if (k != 2)
        WaitForFill();
    // The reader has entered the last buffered half, which frees the other one. It is refilled
    // now, by the file thread if there is one and otherwise in this call.
    if (twin && k == 1) {
        if (m_thread) {
            m_flags.fetch_or(kSndLibFileFillRequested | kSndLibFileFilling, std::memory_order_acq_rel);
            SndLibSemaphoreWait(m_fillSemaphore);
            m_thread->thread.Wake();
        } else if (SndLibResult r = FillBlock(true); r != kSndLibOk && r != kSndLibErrFileEof) {
            return r;
        }
        // The end moves on before the thread has delivered the block. A reader who gets that far
        // has k at 1 again and so passes through WaitForFill first.
        m_bufferedEnd += b;
        return kSndLibOk;
    }
    if ((twin && k == 2) || (!twin && k == 1))
        return kSndLibOk;
    // At 0 the reader stands exactly at the buffered end, and reading simply continues. In the
    // other cases left here the device has to be moved, if it can be.
    if (k != 0 && (m_flags.load() & kSndLibFileCanSeek))
        if (SndLibResult r = Reseek())
            return r;
    // After a reseek filling starts at the front of the buffer, so a position in the second half
    // needs both blocks: with b 2048 and m_bufferPosition 3000, the one at 0 and the one at 2048.
    const int blocks = twin && m_bufferPosition >= b ? 2 : 1;
    for (int i = 0; i < blocks; ++i) {
        const SndLibResult r = FillBlock(true);
        if (r != kSndLibOk && r != kSndLibErrFileEof)
            return r;
        if (!twin && m_length == kSndLibFileUnknownLength && r == kSndLibErrFileEof)
            return r;
        m_bufferedEnd += b;
    }
    return kSndLibOk;
}

// Copies piece by piece out of the buffer, with Fill bringing in what comes next, except where
// whole blocks can go straight into the caller's memory. A request past the end delivers what is
// left together with kSndLibErrFileEof.
SndLibResult SndLibFile::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* elements) {
    if (elements)
        *elements = 0;
    // The product in 64 bits: one too large for the count is refused, not
    // wrapped into a short read.
    const uint64_t asked = uint64_t(elementSize) * count;
    if (!buffer || asked > uint64_t(INT32_MAX))
        return kSndLibErrInvalidParam;
    const uint64_t end = uint64_t(m_startOffset) + m_length;
    if (m_position > end)
        return kSndLibErrFileBad;
    uint32_t n = uint32_t(asked);
    SndLibResult result = kSndLibOk;
    if (m_position + uint64_t(n) > end) {
        n = uint32_t(end - m_position);
        result = kSndLibErrFileEof;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    const uint32_t b = m_blockSize;
    while (done < n) {
        const uint32_t remaining = n - done;
        uint32_t got = 0;
        // Without a block there is no buffer to fill: every read is direct.
        if (b == 0 ||
            (m_bufferSize == b && remaining > b && m_bufferPosition == 0 && (m_flags.load() & kSndLibFileCanSeek))) {
            uint32_t want = remaining;
            if (b > 0) {
                // The device stands at m_bufferedEnd, which no longer matches the reader after a
                // Seek.
                if (m_bufferedEnd != m_position)
                    if (SndLibResult r = Reseek())
                        return r;
                // Only whole blocks go direct, so that m_bufferPosition can stay 0: with 5000
                // bytes remaining and b 2048, 4096 are read here and the last 904 come through the
                // buffer.
                want = remaining / b * b;
            }
            const SndLibResult r = DeviceRead(out + done, want, &got);
            if (r != kSndLibOk && r != kSndLibErrFileEof)
                return r;
            got = std::min(got, want);
            m_bufferedEnd += got;
            m_devicePosition += got;
            m_position += got;
            done += got;
            // Zero bytes count as the end too, or the loop would keep asking.
            if (got == 0 || r == kSndLibErrFileEof) {
                result = kSndLibErrFileEof;
                break;
            }
            continue;
        }
        const SndLibResult r = Fill();
        if (r == kSndLibErrFileEof) {
            if (!DoubleBuffered() && m_length == kSndLibFileUnknownLength)
                return r;
        } else if (r != kSndLibOk) {
            result = r;
            break;
        }
        // A fill that met the end of a stream of unknown length has just
        // learnt the length: the block holds nothing past it.
        const uint64_t limit = uint64_t(m_startOffset) + m_length;
        if (m_position >= limit) {
            result = kSndLibErrFileEof;
            break;
        }
        // A copy stops at the block's edge, because the next half may not be filled until Fill has
        // run again. With m_bufferPosition 3000 and b 2048 that leaves 2048 - 952 = 1096 bytes.
        got = uint32_t(std::min<uint64_t>({remaining, b - m_bufferPosition % b, limit - m_position}));
        std::memcpy(out + done, m_buffer + m_bufferPosition, got);
        m_bufferPosition += got;
        if (m_bufferPosition >= m_bufferSize)
            m_bufferPosition = 0;
        m_position += got;
        done += got;
    }
    // Descrambles in the caller's memory, so buffered and direct reads are treated alike.
    // m_keyPosition carries over to the next Read, and Seek sets it anew.
    if (m_keyLength > 0)
        for (uint32_t i = 0; i < done; ++i) {
            out[i] = ReverseBits(uint8_t(out[i] ^ m_key[m_keyPosition]));
            if (++m_keyPosition >= m_keyLength)
                m_keyPosition = 0;
        }
    // Only whole elements are counted: 10 bytes read as elements of 4 give 2, though the position
    // has moved by 10.
    if (elements && elementSize)
        *elements = done / elementSize;
    return result;
}

// The target is absolute and is clamped instead of refused: with a start offset of 100 and a
// length of 1000, an offset of 2000 from origin 0 ends at 1100. With a buffer only the positions
// change here; the next read finds out whether the device has to move.
SndLibResult SndLibFile::Seek(int32_t offset, int32_t origin) {
    int64_t base;
    switch (origin) {
    case 0:
        base = m_startOffset;
        break;
    case 1:
        base = m_position;
        break;
    case 2:
        base = int64_t(m_startOffset) + m_length;
        break;
    default:
        return kSndLibErrInvalidParam;
    }
    const int64_t end = int64_t(m_startOffset) + m_length;
    const int64_t target = std::clamp<int64_t>(base + offset, 0, end);
    if (!(m_flags.load() & kSndLibFileCanSeek)) {
        // Without device seeks and with a single buffer, the target must lie in the block just
        // read or the one after it: b 2048 and a buffered end of 8192 allow 6144 up to 10239.
        const int64_t e = m_bufferedEnd, b = m_blockSize;
        bool allowed;
        if (e == 0)
            allowed = target < b;
        else if (DoubleBuffered() || e < b)
            allowed = true;
        else
            allowed = target >= e - b && target < e + b;
        if (!allowed)
            return kSndLibErrFileCouldNotSeek;
    }
    m_position = uint32_t(target);
    // The key repeats from absolute position 0, so a key of 5 bytes at target 12 continues with
    // its byte 2.
    m_keyPosition = m_keyLength ? int32_t(target % m_keyLength) : 0;
    if (m_bufferSize) {
        m_bufferPosition = m_position % m_bufferSize;
        return kSndLibOk;
    }
    const SndLibResult r = DeviceSeek(m_position);
    m_bufferedEnd = m_devicePosition = m_position;
    return r;
}

// Replaces the single block by two larger halves, puts the file on a file thread's list and fills
// the first half before returning. Files without a block, such as memory files, are left as they
// are.
SndLibResult SndLibFile::SetStreamBuffer(uint32_t size, bool keep) {
    if (!m_blockSize)
        return kSndLibOk;
    if (!m_fillSemaphore) {
        if (SndLibResult r = SndLibSemaphoreCreate(&m_fillSemaphore))
            return r;
        // Makes the semaphore available, which stands for no fill under way; without this the
        // first wait would not return.
        SndLibSemaphoreSignal(m_fillSemaphore);
    }
    const uint32_t old = m_blockSize;
    // The new block is a whole multiple of the old one: a request for 16000 with an old block of
    // 2048 gives 7 * 2048 = 14336, and a buffer of 28672.
    size = std::max({size, kSndLibFileBlockSize, old});
    const uint32_t block = size / old * old;
    const uint64_t total = uint64_t(block) * 2;
    if (total > kSndLibMemMaxSize)
        return kSndLibErrMemory;
    uint8_t* buffer;
    if (keep) {
        buffer = static_cast<uint8_t*>(SndLibMemAlloc(size_t(total), __FILE__, __LINE__));
        if (!buffer)
            return kSndLibErrMemory;
        if (m_buffer)
            std::memcpy(buffer, m_buffer, std::min<uint32_t>(m_bufferSize, old));
        SndLibMemFree(m_buffer, __FILE__, __LINE__);
    } else {
        buffer = static_cast<uint8_t*>(SndLibMemRealloc(m_buffer, size_t(total), __FILE__, __LINE__));
        if (!buffer)
            return kSndLibErrMemory;
    }
    m_buffer = buffer;
    // The first block stays where it is in the larger buffer. With nothing
    // read yet there is no such block: counting it present would hand out
    // a block of stale bytes from a device that cannot seek back.
    const bool firstBlockRead = m_bufferedEnd != 0;
    m_present = firstBlockRead ? old : 0;
    m_fillOffset = 0;
    m_blockSize = block;
    if (firstBlockRead)
        m_bufferedEnd = m_devicePosition = block;
    m_bufferSize = block * 2;

    SndLibFileThread* thread = nullptr;
    // A network file gets a thread to itself, because a slow read holds up ThreadPass and with it
    // the other files on the same list.
    if (StartsWithHttp(this)) {
        if (SndLibResult r = NewThread(3, &thread))
            return r;
    } else {
        {
            SndLibLockGuard guard(ThreadsLock());
            if (g_fileThreads.next)
                for (SndLibListNode* n = g_fileThreads.next; n != &g_fileThreads; n = n->next)
                    if (static_cast<SndLibFileThread*>(n->owner)->kind == 5) {
                        thread = static_cast<SndLibFileThread*>(n->owner);
                        break;
                    }
        }
        if (!thread)
            if (SndLibResult r = NewThread(5, &thread))
                return r;
    }
    {
        // The thread may be walking this list at the moment, hence its lock.
        SndLibLockGuard guard(thread->lock);
        thread->files.InsertBefore(&m_threadNode);
        m_thread = thread;
    }
    const SndLibResult r = Fill();
    return r == kSndLibErrFileEof ? kSndLibOk : r;
}

// The order matters: raise the closing flag and cancel the device so that a running fill ends
// early, wait for it, leave the thread's list, and only then close the device and free the buffer
// that the fill was using.
SndLibResult SndLibFile::Release() {
    m_flags.fetch_or(kSndLibFileClosing, std::memory_order_acq_rel);
    DeviceCancel();
    if (m_flags.load(std::memory_order_acquire) & kSndLibFileFilling)
        WaitForFill();
    if (SndLibFileThread* t = m_thread) {
        {
            SndLibLockGuard guard(t->lock);
            // ThreadPass may have saved this node as its next stop before dropping the lock; left
            // alone, it would walk into a file that is no longer on the list.
            if (t->cursorNext == &m_threadNode)
                t->cursorNext = m_threadNode.next;
            m_threadNode.Remove();
            m_thread = nullptr;
        }
        // Called after the guard has gone, because ShutDown frees that very lock.
        if (t->dedicated)
            ShutDown(t);
    }
    const SndLibResult r = DeviceClose();
    if (m_fillSemaphore)
        SndLibSemaphoreFree(m_fillSemaphore);
    m_fillSemaphore = nullptr;
    SndLibMemFree(m_buffer, __FILE__, __LINE__);
    m_buffer = nullptr;
    m_bufferSize = 0;
    return r;
}

// Release must come before the delete: it calls the device's virtual methods, which a base
// destructor could no longer reach.
void SndLibFileFree(SndLibFile* file) {
    if (!file)
        return;
    file->Release();
    SndLibDelete(file, __FILE__, __LINE__);
}

// Takes the first thread of the ring on each round and lets go of the ring's lock before ShutDown,
// which takes that lock itself. The files on a thread are not touched, so they have to be released
// before this is called.
SndLibResult SndLibFileShutDownThreads() {
    for (;;) {
        SndLibFileThread* t = nullptr;
        {
            SndLibLockGuard guard(ThreadsLock());
            if (g_fileThreads.next && g_fileThreads.next != &g_fileThreads)
                t = static_cast<SndLibFileThread*>(g_fileThreads.next->owner);
        }
        if (!t)
            return kSndLibOk;
        ShutDown(t);
    }
}

int32_t SndLibFileThreadCount() {
    SndLibLockGuard guard(ThreadsLock());
    int32_t n = 0;
    if (g_fileThreads.next)
        for (SndLibListNode* i = g_fileThreads.next; i != &g_fileThreads; i = i->next)
            ++n;
    return n;
}

// Disk file.

SndLibResult SndLibDiskFile::DeviceOpen(const void* name, uint32_t* size) {
    const bool utf16 = (m_flags.load() & kSndLibFileUtf16) != 0;
    if (!name || (utf16 ? *static_cast<const char16_t*>(name) == 0 : *static_cast<const char*>(name) == 0))
        return kSndLibErrFileNotFound;
    const uint32_t length = utf16 ? SndLibUtf16Length(static_cast<const char16_t*>(name))
                                  : uint32_t(std::strlen(static_cast<const char*>(name)));
    if (length > 2047)
        return kSndLibErrInvalidParam;
    return SndLibOsFileOpen(name, utf16, size, &m_handle);
}

SndLibResult SndLibDiskFile::DeviceClose() {
    if (!m_handle)
        return kSndLibOk;
    const SndLibResult r = SndLibOsFileClose(m_handle);
    m_handle = nullptr;
    return r;
}

SndLibResult SndLibDiskFile::DeviceRead(void* buffer, uint32_t count, uint32_t* read) {
    // Reads of every disk file take turns; without a system there is no
    // file-system lock to take.
    const bool busy = SndLibFileSetDiskBusy(true) == kSndLibOk;
    const SndLibResult r = SndLibOsFileRead(m_handle, buffer, count, read);
    if (busy)
        SndLibFileSetDiskBusy(false);
    return r;
}

SndLibResult SndLibDiskFile::DeviceSeek(uint32_t position) {
    return SndLibOsFileSeek(m_handle, position) == kSndLibOk ? kSndLibOk : kSndLibErrFileBad;
}

// Memory file.

SndLibResult SndLibMemoryFile::DeviceOpen(const void* name, uint32_t* size) {
    m_at = 0;
    m_flags.fetch_and(~uint32_t(kSndLibFileKeepName));
    m_data = static_cast<const uint8_t*>(name);
    if (size)
        *size = m_length;
    return kSndLibOk;
}

// The data's size is the length as opened: a start offset cuts the length
// the reader sees, not the device.
SndLibResult SndLibMemoryFile::DeviceRead(void* buffer, uint32_t count, uint32_t* read) {
    const uint32_t left = m_lengthOpened > m_at ? m_lengthOpened - m_at : 0;
    // Asking for exactly what is left succeeds; asking for more delivers the rest with end of
    // file. With 10 bytes left, 10 return kSndLibOk and 12 return 10 bytes and kSndLibErrFileEof.
    const uint32_t n = std::min(count, left);
    if (n)
        std::memcpy(buffer, m_data + m_at, n);
    m_at += n;
    if (read)
        *read = n;
    return count > left ? kSndLibErrFileEof : kSndLibOk;
}

SndLibResult SndLibMemoryFile::DeviceSeek(uint32_t position) {
    m_at = std::min(position, m_lengthOpened);
    return kSndLibOk;
}

// Empty file.

// Its size is the length it was given, so that a start offset does not cut
// the length to nothing.
SndLibResult SndLibEmptyFile::DeviceOpen(const void*, uint32_t* size) {
    m_at = 0;
    if (size)
        *size = m_length;
    return kSndLibOk;
}

// Counts as if bytes had been read but leaves the caller's buffer untouched.
SndLibResult SndLibEmptyFile::DeviceRead(void*, uint32_t count, uint32_t* read) {
    const uint32_t left = m_lengthOpened > m_at ? m_lengthOpened - m_at : 0;
    const uint32_t n = std::min(count, left);
    m_at += n;
    if (read)
        *read = n;
    return count > left ? kSndLibErrInvalidParam : kSndLibOk;
}

SndLibResult SndLibEmptyFile::DeviceSeek(uint32_t position) {
    m_at = std::min(position, m_lengthOpened);
    return kSndLibOk;
}

// Callback file.

SndLibResult SndLibCallbackFile::DeviceOpen(const void* name, uint32_t* size) {
    // Without an open callback the size stays 0, so the file keeps the length passed to Open.
    if (!m_open)
        return kSndLibOk;
    return m_open(name, (m_flags.load() & kSndLibFileUtf16) ? 1 : 0, size, &m_handle, &m_user);
}

SndLibResult SndLibCallbackFile::DeviceClose() {
    if (m_close)
        m_close(m_handle, m_user);
    return kSndLibOk;
}

SndLibResult SndLibCallbackFile::DeviceRead(void* buffer, uint32_t count, uint32_t* read) {
    if (!m_read)
        return kSndLibOk;
    return m_read(m_handle, buffer, count, read, m_user);
}

SndLibResult SndLibCallbackFile::DeviceSeek(uint32_t position) {
    if (!m_seek)
        return kSndLibOk;
    return m_seek(m_handle, position, m_user);
}

// UTF-16 helpers.

uint32_t SndLibUtf16Length(const char16_t* text) {
    uint32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

// Copies exactly count units and adds no terminator; Open clears the target beforehand.
void SndLibUtf16Copy(char16_t* to, const char16_t* from, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        to[i] = from[i];
}

char16_t SndLibUtf16Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The sign of the result gives the order: "B" against "a" compares as b and a and returns 1. A
// zero unit ends the comparison, so neither string is read past its end.
int32_t SndLibUtf16CompareNoCase(const char16_t* a, const char16_t* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t x = SndLibUtf16Lower(a[i]), y = SndLibUtf16Lower(b[i]);
        if (x != y || !x || !y)
            return int32_t(x) - int32_t(y);
    }
    return 0;
}
