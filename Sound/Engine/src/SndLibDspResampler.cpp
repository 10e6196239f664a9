/*
 * Pulls source audio one block at a time into a two-block ring and steps a 32.32 position through
 * it to produce frames at the mixing rate. InitResampler must succeed first, since it sizes the
 * ring and resets the positions. Read then has FillBlock supply the blocks it owes and hands runs
 * of frames to an interpolation kernel. Both work on the same ring, write position, end position
 * and count of owed blocks, which SetPosition resets so that both blocks are filled anew.
 */
#include "Sound/Engine/src/SndLibDspResampler.h"

#include <cstring>

#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibMixKernels.h"

namespace {

constexpr uint64_t kOne = uint64_t(1) << 32;

uint8_t* Align16(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
}

}  // namespace

SndLibResult SndLibDspResampler::MakeRing(uint64_t bytes) {
    if (bytes > kSndLibMemMaxSize)
        return kSndLibErrMemory;
    m_ringRaw = SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__);
    m_ringAllocated = m_ringRaw != nullptr;
    return m_ringRaw ? kSndLibOk : kSndLibErrMemory;
}

SndLibResult SndLibDspCodecUnit::MakeRing(uint64_t bytes) {
    // The description sized the object for its ring.
    const uint64_t room = m_description.objectSize > sizeof(*this) ? m_description.objectSize - sizeof(*this) : 0;
    if (bytes > room)
        return kSndLibErrMemory;
    // m_ringAllocated stays false here, so FreeRing only forgets the pointer and does not free
    // memory that belongs to the object.
    m_ringRaw = reinterpret_cast<uint8_t*>(this) + sizeof(*this);
    std::memset(m_ringRaw, 0, size_t(bytes));
    return kSndLibOk;
}

