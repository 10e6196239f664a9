/*
 * Checks the map facts that the agent view holds between start and stop, the ground and camera
 * helpers, and the freeing of action records that still sit in lists. The world behind them is a
 * fake whose fields a test sets before calling in. Teardown stops the map and expects no action or
 * effect record to be left, so a test has to free what it allocates.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Engine/AgentView/AvMap.h"
#include "Text/ConstTables.h"
#include "tests/Engine/AgentView/AvFakes.h"

using IAgentView::ActionChar;
using IAgentView::EffectChar;

namespace {

class AvMapTest : public testing::Test {
protected:
    void TearDown() override {
        AvMapShutdown();
        EXPECT_EQ(AvActionCharCount(), 0u);
        EXPECT_EQ(AvEffectCharCount(), 0u);
        AvCharRecordsFreeAll();
    }
    // As a member it outlives TearDown, so the shutdown calls there still run against the fakes.
    AvFakeScope fakes;
};

TEST_F(AvMapTest, InstanceTypeIsZeroBeforeTheFirstStart) {
    // The threadsafe style runs the child as a new process, so earlier tests that started the map
    // cannot affect the value it reads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process has not started the agent view.
    EXPECT_EXIT(std::exit(AvMapGetInstanceType() == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(AvMapTest, MapFactsAreCachedBetweenStartAndStop) {
    struct Row {
        u32 instanceType;
        u32 map;
        bool record;
    };
    // Maps 876 and 877 sit on either side of the end of the table. Without a record the type and
    // the flags read as 0.
    for (const Row r : {Row{0, 10, true}, Row{1, 876, true}, Row{2, 877, false},
                        Row{0, 0xFFFFFFFFu, false}}) {
        Fake().instanceType = r.instanceType;
        Fake().mapId = r.map;
        AvMapInitialize();
        Fake().instanceType = 9;  // read once, at start
        EXPECT_EQ(AvMapGetInstanceType(), r.instanceType);
        ASSERT_EQ(AvMapGetRecord() != nullptr, r.record) << r.map;
        EXPECT_EQ(AvMapGetType(), r.record ? ConstMissionGet(r.map)->mapType : 0u);
        EXPECT_EQ(AvMapGetFlags(), r.record ? ConstMissionGet(r.map)->flags : 0u);
        AvMapShutdown();
        // A stopped map reports 2, unlike the 0 of a process that never started one.
        EXPECT_EQ(AvMapGetInstanceType(), 2u);
    }
}

TEST_F(AvMapTest, GroundPointsAndTheCamera) {
    Fake().ground = FakeGround::Slope;
    const AvPoint3 p = AvGroundPoint({100, 50, 3, nullptr});
    EXPECT_EQ(p.x, 100.0f);
    EXPECT_EQ(p.y, 50.0f);
    // With x 100, y 50 and an offset of 3 this is 35 - 10 + 3 = 28.
    EXPECT_FLOAT_EQ(p.z, 0.35f * 100 - 0.2f * 50 + 3);  // the fake adds the plane
    EXPECT_EQ(Fake().lastQueryRadius, 1.0f);

    const float eye[3] = {3, 4, -12};
    const float dir[2] = {0, 1};
    AvCameraSet(eye, dir);
    EXPECT_EQ(AvGetCameraEye()[2], -12.0f);
    EXPECT_EQ(AvGetCameraDirection()[1], 1.0f);
    const float origin[3] = {0, 0, 0};
    // The eye is at (3, 4, -12), and the root of 9 + 16 + 144 is 13.
    EXPECT_FLOAT_EQ(AvDistanceFromEye(origin), 13.0f);
    const float zero[3] = {0, 0, 0};
    const float east[2] = {1, 0};
    // The camera outlives the test, so it is put back for those that follow.
    AvCameraSet(zero, east);
}

TEST_F(AvMapTest, FreeingAnActionDetachesItsEffects) {
    ActionChar* a = AvActionCharAlloc();
    EffectChar* e[3];
    for (EffectChar*& x : e) {
        x = AvEffectCharAlloc();
        a->effects.InsertTail(x);
    }
    ActionChar* other = AvActionCharAlloc();
    TList<ActionChar> queue;
    // The list reaches its links by byte offset inside the record. The offset is measured on one
    // record and holds for the others of the type.
    queue.SetLinkOffset(i32(reinterpret_cast<u8*>(&a->links[0]) - reinterpret_cast<u8*>(a)));
    queue.InsertTail(a);
    queue.InsertTail(other);
    AvActionCharFree(a);
    EXPECT_EQ(queue.Head(), other);
    EXPECT_EQ(queue.Next(other), nullptr);
    // Freeing the action leaves its effects alive but unlinked; they still have to be freed one by
    // one.
    EXPECT_EQ(AvEffectCharCount(), 3u);
    for (EffectChar* x : e) {
        EXPECT_FALSE(x->links[1].IsLinked());
        AvEffectCharFree(x);
    }
    AvActionCharFree(other);
    EXPECT_TRUE(queue.IsEmpty());
}

using AvMapDeathTest = AvMapTest;

TEST_F(AvMapDeathTest, MapRecordOutsideTheSpanIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Asking for the type with no map started ends the process, whereas a started map without a
    // record gives 0.
    AvMapShutdown();
    EXPECT_DEATH(AvMapGetType(), "");
}

}  // namespace
