/*
 * Callers get a DxBufferAllocT record from the allocate functions, fill it through lock and
 * unlock, bind it, and turn its byte range into element numbers for the draw. All functions meet
 * in dev->geo: the heap created on first use, plus the block and stride last handed to the device.
 * A record points at its block through its ring node, and that pointer turns null when the block
 * is destroyed or recycled, so a held record can outlive its data. DxBufferEndFrame has to run
 * once per frame, since it frees transient records, recycles blocks and advances the frame number
 * that picks the lock flags.
 */
#pragma once
// The vertex and index buffer heap of a device, written once for both back
// ends: big write-only dynamic buffers sub-allocated by a bump pointer,
// transient blocks refilled every frame, static blocks recycled once mostly
// dead, blocks unbound for 600 frames destroyed, and the bindings that skip
// unchanged buffers. Allocation records come from a node pool.
#include <cstddef>
#include <cstdio>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Engine/Dx8/DxBackend.h"
#include "Engine/Dx8/DxGeoState.h"
#include "Platform/PlatGfx8.h"

constexpr u32 DX_BUFFER_MAGIC = 0xBFFBB0F0u;
constexpr u32 DX_BUFFER_FREED = 0xDEADBEEFu;
constexpr u32 DX_BUFFER_MAX_IDLE = 600;  // frames a block may stay unbound
constexpr u32 DX_USAGE_BUFFER = PLATGFX_USAGE_WRITEONLY | PLATGFX_USAGE_DYNAMIC;
// DISCARD asks the driver for fresh storage, while NOOVERWRITE promises to leave alone the bytes
// that earlier draws may still read. DxBufferLock chooses between the two.
constexpr u32 DX_LOCK_FIRST = PLATGFX_LOCK_DISCARD | PLATGFX_LOCK_NOSYSLOCK;
constexpr u32 DX_LOCK_APPEND = PLATGFX_LOCK_NOOVERWRITE | PLATGFX_LOCK_NOSYSLOCK;

// A block's ring of allocations; the head's owner is the block itself.
struct DxRing {
    DxRing* prev;
    DxRing* next;
    void* owner;
};

inline void DxRingSelf(DxRing* r, void* owner) {
    r->prev = r->next = r;
    r->owner = owner;
}
// Inserts at the tail and copies the owner from the head. The node must not be in another ring,
// because its old neighbours are not repaired here.
inline void DxRingJoin(DxRing* head, DxRing* r) {
    r->owner = head->owner;
    r->prev = head->prev;
    r->next = head;
    head->prev->next = r;
    head->prev = r;
}
// Leaves the node linked to itself with a null owner. Calling it on such a node changes nothing,
// and next pointing at the node itself is how DxBufferRecordFree recognises one outside any ring.
inline void DxRingLeave(DxRing* r) {
    r->prev->next = r->next;
    r->next->prev = r->prev;
    DxRingSelf(r, nullptr);
}

template <class T>
struct DxBufferBlock {
    PlatGfxIndexBuffer* indexBuffer;  // exactly one of the two is set
    PlatGfxVertexBuffer* vertexBuffer;
    // Grows only with new allocations. Freeing one lowers live but not used, so a hole is not
    // reused until the whole block is reset.
    u32 used;  // bump pointer
    u32 live;  // reserved lengths still in the block
    // Holds exactly 0 or 1, because DxBufferAllocate compares it with its own 0 or 1. Transient
    // and static data never share a block.
    u32 transient;
    ListLink blocksLink;
    ListLink sizeLink;  // in one of the four sizing lists
    u32 lastUsed;
    // Frame of the last successful lock. 0 means never locked, which works because the heap's
    // frame number is never 0.
    u32 lastLocked;
    u32 size;
    DxRing members;

    PlatGfxBuffer* Buffer() const {
        return vertexBuffer ? static_cast<PlatGfxBuffer*>(vertexBuffer) : indexBuffer;
    }
};

// One sub-allocation. The ring node comes first: the pool links free records
// through their first word, which leaves the magic readable once freed.
template <class T>
struct DxBufferAllocT {
    DxRing ring;  // owner: the block holding the data, null once it is lost
    u32 vertexCode;
    u32 magic;
    // Byte position of the data itself, behind any padding.
    u32 offset;
    // Bytes taken from the block, padding included, so it can exceed bytes. This is the amount
    // added to live and later subtracted again.
    u32 length;
    u32 stride;
    u32 bytes;
    ListLink transientLink;
    ListLink allocsLink;

