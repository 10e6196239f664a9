/*
 * Tests how zone layers fill the cells of a level grid with models, from the noise lookup and
 * single placements up to a full listing of a map. The smaller tests define layers, add a zone,
 * seat each level's window through SeatAll and read the records back with WindowRecords or
 * Snapshot. The larger ones import the scatter fixture into ScatterMap and move a camera, which
 * fills the windows instead. Seating places the records, so definitions and zones have to exist
 * before it. Fake models count creations and live objects, which lets the tests check model
 * lifetimes as well as positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "Engine/Terrain/TrnQueryBasic.h"
#include "tests/Engine/Terrain/ZnPopKit.h"
#include "tests/Engine/Terrain/ZnTestKit.h"

namespace ZnZonePopTest {

using namespace ZnPopKit;

constexpr float kMap = 6144.0f;

// Works from the last level down to from. The test and decrement in one expression let the
// unsigned counter stop at 0 without wrapping into the loop body.
void SeatAll(ZoneSet* zones, u32 from = 0) {
    for (u32 level = ZN_LEVELS; level-- > from;) {
        const i32* m = zones->grid.levels[level].mapRect;
        // A window spans at most twice the level's radius on each axis, starting at the map
        // rectangle's lower corner. On a level where the map is larger than that, only this corner
        // part gets populated.
        const i32 r[4] = {m[0], m[1], std::min(m[2], m[0] + 2 * ZN_LEVEL_RADIUS[level]),
                          std::min(m[3], m[1] + 2 * ZN_LEVEL_RADIUS[level])};
        ZnGridSeatWindow(zones, level, r);
    }
}

// Equality compares the vectors bit for bit (12 bytes are three floats), so a repeated placement
// has to be exactly reproducible and not just close.
struct Shot {
    u32 level, modelIndex;
    float position[3], forward[3], up[3], scale;
    bool operator==(const Shot& o) const {
        return level == o.level && modelIndex == o.modelIndex && !std::memcmp(position, o.position, 12) &&
               !std::memcmp(forward, o.forward, 12) && !std::memcmp(up, o.up, 12) && scale == o.scale;
    }
};

// The result lists levels in ascending order and, within each, the order of WindowRecords, so
// comparing two snapshots with == also compares the order of the records.
std::vector<Shot> Snapshot(ZoneSet* zones, u32 from = 0) {
    std::vector<Shot> out;
    for (u32 level = from; level < ZN_LEVELS; ++level)
        for (const Placed& p : WindowRecords(zones, level)) {
            Shot s = {level, p.record.modelIndex, {}, {}, {}, 1};
            std::memcpy(s.position, p.record.position, 12);
            std::memcpy(s.forward, p.record.forward, 12);
            std::memcpy(s.up, p.record.up, 12);
            // A record may have no model; its scale then stays at the 1 set above.
            if (p.record.model)
                s.scale = Fake(p.record.model)->scale;
            out.push_back(s);
        }
    return out;
}

TEST(ZnZonePopTest, NoiseReadsTheTableWithWrapping) {
    struct Case {
        i32 x, y;
        float f, want;
    };
    // The cell coordinates are multiplied by f before the lookup, and x selects the column. {2, 4,
    // 0.5} becomes column 1, row 2, hence T[2][1]. {4, 0, 0.125} lands at column 0.5, so the
    // result is the mean of columns 0 and 1.
    const Case cases[] = {
        {0, 0, 0.5f, 0.0607f},
        {2, 4, 0.5f, 0.2238f},                        // T[2][1]
        {1, 0, 0.5f, (0.0607f + 0.5044f) / 2},        // half way along a row
        {-1, 0, 0.5f, (0.3855f + 0.0607f) / 2},       // column 15 wraps to 0
        {0, -1, 0.5f, (0.0170f + 0.0607f) / 2},       // row 15 wraps to 0
        {32, 64, 0.5f, 0.0607f},                      // period 16 in cells of 2
        {4, 0, 0.125f, (0.0607f + 0.5044f) / 2},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ZnNoise(c.x, c.y, c.f), c.want, 1e-6) << c.x << "," << c.y << " f " << c.f;
}

TEST(ZnZonePopTest, ACellPopulatedTwiceIsIdentical) {
    Scene s(0, 0, kMap, kMap);
    // Five layers of growing footprint mix the distributions, flags and model choices, so that
    // each level gets records and many random draws take part in the comparison.
    ASSERT_TRUE(MakeDef(s.zones, 1,
                        {{.footprint = 5},
                         {.footprint = 12, .density = 0.8f, .scale = 0.3f, .models = {u"a.mdl", u"b.mdl"},
                          .weights = {0.5f, 1}, .flags = {0, 0x20}},
                         {.footprint = 30, .keepOut = 20, .scale = 0.2f, .distribution = 1, .flags = {0x4}},
                         {.footprint = 60, .keepOut = 40, .distribution = 3, .flags = {0x1}},
                         {.footprint = 100, .keepOut = 90, .density = 0.7f, .distribution = 4}}));
    AddZone(s.zones, 1, {{100.5f, 100.5f}, {300.5f, 6000.5f}, {6000.5f, 5000.5f}, {5800.5f, 200.5f}}, 42);
    SeatAll(s.zones);
    const auto first = Snapshot(s.zones);
    // Guards the final comparison, which two empty snapshots would also pass.
    ASSERT_GT(first.size(), 100u);
    for (u32 level = 0; level < ZN_LEVELS; ++level)
        EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const Shot& x) { return x.level == level; }))
            << "level " << level;
    // Clearing has to release the models too, and it forces the second SeatAll to populate the
    // cells anew instead of keeping the old records.
    for (u32 level = 0; level < ZN_LEVELS; ++level)
        ZnGridClearWindow(s.zones, level);
    EXPECT_EQ(FakeModel::live, 0);
    SeatAll(s.zones);
    EXPECT_TRUE(Snapshot(s.zones) == first);
}

// One level-1 layer over the whole map.
struct OneLayer {
    Scene s{0, 0, kMap, kMap};
    OneLayer(const LayerSpec& layer, u32 seed) {
        // A fatal ASSERT returns from its function with a value-less return statement that
        // constructors do not support here, hence EXPECT.
        EXPECT_TRUE(MakeDef(s.zones, 1, {layer}));
        // The square runs from -100.5 to 6243.5 on both axes, so the zone's own border stays off
        // the map and cannot thin out the cells at its edge.
        AddZone(s.zones, 1, Square(-100.5f, -100.5f, kMap + 200), seed);
        SeatAll(s.zones);
    }
};

TEST(ZnZonePopTest, NoiseDistributionsPlaceOnlyBelowTheirLimit) {
    struct Case {
        u8 distribution;
        float limit;
        u32 seed;
    };
    // Distribution 2 has the limit 0.5 and distribution 3 has 0.4. Two seeds for each read
    // different parts of the noise table.
    const Case cases[] = {{2, 0.5f, 3}, {2, 0.5f, 200}, {3, 0.4f, 3}, {3, 0.4f, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distribution);
        SCOPED_TRACE(c.seed);
        OneLayer one({.footprint = 10, .distribution = c.distribution}, c.seed);
        u32 placed = 0, above = 0;
        const i32* w = one.s.Window(1);
        for (i32 y = w[1]; y < w[3]; ++y)
            for (i32 x = w[0]; x < w[2]; ++x) {
                // Repeats the lookup that decides a cell: both cell coordinates are XORed with the
                // zone's seed, then read at frequency 0.5. With seed 3, cell (1, 2) reads the
                // noise at (2, 1).
                const float noise = ZnNoise(i32(c.seed ^ u32(x)), i32(c.seed ^ u32(y)), 0.5f);
                ZnRecord* first;
                u32 mask;
                const u32 n = ZnGridReadCell(&one.s.zones->grid, 1, x, y, &first, &mask);
                placed += n;
                // Counts the cells that must stay empty. A cell at or below the limit may be empty
                // as well, so only the other direction is checked, and both totals must pass 50 to
                // show that each kind occurred.
                above += noise > c.limit;
                if (n) {
                    EXPECT_LE(noise, c.limit) << x << "," << y;
                }
            }
        EXPECT_GT(placed, 50u);
        EXPECT_GT(above, 50u);
    }
}

TEST(ZnZonePopTest, ConstantDistributionPlacesAtFixedOffsetsWithTheDensity) {
    // With a footprint of 10 and cells of 192, the free span is 0.4 * 192 - 20 = 56.8. Adding the
    // radius puts each model 66.8 units past its candidate point on both axes.
    const float r = 10, w = 192, offset = r + (0.4f * w - 2 * r);
    OneLayer one({.footprint = r, .density = 0.5f, .distribution = 4}, 5);
    const auto placed = WindowRecords(one.s.zones, 1);
    const i32* win = one.s.Window(1);
    // Each cell offers five candidate points, so this is the number of models a density of 1 could
    // place if none fell off the map.
    const u32 points = u32((win[2] - win[0]) * (win[3] - win[1])) * 5;
    for (const Placed& p : placed) {
        // The slot only counts stored records. The mask is needed to find which candidate point a
        // record came from, since refused points leave no slot.
        const u32 k = PointOf(p.mask, p.slot);
        ASSERT_LT(k, 5u);
        // Taking away the cell's corner and the candidate point leaves the bare offset, which has
        // to be the same for each record.
        EXPECT_NEAR(p.record.position[0] - (float(p.x) * w + w * ZN_CANDIDATE_POINTS[k].x), offset, 1e-3);
        EXPECT_NEAR(p.record.position[1] - (float(p.y) * w + w * ZN_CANDIDATE_POINTS[k].y), offset, 1e-3);
    }
    // Points past the map's top and right edges are lost besides the draws.
    const double share = double(placed.size()) / points;
    EXPECT_GT(share, 0.40);
    EXPECT_LT(share, 0.55);
}

TEST(ZnZonePopTest, ZeroRadiusAtLevelZeroSpansFourTenthsOfTheCell) {
    Scene s(0, 0, kMap, kMap);
    ASSERT_TRUE(MakeDef(s.zones, 1, {{.footprint = 0}}));
    AddZone(s.zones, 1, Square(-100.5f, -100.5f, kMap + 200), 17);
    SeatAll(s.zones);
    const auto placed = WindowRecords(s.zones, 0);
    ASSERT_GT(placed.size(), 1000u);
    float lo = 1e9f, hi = -1e9f;
    for (const Placed& p : placed) {
        const u32 k = PointOf(p.mask, p.slot);
        for (u32 axis = 0; axis < 2; ++axis) {
            // Level 0 cells are 96 wide. A record in column 3 is measured from 288 plus 96 times
            // its candidate point's x, which leaves the random offset alone.
            const float corner = float(axis ? p.y : p.x) * 96 + 96 * (axis ? ZN_CANDIDATE_POINTS[k].y
                                                                           : ZN_CANDIDATE_POINTS[k].x);
            const float o = p.record.position[axis] - corner;
            lo = std::min(lo, o);
            hi = std::max(hi, o);
        }
    }
    // A radius of 0 takes nothing off the span, so offsets run from 0 up to 0.4 * 96 = 38.4. The
    // last two checks demand values near both ends, otherwise a draw squeezed into the middle
    // would pass.
    EXPECT_GE(lo, 0.0f);
    EXPECT_LT(hi, 38.4f);
    EXPECT_LT(lo, 2.0f);
    EXPECT_GT(hi, 36.0f);
}

TEST(ZnZonePopTest, ScalesStayInTheirRangeOnTheGrid) {
    struct Case {
        u32 flags;
        float variation, lo, hi;
    };
    // Without flags a variation v gives scales from 1 - v to 1 + v; 0x800 caps them at 1. So 0.5
    // yields 0.5 to 1.5 without the flag and 0.5 to 1.0 with it, while a variation of 0 leaves
    // exactly 1.
    const Case cases[] = {{0x800, 0.5f, 0.5f, 1.0f}, {0, 0.5f, 0.5f, 1.5f}, {0x800, 0.2f, 0.8f, 1.0f}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SCOPED_TRACE(c.variation);
        OneLayer one({.footprint = 10, .scale = c.variation, .flags = {c.flags}}, 8);
        float lo = 1e9f, hi = -1e9f;
        const auto placed = WindowRecords(one.s.zones, 1);
        ASSERT_GT(placed.size(), 200u);
        for (const Placed& p : placed) {
            const float scale = Fake(p.record.model)->scale;
            lo = std::min(lo, scale);
            hi = std::max(hi, scale);
            // Scales are multiples of 0.004: 0.5 is step 125 and 1.0 is step 250. The quotient is
            // compared with its nearest integer because 0.004 has no exact float form.
            const float steps = scale / 0.004f;
            EXPECT_NEAR(steps, std::round(steps), 1e-3) << scale;
        }
        EXPECT_GE(lo, c.lo - 1e-5f);
        EXPECT_LE(hi, c.hi + 1e-5f);
        // The extremes must also come within 0.05 of both limits, so a range that is too narrow
        // fails too.
        EXPECT_LE(lo, c.lo + 0.05f);
        EXPECT_GE(hi, c.hi - 0.05f);
    }
}

TEST(ZnZonePopTest, NothingIsPlacedOutsideTheMapOrWithoutADefinition) {
    {
        // The zone reaches past every edge; the top and right cells' points
        // beyond the map are refused.
        OneLayer one({.footprint = 10}, 1);
        bool edge = false;
        for (u32 level = 1; level < ZN_LEVELS; ++level)
            for (const Placed& p : WindowRecords(one.s.zones, level)) {
                EXPECT_GE(p.record.position[0], 0.0f);
                EXPECT_GE(p.record.position[1], 0.0f);
                EXPECT_LT(p.record.position[0], kMap);
                EXPECT_LT(p.record.position[1], kMap);
                // At least one record has to lie in the last 192 units before the right edge, or
                // the upper bound checks would prove nothing.
                edge = edge || p.record.position[0] > kMap - 192;
            }
        EXPECT_TRUE(edge);
    }
    {
        Scene s(0, 0, kMap, kMap);
        ASSERT_TRUE(MakeDef(s.zones, 1, {{.footprint = 10}}));
        // The only definition was made under index 1, so a zone that refers to index 0 has nothing
        // to place.
        AddZone(s.zones, 0, Square(-100.5f, -100.5f, kMap + 200), 1);
        SeatAll(s.zones);
        EXPECT_TRUE(Snapshot(s.zones).empty());
        // Checks models created, not live ones, which would miss a model made and released again.
        EXPECT_EQ(FakeModel::created, 0u);
    }
}

TEST(ZnZonePopTest, TerrainTest) {
    struct Case {
        const char* name;
        Vec2 p;
        float altitude;
        u32 flags;
        u32 typeValue;
        float slope;  // height change per unit east
        u32 want;
    };
    constexpr u32 R = ZN_TERRAIN_REJECT;
    // Smaller z is higher, and the flat ground lies at z -100. Altitude 0 leaves the ground 100
    // units higher, which passes; altitude -90 leaves it only 10 higher, short of the 16 needed.
    // Altitude -250 puts the ground 150 lower, enough for 0x100, while -200 gives just 100. The
    // slope cases add 0x1 so that heights cannot refuse them.
    const Case cases[] = {
        {"plain", {1000, 1000}, 0, 0, 0, 0, 0},
        {"past the right edge", {kMap, 1000}, 0, 0, 0, 0, R},
        {"before the left edge", {-0.5f, 1000}, 0, 0, 0, 0, R},
        {"ground not below the altitude by 16", {1000, 1000}, -90, 0, 0, 0, R},
        {"0x1 skips the heights", {1000, 1000}, -90, 0x1, 0, 0, 0},
        {"0x40: ground above the altitude", {1000, 1000}, -50, 0x40, 0, 0, R},
        {"0x40: ground below it", {1000, 1000}, -150, 0x40, 0, 0, 0},
        {"0x80 alike", {1000, 1000}, -50, 0x80, 0, 0, R},
        {"0x100: less than 120 below", {1000, 1000}, -200, 0x100, 0, 0, R},
        {"0x100: 150 below", {1000, 1000}, -250, 0x100, 0, 0, 0},
        {"type 0x2 refuses", {1000, 1000}, 0, 0, 0x2, 0, R},
        {"0x200 allows type 0x2", {1000, 1000}, 0, 0x200, 0x2, 0, 0},
        {"0x400 needs type 0x40", {1000, 1000}, 0, 0x400, 0, 0, R},
        {"0x400 on type 0x40", {1000, 1000}, 0, 0x400, 0x40, 0, 0},
        {"gentle on a gentle slope", {1000, 1000}, 0, 0x10 | 0x1, 0, 0.5f, 0},
        {"gentle on a steep slope", {1000, 1000}, 0, 0x10 | 0x1, 0, 2.0f, R},
        {"steep on a steep slope", {1000, 1000}, 0, 0x8 | 0x1, 0, 2.0f, 0},
        {"steep on a gentle slope", {1000, 1000}, 0, 0x8 | 0x1, 0, 0.5f, R},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(0, 0, kMap, kMap);
        TrnMap* map = &s.terrain->map;
        // The map gets one type byte, 0, and a table of one value, so the tested point takes its
        // type from entry 0, which is the case's typeValue.
        const u8 byte = 0;
        TrnMapSetTypeBytes(map, 1, &byte);
        TrnMapSetTypeValues(map, 1, &c.typeValue);
        // Vertices number one more than cells on each axis, hence the inclusive bounds. With slope
        // 2, each column is 192 units higher than the one to its west, and column 10 lies at z
        // -2020.
        if (c.slope != 0)
            for (u32 r = 0; r <= s.terrain->cellsY; ++r)
                for (u32 col = 0; col <= s.terrain->cellsX; ++col)
                    TrnMapSetHeight(map, col, r, -100 - c.slope * 96 * float(col));
        Vec3 normal = {0, 0, 0};
        // Only the reject bit is compared, as the result may carry other bits.
        EXPECT_EQ(ZnTerrainTest(s.zones, c.p, 10, c.altitude, c.flags, &normal) & R, c.want);
    }
}

TEST(ZnZonePopTest, OrientationFollowsTheFlags) {
    struct Case {
        const char* name;
        u32 flags;
        float angle;
        Vec3 normal, forward, up;
    };
    const float q = 1.0f, c = std::cos(q), sn = std::sin(q);
    // The expected tilt for 0x20 is about 0.220 in x. The z in its table row is derived from it as
    // -sqrt(1 - mx * mx), so the vector keeps unit length.
    const float mx = 0.21f / std::sqrt(0.21f * 0.21f + 0.93f * 0.93f);
    // An upright model faces (cos, sin), except that an angle of exactly 0 means north, not east.
    // Downhill uses the normal's horizontal part, here east, and needs the angle only where that
    // part vanishes. Models tilted to the normal follow another convention, (sin, -cos), so angle
    // 0 faces south.
    const Case cases[] = {
        {"upright by the angle", 0, q, {0.6f, 0, -0.8f}, {c, sn, 0}, {0, 0, -1}},
        {"angle 0 faces north", 0, 0, {0.6f, 0, -0.8f}, {0, 1, 0}, {0, 0, -1}},
        {"downhill", 0x8, q, {0.6f, 0.0f, -0.8f}, {1, 0, 0}, {0, 0, -1}},
        {"downhill on flat ground falls back", 0x8, q, {0, 0, -1}, {c, sn, 0}, {0, 0, -1}},
        {"to the normal", 0x4, 0, {0.6f, 0, -0.8f}, {0, -1, 0}, {0.6f, 0, -0.8f}},
        {"to the normal on flat ground", 0x4, q, {0, 0, -1}, {sn, -c, 0}, {0, 0, -1}},
        {"half way to the normal", 0x20, 0, {0.6f, 0, -0.8f}, {0, -1, 0}, {mx, 0, -std::sqrt(1 - mx * mx)}},
    };
    Scene s(0, 0, kMap, kMap);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        float f[3], u[3];
        ZnOrient(s.zones, {100, 100}, k.flags, k.angle, k.normal, f, u);
        const float wantF[3] = {k.forward.x, k.forward.y, k.forward.z}, wantU[3] = {k.up.x, k.up.y, k.up.z};
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(f[i], wantF[i], 0.01f) << "forward " << i;
            EXPECT_NEAR(u[i], wantU[i], 0.01f) << "up " << i;
        }
    }
}

// The fixture map of the builder with bounds records for two of its models.
const float kScatter[4] = {0, 0, 24576, 24576};

// Only rocks and oaks have bounds, with the base radii 40 and 12. The other models report false
// and end up with a collision radius of 0, which the enumeration test relies on.
bool Collision(const char16_t* name, TArray<ZnModelBound>* bounds, u32*) {
    const std::u16string n = name;
    if (n == u"rock.mdl")
        bounds->Push({1, 40, 80, 0});
    else if (n == u"oak.mdl")
        bounds->Push({1, 12, 300, 0});
    else
        return false;
    return true;
}
const ZnModelCollisionOps kCollision = {Collision};

// The collision ops are installed before the import. The constructor cannot stop a test when the
// import fails, so each test checks zones for null before using it.
struct ScatterMap {
    FakeOps ops;
    ZnFixture fixture{"zones-scatter"};
    ZoneSet* zones = nullptr;
    TrnTerrain* terrain = nullptr;
    ScatterMap() {
        ZnModelSetCollisionOps(&kCollision);
        zones = ZnImport(kScatter, 0, fixture.sized.data(), u32(fixture.sized.size()), fixture.names.data());
        terrain = TrnCreate(kScatter, 0);
        if (zones)
            ZnSetTerrain(zones, reinterpret_cast<TerrainObject*>(terrain));
    }
    // The zones go before the terrain they were given, and the collision ops are reset last.
    // Members outlive this body, so ops still exists while ZnDestroy releases the models.
    ~ScatterMap() {
        if (zones)
            ZnDestroy(zones);
        TrnDestroy(terrain);
        ZnModelSetCollisionOps(nullptr);
        EXPECT_EQ(FakeModel::live, 0);
    }
    // The target lies 300 units east and north of the camera and 700 units below it, as z grows
    // downwards.
    void Camera(float x, float y) {
        const float c[3] = {x, y, -800}, t[3] = {x + 300, y + 300, -100};
        ZnUpdateCamera(zones, c, t);
    }
};

using Key = std::tuple<std::u16string, u32, u32>;
// Eleven floats without padding, which is what makes a memcmp of two whole objects valid.
struct Seen {
    float position[3], forward[3], up[3], scale, radius;
};

// Uses the bit patterns of x and y, so two placements match only when their positions are exactly
// equal. The height is left out of the key and compared separately.
Key KeyOf(const char16_t* name, const float* p) {
    return {name, std::bit_cast<u32>(p[0]), std::bit_cast<u32>(p[1])};
}

// The record's other vector is taken as the forward direction. A second placement with the same
// name, x and y fails the test instead of silently replacing the first.
std::map<Key, Seen> Listed(const TArray<ZnPlacement>& out) {
    std::map<Key, Seen> m;
    for (const ZnPlacement& p : out) {
        const float pos[3] = {p.position.x, p.position.y, p.position.z};
        Seen s = {{pos[0], pos[1], pos[2]}, {p.other.x, p.other.y, p.other.z}, {p.up.x, p.up.y, p.up.z},
                  p.scale, p.collisionRadius};
        EXPECT_TRUE(m.emplace(KeyOf(p.modelName, pos), s).second) << "listed twice";
    }
    return m;
}

TEST(ZnZonePopTest, EnumerationIsStableAndMatchesTheModelsACameraPlaces) {
    ScatterMap map;
    ASSERT_NE(map.zones, nullptr);
    map.Camera(6000, 7000);
    const auto before = Snapshot(map.zones);
    const u32 models = u32(FakeModel::live);
    ASSERT_GT(models, 0u);
    // The counts for both draw passes are taken before any listing, to compare with the same
    // passes afterwards.
    u32 gathered[2];
    for (u32 pass = 0; pass < 2; ++pass) {
        TArray<HandleRecord*> list;
        ZnGatherModels(map.zones, pass, 0.0f, 1.0f, 1, &list);
        gathered[pass] = list.Count();
    }
    ASSERT_GT(gathered[0], 0u);

    TArray<ZnPlacement> first, second, dropped;
    // Together with the set made by the camera update, the three listings bring the number of
    // models created to four times models.
    ZnEnumerateAll(map.zones, 1, 0, &first);
    ZnEnumerateAll(map.zones, 1, 0, &second);
    ZnEnumerateAll(map.zones, 1, 1, &dropped);
    ASSERT_GT(first.Count(), 1000u);
    ASSERT_EQ(first.Count(), second.Count());
    for (u32 i = 0; i < first.Count(); ++i) {
        const ZnPlacement &a = first[i], &b = second[i];
        ASSERT_TRUE(a.modelName == b.modelName && !std::memcmp(&a.position, &b.position, 36) &&
                    a.collisionRadius == b.collisionRadius && a.scale == b.scale)
            << "record " << i;
    }
    // The windows came back as they were, with their models.
    EXPECT_TRUE(Snapshot(map.zones) == before);
    EXPECT_EQ(u32(FakeModel::live), models);
    // No model is made while listing; each listing makes the windows' again.
    EXPECT_EQ(FakeModel::created, 4 * models);
    // A draw between a listing and the next camera update gathers the
    // windows' new models.
    for (u32 pass = 0; pass < 2; ++pass) {
        TArray<HandleRecord*> list;
        ZnGatherModels(map.zones, pass, 0.0f, 1.0f, 2, &list);
        EXPECT_EQ(list.Count(), gathered[pass]);
        for (HandleRecord* h : list)
            EXPECT_NE(h->object, nullptr);
    }

    const auto listed = Listed(first);
    std::map<std::u16string, u32> perName;
    for (const auto& [key, seen] : listed)
        ++perName[std::get<0>(key)];
    for (const char16_t* name : {u"bush.mdl", u"birch.mdl", u"oak.mdl", u"rock.mdl"})
        EXPECT_GT(perName[name], 0u);
    EXPECT_EQ(perName[u"fern.mdl"], 0u) << "flag 0x2 is never listed";
    EXPECT_EQ(perName[u"grass.mdl"], 0u) << "ground cover lies below the first level";
    // Dropping the zero radii leaves the oaks and rocks, scaled.
    const auto kept = Listed(dropped);
    // Only models with a radius from Collision survive the dropping.
    EXPECT_EQ(kept.size(), perName[u"oak.mdl"] + perName[u"rock.mdl"]);
    for (const auto& [key, seen] : kept) {
        const float base = std::get<0>(key) == u"rock.mdl" ? 40.0f : 12.0f;
        EXPECT_FLOAT_EQ(seen.radius, base * seen.scale);
    }

    // A camera visiting every cell places exactly the listed models.
    std::map<Key, Seen> placed;
    // Odd rows run backwards, so the path snakes: row 0 ends at x 24576 and row 1 starts there.
    // Each step is 4096 units, and the 7 by 7 stops include the map's borders.
    for (i32 row = 0; row <= 6; ++row)
        for (i32 col = 0; col <= 6; ++col) {
            const float x = float(row & 1 ? 6 - col : col) * 4096, y = float(row) * 4096;
            map.Camera(x, y);
            for (u32 level = 1; level < ZN_LEVELS; ++level)
                for (const Placed& p : WindowRecords(map.zones, level)) {
                    const ZoneLayer* layer = p.record.layer;
                    // The listing leaves these models out, so they are left out here as well;
                    // starting at level 1 matches it in the same way.
                    if (layer->flags[p.record.modelIndex] & ZN_PLACE_NOT_LISTED)
                        continue;
                    // The values come from the model and not from the record, so this checks what
                    // the model was really given.
                    const FakeModel* m = Fake(p.record.model);
                    Seen s = {};
                    std::memcpy(s.position, m->position, 12);
                    std::memcpy(s.forward, m->forward, 12);
                    std::memcpy(s.up, m->up, 12);
                    s.scale = m->scale;
                    // emplace keeps the first sighting. A cell that is left and entered again must
                    // give the same bytes; radius stays 0 in each of these entries and cannot
                    // differ.
                    const auto [at, fresh] = placed.emplace(KeyOf(layer->names[p.record.modelIndex], m->position), s);
                    if (!fresh) {
                        EXPECT_EQ(std::memcmp(&at->second, &s, sizeof s), 0) << "placed again differently";
                    }
                }
        }
    // With equal sizes, finding each listed key among the placed ones proves that both sets are
    // the same.
    ASSERT_EQ(placed.size(), listed.size());
    for (const auto& [key, seen] : listed) {
        const auto it = placed.find(key);
        ASSERT_NE(it, placed.end());
        EXPECT_EQ(std::memcmp(seen.position, it->second.position, 12), 0);
        EXPECT_EQ(std::memcmp(seen.forward, it->second.forward, 12), 0);
        EXPECT_EQ(std::memcmp(seen.up, it->second.up, 12), 0);
        EXPECT_EQ(seen.scale, it->second.scale);
    }
}

TEST(ZnZonePopTest, SoakFlightKeepsThePoolsBounded) {
    ScatterMap map;
    ASSERT_NE(map.zones, nullptr);
    u32 bound = 0;
    // A window is 2r by 2r cells, or 4 * r * r, and each cell holds up to ZN_CELL_RECORDS records.
    // The sum over the levels limits the live records.
    for (u32 level = 0; level < ZN_LEVELS; ++level)
        bound += u32(4 * ZN_LEVEL_RADIUS[level] * ZN_LEVEL_RADIUS[level]) * ZN_CELL_RECORDS;
    TArray<HandleRecord*> list;
    u32 drawn = 0;
    for (u32 frame = 0; frame < 4000; ++frame) {
        const float t = float(frame) * 0.01f;
        // Both coordinates swing between 1288 and 23288, so the camera stays on the map.
        float x = 12288 + 11000 * std::sin(t * 1.3f), y = 12288 + 11000 * std::sin(t * 0.7f + 1);
        // Frames 500, 1497, 2494 and 3491 mirror x about the map's centre, which can replace much
        // of a window at once.
        if (frame % 997 == 500)
            x = 24576 - x;  // a teleport now and then
        map.Camera(x, y);
        for (u32 pass = 0; pass < 2; ++pass) {
            list.SetCount(0);
            ZnGatherModels(map.zones, pass, 0.016f, 1.0f, i32(frame), &list);
            drawn += list.Count();
        }
        const ZnGrid& g = map.zones->grid;
        u32 stored = 0;
        for (const TArray<ZnRecord>& store : g.stores)
            stored += store.Count();
        ASSERT_LE(ZnGridLiveRecords(&g), bound) << frame;
        // The stores may hold more than the live records, so they are allowed twice the bound.
        // Growth without limit over the flight would break it.
        ASSERT_LE(stored, 2 * bound) << frame;
    }
    EXPECT_GT(drawn, 0u);
    u32 withModels = 0;
    // Level 0 is skipped because its records own no models; each record above it owns exactly one.
    for (u32 level = 1; level < ZN_LEVELS; ++level)
        withModels += u32(WindowRecords(map.zones, level).size());
    EXPECT_EQ(u32(FakeModel::live), withModels);
}

}  // namespace ZnZonePopTest
