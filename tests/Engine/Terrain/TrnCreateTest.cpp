/*
 * Checks how a terrain is made from map bounds alone: the grid size derived from them, the state
 * of a blank terrain, the light value of flat ground, the refusal of impossible bounds and the
 * effect of the preferences. Bounds are ordered least x, least y, greatest x, greatest y, and the
 * top-left corner stays fixed while the other two sides move to fit the grid. The log lines and
 * the preferences are shared by the whole process, so the tests that touch them clear or restore
 * them.
 */
#include "Engine/Terrain/TrnCreate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Terrain/TrnCodecShadow.h"
#include "Engine/Terrain/TrnPrefs.h"

namespace {

std::vector<std::u16string> g_log;
void Listen(u32, const char16_t* text) {
    g_log.push_back(text);
}

// Each side is divided by 96, rounded to whole cells and raised to a multiple of 32: 3121 / 96 =
// 32.51 gives 33, then 64 cells. An exact half goes to the even number, so 32.5 stays at 32.
TEST(TrnCreate, SizeFromBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float bounds[4];
        bool ok;
        u32 cellsX, cellsY;
        float x1, y0;
    } cases[] = {
        {{500, 700, 500, 700}, true, 64, 64, 500 + 6144, 700 - 6144},  // nothing wide: 64 cells
        {{10, 0, 107, 3072}, true, 32, 32, 3082, 0},                   // 97 units widen to 3072
        {{0, 0, 3120, 3121}, true, 32, 64, 3072, 3121 - 6144},         // 32.5 rounds to 32, 32.51 to 33
        {{-1000, -5000, -1000 + 96 * 4096, 100}, true, 4096, 64, -1000 + 96 * 4096, 100 - 6144},
        {{0, 0, 96 * 4096 + 49, 96}, false, 0, 0, 0, 0},  // 4097 cells
        {{0, 0, -1, 96}, false, 0, 0, 0, 0},
        {{0, 0, 96, nan}, false, 0, 0, 0, 0},
        {{0, 0, std::numeric_limits<float>::infinity(), 96}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        u32 cx = 0, cy = 0;
        float adjusted[4] = {};
        ASSERT_EQ(TrnSizeFromBounds(c.bounds, &cx, &cy, adjusted), c.ok) << c.bounds[2];
        if (!c.ok)
            continue;
        EXPECT_EQ(cx, c.cellsX) << c.bounds[2];
        EXPECT_EQ(cy, c.cellsY) << c.bounds[3];
        EXPECT_EQ(adjusted[0], c.bounds[0]);
        EXPECT_EQ(adjusted[3], c.bounds[3]);
        EXPECT_EQ(adjusted[2], c.x1) << c.bounds[2];
        EXPECT_EQ(adjusted[1], c.y0) << c.bounds[3];
    }
}

TEST(TrnCreate, BlankTerrain) {
    // 6100 x 3000 units are 63.5 x 31.25 cells, which become 64 x 32, or 2 x 1 chunks.
    const float bounds[4] = {-3000, -1000, 3100, 2000};
    TrnTerrain* t = TrnCreate(bounds, TRN_CREATE_OPTIONAL_MODE | TRN_CREATE_FLOOR);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 0u);
    EXPECT_EQ(t->cellsX, 64u);
    EXPECT_EQ(t->cellsY, 32u);
    EXPECT_EQ(t->chunksX, 2u);
    EXPECT_EQ(t->chunksY, 1u);
    EXPECT_EQ(t->createFlags, 0x21u);
    EXPECT_EQ(t->bounds[0], -3000.0f);
    EXPECT_EQ(t->bounds[1], 2000.0f - 3072);
    EXPECT_EQ(t->bounds[2], -3000.0f + 6144);
    EXPECT_EQ(t->bounds[3], 2000.0f);
    EXPECT_EQ(t->texture.optionalMode, 1);

