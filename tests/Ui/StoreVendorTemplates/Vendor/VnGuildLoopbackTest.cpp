// The guild registrar over the loopback game server (tools/login/game_server.py
// --script): the server names an NPC and offers the hall services (kind 5)
// and the registration (kind 8); both pages open in one service window; a
// purchase goes out as 56 and a registration as 58 with their fields, and
// the server's answers (205 success, 199 failure) come back to each page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Text/ConstWorld.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuild.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace vnguildloopbacktest {

namespace {

using Lines = std::vector<std::string>;

// Hall services 1 and 2 on offer, 1 owned; the registration for 5000
// gold. The purchase succeeds; the first registration is refused (14), the
// second succeeds.
constexpr const char* kScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerPair", {"kind": 5, "value_1": 6, "value_2": 2}],
  ["SpeakerEvent", {"kind": 8, "value": 5000}]
], "after": [
  [1, [["DialogueKind", {"kind": 5}]]],
  [2, [["DialogueValue", {"kind": 8, "value": 14}]]],
  [3, [["DialogueKind", {"kind": 8}]]]
]})";

u32 s_posted = 0;
const VnGuildOps kOps = {
    [] { return 0u; },
    [](u32) -> const char16_t* { return nullptr; },
    [] { return 1000000u; },
    ChCliRequest58,
    [](u32 service, u32 price) { ChCliRequest56(price, service, 0, nullptr); },
    [](u32, const TextWord*) { ++s_posted; },
    [](u32) -> const u32* { return nullptr; },
    [] { return 0u; },
    [](u32, const u32*) {},
    [] { return 0u; },
};
void Check(u32, char16_t* out, const char16_t* name, u32 size, u32, u32* result, u32* left) {
    u32 n = 0;
    while (name[n] && n + 1 < size) {
        out[n] = name[n];
        ++n;
    }
    out[n] = 0;
    *result = n ? 0 : 1;
    *left = 0;
}
const UiNameCreatorOps kNames = {[] { return i32(0); }, Check};

FrHandle s_view = 0, s_window = 0;

// What the game view does with an offer: open the service window, hand it on.
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DIALOGUE_EVENT && wparam) {
        if (!s_window)
            s_window = FrFrameCreate(s_view, 0x20, 71, VnFrameProc, 0, nullptr);
        VnFrameAddService(s_window, reinterpret_cast<const VnServiceOffer*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class VnGuildLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;  // the store keeps the pointer
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        s_posted = 0;
        VnGuildSetOps(&kOps);
        UiNameCreatorInstall(&kNames);
    }
    void TearDown() override {
        UiNameCreatorInstall(nullptr);
        VnGuildSetOps(nullptr);
        TextRegisterSlot();
        PrSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    static void Type(FrHandle input, u32 creator, const char16_t* text) {
        const FrHandle edit = FrFrameGetChild(FrFrameGetChild(input, creator), UI_NAME_CHILD_EDIT);
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
};

TEST_F(VnGuildLoopback, APurchaseAndARegistrationLeaveWithTheirFields) {
    const std::filesystem::path dir = peer::FreshDir("tl_vn_guild_");
    std::ofstream(dir / "script.json") << kScript;
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    s.Restore();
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
        o.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
        return o;
    }();
    ChCliSeamInstall(&seam);
    static const ChCliMsgOps ops = [] {
        ChCliMsgOps o = *ChCliMsgTraceOps();
        ChCliTextApplyOps(&o);
        return o;
    }();
    ChCliMsgSetOps(&ops);
    s_window = 0;
    s_view = FrFrameCreate(Parent(), 0, 1, ViewProc, 0, nullptr);
    FrFrameSubscribe(s_view, DIALOGUE_EVENT);

    auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
    run->Connect();
    ASSERT_TRUE(run->PumpUntil([] {
        return s_window && FrFrameSend(s_window, VN_FRAME_GET_COUNT, 0, 0) == 2;
    })) << run->Transcript();
    const FrHandle pages = FrFrameGetChild(s_window, VN_FRAME_PAGES);
    const FrHandle hall = CtlPageGetPage(pages, 0), reg = CtlPageGetPage(pages, 1);
    ASSERT_TRUE(FrFrameHasProc(hall, VnGuildAddServiceProc));
    ASSERT_TRUE(FrFrameHasProc(reg, VnGuildRegisterProc));

    // The hall: service 1 owned, 2 bought.
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(hall, VN_GSERVICE_LIST));
    CtlFrameListSelect(list, 2);
    FrFrameSend(FrFrameGetChild(hall, VN_GSERVICE_BUY), CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_TRUE(run->PumpUntil([] { return s_posted == 1; })) << run->Transcript();
    u32 owned = 0;
    EXPECT_EQ(FrFrameSend(hall, VN_GSERVICE_GET_STATE, 0, reinterpret_cast<FrParam>(&owned)), VN_GSERVICE_NONE);
    EXPECT_EQ(owned, 6u);

    // The registration: refused, then accepted, which closes the window.
    const FrHandle input = CtlViewGetContent(FrFrameGetChild(reg, VN_GREG_INPUT));
    Type(input, VN_GINPUT_NAME, u"Lamplighters");
    Type(input, VN_GINPUT_TAG, u"LAMP");
    const FrHandle accept = FrFrameGetChild(reg, VN_GREG_ACCEPT);
    ASSERT_TRUE(FrFrameIsShown(accept) && FrFrameIsEnabled(accept));
    FrFrameSend(accept, CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_TRUE(run->PumpUntil([&] { return FrFrameGetChild(reg, VN_GREG_ERROR) != 0; })) << run->Transcript();
    FrFrameSend(accept, CTL_BTN_MSG_CLICK, 0, 0);
    const FrHandle window = s_window;
    ASSERT_TRUE(run->PumpUntil([&] { return !FrFrameIsValid(window); })) << run->Transcript();

    Lines guild;
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("Guild", 0) == 0)
            guild.push_back(line);
    const std::string price = std::to_string(ConstGuildServicePrice(2));
    const std::string registration = "GuildRegister value=5000 guild_name=\"Lamplighters\" guild_tag=\"LAMP\"";
    EXPECT_EQ(guild, (Lines{"GuildService gold=" + price + " service=2 services=[]", registration, registration}))
        << run->Transcript();
    run.reset();
    ChCliMsgSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

}  // namespace

}  // namespace vnguildloopbacktest
