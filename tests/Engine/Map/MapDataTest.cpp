#include "Engine/Map/MapData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapStandIn.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

using maptest::Bytes;
using maptest::ListedChunk;
using maptest::LogCapture;

// Builds the masks for failImport, failBloat and convertBloat, one bit per component id. Terrain
// has id 2, so its bit is 4; masks for several rows are joined with |.
constexpr u32 Bit(u32 component) {
    return 1u << component;
}

// Narrows each UTF-16 unit to a char by conversion, which keeps the text intact only for ASCII
// names such as "Map Parameters".
std::string ComponentName(u32 id) {
    const std::u16string n = g_mapComponents[id].name;
    return std::string(n.begin(), n.end());
}

// Turns a recorded call into the text the tests compare with, for example "Terrain.import(4
// bytes)" or "Water.import(no data, 2 names)". Any change of this format has to be made in the
// expected lists too.
std::string Describe(const MapStandInCall& c) {
    // Indexed directly by the recorded op, so the strings must stay in the order of the
    // MAP_STANDIN_ values.
    static const char* ops[] = {"create", "import", "destroy", "bloat",
                                "setTerrain", "setEnvironment", "apply", "reset"};
    std::string s = ComponentName(c.component) + "." + ops[c.op];
    if (c.op == MAP_STANDIN_IMPORT || c.op == MAP_STANDIN_BLOAT) {
        // The parenthesis opened in either branch is closed after the optional name count. An
        // import with a list but no data chunk is still told apart from one with zero bytes.
        s += c.hasData ? "(" + std::to_string(c.size) + " bytes" : "(no data";
        // hasNames is tested rather than the count, so a list with no entries still shows as "0
        // names".
        if (c.hasNames)
            s += ", " + std::to_string(c.names) + " names";
        s += ")";
    }
    return s;
}

// Every row runs its stand-in, recorded.
struct MapDataFixture : ::testing::Test {
    TArray<MapStandInCall> record;
    MapStandInSettings settings;
    MsProgress progress;
    LogCapture log;

    // The record pointer is set before the settings are handed over, so the first call a test
    // causes is already recorded.
    void SetUp() override {
        MapDataSetComponentOps(&g_mapStandInComponentOps);
        settings.record = &record;
        MapStandInConfigure(&settings);
        MsProgressInit(&progress, nullptr, nullptr);
    }
    void TearDown() override {
        MapStandInConfigure(nullptr);
        MapDataSetComponentOps(nullptr);
    }
    // Has to follow each change of the settings and come before the load or bloat that should see
    // it.
    void Configure() { MapStandInConfigure(&settings); }
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        for (const MapStandInCall& c : record)
            out.push_back(Describe(c));
        return out;
    }
    // The count is clamped to the record's size, so a record that is too short makes the
    // comparison fail instead of moving the iterator before the beginning. Tail(0) is empty, which
    // means that a case with an empty tail checks nothing about the last calls.
    std::vector<std::string> Tail(size_t n) const {
        std::vector<std::string> all = Calls();
        return std::vector<std::string>(all.end() - std::min(n, all.size()), all.end());
    }
    // Compares the whole text including the byte and name counts, so "Water.import" alone does not
    // match "Water.import(no data, 2 names)".
    bool Called(const std::string& call) const {
        for (const std::string& c : Calls())
            if (c == call)
                return true;
        return false;
    }
    MapObject* Load(const Bytes& file, const char16_t* name = u"maps/test.map", u32 kind = 0) {
        return MapDataLoad(kind, name, file.data(), u32(file.size()), &progress);
    }
};

// One built file with the outcome of its load. The log must match completely, while the calls are
// checked only at their end and by what must not occur.
struct LoadCase {
    const char* what;
    std::string json;
    u32 failImport;
    bool loads;
    std::vector<std::u16string> log;
    std::vector<std::string> tail;  // the last calls of the load
    // Prefixes of calls that must not occur, so that "Water.import" rules out that import with any
    // size or name count.
    std::vector<std::string> absent;
};

