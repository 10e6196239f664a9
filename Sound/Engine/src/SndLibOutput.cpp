/*
 * Carries mixed audio from the DSP network to a back end and recorded audio from the back end into
 * a record sound. A polled output's mixer thread reaches the back end through a small table of
 * adapters, whose mix entry leads to the state's mix function. SndLibOutputMix takes the DSP and
 * network locks, moves pending recorded frames first, then reads the network's head until the
 * buffer is full. The record path keeps its read and write positions, scratch and optional
 * resampler in the output object, so RecordPrepare has to run before frames can be moved. Channel
 * objects live in one array that the output owns, while a pool hands them out.
 */
#include "Sound/Engine/src/SndLibOutput.h"

#include <cmath>
#include <cstring>

#include "Sound/Engine/src/SndLibChannelPool.h"
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibDspResampler.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibDspSoundCard.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

// Bytes of one frame of the format, 0 for formats without a sample width.
uint32_t FrameBytes(uint32_t format, int32_t channels) {
    uint32_t bits = 0;
    if (channels <= 0 || SndLibFormatBits(format, &bits) != kSndLibOk)
        return 0;
    return bits / 8 * uint32_t(channels);
}


// Steps by the kind's size and not by sizeof(SndLibPoolChannel), because the array holds objects
// of a derived class that may be larger. The base must sit at the start of each object for the
// cast to hold.
SndLibPoolChannel* ChannelAt(void* array, const SndLibChannelKind* kind, int32_t index) {
    return reinterpret_cast<SndLibPoolChannel*>(static_cast<char*>(array) + size_t(kind->size) * size_t(index));
}

// Until the real channel classes exist: a channel that plays nothing.
class StandInChannel final : public SndLibPoolChannel {
public:
    SndLibResult PoolInit(int32_t, SndLibSystem*, SndLibOutput*, SndLibDsp*) override { return kSndLibOk; }
    SndLibResult IsPlaying(bool* playing) override {
        *playing = false;
        return kSndLibOk;
    }
    SndLibResult Release() override { return kSndLibOk; }
};

}  // namespace

const SndLibChannelKind kSndLibStandInChannelKind = {
    sizeof(StandInChannel), [](void* memory) -> SndLibPoolChannel* { return new (memory) StandInChannel(); }};

// The object sits in engine memory, so it is destroyed in place and then freed instead of deleted.
// Channels, resampler and scratch go first, while the members that describe them still exist;
// nothing may touch the output after this call.
SndLibResult SndLibOutput::Release() {
    FreeChannels();
    RecordFreeResampler();
    SndLibMemFree(m_recordScratch, __FILE__, __LINE__);
    m_recordScratch = nullptr;
    this->~SndLibOutput();
    SndLibMemFree(this, __FILE__, __LINE__);
    return kSndLibOk;
}

SndLibResult SndLibOutput::GetChannels(uint32_t mode, SndLibPoolChannel** channels, int32_t wanted, int32_t* got,
                                       bool allowReserved) {
    if (!channels)
        return kSndLibErrInvalidParam;
    SndLibChannelPool* pool = (mode & kSndLibMode3d) ? m_pool3d : m_pool2d;
    if (!pool) {
        if (got)
            *got = 0;
        return kSndLibErrChannelAlloc;
    }
    int32_t found = 0;
    const SndLibResult r = pool->Take(channels, -1, wanted, &found, allowReserved);
    // The count found is handed back on failure too, so a caller can see how many channels were
    // there.
    if (got)
        *got = found;
    return r;
}

SndLibResult SndLibOutput::InitChannels(int32_t) {
    return kSndLibErrUnsupported;
}

