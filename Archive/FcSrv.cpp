/*
 * Turns twelve host-name slots into server records in three classes, connects to a few at a time
 * and keeps a quick answering one as s_active. Lookup results, socket notices and the timer all
 * lead to ConnectSome, which starts connections, and Select, which picks or replaces the active
 * server. Received bytes pass through Receive to HandleFrame, which gathers one file at a time and
 * hands it to the client. s_lock guards the pool but is released around client callbacks, so
 * s_active and record pointers must be checked again after one. FcSrvStart comes first;
 * FcSrvShutdown waits for outstanding notices to drain.
 */
#include "Archive/FcSrv.h"

#include <cstddef>
#include <new>
#include <string>

#include "Base/os/ExeThread.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/DnsName.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Time.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatThread.h"

namespace {

constexpr u32 kFlagReady = 1;
constexpr u32 kFlagAnswered = 2;  // server info came on the current connection
constexpr u32 kFlagFailed = 4;

constexpr u32 kClasses = 3;
constexpr u32 kSlotResolved = 3;
constexpr u32 kMaxAttempts = 5;
// Counts connections being made and open ones together, per class; kMaxAttempts limits just those
// still being made, over all classes.
constexpr u32 kMaxPerClass = 2;
constexpr u32 kClassPause = 5000;
// Compared with a strict greater-than. LookupDone dates a new record 10001 ms back, so it passes
// this and kClassPause at once.
constexpr u32 kRetryPause = 9999;
constexpr u32 kLookupPause = 30000;
constexpr u32 kTimerPeriod = 300;
constexpr u32 kPingAfter = 300000;
constexpr u32 kBusySilence = 30000;
constexpr u32 kIdleSilence = 360000;
constexpr u32 kWindowStart = 16384;
constexpr u32 kSlowWindowStart = 512;
constexpr u32 kWindowMax = 32768;
constexpr u32 kWindowMin = 512;
// Timer ticks before a changed port is written: 17 ticks of 300 ms are about 5 seconds.
constexpr u32 kPortCountdown = 17;
constexpr i32 kQuickAnswer = 200;
constexpr i32 kReplaceMargin = 50;
// Round-trip limits in ms, indexed by s_mode: up to the limit counts as fast, twice the limit or
// more as slow.
constexpr u32 kThreshold[2] = {10000, 500};
// Indexed by slot - 1; each class gets four of the twelve slots.
constexpr u32 kSlotClass[FC_SLOTS] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};

struct FcServer {
    HashNode hashNode;
    ListLink allLink;
    ListLink classLink;
    ExeSockAddr address;
    u32 cls;
    u32 countedClass;  // the class whose count holds this server's connection
    u32 flags;
    u32 pendingConnect;
    ExeSocket* socket;
    // Runs from the start of the connection attempt to the server info frame, so it includes the
    // time to connect.
    u32 responseTime;
    // Also set by MarkLost, so a loss delays new attempts just as an attempt does.
    u32 lastAttempt;
    // File-data bytes received and not yet acknowledged to the server.
    u32 unacked;
    u32 lastReceive;
    u32 lastPing;
    FcServerInfo info;
    // sendSeq runs at most one step ahead of recvSeq; the server's first frame with the new number
    // closes the step and gives a round-trip time.
    u8 sendSeq;
    u8 recvSeq;
    u32 fastCount;
    u32 slowCount;
    u32 seqTime;
    // The window the server is taken to use at present; SendWindow sends nothing while it matches.
    u32 announcedWindow;
    // One window per mode, so switching modes and back resumes the size already adapted.
    u32 window[2];
    u8* reasm;
    u32 reasmPos;
    // Length of the large frame being collected, or 0 when none is; Receive uses it to tell its
    // two states apart.
    u32 reasmEnd;
};

CritSect s_lock;
// Keyed by the bytes of the address, port included: a record must leave the table before its
// address changes.
THash<FcServer> s_hash(offsetof(FcServer, hashNode), 8);
TListDecl<FcServer, offsetof(FcServer, allLink)> s_all;
TListDecl<FcServer, offsetof(FcServer, classLink)> s_classList[kClasses];

// Null or a server in s_all. MarkLost clears it before the lock is released, so callbacks that
// call back in see no active server.
FcServer* s_active = nullptr;
u32 s_classCount[kClasses];
u32 s_attempts = 0;
// Bit slot - 1 is set while that slot's lookup runs. Shutdown frees nothing until the mask is 0.
u32 s_lookupMask = 0;
// 0, or kSlotResolved once a lookup gave at least one address; a resolved slot is not looked up
// again until the next start.
u32 s_slotState[FC_SLOTS];
u32 s_lastLookup = 0;
u32 s_port = 6112;
u32 s_portPair[2] = {6112, 80};
u32 s_portCountdown = 0;
u32 s_mode = 0;
u32 s_busy = 0;
bool s_shuttingDown = false;
bool s_running = false;
u32 s_fqdn = 0;
FcSrvClient s_client{};
std::u16string s_profilePath = u"\u0100\u0100";  // archive file id 1

