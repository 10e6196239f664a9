// The visibility debug view over a test terrain with a wall north of the
// camera: columns by marks, the window's picture, both render passes, and
// nothing left behind after the reset.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapVisDebug.h"
#include "tests/Base/os/OsTestInit.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace MapVisDebugTest {

constexpr float kBlock = 3072.0f;
constexpr u32 kWallFirst = 108, kWallEnd = 113;  // terrain vertex rows from the north edge

bool WallBlock(void*, i32, i32 row, float* out) {
    for (i32 j = 0; j < 33; ++j)
        for (i32 i = 0; i < 33; ++i) {
            const u32 r = u32(row + j);
            out[j * 33 + i] = r >= kWallFirst && r < kWallEnd ? -3000.0f : 0.0f;
        }
    return true;
}

class MapVisDebugTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        OsTestInit();
        GrStartup();
        GrModelQueueStartup();
        device_ = Create();
        GrDeviceSelectBank(device_, 2);
        GrDeviceSetSetting(device_, 2, GR_SET_WIDTH, 640);
        GrDeviceSetSetting(device_, 2, GR_SET_HEIGHT, 480);
        MapVisReset();
    }
    void TearDown() override {
        MapVisReset();
        GrTest::TearDown();
    }
    HGrDevice device_ = nullptr;
};

u16 Pixel(u32 column, u32 row) {
    // One window cell a pixel, the window's outer eight cells left out.
    return MapVisDebugGet()->pixels[(row - 8) * MAP_VIS_DEBUG_PICTURE + (column - 8)];
}

TEST_F(MapVisDebugTest, ColumnsAndPictureShowTheMarks) {
    MapVisDebugDraw();  // no query yet: nothing to show
    EXPECT_EQ(MapVisDebugGet()->quad, nullptr);
    const u32 models = GrModelLiveCount(), textures = GrTextureLiveCount();

    const MapRect rect = {0, 0, 8 * kBlock, 8 * kBlock};
    const MapVisSource source = {&rect, WallBlock, nullptr, nullptr, nullptr};
    // 40 units into terrain column 128 and row 128 from the north edge.
    const float x = 4 * kBlock + 40.0f, y = 4 * kBlock - 40.0f;
    u32 changed = 0;
    MapVisQueryFrom(source, x, y, -1000.0f, 1e9f, &changed);
    const MapVisState& st = *MapVisGetState();
    ASSERT_EQ(st.cameraColumn, 128);
    ASSERT_EQ(st.cameraRow, 128);
    MapVisDebugDraw();
    const MapVisDebugView& view = *MapVisDebugGet();

    // Every cell of the 32 x 32 lies on the map; none sees water.
    EXPECT_EQ(view.columnCounts[0] + view.columnCounts[1], 32u * 32u);
    EXPECT_EQ(view.columnCounts[2], 0u);
    EXPECT_EQ(view.columns[2], nullptr);
    u32 hidden = 0;
    for (u32 r = 112; r < 144; ++r)
        for (u32 c = 112; c < 144; ++c)
            hidden += !MapVisLayerBit(0, c, r);
    EXPECT_EQ(view.columnCounts[0], hidden);
    // Window rows: the wall's terrain rows 108-112 are cells 118-120.
    ASSERT_TRUE(MapVisLayerBit(0, 128, 119));
    ASSERT_FALSE(MapVisLayerBit(0, 128, 114));
    ASSERT_TRUE(MapVisLayerBit(0, 128, 132));
    EXPECT_GT(hidden, 0u);

    auto red = [](u16 p) { return (p >> 11) * 2; };  // on the 6-bit scale
    auto green = [](u16 p) { return (p >> 5) & 63; };
    EXPECT_EQ(Pixel(128, 128), 0xFFFF) << "the camera";
    EXPECT_GT(red(Pixel(128, 114)), green(Pixel(128, 114))) << "hidden";
    EXPECT_GT(green(Pixel(128, 119)), red(Pixel(128, 119))) << "seen";
    EXPECT_GT(green(Pixel(128, 119)), green(Pixel(128, 132))) << "the wall is higher, so brighter";
    EXPECT_EQ(Pixel(250, 128), 0) << "off the map";
    EXPECT_EQ(GrTextureLiveCount(), textures + 3) << "two colours and the picture";

    // Pass 0 the columns, pass 1 the quad; the transform stacks as they were.
    const u32 depth0 = GrTransGetRecord(GR_TRANS_PROJECTION)->depth;
    const u32 depth1 = GrTransGetRecord(GR_TRANS_CAMERA)->depth;
    TArray<HandleRecord*> list;
    MapVisDebugRender(0, &list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], view.columns[0]);
    EXPECT_EQ(list[1], view.columns[1]);
    MapVisDebugRender(1, &list);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[2], view.quad);
    EXPECT_EQ(GrTransGetRecord(GR_TRANS_PROJECTION)->depth, depth0);
    EXPECT_EQ(GrTransGetRecord(GR_TRANS_CAMERA)->depth, depth1);

    // Drawing again replaces; the reset frees everything.
    MapVisDebugDraw();
    EXPECT_EQ(GrModelLiveCount(), models + 3);
    EXPECT_EQ(GrTextureLiveCount(), textures + 3);
    MapVisReset();
    EXPECT_EQ(GrModelLiveCount(), models);
    EXPECT_EQ(GrTextureLiveCount(), textures);
    EXPECT_EQ(MapVisDebugGet()->columns[0], nullptr);
}

}  // namespace MapVisDebugTest