SndLibResult SndLibOutput::MakeChannels(int32_t count, SndLibDsp* parentUnit) {
    if (!m_system)
        return kSndLibErrUninitialised;
    if (count < 0 || !m_channelKind || m_channelKind->size < sizeof(SndLibPoolChannel))
        return kSndLibErrInvalidParam;
    // A count of zero returns before FreeChannels, so channels made earlier stay as they are.
    if (count == 0)
        return kSndLibOk;
    FreeChannels();
    SndLibChannelPool* pool = SndLibChannelPool::Create();
    if (!pool)
        return kSndLibErrMemory;
    // The product is formed in 64 bits and compared with the allocator's limit before it is
    // narrowed to size_t, so a large count fails as out of memory instead of wrapping to a small
    // array.
    const uint64_t bytes = uint64_t(m_channelKind->size) * uint64_t(count);
    void* array = bytes <= kSndLibMemMaxSize ? SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__) : nullptr;
    SndLibResult r = array ? pool->Init(m_system, this, count) : kSndLibErrMemory;
    if (r != kSndLibOk) {
        SndLibMemFree(array, __FILE__, __LINE__);
        pool->Release();
        // An invalid-parameter result from the pool's Init is reported as a lack of memory; other
        // errors pass through unchanged.
        return r == kSndLibErrInvalidParam ? kSndLibErrMemory : r;
    }
    // All objects are constructed and the members set before the first channel is bound. If
    // binding fails halfway, FreeChannels can then run the destructor on the whole array without
    // meeting a raw slot.
    for (int32_t i = 0; i < count; ++i)
        m_channelKind->construct(ChannelAt(array, m_channelKind, i));
    m_channelArray = array;
    m_channelCount = count;
    m_pool2d = m_pool3d = pool;
    for (int32_t i = 0; i < count && r == kSndLibOk; ++i)
        r = pool->SetChannel(i, ChannelAt(array, m_channelKind, i), parentUnit);
    if (r != kSndLibOk)
        FreeChannels();
    return r;
}

// Does nothing harmful when there are no channels, and clears each pointer so that a second call
// is harmless too. The channel kind must still be the one MakeChannels used, since its size is the
// step through the array.
void SndLibOutput::FreeChannels() {
    // The pool releases the channels; the array holds their memory.
    if (m_pool2d)
        m_pool2d->Release();
    // MakeChannels puts the same pool in both members, and it must be released just once.
    if (m_pool3d && m_pool3d != m_pool2d)
        m_pool3d->Release();
    m_pool2d = m_pool3d = nullptr;
    if (m_channelArray) {
        // The objects were built with placement new, so their destructors have to be called by
        // hand before the memory is freed.
        for (int32_t i = 0; i < m_channelCount; ++i)
            ChannelAt(m_channelArray, m_channelKind, i)->~SndLibPoolChannel();
        SndLibMemFree(m_channelArray, __FILE__, __LINE__);
    }
    m_channelArray = nullptr;
    m_channelCount = 0;
}

// The thread is stopped first because its passes use the work record and the back end state inside
// this object, which the base release destroys.
SndLibResult SndLibOutputPolled::Release() {
    StopMixer();
    return SndLibOutput::Release();
}

namespace {

// The void pointer must have been made from a SndLibOutput*, as PrepareMixer does; a static_cast
// back from void* makes no adjustment for a derived class.
SndLibOutputState* StateOf(void* output) {
    return &static_cast<SndLibOutput*>(output)->m_state;
}

// Adapters from the mixer thread's untyped output to the back end's entry points, looked up in the
// description at each call. A missing getPosition or lock yields an error that ends the pass,
// whereas a missing unlock counts as success because a back end may not need one.
const SndLibMixerOps kPolledOps = {
    [](void* o, uint32_t* samples) -> SndLibResult {
        SndLibOutput* out = static_cast<SndLibOutput*>(o);
        return out->m_description.getPosition ? out->m_description.getPosition(StateOf(o), samples)
                                              : kSndLibErrUnsupported;
    },
    [](void* o, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) -> SndLibResult {
        SndLibOutput* out = static_cast<SndLibOutput*>(o);
        return out->m_description.lock ? out->m_description.lock(StateOf(o), offset, length, p1, p2, l1, l2)
                                       : kSndLibErrUnsupported;
    },
    [](void* o, void* p1, void* p2, uint32_t l1, uint32_t l2) -> SndLibResult {
        SndLibOutput* out = static_cast<SndLibOutput*>(o);
        return out->m_description.unlock ? out->m_description.unlock(StateOf(o), p1, p2, l1, l2) : kSndLibOk;
    },
    [](void* o, void* buffer, uint32_t frames) -> SndLibResult {
        SndLibOutputState* state = StateOf(o);
        return state->mix ? state->mix(state, buffer, frames) : kSndLibErrUninitialised;
    },
};

}  // namespace

