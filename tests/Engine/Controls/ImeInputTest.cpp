/*
 * Drives the input method layer with scripted answers and checks the records it puts into the OS
 * input queue. A test fills the script, sends a window message or gives a command, and drains the
 * queue into copies it can inspect. The layer sees the fixture's own script object, so a changed
 * answer counts from the next message on. Text and selection set through ImeSetText and
 * ImeSetSelection are the base a composition is laid into, so they have to be set before it. A
 * language change takes both the script's layout and the message announcing it, which Layout sends
 * together.
 */
#include "Engine/Controls/ImeInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Platform/PlatIme.h"
#include "Platform/PlatKeys.h"

namespace {

constexpr u32 kKorean = 0xE0010412, kJapanese = 0xE0010411, kTraditional = 0xE0080404,
              kSimplifiedId4 = 0xE0040804;

// A drained record with a copy of its block, whose original is already freed, so r.data must not
// be taken again. Without a block the vector is empty and W() must not be indexed.
struct Record {
    OsInputRecord r;
    std::vector<u8> block;
    const u32* W() const { return reinterpret_cast<const u32*>(block.data()); }
};

class ImeInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        OsInputTestReset();
        PlatImeUseScript(&script);
        script.layout = kJapanese;
        ImeInitialize();
        ImeAttachWindow(7);
        ImeCommand(1, 0, 0);
        // Turning the method on can leave calls in the log; clearing it lets the Commands test
        // compare the whole list.
        script.told.clear();
    }
    void TearDown() override {
        ImeDetachWindow();
        PlatImeUseScript(nullptr);
        // The key state lives outside the fixture, so a held key would reach the next test.
        PlatKeySetDown(0x11, false);
        PlatKeySetDown(0x10, false);
        OsInputTestReset();
    }
    // Drops the records the change causes, such as the state record, so a test counts only what
    // follows.
    void Layout(u32 layout) {
        script.layout = layout;
        Send(0x51, 0, intptr_t(layout));
        Drain();
    }
    intptr_t Send(u32 msg, uintptr_t w, intptr_t l) { return OsInputWndMessage(7, msg, w, l); }
    // Empties the queue. Taking a block passes its ownership to the caller, so each one is copied
    // and then freed here.
    std::vector<Record> Drain() {
        std::vector<Record> out;
        OsInputRecord r;
        while (OsInputNext(&r)) {
            Record rec{r, {}};
            if (void* b = OsInputTakeBlock(r.data)) {
                const u32 n = MemSize(b);
                rec.block.assign(static_cast<u8*>(b), static_cast<u8*>(b) + n);
                MemFree(b);
            }
            out.push_back(rec);
        }
        return out;
    }
    // A composition update: the records it gives.
    std::vector<Record> Compose(const std::u16string& s, u32 cursor, u32 flags = 0x8 | 0x80) {
        script.composition = s;
        script.cursor = cursor;
        Send(0x10F, 0, flags);
        return Drain();
    }
    // The terminated text starts behind the header of eight words.
    static std::u16string Text(const Record& r) {
        return reinterpret_cast<const char16_t*>(r.block.data() + 32);
    }
    // Word 5 counts the clauses and word 6 is the size of the text in bytes, terminator included.
    // The triples follow the text without padding: "xyzabcde" takes 18 bytes, so they start at
    // byte 50. That is no multiple of four, hence the memcpy instead of a cast.
    static std::vector<std::string> Clauses(const Record& r) {
        std::vector<std::string> out;
        std::vector<u32> c(r.W()[5] * 3);
        if (!c.empty())
            std::memcpy(c.data(), r.block.data() + 32 + r.W()[6], c.size() * 4);
        for (u32 i = 0; i < r.W()[5]; ++i)
            out.push_back(std::to_string(c[i * 3]) + "-" + std::to_string(c[i * 3 + 1]) + ":" +
                          std::to_string(c[i * 3 + 2]));
        return out;
    }
    // The strings lie one behind the other, each with its terminator, and word 6 says how many
    // there are.
    static std::vector<std::u16string> Strings(const Record& r) {
        std::vector<std::u16string> out;
        const char16_t* p = reinterpret_cast<const char16_t*>(r.block.data() + 32);
        for (u32 i = 0; i < r.W()[6]; ++i) {
            out.emplace_back(p);
            p += out.back().size() + 1;
        }
        return out;
    }
    // Notification 5 gives an open record and 3 a change record.
    std::vector<Record> Candidates(u32 notify = 5) {
        Send(0x282, notify, 1);
        return Drain();
    }
    PlatImeScript script;
};

