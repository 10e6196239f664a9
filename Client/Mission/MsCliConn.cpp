// The stay's connection: the login-server requests for a game server, the
// connect, the login server's notifications about them, the game server's
// redirects and the resume record.
#include <cstring>

#include "App/Evt.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliRec.h"
#include "Engine/Frame/Fr.h"
#include "Net/Login/Gc.h"
#include "Net/Login/GcReq.h"
#include "Text/ConstTables.h"

namespace {

constexpr u32 kNotifyRequest = 29;
constexpr u32 kNotifyConnect = 30;
constexpr u32 kNotifyClosed = 31;
constexpr u32 kResultCancelled = 1;
constexpr u32 kResultNoServer = 20;
constexpr u32 kReasonLost = 7;
constexpr u32 kNoServerKind = 17;
// The checksum covers the record up to its last four bytes, so the sum is not taken over itself.
// MsCliSaveResumeRecord and MsCliResumeRecordValid must both use this length, or saved records are
// refused.
constexpr u32 kCrcBytes = MSCLI_RESUME_BYTES - 4;

// Notification 29's record as the login layer posts it.
constexpr u32 kReplyBytes = 84;
constexpr u32 kReplyKeyAt = 56;
constexpr u32 kReplyValueAt = 80;
// Notification 30's: the result, then the detail bytes at 12.
constexpr u32 kConnectDetailAt = 12;
// The handlers read the reply by byte offset and not through the struct, so these checks stop the
// build if the struct's layout moves. The value at 80 is the last word: 80 + 4 = 84.
static_assert(sizeof(ExeSockAddr) == MSCLI_KEY_BYTES && sizeof(GcTravelResult) == kReplyBytes);
static_assert(offsetof(GcTravelResult, address) == kReplyKeyAt && offsetof(GcTravelResult, value) == kReplyValueAt);

// Code that goes on after a broadcast or an operation fetches the context again through this,
// rather than trusting a pointer taken before other code ran.
MsCliContext* Ctx() {
    MsCliContext* c = MsCliGetContext();
    ASSERT(c);
    return c;
}

// Goes through memcpy because a posted payload carries no promise of alignment for a u32 read.
u32 Read32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Has to run before TownFlag for an id that came from outside, because the default mapType
// operation looks the id up in the map table without a check of its own. A false result has
// already been logged.
bool KnownMap(const char* who, u32 map) {
    if (map < CONST_MISSION_COUNT)
        return true;
    LogPrintfA(2, "%s: map %u is beyond the map table", who, map);
    return false;
}

// Declared ahead of its definition because TownFlag needs it, while kDefaults, which it first
// points to, can only be built further down.
extern const MsCliConnOps* s_ops;

// Towns, outposts and the like: only their connects are resumed.
u32 TownFlag(u32 map) {
    // Map types 2, 14 and 18 give 1. The answer travels as the town value into the connection
    // block, where a 0 later makes MsCliSaveResumeRecord delete the record instead of writing one.
    const u32 type = s_ops->mapType(map);
    return type == 2 || type == 14 || type == 18 ? 1 : 0;
}

// The event lives on this stack frame, so a handler that wants to keep the key must copy it during
// the broadcast.
void BroadcastResult(u32 result, const u8* key, u32 detail) {
    MsCliConnectResultEvent e{result, {}, detail};
    std::memcpy(e.key, key, MSCLI_KEY_BYTES);
    FrMsgBroadcast(MSCLI_EVENT_CONNECT_RESULT, FrParam(&e), 0);
}

// Each request starts from empty request fields.
MsCliConnBlock& BeginRequest(u32 kind) {
    // Clears the old fields before the caller fills in the new ones through the returned
    // reference. An argument that points into this block must be copied before the call. The
    // fields stay after the reply, which is what lets MsCliRetryRequest repeat the request.
    MsCliContext* c = Ctx();
    MsCliConnBlock& b = c->conn;
    b.requestKind = kind;
    b.requestServerKind = 0;
    b.requestMapId = 0;
    std::memset(b.requestKey, 0, sizeof b.requestKey);
    b.requestRegion = 0;
    b.requestValue = 0;
    b.requestValue2 = 0;
    b.playFlag = 0;
    c->connectionState |= MSCLI_CONN_REQUEST;
    return b;
}

// --- Defaults of the operations ------------------------------------------------------

void Nothing() {}

void OnTimer(EvtCallRecord*, const void*) {
    MsCliOnResumeTimer();
}

// The entries are positional and must keep the order of MsCliConnOps. With this table the guild
// word is 0 and no map counts as loaded, so sameMap in MsCliGameRedirectConnect comes out 0 until
// another table is set.
const MsCliConnOps kDefaults = {
    GcRequestPlay,
    [](u32 kind, u32 map, u32 value, i32 region, const char16_t* character, const u8 characterId[16],
       const u8 key[16], i32 value2) { GcTravel(kind, map, value, region, character, characterId, key, u32(value2)); },
    [](u32 server, u32 map, const u8 key[MSCLI_KEY_BYTES], u32 value, u32 guildValue, u32 flag) {
        ExeSockAddr addr;
        std::memcpy(&addr, key, sizeof addr);
        GcConnectGame(server, map, &addr, value, guildValue, flag);
    },
    GcGameDrop,
    GcCancelRequests,
    GcSetCurrentRegion,
    [] { return 0u; },  // guild server word
    Nothing,            // guildForgetOwn
    Nothing,            // guildReset
    [] { return 0u; },  // map loaded
    [](u32 map) { return ConstMissionGet(map)->mapType; },
    MsCliBuildSkillIconSet,
    [] { EvtSetTimer(OnTimer, 0, MSCLI_RESUME_PERIOD_S); },
    [] { EvtKillTimer(OnTimer, 0); },
};

const MsCliConnOps* s_ops = &kDefaults;

// --- Notifications -----------------------------------------------------------------------

void OnRequestReply(const u8* data, u32 size) {
    if (size < kReplyBytes) {
        LogPrintfA(2, "MsCliGame: request reply of %u bytes dropped", size);
        return;
    }
    MsCliContext* c = Ctx();
    // Both bits go before the result is looked at, since the branches below may start a new
    // request or connect that sets bits of its own.
    c->connectionState &= ~(MSCLI_CONN_CANCEL_TRANSFER | MSCLI_CONN_REQUEST);
    const u32 result = Read32(data);
    const u32 server = Read32(data + 4);
    const u32 map = Read32(data + 8);
    const u32 detail = Read32(data + 12);
    const u8* key = data + kReplyKeyAt;
    const MsCliConnBlock& b = c->conn;
    if (result == 0) {
        // A success that names a map outside the table is reported as a missing address, so
        // listeners still get an end to the request and no connect is tried.
        if (!KnownMap("MsCliGame", map)) {
            BroadcastResult(GC_RESULT_NO_ADDRESS, key, detail);
            return;
        }
        MsCliGameRedirectConnect(server, map, TownFlag(map), key, Read32(data + kReplyValueAt), b.playFlag, 1);
        return;
    }
    // Falls back once to a redirect of kind 1 with map 0. That redirect stores requestMapId 0, so
    // if it is answered with 20 as well, this test fails and the result is broadcast instead of
    // looping.
    if (result == kResultNoServer &&
        (b.requestKind == MSCLI_REQUEST_TRANSFER || (b.requestKind == MSCLI_REQUEST_REDIRECT && b.requestMapId))) {
        RedirectMission(1, 0, -3, 0, -1);
        return;
    }
    // A cancelled request ends silently; listeners get no result event for it.
    if (result == kResultCancelled)
        return;
    BroadcastResult(result, key, detail);
}

void OnConnectResult(const u8* data, u32 size) {
    if (size < kConnectDetailAt + MSCLI_KEY_BYTES) {
        LogPrintfA(2, "MsCliGame: connect result of %u bytes dropped", size);
        return;
    }
    MsCliContext* c = Ctx();
    // The connect is over whatever its result, so the bits go first. Until CONNECTING is cleared,
    // OnRedirect parks new targets instead of connecting.
    c->connectionState &= ~(MSCLI_CONN_CANCEL_CONNECT | MSCLI_CONN_CONNECTING);
    const u32 result = Read32(data);
    if (result == 0) {
        // The close of the earlier connection comes first; a success while
        // in game is the login layer's mistake.
        if (c->missionFlags & MSCLI_FLAG_IN_GAME) {
            LogPrintfA(2, "MsCliGame: connect result while in game dropped");
            return;
        }
        // Joining sets the in-game flag that MsCliLeaveGame tests, so the cleanup after a later
        // close depends on this call.
        MsCliJoinGame();
        s_ops->guildForgetOwn();
        c = Ctx();
        if (!c->iconsBuilt) {
            c->iconsBuilt = 1;
            s_ops->buildSkillIcons();
        }
    }
    BroadcastResult(result, data + kConnectDetailAt, 0);
    c = Ctx();
    // OnRedirect parked this target while the connect was running. The bit is cleared and the
    // target copied out before the new connect starts, so handlers that run during it may park
    // another one without disturbing this one.
    if (c->connectionState & MSCLI_CONN_REDIRECT_WAITING) {
        c->connectionState &= ~MSCLI_CONN_REDIRECT_WAITING;
        const MsCliConnTarget t = c->conn.pending;
        MsCliGameRedirectConnect(t.server, t.mapId, t.town, t.key, t.value, t.flag, 1);
        return;
    }
    MsCliOnConnected();
}

void OnClosed(const u8* data, u32 size) {
    if (size < 4) {
        LogPrintfA(2, "MsCliGame: close notice of %u bytes dropped", size);
        return;
    }
    const u32 reason = Read32(data);
    MsCliContext* c = Ctx();
    c->connectionState |= MSCLI_CONN_CONNECTED;
    // Only a lost connection with the resume timer running keeps a record; other closes delete it.
    // This has to happen before MsCliLeaveGame, whose reset zeroes the connection state tested
    // here and while saving.
    if (reason == kReasonLost && (c->connectionState & MSCLI_CONN_RESUME_TIMER))
        MsCliSaveResumeRecord();
    else
        MsCliDeleteSavedRecord();
    c = Ctx();
    // The timer bit must be read and the timer stopped before the leave below, because the reset
    // would wipe the bit and the timer would not be stopped here.
    if (c->connectionState & MSCLI_CONN_RESUME_TIMER) {
        c->connectionState &= ~MSCLI_CONN_RESUME_TIMER;
        s_ops->stopResumeTimer();
    }
    CliBroadcast(MSCLI_EVENT_CLOSED, {reason});
    MsCliLeaveGame();
}

}  // namespace

