// Selectable rows: the natural order against its model, the mouse and
// state notifications, the label column, coded texts and the state
// backgrounds, alone and as the items of a selecting frame list.
#include "Engine/Controls/CtlTextSelectable.h"

#include <sstream>

#include "Engine/Controls/CtlFrameList.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Widens byte by byte without decoding, which is enough for plain ASCII test texts.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

class CtlTextSelectableTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    // A row under the fixture's parent. The default rectangle is 200 by 20, and the tests aim the
    // mouse at (150, 110) because that point lies inside it.
    FrHandle Row(u32 style, const TextWord* coded = nullptr, const std::string& name = "R",
                 FrRect r = {100, 100, 300, 120}) {
        return Control(parent, CtlTextSelectableProc, style, FrParam(coded), name, r);
    }
    // Returns the text as shown, which is empty while a coded text is still waiting to be
    // delivered.
    static std::string Text(FrHandle f) {
        TArray<char16_t> out;
        CtlTextSelectableGetText(f, &out);
        return Narrow(out.Ptr());
    }
    // Sender and code of each note, without the arguments.
    Log Codes() {
        // "R9=1" becomes "R9". The notes are taken out as they are read, so each call reports only
        // what happened since the last one.
        Log out;
        for (const std::string& n : TakeNotes())
            out.push_back(n.substr(0, n.find('=')));
        return out;
    }
    // Colour of the state background, "" for none.
    static std::string Background(FrHandle f) {
        // A row of the model dump ends in its colour, so the part after the last space is taken.
        // More than one background is reported as a failure.
        const Log rows = Rows(f, 0);
        if (rows.empty())
            return "";
        EXPECT_EQ(rows.size(), 1u);
        return rows[0].substr(rows[0].rfind(' ') + 1);
    }
    // Sends the measure message straight to the frame with w and h as the limits. The result
    // starts at -1, so an answer of 0 can be told from no answer.
    static FrSize Measure(FrHandle f, float w, float h) {
        FrSize wanted{-1, -1};
        FrMeasureRecord r{w, h, &wanted};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MEASURE, FrParam(&r), 0);
        return wanted;
    }
    FrHandle parent = 0;
};

// Each line holds two texts and the expected sign, separated by tabs. The fixed pairs at the end
// show the rule's limit: "item 9" comes before "item 10", but with letters behind the digits "item
// 9b" comes after "item 10a", as in plain character order.
TEST_F(CtlTextSelectableTest, NaturalOrderAgreesWithTheModel) {
    std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Engine/Controls/natural/pairs.tsv");
    ASSERT_TRUE(in.good());
    std::string line;
    u32 rows = 0, signs[3] = {0, 0, 0};
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string a, b, sign;
        std::getline(s, a, '\t');
        std::getline(s, b, '\t');
        std::getline(s, sign, '\t');
        const int expected = std::stoi(sign);
        EXPECT_EQ(CtlTextCompareNatural(Wide(a).c_str(), Wide(b).c_str()), expected)
            << '"' << a << "\" against \"" << b << '"';
        // Shifts -1, 0 and 1 to the indices 0, 1 and 2.
        ++signs[expected + 1];
        ++rows;
    }
    EXPECT_GT(rows, 1000u);
    // The seeded set reaches every outcome.
    EXPECT_GT(signs[0], 100u);
    // The middle slot counts the pairs that compare equal.
    EXPECT_GT(signs[1], 100u);
    EXPECT_GT(signs[2], 100u);
    EXPECT_EQ(CtlTextCompareNatural(u"item 9", u"item 10"), -1);
    EXPECT_EQ(CtlTextCompareNatural(u"item 9b", u"item 10a"), 1);
}

