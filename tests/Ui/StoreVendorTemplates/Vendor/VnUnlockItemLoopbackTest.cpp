// Item unlocking over the loopback game server (tools/login/game_server.py
// --script): the server offers the item unlock service (196); a category
// goes out as 63 with 15 << 24 | category and its items come back (133);
// an unlock goes out as 81 with the item and its count list, and the
// server replaces the item (207) and answers success (205), then failure
// (199).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockItem.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace vnunlockitemloopbacktest {

namespace {

using Lines = std::vector<std::string>;

// The entries under "after" answer, in turn, the category request, the first unlock and the
// second. Each carries kind 15, the item unlock service. In the second answer the replacement of
// 22 by 31 stands before the success, and the test depends on that order.
constexpr const char* kScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerEvent", {"kind": 15, "value": 0}]
], "after": [
  [1, [["ListAAppend", {"values": [21, 22, 23]}], ["ListAHandOver", {"kind": 15}]]],
  [2, [["DialoguePair", {"value_1": 22, "value_2": 31}], ["DialogueKind", {"kind": 15}]]],
  [3, [["DialogueValue", {"kind": 15, "value": 5}]]]
]})";

// Upgrades of category 27 for the own profession 3, 500 points each; 31 is
// the unlocked form of 22.
std::vector<u32> s_sounds;
// 31 falls outside the range and costs 0, which is why the button disappears once it has replaced
// 22.
u32 Cost(u32 item) { return item >= 21 && item <= 23 ? 500u : 0u; }

// 31 is reported as held beside the three offered items, so the replacement is a known item when
// it arrives.
const VnItemOps kItems = {
    [](u32 item) { return (item >= 21 && item <= 23) || item == 31 ? 1u : 0u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32) { return 0u; },
    [](u32, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeId(10);
        *detail = TextEncodeId(11);
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};
// Trades go out through the real client call. The sound hook just records, and the test uses the
// recorded sound as the sign that the success answer has been handled.
const VnMerchantOps kMerchant = {
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 1u; },
    [] { return 0u; },
    ChCliTrade,
    [](u32 file) { s_sounds.push_back(file); },
};
// The last entry is the real request, so a click on a category reaches the server.
const VnUnlockItemOps kOps = {
    Cost,
    [](u32) { return 8u; },
    [](u32) { return 0u; },
    [](u32) { return 3u; },
    [] { return 3u; },
    [](u32, u32) { return TextId(704); },
    ChCliRequest63,
};

// A frame proc has no access to the test's locals, so the handles are kept here. A zero s_window
// means that no service has been offered yet.
FrHandle s_view = 0, s_window = 0;

