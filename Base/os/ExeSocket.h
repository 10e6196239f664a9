#pragma once
// TCP sockets served by one thread ("W9xSock") and its hidden window
// ("IoSelectWindow"): it receives, sends what was buffered, and calls each
// socket's notification procedure, always on that thread with no lock held.
#include "Base/os/ExeAddr.h"
#include "Base/os/ExeIo.h"

struct ExeSocket;

enum : u32 {
    EXE_SOCKET_CONNECT_FAILED = 0,  // socket null; the socket layer frees it
    EXE_SOCKET_CONNECTED = 1,       // the user owns the socket from here
    EXE_SOCKET_CLOSED = 2,          // then ExeSocketDestroy
    EXE_SOCKET_RECEIVED = 4,
    EXE_SOCKET_SEND_DONE = 5,
};

constexpr u32 EXE_SOCKET_RECEIVE_BUFFER = 2920;
constexpr u32 EXE_SOCKET_WOULDBLOCK = 10035;

struct ExeSocketConnectRecord {
    uintptr_t user;
    u32 zero;
    u8 zero24[24];
    ExeSockAddr peer;  // zero when not connected
    u32 firstByte;     // of the initial data, 0 when none
};
struct ExeSocketReceiveRecord {
    u32 zero0;
    u32 zero1;
    u8* buffer;
    u32 count;
    u32 consumed;  // set by the procedure
};
struct ExeSocketSendRecord {
    uintptr_t user;
    u32 zero0;
    const void* data;
    u32 length;
    u32 zero1;
};

// Nonzero to go on, 0 to stop (ignored for codes 0 and 2). userWord is the
// socket's word for the user's own pointer.
using ExeSocketNotifyProc = u32 (*)(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord);

// 0, EXE_SOCKET_WOULDBLOCK while connecting, or the error of a connect that
// failed at once. Every outcome ends in notice 1 or notice 0. The initial data
// leaves before anything sent later. Reserved words are 0.
u32 ExeSocketConnect(u32* outId, const ExeSockAddr* addr, ExeSocketNotifyProc proc, u32 reserved0,
                     uintptr_t user, const void* initial, u32 initialLength, u32 reserved1,
                     u32 reserved2, u32 sendBufferSize, u32 receiveBufferSize);
// id 0: every socket of proc. A socket not yet connected fails (notice 0).
void ExeSocketCancelConnect(ExeSocketNotifyProc proc, u32 id);
// 1 accepted (sent or buffered), 0 the socket is closed. Any thread.
u32 ExeSocketSend(ExeSocket* socket, const void* data, u32 length);
// As ExeSocketSend; when accepted, notice 5 follows with user. data must stay
// valid until then.
u32 ExeSocketSendNotify(ExeSocket* socket, const void* data, u32 length, uintptr_t user);
void ExeSocketShutdown(ExeSocket* socket, u32 postClose);
// A connected socket must have seen notice 2 first.
void ExeSocketDestroy(ExeSocket* socket);
void ExeSocketSetNagle(ExeSocket* socket, u32 on);

void W9xSocketFillBackEnd(ExeIoBackEnd* table);
void ExeSocketThreadStop();
