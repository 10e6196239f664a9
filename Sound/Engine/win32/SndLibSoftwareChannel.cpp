/*
 * Places a playing voice among the speakers and runs it through a small chain of DSP units.
 * PoolInit builds the units that stay with the voice; SetupSound or SetupDsp then links a source
 * below the head and leaves both inactive until Start. Stop unties the chain and frees the
 * resampler, and Close releases the rest. Apply3d turns the owner's position into a frequency, a
 * speaker matrix and a volume, and hands them to the setters. Those setters act mainly through
 * m_level, the link from the group's input to the head, so without a link they leave the mix
 * unchanged.
 */
#include "Sound/Engine/win32/SndLibSoftwareChannel.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibDspResampler.h"
#include "Sound/Engine/src/SndLibFft.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibString.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibAngle.h"

namespace {

// These bits of a sound's channel mask count only for two-channel sources; see LayoutKind.
constexpr uint32_t kTwoChannelKind1 = 0x10000000;
constexpr uint32_t kTwoChannelKind2 = 0x20000000;
// Equals the longest window GetSpectrum accepts, so one history serves all its sizes.
constexpr uint32_t kSpectrumHistory = 16384;

// The sound is asked before the unit. Callers take 0 as nothing to play, which is also the answer
// for a unit whose description gives 0 channels.
int32_t PlayedChannels(const SndLibRealChannel* voice) {
    if (voice->m_sound)
        return voice->m_sound->m_channels;
    if (voice->m_dsp)
        return voice->m_dsp->m_description.channels;
    return 0;
}

// The eight 2D levels of a pan for a source of n channels.
void PanLevels(float pan, int32_t n, uint32_t mask, float out[8]) {
    // Maps pan from -1..1 to 0..1. A mono source keeps constant power: pan 0 gives e = 0.5 and
    // 0.707 on both sides.
    const float e = (pan + 1.0f) * 0.5f;
    std::fill(out, out + 8, 0.0f);
    if (n == 1) {
        out[0] = std::sqrt(1.0f - e);
        out[1] = std::sqrt(e);
        return;
    }
    // Wider sources are balanced rather than panned: the centre leaves both sides at 1 and only
    // the far side drops. Pan 0.5 gives e = 0.75, so left 0.5 and right 1.
    const float left = e > 0.5f ? 2.0f * (1.0f - e) : 1.0f;
    const float right = e > 0.5f ? 1.0f : 2.0f * e;
    out[0] = left;
    out[1] = right;
    if (n == 2 && !(mask & kTwoChannelKind1))
        return;
    // Levels 2 and 3 stay full, while the pairs 4/5 and 6/7 follow left and right.
    const float rest[6] = {1.0f, 1.0f, left, right, left, right};
    std::copy(rest, rest + 6, out + 2);
}

// The first kind wins when a mask holds both bits.
int LayoutKind(int32_t n, uint32_t mask) {
    if (n != 2)
        return 0;
    return (mask & kTwoChannelKind1) ? 1 : (mask & kTwoChannelKind2) ? 2 : 0;
}

}  // namespace

// ---- placement ------------------------------------------------------------

SndLibResult SndLibPlacedChannel::SetupSound(SndLibSound* sound) {
    // SetVolume reads this angle for the low-pass cutoff, so a reused voice must not keep the
    // angle of its last sound.
    m_sourceAngle = 0.0f;
    return SndLibRealChannel::SetupSound(sound);
}

