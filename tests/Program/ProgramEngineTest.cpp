// The program's module table plugs the engine modules in: downloaded records
// reach the module that owns their kind (the archive's own stand-ins, which
// succeed and record every call, are never reached), and the placed models
// and the model entries of start-up are the model system's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Archive/Dn.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Cinematic/CiCli.h"
#include "Client/Mission/MsCli.h"
#include "Client/Item/ItCliView.h"
#include "Base/os/File.h"
#include "Base/rtl/HandleCount.h"
#include "Base/rtl/Log.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapNeighbours.h"
#include "Engine/Map/MapSound.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/PrSeam.h"
#include "Engine/Map/StApi.h"
#include "Engine/Model/CpsBase.h"
#include "Engine/Model/CpsPlayer.h"
#include "Engine/AgentView/AvSeam.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrMaterial.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCharacter.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlSeams.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlUpdate.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/ZnApi.h"
#include "Program/ClientProgram.h"
#include "Sound/SndMain.h"
#include "Sound/SndMusic.h"
#include "Ui/Pregame/UiGame.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/TestPython.h"

namespace {

std::vector<std::u16string> g_lines;
void Listen(u32, const char16_t* text) {
    g_lines.push_back(text);
}

// A default archive on an in-memory file layer and a log listener, both
// gone afterwards.
struct ProgramEngine : ::testing::Test {
    FakeFileLayer files;
    HArchive archive = nullptr;
    const ClientModules* modules = nullptr;

    void SetUp() override {
        FileSetLayer(&files);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        ArchiveSetDefault(archive);
        modules = ClientProgramModules();
        TArray<DnBloatCall> stale;
        DnTakeBloatCalls(&stale);
        g_lines.clear();
        LogAddListener(Listen);
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive);
        FileSetLayer(nullptr);
    }
    bool Logged(const std::u16string& line) const {
        for (const std::u16string& l : g_lines)
            if (l == line)
                return true;
        return false;
    }
};

std::vector<u8> Record(const char* head, u32 headSize, u32 size) {
    std::vector<u8> r(size, 0x5A);
    std::copy(head, head + headSize, r.begin());
    return r;
}

