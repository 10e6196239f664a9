// The demo map (tools/map/demo_map.py) loaded through the program's own map
// rows and drawn once through the map's render from a fixed camera on the
// headless OpenGL device, against the stored picture golden/demo_map.png
// (TL_UPDATE_GOLDEN=1 writes it anew). Skipped where no EGL context can be
// made. The picture shows the sky, the terrain's chunks, the props and the
// pond over the low western ground.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Device.h"
#include "Engine/Dx9/Dx9Draw.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Image/ImgBlt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/PostProcManager.h"
#include "Engine/Map/Props.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Platform/PlatGfxGl.h"
#include "Program/ClientProgram.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Base/os/OsTempDir.h"
#include "tests/Engine/Dx9/Dx9DeviceKit.h"
#include "tests/TestPython.h"

namespace {

constexpr u32 W = 640, H = 480;

bool EglAvailable() {
    static const bool ok = [] {
        std::string error;
        return PlatGfxGlExecutor::CreateHeadless(&error) != nullptr;
    }();
    return ok;
}

std::string Shell(const std::string& cmd, int* status) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = p ? pclose(p) : -1;
    return out;
}

// At most 0.5 % of the pixels may differ by more than 2 % (the image
// tools' absolute error count).
void CompareGolden(const std::vector<u32>& shot, const std::string& name) {
    const std::string dir = std::string(TL_TEST_SOURCE_DIR) + "/tests/Program/golden";
    const std::string golden = dir + "/" + name + ".png";
    const std::string ppm =
        (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".ppm")).string();
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << W << " " << H << "\n255\n";
        for (u32 c : shot) {
            const char px[3] = {char(c >> 16), char(c >> 8), char(c)};
            out.write(px, 3);
        }
    }
    int status = 0;
    if (std::getenv("TL_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(dir);
        const std::string said = Shell("convert '" + ppm + "' '" + golden + "'", &status);
        EXPECT_EQ(status, 0) << said;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    const std::string said = Shell("compare -metric AE -fuzz 2% '" + golden + "' '" + ppm + "' null:", &status);
    ASSERT_NE(status, -1);
    ASSERT_LT(WEXITSTATUS(status), 2) << said;
    char* end = nullptr;
    const double differing = std::strtod(said.c_str(), &end);
    ASSERT_NE(end, said.c_str()) << said;
    EXPECT_LE(differing, 0.005 * W * H) << said << "(picture kept in " << ppm << ")";
    if (differing <= 0.005 * W * H)
        std::filesystem::remove(ppm);
}

class DemoMapGl : public DxDeviceKit<Dx9Traits> {
protected:
    void SetUp() override {
        if (!EglAvailable())
            GTEST_SKIP() << "no EGL context on this machine";
        KitSetUp();
        PostProcTestReset();
        KitUseGlDevice();
        GrStartup();
        GrModelQueueStartup();
        Dx9Install();
        Dx9DrawHooksReset();
        FileSetLayer(&files);
        archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ASSERT_NE(archive, nullptr);
        ArchiveSetDefault(archive);
        ClientProgramModules();
        context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(context);
        device = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        GrDeviceSelectBank(device, 2);
        GrDeviceSetSetting(device, 2, GR_SET_WIDTH, W);
        GrDeviceSetSetting(device, 2, GR_SET_HEIGHT, H);
        ASSERT_EQ(GrDeviceValidate(device), 1u);
    }
    void TearDown() override {
        if (MapIsLoaded())
            MapUnload();
        GrTransIdentity(GR_TRANS_PROJECTION);
        GrTransIdentity(GR_TRANS_CAMERA);
        if (device)
            HandleClose(device);
        if (context) {
            PropSetContext(nullptr);
            PropContextDestroy(context);
        }
        ArchiveSetDefault(nullptr);
        HandleCloseSafe(archive);
        FileSetLayer(nullptr);
        Dx9GetHooks()->executor = nullptr;
        KitTearDown();
    }
    FakeFileLayer files;
    HArchive archive = nullptr;
    PropContext* context = nullptr;
    HGrDevice device = nullptr;
};

// The demo map's files stored as a download leaves them, then the map
// loaded through the program's own rows.
void StoreAndLoadDemoMap(HArchive archive) {
    ImgConvRegisterAll();
    const OsTempDir dir;
    const std::string cmd = TestPython() + " '" + std::string(TL_TEST_SOURCE_DIR) + "/tools/map/demo_map.py' files '" +
                            dir.Path() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const u32 id = u32(std::stoul(e.path().filename().string(), nullptr, 16));
        HFile f = ArchiveFileOpen(archive, id, 0, FILE_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, data.data(), u32(data.size()));
        HandleClose(f);
    }
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(0xD3000, name);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    ASSERT_TRUE(MapLoadAndSet(name, MAP_KIND_CLIENT, false, &progress));
}

