/*
 * Turns socket callbacks into tagged events and hands them to one process-wide poster.
 * MsgNetQueuePost can serve as that poster, with a queue as its target; it copies the payload so
 * that another thread can take the event later. Events leave a queue in the order they were added,
 * and whoever takes one frees its payload with MsgNetEventFree.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "Base/os/ExeSocket.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Net/Msg/Msg.h"

struct MsgNetQueue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<MsgNetEvent> events;
};

namespace {

struct Poster {
    MsgNetPostFn post;
    void* target;
};
std::mutex s_posterLock;
Poster s_poster{nullptr, nullptr};

u32 Post(u32 tag, u32 code, const void* data, u32 size) {
    // Copying the pair under the lock keeps function and target matched, and calling after release
    // lets a poster call MsgNetSetPoster without deadlock. A call already under way still uses the
    // old target, which must outlive it.
    Poster p;
    {
        std::lock_guard<std::mutex> hold(s_posterLock);
        p = s_poster;
    }
    return p.post ? p.post(p.target, tag, code, data, size) : 0;
}

}  // namespace

void MsgNetSetPoster(MsgNetPostFn post, void* target) {
    std::lock_guard<std::mutex> hold(s_posterLock);
    s_poster = {post, target};
}

u32 MsgNetSocketProc(ExeSocket* socket, u32 code, void* record, uintptr_t* userWord) {
    switch (code) {
    case EXE_SOCKET_CONNECT_FAILED: {
        auto* r = static_cast<ExeSocketConnectRecord*>(record);
        Post(u32(r->user), MSG_NET_FAILED, nullptr, 0);
        return 0;
    }
    case EXE_SOCKET_CONNECTED: {
        // The tag goes into the user word first, because the closed and received cases have no
        // connect record and read it from there. The payload is the socket pointer itself, passed
        // by address.
        auto* r = static_cast<ExeSocketConnectRecord*>(record);
        *userWord = r->user;
        return Post(u32(r->user), MSG_NET_CONNECTED, &socket, sizeof socket);
    }
    case EXE_SOCKET_CLOSED:
        Post(u32(*userWord), MSG_NET_CLOSED, nullptr, 0);
        return 0;
    case EXE_SOCKET_RECEIVED: {
        auto* r = static_cast<ExeSocketReceiveRecord*>(record);
        // Refused bytes stay with the socket layer, which stops reading.
        if (!Post(u32(*userWord), MSG_NET_RECEIVED, r->buffer, r->count))
            return 0;
        r->consumed = r->count;
        return 1;
    }
    default:
        return 1;
    }
}

MsgNetQueue* MsgNetQueueCreate() {
    return new (MEMALLOC(sizeof(MsgNetQueue), 0)) MsgNetQueue;
}

void MsgNetQueueDestroy(MsgNetQueue* queue) {
    if (!queue)
        return;
    for (MsgNetEvent& e : queue->events)
        MsgNetEventFree(&e);
    // Placement new built the queue in MEMALLOC memory, so the destructor is run by hand before
    // the block is released.
    queue->~MsgNetQueue();
    MemFree(queue);
}

u32 MsgNetQueuePost(void* target, u32 tag, u32 code, const void* data, u32 size) {
    auto* queue = static_cast<MsgNetQueue*>(target);
    ASSERT(queue);
    MsgNetEvent e{tag, code, size, nullptr};
    // With size 0 the data pointer stays null, which MsgNetEventFree accepts.
    if (size) {
        e.data = static_cast<u8*>(MEMALLOC(size, 0));
        MemCopy(e.data, data, size);
    }
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->events.push_back(e);
    }
    queue->ready.notify_all();
    return 1;
}

bool MsgNetQueueTake(MsgNetQueue* queue, u32 ms, MsgNetEvent* out) {
    ASSERT(queue && out);
    std::unique_lock<std::mutex> hold(queue->lock);
    // The predicate is checked again on each wakeup, so a spurious one, or an event another thread
    // took first, does not end the wait early. On timeout `out` is left untouched.
    if (!queue->ready.wait_for(hold, std::chrono::milliseconds(ms),
                               [&] { return !queue->events.empty(); }))
        return false;
    *out = queue->events.front();
    queue->events.pop_front();
    return true;
}

void MsgNetEventFree(MsgNetEvent* event) {
    if (event && event->data) {
        MemFree(event->data);
        event->data = nullptr;
    }
}
