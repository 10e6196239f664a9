/*
 * Implements the base behaviour of a sound: settings, sync points, subsounds, sentences, codec
 * reads and teardown. Decoded data flows from the codec through ReadData into memory that
 * FillFromCodec gets by locking the sound's samples; the base Lock has no memory to give, so
 * derived samples supply it. A subsound can share its parent's codec, so SelectSubsound must point
 * that codec at it before reading. Membership of the system's sound list and of a group is changed
 * under g_sndLibSoundListLock. Reads away from the system's init thread mark the flags and take a
 * lock, and Release uses both to wait for them.
 */
#include "Sound/Engine/src/SndLibSound.h"

#include <algorithm>
#include <cstring>

#include "Sound/Engine/src/SndLibAsync.h"
#include "Sound/Engine/src/SndLibCodec.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/src/SndLibTag.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

// Loop choices exclude one another, so this mask clears them together before one is set.
constexpr uint32_t kLoopBits = kSndLibModeLoopOff | kSndLibModeLoopNormal | kSndLibModeLoopBidi;
constexpr uint32_t kRolloffBits = kSndLibModeInverseRolloff | kSndLibModeLinearRolloff | kSndLibModeCustomRolloff;

// Valid only for nodes whose owner is a sync point; AddSyncPoint sets that owner on the sentinels
// as well as on real points.
SndLibSyncPoint* PointOf(SndLibListNode* n) {
    return static_cast<SndLibSyncPoint*>(n->owner);
}

// A lock guard that may be taken or not.
class OptionalLock {
public:
    // A null section or a second call does nothing, so at most one section is entered, and the
    // destructor leaves exactly that one.
    void Take(SndLibCriticalSection* section) {
        if (m_section || !section)
            return;
        SndLibCriticalSectionEnter(section);
        m_section = section;
    }
    ~OptionalLock() {
        if (m_section)
            SndLibCriticalSectionLeave(m_section);
    }

private:
    SndLibCriticalSection* m_section = nullptr;
};

// A sound without a system counts as being on the owner thread. A false result therefore
// guarantees a non-null system, which ReadData relies on when it reaches for the system's lock.
bool OnOwnerThread(const SndLibSystem* s) {
    uint64_t id = 0;
    SndLibGetCurrentThreadId(&id);
    return !s || id == s->m_initThread;
}

// Clears the result first, so fields the codec leaves alone read as zero. A codec without its own
// getter uses the library's default one.
SndLibResult WaveFormatOf(SndLibCodec* codec, int32_t index, SndLibWaveFormat* format) {
    std::memset(format, 0, sizeof *format);
    auto get = codec->m_description.getWaveFormat ? codec->m_description.getWaveFormat
                                                   : SndLibCodecDefaultGetWaveFormat;
    return get(&codec->m_state, index, format);
}

// Bytes per codec read: 16384 rounded down to whole blocks, or one block
// when a block is larger.
uint32_t ReadBlockBytes(uint32_t blockSize) {
    // A block larger than the usual read is still read whole, so 20000 gives 20000.
    if (blockSize > kSndLibReadBlock)
        return blockSize;
    if (blockSize == 0)
        return kSndLibReadBlock;
    // Integer division drops the partial block: with 36-byte blocks, 16384 / 36 is 455, giving
    // 16380 bytes.
    return kSndLibReadBlock / blockSize * blockSize;
}

}  // namespace

// Merges requested mode bits m into current mode w and returns the result. Exclusive groups keep
// their current choice when m names none of them; if m names several, the first one tested wins,
// as loop off does over normal and normal over bidi.
uint32_t SndLibApplyModeRules(uint32_t w, uint32_t m) {
    if (m & kLoopBits) {
        w &= ~kLoopBits;
        w |= (m & kSndLibModeLoopOff) ? kSndLibModeLoopOff
             : (m & kSndLibModeLoopNormal) ? kSndLibModeLoopNormal
                                           : kSndLibModeLoopBidi;
    }
    // Head relative wins when both are asked for; with neither, the current choice stays.
    if (m & kSndLibModeHeadRelative)
        w = (w & ~kSndLibModeWorldRelative) | kSndLibModeHeadRelative;
    else if (m & kSndLibModeWorldRelative)
        w = (w & ~kSndLibModeHeadRelative) | kSndLibModeWorldRelative;
    if (m & kRolloffBits) {
        w &= ~kRolloffBits;
        w |= (m & kSndLibModeInverseRolloff) ? kSndLibModeInverseRolloff
             : (m & kSndLibModeLinearRolloff) ? kSndLibModeLinearRolloff
                                              : kSndLibModeCustomRolloff;
    }
    // Unlike the groups above, these two bits are taken from m as they are, so leaving one out
    // clears it. A caller that wants to keep one must pass it again.
    for (uint32_t bit : {kSndLibModeIgnoreGeometry, kSndLibModeKeptBit})
        w = (m & bit) ? (w | bit) : (w & ~bit);
    // A hardware sound keeps its 2D or 3D choice whatever m asks; other sounds may switch, with 2D
    // winning if both bits are given.
    if (!(w & kSndLibModeHardware)) {
        if (m & kSndLibMode2d)
            w = (w & ~kSndLibModeThreeD) | kSndLibMode2d;
        else if (m & kSndLibModeThreeD)
            w = (w & ~kSndLibMode2d) | kSndLibModeThreeD;
    }
    return w;
}

// Works for a sound's system node and its group node alike, because the constructor sets the owner
// of both to the sound.
int32_t SndLibSoundPlayingCount(SndLibListNode* member) {
    return static_cast<SndLibSound*>(member->owner)->m_playingChannels.load(std::memory_order_acquire);
}

// The sound starts as its own first sample, so the fill methods end up in its own virtual Lock
// until another sample is put in that slot.
SndLibSound::SndLibSound() {
    m_node.owner = this;
    m_groupNode.owner = this;
    m_samples[0] = this;
}

// With a null system the sound is only detached in name: no list is touched. Otherwise it joins
// the system's list and, if there is one, the master group under a single hold of the list lock,
// so others holding that lock don't see it half attached.
void SndLibSound::Attach(SndLibSystem* s) {
    m_system = s;
    if (!s)
        return;
    SndLibLockGuard list(g_sndLibSoundListLock);
    s->m_sounds.InsertBefore(&m_node);
    if (s->m_masterSoundGroup) {
        m_soundGroup = s->m_masterSoundGroup;
        m_soundGroup->AddSound(&m_groupNode);
    }
}

