/*
 * Keeps the directory of one terrain's chunk records, a grid of pointers where null means not
 * loaded, along with helpers that fill a record and a set of scratch slots. A record goes from the
 * heap into a slot, onto the free list when released, and back into a slot after a reset; its node
 * buffer and box blocks stay with it throughout. Release must come before reuse or destruction,
 * because the reset overwrites handles and edge lists without giving them back. The scratch slots
 * are process-wide state.
 */
#include "Engine/Terrain/TrnChunk.h"

#include <cstddef>
#include <new>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Space.h"
#include "Engine/Terrain/TrnChunkLod.h"

namespace {

void* g_scratch[TRN_SCRATCH_SLOTS];

u32 SlotIndex(const TrnChunkTable* table, u32 cx, u32 cy) {
    ASSERT(cx < table->chunksX);
    ASSERT(cy < table->chunksY);
    u32 index = cx + cy * table->chunksX;
    ASSERT(index < table->slots.Count());
    return index;
}

// Expects a new record or one that went through ReleaseGraphics. The node buffer is allocated once
// and then kept, so a reused record still holds its former node bytes. Writing the reset flags
// also clears TRN_CHUNK_RELEASED, which the handle setters assert on.
void ResetChunk(TrnChunkTable* table, TrnChunk* c) {
    c->column = c->row = 0;
    c->originX = c->originY = 0;
    for (TrnChunk*& n : c->neighbours)
        n = nullptr;
    c->distance = 0;
    for (float& a : c->cornerAltitude)
        a = 0;
    c->indexCount = c->indexLimit = 0;
    MemFree(c->indices);
    c->indices = nullptr;
    c->maxAltitude = c->minAltitude = 0;
    if (!c->nodeBuffer) {
        ASSERT(!c->nodeRoughness);
        c->nodeBuffer = static_cast<u8*>(MEMALLOC(TRN_NODE_BUFFER_BYTES, MEM_FLAG_ZERO));
    }
    c->nodeRoughness = c->nodeBuffer + TRN_NODE_ROUGHNESS_OFFSET;
    TrnChunkBoxReset(&c->boxesNew, &table->chainPool);
    TrnChunkBoxReset(&c->boxesOld, &table->chainPool);
    c->boxesCurrent = &c->boxesNew;
    c->flags = TRN_CHUNK_RESET_FLAGS;
    // -1 equals no class in 0..3, so the first TrnLodDistanceClass after a reset reports a change.
    c->distanceClass = c->textureClass = -1;
    c->lodState = 0;
    c->neighbourRequests = c->sentRequests = 0;
    for (u64& e : c->edges)
        e = 0;
    for (HandleRecord*& h : c->graphics)
        h = nullptr;
}

void ReleaseGraphics(TrnChunk* c) {
    for (HandleRecord*& h : c->graphics) {
        HandleCloseSafe(h);
        h = nullptr;
    }
    MemFree(c->indices);
    c->indices = nullptr;
    TrnChunkBoxFreeChain(&c->boxesNew);
    TrnChunkBoxFreeChain(&c->boxesOld);
    TrnLodFreeEdges(c);
    c->flags |= TRN_CHUNK_RELEASED;
}

void DestroyChunk(TrnChunk* c) {
    MemFree(c->nodeBuffer);
    TrnChunkBoxDestroy(&c->boxesNew);
    TrnChunkBoxDestroy(&c->boxesOld);
    // The record was built by placement new in MEMALLOC memory, hence the explicit destructor call
    // before MemFree.
    c->~TrnChunk();
    MemFree(c);
}

void SetHandle(TrnChunk* chunk, u32 slot, HandleRecord* h) {
    ASSERT(!(chunk->flags & TRN_CHUNK_RELEASED));
    // Duplicated before the old one is closed: if h is the handle already held, closing first
    // could drop its last reference.
    HandleRecord* mine = h ? HandleDup(h) : nullptr;
    HandleCloseSafe(chunk->graphics[slot]);
    chunk->graphics[slot] = mine;
}

}  // namespace

void TrnChunkTableInit(TrnChunkTable* table, u32 cellsX, u32 cellsY) {
    // Cells beyond the last whole chunk get no slot: 100 cells make 3 chunks.
    table->chunksX = cellsX / 32;
    table->chunksY = cellsY / 32;
    u32 n = table->chunksX * table->chunksY;
    table->slots.SetCapacity(n, n);
    for (TrnChunk*& s : table->slots)
        s = nullptr;
    table->freeList.SetLinkOffset(i32(offsetof(TrnChunk, freeLink)));
    TrnChainPoolInit(&table->chainPool);
}

void TrnChunkTableDestroy(TrnChunkTable* table) {
    for (TrnChunk*& s : table->slots) {
        if (!s)
            continue;
        // Leaf chains go back to the pool here, so the pool is destroyed after the records. Those
        // on the free list passed ReleaseGraphics when they were released.
        ReleaseGraphics(s);
        DestroyChunk(s);
        s = nullptr;
    }
    while (TrnChunk* c = table->freeList.Head()) {
        table->freeList.Unlink(c);
        DestroyChunk(c);
    }
    TrnChainPoolDestroy(&table->chainPool);
    table->slots.Free();
    table->chunksX = table->chunksY = 0;
}

