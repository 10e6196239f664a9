// The input method's reading and candidate windows, fed with records built
// byte by byte from the input-method layer's formats: rows, labels, page
// buttons, counter, scroll bar, commands, page keys, measure and placement.
#include <cstring>

#include "App/EvtInternal.h"
#include "Base/os/OsInput.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

// Log of the input-method commands in the order issued. It is global because Record is installed
// as a plain function pointer.
std::vector<std::string> g_commands;

// Stands in for the device's command operation and only logs it, as kind(a,b): "3(0,5)" is kind 3
// with the parameters 0 and 5. The device is ignored.
void Record(HGrDevice, u32 kind, u32 a, u32 b) {
    g_commands.push_back(std::to_string(kind) + "(" + std::to_string(a) + "," +
                         std::to_string(b) + ")");
}

// Lowest byte first, whatever the host's own order: 25 becomes the bytes 25, 0, 0, 0.
void PutU32(std::vector<u8>* out, u32 v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(u8(v >> (8 * i)));
}
// Inverse of PutU32. Each byte is widened to u32 before the shift, since a plain u8 would become a
// signed int and a top byte of 0xFF, as in 0xFFFFFFFF, would not fit it.
u32 GetU32(const std::vector<u8>& b, size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

// A candidate record as the layer makes it: eight words, then the page's
// strings, each terminated.
struct CandBlock {
    std::vector<u8> bytes;
    std::vector<char16_t> strings;  // aligned copy of the string part
    // The returned record points into strings, so the block has to outlive it and must not be
    // changed or copied over while the record is in use.
    CtlImeCandRecord Record() {
        // The 32 bytes skipped are the eight header words. The rest is counted in two-byte units,
        // so "ax" with its terminator gives 3.
        const size_t n = (bytes.size() - 32) / 2;
        // One unit more than the text, which resize sets to zero. It keeps data() usable for an
        // empty page and ends the last string in any case.
        strings.resize(n + 1);
        std::memcpy(strings.data(), bytes.data() + 32, n * 2);
        return CtlImeCandRecord{GetU32(bytes, 0),  GetU32(bytes, 4),  GetU32(bytes, 8),
                                GetU32(bytes, 12), GetU32(bytes, 16), GetU32(bytes, 20),
                                GetU32(bytes, 24), GetU32(bytes, 28), strings.data()};
    }
};

// Both selected and pageStart count in the whole list, not in the page. The number of strings is
// taken from page and may differ from pageSize, as on a short last page.
CandBlock Candidates(u32 vertical, u32 total, u32 firstLabel, u32 selected, u32 pageStart,
                     u32 pageSize, const std::vector<std::string>& page) {
    // Two bytes per character, low byte first, with a zero high byte; this suits plain ASCII text
    // only. "ax" takes 6 bytes with its terminator.
    std::vector<u8> text;
    for (const std::string& s : page) {
        for (char c : s) {
            text.push_back(u8(c));
            text.push_back(0);
        }
        text.push_back(0);
        text.push_back(0);
    }
    CandBlock b;
    // The words in the order in which Record reads them back. The last is the length of the text
    // in bytes, not in characters.
    for (u32 v : {vertical, total, firstLabel, selected, pageStart, pageSize, u32(page.size()),
                  u32(text.size())})
        PutU32(&b.bytes, v);
    b.bytes.insert(b.bytes.end(), text.begin(), text.end());
    return b;
}

// A reading record: four words, then {u16 character, u16 0} per unit.
struct ReadingBlock {
    std::vector<u8> bytes;
    std::vector<char16_t> units;
    CtlImeReadingRecord Record() {
        // The header is 16 bytes here. Each reading unit fills two char16_t, the character and a
        // zero, so "abc" gives n = 6.
        const size_t n = (bytes.size() - 16) / 2;
        units.resize(n + 1);
        std::memcpy(units.data(), bytes.data() + 16, n * 2);
        return CtlImeReadingRecord{GetU32(bytes, 0), GetU32(bytes, 4), GetU32(bytes, 8),
                                   GetU32(bytes, 12), units.data()};
    }
};

// The last word is the byte size, 4 for each unit. Tests pass 0xFFFFFFFF as the cursor when no
// unit is to be marked.
ReadingBlock Reading(u32 horizontal, u32 cursor, const std::string& chars) {
    ReadingBlock b;
    for (u32 v : {horizontal, u32(chars.size()), cursor, u32(chars.size() * 4)})
        PutU32(&b.bytes, v);
    for (char c : chars)
        for (u8 v : {u8(c), u8(0), u8(0), u8(0)})
            b.bytes.push_back(v);
    return b;
}

// Candidates that differ in their first letter, "ax", "bx" and so on, two characters each so that
// row widths can be worked out.
std::vector<std::string> Page(u32 n) {
    std::vector<std::string> out;
    for (u32 i = 0; i < n; ++i)
        out.push_back(std::string(1, char('a' + i)) + "x");
    return out;
}

class CtlImeTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
        g_commands.clear();
        // Starts from the operations in use and replaces one of them, so drawing is still recorded
        // as before. The table is a member because its address is handed over and has to stay
        // valid for the whole test.
        m_ops = FrGr();
        m_ops.deviceImeCommand = Record;
        FrGraphicsInstall(&m_ops);
        OsInputTestReset();
    }
    void TearDown() override {
        // The input queue is emptied at both ends of a test, so that page keys queued by one do
        // not turn up in another.
        OsInputTestReset();
        CtlTest::TearDown();
    }
    // Rectangles are left, bottom, right, top: the default window is 400 wide and 30 high.
    FrHandle Cand(FrRect r = {100, 100, 500, 130}) {
        return Control(parent, CtlImeCandProc, 0, 0, "C", r);
    }
    // The block is taken by value so that its strings live until the message has been handled. The
    // record and its pointer are gone once this returns.
    static void Set(FrHandle cand, CandBlock b) {
        const CtlImeCandRecord r = b.Record();
        FrFrameSend(cand, CTL_IME_CAND_MSG_SET, FrParam(&r), 0);
    }
    // The row with index i is the child with id 2 + i.
    static FrHandle Row(FrHandle cand, u32 i) { return FrFrameGetChild(cand, 2 + i); }
    static std::string RowText(FrHandle row) {
        TArray<char16_t> t;
        CtlTextSelectableGetText(row, &t);
        return Narrow(t.Ptr());
    }
    static i32 Label(FrHandle row) {
        CtlTextSelectableLabel l{0, 0};
        FrFrameSend(row, CTL_TEXTSEL_MSG_GET_LABEL, 0, FrParam(&l));
        return l.number;
    }
    // "s" shown, "e" enabled, "*" selected, "u" unselectable, per row.
    static std::string RowStates(FrHandle cand) {
        // A hidden row gives "-" and a disabled one "d". The marks follow the letter, "u" before
        // "*", and each row ends in a blank, the last one too.
        std::string out;
        for (u32 i = 0; i < 10; ++i) {
            const FrHandle r = Row(cand, i);
            if (!FrFrameIsShown(r)) {
                out += "-";
            } else {
                out += FrFrameIsEnabled(r) ? "e" : "d";
                if (!CtlTextSelectableIsSelectable(r))
                    out += "u";
                if (CtlTextSelectableIsSelected(r))
                    out += "*";
            }
            out += " ";
        }
        return out;
    }
    static std::string Counter(FrHandle cand) {
        TArray<char16_t> t;
        CtlTextGetDisplayText(FrFrameGetChild(cand, CTL_IME_CAND_COUNTER), &t);
        return Narrow(t.Ptr());
    }
    static std::string Shown(FrHandle cand, u32 id) {
        const FrHandle c = FrFrameGetChild(cand, id);
        if (!FrFrameIsShown(c))
            return "hidden";
        return FrFrameIsEnabled(c) ? "enabled" : "disabled";
    }
    // Left, bottom, right, top relative to the frame's parent, since the position is the lower
    // left corner.
    static FrRect RectOf(FrHandle f) {
        FrPoint p{};
        FrSize s{};
        FrFrameGetGeometry(f, &p, &s, nullptr, nullptr);
        return FrRect{p.x, p.y, p.x + s.width, p.y + s.height};
    }
    // Asks the control's procedures directly, so the margins that FrFrameMeasure adds are not in
    // the result. The -1 start values would show up if nobody answered.
    static FrSize MeasureOf(FrHandle f, float w, float h) {
        FrSize wanted{-1, -1};
        FrMeasureRecord r{w, h, &wanted};
        FrMsgSendTop(FrHandleToRecord(f), FR_MSG_MEASURE, FrParam(&r), 0);
        return wanted;
    }
    void ClickOn(FrHandle f) {
        // Painting first lets pending layout run; otherwise the centre could be worked out from an
        // old position.
        Paint();
        FrSize s{};
        FrFrameGetGeometry(f, nullptr, &s, nullptr, nullptr);
        FrPoint at{};
        FrFramePointToFrame(&at, f, {s.width / 2, s.height / 2}, 0);
        Click(at.x, at.y);
    }
    // The queued input records of the OS layer as the event system
    // translates them: "down 26", "up 26".
    static std::vector<std::string> Keys() {
        // Translation starts from a reset state and a new context in each call, so the result
        // depends only on the records queued now. The call also drains the queue, which makes a
        // call with an ignored result useful for clearing it.
        EvtOsTestReset();
        EvtContext c;
        OsInputRecord r;
        while (OsInputNext(&r))
            EvtOsTranslate(&c, r);
        std::vector<std::string> out;
        EvtQueueReader reader;
        EvtQueueTakeAll(&c.input, &reader);
        EvtQueueItem item;
        while (EvtQueueNext(&reader, &item)) {
            u32 key = 0;
            // The key is the first four bytes of the payload. It is copied because a byte buffer
            // need not be aligned for a u32.
            std::memcpy(&key, item.payload, 4);
            if (item.id == u32(EvtIdKeyDown))
                out.push_back("down " + std::to_string(key));
            else if (item.id == u32(EvtIdKeyUp))
                out.push_back("up " + std::to_string(key));
        }
        EvtQueueEnd(&reader);
        return out;
    }
    FrHandle parent = 0;