TEST_F(ProgramEngine, DownloadedRecordsReachTheirModules) {
    struct Case {
        const char* what;
        u32 fileId;
        std::vector<u8> record;
        u32 result;
        u32 failed;
    } cases[] = {
        // Damaged content: the owning module refuses what a stand-in takes.
        {"image", 0x9101, Record("ATEX", 4, 16), 0, 1},
        {"map", 0x9102, Record("fflt\x03", 5, 24), 0, 1},
        {"model", 0x9103, Record("fflt\x02", 5, 5), 1, 0},
        {"terrain texture", 0x9104, Record("ATTX", 4, 20), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u32 failed = 7;
        TArray<u8> out;
        void* job = nullptr;
        EXPECT_EQ(DnBloatFile(c.fileId, u32(c.record.size()), c.record.data(), &failed, &out, &job),
                  c.result);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(job, nullptr);
        EXPECT_EQ(out.Count(), 0u);
    }
    // The model module writes its streams of the file itself.
    EXPECT_TRUE(ArchiveCheckFile(archive, 0x9103, MDL_STREAM_BLOATED_MODEL));
    EXPECT_TRUE(ArchiveCheckFile(archive, 0x9103, MDL_STREAM_COLLISION));
    // The map's texture conversion is the terrain's.
    EXPECT_TRUE(Logged(u"Terrain texture of 20 bytes cannot be bloated"));
    TArray<DnBloatCall> calls;
    DnTakeBloatCalls(&calls);
    EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(ProgramEngine, ModelsAreTheModelSystems) {
    ImgConvRegisterAll();
    const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(u"/none/missing.mdl", origin, 0, nullptr);
    ASSERT_NE(model, nullptr);  // the placeholder
    TArray<HandleRecord*> parts;
    const ModelTime at{0, 0};
    ModelUpdate(model, &parts, &at);
    EXPECT_NE(parts.Count(), 0u);
    HandleClose(model);
    EXPECT_EQ(modules->modelSetKeepShared, &ModelSetKeepDefinitions);
    EXPECT_EQ(modules->modelSuspendImpostors, &ModelSuspendImpostors);
    EXPECT_EQ(modules->modelFullDetailPush, &ModelForceFullDetail);
}

// Props, the character screens and the agent views reach the same models:
// a missing file gives the placeholder, which answers every call.
TEST_F(ProgramEngine, PropsCharactersAndAgentViewsUseTheModelSystem) {
    ImgConvRegisterAll();
    const float origin[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    const PropModelOps& props = PropModel();
    HModel model = props.create(u"/none/missing.mdl", origin, 0, nullptr);
    ASSERT_NE(model, nullptr);
    props.setPositionAndUp(model, origin, forward, up);
    props.setOpacity(model, 128);
    TArray<HGrModel> list;
    props.update(model, &list, 0.1f, PROP_MODEL_UPDATE_MAIN);
    EXPECT_NE(list.Count(), 0u);
    float radius = -1, top = -1, bottom = -1, distance = 100;
    props.getBounds(model, 0, &radius, &top, &bottom);
    EXPECT_GE(radius, 0.0f);
    u32 set = 7;
    EXPECT_EQ(props.intersectGeometry(model, origin, forward, 0, &distance, &set), 0u);
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(distance, 100.0f);
    float altitude = 0;
    EXPECT_FALSE(props.queryAltitude(model, origin, 1, 10.0f, &altitude));

    // No stance of a model without sequences: nothing found, nothing played.
    u32 found = 9, index = 9;
    ModelFindSequence(model, 0x100, &found, &index);
    EXPECT_EQ(found, 0u);
    ModelPlaySequenceIndex(model, 0, 16);
    EXPECT_EQ(ModelGetGlobalMode(), 0u);

    float bounds[3] = {-1, -1, -1};
    AvModel().getBounds(model, 0, bounds);
    EXPECT_GE(bounds[0], 0.0f);
    TArray<AvPoint3> points, directions;
    AvModel().getAttachPoints(model, 0, &points, &directions);
    EXPECT_EQ(points.Count(), directions.Count());
    HandleClose(model);
}

// Models and fireworks play through the sound system: the handles they get
// are its sounds, which follow a moved model and end when closed.
TEST_F(ProgramEngine, ModelAndFireworkSoundsAreTheSoundSystems) {
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndInitialize(1);
    const ModelSoundOps* model = ModelSoundGetOps();
    const float at[3] = {10, 20, 30};
    HSound sound = model->play3d(u"/snd/missing.mp3", 0x811, at, 1.0f);
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(SndSoundLookup(sound), nullptr);
    model->setParam(sound, 3, 7);
    const float moved[3] = {11, 20, 30};
    EXPECT_EQ(model->setPosition(sound, moved), SndSoundIsActive(sound));
    model->close(sound);

    const EnvFireworksSound* fireworks = EnvGetFireworksSound();
    HandleRecord* loop = fireworks->play(u"/snd/missing.mp3", 1);
    ASSERT_NE(loop, nullptr);
    EXPECT_NE(SndSoundLookup(loop), nullptr);
    fireworks->stop(loop, 0);
    HandleClose(loop);
    SndShutdown();
    SndSetDeviceChoice(SND_DEVICE_AUTO);
}

// The terrain and zones rows are the terrain module's, not the map's
// stand-ins, and the other rows stay the map's own.
TEST_F(ProgramEngine, MapTerrainRowsAreTheTerrainModules) {
    const MapComponentOps* ops = MapDataGetComponentOps();
    EXPECT_EQ(ops->terrain, &g_trnMapTerrainOps);
    EXPECT_EQ(ops->zones, &g_znMapZonesOps);
    EXPECT_EQ(ops->props, g_mapDefaultComponentOps.props);
    EXPECT_EQ(ops->environment, g_mapDefaultComponentOps.environment);
    // The zones place model-system models and list them for the sight build.
    EXPECT_EQ(ZnMapGetOps().setScale, &ModelSetScale);
    EXPECT_EQ(StBuild().exportZones, &ZnExportPlacements);
}

// The demo map the file server hands out (tools/map/demo_map.py), stored as
// a download leaves it, loads through the program's own map rows: the
// terrain answers the demo heights, the props and their model files are
// placed.
// The demo map's files (tools/map/demo_map.py) stored as a download leaves
// them; false when the builder fails.
bool StoreDemoMap(HArchive archive) {
    const OsTempDir dir;
    const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/map/demo_map.py' files '" +
                            dir.Path() + "'";
    if (std::system(cmd.c_str()) != 0)
        return false;
    u32 stored = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const u32 id = u32(std::stoul(e.path().filename().string(), nullptr, 16));
        HFile f = ArchiveFileOpen(archive, id, 0, FILE_WRITE, nullptr);
        if (!f)
            return false;
        FileWrite(f, data.data(), u32(data.size()));
        HandleClose(f);
        ++stored;
    }
    return stored >= 10;
}

bool LoadDemoMap() {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0xD3000, name);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return MapLoadAndSet(name, MAP_KIND_CLIENT, false, &progress);
}

TEST_F(ProgramEngine, TheDemoMapLoadsWithItsTerrainAndProps) {
    ImgConvRegisterAll();
    ASSERT_TRUE(StoreDemoMap(archive));
    // The mission client's check of the path data: nothing out of step
    // without a map; the demo map's stored checksum is not the one of the
    // client's build (the fixture cannot compute it), so it is out of step.
    EXPECT_EQ(MsCliNeighboursInUse().pathDataInSync(), 1u);

    ASSERT_TRUE(LoadDemoMap());
    EXPECT_TRUE(MapIsLoaded());
    EXPECT_EQ(MsCliNeighboursInUse().pathDataInSync(), 0u);
    // The stored form is re-bloated and both layers are converted; nothing
    // else is refused or substituted.
    const std::vector<std::u16string> logged = {u"Map file '0x0d3000' failed to load.  Attempting to re-bloat.",
                                                u"Bloating terrain texture: '0x0d3001'",
                                                u"Bloating terrain texture: '0x0d3002'"};
    EXPECT_EQ(g_lines, logged);
    MapRect bounds{};
    MapGetBounds(&bounds);
    EXPECT_EQ(bounds.x0, -3072.0f);
    EXPECT_EQ(bounds.x1, 3072.0f);
    EXPECT_EQ(PropsGetCount(MapGetCurrent()->props), 12u);
    // The model files' collision outlines reach the path map: each prop's
    // ground is off the path, the ground beside it on it (houses 300 units
    // a side at (-1800 + 900 i, -1500), pillars 80 a side on a 600 grid).
    const struct {
        float x, y;
        u32 onPath;
    } ground[] = {{-1800, -1500, 0}, {-900, -1400, 0}, {0, -1600, 0}, {-600, 300, 0}, {600, 1500, 0},
                  {0, 900, 0},       {-1800, -1250, 1}, {-1350, -1500, 1}, {-500, 300, 1}, {600, 1600, 1},
                  {0, 0, 1}};
    for (const auto& g : ground) {
        SCOPED_TRACE(testing::Message() << g.x << ", " << g.y);
        EXPECT_EQ(MapIsOnPath(AgentPos{g.x, g.y, 0, nullptr}) != 0, g.onPath != 0);
    }
    // The ground rises 4 units a 96-unit sample eastwards (up is -z), the
    // same along every row, between samples on the straight line; the query
    // answers within a unit's rise (it reads the highest ground a unit away).
    const struct {
        float x, y;
    } points[] = {{-3072, -3072}, {-3072, 3000}, {-1536, 0}, {0, 1200}, {48, -700}, {2900, 2900}};
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        float z = 0;
        EXPECT_TRUE(MapTerrainAltitude(p.x, p.y, 0, &z));
        EXPECT_NEAR(z, -4.0f * (p.x + 3072.0f) / 96.0f, 0.05f);
    }
    // A walk past a pillar's side goes around it: longer than the straight
    // line, shorter than a detour.
    const float around = MapPathDistance(AgentPos{-600, 200, 0, nullptr}, AgentPos{-600, 400, 0, nullptr}, 2000, false);
    EXPECT_GT(around, 210.0f);
    EXPECT_LT(around, 400.0f);
    // The props' solids reach the sight data, standing on the ground as
    // their models do: a line through the pillar at (0, 900) (80 units a
    // side, 300 high on ground 128 up) is blocked where it enters it; the
    // same line 200 units north, and one under the ground, are clear.
    const float west[3] = {-200, 900, -200}, east[3] = {200, 900, -200};
    float distance = 0;
    EXPECT_TRUE(MapLineOfSight(west, east, 0, &distance));
    EXPECT_NEAR(distance, 160.0f, 1.0f);
    const float northWest[3] = {-200, 1100, -200}, northEast[3] = {200, 1100, -200};
    EXPECT_FALSE(MapLineOfSight(northWest, northEast, 0, &distance));
    const float belowWest[3] = {-200, 900, 100}, belowEast[3] = {200, 900, 100};
    EXPECT_FALSE(MapLineOfSight(belowWest, belowEast, 0, &distance));
    MapUnload();
    EXPECT_FALSE(MapIsLoaded());
}

