// The auto-complete edit: candidates kept by their A-Z-folded text with
// their ids and rows, the drop list filtered while typing, inline completion,
// walking the list with Up and Down, activation and placement.
#include "Engine/Controls/CtlEditAutoComplete.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrKey.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr u32 kKeyBackspace = 18, kKeyDown = 28, kKeyUp = 31;

class CtlEditAutoCompleteTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    // Unless a test gives its own rectangle, the box is 200 x 20 with its lower edge at 600, which
    // leaves room below it for the list.
    FrHandle Box(u32 style, FrRect r = {100, 600, 300, 620}) {
        const FrHandle b = Control(parent, CtlEditAutoCompleteProc, style, 0, "ed", r);
        Paint();
        return b;
    }
    // Joins the candidates into one record, each followed by its terminator, and the length counts
    // those too: "a" and "bc" make a record of 5.
    static void Candidates(FrHandle box, const std::vector<std::u16string>& list) {
        std::u16string all;
        for (const std::u16string& s : list)
            all += s + u'\0';
        CtlEditAutoCompleteSetCandidates(box, all.c_str(), u32(all.size()));
    }
    // The list sits inside a view that is the box's first child. While the list is closed there is
    // no such child and this gives 0, which is also how the tests see that it closed.
    static FrHandle List(FrHandle box) {
        const FrHandle view = FrFrameGetChild(box, 0);
        return view ? CtlViewGetContent(view) : 0;
    }
    static std::string Text(FrHandle box) {
        char16_t buf[256];
        CtlEditGetText(box, 256, buf);
        return Narrow(buf);
    }
    static std::string RowText(FrHandle row) {
        TArray<char16_t> t;
        CtlTextSelectableGetText(row, &t);
        return Narrow(t.Ptr());
    }
    // The shown rows' texts in list order.
    static std::vector<std::string> Shown(FrHandle box) {
        std::vector<std::string> out;
        const FrHandle list = List(box);
        FrHandle row = 0;
        u32 id = 0;
        // Walks by id: each step asks for the shown row after the last id, hidden rows are passed
        // over, and a row of 0 ends the loop.
        for (CtlFrameListGetRelativeShown(list, CTL_FRAMELIST_FIRST, 0, &row, &id); row;
             CtlFrameListGetRelativeShown(list, CTL_FRAMELIST_AFTER, id, &row, &id))
            out.push_back(RowText(row));
        return out;
    }
    // Sends the characters straight to the box, one event for each UTF-16 unit, without going
    // through the focus; tests that need the focus set it first.
    static void Type(FrHandle box, const std::u16string& s) {
        for (char16_t c : s) {
            FrKeyEvent e{c, 0, 0};
            FrMsgSendTop(FrHandleToRecord(box), FR_MSG_CHARACTER, FrParam(&e), 0);
        }
    }
    static void Press(FrHandle box, u32 key) {
        FrKeyEvent e{key, 0, 0};
        FrMsgSendTop(FrHandleToRecord(box), FR_MSG_KEY_DOWN, FrParam(&e), 0);
    }
    // The frame's rectangle (margins included) in root coordinates.
    static FrRect ScreenRect(FrHandle f) {
        // The position is relative to the parent, so the parent is the frame to map from.
        FrPoint pos{};
        FrSize s{};
        FrFrameGetGeometry(f, &pos, &s, nullptr, nullptr);
        FrPoint at{};
        FrFramePointToFrame(&at, FrFrameGetParent(f), pos, 0);
        return FrRect{at.x, at.y, at.x + s.width, at.y + s.height};
    }
    FrHandle parent = 0;
};