// --- Operations ------------------------------------------------------------------------------

const MsCliConnOps* MsCliDefaultConnOps() {
    return &kDefaults;
}

// A null table restores the defaults, so s_ops is never null. The pointer is kept, not the
// contents, so the table must outlive its use.
void MsCliSetConnOps(const MsCliConnOps* ops) {
    s_ops = ops ? ops : &kDefaults;
}

const MsCliConnOps& MsCliConnOpsInUse() {
    return *s_ops;
}

void MsCliGameRegister() {
    EvtRegisterHandler(EvtIdPost, MsCliOnGameNotify, 0);
}

// Needs the context still in its slot, because MsCliLeaveGame asserts it. The handler goes first
// so that no notification arrives during the cleanup, and the record is deleted so that an orderly
// shutdown leaves nothing to resume.
void MsCliGameShutdown() {
    EvtUnregisterHandler(EvtIdPost, MsCliOnGameNotify);
    MsCliLeaveGame();
    MsCliDeleteSavedRecord();
}

// Every event under this id comes here, so short events and other notification numbers are passed
// over without a log line.
void MsCliOnGameNotify(EvtCallRecord* call, const void* payload) {
    u32 head[3];
    if (call->size < sizeof head || !MsCliGetContext())
        return;
    std::memcpy(head, payload, sizeof head);
    if (head[0] != kNotifyRequest && head[0] != kNotifyConnect && head[0] != kNotifyClosed)
        return;
    // The third header word is the length of the data after the 12-byte header: a request reply of
    // 84 bytes needs an event of exactly 96. The sum is taken in 64 bits so that a huge length
    // cannot wrap.
    if (u64(head[2]) + sizeof head != call->size) {
        LogPrintfA(2, "MsCliGame: notification %u of %u bytes in an event of %u dropped", head[0], head[2], call->size);
        return;
    }
    const u8* data = static_cast<const u8*>(payload) + sizeof head;
    switch (head[0]) {
        case kNotifyRequest: OnRequestReply(data, head[2]); break;
        case kNotifyConnect: OnConnectResult(data, head[2]); break;
        case kNotifyClosed: OnClosed(data, head[2]); break;
    }
}

