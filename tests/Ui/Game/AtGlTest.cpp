// Items over agents drawn on the OpenGL device (headless) at 1280 x 1024
// from the demo interface data's art and the pictures' own strings: a name
// plate with a description, a party marker of three and a speech bubble,
// each against its stored picture in golden/. Skipped where no EGL context
// can be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include "tests/Ui/Game/GameGlKit.h"
#include "Ui/Game/AtMonolog.h"
#include "Ui/Game/AtName.h"

namespace AtGlTest {
namespace {

using namespace uigltest;
using attest::AgentAt;
using attest::Agents;

// An agent whose head anchor (12 units above its head) lands on view point
// (x, y): w = z - (height + 12) = 1.
attest::FakeAgent HeadAt(float x, float y) {
    attest::FakeAgent a = AgentAt(x, y);
    a.pos[2] = a.height + 13;
    return a;
}

class AtGl : public GameGlKit {
protected:
    void SetUp() override {
        GameGlKit::SetUp();
        if (!started)
            return;
        Agents().clear();
        attest::World() = attest::FakeWorld{};
        attest::World().players = {{8, 80}};
        AtSetAgentOps(attest::FakeAgents());
        GrTransTestReset();
        GrTransIdentity(GR_TRANS_CAMERA);
        GrTransIdentity(GR_TRANS_PROJECTION);
        view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 6, ParentProc, 0, nullptr);
        // Laid out before any item projects onto it, as the game view is.
        FrRectRelayoutPass();
        AtInitialize();
    }
    void TearDown() override {
        if (started) {
            AtShutdown();
            FrFrameDestroy(view);
            FrHandleReleaseDeferred();
            AtSetAgentOps(nullptr);
            Agents().clear();
        }
        GameGlKit::TearDown();
    }
    // Strings decoded, the items placed over their agents before each
    // picture as the game view does, then one picture.
    std::vector<u32> Shot() {
        PumpText();
        for (int i = 0; i < 3; ++i) {
            AtAvoidUpdate();
            Frame(0.05f);
        }
        return Picture();
    }

    FrHandle view = 0;
};

TEST_F(AtGl, NamePlateWithADescriptionMatchesTheStoredPicture) {
    Agents()[1] = AgentAt(640, 500);
    AtNameRecord r{};
    r.agent = 1;
    r.background = 1;
    r.name = Literal(u"Aldo Brightwater");
    r.layer = -7;
    r.nameColour = 0xFFFFD080u;
    r.desc = Literal(u"Keeper of the western gate");
    r.descColour = 0xFFC0C0C0u;
    const FrHandle plate =
        FrFrameCreate(view, 256, 0x3000000 + 1, AtNameProc, reinterpret_cast<FrParam>(&r), nullptr);
    ASSERT_TRUE(plate);
    const std::vector<u32> shot = Shot();
    EXPECT_TRUE(FrFrameIsEnabled(plate));
    EXPECT_GT(CountOtherThan(shot, 0), 2000u) << "the plate is missing";
    CompareGolden(shot, "at_name_plate", "tests/Ui/Game/golden");
}

TEST_F(AtGl, PartyMarkerOfThreeMatchesTheStoredPicture) {
    Agents()[80] = HeadAt(640, 500);
    const AtPartyRecord r{8, 3, 0xFF00FFFFu};
    const FrHandle marker =
        FrFrameCreate(view, 256, 0x4000000 + 80, AtPartyProc, reinterpret_cast<FrParam>(&r), nullptr);
    ASSERT_TRUE(marker);
    const std::vector<u32> shot = Shot();
    EXPECT_TRUE(FrFrameIsEnabled(marker));
    EXPECT_GT(CountOtherThan(shot, 0), 150u) << "the marker is missing";
    CompareGolden(shot, "at_party_marker", "tests/Ui/Game/golden");
}

TEST_F(AtGl, SpeechBubbleWithItsTailMatchesTheStoredPicture) {
    Agents()[2] = HeadAt(640, 500);
    const AtMonologRecord r{2, Literal(u"Well met, traveller! The road north is closed."), 60000, 0};
    const FrHandle bubble =
        FrFrameCreate(view, 0, 0x2000000 + 2, AtMonologProc, reinterpret_cast<FrParam>(&r), nullptr);
    ASSERT_TRUE(bubble);
    const std::vector<u32> shot = Shot();
    EXPECT_TRUE(FrFrameIsEnabled(bubble)) << "shown once its text is decoded";
    EXPECT_TRUE(FrFrameIsShown(bubble));
    EXPECT_GT(CountOtherThan(shot, 0), 2000u) << "the bubble is missing";
    CompareGolden(shot, "at_speech_bubble", "tests/Ui/Game/golden");
}

}  // namespace
}  // namespace AtGlTest