// The one file being received. The buffer has size bytes, the length as sent, and belongs to this
// record until the file is complete.
struct Transfer {
    bool active;
    u32 fileId;
    u32 uncompressedSize;
    u32 size;
    u32 checksum;
    u32 received;
    u8* buffer;
} s_transfer{};
u32 s_totalBytes = 0;

bool s_manualTimer = false;
PlatThread* s_timerThread = nullptr;
PlatWaitable* s_timerStop = nullptr;

u32 NetConnect(u32* outId, const ExeSockAddr* addr, ExeSocketNotifyProc proc, uintptr_t user,
               const void* initial, u32 initialLength) {
    return ExeSocketConnect(outId, addr, proc, 0, user, initial, initialLength, 0, 0, 0, 0);
}

const FcSrvNet kSocketLayer = {NetConnect,       ExeSocketSend,          ExeSocketShutdown,
                               ExeSocketDestroy, ExeSocketCancelConnect, ExeAddrLookup,
                               ExeAddrCancel};
FcSrvNet s_net = kSocketLayer;

u32 Now() {
    return TimeGetMs();
}

// The signed difference survives the wrap of the millisecond counter: with t = 0xFFFFFFFB and
// Now() = 5 it gives 10. It holds for spans below 2^31 ms, about 24 days.
i32 Since(u32 t) {
    return i32(Now() - t);
}

