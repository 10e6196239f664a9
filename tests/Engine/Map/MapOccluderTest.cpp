// The Occluders component: the builder's data read back, the data that fails,
// the reach of the collection, the search tree's order against the builder's
// model of it, and the hand-over to the view in both render passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapOccluder.h"
#include "tests/Engine/Graphics/GrTestUtil.h"
#include "tests/Engine/Map/MapFrameKit.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace MapOccluderTest {

using maptest::Bytes;

// The path is in single quotes so that spaces in it survive the shell. Callers append the
// subcommand and its arguments.
std::string OccBuilder() {
    return TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/map/occluders_build.py'";
}

// Each string is the fields object of one Occluders entry. The results keep the order of the
// input, and the tests find their data by that index.
std::vector<Bytes> Encode(const std::vector<std::string>& fields) {
    std::vector<std::string> entries;
    for (const std::string& f : fields)
        entries.push_back(R"({"component": "Occluders", "fields": )" + f + "}");
    return maptest::Encode(entries);
}

// An empty buffer goes in as size 0 with a null pointer, because data() of an empty vector may or
// may not be null.
MapOccluders* Import(const Bytes& b) {
    return OccludersImport(u32(b.size()), b.empty() ? nullptr : b.data());
}

// The quad is a 2 by 2 square at constant y, with its centre exactly at (x, y, z). Quad(100, 0, 5)
// spans x 99 to 101 and z 4 to 6.
std::string Quad(float x, float y, float z, u32 value = 0) {
    std::ostringstream s;
    s << R"({"value": )" << value << R"(, "points": [)";
    const float d[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (u32 i = 0; i < 4; ++i)
        s << (i ? ", " : "") << "[" << x + d[i][0] << ", " << y << ", " << z + d[i][1] << "]";
    return s.str() + "]}";
}

// The points lie flat, 12 floats a quad: four corners of x, y, z. The count is the one the
// collection reports, kept apart so that tests can hold it against the points.
struct Collected {
    std::vector<float> points;
    u32 count = 0;
};

Collected Collect(MapOccluders* o, const float eye[3]) {
    TArray<float> points;
    Collected c;
    OccludersCollect(o, eye, &points, &c.count);
    c.points.assign(points.Ptr(), points.Ptr() + points.Count());
    return c;
}

// The occluder whose first corner is at `p`, by its index in the array.
u32 IndexOf(MapOccluders* o, const float* p) {
    // Compares all 12 floats bit for bit, which works because the collection copies the corners
    // unchanged. The first match wins, so two identical quads would both give the lower index.
    for (u32 i = 0; i < o->occluders.Count(); ++i)
        if (std::memcmp(o->occluders[i].points.Ptr(), p, 12 * sizeof(float)) == 0)
            return i;
    // The test goes on after this failure. The index returned is one that no occluder has, so the
    // comparisons of the caller fail as well.
    ADD_FAILURE() << "a collected quad that is no occluder";
    return ~0u;
}

TEST(MapOccluderTest, ReadsTheBuildersDataAndRejectsBrokenData) {
    // The first entry is whole, the second is valid but holds no occluders, and each later one
    // breaks a single thing. The names in broken follow the same order, starting from entry 2.
    const std::vector<Bytes> data = Encode({
        "{\"occluders\": [" + Quad(0, 10, 0, 7) + ", " + Quad(100, 0, 5, 9) + "]}",
        "{}",
        R"({"magic": 1})",
        R"({"version": 2})",
        R"({"end": false})",
        "{\"occluders\": [" + Quad(0, 0, 0) + "], \"cut\": 1}",
        "{\"occluders\": [" + Quad(0, 0, 0) + "], \"count\": 2}",
    });
    MapOccluders* o = Import(data[0]);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->occluders.Count(), 2u);
    EXPECT_EQ(o->occluders[0].value, 7u);
    EXPECT_EQ(o->occluders[1].value, 9u);
    EXPECT_FLOAT_EQ(o->occluders[1].centre[0], 100);
    EXPECT_FLOAT_EQ(o->occluders[1].centre[1], 0);
    EXPECT_FLOAT_EQ(o->occluders[1].centre[2], 5);
    OccludersDestroy(o);

    o = Import(data[1]);
    ASSERT_TRUE(o);
    const float eye[3] = {0, 0, 0};
    // Data without occluders still imports as a component, and collecting from it must work and
    // find nothing.
    EXPECT_EQ(Collect(o, eye).count, 0u);
    OccludersDestroy(o);

    const char* broken[] = {"magic", "version", "no end tag", "cut short", "count beyond the data"};
    for (u32 i = 2; i < data.size(); ++i)
        EXPECT_EQ(Import(data[i]), nullptr) << broken[i - 2];
    // Every prefix is short data.
    for (size_t n = 0; n < data[0].size(); ++n)
        ASSERT_EQ(Import(Bytes(data[0].begin(), data[0].begin() + n)), nullptr) << n;
    EXPECT_EQ(OccludersImport(0, nullptr), nullptr);
}