SndLibResult SndLibOutputPolled::StartMixer(uint32_t initFlags, uint32_t dspCount) {
    // The work record has to be complete before the thread starts, since its first pass reads it
    // at once.
    if (SndLibResult r = PrepareMixer(dspCount))
        return r;
    return SndLibMixerThreadStart(&m_mixerThread, &m_mixerWork, initFlags, uint32_t(m_system->m_softwareRate));
}

SndLibResult SndLibOutputPolled::PrepareMixer(uint32_t dspCount) {
    if (!m_system)
        return kSndLibErrUninitialised;
    m_mixerWork.output = static_cast<SndLibOutput*>(this);
    m_mixerWork.ops = &kPolledOps;
    m_mixerWork.blockLength = m_system->m_dspBufferLength;
    m_mixerWork.blockCount = dspCount;
    // Latency blocks and write index are reset on each call, so the ring is exactly dspCount
    // blocks long and writing begins at block 0.
    m_mixerWork.latencyBlocks = 0;
    m_mixerWork.format = m_system->m_softwareFormat;
    m_mixerWork.channels = uint32_t(m_system->m_outputChannels);
    m_mixerWork.writeBlock = 0;
    return kSndLibOk;
}

SndLibResult SndLibOutputPolled::StopMixer() {
    return m_mixerThread.Stop();
}

SndLibResult SndLibOutputMix(SndLibOutputState* state, void* buffer, uint32_t frames) {
    SndLibOutput* o = state ? state->output : nullptr;
    SndLibSystem* s = o ? o->m_system : nullptr;
    if (!buffer || frames == 0 || !s || !s->m_dspHead)
        return kSndLibErrInvalidParam;
    const int32_t channels = s->m_outputChannels;
    const uint32_t frameBytes = FrameBytes(s->m_softwareFormat, channels);
    if (frameBytes == 0)
        return kSndLibErrInvalidParam;
    SndLibDsp* head = s->m_dspHead;
    uint32_t done = 0;
    SndLibSystemRunDspCommands(s, true);
    {
        // The DSP lock is taken before the network lock; code that holds both must keep this order
        // or two threads can deadlock.
        SndLibLockGuard dsp(s->m_dspLock);
        SndLibLockGuard network(s->m_networkLock);
        // The result is ignored on purpose of the flow here: a record error must not keep the
        // output from being filled.
        if (o->m_recording)
            o->RecordUpdate();
        // The head may deliver fewer frames than asked for. If 1024 are wanted and it returns 512,
        // the next round asks for the other 512 and writes them right behind the first.
        while (done < frames) {
            s->m_mixing = true;
            s->m_scratchIndex = 0;
            auto* dest = static_cast<uint8_t*>(buffer) + size_t(done) * frameBytes;
            uint32_t length = frames - done;
            float* out = nullptr;
            int outChannels = 0;
            head->ReadEntry(reinterpret_cast<float*>(dest), &out, &length, channels, &outChannels,
                            s->m_speakerMode);
            s->m_mixing = false;
            if (length > frames - done)
                length = frames - done;
            // The head may leave its result in a buffer of its own and return that in out. The
            // copy is a memmove, so the two ranges may overlap.
            if (out && reinterpret_cast<uint8_t*>(out) != dest)
                std::memmove(dest, out, size_t(length) * frameBytes);
            head->EndOfPass();
            // A head that returns nothing would spin here for ever.
            if (length == 0)
                break;
            done += length;
        }
        // The back end's hook runs with both locks still held, so it must not wait for a thread
        // that needs either of them.
        if (o->m_description.afterMix)
            o->m_description.afterMix(state);
    }
    s->m_mixedFrames += done;
    const uint32_t rate = s->m_softwareRate > 0 ? uint32_t(s->m_softwareRate) : 0;
    if (rate) {
        // Adds the length of one DSP block in milliseconds as 32.32 fixed point, whatever number
        // of frames was mixed. For 1024 samples at 48000 Hz, 1024000 / 48000 is 21 with remainder
        // 16000, so the upper half grows by 21 and the lower by a third of 2^32. Shifting quotient
        // and remainder separately avoids shifting the whole product, which could overflow 64
        // bits.
        const uint64_t ms = uint64_t(s->m_dspBufferLength) * 1000;
        g_sndLibMixedTime.fetch_add((ms / rate << 32) + (ms % rate << 32) / rate, std::memory_order_relaxed);
    }
    return kSndLibOk;
}