// Each case loads a built file and checks the result, the log, the last calls and the progress
// stack. The failing cases with a tail show the unwinding: the objects made so far are destroyed
// from newest to oldest, the component that failed first among them only if its object already
// exists, as with Light but not Terrain.
TEST_F(MapDataFixture, LoadCasesOnBuilderFiles) {
    // The logged chunk number 553648134 is 0x21000006: level 2 in the top four bits, the
    // dependency flag 0x01000000 and component 6, which is Water. With that list dropped, Water
    // has only its data chunk from the client set and is imported from it, so Water.create must
    // not appear.
    const LoadCase cases[] = {
        {"version 3", R"({"version": 3, "client": {}})", 0, true, {},
         {"Occluders.import(12 bytes)", "PathMesh.import(4 bytes)", "Map Parameters.apply"}, {}},
        {"version 1", R"({"version": 1, "client": {}})", 0, true, {}, {"Map Parameters.apply"}, {}},
        {"version 2 is refused", R"({"version": 2, "client": {}})", 0, false,
         {u"Map 'maps/test.map' is not a valid riff type"}, {}, {"Header.import(8 bytes)"}},
        {"no Water chunk: the default water", R"({"client": {"omit": ["Water"]}})", 0, true, {},
         {}, {"Water.import"}},
        {"no Header chunk", R"({"client": {"omit": ["Header"]}})", 0, false,
         {u"Map 'maps/test.map' missing chunk 'Header Bloated Data'"}, {}, {}},
        {"a Stripped file has no Bloated Header", R"({"level": 1, "client": {}})", 0, false,
         {u"Map 'maps/test.map' missing chunk 'Header Bloated Data'"}, {}, {}},
        {"a failing Terrain import unwinds in reverse order", R"({"client": {}})", Bit(MAP_COMP_TERRAIN),
         false, {u"Map 'maps/test.map' corrupt chunk 'Terrain Bloated Data'"},
         {"Terrain.import(4 bytes)", "CubeMap.destroy", "Collision.destroy", "Zones.destroy",
          "Props.destroy"},
         {"Map Parameters.apply"}},
        {"a failing Light import leaves no light behind", R"({"client": {}})", Bit(MAP_COMP_LIGHT),
         false, {u"Map 'maps/test.map' corrupt chunk 'Light Bloated Data'"},
         {"Light.create", "Light.import(7 bytes)", "Light.destroy", "Locations.destroy",
          "Environment.destroy", "Path.destroy", "Water.destroy", "Terrain.destroy",
          "CubeMap.destroy", "Collision.destroy", "Zones.destroy", "Props.destroy"},
         {}},
        {"a list without data still imports",
         R"({"client": {"omit": ["Water"]}, "components": [{"component": "Water", "names": ["w1", "w2"]}]})",
         0, true, {}, {}, {"Water.create"}},
        {"a list of no names is a list",
         R"({"client": {"omit": ["Water"]}, "components": [{"component": "Water", "names": []}]})", 0,
         true, {}, {}, {"Water.create"}},
        // The file reader drops empty chunks, so an empty list never reaches the
        // list reader (which would refuse it as too short).
        {"a zero-size list chunk", R"({"client": {}, "components": [{"component": "Water", "names_raw": ""}]})",
         0, true, {u"Riff: Discarding zero byte chunk 553648134"}, {}, {"Water.create"}},
        {"an invalid list", R"({"client": {}, "components": [{"component": "Water", "names_raw": "3098932902"}]})",
         0, false,
         {u"MapPath: Invalid version (found 2, expected 1)",
          u"Map 'maps/test.map' corrupt chunk 'Water Bloated Dependencies'"},
         {"Mission.import(35 bytes)", "Terrain.destroy", "CubeMap.destroy", "Collision.destroy",
          "Zones.destroy", "Props.destroy"},
         {}},
        {"another header version",
         R"({"client": {"omit": ["Header"]}, "components": [{"component": "Header", "fields": {"version": 4}}]})",
         0, false,
         {u"Map incorrect header version (found 4, expected 3)",
          u"Map 'maps/test.map' corrupt chunk 'Header Bloated Data'"},
         {}, {}},
        {"a header of another magic fails silently",
         R"({"client": {"omit": ["Header"]}, "components": [{"component": "Header", "fields": {"magic": 1}}]})",
         0, false, {u"Map 'maps/test.map' corrupt chunk 'Header Bloated Data'"}, {}, {}},
        {"a short header", R"({"client": {"omit": ["Header"]}, "components": [{"component": "Header", "data": "24118739030000"}]})",
         0, false, {u"Map 'maps/test.map' corrupt chunk 'Header Bloated Data'"}, {}, {}},
    };
    std::vector<std::string> jsons;
    for (const LoadCase& c : cases)
        jsons.push_back(c.json);
    // The files come back in the order of the JSON texts, so files[i] belongs to cases[i].
    const std::vector<Bytes> files = maptest::BuildMaps(jsons);
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The index is the distance of c from the start of the array, which works only because the
        // loop variable is a reference; a copy would have an unrelated address.
        const Bytes& file = files[&c - cases];
        // The builder hands back an empty file when it could not build one. Stopping here keeps a
        // broken build from passing as an expected load failure.
        ASSERT_FALSE(file.empty());
        // Assigned for each case, zero included, so the failure forced in one case does not carry
        // over to the next.
        settings.failImport = c.failImport;
        Configure();
        // All cases share one fixture, so the calls and the log of the previous case, its
        // MapDataFree included, have to go first.
        record.SetCount(0);
        log.Clear();
        MapObject* map = Load(file);
        EXPECT_EQ(map != nullptr, c.loads);
        EXPECT_EQ(log.lines(), c.log);
        EXPECT_EQ(Tail(c.tail.size()), c.tail);
        for (const std::string& a : c.absent) {
            // Taking a substring from position 0 is valid for calls shorter than the prefix too;
            // they simply compare as different.
            for (const std::string& call : Calls())
                EXPECT_NE(call.substr(0, a.size()), a);
        }
        EXPECT_EQ(progress.ranges.Count(), 1u);  // balanced, failed or not
        if (map)
            MapDataFree(map);
    }
}

