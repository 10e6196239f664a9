/*
 * Plays a sound while it is still being decoded: voices loop over a small ring of samples that is
 * refilled from the codec. The set-up builds the ring, one channel and the subsounds, which borrow
 * both from their parent, and fills the ring once. From then on StreamUpdate, called through the
 * installed table, works out how far the voices got, tops up the ring through Fill and tracks the
 * position heard. Reading runs ahead of hearing, so each side keeps its own position and loop
 * count. Where both locks are needed, update comes before data.
 */
#include "Sound/Engine/src/SndLibStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Sound/Engine/src/SndLibAsync.h"
#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibFile.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibSample.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"
#include "Sound/Engine/src/SndLibStreamThread.h"
#include "Sound/Engine/src/SndLibSystem.h"

namespace {

constexpr uint32_t kLoopBits = kSndLibModeLoopOff | kSndLibModeLoopNormal | kSndLibModeLoopBidi;
constexpr uint32_t kUnknownLength = 0xFFFFFFFFu;
// A position in this unit is answered with the sentence entry and does not reach the codec.
constexpr uint32_t kQueryEntry = 0x10100000u;
constexpr uint32_t kNotInRing = uint32_t(kSndLibModeMemoryInPlace) | uint32_t(kSndLibModeCoded);

// Both 0 and all ones count as unknown. The subtractions of 1 from a length and the division by it
// further down rely on this check.
bool LengthKnown(uint32_t length) {
    return length != 0 && length != kUnknownLength;
}

bool OnOwnerThread(const SndLibSystem* s) {
    uint64_t id = 0;
    SndLibGetCurrentThreadId(&id);
    return !s || id == s->m_initThread;
}

SndLibCriticalSection* UpdateLock(const SndLibSystem* s) {
    return s ? s->m_streamWork.updateLock : nullptr;
}

SndLibCriticalSection* DataLock(const SndLibSystem* s) {
    return s ? s->m_streamDataLock : nullptr;
}

uint32_t EntryLength(const SndLibSound* s, int32_t entry) {
    if (!s->m_sentence || entry < 0 || entry >= s->m_sentenceCount)
        return 0;
    return s->m_sentence[entry].length;
}

}  // namespace

// --- the stream sound ---

int32_t SndLibStream::RingParts() const {
    // A wide ring may be one sample made of several parts, and voice i then plays part i. A ring
    // of another kind counts as a single part.
    const auto* whole = dynamic_cast<const SndLibSample*>(m_ring);
    return whole && whole->m_partCount > 1 ? whole->m_partCount : 1;
}

SndLibSound* SndLibStream::RingPart(int32_t i) const {
    const auto* whole = dynamic_cast<const SndLibSample*>(m_ring);
    if (whole && whole->m_partCount > 1 && i < whole->m_partCount)
        return whole->m_parts[i];
    return m_ring;
}

SndLibResult SndLibStream::SetLoopCount(int32_t count) {
    if (m_openState.load(std::memory_order_acquire) != kSndLibOpenReady)
        return kSndLibErrNotReady;
    // m_loopCount is what was asked for, m_loopsLeft what Fill may still spend while reading. Fill
    // does not lower a negative count, so it loops without end, and 0 does not loop.
    m_loopCount = count;
    m_loopsLeft = count;
    return kSndLibOk;
}

// Takes the stream apart in order: whoever plays on it, the channel, the stream list, the ring,
// and last the base sound. The call is refused while the releasing flag is up, and it holds its
// caller until a background creation or switch has reached ready or error and the busy flag is
// down.
SndLibResult SndLibStream::Release(bool freeObject) {
    if (m_flags.load(std::memory_order_acquire) & kSndLibSoundReleasing)
        return kSndLibErrInvalidHandle;
    // A creation still filling the ring on the non-blocking thread ends first.
    for (;;) {
        const int32_t st = m_openState.load(std::memory_order_acquire);
        if ((st == kSndLibOpenReady || st == kSndLibOpenError) &&
            !(m_flags.load(std::memory_order_acquire) & kSndLibSoundBusy))
            break;
        SndLibSleep(2);
    }
    if (m_borrowsRing) {
        // The ring and channel are the parent's, gone or going with it.
        if (m_system && m_channel && m_channel->m_stream == this)
            m_system->StopSound(this);
        m_channel = nullptr;
        m_ring = nullptr;
        m_samples[0] = nullptr;
        m_borrowsRing = false;
        return SndLibSound::Release(freeObject);
    }
    // Its channel lets go of the ring before the ring goes, also when a
    // subsound plays on it.
    if (m_system) {
        m_system->StopSound(this);
        for (int32_t i = 0; i < m_subsoundCount; ++i) {
            auto* sub = m_subsounds ? dynamic_cast<SndLibStream*>(m_subsounds[i]) : nullptr;
            // Each borrowing subsound must lose its pointers to the ring and channel before these
            // are destroyed. The shared channel is stopped for it only if this subsound is the one
            // playing.
            if (!sub || !sub->m_borrowsRing)
                continue;
            if (m_channel && m_channel->m_stream == sub)
                m_system->StopSound(sub);
            sub->m_channel = nullptr;
            sub->m_ring = nullptr;
            sub->m_samples[0] = nullptr;
            sub->m_borrowsRing = false;
        }
    }
    if (m_channel) {
        m_channel->Stop(true, true);
        m_channel->m_sound = nullptr;
        m_channel->Destroy(true);
        m_channel = nullptr;
    }
    {
        SndLibLockGuard list(m_system ? m_system->m_streamWork.listLock : nullptr);
        m_streamNode.Remove();
    }
    if (m_ring) {
        m_ring->Release(true);
        m_ring = nullptr;
        m_samples[0] = nullptr;
    }
    return SndLibSound::Release(freeObject);
}

