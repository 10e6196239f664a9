#pragma once
// Message connections: typed messages over one TCP socket, with a
// Diffie-Hellman key agreement, RC4 in both directions, field formats
// grouped into channels, a batched send buffer and a resumable decoder.
// Connections and flush lists belong to the interactive thread; the channel
// registry may be used from any thread.
#include <cstdint>

#include "Base/rtl/Types.h"

struct ExeSocket;

// ---------------------------------------------------------------------------
// Field formats

// A descriptor word: bits 0-3 type, 4-7 element-size shift, 8-31 count.
using MsgFieldDesc = u32;

enum MsgFieldType : u32 {
    MSG_FIELD_U32 = 0,
    MSG_FIELD_U32B = 1,
    MSG_FIELD_U32X2 = 2,
    MSG_FIELD_U32X3 = 3,
    MSG_FIELD_INT = 4,      // count = wire width 1..4
    MSG_FIELD_BLOCK = 5,    // count = byte size
    MSG_FIELD_ARRAY = 6,    // elements announced by the type-11 word before it
    MSG_FIELD_STRING = 7,   // count = maximum characters, terminator included
    MSG_FIELD_INT_B = 8,    // as 4
    MSG_FIELD_BLOCK_B = 9,  // as 5
    MSG_FIELD_ARRAY_B = 10, // as 6
    MSG_FIELD_COUNT = 11,   // count = maximum elements, shift = element size
    MSG_FIELD_GROUP = 12,   // count = maximum repetitions of the rest
};

constexpr MsgFieldDesc MsgDesc(u32 type, u32 shift, u32 count) {
    return type | (shift << 4) | (count << 8);
}
constexpr u32 MsgDescType(MsgFieldDesc d) { return d & 15; }
constexpr u32 MsgDescShift(MsgFieldDesc d) { return (d >> 4) & 15; }
constexpr u32 MsgDescCount(MsgFieldDesc d) { return d >> 8; }

// Nonzero keeps the connection. The record is {u32 id, fields}; it is valid
// only during the call. A handler may send, but ends the connection only by
// returning 0, never by destroying it.
using MsgRecvHandler = u32 (*)(const void* record, void* owner);

struct MsgSendDef {
    const u32* format;  // {id, descriptors...}
    u32 words;          // 0: empty entry
};
struct MsgRecvDef {
    const u32* format;
    u32 words;
    MsgRecvHandler handler;
};

constexpr u32 MSG_FIELD_LIMIT_SMALL = 512;
constexpr u32 MSG_FIELD_LIMIT_LARGE = 4096;
constexpr u32 MSG_RECORD_LIMIT = 8192;
constexpr u32 MSG_GROUP_MAX = 128;

// Record bytes of one field; arrayBytes is what the count word before an
// array announced at most.
u32 MsgFieldRecordBytes(MsgFieldDesc d, u32 arrayBytes);

// Size bound of a format's record (the id included); a malformed format is a
// fatal assertion. limit bounds each field in bytes.
u32 MsgFormatSize(const u32* format, u32 words, u32 limit);

// ---------------------------------------------------------------------------
// Channels

struct MsgChannel;

// Tables go on a channel before any connection holds it; an id registered
// twice on one channel and direction is a fatal assertion.
void MsgChannelRegister(u32 key1, u32 key2, const MsgSendDef* sends, u32 sendCount,
                        const MsgRecvDef* recvs, u32 recvCount);
void MsgChannelUnregister(u32 key1, u32 key2);
// Adds a reference; null when the channel was never registered.
MsgChannel* MsgChannelAcquire(u32 key1, u32 key2, u32* outLargestRecv);
void MsgChannelRelease(MsgChannel* channel);
// Fatal for an id without a send format.
const MsgSendDef* MsgChannelSendDef(MsgChannel* channel, u32 id);
// Null for an id without a receive format.
const MsgRecvDef* MsgChannelRecvDef(MsgChannel* channel, u32 id);

// The fatal error of a record that disagrees with its format.
[[noreturn]] void MsgDefError(u32 id);

// ---------------------------------------------------------------------------
// Format tables of the login-server layer

constexpr u32 MSG_CHANNEL_AUTH = 3;  // (3, 0): login server
constexpr u32 MSG_CHANNEL_GAME = 0;  // (0, 0): game server

// Every receive entry gets `handler`; the record's first word tells the id.
void MsgAuthRegister(MsgRecvHandler handler);
void MsgAuthUnregister();
// The connection-level part of the game channel.
void MsgGameConnRegister(MsgRecvHandler handler);

// The tables themselves, for checks and tools.
struct MsgTable {
    const MsgSendDef* sends;
    u32 sendCount;
    const MsgRecvDef* recvs;  // handlers null
    u32 recvCount;
};
MsgTable MsgAuthTable();
MsgTable MsgGameConnTable();

// ---------------------------------------------------------------------------
// Key-exchange parameters: {u32 version 1, u32 g, p (64 bytes), server
// public value Y (64 bytes)}, numbers least significant byte first.

constexpr u32 MSG_DH_PARAMS_SIZE = 136;
constexpr u32 MSG_DH_BYTES = 64;

// True for a record of version 1 with 1 < g < p - 1, p odd and of 512 bits,
// and 1 < Y < p - 1.
bool MsgDhParamsValid(const void* record, u32 size);
// The setting; there is no built-in value. Returns false and keeps the old
// value for a record that is not valid; null clears it.
bool MsgDhParamsSet(const void* record, u32 size);
// The current record (MSG_DH_PARAMS_SIZE bytes), or null when unset.
const u8* MsgDhParamsGet();