std::vector<u8> Bytes(std::initializer_list<u32> words) {
    std::vector<u8> b(words.size() * 4);
    std::memcpy(b.data(), std::data(words), b.size());
    return b;
}

TEST_F(ImeInputTest, KoreanCompositionIsASelectionAndItsCandidatesHaveNone) {
    Layout(kKorean);
    ImeSetText(u"ab", 3);
    // The selection covers "b", from 1 to 2, so the composed syllable replaces it instead of being
    // appended.
    ImeSetSelection(2, 2, 1);
    auto recs = Compose(u"\uD55C", 1);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].r.kind, u32(OS_INPUT_COMPOSITION));
    EXPECT_EQ(Text(recs[0]), u"a\uD55C");
    // The composed syllable stays selected from 1 to 2 with composing set in word 3. There are no
    // clauses, and the text takes 6 bytes: two units and the terminator.
    const u32 want[] = {1, 2, 2, 1, 1, 0, 6, 0};
    EXPECT_TRUE(std::equal(want, want + 8, recs[0].W()));
    script.candidates = PlatImeCandidateBlock({u"\uD55C", u"\u97D3", u"\u6C57"}, 1, 0, 9);
    recs = Candidates(5);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].r.kind, u32(OS_INPUT_CANDIDATE_OPEN));
    EXPECT_EQ(recs[0].W()[0], 0u);  // horizontal
    // The scripted list does select entry 1; for Korean the record leaves the selection out.
    EXPECT_EQ(recs[0].W()[3], IME_NONE);
    EXPECT_EQ(Strings(recs[0]).size(), 3u);
    // The end of the composition keeps the text and ends the composing.
    Send(0x10E, 0, 0);
    recs = Drain();
    ASSERT_EQ(recs.size(), 1u);
    // The selection start moves from 1 to 2, behind the finished syllable.
    EXPECT_EQ(recs[0].W()[0], 2u);
    EXPECT_EQ(recs[0].W()[3], 0u);
}

TEST_F(ImeInputTest, JapaneseClauses) {
    struct Case {
        const char* what;
        std::vector<u8> attrs;
        std::vector<u8> bounds;
        std::vector<std::string> clauses;
    };
    // Boundaries count from the start of the composition, which sits at 3 here, so 0-2 becomes
    // 3-5. A last boundary without a partner runs to the end of the text with attribute 0. When
    // the attributes run out the list ends early, while boundaries that are too large or fall back
    // drop all clauses. The text arrives in each case.
    const Case cases[] = {
        {"pairs shifted by start, attributes above 5 as 6", {0, 0, 7, 7, 2},
         Bytes({0, 2, 4, 5}), {"3-5:0", "5-7:6", "7-8:2"}},
        {"a last boundary without successor", {1, 1, 1, 1, 1}, Bytes({0, 2}),
         {"3-5:1", "5-8:0"}},
        {"attributes used up", {3, 3}, Bytes({0, 2, 4, 5}), {"3-5:3"}},
        {"less than one boundary", {1, 1, 1, 1, 1}, {0, 0}, {}},
        {"boundary past the text", {1, 1, 1, 1, 1}, Bytes({0, 9}), {}},
        {"boundaries out of order", {1, 1, 1, 1, 1}, Bytes({0, 4, 2, 5}), {}},
    };
    for (const Case& c : cases) {
        // Set anew for each case, since the previous composition would otherwise be part of the
        // base.
        ImeSetText(u"xyz", 4);
        ImeSetSelection(3, 3, 3);
        script.attributes = c.attrs;
        script.clauses = c.bounds;
        auto recs = Compose(u"abcde", 5, 0x8 | 0x10 | 0x20 | 0x80);
        ASSERT_EQ(recs.size(), 1u) << c.what;
        EXPECT_EQ(Text(recs[0]), u"xyzabcde") << c.what;
        EXPECT_EQ(Clauses(recs[0]), c.clauses) << c.what;
        // The start 3 plus the cursor 5 within the composition.
        EXPECT_EQ(recs[0].W()[2], 8u) << c.what;
        EXPECT_EQ(recs[0].W()[4], 0u) << c.what;
    }
}

