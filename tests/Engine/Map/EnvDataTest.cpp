// The environment component read from the tools/map builder's files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Riff.h"
#include "Engine/Map/EnvData.h"
#include "Engine/Map/EnvNames.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPath.h"
#include "tests/Engine/Map/EnvKit.h"
#include "tests/Engine/Map/MapTestKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace envdatatest {

namespace {

// A null name becomes the text "(none)", since a string can't be built from a null pointer. A
// missing name then fails its comparison with a readable message instead of crashing the test.
std::u16string Str(const char16_t* s) {
    return s ? std::u16string(s) : u"(none)";
}

// Copies n bytes so that a whole colour array is compared and printed in one expectation. The
// caller must pass a pointer with at least n readable bytes.
std::vector<u8> Bytes(const u8* p, u32 n) {
    return std::vector<u8>(p, p + n);
}

struct EnvDataFixture : ::testing::Test {
    // Runs after each test of the fixture. The interned names are counted across all states, so a
    // test that imports a state must free it before it ends, or the failure shows up here.
    void TearDown() override { EXPECT_EQ(EnvNameCount(), 0u) << "interned names left behind"; }
};

// Two records in every table; the default takes the second of each.
const char* kTables = R"(
    "clouds": [{"texture": 2},
               {"opacity": 64, "fade": 128, "altitude": 1600, "tiling": 255, "scroll": 32, "texture": 0}],
    "posts": [{}, {"bloom": 51, "saturation": 255, "tint": 10, "color": [1, 2, 3]}],
    "fogs": [{"start": 7}, {"color": [4, 5, 6], "start": 5000, "end": 4294967295, "haze_start": -1000,
              "haze_end": 250}],
    "lights": [{}, {"ambient": [7, 8, 9], "ambient_intensity": 179, "sun": [10, 11, 12], "sun_intensity": 204}],
    "names": [{}, {"name": 7}],
    "skies": [{"dome": 1}, {"dome": 128, "textures": [1, 2, 3], "sun_texture": 4, "haze_distance": 64,
               "scroll1": 0, "scroll2": 49152, "sun_size": 16, "haze_offset": 200}],
    "waters": [{"kind": 1, "flags": 2}, {"kind": 3, "flags": 4294967295, "level": -12.5,
                "params": [1, 2, 3, 4, 5, 6, 7, 8, 9], "colors": [[208, 176, 128, 192], [1, 2, 3, 4]],
                "textures": [5, 6]}],
    "winds": [{"elevation": 64}, {"azimuth": 64, "elevation": 65, "gust": 128, "speed": 255}],
    "default": {"indexes": [1, 1, 1, 1, 1, 1, 1, 1], "sun": 32})";
const char* kNames = R"("names": ["Cloud.dds", "sky0", "sky1", "sky2", "sun", "wa", "wb", "Env name"])";

// Faults of the data, each refused: {what, entry, the log line's start or null}.
struct Fault {
    // Also the key under which Fixture() stores the built file, so it must differ from the other
    // faults and from fixed entries such as "decode". A repeated key would overwrite the earlier
    // blob.
    const char* what;
    std::string entry;
    // Compared with the start of each captured line, so a longer message still matches. Null means
    // that the log isn't looked at for this fault.
    const char16_t* logged;
};
const std::vector<Fault>& Faults() {
    // Kept in one table because Fixture() builds the files from it and the fault test walks it
    // again. Versions are given as whole words: 65551 is 0x1000F, so its low half is 15.
    static const std::vector<Fault> faults = {
        {"wrong magic", R"("fields": {"magic": 2459504689})", nullptr},
        {"version 15", R"("fields": {"version": 65551})", nullptr},
        {"a table missing", R"("fields": {"omit": [3]})", nullptr},
        {"a table index beyond its table", R"("fields": {"default": {"indexes": [0, 0, 0, 1, 0, 0, 0, 0]}})",
         nullptr},
        {"a tagged index beyond its table",
         R"("fields": {"environments": [{"indexes": [0, 0, 0, 0, 0, 0, 0, 1]}]})", nullptr},
        {"water kind 4", R"("fields": {"waters": [{"kind": 4}]})", nullptr},
        {"water kind 4 of a tagged environment",
         R"("fields": {"waters": [{}, {"kind": 4}], "environments": [{"indexes": [0, 0, 0, 0, 0, 0, 1, 0]}]})",
         nullptr},
        {"no end tag", R"("fields": {"end": null})", nullptr},
        {"a wrong end tag", R"("fields": {"end": 254})", nullptr},
        {"tag 10", R"("fields": {"omit": [11], "end": 10})", nullptr},
        // Once fatal: the writer's faults are the file's faults here.
        {"a string index beyond the names", R"("fields": {"clouds": [{"texture": 2}]}, "names": ["a", "b"])",
         u"Environment: string 2 beyond the 2 names"},
        {"a string index without names", R"("fields": {"names": [{"name": 0}]})",
         u"Environment: string 0 beyond the 0 names"},
        {"a tag of a missing environment", R"("fields": {"environments": [{}], "tags": [{"id": 5, "env": 1}]})",
         u"Environment: tag 5 names environment 1 of 1"},
        {"an outline of a missing environment",
         R"("fields": {"environments": [{}], "outlines": [{"env": 3, "points": [[0, 0]]}]})",
         u"Environment: outline of environment 3 of 1"},
        {"no default environment", R"("fields": {"default": null})", nullptr},
    };
    return faults;
}

