// The account storage window in the running program on the demo map, opened
// the way the game server opens it, driven with the X tools against the
// loopback servers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/Program/display/GameWindowKit.h"

namespace ProgramStorageRunTest {

using namespace gamewindow;

// The character carries one gold piece and owns one storage pane (bag index
// 7); the map's server then opens the storage (agent kind event 0, without
// the material storage), and answers new balances by moving the coin.
constexpr const char* kScript = R"({"loaded": [
  ["InvCreate", {"inventory": 1, "secondary": 0}],
  ["InvBagCreate", {"inventory": 1, "bag_type": 4, "index": 7, "bag": 3, "slot_count": 20, "container": 0}],
  ["InvGoldAdd", {"inventory": 1, "delta": 1}],
  ["AgentKindEvent", {"agent": 1, "kind": 0, "flags": 0}]
], "answers": {"GoldBalances": [["InvGoldSub", {"inventory": 1, "amount": 1}],
                                ["InvStorageGoldAdd", {"inventory": 1, "delta": 1}]]}})";

// The window over the chat at the bottom left of the 1024 x 768 game
// window: its title ("Storage"), its Deposit and Withdraw buttons side by
// side under the gold, and a stretch of open ground right of the title.
const std::string kWindow = "260x320+10+440";
const std::string kTitle = "50x14+26+450", kGround = "50x14+300+450", kDeposit = "44x12+52+504",
                  kWithdraw = "90x12+160+504";
constexpr int kDepositX = 74, kDepositY = 510;

// Whether the crop holds light text.
bool Lit(const fs::path& picture, const std::string& crop) {
    const std::string out = display_tools::Run({"convert", picture.string() + "[" + crop + "]", "-colorspace",
                                                "gray", "-format", "%[fx:int(255*maxima)]", "info:"});
    return std::atoi(out.c_str()) > 200;
}

// The window comes with the map's messages and shows its title; Deposit with
// one gold piece carried moves it at once (no amount is asked) and tells the
// server the new balances (127); with nothing left to deposit after the
// server's answer the button goes and Withdraw comes in its own place.
TEST(ProgramStorageRun, TheStorageFromTheServer) {
    const fs::path dir = peer::FreshDir("tl_storagerun_");
    const fs::path script = dir / "script.json";
    std::ofstream(script) << kScript;
    bool opened = false, titled = false, deposited = false, hidden = false, withdraw = false;
    std::string game;
    const bool entered = WalkIntoTheMap(DemoMap(0, script), [&](const InMap& m) {
        opened = WaitFor(m.id, m.scratch, [](const fs::path& grab) { return Lit(grab, kDeposit); });
        Settle(m.id, m.scratch, kWindow);
        const fs::path shown = Grab(m.id, m.scratch / "storage.png");
        titled = Lit(shown, kTitle) && !Lit(shown, kGround);
        ClickAt(m.id, kDepositX, kDepositY);
        deposited = FileHas(m.transcript, "recv GoldBalances character_gold=0 storage_gold=1");
        hidden = deposited && WaitFor(m.id, m.scratch, [](const fs::path& grab) { return !Lit(grab, kDeposit); });
        withdraw = hidden && WaitFor(m.id, m.scratch, [](const fs::path& grab) { return Lit(grab, kWithdraw); });
        Grab(m.id, m.scratch / "deposited.png");
    }, &game);
    EXPECT_TRUE(entered) << game;
    EXPECT_TRUE(opened) << "no storage window\n" << game;
    EXPECT_TRUE(titled) << "no title\n" << game;
    EXPECT_TRUE(deposited) << game;
    EXPECT_TRUE(hidden) << "Deposit stayed with no gold carried\n" << game;
    EXPECT_TRUE(withdraw) << "no Withdraw beside the place of Deposit\n" << game;
    fs::remove_all(dir);
}

}  // namespace ProgramStorageRunTest
