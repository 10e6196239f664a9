// The current map and the road from a name to a live map, on a real archive
// file: the prepared form, one re-bloat of the stored form, the default map.
#include "Engine/Map/Map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Archive/ExeFile.h"
#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Engine/Map/Loc.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapStandIn.h"
#include "tests/Archive/ExeFileTestKit.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Map/MapTestKit.h"

namespace {

// The archive's I/O threads live on once started: every death test of this
// binary runs in a fresh process instead of a fork.
struct ThreadsafeDeathTests : ::testing::Environment {
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
::testing::Environment* const kThreadsafeDeathTests =
    ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

using maptest::Bytes;
using Lines = std::vector<std::u16string>;
using Calls = std::vector<std::string>;

std::u16string PseudoName(u32 id) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(id, name);
    return name;
}

// Messages show a pseudo name as its file id.
std::u16string Shown(u32 id) {
    // The width of 8 counts the 0x, so 0x2a becomes 0x00002a and 0x12345 becomes 0x012345, as the
    // log lines print them.
    char text[16];
    std::snprintf(text, sizeof text, "%#08x", id);
    return OsUtf8ToWide(text);
}

// A stored client map with its own mission and locations.
const char* kStored = R"({"level": 1, "client": {"omit": ["Mission", "Locations"]}, "components": [
    {"component": "Mission", "fields": {"eye": [1, 2, 3], "target": [4, 5, 6],
                                        "lists": [[[100, -200, 64, 5]], [], [[1.5, 2.5]]]}},
    {"component": "Locations", "fields": {"sections": [[1, [[10, 20, 64, 65535]]]]}}]})";

// The thread's current map and a default archive on a file layer, both
// gone afterwards.
struct MapArchiveFixture : ::testing::Test {
    HArchive archive = nullptr;
    maptest::LogCapture log;
    maptest::NeighbourRecorder neighbours;
    maptest::PathRowStandIn pathRow;

    // The layer must be in place before the archive is opened, because the open goes through it.
    // The log is cleared last, so a test sees only lines of its own. A failed ASSERT ends just
    // this function, and TearDown copes with a null archive.
    void Open(FileLayer* layer, const std::u16string& path) {
        FileSetLayer(layer);
        archive = ArchiveOpen(path.c_str(), FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        ArchiveSetDefault(archive);
        log.Clear();
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        ArchiveSetDefault(nullptr);
        if (archive) {
            BeforeClose();
            HandleClose(archive);
        }
        AfterClose();
        FileSetLayer(nullptr);
        MapStandInConfigure(nullptr);
    }
    virtual void BeforeClose() {}
    virtual void AfterClose() {}
};

// Runs on a real file in a temporary directory. The tests put stored bytes into stream 0 or
// prepared ones into stream 1, start the map by its pseudo name, then compare the log lines,
// stream 1 and the current map with what is expected.
struct MapRoadFixture : MapArchiveFixture {
    OsTempDir dir;
    std::u16string path;

