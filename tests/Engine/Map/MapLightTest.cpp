// The Light and VisData components: decoding, the lights they make, the
// profile coding against the builder's, and broken data rejected at import.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapVis.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

using namespace maptest;

std::string VisBuilder() {
    return std::string(TL_MAP_NUMPY_PYTHON) + " '" + TL_TEST_SOURCE_DIR + "/tools/map/vis_build.py'";
}

// Wraps one component into a single-entry request and takes the first reply. `fields` must already
// be JSON text, since it goes in unescaped.
Bytes EncodeOne(const std::string& component, const std::string& fields) {
    return Encode({"{\"component\": \"" + component + "\", \"fields\": " + fields + "}"})[0];
}

// A VisData import stores its bias in the shared visibility state, where later tests would see it.
// The destructor puts the default back even when a failed ASSERT leaves the test early.
struct BiasRestore {
    ~BiasRestore() { MapVisInvalidate(); }
};

TEST(MapLightTest, RecordsBecomePointLights) {
    // The expected intensities follow (stored - 128) * 30 / 128: 128 gives 0, 0 gives -30 and 255
    // gives 127 * 30 / 128 = 29.765625. The third light names no near or far and is expected with
    // 0 and 1000.
    const Bytes data = EncodeOne("Light", R"({"lights": [
        {"pos": [100, -200, -300], "near": 50, "far": 900, "colour": [10, 20, 255], "intensity": 128},
        {"pos": [-7, 8, 9], "near": 0, "far": 1, "colour": [255, 255, 255], "intensity": 0},
        {"pos": [0, 0, 0], "colour": [255, 0, 0], "intensity": 255}]})");
    MapLight* set = MapLightCreate();
    ASSERT_TRUE(MapLightImport(set, u32(data.size()), data.data()));
    ASSERT_EQ(set->lights.Count(), 3u);
    ASSERT_EQ(set->defs.Count(), 3u);
    const struct {
        float intensity;
        float position[3];
        float rangeNear, rangeFar;
        u32 color;
    } want[] = {{0.0f, {100, -200, -300}, 50, 900, 0xFF140A},
                {-30.0f, {-7, 8, 9}, 0, 1, 0xFFFFFF},
                {29.765625f, {0, 0, 0}, 0, 1000, 0x0000FF}};
    for (u32 i = 0; i < 3; ++i) {
        const MapLightDef& d = set->defs[i];
        EXPECT_EQ(d.intensity, want[i].intensity) << i;
        EXPECT_EQ(d.color, want[i].color) << i;
        const GrLight* l = GrLightFromHandle(set->lights[i]);
        EXPECT_EQ(l->kind, GR_LIGHT_POINT);
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(l->vector[k], want[i].position[k]) << i;
            // Red is the low byte: 10, 20, 255 packs to 0xFF140A. The light's own colour is
            // channel * intensity / 255 and may be negative, -30 in each channel of the second
            // light.
            const float byte = float((want[i].color >> (8 * k)) & 0xFF);
            EXPECT_NEAR(l->color[k], byte * want[i].intensity / 255.0f, 1e-4f) << i << " channel " << k;
        }
        EXPECT_EQ(l->rangeNear, want[i].rangeNear);
        EXPECT_EQ(l->rangeFar, want[i].rangeFar);
    }
    MapLightDestroy(set);
}

// A refused import must leave both arrays empty, also when the data holds good records before the
// fault, as with a count of 3 over two lights.
TEST(MapLightTest, WrongDataLeavesTheSetAsCreated) {
    const std::vector<std::string> cases = {
        R"({"magic": 1, "lights": [{}]})",       R"({"version": 1, "lights": [{}]})",
        R"({"lights": [{}, {}], "cut": 1})",     R"({"count": 3, "lights": [{}, {}]})",
        R"({"lights": [], "cut": 1})",
    };
    std::vector<std::string> entries;
    for (const std::string& c : cases)
        entries.push_back("{\"component\": \"Light\", \"fields\": " + c + "}");
    const std::vector<Bytes> data = Encode(entries);
    for (size_t i = 0; i < cases.size(); ++i) {
        MapLight* set = MapLightCreate();
        EXPECT_FALSE(MapLightImport(set, u32(data[i].size()), data[i].data())) << cases[i];
        EXPECT_EQ(set->lights.Count(), 0u) << cases[i];
        EXPECT_EQ(set->defs.Count(), 0u) << cases[i];
        MapLightDestroy(set);
    }
    MapLight* set = MapLightCreate();
    EXPECT_FALSE(MapLightImport(set, 0, nullptr));
    MapLightDestroy(set);
}

// One block of a 2 x 2 block map.
const MapRect kRect = {0, 0, 6144, 6144};

std::vector<MapVisDataEntry> Entries(float top) {
    std::vector<MapVisDataEntry> e(MAP_VISDATA_ENTRIES);
    // `other` gets a different pattern in each entry, so a query that writes it or mixes up
    // entries shows.
    for (u32 i = 0; i < MAP_VISDATA_ENTRIES; ++i)
        e[i] = {top, 0xA5000000u + i};
    return e;
}