// Only records the number; moving the codec is SeekData's work.
SndLibResult SndLibSound::SetPosition(uint32_t samples) {
    m_position = samples;
    return kSndLibOk;
}

SndLibResult SndLibSound::GetPosition(uint32_t* samples) const {
    if (!samples)
        return kSndLibErrInvalidParam;
    *samples = m_position;
    return kSndLibOk;
}

SndLibResult SndLibSound::GetSystem(SndLibSystem** system) const {
    if (!system)
        return kSndLibErrInvalidParam;
    *system = m_system;
    return kSndLibOk;
}

// The base sound owns no sample memory, so locking it fails with a plain error. Derived samples
// override this pair, and the fill methods depend on those overrides.
SndLibResult SndLibSound::Lock(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) {
    return kSndLibErrNoData;
}

SndLibResult SndLibSound::Unlock(void*, void*, uint32_t, uint32_t) {
    return kSndLibErrNoData;
}

// Volume, pan and priority are clamped rather than refused, so a priority of 300 is kept as 256.
// Frequency is stored as given, and the millisecond conversions use it, so changing it changes
// what a time in milliseconds means for this sound.
SndLibResult SndLibSound::SetDefaults(float frequency, float volume, float pan, int32_t priority) {
    m_defaultFrequency = frequency;
    m_defaultVolume = std::clamp(volume, 0.0f, 1.0f);
    m_defaultPan = std::clamp(pan, -1.0f, 1.0f);
    m_defaultPriority = std::clamp(priority, 0, 256);
    return kSndLibOk;
}

SndLibResult SndLibSound::GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) const {
    if (frequency)
        *frequency = m_defaultFrequency;
    if (volume)
        *volume = m_defaultVolume;
    if (pan)
        *pan = m_defaultPan;
    if (priority)
        *priority = m_defaultPriority;
    return kSndLibOk;
}

// A negative argument means keep the present value, which lets a caller change one variation
// alone. NaN fails the comparison and is ignored too.
SndLibResult SndLibSound::SetVariations(float frequency, float volume, float pan) {
    if (frequency >= 0.0f)
        m_frequencyVariation = frequency;
    if (volume >= 0.0f)
        m_volumeVariation = volume;
    if (pan >= 0.0f)
        m_panVariation = pan;
    return kSndLibOk;
}

SndLibResult SndLibSound::GetVariations(float* frequency, float* volume, float* pan) const {
    if (frequency)
        *frequency = m_frequencyVariation;
    if (volume)
        *volume = m_volumeVariation;
    if (pan)
        *pan = m_panVariation;
    return kSndLibOk;
}

SndLibResult SndLibSound::Set3dMinMaxDistance(float minimum, float maximum) {
    // Written as a negated test so that NaN, for which comparisons are false, is refused. Equal
    // distances are accepted.
    if (!(minimum >= 0.0f && minimum <= maximum))
        return kSndLibErrInvalidParam;
    m_minDistance = minimum;
    m_maxDistance = maximum;
    return kSndLibOk;
}

SndLibResult SndLibSound::Get3dMinMaxDistance(float* minimum, float* maximum) const {
    if (minimum)
        *minimum = m_minDistance;
    if (maximum)
        *maximum = m_maxDistance;
    return kSndLibOk;
}

// Out-of-range values are pulled into range rather than refused: an angle of 400 becomes 360.
SndLibResult SndLibSound::Set3dConeSettings(float inside, float outside, float outsideVolume) {
    m_coneInside = std::clamp(inside, 0.0f, 360.0f);
    m_coneOutside = std::clamp(outside, 0.0f, 360.0f);
    m_coneOutsideVolume = std::clamp(outsideVolume, 0.0f, 1.0f);
    return kSndLibOk;
}

SndLibResult SndLibSound::Get3dConeSettings(float* inside, float* outside, float* outsideVolume) const {
    if (inside)
        *inside = m_coneInside;
    if (outside)
        *outside = m_coneOutside;
    if (outsideVolume)
        *outsideVolume = m_coneOutsideVolume;
    return kSndLibOk;
}

// Distances must rise strictly from point to point, so two points at one distance are refused. The
// array is kept by pointer and not copied: the caller must keep it alive and unchanged while the
// sound uses it.
SndLibResult SndLibSound::Set3dCustomRolloff(SndLibRolloffPoint* points, int32_t count) {
    if (count < 0)
        return kSndLibErrInvalidParam;
    if (points)
        for (int32_t i = 1; i < count; ++i)
            if (!(points[i].distance > points[i - 1].distance) ||
                !(points[i].volume >= 0.0f && points[i].volume <= 1.0f))
                return kSndLibErrInvalidParam;
    m_rolloff = points;
    m_rolloffCount = count;
    return kSndLibOk;
}

SndLibResult SndLibSound::Get3dCustomRolloff(SndLibRolloffPoint** points, int32_t* count) const {
    if (points)
        *points = m_rolloff;
    if (count)
        *count = m_rolloffCount;
    return kSndLibOk;
}

SndLibResult SndLibSound::GetName(char* name, int32_t length) const {
    if (!name)
        return kSndLibErrInvalidParam;
    // There is no room even for a terminator, so the buffer is left untouched and the call still
    // succeeds.
    if (length <= 0)
        return kSndLibOk;
    const char* source = m_name ? m_name : "(null)";
    // One byte is kept back for the terminator: a length of 5 turns "Explosion" into "Expl".
    const size_t limit = std::min<size_t>(size_t(length) - 1, kSndLibNameMax);
    const size_t n = strnlen(source, limit);
    std::memcpy(name, source, n);
    name[n] = '\0';
    return kSndLibOk;
}

