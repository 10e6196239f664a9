#pragma once
// The parts of the engine's root object that the mixing network reads: the
// software format, the DSP buffer length, the three locks, the queued
// connection commands, the scratch and per-depth mix buffers and the
// connection pool. The rest of the object arrives with the system itself.
#include <atomic>
#include <cstdint>

#include "Sound/Engine/src/SndLibDspConnection.h"
#include "Sound/Engine/src/SndLibList.h"
#include "Sound/Engine/src/SndLibResult.h"

class SndLibDsp;
class SndLibOutput;
class SndLibPluginFactory;
struct SndLibCriticalSection;

constexpr int kSndLibMaxDepth = 128;
constexpr int kSndLibDspCommandRecords = 1024;

// Engine-wide error report: (system, code, unit, other unit).
using SndLibErrorCallback = void (*)(SndLibSystem* system, SndLibResult code, void* first, void* second);

struct SndLibDspCommand {
    SndLibDsp* target = nullptr;
    SndLibDsp* other = nullptr;
    SndLibDspConnection* connection = nullptr;
    int type = 0;
    int index = 0;
    SndLibListNode node;
};

class SndLibSystem {
public:
    uint32_t m_softwareFormat = kSndLibFormatPcm16;
    int32_t m_softwareRate = 48000;
    int32_t m_maxInputChannels = 6;
    int32_t m_outputChannels = 2;
    uint32_t m_speakerMode = 2;
    uint32_t m_dspBufferLength = 1024;
    int32_t m_softwareChannels = 64;

    SndLibCriticalSection* m_networkLock = nullptr;
    SndLibCriticalSection* m_dspLock = nullptr;
    SndLibCriticalSection* m_commandLock = nullptr;

    void* m_scratchRaw[2] = {};
    float* m_scratch[2] = {};
    int m_scratchIndex = 0;
    void* m_depthRaw[kSndLibMaxDepth] = {};
    float* m_depth[kSndLibMaxDepth] = {};

    SndLibDspCommand* m_commands = nullptr;
    SndLibListNode m_commandsPending;
    SndLibListNode m_commandsFree;
    bool m_commandsRunning = false;

    SndLibDspConnectionPool m_connectionPool;
    SndLibErrorCallback m_errorCallback = nullptr;

    SndLibDsp* m_dspHead = nullptr;          // the network's head, read by the mix step
    SndLibDsp* m_masterGroupHead = nullptr;  // parent unit of the software channels
    bool m_mixing = false;                   // set while the mix step reads the head
    uint64_t m_mixedFrames = 0;
    SndLibPluginFactory* m_pluginFactory = nullptr;
    SndLibOutput* m_output = nullptr;
    SndLibListNode m_vstUnits;  // units made from native VST instances
};

// Engine-wide time mixed so far, milliseconds in 32.32 fixed point.
extern std::atomic<uint64_t> g_sndLibMixedTime;

// Floats in one mix buffer: max(output channels, maximum input channels) x
// the DSP buffer length.
uint64_t SndLibSystemMixBufferFloats(const SndLibSystem* system);
// One mix buffer, zeroed, with 16 bytes of slack for alignment; null
// without memory.
void* SndLibSystemAllocMixBuffer(const SndLibSystem* system);
// The first 16-byte aligned address of a raw block (null for null).
float* SndLibAlign16(void* raw);
// What initialisation does for the network: locks, command records, the two
// scratch buffers, the connection pool (software channels x 2 + 1). 42
// without memory.
SndLibResult SndLibSystemNetworkInit(SndLibSystem* system);
// Frees what init made and the per-depth buffers.
void SndLibSystemNetworkClose(SndLibSystem* system);
// Allocates depth buffer `depth` when it is missing; 42 without memory, 14
// for a depth outside 0..127.
SndLibResult SndLibSystemDepthBuffer(SndLibSystem* system, int depth);
// Applies the queued connection commands in order; with `lockNetwork` under
// the network lock too. Does nothing when already running.
SndLibResult SndLibSystemRunDspCommands(SndLibSystem* system, bool lockNetwork);
