// TCP connections to the login and game servers, their hellos and retries.
// Socket notices run on the socket thread under the layer's lock and reach
// the interactive thread only as posted network events.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "Base/crypt/Entropy.h"
#include "Base/os/ExeSocket.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Net/Login/Gc.h"

// Opens login and game connections, keeps each in s_conns under a numeric key, and turns socket
// notices into posted events. Create registers an object and Connect starts it; SocketProc then
// drives it through retry, connected, received and closed. References decide its lifetime: the
// socket holds one until final failure or close, and an accepted connected event holds another
// until GcConnRelease. s_lock guards the connection state, while the poster pair has its own lock.
// GcConnStart must come first, since a stopped layer announces no new connection.
struct GcConnection {
    u32 key;
    u32 kind;
    u32 selection;
    ExeSocket* socket;
    u32 retries;
    ExeSockAddr addr;
    // Kept with the object because a retry sends the same hello again, when the caller's buffer
    // may be gone.
    u8 hello[64];
    u32 helloSize;
    u32 refs;
};

namespace {

// Recursive, so that a notice delivered on a thread already holding the lock can still enter
// SocketProc.
std::recursive_mutex s_lock;
bool s_running = false;
u32 s_port = 6112;
u32 s_rand = 0;
u32 s_selection = 1;
std::vector<ExeSockAddr> s_addresses;
bool s_fixed = false;
// The login connection being opened or already open; while it is set, ConnectLogin starts no
// other. It is not a counted reference, so SocketProc clears it before releasing the object.
GcConnection* s_attempt = nullptr;
ExeSockAddr s_remembered{};
u32 s_nextKey = 0;
std::unordered_map<u32, GcConnection*> s_conns;
// Counts objects from Create to their last Release, which may come after the socket has closed.
std::atomic<u32> s_outstanding{0};

std::mutex s_postLock;
GcPostFn s_post = nullptr;
void* s_postTarget = nullptr;

// Steps a linear congruential generator and returns the upper half of its state, 0 to 65535. From
// state 0 the new state is 2531011 and the result 38.
u32 NextRandom() {
    s_rand = s_rand * 214013u + 2531011u;
    return s_rand >> 16;
}

// Call with s_lock held. The last reference takes the key out of s_conns before the memory goes,
// so a lookup by key cannot return a freed object.
void Release(GcConnection* c) {
    ASSERT(c->refs > 0);
    if (--c->refs)
        return;
    s_conns.erase(c->key);
    if (c->socket)
        ExeSocketDestroy(c->socket);
    MemFree(c);
    s_outstanding.fetch_sub(1);
}

GcConnection* Create(u32 kind, u32 selection, u32 retries, const ExeSockAddr& addr,
                     const void* hello, u32 helloSize) {
    ASSERT(helloSize <= 64);
    auto* c = static_cast<GcConnection*>(MEMALLOC(sizeof(GcConnection), MEM_FLAG_ZERO));
    // Zero is skipped when the counter wraps, because tag 0 marks posts that belong to no
    // connection. Keys still in use are skipped as well.
    do {
        if (++s_nextKey == 0)
            s_nextKey = 1;
    } while (s_conns.count(s_nextKey));
    c->key = s_nextKey;
    c->kind = kind;
    c->selection = selection;
    c->retries = retries;
    c->addr = addr;
    MemCopy(c->hello, hello, helloSize);
    c->helloSize = helloSize;
    c->refs = 1;  // the socket's
    s_conns[c->key] = c;
    s_outstanding.fetch_add(1);
    return c;
}

u32 SocketProc(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord);

// Starts or restarts c. The object's address travels as the user value and comes back in the
// connect record, which is how SocketProc finds it before a user word exists.
void Connect(GcConnection* c) {
    u32 id = 0;
    c->socket = nullptr;
    const u32 rc = ExeSocketConnect(&id, &c->addr, SocketProc, 0, reinterpret_cast<uintptr_t>(c),
                                    c->hello, c->helloSize, 0, 0, 65535, 65535);
    // Every outcome, even an immediate error, ends in a notice.
    (void)rc;
}

void ConnectLogin() {
    if (s_attempt || s_addresses.empty())
        return;
    // Sixteen bytes: 0 and 4, a 16-bit length of 12 at offset 2, then three 32-bit words at offset
    // 4, which are the 12 bytes counted.
    u8 hello[16] = {0, 4};
    const u16 len = 12;
    const u32 words[3] = {AppGetBuildId(), 1, 4};
    std::memcpy(hello + 2, &len, 2);
    std::memcpy(hello + 4, words, 12);
    // The list size stands for "not found". The remembered address wins if it is still listed;
    // otherwise a random entry is taken.
    size_t pick = s_addresses.size();
    for (size_t i = 0; i < s_addresses.size(); ++i) {
        if (std::memcmp(&s_addresses[i], &s_remembered, sizeof s_remembered) == 0) {
            pick = i;
            break;
        }
    }
    if (pick == s_addresses.size())
        pick = NextRandom() % s_addresses.size();
    s_attempt = Create(GC_SERVER_AUTH, s_selection, 1, s_addresses[pick], hello, sizeof hello);
    Connect(s_attempt);
}

u32 SocketProc(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord) {
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    switch (code) {
    case EXE_SOCKET_CONNECT_FAILED: {
        auto* c = reinterpret_cast<GcConnection*>(static_cast<ExeSocketConnectRecord*>(record)->user);
        if (c == s_attempt)
            s_attempt = nullptr;
        // The count is of further attempts: a login connection starts with 1 and is tried at most
        // twice, a game connection with 2 and at most three times. A retry keeps the key and the
        // socket's reference.
        if (s_running && c->retries) {
            --c->retries;
            LogPrintfA(2, "Retrying %s server connection", c->kind == GC_SERVER_AUTH ? "auth" : "game");
            if (c->kind == GC_SERVER_AUTH && !s_attempt)
                s_attempt = c;
            Connect(c);
            return 0;
        }
        if (s_running) {
            const u32 kind = c->kind;
            GcPost(0, GC_NET_FAILED, &kind, 4);
        }
        // The next login attempt then no longer prefers the address that just failed.
        if (c->kind == GC_SERVER_AUTH)
            s_remembered = ExeSockAddr{};
        Release(c);
        return 0;
    }
    case EXE_SOCKET_CONNECTED: {
        auto* c = reinterpret_cast<GcConnection*>(static_cast<ExeSocketConnectRecord*>(record)->user);
        *userWord = reinterpret_cast<uintptr_t>(c);
        c->socket = socket;
        GcConnRecord r{};
        r.socket = socket;
        r.conn = c;
        r.addr = c->addr;
        r.kind = c->kind;
        r.key = c->key;
        EntropyGet(sizeof r.secret, r.secret);
        if (!s_running || !GcPost(0, GC_NET_CONNECTED, &r, sizeof r))
            return 0;
        // Counted after the post is accepted. The receiver may already have the event, but its
        // GcConnRelease waits for s_lock and so cannot run before this.
        ++c->refs;
        return 1;
    }
    case EXE_SOCKET_RECEIVED: {
        auto* c = reinterpret_cast<GcConnection*>(*userWord);
        auto* r = static_cast<ExeSocketReceiveRecord*>(record);
        if (!GcPost(c->key, GC_NET_RECEIVED, r->buffer, r->count))
            return 0;
        r->consumed = r->count;
        return 1;
    }
    case EXE_SOCKET_CLOSED: {
        auto* c = reinterpret_cast<GcConnection*>(*userWord);
        // Only the connected notice sets the user word; without it there is no object to release.
        if (!c)
            return 0;
        if (c == s_attempt)
            s_attempt = nullptr;
        GcPost(c->key, GC_NET_CLOSED, nullptr, 0);
        Release(c);
        return 0;
    }
    default:
        return 1;
    }
}

// Without a socket the connect is still under way, so it is cancelled instead of shut down.
void CloseObject(GcConnection* c) {
    if (c->socket)
        ExeSocketShutdown(c->socket, 1);
    else
        ExeSocketCancelConnect(SocketProc, 0);
}

}  // namespace

