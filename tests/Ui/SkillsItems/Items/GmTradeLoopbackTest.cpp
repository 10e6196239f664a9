// The trade window over the real trade client and the loopback game server
// (tools/login/game_server.py --script): the partner asks, the player views,
// offers an item, submits and accepts, each request answered by the server,
// which then carries the exchange out; the server decodes what the client
// sent and the window closes with the exchange's sound.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/CliModule.h"
#include "Client/Item/ItCliMsg.h"
#include "Client/Item/TrdCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/SkillsItems/Items/GmTrade.h"
#include "tests/Client/GameRunKit.h"
#include "tests/Net/Login/PeerUtil.h"
#include "tests/Ui/SkillsItems/Items/TradeKit.h"

namespace GmTradeLoopbackTest {
namespace {

using namespace tradekit;

constexpr u32 kPartner = 32;
std::vector<u32>* s_sounds = nullptr;
u32 s_chat = 0;

class TradeLoopback : public TradeTest {
protected:
    void SetUp() override {
        TrdCliRegisterSlot();
        TradeTest::SetUp();
        static GmTradeOps ops = [] {
            GmTradeOps o = GmTradeDefaults();
            o.postText = [](u32, const TextWord*) { ++s_chat; };
            o.playSound = [](u32 file) {
                if (s_sounds)
                    s_sounds->push_back(file);
            };
            return o;
        }();
        GmTradeInstall(&ops);
        s_sounds = &sounds;
        s_chat = 0;
    }
    void TearDown() override {
        GmTradeInstall(nullptr);
        s_sounds = nullptr;
        TradeTest::TearDown();
        PropRegisterCreate(CLI_SLOT_TRADE, nullptr);
        PropRegisterDestroy(CLI_SLOT_TRADE, nullptr);
    }
    std::vector<u32> sounds;
};

TEST_F(TradeLoopback, AScriptedTradeReachesTheServerAndEndsTheWindow) {
    const auto dir = peer::FreshDir("tl_tradewindow_");
    std::ofstream(dir / "script.json") << R"({"send": [
 ["TradeAsked", {"partner": 32}]
], "after": [
 [2, [["TradeResult", {"result": 0}]]],
 [3, [["TradeResult", {"result": 0}], ["TradePartnerGold", {"gold": 40}]]],
 [4, [["TradeResult", {"result": 0}], ["TradeEnded", {}]]]
]})";
    gamerun::GameRun run(dir, {ItCliMsgRegister, TrdCliMsgRegister});
    run.Connect();
    ASSERT_TRUE(run.PumpUntil([] { return TrdCliGetContext()->flags & TRDCLI_OPEN; })) << run.Transcript();
    // What the game view does on the invitation.
    const GmTradeParam p{1, kPartner};
    const FrHandle w = Control(m_parent, GmTradeProc, 0, FrParam(&p), "trade", {200, 200, 800, 800});
    const auto child = [w](u32 id) { return FrFrameIsValid(w) ? FrFrameGetChild(w, id) : FrHandle(0); };
    const auto state = [w] {
        GmTradeInspect i{};
        return GmTradeGetInspect(w, &i) ? i : GmTradeInspect{};
    };
    FrFrameSend(w, GM_TRADE_MSG_VIEW, 0, 0);
    ASSERT_EQ(state().state, u32(GM_TRADE_COMPOSING));
    // The player offers the sword (the cart tells the window).
    Drop(child(GM_TRADE_CART_PLAYER), 0, 5, kSword);
    ASSERT_EQ(state().transaction, u32(GM_TRADE_TX_OFFER));
    ASSERT_TRUE(run.PumpUntil([&] { return state().transaction == 0; })) << run.Transcript();
    EXPECT_EQ(Slots(child(GM_TRADE_CART_PLAYER)), "10x1");
    FrFrameSend(child(GM_TRADE_BTN_MODIFY), CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_EQ(state().transaction, u32(GM_TRADE_TX_SUBMIT));
    ASSERT_TRUE(run.PumpUntil([&] {
        return state().state == GM_TRADE_SUBMITTED && (state().partnerFlags & 2) && state().transaction == 0;
    })) << run.Transcript();
    ASSERT_TRUE(FrFrameIsShown(child(GM_TRADE_BTN_ACCEPT)));
    FrFrameSend(child(GM_TRADE_BTN_ACCEPT), CTL_BTN_MSG_CLICK, 0, 0);
    ASSERT_TRUE(run.PumpUntil([&] { return !FrFrameIsValid(w); })) << run.Transcript();
    EXPECT_EQ(sounds, std::vector<u32>{GM_TRADE_SOUND_DONE});
    EXPECT_EQ(run.ReceivedAfterLeaving(),
              (std::vector<std::string>{"TradeAnswer partner=32", "TradeAddItem item=10 quantity=1",
                                        "TradeSubmit gold=0", "TradeAccept"}))
        << run.Transcript();
}

}  // namespace
}  // namespace GmTradeLoopbackTest
