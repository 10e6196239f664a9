// Host-name lookup on its own thread and window, and the address helpers.
#include "Base/os/ExeAddr.h"

#include <cstdio>
#include <new>

#include "Base/os/ExeIo.h"
#include "Base/os/ExeThread.h"
#include "Base/os/OsList.h"
#include "Base/os/OsLock.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Platform/PlatEvent.h"
#include "Platform/PlatLookup.h"
#include "Platform/PlatThread.h"

namespace {

constexpr u32 kMsgStop = 0x8000;
constexpr u32 kMsgReply = 0x8001;
// OnReply gets the upper 16 bits of lParam as the error, so this value arrives as 0xFFFF, a
// failure.
constexpr intptr_t kReplyFailed = intptr_t(0xFFFFFFFFu);
constexpr u32 kNameChars = 128;

// One lookup, from ExeAddrLookup until Complete frees it. After a cancel it stays linked in
// s_pending with handle 0 until a failure message is handled.
struct Request {
    OsListLink link;
    u32 id;
    u32 handle;  // 0 once answered or cancelled
    ExeLookupCallback callback;
    u32 port;
    uintptr_t user;
    char16_t name[kNameChars];
};

CritSect s_lock;  // pending list, ids, thread and window
OsList s_pending;
u32 s_lastId = 1;
PlatThread* s_thread = nullptr;
PlatWnd s_window = 0;

u16 Swap16(u32 v) {
    return u16(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

u32 Swap32(u32 v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Turns the outcome into a list, calls back, then frees the request. Both callers have unlinked r
// and released s_lock by then, so the callback does not run under the lock. An error or a zero
// handle gives count 0 and a null list.
void Complete(Request* r, u32 handle, u32 error) {
    u32 addrs[PLAT_LOOKUP_MAX_ADDRS];
    u32 count = handle ? PlatLookupTake(handle, addrs, PLAT_LOOKUP_MAX_ADDRS) : 0;
    if (error)
        count = 0;
    ExeSockAddr list[PLAT_LOOKUP_MAX_ADDRS];
    for (u32 i = 0; i < count; ++i) {
        list[i] = ExeSockAddr{};
        list[i].family = EXE_AF_INET;
        list[i].port = Swap16(r->port);
        list[i].addr = addrs[i];
    }
    r->callback(r->user, r->name, count, count ? list : nullptr);
    MemFree(r);
    ExeIoCounterAdd(14, -1);
}

// A handle of 0 comes from a posted failure and matches the first pending request whose handle is
// 0. Which one it finds does not matter, as one message is posted for each such request.
void OnReply(u32 handle, u32 error) {
    Request* found = nullptr;
    {
        CritSectLock lock(&s_lock);
        s_pending.ForEach([&](OsListLink* l) {
            Request* r = OS_CONTAINER(l, Request, link);
            if (!found && r->handle == handle)
                found = r;
        });
        if (!found)
            return;  // the answer of a cancelled lookup
        found->handle = 0;
        OsList::Unlink(&found->link);
    }
    Complete(found, handle, error);
}

intptr_t LookupWndProc(PlatWnd wnd, u32 msg, uintptr_t wParam, intptr_t lParam) {
    return PlatDefWindowProc(wnd, msg, wParam, lParam);
}

u32 LookupThread(ExeThreadRecord* record) {
    PlatWindowRegisterClass("IoLookupWnd", LookupWndProc);  // kept across restarts
    const PlatWnd wnd = PlatWindowCreate("IoLookupWnd", "IoLookupWnd");
    if (!wnd)
        ExeFatalFormat("CreateWindow %#x", 0u);
    s_window = wnd;  // the starter holds the lock and reads it after the event
    PlatEventSet(reinterpret_cast<PlatWaitable*>(record->data));
    PlatMsg m;
    while (PlatGetMessage(&m, wnd)) {
        if (m.msg == kMsgReply)
            OnReply(u32(m.wParam), u32(uintptr_t(m.lParam)) >> 16);
        else if (m.msg == kMsgStop)
            break;
        else
            PlatDispatchMessage(&m);
    }
    // After the stop message the remaining requests are failed here, one per pass, because their
    // replies will no longer be read. The lock is dropped before each Complete.
    for (;;) {
        Request* r;
        u32 handle;
        {
            CritSectLock lock(&s_lock);
            OsListLink* first = s_pending.First();
            if (!first)
                break;
            r = OS_CONTAINER(first, Request, link);
            handle = r->handle;
            PlatLookupCancel(handle);
            r->handle = 0;
            OsList::Unlink(first);
        }
        Complete(r, 0, 1);
    }
    CritSectLock lock(&s_lock);
    PlatWindowDestroy(wnd);
    s_window = 0;
    return 0;
}

// Under s_lock.
void LookupStart() {
    // ExeLookupStop clears s_thread, so the next lookup starts a new thread.
    if (s_thread)
        return;
    ExeIoSetLookupStop(ExeLookupStop);
    PlatWaitable* ready = PlatEventCreate(true, false);
    if (!ready)
        ExeFatalFormat("CreateEvent %#x", 0u);
    s_thread = ThreadCreate(LookupThread, reinterpret_cast<uintptr_t>(ready), "ExeLookup");
    // The caller keeps s_lock during this wait, so LookupThread must signal before it first takes
    // the lock, or both would hang.
    PlatWait(ready, kPlatInfinite);
    PlatWaitableClose(ready);
    if (!s_window)
        AssertFatal("s_window", "ExeAddr", 272);
}

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

}  // namespace

void ExeAddrLookup(u32* outId, ExeLookupCallback callback, const char16_t* name, u32 defaultPort,
                   uintptr_t user) {
    if (!callback)
        AssertFatal("callback", "ExeAddr", 469);
    if (!name)
        AssertFatal("name", "ExeAddr", 470);
    ExeIoStart();
    ExeIoCounterAdd(14, 1);
    ExeIoCounterAdd(15, 1);

    char host[kNameChars];
    StrWideToUtf8(host, name, sizeof(host));
    u32 port = defaultPort;
    bool portOk = true;
    // Only the copy in host is cut at the colon; r->name keeps the full text for the callback. A
    // parsed 0 keeps defaultPort.
    if (char* colon = const_cast<char*>(StrFindCharA(host, ':'))) {
        const u32 given = StrToUIntA(colon + 1, nullptr, 0);
        if (given)
            port = given;
        *colon = 0;
    }
    if (port > 0xFFFF)
        portOk = false;  // refused, not wrapped

    auto* r = static_cast<Request*>(MEMALLOC(sizeof(Request), MEM_FLAG_ZERO));
    new (r) Request{};
    r->callback = callback;
    r->port = port;
    r->user = user;
    StrCopyW(r->name, name, kNameChars);

    // Held to the end of the function, so a quick reply waits in OnReply until the handle and
    // *outId are written.
    CritSectLock lock(&s_lock);
    LookupStart();
    s_pending.PushBack(&r->link);
    // The first id is 3. Steps of 2 keep ids odd, which leaves 0 free to mean any id in
    // ExeAddrCancel.
    s_lastId += 2;
    if (s_lastId == 0)  // never 0, also after wrapping
        s_lastId = 1;
    r->id = s_lastId;
    if (outId)
        *outId = r->id;
    // A refused port and a failed start both leave 0; the posted message then brings the callback
    // on the lookup thread instead of inside this call.
    r->handle = portOk ? PlatLookupStart(host, s_window, kMsgReply) : 0;
    if (!r->handle)  // fails through the window like any other lookup
        PlatPostMessage(s_window, kMsgReply, 0, kReplyFailed);
}

// Sets matching requests to handle 0 and posts one failure for each, leaving the unlinking and the
// callback to the lookup thread. Requests already at 0 are skipped, since their message has been
// posted.
void ExeAddrCancel(ExeLookupCallback callback, u32 id) {
    CritSectLock lock(&s_lock);
    s_pending.ForEach([&](OsListLink* l) {
        Request* r = OS_CONTAINER(l, Request, link);
        if ((callback && r->callback != callback) || (id && r->id != id) || !r->handle)
            return;
        PlatLookupCancel(r->handle);
        r->handle = 0;
        PlatPostMessage(s_window, kMsgReply, 0, kReplyFailed);
    });
}

void ExeLookupStop(u32 ms) {
    PlatThread* thread;
    {
        CritSectLock lock(&s_lock);
        thread = s_thread;
        if (!thread)
            return;
        PlatPostMessage(s_window, kMsgStop, 0, 0);
    }
    // Joined without s_lock, because LookupThread needs it to empty the list and clear s_window. A
    // lookup callback must not call this, as it would wait for its own thread.
    PlatThreadJoin(thread, ms);
    CritSectLock lock(&s_lock);
    PlatThreadClose(thread);
    s_thread = nullptr;
    if (s_window)
        AssertFatal("!s_window", "ExeAddr", 289);
}

u32 ExeAddrParse(ExeSockAddr* out, const char16_t* text, u32 defaultPort) {
    ASSERT(out && text);
    MemZero(out, sizeof(*out));
    const char16_t* p = text;
    while (IsSpace(*p))
        ++p;
    u32 host = 0;
    for (u32 part = 0;; ++part) {
        // Requiring a digit keeps a sign or a blank from reaching StrToIntW.
        if (*p < u'0' || *p > u'9')
            return 0;
        const char16_t* end = nullptr;
        const u32 v = StrToIntW(p, &end, 0);
        if (v >= 256 || end == p)
            return 0;
        host |= v << (8 * (3 - part));
        p = end;
        // The address may end early: "10.1" leaves the other parts 0 and gives 10.1.0.0.
        if (*p == 0 || IsSpace(*p) || *p == u':')
            break;
        if (*p != u'.' || part == 3)
            return 0;
        ++p;
    }
    if (host == 0)
        return 0;
    u32 port = defaultPort;
    if (*p == u':') {
        const char16_t* digits = p + 1;
        if (*digits < u'0' || *digits > u'9')
            return 0;
        port = StrToIntW(digits, nullptr, 0);
    }
    if (port == 0 || port > 0xFFFF)
        return 0;
    out->family = EXE_AF_INET;
    out->port = Swap16(port);
    out->addr = Swap32(host);
    return 1;
}

void ExeAddrFormat(const ExeSockAddr* addr, char16_t* out, u32 size, u32 style) {
    if (!out)
        AssertFatal("buffer", "ExeAddr", 331);
    if (style > 1)
        AssertFatal("style <= 1", "ExeAddr", 337);
    const u32 a = addr->addr;  // network order: first byte first
    char dotted[16];
    std::snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF,
                  a >> 24);
    if (style == 0)
        StrPrintfW(out, size, u"%S", dotted);
    else
        StrPrintfW(out, size, u"%S:%u", dotted, ExeAddrGetPort(addr));
}

// The result is 0 exactly when address and port both match; the family is not compared.
i32 ExeAddrCompare(const ExeSockAddr* a, const ExeSockAddr* b) {
    if (a->addr != b->addr)
        return i32(a->addr - b->addr);
    return i32(a->port) - i32(b->port);
}

bool ExeAddrEqualIp(const ExeSockAddr* a, const ExeSockAddr* b) {
    return a->addr == b->addr;
}

u32 ExeAddrGetPort(const ExeSockAddr* addr) {
    return Swap16(addr->port);
}

void ExeAddrSetPort(u32 port, ExeSockAddr* addr) {
    addr->port = Swap16(port);
}