// Hands out a subsound and has the shared codec and ring moved to its start. Without a job the
// switch is done before the return; with one it is queued, and parent and subsound are both put
// into the seeking state. Subsounds that do not borrow the ring or share the codec are left to the
// base class.
SndLibResult SndLibStream::GetSubsound(int32_t index, SndLibSound** subsound) {
    if (!subsound || index < 0 || index >= m_subsoundCount)
        return SndLibSound::GetSubsound(index, subsound);
    auto* sub = dynamic_cast<SndLibStream*>(m_subsounds[index]);
    if (!sub || !sub->m_borrowsRing || !sub->SharesParentCodec())
        return SndLibSound::GetSubsound(index, subsound);
    *subsound = sub;
    auto* job = static_cast<SndLibAsyncRecord*>(m_job);
    if (!job) {
        // Made current here; the ring then holds the subsound's start.
        if (SndLibResult r = sub->SelectSubsound(index, false))
            return r;
        // Update lock here, data lock inside the switch: the same order as in Stop and
        // SetPosition, since the reverse could deadlock with them.
        SndLibLockGuard update(UpdateLock(m_system));
        return SndLibStreamSwitch(sub, index);
    }
    if (sub->m_openState.load(std::memory_order_acquire) == kSndLibOpenSeeking)
        return kSndLibErrNotReady;
    // A non-blocking stream only stops here; its switch runs in the background.
    if (m_system && OnOwnerThread(m_system))
        if (SndLibResult r = m_system->StopSound(sub))
            return r;
    // The last switch already left this subsound's start in the ring and it has not been played
    // since, so no work is queued.
    if (m_codec && m_codec->m_subsound == index && m_switched == index &&
        !(m_flags.load(std::memory_order_acquire) & kSndLibSoundSentencePending))
        return kSndLibOk;
    if (SndLibResult r = SndLibAsyncSubmit(job))
        return r;
    job->sound = sub;
    job->subsound = index;
    m_openState.store(kSndLibOpenSeeking, std::memory_order_release);
    sub->m_openState.store(kSndLibOpenSeeking, std::memory_order_release);
    // Queued last: the worker may start at once and must find the subsound, the index and both
    // states in place.
    SndLibAsyncQueue(job);
    return kSndLibOk;
}

// Moves the parent's codec to the start of a subsound and refills the ring from there. m_switched
// names the subsound whose start the ring holds; it is -1 during the work, so a switch that fails
// halfway is not taken for a finished one.
SndLibResult SndLibStreamSwitch(SndLibStream* sub, int32_t index) {
    auto* parent = dynamic_cast<SndLibStream*>(sub->m_parent);
    if (!parent)
        return kSndLibErrInternal;
    SndLibLockGuard data(DataLock(sub->m_system));
    parent->m_switched = -1;
    if (SndLibResult r = sub->SelectSubsound(index, true))
        return r;
    // Set before the fill, which already spends loops when the subsound is shorter than the ring.
    sub->m_loopsLeft = sub->m_loopCount;
    if (SndLibResult r = sub->Seek(0, kSndLibTimePcm))
        return r;
    if (SndLibResult r = sub->FillWhole())
        return r;
    parent->m_switched = index;
    parent->m_flags.fetch_and(~uint32_t(kSndLibSoundSentencePending), std::memory_order_acq_rel);
    return kSndLibOk;
}

// Fills length samples of the ring from at on, running on over loop ends and sentence entries and
// padding the rest with silence. Take 512 samples wanted at read position 800 of 1000: 200 are
// read, then a sound looping over its whole length goes back to 0 for the other 312, while one
// that does not loop sets m_dataEnded and gets 312 samples of silence. The length reported
// includes the silence, even along with an error.
SndLibResult SndLibStream::Fill(uint32_t at, uint32_t length, uint32_t* written) {
    if (written)
        *written = 0;
    uint32_t done = 0;
    SndLibResult result = kSndLibOk;
    int idle = 0;
    // Once m_dataEnded is set, later fills give pure silence until Seek clears it.
    while (done < length && !m_dataEnded) {
        const bool looping = (m_mode & kSndLibModeLoopNormal) && m_loopsLeft != 0;
        uint64_t end;
        if (m_sentence)
            end = EntryLength(this, m_entry);
        else if (!LengthKnown(m_length))
            end = UINT64_MAX;
        else
            end = looping ? uint64_t(m_loopStart) + m_loopLength : m_length;
        uint32_t want = 0;
        if (m_readPosition < end)
            want = uint32_t(std::min<uint64_t>(length - done, end - m_readPosition));
        uint32_t got = 0;
        SndLibResult r = kSndLibOk;
        if (want)
            r = FillFromCodec(at + done, want, &got);
        // Keeps done and the read position within what was asked for, whatever count comes back.
        got = std::min(got, want);
        done += got;
        m_readPosition += got;
        if (r != kSndLibOk && r != kSndLibErrFileEof) {
            result = r;
            break;
        }
        // More remains before the end, so read on. A short read or an end of file falls through
        // and ends the entry here, even if its stated length was not reached.
        if (want && got == want && r == kSndLibOk && m_readPosition < end)
            continue;
        // This entry (or the loop) is done. A data source that gives nothing
        // even from a fresh start has ended, looping or not.
        idle = got ? 0 : idle + 1;
        // The third pass in a row without a sample. Without this stop an empty looping source
        // would spin here forever.
        if (idle > 2) {
            m_dataEnded = true;
            break;
        }
        if (m_sentence && m_entry + 1 < m_sentenceCount) {
            if (SndLibResult e = SelectEntry(m_entry + 1)) {
                result = e;
                break;
            }
            continue;
        }
        if (looping) {
            // Spent when the reader passes the loop end, before that is heard; the channel lowers
            // its own count later, when the position heard wraps.
            if (m_loopsLeft > 0)
                --m_loopsLeft;
            SndLibResult e = kSndLibOk;
            if (m_sentence) {
                // A looping sentence starts over at its first entry; the loop start applies only
                // without a sentence.
                e = SelectEntry(0);
            } else {
                e = SndLibCodecSetPosition(m_codec, m_codec->m_subsound, m_loopStart, kSndLibTimePcm);
                if (e == kSndLibErrFileEof)
                    e = kSndLibOk;
                m_readPosition = m_loopStart;
            }
            if (e != kSndLibOk) {
                result = e;
                break;
            }
            continue;
        }
        m_dataEnded = true;
    }
    // An error or the end of data leaves part of the range unwritten. Silence there keeps the
    // voices from repeating old ring samples.
    if (done < length)
        if (SndLibResult r = FillSilence(at + done, length - done); r && result == kSndLibOk)
            result = r;
    if (written)
        *written = length;
    return result;
}

// Points the codec at an entry's subsound and restarts the read position, which counts within the
// entry. Both members change even when there is no codec or sentence, and an end of file is no
// error.
SndLibResult SndLibStream::SelectEntry(int32_t entry) {
    m_entry = entry;
    m_readPosition = 0;
    if (!m_codec || !m_sentence || entry < 0 || entry >= m_sentenceCount)
        return kSndLibOk;
    m_codec->m_subsound = m_sentence[entry].index;
    const SndLibResult r = SndLibCodecSetPosition(m_codec, m_codec->m_subsound, 0, kSndLibTimePcm);
    return r == kSndLibErrFileEof ? kSndLibOk : r;
}