    DxBufferBlock<T>* Owner() const { return static_cast<DxBufferBlock<T>*>(ring.owner); }
};

template <class T>
struct DxBufferHeap {
    using Block = DxBufferBlock<T>;
    using Alloc = DxBufferAllocT<T>;
    TList<Alloc> allocs;
    TList<Block> blocks;  // least recently bound first
    TList<Block> indexShared, indexDedicated, vertexShared, vertexDedicated;
    TList<Alloc> transient;
    // Starts at 1 and skips 0 on wrap, keeping 0 free for blocks that were never locked.
    u32 frame = 1;
    TNodePool allocPool;

    DxBufferHeap() {
        allocs.SetLinkOffset(i32(offsetof(Alloc, allocsLink)));
        transient.SetLinkOffset(i32(offsetof(Alloc, transientLink)));
        blocks.SetLinkOffset(i32(offsetof(Block, blocksLink)));
        for (TList<Block>* l : {&indexShared, &indexDedicated, &vertexShared, &vertexDedicated})
            l->SetLinkOffset(i32(offsetof(Block, sizeLink)));
    }
};

// The sizes and names in which the back ends differ.
template <class T>
struct DxBufferConst {
    static constexpr u32 kSharedSize = T::kDx9 ? 262144u : 1048576u;
    // Requests of this many bytes or more get a block of their own. It lies below kSharedSize, so
    // a smaller request always fits an empty shared block.
    static constexpr u32 kShareBelow = T::kDx9 ? 174762u : 524288u;
    static constexpr const char* kFile = T::kDx9 ? "Dx9Buffer" : "DxBuffer";
    static constexpr const char* kAllocName = T::kDx9 ? "IDx9::DxBufferAlloc" : "DxBufferAlloc";
};

template <class T>
[[noreturn]] void DxBufferFatal(const char* text, int line) {
    AssertFatal(text, DxBufferConst<T>::kFile, line);
}

template <class T>
void DxBufferCheck(PlatGfxResult r, int line) {
    if (!PlatGfxFailed(r))
        return;
    static char text[64];  // outlives the report
    std::snprintf(text, sizeof text, "!FAILED(result), result = 0x%x", r);
    AssertFatal(text, DxBufferConst<T>::kFile, line);
}

// Stops on null, on a freed record and on a pointer that is no record. A freed record is caught
// only until the pool hands its memory out again.
template <class T>
void DxBufferCheckMagic(const DxBufferAllocT<T>* a, int line) {
    if (!a || a->magic != DX_BUFFER_MAGIC)
        DxBufferFatal<T>("buffer allocation magic", line);
}

// Builds the heap on first use. Most other functions read dev->geo.heap directly, relying on an
// allocation having come through here first.
template <class T>
DxBufferHeap<T>* DxBufferHeapGet(typename T::Device* dev) {
    if (!dev->geo.heap)
        dev->geo.heap = new (MEMALLOC(sizeof(DxBufferHeap<T>), 0)) DxBufferHeap<T>();
    return dev->geo.heap;
}

template <class U>
void ComReleaseBuffer(U** slot) {
    if (*slot) {
        (*slot)->Release();
        *slot = nullptr;
    }
}

// Releases the block's buffer and frees it; its allocations lose their owner.
template <class T>
void DxBufferDestroyBlock(typename T::Device* dev, DxBufferBlock<T>* b) {
    ComReleaseBuffer(&b->vertexBuffer);
    ComReleaseBuffer(&b->indexBuffer);
    // Each leave moves the next member up to the head, so the loop ends with an empty ring. The
    // records stay allocated and their holders still have to free them.
    while (b->members.next != &b->members)
        DxRingLeave(b->members.next);
    ListLinkUnlink(&b->blocksLink);
    ListLinkUnlink(&b->sizeLink);
    // A later block at the same address must not pass for the bound one.
    if (dev->geo.indexBlock == b)
        dev->geo.indexBlock = nullptr;
    if (dev->geo.vertexBlock == b)
        dev->geo.vertexBlock = nullptr;
    b->~DxBufferBlock<T>();
    MemFree(b);
}