TEST_F(CtlEditAutoCompleteTest, CandidatesKeepTheirIdsAndRows) {
    const FrHandle box = Box(CTL_EDIT_AC_ALWAYS);
    Candidates(box, {u"cherry", u"Banana", u"apple"});
    // With this style the focus alone opens the list, even over an empty text. A box of style 0
    // waits for a typed character.
    FrFrameSetFocus(box);
    const FrHandle list = List(box);
    ASSERT_NE(list, 0u);
    // Natural order, every row shown for the empty text.
    EXPECT_EQ(Shown(box), (std::vector<std::string>{"Banana", "apple", "cherry"}));
    // Ids follow the order in which candidates were given, not the order shown: cherry 0, Banana
    // 1, apple 2.
    const FrHandle apple = CtlFrameListGetItem(list, 2);
    EXPECT_EQ(RowText(apple), "apple");

    Candidates(box, {u"cherry", u"Banana", u"apple"});
    EXPECT_EQ(CtlFrameListGetItem(list, 2), apple);
    EXPECT_EQ(Shown(box).size(), 3u);
    // Case of A-Z alone keeps the node, its text and its id; a missing one goes.
    Candidates(box, {u"APPLE", u"cherry", u"date"});
    EXPECT_EQ(CtlFrameListGetItem(list, 2), apple);
    EXPECT_EQ(RowText(apple), "apple");
    // Banana's id is not handed on: date, third in the new list, gets the fresh id 3 instead of
    // the free 1.
    EXPECT_EQ(CtlFrameListGetItem(list, 1), 0u);
    // A new row waits, hidden, for the next change of the text.
    const FrHandle date = CtlFrameListGetItem(list, 3);
    ASSERT_NE(date, 0u);
    EXPECT_EQ(RowText(date), "date");
    EXPECT_EQ(Shown(box), (std::vector<std::string>{"apple", "cherry"}));
    Type(box, u"d");
    EXPECT_EQ(Shown(box), (std::vector<std::string>{"date"}));
    EXPECT_EQ(Text(box), "date");
    // Losing the focus closes the list.
    FrFrameSetFocus(0);
    EXPECT_EQ(FrFrameGetChild(box, 0), 0u);
    // Only the record's length is read: a string cut there ends there.
    CtlEditAutoCompleteSetCandidates(box, u"cherryXYZ", 6);
    // The text was still "date", which would have filtered cherry out when the focus opens the
    // list again.
    CtlEditSetText(box, u"");
    FrFrameSetFocus(box);
    EXPECT_EQ(Shown(box), (std::vector<std::string>{"cherry"}));
    EXPECT_NE(CtlFrameListGetItem(List(box), 0), 0u);  // cherry keeps its id
    EXPECT_EQ(CtlFrameListGetItem(List(box), 3), 0u);
}

TEST_F(CtlEditAutoCompleteTest, TypingCompletesInlineAndBackspaceDoesNotAgain) {
    const FrHandle box = Box(0);
    Candidates(box, {u"apricot", u"apple", u"banana"});
    FrFrameSetFocus(box);
    EXPECT_EQ(FrFrameGetChild(box, 0), 0u);
    Type(box, u"a");
    // Completion takes the first shown match, and rows are sorted, so apple wins although apricot
    // was given first.
    EXPECT_EQ(Text(box), "apple");
    EXPECT_EQ(Shown(box), (std::vector<std::string>{"apple", "apricot"}));
    Press(box, kKeyBackspace);  // takes the selected "pple"
    EXPECT_EQ(Text(box), "a");
    // Typing on replaces the completed part.
    Type(box, u"pr");
    // The p makes "ap", completed to "apple" with "ple" selected; the r replaces that selection,
    // and "apr" now completes to "apricot".
    EXPECT_EQ(Text(box), "apricot");
    Type(box, u"x");
    EXPECT_EQ(Text(box), "aprx");
    // Without a match the list has no rows; it closes once the text is empty.
    EXPECT_TRUE(Shown(box).empty());
    // An empty text closes the list.
    for (int i = 0; i < 4; ++i)
        Press(box, kKeyBackspace);
    EXPECT_EQ(Text(box), "");
    EXPECT_EQ(FrFrameGetChild(box, 0), 0u);
}