TEST_F(CtlTextSelectableTest, ListsSortRowsInNaturalOrder) {
    const FrHandle list =
        Control(parent, CtlFrameListSelectProc, 0, 0, "L", {0, 0, 200, 200});
    const char16_t* texts[] = {u"item 10a", u"item 9", u"item 9b", u"item 10"};
    for (u32 i = 0; i < 4; ++i) {
        // IDs start at 1 in the order of the array, so "item 10" gets ID 4, which the click below
        // relies on.
        const CtlFrameListItem item{0, i + 1, CtlTextSelectableProc, 0};
        const FrHandle row = CtlFrameListAddItem(list, &item);
        FrFrameSend(row, CTL_TEXTSEL_MSG_SET_PLAIN, FrParam(texts[i]), 0);
    }
    // Set only after all rows have their texts, so the list has to sort rows it already holds.
    CtlFrameListSetComparator(list, CtlTextSelectableCompare);
    std::vector<std::string> order;
    u32 id = 0;
    FrHandle f = 0;
    // Walks the list in its sorted order: the call writes the next frame and its ID, the ID is the
    // starting point for the next step, and a frame of 0 ends the loop.
    for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &f, &id); f;
         CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &f, &id))
        order.push_back(Text(f));
    EXPECT_EQ(order, (std::vector<std::string>{"item 9", "item 10", "item 10a", "item 9b"}));

    // A click asks the list, which selects the row.
    Paint();
    const FrHandle second = CtlFrameListGetItem(list, 4);  // "item 10"
    FrRect r{};
    CtlFrameListGetItemRect(list, 4, &r);
    // The list sits at the origin, so the middle of the item's rectangle can be used as a mouse
    // position without an offset.
    Click((r.left + r.right) / 2, (r.bottom + r.top) / 2);
    EXPECT_EQ(CtlTextSelectableIsSelected(second), 1u);
    EXPECT_EQ(Codes(), (Log{"L8", "L6"}));  // selected, then the row's activation
}

// Nobody answers the row here, so code 7, the request to be selected, leaves it unselected; only
// the select message changes that. Code 8 is the activation.
TEST_F(CtlTextSelectableTest, MouseAndStateNotifications) {
    struct Case {
        const char* what;
        u32 style;
        bool selected;
        Log down, up;
    };
    // Pressing an unselected row asks first and then activates, a selected one only activates, and
    // with the release style the activation waits for the button to come up.
    const Case cases[] = {
        {"unselected", 0, false, {"R7", "R8"}, {}},
        {"selected", 0, true, {"R8"}, {}},
        {"activated at release", CTL_TEXTSEL_ACTIVATE_ON_RELEASE, false, {"R7"}, {"R8"}},
    };
    for (const Case& c : cases) {
        const FrHandle row = Row(c.style);
        FrFrameSend(row, CTL_TEXTSEL_MSG_SET_PLAIN, FrParam(u"row"), 0);
        if (c.selected)
            FrFrameSend(row, CTL_TEXTSEL_MSG_SELECT, 0, 0);
        Down(0, 150, 110);
        EXPECT_EQ(Codes(), c.down) << c.what;
        Up(0, 150, 110);
        EXPECT_EQ(Codes(), c.up) << c.what;
        // Every case uses the same rectangle, so the old row must go before the next one is
        // clicked.
        FrFrameDestroy(row);
    }

    // Released outside: no activation.
    FrHandle row = Row(CTL_TEXTSEL_ACTIVATE_ON_RELEASE);
    Down(0, 150, 110);
    Move(500, 500, 1);
    Up(0, 500, 500);
    EXPECT_EQ(Codes(), (Log{"R7"}));
    FrFrameDestroy(row);

    // Hover selection asks on a move over an unselected row only.
    row = Row(CTL_TEXTSEL_HOVER_SELECT);
    Move(150, 110);
    EXPECT_EQ(Codes(), (Log{"R7"}));
    // Plays the part of the list, which would answer the request by selecting the row.
    FrFrameSend(row, CTL_TEXTSEL_MSG_SELECT, 0, 0);
    Move(160, 110);
    EXPECT_TRUE(Codes().empty());

    // Disabled while selected, or made unselectable while selected: 6.
    FrFrameEnable(row, 0);
    EXPECT_EQ(Codes(), (Log{"R6"}));
    FrFrameEnable(row, 1);
    // The row is enabled again but still selected, so this raises the notification a second time.
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_SELECTABLE, 0, 0);
    EXPECT_EQ(Codes(), (Log{"R6"}));
    EXPECT_EQ(CtlTextSelectableIsSelectable(row), 0u);
    // Must come before the steps below, which need a row that is not selected.
    FrFrameSend(row, CTL_TEXTSEL_MSG_UNSELECT, 0, 0);
    // An unselectable row ignores the mouse; disabling an unselected row says nothing.
    Click(150, 110);
    // Made selectable again first, so that the silence on disabling is due to the row being
    // unselected and nothing else.
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_SELECTABLE, 1, 0);
    FrFrameEnable(row, 0);
    EXPECT_TRUE(Codes().empty());
}