// Water has a name list and no data chunk, Sound has neither. The first must reach import with
// null data and its two names, the second must be made by create as a default.
TEST_F(MapDataFixture, LoadHandsEachComponentItsDataNamesAndDefaults) {
    const Bytes file = maptest::BuildMap(R"({"client": {"omit": ["Water", "Sound"]}, "components": [
        {"component": "Water", "names": ["w1", "w2"]},
        {"component": "Light", "level": 1, "data": "ff"}]})");
    MapObject* map = Load(file);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(Called("Water.import(no data, 2 names)"));
    EXPECT_TRUE(Called("Sound.create"));  // after the environment it comes from
    // Zones are made before the terrain and the environment, so they cannot get either at creation
    // and are handed both afterwards.
    EXPECT_TRUE(Called("Zones.setTerrain"));
    EXPECT_TRUE(Called("Zones.setEnvironment"));
    // The Map Parameters chunk set the rectangle the defaults are made for.
    EXPECT_EQ(map->params.rect.x0, -3072.0f);
    // A rectangle from -3072 to 3072 is 6144 wide, centred on the origin.
    EXPECT_EQ(map->params.rect.x1, 3072.0f);
    EXPECT_EQ(map->params.format, 0x03000020u);
    EXPECT_NE(map->water, nullptr);
    EXPECT_NE(map->light, nullptr);
    EXPECT_NE(map->visData, nullptr);
    // Drops the calls of the load so that the comparison below covers the free alone.
    record.SetCount(0);
    MapDataFree(map);
    // The parameters are reset first although they are made first; the objects then go in the
    // reverse of their creation order, so that Terrain, for example, outlives Water and Path but
    // not the Zones made before it. Mission has no destroy call.
    const std::vector<std::string> freed = {
        "Map Parameters.reset", "PathMesh.destroy", "Occluders.destroy", "VisData.destroy",
        "Sound.destroy", "Sight.destroy", "Shore.destroy", "Light.destroy", "Locations.destroy",
        "Environment.destroy", "Path.destroy", "Water.destroy", "Terrain.destroy",
        "CubeMap.destroy", "Collision.destroy", "Zones.destroy", "Props.destroy"};
    EXPECT_EQ(Calls(), freed);
}

// A name made by FileIdToName is logged as its id in hex, padded to six digits: 0x12345 becomes
// '0x012345'. Version 2 is used only to make the load fail and log the name.
TEST_F(MapDataFixture, ArchivePseudoNamesAreShownByFileId) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0x12345, name);
    const Bytes file = maptest::BuildMap(R"({"version": 2})");
    EXPECT_EQ(Load(file, name), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::u16string>{u"Map '0x012345' is not a valid riff type"});
}

TEST_F(MapDataFixture, CreateAndLoadReportEvenSharesAtComponentBoundaries) {
    std::vector<float> values;
    progress.user = &values;
    // The lambda captures nothing so that it converts to a plain function pointer; the vector it
    // fills travels through the user pointer.
    progress.callback = [](i32 code, void* user, float value) {
        EXPECT_EQ(code, 0);
        static_cast<std::vector<float>*>(user)->push_back(value);
    };
    const Bytes file = maptest::BuildMap(R"({"client": {}})");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "create" : "load");
        values.clear();
        // Starts each pass from zero progress. The callback is read as an argument before the call
        // writes to the same struct, so it survives the reset.
        MsProgressInit(&progress, progress.callback, &values);
        MapObject* map = pass ? MapDataCreate(0, {6144, 6144}, &progress) : Load(file);
        ASSERT_NE(map, nullptr);
        // Must stop the test on a mismatch, because the loop below indexes 19 values.
        ASSERT_EQ(values.size(), 19u);
        for (u32 i = 0; i < 19; ++i)
            EXPECT_NEAR(values[i], float(i + 1) / 19.0f, 1e-6) << i;
        EXPECT_EQ(progress.ranges.Count(), 1u);
        MapDataFree(map);
    }
}

