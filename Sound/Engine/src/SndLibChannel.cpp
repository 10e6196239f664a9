#include "Sound/Engine/src/SndLibChannel.h"

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"

void SndLibChannel::Construct(SndLibSystem* system, int32_t index, int32_t systemIndex) {
    m_system = system;
    m_index = index;
    m_node.owner = this;
    m_handle = (uint32_t(systemIndex) << kSndLibHandleSystemShift) |
               (((uint32_t(index) << kSndLibHandleIndexShift) + 1) & 0x0FFFFFFFu);
    m_handleGiven = m_handle;
}

SndLibChannelHandle SndLibChannel::BeginPlay() {
    m_handle = SndLibHandleNextReuse(m_handle);
    m_handleGiven = m_handle;
    m_playing = true;
    if (m_system)
        m_system->m_playingChannels.InsertBefore(&m_node);
    return m_handle;
}

SndLibResult SndLibChannel::Stop() {
    if (!m_playing)
        return kSndLibOk;
    m_playing = false;
    m_flags = 0;
    m_currentSound = nullptr;
    m_currentDsp = nullptr;
    if (m_system)
        m_system->m_freeChannels.InsertBefore(&m_node);
    m_handle = SndLibHandleNextReuse(m_handleGiven);
    return kSndLibOk;
}

SndLibResult SndLibChannel::IsPlaying(bool* playing) const {
    if (!playing)
        return kSndLibErrInvalidParam;
    *playing = false;
    if (m_handle != m_handleGiven)
        return kSndLibErrChannelStolen;
    if (!m_playing)
        return kSndLibErrInvalidHandle;
    *playing = true;
    return kSndLibOk;
}

SndLibResult SndLibChannel::GetPosition(uint32_t* position, uint32_t) const {
    if (!position)
        return kSndLibErrInvalidParam;
    *position = 0;
    return m_playing ? kSndLibOk : kSndLibErrInvalidHandle;
}

SndLibResult SndLibChannel::SetPaused(bool) {
    return m_playing ? kSndLibOk : kSndLibErrInvalidHandle;
}

SndLibResult SndLibChannel::SetVolume(float, bool) {
    return m_playing ? kSndLibOk : kSndLibErrInvalidHandle;
}

SndLibResult SndLibChannel::SetFrequency(float) {
    return m_playing ? kSndLibOk : kSndLibErrInvalidHandle;
}

SndLibResult SndLibChannel::SetPan(float, bool) {
    return m_playing ? kSndLibOk : kSndLibErrInvalidHandle;
}

SndLibResult SndLibChannel::SetLoopCount(int32_t) {
    return m_playing ? kSndLibOk : kSndLibErrInvalidHandle;
}

SndLibResult SndLibChannel::Set3dAttributes(const float*, const float*) {
    return m_playing ? kSndLibOk : kSndLibErrInvalidHandle;
}

SndLibResult SndLibChannel::Set3dMinMaxDistance(float, float) {
    return m_playing ? kSndLibOk : kSndLibErrInvalidHandle;
}
