/*
 * Plays one channel through a group of mono OpenAL sources, one per played channel as far as
 * sources are free. A setup call hangs a wave table (for a sound) or a resampler (for a unit)
 * below the head unit and claims sources; Start then places them, and repeated UpdateSources calls
 * pull blocks from the head, split them by channel and queue them. Volume, pitch, pan and 3D place
 * are set on the sources, not mixed into the samples. Occlusion and reverb go through the EAX
 * property sets when a version is present. Stop gives the sources back and must precede the
 * freeing of the buffers.
 */
#include "Sound/Engine/win32/SndLibOpenAlChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibChannelGroup.h"
#include "Sound/Engine/src/SndLibDspEffects.h"
#include "Sound/Engine/src/SndLibDspResampler.h"
#include "Sound/Engine/src/SndLibFft.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibOutput.h"
#include "Sound/Engine/src/SndLibPluginFactory.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibString.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibDspSoundCard.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"
#include "Sound/Engine/win32/SndLibOutputOpenAl.h"

namespace {

// Both source units produce this rate and the queued buffers are labelled with it, so a source
// pitch of 1 plays a sound at its own default rate.
constexpr int32_t kRate = 44100;
// Equals the longest window GetSpectrum accepts, so one history serves whichever size is asked
// for.
constexpr uint32_t kSpectrumHistory = 16384;

constexpr PlatAlGuid kEax5Source = SndLibAlGuid("{5EDF82F0-24A7-4F38-8E64-2F09CA05DEE1}");
constexpr PlatAlGuid kEax4Source = SndLibAlGuid("{1B86B823-22DF-4EAE-8B3C-1278CE544227}");
constexpr PlatAlGuid kEax3Buffer = SndLibAlGuid("{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}");
constexpr PlatAlGuid kEax2Buffer = SndLibAlGuid("{0306A6A7-B224-11D2-99E5-0000E8D8C722}");
// The order matters: entry i belongs to instance bit 8 << i, both when SlotsOf picks slots and
// when GetReverbProperties turns them back into bits.
constexpr PlatAlGuid kEax5Slots[4] = {SndLibAlGuid("{91F9590F-C388-407A-84B0-1BAE0EF71ABC}"),
                                      SndLibAlGuid("{8F5F7ACA-9608-4965-8137-8213C7B9D9DE}"),
                                      SndLibAlGuid("{3C0F5252-9834-46F0-A1D8-5B95C4A00A30}"),
                                      SndLibAlGuid("{E2EB0EAA-E806-45E7-9F86-06C1571A6FA3}")};
constexpr PlatAlGuid kEax4Slots[3] = {SndLibAlGuid("{C4D79F1E-F1AC-436B-A81D-A738E7045469}"),
                                      SndLibAlGuid("{1D433B88-F0F6-4637-919F-60E7E06B5EDD}"),
                                      SndLibAlGuid("{EFFF08EA-C7D8-44AB-93AD-6DBD5F910064}")};

// Property that carries the whole source record in one call: 76 bytes for 5.0, 72 for 4.0 and 3.0,
// and 52 (13 words) for 2.0.
constexpr uint32_t kEaxSourceAll = 1;
constexpr uint32_t kEaxSourceFlags = 22;
constexpr uint32_t kEaxSourceSlots = 27;
constexpr uint32_t kEaxSourceSpeakers = 29;
// Bit in the source's own flags word, switched by the channel's 3D level. The reverb properties
// use the same value as an instance bit, so the two flag words must not be copied into each other
// whole.
constexpr uint32_t kEaxFlag3dLevel = 0x20;

struct Vec {
    float x, y, z;
};

// Speaker placement of a 2D sound's sources, by its channel count.
constexpr Vec kLayout8[8] = {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}, {0, 0, -1}, {0, 0, 0},
                             {-0.5f, 0, 0.866f},  {0.5f, 0, 0.866f},  {-1, 0, 0}, {1, 0, 0}};
// Four channels need a table of their own: in kLayout8 the entries 2 and 3 are the centre and the
// listener's own place, not the back pair.
constexpr Vec kLayout4[4] = {{-0.5f, 0, -0.866f}, {0.5f, 0, -0.866f}, {-0.5f, 0, 0.866f}, {0.5f, 0, 0.866f}};

// Any other channel count, mono included, and any index past the count lands on the listener
// itself, which for a listener-relative source means no direction.
Vec LayoutOf(int32_t channels, int32_t i) {
    if (channels == 2 && i < 2)
        return kLayout8[i];
    if (channels == 4 && i < 4)
        return kLayout4[i];
    if (channels == 6 && i < 6)
        return kLayout8[i];
    if (channels == 8 && i < 8)
        return kLayout8[i];
    return {0, 0, 0};
}

// Gives the share of the spread angle by which channel i is turned; negative shares belong to the
// left side. With a spread of 90 degrees the two stereo channels end up 45 degrees to either side.
float SpreadOf(int32_t channels, int32_t i) {
    static constexpr float k2[] = {-0.5f, 0.5f};
    static constexpr float k6[] = {-0.25f, 0.25f, 0, 0, -0.5f, 0.5f};
    static constexpr float k8[] = {-0.17f, 0.17f, 0, 0, -0.5f, 0.5f, -0.33f, 0.33f};
    // With four channels the front pair is spread like stereo, while the back pair falls through
    // to 0 and keeps the sound's own position.
    if ((channels == 2 || channels == 4) && i < 2)
        return k2[i];
    if (channels == 6 && i < 6)
        return k6[i];
    if (channels == 8 && i < 8)
        return k8[i];
    return 0.0f;
}

// Sources a speaker mode asks for.
int32_t WantedSources(uint32_t speakerMode) {
    switch (speakerMode) {
    case 1: return 1;
    case 3: return 4;
    case 5: return 6;
    case 6: return 8;
    default: return 2;
    }
}

// Rotates `p` about the axis `a` through `origin` by `angle` radians.
Vec Rotate(Vec p, Vec origin, Vec a, float angle) {
    // An axis without length gives no direction to turn about, so the point comes back unchanged
    // instead of being divided by zero.
    const float n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (n == 0.0f)
        return p;
    a = {a.x / n, a.y / n, a.z / n};
    const Vec v{p.x - origin.x, p.y - origin.y, p.z - origin.z};
    const float c = std::cos(angle), s = std::sin(angle);
    const float d = a.x * v.x + a.y * v.y + a.z * v.z;
    const Vec cross{a.y * v.z - a.z * v.y, a.z * v.x - a.x * v.z, a.x * v.y - a.y * v.x};
    // Rodrigues' formula: the part along the axis is kept and the rest turns. About the axis (0,
    // 1, 0) a quarter turn takes the offset (0, 0, -1) to (-1, 0, 0), so positive angles turn from
    // ahead to the left.
    return {origin.x + v.x * c + cross.x * s + a.x * d * (1 - c),
            origin.y + v.y * c + cross.y * s + a.y * d * (1 - c),
            origin.z + v.z * c + cross.z * s + a.z * d * (1 - c)};
}