void GcSetPoster(GcPostFn post, void* target) {
    std::lock_guard<std::mutex> hold(s_postLock);
    s_post = post;
    s_postTarget = target;
}

u32 GcPost(u32 tag, u32 code, const void* data, u32 size) {
    GcPostFn post;
    void* target;
    {
        // Copied as a pair, so a post never combines one poster with another's target. The call
        // itself runs outside the lock, which leaves the poster free to call GcSetPoster.
        std::lock_guard<std::mutex> hold(s_postLock);
        post = s_post;
        target = s_postTarget;
    }
    return post ? post(target, tag, code, data, size) : 0;
}

void GcConnStart(u32 port) {
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    s_running = true;
    s_port = port;
    EntropyGet4(&s_rand);
    s_selection = 1;
}

void GcConnStop() {
    {
        // First, so that cancelled connects are not retried.
        std::lock_guard<std::recursive_mutex> hold(s_lock);
        s_running = false;
    }
    // Called without s_lock, so that notices on the socket thread can take it in the meantime.
    ExeSocketCancelConnect(SocketProc, 0);
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    for (auto& [key, c] : s_conns)
        if (c->socket)
            ExeSocketShutdown(c->socket, 1);
    s_attempt = nullptr;
}

bool GcConnSetAuthServer(const char16_t* text) {
    ExeSockAddr addr{};
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    if (!text || !ExeAddrParse(&addr, text, 6112)) {
        s_fixed = false;
        return false;
    }
    LogPrintfW(1, u"AuthSrv (%s)", text);
    s_addresses.assign(1, addr);
    // While this is set, GcConnSelectLogin neither clears the address list nor takes a remembered
    // address.
    s_fixed = true;
    return true;
}