// The records with three points and with none are dropped during the import. The two quads around
// them keep their order, so the values read 1 and 4, and a single log line counts both losses.
TEST(MapOccluderTest, RecordsThatAreNoQuadsStayOutOfTheCollection) {
    const Bytes data = Encode({"{\"occluders\": [" + Quad(0, 0, 0, 1) +
                               R"(, {"value": 2, "points": [[0, 0, 0], [1, 0, 0], [1, 1, 0]]}, )" +
                               R"({"value": 3, "points": []}, )" + Quad(50, 0, 0, 4) + "]}"})[0];
    // Has to exist before the import, which is where the line is logged.
    maptest::LogCapture log;
    MapOccluders* o = Import(data);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->occluders.Count(), 2u);
    EXPECT_EQ(o->occluders[0].value, 1u);
    EXPECT_EQ(o->occluders[1].value, 4u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], u"Occluders: 2 occluders without four points left out");
    const float eye[3] = {0, 0, 0};
    const Collected c = Collect(o, eye);
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(c.points.size(), 24u);
    OccludersDestroy(o);
}

// The limit itself is inside the reach, and the distance is measured to the centre. In the first
// case two corners lie at x = 20001, beyond the limit, and the quad is still collected whole.
TEST(MapOccluderTest, TheReachIsTwentyThousandUnits) {
    struct Case {
        const char* name;
        float x;
        u32 count;
    } cases[] = {{"at 20000", 20000.0f, 1}, {"at 20000.5", 20000.5f, 0}, {"near", 10.0f, 1}};
    for (const Case& c : cases) {
        MapOccluders* o = OccludersCreate();
        const OccluderPoint p[4] = {{c.x - 1, 0, -1}, {c.x + 1, 0, -1}, {c.x + 1, 0, 1}, {c.x - 1, 0, 1}};
        OccludersAdd(o, 0, 4, p);
        // Compared exactly, since a rounded centre would test another distance than the case
        // names. Floats near 20000 are 1/512 apart, so 20000.5 and the corners 1 to either side of
        // it are all exact.
        ASSERT_EQ(o->occluders[0].centre[0], c.x) << c.name;
        const float eye[3] = {0, 0, 0};
        const Collected got = Collect(o, eye);
        EXPECT_EQ(got.count, c.count) << c.name;
        EXPECT_EQ(got.points.size(), c.count * 12) << c.name;
        // Without a collected quad there is no data to compare.
        if (c.count) {
            EXPECT_EQ(std::memcmp(got.points.data(), p, sizeof p), 0) << c.name;
        }
        OccludersDestroy(o);
    }
}