// Works in three steps: find the direction of each input channel, pass on the frequency and the
// speaker levels, then set the volume. A voice that isn't 3D, or has no owner or system, is left
// alone and reports success.
SndLibResult SndLibPlacedChannel::Apply3d() {
    if (!(m_mode & kSndLibModeThreeD))
        return kSndLibOk;
    const int32_t n = PlayedChannels(this);
    if (n <= 0)
        return kSndLibErrInvalidHandle;
    SndLibChannel* owner = m_owner;
    SndLibSystem* system = m_system;
    if (!owner || !system)
        return kSndLibOk;
    // The direction and level arrays hold 16 columns, so further channels are not placed.
    const int32_t columns = std::min(n, 16);
    float xs[16] = {}, zs[16] = {};
    float x = 0.0f, z = 0.0f;
    int32_t a = 0;
    // With any other number of listeners the directions stay zero, and the level code below then
    // spreads the sound evenly.
    if (system->m_listenerCount == 1) {
        SndLibVector rel = owner->m_3d.position;
        SndLibVector forward{0.0f, 0.0f, 1.0f}, right{1.0f, 0.0f, 0.0f};
        // A head-relative position is already an offset from the listener, so it keeps the default
        // axes.
        if (!(m_mode & kSndLibModeHeadRelative)) {
            const SndLibListener& l = system->m_listeners[0];
            rel = {rel.x - l.position.x, rel.y - l.position.y, rel.z - l.position.z};
            forward = l.forward;
            right = l.right;
        }
        if (system->m_initFlags & kSndLibInitRightHanded) {
            forward.z = -forward.z;
            rel.z = -rel.z;
        }
        const float d = std::sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
        SndLibVector u;
        if (d != 0.0f)
            u = {rel.x / d, rel.y / d, rel.z / d};
        x = u.x * right.x + u.y * right.y + u.z * right.z;
        z = u.x * forward.x + u.y * forward.y + u.z * forward.z;
        // Written as a negated range test so that NaN fails too. The slack of 0.01 allows for
        // rounding; listener axes far from unit length can end here.
        if (!(x <= 1.01f && x >= -1.01f && z <= 1.01f && z >= -1.01f))
            return kSndLibErrInvalidVector;
        // The integer arctangent needs whole numbers, so the components are scaled by 256 to keep
        // their fraction: 0.5 becomes 128.
        a = SndLibIntAtan2(int32_t(x * 256.0f), int32_t(z * 256.0f));
        // The test above lets z reach 1.01, and acos beyond 1 would give NaN, hence the clamp. The
        // result is the angle off the forward axis, 0 to 180 degrees.
        m_sourceAngle = std::acos(std::clamp(z, -1.0f, 1.0f)) * 57.2957763671875f;
        const float s = owner->m_3dSpread * 0.01745329238474369f;
        for (int32_t i = 0; i < columns; ++i) {
            float g = 0.0f;
            static const float k2[] = {-1, 1}, k4[] = {-1, 1, 0, 0}, k6[] = {-0.5f, 0.5f, 0, 0, -1, 1},
                               k8[] = {-0.333f, 0.333f, 0, 0, -1, 1, -0.667f, 0.667f};
            if (s != 0.0f && n != 1) {
                // g is the channel's place across the spread, from -1 to 1; counts without a table
                // are spaced evenly, so 3 channels get -1, 0, 1. Each channel turns by half the
                // spread times g. For a stereo source straight ahead (x 0, z 1) with a 90 degree
                // spread, channel 0 lands at x -0.707, z 0.707 and channel 1 at x 0.707.
                g = n == 2 ? k2[i] : n == 4 ? k4[i] : n == 6 ? k6[i] : n == 8 ? k8[i] : 2.0f * i / float(n - 1) - 1.0f;
                const float q = g * s * -0.5f;
                xs[i] = std::cos(q) * x - std::sin(q) * z;
                zs[i] = std::cos(q) * z + std::sin(q) * x;
            } else {
                xs[i] = x;
                zs[i] = z;
            }
        }
    }
    // Sends the owner's own frequency through again, so that a changed doppler pitch takes effect.
    // This happens for any listener count or speaker mode.
    SetFrequency(owner->m_frequency);

    const uint32_t mode = system->m_speakerMode;
    if (mode >= 2 && mode <= 7) {
        // P is how many speakers share the panning circle and R how many matrix rows are written.
        // Mode 5 pans over 5 but writes 6, because row 3, the LFE row, is not panned.
        static const int kPanned[] = {0, 0, 2, 4, 5, 5, 7, 5};
        static const int kRows[] = {0, 0, 2, 4, 5, 6, 8, 6};
        const int P = kPanned[mode], R = kRows[mode];
        float m[8][16] = {};
        // The LFE level comes straight from the owner's mix and takes no part in the 3D blend
        // below.
        const float lfe = system->m_speakers[3].active ? owner->m_mix[3] : 0.0f;
        for (int i = 0; i < columns; ++i)
            m[3][i] = lfe;
        const float L = owner->m_3dLevel;
        int orderCount = 0;
        // The speaker order is a list ended by null or by its full size.
        while (orderCount < kSndLibSpeakers && system->m_speakerOrder[orderCount])
            ++orderCount;
        if (L > 0.0f) {
            for (int i = 0; i < columns; ++i) {
                // No direction at all: the active speakers other than 3 share the sound equally.
                // With P = 5 each gets 1.414 / 5 = 0.283.
                if (xs[i] == 0.0f && zs[i] == 0.0f) {
                    for (int k : {0, 1, 2, 4, 5, 6, 7})
                        m[k][i] = system->m_speakers[k].active ? std::sqrt(2.0f) / float(P) : 0.0f;
                    continue;
                }
                const int32_t angle = (xs[i] == x && zs[i] == z)
                                          ? a
                                          : SndLibIntAtan2(int32_t(xs[i] * 256.0f), int32_t(zs[i] * 256.0f));
                if (orderCount == 0)
                    continue;
                if (orderCount == 1) {
                    m[system->m_speakerOrder[0]->index & 7][i] = 1.0f;
                    continue;
                }
                // Looks for the sector, between neighbours in the speaker order, that holds the
                // angle; this relies on the order being sorted by rising angle. The last sector
                // closes the circle by adding 360 to the first speaker's angle. With speakers at
                // -30 and 30, angle -90 is tried as 270 in the sector 30 to 330.
                for (int j = 1; j <= P; ++j) {
                    const SndLibSpeaker* sa = system->m_speakerOrder[j - 1];
                    const SndLibSpeaker* sb = j < orderCount ? system->m_speakerOrder[j] : nullptr;
                    if (!sa)
                        break;
                    const int32_t A = sa->angle;
                    const int32_t B = sb ? sb->angle : system->m_speakerOrder[0]->angle + 360;
                    if (!sb)
                        sb = system->m_speakerOrder[0];
                    if (A == B)
                        continue;
                    if (!((A <= angle && angle < B) || (A <= angle + 360 && angle + 360 < B)))
                        continue;
                    // The share of the way from A to B, split by square roots to keep the power
                    // constant. In the example above f = 240 / 300 = 0.8, so the speaker at 30
                    // gets 0.447 and the one at -30 gets 0.894.
                    const float f = float(angle < A ? angle - A + 360 : angle - A) / float(B - A);
                    m[sa->index & 7][i] = std::sqrt(1.0f - f);
                    m[sb->index & 7][i] = std::sqrt(f);
                    break;
                }
            }
        }
        // Row 3 is left out, as it already holds its final level.
        static const int kBlendRows[] = {0, 1, 2, 4, 5, 6, 7};
        if (n < 2) {
            // L is the 3D share: at 0.25 the result is a quarter 3D and three quarters of the
            // owner's 2D levels. At 1 the 2D side is not needed.
            if (L < 1.0f) {
                const float w = 1.0f - L;
                if (owner->m_speakerMode == 0) {
                    // A 2D pan of a mono source reaches only the front pair, so the other rows
                    // just lose their 2D share.
                    const float p = (owner->m_pan + 1.0f) * 0.5f;
                    m[0][0] = L * m[0][0] + w * std::sqrt(1.0f - p);
                    m[1][0] = L * m[1][0] + w * std::sqrt(p);
                    for (int k : {2, 4, 5, 6, 7})
                        m[k][0] *= L;
                } else if (owner->m_speakerMode == 1) {
                    for (int k : kBlendRows)
                        m[k][0] = L * m[k][0] + w * owner->m_mix[k];
                } else if (owner->m_speakerMode == 2 && owner->m_levels) {
                    // The owner's matrix has m_maxInputChannels columns per speaker row; a mono
                    // source reads column 0.
                    const int32_t inputs = system->m_maxInputChannels;
                    for (int k : kBlendRows)
                        m[k][0] = L * m[k][0] + w * owner->m_levels[k * inputs];
                }
            }
            // One channel fits in eight speaker levels, and SetSpeakerMix fits those to the
            // speaker mode itself. That is why the two-speaker fold for mode 7 appears only in the
            // other branch.
            const float mix[8] = {m[0][0], m[1][0], m[2][0], owner->m_mix[3], m[4][0], m[5][0], m[6][0], m[7][0]};
            this->SetSpeakerMix(mix);
        } else {
            if (L < 1.0f) {
                const float w = 1.0f - L;
                if (owner->m_speakerMode == 0 || owner->m_speakerMode == 1) {
                    float levels[8];
                    const uint32_t mask = m_sound ? m_sound->m_channelMask : 0;
                    if (owner->m_speakerMode == 1)
                        std::copy(owner->m_mix, owner->m_mix + 8, levels);
                    else
                        PanLevels(owner->m_pan, n, mask, levels);
                    // The eight 2D levels are first expanded to a matrix of speakers by inputs, so
                    // they can be blended cell by cell. A count of 0 means no matrix came back,
                    // and the 2D share is then silent.
                    float flat[kSndLibSpeakers * 16] = {};
                    int count = 0;
                    SndLibSpeakerLevelsToMatrix(levels, mode, columns, 0, flat, &count);
                    for (int k = 0; k < R; ++k)
                        if (k != 3)
                            for (int i = 0; i < columns; ++i)
                                m[k][i] = L * m[k][i] + w * (count ? flat[k * count + i] : 0.0f);
                } else if (owner->m_speakerMode == 2 && owner->m_levels) {
                    const int32_t inputs = system->m_maxInputChannels;
                    for (int k = 0; k < R; ++k)
                        if (k != 3)
                            for (int i = 0; i < columns && i < inputs; ++i)
                                m[k][i] = L * m[k][i] + w * owner->m_levels[k * inputs + i];
                }
            }
            // Mode 7 places the sound on five speakers and then folds the result to two. Each
            // input column is folded on its own; entry 0 is the first row and entry count the
            // second. The folded rows are cleared so nothing is heard twice.
            if (mode == 7) {
                for (int i = 0; i < columns; ++i) {
                    float levels[8];
                    for (int k = 0; k < 8; ++k)
                        levels[k] = m[k][i];
                    float two[kSndLibSpeakers * 16] = {};
                    int count = 0;
                    SndLibSpeakerLevelsToMatrix(levels, 7, 1, 0, two, &count);
                    m[0][i] = count ? two[0] : 0.0f;
                    m[1][i] = count ? two[count] : 0.0f;
                    for (int k : {2, 4, 5, 6, 7})
                        m[k][i] = 0.0f;
                }
            }
            for (int r = 0; r < R; ++r)
                SetSpeakerLevels(r, m[r], columns);
        }
    }
    // Must follow the direction step, since SetVolume reads m_sourceAngle. A silent channel is
    // still placed, just at volume 0.
    return SetVolume((owner->m_flags & kSndLibChannelSilent) ? 0.0f : owner->EffectiveVolume());
}

