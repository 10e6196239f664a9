// The compass drawn from the demo interface data's art on the OpenGL device
// (headless), against the stored pictures under tests/Ui/Game/golden.
// Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1 writes them
// anew.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "Client/Char/ChCliQuest.h"
#include "Engine/Image/ImgFile.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "tests/Ui/Game/Compass/CompassKit.h"
#include "tests/Ui/Game/GameGlKit.h"

namespace CompassGlTest {
namespace {

using namespace uigltest;
using compasstest::W;

class CompassGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        compasstest::Install();
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
    }
    void TearDown() override {
        if (started) {
            FrFrameDestroy(view);
            FrHandleReleaseDeferred();
            compasstest::Remove();
        }
        GameGlKit::TearDown();
    }
    FrHandle MakeCompass() {
        const FrHandle compass = FrFrameCreate(view, 0, 13, CompassFrameProc, 0, nullptr);
        FrFrameSetRect(compass, {40, 40}, {200, 220});
        return compass;
    }
    std::vector<u32> Shot() {
        for (int i = 0; i < 3; ++i)
            Frame(0.05f);
        return Picture();
    }
    FrHandle view = 0;
};

// The rose alone: the other layers have nothing to draw in an empty world.
TEST_F(CompassGl, TheRoseTurnsWithTheCamera) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    const float r = std::sqrt(0.5f);
    const struct {
        Vec3 look;
        const char* golden;
    } cases[] = {{{0, 1, 0}, "compass_rose_n"}, {{r, r, 0}, "compass_rose_ne"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        W().look = c.look;
        const FrHandle compass = MakeCompass();
        const std::vector<u32> shot = Shot();
        EXPECT_GT(CountOtherThan(shot, 0), 150u * 150) << "the rose is missing";
        CompareGolden(shot, c.golden, "tests/Ui/Game/golden");
        FrFrameDestroy(compass);
        FrHandleReleaseDeferred();
    }
}

// A drawing, two pings half a second old, the party flag's pin and the five
// buttons with hero slot 1 being placed.
TEST_F(CompassGl, DrawingsPingsPinsAndButtons) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    W().instanceType = 1;
    W().focus = 9;
    W().look = {0, 1, 0};
    W().heroes = {compasstest::Hero(71), compasstest::Hero(72), compasstest::Hero(73)};
    W().heroes[1].commandPoint = AgentPos{-2000, -1500, 0, nullptr};
    W().partyFlag = {1500, 2500, 0, 0};
    const FrHandle compass = MakeCompass();
    Frame(0.05f);
    // The party flag as the server reports it.
    float flag[4] = {1500, 2500, 0, 0};
    FrFrameSend(compass, 0x1000009E, FrParam(flag), 0);
    // A remote drawing: an arc west of the agent.
    std::vector<ChCliPoint> arc;
    for (int i = 0; i < 12; ++i) {
        const float a = 0.3f * float(i);
        arc.push_back({i32(-15 + 12 * std::cos(a)), i32(10 * std::sin(a))});
    }
    const QuestPointsEvent drawing{4, 1, u32(arc.size()), arc.data()};
    FrFrameSend(compass, QUEST_EVENT_POINTS, FrParam(&drawing), 0);
    const u32 pings[2][3] = {{20, 20, 0xFFFF0000u}, {u32(-10), u32(-30), 0xFF40C0FFu}};
    for (const auto& p : pings)
        FrFrameSend(compass, QUEST_EVENT_POINT, FrParam(p), 0);
    // Hero slot 1 being placed.
    FrFrameSend(compass, COMPASS_MSG_KEY, 1, 0);
    FrTimerTickAll(0.25f);
    for (int i = 0; i < 10; ++i) {
        W().now += 50;
        Frame(0.05f);
    }
    const std::vector<u32> shot = Picture();
    EXPECT_GT(CountOtherThan(shot, 0), 150u * 150);
    CompareGolden(shot, "compass_flags", "tests/Ui/Game/golden");
    FrFrameDestroy(compass);
}

