#include <gtest/gtest.h>

#include <vector>

#include "Engine/Agent/AgMap.h"
#include "tests/Engine/Agent/AgTestKit.h"

namespace {

bool SameRect(AgCellRect a, AgCellRect b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

std::vector<u32> Ids(const AgMap& map, u32 layer, AgCellRect r) {
    BitArray ids;
    AgMapQuery(&map, layer, &ids, r);
    std::vector<u32> out;
    for (i32 i = ids.FindSet(0, ~0u); i >= 0; i = ids.FindSet(u32(i + 1) / 32, ~0u << ((i + 1) % 32)))
        out.push_back(u32(i));
    ids.Free();
    return out;
}

TEST(AgMap, CircleRectsAndClipping) {
    struct Case {
        float x, y, r;
        AgCellRect want;
    } circles[] = {
        {100, 100, 48, {0, 0, 1, 1}},      // radius 20 and half the spacing 56
        {48, 48, 48, {-1, -1, 1, 1}},      // touching the cell's corner
        {2047, 100, 48, {0, 0, 2, 1}},
        {-5000, 3000, 10, {-3, 1, -2, 2}},
        {1e9f, -1e9f, 10, {125, -127, 127, -125}},  // kept within the cell coordinates' range
    };
    for (const Case& k : circles)
        EXPECT_TRUE(SameRect(AgMapCircleRect(k.x, k.y, k.r), k.want)) << k.x << ", " << k.y;

    AgMap map = {};
    AgMapSetRect(&map, {-1, -1, 4, 4});
    EXPECT_TRUE(SameRect(AgMapClip(&map, {-5, 0, 9, 2}), {-1, 0, 4, 2}));
    EXPECT_TRUE(SameRect(AgMapClip(&map, {0, 0, 0, 0}), {0, 0, 0, 0}));
    EXPECT_TRUE(SameRect(AgMapClip(&map, {6, 6, 8, 8}), {4, 4, 4, 4}));
    AgMapFree(&map);
}

TEST(AgMap, MoveAndQueryKeepOneBitPerAgentAndCell) {
    AgMap map = {};
    AgMapSetRect(&map, {-1, -1, 4, 4});
    AgCellRect a = {}, b = {};
    EXPECT_EQ(AgMapMove(&map, 0, 5, &a, {0, 0, 2, 2}), 1u);
    EXPECT_EQ(AgMapMove(&map, 0, 40, &b, {1, 1, 3, 3}), 1u);
    EXPECT_EQ(AgMapMove(&map, 0, 5, &a, {0, 0, 2, 2}), 0u);  // same cells
    EXPECT_EQ(Ids(map, 0, {0, 0, 1, 1}), std::vector<u32>{5});
    EXPECT_EQ(Ids(map, 0, {1, 1, 2, 2}), (std::vector<u32>{5, 40}));
    EXPECT_EQ(Ids(map, 0, {-9, -9, 9, 9}), (std::vector<u32>{5, 40}));
    EXPECT_TRUE(Ids(map, 1, {-9, -9, 9, 9}).empty());  // the other layer
    // Moving clears the old cells; the stored rectangle is the clipped one.
    EXPECT_EQ(AgMapMove(&map, 0, 5, &a, {3, 3, 7, 7}), 1u);
    EXPECT_TRUE(SameRect(a, {3, 3, 4, 4}));
    EXPECT_EQ(Ids(map, 0, {0, 0, 3, 3}), std::vector<u32>{40});
    EXPECT_EQ(Ids(map, 0, {3, 3, 4, 4}), std::vector<u32>{5});
    EXPECT_EQ(AgMapMove(&map, 0, 5, &a, {0, 0, 0, 0}), 1u);
    EXPECT_EQ(Ids(map, 0, {-9, -9, 9, 9}), std::vector<u32>{40});
    AgMapFree(&map);
}

struct AgCellsFixture : ::testing::Test {
    AgWorldScope world;
    void SetUp() override {
        KitRegisterKinds();
        AgWorldGet()->kinds[1].spacing = 56;
        AgWorldSetBounds({0, 0, 6144, 6144});
    }
    void TearDown() override {
        AgRemoveAllAgents(1);
        KitNotices().clear();
    }
    static std::vector<u32> Layer(u32 layer, AgCellRect r) { return Ids(AgWorldGet()->sets[0].map, layer, r); }
};

TEST_F(AgCellsFixture, TheWorldsCellsAndTheRegistrationOfAgents) {
    // The map's 6144 units grown by 1024 on every side.
    EXPECT_TRUE(SameRect(AgWorldGet()->sets[0].map.rect, {-1, -1, 4, 4}));

    AgAgentCreate(KitInit(7));  // standing at (100, 200), radius 20
    AgAgent* a = KitAgent(0, 7);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(SameRect(a->cellRect0, {0, 0, 1, 1}));
    EXPECT_TRUE(SameRect(a->cellRect1, {0, 0, 1, 1}));
    EXPECT_EQ(Layer(0, {0, 0, 1, 1}), std::vector<u32>{7});
    EXPECT_EQ(a->cellDue, 0u);  // standing: never due
    const AgentPos here = a->basePos;
    EXPECT_EQ(AgentRefreshCells(a, 500, &here), 0u);
    EXPECT_EQ(a->cellDue, 0u);

    // Not blocking: layer 1 only, at once.
    a->flags |= AG_FLAG_NON_BLOCKING;
    EXPECT_EQ(AgentRefreshCells(a, 500, &here), 1u);
    EXPECT_TRUE(Layer(0, {-1, -1, 4, 4}).empty());
    EXPECT_EQ(Layer(1, {0, 0, 1, 1}), std::vector<u32>{7});
    a->flags &= ~AG_FLAG_NON_BLOCKING;
    EXPECT_EQ(AgentRefreshCells(a, 500, &here), 1u);
    EXPECT_EQ(Layer(0, {0, 0, 1, 1}), std::vector<u32>{7});

    // Moving: due when the circle (r 48 round (100, 200)) may reach the far
    // border of its cell (0..2048 both ways), capped at a minute.
    struct Due {
        float vx, vy;
        u32 want;
    } dues[] = {
        {100, 0, 500 + 19000},    // 2048 - 148 east
        {-100, 0, 500 + 520},     // 52 west
        {0, 10, 500 + 60000},     // 1800 north at 10 a second: capped
        {100, -1000, 500 + 152},  // the sooner axis: 152 south at 1000
    };
    for (const Due& k : dues) {
        a->velocity[0] = k.vx;
        a->velocity[1] = k.vy;
        AgentRefreshCells(a, 500, &here);
        EXPECT_EQ(a->cellDue, k.want) << k.vx << ", " << k.vy;
    }
    // At the map's edge (cells -1..4, to 8192 east) the side clipped there
    // is never crossed: the trailing side is, and an agent beyond the edge
    // going further out is due only by the minute's cap; coming back, when
    // it reaches the edge.
    struct Edge {
        float x, vx;
        u32 want;
    } edges[] = {
        {8000, 100, 500 + 2400},  // trailing side 7952 leaves its cell at 8192
        {9000, 100, 500 + 60000},
        {9000, -100, 500 + 7600},  // 8952 reaches 8192
        {-3000, -100, 500 + 60000},
    };
    for (const Edge& k : edges) {
        a->velocity[0] = k.vx;
        a->velocity[1] = 0;
        const AgentPos at = {k.x, 200, 0, nullptr};
        AgentRefreshCells(a, 500, &at);
        EXPECT_EQ(a->cellDue, k.want) << k.x << ", " << k.vx;
    }
    // Held at the world's bound (its base time ahead of the clock, at a
    // speed no walk has): due when its line comes back, not every
    // millisecond.
    a->velocity[0] = 0;
    a->velocity[1] = 1e34f;
    const u32 baseTime = a->baseTime;
    a->baseTime = 5000;
    const AgentPos held = {100, AgWorldGet()->bounds[1], 0, nullptr};
    AgentRefreshCells(a, 500, &held);
    EXPECT_GE(a->cellDue, 4900u);
    a->velocity[1] = -1e34f;  // going further out: it stays held
    AgentRefreshCells(a, 500, &held);
    EXPECT_EQ(a->cellDue, 0u);
    a->baseTime = baseTime;
    a->velocity[0] = a->velocity[1] = 0;

    // No position releases the cells.
    const AgentPos none = AgentPosNone();
    EXPECT_EQ(AgentRefreshCells(a, 600, &none), 1u);
    EXPECT_TRUE(Layer(0, {-1, -1, 4, 4}).empty());
    EXPECT_TRUE(Layer(1, {-1, -1, 4, 4}).empty());
    EXPECT_EQ(a->cellDue, 0u);
    EXPECT_EQ(AgentRefreshCells(a, 600, &here), 1u);
}

}  // namespace
