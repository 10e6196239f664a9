/*
 * Checks the lookup of attach points on a fake model, the stored shadow mode and the log line of
 * AvSaveLog. The lookups share one scratch array, which has to be empty on entry and is left empty
 * again, so the tests look at it after each pair of calls. Misuse ends the process and is tried in
 * child processes, which keeps the damage out of the tests that follow.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvPrefs.h"
#include "tests/Engine/AgentView/AvFakes.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace avprefstest {

namespace {

class AvPrefsTest : public testing::Test {
protected:
    void TearDown() override {
        // The shadow mode outlives a test, so it is set back to 0 here.
        AvPrefsSetShadows(0, 0);
        AvPrefsShutdown();
        HandleClose(model);
    }
    AvFakeScope fakes;
    // Declared after the fakes so that it is created once they are in place.
    HModel model = FakeModelCreate(u"m");
};

TEST_F(AvPrefsTest, AttachPoints) {
    struct Row {
        std::vector<AvPoint3> points;
        u32 key;
        u32 count;
        u32 oneFound;
        u32 manyFound;
    };
    const Row rows[] = {
        {{}, 0xA77, 1, 0, 0},                                  // model without points
        {{{1, 2, 3}, {4, 5, 6}}, 0xB00, 1, 0, 0},              // other key
        {{{1, 2, 3}, {4, 5, 6}}, 0xA77, 3, 1, 0},              // three asked of two
        {{{1, 2, 3}, {4, 5, 6}}, 0xA77, 2, 1, 1},
        {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0xA77, 2, 1, 1},
    };
    for (const Row& r : rows) {
        FakeOf(model)->attach = r.points;
        // The nines show that a failed lookup of one point writes zeros over the output.
        AvPoint3 one = {9, 9, 9};
        EXPECT_EQ(AvGetAttachPoint(model, r.key, &one), r.oneFound);
        const AvPoint3 wantOne = r.oneFound ? r.points[0] : AvPoint3{0, 0, 0};
        EXPECT_TRUE(one.x == wantOne.x && one.y == wantOne.y && one.z == wantOne.z);
        // The lookup of several points differs: when it fails, the output keeps its old values,
        // here -1. It is all or nothing, so three points asked of a model with two copies none.
        AvPoint3 many[3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
        EXPECT_EQ(AvGetAttachPoints(model, r.key, r.count, many), r.manyFound);
        for (u32 i = 0; i < 3; ++i) {
            const bool copied = r.manyFound && i < r.count;
            EXPECT_EQ(many[i].z, copied ? r.points[i].z : -1.0f) << i;
        }
        EXPECT_EQ(AvAttachScratchForTest()->Count(), 0u);
    }
}

TEST_F(AvPrefsTest, ShadowModePassesThrough) {
    for (u32 mode : {2u, 0u, 1u}) {
        AvPrefsSetShadows(0, mode);
        EXPECT_EQ(AvPrefsGetShadows(nullptr), mode);
    }
}

std::vector<std::u16string> g_lines;
void Listen(u32 level, const char16_t* text) {
    // The level goes in front as one digit, so a line of level 2 begins with "2 ".
    g_lines.push_back(std::u16string(1, char16_t(u'0' + level)) + u" " + text);
}

TEST_F(AvPrefsTest, SaveLogOnlyLogs) {
    g_lines.clear();
    LogAddListener(Listen);
    AvSaveLog(u"av.log");
    LogRemoveListener(Listen);
    EXPECT_EQ(g_lines, std::vector<std::u16string>{u"2 AgentView log saved to disk"});
}

using AvPrefsDeathTest = AvPrefsTest;

TEST_F(AvPrefsDeathTest, MisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Any address will do, since a context other than null is what is refused.
    int context = 0;
    EXPECT_DEATH(AvPrefsGetShadows(&context), "");
    EXPECT_DEATH(AvPrefsSetShadows(1, 0), "");
    // The leftover entry is pushed inside the child process, so the scratch array of the parent
    // stays empty for teardown.
    EXPECT_DEATH(
        {
            AvAttachScratchForTest()->Push({1, 1, 1});
            AvPoint3 p;
            AvGetAttachPoint(model, 0xA77, &p);
        },
        "scratch");
}

}  // namespace

}  // namespace avprefstest
