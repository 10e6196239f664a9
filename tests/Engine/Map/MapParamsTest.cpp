/*
 * Checks how map parameters are made from a size, read from a chunk and passed on as the model
 * mode, and how mission points and the camera are read. JSON goes to an external builder, encoded
 * bytes come back, and those go to the import under test. The same builder supplies the expected
 * identifier words, so the two must change together if the hash rule does. One test swaps the
 * component rows and has to restore them before it ends.
 */
#include "Engine/Map/MapParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/OsStr.h"
#include "Engine/Map/MapStandIn.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

using maptest::Bytes;

// Sizes are multiples of 3072, and with an odd number of units the extra one goes to the positive
// side. A width of 9216 is three units, one below zero and two above, giving -3072 to 6144; a
// single unit runs from 0 to 3072.
TEST(MapParams, FromSizeCentresWholeUnits) {
    struct Case {
        MapSize size;
        MapRect rect;
    };
    const Case cases[] = {
        {{6144, 6144}, {-3072, -3072, 3072, 3072}},
        {{9216, 6144}, {-3072, -3072, 6144, 3072}},
        {{3072, 15360}, {0, -6144, 3072, 9216}},
        {{0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width);
        MapParams p;
        // Filled with junk first, so that a field the call leaves unset, such as an identifier
        // word, cannot pass as zero by luck.
        std::fill_n(reinterpret_cast<u8*>(&p), sizeof p, u8(0xCD));
        MapParamsFromSize(&p, c.size);
        EXPECT_EQ(p.rect.x0, c.rect.x0);
        EXPECT_EQ(p.rect.y0, c.rect.y0);
        EXPECT_EQ(p.rect.x1, c.rect.x1);
        EXPECT_EQ(p.rect.y1, c.rect.y1);
        EXPECT_EQ(p.format, 0x03000020u);
        for (u32 w : p.identifier)
            EXPECT_EQ(w, 0u);
    }
    MapParams p;
    // 5000 and 3073 are not multiples of 3072. That ends the process instead of being rounded, for
    // the width as for the height.
    EXPECT_DEATH(MapParamsFromSize(&p, {5000, 6144}), "");
    EXPECT_DEATH(MapParamsFromSize(&p, {6144, 3073}), "");
}

// The builder's Map Parameters chunks.
std::vector<Bytes> ParamsChunks(const std::vector<std::string>& fields) {
    std::vector<std::string> entries;
    for (const std::string& f : fields)
        entries.push_back(R"({"component": "Map Parameters", "fields": )" + f + "}");
    return maptest::Encode(entries);
}

TEST(MapParams, ImportReadsTheRecordAndFixesTheGeneration) {
    struct Case {
        const char* what;
        std::string fields;
        bool ok;
        u32 format;
    };
    // The top byte of format is the generation. 17 is 0x11 with generation 0, which becomes 1 and
    // gives 0x01000011; 50331648 is 0x03000000 and gains 0x20. Generation 2 does not gain bit 5.
    const Case cases[] = {
        {"generation 0 reads as 1", R"({"format": 17})", true, 0x01000011},
        {"generation 3 sets bit 5", R"({"format": 50331648})", true, 0x03000020},
        {"generation 2 is kept", R"({"format": 33554432})", true, 0x02000000},
        {"generation 7 with bit 5", R"({"format": 117440544})", true, 0x07000020},
        {"another magic", R"({"magic": 1})", false, 0},
        {"version 1", R"({"version": 1})", false, 0},
    };
    std::vector<std::string> fields;
    for (const Case& c : cases)
        fields.push_back(c.fields);
    const std::vector<Bytes> chunks = ParamsChunks(fields);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index comes from the address of c, so the loop must take its cases by reference; a
        // copy would not lie inside the array.
        const Bytes& chunk = chunks[&c - cases];
        ASSERT_EQ(chunk.size(), 41u);
        MapParams p = {};
        EXPECT_EQ(MapParamsImport(&p, u"m", u32(chunk.size()), chunk.data()), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(p.rect.x0, -3072.0f);
        EXPECT_EQ(p.rect.y1, 3072.0f);
    }
    // Short chunks, the 16-byte form among them.
    const Bytes& whole = chunks[0];
    // The buffer holds the whole valid record while the size passed is smaller, so the refusal
    // must come from the size. 40 is one byte short.
    for (u32 size : {0u, 16u, 40u}) {
        MapParams p = {};
        EXPECT_FALSE(MapParamsImport(&p, u"m", size, whole.data())) << size;
    }
    MapParams p = {};
    EXPECT_DEATH(MapParamsImport(&p, u"", 41, whole.data()), "");
}

// The identifier words as the builder's model of the hash rule gives them,
// one set per name.
std::vector<std::vector<u32>> ModelIdentifiers(const std::string& words,
                                               const std::vector<std::u16string>& names) {
    // Runs the builder once for the whole list and expects a line of hexadecimal words per name,
    // in the order given. Names go into single quotes on a command line, so a name with an
    // apostrophe would break it.
    std::string command = maptest::Builder() + " identifier " + words;
    for (const std::u16string& name : names)
        command += " '" + OsWideToUtf8(name.c_str()) + "'";
    std::istringstream in(maptest::Run(command));
    std::vector<std::vector<u32>> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        out.emplace_back();
        for (std::string w; words >> w;)
            out.back().push_back(u32(std::stoul(w, nullptr, 16)));
    }
    return out;
}