    void SetUp() override {
        OsTestInit();
        path = OsUtf8ToWide(dir.Path() + "/maps.arc");
        Open(ExeFileLayerGet(), path);
    }
    // The archive works on its own threads, so the close waits until it is idle, for at most 30000
    // sleeps of at least 1 ms. After that it closes all the same. The cast holds because SetUp
    // opened the archive with the ExeFile layer.
    void BeforeClose() override {
        auto* volume = static_cast<ExeFileArchive*>(FileGetVolume(archive));
        for (int i = 0; i < 30000 && !ExeFileArchiveIsIdle(volume); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The file may still be open when HandleClose returns. The wait comes before `dir`, a member,
    // is destroyed.
    void AfterClose() override { EXPECT_TRUE(WaitFileClosed(OsWideToUtf8(path.c_str()))); }

    void Put(u32 id, u32 stream, const Bytes& data) {
        HFile f = ArchiveFileOpen(archive, id, stream, FILE_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, data.data(), u32(data.size()));
        HandleClose(f);
    }
    bool Has(u32 id, u32 stream) { return ArchiveCheckFile(archive, id, stream); }
    // Copies the bytes out while the lock is held. A stream that can't be opened gives empty
    // bytes, so use Has to tell a missing stream from an empty one.
    Bytes Get(u32 id, u32 stream) {
        HFile f = ArchiveFileOpen(archive, id, stream, FILE_READ, nullptr);
        if (!f)
            return {};
        u32 size = 0;
        const void* p = FileLock(f, &size);
        const Bytes out(static_cast<const u8*>(p), static_cast<const u8*>(p) + size);
        FileUnlock(f, p);
        HandleClose(f);
        return out;
    }
    // What the re-bloat of `stored` under the id's pseudo name gives.
    Bytes Bloated(u32 id, const Bytes& stored) {
        // The conversion is run directly here, without the archive. Comparing with it shows what
        // the loading road writes, not whether the conversion itself is right.
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        TArray<u8> out;
        const std::u16string name = PseudoName(id);
        EXPECT_TRUE(MapDataBloat(name.c_str(), stored.data(), u32(stored.size()), MAP_KIND_CLIENT, 2,
                                 &progress, &out, nullptr, nullptr));
        // The re-bloat's version mark: chunk 0xF0000000 holding version 1.
        Bytes bytes(out.begin(), out.end());
        // Each word goes out low byte first, so 0xF0000000 becomes 00 00 00 F0. The mark is 12
        // bytes in all, the length that the test of old prepared forms cuts off.
        for (u32 word : {0xF0000000u, 4u, 1u})
            for (u32 i = 0; i < 4; ++i)
                bytes.push_back(u8(word >> (8 * i)));
        return bytes;
    }
    bool Start(u32 id) { return MapStart(PseudoName(id).c_str(), nullptr, nullptr); }
};

// A square of 6144 around the origin, two blocks of 3072 each way. The map built from kStored has
// the same bounds, so this check does not tell it from the default map.
void ExpectDefaultBounds() {
    MapRect r;
    MapGetBounds(&r);
    EXPECT_EQ(r.x0, -3072.0f);
    EXPECT_EQ(r.y0, -3072.0f);
    EXPECT_EQ(r.x1, 3072.0f);
    EXPECT_EQ(r.y1, 3072.0f);
}

// The first start finds no stream 1, converts stream 0, writes the result to stream 1 and loads
// it. The second start must load without a log line, which shows that the written form was
// accepted.
TEST_F(MapRoadFixture, AMissingPreparedFormIsRebloatedOnceAndLoadedDirectlyNextTime) {
    const u32 id = 0x12345;
    const Bytes stored = maptest::BuildMap(kStored);
    Put(id, MAP_STREAM_STORED, stored);
    ASSERT_FALSE(Has(id, MAP_STREAM_PREPARED));
    std::vector<float> values;
    auto callback = [](i32, void* user, float value) { static_cast<std::vector<float>*>(user)->push_back(value); };
    ASSERT_TRUE(MapStart(PseudoName(id).c_str(), callback, &values));
    EXPECT_EQ(log.lines(), Lines{u"Map file '0x012345' failed to load.  Attempting to re-bloat."});
    EXPECT_EQ(neighbours.calls(), (Calls{"vis invalidate", "model 1"}));
    ASSERT_FALSE(values.empty());
    EXPECT_FLOAT_EQ(values.back(), 1.0f);
    // Stream 1 holds the converted file, and the map came from it.
    EXPECT_EQ(Get(id, MAP_STREAM_PREPARED), Bloated(id, stored));
    ASSERT_TRUE(MapIsLoaded());
    const MapObject* map = MapGetCurrent();
    ASSERT_NE(map->locations, nullptr);
    ASSERT_EQ(map->locations->lists[1].Count(), 1u);
    // The stored entry is 10, 20, 64, 65535. The heading fits 64 as a quarter of 256 steps, which
    // is pi / 2, and 65535 is expected one lower, as 65534.
    EXPECT_EQ(map->locations->lists[1][0].value, 65534.0f);
    EXPECT_EQ(map->locations->lists[1][0].heading, std::numbers::pi_v<float> / 2);
    float eye[3], target[3];
    MapGetMissionView(eye, target);
    EXPECT_EQ(eye[2], 3.0f);
    EXPECT_EQ(target[0], 4.0f);
    // The three stored mission lists hold one, no and one point. An index past the end gives null
    // instead of an assert, as index 1 of list 2 shows.
    EXPECT_EQ(MapGetMissionPointCount(0), 1u);
    EXPECT_EQ(MapGetMissionPointCount(1), 0u);
    EXPECT_EQ(MapGetMissionPoint(0, 0)->y, -200.0f);
    EXPECT_EQ(MapGetMissionPoint(2, 0)->x, 1.5f);
    EXPECT_EQ(MapGetMissionPoint(2, 1), nullptr);
    ExpectDefaultBounds();
    EXPECT_EQ(MapGetMissionId(), 0);
    MapSetMissionId(77);
    EXPECT_EQ(MapGetMissionId(), 77);

    neighbours.Clear();
    MapUnload();
    EXPECT_FALSE(MapIsLoaded());
    EXPECT_EQ(neighbours.calls(), (Calls{"vis reset", "sound 500", "model 0"}));

    log.Clear();
    ASSERT_TRUE(Start(id));
    EXPECT_TRUE(log.lines().empty()) << "no second re-bloat";
    EXPECT_EQ(MapGetCurrent()->locations->lists[1].Count(), 1u);
}

// A map prepared by a client before the version mark (without prop outlines
// and sight data) is made again from its stored form on the next start, once;
// without a stored form the old prepared one still loads.
TEST_F(MapRoadFixture, AnOldPreparedFormHealsOnTheNextStart) {
    const u32 id = 0x4321;
    const Bytes stored = maptest::BuildMap(kStored);
    Bytes old = Bloated(id, stored);
    // Without its last 12 bytes the file has no version mark, and that is all that makes it old
    // here.
    old.resize(old.size() - 12);  // as the old re-bloat wrote it
    Put(id, MAP_STREAM_STORED, stored);
    Put(id, MAP_STREAM_PREPARED, old);
    // Both forms exist, but the unmarked prepared one is not used as it is: stream 1 is written
    // again with the mark. The next start finds the mark and logs nothing.
    ASSERT_TRUE(Start(id));
    EXPECT_EQ(log.lines(), Lines{u"Map file '0x004321' was prepared by an older client.  Re-bloating."});
    EXPECT_EQ(Get(id, MAP_STREAM_PREPARED), Bloated(id, stored));
    EXPECT_EQ(MapGetCurrent()->locations->lists[1].Count(), 1u);
    log.Clear();
    ASSERT_TRUE(Start(id));
    EXPECT_TRUE(log.lines().empty()) << "healed: no second re-bloat";

    const u32 alone = id + 1;
    Put(alone, MAP_STREAM_PREPARED, old);
    log.Clear();
    ASSERT_TRUE(Start(alone));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(Get(alone, MAP_STREAM_PREPARED), old) << "left as it was";
    EXPECT_EQ(MapGetCurrent()->locations->lists[1].Count(), 1u);
}

// The log lines follow the order of the attempts: prepared, stored, default. The default map is
// not written to stream 1, and unlike the start from kStored above, this one makes no model call.
TEST_F(MapRoadFixture, WithoutEitherFormTheDefaultMapIsMade) {
    const u32 id = 0x2A;
    ASSERT_TRUE(Start(id));
    EXPECT_EQ(log.lines(), (Lines{u"Map file '" + Shown(id) + u"' failed to load.  Attempting to re-bloat.",
                                  u"Map '" + Shown(id) + u"' failed to load", u"Creating default map"}));
    ASSERT_TRUE(MapIsLoaded());
    ExpectDefaultBounds();
    EXPECT_EQ(MapGetMissionPointCount(1), 1u);  // the created mission
    EXPECT_FALSE(Has(id, MAP_STREAM_PREPARED));
    EXPECT_EQ(neighbours.calls(), Calls{"vis invalidate"});
}

TEST_F(MapRoadFixture, BrokenFormsCases) {
    // `loads` and `writesPrepared` are separate because a conversion can succeed and its result
    // still fail to load, as with the mission of version 9.
    struct Case {
        const char* what;
        std::string prepared;  // builder JSON, "garbage" or "" for none
        std::string stored;
        bool loads;           // else the default map
        bool writesPrepared;  // stream 1 holds the re-bloat afterwards
        Lines lines;          // '%' is the shown name
    };
    const std::u16string rebloat = u"Map file '%' failed to load.  Attempting to re-bloat.";
    const std::u16string notRiff = u"Map '%' is not a valid riff type";
    const Lines fallBack = {u"Map '%' failed to load", u"Creating default map"};
    // The two bad stored forms fail at different steps. The locations fault stops the conversion,
    // so the log names a Stripped chunk and nothing is written. The mission fault gets through it
    // and shows only when the written file is loaded, as a Bloated chunk.
    const std::string noEnd = R"({"level": 1, "client": {"omit": ["Locations"]}, "components": [
        {"component": "Locations", "fields": {"end": false}}]})";
    const std::string badMission = R"({"level": 1, "client": {"omit": ["Mission"]}, "components": [
        {"component": "Mission", "fields": {"version": 9}}]})";
    const Case cases[] = {
        {"a broken prepared form is replaced", "garbage", kStored, true, true, {notRiff, rebloat}},
        {"a prepared form alone loads", R"({"client": {}})", "", true, false, {}},
        {"a stored form that is no map", "garbage", "garbage", false, false,
         {notRiff, rebloat, notRiff, fallBack[0], fallBack[1]}},
        {"a stored form that does not bloat", "", noEnd, false, false,
         {rebloat, u"Map '%' corrupt chunk 'Locations Stripped Data'", fallBack[0], fallBack[1]}},
        // The converted file is kept, but there is no second re-bloat.
        {"a converted file that does not load", "", badMission, false, true,
         {rebloat, u"Map '%' corrupt chunk 'Mission Bloated Data'", fallBack[0], fallBack[1]}},
    };
    std::vector<std::string> jsons;
    for (const Case& c : cases) {
        // Longer than the 7 letters of "garbage" means builder JSON. The other entries get a
        // filler, so that `files` keeps two per case; the filler is never written to the archive.
        jsons.push_back(c.prepared.size() > 7 ? c.prepared : R"({"version": 3})");
        jsons.push_back(c.stored.size() > 7 ? c.stored : R"({"version": 3})");
    }
    const std::vector<Bytes> files = maptest::BuildMaps(jsons);
    const Bytes garbage = {'n', 'o', ' ', 'm', 'a', 'p'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index comes from the element's address, so `c` must stay a reference. Case 2 gets id
        // 0x1002 and files 4 and 5.
        const u32 id = 0x1000 + u32(&c - cases);
        const size_t i = size_t(&c - cases) * 2;
        const Bytes prepared = c.prepared == "garbage" ? garbage : files[i];
        const Bytes stored = c.stored == "garbage" ? garbage : files[i + 1];
        if (!c.prepared.empty())
            Put(id, MAP_STREAM_PREPARED, prepared);
        if (!c.stored.empty())
            Put(id, MAP_STREAM_STORED, stored);
        log.Clear();
        ASSERT_TRUE(Start(id));
        Lines want;
        for (std::u16string line : c.lines) {
            if (const size_t at = line.find(u'%'); at != line.npos)
                line.replace(at, 1, Shown(id));
            want.push_back(line);
        }
        EXPECT_EQ(log.lines(), want);
        if (c.writesPrepared)
            EXPECT_EQ(Get(id, MAP_STREAM_PREPARED), Bloated(id, stored));
        else if (!c.prepared.empty())
            EXPECT_EQ(Get(id, MAP_STREAM_PREPARED), prepared) << "left as it was";
        else
            EXPECT_FALSE(Has(id, MAP_STREAM_PREPARED));
        // One location in list 1 is the sign of kStored. The default map and the map built from an
        // empty client have none, so 0 is expected there even where a load succeeded.
        EXPECT_EQ(MapGetCurrent()->locations->lists[1].Count(), c.writesPrepared && c.loads ? 1u : 0u);
    }
}

