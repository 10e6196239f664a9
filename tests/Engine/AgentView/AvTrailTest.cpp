/*
 * Checks the grid that remembers where the own character has walked. A map is split into cells of
 * 1152 units, and a cell keeps one word with the place of its first mark. The grid tests set fake
 * map bounds, initialise the grid, mark points directly and read the cells back through Marks. The
 * view test goes the longer way, from a character's movement step to the same mark function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvTrail.h"
#include "tests/Engine/AgentView/AvLive.h"

namespace AvTrailTest {

struct Point {
    float x, y;
};

struct Mark {
    u32 column, row;
    u16 word;
};

// Every mark of the grid, row by row.
std::vector<Mark> Marks() {
    // Without a grid both sizes come back as 0, so the loops do not run and the null cell pointer
    // is never read.
    u32 columns = 0, rows = 0;
    const u16* cells = AvGetTrailGrid(&columns, &rows);
    std::vector<Mark> out;
    for (u32 r = 0; r < rows; ++r)
        for (u32 c = 0; c < columns; ++c)
            if (cells[c + r * columns])
                out.push_back({c, r, cells[c + r * columns]});
    return out;
}

// Packs an expected cell: x offset in bits 0 to 5, y offset in bits 6 to 11, and the mark bit.
// Both offsets must stay below 64, or they would spill into their neighbour. The expected numbers
// follow floor(d * 63 / 1152) for a distance d into the cell: 100 gives 5 and 1151.5 gives 62.
u16 Word(u32 xo, u32 yo) {
    return u16(AV_TRAIL_MARK | yo << 6 | xo);
}

TEST(AvTrailGridTest, MarksByTheTable) {
    AvFakeScope fakes;
    // 4 x 3 cells of 1152: 5 columns and 4 rows.
    const float bounds[4] = {0, 0, 4608, 3456};
    // Two rules are kept apart here. The points (100, 100) and (1100, 1100) are some 1414 apart,
    // so it is the shared cell that refuses the second. In the next row the second point has a
    // cell of its own but lies only 1100 from the first mark, which is too near; 1200 is far
    // enough.
    const struct {
        const char* name;
        std::vector<Point> points;
        std::vector<Mark> marks;
    } rows[] = {
        {"upper bounds", {{4608, 100}, {100, 3456}, {-1, 100}}, {}},
        {"just inside the upper x bound", {{4607.5f, 100}}, {{3, 0, Word(62, 5)}}},
        {"a cell keeps its first mark", {{100, 100}, {1100, 1100}}, {{0, 0, Word(5, 5)}}},
        {"1100 apart, then 1200 from both",
         {{100, 600}, {1200, 600}, {650, 600 + std::sqrt(1200.0f * 1200 - 550.0f * 550)}},
         {{0, 0, Word(5, 32)}, {0, 1, Word(35, 28)}}},
        {"corners", {{1152, 1152}, {2303.99f, 3455.99f}}, {{1, 1, Word(0, 0)}, {1, 2, Word(62, 62)}}},
        {"no number", {{std::nanf(""), 100}, {100, std::nanf("")}}, {}},
    };
    for (const auto& r : rows) {
        for (u32 i = 0; i < 4; ++i)
            Fake().bounds[i] = bounds[i];
        // Initialising again also clears the marks of the previous row, so each row starts from an
        // empty grid.
        AvTrailGridInitialize();
        u32 columns = 0, gridRows = 0;
        AvGetTrailGrid(&columns, &gridRows);
        ASSERT_EQ(columns, 5u);
        ASSERT_EQ(gridRows, 4u);
        for (const Point& p : r.points)
            AvTrailGridMark(p.x, p.y);
        const std::vector<Mark> got = Marks();
        ASSERT_EQ(got.size(), r.marks.size()) << r.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].column, r.marks[i].column) << r.name;
            EXPECT_EQ(got[i].row, r.marks[i].row) << r.name;
            EXPECT_EQ(got[i].word, r.marks[i].word) << r.name << " " << std::hex << got[i].word;
        }
    }
    AvTrailGridShutdown();
    // The sizes start at 1 to show that the call writes 0 to them when there is no grid.
    u32 columns = 1, gridRows = 1;
    EXPECT_EQ(AvGetTrailGrid(&columns, &gridRows), nullptr);
    EXPECT_EQ(columns + gridRows, 0u);
}

TEST(AvTrailGridTest, NoMapOrAnAbsurdOneGivesNoGrid) {
    AvFakeScope fakes;
    const struct {
        u32 hasMap;
        float bounds[4];
    } rows[] = {{0, {0, 0, 4608, 3456}}, {1, {0, 0, 1e30f, 100}}, {1, {0, 0, 100, -1e30f}}};
    // No map, a width of 1e30 and a height of -1e30 must all end without a grid, and marking a
    // point then does nothing.
    for (const auto& r : rows) {
        Fake().hasMap = r.hasMap;
        for (u32 i = 0; i < 4; ++i)
            Fake().bounds[i] = r.bounds[i];
        AvTrailGridInitialize();
        u32 columns = 1, gridRows = 1;
        EXPECT_EQ(AvGetTrailGrid(&columns, &gridRows), nullptr);
        AvTrailGridMark(10, 10);
        EXPECT_TRUE(Marks().empty());
    }
    AvTrailGridShutdown();
}

class AvTrailViewTest : public AvLiveTest {
protected:
    void SetUp() override {
        AvLiveTest::SetUp();
        ops = AvCharAnimOpsGet();
        // Routes the points reported by the character movement straight into the grid, so that a
        // movement step shows up in Marks.
        ops.exploredPoint = AvTrailGridMark;
        AvCharAnimInstall(&ops);
    }
    AvCharAnimOps ops;
};

TEST_F(AvTrailViewTest, OnlyTheOwnMovingCharacterWhileNotSpectating) {
    Fake().playerAgents[1] = 7;
    ScriptedView* own = AddScripted(7, 0, 0);
    ScriptedView* other = AddScripted(8, 3000, 3000);
    own->m_viewFlags |= AV_CHAR_OWN;
    // The grid is not cleared between rows. The first three break one condition each and must
    // leave it empty; only the last meets them all and adds the single mark.
    const struct {
        ScriptedView* view;
        AgentId focus;
        float x, y, speed;
        bool marks;
    } rows[] = {
        {own, 8, 100, 100, 300, false},    // spectating another agent
        {other, 7, 3100, 3100, 300, false}, // not the own character
        {own, 7, 200, 200, 0, false},      // standing still
        {own, 7, 300, 300, 300, true},
    };
    for (const auto& r : rows) {
        AvSetFocusAgent(r.focus);
        r.view->m_position[0] = r.x;
        r.view->m_position[1] = r.y;
        r.view->m_direction[0] = 1;
        r.view->m_direction[1] = 0;
        r.view->m_velocity[0] = r.speed;
        r.view->m_velocity[1] = 0;
        AvCharMovementStep(r.view);
        EXPECT_EQ(Marks().size(), r.marks ? 1u : 0u) << r.x;
    }
    own->m_velocity[0] = other->m_velocity[0] = 0;
}

}  // namespace AvTrailTest