SndLibResult SndLibOutputGetDriverCaps(SndLibOutput* o, int32_t driver, uint32_t* caps, int32_t* minRate,
                                       int32_t* maxRate, uint32_t* speakerMode) {
    if (!o || !caps || !minRate || !maxRate || !speakerMode)
        return kSndLibErrInvalidParam;
    const SndLibOutputDescription& d = o->m_description;
    SndLibOutputState* state = &o->m_state;
    *speakerMode = 2;
    if (d.getDriverCapsFull) {
        int32_t h2 = 0, h3 = 0, total = 0;
        if (SndLibResult r = d.getDriverCapsFull(state, driver, caps, minRate, maxRate, speakerMode, &h2, &h3, &total))
            return r;
        // The channel counts are stored only after the full entry has succeeded, so a failing
        // query leaves the earlier ones in place.
        o->m_hardware2d = h2;
        o->m_hardware3d = h3;
        o->m_hardwareTotal = total;
    }
    if (d.getDriverCapsEx)
        return d.getDriverCapsEx(state, driver, caps, minRate, maxRate, speakerMode);
    // The plain entry reports no rates, so minRate and maxRate keep what the caller put there;
    // without any entry caps does too.
    if (d.getDriverCaps)
        return d.getDriverCaps(state, driver, caps);
    return kSndLibOk;
}

SndLibResult SndLibOutputInit(SndLibOutput* o, int32_t driver, uint32_t flags, int32_t* rate,
                              int32_t outputChannels, uint32_t* format, uint32_t dspLength, int32_t dspCount,
                              void* driverData) {
    if (!o || !o->m_system || !rate || !format)
        return kSndLibErrInvalidParam;
    const SndLibOutputDescription& d = o->m_description;
    if (d.initEx) {
        // The back end works on a copy of the speaker mode, and the system takes it over only when
        // init succeeds. Rate and format are passed by the caller's own pointers, so changes to
        // them show up directly.
        uint32_t speakerMode = o->m_system->m_speakerMode;
        const SndLibResult r = d.initEx(&o->m_state, driver, flags, rate, outputChannels, format, &speakerMode,
                                        dspLength, dspCount, driverData, nullptr);
        if (r == kSndLibOk)
            o->m_system->m_speakerMode = speakerMode;
        return r;
    }
    if (d.init)
        return d.init(&o->m_state, driver, flags, rate, outputChannels, format, dspLength, dspCount, driverData);
    return kSndLibErrUnsupported;
}

