// The bridge to the optional path-mesh library, against the fake library
// of tools/pathmesh loaded from a scratch folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Path/PathMesh.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tests/Engine/Path/PmFakeKit.h"

namespace PathMeshTest {

using petest::Calls;
using petest::FakeLibrary;
using petest::Grid;

std::vector<u8> Mesh(const PmFakeMeshSpec& spec) {
    return PmFakeMeshBytes(spec);
}

std::string LoadLine(const std::vector<u8>& bytes) {
    return "root.9 tok " + std::to_string(bytes.size()) + " 0";
}

const Calls kCreate = {"entry handler", "root.8 6 0,10 10,3 10,-3 0,-10 -10,-3 -10,3"};
const Calls kPrepare = {"mesh.44 shape1 0", "mesh.45 shape1 0"};

Calls Join(std::initializer_list<Calls> parts) {
    Calls out;
    for (const Calls& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Pt {
    float x, y;
    bool operator==(const Pt&) const = default;
};

std::vector<Pt> Points(const AgentPos* out, u32 count) {
    std::vector<Pt> v;
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(out[i].plane, 0u);
        EXPECT_EQ(out[i].node, nullptr);
        v.push_back({out[i].x, out[i].y});
    }
    return v;
}

void PrintTo(const Pt& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

// Where the library expects each call: a pointer to a virtual member holds
// 1 + the slot's byte offset in the table.
template <class M>
size_t Slot(M member) {
    struct {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } rep;
    static_assert(sizeof(M) == sizeof rep);
    std::memcpy(&rep, &member, sizeof rep);
    EXPECT_EQ(rep.ptr % sizeof(void*), 1u) << "not a virtual member";
    return (rep.ptr - 1) / sizeof(void*);
}

TEST(PathMeshAbi, EveryCallSitsInTheLibrarysSlot) {
    const struct {
        const char* what;
        size_t slot;
        size_t expected;
    } cases[] = {
        {"root release", Slot(&PmRoot::Release), 0},
        {"root shape", Slot(&PmRoot::NewShape), 8},
        {"root load", Slot(&PmRoot::LoadMesh), 9},
        {"root release meshes", Slot(&PmRoot::ReleaseMeshes), 18},
        {"mesh position", Slot(&PmMesh::PositionAt), 18},
        {"mesh height", Slot(&PmMesh::HeightAt), 30},
        {"mesh prepare 44", Slot(&PmMesh::PrepareCollision), 44},
        {"mesh prepare 45", Slot(&PmMesh::PreparePaths), 45},
        {"mesh collision", Slot(&PmMesh::FirstCollision), 63},
        {"mesh path", Slot(&PmMesh::FindPath), 66},
        {"mesh smooth", Slot(&PmMesh::SmoothPath), 70},
        {"collision release", Slot(&PmCollision::Release), 0},
        {"collision line", Slot(&PmCollision::GetLine), 1},
        {"path release", Slot(&PmPath::Release), 0},
        {"path size", Slot(&PmPath::Size), 1},
        {"path points", Slot(&PmPath::Positions), 4},
        {"handler destroy", Slot(&PmErrorHandler::Destroy), 0},
        {"handler report", Slot(&PmErrorHandler::Report), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.what;
}

class PathMeshTest : public ::testing::Test {
protected:
    FakeLibrary fake_;
};

TEST_F(PathMeshTest, CallsGoOutInTheLibrarysOrderWithItsArguments) {
    const std::vector<u8> mesh = Mesh(Grid(20, 20));
    PmBridge* bridge = PmCreate();
    ASSERT_NE(bridge->root, nullptr);
    EXPECT_EQ(PmHasMesh(bridge), 0u);
    EXPECT_EQ(fake_.Take(), kCreate);

    ASSERT_TRUE(PmLoadMesh(bridge, u32(mesh.size()), mesh.data()));
    EXPECT_EQ(fake_.Take(), Join({{LoadLine(mesh)}, kPrepare}));
    // A second mesh replaces the first through the root.
    ASSERT_TRUE(PmLoadMesh(bridge, u32(mesh.size()), mesh.data()));
    EXPECT_EQ(fake_.Take(), Join({{"root.18", LoadLine(mesh)}, kPrepare}));
    EXPECT_EQ(PmHasMesh(bridge), 1u);

    // x rounds half to even; cell 232 stands at 332.
    float height = 0;
    EXPECT_EQ(PmAltitude(bridge, {250.5f, 130.4f, 3, nullptr}, &height), 1u);
    EXPECT_EQ(height, -332.0f);
    EXPECT_EQ(fake_.Take(), (Calls{"mesh.18 250 130 50000", "mesh.30 250,130,232"}));

    AgentPos out[8];
    u32 count = 99;
    const AgentPos from = {150, 150, 0, nullptr}, to = {150, 450, 0, nullptr};
    const Calls ends = {"mesh.18 150 150 50000", "mesh.18 150 450 50000",
                        "mesh.66 shape1 0 150,150,231 150,450,291", "  -> path1"};
    PmTraceTo(bridge, from, to, 0, 8, &count, out);
    EXPECT_EQ(Points(out, count), (std::vector<Pt>{{150, 150}, {150, 250}, {150, 350}, {150, 450}}));
    EXPECT_EQ(fake_.Take(), Join({ends, {"path1.1", "path1.4", "path1.0"}}));

    PmTraceTo(bridge, from, to, 1, 8, &count, out);
    EXPECT_EQ(Points(out, count), (std::vector<Pt>{{150, 150}, {150, 450}}));
    EXPECT_EQ(fake_.Take(), Join({ends, {"mesh.70 shape1 path1 0 0 0 20 0.3 0.4", "  -> path2", "path1.0",
                                         "path2.1", "path2.4", "path2.0"}}));

    const float north[2] = {0, 300};
    PmTrace(bridge, from, north, 0, 8, &count, out);
    EXPECT_EQ(Points(out, count), (std::vector<Pt>{{150, 450}}));
    EXPECT_EQ(fake_.Take(), (Calls{"mesh.18 150 150 50000", "mesh.63 shape1 0 150,150,231 150 450"}));

    PmDestroy(bridge);
    EXPECT_EQ(fake_.Take(), (Calls{"root.0"}));
    EXPECT_EQ(fake_.Live(), 0);
}

// Edges and legs chosen so that the contact lands between integers; the
// expected points are worked out by hand.
TEST_F(PathMeshTest, ContactPointsTruncateAndStepBackToTheEdgesSide) {
    struct Case {
        const char* what;
        std::vector<int32_t> edge;
        Pt from;
        Pt move;
        Pt contact;
        bool always = false;  // the library blocks even a parallel leg
    };
    const std::vector<Case> cases = {
        // Crossing at (0, 12) exactly: on the line, nothing to correct.
        {"on the line", {0, -100, 0, 100}, {-50, 7}, {100, 10}, {0, 12}},
        // (5.5, 55) -> (5, 55), beyond: steep edge going down, x + 1.
        {"steep, downwards", {10, 100, 0, 0}, {-50, 55}, {100, 0}, {6, 55}},
        // (-14.5, -145) -> (-14, -145), beyond: steep edge going up, x - 1.
        {"steep, upwards", {-20, -200, -10, -100}, {-100, -145}, {100, 0}, {-15, -145}},
        // (55, 5.5) -> (55, 5), beyond: flat edge going right, y + 1.
        {"flat, rightwards", {0, 0, 100, 10}, {55, -50}, {0, 100}, {55, 6}},
        // (-155, -15.5) -> (-155, -15), beyond: flat edge going left, y - 1.
        {"flat, leftwards", {-100, -10, -200, -20}, {-155, -60}, {0, 100}, {-155, -16}},
        // Truncated to the near side: left as it is.
        {"steep, near side", {0, 0, 10, 100}, {-50, 55}, {100, 0}, {5, 55}},
        // Parallel legs stop at their start, corrected like any contact.
        {"parallel, beyond", {0, 0, 0, 100}, {5, 10}, {0, 50}, {4, 10}, true},
        {"parallel, near side", {0, 0, 0, 100}, {-5, 10}, {0, 50}, {-5, 10}, true},
    };
    for (const Case& c : cases) {
        PmFakeMeshSpec spec = Grid(20, 20);
        spec.edges = {c.edge};
        if (c.always)
            spec.flags |= PM_FAKE_ALWAYS_BLOCK;
        const std::vector<u8> mesh = Mesh(spec);
        PmBridge* bridge = PmImport(u32(mesh.size()), mesh.data());
        ASSERT_NE(bridge, nullptr) << c.what;
        AgentPos out[4];
        u32 count = 0;
        const float move[2] = {c.move.x, c.move.y};
        PmTrace(bridge, {c.from.x, c.from.y, 0, nullptr}, move, 1, 4, &count, out);
        EXPECT_EQ(Points(out, count), std::vector<Pt>{c.contact}) << c.what;
        PmDestroy(bridge);
        EXPECT_EQ(fake_.Live(), 0) << c.what;
    }
}

TEST_F(PathMeshTest, TracesSlideAlongOneEdgeAndStopAtTheSecond) {
    // The steep downward edge stops the leg at (6, 55); the slide is the
    // movement's projection onto the edge, (0.990, 9.901), and its target
    // (7, 65) is on the near side.
    PmFakeMeshSpec spec = Grid(20, 20);
    spec.edges = {{10, 100, 0, 0}};
    const float east[2] = {100, 0};
    const AgentPos from = {-50, 55, 0, nullptr};
    AgentPos out[4];
    u32 count = 0;
    {
        const std::vector<u8> mesh = Mesh(spec);
        PmBridge* bridge = PmImport(u32(mesh.size()), mesh.data());
        ASSERT_NE(bridge, nullptr);
        fake_.Clear();
        PmTrace(bridge, from, east, 0, 4, &count, out);
        EXPECT_EQ(Points(out, count), (std::vector<Pt>{{6, 55}, {7, 65}}));
        EXPECT_EQ(fake_.Take(), (Calls{"mesh.18 -50 55 50000", "mesh.63 shape1 0 -50,55,209 50 55", "  -> collision1",
                                       "collision1.1", "collision1.0", "mesh.18 6 55 50000",
                                       "mesh.63 shape1 0 6,55,210 7 65"}));
        // Room for one point: the contact alone.
        PmTrace(bridge, from, east, 0, 1, &count, out);
        EXPECT_EQ(Points(out, count), (std::vector<Pt>{{6, 55}}));
        PmDestroy(bridge);
    }
    // A wall across the slide: (6.5, 60) truncates to (6, 60), and the
    // trace ends there after its second leg.
    spec.edges.push_back({-100, 60, 100, 60});
    const std::vector<u8> mesh = Mesh(spec);
    PmBridge* bridge = PmImport(u32(mesh.size()), mesh.data());
    ASSERT_NE(bridge, nullptr);
    PmTrace(bridge, from, east, 0, 4, &count, out);
    EXPECT_EQ(Points(out, count), (std::vector<Pt>{{6, 55}, {6, 60}}));
    PmDestroy(bridge);
    EXPECT_EQ(fake_.Live(), 0);
}

TEST_F(PathMeshTest, OffTheMeshAndShortArraysAndBrokenPaths) {
    PmFakeMeshSpec spec = Grid(40, 40);
    spec.heights[0] = PM_FAKE_HOLE;  // around (-950, -950)
    const std::vector<u8> mesh = Mesh(spec);
    PmBridge* bridge = PmImport(u32(mesh.size()), mesh.data());
    ASSERT_NE(bridge, nullptr);
    AgentPos out[20];
    u32 count = 9;
    float height = 7;
    const float move[2] = {10, 0};
    const AgentPos hole = {-950, -950, 0, nullptr}, outside = {-5000, 0, 0, nullptr};
    const AgentPos a = {50, 50, 0, nullptr}, far = {2950, 50, 0, nullptr};
    for (const AgentPos& off : {hole, outside}) {
        EXPECT_EQ(PmAltitude(bridge, off, &height), 0u);
        EXPECT_EQ(height, 0.0f);
        PmTrace(bridge, off, move, 1, 20, &count, out);
        EXPECT_EQ(count, 0u);
        PmTraceTo(bridge, off, a, 1, 20, &count, out);
        EXPECT_EQ(count, 0u);
        PmTraceTo(bridge, a, off, 1, 20, &count, out);
        EXPECT_EQ(count, 0u);
    }
    // Beyond what positions can hold: never asked.
    fake_.Clear();
    EXPECT_EQ(PmAltitude(bridge, {3e9f, 0, 0, nullptr}, &height), 0u);
    EXPECT_TRUE(fake_.Take().empty());

    // 30 points into 20.
    PmTraceTo(bridge, a, far, 0, 20, &count, out);
    ASSERT_EQ(count, 20u);
    EXPECT_EQ(out[19].x, 1950.0f);
    PmDestroy(bridge);

    const struct {
        uint32_t flags;
        u32 count;
    } broken[] = {{PM_FAKE_NO_SMOOTHING, 30}, {PM_FAKE_NEGATIVE_SIZE, 0}, {PM_FAKE_NO_POINTS, 0}};
    for (const auto& b : broken) {
        spec.flags = b.flags;
        const std::vector<u8> bytes = Mesh(spec);
        bridge = PmImport(u32(bytes.size()), bytes.data());
        ASSERT_NE(bridge, nullptr);
        AgentPos many[40];
        PmTraceTo(bridge, a, far, 1, 40, &count, many);
        EXPECT_EQ(count, b.count) << b.flags;
        PmDestroy(bridge);
        EXPECT_EQ(fake_.Live(), 0) << b.flags;
    }
}

TEST_F(PathMeshTest, ErrorsAreLoggedWithTheirTextsAsGiven) {
    PmFakeMeshSpec spec = Grid(2, 2);
    spec.reports = {{"Mesh %s", "100% of %d, %S and %n"}, {"", ""}};
    maptest::LogCapture log;
    const std::vector<u8> mesh = Mesh(spec);
    PmBridge* bridge = PmImport(u32(mesh.size()), mesh.data());
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(log.lines(), (std::vector<std::u16string>{u"Path error (Mesh %s): 100% of %d, %S and %n",
                                                        u"Path error (): "}));
    PmDestroy(bridge);
}

TEST_F(PathMeshTest, ARefusedMeshFailsTheImportAndFreesTheLibrary) {
    PmFakeMeshSpec spec = Grid(2, 2);
    spec.flags = PM_FAKE_REFUSE;
    for (const std::vector<u8>& mesh : {Mesh(spec), std::vector<u8>{1, 2, 3}}) {
        fake_.Clear();
        EXPECT_EQ(PmImport(u32(mesh.size()), mesh.data()), nullptr);
        EXPECT_EQ(fake_.Take(), Join({kCreate, {LoadLine(mesh), "root.0"}}));
    }
    // No bytes: a bridge without a mesh.
    PmBridge* bridge = PmImport(0, nullptr);
    ASSERT_NE(bridge, nullptr);
    EXPECT_NE(bridge->root, nullptr);
    EXPECT_EQ(PmHasMesh(bridge), 0u);
    PmDestroy(bridge);
}

TEST_F(PathMeshTest, LoadsAndUnloadsRepeatedly) {
    const std::vector<u8> mesh = Mesh(Grid(4, 4));
    fake_.Release();  // the bridges alone hold the library
    for (int i = 0; i < 20; ++i) {
        PmBridge* bridge = PmImport(u32(mesh.size()), mesh.data());
        ASSERT_NE(bridge, nullptr);
        ASSERT_EQ(PmHasMesh(bridge), 1u);
        float height = 0;
        EXPECT_EQ(PmAltitude(bridge, {-950, -950, 0, nullptr}, &height), 1u);
        EXPECT_EQ(height, -100.0f);
        AgentPos out[4];
        u32 count = 0;
        PmTraceTo(bridge, {-950, -950, 0, nullptr}, {-650, -950, 0, nullptr}, u32(i & 1), 4, &count, out);
        EXPECT_EQ(count, i & 1 ? 2u : 4u);
        PmDestroy(bridge);
    }
}

// Without a usable library every bridge is empty, and an import with bytes
// still succeeds: the map keeps its own path map.
void ExpectEmpty(const char* what) {
    const std::vector<u8> mesh = Mesh(Grid(2, 2));
    PmBridge* bridge = PmImport(u32(mesh.size()), mesh.data());
    ASSERT_NE(bridge, nullptr) << what;
    EXPECT_EQ(bridge->root, nullptr) << what;
    EXPECT_EQ(bridge->module, nullptr) << what;
    EXPECT_EQ(PmHasMesh(bridge), 0u) << what;
    float height = 5;
    EXPECT_EQ(PmAltitude(bridge, {0, 0, 0, nullptr}, &height), 0u) << what;
    PmDestroy(bridge);
}

TEST(PathMeshLoad, OnlyALibraryInTheProgramsFolderIsLoaded) {
    // A library in the working folder, and folders that only name it.
    FakeLibrary planted;
    planted.Release();
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(planted.folder());
    PmSetLibraryFolder(nullptr);
    ExpectEmpty("the program's folder");
    PmSetLibraryFolder(".");
    ExpectEmpty("a relative folder");
    PmSetLibraryFolder("");
    ExpectEmpty("no folder");
    std::filesystem::current_path(before);
    PmSetLibraryFolder(nullptr);

    maptest::Scratch empty;
    PmSetLibraryFolder(empty.path.c_str());
    ExpectEmpty("no library");
    PmSetLibraryFolder(nullptr);
    {
        FakeLibrary noEntry("libpm_fake_no_entry.so");
        ExpectEmpty("no entry export");
        EXPECT_TRUE(noEntry.Take().empty());
    }
}

// Whole maps with a PathMesh component, loaded by the map's drivers.
class PathMeshMapTest : public ::testing::Test {
protected:
    MapObject* Load(const std::vector<u8>& mesh) {
        const maptest::Bytes file = maptest::BuildMap(
            R"({"client": {"omit": ["PathMesh"]}, "components": [{"component": "PathMesh", "data": ")" +
            maptest::Hex(mesh.data(), mesh.size()) + R"("}]})");
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        return MapDataLoad(MAP_KIND_CLIENT, u"mesh", file.data(), u32(file.size()), &progress);
    }
};

TEST_F(PathMeshMapTest, WithoutTheLibraryTheMapAnswersFromItsPathMap) {
    maptest::Scratch empty;
    PmSetLibraryFolder(empty.path.c_str());
    MapObject* map = Load(Mesh(Grid(20, 20)));
    PmSetLibraryFolder(nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->pathMesh, nullptr);
    EXPECT_EQ(PmHasMesh(map->pathMesh), 0u);
    MapSetCurrent(map);
    // Only the path-map branch clamps a point outside the map and says so.
    maptest::LogCapture log;
    float altitude = 0;
    MapQueryAltitude({-99999, 0, 0, nullptr}, &altitude, 1, nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
    AgentPos out[4];
    u32 count = 0;
    const float none[2] = {0, 0};
    MapPathTrace({15, 25, 0, nullptr}, none, 1, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 15.0f);
    MapSetCurrent(nullptr);
}

TEST_F(PathMeshMapTest, WithTheLibraryTheMeshAnswers) {
    FakeLibrary fake;
    PmFakeMeshSpec spec = Grid(20, 20);
    spec.edges = {{10, 100, 0, 0}};
    MapObject* map = Load(Mesh(spec));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(PmHasMesh(map->pathMesh), 1u);
    MapSetCurrent(map);
    maptest::LogCapture log;
    float altitude = 0;
    float normal[3] = {};
    EXPECT_TRUE(MapQueryAltitude({250, 130, 0, nullptr}, &altitude, 1, normal));
    EXPECT_EQ(altitude, -332.0f);
    EXPECT_EQ(normal[2], -1.0f);
    altitude = 3;
    EXPECT_FALSE(MapQueryAltitude({-99999, 0, 0, nullptr}, &altitude, 1, nullptr));
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_TRUE(log.lines().empty());

    // Mode 1 stops at the contact, mode 0 slides.
    AgentPos out[8];
    u32 count = 0;
    const float east[2] = {100, 0};
    MapPathTrace({-50, 55, 0, nullptr}, east, 1, 8, &count, out);
    EXPECT_EQ(Points(out, count), (std::vector<Pt>{{6, 55}}));
    MapPathTrace({-50, 55, 0, nullptr}, east, 0, 8, &count, out);
    EXPECT_EQ(Points(out, count), (std::vector<Pt>{{6, 55}, {7, 65}}));
    // Mode 1 smooths, mode 0 does not.
    MapPathTraceTo({150, 150, 0, nullptr}, {150, 450, 0, nullptr}, 1, 8, &count, out);
    EXPECT_EQ(count, 2u);
    MapPathTraceTo({150, 150, 0, nullptr}, {150, 450, 0, nullptr}, 0, 8, &count, out);
    EXPECT_EQ(count, 4u);
    fake.Clear();
    MapSetCurrent(nullptr);
    EXPECT_EQ(fake.Take(), (Calls{"root.0"}));
    EXPECT_EQ(fake.Live(), 0);

    spec.flags = PM_FAKE_REFUSE;
    EXPECT_EQ(Load(Mesh(spec)), nullptr);
}

}  // namespace PathMeshTest