private:
    FrGraphicsOps m_ops{};
};

TEST_F(CtlImeTest, HorizontalPageWithASelection) {
    const FrHandle cand = Cand();
    // Candidate 3 of the page starting at 0 is row 3, and the counter shows it counted from one: 4
    // of 25. The tenth row is hidden because the page holds nine.
    Set(cand, Candidates(0, 25, 1, 3, 0, 9, Page(9)));
    EXPECT_EQ(RowStates(cand), "e e e e* e e e e e - ");
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_EQ(Label(Row(cand, i)), i32(i + 1));
        EXPECT_EQ(RowText(Row(cand, i)), std::string(1, char('a' + i)) + "x");
    }
    EXPECT_EQ(Counter(cand), "4/25");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_NEXT), "enabled");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_PREV), "disabled");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_SCROLL), "hidden");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_COUNTER), "enabled");

    // The next page: the highlight moves, "<" opens, ">" closes at the end.
    Set(cand, Candidates(0, 25, 1, 20, 18, 9, Page(7)));
    // The selection is row 20 - 18 = 2. Seven strings on a page of nine leave two rows visible but
    // disabled and empty, so the window keeps its shape on the last page.
    EXPECT_EQ(RowStates(cand), "e e e* e e e e d d - ");
    EXPECT_EQ(RowText(Row(cand, 7)), "");
    EXPECT_EQ(Counter(cand), "21/25");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_NEXT), "disabled");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_PREV), "enabled");

    // Without a selection: no buttons, unselectable rows, the page counter.
    Set(cand, Candidates(0, 25, 1, CTL_IME_NO_SELECTION, 9, 9, Page(9)));
    EXPECT_EQ(RowStates(cand), "eu eu eu eu eu eu eu eu eu - ");
    // Now pages are counted: 9 / 9 + 1 = 2, out of 25 / 9 rounded up, 3.
    EXPECT_EQ(Counter(cand), "2/3");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_NEXT), "hidden");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_PREV), "hidden");
    // A page size of 0 counts single candidates instead of dividing by zero.
    Set(cand, Candidates(0, 25, 1, CTL_IME_NO_SELECTION, 4, 0, {}));
    // Each candidate is its own page then: 4 + 1 = 5 of 25.
    EXPECT_EQ(Counter(cand), "5/25");
}

