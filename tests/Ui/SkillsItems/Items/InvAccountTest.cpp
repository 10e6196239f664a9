// The account storage window: its panes from the server's count and the
// bags that exist, the storage tabs (drops, hover, Shift), the remembered
// pane, the gold buttons' visibility, deposits and withdrawals with their
// limits and dialogs, over the item client's money and recorded requests.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmGoldSplit.h"
#include "Ui/SkillsItems/Items/InvAccount.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "tests/Ui/SkillsItems/Items/ItemsKit.h"

namespace InvAccountTest {
namespace {

using namespace itemskit;

// PaneProc and the item type fake need no more than two items: the fake answers 7 for kIron and 41
// for any other id, so kIron is the one item here that the materials tab accepts.
constexpr u32 kSword = 100, kIron = 101;

// State behind kFake that a test sets before it opens a window. Page p stands for bag 7 + p, so
// the default bags 7 to 15 fill pages 0 to 8, and page 9 is the materials pane. Calls with an
// effect leave a line in sent, in the order they were made.
struct Fakes {
    u32 panes = 9;
    std::set<u32> bags = {7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<std::string> sent;
    std::map<u32, u32> prefs;
};
// The lambdas in kFake become plain function pointers and cannot capture the fixture, so they
// reach their state through this static.
Fakes& F() {
    static Fakes f;
    return f;
}

// A pane that only says what it was asked to store.
u32 PaneProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // A store message without a record falls through to the default handler and records nothing.
    if (msg->id == INV_BAG_MSG_STORE && wparam) {
        // The recorded number is the pane's own frame id, which equals its page: a sword stored on
        // page 2 gives "store 2 100".
        const auto* s = reinterpret_cast<const InvBagStore*>(wparam);
        F().sent.push_back("store " + std::to_string(FrFrameGetId(msg->frame)) + " " + std::to_string(s->item) +
                           (s->split ? " split" : ""));
        return 0;
    }
    // A fixed size lets the window lay out its pages without a real bag pane; the record and its
    // target are both checked before the write.
    if (msg->id == FR_MSG_MEASURE) {
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = FrSize{211, 200};
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The entries are matched to the members of InvAccountOps by position, so a new or moved member
// there must be followed here. The "127" line holds the carried and stored gold that result from
// the move, not the amount moved.
const InvAccountOps kFake = {
    [] { return F().panes; },
    [](u32 bag) -> u32 { return F().bags.count(bag) ? 1 : 0; },
    [](u32 item) { return item == kIron ? 7u : 41u; },
    [](u32 c, u32 s) { F().sent.push_back("127 " + std::to_string(c) + " " + std::to_string(s)); },
    [](u32 index) {
        // A preference that was never written reads as 0, and find keeps the lookup from adding an
        // entry.
        const auto it = F().prefs.find(index);
        return it == F().prefs.end() ? 0u : it->second;
    },
    [](u32 index, u32 value) { F().prefs[index] = value; },
    PaneProc,
    PaneProc,
};

// Fixture that puts the window over kFake. A test sets F() and the money first, then calls
// Window(), because the panes and buttons are decided from them at opening.
class Account : public ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        // Replaces the whole state, so recorded lines and preferences of an earlier test cannot
        // show up in this one.
        F() = Fakes{};
        InvAccountInstall(&kFake);
    }
    // The fakes are removed last, so a call made during the base teardown still reaches kFake.
    void TearDown() override {
        ItemsTest::TearDown();
        InvAccountInstall(nullptr);
    }
    // The window receives the address of m_param, so the parameter is a member and not a local. A
    // materials value of 0 leaves out page 9.
    FrHandle Window(u32 materials = 1) {
        m_param = {0, materials, 0};
        const FrHandle w = Control(m_parent, InvAccountProc, 0, FrParam(&m_param), "storage", {100, 100, 600, 700});
        Settle();
        return w;
    }
    static FrHandle Pages(FrHandle w) { return FrFrameGetChild(w, INV_ACCOUNT_PAGES); }
    // Tabs and pages are children of the same control; a tab's id is the complement of its page
    // number, so page 2 has its tab at 0xFFFFFFFD.
    static FrHandle Tab(FrHandle w, u32 page) { return FrFrameGetChild(Pages(w), ~page); }
    // Lists the existing pages as one digit each, lowest first, so pages 0, 2 and 9 read "029".
    static std::string PageList(FrHandle w) {
        std::string out;
        for (u32 p = 0; p < 10; ++p)
            if (CtlPageGetPage(Pages(w), i32(p)))
                out += std::to_string(p);
        return out;
    }
    // Plays a drag in its two stages: the progress message asks, and the target writes its answer
    // through the pointer in the record. The return value is that answer, with 0 for a refusal.
    // Item and answer are locals, so the records are valid during this call only.
    static i32 Drop(FrHandle target, u32 kind, u32 item, u32 modifiers = 0, bool drop = true) {
        i32 result = 0;
        FrDragMsg d{0, 0, kind, &item, intptr_t(&result), modifiers, 0};
        FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
        // A refused drag ends here, so the target never gets FR_MSG_DROP for it.
        if (drop && result) {
            FrDragMsg e{0, 0, kind, &item, intptr_t(&result), modifiers, 0};
            FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP, FrParam(&e), 0);
        }
        return result;
    }
    // A child that does not exist counts as not shown.
    static bool Shown(FrHandle w, u32 id) {
        const FrHandle c = FrFrameGetChild(w, id);
        return c && FrFrameIsShown(c);
    }

