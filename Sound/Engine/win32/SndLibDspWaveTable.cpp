/*
 * Plays a sound's sample data at a variable rate, forward or backward, as a source in the mixing
 * network. The play position is a 32.32 fixed-point frame number split over m_position and
 * m_fraction; SetFrequency turns a rate into the step m_speed, for which Prepare must have stored
 * the output rate. Read renders up to the next boundary (loop end, sentence entry or end of
 * sound), handles it, and goes on until the block is full. Loop settings come from the channel
 * when there is one, otherwise from the sound. At the end the rest of the block is silent and
 * later reads return nothing.
 */
#include "Sound/Engine/win32/SndLibDspWaveTable.h"

#include <cmath>
#include <cstring>

#include "Sound/Engine/src/SndLibRealChannel.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibMixKernels.h"
#include "Sound/Engine/win32/SndLibSoftwareSample.h"

namespace {

// One whole source frame in 32.32 fixed point.
constexpr uint64_t kOne = uint64_t(1) << 32;
// Speeds below this count as standing still: Read passes the kernel a step of 0 and looks for no
// boundary.
constexpr uint64_t kStandStill = 257;

// The subsound a sentence entry plays, or null.
SndLibSound* EntrySound(const SndLibSound* sound, int32_t entry) {
    if (entry < 0 || entry >= sound->m_sentenceCount)
        return nullptr;
    const int32_t index = sound->m_sentence[entry].index;
    if (index < 0 || index >= sound->m_subsoundCount || !sound->m_subsounds)
        return nullptr;
    return sound->m_subsounds[index];
}

// An entry without a subsound counts as 0 frames, so offsets can still be summed across it.
uint64_t EntryLength(const SndLibSound* sound, int32_t entry) {
    const SndLibSound* s = EntrySound(sound, entry);
    return s ? s->m_length : 0;
}

}  // namespace

SndLibDspDescription SndLibDspWaveTableDescription() {
    SndLibDspDescription d = {};
    std::strcpy(d.name, "SndLib WaveTable Unit");
    d.version = kSndLibDspVersion;
    d.category = kSndLibDspWavetable;
    d.setPosition = [](SndLibDspState* state, uint32_t position) {
        // A null state ends as a null unit here, and a unit of another class fails the cast; both
        // give the invalid parameter result.
        auto* unit = dynamic_cast<SndLibDspWaveTable*>(state ? state->unit : nullptr);
        return unit ? unit->SetPosition(position, false) : SndLibResult(kSndLibErrInvalidParam);
    };
    d.setParameter = [](SndLibDspState*, int, float) { return SndLibResult(kSndLibErrInvalidParam); };
    d.getParameter = [](SndLibDspState*, int, float*, char*) { return SndLibResult(kSndLibErrInvalidParam); };
    return d;
}

SndLibResult SndLibDspWaveTable::Prepare() {
    // Without a system the rate is 0, which makes SetFrequency set a speed of 0. A speed already
    // set is not worked out again here.
    m_outputRate = m_system ? m_system->m_softwareRate : 0;
    return kSndLibOk;
}

SndLibResult SndLibDspWaveTable::SetFrequency(float frequency) {
    if (frequency < 0.0f) {
        m_direction = 1;
        frequency = -frequency;
    } else {
        const uint32_t mode = m_channel ? m_channel->m_mode : (m_sound ? m_sound->m_mode : 0);
        // In a bidirectional loop Read flips the direction at each turn, so a new positive
        // frequency must not reset it halfway through a backward pass.
        if (!(m_sound && (mode & kSndLibModeLoopBidi)))
            m_direction = 0;
    }
    m_frequency = frequency;
    // 24000 Hz on a 48000 Hz output gives 0.5 * 2^32 = 2147483648, half a source frame for each
    // output frame.
    const double speed = m_outputRate > 0 ? double(frequency) / double(m_outputRate) * 4294967296.0 : 0.0;
    // Casting a double too large for 64 bits is undefined, so huge speeds become 2^63; NaN becomes
    // 0.
    m_speed = speed >= 1.8e19 || !(speed >= 0.0) ? (speed >= 1.8e19 ? uint64_t(1) << 63 : 0) : uint64_t(speed);
    return kSndLibOk;
}

SndLibResult SndLibDspWaveTable::SetPosition(uint32_t position, bool) {
    if (!m_sound)
        return kSndLibErrInvalidParam;
    m_fraction = 0;
    // The length itself is allowed: a forward read from there without a loop ends at once.
    m_position = position < m_sound->m_length ? position : m_sound->m_length;
    return kSndLibOk;
}

