/*
 * Checks the two steps that turn a stored terrain component into a terrain: TrnBloat converts the
 * packed form to the sized form, and TrnImport builds the terrain from the sized form. The
 * components come from the Python builder, which also supplies the expected sized bytes, heights,
 * types, cell bits and light. Intact components must match these exactly; broken ones must be
 * refused, with the output bytes and the progress ranges left as they were. Further tests cover
 * texture names, the masking of type values and the reordering between tiles and rows.
 */
#include "Engine/Terrain/TrnDataBloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Terrain/TrnCodecShadow.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnDataImport.h"
#include "tests/Engine/Terrain/TrnComponentKit.h"

namespace {

// The listener gets no user pointer, so the lines live in a static that all instances share. Keep
// only one instance alive at a time: a second one would clear the first one's lines.
struct LogLines {
    static std::vector<std::u16string>& Lines() {
        static std::vector<std::u16string> lines;
        return lines;
    }
    static void Listen(u32, const char16_t* text) { Lines().push_back(text); }
    LogLines() {
        Lines().clear();
        LogAddListener(Listen);
    }
    ~LogLines() { LogRemoveListener(Listen); }
    bool Has(const std::u16string& part) const {
        for (const std::u16string& l : Lines())
            if (l.find(part) != std::u16string::npos)
                return true;
        return false;
    }
};

// The chunks {tag, body} of a sized component after its 8-byte start.
std::vector<std::pair<u32, TrnBytes>> SizedChunks(const TrnBytes& sized) {
    // A chunk is a tag byte, a 4-byte size and the body, so the next one starts 5 + size bytes on.
    // Only the 5 leading bytes are checked against the end; the component must hold its bodies in
    // full.
    std::vector<std::pair<u32, TrnBytes>> out;
    for (size_t p = 8; p + 5 <= sized.size();) {
        u32 size;
        std::memcpy(&size, &sized[p + 1], 4);
        out.push_back({sized[p], TrnBytes(sized.begin() + p + 5, sized.begin() + p + 5 + size)});
        p += 5 + size;
    }
    return out;
}

// Without a progress record from the caller, a local one serves for the length of the call. The
// default names are a lone zero, which is an empty list.
TrnTerrain* Import(const TrnTestBounds& bounds, const TrnBytes& sized, u32 flags = 0,
                   const char16_t* names = u"", TrnTestProgress* progress = nullptr) {
    TrnTestProgress own;
    return TrnImport(bounds.b, flags, sized.data(), u32(sized.size()), names, progress ? &progress->p : &own.p);
}

// Copies the bytes because the floats may lie at unaligned offsets, such as 18 and 22 in the
// header.
float FloatAt(const TrnBytes& b, size_t offset) {
    float f;
    std::memcpy(&f, &b[offset], 4);
    return f;
}

// The bounds are made from cellsX and cellsY and the component from desc, so the two must name the
// same grid.
struct Good {
    const char* name;
    u32 cellsX, cellsY;
    const char* desc;
};

const Good kGood[] = {
    // An overlay, three types, shadow records.
    {"smooth", 64, 32, R"({"cells": [64, 32], "overlay": [1.5, 20.0, 0.25, 0.75], "view": 9})"},
    // Empty type tables, no overlay: the defaults stay.
    {"noisy", 32, 64, R"({"cells": [32, 64], "ground": "noisy", "typeBytes": [], "typeValues": [], "seed": 4})"},
    // No shadow records; levels of 0 import as 0.01; the sun straight above.
    {"cliffs", 96, 64,
     R"({"cells": [96, 64], "ground": "cliffs", "shadows": false, "ambient": 0, "diffuse": 0,
         "elevation": 254, "typeBytes": [9, 100, 127, 0], "typeValues": [127, 64, 0, 77]})"},
    // Slopes away from and towards the sun; view distance 0 gives radius 3.
    {"away", 64, 64, R"({"cells": [64, 64], "ground": "slope-x", "slope": 150.0, "view": 0})"},
    {"facing", 32, 32, R"({"cells": [32, 32], "ground": "slope-x", "slope": -114.5, "view": 63})"},
};

// Two tests ask for this same string, so the second gets the components from the cache in
// TrnBuildComponents. The size check puts a comma before every entry but the first, when json
// holds only the brace.
std::string GoodDescs() {
    std::string json = "{";
    for (const Good& g : kGood)
        json += std::string(json.size() > 1 ? ", " : "") + "\"" + g.name + "\": " + g.desc;
    return json + "}";
}

