/*
 * Checks geometry sets and dynamic sets through their creation calls, their object methods and the
 * callbacks a back end uses to read them. The fixture starts the modules, and most tests hand it
 * their handles so that these are closed before the base teardown. Tests that need a device look
 * at the opcodes it recorded, or call its registered callbacks with an object's id, as a draw
 * would. Expected values are mostly worked out from small vertex patterns in which a value reveals
 * the vertex it came from. The last test covers misuse that must end the process.
 */
#include <cstring>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

class GrGeosetTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrTransTestReset();
        GrViewStartup();
        GrFvfStartup();
        GrGeosetStartup();
    }
    // Handles are closed first, while the state behind them is still up; the base teardown and the
    // transform reset follow.
    void TearDown() override {
        for (HandleRecord* h : m_geo)
            HandleClose(h);
        m_geo.clear();
        GrTest::TearDown();
        GrTransTestReset();
    }
    // Passes the duty to close a handle to the fixture and returns it, so a creation call can be
    // wrapped in place. A handle that the test closes itself must not be kept, or it would be
    // closed twice.
    HandleRecord* Keep(HandleRecord* h) {
        m_geo.push_back(h);
        return h;
    }
    std::vector<HandleRecord*> m_geo;
};
using GrGeosetDeathTest = GrGeosetTest;

// Format 0x3: position and matrix index (16 bytes); `ranges` vertices per range.
std::vector<u8> RangedVertices(std::vector<u32> ranges) {
    std::vector<u8> v;
    // x runs on across ranges, so vertex n in range r sits at (n, r, 2n). With ranges of 10,
    // vertex 14 is (14, 1, 28), which lets bounds be worked out by hand.
    float x = 0;
    for (u32 r = 0; r < ranges.size(); ++r)
        for (u32 i = 0; i < ranges[r]; ++i) {
            float p[3] = {x, float(r), x * 2};
            x += 1;
            u8 rec[16];
            std::memcpy(rec, p, 12);
            // The range number goes into the last four bytes as the vertex's matrix index; it is
            // what ties a vertex to its range.
            std::memcpy(rec + 12, &r, 4);
            v.insert(v.end(), rec, rec + 16);
        }
    return v;
}

TEST_F(GrGeosetTest, CreationAndRanges) {
    // Null arrays are accepted when the counts are zero, and the set still has one range, holding
    // no vertices.
    GrGeoset* empty = GrGeosetFromHandle(Keep(GrGeosetCreate(0, 0x1, nullptr, 0, nullptr, 0)));
    EXPECT_EQ(GrGeosetGetRangeCount(empty), 1u);
    EXPECT_EQ(empty->rangeVertexCounts[0], 0u);
    EXPECT_EQ(GrGeosetGetMatrixCount(empty), 1u);  // palette {0}

    auto v = RangedVertices({10, 10, 10});
    std::vector<u16> idx = {0, 1, 2, 10, 11, 12, 20, 21, 22};
    // The palette is split by the counts: range 0 takes {3}, range 1 takes {0, 5} and range 2
    // takes {1}. The counts must add up to the palette's length, here 4. The matrix count is the
    // highest entry plus one, so 5 gives 6.
    u32 counts[3] = {1, 2, 1}, pal[4] = {3, 0, 5, 1};
    HGrGeoset h = Keep(GrGeosetCreateEx(30, 0x3, v.data(), 9, idx.data(), 3, counts, 4, pal, 0));
    GrGeoset* g = GrGeosetFromHandle(h);
    EXPECT_EQ(g->rangeVertexCounts[1], 10u);
    EXPECT_EQ(GrGeosetGetMatrixCount(g), 6u);
    const u32 *rc, *pp;
    GrGeosetGetPalette(g, &rc, &pp);
    EXPECT_EQ(rc[1], 2u);
    EXPECT_EQ(pp[2], 5u);
    GrBound b[3];
    // Range 1 holds vertices 10 to 19, so its x centre is (10 + 19) / 2 = 14.5. In range 2, z runs
    // from 40 to 58, a half extent of 9.
    ASSERT_EQ(GrGeosetComputeRangeBounds(g, b), 3u);
    EXPECT_EQ(b[1].center[0], 14.5f);
    EXPECT_EQ(b[1].center[1], 1.0f);
    EXPECT_EQ(b[2].half[2], 9.0f);

    // Recount after new indices: 15 keeps two ranges, 20 three, 10 two.
    HGrDevice d = Create();
    // The ranges start at vertices 0, 10 and 20, and one whose start equals the new count still
    // counts, though it is empty. That is why 20 gives three and 0 gives one. Ending with 30 shows
    // that shrinking the count does not lose the later ranges.
    struct {
        u32 newCount, ranges;
    } cases[] = {{15, 2}, {20, 3}, {10, 2}, {0, 1}, {30, 3}};
    for (auto& c : cases) {
        // The id is marked as used on the device and the record cleared before each change, so the
        // single release found after the flush belongs to this pass.
        GrIdMarkUsed(Index(d), GR_ID_GEOSET, g->IdNumber());
        GrRec().Clear();
        GrGeosetSetIndices(h, 3, idx.data(), c.newCount, 0);
        EXPECT_EQ(GrGeosetGetRangeCount(g), c.ranges) << c.newCount;
        EXPECT_EQ(GrGeosetGetVertexCount(g), c.newCount);
        GrDeviceFlush(d);
        auto rel = GrRec().Opcode(GR_DDI_RELEASE_ID);
        ASSERT_EQ(rel.size(), 1u);
        EXPECT_EQ(rel[0].words[0], GR_ID_GEOSET);
        EXPECT_EQ(rel[0].words[1], g->IdNumber());
    }
    EXPECT_EQ(GrGeosetGetIndexCount(g), 3u);
}

