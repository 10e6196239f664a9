// The software voice's reverb sends: one connection from its source unit
// into each reverb unit that exists, its volume from the voice's room level,
// occlusion, distance and volume.
#include <cmath>

#include "Sound/Engine/src/SndLibChannel.h"
#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibReverb.h"
#include "Sound/Engine/src/SndLibSound.h"
#include "Sound/Engine/src/SndLibSoundGroup.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibSoftwareChannel.h"

namespace {

// Tells RefreshSends which formula a send takes: a voice that is not 3D feeds System alone and
// gets level 0 in the other two kinds.
enum class SendKind { System, Ambient, Other };

// Calls fn(reverb, instance, kind) for every instance that can take a send.
template <class Fn>
void EachInstance(SndLibSystem* s, Fn fn) {
    if (s->m_reverb)
        for (int32_t i = 0; i < kSndLibReverbInstances; ++i)
            fn(s->m_reverb, i, SendKind::System);
    if (s->m_ambientReverb)
        fn(s->m_ambientReverb, 0, SendKind::Ambient);
    // The list is a ring closed by the head inside the system, so an empty one ends at once. The
    // next pointer is read after fn returns, so fn must not unlink the node.
    for (SndLibListNode* n = s->m_3dReverbs.next; n != &s->m_3dReverbs; n = n->next) {
        auto* r = static_cast<SndLibReverb*>(n->owner);
        if (r->m_active)
            fn(r, 0, SendKind::Other);
    }
}

}  // namespace

// Adds just the connections that are missing, so it can run again once another reverb exists.
// Those already there keep their source: before m_pauseUnit changes, ClearSends has to run while
// m_sendSource still names the unit to detach.
SndLibResult SndLibSoftwareChannel::ConnectSends() {
    if (!m_owner || !m_system || !m_pauseUnit)
        return kSndLibOk;
    const int32_t index = m_owner->m_index;
    SndLibResult result = kSndLibOk;
    m_sendSource = m_pauseUnit;
    EachInstance(m_system, [&](SndLibReverb* r, int32_t i, SendKind) {
        SndLibReverb::Instance& in = r->m_instances[i];
        // The callback cannot break out of EachInstance, so the first error is kept and the
        // remaining instances are passed over. Sends made before it stay connected.
        if (result || !in.unit || !in.sends || index >= m_system->m_channelCount || in.sends[index].connection)
            return;
        SndLibDspConnection* c = nullptr;
        result = in.unit->AddInput(m_sendSource, &c);
        if (!result && c) {
            // Silent until RefreshSends sets the real level.
            c->SetVolume(0.0f);
            in.sends[index].connection = c;
            in.unit->m_flags |= kSndLibDspActive;
        }
    });
    return result;
}

void SndLibSoftwareChannel::ClearSends() {
    if (!m_owner || !m_system)
        return;
    const int32_t index = m_owner->m_index;
    EachInstance(m_system, [&](SndLibReverb* r, int32_t i, SendKind) {
        SndLibReverb::Instance& in = r->m_instances[i];
        if (!in.sends || index >= m_system->m_channelCount || !in.sends[index].connection)
            return;
        if (in.unit && m_sendSource)
            in.unit->DisconnectFrom(m_sendSource);
        in.sends[index].connection = nullptr;
    });
    m_sendSource = nullptr;
}

void SndLibSoftwareChannel::RefreshSends(float x) {
    if (!m_owner || !m_system || !m_sendSource)
        return;
    const SndLibChannel* owner = m_owner;
    const int32_t index = owner->m_index;
    const bool threeD = owner->Is3d();
    // With reverb occlusion 0.25, fade 1, distance volume 0.5 and x = 0.8 this gives 0.75 * 1 *
    // 0.5 * 0.8 = 0.3; a sound group at 0.5 halves it to 0.15.
    float s3 = (1.0f - owner->m_reverbOcclusion) * owner->m_fade * owner->m_3d.distanceVolume * x;
    if (m_sound && m_sound->m_soundGroup)
        s3 *= m_sound->m_soundGroup->m_volume;
    EachInstance(m_system, [&](SndLibReverb* r, int32_t i, SendKind kind) {
        SndLibReverb::Instance& in = r->m_instances[i];
        if (!in.sends || index >= m_system->m_channelCount || !in.sends[index].connection)
            return;
        const SndLibReverbSend& send = in.sends[index];
        // The room level is in hundredths of a decibel: 0 gives 1, -2000 gives 10^-1 = 0.1.
        const float R = std::pow(10.0f, float(send.properties.room) * 0.0005f);
        float v = 0.0f;
        switch (kind) {
        case SendKind::System: v = threeD ? R * s3 : R * x; break;
        case SendKind::Ambient: v = threeD ? R * s3 : 0.0f; break;
        case SendKind::Other: v = threeD ? R * s3 * std::fmax(r->m_level, send.level) : 0.0f; break;
        }
        send.connection->SetVolume(v);
    });
}

SndLibResult SndLibSoftwareChannel::SetReverbProperties(const SndLibReverbChannelProperties* p) {
    if (!p)
        return kSndLibErrInvalidParam;
    if (!m_owner)
        return kSndLibOk;
    const float direct = std::pow(10.0f, float(p->direct) * 0.0005f);
    // Compared before the store below, which overwrites the old level.
    const bool directChanged = direct != m_owner->m_reverbDirect;
    m_owner->m_reverbDirect = direct;
    if (SndLibResult r = SndLibRealChannel::SetReverbProperties(p))
        return r;
    // The ambient and the 3D reverbs keep the record as instance 0's.
    const int32_t index = m_owner->m_index;
    EachInstance(m_system, [&](SndLibReverb* r, int32_t, SendKind kind) {
        if (kind != SendKind::System)
            r->SetChannelProperties(0, index, p, nullptr);
    });
    // Connects before any level is set, because RefreshSends skips an instance without a
    // connection.
    if (SndLibResult r = ConnectSends())
        return r;
    if (directChanged)
        return SetVolume(m_owner->EffectiveVolume());
    RefreshSends(m_volumeGiven);
    return kSndLibOk;
}