TEST(TrnData, BuilderComponentsBloatAndImport) {
    const auto built = TrnBuildComponents(GoodDescs());
    for (const Good& g : kGood) {
        SCOPED_TRACE(g.name);
        const TrnComponentFiles& c = built.at(g.name);
        const TrnTestBounds bounds(g.cellsX, g.cellsY);

        // The conversion appends exactly the builder's sized form (light
        // bytes from the numpy computation).
        TrnTestProgress progress;
        TArray<u8> out;
        // A byte already in the output shows that the conversion appends instead of starting over.
        out.Push('x');
        ASSERT_TRUE(TrnBloat(bounds.b, c.packed.data(), u32(c.packed.size()), &progress.p, &out));
        ASSERT_EQ(out.Count(), c.sized.size() + 1);
        EXPECT_EQ(out[0], 'x');
        EXPECT_EQ(std::memcmp(out.Ptr() + 1, c.sized.data(), c.sized.size()), 0);
        EXPECT_EQ(progress.reported.size(), 11u);
        // Ranges pushed during the conversion must be popped again, leaving the one the record
        // started with.
        EXPECT_EQ(progress.p.ranges.Count(), 1u);

        // The import fills the grids with what the builder described.
        TrnTestProgress importProgress;
        TrnTerrain* t = Import(bounds, c.sized, TRN_CREATE_OPTIONAL_MODE, u"", &importProgress);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(importProgress.reported.size(), 11u);
        EXPECT_EQ(importProgress.p.ranges.Count(), 1u);
        const TrnMap& m = t->map;
        const u32 w = g.cellsX, h = g.cellsY;
        ASSERT_EQ(t->cellsX, w);
        ASSERT_EQ(t->cellsY, h);
        EXPECT_EQ(t->texture.optionalMode, 1);
        for (u32 y = 0; y <= h; ++y)
            for (u32 x = 0; x <= w; ++x) {
                // Column w and row h copy the last ones.
                const size_t k = TrnTileIndex(w, x < w ? x : w - 1, y < h ? y : h - 1);
                ASSERT_EQ(TrnMapHeight(&m, x, y), FloatAt(c.heights, k * 4)) << x << "," << y;
                ASSERT_EQ(*MapIterElem(&m.types, x, y), c.types[k]) << x << "," << y;
                ASSERT_EQ(*MapIterElem(&m.light, x, y), c.light[k]) << x << "," << y;
            }
        // The builder stores cell bits by tile, 32 rows of 8 bytes each, while the map keeps whole
        // rows of w / 4 bytes. With w = 64, byte 9 of row 33 is map byte 33 x 16 + 9 = 537 and
        // lies in tile 3 at 3 x 256 + 1 x 8 + 1 = 777.
        for (u32 y = 0; y < h; ++y)
            for (u32 b = 0; b < w / 4; ++b)
                ASSERT_EQ(m.cellBits.bytes[y * (w / 4) + b],
                          c.cells[((y / 32) * (w / 32) + b / 8) * 256 + (y % 32) * 8 + b % 8])
                    << b << "," << y;
        // Chunk 0 covers 32 x 32 cells but 33 x 33 samples, so its range includes the edge it
        // shares with the next chunk, or the copied edge where there is none.
        float least = INFINITY, greatest = -INFINITY;
        for (u32 y = 0; y <= 32; ++y)
            for (u32 x = 0; x <= 32; ++x) {
                least = std::fmin(least, TrnMapHeight(&m, x, y));
                greatest = std::fmax(greatest, TrnMapHeight(&m, x, y));
            }
        EXPECT_EQ(m.ranges[0].least, least);
        EXPECT_EQ(m.ranges[0].greatest, greatest);

        const auto chunks = SizedChunks(c.sized);
        // These point into the bodies held by chunks, which must stay unchanged while they are
        // used.
        const TrnBytes* tables[2] = {};
        const TrnBytes* shadows = nullptr;
        const TrnBytes* overlay = nullptr;
        for (const auto& [tag, body] : chunks) {
            // The two table tags are consecutive, so the difference serves as the index. An
            // overlay counts only at 17 bytes, one byte and then four floats; with another size
            // the defaults are expected.
            if (tag == TRN_TAG_TYPE_BYTES || tag == TRN_TAG_TYPE_VALUES)
                tables[tag - TRN_TAG_TYPE_BYTES] = &body;
            else if (tag == TRN_TAG_SHADOWS)
                shadows = &body;
            else if (tag == TRN_TAG_OVERLAY && body.size() == 17)
                overlay = &body;
        }
        ASSERT_TRUE(tables[0] && tables[1] && shadows);
        // The first byte of a table is its count and the entries follow it.
        ASSERT_EQ(m.typeBytes.Count(), (*tables[0])[0]);
        for (u32 i = 0; i < m.typeBytes.Count(); ++i)
            EXPECT_EQ(m.typeBytes[i], (*tables[0])[1 + i]);
        ASSERT_EQ(m.typeValues.Count(), (*tables[1])[0]);
        for (u32 i = 0; i < m.typeValues.Count(); ++i)
            EXPECT_EQ(m.typeValues[i], (*tables[1])[1 + i] & 0x7Fu);
        // Writing the imported records out again must give the stored chunk byte for byte, which
        // covers every record at once.
        TArray<u8> written;
        TrnMapShadowWrite(&m.shadows, &written);
        ASSERT_EQ(written.Count(), shadows->size());
        EXPECT_EQ(std::memcmp(written.Ptr(), shadows->data(), written.Count()), 0);
        // Filled with 0xEE so that the check for a clear image proves the decoder wrote every
        // byte, even for a chunk with no record.
        std::vector<u8> image(TRN_SHADOW_IMAGE_BYTES, 0xEE);
        EXPECT_TRUE(TrnMapShadowDecode(&m, t->chunksX - 1, t->chunksY - 1, image.data()));
        if (m.shadows.records[0].size == 0) {  // no records stored: clear images
            EXPECT_EQ(image, std::vector<u8>(TRN_SHADOW_IMAGE_BYTES, 0));
        }

        // Light settings handed over from the header.
        const TrnBytes& head = chunks[0].second;
        const float view = FloatAt(head, 8), elevation = FloatAt(head, 12);
        const float ambient = FloatAt(head, 18), diffuse = FloatAt(head, 22);
        // The shade is a 16-bit value, low byte first, between the elevation at 12 and the ambient
        // level at 18.
        const u16 shade = u16(head[16] | head[17] << 8);
        // The view distance counts in chunks of 32 x 96 = 3072 units: 9 x 3072 gives 9, while 0 is
        // raised to the least radius of 3.
        EXPECT_EQ(t->update.radius, std::max(3u, u32(std::lround(view / 3072))));
        EXPECT_EQ(t->texture.elevation, elevation);
        // The sine and cosine are taken in double and only then cut to float; working in float
        // could differ in the last bit and fail these exact comparisons.
        EXPECT_EQ(t->texture.sun[0], float(std::cos(double(elevation))));
        EXPECT_EQ(t->texture.sun[2], float(std::sin(double(elevation))));
        EXPECT_EQ(t->texture.ambient, std::max(ambient, 0.01f));
        EXPECT_EQ(t->texture.diffuse, std::max(diffuse, 0.01f));
        // The multiplication repeats the shade in both halves of the word: 0x1234 becomes
        // 0x12341234.
        EXPECT_EQ(t->texture.shadeColour, u32(shade) * 0x10001u);
        const float defaults[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        const float* v = defaults;
        float stored[4];
        if (overlay) {
            std::memcpy(stored, overlay->data() + 1, 16);
            v = stored;
        }
        EXPECT_EQ(t->texture.overlayNScale, v[0]);
        EXPECT_EQ(t->texture.overlayHeight, v[1]);
        EXPECT_EQ(t->texture.overlayScale, v[2]);
        EXPECT_EQ(t->texture.overlayStrength, v[3]);
        // The component carries overlay values but no name; a name comes only from the names
        // argument, under its own flag.
        EXPECT_EQ(t->texture.overlayName, nullptr);
        TrnDestroy(t);
    }
}

TEST(TrnData, ThePartsExamplesOfTheConvertedHeader) {
    const auto built = TrnBuildComponents(GoodDescs());
    struct Case {
        const char* name;
        float view, ambient, diffuse;
        // Compared as bits, so the conversion from code to angle has to be exact. A code c stands
        // for c / 254 of 90 degrees.
        u32 elevationBits;
    } cases[] = {
        {"smooth", 9 * 3072.0f, 70 * 0.007843138f, 89 * 0.007843138f, 0x3F32E5CB},  // code 113: 40.04 degrees
        {"cliffs", 9 * 3072.0f, 0.0f, 0.0f, 0x3FC90FDB},                             // code 254: pi / 2
        {"facing", 63 * 3072.0f, 70 * 0.007843138f, 89 * 0.007843138f, 0x3F32E5CB},
    };
    for (const Case& c : cases) {
        const auto chunks = SizedChunks(built.at(c.name).sized);
        const TrnBytes& head = chunks[0].second;
        // The reads below go up to offset 22 + 4 = 26, so the size is settled first.
        ASSERT_EQ(head.size(), 26u);
        EXPECT_EQ(FloatAt(head, 8), c.view) << c.name;
        EXPECT_EQ(std::bit_cast<u32>(FloatAt(head, 12)), c.elevationBits) << c.name;
        EXPECT_EQ(FloatAt(head, 18), c.ambient) << c.name;
        EXPECT_EQ(FloatAt(head, 22), c.diffuse) << c.name;
    }
}

// Descriptions of 64 x 32 components broken in each named way, and `more`.
std::string BrokenDescs(const std::vector<const char*>& broken, const std::string& more) {
    // Each name serves both as the key and as the way to break the component. Every entry ends in
    // a comma, so `more` must hold at least one entry for the JSON to be valid.
    std::string json = "{";
    for (const char* b : broken)
        json += std::string("\"") + b + R"(": {"cells": [64, 32], "broken": ")" + b + "\"}, ";
    return json + more + "}";
}

TEST(TrnData, RefusedPackedDataLeavesTheOutputAsItWas) {
    const std::vector<const char*> broken = {"magic",     "version",       "size-bits",     "cell-size", "list-width-0",
                            "list-short", "cut-heights",  "cut-types",     "short-shadows",
                            "short-overlay", "no-end"};
    const auto built = TrnBuildComponents(BrokenDescs(broken, R"("good": {"cells": [64, 32]})"));

    // A null log means that only the refusal is checked, not its message.
    struct Case {
        std::string name;
        TrnBytes data;
        TrnTestBounds bounds;
        const char16_t* log;
    };
    std::vector<Case> cases;
    for (const char* b : broken)
        cases.push_back({b, built.at(b).packed, TrnTestBounds(64, 32),
                         std::string(b) == "list-width-0" ? u"Terrain: Table 4 has values of no width." : nullptr});
    // Map bounds a cell narrower than the header's grid.
    TrnTestBounds narrow(64, 32);
    // Leaves 63 x 96 = 6048 units for a grid that needs 6144.
    narrow.b[2] -= 96;
    cases.push_back({"bounds", built.at("good").packed, narrow, u"do not hold 64 x 32 cells"});
    // 4096 x 4128 cells: refused before anything is allocated for them.
    TrnBytes big = {0x34, 0x11, 0x82, 0x87, 17, 0};
    const u32 sizeWord = 2 << 6 | 96 << 8 | 128 << 16 | 127u << 24;
    // Appends the word low byte first: 0x7F806080 goes in as 80 60 80 7F.
    for (u32 i = 0; i < 4; ++i)
        big.push_back(u8(sizeWord >> 8 * i));
    big.insert(big.end(), {113, 0, 0, 70, 89});
    // The bounds fit the 4096 x 4128 grid, so the refusal can't come from a mismatch with the map.
    cases.push_back({"too many cells", big, TrnTestBounds(4096, 4128), u"4096 x 4128 cells are too many"});
    cases.push_back({"nothing", {}, TrnTestBounds(64, 32), nullptr});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        TrnTestProgress progress;
        // With a second range pushed, the count of 2 below shows that a refusal returns to the
        // caller's depth and not just to the first range.
        MsProgressPush(&progress.p, 0.5f);
        TArray<u8> out;
        // Two bytes stand in the output beforehand; a refusal part of the way through must take
        // back whatever it appended after them.
        out.Push(1);
        out.Push(2);
        EXPECT_FALSE(TrnBloat(c.bounds.b, c.data.empty() ? nullptr : c.data.data(), u32(c.data.size()), &progress.p,
                              &out));
        EXPECT_EQ(out.Count(), 2u);
        EXPECT_EQ(progress.p.ranges.Count(), 2u);
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log));
        }
    }
    TrnTestProgress progress;
    TArray<u8> out;
    // Empty input is an ordinary refusal when the pointer is null, as in the "nothing" case, but a
    // pointer with size 0 ends the program, and so does a null output.
    EXPECT_DEATH(TrnBloat(TrnTestBounds(32, 32).b, big.data(), 0, &progress.p, &out), "");
    EXPECT_DEATH(TrnBloat(TrnTestBounds(32, 32).b, big.data(), u32(big.size()), &progress.p, nullptr), "");
}