TEST_F(GrGeosetTest, SharedSetKeepsTheBlockAlive) {
    float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    u16 idx[3] = {0, 1, 2};
    HGrGeoset src = GrGeosetCreate(3, 0x1, p, 3, idx, 0);
    u16 other[3] = {2, 1, 0};
    HGrGeoset shared = Keep(GrGeosetCreateShared(src, 3, other, 0));
    GrGeoset* g = GrGeosetFromHandle(shared);
    u32 blockId = GrGeosetGetVertexBlockId(g);
    // The source is closed before the block is looked up, so from here only the shared set can be
    // keeping the vertices alive. That is also why the source was not given to the fixture.
    HandleClose(src);
    auto* block = static_cast<GrGeosetVertexBlock*>(GrIdLookup(GR_ID_GEOSET_VERTICES, blockId));
    ASSERT_EQ(block, g->vertexBlock);
    EXPECT_EQ(0, std::memcmp(block->bytes.Ptr(), p, 36));
    // Only vertices are shared: the first index is 2 from the set's own list, not 0 from the
    // source's.
    EXPECT_EQ(g->indices[0], 2);
    // Adopted storage: the caller's heap blocks become the arrays.
    auto* vb = static_cast<float*>(MEMALLOC(36, 0));
    auto* ib = static_cast<u16*>(MEMALLOC(6, 0));
    std::memcpy(vb, p, 36);
    std::memcpy(ib, idx, 6);
    // The flags hand both blocks over, so the test does not free them. Equal pointers below prove
    // that nothing was copied.
    GrGeoset* own = GrGeosetFromHandle(Keep(GrGeosetCreate(
        3, 0x1, vb, 3, ib, GR_GEOSET_OWN_VERTICES | GR_GEOSET_OWN_INDICES)));
    EXPECT_EQ(own->vertexBlock->bytes.Ptr(), reinterpret_cast<u8*>(vb));
    EXPECT_EQ(own->indices.Ptr(), ib);
}