void Put32(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

u32 Get32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void PutHeader(u8* p, u8 seq, u8 type, u32 length) {
    p[0] = seq;
    p[1] = type;
    p[2] = u8(length);
    p[3] = u8(length >> 8);
}

// Hashes the whole address with its port, so one host on two ports counts as two servers.
u32 AddressHash(const ExeSockAddr* addr) {
    u32 h = HASH_BYTES_SEED;
    HashBytes(&h, addr, sizeof(*addr));
    return h;
}

FcServer* FindServer(const ExeSockAddr* addr) {
    return s_hash.Find(AddressHash(addr), [addr](const FcServer* s) {
        return MemCompare(&s->address, addr, sizeof(*addr)) == 0;
    });
}

// Runs fn with the pool's lock released: the request side takes its own lock
// first and may call back in.
template <class Fn>
void Unlocked(Fn fn) {
    CritSectLeave(&s_lock);
    fn();
    CritSectEnter(&s_lock);
}

// Without a socket the data is dropped silently; callers need not check for a connection.
void Send(FcServer* sv, const void* data, u32 length) {
    if (sv->socket)
        s_net.send(sv->socket, data, length);
}

// length is the whole frame and at most 12: 4 sends the bare header, 8 adds word0, 12 adds both
// words.
void SendSmall(FcServer* sv, u8 type, u32 length, u32 word0 = 0, u32 word1 = 0) {
    u8 frame[12];
    PutHeader(frame, sv->sendSeq, type, length);
    Put32(frame + 4, word0);
    Put32(frame + 8, word1);
    Send(sv, frame, length);
}

// Opens a new round-trip measurement unless one is still running. With both numbers at 0xF1, the
// next frame goes out as 0xF2 and seqTime is noted; until the server sends 0xF2, further calls
// change nothing.
void StepSequence(FcServer* sv) {
    if (sv->sendSeq == sv->recvSeq) {
        ++sv->sendSeq;
        sv->seqTime = Now();
    }
}

void SendWindow(FcServer* sv) {
    const u32 window = sv->window[s_mode];
    if (window == sv->announcedWindow)
        return;
    sv->announcedWindow = window;
    SendSmall(sv, FC_FRAME_SET_PARAMETER, 12, FC_PARAMETER_WINDOW, window);
}

void FreeTransfer() {
    MemFree(s_transfer.buffer);
    s_transfer = Transfer{};
}

// Takes a server out of the running and, if it was active, discards the partial file and tells the
// client with zeros. That callback runs without the lock, so callers must expect s_active and the
// pool to have changed on return.
void MarkLost(FcServer* sv) {
    sv->lastAttempt = Now();
    sv->flags &= ~kFlagReady;
    if (sv != s_active)
        return;
    s_active = nullptr;
    FreeTransfer();
    // Copied while the lock is held, because shutdown resets s_client.
    const FcSrvClient client = s_client;
    if (client.onServerReady)
        Unlocked([&] { client.onServerReady(0, 0, 0); });
}

// Starts the shutdown and leaves sv->socket set; the closed notice destroys the socket and clears
// the field.
void CloseSocket(FcServer* sv) {
    if (sv->socket)
        s_net.shutdown(sv->socket, 1);
}

void WritePort(u32 port) {
    HProfile profile = ProfileCreate();
    ProfileAddFile(profile, s_profilePath.c_str());
    ProfileSetUInt(profile, u"File", u"ClientPort", port, 0);
    ProfileSave(profile, s_profilePath.c_str());
    ProfileClose(profile);
}

u32 ReadPort() {
    HProfile profile = ProfileCreate();
    u32 port = s_portPair[0];
    if (ProfileAddFile(profile, s_profilePath.c_str()))
        port = ProfileGetUInt(profile, u"File", u"ClientPort", s_portPair[0], 0);
    ProfileClose(profile);
    // A stored port of 0 or above 65535 falls back to the primary port.
    return port && port <= 0xFFFF ? port : s_portPair[0];
}

void Select();

// The connection data: a byte 1, a zero word, then the hello frame.
void BuildConnectData(u8* out) {
    out[0] = 1;
    Put32(out + 1, 0);
    PutHeader(out + 5, FC_FIRST_SEQUENCE, FC_FRAME_HELLO, 16);
    Put32(out + 9, 1);
    Put32(out + 13, 0);
    Put32(out + 17, 0);
}

u32 SocketProc(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord);

// Starts at most one connection per class and call, in onlyClass or, when that is kClasses, in all
// classes. Does nothing while a server is active or the pool is shutting down.
void ConnectSome(u32 onlyClass) {
    if (s_active || s_shuttingDown)
        return;
    for (u32 c = 0; c < kClasses; ++c) {
        if (onlyClass < kClasses && c != onlyClass)
            continue;
        if (s_attempts >= kMaxAttempts)
            return;
        if (s_classCount[c] >= kMaxPerClass)
            continue;
        // One attempt or loss within the last 5 seconds holds back the whole class, which spaces
        // its connections out.
        bool recent = false;
        for (FcServer* sv : s_classList[c])
            if (Since(sv->lastAttempt) < i32(kClassPause))
                recent = true;
        if (recent)
            continue;
        FcServer* pick = nullptr;
        for (FcServer* sv : s_classList[c])
            if (!sv->pendingConnect && !sv->socket && Since(sv->lastAttempt) > i32(kRetryPause)) {
                pick = sv;
                break;
            }
        if (!pick)
            continue;
        // Moving the pick to the tail makes the class take turns among its servers.
        s_classList[c].Unlink(pick);
        s_classList[c].InsertTail(pick);
        pick->lastAttempt = Now();
        // After a failure the other port is tried: with the pair 6112 and 80, 6112 becomes 80 and
        // next time 6112 again. The record is taken out of the hash first, since its key contains
        // the port.
        if (pick->flags & kFlagFailed) {
            pick->flags &= ~kFlagFailed;
            const u32 port = ExeAddrGetPort(&pick->address);
            s_hash.Remove(pick);
            ExeAddrSetPort(port == s_portPair[1] ? s_portPair[0] : s_portPair[1], &pick->address);
            s_hash.Add(pick, AddressHash(&pick->address));
        }
        ++s_classCount[c];
        // Remembered separately because LookupDone may move the server to another class while it
        // is connected, and the count must go down where it went up.
        pick->countedClass = c;
        ++s_attempts;
        u8 data[FC_CONNECT_DATA_SIZE];
        BuildConnectData(data);
        u32 id = 0;
        s_net.connect(&id, &pick->address, SocketProc, uintptr_t(pick), data, sizeof(data));
        // Every outcome ends in a connect notice, which clears this.
        pick->pendingConnect = id ? id : 1;
    }
}

void LookupDone(uintptr_t user, const char16_t* name, u32 count, const ExeSockAddr* list);

// Looks up the slots still unresolved, at most once in 30 seconds unless forced.
void LookupRound(bool forced) {
    if (!forced && Since(s_lastLookup) < i32(kLookupPause))
        return;
    s_lastLookup = Now();
    u32 slots[FC_SLOTS];
    u32 n = 0;
    for (u32 i = 0; i < FC_SLOTS; ++i)
        if (s_slotState[i] != kSlotResolved)
            slots[n++] = i + 1;
    if (!n)
        return;
    RandLcg rng;
    RandLcgSeed(&rng, Now());
    // Random swaps vary the order in which the slots are asked.
    for (u32 k = 0; k < 2 * n; ++k) {
        const u32 i = RandLcgNext(&rng) % n;
        const u32 j = RandLcgNext(&rng) % n;
        if (i != j) {
            const u32 t = slots[i];
            slots[i] = slots[j];
            slots[j] = t;
        }
    }
    for (u32 k = 0; k < n; ++k) {
        const u32 slot = slots[k];
        const u32 bit = 1u << (slot - 1);
        // A lookup from an earlier round still runs for this slot; a second would share its bit,
        // and the first to finish would clear it.
        if (s_lookupMask & bit)
            continue;
        s_lookupMask |= bit;
        char16_t name[128];
        DnsNameBuild(0, u"File", slot, 1, 128, name, s_fqdn ? u32(DNS_NAME_FQDN) : 0u);
        u32 id = 0;
        s_net.lookup(&id, LookupDone, name, s_port, slot);
    }
}

// Adds the addresses of one slot to the pool. An empty result just clears the slot's bit, so a
// later round asks again; results that arrive during shutdown are still added, and the shutdown
// loop frees them.
void LookupDone(uintptr_t user, const char16_t*, u32 count, const ExeSockAddr* list) {
    if (user < 1 || user > FC_SLOTS)
        AssertFatal("slot >= 1 && slot <= 12", "FcSrv", __LINE__);
    CritSectLock lock(&s_lock);
    const u32 slot = u32(user);
    const u32 cls = kSlotClass[slot - 1];
    for (u32 i = 0; i < count; ++i) {
        FcServer* sv = FindServer(&list[i]);
        if (!sv) {
            sv = static_cast<FcServer*>(MEMALLOC(sizeof(FcServer), MEM_FLAG_ZERO));
            new (sv) FcServer{};
            sv->address = list[i];
            sv->cls = cls;
            // Just past the retry pause, so the server can be tried at once, and outside the 3 to
            // 10 second span that Select counts as heard.
            sv->lastAttempt = Now() - 10001;
            s_hash.Add(sv, AddressHash(&sv->address));
            s_all.InsertTail(sv);
        } else {
            // A known address moves to the class of the slot that named it last, keeping its
            // connection and timings.
            s_classList[sv->cls].Unlink(sv);
            sv->cls = cls;
        }
        s_classList[cls].InsertTail(sv);
    }
    s_lookupMask &= ~(1u << (slot - 1));
    if (count) {
        s_slotState[slot - 1] = kSlotResolved;
        ConnectSome(cls);
    }
}

// Chooses the server with the lowest response time and makes it active. The loop starts over when
// the lock was released on the way and the choice may no longer hold.
void Select() {
    for (;;) {
        if (s_shuttingDown)
            return;
        FcServer* best = nullptr;
        u32 settled = 0;
        for (u32 c = 0; c < kClasses; ++c) {
            u32 total = 0, ready = 0, heard = 0;
            FcServer* classBest = nullptr;
            for (FcServer* sv : s_classList[c]) {
                ++total;
                if (sv->flags & kFlagReady) {
                    ++ready;
                    ++heard;
                    if (!classBest || sv->responseTime < classBest->responseTime)
                        classBest = sv;
                } else {
                    const i32 ago = Since(sv->lastAttempt);
                    // A server tried 3 to 10 seconds ago without being ready counts as heard: it
                    // has had its chance and need not be waited for.
                    if (ago > 3000 && ago < 10000)
                        ++heard;
                }
            }
            // A class is settled with one ready server or two heard ones, or fewer if it has
            // fewer. An empty class is settled at once, as 0 >= 0.
            if (ready >= (total < 1 ? total : 1) || heard >= (total < 2 ? total : 2))
                ++settled;
            if (classBest && (!best || classBest->responseTime < best->responseTime))
                best = classBest;
        }
        if (!best || best == s_active)
            return;
        // An answer under 200 ms is taken immediately; a slower one waits until all classes are
        // settled, in case a better one comes.
        if (best->responseTime >= u32(kQuickAnswer) && settled < kClasses)
            return;
        if (s_active) {
            // Switching must gain at least 50 ms: an active server at 180 stays against one at 140
            // (180 < 190) but gives way to one at 120 (180 >= 170).
            if (s_active->responseTime < best->responseTime + kReplaceMargin)
                return;
            // MarkLost releases the lock, and best may be freed meanwhile. The address is kept by
            // value to find the record again.
            const ExeSockAddr address = best->address;
            MarkLost(s_active);
            if (!FindServer(&address))
                continue;
            best = FindServer(&address);
            // Another thread may have chosen a server, or this one may have been lost, while the
            // lock was released.
            if (s_active || !(best->flags & kFlagReady))
                continue;
        }
        // One connection is enough from here on. This also closes the former active server, which
        // MarkLost did not do.
        for (FcServer* sv : s_all)
            if (sv != best)
                CloseSocket(sv);
        best->lastReceive = best->lastPing = Now();
        s_active = best;
        SendWindow(best);
        const u32 port = ExeAddrGetPort(&best->address);
        if (port != s_port) {
            s_port = port;
            // A countdown already running is not restarted; WritePort stores whatever s_port holds
            // when it ends.
            if (!s_portCountdown)
                s_portCountdown = kPortCountdown;
        }
        // Copied because the record must not be read once the lock is released.
        const FcServerInfo info = best->info;
        const FcSrvClient client = s_client;
        if (client.onServerReady)
            Unlocked([&] { client.onServerReady(info.programId, info.dependencyId, info.third); });
        return;
    }
}

// Ends a round-trip measurement and adapts the window of the current mode. Four fast trips in a
// row double it, four slow ones halve it, within 512 to 32768; a trip in between, or one of the
// other kind, restarts the count. In mode 0, four trips of up to 10000 ms turn 16384 into 32768.
void AdaptWindow(FcServer* sv) {
    ++sv->recvSeq;
    const i32 elapsed = Since(sv->seqTime);
    const i32 t = i32(kThreshold[s_mode]);
    u32& window = sv->window[s_mode];
    const u32 old = window;
    bool changed = false;
    if (elapsed <= t) {
        if (sv->slowCount) {
            sv->fastCount = sv->slowCount = 0;
        } else if (++sv->fastCount == 4) {
            window = old * 2 < kWindowMax ? old * 2 : kWindowMax;
            changed = true;
        }
    } else if (elapsed < 2 * t) {
        sv->fastCount = sv->slowCount = 0;
    } else if (sv->fastCount) {
        sv->fastCount = sv->slowCount = 0;
    } else if (++sv->slowCount == 4) {
        window = old / 2 > kWindowMin ? old / 2 : kWindowMin;
        changed = true;
    }
    if (changed) {
        sv->fastCount = sv->slowCount = 0;
        SendWindow(sv);
    }
}

// Decides when received data is acknowledged. A completed file is acknowledged at once unless
// s_busy is set; then the count waits for the next request, which carries it along, or for a full
// window. With 1456-byte payloads and a window of 16384, the twelfth frame brings the count to
// 17472 and triggers the ack.
void AckRule(FcServer* sv, bool complete) {
    if (complete && !s_busy) {
        SendSmall(sv, FC_FRAME_ACK, 8, sv->unacked);
        sv->unacked = 0;
    } else if (sv->unacked >= sv->window[s_mode]) {
        // The ack opens a round-trip measurement, and its answer drives AdaptWindow.
        StepSequence(sv);
        SendSmall(sv, FC_FRAME_ACK, 8, sv->unacked);
        sv->unacked = 0;
    }
}

// kFrameError makes Receive end the connection. kFrameGone means the server was dropped during a
// callback, so Receive stops without dropping it again.
enum FrameResult { kFrameOk, kFrameError, kFrameGone };

// Handles one whole frame of at least 4 bytes, which Receive has checked. Notes and server info
// are accepted from any server, the other types just from the active one.
FrameResult HandleFrame(FcServer* sv, const u8* f, u32 length) {
    const u8 type = f[1];
    const FcSrvClient client = s_client;
    switch (type) {
    case FC_FRAME_NOTE:
        return length >= 8 ? kFrameOk : kFrameError;
    case FC_FRAME_SERVER_INFO:
        if (length < 32)
            return kFrameError;
        sv->info.third = Get32(f + 4);
        sv->info.dependencyId = Get32(f + 8);
        // The word at offset 28 takes precedence; if it is zero, the one at offset 12 is used.
        sv->info.programId = Get32(f + 28) ? Get32(f + 28) : Get32(f + 12);
        sv->responseTime = u32(Since(sv->lastAttempt));
        sv->flags |= kFlagReady | kFlagAnswered;
        Select();
        return kFrameOk;
    default:
        break;
    }
    if (sv != s_active)
        return kFrameError;
    switch (type) {
    case FC_FRAME_FILE_HEADER: {
        if (length < 20)
            return kFrameError;
        // Files come one after another: a header before the previous file is complete is an error.
        if (s_transfer.active) {
            FreeTransfer();
            return kFrameError;
        }
        const u32 uncompressed = Get32(f + 8);
        const u32 size = Get32(f + 12);
        if (uncompressed < 1 || uncompressed > FC_FILE_MAX || size < 1 || size > FC_FILE_MAX)
            return kFrameError;
        s_transfer.active = true;
        s_transfer.fileId = Get32(f + 4);
        s_transfer.uncompressedSize = uncompressed;
        s_transfer.size = size;
        s_transfer.checksum = Get32(f + 16);
        s_transfer.received = 0;
        s_transfer.buffer = static_cast<u8*>(MEMALLOC(size, 0));
        return kFrameOk;
    }
    case FC_FRAME_FILE_DATA: {
        const u32 payload = length - 4;
        // received stays at or below size, so the subtraction cannot wrap and the copy stays
        // inside the buffer.
        if (!payload || !s_transfer.active || payload > s_transfer.size - s_transfer.received)
            return kFrameError;
        MemCopy(s_transfer.buffer + s_transfer.received, f + 4, payload);
        s_transfer.received += payload;
        sv->unacked += payload;
        s_totalBytes += payload;
        const bool complete = s_transfer.received == s_transfer.size;
        if (complete) {
            // s_transfer is emptied before the lock is released. Otherwise a MarkLost during the
            // callback would free the buffer that the client now owns.
            const Transfer t = s_transfer;
            s_transfer = Transfer{};
            u32 taken = 0;
            Unlocked([&] {
                taken = client.onFileReceived
                            ? client.onFileReceived(t.fileId, t.checksum, t.uncompressedSize, t.size,
                                                    t.buffer)
                            : (MemFree(t.buffer), 0u);
            });
            if (sv != s_active)
                return kFrameGone;  // dropped while the request side had the file
            if (!taken)
                return kFrameError;
        }
        AckRule(sv, complete);
        return kFrameOk;
    }
    case FC_FRAME_PONG:
        return kFrameOk;
    case FC_FRAME_CANCEL: {
        if (length < 8)
            return kFrameError;
        const u32 fileId = Get32(f + 4);
        if (client.onServerCancel)
            Unlocked([&] { client.onServerCancel(fileId); });
        return sv == s_active ? kFrameOk : kFrameGone;
    }
    default:
        return kFrameError;  // type 4 and anything unknown
    }
}

// Bad sequence numbers or lengths, and frames the handler refuses, end the
// connection: after dropping bytes the stream cannot be followed.
void ProtocolError(FcServer* sv) {
    CloseSocket(sv);
    MarkLost(sv);
    Select();
}

// Accepts the current number or the next one, wrapping from 0xFF to 0; the next one completes a
// round trip.
bool CheckSequence(FcServer* sv, u8 seq) {
    if (seq == sv->recvSeq)
        return true;
    if (seq != u8(sv->recvSeq + 1))
        return false;
    AdaptWindow(sv);
    return true;
}

// Returns how many bytes were used up. Less than count means that the rest is an incomplete header
// or small frame; after an error or loss everything counts as used. Frames above 1460 bytes are
// collected in sv->reasm, smaller ones handled where they lie.
u32 Receive(FcServer* sv, const u8* data, u32 count) {
    sv->lastReceive = sv->lastPing = Now();
    u32 pos = 0;
    while (pos < count) {
        if (sv->reasmEnd) {
            u32 n = sv->reasmEnd - sv->reasmPos;
            if (n > count - pos)
                n = count - pos;
            MemCopy(sv->reasm + sv->reasmPos, data + pos, n);
            sv->reasmPos += n;
            pos += n;
            if (sv->reasmPos < sv->reasmEnd)
                break;
            const u32 length = sv->reasmEnd;
            sv->reasmPos = sv->reasmEnd = 0;
            // The collecting state is reset before this call, because the handler may release the
            // lock.
            const FrameResult r = HandleFrame(sv, sv->reasm, length);
            if (r == kFrameError)
                ProtocolError(sv);
            if (r != kFrameOk)
                return count;
            continue;
        }
        if (count - pos < 4)
            break;
        const u8* f = data + pos;
        const u32 length = u32(f[2]) | u32(f[3]) << 8;
        // An incomplete small frame is parsed again when more data comes. Its number then equals
        // recvSeq, so the step is counted once.
        if (length < 4 || length > FC_FRAME_MAX || !CheckSequence(sv, f[0])) {
            ProtocolError(sv);
            return count;
        }
        if (length > FC_FRAME_IN_PLACE_MAX) {
            if (!sv->reasm)
                sv->reasm = static_cast<u8*>(MEMALLOC(FC_FRAME_MAX, 0));
            sv->reasmPos = 0;
            // pos stays at the header, so the header is copied too and HandleFrame sees the same
            // layout as for a small frame.
            sv->reasmEnd = length;
            continue;
        }
        if (count - pos < length)
            break;
        const FrameResult r = HandleFrame(sv, f, length);
        if (r == kFrameError)
            ProtocolError(sv);
        if (r != kFrameOk)
            return count;
        pos += length;
    }
    return pos;
}

// Gives back what an established connection holds: the reassembly buffer and its place in the
// class count.
void ReleaseConnection(FcServer* sv) {
    MemFree(sv->reasm);
    sv->reasm = nullptr;
    sv->reasmPos = sv->reasmEnd = 0;
    --s_classCount[sv->countedClass];
}

// Handles the notices of all pool sockets. The connect notices carry the server in the record; a
// connected socket carries it in its user word, which is zero once the server no longer belongs to
// it.
u32 SocketProc(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord) {
    CritSectLock lock(&s_lock);
    switch (code) {
    case EXE_SOCKET_CONNECT_FAILED: {
        auto* sv = reinterpret_cast<FcServer*>(static_cast<ExeSocketConnectRecord*>(record)->user);
        sv->pendingConnect = 0;
        sv->flags |= kFlagFailed;
        --s_classCount[sv->countedClass];
        --s_attempts;
        ConnectSome(sv->cls);
        Select();
        return 0;
    }
    case EXE_SOCKET_CONNECTED: {
        auto* sv = reinterpret_cast<FcServer*>(static_cast<ExeSocketConnectRecord*>(record)->user);
        sv->pendingConnect = 0;
        --s_attempts;
        // The server does not adopt the socket: with sv->socket null and the user word zero, later
        // notices cannot reach the record and shutdown may free it.
        if (s_shuttingDown) {
            --s_classCount[sv->countedClass];
            *userWord = 0;
            return 0;
        }
        *userWord = uintptr_t(sv);
        sv->lastReceive = sv->lastPing = Now();
        sv->socket = socket;
        sv->sendSeq = sv->recvSeq = FC_FIRST_SEQUENCE;
        sv->fastCount = sv->slowCount = 0;
        sv->unacked = 0;
        // The server is taken to start with 16384, so in mode 0 no window frame is sent until the
        // size changes.
        sv->announcedWindow = kWindowStart;
        sv->window[0] = kWindowStart;
        sv->window[1] = kSlowWindowStart;
        return 1;
    }
    case EXE_SOCKET_CLOSED: {
        auto* sv = reinterpret_cast<FcServer*>(*userWord);
        *userWord = 0;
        s_net.destroy(socket);
        if (!sv || sv->socket != socket)
            return 0;
        sv->socket = nullptr;
        // A server dropped after it answered keeps its port.
        if (!(sv->flags & kFlagAnswered))
            sv->flags |= kFlagFailed;
        sv->flags &= ~kFlagAnswered;
        ReleaseConnection(sv);
        // Without a socket the record may be freed by a shutdown while
        // MarkLost has the lock released: it is not touched afterwards.
        const u32 cls = sv->cls;
        MarkLost(sv);
        ConnectSome(cls);
        Select();
        return 0;
    }
    case EXE_SOCKET_RECEIVED: {
        auto* rec = static_cast<ExeSocketReceiveRecord*>(record);
        auto* sv = reinterpret_cast<FcServer*>(*userWord);
        if (!sv || sv->socket != socket) {
            // Data for a socket without its server is consumed and dropped.
            rec->consumed = rec->count;
            return 0;
        }
        rec->consumed = Receive(sv, rec->buffer, rec->count);
        return 1;
    }
    default:
        return 1;
    }
}

u32 TimerThread(ExeThreadRecord* record) {
    auto* stop = reinterpret_cast<PlatWaitable*>(record->data);
    u32 delay = kTimerPeriod;
    while (!PlatWait(stop, delay))
        delay = FcSrvTimer();
    return 0;
}

}  // namespace