TEST(TrnData, RefusedSizedDataGivesNoTerrain) {
    const std::vector<const char*> broken = {
        "sized-magic",       "sized-version",         "sized-overflow",      "sized-cells-mismatch",
        "sized-not-multiple", "sized-distance",       "sized-distance-nan",  "sized-elevation",
        "sized-elevation-nan", "sized-heights-long",  "sized-height-nan",    "sized-height-inf",
        "sized-light-short",   "sized-list-size",
        "sized-list-no-count", "sized-shadows-extra", "sized-shadows-short", "sized-overlay-16",
        "sized-no-end",       "sized-cut",            "sized-wrong-tag",
    };
    // Elevation code 255 converts to a little more than pi / 2.
    const auto built = TrnBuildComponents(
        BrokenDescs(broken, R"("steep-sun": {"cells": [64, 32], "elevation": 255}, "good": {"cells": [64, 32]})"));

    struct Case {
        std::string name;
        TrnBytes sized;
        TrnTestBounds bounds;
        const char16_t* detail;
    };
    // The detail is the more exact message expected besides the general one; null leaves it
    // unchecked.
    std::vector<Case> cases;
    for (const char* b : broken)
        cases.push_back({b, built.at(b).sized, TrnTestBounds(64, 32),
                         std::string(b) == "sized-cells-mismatch" ? u"data's 32 x 32 cells do not fit the map's 64 x 32"
                         : std::string(b).starts_with("sized-height-") ? u"Height 300 of the data is not a finite number."
                                                                       : nullptr});
    TArray<u8> converted;
    TrnTestProgress progress;
    const TrnBytes& steep = built.at("steep-sun").packed;
    // The conversion accepts this elevation and only the import refuses it, so the case needs
    // sized data that TrnBloat made itself.
    ASSERT_TRUE(TrnBloat(TrnTestBounds(64, 32).b, steep.data(), u32(steep.size()), &progress.p, &converted));
    cases.push_back(
        {"elevation code 255", TrnBytes(converted.begin(), converted.end()), TrnTestBounds(64, 32), nullptr});
    cases.push_back({"bounds of another grid", built.at("good").sized, TrnTestBounds(64, 64),
                     u"data's 64 x 32 cells do not fit the map's 64 x 64"});
    cases.push_back({"bounds of no grid", built.at("good").sized, TrnTestBounds(64, 32), u"give no terrain grid"});
    // Set afterwards, because TrnTestBounds can only build bounds from whole cell counts.
    cases.back().bounds.b[2] = NAN;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        TrnTestProgress p;
        EXPECT_EQ(Import(c.bounds, c.sized, 0, u"", &p), nullptr);
        // Has to stop the test when nothing was logged, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(LogLines::Lines().empty());
        // The general line comes last, after any detail, so the detail is searched for among all
        // lines.
        EXPECT_EQ(LogLines::Lines().back(), u"Terrain: Failed to import data.");
        EXPECT_EQ(p.p.ranges.Count(), 1u);
        if (c.detail) {
            EXPECT_TRUE(log.Has(c.detail));
        }
        // 65536 x 65536 cells are refused by the header itself (in 32 bits
        // the count would be 0), before a terrain is made for the bounds.
        if (c.name == "sized-overflow") {
            EXPECT_FALSE(log.Has(u"do not fit"));
        }
    }
}