// Tries the default pool, then the default pool again after evicting managed resources, then
// system memory. On success the block is in the blocks list only, and the caller must add it to a
// sizing list. Null means every attempt failed or the driver reported an internal error, which is
// also noted in dev->internalError; running out of memory is fatal instead.
template <class T>
DxBufferBlock<T>* DxBufferCreateBlock(typename T::Device* dev, bool vertex, u32 size, bool transient) {
    DxBufferHeap<T>* heap = DxBufferHeapGet<T>(dev);
    auto* b = new (MEMALLOC(sizeof(DxBufferBlock<T>), MEM_FLAG_ZERO)) DxBufferBlock<T>();
    b->indexBuffer = nullptr;
    b->vertexBuffer = nullptr;
    b->used = b->live = 0;
    b->size = size;
    b->transient = transient ? 1 : 0;
    // A new block counts as bound now, so an upload not drawn in its own
    // frame does not look 600 frames idle.
    b->lastUsed = heap->frame;
    b->lastLocked = 0;
    DxRingSelf(&b->members, b);
    heap->blocks.InsertTail(b);
    const u32 usage = DX_USAGE_BUFFER | (dev->softwareVertexProcessing ? PLATGFX_USAGE_SOFTWAREPROCESSING : 0u);
    const u32 pools[3] = {PLATGFX_POOL_DEFAULT, PLATGFX_POOL_DEFAULT, PLATGFX_POOL_SYSTEMMEM};
    PlatGfxResult r = PLATGFX_OK;
    for (u32 attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 1) {
            if constexpr (T::kDx9)
                dev->device->EvictManagedResources();
            else
                dev->device->ResourceManagerDiscardBytes(0);
        }
        if constexpr (T::kDx9) {
            r = vertex ? dev->device->CreateVertexBuffer(size, usage, 0, pools[attempt], &b->vertexBuffer, nullptr)
                       : dev->device->CreateIndexBuffer(size, usage, PLATGFX_FMT_INDEX16, pools[attempt],
                                                        &b->indexBuffer, nullptr);
        } else {
            r = vertex ? dev->device->CreateVertexBuffer(size, usage, 0, pools[attempt], &b->vertexBuffer)
                       : dev->device->CreateIndexBuffer(size, usage, PLATGFX_FMT_INDEX16, pools[attempt],
                                                        &b->indexBuffer);
        }
        if (!PlatGfxFailed(r))
            return b;
        // An internal driver error ends the attempts at once, without falling back to system
        // memory.
        if (r == PLATGFX_ERR_DRIVERINTERNALERROR)
            break;
    }
    b->vertexBuffer = nullptr;
    b->indexBuffer = nullptr;
    ListLinkUnlink(&b->blocksLink);
    b->~DxBufferBlock<T>();
    MemFree(b);
    if (r == PLATGFX_ERR_DRIVERINTERNALERROR)
        dev->internalError = 1;
    else if (r == PLATGFX_E_OUTOFMEMORY)
        DxBufferFatal<T>("Out of memory", __LINE__);
    return nullptr;
}

// Gives back the record only and does not touch the block's live count, which DxBufferFree adjusts
// beforehand. The magic is overwritten first so that a stale pointer fails the next check.
template <class T>
void DxBufferRecordFree(DxBufferHeap<T>* heap, DxBufferAllocT<T>* a) {
    a->magic = DX_BUFFER_FREED;
    if (a->ring.next != &a->ring)
        DxRingLeave(&a->ring);
    a->~DxBufferAllocT<T>();  // the links leave their lists
    PoolFree(&heap->allocPool, a);
}

