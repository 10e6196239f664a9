/*
 * Checks line-of-sight data from end to end: import, queries, blocker states, the build from props
 * and zones, and the wrapping of the built data. Descriptions go through a Python tool or the map
 * builder to become bytes, are imported as a MapSight, and its answers are compared with fractions
 * worked out by hand or supplied by the tool. The build tests replace the functions the build
 * calls for collision data and zones, so StBuildData and StBloat run while a BuildFake is alive.
 * Blocker states stay set between queries on the same object, which makes the order of the query
 * cases matter.
 */
#include "Engine/Map/StApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Engine/Map/Props.h"
#include "Engine/Path/PathObstacle.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace sight_test {

using maptest::Bytes;

// The start of a command line: callers append a subcommand, "compose" or "scene", and its
// arguments.
std::string Tool() {
    return std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/map/sight_build.py'";
}

// The three bodies are kept apart so that a test can damage one and leave the others whole.
struct Bodies {
    Bytes tree, instances, shapes;
};

// Tag bodies of sight_build.py's descriptions, in one run.
std::vector<Bodies> Compose(const std::vector<std::string>& descs) {
    maptest::Scratch s;
    maptest::WriteJsonList(s.path / "c.json", descs);
    std::istringstream in(maptest::Run(Tool() + " compose '" + (s.path / "c.json").string() + "'"));
    std::vector<Bodies> out;
    // Reads three words for each scene. An empty body has to be printed as "-", because a missing
    // word would shift all the later ones. An incomplete last triple is dropped and then shows up
    // in the count check.
    for (std::string a, b, c; in >> a >> b >> c;) {
        auto hex = [](const std::string& h) { return h == "-" ? Bytes{} : maptest::FromHex(h); };
        out.push_back({hex(a), hex(b), hex(c)});
    }
    EXPECT_EQ(out.size(), descs.size());
    return out;
}

std::string Hex(const Bytes& b) {
    return maptest::Hex(b.data(), b.size());
}

// The map builder's Sight entry around the bodies; `extra` adds fields.
std::string Entry(const Bodies& b, const std::string& extra = "") {
    // extra lands inside the "fields" object right after the shapes, so text passed in has to
    // begin with a comma, as in `, "magic": 1`.
    return R"({"component": "Sight", "fields": {"tree": ")" + Hex(b.tree) + R"(", "instances": ")" +
           Hex(b.instances) + R"(", "shapes": ")" + Hex(b.shapes) + "\"" + extra + "}}";
}

// Owns the object, and cannot be copied because two copies would destroy it twice. A refused
// import leaves s null, so StDestroy is called with null as well.
struct Sight {
    MapSight* s = nullptr;
    explicit Sight(MapSight* sight) : s(sight) {}
    ~Sight() { StDestroy(s); }
    Sight(const Sight&) = delete;
    Sight& operator=(const Sight&) = delete;
};

MapSight* Import(const Bytes& data) {
    static const u32 id[4] = {1, 2, 3, 4};
    // Empty data is passed as a null pointer with size 0.
    return StImport(id, {-4096, -4096, 4096, 4096}, u32(data.size()), data.empty() ? nullptr : data.data());
}

// A cube of side 20 round the origin.
const char* kCube =
    R"([[1,0,0,-10],[-1,0,0,-10],[0,1,0,-10],[0,-1,0,-10],[0,0,1,-10],[0,0,-1,-10]])";

// A plane is a normal and an offset, and a point is inside when normal * point + offset is not
// positive: [1,0,0,-10] keeps x up to 10.
std::string Part(u32 flags, const char* planes = kCube) {
    return "{\"flags\": " + std::to_string(flags) + ", \"planes\": " + planes + "}";
}

// Instances 0 (x 100, shape 0, categories 8), 1 (x 300, id 7, blocks in
// state 1), 2 (x 500, y 200; in both children of the root's split at 500)
// and 3 (x 520, only in the upper child).
std::string Scene() {
    // Node 0 splits at x 500 and nodes 1 and 2 hold the items. Instance 2 spans x 490 to 510,
    // across the split, so both list it. Instance 3 starts at x 510. Flag 0x09 is category 8
    // together with the state-dependent flag 0x01.
    return R"({"shapes": [[)" + Part(0x08) + "], [" + Part(0x09) + R"(]],
        "instances": [{"shape": 0, "at": [100, 0, 0]}, {"shape": 1, "at": [300, 0, 0], "id": 7},
                      {"shape": 0, "at": [500, 200, 0]}, {"shape": 0, "at": [520, 0, 0], "id": 8}],
        "nodes": [{"split": 500, "lower": 1, "upper": 2}, {"split": 0, "items": [0, 1, 2]},
                  {"split": 0, "items": [2, 3]}]})";
}

