#pragma once
// Listening TCP sockets on the loopback address, for local peers (test
// servers). Accepted sockets are blocking; use the PlatSocket calls on them.
#include <cstdint>

// A listener on 127.0.0.1 at a port the kernel picks (host order in *port),
// or -1.
int PlatListenLoopback(uint16_t* port);
// An accepted connection, or -1 when none came within ms.
int PlatListenAccept(int listener, uint32_t ms);
// Ends the connection with a reset instead of an orderly close.
void PlatListenAbort(int sock);