// The two extents differ, so a swap of width and height would show in the rectangle check below.
TEST_F(MapDataFixture, CreateBuildsEveryComponentInListOrder) {
    MapObject* map = MapDataCreate(0, {9216, 6144}, &progress);
    ASSERT_NE(map, nullptr);
    // Zones.setTerrain comes directly after Terrain.create, as the zones were made before there
    // was a terrain to give them.
    const std::vector<std::string> made = {
        "Map Parameters.create", "Props.create", "Zones.create", "Collision.create",
        "CubeMap.create", "Terrain.create", "Zones.setTerrain", "Mission.create", "Water.create",
        "Path.create", "Environment.create", "Locations.create", "Light.create", "Shore.create",
        "Sight.create", "Sound.create", "Occluders.create", "PathMesh.create"};
    EXPECT_EQ(Calls(), made);
    EXPECT_EQ(map->kind, 0);
    EXPECT_EQ(map->params.rect.x1 - map->params.rect.x0, 9216.0f);
    EXPECT_EQ(map->visData, nullptr);  // its create does nothing
    MapDataFree(map);
}

// Bloat

// Chunks as the builder lists them.
ListedChunk Chunk(u32 id, const Bytes& data) {
    return {id, u32(data.size()), maptest::Hex(data.data(), data.size())};
}

// The four bytes the builder stores for a component without special content: its id, then 1, 2, 3.
// Path with id 8 gives 08 01 02 03.
Bytes Raw(u32 component) {
    return {u8(component), 1, 2, 3};
}

// Adds the output buffer and a bloat call whose defaults are the client kind, level 2 and no name
// resolver. The buffer is not cleared between calls; a test that bloats repeatedly resets it.
struct BloatFixture : MapDataFixture {
    TArray<u8> out;
    bool Bloat(const Bytes& file, u32 kind = 0, u32 level = 2, MapNameResolver resolver = nullptr,
               void* user = nullptr) {
        return MapDataBloat(u"maps/test.map", file.data(), u32(file.size()), kind, level, &progress,
                            &out, resolver, user);
    }
    // Reads the output with the builder rather than with MapDataLoad, so an error shared by the
    // writer and the loader would still show.
    maptest::Listing Listed() { return maptest::ListMap(Bytes(out.begin(), out.end())); }
};

// What the builder writes for the client map's Header and Map Parameters.
Bytes BuilderHeader() {
    return {0x24, 0x11, 0x87, 0x39, 3, 0, 0, 0};
}

