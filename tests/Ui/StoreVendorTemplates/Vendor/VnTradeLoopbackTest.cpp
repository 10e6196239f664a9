// Trading with traders over the loopback game server (tools/login/
// game_server.py --script): the server opens a trader (206), answers the
// client's price checks and quotes (134, 248), successes (205) and failures
// (199) as they come; the transcript holds the client's 80, 79 and 78 in
// the order the quote cycle sends them. A trainer (204) and an unlock
// vendor with its lists (226) are answered with 63 codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"
#include "Text/ConstTables.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/StoreVendorTemplates/Vendor/VnLearnSkill.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockSkill.h"

namespace vntradeloopbacktest {

namespace {

using Lines = std::vector<std::string>;

// Item 21 (type 14) in bag 0; goods 7 and 8; 1000 gold.
const VnInventoryOps kCarried = {
    [] { return 1u; },
    [](u32 bag) { return bag == 0 ? 90u : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // Only bag 0 is filled, which agrees with the lookup by item below that answers 0 for item
        // 21.
        if (bag == 0)
            ids->Push(21);
    },
    [](u32) { return 0u; },
    [](u32 item) { return item == 21 ? 0u : 0xFFFFFFFFu; },
    [](u32) { return TextEncodeId(12); },
    [](u32 index) { return index == 61 ? 1u : 0u; },
    [](u32, u32) {},
};
// Covers the carried item 21 and both goods of the buy test, so one table serves either direction
// of trade.
const VnItemOps kItems = {
    [](u32 item) { return item == 21 || item == 7 || item == 8 ? 1u : 0u; },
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
// ChCliTrade is the real sender, so pressing sell or buy puts a Trade line into the server's
// transcript. The remaining entries are fixed answers, with 1000 gold to cover the 120 quoted in
// the buy test.
const VnMerchantOps kMerchant = {
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32 item) { return item == 21 ? 1u : 0u; },
    [] { return 1000u; },
    ChCliTrade,
    [](u32) {},
};
// The real requests; the item facts of the fakes.
const VnTradeOps kTrade = {
    [](u32 kind, u32 check, u32 countGiven, const u32* given, u32 countTaken, const u32* taken) {
        // Fits the page's call to the request, which also takes an amount of gold for each side.
        // Both are 0, as the gold_given=0 and gold_received=0 of the TraderQuote lines show. The
        // check argument becomes the flag there: 1 for a price check, 0 for a quote.
        ChCliRequest80(kind, check, 0, countGiven, given, 0, countTaken, taken);
    },
    ChCliRequest79,
    [](u32 item) { return item == 21 ? 14u : 0u; },
    [](u32) { return 0u; },
    [](u32) { return 14u; },
    [](u32) { return 46u; },
    [](u32) { return 11u; },
    [] { return 11u; },
};

// Kept at file scope because ViewProc and the wait for the window have no captures to reach them
// through. Run sets both at its start and clears them at its end.
FrHandle s_view = 0, s_window = 0;

// Stands in for the part of the program that opens service windows: it turns a dialogue event from
// the server into a window with a page.
u32 ViewProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == DIALOGUE_EVENT && wparam) {
        // Created on the first event only. Further services of the same run are added to the
        // window that is already open.
        if (!s_window)
            s_window = FrFrameCreate(s_view, 0x20, 71, VnFrameProc, 0, nullptr);
        VnFrameAddService(s_window, reinterpret_cast<const VnServiceOffer*>(wparam));
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// Drives real client requests and message handlers against the script server, with the item,
// merchant, inventory and trade facts replaced by the tables above. Run does the work of a test
// and returns what the server received.
class VnTradeLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        VnItemSetOps(&kItems);
        VnMerchantSetOps(&kMerchant);
        VnInventorySetOps(&kCarried);
        VnTradeSetOps(&kTrade);
    }
    void TearDown() override {
        VnTradeSetOps(nullptr);
        VnInventorySetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        TextRegisterSlot();
        CtlTest::TearDown();
    }

