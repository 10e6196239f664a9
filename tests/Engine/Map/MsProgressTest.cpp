/*
 * A stack of nested ranges turns a position within the innermost range into the scale of the whole
 * job, 0 to 1. The fixture gathers each report through the callback, so that the tests can compare
 * the sequence of codes and values as well as the fields left behind.
 */
#include "Engine/Map/MsProgress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Report {
    i32 code;
    float value;
};

struct ProgressFixture : ::testing::Test {
    MsProgress p;
    std::vector<Report> reports;
    // The module takes a plain function, so the fixture itself travels as the user pointer.
    static void Callback(i32 code, void* user, float value) {
        static_cast<ProgressFixture*>(user)->reports.push_back({code, value});
    }
    void SetUp() override { MsProgressInit(&p, Callback, this); }
};

TEST_F(ProgressFixture, InitHoldsTheWholeRangeWithTheMapGrowth) {
    ASSERT_EQ(p.ranges.Count(), 1u);
    EXPECT_EQ(p.ranges[0].low, 0.0f);
    EXPECT_EQ(p.ranges[0].high, 1.0f);
    EXPECT_EQ(p.ranges.Chunk(), 32u);
    EXPECT_GE(p.ranges.Capacity(), 4u);
}

TEST_F(ProgressFixture, NestedRangesReportTheirEndsInTheOuterScale) {
    MsProgressPush(&p, 0.5f);  // [0, 0.5]
    MsProgressSet(&p, 0.5f);
    MsProgressPush(&p, 0.5f);  // [0, 0.25]: the next range starts where the last one ended
    MsProgressPop(&p);
    MsProgressPush(&p, 0.5f);  // [0.25, 0.5]
    EXPECT_EQ(p.ranges.Last().low, 0.25f);
    EXPECT_EQ(p.ranges.Last().high, 0.5f);
    MsProgressSet(&p, 0.5f);
    MsProgressPop(&p);
    MsProgressPop(&p);
    MsProgressPush(&p, 0.5f);  // [0.5, 1]
    MsProgressPop(&p);
    // Set at half of [0, 0.5] gives 0.25 and the pop of [0, 0.25] gives 0.25 again. Half of [0.25,
    // 0.5] is 0.375, then two pops both end at 0.5 and the last at 1. These are exact in binary,
    // hence the plain equality.
    const std::vector<float> want = {0.25f, 0.25f, 0.375f, 0.5f, 0.5f, 1.0f};
    ASSERT_EQ(reports.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(reports[i].code, 0);
        EXPECT_EQ(reports[i].value, want[i]) << i;
    }
    EXPECT_EQ(p.lastReported, 1.0f);
    EXPECT_EQ(p.ranges.Count(), 1u);
}

TEST_F(ProgressFixture, WithoutCallbackNothingIsReportedOrRemembered) {
    p.callback = nullptr;
    MsProgressPush(&p, 1.0f);
    MsProgressSet(&p, 0.5f);
    MsProgressReport(&p, 7);
    // The position moves without a callback; only lastReported waits for a real report.
    EXPECT_EQ(p.current, 0.5f);
    EXPECT_EQ(p.lastReported, 0.0f);
    p.callback = Callback;
    MsProgressReport(&p, 7);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 7);
    EXPECT_EQ(p.lastReported, 0.5f);
}

TEST_F(ProgressFixture, BrokenRequirementsAreFatal) {
    EXPECT_DEATH(MsProgressPush(&p, 1.5f), "");
    // The range made by init has to stay on the stack.
    EXPECT_DEATH(MsProgressPop(&p), "");
    p.ranges.SetCount(0);
    EXPECT_DEATH(MsProgressPush(&p, 0.5f), "");
}

}  // namespace