// Dots of every group, the ring on a target and the quest's arrow.
TEST_F(CompassGl, DotsTheTargetRingAndTheQuestArrow) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    W().focus = 9;
    W().look = {0, 1, 0};
    W().dots = {
        {1, 0xFC0008, -2500, 2000, 0xFFFF6040u}, {2, 0x140900, 2500, 2500, 0xFF60A0FFu},
        {3, 0x40001, -3000, -1500, 0xFF40FF40u}, {4, 0x1F8D0, 1500, -2500, 0xFFFFD040u},
        {5, 0x1F808, 3200, 0, 0xFFFF6040u},      {6, 0x5F900, -800, 2600, 0xFF60A0FFu},
        {7, 0x801, 600, -900, 0xFF40FF40u},
    };
    W().target = 5;
    W().quest = 3;
    W().questAt = {0, 9000, 0, 0};
    const FrHandle compass = MakeCompass();
    const std::vector<u32> shot = Shot();
    EXPECT_GT(CountOtherThan(shot, 0), 150u * 150);
    CompareGolden(shot, "compass_dots", "tests/Ui/Game/golden");
    FrFrameDestroy(compass);
}

// The fixture world of tools/minimap/build_minimap.py: the map's own
// picture (file 0x70100) over (-10000, -10000)-(10000, 10000), the marker
// icons among the demo art.
std::string FixtureFile(u32 id) {
    static const std::string dir = [] {
        const std::string d = std::string(TL_TEST_BUILD_DIR) + "/minimap_gl_" + std::to_string(::getpid());
        EXPECT_EQ(std::system((std::string(TL_TEST_PYTHON) + " '" + TL_TEST_SOURCE_DIR +
                               "/tools/minimap/build_minimap.py' --fixture '" + d + "'")
                                  .c_str()),
                  0);
        return d;
    }();
    char name[16];
    std::snprintf(name, sizeof name, "%x", id);
    std::ifstream f(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

ConstMissionRecord& FixtureRecord() {
    static ConstMissionRecord r{};
    return r;
}

const CompassMapSources kFixtureMap = {
    [](float out[4]) {
        out[0] = out[1] = -10000;
        out[2] = out[3] = 10000;
    },
    [] { return 5u; },
    [] { return 1u; },
    [] { return 2u; },
    [](u32) -> const ConstMissionRecord* { return &FixtureRecord(); },
    [](u32, u32* columns, u32* rows) { *columns = *rows = 0; },
    [](u32, u32, u32) { return 0u; },
    [](u32 file, ImgLevelTable** px, u32** palette, ImgPixelFormat* format, ImgSize* size) -> u32 {
        const std::string bytes = FixtureFile(file);
        return GrImageLoad(u32(bytes.size()), bytes.data(), px, palette, format, size, nullptr);
    },
};

const CompassMarkerSources kFixtureMarkers = [] {
    CompassMarkerSources s = *CompassMarkerDefaultSources();
    s.next = [](u32* cursor, ChCliMarkerInfo* out) -> u32 {
        if (*cursor >= W().markers.size())
            return 0;
        *out = W().markers[(*cursor)++];
        return 1;
    };
    s.exploredSize = [](u32* width, u32* height) { *width = *height = 0; };
    s.revealed = [] { return false; };
    return s;
}();

// The map picture under five markers: one in a team's colour, one beyond
// the range on the edge, one at the centre all but faded out.
TEST_F(CompassGl, TheMapPictureAndItsMarkers) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    FixtureRecord().secondFile = 0x70100;
    for (u32 icon : {0x70200u, 0x70201u, 0x70202u}) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(icon, name);
        DemoArt()[name] = FixtureFile(icon);
    }
    CompassMapSetSources(&kFixtureMap);
    CompassMarkerSetSources(&kFixtureMarkers);
    W().focus = 9;
    W().agentAt[0] = 1200;
    W().agentAt[1] = -800;
    W().look = {0.6f, 0.8f, 0};
    W().markers = {{1, {2500, 1500, 0, 0}, 0, 2, 0x70200, u"Tower"},
                   {2, {-1500, 2000, 0, 0}, 3, 2, 0x70201, u"Camp"},
                   {3, {9000, -6000, 0, 0}, 0, 3, 0x70202, u"Far"},
                   {4, {-2500, -3000, 0, 0}, 0, 2, 0x70202, u"Well"},
                   {5, {1250, -800, 0, 0}, 0, 2, 0x70201, u"Here"}};
    const FrHandle compass = MakeCompass();
    const std::vector<u32> shot = Shot();
    EXPECT_GT(CountOtherThan(shot, 0), 150u * 150);
    CompareGolden(shot, "compass_map", "tests/Ui/Game/golden");
    FrFrameDestroy(compass);
    FrHandleReleaseDeferred();
    CompassMarkerSetSources(nullptr);
    CompassMapSetSources(nullptr);
}

}  // namespace
}  // namespace CompassGlTest