TEST_F(CtlImeTest, LabelsCountFromTheFirstAndWrapAtTen) {
    const FrHandle cand = Cand();
    struct Case {
        u32 first, size;
        std::vector<i32> labels;
    };
    // A label is the first label plus the row index, modulo ten: with first 1 the tenth row has 1
    // + 9 = 10 and shows 0.
    const Case cases[] = {
        {0, 3, {0, 1, 2}},
        {1, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
    };
    for (const Case& c : cases) {
        Set(cand, Candidates(0, 30, c.first, 0, 0, c.size, Page(c.size)));
        std::vector<i32> labels;
        for (u32 i = 0; i < c.size; ++i)
            labels.push_back(Label(Row(cand, i)));
        EXPECT_EQ(labels, c.labels) << "first label " << c.first;
    }
    // Labels are drawn centred in a 16-unit column of horizontal lists, 24 of vertical ones.
    Paint();
    // A row draws two texts, its label and then its string. The tenth row is used because its
    // label is the one that wrapped.
    std::vector<RecModel*> texts = Models(Row(cand, 9), 6);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, u"0");
    EXPECT_EQ(texts[0]->textRect.left, 1 + 3.0f);  // margin, then (16 - 10) / 2
    // The string starts at the end of the label column, 1 + 16 = 17, wherever the label itself was
    // centred.
    EXPECT_EQ(texts[1]->textRect.left, 1 + 16.0f);
    Set(cand, Candidates(1, 30, 1, 0, 0, 2, Page(2)));
    Paint();
    texts = Models(Row(cand, 1), 6);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1]->textRect.left, 1 + 24.0f);
}

