/*
 * Recycles memory blocks so that repeated temporary allocations seldom reach the heap. SpaceAlloc
 * lends the largest free block, growing it if needed, and SpaceFree puts it back or releases it
 * when it is above the pool limit. One mutex guards the shared pool.
 */
#include "Base/rtl/Space.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

struct SpaceBuffer {
    void* data;
    u32 size;  // bytes the block was allocated with
    bool lent;
};

// A record is in all for its whole life and in free only while not lent, so equal sizes mean that
// nothing is lent.
struct Pool {
    std::mutex lock;
    std::unordered_map<void*, SpaceBuffer*> all;  // lent and free, by data pointer
    std::vector<SpaceBuffer*> free;                // max-heap by size
};

Pool& P() {
    static Pool* pool = new Pool;  // outlives every static destructor that may still return buffers
    return *pool;
}

bool Smaller(const SpaceBuffer* a, const SpaceBuffer* b) {
    return a->size < b->size;
}

}  // namespace

void* SpaceAlloc(u32 size, bool clear) {
    ASSERT(size > 0);
    Pool& p = P();
    void* data;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        SpaceBuffer* b;
        if (!p.free.empty() && size <= SPACE_POOL_LIMIT) {
            // Takes the largest block. If even that is too small, no other free block would do, so
            // it is grown without a search.
            std::pop_heap(p.free.begin(), p.free.end(), Smaller);
            b = p.free.back();
            p.free.pop_back();
            if (b->size < size) {
                // The map is keyed by address, which may change below, so the old entry goes first
                // and the block is added again afterwards.
                p.all.erase(b->data);
                void* grown = MEMREALLOC(b->data, size, MEM_FLAG_GROW_IN_PLACE);
                if (!grown) {
                    MemFree(b->data);  // the old contents need not survive
                    grown = MEMALLOC(size, 0);
                }
                b->data = grown;
                b->size = size;
                p.all.emplace(b->data, b);
            }
        } else {
            b = static_cast<SpaceBuffer*>(MEMALLOC(sizeof(SpaceBuffer), 0));
            b->data = MEMALLOC(size, 0);
            b->size = size;
            p.all.emplace(b->data, b);
        }
        b->lent = true;
        data = b->data;
    }
    // Done outside the lock, as the block is already marked lent. Only the requested bytes are
    // cleared, though the block may be larger.
    if (clear)
        MemZero(data, size);
    return data;
}

void SpaceFree(void* data) {
    Pool& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.all.find(data);
    ASSERT_MSG(it != p.all.end(), "SpaceFree: unknown pointer");
    SpaceBuffer* b = it->second;
    ASSERT_MSG(b->lent, "SpaceFree: returned twice");
    b->lent = false;
    // Blocks above the limit are released with their record, so the pool never holds on to them.
    if (b->size <= SPACE_POOL_LIMIT) {
        p.free.push_back(b);
        std::push_heap(p.free.begin(), p.free.end(), Smaller);
        return;
    }
    p.all.erase(it);
    MemFree(b->data);
    MemFree(b);
}

u32 SpaceGetFreeCount() {
    Pool& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    return u32(p.free.size());
}

void SpaceShutdown() {
    Pool& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    // Every buffer must be back by now, because the loop frees only what is in the free list.
    ASSERT_MSG(p.all.size() == p.free.size(), "Space: buffer still lent at exit");
    for (SpaceBuffer* b : p.free) {
        MemFree(b->data);
        MemFree(b);
    }
    p.free.clear();
    p.all.clear();
}