// The cases run in order on one object, so a state set by one case still holds in those after it.
struct QueryCase {
    const char* what;
    float a[3], b[3];
    u32 mask;
    float radius;
    i32 setId;  // StSetState before the query (0: none)
    u32 setState;
    bool blocked;
    float fraction;
};

TEST(Sight, QueriesFollowTheClippingStateAndCategoryRules) {
    const Bodies scene = Compose({Scene()})[0];
    const Bytes data = maptest::Encode({Entry(scene)})[0];
    Sight sight(Import(data));
    ASSERT_NE(sight.s, nullptr);
    // From x 50 the cube round x 100 is entered at x 90, after 40 of 100 units. The subtracted
    // 1e-8 is far below the tolerance of the check.
    const float entry = (40 - 1e-8f) / 100;
    // Some of the numbers: from x 0 the nearer cube is entered after 90 of 400 units; from x 600
    // the cube round 500 is entered at 510, after 90 of 150. A radius of 10 moves the face at 90
    // out to 80, hence 30 of 100. With radius 20, instance 3 reaches from x 510 to 490 and from y
    // -10 to -30, so a segment at x 495 from y -50 enters it after 20 units.
    const QueryCase cases[] = {
        {"through instance 0", {50, 0, 0}, {150, 0, 0}, 8, 0, 0, 0, true, entry},
        {"mask 0 means 8", {50, 0, 0}, {150, 0, 0}, 0, 0, 0, 0, true, entry},
        {"mask 4 ignores parts of category 8 alone", {50, 0, 0}, {150, 0, 0}, 4, 0, 0, 0, false, 1},
        {"mask 0x10 has no category", {50, 0, 0}, {150, 0, 0}, 0x10, 0, 0, 0, false, 1},
        {"starting inside the part", {100, 0, 0}, {200, 0, 0}, 8, 0, 0, 0, false, 1},
        {"both ends outside one plane", {50, 20, 0}, {150, 20, 0}, 8, 0, 0, 0, false, 1},
        {"ending before the part", {50, 0, 0}, {85, 0, 0}, 8, 0, 0, 0, false, 1},
        {"the nearest of two", {0, 0, 0}, {400, 0, 0}, 8, 0, 0, 0, true, (90 - 1e-8f) / 400},
        {"flag 0x01 in state 0", {250, 0, 0}, {350, 0, 0}, 8, 0, 0, 0, false, 1},
        {"flag 0x01 in state 1", {250, 0, 0}, {350, 0, 0}, 8, 0, 7, 1, true, entry},
        {"an unknown id changes nothing", {250, 0, 0}, {350, 0, 0}, 8, 0, 99, 2, true, entry},
        {"flag 0x01 in state 2", {250, 0, 0}, {350, 0, 0}, 8, 0, 7, 2, false, 1},
        {"in both children, from below", {450, 200, 0}, {550, 200, 0}, 8, 0, 0, 0, true, entry},
        {"in both children, from above", {600, 200, 0}, {450, 200, 0}, 8, 0, 0, 0, true, 90 / 150.0f},
        {"the same instance again", {450, 200, 0}, {550, 200, 0}, 8, 0, 0, 0, true, entry},
        {"passing beside without a radius", {50, 15, 0}, {150, 15, 0}, 8, 0, 0, 0, false, 1},
        // The planes moved out by the radius still end the crossing: the
        // segment passes the corner at a slant, 5 units beyond the radius.
        {"passing a corner beyond the radius", {40, -20, 0}, {120, 60, 0}, 8, 5, 0, 0, false, 1},
        {"passing beside within the radius", {50, 15, 0}, {150, 15, 0}, 8, 10, 0, 0, true, (30 - 1e-8f) / 100},
        // Below the root's split by less than the radius: the upper child's
        // instance 3 is near enough.
        {"within the radius across a split", {495, -50, 0}, {495, 50, 0}, 8, 20, 0, 0, true, (20 - 1e-8f) / 100},
        {"across a split without a radius", {495, -50, 0}, {495, 50, 0}, 8, 0, 0, 0, false, 1},
    };
    for (const QueryCase& c : cases) {
        if (c.setId)
            StSetState(sight.s, c.setId, c.setState);
        // A value no query returns, so a miss has to write its 1 to pass.
        float fraction = -5;
        EXPECT_EQ(StQueryLine(sight.s, c.a, c.b, c.mask, &fraction, c.radius), c.blocked) << c.what;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.what;
    }

    // A created map has no tree: nothing blocks.
    const u32 id[4] = {};
    // Queried with and without a radius, since either must cope with a map that has no nodes.
    // Setting a state there must do no harm either.
    Sight empty(StCreate(id, {0, 0, 1000, 1000}));
    float fraction = -5;
    const float a[3] = {50, 0, 0}, b[3] = {150, 0, 0};
    EXPECT_FALSE(StQueryLine(empty.s, a, b, 8, &fraction, 0));
    EXPECT_FALSE(StQueryLine(empty.s, a, b, 8, &fraction, 5));
    EXPECT_EQ(fraction, 1.0f);
    StSetState(empty.s, 7, 1);
}