    InvAccountParam m_param{};
};

// The panes: one per existing bag up to the server's count, at least one,
// and the materials when present.
TEST_F(Account, Panes) {
    const struct {
        const char* what;
        u32 panes;
        std::set<u32> bags;
        u32 materials;
        const char* pages;
        bool titled;
    } cases[] = {
        {"all nine and materials", 9, {7, 8, 9, 10, 11, 12, 13, 14, 15}, 1, "0123456789", false},
        {"three, one missing", 3, {7, 9, 10}, 1, "029", false},
        {"a count of 0 is one", 0, {7, 8}, 1, "09", false},
        {"one pane alone", 1, {7, 8}, 0, "0", true},
        {"more than nine", 40, {7, 15}, 0, "08", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F().panes = c.panes;
        F().bags = c.bags;
        const FrHandle w = Window(c.materials);
        // With a count of 3, pages 0 to 2 stand for bags 7, 8 and 9. Bag 8 is missing and bag 10
        // lies past the count, which leaves "02" and the materials page. With a count of 40, bag
        // 15 still lands on page 8.
        EXPECT_EQ(PageList(w), c.pages);
        // Page 0 lacks the no-footer style only when it is the sole page.
        EXPECT_EQ(FrFrameTestStyle(CtlPageGetPage(Pages(w), 0), INV_BAG_STYLE_NO_FOOTER) != 0, !c.titled);
        FrFrameDestroy(w);
    }
}

// The pane chosen last opens again; a tab click remembers it.
TEST_F(Account, RemembersThePane) {
    F().prefs[INV_ACCOUNT_PREF_PAGE] = 9;
    FrHandle w = Window();
    EXPECT_EQ(CtlPageGetSelected(Pages(w)), 9);
    FrFrameSend(Tab(w, 3), CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_EQ(F().prefs[INV_ACCOUNT_PREF_PAGE], 3u);
    FrFrameDestroy(w);
    // A new window has no memory of the old one, so page 3 can come only from the preference.
    w = Window();
    EXPECT_EQ(CtlPageGetSelected(Pages(w)), 3);
}

// Items dropped on a tab go to its pane; the materials tab takes only
// materials; Shift opens the pane at once; a held item opens it after
// half a second.
TEST_F(Account, Tabs) {
    const struct {
        const char* what;
        u32 page, kind, item, modifiers;
        i32 accept;
        const char* stored;
        i32 selected;
    } cases[] = {
        {"sword on a pane", 2, 5, kSword, 0, 5, "store 2 100", 0},
        {"sword on the materials", 9, 5, kSword, 0, 0, "", 0},
        {"material on the materials", 9, 5, kIron, 0, 5, "store 9 101", 0},
        {"Shift opens and splits", 4, 5, kSword, 0x4, 5, "store 4 100 split", 4},
        {"gold is no item", 2, 3, kSword, 0, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F().sent.clear();
        // Empty preferences make each window open on page 0, so a selected page other than 0 is
        // the work of the drop.
        F().prefs.clear();
        const FrHandle w = Window();
        EXPECT_EQ(Drop(Tab(w, c.page), c.kind, c.item, c.modifiers), c.accept);
        EXPECT_EQ(F().sent, c.stored[0] ? std::vector<std::string>{c.stored} : std::vector<std::string>{});
        EXPECT_EQ(CtlPageGetSelected(Pages(w)), c.selected);
        FrFrameDestroy(w);
    }
    const FrHandle w = Window();
    // The first parameter is 1 when the drag enters the tab and 0 when it leaves. The ticks add
    // up: 0.4 s is too early, 0.6 s is past the half second.
    FrMsgSendTop(FrHandleToRecord(Tab(w, 5)), FR_MSG_DRAG_OVER, 1, 0);
    FrTimerTickAll(0.4f);
    EXPECT_EQ(CtlPageGetSelected(Pages(w)), 0);
    FrTimerTickAll(0.2f);
    EXPECT_EQ(CtlPageGetSelected(Pages(w)), 5);
    // Leaving the tab before the time is up opens nothing.
    FrMsgSendTop(FrHandleToRecord(Tab(w, 6)), FR_MSG_DRAG_OVER, 1, 0);
    FrMsgSendTop(FrHandleToRecord(Tab(w, 6)), FR_MSG_DRAG_OVER, 0, 0);
    FrTimerTickAll(1.0f);
    EXPECT_EQ(CtlPageGetSelected(Pages(w)), 5);
}

// Which gold button shows, at opening and as the money changes.
TEST_F(Account, GoldButtons) {
    // Deposit needs carried gold and fewer than 1000000 stored; withdrawal needs stored gold and
    // fewer than 100000 carried. The cases stand on both sides of each limit, such as 99999 and
    // 100000 carried.
    const struct {
        u32 carried, stored;
        bool deposit, withdraw;
    } cases[] = {
        {0, 0, false, false},       {1, 0, true, false},         {0, 5, false, true},
        {100000, 5, true, false},   {99999, 5, true, true},      {5, 1000000, false, true},
        {5, 999999, true, true},    {100000, 1000000, false, false},
    };
    for (const auto& c : cases) {
        Money(c.carried, c.stored);
        const FrHandle w = Window();
        EXPECT_EQ(Shown(w, INV_ACCOUNT_DEPOSIT), c.deposit) << c.carried << " " << c.stored;
        EXPECT_EQ(Shown(w, INV_ACCOUNT_WITHDRAW), c.withdraw) << c.carried << " " << c.stored;
        FrFrameDestroy(w);
    }
    Money(0, 0);
    const FrHandle w = Window();
    SayGold(10);
    EXPECT_TRUE(Shown(w, INV_ACCOUNT_DEPOSIT));
    SayStorage(10);
    EXPECT_TRUE(Shown(w, INV_ACCOUNT_WITHDRAW));
    // The purse is now full, so withdrawal hides although 10 coins are still stored.
    SayGold(100000);
    EXPECT_FALSE(Shown(w, INV_ACCOUNT_WITHDRAW));
}

// A button that the gold brings later shows in its own place (deposit at
// the left, withdrawal at the right of the strip), as when the window opened
// with both.
TEST_F(Account, AButtonShownLaterTakesItsPlace) {
    const auto same = [](const FrRect& a, const FrRect& b) {
        return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
    };
    Money(5, 5);
    FrHandle w = Window();
    // The reference places are copied while both buttons show, since the window is destroyed
    // before the cases run.
    const FrRect places[2] = {RectOf(FrFrameGetChild(w, INV_ACCOUNT_DEPOSIT)),
                              RectOf(FrFrameGetChild(w, INV_ACCOUNT_WITHDRAW))};
    FrFrameDestroy(w);
    // Guards the comparison below: two equal or empty rectangles would make it pass without
    // proving anything.
    ASSERT_LT(places[0].left, places[1].left);
    ASSERT_GT(places[0].right - places[0].left, 0);
    const struct {
        u32 carried, stored, laterCarried, laterStored, button;
    } cases[] = {
        {1, 0, 0, 1, INV_ACCOUNT_WITHDRAW},
        {0, 1, 1, 0, INV_ACCOUNT_DEPOSIT},
        {0, 0, 5, 5, INV_ACCOUNT_WITHDRAW},
    };
    for (const auto& c : cases) {
        Money(c.carried, c.stored);
        w = Window();
        ASSERT_FALSE(Shown(w, c.button));
        SayGold(c.laterCarried);
        SayStorage(c.laterStored);
        Settle();
        ASSERT_TRUE(Shown(w, c.button));
        const FrRect r = RectOf(FrFrameGetChild(w, c.button));
        // The comparison serves as the index, 1 for withdrawal and 0 for deposit.
        EXPECT_TRUE(same(r, places[c.button == INV_ACCOUNT_WITHDRAW]))
            << c.carried << " " << c.stored << ": " << r.left << "," << r.bottom << " " << r.right << "," << r.top;
        FrFrameDestroy(w);
    }
}

// Deposits and withdrawals: one coin at once, more through the dialog, a
// limit of 0 does nothing; gold drops on the window deposit.
TEST_F(Account, MovingGold) {
    // The expected line holds both sums after the move: 20 deposited from 50 carried and 7 stored
    // gives "127 30 27". Asking for 51 of 50 carried sends nothing.
    const struct {
        const char* what;
        u32 carried, stored;
        const char* how;
        u32 dialog, amount;
        const char* sent;
    } cases[] = {
        {"one coin in", 1, 0, "deposit", 0, 0, "127 0 1"},
        {"one coin out", 0, 1, "withdraw", 0, 0, "127 1 0"},
        {"dialog in", 50, 7, "deposit", INV_ACCOUNT_DEPOSIT_DIALOG, 20, "127 30 27"},
        {"dialog out", 10, 100, "withdraw", INV_ACCOUNT_WITHDRAW_DIALOG, 50, "127 60 50"},
        {"gold dropped", 1, 0, "drop", 0, 0, "127 0 1"},
        {"full storage takes no drop", 1, 1000000, "drop", 0, 0, ""},
        {"coins dragged out, full purse", 100000, 5, "coin", 0, 0, ""},
        {"coins dragged out", 99999, 5, "coin", 0, 0, "127 100000 4"},
        {"more than carried", 50, 7, "deposit", INV_ACCOUNT_DEPOSIT_DIALOG, 51, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        F().sent.clear();
        Money(c.carried, c.stored);
        const FrHandle w = Window();
        const std::string how = c.how;
        if (how == "deposit" || how == "withdraw") {
            FrFrameSend(FrFrameGetChild(w, how == "deposit" ? INV_ACCOUNT_DEPOSIT : INV_ACCOUNT_WITHDRAW),
                        CTL_BTN_MSG_CLICK, 0, 0);
        } else if (how == "drop") {
            // Kind 3 is the gold drag, aimed at the window itself and not at a tab.
            Drop(w, 3, 0);
        } else {
            // The storage coins' drag ended accepted by the inventory.
            i32 accepted = 5;
            // Here the result field carries the answer itself, not the address of one as in Drop,
            // because the drag is already over.
            FrDragMsg d{0, 0, 4, nullptr, intptr_t(accepted), 0, 0};
            FrFrameNotifyParent(FrFrameGetChild(w, INV_ACCOUNT_GOLD), GM_GOLD_DRAG_ENDED, FrParam(&d), 0);
        }
        const FrHandle dialog = c.dialog ? FrFrameGetChild(w, c.dialog) : 0;
        EXPECT_EQ(dialog != 0, c.dialog != 0);
        // Speaks to the window as the dialog would on confirmation, with the amount as the first
        // parameter.
        if (dialog)
            FrFrameNotifyParent(dialog, GM_GOLDSPLIT_CHOSEN, c.amount, 0);
        EXPECT_EQ(F().sent, c.sent[0] ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
        FrFrameDestroy(w);
    }
}

// The death test runs the statement in a child process, so the abort does not end the test run;
// the text must appear in its error output.
TEST_F(Account, NeedsItsParameter) {
    EXPECT_DEATH(Control(m_parent, InvAccountProc, 0, 0, "storage"), "no parameter");
}

}  // namespace
}  // namespace InvAccountTest
