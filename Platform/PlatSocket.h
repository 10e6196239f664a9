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

// A listening TCP socket on 127.0.0.1 only, non-blocking, or
// PLAT_SOCKET_INVALID.
int PlatSocketListenLoopback(uint16_t port, int backlog);
// 1 with *out a non-blocking connected socket; 0 when no connection waits;
// -1 on error.
int PlatSocketAccept(int listener, int* out);
bool PlatSocketSetBlocking(int sock, bool blocking);
// Receives fail with PLAT_SOCKET_WOULD_BLOCK after `ms` without data
// (0: wait without limit).
bool PlatSocketSetReceiveTimeout(int sock, uint32_t ms);
constexpr long PLAT_SOCKET_WOULD_BLOCK = -2;
// One send or receive as it comes: the bytes moved, PLAT_SOCKET_WOULD_BLOCK,
// or -1 on error; a receive gives 0 when the peer closed. Sends never raise
// a signal when the peer is gone.
long PlatSocketSendSome(int sock, const void* data, size_t n);
long PlatSocketReceiveSome(int sock, void* buf, size_t cap);
// The address (network order) and port the socket is bound to.
bool PlatSocketLocalAddress(int sock, uint32_t* addr, uint16_t* port);

// Milliseconds of a monotonic clock, for deadlines.
uint64_t PlatSocketNowMs();