void MsCliGameRedirectConnect(u32 server, u32 map, u32 town, const u8 key[MSCLI_KEY_BYTES], u32 value, u32 flag,
                              u32 broadcast) {
    // The key may live in the block that is overwritten below.
    u8 copy[MSCLI_KEY_BYTES];
    std::memcpy(copy, key, sizeof copy);
    MsCliContext* c = Ctx();
    // Tells listeners that the player returns to the map already on screen. It takes a loaded map,
    // the same id, instance type 0 and a town value of exactly 1. It must be worked out before the
    // broadcast, whose handlers may change the context.
    const u32 sameMap = s_ops->mapIsLoaded() && map == c->mapId && c->instanceType == 0 && town == 1 ? 1 : 0;
    CliBroadcast(MSCLI_EVENT_CONNECTING, {map, sameMap, broadcast});
    c = Ctx();
    MsCliConnBlock& b = c->conn;
    // The block and the CONNECTING bit are filled in before the connect is sent, so the result
    // handler and MsCliSaveResumeRecord find the target of this connect in place.
    b.server = server;
    b.mapId = map;
    b.town = town;
    std::memcpy(b.key, copy, sizeof b.key);
    b.value = value;
    c->connectionState |= MSCLI_CONN_CONNECTING;
    b.guildValue = s_ops->guildServerWord();
    b.flag = flag;
    s_ops->gameConnect(server, map, copy, value, b.guildValue, flag);
}

