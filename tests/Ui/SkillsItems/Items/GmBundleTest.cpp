// The drop-bundle button: shown while the own character carries a bundle,
// with one fade per change; its click asks for the drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ui/SkillsItems/Items/GmBundle.h"
#include "tests/Ui/SkillsItems/Items/ItemsKit.h"

namespace GmBundleTest {
namespace {

using namespace itemskit;

// Drives the bundle button through broadcast pick-up and drop messages and checks the item shown,
// the enabled state and the alpha. The control reaches the game through a table of three
// functions, faked here over one World that the tests write to. A test sets the World first and
// creates its control afterwards when the state at creation matters; later changes arrive as
// messages, and Step advances the fades.
constexpr AgentId kOwn = 40, kOther = 41;

struct World {
    AgentId player = kOwn;
    u32 held = 0;
    u32 drops = 0;
};
World& W() {
    static World w;
    return w;
}
// The entries are matched by position: own player, bundle held by an agent, drop request. The
// second answers 0 for an agent other than the current player.
const GmBundleNeighbours kFakes = {
    [] { return W().player; },
    [](AgentId agent) { return agent == W().player ? W().held : 0u; },
    [] { ++W().drops; },
};

class Bundle : public ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        // The World is a static that outlives each test, so without this reset a drop count or
        // held item would carry over.
        W() = World{};
        GmBundleSetNeighbours(&kFakes);
    }
    void TearDown() override {
        GmBundleSetNeighbours(nullptr);
        ItemsTest::TearDown();
    }
    FrHandle Make() { return Control(m_parent, GmBundleProc, 0, 0, "bundle", {100, 100, 300, 140}); }
    static void Taken(AgentId agent, u32 item) {
        const u32 w[2] = {agent, item};
        FrMsgBroadcast(GM_BUNDLE_EVENT_TAKEN, FrParam(w), 0);
    }
    static void Dropped(AgentId agent) {
        const u32 w[1] = {agent};
        FrMsgBroadcast(GM_BUNDLE_EVENT_DROPPED, FrParam(w), 0);
    }
    static void Step(float seconds) {
        // The small slack keeps rounding in the summed float from adding a tick: 0.075 s gives
        // three ticks and 0.1 s gives four.
        for (float t = 0; t < seconds - 1e-6f; t += 0.025f)
            FrContentTick(0.025f);
    }
};

TEST_F(Bundle, FollowsTheOwnCharactersBundle) {
    const FrHandle b = Make();
    const FrHandle button = FrFrameGetChild(b, GM_BUNDLE_BUTTON);
    ASSERT_TRUE(button);
    struct Step_ {
        const char* what;
        AgentId agent;
        i32 item;  // -1: a drop
        u32 shown;
        float alphaMid, alphaEnd;  // alpha 0.075 s and 0.15 s later
    };
    const Step_ steps[] = {
        {"hidden at first", 0, -2, 0, 0, 0},
        {"another agent's pick-up changes nothing", kOther, 9, 0, 0, 0},
        {"the own pick-up fades in", kOwn, 9, 9, 0.5f, 1},
        {"a second pick-up: no new fade", kOwn, 10, 10, 1, 1},
        {"another agent's drop changes nothing", kOther, -1, 10, 1, 1},
        {"the own drop fades out", kOwn, -1, 0, 0.5f, 0},
    };
    for (const Step_& s : steps) {
        // The first row's -2 matches neither branch, so it checks the fresh control. The fake's
        // held stays 0 throughout, so the item shown has to come from the message.
        if (s.item >= 0)
            Taken(s.agent, u32(s.item));
        else if (s.item == -1)
            Dropped(s.agent);
        EXPECT_EQ(GmBundleShown(b), s.shown) << s.what;
        EXPECT_EQ(FrFrameIsEnabled(button) != 0, s.shown != 0) << s.what;
        Step(0.075f);
        EXPECT_NEAR(FrFrameGetAlpha(button), s.alphaMid, 0.05f) << s.what;
        // Together with the first step this makes 0.175 s, past the end of a fade that is half
        // done at 0.075 s.
        Step(0.1f);
        EXPECT_NEAR(FrFrameGetAlpha(button), s.alphaEnd, 0.01f) << s.what;
    }
    // Its click asks for the drop.
    FrFrameNotifyParent(button, 6, 0, 0);
    EXPECT_EQ(W().drops, 1u);
}

TEST_F(Bundle, ABundleHeldAtCreationShowsAtOnceAndMeasures) {
    W().held = 33;
    const FrHandle b = Make();
    EXPECT_EQ(GmBundleShown(b), 33u);
    EXPECT_TRUE(FrFrameIsEnabled(FrFrameGetChild(b, GM_BUNDLE_BUTTON)));
    // The width offered or the button's own, whichever is larger; its height.
    for (const float offered : {500.0f, 1.0f}) {
        FrSize button{}, got{};
        FrFrameMeasure(&button, FrFrameGetChild(b, GM_BUNDLE_BUTTON), {offered, 300});
        FrFrameMeasure(&got, b, {offered, 300});
        EXPECT_EQ(got.width, std::max(offered, button.width)) << offered;
        EXPECT_EQ(got.height, button.height) << offered;
        EXPECT_GT(got.height, 0) << offered;
    }
    // Without a player (no character yet) nothing is shown.
    W() = World{};
    // The control made earlier still exists; only the one created below starts without a player.
    W().player = 0;
    EXPECT_EQ(GmBundleShown(Make()), 0u);
}

}  // namespace
}  // namespace GmBundleTest