// A plain path has no second stream to convert from, so a missing file gives one log line and no
// attempt to re-bloat.
TEST_F(MapRoadFixture, PathsAreReadButNeverRebloated) {
    const Bytes file = maptest::BuildMap(R"({"client": {}})");
    const std::string good = dir.Path() + "/good.map";
    maptest::WriteBytes(good, file.data(), file.size());
    const std::u16string goodName = OsUtf8ToWide(good), missing = OsUtf8ToWide(dir.Path() + "/none.map");
    ASSERT_TRUE(MapStart(goodName.c_str(), nullptr, nullptr));
    EXPECT_TRUE(log.lines().empty());
    MapObject* loaded = MapGetCurrent();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    // Without a default the current map stays.
    EXPECT_FALSE(MapLoadAndSet(missing.c_str(), MAP_KIND_CLIENT, false, &progress));
    EXPECT_EQ(log.lines(), Lines{u"Map '" + missing + u"' failed to load"});
    EXPECT_EQ(MapGetCurrent(), loaded);
}

// An empty array is filled with the bytes that were read; one with content is the source itself.
// The returned map is not made current, so the test frees it.
TEST_F(MapRoadFixture, LoadFileFillsOrUsesTheByteArray) {
    const u32 id = 0x4321;
    const Bytes file = maptest::BuildMap(R"({"client": {}})");
    Put(id, MAP_STREAM_PREPARED, file);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<u8> bytes;
    MapObject* map = MapLoadFile(PseudoName(id).c_str(), MAP_KIND_CLIENT, &bytes, &progress);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), file);
    MapDataFree(map);
    // Bytes with content are loaded instead of any file, even for "(null)".
    map = MapLoadFile(u"(null)", MAP_KIND_CLIENT, &bytes, &progress);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->params.format, 0x03000020u);
    MapDataFree(map);
    // A single bad byte must make the load fail although a good file stands under the same name:
    // the array replaces the file, with no way back to it.
    bytes.SetCount(0);
    bytes.Push('x');
    log.Clear();
    EXPECT_EQ(MapLoadFile(PseudoName(id).c_str(), MAP_KIND_CLIENT, &bytes, &progress), nullptr);
    EXPECT_EQ(log.lines(), (Lines{u"Map '0x004321' is not a valid riff type", u"Map '0x004321' failed to load"}));
}