TEST(Sight, TheRowGivesDistancesAndSetsBlockers) {
    const Bytes data = maptest::Encode({Entry(Compose({Scene()})[0])})[0];
    const u32 id[4] = {};
    MapSight* sight = g_sightMapOps.import(id, {-4096, -4096, 4096, 4096}, u32(data.size()), data.data());
    ASSERT_NE(sight, nullptr);
    // Down through instance 1, which blocks in state 1 only.
    const float a[3] = {300, 0, -200}, b[3] = {300, 0, 200}, beside[3] = {250, 0, -200};
    float distance = -1;
    // No blocker has been set yet, so instance 1 is in state 0 and lets the line through.
    EXPECT_FALSE(g_sightMapOps.lineOfSight(sight, a, b, 0, &distance));
    g_sightMapOps.setBlocker(sight, 7, 1);
    ASSERT_TRUE(g_sightMapOps.lineOfSight(sight, a, b, 0, &distance));
    // The line starts at z -200 and meets the cube at z -10. As a fraction of its 400 units that
    // would be 0.475.
    EXPECT_NEAR(distance, 190.0f, 1e-3f) << "a distance along the segment, not a fraction";
    // The slanted line is near x 274 when it passes the cube's height, well short of the face at x
    // 290.
    EXPECT_FALSE(g_sightMapOps.lineOfSight(sight, beside, b, 0, &distance));
    g_sightMapOps.destroy(sight);
}

TEST(Sight, BrokenDataIsRefused) {
    // A valid scene, then the same with one thing broken.
    const Bodies good = Compose({Scene()})[0];
    // Copies the good scene and writes one 32-bit value at a byte offset of the chosen body, so
    // each case has a single change. The body grows if the offset lies past its end.
    auto patched = [&](Bytes Bodies::*which, size_t at, u32 value) {
        Bodies b = good;
        Bytes& blob = b.*which;
        if (at + 4 > blob.size())
            blob.resize(at + 4);
        std::memcpy(blob.data() + at, &value, 4);
        return b;
    };
    auto cut = [&](Bytes Bodies::*which, size_t keep) {
        Bodies b = good;
        (b.*which).resize(keep);
        return b;
    };
    // Tree: root at 0 (16 bytes), node 1 at 16 (28 bytes), node 2 at 44.
    struct Case {
        const char* what;
        std::string entry;
    };
    // Offsets within the bodies: a node is 16 bytes, with its children at 0 and 4 and its item
    // count at 12, and its items follow. Item index 4 is the first one past the four instances. A
    // shape starts with its part count and the part's offset; here the first part's flags are at 8
    // and its plane count at 12. Cutting the tree at 50 leaves 6 bytes of node 2, and cutting the
    // shapes at 20 leaves 4 bytes of the first plane.
    const std::vector<Case> cases = {
        {"a wrong magic", Entry(good, R"(, "magic": 1)")},
        {"a wrong version", Entry(good, R"(, "version": 3)")},
        {"no end tag", Entry(good, R"(, "end": false)")},
        {"an instance chunk of 55-byte records", Entry(cut(&Bodies::instances, 55))},
        {"a child past the tree", Entry(patched(&Bodies::tree, 0, 400))},
        {"a child before its node", Entry(patched(&Bodies::tree, 16, 16))},
        {"a child pointing back at an earlier node", Entry(patched(&Bodies::tree, 44, 16))},
        {"a node reached twice", Entry(patched(&Bodies::tree, 4, 16))},
        {"a node cut by the tree's end", Entry(cut(&Bodies::tree, 50))},
        {"an item count past the tree", Entry(patched(&Bodies::tree, 16 + 12, 1000))},
        {"an instance index past the instances", Entry(patched(&Bodies::tree, 16 + 16, 4))},
        {"a shape offset past the shapes", Entry(patched(&Bodies::instances, 0, 4000))},
        {"a part offset past the shapes", Entry(patched(&Bodies::shapes, 4, 4000))},
        {"a part count past the shapes", Entry(patched(&Bodies::shapes, 0, 1000))},
        {"a plane count past the shapes", Entry(patched(&Bodies::shapes, 12, 100))},
        {"a shape blob cut inside a part", Entry(cut(&Bodies::shapes, 20))},
    };
    // The good scene goes first, to show that the base of all the cases imports. Case i is
    // therefore data[i + 1].
    std::vector<std::string> entries = {Entry(good)};
    for (const Case& c : cases)
        entries.push_back(c.entry);
    std::vector<Bytes> data = maptest::Encode(entries);
    ASSERT_EQ(data.size(), entries.size());
    {
        Sight s(Import(data[0]));
        EXPECT_NE(s.s, nullptr) << "the unbroken scene";
    }
    maptest::LogCapture log;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Cleared for each case, so that the single line expected below belongs to this import.
        log.Clear();
        Sight s(Import(data[i + 1]));
        EXPECT_EQ(s.s, nullptr) << cases[i].what;
        EXPECT_EQ(log.lines(), std::vector<std::u16string>{u"Sight: the sight data is corrupt"}) << cases[i].what;
    }
    // Chunks missing or out of order, and a cut header.
    const Bytes whole = data[0];
    const Bytes shortened(whole.begin(), whole.begin() + 6);
    Sight a(Import(shortened));
    EXPECT_EQ(a.s, nullptr);
    Bytes swapped = whole;
    swapped[8] = 1;  // the tree's tag
    Sight b(Import(swapped));
    EXPECT_EQ(b.s, nullptr);
    Sight c(Import({}));
    EXPECT_EQ(c.s, nullptr);
}

