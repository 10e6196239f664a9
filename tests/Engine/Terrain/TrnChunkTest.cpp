/*
 * Exercises the table of terrain chunks and the pieces around it: the chain pool, the quad index
 * list and the scratch slots. A chunk record is made on first request, filled through setters, and
 * on release gives up its handles, indices and chains but keeps its node buffer for the next
 * chunk. Reference counts and allocation request counts show who owns what. Forbidden calls run
 * under EXPECT_DEATH in a child process, so they leave the test's own table as it was.
 */
#include "Engine/Terrain/TrnChunk.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <set>

#include "Base/rtl/Space.h"

namespace {

struct Thing : RefObject {};

// A graphics object held by the test; the chunk's handles are its others.
struct Gfx {
    Thing* object = new Thing;
    HandleRecord* handle;
    Gfx() {
        // The test's own reference keeps the object alive once its handles are closed, and Users()
        // subtracts it: with this handle and one held by a chunk the count is 3 and Users() gives
        // 2.
        object->AddRef();
        handle = HandleCreate(object, "HGrTexture", 0, nullptr, nullptr);
    }
    ~Gfx() {
        HandleClose(handle);
        object->Release();
    }
    u32 Users() const { return object->RefCount() - 1; }  // handles open on it
};

struct TrnChunkTableTest : ::testing::Test {
    TrnChunkTable table;
    // A chunk is 32 cells a side, so 64 by 96 cells make 2 by 3 chunks.
    void SetUp() override { TrnChunkTableInit(&table, 64, 96); }
    void TearDown() override { TrnChunkTableDestroy(&table); }
};

// Holds a newly allocated record and a reused one to the same starting state.
void ExpectReset(const TrnChunk* c) {
    EXPECT_EQ(c->flags, 0xA00u);
    EXPECT_EQ(c->distanceClass, -1);
    EXPECT_EQ(c->textureClass, -1);
    EXPECT_EQ(c->lodState, 0u);
    EXPECT_EQ(c->boxesCurrent, &c->boxesNew);
    EXPECT_EQ(c->boxesNew.splitBits[0], 255);
    EXPECT_EQ(c->boxesOld.splitBits[0], 255);
    EXPECT_EQ(c->boxesNew.count, 1u);
    EXPECT_EQ(c->boxesNew.chainHead, 0);
    EXPECT_NE(c->nodeBuffer, nullptr);
    // Points 682 bytes into the node buffer; it is not a block of its own.
    EXPECT_EQ(c->nodeRoughness, c->nodeBuffer + 682);
    EXPECT_EQ(c->indices, nullptr);
    EXPECT_EQ(c->indexCount, 0u);
    for (u32 s = 0; s < 4; ++s) {
        EXPECT_EQ(c->neighbours[s], nullptr);
        EXPECT_EQ(c->edges[s], 0u);
        EXPECT_EQ(c->cornerAltitude[s], 0.0f);
    }
    EXPECT_EQ(c->neighbourRequests, 0);
    EXPECT_EQ(c->sentRequests, 0);
    for (HandleRecord* h : c->graphics)
        EXPECT_EQ(h, nullptr);
}

TEST_F(TrnChunkTableTest, DirectoryOfTheLoadedChunks) {
    EXPECT_EQ(table.chunksX, 2u);
    EXPECT_EQ(table.chunksY, 3u);
    ASSERT_EQ(table.slots.Count(), 6u);
    for (TrnChunk* s : table.slots)
        EXPECT_EQ(s, nullptr);
    // Entry 0 is there from the start and is never handed out, so index 0 can mean "no chain" and
    // end a list.
    EXPECT_EQ(table.chainPool.entries.Count(), 1u);

    TrnChunk* c = TrnChunkTableGetOrCreate(&table, 1, 2);
    ExpectReset(c);
    // Slots run row by row: row 2 * 2 chunks + column 1 = 5.
    EXPECT_EQ(table.slots[5], c);
    EXPECT_EQ(TrnChunkTableGet(&table, 1, 2), c);
    EXPECT_EQ(TrnChunkTableGetOrCreate(&table, 1, 2), c);
    EXPECT_EQ(TrnChunkTableGet(&table, 0, 2), nullptr);
    EXPECT_DEATH(TrnChunkTableGet(&table, 2, 0), "");
    EXPECT_DEATH(TrnChunkTableGetOrCreate(&table, 0, 3), "");
    EXPECT_DEATH(TrnChunkTableRelease(&table, 0, 0), "");  // not loaded
}

// A released record waits on the free list and is taken, reset, by the next
// chunk that loads; nothing is allocated for it.
TEST_F(TrnChunkTableTest, FreeRecordsAreReusedWithoutAllocating) {
    TrnChunk* a = TrnChunkTableGetOrCreate(&table, 0, 0);
    TrnChunk* b = TrnChunkTableGetOrCreate(&table, 1, 0);
    u8* buffer = a->nodeBuffer;
    const float bounds[4] = {-1000, -9216, 5144, 0};
    TrnChunkPlace(a, 0, 0, bounds);
    // Dirties the fields that a reset must restore, so a value left over from this chunk would
    // show up in ExpectReset below.
    a->flags |= TRN_CHUNK_BUILT | TRN_CHUNK_NEAR;
    a->distanceClass = 2;
    a->indices = static_cast<u16*>(MEMALLOC(64, 0));
    a->indexCount = 32;
    a->boxesCurrent = &a->boxesOld;
    a->boxesNew.chainHead = TrnChainAlloc(&table.chainPool, 40);
    a->boxesNew.splitBits[3] = 0x0F;
    Gfx tex;
    TrnChunkSetTexture(a, tex.handle);
    EXPECT_EQ(tex.Users(), 2u);

    TrnChunkTableRelease(&table, 0, 0);
    EXPECT_EQ(TrnChunkTableGet(&table, 0, 0), nullptr);
    // The record can still be read here because release puts it on the free list and does not free
    // it.
    EXPECT_TRUE(a->flags & TRN_CHUNK_RELEASED);
    EXPECT_EQ(tex.Users(), 1u);  // its handle closed
    EXPECT_EQ(a->indices, nullptr);
    EXPECT_EQ(a->boxesNew.chainHead, 0);
    EXPECT_NE(table.chainPool.freeHead, 0);  // the chain went back
    EXPECT_DEATH(TrnChunkPlace(a, 0, 0, bounds), "");
    EXPECT_DEATH(TrnChunkSetTexture(a, nullptr), "");

    // Taken just before the call, so that one allocation made inside it would change the count.
    u64 requests = MemTestRequestCount();
    TrnChunk* c = TrnChunkTableGetOrCreate(&table, 1, 2);
    EXPECT_EQ(MemTestRequestCount(), requests);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->nodeBuffer, buffer);
    ExpectReset(c);
    // Was 0x0F before the release; ExpectReset looks only at the first byte of the split bits.
    EXPECT_EQ(c->boxesNew.splitBits[3], 0);
    EXPECT_EQ(c->boxesNew.pool, &table.chainPool);