TEST_F(CtlImeTest, ARowClickSelectsTheCandidateAndClosesTheList) {
    const FrHandle cand = Cand();
    Set(cand, Candidates(0, 25, 1, 3, 0, 9, Page(9)));
    // Two commands in a fixed order: 3 carries the index of the candidate, then 2 closes the list.
    ClickOn(Row(cand, 5));
    EXPECT_EQ(g_commands, (std::vector<std::string>{"3(0,5)", "2(0,0)"}));
    g_commands.clear();
    // The index counts in the whole list.
    Set(cand, Candidates(0, 25, 1, 12, 9, 9, Page(9)));
    // Row 1 of the page that starts at 9 is candidate 10.
    ClickOn(Row(cand, 1));
    EXPECT_EQ(g_commands, (std::vector<std::string>{"3(0,10)", "2(0,0)"}));
    // Rows are not chosen while no selection is shown.
    g_commands.clear();
    Set(cand, Candidates(0, 25, 1, CTL_IME_NO_SELECTION, 9, 9, Page(9)));
    ClickOn(Row(cand, 1));
    EXPECT_TRUE(g_commands.empty());
}

TEST_F(CtlImeTest, PageButtonsPressAndReleaseThePageKeys) {
    const FrHandle cand = Cand();
    // A middle page, candidates 9 to 17 of 25, so that both buttons are enabled and can be
    // clicked.
    Set(cand, Candidates(0, 25, 1, 12, 9, 9, Page(9)));
    // Throws away whatever is queued so far, so the check below sees the two clicks alone.
    Keys();
    ClickOn(FrFrameGetChild(cand, CTL_IME_CAND_NEXT));
    ClickOn(FrFrameGetChild(cand, CTL_IME_CAND_PREV));
    // Each press comes with its release, so the event system does not keep
    // the key held afterwards.
    EXPECT_EQ(Keys(), (std::vector<std::string>{"down 26", "up 26", "down 27", "up 27"}));
    // Paging goes through the keyboard queue and not through an input-method command.
    EXPECT_TRUE(g_commands.empty());
}

