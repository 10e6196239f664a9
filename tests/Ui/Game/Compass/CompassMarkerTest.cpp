// The compass's map markers on the recording back end, over scripted
// markers, explored bits and map record.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Ui/Game/Compass/CompassMap.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/Game/Compass/CompassKit.h"

namespace CompassMarkerTest {

using compasstest::kInf;
using compasstest::W;

struct Explored {
    u32 width = 4, height = 4;
    std::vector<u32> bits{0};
    bool revealed = false;
    u32 instanceType = 1;
    ConstMissionRecord record{};
    std::vector<u32> teams;  // as adjusted
};
Explored& E() {
    static Explored e;
    return e;
}

const CompassMarkerSources kSources = {
    [](u32* cursor, ChCliMarkerInfo* out) -> u32 {
        if (*cursor >= W().markers.size())
            return 0;
        *out = W().markers[(*cursor)++];
        return 1;
    },
    [](u32* width, u32* height) {
        *width = E().width;
        *height = E().height;
    },
    [](u32* words) -> const u32* {
        *words = u32(E().bits.size());
        return E().bits.data();
    },
    [] { return E().revealed; },
    [](u32 team, ColorAdjust* out) {
        E().teams.push_back(team);
        *out = COLOR_ADJUST_NEUTRAL;
    },
};

// The map: (0, 0)-(96000, 96000); explored cells from the second rectangle.
const CompassMapSources kMap = [] {
    CompassMapSources s = *CompassMapDefaultSources();
    s.bounds = [](float out[4]) {
        out[0] = out[1] = 0;
        out[2] = out[3] = 96000;
    };
    s.mapId = [] { return 5u; };
    s.instanceType = [] { return E().instanceType; };
    s.record = [](u32) -> const ConstMissionRecord* { return &E().record; };
    return s;
}();

ChCliMarkerInfo Marker(u32 number, float x, float y, u32 flags, u32 team = 0, u32 icon = 5000) {
    return {number, {x, y, 0, 0}, team, flags, icon, u"label"};
}

class Markers : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        compasstest::Install();
        E() = Explored{};
        const u32 a[4] = {32, 64, 1032, 1064};  // x0, y0, x1, y1
        std::copy(a, a + 4, E().record.area2);
        CompassMarkerSetSources(&kSources);
        CompassMapSetSources(&kMap);
    }
    void TearDown() override {
        layer.reset();
        CompassMapSetSources(nullptr);
        CompassMarkerSetSources(nullptr);
        compasstest::Remove();
        CtlTest::TearDown();
    }
    // The disc (0, 20, 200, 220); centre (48000, 48000), north up.
    void Make() { layer.reset(CompassMarkerCreate({0, 20, 200, 220})); }
    CompassMarkerView Look(CompassVec centre = {48000, 48000}, CompassVec heading = {0, 1}) {
        layer->Update(centre, heading, 0);
        return CompassMarkerInspect(layer.get());
    }
    std::unique_ptr<CompassMarkers> layer;
};

