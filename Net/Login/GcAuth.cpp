// The login connection: key agreement and hello, keep-alive, and the server's
// messages handed to the waiting requests or posted as events.
#include <cstring>
#include <string>

#include "Base/crypt/Entropy.h"
#include "Base/os/ExeSocket.h"
#include "Base/os/OsStr.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcPortal.h"
#include "Net/Login/GcReq.h"
#include "Net/Msg/Msg.h"

namespace {

// CONNECTING is set exactly while the connection is counted in s_connecting. INFO_SENT and
// VERSION_SENT hold their messages to one per connection, since message 17 can come more than
// once. LOGGED_IN is set by message 17 and cleared by a logout or a loss.
enum : u32 {
    FLAG_CONNECTING = 1,
    FLAG_INFO_SENT = 2,
    FLAG_LOGGED_IN = 4,
    FLAG_VERSION_SENT = 8,
};

// One login connection, allocated by type 1 of GcAuthHandler, kept in *handlerRecord and deleted
// by type 3. A lost connection still exists until type 3 arrives, but is no longer s_active.
struct AuthConn {
    u32 key = 0;
    ExeSocket* socket = nullptr;
    MsgConn* msg = nullptr;
    u32 challenge = 0;
    u32 flags = 0;
    // Gathers the pieces of message 23 until a piece of length 0 ends the text.
    std::string motd;
    bool motdOverflow = false;
};

// The connection whose hello (message 1) has arrived; null during the key exchange. It is cleared
// before the object is deleted, so it does not dangle.
AuthConn* s_active = nullptr;
constexpr u32 KEEP_ALIVE_MS = 120000;
bool s_keepAliveOn = false;
u32 s_keepAliveDue = 0;
u32 s_connecting = 0;
u32 s_wantsPassword = 0;
i32 s_helloValue = -1;
// Stays -1 until the end of a message of the day has been handled, then 0, even if the text was
// too long to apply.
i32 s_motdState = -1;
bool s_motdCrcMade = false;
u32 s_motdCrc = 0;
bool s_helloSeen = false;
u8 s_machineId[16];
bool s_machineIdMade = false;
u32 s_language = ~0u;  // none set
u32 s_systemValue = 0;
u32 s_passwordLength = 0;  // of the last typed password
MsgFlushList* s_flushList = nullptr;

constexpr auto Read32 = GcReqRead32;

// Hello, loss and destruction all call this. The flag makes the decrement happen once per
// connection; a second one could wrap the unsigned count from 0 to 0xFFFFFFFF and make
// GcAuthConnect believe a connection is pending.
void Uncount(AuthConn* a) {
    if (a->flags & FLAG_CONNECTING) {
        a->flags &= ~FLAG_CONNECTING;
        --s_connecting;
    }
}

const u8* MachineId() {
    if (!s_machineIdMade) {
        GcMachineIdLoad(s_machineId);
        s_machineIdMade = true;
    }
    return s_machineId;
}

// Runs when the key exchange reports its outcome; any code but 0 stops before something is sent.
// On success the user and host names go out first, then the build and machine id, then the
// language if one was chosen.
u32 OnKeys(void* owner, u32 code) {
    auto* a = static_cast<AuthConn*>(owner);
    if (code != 0)
        return 0;
    char16_t user[257] = {};
    char16_t host[257] = {};
    OsGetUserName(257, user);
    OsGetComputerName(257, host);
    // The wire field holds 31 characters and its terminator.
    user[31] = 0;
    host[31] = 0;
    const MsgArg hello[] = {1, reinterpret_cast<MsgArg>(user), reinterpret_cast<MsgArg>(host)};
    MsgConnSendArgs(a->msg, hello, 3);
    const MsgArg build[] = {2, AppGetBuildId(), reinterpret_cast<MsgArg>(MachineId())};
    MsgConnSendArgs(a->msg, build, 3);
    if (s_language != ~0u) {
        const MsgArg language[] = {22, s_language};
        MsgConnSendArgs(a->msg, language, 2);
    }
    MsgConnFlushPending(a->msg);
    MsgConnSetDelay(a->msg, 0);
    // The list exists only between GcAuthStart and GcAuthStop.
    if (s_flushList) {
        MsgConnSetFlushList(a->msg, s_flushList);
        MsgConnSetFlushLimit(a->msg, 3000, 12);
    }
    return 1;
}

void SendKeepAlive() {
    if (!s_active)
        return;
    const u32 now = TimeGetMs();
    // Setting the low bit keeps the value from being 0: a clock of 0 sends 1, 1000 sends 1001. The
    // due time below uses the unchanged clock.
    const MsgArg m[] = {0, now | 1};
    MsgConnSendArgs(s_active->msg, m, 2);
    s_keepAliveOn = true;
    s_keepAliveDue = now + KEEP_ALIVE_MS;
}

// Takes the connection out of use without freeing it, which is left to type 3 of the handler.
// Clearing LOGGED_IN before posting means a second call for the same connection posts no second
// event.
void Lost(AuthConn* a) {
    if (a == s_active) {
        s_active = nullptr;
        s_keepAliveOn = false;
    }
    Uncount(a);
    if (a->flags & FLAG_LOGGED_IN) {
        a->flags &= ~FLAG_LOGGED_IN;
        LogPrintfA(0, "Login server connection lost");
        const u32 v = GcIsLoggedIn();
        GcPost(0, GC_EVENT_LOGGED_IN, &v, 4);
    }
}

// Dispatches one decoded record: a u32 id at offset 0, then fields at fixed byte offsets. Answers
// to requests are passed on with their own ids, and 1 is returned in each case.
u32 OnMessage(const void* record, void* owner) {
    auto* a = static_cast<AuthConn*>(owner);
    const u8* r = static_cast<const u8*>(record);
    switch (Read32(r)) {
    case 0:
        return 1;
    case 1: {
        a->challenge = Read32(r + 4);
        s_wantsPassword = Read32(r + 12);
        LogPrintfA(1, "Auth server portal use request = %u", Read32(r + 16));
        // Only the first hello makes the connection active. A repeated one refreshes the challenge
        // and the values and posts the event again, but sends no further keep-alive or CRC.
        if (!s_active) {
            // Must come before SendKeepAlive, which does nothing without an active connection.
            s_active = a;
            SendKeepAlive();
            if (!s_motdCrcMade) {
                s_motdCrc = GcMotdLocalCrc();
                s_motdCrcMade = true;
            }
            const MsgArg crc[] = {35, s_motdCrc};
            MsgConnSendArgs(a->msg, crc, 2);
            // The count drops only once s_active is set, so a connection shows in one or the other
            // from its creation to its loss.
            Uncount(a);
        }
        s_helloValue = i32(Read32(r + 8));
        s_helloSeen = true;
        const u32 v = Read32(r + 8);
        GcPost(0, GC_EVENT_HELLO, &v, 4);
        return 1;
    }
    case 3:
        GcTransactionFinish(Read32(r + 4), Read32(r + 8));
        return 1;
    case 4:
        GcTransactionDeliverString(Read32(r + 4), reinterpret_cast<const char16_t*>(r + 8));
        return 1;
    case 7:
        GcLoginOnCharacter(r);
        return 1;
    case 8: {
        ExeSockAddr addr;
        // The address has 24 bytes of room, from offset 12 up to the field at 36. Copying it
        // avoids relying on the record's alignment.
        std::memcpy(&addr, r + 12, sizeof addr);
        GcTransactionDeliverAddress(Read32(r + 4), &addr, i32(Read32(r + 8)), Read32(r + 36));
        return 1;
    }
    case 17:
        // Both calls run before LOGGED_IN is set below, so during the first reply GcAuthIsLoggedIn
        // still answers 0.
        GcLoginOnReply(r);
        GcReqOnMessage(r);
        if (!(a->flags & FLAG_INFO_SENT)) {
            a->flags |= FLAG_INFO_SENT;
            u8 info[92] = {};
            const MsgArg m[] = {15, sizeof info, reinterpret_cast<MsgArg>(info),
                                reinterpret_cast<MsgArg>(MachineId())};
            MsgConnSendArgs(a->msg, m, 4);
        }
        if (!(a->flags & FLAG_VERSION_SENT)) {
            a->flags |= FLAG_VERSION_SENT;
            const MsgArg m[] = {19, 0, s_systemValue};
            MsgConnSendArgs(a->msg, m, 3);
        }
        a->flags |= FLAG_LOGGED_IN;
        return 1;
    case 9: {
        ExeSockAddr addr;
        std::memcpy(&addr, r + 16, sizeof addr);
        GcTravelOnMessage(Read32(r + 4), Read32(r + 8), Read32(r + 12), &addr, Read32(r + 40));
        return 1;
    }
    case 16:
    case 18:
        GcNoticeAdd(r, Read32(r) == 18);
        return 1;
    case 19:
        GcNoticesEnd(Read32(r + 4));
        return 1;
    case 20:
        GcLoginOnStatus(Read32(r + 4), Read32(r + 8));
        return 1;
    case 23: {
        const u32 n = Read32(r + 4);
        if (n) {
            // Once a piece has been refused, the later ones are skipped without another log line,
            // and the end piece applies nothing.
            if (!a->motdOverflow && !GcMotdAppend(&a->motd, r + 8, n)) {
                LogPrintfA(2, "Message of the day too long");
                a->motdOverflow = true;
            }
            return 1;
        }
        if (!a->motdOverflow) {
            const u32 applied = GcMotdApply(a->motd);
            // Bytes 4 to 7 of the stored text become the CRC that the next connection's hello
            // reports, with no need to compute it again. Other outcomes leave it unchanged.
            if (applied == GC_MOTD_STORED)
                std::memcpy(&s_motdCrc, a->motd.data() + 4, 4);
            else if (applied == GC_MOTD_DELETED)
                s_motdCrc = 0;
        }
        a->motd.clear();
        a->motd.shrink_to_fit();
        a->motdOverflow = false;
        s_motdState = 0;
        GcPost(0, GC_EVENT_MOTD, nullptr, 0);
        return 1;
    }
    case 27:
        GcLoginOnFinish(Read32(r + 4), Read32(r + 8), Read32(r + 12), Read32(r + 16));
        return 1;
    default:
        // The rest feed the other requests or become events; unknown ids
        // never pass the channel's decoder.
        GcReqOnMessage(r);
        return 1;
    }
}

}  // namespace

