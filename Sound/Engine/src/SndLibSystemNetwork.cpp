/*
 * Builds, serves and tears down what a system's mixing network runs on: locks, a fixed set of
 * command records, scratch and per-depth buffers, and the connection pool. Init puts the records
 * in the free list, and the run step returns them there after applying them from the pending list.
 * Depth buffers are made on first request instead. Buffer sizes follow the channel counts and DSP
 * buffer length, so these must be settled first.
 */
#include "Sound/Engine/src/SndLibDsp.h"
#include "Sound/Engine/src/SndLibMemory.h"
#include "Sound/Engine/src/SndLibSystem.h"
#include "Sound/Engine/win32/SndLibOsMisc.h"

std::atomic<uint64_t> g_sndLibMixedTime{0};

float* SndLibAlign16(void* raw) {
    // Rounds up to a multiple of 16: 0x1008 plus 15 is 0x1017, masked to 0x1010. Free the raw
    // block, not this address.
    return raw ? reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15)) : nullptr;
}

void* SndLibSystemAllocMixBuffer(const SndLibSystem* s) {
    // With 6 channels and 1024 frames, 6144 floats make 24592 bytes. Alignment shifts the start by
    // at most 15, which the extra 16 cover.
    const uint64_t bytes = SndLibSystemMixBufferFloats(s) * 4 + 16;
    return bytes <= UINT32_MAX ? SndLibMemAllocZero(size_t(bytes), __FILE__, __LINE__) : nullptr;
}

uint64_t SndLibSystemMixBufferFloats(const SndLibSystem* s) {
    const int channels = s->m_outputChannels > s->m_maxInputChannels ? s->m_outputChannels : s->m_maxInputChannels;
    return uint64_t(channels > 0 ? channels : 0) * uint64_t(s->m_dspBufferLength);
}

SndLibResult SndLibSystemNetworkInit(SndLibSystem* s) {
    if (!s)
        return kSndLibErrInvalidParam;
    for (SndLibCriticalSection** lock : {&s->m_networkLock, &s->m_dspLock, &s->m_commandLock})
        if (!*lock)
            if (SndLibResult r = SndLibCriticalSectionCreate(lock, false))
                return r;
    if (!s->m_commands) {
        s->m_commands = static_cast<SndLibDspCommand*>(
            SndLibMemAlloc(sizeof(SndLibDspCommand) * kSndLibDspCommandRecords, __FILE__, __LINE__));
        if (!s->m_commands)
            return kSndLibErrMemory;
        for (int i = 0; i < kSndLibDspCommandRecords; ++i) {
            // The block is raw memory, so records are constructed in place; the owner pointer
            // leads from a list node back to its record.
            new (&s->m_commands[i]) SndLibDspCommand();
            s->m_commands[i].node.owner = &s->m_commands[i];
            s->m_commandsFree.InsertBefore(&s->m_commands[i].node);
        }
    }
    // Must come before the pool's init, which takes this maximum: 8 outputs raise a maximum of 6
    // to 8.
    if (s->m_outputChannels > s->m_maxInputChannels)
        s->m_maxInputChannels = s->m_outputChannels;
    for (int i = 0; i < 2; ++i) {
        if (!s->m_scratchRaw[i])
            s->m_scratchRaw[i] = SndLibSystemAllocMixBuffer(s);
        if (!s->m_scratchRaw[i])
            return kSndLibErrMemory;
        s->m_scratch[i] = SndLibAlign16(s->m_scratchRaw[i]);
    }
    // 64 software channels give 129 connections; 64-bit arithmetic keeps a large count from
    // wrapping before the range check.
    const int64_t connections = int64_t(s->m_softwareChannels) * 2 + 1;
    if (connections > INT32_MAX)
        return kSndLibErrMemory;
    return s->m_connectionPool.Init(s, s->m_commandLock, int32_t(connections),
                                    s->m_outputChannels > 2 ? s->m_outputChannels : 2, s->m_maxInputChannels);
}

void SndLibSystemNetworkClose(SndLibSystem* s) {
    s->m_connectionPool.Release();
    for (int i = 0; i < kSndLibMaxDepth; ++i) {
        SndLibMemFree(s->m_depthRaw[i], __FILE__, __LINE__);
        s->m_depthRaw[i] = nullptr;
        s->m_depth[i] = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        SndLibMemFree(s->m_scratchRaw[i], __FILE__, __LINE__);
        s->m_scratchRaw[i] = nullptr;
        s->m_scratch[i] = nullptr;
    }
    if (s->m_commands) {
        // The list heads outlive the records, so the nodes are unlinked before their memory goes.
        for (int i = 0; i < kSndLibDspCommandRecords; ++i)
            s->m_commands[i].node.Remove();
        SndLibMemFree(s->m_commands, __FILE__, __LINE__);
        s->m_commands = nullptr;
    }
    for (SndLibCriticalSection** lock : {&s->m_networkLock, &s->m_dspLock, &s->m_commandLock}) {
        SndLibCriticalSectionFree(*lock);
        *lock = nullptr;
    }
}

SndLibResult SndLibSystemDepthBuffer(SndLibSystem* s, int depth) {
    if (depth < 0 || depth >= kSndLibMaxDepth)
        return kSndLibErrDspConnection;
    // A buffer already present keeps the size it was made with, until close frees it.
    if (!s->m_depthRaw[depth]) {
        s->m_depthRaw[depth] = SndLibSystemAllocMixBuffer(s);
        if (!s->m_depthRaw[depth])
            return kSndLibErrMemory;
        s->m_depth[depth] = SndLibAlign16(s->m_depthRaw[depth]);
    }
    return kSndLibOk;
}

SndLibResult SndLibSystemRunDspCommands(SndLibSystem* s, bool lockNetwork) {
    SndLibLockGuard command(s->m_commandLock);
    // The flag is tested under the command lock, so it stops a nested call made while a command is
    // being applied.
    if (s->m_commandsRunning || s->m_commandsPending.Empty())
        return kSndLibOk;
    s->m_commandsRunning = true;
    SndLibLockGuard network(lockNetwork ? s->m_networkLock : nullptr);
    while (!s->m_commandsPending.Empty()) {
        SndLibListNode* node = s->m_commandsPending.next;
        SndLibDspApplyCommand(*static_cast<SndLibDspCommand*>(node->owner));
        s->m_commandsFree.InsertBefore(node);
    }
    s->m_commandsRunning = false;
    return kSndLibOk;
}
