// The socket back end: one thread and one hidden window serve every socket.
#include "Base/os/ExeSocket.h"

#include <atomic>
#include <mutex>
#include <new>

#include "Base/os/ExeThread.h"
#include "Base/os/OsList.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatSockNotify.h"
#include "Platform/PlatThread.h"

namespace {

constexpr u32 kFlagConnected = 1;
constexpr u32 kFlagClosed = 2;
constexpr u32 kMsgConnect = PLAT_WM_USER;
constexpr u32 kMsgFlush = PLAT_WM_USER + 1;

enum NoticeKind : u32 { kNoticeConnect = 0, kNoticeSent = 1 };

// A notification waiting on its socket, reported in queue order. firstByte is filled for connect
// notices, data and length for sent notices.
struct Notice {
    OsListLink link;
    u32 kind;
    uintptr_t user;
    u32 firstByte;
    const void* data;
    u32 length;
};

}  // namespace

// The lock covers notices and sendBuffer only. The receive fields go without it because OnRead,
// their only user, runs on the window's thread.
struct ExeSocket {
    CritSect lock;  // notices and send buffer
    OsList notices;
    TArray<u8> sendBuffer;
    u32 msgId = 0;
    ExeSocketNotifyProc proc = nullptr;
    u32 id = 0;
    PlatSock handle = PLAT_SOCK_INVALID;
    std::atomic<u32> flags{0};
    u32 receiveCount = 0;
    uintptr_t userWord = 0;
    u8 receiveBuffer[EXE_SOCKET_RECEIVE_BUFFER];
};