    // The next one allocates again.
    TrnChunk* d = TrnChunkTableGetOrCreate(&table, 0, 1);
    EXPECT_GT(MemTestRequestCount(), requests);
    EXPECT_NE(d, b);
    EXPECT_NE(d, a);
}

TEST_F(TrnChunkTableTest, HandleSettersTakeTheirOwnReference) {
    TrnChunk* c = TrnChunkTableGetOrCreate(&table, 1, 1);
    Gfx geo1, geo2, mat, tex;
    TrnChunkSetNewGeometry(c, geo1.handle);
    TrnChunkSetNewMaterial(c, mat.handle);
    TrnChunkSetTexture(c, tex.handle);
    EXPECT_EQ(geo1.Users(), 2u);
    EXPECT_NE(c->graphics[TRN_GFX_GEOMETRY_NEW], geo1.handle);
    // Setting a second geometry closes the chunk's handle on the first, so geo1 drops to the
    // test's own handle.
    TrnChunkSetNewGeometry(c, geo2.handle);
    EXPECT_EQ(geo1.Users(), 1u);
    EXPECT_EQ(geo2.Users(), 2u);
    TrnChunkSetNewMaterial(c, nullptr);
    EXPECT_EQ(mat.Users(), 1u);
    EXPECT_EQ(c->graphics[TRN_GFX_MATERIAL_NEW], nullptr);
    EXPECT_EQ(HandleLookup(c->graphics[TRN_GFX_TEXTURE], 0), tex.object);
    // Loaded records still holding graphics when the table goes.
    TrnChunkTableDestroy(&table);
    EXPECT_EQ(geo2.Users(), 1u);
    EXPECT_EQ(tex.Users(), 1u);
    // TearDown destroys the table again and needs a live one.
    TrnChunkTableInit(&table, 64, 96);
}