// Derives the expected output from the source listing by one rule per chunk: lists keep their
// bytes, converted components gain a mark byte in front, the others are copied, and all move to
// level 2. Water and Sound are missing from the source and must stay missing.
TEST_F(BloatFixture, BloatWritesConvertedCopiedAndLeftOutChunksAsTheBuilderReadsThem) {
    const Bytes file = maptest::BuildMap(R"({"level": 1, "client": {"omit": ["Water", "Sound"]}, "components": [
        {"component": "Shore", "names": ["s.dds"]}]})");
    settings.convertBloat = Bit(MAP_COMP_TERRAIN) | Bit(MAP_COMP_ZONES) | Bit(MAP_COMP_PROPS) |
                            Bit(MAP_COMP_PATH) | Bit(MAP_COMP_SIGHT);
    Configure();
    ASSERT_TRUE(Bloat(file));
    EXPECT_EQ(progress.ranges.Count(), 1u);
    EXPECT_TRUE(log.lines().empty());
    // The builder reads the source and our output.
    const std::vector<maptest::Listing> listed = maptest::ListMaps({file, Bytes(out.begin(), out.end())});
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(listed[0].version, 3u);
    std::vector<ListedChunk> want;
    for (const ListedChunk& c : listed[0].chunks) {
        // Removes the level and the dependency flag from the id, leaving the component number.
        const u32 component = c.id & 0xFFFFFF;
        // Replaces the level in the top four bits and keeps the rest, flag included: 0x10000002
        // becomes 0x20000002 and 0x11000003 becomes 0x21000003.
        const u32 id = (c.id & ~0xF0000000u) | MAP_LEVEL_BLOATED << 28;
        // Tested before the conversion mask because the list of a converted component is not
        // itself converted. Without a resolver the names stay as they are.
        if (c.id & MAP_CHUNK_DEPENDENCIES) {
            want.push_back({id, c.size, c.hex});
        } else if (settings.convertBloat & Bit(component)) {
            // The mark depends on the component, so output written under the wrong id would not
            // match either.
            const u8 mark = MapStandInMark(component);
            want.push_back({id, c.size + 1, maptest::Hex(&mark, 1) + c.hex});
        } else {
            want.push_back({id, c.size, c.hex});  // copied unchanged
        }
    }
    std::vector<ListedChunk> got = listed[1].chunks;
    EXPECT_EQ(listed[1].version, 3u);  // the client kind's output version
    // Both sides are sorted by id, which leaves the order of the chunks in the file out of the
    // comparison.
    auto byId = [](const ListedChunk& a, const ListedChunk& b) { return a.id < b.id; };
    std::sort(want.begin(), want.end(), byId);
    std::sort(got.begin(), got.end(), byId);
    EXPECT_EQ(got, want);
    // Spot checks of the rule above.
    EXPECT_NE(std::find(got.begin(), got.end(), Chunk(0x20000000, BuilderHeader())), got.end());
    const Bytes emptyCollision = {0x50, 0x85, 0x9A, 0xFA, 0, 0, 0, 0, 0};  // the builder's
    EXPECT_NE(std::find(got.begin(), got.end(), Chunk(0x2000000E, emptyCollision)), got.end());
    // The mask drops the flag too, so this excludes a dependency list of either component as well
    // as its data.
    for (const ListedChunk& c : got) {
        EXPECT_NE(c.id & 0xFFFFFF, u32(MAP_COMP_WATER)) << "no Water in, no Water out";
        EXPECT_NE(c.id & 0xFFFFFF, u32(MAP_COMP_SOUND));
    }
    // The bloat context's objects were made from the converted bytes and
    // destroyed at the end in the fixed order.
    EXPECT_TRUE(Called("Terrain.import(5 bytes)"));
    // The builder's four bytes and the mark make five. A size of four would mean that the object
    // was made from the source bytes.
    EXPECT_TRUE(Called("Zones.import(5 bytes)"));
    EXPECT_TRUE(Called("Props.import(13 bytes)"));  // the mark and the empty packed props
    // This is not the order of MapDataFree, where Collision and Zones go before Props.
    EXPECT_EQ(Tail(4), (std::vector<std::string>{"Terrain.destroy", "Props.destroy", "Zones.destroy",
                                                 "Collision.destroy"}));
    // The bloated file loads.
    MapObject* map = MapDataLoad(0, u"maps/test.map", out.Ptr(), out.Count(), &progress);
    ASSERT_NE(map, nullptr);
    MapDataFree(map);
}

// A bloat handler that succeeds without writing leaves the source bytes to be copied under the
// level 2 id, the same as for a row that has no handler.
TEST_F(BloatFixture, EmptySuccessfulBloatCopiesTheSourceUnderTheNewId) {
    const Bytes file = maptest::BuildMap(R"({"level": 1, "client": {"omit": ["Path", "Light"]}, "components": [
        {"component": "Path", "data": "08010203"}, {"component": "Light", "data": "0f010203"}]})");
    ASSERT_TRUE(Bloat(file));
    const std::vector<ListedChunk> got = Listed().chunks;
    // Stand-ins that append nothing, and a row without a bloat handler.
    const Bytes storedSight = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0, 255};  // the builder's
    for (u32 id : {MAP_COMP_TERRAIN, MAP_COMP_PATH, MAP_COMP_SIGHT, MAP_COMP_LIGHT}) {
        SCOPED_TRACE(id);
        // Sight is the exception among the four: the builder stores a real nine-byte block for it,
        // not the id followed by 1, 2, 3.
        const Bytes source = id == MAP_COMP_SIGHT ? storedSight : Raw(id);
        EXPECT_NE(std::find(got.begin(), got.end(), Chunk(MapChunkId(id, 2), source)), got.end());
        // Expects the bloat call for three of the ids and its absence for Light, which has no
        // handler yet must still appear in the output.
        EXPECT_EQ(Called(ComponentName(id) + ".bloat(" + std::to_string(source.size()) + " bytes)"),
                  id != MAP_COMP_LIGHT);
    }
    // The total catches a chunk that is dropped or written twice, which the four lookups above
    // could miss.
    EXPECT_EQ(got.size(), 19u);
}

