/*
 * Two pools that lend out resources and take them back by flag instead of freeing them. The
 * channel pool is sized by Init, filled slot by slot through SetChannel, and then hands out
 * channels in Take, either by search or by index. The speaker-levels pool lends equally sized
 * float buffers and allocates nothing until the first Get. Both need Init before use and Release
 * at the end.
 */
#include "Sound/Engine/src/SndLibChannelPool.h"

#include <cstring>

#include "Sound/Engine/src/SndLibMemory.h"

SndLibChannelPool* SndLibChannelPool::Create() {
    return SndLibNew<SndLibChannelPool>(__FILE__, __LINE__);
}

// The table starts zeroed, so a slot not yet filled is null; GetChannel then returns Ok with a
// null channel, and Take skips such slots in its search. A count of 0 is accepted and allocates
// nothing.
SndLibResult SndLibChannelPool::Init(SndLibSystem* system, SndLibOutput* output, int32_t count) {
    if (count < 0)
        return kSndLibErrInvalidParam;
    m_system = system;
    m_output = output;
    m_count = count;
    if (count > 0) {
        m_channels = static_cast<SndLibPoolChannel**>(
            SndLibMemAllocZero(sizeof(SndLibPoolChannel*) * size_t(count), __FILE__, __LINE__));
        if (!m_channels) {
            m_count = 0;
            return kSndLibErrInvalidParam;
        }
    }
    return kSndLibOk;
}

SndLibResult SndLibChannelPool::SetChannel(int32_t index, SndLibPoolChannel* channel,
                                           SndLibDsp* parentUnit) {
    if (!channel || index < 0 || index >= m_count)
        return kSndLibErrInvalidParam;
    // The slot and the back pointer are set before PoolInit, and the slot keeps the channel even
    // if that fails, so Release still reaches it.
    m_channels[index] = channel;
    channel->m_pool = this;
    return channel->PoolInit(index, m_system, m_output, parentUnit);
}

SndLibResult SndLibChannelPool::GetChannel(int32_t index, SndLibPoolChannel** channel) const {
    if (!channel || index < 0 || index >= m_count)
        return kSndLibErrInvalidParam;
    *channel = m_channels[index];
    return kSndLibOk;
}

SndLibResult SndLibChannelPool::GetCount(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = m_count;
    return kSndLibOk;
}

// With index -1 the search is all or nothing. If 2 are wanted and 1 is found, that one is marked
// free again, got reports 1 and the call fails, so the entries of channels must not be used.
// Wanting 0 succeeds with none.
SndLibResult SndLibChannelPool::Take(SndLibPoolChannel** channels, int32_t index, int32_t wanted,
                                     int32_t* got, bool allowReserved) {
    int32_t found = 0;
    if (got)
        *got = 0;
    if (!channels)
        return kSndLibErrInvalidParam;
    if (index == -1) {
        for (int32_t i = 0; i < m_count && found < wanted; ++i) {
            SndLibPoolChannel* c = m_channels[i];
            if (!c || (c->m_flags & (kSndLibPoolInUse | kSndLibPoolTaken)) ||
                ((c->m_flags & kSndLibPoolReserved) && !allowReserved))
                continue;
            // Starting from true and testing the result means a channel that can't report its
            // state counts as playing and is passed over.
            bool playing = true;
            if (c->IsPlaying(&playing) != kSndLibOk || playing)
                continue;
            c->m_flags = (c->m_flags | kSndLibPoolInUse | kSndLibPoolTaken) &
                         ~(kSndLibPoolFree | kSndLibPoolReserved);
            channels[found++] = c;
        }
        if (found == wanted) {
            if (got)
                *got = found;
            return kSndLibOk;
        }
    } else if (index >= 0 && index < m_count && wanted <= 1 && m_channels[index]) {
        // A channel asked for by index is taken whatever its flags say and without asking whether
        // it plays.
        SndLibPoolChannel* c = m_channels[index];
        c->m_flags = (c->m_flags | kSndLibPoolInUse | kSndLibPoolTaken) & ~kSndLibPoolFree;
        channels[0] = c;
        if (got)
            *got = 1;
        return kSndLibOk;
    }
    for (int32_t i = 0; i < found; ++i)
        channels[i]->m_flags = (channels[i]->m_flags & ~(kSndLibPoolInUse | kSndLibPoolTaken)) | kSndLibPoolFree;
    if (got)
        *got = found;
    return kSndLibErrChannelAlloc;
}

