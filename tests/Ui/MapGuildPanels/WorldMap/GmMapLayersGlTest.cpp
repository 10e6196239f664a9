// The map window's layers drawn on the OpenGL device (headless): the whole
// map's picture with markers, flags and the arrow; the continent around a
// map without a picture; an observer's dots and focus ring. Against
// tests/Ui/MapGuildPanels/golden; skipped where no EGL context can be made.
// TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Client/Char/ChCliQuest.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"
#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "tests/Ui/Pregame/UiGlKit.h"

namespace gmmaplayersgltest {
namespace {

using namespace uigltest;

// LayerArt is handed a texture's name rather than its number, so the numbers it knows go through
// the same conversion before they are compared.
std::u16string NameOf(u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return name;
}

// Pictures by file: the arrows an orange wedge, marker icons a blue diamond,
// the flag sheet four coloured pennants over two rows, the dot a white disc,
// the ring a yellow circle, the highlight a white frame; anything else (the
// continent's cells) a soft checker tinted by its name.
HGrTexture LayerArt(const char16_t* name, u32 flags) {
    const std::u16string n(name);
    u32 w = 64, h = 64;
    std::vector<u32> px;
    // Reads w and h by reference at the moment it runs, so a branch that wants another size must
    // set it before calling fill; otherwise the pixel buffer would not match the size given to
    // textureCreate.
    const auto fill = [&](auto colourAt) {
        px.assign(size_t(w) * h, 0);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                px[y * w + x] = colourAt(int(x), int(y));
    };
    if (n == NameOf(23867) || n == NameOf(158487)) {
        fill([](int x, int y) -> u32 {
            // The wedge widens downwards by one pixel on each side every two rows: row 4 covers
            // only x = 32, row 59 has half = 27 and covers x 5 to 59.
            const int half = (y - 4) / 2;
            return y >= 4 && y < 60 && x + half >= 32 && x <= 32 + half ? 0xFFFF8000u : 0;
        });
    } else if (n == NameOf(70001) || n == NameOf(70002) || n == NameOf(70003)) {
        w = h = 32;
        fill([](int x, int y) -> u32 { return std::abs(x - 16) + std::abs(y - 16) < 13 ? 0xFF2060FFu : 0; });
    } else if (n == NameOf(256682)) {
        // Four 32-pixel columns by two rows. The width also keeps colours[x / 32] within its four
        // entries.
        w = 128;
        const u32 colours[4] = {0xFFFF3030u, 0xFF30FF30u, 0xFF3030FFu, 0xFFFFFF30u};
        fill([&](int x, int y) -> u32 {
            const int cx = x % 32, cy = y % 32;
            const bool pennant = cx >= 8 && cx < 12 && cy >= 4 && cy < 28;
            // The cloth tapers away from the pole: at cx = 12 it covers rows 4 to 17, at cx = 25
            // only rows 4 to 11.
            const bool cloth = cx >= 12 && cx < 26 && cy >= 4 && cy < 14 - (cx - 12) / 2 + 4;
            return pennant ? 0xFF202020u : cloth ? colours[x / 32] : 0;
        });
    } else if (n == NameOf(50465)) {
        fill([](int x, int y) -> u32 {
            // Only x wraps, so there are two discs side by side in the top half; from y = 32 on,
            // dy is at least 16 and nothing passes the test.
            const int dx = x % 32 - 16, dy = y - 16;
            return dx * dx + dy * dy < 100 ? 0xFFFFFFFFu : 0;
        });
    } else if (n == NameOf(50466)) {
        fill([](int x, int y) -> u32 {
            // Keeps the band between radius 10 and 14, repeated in each of the four 32-pixel
            // cells.
            const int dx = x % 32 - 16, dy = y % 32 - 16, d = dx * dx + dy * dy;
            return d < 196 && d > 100 ? 0xFFFFFFFFu : 0;
        });
    } else if (n == NameOf(191421)) {
        fill([](int x, int y) -> u32 { return x < 4 || y < 4 || x >= 60 || y >= 60 ? 0xFFFFFFFFu : 0; });
    } else {
        // Depends on nothing but the name, so a cell gets the same tint on each run and the golden
        // pictures stay comparable.
        u32 hash = 2166136261u;
        for (char16_t c : n)
            hash = (hash ^ c) * 16777619u;
        // Each channel stays inside its own byte (red 0x30 to 0x6F, green 0x70 to 0xCF, blue 0x40
        // to 0x7F), so the parts can be joined with OR.
        const u32 tint = 0xFF000000u | (0x30 + hash % 0x40) << 16 | (0x70 + (hash >> 8) % 0x60) << 8 | (0x40 + (hash >> 16) % 0x40);
        // Squares of 16 pixels; the mask clears the low five bits of each colour channel, for
        // example 0x6F becomes 0x60, and leaves alpha full.
        fill([&](int x, int y) -> u32 { return ((x / 16 + y / 16) % 2) ? tint : (tint & 0xFFE0E0E0u); });
    }
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, w, h, 1, flags, px.data());
}

// What the readers below report. They capture nothing, so a test hands over its data through the
// one shared instance in S(), filled before Shot and emptied by it at the end.
struct Scene {
    std::map<u32, std::pair<float, float>> markers;  // number -> world point
    float party[2] = {GM_MAP_UNSET, GM_MAP_UNSET};
    std::vector<AgentId> heroes;
    // Runs parallel to heroes: the flag reader checks its index against heroes alone, so this must
    // be at least as long.
    std::vector<std::pair<float, float>> heroFlags;
    std::map<AgentId, std::pair<float, float>> agents;
};
Scene& S() {
    static Scene s;
    return s;
}

// Clears the output even when the number is unknown, then returns 0; a found marker returns 1.
u32 SceneMarker(u32 n, ChCliMarkerInfo* out) {
    *out = {};
    const auto it = S().markers.find(n);
    if (it == S().markers.end())
        return 0;
    out->number = n;
    out->position = {it->second.first, it->second.second, 0, 0};
    out->kind = n == 2 ? 3 : 0;
    out->value1 = 1;
    // Gives 70001 to 70003 for markers 1 to 3, the numbers LayerArt draws as diamonds. A marker 4
    // would get the checker instead.
    out->value2 = 70000 + n;
    out->label = u"";
    return 1;
}

// A 600 x 300 DXT1 picture in bands of solid blocks.
std::vector<u8> Picture600x300() {
    // Blocks of 4 x 4 pixels, 8 bytes each: 150 x 75 blocks make 90000 bytes.
    const u32 across = 150, down = 75;
    std::vector<u8> b(size_t(across) * down * 8, 0);
    for (u32 y = 0; y < down; ++y)
        for (u32 x = 0; x < across; ++x) {
            // The ranges fit a 5-6-5 colour without spilling into a neighbour: red 8 to 23, green
            // 20 to 49, blue 6 to 11.
            const u16 r = u16(8 + (x * 16) / across), g = u16(20 + (y * 30) / down), bl = u16(6 + ((x + y) / 12) % 6);
            const u16 c = u16(r << 11 | g << 5 | bl);
            u8* p = &b[(size_t(y) * across + x) * 8];
            // Both end colours are the same, low byte first, and the index bytes stay zero, so all
            // 16 pixels take the first colour.
            p[0] = u8(c);
            p[1] = u8(c >> 8);
            p[2] = u8(c);
            p[3] = u8(c >> 8);
        }
    return b;
}

// Filled by position, so the entries must keep the order of the struct's fields.
const GmMapLayerReaders kSceneReaders = {
    [](u32* columns, u32* rows) { *columns = *rows = 0; },
    []() -> const TArray<u32>& {
        // Static because the reader returns a reference that has to outlive the call.
        static const TArray<u32> none;
        return none;
    },
    [](u32*, ChCliMarkerPos*, u32*) { return 0u; },
    [](u32 file, std::vector<u8>* blocks, u32* width, u32* height) {
        if (file != 4242)
            return false;
        *blocks = Picture600x300();
        *width = 600;
        *height = 300;
        return true;
    },
    [](u32 mask, std::vector<AgentId>* out) {
        out->clear();
        // Splits agents into three groups by id, each answering to exactly one mask. Of ids 1 to
        // 12, 7 is in the first, 1 and 8 in the second and the rest in the third; another mask
        // yields an empty list.
        for (const auto& [id, at] : S().agents)
            if ((id % 7 == 0 && mask == 0xFC0008) || (id % 7 == 1 && mask == 0x1F8D0) || (id % 7 > 1 && mask == 0x801))
                out->push_back(id);
    },
    [](AgentId a, float out[2]) {
        // at() throws for an id the scene does not hold.
        out[0] = S().agents.at(a).first;
        out[1] = S().agents.at(a).second;
    },
    [](AgentId a) { return a % 2 ? 0xFFFF4040u : 0xFF40C0FFu; },
    [](AgentId) -> const TextWord* { return nullptr; },
    [](u32* cursor, ChCliMarkerInfo* out) -> u32 {
        // Walks the markers in rising order, leaving the cursor one past the number found. With
        // markers 1 and 3, a cursor of 0 gives 1, then 2 gives 3, then 4 ends the walk with 0.
        const auto it = S().markers.lower_bound(*cursor);
        if (it == S().markers.end())
            return 0;
        *cursor = it->first + 1;
        return SceneMarker(it->first, out);
    },
    [](u32) {},
    [](float out[2]) {
        out[0] = S().party[0];
        out[1] = S().party[1];
    },
    [](u32 n, AgentId* agent, float out[2]) {
        if (n >= S().heroes.size())
            return false;
        *agent = S().heroes[n];
        out[0] = S().heroFlags[n].first;
        out[1] = S().heroFlags[n].second;
        return true;
    },
};

// Fixed answers for the window's operations, except the last entry, which is the real layer
// creation, so the actual layers get drawn.
const GmMapWindowOps kSceneOps = {
    [] { return 0u; },
    [](float, float) {},
    [] { return true; },
    [] { return true; },
    [](u32, float out[3]) {
        out[0] = 1;
        out[1] = 1;
        out[2] = -2;
    },
    GmMapLayerCreate,
};

class MapLayersGl : public UiGlScreenKit {
protected:
    // Set in the constructor, which gtest runs before SetUp.
    MapLayersGl() { m_art = LayerArt; }
    void Shot(gmmapwindowkit::MapWindowScope& scope, const char* golden, u32 least) {
        // Static so the pointer passed to GmMapWindowSetReaders stays valid after this returns;
        // the contents are renewed from the kit on each call.
        static GmMapWindowReaders window;
        window = gmmapwindowkit::kKitWindowReaders;
        window.marker = SceneMarker;
        GmMapWindowSetReaders(&window);
        GmMapLayerSetReaders(&kSceneReaders);
        GmMapWindowSetOps(&kSceneOps);
        (void)scope;
        const FrHandle map = FrFrameCreate(0, 0, 6, GmMapWindowProc, 0, nullptr);
        FrFrameSetRect(map, {60, 60}, {680, 480});
        for (int i = 0; i < 4; ++i)
            Frame(0.05f);
        const std::vector<u32> shot = Picture();
        // Checked apart from the golden, so a nearly empty picture fails even where it matches.
        // EXPECT carries on after a failure, so the cleanup below still runs.
        EXPECT_GT(CountOtherThan(shot, 0), least) << "too little drawn";
        CompareGolden(shot, golden, "tests/Ui/MapGuildPanels/golden");
        // The frame goes, and deferred releases are run, while the scene's readers and operations
        // are still installed.
        FrFrameDestroy(map);
        FrHandleReleaseDeferred();
        GmMapWindowSetOps(nullptr);
        GmMapLayerSetReaders(nullptr);
        // The scene outlives a test, so without this its markers and agents would show up in the
        // next one.
        S() = Scene{};
    }
};

TEST_F(MapLayersGl, WholeMapWithMarkersFlagsAndArrow) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    gmmapwindowkit::MapWindowScope scope;
    ConstMissionRecord& m = scope.Current();
    // The one file number for which the picture reader succeeds.
    m.secondFile = 4242;
    m.flags = 0x40000;
    // Watching a mission: the whole map, with the party's and heroes' flags.
    scope.state.observing = 1;
    scope.state.instanceType = 1;
    scope.state.eye[0] = 96 * 300;
    scope.state.eye[1] = 96 * 150;
    // 96 world units to a pixel of the 600 x 300 picture, so the points below read as pixels: the
    // eye and the agent at (300, 150) are in its middle.
    scope.state.bounds = {0, 0, 96 * 600, 96 * 300};
    // The player's agent in the middle; markers, the party flag and a hero's.
    scope.state.focusAgent = 5;
    scope.state.agentLive = true;
    scope.state.agentPos[0] = 96 * 300;
    scope.state.agentPos[1] = 96 * 150;
    S().markers = {{1, {96 * 260, 96 * 170}}, {2, {96 * 330, 96 * 120}}, {3, {96 * 300, 96 * 190}}};
    S().party[0] = 96 * 280;
    S().party[1] = 96 * 130;
    S().heroes = {41};
    S().heroFlags = {{96 * 325, 96 * 165}};
    Shot(scope, "map_window_whole", 100000);
}