TEST(TrnData, TextureNamesGoToTheOverlayAndTheLayers) {
    const auto built = TrnBuildComponents(R"({"one": {"cells": [32, 32], "overlay": [2.0, 3.0, 4.0, 5.0]}})");
    const TrnBytes& sized = built.at("one").sized;
    struct Case {
        u32 flags;
        // Built with an explicit length, as a plain literal would end at its first zero: "a.dds",
        // "b.dds" and three zeros make 13 characters.
        std::u16string names;  // each ended by a zero, then the empty one
        const char16_t* overlay;
        std::vector<std::u16string> layers;
    } cases[] = {
        {0, std::u16string(u"a.dds\0b.dds\0\0", 13), nullptr, {u"a.dds", u"b.dds"}},
        {TRN_CREATE_OVERLAY_NAME, std::u16string(u"a.dds\0b.dds\0c\0\0", 15), u"a.dds", {u"b.dds", u"c"}},
        {TRN_CREATE_OVERLAY_NAME, std::u16string(u"\0", 1), nullptr, {}},
        {0, std::u16string(u"\0", 1), nullptr, {}},
    };
    // With the flag set, the first name goes to the overlay and the layers start at the second. An
    // empty first name ends the list and leaves the overlay without a name.
    for (const Case& c : cases) {
        TrnTerrain* t = Import(TrnTestBounds(32, 32), sized, c.flags, c.names.c_str());
        ASSERT_NE(t, nullptr);
        const TrnTex& tex = t->texture;
        if (c.overlay)
            EXPECT_EQ(std::u16string(tex.overlayName), c.overlay);
        else
            EXPECT_EQ(tex.overlayName, nullptr);
        // The overlay keeps the component's values.
        EXPECT_EQ(tex.overlayNScale, 2.0f);
        EXPECT_EQ(tex.overlayStrength, 5.0f);
        ASSERT_EQ(tex.layerNames.Count(), c.layers.size());
        for (u32 i = 0; i < tex.layerNames.Count(); ++i)
            EXPECT_EQ(std::u16string(tex.layerNames[i]), c.layers[i]);
        TrnDestroy(t);
    }
}