// Two equal bytes are followed by a count of further repeats, and the runs must add up to 256
// entries. 05 05 03 is five fives, worth 5 * 2.0 + 1.0 = 11, and 00 00 f9 is 2 + 249 = 251 zeros.
// A zero leaves its entry alone: read as a value it would give 1.0 here and lower the 100.
TEST(MapVisDataTest, ProfilesLowerTheTopsTheyCover) {
    BiasRestore restore;
    // Raw profiles end with a run of zeros that fills the rest.
    const Bytes data = EncodeOne("VisData", R"({"width": 2, "height": 2, "bias": 300, "blocks": {
        "0,0": {"base": 1.0, "scale": 2.0, "raw": "0505030000f9"},
        "1,0": {"base": 0.0, "scale": 1.0, "raw": "00000a0909020000ee"},
        "0,1": {"base": -500.0, "scale": 1.0, "raw": "c8c8fe"}}})");
    MapVisData* set = MapVisDataImport(kRect, u32(data.size()), data.data());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(MapVisGetState()->bias, 300.0f);
    // Block 1,0 starts with 00 00 0a, twelve zeros, so 09 09 02 covers entries 12 to 15. Block 0,1
    // is c8 c8 fe: 256 entries of 200 - 500 = -300.
    const struct {
        i32 cx, cy;
        float top;
        std::vector<u32> lowered;  // entries that take the value; {~0u}: all
        float value;
    } cases[] = {
        {0, 0, 100.0f, {0, 1, 2, 3, 4}, 11.0f},            // 5, 5, 3: five entries
        {1, 0, 100.0f, {12, 13, 14, 15}, 9.0f},           // 0, 0, 10 skips twelve
        {1, 0, 5.0f, {}, 0.0f},                            // a value above the top is not taken
        {0, 1, 100.0f, {~0u}, -300.0f},                    // a run up to the last entry
        {1, 1, 100.0f, {}, 0.0f},                          // no profile
        {2, 0, 100.0f, {}, 0.0f},                          // outside the blocks
        {0, -1, 100.0f, {}, 0.0f},
    };
    for (const auto& c : cases) {
        std::vector<MapVisDataEntry> e = Entries(c.top);
        MapVisDataQuery(set, c.cx, c.cy, e.data());
        for (u32 i = 0; i < MAP_VISDATA_ENTRIES; ++i) {
            bool low = false;
            for (u32 k : c.lowered)
                low |= k == i || k == ~0u;
            EXPECT_EQ(e[i].top, low ? c.value : c.top) << c.cx << "," << c.cy << " entry " << i;
            EXPECT_EQ(e[i].other, 0xA5000000u + i);
        }
    }
    MapVisDataDestroy(set);
}

// The builder's coding of random profiles, decoded here and by the builder.
TEST(MapVisDataTest, DecodingMatchesTheBuildersDecoder) {
    BiasRestore restore;
    std::mt19937 rng(164);
    std::string blocks;
    std::vector<std::vector<u32>> values(4);
    for (u32 b = 0; b < 4; ++b) {
        while (values[b].size() < MAP_VISDATA_ENTRIES) {
            // Two draws in three come from 0 to 3, which makes zeros and equal neighbours
            // frequent. Run lengths grow with the block: 1 or 2 in block 0, up to 3 * 90 + 2 = 272
            // in block 3, where the size check cuts them at the last entry.
            const u32 v = rng() % 3 ? rng() % 4 : rng() % 256;
            for (u32 n = 1 + rng() % (b * 90 + 2); n && values[b].size() < MAP_VISDATA_ENTRIES; --n)
                values[b].push_back(v);
        }
        std::string list;
        for (u32 v : values[b])
            list += (list.empty() ? "" : ",") + std::to_string(v);
        blocks += (b ? "," : "") + std::string("\"") + std::to_string(b % 2) + "," + std::to_string(b / 2) +
                  "\": {\"base\": -" + std::to_string(b * 37) + ".25, \"scale\": 1.5, \"values\": [" + list + "]}";
    }
    const Bytes data = EncodeOne("VisData", "{\"width\": 2, \"height\": 2, \"blocks\": {" + blocks + "}}");
    MapVisData* set = MapVisDataImport(kRect, u32(data.size()), data.data());
    ASSERT_NE(set, nullptr);
    std::string command = VisBuilder() + " decode";
    MapVisDataProfileHead heads[4];
    // The body opens with one u32 offset per block, row by row, counted from the start of the
    // body. A profile is base and scale, 8 bytes, then the coded values.
    for (u32 b = 0; b < 4; ++b) {
        u32 offset;
        std::memcpy(&offset, set->body.Ptr() + 4 * b, 4);
        std::memcpy(&heads[b], set->body.Ptr() + offset, sizeof heads[b]);
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, " %.9g %.9g ", double(heads[b].base), double(heads[b].scale));
        // The hex runs to the end of the body, past this profile's own end, because the head gives
        // no length. The decoder has to stop by itself after 256 entries.
        command += numbers + Hex(set->body.Ptr() + offset + 8, set->body.Count() - offset - 8);
    }
    std::istringstream reply(maptest::Run(command));
    for (u32 b = 0; b < 4; ++b) {
        const MapVisDataProfileHead& head = heads[b];
        // A top of 1e30 lies above every decoded value, so each entry with a value is lowered and
        // an untouched one is easy to tell.
        std::vector<MapVisDataEntry> e = Entries(1e30f);
        MapVisDataQuery(set, i32(b % 2), i32(b / 2), e.data());
        std::string text;
        std::getline(reply, text);
        std::vector<std::string> want;
        std::stringstream items(text.substr(1, text.size() - 2));
        for (std::string item; std::getline(items, item, ',');)
            want.push_back(item.substr(item.find_first_not_of(' ')));
        ASSERT_EQ(want.size(), MAP_VISDATA_ENTRIES) << text;
        for (u32 i = 0; i < MAP_VISDATA_ENTRIES; ++i) {
            if (want[i] == "null") {
                EXPECT_EQ(e[i].top, 1e30f) << b << " entry " << i;
            } else {
                EXPECT_EQ(e[i].top, std::stof(want[i])) << b << " entry " << i;
            }
            // This check does not rest on the builder's decoder: a drawn 2 in block 1 must give 2
            // * 1.5 - 37.25 = -34.25. Zeros are left out because they carry no value.
            if (values[b][i]) {
                EXPECT_EQ(e[i].top, float(values[b][i]) * head.scale + head.base) << b << " entry " << i;
            }
        }
    }
    MapVisDataDestroy(set);
}

