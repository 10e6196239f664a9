/*
 * Runs command buffers through the entry of each back end with scripted handlers behind it. A test
 * sets the answer for each opcode, builds records with DxRecords, passes them to DxRun and
 * compares the returned result with the calls that were logged. Together they pin down which
 * result leaves the entry, when device records and the owning thread come and go, how batches are
 * stepped over, and which guards skip a handler. The back ends differ on purpose in places, hence
 * the kDx9 branches.
 */
#include <thread>

#include "tests/Engine/Dx9/DxTestUtil.h"

namespace {

template <class T>
using DxEntryTest = DxBackEndTest<T>;
TYPED_TEST_SUITE(DxEntryTest, DxBackEnds, DxTestNames);

TYPED_TEST(DxEntryTest, OnlyTheLastRecordsResultLeavesAndLossIsHidden) {
    using T = TypeParam;
    ASSERT_EQ(this->Create(0), 0u);
    DxScript& s = DxScripted();
    s.answer[0] = 7;
    s.answer[1] = 0;
    EXPECT_EQ(DxRun<T>(0, DxRecords().Op(0).Op(1)), 0u);
    EXPECT_EQ(DxRun<T>(0, DxRecords().Op(1).Op(0)), 7u);
    // A hidden result is replaced by 0. It doesn't fall back to the 7 that the record before it
    // gave.
    for (u32 hidden : {2u, 3u}) {
        s.answer[13] = hidden;
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(0).Op(13)), 0u) << hidden;
    }
    EXPECT_EQ(DxRun<T>(0, DxRecords()), 0u);
    EXPECT_EQ(s.calls, (std::vector<u32>{0, 1, 1, 0, 0, 13, 0, 13}));
}

TYPED_TEST(DxEntryTest, CreationCopiesTheCallbacksAndKeepsAFailedRecord) {
    using T = TypeParam;
    GrDdiCallbacks table{};
    // Each slot gets a different value, so the comparison below also finds slots that were
    // swapped. The values are never called.
    for (u32 i = 0; i < GR_DDI_CALLBACK_COUNT; ++i)
        table.slot[i] = reinterpret_cast<GrDdiProc>(uintptr_t(0x1000 + i));
    GrDdiCmdCreate c{};
    c.callbacks = &table;
    DxScripted().createAnswer = 4;
    EXPECT_EQ(DxRun<T>(3, DxRecords().Add(c, GR_DDI_CREATE_DEVICE)), 4u);
    EXPECT_EQ(std::memcmp(&DxS<T>().callbacks, &table, sizeof(table)), 0);
    // A failed creation still leaves its record in slot 3, since the engine destroys it later. The
    // table grew to four slots to reach that index.
    ASSERT_NE(this->Dev(3), nullptr);
    EXPECT_EQ(this->Dev(3)->index, 3u);
    EXPECT_EQ(DxS<T>().table.Count(), 4u);
    // The engine destroys the failed record.
    EXPECT_EQ(this->Destroy(3), 0u);
    EXPECT_EQ(DxScripted().destroyed, 1u);
    EXPECT_EQ(DxS<T>().table.Count(), 0u);
}

TYPED_TEST(DxEntryTest, TrailingSlotsGoAndTheOwnerIsForgotten) {
    using T = TypeParam;
    DxState<T>& s = DxS<T>();
    u32 flags = 0;
    // A query on an index without a record must leave neither a slot nor an owner behind.
    EXPECT_EQ(DxRun<T>(5, [] {
                  GrDdiCmdAdapterInfo c{};
                  return DxRecords().Add(c, GR_DDI_ADAPTER_INFO);
              }()),
              0u);
    EXPECT_EQ(s.table.Count(), 0u);
    EXPECT_EQ(s.owner, 0u);
    (void)flags;

    ASSERT_EQ(this->Create(1), 0u);
    ASSERT_EQ(this->Create(2), 0u);
    EXPECT_NE(s.owner, 0u);
    // Slot 1 becomes a hole because slot 2 is still in use. Destroying 2 then trims the whole
    // empty tail and forgets the owner.
    this->Destroy(1);
    ASSERT_EQ(s.table.Count(), 3u);
    EXPECT_EQ(s.table[1], nullptr);
    EXPECT_NE(s.table[2], nullptr);
    this->Destroy(2);
    EXPECT_EQ(s.table.Count(), 0u);
    EXPECT_EQ(s.owner, 0u);

    // The next caller, from any thread, becomes the owner.
    u32 result = 99;
    // This would die as a second thread if the owner had been kept. The result is read only after
    // the join.
    std::thread other([&] {
        result = TestFixture::Create(0);
        TestFixture::Destroy(0);
    });
    other.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(s.table.Count(), 0u);
    EXPECT_EQ(s.owner, 0u);
}

