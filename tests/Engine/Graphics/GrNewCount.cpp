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

// Every other form goes through the same pair, so no block is taken by one
// allocator and given back to another.
void* operator new[](size_t n) {
    return ::operator new(n);
}

void* operator new(size_t n, const std::nothrow_t&) noexcept {
    ++g_news;
    return std::malloc(n ? n : 1);
}

void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return ::operator new(n, std::nothrow);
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
