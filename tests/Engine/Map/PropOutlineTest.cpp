// The prop outline build: unit cases on hand-made records, and the whole
// Props bloat against the tools/map Python reference on random layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Engine/Map/Props.h"
#include "tests/Engine/Map/MapTestKit.h"
#include "tests/Engine/Map/PropsKit.h"
#include "tests/TestPython.h"

namespace {

// Model files' collision data from a table (see tools/map/prop_outline.py),
// keyed by the upper-cased name; opens are counted per file.
struct CollisionFake {
    // `missing` makes the existence check fail, while `unopenable` passes it and fails at the
    // open. `radii` keeps table order, which matters when several pairs share a key.
    struct File {
        bool missing = false, unopenable = false;
        std::vector<PropOutlinePoint> points;
        std::vector<PropRadiusPair> radii;
    };
    // The callbacks in `ops` capture nothing, so they reach the fake through this pointer; that
    // allows for one live fake at a time.
    static CollisionFake*& Current() {
        static CollisionFake* current;
        return current;
    }
    std::map<std::string, File> files;
    std::map<std::string, int> opens;

    // Narrows the name and upper-cases ASCII letters (97 - 32 = 65), so "box.mdl" and "BOX.MDL"
    // share one entry in both maps.
    static std::string Key(const char16_t* name) {
        std::string out;
        for (; *name; ++name)
            out += char(*name >= u'a' && *name <= u'z' ? *name - 32 : *name);
        return out;
    }
    // Existence check, open and read. The address of this member is what gets installed, so it
    // must live as long as the installation.
    PropCollisionOps ops = {
        [](const char16_t* name, u32* id) {
            *id = 0xABC;
            // A name the table lacks counts as existing and then fails at the open, which lets a
            // test tell the two failures apart. The id set above is what the log prints as
            // "00000abc".
            auto it = Current()->files.find(Key(name));
            return it == Current()->files.end() || !it->second.missing;
        },
        [](const char16_t* name) -> HandleRecord* {
            ++Current()->opens[Key(name)];
            auto it = Current()->files.find(Key(name));
            if (it == Current()->files.end() || it->second.unopenable)
                return nullptr;
            return proptest::FakeHandle(Key(name), "HCollision");
        },
        [](HandleRecord* h, TArray<PropOutlinePoint>* points, TArray<PropRadiusPair>* radii) {
            const File& f = Current()->files.at(proptest::NameOf(h));
            for (const PropOutlinePoint& p : f.points)
                points->Push(p);
            for (const PropRadiusPair& r : f.radii)
                radii->Push(r);
        },
    };
    // Sets the pointer before installing `ops`, and the destructor uninstalls before clearing it,
    // so no installed callback finds a null `Current()`.
    CollisionFake() {
        Current() = this;
        PropCollisionInstall(&ops);
    }
    ~CollisionFake() {
        PropCollisionInstall(nullptr);
        Current() = nullptr;
    }
    CollisionFake(const CollisionFake&) = delete;
    CollisionFake& operator=(const CollisionFake&) = delete;

