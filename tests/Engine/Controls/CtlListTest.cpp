// The list control: selection by keys and message, removal and the freed-row
// notice, scrolling by bar and wheel in both directions, coded cell texts.
#include <vector>

#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Text/TextCoded.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Returns a copy, so a test can hold several coded texts at once without relying on how long the
// encoder's result lasts. The + 1 takes along the word that closes the text, which the length
// leaves out.
std::vector<char16_t> Coded(TextId id) {
    const TextWord* w = TextEncodeId(id);
    return std::vector<char16_t>(w, w + TextCodedLen(w) + 1);
}

class CtlListTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    // A one-column list 30 units high: rows without text are 3 high, so ten fit.
    FrHandle List(u32 style, const CtlListCreate* create = nullptr) {
        // The frame covers 100 to 300 across and 100 to 130 upwards. Rows are stacked from the top
        // edge, so row 0 lies at 127 to 130 in the coordinates that clicks use.
        FrHandle l = Control(parent, CtlListProc, style, FrParam(create), "L", {100, 100, 300, 130});
        Paint();
        return l;
    }
    static void Add(FrHandle l, u32 cellFlags = 0, u32 value = 0) {
        // The row field stays 0 in each call, yet the rows come out in call order: an insert
        // appends at the end.
        CtlListCell c{};
        c.flags = CTL_CELL_FLAGS | CTL_CELL_VALUE;
        c.cellFlags = cellFlags;
        c.value = value;
        FrFrameSend(l, CTL_LIST_MSG_INSERT, FrParam(&c), 0);
    }
    static i32 Get(FrHandle l, u32 msg) {
        // The control writes through the pointer in the first word. The cast turns an all-ones
        // answer into -1, which means no row.
        u32 v = 0;
        FrFrameSend(l, msg, FrParam(&v), 0);
        return i32(v);
    }
    static i32 Selected(FrHandle l) { return Get(l, CTL_LIST_MSG_GET_SELECTED); }
    static i32 First(FrHandle l) { return Get(l, CTL_LIST_MSG_GET_FIRST); }
    static i32 BarPos(FrHandle l) {
        i32 pos = 0;
        // The scroll bar is the list's child 0, and its position is asked from the bar itself, so
        // the tests catch a bar that has come apart from the list.
        FrFrameSend(FrFrameGetChild(l, 0), CTL_SCROLL_MSG_GET_POS, FrParam(&pos), 0);
        return pos;
    }
    void Wheel(i32 delta) {
        // Lays out first, so that the wheel event finds the list at its current place. The point
        // (200, 115) is the middle of the list, and the delta travels as the unsigned first value
        // of the event.
        FrRectRelayoutPass();
        FrMouseEvent e = Ev(u32(delta), 200, 115, 0);
        FrOnMouseWheel(&e);
    }
    static std::u16string Text(FrHandle l, i32 row) {
        // The zeroed buffer makes a text that has not arrived read as empty.
        char16_t buf[32] = {};
        CtlListCell c{};
        c.flags = CTL_CELL_TEXT;
        c.row = row;
        c.text = buf;
        c.textCapacity = 32;
        FrFrameSend(l, CTL_LIST_MSG_GET, FrParam(&c), 0);
        return buf;
    }
    FrHandle parent = 0;
};

TEST_F(CtlListTest, KeysAndMessageSelectOnlySelectableRows) {
    struct Case {
        u32 style;
        Log notes;
        i32 after82;
    };
    // Row 1 may not be selected; keys skip it, message 82 onto it gives none.
    const Case cases[] = {
        {0, {"L17", "L17=2", "L17"}, -1},
        {CTL_LIST_NO_SELECTION, {}, -1},
    };
    for (const Case& c : cases) {
        FrHandle l = List(c.style);
        Add(l);
        Add(l, CTL_CELL_UNSELECTABLE);
        Add(l);
        // Keys go to the focused frame, so without this line no key would reach the list.
        FrFrameSetFocus(l);
        Key(30);
        Key(30);
        Key(30);  // none below: unchanged
        Key(29);
        EXPECT_EQ(TakeNotes(), c.notes) << c.style;
        FrFrameSend(l, CTL_LIST_MSG_SELECT, 2, 0);
        EXPECT_EQ(Selected(l), c.style ? -1 : 2);
        FrFrameSend(l, CTL_LIST_MSG_SELECT, 1, 0);
        // Selecting a row that may not be selected clears the selection instead of leaving row 2
        // in place.
        EXPECT_EQ(Selected(l), c.after82);
        // A selection made by message tells the parent nothing; the caller already knows of it.
        EXPECT_TRUE(TakeNotes().empty());
        Paint();
        Click(110, 128);  // row 0
        EXPECT_EQ(Selected(l), c.style ? -1 : 0);
        TakeNotes();
        FrFrameDestroy(l);
    }
}