void GcAuthStart() {
    MsgAuthRegister(OnMessage);
    s_flushList = MsgFlushListCreate(0);
}

// Language and system value are forgotten, so a later start begins without them. The list pointer
// is nulled so that GcFlushConnections skips it.
void GcAuthStop() {
    s_keepAliveOn = false;
    s_language = ~0u;
    s_systemValue = 0;
    MsgAuthUnregister();
    if (s_flushList)
        MsgFlushListDestroy(s_flushList);
    s_flushList = nullptr;
}

MsgFlushList* GcFlushList() { return s_flushList; }

void GcFlushConnections() {
    GcGameTick();
    // The signed difference survives the wrap of the clock. A keep-alive at 0xFFFFFF00 is due at
    // 119744; at once the difference is -120000, so nothing is sent, and at 119750 it is 6, so one
    // is.
    if (s_keepAliveOn && i32(TimeGetMs() - s_keepAliveDue) >= 0)
        SendKeepAlive();
    if (s_flushList && MsgFlushListTimeToRun(s_flushList) <= 0)
        MsgFlushListRun(s_flushList);
}

// Follows a connection through its life: 1 creates it, 4 feeds it data, 2 marks it lost, 3 frees
// it. Type 0 has no connection and stores an empty remembered address. Type 1 needs a valid
// handlerRecord, the others accept null.
u32 GcAuthHandler(u32 type, GcConnRecord* record, u32 size, const void* data, void** handlerRecord) {
    auto* a = handlerRecord ? static_cast<AuthConn*>(*handlerRecord) : nullptr;
    switch (type) {
    case 0: {
        const ExeSockAddr none{};
        GcConnStoreRememberedAddress(&none);
        return 1;
    }
    case 1: {
        if (s_active)
            return 0;
        GcConnStoreRememberedAddress(&record->addr);
        a = new AuthConn;
        a->key = record->key;
        a->socket = record->socket;
        a->msg = MsgConnCreateSecure(record->socket, MSG_CHANNEL_AUTH, {OnKeys}, MSG_DH_PARAMS_SIZE,
                                     MsgDhParamsGet(), sizeof record->secret, record->secret);
        *handlerRecord = a;
        // The object is already in *handlerRecord here, so type 3 can free it although creation
        // failed. It is not counted as connecting.
        if (!a->msg)
            return 0;
        a->flags = FLAG_CONNECTING;
        ++s_connecting;
        return 1;
    }
    case 2:
        if (a)
            Lost(a);
        return 1;
    case 3:
        // Does the clean-up of Lost for a connection that was not reported lost, but posts no
        // event. msg is null if its creation failed.
        if (a) {
            if (a == s_active) {
                s_active = nullptr;
                s_keepAliveOn = false;
            }
            Uncount(a);
            if (a->msg)
                MsgConnDestroy(a->msg, 0, 0);
            delete a;
            *handlerRecord = nullptr;
        }
        return 1;
    case 4:
        // The connection is passed along as the owner that OnMessage receives. A failed receive
        // counts as a loss; the object stays until type 3.
        if (!a || !a->msg || !MsgConnReceive(a->msg, data, size, a)) {
            if (a)
                Lost(a);
            return 0;
        }
        return 1;
    }
    return 0;
}