u32 GcConnSelectLogin(u32 selection, const ExeSockAddr* remembered) {
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    u32 changed = 0;
    if (selection != s_selection && selection != 1) {
        s_selection = selection;
        // Frees the slot at once, so ConnectLogin can start the new attempt without waiting for
        // the old connection to close.
        s_attempt = nullptr;
        for (auto& [key, c] : s_conns)
            if (c->kind == GC_SERVER_AUTH)
                CloseObject(c);
        if (!s_fixed)
            s_addresses.clear();
        changed = 1;
    }
    if (!s_fixed && remembered)
        s_remembered = *remembered;
    // Without a configured address there is no host name to look up here:
    // the verdict then tells the request that no address is known.
    ConnectLogin();
    return changed;
}

// Gives -1 while a login connection is opening or open, and otherwise the result code that
// explains why there is none.
i32 GcConnLoginVerdict() {
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    if (s_attempt)
        return -1;
    return s_addresses.empty() ? i32(GC_RESULT_NO_ADDRESS) : i32(GC_RESULT_NO_CONNECTION);
}

void GcConnCloseKind(u32 kind) {
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    for (auto& [key, c] : s_conns)
        if (c->kind == kind)
            CloseObject(c);
}

void GcConnOpenGame(const ExeSockAddr* addr, const void* hello, u32 size) {
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    if (!s_running)
        return;
    ExeSockAddr a = *addr;
    ExeAddrSetPort(s_port, &a);
    Connect(Create(GC_SERVER_GAME, 1, 2, a, hello, size));
}

void GcConnRelease(u32 key) {
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    auto it = s_conns.find(key);
    if (it != s_conns.end())
        Release(it->second);
}

u32 GcConnGetAddress(u32 key, ExeSockAddr* out) {
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    auto it = s_conns.find(key);
    if (it == s_conns.end())
        return 0;
    *out = it->second->addr;
    return 1;
}

u32 GcConnOutstanding() { return s_outstanding.load(); }

bool GcConnIsRunning() {
    std::lock_guard<std::recursive_mutex> hold(s_lock);
    return s_running;
}