namespace {

struct TableEntry {
    u32 id;
    PlatSock handle;
    u32 msgId;
    ExeSocket* object;
    ExeSocketNotifyProc proc;
};

CritSect s_tableLock;  // table, window and thread
TArray<TableEntry> s_table;
PlatWnd s_window = 0;
PlatThread* s_thread = nullptr;
std::mutex s_startLock;
u32 s_msgCounter = 0;
u32 s_idCounter = 0;

// Posted messages carry the id instead of a pointer, so one that arrives after the socket left the
// table finds null and is dropped.
ExeSocket* FindById(u32 id) {
    CritSectLock lock(&s_tableLock);
    for (const TableEntry& e : s_table)
        if (e.id == id)
            return e.object;
    return nullptr;
}

// Message ids repeat after 16384 sockets and the system may reuse handles, so both must match.
ExeSocket* FindByMessage(u32 msgId, PlatSock handle) {
    CritSectLock lock(&s_tableLock);
    for (const TableEntry& e : s_table)
        if (e.msgId == msgId && e.handle == handle)
            return e.object;
    return nullptr;
}

void TableRemove(ExeSocket* s) {
    CritSectLock lock(&s_tableLock);
    for (u32 i = 0; i < s_table.Count(); ++i)
        if (s_table[i].object == s) {
            s_table.DeleteUnordered(i);
            return;
        }
}

PlatWnd Window() {
    CritSectLock lock(&s_tableLock);
    return s_window;
}

// The socket must be out of the table first, so that no later message finds it. Notices still
// queued are freed without being reported. The destructor is called by hand because the object was
// built by placement new in MEMALLOC memory.
void FreeSocket(ExeSocket* s) {
    PlatSockClose(s->handle);
    s->notices.ForEach([](OsListLink* l) {
        OsList::Unlink(l);
        MemFree(OS_CONTAINER(l, Notice, link));
    });
    s->~ExeSocket();
    MemFree(s);
}

Notice* NewNotice(u32 kind, uintptr_t user) {
    auto* n = static_cast<Notice*>(MEMALLOC(sizeof(Notice), MEM_FLAG_ZERO));
    new (n) Notice{};
    n->kind = kind;
    n->user = user;
    return n;
}

void Shutdown(ExeSocket* s, u32 postClose) {
    if (s->flags.load() & kFlagClosed)
        return;
    PlatSockShutdown(s->handle);
    // Has the layout of a socket event, so the window procedure later handles it like a real
    // close, on its own thread.
    if (postClose)
        PlatPostMessage(Window(), s->msgId, uintptr_t(s->handle), PLAT_FD_CLOSE);
}

void OnClose(ExeSocket* s);

// Settles a connect attempt once, whichever comes first: the connect event, a posted kMsgConnect
// or an early close. Whoever takes the connect notice off the queue decides; later callers find it
// gone and return. A socket with a peer and no error gets notice 1, otherwise notice 0 is sent and
// the socket is freed.
void OnConnect(ExeSocket* s) {
    if (s->flags.load() & kFlagConnected)
        return;
    Notice* notice = nullptr;
    {
        CritSectLock lock(&s->lock);
        OsListLink* first = s->notices.First();
        if (!first || OS_CONTAINER(first, Notice, link)->kind != kNoticeConnect)
            return;  // completed already
        OsList::Unlink(first);
        notice = OS_CONTAINER(first, Notice, link);
    }
    ExeSocketConnectRecord record{};
    record.user = notice->user;
    record.firstByte = notice->firstByte;
    MemFree(notice);
    u32 error = PlatSockError(s->handle);
    u8 peer[16];
    const u32 peerError = PlatSockPeer(s->handle, peer);
    if (peerError == PLAT_SOCK_NOTCONN)
        error = PLAT_SOCK_NOTCONN;  // still connecting: a cancel ends it here
    else if (peerError && !error)
        error = peerError;
    if (error) {
        s->proc(nullptr, EXE_SOCKET_CONNECT_FAILED, &record, &s->userWord);
        TableRemove(s);
        FreeSocket(s);
        return;
    }
    MemCopy(&record.peer, peer, sizeof(peer));
    // s is used again after the procedure returns, so the user must refuse the connection by
    // returning 0 and not by destroying s here. The flag is raised only afterwards, so data sent
    // from inside notice 1 is buffered behind the initial data.
    const u32 goOn = s->proc(s, EXE_SOCKET_CONNECTED, &record, &s->userWord);
    s->flags.fetch_or(kFlagConnected);
    if (!goOn) {
        Shutdown(s, 1);
        // This takes the socket out of the table, so the close message posted just before finds
        // nothing and is dropped.
        OnClose(s);
    }
}

void FlushNotices(ExeSocket* s) {
    // Masking both flags and comparing with one tests "connected and not closed" in a single load.
    if ((s->flags.load() & (kFlagConnected | kFlagClosed)) != kFlagConnected)
        return;
    for (;;) {
        Notice* notice;
        {
            // The lock is held only to unlink. The procedure runs without it and may queue further
            // notices, which this loop then picks up.
            CritSectLock lock(&s->lock);
            OsListLink* first = s->notices.First();
            if (!first)
                return;
            OsList::Unlink(first);
            notice = OS_CONTAINER(first, Notice, link);
        }
        if (notice->kind != kNoticeSent)
            AssertFatal("notice->kind == NOTICE_SEND", "W9xSocket", 590);
        // Notice 5 means the bytes were sent or copied into sendBuffer, not that they have left
        // the machine, so it does not wait for OnWrite.
        ExeSocketSendRecord record{notice->user, 0, notice->data, notice->length, 0};
        if (!s->proc(s, EXE_SOCKET_SEND_DONE, &record, &s->userWord))
            Shutdown(s, 0);
        MemFree(notice);
    }
}

// May free s (through the user's destroy inside notice 2): s is not touched
// after it returns.
void OnClose(ExeSocket* s) {
    const u32 flags = s->flags.load();
    // A close before the connection is up is the outcome of the connect, so OnConnect reports it
    // as notice 0.
    if (!(flags & kFlagConnected)) {
        OnConnect(s);
        return;
    }
    if (flags & kFlagClosed)
        return;
    // The order matters: FlushNotices does nothing once kFlagClosed is set, the table entry must
    // go before messages could find a closed socket, and Destroy accepts a connected socket only
    // with the flag set, which the user may call inside notice 2.
    FlushNotices(s);
    TableRemove(s);
    s->flags.fetch_or(kFlagClosed);
    s->proc(s, EXE_SOCKET_CLOSED, nullptr, &s->userWord);
}

void OnRead(ExeSocket* s) {
    // Reads until the socket would block, calling the user after every piece.
    for (;;) {
        const u32 room = EXE_SOCKET_RECEIVE_BUFFER - s->receiveCount;
        u32 error = 0;
        // A full buffer reads as the peer's close: the user is not consuming.
        const i32 got = room ? PlatSockRecv(s->handle, s->receiveBuffer + s->receiveCount, room, &error)
                             : 0;
        if (got < 0 && error == PLAT_SOCK_WOULDBLOCK)
            return;
        if (got <= 0) {
            Shutdown(s, 1);
            OnClose(s);
            return;
        }
        s->receiveCount += u32(got);
        // The record shows all bytes held, including those left over from earlier calls, not just
        // the new ones.
        ExeSocketReceiveRecord record{0, 0, s->receiveBuffer, s->receiveCount, 0};
        const u32 goOn = s->proc(s, EXE_SOCKET_RECEIVED, &record, &s->userWord);
        if (record.consumed >= s->receiveCount) {
            s->receiveCount = 0;
        } else {
            s->receiveCount -= record.consumed;
            // The rest moves to the front: with 100 bytes held and 60 consumed, 40 stay and the
            // next piece is appended at offset 40.
            MemMove(s->receiveBuffer, s->receiveBuffer + record.consumed, s->receiveCount);
        }
        if (!goOn) {
            Shutdown(s, 0);
            return;
        }
    }
}

void OnWrite(ExeSocket* s) {
    if ((s->flags.load() & (kFlagConnected | kFlagClosed)) != kFlagConnected)
        return;
    // Entered and left by hand because the error path must release the lock before OnClose, which
    // may free s and the lock with it.
    CritSectEnter(&s->lock);
    const u32 count = s->sendBuffer.Count();
    if (count) {
        u32 error = 0;
        i32 sent = PlatSockSend(s->handle, s->sendBuffer.Ptr(), count, &error);
        if (sent < 0 && error != PLAT_SOCK_WOULDBLOCK) {
            CritSectLeave(&s->lock);
            Shutdown(s, 1);
            OnClose(s);
            return;
        }
        // Would-block counts as nothing sent, and the buffer waits for the next write event.
        if (sent < 0)
            sent = 0;
        if (u32(sent) == count) {
            s->sendBuffer.Free();
        } else if (sent > 0) {
            // With 1000 bytes buffered and 300 sent, the last 700 move to the front and the count
            // drops to 700.
            s->sendBuffer.Move(0, u32(sent), count - u32(sent));
            s->sendBuffer.Truncate(count - u32(sent));
        }
    }
    CritSectLeave(&s->lock);
}

// Runs on the thread that created the window. The two private messages name a socket by id in
// lParam, while socket events carry the handle in wParam and the event in the low half of lParam.
intptr_t SocketWndProc(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == kMsgConnect || msg == kMsgFlush) {
        if (ExeSocket* s = FindById(u32(lParam))) {
            if (msg == kMsgConnect)
                OnConnect(s);
            else
                FlushNotices(s);
        }
        return 0;
    }
    // This is the range Connect hands out: 0x8000 plus a 14-bit counter.
    if (msg >= 0x8000 && msg <= 0xBFFF) {
        ExeSocket* s = FindByMessage(msg, PlatSock(wParam));
        if (!s)
            return 0;
        // OnClose removes the table entry before it sets the flag, so a socket found through the
        // table must still be open.
        if (s->flags.load() & kFlagClosed)
            AssertFatal("!(s->flags & CLOSED)", "W9xSocket", 749);
        switch (u32(lParam) & 0xFFFF) {
        case PLAT_FD_READ: OnRead(s); break;
        case PLAT_FD_WRITE: OnWrite(s); break;
        case PLAT_FD_CONNECT: OnConnect(s); break;
        case PLAT_FD_CLOSE: OnClose(s); break;
        default: break;
        }
        return 0;
    }
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

// Creates the window on this thread, because its messages are delivered to the creating thread,
// then pumps them until a close message arrives.
u32 SocketThread(ExeThreadRecord* record) {
    PlatWindowRegisterClass("IoSelectWindow", SocketWndProc);  // kept across restarts
    PlatWnd mine;
    {
        CritSectLock lock(&s_tableLock);
        mine = s_window = PlatWindowCreate("IoSelectWindow", "IoSelectWindow");
    }
    // Signalled only after s_window is set, since WindowGet reads it right after the wait.
    // WindowGet then closes the event, so it must not be touched again here.
    PlatEventSet(reinterpret_cast<PlatWaitable*>(record->data));
    PlatMsg m;
    while (PlatGetMessage(&m, 0) && m.msg != PLAT_WM_CLOSE)
        PlatDispatchMessage(&m);
    CritSectLock lock(&s_tableLock);
    PlatWindowDestroy(mine);
    // ExeSocketThreadStop may have cleared s_window already and a new thread may have stored its
    // own window, so only this thread's value is cleared.
    if (s_window == mine)
        s_window = 0;
    return 0;
}

// Returns the window, starting the thread on first use. s_startLock is held throughout, so a
// second caller waits until the first has finished the start.
PlatWnd WindowGet() {
    std::lock_guard<std::mutex> start(s_startLock);
    PlatWaitable* ready = nullptr;
    {
        CritSectLock lock(&s_tableLock);
        if (s_window)
            return s_window;
        if (!s_thread) {
            ready = PlatEventCreate(true, false);
            if (!ready)
                ExeFatalFormat("CreateEvent %#x", 0u);
            s_thread = ThreadCreate(SocketThread, reinterpret_cast<uintptr_t>(ready), "W9xSock");
        }
    }
    // The wait happens outside s_tableLock because the new thread needs that lock to publish its
    // window; waiting inside would deadlock.
    if (ready) {
        PlatWait(ready, kPlatInfinite);
        PlatWaitableClose(ready);
    }
    CritSectLock lock(&s_tableLock);
    if (!s_window)
        AssertFatal("s_window", "W9xSocket", 825);
    return s_window;
}

u32 Send(ExeSocket* s, const void* data, u32 length) {
    if (s->flags.load() & kFlagClosed)
        return 0;
    CritSectLock lock(&s->lock);
    u32 sent = 0;
    // Sends directly only when nothing is buffered, otherwise new bytes would overtake older ones.
    // Before the connection is up everything is buffered.
    if ((s->flags.load() & kFlagConnected) && s->sendBuffer.Count() == 0 && length) {
        u32 error;
        const i32 n = PlatSockSend(s->handle, data, length, &error);
        sent = n > 0 ? u32(n) : 0;  // an error shows up as a close notice
    }
    // If 600 of 1000 bytes were taken, the other 400 are appended here and OnWrite sends them
    // later.
    if (sent < length) {
        const u32 old = s->sendBuffer.Count();
        s->sendBuffer.SetCount(old + (length - sent));
        MemCopy(s->sendBuffer.Ptr() + old, static_cast<const u8*>(data) + sent, length - sent);
    }
    return 1;
}

// Registers the socket, queues its connect notice and buffers the initial data before events are
// selected and the connect starts, so the first event finds everything in place. Even without a
// valid handle the object is built, so that the failure can be reported through notice 0.
u32 Connect(u32* outId, const ExeSockAddr* addr, ExeSocketNotifyProc proc, u32, uintptr_t user,
            const void* initial, u32 initialLength, u32, u32, u32 sendBufferSize,
            u32 receiveBufferSize) {
    ASSERT(outId && addr && proc);
    ASSERT(initial || !initialLength);
    ExeIoStart();
    const PlatWnd wnd = WindowGet();
    u32 error = 0;
    const PlatSock handle = PlatSockCreate(&error);
    if (handle != PLAT_SOCK_INVALID)
        PlatSockSetBuffers(handle, sendBufferSize, receiveBufferSize);

    auto* s = static_cast<ExeSocket*>(MEMALLOC(sizeof(ExeSocket), 0));
    new (s) ExeSocket;
    s->sendBuffer.SetChunk(256);
    s->proc = proc;
    s->handle = handle;
    {
        CritSectLock lock(&s_tableLock);
        // Id 0 is skipped on wrap-around because CancelConnect takes it to mean all sockets of a
        // procedure.
        if (++s_idCounter == 0)
            ++s_idCounter;
        s->id = *outId = s_idCounter;
        // Keeps the id within 0x8000 to 0xBFFF: counter 0x4001 gives 0x8001 again.
        s->msgId = 0x8000 | (s_msgCounter++ & 0x3FFF);
        s_table.Push(TableEntry{s->id, handle, s->msgId, s, proc});
    }
    // OnConnect takes a missing connect notice to mean that the attempt is settled, so it is
    // queued before any event can arrive.
    Notice* notice = NewNotice(kNoticeConnect, user);
    notice->firstByte = initialLength ? *static_cast<const u8*>(initial) : 0;
    {
        CritSectLock lock(&s->lock);
        s->notices.PushBack(&notice->link);
    }
    if (initialLength)
        Send(s, initial, initialLength);
    if (handle != PLAT_SOCK_INVALID) {
        PlatSockSelect(handle, wnd, s->msgId,
                       PLAT_FD_READ | PLAT_FD_WRITE | PLAT_FD_CONNECT | PLAT_FD_CLOSE);
        error = PlatSockConnect(handle, addr->addr, addr->port);
    }
    // A connect that failed at once still ends in notice 0, so that callers
    // waiting for it are released.
    if (error && error != EXE_SOCKET_WOULDBLOCK)
        PlatPostMessage(wnd, kMsgConnect, 0, intptr_t(s->id));
    return error;
}

// Only posts messages; OnConnect decides on the window's thread, and a socket that is already
// connected ignores the request.
void CancelConnect(ExeSocketNotifyProc proc, u32 id) {
    CritSectLock lock(&s_tableLock);
    if (id) {
        PlatPostMessage(s_window, kMsgConnect, 0, intptr_t(id));
        return;
    }
    for (const TableEntry& e : s_table)
        if (e.proc == proc)
            PlatPostMessage(s_window, kMsgConnect, 0, intptr_t(e.id));
}

u32 SendNotify(ExeSocket* s, const void* data, u32 length, uintptr_t user) {
    if (!Send(s, data, length))
        return 0;
    // data is kept only to be handed back in notice 5, as Send has already sent or copied the
    // bytes.
    Notice* notice = NewNotice(kNoticeSent, user);
    notice->data = data;
    notice->length = length;
    {
        CritSectLock lock(&s->lock);
        s->notices.PushBack(&notice->link);
    }
    PlatPostMessage(Window(), kMsgFlush, 0, intptr_t(s->id));
    return 1;
}

// Accepts a socket that never connected or has been closed. TableRemove takes s_tableLock again,
// so this relies on the lock being re-entrant for its owner.
void Destroy(ExeSocket* s) {
    CritSectLock lock(&s_tableLock);
    if ((s->flags.load() & (kFlagConnected | kFlagClosed)) == kFlagConnected)
        AssertFatal("!(s->flags & CONNECTED) || (s->flags & CLOSED)", "W9xSocket", 244);
    TableRemove(s);
    FreeSocket(s);
}

void SetNagle(ExeSocket* s, u32 on) {
    // The platform call takes the opposite sense: Nagle off means no-delay on.
    PlatSockSetNoDelay(s->handle, on == 0);
}

using ConnectFn = decltype(&Connect);
using CancelFn = decltype(&CancelConnect);
using SendFn = decltype(&Send);
using SendNotifyFn = decltype(&SendNotify);
using ShutdownFn = decltype(&Shutdown);
using DestroyFn = decltype(&Destroy);
using NagleFn = decltype(&SetNagle);

// Casts a table entry back to its real signature. The Fn types come from the functions themselves,
// so a changed parameter list carries over to the callers. A back end that fills these slots must
// use the same signatures.
template <class Fn>
Fn Entry(ExeIoEntryFn entry) {
    ASSERT(entry);
    return reinterpret_cast<Fn>(entry);
}

}  // namespace

