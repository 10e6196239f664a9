// Trading with a merchant over the loopback game server (tools/login/
// game_server.py --script): the server names the merchant and offers two
// goods at factor 1.5, or to buy; the offer opens the service window as the
// game view opens it; purchases and sales go out as 78 and 81, as the
// server decodes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Char/CharMsg.h"
#include "Client/Char/ChCliMsgOps.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/ChCliText.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "Ui/StoreVendorTemplates/Vendor/VnSell.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace vnbuyloopbacktest {

namespace {

using Lines = std::vector<std::string>;

// 203 with kind 1: the factor's bits (1.5) and list A as the goods.
constexpr const char* kScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["ListAAppend", {"values": [7, 8]}],
  ["SpeakerListA", {"kind": 1, "value": 1069547520}]
]})";

// The items known here are 7 and 8, the two ids the script appends to list A. The other entries
// give fixed answers, because the test checks the trades and not how the goods look.
const VnItemOps kGoods = {
    [](u32 item) { return item == 7 || item == 8 ? 1u : 0u; },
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
// A sword of value 50 among the goods; 1000 gold; the real request.
const VnMerchantOps kMerchant = {
    [](u32 item) { return item == 7 ? 50u : 10u; },
    [](u32) { return 0u; },
    [](u32) { return 1u; },
    [] { return 1000u; },
    ChCliTrade,
    [](u32) {},
};

// Kept at file scope because ViewProc is a plain procedure and the wait for the window uses a
// lambda without captures. Zero in s_window means that no offer has arrived yet.
FrHandle s_view = 0, s_window = 0;

// What the game view does with an offer: open the service window, hand it on.
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DIALOGUE_EVENT && wparam) {
        // The window is made for the first offer and then reused, so further offers are added to
        // the same window instead of opening another.
        if (!s_window)
            s_window = FrFrameCreate(s_view, 0x20, 71, VnFrameProc, 0, nullptr);
        // The offer arrives as an address in wparam and is handed on within the message, while the
        // sender's record still exists.
        VnFrameAddService(s_window, reinterpret_cast<const VnServiceOffer*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class VnBuyLoopback : public ctltest::CtlTest {
protected:
    // Installs the buying side for both tests; the sell test puts its own ops over these before it
    // connects.
    void SetUp() override {
        CtlTest::SetUp();
        VnItemSetOps(&kGoods);
        VnMerchantSetOps(&kMerchant);
    }
    // Sell and inventory ops are set by the sell test alone, but are cleared after either test so
    // that no pointer to this file's tables stays installed.
    void TearDown() override {
        VnSellSetOps(nullptr);
        VnInventorySetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        // The character's scope gave up the text slot on leaving; the kit's
        // own context still holds texts to free.
        TextRegisterSlot();
        CtlTest::TearDown();
    }
};

TEST_F(VnBuyLoopback, TheOfferOpensThePageAndPurchasesGoOutAs78And81) {
    const std::filesystem::path dir = peer::FreshDir("tl_vn_buy_");
    // The stream is a temporary and closes at the end of this statement, so the whole script is on
    // disk before the server is started on the directory.
    std::ofstream(dir / "script.json") << kScript;
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    s.Restore();
    // The character's context holds its own texts: the control kit's strings.
    static char16_t names[2][FILE_NAME_CHARS];
    TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
    // Each row gets one file name, written into static storage. The pointer in files therefore
    // stays valid after the loop's own array is gone.
    for (u32 row = 0; row < 2; ++row) {
        FileIdToName(ctltest::kFiles[row], names[row]);
        const char16_t* files[1] = {names[row]};
        TextSetLanguageFiles(row, 1, files);
    }
    TextSetLanguage(0);
    // The merchant's goods are single pieces: a whole one needs no count.
    chclirequestkit::W().quantities = {{7, 1}, {8, 1}};
    static ChCliSeamOps seam = [] {
        ChCliSeamOps o = chclikit::Recorder();
        // An unknown item answers 0 and leaves quantity alone. This count is what tells a whole
        // item from part of one: buying 1 of 1 goes out as a plain Trade, while any other count
        // has to be sent along.
        o.itemQuantity = [](u32 item, u32* quantity) -> u32 {
            const auto it = chclirequestkit::W().quantities.find(item);
            if (it == chclirequestkit::W().quantities.end())
                return 0;
            *quantity = it->second;
            return 1;
        };
        // Carries the client's events over to the frames. Without it the server's offer would not
        // reach s_view, and the window would never open.
        o.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
        return o;
    }();
    ChCliSeamInstall(&seam);
    // The dialogue handlers, as the program installs them.
    static const ChCliMsgOps ops = [] {
        // Starts from the tracing handlers and lets ChCliTextApplyOps put its own over them. The
        // table is static because it is installed by address.
        ChCliMsgOps o = *ChCliMsgTraceOps();
        ChCliTextApplyOps(&o);
        return o;
    }();
    ChCliMsgSetOps(&ops);
    s_window = 0;
    s_view = FrFrameCreate(Parent(), 0, 1, ViewProc, 0, nullptr);
    // The view has to be subscribed before the run connects, or an offer sent early would find no
    // listener.
    FrFrameSubscribe(s_view, DIALOGUE_EVENT);

    auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
    run->Connect();
    ASSERT_TRUE(run->PumpUntil([] { return s_window != 0; })) << run->Transcript();
    // The window can open before the server has logged its last send, so the test also waits for
    // all three script messages.
    ASSERT_TRUE(run->PumpUntil([&] { return run->Transcript().find("sent 3 messages") != std::string::npos; }))
        << run->Transcript();
    const FrHandle page = CtlPageGetPage(FrFrameGetChild(s_window, VN_FRAME_PAGES), 0);
    ASSERT_TRUE(page);
    const FrHandle detail = FrFrameGetChild(page, VN_BUY_DETAIL);
    u32 item = 0;
    FrFrameSend(detail, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&item), 0);
    // The first good in the server's list is selected without any click, so the detail shows item
    // 7.
    ASSERT_EQ(item, 7u);
    const FrHandle buy = FrFrameGetChild(page, VN_BUY_BUTTON);
    ASSERT_TRUE(FrFrameIsShown(buy) && FrFrameIsEnabled(buy));
    // The quantity has not been touched, so this buys one piece: twice the value 50 times 1.5 is
    // 150 gold.
    FrFrameSend(buy, CTL_BTN_MSG_CLICK, 0, 0);
    const FrHandle edit = FrFrameGetChild(FrFrameGetChild(detail, VN_BUY_ENTRY_QUANTITY), VN_QUANTITY_EDIT);
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(u"3"), 0);
    // The edit's text is set from code, so the change is reported by hand; the quantity control is
    // the edit's parent and takes over the 3 from this note.
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    FrFrameSend(buy, CTL_BTN_MSG_CLICK, 0, 0);

    Lines trades;
    // A match at position 0 means the line starts with "Trade", which takes in "TradeFlagged" too.
    // The lines keep the order in which the server received them.
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("Trade", 0) == 0)
            trades.push_back(line);
    // One piece is the whole item, so the first purchase carries no count. Three pieces cost 3 x
    // 150 = 450, and the 3 is sent in flags_received.
    const Lines expected = {
        "Trade kind=1 gold_given=150 items_given=[] gold_received=0 items_received=[7]",
        "TradeFlagged kind=1 gold_given=450 items_given=[] flags_given=[] gold_received=0 items_received=[7] "
        "flags_received=[3]",
    };
    EXPECT_EQ(trades, expected) << run->Transcript();
    // The run ends first, while the handlers it may call are still installed; then the handlers
    // are taken out and the view is destroyed. The window was created under the view and has no
    // destroy call of its own.
    run.reset();
    ChCliMsgSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