TEST_F(GrGeosetTest, AppendAndTextureSets) {
    // Two sets of 4 vertices (position + set 0) appended into 0x105.
    float a[4 * 5], c[4 * 5];
    // A vertex is five floats, so vertex i of the second set starts at 100 + 5i and its u is 103 +
    // 5i.
    for (u32 i = 0; i < 20; ++i) {
        a[i] = float(i);
        c[i] = float(100 + i);
    }
    u16 ia[6] = {0, 1, 2, 2, 3, 0}, ic[3] = {3, 1, 0};
    GrGeoset* ga = GrGeosetFromHandle(Keep(GrGeosetCreate(4, 0x101, a, 6, ia, 0)));
    GrGeoset* gc = GrGeosetFromHandle(Keep(GrGeosetCreate(4, 0x101, c, 3, ic, 0)));
    // Room for 8 vertices of 32 bytes. The filler is not zero, so the zero normal checked below
    // must have been written by the append.
    std::vector<u8> dst(8 * 32, 0xEE);
    u16 out[9];
    // Both are running cursors that each append advances, so the calls can be chained: 4 vertices
    // and 6 indices after the first, 8 and 9 after the second.
    u32 base = 0, pos = 0;
    GrMatrix tex;
    GrMatrixIdentity(&tex);
    tex.m[0][3] = 0.5f;  // flags 0: a shift of u
    GrGeosetAppendTo(ga, dst.data(), 0x105, out, &base, &pos, nullptr, &tex);
    GrGeosetAppendTo(gc, dst.data(), 0x105, out, &base, &pos, nullptr, &tex);
    EXPECT_EQ(base, 8u);
    EXPECT_EQ(pos, 9u);
    // The second set's indices {3, 1, 0} are raised by the 4 vertices already there, giving 7, 5,
    // 4.
    u16 want[9] = {0, 1, 2, 2, 3, 0, 7, 5, 4};
    EXPECT_EQ(0, std::memcmp(out, want, sizeof want));
    float v5[8];
    // Vertex 5 of the output is vertex 1 of the second set. Its u of 108 lies after position and
    // normal, at float 6, and the texture matrix shifts it to 108.5.
    std::memcpy(v5, dst.data() + 5 * 32, 32);
    EXPECT_EQ(v5[0], 105.0f);
    EXPECT_EQ(v5[3], 0.0f);  // normal absent in the source
    EXPECT_EQ(v5[6], 108.5f);
    // 16-bit wrap of raised indices, and a matrix that moves positions.
    GrMatrix move;
    GrMatrixIdentity(&move);
    move.m[2][3] = 10;
    std::vector<u8> big(size_t(65540) * 20);
    std::vector<u16> wrapped(9);
    // Index 3 becomes 65537, which wraps to 1 in 16 bits. The vertices themselves go to 65534
    // through 65537 without wrapping, so the buffer has to reach past 65536.
    base = 65534;
    pos = 0;
    GrGeosetAppendTo(gc, big.data(), 0x101, wrapped.data(), &base, &pos, &move, &tex);
    EXPECT_EQ(wrapped[0], 1);
    float moved[5];
    std::memcpy(moved, big.data() + size_t(65534) * 20, 20);
    // Source z is 102, moved by 10.
    EXPECT_EQ(moved[2], 112.0f);

    // Texture sets are filled only where the set's own format lacks them.
    std::vector<u8> t(4 * 28, 0);
    float uv[2] = {0.25f, 0.75f};
    GrGeosetFillTexSet(ga, t.data(), 0x301, 28, uv, 1);
    GrGeosetFillTexSet(ga, t.data(), 0x301, 28, uv, 0);  // ga has set 0: untouched
    float rec[7];
    // Reads the second vertex, which shows that the fill steps by the stride. Set 0 occupies
    // floats 3 and 4, set 1 floats 5 and 6.
    std::memcpy(rec, t.data() + 28, 28);
    EXPECT_EQ(rec[3], 0.0f);
    EXPECT_EQ(rec[5], 0.25f);
    EXPECT_EQ(rec[6], 0.75f);
    GrGeosetZeroTexSet(ga, t.data(), 0x301, 28, 1);
    std::memcpy(rec, t.data() + 28, 28);
    EXPECT_EQ(rec[5], 0.0f);
}

