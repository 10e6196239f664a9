#pragma once
// Non-blocking TCP sockets whose readiness arrives as window messages: a
// socket registered on a window is polled by the window's thread inside its
// get-message, which posts (msg, wParam = socket, lParam = event | error << 16).
// Notices: connect once (with its error); write once after connecting and
// again only after a send could not take everything; read while data waits
// (not again until the queued read notice is taken); close once, on hang-up or
// error, after which the socket leaves the poll set. Sends never raise SIGPIPE.
#include <cstdint>

#include "Platform/PlatWindow.h"

using PlatSock = int32_t;
constexpr PlatSock PLAT_SOCK_INVALID = -1;

constexpr uint32_t PLAT_FD_READ = 1;
constexpr uint32_t PLAT_FD_WRITE = 2;
constexpr uint32_t PLAT_FD_CONNECT = 16;
constexpr uint32_t PLAT_FD_CLOSE = 32;

// Error codes as the program's callers know them.
constexpr uint32_t PLAT_SOCK_WOULDBLOCK = 10035;
constexpr uint32_t PLAT_SOCK_NOTCONN = 10057;
constexpr uint32_t PLAT_SOCK_CONNREFUSED = 10061;
constexpr uint32_t PLAT_SOCK_CONNRESET = 10054;
constexpr uint32_t PLAT_SOCK_OTHER = 10004;

// A non-blocking IPv4 TCP socket, or PLAT_SOCK_INVALID with *error.
PlatSock PlatSockCreate(uint32_t* error);
void PlatSockSetBuffers(PlatSock s, uint32_t sendBytes, uint32_t receiveBytes);  // 0 keeps
void PlatSockSetNoDelay(PlatSock s, bool noDelay);
// Registers s on wnd for the events (PLAT_FD_*); notices start once the
// connect is under way.
bool PlatSockSelect(PlatSock s, PlatWnd wnd, uint32_t msg, uint32_t events);
// addr and port in network order. 0, PLAT_SOCK_WOULDBLOCK while in progress
// (a connect notice follows), or the error of an immediate failure (none follows).
uint32_t PlatSockConnect(PlatSock s, uint32_t addr, uint16_t port);
// Bytes sent, or -1 with *error. A short send arms the next write notice.
int32_t PlatSockSend(PlatSock s, const void* data, uint32_t bytes, uint32_t* error);
// Bytes received, 0 when the peer closed, or -1 with *error.
int32_t PlatSockRecv(PlatSock s, void* buffer, uint32_t bytes, uint32_t* error);
// The pending error (the failed connect's, once known), 0 when none.
uint32_t PlatSockError(PlatSock s);
// The peer's 16-byte IPv4 socket address; 0 or an error (PLAT_SOCK_NOTCONN).
uint32_t PlatSockPeer(PlatSock s, uint8_t out[16]);
void PlatSockShutdown(PlatSock s);
// Leaves the poll set and closes.
void PlatSockClose(PlatSock s);

// Test hook: the number of sockets the owning threads still poll.
uint32_t PlatSockPolledCount();