SndLibResult SndLibStream::FillWhole() {
    uint32_t written = 0;
    const SndLibResult r = Fill(0, m_ringLength, &written);
    return r == kSndLibErrFileEof ? kSndLibOk : r;
}

// Moves the reader only: the ring keeps its old samples until the caller refills it. The position
// may come in samples, bytes or milliseconds, so 500 ms at 44100 Hz becomes sample 22050.
SndLibResult SndLibStream::Seek(uint32_t position, uint32_t unit) {
    if (!m_codec)
        return kSndLibErrPlugin;
    uint64_t samples = position;
    if (unit == kSndLibTimeMs) {
        samples = uint64_t(double(position) * double(m_defaultFrequency) * 0.001);
    } else if (unit == kSndLibTimePcmBytes) {
        uint32_t s = 0;
        if (SndLibResult r = SndLibBytesToSamples(position, &s, m_channels, m_format))
            return r;
        samples = s;
    } else if (unit != kSndLibTimePcm) {
        return kSndLibErrFormat;
    }
    if (LengthKnown(m_length)) {
        const bool looping = (m_mode & kSndLibModeLoopNormal) != 0;
        // The last sample that may be asked for. A sound looping over 600 samples from 200 has 799
        // here, so 850 is refused even if the sound is 1000 long.
        const uint64_t last = looping ? uint64_t(m_loopStart) + m_loopLength - 1 : uint64_t(m_length) - 1;
        if (samples > last)
            return kSndLibErrInvalidParam;
    }
    const SndLibFile* file = m_codec->File();
    // Such a file accepts only position 0, and while nothing has been read it already stands
    // there, so the codec is left alone.
    if (file && !(file->m_flags.load(std::memory_order_acquire) & kSndLibFileCanSeek)) {
        if (samples != 0)
            return kSndLibErrFileCouldNotSeek;
        if (m_seekPosition == 0 && m_readPosition == 0 && m_entry == 0)
            return kSndLibOk;
    }
    uint64_t inside = samples;
    if (m_sentence) {
        int32_t e = 0;
        // With entries of 100, 200 and 300 samples, position 250 loses the first 100, and 150 is
        // less than 200: entry 1 at offset 150. The last entry takes whatever is left.
        while (e + 1 < m_sentenceCount && inside >= EntryLength(this, e))
            inside -= EntryLength(this, e++);
        if (SndLibResult r = SelectEntry(e))
            return r;
    }
    if (!m_sentence || inside) {
        SndLibResult r = SndLibCodecSetPosition(m_codec, m_codec->m_subsound, uint32_t(inside), kSndLibTimePcm);
        if (r == kSndLibErrFileEof)
            r = kSndLibOk;
        if (r != kSndLibOk)
            return r;
    }
    if (m_seekCallback)
        m_seekCallback(m_userData, m_codec->m_subsound, uint32_t(inside));
    // m_readPosition counts within the entry, m_seekPosition across the whole sentence; SetupSound
    // starts the position heard from the latter. Clearing m_dataEnded lets Fill read again after
    // an end.
    m_readPosition = uint32_t(inside);
    m_seekPosition = uint32_t(samples);
    m_dataEnded = false;
    m_flags.fetch_and(~uint32_t(kSndLibSoundStreamEnded), std::memory_order_acq_rel);
    return kSndLibOk;
}

SndLibResult SndLibStream::QueryPosition(uint32_t* position, uint32_t unit) {
    if (!position)
        return kSndLibErrInvalidParam;
    *position = 0;
    if (m_openState.load(std::memory_order_acquire) != kSndLibOpenReady)
        return kSndLibErrNotReady;
    if (unit == kQueryEntry) {
        *position = uint32_t(m_channel ? m_channel->m_sentenceIndex : m_entry);
        return kSndLibOk;
    }
    return m_codec ? SndLibCodecGetPosition(m_codec, position, unit) : kSndLibErrPlugin;
}

// --- the stream channel ---

template <typename F>
SndLibResult SndLibStreamChannel::Each(F f) {
    // A failing voice does not keep the others from being called, and the result is that of the
    // last voice. With no voices it is success.
    SndLibResult r = kSndLibOk;
    for (int32_t i = 0; i < m_voiceCount; ++i)
        if (m_voices[i])
            r = f(m_voices[i], i);
    return r;
}

// The counters start from a ring that was just filled whole. m_played and m_written count only
// what came after that, so played minus written is the space to refill.
void SndLibStreamChannel::Reset() {
    m_logical = 0;
    m_lastPlay = 0;
    m_ringWrite = 0;
    m_written = 0;
    m_played = 0;
    m_fillAhead = 0;
}

void SndLibStreamChannel::Drive(SndLibRealChannel** voices, int32_t count) {
    m_voiceCount = std::clamp<int32_t>(count, 0, kSndLibMaxSamples);
    for (int32_t i = 0; i < m_voiceCount; ++i)
        m_voices[i] = voices[i];
}

SndLibResult SndLibStreamChannel::Apply3d() {
    return Each([](SndLibRealChannel* v, int32_t) { return v->Apply3d(); });
}

SndLibResult SndLibStreamChannel::MoveGroup(SndLibChannelGroup* from, SndLibChannelGroup* to) {
    return Each([&](SndLibRealChannel* v, int32_t) { return v->MoveGroup(from, to); });
}

