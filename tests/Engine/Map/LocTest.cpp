/*
 * Checks that location data is expanded, imported and destroyed correctly. JSON entries go through
 * maptest::Encode, which returns one byte buffer per entry. Level 1 buffers feed LocBloat, whose
 * output must match the level 2 buffer of the same fields, and level 2 buffers feed LocImport,
 * which yields two record lists or null. Each imported object is released with LocDestroy before
 * its pointer is reused.
 */
#include "Engine/Map/Loc.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "tests/Engine/Map/MapTestKit.h"

namespace {

using maptest::Bytes;

// The fields text is spliced in unescaped, so it must already be a valid JSON object.
std::string Entry(const std::string& fields, u32 level) {
    return R"({"component": "Locations", "level": )" + std::to_string(level) + R"(, "fields": )" + fields + "}";
}

TEST(Locations, HeaderAndEndImportAsTwoEmptyLists) {
    const Bytes data = maptest::Encode({Entry("{}", 2)})[0];
    // 13 bytes are the 8-byte header plus a 5-byte end section: one tag byte and a four-byte size.
    ASSERT_EQ(data.size(), 13u);
    MapLocations* loc = LocImport(u32(data.size()), data.data());
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->lists[0].Count(), 0u);
    EXPECT_EQ(loc->lists[1].Count(), 0u);
    LocDestroy(loc);
    loc = LocCreate();
    EXPECT_EQ(loc->lists[1].Chunk(), 16u);
    LocDestroy(loc);
    // The death test runs the call in a child process, so the abort does not end this run; the
    // empty pattern accepts any error output.
    EXPECT_DEATH(LocDestroy(nullptr), "");
}

TEST(Locations, BloatExpandsPackedRecordsAsTheBuilderDoes) {
    const std::string example = R"({"sections": [[0, [[1.5, -2.25, 64, 65535]]]]})";
    const std::string several =
        R"({"sections": [[1, [[3072, 0, 255, 1], [0, 0, 0, 0]]], [0, []], [0, [[-7, 8, 128, 32768]]]]})";
    const std::vector<Bytes> enc = maptest::Encode(
        {Entry(example, 1), Entry(example, 2), Entry(several, 1), Entry(several, 2)});
    // Level 1 sits at even indexes with its level 2 twin right after, hence the step of two.
    for (u32 i = 0; i < 4; i += 2) {
        SCOPED_TRACE(i);
        TArray<u8> out;
        out.Push(0x55);  // appended after what is there
        ASSERT_TRUE(LocBloat(u32(enc[i].size()), enc[i].data(), &out));
        EXPECT_EQ(out[0], 0x55);
        EXPECT_EQ(Bytes(out.begin() + 1, out.end()), enc[i + 1]);
    }
    // The example's layout: header, {0, size 18, count 1, record}, {255, size 0}.
    const Bytes& b = enc[1];
    ASSERT_EQ(b.size(), 8u + 5 + 18 + 5);
    // Tag 00, then size 18 as little-endian 12000000, then count 1 as 0100. The size covers the
    // two count bytes and one 16-byte record.
    EXPECT_EQ(maptest::Hex(b.data() + 8, 7), "00120000000100");
    EXPECT_EQ(maptest::Hex(b.data() + 31, 5), "ff00000000");

    MapLocations* loc = LocImport(u32(b.size()), b.data());
    ASSERT_NE(loc, nullptr);
    ASSERT_EQ(loc->lists[0].Count(), 1u);
    EXPECT_EQ(loc->lists[1].Count(), 0u);
    const LocRecord& r = loc->lists[0][0];
    EXPECT_EQ(r.x, 1.5f);
    EXPECT_EQ(r.y, -2.25f);
    // The raw 65535 is scaled by 65535/65536, giving about 65534.00002, which rounds to 65534 as a
    // float.
    EXPECT_EQ(r.value, 65534.0f);
    // Raw 64 becomes a quarter turn, which fits 256 steps to a full circle.
    EXPECT_EQ(r.heading, std::numbers::pi_v<float> / 2);
    LocDestroy(loc);

    // Sections of one list add up; the capacity is trimmed to the records.
    loc = LocImport(u32(enc[3].size()), enc[3].data());
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->lists[0].Count(), 1u);
    EXPECT_EQ(loc->lists[0].Capacity(), 1u);
    ASSERT_EQ(loc->lists[1].Count(), 2u);
    EXPECT_EQ(loc->lists[1][0].x, 3072.0f);
    EXPECT_EQ(loc->lists[0][0].value, 32768.0f * (65535.0f / 65536.0f));
    LocDestroy(loc);
}

TEST(Locations, BrokenDataFailsImportAndBloat) {
    struct Case {
        const char* what;
        std::string fields;
        u32 level;
        int cut;  // bytes cut from the end
    };
    const Case cases[] = {
        {"no end section", R"({"sections": [[0, []]], "end": false})", 0, 0},
        {"another magic", R"({"magic": 1})", 0, 0},
        {"a non-zero second word", R"({"zero": 1})", 0, 0},
        {"tag 2", R"({"sections": [[2, []]]})", 0, 0},
        {"a short record", R"({"sections": [[0, [[1, 2, 3, 4]]]], "end": false})", 0, 1},
        {"a short count", R"({"sections": [[1, []]], "end": false})", 0, 1},
        {"a header alone", R"({"end": false})", 0, 0},
        {"a short header", R"({"end": false})", 0, 1},
    };
    std::vector<std::string> entries;
    for (const Case& c : cases) {
        entries.push_back(Entry(c.fields, 1));
        entries.push_back(Entry(c.fields, 2));
    }
    entries.push_back(Entry("{}", 2));
    entries.push_back(Entry(R"({"sections": [[0, [[1, 2, 3, 4]]]], "end": false})", 2));
    const std::vector<Bytes> enc = maptest::Encode(entries);
    ASSERT_EQ(enc.size(), entries.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // c must be a reference into cases for this subtraction to give its index; case k owns
        // entries 2k and 2k + 1.
        const size_t i = size_t(&c - cases) * 2;
        const Bytes stripped(enc[i].begin(), enc[i].end() - c.cut);
        const Bytes bloated(enc[i + 1].begin(), enc[i + 1].end() - c.cut);
        TArray<u8> out;
        EXPECT_FALSE(LocBloat(u32(stripped.size()), stripped.data(), &out));
        EXPECT_EQ(LocImport(u32(bloated.size()), bloated.data()), nullptr);
    }
    // A sized end section whose size runs past the data.
    Bytes end = enc[enc.size() - 2];
    // Byte 8 is the end tag, so byte 9 is the low byte of its size: it now claims one byte where
    // none follows.
    end[9] = 1;
    EXPECT_EQ(LocImport(u32(end.size()), end.data()), nullptr);
    // A count beyond the records present.
    Bytes big = enc.back();
    // Offset 13 is the 8-byte header plus the 5-byte tag and size, so it holds the count's low
    // byte.
    big[13] = 2;  // count 2, one record present
    EXPECT_EQ(LocImport(u32(big.size()), big.data()), nullptr);
    TArray<u8> out;
    EXPECT_FALSE(LocBloat(0, nullptr, &out));
}

}  // namespace