TEST_F(DemoMapGl, TheLoadedMapMatchesTheStoredPicture) {
    ASSERT_NO_FATAL_FAILURE(StoreAndLoadDemoMap(archive));
    // South of the pillars, looking north over them to the houses' row
    // beyond, the sky above (up is -z; the ground rises eastwards). The
    // pond's shore runs across the view: the water on the right (west),
    // the ground on the left.
    const float eye[3] = {-600.0f, 2600.0f, -900.0f}, target[3] = {-300.0f, 0.0f, -100.0f};
    const float up[3] = {0.0f, 0.0f, -1.0f};
    // The projection the game view sets: a diagonal field of view of 70
    // degrees, out to the fog's end.
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransPerspective(GR_TRANS_PROJECTION, 1.2217305f, 16000.0f);
    // The map's view binds its models to the caller's camera, as the game
    // view sets it each frame.
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransLookAt(GR_TRANS_CAMERA, eye, target, up);
    const u32 black = 0xFF000000u;
    GrDeviceClear(device, 3, &black);
    GrDeviceFlushScene(device);
    MapRenderView(eye, target, up, nullptr);
    GrDeviceFlushScene(device);
    std::vector<u32> shot(size_t(W) * H);
    const ImgSize size{W, H};
    ASSERT_EQ(GrDeviceCapture(device, IMG_FMT_XRGB8888, &size, shot.data()), 1u);
    u32 other = 0;
    for (u32 c : shot)
        other += (c & 0xFFFFFF) != 0;
    EXPECT_GT(other, W * H / 2) << "the map drew little or nothing";
    CompareGolden(shot, "demo_map");
}

// The map's props make their models on sight, in the map's first render,
// not at its load; the model count the map log reports holds them while the
// map does and gives them all back with its unload.
TEST_F(DemoMapGl, ThePropsModelsAreCountedFromTheirFirstSightToTheUnload) {
    const u32 before = ModelLiveCount();
    ASSERT_NO_FATAL_FAILURE(StoreAndLoadDemoMap(archive));
    EXPECT_EQ(ModelLiveCount(), before);
    const float eye[3] = {-600.0f, 2600.0f, -900.0f}, target[3] = {-300.0f, 0.0f, -100.0f};
    const float up[3] = {0.0f, 0.0f, -1.0f};
    GrTransIdentity(GR_TRANS_PROJECTION);
    GrTransPerspective(GR_TRANS_PROJECTION, 1.2217305f, 16000.0f);
    GrTransIdentity(GR_TRANS_CAMERA);
    GrTransLookAt(GR_TRANS_CAMERA, eye, target, up);
    MapRenderView(eye, target, up, nullptr);
    GrDeviceFlushScene(device);
    Props* props = MapGetCurrent()->props;
    u32 seen = 0;
    for (u32 i = 0; i < PropsGetCount(props); ++i)
        seen += PropsGetModel(props, i) ? 1 : 0;
    EXPECT_GT(seen, 0u) << "the view sees none of the props";
    EXPECT_EQ(ModelLiveCount(), before + seen);
    MapUnload();
    EXPECT_EQ(ModelLiveCount(), before);
}

// The demo terrain follows a viewer moved across it through the map's
// frames: the chunk under the viewer is the western one, then the eastern
// one, and is committed with its model; the ground under it answers the
// demo heights, and a ground overlay there comes back with geometry.
TEST_F(DemoMapGl, TheTerrainFollowsAViewerAcrossTheDemoMap) {
    ASSERT_NO_FATAL_FAILURE(StoreAndLoadDemoMap(archive));
    MapObject* map = MapGetCurrent();
    const MapTerrainOps* row = MapDataGetComponentOps()->terrain;
    ASSERT_NE(row, nullptr);
    TrnTerrain* t = reinterpret_cast<TrnTerrain*>(map->terrain);
    ASSERT_NE(t, nullptr);
    const float up[3] = {0, 0, -1};
    const struct {
        float x, y;
        i32 chunk;  // the viewer's chunk column (two chunks of 3072 units)
    } stops[] = {{-2000.0f, -1500.0f, 0}, {2000.0f, 1500.0f, 1}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(testing::Message() << stop.x << ", " << stop.y);
        float forward[3];
        TArray<HandleRecord*> list, second;
        for (u32 i = 0; i < 20; ++i) {
            const float eye[3] = {stop.x, stop.y, -800}, target[3] = {stop.x + 100, stop.y, 0};
            MapUpdate(eye, target, 0.03f, up, forward);
            TrnUpdateRun(t, 0);
            list.SetCount(0);
            MapRender(&list, &second, 0.03f, nullptr, nullptr);
            GrDevicePresent(device);
        }
        while (TrnUpdateRun(t, TRN_FLUSH_BUDGET)) {
        }
        EXPECT_EQ(t->update.viewerChunk[0], stop.chunk);
        const TrnChunk* under = TrnChunkTableGet(&t->chunks, u32(t->update.viewerChunk[0]),
                                                 u32(t->update.viewerChunk[1]));
        ASSERT_NE(under, nullptr);
        EXPECT_NE(under->graphics[TRN_GFX_MODEL], nullptr);
        float z = 0;
        EXPECT_TRUE(MapTerrainAltitude(stop.x, stop.y, 0, &z));
        EXPECT_NEAR(z, -4.0f * (stop.x + 3072.0f) / 96.0f, 4.0f);
        const float circle[3] = {stop.x, stop.y, 150.0f};
        HandleRecord* geoset = nullptr;
        u32 key = 0, changed = 0;
        row->overlayCircle(map->terrain, circle, &geoset, &key, &changed);
        EXPECT_NE(geoset, nullptr);
        EXPECT_NE(key, 0u);
        HandleCloseSafe(geoset);
    }
}

}  // namespace
