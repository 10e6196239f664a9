#pragma once
// The stream thread's work for one system: refill every streaming channel,
// then flag the stream sounds whose data has ended.
#include "Sound/Engine/src/SndLibCpuMeter.h"
#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibThread.h"

// What the pass asks of the entries of the two lists (the node's owner is
// the channel or the stream).
struct SndLibStreamOps {
    bool (*channelFinished)(SndLibListNode* channel);
    SndLibResult (*channelUpdate)(SndLibListNode* channel);  // refills its ring buffer
    bool (*streamAtEnd)(SndLibListNode* stream);  // its position record reports the end
    void (*streamMarkEnded)(SndLibListNode* stream);  // finished flag 0x8 on it and its subsound
};

// The system's part of the pass.
struct SndLibStreamWork {
    SndLibCriticalSection* listLock;    // guards both lists and the cursor
    SndLibCriticalSection* updateLock;  // held around each channel's update
    SndLibListNode channels;            // streaming channels
    SndLibListNode streams;             // stream sounds
    SndLibListNode* cursor = nullptr;   // the walk's next channel
    SndLibCpuMeter meter{};
    const SndLibStreamOps* ops = nullptr;
};

// One pass; the system's update runs it itself when it has no stream thread.
void SndLibStreamThreadPass(SndLibStreamWork* work);
// Unlinks a channel under the list lock, moving the walk's cursor past it.
void SndLibStreamChannelRemove(SndLibStreamWork* work, SndLibListNode* channel);
// "SndLib stream thread": level 2, every 10 ms.
SndLibResult SndLibStreamThreadStart(SndLibThread* thread, SndLibStreamWork* work);
