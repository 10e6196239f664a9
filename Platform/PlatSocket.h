#pragma once
// Blocking TCP client sockets with deadlines, for the few callers that talk
// to a server on their own thread.
#include <cstddef>
#include <cstdint>

constexpr int PLAT_SOCKET_INVALID = -1;

// IPv4 addresses of a host name or dotted address, in network byte order;
// returns how many were stored (0 when the name does not resolve).
int PlatSocketResolveIPv4(const char* host, uint32_t* addrs, int max);

// A connected socket, or PLAT_SOCKET_INVALID.
int PlatSocketConnect(uint32_t addr, uint16_t port, uint32_t timeoutMs);
bool PlatSocketSendAll(int sock, const void* data, size_t n, uint32_t timeoutMs);
// Bytes received; 0 when the peer closed; -1 on error or time-out.
int PlatSocketReceive(int sock, void* buf, size_t cap, uint32_t timeoutMs);
void PlatSocketClose(int sock);

// Milliseconds of a monotonic clock, for deadlines.
uint64_t PlatSocketNowMs();