TEST_F(GrGeosetTest, BackEndReadsThroughCallbacks) {
    HGrDevice d = Create();
    u32 dev = Index(d);
    auto v = RangedVertices({3, 2});
    std::vector<u16> idx = {0, 1, 2, 2, 3, 4};
    GrGeoset* g = GrGeosetFromHandle(
        Keep(GrGeosetCreateEx(5, 0x3, v.data(), 6, idx.data(), 2, nullptr, 0, nullptr, 0)));
    u32 gid, bid;
    // A set has two ids, its own for the index callback and its vertex block's for the vertex
    // callback.
    GrGeosetGetIds(g, &gid, &bid);
    u32 ic = 0, vc = 0, fmt = 0;
    const u16* ip = nullptr;
    const void* vp = nullptr;
    GrRec().Callback<GrCbGeosetIndices>(dev, GR_CB_GEOSET_INDICES)(gid, &ic, &ip, &vc);
    ASSERT_EQ(ic, 6u);
    EXPECT_EQ(vc, 5u);
    EXPECT_EQ(0, std::memcmp(ip, idx.data(), 12));
    GrRec().Callback<GrCbGeosetVertices>(dev, GR_CB_GEOSET_VERTICES)(bid, &vc, &vp, &fmt);
    EXPECT_EQ(vc, 5u);
    EXPECT_EQ(fmt, 0x3u);
    EXPECT_EQ(0, std::memcmp(vp, v.data(), v.size()));

    // A dynaset read the way a back end reads it: sizes first, then the data
    // into buffers of exactly that size between guard bytes.
    HGrDynaset h = Keep(GrDynasetCreate(0x105, 2));
    GrDynamicGeometry* dyn = GrDynasetFromHandle(h);
    // The matrix count is one more than the second creation argument: 2 gives 3 here.
    EXPECT_EQ(dyn->matrixCount, 3u);
    auto* w = static_cast<u8*>(GrDynasetLockVertices(h, 3));
    for (u32 i = 0; i < 96; ++i)
        w[i] = u8(i * 7);
    float mn[3] = {-1, -1, -1}, mx[3] = {1, 2, 3};
    GrDynasetUnlockVertices(h, mn, mx);
    u16* wi = GrDynasetLockIndices(h, 3);
    wi[0] = 2, wi[1] = 0, wi[2] = 1;
    GrDynasetUnlockIndices(h);
    u32 id = dyn->IdNumber();
    u32 f = GrRec().Callback<GrCbDynCount>(dev, GR_CB_DYN_FORMAT)(id);
    u32 ni = GrRec().Callback<GrCbDynCount>(dev, GR_CB_DYN_INDEX_COUNT)(id);
    u32 nv = GrRec().Callback<GrCbDynCount>(dev, GR_CB_DYN_VERTEX_COUNT)(id);
    ASSERT_EQ(f, 0x105u);
    ASSERT_EQ(ni, 3u);
    ASSERT_EQ(nv, 3u);
    // Three vertices of 32 bytes make 96, with 16 guard bytes on each side; the index buffer has 8
    // guard entries on each side.
    std::vector<u8> vb(16 + nv * GrVertexFormatSize(f) + 16, 0xA5);
    std::vector<u16> ib(8 + ni + 8, 0xA5A5);
    GrViewSnapshot* view = GrTransGetView();
    // Starts nonzero so that the 0 expected below must have been written by the call.
    u32 pre = 7;
    GrRec().Callback<GrCbDynOutput>(dev, GR_CB_DYN_OUTPUT)(nv, vb.data() + 16, f, ni, ib.data() + 8,
                                                           id, view->IdNumber(), nullptr, &pre, 0);
    EXPECT_EQ(pre, 0u);
    EXPECT_EQ(0, std::memcmp(vb.data() + 16, w, 96));
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(vb[i], 0xA5);
        EXPECT_EQ(vb[16 + 96 + i], 0xA5);
    }
    EXPECT_EQ(ib[8], 2);
    EXPECT_EQ(ib[10], 1);
    EXPECT_EQ(ib[7], 0xA5A5);
    EXPECT_EQ(ib[11], 0xA5A5);
}