// Answers sentence, sample, millisecond and byte lengths from the sound's own fields; any other
// unit goes to the codec, which may not support it.
SndLibResult SndLibSound::GetLength(uint32_t* length, uint32_t unit) const {
    if (!length)
        return kSndLibErrInvalidParam;
    switch (unit) {
    case kSndLibTimeSentence:
        *length = uint32_t(m_sentenceCount);
        return kSndLibOk;
    case kSndLibTimePcm:
        *length = m_length;
        return kSndLibOk;
    case kSndLibTimeMs:
        // The product is formed in 64 bits because samples times 1000 overflows 32 bits after
        // about 4.29 million samples. For example, 88200 samples at 44100 give 2000 ms. An unknown
        // length or a zero frequency gives 0xFFFFFFFF.
        if (m_defaultFrequency != 0.0f && m_length != 0xFFFFFFFFu)
            *length = uint32_t(uint64_t(m_length) * 1000 / uint64_t(double(m_defaultFrequency)));
        else
            *length = 0xFFFFFFFFu;
        return kSndLibOk;
    case kSndLibTimePcmBytes:
        // For a coded sound the byte length is that of 16-bit decoded data, not of the stored
        // data: 1000 stereo samples give 1000 * 2 * 2 = 4000 bytes. A result above 32 bits is an
        // error instead of wrapping.
        if (m_mode & kSndLibModeCoded) {
            const uint64_t bytes = uint64_t(m_length) * uint64_t(std::max(m_channels, 0)) * 2;
            if (bytes > UINT32_MAX)
                return kSndLibErrInvalidParam;
            *length = uint32_t(bytes);
            return kSndLibOk;
        }
        return SndLibSamplesToBytes(m_length, length, m_channels, m_format);
    default:
        if (!m_codec)
            return kSndLibErrInvalidParam;
        if (!m_codec->m_description.getLength)
            return kSndLibErrUnsupported;
        return m_codec->m_description.getLength(&m_codec->m_state, length, unit);
    }
}

SndLibResult SndLibSound::GetFormat(int32_t* type, uint32_t* format, int32_t* channels, uint32_t* bits) const {
    if (type)
        *type = m_type;
    if (format)
        *format = m_format;
    if (channels)
        *channels = m_channels;
    // Only the bit depth can fail, since it is derived from the format; the other outputs are
    // already written by then.
    if (bits)
        return SndLibFormatBits(m_format, bits);
    return kSndLibOk;
}

SndLibResult SndLibSound::GetNumSubsounds(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = m_subsoundCount;
    return kSndLibOk;
}

// Metadata tags come with the codec's tag list; until it exists a codec has
// none.
SndLibResult SndLibSound::GetNumTags(int32_t* count, int32_t* updated) const {
    // Both outputs are zeroed first so that a sound without tags still reports definite counts.
    if (count)
        *count = 0;
    if (updated)
        *updated = 0;
    if (m_codec && m_codec->m_tags)
        return m_codec->m_tags->Count(count, updated);
    return kSndLibOk;
}

// The untyped tag pointer must refer to a SndLibTagInfo, as it is cast without a check.
SndLibResult SndLibSound::GetTag(const char* name, int32_t index, void* tag) const {
    if (!m_codec || !m_codec->m_tags)
        return kSndLibErrTagNotFound;
    return m_codec->m_tags->Get(name, index, static_cast<SndLibTagInfo*>(tag));
}

SndLibResult SndLibSound::GetOpenState(int32_t* state, uint32_t* percent, bool* starving) const {
    int32_t st = m_openState.load(std::memory_order_acquire);
    const uint32_t flags = m_flags.load(std::memory_order_acquire);
    // Only the ready state is refined. Busy comes before streaming, and streaming needs a playing
    // stream that has not ended and a running stream thread. Opening and error states pass through
    // unchanged.
    if (st == kSndLibOpenReady) {
        if (flags & kSndLibSoundBusy)
            st = kSndLibOpenBusy;
        else if (IsStream() && (flags & kSndLibSoundStreamPlaying) && !(flags & kSndLibSoundStreamEnded) &&
                 m_system && m_system->m_streamThreadRunning)
            st = kSndLibOpenStreaming;
    }
    if (state)
        *state = st;
    // The file's buffering figures arrive with the file layer.
    if (percent)
        *percent = 0;
    if (starving)
        *starving = false;
    return kSndLibOk;
}

// Reads up to length bytes by repeated codec reads, advancing m_position and handing fresh data to
// the read callback. On an error or end of file it still reports in read the bytes obtained
// before, so callers should look at both the result and the count.
SndLibResult SndLibSound::ReadData(void* buffer, uint32_t length, uint32_t* read) {
    if (read)
        *read = 0;
    if (!m_codec)
        return kSndLibErrPlugin;
    if (!buffer)
        return kSndLibErrInvalidParam;
    // A coded sound reads raw bytes from the file, which arrives with the
    // file layer.
    if (!m_codec->m_state.file || (m_mode & kSndLibModeCoded) || !m_codec->m_description.read)
        return kSndLibErrUnsupported;

    OptionalLock readLock;
    // On the owner thread no lock is taken and no flag is set.
    const bool elsewhere = !OnOwnerThread(m_system);
    if (elsewhere) {
        // Set before the lock is taken, so Release also waits for a reader still queued for it.
        // Busy is cleared after the read, while the elsewhere mark stays and later tells Release
        // to take the same lock.
        m_flags.fetch_or(kSndLibSoundBusy | kSndLibSoundReadElsewhere, std::memory_order_acq_rel);
        readLock.Take(m_system->m_extraLocks[0]);
    }

    uint32_t block = ReadBlockBytes(m_codec->m_blockSize);
    SndLibWaveFormat wave;
    // A mono sound fed by a multichannel codec gets only its share of a block per read: for two
    // channels, 16384 becomes 8192. The next test keeps the size above zero, as the loop could not
    // advance with it.
    if (m_channels == 1 && WaveFormatOf(m_codec, m_codec->m_subsound, &wave) == kSndLibOk && wave.channels > 1)
        block /= uint32_t(wave.channels);
    if (block == 0)
        block = 1;

    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    SndLibResult r = kSndLibOk;
    while (total < length) {
        const uint32_t want = std::min(block, length - total);
        uint32_t got = 0;
        r = SndLibCodecRead(m_codec, out + total, want, &got);
        // Guards the buffer arithmetic: a codec reporting more than was asked cannot push total
        // past length.
        got = std::min(got, want);
        if (got && m_readCallback)
            m_readCallback(m_userData, out + total, got);
        total += got;
        uint32_t samples = 0;
        // The position stops at the sound's length. The sum is made in 64 bits so that it cannot
        // wrap before the limit is applied.
        if (m_channels > 0 && SndLibBytesToSamples(got, &samples, m_channels, m_format) == kSndLibOk)
            m_position = uint32_t(std::min<uint64_t>(uint64_t(m_position) + samples, m_length));
        // A read of zero bytes ends the loop even without an error; otherwise a codec with nothing
        // left would keep it spinning.
        if (r != kSndLibOk || got == 0)
            break;
    }
    if (read)
        *read = total;
    if (elsewhere)
        m_flags.fetch_and(~uint32_t(kSndLibSoundBusy), std::memory_order_acq_rel);
    return r;
}

