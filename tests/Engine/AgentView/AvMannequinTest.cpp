/*
 * Exercises the mannequin table against a fake composer. Compose and Request write what they are
 * asked into s_calls as text, and a log listener fills s_logs, so a test compares both the content
 * and the order of the module's requests. The fixture installs the fakes on top of the started
 * view and removes them after the base teardown, with a check in between that the table has been
 * emptied. Ownership is followed by counting living fake models, two for a built slot.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvMannequin.h"
#include "tests/Engine/AgentView/AvLive.h"
#include "tests/Engine/AgentView/AvSoundFakes.h"

namespace AvMannequinTest {

std::vector<std::string> s_calls;
std::vector<std::u16string> s_logs;
// Nonzero makes Compose return null, but only after it has recorded the call and pushed the files.
u32 s_failCompose = 0;

void Listen(u32, const char16_t* text) {
    s_logs.emplace_back(text);
}

// A composite handle (a fake model) and a model, with the item files.
HandleRecord* Compose(u32 appearance, const float* position, const AvMannequinItems& items,
                      HModel* model, TArray<u32>* files) {
    std::string call = "compose " + std::to_string(appearance) + " at " +
                       std::to_string(int(position[0])) + " items";
    for (u32 i = 0; i < items.count; ++i) {
        call += " " + std::to_string(items.items[i]) + "/" + std::to_string(items.dyes[i]) + "/" +
                std::to_string(items.flags[i]);
        // The offset keeps file ids apart from item ids in the recorded text: items 5 and 6 ask
        // for files 1005 and 1006.
        files->Push(items.items[i] + 1000);
    }
    s_calls.push_back(call);
    if (s_failCompose)
        return nullptr;
    *model = FakeModelCreate(u"mannequin");
    // The composite and the model are two separate fakes, which is why a built slot adds 2 to
    // FakeModelsAlive.
    return FakeModelCreate(u"composite");
}

void Request(u32 count, const u32* files, u32 flags) {
    std::string call = "request";
    for (u32 i = 0; i < count; ++i)
        call += " " + std::to_string(files[i]);
    s_calls.push_back(call + " flags " + std::to_string(flags));
}

const AvMannequinOps kOps = {Compose, Request};

class AvMannequinTest : public AvLiveTest {
protected:
    void SetUp() override {
        AvLiveTest::SetUp();
        s_calls.clear();
        s_logs.clear();
        s_failCompose = 0;
        AvMannequinInstall(&kOps);
        LogAddListener(Listen);
    }
    void TearDown() override {
        LogRemoveListener(Listen);
        AvLiveTest::TearDown();
        // Read after the base teardown and before the ops are taken out, so a slot that outlives
        // the view fails the test.
        EXPECT_EQ(AvMannequinCount(), 0u);
        AvMannequinInstall(nullptr);
    }
    static void Build(u32 index, u32 appearance = 77) {
        const u32 items[2] = {5, 6}, dyes[2] = {50, 60}, flags[2] = {1, 0};
        AvMannequinBuild(index, appearance, 2, items, dyes, flags);
    }
};

TEST_F(AvMannequinTest, SlotsAreMadeOnFirstUse) {
    Build(10);
    // Using index 10 grows the table to 11 slots. The ten below it exist but were not used, so Get
    // still gives null for them.
    EXPECT_EQ(AvMannequinCount(), 11u);
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(AvMannequinGet(i), nullptr) << i;
    const AvMannequin* m = AvMannequinGet(10);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->forward[0], 1.0f);
    EXPECT_EQ(m->forward[1], 0.0f);
    EXPECT_EQ(m->position[0], 0.0f);
    const float at[3] = {300, 0, 0}, forward[2] = {0, 1};
    AvMannequinPlace(3, at, forward);
    // Index 3 lies inside the 11 slots, so placing it makes that slot usable without growing the
    // table.
    EXPECT_EQ(AvMannequinCount(), 11u);
    EXPECT_EQ(AvMannequinGet(3)->forward[1], 1.0f);
    // Indices come with messages: the table ends at 63.
    AvMannequinPlace(64, at, forward);
    Build(200);
    AvMannequinRelease(500);
    // The three calls beyond the table leave its size alone and give two log lines between them.
    EXPECT_EQ(AvMannequinCount(), 11u);
    EXPECT_EQ(s_logs.size(), 2u);
    // 63 is the last index accepted, which makes the full table 64 slots.
    AvMannequinPlace(63, at, forward);
    EXPECT_EQ(AvMannequinCount(), 64u);
}

TEST_F(AvMannequinTest, BuildPlacesTheFigureAndAsksForItsFiles) {
    const float at[3] = {250, -40, 7}, forward[2] = {0, -1};
    AvMannequinPlace(2, at, forward);
    Build(2);
    // The 250 in the first call shows that Build uses the position stored earlier by Place. The
    // files of both items then go out in a single request, after the composition.
    const std::vector<std::string> calls = {"compose 77 at 250 items 5/50/1 6/60/0",
                                            "request 1005 1006 flags 16"};
    EXPECT_EQ(s_calls, calls);
    const AvMannequin* m = AvMannequinGet(2);
    ASSERT_NE(m->model, nullptr);
    ASSERT_NE(m->composite, nullptr);
    FakeModel* model = FakeOf(m->model);
    EXPECT_EQ(model->position[0], 250.0f);
    EXPECT_EQ(model->position[2], 7.0f);
    EXPECT_EQ(model->forward[1], -1.0f);
    // Place takes a direction of two components; the model gets three, with 0 for the height.
    EXPECT_EQ(model->forward[2], 0.0f);
    EXPECT_EQ(FakeCallsLike(m->model, "play " + std::to_string(AV_MANNEQUIN_SEQUENCE)).size(), 1u);
    EXPECT_EQ(FakeCallsLike(m->model, "scale 2.5").size(), 1u);
}

TEST_F(AvMannequinTest, RebuildReleasesFirst) {
    const u32 base = FakeModelsAlive();  // what the started view holds
    Build(4, 1);
    // This pointer is used across the rebuilds below, so the slot has to stay at its address while
    // the table does not grow.
    const AvMannequin* m = AvMannequinGet(4);
    EXPECT_EQ(FakeModelsAlive(), base + 2);
    Build(4, 2);
    // Still two models: the pair of the first build was released, not added to.
    EXPECT_EQ(FakeModelsAlive(), base + 2);
    EXPECT_EQ(FakeOf(m->model)->file, u"mannequin");
    // A figure that cannot be made leaves the slot empty, and logs.
    s_failCompose = 1;
    Build(4, 3);
    EXPECT_EQ(m->model, nullptr);
    EXPECT_EQ(m->composite, nullptr);
    EXPECT_EQ(FakeModelsAlive(), base);
    EXPECT_EQ(s_logs.size(), 1u);
    s_failCompose = 0;
    Build(4, 4);
    AvMannequinRelease(4);
    EXPECT_EQ(m->model, nullptr);
    EXPECT_EQ(FakeModelsAlive(), base);
    // Without a composer nothing is built.
    AvMannequinInstall(nullptr);
    Build(4, 5);
    EXPECT_EQ(m->model, nullptr);
}

TEST_F(AvMannequinTest, DrawnWithinFiveThousandUnits) {
    struct Case {
        float x, y, z;
        u32 drawn;
    };
    // The limit is exclusive and measured in three dimensions. (3000, 4000) is exactly 5000 away
    // and is skipped, while (3000, 3999) is about 4999.2 away and is drawn.
    const Case cases[] = {
        {4999, 0, 0, 1}, {5000, 0, 0, 0}, {3000, 4000, 0, 0}, {3000, 3999, 0, 1}, {0, 0, -5001, 0},
    };
    const float forward[2] = {1, 0};
    u32 index = 0;
    for (const Case& c : cases) {
        const float at[3] = {c.x, c.y, c.z};
        AvMannequinPlace(index, at, forward);
        Build(index);
        ++index;
    }
    const float near[3] = {1, 0, 0};
    // This slot is near enough to draw but has no model, so the render pass has to step over it.
    AvMannequinPlace(index, near, forward);  // placed, not built
    const float point[3] = {0, 0, 0};
    TArray<HGrModel> list;
    AvMannequinRender(point, &list);
    for (u32 i = 0; i < index; ++i) {
        const std::vector<std::string> updates = FakeCallsLike(AvMannequinGet(i)->model, "update");
        EXPECT_EQ(updates.size(), cases[i].drawn) << i;
        for (const std::string& u : updates)
            EXPECT_NE(u.find(" 0"), std::string::npos) << u;  // no time passes
    }
}

TEST_F(AvMannequinTest, ShutdownReleasesEverything) {
    const u32 base = FakeModelsAlive();
    Build(0);
    Build(5);
    EXPECT_EQ(FakeModelsAlive(), base + 4);
    AvShutdown();
    EXPECT_EQ(AvMannequinCount(), 0u);
    // Zero rather than base, because the shutdown also frees the models that the started view
    // held.
    EXPECT_EQ(FakeModelsAlive(), 0u);
}

}  // namespace AvMannequinTest