TEST_F(GrGeosetTest, DynasetLocks) {
    HGrDynaset h = Keep(GrDynasetCreate(0x1, 0));
    GrDynamicGeometry* d = GrDynasetFromHandle(h);
    float mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    auto* w = static_cast<u8*>(GrDynasetLockVertices(h, 10));
    for (u32 i = 0; i < 120; ++i)
        w[i] = u8(i);
    GrDynasetUnlockVertices(h, mn, mx);
    // The box from -1 to 1 has a half diagonal of the square root of 3.
    EXPECT_NEAR(d->bound.radius, 1.732f, 0.01f);
    // Locking again with a smaller count keeps the earlier contents, and the new count shows while
    // the lock is still held.
    auto* again = static_cast<u8*>(GrDynasetLockVertices(h, 4));
    EXPECT_EQ(d->GetVertexCount(), 4u);
    for (u32 i = 0; i < 48; ++i)
        ASSERT_EQ(again[i], u8(i));
    // An extent this large is not kept as a huge bound; the bound comes back zeroed.
    float far[3] = {1, 2e6f, 1};
    GrDynasetUnlockVertices(h, mn, far);
    EXPECT_EQ(d->bound.radius, 0.0f);
    EXPECT_EQ(d->bound.center[0], 0.0f);
    // No index lock ever: 0 indices, and a draw copies none.
    EXPECT_EQ(d->GetIndexCount(), 0u);
    u8 buf[48];
    // Passed as the index destination, so a single copied index would overwrite it.
    u16 guard = 0x1234;
    u32 pre = 9;
    d->OutputVertices(4, buf, 0x1, 0, &guard, nullptr, nullptr, &pre, 0);
    EXPECT_EQ(guard, 0x1234);
    u16 three[3] = {1, 2, 3};
    GrDynasetSetIndices(h, 3, three);
    EXPECT_EQ(d->GetIndexCount(), 3u);
    GrDynasetSetIndices(h, 0, nullptr);
    EXPECT_EQ(d->GetIndexCount(), 0u);
    GrBound bounds[2];
    // Two ranges with neither counts nor palette: the one bound set next is copied out for each
    // range, and the matrix count stays 1.
    GrDynamicGeometryInitRanges(d, 2, nullptr, 0, nullptr);
    GrDynamicGeometrySetBound(d, mn, mx);
    GrDynamicGeometryCopyBounds(d, bounds);
    EXPECT_EQ(bounds[1].half[2], 1.0f);
    EXPECT_EQ(d->matrixCount, 1u);
}

// Dynamic geometry that remembers what the draw handed it.
struct Recorder : GrDynamicGeometry {
    GrVertexFormat GetVertexFormat() const override { return 0x1; }
    u32 GetVertexCount() const override { return 0; }
    void OutputVertices(u32, void*, GrVertexFormat, u32, u16*, const GrMatrix* m,
                        const GrMatrix* view, u32* pre, u32 flags) override {
        // Keeps only the pointers, so the test can compare addresses and see that the draw passes
        // matrices through uncopied. The 1 stored in pre shows that the result gets back to the
        // caller.
        matrices = m;
        camera = view;
        drawFlags = flags;
        *pre = 1;
    }
    const GrMatrix* matrices = nullptr;
    const GrMatrix* camera = nullptr;
    u32 drawFlags = 0;
};

TEST_F(GrGeosetTest, BlankObjectsAndTheDrawsCamera) {
    HGrDevice d = Create();
    void* verts;
    u32* format;
    u16* idx;
    // The three pointers lead into the set's own storage for the caller to fill. Two texture sets
    // give a stride of 12 + 12 + 2 * 8 = 40 bytes, so four vertices take 160.
    GrGeoset* blank = GrGeosetCreateBlank(4, 2, 6, &verts, &format, &idx);
    EXPECT_EQ(*format, 0x305u);
    EXPECT_EQ(blank->stride, 40u);
    EXPECT_EQ(GrGeosetGetIndexCount(blank), 6u);
    EXPECT_EQ(GrGeosetGetMatrixCount(blank), 1u);
    EXPECT_EQ(blank->rangeVertexCounts[0], 4u);
    std::memset(verts, 0, 160);
    // Written through the returned pointer and read back through the callback, which shows that
    // both see the same array.
    idx[5] = 3;
    u32 ic = 0, vc = 0;
    const u16* ip;
    GrRec().Callback<GrCbGeosetIndices>(Index(d), GR_CB_GEOSET_INDICES)(blank->IdNumber(), &ic,
                                                                        &ip, &vc);
    EXPECT_EQ(ip[5], 3);
    blank->Release();
    float p[3] = {1, 2, 3};
    GrGeoset* obj = GrGeosetCreateObject(1, 0x1, p, 0, nullptr, 0);
    // Objects made without a handle start with one reference, which the caller must release.
    EXPECT_EQ(obj->RefCount(), 1u);
    obj->Release();

    auto* rec = new Recorder;
    // The test's own reference, dropped by the Release at the end.
    rec->AddRef();
    GrDynamicGeometryInit(rec, 0);
    float eye[3] = {1, 2, 3}, target[3] = {4, 5, 6}, up[3] = {0, 0, 1};
    GrTransLookAt(1, eye, target, up);
    // Taken after the look-at so that the snapshot belongs to this camera; the draw finds it by
    // the id passed below.
    GrViewSnapshot* view = GrTransGetView();
    GrMatrix pal[1];
    GrMatrixIdentity(pal);
    u32 pre = 0;
    GrRec().Callback<GrCbDynOutput>(Index(d), GR_CB_DYN_OUTPUT)(0, nullptr, 0x1, 0, nullptr,
                                                                rec->IdNumber(), view->IdNumber(),
                                                                pal, &pre, 0x2000);
    EXPECT_EQ(rec->camera, GrViewGetCamera(view));
    EXPECT_EQ(rec->matrices, pal);
    EXPECT_EQ(rec->drawFlags, 0x2000u);
    EXPECT_EQ(pre, 1u);
    rec->Release();
}

