/*
 * Replaces the global operator new and delete with malloc and free, and passes each allocation
 * through Note(), which counts it when a trace is armed on the calling thread. The counters are
 * plain integers because only the thread that called start updates them, so one trace runs at a
 * time.
 */
#include "tests/Platform/PlatAllocTrace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
thread_local bool t_tracing = false;   // this thread started the trace
thread_local bool t_inside = false;    // inside the hook: no recursion
uint64_t g_total = 0, g_outside = 0;
// The first outside call's frames, kept without allocating.
char g_first[2048];

void Note() {
    if (!g_armed.load(std::memory_order_relaxed) || !t_tracing || t_inside)
        return;
    t_inside = true;
    ++g_total;
    void* frames[64];
    const int n = backtrace(frames, 64);
    bool gfx = false;
    // The search ends at the first frame whose symbol contains PlatGfx; a substring test also
    // matches mangled C++ names.
    for (int i = 0; i < n && !gfx; ++i) {
        Dl_info info;
        gfx = dladdr(frames[i], &info) && info.dli_sname && std::strstr(info.dli_sname, "PlatGfx");
    }
    if (!gfx && g_outside++ == 0) {
        size_t at = 0;
        // Frame 0 is Note() itself and is left out.
        for (int i = 1; i < n; ++i) {
            Dl_info info;
            const char* name = dladdr(frames[i], &info) && info.dli_sname ? info.dli_sname : "?";
            const size_t len = std::strlen(name);
            // Two bytes stay reserved for the newline and the final zero, so a name that does not
            // fit ends the list.
            if (at + len + 2 >= sizeof g_first)
                break;
            std::memcpy(g_first + at, name, len);
            at += len;
            g_first[at++] = '\n';
        }
        g_first[at] = 0;
    }
    t_inside = false;
}

}  // namespace

void PlatAllocTraceStart() {
    g_total = g_outside = 0;
    g_first[0] = 0;
    t_tracing = true;
    g_armed = true;
}

PlatAllocCounts PlatAllocTraceStop() {
    // Disarmed before firstOutside is filled, since that string may allocate through the operator
    // below.
    g_armed = false;
    t_tracing = false;
    PlatAllocCounts c;
    c.total = g_total;
    c.outsideGfx = g_outside;
    c.firstOutside = g_first;
    return c;
}

void* operator new(size_t n) {
    Note();
    // malloc(0) may return null, which would look like a failure here, so zero bytes become one.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* operator new(size_t n, const std::nothrow_t&) noexcept {
    Note();
    return std::malloc(n ? n : 1);
}

// Every other form goes through the same pair, so no block is taken by one
// allocator and given back to another.
void* operator new[](size_t n) {
    return ::operator new(n);
}

void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return ::operator new(n, std::nothrow);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
