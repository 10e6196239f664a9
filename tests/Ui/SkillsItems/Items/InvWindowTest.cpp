// The inventory window: opening, switching and closing bags by click, key
// and hovering drag, the pinned bag, the remembered bag and the stacked
// layout.
#include <gtest/gtest.h>

#include "Engine/Frame/FrNonclient.h"
#include "tests/Ui/SkillsItems/Items/InvKit.h"

namespace InvWindowTest {
namespace {

using namespace invkit;

TEST_F(Window, ClicksOpenSwitchAndCloseBags) {
    // Cleared before the window is made, so place 3 is empty from the start and the fourth step
    // can click it.
    B().bagIds[3] = 0;
    const FrHandle w = MakeWindow();
    EXPECT_EQ(InvWindowOpenBag(w), INV_WINDOW_NO_BAG);
    EXPECT_EQ(Told(), std::vector<std::string>{});
    // The rows run in order on one window, each starting from the bag the last one left open. The
    // preference holds the bag number plus one: opening bag 1 stores 2 and bag 4 stores 5. Closing
    // leaves it alone, so the third row still expects 3.
    const struct {
        u32 bag, open;
        std::vector<std::string> told;
        u32 pref;
    } steps[] = {
        {1, 1, {"7=0", "6=1"}, 2},
        {2, 2, {"7=0", "6=2"}, 3},
        {2, INV_WINDOW_NO_BAG, {"7=0"}, 3},
        {3, INV_WINDOW_NO_BAG, {"7=0"}, 3},  // no bag in that place
        {4, 4, {"6=4"}, 5},                  // bag 4 opens without the warning
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.bag);
        BarSays(w, INV_BARS_CLICK, s.bag);
        EXPECT_EQ(InvWindowOpenBag(w), s.open);
        EXPECT_EQ(Told(), s.told);
        EXPECT_EQ(W().prefs[INV_WINDOW_PREF_BAG], s.pref);
        // The open bag is the child whose id is its own number. Every other place must have no
        // child, and with no bag open that means all of them.
        const u32 open = InvWindowOpenBag(w);
        for (u32 b = 0; b < INV_BARS_PLACES; ++b)
            EXPECT_EQ(FrFrameGetChild(w, b) != 0, b == open) << b;
    }
    // A removed bag closes; another bag's removal leaves it.
    BarSays(w, INV_BARS_CLICK, 1);
    Say(0x100000E3, {kInventory, 2});
    EXPECT_EQ(InvWindowOpenBag(w), 1u);
    Say(0x100000E3, {kInventory, 1});
    EXPECT_EQ(InvWindowOpenBag(w), INV_WINDOW_NO_BAG);
    EXPECT_EQ(FrFrameGetChild(w, 1), 0u);
}

// The title names the agent whose equipment shows, when it has a name.
TEST_F(Window, TheTitleNamesTheAgentShown) {
    const FrHandle w = MakeWindow();
    // Pumps the text cache and the content pass until the title has had time to decode, then
    // returns it. The layer is ready only during the pumping, and a frame without a title gives
    // "(none)".
    const auto title = [&] {
        // Titles decode once their string files have loaded.
        m_layer.ready = true;
        for (int i = 0; i < 50; ++i) {
            TextCacheUpdate(32);
            FrContentTick(0);
        }
        m_layer.ready = false;
        Settle();
        const char16_t* t = FrFrameGetTitle(w);
        return t ? std::u16string(t) : std::u16string(u"(none)");
    };
    EXPECT_EQ(title(), u"Inventory");
    const struct {
        u32 agent;
        std::u16string title;
    } steps[] = {{12, u"Inventory - Mira Tosk"}, {77, u"Inventory"}, {12, u"Inventory - Mira Tosk"}, {0, u"Inventory"}};
    // Agent 77 and agent 0 both give the bare title. Agent 12 comes twice, so a name must also
    // return after it has been dropped.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.agent);
        FrFrameNotifyParent(FrFrameGetChild(w, INV_WINDOW_SELECTOR), 6, s.agent, 0);
        EXPECT_EQ(title(), s.title);
    }
}

TEST_F(Window, ThePinnedBagOverridesMemoryAndHovering) {
    // Stored as bag plus one, so 2 brings back bag 1.
    W().prefs[INV_WINDOW_PREF_BAG] = 2;
    const FrHandle free = MakeWindow();
    EXPECT_EQ(InvWindowOpenBag(free), 1u) << "the remembered bag";
    BarSays(free, INV_BARS_HOVER, 0);
    EXPECT_EQ(InvWindowOpenBag(free), 0u) << "a drag hovering a place switches";
    FrFrameDestroy(free);
    W().pinned = 1;
    const FrHandle pinned = MakeWindow();
    EXPECT_EQ(InvWindowOpenBag(pinned), 4u);
    BarSays(pinned, INV_BARS_HOVER, 0);
    EXPECT_EQ(InvWindowOpenBag(pinned), 4u);
    // While the pin holds, neither opening bag 2 nor toggling the open bag 4 has an effect.
    FrFrameSend(pinned, INV_WINDOW_MSG_OPEN, 2, 0);
    FrFrameSend(pinned, INV_WINDOW_MSG_TOGGLE, 4, 0);
    EXPECT_EQ(InvWindowOpenBag(pinned), 4u);
    W().pinned = 0;
    FrFrameSend(pinned, INV_WINDOW_MSG_TOGGLE, 4, 0);
    EXPECT_EQ(InvWindowOpenBag(pinned), INV_WINDOW_NO_BAG);
    // The pin message opens bag 4 by itself, even though the pinned setting is now 0.
    FrFrameSend(pinned, INV_WINDOW_MSG_PIN, 0, 0);
    EXPECT_EQ(InvWindowOpenBag(pinned), 4u);
}

TEST_F(Window, KeysOpenTheirBagsAndTheLayoutStacks) {
    const FrHandle w = MakeWindow();
    for (u32 k = 0; k < INV_WINDOW_ACTIONS; ++k) {
        SCOPED_TRACE(k);
        const FrKeyEvent e{INV_WINDOW_ACTION_FIRST + k, 0, 0};
        FrMsgSendTop(FrHandleToRecord(w), FR_MSG_KEY_DOWN, FrParam(&e), 0);
        EXPECT_EQ(InvWindowOpenBag(w), k);
        FrMsgSendTop(FrHandleToRecord(w), FR_MSG_KEY_DOWN, FrParam(&e), 0);
        EXPECT_EQ(InvWindowOpenBag(w), k) << "a key opens, never closes";
    }
    // Twenty empty slots, set before the click so that the bag is built with them and the height
    // below is fixed.
    B().bags[1] = std::vector<u32>(20, 0);
    BarSays(w, INV_BARS_CLICK, 1);
    Paint();
    const FrRect bag = RectOf(FrFrameGetChild(w, 1)), bar = RectOf(FrFrameGetChild(w, INV_WINDOW_BARS));
    // The top is the larger number, as y grows upward; that is also why the bag's top must not
    // exceed the bar's bottom.
    EXPECT_EQ(bag.top - bag.bottom, 206);
    EXPECT_LE(bag.top, bar.bottom) << "the bag sits under the bar";
    i32 answer = 0;
    FrDragMsg d{};
    d.parameter = 4;
    // The window replies through this address, so the local must live until the message returns.
    d.result = reinterpret_cast<intptr_t>(&answer);
    FrMsgSendTop(FrHandleToRecord(w), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
    EXPECT_EQ(answer, 5) << "storage gold is taken as a whole";
}

}  // namespace
}  // namespace InvWindowTest