// Ties the voices given to Drive to the stream's ring, one part each, and starts the position
// heard at the last seek.
SndLibResult SndLibStreamChannel::SetupSound(SndLibSound* sound) {
    auto* stream = dynamic_cast<SndLibStream*>(sound);
    if (!stream || !stream->m_ring)
        return kSndLibErrInvalidParam;
    SndLibRealChannel::SetupSound(sound);
    m_voiceFlags &= uint8_t(~kSndLibVoiceStopped);
    m_stream = stream;
    // What a background switch filled is being played now.
    if (auto* parent = dynamic_cast<SndLibStream*>(stream->m_parent))
        parent->m_switched = -1;
    stream->m_switched = -1;
    Reset();
    m_logical = stream->m_seekPosition;
    m_pendingSeek = -1;
    m_ended = false;
    m_stopping = false;
    m_streamLoopStart = stream->m_loopStart;
    m_streamLoopLength = stream->m_loopLength;
    // The channel keeps its own loop count for what is heard, apart from m_loopsLeft, which the
    // reader spends.
    m_streamLoopCount = stream->m_loopCount;
    m_streamMode = stream->m_mode;
    stream->m_loopsLeft = stream->m_loopCount;
    m_sentenceIndex = 0;
    SndLibSound* ring = stream->m_ring;
    const SndLibResult r = Each([&](SndLibRealChannel* v, int32_t i) {
        SndLibSound* part = stream->RingPart(i);
        v->m_sound = part;
        v->m_dsp = nullptr;
        v->m_sourceIndex = i;
        v->m_mode = ring->m_mode;
        v->m_loopStart = 0;
        v->m_loopLength = stream->m_ringLength;
        // A voice loops over the ring without end, whatever the stream's own loop settings are;
        // StreamUpdate pauses it when the data is over.
        v->m_loopCount = -1;
        v->m_length = stream->m_ringLength;
        v->m_owner = m_owner;
        v->m_setupFlags |= 0x20;
        return v->SetupSound(part);
    });
    if (r)
        return r;
    if (m_system) {
        SndLibLockGuard list(m_system->m_streamWork.listLock);
        m_listNode.owner = this;
        // Listed last, since from here on the stream thread may update the channel.
        m_system->m_streamWork.channels.InsertBefore(&m_listNode);
    }
    return kSndLibOk;
}

SndLibResult SndLibStreamChannel::Start() {
    if (m_voiceCount == 0)
        return kSndLibErrInvalidHandle;
    return Each([](SndLibRealChannel* v, int32_t) {
        const SndLibResult r = v->Start();
        v->m_voiceFlags = uint8_t((v->m_voiceFlags & ~(kSndLibVoiceAhead | kSndLibVoiceStopped)) | kSndLibVoicePlaying);
        return r;
    });
}

SndLibResult SndLibStreamChannel::Update(uint32_t elapsedMs) {
    return Each([&](SndLibRealChannel* v, int32_t) { return v->Update(elapsedMs); });
}

// One step of a playing stream. In order: a deferred seek, the refill of what the previous call
// saw played, the advance of the position heard, the end of a loop or of the sound, and the
// sentence entry heard. It holds the data lock because it moves the codec and writes the ring, as
// SetPosition and a subsound switch also do.
SndLibResult SndLibStreamChannel::StreamUpdate() {
    SndLibStream* s = m_stream;
    if (!s || s->m_openState.load(std::memory_order_acquire) != kSndLibOpenReady)
        return kSndLibErrNotReady;
    SndLibLockGuard data(DataLock(m_system));
    s->m_flags.fetch_or(kSndLibSoundStreamPlaying, std::memory_order_acq_rel);
    if (m_ended || m_stopping) {
        s->m_flags.fetch_or(kSndLibSoundStreamEnded, std::memory_order_acq_rel);
        return kSndLibOk;
    }
    const uint32_t ring = s->m_ringLength;
    if (m_pendingSeek >= 0) {
        const uint32_t target = uint32_t(m_pendingSeek);
        m_pendingSeek = -1;
        if (s->Seek(target, m_pendingUnit) == kSndLibOk)
            m_logical = s->m_seekPosition;
        // The ring still holds up to a whole ring of samples from before the seek. The position
        // heard stays at the target until that many have played.
        m_fillAhead = ring;
    }
    if (m_voiceCount == 0 || ring == 0)
        return kSndLibOk;
    m_voices[0]->Hook();
    uint32_t play = 0;
    m_voices[0]->GetPosition(&play, kSndLibTimePcm);

    SndLibResult fillError = kSndLibOk;
    const uint64_t block = std::max<uint32_t>(s->m_refillBlock, 1);
    // Refills in whole blocks. With a block of 1024 and 2500 samples played since the full fill,
    // two blocks are written and 452 samples wait for a later call. m_played is brought up to date
    // only further down, so the refill works with the cursor of the call before.
    while ((m_played > m_written ? m_played - m_written : m_written - m_played) >= block) {
        const uint32_t n = uint32_t(std::min<uint64_t>(block, ring - m_ringWrite));
        uint32_t written = 0;
        const SndLibResult r = s->Fill(m_ringWrite, n, &written);
        if (r != kSndLibOk && r != kSndLibErrFileEof) {
            // Kept until the position is up to date, and handled at the end.
            fillError = r;
            break;
        }
        m_ringWrite = (m_ringWrite + n) % ring;
        m_written += n;
    }

    int64_t delta = int64_t(play) - int64_t(m_lastPlay);
    // The cursor wrapped: from 3900 to 100 in a ring of 4096 is -3800 + 4096 = 296 samples. Calls
    // must come less than a ring apart, or a whole turn goes unseen.
    if (delta < 0)
        delta += ring;
    const uint32_t played = delta < 0 ? 0 : uint32_t(delta);
    const uint32_t length = s->m_length;
    const bool known = LengthKnown(length);
    // Keeps the loop inside a known length: start 900 and length 300 in a sound of 1000 samples
    // become 900 and 100.
    const uint32_t loopStart = known ? std::min(m_streamLoopStart, length - 1) : m_streamLoopStart;
    const uint32_t loopLength = known ? std::min(m_streamLoopLength, length - loopStart) : m_streamLoopLength;
    const bool looping = (m_streamMode & kSndLibModeLoopNormal) && m_streamLoopCount != 0 && loopLength > 0;
    const uint64_t end = looping ? uint64_t(loopStart) + loopLength - 1 : uint64_t(known ? length : 1) - 1;
    // Samples from before a seek are used up first: with 300 of them left and 500 played, the
    // position moves by 200.
    if (m_fillAhead >= played) {
        m_fillAhead -= played;
    } else {
        m_logical += played - m_fillAhead;
        m_fillAhead = 0;
    }
    if (m_logical > end) {
        if ((looping || !known) && loopLength > 0) {
            // With a loop of 600 from 200, the last sample is 799, so position 850 goes back to
            // 250.
            while (m_logical > end)
                m_logical -= loopLength;
            if (m_streamLoopCount > 0)
                --m_streamLoopCount;
        } else if (s->m_dataEnded) {
            // The reader has ended and the position heard is past the last sample. The voices must
            // be paused here, as they would go on looping over the ring.
            m_logical = length;
            Each([](SndLibRealChannel* v, int32_t) { return v->SetPaused(true); });
            m_ended = true;
        }
    }
    m_played += played;
    m_lastPlay = play;
    if (m_sentenceIndex != s->m_entry && s->m_sentence) {
        // The voices play what the fill wrote a ring ago; the entry follows
        // the logical position.
        uint64_t at = m_logical;
        int32_t e = 0;
        while (e + 1 < s->m_sentenceCount && at >= EntryLength(s, e))
            at -= EntryLength(s, e++);
        m_sentenceIndex = e;
    }

    if (fillError != kSndLibOk) {
        Each([](SndLibRealChannel* v, int32_t) { return v->SetPaused(true); });
        // With the error state set, later updates return at once. The error also stays in the
        // stream and its job for those who ask later.
        s->m_openState.store(kSndLibOpenError, std::memory_order_release);
        s->m_fillError = fillError;
        if (s->m_job)
            static_cast<SndLibAsyncRecord*>(s->m_job)->result = fillError;
        m_ended = true;
        return fillError;
    }
    return kSndLibOk;
}