// Plays the part of the game's view: the first dialogue event with a record creates the vendor
// window, and a later one adds its service to the window already there. Events without a record go
// to the default proc.
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DIALOGUE_EVENT && wparam) {
        if (!s_window)
            s_window = FrFrameCreate(s_view, 0x20, 71, VnFrameProc, 0, nullptr);
        VnFrameAddService(s_window, reinterpret_cast<const VnServiceOffer*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class VnUnlockItemLoopback : public ctltest::CtlTest {
protected:
    // The sounds outlive a single test and are emptied here. With 100000 points against a cost of
    // 500, the balance can't be what hides the button.
    void SetUp() override {
        CtlTest::SetUp();
        s_sounds.clear();
        VnItemSetOps(&kItems);
        VnMerchantSetOps(&kMerchant);
        VnUnlockItemSetOps(&kOps);
        VnRewardSetPointsSource([] { return 100000u; });
    }
    void TearDown() override {
        VnRewardSetPointsSource(nullptr);
        VnUnlockItemSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        TextRegisterSlot();
        CtlTest::TearDown();
    }
};

TEST_F(VnUnlockItemLoopback, ACategoryAndAnUnlockGoOutAndTheirAnswersComeBack) {
    const std::filesystem::path dir = peer::FreshDir("tl_vn_uitem_");
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the server is started with this directory.
    std::ofstream(dir / "script.json") << kScript;
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    s.Restore();
    // Static storage keeps the names valid beyond the test's body, since pointers to them are
    // handed to the text system.
    static char16_t names[2][FILE_NAME_CHARS];
    TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
    for (u32 row = 0; row < 2; ++row) {
        FileIdToName(ctltest::kFiles[row], names[row]);
        const char16_t* files[1] = {names[row]};
        TextSetLanguageFiles(row, 1, files);
    }
    TextSetLanguage(0);
    // Starts from the recording seam and swaps in a real broadcast, so that events raised by the
    // character client reach the frames.
    static ChCliSeamOps seam = [] {
        ChCliSeamOps o = chclikit::Recorder();
        o.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
        return o;
    }();
    ChCliSeamInstall(&seam);
    // The tracing handlers are the base, and the text client's handlers are laid over them.
    static const ChCliMsgOps ops = [] {
        ChCliMsgOps o = *ChCliMsgTraceOps();
        ChCliTextApplyOps(&o);
        return o;
    }();
    ChCliMsgSetOps(&ops);
    // The first wait below tests this handle, so it has to be zero before the view can receive an
    // event.
    s_window = 0;
    s_view = FrFrameCreate(Parent(), 0, 1, ViewProc, 0, nullptr);
    // The subscription comes before the connection, because the offer is sent by the server
    // without being asked for.
    FrFrameSubscribe(s_view, DIALOGUE_EVENT);

    auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
    run->Connect();
    ASSERT_TRUE(run->PumpUntil([] { return s_window != 0; })) << run->Transcript();
    const FrHandle page = CtlPageGetPage(FrFrameGetChild(s_window, VN_FRAME_PAGES), 0);
    ASSERT_TRUE(page);
    // The rest of the test addresses children by this page's ids, so the page has to be the item
    // unlock one.
    ASSERT_TRUE(FrFrameHasProc(page, VnUnlockItemProc));
    // Category 27.
    FrFrameSend(FrFrameGetChild(page, VN_UITEM_CATEGORY_FIRST + 1), CTL_BTN_MSG_CLICK, 0, 0);
    const FrHandle list = CtlViewGetContent(FrFrameGetChild(page, VN_UITEM_LIST));
    // The group appears when the answer to the category request has come in. Its id is 3 because
    // kOps gives profession 3 for every item.
    ASSERT_TRUE(run->PumpUntil([&] { return CtlFrameListGetItem(list, 3) != 0; })) << run->Transcript();
    const FrHandle group = CtlFrameListGetItem(list, 3);
    const FrHandle inner = FrFrameGetChild(group, VN_UGROUP_LIST);
    ASSERT_TRUE(inner && FrFrameIsEnabled(inner)) << "the own profession's group is open";
    // 23 is the last of the three ids in the script, so its presence means that the list is
    // complete.
    ASSERT_TRUE(run->PumpUntil([&] { return CtlFrameListGetItem(inner, 23) != 0; })) << run->Transcript();
    CtlFrameListSelect(inner, 22);
    const FrHandle button = FrFrameGetChild(page, VN_UITEM_BUTTON);
    ASSERT_TRUE(FrFrameIsShown(button) && FrFrameIsEnabled(button));
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    // The replacement was sent ahead of the success, so once the sound is recorded the checks on
    // 31 need no further wait.
    ASSERT_TRUE(run->PumpUntil([] { return !s_sounds.empty(); })) << run->Transcript();
    EXPECT_EQ(s_sounds, std::vector<u32>{VN_UITEM_SOUND});
    // The replacement took 22's place and selection.
    EXPECT_FALSE(CtlFrameListGetItem(inner, 22));
    EXPECT_EQ(FrFrameSend(group, VN_UGROUP_SELECTION, 0, 0), 31u);
    EXPECT_FALSE(FrFrameIsShown(button)) << "the unlocked form costs nothing";
    // 23 still costs 500, so selecting it brings the button back for the unlock that the script
    // lets fail.
    CtlFrameListSelect(inner, 23);
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_TRUE(run->PumpUntil([&] { return FrFrameGetChild(page, VN_UITEM_ERROR) != 0; })) << run->Transcript();

    Lines sent;
    // Other messages of the session are filtered out, so that the comparison covers just the
    // category choice and the trades.
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("NpcServiceChoice", 0) == 0 || line.rfind("Trade", 0) == 0)
            sent.push_back(line);
    // The code is 15 * 16777216 + 27 = 251658267. In the trades, "received" is seen from the
    // player's side: the item asked for, with a count of 1 and no gold either way.
    EXPECT_EQ(sent, (Lines{"NpcServiceChoice code=" + std::to_string(15u << 24 | 27),
                           "TradeFlagged kind=15 gold_given=0 items_given=[] flags_given=[] gold_received=0 "
                           "items_received=[22] flags_received=[1]",
                           "TradeFlagged kind=15 gold_given=0 items_given=[] flags_given=[] gold_received=0 "
                           "items_received=[23] flags_received=[1]"}))
        << run->Transcript();
    // The run ends before the message handlers it dispatches to are removed. Destroying the view
    // then takes the vendor window with it, as its child, while the fixture's hooks are still set.
    run.reset();
    ChCliMsgSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

}  // namespace

}  // namespace vnunlockitemloopbacktest