// Each name of a dependency list goes through the resolver once and in order, and the list written
// holds the returned names.
TEST_F(BloatFixture, ListsAreRewrittenThroughTheResolver) {
    const Bytes file = maptest::BuildMap(R"({"level": 1, "client": {"omit": ["Water"]}, "components": [
        {"component": "Water", "names": ["a", "bb"]}]})");
    struct Seen {
        std::vector<std::u16string> names;
        std::vector<u32> chars;
    } seen;
    // Written without captures so that it converts to the function pointer type; what it sees is
    // stored through the user pointer. It is told a size of 260 characters for each name.
    auto resolver = [](const char16_t* name, u32 chars, char16_t* buffer, void* user) -> const char16_t* {
        auto* s = static_cast<Seen*>(user);
        s->names.push_back(name);
        s->chars.push_back(chars);
        const std::u16string r = u"res/" + std::u16string(name);
        // The extra character copies the terminating zero, which the reader of the returned name
        // needs to find its end.
        std::copy(r.c_str(), r.c_str() + r.size() + 1, buffer);
        return buffer;
    };
    ASSERT_TRUE(Bloat(file, 0, 2, resolver, &seen));
    EXPECT_EQ(seen.names, (std::vector<std::u16string>{u"a", u"bb"}));
    EXPECT_EQ(seen.chars, (std::vector<u32>{260, 260}));
    const std::vector<ListedChunk> got = Listed().chunks;
    const ListedChunk* list = nullptr;
    for (const ListedChunk& c : got) {
        EXPECT_NE(c.id, MapChunkId(MAP_COMP_WATER, 2)) << "a list alone writes no data chunk";
        if (c.id == MapDependencyChunkId(MAP_COMP_WATER, 2))
            list = &c;
    }
    // Stops before the null pointer is read when the output has no list for Water.
    ASSERT_NE(list, nullptr);
    // Lets the builder decode the list from hex, one name per line, so the stored format is
    // checked along with the names.
    EXPECT_EQ(maptest::Run(maptest::Builder() + " names " + list->hex), "res/a\nres/bb\n");
}

// Props and Mission both come with a name list, but the server's entry for Props is flagged to
// leave lists out. So 0x11000007 is written for Mission and there is no 0x11000004. The source is
// at level 0, the target level is 1 and the file version for this kind is 1.
TEST_F(BloatFixture, ServerListsSkipFlaggedDependencyLists) {
    const Bytes file = maptest::BuildMap(R"({"level": 0, "components": [
        {"component": "Header", "fields": {}}, {"component": "Map Parameters", "fields": {}},
        {"component": "Props", "data": "04", "names": ["p"]},
        {"component": "Mission", "data": "07", "names": ["m"]}]})");
    ASSERT_TRUE(Bloat(file, MAP_KIND_SERVER, 1));
    const maptest::Listing listed = Listed();
    std::vector<u32> ids;
    for (const ListedChunk& c : listed.chunks)
        ids.push_back(c.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(listed.version, 1u);
    EXPECT_EQ(ids, (std::vector<u32>{0x10000000, 0x10000004, 0x10000007, 0x1000000C, 0x11000007}));
}

// Like LoadCase, but each case must fail. An empty tail leaves the calls unchecked.
struct BloatFailCase {
    const char* what;
    std::string json;
    u32 failBloat;
    std::vector<std::u16string> log;
    std::vector<std::string> tail;
};