// The first two occluders take slots A and B, and later ones go below the nearer slot. 0 is 10
// away from both -10 and 10, so it shows where a tie goes; -9 is 1 from A and 19 from B. Were the
// tie sent to A, 0 would come out before 10.
TEST(MapOccluderTest, EqualDistancesSendTheNewOccluderBelowSlotB) {
    MapOccluders* o = OccludersCreate();
    auto add = [&](float x) {
        // All four corners are one point, so the centre is exactly x and each collected quad
        // starts with its own x.
        const OccluderPoint p[4] = {{x, 0, 0}, {x, 0, 0}, {x, 0, 0}, {x, 0, 0}};
        OccludersAdd(o, 0, 4, p);
    };
    add(-10);  // slot A
    add(10);   // slot B
    add(0);    // as far from both
    add(-9);   // nearer A
    const float eye[3] = {0, 0, 0};
    const Collected c = Collect(o, eye);
    ASSERT_EQ(c.count, 4u);
    // Slot A, below A, slot B, below B.
    std::vector<float> xs;
    for (u32 i = 0; i < 4; ++i)
        xs.push_back(c.points[i * 12]);
    EXPECT_EQ(xs, (std::vector<float>{-10, -9, 10, 0}));
    // Adding makes the tree stale; the next collection takes the newcomer.
    add(5);
    EXPECT_EQ(o->dirty, 1u);
    EXPECT_EQ(Collect(o, eye).count, 5u);
    EXPECT_EQ(o->dirty, 0u);
    OccludersDestroy(o);
}

// Seeded layouts wider than the reach: the tree finds exactly the occluders
// a brute-force filter finds, in the order of the builder's model.
TEST(MapOccluderTest, RandomLayoutsMatchBruteForceAndTheModelsOrder) {
    // Holds the JSON files that the builder reads back further down, so it has to outlive the
    // loop.
    maptest::Scratch s;
    const u32 seeds[] = {1, 2, 3, 4};
    // Each layout is seen from one eye, paired by index.
    const float eyes[][3] = {{0, 0, 0}, {15000, -8000, 3000}, {-25000, 20000, 0}, {1000, 500, -29000}};
    for (u32 k = 0; k < 4; ++k) {
        // Three of the 400 records are misshapen and are left out on import, which leaves 397.
        const std::string fields = R"({"random": {"seed": )" + std::to_string(seeds[k]) +
                                   R"(, "count": 400, "spread": 40000, "misshapen": 3}})";
        const std::string json = (s.path / ("f" + std::to_string(k) + ".json")).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the builder opens it.
        std::ofstream(json) << fields;
        const Bytes data = Encode({fields})[0];
        MapOccluders* o = Import(data);
        ASSERT_TRUE(o);
        ASSERT_EQ(o->occluders.Count(), 397u);
        const float* eye = eyes[k];
        const Collected c = Collect(o, eye);

        // The reference answer: every centre is measured without the tree. The squares are added
        // up in double, and the comparison includes 20000 itself, as the collection does.
        std::set<u32> brute;
        for (u32 i = 0; i < o->occluders.Count(); ++i) {
            const float* ce = o->occluders[i].centre;
            const double d = std::sqrt(double(ce[0] - eye[0]) * (ce[0] - eye[0]) +
                                       double(ce[1] - eye[1]) * (ce[1] - eye[1]) +
                                       double(ce[2] - eye[2]) * (ce[2] - eye[2]));
            if (d <= 20000)
                brute.insert(i);
        }
        std::vector<u32> order;
        for (u32 i = 0; i < c.count; ++i)
            order.push_back(IndexOf(o, &c.points[i * 12]));
        // The sets ignore order and repeats. The size check after this one catches an occluder
        // that is collected twice.
        EXPECT_EQ(std::set<u32>(order.begin(), order.end()), brute) << "seed " << seeds[k];
        EXPECT_EQ(order.size(), brute.size());
        // Guards the layout itself: the reach must keep some occluders and leave others out, or
        // the comparison would show little.
        EXPECT_GT(brute.size(), 10u);
        EXPECT_LT(brute.size(), 390u);

        std::ostringstream cmd;
        // The model gets the same fields and the same eye. Its indexes have to count the 397 kept
        // occluders, as IndexOf does. The stream prints six significant digits, enough for these
        // whole numbers but not for a finer eye.
        cmd << OccBuilder() << " collect '" << json << "' " << eye[0] << " " << eye[1] << " " << eye[2];
        std::istringstream model(maptest::Run(cmd.str()));
        std::vector<u32> want;
        // Reads until the output ends. A command that fails and prints nothing gives an empty
        // list, which cannot match the order above.
        for (u32 i; model >> i;)
            want.push_back(i);
        EXPECT_EQ(order, want) << "seed " << seeds[k];
        OccludersDestroy(o);
    }
}

