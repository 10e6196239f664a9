#pragma once
// The engine's sockets: a client connection whose name lookup and connect
// each end after 5 s, a listener on the loopback address, and whole-buffer
// send, receive and line reading. Accepted sockets are non-blocking (53:
// nothing to do now); connected ones block.
#include <cstdint>

#include "Sound/Engine/src/SndLibResult.h"

constexpr int kSndLibNetNoSocket = -1;
constexpr uint32_t kSndLibNetTimeLimitMs = 5000;

SndLibResult SndLibNetStartUp();
SndLibResult SndLibNetCleanUp();
// 42 no socket; 52 the lookup did not finish in time; 50 the connection
// failed or timed out. *sock is set only on success.
SndLibResult SndLibNetConnect(const char* host, uint16_t port, int* sock);
// 127.0.0.1 only. 42 no socket; 51 the port cannot be had.
SndLibResult SndLibNetListen(uint16_t port, int* sock);
// 53 no connection waiting; 51 error.
SndLibResult SndLibNetAccept(int listener, int* sock);
SndLibResult SndLibNetClose(int sock);
// 53 would block (the count so far in *sent); 51 error or no socket.
SndLibResult SndLibNetSendAll(int sock, const void* data, uint32_t length, uint32_t* sent);
// 22 the peer closed first; 53 would block (or the receive time-out
// passed); 51 error; 37 no buffer or size 0. The count so far in *received.
SndLibResult SndLibNetReceiveExact(int sock, void* buffer, uint32_t size, uint32_t* received);
// What has arrived, at least one byte (waiting for it): 22 the peer closed;
// 53 the receive time-out passed; 51 error; 37 no buffer or size 0.
SndLibResult SndLibNetReceiveSome(int sock, void* buffer, uint32_t size, uint32_t* received);
// Up to a line feed, carriage returns dropped, at most size - 1 characters
// kept and the text terminated. 53 would block; 51 no socket; 37 no buffer.
SndLibResult SndLibNetReadLine(int sock, char* buffer, uint32_t size);
// A receive that waits longer gives 53 (0: no limit).
SndLibResult SndLibNetSetReceiveTimeout(int sock, uint32_t ms);

// A dotted IPv4 address in network order; false for anything else.
bool SndLibNetParseDotted(const char* text, uint32_t* addr);
