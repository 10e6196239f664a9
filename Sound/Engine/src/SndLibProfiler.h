#pragma once
// The profiler server: tools on this machine connect, subscribe to packet
// kinds with an interval, and get the engine's CPU usage and snapshots of
// the mixing network. It listens on the loopback address only, reads
// requests without ever waiting, and drops a tool that misbehaves or stops
// reading.
#include <cstdint>
#include <vector>

#include "Sound/Engine/src/SndLibResult.h"

class SndLibDsp;
class SndLibSystem;

constexpr uint16_t kSndLibProfilerDefaultPort = 9264;
constexpr uint32_t kSndLibProfilerHeaderSize = 12;
constexpr uint32_t kSndLibProfilerRecordSize = 45;
constexpr int kSndLibProfilerSubscriptions = 32;
// A request is 18 bytes; anything above this closes the connection.
constexpr uint32_t kSndLibProfilerMaxRequest = 64;
// A tool whose unsent bytes would pass this is dropped.
constexpr uint32_t kSndLibProfilerMaxBuffered = 1u << 20;

enum : uint8_t {
    kSndLibProfilerSubscribe = 0,
    kSndLibProfilerDsp = 1,
    kSndLibProfilerCpu = 3,
};

// Started once for all systems; each start counts a user, each stop ends one.
SndLibResult SndLibProfilerStart(uint16_t port);
SndLibResult SndLibProfilerStop();
SndLibResult SndLibProfilerUpdate(SndLibSystem* system, uint32_t elapsedMs);
// The listening socket (-1 when none runs) and the open tool connections.
int SndLibProfilerListenSocket();
int SndLibProfilerConnections();

// The snapshot records of the network under `head`, depth first.
SndLibResult SndLibProfilerSnapshot(SndLibDsp* head, std::vector<uint8_t>* records);
