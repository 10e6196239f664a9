/*
 * Keeps groups of sounds as records in the system's list, each with its own list of member sounds.
 * Creating, joining, counting and releasing change or walk these lists under the one sound list
 * lock. A count does not look into a sound itself: it asks an installed function, held in an
 * atomic pointer, about each member's list node.
 */
#include "Sound/Engine/src/SndLibSoundGroup.h"

#include <atomic>

#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibString.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

namespace {

std::atomic<SndLibSoundPlayingFn> g_playing{nullptr};

}  // namespace

SndLibSoundPlayingFn SndLibSoundGroupSetPlayingFn(SndLibSoundPlayingFn fn) {
    return g_playing.exchange(fn, std::memory_order_acq_rel);
}

SndLibResult SndLibSoundGroup::Create(SndLibSystem* s, const char* name, SndLibSoundGroup** out) {
    if (!out || !s)
        return kSndLibErrInvalidParam;
    *out = nullptr;
    SndLibSoundGroup* g = SndLibNew<SndLibSoundGroup>(__FILE__, __LINE__);
    if (!g)
        return kSndLibErrMemory;
    // Set before the node is listed, since a walker of the list reaches the group through its
    // owner.
    g->m_node.owner = g;
    g->m_system = s;
    {
        SndLibLockGuard list(g_sndLibSoundListLock);
        s->m_soundGroups.InsertAfter(&g->m_node);
    }
    if (name) {
        g->m_name = SndLibStrDup(name);
        // The group is already listed here, so it goes back through Release, which unlinks it
        // before freeing.
        if (!g->m_name) {
            g->Release();
            return kSndLibErrMemory;
        }
    }
    *out = g;
    return kSndLibOk;
}

SndLibResult SndLibSoundGroup::GetNumPlaying(int32_t* count) const {
    if (!count)
        return kSndLibErrInvalidParam;
    int32_t total = 0;
    if (SndLibSoundPlayingFn playing = g_playing.load(std::memory_order_acquire)) {
        SndLibLockGuard list(g_sndLibSoundListLock);
        for (SndLibListNode* n = m_members.next; n != &m_members; n = n->next)
            total += playing(n);
    }
    *count = total;
    return kSndLibOk;
}

SndLibResult SndLibSoundGroup::Release() {
    SndLibSystem* s = m_system;
    SndLibSoundGroup* master = s ? s->m_masterSoundGroup : nullptr;
    // Otherwise the loop below would move each member back into this same list and never empty it.
    if (master == this)
        s->m_masterSoundGroup = master = nullptr;
    SndLibMemFree(m_name, __FILE__, __LINE__);
    m_name = nullptr;
    {
        SndLibLockGuard list(g_sndLibSoundListLock);
        // Members must not keep a link into the freed record.
        while (!m_members.Empty()) {
            if (master)
                master->m_members.InsertBefore(m_members.next);
            else
                m_members.next->Remove();
        }
        m_node.Remove();
    }
    SndLibDelete(this, __FILE__, __LINE__);
    return kSndLibOk;
}

void SndLibSoundGroup::AddSound(SndLibListNode* sound) {
    if (!sound)
        return;
    SndLibLockGuard list(g_sndLibSoundListLock);
    m_members.InsertBefore(sound);
}