// The profiles are decoded on camera moves: a broken one must not get that
// far. The import drops the data with a log line and keeps the bias.
TEST(MapVisDataTest, BrokenDataIsDroppedAtImport) {
    BiasRestore restore;
    // The raw cases by their sums: 00 00 ff is 2 + 255 = 257 entries, one too many; 00 00 f0 is
    // 242, too few; 00 00 fc is 254, and the pair 07 07 reaches 256 but still needs its count
    // byte. With body_size 10, the four offsets alone would take 16 bytes.
    const std::vector<std::string> cases = {
        R"({"offsets": {"0": 9}, "blocks": {}})",                          // offset past the body
        R"({"offsets": {"0": 4294967294}, "blocks": {}})",                 // offset near the top of 32 bits
        R"({"blocks": {"0,0": {"raw": "0000ff0000"}}})",                   // a run past entry 256
        R"({"blocks": {"0,0": {"raw": "0000f0"}}})",                       // ends before entry 256
        R"({"blocks": {"0,0": {"raw": "00"}}})",                           // the body ends mid-profile
        R"({"blocks": {"0,0": {"raw": "0000fc0707"}}})",                   // the last run's count missing
        R"({"blocks": {"0,0": {"raw": "0000fe"}}, "body_size": 10})",      // a body smaller than its table
        R"({"blocks": {}, "body_size": 99})",                              // body past the data
        R"({"blocks": {}, "magic": 7})",
        R"({"blocks": {}, "version": 1})",
        R"({"blocks": {}, "cut": 1})",
    };
    std::vector<std::string> entries;
    for (const std::string& c : cases) {
        // The case loses its opening brace here so that its fields continue the shared object.
        // Bias 999 would show up below if a refused import stored it.
        const std::string fields = R"({"width": 2, "height": 2, "bias": 999, )" + c.substr(1);
        entries.push_back("{\"component\": \"VisData\", \"fields\": " + fields + "}");
    }
    const std::vector<Bytes> data = Encode(entries);
    for (size_t i = 0; i < cases.size(); ++i) {
        // The default bias is set anew, so the check below does not depend on the case before.
        MapVisInvalidate();
        LogCapture log;
        EXPECT_EQ(MapVisDataImport(kRect, u32(data[i].size()), data[i].data()), nullptr) << cases[i];
        EXPECT_EQ(log.lines().size(), 1u) << cases[i];
        EXPECT_EQ(MapVisGetState()->bias, MAP_VIS_DEFAULT_BIAS) << cases[i];
    }
    // A map whose blocks the table does not cover.
    const Bytes small = EncodeOne("VisData", R"({"width": 1, "height": 1, "blocks": {}})");
    EXPECT_EQ(MapVisDataImport(kRect, u32(small.size()), small.data()), nullptr);
    const MapRect flat = {0, 0, 0, 3072};
    EXPECT_EQ(MapVisDataImport(flat, u32(small.size()), small.data()), nullptr);
    EXPECT_EQ(MapVisDataImport(kRect, 0, nullptr), nullptr);
}

}  // namespace
