// HUD windows over the real client modules, as the loopback game server
// (tools/login/game_server.py --script) decodes what they send: the
// experience bar's announcement, the mission status line's cancel button
// in a party the server formed, and the skill-capture dialog opened by the
// server's offer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Char/ChCliText.h"
#include "Client/CliModule.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/TextContext.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmProgress.h"
#include "Ui/Game/GmSkCapture.h"
#include "Ui/Game/GmSkCaptureDialog.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace GmHudLoopbackTest {
namespace {

using Lines = std::vector<std::string>;

class HudLoopback : public ctltest::CtlTest {
protected:
    void TearDown() override {
        // The character client's scope unregistered the text slot's destroy
        // function on its way out; the frames' context still holds one.
        TextRegisterSlot();
        CtlTest::TearDown();
    }
    // A client scope's context holds a text slot of its own: it gets the
    // kit's language files, as the frames' context has them.
    static void TextInScope() {
        static char16_t names[2][FILE_NAME_CHARS];
        TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
        for (u32 row = 0; row < 2; ++row) {
            FileIdToName(ctltest::kFiles[row], names[row]);
            const char16_t* files[1] = {names[row]};
            TextSetLanguageFiles(row, 1, files);
        }
        TextSetLanguage(0);
    }
    static void Script(const std::filesystem::path& dir, const std::string& json) {
        std::ofstream(dir / "script.json") << json;
    }
    static bool Sent(gamerun::GameRun& run, u32 count) {
        return run.PumpUntil([&] {
            return run.Transcript().find("sent " + std::to_string(count) + " messages") != std::string::npos;
        });
    }
    // The middle of a frame in the window's units: its place in each parent
    // up to the test's parent, which covers the window.
    static FrPoint Centre(FrHandle f, FrHandle top) {
        FrPoint at{};
        FrSize size{};
        FrFrameGetGeometry(f, &at, &size, nullptr, nullptr);
        FrPoint centre{at.x + size.width / 2, at.y + size.height / 2};
        for (FrHandle p = FrFrameGetParent(f); p && p != top; p = FrFrameGetParent(p)) {
            FrFrameGetGeometry(p, &at, nullptr, nullptr, nullptr);
            centre.x += at.x;
            centre.y += at.y;
        }
        return centre;
    }
    // What the server decoded, only the lines starting with one of `kinds`.
    static Lines Only(gamerun::GameRun& run, const Lines& kinds) {
        Lines got;
        for (const std::string& line : run.ReceivedAfterLeaving())
            for (const std::string& k : kinds)
                if (line.rfind(k, 0) == 0)
                    got.push_back(line);
        return got;
    }
};

// A click on the experience bar selects the own character; with the
// modifier held it also announces kind 2 for it.
TEST_F(HudLoopback, ExperienceBarAnnouncesTheOwnCharacter) {
    const auto dir = peer::FreshDir("tl_gmhud_level_");
    Script(dir, R"({"send": []})");
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    ASSERT_TRUE(Sent(run, 0)) << run.Transcript();
    chclirequestkit::Scope scope;
    scope.Restore();
    TextInScope();

    static Lines selected;
    static u32 modifier;
    selected.clear();
    modifier = 0;
    GmProgressNeighbours n = *GmProgressDefaultNeighbours();
    n.agentLive = [](u32 agent) { return agent == chclirequestkit::kOwn ? 1u : 0u; };
    n.selectAgent = [](u32 agent) { selected.push_back("select " + std::to_string(agent)); };
    n.modifierDown = [] { return modifier; };
    n.prefFlag = [](u32) { return 0u; };
    n.setPrefFlag = [](u32, u32) {};
    GmProgressSetNeighbours(&n);

    const FrHandle parent = Parent();
    const FrHandle level = FrFrameCreate(parent, 0, 78, GmLevelProgressProc, 0, nullptr);
    FrFrameSetRect(level, {100, 100}, {400, 16});
    Paint();
    Click(200, 108);
    modifier = 1;
    Click(200, 108);
    FrFrameDestroy(parent);
    GmProgressSetNeighbours(nullptr);

    EXPECT_EQ(selected, (Lines{"select 5", "select 5"}));
    EXPECT_EQ(Only(run, {"Announce"}), (Lines{"Announce kind=2 agent=5"})) << run.Transcript();
}

// The party the server forms is the own party; the status line's button 1
// asks it to leave the queue (167) and hides itself.
TEST_F(HudLoopback, StatusLineCancelsThePartysEntry) {
    const auto dir = peer::FreshDir("tl_gmhud_status_");
    Script(dir, R"({"send": [
 ["PartyStagingBegin", {"party": 5}],
 ["PartyPlayerAdd", {"party": 5, "player": 7, "flags": 1}],
 ["PartyStagingCommit", {"party": 5}],
 ["PartyOwn", {"party": 5, "leader": 1}]]})");
    MsCliRegisterSlot();
    PyCliRegisterSlot();
    gamerun::GameRun run(dir, {CharMsgRegister, PyCliMsgRegister});
    {
        chclirequestkit::Scope scope;  // its context holds the party and mission slots too
        TextInScope();
        run.Connect();
        ASSERT_TRUE(run.PumpUntil([] { return PyCliGetPartyPlayerCount(0) == 1; })) << run.Transcript();
        GmMissionSetNeighbours(nullptr);

        const FrHandle parent = Parent();
        const FrHandle line = FrFrameCreate(parent, 0x300, 0, GmMissionStatusLineProc, 0, nullptr);
        const GmMissionStatusLineRecord r{0, GM_LINE_BUTTON1, nullptr, GM_LINE_NO_TIME, 42};
        FrFrameSend(line, GM_STATUS_MSG_SET, FrParam(&r), 0);
        FrFrameSetRect(line, {200, 200}, {400, 40});
        Paint();
        const FrHandle button = FrFrameGetChild(line, GM_LINE_BUTTON_1);
        ASSERT_TRUE(button);
        const FrPoint at = Centre(button, parent);
        Click(at.x, at.y);
        EXPECT_FALSE(FrFrameIsEnabled(button));
        // A second click finds nothing to press and the party's pending flag
        // refuses a second request anyway.
        Click(at.x, at.y);
        FrFrameDestroy(parent);
        EXPECT_EQ(Only(run, {"Party"}), (Lines{"PartyCancelEntry"})) << run.Transcript();
    }
    for (u32 slot : {u32(CLI_SLOT_PARTY), u32(CLI_SLOT_MISSION)}) {
        PropRegisterCreate(slot, nullptr);
        PropRegisterDestroy(slot, nullptr);
    }
}