// Checks each failure for its exact log, an untouched output buffer, the release of the objects
// made so far and a progress stack back at one range.
TEST_F(BloatFixture, FailedBloatsWriteNothingAndFreeTheContext) {
    // In the case without Zones the terrain object is destroyed as well, so the failure comes
    // after it was made. When the terrain step itself fails there is no such object and the tail
    // begins with Props.
    const BloatFailCase cases[] = {
        {"version 2", R"({"version": 2, "level": 1, "client": {}})", 0,
         {u"Map 'maps/test.map' is not a valid riff type"}, {}},
        {"a failing Terrain step", R"({"level": 1, "client": {}})", Bit(MAP_COMP_TERRAIN),
         {u"Map 'maps/test.map' corrupt chunk 'Terrain Stripped Data'"},
         {"Terrain.bloat(4 bytes)", "Props.destroy", "Zones.destroy", "Collision.destroy"}},
        {"no Header", R"({"level": 1, "client": {"omit": ["Header"]}})", 0,
         {u"Map 'maps/test.map' missing chunk 'Header Stripped Data'"}, {}},
        {"the path step needs terrain", R"({"level": 1, "client": {"omit": ["Terrain"]}})", 0,
         {u"Map 'maps/test.map' corrupt chunk 'Path Stripped Data'"}, {}},
        {"terrain without zones", R"({"level": 1, "client": {"omit": ["Zones"]}})", 0,
         {u"Map 'maps/test.map' corrupt chunk 'Terrain Stripped Data'"},
         {"Terrain.destroy", "Props.destroy", "Collision.destroy"}},
        {"an invalid list", R"({"level": 1, "client": {}, "components": [{"component": "Props", "names_raw": "00"}]})",
         0, {u"MapPath: Invalid size", u"Map 'maps/test.map' corrupt chunk 'Props Stripped Dependencies'"},
         {}},
    };
    std::vector<std::string> jsons;
    for (const BloatFailCase& c : cases)
        jsons.push_back(c.json);
    const std::vector<Bytes> files = maptest::BuildMaps(jsons);
    for (const BloatFailCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes& file = files[&c - cases];
        settings.failBloat = c.failBloat;
        Configure();
        record.SetCount(0);
        log.Clear();
        // The buffer starts with one byte instead of empty, so both a partial write and a clearing
        // of the caller's data would change the count.
        out.SetCount(0);
        out.Push(0x77);
        EXPECT_FALSE(Bloat(file));
        EXPECT_EQ(out.Count(), 1u);
        EXPECT_EQ(log.lines(), c.log);
        EXPECT_EQ(Tail(c.tail.size()), c.tail);
        EXPECT_EQ(progress.ranges.Count(), 1u);
    }
}

// Pins the id layout: level in the top four bits, dependency flag 0x01000000, component in the
// lower 24 bits. Terrain (2) at level 2 gives 0x20000002, and 0x21000002 for its list.
TEST(MapData, TablesChunkIdsAndHeader) {
    EXPECT_EQ(MapChunkId(MAP_COMP_TERRAIN, 2), 0x20000002u);
    EXPECT_EQ(MapDependencyChunkId(MAP_COMP_TERRAIN, 2), 0x21000002u);
    EXPECT_EQ(MapChunkId(MAP_COMP_HEADER, 1), 0x10000000u);
    // One past the largest component number; the value would set the dependency flag. Likewise
    // level 16 below needs a fifth bit and would not fit above bit 28.
    EXPECT_DEATH(MapChunkId(0x1000000, 0), "");
    EXPECT_DEATH(MapChunkId(1, 16), "");
    TArray<u8> out;
    // The row's own writer must append the same eight bytes the builder stores, or files from one
    // side would be refused by the other.
    g_mapComponents[MAP_COMP_HEADER].write[0](&out);
    EXPECT_EQ(Bytes(out.begin(), out.end()), BuilderHeader());
    // Rows and lists agree with the stored names and weights.
    EXPECT_EQ(std::u16string(g_mapComponents[MAP_COMP_PARAMS].name), u"Map Parameters");
    EXPECT_EQ(std::u16string(g_mapComponents[MAP_COMP_OBSOLETE_2].name), u"Obsolete (2)");
    EXPECT_EQ(g_mapComponents[MAP_COMP_VISDATA].weight, 0.03f);
    EXPECT_EQ(g_mapKinds[MAP_KIND_SERVER].count, 9u);
    EXPECT_EQ(g_mapKinds[MAP_KIND_SERVER].list[3].component, u32(MAP_COMP_TERRAIN));
    EXPECT_EQ(g_mapKinds[MAP_KIND_SERVER].list[3].flags, MAP_KIND_NO_DEPENDENCIES);
    EXPECT_EQ(g_mapKinds[MAP_KIND_EDITOR_RAW].list[20].component, u32(MAP_COMP_EDITOR));
    // List entries are used as indices into g_mapComponents, so an entry at or past MAP_COMP_COUNT
    // would read beyond the table.
    for (u32 k = 0; k < MAP_KIND_COUNT; ++k)
        for (u32 i = 0; i < g_mapKinds[k].count; ++i)
            EXPECT_LT(g_mapKinds[k].list[i].component, u32(MAP_COMP_COUNT));
}