void MsCliRequestPlay(u32 playFlag) {
    BeginRequest(MSCLI_REQUEST_PLAY).playFlag = playFlag;
    s_ops->requestPlay();
}

// The key is copied first because MsCliRetryRequest or another caller may pass bytes that
// BeginRequest is about to clear.
void MsCliRequestTransfer(u32 serverKind, const u8 key[16]) {
    u8 copy[16];
    std::memcpy(copy, key, sizeof copy);
    MsCliConnBlock& b = BeginRequest(MSCLI_REQUEST_TRANSFER);
    b.requestServerKind = serverKind;
    std::memcpy(b.requestKey, copy, sizeof b.requestKey);
    MsCliContext* c = Ctx();
    s_ops->requestTransfer(serverKind, 0, 0, -3, c->characterName, c->characterId, copy, -1);
}

// Only the low five bits are checked and 0 to 16 pass: 33 & 31 is 1 and goes through, while 17 is
// refused. A refused call returns before BeginRequest, so the previous request can still be
// retried.
void RedirectMission(u32 serverKind, u32 map, i32 region, u32 value, i32 value2) {
    if ((serverKind & 31) > 16) {
        LogPrintfA(2, "RedirectMission: %d %08x", map, serverKind);
        return;
    }
    MsCliConnBlock& b = BeginRequest(MSCLI_REQUEST_REDIRECT);
    b.requestServerKind = serverKind;
    b.requestMapId = map;
    b.requestRegion = region;
    b.requestValue = value;
    b.requestValue2 = value2;
    MsCliContext* c = Ctx();
    const u8 zero[16] = {};
    s_ops->requestTransfer(serverKind, map, value, region, c->characterName, c->characterId, zero, value2);
}

void MsCliRetryRequest() {
    // Works on a copy of the whole block, because each of these calls starts by clearing the
    // request fields it would otherwise be reading. With no earlier request of these kinds nothing
    // is sent.
    const MsCliConnBlock b = Ctx()->conn;
    switch (b.requestKind) {
        case MSCLI_REQUEST_PLAY: MsCliRequestPlay(b.playFlag); break;
        case MSCLI_REQUEST_TRANSFER: MsCliRequestTransfer(b.requestServerKind, b.requestKey); break;
        case MSCLI_REQUEST_REDIRECT:
            RedirectMission(b.requestServerKind, b.requestMapId, b.requestRegion, b.requestValue, b.requestValue2);
            break;
    }
}

