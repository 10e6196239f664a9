#pragma once
// The pool of file servers: resolves the servers' names, connects within
// fixed limits, keeps the fastest answering server active and speaks the
// framed protocol with it. It runs on the socket, lookup and timer threads
// and never blocks; what the files are is the request side's business.
#include "Base/os/ExeAddr.h"
#include "Base/os/ExeSocket.h"
#include "Base/rtl/Types.h"

// Header of every frame in both directions, integers little-endian.
#pragma pack(push, 1)
struct FcFrame {
    u8 sequence;
    u8 type;
    u16 length;  // whole frame, header included
};
#pragma pack(pop)
static_assert(sizeof(FcFrame) == 4);

enum : u8 {
    FC_FRAME_HELLO = 0,
    FC_FRAME_NOTE = 1,
    FC_FRAME_SERVER_INFO = 2,
    FC_FRAME_REQUEST = 3,
    FC_FRAME_REFUSED = 4,
    FC_FRAME_FILE_HEADER = 5,
    FC_FRAME_FILE_DATA = 6,
    FC_FRAME_ACK = 7,
    FC_FRAME_PING = 8,
    FC_FRAME_PONG = 9,
    FC_FRAME_CANCEL = 15,
    FC_FRAME_SET_PARAMETER = 16,
};

constexpr u8 FC_FIRST_SEQUENCE = 0xF1;
constexpr u32 FC_FRAME_MAX = 32772;
constexpr u32 FC_FRAME_IN_PLACE_MAX = 1460;  // larger frames are reassembled
constexpr u32 FC_FILE_MAX = 0x3F00000;
constexpr u32 FC_REQUEST_MAX = 16;
constexpr u32 FC_PARAMETER_WINDOW = 4;
constexpr u32 FC_CONNECT_DATA_SIZE = 21;  // byte 1, u32 0, hello frame
constexpr u32 FC_SLOTS = 12;

struct FcServerInfo {
    u32 programId;
    u32 dependencyId;
    u32 third;  // kept, not used
};

struct FcRequestPair {
    u32 fileId;
    u32 oldVersionId;  // 0: no older version kept
};

struct FcTransferRecord {
    u32 received;  // of the file being received, 0 when none
    u32 size;
    u32 total;  // every file-data byte since start
};

// The request side's entry points, always called with the pool's lock released.
struct FcSrvClient {
    // (0, 0, 0) when the active server is lost.
    void (*onServerReady)(u32 programId, u32 dependencyId, u32 third);
    // data is MemAlloc'd and passes to the callee, who frees it in every case;
    // 0 (nobody asked for the file) drops the server.
    u32 (*onFileReceived)(u32 fileId, u32 checksum, u32 uncompressedSize, u32 size, void* data);
    void (*onServerCancel)(u32 fileId);
};

// Reads the port from the profile, looks the slots up and starts the 300 ms timer.
void FcSrvStart(u32 fqdn, const FcSrvClient* client);
// Closes every connection and waits until the pool is empty.
void FcSrvShutdown();
// 0 resolving, 1 addresses known, 2 a server is active, 4 nothing resolved
// and no lookup running.
u32 FcSrvStatus();
// n <= 16; nothing is sent without an active server.
void FcSrvSendRequests(u32 n, const FcRequestPair* pairs);
void FcSrvSendCancel();
void FcSrvSetBusy(u32 busy);
void FcSrvDropActive();
void FcSrvGetTransfer(FcTransferRecord* out);
void FcSrvSetMode(u32 mode);  // 0 normal, 1 slow
u32 FcGetPort();
// The periodic work; returns the delay until the next call.
u32 FcSrvTimer();

// Settings. The port pair is tried in turn after a failed connection; the
// first is the default. The profile holds the key ClientPort of section File.
void FcSrvSetPorts(u32 primary, u32 alternate);
void FcSrvSetProfilePath(const char16_t* path);

// The socket and lookup operations, replaceable by tests.
struct FcSrvNet {
    u32 (*connect)(u32* outId, const ExeSockAddr* addr, ExeSocketNotifyProc proc, uintptr_t user,
                   const void* initial, u32 initialLength);
    u32 (*send)(ExeSocket* socket, const void* data, u32 length);
    void (*shutdown)(ExeSocket* socket, u32 postClose);
    void (*destroy)(ExeSocket* socket);
    void (*cancelConnect)(ExeSocketNotifyProc proc, u32 id);
    void (*lookup)(u32* outId, ExeLookupCallback callback, const char16_t* name, u32 defaultPort,
                   uintptr_t user);
    void (*cancelLookup)(ExeLookupCallback callback, u32 id);
};
// Null restores the socket layer. Only while the pool is stopped.
void FcSrvTestSetNet(const FcSrvNet* net);
// When set, FcSrvStart starts no timer thread: the test calls FcSrvTimer.
void FcSrvTestSetManualTimer(bool manual);