SndLibResult SndLibDspResampler::InitResampler(const SndLibDspDescription* d) {
    if (!d || !m_system)
        return kSndLibErrInvalidParam;
    m_system->GetSoftwareFormat(&m_outputRate, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (d->blockLength) {
        m_blockLength = d->blockLength;
        if (m_channels == 0)
            m_channels = d->channels;
    } else {
        m_blockLength = m_system->m_dspBufferLength;
    }
    if (m_channels <= 0)
        m_channels = m_system->m_maxInputChannels;
    if (m_sourceFormat == 0)
        m_sourceFormat = kSndLibFormatFloat;
    uint32_t bits = 0;
    if (SndLibFormatBits(m_sourceFormat, &bits) != kSndLibOk || bits == 0 || m_channels <= 0 || m_blockLength == 0)
        return kSndLibErrFormat;
    m_frameBytes = bits / 8 * uint32_t(m_channels);
    const uint64_t ringLength = uint64_t(m_blockLength) * 2;
    if (ringLength > UINT32_MAX / 2)
        return kSndLibErrMemory;
    m_ringLength = uint32_t(ringLength);
    // Room for one margin before frame 0, the ring, two margins of copied start frames behind it,
    // a spare margin and the alignment bytes. Blocks of 1024 stereo float frames with a margin of
    // 4 need (2048 + 16) * 8 + 16 = 16528 bytes.
    const uint64_t bytes = (ringLength + 4 * uint64_t(m_margin)) * m_frameBytes + 16;
    // If MakeRing fails after this, m_ring stays null, which Read checks before it fills or
    // resamples.
    FreeRing();
    if (SndLibResult r = MakeRing(bytes))
        return r;
    m_ring = Align16(static_cast<uint8_t*>(m_ringRaw) + size_t(m_margin) * m_frameBytes);
    m_endPosition = -1;
    m_sourcePosition = 0;
    m_ringPosition = 0;
    m_writePosition = 0;
    m_blocksToFill = 2;
    return kSndLibOk;
}

SndLibResult SndLibDspResampler::SetFrequency(float frequency) {
    m_frequency = frequency;
    const double speed = m_outputRate > 0 && frequency > 0.0f ? double(frequency) / double(m_outputRate) : 0.0;
    // 22050 Hz into 44100 Hz gives 0.5, stored as 0x80000000. A ratio too large for 32 integer
    // bits is pinned to the maximum, because converting an out-of-range double is undefined; a
    // zero, negative or NaN frequency has already become speed 0.
    m_speed = speed >= 4294967295.0 ? UINT64_MAX : uint64_t(speed * 4294967296.0);
    return kSndLibOk;
}

SndLibResult SndLibDspResampler::SetPosition(uint32_t position, bool recurse) {
    const SndLibResult r = SndLibDsp::SetPosition(position, recurse);
    m_endPosition = -1;
    m_ringPosition = 0;
    m_writePosition = 0;
    m_blocksToFill = 2;
    m_sourcePosition = uint64_t(position) << 32;
    return r;
}

void SndLibDspResampler::FreeRing() {
    if (m_ringAllocated)
        SndLibMemFree(m_ringRaw, __FILE__, __LINE__);
    m_ringAllocated = false;
    m_ringRaw = nullptr;
    m_ring = nullptr;
}

SndLibResult SndLibDspResampler::Release(bool freeMemory) {
    // The base release must not free the object yet, because FreeRing still needs its members.
    SndLibDsp::Release(false);
    FreeRing();
    if (freeMemory)
        SndLibDelete(this, __FILE__, __LINE__);
    return kSndLibOk;
}

SndLibResult SndLibDspResampler::FillBlock() {
    uint8_t* at = m_ring + size_t(m_writePosition) * m_frameBytes;
    const size_t bytes = size_t(m_blockLength) * m_frameBytes;
    // A source that ends inside the block leaves silence behind its data.
    std::memset(at, 0, bytes);
    // Once the end is known the callback is not called again, and later blocks stay silent.
    if (m_endPosition < 0 && m_description.read) {
        const SndLibResult r = m_description.read(State(), nullptr, reinterpret_cast<float*>(at), m_blockLength,
                                                  m_channels, m_channels);
        if (r != kSndLibOk) {
            const uint32_t next = (m_writePosition + m_blockLength) % m_ringLength;
            // The end is the boundary behind the block just read, so a failing read still gets its
            // whole block played. With two blocks of 1024, a failure in the second gives 2048, not
            // 0, which Read at index 0 would take as an end already reached.
            m_endPosition = next ? next : m_ringLength;
        }
    } else if (!m_description.read && !m_inputs.Empty() && m_sourceFormat == kSndLibFormatFloat) {
        // A channel's resampler pulls the unit it plays; a failed pull
        // leaves the block silent.
        SndLibDsp* source = static_cast<SndLibDspConnection*>(m_inputs.next->owner)->m_input;
        float* got = nullptr;
        uint32_t length = m_blockLength;
        int gotChannels = 0;
        // With this flag still set, a resampler that has a work buffer would hand back its cached
        // frames instead of new ones.
        source->m_flags &= ~uint32_t(kSndLibDspComputed);
        const SndLibResult r = source->Read(reinterpret_cast<float*>(at), &got, &length, m_channels, &gotChannels,
                                            m_system ? m_system->m_speakerMode : 0);
        if (r == kSndLibOk && got && gotChannels > 0) {
            float* ring = reinterpret_cast<float*>(at);
            const uint32_t frames = length < m_blockLength ? length : m_blockLength;
            // Backward when widening in place, so no value is read after it
            // was overwritten.
            const bool widen = gotChannels < m_channels;
            for (uint32_t k = 0; k < frames; ++k) {
                const uint32_t f = widen ? frames - 1 - k : k;
                for (int32_t j = 0; j < m_channels; ++j) {
                    const int32_t ch = widen ? m_channels - 1 - j : j;
                    // Channels the source lacks become silent and surplus ones are dropped: mono
                    // into stereo fills channel 0 and leaves channel 1 at 0.
                    ring[size_t(f) * size_t(m_channels) + size_t(ch)] =
                        ch < gotChannels ? got[size_t(f) * size_t(gotChannels) + size_t(ch)] : 0.0f;
                }
            }
        } else {
            std::memset(at, 0, bytes);
        }
    }
    const uint32_t written = m_writePosition;
    m_writePosition += m_blockLength;
    if (m_writePosition >= m_ringLength)
        m_writePosition = 0;
    // Kernels read past the ring's end into a copy of its start.
    if (written == 0)
        std::memcpy(m_ring + size_t(m_ringLength) * m_frameBytes, m_ring, size_t(2 * m_margin) * m_frameBytes);
    return kSndLibOk;
}

SndLibResult SndLibDspResampler::Read(float* in, float** out, uint32_t* length, int channels, int* outChannels,
                                      uint32_t) {
    if (!out || !length || !outChannels)
        return kSndLibErrInvalidParam;
    (void)channels;
    if (m_flags & kSndLibDspFinished) {
        *out = nullptr;
        *outChannels = m_channels;
        *length = 0;
        return kSndLibOk;
    }
    m_flags &= ~uint32_t(kSndLibDspNoSignal);
    if ((m_flags & kSndLibDspComputed) && m_workBuffer) {
        *out = m_workBuffer;
        *outChannels = m_channels;
        return kSndLibOk;
    }
    float* dest = m_workBuffer ? m_workBuffer : in;
    if (!dest || !m_ring) {
        *out = nullptr;
        *outChannels = m_channels;
        return kSndLibErrInternal;
    }
    const uint32_t n = *length;
    const size_t c = size_t(m_channels);
    auto clear = [&](uint32_t from, uint32_t count) {
        if (count)
            std::memset(dest + size_t(from) * c, 0, size_t(count) * c * sizeof(float));
    };
    uint32_t remaining = n;
    uint32_t offset = 0;
    const uint64_t clock = m_system ? m_system->m_mixedFrames : 0;
    // With the clock at 1000, 512 frames asked for and an end clock of 1200, frames 0 to 199 are
    // kept and the rest cleared. A start clock of 1100 then silences the first 100, so resampling
    // fills frames 100 to 199.
    if (m_endClock && clock + n > m_endClock) {
        const uint32_t keep = m_endClock > clock ? uint32_t(m_endClock - clock) : 0;
        clear(keep, n - keep);
        m_flags |= kSndLibDspFinished;
        remaining = keep;
    }
    if (m_startClock && clock < m_startClock) {
        const uint64_t wait = m_startClock - clock;
        const uint32_t silent = wait < remaining ? uint32_t(wait) : remaining;
        clear(0, silent);
        remaining -= silent;
        offset += silent;
    }

    const SndLibMixKernels& kernels = SndLibMixKernelsSelected();
    int method = m_system ? m_system->m_resampler : 1;
    if (method < 0 || method > 3)
        method = 1;
    if (m_speed == kOne)
        method = 0;
    const SndLibResampleFn kernel = kernels.resample[method];
    uint64_t resampled = 0;
    while (remaining > 0) {
        // A block requested at the end of one call is only pulled here, by the next call that has
        // frames to produce.
        for (; m_blocksToFill > 0; --m_blocksToFill)
            FillBlock();
        uint32_t frames = remaining;
        bool atEnd = false;
        if (m_speed > 256) {
            const int64_t index = int64_t(m_ringPosition >> 32);
            const uint32_t fraction = uint32_t(m_ringPosition);
            const int64_t block = int64_t(m_blockLength);
            const int64_t margin = int64_t(m_margin);
            // Distance to the next refill boundary, which lies one margin past a block's end so
            // that frames just behind the index are not overwritten too early. With blocks of 1024
            // and a margin of 4, index 0 gives 1028 and index 1028 gives 1024.
            const int64_t available = margin + block * ((index - margin) / block + 1) - index;
            int64_t span = fraction ? available - 1 : available;
            // A start one frame short of the block's end with a fraction
            // leaves no span: the step across the end reads the margin, and
            // the block behind it was already asked for.
            bool request = true;
            if (span <= 0) {
                span = available;
                request = false;
            }
            if (m_endPosition >= 0) {
                int64_t toEnd = m_endPosition - index;
                if (toEnd < 0)
                    toEnd += m_ringLength;
                if (toEnd <= span) {
                    span = toEnd;
                    atEnd = true;
                }
            }
            const int64_t wanted = (span << 32) - int64_t(fraction);
            // Rounded up, so the run ends on or past the boundary: 1028 frames at speed 1.5 take
            // 686 outputs and stop at 1029.
            const uint64_t count = wanted > 0 ? (uint64_t(wanted) + m_speed - 1) / m_speed : 0;
            if (count <= remaining) {
                frames = uint32_t(count);
                if (!atEnd && request)
                    ++m_blocksToFill;
            } else {
                atEnd = false;
            }
        }
        if (frames)
            kernel(dest + size_t(offset) * c, frames, m_ring, m_sourceFormat, &m_ringPosition, m_speed,
                   uint32_t(m_channels));
        // Frames 2048 to 2051 of a 2048-frame ring are served by the copy behind it; 2052 becomes
        // 4, which has frames 0 to 3 behind it.
        if ((m_ringPosition >> 32) >= uint64_t(m_ringLength) + m_margin)
            m_ringPosition -= uint64_t(m_ringLength) << 32;
        remaining -= frames;
        offset += frames;
        resampled += frames;
        if (atEnd) {
            clear(offset, remaining);
            remaining = 0;
            m_flags |= kSndLibDspFinished;
        }
    }

    // Silence from the start and end clocks does not move the reported position, since only
    // resampled frames count.
    m_sourcePosition += resampled * m_speed;
    if (m_length >= 0) {
        const bool loops = (m_mode & kSndLibModeLoopNormal) && m_loopCount != 0;
        uint64_t loopLength = m_loopLength;
        if (uint64_t(m_loopStart) + loopLength > uint64_t(m_length))
            loopLength = uint64_t(m_length) > m_loopStart ? uint64_t(m_length) - m_loopStart : 0;
        const int64_t limit = loops ? int64_t(m_loopStart) + int64_t(loopLength) - 1 : m_length - 1;
        if (int64_t(m_sourcePosition >> 32) > limit) {
            if (loops) {
                // With a loop start of 1000 and a length of 500 the limit is 1499, so 1510 becomes
                // 1010. One call can pass a short loop several times, hence the repetition; a
                // length of 0 would never get below the limit.
                while (loopLength && int64_t(m_sourcePosition >> 32) > limit)
                    m_sourcePosition -= loopLength << 32;
            } else {
                m_sourcePosition = uint64_t(m_length) << 32;
            }
        }
    }
    *out = dest;
    *outChannels = m_channels;
    return kSndLibOk;
}