const GmSkListCtlNeighbours kList = {
    [](u32) { return 0u; }, [](u32, u32) { return 1u; }, [](u32) { return 0u; }, [] { return 0u; },
    [](u32, const u32*) {},
};

// The offer the server hands over opens the dialog as the game view does
// (window kind 43 with the offer as its record).
u32 g_opened;
u32 Opener(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        g_opened = 0;
        FrFrameSubscribe(msg->frame, DIALOGUE_EVENT_HAND_OVER);
        return 0;
    case DIALOGUE_EVENT_HAND_OVER: {
        if (const FrHandle old = FrFrameGetChild(msg->frame, 43))
            FrFrameDestroy(old);
        const auto* e = reinterpret_cast<const HandOverEvent*>(wparam);
        const GmSkCaptureOffer offer{e->countB, e->b, e->countA, e->a};
        const FrHandle d = FrFrameCreate(msg->frame, 0, 43, GmSkCaptureProc, FrParam(&offer), nullptr);
        FrFrameSetRect(d, {10, 10}, {500, 600});
        FrRectRelayoutPass();
        ++g_opened;
        return 0;
    }
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

// Taking sends 94 with the selected skill; the server's end signal closes
// the next offer without 93; closing the third sends 93 once.
TEST_F(HudLoopback, SkillCaptureAnswersTheServersOffers) {
    const auto dir = peer::FreshDir("tl_gmhud_capture_");
    const std::string offer = R"(["ListBAppend", {"values": [5]}], ["ListAAppend", {"values": [11, 12]}],
 ["ListsHandOverBoth", {}])";
    Script(dir, "{\"send\": [" + offer + "], \"after\": [[1, [" + offer + R"(, ["DialogueSignal", {}], )" + offer +
                    "]]]}");
    gamerun::GameRun run(dir, {CharMsgRegister});
    run.Connect();
    chclirequestkit::Scope scope;
    scope.Restore();
    TextInScope();
    // The character client's events reach the frames, as in the program.
    static ChCliSeamOps seam;
    seam = ChCliSeam();
    seam.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
    ChCliSeamInstall(&seam);
    const ChCliMsgOps* before = ChCliMsgGetOps();
    static ChCliMsgOps ops;
    ops = *before;
    ChCliTextApplyOps(&ops);
    ChCliMsgSetOps(&ops);
    skhelp::Install();
    skhelp::W().realSkills = true;
    skkit::Install();
    sklist::Install();
    sklist::L().player = chclirequestkit::kOwn;
    GmSkCaptureSetNeighbours(nullptr);
    GmSkListCtlSetNeighbours(&kList);

    const FrHandle parent = Parent();
    const FrHandle opener = FrFrameCreate(parent, 0, 1, Opener, 0, nullptr);
    FrFrameSetRect(opener, {0, 0}, {1600, 1200});
    const auto opened = [] { return g_opened; };
    ASSERT_TRUE(run.PumpUntil([&] { return opened() == 1; })) << run.Transcript();
    FrHandle d = FrFrameGetChild(opener, 43);
    const FrHandle list = FrFrameGetChild(d, GM_SK_CAPTURE_LIST);
    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, 11, 0);
    GmSkListItem item{};
    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECTED, FrParam(&item), 0);
    FrFrameNotifyParent(list, GM_SKLISTCTL_SELECTION, FrParam(&item), 0);
    Paint();
    ASSERT_TRUE(FrFrameIsEnabled(FrFrameGetChild(d, GM_SK_CAPTURE_TAKE)));
    const FrPoint take = Centre(FrFrameGetChild(d, GM_SK_CAPTURE_TAKE), parent);
    Click(take.x, take.y);
    EXPECT_FALSE(FrFrameIsValid(d));

    ASSERT_TRUE(run.PumpUntil([&] { return opened() == 3; })) << run.Transcript();
    d = FrFrameGetChild(opener, 43);
    ASSERT_TRUE(d);
    FrFrameClose(d);
    EXPECT_FALSE(FrFrameIsValid(d));
    FrFrameDestroy(parent);

    ChCliMsgSetOps(before);
    GmSkListCtlSetNeighbours(nullptr);
    sklist::Remove();
    skkit::Remove();
    skhelp::Remove();
    EXPECT_EQ(Only(run, {"SkillCapture"}), (Lines{"SkillCapture skill=11", "SkillCaptureRequest"}))
        << run.Transcript();
}

}  // namespace
}  // namespace GmHudLoopbackTest
