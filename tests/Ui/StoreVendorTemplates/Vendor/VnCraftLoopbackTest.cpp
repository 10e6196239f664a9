// Crafting over the loopback game server (tools/login/game_server.py
// --script): the server names a crafter and offers two items; the offer opens
// the crafter page as the game view opens it; a craft goes out as 81 with
// the gold, the material stacks and the crafted item with its quantity, and
// the server's success (205) and failure (199) come back.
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
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCraft.h"
#include "Ui/StoreVendorTemplates/Vendor/VnElementCache.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "tests/Client/Char/ChCliRequestKit.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Net/Login/PeerUtil.h"

namespace vncraftloopbacktest {

namespace {

using Lines = std::vector<std::string>;

// 203 with kind 3: list A as the items; after the first request the
// success, after the second a failure with code 5.
constexpr const char* kScript = R"({"send": [
  ["Speaker", {"agent": 9}],
  ["ListAAppend", {"values": [100, 101]}],
  ["SpeakerListA", {"kind": 3, "value": 0}]
], "after": [
  [1, [["DialogueKind", {"kind": 3}]]],
  [2, [["DialogueValue", {"kind": 3, "value": 5}]]]
]})";

// Item 100 crafts from recipe 1 (100 gold; kind 0 x2, kind 5 x1); the bags
// hold kind 0 in stacks 11 (1) and 12 (3), kind 5 in stack 21 (2).
struct Held {
    u32 kind, units;
};
const std::map<u32, Held> kStacks = {{11, {0, 1}}, {12, {0, 3}}, {21, {5, 2}}};
std::vector<u32> s_sounds;

const VnItemOps kItems = {
    [](u32 item) { return item == 100 || item == 101 ? 1u : 0u; },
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
const VnMerchantOps kMerchant = {
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32 item) { return kStacks.count(item) ? kStacks.at(item).units : 1u; },
    [] { return 1000u; },
    ChCliTrade,
    [](u32 file) { s_sounds.push_back(file); },
};
const VnElementCacheOps kCache = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        for (const auto& [id, held] : kStacks)
            if (*count < capacity)
                ids[(*count)++] = id;
    },
    [](u32 item) { return kStacks.count(item) ? 11u : 0u; },
    [](u32 item) { return kStacks.count(item) ? kStacks.at(item).units : 1u; },
    [](u32 item) { return kStacks.count(item) ? kStacks.at(item).kind : VN_ELEMENT_NO_KIND; },
    [](u32 item) { return kStacks.count(item) ? 1u : 0u; },
};
const VnCraftOps kCraft = {
    [](u32 item) { return item == 100 ? 1u : 4u; },
    [](u32) { return 1u; },
    [] { return 0u; },
    [](u32 item) { return kStacks.count(item) ? kStacks.at(item).kind : VN_ELEMENT_NO_KIND; },
};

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

class VnCraftLoopback : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_sounds.clear();
        VnItemSetOps(&kItems);
        VnMerchantSetOps(&kMerchant);
        VnElementCacheSetOps(&kCache);
        VnCraftSetOps(&kCraft);
    }
    void TearDown() override {
        VnCraftSetOps(nullptr);
        VnElementCacheSetOps(nullptr);
        VnMerchantSetOps(nullptr);
        VnItemSetOps(nullptr);
        TextRegisterSlot();
        CtlTest::TearDown();
    }
};

TEST_F(VnCraftLoopback, ACraftGoesOutAs81AndItsAnswersComeBack) {
    const std::filesystem::path dir = peer::FreshDir("tl_vn_craft_");
    std::ofstream(dir / "script.json") << kScript;
    chclirequestkit::Scope s;
    ASSERT_NE(s.own, nullptr);
    s.Restore();
    // The character's context holds its own texts: the control kit's strings.
    static char16_t names[2][FILE_NAME_CHARS];
    TextSetFileLoader(ctltest::NoLoader, TEXT_STRINGS_PER_FILE);
    for (u32 row = 0; row < 2; ++row) {
        FileIdToName(ctltest::kFiles[row], names[row]);
        const char16_t* files[1] = {names[row]};
        TextSetLanguageFiles(row, 1, files);
    }
    TextSetLanguage(0);
    // The stacks are handed over whole; the crafted item is a single piece.
    chclirequestkit::W().quantities = {{11, 1}, {12, 3}, {21, 2}, {100, 1}, {101, 1}};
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
    // The dialogue handlers, as the program installs them.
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
    ASSERT_TRUE(run->PumpUntil([&] { return run->Transcript().find("sent 3 messages") != std::string::npos; }))
        << run->Transcript();
    const FrHandle page = CtlPageGetPage(FrFrameGetChild(s_window, VN_FRAME_PAGES), 0);
    ASSERT_TRUE(page);
    ASSERT_TRUE(FrFrameHasProc(page, VnCraftProc));
    const FrHandle detail = FrFrameGetChild(page, VN_CRAFT_DETAIL);
    u32 item = 0;
    FrFrameSend(detail, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&item), 0);
    ASSERT_EQ(item, 100u);
    const FrHandle craft = FrFrameGetChild(page, VN_CRAFT_BUTTON);
    ASSERT_TRUE(FrFrameIsShown(craft) && FrFrameIsEnabled(craft));
    const FrHandle edit = FrFrameGetChild(FrFrameGetChild(detail, VN_CRAFT_ENTRY_QUANTITY), VN_QUANTITY_EDIT);
    FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(u"2"), 0);
    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    FrFrameSend(craft, CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_TRUE(run->PumpUntil([] { return !s_sounds.empty(); })) << run->Transcript();
    EXPECT_EQ(s_sounds, std::vector<u32>{VN_CRAFT_SOUND});
    EXPECT_FALSE(FrFrameGetChild(page, VN_CRAFT_ERROR));
    FrFrameSend(craft, CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_TRUE(run->PumpUntil([&] { return FrFrameGetChild(page, VN_CRAFT_ERROR) != 0; })) << run->Transcript();
    EXPECT_EQ(FrFrameSend(page, VN_CRAFT_GET_PENDING, 0, 0), 0u);

    Lines trades;
    for (const std::string& line : run->ReceivedAfterLeaving())
        if (line.rfind("Trade", 0) == 0)
            trades.push_back(line);
    const std::string twice =
        "TradeFlagged kind=3 gold_given=200 items_given=[11,12,21] flags_given=[1,3,2] gold_received=0 "
        "items_received=[100] flags_received=[2]";
    EXPECT_EQ(trades, (Lines{twice, twice})) << run->Transcript();
    run.reset();
    ChCliMsgSetOps(nullptr);
    FrFrameDestroy(s_view);
    s_view = s_window = 0;
}

}  // namespace

}  // namespace vncraftloopbacktest