// The source defaults of the reverb extension: the channel record's words
// at their neutral values (and, for 5.0, the final factor).
struct SourceDefaults {
    SndLibReverbChannelProperties p;
    float macro;
};
// The record is handed to the driver as raw bytes. The float must follow directly after the 72
// bytes of the channel record, so that sending 72 bytes leaves it out and sending 76 includes it.
static_assert(sizeof(SourceDefaults) == 76);

// Whatever is not set here stays 0, which for the levels in hundredths of a decibel means full
// level, not silence.
SourceDefaults Defaults() {
    SourceDefaults d{};
    d.p.occlusionLfRatio = 0.25f;
    d.p.occlusionRoomRatio = 1.5f;
    d.p.occlusionDirectRatio = 1.0f;
    d.p.exclusionLfRatio = 1.0f;
    d.p.dopplerFactor = 1.0f;
    d.p.airAbsorptionFactor = 1.0f;
    d.p.flags = 7;
    d.macro = 1.0f;
    return d;
}

// Sent as 64 bytes (four entries) for 5.0 and as 32 bytes (the first two) for 4.0. Entries that
// are not picked stay zeroed.
struct SlotList {
    PlatAlGuid slots[4];
};

}  // namespace

// Linear level to hundredths of a decibel: 1.0 gives 0, 0.5 gives -602. The floor of 0.00001 gives
// -10000 and keeps a level of 0 from becoming minus infinity, which has no integer value.
int32_t SndLibAlMillibels(float level) {
    return int32_t(2000.0f * std::log10(std::max(level, 0.00001f)));
}

bool SndLibOpenAlChannel::Is3d() const {
    return (m_mode & kSndLibModeThreeD) != 0;
}

// A sound takes precedence over a unit; with neither the answer is 0. The source count, the 2D
// placement and the 3D spread all depend on this number.
int32_t SndLibOpenAlChannel::PlayedChannels() const {
    if (m_sound)
        return m_sound->m_channels;
    if (m_dsp)
        return m_dsp->m_description.channels;
    return 0;
}