// Releases the channels before the table that names them, then deletes the pool itself, so the
// caller's pointer is dead afterwards.
void SndLibChannelPool::Release() {
    for (int32_t i = 0; i < m_count; ++i)
        if (m_channels[i])
            m_channels[i]->Release();
    SndLibMemFree(m_channels, __FILE__, __LINE__);
    SndLibDelete(this, __FILE__, __LINE__);
}

void SndLibSpeakerLevelsPool::Init(SndLibSystem* system, int32_t entries, int32_t outputChannels,
                                   int32_t maxInputChannels, uint32_t speakerMode) {
    m_system = system;
    m_entryCount = entries > 0 ? entries : 0;
    if (speakerMode == kSndLibSpeakerModeProLogic)
        outputChannels = 6;
    // One float for each pair of output and input channel: 6 outputs and 16 inputs make 96 floats.
    // Get clears a reused buffer by this size, so it must not grow once buffers exist.
    m_floats = outputChannels > 0 && maxInputChannels > 0 ? uint32_t(outputChannels) * uint32_t(maxInputChannels) : 0;
}

SndLibResult SndLibSpeakerLevelsPool::Get(float** buffer) {
    if (!buffer)
        return kSndLibErrInvalidParam;
    *buffer = nullptr;
    const size_t bytes = sizeof(float) * m_floats;
    if (!m_entries) {
        m_entries = static_cast<Entry*>(SndLibMemAllocZero(sizeof(Entry) * size_t(m_entryCount), __FILE__, __LINE__));
        if (!m_entries)
            return kSndLibErrMemory;
    }
    // Idle buffers are tried before new ones are allocated, which keeps the number of buffers at
    // the highest count lent at one time. They are cleared because they still hold the last
    // borrower's levels.
    for (int32_t i = 0; i < m_entryCount; ++i) {
        Entry& e = m_entries[i];
        if (e.buffer && !e.inUse) {
            std::memset(e.buffer, 0, bytes);
            e.inUse = 1;
            *buffer = e.buffer;
            return kSndLibOk;
        }
    }
    for (int32_t i = 0; i < m_entryCount; ++i) {
        Entry& e = m_entries[i];
        if (!e.buffer) {
            e.buffer = static_cast<float*>(SndLibMemAllocZero(bytes, __FILE__, __LINE__));
            if (!e.buffer)
                return kSndLibErrMemory;
            e.inUse = 1;
            *buffer = e.buffer;
            return kSndLibOk;
        }
    }
    // Every entry lends its buffer already.
    return kSndLibErrMemory;
}

// Finds the entry by address and only clears its flag; the memory stays for the next Get. Null or
// a pointer that is not from this pool is an error.
SndLibResult SndLibSpeakerLevelsPool::GiveBack(float* buffer) {
    for (int32_t i = 0; buffer && m_entries && i < m_entryCount; ++i) {
        if (m_entries[i].buffer == buffer) {
            m_entries[i].inUse = 0;
            return kSndLibOk;
        }
    }
    return kSndLibErrInvalidParam;
}

// Frees lent buffers too, so borrowers must have stopped using theirs. With the table pointer null
// again, a later Get would build a new table.
void SndLibSpeakerLevelsPool::Release() {
    for (int32_t i = 0; m_entries && i < m_entryCount; ++i)
        SndLibMemFree(m_entries[i].buffer, __FILE__, __LINE__);
    SndLibMemFree(m_entries, __FILE__, __LINE__);
    m_entries = nullptr;
}
