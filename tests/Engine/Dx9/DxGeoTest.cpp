/*
 * Checks how both back ends turn geosets and dynamic geometry into vertex and index buffers: what
 * is cached, which format is chosen, who does the skinning and how triangles are sorted. A test
 * describes a geoset with Geoset, which fills the fake engine's maps, and then calls Upload. The
 * back end fetches the data through the callback table that SetUp filled, and those callbacks
 * reach the fake through g_engine. The test then compares the returned allocations, the device's
 * cache entries and the fake's call counts. Every test runs once per back end, with expected
 * values that differ where the two do.
 */
#include <fstream>
#include <map>
#include <sstream>

#include "Engine/Dx8/DxGeo.h"
#include "tests/Engine/Dx9/DxBufferFixture.h"

namespace {

// The engine side of the callbacks: geosets, vertex blocks and one dynamic
// geometry held by the test.
struct FakeEngine {
    // The vertex count here is what the geoset claims. It is kept apart from the block's own count
    // so that a test can make the two disagree.
    struct Geoset {
        std::vector<u16> indices;
        u32 vertexCount = 0;
    };
    struct Block {
        std::vector<u8> bytes;
        u32 count = 0, format = 0;
    };
    std::map<u32, Geoset> geosets;
    std::map<u32, Block> blocks;
    std::vector<std::tuple<u32, u32, u32>> marks;
    // The tests read two of these: 14 counts vertices drawn from device-skinned or unskinned
    // blocks, cached ones included, and 15 counts vertices skinned in software.
    u32 counters[32] = {};
    u32 converts = 0, geosetReads = 0;
    GrMatrix palette[32];
    float planes[32][4];
    // Dynamic geometry.
    u32 dynFormat = 0x101, dynVertices = 0, dynIndices = 0;
    // Starts as a non-null value, so that finding null later proves the callback ran and was
    // handed no index buffer.
    const void* dynIndexPointer = reinterpret_cast<const void*>(1);
    u32 dynCalls = 0;
    std::vector<std::string> log;

    // The matrices get a unit diagonal and zeros elsewhere, so posing a vertex leaves it in place
    // and the expected values can be worked out from the input.
    FakeEngine() {
        for (GrMatrix& m : palette) {
            std::memset(&m, 0, sizeof(m));
            m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
        }
        for (auto& p : planes)
            p[0] = 0, p[1] = 0, p[2] = 1, p[3] = 0;  // depth = z
    }
};
// The callbacks are plain function pointers and carry no state, so they find the running test's
// engine here. It is valid from SetUp until the end of TearDown.
FakeEngine* g_engine = nullptr;

// Counts its calls, which is how a test tells a cache hit from a fresh read. An id that was not
// set up makes at() throw, and an empty index list is given as null.
void CbGeosetIndices(u32 id, u32* indexCount, const u16** indices, u32* vertexCount) {
    ++g_engine->geosetReads;
    FakeEngine::Geoset& g = g_engine->geosets.at(id);
    *indexCount = u32(g.indices.size());
    *indices = g.indices.empty() ? nullptr : g.indices.data();
    *vertexCount = g.vertexCount;
}
// The pointer goes straight into the block's own storage, so it holds only until that block's
// bytes are assigned again.
void CbGeosetVertices(u32 id, u32* count, const void** bytes, u32* format) {
    FakeEngine::Block& b = g_engine->blocks.at(id);
    *count = b.count;
    *bytes = b.bytes.data();
    *format = b.format;
}
void CbMarkUsed(u32 device, u32 type, u32 id) {
    g_engine->marks.emplace_back(device, type, id);
}
void CbCounter(u32 index, u32 amount) {
    g_engine->counters[index] += amount;
}
// Runs the real conversion and counts it, so a test can check both the result and whether the
// vertices were converted at all.
void CbConvert(void* dst, GrVertexFormat dstFormat, const void* src, GrVertexFormat srcFormat, u32 count,
               const GrMatrix* palette) {
    ++g_engine->converts;
    ConvertFvfSimple(dst, dstFormat, src, srcFormat, count, palette);
}
void CbDepthPlanes(u32, u32, u32, const float (**out)[4]) {
    *out = g_engine->planes;
}
void CbPartMatrices(u32, u32, const GrMatrix** out) {
    *out = g_engine->palette;
}
u32 CbDynFormat(u32) {
    return g_engine->dynFormat;
}
u32 CbDynVertexCount(u32) {
    return g_engine->dynVertices;
}
u32 CbDynIndexCount(u32) {
    return g_engine->dynIndices;
}
// Plays the engine's writer: checks that the sizes it is asked for agree with the counts given
// earlier, then fills the vertices with a fixed byte and the indices with 0, 1, 2 and so on. With
// an index count of 0 the index pointer may be null, as the loop does not touch it.
void CbDynOutput(u32 vertexCount, void* vertices, u32 format, u32 indexCount, u16* indices, u32, u32,
                 const GrMatrix* matrices, u32* pretransformed, u32) {
    ++g_engine->dynCalls;
    EXPECT_EQ(vertexCount, g_engine->dynVertices);
    EXPECT_EQ(format, g_engine->dynFormat);
    EXPECT_EQ(indexCount, g_engine->dynIndices);
    EXPECT_EQ(matrices, g_engine->palette);
    g_engine->dynIndexPointer = indices;
    std::memset(vertices, 0x5A, size_t(vertexCount) * GrVertexFormatSize(format));
    for (u32 i = 0; i < indexCount; ++i)
        indices[i] = u16(i);
    *pretransformed = 1;
}
// Narrows the text one unit at a time, which is enough for ASCII messages, and puts the level in
// front, as in "2 Exception...".
void CaptureLog(u32 level, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p)
        s += char(*p);
    g_engine->log.push_back(std::to_string(level) + " " + s);
}