int32_t SndLibRecordSound::Rate() const {
    // 44100.7 gives 44100 and 0.5 gives 0. The upper bound is 2^31, the first float too large for
    // int32_t, where the conversion would be undefined.
    if (!std::isfinite(m_frequency) || m_frequency < 1.0f || m_frequency >= 2147483648.0f)
        return 0;
    return int32_t(m_frequency);
}

SndLibResult SndLibOutput::RecordUpdate() {
    if (!m_description.recordGetPosition || m_recordBufferLength == 0)
        return kSndLibErrUnsupported;
    uint32_t position = 0;
    if (SndLibResult r = m_description.recordGetPosition(&m_state, &position))
        return r;
    // Frames the device has written since the last read, going round the ring: with a buffer of
    // 1000, read position 900 and device position 100, -800 becomes 200. Equal positions count as
    // nothing new, so a full lap cannot be told from none.
    int64_t distance = int64_t(position) - int64_t(m_recordReadPosition);
    if (distance < 0)
        distance += m_recordBufferLength;
    if (distance < 0 || distance > int64_t(m_recordBufferLength))
        distance = 0;
    uint32_t frames = uint32_t(distance);
    if (m_recordResample) {
        const uint32_t block = m_recordResamplerBlock;
        // With the resampler, nothing is read until three of its blocks are waiting, and then a
        // whole number of blocks is taken with at least one left behind. For blocks of 1024 and
        // 3500 frames waiting, 3500 / 1024 is 3, so 2048 are read and 1452 remain.
        if (block == 0 || frames < 3 * uint64_t(block))
            return kSndLibOk;
        frames = (frames / block - 1) * block;
    }
    return frames ? RecordRead(frames) : kSndLibOk;
}

// Frames of the record buffer from the read position, as floats; the read
// position moves on round the ring.
SndLibResult SndLibOutput::RecordTake(float* dest, uint32_t frames) {
    const uint32_t inBytes = FrameBytes(m_recordFormat, m_recordChannels);
    if (inBytes == 0 || m_recordBufferLength == 0 || !m_description.recordLock)
        return kSndLibErrFormat;
    const uint32_t channels = uint32_t(m_recordChannels);
    const uint64_t wanted = uint64_t(frames) * channels;
    void* p[2] = {};
    uint32_t len[2] = {};
    // Offset and length are in bytes of the record format. The range may run past the end of the
    // ring, in which case the second pointer holds the rest; the value counter below runs on
    // across both parts.
    if (SndLibResult r = m_description.recordLock(&m_state, uint32_t(uint64_t(m_recordReadPosition) * inBytes),
                                                 frames * inBytes, &p[0], &p[1], &len[0], &len[1]))
        return r;
    uint64_t value = 0;
    for (int part = 0; part < 2; ++part) {
        const uint8_t* src = static_cast<const uint8_t*>(p[part]);
        for (uint32_t b = 0; src && b + inBytes / channels <= len[part] && value < wanted; b += inBytes / channels)
        {
            // Devices record 8-bit data unsigned; the converter reads it signed.
            if (m_recordFormat == kSndLibFormatPcm8) {
                // Flipping the top bit moves the midpoint: 128 becomes 0, 0 becomes -128 and 255
                // becomes 127.
                const int8_t v = int8_t(src[b] ^ 0x80);
                SndLibConvert(dest + value++, &v, kSndLibFormatFloat, kSndLibFormatPcm8, 1, 1, 1, 1.0f);
            } else {
                SndLibConvert(dest + value++, src + b, kSndLibFormatFloat, m_recordFormat, 1, 1, 1, 1.0f);
            }
        }
    }
    // If the lock gave less than was asked for, the rest is silence, so the caller gets all the
    // frames it wanted and the read position can move on by the full number.
    while (value < wanted)
        dest[value++] = 0.0f;
    if (m_description.recordUnlock)
        m_description.recordUnlock(&m_state, p[0], p[1], len[0], len[1]);
    m_recordReadPosition = uint32_t((uint64_t(m_recordReadPosition) + frames) % m_recordBufferLength);
    return kSndLibOk;
}