SndLibResult SndLibOpenAlChannel::PoolInit(int32_t index, SndLibSystem* system, SndLibOutput* output,
                                           SndLibDsp* parentUnit) {
    if (SndLibResult r = SndLibRealChannel::PoolInit(index, system, output, parentUnit))
        return r;
    // The OpenAL state must be in place before this call, because the block length that sizes the
    // buffers is read from it.
    if (!system || !system->m_pluginFactory || !m_al)
        return kSndLibErrUninitialised;
    SndLibDspDescription d = {};
    SndLibStrCopy(d.name, "SndLib Channel DSPHead Unit");
    d.version = kSndLibDspVersion;
    d.category = kSndLibDspEffect;
    d.reserved0 = kSndLibDspTypeCustom;
    // The head and the wave table are built in the channel's own member objects. Close therefore
    // releases them with false, but the low-pass and the resampler, which the channel gets as
    // pointers, with true.
    SndLibDsp* head = &m_headObject;
    if (SndLibResult r = system->m_pluginFactory->CreateDsp(&d, &head))
        return r;
    m_head = head;
    m_head->m_system = system;
    // The low-pass is made only when the system was started with one of these flags. Without it
    // m_lowpass stays null and Connect joins the source directly to the head.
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
    m_table->m_outputRate = kRate;
    m_table->SetFrequency(float(kRate));
    // The upper bound of 2^24 frames keeps later sizes in range: frames * 2 is passed to OpenAL as
    // a 32-bit signed byte count.
    const uint64_t frames = m_al->blockLength;
    if (frames == 0 || frames > (uint64_t(1) << 24))
        return kSndLibErrInvalidParam;
    m_block16 = static_cast<int16_t*>(SndLibMemAllocZero(size_t(frames * 2), __FILE__, __LINE__));
    m_blockFloat = static_cast<float*>(SndLibMemAllocZero(size_t(frames * 4), __FILE__, __LINE__));
    // The head may put out as many channels as the mixer's widest buffer.
    const uint64_t floats = std::max<uint64_t>(frames * kSndLibAlChannelSources, SndLibSystemMixBufferFloats(system));
    // A size beyond the allocator's limit is not attempted; the null pointer then ends in the same
    // memory error as a failed allocation. What was made before stays in the members, where Close
    // finds it.
    m_read = floats <= kSndLibMemMaxSize / 4
                 ? static_cast<float*>(SndLibMemAllocZero(size_t(floats * 4), __FILE__, __LINE__))
                 : nullptr;
    if (!m_block16 || !m_blockFloat || !m_read)
        return kSndLibErrMemory;
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::Close() {
    // Stopping first returns the sources and takes the units apart before the buffers and units
    // they work with are freed.
    Stop(true, true);
    SndLibMemFree(m_block16, __FILE__, __LINE__);
    SndLibMemFree(m_blockFloat, __FILE__, __LINE__);
    SndLibMemFree(m_read, __FILE__, __LINE__);
    m_read = nullptr;
    m_block16 = nullptr;
    m_blockFloat = nullptr;
    if (m_table) {
        m_table->Release(false);
        m_table = nullptr;
    }
    if (m_head) {
        // The history exists only if GetSpectrum or GetWaveData was called; it belongs to the head
        // and has to go before the head is released.
        m_head->FreeHistory();
        m_head->Release(false);
        m_head = nullptr;
    }
    if (m_lowpass) {
        m_lowpass->Release(true);
        m_lowpass = nullptr;
    }
    if (m_resampler) {
        m_resampler->Release(true);
        m_resampler = nullptr;
    }
    return kSndLibOk;
}

// head (<- low-pass) <- source; the head feeds no one: the update pulls it.
SndLibResult SndLibOpenAlChannel::Connect(SndLibDsp* source) {
    if (!m_head)
        return kSndLibErrInternal;
    // Old inputs are dropped first. Otherwise a second setup would add its source beside the
    // earlier one and the head would mix both.
    m_head->DisconnectAll(true, false);
    if (m_lowpass)
        m_lowpass->DisconnectAll(true, false);
    SndLibDsp* below = m_head;
    if (m_lowpass) {
        if (SndLibResult r = m_head->AddInput(m_lowpass, nullptr))
            return r;
        below = m_lowpass;
    }
    return below->AddInput(source, nullptr);
}

SndLibResult SndLibOpenAlChannel::AcquireSources() {
    if (!m_al || !m_al->sources)
        return kSndLibErrUninitialised;
    // The smallest of three limits: what the speaker mode asks for, the played channels (at least
    // 1), and the room in m_sources less one. A stereo sound in speaker mode 5 takes 2 sources
    // although the mode asks for 6.
    const int32_t wanted =
        std::min({WantedSources(m_system->m_speakerMode), std::max(PlayedChannels(), 1), kSndLibAlChannelSources - 1});
    // A second setup without a stop gives the first one's sources back.
    for (int32_t i = 0; i < m_sourceCount; ++i) {
        m_sources[i]->inUse = false;
        m_sources[i] = nullptr;
    }
    m_sourceCount = 0;
    // Finding fewer free sources than wanted is not an error. The channel goes on with what it
    // got, and with none UpdateSources returns at once.
    for (int32_t i = 0; i < m_al->sourceCount && m_sourceCount < wanted; ++i) {
        SndLibAlSource& s = m_al->sources[i];
        if (s.inUse)
            continue;
        s.inUse = true;
        m_sources[m_sourceCount++] = &s;
    }
    // Stop does not undo extension settings, so a source may still carry its last user's occlusion
    // and slots; they are put back to the defaults here.
    return ResetSourceEffects();
}

SndLibResult SndLibOpenAlChannel::SetupDsp(SndLibDsp* unit) {
    // Builds the chain unit, resampler, optional low-pass, head. The resampler is made anew for
    // each setup and destroyed by Stop, and its presence tells the position, loop and mode methods
    // that a unit is playing.
    if (!m_al)
        return kSndLibErrUninitialised;
    if (SndLibResult r = SndLibRealChannel::SetupDsp(unit))
        return r;
    if (!unit || !m_head)
        return kSndLibErrInvalidParam;
    SndLibDspDescription d = {};
    SndLibStrCopy(d.name, "SndLib Resampler Unit");
    d.version = kSndLibDspVersion;
    d.category = kSndLibDspResampler;
    // A unit that does not fix its channel count gets a resampler as wide as the system's maximum
    // input.
    d.channels = unit->m_description.channels > 0 ? unit->m_description.channels : m_system->m_maxInputChannels;
    SndLibDsp* made = nullptr;
    if (SndLibResult r = m_system->m_pluginFactory->CreateDsp(&d, &made))
        return r;
    m_resampler = static_cast<SndLibDspResampler*>(made);
    m_resampler->m_userData = this;
    m_resampler->m_outputRate = kRate;
    m_dsp = unit;
    if (SndLibResult r = Connect(m_resampler))
        return r;
    if (SndLibResult r = m_resampler->AddInput(unit, nullptr))
        return r;
    // The resampler works from its own copies of the loop and mode values. Later changes have to
    // be passed on as well, which SetLoopPoints, SetLoopCount and SetMode do.
    m_resampler->m_loopStart = m_loopStart;
    m_resampler->m_loopLength = m_loopLength;
    m_resampler->m_loopCount = m_loopCount;
    m_resampler->m_mode = m_mode;
    m_resampler->m_length = m_length;
    // The unit's rate becomes the sources' 44100 Hz; the pitch does the rest.
    m_resampler->SetFrequency(unit->m_defaultFrequency);
    return AcquireSources();
}

SndLibResult SndLibOpenAlChannel::SetupSound(SndLibSound* sound) {
    // The wave table is a member reused by one sound after another, so its reading state is reset
    // in full here before sources are claimed.
    if (!m_al)
        return kSndLibErrUninitialised;
    if (SndLibResult r = SndLibRealChannel::SetupSound(sound))
        return r;
    if (sound && (sound->m_mode & kSndLibModeCoded))
        return kSndLibErrFormat;  // the system lends no codec unit for any format
    if (!m_table || !m_head)
        return kSndLibErrInternal;
    if (SndLibResult r = Connect(m_table))
        return r;
    if (sound) {
        m_loopStart = sound->m_loopStart;
        m_loopLength = sound->m_loopLength;
    }
    // Without these resets a new sound would begin at the position and in the ended state the
    // previous one left behind.
    m_table->m_position = 0;
    m_table->m_fraction = 0;
    m_table->m_direction = 0;
    m_table->m_ended = false;
    m_table->m_channel = this;
    m_table->m_sound = sound;
    m_sentenceIndex = 0;
    // The sound's rate becomes the sources' 44100 Hz; the pitch does the rest.
    m_table->SetFrequency(sound && sound->m_defaultFrequency > 0.0f ? sound->m_defaultFrequency : float(kRate));
    return AcquireSources();
}

SndLibResult SndLibOpenAlChannel::Start() {
    if (!m_al)
        return kSndLibErrUninitialised;
    const PlatAlTable& al = m_al->al;
    // Makes the next UpdateSources fill the full set of blocks from the sources' own buffers and
    // start playback; nothing is heard from Start alone.
    m_firstFill = true;
    const int32_t n = PlayedChannels();
    for (int32_t i = 0; i < m_sourceCount; ++i) {
        const uint32_t id = m_sources[i]->id;
        if (Is3d()) {
            // A 3D source uses world coordinates; its place comes from Set3dAttributes, not from
            // here.
            al.sourcei(id, kPlatAlSourceRelative, 0);
        } else {
            // A 2D source is placed relative to the listener, so listener movement does not shift
            // it. The speaker places lie one unit out, which equals the reference distance set
            // here, except those at the listener itself.
            al.sourcei(id, kPlatAlSourceRelative, 1);
            al.sourcef(id, kPlatAlReferenceDistance, 1.0f);
            al.sourcef(id, kPlatAlMaxDistance, 1.0f);
            const Vec p = LayoutOf(n, i);
            al.source3f(id, kPlatAlPosition, p.x, p.y, p.z);
        }
        // Looping is done by the units that produce the samples. A looping OpenAL source would
        // replay its queue and report no buffers as processed, and UpdateSources would then have
        // nothing to refill.
        al.sourcei(id, kPlatAlLooping, 0);
        al.sourcef(id, kPlatAlPitch, 1.0f);
    }
    for (SndLibDsp* u : {static_cast<SndLibDsp*>(m_table), static_cast<SndLibDsp*>(m_resampler), m_lowpass, m_head})
        if (u)
            u->m_flags |= kSndLibDspActive;
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::Stop(bool, bool) {
    // The units are detached before the sources are given back, so the head has nothing left to
    // pull. Both arguments are ignored. Calling this on a stopped channel is harmless, since each
    // part is checked first, and Close relies on that.
    if (m_head) {
        m_head->m_flags &= ~uint32_t(kSndLibDspActive);
        m_head->DisconnectAll(true, false);
    }
    if (m_lowpass)
        m_lowpass->DisconnectAll(true, false);
    if (m_resampler) {
        // The resampler was made for this one setup and is destroyed; the wave table is kept for
        // the next sound and merely detached.
        m_resampler->Release(true);
        m_resampler = nullptr;
    }
    if (m_table) {
        m_table->m_flags &= ~uint32_t(kSndLibDspActive);
        m_table->DisconnectAll(false, true);
    }
    if (m_dsp) {
        // The played unit was handed in by the caller of SetupDsp, so it is disconnected but not
        // released.
        m_dsp->DisconnectAll(false, true);
        m_dsp = nullptr;
    }
    if (m_al && m_sourceCount > 0) {
        // The update on the mixing thread must not stream into a source
        // being given back.
        SndLibLockGuard hold(m_system ? m_system->m_networkLock : nullptr);
        const PlatAlTable& al = m_al->al;
        for (int32_t i = 0; i < m_sourceCount; ++i) {
            al.sourceStop(m_sources[i]->id);
            // Setting buffer 0 empties the queue, which OpenAL refuses while a source is playing,
            // hence the stop before it. The next user's first fill needs these buffers to be off
            // the queue.
            al.sourcei(m_sources[i]->id, kPlatAlBuffer, 0);
            m_sources[i]->inUse = false;
            m_sources[i] = nullptr;
        }
        m_sourceCount = 0;
    }
    return StopSecond(true);
}

SndLibResult SndLibOpenAlChannel::SetPaused(bool paused) {
    // Clearing the active bit halts the head; the sources must be halted as well, because they
    // still hold queued blocks that would play on.
    if (m_head)
        m_head->m_flags = paused ? m_head->m_flags & ~uint32_t(kSndLibDspActive) : m_head->m_flags | kSndLibDspActive;
    if (m_al && m_sourceCount > 0) {
        uint32_t ids[kSndLibAlChannelSources];
        for (int32_t i = 0; i < m_sourceCount; ++i)
            ids[i] = m_sources[i]->id;
        // Only a real change reaches OpenAL, since playing a source that is already playing
        // restarts it. The old state has to be read before the base class call at the end is given
        // the new one.
        const bool wasPaused = (m_voiceFlags & kSndLibVoicePaused) != 0;
        if (paused && !wasPaused)
            m_al->al.sourcePausev(m_sourceCount, ids);
        else if (!paused && wasPaused)
            m_al->al.sourcePlayv(m_sourceCount, ids);
    }
    return SndLibRealChannel::SetPaused(paused);
}

SndLibResult SndLibOpenAlChannel::SetVolume(float v) {
    if (!m_al)
        return kSndLibErrUninitialised;
    // The gain is a product of the factors that nothing else applies. For example v = 0.8,
    // distance volume 0.5, cone volume 1 and sound group volume 0.5 give 0.2, set alike on the
    // channel's sources.
    float gain = v;
    const SndLibChannel* owner = m_owner;
    // Without EAX the occlusion can reach the sound only through the gain. With EAX,
    // Set3dOcclusion sends it as source properties, and applying it here too would count it twice.
    if (owner && m_eaxVersion == kSndLibAlEaxNone)
        gain *= owner->m_directFactor;
    if (owner && Is3d()) {
        // The distance volume counts only when the engine computes the rolloff. In the other modes
        // OpenAL attenuates by distance itself and the factor would be applied a second time.
        const bool byEngine = (m_mode & (kSndLibModeLinearRolloff | kSndLibModeCustomRolloff)) || m_system->m_rolloffFn;
        if (byEngine)
            gain *= owner->m_3d.distanceVolume;
        gain *= owner->m_3d.coneVolume;
    }
    if (m_sound && m_sound->m_soundGroup)
        gain *= m_sound->m_soundGroup->m_volume;
    for (int32_t i = 0; i < m_sourceCount; ++i)
        m_al->al.sourcef(m_sources[i]->id, kPlatAlGain, gain);
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::SetFrequency(float f) {
    if (!m_al)
        return kSndLibErrUninitialised;
    // The base must be the rate that setup gave to the table or resampler, as that rate was
    // already turned into 44100 Hz. A 22050 Hz sound asked to play at 33075 Hz gets a pitch of
    // 1.5.
    float base = m_sound ? m_sound->m_defaultFrequency : m_dsp ? m_dsp->m_defaultFrequency : float(kRate);
    // Written as a negation so that a rate which is not a number also falls back, along with zero
    // and negative ones.
    if (!(base > 0.0f))
        base = float(kRate);
    if (m_owner && m_owner->m_group)
        f *= m_owner->m_group->m_effectivePitch;
    const float pitch = f / base;
    for (int32_t i = 0; i < m_sourceCount; ++i)
        m_al->al.sourcef(m_sources[i]->id, kPlatAlPitch, pitch);
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::SetPan(float pan, float) {
    if (!m_al)
        return kSndLibErrUninitialised;
    // A 3D sound takes its direction from its position, so panning is refused. The second argument
    // is ignored.
    if (Is3d())
        return kSndLibErrInvalidParam;
    // The factor is 30 degrees in radians. A pan of -1 or 1 gives (-0.5, 0, -0.866) or (0.5, 0,
    // -0.866), the front speaker places of the layout tables, and 0 gives straight ahead. This
    // replaces the places set by Start.
    const float a = pan * 0.5235988f;
    for (int32_t i = 0; i < m_sourceCount; ++i)
        m_al->al.source3f(m_sources[i]->id, kPlatAlPosition, std::sin(a), 0.0f, -std::cos(a));
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::EaxSetAll(const void* set, uint32_t property, const void* value, uint32_t size) {
    // Stops at the first failure, so sources before it keep the new value and later ones the old.
    // With no sources it succeeds without calling the driver. Callers must have checked m_al and
    // the EAX version.
    for (int32_t i = 0; i < m_sourceCount; ++i)
        if (m_al->eaxSet(static_cast<const PlatAlGuid*>(set), property, m_sources[i]->id, const_cast<void*>(value),
                         size) != 0)
            return kSndLibErrOutputDriverCall;
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::SetSpeakerMix(const float* levels) {
    if (!m_al)
        return kSndLibErrUninitialised;
    // Speaker levels exist only in the 5.0 source properties; for other versions the call succeeds
    // and does nothing.
    if (m_eaxVersion != kSndLibAlEax5 || !levels || m_sourceCount == 0)
        return kSndLibOk;
    uint32_t flags = 0;
    // The flags are read, changed in one bit and written back, so that the other bits survive. The
    // first source stands for the group.
    if (m_al->eaxGet(&kEax5Source, kEaxSourceFlags, m_sources[0]->id, &flags, 4) != 0)
        return kSndLibErrOutputDriverCall;
    flags = (m_owner && m_owner->m_3dLevel >= 0.5f) ? flags | kEaxFlag3dLevel : flags & ~kEaxFlag3dLevel;
    // Speaker kIds[k] takes its level from levels[kFrom[k]]: speaker 4, for instance, reads
    // levels[7]. `levels` must hold 8 entries. The pairing has to match kSpeakerIds in
    // SetSpeakerLevels, where index 7 gives speaker 4.
    static constexpr int32_t kIds[8] = {1, 2, 3, 4, 5, 7, 8, 9};
    static constexpr int kFrom[8] = {0, 2, 1, 7, 5, 4, 6, 3};
    int32_t pairs[16];
    for (int k = 0; k < 8; ++k) {
        pairs[2 * k] = kIds[k];
        pairs[2 * k + 1] = SndLibAlMillibels(levels[kFrom[k]]);
    }
    if (SndLibResult r = EaxSetAll(&kEax5Source, kEaxSourceFlags, &flags, 4))
        return r;
    return EaxSetAll(&kEax5Source, kEaxSourceSpeakers, pairs, sizeof pairs);
}

SndLibResult SndLibOpenAlChannel::SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) {
    if (!m_al)
        return kSndLibErrUninitialised;
    // This test comes before the argument check, so without 5.0 or without sources even a bad
    // speaker index returns success.
    if (m_eaxVersion != kSndLibAlEax5 || m_sourceCount == 0)
        return kSndLibOk;
    // Turns the engine's speaker index into the driver's number. Indices 8 and 9 share number 1
    // with index 0; index 10 gives number 6, which SetSpeakerMix does not set.
    static constexpr int32_t kSpeakerIds[11] = {1, 3, 2, 9, 7, 5, 8, 4, 1, 1, 6};
    if (speaker < 0 || speaker >= 11 || count < 0 || (count && !levels))
        return kSndLibErrInvalidParam;
    uint32_t flags = 0;
    if (m_al->eaxGet(&kEax5Source, kEaxSourceFlags, m_sources[0]->id, &flags, 4) != 0)
        return kSndLibErrOutputDriverCall;
    flags = (m_owner && m_owner->m_3dLevel >= 0.5f) ? flags | kEaxFlag3dLevel : flags & ~kEaxFlag3dLevel;
    // levels[i] is the share of source i, that is of one played channel, in this one speaker.
    // Levels beyond the sources held are ignored.
    const int32_t n = std::min(count, m_sourceCount);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t pair[2] = {kSpeakerIds[speaker], SndLibAlMillibels(levels[i])};
        const uint32_t id = m_sources[i]->id;
        if (m_al->eaxSet(&kEax5Source, kEaxSourceFlags, id, &flags, 4) != 0 ||
            m_al->eaxSet(&kEax5Source, kEaxSourceSpeakers, id, const_cast<int32_t*>(pair), sizeof pair) != 0)
            return kSndLibErrOutputDriverCall;
    }
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::SetPosition(uint32_t position, uint32_t unit) {
    if (unit != kSndLibTimeMs && unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes)
        return kSndLibErrFormat;
    uint64_t frame = position;
    if (m_sound) {
        if (unit == kSndLibTimeMs) {
            // Milliseconds become frames at the sound's own rate: 500 ms at 22050 Hz is frame
            // 11025.
            frame = uint64_t(double(position) * double(m_sound->m_defaultFrequency) * 0.001);
        } else if (unit == kSndLibTimePcmBytes) {
            uint32_t s = 0;
            if (SndLibResult r = SndLibBytesToSamples(position, &s, m_sound->m_channels, m_sound->m_format))
                return r;
            frame = s;
        }
        // A looping sound may be placed up to the end of its loop, others up to the end of the
        // sound. With a loop start of 1000 and a length of 4000, frame 4999 is accepted and 5000
        // refused. The loop-off bit overrides the loop bits. The sum is formed in 64 bits so that
        // it cannot wrap.
        const bool looping = (m_mode & (kSndLibModeLoopNormal | kSndLibModeLoopBidi)) && !(m_mode & kSndLibModeLoopOff);
        const uint64_t limit = looping ? uint64_t(m_loopStart) + m_loopLength : uint64_t(m_sound->m_length);
        if (limit == 0 || frame >= limit)
            return kSndLibErrInvalidParam;
    } else if (m_resampler) {
        if (unit == kSndLibTimeMs)
            frame = uint64_t(double(position) * double(m_resampler->m_outputRate) * 0.001);
        else if (unit == kSndLibTimePcmBytes)
            frame = m_resampler->FrameBytes() ? position / m_resampler->FrameBytes() : 0;
    }
    // The resampler is tested first because it exists only while a unit is set up, whereas the
    // wave table exists from PoolInit until Close.
    SndLibDsp* target = m_resampler ? static_cast<SndLibDsp*>(m_resampler)
                        : m_table   ? static_cast<SndLibDsp*>(m_table)
                                    : m_head;
    return target ? target->SetPosition(uint32_t(frame), false) : kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::GetPosition(uint32_t* position, uint32_t unit) {
    if (!position)
        return kSndLibErrInvalidParam;
    // The bit is masked off before the comparison, so a unit that carries it is still recognised.
    unit &= ~uint32_t(kSndLibTimeIgnoredBit);
    if (unit != kSndLibTimeMs && unit != kSndLibTimePcm && unit != kSndLibTimePcmBytes)
        return kSndLibErrFormat;
    if (!m_sound && m_resampler) {
        // The position is a fixed-point number with 32 fraction bits, so the upper half holds the
        // whole frames.
        const uint32_t p = uint32_t(m_resampler->m_sourcePosition >> 32);
        if (unit == kSndLibTimePcm)
            *position = p;
        else if (unit == kSndLibTimePcmBytes)
            *position = p * m_resampler->FrameBytes();
        else
            *position = m_resampler->m_outputRate > 0 ? uint32_t(uint64_t(p) * 1000 / uint64_t(m_resampler->m_outputRate))
                                                      : 0;
        return kSndLibOk;
    }
    // m_position is brought up to date from the wave table before the base class answers.
    if (m_table)
        m_position = m_table->m_position;
    return SndLibRealChannel::GetPosition(position, unit);
}

SndLibResult SndLibOpenAlChannel::SetLoopPoints(uint32_t start, uint32_t length) {
    // The base class has to accept the values first. The members, not the arguments, are then
    // copied, so the resampler gets what the channel really holds.
    if (SndLibResult r = SndLibRealChannel::SetLoopPoints(start, length))
        return r;
    if (m_resampler) {
        m_resampler->m_loopStart = m_loopStart;
        m_resampler->m_loopLength = m_loopLength;
    }
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::SetLoopCount(int32_t count) {
    if (SndLibResult r = SndLibRealChannel::SetLoopCount(count))
        return r;
    if (m_resampler)
        m_resampler->m_loopCount = m_loopCount;
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::SetMode(uint32_t mode) {
    // m_mode also decides what Is3d answers and whether the engine or OpenAL does the rolloff, so
    // a change here alters how the later volume and position calls behave.
    if (SndLibResult r = SndLibRealChannel::SetMode(mode))
        return r;
    if (m_resampler)
        m_resampler->m_mode = m_mode;
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::Set3dAttributes() {
    if (!Is3d())
        return kSndLibErrInvalidParam;
    if (!m_al || !m_owner || !m_system)
        return kSndLibErrUninitialised;
    const SndLibSystem* s = m_system;
    const SndLibChannel3d& o = m_owner->m_3d;
    // OpenAL's axes are right-handed. Unless the system was started right-handed, the z of each
    // vector taken over is negated below; missing one would mirror the sound front to back.
    const bool flip = !(s->m_initFlags & kSndLibInitRightHanded);
    const SndLibListener& listener = s->m_listeners[0];
    Vec position{}, velocity{};
    // With several listeners no single world position suits them all, so just the distance is
    // kept, laid along the z axis, and the source's velocity stays zero.
    if (s->m_listenerCount == 1) {
        position = {o.position.x, o.position.y, o.position.z};
        velocity = {o.velocity.x, o.velocity.y, o.velocity.z};
    } else {
        position = {0.0f, 0.0f, o.distance};
    }
    Vec lp{listener.position.x, listener.position.y, listener.position.z};
    Vec forward{listener.forward.x, listener.forward.y, listener.forward.z};
    Vec up{listener.up.x, listener.up.y, listener.up.z};
    if (flip) {
        position.z = -position.z;
        velocity.z = -velocity.z;
        lp.z = -lp.z;
        forward.z = -forward.z;
        up.z = -up.z;
    }
    float minimum = o.minDistance, maximum = o.maxDistance;
    if ((m_mode & (kSndLibModeLinearRolloff | kSndLibModeCustomRolloff)) || s->m_rolloffFn) {
        // The library's attenuation stays neutral: the source sits one unit
        // from the listener, the engine's volume carries the distance.
        minimum = maximum = 1.0f;
        const Vec d{position.x - lp.x, position.y - lp.y, position.z - lp.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Keeps the direction and sets the distance to 1: a source at (0, 0, 10) from a listener
        // at the origin moves to (0, 0, 1). At length 0 the source goes to the listener itself,
        // which avoids a division by zero.
        position = length > 0.0f ? Vec{lp.x + d.x / length, lp.y + d.y / length, lp.z + d.z / length} : lp;
        // Movement changes the distance volume, and SetVolume is the step that brings it to the
        // sources, so it has to be repeated here.
        SetVolume(m_owner->EffectiveVolume());
    } else if (o.coneInside != 360.0f || o.coneOutside != 360.0f) {
        SetVolume(m_owner->EffectiveVolume());
    }
    // The spread turns about the listener's up axis.
    const int32_t n = PlayedChannels();
    // The constant turns degrees into radians with the sign reversed. For a stereo sound with a
    // spread of 90 degrees channel 0 gets -0.5 * 90 * -0.01745 = 0.785 radians, so a source
    // straight ahead moves 45 degrees to the left.
    for (int32_t i = 0; i < m_sourceCount; ++i) {
        Vec p = position;
        if (m_owner->m_3dSpread != 0.0f)
            p = Rotate(p, lp, up, SpreadOf(n, i) * m_owner->m_3dSpread * -0.017453292f);
        const float pv[3] = {p.x, p.y, p.z};
        const float vv[3] = {velocity.x, velocity.y, velocity.z};
        const uint32_t id = m_sources[i]->id;
        m_al->al.sourcefv(id, kPlatAlPosition, pv);
        m_al->al.sourcefv(id, kPlatAlVelocity, vv);
        m_al->al.sourcef(id, kPlatAlReferenceDistance, minimum);
        m_al->al.sourcef(id, kPlatAlMaxDistance, maximum);
    }
    (void)forward;
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::Set3dMinMaxDistance() {
    if (!Is3d())
        return kSndLibErrInvalidParam;
    if (!m_al || !m_owner)
        return kSndLibErrUninitialised;
    for (int32_t i = 0; i < m_sourceCount; ++i) {
        m_al->al.sourcef(m_sources[i]->id, kPlatAlReferenceDistance, m_owner->m_3d.minDistance);
        m_al->al.sourcef(m_sources[i]->id, kPlatAlMaxDistance, m_owner->m_3d.maxDistance);
    }
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::Set3dOcclusion(float direct, float reverb) {
    if (!m_al)
        return kSndLibErrUninitialised;
    // Without EAX the occlusion is carried by the owner's direct factor, which SetVolume
    // multiplies in; the two arguments are not used then.
    if (m_eaxVersion == kSndLibAlEaxNone)
        return SetVolume(m_owner ? m_owner->EffectiveVolume() : 1.0f);
    // The channel group keeps no occlusion scales: both are 1.
    const float d = std::max(1.0f - direct, 0.00001f);
    const float r = std::max(1.0f - reverb, 0.00001f);
    SndLibReverbChannelProperties p{};
    // The current properties are read first so that only the three occlusion levels change and the
    // slots and ratios are written back as they were.
    if (SndLibResult e = GetReverbProperties(&p))
        return e;
    // The high frequencies take the full cut and the direct level a quarter of it: direct = 0.5
    // gives -602 for directHf and -150 for direct. Full occlusion gives -10000 and -2500.
    p.direct = SndLibAlMillibels(d) / 4;
    p.directHf = SndLibAlMillibels(d);
    p.room = SndLibAlMillibels(r);
    return SetReverbProperties(&p);
}

SndLibResult SndLibOpenAlChannel::ResetSourceEffects() {
    if (!m_al)
        return kSndLibErrUninitialised;
    const SourceDefaults d = Defaults();
    // Each version has its own property set and record size, so the defaults are sent in the form
    // that fits. Without EAX there is nothing to reset and the call succeeds.
    switch (m_eaxVersion) {
    case kSndLibAlEax5: {
        static constexpr int32_t kIds[8] = {1, 2, 3, 4, 5, 7, 8, 9};
        int32_t pairs[16];
        for (int k = 0; k < 8; ++k) {
            pairs[2 * k] = kIds[k];
            // The lowest level SndLibAlMillibels can give. The speakers stay there until
            // SetSpeakerMix or SetSpeakerLevels raises them.
            pairs[2 * k + 1] = -10000;
        }
        const SlotList slots{{kEax5Slots[0], {}, {}, {}}};
        if (SndLibResult r = EaxSetAll(&kEax5Source, kEaxSourceSpeakers, pairs, sizeof pairs))
            return r;
        if (SndLibResult r = EaxSetAll(&kEax5Source, kEaxSourceSlots, &slots, sizeof slots))
            return r;
        return EaxSetAll(&kEax5Source, kEaxSourceAll, &d, 76);
    }
    case kSndLibAlEax4: {
        const PlatAlGuid slots[2] = {kEax4Slots[0], {}};
        if (SndLibResult r = EaxSetAll(&kEax4Source, kEaxSourceSlots, slots, sizeof slots))
            return r;
        return EaxSetAll(&kEax4Source, kEaxSourceAll, &d, 72);
    }
    case kSndLibAlEax3:
        return EaxSetAll(&kEax3Buffer, kEaxSourceAll, &d, 72);
    case kSndLibAlEax2: {
        const float quarter = 0.25f, half = 0.5f, one = 1.0f;
        // The 2.0 record has its own word order and length, so it is filled by hand. The floats go
        // in by memcpy because the array holds integers and an assignment would convert them to
        // whole numbers.
        uint32_t words[13] = {};
        std::memcpy(&words[8], &quarter, 4);
        std::memcpy(&words[9], &half, 4);
        std::memcpy(&words[11], &one, 4);
        words[12] = 7;
        return EaxSetAll(&kEax2Buffer, kEaxSourceAll, words, sizeof words);
    }
    default:
        return kSndLibOk;
    }
}

namespace {

// The channel record's words the 2.0 buffer record takes, in its order.
constexpr int kEax2Words[13] = {0, 1, 2, 3, 15, 4, 5, 6, 7, 8, 12, 16, 17};

// Slots of the instance bits: the lowest bit's, then the next one's.
int32_t SlotsOf(uint32_t flags, int32_t version, int32_t out[2]) {
    // Writes one or two slot indices to `out` and returns their count. Flags 0x28 give slots 0 and
    // 2 in both versions, but 0x20 alone gives slot 2 for 5.0 and slot 1 for 4.0.
    int32_t count = 0;
    if (version == kSndLibAlEax5) {
        for (int32_t i = 0; i < 4 && count < 2; ++i)
            if (flags & (8u << i))
                out[count++] = i;
    } else {
        // Bit 8 the first slot, then 0x10 or 0x20 the second or third; 0x20
        // alone the second.
        if (flags & 8) {
            out[count++] = 0;
            if (flags & 0x10)
                out[count++] = 1;
            else if (flags & 0x20)
                out[count++] = 2;
        } else if (flags & 0x10) {
            out[count++] = 1;
            if (flags & 0x20)
                out[count++] = 2;
        } else if (flags & 0x20) {
            out[count++] = 1;
        }
    }
    // Without an instance bit the first slot is used, so the caller can count on at least one
    // entry.
    if (count == 0)
        out[count++] = 0;
    return count;
}

}  // namespace

SndLibResult SndLibOpenAlChannel::SetReverbProperties(const SndLibReverbChannelProperties* properties) {
    if (!properties)
        return kSndLibErrInvalidParam;
    if (!m_al)
        return kSndLibErrUninitialised;
    // The error depends on the instance bits: a request for the first instance is told that 3D
    // hardware is needed, others that the call is unsupported.
    if (m_eaxVersion == kSndLibAlEaxNone)
        return (properties->flags & 8) ? kSndLibErrNeeds3d : kSndLibErrUnsupported;
    // Nothing is remembered when no sources are held, and AcquireSources resets those it claims,
    // so properties have to be set after setup.
    if (m_sourceCount == 0)
        return kSndLibOk;
    const uint32_t id0 = m_sources[0]->id;
    switch (m_eaxVersion) {
    case kSndLibAlEax5:
    case kSndLibAlEax4: {
        const bool five = m_eaxVersion == kSndLibAlEax5;
        // The four instance bits, 8 to 0x40. Under 5.0 more than two are refused because SlotsOf
        // picks no more than two; under 4.0 surplus bits are ignored.
        const uint32_t instances = properties->flags & 0x78;
        if (five && __builtin_popcount(instances) > 2)
            return kSndLibErrUnsupported;
        int32_t picked[2] = {};
        const int32_t count = SlotsOf(properties->flags, m_eaxVersion, picked);
        SlotList list{};
        for (int32_t i = 0; i < count; ++i)
            list.slots[i] = five ? kEax5Slots[picked[i]] : kEax4Slots[picked[i]];
        const PlatAlGuid& set = five ? kEax5Source : kEax4Source;
        uint32_t flags = 0;
        if (m_al->eaxGet(&set, kEaxSourceFlags, id0, &flags, 4) != 0)
            return kSndLibErrOutputDriverCall;
        // Takes the three low bits from the caller and the rest from the source. This keeps the
        // 3D-level bit that the speaker methods set and stops the caller's instance bits from
        // being read as source flags.
        flags = (flags & ~7u) | (properties->flags & 7u);
        SourceDefaults record{};
        record.p = *properties;
        record.p.flags = flags;
        record.macro = 1.0f;
        if (SndLibResult r = EaxSetAll(&set, kEaxSourceSlots, &list, five ? 64 : 32))
            return r;
        return EaxSetAll(&set, kEaxSourceAll, &record, five ? 76 : 72);
    }
    case kSndLibAlEax3:
        return EaxSetAll(&kEax3Buffer, kEaxSourceAll, properties, 72);
    default: {
        // The 2.0 set takes 13 of the 18 words in another order: its word 4, for example, is word
        // 15 of the channel record.
        uint32_t words[18];
        std::memcpy(words, properties, sizeof words);
        uint32_t picked[13];
        for (int i = 0; i < 13; ++i)
            picked[i] = words[kEax2Words[i]];
        return EaxSetAll(&kEax2Buffer, kEaxSourceAll, picked, sizeof picked);
    }
    }
}

SndLibResult SndLibOpenAlChannel::GetReverbProperties(SndLibReverbChannelProperties* properties) {
    if (!properties)
        return kSndLibErrInvalidParam;
    if (!m_al)
        return kSndLibErrUninitialised;
    // The flags are read before the record is cleared, so the caller must have set them even
    // though this is a read.
    if (m_eaxVersion == kSndLibAlEaxNone)
        return (properties->flags & 8) ? kSndLibErrNeeds3d : kSndLibErrUnsupported;
    *properties = {};
    if (m_sourceCount == 0)
        return kSndLibOk;
    const uint32_t id0 = m_sources[0]->id;
    switch (m_eaxVersion) {
    case kSndLibAlEax5:
    case kSndLibAlEax4: {
        const bool five = m_eaxVersion == kSndLibAlEax5;
        const PlatAlGuid& set = five ? kEax5Source : kEax4Source;
        SourceDefaults record{};
        SlotList list{};
        if (m_al->eaxGet(&set, kEaxSourceAll, id0, &record, five ? 76 : 72) != 0 ||
            m_al->eaxGet(&set, kEaxSourceSlots, id0, &list, five ? 64 : 32) != 0)
            return kSndLibErrOutputDriverCall;
        *properties = record.p;
        // The low bits come from the source; the instance bits are worked out from the slots it is
        // attached to, because SetReverbProperties does not store them in the flags.
        properties->flags &= 7;
        uint32_t bits = 0;
        // Two entries are enough, as SetReverbProperties fills no more than two.
        for (int32_t k = 0; k < 2; ++k) {
            if (five) {
                for (int32_t i = 0; i < 4; ++i)
                    if (std::memcmp(&list.slots[k], &kEax5Slots[i], 16) == 0)
                        bits |= 8u << i;
            } else {
                static constexpr uint32_t kRead[3] = {8, 0x20, 0x40};
                for (int32_t i = 0; i < 3; ++i)
                    if (std::memcmp(&list.slots[k], &kEax4Slots[i], 16) == 0)
                        bits |= kRead[i];
            }
        }
        // If no known slot is attached, the first instance is reported, in line with the fallback
        // in SlotsOf.
        properties->flags |= bits ? bits : 8;
        return kSndLibOk;
    }
    case kSndLibAlEax3:
        if (m_al->eaxGet(&kEax3Buffer, kEaxSourceAll, id0, properties, 72) != 0)
            return kSndLibErrOutputDriverCall;
        properties->flags &= 7;
        return kSndLibOk;
    default: {
        uint32_t picked[13] = {};
        if (m_al->eaxGet(&kEax2Buffer, kEaxSourceAll, id0, picked, sizeof picked) != 0)
            return kSndLibErrOutputDriverCall;
        // The reverse of the word selection in SetReverbProperties; the five words the 2.0 record
        // lacks read as 0.
        uint32_t words[18] = {};
        for (int i = 0; i < 13; ++i)
            words[kEax2Words[i]] = picked[i];
        std::memcpy(properties, words, sizeof words);
        properties->flags &= 7;
        return kSndLibOk;
    }
    }
}

SndLibResult SndLibOpenAlChannel::IsPlaying(bool* playing) {
    if (!playing)
        return kSndLibErrInvalidParam;
    bool on = false;
    // Asks the unit that produces the samples, not OpenAL, so the answer turns false when the
    // source data ends, even if queued blocks are still sounding. A paused channel still counts as
    // playing.
    if (!(m_voiceFlags & kSndLibVoiceStopped)) {
        if (m_resampler && m_dsp)
            on = m_resampler->m_endPosition < 0;
        else if (m_table && m_sound)
            on = !m_table->m_ended;
    }
    // The query has a side effect: once the end is seen, the playing flags are cleared.
    if (!on)
        m_voiceFlags &= uint8_t(~(kSndLibVoicePlaying | kSndLibVoiceAhead));
    *playing = on;
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::GetSpectrum(float* values, int32_t count, int32_t channelOffset, int32_t window) {
    if (!m_head)
        return kSndLibErrUnitMissing;
    // The window is twice the number of values returned and must be a power of two from 128 to
    // 16384, so count runs from 64 to 8192. The doubling is done in 64 bits so that a huge count
    // cannot overflow before the check.
    const int64_t n = 2 * int64_t(count);
    if (!values || count <= 0 || n < 128 || n > 16384 || (n & (n - 1)) || channelOffset < 0 ||
        channelOffset >= PlayedChannels())
        return kSndLibErrInvalidParam;
    // Recording starts with the first request, here or in GetWaveData, so output from before that
    // is not available.
    if (!m_head->m_history)
        if (SndLibResult r = m_head->StartHistory(kSpectrumHistory))
            return r;
    float* history = nullptr;
    uint32_t write = 0, length = 0;
    m_head->GetHistory(&history, &write, &length);
    // The history is interleaved by the head's last output width; at least 1 keeps the stride
    // valid before anything was put out.
    const int32_t channels = std::max(m_head->m_lastOutputChannels, 1);
    if (!history || length < uint64_t(n) || channelOffset >= channels)
        return kSndLibErrInvalidParam;
    return SndLibFftChannelSpectrum(history, write, length, values, count, channelOffset, channels, window);
}

SndLibResult SndLibOpenAlChannel::GetWaveData(float* values, int32_t count, int32_t channelOffset) {
    if (!m_head)
        return kSndLibErrUnitMissing;
    if (!m_head->m_history)
        if (SndLibResult r = m_head->StartHistory(kSpectrumHistory))
            return r;
    float* history = nullptr;
    uint32_t write = 0, length = 0;
    m_head->GetHistory(&history, &write, &length);
    const int32_t channels = std::max(m_head->m_lastOutputChannels, 1);
    if (!values || count < 0 || channelOffset < 0 || channelOffset >= channels || uint64_t(count) > length ||
        !history)
        return kSndLibErrInvalidParam;
    // Steps back count frames from the write position in the ring. Adding length first keeps the
    // unsigned difference from wrapping: write 100, length 16384 and count 512 start at 15972. The
    // loop then ends just before the write position.
    uint32_t at = (write + length - uint32_t(count)) % length;
    for (int32_t i = 0; i < count; ++i) {
        values[i] = history[size_t(at) * size_t(channels) + size_t(channelOffset)];
        at = at + 1 == length ? 0 : at + 1;
    }
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::GetDspHead(SndLibDsp** unit) {
    if (!unit)
        return kSndLibErrInvalidParam;
    *unit = m_head;
    return kSndLibOk;
}

SndLibResult SndLibOpenAlChannel::UpdateSources() {
    // A paused channel or one without sources is not an error; its queue is left as it is.
    if (!m_al || !m_head || !m_read || m_sourceCount < 1 || m_sourceCount > 15 || (m_voiceFlags & kSndLibVoicePaused))
        return kSndLibOk;
    const PlatAlTable& al = m_al->al;
    const uint32_t frames = m_al->blockLength;
    uint32_t blocks = m_al->blockCount;
    // After the first fill only as many blocks are made as the slowest source has finished. If one
    // source reports 2 and another 3, both get 2, which keeps the channels in step.
    if (!m_firstFill) {
        for (int32_t i = 0; i < m_sourceCount; ++i) {
            int32_t processed = 0;
            al.getSourcei(m_sources[i]->id, kPlatAlBuffersProcessed, &processed);
            blocks = std::min(blocks, uint32_t(std::max(processed, 0)));
        }
    }
    SndLibSystem* s = m_system;
    for (uint32_t b = 0; b < blocks; ++b) {
        float* out = nullptr;
        uint32_t length = frames;
        int outChannels = 0;
        s->m_mixing = true;
        s->m_scratchIndex = 0;
        // One pass yields a block for the whole group: the head is asked for as many channels as
        // there are sources and answers interleaved, in `out`, with its own count in outChannels.
        const SndLibResult r = m_head->ReadEntry(m_read, &out, &length, m_sourceCount, &outChannels,
                                                 s->m_speakerMode);
        s->m_mixing = false;
        m_head->EndOfPass();
        const bool got = r == kSndLibOk && out && outChannels > 0;
        // A short block is allowed; the rest of the frames stay at the silence filled in below.
        length = std::min(length, frames);
        for (int32_t i = 0; i < m_sourceCount; ++i) {
            // Filling with zeros first means that a failed read or a missing channel queues
            // silence, so the source does not run dry.
            std::fill(m_blockFloat, m_blockFloat + frames, 0.0f);
            if (got && i < outChannels)
                for (uint32_t k = 0; k < length; ++k)
                    m_blockFloat[k] = out[size_t(k) * size_t(outChannels) + size_t(i)];
            SndLibConvert(m_block16, m_blockFloat, kSndLibFormatPcm16, kSndLibFormatFloat, frames, 1, 1, 1.0f);
            SndLibAlSource& src = *m_sources[i];
            uint32_t buffer = 0;
            if (m_firstFill) {
                // On the first fill nothing is queued yet, so the blocks go into the source's own
                // buffers in order; later the buffer is whichever one the source has finished
                // with.
                buffer = src.buffers ? src.buffers[b] : 0;
            } else {
                // Clears any error left by earlier calls, so that the check after the unqueue
                // refers to that call alone.
                al.getError();
                al.sourceUnqueueBuffers(src.id, 1, &buffer);
                if (al.getError() != 0)
                    buffer = 0;
            }
            // OpenAL uses 0 for no buffer, so there is nothing to fill or queue for this source in
            // this round.
            if (!buffer)
                continue;
            al.bufferData(buffer, kPlatAlFormatMono16, m_block16, int32_t(frames * 2), kRate);
            al.sourceQueueBuffers(src.id, 1, &buffer);
        }
    }
    // True on the first fill, and again when the sources had played out their whole queue. OpenAL
    // stops a source that runs dry, so it has to be started again; one call for the group starts
    // the channels together.
    if (blocks == m_al->blockCount) {
        uint32_t ids[kSndLibAlChannelSources];
        for (int32_t i = 0; i < m_sourceCount; ++i)
            ids[i] = m_sources[i]->id;
        al.sourcePlayv(m_sourceCount, ids);
    }
    m_firstFill = false;
    return kSndLibOk;
}