template <class T>
class DxGeoTest : public DxBufferTest<T> {
protected:
    // The base goes first because it prepares the device and state used here. The callback table
    // is saved before any slot is replaced, so TearDown can put it back whole.
    void SetUp() override {
        DxBufferTest<T>::SetUp();
        GrFvfStartup();
        engine_ = FakeEngine{};
        g_engine = &engine_;
        GrDdiCallbacks& cb = DxS<T>().callbacks;
        saved_ = cb;
        auto set = [&](u32 slot, auto fn) { cb.slot[slot] = reinterpret_cast<GrDdiProc>(fn); };
        set(GR_CB_GEOSET_INDICES, &CbGeosetIndices);
        set(GR_CB_GEOSET_VERTICES, &CbGeosetVertices);
        set(GR_CB_MARK_USED, &CbMarkUsed);
        set(GR_CB_PERF_ADD_COUNTER, &CbCounter);
        set(GR_CB_CONVERT_SIMPLE, &CbConvert);
        set(GR_CB_COMPUTE_DEPTHS, &GrVertexComputeDepths);
        set(DX_CB_DEPTH_PLANES, &CbDepthPlanes);
        set(DX_CB_PART_MATRICES, &CbPartMatrices);
        set(GR_CB_DYN_FORMAT, &CbDynFormat);
        set(GR_CB_DYN_VERTEX_COUNT, &CbDynVertexCount);
        set(GR_CB_DYN_INDEX_COUNT, &CbDynIndexCount);
        set(GR_CB_DYN_OUTPUT, &CbDynOutput);
        // The report of a failed vertex output is made once and then remembered, so it is
        // forgotten here to let each test see its own.
        DxBufferForgetException<T>();
        LogAddListener(&CaptureLog);
        // A number other than 0, so that the marks show the device's real index being passed on.
        this->dev_->index = 3;
        // A device that can skin with 14 matrices.
        if constexpr (T::kDx9)
            this->dev_->vsMatrixCount = 14;
        else
            this->dev_->adapter.capsFlags = DX_CAPS_OLDER_HW_TNL;
    }
    void TearDown() override {
        LogRemoveListener(&CaptureLog);
        DxS<T>().callbacks = saved_;
        DxBufferTest<T>::TearDown();
        g_engine = nullptr;
    }