// Every file of these tests, built in one run of the builder.
const EnvBlob& Fixture(const std::string& name) {
    // The initialiser runs once, at the first call, and starts the builder for all entries
    // together. The map doesn't change afterwards, so references returned to the tests stay valid
    // until the program ends.
    static const std::map<std::string, EnvBlob> built = [] {
        std::vector<std::pair<std::string, std::string>> entries = {
            {"decode", std::string(R"("fields": {)") + kTables + R"(,
                "environments": [{"indexes": [1, 0, 1, 0, 1, 0, 1, 0], "centre": [-300, 400], "inner": 100,
                                  "outer": 250}]}, )" + kNames},
            {"full", std::string(R"("fields": {)") + kTables + R"(,
                "environments": [{"indexes": [1, 0, 1, 0, 1, 0, 1, 0], "outer": 5}, {}],
                "tags": [{"id": 1, "env": 1}], "outlines": [{"env": 0, "points": [[1, 2], [3, 4]]}]}, )" + kNames},
            // All-zero indexes; tags on a tagged environment and on the
            // default; no tag 12: circles.
            {"tags", R"("fields": {"clouds": [{}, {}], "environments": [{"centre": [30, 40], "inner": 3, "outer": 4}],
                "tags": [{"id": 21, "env": 0}, {"id": 22, "flags": 1}, {"id": 23, "env": 0, "flags": 3}]})"},
            // Two outlines for the second environment, an empty one for the first.
            {"outlines", R"("fields": {"environments": [{"centre": [30, 40], "outer": 4}, {"centre": [-100, 100], "outer": 2}],
                "outlines": [{"env": 1, "points": [[0, 0], [8, 0]]}, {"env": 0, "points": []},
                             {"env": 1, "points": [[8, 6], [0, 6]]}]})"},
            // Nothing tagged at all; a bad water record no index names.
            {"untagged", R"("fields": {"waters": [{}, {"kind": 9}]})"},
            {"interned", R"("fields": {"clouds": [{"texture": 0}], "skies": [{"textures": [1, 65535, 1]}]},
                "names": ["Sky.dds", "SKY.dds", "unused"])"},
        };
        // The default takes the second sky record: its place shows the record size.
        const char* skies = R"("skies": [{"dome": 1, "haze_offset": 1}, {"dome": 128, "sun_size": 64, "haze_offset": 200}],
                               "default": {"indexes": [0, 0, 0, 0, 0, 1, 0, 0]})";
        // Both sky files share the same records and differ in the version word: 65552 is 0x10010,
        // with 1 in the high half and 16 in the low half, while 16 has a high half of 0.
        entries.push_back({"sky16", std::string(R"("fields": {"version": 65552, )") + skies + "}"});
        entries.push_back({"sky15", std::string(R"("fields": {"version": 16, )") + skies + "}"});
        // The faulty files join the same list, so they are built in the same run as the good ones.
        for (const Fault& f : Faults())
            entries.push_back({f.what, f.entry});
        std::vector<std::string> descriptions;
        for (const auto& e : entries)
            descriptions.push_back(e.second);
        // The builder gets the descriptions without their names. The order of the list is what
        // ties a blob back to its entry, so nothing may be sorted or skipped in between.
        std::vector<EnvBlob> blobs = BuildEnvs(descriptions);
        std::map<std::string, EnvBlob> out;
        // Bounded by both lengths: if the builder returns fewer blobs, the names left over are
        // missing from the map and are reported at their lookup.
        for (size_t i = 0; i < blobs.size() && i < entries.size(); ++i)
            out[entries[i].first] = std::move(blobs[i]);
        return out;
    }();
    // An unknown name records a failure and yields this empty blob, so the caller still gets a
    // valid reference.
    static const EnvBlob none;
    const auto it = built.find(name);
    EXPECT_NE(it, built.end()) << name;
    return it == built.end() ? none : it->second;
}