TEST_F(MapRoadFixture, ALaterLoadBuildsTheNewMapBeforeFreeingTheOld) {
    TArray<MapStandInCall> record;
    MapStandInSettings settings;
    settings.record = &record;
    MapStandInConfigure(&settings);
    ASSERT_TRUE(MapStart(u"(null)", nullptr, nullptr));
    MapObject* first = MapGetCurrent();
    // Drops the calls of the first start, so the record holds just the second one: the new map's
    // creates and the old map's destroys.
    record.SetCount(0);
    ASSERT_TRUE(MapStart(u"(null)", nullptr, nullptr));
    EXPECT_NE(MapGetCurrent(), first);
    // ~0u stands for no destroy seen. The less-than check alone would pass with it, hence the
    // second check after the loop.
    u32 lastCreate = 0, firstDestroy = ~0u;
    for (u32 i = 0; i < record.Count(); ++i) {
        if (record[i].op == MAP_STANDIN_CREATE)
            lastCreate = i;
        if (record[i].op == MAP_STANDIN_DESTROY && firstDestroy == ~0u)
            firstDestroy = i;
    }
    EXPECT_LT(lastCreate, firstDestroy);
    EXPECT_NE(firstDestroy, ~0u);
    // TearDown frees the current map and would otherwise add calls to a local array that is
    // already gone.
    MapStandInConfigure(nullptr);  // before the record goes
}