void FcSrvSetPorts(u32 primary, u32 alternate) {
    ASSERT(primary && primary <= 0xFFFF && alternate && alternate <= 0xFFFF);
    CritSectLock lock(&s_lock);
    s_portPair[0] = primary;
    s_portPair[1] = alternate;
    if (!s_running)
        s_port = primary;
}

void FcSrvSetProfilePath(const char16_t* path) {
    ASSERT(path);
    CritSectLock lock(&s_lock);
    s_profilePath = path;
}

void FcSrvTestSetNet(const FcSrvNet* net) {
    CritSectLock lock(&s_lock);
    ASSERT(!s_running);
    s_net = net ? *net : kSocketLayer;
}

void FcSrvTestSetManualTimer(bool manual) {
    s_manualTimer = manual;
}

// Resets the counters and starts the first lookups under the lock, then the timer thread. The pool
// must be stopped.
void FcSrvStart(u32 fqdn, const FcSrvClient* client) {
    ASSERT(client);
    {
        CritSectLock lock(&s_lock);
        ASSERT(!s_running);
        s_running = true;
        s_shuttingDown = false;
        s_client = *client;
        s_fqdn = fqdn;
        s_port = ReadPort();
        s_portCountdown = 0;
        s_mode = 0;
        s_busy = 0;
        s_totalBytes = 0;
        s_attempts = 0;
        for (u32 c = 0; c < kClasses; ++c)
            s_classCount[c] = 0;
        for (u32 i = 0; i < FC_SLOTS; ++i)
            s_slotState[i] = 0;
        LookupRound(true);
    }
    if (!s_manualTimer) {
        s_timerStop = PlatEventCreate(true, false);
        ASSERT(s_timerStop);
        s_timerThread = ThreadCreate(TimerThread, uintptr_t(s_timerStop), "FcSrvTimer");
    }
}