    // Runs the script; `drive` plays the player on the opened page.
    Lines Run(const char* script, const std::function<void(gamerun::GameRun&, FrHandle)>& drive) {
        // Writes the script where the server will find it, sets up text and message handling,
        // connects, waits for the window and then lets the callback play the player. What it
        // returns is read only after the client has left, so requests sent at the very end are
        // included.
        const std::filesystem::path dir = peer::FreshDir("tl_vn_trade_");
        std::ofstream(dir / "script.json") << script;
        chclirequestkit::Scope s;
        EXPECT_NE(s.own, nullptr);
        s.Restore();
        // Static so that the names outlive this call, since the text system is given pointers to
        // them.
        static char16_t names[2][FILE_NAME_CHARS];
        TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
        for (u32 row = 0; row < 2; ++row) {
            FileIdToName(ctltest::kFiles[row], names[row]);
            const char16_t* files[1] = {names[row]};
            TextSetLanguageFiles(row, 1, files);
        }
        TextSetLanguage(0);
        chclirequestkit::W().quantities = {{21, 1}, {7, 1}, {8, 1}};
        // Built once, by a lambda called on the spot, and reused by later runs. The quantity entry
        // looks into the kit's map at the time of the call, so it sees the values set for the
        // current run.
        static ChCliSeamOps seam = [] {
            ChCliSeamOps o = chclikit::Recorder();
            // An unknown item returns 0 and leaves the output untouched. A known one, such as 21,
            // writes its quantity of 1 and returns 1.
            o.itemQuantity = [](u32 item, u32* quantity) -> u32 {
                const auto it = chclirequestkit::W().quantities.find(item);
                if (it == chclirequestkit::W().quantities.end())
                    return 0;
                *quantity = it->second;
                return 1;
            };
            // Passes client events on to the frames. This link brings a server message to ViewProc
            // and to the open page, with the second parameter fixed at 0.
            o.broadcast = [](u32 id, uintptr_t first) { FrMsgBroadcast(id, FrParam(first), 0); };
            return o;
        }();
        ChCliSeamInstall(&seam);
        // The dialogue and notice handlers, as the program installs them.
        static const ChCliMsgOps ops = [] {
            // Starts from a full copy of the trace table, and the two calls after it put in the
            // real handlers. The copy has to come first, or it would overwrite them.
            ChCliMsgOps o = *ChCliMsgTraceOps();
            ChCliTextApplyOps(&o);
            ChCliNoticeApplyOps(&o);
            return o;
        }();
        ChCliMsgSetOps(&ops);
        s_window = 0;
        s_view = FrFrameCreate(Parent(), 0, 1, ViewProc, 0, nullptr);
        // Subscribed before Connect, because the script sends its opening messages without waiting
        // for the client and the first dialogue event would otherwise find no listener.
        FrFrameSubscribe(s_view, DIALOGUE_EVENT);
        auto run = std::make_unique<gamerun::GameRun>(dir, std::initializer_list<void (*)()>{CharMsgRegister});
        run->Connect();
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value. On
        // a timeout the page stays 0, the callback is skipped and the cleanup below still runs.
        EXPECT_TRUE(run->PumpUntil([] { return s_window != 0; })) << run->Transcript();
        const FrHandle page = s_window ? CtlPageGetPage(FrFrameGetChild(s_window, VN_FRAME_PAGES), 0) : 0;
        if (page)
            drive(*run, page);
        Lines trades;
        // rfind with position 0 is a prefix test. The prefix "Trade" also matches TraderQuote and
        // TraderRequest, so the three trade messages are kept in the order they arrived.
        for (const std::string& line : run->ReceivedAfterLeaving())
            if (line.rfind("Trade", 0) == 0 || line.rfind("NpcServiceChoice", 0) == 0)
                trades.push_back(line);
        // The connection ends while the handlers and the view still exist. Only then are the
        // handlers cleared and the frames destroyed, so nothing arrives for a page that is gone.
        run.reset();
        ChCliMsgSetOps(nullptr);
        FrFrameDestroy(s_view);
        s_view = s_window = 0;
        return trades;
    }
};

