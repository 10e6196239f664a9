// The Zones component: bloat of the packed form and import of the sized
// form, against the builder's files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/rtl/Str.h"
#include "Engine/Map/MapCompOps.h"
#include "tests/Engine/Terrain/ZnTestKit.h"

namespace ZnDataTest {

// The bloat appends to out and leaves what is there, which the tests use by putting a byte in
// front.
bool Bloat(const TrnBytes& packed, TArray<u8>* out) {
    return ZnBloat(kZnMap, 0, packed.data(), u32(packed.size()), out);
}

// Compares the conversion byte for byte with the sized file the builder wrote from the same zones.
TEST(ZnData, BloatGivesTheBuildersSizedForm) {
    for (const char* name : {"zones-basic", "zones-empty", "zones-round"}) {
        const ZnFixture f(name);
        if (std::string(name) == "zones-round")
            continue;  // its sized altitudes are made by hand
        TArray<u8> out;
        out.Push(0x5A);  // kept in front
        ASSERT_TRUE(Bloat(f.packed, &out)) << name;
        // Stops here on a wrong size, as the comparison below reads the full length of the
        // builder's file.
        ASSERT_EQ(out.Count(), f.sized.size() + 1) << name;
        EXPECT_EQ(out[0], 0x5A);
        EXPECT_EQ(std::memcmp(out.Ptr() + 1, f.sized.data(), f.sized.size()), 0) << name;
    }
}

// A refusal has to leave the output as it was: the byte put in beforehand must still be the sole
// one.
TEST(ZnData, BloatRefusesBrokenDataAndAppendsNothing) {
    for (const char* name : {"broken-version9", "broken-version11", "broken-no-end"}) {
        const ZnFixture f(name);
        TArray<u8> out;
        out.Push(1);
        EXPECT_FALSE(Bloat(f.packed, &out)) << name;
        EXPECT_EQ(out.Count(), 1u) << name;
    }
    // What the import would refuse of the definitions and the ground cover:
    // the conversion must not write it, as the map imports what it writes.
    for (const char* name : {"broken-twice", "broken-twice-auto", "broken-scale", "broken-shares",
                             "broken-cover-index", "broken-cover-cut"}) {
        const ZnFixture f(name);
        TrnLogLines log(2);
        TArray<u8> out;
        out.Push(1);
        EXPECT_FALSE(Bloat(f.packed, &out)) << name;
        EXPECT_EQ(out.Count(), 1u) << name;
        // Two lines: the first for the cause, the second a general one, which is the same for
        // these files.
        ASSERT_EQ(log.lines.size(), 2u) << name;
        EXPECT_EQ(log.lines[1], "Zones: Failed to bloat data.");
    }
    // Every cut of a good stream fails cleanly.
    const ZnFixture f("zones-basic");
    // Runs from the empty stream up to one byte short, since the full length is the good case.
    // Together the cuts end the data inside each field once, so a read without a length check
    // would show.
    for (size_t n = 0; n < f.packed.size(); ++n) {
        const TrnBytes cut(f.packed.begin(), f.packed.begin() + n);
        TArray<u8> out;
        EXPECT_FALSE(Bloat(cut, &out)) << n;
        EXPECT_EQ(out.Count(), 0u);
    }
}

// Follows one file through the import and checks the parts it fills: definitions by id, cover
// models by name, and zones in file order.
TEST(ZnData, ImportFillsDefinitionsCoverAndZones) {
    const ZnFixture f("zones-basic");
    ZnHold hold(f.Import());
    ZoneSet* z = hold.zones;
    ASSERT_NE(z, nullptr);
    const ZoneDef* grass = ZnDefFind(&z->defs, 1);
    const ZoneDef* rocks = ZnDefFind(&z->defs, 4);
    ASSERT_TRUE(grass && rocks);
    EXPECT_EQ(grass->name, nullptr);
    ASSERT_EQ(grass->layerCount, 2u);
    EXPECT_EQ(grass->layers[0].level, 0u);
    EXPECT_EQ(grass->layers[1].level, 3u);
    // The base distance of the layer less an amount from the file: 12288 - 2000 gives 10288.
    EXPECT_EQ(grass->layers[1].drawDistance, 12288.0f - 2000.0f);
    EXPECT_EQ(StrCmpW(grass->layers[1].names[0], u"oak.mdl"), 0);
    EXPECT_EQ(rocks->layers[0].level, 4u);
    EXPECT_EQ(rocks->layers[0].drawDistance, 15360.0f - 1000.0f) << "class 7 as class 1";
    EXPECT_EQ(StrCmpW(rocks->layers[0].names[0], u"rock.mdl"), 0);
    // Two zones use grass and one uses rocks; the fourth has no definition, which makes up the
    // four zones below.
    EXPECT_EQ(grass->refs, 2u);
    EXPECT_EQ(rocks->refs, 1u);
    // Three cover models: the odd count's extra nibble byte is read.
    const GroundCoverModelInfo* tuft = ZnModelFindGroundCover(&z->models, u"tuft.mdl");
    const GroundCoverModelInfo* fern = ZnModelFindGroundCover(&z->models, u"fern.mdl");
    ASSERT_TRUE(tuft && fern);
    EXPECT_EQ(tuft->index, 1u);
    EXPECT_EQ(tuft->width, 8u);
    EXPECT_EQ(fern->width, 2048u);
    EXPECT_EQ(fern->height, 1024u);
    ASSERT_EQ(z->store.zones.Count(), 4u);
    // The first two altitudes are the lowest and the highest packed code, so both ends of the
    // range pass through the import.
    const struct {
        u32 seed;
        float altitude;
        u32 vertices;
    } zones[] = {{7, -25000.0f, 4}, {200, 24999.0f, 3}, {1, 0.0f, 8}, {2, 0.0f, 4}};
    for (u32 i = 0; i < 4; ++i) {
        const ZnZone* zone = z->store.zones[i];
        EXPECT_EQ(zone->seed, zones[i].seed);
        EXPECT_EQ(zone->altitude, zones[i].altitude) << i;
        EXPECT_EQ(zone->vertexCount, zones[i].vertices);
    }
    EXPECT_EQ(z->store.zones[3]->def, nullptr);
    // The point and the two cells belong to the first zone: cell (2, 2) lies wholly within its
    // outline, while the outline cuts through (0, 0).
    EXPECT_EQ(ZnZonePointInside(&z->store, z->store.zones[0], {500, 500}), 1u);
    EXPECT_EQ(ZnZoneCoverageAt(&z->store, z->store.zones[0], 2, 2), ZN_COVER_INSIDE);
    EXPECT_EQ(ZnZoneCoverageAt(&z->store, z->store.zones[0], 0, 0), ZN_COVER_PARTLY);
}

// Code 0 is the base, and the 65536 codes spread over 50000 units in steps of about 0.763, so the
// highest one ends just short of 25000.
TEST(ZnData, PackedAltitudeCodes) {
    EXPECT_EQ(0.0f * ZN_ALTITUDE_STEP + ZN_ALTITUDE_BASE, -25000.0f);
    EXPECT_NEAR(65535.0f * ZN_ALTITUDE_STEP + ZN_ALTITUDE_BASE, 24999.237f, 0.003f);
    // What the sized form of the builder holds for those codes.
    const ZnFixture f("zones-basic");
    // The sized form holds whole units: the highest code, 24999.237, comes back from the import as
    // 24999.
    TArray<u8> out;
    ASSERT_TRUE(Bloat(f.packed, &out));
    ZnHold hold(ZnImport(kZnMap, 0, out.Ptr(), out.Count(), f.names.data()));
    ASSERT_NE(hold.zones, nullptr);
    EXPECT_EQ(hold.zones->store.zones[0]->altitude, -25000.0f);
    EXPECT_EQ(hold.zones->store.zones[1]->altitude, 24999.0f);
}

// One vertex too many costs the zone and not the file. The reader still has to step over its data,
// or the zone after it would be read from the wrong place.
TEST(ZnData, VertexLimitsAndRounding) {
    {
        const ZnFixture f("zones-limits");
        TrnLogLines log(2);
        ZnHold hold(f.Import());
        ASSERT_NE(hold.zones, nullptr);
        ASSERT_EQ(hold.zones->store.zones.Count(), 2u) << "100 kept, 101 skipped, the next read";
        EXPECT_EQ(hold.zones->store.zones[0]->vertexCount, 100u);
        // Definition 4 shows that the second zone kept is really the one after the skipped zone.
        EXPECT_EQ(hold.zones->store.zones[1]->def, ZnDefFind(&hold.zones->defs, 4));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("Zone vertex count exceeded 100"), std::string::npos);
    }
    const ZnFixture f("zones-round");
    ZnHold hold(f.Import());
    ASSERT_NE(hold.zones, nullptr);
    EXPECT_EQ(hold.zones->store.zones[0]->altitude, 12.0f);
    EXPECT_EQ(hold.zones->store.zones[1]->altitude, -13.0f);
}