// Must not be called from a client callback: one may run on the timer thread, which would then
// wait for itself.
void FcSrvShutdown() {
    if (s_timerThread) {
        PlatEventSet(s_timerStop);
        // Joined without s_lock, because FcSrvTimer takes that lock and could not finish.
        PlatThreadJoin(s_timerThread, kPlatInfinite);
        PlatThreadClose(s_timerThread);
        PlatWaitableClose(s_timerStop);
        s_timerThread = nullptr;
        s_timerStop = nullptr;
    }
    {
        CritSectLock lock(&s_lock);
        if (!s_running)
            return;
        s_shuttingDown = true;
        for (FcServer* sv : s_all)
            CloseSocket(sv);
        s_net.cancelConnect(SocketProc, 0);
        s_net.cancelLookup(LookupDone, 0);
    }
    // Pending notices still point to the records, so a record is freed just when it has neither a
    // pending connect nor a socket. The lock is released between rounds to let the notices in.
    for (;;) {
        {
            CritSectLock lock(&s_lock);
            if (!s_lookupMask) {
                for (FcServer* sv : s_all) {
                    if (sv->pendingConnect || sv->socket)
                        continue;
                    // The closed notice gives up the buffer and the active role before it releases
                    // the lock, so a record without a socket has neither.
                    if (sv == s_active || sv->reasm)
                        AssertFatal("server still in use", "FcSrv", __LINE__);
                    s_hash.Remove(sv);
                    s_all.Unlink(sv);
                    s_classList[sv->cls].Unlink(sv);
                    sv->~FcServer();
                    MemFree(sv);
                }
                if (s_all.IsEmpty()) {
                    FreeTransfer();
                    s_running = false;
                    s_client = FcSrvClient{};
                    return;
                }
            }
        }
        PlatSleepMs(10);
    }
}