    // A geoset and its vertex block: positions with z = depth, and with
    // matrix indices when given.
    void Geoset(u32 id, const std::vector<float>& depths, const std::vector<u16>& indices,
                const std::vector<u32>& matrix = {}) {
        // A vertex is 20 bytes in format 0x101 and 24 in 0x103, where the matrix index sits at
        // byte 12, right after the position. Bytes not written stay zero. The geoset's claimed
        // count starts equal to the block's.
        FakeEngine::Block& b = engine_.blocks[id];
        b.format = matrix.empty() ? 0x101 : 0x103;
        b.count = u32(depths.size());
        const u32 stride = GrVertexFormatSize(b.format);
        b.bytes.assign(size_t(stride) * b.count, 0);
        for (u32 i = 0; i < b.count; ++i) {
            u8* v = &b.bytes[size_t(i) * stride];
            const float pos[3] = {float(i), 0, depths[i]};
            std::memcpy(v, pos, 12);
            if (!matrix.empty())
                std::memcpy(v + 12, &matrix[i], 4);
        }
        engine_.geosets[id] = {indices, b.count};
    }
    // One id serves as both geometry and vertex block. The model, part and view numbers all
    // differ, so mixed-up arguments would be noticeable.
    GrDdiCmdDraw Draw(u32 id, u32 drawFlags = 0) {
        GrDdiCmdDraw d{};
        d.h.opcode = GR_DDI_BATCH_DRAW_STATIC;
        d.h.size = sizeof(d);
        d.modelId = 7;
        d.partIndex = 1;
        d.geometryId = id;
        d.vertexBlockId = id;
        d.viewId = 2;
        d.drawFlags = drawFlags;
        return d;
    }
    DxUpload<T> Upload(u32 id, u32 drawFlags = 0, u32 programFlags = 0) {
        const GrDdiCmdDraw d = Draw(id, drawFlags);
        return DxBufferUploadGeoset<T>(this->dev_, programFlags, &d);
    }
    // Copies an allocation's indices out of the buffer's memory, starting at its offset, since
    // several allocations may share one buffer.
    std::vector<u16> Read(DxBufferAllocT<T>* a) {
        const u8* p = this->Core() ? a->Owner()->Buffer()->Bytes().data() + a->offset : nullptr;
        std::vector<u16> out(a->bytes / 2);
        std::memcpy(out.data(), p, a->bytes);
        return out;
    }

    FakeEngine engine_;
    GrDdiCallbacks saved_{};
};

TYPED_TEST_SUITE(DxGeoTest, DxBackEnds, DxTestNames);

TYPED_TEST(DxGeoTest, UploadOnceThenDrawFromTheCache) {
    this->Geoset(9, {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3});
    auto first = this->Upload(9);
    ASSERT_TRUE(first.vertices && first.indices);
    EXPECT_EQ(first.vertexCount, 4u);
    EXPECT_EQ(first.code, 0x102u);
    EXPECT_EQ(first.pretransformed, 0u);
    EXPECT_EQ(this->engine_.counters[14], 4u);
    // Device 3 marks type 5, the vertex block, before type 4, the geoset.
    EXPECT_EQ(this->engine_.marks, (std::vector<std::tuple<u32, u32, u32>>{{3, 5, 9}, {3, 4, 9}}));
    EXPECT_EQ(this->Read(first.indices), (std::vector<u16>{0, 1, 2, 2, 1, 3}));

    PlatGfxLogClear();
    auto again = this->Upload(9);
    EXPECT_EQ(again.vertices, first.vertices);
    EXPECT_EQ(again.indices, first.indices);
    EXPECT_EQ(again.vertexCount, 4u);
    EXPECT_EQ(this->engine_.converts, 1u);
    EXPECT_EQ(this->engine_.geosetReads, 1u);
    // No lock since the log was cleared means that nothing was written for the second draw, though
    // its vertices are still counted.
    EXPECT_EQ(this->LockFlags().size(), 0u);
    EXPECT_EQ(this->engine_.counters[14], 8u);

    // Indices whose block was recycled come again; the vertices stay.
    DxRingLeave(&first.indices->ring);
    auto third = this->Upload(9);
    EXPECT_EQ(third.vertices, first.vertices);
    EXPECT_NE(third.indices, nullptr);
    EXPECT_EQ(this->engine_.converts, 1u);
    EXPECT_EQ(this->engine_.geosetReads, 2u);
    // The one lock is for the indices. The vertex block is cached separately and survives the
    // loss.
    EXPECT_EQ(this->LockFlags().size(), 1u);
    EXPECT_EQ(this->Read(third.indices), (std::vector<u16>{0, 1, 2, 2, 1, 3}));
}