// ---- the software voice ---------------------------------------------------

int32_t SndLibSoftwareChannel::SourceChannels() const {
    return PlayedChannels(this);
}

SndLibResult SndLibSoftwareChannel::PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output,
                                             SndLibDsp* parentUnit) {
    if (SndLibResult r = SndLibRealChannel::PoolInit(index, system, output, parentUnit))
        return r;
    if (!system || !system->m_pluginFactory)
        return kSndLibErrUninitialised;
    SndLibDspDescription d = {};
    SndLibStrCopy(d.name, "SndLib Channel DSPHead Unit");
    d.version = kSndLibDspVersion;
    d.category = kSndLibDspEffect;
    d.reserved0 = kSndLibDspTypeCustom;
    // The factory is given the address of the head held in the voice. m_head is set only on
    // success, so methods that test it skip a head that was not built.
    SndLibDsp* head = &m_headObject;
    if (SndLibResult r = system->m_pluginFactory->CreateDsp(&d, &head))
        return r;
    m_head = head;
    m_head->m_system = system;
    m_head->m_flags |= kSndLibDspActive;
    // Without either flag there is no low-pass, and SetVolume applies direct occlusion as plain
    // gain instead.
    if (system->m_initFlags & (kSndLibInitOcclusionLowpass | kSndLibInitAngleLowpass)) {
        SndLibDsp* lowpass = nullptr;
        if (SndLibResult r = system->CreateDspByType(kSndLibDspTypeLowpassSimple, &lowpass))
            return r;
        m_lowpass = lowpass;
    }
    SndLibDspDescription t = SndLibDspWaveTableDescription();
    SndLibDsp* table = &m_tableObject;
    if (SndLibResult r = system->m_pluginFactory->CreateDsp(&t, &table))
        return r;
    m_table = &m_tableObject;
    m_table->m_channel = this;
    m_table->m_userData = this;
    m_table->m_flags |= kSndLibDspActive;
    m_table->SetFrequency(float(system->m_softwareRate));
    m_minFrequency = -m_maxFrequency;  // negative frequencies play backward
    return kSndLibOk;
}

