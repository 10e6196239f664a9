// The credits: the table's chapters, the roll's run to its end on
// a fake clock, and a category's texts split into lines and cells with the
// single-piece rule and leftovers destroyed.
#include <string>
#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/MapGuildPanels/Character/Credits.h"
#include "tests/Ui/Controls/UiSkinKit.h"
#include "tests/Ui/MapGuildPanels/Character/CharacterStrings.h"

using namespace uitest;

namespace {

std::vector<ConstKeyedRecord> g_table;  // sorted by chapter
// The time in milliseconds that the readers' clock returns. It stands still unless a test adds to
// it.
u32 g_now = 0;

// The table walk: a zero cursor starts at the chapter's first entry.
const CreditsReaders kFakes = {
    [](u32 chapter, u32* cursor) -> const ConstKeyedRecord* {
        // A hit stores its place plus one, so a cursor in use is not taken for a fresh one. With
        // the keys 2, 2, 3, 4, chapter 2 gives entry 0 (cursor 1), entry 1 (cursor 2), then meets
        // key 3 and ends.
        u32 at = *cursor;
        if (at == 0)
            while (at < g_table.size() && g_table[at].key < chapter)
                ++at;
        // The end moves the cursor to the table's size, so that asking again gives null again and
        // does not run into a later chapter.
        if (at >= g_table.size() || g_table[at].key != chapter) {
            *cursor = u32(g_table.size());
            return nullptr;
        }
        *cursor = at + 1;
        // The pointer goes into the vector and holds until a test assigns the table anew.
        return &g_table[at];
    },
    [] { return g_now; },
};

constexpr u32 kNone = CREDITS_NO_TEXT;

class CreditsTest : public CtlTest {
public:
    // The strings are registered as language row 2, so the frames are switched to language 2 as
    // well. Table and clock are globals shared by the tests and have to be put back here.
    void SetUp() override {
        CtlTest::SetUp();
        chartest::RegisterCharacterStrings(m_archive, 2);
        FrSetLanguage(2, 0);
        g_table.clear();
        g_now = 1000;
        parent = Parent();
    }
    // The frames go while the fake readers are still set; only then are the readers reset and the
    // base fixture taken down.
    void TearDown() override {
        FrFrameDestroy(parent);
        CreditsSetReaders(nullptr);
        CtlTest::TearDown();
    }
    // Walks the list from its first item to the one after it. The item is cleared before each
    // step, so a step that finds nothing further ends the loop.
    static u32 Count(FrHandle items) {
        u32 n = 0;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(items, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item) {
            ++n;
            // The id is an output of the call as well as its starting point, hence the copy.
            const u32 at = id;
            item = 0;
            CtlFrameListGetRelative(items, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
        return n;
    }
    // An empty array has no terminated text to point at, so it is turned into an empty string
    // here.
    static std::u16string TextOf(FrHandle f) {
        TArray<char16_t> shown;
        CtlTextGetDisplayText(f, &shown);
        return shown.Count() ? std::u16string(shown.Ptr()) : u"";
    }
    // The entry is passed by address, so callers keep it in a local of their own. The texts are
    // there to be read only after the delivery.
    FrHandle Category(const ConstKeyedRecord& e) {
        const FrHandle c = FrFrameCreate(parent, 0, 0, CreditsCategoryProc, FrParam(&e), nullptr);
        Deliver();
        return c;
    }
    FrHandle parent = 0;
};

TEST_F(CreditsTest, ChaptersWithoutEntriesGiveEmptyLists) {
    CreditsSetReaders(&kFakes);
    g_table = {{2, {70000, kNone, kNone, kNone}}, {2, {70001, kNone, kNone, kNone}},
               {3, {70000, kNone, kNone, kNone}}, {4, {70001, kNone, kNone, kNone}}};
    const FrHandle dialog = FrFrameCreate(parent, 0x420, 3, CreditsListProc, 0, nullptr);
    FrFrameSetRect(dialog, {0, 0}, {300, 300});
    const FrHandle items = CtlViewGetContent(FrFrameGetChild(dialog, CREDITS_LIST));
    ASSERT_TRUE(items);
    // Chapter 1 lies before the table's first key and 5 past its last. Chapter 1 comes again at
    // the end, after filled ones, to show that the old rows are removed.
    const struct {
        u32 chapter, count;
    } cases[] = {{1, 0}, {5, 0}, {2, 2}, {3, 1}, {4, 1}, {1, 0}};
    for (const auto& c : cases) {
        FrFrameSend(dialog, CREDITS_MSG_CHAPTER, c.chapter, 0);
        EXPECT_EQ(Count(items), c.count) << c.chapter;
        // 99 is no chapter's place, so a message that goes unanswered fails the check.
        u32 selected = 99;
        FrFrameSend(FrFrameGetChild(dialog, CREDITS_CHOOSER), CTL_DROP_MSG_GET_SELECTED, FrParam(&selected), 0);
        EXPECT_EQ(selected, c.chapter - 1);
    }
    // Picking the chooser's third item shows chapter 3.
    const FrHandle chooser = FrFrameGetChild(dialog, CREDITS_CHOOSER);
    // The chooser counts from 0, so item 2 is chapter 3, which has one entry.
    const FrNotifyRecord pick{chooser, CREDITS_CHOOSER, CTL_DROP_SELECTED, 2, 0, 0};
    FrMsgSendTop(FrHandleToRecord(dialog), FR_MSG_CHILD_NOTIFY, FrParam(&pick), 0);
    EXPECT_EQ(Count(items), 1u);
    Deliver();
}

TEST_F(CreditsTest, AShortRollScrollsPastItsHeightAndTheScreensBeforeItCloses) {
    CreditsSetReaders(&kFakes);
    g_table = {{2, {70000, kNone, kNone, kNone}}};
    // Style 128 fills the parent: the screen of 1600 x 1200.
    const FrHandle roll = FrFrameCreate(parent, 128, 2, CreditsListProc, 0, nullptr);
    FrFrameSend(roll, CREDITS_MSG_CHAPTER, 2, 0);
    Deliver();
    FrRectRelayoutPass();
    FrSize list{0, 0};
    FrFrameMeasure(&list, FrFrameGetChild(roll, CREDITS_LIST), {1600, 0});
    ASSERT_GT(list.height, 0.0f);
    // The list must be shorter than the screen, or this would not be the case of a short roll. The
    // roll has to run on for the screen's height as well as its own.
    ASSERT_LT(list.height, 1200.0f);
    // 16 pixels a second: the end comes after (list + 1200) / 0.016 ms.
    const u32 end = u32((list.height + 1200) / CREDITS_ROLL_SPEED);
    const FrTickRecord tick{};
    // The three ticks fall at end - 100, end - 1 and end + 199. The margin after the end leaves
    // room for the rounding of the float division.
    g_now += end - 100;
    FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&tick), 0);
    EXPECT_TRUE(FrFrameIsValid(roll));
    g_now += 99;
    FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&tick), 0);
    EXPECT_TRUE(FrFrameIsValid(roll));
    g_now += 200;
    FrMsgBroadcastInternal(FR_MSG_TICK, FrParam(&tick), 0);
    EXPECT_FALSE(FrFrameIsValid(roll));
}