// Each row gives the program flags, the source format and the format expected from each back end.
// Flag 0x80000 turns 0x101 into 0x105 but leaves the coloured 0x109 alone, while 0x100000 adds the
// normal bit there too and gives 0x10d. The last row has no flags: the newer back end keeps bit
// 0x40, and the older one, whose codes have no place for it, drops to 0x101.
TYPED_TEST(DxGeoTest, DestinationFormatRules) {
    struct Case {
        u32 programFlags;
        GrVertexFormat src, dst9, dst8;
    } cases[] = {
        {0x80000, 0x101, 0x105, 0x105},   // normals unless coloured
        {0x80000, 0x109, 0x109, 0x109},
        {0x100000, 0x109, 0x10d, 0x10d},
        {0x200000, 0x105, 0x141, 0x105},  // packed frame on the newer back end only
        {0x200000, 0x135, 0x141, 0x105},
        {0x200000, 0x115, 0x141, 0x105},
        {0, 0x171 & ~0x30, 0x141, 0x101},
    };
    // Every row takes a new id, because a cached block would answer with the format of an earlier
    // row.
    u32 id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        FakeEngine::Block& b = this->engine_.blocks[id];
        b.format = c.src;
        b.count = 3;
        b.bytes.assign(size_t(GrVertexFormatSize(c.src)) * 3, 0);
        this->engine_.geosets[id] = {{0, 1, 2}, 3};
        auto up = this->Upload(id, 0, c.programFlags);
        const GrVertexFormat want = TypeParam::kDx9 ? c.dst9 : c.dst8;
        u32 code = 0, stride = 0;
        DxGeoCodeAndStride<TypeParam>(want, &code, &stride);
        EXPECT_EQ(up.code, code);
        EXPECT_EQ(up.vertices->stride, stride);
        ++id;
    }
}

// Whether the device skins: the largest matrix index of the block against
// what the device can hold.
TYPED_TEST(DxGeoTest, SkinningDecision) {
    // With the caps set, the older back end takes a largest index of 6 but not 7. The newer one
    // has 14 matrices, so 13 is the last index that fits and 14 goes to software.
    struct Case {
        std::vector<u32> matrix;
        u32 compat;  // in the newer numbering
        u32 caps;    // older back end
        bool software8, software9;
    } cases[] = {
        {{0, 6}, 0, DX_CAPS_OLDER_HW_TNL, false, false},
        {{0, 7}, 0, DX_CAPS_OLDER_HW_TNL, true, false},
        {{0, 13}, 0, DX_CAPS_OLDER_HW_TNL, true, false},
        {{0, 14}, 0, DX_CAPS_OLDER_HW_TNL, true, true},
        {{14, 0}, 0, DX_CAPS_OLDER_HW_TNL, true, true},  // the largest is not the last
        {{0, 1}, DX_COMPAT_NO_SKINNING, DX_CAPS_OLDER_HW_TNL, true, true},
        {{0, 1}, 0, 0, true, false},
    };
    u32 id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        this->dev_->adapter.compatFlags = TypeParam::Compat(c.compat);
        if constexpr (!TypeParam::kDx9)
            this->dev_->adapter.capsFlags = c.caps;
        this->Geoset(id, {1, 2}, {0, 1, 1}, c.matrix);
        // The counters run on through all rows, so each row compares the difference.
        const u32 before15 = this->engine_.counters[15], before14 = this->engine_.counters[14];
        auto up = this->Upload(id);
        const bool software = TypeParam::kDx9 ? c.software9 : c.software8;
        ASSERT_NE(up.vertices, nullptr);
        EXPECT_EQ(up.pretransformed, software ? 1u : 0u);
        EXPECT_EQ(up.vertices->Owner()->transient, software ? 1u : 0u);
        // Vertices skinned in software are already posed by the current matrices, so they go to a
        // transient buffer and leave no cache entry.
        EXPECT_EQ(this->dev_->geo.blocks[id].vertices, software ? nullptr : up.vertices);
        EXPECT_EQ(this->engine_.counters[15] - before15, software ? 2u : 0u);
        EXPECT_EQ(this->engine_.counters[14] - before14, software ? 0u : 2u);
        EXPECT_EQ(up.blending, !TypeParam::kDx9 && !software ? 1u : 0u);
        if (!software) {
            // Both codes stand for format 0x103 and differ only in the flag for the blend index
            // type.
            EXPECT_EQ(up.code, TypeParam::kDx9 ? 0x8106u : 0x1106u);
        }
        ++id;
    }
    // A cached entry with blending reports it again.
    if constexpr (!TypeParam::kDx9) {
        // The last row left the caps at 0, under which a new upload would be skinned in software.
        // Id 40 still reports blending, because the answer comes from its cache entry.
        auto again = this->Upload(40);
        EXPECT_EQ(again.blending, 1u);
    }
}