TEST_F(CtlListTest, RemovalMovesTheSelectionAndFreesRowsWithDataOnce) {
    FrHandle l = List(0);
    for (u32 v : {0u, 5u, 0u, 7u})
        Add(l, 0, v);
    // Values are 0, 5, 0, 7 and the last row is selected. Removing row 0 leaves 5, 0, 7, so the
    // selected row becomes 2 without being another row.
    FrFrameSend(l, CTL_LIST_MSG_SELECT, 3, 0);
    FrFrameSend(l, CTL_LIST_MSG_REMOVE, 0, 0);  // above: renumbered silently
    EXPECT_EQ(Selected(l), 2);
    EXPECT_TRUE(TakeNotes().empty());
    FrFrameSend(l, CTL_LIST_MSG_REMOVE, u32(-1), 0);  // the selected last row
    EXPECT_EQ(Selected(l), 1);
    // The freed notice names the row's old index, 2, because its value was 7, and then the new
    // selection is told.
    EXPECT_EQ(TakeNotes(), (Log{"L7=2", "L17=1"}));
    FrFrameSend(l, CTL_LIST_MSG_REMOVE, 1, 0);  // no data: selects the row above, silently freed
    EXPECT_EQ(TakeNotes(), (Log{"L17"}));
    EXPECT_EQ(Selected(l), 0);
    for (u32 v : {1u, 0u, 2u})
        Add(l, 0, v);
    FrFrameSend(l, CTL_LIST_MSG_CLEAR, 0, 0);
    // The rows now hold 5, 1, 0, 2. Clearing frees them from the last to the first and leaves out
    // row 2, whose value is 0. The lost selection is not reported.
    EXPECT_EQ(TakeNotes(), (Log{"L7=3", "L7=1", "L7"}));
    EXPECT_EQ(Get(l, CTL_LIST_MSG_GET_COUNT), 0);
    Add(l, 0, 9);
    Add(l);
    // Destroying the list gives the same notice as clearing: row 0 with value 9 is reported, the
    // row without a value is not.
    FrFrameDestroy(l);
    EXPECT_EQ(TakeNotes(), (Log{"L7"}));
}

TEST_F(CtlListTest, ParentMayDestroyTheListFromItsNotices) {
    for (u32 code : {u32(CTL_LIST_SELECTED), u32(CTL_LIST_ROW_FREED)}) {
        FrHandle l = List(0);
        Add(l, 0, 1);
        Add(l, 0, 2);
        // Selecting the last row makes a single removal send both notices, freed and selected, so
        // each can be the one that destroys the list.
        FrFrameSend(l, CTL_LIST_MSG_SELECT, 1, 0);
        onNotify = [&](const FrNotifyRecord* n) {
            // Destroying the list sends freed notices for the rows still in it, so this callback
            // can be entered again; the validity check guards against a second destroy.
            if (n->code == code && FrFrameIsValid(l))
                FrFrameDestroy(l);
        };
        FrFrameSend(l, CTL_LIST_MSG_REMOVE, 1, 0);
        EXPECT_FALSE(FrFrameIsValid(l));
        // The callback holds references to this round's l and code, so it has to go before they
        // do.
        onNotify = nullptr;
        TakeNotes();
    }
}