// The agent view's selection rings are overlays of the current map, with
// their layer flags, stage settings, colour and place; a pick's ray ends at
// the demo map's ground. Without a map there is no ring and no shortening.
TEST_F(ProgramEngine, RingsAndPicksMeetTheDemoMap) {
    ImgConvRegisterAll();
    ASSERT_TRUE(StoreDemoMap(archive));
    HGrTexture texture = GrBuildColorTexture(0xFF40C040u);
    const u32 spin[1] = {MAP_OVERLAY_LAYER_SPIN | MAP_OVERLAY_LAYER_SECOND_MODE};
    EXPECT_EQ(AvScene().overlayCreateRound(1, &texture, 30.0f, spin), nullptr);
    const float down[3] = {0, 0, 1}, above[3] = {-1536.0f, 0.0f, -2000.0f};
    float reach = 5000.0f;
    AvScene().mapIntersectRay(above, down, &reach);
    EXPECT_EQ(reach, 5000.0f);

    ASSERT_TRUE(LoadDemoMap());
    HandleRecord* ring = AvScene().overlayCreateRound(1, &texture, 30.0f, spin);
    ASSERT_NE(ring, nullptr);
    const float setting[3] = {0.0f, 6.0f, 0.5f};
    AvScene().overlaySetStage(ring, 1, setting);
    AvScene().overlaySetColor(ring, 0x6000FF00u);
    const AgentPos at = {-1536.0f, 0.0f, 0, nullptr};
    const float direction[2] = {0.0f, 1.0f};
    AvWorld().overlaySetPosition(ring, &at, direction);
    const MapOverlay* o = MapOverlayFromHandle(ring);
    EXPECT_EQ(o->radius, 30.0f);
    ASSERT_EQ(o->layers.Count(), 1u);
    EXPECT_EQ(o->layers[0].flags, spin[0]);
    EXPECT_EQ(o->layers[0].params[MAP_OVERLAY_SPIN_RATE], 0.5f);
    EXPECT_EQ(o->colour.r, 0x00);
    EXPECT_EQ(o->colour.g, 0xFF);
    EXPECT_EQ(o->colour.a, 0x60);
    EXPECT_EQ(o->position.x, -1536.0f);
    EXPECT_EQ(o->direction[1], 1.0f);
    // The ground there lies at -64 (up is -z): 1936 below the eye.
    AvScene().mapIntersectRay(above, down, &reach);
    EXPECT_NEAR(reach, 1936.0f, 2.0f);
    HandleClose(ring);
    MapUnload();
    HandleClose(texture);
}