// Run before a new chain is linked, so that ties from the previous source don't pile up. Results
// of the single steps are ignored.
SndLibResult SndLibSoftwareChannel::DisconnectChain() {
    ClearSends();
    if (m_head)
        m_head->DisconnectAll(true, false);
    if (m_lowpass)
        m_lowpass->DisconnectAll(true, false);
    if (m_table)
        m_table->DisconnectAll(false, true);
    return kSndLibOk;
}

// group head <- head (<- low-pass) <- source.
SndLibResult SndLibSoftwareChannel::ConnectChain(SndLibDsp* source) {
    SndLibChannelGroup* group = m_owner ? m_owner->m_group : nullptr;
    // The old tie is cut first so the head isn't attached twice. m_level is cleared before
    // AddInput, so a failure leaves no pointer to the cut link.
    if (group && group->m_input) {
        group->m_input->DisconnectFrom(m_head);
        m_level = nullptr;
        if (SndLibResult r = group->m_input->AddInput(m_head, &m_level))
            return r;
    }
    SndLibDsp* below = m_head;
    if (m_lowpass) {
        if (SndLibResult r = m_head->AddInput(m_lowpass, nullptr))
            return r;
        below = m_lowpass;
    }
    if (SndLibResult r = below->AddInput(source, nullptr))
        return r;
    // Picks the unit Start switches off for a voice that begins paused: the head itself under this
    // flag, otherwise the source below it.
    m_pauseUnit = (m_system->m_initFlags & kSndLibInitHeadFeedsReverb) ? m_head : source;
    return ConnectSends();
}

// Only the head's tie to its group moves; the units below it stay linked. With no target input
// m_level ends null, and later level changes skip the link.
SndLibResult SndLibSoftwareChannel::MoveGroup(SndLibChannelGroup* from, SndLibChannelGroup* to) {
    if (from == to || !m_head)
        return kSndLibOk;
    if (from && from->m_input)
        if (SndLibResult r = from->m_input->DisconnectFrom(m_head))
            return r;
    m_level = nullptr;
    if (!to || !to->m_input)
        return kSndLibOk;
    return to->m_input->AddInput(m_head, &m_level);
}

SndLibResult SndLibSoftwareChannel::Close() {
    // Stop comes first because it frees the resampler and lets go of a played unit, neither of
    // which is handled below.
    if (SndLibResult r = Stop(true, true))
        return r;
    // The head and the wavetable live inside the voice: only their ties go.
    if (m_table) {
        m_table->Release(false);
        m_table = nullptr;
    }
    if (m_head) {
        m_head->FreeHistory();
        m_head->Release(false);
        m_head = nullptr;
    }
    if (m_lowpass) {
        m_lowpass->Release(true);
        m_lowpass = nullptr;
    }
    m_pauseUnit = nullptr;
    m_level = nullptr;
    return kSndLibOk;
}