void W9xSocketFillBackEnd(ExeIoBackEnd* t) {
    t->socketConnect = reinterpret_cast<ExeIoEntryFn>(&Connect);
    t->socketCancelConnect = reinterpret_cast<ExeIoEntryFn>(&CancelConnect);
    t->socketSend = reinterpret_cast<ExeIoEntryFn>(&Send);
    t->socketSendNotify = reinterpret_cast<ExeIoEntryFn>(&SendNotify);
    t->socketShutdown = reinterpret_cast<ExeIoEntryFn>(&Shutdown);
    t->socketDestroy = reinterpret_cast<ExeIoEntryFn>(&Destroy);
    t->socketSetNagle = reinterpret_cast<ExeIoEntryFn>(&SetNagle);
    // The table has no slot for stopping the socket thread, so the function is handed over as a
    // hook.
    ExeIoSetSocketStop(ExeSocketThreadStop);
}

void ExeSocketThreadStop() {
    PlatThread* thread;
    {
        // Window and thread are cleared together under the lock, so a later WindowGet starts a new
        // pair.
        CritSectLock lock(&s_tableLock);
        PlatPostMessage(s_window, PLAT_WM_CLOSE, 0, 0);
        s_window = 0;
        thread = s_thread;
        s_thread = nullptr;
    }
    if (thread) {
        // Joined without the lock, because the thread takes s_tableLock to destroy its window
        // before it ends. The socket thread must not call this, as it would wait for itself.
        PlatThreadJoin(thread, kPlatInfinite);
        PlatThreadClose(thread);
    }
}