TEST_F(CtlEditAutoCompleteTest, UpAndDownWalkTheShownRowsAndBack) {
    const FrHandle box = Box(0);
    Candidates(box, {u"apricot", u"apple", u"banana"});
    FrFrameSetFocus(box);
    Type(box, u"ap");
    EXPECT_EQ(Text(box), "apple");
    // The inline completion selects no row, so the first Down lands on apple and the text looks
    // unchanged. From there the walk is a ring of apple, apricot and the typed "ap" with no row
    // selected; banana is filtered out and takes no part.
    Press(box, kKeyDown);
    EXPECT_EQ(Text(box), "apple");
    Press(box, kKeyDown);
    EXPECT_EQ(Text(box), "apricot");
    Press(box, kKeyDown);  // past the last: what was typed
    EXPECT_EQ(Text(box), "ap");
    u32 id = 0;
    EXPECT_EQ(CtlFrameListGetSelection(List(box), &id), 0u);
    Press(box, kKeyUp);  // from no selection: the last shown row
    EXPECT_EQ(Text(box), "apricot");
    Press(box, kKeyUp);
    EXPECT_EQ(Text(box), "apple");
    Press(box, kKeyUp);
    EXPECT_EQ(Text(box), "ap");
}

TEST_F(CtlEditAutoCompleteTest, ActivatingARowTakesItAndClosesTheList) {
    const FrHandle box = Box(0);
    Candidates(box, {u"apricot", u"apple"});
    FrFrameSetFocus(box);
    Type(box, u"a");
    // The list came up while typing, so a paint goes before its row's rectangle is read.
    Paint();
    const FrHandle row = CtlFrameListGetItem(List(box), 0);  // apricot
    const FrRect r = ScreenRect(row);
    Move((r.left + r.right) / 2, (r.bottom + r.top) / 2);
    Click((r.left + r.right) / 2, (r.bottom + r.top) / 2);
    EXPECT_EQ(Text(box), "apricot");
    EXPECT_EQ(FrFrameGetChild(box, 0), 0u);
}

TEST_F(CtlEditAutoCompleteTest, TheListHangsBelowOrStandsAboveNearTheBottom) {
    struct Case {
        FrRect box;
        bool above;
    };
    const Case cases[] = {{{100, 600, 300, 620}, false}, {{100, 0, 300, 20}, true}};
    // The second box stands on the root's lower edge with no room beneath it, so the list's bottom
    // has to meet the box's top at 20.
    for (const Case& c : cases) {
        const FrHandle box = Box(0, c.box);
        Candidates(box, {u"apple", u"apricot"});
        FrFrameSetFocus(box);
        Type(box, u"a");
        Paint();
        const FrRect list = ScreenRect(FrFrameGetChild(box, 0));
        const FrRect b = ScreenRect(box);
        // Guards against an empty list, which could satisfy the edge checks below without showing
        // anything.
        EXPECT_GT(list.top - list.bottom, 0.0f);
        if (c.above)
            EXPECT_EQ(list.bottom, b.top);
        else
            EXPECT_EQ(list.top, b.bottom);
        EXPECT_EQ(list.left, b.left);
        FrFrameDestroy(box);
    }
}

// Fills four fields of the caller's record and answers the message itself; the fields it does not
// name keep what the caller put there.
u32 SkinProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == CTL_EDIT_AC_MSG_METRICS) {
        auto* m = reinterpret_cast<CtlEditAutoCompleteMetrics*>(l);
        m->left = 10;
        m->extraWidth = 5;
        m->gapBelow = -2;
        m->maxHeight = 15;
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}

TEST_F(CtlEditAutoCompleteTest, ASkinGivesTheListsOffsetsAndHeight) {
    const FrHandle box = Box(0);
    // Pushed before the typing that opens the list, so the metrics are already answered here when
    // it is placed.
    FrFramePushProc(box, SkinProc, 0);
    Candidates(box, {u"apple", u"apricot"});
    FrFrameSetFocus(box);
    Type(box, u"a");
    Paint();
    const FrRect list = ScreenRect(FrFrameGetChild(box, 0));
    const FrRect b = ScreenRect(box);
    EXPECT_EQ(list.left, b.left + 10);
    // 200 - 10 + 5 = 195, so the list runs from 110 to 305 and its right edge passes the box's by
    // 5.
    EXPECT_EQ(list.right - list.left, b.right - b.left - 10 + 5);
    EXPECT_EQ(list.top, b.bottom - 2);
    EXPECT_EQ(list.top - list.bottom, 15.0f);  // two rows would be taller
}

}  // namespace
