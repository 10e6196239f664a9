// The one connection to the game server of the current map: opened by the
// game-connect request, answered at connection level here, and handed to
// the client modules once the keys are agreed.
#include <cstring>

#include "Base/os/ExeSocket.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Time.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/Msg.h"

namespace {

// Keeps the single game connection and the status of the request that opened it. GcGameOpen starts
// an attempt, GcGameHandler follows it by record type, and OnKeys completes the request once keys
// are agreed; from then on OnMessage answers connection-level messages. The first non-zero
// s_status stays until the next GcGameOpen, so a later close does not hide the earlier reason.
// GcGameDrop ends the connection, with GcGameTick closing it after a delay.
constexpr u32 PING_SLOTS = 10;
constexpr u32 DROP_DELAY_MS = 4000;

MsgConn* s_conn = nullptr;
u32 s_key = 0;
// Stays set after the keys are agreed, until a failure, the release of the connection or
// GcGameStop clears it. GcGameOpen requires it to be 0.
u32 s_pending = 0;
u32 s_openId = 0;  // the game-connect request that opened the current connection
u32 s_status = GC_GAME_CLOSED;
bool s_connected = false;
// Set together with s_connected but cleared earlier, by GcGameDrop, so that message 8 is sent once
// per connection.
bool s_joined = false;
bool s_dropTimer = false;
u32 s_dropDue = 0;
u32 s_ping[PING_SLOTS];
u32 (*s_frameCounter)() = nullptr;
void (*s_connectionHook)(MsgConn*) = nullptr;

constexpr auto Read32 = GcReqRead32;

// Connection setup happens only if the pending transaction accepts the code; otherwise s_connected
// stays false and the hook is not called.
u32 OnKeys(void*, u32 code) {
    if (!GcTransactionFinish(s_pending, code))
        return 0;
    MsgConnSetDelay(s_conn, 0);
    if (MsgFlushList* list = GcFlushList()) {
        MsgConnSetFlushList(s_conn, list);
        MsgConnSetFlushLimit(s_conn, 3000, 12);
    }
    s_connected = s_joined = true;
    if (s_connectionHook)
        s_connectionHook(s_conn);
    return 1;
}

u32 OnMessage(const void* record, void*) {
    const u8* r = static_cast<const u8*>(record);
    switch (Read32(r)) {
    case 10:
        GcTransactionFinish(Read32(r + 4), Read32(r + 8));
        return 1;
    case 11:
        if (s_status == 0)
            s_status = Read32(r + 4);
        return 1;
    case 12: {
        const u32 frameMs = s_frameCounter ? s_frameCounter() : 0;
        // Replies with frames per second: 25 ms gives 40, 16 ms gives 62. A missing counter or a
        // time of 0 also gives 40, which avoids dividing by zero.
        const MsgArg m[] = {10, frameMs ? 1000 / frameMs : 40};
        MsgConnSendArgs(s_conn, m, 2);
        return 1;
    }
    case 13: {
        const u32 sample = Read32(r + 4);
        if (sample > 5000)
            return 1;
        // The newest sample goes to slot 0 and the oldest falls off the end. Samples above 5000
        // were dropped before this.
        std::memmove(s_ping + 1, s_ping, sizeof(u32) * (PING_SLOTS - 1));
        s_ping[0] = sample;
        GcPost(0, GC_EVENT_PING, nullptr, 0);
        return 1;
    }
    case 14: {
        // Two words, then two slots of 1024 bytes at offsets 8 and 1032. Each slot gets 512 bytes
        // from the record and stays zero behind them.
        u8 e[2056] = {};
        std::memcpy(e, r + 4, 8);
        std::memcpy(e + 8, r + 12, 512);
        std::memcpy(e + 8 + 1024, r + 12 + 512, 512);
        GcPost(0, GC_EVENT_NOTICE, e, sizeof e);
        return 1;
    }
    default:
        return 1;
    }
}

void CloseAll() {
    GcConnCloseKind(GC_SERVER_GAME);
    s_dropTimer = false;
}

}  // namespace