// The row wrappers' own invariants, with their texts where they have one.
TEST_F(MapDataFixture, RowWrappersAssertTheirInvariants) {
    // A statement that must end the process and the text it must print while doing so.
    struct Case {
        const char* what;
        std::function<void()> run;
        // Matched as a regular expression against the error output of the dying process; an empty
        // text accepts any output and checks only the death.
        const char* text;
    };
    // Maps are built inside the statements: a death test that runs the whole
    // test again in a fresh process then builds only the one its case needs.
    // A map that could not be built dies of nothing, and the case fails.
    const char* const serverTerrain = R"({"components": [{"component": "Header", "fields": {}},
        {"component": "Map Parameters", "fields": {}}, {"component": "Terrain", "data": "02"}]})";
    const char* const serverProps = R"({"components": [{"component": "Header", "fields": {}},
        {"component": "Map Parameters", "fields": {}}, {"component": "Props", "data": "04"}]})";
    const char* const client = R"({"client": {}})";
    const char* const rawEditor = R"({"level": 0, "components": [{"component": "Header", "fields": {}},
        {"component": "Map Parameters", "fields": {}}]})";
    // Returns quietly when the file could not be built, which makes the death test fail rather
    // than pass for the wrong reason. The loaded map is not freed, as the process is expected to
    // be gone by then.
    auto loadBuilt = [&](const char* json, u32 kind) {
        const Bytes file = maptest::BuildMap(json);
        if (!file.empty())
            Load(file, u"s", kind);
    };
    const u8 one[1] = {1};
    // Gives a copy of the table row, so the cases can call a wrapper directly and skip the checks
    // that MapDataBloat or MapDataCreate would make first.
    auto row = [](u32 id) { return g_mapComponents[id]; };
    const Case cases[] = {
        {"terrain create, server kind",
         [&] { MapDataCreate(MAP_KIND_SERVER, {6144, 6144}, &progress); },
         "Client cannot create server maps"},
        {"terrain import, server kind", [&] { loadBuilt(serverTerrain, MAP_KIND_SERVER); },
         "Clients cannot create server maps"},
        {"props import, server kind", [&] { loadBuilt(serverProps, MAP_KIND_SERVER); },
         "Only clients can bloat client maps"},
        {"props bloat, server kind to Bloated (row)",
         [&] {
             TArray<u8> out;
             MapBloatContext context = {};
             row(MAP_COMP_PROPS).bloat(2, MAP_KIND_SERVER, 1, one, nullptr, &context, &progress, &out);
         },
         "Only servers can bloat server maps"},
        {"terrain bloat, server kind",
         [&] {
             TArray<u8> out;
             MapBloatContext context = {};
             row(MAP_COMP_TERRAIN).bloat(2, MAP_KIND_SERVER, 1, one, nullptr, &context, &progress, &out);
         },
         "Clients cannot bloat server maps"},
        {"collision bloat, raw editor kind",
         [&] {
             TArray<u8> out;
             MapBloatContext context = {};
             row(MAP_COMP_COLLISION).bloat(2, MAP_KIND_EDITOR_RAW, 1, one, nullptr, &context, &progress, &out);
         },
         "Cannot bloat server collision data"},
        {"kind 1 bloats only to Raw",
         [&] {
             // The file itself is a normal client map; only the pair of kind 1 and target level 2
             // is refused.
             const Bytes file = maptest::BuildMap(client);
             TArray<u8> out;
             if (!file.empty())
                 MapDataBloat(u"s", file.data(), u32(file.size()), 1, 2, &progress, &out, nullptr, nullptr);
         },
         ""},
        {"the raw editor list has rows without import", [&] { loadBuilt(rawEditor, MAP_KIND_EDITOR_RAW); }, ""},
        {"a filled slot", [&] {
             // The new map already has its water, so a second create for the same slot would lose
             // the first object.
             MapObject* map = MapDataCreate(0, {6144, 6144}, &progress);
             row(MAP_COMP_WATER).create({6144, 6144}, 0, 2, &progress, map);
         },
         ""},
        {"destroy at another level", [&] {
             // The map was created at level 2 and its zones must be destroyed at that level, not
             // at 1.
             MapObject* map = MapDataCreate(0, {6144, 6144}, &progress);
             row(MAP_COMP_ZONES).destroy(1, map);
         },
         ""},
        {"an empty slot", [&] {
             // The first call releases the water and leaves the slot empty; the second then finds
             // nothing to destroy.
             MapObject* map = MapDataCreate(0, {6144, 6144}, &progress);
             row(MAP_COMP_WATER).destroy(2, map);
             row(MAP_COMP_WATER).destroy(2, map);
         },
         ""},
    };
    // Each statement runs in a child process, so its maps and its abort do not affect the fixture
    // or the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.run(), c.text);
    }
}

}  // namespace