TEST_F(CreditsTest, CategoryTextsSplitIntoLinesAndTwoColumns) {
    // Lines and cells: three lines, two rows of two cells.
    const ConstKeyedRecord full{2, {70000, 70001, 70002, 70003}};
    const FrHandle c = Category(full);
    EXPECT_EQ(TextOf(FrFrameGetChild(c, CREDITS_TITLE)), u"The Makers");
    EXPECT_EQ(TextOf(FrFrameGetChild(c, CREDITS_SUBTITLE)), u"of the world");
    const std::u16string lines[] = {u"First line", u"Second line", u"Third line"};
    for (u32 k = 0; k < 3; ++k)
        EXPECT_EQ(TextOf(FrFrameGetChild(c, CREDITS_LINE_FIRST + k)), lines[k]);
    // Children are numbered on from the first line without gaps, so the next id shows that no
    // fourth line was made.
    EXPECT_FALSE(FrFrameGetChild(c, CREDITS_LINE_FIRST + 3));
    const std::u16string cells[] = {u"Lead", u"Ann", u"Art", u"Bo"};
    // Even cells are the left column and odd ones the right: "Lead" and "Ann" share the first row,
    // "Art" and "Bo" the second.
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(TextOf(FrFrameGetChild(c, CREDITS_CELL_FIRST + k)), cells[k]);
    // Left cells end at the middle, right ones start there, row by row.
    FrFrameSetRect(c, {0, 0}, {400, 400});
    FrRectRelayoutPass();
    FrPoint pos[4];
    FrSize size[4];
    for (u32 k = 0; k < 4; ++k)
        FrFrameGetGeometry(FrFrameGetChild(c, CREDITS_CELL_FIRST + k), &pos[k], &size[k], nullptr, nullptr);
    // The category is 400 wide, so its middle is at 200.
    EXPECT_LE(pos[0].x + size[0].width, 200.0f);
    EXPECT_GE(pos[1].x, 200.0f);
    EXPECT_FLOAT_EQ(pos[0].y, pos[1].y);
    // y grows upwards, so the second row has the smaller one.
    EXPECT_LT(pos[2].y, pos[0].y);

    // A shorter second text destroys the leftover lines.
    const FrTextReady shorter{CREDITS_TAG_LINES, u"Only"};
    FrMsgSendTop(FrHandleToRecord(c), FR_MSG_TEXT_READY, FrParam(&shorter), 0);
    EXPECT_EQ(TextOf(FrFrameGetChild(c, CREDITS_LINE_FIRST)), u"Only");
    EXPECT_FALSE(FrFrameGetChild(c, CREDITS_LINE_FIRST + 1));
    EXPECT_FALSE(FrFrameGetChild(c, CREDITS_LINE_FIRST + 2));
    // A tag that is neither lines nor cells must stop the program. The death check runs it in a
    // child process, so the frames here are left as they were.
    const FrTextReady odd{7, u"x"};
    EXPECT_DEATH(FrMsgSendTop(FrHandleToRecord(c), FR_MSG_TEXT_READY, FrParam(&odd), 0), "unknown tag");

    // A title and a one-piece column text: that piece is a centred line.
    const ConstKeyedRecord lone{2, {70000, kNone, kNone, 70004}};
    const FrHandle l = Category(lone);
    EXPECT_FALSE(FrFrameGetChild(l, CREDITS_SUBTITLE));
    EXPECT_EQ(TextOf(FrFrameGetChild(l, CREDITS_LINE_FIRST)), u"Everyone who played");
    EXPECT_FALSE(FrFrameGetChild(l, CREDITS_CELL_FIRST));
    // The create parameter is the entry's address, and null is refused.
    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, CreditsCategoryProc, 0, nullptr), "without its table entry");
}

}  // namespace