TEST(MapParams, TheIdentifierIsBoundToTheFileName) {
    const Bytes chunk = ParamsChunks({R"({"identifier": [1, 305419896, 4294967295, 0]})"})[0];
    const std::vector<std::u16string> names = {u"maps/Foo.map", u"MAPS/FOO.MAP", u"maps/bar.map", u"x",
                                               u"\u043a\u0430\u0440\u0442\u0430.map", u"FILT"};
    const std::vector<std::vector<u32>> model = ModelIdentifiers("1 305419896 4294967295 0", names);
    ASSERT_EQ(model.size(), names.size());
    std::vector<std::vector<u32>> seen;
    for (const std::u16string& name : names) {
        SCOPED_TRACE(OsWideToUtf8(name.c_str()));
        MapParams p = {};
        ASSERT_TRUE(MapParamsImport(&p, name.c_str(), u32(chunk.size()), chunk.data()));
        const std::vector<u32> got(p.identifier, p.identifier + 4);
        // seen grows only after the comparison, so its size is the index of the current name.
        EXPECT_EQ(got, model[seen.size()]);
        seen.push_back(got);
    }
    EXPECT_EQ(seen[0], seen[1]) << "case is folded";
    EXPECT_NE(seen[0], seen[2]);
    EXPECT_NE(seen[0], seen[5]);

    // The bloat steps see the parameters under the fixed name "FILT",
    // whatever the file is called.
    static MapParams s_context;
    // Copies of the rows are changed, so the shared tables stay as they are. The lambda captures
    // nothing, as a plain function pointer needs, and leaves its result in the static s_context.
    MapComponentOps ops = g_mapStandInComponentOps;
    ops.params = &g_mapParamsOps;
    MapPathOps path = *ops.path;
    path.bloat = [](u32, MapBloatContext* context, u32, u32, const u8*, TerrainObject*, Props*,
                    ZonesObject*, MapCollision*, MsProgress*, TArray<u8>*) {
        s_context = context->params;
        return true;
    };
    ops.path = &path;
    MapDataSetComponentOps(&ops);
    // The component carries the same identifier words as the chunk above, which is what makes
    // model[5] the expected answer.
    const Bytes file = maptest::BuildMap(R"({"level": 1, "client": {"omit": ["Map Parameters"]}, "components": [
        {"component": "Map Parameters", "fields": {"identifier": [1, 305419896, 4294967295, 0]}}]})");
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<u8> out;
    s_context = {};
    // EXPECT and not ASSERT: a failure must still reach the call below that takes the local rows
    // out again.
    EXPECT_TRUE(MapDataBloat(u"maps/Foo.map", file.data(), u32(file.size()), MAP_KIND_CLIENT, 2, &progress,
                             &out, nullptr, nullptr));
    MapDataSetComponentOps(nullptr);
    EXPECT_EQ(std::vector<u32>(s_context.identifier, s_context.identifier + 4), model[5]);
    EXPECT_EQ(s_context.format, 0x03000020u);
}

// The generation decides the mode: 3 and 9 give 1, while 2 gives 0. 0x09000000 lacks bit 5 and
// still gives 1, so that bit is not what counts. The last apply leaves the mode at 1, which makes
// the reset to 0 visible.
TEST(MapParams, ApplyAndResetSetTheModelMode) {
    maptest::NeighbourRecorder neighbours;
    for (u32 format : {0x03000020u, 0x02000000u, 0x09000000u}) {
        MapParams p = {};
        p.format = format;
        MapParamsApply(&p);
    }
    MapParamsReset();
    EXPECT_EQ(neighbours.calls(), (std::vector<std::string>{"model 1", "model 0", "model 1", "model 0"}));
}

// Mission

