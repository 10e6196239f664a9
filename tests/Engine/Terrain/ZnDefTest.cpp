// Zone definitions and the zone model tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Base/rtl/Str.h"
#include "Engine/Terrain/ZnDef.h"
#include "Engine/Terrain/ZnModel.h"
#include "tests/Engine/Terrain/ZnTestKit.h"

namespace ZnDefTest {

// The cases include each limit itself, 9.6, 19.2, 38.4 and 76.8, so a footprint equal to a limit
// already belongs to the higher level. Each limit is twice the one before, and 100 still gives the
// last level here, 4.
TEST(ZnDef, LevelFromFootprint) {
    const struct {
        float footprint;
        u32 level;
    } cases[] = {{0.0f, 0}, {9.599f, 0}, {9.6f, 1}, {19.1f, 1}, {19.2f, 2}, {38.4f, 3}, {76.7f, 3}, {76.8f, 4},
                 {100.0f, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ZnDefLevel(c.footprint), c.level) << c.footprint;
}

// The distances fit a reach per level less 500, 1000 or 2000 for classes 0, 1 and 2: level 2 with
// class 2 gives 7296 - 2000 = 5296. At level 0 the same class would go negative, 1920 - 2000, and
// half the reach, 960, is expected instead. Classes 7 and -1 are out of range and count as class
// 1: 12288 - 1000 = 11288.
TEST(ZnDef, DrawDistanceByLevelAndClass) {
    const struct {
        u32 level;
        i32 distanceClass;
        float distance;
    } cases[] = {{2, 2, 5296.0f}, {0, 2, 960.0f}, {0, 0, 1420.0f}, {4, 0, 14860.0f}, {1, 1, 3416.0f},
                 {3, 7, 11288.0f}, {3, -1, 11288.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(ZnDefDrawDistance(c.level, c.distanceClass), c.distance) << c.level << " " << c.distanceClass;
}

// A definition record over arrays held here.
struct Record {
    std::vector<i32> classes;
    std::vector<float> footprint, keepOut, density, scale;
    std::vector<u8> distribution;
    // How many consecutive entries of weights, flags and names each layer takes, in layer order.
    std::vector<u32> shares;
    std::vector<float> weights;
    std::vector<u32> flags;
    std::vector<const char16_t*> names;
    // The result only points into these vectors, so the Record must stay alive and unchanged while
    // it is read. The model count comes from the weights, not from the sum of the shares, which
    // lets a test make the two disagree.
    ZnDefRecord Get(u32 id) const {
        ZnDefRecord r = {};
        r.id = id;
        r.layerCount = u32(classes.size());
        r.modelCount = u32(weights.size());
        r.distanceClass = reinterpret_cast<const u8*>(classes.data());
        r.footprint = reinterpret_cast<const u8*>(footprint.data());
        r.keepOut = reinterpret_cast<const u8*>(keepOut.data());
        r.density = reinterpret_cast<const u8*>(density.data());
        r.scaleVariation = reinterpret_cast<const u8*>(scale.data());
        r.distribution = distribution.data();
        r.perLayer = reinterpret_cast<const u8*>(shares.data());
        r.weights = reinterpret_cast<const u8*>(weights.data());
        r.flags = reinterpret_cast<const u8*>(flags.data());
        r.names = names.data();
        return r;
    }
};

// The braces follow the field order of Record. Shares of 2 and 1 give tuft and fern to the first
// layer and oak to the second. Footprint 5 puts the first at level 0, and 40, between 38.4 and
// 76.8, puts the second at level 3.
Record TwoLayers() {
    return {{0, 2},       {5.0f, 40.0f}, {0.0f, 12.0f}, {1.0f, 0.5f}, {0.2f, 0.5f}, {0, 1}, {2, 1},
            {0.5f, 1.0f, 1.0f}, {1, 0, 4}, {u"tuft.mdl", u"fern.mdl", u"oak.mdl"}};
}

struct ZnDefTable_ : testing::Test {
    ZnDefTable table;
    ZnModelTables models;
    void SetUp() override {
        ZnDefInit(&table);
        ZnModelInit(&models);
    }
    void TearDown() override {
        ZnModelDestroy(&models);
        ZnDefDestroyAll(&table);
    }
};

// The second layer's arrays start after the first layer's two models, so its entry 0 is index 2 of
// the record: flag 4 and oak.mdl.
TEST_F(ZnDefTable_, LayersSliceTheModelArrays) {
    const Record rec = TwoLayers();
    ZoneDef* def = ZnDefCreate(&table, rec.Get(3));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(ZnDefFind(&table, 3), def);
    ASSERT_EQ(def->layerCount, 2u);
    const ZoneLayer& a = def->layers[0];
    const ZoneLayer& b = def->layers[1];
    EXPECT_EQ(a.level, 0u);
    EXPECT_EQ(b.level, 3u);
    // Level 3 reaches 12288, and distance class 2 takes 2000 off.
    EXPECT_EQ(b.drawDistance, 12288.0f - 2000.0f);
    EXPECT_EQ(b.keepOut, 12.0f);
    EXPECT_EQ(b.distribution, 1);
    ASSERT_EQ(a.modelCount, 2u);
    ASSERT_EQ(b.modelCount, 1u);
    EXPECT_EQ(a.weights[1], 1.0f);
    EXPECT_EQ(b.flags[0], 4u);
    EXPECT_EQ(StrCmpW(a.names[1], u"fern.mdl"), 0);
    EXPECT_EQ(StrCmpW(b.names[0], u"oak.mdl"), 0);
    // The names are the definition's own copies.
    EXPECT_NE(a.names[0], rec.names[0]);
    EXPECT_EQ(b.entries[0].model, nullptr);
}

// A record with id 0 asks the table to choose an id, and the first one chosen is 1. Creating a
// definition takes no reference to it, so a purge drops it unless ZnDefAddRef was called before.
TEST_F(ZnDefTable_, FreeIdsAndReferences) {
    const Record rec = TwoLayers();
    ZoneDef* kept = ZnDefCreate(&table, rec.Get(0));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->id, 1u);
    ZoneDef* dropped = ZnDefCreate(&table, rec.Get(5));
    ASSERT_NE(dropped, nullptr);
    ZnDefAddRef(kept);
    ZnDefPurge(&table);
    EXPECT_EQ(ZnDefFind(&table, 1), kept);
    EXPECT_EQ(ZnDefFind(&table, 5), nullptr);
    // The freed id comes back first; once taken by a record naming it, the
    // next free slot instead.
    ZoneDef* again = ZnDefCreate(&table, rec.Get(0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id, 5u);
    ZnDefPurge(&table);
    ASSERT_NE(ZnDefCreate(&table, rec.Get(5)), nullptr);
    // Id 5 was freed by the purge but then claimed by name, so the free id on offer is stale. The
    // table must notice that and go on to 6 rather than hand out 5 twice.
    ZoneDef* next = ZnDefCreate(&table, rec.Get(0));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id, 6u);
    ZnDefRelease(kept);
}

// Each refused record must leave nothing behind: id 3 is refused several times below and is still
// free for the last record, which is accepted.
TEST_F(ZnDefTable_, RecordsThatCannotBeKeptAreRefused) {
    Record rec = TwoLayers();
    ASSERT_NE(ZnDefCreate(&table, rec.Get(2)), nullptr);
    TrnLogLines log(2);
    EXPECT_EQ(ZnDefCreate(&table, rec.Get(2)), nullptr) << "an id given twice";
    EXPECT_EQ(ZnDefCreate(&table, rec.Get(ZN_DEF_ID_LIMIT)), nullptr) << "an id past the table";
    // The variation may run from 0 to 0.5, both ends included. NaN compares false with everything,
    // so a plain test for too small or too large would let it through; it has its own case for
    // that reason.
    for (float scale : {-0.01f, 0.51f, std::nanf("")}) {
        Record bad = TwoLayers();
        bad.scale[1] = scale;
        EXPECT_EQ(ZnDefCreate(&table, bad.Get(3)), nullptr) << scale;
    }
    Record shares = TwoLayers();
    // Shares of 2 + 2 claim four models while the record holds three, so slicing would run past
    // the arrays.
    shares.shares = {2, 2};
    EXPECT_EQ(ZnDefCreate(&table, shares.Get(3)), nullptr);
    EXPECT_FALSE(log.lines.empty());
    Record edge = TwoLayers();
    edge.scale = {0.0f, 0.5f};
    EXPECT_NE(ZnDefCreate(&table, edge.Get(3)), nullptr);
}

// With all vectors empty both counts are 0 and the array pointers may be null. The definition is
// still created, with one warning that names its id.
TEST_F(ZnDefTable_, ZeroModelsWarnsAndKeepsTheDefinition) {
    const Record none = {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    TrnLogLines log(1);
    ASSERT_NE(ZnDefCreate(&table, none.Get(7)), nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Zones: Zone id #7 has zero models"), std::string::npos);
}

// Oak and elm stand in layers of footprint 40, which is level 3, so they are left out. Names are
// compared without regard to case and the first spelling stays: FERN.mdl of definition 2 is
// dropped for fern.mdl of definition 1.
TEST_F(ZnDefTable_, GroundCoverNamesOnceInOrder) {
    const Record rec = TwoLayers();
    ZoneDef* a = ZnDefCreate(&table, rec.Get(1));
    Record other = TwoLayers();
    other.names = {u"FERN.mdl", u"moss.mdl", u"elm.mdl"};
    ZoneDef* b = ZnDefCreate(&table, other.Get(2));
    ASSERT_TRUE(a && b);
    TArray<const char16_t*> names;
    ZnDefCollectGroundCoverNames(&table, false, &names);
    ASSERT_EQ(names.Count(), 3u);
    EXPECT_EQ(StrCmpW(names[0], u"tuft.mdl"), 0);
    EXPECT_EQ(StrCmpW(names[1], u"fern.mdl"), 0);
    EXPECT_EQ(StrCmpW(names[2], u"moss.mdl"), 0);
    ZnDefAddRef(b);
    // Emptied so that the count below comes from this call alone. With the flag set only
    // referenced definitions are walked, and with definition 1 left out, FERN.mdl is now the first
    // spelling met.
    names.SetCount(0);
    ZnDefCollectGroundCoverNames(&table, true, &names);
    ASSERT_EQ(names.Count(), 2u);
    EXPECT_EQ(StrCmpW(names[0], u"FERN.mdl"), 0);
    ZnDefRelease(b);
}

// Width doubles on odd codes and height on even ones: width is 8 << ((code + 1) / 2) and height 8
// << (code / 2). Code 3 gives 8 << 2 = 32 by 8 << 1 = 16.
TEST(ZnModel, TextureSizeLadder) {
    const struct {
        u32 code, width, height;
    } cases[] = {{0, 8, 8}, {1, 16, 8}, {2, 16, 16}, {3, 32, 16}, {8, 128, 128}, {14, 1024, 1024}, {15, 2048, 1024}};
    for (const auto& c : cases) {
        u32 w = 0, h = 0;
        ZnModelTextureSize(c.code, &w, &h);
        EXPECT_EQ(w, c.width) << c.code;
        EXPECT_EQ(h, c.height) << c.code;
    }
}

// Size codes are packed two to a byte, low half first. A.MDL repeats a.mdl, so its code 2 is
// passed over and it takes no index: c.mdl gets index 3, not 4, yet still reads its own code, the
// fourth.
TEST_F(ZnDefTable_, GroundCoverRegisteredOnceByName) {
    const char16_t* names[] = {u"a.mdl", u"b.mdl", u"A.MDL", u"c.mdl"};
    const u8 codes[] = {0x10, 0x32};  // a: 0, b: 1, A: 2, c: 3
    ZnModelRegisterGroundCover(&models, 4, names, codes);
    const struct {
        const char16_t* name;
        u32 index, width, height;
    } expect[] = {{u"a.mdl", 1, 8, 8}, {u"B.mdl", 2, 16, 8}, {u"c.mdl", 3, 32, 16}};
    for (const auto& e : expect) {
        const GroundCoverModelInfo* info = ZnModelFindGroundCover(&models, e.name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->index, e.index);
        EXPECT_EQ(info->width, e.width);
        EXPECT_EQ(info->height, e.height);
    }
    u32 w[2], h[2];
    const char16_t* ask[] = {u"C.MDL", u"a.mdl"};
    ZnModelGroundCoverSizes(&models, 2, ask, w, h);
    EXPECT_EQ(w[0], 32u);
    EXPECT_EQ(h[1], 8u);
    // A new registration replaces the table.
    const char16_t* next[] = {u"c.mdl"};
    // The single model uses the low half, 15, which is 2048 wide; the high half belongs to no
    // name.
    const u8 nextCodes[] = {0x0F};
    ZnModelRegisterGroundCover(&models, 1, next, nextCodes);
    EXPECT_EQ(ZnModelFindGroundCover(&models, u"a.mdl"), nullptr);
    EXPECT_EQ(ZnModelFindGroundCover(&models, u"c.mdl")->index, 1u);
    EXPECT_EQ(ZnModelFindGroundCover(&models, u"c.mdl")->width, 2048u);
}

// Collision data of model files by name, installed for one test.
struct Bounds {
    static inline std::map<std::u16string, std::pair<std::vector<ZnModelBound>, u32>> files;
    // Returning false stands for a model without a file. The map compares names exactly, unlike
    // the model table.
    static bool Read(const char16_t* name, TArray<ZnModelBound>* bounds, u32* wordA) {
        auto it = files.find(name);
        if (it == files.end())
            return false;
        for (const ZnModelBound& b : it->second.first)
            bounds->Push(b);
        *wordA = it->second.second;
        return true;
    }
};

struct ZnModelBounds : ZnDefTable_ {
    const ZnModelCollisionOps ops = {Bounds::Read};
    void SetUp() override {
        ZnDefTable_::SetUp();
        ZnModelSetCollisionOps(&ops);
    }
    // The operations are unset first because they point at a member of this fixture, which dies
    // with the test.
    void TearDown() override {
        ZnModelSetCollisionOps(nullptr);
        Bounds::files.clear();
        ZnDefTable_::TearDown();
    }
};

// The size seen is the larger of height and twice the radius, times k, then held between 3000 and
// 16000. For mid.mdl that is 2 * 2600 = 5200; 2999 rises to 3000 and 20000 falls to 16000. In
// both.mdl the bound of kind 1 sets radius and height even though the others are taller, and kind
// 2 in mid.mdl is ignored.
TEST_F(ZnModelBounds, EntriesFromTheModelsBounds) {
    constexpr float k = 5.2083335f * 1.3032253f;
    Bounds::files[u"low.mdl"] = {{{0, 0, 2999.0f / k, 0}}, 0};
    Bounds::files[u"high.mdl"] = {{{0, 1, 20000.0f / k, 0}}, 0x40};
    Bounds::files[u"mid.mdl"] = {{{0, 2600.0f / k, 10.0f, 0}, {2, 99.0f, 99.0f, 0}}, 0};
    Bounds::files[u"both.mdl"] = {{{0, 1.0f, 50.0f, 0}, {1, 4.0f, 7.0f, 0}, {0, 1.0f, 60.0f, 0}}, 0};
    const struct {
        const char16_t* name;
        float distance, radius, height;
        u32 neverFade;
    } cases[] = {
        {u"low.mdl", 3000.0f, 0, 2999.0f / k, 0},
        {u"high.mdl", 16000.0f, 0, 20000.0f / k, 1},
        {u"mid.mdl", ZnModelDrawDistance(2600.0f / k, 10.0f), 0, 10.0f, 0},
        {u"both.mdl", 3000.0f, 4.0f, 7.0f, 0},
        {u"none.mdl", 3000.0f, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const ZoneModelInfo* e = ZnModelGet(&models, c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->drawDistance, c.distance);
        EXPECT_EQ(e->obstacleRadius, c.radius);
        EXPECT_EQ(e->height, c.height);
        EXPECT_EQ(e->neverFade, c.neverFade);
        EXPECT_EQ(ZnModelGet(&models, c.name), e) << "kept by name";
    }
    // Bounds has no file under the capital spelling, so a second read would give other values; the
    // same entry must be found.
    EXPECT_EQ(ZnModelGet(&models, u"HIGH.MDL"), ZnModelGet(&models, u"high.mdl"));
    EXPECT_NEAR(ZnModelDrawDistance(2600.0f / k, 10.0f), 5200.0f, 0.01f);
}

// Level 0 layers look their models up in the ground-cover table, higher ones in the table built
// from bounds. The cover is registered after the definition was made and is still found, since
// nothing is looked up before the resolve.
TEST_F(ZnModelBounds, LayerModelsResolveOnFirstUse) {
    constexpr float k = 5.2083335f * 1.3032253f;
    Bounds::files[u"oak.mdl"] = {{{0, 3000.0f / k, 0, 0}}, 0};
    const Record rec = TwoLayers();
    ZoneDef* def = ZnDefCreate(&table, rec.Get(1));
    ASSERT_NE(def, nullptr);
    const char16_t* cover[] = {u"fern.mdl"};
    const u8 codes[] = {4};
    ZnModelRegisterGroundCover(&models, 1, cover, codes);
    ZoneLayer& trees = def->layers[1];
    ZnDefResolveModel(&models, &trees, 0);
    ASSERT_NE(trees.entries[0].model, nullptr);
    // The nearer limit wins: oak's 2 * 3000 = 6000 against the layer's 10288.
    EXPECT_EQ(trees.modelDrawDistances[0], std::min(trees.entries[0].model->drawDistance, trees.drawDistance));
    EXPECT_NEAR(trees.modelDrawDistances[0], 6000.0f, 0.01f);
    ZoneLayer& grass = def->layers[0];
    ZnDefResolveModel(&models, &grass, 1);
    ASSERT_NE(grass.entries[1].cover, nullptr);
    EXPECT_EQ(grass.entries[1].cover->width, 32u);
    ZnDefResolveModel(&models, &grass, 0);
    EXPECT_EQ(grass.entries[0].cover, nullptr) << "not in the ground-cover table";
}

}  // namespace ZnDefTest
