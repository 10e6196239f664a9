/*
 * Checks ground cover from the atlas packing up to the material a block draws with. The map tests
 * put their own cluster loader and light texture into the map ops before the import, because the
 * import builds the atlas through them. A camera move then builds blocks of 4 x 4 grid cells, and
 * the tests read the same cells back as records and hold the merged geometry against them. The log
 * lines, the loader's settings and the call counters are statics, so CoverMap resets them on the
 * way in and out, and two maps must not live at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrFvf.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Image/ImgFile.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/ZnApi.h"
#include "tests/Engine/Terrain/ZnPopKit.h"
#include "tests/Engine/Terrain/ZnTestKit.h"

namespace ZnCoverTest {

using namespace ZnPopKit;

// ---- Packing -------------------------------------------------------------

std::vector<std::u16string> g_log;
// Lines of other levels are dropped, so a count of zero in a test speaks for level 2 alone.
void Listen(u32 level, const char16_t* text) {
    if (level == 2)
        g_log.emplace_back(text);
}
// Keeps the level 2 lines written while it lives. The list behind it is shared and cleared at both
// ends, so a second capture inside the first would wipe what the first had gathered.
struct LogCapture {
    LogCapture() {
        g_log.clear();
        LogAddListener(Listen);
    }
    ~LogCapture() {
        LogRemoveListener(Listen);
        g_log.clear();
    }
    // Counts lines, not matches: a line that holds the part twice adds one.
    size_t Count(const std::u16string& part) const {
        return size_t(std::count_if(g_log.begin(), g_log.end(),
                                    [&](const std::u16string& l) { return l.find(part) != std::u16string::npos; }));
    }
};

// Runs the packer over size lists with a known atlas. The packer changes its input: a size it does
// not accept comes back as 8 x 8, so widths and heights are compared after the call too.
TEST(ZnCoverTest, PackingCases) {
    struct Case {
        const char* what;
        std::vector<std::pair<u32, u32>> sizes;
        // Expected even when the pack fails: the refused case still reports 2048 x 2048.
        u32 atlasW, atlasH;
        bool fits;
        std::vector<std::pair<u32, u32>> kept;  // empty: as given
    };
    // Sixteen of 512 x 512 make 4194304 texels, exactly 2048 x 2048; the seventeenth has no room
    // left.
    std::vector<std::pair<u32, u32>> sixteen(16, {512, 512}), seventeen(17, {512, 512});
    // The third row turns three textures into 8 x 8, which is 192 texels: too many for 16 x 8
    // (128), so the atlas grows to 16 x 16. The fourth row needs 3328 texels, more than 64 x 32
    // holds (2048), hence 64 x 64.
    const Case cases[] = {
        {"two 8 x 8", {{8, 8}, {8, 8}}, 16, 8, true, {}},
        {"outside the ladder", {{600, 600}, {100, 20}}, 16, 8, true, {{8, 8}, {8, 8}}},
        {"tall and too wide", {{8, 16}, {64, 16}, {4, 4}}, 16, 16, true, {{8, 8}, {8, 8}, {8, 8}}},
        {"one of each size", {{16, 8}, {8, 8}, {8, 8}, {32, 32}, {64, 32}}, 64, 64, true, {}},
        {"sixteen 512 x 512 fill the budget", sixteen, 2048, 2048, true, {}},
        {"seventeen exceed it", seventeen, 2048, 2048, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const u32 n = u32(c.sizes.size());
        // The offsets start at 99, so the zeros expected after a refused pack must have been
        // written by the packer.
        std::vector<u32> w(n), h(n), x(n, 99), y(n, 99);
        for (u32 i = 0; i < n; ++i) {
            w[i] = c.sizes[i].first;
            h[i] = c.sizes[i].second;
        }
        u32 aw = 0, ah = 0;
        EXPECT_EQ(ZnCoverPack(n, w.data(), h.data(), &aw, &ah, x.data(), y.data()), c.fits);
        EXPECT_EQ(aw, c.atlasW);
        EXPECT_EQ(ah, c.atlasH);
        EXPECT_EQ(log.Count(u"Maximum groundcover texture budget exceeded"), c.fits ? 0u : 1u);
        const auto& kept = c.kept.empty() ? c.sizes : c.kept;
        for (u32 i = 0; i < n; ++i)
            EXPECT_EQ(std::make_pair(w[i], h[i]), kept[i]) << i;
        // A refused pack leaves every offset at zero. These rectangles lie on top of one another,
        // so the overlap check below has to be passed over.
        if (!c.fits) {
            for (u32 i = 0; i < n; ++i)
                EXPECT_TRUE(x[i] == 0 && y[i] == 0) << i;
            continue;
        }
        // Inside the atlas, apart from one another.
        for (u32 i = 0; i < n; ++i) {
            EXPECT_LE(x[i] + w[i], aw) << i;
            EXPECT_LE(y[i] + h[i], ah) << i;
            // The rectangles are half open: one at x 0 with width 8 and one at x 8 only touch,
            // since 8 < 8 is false.
            for (u32 k = 0; k < i; ++k)
                EXPECT_FALSE(x[i] < x[k] + w[k] && x[k] < x[i] + w[i] && y[i] < y[k] + h[k] && y[k] < y[i] + h[i])
                    << i << " over " << k;
        }
    }
    // Two 8 x 8: (0, 0) and (8, 0), in either order.
    u32 w[2] = {8, 8}, h[2] = {8, 8}, x[2], y[2], aw, ah;
    ZnCoverPack(2, w, h, &aw, &ah, x, y);
    // A set, as the order is left open. Two textures put at the same place would collapse into one
    // entry and fail the comparison.
    const std::set<std::pair<u32, u32>> at = {{x[0], y[0]}, {x[1], y[1]}};
    EXPECT_EQ(at, (std::set<std::pair<u32, u32>>{{0, 0}, {8, 0}}));
}

// ---- The builder's ground-cover maps -------------------------------------

// Cluster models standing in for the model code: clover a triangle, reed a
// quad, daisy a pentagon fan (flagged); clover and daisy share a texture.
struct Clusters {
    // The model name for which Load gives no geometry. It is static because the loader is a plain
    // function without a context argument; CoverMap sets it before the import.
    static inline std::u16string failing;
    static inline u32 calls = 0;
    // Places n vertices on a circle and joins them as a fan. Height and texture coordinates change
    // from vertex to vertex, so a merge that swaps axes or vertices gives different numbers. A
    // record is eight floats: position, a constant (0, 0, -1) and two texture coordinates.
    static HandleRecord* Shape(u32 n, float size) {
        std::vector<float> v;
        for (u32 i = 0; i < n; ++i) {
            const float a = 6.2831855f * float(i) / float(n);
            const float p[8] = {size * std::cos(a), 0.5f * float(i), -size * std::sin(a) - 3, 0, 0, -1,
                                0.5f + 0.5f * std::cos(a), 0.25f * float(i)};
            v.insert(v.end(), p, p + 8);
        }
        // Triangles (0, i, i + 1): five vertices give three triangles and nine indices.
        std::vector<u16> idx;
        for (u32 i = 1; i + 1 < n; ++i)
            idx.insert(idx.end(), {0, u16(i), u16(i + 1)});
        return GrGeosetCreate(n, 0x105, v.data(), u32(idx.size()), idx.data(), 0);
    }
    // DXT3 stores a 4 x 4 block in 16 bytes, one byte for a texel, so w * h bytes fill the level:
    // 64 for 8 x 8. The image is not freed here, as GR_TEX_OWN passes it to the texture.
    static HandleRecord* Texture(u32 w, u32 h) {
        ImgLevelTable* img = GrImageAlloc(IMG_FMT_DXT3, ImgSize{w, h}, 1, nullptr);
        std::memset(img[0], 0x5A, size_t(w) * h);
        return GrTextureCreate(img, IMG_FMT_DXT3, ImgSize{w, h}, 1, GR_TEX_OWN);
    }
    // Answers for n names at once. Names that share a file share a texture: clover, reed and daisy
    // in that order give slots 0, 1, 0 and a count of 2. Geometry, slots and flags are written for
    // each name, while textures is a dense list indexed by the slots.
    static void Load(u32 n, const char16_t* const* names, HandleRecord** geometry, u32* count, u32* slots,
                     HandleRecord** textures, u32* flags) {
        ++calls;
        *count = 0;
        std::map<std::u16string, u32> files;
        for (u32 i = 0; i < n; ++i) {
            const std::u16string name = names[i];
            geometry[i] = nullptr;
            slots[i] = flags[i] = 0;
            // Leaves before the file lookup, so a failed model adds no texture. Its slot stays 0,
            // which is also a valid index; the null geometry is what marks the failure.
            if (name == failing)
                continue;
            const std::u16string file = name == u"reed.mdl" ? u"reed.dds" : u"flowers.dds";
            auto it = files.find(file);
            if (it == files.end()) {
                it = files.emplace(file, *count).first;
                textures[(*count)++] = file == u"reed.dds" ? Texture(16, 8) : Texture(8, 8);
            }
            slots[i] = it->second;
            geometry[i] = name == u"clover.mdl" ? Shape(3, 6) : name == u"reed.mdl" ? Shape(4, 10) : Shape(5, 4);
            flags[i] = name == u"daisy.mdl" ? 1 : 0;
        }
        // The array has room for n textures, and a name adds at most one. The unused tail is
        // nulled so that no entry is left unset.
        for (u32 s = *count; s < n; ++s)
            textures[s] = nullptr;
    }
};

// Starts from the kit's ops and replaces two of them. Without a light texture the blocks get none,
// until a test puts another function in.
ZnMapOps CoverOps() {
    ZnMapOps ops = kFakeOps;
    ops.loadClusters = Clusters::Load;
    ops.lightTexture = [](u32, u32) -> HandleRecord* { return nullptr; };
    return ops;
}

// An imported map with its terrain, on the test's own ops. The log comes first among the members,
// so it is listening before the fixture loads and is the last to be destroyed.
struct CoverMap {
    LogCapture log;
    // Registered by address and not copied: a test may change an op after the import and the next
    // camera move uses it. For the same reason the map itself must not be copied.
    ZnMapOps ops = CoverOps();
    ZnFixture fixture;
    ZoneSet* zones = nullptr;
    TrnTerrain* terrain = nullptr;
    // The counters are cleared and the ops set before the import, which already calls the cluster
    // loader. A failed import leaves zones null, and each test has to check that before it goes
    // on.
    explicit CoverMap(const char* name, const std::u16string& failing = u"") : fixture(name) {
        Clusters::failing = failing;
        Clusters::calls = 0;
        g_calls = Calls();
        ZnMapSetOps(&ops);
        zones = fixture.Import();
        terrain = TrnCreate(kZnMap, 0);
        if (zones)
            ZnSetTerrain(zones, reinterpret_cast<TerrainObject*>(terrain));
    }
    // The zones hold a pointer to the terrain, so they go first. The ops are taken away last,
    // while nothing is left that could still need them.
    ~CoverMap() {
        if (zones)
            ZnDestroy(zones);
        TrnDestroy(terrain);
        ZnMapSetOps(nullptr);
        Clusters::failing.clear();
        g_calls = Calls();
    }
    CoverMap(const CoverMap&) = delete;
    CoverMap& operator=(const CoverMap&) = delete;
    // The target keeps the same offset from the camera, so moves differ in place and not in
    // direction.
    void Camera(float x, float y) {
        const float c[3] = {x, y, -800}, t[3] = {x + 300, y + 300, -100};
        ZnUpdateCamera(zones, c, t);
    }
    // Entries that are not live stay in the array and are passed over. The result points into that
    // array, so take it again after a camera move.
    std::vector<ZnCoverBlock*> Blocks() {
        std::vector<ZnCoverBlock*> out;
        for (ZnCoverBlock& b : zones->grid.cover.blocks)
            if (b.live)
                out.push_back(&b);
        return out;
    }
    // The block's records in merge order.
    std::vector<ZnRecord> Records(const ZnCoverBlock& b) {
        // Rows of y outside, x inside: block (1, 2) reads cells 4 to 7 in x for y 8, then for y 9,
        // up to 11. The vertex comparison depends on this order.
        std::vector<ZnRecord> out;
        for (i32 y = b.by * 4; y < b.by * 4 + 4; ++y)
            for (i32 x = b.bx * 4; x < b.bx * 4 + 4; ++x) {
                ZnRecord* first = nullptr;
                u32 mask = 0;
                const u32 n = ZnGridReadCell(&zones->grid, 0, x, y, &first, &mask);
                out.insert(out.end(), first, first + n);
            }
        return out;
    }
};

// Five floats without padding, 20 bytes, the same layout the reference output uses, so it can be
// compared or copied as bytes.
struct Vertex {
    float p[3], st[2];
};
// Asks the format where the texture coordinates lie instead of assuming an offset, so it reads
// source shapes and merged blocks alike. The position is taken from the start of the record.
std::vector<Vertex> Vertices(const GrGeoset* g) {
    const u32 format = g->vertexBlock->format;
    const u32 tex = GrVertexFormatTexOffset(format, 0);
    std::vector<Vertex> out(g->vertexCount);
    for (u32 i = 0; i < g->vertexCount; ++i) {
        const u8* rec = g->vertexBlock->bytes.Ptr() + size_t(i) * g->stride;
        std::memcpy(out[i].p, rec, 12);
        std::memcpy(out[i].st, rec + tex, 8);
    }
    return out;
}

// Appends the bytes of a value in the machine's own order and without alignment; T must be a type
// that can be copied with memcpy.
template <class T>
void Put(std::vector<u8>* out, T v) {
    const size_t at = out->size();
    out->resize(at + sizeof v);
    std::memcpy(out->data() + at, &v, sizeof v);
}

// Writes the instances of the live blocks to a file, lets the Python reference merge them and
// compares vertex by vertex. The fade of a block with distance is checked afterwards on the same
// map.
TEST(ZnCoverTest, BuilderMapMergesEveryInstanceAsNumpyDoes) {
    CoverMap map("zones-cover");
    ASSERT_NE(map.zones, nullptr);
    ZnCover* cover = &map.zones->grid.cover;
    EXPECT_EQ(Clusters::calls, 1u);
    // Three models over two texture files: 8 x 8 and 16 x 8 in a 16 x 16 atlas.
    ASSERT_EQ(cover->slots.Count(), 4u);
    // Records use slots 1 to 3, so fallback slot 0 means that no blank one was added.
    EXPECT_EQ(cover->fallbackSlot, 0u);
    EXPECT_EQ(cover->atlasSize[0], 16u);
    EXPECT_EQ(cover->atlasSize[1], 16u);
    EXPECT_EQ(cover->slots[3].flags, 1u);
    EXPECT_TRUE(map.Blocks().empty()) << "no camera, no blocks";

    map.Camera(700, 700);
    const auto blocks = map.Blocks();
    ASSERT_FALSE(blocks.empty());
    // The zone covers cells 1..13: blocks beyond it hold nothing and no model.
    EXPECT_EQ(ZnCoverFindBlock(cover, 6, 6), nullptr);
    // Block 5 spans cells 20 to 23 in x, past the zone, although cells 4 to 7 in y lie within it.
    EXPECT_EQ(ZnCoverFindBlock(cover, 5, 1), nullptr);

    std::vector<u8> in;
    Put(&in, cover->atlasSize[0]);
    Put(&in, cover->atlasSize[1]);
    u32 instances = 0;
    std::vector<Vertex> merged;
    // The number of instances is known only after the loop, so a zero holds the place and is
    // overwritten below.
    const size_t countAt = in.size();
    Put(&in, u32(0));
    std::set<u32> models;
    for (ZnCoverBlock* b : blocks) {
        ASSERT_NE(b->model, nullptr);
        EXPECT_EQ(b->alpha, 255);
        // A cell is 96 units wide and a block 384, so block 1 has its centre at 576.
        EXPECT_EQ(b->centre[0], float(b->bx * 384 + 192));
        EXPECT_EQ(b->centre[1], float(b->by * 384 + 192));
        const auto records = map.Records(*b);
        ASSERT_FALSE(records.empty());
        GrModel* m = GrModelFromHandle(b->model);
        // The instances of a block are merged into one part, whatever models they use.
        ASSERT_EQ(m->parts.size(), 1u);
        EXPECT_EQ(m->layer, ZN_COVER_LAYER);
        const auto got = Vertices(m->parts[0].geoset);
        // Appended in the same block and record order as the input file, since the reference
        // returns bare vertices with nothing to match them by.
        merged.insert(merged.end(), got.begin(), got.end());
        float sumZ = 0;
        for (const ZnRecord& r : records) {
            ASSERT_GE(r.cover, 1u);
            ASSERT_LE(r.cover, 3u);
            models.insert(r.cover);
            sumZ += r.position[2];
            const ZnCoverSlot& s = cover->slots[r.cover];
            for (const float* v : {r.position, r.forward, r.up})
                for (u32 i = 0; i < 3; ++i)
                    Put(&in, v[i]);
            // The slot keeps its rectangle as fractions of the atlas: offset in u[2] and v[2],
            // width in u[0], height in v[1]. Times 16 they are texels again, so a width of 0.5
            // becomes 8.
            Put(&in, u32(std::lround(s.u[2] * 16)));
            Put(&in, u32(std::lround(s.v[2] * 16)));
            Put(&in, u32(std::lround(s.u[0] * 16)));
            Put(&in, u32(std::lround(s.v[1] * 16)));
            const auto src = Vertices(GrGeosetFromHandle(s.geometry));
            Put(&in, u32(src.size()));
            for (const Vertex& v : src)
                for (float f : {v.p[0], v.p[1], v.p[2], v.st[0], v.st[1]})
                    Put(&in, f);
            ++instances;
        }
        EXPECT_NEAR(b->meanZ, sumZ / float(records.size()), 1e-3f);
    }
    EXPECT_EQ(models, (std::set<u32>{1, 2, 3})) << "every ground-cover model placed";
    std::memcpy(in.data() + countAt, &instances, 4);
    TrnScratchFiles files;
    const std::string inPath = files.Add("cover-in"), outPath = files.Add("cover-out");
    TrnWriteFile(inPath, in.data(), in.size());
    const std::string cmd = std::string(TL_TEST_SOURCE_DIR) +
                            "/tests/Engine/Terrain/zn_cover_ref.py " + inPath + " " + outPath;
    ASSERT_EQ(TestPyRun(cmd), 0);
    const TrnBytes ref = TrnReadFile(outPath);
    // Five floats for a vertex. The sizes must agree before the loop copies from the reference.
    ASSERT_EQ(ref.size(), merged.size() * 20);
    for (size_t i = 0; i < merged.size(); ++i) {
        float want[5];
        std::memcpy(want, ref.data() + 20 * i, 20);
        const float got[5] = {merged[i].p[0], merged[i].p[1], merged[i].p[2], merged[i].st[0], merged[i].st[1]};
        // Relative above 1 and absolute below: a coordinate of 500 may be off by 0.05, a texture
        // coordinate by 0.0001.
        for (u32 k = 0; k < 5; ++k)
            ASSERT_NEAR(got[k], want[k], 1e-4f * std::max(1.0f, std::fabs(want[k]))) << "vertex " << i << " " << k;
    }

    // Gathered with the records; blocks fade whole with the camera's distance.
    ZnCoverBlock* b = blocks[0];
    TArray<HandleRecord*> list;
    ZnGatherModels(map.zones, 0, 0.1f, 1, 1, &list);
    EXPECT_NE(std::find(list.begin(), list.end(), b->model), list.end());
    // Full up to 1440 and gone from 2208 on, linear between: 1824 is halfway, 127.5, which rounds
    // to 128.
    struct Fade {
        float distance;
        u8 alpha;
    } fades[] = {{0, 255}, {1440, 255}, {1824, 128}, {2208, 0}, {2209, 0}, {1000, 255}};
    for (const Fade& f : fades) {
        // (0.6, 0.8) has length 1, so the camera is exactly the given distance away. It is written
        // into the grid directly, because a real camera move could remove the block.
        map.zones->grid.camera[0] = b->centre[0] + f.distance * 0.6f;
        map.zones->grid.camera[1] = b->centre[1] + f.distance * 0.8f;
        ZnCoverBlockAlpha(&map.zones->grid, b);
        EXPECT_EQ(b->alpha, f.alpha) << f.distance;
        EXPECT_EQ(GrModelFromHandle(b->model)->parts[0].color, u32(f.alpha) << 24 | 0xFFFFFF) << f.distance;
    }
    // A hidden block is not drawn.
    list.SetCount(0);
    // The last fade left the block at 255 and the camera 800 off in y, so the distance is now
    // about 2435. The gather has to work out the new alpha itself to leave the block out.
    map.zones->grid.camera[0] = b->centre[0] + 2300;
    ZnCoverGather(map.zones, 0, &list);
    EXPECT_EQ(std::find(list.begin(), list.end(), b->model), list.end());
    EXPECT_EQ(map.log.Count(u"Zones:"), 0u);
}

// Blocks follow the level-0 window: each live block inside it holds exactly
// its cells' records, and none outlives the zones.
TEST(ZnCoverTest, BlocksFollowTheWindow) {
    // Taken before the inner scope and compared after it, when the map is gone: a block model that
    // is still alive would raise the count.
    const u32 models = GrModelLiveCount();
    {
        CoverMap map("zones-cover");
        ASSERT_NE(map.zones, nullptr);
        ZnCover* cover = &map.zones->grid.cover;
        // The third stop lies far outside the zone, whose cells end at 1344, and the later ones
        // come back, so blocks have to be dropped and built again.
        const float path[][2] = {{700, 700}, {1100, 500}, {2900, 2900}, {300, 1400}, {1500, 1500}};
        u32 seen = 0;
        for (const auto& at : path) {
            SCOPED_TRACE(testing::Message() << at[0] << "," << at[1]);
            map.Camera(at[0], at[1]);
            const i32* w = map.zones->grid.levels[0].window;
            u32 expected = 0;
            // The window is in cells with an open end. From 5 to 13 it touches blocks 1, 2 and 3,
            // the outer ones in part, and such a block still holds its full 4 x 4 cells.
            for (i32 by = w[1] / 4; by * 4 < w[3]; ++by)
                for (i32 bx = w[0] / 4; bx * 4 < w[2]; ++bx) {
                    // Records reads nothing but the block's position, so this also works where no
                    // live block exists.
                    ZnCoverBlock probe = {};
                    probe.bx = bx;
                    probe.by = by;
                    const auto records = map.Records(probe);
                    ZnCoverBlock* b = ZnCoverFindBlock(cover, bx, by);
                    ASSERT_EQ(b != nullptr, !records.empty()) << bx << "," << by;
                    if (!b)
                        continue;
                    ++expected;
                    u32 vertices = 0;
                    for (const ZnRecord& r : records)
                        vertices += GrGeosetFromHandle(cover->slots[r.cover].geometry)->vertexCount;
                    EXPECT_EQ(GrModelFromHandle(b->model)->parts[0].geoset->vertexCount, vertices);
                }
            // With the blocks in the window matched one by one, an equal total means that none is
            // left outside it.
            EXPECT_EQ(map.Blocks().size(), expected);
            seen += expected;
        }
        EXPECT_GT(seen, 0u);
    }
    EXPECT_EQ(GrModelLiveCount(), models);
}

TEST(ZnCoverTest, ModelThatFailsDrawsTheQuadOverABlankTexture) {
    CoverMap map("zones-cover", u"reed.mdl");
    ASSERT_NE(map.zones, nullptr);
    ZnCover* cover = &map.zones->grid.cover;
    ASSERT_EQ(cover->slots.Count(), 4u);
    // Slots follow the cover numbers, and reed is number 2.
    const ZnCoverSlot& reed = cover->slots[2];
    const GrGeoset* quad = GrGeosetFromHandle(reed.geometry);
    ASSERT_EQ(quad->vertexCount, 4u);
    ASSERT_EQ(quad->indices.Count(), 6u);
    const auto v = Vertices(quad);
    // 32 units wide and 32 high, standing on z 0 and reaching to -32, with texture row 1 at the
    // foot.
    const float want[4][5] = {{-16, 0, 0, 0, 1}, {-16, 0, -32, 0, 0}, {16, 0, 0, 1, 1}, {16, 0, -32, 1, 0}};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&v[i], want[i], 20), 0) << i;
    EXPECT_EQ(reed.flags, 0u);
    // Its own blank 16 x 8 slot beside the shared 8 x 8 one.
    EXPECT_EQ(reed.u[0] * float(cover->atlasSize[0]), 16.0f);
    EXPECT_EQ(reed.v[1] * float(cover->atlasSize[1]), 8.0f);
    EXPECT_NE(std::make_pair(reed.u[2], reed.v[2]), std::make_pair(cover->slots[1].u[2], cover->slots[1].v[2]));
}

// The import puts in a fallback slot when the names and the atlas disagree, and records of a
// mismatched model draw that one instead.
TEST(ZnCoverTest, WrongSlotOrderDrawsTheFallbackAndLogsOnce) {
    CoverMap map("zones-cover-order");
    ASSERT_NE(map.zones, nullptr);
    ZnCover* cover = &map.zones->grid.cover;
    // The collected names and one blank fallback.
    ASSERT_EQ(cover->slots.Count(), 5u);
    ASSERT_EQ(cover->fallbackSlot, 4u);
    // Two moves, so that one log line holds over repeated block building and not just for the
    // first.
    map.Camera(700, 700);
    map.Camera(900, 1300);
    u32 checked = 0;
    for (ZnCoverBlock* b : map.Blocks()) {
        ASSERT_NE(b->model, nullptr);
        u64 vertices = 0;
        for (const ZnRecord& r : map.Records(*b)) {
            // Registration 1 is reed and 2 clover, while the atlas lists
            // clover first: both stand in; daisy (3) agrees.
            const u32 slot = r.cover == 3 ? 3 : cover->fallbackSlot;
            vertices += GrGeosetFromHandle(cover->slots[slot].geometry)->vertexCount;
            ++checked;
        }
        EXPECT_EQ(GrModelFromHandle(b->model)->parts[0].geoset->vertexCount, vertices);
    }
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(map.log.Count(u"does not match its atlas slot"), 1u);
}

}  // namespace ZnCoverTest

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Engine/Graphics/GrMatConst.h"
#include "Engine/Graphics/GrMatFile.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Terrain/TrnRecordData.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Terrain/TrnTestUtil.h"

namespace ZnCoverTest {

// Global because the light op is a function without captures. The op gives out duplicates, and the
// test closes this handle itself.
HandleRecord* s_light = nullptr;

// The sway material on the recording back end: which material the blocks
// get by device, the one question per grid and the constants it sets.
class ZnSwayMaterial : public GrTest {};

TEST_F(ZnSwayMaterial, ShaderStateAndMaterialsByDevice) {
    // The sway programs need both shader bits: the third case lacks 0x100000, and the device is
    // not even asked.
    constexpr u32 kPrograms = 0x80, kShaders = 0x1000 | 0x100000;
    struct Case {
        const char* what;
        u32 caps;
        bool refuse;
        bool sway;        // the blocks draw the sway programs
        u32 textures;     // of every block's material
        u32 asks, state;  // questions over two camera moves; state after
        u32 mapFlag;      // 0 or 0x20
    } cases[] = {
        {"usable", kPrograms | kShaders, false, true, 2, 1, ZN_SHADER_WORKS, 0},
        {"refused", kPrograms | kShaders, true, false, 1, 1, 0, 0},
        {"no vertex programs", kPrograms | 0x1000, false, false, 1, 0, ZN_SHADER_UNTESTED, 0},
        {"no material programs: the two-texture record", kShaders, false, false, 2, 0, ZN_SHADER_UNTESTED, 0},
        {"no material programs, map flag 0x20: the brighter record", kShaders, false, false, 2, 0,
         ZN_SHADER_UNTESTED, 0x20},
    };
    u32 variants = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HGrDevice d = Create();
        GrDeviceSelectBank(d, 2);
        GrDeviceSetSetting(d, 2, GR_SET_CAPS, c.caps);
        ImgLevelTable* img = GrImageAlloc(IMG_FMT_ARGB8888, ImgSize{4, 4}, 1, nullptr);
        // Made for the current device, and before the map, whose blocks ask for it when they are
        // built.
        s_light = GrTextureCreate(img, IMG_FMT_ARGB8888, ImgSize{4, 4}, 1, GR_TEX_OWN);
        if (c.refuse)
            GrRec().script.answer[GR_BACKEND_DX9][GR_DDI_MATERIAL_SUPPORTED] = GR_DDI_NOT_SUPPORTED;
        // The hook holds a reference to this local, so it must be removed before the loop body
        // ends.
        u32 asks = 0;
        GrRec().script.onRecord = [&asks](u32, u32 opcode, const u8*) { asks += opcode == GR_DDI_MATERIAL_SUPPORTED; };
        {
            // The scope ends the map while its device and light texture still exist.
            CoverMap map("zones-cover");
            ASSERT_NE(map.zones, nullptr);
            // Must come before the first camera move: blocks choose their material when they are
            // built, and the import ran without a light.
            map.ops.lightTexture = [](u32, u32) -> HandleRecord* { return HandleDup(s_light); };
            map.zones->mapFlags = (map.zones->mapFlags & ~0x20u) | c.mapFlag;
            u32 blocks = 0;
            for (float at : {700.0f, 1500.0f}) {
                map.Camera(at, at);
                for (ZnCoverBlock* b : map.Blocks()) {
                    GrMaterial* m = GrModelFromHandle(b->model)->parts[0].material;
                    EXPECT_EQ((m->program->Flags() & 0x10000000) != 0, c.sway);
                    EXPECT_EQ(m->set->Count(), c.textures);
                    // The second texture is the light, and the block's flag has to tell the same
                    // story as its material.
                    EXPECT_EQ((b->flags & ZN_BLOCK_LIGHT) != 0, c.textures == 2);
                    // Without material programs: the record of the block's
                    // variant and the map flag.
                    const bool record = !(c.caps & kPrograms);
                    ASSERT_EQ(m->program->IsFromData() != 0, record);
                    if (record) {
                        const bool variant = (b->flags & ZN_BLOCK_VARIANT) != 0;
                        // Summed over the cases, so that the check after the loop proves the
                        // variant records were really compared.
                        variants += variant;
                        const TrnRecordBytes& r = kZnCoverRecords[variant][c.mapFlag ? 1 : 0];
                        GrMatData* data = GrMatProgramData(m->program);
                        ASSERT_EQ(data->Size(), r.size);
                        EXPECT_EQ(std::memcmp(data->Bytes(), r.bytes, r.size), 0);
                        EXPECT_TRUE(GrMatIsValid(m));
                    }
                    ++blocks;
                }
            }
            EXPECT_GT(blocks, 1u);
            EXPECT_EQ(asks, c.asks);
            EXPECT_EQ(map.zones->grid.cover.shaderState, c.state);
        }
        // The constants, set once when the programs work.
        u32 n = 0;
        const float* table = nullptr;
        const u32 dev = Index(d);
        GrRec().Callback<GrCbGetShaderConsts>(dev, GR_CB_GET_SHADER_CONSTS)(dev, &n, &table);
        const u32 id = GrMatConstRegister1("znConst2");
        // Four floats to a register, of which this reads the last. A table too short for the
        // register counts as zero, the value expected where the programs are not in use.
        const float got = id < n ? table[4 * id + 3] : 0.0f;
        EXPECT_EQ(got, c.state == ZN_SHADER_WORKS ? 0.041666642f : 0.0f);
        GrRec().script.onRecord = nullptr;
        GrRec().script.answer[GR_BACKEND_DX9].clear();
        HandleClose(s_light);
        s_light = nullptr;
        HandleClose(d);
        m_handles.clear();
    }
    EXPECT_GT(variants, 0u);
}

// The embedded sway programs are the builder's, and its interpreter run
// holds them against the sway and shading they are written for.
TEST(ZnSwayProgramData, ProgramsAreTheBuildersAndSwayAsWritten) {
    TrnScratchFiles scratch;
    const std::string out = scratch.Add("zn_programs.cpp");
    const std::string tool = std::string(TL_TEST_SOURCE_DIR) + "/tools/zones/zn_programs.py ";
    ASSERT_EQ(TestPyRun(tool + "cpp " + out), 0);
    // Read as binary, so a difference in line endings also counts as stale.
    auto text = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(out), text(std::string(TL_TEST_SOURCE_DIR) + "/Engine/Terrain/ZnProgramData.cpp"))
        << "Engine/Terrain/ZnProgramData.cpp is stale: rewrite it with the builder";
    EXPECT_EQ(TestPyRun(tool + "check 154"), 0);
}

}  // namespace ZnCoverTest