void MsCliCancelConnect() {
    MsCliContext* c = Ctx();
    // The cancel bit keeps a second call from cancelling the same connect again; OnConnectResult
    // clears it. The disconnect below runs regardless, so this also drops a connection that is
    // already up.
    if (!(c->connectionState & MSCLI_CONN_CANCEL_CONNECT) && (c->connectionState & MSCLI_CONN_CONNECTING)) {
        c->connectionState |= MSCLI_CONN_CANCEL_CONNECT;
        s_ops->cancelRequests(MSCLI_GC_KIND_CONNECT);
    }
    s_ops->gameDisconnect();
}

// Withdraws whichever of the two stages is outstanding, each at most once, and unlike
// MsCliCancelConnect leaves an established game connection alone.
void MsCliCancelRequests() {
    MsCliContext* c = Ctx();
    if (!(c->connectionState & MSCLI_CONN_CANCEL_TRANSFER) && (c->connectionState & MSCLI_CONN_REQUEST)) {
        c->connectionState |= MSCLI_CONN_CANCEL_TRANSFER;
        s_ops->cancelRequests(MSCLI_GC_KIND_TRANSFER);
    }
    c = Ctx();
    if (!(c->connectionState & MSCLI_CONN_CANCEL_CONNECT) && (c->connectionState & MSCLI_CONN_CONNECTING)) {
        c->connectionState |= MSCLI_CONN_CANCEL_CONNECT;
        s_ops->cancelRequests(MSCLI_GC_KIND_CONNECT);
    }
}

void MsCliGetConnectKey(u8 out[MSCLI_KEY_BYTES]) {
    std::memcpy(out, Ctx()->conn.key, MSCLI_KEY_BYTES);
}

// Asks for a new server for the map, with the server kind worked out from the map's type. Kind 17
// means that there is none, and then nothing is requested.
void OnErrorRedirect(u32 map) {
    if (!KnownMap("OnErrorRedirect", map))
        return;
    const u32 town = TownFlag(map);
    const u32 kind = MsCliServerKindForMap(map, town);
    if (kind == kNoServerKind) {
        LogPrintfA(2, "OnErrorRedirect: ms%d mp%d", map, town);
        return;
    }
    RedirectMission(kind, map, -3, 0, -1);
}

// --- Resume record ---------------------------------------------------------------------------

bool MsCliResumeRecordValid(const void* bytes, u64 size, u32 buildId, u32 nowMinutes, MsCliResumeRecord* out) {
    *out = MsCliResumeRecord{};
    // The size is checked before the copy so that a short file is never read past its end. On
    // failure the caller keeps the default record already put into the output.
    if (size != MSCLI_RESUME_BYTES || !bytes)
        return false;
    MsCliResumeRecord r;
    std::memcpy(&r, bytes, sizeof r);
    if (r.version != 1 || r.buildId != buildId || r.crc != Crc32(0, &r, kCrcBytes))
        return false;
    // The first test also guards the subtraction: a record stamped later than now would otherwise
    // wrap to a huge age.
    if (r.minutes > nowMinutes || nowMinutes - r.minutes > MSCLI_RESUME_MINUTES)
        return false;
    *out = r;
    return true;
}

bool MsCliReadResumeRecord(MsCliResumeRecord* out) {
    *out = MsCliResumeRecord{};
    if (!ArchiveHasDefault())
        return false;
    HFile f = FileOpenById(MSCLI_RESUME_FILE, FILE_READ, nullptr);
    if (!f)
        return false;
    u32 size = 0;
    const void* p = FileLock(f, &size);
    // The record is copied out during the check, so the file can be unlocked straight after.
    const bool valid = MsCliResumeRecordValid(p, size, AppGetBuildId(), TimeGetMinutes(), out);
    FileUnlock(f, p);
    HandleClose(f);
    return valid;
}