// The label column is as wide as it was set, whatever the number in it: it runs from 1 to 1 + 16 =
// 17, and the text starts there.
TEST_F(CtlTextSelectableTest, TheLabelHasItsOwnColumn) {
    const FrHandle row = Row(CTL_TEXTSEL_SINGLE_LINE);
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_PLAIN, FrParam(u"abc"), 0);
    CtlTextSelectableSetLabel(row, 3, 16);
    CtlTextSelectableLabel label{0, 0};
    FrFrameSend(row, CTL_TEXTSEL_MSG_GET_LABEL, 0, FrParam(&label));
    EXPECT_EQ(label.number, 3);
    EXPECT_EQ(label.width, 16.0f);
    Paint();
    std::vector<RecModel*> texts = Models(row, 6);
    ASSERT_EQ(texts.size(), 2u);
    // The client starts one unit in (margins 1, 0, 1, 2).
    EXPECT_EQ(texts[0]->text, u"3");
    EXPECT_EQ(texts[0]->textRect.left, 1.0f);
    EXPECT_LE(texts[0]->textRect.right, 17.0f);
    EXPECT_EQ(texts[1]->text, u"abc");
    EXPECT_EQ(texts[1]->textRect.left, 17.0f);
    EXPECT_EQ(texts[1]->textColour, 0xFFFFFFFFu);  // the frame's default colour

    // Measure: the label widens the text; an empty single-line row is one line tall.
    FrSize size = Measure(row, 500, 500);
    // 16 for the label plus three characters of 10.
    EXPECT_EQ(size.width, 46.0f);
    EXPECT_EQ(size.height, 10.0f);
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_PLAIN, 0, 0);
    size = Measure(row, 500, 500);
    // With no text left, only the label's width remains, while the single-line style keeps the
    // height of one line.
    EXPECT_EQ(size.width, 16.0f);
    EXPECT_EQ(size.height, 10.0f);
    // The result never exceeds the limits given: 16 is cut to 8 and the height of 10 to 4.
    EXPECT_EQ(Measure(row, 8, 4).width, 8.0f);
    EXPECT_EQ(Measure(row, 8, 4).height, 4.0f);
    // A label of -1 with width 0 takes the column away.
    CtlTextSelectableSetLabel(row, -1, 0);
    size = Measure(row, 500, 500);
    EXPECT_EQ(size.width, 0.0f);
    EXPECT_EQ(size.height, 10.0f);
    const FrHandle plain = Row(0);
    size = Measure(plain, 500, 500);
    EXPECT_EQ(size.width, 0.0f);
    // Without the single-line style an empty row has no height either.
    EXPECT_EQ(size.height, 0.0f);

    // Disabled rows draw grey.
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_PLAIN, FrParam(u"abc"), 0);
    FrFrameEnable(row, 0);
    Paint();
    texts = Models(row, 6);
    // Just the text is drawn, since the label was removed above.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->textColour, 0xFF808080u);
}