// Moves the codec in samples. The recorded position and the seek callback follow only once the
// codec has accepted the move, so a failed seek leaves m_position as it was.
SndLibResult SndLibSound::SeekData(uint32_t samples) {
    if (!m_codec)
        return kSndLibErrPlugin;
    if (!m_codec->m_description.setPosition)
        return kSndLibErrUnsupported;
    SndLibResult r = m_codec->m_description.setPosition(&m_codec->m_state, m_codec->m_subsound, samples,
                                                        kSndLibTimePcm);
    // Seeking to the end counts as success, and the position becomes the one requested.
    if (r == kSndLibErrFileEof)
        r = kSndLibOk;
    if (r != kSndLibOk)
        return r;
    m_position = samples;
    if (m_seekCallback)
        m_seekCallback(m_userData, m_codec->m_subsound, samples);
    return kSndLibOk;
}

// A null group means the system's master group. Without a system the sound then simply ends up in
// no group.
SndLibResult SndLibSound::SetSoundGroup(SndLibSoundGroup* group) {
    if (!group && m_system)
        group = m_system->m_masterSoundGroup;
    SndLibLockGuard list(g_sndLibSoundListLock);
    // The node leaves its old group before joining the new one, within one hold of the list lock.
    m_groupNode.Remove();
    m_soundGroup = group;
    if (!group)
        return kSndLibOk;
    group->AddSound(&m_groupNode);
    if (m_system)
        m_system->m_soundGroups.InsertAfter(&group->m_node);
    return kSndLibOk;
}

SndLibResult SndLibSound::GetSoundGroup(SndLibSoundGroup** group) const {
    if (!group)
        return kSndLibErrInvalidParam;
    *group = m_soundGroup;
    return kSndLibOk;
}

// A sound that shares its parent's codec owns only the points tagged with its own subsound index;
// other sounds own all points in their list.
bool SndLibSoundOwnsSyncPoint(const SndLibSound* s, const SndLibSyncPoint* p) {
    return !s->SharesParentCodec() || p->subsound == s->m_subsoundIndex;
}

// Finds the index-th owned point in offset order by walking from the head. Points of other
// subsounds are passed over without being counted, and the sentinels are not returned. Returns
// null when the index is negative or too high.
SndLibSyncPoint* SndLibSoundSyncPointAt(const SndLibSound* s, int32_t index) {
    if (!s->m_syncHead || index < 0)
        return nullptr;
    SndLibListNode* end = &s->m_syncTail->node;
    for (SndLibListNode* n = s->m_syncHead->node.next; n != end; n = n->next) {
        SndLibSyncPoint* p = PointOf(n);
        if (!SndLibSoundOwnsSyncPoint(s, p))
            continue;
        if (index-- == 0)
            return p;
    }
    return nullptr;
}

SndLibResult SndLibSound::GetNumSyncPoints(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    if (!SharesParentCodec()) {
        *count = m_syncPointCount;
        return kSndLibOk;
    }
    int32_t n = 0;
    // Counts by probing until a lookup fails. Each probe walks from the head again, so the cost
    // grows with the square of the number of points.
    while (SndLibSoundSyncPointAt(this, n))
        ++n;
    *count = n;
    return kSndLibOk;
}

// On a bad index the output is set to null as well as the error being returned.
SndLibResult SndLibSound::GetSyncPoint(int32_t index, SndLibSyncPoint** point) const {
    if (!point)
        return kSndLibErrInvalidParam;
    *point = SndLibSoundSyncPointAt(this, index);
    return *point ? kSndLibOk : kSndLibErrInvalidParam;
}

// Milliseconds are converted at the default frequency and bytes by channel count and format, so
// those fields must be right before a call. FromSamples is the inverse and accepts the same units.
SndLibResult SndLibSound::ToSamples(uint32_t value, uint32_t unit, uint32_t* samples) const {
    switch (unit) {
    case kSndLibTimePcm:
        *samples = value;
        return kSndLibOk;
    case kSndLibTimeMs:
        *samples = SndLibMsToSamples(value, m_defaultFrequency);
        return kSndLibOk;
    case kSndLibTimePcmBytes:
        return SndLibBytesToSamples(value, samples, m_channels, m_format);
    default:
        return kSndLibErrFormat;
    }
}

SndLibResult SndLibSound::FromSamples(uint32_t samples, uint32_t unit, uint32_t* value) const {
    switch (unit) {
    case kSndLibTimePcm:
        *value = samples;
        return kSndLibOk;
    case kSndLibTimeMs:
        *value = SndLibSamplesToMs(samples, m_defaultFrequency);
        return kSndLibOk;
    case kSndLibTimePcmBytes:
        return SndLibSamplesToBytes(samples, value, m_channels, m_format);
    default:
        return kSndLibErrFormat;
    }
}

SndLibResult SndLibSound::GetSyncPointInfo(SndLibSyncPoint* point, char* name, int32_t length, uint32_t* offset,
                                           uint32_t unit) const {
    if (!point)
        return kSndLibErrInvalidParam;
    // An unnamed point gives an empty string; a longer name is cut to fit with its terminator.
    if (name && length > 0) {
        const char* source = point->name ? point->name : "";
        const size_t n = strnlen(source, std::min<size_t>(size_t(length) - 1, kSndLibNameMax));
        std::memcpy(name, source, n);
        name[n] = '\0';
    }
    if (offset)
        return FromSamples(point->offset, unit, offset);
    return kSndLibOk;
}