TYPED_TEST(DxGeoTest, SoftwareSkinningReadsNoMoreThanTheBlockHolds) {
    // The geoset claims more vertices than its block has.
    this->Geoset(5, {1, 2}, {0, 1, 1}, {0, 20});
    // Matrix index 20 is beyond both back ends, which forces the software path, and the claim of
    // 50 vertices then exceeds the 2 in the block.
    this->engine_.geosets[5].vertexCount = 50;
    for (int i = 0; i < 2; ++i) {
        auto up = this->Upload(5);
        ASSERT_NE(up.vertices, nullptr);
        EXPECT_EQ(up.pretransformed, 1u);
        EXPECT_EQ(this->dev_->geo.blocks[5].vertices, nullptr);
    }
    EXPECT_EQ(this->engine_.converts, 0u);
    // Two uploads give one message. Its size is the output asked for: 50 vertices of 20 bytes, as
    // the matrix index is not part of the output.
    ASSERT_EQ(this->engine_.log.size(), 1u);
    EXPECT_EQ(this->engine_.log[0].rfind("2 Exception while outputting dynamic geoset vertices to 0x", 0), 0u)
        << this->engine_.log[0];
    EXPECT_NE(this->engine_.log[0].find(" size 1000."), std::string::npos) << this->engine_.log[0];
}

TYPED_TEST(DxGeoTest, ReleaseById) {
    // The index count is rounded up to whole triangles just past this number: 29128 * 3 = 87384 on
    // the newer back end and 87382 * 3 = 262146 on the older. Such a list gets a block of its own.
    const u32 big = TypeParam::kDx9 ? 87381 : 262144;
    std::vector<u16> indices(size_t(big / 3 + 1) * 3, 0);
    this->Geoset(3, {0}, indices);
    auto up = this->Upload(3);
    auto* block = up.indices->Owner();
    ASSERT_EQ(block->size, up.indices->bytes);  // dedicated
    DxBufferReleaseGeoset<TypeParam>(this->dev_, 3);
    DxBufferReleaseGeoset<TypeParam>(this->dev_, 1000);  // beyond the cache: nothing
    EXPECT_EQ(this->dev_->geo.geosets[3].indices, nullptr);
    // The cache entry goes at once, but the allocation keeps its block until the frame ends.
    EXPECT_EQ(up.indices->Owner(), block);
    this->EndFrame();
    EXPECT_TRUE(this->Heap()->indexDedicated.IsEmpty());
    DxBufferReleaseVertexBlock<TypeParam>(this->dev_, 3);
    EXPECT_EQ(this->dev_->geo.blocks[3].vertices, nullptr);

    // Through opcode 28.
    auto again = this->Upload(3);
    ASSERT_NE(this->dev_->geo.geosets[3].indices, nullptr);
    DxS<TypeParam>().release[4](this->dev_, 3);
    EXPECT_EQ(this->dev_->geo.geosets[3].indices, nullptr);
    (void)again;
}