u32 ExeSocketConnect(u32* outId, const ExeSockAddr* addr, ExeSocketNotifyProc proc, u32 reserved0,
                     uintptr_t user, const void* initial, u32 initialLength, u32 reserved1,
                     u32 reserved2, u32 sendBufferSize, u32 receiveBufferSize) {
    // The public calls go through the installed table instead of calling the functions above
    // directly, so another back end can take their place.
    return Entry<ConnectFn>(ExeIoGetBackEnd()->socketConnect)(
        outId, addr, proc, reserved0, user, initial, initialLength, reserved1, reserved2,
        sendBufferSize, receiveBufferSize);
}

void ExeSocketCancelConnect(ExeSocketNotifyProc proc, u32 id) {
    Entry<CancelFn>(ExeIoGetBackEnd()->socketCancelConnect)(proc, id);
}

u32 ExeSocketSend(ExeSocket* socket, const void* data, u32 length) {
    return Entry<SendFn>(ExeIoGetBackEnd()->socketSend)(socket, data, length);
}

u32 ExeSocketSendNotify(ExeSocket* socket, const void* data, u32 length, uintptr_t user) {
    return Entry<SendNotifyFn>(ExeIoGetBackEnd()->socketSendNotify)(socket, data, length, user);
}

void ExeSocketShutdown(ExeSocket* socket, u32 postClose) {
    Entry<ShutdownFn>(ExeIoGetBackEnd()->socketShutdown)(socket, postClose);
}

void ExeSocketDestroy(ExeSocket* socket) {
    Entry<DestroyFn>(ExeIoGetBackEnd()->socketDestroy)(socket);
}

void ExeSocketSetNagle(ExeSocket* socket, u32 on) {
    Entry<NagleFn>(ExeIoGetBackEnd()->socketSetNagle)(socket, on);
}