SndLibResult SndLibDspWaveTable::Read(float* in, float** out, uint32_t* length, int, int* outChannels, uint32_t) {
    if (!out || !length || !outChannels)
        return kSndLibErrInvalidParam;
    float* dest = m_workBuffer ? m_workBuffer : in;
    SndLibSound* sound = m_sound;
    const int32_t c = sound && sound->m_channels > 0 ? sound->m_channels : 1;
    *outChannels = c;
    if (!(m_flags & kSndLibDspActive) || !sound) {
        *out = dest;
        return kSndLibOk;
    }
    if (m_flags & kSndLibDspFinished) {
        *out = nullptr;
        *length = 0;
        return kSndLibOk;
    }
    // Checked only now because the inactive and finished cases above need no buffer.
    if (!dest)
        return kSndLibErrInternal;
    const uint32_t n = *length;
    *out = dest;
    auto clear = [&](uint64_t from, uint64_t count) {
        if (count)
            std::memset(dest + from * uint64_t(c), 0, size_t(count * uint64_t(c) * sizeof(float)));
    };
    auto end = [&] {
        // The current block keeps its full length; the flag takes effect at the next Read, which
        // returns a null buffer and length 0.
        m_ended = true;
        m_flags |= kSndLibDspFinished;
    };

    // The entry being read and where it starts in the whole sound.
    const bool sentence = sound->m_sentence && sound->m_sentenceCount > 0;
    int32_t entry = 0;
    uint64_t entryOffset = 0;
    SndLibSound* sub = sound;
    if (sentence) {
        // The entry comes from the channel, not from m_position, so the two must agree for the
        // entry-relative position below to be right.
        entry = m_channel ? m_channel->m_sentenceIndex : 0;
        if (entry < 0 || entry >= sound->m_sentenceCount)
            entry = 0;
        for (int32_t i = 0; i < entry; ++i)
            entryOffset += EntryLength(sound, i);
        sub = EntrySound(sound, entry);
    }
    if (!sub)
        return kSndLibErrInvalidParam;
    auto* data = dynamic_cast<SndLibSoftwareSample*>(sub);
    if (!data || !data->m_data) {
        clear(0, n);
        end();
        return kSndLibOk;
    }

    uint64_t remaining = n;
    uint64_t done = 0;
    const uint64_t clock = m_system ? m_system->m_mixedFrames : 0;
    // Clocks count mixed output frames, and 0 means unset. At clock 1000 with 512 frames and an
    // end at 1200, 200 frames are kept and 312 cleared.
    if (m_endClock && clock + n > m_endClock) {
        const uint64_t keep = m_endClock > clock ? m_endClock - clock : 0;
        clear(keep, n - keep);
        remaining = keep;
        end();
    }
    // A start at 1100 with the clock at 1000 leaves 100 silent frames and playing begins at frame
    // 100 of the block. The wait is capped by what the end clock left over.
    if (m_startClock && clock < m_startClock) {
        const uint64_t wait = m_startClock - clock;
        const uint64_t silent = wait < remaining ? wait : remaining;
        clear(0, silent);
        remaining -= silent;
        done += silent;
    }

    const SndLibMixKernels& kernels = SndLibMixKernelsSelected();
    int method = m_system ? m_system->m_resampler : 1;
    if (method < 0 || method > 3)
        method = 1;
    const uint32_t mode = m_channel ? m_channel->m_mode : sound->m_mode;
    const uint64_t loopStart = m_channel ? m_channel->m_loopStart : sound->m_loopStart;
    const uint64_t loopLength = m_channel ? m_channel->m_loopLength : sound->m_loopLength;
    // A pointer, because each loop taken is counted down in place and has to last across blocks.
    int32_t* loopCount = m_channel ? &m_channel->m_loopCount : &sound->m_loopCount;
    const uint64_t soundLength = sound->m_length;

    while (remaining > 0) {
        const bool backward = m_direction != 0;
        // The two's complement negative: adding it to the unsigned position wraps round and so
        // moves backward.
        const uint64_t step = backward ? ~m_speed + 1 : m_speed;
        const uint64_t position = uint64_t(m_position) << 32 | m_fraction;
        // A loop of no length would wrap for ever: it plays as no loop.
        const bool loops = (mode & (kSndLibModeLoopNormal | kSndLibModeLoopBidi)) && *loopCount != 0 && loopLength > 0;
        const uint64_t entryLength = sentence ? EntryLength(sound, entry) : soundLength;
        const uint64_t entryEnd = entryOffset + entryLength;
        uint64_t frames = remaining;
        bool event = false;
        bool entryChange = false;
        if (m_speed >= kStandStill) {
            uint64_t distance = 0;
            if (!backward) {
                uint64_t boundary = loops ? loopStart + loopLength : soundLength;
                if (sentence && entryEnd < boundary) {
                    boundary = entryEnd;
                    entryChange = true;
                }
                distance = (boundary << 32) > position ? (boundary << 32) - position : 0;
            } else {
                uint64_t boundary = loops && m_position >= loopStart ? loopStart : 0;
                if (sentence && entryOffset > boundary) {
                    boundary = entryOffset;
                    entryChange = true;
                }
                distance = position > (boundary << 32) ? position - (boundary << 32) : 0;
            }
            // Rounded up to the number of frames that reaches or passes the boundary: 10 source
            // frames at speed 1.5 take 7 output frames, the last read at 9.0 and the position left
            // at 10.5.
            const uint64_t count = distance / m_speed + (distance % m_speed ? 1 : 0);
            if (count <= remaining) {
                frames = count;
                event = true;
            }
        }

        if (frames > 0) {
            // At a speed of exactly one frame the kernel in slot 0 is used, whatever method is
            // set.
            const SndLibResampleFn kernel = kernels.resample[m_speed == kOne ? 0 : method];
            // Each entry's data starts at its own frame 0, so the kernel gets a position relative
            // to the entry: 1200.5 in an entry that starts at 1000 is 200.5.
            uint64_t local = position - (entryOffset << 32);
            kernel(dest + done * uint64_t(c), uint32_t(frames), data->m_data, data->m_format, &local,
                   m_speed >= kStandStill ? step : 0, uint32_t(c));
            const uint64_t global = local + (entryOffset << 32);
            m_position = uint32_t(global >> 32);
            m_fraction = uint32_t(global);
            done += frames;
            remaining -= frames;
        }
        if (!event)
            break;

        // Signed, so that a backward step past frame 0 shows as a negative position.
        int64_t pos = int64_t(uint64_t(m_position) << 32 | m_fraction);
        auto store = [&](int64_t p) {
            m_position = uint32_t(uint64_t(p) >> 32);
            m_fraction = uint32_t(uint64_t(p));
        };
        if (entryChange) {
            if (!backward) {
                ++entry;
                // The position stays as it is, which carries any overshoot into the next entry.
                entryOffset = entryEnd;
            } else {
                --entry;
                entryOffset -= EntryLength(sound, entry);
                // Moves one frame back into the previous entry: from a boundary at 1000 to 999,
                // its last frame.
                store(pos - int64_t(kOne));
            }
            if (m_channel)
                m_channel->m_sentenceIndex = entry;
            sub = EntrySound(sound, entry);
            data = sub ? dynamic_cast<SndLibSoftwareSample*>(sub) : nullptr;
            if (!data || !data->m_data) {
                clear(done, remaining);
                end();
                break;
            }
            continue;
        }

        const int64_t span = int64_t(loopLength << 32);
        if (loops && (mode & kSndLibModeLoopBidi)) {
            if (pos < 0)
                pos = 0;
            m_direction ^= 1u;
        } else if (!loops) {
            store(backward ? 0 : int64_t(soundLength << 32));
            clear(done, remaining);
            end();
            break;
        } else if (!backward) {
            const int64_t loopEnd = int64_t((loopStart + loopLength) << 32);
            // A fast step can cross a short loop several times, so whole spans are taken off. For
            // a loop of 4 frames from 100, position 114 is 10 past the end: 10 / 4 + 1 = 3 spans,
            // giving 102.
            if (pos >= loopEnd)
                pos -= ((pos - loopEnd) / span + 1) * span;
        } else {
            // Past the loop start, not onto it: a position left on it would
            // be an event again at once.
            const int64_t start = int64_t(loopStart << 32);
            if (pos <= start)
                pos += ((start - pos) / span + 1) * span;
        }
        store(pos);
        // A negative count loops without end. A bidirectional loop uses up one count at each turn,
        // so there and back takes two.
        if (*loopCount > 0)
            --*loopCount;
        if (sentence) {
            // Back to the entry that holds the new position.
            entry = 0;
            entryOffset = 0;
            // The jump may land in any entry, so the search starts from the first. Entries of 0
            // frames are passed over, and the last entry takes whatever remains.
            while (entry + 1 < sound->m_sentenceCount && m_position >= entryOffset + EntryLength(sound, entry)) {
                entryOffset += EntryLength(sound, entry);
                ++entry;
            }
            if (m_channel)
                m_channel->m_sentenceIndex = entry;
            sub = EntrySound(sound, entry);
            data = sub ? dynamic_cast<SndLibSoftwareSample*>(sub) : nullptr;
            if (!data || !data->m_data) {
                clear(done, remaining);
                end();
                break;
            }
        }
    }
    return kSndLibOk;
}