TYPED_TEST(DxGeoTest, DynamicGeometry) {
    // The first upload has no indices, so the callback must get a null index pointer and the
    // result must hold no index allocation.
    this->engine_.dynVertices = 6;
    this->engine_.dynIndices = 0;
    GrDdiCmdDraw d = this->Draw(11);
    auto up = DxBufferUploadDynamic<TypeParam>(this->dev_, &d);
    ASSERT_NE(up.vertices, nullptr);
    EXPECT_EQ(up.indices, nullptr);
    EXPECT_EQ(this->engine_.dynIndexPointer, nullptr);
    EXPECT_EQ(up.pretransformed, 1u);
    EXPECT_EQ(up.vertexCount, 6u);
    EXPECT_TRUE(up.vertices->Owner()->transient);

    this->engine_.dynIndices = 9;
    auto withIndices = DxBufferUploadDynamic<TypeParam>(this->dev_, &d);
    ASSERT_NE(withIndices.indices, nullptr);
    EXPECT_EQ(this->Read(withIndices.indices), (std::vector<u16>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(this->engine_.dynCalls, 2u);
    // Both freed at the end of the frame.
    this->EndFrame();
    EXPECT_TRUE(this->Heap()->allocs.IsEmpty());
}

TYPED_TEST(DxGeoTest, SortEdgeCases) {
    // Equal sums keep ascending index order; the farthest sum goes first.
    this->Geoset(1, {0, 3, 1, 2, 5}, {2, 3, 0, 0, 1, 2, 1, 4, 0, 0, 2, 3});
    auto up = this->Upload(1, DX_SORT_SUM);
    // Sums: (2,3,0)=3, (0,1,2)=4, (1,4,0)=8, (0,2,3)=3.
    EXPECT_EQ(this->Read(up.indices), (std::vector<u16>{1, 4, 0, 0, 1, 2, 0, 2, 3, 2, 3, 0}));
    EXPECT_EQ(this->dev_->geo.geosets[1].indices, nullptr);  // sorted draws are not cached
    EXPECT_TRUE(up.indices->Owner()->transient);

    // One triangle: untouched, no depths asked for.
    this->Geoset(2, {0, 1, 2}, {2, 1, 0});
    auto one = this->Upload(2, DX_SORT_MAX);
    EXPECT_EQ(this->Read(one.indices), (std::vector<u16>{2, 1, 0}));

    std::vector<u16> idx = {0, 1, 2};
    // 0x2000 names no sort order, and with three vertices and three indices the call still stops
    // on it.
    EXPECT_DEATH(DxBufferSortTriangles<TypeParam>(2, 0, 0, 0, 0x2000, 3, 3, idx.data()), "sort bit");
}

// The sort against an independent script over seeded geosets with many ties.
TYPED_TEST(DxGeoTest, SortMatchesTheOracle) {
    std::ifstream in(DX_TRI_SORT);
    ASSERT_TRUE(in.good());
    std::string line;
    u32 n = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        u32 flags = 0;
        ls >> flags;
        std::vector<float> depths;
        std::vector<u16> tris, want;
        std::string tok;
        int part = 0;
        while (ls >> tok) {
            if (tok == "|") {
                ++part;
                continue;
            }
            if (part == 0)
                depths.push_back(std::stof(tok));
            else
                (part == 1 ? tris : want).push_back(u16(std::stoul(tok)));
        }
        SCOPED_TRACE(n);
        this->Geoset(100 + n, depths, tris);
        // A reference, so the sort works in place on the engine's own list, which is then
        // compared.
        std::vector<u16>& own = this->engine_.geosets[100 + n].indices;
        DxBufferSortTriangles<TypeParam>(100 + n, 2, 7, 1, flags, u32(depths.size()), u32(own.size()), own.data());
        EXPECT_EQ(own, want);
        ++n;
    }
    // Guards against a file that was cut short, which would otherwise pass with fewer cases.
    EXPECT_EQ(n, 60u);
}

}  // namespace
