// The observed-parties display over the control kit's frame system with a
// scripted team table and plain rosters: the column rule, the pointer that
// holds updates back, unchanged lists, rosters kept for parties that leave,
// and the display's corner.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Client/Char/ChCliObserver.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/PartyAgents/Party/PtObservedParties.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtObservedPartiesTest {

// The tests drive the observed-parties panel through broadcasts and read the result back from its
// child frames. A test makes a panel, sends a ranking of party keys, paints so that the layout
// runs, then compares the rosters' places or the list of keys held. The neighbour functions given
// to the panel capture nothing and answer from the global g, which SetUp sets anew, so a team
// counts as known only if its key is in g.teams. Painting has to come between a broadcast and a
// look at the geometry.
struct Fake {
    std::set<u32> teams;
    u32 published = 0;
} g;

// A roster of a fixed height: 60 units plus its key.
u32 PlainRoster(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_MEASURE) {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        // The height gives away which roster was measured: the frame id less the base is the party
        // key, so key 3 is 63 units high and key 1 is 61. The width is whatever was offered.
        if (m && m->wanted)
            *m->wanted = FrSize{m->offeredWidth, 60.0f + float(FrFrameGetId(msg->frame) - PT_PARTIES_ROSTER_BASE)};
        return 1;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

class PartiesTest : public ctltest::CtlTest {
protected:
    // The neighbour table is static because its address is handed over and has to outlive this
    // call. Its functions read g when called, so resetting g is enough to give a test fresh teams
    // and a zero count.
    void SetUp() override {
        CtlTest::SetUp();
        g = Fake{{1, 2, 3, 4}, 0};
        static const PtPartiesNeighbours n{[](u32 key) { return u32(g.teams.count(key)); },
                                           [] { ++g.published; }, PlainRoster};
        PtPartiesSetNeighbours(&n);
        parent = Parent();
    }
    void TearDown() override {
        // The frames go first, while the neighbour table is still set; only then is the table
        // withdrawn.
        FrFrameDestroy(parent);
        PtPartiesSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Panel(float width) {
        const FrHandle p = FrFrameCreate(parent, 0x300, 0, PtPartiesPanelProc, 0, nullptr);
        FrFrameSetRect(p, {0, 0}, {width, 300});
        Paint();
        return p;
    }
    // The ranking points into the local vector, so the keys are good only until the broadcast
    // returns.
    static void Parties(std::vector<u32> keys) {
        const ObserverRanking r{u32(keys.size()), keys.data()};
        FrMsgBroadcast(CH_OBSERVER_EVENT, FrParam(&r), 0);
    }
    // Stands in for the mouse: the hover change names the frame now under the pointer, with no
    // real pointer movement.
    static void Hover(FrHandle f) {
        const FrHoverChange c{f, 0};
        FrMsgBroadcastInternal(FR_MSG_HOVER_CHANGED, FrParam(&c), 0);
    }
    static FrHandle Roster(FrHandle panel, u32 key) { return FrFrameGetChild(panel, key + PT_PARTIES_ROSTER_BASE); }
    // The shown rosters' keys with their x and width, left to right.
    static std::vector<std::string> Columns(FrHandle panel) {
        std::vector<std::pair<float, std::string>> out;
        // Keys 0 to 7 are probed, so a roster with a higher key would not turn up in the result.
        for (u32 key = 0; key < 8; ++key) {
            const FrHandle r = Roster(panel, key);
            if (!r || !FrFrameIsShown(r))
                continue;
            FrPoint at{};
            FrSize size{};
            FrFrameGetGeometry(r, &at, &size, nullptr, nullptr);
            out.push_back({at.x, std::to_string(key) + "@" + std::to_string(int(at.x)) + "/" +
                                     std::to_string(int(size.width))});
        }
        // Pairs sort by x first, so the strings come out in screen order and not in key order. The
        // numbers in them are cut to whole units.
        std::sort(out.begin(), out.end());
        std::vector<std::string> s;
        for (auto& [x, text] : out)
            s.push_back(text);
        return s;
    }

    FrHandle parent = 0;
};

TEST_F(PartiesTest, ColumnsFollowTheWidth) {
    // The pair 440 and 441 pins the edge at which a third column fits. The count also stays within
    // the number of keys, as one key at 500 shows, and a zero or negative width gives no columns.
    const struct {
        u32 keys;
        float width;
        u32 columns;
    } cases[] = {{3, 500, 3}, {3, 400, 2}, {3, 440, 2}, {3, 441, 3}, {1, 500, 1},
                 {5, 220, 1}, {0, 500, 0}, {3, 0, 0},   {3, -5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PtPartiesColumns(c.keys, c.width), c.columns) << c.keys << " " << c.width;

    const FrHandle wide = Panel(500);
    // Making the panel publishes once, before a list has arrived.
    EXPECT_EQ(g.published, 1u);
    EXPECT_FALSE(FrFrameIsShown(wide)) << "nothing to show yet";
    Parties({3, 1, 2});
    Paint();
    EXPECT_TRUE(FrFrameIsShown(wide));
    // The columns are 500 / 3 = 166.67 wide and step by that width plus 4, so they start at 0,
    // 170.67 and 341.33, shown cut to whole units. They stand in the order of the ranking, not of
    // the keys.
    EXPECT_EQ(Columns(wide), (std::vector<std::string>{"3@0/166", "1@170/166", "2@341/166"}));
    FrSize measured{};
    FrFrameMeasure(&measured, wide, FrSize{500, 0});
    EXPECT_FLOAT_EQ(measured.width, 500);
    // The tallest roster sets the height: key 3 asks for 60 + 3, above the 61 and 62 of the
    // others.
    EXPECT_FLOAT_EQ(measured.height, 63);
    FrFrameDestroy(wide);

    const FrHandle narrow = Panel(400);
    Parties({3, 1, 2});
    Paint();
    EXPECT_EQ(Columns(narrow), (std::vector<std::string>{"3@0/200", "1@204/200"}));
    EXPECT_EQ(Roster(narrow, 2), FrHandle(0)) << "no roster is made for a column not shown";

    // At width 0 there are no columns to divide among.
    FrFrameSetRect(narrow, {0, 0}, {0, 300});
    Paint();
    u32 keys[4];
    // The list held is separate from the columns drawn: all three keys remain, though only two had
    // a column at width 400 and none has one now.
    EXPECT_EQ(PtPartiesShown(narrow, keys, 4), 3u);
}

TEST_F(PartiesTest, UpdatesWaitWhileThePointerIsOverThePanel) {
    const FrHandle panel = Panel(500);
    Parties({1});
    Paint();
    // The pointer is put on a roster, a child of the panel, and that already counts as being over
    // the panel.
    Hover(Roster(panel, 1));
    Parties({1, 2});
    u32 keys[8];
    EXPECT_EQ(PtPartiesShown(panel, keys, 8), 1u) << "dropped while over the panel";
    Hover(parent);
    // The list has to be sent again, because the earlier one was dropped and not put aside for
    // later.
    Parties({1, 2});
    ASSERT_EQ(PtPartiesShown(panel, keys, 8), 2u);
    EXPECT_EQ(keys[1], 2u);
}

TEST_F(PartiesTest, UnchangedListsRelayNothingAndUnknownKeysAreSkipped) {
    const FrHandle panel = Panel(500);
    Parties({1, 9, 2});  // 9 is no team
    Paint();
    u32 keys[8];
    ASSERT_EQ(PtPartiesShown(panel, keys, 8), 2u);
    EXPECT_EQ(Roster(panel, 9), FrHandle(0));
    // A roster hidden behind the panel's back stays so when nothing changed.
    FrFrameShow(Roster(panel, 2), 0);
    // With 9 skipped this comes down to 1, 2, the list already held, so the hidden roster is not
    // shown again.
    Parties({1, 2, 9});
    EXPECT_FALSE(FrFrameIsShown(Roster(panel, 2)));
    // The same two parties in another order do count as a change, and the relay shows both
    // rosters.
    Parties({2, 1});
    EXPECT_TRUE(FrFrameIsShown(Roster(panel, 2)));

    // A count without its keys is refused; nothing changes.
    const ObserverRanking broken{3, nullptr};
    FrMsgBroadcast(CH_OBSERVER_EVENT, FrParam(&broken), 0);
    FrMsgBroadcast(CH_OBSERVER_EVENT, 0, 0);
    EXPECT_EQ(PtPartiesShown(panel, keys, 8), 2u);
}

TEST_F(PartiesTest, APartyThatLeavesKeepsItsRosterHidden) {
    const FrHandle panel = Panel(700);
    Parties({1, 2, 3});
    Paint();
    const FrHandle second = Roster(panel, 2);
    ASSERT_TRUE(second);
    Parties({1, 3});
    Paint();
    EXPECT_TRUE(FrFrameIsValid(second));
    EXPECT_FALSE(FrFrameIsShown(second));
    // Two columns share the 700 units, 350 each, and the second starts 4 units past the first.
    EXPECT_EQ(Columns(panel), (std::vector<std::string>{"1@0/350", "3@354/350"}));
    Parties({2, 1, 3});
    Paint();
    EXPECT_EQ(Roster(panel, 2), second) << "the same roster returns";
    EXPECT_TRUE(FrFrameIsShown(second));
    // Party 2 now leads the ranking, so its old roster moves to the front, at 700 / 3 = 233.33
    // wide.
    EXPECT_EQ(Columns(panel).front(), "2@0/233");
    // An empty list hides them all.
    Parties({});
    Paint();
    EXPECT_TRUE(Columns(panel).empty());
}

TEST_F(PartiesTest, DisplaySitsInTheCornerNearestItsPlace) {
    const FrHandle hud = FrFrameCreate(parent, 0, 87, PtObservedPartiesHudProc, 0, nullptr);
    FrFrameSetRect(hud, {100, 100}, {600, 400});
    Paint();
    EXPECT_EQ(FrFrameGetChild(hud, PT_PARTIES_PANEL), FrHandle(0)) << "made once observing begins";
    FrMsgBroadcast(PT_PARTIES_SHOW, 0, 0);
    const FrHandle panel = FrFrameGetChild(hud, PT_PARTIES_PANEL);
    ASSERT_TRUE(panel);
    // A second show broadcast must find the panel already made and keep it.
    FrMsgBroadcast(PT_PARTIES_SHOW, 0, 0);
    EXPECT_EQ(FrFrameGetChild(hud, PT_PARTIES_PANEL), panel);
    Parties({1});
    Paint();
    const auto at = [&] {
        FrPoint p{};
        FrSize s{};
        FrFrameGetGeometry(panel, &p, &s, nullptr, nullptr);
        return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + " " + std::to_string(int(s.width)) + "x" +
               std::to_string(int(s.height));
    };
    // Left of and below the screen's centre: the bottom-left corner. The
    // background panel adds its margins to the column's 280 x 61.
    EXPECT_EQ(at(), "0,0 292x69");
    FrFrameSetRect(hud, {900, 700}, {600, 400});
    Paint();
    // Now the far corner is nearest. Within the 600 x 400 display that puts the 292 x 69 panel at
    // 600 - 292 = 308 and 400 - 69 = 331.
    EXPECT_EQ(at(), "308,331 292x69");
}

}  // namespace PtObservedPartiesTest