TEST_F(CtlListTest, BarAndWheelScrollBothWays) {
    struct Case {
        u32 style;
        u32 code;
        // First shown row before and after, then the bar's expected position. With 40 rows and ten
        // shown the last possible first row is 30, so bottom-up lists have bar = 30 - first: first
        // row 11 puts the bar at 19.
        i32 from, to, bar;
    };
    // 40 rows, ten shown: page forward moves shown - 1, back shown + 1;
    // bottom-up reverses them and counts the bar from the end.
    const Case cases[] = {
        {0, CTL_SCROLL_PAGE_FORWARD, 10, 19, 19},
        {0, CTL_SCROLL_PAGE_BACK, 20, 9, 9},
        {0, CTL_SCROLL_LINE_FORWARD, 10, 11, 11},
        {CTL_LIST_BOTTOM_UP, CTL_SCROLL_PAGE_FORWARD, 20, 11, 19},
        {CTL_LIST_BOTTOM_UP, CTL_SCROLL_PAGE_BACK, 10, 21, 9},
        {CTL_LIST_BOTTOM_UP, CTL_SCROLL_LINE_FORWARD, 10, 9, 21},
    };
    for (const Case& c : cases) {
        FrHandle l = List(c.style);
        for (int i = 0; i < 40; ++i)
            Add(l);
        Paint();
        FrFrameSend(l, CTL_LIST_MSG_SCROLL_TO, u32(c.from), 0);
        // Sends the notice in the bar's name, as if it had been clicked, so the list has to move
        // its rows and then set the bar itself.
        FrFrameNotifyParent(FrFrameGetChild(l, 0), c.code, 0, 0);
        EXPECT_EQ(First(l), c.to) << c.style << " " << c.code;
        EXPECT_EQ(BarPos(l), c.bar) << c.style << " " << c.code;
        Wheel(120);
        // One notch of 120 moves one row, towards row 0 in a normal list and away from it in a
        // bottom-up one, where the later rows lie higher.
        EXPECT_EQ(First(l), c.style ? c.to + 1 : c.to - 1);
        Wheel(-120);
        EXPECT_EQ(First(l), c.to);
        FrFrameDestroy(l);
    }
}

TEST_F(CtlListTest, CodedTextsArriveLaterAndFollowTheLanguage) {
    FrHandle l = List(0);
    auto apple = Coded(kApple), ab = Coded(kAb);
    // The order makes "ab" row 0 and "apple" row 1, which the searches below depend on.
    for (auto* text : {&ab, &apple}) {
        CtlListCell c{};
        c.flags = CTL_CELL_TEXT;
        c.text = text->data();
        FrFrameSend(l, CTL_LIST_MSG_INSERT, FrParam(&c), 0);
    }
    CtlListCell find{};
    find.flags = CTL_CELL_TEXT;
    find.text = apple.data();
    FrFrameSend(l, CTL_LIST_MSG_FIND, FrParam(&find), 0);
    EXPECT_EQ(find.row, -1);  // only arrived texts are compared
    EXPECT_EQ(Text(l, 1), u"");
    Paint();
    EXPECT_TRUE(Texts(l).empty());
    // Coded texts are looked up asynchronously: this hands over the finished ones, and the paint
    // after it is the first that can show them.
    Deliver();
    Paint();
    EXPECT_EQ(Texts(l), (Log{"ab#FFFFFFFF", "apple#FFFFFFFF"}));
    EXPECT_EQ(Text(l, 0), u"ab");
    EXPECT_EQ(Text(l, 1), u"apple");
    FrFrameSend(l, CTL_LIST_MSG_FIND, FrParam(&find), 0);
    EXPECT_EQ(find.row, 1);
    // Measured: the widest text, and the rows that fit the offered height.
    FrSize wanted{0, 0};
    FrFrameMeasure(&wanted, l, {400, 15});
    EXPECT_EQ(wanted.width, 50.0f);
    EXPECT_EQ(wanted.height, 10.0f);
    // A change of language fetches the coded texts anew without help from the caller: "pear tree"
    // has nine characters, so the width becomes 90.
    Language(1);
    EXPECT_EQ(Text(l, 1), u"pear tree");
    FrFrameMeasure(&wanted, l, {400, 100});
    EXPECT_EQ(wanted.width, 90.0f);
    EXPECT_EQ(wanted.height, 20.0f);
    Language(0);
    FrFrameDestroy(l);
}