    const TrnMap& m = t->map;
    // There is one more row and column of samples than of cells, so both ends are included.
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 64; ++x) {
            ASSERT_EQ(TrnMapHeight(&m, x, y), -100.0f) << x << "," << y;
            ASSERT_EQ(*MapIterElem(&m.types, x, y), 0);
            ASSERT_EQ(*MapIterElem(&m.light, x, y), 255);  // the default sun lights flat ground fully
        }
    for (const TrnHeightRange& r : m.ranges) {
        EXPECT_EQ(r.least, -100.0f);
        EXPECT_EQ(r.greatest, -100.0f);
    }
    ASSERT_EQ(m.typeBytes.Count(), 1u);
    EXPECT_EQ(m.typeBytes[0], 0);
    ASSERT_EQ(m.typeValues.Count(), 1u);
    EXPECT_EQ(m.typeValues[0], 0u);
    // The blank chunks share one set of runs: 272 rows of 2 bytes, 544 in all.
    for (const TrnShadowRecord& r : m.shadows.records) {
        EXPECT_EQ(r.size, 544u);
        EXPECT_EQ(r.runs, m.shadows.records[0].runs);
    }
    EXPECT_EQ(t->chunks.slots.Count(), 2u);
    EXPECT_EQ(t->tasks.total, 0u);
    EXPECT_EQ(t->update.radius, 8u);
    EXPECT_EQ(t->update.boost, 3u);
    EXPECT_EQ(t->update.viewerChunk[0], i32(0x80000000u));
    EXPECT_EQ(t->texture.detail, 2);
    TrnDestroy(t);
}

TEST(TrnCreate, LightOfTheTextureState) {
    TrnTex tex;
    TrnTexCreate(&tex);
    EXPECT_EQ(TrnTexFlatLight(&tex), 255);
    tex.ambient = 0.2f;
    tex.diffuse = 0.5f;  // 0.2 + 0.5 x 0.6427876 = 0.5213938
    // 0.5213938 x 255 is 132.96, so this also tells rounding from cutting off, which would give
    // 132.
    EXPECT_EQ(TrnTexFlatLight(&tex), 133);
    TrnTexDestroy(&tex);
}

TEST(TrnCreate, BoundsWithoutAGridGiveNoTerrain) {
    LogAddListener(Listen);
    g_log.clear();
    const float bounds[4] = {0, 0, 1e9f, 10};
    EXPECT_EQ(TrnCreate(bounds, 0), nullptr);
    // Removed before the assertions, since a failing ASSERT leaves the test at once and would keep
    // the listener registered.
    LogRemoveListener(Listen);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].rfind(u"Terrain: Map bounds", 0), 0u);
}

TEST(TrnCreate, Preferences) {
    // Saved and put back at the end, because BlankTerrain expects detail 2 and would fail after
    // this test if preference 2 stayed at 4.
    u32 saved[2] = {TrnPrefsGet(1), TrnPrefsGet(2)};
    TrnPrefsSet(2, 4);
    TrnPrefsSet(1, 0);
    TrnPrefsSet(3, 99);  // ignored
    EXPECT_EQ(TrnPrefsGet(2), 4u);
    EXPECT_EQ(TrnPrefsGet(1), 0u);
    EXPECT_DEATH(TrnPrefsGet(3), "");
    // 4 was accepted above, so 5 is the first value past the limit. Death tests run in a child
    // process and leave this one's preferences alone.
    EXPECT_DEATH(TrnPrefsSet(2, 5), "");
    const float bounds[4] = {0, 0, 96, 96};
    TrnTerrain* t = TrnCreate(bounds, 0);
    EXPECT_EQ(t->texture.detail, 4);
    EXPECT_EQ(t->texture.optionalMode, 0);
    TrnDestroy(t);
    TrnPrefsSet(1, saved[0]);
    TrnPrefsSet(2, saved[1]);
}

}  // namespace