// The map's render passes hand the quads near the cached eye to the view the
// models are bound to; a map without the component hands none.
class MapOccluderFrameTest : public GrTest {
protected:
    // The water detail is saved because the test raises it for the reflection pass; TearDown puts
    // it back along with the two transforms.
    void SetUp() override {
        GrTest::SetUp();
        GrStartup();
        GrModelQueueStartup();
        Create();
        GrTransIdentity(0);
        GrTransIdentity(1);
        water_ = MapGetDetail(MAP_DETAIL_WATER);
    }
    void TearDown() override {
        map_.reset();
        MapSetDetail(MAP_DETAIL_WATER, water_);
        GrTransIdentity(0);
        GrTransIdentity(1);
        for (HandleRecord* h : models_)
            HandleClose(h);
        GrTest::TearDown();
    }
    // The fixture keeps the model handle and closes it in TearDown, so callers must not close it.
    // The material handle is closed here, which leaves the model with its own hold on the
    // material.
    HandleRecord* Model() {
        HGrMaterial m = GrBuildColorMaterialDefault(0xFFFFFFFF);
        const float rect[4] = {0, 0, 1, 1};
        models_.push_back(GrBuildQuadModel(rect, 1, 0, m));
        HandleClose(m);
        return models_.back();
    }
    static u32 Planes(HandleRecord* model) {
        GrViewCullInfo info{};
        GrViewGetCullInfo(GrModelFromHandle(model)->view, &info);
        return info.occluderCount;
    }
    // The map's occluders become the real component's, with quads at these x.
    void UseOccluders(std::initializer_list<float> xs) {
        // The kit's own component has to be destroyed by the kit's operation before the rows are
        // switched. Afterwards the real destroy would be called on an object it did not create.
        MapObject* map = map_->map();
        rows_ = maptest::FrameRows();
        rows_.occluders->destroy(map->occluders);
        rows_.occluders = &g_mapOccludersOps;
        MapDataSetComponentOps(&rows_);
        map->occluders = OccludersCreate();
        for (float x : xs) {
            const OccluderPoint p[4] = {{x, 100, -10}, {x + 50, 100, -10}, {x + 50, 100, -60}, {x, 100, -60}};
            OccludersAdd(map->occluders, 0, 4, p);
        }
    }

    std::optional<maptest::FrameMap> map_;
    MapComponentOps rows_{};
    std::vector<HandleRecord*> models_;
    u32 water_ = 0;
};

// Two quads in reach give 10 planes, 5 for each; the third, at x = 40000, adds none.
TEST_F(MapOccluderFrameTest, BothRenderPassesHandTheNearQuadsToTheView) {
    struct Case {
        const char* name;
        std::initializer_list<float> xs;
        u32 planes;
    } cases[] = {
        {"no component", {}, 0},
        {"two near, one beyond the reach", {0, 300, 40000}, 10},
    };
    for (const Case& c : cases) {
        map_.emplace();
        // Without the component's data the map has the created, empty one.
        UseOccluders(c.xs);
        const float eye[3] = {0, -300, -400}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
        float forward[3];
        // Comes before both passes, since neither is given an eye of its own and both work from
        // the one cached here.
        MapUpdate(eye, target, 0.25f, up, forward);
        // Gives the main pass a model to list, whose view can then be asked for its planes.
        maptest::World().terrainModel = Model();
        TArray<HandleRecord*> list;
        MapRender(&list, nullptr, 0.25f, nullptr, nullptr);
        ASSERT_GE(list.Count(), 1u) << c.name;
        EXPECT_EQ(Planes(list[0]), c.planes) << c.name << ", main pass";

        MapSetDetail(MAP_DETAIL_WATER, 3);
        // The reflection pass gets its model from the caller, so the planes are read from this one
        // and not from a list.
        HandleRecord* extra = Model();
        MapRenderReflection(1, &extra, 0.25f);
        EXPECT_EQ(Planes(extra), c.planes) << c.name << ", reflection";
        // Frees the map while rows_ still holds the operations that match its occluders; the next
        // case fills rows_ anew.
        map_.reset();
    }
}

}  // namespace MapOccluderTest