u32 FcSrvStatus() {
    CritSectLock lock(&s_lock);
    if (s_active)
        return 2;
    if (s_all.IsEmpty())
        return s_lookupMask ? 0 : 4;
    return 1;
}

void FcSrvSendRequests(u32 n, const FcRequestPair* pairs) {
    ASSERT(n <= FC_REQUEST_MAX && (pairs || !n));
    CritSectLock lock(&s_lock);
    FcServer* sv = s_active;
    if (!sv || !n)
        return;
    // Done before the headers are built, so the ack and the request both carry the new number and
    // the answer is timed.
    StepSequence(sv);
    u8 out[8 + 4 + 8 * FC_REQUEST_MAX];
    u32 at = 0;
    // A waiting ack travels in front of the request in the same send: with two pairs that is 8 + 4
    // + 16 = 28 bytes.
    if (sv->unacked) {
        PutHeader(out, sv->sendSeq, FC_FRAME_ACK, 8);
        Put32(out + 4, sv->unacked);
        sv->unacked = 0;
        at = 8;
    }
    PutHeader(out + at, sv->sendSeq, FC_FRAME_REQUEST, 4 + 8 * n);
    for (u32 i = 0; i < n; ++i) {
        Put32(out + at + 4 + 8 * i, pairs[i].fileId);
        Put32(out + at + 8 + 8 * i, pairs[i].oldVersionId);
    }
    Send(sv, out, at + 4 + 8 * n);
}