TEST_F(Markers, VisibilityByFlagsRevealAndExploredBits) {
    // Cell of (x, y): col = x / 96 + 32, row = (96000 - y) / 96 + 64; one
    // bit per 32 x 32 cells of a grid 4 wide: (x 0, y 96000) is bit 4 * 2 + 1.
    struct Case {
        const char* name;
        u32 flags;
        bool revealed;
        u32 width;
        u32 bits;
        float x, y;
        bool visible;
    } cases[] = {
        {"not for the compass", 1, true, 0, ~0u, 0, 96000, false},
        {"always shown", 3, false, 4, 0, 0, 96000, true},
        {"revealed map", 2, true, 4, 0, 0, 96000, true},
        {"no explored grid", 2, false, 0, 0, 0, 96000, true},
        {"explored bit set", 2, false, 4, 1u << 9, 0, 96000, true},
        {"explored bit clear", 2, false, 4, ~(1u << 9), 0, 96000, false},
        {"east of the grid", 2, false, 4, ~0u, 96 * 96 + 10, 96000, false},
        {"beyond the bits", 2, false, 4, ~0u, 0, 96000 - 96 * 300, false},
        {"not a number", 2, false, 4, ~0u, NAN, 96000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        W().markers = {Marker(3, c.x, c.y, c.flags)};
        E().revealed = c.revealed;
        E().width = c.width;
        E().height = 16;
        E().bits = {c.bits};
        Make();
        const CompassMarkerView v = Look();
        ASSERT_EQ(v.entries.size(), 4u);
        EXPECT_EQ(v.entries[3].visible, c.visible);
        // Flagged for the compass, it holds a slot even while unexplored.
        EXPECT_EQ(v.entries[3].slot, c.flags & 2 ? 0 : -1);
    }
}

TEST_F(Markers, ExploredGridRectangleByRevealAndInstanceType) {
    auto grid = [&] {
        const CompassMarkerView v = CompassMarkerInspect(layer.get());
        return std::vector<i64>(v.grid, v.grid + 4);
    };
    Make();
    EXPECT_EQ(grid(), (std::vector<i64>{32, 64, 1032, 1064}));
    E().instanceType = 0;
    E().record.area[2] = 7;
    Make();
    EXPECT_EQ(CompassMarkerInspect(layer.get()).grid[2], 7);
    E().revealed = true;
    Make();
    EXPECT_EQ(grid(), (std::vector<i64>{0, 0, 1000, 1000}));
}

TEST_F(Markers, AlphaBandsAndTheDiscEdge) {
    E().width = 0;
    const float k = 4500 / 0.40625f;
    W().markers = {Marker(1, 48000, 48000, 2), Marker(2, 48000 + 0.05f * k, 48000, 2),
                   Marker(3, 48000 + 9000, 48000, 2), Marker(4, 48000, 48000 + 0.2f * k, 2),
                   Marker(5, 48000, 48000 - 0.36f * k, 2)};
    Make();
    layer->SetHighlighted(4);
    CompassMarkerView v = Look();
    ASSERT_EQ(v.pages.size(), 1u);
    ASSERT_EQ(v.pages[0].size(), 20u);
    auto alpha = [&](u32 quad) { return v.pages[0][quad * 4].colour >> 24; };
    EXPECT_EQ(alpha(0), 0u);
    EXPECT_EQ(alpha(1), 77u);
    EXPECT_EQ(alpha(2), 191u);
    EXPECT_EQ(alpha(3), 255u);
    EXPECT_EQ(alpha(4), u32(std::floor((0.36f - 0.328125f) * 424.31992f + 158.1f)));
    // 9000 units east, north up: on the right edge of the disc.
    EXPECT_FLOAT_EQ(v.entries[3].drawnX, (0.40625f + 0.5f) * 200);
    EXPECT_FLOAT_EQ(v.entries[3].drawnY, 20 + 0.5f * 200);
    // The quad around it, a sixteenth of the disc on each side, its cell's first row on top.
    const CompassLineVertex& top = v.pages[0][8];
    EXPECT_FLOAT_EQ(top.x, v.entries[3].drawnX - 12.5f);
    EXPECT_FLOAT_EQ(top.y, v.entries[3].drawnY + 12.5f);
    EXPECT_FLOAT_EQ(top.u, 0.5f);  // slot 2
    EXPECT_FLOAT_EQ(top.v, 0);
    EXPECT_FLOAT_EQ(v.pages[0][11].v, 0.25f);
    // Heading east: the marker east of the centre is straight ahead, at the top.
    v = Look({48000, 48000}, {1, 0});
    EXPECT_FLOAT_EQ(v.entries[3].drawnX, 100);
    EXPECT_FLOAT_EQ(v.entries[3].drawnY, 20 + (0.40625f + 0.5f) * 200);
}

TEST_F(Markers, SlotsPagesIconsAndTeamColours) {
    E().width = 0;
    for (u32 n = 1; n <= 17; ++n)
        W().markers.push_back(Marker(n, 48000, 48000, 2, n == 2 ? 9 : n == 3 ? 4 : 0));
    W().markers.push_back(Marker(30, 48000, 48000, 1));  // not for the compass: no slot
    frtest::TakeRecLog();
    Make();
    CompassMarkerView v = Look();
    ASSERT_EQ(v.textures.size(), 2u);
    EXPECT_EQ(v.entries[17].slot, 16);
    EXPECT_EQ(v.entries[30].slot, -1);
    EXPECT_EQ(v.pages[1].size(), 4u);
    EXPECT_EQ(E().teams, (std::vector<u32>{7, 4}));
    // Slot 5's icon went to (32, 32) of the first page; slot 16's to (0, 0) of the second.
    const std::vector<std::string> log = frtest::TakeRecLog();
    u32 blits = 0;
    for (const std::string& line : log)
        blits += line.rfind("blt ", 0) == 0;
    EXPECT_EQ(blits, 17u);
    EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.find("@32,32") != std::string::npos; }),
              log.end());
    // A refresh keeps the slot; a removed marker is skipped but keeps its entry.
    layer->Event(0x1000008E, 4);
    EXPECT_EQ(CompassMarkerInspect(layer.get()).entries[4].slot, 3);
    W().markers.erase(W().markers.begin());
    v = Look();
    EXPECT_EQ(v.entries[1].number, 1u);
    EXPECT_EQ(v.pages[0].size(), 15u * 4);
    // A new marker takes the next slot; the explored event revisits visibility.
    W().markers.push_back(Marker(40, 48000, 48000, 2));
    layer->Event(0x1000008E, 40);
    EXPECT_EQ(CompassMarkerInspect(layer.get()).entries[40].slot, 17);
    E().width = 4;
    E().bits = {0};
    layer->Event(0x1000008D, 0);
    EXPECT_FALSE(CompassMarkerInspect(layer.get()).entries[40].visible);
}

TEST_F(Markers, NearestUnderAPointAndNearAWorldPoint) {
    E().width = 0;
    // Two markers on one spot, a third further off.
    W().markers = {Marker(1, 48000, 49000, 2), Marker(2, 48000, 49000, 2), Marker(3, 49000, 48000, 2)};
    Make();
    const CompassMarkerView v = Look();
    const FrPoint at{v.entries[1].drawnX, v.entries[1].drawnY};
    // Under a frame point: the first of equals, and it is highlighted.
    EXPECT_EQ(layer->Nearest(at), 1u);
    EXPECT_EQ(CompassMarkerInspect(layer.get()).highlighted, 1u);
    const float reach = std::sqrt(9.0f / 4096) * 200;  // of the disc height
    EXPECT_EQ(layer->Nearest({at.x + reach * 0.99f, at.y}), 1u);
    EXPECT_EQ(layer->Nearest({at.x + reach * 1.01f, at.y}), 0u);
    EXPECT_EQ(CompassMarkerInspect(layer.get()).highlighted, 0u);
    // Near a world point: within 519.2 units, the last of equals.
    EXPECT_EQ(CompassMarkerNearWorld(layer.get(), 48000, 49000), 2u);
    EXPECT_TRUE(layer->Near(48000 + 519, 49000));
    EXPECT_FALSE(layer->Near(48000 + 520, 49000));
    EXPECT_EQ(CompassMarkerNearWorld(layer.get(), 49000 + 300, 48000), 3u);
    EXPECT_EQ(layer->DrawnAt(1).x, at.x);
    EXPECT_EQ(layer->DrawnAt(99).x, kInf);
}

}  // namespace CompassMarkerTest