// Reads the page's own state by message, which lets the tests wait for a server answer without
// looking at texts or pictures.
u32 State(FrHandle page) { return FrFrameSend(page, VN_TRADE_GET_STATE, 0, 0); }
// Sends the click straight to the button, so no mouse position or layout is needed.
void Press(FrHandle page, u32 id) { FrFrameSend(FrFrameGetChild(page, id), CTL_BTN_MSG_CLICK, 0, 0); }

// 206 with kind 13: category 14, unit 1. Each answer goes once the client
// has sent the message before it: price list after the price check, the
// quote after the quote request, success after the sale, a second quote,
// and a failure after the third request.
constexpr const char* kSellScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerTriple", {"kind": 13, "value_1": 14, "value_2": 1, "value_3": 0}]
], "after": [
  [1, [["ListAAppend", {"values": [21]}], ["ListBAppend", {"values": [40]}], ["ListsHandOver", {"kind": 13}]]],
  [2, [["Event248", {"value_1": 21, "value_2": 45}]]],
  [3, [["DialogueKind", {"kind": 13}]]],
  [4, [["Event248", {"value_1": 21, "value_2": 44}]]],
  [6, [["DialogueValue", {"kind": 13, "value": 15}]]]
]})";

// Covers the three ways a quote can end: by a sale, by being dropped and by a failure. The
// callback waits after each request it expects an answer to, which keeps its steps in line with
// the message counts in the script.
TEST_F(VnTradeLoopback, TheSellQuoteCycleSendsItsRequestsInOrder) {
    const Lines trades = Run(kSellScript, [](gamerun::GameRun& run, FrHandle page) {
        // Kind 13 must have opened the sell page. A fatal assertion here leaves only the callback,
        // so Run still cleans up.
        ASSERT_TRUE(FrFrameHasProc(page, VnTradeSellProc));
        // The price list reaches the entry.
        const FrHandle pane = FrFrameGetChild(page, VN_TSELL_INVENTORY);
        FrHandle entry = 0;
        FrFrameSend(pane, VN_INVENTORY_GET_ENTRY, 21, reinterpret_cast<FrParam>(&entry));
        ASSERT_TRUE(entry);
        const FrHandle gold = FrFrameGetChild(entry, VN_TRADE_ENTRY_GOLD);
        // The gold appears once the price list has arrived as the answer to the page's first
        // message. Pressing quote earlier would change the order the script counts on.
        ASSERT_TRUE(run.PumpUntil([&] { return FrFrameIsShown(gold) != 0; })) << run.Transcript();
        ASSERT_EQ(State(page), u32(VN_TSELL_IDLE));
        Press(page, VN_TSELL_QUOTE);
        ASSERT_TRUE(run.PumpUntil([&] { return State(page) == VN_TSELL_RECEIVED; })) << run.Transcript();
        // Sells at the quoted amount: the Trade line must carry 45 and not the 40 from the price
        // list.
        Press(page, VN_TSELL_SELL);
        ASSERT_TRUE(run.PumpUntil([&] { return State(page) == VN_TSELL_IDLE; })) << run.Transcript();
        Press(page, VN_TSELL_QUOTE);
        ASSERT_TRUE(run.PumpUntil([&] { return State(page) == VN_TSELL_RECEIVED; })) << run.Transcript();
        // A tab change drops the shown quote; the next one fails.
        FrFrameSend(page, 64, 0, 0);
        // Becomes the client's sixth message, after the request that the dropped quote caused. The
        // script counts that one too, which is why its failure waits for 6 and not 5.
        Press(page, VN_TSELL_QUOTE);
        // The error child is looked up until it exists, which marks the arrival of the failure.
        ASSERT_TRUE(run.PumpUntil([&] { return FrFrameGetChild(page, VN_TSELL_ERROR) != 0; })) << run.Transcript();
        EXPECT_EQ(State(page), u32(VN_TSELL_IDLE));
    });
    // A TraderRequest follows the quote that was dropped and the one that failed, but not the one
    // that ended in a sale. The whole list is compared, so an extra or misplaced message fails as
    // well.
    const Lines expected = {
        "TraderQuote kind=13 flag=1 gold_given=0 items_given=[21] gold_received=0 items_received=[]",
        "TraderQuote kind=13 flag=0 gold_given=0 items_given=[21] gold_received=0 items_received=[]",
        "Trade kind=13 gold_given=0 items_given=[21] gold_received=45 items_received=[]",
        "TraderQuote kind=13 flag=0 gold_given=0 items_given=[21] gold_received=0 items_received=[]",
        "TraderRequest kind=13",
        "TraderQuote kind=13 flag=0 gold_given=0 items_given=[21] gold_received=0 items_received=[]",
        "TraderRequest kind=13",
    };
    EXPECT_EQ(trades, expected);
}

