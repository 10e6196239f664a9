#pragma once
// Listening TCP sockets on a chosen local IPv4 address, so that local peers
// can stand in for several distinct hosts (127.0.0.2, 127.0.0.3, ...).
#include <cstdint>

// A listener on addr (network order) at *port (host order; 0 lets the kernel
// pick, and the chosen port is stored back), or -1.
int PlatListenOn(uint32_t addr, uint16_t* port);
// Small writes leave at once instead of being coalesced.
void PlatSocketSetNoDelay(int sock);
// True when a receive would not block (data, the peer's close or an error)
// within ms.
bool PlatSocketWaitReadable(int sock, uint32_t ms);