// Gives the voices back and takes the channel off the stream list. m_stopping is set before the
// locks are asked for, so an update that starts while this waits leaves the voices alone.
SndLibResult SndLibStreamChannel::Stop(bool reset, bool release) {
    m_stopping = true;
    {
        SndLibLockGuard update(UpdateLock(m_system));
        SndLibLockGuard data(DataLock(m_system));
        for (int32_t i = 0; i < m_voiceCount; ++i) {
            SndLibRealChannel* v = m_voices[i];
            if (!v)
                continue;
            // The links are cut after the voice has stopped, because the ring may be released next
            // and a voice must not keep a pointer to it.
            v->Stop(reset, release);
            v->m_voiceFlags = uint8_t((v->m_voiceFlags & ~(kSndLibVoicePlaying | kSndLibVoicePaused | kSndLibVoiceAhead)) |
                                      kSndLibVoiceStopped);
            v->m_sound = nullptr;
            v->m_dsp = nullptr;
            v->m_owner = nullptr;
            m_voices[i] = nullptr;
        }
        m_voiceCount = 0;
        if (m_system)
            SndLibStreamChannelRemove(&m_system->m_streamWork, &m_listNode);
        else
            m_listNode.Remove();
    }
    StopSecond(true);
    m_stopping = false;
    return kSndLibOk;
}

SndLibResult SndLibStreamChannel::SetPaused(bool paused) {
    SndLibRealChannel::SetPaused(paused);
    return Each([&](SndLibRealChannel* v, int32_t) { return v->SetPaused(paused); });
}

SndLibResult SndLibStreamChannel::GetPaused(bool* paused) {
    return SndLibRealChannel::GetPaused(paused);
}

SndLibResult SndLibStreamChannel::SetVolume(float volume) {
    // With several voices, each playing its own part of the ring, the volume goes through the
    // owner's speaker levels when it has them.
    if (m_voiceCount > 1 && m_owner && m_owner->m_levels)
        return Each([&](SndLibRealChannel* v, int32_t) { return v->ApplySpeakerLevels(volume); });
    return Each([&](SndLibRealChannel* v, int32_t) { return v->SetVolume(volume); });
}

SndLibResult SndLibStreamChannel::SetFrequency(float frequency) {
    return Each([&](SndLibRealChannel* v, int32_t) { return v->SetFrequency(frequency); });
}

SndLibResult SndLibStreamChannel::SetPan(float pan, float frontBack) {
    // When the voices are split into left and right, even ones are set hard left and odd ones hard
    // right, and the asked pan is not used.
    const bool split = m_voiceCount == 2 || (m_voiceCount > 2 && m_stream && m_stream->m_channelMask == 0x20000000u);
    return Each([&](SndLibRealChannel* v, int32_t i) {
        return v->SetPan(split ? ((i & 1) ? 1.0f : -1.0f) : pan, frontBack);
    });
}

SndLibResult SndLibStreamChannel::SetDspClocks(uint64_t start, uint64_t end) {
    return Each([&](SndLibRealChannel* v, int32_t) { return v->SetDspClocks(start, end); });
}

SndLibResult SndLibStreamChannel::SetSpeakerMix(const float* levels) {
    return Each([&](SndLibRealChannel* v, int32_t) { return v->SetSpeakerMix(levels); });
}

SndLibResult SndLibStreamChannel::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) {
    return Each([&](SndLibRealChannel* v, int32_t) { return v->SetSpeakerLevels(speaker, levels, count); });
}

SndLibResult SndLibStreamChannel::ApplySpeakerLevels(float volume) {
    return Each([&](SndLibRealChannel* v, int32_t) { return v->ApplySpeakerLevels(volume); });
}

// Moves what is heard, either now or by leaving the target for StreamUpdate. A deferred seek
// returns success before it is tried, so its failure does not show here.
SndLibResult SndLibStreamChannel::SetPosition(uint32_t position, uint32_t unit) {
    if (m_voiceFlags & kSndLibVoiceStopped)
        return kSndLibErrInvalidHandle;
    SndLibStream* s = m_stream;
    if (!s)
        return kSndLibErrInvalidParam;
    uint64_t samples = position;
    if (unit == kSndLibTimeMs) {
        samples = uint64_t(double(position) * double(s->m_defaultFrequency) * 0.001);
    } else if (unit == kSndLibTimePcmBytes) {
        uint32_t converted = 0;
        if (SndLibResult r = SndLibBytesToSamples(position, &converted, s->m_channels, s->m_format))
            return r;
        samples = converted;
    } else if (unit == kSndLibTimeSentenceSubsound) {
        if (!s->m_sentence || position >= uint32_t(s->m_sentenceCount))
            return kSndLibErrInvalidParam;
        // An entry starts at the sum of the lengths before it: with 100, 200 and 300 samples,
        // entry 2 starts at 300.
        samples = 0;
        for (uint32_t e = 0; e < position; ++e)
            samples += EntryLength(s, int32_t(e));
    } else if (unit != kSndLibTimePcm) {
        return kSndLibErrFormat;
    }
    if (samples > 0xFFFFFFFFu)
        return kSndLibErrInvalidParam;
    if (s->m_deferSeeks && OnOwnerThread(m_system)) {
        m_pendingSeek = int64_t(samples);
        m_pendingUnit = kSndLibTimePcm;
        // Otherwise a channel resumed before the refill would sound its old ring first.
        if (m_voiceFlags & kSndLibVoicePaused)
            s->FillSilence(0, s->m_ringLength);
        return kSndLibOk;
    }
    SndLibLockGuard update(UpdateLock(m_system));
    SndLibLockGuard data(DataLock(m_system));
    // The voices rest while the ring is rewritten under them. Each one's pause is remembered, so a
    // voice that was paused before stays so.
    bool paused[kSndLibMaxSamples] = {};
    Each([&](SndLibRealChannel* v, int32_t i) {
        v->GetPaused(&paused[i]);
        return v->SetPaused(true);
    });
    const auto restore = [&] {
        Each([&](SndLibRealChannel* v, int32_t i) { return v->SetPaused(paused[i]); });
    };
    if (SndLibResult r = s->Seek(uint32_t(samples), kSndLibTimePcm)) {
        restore();
        return r;
    }
    // Voices, counters and the full fill that follows must all start from ring position 0
    // together.
    Each([](SndLibRealChannel* v, int32_t) { return v->SetPosition(0, kSndLibTimePcm); });
    Reset();
    m_logical = samples;
    m_ended = false;
    m_pendingSeek = -1;
    // The reader was ahead and may have spent loops not yet heard, so it takes over the count from
    // the side that is heard.
    s->m_loopsLeft = m_streamLoopCount;
    const SndLibResult r = s->FillWhole();
    restore();
    return r;
}