// Inserts a point so that the list stays sorted by sample offset. The output is null on any
// failure. With renumber false no stored index is updated, including the new point's, which saves
// the repeated walks when many points are added in a row.
SndLibResult SndLibSound::AddSyncPoint(uint32_t offset, uint32_t unit, const char* name, SndLibSyncPoint** out,
                                       int32_t subsound, bool renumber) {
    if (out)
        *out = nullptr;
    // The two sentinels are made on first use. With them in place, inserting and removing need no
    // special case for an empty list or its ends.
    if (!m_syncHead) {
        m_syncHead = SndLibNew<SndLibSyncPoint>(__FILE__, __LINE__);
        m_syncTail = SndLibNew<SndLibSyncPoint>(__FILE__, __LINE__);
        // Either allocation may have failed, so both are given back and both pointers cleared;
        // other methods take a non-null head to mean that the tail exists too.
        if (!m_syncHead || !m_syncTail) {
            SndLibDelete(m_syncHead, __FILE__, __LINE__);
            SndLibDelete(m_syncTail, __FILE__, __LINE__);
            m_syncHead = m_syncTail = nullptr;
            return kSndLibErrMemory;
        }
        m_syncHead->node.owner = m_syncHead;
        m_syncTail->node.owner = m_syncTail;
        m_syncTail->offset = m_syncTail->key = 0xFFFFFFFFu;
        m_syncHead->node.InsertAfter(&m_syncTail->node);
    }
    uint32_t samples = 0;
    // Tested here so that an unknown unit gives an invalid parameter error; ToSamples would report
    // a format error.
    if (unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes && unit != kSndLibTimeMs)
        return kSndLibErrInvalidParam;
    if (SndLibResult r = ToSamples(offset, unit, &samples))
        return r;

    // The name lives in the same allocation, right behind the point, so one free in
    // DeleteSyncPoint returns both. Room for the longest name is reserved whatever the actual
    // length.
    const size_t extra = name ? kSndLibNameMax + 1 : 0;
    void* memory = SndLibMemAllocZero(sizeof(SndLibSyncPoint) + extra, __FILE__, __LINE__);
    if (!memory)
        return kSndLibErrMemory;
    auto* p = new (memory) SndLibSyncPoint();
    p->node.owner = p;
    if (name) {
        p->name = reinterpret_cast<char*>(p + 1);
        const size_t n = strnlen(name, kSndLibNameMax);
        std::memcpy(p->name, name, n);
        p->name[n] = '\0';
    }
    p->offset = p->key = samples;
    p->subsound = subsound;
    SndLibListNode* at = m_syncHead->node.next;
    // Equal offsets are stepped over, so points at the same sample keep the order in which they
    // were added: a new 200 goes behind an existing 200. The end is recognised by node, so a point
    // at 0xFFFFFFFF still stops before the tail.
    while (at != &m_syncTail->node && PointOf(at)->offset <= samples)
        at = at->next;
    at->InsertBefore(&p->node);
    ++m_syncPointCount;
    // Indexes count owned points only, so the numbering matches what SndLibSoundSyncPointAt finds.
    if (renumber)
        for (int32_t i = 0;; ++i) {
            SndLibSyncPoint* q = SndLibSoundSyncPointAt(this, i);
            if (!q)
                break;
            q->index = i;
        }
    if (out)
        *out = p;
    return kSndLibOk;
}

// The point must belong to this sound's list, because this sound's counter is lowered without a
// check. Sentinels are refused, since the walks rely on them. The pointer and its name are invalid
// afterwards.
SndLibResult SndLibSound::DeleteSyncPoint(SndLibSyncPoint* point) {
    if (!point || point == m_syncHead || point == m_syncTail)
        return kSndLibErrInvalidParam;
    point->node.Remove();
    --m_syncPointCount;
    // The point was built by placement new in raw memory, so it is destroyed and freed in two
    // steps.
    point->~SndLibSyncPoint();
    SndLibMemFree(point, __FILE__, __LINE__);
    return kSndLibOk;
}

SndLibResult SndLibSound::SetMode(uint32_t mode) {
    m_mode = SndLibApplyModeRules(m_mode, mode);
    // A looping stream has more to play, so an earlier end mark is dropped; GetOpenState could
    // otherwise not report it as streaming.
    if (IsStream() && (mode & (kSndLibModeLoopNormal | kSndLibModeLoopBidi)))
        m_flags.fetch_and(~uint32_t(kSndLibSoundStreamEnded), std::memory_order_acq_rel);
    return kSndLibOk;
}

SndLibResult SndLibSound::GetMode(uint32_t* mode) const {
    if (!mode)
        return kSndLibErrInvalidParam;
    *mode = m_mode;
    return kSndLibOk;
}

SndLibResult SndLibSound::SetLoopCount(int32_t count) {
    // Zero turns looping off, while any other count, negative ones included, selects normal
    // looping, even on a sound that was set to bidi. SetMode is virtual, so a derived sample sees
    // the change; if it fails, the old count stays.
    if (SndLibResult r = SetMode(count != 0 ? kSndLibModeLoopNormal : kSndLibModeLoopOff))
        return r;
    m_loopCount = count;
    return kSndLibOk;
}

SndLibResult SndLibSound::GetLoopCount(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    *count = m_loopCount;
    return kSndLibOk;
}

// Both ends are inclusive sample positions once converted. Everything is checked before the fields
// are written, so a refused call keeps the old loop.
SndLibResult SndLibSound::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    for (uint32_t unit : {startUnit, endUnit})
        if (unit != kSndLibTimeMs && unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes)
            return kSndLibErrFormat;
    uint32_t s = 0, e = 0;
    if (SndLibResult r = ToSamples(start, startUnit, &s))
        return r;
    if (SndLibResult r = ToSamples(end, endUnit, &e))
        return r;
    // Out-of-range points fall back to the whole sound: with a length of 1000, a start of 1000
    // becomes 0, and an end of 0 or 5000 becomes 999.
    if (s >= m_length)
        s = 0;
    if (e >= m_length || e == 0)
        e = m_length - 1;
    // A loop needs at least two samples, so equal points are refused.
    if (s >= e)
        return kSndLibErrInvalidParam;
    m_loopStart = s;
    // The end sample is part of the loop: 100 to 199 gives a length of 100, and GetLoopPoints
    // turns it back with 100 + 100 - 1.
    m_loopLength = e - s + 1;
    return kSndLibOk;
}