// Binary files of sight_build.py's scenes.
struct Reader {
    // Reads values one after another from a byte buffer with no alignment needed.
    Bytes data;
    size_t at = 0;
    template <class T>
    T Get() {
        // Past the end, the value stays zero and the expectation fails, but reading goes on. The
        // position moves all the same, so later reads fail too instead of giving misplaced data.
        T v{};
        EXPECT_LE(at + sizeof v, data.size());
        if (at + sizeof v <= data.size())
            std::memcpy(&v, data.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
};

// Filled by a raw copy from the tool's file, so the members have to stay in this order without
// padding: 12 + 12 + 4 + 4 = 32 bytes.
struct Segment {
    float a[3], b[3];
    u32 mask;
    float radius;
};

// flags and counts have one entry for each part. planes holds the planes of all parts in a row,
// four floats each, and counts tells how many belong to which part.
struct SceneFile {
    std::string name;
    bool open;
    std::vector<u32> flags, counts;
    std::vector<float> planes;
};

struct ScenePlacement {
    u32 file;
    PropRecord record;
    i32 id;
};

// expect[i] is the answer to segments[i], hit and fraction, with all of states applied beforehand.
struct RandomScene {
    std::vector<SceneFile> files;
    std::vector<ScenePlacement> placements;
    Bytes sight;
    std::vector<std::pair<i32, u32>> states;
    std::vector<Segment> segments;
    std::vector<std::pair<u32, float>> expect;
};

// Made once per process: both oracle tests use them.
const RandomScene& LoadScene(u32 seed, const char* mode, u32 segments) {
    // Callers keep references into this map across later calls; that works because inserting into
    // a std::map does not move its elements.
    static std::map<std::string, RandomScene> made;
    const std::string key = std::to_string(seed) + mode + std::to_string(segments);
    if (made.count(key))
        return made[key];
    maptest::Scratch s;
    maptest::Run(Tool() + " scene " + std::to_string(seed) + " " + mode + " '" + s.path.string() + "' " +
                 std::to_string(segments));
    RandomScene out;
    out.sight = maptest::ReadBytes(s.path / "sight.bin");
    // The reads below have to follow the order in which the tool writes the fields, since nothing
    // in the file marks them.
    Reader r{maptest::ReadBytes(s.path / "scene.bin")};
    const u32 files = r.Get<u32>();
    for (u32 i = 0; i < files; ++i) {
        SceneFile f;
        const u32 n = r.Get<u32>();
        for (u32 k = 0; k < n; ++k)
            f.name += char(r.Get<u8>());
        const u32 parts = r.Get<u32>();
        // A part count of all ones marks a file that cannot be opened, and no part data follows
        // it. The loop tests open as well, or it would take that value for a real count.
        f.open = parts != ~0u;
        for (u32 p = 0; f.open && p < parts; ++p) {
            f.flags.push_back(r.Get<u32>());
            f.counts.push_back(r.Get<u32>());
            for (u32 k = 0; k < f.counts.back() * 4; ++k)
                f.planes.push_back(r.Get<float>());
        }
        out.files.push_back(f);
    }
    const u32 placements = r.Get<u32>();
    for (u32 i = 0; i < placements; ++i) {
        ScenePlacement p = {};
        p.file = r.Get<u32>();
        // The record is packed: its fields are filled by copies.
        float v[9];
        for (float& x : v)
            x = r.Get<float>();
        // The nine floats are position, forward and up, three each.
        std::memcpy(&p.record.position, v, 12);
        std::memcpy(&p.record.forward, v + 3, 12);
        std::memcpy(&p.record.up, v + 6, 12);
        p.record.scale = r.Get<float>();
        p.id = r.Get<i32>();
        p.record.flags = u8(r.Get<u32>());
        out.placements.push_back(p);
    }
    Reader st{maptest::ReadBytes(s.path / "states.bin")};
    // The count is read once, in the loop's first clause; the pairs of id and state follow it.
    for (u32 n = st.Get<u32>(), i = 0; i < n; ++i) {
        const i32 id = st.Get<i32>();
        out.states.push_back({id, st.Get<u32>()});
    }
    Reader sg{maptest::ReadBytes(s.path / "segments.bin")};
    // This count also sizes expect.bin, which holds one answer for each segment and no count of
    // its own.
    const u32 n = sg.Get<u32>();
    out.segments.resize(n);
    // Skips the 4-byte count and copies all the segments at once.
    if (n)
        std::memcpy(out.segments.data(), sg.data.data() + 4, n * sizeof(Segment));
    Reader ex{maptest::ReadBytes(s.path / "expect.bin")};
    for (u32 i = 0; i < n; ++i) {
        const u32 hit = ex.Get<u32>();
        out.expect.push_back({hit, ex.Get<float>()});
    }
    return made[key] = std::move(out);
}

// Applies the states first, then runs every segment. The fraction is compared on misses too, so an
// unblocked line must also report the expected value.
void ExpectOracle(const RandomScene& scene, MapSight* sight, const char* what) {
    for (const auto& [id, state] : scene.states)
        StSetState(sight, id, state);
    u32 wrong = 0;
    // Stops after ten mismatches: one broken rule could otherwise report thousands of the
    // segments.
    for (size_t i = 0; i < scene.segments.size() && wrong < 10; ++i) {
        const Segment& s = scene.segments[i];
        float fraction = -1;
        const bool blocked = StQueryLine(sight, s.a, s.b, s.mask, &fraction, s.radius);
        if (blocked != (scene.expect[i].first != 0) || std::fabs(fraction - scene.expect[i].second) > 1e-5f) {
            ++wrong;
            ADD_FAILURE() << what << ": segment " << i << " blocked " << blocked << " at " << fraction
                          << ", the oracle " << scene.expect[i].first << " at " << scene.expect[i].second;
        }
    }
}

TEST(Sight, ImportedScenesAgreeWithTheBruteForceOracle) {
    for (const char* mode : {"free", "grid"}) {
        const RandomScene& scene = LoadScene(mode[0] == 'f' ? 1 : 2, mode, 100000);
        // Guards against a short or failed run of the tool, which would leave the comparison with
        // little or nothing to compare.
        ASSERT_EQ(scene.segments.size(), 100000u);
        Sight sight(Import(scene.sight));
        ASSERT_NE(sight.s, nullptr) << mode;
        ExpectOracle(scene, sight.s, mode);
    }
}

// The build's neighbours: model files by name from a scene or a table, the
// zones' placements from a list; calls recorded.
struct BuildFake {
    // Construct it before a build and keep it until the build is done: the installed functions
    // reach it through Current().
    static BuildFake*& Current() {
        static BuildFake* current;
        return current;
    }
    std::map<std::string, SceneFile> files;  // by exact name
    std::vector<ZnPlacement> zones;
    std::vector<std::string> calls;
    // Starts as a copy of the table in use, so that the functions not replaced below keep working.
    StBuildOps ops = StBuild();
    BuildFake() {
        Current() = this;
        // Logs the request before looking the name up, so failed openings are recorded too. An
        // unknown name and a file marked as not open both give null.
        ops.openCollision = [](const char16_t* file) -> HandleRecord* {
            std::string name;
            for (const char16_t* p = file; *p; ++p)
                name += char(*p);
            Current()->calls.push_back("open " + name);
            auto it = Current()->files.find(name);
            if (it == Current()->files.end() || !it->second.open)
                return nullptr;
            return HandleCreate(new Named(name), "HCollision", 0, nullptr, nullptr);
        };
        // Finds the file again by the name inside the handle, which openCollision took from the
        // same map, so at() succeeds as long as the test leaves that map alone.
        ops.getSightParts = [](HandleRecord* h, TArray<u32>* flags, TArray<u32>* counts, TArray<float>* planes) {
            const SceneFile& f = Current()->files.at(static_cast<Named*>(h->object)->name);
            for (size_t i = 0; i < f.flags.size(); ++i) {
                flags->Push(f.flags[i]);
                counts->Push(f.counts[i]);
            }
            for (float v : f.planes)
                planes->Push(v);
        };
        // Ignores the zones object, so a test can pass any non-null pointer for it.
        ops.exportZones = [](ZonesObject*, u32 level, u32 flags, TArray<ZnPlacement>* out) {
            Current()->calls.push_back("zones " + std::to_string(level) + " " + std::to_string(flags));
            for (const ZnPlacement& z : Current()->zones)
                out->Push(z);
        };
        // Installs a pointer to this object's own member, which is why the fake cannot be copied
        // and has to uninstall itself.
        StBuildInstall(&ops);
    }
    ~BuildFake() {
        StBuildInstall(nullptr);
        Current() = nullptr;
    }
    BuildFake(const BuildFake&) = delete;
    BuildFake& operator=(const BuildFake&) = delete;
    struct Named : RefObject {
        std::string name;
        explicit Named(std::string n) : name(std::move(n)) {}
    };
};

// Props from placements, their ids kept by the test.
struct PropSet {
    Props* props;
    // Props keep pointers to these records. A deque leaves its elements in place when it grows at
    // the end; a vector could move them.
    std::deque<PropIdRecord> ids;
    std::vector<std::u16string> names;
    explicit PropSet(const MapRect& bounds) : props(PropsCreate(bounds)) {}
    // Runs before the members are destroyed, so the id records are still there while the props go
    // away.
    ~PropSet() { PropsDestroy(props); }
    PropSet(const PropSet&) = delete;
    PropSet& operator=(const PropSet&) = delete;
    void Add(const std::string& file, const PropRecord& r, i32 id = -1) {
        const std::u16string name(file.begin(), file.end());
        IProps::Prop* prop = PropsCreateProp(props, props->props.Count(), name.c_str(), r);
        // An id of -1 means none, and the prop's id pointer is left as it was created.
        if (id != -1) {
            ids.emplace_back();
            ids.back().id = u32(id);
            ids.back().prop = prop->index;
            prop->id = &ids.back();
        }
    }
};

struct Built {
    TArray<u8> tree, instances, shapes;
    // The qualified name is needed, because this member hides the free function of the same name.
    std::string Entry() const {
        return sight_test::Entry({Bytes(tree.begin(), tree.end()), Bytes(instances.begin(), instances.end()),
                                  Bytes(shapes.begin(), shapes.end())});
    }
    // Runs the builder on each call; encode several entries together where there are many.
    Bytes Sized() const { return maptest::Encode({Entry()})[0]; }
    // Per node in writing order: its items.
    std::vector<std::vector<u32>> Nodes() const {
        // Walks the tree's bytes in sequence without following the children: a 16-byte node, then
        // its items at 4 bytes each, so a node with three items takes 28. The loop needs a whole
        // node header to go on.
        std::vector<std::vector<u32>> out;
        for (size_t at = 0; at + 16 <= tree.Count();) {
            StNode n;
            std::memcpy(&n, tree.Ptr() + at, sizeof n);
            std::vector<u32> items(n.count);
            if (n.count)
                std::memcpy(items.data(), tree.Ptr() + at + 16, n.count * 4);
            out.push_back(items);
            at += 16 + n.count * 4;
        }
        return out;
    }
    StInstance Instance(u32 i) const {
        StInstance in;
        // Copied out because the byte array promises no alignment for a StInstance.
        std::memcpy(&in, instances.Ptr() + i * sizeof in, sizeof in);
        return in;
    }
};

TEST(Sight, BuiltScenesAgreeWithTheBruteForceOracle) {
    for (const char* mode : {"free", "grid"}) {
        const RandomScene& scene = LoadScene(mode[0] == 'f' ? 1 : 2, mode, 100000);
        BuildFake fake;
        // Files that cannot be opened are entered too; openCollision turns those down by their
        // open flag.
        for (const SceneFile& f : scene.files)
            fake.files[f.name] = f;
        PropSet set({-4096, -4096, 4096, 4096});
        for (const ScenePlacement& p : scene.placements)
            set.Add(scene.files[p.file].name, p.record, p.id);
        maptest::LogCapture log;
        Built b;
        StBuildData(set.props, nullptr, {-4096, -4096, 4096, 4096}, &b.tree, &b.instances, &b.shapes);
        // Each distinct file opened once, whatever the case of its name.
        std::vector<std::string> opens = fake.calls;
        // Sorted so that equal openings are neighbours, where std::unique can find them.
        std::sort(opens.begin(), opens.end());
        EXPECT_EQ(std::unique(opens.begin(), opens.end()), opens.end()) << mode;
        EXPECT_FALSE(log.lines().empty()) << "placement 3 has scale 0";
        // The built data gets the same segments and expected answers as the tool's own data, so
        // the trees may differ in shape as long as the answers agree.
        Sight sight(Import(b.Sized()));
        ASSERT_NE(sight.s, nullptr) << mode;
        ExpectOracle(scene, sight.s, mode);
    }
}

// Unit boxes of the build cases.
PropRecord At(float x, float y, float scale = 1) {
    PropRecord r = {};
    r.position[0] = x;
    r.position[1] = y;
    r.forward[1] = 1;
    r.up[2] = -1;
    r.scale = scale;
    return r;
}

// One part of category 8 with six planes, each half units from the origin: half 5 is a box 10
// units wide.
SceneFile Box(const std::string& name, float half) {
    SceneFile f{name, true, {0x08}, {6}, {}};
    const float planes[6][4] = {{1, 0, 0, -half}, {-1, 0, 0, -half}, {0, 1, 0, -half},
                                {0, -1, 0, -half}, {0, 0, 1, -half}, {0, 0, -1, -half}};
    for (const auto& p : planes)
        f.planes.insert(f.planes.end(), p, p + 4);
    return f;
}

TEST(Sight, TheBuildFillsTheTreeByItsRules) {
    const MapRect bounds = {0, 0, 1000, 1000};
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> small;  // 10-unit boxes at (x, y)
        bool big;                                    // a 600-unit box at (500, 500) last
        u32 flagged;                                 // props flagged 0x80 first
        std::vector<std::vector<u32>> nodes;         // items per node in writing order
    };
    // Five spread over the map; a sixth splits the root at x 500 (three
    // on each side). Items are instance numbers, given in writing order:
    // the root, the upper child's subtree, the lower child's.
    const std::vector<std::pair<float, float>> five = {{100, 100}, {700, 100}, {300, 300}, {800, 300}, {200, 800}};
    // Returns a changed copy, so that the list of five stays as it is for the other cases.
    auto with = [&](std::pair<float, float> last) {
        std::vector<std::pair<float, float>> v = five;
        v.push_back(last);
        return v;
    };
    // In the split case x 700, 800 and 900 lie above 500 and are written first, as 0 to 2; x 100,
    // 300 and 200 follow as 3 to 5. The box at x 500 spans 495 to 505: it gets number 2 on the
    // upper side, and the lower side repeats that number. The 600-unit box covers 36 percent of
    // the map's area, stays in the root and is numbered 0.
    const std::vector<Case> cases = {
        {"only flagged props: one empty root", {}, false, 3, {{}}},
        {"five share a leaf", five, false, 0, {{0, 1, 2, 3, 4}}},
        {"a sixth splits it and all go down", with({900, 900}), false, 0, {{}, {0, 1, 2}, {3, 4, 5}}},
        {"a straddling box goes to both children, written once", with({500, 200}), false, 0,
         {{}, {0, 1, 2}, {3, 4, 5, 2}}},
        {"a box over a quarter of its node stays there", with({900, 900}), true, 0, {{0}, {1, 2, 3}, {4, 5, 6}}},
    };
    // Keeps every result for the queries after the loop. A deque adds elements without moving
    // those already there.
    std::deque<Built> built;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildFake fake;
        fake.files["box.mdl"] = Box("box.mdl", 5);
        fake.files["big.mdl"] = Box("big.mdl", 300);
        PropSet set(bounds);
        for (u32 i = 0; i < c.flagged; ++i) {
            PropRecord r = At(100.0f * i, 50);
            r.flags = PROP_NO_SIGHT;
            set.Add("box.mdl", r);
        }
        // Alternates the case of the name to show that both spellings share one shape. The first
        // box gets the lower-case name, the one the fake knows.
        for (const auto& [x, y] : c.small)
            set.Add(set.props->props.Count() % 2 ? "BOX.mdl" : "box.mdl", At(x, y));
        if (c.big)
            set.Add("big.mdl", At(500, 500));
        built.emplace_back();
        Built& b = built.back();
        StBuildData(set.props, nullptr, bounds, &b.tree, &b.instances, &b.shapes);
        EXPECT_EQ(b.Nodes(), c.nodes);
        // Counts props, not entries in the tree: a box listed in two nodes has one instance.
        const u32 count = u32(c.small.size()) + c.big;
        EXPECT_EQ(b.instances.Count(), count * sizeof(StInstance));
        // One shape per file, shared by its placements.
        const u32 shape = 4 + 4 + 8 + 6 * 16;
        // Each box file takes 4 + 4 + 8 + 96 = 112 bytes, so the case with both files has 224.
        const u32 files = u32(!c.small.empty()) + c.big;
        EXPECT_EQ(b.shapes.Count(), files * shape);
        // Collects the distinct shape offsets, to show that the instances really point at the
        // shared shapes.
        std::set<u32> shapes;
        for (u32 i = 0; i < count; ++i)
            shapes.insert(b.Instance(i).shape);
        EXPECT_EQ(shapes.size(), files);
        EXPECT_EQ(fake.calls.size(), files) << "one open per file, any case";
    }
    // Built, imported and queried: the boxes at y 100 block.
    std::vector<std::string> entries;
    for (const Built& b : built)
        entries.push_back(b.Entry());
    const std::vector<Bytes> data = maptest::Encode(entries);
    ASSERT_EQ(data.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        Sight sight(Import(data[i]));
        ASSERT_NE(sight.s, nullptr) << cases[i].what;
        // Every list of small boxes has one at (100, 100), which spans y 95 to 105, so this line
        // along y 100 meets it. The case with flagged props alone has nothing to hit.
        const float a[3] = {0, 100, 0}, e[3] = {1000, 100, 0};
        float fraction = 0;
        EXPECT_EQ(StQueryLine(sight.s, a, e, 0, &fraction, 0), !cases[i].small.empty()) << cases[i].what;
    }
}