TEST_F(CtlImeTest, VerticalListsScrollByCommand) {
    const FrHandle cand = Cand({100, 100, 300, 400});
    Set(cand, Candidates(1, 25, 1, 12, 9, 9, Page(9)));
    const FrHandle bar = FrFrameGetChild(cand, CTL_IME_CAND_SCROLL);
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_SCROLL), "enabled");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_COUNTER), "hidden");
    EXPECT_EQ(Shown(cand, CTL_IME_CAND_NEXT), "hidden");
    CtlScrollRange range{-1, -1};
    CtlScrollGetRange(bar, &range);
    EXPECT_EQ(range.min, 0);
    // Positions are candidate indices, so the range ends at 25 - 1 = 24. Page and position are the
    // page size and the page start.
    EXPECT_EQ(range.max, 24);
    u32 page = 0;
    i32 pos = 0;
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_PAGE, FrParam(&page), 0);
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_POS, FrParam(&pos), 0);
    EXPECT_EQ(page, 9u);
    EXPECT_EQ(pos, 9);
    struct Case {
        u32 code;
        FrParam first;
        const char* command;
    };
    // From 9, a line moves by one. A page back moves by 8, one less than the page, so one
    // candidate stays in view: 9 - 8 = 1. Forward stops at 25 - 9 = 16, the last start that still
    // fills a page. Going to a position passes it on as it is.
    const Case cases[] = {
        {CTL_SCROLL_LINE_FORWARD, 0, "4(0,10)"}, {CTL_SCROLL_LINE_BACK, 0, "4(0,8)"},
        {CTL_SCROLL_PAGE_FORWARD, 0, "4(0,16)"}, {CTL_SCROLL_PAGE_BACK, 0, "4(0,1)"},
        {CTL_SCROLL_GOTO, 14, "4(0,14)"},
    };
    for (const Case& c : cases) {
        g_commands.clear();
        FrFrameNotifyParent(bar, c.code, c.first, 0);
        EXPECT_EQ(g_commands, (std::vector<std::string>{c.command})) << c.code;
        // Puts the bar back to 9, so that every case counts from the same place even if the one
        // before moved it.
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_POS, 9, 0);
    }

    // Rows stack from the top at the full width left of the bar.
    Paint();
    const FrRect b = RectOf(bar);
    // In the window's own coordinates: 300 - 100 = 200 wide and 400 - 100 = 300 high, so the first
    // row's top is at 300.
    EXPECT_EQ(b.right, 200.0f);
    const FrRect first = RectOf(Row(cand, 0)), second = RectOf(Row(cand, 1));
    EXPECT_EQ(first.left, 0.0f);
    EXPECT_EQ(first.right, b.left);
    EXPECT_EQ(first.top, 300.0f);
    EXPECT_EQ(second.top, first.bottom);
    // Measure: the widest row, at least 60, and the heights added; the bar beside.
    const FrSize s = MeasureOf(cand, 1000, 1000);
    const FrSize barSize = MeasureOf(bar, 1000, 1000);
    // A row would need only 24 for the label, 20 for two characters and 2 for margins, 46 in all,
    // so the minimum of 60 decides.
    EXPECT_EQ(s.width, 60.0f + barSize.width);
    EXPECT_EQ(s.height, 9 * 12.0f);  // font line and margins 0 + 2
}