TEST_F(CtlListTest, ColumnsShareTheWidthAndTheLastTakesTheRest) {
    struct Case {
        // The widths are fractions of the list for all columns but the last. In a list 200 wide,
        // 0.25 ends column 0 at 50, and 0.5 with 0.5 leaves nothing for the third column, so a hit
        // at 199 still belongs to column 1.
        u32 columns;
        std::vector<float> widths;
        std::vector<std::pair<float, i32>> xToColumn;
    };
    const Case cases[] = {
        {0, {}, {{1, 0}, {199, 0}}},  // no creation parameter: one column of width 1
        {2, {0.25f}, {{49, 0}, {51, 1}, {199, 1}}},
        {3, {0.5f, 0.5f}, {{99, 0}, {101, 1}, {199, 1}}},  // the last gets 0
    };
    for (const Case& c : cases) {
        const CtlListCreate create{c.columns, c.widths.data(), nullptr};
        FrHandle l = List(0, c.columns ? &create : nullptr);
        // An insert reads one cell per column from the pointer, so the array needs as many cells
        // as the list has columns, and one when no creation record is given.
        std::vector<CtlListCell> row(std::max(c.columns, 1u));
        FrFrameSend(l, CTL_LIST_MSG_INSERT, FrParam(row.data()), 0);
        for (auto [x, column] : c.xToColumn) {
            // Starts at -2 so that an untouched field cannot pass for -1, the answer for no row.
            CtlListHit hit{x, 29, -2, -2};
            FrFrameSend(l, CTL_LIST_MSG_HIT_TEST, FrParam(&hit), 0);
            EXPECT_EQ(hit.row, 0);
            EXPECT_EQ(hit.column, column) << c.columns << " " << x;
        }
        CtlListHit below{10, 5, -2, -2};
        FrFrameSend(l, CTL_LIST_MSG_HIT_TEST, FrParam(&below), 0);
        EXPECT_EQ(below.row, -1);
        FrFrameDestroy(l);
    }
}

TEST_F(CtlListTest, ClicksSelectAndNotifyOnlyOnSelectableRowsBelowTheHeader) {
    const float widths[] = {0.25f};
    // One blank heading cell per column; the header style turns them into row 0.
    const CtlListCell head[2] = {};
    const CtlListCreate create{2, widths, head};
    FrHandle l = List(CTL_LIST_HEADER, &create);
    for (u32 flags : {0u, u32(CTL_CELL_UNSELECTABLE)}) {
        CtlListCell row[2] = {};
        row[0].flags = CTL_CELL_FLAGS;
        row[0].cellFlags = flags;
        row[1].flags = CTL_CELL_VALUE;
        // The value sits in the second column's cell. A click that reports 42 has therefore looked
        // at the clicked cell and not at the first of its row.
        row[1].value = 42;
        FrFrameSend(l, CTL_LIST_MSG_INSERT, FrParam(row), 0);
    }
    Paint();
    // The header counts as a row, so the two inserted ones are rows 1 and 2.
    EXPECT_EQ(Get(l, CTL_LIST_MSG_GET_COUNT), 3);
    std::vector<CtlListClick> clicks;
    // Copies the record, as the notice hands over just a pointer and the checks run after it has
    // returned.
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->code == CTL_LIST_CLICK)
            clicks.push_back(*reinterpret_cast<const CtlListClick*>(n->first));
    };
    // Rows are 3 high from the top: header 27-30, row 1 24-27, row 2 21-24.
    Click(100 + 10, 100 + 28);  // the header
    Click(100 + 10, 100 + 22);  // row 2 may not be selected
    EXPECT_TRUE(TakeNotes().empty());
    Click(100 + 60, 100 + 25);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].row, 1);
    EXPECT_EQ(clicks[0].column, 1);
    EXPECT_EQ(clicks[0].value, 42u);
    // The click at 160 is reported unchanged, while cellX counts from the cell: column 1 starts at
    // 0.25 * 200 = 50, so 60 - 50 = 10. Vertically 25 - 24 = 1, and the last column is 200 - 50 =
    // 150 wide.
    EXPECT_EQ(clicks[0].x, 160.0f);
    EXPECT_EQ(clicks[0].cellX, 10.0f);
    EXPECT_EQ(clicks[0].cellY, 1.0f);
    EXPECT_EQ(clicks[0].width, 150.0f);
    EXPECT_EQ(clicks[0].height, 3.0f);
    EXPECT_EQ(clicks[0].held, 1u);
    EXPECT_EQ(Selected(l), 1);
    EXPECT_EQ(TakeNotes().size(), 3u);  // 17, 8, then 10 on the release
    onNotify = nullptr;
    FrFrameDestroy(l);
}