// 196 with kind 11: the merchant also buys. The character carries a
// stack of ten arrows (item 21, unit value 12) in bag 0.
constexpr const char* kSellScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerEvent", {"kind": 11, "value": 0}]
]})";

const VnInventoryOps kCarried = {
    [] { return 1u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // Item 21 is the one thing carried; for another bag the array is left as it was.
        if (bag == 0)
            ids->Push(21);
    },
    [](u32) { return 0u; },
    [](u32 item) { return item == 21 ? 0u : 0xFFFFFFFFu; },
    [](u32) { return TextEncodeId(12); },
    [](u32 index) { return index == 61 ? 1u : 0u; },
    [](u32, u32) {},
};
const VnItemOps kArrows = {
    [](u32 item) { return item == 21 ? 1u : 0u; },
    [](u32) { return 1u; },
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
// The stack size of 10 has to agree with the quantity the test gives the request side. If the two
// differed, a sale of everything on the page would not count as the whole stack when it is sent.
// Gold is 0, since selling needs none.
const VnMerchantOps kBuyer = {
    [](u32 item) { return item == 21 ? 12u : 0u; },
    [](u32) { return 0u; },
    [](u32 item) { return item == 21 ? 10u : 0u; },
    [] { return 0u; },
    ChCliTrade,
    [](u32) {},
};
const VnSellOps kPlain = {
    [](u32) { return 0u; },
    [](u32) { return 9u; },
    [](u32) { return 0u; },
    [](u32) { return TextEncodeId(13); },
};

TEST_F(VnBuyLoopback, TheSellOfferOpensTheSellPageAndSalesGoOutAs81And78) {
    // All four tables have to be in place before the server's offer arrives, because that offer
    // builds the page from them.
    VnItemSetOps(&kArrows);
    VnMerchantSetOps(&kBuyer);
    VnInventorySetOps(&kCarried);
    VnSellSetOps(&kPlain);
    const std::filesystem::path dir = peer::FreshDir("tl_vn_sell_");
    std::ofstream(dir / "script.json") << kSellScript;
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
    chclirequestkit::W().quantities = {{21, 10}};
    static ChCliSeamOps seam = [] {
        ChCliSeamOps o = chclikit::Recorder();
        o.itemQuantity = [](u32 item, u32* quantity) -> u32 {
            const auto it = chclirequestkit::W().quantities.find(item);
            if (it == chclirequestkit::W().quantities.end())
                return 0;
            *quantity = it->second;
            return 1;
        };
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
    ASSERT_TRUE(run->PumpUntil([] { return s_window != 0; })) << run->Transcript();
    const FrHandle page = CtlPageGetPage(FrFrameGetChild(s_window, VN_FRAME_PAGES), 0);
    ASSERT_TRUE(page);
    // The page is picked by position, so its procedure is checked to make certain that kind 11
    // opened the sell page and not the buy page.
    ASSERT_TRUE(FrFrameHasProc(page, VnSellProc));
    const FrHandle detail = FrFrameGetChild(page, VN_SELL_DETAIL);
    u32 item = 0;
    FrFrameSend(detail, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&item), 0);
    ASSERT_EQ(item, 21u);
    const FrHandle edit = FrFrameGetChild(FrFrameGetChild(detail, VN_SELL_ENTRY_QUANTITY), VN_QUANTITY_EDIT);
    // Three of the ten arrows are part of a stack, so this sale has to name its count: 3 x 12 = 36
    // gold.
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(u"3"), 0);
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    const FrHandle sell = FrFrameGetChild(page, VN_SELL_BUTTON);
    ASSERT_TRUE(FrFrameIsShown(sell) && FrFrameIsEnabled(sell));
    FrFrameSend(sell, CTL_BTN_MSG_CLICK, 0, 0);
    // Ten is again the whole stack, because the fake quantities do not shrink after the first
    // sale. It goes out as a plain Trade without a count, for 10 x 12 = 120 gold.
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(u"10"), 0);
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    FrFrameSend(sell, CTL_BTN_MSG_CLICK, 0, 0);

    Lines trades;
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("Trade", 0) == 0)
            trades.push_back(line);
    // The flagged message comes first here, as the part sale was clicked first. The sides are
    // swapped against a purchase: the item is given and the gold received.
    const Lines expected = {
        "TradeFlagged kind=11 gold_given=0 items_given=[21] flags_given=[3] gold_received=36 items_received=[] "
        "flags_received=[]",
        "Trade kind=11 gold_given=0 items_given=[21] gold_received=120 items_received=[]",
    };
    EXPECT_EQ(trades, expected) << run->Transcript();
    run.reset();
    ChCliMsgSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

}  // namespace
}  // namespace vnbuyloopbacktest