TYPED_TEST(DxEntryTest, ASecondThreadIsFatal) {
    using T = TypeParam;
    ASSERT_EQ(this->Create(0), 0u);
    // Create made the test's thread the owner, so a run from another thread has to stop the
    // process while the record exists.
    EXPECT_DEATH(std::thread([] { DxRun<T>(0, DxRecords().Op(0)); }).join(), "second thread");
}

TYPED_TEST(DxEntryTest, BatchesAdvanceByTheirLength) {
    using T = TypeParam;
    ASSERT_EQ(this->Create(0), 0u);
    // A batch holding a program, a material and a draw record, then a clear.
    DxRecords r;
    GrDdiCmdBatch b{};
    // The length spans the batch header and the three records nested in it. The entry must step
    // over all of them at once: dispatched on their own they are fatal outside a batch, and they
    // would show up in the calls.
    b.length = sizeof(GrDdiCmdBatch) + sizeof(GrDdiCmdBatchProgram) + sizeof(GrDdiCmdBatchTextureSet) +
               sizeof(GrDdiCmdDraw);
    r.Add(b, GR_DDI_BATCH)
        .Add(GrDdiCmdBatchProgram{}, GR_DDI_BATCH_PROGRAM)
        .Add(GrDdiCmdBatchTextureSet{}, GR_DDI_BATCH_TEXTURE_SET)
        .Add(GrDdiCmdDraw{}, GR_DDI_BATCH_DRAW_STATIC)
        .Op(0);
    DxScripted().answer[21] = 7;
    EXPECT_EQ(DxRun<T>(0, r), 0u);
    EXPECT_EQ(DxScripted().calls, (std::vector<u32>{21, 0}));
}

TYPED_TEST(DxEntryTest, BrokenRecordsAreFatal) {
    using T = TypeParam;
    ASSERT_EQ(this->Create(0), 0u);
    DxRecords small;
    small.Op(0);
    // Overwrites the low byte of the record's size field.
    small.bytes[0] = 4;  // size below the header
    EXPECT_DEATH(DxRun<T>(0, small), "size below 8");
    DxRecords zero;
    zero.Op(0);
    zero.bytes[0] = 0;
    EXPECT_DEATH(DxRun<T>(0, zero), "size below 8");
    DxRecords past;
    past.Op(0);
    past.bytes[0] = 64;
    EXPECT_DEATH(DxRun<T>(0, past), "beyond the buffer");
    GrDdiCmdBatch b{};
    // For a batch the check goes by this length and not by the record's own size, which is intact
    // here.
    b.length = 64;
    EXPECT_DEATH(DxRun<T>(0, DxRecords().Add(b, GR_DDI_BATCH)), "beyond the buffer");
    b.length = 0;
    EXPECT_DEATH(DxRun<T>(0, DxRecords().Add(b, GR_DDI_BATCH)), "below its header");
    for (u32 op : {22u, 23u, 24u})
        EXPECT_DEATH(DxRun<T>(0, DxRecords().Op(op)), "outside of draw batch");
    // A handler slot left empty.
    DxSetHandler<T>(GR_DDI_PERF_GRAPH_SAMPLE, nullptr);
    EXPECT_DEATH(DxRun<T>(0, DxRecords().Op(GR_DDI_PERF_GRAPH_SAMPLE)), "not built");
}

TYPED_TEST(DxEntryTest, UnknownOpcodes) {
    using T = TypeParam;
    ASSERT_EQ(this->Create(0), 0u);
    for (u32 op : {19u, 25u, 31u, 35u, 1000u}) {
        // Dx9 reports an unknown opcode with result 9 and carries on, while Dx8 treats it as
        // fatal.
        if constexpr (T::kDx9) {
            EXPECT_EQ(DxRun<T>(0, DxRecords().Op(op)), 9u) << op;
        } else {
            EXPECT_DEATH(DxRun<T>(0, DxRecords().Op(op)), "unknown command");
        }
    }
}

