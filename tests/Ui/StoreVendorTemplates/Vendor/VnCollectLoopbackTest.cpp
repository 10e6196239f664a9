// A collector and a customiser over the loopback game server
// (tools/login/game_server.py --script): the server names the NPC, offers a
// collection (198 with the wanted item and the rewards) and customisation
// (196 with the price); the offers open both pages as the game view opens
// them; accepting goes out as 81 with the stacks and their counts,
// customising as 78 with the price, and the server's success (205) and
// failure (199) come back.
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
#include "Ui/StoreVendorTemplates/Vendor/VnCollect.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCustomize.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace vncollectloopbacktest {

namespace {

using Lines = std::vector<std::string>;

// The collector wants item 100 (asked 10) for reward 900 or 901; the
// customiser asks 500 gold. The first request succeeds, the second fails
// with code 5, the third succeeds.
constexpr const char* kScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["ListAAppend", {"values": [100, 900, 901]}],
  ["SpeakerText", {"kind": 2, "text": "\u010c"}],
  ["SpeakerEvent", {"kind": 4, "value": 500}]
], "after": [
  [1, [["DialogueKind", {"kind": 2}]]],
  [2, [["DialogueValue", {"kind": 4, "value": 5}]]],
  [3, [["DialogueKind", {"kind": 4}]]]
]})";

// Stacks of the wanted kind: 11 (7), 12 (2), 13 (5); item 21 in bag 0 is
// customisable.
const std::map<u32, u32> kUnits = {{11, 7}, {12, 2}, {13, 5}, {21, 1}, {22, 1}, {100, 10}, {900, 1}, {901, 1}};
// A sound is recorded when the page handles a success, so its length tells the test how many
// requests have been granted.
std::vector<u32> s_sounds;

// Ids outside the table count as 0, which the tables below take for an unknown item.
u32 Units(u32 item) { return kUnits.count(item) ? kUnits.at(item) : 0u; }

const VnItemOps kItems = {
    [](u32 item) { return Units(item) ? 1u : 0u; },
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
// The page's request goes through the real ChCliTrade and out to the server. Gold and flags come
// from here, and 1000 covers the price of 500 for both attempts.
const VnMerchantOps kMerchant = {
    [](u32) { return 0u; },
    [](u32 item) { return item == 21 || item == 22 ? VN_CUSTOMIZE_ITEM_FLAG : 0u; },
    Units,
    [] { return 1000u; },
    ChCliTrade,
    [](u32 file) { s_sounds.push_back(file); },
};
// Item 21 is offered to the page as well, but its key is its own id and not the wanted 7, so it
// must not turn up among the collected stacks.
const VnCollectOps kCollect = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        for (const u32 id : {11u, 12u, 13u, 21u})
            if (*count < capacity)
                ids[(*count)++] = id;
    },
    [](u32) { return 0u; },
    [](u32 item, u32 flagged, u32* key) {
        *key = item == 100 || (item >= 11 && item <= 13) ? 7u : item;
        // Matches exist for the unflagged state only.
        return flagged ? 0u : 1u;
    },
    [](u32) { return TextEncodeId(12); },
};
// Bag 0 is the only one with contents. It holds both customisable items, so the test can move the
// choice from one to the other.
const VnInventoryOps kInventory = {
    [] { return 5u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        if (bag == 0)
            for (const u32 id : {21u, 22u})
                ids->Push(id);
    },
    [](u32) { return 0u; },
    [](u32 item) { return Units(item) ? 0u : 0xFFFFFFFFu; },
    [](u32) { return TextEncodeId(12); },
    [](u32 index) { return index == 61 ? 1u : 0u; },
    [](u32, u32) {},
};
// Neither item counts as customised, not even after a success, so nothing is greyed out between
// the attempts.
const VnCustomizeOps kCustomize = {
    [](u32) { return 0u; },
    [](u32 item) { return item == 21 || item == 22 ? 1u : 0u; },
    [](u32) { return 0u; },
    nullptr,  // nothing here asks
};

// s_window stays 0 until the first offer arrives, and the test waits on it.
FrHandle s_view = 0, s_window = 0;

// What the game view does with an offer: open the service window, hand it on.
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DIALOGUE_EVENT && wparam) {
        // The window is made for the first offer only. The second joins it as another page, which
        // is why one window ends up with a count of 2.
        if (!s_window)
            s_window = FrFrameCreate(s_view, 0x20, 71, VnFrameProc, 0, nullptr);
        // The pointer in wparam is handed on within the message, while the sender's record is
        // still there.
        VnFrameAddService(s_window, reinterpret_cast<const VnServiceOffer*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The fixture installs the local tables over the base test's frames and takes them out again
// before the base is torn down.
class VnCollectLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Left over sounds from an earlier test would satisfy the waits on the count at once.
        s_sounds.clear();
        VnItemSetOps(&kItems);
        VnMerchantSetOps(&kMerchant);
        VnCollectSetOps(&kCollect);
        VnInventorySetOps(&kInventory);
        VnCustomizeSetOps(&kCustomize);
    }
    void TearDown() override {
        VnCustomizeSetOps(nullptr);
        VnInventorySetOps(nullptr);
        VnCollectSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        TextRegisterSlot();
        CtlTest::TearDown();
    }
};

