#pragma once
// Non-blocking sound creation: a sound made with the non-blocking bit
// returns at once, loading, and is created on one thread shared by all
// systems, one queued request after another.
#include <cstdint>

#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"
#include "Sound/Engine/src/SndLibSoundCreate.h"

class SndLibSound;
struct SndLibAsyncThread;

// Kept by the sound (its job) from the request on.
struct SndLibAsyncRecord {
    char16_t name[256] = {};  // 8-bit or UTF-16 by the mode, terminated
    SndLibAsyncThread* thread = nullptr;
    SndLibListNode link;  // in the thread's queue
    SndLibSound* sound = nullptr;
    const void* memory = nullptr;  // for the memory modes
    SndLibCreateSoundInfo info = {};
    bool hasInfo = false;
    uint32_t mode = 0;
    SndLibResult result = kSndLibOk;
    int32_t subsound = -1;  // the pending switch of a stream's subsound
};

using SndLibAsyncCallback = SndLibResult (*)(SndLibSound* sound, SndLibResult result);

// Picks (or starts) the shared thread and stores it in the record.
SndLibResult SndLibAsyncSubmit(SndLibAsyncRecord* record);
// Queues a submitted record and wakes its thread.
void SndLibAsyncQueue(SndLibAsyncRecord* record);
// Every thread stopped and freed; by the close of the last system.
SndLibResult SndLibAsyncShutdownAll();
int32_t SndLibAsyncThreadCount();