SndLibResult SndLibSound::GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const {
    if (start)
        if (SndLibResult r = FromSamples(m_loopStart, startUnit, start))
            return r;
    if (end)
        if (SndLibResult r = FromSamples(m_loopStart + m_loopLength - 1, endUnit, end))
            return r;
    return kSndLibOk;
}

// Music channels belong to tracker codecs, which this engine has none of.
SndLibResult SndLibSound::GetMusicNumChannels(int32_t*) const {
    return kSndLibErrFormat;
}

SndLibResult SndLibSound::SetMusicChannelVolume(int32_t, float) {
    return kSndLibErrFormat;
}

SndLibResult SndLibSound::GetMusicChannelVolume(int32_t, float*) const {
    return kSndLibErrFormat;
}

// The same pointer is passed as first argument to the read and seek callbacks.
SndLibResult SndLibSound::SetUserData(void* data) {
    m_userData = data;
    return kSndLibOk;
}

SndLibResult SndLibSound::GetUserData(void** data) const {
    if (!data)
        return kSndLibErrInvalidParam;
    *data = m_userData;
    return kSndLibOk;
}

// Puts sub into a slot, or empties the slot when sub is null, and keeps the sentence lengths in
// step. The previous occupant is detached but not released, so whoever holds it must still do
// that.
SndLibResult SndLibSound::SetSubsound(int32_t index, SndLibSound* sub) {
    if (index < 0 || index >= m_subsoundCount)
        return kSndLibErrInvalidParam;
    // A sound has one parent at most; it must leave its old slot before it can enter another, even
    // in the same parent.
    if (sub && sub->m_parent)
        return kSndLibErrSubsoundAllocated;
    // Subsounds allocated together in the parent's block cannot be exchanged one by one.
    if (m_subsoundBlock)
        return kSndLibErrSubsoundCantMove;
    // Parts of a sentence play as one sound, so the newcomer must match in streaming, coding,
    // format and channels. The XOR leaves the coded bit set only when the two modes differ in it.
    if (m_sentence && sub) {
        if (sub->IsStream() != IsStream() || ((sub->m_mode ^ m_mode) & kSndLibModeCoded))
            return kSndLibErrSubsoundMode;
        if (sub->m_format != m_format || sub->m_channels != m_channels)
            return kSndLibErrFormat;
        if (!(sub->m_mode & kSndLibModeSoftware) && !sub->IsStream())
            return kSndLibErrNeedsSoftware;
    }
    OptionalLock dspLock;
    // Held until the method returns, so code taking the same lock sees the slot, the sentence and
    // the length change together.
    if ((m_mode & kSndLibModeSoftware) && m_system)
        dspLock.Take(m_system->m_networkLock);

    SndLibSound* old = m_subsounds[index];
    const uint32_t oldLength = old ? old->m_length : 0;
    if (old) {
        // The shared codec stays with the parent, so the departing subsound must forget it; a
        // codec of its own is kept. The question is asked while m_parent is still set.
        if (old->SharesParentCodec())
            old->m_codec = nullptr;
        old->m_parent = nullptr;
        --m_subsoundsSet;
    }
    m_subsounds[index] = sub;
    if (sub) {
        sub->m_parent = this;
        sub->m_subsoundIndex = index;
        ++m_subsoundsSet;
    }
    if (!m_sentence)
        return kSndLibOk;
    const uint32_t newLength = sub ? sub->m_length : 0;
    const int64_t change = int64_t(newLength) - int64_t(oldLength);
    // A subsound may occur several times in the sentence, and the total is corrected once per
    // entry: if it occurs twice and grows from 1000 to 1500 samples, m_length rises by 1000.
    for (int32_t i = 0; i < m_sentenceCount; ++i)
        if (m_sentence[i].index == index) {
            const int64_t delta = int64_t(newLength) - int64_t(m_sentence[i].length);
            m_sentence[i].length = newLength;
            m_length = uint32_t(int64_t(m_length) + delta);
        }
    // The old loop points may no longer fit the new length, so the loop is reset to the whole
    // sound.
    m_loopStart = 0;
    m_loopLength = m_length;
    // The system is told only about software, non-streaming sounds in the PCM to float format
    // range, and only when the length really changed.
    if ((m_mode & kSndLibModeSoftware) && m_format >= kSndLibFormatPcm8 && m_format <= kSndLibFormatFloat &&
        !IsStream() && change != 0 && m_system)
        SndLibSystemSentenceChanged(m_system, this, index, change);
    return kSndLibOk;
}

// Not a passive lookup when the subsound shares the parent's codec: that codec can stand on one
// subsound at a time, so it is switched here and the subsound's format and length are refreshed.
SndLibResult SndLibSound::GetSubsound(int32_t index, SndLibSound** sub) {
    if (!sub)
        return kSndLibErrInvalidParam;
    if (index < 0 || index >= m_subsoundCount)
        return kSndLibErrInvalidParam;
    *sub = m_subsounds[index];
    // Non-blocking stream subsounds switch in the background once the
    // non-blocking thread exists.
    if (*sub && (*sub)->SharesParentCodec())
        return (*sub)->SelectSubsound(index, false);
    return kSndLibOk;
}

