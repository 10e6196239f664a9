// The Collision component over data the tools/map builder writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Map/CollApi.h"
#include "Engine/Map/MapData.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

// Owns the parsed set for the length of a scope, also when an ASSERT returns early. A failed parse
// leaves set null, which the destructor allows for. Copying is deleted because two owners would
// destroy the same set twice.
struct Parsed {
    CollisionSet* set;
    explicit Parsed(const maptest::Bytes& b) : set(CollisionParse(u32(b.size()), b.data())) {}
    ~Parsed() {
        if (set)
            CollisionDestroy(set);
    }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
};

std::string Entry(const std::string& fields) {
    return R"({"component": "Collision", "fields": )" + fields + "}";
}

// Each case is a field description for the builder together with the expected outcome. The counts
// of a failing case are never compared, because the loop moves on when there is no set.
TEST(Collision, ParseKeepsPolygonsAndRejectsShortData) {
    struct Case {
        const char* fields;
        bool ok;
        u32 polygons, points;
    };
    const std::vector<Case> cases = {
        {R"({"polygons": [[[1, -2, 0], [300, 4, 3]], [], [[-7, 8, 1]]]})", true, 3, 3},
        {R"({})", true, 0, 0},
        // More points announced than the polygons hold still parses.
        {R"({"polygons": [[[1, 2, 0]]], "point_count": 5})", true, 1, 1},
        // Fewer fails, as do a missing polygon, a cut point and a bad header.
        {R"({"polygons": [[[1, 2, 0], [3, 4, 0]]], "point_count": 1})", false, 0, 0},
        {R"({"polygons": [[[1, 2, 0]]], "polygon_count": 2})", false, 0, 0},
        {R"({"polygons": [[[1, 2, 0]]], "cut": 1})", false, 0, 0},
        {R"({"polygons": [[[1, 2, 0]]], "counts": [2], "point_count": 2})", false, 0, 0},
        {R"({"cut": 1})", false, 0, 0},
        {R"({"magic": 1})", false, 0, 0},
        {R"({"version": 1})", false, 0, 0},
    };
    std::vector<std::string> entries;
    for (const Case& c : cases)
        entries.push_back(Entry(c.fields));
    // Encodes all the cases in one call; the results keep the order of the entries, so data[i]
    // belongs to cases[i].
    const std::vector<maptest::Bytes> data = maptest::Encode(entries);
    for (size_t i = 0; i < cases.size(); ++i) {
        Parsed p(data[i]);
        ASSERT_EQ(p.set != nullptr, cases[i].ok) << cases[i].fields;
        if (!p.set)
            continue;
        EXPECT_EQ(p.set->polygons.Count(), cases[i].polygons) << cases[i].fields;
        EXPECT_EQ(p.set->points.Count(), cases[i].points) << cases[i].fields;
    }
    Parsed first(data[0]);
    const CollisionPolygon* polys = first.set->polygons.Ptr();
    // The empty polygon keeps its place and its index, so later polygons are not renumbered.
    EXPECT_EQ(polys[1].index, 1u);
    EXPECT_EQ(polys[1].count, 0u);
    // The points of all polygons lie in one array. The first polygon has two and the second none,
    // so the third starts at element 2.
    EXPECT_EQ(polys[2].first, first.set->points.Ptr() + 2);
    EXPECT_EQ(polys[2].one, 1u);
    EXPECT_EQ(first.set->points[1].x, 300.0f);
    // The third number of a point in the builder's input arrives as edges.
    EXPECT_EQ(first.set->points[1].edges, 3u);
    EXPECT_EQ(first.set->points[2].y, 8.0f);
    EXPECT_EQ(CollisionParse(0, nullptr), nullptr);
}