// The demo map's sound loop plays through the program's sound player (on
// the mute device) once the listener is by the pond; unloading the map, or
// setting a second map in its place, stops every sound through the sound
// system and lets go of the map's sound names.
TEST_F(ProgramEngine, TheDemoMapsSoundLoopStopsWhenItIsUnloadedOrReplaced) {
    ImgConvRegisterAll();
    ASSERT_TRUE(StoreDemoMap(archive));
    SndSetDeviceChoice(SND_DEVICE_MUTE);
    SndInitialize(1);
    static u32 plays = 0, stopAlls = 0;
    static const MapSoundPlayer counting = {
        [](const char16_t* name, u32 flags) {
            HandleRecord* h = SndPlay(name, flags);
            plays += h != nullptr;
            return h;
        },
        SndStop,
        SndSoundSetVolume,
    };
    MapSoundsSetPlayer(&counting);
    static void (*programStopAll)(u32) = nullptr;
    programStopAll = MapNeighboursInUse()->sndStopAll;
    EXPECT_EQ(programStopAll, &SndStopAll);
    static MapNeighbours neighbours;
    neighbours = *MapNeighboursInUse();
    neighbours.sndStopAll = [](u32 fadeMs) {
        ++stopAlls;
        programStopAll(fadeMs);
    };
    // A copy: the map keeps its neighbours by value.
    const MapNeighbours installed = *MapNeighboursInUse();
    MapSetNeighbours(&neighbours);
    // By the pond (the loop's source at (-1000, 0), heard within 1400).
    const float eye[3] = {-1000.0f, 300.0f, -300.0f}, target[3] = {-1000.0f, 0.0f, -100.0f}, up[3] = {0, 0, -1};
    float forward[3];
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "unloaded");
        plays = stopAlls = 0;
        ASSERT_TRUE(LoadDemoMap());
        MapUpdate(eye, target, 0.5f, up, forward);
        EXPECT_EQ(plays, 1u);
        EXPECT_EQ(stopAlls, 0u);
        EXPECT_GT(MapSoundNameCount(), 0u);
        if (replace) {
            // Another map: the default one.
            MsProgress progress;
            MsProgressInit(&progress, nullptr, nullptr);
            ASSERT_TRUE(MapLoadAndSet(u"(null)", MAP_KIND_CLIENT, false, &progress));
        } else {
            MapUnload();
        }
        EXPECT_EQ(stopAlls, 1u);
        EXPECT_EQ(MapSoundNameCount(), 0u);
        if (MapIsLoaded())
            MapUnload();
    }
    MapSetNeighbours(&installed);
    MapSoundsSetPlayer(nullptr);
    SndShutdown();
    SndSetDeviceChoice(SND_DEVICE_AUTO);
    SndResetOptions();
}