// Makes the sound play its subsounds in the listed order, with repeats allowed. A null list means
// all slots in natural order, whatever count above or equal to zero is passed.
SndLibResult SndLibSound::SetSubsoundSentence(const int32_t* list, int32_t count) {
    if (m_subsoundCount <= 0 || (list && count <= 0) || count < 0)
        return kSndLibErrInvalidParam;
    if (!(m_mode & kSndLibModeSoftware) && !IsStream())
        return kSndLibErrNeedsSoftware;
    if (!list)
        count = m_subsoundCount;
    // The whole list is checked before the old sentence is touched. Empty slots are accepted and
    // add no length until SetSubsound fills them.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = list ? list[i] : i;
        if (index < 0 || index >= m_subsoundCount)
            return kSndLibErrInvalidParam;
        SndLibSound* sub = m_subsounds[index];
        if (!sub)
            continue;
        if (sub->IsStream() != IsStream() || ((sub->m_mode ^ m_mode) & kSndLibModeCoded))
            return kSndLibErrSubsoundMode;
        // A parent without a format of its own takes that of the first subsound found, and the
        // rest are compared with it.
        if (m_format == 0 && m_channels == 0) {
            m_format = sub->m_format;
            m_channels = sub->m_channels;
        }
        if (sub->m_format != m_format || sub->m_channels != m_channels)
            return kSndLibErrFormat;
        if (!(sub->m_mode & kSndLibModeSoftware) && !sub->IsStream())
            return kSndLibErrNeedsSoftware;
    }
    auto* sentence = static_cast<SndLibSentenceEntry*>(
        SndLibMemAlloc(sizeof(SndLibSentenceEntry) * size_t(count), __FILE__, __LINE__));
    if (!sentence)
        return kSndLibErrMemory;
    // The old sentence is freed only after the new allocation has succeeded, so running out of
    // memory leaves the former one usable.
    SndLibMemFree(m_sentence, __FILE__, __LINE__);
    m_sentence = sentence;
    m_sentenceCount = count;
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = list ? list[i] : i;
        const SndLibSound* sub = m_subsounds[index];
        m_sentence[i] = {index, sub ? sub->m_length : 0u};
        total += m_sentence[i].length;
    }
    // Summed in 64 bits and capped instead of wrapping. Lengths of 1000, an empty slot and 500
    // give 1500.
    m_length = uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
    m_loopStart = 0;
    m_loopLength = m_length;
    if (IsStream())
        m_flags.fetch_or(kSndLibSoundSentencePending, std::memory_order_acq_rel);
    return kSndLibOk;
}

// Switches the codec to a subsound and copies that subsound's format, length and loop into this
// sound, replacing defaults such as the frequency.
SndLibResult SndLibSound::SelectSubsound(int32_t index, bool fromJob) {
    // Playback is stopped first, since format and length are about to change under it. Calls from
    // a job or from another thread skip this and go straight on.
    if (m_system && !fromJob && OnOwnerThread(m_system))
        if (SndLibResult r = m_system->StopSound(this))
            return r;
    m_flags.fetch_and(~uint32_t(kSndLibSoundStreamPlaying | kSndLibSoundStreamEnded), std::memory_order_acq_rel);
    if (!m_codec)
        return kSndLibOk;
    SndLibWaveFormat wave;
    if (SndLibResult r = WaveFormatOf(m_codec, index, &wave))
        return r;
    m_codec->m_subsound = index;
    m_format = wave.format;
    m_channels = wave.channels;
    m_defaultFrequency = float(wave.frequency);
    m_channelMask = wave.channelMask;
    m_length = wave.lengthSamples;
    // Loop points the codec reports that do not fit keep the whole sound.
    m_loopStart = 0;
    m_loopLength = m_length;
    // The result is dropped on purpose: SetLoopPoints writes nothing when it refuses, so the
    // whole-sound loop set just before remains.
    SetLoopPoints(wave.loopStart, kSndLibTimePcm, wave.loopEnd, kSndLibTimePcm);
    return kSndLibOk;
}

// Locks the samples over the given range and decodes into them. Position and length are in
// samples, but in bytes for coded sounds, and read is reported in the same unit. Decoding goes on
// from wherever the codec stands; position only chooses the destination.
SndLibResult SndLibSound::FillFromCodec(uint32_t position, uint32_t length, uint32_t* read) {
    if (read)
        *read = 0;
    if (!m_codec)
        return kSndLibErrPlugin;
    uint32_t offset = position, bytes = length;
    if (!(m_mode & kSndLibModeCoded)) {
        if (SndLibResult r = SndLibSamplesToBytes(position, &offset, m_channels, m_format))
            return r;
        if (SndLibResult r = SndLibSamplesToBytes(length, &bytes, m_channels, m_format))
            return r;
    }
    const uint32_t block = ReadBlockBytes(m_codec->m_blockSize);
    uint32_t done = 0;
    // A lock may return two spans, which are filled in order. Once a lock has succeeded, every way
    // out of this lambda unlocks it, error paths included.
    auto fill = [&](SndLibSound* sample, uint32_t at, uint32_t count) -> SndLibResult {
        void* p[2] = {};
        uint32_t l[2] = {};
        if (SndLibResult r = sample->Lock(at, count, &p[0], &p[1], &l[0], &l[1]))
            return r;
        // A lock that succeeds without giving any memory cannot be filled, and is reported as a
        // bad file.
        if (l[0] == 0 && l[1] == 0) {
            sample->Unlock(p[0], p[1], l[0], l[1]);
            return kSndLibErrFileBad;
        }
        bool ended = false;
        for (int part = 0; part < 2 && !ended; ++part) {
            uint32_t filled = 0;
            while (filled < l[part]) {
                uint32_t got = 0;
                const uint32_t want = std::min(block, l[part] - filled);
                SndLibResult r = ReadData(static_cast<uint8_t*>(p[part]) + filled, want, &got);
                // Counted before the result is examined, because a read that hits the end of the
                // file may still have delivered bytes.
                filled += got;
                done += got;
                // Running out of data is a normal end: the remaining span is left as it was, the
                // second one is skipped, and the caller learns of the shortfall from read.
                if (r == kSndLibErrFileEof) {
                    ended = true;
                    break;
                }
                if (r != kSndLibOk) {
                    sample->Unlock(p[0], p[1], l[0], l[1]);
                    return r;
                }
                if (got == 0) {
                    ended = true;
                    break;
                }
            }
        }
        return sample->Unlock(p[0], p[1], l[0], l[1]);
    };
    if (m_sampleCount > 1) {
        // With several samples the byte range is divided evenly among them: 8000 bytes over two
        // samples is 4000 in each, at half the offset.
        const uint32_t parts = uint32_t(m_sampleCount);
        for (int32_t i = 0; i < m_sampleCount; ++i)
            if (m_samples[i])
                if (SndLibResult r = fill(m_samples[i], offset / parts, bytes / parts))
                    return r;
    } else if (SndLibResult r = fill(m_samples[0] ? m_samples[0] : this, offset, bytes)) {
        return r;
    }
    if (read) {
        uint32_t samples = done;
        if (!(m_mode & kSndLibModeCoded) && m_channels > 0)
            SndLibBytesToSamples(done, &samples, m_channels, m_format);
        *read = samples;
    }
    return kSndLibOk;
}