// 206 with kind 12: category 1, unit 1; goods 7 at 100 and 8 at 50. The
// purchase fails with 15; the next quote request fails with 10 (gone).
constexpr const char* kBuyScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerTriple", {"kind": 12, "value_1": 1, "value_2": 1, "value_3": 0}],
  ["ListAAppend", {"values": [7, 8]}],
  ["ListBAppend", {"values": [100, 50]}],
  ["ListsHandOver", {"kind": 12}]
], "after": [
  [1, [["Event248", {"value_1": 7, "value_2": 120}]]],
  [2, [["DialogueValue", {"kind": 12, "value": 15}]]],
  [3, [["DialogueValue", {"kind": 12, "value": 10}]]]
]})";

// Here the server sends the price list unasked, so the transcript starts with a quote and has no
// line with flag=1. The callback plays a failed purchase of item 7 and then a failed quote for
// item 8.
TEST_F(VnTradeLoopback, TheBuyQuoteCycleSendsItsRequestsInOrder) {
    const Lines trades = Run(kBuyScript, [](gamerun::GameRun& run, FrHandle page) {
        ASSERT_TRUE(FrFrameHasProc(page, VnTradeBuyProc));
        const FrHandle list = CtlViewGetContent(FrFrameGetChild(page, VN_TBUY_LIST));
        // Waits for the second of the two goods before selecting the first.
        ASSERT_TRUE(run.PumpUntil([&] { return CtlFrameListGetItem(list, 8) != 0; })) << run.Transcript();
        FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, 7, 0);
        Press(page, VN_TBUY_QUOTE);
        ASSERT_TRUE(run.PumpUntil([&] { return State(page) == VN_TBUY_RECEIVED; })) << run.Transcript();
        ASSERT_TRUE(FrFrameIsShown(FrFrameGetChild(page, VN_TBUY_BUY)));
        Press(page, VN_TBUY_BUY);
        // The refused purchase has to bring the page back to idle, or the next quote could not be
        // started.
        ASSERT_TRUE(run.PumpUntil([&] { return State(page) == VN_TBUY_IDLE; })) << run.Transcript();
        FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, 8, 0);
        Press(page, VN_TBUY_QUOTE);
        // Failure 10 on a quote takes the item off the list, so the wait is for its row to
        // disappear. The two checks after it then find the error shown and the page idle.
        ASSERT_TRUE(run.PumpUntil([&] { return CtlFrameListGetItem(list, 8) == 0; })) << run.Transcript();
        EXPECT_TRUE(FrFrameGetChild(page, VN_TBUY_ERROR));
        EXPECT_EQ(State(page), u32(VN_TBUY_IDLE));
    });
    // The purchase pays the quoted 120, not the listed 100. The failed purchase sends nothing
    // more, while the failed quote is followed by a TraderRequest.
    const Lines expected = {
        "TraderQuote kind=12 flag=0 gold_given=0 items_given=[] gold_received=0 items_received=[7]",
        "Trade kind=12 gold_given=120 items_given=[] gold_received=0 items_received=[7]",
        "TraderQuote kind=12 flag=0 gold_given=0 items_given=[] gold_received=0 items_received=[8]",
        "TraderRequest kind=12",
    };
    EXPECT_EQ(trades, expected);
}