TEST_F(CtlImeTest, HorizontalMeasureAndPlacement) {
    const FrHandle cand = Cand({100, 100, 500, 130});
    Set(cand, Candidates(0, 25, 1, 3, 0, 3, Page(3)));
    Paint();
    // Rows: label 16 + two characters 20 + margins 2 = 38 each, left to right.
    for (u32 i = 0; i < 3; ++i) {
        const FrRect r = RectOf(Row(cand, i));
        EXPECT_EQ(r.left, 38.0f * i);
        EXPECT_EQ(r.right, 38.0f * (i + 1));
        EXPECT_EQ(r.top - r.bottom, 30.0f);
    }
    // From the right: counter, gap 6, ">", "<" 2 to its left.
    const FrRect counter = RectOf(FrFrameGetChild(cand, CTL_IME_CAND_COUNTER));
    const FrRect next = RectOf(FrFrameGetChild(cand, CTL_IME_CAND_NEXT));
    const FrRect prev = RectOf(FrFrameGetChild(cand, CTL_IME_CAND_PREV));
    EXPECT_EQ(counter.right, 400.0f);
    // Four characters of 10 make the counter 40 wide. It starts at 360, and the button for the
    // next page ends 6 before it, at 354.
    EXPECT_EQ(counter.left, 400.0f - 40);  // "4/25"
    EXPECT_EQ(next.right, counter.left - 6);
    EXPECT_EQ(prev.right, next.left);  // the gap of 2 is on the left of "<"
    const FrSize s = MeasureOf(cand, 1000, 1000);
    FrSize button{};
    FrFrameMeasure(&button, FrFrameGetChild(cand, CTL_IME_CAND_NEXT), {1000, 1000});
    // Three rows of 38, the gap and the counter, then both buttons with the 2 between the rows and
    // the left one. The result does not depend on the 1000 offered.
    EXPECT_EQ(s.width, 3 * 38.0f + 6 + 40 + 2 * button.width + 2);
    EXPECT_EQ(s.height, 12.0f);
    // The translucent background.
    EXPECT_EQ(Rows(cand, 0), (Log{"frme 6 [100 100 500 130] uv(0 1)-(1 0) #80000000"}));
}

TEST_F(CtlImeTest, StringsAreReadOnlyInsideTheRecord) {
    const FrHandle cand = Cand();
    CandBlock b = Candidates(0, 25, 1, 0, 0, 3, {"ab", "cd", "ef"});
    CtlImeCandRecord r = b.Record();
    // The size is in bytes. "ab" and its terminator take 6, so nothing is left for the second
    // string even though the record still announces three.
    r.size = 6;  // the first string only
    FrFrameSend(cand, CTL_IME_CAND_MSG_SET, FrParam(&r), 0);
    EXPECT_EQ(RowText(Row(cand, 0)), "ab");
    EXPECT_EQ(RowText(Row(cand, 1)), "");
    // The terminator now lies outside the size. Reading stops at the limit and keeps both
    // characters; with 2 bytes only "a" remains.
    r.size = 4;  // cut inside it
    FrFrameSend(cand, CTL_IME_CAND_MSG_SET, FrParam(&r), 0);
    EXPECT_EQ(RowText(Row(cand, 0)), "ab");
    r.size = 2;
    FrFrameSend(cand, CTL_IME_CAND_MSG_SET, FrParam(&r), 0);
    EXPECT_EQ(RowText(Row(cand, 0)), "a");
    // There are ten rows, so a page size of 11 and a page of 11 strings are each a fatal error. A
    // death test runs its statement in a child process, so the window here is left as it was.
    EXPECT_DEATH(Set(cand, Candidates(0, 25, 1, 0, 0, 11, Page(3))), "CtlImeCand");
    EXPECT_DEATH(Set(cand, Candidates(0, 25, 1, 0, 0, 10, Page(11))), "CtlImeCand");
}