// Works from the position heard, not from the codec's. Units not handled here go to the stream's
// QueryPosition.
SndLibResult SndLibStreamChannel::GetPosition(uint32_t* position, uint32_t unit) {
    if (!position)
        return kSndLibErrInvalidParam;
    *position = 0;
    SndLibStream* s = m_stream;
    if (!s)
        return kSndLibErrInvalidParam;
    unit &= ~uint32_t(kSndLibTimeIgnoredBit);
    const uint32_t logical = uint32_t(std::min<uint64_t>(m_logical, 0xFFFFFFFFu));
    auto inUnit = [&](uint32_t samples, const SndLibSound* of, uint32_t u) -> SndLibResult {
        // 22050 samples at 44100 Hz give 500 ms; a sound without a frequency gives 0.
        switch (u) {
        case kSndLibTimeMs:
        case kSndLibTimeSentenceMs:
            *position = of->m_defaultFrequency > 0.0f
                            ? uint32_t(double(samples) * 1000.0 / double(of->m_defaultFrequency))
                            : 0;
            return kSndLibOk;
        case kSndLibTimePcmBytes:
        case kSndLibTimeSentencePcmBytes:
            return SndLibSamplesToBytes(samples, position, of->m_channels, of->m_format);
        default:
            *position = samples;
            return kSndLibOk;
        }
    };
    switch (unit) {
    case kSndLibTimeMs:
    case kSndLibTimePcm:
    case kSndLibTimePcmBytes:
        return inUnit(logical, s, unit);
    case kSndLibTimeSentenceMs:
    case kSndLibTimeSentencePcm:
    case kSndLibTimeSentencePcmBytes:
    case kSndLibTimeSentence:
    case kSndLibTimeSentenceSubsound: {
        if (!s->m_sentence)
            return kSndLibErrInvalidParam;
        uint64_t at = logical;
        int32_t e = 0;
        while (e + 1 < s->m_sentenceCount && at >= EntryLength(s, e))
            at -= EntryLength(s, e++);
        if (unit == kSndLibTimeSentence) {
            *position = uint32_t(e);
            return kSndLibOk;
        }
        if (unit == kSndLibTimeSentenceSubsound) {
            *position = uint32_t(s->m_sentence[e].index);
            return kSndLibOk;
        }
        const int32_t index = s->m_sentence[e].index;
        // An entry's subsound can differ from the stream in rate and format, so its own are used
        // when it is there.
        const SndLibSound* sub = s->m_subsounds && s->m_subsounds[index] ? s->m_subsounds[index] : s;
        return inUnit(uint32_t(at), sub, unit);
    }
    default:
        return s->QueryPosition(position, unit);
    }
}

SndLibResult SndLibStreamChannel::SetLoopPoints(uint32_t start, uint32_t length) {
    if (SndLibResult r = SndLibRealChannel::SetLoopPoints(start, length))
        return r;
    // The new points go to the channel's copy and to the stream, not to the voices, which must
    // keep looping over the whole ring.
    m_streamLoopStart = start;
    m_streamLoopLength = length;
    if (m_stream) {
        m_stream->m_loopStart = start;
        m_stream->m_loopLength = length;
    }
    return kSndLibOk;
}

SndLibResult SndLibStreamChannel::SetLoopCount(int32_t count) {
    SndLibRealChannel::SetLoopCount(count);
    m_streamLoopCount = count;
    return m_stream ? m_stream->SetLoopCount(count) : kSndLibOk;
}

SndLibResult SndLibStreamChannel::Set3dAttributes() {
    return Each([](SndLibRealChannel* v, int32_t) { return v->Set3dAttributes(); });
}

SndLibResult SndLibStreamChannel::Set3dMinMaxDistance() {
    return Each([](SndLibRealChannel* v, int32_t) { return v->Set3dMinMaxDistance(); });
}

SndLibResult SndLibStreamChannel::Set3dOcclusion(float direct, float reverb) {
    return Each([&](SndLibRealChannel* v, int32_t) { return v->Set3dOcclusion(direct, reverb); });
}

SndLibResult SndLibStreamChannel::SetReverbProperties(const SndLibReverbChannelProperties* properties) {
    return Each([&](SndLibRealChannel* v, int32_t) { return v->SetReverbProperties(properties); });
}

SndLibResult SndLibStreamChannel::GetReverbProperties(SndLibReverbChannelProperties* properties) {
    return m_voices[0] ? m_voices[0]->GetReverbProperties(properties) : kSndLibErrInvalidHandle;
}

SndLibResult SndLibStreamChannel::IsPlaying(bool* playing) {
    if (!playing)
        return kSndLibErrInvalidParam;
    *playing = !m_ended && !(m_voiceFlags & kSndLibVoiceStopped) && m_voiceCount > 0;
    return kSndLibOk;
}

// A stream keeps its own voices: it is never moved to an emulated one.
SndLibResult SndLibStreamChannel::IsVirtual(bool* isVirtual) {
    if (!isVirtual)
        return kSndLibErrInvalidParam;
    *isVirtual = false;
    return kSndLibOk;
}

SndLibResult SndLibStreamChannel::GetSpectrum(float* values, int32_t count, int32_t channelOffset, int32_t window) {
    return m_voices[0] ? m_voices[0]->GetSpectrum(values, count, channelOffset, window) : kSndLibErrInvalidHandle;
}

SndLibResult SndLibStreamChannel::GetWaveData(float* values, int32_t count, int32_t channelOffset) {
    return m_voices[0] ? m_voices[0]->GetWaveData(values, count, channelOffset) : kSndLibErrInvalidHandle;
}