// Plays a unit through a resampler made for this use and freed again by Stop. The finished chain
// is head, optional low-pass, resampler, unit.
SndLibResult SndLibSoftwareChannel::SetupDsp(SndLibDsp* unit) {
    if (SndLibResult r = SndLibRealChannel::SetupDsp(unit))
        return r;
    if (!unit || !m_head)
        return kSndLibErrInvalidParam;
    SndLibDspDescription d = {};
    SndLibStrCopy(d.name, "SndLib Resampler Unit");
    d.version = kSndLibDspVersion;
    d.category = kSndLibDspResampler;
    // A unit that names no channel count gets the system's maximum input width.
    d.channels = unit->m_description.channels > 0 ? unit->m_description.channels : m_system->m_maxInputChannels;
    SndLibDsp* made = nullptr;
    if (SndLibResult r = m_system->m_pluginFactory->CreateDsp(&d, &made))
        return r;
    m_resampler = static_cast<SndLibDspResampler*>(made);
    m_resampler->m_userData = this;
    m_resampler->m_outputRate = m_system->m_softwareRate;
    m_dsp = unit;
    DisconnectChain();
    if (SndLibResult r = ConnectChain(m_resampler))
        return r;
    if (SndLibResult r = m_resampler->AddInput(unit, nullptr))
        return r;
    m_resampler->m_loopStart = m_loopStart;
    m_resampler->m_loopLength = m_loopLength;
    m_resampler->m_loopCount = m_loopCount;
    m_resampler->m_mode = m_mode;
    m_resampler->m_length = m_length;
    m_resampler->m_startClock = m_resampler->m_endClock = 0;
    // Both units stay off until Start, so a linked chain doesn't play while its levels are still
    // being set.
    m_head->m_flags &= ~uint32_t(kSndLibDspActive);
    m_resampler->m_flags &= ~uint32_t(kSndLibDspActive);
    return kSndLibOk;
}

SndLibResult SndLibSoftwareChannel::SetupSound(SndLibSound* sound) {
    if (SndLibResult r = SndLibPlacedChannel::SetupSound(sound))
        return r;
    // A coded sound is refused, but the old chain is cut first, so the voice is not left tied to
    // its previous source.
    if (sound && (sound->m_mode & kSndLibModeCoded)) {
        DisconnectChain();
        // The system lends no codec unit for any format.
        return kSndLibErrFormat;
    }
    if (!m_table || !m_head)
        return kSndLibErrInternal;
    DisconnectChain();
    if (SndLibResult r = ConnectChain(m_table))
        return r;
    // A null sound is accepted: the voice keeps its loop points and the table is linked with
    // nothing to read.
    if (sound) {
        m_loopStart = sound->m_loopStart;
        m_loopLength = sound->m_loopLength;
    }
    // Rewinds the table for reuse. If m_ended stayed set, IsPlaying would report the new sound as
    // finished at once.
    m_table->m_position = 0;
    m_table->m_fraction = 0;
    m_table->m_direction = 0;
    m_table->m_ended = false;
    m_sentenceIndex = 0;
    m_table->m_channel = this;
    m_table->m_sound = sound;
    m_head->m_flags &= ~uint32_t(kSndLibDspActive);
    m_table->m_flags &= ~uint32_t(kSndLibDspActive);
    return kSndLibOk;
}

SndLibResult SndLibSoftwareChannel::Start() {
    for (SndLibDsp* u : {static_cast<SndLibDsp*>(m_table), static_cast<SndLibDsp*>(m_resampler), m_lowpass, m_head})
        if (u)
            u->m_flags |= kSndLibDspActive;
    // Runs after the units are switched on, so a voice paused before its start stays held at the
    // pause unit.
    if (m_voiceFlags & kSndLibVoicePaused) {
        if (m_pauseUnit)
            m_pauseUnit->m_flags &= ~uint32_t(kSndLibDspActive);
    }
    return kSndLibOk;
}

// Both arguments are ignored. The resampler belongs to the voice and is released, while a played
// unit is only untied and forgotten.
SndLibResult SndLibSoftwareChannel::Stop(bool, bool) {
    ClearSends();
    if (m_head) {
        m_head->m_flags &= ~uint32_t(kSndLibDspActive);
        m_head->DisconnectAll(false, true);
        m_level = nullptr;
    }
    if (m_resampler) {
        m_resampler->Release(true);
        m_resampler = nullptr;
    }
    if (m_table) {
        m_table->m_flags &= ~uint32_t(kSndLibDspActive);
        m_table->DisconnectAll(false, true);
    }
    if (m_dsp) {
        m_dsp->DisconnectAll(false, true);
        m_dsp = nullptr;
    }
    return StopSecond(true);
}

SndLibResult SndLibSoftwareChannel::SetPaused(bool paused) {
    // The head and the pause unit may be the same; setting the flag twice does no harm.
    for (SndLibDsp* u : {m_head, m_pauseUnit}) {
        if (!u)
            continue;
        u->m_flags = paused ? u->m_flags & ~uint32_t(kSndLibDspActive) : u->m_flags | kSndLibDspActive;
    }
    return SndLibRealChannel::SetPaused(paused);
}