SndLibResult SndLibOutput::RecordRead(uint32_t frames) {
    SndLibRecordSound* sound = m_recordSound;
    if (!sound || m_recordRate <= 0 || !m_description.recordLock)
        return kSndLibErrInvalidParam;
    const uint32_t inBytes = FrameBytes(m_recordFormat, m_recordChannels);
    const uint32_t outBytes = FrameBytes(sound->m_format, sound->m_channels);
    // Samples are converted one by one in interleaved order with no up or down mix, which is why
    // both channel counts must agree.
    if (inBytes == 0 || outBytes == 0 || m_recordChannels != sound->m_channels || m_recordBufferLength == 0)
        return kSndLibErrFormat;
    if (!m_recordScratch || m_recordScratchFrames == 0 || (m_recordResample && !m_recordResampler))
        return kSndLibErrNotReady;
    // From here on lengths are frames of the record sound: 2048 frames recorded at 48000 Hz become
    // 1881 at 44100 Hz, with the fraction dropped.
    uint64_t remaining = uint64_t(frames) * uint64_t(sound->Rate()) / uint64_t(m_recordRate);
    const uint32_t channels = uint32_t(m_recordChannels);
    while (remaining > 0 && m_recording) {
        uint32_t chunk = remaining < m_recordScratchFrames ? uint32_t(remaining) : m_recordScratchFrames;
        // Cutting the chunk at the end of the sound keeps each lock in one run up to that end;
        // wrapping is done below by resetting the write position.
        if (chunk > sound->m_lengthFrames - m_recordWritePosition)
            chunk = sound->m_lengthFrames - m_recordWritePosition;
        if (chunk == 0)
            break;
        const float* values = m_recordScratch;
        // Here the read position is moved by the resampler's own callback, which calls RecordTake
        // as it needs source blocks. Without a resampler RecordTake is called directly, and one
        // recorded frame makes one frame of the sound.
        if (m_recordResample) {
            float* made = nullptr;
            int madeChannels = 0;
            uint32_t length = chunk;
            m_recordResampler->m_flags &= ~uint32_t(kSndLibDspComputed);
            if (SndLibResult r = m_recordResampler->Read(m_recordScratch, &made, &length, m_recordChannels,
                                                        &madeChannels, 0))
                return r;
            // No buffer from the resampler means silence for this chunk; values still points at
            // the scratch, so that is what gets cleared.
            if (!made)
                std::memset(m_recordScratch, 0, size_t(chunk) * channels * sizeof(float));
            else
                values = made;
        } else if (SndLibResult r = RecordTake(m_recordScratch, chunk)) {
            return r;
        }

        void* q[2] = {};
        uint32_t qlen[2] = {};
        if (SndLibResult r = sound->Lock(uint32_t(uint64_t(m_recordWritePosition) * outBytes), chunk * outBytes,
                                         &q[0], &q[1], &qlen[0], &qlen[1]))
            return r;
        uint32_t value = 0;
        for (int part = 0; part < 2; ++part) {
            uint8_t* dst = static_cast<uint8_t*>(q[part]);
            for (uint32_t b = 0; dst && b + outBytes / channels <= qlen[part] && value < chunk * channels;
                 b += outBytes / channels)
                SndLibConvert(dst + b, values + value++, sound->m_format, kSndLibFormatFloat, 1, 1, 1, 1.0f);
        }
        sound->Unlock(q[0], q[1], qlen[0], qlen[1]);
        m_recordWritePosition += chunk;
        remaining -= chunk;
        if (m_recordWritePosition >= sound->m_lengthFrames) {
            // A looping recording starts again at frame 0 and goes on with what remains. Otherwise
            // clearing m_recording ends this loop and keeps later mix steps from reading, and the
            // back end is told to stop.
            if (m_recordLoop) {
                m_recordWritePosition = 0;
            } else {
                m_recording = false;
                if (m_description.recordStop)
                    m_description.recordStop(&m_state);
            }
        }
    }
    return kSndLibOk;
}