    // Parses one item a line; points, radii and the two marks apply to the last `file` line, which
    // must therefore come first. Entries add to what `files` already holds, so callers that reuse
    // a name clear it before loading.
    void Load(const std::string& table) {
        std::istringstream in(table);
        File* f = nullptr;
        for (std::string line; std::getline(in, line);) {
            std::istringstream w(line);
            std::string word;
            w >> word;
            if (word == "file") {
                w >> word;
                std::u16string name(word.begin(), word.end());
                f = &files[Key(name.c_str())];
            } else if (word == "missing") {
                f->missing = true;
            } else if (word == "unopenable") {
                f->unopenable = true;
            } else if (word == "point") {
                // Read as u32 and narrowed afterwards, because a stream would extract a byte-sized
                // type as one character: "2" would become 50.
                u32 plane, flags, portal, other;
                std::string x, y, z;
                w >> plane >> flags >> portal >> other >> x >> y >> z;
                f->points.push_back({u8(plane), u8(flags), u8(portal), u8(other),
                                     float(std::strtod(x.c_str(), nullptr)),
                                     float(std::strtod(y.c_str(), nullptr)),
                                     float(std::strtod(z.c_str(), nullptr))});
            } else if (word == "radius") {
                u32 key;
                std::string r;
                w >> key >> r;
                f->radii.push_back({key, float(std::strtod(r.c_str(), nullptr))});
            }
        }
    }
};

// Sized records as the bloat writes them: placed at `position`, facing
// `forward`, with footprint points.
struct Records {
    std::vector<u8> bytes;
    // `position` and `forward` need three elements each. Up is fixed at -z, and `pointCount` is a
    // byte, so a footprint can hold up to 255 points before the count wraps.
    void Add(u16 model, std::vector<float> position, float scale = 1.0f, u8 flags = 0,
             std::vector<PropPoint> footprint = {}, std::vector<float> forward = {0, 1, 0}) {
        PropRecord r = {};
        r.model = model;
        for (u32 i = 0; i < 3; ++i) {
            r.position[i] = position[i];
            r.forward[i] = forward[i];
        }
        r.up[2] = -1;
        r.scale = scale;
        r.flags = flags;
        r.pointCount = u8(footprint.size());
        const u8* p = reinterpret_cast<const u8*>(&r);
        bytes.insert(bytes.end(), p, p + sizeof r);
        const u8* q = reinterpret_cast<const u8*>(footprint.data());
        bytes.insert(bytes.end(), q, q + footprint.size() * sizeof(PropPoint));
    }
    // By value: the packed record's fields are not aligned.
    float Radius(u32 k) const { return At(k).radius; }
    // Walks from the start because a record's length depends on its point count. There is no end
    // check, so `k` must be below the number of records added.
    PropRecord At(u32 k) const {
        size_t at = 0;
        PropRecord r;
        for (u32 i = 0;; ++i) {
            std::memcpy(&r, bytes.data() + at, sizeof r);
            if (i == k)
                return r;
            at += sizeof r + r.pointCount * sizeof(PropPoint);
        }
    }
};

struct Built {
    u32 ok = 0;
    TArray<PropPathing> pathing;
    TArray<u16> owners;
    TArray<PropWallPoint3> walls;
};

// Runs the build on the buffer itself, so the radii it writes can be read from `records`
// afterwards. An empty `names` becomes a null list, which is how the tests ask for a build without
// names.
Built BuildOutlines(Records& records, u32 count, const std::vector<std::u16string>& names) {
    const std::u16string list = proptest::Names(names);
    Built b;
    b.ok = PropOutlineBuild(count, u32(records.bytes.size()), records.bytes.data(),
                            names.empty() ? nullptr : list.c_str(), nullptr, &b.pathing,
                            &b.owners, &b.walls);
    return b;
}

std::string Line(const PropPathing& p) {
    std::ostringstream o;
    o << p.x << "," << p.y << "," << p.z << " plane " << p.plane << " flags " << p.flags;
    if (p.portal || p.otherPlane)
        o << " portal " << p.portal << " other " << p.otherPlane;
    return o.str();
}

std::vector<std::string> OutlineLines(const TArray<PropPathing>& list) {
    std::vector<std::string> out;
    for (const PropPathing& p : list)
        out.push_back(Line(p));
    return out;
}

// TearDown runs before the members are destroyed and compares live fake objects with the count
// taken at construction, so a handle the build fails to release fails the test.
struct PropOutline : ::testing::Test {
    CollisionFake collision;
    int liveBefore = proptest::FakeObject::Live();
    void TearDown() override { EXPECT_EQ(proptest::FakeObject::Live(), liveBefore); }
};

TEST_F(PropOutline, FilesAreReadOnceAndAMissingOneGivesNoOutline) {
    collision.Load(
        "file box.mdl\nradius 3 9\nradius 0 50\nradius 0 70\n"
        "point 0 2 0 0 1 2 -3\n"
        "file rock.mdl\nradius 4 30\nradius 5 40\npoint 0 2 0 0 0 0 0\n"
        "file gone.mdl\nmissing\npoint 0 2 0 0 0 0 0\n");
    // Props 0 and 1 name the same file in different case; prop 2's file fails the existence check,
    // and prop 4's passes it but fails to open. None of this fails the build.
    Records r;
    r.Add(0, {100, 200, 10}, 2.0f, 0, {{1, 2}, {3, 4}});
    r.Add(1, {0, 0, 0});
    r.Add(2, {0, 0, 0}, 1.0f, 0, {{5, 6}});
    r.Add(3, {7, 7, 0}, 0.5f);
    r.Add(4, {0, 0, 0});  // a file the model system has nothing for
    maptest::LogCapture log;
    const Built b = BuildOutlines(r, 5, {u"box.mdl", u"BOX.MDL", u"gone.mdl", u"rock.mdl", u"none.mdl"});
    ASSERT_EQ(b.ok, 1u);
    EXPECT_EQ(collision.opens, (std::map<std::string, int>{
                                   {"BOX.MDL", 1}, {"NONE.MDL", 1}, {"ROCK.MDL", 1}}));
    // The first radius pair with key 0, else the last; times the scale.
    const std::vector<float> radii = {100, 50, 0, 20, 0};
    // box gives 50, the first pair with key 0: 50 * 2 = 100 and 50 * 1 = 50. rock has no key 0, so
    // its last pair counts: 40 * 0.5 = 20. Props without readable data end with radius 0.
    for (u32 k = 0; k < 5; ++k)
        EXPECT_EQ(r.Radius(k), radii[k]) << k;
    EXPECT_EQ(log.lines(), (std::vector<std::u16string>{u"Prop FileExists: 00000abc"}));
    // Footprints end their polyline; outline points are placed (here
    // x' = x * s + P.x, y' = y * s + P.y, z' = z * s + P.z).
    EXPECT_EQ(OutlineLines(b.pathing), (std::vector<std::string>{
                                    "1,2,0 plane 0 flags 0", "3,4,0 plane 0 flags 2",
                                    "102,204,4 plane 0 flags 2", "1,2,-3 plane 0 flags 2",
                                    "5,6,0 plane 0 flags 2", "7,7,0 plane 0 flags 2"}));
}

// The flag drops the file's point, but the file is still read, since the radius of 10 comes from
// it. With no outline there are no planes to own, so `owners` stays empty.
TEST_F(PropOutline, FlagOneKeepsFootprintAndRadiusButNoOutline) {
    collision.Load("file a\nradius 0 10\npoint 1 2 0 0 0 0 -5\n");
    Records r;
    r.Add(0, {0, 0, 0}, 1.0f, PROP_NO_OUTLINE, {{1, 1}});
    const Built b = BuildOutlines(r, 1, {u"a"});
    ASSERT_EQ(b.ok, 1u);
    EXPECT_EQ(OutlineLines(b.pathing), (std::vector<std::string>{"1,1,0 plane 0 flags 2"}));
    EXPECT_EQ(b.owners.Count(), 0u);
    EXPECT_EQ(r.Radius(0), 10.0f);
}

TEST_F(PropOutline, NearlyCollinearPointsAreDropped) {
    // From (0, 0) to (8, 0) past (4, h): the line's length comes from the
    // table-driven reciprocal square root, so 2.0 itself counts as 1.992.
    struct Case {
        const char* middle;
        bool kept;
    };
    // The fields are plane, flags, portal, other, x, y, z. A distance below 2.0 drops a plain
    // point, 2.0 keeps it, and -3 shows that the side does not matter. The last four sit at
    // distance 1 and stay because one other field differs.
    const std::vector<Case> cases = {
        {"0 0 0 0 4 1 0", false},
        {"0 0 0 0 4 2 0", false},
        {"0 0 0 0 4 2.0077972412109375 0", true},  // computes as 2.0 exactly
        {"0 0 0 0 4 -3 0", true},
        {"0 1 0 0 4 1 0", true},  // other flags
        {"1 0 0 0 4 1 0", true},  // other plane
        {"0 0 1 0 4 1 0", true},  // other portal
        {"0 2 0 0 4 1 0", true},  // ends a polyline
    };
    for (const Case& c : cases) {
        collision.files.clear();
        collision.Load(std::string("file a\npoint 0 0 0 0 0 0 0\npoint ") + c.middle +
                       "\npoint 0 2 0 0 8 0 0\n");
        Records r;
        r.Add(0, {0, 0, 0});
        const Built b = BuildOutlines(r, 1, {u"a"});
        ASSERT_EQ(b.ok, 1u);
        EXPECT_EQ(b.pathing.Count(), c.kept ? 3u : 2u) << c.middle;
    }
    // A run drops every point near the line from the kept one to the point
    // after; the last point always stays.
    collision.files.clear();
    // Against the line to (8, -0.5) the first middle point is about 0.75 off, and against the line
    // to (12, 0) the second is 0.5 off, so both go.
    collision.Load("file a\npoint 0 0 0 0 0 0 0\npoint 0 0 0 0 4 0.5 0\npoint 0 0 0 0 8 -0.5 0\n"
                   "point 0 0 0 0 12 0 0\n");
    Records r;
    r.Add(0, {0, 0, 0});
    EXPECT_EQ(OutlineLines(BuildOutlines(r, 1, {u"a"}).pathing),
              (std::vector<std::string>{"0,0,0 plane 0 flags 0", "12,0,0 plane 0 flags 0"}));
}

TEST_F(PropOutline, PlacementRoundsAndCollapsesRepeatedPoints) {
    // Rotated a quarter turn (forward +x): x' = y * s + P.x, y' = -x * s + P.y,
    // rounded half to even. Seed flags keep the simplification out.
    collision.Load(
        "file a\n"
        "point 0 3 0 0 10 0.2 -1\n"    // ends a polyline
        "point 0 1 0 0 10.2 0 -1\n"    // the same place after an end: kept
        "point 0 1 0 0 10 0 -1\n"      // the same place again: dropped
        "point 1 1 0 0 10 0 -1\n"      // on another plane: kept
        "point 1 3 0 0 30 0 -1\n"
        "point 1 1 0 0 30.2 0 -1\n"
        "point 0 1 0 0 -2 0.5 -1\n"    // 100.5 rounds to 100
        "point 0 1 0 0 -2 1.5 -1\n");  // 101.5 to 102
    Records r;
    // The first point gives x' = 0.2 + 100 = 100.2, rounded to 100, y' = -10 and z' = -1 + 5 = 4.
    // The second has y' = -10.2 and the third -10; they count as one place because repeats are
    // judged after rounding.
    r.Add(0, {100, 0, 5}, 1.0f, 0, {}, {1, 0, 0});
    const Built b = BuildOutlines(r, 1, {u"a"});
    ASSERT_EQ(b.ok, 1u);
    // Plane 0 points come first in their own order, though the file has plane 1 points between
    // them.
    EXPECT_EQ(OutlineLines(b.pathing),
              (std::vector<std::string>{"100,-10,4 plane 0 flags 3", "100,-10,4 plane 0 flags 1",
                                        "100,2,4 plane 0 flags 1", "102,2,4 plane 0 flags 1",
                                        "100,-10,4 plane 1 flags 1", "100,-30,4 plane 1 flags 3",
                                        "100,-30,4 plane 1 flags 1"}));
}

TEST_F(PropOutline, PlanesAndPortalsAreNumberedMapWide) {
    collision.Load(
        "file a\npoint 2 0 1 1 0 0 0\npoint 1 2 0 0 5 0 0\npoint 0 4 3 2 9 0 0\n"
        "point 0 2 0 0 9 9 0\n"
        "file b\npoint 1 0 2 0 0 0 0\npoint 0 2 0 0 1 0 0\n");
    Records r;
    r.Add(0, {0, 0, 0});
    r.Add(1, {100, 0, 0});
    r.Add(0, {200, 0, 0});
    const Built b = BuildOutlines(r, 3, {u"a", u"b"});
    ASSERT_EQ(b.ok, 1u);
    // Nonzero numbers are shifted by the highest ones of the props before: a has planes up to 2
    // and portals up to 3, b up to 1 and 2. So b's plane 1 becomes 3 and its portal 2 becomes 5;
    // the second a is shifted by 3 and 5, turning plane 2 into 5 and portal 3 into 8. Plane 0 is
    // shared and stays 0. A point with a portal gets flag 4 even where the file's flags are 0.
    EXPECT_EQ(OutlineLines(b.pathing),
              (std::vector<std::string>{
                  "9,0,0 plane 0 flags 4 portal 3 other 2", "9,9,0 plane 0 flags 2",
                  "101,0,0 plane 0 flags 2",
                  "209,0,0 plane 0 flags 4 portal 8 other 5", "209,9,0 plane 0 flags 2",
                  "0,0,0 plane 2 flags 4 portal 1 other 1", "5,0,0 plane 1 flags 2",
                  "100,0,0 plane 3 flags 4 portal 5 other 0",
                  "200,0,0 plane 5 flags 4 portal 6 other 4", "205,0,0 plane 4 flags 2"}));
    // Indexed by plane number, giving the prop it came from: planes 1-2 belong to prop 0, plane 3
    // to prop 1 and planes 4-5 to prop 2.
    EXPECT_EQ(std::vector<u16>(b.owners.begin(), b.owners.end()),
              (std::vector<u16>{0, 0, 0, 1, 2, 2}));
    // Each portal-flagged ground record pairs with the next one.
    ASSERT_EQ(b.walls.Count(), 4u);
    // The pairs are (9, 0)-(9, 9) and (209, 0)-(209, 9), hence four entries; portal points on
    // other planes add none.
    EXPECT_EQ(b.walls[1].y, 9.0f);
    EXPECT_EQ(b.walls[2].x, 209.0f);
}

TEST_F(PropOutline, BadRecordsFailTheBuild) {
    // No collision data is loaded, so model `a` cannot be opened; the accepted builds below show
    // that this alone is no failure.
    Records r;
    r.Add(0, {0, 0, 0}, 1.0f, 0, {{1, 1}});
    EXPECT_EQ(BuildOutlines(r, 0, {}).ok, 1u) << "no props need no names";
    EXPECT_EQ(BuildOutlines(r, 1, {}).ok, 0u) << "props need names";
    EXPECT_EQ(BuildOutlines(r, 1, {u"a"}).ok, 1u);
    EXPECT_EQ(BuildOutlines(r, 2, {u"a"}).ok, 0u) << "a second record past the data";
    // One byte less leaves the record whole and cuts its point, so the footprint needs its own
    // check against the end.
    r.bytes.pop_back();
    EXPECT_EQ(BuildOutlines(r, 1, {u"a"}).ok, 0u) << "a cut footprint";
    Records far;
    far.Add(1, {0, 0, 0});
    EXPECT_EQ(BuildOutlines(far, 1, {u"a"}).ok, 0u) << "a model past the names";
}

// Whole bloats of random packed layouts against the reference's tags 1-3
// and radii.
TEST_F(PropOutline, BloatsMatchTheReferenceOnRandomLayouts) {
    const std::string tool =
        TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/map/prop_outline.py'";
    constexpr int kCases = 24;
    maptest::Scratch s;
    maptest::Run(tool + " random 1 " + std::to_string(kCases) + " '" + s.path.string() + "'");
    std::string dirs;
    for (int seed = 1; seed <= kCases; ++seed) {
        const auto dir = s.path / std::to_string(seed);
        std::ifstream files(dir / "files.txt"), names(dir / "names.txt");
        // Entries of an earlier seed would otherwise mix with this one's wherever a name recurs.
        collision.files.clear();
        collision.Load(std::string(std::istreambuf_iterator<char>(files), {}));
        std::vector<std::u16string> list;
        for (std::string n; std::getline(names, n);)
            list.emplace_back(n.begin(), n.end());
        const std::u16string nameList = proptest::Names(list);
        const maptest::Bytes packed = maptest::ReadBytes(dir / "packed.bin");
        TArray<u8> out;
        ASSERT_TRUE(PropsBloat(u32(packed.size()), packed.data(), nameList.c_str(), nullptr, &out))
            << seed;
        maptest::WriteBytes(dir / "ours.bin", out.Ptr(), out.Count());
        dirs += " '" + dir.string() + "'";
    }
    // One reference run covers all the directories, and its lines are taken in the order the
    // directories were passed, one line of hex for each seed.
    std::istringstream want(maptest::Run(tool + " reference" + dirs));
    for (int seed = 1; seed <= kCases; ++seed) {
        std::string line;
        std::getline(want, line);
        const maptest::Bytes ours = maptest::ReadBytes(s.path / std::to_string(seed) / "ours.bin");
        const std::string got = maptest::Hex(ours.data(), ours.size());
        // Two hex digits make a byte, so a first difference at digit 7 is reported as byte 3. If
        // one text is a prefix of the other, the position is the end of the shorter.
        size_t at = 0;
        while (at < got.size() && at < line.size() && got[at] == line[at])
            ++at;
        EXPECT_EQ(got, line) << "seed " << seed << ", first difference at byte " << at / 2;
    }
}

}  // namespace
