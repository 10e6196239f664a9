/*
 * Checks how the buffer heap places allocations in blocks, recycles and ages those blocks, chooses
 * lock flags, retries failed creations and skips redundant bindings. The first tests each build a
 * small heap by hand and compare its counters or the logged device calls. The last one drives the
 * heap with random operations beside a model that restates the same rules, so a change to the
 * heap's policy has to be made in the model too. Ageing, recycling and the end of retired
 * allocations happen in EndFrame, and the tests call it where they need those effects.
 */
#include <map>
#include <random>
#include <set>

#include "tests/Engine/Dx9/DxBufferFixture.h"

namespace {

// Each test below runs once for each type in DxBackEnds. The fixture is a dependent base class
// there, which is why its members are reached through this->.
TYPED_TEST_SUITE(DxBufferTest, DxBackEnds, DxTestNames);

TYPED_TEST(DxBufferTest, SharingLimitAndPadding) {
    using C = typename TestFixture::C;
    // Indices at the limit go to a dedicated block of exactly their bytes.
    const u32 atLimit = (C::kShareBelow + 1) / 2;
    // Rounding up makes atLimit the smallest index count whose bytes reach kShareBelow. A limit of
    // 1001 would give 501 indices, or 1002 bytes, while one index fewer takes 1000 bytes and still
    // shares.
    auto* big = this->Indices(atLimit);
    auto* small = this->Indices(atLimit - 1);
    ASSERT_TRUE(big && small);
    EXPECT_EQ(big->Owner()->size, atLimit * 2);
    EXPECT_EQ(big->length, atLimit * 2);
    // A dedicated block never counts used; only live tells how much of it is taken.
    EXPECT_EQ(big->Owner()->used, 0u);
    EXPECT_EQ(big->Owner()->live, atLimit * 2);
    EXPECT_EQ(this->Count(this->Heap()->indexDedicated), 1u);
    EXPECT_EQ(small->Owner()->size, C::kSharedSize);
    EXPECT_EQ(this->Count(this->Heap()->indexShared), 1u);

    // Stride 24 after 100 bytes: padded to 120.
    auto* first = this->Vertices(4, 25);
    auto* padded = this->Vertices(24, 10);
    ASSERT_EQ(first->Owner(), padded->Owner());
    EXPECT_EQ(padded->offset, 120u);
    // The length includes the 20 bytes of padding in front of the data. Both counters therefore
    // grow by 260, and a later free can take the pad off live together with the data.
    EXPECT_EQ(padded->length, 240u + 20u);
    EXPECT_EQ(padded->Owner()->used, 100u + 260u);
    EXPECT_EQ(padded->Owner()->live, 100u + 260u);
    u32 at = 0, n = 0;
    DxBufferGetRange<TypeParam>(padded, &at, &n);
    // The range is in vertices, not bytes: offset 120 at stride 24 is vertex 5, and the padding is
    // not part of the count.
    EXPECT_EQ(at, 5u);
    EXPECT_EQ(n, 10u);
}

TYPED_TEST(DxBufferTest, ExactFitWithPaddingIsSkipped) {
    using C = typename TestFixture::C;
    // Leave exactly 240 bytes at a used count that is 16 mod 24.
    const u32 fill = C::kSharedSize - 240;
    // Two equal allocations of fill / 2 bytes each bring the block to fill. Stride 4 adds no
    // padding, so the count is exact.
    auto* a = this->Vertices(4, fill / 8);
    auto* b = this->Vertices(4, fill / 8);
    ASSERT_EQ(a->Owner(), b->Owner());
    ASSERT_EQ(a->Owner()->used, fill);
    ASSERT_NE(fill % 24, 0u);
    // Ten vertices need just the 240 bytes that are left, but aligning from 16 mod 24 costs 8
    // more. The 248 bytes don't fit, so a check that ignored the padding would run past the end of
    // the block.
    auto* c = this->Vertices(24, 10);
    EXPECT_NE(c->Owner(), a->Owner());
    EXPECT_EQ(c->offset, 0u);
    EXPECT_EQ(this->Heap()->vertexShared.Head(), c->Owner());  // the new block is tried first
}

TYPED_TEST(DxBufferTest, TransientAndStaticNeverShare) {
    // The two kinds alternate so that s2 and t2 each choose while both blocks are open. Taking the
    // newest block without looking at its kind would put s2 beside t1.
    auto* s1 = this->Vertices(12, 10);
    auto* t1 = this->Vertices(12, 10, true);
    auto* s2 = this->Vertices(12, 10);
    auto* t2 = this->Vertices(12, 10, true);
    EXPECT_NE(s1->Owner(), t1->Owner());
    EXPECT_EQ(s1->Owner(), s2->Owner());
    EXPECT_EQ(t1->Owner(), t2->Owner());
    EXPECT_TRUE(t1->Owner()->transient);
    EXPECT_FALSE(s1->Owner()->transient);
}

TYPED_TEST(DxBufferTest, RecyclingThresholds) {
    using C = typename TestFixture::C;
    const u32 s = C::kSharedSize;
    // The byte counts that the block must show when the frame ends. Recycling needs used above
    // three quarters and live below one quarter, both strictly: the second case sits exactly on
    // the first limit and the third exactly on the second.
    struct Case {
        u32 used, live;
        bool recycled;
    } cases[] = {
        {s * 3 / 4 + 1, s / 4 - 1, true},
        {s * 3 / 4, s / 4 - 1, false},
        {s * 3 / 4 + 1, s / 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        // Each case starts from an empty heap, so its three allocations open a new block.
        DxBufferReleaseAll<TypeParam>(this->dev_);
        const u32 dead = c.used - c.live;
        // Stride 1 never needs padding, so the counts come out to the byte. With a block of 1000
        // bytes the first case has 751 used and 249 live, and frees 502 in two allocations of 251.
        auto* d1 = this->Vertices(1, dead / 2);
        auto* d2 = this->Vertices(1, dead - dead / 2);
        auto* keep = this->Vertices(1, c.live);
        auto* block = keep->Owner();
        ASSERT_EQ(d1->Owner(), block);
        ASSERT_EQ(d2->Owner(), block);
        DxBufferFree<TypeParam>(this->dev_, d1);
        DxBufferFree<TypeParam>(this->dev_, d2);
        ASSERT_EQ(block->used, c.used);
        ASSERT_EQ(block->live, c.live);
        PlatGfxLogClear();
        this->EndFrame();
        // Recycling takes the block away from an allocation that is still valid. Its holder has to
        // look at Owner() after a frame ends before relying on the old contents.
        EXPECT_EQ(keep->Owner() == nullptr, c.recycled);
        EXPECT_EQ(block->used, c.recycled ? 0u : c.used);
        if (c.recycled) {
            auto locks = PlatGfxLogFilter("VertexBuffer::Lock");
            ASSERT_EQ(locks.size(), 1u);
            // The recycled block is locked once over its whole size with 0x2000, and unlocked
            // again.
            EXPECT_NE(locks[0].args.find(", 0, " + std::to_string(s) + ", 0x2000"), std::string::npos)
                << locks[0].args;
            EXPECT_EQ(this->Calls("VertexBuffer::Unlock"), 1u);
        }
    }
}

TYPED_TEST(DxBufferTest, IdleBlocksAndTheFrameCounter) {
    auto* a = this->Vertices(12, 4);
    DxBufferBindVertices<TypeParam>(this->dev_, a);
    const u32 bound = this->Heap()->frame;
    // EndFrame tests the age before it advances the counter, and drops a block only when the age
    // is above 600. The loop stops at an age of exactly 600, so the next call still keeps the
    // block and the one after it sees 601.
    while (this->Heap()->frame - bound < 600)
        this->EndFrame();
    this->EndFrame();  // 600 frames since the binding: kept
    ASSERT_NE(a->Owner(), nullptr);
    EXPECT_EQ(this->dev_->geo.vertexBlock, a->Owner());
    this->EndFrame();  // 601: gone
    EXPECT_EQ(a->Owner(), nullptr);
    EXPECT_TRUE(this->Heap()->blocks.IsEmpty());
    // The cached binding has to go with the block, or it would point to a freed one.
    EXPECT_EQ(this->dev_->geo.vertexBlock, nullptr);

    // The counter wraps past 0 and goes from 0xFFFFFFFF straight to 1.
    this->Heap()->frame = 0xFFFFFFFFu;
    this->EndFrame();
    EXPECT_EQ(this->Heap()->frame, 1u);
    // The allocation record outlives its block, so it still has to be freed, and freeing it
    // without a block is valid.
    DxBufferFree<TypeParam>(this->dev_, a);
}

TYPED_TEST(DxBufferTest, RetiredDedicatedBlockGoesAtTheEndOfFrame) {
    using C = typename TestFixture::C;
    // The extra vertex puts the size above kShareBelow whatever the division drops: a limit of
    // 1001 gives 251 vertices, or 1004 bytes.
    auto* a = this->Vertices(4, C::kShareBelow / 4 + 1);
    auto* block = a->Owner();
    ASSERT_EQ(block->size, a->bytes);
    DxBufferRetire<TypeParam>(this->dev_, a);
    // Retiring only marks the allocation. It keeps its block until the frame ends, so draws
    // already issued in this frame can still use it.
    EXPECT_EQ(a->Owner(), block);
    EXPECT_EQ(this->Count(this->Heap()->vertexDedicated), 1u);
    this->EndFrame();
    EXPECT_TRUE(this->Heap()->vertexDedicated.IsEmpty());
    EXPECT_TRUE(this->Heap()->blocks.IsEmpty());
    EXPECT_EQ(a->magic, DX_BUFFER_FREED);
}

TYPED_TEST(DxBufferTest, LockFlags) {
    auto* t1 = this->Vertices(12, 4, true);
    auto* t2 = this->Vertices(12, 4, true);
    auto* s = this->Indices(6);
    for (auto* a : {t1, t2, s}) {
        ASSERT_NE(DxBufferLock<TypeParam>(this->dev_, a), nullptr);
        DxBufferUnlock<TypeParam>(a);
    }
    this->EndFrame();
    auto* t3 = this->Vertices(12, 4, true);
    ASSERT_NE(DxBufferLock<TypeParam>(this->dev_, t3), nullptr);
    DxBufferUnlock<TypeParam>(t3);
    // The first lock of the transient block in a frame carries 0x2000 and the next one 0x1000. The
    // static index block gets 0x1000 even at its first lock. Ending the frame starts the transient
    // block afresh, so t3 gets 0x2000 again.
    EXPECT_EQ(this->LockFlags(), (std::vector<u32>{0x2800, 0x1800, 0x1800, 0x2800}));

    PlatGfxLogClear();
    this->dev_->adapter.compatFlags = TypeParam::Compat(DX_COMPAT_PLAIN_LOCKS);
    // After this the next transient lock would carry 0x2800, as t3 did, so the 0 below can only
    // come from the compatibility flag.
    this->EndFrame();
    auto* t4 = this->Vertices(12, 4, true);
    ASSERT_NE(DxBufferLock<TypeParam>(this->dev_, t4), nullptr);
    DxBufferUnlock<TypeParam>(t4);
    EXPECT_EQ(this->LockFlags(), (std::vector<u32>{0}));
}

TYPED_TEST(DxBufferTest, CreationAttemptsAndFailures) {
    const char* create = "CreateVertexBuffer";
    const char* evict = TypeParam::kDx9 ? "EvictManagedResources" : "ResourceManagerDiscardBytes";
    // Two refusals: evict between the first two, system memory for the third.
    PlatGfxScriptFail(create, 1, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    PlatGfxScriptFail(create, 2, PLATGFX_ERR_OUTOFVIDEOMEMORY);
    auto* a = this->Vertices(12, 4);
    ASSERT_NE(a, nullptr);
    std::vector<std::string> seq;
    for (const PlatGfxLogEntry& e : PlatGfxLog())
        if (e.call == create || e.call == evict)
            seq.push_back(e.call + "(" + e.args + ")");
    ASSERT_EQ(seq.size(), 4u);
    EXPECT_EQ(seq[1].rfind(evict, 0), 0u);
    // The last argument is the pool. It stays 0 for the first two attempts and becomes 2, system
    // memory, for the third, while the usage of 0x208 doesn't change.
    EXPECT_NE(seq[0].find("0x208, 0x0, 0)"), std::string::npos) << seq[0];
    EXPECT_NE(seq[2].find("0x208, 0x0, 0)"), std::string::npos) << seq[2];
    EXPECT_NE(seq[3].find("0x208, 0x0, 2)"), std::string::npos) << seq[3];
    EXPECT_EQ(a->Owner()->vertexBuffer->Pool(), PLATGFX_POOL_SYSTEMMEM);

    // An internal error stops at once, sets the flag and gives null.
    PlatGfxLogClear();
    PlatGfxScriptFail("CreateIndexBuffer", 1, PLATGFX_ERR_DRIVERINTERNALERROR);
    EXPECT_EQ(this->Indices(3), nullptr);
    EXPECT_EQ(this->Calls("CreateIndexBuffer"), 1u);
    EXPECT_EQ(this->dev_->internalError, 1u);
    // The failed allocation leaves neither an empty block nor a record behind; the vertex
    // allocation from before is still the last one.
    EXPECT_TRUE(this->Heap()->indexShared.IsEmpty());
    EXPECT_TRUE(this->Heap()->allocs.Tail() == a);

    // And at a lock.
    this->dev_->internalError = 0;
    PlatGfxScriptFail("VertexBuffer::Lock", 1, PLATGFX_ERR_DRIVERINTERNALERROR);
    EXPECT_EQ(DxBufferLock<TypeParam>(this->dev_, a), nullptr);
    EXPECT_EQ(this->dev_->internalError, 1u);
    // This error gives null as well but leaves internalError alone, so a null lock by itself
    // doesn't mean that the device is broken.
    PlatGfxScriptFail("VertexBuffer::Lock", 1, PLATGFX_ERR_INVALIDCALL);
    this->dev_->internalError = 0;
    EXPECT_EQ(DxBufferLock<TypeParam>(this->dev_, a), nullptr);
    EXPECT_EQ(this->dev_->internalError, 0u);

    // Software vertex processing adds its usage.
    PlatGfxLogClear();
    this->dev_->softwareVertexProcessing = 1;
    // The index allocation above failed, so no index block exists yet and this one has to create a
    // buffer. The flag adds 0x10 to the usual 0x208.
    ASSERT_NE(this->Indices(3), nullptr);
    EXPECT_NE(PlatGfxLogFilter("CreateIndexBuffer")[0].args.find("0x218"), std::string::npos);
}

TYPED_TEST(DxBufferTest, OutOfMemoryAfterThreeAttemptsIsFatal) {
    const char* name = TypeParam::kDx9 ? "File: Dx9Buffer" : "File: DxBuffer";
    // The statement runs in a child process, so the scripted failures stay there. The expected
    // text is the source name that each back end puts in its fatal message.
    EXPECT_DEATH(
        {
            for (u32 i = 1; i <= 3; ++i)
                PlatGfxScriptFail("CreateVertexBuffer", i, PLATGFX_E_OUTOFMEMORY);
            this->Vertices(12, 4);
        },
        name);
}

TYPED_TEST(DxBufferTest, Misuse) {
    auto* a = this->Vertices(12, 4);
    DxBufferFree<TypeParam>(this->dev_, a);
    EXPECT_EQ(a->magic, DX_BUFFER_FREED);
    EXPECT_DEATH(DxBufferLock<TypeParam>(this->dev_, a), "magic");
    EXPECT_DEATH(DxBufferAllocVertices<TypeParam>(this->dev_, 0, 12, 4, nullptr, false), "without a format code");
    // DxBufferReleaseAll dies while this is set, and TearDown calls it too, so the flag has to be
    // cleared again before the test ends.
    this->dev_->geo.inBatch = 1;
    EXPECT_DEATH(DxBufferReleaseAll<TypeParam>(this->dev_), "inside a draw batch");
    this->dev_->geo.inBatch = 0;
}

TYPED_TEST(DxBufferTest, BindingSkipsUnchangedBuffers) {
    auto* v1 = this->Vertices(12, 4);
    auto* v2 = this->Vertices(12, 4);   // same block, same stride
    auto* v3 = this->Vertices(24, 4);   // same block, other stride
    auto* i1 = this->Indices(6);
    auto* i2 = this->Indices(6);
    PlatGfxLogClear();
    // v1 sets the stream, v2 matches both block and stride and is skipped, and v3 sets it again
    // for its stride alone.
    for (auto* v : {v1, v2, v3})
        DxBufferBindVertices<TypeParam>(this->dev_, v);
    EXPECT_EQ(this->Calls("SetStreamSource"), 2u);
    EXPECT_EQ(this->Core()->Stream(0).stride, 24u);
    DxBufferBindIndices<TypeParam>(this->dev_, i1, v1);
    DxBufferBindIndices<TypeParam>(this->dev_, i2, v3);
    if constexpr (TypeParam::kDx9) {
        EXPECT_EQ(this->Calls("SetIndices"), 1u);
    } else {
        // Every call, with the vertex allocation's first vertex as the base.
        EXPECT_EQ(this->Calls("SetIndices"), 2u);
        // v1 and v2 take 48 bytes each, so v3 starts at byte 96, which is vertex 4 at stride 24.
        // The base moved from 0 to 4 between the two calls, so they can't be merged although the
        // index block is the same.
        EXPECT_EQ(this->dev_->device->BaseVertex(), v3->offset / 24);
        EXPECT_NE(v3->offset / 24, 0u);
    }
    // Binding moves the block to the tail of the recency list.
    EXPECT_EQ(this->Heap()->blocks.Tail(), i1->Owner());
    DxBufferReleaseAll<TypeParam>(this->dev_);
    // A block or stride left in this cache could make a later binding look unchanged and be
    // skipped.
    EXPECT_EQ(this->dev_->geo.vertexBlock, nullptr);
    EXPECT_EQ(this->dev_->geo.stride, 0u);
    // TearDown calls DxBufferReleaseAll once more, so it has to accept a null heap.
    EXPECT_EQ(this->dev_->geo.heap, nullptr);
}

// Per-draw geometry: after the first frames the records, blocks and pool are
// reused, so a steady frame asks the allocator for nothing.
TYPED_TEST(DxBufferTest, SteadyFrameAllocatesNothing) {
    // One frame makes 600 allocations of 16 * 64 = 1024 bytes, 614,400 bytes in all, and retires
    // each right after filling it. Their space comes back only when the frame ends.
    auto frame = [&] {
        for (u32 i = 0; i < 600; ++i) {
            auto* a = this->Vertices(16, 64, true);
            void* p = DxBufferLock<TypeParam>(this->dev_, a);
            ASSERT_NE(p, nullptr);
            std::memset(p, int(i), 1024);
            DxBufferUnlock<TypeParam>(a);
            DxBufferRetire<TypeParam>(this->dev_, a);
        }
        this->EndFrame();
    };
    frame();
    frame();
    const u64 before = MemTestRequestCount();
    frame();
    EXPECT_EQ(MemTestRequestCount(), before);
}

// A seeded run of every operation, each step checked against a model that
// keeps its own used and live count per block and the place of every
// allocation.
TYPED_TEST(DxBufferTest, RandomSequenceAgainstAModel) {
    using Alloc = typename TestFixture::Alloc;
    using Block = typename TestFixture::Block;
    using C = typename TestFixture::C;
    // What the heap should hold for one block. A dedicated block keeps used at 0, as the heap
    // does.
    struct ModelBlock {
        u32 used = 0, live = 0, lastUsed = 0;
        bool transient = false, dedicated = false;
    };
    std::map<Block*, ModelBlock> blocks;
    std::map<Alloc*, Block*> owner;  // null once lost
    std::set<Alloc*> retired;
    u32 recycled = 0, idle = 0;  // the run must reach both
    std::mt19937 rng(1234);
    auto pick = [&]() -> Alloc* {
        if (owner.empty())
            return nullptr;
        // The map is ordered by address, so the seed fixes the numbers drawn but not which record
        // they pick. The empty case has returned above, which keeps the modulo from dividing by
        // zero.
        auto it = owner.begin();
        std::advance(it, rng() % owner.size());
        return it->first;
    };
    auto check = [&](int step) {
        SCOPED_TRACE(step);
        u32 n = 0;
        // Each heap block must be known to the model, and the equal count afterwards rules out
        // model blocks that the heap has dropped.
        for (Block* b : this->Heap()->blocks) {
            ++n;
            ASSERT_TRUE(blocks.count(b));
            EXPECT_EQ(b->used, blocks[b].used);
            EXPECT_EQ(b->live, blocks[b].live);
        }
        EXPECT_EQ(n, blocks.size());
        for (auto& [a, b] : owner) {
            EXPECT_EQ(a->magic, DX_BUFFER_MAGIC);
            EXPECT_EQ(a->Owner(), b);
            if (b && !blocks[b].dedicated) {
                EXPECT_EQ(a->offset % a->stride, 0u);
                EXPECT_LE(a->offset + a->bytes, b->used);  // the pad sits before the data
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        // Of 100 draws about 45 allocate, 15 free, 10 retire, 25 use an allocation and 5 end a
        // frame.
        const u32 op = rng() % 100;
        if (op < 45) {
            const bool vertex = rng() % 2;
            const bool transient = rng() % 3 == 0;
            const u32 stride = vertex ? 4 * (1 + rng() % 12) : 2;
            u32 count = 1 + rng() % 2000;
            // One allocation in about 40 is made just large enough to pass the sharing limit and
            // get a dedicated block.
            if (rng() % 40 == 0)
                count = C::kShareBelow / stride + 1;
            Alloc* a = vertex ? this->Vertices(stride, count, transient) : this->Indices(count, transient);
            ASSERT_NE(a, nullptr);
            Block* b = a->Owner();
            const bool fresh = !blocks.count(b);
            ModelBlock& m = blocks[b];
            if (a->bytes >= C::kShareBelow) {
                ASSERT_TRUE(fresh);
                m.dedicated = true;
                m.live = a->bytes;
                EXPECT_EQ(a->length, a->bytes);
            } else {
                // With used 100 and stride 24 the remainder is 4 and the pad 20. The outer modulo
                // turns a full stride into 0 when used is already aligned.
                const u32 pad = (stride - m.used % stride) % stride;
                if (fresh) {
                    EXPECT_EQ(a->offset, 0u);
                    EXPECT_EQ(this->Heap()->blocks.Tail(), b);
                } else {
                    EXPECT_EQ(a->offset, m.used + pad);
                }
                EXPECT_EQ(a->length, a->bytes + (fresh ? 0 : pad));
                m.used += a->length;
                m.live += a->length;
            }
            m.transient = transient;
            // Only creating a block or using it counts for its age. Allocating from an existing
            // block doesn't make it younger.
            if (fresh)
                m.lastUsed = this->Heap()->frame;
            EXPECT_EQ(b->transient, transient ? 1u : 0u);
            owner[a] = b;
            // A transient allocation ends with its frame without being retired by the caller, so
            // the model lists it at once. This also keeps the free branch from picking it.
            if (transient)
                retired.insert(a);
        } else if (op < 60) {
            Alloc* a = pick();
            if (!a || retired.count(a))
                continue;
            Block* b = owner[a];
            if (b) {
                // Freeing the allocation of a dedicated block removes the block at once. A shared
                // block only loses live bytes; its used count stays, and that gap is what
                // recycling later looks for.
                if (blocks[b].dedicated)
                    blocks.erase(b);
                else
                    blocks[b].live -= a->length;
            }
            owner.erase(a);
            DxBufferFree<TypeParam>(this->dev_, a);
            EXPECT_EQ(a->magic, DX_BUFFER_FREED);
        } else if (op < 70) {
            if (Alloc* a = pick()) {
                // The pick may already be retired or have lost its block, so the heap must accept
                // both.
                DxBufferRetire<TypeParam>(this->dev_, a);
                retired.insert(a);
            }
        } else if (op < 95) {
            Alloc* a = pick();
            if (!a || !owner[a])
                continue;
            // Only vertex allocations have a format code. Binding and touching both make the block
            // current, so the model treats them alike.
            if (a->vertexCode)
                DxBufferBindVertices<TypeParam>(this->dev_, a);
            else
                DxBufferTouch<TypeParam>(this->dev_, a);
            blocks[owner[a]].lastUsed = this->Heap()->frame;
        } else {
            // Taken before EndFrame, which judges ages by the old counter and then advances it.
            const u32 frame = this->Heap()->frame;
            // Retired allocations go first, because their bytes must be off live before the
            // recycling limits are tested.
            for (Alloc* a : retired) {
                if (Block* b = owner[a]) {
                    if (blocks[b].dedicated)
                        blocks.erase(b);
                    else
                        blocks[b].live -= a->length;
                }
                owner.erase(a);
            }
            retired.clear();
            std::set<Block*> gone;
            for (auto& [b, m] : blocks) {
                // The age is tested before the other rules, so an idle block is dropped rather
                // than reset or recycled.
                if (frame - m.lastUsed > 600) {
                    gone.insert(b);
                    ++idle;
                } else if (m.transient) {
                    m.used = m.live = 0;
                } else if (!m.dedicated && m.used > C::kSharedSize * 3 / 4 && m.live < C::kSharedSize / 4) {
                    gone.insert(b);  // its allocations lose the block, the block stays
                    ++recycled;
                    m.used = m.live = 0;
                }
            }
            for (auto& [a, b] : owner)
                if (gone.count(b))
                    b = nullptr;
            // The set holds recycled blocks as well, and those stay in the heap with zero counts.
            // Only the idle ones leave the model.
            for (Block* b : gone)
                if (frame - blocks[b].lastUsed > 600)
                    blocks.erase(b);
            this->EndFrame();
            // Skip ahead now and then so idle blocks age out.
            if (rng() % 4 == 0)
                this->Heap()->frame += 150;
        }
        check(step);
        // A failed ASSERT inside check returns only from the lambda, so the loop has to look for
        // failures itself.
        if (this->HasFailure())
            return;
    }
    EXPECT_GT(recycled, 0u);
    EXPECT_GT(idle, 0u);
}

}  // namespace