// Writes zero bytes over a range given in samples, through the first sample only.
SndLibResult SndLibSound::FillSilence(uint32_t position, uint32_t length) {
    uint32_t offset = 0, bytes = 0;
    if (SndLibResult r = SndLibSamplesToBytes(position, &offset, m_channels, m_format))
        return r;
    if (SndLibResult r = SndLibSamplesToBytes(length, &bytes, m_channels, m_format))
        return r;
    SndLibSound* sample = m_samples[0] ? m_samples[0] : this;
    while (bytes > 0) {
        // Works in pieces so that no single lock exceeds the read block: 40000 bytes take locks of
        // 16384, 16384 and 7232.
        const uint32_t n = std::min(bytes, kSndLibReadBlock);
        void* p[2] = {};
        uint32_t l[2] = {};
        if (SndLibResult r = sample->Lock(offset, n, &p[0], &p[1], &l[0], &l[1]))
            return r;
        for (int part = 0; part < 2; ++part)
            if (p[part] && l[part])
                std::memset(p[part], 0, l[part]);
        if (SndLibResult r = sample->Unlock(p[0], p[1], l[0], l[1]))
            return r;
        offset += n;
        bytes -= n;
    }
    return kSndLibOk;
}

// Tears the sound down in dependency order: stop playback, wait for readers, drop sync points and
// subsounds, then codec and job, leave the parent, and last leave the lists. With freeObject true
// the object itself is deleted, unless it lives inside its parent's block.
SndLibResult SndLibSound::Release(bool freeObject) {
    // The fetch returns the flags from before, so only the first caller goes on and a second one
    // gets an invalid handle error.
    if (m_flags.fetch_or(kSndLibSoundReleasing, std::memory_order_acq_rel) & kSndLibSoundReleasing)
        return kSndLibErrInvalidHandle;
    // Waits while an open is in progress or a read has the busy flag set, because both still use
    // the sound.
    for (;;) {
        const int32_t st = m_openState.load(std::memory_order_acquire);
        if ((st == kSndLibOpenReady || st == kSndLibOpenError) &&
            !(m_flags.load(std::memory_order_acquire) & kSndLibSoundBusy))
            break;
        SndLibSleep(2);
    }
    if (m_system)
        if (SndLibResult r = m_system->StopSound(this))
            return r;
    // A read from another thread may still run: its lock lets it finish.
    OptionalLock readLock;
    // The busy flag is cleared shortly before a reader leaves its lock, so the wait above is not
    // enough alone; taking the lock waits for that last stretch. The guard points at the system's
    // section, not into this object, so it can still be left after the sound is deleted.
    if (m_system && (m_flags.load(std::memory_order_acquire) & kSndLibSoundReadElsewhere) &&
        !(m_flags.load(std::memory_order_acquire) & kSndLibSoundStreamPlaying))
        readLock.Take(m_system->m_extraLocks[0]);

    if (m_syncHead) {
        while (m_syncHead->node.next != &m_syncTail->node)
            DeleteSyncPoint(PointOf(m_syncHead->node.next));
        SndLibDelete(m_syncHead, __FILE__, __LINE__);
        SndLibDelete(m_syncTail, __FILE__, __LINE__);
        m_syncHead = m_syncTail = nullptr;
    }

    if (m_subsounds) {
        for (int32_t i = 0; i < m_subsoundCount; ++i) {
            SndLibSound* sub = m_subsounds[i];
            if (!sub)
                continue;
            // The same subsound may stand in several slots; the later ones are cleared so that it
            // is released once.
            for (int32_t j = i + 1; j < m_subsoundCount; ++j)
                if (m_subsounds[j] == sub)
                    m_subsounds[j] = nullptr;
            // Codec and job shared with this sound are released further down, so the subsound must
            // let go of them first.
            if (sub->m_codec == m_codec)
                sub->m_codec = nullptr;
            if (sub->m_job == m_job)
                sub->m_job = nullptr;
            sub->m_parent = nullptr;  // its release need not clear our slot
            m_subsounds[i] = nullptr;
            // A subsound inside the block is torn down but not freed on its own; its memory goes
            // with the block after the loop.
            sub->Release(!sub->m_inParentBlock);
        }
        SndLibMemFree(m_subsounds, __FILE__, __LINE__);
        m_subsounds = nullptr;
        SndLibMemFree(m_subsoundBlock, __FILE__, __LINE__);
        m_subsoundBlock = nullptr;
        m_subsoundCount = m_subsoundsSet = 0;
    }

    // A codec borrowed from the parent is only forgotten, as the parent releases it. The job below
    // follows the same rule.
    if (m_codec && !(m_parent && m_parent->m_codec == m_codec))
        SndLibCodecRelease(m_codec);
    m_codec = nullptr;
    if (m_job && !(m_parent && m_parent->m_job == m_job))
        SndLibDelete(static_cast<SndLibAsyncRecord*>(m_job), __FILE__, __LINE__);
    m_job = nullptr;
    if (m_parent) {
        SndLibSound* parent = m_parent;
        // Leaving through SetSubsound lets the parent correct its count, sentence and length. The
        // slot is compared first, so another sound now standing there is not evicted.
        if (m_subsoundIndex >= 0 && m_subsoundIndex < parent->m_subsoundCount &&
            parent->m_subsounds[m_subsoundIndex] == this)
            parent->SetSubsound(m_subsoundIndex, nullptr);
        m_parent = nullptr;
    }
    SndLibMemFree(m_sentence, __FILE__, __LINE__);
    m_sentence = nullptr;
    m_sentenceCount = 0;
    SndLibMemFree(m_name, __FILE__, __LINE__);
    m_name = nullptr;

    {
        // The nodes come out under the list lock and before the object is deleted, so a walk
        // holding that lock cannot reach freed memory.
        SndLibLockGuard list(g_sndLibSoundListLock);
        m_node.Remove();
        m_groupNode.Remove();
        m_soundGroup = nullptr;
    }
    if (freeObject && !m_inParentBlock)
        SndLibDelete(this, __FILE__, __LINE__);
    return kSndLibOk;
}
