// Hero unlocking over the loopback game server (tools/login/game_server.py
// --script): the server offers the hero unlock service (196) and its heroes
// (120, one unlocked, one beyond the hero table); the page opens as the game
// view opens it; an unlock goes out as 63 with 14 << 24 | hero, and the
// server's success (205) and failure (199) come back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliNotice.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Text/ConstWorld.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockHero.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace vnunlockheroloopbacktest {

namespace {

using Lines = std::vector<std::string>;

// The \"after\" entries count the client's requests: the first unlock is answered with success,
// the second with failure and value 5. Hero 6 stands last so that its row shows the whole list has
// been handled.
constexpr const char* kScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerEvent", {"kind": 14, "value": 0}],
  ["HeroList", {"kind": 14, "heroes": [
    {"hero": 3, "profession": 2, "value_1": 11, "value_2": 12, "flag": 0},
    {"hero": 5, "profession": 4, "value_1": 21, "value_2": 22, "flag": 1},
    {"hero": 200, "profession": 1, "value_1": 31, "value_2": 32, "flag": 1},
    {"hero": 6, "profession": 6, "value_1": 41, "value_2": 42, "flag": 0}]}]
], "after": [
  [1, [["DialogueKind", {"kind": 14}]]],
  [2, [["DialogueValue", {"kind": 14, "value": 5}]]]
]})";

u32 NoDoll(const FrMessage* msg, FrParam wparam, FrParam lparam) { return FrFrameDefProc(msg, wparam, lparam); }

// The request hook is the client's real sender, so a click on the button ends up on the wire. The
// balance is large enough that cost does not get in the way.
const VnUnlockHeroOps kOps = {
    [] { return 1000000u; },
    ChCliRequest63,
    NoDoll,
    [](u32, u32) -> HandleRecord* { return nullptr; },
    [](HandleRecord*) {},
};

// Globals because ViewProc is a plain function and has no other way to reach them.
FrHandle s_view = 0, s_window = 0;

u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DIALOGUE_EVENT && wparam) {
        // The window is made on the first offer only; a later offer becomes a further service in
        // the same window.
        if (!s_window)
            s_window = FrFrameCreate(s_view, 0x20, 71, VnFrameProc, 0, nullptr);
        VnFrameAddService(s_window, reinterpret_cast<const VnServiceOffer*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class VnUnlockHeroLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        VnUnlockHeroSetOps(&kOps);
    }
    void TearDown() override {
        // Withdraws the hooks while the control kit is still up.
        VnUnlockHeroSetOps(nullptr);
        TextRegisterSlot();
        CtlTest::TearDown();
    }
};