TEST_F(CtlListTest, OwnerDrawnCellsAreMeasuredAndDrawnByTheParent) {
    std::vector<std::string> seen;
    onNotify = [&](const FrNotifyRecord* n) {
        // The parent answers a measure notice by writing through the size pointer. Its height of 7
        // replaces the usual row height, so row 0 is drawn at 23 to 30 and row 1 at 16 to 23.
        if (n->code == CTL_LIST_MEASURE_CELL) {
            auto* m = reinterpret_cast<const CtlListMeasure*>(n->first);
            seen.push_back("measure " + std::to_string(m->row) + " " + std::to_string(int(m->width)));
            *m->size = FrSize{20, 7};
        } else if (n->code == CTL_LIST_DRAW_CELL) {
            auto* d = reinterpret_cast<const CtlListDraw*>(n->first);
            seen.push_back("draw " + std::to_string(d->row) + " " +
                           std::to_string(int(d->rect.bottom)) + "-" +
                           std::to_string(int(d->rect.top)) + " " +
                           std::to_string(int(d->rect.right)));
        }
    };
    FrHandle l = List(CTL_LIST_OWNER_DRAWN);
    Add(l);
    Add(l);
    Paint();
    // Both rows are measured before the first is drawn, because a row's place depends on the
    // heights above it.
    EXPECT_EQ(seen, (std::vector<std::string>{"measure 0 200", "measure 1 200", "draw 0 23-30 200",
                                              "draw 1 16-23 200"}));
    // One column: the column word is never read, whatever it holds.
    struct Case {
        CtlListPos pos;
        std::vector<std::string> measured;
    };
    const Case cases[] = {
        {{-1, 12345}, {"measure 0 200", "measure 1 200"}},
        {{1, 999}, {"measure 1 200"}},
        {{0, -1}, {"measure 0 200"}},
    };
    for (const Case& c : cases) {
        // A measured size is kept until it is forgotten: row -1 drops them all, another row just
        // its own. The next paint then asks again for those alone.
        FrFrameSend(l, CTL_LIST_MSG_FORGET, FrParam(&c.pos), 0);
        seen.clear();
        Paint();
        std::vector<std::string> measured;
        // Draw notices come with each repaint as well, so only the measure lines are picked out
        // for the comparison.
        for (const std::string& s : seen)
            if (s.rfind("measure", 0) == 0)
                measured.push_back(s);
        EXPECT_EQ(measured, c.measured) << c.pos.row;
    }
    onNotify = nullptr;
    FrFrameDestroy(l);
    TakeNotes();
}

TEST_F(CtlListTest, HoverAndReleaseNotices) {
    FrHandle l = List(0);
    Add(l, 0, 5);
    Add(l, 0, 6);
    Paint();
    std::vector<std::string> seen;
    // Both hover notices carry the same record, and so do the activation and context notices,
    // which is why they are cast in pairs.
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->code == CTL_LIST_HOVER_IN || n->code == CTL_LIST_HOVER_OUT) {
            auto* h = reinterpret_cast<const CtlListHover*>(n->first);
            seen.push_back(std::to_string(n->code) + ":" + std::to_string(h->row) + "/" +
                           std::to_string(h->value));
        } else if (n->code == CTL_LIST_ACTIVATED || n->code == CTL_LIST_CONTEXT) {
            auto* p = reinterpret_cast<const CtlListRowPoint*>(n->first);
            seen.push_back(std::to_string(n->code) + ":" + std::to_string(p->row));
        }
    };
    Move(110, 128);  // row 0
    Move(111, 128);  // same cell: nothing
    Move(110, 125);  // row 1
    // With two rows of 3 the lowest ends at 124, so a point at 110 is inside the list but on no
    // row: the old row is left and none is entered.
    Move(110, 110);  // below the rows
    Down(0, 110, 128);
    Up(0, 110, 128);
    // Button 2 pressed and released on a row gives the context notice 16, where button 0 gives 10.
    Down(2, 110, 128);
    Up(2, 110, 128);
    onNotify = nullptr;

    EXPECT_EQ(seen, (std::vector<std::string>{"18:0/5", "19:0/5", "18:1/6", "19:1/6", "10:0",
                                              "16:0"}));
    // The click above selected row 0, the one with value 5. Moving it to place 1 must carry the
    // selection along, and the search by value confirms where the row went.
    CtlListMove m{0, 1};
    FrFrameSend(l, CTL_LIST_MSG_MOVE, FrParam(&m), 0);
    EXPECT_EQ(Selected(l), 1);  // the selection follows its row
    CtlListCell c{};
    c.flags = CTL_CELL_VALUE;
    c.value = 5;
    FrFrameSend(l, CTL_LIST_MSG_FIND, FrParam(&c), 0);
    EXPECT_EQ(c.row, 1);
    FrFrameDestroy(l);
    TakeNotes();
}