SndLibResult SndLibStreamChannel::GetDspHead(SndLibDsp** unit) {
    if (unit)
        *unit = nullptr;
    return m_voices[0] ? m_voices[0]->GetDspHead(unit) : kSndLibErrInvalidHandle;
}

SndLibResult SndLibStreamChannel::SetMode(uint32_t mode) {
    SndLibRealChannel::SetMode(mode);
    if (m_stream)
        m_stream->SetMode(mode);
    m_streamMode = m_mode;
    // The loop bits are held back: they describe the sound, while the voices must keep looping
    // over the ring.
    return Each([&](SndLibRealChannel* v, int32_t) { return v->SetMode(mode & ~kLoopBits); });
}

// --- creation and the stream thread's view ---

SndLibResult SndLibStreamSetUp(SndLibStream* st, SndLibSystem* system, uint32_t mode, const SndLibCreateSoundInfo* info,
                               int32_t n, SndLibWaveFormat* w) {
    // Builds everything behind an opened codec in a fixed order: ring, channel, subsounds, first
    // seek, first fill, file buffer. An error returns at once and frees nothing here; the ring,
    // channel and subsounds made so far are already attached to the stream.
    SndLibCodec* codec = st->m_codec;
    st->m_system = system;
    if (!(mode & kSndLibModeNoName) && !st->m_name &&
        !(st->m_name = static_cast<char*>(SndLibMemAllocZero(kSndLibNameMax, __FILE__, __LINE__))))
        return kSndLibErrMemory;
    // The ring is wide enough for the widest subsound.
    for (int32_t i = 1; i < n; ++i) {
        SndLibWaveFormat other = {};
        if (codec->m_description.getWaveFormat && codec->m_description.getWaveFormat(&codec->m_state, i, &other) == 0 &&
            other.channels > w->channels) {
            // The wider subsound gives the format, but the length stays the one passed in. A
            // stereo sound with a six-channel subsound gets a six-channel ring.
            const uint32_t length = w->lengthSamples;
            *w = other;
            w->lengthSamples = length;
            codec->m_blockSize = other.blockSize;
        }
    }
    if (w->channels <= 0 || w->frequency <= 0)
        return kSndLibErrFormat;

    uint32_t decode = info && info->decodeBufferSize
                          ? info->decodeBufferSize
                          : uint32_t(uint64_t(system->m_streamDecodeBufferMs) * uint32_t(w->frequency) / 1000);
    // The codec's block in samples: 4096 bytes of 16-bit stereo are 1024. Without a block size it
    // stays 0 and the decode buffer sets the block.
    uint32_t codecBlock = 0;
    if (codec->m_blockSize)
        SndLibBytesToSamples(codec->m_blockSize, &codecBlock, w->channels, w->format);
    uint32_t block = 0, ringLength = 0;
    SndLibStreamDecodeSizes(codecBlock, decode, &block, &ringLength);

    SndLibWaveFormat rf = *w;
    rf.lengthSamples = ringLength;
    rf.loopStart = 0;
    rf.loopEnd = ringLength - 1;
    rf.mode &= ~kLoopBits;
    // The ring is made looping whatever the caller asked for, as the voices must run round it
    // without end.
    const uint32_t ringMode =
        (mode & ~(kNotInRing | kSndLibModeLoopOff | kSndLibModeLoopBidi)) |
        kSndLibModeLoopNormal;
    SndLibSound* ring = nullptr;
    if (SndLibResult r = SndLibSystemCreateSample(system, ringMode, &rf, &ring))
        return r;
    st->m_ring = ring;
    st->m_samples[0] = ring;
    st->m_sampleCount = 1;
    st->m_ringLength = ringLength;
    st->m_refillBlock = block;

    // The caller's loop bits and the codec's are joined. Off beats normal, and a bidi loop alone
    // ends up as off.
    const uint32_t asked = mode | (w->mode & kLoopBits);
    const bool loopNormal = !(asked & kSndLibModeLoopOff) && (asked & kSndLibModeLoopNormal);
    st->m_mode = (mode & ~(kNotInRing | kLoopBits | 0x78u)) |
                 kSndLibModeUnique | kSndLibModeStream | (ring->m_mode & 0x78u) |
                 (loopNormal ? kSndLibModeLoopNormal : kSndLibModeLoopOff);
    st->m_format = w->format;
    st->m_channels = w->channels;
    st->m_defaultFrequency = float(w->frequency);
    st->m_channelMask = w->channelMask;
    st->m_length = w->lengthSamples;
    st->m_minDistance = system->m_distanceFactor;
    st->m_maxDistance = 10000.0f * system->m_distanceFactor;
    st->m_loopStart = 0;
    st->m_loopLength = w->lengthSamples;
    if (LengthKnown(w->lengthSamples))
        st->SndLibSound::SetLoopPoints(w->loopStart, kSndLibTimePcm, w->loopEnd, kSndLibTimePcm);
    if (info) {
        st->m_readCallback = info->readCallback;
        st->m_seekCallback = info->seekCallback;
        st->m_userData = info->userData;
    }
    codec->m_system = system;

    auto* channel = static_cast<SndLibStreamChannel*>(SndLibMemAllocZero(sizeof(SndLibStreamChannel), __FILE__, __LINE__));
    if (!channel)
        return kSndLibErrMemory;
    new (channel) SndLibStreamChannel();
    channel->PoolInit(0, system, system->m_softwareOutput, nullptr);
    // Counts as stopped until SetupSound clears the flag, so a SetPosition before that is refused.
    channel->m_voiceFlags = kSndLibVoiceStopped;
    st->m_channel = channel;
    {
        SndLibLockGuard list(system->m_streamWork.listLock);
        st->m_streamNode.owner = st;
        system->m_streamWork.streams.InsertBefore(&st->m_streamNode);
    }

    // Every subsound is its own object (a shared one would give every
    // sentence entry the last subsound's length).
    if (n < 1 || (mode & kSndLibModeUserData)) {
        if (codec->m_description.soundCreated)
            if (SndLibResult r = codec->m_description.soundCreated(&codec->m_state, 0, st))
                return r;
    } else {
        st->m_subsounds =
            static_cast<SndLibSound**>(SndLibMemAllocZero(sizeof(SndLibSound*) * size_t(n), __FILE__, __LINE__));
        if (!st->m_subsounds)
            return kSndLibErrMemory;
        st->m_subsoundCount = n;
        // More subsounds may be asked for than the codec holds. With 5 asked for and 3 there,
        // slots 3 and 4 stay null, so users of the array must test for it.
        for (int32_t i = 0; i < n && i < codec->m_state.subsounds; ++i) {
            SndLibWaveFormat f = {};
            if (codec->m_description.getWaveFormat)
                if (SndLibResult r = codec->m_description.getWaveFormat(&codec->m_state, i, &f))
                    return r;
            // Streams themselves, as a stream's sentence asks of its entries.
            SndLibSound* sub = SndLibNew<SndLibStream>(__FILE__, __LINE__);
            if (!sub)
                return kSndLibErrMemory;
            st->m_subsounds[i] = sub;
            ++st->m_subsoundsSet;
            sub->m_parent = st;
            sub->m_subsoundIndex = i;
            sub->m_system = system;
            sub->m_format = f.format;
            sub->m_channels = f.channels;
            sub->m_defaultFrequency = float(f.frequency);
            sub->m_length = f.lengthSamples;
            sub->m_mode = st->m_mode;
            sub->m_loopStart = 0;
            sub->m_loopLength = f.lengthSamples;
            // Played on its own it reads the parent's codec into the
            // parent's ring through the parent's channel.
            auto* own = static_cast<SndLibStream*>(sub);
            own->m_codec = codec;
            own->m_ring = st->m_ring;
            own->m_samples[0] = st->m_ring;
            own->m_sampleCount = 1;
            own->m_ringLength = st->m_ringLength;
            own->m_refillBlock = st->m_refillBlock;
            own->m_channel = st->m_channel;
            // Tells Release to let go of the ring and channel instead of destroying them, and
            // GetSubsound to switch the shared codec.
            own->m_borrowsRing = true;
            if (codec->m_description.soundCreated)
                if (SndLibResult r = codec->m_description.soundCreated(&codec->m_state, i, sub))
                    return r;
        }
        const bool initial = info && info->initialSubsound != 0;
        if (!initial && !(mode & kSndLibModeNoName)) {
            if (SndLibResult r = st->SetSubsoundSentence(nullptr, 0))
                return r;
        }
    }

    uint32_t position = 0, unit = kSndLibTimePcm;
    if (info && info->initialPosition) {
        position = info->initialPosition;
        unit = info->initialPositionUnit;
        if (unit != kSndLibTimeMs && unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes)
            return kSndLibErrInvalidParam;
    }
    if (info && info->initialSubsound != 0) {
        if (info->initialSubsound < 0 || info->initialSubsound >= n)
            return kSndLibErrInvalidParam;
        if (SndLibResult r = st->SelectSubsound(info->initialSubsound, true))
            return r;
        SndLibResult r = SndLibCodecSetPosition(codec, info->initialSubsound, 0, kSndLibTimePcm);
        if (r != kSndLibOk && r != kSndLibErrFileEof)
            return r;
    }
    // A file that cannot seek does not fail the creation; the stream then goes on from where the
    // codec stands.
    if (SndLibResult r = st->Seek(position, unit); r != kSndLibOk && r != kSndLibErrFileCouldNotSeek)
        return r;
    if (!(mode & kSndLibModeOpenOnly))
        if (SndLibResult r = st->FillWhole())
            return r;

    // The file's double buffer, in file bytes.
    if (!(mode & kSndLibModeUserData) && codec->File()) {
        SndLibFile* file = codec->File();
        // The size may be set in file bytes, time or samples. 500 ms at 44100 Hz are 22050
        // samples; in a file of 1000000 bytes holding 4410000 samples they take 22050 * 1000000 /
        // 4410000 = 5000 bytes.
        uint64_t bytes = system->m_streamFileBufferSize;
        if (system->m_streamFileBufferUnit != kSndLibTimeRawBytes) {
            uint64_t samples = bytes;
            if (system->m_streamFileBufferUnit == kSndLibTimeMs) {
                samples = bytes * uint32_t(w->frequency) / 1000;
            } else if (system->m_streamFileBufferUnit == kSndLibTimePcmBytes) {
                uint32_t s = 0;
                SndLibBytesToSamples(uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu)), &s, w->channels, w->format);
                samples = s;
            }
            if (LengthKnown(file->m_length) && LengthKnown(st->m_length)) {
                bytes = samples * file->m_length / st->m_length;
            } else {
                // Without both lengths the ratio of file bytes to samples is unknown, so the
                // decoded size is used: 88200 bytes for the same samples in 16-bit stereo.
                uint32_t b = 0;
                SndLibSamplesToBytes(uint32_t(std::min<uint64_t>(samples, 0xFFFFFFFFu)), &b, w->channels, w->format);
                bytes = b;
            }
        }
        if (SndLibResult r = file->SetStreamBuffer(uint32_t(std::min<uint64_t>(bytes, 0x7FFFFFFFu)), false))
            return r;
    }
    return kSndLibOk;
}