TEST_F(VnCollectLoopback, ACollectionGoesOutAs81ACustomisationAs78) {
    const std::filesystem::path dir = peer::FreshDir("tl_vn_collect_");
    std::ofstream(dir / "script.json") << kScript;
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    s.Restore();
    // Static storage keeps the names valid after the test body returns, as their addresses are
    // handed to the text code.
    static char16_t names[2][FILE_NAME_CHARS];
    TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
    for (u32 row = 0; row < 2; ++row) {
        FileIdToName(ctltest::kFiles[row], names[row]);
        const char16_t* files[1] = {names[row]};
        TextSetLanguageFiles(row, 1, files);
    }
    TextSetLanguage(0);
    // The client's own quantities come from the same map as the page's tables, so the count the
    // page works out and the stacks the request code sees agree.
    for (const auto& [item, units] : kUnits)
        chclirequestkit::W().quantities[item] = units;
    // Static because its address is installed and the callbacks run while the game loop is pumped.
    static ChCliSeamOps seam = [] {
        ChCliSeamOps o = chclikit::Recorder();
        // An id without an entry returns 0 and leaves *quantity untouched.
        o.itemQuantity = [](u32 item, u32* quantity) -> u32 {
            const auto it = chclirequestkit::W().quantities.find(item);
            if (it == chclirequestkit::W().quantities.end())
                return 0;
            *quantity = it->second;
            return 1;
        };
        // Client events are passed on to the frames. Without this the offers and the server's
        // answers would not reach ViewProc or the pages.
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
    // Done before Connect(), since the server sends both offers by itself and a broadcast is
    // missed by a frame that has not subscribed.
    FrFrameSubscribe(s_view, DIALOGUE_EVENT);

    auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
    run->Connect();
    // Waits for both pages. The window test comes first because no frame exists before the first
    // offer.
    ASSERT_TRUE(run->PumpUntil([] {
        return s_window && FrFrameSend(s_window, VN_FRAME_GET_COUNT, 0, 0) == 2;
    })) << run->Transcript();
    const FrHandle pages = FrFrameGetChild(s_window, VN_FRAME_PAGES);
    // Pages follow the order of the offers in the script: the collection first, then the
    // customisation. The two assertions below confirm it before page messages are sent.
    const FrHandle collect = CtlPageGetPage(pages, 0), customize = CtlPageGetPage(pages, 1);
    ASSERT_TRUE(FrFrameHasProc(collect, VnCollectProc));
    ASSERT_TRUE(FrFrameHasProc(customize, VnCustomizeProc));
    VnCollectState state{};
    FrFrameSend(collect, VN_COLLECT_GET_STATE, 0, reinterpret_cast<FrParam>(&state));
    // The number asked is the quantity of the wanted item 100 itself.
    EXPECT_EQ(state.asked, 10u);
    EXPECT_EQ(std::vector<u32>(state.collected, state.collected + state.collectedCount), (std::vector<u32>{11, 12, 13}));

    // The list chose reward 900 itself; accepting hands over 2, 5 and 3 of 7.
    const FrHandle accept = FrFrameGetChild(collect, VN_COLLECT_ACCEPT);
    ASSERT_TRUE(FrFrameIsShown(accept) && FrFrameIsEnabled(accept));
    FrFrameSend(accept, CTL_BTN_MSG_CLICK, 0, 0);
    // The page has to wait for the script's first answer; the sound is played on success, not on
    // the click.
    ASSERT_TRUE(run->PumpUntil([] { return s_sounds.size() == 1; })) << run->Transcript();
    EXPECT_EQ(s_sounds, std::vector<u32>{VN_COLLECT_SOUND});

    // The customiser chose item 21; the failure shows its box, then success.
    const FrHandle button = FrFrameGetChild(customize, VN_CUSTOMIZE_BUTTON);
    ASSERT_TRUE(FrFrameIsShown(button) && FrFrameIsEnabled(button));
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    // The second answer is a failure, which gives no sound, so the error box is what to wait for.
    ASSERT_TRUE(run->PumpUntil([&] { return FrFrameGetChild(customize, VN_CUSTOMIZE_ERROR) != 0; }))
        << run->Transcript();
    // The failure has ended the request. Were it still pending, the second attempt could not go
    // out.
    EXPECT_EQ(FrFrameSend(customize, VN_CUSTOMIZE_GET_PENDING, 0, 0), 0u);
    // The button waits for the item to be chosen again.
    EXPECT_FALSE(FrFrameIsShown(button));
    const FrHandle pane = FrFrameGetChild(customize, VN_CUSTOMIZE_INVENTORY);
    const FrHandle bag = CtlFrameListGetItem(CtlViewGetContent(FrFrameGetChild(pane, VN_INVENTORY_LIST)),
                                             VnInventoryListId(0, 7));
    // Item 21 was the choice before the failure, so 22 is chosen in between to make 21 a new
    // choice. The last one chosen is the one sent.
    for (const u32 item : {22u, 21u})
        FrFrameNotifyParent(CtlFrameListGetItem(bag, item), 7, 0, 0);
    ASSERT_TRUE(FrFrameIsShown(button) && FrFrameIsEnabled(button));
    FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
    // Two sounds for three requests: one collection and the repeated customisation.
    ASSERT_TRUE(run->PumpUntil([] { return s_sounds.size() == 2; })) << run->Transcript();
    EXPECT_EQ(s_sounds.back(), VN_CUSTOMIZE_SOUND);

    Lines trades;
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("Trade", 0) == 0)
            trades.push_back(line);
    const std::string customise = "Trade kind=4 gold_given=500 items_given=[21] gold_received=0 items_received=[]";
    // The smallest stacks go first: 12 gives its 2, 13 its 5, and 11 the remaining 3 of its 7, in
    // total 10. The two equal lines after it are the refused customisation and its repeat.
    EXPECT_EQ(trades, (Lines{"TradeFlagged kind=2 gold_given=0 items_given=[12,13,11] flags_given=[2,5,3] "
                             "gold_received=0 items_received=[900] flags_received=[1]",
                             customise, customise}))
        << run->Transcript();
    // The connection ends first, so no further server message can reach the handlers and frames
    // removed below.
    run.reset();
    ChCliMsgSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

}  // namespace

}  // namespace vncollectloopbacktest
