#pragma once
// Listening TCP sockets on local addresses, for local peers (test servers);
// a chosen address lets peers stand in for several distinct hosts
// (127.0.0.2, 127.0.0.3, ...). Accepted sockets are blocking; use the
// PlatSocket calls on them.
#include <cstdint>

// A listener on addr (network order) at *port (host order; 0 lets the kernel
// pick, and the chosen port is stored back), or -1.
int PlatListenOn(uint32_t addr, uint16_t* port);
// A listener on 127.0.0.1 at a port the kernel picks (host order in *port),
// or -1.
int PlatListenLoopback(uint16_t* port);
// An accepted connection, or -1 when none came within ms.
int PlatListenAccept(int listener, uint32_t ms);
// Ends the connection with a reset instead of an orderly close.
void PlatListenAbort(int sock);
// Small writes leave at once instead of being coalesced.
void PlatSocketSetNoDelay(int sock);
// True when a receive would not block (data, the peer's close or an error)
// within ms.
bool PlatSocketWaitReadable(int sock, uint32_t ms);