TEST(Sight, ZonePlacementsAndUnusablePlacements) {
    BuildFake fake;
    fake.files["box.mdl"] = Box("box.mdl", 5);
    // Two opposite planes leave a slab 10 units thick without end, so no three planes meet in a
    // point.
    fake.files["flat.mdl"] = {"flat.mdl", true, {0x08}, {2}, {1, 0, 0, -5, -1, 0, 0, -5}};
    fake.files["none.mdl"] = {"none.mdl", true, {}, {}, {}};
    const char16_t* box = u"box.mdl";
    fake.zones.push_back({box, {300, 400, -20}, {9, 9, 9}, {0, 0, -1}, 50, 2});
    PropSet set({0, 0, 1000, 1000});
    set.Add("box.mdl", At(100, 100, 0), 5);  // scale 0: no inverse
    set.Add("flat.mdl", At(200, 100));       // no corner
    set.Add("none.mdl", At(300, 100));       // no sight parts
    set.Add("gone.mdl", At(400, 100));       // no collision data
    maptest::LogCapture log;
    Built b;
    // The cast pointer is never followed as zones; it has to be non-null for the build to ask for
    // zones.
    StBuildData(set.props, reinterpret_cast<ZonesObject*>(&fake), {0, 0, 1000, 1000}, &b.tree, &b.instances,
                &b.shapes);
    // Props are opened in order and the zones asked last. The zone's box causes no second opening,
    // since the first prop already had that file opened.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open box.mdl", "open flat.mdl", "open none.mdl",
                                                    "open gone.mdl", "zones 1 1"}));
    // The prop with scale 0 is the one reported; the other three unusable files are left out
    // without a message.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(u"cannot be inverted"), std::u16string::npos);
    // The zone's box alone: no id, and its rows take its position to the
    // model's origin (forward 0, 1, 0; scale 2).
    ASSERT_EQ(b.instances.Count(), sizeof(StInstance));
    const StInstance in = b.Instance(0);
    EXPECT_EQ(in.id, -1);
    const float p[3] = {300, 400, -20};
    // The rows take a map position into the model's space: three factors for x, y and z and a
    // fourth value added. The placement's own position must come out as the origin.
    for (u32 k = 0; k < 3; ++k)
        EXPECT_NEAR(in.rows[k][0] * p[0] + in.rows[k][1] * p[1] + in.rows[k][2] * p[2] + in.rows[k][3], 0, 1e-4f);
    // The inverse of scale 2.
    EXPECT_NEAR(in.rows[1][1], 0.5f, 1e-6f);
}