// A trainer over the loopback server: 204 with kind 10 offers two skills
// from list A (the second flagged by its top bit); learning the first sends
// 63 with 10 << 24 | its id.
std::map<u32, u32> s_prefs;
// Backed by the map above, whose index operator creates a missing entry as 0. A preference that
// was never written therefore reads as 0.
const GmSkListCtlNeighbours kSkListPrefs = {
    [](u32 index) { return s_prefs[index]; },
    [](u32 index, u32 value) {
        s_prefs[index] = value;
        return 1u;
    },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32, const u32*) {},
};
// One point is free and no skill is known, so the page can offer the lesson. The last entry is the
// real request, which is what the server's transcript will show.
const VnLearnOps kTrainer = {
    ConstSkillGet,
    [](u32 index) { return index == VN_LEARN_POINTS ? 1u : index == VN_LEARN_SPENT ? 1u : 0u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 9u; },
    [](u32) { return 1u; },
    [](u32) { return 11u; },
    ChCliRequest63,
};

TEST_F(VnTradeLoopback, ATrainerLearnsTheSelectedSkillWith63) {
    VnLearnSetOps(&kTrainer);
    skkit::Install();
    // The range check keeps an id beyond the table away from ConstSkillGet and answers null for
    // it. The table is static because its address is installed below.
    static GmCtlSkImageNeighbours images = [] {
        GmCtlSkImageNeighbours n = skkit::kNeighbours;
        n.skill = [](u32 skill) { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; };
        return n;
    }();
    GmCtlSkImageSetNeighbours(&images);
    skhelp::Install();
    skhelp::W().realSkills = true;
    sklist::Install();
    GmSkListCtlSetNeighbours(&kSkListPrefs);
    // The second value is 2147483648 + 13, that is skill 13 with the top bit set.
    const std::string script = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["ListAAppend", {"values": [12, 2147483661]}],
  ["SpeakerPairs", {"kind": 10}]
]})";
    const Lines sent = Run(script.c_str(), [](gamerun::GameRun&, FrHandle page) {
        ASSERT_TRUE(FrFrameHasProc(page, VnLearnSkillProc));
        const FrHandle list = FrFrameGetChild(page, VN_LEARN_LIST);
        u32 copies = 0;
        // Asking under the plain id 13 shows that the flag bit was taken off before the skill went
        // into the list.
        FrFrameSend(list, GM_SKLISTCTL_MSG_COPIES, 13, reinterpret_cast<FrParam>(&copies));
        EXPECT_EQ(copies, 1u);
        FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, 12, 0);
        const FrHandle accept = FrFrameGetChild(page, VN_LEARN_ACCEPT);
        ASSERT_TRUE(FrFrameIsShown(accept));
        // Nothing is awaited after this, as the script has no answer to it. Run still catches the
        // message, because it reads the transcript after leaving.
        Press(page, VN_LEARN_ACCEPT);
    });
    // The code holds the kind in the top byte and the skill below it: 10 * 16777216 + 12 =
    // 167772172.
    EXPECT_EQ(sent, Lines{"NpcServiceChoice code=" + std::to_string(10u << 24 | 12u)});
    // Run has already destroyed the page, so the tables can be taken away in roughly the reverse
    // order of their installation.
    GmSkListCtlSetNeighbours(nullptr);
    sklist::Remove();
    skhelp::Remove();
    skkit::Remove();
    VnLearnSetOps(nullptr);
}