SndLibResult SndLibSoftwareChannel::SetVolume(float x) {
    // Only a voice with source index 0 carries the levels; others report success and change
    // nothing. The setters for mix, speaker levels, position and occlusion do the same.
    if (m_sourceIndex != 0)
        return kSndLibOk;
    // Kept without the gains below, so Set3dOcclusion can apply it again when there is no owner.
    m_volumeGiven = x;
    const SndLibChannel* owner = m_owner;
    // The owner's volume comes with its group's and the fade's share.
    float level = x;
    float L = 1.0f;
    if (owner) {
        L = owner->m_3dLevel;
        // Distance and cone count only by the 3D share. With L = 0.5 and a distance volume of 0.2
        // the factor is 0.5 + 0.1 = 0.6.
        level *= owner->m_reverbDirect * (1.0f - L + L * owner->m_3d.distanceVolume) *
                 (1.0f - L + L * owner->m_3d.coneVolume);
    }
    if (m_sound && m_sound->m_soundGroup)
        level *= m_sound->m_soundGroup->m_volume;
    const SndLibChannelGroup* group = owner ? owner->m_group : nullptr;
    (void)group;  // groups keep no direct level yet: 1
    const float c = 1.0f - m_directOcclusion;
    if (m_lowpass) {
        float cutoff = 22050.0f;
        if (m_system->m_initFlags & kSndLibInitAngleLowpass) {
            // The system's angles are full cone widths, so they are halved to compare with the
            // angle off the axis. With inside 180, outside 360 and minimum 2050, an angle of 135
            // is halfway between 90 and 180 and gives 12050 Hz. The division is reached only when
            // g lies between the two, so it can't be by zero.
            const float g = m_sourceAngle > 180.0f ? 360.0f - m_sourceAngle : m_sourceAngle;
            const float in = m_system->m_angleInside * 0.5f;
            const float out = m_system->m_angleOutside * 0.5f;
            const float minimum = m_system->m_angleMinCutoff;
            if (g > in)
                cutoff = g >= out ? minimum : minimum + (1.0f - (g - in) / (out - in)) * (22050.0f - minimum);
        }
        // A purely 2D sound comes out at 22050 whatever its angle, which leaves the filter open.
        cutoff = L * cutoff + (1.0f - L) * 22050.0f;
        // The filter is bypassed when neither angle nor occlusion asks for it. Otherwise the lower
        // of the two cutoffs wins; an occlusion of 0.5 gives 0.25 * 22050 = 5512.5 Hz.
        if (c >= 1.0f && cutoff >= 22050.0f) {
            m_lowpass->m_flags |= kSndLibDspBypass;
        } else {
            m_lowpass->m_flags &= ~uint32_t(kSndLibDspBypass);
            m_lowpass->SetParameter(0, std::min(cutoff, c * c * 22050.0f));
        }
    } else {
        level *= c;
    }
    if (m_level)
        m_level->SetVolume(level);
    // The sends receive the volume as given, before the direct path's gains.
    RefreshSends(x);
    return kSndLibOk;
}

// Applies doppler by the 3D share, then the group's pitch, and clamps last so the source stays
// within the voice's limits. 44100 with L = 1, doppler 1.1 and pitch 2 asks for 97020. A resampler
// takes precedence over the table.
SndLibResult SndLibSoftwareChannel::SetFrequency(float f) {
    const SndLibChannel* owner = m_owner;
    if (owner) {
        const float L = owner->m_3dLevel;
        f *= 1.0f - L + L * owner->m_3d.dopplerPitch;
        if (owner->m_group)
            f *= owner->m_group->m_effectivePitch;
    }
    f = std::clamp(f, m_minFrequency, m_maxFrequency);
    if (m_resampler)
        return m_resampler->SetFrequency(f);
    if (m_table)
        return m_table->SetFrequency(f);
    return kSndLibOk;
}

SndLibResult SndLibSoftwareChannel::SetPan(float pan, float) {
    const int32_t n = SourceChannels();
    if (n <= 0)
        return kSndLibErrInvalidHandle;
    float levels[8];
    PanLevels(pan, n, m_sound ? m_sound->m_channelMask : 0, levels);
    return SetSpeakerMix(levels);
}

// SetupDsp zeroes the resampler's clocks, so a start or end time for a unit has to be set after
// it.
SndLibResult SndLibSoftwareChannel::SetDspClocks(uint64_t start, uint64_t end) {
    if (m_table) {
        m_table->m_startClock = start;
        m_table->m_endClock = end;
    }
    if (m_resampler) {
        m_resampler->m_startClock = start;
        m_resampler->m_endClock = end;
    }
    return kSndLibOk;
}