// Global because HighlightProc is a plain function pointer and cannot capture a test's locals; the
// test clears it before each paint it looks at.
std::vector<FrRect> g_highlights;

// A skin stand-in: row states by colour, and the highlight's rectangle.
u32 HighlightProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id >= CTL_LIST_MSG_TEXT && msg->id <= CTL_LIST_MSG_TEXT_SELECTED) {
        // Changes a copy and passes that on, so the caller's layout stays as it was. The message
        // id becomes the colour, which lets the recorded text show which kind of row it was drawn
        // as.
        FrTextLayout r = *reinterpret_cast<const FrTextLayout*>(wparam);
        r.colour = 0xFF000000u | msg->id;
        return FrFrameDefProc(msg, FrParam(&r), lparam);
    }
    if (msg->id == FR_MSG_PAINT) {
        auto* rec = reinterpret_cast<const FrPartPaintRecord*>(wparam);
        // Part 1 is the highlight behind the selected row. It is noted and then still painted
        // below, so the test does not alter what the list draws.
        if (rec->part == 1)
            g_highlights.push_back(rec->rect);
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(CtlListTest, SelectedRowIsHighlightedAsPartOne) {
    FrHandle l = List(0);
    // Pushed on top of the list's own procedure, so it sees the text and paint messages first.
    FrFramePushProc(l, HighlightProc, 0);
    Add(l);
    g_highlights.clear();
    Paint();
    EXPECT_TRUE(g_highlights.empty());
    FrFrameSend(l, CTL_LIST_MSG_SELECT, 0, 0);
    auto ab = Coded(kAb);
    for (u32 flags : {0u, u32(CTL_CELL_UNSELECTABLE)}) {
        CtlListCell c{};
        c.flags = CTL_CELL_TEXT | CTL_CELL_FLAGS;
        c.cellFlags = flags;
        c.text = ab.data();
        FrFrameSend(l, CTL_LIST_MSG_INSERT, FrParam(&c), 0);
    }
    CtlListCell sel{};
    sel.flags = CTL_CELL_TEXT;
    // Row 0 was added without text, so writing to the selection gives it one; the order of the
    // texts below shows that it arrived there.
    sel.row = -1;  // the selection
    sel.text = ab.data();
    FrFrameSend(l, CTL_LIST_MSG_SET, FrParam(&sel), 0);
    Deliver();
    g_highlights.clear();
    Paint();
    // The colours are the message ids: 0x55 for the selected row, 0x53 for an ordinary one and
    // 0x54 for one that may not be selected.
    EXPECT_EQ(Texts(l), (Log{"ab#FF000055", "ab#FF000053", "ab#FF000054"}));
    ASSERT_EQ(g_highlights.size(), 1u);
    // With text the rows are 10 high instead of 3. The three fill the 30 units exactly, so no
    // scroll bar takes width from the highlight.
    EXPECT_EQ(g_highlights[0].bottom, 20.0f);  // one line of ten from the top
    EXPECT_EQ(g_highlights[0].top, 30.0f);
    EXPECT_EQ(g_highlights[0].right - g_highlights[0].left, 200.0f);
    FrFrameDestroy(l);
}

TEST_F(CtlListTest, DragAndDropNoticesNameTheRowUnderThePoint) {
    FrHandle a = List(0);
    FrHandle b = Control(parent, CtlListProc, 0, 0, "B", {400, 100, 600, 130});
    // Without this mask B would not take part as a drop target; L is the source and needs no such
    // setting.
    FrFrameSetMouseMask(b, FR_MOUSE_DROP, 0);
    for (FrHandle l : {a, b})
        for (u32 v : {5u, 6u})
            Add(l, 0, v);
    Paint();
    std::vector<std::string> seen;
    onNotify = [&](const FrNotifyRecord* n) {
        // Keeps just the four drag notices, which have neighbouring codes; selection and hover
        // notices from the same moves are left out.
        if (n->code < CTL_LIST_DRAG_END || n->code > CTL_LIST_DROP_PROGRESS)
            return;
        auto* r = reinterpret_cast<const CtlListDrag*>(n->first);
        seen.push_back(Name(n->sender) + std::to_string(n->code) + " " + std::to_string(r->row) +
                       "/" + std::to_string(r->value) + " " + std::to_string(int(r->x)) + "," +
                       std::to_string(int(r->cellY)));
        // Writing 1 to the result accepts the drop, so the release can end in the drop notice 14.
        if (n->code == CTL_LIST_DROP_PROGRESS)  // the target accepts
            *reinterpret_cast<i32*>(reinterpret_cast<const FrDragMsg*>(n->second)->result) = 1;
    };
    // Rows are 3 high from the top: row 0 127-130, row 1 124-127.
    Move(110, 128);
    Down(0, 110, 128);
    FrFrameBeginDrag(a, 0, 0, 7, nullptr, 0);
    Move(450, 125, 1);
    Move(450, 110, 1);  // below the rows of B
    Move(450, 125, 1);
    Up(0, 450, 125);
    onNotify = nullptr;
    // Over a row the second coordinate counts from the row's lower edge: 125 - 124 = 1 in row 1 of
    // B. Off the rows it counts from the list's lower edge, so L, which the pointer has left,
    // reports row -1 with 125 - 100 = 25. On release the target hears of the drop before the
    // source hears of the end.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "L13 0/5 110,1", "B15 1/6 450,1", "L13 -1/0 450,25", "B15 -1/0 450,10", "L13 -1/0 450,10",
                        "B15 1/6 450,1", "L13 -1/0 450,25", "B15 1/6 450,1", "B14 1/6 450,1",
                        "L12 -1/0 450,25"}));
    TakeNotes();
    FrFrameDestroy(a);
    FrFrameDestroy(b);
}