// Coded text arrives in two steps: it stays empty until Deliver, which also raises code 9. A
// change of language starts this over for coded text but leaves plain text alone.
TEST_F(CtlTextSelectableTest, CodedTextsDecodeAndFollowTheLanguage) {
    const FrHandle row = Row(0, TextEncodeId(kApple));
    EXPECT_EQ(Text(row), "");
    Deliver();
    EXPECT_EQ(TakeNotes(), (Log{"R9"}));
    EXPECT_EQ(Text(row), "apple");
    // The same coded text again asks nothing.
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_TEXT, FrParam(TextEncodeId(kApple)), 0);
    // Nothing is pending because the row compares the new coded text with the one it has, so the
    // shown text doesn't flicker to empty.
    EXPECT_EQ(FrTextPendingCount(), 0u);
    EXPECT_EQ(Text(row), "apple");
    TextSetLanguage(1);
    FrSetLanguage(1, 2);
    EXPECT_EQ(Text(row), "");
    Deliver();
    // The argument 1 marks a delivery caused by the language change; the first one carried none.
    EXPECT_EQ(TakeNotes(), (Log{"R9=1"}));
    EXPECT_EQ(Text(row), "pear tree");
    // Plain text is kept through a language change; null clears.
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_PLAIN, FrParam(u"typed"), 0);
    Language(0);
    EXPECT_EQ(Text(row), "typed");
    EXPECT_TRUE(TakeNotes().empty());
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_TEXT, FrParam(TextEncodeId(kAb)), 0);
    Deliver();
    EXPECT_EQ(Text(row), "ab");
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_TEXT, 0, 0);
    EXPECT_EQ(Text(row), "");
    Paint();
    EXPECT_TRUE(Models(row, 6).empty());
}

// Hover alone gives 404040, selection alone 808080 and both together 969696. A row that can't be
// selected draws no background, even though it is still marked as selected at the end.
TEST_F(CtlTextSelectableTest, StateBackgrounds) {
    const FrHandle row = Row(0);
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_PLAIN, FrParam(u"row"), 0);
    Paint();
    EXPECT_EQ(Background(row), "");
    Move(150, 110);
    Paint();
    EXPECT_EQ(Background(row), "#FF404040");
    FrFrameSend(row, CTL_TEXTSEL_MSG_SELECT, 0, 0);
    Paint();
    // Over the client rectangle (margins 1, 0, 1, 2).
    EXPECT_EQ(Rows(row, 0), (Log{"frme 6 [101 100 299 118] uv(0 1)-(1 0) #FF969696"}));
    Move(500, 500);
    Paint();
    EXPECT_EQ(Background(row), "#FF808080");
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_SELECTABLE, 0, 0);
    Paint();
    EXPECT_EQ(Background(row), "");
    EXPECT_EQ(CtlTextSelectableIsSelected(row), 1u);
}

// Each of these stops the program: unselecting a row that isn't selected, selecting one that is
// not selectable, asking for the state without an output pointer, and comparing a null text. The
// death checks run in a child process, so they leave the row here as it was, and the change to
// unselectable has to be sent outside them.
TEST_F(CtlTextSelectableTest, MisuseIsFatal) {
    const FrHandle row = Row(0);
    EXPECT_DEATH(FrFrameSend(row, CTL_TEXTSEL_MSG_UNSELECT, 0, 0), "CtlTextSelectable");
    FrFrameSend(row, CTL_TEXTSEL_MSG_SET_SELECTABLE, 0, 0);
    EXPECT_DEATH(FrFrameSend(row, CTL_TEXTSEL_MSG_SELECT, 0, 0), "CtlTextSelectable");
    EXPECT_DEATH(FrFrameSend(row, CTL_TEXTSEL_MSG_GET_SELECTED, 0, 0), "CtlTextSelectable");
    EXPECT_DEATH(CtlTextCompareNatural(nullptr, u"a"), "CtlTextSelectable");
}

}  // namespace
