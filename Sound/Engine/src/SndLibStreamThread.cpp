/*
 * Runs the periodic streaming pass and lets a channel be unlinked while that pass is under way.
 * The pass drops the list lock during each channel's refill, so it keeps its place in the shared
 * cursor. Removal takes the same lock and moves the cursor on when it points at the leaving
 * channel.
 */
#include "Sound/Engine/src/SndLibStreamThread.h"

namespace {

constexpr int kLevel = 2;
constexpr uint32_t kPeriodMs = 10;
constexpr float kSmoothing = 95.0f;

void PassCallback(void* work) {
    SndLibStreamThreadPass(static_cast<SndLibStreamWork*>(work));
}

}  // namespace

void SndLibStreamThreadPass(SndLibStreamWork* w) {
    w->meter.Start();
    SndLibCriticalSectionEnter(w->listLock);
    for (SndLibListNode* c = w->channels.next; c != &w->channels; c = w->cursor) {
        // Saved before the lock goes, since the current node may be unlinked during its refill.
        w->cursor = c->next;
        SndLibCriticalSectionLeave(w->listLock);
        {
            SndLibLockGuard update(w->updateLock);
            if (!w->ops->channelFinished(c))
                w->ops->channelUpdate(c);
        }
        SndLibCriticalSectionEnter(w->listLock);
    }
    w->cursor = nullptr;
    SndLibCriticalSectionLeave(w->listLock);
    SndLibCriticalSectionEnter(w->listLock);
    for (SndLibListNode* s = w->streams.next; s != &w->streams; s = s->next)
        if (w->ops->streamAtEnd(s))
            w->ops->streamMarkEnded(s);
    SndLibCriticalSectionLeave(w->listLock);
    w->meter.Stop(kSmoothing);
}

void SndLibStreamChannelRemove(SndLibStreamWork* w, SndLibListNode* channel) {
    SndLibLockGuard list(w->listLock);
    if (w->cursor == channel)
        w->cursor = channel->next;
    channel->Remove();
}

SndLibResult SndLibStreamThreadStart(SndLibThread* thread, SndLibStreamWork* work) {
    return thread->Start("SndLib stream thread", PassCallback, work, kLevel, 0, false, kPeriodMs);
}