// No zones is still a valid set, which takes settings like a full one.
TEST(ZnData, EmptyImportWorks) {
    const ZnFixture f("zones-empty");
    ZnHold hold(f.Import());
    ASSERT_NE(hold.zones, nullptr);
    EXPECT_EQ(hold.zones->store.zones.Count(), 0u);
    ZnSetFadeEnabled(hold.zones, 0);
    EXPECT_EQ(hold.zones->fadeEnabled, 0u);
    // The address just has to be recognisable: the test looks at whether the pointer is stored and
    // does not use it as a terrain.
    ZnSetTerrain(hold.zones, reinterpret_cast<TerrainObject*>(&hold));
    EXPECT_EQ(hold.zones->terrain, reinterpret_cast<TerrainObject*>(&hold));
}

// Tells two kinds of fault apart. A zone that cannot be used is left out and the others load,
// while broken definitions, cover, coverage or names, or a missing end, refuse the whole file.
TEST(ZnData, BrokenSizedData) {
    const struct {
        const char* name;
        bool imports;
        u32 zones;
    } cases[] = {
        {"broken-missing-def", true, 4},  // the zone naming no definition skipped
        {"broken-two-vertices", true, 4},
        {"broken-twice", false, 0},
        {"broken-twice-auto", false, 0},
        {"broken-cover-cut", false, 0},
        {"broken-cover-index", false, 0},
        {"broken-scale", false, 0},
        {"broken-coverage-offset", false, 0},
        {"broken-coverage-width", false, 0},
        {"broken-names-cut", false, 0},
        {"broken-shares", false, 0},
        {"broken-no-end", false, 0},
    };
    for (const auto& c : cases) {
        const ZnFixture f(c.name);
        ZnHold hold(f.Import());
        ASSERT_EQ(hold.zones != nullptr, c.imports) << c.name;
        // A refused import leaves nothing to count, and its expected number of zones is not looked
        // at.
        if (hold.zones) {
            EXPECT_EQ(hold.zones->store.zones.Count(), c.zones) << c.name;
        }
    }
    // Without a name list, or cut anywhere, the import fails cleanly.
    const ZnFixture f("zones-basic");
    // The sized data is good here, so the missing name list alone makes the import fail.
    EXPECT_EQ(ZnImport(kZnMap, 0, f.sized.data(), u32(f.sized.size()), nullptr), nullptr);
    for (size_t n = 0; n < f.sized.size(); ++n)
        EXPECT_EQ(ZnImport(kZnMap, 0, f.sized.data(), u32(n), f.names.data()), nullptr) << n;
}