// Answers the edit box's question for its child procedures with the two windows under test;
// everything else goes to the default procedure.
u32 EditSkin(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == CTL_EDIT_MSG_CHILD_PROCS) {
        auto* procs = reinterpret_cast<CtlEditChildProcs*>(l);
        procs->candidates = CtlImeCandProc;
        procs->reading = CtlImeReadingProc;
        return 0;
    }
    return FrFrameDefProc(msg, w, l);
}

TEST_F(CtlImeTest, AnEditBoxForwardsTheKeyPartsRecords) {
    const FrHandle box = Control(parent, CtlEditProc, CTL_EDIT_IME, 0, "ed", {100, 600, 400, 620});
    // Pushed before the first record arrives, so the edit box finds these procedures when it
    // creates its child windows.
    FrFramePushProc(box, EditSkin, 0);
    FrFrameSetFocus(box);
    // Candidates opened (18), as the key part delivers them.
    CandBlock b = Candidates(0, 25, 1, 3, 0, 9, Page(9));
    const CtlImeCandRecord r = b.Record();
    FrImeTextMsg m{};
    // The message is built from the record's own bytes, which works only while both types have the
    // same layout. The block b stays in scope because the string pointer is copied along.
    std::memcpy(&m, &r, sizeof m);
    FrMsgSendTop(FrHandleToRecord(box), 18, FrParam(&m), 0);
    const FrHandle cand = FrFrameGetChild(box, CTL_EDIT_CHILD_CANDIDATES);
    // The checks below read the window's children, so the test ends here if the edit box made
    // none.
    ASSERT_NE(cand, 0u);
    EXPECT_EQ(RowStates(cand), "e e e e* e e e e e - ");
    EXPECT_EQ(Counter(cand), "4/25");
    // A reading (21).
    ReadingBlock rb = Reading(1, 0xFFFFFFFFu, "ab");
    const CtlImeReadingRecord rr = rb.Record();
    FrImeListMsg lm{};
    std::memcpy(&lm, &rr, sizeof lm);
    FrMsgSendTop(FrHandleToRecord(box), 21, FrParam(&lm), 0);
    const FrHandle reading = FrFrameGetChild(box, CTL_EDIT_CHILD_READING);
    ASSERT_NE(reading, 0u);
    Paint();
    // One text for each of the two units; the record has no cursor to mark.
    EXPECT_EQ(Models(reading, 6).size(), 2u);
    // Closing (17, 20) destroys them.
    FrMsgSendTop(FrHandleToRecord(box), 17, 0, 0);
    FrMsgSendTop(FrHandleToRecord(box), 20, 0, 0);
    EXPECT_EQ(FrFrameGetChild(box, CTL_EDIT_CHILD_CANDIDATES), 0u);
    EXPECT_EQ(FrFrameGetChild(box, CTL_EDIT_CHILD_READING), 0u);
}

// Reuses the input-method fixture for the reading window. Its own Set hides the inherited one, so
// a call here takes a ReadingBlock.
class CtlImeReadingTest : public CtlImeTest {
public:
    FrHandle Window(FrRect r = {100, 100, 300, 300}) {
        return Control(parent, CtlImeReadingProc, 0, 0, "R", r);
    }
    static void Set(FrHandle w, ReadingBlock b) {
        const CtlImeReadingRecord r = b.Record();
        FrFrameSend(w, CTL_IME_READING_MSG_SET, FrParam(&r), 0);
    }
};