SndLibResult SndLibSoftwareChannel::SetSpeakerMix(const float* levels) {
    if (m_sourceIndex != 0 || !levels)
        return kSndLibOk;
    const int32_t n = std::clamp(SourceChannels(), 1, 16);
    float matrix[kSndLibMaxLevelRows * 16] = {};
    int count = 0;
    SndLibSpeakerLevelsToMatrix(levels, m_system->m_speakerMode, n, LayoutKind(n, m_sound ? m_sound->m_channelMask : 0),
                                matrix, &count);
    // The owner's input mix scales whole columns, so one input channel changes equally in all
    // speakers.
    if (m_owner && count > 0)
        for (int r = 0; r < kSndLibMaxLevelRows; ++r)
            for (int i = 0; i < count; ++i)
                matrix[r * count + i] *= m_owner->m_inputMix[i];
    return m_level ? m_level->SetLevels(matrix, count) : kSndLibOk;
}

SndLibResult SndLibSoftwareChannel::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) {
    if (m_sourceIndex != 0 || !m_level)
        return kSndLibOk;
    if (speaker < 0 || speaker >= kSndLibMaxLevelRows || count < 0 || count > 16 || (count && !levels))
        return kSndLibErrInvalidParam;
    // The link takes only a whole matrix, so it is read, one speaker's row is replaced, and it is
    // written back. Columns past count become 0, not their old value.
    const int columns = m_level->m_columns;
    float matrix[kSndLibMaxLevelRows * 16] = {};
    if (SndLibResult r = m_level->GetLevels(matrix, columns))
        return r;
    for (int i = 0; i < columns; ++i)
        matrix[speaker * columns + i] = i < count ? levels[i] * (m_owner ? m_owner->m_inputMix[i] : 1.0f) : 0.0f;
    return m_level->SetLevels(matrix, columns);
}

SndLibResult SndLibSoftwareChannel::SetPosition(uint32_t position, uint32_t unit) {
    if (m_sourceIndex != 0)
        return kSndLibOk;
    if (unit != kSndLibTimeMs && unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes)
        return kSndLibErrFormat;
    uint64_t samples = position;
    if (m_sound) {
        if (unit == kSndLibTimeMs) {
            // 500 ms of a 44100 Hz sound becomes sample 22050.
            samples = uint64_t(double(position) * double(m_sound->m_defaultFrequency) * 0.001);
        } else if (unit == kSndLibTimePcmBytes) {
            uint32_t s = 0;
            if (SndLibResult r = SndLibBytesToSamples(position, &s, m_sound->m_channels, m_sound->m_format))
                return r;
            samples = s;
        }
        // Without a loop the last valid sample is the sound's last; with one it is the loop's
        // last, as play never goes past it. A zero length would wrap this limit to a huge number,
        // which is why it is tested separately below.
        const uint64_t limit = (m_mode & kSndLibModeLoopOff) || !(m_mode & (kSndLibModeLoopNormal | kSndLibModeLoopBidi))
                                   ? uint64_t(m_sound->m_length) - 1
                                   : uint64_t(m_loopStart) + m_loopLength - 1;
        if (m_sound->m_length == 0 || samples > limit)
            return kSndLibErrInvalidParam;
    } else if (m_resampler) {
        // A unit has no rate or length of its own here, so time is counted at the resampler's
        // output rate and no upper limit is checked.
        if (unit == kSndLibTimeMs)
            samples = uint64_t(double(position) * double(m_resampler->m_outputRate) * 0.001);
        else if (unit == kSndLibTimePcmBytes)
            samples = m_resampler->FrameBytes() ? position / m_resampler->FrameBytes() : 0;
    }
    SndLibDsp* source = m_sound && m_table ? static_cast<SndLibDsp*>(m_table)
                        : m_resampler      ? static_cast<SndLibDsp*>(m_resampler)
                                           : m_head;
    if (!source)
        return kSndLibOk;
    return source->SetPosition(uint32_t(samples), false);
}

SndLibResult SndLibSoftwareChannel::GetPosition(uint32_t* position, uint32_t unit) {
    if (!position)
        return kSndLibErrInvalidParam;
    unit &= ~uint32_t(kSndLibTimeIgnoredBit);
    if (!m_sound && m_resampler) {
        // The position is fixed point with the whole frames in the upper 32 bits. The conversion
        // to milliseconds multiplies in 64 bits, since p * 1000 passes 32 bits after about 97
        // seconds at 44100 Hz.
        const uint32_t p = uint32_t(m_resampler->m_sourcePosition >> 32);
        *position = 0;
        if (unit == kSndLibTimePcm)
            *position = p;
        else if (unit == kSndLibTimePcmBytes)
            *position = p * m_resampler->FrameBytes();
        else if (unit == kSndLibTimeMs)
            *position = m_resampler->m_outputRate > 0 ? uint32_t(uint64_t(p) * 1000 / uint64_t(m_resampler->m_outputRate)) : 0;
        else
            return kSndLibErrFormat;
        return kSndLibOk;
    }
    // Refreshes the voice's own position from the table before the base class is asked to report
    // it.
    if (m_table)
        m_position = m_table->m_position;
    if (m_sound && m_sound->m_sentence && m_sentenceIndex >= 0 && m_sentenceIndex < m_sound->m_sentenceCount) {
        if (unit == kSndLibTimeSentence) {
            *position = uint32_t(m_sentenceIndex);
            return kSndLibOk;
        }
        if (unit == kSndLibTimeSentenceSubsound) {
            *position = uint32_t(m_sound->m_sentence[m_sentenceIndex].index);
            return kSndLibOk;
        }
    }
    return SndLibRealChannel::GetPosition(position, unit);
}