void FcSrvSendCancel() {
    CritSectLock lock(&s_lock);
    if (s_active)
        SendSmall(s_active, FC_FRAME_CANCEL, 4);
}

void FcSrvSetBusy(u32 busy) {
    CritSectLock lock(&s_lock);
    s_busy = busy;
    // Busy shortens the allowed silence from 360 to 30 seconds. Without this restart, a server
    // quiet for 100 seconds while idle would be dropped at the next tick.
    if (busy && s_active)
        s_active->lastReceive = s_active->lastPing = Now();
}

void FcSrvDropActive() {
    CritSectLock lock(&s_lock);
    if (FcServer* sv = s_active) {
        CloseSocket(sv);
        MarkLost(sv);
        Select();
    }
}

void FcSrvGetTransfer(FcTransferRecord* out) {
    ASSERT(out);
    CritSectLock lock(&s_lock);
    out->received = s_transfer.received;
    out->size = s_transfer.size;
    out->total = s_totalBytes;
}

void FcSrvSetMode(u32 mode) {
    ASSERT(mode <= 1);
    CritSectLock lock(&s_lock);
    s_mode = mode;
    if (s_active)
        SendWindow(s_active);
}

u32 FcGetPort() {
    CritSectLock lock(&s_lock);
    return s_port;
}

// One tick: writes a changed port when its countdown ends, then watches the active server or,
// without one, continues looking up, connecting and selecting.
u32 FcSrvTimer() {
    CritSectLock lock(&s_lock);
    if (!s_running || s_shuttingDown)
        return kTimerPeriod;
    if (s_portCountdown) {
        if (s_portCountdown == 1)
            WritePort(s_port);
        --s_portCountdown;
    }
    if (FcServer* sv = s_active) {
        // Receive resets lastPing too, so a ping follows 300 seconds of silence and leaves 60 more
        // for an answer before the idle limit. While busy, the 30-second limit comes first.
        if (Since(sv->lastPing) >= i32(kPingAfter)) {
            SendSmall(sv, FC_FRAME_PING, 4);
            sv->lastPing = Now();
        }
        if (Since(sv->lastReceive) >= i32(s_busy ? kBusySilence : kIdleSilence)) {
            CloseSocket(sv);
            MarkLost(sv);
            Select();
        }
    } else {
        LookupRound(false);
        ConnectSome(kClasses);
        Select();
    }
    return kTimerPeriod;
}