SndLibResult SndLibOutput::RecordPrepare(uint32_t scratchFrames) {
    // Four bytes for each float: 1024 stereo frames need 8192. A channel count of zero or less
    // gives 0 bytes and is refused.
    const uint64_t bytes = uint64_t(scratchFrames) * uint64_t(m_recordChannels > 0 ? m_recordChannels : 0) * 4;
    if (bytes == 0)
        return kSndLibErrInvalidParam;
    void* block = bytes <= kSndLibMemMaxSize ? SndLibMemRealloc(m_recordScratch, size_t(bytes), __FILE__, __LINE__)
                                             : nullptr;
    if (!block)
        return kSndLibErrMemory;
    // Pointer and frame count change together and only after the allocation has succeeded, so
    // RecordRead never sees a count that belongs to another block.
    m_recordScratch = static_cast<float*>(block);
    m_recordScratchFrames = scratchFrames;
    // The old resampler is dropped before the rates are compared, as it was set up for the earlier
    // ones. Equal rates, an unusable rate or no record sound leave the output without one, and
    // that still counts as success.
    RecordFreeResampler();
    if (!m_recordSound || m_recordSound->Rate() <= 0 || m_recordRate <= 0 || m_recordSound->Rate() == m_recordRate)
        return kSndLibOk;
    return RecordMakeResampler();
}

SndLibResult SndLibOutput::RecordMakeResampler() {
    if (!m_system)
        return kSndLibErrUninitialised;
    auto* unit = SndLibNew<SndLibDspResampler>(__FILE__, __LINE__);
    if (!unit)
        return kSndLibErrMemory;
    SndLibDspDescription d = {};
    std::memcpy(d.name, "SndLib Record Resampler", sizeof "SndLib Record Resampler");
    d.category = kSndLibDspResampler;
    // The source is the record buffer, read a block at a time.
    d.read = [](SndLibDspState* state, float*, float* out, uint32_t length, int, int) {
        auto* output = static_cast<SndLibOutput*>(state->instance);
        return output->RecordTake(out, length);
    };
    unit->m_system = m_system;
    unit->m_channels = m_recordChannels;
    unit->m_sourceFormat = kSndLibFormatFloat;
    SndLibResult r = unit->InitFromDescription(&d);
    if (r == kSndLibOk)
        r = unit->InitResampler(&d);
    // On failure the unit is taken apart here and no member has been set, so the output stays in
    // the state RecordFreeResampler left it in.
    if (r != kSndLibOk) {
        unit->FreeRing();
        SndLibDelete(unit, __FILE__, __LINE__);
        return r;
    }
    unit->m_state.instance = this;
    unit->m_flags |= kSndLibDspActive;
    // The unit produces frames at the sound's rate and consumes them at the recording rate: from
    // 48000 to 44100 Hz it uses about 1.088 recorded frames for each one it makes.
    unit->m_outputRate = m_recordSound->Rate();
    unit->SetFrequency(float(m_recordRate));
    m_recordResampler = unit;
    m_recordResamplerBlock = unit->m_blockLength;
    m_recordResample = true;
    return kSndLibOk;
}

void SndLibOutput::RecordFreeResampler() {
    if (m_recordResampler) {
        // Never part of a network: only the ring and the object go.
        m_recordResampler->FreeRing();
        SndLibDelete(m_recordResampler, __FILE__, __LINE__);
    }
    // Clearing the flag along with the pointer matters, because RecordRead answers "not ready"
    // when the flag is set without a unit. With no resampler present the call only resets these
    // fields.
    m_recordResampler = nullptr;
    m_recordResamplerBlock = 0;
    m_recordResample = false;
}