// The second value is ignored. The volume is sent through again because SetVolume is where
// occlusion becomes a cutoff or a gain.
SndLibResult SndLibSoftwareChannel::Set3dOcclusion(float direct, float) {
    if (m_sourceIndex != 0)
        return kSndLibOk;
    m_directOcclusion = direct;
    return SetVolume(m_owner ? m_owner->EffectiveVolume() : m_volumeGiven);
}

// Also updates the voice: when the source has ended, the playing and ahead flags are cleared. A
// negative end position means the resampler has not met its end.
SndLibResult SndLibSoftwareChannel::IsPlaying(bool* playing) {
    if (!playing)
        return kSndLibErrInvalidParam;
    bool on = false;
    if (!(m_voiceFlags & kSndLibVoiceStopped)) {
        if (m_resampler && m_dsp)
            on = m_resampler->m_endPosition < 0;
        else if (m_table && m_sound)
            on = !m_table->m_ended;
    }
    if (!on)
        m_voiceFlags &= uint8_t(~(kSndLibVoicePlaying | kSndLibVoiceAhead));
    *playing = on;
    return kSndLibOk;
}

SndLibResult SndLibSoftwareChannel::GetSpectrum(float* values, int32_t count, int32_t channelOffset, int32_t window) {
    if (!m_head)
        return kSndLibErrUnitMissing;
    if (!values || count <= 0 || channelOffset < 0 || channelOffset >= SourceChannels())
        return kSndLibErrInvalidParam;
    // The transform needs twice as many samples as values returned, and a power of two, so count
    // may be 64, 128 and so on up to 8192. Doubling in 64 bits avoids overflow for a huge count.
    const int64_t n = 2 * int64_t(count);
    if (n < 128 || n > 16384 || (n & (n - 1)))
        return kSndLibErrInvalidParam;
    // History is recorded only once somebody asks for it, so the first call starts it.
    if (!m_head->m_history)
        if (SndLibResult r = m_head->StartHistory(kSpectrumHistory))
            return r;
    float* history = nullptr;
    uint32_t write = 0, length = 0;
    m_head->GetHistory(&history, &write, &length);
    if (!history || length < uint64_t(n))
        return kSndLibErrInvalidParam;
    return SndLibFftChannelSpectrum(history, write, length, values, count, channelOffset, HistoryChannels(), window);
}

SndLibResult SndLibSoftwareChannel::GetWaveData(float* values, int32_t count, int32_t channelOffset) {
    if (!m_head)
        return kSndLibErrUnitMissing;
    if (!m_head->m_history)
        if (SndLibResult r = m_head->StartHistory(kSpectrumHistory))
            return r;
    float* history = nullptr;
    uint32_t write = 0, length = 0;
    m_head->GetHistory(&history, &write, &length);
    const int32_t channels = HistoryChannels();
    if (!values || count < 0 || channelOffset < 0 || channelOffset >= SourceChannels() || channelOffset >= channels ||
        uint64_t(count) > length || !history)
        return kSndLibErrInvalidParam;
    // Starts count frames before the write position; adding length first keeps the unsigned sum
    // from going below zero. With length 16384, write 100 and count 256 it starts at 16228, reads
    // 156 frames to the end and 100 more from 0.
    uint32_t at = (write + length - uint32_t(count)) % length;
    for (int32_t i = 0; i < count; ++i) {
        values[i] = history[size_t(at) * size_t(channels) + size_t(channelOffset)];
        at = at + 1 == length ? 0 : at + 1;
    }
    return kSndLibOk;
}

// The head keeps frames as wide as what it last put out.
int32_t SndLibSoftwareChannel::HistoryChannels() const {
    // Callers must have checked m_head. The width is limited to the channels that fit the mix
    // buffer for one block: 16384 floats with blocks of 1024 leave room for 16. Before the head
    // has put anything out, the source's width stands in.
    const uint32_t block = m_system->m_dspBufferLength ? m_system->m_dspBufferLength : 1;
    const int32_t room = int32_t(SndLibSystemMixBufferFloats(m_system) / block);
    const int32_t wide = m_head->m_lastOutputChannels > 0 ? m_head->m_lastOutputChannels : SourceChannels();
    return std::clamp(wide, 1, std::max(room, 1));
}

// Gives null before PoolInit has built the head and after Close.
SndLibResult SndLibSoftwareChannel::GetDspHead(SndLibDsp** unit) {
    if (!unit)
        return kSndLibErrInvalidParam;
    *unit = m_head;
    return kSndLibOk;
}

// Size and constructor together let voices be built in memory supplied by the caller, who needs to
// know only the base type.
const SndLibChannelKind kSndLibSoftwareChannelKind = {
    sizeof(SndLibSoftwareChannel),
    [](void* memory) -> SndLibPoolChannel* { return new (memory) SndLibSoftwareChannel(); }};
