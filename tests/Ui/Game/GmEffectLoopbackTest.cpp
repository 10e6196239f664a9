// The effect monitor's clicks over the real character client, as the
// loopback game server (tools/login/game_server.py --script) decodes what it
// sends: announcing an effect, the map state, the agent value and the
// morale, announcing a maintained buff and dropping it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/ChCliBuff.h"
#include "Client/Char/CharMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextContext.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmEffect.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace GmEffectLoopbackTest {
namespace {

// Clicks the icons of two effect monitors and compares the requests the loopback server logged
// with the list expected. The fixture replaces the monitors' lookups with fixed effects, buffs and
// values before a frame is made, and puts the defaults back at the end. The test connects first,
// then sets up the client scope and the text files, then creates the frames and presses their
// icons. The frames are destroyed before the server's record is read.
constexpr AgentId kTarget = 77;
const BuffTarget kEffects[] = {
    {20, 1, 1, 0, 0.0f, 0}, {2854, 1, 2, 0, 0.0f, 0}, {GM_EFFECT_MAP_SKILL, 1, 3, 0, 0.0f, 0}};
// The 9 returns twice below: in the upkeep icon's child id and in the value the server logs.
const BuffSource kBuffs[] = {{21, 0, 9, kTarget}};

class EffectLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        skkit::Install();
        // Starting from the defaults keeps the real function for each entry not replaced below.
        // The copies are fixture members, so they stay valid until TearDown sets null.
        n = *GmEffectDefaultNeighbours();
        n.skillType = [](u32) { return 13u; };
        // The caller owns the cursor: each call returns one entry and moves on, so the fourth call
        // finds the cursor at 3 and returns null.
        n.nextTarget = [](u32, u32* cursor) -> const BuffTarget* {
            return *cursor < std::size(kEffects) ? &kEffects[(*cursor)++] : nullptr;
        };
        n.nextSource = [](u32, u32* cursor) -> const BuffSource* {
            return *cursor < std::size(kBuffs) ? &kBuffs[(*cursor)++] : nullptr;
        };
        n.morale = [](u32) { return 90u; };
        n.live = [](AgentId agent) { return agent == kTarget; };
        n.select = [](AgentId) {};
        // Each press counts as made with the modifier held, the double click on the upkeep icon
        // included.
        n.modifierDown = [] { return true; };
        n.prefFlag = [](u32) { return 0u; };
        GmEffectSetNeighbours(&n);
        s = *GmEffectStateDefaultNeighbours();
        s.agentValue = [](u32) { return 4u; };
        GmEffectStateSetNeighbours(&s);
    }
    void TearDown() override {
        GmEffectSetNeighbours(nullptr);
        GmEffectStateSetNeighbours(nullptr);
        skkit::Remove();
        UiIconShutdown();
        // The character client's scope unregistered the text slot's destroy
        // function on its way out; the frames' context still holds one.
        TextRegisterSlot();
        CtlTest::TearDown();
    }
    // Sends the press straight to the icon's record, so the icon's place on screen does not
    // matter.
    static void Press(FrHandle icon, u32 doubleClick) {
        const FrMouseMsg m{0, doubleClick, 5, 5, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    }
    GmEffectNeighbours n{};
    GmEffectStateNeighbours s{};
};

TEST_F(EffectLoopback, ClicksReachTheServer) {
    const auto dir = peer::FreshDir("tl_gmeffect_");
    std::ofstream(dir / "script.json") << "{\"send\": []}";
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    // The script sends nothing, so this transcript line marks the point where the server is done
    // with it.
    ASSERT_TRUE(run.PumpUntil([&] { return run.Transcript().find("sent 0 messages") != std::string::npos; }))
        << run.Transcript();
    chclirequestkit::Scope scope;
    ASSERT_NE(scope.own, nullptr);
    scope.Restore();
    // The value icon's number is a coded text: the scope's text slot gets
    // the kit's strings.
    TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
    for (u32 row = 0; row < 2; ++row) {
        // Static, so the names are still there after the loop, unlike the pointer array beside
        // them.
        static char16_t name[2][FILE_NAME_CHARS];
        FileIdToName(ctltest::kFiles[row], name[row]);
        const char16_t* names[1] = {name[row]};
        TextSetLanguageFiles(row, 1, names);
    }
    TextSetLanguage(0);
    const AgentId own = chclirequestkit::kOwn;

    const FrHandle parent = Parent();
    const FrHandle effects = Control(parent, GmEffectFrameProc, 0, 0, "effects", {100, 700, 620, 752});
    const FrHandle upkeep =
        Control(parent, GmEffectFrameProc, GM_EFFECT_STYLE_MAINTAINED, 0, "upkeep", {100, 600, 620, 652});
    // Both monitors run the same procedure on the same agent; only the style makes the second show
    // maintained buffs.
    FrFrameSend(effects, GM_EFFECT_MSG_AGENT, own, 0);
    FrFrameSend(upkeep, GM_EFFECT_MSG_AGENT, own, 0);
    Press(FrFrameGetChild(effects, 20 + GM_EFFECT_SKILL_FIRST), 0);
    // This skill is expected as an announcement of kind 8, where skill 20 goes out as a
    // SkillRequestAgent.
    Press(FrFrameGetChild(effects, 2854 + GM_EFFECT_SKILL_FIRST), 0);
    Press(FrFrameGetChild(effects, GM_EFFECT_MAP_ID), 0);
    Press(FrFrameGetChild(effects, GM_EFFECT_VALUE_ID), 0);
    Press(FrFrameGetChild(effects, GM_EFFECT_MORALE_ID), 0);
    Press(FrFrameGetChild(upkeep, 9 + GM_EFFECT_BUFF_FIRST), 0);
    // The same icon again as a double click: the expected line is EffectRequest, without an agent.
    Press(FrFrameGetChild(upkeep, 9 + GM_EFFECT_BUFF_FIRST), 1);
    FrFrameDestroy(parent);

    const std::string a = std::to_string(own);
    // One line for each press, in the order of the presses.
    const std::vector<std::string> want = {
        "SkillRequestAgent agent=" + a + " skill=20",
        "Announce kind=8 agent=" + a,
        "Announce kind=4 agent=" + a,
        "Announce kind=6 agent=" + a,
        "Announce kind=7 agent=" + a,
        "EffectRequestAgent agent=" + a + " value=9",
        "EffectRequest value=9",
    };
    std::vector<std::string> got;
    // Keeps lines that start with one of these words; the EffectRequest prefix also takes in
    // EffectRequestAgent. Other traffic is ignored, but an extra or reordered request of these
    // kinds fails the comparison.
    for (const std::string& line : run.ReceivedAfterLeaving())
        if (line.rfind("SkillRequestAgent", 0) == 0 || line.rfind("Announce", 0) == 0 ||
            line.rfind("EffectRequest", 0) == 0)
            got.push_back(line);
    EXPECT_EQ(got, want) << run.Transcript();
}

}  // namespace
}  // namespace GmEffectLoopbackTest