TYPED_TEST(DxEntryTest, GuardsOfLostAndBrokenDevices) {
    using T = TypeParam;
    DxScript& s = DxScripted();
    // With 7 as the answer everywhere, another result shows that a guard stepped in or that the
    // entry replaced the answer.
    for (u32 op = 0; op < GR_DDI_OPCODE_COUNT; ++op)
        s.answer[op] = 7;
    if constexpr (T::kDx9) {
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(GR_DDI_MATERIAL_SUPPORTED)), 4u);  // no record
    }
    ASSERT_EQ(this->Create(0), 0u);
    auto* dev = this->Dev(0);
    GrDdiCmdTextureRegion region{};
    region.textureId = 77;
    GrDdiCmdBatch batch{};
    batch.length = sizeof(batch);

    if constexpr (T::kDx9) {
        // No graphics device: 32 answers 4 without running.
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(GR_DDI_MATERIAL_SUPPORTED)), 4u);
        // The guard only compares the pointer with null and the scripted handlers don't use it, so
        // a dummy value is enough.
        dev->device = reinterpret_cast<PlatGfx9Device*>(uintptr_t(1));
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(GR_DDI_MATERIAL_SUPPORTED)), 7u);
        dev->lost = 1;
        // Lost is 2 from the dispatcher, hidden as 0 by the entry.
        DxRecords one;
        one.Op(GR_DDI_MATERIAL_SUPPORTED);
        u32 advance = 0;
        // The dispatcher reports the record's 8 bytes even when a guard refuses it, so the entry
        // can still move on.
        EXPECT_EQ(Dx9DdiDispatch(0, dev, reinterpret_cast<const GrDdiHeader*>(one.Data()), one.Size(), &advance),
                  2u);
        EXPECT_EQ(advance, 8u);
        EXPECT_EQ(DxRun<T>(0, one), 0u);
        // 33 does nothing on a lost device; 34 releases the texture instead.
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(GR_DDI_WANTED_TEXTURES)), 0u);
        EXPECT_EQ(DxRun<T>(0, DxRecords().Add(region, GR_DDI_TEXTURE_REGION)), 0u);
        // Type 11 is how the release handler sees a texture; the handler of 34 itself isn't
        // called.
        EXPECT_EQ(s.released, (std::vector<std::pair<u32, u32>>{{11, 77}}));
        // Batches outside the scene still run; inside a lost scene they are skipped with 0.
        EXPECT_EQ(DxRun<T>(0, DxRecords().Add(batch, GR_DDI_BATCH)), 7u);  // no scene open: runs
        dev->sceneOpen = 1;
        // The skipped batch replaces the 7 of the record before it with 0. Dx8 differs here and
        // keeps the earlier result.
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(0).Add(batch, GR_DDI_BATCH)), 0u);
        dev->lost = 0;
        dev->internalError = 1;
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(0).Add(batch, GR_DDI_BATCH)), 0u);
        dev->internalError = 0;
        // With both flags clear the two handlers do run, as the calls below show, yet the 7 of the
        // last one doesn't leave the entry.
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(GR_DDI_WANTED_TEXTURES).Add(region, GR_DDI_TEXTURE_REGION)), 0u);
        dev->sceneOpen = 0;
        // The dummy pointer must be gone before anything after the test could follow it.
        dev->device = nullptr;
        EXPECT_EQ(s.calls, (std::vector<u32>{32, 21, 0, 0, 33, 34}));
    } else {
        // A skipped record keeps the result before it.
        dev->internalError = 1;
        // A value other than 7 tells the kept result of the first record from an answer of the
        // second.
        s.answer[0] = 6;
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(0).Add(batch, GR_DDI_BATCH)), 6u);
        dev->internalError = 0;
        dev->lost = 1;
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(0).Add(region, GR_DDI_TEXTURE_REGION)), 6u);
        // Opcode 33 isn't skipped on a lost Dx8 device: its handler is in the calls below, but the
        // result is 0.
        EXPECT_EQ(DxRun<T>(0, DxRecords().Op(0).Op(GR_DDI_WANTED_TEXTURES)), 0u);
        dev->lost = 0;
        EXPECT_EQ(DxRun<T>(0, DxRecords().Add(region, GR_DDI_TEXTURE_REGION)), 7u);
        EXPECT_EQ(s.calls, (std::vector<u32>{0, 0, 0, 33, 34}));
        EXPECT_TRUE(s.released.empty());
    }
}

TYPED_TEST(DxEntryTest, ReleaseGoesByType) {
    using T = TypeParam;
    ASSERT_EQ(this->Create(0), 0u);
    auto release = [](u32 type, u32 id) {
        GrDdiCmdReleaseId c{};
        c.type = type;
        c.id = id;
        return DxRun<T>(0, DxRecords().Add(c, GR_DDI_RELEASE_ID));
    };
    std::vector<std::pair<u32, u32>> expected;
    for (u32 type = 0; type < 14; ++type) {
        // Types 9 and 10 exist only for Dx8. The id differs for each type, so a mixed-up pair
        // would show in the list.
        bool known = type == 4 || type == 5 || type == 7 || type == 8 || type == 11 ||
                     (!T::kDx9 && (type == 9 || type == 10));
        if (known) {
            EXPECT_EQ(release(type, 100 + type), 0u);
            expected.push_back({type, 100 + type});
        } else {
            // The fatal call happens in a child process, so it adds nothing to the released list
            // compared below.
            EXPECT_DEATH(release(type, 1), "unknown id type");
        }
    }
    EXPECT_EQ(DxScripted().released, expected);
}

}  // namespace
