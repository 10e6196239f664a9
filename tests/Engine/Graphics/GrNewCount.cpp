#include "tests/Engine/Graphics/GrNewCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<u64> g_news{0};
}  // namespace

u64 GrTestNewCount() {
    return g_news.load();
}

void* operator new(size_t n) {
    ++g_news;
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

// The library's temporary buffers come from the nothrow form; it must come
// from the same heap as the replaced delete that frees them.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    ++g_news;
    return std::malloc(n ? n : 1);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