// Returns 0 and the key when a hello has arrived, -1 while a key exchange is under way, and
// otherwise the verdict on the login connection. The key is 0 unless the result is 0.
i32 GcAuthConnection(u32* outKey) {
    if (s_active) {
        *outKey = s_active->key;
        return 0;
    }
    *outKey = 0;
    if (s_connecting)
        return -1;
    return GcConnLoginVerdict();
}

// Returns 1 when a connection was asked for, 0 when one exists already and -1 when the connection
// layer is not running.
i32 GcAuthConnect() {
    // A connection in its key exchange exists too: a second one would be refused.
    if (s_active || s_connecting)
        return 0;
    if (!GcConnIsRunning())
        return -1;
    // The selection in force, as a request's start keeps it.
    GcConnSelectLogin(1, nullptr);
    return 1;
}

u32 GcAuthServerChallenge() { return s_active ? s_active->challenge : 0; }
// Keeps the last hello's answer after a loss, unlike the challenge, which reads 0 then.
u32 GcAuthWantsPassword() { return s_wantsPassword; }
u32 GcAuthIsLoggedIn() { return s_active && (s_active->flags & FLAG_LOGGED_IN) ? 1 : 0; }

bool GcAuthSend(const uintptr_t* slots, u32 count) {
    if (!s_active)
        return false;
    MsgConnSendArgs(s_active->msg, slots, count);
    return true;
}