TEST(MapMission, InitGivesOneZeroPointPerListAndTheDefaultCamera) {
    MapMission m;
    MissionInit(&m);
    for (u32 list = 0; list < MISSION_LISTS; ++list) {
        ASSERT_EQ(MissionGetCount(&m, list), 1u);
        const MissionPoint* p = MissionGetPoint(&m, list, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x, 0.0f);
        EXPECT_EQ(p->value, 0u);
        // An index equal to the count gives null, whereas a list number past the last is fatal, as
        // the two death checks below show.
        EXPECT_EQ(MissionGetPoint(&m, list, 1), nullptr);
    }
    EXPECT_EQ(m.eye[2], -7000.0f);
    EXPECT_EQ(m.target[1], 1.0f);
    EXPECT_DEATH(MissionGetCount(&m, 3), "");
    EXPECT_DEATH(MissionGetPoint(&m, 3, 0), "");
}

TEST(MapMission, ImportCases) {
    struct Case {
        const char* what;
        std::string fields;
        bool ok;
        std::vector<u32> counts;
    };
    // The counts field overrides the numbers stored, so a chunk can claim more points than it
    // holds. Such a list is dropped whole while the lists before it stay, and the import still
    // succeeds: with counts 1, 5, 0 list 0 keeps its point and list 1 is empty.
    const Case cases[] = {
        {"the camera alone (29 bytes)", R"({"lists": null, "eye": [1, 2, 3], "target": [4, 5, 6]})", true,
         {0, 0, 0}},
        {"three lists", R"({"lists": [[[10, -20, -127, 7], [1, 1, 127, 8], [2, 2, 0, 9]],
                                       [[-5, 6, 64, 4294967295]], [[1.5, 2.5], [3.5, 4.5]]]})",
         true, {3, 1, 2}},
        {"list 0 does not fit: nothing is read", R"({"lists": [[[1, 1, 1, 1]], [], []], "counts": [2, 0, 0]})",
         true, {0, 0, 0}},
        {"list 1 does not fit", R"({"lists": [[[1, 1, 1, 1]], [[1, 1, 1, 1]], []], "counts": [1, 5, 0]})",
         true, {1, 0, 0}},
        {"list 2 does not fit", R"({"lists": [[], [], [[1, 1]]], "counts": [0, 0, 2]})", true, {0, 0, 0}},
        {"another magic", R"({"magic": 1})", false, {0, 0, 0}},
        {"version 9", R"({"version": 9})", false, {0, 0, 0}},
    };
    std::vector<std::string> entries;
    for (const Case& c : cases)
        entries.push_back(R"({"component": "Mission", "fields": )" + c.fields + "}");
    const std::vector<Bytes> chunks = maptest::Encode(entries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes& chunk = chunks[&c - cases];
        MapMission m;
        EXPECT_EQ(MissionImport(&m, u32(chunk.size()), chunk.data()), c.ok);
        // Checked after a refused import too: the object must then still be readable, with empty
        // lists.
        for (u32 list = 0; list < MISSION_LISTS; ++list)
            EXPECT_EQ(MissionGetCount(&m, list), c.counts[list]) << list;
    }
    MapMission m;
    ASSERT_EQ(chunks[0].size(), 29u);
    ASSERT_TRUE(MissionImport(&m, u32(chunks[0].size()), chunks[0].data()));
    EXPECT_EQ(m.eye[0], 1.0f);
    EXPECT_EQ(m.target[2], 6.0f);
    // The vectors must be there whole.
    EXPECT_FALSE(MissionImport(&m, 28, chunks[0].data()));
    EXPECT_FALSE(MissionImport(&m, 0, nullptr));

    MapMission points;
    const Bytes& three = chunks[1];
    ASSERT_TRUE(MissionImport(&points, u32(three.size()), three.data()));
    const MissionPoint* p = MissionGetPoint(&points, 0, 0);
    EXPECT_EQ(p->x, 10.0f);
    EXPECT_EQ(p->y, -20.0f);
    // Angles are stored in whole steps of pi / 127, about 0.024736950. So -127 gives -pi, 127
    // gives pi and 64 gives about 1.583.
    EXPECT_NEAR(p->angle, -std::numbers::pi_v<float>, 1e-6);
    EXPECT_EQ(p->value, 7u);
    EXPECT_NEAR(MissionGetPoint(&points, 0, 1)->angle, std::numbers::pi_v<float>, 1e-6);
    EXPECT_EQ(MissionGetPoint(&points, 0, 2)->angle, 0.0f);
    EXPECT_EQ(MissionGetPoint(&points, 1, 0)->value, 0xFFFFFFFFu);
    EXPECT_EQ(MissionGetPoint(&points, 1, 0)->angle, 64 * 0.024736950f);
    // List 2 stores x and y only, so angle and value must come out as zero.
    const MissionPoint* q = MissionGetPoint(&points, 2, 1);
    EXPECT_EQ(q->x, 3.5f);
    EXPECT_EQ(q->y, 4.5f);
    EXPECT_EQ(q->angle, 0.0f);
    EXPECT_EQ(q->value, 0u);
    EXPECT_EQ(MissionGetPoint(&points, 2, 2), nullptr);
}

}  // namespace