TEST_F(CtlImeReadingTest, MeasureByOrientation) {
    const FrHandle w = Window();
    struct Case {
        u32 horizontal;
        const char* units;
        float width, height;
    };
    // A character is 10 by 10. Side by side, n units take n * 10 plus 3 between them, 36 for
    // three; an empty reading is 0 wide but one line high. Stacked, the gap is 2: two units are
    // still 4 * 10 + 3 * 2 = 46 high, and only from the fifth on does the height grow, to 70 for
    // six.
    const Case cases[] = {
        {1, "abc", 3 * 10 + 2 * 3, 10},
        {1, "", 0, 10},
        {0, "ab", 10, 4 * 10 + 3 * 2},  // as tall as four rows
        {0, "abcd", 10, 4 * 10 + 3 * 2},
        {0, "abcdef", 10, 6 * 10 + 5 * 2},
    };
    for (const Case& c : cases) {
        Set(w, Reading(c.horizontal, 0xFFFFFFFFu, c.units));
        const FrSize s = MeasureOf(w, 1000, 1000);
        EXPECT_EQ(s.width, c.width) << c.units;
        EXPECT_EQ(s.height, c.height) << c.units;
    }
    // Margins 3 and 2 around.
    FrSize outer{};
    // The window still holds the last case, six stacked units of 10 by 70. This call adds the
    // margins: 3 on the left and right, 2 at the top and bottom.
    FrFrameMeasure(&outer, w, {1000, 1000});
    EXPECT_EQ(outer.width, 10 + 6.0f);
    EXPECT_EQ(outer.height, 70 + 4.0f);
}

TEST_F(CtlImeReadingTest, UnitsAreDrawnInTurnWithTheCursorRow) {
    const FrHandle w = Window({100, 100, 300, 300});
    Set(w, Reading(0, 1, "abc"));
    Paint();
    std::vector<RecModel*> texts = Models(w, 6);
    ASSERT_EQ(texts.size(), 3u);
    // From the top of the client (margin 2) down, 2 apart.
    EXPECT_EQ(texts[0]->text, u"a");
    // Tops lie at 198, 186 and 174: each unit is 10 high with a gap of 2 below it.
    EXPECT_EQ(texts[0]->textRect.top, 200.0f - 2);
    EXPECT_EQ(texts[1]->textRect.top, 200.0f - 2 - 12);
    EXPECT_EQ(texts[2]->textRect.top, 200.0f - 2 - 24);
    // The bar behind unit 1 spans the whole client width, not just the character. Its top is 100 +
    // 186 = 286 in outer coordinates and it is 10 high, like the unit.
    EXPECT_EQ(Rows(w, 4), (Log{"frme 6 [103 276 297 286] uv(0 1)-(1 0) #C8C83232"}));
    EXPECT_EQ(Rows(w, 0), (Log{"frme 6 [103 102 297 298] uv(0 1)-(1 0) #80000000"}));

    // Horizontal: side by side, 3 apart, no cursor row.
    Set(w, Reading(1, 1, "abc"));
    Paint();
    texts = Models(w, 6);
    ASSERT_EQ(texts.size(), 3u);
    // Starts after the margin of 3 and advances by 10 + 3, which gives 3, 16 and 29. The cursor is
    // still 1 but marks nothing in this orientation.
    EXPECT_EQ(texts[0]->textRect.left, 3.0f);
    EXPECT_EQ(texts[1]->textRect.left, 3.0f + 13);
    EXPECT_EQ(texts[2]->textRect.left, 3.0f + 26);
    EXPECT_TRUE(Rows(w, 4).empty());

    // 21 units keep the first 20.
    Set(w, Reading(1, 0xFFFFFFFFu, "abcdefghijklmnopqrstu"));
    Paint();
    texts = Models(w, 6);
    // The letters a to u are 21 units; t is the twentieth and the last one kept.
    ASSERT_EQ(texts.size(), 20u);
    EXPECT_EQ(texts[19]->text, u"t");
    // A record whose size ends early: the units inside it.
    ReadingBlock b = Reading(1, 0xFFFFFFFFu, "abc");
    CtlImeReadingRecord r = b.Record();
    // Eight bytes hold two units of 4. The size wins over the count of three in the record, so two
    // texts are drawn.
    r.size = 8;
    FrFrameSend(w, CTL_IME_READING_MSG_SET, FrParam(&r), 0);
    Paint();
    EXPECT_EQ(Models(w, 6).size(), 2u);
}

}  // namespace