// Takes the stored bytes straight from memory, with no stream 0, and gives the converted form
// twice: in the array, whose earlier content must be replaced, and in stream 1.
TEST_F(MapRoadFixture, RebloatDownloadedWritesThePreparedForm) {
    const u32 id = 0x777;
    const Bytes stored = maptest::BuildMap(kStored);
    std::vector<float> values;
    auto callback = [](i32, void* user, float value) { static_cast<std::vector<float>*>(user)->push_back(value); };
    TArray<u8> out;
    out.Push(1);
    ASSERT_TRUE(MapRebloatDownloaded(id, u32(stored.size()), stored.data(), &out, callback, &values));
    EXPECT_EQ(Bytes(out.begin(), out.end()), Bloated(id, stored));
    EXPECT_EQ(Get(id, MAP_STREAM_PREPARED), Bloated(id, stored));
    ASSERT_FALSE(values.empty());
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GE(values[i], values[i - 1]);
    EXPECT_FLOAT_EQ(values.back(), 1.0f);
    // Without an output array, and refusals.
    ASSERT_TRUE(MapRebloatDownloaded(id + 1, u32(stored.size()), stored.data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(Get(id + 1, MAP_STREAM_PREPARED), Bloated(id + 1, stored));
    const u8 notMap[6] = {'f', 'f', 'l', 't', 2, 0};
    log.Clear();
    // Both calls are refused, but only the first leaves a log line: six bytes are examined, while
    // a size of 0 ends the call silently.
    EXPECT_FALSE(MapRebloatDownloaded(id + 2, sizeof notMap, notMap, nullptr, nullptr, nullptr));
    EXPECT_FALSE(MapRebloatDownloaded(id + 2, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(Has(id + 2, MAP_STREAM_PREPARED));
    EXPECT_EQ(log.lines(), Lines{u"Map '0x000779' is not a valid riff type"});
}

TEST_F(MapRoadFixture, TerrainTexturesGoToTheTerrain) {
    const u8 data[3] = {1, 2, 3};
    TArray<u8> out;
    // The result is the terrain's own answer, passed on. A count of 2 after two calls shows that
    // the array is handed over without being cleared, also in the refused call.
    EXPECT_TRUE(MapBloatTerrainTexture(3, data, &out));
    neighbours.SetTextureResult(false);
    EXPECT_FALSE(MapBloatTerrainTexture(3, data, &out));
    EXPECT_EQ(out.Count(), 2u);
    EXPECT_EQ(neighbours.calls(), (Calls{"texture 3", "texture 3"}));
}

// A file layer that counts every file it is asked for and can refuse writes.
struct CountingLayer : FakeFileLayer {
    int opens = 0;
    bool refuseWrites = false;
    // Counts before refusing, so a refused write is part of `opens`.
    bool StreamOpen(FileArchiveVolume* v, u32 id, u32 stream, u32 flags, u32* token) override {
        ++opens;
        if ((flags & FILE_WRITE) && refuseWrites)
            return false;
        return FakeFileLayer::StreamOpen(v, id, stream, flags, token);
    }
    FileDiskVolume* DiskOpen(const char16_t* path, u32 flags, u32* error) override {
        ++opens;
        return FakeFileLayer::DiskOpen(path, flags, error);
    }
};

struct MapFakeFilesFixture : MapArchiveFixture {
    CountingLayer layer;
    // `layer` is a member and so outlives TearDown, which closes the archive on it. Opening the
    // archive does not pass through the two counted calls, so `opens` starts a test at 0.
    void SetUp() override { Open(&layer, u"/fake/maps.arc"); }
};

// The text "(null)" asks for the default map at once, with no failed attempt before it.
TEST_F(MapFakeFilesFixture, NullIsTheDefaultMapWithoutAnyFile) {
    ASSERT_TRUE(MapStart(u"(null)", nullptr, nullptr));
    EXPECT_EQ(layer.opens, 0);
    EXPECT_TRUE(log.lines().empty());
    ExpectDefaultBounds();
    EXPECT_EQ(MapGetCurrent()->params.format, 0x03000020u);
}

TEST_F(MapFakeFilesFixture, AStreamThatCannotBeWrittenEndsTheRoad) {
    const Bytes stored = maptest::BuildMap(kStored);
    FakeFileLayer::Archive(FileGetVolume(archive))->streams[{0x99, 0}] =
        std::string(stored.begin(), stored.end());
    layer.refuseWrites = true;
    // The stored form itself converts, but the result is not loaded from memory when stream 1
    // can't be written; the default map takes over.
    ASSERT_TRUE(MapStart(PseudoName(0x99).c_str(), nullptr, nullptr));
    EXPECT_EQ(log.lines(), (Lines{u"Map file '0x000099' failed to load.  Attempting to re-bloat.",
                                  u"Map '0x000099' could not be opened for writing",
                                  u"Map '0x000099' failed to load", u"Creating default map"}));
    EXPECT_EQ(layer.opens, 3);  // stream 1, stream 0, stream 1 for writing
}

// Settings and the object

struct MapSettingsFixture : ::testing::Test {
    // The detail settings belong to the process, not to a map. A changed value would reach later
    // tests, and the check of the defaults could fail.
    u32 saved[MAP_DETAIL_KINDS];
    maptest::NeighbourRecorder neighbours;
    void SetUp() override {
        for (u32 k = 0; k < MAP_DETAIL_KINDS; ++k)
            saved[k] = MapGetDetail(k);
    }
    void TearDown() override {
        for (u32 k = 0; k < MAP_DETAIL_KINDS; ++k)
            MapSetDetail(k, saved[k]);
        MapSetCurrent(nullptr);
    }
};

TEST_F(MapSettingsFixture, DetailsAndTheirTerrainPreferences) {
    EXPECT_EQ(MapGetDetail(MAP_DETAIL_WATER), 2u);
    EXPECT_EQ(MapGetDetail(MAP_DETAIL_TERRAIN), 3u);
    // Kinds 1 and 2 go on to the terrain, kind 0 does not. Kind 5 is out of range and ignored when
    // set, while reading kind 3 ends the process.
    MapSetDetail(1, 3);
    EXPECT_EQ(MapGetDetail(1), 3u);
    MapSetDetail(2, 4);
    MapSetDetail(0, 1);
    MapSetDetail(5, 9);
    EXPECT_EQ(MapGetDetail(0), 1u);
    EXPECT_EQ(MapGetDetail(1), 3u);
    EXPECT_EQ(MapGetDetail(2), 4u);
    EXPECT_EQ(neighbours.calls(), (Calls{"terrain 1 3", "terrain 2 4"}));
    EXPECT_DEATH(MapGetDetail(3), "");
    // The terrain's own limits, with the default neighbours.
    MapSetNeighbours(nullptr);
    EXPECT_DEATH(MapSetDetail(1, 4), "");
    EXPECT_DEATH(MapSetDetail(2, 5), "");
}

TEST_F(MapSettingsFixture, ApplyingTheTerrainDetailNeedsAMap) {
    // Without a current map the call is dropped and no neighbour hears of it.
    MapApplyTerrainDetail();
    EXPECT_TRUE(neighbours.calls().empty());
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapSetCurrent(MapDataCreate(MAP_KIND_CLIENT, {6144, 6144}, &progress));
    MapApplyTerrainDetail();
    EXPECT_EQ(neighbours.calls(), Calls{"terrain apply"});
}

TEST_F(MapSettingsFixture, TheObjectAndTheQueriesThatNeedAMap) {
    // The object is made and freed without becoming current, so the queries below still run
    // without a map and must assert.
    MapObject* map = MapObjectCreate();
    EXPECT_EQ(map->flags, ~0u);
    EXPECT_EQ(map->reflections.Chunk(), 64u);
    for (const TArray<MissionPoint>& list : map->mission.points)
        EXPECT_EQ(list.Chunk(), 16u);
    EXPECT_TRUE(map->overlays.IsEmpty());
    EXPECT_EQ(map->frameCounter, 0u);
    EXPECT_EQ(map->updateFlags, 0u);
    EXPECT_EQ(map->locations, nullptr);
    MapObjectFree(map);
    EXPECT_FALSE(MapIsLoaded());
    float eye[3], target[3];
    MapRect r;
    EXPECT_DEATH(MapGetMissionView(eye, target), "");
    EXPECT_DEATH(MapGetBounds(&r), "");
    // A null pointer is not the same as the text "(null)": it asserts instead of giving the
    // default map.
    EXPECT_DEATH(MapStart(nullptr, nullptr, nullptr), "");
}

}  // namespace