TEST_F(ImeInputTest, ResultMovesBehindIt) {
    ImeSetText(u"ab", 3);
    ImeSetSelection(1, 1, 1);
    Compose(u"kana", 4);
    script.result = u"\u4EEE\u540D";
    // The result takes the place of "kana" between "a" and "b". Two units from position 1 put both
    // selection ends at 3, and composing is over.
    auto recs = Compose(u"", 0, 0x800);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(Text(recs[0]), u"a\u4EEE\u540Db");
    EXPECT_EQ(recs[0].W()[0], 3u);
    EXPECT_EQ(recs[0].W()[1], 3u);
    EXPECT_EQ(recs[0].W()[3], 0u);
}

TEST_F(ImeInputTest, BadAnswersAreDropped) {
    ImeSetText(u"ab", 3);
    ImeSetSelection(0, 0, 0);
    // A cursor beyond the composition: the update goes.
    auto recs = Compose(u"xy", 9);
    // A refused composition still gives a record, but one that carries the base text alone.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(Text(recs[0]), u"ab");
    // Too long.
    recs = Compose(std::u16string(300, u'k'), 0);
    EXPECT_EQ(Text(recs[0]), u"ab");
    // Candidate lists whose counts or offsets leave the block.
    std::vector<u8> good = PlatImeCandidateBlock({u"a", u"b"}, 0, 0, 9);
    // Five copies of a valid block, each damaged in one way, so each check has to catch its own
    // case.
    std::vector<std::vector<u8>> bad(5, good);
    bad[0][8] = 200;     // count
    bad[1][24] = 250;    // an offset
    bad[2][12] = 9;      // selection
    bad[3].resize(10);   // shorter than its header
    bad[4].back() = 'x'; // last string unterminated
    // Both bytes of the closing unit are overwritten, which turns the terminator into 0x7878.
    bad[4][bad[4].size() - 2] = 'x';
    for (auto& b : bad) {
        script.candidates = b;
        recs = Candidates(5);
        // A refused candidate list gives no record at all, unlike a refused composition.
        ASSERT_EQ(recs.size(), 0u);
    }
}

// The script names no file for the method here, so the composition is shown as a reading and kept
// out of the text. ReadingOfAnIdentifiedMethod covers the other path.
TEST_F(ImeInputTest, TraditionalCompositionIsAHorizontalReading) {
    Layout(kTraditional);
    ImeSetText(u"", 1);
    auto recs = Compose(u"\u3105\u3106", 2);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].r.kind, u32(OS_INPUT_IME_PRIVATE));
    // The last header word is a size in bytes: each of the two characters is widened to a 32-bit
    // word, which makes 8.
    const u32 head[] = {1, 2, IME_NONE, 8};
    EXPECT_TRUE(std::equal(head, head + 4, recs[0].W()));
    EXPECT_EQ(recs[0].W()[4], 0x3105u);
    EXPECT_EQ(recs[0].W()[5], 0x3106u);
    EXPECT_EQ(recs[1].r.kind, u32(OS_INPUT_COMPOSITION));
    EXPECT_EQ(Text(recs[1]), u"");  // not in the box
}