TEST_F(GrGeosetDeathTest, Misuse) {
    // In this style the child process runs the test again from its start, so the setup before each
    // death statement is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    float p[12] = {};
    EXPECT_DEATH(GrGeosetCreate(1, 0x4, p, 0, nullptr, 0), "without positions");
    // Two ranges in a format that carries no matrix index. An empty pattern accepts whatever
    // message the process dies with.
    EXPECT_DEATH(GrGeosetCreateEx(1, 0x1, p, 0, nullptr, 2, nullptr, 0, nullptr, 0), "");
    u32 zero[1] = {0};
    EXPECT_DEATH(GrGeosetCreateEx(1, 0x1, p, 0, nullptr, 1, zero, 0, nullptr, 0), "");
    // The second vertex names range 1, while the creation below declares a single range.
    auto ranged = RangedVertices({1, 1});
    EXPECT_DEATH(GrGeosetCreateEx(2, 0x3, ranged.data(), 0, nullptr, 1, nullptr, 0, nullptr, 0),
                 "range beyond");
    // The block holds one position of 12 bytes, but 64 vertices need 768.
    EXPECT_DEATH(
        {
            void* small = MEMALLOC(12, 0);
            GrGeosetCreate(64, 0x1, small, 0, nullptr, GR_GEOSET_OWN_VERTICES);
        },
        "adopted buffer");
    // Four bytes hold two indices, not 64.
    EXPECT_DEATH(
        {
            void* small = MEMALLOC(4, 0);
            GrGeosetCreate(1, 0x1, p, 64, static_cast<u16*>(small), GR_GEOSET_OWN_INDICES);
        },
        "adopted buffer");
    HGrDynaset h = Keep(GrDynasetCreate(0x5, 0));
    // This lock is taken in the parent and stays held, since the failing second lock happens only
    // in the child. The unlock further down therefore succeeds once, and its repeat must die.
    GrDynasetLockVertices(h, 1);
    EXPECT_DEATH(GrDynasetLockVertices(h, 1), "already locked");
    float mn[3] = {}, mx[3] = {};
    GrDynasetUnlockVertices(h, mn, mx);
    EXPECT_DEATH(GrDynasetUnlockVertices(h, mn, mx), "not locked");
    EXPECT_DEATH(GrDynasetUnlockIndices(h), "not locked");
    u8 buf[64];
    u32 pre;
    // The set's format is 0x5, and a draw has to ask for exactly that.
    EXPECT_DEATH(GrDynasetFromHandle(h)->OutputVertices(1, buf, 0x1, 0, nullptr, nullptr, nullptr,
                                                        &pre, 0),
                 "vertex format differs");
    HGrGeoset g = Keep(GrGeosetCreate(1, 0x1, p, 0, nullptr, 0));
    EXPECT_DEATH(GrDynasetLockVertices(g, 1), "");  // a geometry set is not dynamic
}

}  // namespace