TrnChunk* TrnChunkTableGet(const TrnChunkTable* table, u32 cx, u32 cy) {
    return table->slots[SlotIndex(table, cx, cy)];
}

TrnChunk* TrnChunkTableGetOrCreate(TrnChunkTable* table, u32 cx, u32 cy) {
    u32 index = SlotIndex(table, cx, cy);
    if (TrnChunk* c = table->slots[index])
        return c;
    TrnChunk* c = table->freeList.Head();
    if (c) {
        ASSERT(c->flags & TRN_CHUNK_RELEASED);
        table->freeList.Unlink(c);
    } else {
        c = new (MEMALLOC(sizeof(TrnChunk), MEM_FLAG_ZERO)) TrnChunk();
        TrnChunkBoxCreate(&c->boxesNew);
        TrnChunkBoxCreate(&c->boxesOld);
    }
    ResetChunk(table, c);
    table->slots[index] = c;
    return c;
}

void TrnChunkTableRelease(TrnChunkTable* table, u32 cx, u32 cy) {
    u32 index = SlotIndex(table, cx, cy);
    TrnChunk* c = table->slots[index];
    ASSERT(c);
    ReleaseGraphics(c);
    table->freeList.InsertHead(c);
    table->slots[index] = nullptr;
}

void TrnChunkPlace(TrnChunk* chunk, u32 cx, u32 cy, const float bounds[4]) {
    ASSERT(!(chunk->flags & TRN_CHUNK_RELEASED));
    chunk->column = cx;
    chunk->row = cy;
    // The sum is rounded once, as in extended precision.
    long double dx = (long double)((cx * 32) & 0x7FFFFFF) * 96.0L;
    long double dy = (long double)((cy * 32) & 0x7FFFFFF) * 96.0L;
    // With bounds x0 = 0 and y1 = 10000, chunk (2, 1) gets originX 6144 and originY 10000 - 3072 =
    // 6928: y falls as rows grow.
    chunk->originX = float((long double)bounds[0] + dx);
    chunk->originY = float((long double)bounds[3] - dy);
}

void TrnChunkSetCorners(TrnChunk* chunk, float topLeft, float topRight, float bottomLeft, float bottomRight) {
    chunk->cornerAltitude[0] = topLeft;
    chunk->cornerAltitude[1] = topRight;
    chunk->cornerAltitude[2] = bottomLeft;
    chunk->cornerAltitude[3] = bottomRight;
}

void TrnChunkSetNewGeometry(TrnChunk* chunk, HandleRecord* geometry) {
    SetHandle(chunk, TRN_GFX_GEOMETRY_NEW, geometry);
}

void TrnChunkSetTexture(TrnChunk* chunk, HandleRecord* texture) {
    SetHandle(chunk, TRN_GFX_TEXTURE, texture);
}

// Copies the chunk's NEAR flag as it is at this moment, so that flag must be settled before the
// material is set.
void TrnChunkSetNewMaterial(TrnChunk* chunk, HandleRecord* material) {
    SetHandle(chunk, TRN_GFX_MATERIAL_NEW, material);
    // The model is built only from a geometry and a material of one path.
    chunk->flags = chunk->flags & TRN_CHUNK_NEAR ? chunk->flags | TRN_CHUNK_NEAR_MATERIAL
                                                 : chunk->flags & ~TRN_CHUNK_NEAR_MATERIAL;
}

// The largest index is 4 * 1023 + 3 = 4095, well within u16. The two triangles of a quad share the
// edge v + 1, v + 2 and wind the same way.
void TrnQuadIndicesFill(u16 out[TRN_QUAD_INDICES]) {
    for (u32 k = 0; k < TRN_QUAD_COUNT; ++k) {
        u16 v = u16(4 * k);
        u16* q = out + 6 * k;
        q[0] = v;
        q[1] = u16(v + 1);
        q[2] = u16(v + 2);
        q[3] = u16(v + 2);
        q[4] = u16(v + 1);
        q[5] = u16(v + 3);
    }
}

// A slot has one holder at a time: it must be empty here, and TrnScratchGive must follow before
// the next take.
void* TrnScratchTake(u32 slot) {
    ASSERT(slot < TRN_SCRATCH_SLOTS);
    ASSERT(!g_scratch[slot]);
    g_scratch[slot] = SpaceAlloc(TRN_SCRATCH_BYTES, false);
    return g_scratch[slot];
}

void* TrnScratchGet(u32 slot) {
    ASSERT(slot < TRN_SCRATCH_SLOTS);
    ASSERT(g_scratch[slot]);
    return g_scratch[slot];
}

void TrnScratchGive(u32 slot) {
    ASSERT(slot < TRN_SCRATCH_SLOTS);
    ASSERT(g_scratch[slot]);
    SpaceFree(g_scratch[slot]);
    g_scratch[slot] = nullptr;
}