TEST_F(ImeInputTest, CandidatePages) {
    std::vector<std::u16string> many;
    for (char16_t i = 0; i < 30; ++i)
        many.push_back(std::u16string(1, char16_t(u'A' + i)));
    struct Case {
        const char* what;
        u32 selection, pageStart, pageSize;
        u32 wantStart, wantSize;
    };
    // The page follows from the selection: with 13 selected and ten to a page it starts at 13 / 10
    // * 10 = 10, whatever start the list gives. A page size of 0 cannot be divided by, so the
    // list's start 4 stays and no strings come.
    const Case cases[] = {
        {"page size 16 gives 10", 0, 0, 16, 0, 10},
        {"selection off the page start rounds down", 13, 0, 10, 10, 10},
        {"page size 0 keeps the list's page start", 13, 4, 0, 4, 0},
    };
    for (const Case& c : cases) {
        script.candidates = PlatImeCandidateBlock(many, c.selection, c.pageStart, c.pageSize);
        auto recs = Candidates(3);
        ASSERT_EQ(recs.size(), 1u) << c.what;
        EXPECT_EQ(recs[0].r.kind, u32(OS_INPUT_CANDIDATE_CHANGE)) << c.what;
        EXPECT_EQ(recs[0].W()[4], c.wantStart) << c.what;
        EXPECT_EQ(recs[0].W()[5], c.wantSize) << c.what;
        // The selection stays an index into the whole list, not into the page.
        EXPECT_EQ(recs[0].W()[3], c.selection) << c.what;
        EXPECT_EQ(recs[0].W()[0], 1u) << c.what;
        EXPECT_EQ(Strings(recs[0]).size(), c.wantSize) << c.what;
    }
}

TEST_F(ImeInputTest, OldSimplifiedPagesByLength) {
    Layout(kSimplifiedId4);
    // Control units are left out, long candidates cut.
    script.candidates = PlatImeCandidateBlock(
        {u"aaaa", u"bbbb", u"c c", u"d", u"eeeeee", u"ff", std::u16string(300, u'g')}, 3, 0, 9);
    auto recs = Candidates(5);
    ASSERT_EQ(recs.size(), 1u);
    // Pages are filled by length, not by the list's page size of 9. The two four-unit candidates
    // fill the first page, and the six-unit one no longer fits behind "cc" and "d". Selection 3
    // therefore lies on the page that starts at 2 and holds two.
    EXPECT_EQ(recs[0].W()[4], 2u);
    EXPECT_EQ(recs[0].W()[5], 2u);
    EXPECT_EQ(Strings(recs[0]), (std::vector<std::u16string>{u"cc", u"d"}));
    EXPECT_EQ(recs[0].W()[3], IME_NONE);  // not an identified old method
    script.candidates = PlatImeCandidateBlock({u"aaaa", u"bbbbbb", std::u16string(300, u'g')}, 2, 0, 9);
    recs = Candidates(5);
    ASSERT_EQ(recs.size(), 1u);
    // A candidate too long to share a page still gets one for itself, cut to 255 units.
    ASSERT_EQ(Strings(recs[0]).size(), 1u);
    EXPECT_EQ(Strings(recs[0])[0].size(), 255u);
}

// A key the method has taken arrives as key 229, and the real key has to be asked from the method,
// here through script.virtualKey. Whether it is swallowed depends on that key together with Ctrl
// and Shift.
TEST_F(ImeInputTest, ProcessKeysOfTheTableAreSwallowed) {
    struct Case {
        bool ctrl, shift;
        u32 vk;
        bool swallowed;
    };
    const Case cases[] = {
        {true, false, 0x08, true}, {false, false, 0x08, false}, {true, true, 0x79, true},
        {false, false, 0x79, false}, {false, true, 0x75, true}, {false, false, 0x75, false},
    };
    PlatWindowRegisterClass("ImeTestGame", [](PlatWnd, uint32_t, uintptr_t, intptr_t) -> intptr_t {
        return 0;
    });
    const PlatWnd wnd = PlatWindowCreate("ImeTestGame", "game");
    for (const Case& c : cases) {
        // Both modifiers are set for each case, so none stays down from the case before.
        PlatKeySetDown(0x11, c.ctrl);
        PlatKeySetDown(0x10, c.shift);
        script.virtualKey = c.vk;
        PlatPostMessage(wnd, 0x100, 229, 0);
        PlatMsg m{};
        // Starts true, so a false result must have been written by the call.
        bool swallow = true;
        ASSERT_TRUE(ImeGetMessage(&m, &swallow));
        EXPECT_EQ(swallow, c.swallowed) << c.vk << " ctrl " << c.ctrl << " shift " << c.shift;
    }
    // Other keys are not looked at.
    PlatPostMessage(wnd, 0x100, 0x41, 0);
    PlatMsg m{};
    bool swallow = true;
    ASSERT_TRUE(ImeGetMessage(&m, &swallow));
    EXPECT_FALSE(swallow);
    PlatWindowDestroy(wnd);
}