// Goes through the table of functions the map uses instead of calling the component directly.
// These take the size before the data, the reverse of ZnBloat and ZnImport.
TEST(ZnData, MapRowBloatsAndImports) {
    const ZnFixture f("zones-basic");
    // Only the rectangle is filled in and the rest stays zero.
    MapBloatContext context = {};
    context.params.rect = {kZnMap[0], kZnMap[1], kZnMap[2], kZnMap[3]};
    TArray<u8> out;
    ASSERT_TRUE(g_znMapZonesOps.bloat(&context, 0, u32(f.packed.size()), f.packed.data(), &out));
    ZonesObject* zones = g_znMapZonesOps.import(context.params.rect, 0, out.Count(), out.Ptr(), f.names.data());
    ASSERT_NE(zones, nullptr);
    g_znMapZonesOps.setUpdates(zones, 0);
    // The map's handle is the zone set under another type, so the cast can look at the field that
    // setUpdates changed.
    EXPECT_EQ(reinterpret_cast<ZoneSet*>(zones)->fadeEnabled, 0u);
    g_znMapZonesOps.destroy(zones);
    // Creating without data gives an empty set that keeps the map flags; it has to be destroyed
    // like an imported one.
    ZonesObject* empty = g_znMapZonesOps.create(context.params.rect, 0x20);
    EXPECT_EQ(reinterpret_cast<ZoneSet*>(empty)->mapFlags, 0x20u);
    g_znMapZonesOps.destroy(empty);
}

}  // namespace ZnDataTest