// ---------------------------------------------------------------------------
// Connections

struct MsgConn;
struct MsgFlushList;

enum : u32 {
    MSG_STATE_PLAIN = 0,
    MSG_STATE_KEY_EXCHANGE = 1,
    MSG_STATE_ENCRYPTED = 2,
};

constexpr u32 MSG_SEND_BUFFER = 1460;
constexpr u32 MSG_SECRET_BYTES = 20;

// Told of the key agreement (code 0) and of server notices; nonzero keeps
// the connection.
struct MsgConnCallback {
    u32 (*fn)(void* owner, u32 code);
};

// Null when the channel (key1, 0) was never registered or the parameter
// record is not valid. The client's public value leaves on the socket at once.
MsgConn* MsgConnCreateSecure(ExeSocket* socket, u32 key1, MsgConnCallback callback,
                             u32 paramSize, const void* params, u32 secretLength,
                             const void* secret);
MsgConn* MsgConnCreate(ExeSocket* socket, u32 key1, u32 state);
// Length 0 draws all 20 bytes from the entropy pool.
void MsgConnSetSecret(MsgConn* conn, u32 length, const void* bytes);
// Returns false (and computes nothing) for a parameter record that is not valid.
bool MsgConnKeyExchange(MsgConn* conn, u32 paramSize, const void* params);
void MsgConnDestroy(MsgConn* conn, u32 closeSocket, u32 slotIndex);

// 1 keeps the connection, 0 ends it (malformed or refused input).
u32 MsgConnReceive(MsgConn* conn, const void* bytes, u32 length, void* owner);
// For benchmarks and tests: bytes as MsgConnReceive has them once deciphered,
// handed to the same decoder; the keys must be agreed. Nothing is counted.
u32 MsgConnReceiveDeciphered(MsgConn* conn, const void* bytes, u32 length, void* owner);

// Inline record: {u32 id, fields in record form}; size in bytes.
void MsgConnSend(MsgConn* conn, u32 size, const void* record);
// Slots record: {id, fields}, one pointer-sized slot per value or pointer.
using MsgArg = uintptr_t;
void MsgConnSendArgs(MsgConn* conn, const MsgArg* slots, u32 slotCount);

void MsgConnFlush(MsgConn* conn);
void MsgConnFlushPending(MsgConn* conn);
void MsgConnSetDelay(MsgConn* conn, u32 delayAllowed);
void MsgConnSetFlushList(MsgConn* conn, MsgFlushList* list);
void MsgConnSetFlushLimit(MsgConn* conn, u32 intervalMs, u32 maximum);

u32 MsgConnState(const MsgConn* conn);
u32 MsgConnBuffered(const MsgConn* conn);
ExeSocket* MsgConnSocket(const MsgConn* conn);

// Where enciphered bytes go; the socket layer by default. Tests and tools
// may capture them instead (null restores the socket layer).
using MsgSocketSendFn = u32 (*)(ExeSocket* socket, const void* data, u32 length);
void MsgConnSetSocketSend(MsgSocketSendFn fn);

MsgFlushList* MsgFlushListCreate(u32 periodMs);
// After its connections: the ones still listed are detached from it.
void MsgFlushListDestroy(MsgFlushList* list);
// Seconds until the list is due; +infinity when it is empty.
double MsgFlushListTimeToRun(MsgFlushList* list);
void MsgFlushListRun(MsgFlushList* list);

// RC4 keyed through the mixing step; the state layout is the crypt layer's.
struct CptRc4State;
void MsgUtilRc4Init(CptRc4State* state, u32 keyLength, const void* key);
void MsgUtilRc4Crypt(CptRc4State* state, u32 length, const void* input, void* output);

// ---------------------------------------------------------------------------
// Socket happenings for the interactive thread. The socket layer calls
// MsgNetSocketProc on its own thread; each happening is handed to a poster,
// tagged with the connection key given to the socket as its user word. The
// event system plugs in its own poster; until then a built-in queue serves.

enum : u32 {
    MSG_NET_FAILED = 4,     // no data
    MSG_NET_CONNECTED = 5,  // data: the ExeSocket pointer
    MSG_NET_CLOSED = 6,     // no data
    MSG_NET_RECEIVED = 8,   // data: the bytes
};

// Nonzero when accepted. Any thread.
using MsgNetPostFn = u32 (*)(void* target, u32 tag, u32 code, const void* data, u32 size);
void MsgNetSetPoster(MsgNetPostFn post, void* target);
u32 MsgNetSocketProc(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord);

struct MsgNetQueue;
MsgNetQueue* MsgNetQueueCreate();
void MsgNetQueueDestroy(MsgNetQueue* queue);
u32 MsgNetQueuePost(void* queue, u32 tag, u32 code, const void* data, u32 size);
struct MsgNetEvent {
    u32 tag;
    u32 code;
    u32 size;
    u8* data;  // MemAlloc'd; MsgNetEventFree releases it
};
// The oldest event, waiting up to ms; false when none came.
bool MsgNetQueueTake(MsgNetQueue* queue, u32 ms, MsgNetEvent* out);
void MsgNetEventFree(MsgNetEvent* event);