TEST(TrnData, TypeValuesKeepSevenBits) {
    const auto built = TrnBuildComponents(R"({"one": {"cells": [32, 32], "typeValues": [1, 2, 3]}})");
    TrnBytes sized = built.at("one").sized;
    // Set the top bit of every value of the sized tag 5.
    size_t p = 8;
    // Walks the chunks by their sizes from behind the 8-byte start; the tag must be present, since
    // nothing else ends the loop.
    while (sized[p] != TRN_TAG_TYPE_VALUES) {
        u32 size;
        std::memcpy(&size, &sized[p + 1], 4);
        p += 5 + size;
    }
    // The count is at p + 5 and the values start at p + 6. Setting the top bit turns 1 into 0x81
    // and 3 into 0x83, and the import must drop it again.
    ASSERT_EQ(sized[p + 5], 3);
    for (size_t i = 0; i < 3; ++i)
        sized[p + 6 + i] |= 0x80;
    TrnTerrain* t = Import(TrnTestBounds(32, 32), sized);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->map.typeValues.Count(), 3u);
    EXPECT_EQ(t->map.typeValues[0], 1u);
    EXPECT_EQ(t->map.typeValues[2], 3u);
    TrnDestroy(t);
}

TEST(TrnData, TilesAndRows) {
    // 64 x 64 samples: tile 1 (top right) holds row 0's samples 32..63.
    std::vector<u32> tiles(64 * 64), rows(64 * 64), back(64 * 64, 7);
    // Each sample holds its own index in tile order, so a value found in the rows tells where it
    // came from.
    for (u32 i = 0; i < tiles.size(); ++i)
        tiles[i] = i;
    TrnTilesToRows(64, 64, tiles.data(), rows.data());
    EXPECT_EQ(rows[0], 0u);
    // Column 32 of row 0 is the first sample of tile 1, and a tile has 32 x 32 = 1024 samples.
    EXPECT_EQ(rows[32], 1024u);
    EXPECT_EQ(rows[64], 32u);            // row 1
    EXPECT_EQ(rows[32 * 64 + 33], 3073u);  // tile 3, column 1
    // back starts out filled with 7, so a sample that the way back misses would show.
    TrnRowsToTiles(64, 64, rows.data(), back.data());
    EXPECT_EQ(back, tiles);
    // A height of 0 is allowed and must write nothing in either direction.
    std::vector<u32> none(4, 9);
    TrnTilesToRows(32, 0, tiles.data(), none.data());
    TrnRowsToTiles(32, 0, tiles.data(), none.data());
    EXPECT_EQ(none, std::vector<u32>(4, 9));
}

}  // namespace