TEST(Collision, ConversionMarksSpecialEdgesAcrossPolygons) {
    // The last point of the first polygon is special: its edge pairs with
    // the next polygon's first point, past an empty polygon.
    const maptest::Bytes data = maptest::Encode({Entry(
        R"({"polygons": [[[0, 0, 0], [10, 0, 1], [10, 10, 2]], [], [[50, 50, 3], [60, 50, 0]]]})")})[0];
    Parsed p(data);
    ASSERT_TRUE(p.set);
    TArray<CollisionVertex> vertices;
    TArray<Vec2> segments;
    CollisionToPathInput(p.set, &vertices, &segments);
    struct Want {
        float x, y;
        u32 flags;
        u16 id;
    };
    // In these values a point with nonzero edges has bit 0x04 and edges << 3, and a point after a
    // special one in the same polygon has 0x02. So (10, 10) is 0x04 + 0x10 + 0x02 = 0x16. (50, 50)
    // starts a polygon and lacks 0x02, although a segment reaches it: 0x04 + 0x18 = 0x1C. Special
    // points take ids from 0x8000 upwards, counted across polygons; the others have id 0.
    const std::vector<Want> want = {
        {0, 0, 0, 0},           {10, 0, 0x0C, 0x8000},     {10, 10, 0x16, 0x8001},
        {50, 50, 0x1C, 0x8002}, {60, 50, 0x02, 0},
    };
    ASSERT_EQ(vertices.Count(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const CollisionVertex& v = vertices[u32(i)];
        EXPECT_EQ(v.x, want[i].x) << i;
        EXPECT_EQ(v.y, want[i].y) << i;
        EXPECT_EQ(v.flags, want[i].flags) << i;
        EXPECT_EQ(v.id, want[i].id) << i;
        // Combines the remaining members so that one check shows they are all zero.
        EXPECT_EQ(v.zero[0] | v.zero[1] | v.unused, 0u) << i;
    }
    // Two entries per special point, itself and the next point in the flat array. The middle pair,
    // (10, 10) to (50, 50), crosses from the first polygon to the third.
    const std::vector<std::pair<float, float>> pairs = {
        {10, 0}, {10, 10}, {10, 10}, {50, 50}, {50, 50}, {60, 50}};
    ASSERT_EQ(segments.Count(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(segments[u32(i)].x, pairs[i].first) << i;
        EXPECT_EQ(segments[u32(i)].y, pairs[i].second) << i;
    }
}

TEST(Collision, TheClientImportReadsNothing) {
    // Three bytes are too few for a valid set, so getting one back from the call with 0 shows that
    // they were not parsed.
    const u8 junk[3] = {1, 2, 3};
    CollisionSet* set = g_collisionMapOps.import(3, junk, 0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->polygons.Count(), 0u);
    EXPECT_EQ(set->points.Count(), 0u);
    g_collisionMapOps.destroy(set);
    EXPECT_EQ(g_collisionMapOps.import(3, junk, 1), nullptr) << "the bloat's import parses";
}

// The component table's row: the bloat copies the data and parses it for
// the path-map build; data that does not parse fails the bloat.
TEST(Collision, TheRowBloatParsesWhatItCopies) {
    // The second entry is the same polygon cut short by two bytes: it can be copied but not
    // parsed.
    const std::vector<maptest::Bytes> data = maptest::Encode(
        {Entry(R"({"polygons": [[[1, 2, 0]]]})"), Entry(R"({"polygons": [[[1, 2, 0]]], "cut": 2})")});
    const MapComponent& row = g_mapComponents[MAP_COMP_COLLISION];
    for (u32 kind : {u32(MAP_KIND_CLIENT), u32(MAP_KIND_EDITOR_BLOATED)}) {
        for (size_t i = 0; i < data.size(); ++i) {
            // A fresh context and output on each pass keep a result of the good data from hiding a
            // failure of the cut data.
            MapBloatContext context = {};
            TArray<u8> out;
            const bool ok = row.bloat(MAP_LEVEL_BLOATED, kind, u32(data[i].size()), data[i].data(),
                                      nullptr, &context, nullptr, &out);
            EXPECT_EQ(ok, i == 0) << kind << " " << i;
            // Checked for both entries: the bytes are copied even when the parse then fails and
            // the call returns false.
            EXPECT_EQ(maptest::Bytes(out.begin(), out.end()), data[i]) << "copied as it is";
            ASSERT_EQ(context.collision != nullptr, ok);
            if (ok) {
                EXPECT_EQ(context.collision->points.Count(), 1u);
                // The bloat leaves the parsed set in the context, and whoever supplied the context
                // has to destroy it.
                g_collisionMapOps.destroy(context.collision);
            }
        }
    }
}

}  // namespace