// An unlock vendor (196 with kind 16) and its lists (226): 12 unlocked, 13
// and an id beyond the table locked. Unlocking 13 and, after the success,
// choosing profession 3 send their 63 codes.
const VnUnlockOps kUnlocker = {
    ConstSkillGet,
    [] { return 9u; },
    [](u32) { return 1u; },
    ChCliRequest63,
};

// Two requests share one message type here, so the test tells them apart by where the number sits
// in the code. The lists come after the window has opened, and the callback has to wait for them.
TEST_F(VnTradeLoopback, AnUnlockVendorUnlocksASkillAndAsksForAProfessionWith63) {
    VnUnlockSetOps(&kUnlocker);
    VnRewardSetPointsSource([] { return 5000u; });
    skkit::Install();
    static GmCtlSkImageNeighbours images = [] {
        GmCtlSkImageNeighbours n = skkit::kNeighbours;
        n.skill = [](u32 skill) { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; };
        return n;
    }();
    GmCtlSkImageSetNeighbours(&images);
    skhelp::Install();
    skhelp::W().realSkills = true;
    sklist::Install();
    GmSkListCtlSetNeighbours(&kSkListPrefs);
    // The id 9999 reaches the page along with 13, so the valid skill must still be listed when an
    // unknown one stands beside it. The success is sent only after the client's first message.
    const std::string script = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["SpeakerEvent", {"kind": 16, "value": 0}],
  ["ListAAppend", {"values": [12]}],
  ["ListBAppend", {"values": [13, 9999]}],
  ["ListsHandOverKind", {"kind": 16}]
], "after": [
  [1, [["DialogueKind", {"kind": 16}]]]
]})";
    const Lines sent = Run(script.c_str(), [](gamerun::GameRun& run, FrHandle page) {
        ASSERT_TRUE(FrFrameHasProc(page, VnUnlockSkillProc));
        const FrHandle list = FrFrameGetChild(page, VN_UNLOCK_LIST);
        // The counter starts at 0, so a list that does not answer counts as holding no copy.
        auto copies = [list](u32 skill) {
            u32 n = 0;
            FrFrameSend(list, GM_SKLISTCTL_MSG_COPIES, skill, reinterpret_cast<FrParam>(&n));
            return n;
        };
        ASSERT_TRUE(run.PumpUntil([&] { return copies(13) == 1; })) << run.Transcript();
        EXPECT_EQ(copies(12), 1u);
        FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, 13, 0);
        ASSERT_TRUE(FrFrameIsShown(FrFrameGetChild(page, VN_UNLOCK_BUTTON)));
        Press(page, VN_UNLOCK_BUTTON);
        // The unlock stays pending until the server's success arrives. The profession is chosen
        // only after that, which fixes the order of the two messages.
        ASSERT_TRUE(run.PumpUntil([&] { return FrFrameSend(page, VN_UNLOCK_GET_PENDING, 0, 0) == 0; }))
            << run.Transcript();
        // The first button stands for profession 1, so an offset of 2 is profession 3. Skill 13 is
        // then no longer in the list, which the next check relies on.
        Press(page, VN_UNLOCK_PROFESSION_FIRST + 2);
        EXPECT_EQ(copies(13), 0u);
    });
    // The skill goes into the low bits, 16 << 24 | 13, and the profession into the third byte, 16
    // << 24 | 3 << 16. The parentheses around the list keep the macro from splitting it at the
    // comma.
    EXPECT_EQ(sent, (Lines{"NpcServiceChoice code=" + std::to_string(16u << 24 | 13u),
                           "NpcServiceChoice code=" + std::to_string(16u << 24 | 3u << 16)}));
    GmSkListCtlSetNeighbours(nullptr);
    sklist::Remove();
    skhelp::Remove();
    skkit::Remove();
    VnRewardSetPointsSource(nullptr);
    VnUnlockSetOps(nullptr);
}

}  // namespace
}  // namespace vntradeloopbacktest