TEST_F(ImeInputTest, StateRecordsAndLayoutChange) {
    script.fileName = "x.ime";
    Layout(kTraditional);
    EXPECT_EQ(ImeIsEnabled(), 1u);
    EXPECT_TRUE(script.associated);
    struct Case {
        bool open;
        u32 conversion;
        u32 word;
    };
    // The word is 0x80001 only when the method is open and its conversion mode is 1; if either is
    // missing it is 0.
    const Case cases[] = {{true, 1, 1 | (8u << 16)}, {true, 0, 0}, {false, 1, 0}};
    for (const Case& c : cases) {
        script.open = c.open;
        script.conversion = c.conversion;
        Send(0x282, 8, 0);
        auto recs = Drain();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].r.kind, u32(OS_INPUT_IME_STATE));
        EXPECT_EQ(recs[0].r.value, c.word);
        EXPECT_EQ(recs[0].r.flags, u32(IME_LANG_CHINESE_TRADITIONAL));
    }
    script.open = true;
    script.layout = 0x04090409;
    Send(0x51, 0, intptr_t(script.layout));
    auto recs = Drain();
    ASSERT_EQ(recs.size(), 1u);
    // A layout outside the supported languages clears the language, but the method stays enabled,
    // because that follows the commands and not the layout.
    EXPECT_EQ(recs[0].r.flags, 0u);
    EXPECT_EQ(ImeIsEnabled(), 1u);
    // Without a language the method's compositions stay out.
    EXPECT_TRUE(Compose(u"zz", 2).empty());
}

TEST_F(ImeInputTest, Commands) {
    ImeCommand(2, 0, 0);
    ImeCommand(3, 0, 4);
    ImeCommand(4, 0, 5);
    ImeCommand(5, 0, 0);
    ImeCommand(6, 0, 0);
    OsImeSetCaretRect(1, 2, 3, 4);
    ImeCommand(0, 0, 0);
    // The log checks order as well as content. Command 4 gives two notifications, both carrying
    // its argument 5; the other calls give one entry each.
    EXPECT_EQ(script.told, (std::vector<std::string>{
                               "notify 17 0 0", "notify 18 0 4", "notify 18 0 5", "notify 22 0 5",
                               "notify 21 4 0", "notify 21 1 0", "box 1 2 3 4", "associate none"}));
    EXPECT_EQ(ImeIsEnabled(), 0u);
    // Disabled: compositions stay out.
    EXPECT_TRUE(Compose(u"zz", 2).empty());
}

TEST_F(ImeInputTest, ReadingOfAnIdentifiedMethod) {
    script.fileName = "new.ime";
    script.hasReadingFunction = true;
    script.fileVersion = 0x05000000;
    script.reading = u"\u3105";
    script.readingCursor = 1;
    script.readingVertical = false;
    // The file name, version and reading function are in the script before the layout is
    // announced, so the layer can identify the method when it looks at the new layout.
    Layout(kTraditional);
    const intptr_t handled = Send(0x282, 14, 16);
    // The 1 tells the caller that the layer has dealt with the notification itself.
    EXPECT_EQ(handled, 1);
    auto recs = Drain();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].r.kind, u32(OS_INPUT_IME_PRIVATE));
    const u32 head[] = {1, 1, 1, 4, 0x3105};
    EXPECT_TRUE(std::equal(head, head + 5, recs[0].W()));
    // Identified Traditional compositions go to the box.
    ImeSetText(u"", 1);
    recs = Compose(u"\u4E2D", 1);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(Text(recs[0]), u"\u4E2D");
}

}  // namespace