// The default uses record 1 of each table, and the tagged environment alternates between 1 and 0.
// The two together show that the right record is picked and how stored integers turn into floats.
// The expected numbers are worked from the values in kTables.
TEST_F(EnvDataFixture, DecodesEveryGroupOfTheDefaultAndTaggedEnvironments) {
    EnvState* s = Fixture("decode").Import();
    ASSERT_TRUE(s);
    const EnvParams& d = s->defaultEnv.params;
    // All eight indexes of the default are 1. Compare the tagged environment below, where an index
    // of 0 leaves the group's bit clear.
    EXPECT_EQ(d.groups, ENV_GROUPS_ALL);
    EXPECT_EQ(s->defaultEnv.index, -1);
    // Angles are stored as 256ths of a turn: 32 / 256 x 2 pi is pi / 4.
    EXPECT_FLOAT_EQ(d.sunElevation, 0.7853982f);
    // Fractions are stored as 256ths: 64 / 256 is 0.25. A stored 255 therefore gives slightly less
    // than 1, as the saturation below shows.
    EXPECT_FLOAT_EQ(d.cloud.opacity, 0.25f);
    EXPECT_FLOAT_EQ(d.cloud.alphaFade, 0.5f);
    EXPECT_FLOAT_EQ(d.cloud.altitude, 1600.0f);
    // The stored 255 runs from 1 upwards: 1 + 15 x 255 / 256 = 15.94140625.
    EXPECT_FLOAT_EQ(d.cloud.tiling, 15.94140625f);
    EXPECT_FLOAT_EQ(d.cloud.scrollSpeed, 0.125f);
    EXPECT_EQ(Str(d.cloud.texture), u"Cloud.dds");
    EXPECT_FLOAT_EQ(d.post.bloom, 51 / 256.0f);
    EXPECT_FLOAT_EQ(d.post.saturation, 255 / 256.0f);
    EXPECT_FLOAT_EQ(d.post.tintAmount, 10 / 256.0f);
    EXPECT_EQ(Bytes(d.post.tintColor, 3), (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(Bytes(d.fog.color, 3), (std::vector<u8>{4, 5, 6}));
    EXPECT_FLOAT_EQ(d.fog.start, 5000.0f);
    // Read as signed, the stored 4294967295 would give -1. As a float it rounds up to 4294967296.
    EXPECT_FLOAT_EQ(d.fog.end, 4294967296.0f);  // unsigned
    EXPECT_FLOAT_EQ(d.fog.hazeStart, -1000.0f);  // signed
    EXPECT_FLOAT_EQ(d.fog.hazeEnd, 250.0f);
    EXPECT_EQ(Bytes(d.light.ambientColor, 3), (std::vector<u8>{7, 8, 9}));
    EXPECT_FLOAT_EQ(d.light.ambientIntensity, 179 / 256.0f);
    EXPECT_EQ(Bytes(d.light.sunColor, 3), (std::vector<u8>{10, 11, 12}));
    EXPECT_FLOAT_EQ(d.light.sunIntensity, 204 / 256.0f);
    EXPECT_EQ(Str(d.name), u"Env name");
    EXPECT_FLOAT_EQ(d.sky.domeScale, 0.5f);
    EXPECT_FLOAT_EQ(d.sky.hazeOffset, 0.78125f);
    EXPECT_FLOAT_EQ(d.sky.hazeDistance, 0.25f);
    // Joining the three names checks their order as well, since swapped textures would give
    // another string.
    EXPECT_EQ(Str(d.sky.textures[0]) + Str(d.sky.textures[1]) + Str(d.sky.textures[2]), u"sky0sky1sky2");
    // The scroll speeds are 16-bit values centred on 32768: 0 / 32768 - 1 is -1, and 49152 / 32768
    // - 1 is 0.5.
    EXPECT_FLOAT_EQ(d.sky.scrollSpeed1, -1.0f);
    EXPECT_FLOAT_EQ(d.sky.scrollSpeed2, 0.5f);
    EXPECT_FLOAT_EQ(d.sky.sunSize, 0.0625f);
    EXPECT_EQ(Str(d.sky.sunTexture), u"sun");
    EXPECT_EQ(d.water.kind, 3u);
    EXPECT_EQ(d.water.flags, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(d.water.level, -12.5f);
    for (u32 i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(d.water.params[i], float(i + 1));
    // Reads both colours as one run of eight bytes, which works because the two rows of the array
    // lie next to each other.
    EXPECT_EQ(Bytes(&d.water.colors[0][0], 8), (std::vector<u8>{208, 176, 128, 192, 1, 2, 3, 4}));
    EXPECT_EQ(Str(d.water.textures[0]) + Str(d.water.textures[1]), u"wawb");
    EXPECT_FLOAT_EQ(d.wind.azimuth, 1.5707964f);
    // 65 steps of 2 pi / 256 are about 1.595, just over pi / 2, so a full turn is taken off and
    // about -4.688 is left.
    EXPECT_FLOAT_EQ(d.wind.elevation, 65 * 0.024543693f - 6.2831855f);  // above pi/2: wrapped
    EXPECT_FLOAT_EQ(d.wind.gust, 0.5f);
    // Speed is a 256th of 1000: 255 / 256 x 1000 = 996.09375.
    EXPECT_FLOAT_EQ(d.wind.speed, 996.09375f);

    ASSERT_EQ(s->environments.Count(), 1u);
    const EnvSetting* e = s->environments[0];
    const EnvParams& t = e->params;
    // The indexes are 1, 0, 1, 0, 1, 0, 1, 0 in the order clouds, posts, fogs, lights, names,
    // skies, waters, winds. The bits that are set belong to the nonzero ones.
    EXPECT_EQ(t.groups, ENV_GROUP_CLOUD | ENV_GROUP_FOG | ENV_GROUP_NAME | ENV_GROUP_WATER);
    EXPECT_EQ(e->index, 0);
    EXPECT_EQ(e->tag, nullptr);
    EXPECT_TRUE(e->outline.Count() == 0);
    EXPECT_FLOAT_EQ(t.centreX, -300.0f);
    EXPECT_FLOAT_EQ(t.centreY, 400.0f);
    // The radii are kept squared: 100 becomes 10000 and 250 becomes 62500.
    EXPECT_FLOAT_EQ(t.innerRadiusSq, 10000.0f);
    EXPECT_FLOAT_EQ(t.outerRadiusSq, 62500.0f);
    // Every group is decoded, from the record its index names; the sun
    // elevation stays the default's.
    EXPECT_EQ(t.cloud.texture, d.cloud.texture);  // one interned copy
    // Index 0 leaves the group bit clear, yet record 0 is still decoded. Here that is the empty
    // record, whose bloom is 0.
    EXPECT_FLOAT_EQ(t.post.bloom, 0.0f);
    EXPECT_FLOAT_EQ(t.fog.start, 5000.0f);
    EXPECT_FLOAT_EQ(t.light.sunIntensity, 0.0f);
    EXPECT_EQ(t.name, d.name);
    EXPECT_FLOAT_EQ(t.sky.domeScale, 1 / 256.0f);
    EXPECT_EQ(t.sky.sunTexture, nullptr);
    EXPECT_EQ(t.water.kind, 3u);
    // Record 0 stores 64, and 64 / 256 of a turn is pi / 2. The wrap applies above that limit, not
    // at it.
    EXPECT_FLOAT_EQ(t.wind.elevation, 1.5707964f);  // exactly pi/2 stays
    EXPECT_FLOAT_EQ(t.sunElevation, d.sunElevation);
    EnvDataFree(s);
}

// The default uses the second sky record, so its dome scale and sun size come out right just when
// the reader steps over the first record by the correct size. The haze offset is read for the
// version word 65552 and is 0 for 16.
TEST_F(EnvDataFixture, SkyRecordSizeFollowsTheVersionWord) {
    const EnvBlob* b[] = {&Fixture("sky16"), &Fixture("sky15")};
    const float hazeOffsets[] = {0.78125f, 0.0f};
    for (u32 i = 0; i < 2; ++i) {
        EnvState* s = b[i]->Import();
        ASSERT_TRUE(s) << i;
        EXPECT_FLOAT_EQ(s->defaultEnv.params.sky.domeScale, 0.5f) << i;
        EXPECT_FLOAT_EQ(s->defaultEnv.params.sky.sunSize, 0.25f) << i;
        EXPECT_FLOAT_EQ(s->defaultEnv.params.sky.hazeOffset, hazeOffsets[i]) << i;
        EnvDataFree(s);
    }
}

// Three imports in turn: tags on plain circles, outlines that replace a circle, and a file with
// neither. Each state is freed before the pointer is used for the next one.
TEST_F(EnvDataFixture, TagsPlacesAndOutlines) {
    EnvState* s = Fixture("tags").Import();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->environments.Count(), 1u);
    EnvSetting* e = s->environments[0];
    EXPECT_EQ(e->params.groups, 0u);
    EXPECT_EQ(e->outline.Count(), 0u);
    EXPECT_FLOAT_EQ(e->params.centreX, 30.0f);
    EXPECT_FLOAT_EQ(e->params.outerRadiusSq, 16.0f);
    EnvTag* t21 = EnvTagFind(s, 21);
    EnvTag* t22 = EnvTagFind(s, 22);
    ASSERT_TRUE(t21 && t22);
    EXPECT_EQ(t21->environment, 0);
    EXPECT_EQ(t21->hidden, 0u);
    // Tag 22 names no environment, which resolves to -1, the same index the default environment
    // carries.
    EXPECT_EQ(t22->environment, -1);
    EXPECT_EQ(t22->hidden, 1u);
    // Tag 23 has flags 3 and hidden is still 1, so hidden holds the lowest bit and not the whole
    // flag word.
    EXPECT_EQ(EnvTagFind(s, 23)->hidden, 1u);
    EXPECT_EQ(e->tag, EnvTagFind(s, 23));  // the last tag naming it
    EXPECT_EQ(s->defaultEnv.tag, t22);
    EXPECT_EQ(EnvTagFind(s, 24), nullptr);
    EnvDataFree(s);

    s = Fixture("outlines").Import();
    ASSERT_TRUE(s);
    const EnvSetting* circle = s->environments[0];
    const EnvSetting* shaped = s->environments[1];
    // An outline without points leaves the environment the circle that its own centre and radius
    // describe.
    EXPECT_EQ(circle->outline.Count(), 0u);
    EXPECT_FLOAT_EQ(circle->params.centreX, 30.0f);
    EXPECT_FLOAT_EQ(circle->params.outerRadiusSq, 16.0f);
    // The two outlines of this environment are joined in file order, 2 + 2 points, so element 2 is
    // the first point of the second one, (8, 6).
    ASSERT_EQ(shaped->outline.Count(), 4u);
    EXPECT_FLOAT_EQ(shaped->outline[2].x, 8.0f);
    EXPECT_FLOAT_EQ(shaped->outline[2].y, 6.0f);
    // The outline overrides the stored centre of (-100, 100). The points span 0 to 8 by 0 to 6, so
    // the middle is (4, 3), and the squared distance to a corner is 16 + 9 = 25.
    EXPECT_FLOAT_EQ(shaped->params.centreX, 4.0f);
    EXPECT_FLOAT_EQ(shaped->params.centreY, 3.0f);
    EXPECT_FLOAT_EQ(shaped->params.outerRadiusSq, 25.0f);
    EnvDataFree(s);

    // This file has a water record of kind 9 that no index names, and it loads. The kind is a
    // fault when the default or a tagged environment uses the record, as two entries of Faults()
    // show.
    s = Fixture("untagged").Import();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->environments.Count(), 0u);
    EXPECT_TRUE(s->tags.IsEmpty());
    EnvDataFree(s);
}

TEST_F(EnvDataFixture, NamesAreInternedWithoutRegardToCapitalsAndFreedWithTheLastReference) {
    const char16_t* a = EnvNameTake(u"Sky.dds");
    EXPECT_EQ(EnvNameTake(u"sKY.DDS"), a);
    // Taking a name by its own interned pointer returns that pointer and still adds a reference.
    // Three references to a are now held.
    EXPECT_EQ(EnvNameTake(a), a);
    // Only A-Z fold: e-acute and E-acute stay apart.
    const char16_t* e = EnvNameTake(u"Sky.dd\u00e9");
    const char16_t* capital = EnvNameTake(u"sky.dd\u00c9");
    EXPECT_NE(e, a);
    EXPECT_NE(capital, e);
    EXPECT_EQ(EnvNameTake(u"SKY.DD\u00c9"), capital);
    EXPECT_EQ(EnvNameCount(), 3u);
    EXPECT_EQ(std::u16string(a), u"Sky.dds");  // the first spelling is kept
    // At this point a has three references, capital two and e one. These four releases leave one
    // each for a and capital, so two entries remain.
    EnvNameRelease(a);
    EnvNameRelease(a);
    EnvNameRelease(e);
    EnvNameRelease(capital);
    EXPECT_EQ(EnvNameCount(), 2u);
    EnvNameRelease(a);
    EnvNameRelease(capital);
    EXPECT_EQ(EnvNameCount(), 0u);
    EnvNameRelease(nullptr);

    // Through the import: one entry for two spellings, none for 0xFFFF, and
    // alive while any state holds it.
    const EnvBlob& b = Fixture("interned");
    EnvState* s1 = b.Import();
    // A second state from the same file shares the interned names with the first, which lets the
    // frees below show the counting between states.
    EnvState* s2 = b.Import();
    ASSERT_TRUE(s1 && s2);
    const EnvParams& p = s1->defaultEnv.params;
    EXPECT_EQ(p.cloud.texture, p.sky.textures[0]);
    EXPECT_EQ(p.sky.textures[0], p.sky.textures[2]);
    EXPECT_EQ(p.sky.textures[1], nullptr);
    EXPECT_EQ(p.name, nullptr);
    EXPECT_EQ(p.cloud.texture, s2->defaultEnv.params.cloud.texture);
    // The file lists three names. The two spellings of the sky name share one entry, and the name
    // that no record refers to isn't interned.
    EXPECT_EQ(EnvNameCount(), 1u);
    EnvDataFree(s1);
    EXPECT_EQ(EnvNameCount(), 1u);
    // The text is read again after the first state is gone, so a name freed too early would show
    // here and not just in the count.
    EXPECT_EQ(std::u16string(s2->defaultEnv.params.cloud.texture), u"Sky.dds");
    EnvDataFree(s2);
}

TEST_F(EnvDataFixture, FaultsOfTheDataFailTheImport) {
    for (const Fault& f : Faults()) {
        // A fresh capture for each fault, so that a line logged by an earlier one can't satisfy
        // this one.
        maptest::LogCapture log;
        const EnvBlob& b = Fixture(f.what);
        // An import of no data returns null too, so a file that was never built would otherwise
        // pass as a refused one.
        ASSERT_FALSE(b.data.empty()) << f.what;
        EXPECT_EQ(b.Import(), nullptr) << f.what;
        if (f.logged) {
            bool found = false;
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test.
            for (const std::u16string& line : log.lines())
                found |= line.rfind(f.logged, 0) == 0;
            EXPECT_TRUE(found) << f.what;
        }
        // A refused import must give back the names it took before it met the fault. Checked
        // inside the loop so that the message names the guilty case.
        EXPECT_EQ(EnvNameCount(), 0u) << f.what;
    }

    // Every cut of a full file fails, wherever it falls.
    const EnvBlob& full = Fixture("full");
    // Runs over all proper prefixes, from 0 bytes to one short of the whole file.
    for (u32 n = 0; n < full.data.size(); ++n) {
        const std::vector<u8> cut(full.data.begin(), full.data.begin() + n);  // exact size, for ASan
        EXPECT_EQ(EnvDataImport(n, cut.data(), full.Names()), nullptr) << n;
    }
    EXPECT_EQ(EnvNameCount(), 0u);
    // The uncut file loads, which shows that the failures above come from the cuts and not from
    // the file itself.
    EnvState* s = full.Import();
    ASSERT_TRUE(s);
    EnvDataFree(s);
    EXPECT_EQ(EnvDataImport(0, nullptr, nullptr), nullptr);
}

}  // namespace

}  // namespace envdatatest