TEST_F(MapLayersGl, RegionWithTheContinentAroundTheMap) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    gmmapwindowkit::MapWindowScope scope;
    // A map without a picture of its own: its place on the demo continent 0.
    ConstMissionRecord& m = scope.PlaceAt(150, 160, 350, 310);
    m.continent = 0;
    scope.state.focusAgent = 5;
    scope.state.agentLive = true;
    scope.state.agentPos[0] = 4800;
    scope.state.agentPos[1] = 2400;
    // Number 2 is left out, so the marker walk has a gap to step over.
    S().markers = {{1, {3600, 3000}}, {3, {6000, 1800}}};
    S().party[0] = 5400;
    S().party[1] = 3000;
    Shot(scope, "map_window_region", 100000);
}

TEST_F(MapLayersGl, ObserverDotsAndRing) {
    if (!started)
        GTEST_SKIP() << "no EGL context";
    gmmapwindowkit::MapWindowScope scope;
    scope.state.observing = 1;
    scope.state.bounds = {0, 0, 96 * 600, 96 * 300};
    scope.state.focusAgent = 9;
    scope.state.agentLive = true;
    scope.state.agentPos[0] = 96 * 300;
    scope.state.agentPos[1] = 96 * 150;
    for (AgentId a = 1; a <= 12; ++a)
        S().agents[a] = {96.0f * (240 + 10 * a), 96.0f * (120 + (a * 37) % 60)};
    // Moves the focused agent from the loop's (330, 153) to the middle, so its dot agrees with
    // agentPos above.
    S().agents[9] = {96 * 300, 96 * 150};
    Shot(scope, "map_window_observer", 500);
}

}  // namespace
}  // namespace gmmaplayersgltest