// The music of a map entered: the map becomes the sound system's music
// context (the sound scripts and the add-on music choose by it) and the
// state its music state; the second state goes back to 0.
TEST_F(ProgramEngine, AMapsMusicIsTheSoundSystemsContextAndState) {
    ClientPlugScreens();
    const UiGameNeighbours& n = *UiGameNeighboursInUse();
    SndMusicSetState(7, 9);
    for (const auto& [map, state] : {std::pair<u32, u32>{81, 1}, {148, 0}}) {
        n.music(map, state);
        EXPECT_EQ(SndMusicContext(), i32(map));
        EXPECT_EQ(SndMusicAddOnContext()[2], map);
        EXPECT_EQ(SndMusicState(), i32(state));
        EXPECT_EQ(SndMusicAddOnContext()[1], state);
    }
    SndMusicSetContext(0);
}

// What a stay holds of the engine: open handles, models, textures,
// materials, composites and the map's sound names.
struct StayCounts {
    u32 handles, models, textures, materials, composites, soundNames;
    static StayCounts Now() {
        return {HandleLiveCount(), ModelLiveCount(), GrTextureLiveCount(), GrMaterialLiveCount(),
                CompositeLiveCount(), MapSoundNameCount()};
    }
    bool operator==(const StayCounts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const StayCounts& c) {
    return os << c.handles << " handles, " << c.models << " models, " << c.textures << " textures, " << c.materials
              << " materials, " << c.composites << " composites, " << c.soundNames << " sound names";
}

// The game screen's map seams as a stay runs them: a map loaded, then a
// second map (another map file with the same props and textures) loaded
// after the leave, or in place of the first while it is loaded. Nothing
// of the first is left: the engine holds what the second alone holds, and
// the leave gives everything back.
TEST_F(ProgramEngine, ASecondMapLeavesNothingOfTheFirst) {
    ImgConvRegisterAll();
    ASSERT_TRUE(StoreDemoMap(archive));
    // The second map: the demo map under another file id.
    constexpr u32 kFirst = 0xD3000, kSecond = 0xD3100;
    {
        HFile in = ArchiveFileOpen(archive, kFirst, 0, FILE_READ, nullptr);
        ASSERT_NE(in, nullptr);
        u32 size = 0;
        const void* data = FileLock(in, &size);
        ASSERT_NE(data, nullptr);
        const std::vector<u8> bytes(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
        FileUnlock(in, data);
        HandleClose(in);
        HFile out = ArchiveFileOpen(archive, kSecond, 0, FILE_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        FileWrite(out, bytes.data(), u32(bytes.size()));
        HandleClose(out);
    }
    ClientPlugScreens();
    const UiGameNeighbours& n = *UiGameNeighboursInUse();
    // A load and a few frames from the map's own view, so that the terrain
    // builds its chunks and the props their models.
    const auto load = [&](u32 file) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(file, name);
        if (!n.mapLoad(name))
            return false;
        float eye[3], target[3], forward[3];
        const float up[3] = {0, 0, -1};
        MapGetMissionView(eye, target);
        for (u32 i = 0; i < 4; ++i)
            MapUpdate(eye, target, 0.05f, up, forward);
        return true;
    };
    // The leave as the game screen runs it.
    const auto leave = [&] {
        n.compositeRelease();
        if (n.mapLoaded()) {
            n.agentViewStop();
            n.mapUnload();
        }
        n.graphicsFlush();
    };
    // Each map once alone: the first loads re-bloat, which leaves the
    // prepared forms in the archive for the stays below.
    for (const u32 file : {kFirst, kSecond}) {
        ASSERT_TRUE(load(file));
        leave();
    }
    const StayCounts before = StayCounts::Now();
    ASSERT_TRUE(load(kSecond));
    const StayCounts second = StayCounts::Now();
    leave();
    EXPECT_EQ(StayCounts::Now(), before);
    EXPECT_GT(second.handles, before.handles);
    EXPECT_GT(second.textures, before.textures);
    EXPECT_GT(second.materials, before.materials);
    EXPECT_GT(second.soundNames, before.soundNames);

    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "after the leave");
        ASSERT_TRUE(load(kFirst));
        EXPECT_EQ(PropsGetCount(MapGetCurrent()->props), 12u);
        if (!inPlace)
            leave();
        ASSERT_TRUE(load(kSecond));
        EXPECT_EQ(StayCounts::Now(), second);
        EXPECT_EQ(PropsGetCount(MapGetCurrent()->props), 12u);
        leave();
        EXPECT_FALSE(MapIsLoaded());
        EXPECT_EQ(StayCounts::Now(), before);
    }
    ModelSetAltShading(0);  // the demo map's shading
}