void MsCliGetSavedConnectKey(u8 out[MSCLI_KEY_BYTES]) {
    MsCliResumeRecord r;
    MsCliReadResumeRecord(&r);
    std::memcpy(out, r.key, MSCLI_KEY_BYTES);
}

u32 MsCliSavedRecordMatches(const u8 characterId[16]) {
    MsCliResumeRecord r;
    return MsCliReadResumeRecord(&r) && std::memcmp(r.characterId, characterId, 16) == 0 ? 1 : 0;
}

// Returns 1 once the connect has been started, not when it succeeds; the outcome arrives through
// OnConnectResult. The last argument tells listeners of the connecting event that this one is a
// resume.
u32 MsCliResume() {
    MsCliResumeRecord r;
    if (!MsCliReadResumeRecord(&r))
        return 0;
    s_ops->guildReset();
    MsCliGameRedirectConnect(r.server, r.mapId, r.town, r.key, r.value, r.flag, 0);
    return 1;
}

void MsCliDeleteSavedRecord() {
    if (ArchiveHasDefault())
        ArchiveDeleteFile(nullptr, MSCLI_RESUME_FILE);
}

void MsCliSaveResumeRecord() {
    MsCliContext* c = Ctx();
    const MsCliConnBlock& b = c->conn;
    // A target that may not be resumed also removes an older record, which would otherwise lead
    // back to the server before this one.
    if (b.town == 0 || (c->connectionState & MSCLI_CONN_FROM_392)) {
        MsCliDeleteSavedRecord();
        return;
    }
    if (!ArchiveHasDefault())
        return;
    HFile f = FileOpenById(MSCLI_RESUME_FILE, FILE_WRITE, nullptr);
    if (!f)
        return;
    MsCliResumeRecord r{};
    r.version = 1;
    r.buildId = AppGetBuildId();
    r.server = b.server;
    r.mapId = b.mapId;
    r.town = b.town;
    std::memcpy(r.key, b.key, sizeof r.key);
    r.value = b.value;
    r.flag = b.flag;
    std::memcpy(r.characterId, c->characterId, sizeof r.characterId);
    r.minutes = TimeGetMinutes();
    // Must stay the last field set, because the sum covers the fields above it.
    r.crc = Crc32(0, &r, kCrcBytes);
    FileWrite(f, &r, sizeof r);
    HandleClose(f);
}

// The timer goes on only because this handler starts it again after each save. Once the bit is
// cleared, a late tick does nothing and the chain ends.
void MsCliOnResumeTimer() {
    MsCliContext* c = MsCliGetContext();
    if (!c || !(c->connectionState & MSCLI_CONN_RESUME_TIMER))
        return;
    MsCliSaveResumeRecord();
    s_ops->startResumeTimer();
}

// --- Messages ----------------------------------------------------------------------------

namespace mscli {

void OnResumeStart(const RecId&) {
    MsCliContext* c = Ctx();
    // A second start must not leave two timers running.
    if (c->connectionState & MSCLI_CONN_RESUME_TIMER)
        s_ops->stopResumeTimer();
    c->connectionState |= MSCLI_CONN_RESUME_TIMER;
    MsCliSaveResumeRecord();
    s_ops->startResumeTimer();
}

void OnRedirect(const RecRedirect& r) {
    if (!KnownMap("MsCliGame", r.map))
        return;
    // Only the low byte of the region counts and it is signed: 0xFE becomes -2.
    s_ops->setCurrentRegion(i32(i8(u8(r.region))));
    MsCliContext* c = Ctx();
    // While a connect is running the target waits in a single slot, so a later redirect replaces
    // an earlier one. OnConnectResult picks it up.
    if (c->connectionState & MSCLI_CONN_CONNECTING) {
        MsCliConnTarget& t = c->conn.pending;
        t.server = r.server;
        t.mapId = r.map;
        t.town = r.town;
        std::memcpy(t.key, r.key, sizeof t.key);
        t.value = r.value;
        t.flag = 0;
        c->connectionState |= MSCLI_CONN_REDIRECT_WAITING;
        return;
    }
    MsCliGameRedirectConnect(r.server, r.map, r.town, r.key, r.value, 0, 1);
}

}  // namespace mscli
