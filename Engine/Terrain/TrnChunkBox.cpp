#include "Engine/Terrain/TrnChunkBox.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr u32 kPoolGrowth = 0x10000;
constexpr u32 kMaxEntries = 0xFFFF;

void EmptySplits(TrnChunkBox* box) {
    box->count = 1;
    box->hash = 0;
    MemZero(box->splitBits, TRN_BOX_SPLIT_BYTES);
    box->splitBits[0] = 255;
}

}  // namespace

void TrnChainPoolInit(TrnChainPool* pool) {
    pool->entries.Free();
    pool->entries.SetChunk(kPoolGrowth);
    *pool->entries.Add() = {};
    pool->freeHead = 0;
}

void TrnChainPoolDestroy(TrnChainPool* pool) {
    pool->entries.Free();
    pool->freeHead = 0;
}

u16 TrnChainAlloc(TrnChainPool* pool, u32 n) {
    u16 head = 0;
    while (n > 0) {
        u16 index = pool->freeHead;
        if (index) {
            pool->freeHead = pool->entries[index].next;
        } else {
            ASSERT(pool->entries.Count() < kMaxEntries);
            index = u16(pool->entries.Count());
            pool->entries.Add();
        }
        pool->entries[index].next = head;
        head = index;
        n -= n < TRN_CHAIN_VALUES ? n : TRN_CHAIN_VALUES;
    }
    return head;
}

void TrnChainFree(TrnChainPool* pool, u16 head) {
    while (head) {
        ASSERT(head < pool->entries.Count());
        u16 next = pool->entries[head].next;
        pool->entries[head].next = pool->freeHead;
        pool->freeHead = head;
        head = next;
    }
}

void TrnChunkBoxCreate(TrnChunkBox* box) {
    *box = {};
    box->splitBits = static_cast<u8*>(MEMALLOC(TRN_BOX_BLOCK_BYTES, MEM_FLAG_ZERO));
    box->triBits = box->splitBits + TRN_BOX_SPLIT_BYTES;
    EmptySplits(box);
}

void TrnChunkBoxReset(TrnChunkBox* box, TrnChainPool* pool) {
    ASSERT(box->chainHead == 0);
    box->pool = pool;
    EmptySplits(box);
}

void TrnChunkBoxFreeChain(TrnChunkBox* box) {
    if (box->chainHead) {
        ASSERT(box->pool);
        TrnChainFree(box->pool, box->chainHead);
    }
    box->chainHead = box->chainCursor = 0;
    box->leafCount = box->listed = 0;
}

void TrnChunkBoxDestroy(TrnChunkBox* box) {
    TrnChunkBoxFreeChain(box);
    MemFree(box->splitBits);
    box->splitBits = box->triBits = nullptr;
}