// Large requests get a dedicated block. Others take the first shared block of the same kind and
// lifetime with room, or open a new one. Returns null when no block could be created, after
// undoing the record that was already listed.
template <class T>
DxBufferAllocT<T>* DxBufferAllocate(typename T::Device* dev, bool vertex, u32 stride, u32 count, bool transient,
                                    u32 vertexCode = 0) {
    using C = DxBufferConst<T>;
    if (!stride)
        DxBufferFatal<T>("buffer stride 0", __LINE__);
    if (vertex && !vertexCode)
        DxBufferFatal<T>("vertex allocation without a format code", __LINE__);
    // Multiplied in 64 bits so that a product above 32 bits is caught rather than wrapped into a
    // small request.
    const u64 bytes64 = u64(count) * stride;
    if (bytes64 > 0xFFFFFFFFu)
        DxBufferFatal<T>("buffer allocation above 4 GB", __LINE__);
    const u32 bytes = u32(bytes64);
    DxBufferHeap<T>* heap = DxBufferHeapGet<T>(dev);
    auto* a = new (PoolAlloc(&heap->allocPool, sizeof(DxBufferAllocT<T>), C::kAllocName)) DxBufferAllocT<T>();
    DxRingSelf(&a->ring, nullptr);
    a->vertexCode = vertex ? vertexCode : 0;
    a->magic = DX_BUFFER_MAGIC;
    a->offset = 0;
    a->length = 0;
    a->stride = stride;
    a->bytes = bytes;
    heap->allocs.InsertTail(a);
    if (transient)
        heap->transient.InsertTail(a);
    TList<DxBufferBlock<T>>& shared = vertex ? heap->vertexShared : heap->indexShared;
    TList<DxBufferBlock<T>>& dedicated = vertex ? heap->vertexDedicated : heap->indexDedicated;
    const u32 want = transient ? 1u : 0u;

    if (bytes >= C::kShareBelow) {
        DxBufferBlock<T>* b = DxBufferCreateBlock<T>(dev, vertex, bytes, transient);
        if (!b) {
            DxBufferRecordFree<T>(heap, a);
            return nullptr;
        }
        dedicated.InsertTail(b);
        DxRingJoin(&b->members, &a->ring);
        a->length = bytes;
        b->live = bytes;  // used stays 0: never recycled
        return a;
    }
    for (DxBufferBlock<T>* b : shared) {
        if (b->transient != want || b->size - b->used < bytes)
            continue;
        // Moves the start up to a multiple of the stride, so the offset can be expressed as a
        // whole element number. With used 100 and stride 32 the remainder is 4, pad is 28 and the
        // data starts at 128. The outer modulo turns a full stride into 0 when used is already
        // aligned.
        const u32 pad = (stride - b->used % stride) % stride;
        // The earlier test ignored padding, so the room is checked again with it, in 64 bits so
        // the sum cannot wrap.
        if (u64(b->size - b->used) < u64(bytes) + pad)
            continue;
        a->offset = b->used + pad;
        a->length = bytes + pad;
        DxRingJoin(&b->members, &a->ring);
        b->used += a->length;
        b->live += a->length;
        return a;
    }
    // The first allocation in a new block starts at offset 0, so it needs no padding.
    DxBufferBlock<T>* b = DxBufferCreateBlock<T>(dev, vertex, C::kSharedSize, transient);
    if (!b) {
        DxBufferRecordFree<T>(heap, a);
        return nullptr;
    }
    shared.InsertHead(b);  // tried first next time
    DxRingJoin(&b->members, &a->ring);
    a->length = bytes;
    b->used = b->live = bytes;
    return a;
}

// The stride of 2 matches the 16-bit index format the buffers are created with.
template <class T>
DxBufferAllocT<T>* DxBufferAllocIndices(typename T::Device* dev, u32 count, bool transient) {
    return DxBufferAllocate<T>(dev, false, 2, count, transient, 0);
}

template <class T>
DxBufferAllocT<T>* DxBufferAllocVertices(typename T::Device* dev, u32 code, u32 stride, u32 count, u32* outCode,
                                         bool transient) {
    DxBufferAllocT<T>* a = DxBufferAllocate<T>(dev, true, stride, count, transient, code);
    if (outCode)
        *outCode = code;
    return a;
}