// The character client asks the mission client, and composites ask the item
// and character clients; outside a game context they answer as nothing known.
TEST_F(ProgramEngine, ClientNeighboursAreTheClients) {
    const ChCliSeamOps& seam = ChCliSeam();
    EXPECT_NE(seam.instanceType, ChCliSeamDefaults().instanceType);
    EXPECT_NE(seam.findTeam, ChCliSeamDefaults().findTeam);
    EXPECT_EQ(seam.instanceType(), 0u);
    u32 party = 7;
    EXPECT_EQ(seam.findTeam(1, 0, &party), 0u);
    EXPECT_EQ(party, 7u);
    // The party client takes the character client's party calls.
    EXPECT_NE(seam.partyAddAgent, ChCliSeamDefaults().partyAddAgent);
    EXPECT_NE(seam.partyRemoveAgent, ChCliSeamDefaults().partyRemoveAgent);
    EXPECT_NE(seam.setPartyPlayerAgent, ChCliSeamDefaults().setPartyPlayerAgent);
    seam.partyAddAgent(3, 40);
    seam.partyRemoveAgent(3, 40);
    seam.setPartyPlayerAgent(1, 40);
    const CompositeClientOps* cps = CompositeGetClientOps();
    CompositeSlotInfo slot{};
    EXPECT_FALSE(cps->getItem(5, &slot));
    u32 file = 0, skin = 0;
    EXPECT_FALSE(cps->getCharacter(5, &file, &skin));
    EXPECT_EQ(cps->getAgentFlags(5), 0u);
    EXPECT_EQ(cps->getInstanceType(), 0u);
    EXPECT_EQ(CompositePlayerGetTables()->environmentCube(), nullptr);
    // The cinematic client reaches the map only while one is loaded.
    const CiCliNeighbours& cinematic = CiCliNeighboursInUse();
    EXPECT_NE(cinematic.downloadsHeld, CiCliDefaultNeighbours()->downloadsHeld);
    EXPECT_EQ(cinematic.missionId(), 0);
    cinematic.mapSuspend();
    cinematic.mapResume();
    EXPECT_EQ(CiScriptNeighboursInUse().terrainAltitude(5, 6), 0.0f);
    EXPECT_EQ(CiScriptNeighboursInUse().soundVarSet, &SndVarSet);
    EXPECT_NE(CiScriptNeighboursInUse().soundPlay, CiScriptDefaultNeighbours()->soundPlay);
    CiScriptNeighboursInUse().terrainAnimation(1);
    CiScriptNeighboursInUse().envFade(1, 2, 0.5f);
    EXPECT_EQ(CiScriptNeighboursInUse().mapId(), 0u);
}

}  // namespace