TEST(Sight, TheBloatWrapsTheBuildInTheSizedForm) {
    BuildFake fake;
    fake.files["box.mdl"] = Box("box.mdl", 5);
    PropSet set({0, 0, 1000, 1000});
    set.Add("box.mdl", At(100, 100), 9);
    // All three are in the stored form, level 1: a good one, one without its end tag and one with
    // another version number.
    const std::vector<Bytes> stored = maptest::Encode({
        R"({"component": "Sight", "level": 1, "fields": {}})",
        R"({"component": "Sight", "level": 1, "fields": {"end": false}})",
        R"({"component": "Sight", "level": 1, "fields": {"version": 1}})",
    });
    ASSERT_EQ(stored.size(), 3u);
    TArray<u8> out;
    ASSERT_TRUE(StBloat(set.props, nullptr, {0, 0, 1000, 1000}, u32(stored[0].size()), stored[0].data(), &out));
    Built b;
    StBuildData(set.props, nullptr, {0, 0, 1000, 1000}, &b.tree, &b.instances, &b.shapes);
    // The bytes must equal the builder's own encoding of the same bodies, which ties the wrapping
    // to the format the import reads.
    EXPECT_EQ(Bytes(out.begin(), out.end()), b.Sized());
    Sight sight(Import(Bytes(out.begin(), out.end())));
    ASSERT_NE(sight.s, nullptr);
    const float a[3] = {100, 0, 0}, e[3] = {100, 200, 0};
    float fraction = 0;
    EXPECT_TRUE(StQueryLine(sight.s, a, e, 0, &fraction, 0));
    maptest::LogCapture log;
    for (size_t i = 1; i < stored.size(); ++i) {
        // Emptied because it still holds the good result: the count of 0 below then shows that a
        // refusal writes nothing.
        out.SetCount(0);
        EXPECT_FALSE(StBloat(set.props, nullptr, {0, 0, 1000, 1000}, u32(stored[i].size()), stored[i].data(), &out));
        EXPECT_EQ(out.Count(), 0u);
    }
    // Capturing began after the good data was handled, so the two lines belong to the two
    // refusals.
    EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace sight_test