// Returns a write pointer to the record's bytes, or null if the device refuses the lock. The
// record must still have a block, otherwise this is fatal, so holders of static data need to check
// Owner() first.
template <class T>
void* DxBufferLock(typename T::Device* dev, DxBufferAllocT<T>* a) {
    DxBufferCheckMagic<T>(a, __LINE__);
    DxBufferBlock<T>* b = a->Owner();
    if (!b)
        DxBufferFatal<T>("lock of an allocation without a block", __LINE__);
    const u32 frame = dev->geo.heap->frame;
    // The first lock of a transient block in a frame discards last frame's contents, and later
    // ones append. If lastLocked is 6 in frame 7, the first lock discards and sets it to 7, so the
    // second uses NOOVERWRITE and keeps what the first wrote. Static blocks always append, since a
    // discard would lose their other allocations.
    u32 flags = (b->transient && b->lastLocked != frame) ? DX_LOCK_FIRST : DX_LOCK_APPEND;
    if (dev->adapter.compatFlags & T::Compat(DX_COMPAT_PLAIN_LOCKS))
        flags = 0;
    void* p = nullptr;
    PlatGfxResult r = b->Buffer()->Lock(a->offset, a->bytes, &p, flags);
    if (PlatGfxFailed(r)) {
        if (r == PLATGFX_ERR_DRIVERINTERNALERROR)
            dev->internalError = 1;
        return nullptr;
    }
    // Set only after success, so a failed first lock leaves the discard to the next attempt.
    b->lastLocked = frame;
    return p;
}

template <class T>
void DxBufferUnlock(DxBufferAllocT<T>* a) {
    DxBufferCheckMagic<T>(a, __LINE__);
    DxBufferBlock<T>* b = a->Owner();
    if (!b)
        DxBufferFatal<T>("unlock of an allocation without a block", __LINE__);
    b->Buffer()->Unlock();
}

template <class T>
void DxBufferFree(typename T::Device* dev, DxBufferAllocT<T>* a) {
    DxBufferCheckMagic<T>(a, __LINE__);
    if (DxBufferBlock<T>* b = a->Owner()) {
        // Equal lengths identify a dedicated block, which dies with its only allocation. A shared
        // block cannot match: unpadded requests are below kShareBelow, and padding occurs only
        // when part of the block is already used.
        if (a->length != b->size)
            b->live -= a->length;
        else
            DxBufferDestroyBlock<T>(dev, b);
    }
    DxBufferRecordFree<T>(dev->geo.heap, a);
}

// Hands a static allocation over to be freed at the end of the current frame, so draws already set
// up this frame can still use it. Retiring twice is harmless because the link is tested first.
template <class T>
void DxBufferRetire(typename T::Device* dev, DxBufferAllocT<T>* a) {
    DxBufferCheckMagic<T>(a, __LINE__);
    if (!a->transientLink.IsLinked())
        dev->geo.heap->transient.InsertTail(a);
}

template <class T>
void DxBufferTouch(typename T::Device* dev, DxBufferAllocT<T>* a) {
    DxBufferCheckMagic<T>(a, __LINE__);
    DxBufferHeap<T>* heap = dev->geo.heap;
    DxBufferBlock<T>* b = a->Owner();
    if (!heap || !b)
        DxBufferFatal<T>("binding without a block", __LINE__);
    b->lastUsed = heap->frame;
    // Moving the block to the tail keeps the list ordered by last binding.
    heap->blocks.Unlink(b);
    heap->blocks.InsertTail(b);
}

template <class T>
void DxBufferEndFrame(typename T::Device* dev) {
    DxBufferHeap<T>* heap = dev->geo.heap;
    if (!heap)
        return;
    // Transient records go before the blocks are reset, so no record still points into space about
    // to be reused. DxBufferFree unlinks the head each time, which ends the loop.
    while (DxBufferAllocT<T>* a = heap->transient.Head())
        DxBufferFree<T>(dev, a);
    for (DxBufferBlock<T>* b : heap->blocks) {  // the next node is read first
        // A block last bound in frame 10 survives frame 610 and is destroyed at the end of frame
        // 611, where the difference is 601.
        if (heap->frame - b->lastUsed > DX_BUFFER_MAX_IDLE) {
            DxBufferDestroyBlock<T>(dev, b);
        } else if (b->transient) {
            b->used = b->live = 0;
        } else if (b->used > b->size * 3 / 4 && b->live < b->size / 4) {
            // Reached by a static block more than three quarters used but less than a quarter
            // live; for a 262144-byte block, used above 196608 and live below 65536. The surviving
            // allocations lose their owner, so their holders must allocate and upload again.
            while (b->members.next != &b->members)
                DxRingLeave(b->members.next);
            b->used = b->live = 0;
            // Later locks of a static block use NOOVERWRITE, so the discard happens here. Without
            // it, new data could overwrite vertices that queued draws still read.
            void* p = nullptr;
            if (!PlatGfxFailed(b->Buffer()->Lock(0, b->size, &p, PLATGFX_LOCK_DISCARD)))
                b->Buffer()->Unlock();
        }
    }
    if (++heap->frame == 0)
        heap->frame = 1;
}