TEST(TrnChunk, PlacedFromTheTopLeftCorner) {
    TrnChunkTable table;
    TrnChunkTableInit(&table, 128, 128);
    TrnChunk* c = TrnChunkTableGetOrCreate(&table, 3, 2);
    // Left, bottom, right, top. Chunks are 3072 units wide, so column 3 starts 3 * 3072 = 9216
    // right of the left edge and row 2 starts 2 * 3072 = 6144 below the top. The step stays 3072
    // although the height here is slightly more than 4 * 3072.
    const float bounds[4] = {0.1f, -10000.0f, 12288.1f, 2288.3f};
    TrnChunkPlace(c, 3, 2, bounds);
    EXPECT_EQ(c->column, 3u);
    EXPECT_EQ(c->row, 2u);
    // One rounding of the exact sum.
    EXPECT_EQ(c->originX, float(double(0.1f) + 9216.0));
    EXPECT_EQ(c->originY, float(double(2288.3f) - 6144.0));
    TrnChunkSetCorners(c, 1, 2, 3, 4);
    EXPECT_EQ(c->cornerAltitude[1], 2.0f);
    EXPECT_EQ(c->cornerAltitude[3], 4.0f);
    TrnChunkTableDestroy(&table);
}

TEST(TrnChunk, ChainsComeFromTheSharedPool) {
    TrnChainPool pool;
    TrnChainPoolInit(&pool);
    EXPECT_EQ(TrnChainAlloc(&pool, 0), 0);
    // An entry covers 16, so 48 takes three, which with the reserved entry 0 makes four.
    u16 head = TrnChainAlloc(&pool, 48);
    EXPECT_EQ(pool.entries.Count(), 4u);
    std::set<u16> first;
    for (u16 i = head; i; i = pool.entries[i].next)
        first.insert(i);
    EXPECT_EQ(first, (std::set<u16>{1, 2, 3}));
    EXPECT_EQ(head, 3);  // the entry taken last
    TrnChainFree(&pool, head);
    // 33 rounds up to three entries, the number just freed, so the pool must not grow. Sets are
    // compared because the order of reuse is left open.
    u16 again = TrnChainAlloc(&pool, 33);
    std::set<u16> second;
    for (u16 i = again; i; i = pool.entries[i].next)
        second.insert(i);
    EXPECT_EQ(second, first);
    EXPECT_EQ(pool.entries.Count(), 4u);
    // The free list is empty again, so the pool grows by entry 4.
    EXPECT_EQ(TrnChainAlloc(&pool, 1), 4);
    TrnChainPoolDestroy(&pool);
}

TEST(TrnChunk, QuadIndices) {
    u16 q[TRN_QUAD_INDICES];
    TrnQuadIndicesFill(q);
    const u16 first[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(q[i], first[i]) << i;
    // Quad n uses vertices 4n to 4n + 3 and six indices; quad 1023 therefore starts at index 6138
    // with vertex 4092.
    const u16 last[6] = {4092, 4093, 4094, 4094, 4093, 4095};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(q[6138 + i], last[i]) << i;
}

TEST(TrnChunk, ScratchSlots) {
    void* a = TrnScratchTake(0);
    void* d = TrnScratchTake(3);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(TrnScratchGet(0), a);
    EXPECT_EQ(TrnScratchGet(3), d);
    // Writes the last byte to show that the full size is usable.
    static_cast<u8*>(a)[TRN_SCRATCH_BYTES - 1] = 1;
    // A slot has one holder at a time, the valid slots are 0 to 3, and Get and Give need a slot
    // that is taken.
    EXPECT_DEATH(TrnScratchTake(0), "");
    EXPECT_DEATH(TrnScratchTake(4), "");
    EXPECT_DEATH(TrnScratchGet(1), "");
    EXPECT_DEATH(TrnScratchGive(2), "");
    TrnScratchGive(0);
    TrnScratchGive(3);
    EXPECT_DEATH(TrnScratchGet(0), "");
}

}  // namespace
