// The hero unlock page over a recording character client and a stand-in
// figure: offers flagged unlocked, the cost text and button against the
// balance, the request and its answers, heroes beyond the table, the
// preview's composite, and the list giving up the preview when too low.
#include <gtest/gtest.h>

#include <vector>

#include "Client/Char/ChCliTypes.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstWorld.h"
#include "Ui/SkillsItems/Items/GmDoll.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockHero.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace vnunlockherotest {

namespace {

// The balance the fake client answers with. Changing it alone tells the page nothing; Counter also
// sends the event.
u32 g_points = 0;
std::vector<u32> g_requests;
struct DollCall {
    u32 msg;
    u32 words[3];
    HandleRecord* model;
};
std::vector<DollCall> g_doll;
std::vector<std::pair<u32, u32>> g_made;  // {list A, list B}
int g_live = 0;                           // composites not yet released
// An address that only serves as a mark. The fakes compare it and never follow it.
HandleRecord* const kComposite = reinterpret_cast<HandleRecord*>(0x1000);

// Records the two messages under test and answers them itself; everything else goes to the default
// handling so the frame still behaves as one.
u32 DollStandIn(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->instance && msg->id == GM_DOLL_VIEW && wparam) {
        DollCall c{msg->id, {}, nullptr};
        // The words are copied because the pointer is the sender's and need not outlive the
        // message.
        std::memcpy(c.words, reinterpret_cast<const u32*>(wparam), sizeof c.words);
        g_doll.push_back(c);
        return 0;
    }
    if (msg->instance && msg->id == GM_DOLL_OWNER_MODEL && wparam) {
        // The parameter points at the handle and is not the handle itself, hence the extra step.
        g_doll.push_back({msg->id, {}, *reinterpret_cast<HandleRecord* const*>(wparam)});
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// The composite hooks count what is made against what is released, so g_live shows whether the
// preview lets go of its handle.
const VnUnlockHeroOps kFake = {
    [] { return g_points; },
    [](u32 code) { g_requests.push_back(code); },
    DollStandIn,
    [](u32 a, u32 b) {
        g_made.push_back({a, b});
        ++g_live;
        return kComposite;
    },
    [](HandleRecord* h) {
        // Only the marked composite counts, so releasing null would not upset the balance.
        if (h == kComposite)
            --g_live;
    },
};

// Puts the hero into both list words so a test can tell whose they are and which is which: hero 4
// gives 504 for list B and 604 for list A.
HeroData Offer(u32 hero, u32 profession, u32 flags = 0) {
    HeroData h{};
    h.hero = hero;
    h.primary = profession;
    h.value1 = 500 + hero;  // list B
    h.value2 = 600 + hero;  // list A
    h.flags = flags;
    return h;
}

class VnUnlockHeroTest : public ctltest::CtlTest {
protected:
    // Clears what the previous test recorded and installs the fakes before any page exists, since
    // a page may ask for the balance as soon as it is made.
    void SetUp() override {
        CtlTest::SetUp();
        g_points = 0;
        g_requests.clear();
        g_doll.clear();
        g_made.clear();
        g_live = 0;
        VnUnlockHeroSetOps(&kFake);
    }
    void TearDown() override {
        // The page goes while the fakes are still installed, so whatever it calls on its way out
        // reaches them. A test that made no page leaves w at 0.
        if (w && FrFrameIsValid(w))
            FrFrameDestroy(w);
        VnUnlockHeroSetOps(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Page(FrRect r = {0, 0, 0, 0}) {
        const VnServiceOffer offer{VN_SERVICE_UNLOCK_HERO, 40, 0, 1};
        w = Control(Parent(), VnUnlockHeroProc, 0, reinterpret_cast<FrParam>(&offer), "heroes", r);
        return w;
    }
    // Uses a broadcast, the way lists reach the page in the running client, so the page's own
    // subscription is tested as well.
    void Heroes(std::vector<HeroData> heroes) {
        const HeroListEvent e{VN_SERVICE_UNLOCK_HERO, u32(heroes.size()), heroes.data()};
        FrMsgBroadcast(VN_EVENT_HEROES, reinterpret_cast<FrParam>(&e), 0);
    }
    FrHandle Child(u32 id) const { return FrFrameGetChild(w, id); }
    FrHandle HeroList() const { return Child(VN_HERO_LIST); }
    FrHandle List() const { return CtlViewGetContent(FrFrameGetChild(HeroList(), VN_HERO_LIST_VIEW)); }
    // Gives 0 for a hero without a row, which the tests use to see that an offer was refused.
    FrHandle Row(u32 hero) const { return CtlFrameListGetItem(List(), hero); }
    FrHandle Preview() const { return FrFrameGetChild(HeroList(), VN_HERO_LIST_PREVIEW); }
    // True only for a control that exists, is shown and is enabled, so a missing control and a
    // hidden one read the same.
    static bool Offered(FrHandle f) { return f && FrFrameIsShown(f) && FrFrameIsEnabled(f); }
    bool ButtonOffered() const { return Offered(Child(VN_HERO_BUTTON)); }
    void Select(u32 hero) { CtlFrameListSelect(List(), hero); }
    // The selected and pending fields hold the hero plus one, with 0 for none: 6 means hero 5 and
    // 1 means hero 0.
    VnUnlockHeroState State() const {
        VnUnlockHeroState s{};
        FrFrameSend(w, VN_HERO_GET_STATE, 0, reinterpret_cast<FrParam>(&s));
        return s;
    }
    static std::vector<TextWord> Stored(FrHandle text) {
        TArray<char16_t> stored;
        FrFrameSend(text, CTL_TEXT_MSG_GET_STORED, 0, reinterpret_cast<FrParam>(&stored));
        std::vector<TextWord> v(stored.begin(), stored.end());
        // Trailing zeros are dropped so the result can be compared with Words, which stops at the
        // terminator.
        while (!v.empty() && v.back() == 0)
            v.pop_back();
        return v;
    }
    static u32 Colour(FrHandle text) {
        u32 c = 0;
        FrFrameSend(text, CTL_TEXT_MSG_GET_COLOUR, 0, reinterpret_cast<FrParam>(&c));
        return c;
    }
    // Copies up to the terminator. A null text gives an empty vector.
    static std::vector<TextWord> Words(const TextWord* t) {
        std::vector<TextWord> v;
        while (t && *t)
            v.push_back(*t++);
        return v;
    }
    static void Counter(u32 points) {
        // The balance is set before the event goes out, because the page asks the hook while
        // handling it.
        g_points = points;
        FrMsgBroadcast(0x10000066, 11, 0);
    }
    // The record is two words, the kind and a code; the code matters only for failures and is 0 by
    // default.
    static void Answer(u32 event, u32 kind, u32 code = 0) {
        const u32 record[2] = {kind, code};
        FrMsgBroadcast(event, reinterpret_cast<FrParam>(record), 0);
    }
    // Sends the click without checking that the button is shown, so tests use ButtonOffered for
    // that.
    void Click() { FrFrameSend(Child(VN_HERO_BUTTON), CTL_BTN_MSG_CLICK, 0, 0); }

    FrHandle w = 0;
};

TEST_F(VnUnlockHeroTest, AnUnlockedOfferIsGreyAndOffersNoButton) {
    Page();
    Heroes({Offer(3, 2), Offer(5, 4, VN_HERO_UNLOCKED)});
    EXPECT_TRUE(VnUnlockHeroIsUnlocked(w, 5));
    EXPECT_FALSE(VnUnlockHeroIsUnlocked(w, 3));
    // A bit for hero 5 needs storage, and the set grows by whole chunks.
    EXPECT_EQ(State().unlockedWords, VN_HERO_CHUNK_WORDS) << "grown by one chunk";
    const FrHandle cost5 = FrFrameGetChild(Row(5), VN_HERO_ENTRY_COST);
    EXPECT_EQ(Stored(cost5), Words(TextEncodeId(1076)));
    EXPECT_EQ(Colour(cost5), VN_HERO_GREY);
    g_points = 100000;
    Counter(100000);
    Select(5);
    // Hero 5 plus one.
    EXPECT_EQ(State().selected, 6u);
    // The balance is ample, so it is the unlocked state and not the cost that keeps the button
    // away.
    EXPECT_FALSE(ButtonOffered());
    const FrHandle cost = Child(VN_HERO_COST);
    ASSERT_TRUE(Offered(cost));
    // For an unlocked hero the cost line changes to a sentence that takes the hero's name as its
    // coded argument.
    EXPECT_EQ(Stored(cost), Words(TextEncodeIdArgs(54559, {TextArgCoded(TEXT_ARG_CODED_FIRST,
                                                                         TextEncodeId(ConstHeroGet(5)->texts[0]))})));
    EXPECT_EQ(Colour(cost), VN_HERO_GREY);
    // The counterpart: with the same balance, a hero still locked does offer the button.
    Select(3);
    EXPECT_TRUE(ButtonOffered());
    // The row's record: the offer's words as the Part lays them out.
    VnHeroRecord r{};
    r.hero = 3;
    ASSERT_EQ(FrFrameSend(HeroList(), VN_HERO_LIST_RECORD, reinterpret_cast<FrParam>(&r), 0), 1u);
    EXPECT_EQ(r.profession, 2u);
    EXPECT_EQ(r.listA, 603u);
    EXPECT_EQ(r.listB, 503u);
    // The cost comes from the constant hero table; the offer carries none.
    EXPECT_EQ(r.cost, ConstHeroGet(3)->value);
    EXPECT_EQ(r.flags, 0u);
}

TEST_F(VnUnlockHeroTest, TheBalanceAgainstTheCostDecidesTheButtonAndColour) {
    // Taken from the table, so the cases stay on either side of the limit if the hero's cost
    // changes.
    const u32 hero = 7, cost = ConstHeroGet(hero)->value;
    // With a cost of 0, cost - 1 would wrap round to the largest u32 and the second case would
    // test the wrong thing.
    ASSERT_GT(cost, 0u);
    const struct {
        const char* what;
        u32 points;
        bool button;
        u32 colour;
    } kCases[] = {
        {"equal to the cost", cost, true, VN_HERO_WHITE},
        {"one point less", cost - 1, false, VN_HERO_RED},
        {"far more", cost * 3, true, VN_HERO_WHITE},
        {"none", 0, false, VN_HERO_RED},
    };
    Page();
    Heroes({Offer(hero, 1)});
    Select(hero);
    // All cases run on one page with the selection kept, so the button has to go and come back:
    // shown, hidden, shown, hidden.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The counter event alone updates the balance, the cost and the row.
        Counter(c.points);
        // Having exactly the cost is enough; one point less is not.
        EXPECT_EQ(ButtonOffered(), c.button);
        EXPECT_EQ(Colour(Child(VN_HERO_COST)), c.colour);
        // The text names the same cost in each case; only its colour follows the balance.
        EXPECT_EQ(Stored(Child(VN_HERO_COST)), Words(TextEncodeIdArgs(54516, {TextArgNum(TEXT_ARG_NUM_FIRST, cost)})));
        EXPECT_EQ(Colour(FrFrameGetChild(Row(hero), VN_HERO_ENTRY_COST)), c.colour);
        EXPECT_EQ(Stored(Child(VN_HERO_BALANCE)),
                  Words(TextEncodeIdArgs(1070, {TextArgNum(TEXT_ARG_NUM_FIRST, c.points)})));
    }
    // Another counter changes nothing.
    Counter(cost);
    // Set without the event for counter 11. If the page asked for the balance again on counter 13
    // it would read 0 and hide the button.
    g_points = 0;
    FrMsgBroadcast(0x10000066, 13, 0);
    EXPECT_TRUE(ButtonOffered());
    // Nothing selected: no cost text, no button.
    CtlFrameListClearSelection(List());
    // Clearing brings the field back to 0, the value for no selection.
    EXPECT_EQ(State().selected, 0u);
    EXPECT_FALSE(Offered(Child(VN_HERO_COST)));
    EXPECT_FALSE(ButtonOffered());
}

TEST_F(VnUnlockHeroTest, TheRequestAndItsAnswers) {
    Page();
    // The page already exists and no counter event follows, so the button check at the end holds
    // only if the page asks for the balance again after its creation.
    g_points = 1000000;
    Heroes({Offer(3, 2), Offer(4, 6)});
    // A success without a pending hero changes nothing.
    Answer(VN_EVENT_DONE, VN_SERVICE_UNLOCK_HERO);
    EXPECT_FALSE(VnUnlockHeroIsUnlocked(w, 3));
    // Zero words, so the stray success did not even allocate the unlocked set.
    EXPECT_EQ(State().unlockedWords, 0u);
    Select(3);
    Click();
    // Comparing the whole vector also proves that one click sent exactly one request.
    EXPECT_EQ(g_requests, std::vector<u32>{14u << 24 | 3});
    // Hero 3 plus one. While it is set the button is withheld, which keeps a second request from
    // starting.
    EXPECT_EQ(State().pending, 4u);
    EXPECT_FALSE(ButtonOffered());
    // Another kind's answers leave it pending.
    Answer(VN_EVENT_DONE, VN_SERVICE_UNLOCK_ITEM);
    Answer(VN_EVENT_FAILED, VN_SERVICE_UNLOCK_ITEM, 5);
    // Item answers are broadcast too and reach this page, so it must compare the kind before it
    // ends its own request.
    EXPECT_EQ(State().pending, 4u);
    EXPECT_FALSE(VnUnlockHeroIsUnlocked(w, 3));
    Answer(VN_EVENT_DONE, VN_SERVICE_UNLOCK_HERO);
    EXPECT_EQ(State().pending, 0u);
    EXPECT_TRUE(VnUnlockHeroIsUnlocked(w, 3));
    VnHeroRecord r{};
    r.hero = 3;
    FrFrameSend(HeroList(), VN_HERO_LIST_RECORD, reinterpret_cast<FrParam>(&r), 0);
    // The list keeps flags of its own per row, so the success has to reach them as well as the
    // page's unlocked set.
    EXPECT_EQ(r.flags & VN_HERO_UNLOCKED, VN_HERO_UNLOCKED);
    EXPECT_EQ(Colour(Child(VN_HERO_COST)), VN_HERO_GREY);
    EXPECT_FALSE(ButtonOffered());
    // A double click on a row unlocks it; the failure shows the box.
    Select(4);
    // Notification 8 is the row's double click. It sends the request without the button.
    FrFrameNotifyParent(Row(4), 8, 0, 0);
    EXPECT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(g_requests.back(), 14u << 24 | 4);
    Answer(VN_EVENT_FAILED, VN_SERVICE_UNLOCK_HERO, 5);
    EXPECT_TRUE(Child(VN_HERO_ERROR));
    // A failure has to clear the pending hero, otherwise the button would stay away and no second
    // try would be possible.
    EXPECT_EQ(State().pending, 0u);
    EXPECT_FALSE(VnUnlockHeroIsUnlocked(w, 4));
    EXPECT_TRUE(ButtonOffered());
}

TEST_F(VnUnlockHeroTest, OffersFromTheServerAreCheckedAgainstTheTable) {
    Page();
    g_points = 1000000;
    // VN_HERO_TABLE is the first id outside the table. Hero 200 carries the unlocked flag so that
    // a bit set before the range check would show up, and 37 comes twice with different
    // professions.
    Heroes({Offer(200, 1, VN_HERO_UNLOCKED), Offer(VN_HERO_TABLE, 1), Offer(37, 14), Offer(37, 3), Offer(0, 1)});
    EXPECT_FALSE(Row(200));
    EXPECT_FALSE(Row(VN_HERO_TABLE));
    EXPECT_EQ(State().unlockedWords, 0u) << "no bit for a skipped hero";
    ASSERT_TRUE(Row(37));
    ASSERT_TRUE(Row(0));
    // Offered twice: the first stays. Its profession beyond the table is named by text 3.
    VnHeroRecord r{};
    r.hero = 37;
    FrFrameSend(HeroList(), VN_HERO_LIST_RECORD, reinterpret_cast<FrParam>(&r), 0);
    // 14 and not 3 shows that the second offer for hero 37 did not overwrite the first.
    EXPECT_EQ(r.profession, 14u);
    const std::vector<TextWord> name = Stored(FrFrameGetChild(Row(37), VN_HERO_ENTRY_NAME));
    EXPECT_EQ(name, Words(TextEncodeIdArgs(56262, {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(ConstHeroGet(37)->texts[0])),
                                                   TextArgCoded(TEXT_ARG_CODED_FIRST + 1, TextEncodeId(3))})));
    Select(37);
    EXPECT_EQ(Stored(FrFrameGetChild(Preview(), VN_HERO_PREVIEW_PROFESSION)), Words(TextEncodeId(3)));
    // Hero 0 is a hero like any other.
    Select(0);
    EXPECT_EQ(State().selected, 1u);
    Click();
    // Hero 0 leaves the low bits empty, so the code is the kind alone. It works only because the
    // page keeps heroes plus one and does not take 0 for none.
    EXPECT_EQ(g_requests, std::vector<u32>{14u << 24});
    // Broken lists.
    const HeroListEvent none{VN_SERVICE_UNLOCK_HERO, 5, nullptr};
    FrMsgBroadcast(VN_EVENT_HEROES, reinterpret_cast<FrParam>(&none), 0);
    FrMsgBroadcast(VN_EVENT_HEROES, 0, 0);
    EXPECT_TRUE(Row(37));
}

TEST_F(VnUnlockHeroTest, ThePreviewShowsTheSelectedHeroAndGivesWayWhenTooLow) {
    // High enough that the list has room for its preview; too low a list would hide it.
    Page(FrRect{0, 0, 600, 700});
    Heroes({Offer(3, 2), Offer(4, 6)});
    Select(4);
    // The figure: the view words at creation, then the composite handed over and released.
    ASSERT_GE(g_doll.size(), 2u);
    EXPECT_EQ(g_doll[0].msg, u32(GM_DOLL_VIEW));
    EXPECT_EQ(std::vector<u32>(g_doll[0].words, g_doll[0].words + 3), (std::vector<u32>{1, 1, 4}));
    EXPECT_EQ(g_doll.back().msg, u32(GM_DOLL_OWNER_MODEL));
    EXPECT_EQ(g_doll.back().model, kComposite);
    // List A comes first, then list B: 604 and 504 for hero 4. Swapped arguments would show here.
    EXPECT_EQ(g_made.back(), (std::pair<u32, u32>{604, 504}));
    // Each composite made was released again after it was handed to the figure.
    EXPECT_EQ(g_live, 0) << "the preview keeps no handle of its own";
    EXPECT_EQ(Stored(FrFrameGetChild(Preview(), VN_HERO_PREVIEW_NAME)), Words(TextEncodeId(ConstHeroGet(4)->texts[0])));
    // The preview's child ids are consecutive from the figure to the description, so the loops
    // cover all its parts.
    for (u32 id = VN_HERO_PREVIEW_DOLL; id <= VN_HERO_PREVIEW_DESCRIPTION; ++id)
        EXPECT_TRUE(Offered(FrFrameGetChild(Preview(), id))) << id;
    CtlFrameListClearSelection(List());
    for (u32 id = VN_HERO_PREVIEW_DOLL; id <= VN_HERO_PREVIEW_DESCRIPTION; ++id)
        EXPECT_FALSE(Offered(FrFrameGetChild(Preview(), id))) << id;

}

// The list alone: the preview at most 150 high, and only within half the height.
TEST_F(VnUnlockHeroTest, ATooLowListHidesThePreviewButStillSelects) {
    // The limit sits at 300: half of it is 150, just the preview's height. Half of 299 is 149.5,
    // so there the preview gives way.
    const struct {
        float height;
        bool preview;
    } kCases[] = {{400, true}, {300, true}, {299, false}, {120, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.height);
        // The list is built without a page around it, so its height is exactly the one under test.
        const FrHandle list = Control(Parent(), VnUnlockHeroListProc, 0, 0, "list", FrRect{0, 0, 500, c.height});
        std::vector<u32> selected;
        for (const u32 hero : {3u, 4u}) {
            const HeroData h = Offer(hero, 2);
            FrFrameSend(list, VN_HERO_LIST_ADD, reinterpret_cast<FrParam>(&h), 0);
        }
        // The sizes below are valid only after a layout pass, since adding rows does not promise
        // one.
        FrRectRelayoutPass();
        const FrHandle preview = FrFrameGetChild(list, VN_HERO_LIST_PREVIEW);
        EXPECT_EQ(FrFrameIsEnabled(preview) != 0, c.preview);
        const FrHandle view = FrFrameGetChild(list, VN_HERO_LIST_VIEW);
        const FrRect r = FrHandleToRecord(view)->rect.frame, whole = FrHandleToRecord(list)->rect.frame;
        // At 400 the rows keep 250 and at 300 they keep 150; at 299 they get the full 299.
        EXPECT_FLOAT_EQ(r.top - r.bottom, c.preview ? c.height - 150 : c.height);
        // The rows stay at the bottom in each case, so the preview takes its room from the top.
        EXPECT_FLOAT_EQ(r.bottom, whole.bottom);
        // The selection still reaches the preview's record.
        CtlFrameListSelect(CtlViewGetContent(view), 4);
        EXPECT_EQ(g_made.back(), (std::pair<u32, u32>{604, 504}));
        // Each case needs a fresh list, as the next one is made under the same parent.
        FrFrameDestroy(list);
    }
}

TEST_F(VnUnlockHeroTest, TheLayoutRunsFromTopToBottom) {
    const float W = 600, H = 640;
    // Placed away from the corner so that a mix-up of page and parent coordinates changes the
    // numbers.
    Page(FrRect{100, 50, 100 + W, 50 + H});
    Heroes({Offer(3, 2)});
    Select(3);
    FrRectRelayoutPass();
    // Frame rectangles share one coordinate space, so the page's corner is subtracted. The y axis
    // points up: the top of the page is H and its bottom 0.
    auto rect = [&](u32 id) {
        const FrRect r = FrHandleToRecord(Child(id))->rect.frame;
        const FrRect p = FrHandleToRecord(w)->rect.frame;
        return FrRect{r.left - p.left, r.bottom - p.bottom, r.right - p.left, r.top - p.bottom};
    };
    // Measures the height the control would like at the given width.
    auto natural = [&](u32 id, float width) {
        FrSize s{0, 0};
        FrFrameMeasure(&s, Child(id), FrSize{width, 0});
        return s;
    };
    const float line = FrFrameGetFontHeight(w);
    const FrRect help = rect(VN_HERO_HELP), balance = rect(VN_HERO_BALANCE);
    EXPECT_FLOAT_EQ(help.top, H);
    EXPECT_FLOAT_EQ(help.bottom, H - natural(VN_HERO_HELP, W).height);
    // One empty line between the help text and the balance.
    EXPECT_FLOAT_EQ(balance.top, help.bottom - line);
    const FrRect cancel = rect(VN_HERO_CANCEL), unlock = rect(VN_HERO_BUTTON);
    EXPECT_FLOAT_EQ(cancel.right, W);
    // The buttons sit against the right edge, cancel outermost and unlock touching it. Each is at
    // least 100 wide even if its caption is short.
    EXPECT_FLOAT_EQ(unlock.right, cancel.left);
    EXPECT_GE(cancel.right - cancel.left, 100.0f);
    EXPECT_GE(unlock.right - unlock.left, 100.0f);
    // The taller button decides where the rest may begin.
    const float buttons = std::max(cancel.top, unlock.top);
    const FrRect cost = rect(VN_HERO_COST), list = rect(VN_HERO_LIST);
    // Going up: half a line above the buttons comes the cost, then a full line, then the list,
    // which fills what is left to one line below the balance.
    EXPECT_FLOAT_EQ(cost.bottom, buttons + line / 2);
    EXPECT_FLOAT_EQ(list.bottom, cost.top + line);
    EXPECT_FLOAT_EQ(list.top, balance.bottom - line);
}

TEST_F(VnUnlockHeroTest, ProgrammingErrorsAreFatal) {
    // In this style the death test runs the test program again for the child process instead of
    // going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Named lambdas because EXPECT_DEATH is a macro: commas inside braces would split its
    // argument.
    auto wrongKind = [this] {
        const VnServiceOffer item{VN_SERVICE_UNLOCK_ITEM, 0, 0, 1};
        FrFrameCreate(Parent(), 0, 1, VnUnlockHeroProc, reinterpret_cast<FrParam>(&item), nullptr);
    };
    EXPECT_DEATH(wrongKind(), "");
    auto nothingSelected = [this] {
        Page();
        // Notifies the page directly as if the button had been clicked, past the hidden state that
        // normally prevents it. The page is made in the child process only, so w stays 0 in this
        // one.
        FrFrameNotifyParent(Child(VN_HERO_BUTTON), CTL_BTN_CLICKED, 0, 0);
    };
    EXPECT_DEATH(nothingSelected(), "");
}

}  // namespace

}  // namespace vnunlockherotest
