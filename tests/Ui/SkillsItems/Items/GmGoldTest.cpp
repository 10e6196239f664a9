// The gold display and the gold edit over the item client's real money
// values (an inventory of a context of its own), on the recording back end:
// what the display shows for amounts, styles and money broadcasts, its row
// at both alignments, the coins' drags and cursors; the edit's value rules
// against a Python oracle written from their description; the transfer
// limits.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrRecord.h"
#include "Platform/PlatExec.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/GmGoldSplit.h"
#include "Ui/SkillsItems/Items/GmItemSplit.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "tests/TestOracle.h"
#include "tests/Ui/SkillsItems/Items/ItemsKit.h"

namespace GmGoldTest {
namespace {

using namespace itemskit;
using Gold = ItemsTest;

// ---------------------------------------------------------------- display

TEST_F(Gold, DisplayShowsAmountsByStyle) {
    // A platinum is 1000 gold: 1234567 splits into 1234 and 567, with a dot grouping the
    // thousands. The platinum part is left out below 1000 unless the style forces it, as with 5.
    // Plain mode never splits, and the last row shows that it also overrides the forced platinum.
    const struct {
        u32 style;
        u32 amount;
        std::string shown;
    } cases[] = {
        {0, 999, "999 (G)"},
        {0, 1000, "1 (P) 0 (G)"},
        {0, 1234567, "1.234 (P) 567 (G)"},
        {GM_GOLD_PLATINUM_ALWAYS, 5, "0 (P) 5 (G)"},
        {GM_GOLD_PLAIN, 123456, "123.456 (G) Gold"},
        {GM_GOLD_PLAIN | GM_GOLD_PLATINUM_ALWAYS, 7, "7 (G) Gold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        const FrHandle d = Display(c.style);
        // Checked before any amount is sent: the label belongs to plain mode itself, while numbers
        // and coins wait for the first amount.
        EXPECT_EQ(Shown(d), c.style & GM_GOLD_PLAIN ? "Gold" : "") << "nothing before an amount";
        FrFrameSend(d, GM_GOLD_MSG_SET_AMOUNT, c.amount, 0);
        EXPECT_EQ(Shown(d), c.shown);
        // Each coin shows its own cell of the coin sheet.
        EXPECT_EQ(Looks(FrFrameGetChild(d, GM_GOLD_COIN_GOLD), 5, 64, 32), V({"122674@1"}));
        // For 999 and in plain mode the platinum coin is hidden, so its picture is checked only
        // where it shows.
        if (Visible(FrFrameGetChild(d, GM_GOLD_COIN_PLATINUM))) {
            EXPECT_EQ(Looks(FrFrameGetChild(d, GM_GOLD_COIN_PLATINUM), 5, 64, 32), V({"122674@0"}));
        }
        FrFrameDestroy(d);
    }
}

TEST_F(Gold, PricesTurnRedWhenTheMoneyFallsShort) {
    // Every case is one gold short of the price of 1500. The first counts carried gold only, so
    // the 5000 stored do not help. The other two add both sums, 1000 + 499 = 1499, and differ in
    // which of the two broadcasts supplies the missing piece.
    const struct {
        u32 style;
        u32 carried, stored;
        bool storageSays;  // the broadcast that makes the price payable
    } cases[] = {
        {GM_GOLD_PRICE, 1499, 5000, false},
        {GM_GOLD_PRICE_TOTAL, 1000, 499, true},
        {GM_GOLD_PRICE_TOTAL, 1000, 499, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        // The money is in place before the display exists, so its first colour must come from the
        // inventory and not from a broadcast.
        Money(c.carried, c.stored);
        const FrHandle d = Display(c.style);
        EXPECT_EQ(Shown(d), "") << "a price waits for its amount";
        FrFrameSend(d, GM_GOLD_MSG_SET_AMOUNT, 1500, 0);
        EXPECT_EQ(Shown(d), "1 (P) 500 (G)");
        for (u32 id : {GM_GOLD_TEXT_PLATINUM, GM_GOLD_TEXT_GOLD})
            EXPECT_EQ(Colour(d, id), GM_GOLD_COLOUR_SHORT);
        // One more gold reaches exactly 1500, which shows that a price equal to the money counts
        // as payable.
        if (c.storageSays)
            SayStorage(c.stored + 1);
        else
            SayGold(c.carried + 1);
        EXPECT_EQ(Shown(d), "1 (P) 500 (G)") << "a price does not follow the money";
        for (u32 id : {GM_GOLD_TEXT_PLATINUM, GM_GOLD_TEXT_GOLD})
            EXPECT_EQ(Colour(d, id), GM_GOLD_COLOUR_NORMAL);
        // Taking the carried gold away leaves at most 500 that counts, so the price must turn back
        // to the short colour as well.
        SayGold(0);
        EXPECT_EQ(Colour(d, GM_GOLD_TEXT_GOLD), GM_GOLD_COLOUR_SHORT);
        FrFrameDestroy(d);
    }
    // Unpriced displays keep the normal colour whatever the money.
    Money(0, 0);
    const FrHandle d = Display(0);
    FrFrameSend(d, GM_GOLD_MSG_SET_AMOUNT, 1500, 0);
    EXPECT_EQ(Colour(d, GM_GOLD_TEXT_GOLD), GM_GOLD_COLOUR_NORMAL);
}

TEST_F(Gold, FollowingDisplaysShowTheirOwnMoneyOnly) {
    // The two sums differ, so a display that read the wrong one would show it at once. No amount
    // is sent: following displays fill themselves in when they are created.
    Money(2500, 40000);
    const FrHandle carried = Display(GM_GOLD_FOLLOW_CHARACTER | GM_GOLD_LEFT);
    const FrHandle stored = Display(GM_GOLD_FOLLOW_STORAGE | GM_GOLD_PLATINUM_ALWAYS);
    EXPECT_EQ(Shown(carried), "2 (P) 500 (G)");
    EXPECT_EQ(Shown(stored), "40 (P) 0 (G)");
    // Falling from 2500 to 700 also has to remove the platinum part, not just change its number.
    SayGold(700);
    EXPECT_EQ(Shown(carried), "700 (G)");
    EXPECT_EQ(Shown(stored), "40 (P) 0 (G)");
    SayStorage(999999);
    EXPECT_EQ(Shown(carried), "700 (G)");
    EXPECT_EQ(Shown(stored), "999 (P) 999 (G)");
    // A broadcast without its record changes nothing.
    FrMsgBroadcast(ITCLI_EVENT_GOLD, 0, 0);
    // The null record must leave the last shown amount alone rather than reset it to 0.
    EXPECT_EQ(Shown(carried), "700 (G)");
}

TEST_F(Gold, RowsAreBuiltFromEitherEdgeAtIconHeight) {
    // Amount 1234: "1" is 10 units wide, "234" 30 (ten a character).
    struct Row {
        FrRect platText, platCoin, goldText, goldCoin;
    };
    // Coins are as high as the display but at most 32, each directly behind its number, with 4
    // units between the two parts. At height 20 the row is 10 + 20 + 4 + 30 + 20 = 84 wide, so
    // aligned to the right of 300 it starts at 216. At height 40 it is 10 + 32 + 4 + 30 + 32 = 108
    // wide and starts at 192. The texts sit one unit lower than the coins.
    const struct {
        u32 style;
        float height;
        Row row;
    } cases[] = {
        {GM_GOLD_LEFT, 20, {{0, -1, 10, 19}, {10, 0, 30, 20}, {34, -1, 64, 19}, {64, 0, 84, 20}}},
        {GM_GOLD_LEFT, 40, {{0, -1, 10, 31}, {10, 0, 42, 32}, {46, -1, 76, 31}, {76, 0, 108, 32}}},
        {0, 20, {{216, -1, 226, 19}, {226, 0, 246, 20}, {250, -1, 280, 19}, {280, 0, 300, 20}}},
        {0, 40, {{192, -1, 202, 31}, {202, 0, 234, 32}, {238, -1, 268, 31}, {268, 0, 300, 32}}},
    };
    auto same = [](FrRect a, FrRect b) {
        return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
    };
    auto show = [](FrRect r) {
        std::ostringstream s;
        s << r.left << "," << r.bottom << "," << r.right << "," << r.top;
        return s.str();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " at " + std::to_string(c.height));
        // The display stands at 100, 100 while the expected rectangles start at 0, because
        // children are placed relative to the display.
        const FrHandle d = Display(c.style, {100, 100, 400, 100 + c.height});
        FrFrameSend(d, GM_GOLD_MSG_SET_AMOUNT, 1234, 0);
        // The new amount changes the widths, so the row has to be laid out again before its
        // rectangles are read.
        Settle();
        const FrRect want[] = {c.row.platText, c.row.platCoin, c.row.goldText, c.row.goldCoin};
        const u32 ids[] = {GM_GOLD_TEXT_PLATINUM, GM_GOLD_COIN_PLATINUM, GM_GOLD_TEXT_GOLD, GM_GOLD_COIN_GOLD};
        for (u32 i = 0; i < 4; ++i) {
            const FrRect got = RectOf(FrFrameGetChild(d, ids[i]));
            EXPECT_TRUE(same(got, want[i])) << "child " << ids[i] << ": " << show(got);
        }
        FrSize wanted{};
        FrFrameMeasure(&wanted, d, FrSize{300, c.height});
        // The coin's edge, 20 or 32 for the two heights.
        const float e = std::min(c.height, 32.0f);
        EXPECT_EQ(wanted.width, 10 + e + 4 + 30 + e);
        // The wanted height never falls below the 10 units of the text, even if the coins were
        // smaller.
        EXPECT_EQ(wanted.height, std::max(e, 10.0f));
        // Below 1000 the platinum part leaves the row and the measure.
        FrFrameSend(d, GM_GOLD_MSG_SET_AMOUNT, 234, 0);
        Settle();
        const FrRect gold = RectOf(FrFrameGetChild(d, GM_GOLD_COIN_GOLD));
        // With only "234" left, the coin starts at 30 from the left edge. From the right it ends
        // at 300, so it starts at 280 or 268.
        EXPECT_EQ(gold.left, c.style & GM_GOLD_LEFT ? 30 : 300 - e);
        FrFrameMeasure(&wanted, d, FrSize{300, c.height});
        // The gap goes along with the platinum part: 30 + 20 = 50 or 30 + 32 = 62, with no 4 left
        // over.
        EXPECT_EQ(wanted.width, 30 + e);
        FrFrameDestroy(d);
    }
}

TEST_F(Gold, PlainModeMeasuresTheLabelToo) {
    // Seven characters make 70 units, the coin at height 20 another 20 and the label's four
    // characters 40. Nothing separates them, so the label starts at 70 + 20 = 90.
    const FrHandle d = Display(GM_GOLD_PLAIN | GM_GOLD_LEFT, {0, 0, 300, 20});
    FrFrameSend(d, GM_GOLD_MSG_SET_AMOUNT, 123456, 0);
    Settle();
    FrSize wanted{};
    FrFrameMeasure(&wanted, d, FrSize{300, 20});
    // "123.456" and "Gold" at ten units a character.
    EXPECT_EQ(wanted.width, 70 + 20 + 40);
    const FrRect label = RectOf(FrFrameGetChild(d, GM_GOLD_TEXT_LABEL));
    EXPECT_EQ(label.left, 90);
    EXPECT_EQ(label.bottom, 0) << "the label sits with the coins";
}

TEST_F(Gold, TwoPriceModesAreAProgrammingError) {
    // The death test runs its statement in a process of its own, so the failed assertion cannot
    // spoil the frames of this one. The text must match the message the assertion prints.
    EXPECT_DEATH(Control(m_parent, GmGoldProc, GM_GOLD_PRICE | GM_GOLD_PRICE_TOTAL, 0, "gold"), "two price modes");
}

// ---------------------------------------------------------------- coins

class GoldCoins : public Gold {
protected:
    // The cursor tests read the recorder's log, so the recorder is told that it has a hardware
    // cursor. This comes after the base set-up, which prepares the fixture.
    void SetUp() override {
        Gold::SetUp();
        Rec().hardwareCursor = true;
    }
    // Renders the cursor and returns the last log line that starts with "cursor", since several
    // may have gathered. The result is empty if there is none.
    std::string Cursor() {
        FrCursorRender();
        std::string last;
        for (const std::string& l : TakeRecLog())
            if (l.rfind("cursor", 0) == 0)
                last = l;
        return last;
    }
    // Builds the log line expected for a cursor file: the file's name, made from its id, and then
    // the hot spot as "x,y".
    static std::string File(u32 id, const char* hot) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(id, name);
        return "cursor " + OsWideToUtf8(name) + " " + hot;
    }
    // A drop target over the right half of the screen that accepts every
    // drag and notes its kind and payload.
    FrHandle Target() {
        // Messages other than drop progress return no value, which leaves them to the usual
        // handling. For this message the result field holds the address of the answer, while the
        // drag-ended record carries the answer itself. The 5 written here is what the source must
        // report at the end.
        OnMessage(1, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id != FR_MSG_DROP_PROGRESS)
                return std::nullopt;
            const auto* d = reinterpret_cast<const FrDragMsg*>(w);
            kinds.push_back(d->parameter);
            payloads.push_back(d->payload);
            *reinterpret_cast<i32*>(d->result) = 5;
            return 0;
        });
        const FrHandle t = Make(m_parent, 1);
        FrFrameSetRect(t, {800, 0}, {800, 1200});
        // Opts the frame in to drop messages, without which the handler above would have nothing
        // to record.
        FrFrameSetMouseMask(t, FR_MOUSE_DROP, 0);
        return t;
    }
    // One entry for each progress message, so a single drag can add several. The tests look at the
    // last one.
    std::vector<u32> kinds;
    std::vector<const void*> payloads;
};