void GcGameStart() { MsgGameConnRegister(OnMessage); }
void GcGameStop() {
    MsgChannelUnregister(MSG_CHANNEL_GAME, 0);
    // An attempt still opening was cancelled with the layer, whose failure
    // notice no longer reaches this handler: it ends here, or the next
    // start's game-connect request would wait for it for ever.
    if (s_status == 0)
        s_status = GC_GAME_FAILED;
    s_pending = 0;
}

void GcGameOpen(u32 serial, const ExeSockAddr* addr, const void* hello, u32 size) {
    ASSERT(s_pending == 0);
    s_pending = serial;
    s_openId = serial;
    s_status = 0;
    GcConnOpenGame(addr, hello, size);
}

u32 GcGameIsOpening() { return s_pending ? 1 : 0; }
MsgConn* GcGameConn() { return s_conn; }

i32 GcGameConnection(u32* outKey) {
    *outKey = s_openId;
    return i32(s_status);
}

void GcGameClearPing() { std::memset(s_ping, 0, sizeof s_ping); }

// Averages up to the first zero, which marks an unused slot: 80, 120, 0 gives latest 80 and
// average 100. With no samples both are 0.
void GcGetPing(u32* latest, u32* average) {
    u32 sum = 0, n = 0;
    while (n < PING_SLOTS && s_ping[n])
        sum += s_ping[n++];
    *latest = s_ping[0];
    *average = n ? sum / n : 0;
}

void GcGameSetFrameCounter(u32 (*counter)()) { s_frameCounter = counter; }
void GcGameSetConnectionHook(void (*hook)(MsgConn* connection)) { s_connectionHook = hook; }
void GcGameTestSetConn(MsgConn* conn) { s_conn = conn; }

void GcGameDrop() {
    if (s_status == 0)
        s_status = GC_GAME_DROPPED;
    if (s_joined && s_conn) {
        s_joined = false;
        const MsgArg m[] = {8};
        MsgConnSendArgs(s_conn, m, 1);
        MsgConnFlushPending(s_conn);
    }
    if (!s_conn) {
        CloseAll();
        return;
    }
    // A repeated drop does not push back a deadline already running.
    if (!s_dropTimer) {
        s_dropTimer = true;
        s_dropDue = TimeGetMs() + DROP_DELAY_MS;
    }
}

void GcGameTick() {
    // The signed difference survives the wrap of the millisecond clock: with due 0x10, a time of
    // 0xFFFFFFF0 gives -32 and waits, while 0x14 gives 4 and closes.
    if (s_dropTimer && i32(TimeGetMs() - s_dropDue) >= 0)
        CloseAll();
}

u32 GcGameHandler(u32 type, GcConnRecord* record, u32 size, const void* data, void**) {
    switch (type) {
    case 0:
        if (s_status == 0)
            s_status = GC_GAME_FAILED;
        s_pending = 0;
        return 1;
    case 1:
        // A non-zero status means the attempt was given up while still connecting, for example by
        // GcGameDrop, so the late connection is refused.
        if (s_status != 0 || s_conn)
            return 0;
        s_key = record->key;
        s_conn = MsgConnCreateSecure(record->socket, MSG_CHANNEL_GAME, {OnKeys}, MSG_DH_PARAMS_SIZE,
                                     MsgDhParamsGet(), sizeof record->secret, record->secret);
        return s_conn ? 1 : 0;
    case 2:
        // Records of an earlier connection carry another key and must not touch the current one.
        if (record->key != s_key)
            return 1;
        if (s_status == 0)
            s_status = GC_GAME_CLOSED;
        if (s_connected) {
            const u32 status = s_status;
            GcPost(0, GC_EVENT_GAME_CLOSED, &status, 4);
        }
        return 1;
    case 3:
        if (record->key != s_key)
            return 1;
        // The hook hears of the end before the connection is destroyed, so its user can let go of
        // the pointer first.
        if (s_connected && s_connectionHook)
            s_connectionHook(nullptr);
        if (s_conn)
            MsgConnDestroy(s_conn, 0, 0);
        s_conn = nullptr;
        s_key = 0;
        s_pending = 0;
        s_connected = s_joined = false;
        s_dropTimer = false;
        return 1;
    case 4:
        if (!s_conn || record->key != s_key || !MsgConnReceive(s_conn, data, size, nullptr))
            return 0;
        return 1;
    }
    return 0;
}