TEST_F(CtlListTest, IconsLeadTheTextAndDrawnCellsAreKeptUntilTheyChange) {
    HFrameImageList icons = FrImageListCreate(0, 7, 0, 16, 16, 0);
    // Eight cells are needed because the highest icon id used below is 7.
    for (int i = 0; i < 8; ++i)
        FrImageListAllocIndex(icons);
    const float widths[] = {0.6f};
    const CtlListCreate create{2, widths, nullptr};
    FrHandle l = List(0, &create);
    FrFrameSend(l, CTL_LIST_MSG_ICONS, FrParam(icons), 0);
    HandleClose(icons);  // the list keeps its own
    auto ab = Coded(kAb);
    u32 ids[4] = {2, 5, 7, 1};
    CtlListCell row[2] = {};
    for (CtlListCell& c : row) {
        c.flags = CTL_CELL_TEXT | CTL_CELL_ICONS;
        c.text = ab.data();
        c.iconCount = 4;
        c.icons = ids;
    }
    FrFrameSend(l, CTL_LIST_MSG_INSERT, FrParam(row), 0);
    Deliver();
    Paint();
    // Columns of 120 and 80: four icons of one line (10) each, the text
    // after them.
    const std::vector<RecModel*> first = Models(l, 6);
    // Two cells with four icons and one text each make ten models.
    ASSERT_EQ(first.size(), 10u);
    std::vector<std::string> texts;
    for (RecModel* m : first)
        if (m->isText)
            texts.push_back(std::to_string(int(m->textRect.left)) + "-" +
                            std::to_string(int(m->textRect.right)));
    // The columns begin at 0 and 0.6 * 200 = 120. Four icons of 10 put the texts at 40 and 160,
    // and "ab" is 20 wide.
    EXPECT_EQ(texts, (std::vector<std::string>{"40-60", "160-180"}));
    // A repaint shows the same models; the selection draws the row anew.
    FrFrameInvalidateContent(l);
    Paint();
    // Comparing the model pointers shows that the cells were reused and not merely drawn alike.
    EXPECT_EQ(Models(l, 6), first);
    FrFrameSend(l, CTL_LIST_MSG_SELECT, 0, 0);
    Paint();
    const std::vector<RecModel*> again = Models(l, 6);
    ASSERT_EQ(again.size(), 10u);
    EXPECT_NE(again[0], first[0]);
    FrFrameSend(l, CTL_LIST_MSG_ICONS, 0, 0);
    Paint();
    // Taking the image list away redraws the cells without icons, leaving one text in each.
    EXPECT_EQ(Models(l, 6).size(), 2u);
    FrFrameDestroy(l);
}