// The connection and its keep-alive go on. With the flag cleared, a later loss is neither logged
// nor posted.
void GcAuthLogOut() {
    if (!s_active)
        return;
    const MsgArg m[] = {13, 0};
    MsgConnSendArgs(s_active->msg, m, 2);
    s_active->flags &= ~FLAG_LOGGED_IN;
}

void GcMotdTestReset() {
    s_motdCrcMade = false;
    s_motdCrc = 0;
    s_motdState = -1;
}

i32 GcGetMotdState() { return s_motdState; }

void GcAuthSetLanguage(u32 language) {
    // Accepts 0 to 10. The value for none set is refused too, so only GcAuthStop brings it back.
    if (language > 10 || language == s_language)
        return;
    s_language = language;
    GcPortalSetLanguage(language);
    if (s_active) {
        const MsgArg m[] = {22, language};
        MsgConnSendArgs(s_active->msg, m, 2);
    }
}

// Only stored: it is read at the first message 17 of a connection, so a later change waits for the
// next one.
void GcAuthSetSystemValue(u32 value) { s_systemValue = value; }

void GcSetPasswordLength(u32 length) { s_passwordLength = length; }
u32 GcGetPasswordLength() { return s_passwordLength; }

i32 GcGetServerHello(i32* outValue) {
    u32 key;
    const i32 problem = GcAuthConnection(&key);
    if (problem) {
        *outValue = -1;
        return problem;
    }
    *outValue = s_helloValue;
    return s_helloSeen ? 0 : -1;
}
