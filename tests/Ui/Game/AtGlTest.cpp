// Items over agents drawn on the OpenGL device (headless) at 1280 x 1024
// from the demo interface data's art and the pictures' own strings: a name
// plate with a description, a party marker of three and a speech bubble,
// each against its stored picture in golden/. Skipped where no EGL context
// can be made. TL_UPDATE_GOLDEN=1 writes the pictures anew.
#include <gtest/gtest.h>

#include "tests/Ui/Game/GameGlKit.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Game/AtMonolog.h"
#include "Ui/Game/AtName.h"
#include "Ui/Game/AtNumber.h"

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
            FrFrameDestroy(view);
            AtShutdown();
            UiIconShutdown();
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

// An agent whose body anchor (three quarters up plus 12) lands on view
// point (x, y): w = z - (0.75 x height + 12) = 1.
attest::FakeAgent BodyAt(float x, float y) {
    attest::FakeAgent a = AgentAt(x, y);
    a.pos[2] = 0.75f * a.height + 13;
    return a;
}

TEST_F(AtGl, FloatingNumbersOfEachSheetWithIconLabelAndATextMatchTheStoredPicture) {
    // Sources: 20 live and friendly, 21 gone.
    Agents()[20] = AgentAt(10, 10);
    const struct {
        u32 colourKind;
        i32 value;
        AgentId source;
        u32 skill, mode;
        float x, y;
    } numbers[] = {
        {0, 1234, 0, 0, 0, 200, 700},   {2, 77, 0, 0, 0, 420, 700},    {1, -56, 0, 0, 0, 640, 700},
        {0, -250, 21, 0, 0, 860, 700},  {0, -999, 20, 0, 0, 1080, 700}, {0, 42, 20, 1, 1, 300, 400},
        {0, -120, 21, 1, 2, 640, 400},
    };
    std::vector<FrHandle> frames;
    AgentId agent = 1;
    for (const auto& n : numbers) {
        Agents()[agent] = BodyAt(n.x, n.y);
        AtNumberRecord r{};
        r.agent = agent;
        r.colourKind = n.colourKind;
        r.label = Literal(u"Searing Flames");
        r.labelFont = 0;
        r.skill = n.skill;
        r.iconMode = n.mode;
        r.source = n.source;
        r.value = n.value;
        frames.push_back(
            FrFrameCreate(view, 0, 0x1000000 + agent, AtModelNumberProc, reinterpret_cast<FrParam>(&r), nullptr));
        ++agent;
    }
    Agents()[agent] = BodyAt(980, 400);
    const AtTextRecord text{agent, 0, Literal(u"Blocked!"), 0xFFFFE060u, 0, {}, 0};
    frames.push_back(
        FrFrameCreate(view, 0, 0x1000000 + agent, AtModelTextProc, reinterpret_cast<FrParam>(&text), nullptr));
    PumpText();
    ASSERT_EQ(AtFloatListCount(), frames.size()) << "every float started";
    // 0.6 s in: every kind at full alpha, the numbers risen part way.
    for (int i = 0; i < 3; ++i) {
        const FrRenderRecord tick{0.2f, 0.2f, nullptr};
        FrMsgBroadcastInternal(FR_MSG_RENDER, reinterpret_cast<FrParam>(&tick), 0);
        Frame(0.05f);
    }
    const std::vector<u32> shot = Picture();
    for (FrHandle f : frames)
        EXPECT_TRUE(FrFrameIsEnabled(f));
    EXPECT_GT(CountOtherThan(shot, 0), 3000u) << "the floats are missing";
    CompareGolden(shot, "floats", "tests/Ui/Game/golden");
}

}  // namespace
}  // namespace AtGlTest