TEST_F(CtlListTest, ScrollBarComesAndGoesWithTheRows) {
    FrHandle l = List(0);
    // The bar exists from the start and is merely shown or hidden, so this handle stays good
    // throughout the test.
    const FrHandle bar = FrFrameGetChild(l, 0);
    for (int i = 0; i < 10; ++i)
        Add(l);
    Paint();
    EXPECT_FALSE(FrFrameIsShown(bar));  // ten rows of 3 fit in 30
    // Eleven rows need 33 units where 30 are there, so the bar must appear with this row and not
    // before.
    Add(l);
    Paint();
    EXPECT_TRUE(FrFrameIsShown(bar));
    CtlListHit hit{199, 29, -2, -2};  // under the bar now
    FrFrameSend(l, CTL_LIST_MSG_HIT_TEST, FrParam(&hit), 0);
    // The bar takes its width from the rows, so a point at 199 is on none until removing a row
    // hides the bar again.
    EXPECT_EQ(hit.row, -1);
    FrFrameSend(l, CTL_LIST_MSG_REMOVE, 3, 0);
    Paint();
    EXPECT_FALSE(FrFrameIsShown(bar));
    FrFrameSend(l, CTL_LIST_MSG_HIT_TEST, FrParam(&hit), 0);
    EXPECT_EQ(hit.row, 0);
    FrFrameDestroy(l);
}

TEST_F(CtlListTest, ParentMayDestroyTheListFromADoubleClick) {
    FrHandle l = List(0);
    Add(l, 0, 1);
    Paint();
    onNotify = [&](const FrNotifyRecord* n) {
        // The notice comes in the middle of the list's own mouse handling, so the list has to
        // finish that call without touching its freed state. The validity check allows for freed
        // notices during the destruction.
        if (n->code == CTL_LIST_DOUBLE_CLICK && FrFrameIsValid(l))
            FrFrameDestroy(l);
    };
    // The event is built by hand, so the layout has to be brought up to date first for it to find
    // the list. Its position is a fraction of 1600 by 1200: 110 becomes 0.06875.
    FrRectRelayoutPass();
    FrMouseEvent e{0, 1, 110 / 1600.0f, 128 / 1200.0f, 1, 0};
    FrOnMouseDown(&e);
    EXPECT_FALSE(FrFrameIsValid(l));
    // The release arrives after its frame is gone and must be handled without it.
    e.held = 0;
    FrOnMouseUp(&e);
    onNotify = nullptr;
    TakeNotes();
}

using CtlListDeathTest = CtlListTest;

TEST_F(CtlListDeathTest, ProgrammingErrorsAreFatal) {
    // The widths given add up to 1.1, more than the whole list, which leaves no share for the
    // third column.
    const float tooWide[] = {0.7f, 0.4f};
    const CtlListCreate bad{3, tooWide, nullptr};
    EXPECT_FR_FATAL(List(0, &bad), "CtlList");
    FrHandle l = List(0);
    Add(l);
    // The list has one row, so index 4 is past the end; removal treats that as an error instead of
    // ignoring it.
    EXPECT_FR_FATAL(FrFrameSend(l, CTL_LIST_MSG_REMOVE, 4, 0), "CtlList");
    // A second text for a cell that has one: whichever tag is the cell's.
    auto ab = Coded(kAb);
    CtlListCell c{};
    c.flags = CTL_CELL_TEXT;
    c.text = ab.data();
    FrFrameSend(l, CTL_LIST_MSG_INSERT, FrParam(&c), 0);
    Deliver();
    // The cell's own tag asked again: its text arrives a second time.
    auto again = [&] {
        // The test cannot know which tag the list gave the cell, so it asks for the text under
        // each tag from 1 to 999, the cell's own being among them.
        for (u32 tag = 1; tag < 1000; ++tag)
            FrFrameRequestText(l, TextEncodeId(kAb), tag);
        Deliver();
    };
    EXPECT_FR_FATAL(again(), "CtlList");
    const CtlListCell head{};
    // A single column needs no widths, as the last one takes what is left, so null is valid here.
    const CtlListCreate header{1, nullptr, &head};
    // Each style is accepted alone in the tests above; it is the two together that the list
    // refuses.
    EXPECT_FR_FATAL(List(CTL_LIST_HEADER | CTL_LIST_BOTTOM_UP, &header), "CtlList");
    FrHandle h = List(CTL_LIST_HEADER, &header);
    // Row 0 is the header, which belongs to the list and cannot be removed like an inserted row.
    EXPECT_FR_FATAL(FrFrameSend(h, CTL_LIST_MSG_REMOVE, 0, 0), "CtlList");
    FrFrameDestroy(h);
    FrFrameDestroy(l);
}

}  // namespace