TEST_F(VnUnlockHeroLoopback, AnUnlockGoesOutAs63AndItsAnswersComeBack) {
    const std::filesystem::path dir = peer::FreshDir("tl_vn_hero_");
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the run below is given the directory.
    std::ofstream(dir / "script.json") << kScript;
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    s.Restore();
    // Static, so the names outlive the test body along with the text tables that were given
    // pointers to them.
    static char16_t names[2][FILE_NAME_CHARS];
    TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
    for (u32 row = 0; row < 2; ++row) {
        FileIdToName(ctltest::kFiles[row], names[row]);
        const char16_t* files[1] = {names[row]};
        TextSetLanguageFiles(row, 1, files);
    }
    TextSetLanguage(0);
    static ChCliSeamOps seam = [] {
        ChCliSeamOps o = chclikit::Recorder();
        // Turns the client's broadcasts into frame messages. Without it the server's offer, list
        // and answers would stop in the client and never reach the view or the page.
        o.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
        return o;
    }();
    ChCliSeamInstall(&seam);
    // Starts from the tracing handlers and lays the text and notice handlers over them. It is
    // static because ChCliMsgSetOps takes its address, which stays in use until it is cleared at
    // the end.
    static const ChCliMsgOps ops = [] {
        ChCliMsgOps o = *ChCliMsgTraceOps();
        ChCliTextApplyOps(&o);
        ChCliNoticeApplyOps(&o);
        return o;
    }();
    ChCliMsgSetOps(&ops);
    s_window = 0;
    s_view = FrFrameCreate(Parent(), 0, 1, ViewProc, 0, nullptr);
    // Has to come before the connection: the offer is broadcast once, and a view not yet
    // subscribed would miss it.
    FrFrameSubscribe(s_view, DIALOGUE_EVENT);

    auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
    run->Connect();
    // The window can only come from ViewProc, so this waits until the offer has crossed the
    // connection.
    ASSERT_TRUE(run->PumpUntil([] { return s_window != 0; })) << run->Transcript();
    const FrHandle page = CtlPageGetPage(FrFrameGetChild(s_window, VN_FRAME_PAGES), 0);
    ASSERT_TRUE(page);
    // Kind 14 in the offer must have led the frame to choose the hero page.
    ASSERT_TRUE(FrFrameHasProc(page, VnUnlockHeroProc));
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(FrFrameGetChild(page, VN_HERO_LIST), VN_HERO_LIST_VIEW));
    // Hero 6 is the last of the four, so once it has a row the others have been dealt with, and
    // the missing row for 200 below means it was refused and not merely late.
    ASSERT_TRUE(run->PumpUntil([&] { return CtlFrameListGetItem(list, 6) != 0; })) << run->Transcript();
    EXPECT_TRUE(CtlFrameListGetItem(list, 3));
    EXPECT_TRUE(CtlFrameListGetItem(list, 5));
    EXPECT_FALSE(CtlFrameListGetItem(list, 200)) << "beyond the hero table";
    EXPECT_TRUE(VnUnlockHeroIsUnlocked(page, 5));
    VnHeroRecord r{};
    r.hero = 3;
    FrFrameSend(FrFrameGetChild(page, VN_HERO_LIST), VN_HERO_LIST_RECORD, reinterpret_cast<FrParam>(&r), 0);
    EXPECT_EQ(r.profession, 2u);
    // The two lists change places on the way: the script's value_2, 12, arrives as list A and
    // value_1, 11, as list B.
    EXPECT_EQ(r.listA, 12u);
    EXPECT_EQ(r.listB, 11u);

    const FrHandle button = FrFrameGetChild(page, VN_HERO_BUTTON);
    CtlFrameListSelect(list, 3);
    ASSERT_TRUE(FrFrameIsShown(button) && FrFrameIsEnabled(button));
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    // Nothing is marked unlocked by the click itself; the hero changes only when the server's
    // success arrives.
    ASSERT_TRUE(run->PumpUntil([&] { return VnUnlockHeroIsUnlocked(page, 3); })) << run->Transcript();
    EXPECT_FALSE(FrFrameIsShown(button));
    // The second request, which the script answers with failure. The error box appears, hero 6
    // stays locked and the button is offered again.
    CtlFrameListSelect(list, 6);
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_TRUE(run->PumpUntil([&] { return FrFrameGetChild(page, VN_HERO_ERROR) != 0; })) << run->Transcript();
    EXPECT_FALSE(VnUnlockHeroIsUnlocked(page, 6));
    EXPECT_TRUE(FrFrameIsShown(button));

    // The server's transcript holds other messages too, so only the service choices are kept.
    Lines requests;
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("NpcServiceChoice", 0) == 0)
            requests.push_back(line);
    // Compares the whole list, so an extra, missing or reordered request fails. The codes are
    // 234881027 for hero 3 and 234881030 for hero 6.
    EXPECT_EQ(requests, (Lines{"NpcServiceChoice code=" + std::to_string(14u << 24 | 3),
                               "NpcServiceChoice code=" + std::to_string(14u << 24 | 6)}))
        << run->Transcript();
    // The run ends first, while the handlers and the view its messages lead to still exist. Only
    // then are the handlers cleared and the view destroyed.
    run.reset();
    ChCliMsgSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

}  // namespace

}  // namespace vnunlockheroloopbacktest