TEST_F(GoldCoins, DragsCarryTheKindOfTheirMoneyAndEndAtTheDisplaysParent) {
    Target();
    // A drag needs a followed sum that is not empty. Following both sums drags the character's
    // gold, and the no-drag style or following nothing forbids it, even though the display shows
    // 50 in every case.
    const struct {
        u32 style;
        u32 carried, stored;
        bool drags;
        u32 kind;
    } cases[] = {
        {GM_GOLD_FOLLOW_CHARACTER, 50, 0, true, GM_GOLD_DRAG_CHARACTER},
        {GM_GOLD_FOLLOW_STORAGE, 0, 50, true, GM_GOLD_DRAG_STORAGE},
        {GM_GOLD_FOLLOW_CHARACTER | GM_GOLD_FOLLOW_STORAGE, 50, 0, true, GM_GOLD_DRAG_CHARACTER},
        {GM_GOLD_FOLLOW_CHARACTER, 0, 50, false, 0},
        {GM_GOLD_FOLLOW_STORAGE, 50, 0, false, 0},
        {GM_GOLD_FOLLOW_CHARACTER | GM_GOLD_NO_DRAG, 50, 50, false, 0},
        {0, 50, 50, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Money(c.carried, c.stored);
        const FrHandle d = Display(c.style | GM_GOLD_LEFT, {100, 100, 400, 132});
        // Set by hand because a display whose followed sum is 0 would show "0", and the coin would
        // lie elsewhere. With "50" everywhere, the same mouse positions hit the coin in every
        // case.
        FrFrameSend(d, GM_GOLD_MSG_SET_AMOUNT, 50, 0);
        Settle();
        kinds.clear();
        payloads.clear();
        std::vector<intptr_t> ended;
        // Holds references to locals of this round, so it must be removed before they go out of
        // scope. The reset at the end of the loop does that.
        onNotify = [&](const FrNotifyRecord* n) {
            if (n->sender == d && n->code == GM_GOLD_DRAG_ENDED)
                ended.push_back(reinterpret_cast<const FrDragMsg*>(n->first)->result);
        };
        // The gold coin lies at 20..52 after "50".
        Move(130, 110);
        // The display starts at 100, 100, so this is the point 30, 10 inside it, well within the
        // gold coin.
        Down(0, 130, 110);
        EXPECT_EQ(FrGetDragSource() != 0, c.drags);
        EXPECT_EQ(FrGetDragImage() != 0, c.drags);
        // Inside the target, which begins at 800 and is 800 wide.
        Move(900, 500, 1);
        Up(0, 900, 500);
        EXPECT_FALSE(FrGetDragImage());
        if (c.drags) {
            ASSERT_FALSE(kinds.empty());
            EXPECT_EQ(kinds.back(), c.kind);
            EXPECT_EQ(payloads.back(), nullptr);
            // Exactly one end is reported, and it carries the answer the target gave.
            EXPECT_EQ(ended, std::vector<intptr_t>{5});
        } else {
            EXPECT_TRUE(kinds.empty());
            EXPECT_TRUE(ended.empty());
        }
        onNotify = nullptr;
        FrFrameDestroy(d);
    }
}

TEST_F(GoldCoins, CursorsFollowTheMoneyAndTheDragsAnswer) {
    Money(0, 0);
    const FrHandle d = Display(GM_GOLD_FOLLOW_CHARACTER | GM_GOLD_LEFT, {100, 100, 400, 132});
    Settle();
    // A bare spot away from the display, to learn what the ordinary cursor looks like in the log.
    Move(700, 700);
    const std::string arrow = Cursor();
    Move(115, 110);  // the gold coin after "0"
    EXPECT_EQ(Cursor(), arrow) << "nothing to drag";
    SayGold(20);
    Settle();
    // The longer text "20" has moved the coin from 10..42 to 20..52, so the mouse moves with it,
    // to 30 inside the display.
    Move(130, 110);
    EXPECT_EQ(Cursor(), File(134684, "7,14"));
    const FrHandle coin = FrFrameGetChild(d, GM_GOLD_COIN_GOLD);
    // Only the answer 0 changes the picture; 5 and 1 share one. The refusal stands between two
    // acceptances so that the change is seen in both directions.
    const struct {
        intptr_t answer;
        std::string want;
    } feedback[] = {{5, File(9075, "0,0")}, {0, File(89820, "0,0")}, {1, File(9075, "0,0")}};
    for (const auto& f : feedback) {
        SCOPED_TRACE(f.answer);
        FrDragMsg m{};
        m.result = f.answer;
        // Sent straight to the coin, so the answer can be chosen freely without a real drop
        // target.
        FrMsgSendTop(FrHandleToRecord(coin), FR_MSG_DRAG_PROGRESS, FrParam(&m), 0);
        EXPECT_EQ(Cursor(), f.want);
    }
    // Losing the last gold must bring back the ordinary cursor although the mouse has not moved.
    SayGold(0);
    EXPECT_EQ(Cursor(), arrow);
}

TEST_F(GoldCoins, ASecondDragModelIsAProgrammingError) {
    Money(50, 0);
    const FrHandle d = Display(GM_GOLD_FOLLOW_CHARACTER | GM_GOLD_LEFT, {100, 100, 400, 132});
    const FrHandle coin = FrFrameGetChild(d, GM_GOLD_COIN_GOLD);
    FrMouseMsg m{};
    m.x = 4;
    m.y = 4;
    // Two presses with no drag end between them: the first creates the drag, the second finds it
    // still there. Both are inside the death statement, so no drag is left open in the test's own
    // process.
    EXPECT_DEATH(
        {
            FrMsgSendTop(FrHandleToRecord(coin), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
            FrMsgSendTop(FrHandleToRecord(coin), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
        },
        "drag model");
}

// ---------------------------------------------------------------- edit

class GoldEdit : public Gold {
protected:
    // The listener is installed after the edit is created, so it records only what later
    // operations cause. Each notification becomes "code=value", joined by commas; the
    // below-minimum one stands without a value.
    FrHandle Edit(u32 style) {
        const FrHandle e = Control(m_parent, GmGoldEditProc, style, 0, "edit");
        onNotify = [this, e](const FrNotifyRecord* n) {
            if (n->sender != e)
                return;
            told += told.empty() ? "" : ",";
            told += std::to_string(n->code);
            if (n->code != GM_GOLDEDIT_BELOW_MIN)
                told += "=" + std::to_string(n->first);
        };
        return e;
    }
    // Selecting the whole text first lets the first digit replace it. The digits are sent one at a
    // time because the edit accepts or refuses each alone.
    static void Type(FrHandle e, u32 box, const std::string& digits) {
        const FrHandle b = FrFrameGetChild(e, box);
        CtlEditSetSelection(b, CtlEditGetLength(b), 0);
        for (char c : digits) {
            FrKeyEvent k{u32(c), 0, 0};
            FrMsgSendTop(FrHandleToRecord(b), FR_MSG_CHARACTER, FrParam(&k), 0);
        }
    }
    // Speaks for the spin child by sending its notification to the edit. A line back counts as up,
    // a line forward as down.
    static void Spin(FrHandle e, u32 spin, bool up) {
        FrFrameNotifyParent(FrFrameGetChild(e, spin), up ? CTL_SCROLL_LINE_BACK : CTL_SCROLL_LINE_FORWARD, 0, 0);
    }
    static std::string Box(FrHandle e, u32 box) {
        char16_t text[32] = {};
        CtlEditGetText(FrFrameGetChild(e, box), 32, text);
        std::string out;
        for (const char16_t* p = text; *p; ++p)
            out += char(*p);
        return out;
    }
    // One line per operation: value, maximum, platinum box, gold box and the notifications, or "-"
    // for none, as in "2000 2500 2 0 -". The notifications are cleared so that the next line holds
    // only its own. The layout must match the oracle's output exactly.
    std::string State(FrHandle e) {
        std::string out = std::to_string(GmGoldEditGetValue(e)) + " " + std::to_string(GmGoldEditGetMax(e)) + " " +
                          Box(e, GM_GOLDEDIT_BOX_PLATINUM) + " " + Box(e, GM_GOLDEDIT_BOX_GOLD) + " " +
                          (told.empty() ? "-" : told);
        told.clear();
        return out;
    }
    // Runs the operations (the oracle's language) on a new edit.
    std::vector<std::string> Run(u32 style, const std::vector<std::string>& ops) {
        // Empties the money first, so an edit that follows the character starts with a maximum of
        // 0 whatever ran before.
        Money(0, 0);
        const FrHandle e = Edit(style);
        told.clear();
        std::vector<std::string> out;
        for (const std::string& op : ops) {
            std::istringstream in(op);
            std::string k, a;
            in >> k >> a;
            // The second word is either a box letter or a number. Anything but "P" selects the
            // gold box, which does no harm for operations that use no box.
            const u32 box = a == "P" ? GM_GOLDEDIT_BOX_PLATINUM : GM_GOLDEDIT_BOX_GOLD;
            const u32 spin = a == "P" ? GM_GOLDEDIT_SPIN_PLATINUM : GM_GOLDEDIT_SPIN_GOLD;
            if (k == "max")
                FrFrameSend(e, GM_GOLDEDIT_MSG_SET_MAX, std::stoul(a), 0);
            else if (k == "min")
                FrFrameSend(e, GM_GOLDEDIT_MSG_SET_MIN, std::stoul(a), 0);
            else if (k == "set")
                FrFrameSend(e, GM_GOLDEDIT_MSG_SET_VALUE, std::stoul(a), 0);
            else if (k == "tomax")
                FrFrameSend(e, GM_GOLDEDIT_MSG_SET_TO_MAX, 0, 0);
            else if (k == "type") {
                std::string digits;
                in >> digits;
                // For "type P 12" the letter was read above and the digits are the third word.
                Type(e, box, digits);
            } else if (k == "up" || k == "down")
                Spin(e, spin, k == "up");
            else if (k == "gold")
                SayGold(u32(std::stoul(a)));
            out.push_back(State(e));
        }
        FrFrameDestroy(e);
        // The listener belongs to the edit just destroyed, so it goes too.
        onNotify = nullptr;
        return out;
    }
    // Sends the script a style line followed by one operation per line, and expects one state line
    // back for each operation. A script that fails shows up in its exit status.
    static std::vector<std::string> Oracle(u32 style, const std::vector<std::string>& ops) {
        std::string input = "style " + std::to_string(style) + "\n";
        for (const std::string& op : ops)
            input += op + "\n";
        int status = 0;
        std::vector<std::string> lines =
            TestOracleLines("tests/Ui/SkillsItems/Items/gold_edit_oracle.py", input, &status);
        EXPECT_EQ(status, 0);
        return lines;
    }
    void Compare(u32 style, const std::vector<std::string>& ops) {
        const std::vector<std::string> want = Oracle(style, ops), got = Run(style, ops);
        // Checked before the loop, because a script that broke off early would otherwise be read
        // past its last line.
        ASSERT_EQ(want.size(), ops.size());
        for (size_t i = 0; i < ops.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "after " << ops[i] << " (operation " << i << ")";
    }
    // Notifications since the last state line, written by the listener and emptied by State and
    // Run.
    std::string told;
};

TEST_F(GoldEdit, TheDescribedCasesAgainstTheOracle) {
    // Maximum 2500 holding 2000: a 3 typed into the platinum box is refused;
    // the platinum up arrow reaches the maximum; down at 500 does nothing.
    const std::vector<std::string> ops = {"max 2500", "set 2000", "type P 3", "up P", "set 500", "down P",
                                          "down G", "type G 77", "type P 12", "min 3000", "max 0"};
    // The states below are written out by hand, so these rules hold even if the edit and the
    // oracle shared a mistake. The full list is compared afterwards.
    const std::vector<std::string> got = Run(0, ops);
    // Replacing the 2 by 3 would make 3000, above 2500. The box keeps its 2 and nobody is told.
    EXPECT_EQ(got[2], "2000 2500 2 0 -");
    // One platinum more would be 3000, so the step stops at 2500 and the gold box fills with the
    // remaining 500.
    EXPECT_EQ(got[3], "2500 2500 2 500 6=2500");
    // At 500 there is no whole platinum to take away, so the value does not drop to 0 and nothing
    // is sent.
    EXPECT_EQ(got[5], "500 2500 0 500 -");
    EXPECT_EQ(got[6], "499 2500 0 499 6=499");
    Compare(0, ops);
    // Following the character's gold: 300 held, the gold drops to 200.
    const std::vector<std::string> follow = {"gold 1000", "set 300", "gold 200", "min 500", "gold 100", "gold 100"};
    const std::vector<std::string> got2 = Run(GM_GOLDEDIT_CHARACTER, follow);
    // The maximum falls from 1000 to 200 and pulls the value down from 300. The value is reported
    // before the maximum.
    EXPECT_EQ(got2[2], "200 200 0 200 6=200,7=200");
    // The minimum of 500 now lies above the maximum of 100. The value stays at the minimum, and
    // the below-minimum notification follows the one for the maximum.
    EXPECT_EQ(got2[4], "500 100 0 500 7=100,8");
    // The same total a second time changes nothing, so nothing is sent, not even the below-minimum
    // notification.
    EXPECT_EQ(got2[5], "500 100 0 500 -");
    Compare(GM_GOLDEDIT_CHARACTER, follow);
}

TEST_F(GoldEdit, RandomOperationsAgainstTheOracle) {
    for (u32 seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        // The standard fixes this generator's output for a given seed, and the plain remainder
        // keeps the picks alike everywhere, so a failing seed can be repeated.
        std::mt19937 rng(seed);
        auto pick = [&](u32 n) { return u32(rng() % n); };
        auto amount = [&]() -> u32 {
            // Small amounts, five-figure and seven-figure bounds, and whole platinum from 0 to
            // 29000, where the gold box shows 0.
            switch (pick(4)) {
            case 0: return pick(1000);
            case 1: return pick(10000);
            case 2: return pick(10000000);
            default: return 1000 * pick(30);
            }
        };
        // Odd seeds follow the character's gold, even ones have no source for their maximum.
        const u32 style = seed % 2 ? u32(GM_GOLDEDIT_CHARACTER) : 0u;
        std::vector<std::string> ops;
        for (int i = 0; i < 60; ++i) {
            const char* box = pick(2) ? "P" : "G";
            switch (pick(9)) {
            case 0: ops.push_back("max " + std::to_string(amount())); break;
            // The minimum is 0 two times in three and otherwise a quarter of an amount, so it
            // exceeds the maximum only now and then.
            case 1: ops.push_back("min " + std::to_string(pick(3) ? 0 : amount() / 4)); break;
            // One time in eight the value is any 32-bit number, far above any maximum drawn here.
            case 2: ops.push_back("set " + std::to_string(pick(8) ? amount() : u32(rng()))); break;
            case 3: ops.push_back("tomax"); break;
            case 4:
            case 5: {
                std::string digits;
                for (u32 k = 1 + pick(5); k > 0; --k)
                    digits += char('0' + pick(10));
                ops.push_back(std::string("type ") + box + " " + digits);
                break;
            }
            case 6: ops.push_back(std::string("up ") + box); break;
            case 7: ops.push_back(std::string("down ") + box); break;
            // Gold broadcasts make sense only for the following style; the other seeds go to the
            // maximum instead.
            default: ops.push_back(style ? "gold " + std::to_string(amount()) : "tomax"); break;
            }
        }
        Compare(style, ops);
    }
}

TEST_F(GoldEdit, MaximumSourcesAndTheirBroadcasts) {
    // Depositing is limited by the room in storage, 1000000 - 999500 = 500, and withdrawing by the
    // room on the character, 100000 - 99990 = 10. The character style takes the carried gold as it
    // is, deposit wins when both are set, and without a source the maximum stays 0.
    const struct {
        u32 style;
        u32 carried, stored;
        u32 maximum;
        bool storageMoves;  // a storage broadcast refreshes it
    } cases[] = {
        {GM_GOLDEDIT_DEPOSIT, 800, 999500, 500, true},
        {GM_GOLDEDIT_WITHDRAW, 99990, 50, 10, true},
        {GM_GOLDEDIT_CHARACTER, 4321, 50, 4321, false},
        {GM_GOLDEDIT_DEPOSIT | GM_GOLDEDIT_CHARACTER, 800, 999500, 500, true},
        {0, 4321, 50, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Money(c.carried, c.stored);
        const FrHandle e = Edit(c.style);
        EXPECT_EQ(GmGoldEditGetMax(e), c.maximum);
        FrFrameSend(e, GM_GOLDEDIT_MSG_SET_TO_MAX, 0, 0);
        EXPECT_EQ(GmGoldEditGetValue(e), c.maximum);
        told.clear();
        SayStorage(0);
        // With storage emptied, the deposit limit rises from 500 to the 800 carried and the
        // withdrawal limit falls to 0. The other two edits have no reason to speak.
        EXPECT_EQ(!told.empty(), c.storageMoves) << told;
        // Stopping the follow: the broadcasts no longer reach it.
        FrFrameSend(e, GM_GOLDEDIT_MSG_FOLLOW, 0, 0);
        const u32 before = GmGoldEditGetMax(e);
        SayGold(7);
        SayStorage(7);
        EXPECT_EQ(GmGoldEditGetMax(e), before);
        FrFrameSend(e, GM_GOLDEDIT_MSG_FOLLOW, 1, 0);
        SayGold(7);
        // The 7 stored while the edit was not listening now counts: after following again, the
        // withdrawal limit goes from 0 to 7. The edit without a source keeps its 0, so it is left
        // out.
        if (c.style) {
            EXPECT_NE(GmGoldEditGetMax(e), before);
        }
        onNotify = nullptr;
        FrFrameDestroy(e);
    }
}

TEST_F(GoldEdit, EndingKeysAndHidingClearTheFocus) {
    const FrHandle e = Edit(0);
    for (u32 box : {GM_GOLDEDIT_BOX_GOLD, GM_GOLDEDIT_BOX_PLATINUM}) {
        const FrHandle b = FrFrameGetChild(e, box);
        for (u32 code : {u32(CTL_EDIT_ENTER), u32(CTL_EDIT_ESCAPE)}) {
            FrFrameSetFocus(b);
            // Makes sure the box really had the focus; otherwise the check after the key would
            // prove nothing.
            ASSERT_TRUE(FrFrameHasFocus(b));
            // The ending key is reported to the edit as its box would do it, and the edit is the
            // one that gives up the focus.
            FrFrameNotifyParent(b, code, 0, 0);
            EXPECT_FALSE(FrFrameHasFocus(b));
        }
        FrFrameSetFocus(b);
        FrFrameShow(e, 0);
        EXPECT_FALSE(FrFrameHasFocus(b));
        // Shown again so that the next box can take the focus.
        FrFrameShow(e, 1);
    }
}

// ---------------------------------------------------------------- gold split

class GoldSplit : public Gold {
protected:
    // The parameter block lives only until this returns, so the dialog has to take what it needs
    // while it is being created. The listener notes the first value of anything the dialog sends.
    FrHandle Dialog(u32 style) {
        const GmGoldSplitParam param{TextEncodeId(4), TextEncodeId(765)};
        const FrHandle d = Control(m_parent, GmGoldSplitProc, style, FrParam(&param), "split");
        onNotify = [this, d](const FrNotifyRecord* n) {
            if (n->sender == d)
                chosen.push_back(u32(n->first));
        };
        return d;
    }
    static FrHandle Child(FrHandle d, u32 id) { return FrFrameGetChild(d, id); }
    static void Click(FrHandle d, u32 id) { FrFrameSend(Child(d, id), CTL_BTN_MSG_CLICK, 0, 0); }
    static bool OkShown(FrHandle d) { return FrFrameIsShown(Child(d, GM_GOLDSPLIT_OK)) != 0; }
    std::vector<u32> chosen;
};

TEST_F(GoldSplit, TheEditsMaximumFollowsTheDialogStyle) {
    // Deposit has 1000000 - 999500 = 500 of room, and withdrawal 100000 - 800 = 99200. Both styles
    // together act as deposit, and neither offers all 800 carried.
    Money(800, 999500);
    const struct {
        u32 style;
        u32 maximum;
    } cases[] = {
        {GM_GOLDSPLIT_DEPOSIT, 500},
        {GM_GOLDSPLIT_WITHDRAW, 99200},
        {GM_GOLDSPLIT_DEPOSIT | GM_GOLDSPLIT_WITHDRAW, 500},
        {0, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        const FrHandle d = Dialog(c.style);
        EXPECT_TRUE(FrFrameTestStyle(d, 0x30));
        EXPECT_EQ(GmGoldEditGetMax(Child(d, GM_GOLDSPLIT_EDIT)), c.maximum);
        EXPECT_FALSE(OkShown(d)) << "nothing to give yet";
        EXPECT_TRUE(FrFrameHasFocus(Child(d, GM_GOLDSPLIT_EDIT)));
        FrFrameDestroy(d);
    }
}

TEST_F(GoldSplit, OkShowsForAnAmountAndHandsItToTheOpener) {
    Money(4000, 0);
    const FrHandle d = Dialog(0);
    const FrHandle edit = Child(d, GM_GOLDSPLIT_EDIT);
    // The button fills in the whole maximum, and the amount above 0 is what brings OK up.
    Click(d, GM_GOLDSPLIT_MAX);
    EXPECT_EQ(GmGoldEditGetValue(edit), 4000u);
    EXPECT_TRUE(OkShown(d));
    // Down to 0 through the edit's own arrows: OK goes.
    FrFrameSend(edit, GM_GOLDEDIT_MSG_SET_VALUE, 1000, 0);
    // 1000 is exactly one platinum, so the platinum arrow can still take it away and the value
    // reaches 0.
    FrFrameNotifyParent(FrFrameGetChild(edit, GM_GOLDEDIT_SPIN_PLATINUM), CTL_SCROLL_LINE_FORWARD, 0, 0);
    EXPECT_EQ(GmGoldEditGetValue(edit), 0u);
    EXPECT_FALSE(OkShown(d));
    // One gold is already enough to bring OK back.
    FrFrameNotifyParent(FrFrameGetChild(edit, GM_GOLDEDIT_SPIN_GOLD), CTL_SCROLL_LINE_BACK, 0, 0);
    EXPECT_TRUE(OkShown(d));
    Click(d, GM_GOLDSPLIT_OK);
    // The opener gets the amount itself, here the 1 left after the arrows, and the dialog then
    // closes on its own.
    EXPECT_EQ(chosen, std::vector<u32>{1});
    EXPECT_FALSE(FrFrameIsValid(d));
}

TEST_F(GoldSplit, CancelAndAMaximumBelowTheMinimumCloseIt) {
    Money(4000, 0);
    const FrHandle cancelled = Dialog(0);
    Click(cancelled, GM_GOLDSPLIT_CANCEL);
    EXPECT_FALSE(FrFrameIsValid(cancelled));
    const FrHandle d = Dialog(0);
    // 3000 lies within the maximum of 4000, so the dialog stays open until the gold falls to 2000,
    // below the minimum. It then closes without handing over an amount.
    FrFrameSend(Child(d, GM_GOLDSPLIT_EDIT), GM_GOLDEDIT_MSG_SET_MIN, 3000, 0);
    SayGold(2000);
    EXPECT_FALSE(FrFrameIsValid(d));
    EXPECT_TRUE(chosen.empty()) << "nothing was chosen";
}

// ---------------------------------------------------------------- item split

class ItemSplit : public Gold {
protected:
    static constexpr u32 kItem = 40;
    void SetUp() override {
        Gold::SetUp();
        // The stack must exist before a dialog opens on it. Its 20 is the upper limit that the
        // typing and spinning tests rely on.
        ItCliItemCreate(kItem)->quantity = 20;
    }
    FrHandle Dialog() {
        const GmItemSplitParam param{kItem, TextEncodeId(765), TextEncodeId(766)};
        const FrHandle d = Control(m_parent, GmItemSplitProc, 0, FrParam(&param), "split");
        onNotify = [this, d](const FrNotifyRecord* n) {
            if (n->sender == d)
                chosen.push_back(std::to_string(n->code) + ":" + std::to_string(n->first) + "x" +
                                 std::to_string(n->second));
        };
        return d;
    }
    static FrHandle Child(FrHandle d, u32 id) { return FrFrameGetChild(d, id); }
    static void Click(FrHandle d, u32 id) { FrFrameSend(Child(d, id), CTL_BTN_MSG_CLICK, 0, 0); }
    static void Spin(FrHandle d, bool up) {
        FrFrameNotifyParent(Child(d, GM_ITEMSPLIT_SPINNER), up ? CTL_SCROLL_LINE_BACK : CTL_SCROLL_LINE_FORWARD, 0, 0);
    }
    static void Type(FrHandle d, const std::string& digits) {
        const FrHandle b = Child(d, GM_ITEMSPLIT_EDIT);
        CtlEditSetSelection(b, CtlEditGetLength(b), 0);
        for (char c : digits) {
            FrKeyEvent k{u32(c), 0, 0};
            FrMsgSendTop(FrHandleToRecord(b), FR_MSG_CHARACTER, FrParam(&k), 0);
        }
    }
    // The box's text, and "+ok" while OK shows.
    static std::string Shows(FrHandle d) {
        char16_t text[16] = {};
        CtlEditGetText(Child(d, GM_ITEMSPLIT_EDIT), 16, text);
        std::string out;
        for (const char16_t* p = text; *p; ++p)
            out += char(*p);
        return out + (FrFrameIsShown(Child(d, GM_ITEMSPLIT_OK)) ? "+ok" : "");
    }
    std::vector<std::string> chosen;
};

TEST_F(ItemSplit, TypingSpinningAndMaxStayWithinTheStack) {
    const FrHandle d = Dialog();
    EXPECT_TRUE(FrFrameTestStyle(d, 0x30));
    EXPECT_EQ(Shows(d), "1+ok");
    EXPECT_TRUE(FrFrameHasFocus(Child(d, GM_ITEMSPLIT_EDIT)));
    // Each step goes on from the one before. Digits are judged singly: for 50 the 5 is taken and
    // the 0 refused, since 50 is above 20, and for 21 only the 2 stays. Typing 0 leaves the box
    // empty and hides OK, and the up arrow then starts at 1. The arrows stop at 1 and at 20.
    const struct {
        const char* op;
        const char* shows;
    } steps[] = {
        {"type 7", "7+ok"},  {"type 50", "5+ok"}, {"type 12", "12+ok"}, {"type 21", "2+ok"}, {"type 0", ""},
        {"up", "1+ok"},      {"down", "1+ok"},    {"max", "20+ok"},     {"up", "20+ok"},    {"down", "19+ok"},
        {"type 20", "20+ok"},
    };
    for (const auto& s : steps) {
        const std::string op = s.op;
        if (op.rfind("type ", 0) == 0)
            Type(d, op.substr(5));
        else if (op == "up" || op == "down")
            Spin(d, op == "up");
        else
            Click(d, GM_ITEMSPLIT_MAX);
        EXPECT_EQ(Shows(d), s.shows) << "after " << op;
    }
    Click(d, GM_ITEMSPLIT_OK);
    EXPECT_EQ(chosen, std::vector<std::string>{"6:40x20"});
    EXPECT_FALSE(FrFrameIsValid(d));
}

TEST_F(ItemSplit, TheStackChangingUnderneath) {
    const FrHandle d = Dialog();
    Type(d, "15");
    // Another item's change is not its own.
    ItCliItemCreate(41)->quantity = 3;
    const u32 other[1] = {41};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, FrParam(other), 0);
    EXPECT_EQ(Shows(d), "15+ok");
    // The change record used here names only the item, so the new quantity has to be in place
    // before the broadcast.
    ItCliItemGet(kItem)->quantity = 9;
    const u32 mine[1] = {kItem};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, FrParam(mine), 0);
    EXPECT_EQ(Shows(d), "9+ok") << "lowered with the maximum";
    // Neither an event without its record nor the removal of item 41 may close the dialog.
    FrMsgBroadcast(ITCLI_EVENT_ITEM_CHANGED, 0, 0);
    const u32 elsewhere[4] = {kInventory, 41, 0, 0};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_REMOVED, FrParam(elsewhere), 0);
    EXPECT_TRUE(FrFrameIsValid(d));
    // The same owner as before but with item 40 in the second word, which is the word the dialog
    // has to compare.
    const u32 gone[4] = {kInventory, kItem, 0, 3};
    FrMsgBroadcast(ITCLI_EVENT_ITEM_REMOVED, FrParam(gone), 0);
    EXPECT_FALSE(FrFrameIsValid(d)) << "its item left the bag";
    // A stack shrunk to one before the dialog opens: no dialog, no request.
    ItCliItemGet(kItem)->quantity = 1;
    const FrHandle late = Dialog();
    EXPECT_FALSE(FrFrameIsValid(late));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ItemSplit, ContextWordsAndCancel) {
    const FrHandle d = Dialog();
    // The two words are the opener's own. The dialog only keeps them and gives them back through
    // the pointer, in the same order.
    FrFrameSend(d, GM_ITEMSPLIT_MSG_SET_CONTEXT, 7, 255);
    u32 words[2] = {};
    FrFrameSend(d, GM_ITEMSPLIT_MSG_GET_CONTEXT, 0, FrParam(words));
    EXPECT_EQ(words[0], 7u);
    EXPECT_EQ(words[1], 255u);
    // Asking without a place for the answer is a programming error and not a request to be
    // ignored.
    EXPECT_DEATH(FrFrameSend(d, GM_ITEMSPLIT_MSG_GET_CONTEXT, 0, 0), "no place for the context");
    Click(d, GM_ITEMSPLIT_CANCEL);
    EXPECT_FALSE(FrFrameIsValid(d));
    EXPECT_TRUE(chosen.empty());
    // Item 0 stands for no item, and opening a dialog on it must stop the program.
    const GmItemSplitParam none{0, nullptr, nullptr};
    EXPECT_DEATH(Control(m_parent, GmItemSplitProc, 0, FrParam(&none), "split"), "no item");
}

// ---------------------------------------------------------------- limits

TEST_F(Gold, TransferLimits) {
    // A deposit is the smaller of the carried gold and the room up to 1000000 in storage, a
    // withdrawal the smaller of the stored gold and the room up to 100000 on the character. For
    // 800 and 999500 this gives 500 and 99200. The rows with 0xFFFFFFFF lie above a limit: the
    // room must then count as 0 and not wrap round to a huge number.
    const struct {
        u32 carried, stored, deposit, withdraw;
    } cases[] = {
        {500, 1000000, 0, 99500},      {800, 999500, 500, 99200},   {99990, 50, 99990, 10},
        {0, 999999, 0, 100000},        {100000, 5, 100000, 0},      {99999, 5, 99999, 1},
        {123, 0, 123, 0},              {0xFFFFFFFFu, 0, 1000000, 0}, {0, 0xFFFFFFFFu, 0, 100000},
        {0, 1000000, 0, 100000},       {1, 999999, 1, 99999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.carried) + "/" + std::to_string(c.stored));
        Money(c.carried, c.stored);
        EXPECT_EQ(GmGoldDepositLimit(), c.deposit);
        EXPECT_EQ(GmGoldWithdrawLimit(), c.withdraw);
    }
    // Removes the inventory after all cases are done, since the limits must also answer when there
    // is none to read.
    ItCliInventoryDestroy(kInventory);
    EXPECT_EQ(GmGoldDepositLimit(), 0u) << "no inventory, no money";
    EXPECT_EQ(GmGoldWithdrawLimit(), 0u);
}

}  // namespace
}  // namespace GmGoldTest