namespace {

SndLibStreamChannel* ChannelOfNode(SndLibListNode* n) {
    return static_cast<SndLibStreamChannel*>(n->owner);
}

SndLibStream* StreamOfNode(SndLibListNode* n) {
    return static_cast<SndLibStream*>(n->owner);
}

// Lets the stream work handle channels and streams through their list nodes alone. The entries
// must follow the field order of SndLibStreamOps: whether a channel has ended, its update, whether
// a stream still lacks its ended mark, and setting that mark. The third is true only after both
// the reader and the channel have ended.
const SndLibStreamOps kOps = {
    [](SndLibListNode* c) { return ChannelOfNode(c)->m_ended; },
    [](SndLibListNode* c) { return ChannelOfNode(c)->StreamUpdate(); },
    [](SndLibListNode* s) {
        SndLibStream* st = StreamOfNode(s);
        return st->m_dataEnded && st->m_channel && st->m_channel->m_ended &&
               !(st->m_flags.load(std::memory_order_acquire) & kSndLibSoundStreamEnded);
    },
    [](SndLibListNode* s) {
        SndLibStream* st = StreamOfNode(s);
        st->m_flags.fetch_or(kSndLibSoundStreamEnded, std::memory_order_acq_rel);
    },
};

void MarkFinished(SndLibSound* sound) {
    sound->m_flags.fetch_or(kSndLibSoundStreamEnded, std::memory_order_acq_rel);
}

}  // namespace

// The table is set for this one system, while the finished function is handed over without a
// system.
void SndLibStreamInstall(SndLibSystem* system) {
    system->m_streamWork.ops = &kOps;
    SndLibRealChannelSetStreamFinished(MarkFinished);
}