// The stream is set to the start of the block, not to the allocation, so the draw has to add the
// first vertex itself. That is why two allocations in one block with equal strides need only one
// device call.
template <class T>
void DxBufferBindVertices(typename T::Device* dev, DxBufferAllocT<T>* a) {
    DxBufferTouch<T>(dev, a);
    DxBufferBlock<T>* b = a->Owner();
    if (dev->geo.vertexBlock == b && dev->geo.stride == a->stride)
        return;
    if constexpr (T::kDx9)
        DxBufferCheck<T>(dev->device->SetStreamSource(0, b->vertexBuffer, 0, a->stride), __LINE__);
    else
        DxBufferCheck<T>(dev->device->SetStreamSource(0, b->vertexBuffer, a->stride), __LINE__);
    dev->geo.vertexBlock = b;
    dev->geo.stride = a->stride;
}

// On Dx9 an unchanged block is skipped. On Dx8 SetIndices also carries the base vertex, which
// depends on the vertex allocation, so it is called every time.
template <class T>
void DxBufferBindIndices(typename T::Device* dev, DxBufferAllocT<T>* indices, DxBufferAllocT<T>* vertices) {
    DxBufferTouch<T>(dev, indices);
    DxBufferBlock<T>* b = indices->Owner();
    if constexpr (T::kDx9) {
        (void)vertices;
        if (dev->geo.indexBlock == b)
            return;
        DxBufferCheck<T>(dev->device->SetIndices(b->indexBuffer), __LINE__);
    } else {
        DxBufferCheckMagic<T>(vertices, __LINE__);
        if (vertices->offset % vertices->stride)
            DxBufferFatal<T>("vertex offset not a multiple of the stride", __LINE__);
        // A vertex offset of 128 with stride 32 gives base vertex 4.
        DxBufferCheck<T>(dev->device->SetIndices(b->indexBuffer, vertices->offset / vertices->stride), __LINE__);
    }
    dev->geo.indexBlock = b;
}

// Converts bytes to elements: offset 128, bytes 320 and stride 32 give first 4 and count 10.
// Padding is left out because bytes is used rather than length.
template <class T>
void DxBufferGetRange(const DxBufferAllocT<T>* a, u32* first, u32* count) {
    DxBufferCheckMagic<T>(a, __LINE__);
    if (a->offset % a->stride || a->bytes % a->stride)
        DxBufferFatal<T>("buffer range not a multiple of the stride", __LINE__);
    *first = a->offset / a->stride;
    *count = a->bytes / a->stride;
}

// Tears everything down, and the next allocation builds a new heap. Record pointers held by
// callers are dead afterwards.
template <class T>
void DxBufferReleaseAll(typename T::Device* dev) {
    if (dev->geo.inBatch)
        DxBufferFatal<T>("buffers released inside a draw batch", __LINE__);
    if (DxBufferHeap<T>* heap = dev->geo.heap) {
        // Blocks go before records, because destroying a block walks the ring nodes inside the
        // records.
        for (TList<DxBufferBlock<T>>* l :
             {&heap->indexShared, &heap->indexDedicated, &heap->vertexShared, &heap->vertexDedicated})
            while (DxBufferBlock<T>* b = l->Head())
                DxBufferDestroyBlock<T>(dev, b);
        // The destructor takes the record out of allocs, so Head() moves on. The memory is
        // returned in one step by PoolFreeAll.
        while (DxBufferAllocT<T>* a = heap->allocs.Head()) {
            a->magic = DX_BUFFER_FREED;
            a->~DxBufferAllocT<T>();
        }
        PoolFreeAll(&heap->allocPool);
        heap->~DxBufferHeap<T>();
        MemFree(heap);
        dev->geo.heap = nullptr;
    }
    dev->geo.geosets.Free();
    dev->geo.blocks.Free();
    dev->geo.vertexCode = 0;
    // Clearing the remembered bindings makes the next bind reach the device instead of being
    // skipped as unchanged.
    dev->geo.vertexBlock = nullptr;
    dev->geo.indexBlock = nullptr;
    dev->geo.stride = 0;
}
