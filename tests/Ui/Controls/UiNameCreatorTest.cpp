// The name creator with a fake name check and home region: alphabets per
// region, rule rows per alphabet, the hint, the marks sent to the edit box,
// the status line, the valid flag and the notifications.
#include <cstring>
#include <string>
#include <vector>

#include "App/PrApi.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiNameCreator.h"
#include "tests/Ui/Controls/UiSkinKit.h"

using namespace uitest;

namespace {

// The operations table holds plain functions without a context argument, so the fake's inputs and
// records have to be globals. They outlive a test, and SetUp resets them.
i32 g_region = 0;
std::u16string g_marked;  // the check's copy; empty: the input unchanged
u32 g_result = 0, g_left = 0;
std::vector<std::u16string> g_checked;
std::vector<u32> g_kinds, g_alphabets;

i32 Region() {
    return g_region;
}
// Stands in for the name check: it records the name, kind and alphabet of the call, then hands
// back the prepared copy, result bits and count. The size counts characters with the terminator
// and must be at least 1.
void FakeCheck(u32 kind, char16_t* out, const char16_t* name, u32 size, u32 alphabet,
               u32* result, u32* left) {
    g_checked.push_back(name);
    g_kinds.push_back(kind);
    g_alphabets.push_back(alphabet);
    const std::u16string copy = g_marked.empty() ? std::u16string(name) : g_marked;
    // A prepared copy longer than the buffer is cut to size - 1 characters, which leaves room for
    // the zero written below.
    const size_t n = std::min<size_t>(copy.size(), size - 1);
    std::memcpy(out, copy.data(), n * sizeof(char16_t));
    out[n] = 0;
    *result = g_result;
    *left = g_left;
}
// A static constant, so the pointer given to UiNameCreatorInstall stays good for the whole run.
const UiNameCreatorOps kOps = {Region, FakeCheck};

// What reaches the edit box as marks and the status line as text.
std::vector<std::vector<u32>> g_marks;
std::vector<std::vector<TextWord>> g_status;
// Pushed onto the edit box and the status line, it copies what two messages carry and then passes
// every message with a frame on, so the controls still work as usual. A call without a frame is
// answered with 0.
u32 MarksSpy(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->frame && msg->id == CTL_EDIT_MSG_SET_CHAR_LIST) {
        auto* list = reinterpret_cast<const CtlEditCharList*>(wparam);
        // The marks are copied, not their address, so a later comparison does not depend on how
        // long the sender keeps its list.
        g_marks.emplace_back(list->marks, list->marks + list->count);
    }
    if (msg->frame && msg->id == CTLTEXTML_MSG_SET_TEXT) {
        auto* w = reinterpret_cast<const TextWord*>(wparam);
        g_status.emplace_back(w, w + TextCodedLen(w));
    }
    return msg->frame ? CtlPassOn(msg, wparam, lparam) : 0;
}

// Uses the same length rule as the spy, so an expected text and a recorded one compare word by
// word.
std::vector<TextWord> NameWords(const TextWord* w) {
    return std::vector<TextWord>(w, w + TextCodedLen(w));
}

class UiNameCreatorTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;  // the store keeps the pointer
        // Starts from the default neighbours and replaces the broadcast and both timer calls by
        // empty functions, so those calls have no effect during a test.
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32, const void*, u32) {};
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        PrSetNeighbours(&n);
        PrLoad();
        parent = Parent();
        g_region = 0;
        g_marked.clear();
        g_result = g_left = 0;
        g_checked.clear();
        g_kinds.clear();
        g_alphabets.clear();
        g_marks.clear();
        g_status.clear();
        // Comes after the reset of the globals and before any creator is made, because a creator
        // runs the check while it is being built.
        UiNameCreatorInstall(&kOps);
    }
    void TearDown() override {
        UiNameCreatorInstall(nullptr);
        Deliver();
        PrSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    FrHandle Creator(u32 kind) {
        FrHandle f = Control(parent, UiNameCreatorProc, 0, kind, "N", {100, 100, 500, 600});
        // The spies go on after the creator is built, so marks and status texts sent during its
        // construction are not in the records.
        FrFramePushProc(FrFrameGetChild(f, UI_NAME_CHILD_EDIT), MarksSpy, 0);
        FrFramePushProc(FrFrameGetChild(f, UI_NAME_CHILD_STATUS), MarksSpy, 0);
        return f;
    }
    static FrHandle Kid(FrHandle f, u32 id) { return FrFrameGetChild(f, id); }
    // Plays the player's choice by hand: the list takes the new selection first and then its
    // parent is notified, so a creator that looks at the list finds the new item.
    static void Choose(FrHandle f, i32 index) {
        const FrHandle list = Kid(f, UI_NAME_CHILD_ALPHABETS);
        FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(index), 0);
        FrFrameNotifyParent(list, CTL_DROP_SELECTED, FrParam(index), 0);
    }
    // What the edit box tells its parent after the player typed.
    static void Type(FrHandle f, const char16_t* text) {
        const FrHandle edit = Kid(f, UI_NAME_CHILD_EDIT);
        // The text must be in place before the notification, since the check is expected to
        // receive the new name.
        CtlEditSetText(edit, text);
        FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
    }
    // Lists row numbers in ascending order, not in their order on screen. A row that was not
    // created yet counts as hidden.
    static std::vector<u32> ShownRows(FrHandle f) {
        std::vector<u32> out;
        for (u32 row = 0; row < UI_NAME_ROWS; ++row) {
            const FrHandle r = Kid(f, UI_NAME_CHILD_FIRST_ROW + row);
            if (r && FrFrameIsShown(r))
                out.push_back(row);
        }
        return out;
    }
    static u32 Valid(FrHandle f) {
        // Starts at 7, which is neither answer, so a message nobody handles fails a comparison
        // with 0 as well as with 1.
        u32 v = 7;
        FrFrameSend(f, UI_NAME_MSG_IS_VALID, 0, FrParam(&v));
        return v;
    }
    FrHandle parent = 0;
};

TEST_F(UiNameCreatorTest, AlphabetsFollowTheHomeRegion) {
    // Region 0 offers Latin alone: list and label hidden.
    FrHandle f = Creator(UI_NAME_CHARACTER);
    EXPECT_FALSE(FrFrameIsShown(Kid(f, UI_NAME_CHILD_ALPHABETS)));
    EXPECT_FALSE(FrFrameIsShown(Kid(f, UI_NAME_CHILD_LABEL)));
    EXPECT_TRUE(FrFrameIsShown(Kid(f, UI_NAME_CHILD_EDIT)));
    EXPECT_EQ(CtlDropListGetCount(Kid(f, UI_NAME_CHILD_ALPHABETS)), 1u);
    // A single entry shows that building the creator ran the check once, with alphabet 2 (Latin).
    EXPECT_EQ(g_alphabets, std::vector<u32>{2});
    FrFrameDestroy(f);

    // Region 1: Hangul first, then Latin.
    g_region = 1;
    // Emptied so that the expected lists below hold the second creator's calls alone.
    g_alphabets.clear();
    g_kinds.clear();
    f = Creator(UI_NAME_GUILD);
    const FrHandle list = Kid(f, UI_NAME_CHILD_ALPHABETS);
    EXPECT_TRUE(FrFrameIsShown(list));
    EXPECT_TRUE(FrFrameIsShown(Kid(f, UI_NAME_CHILD_LABEL)));
    ASSERT_EQ(CtlDropListGetCount(list), 2u);
    // The item data carries the alphabet number, 4 for Hangul and 2 for Latin, which is
    // independent of the position in the list.
    EXPECT_EQ(CtlDropListGetItemData(list, 0), 4u);
    EXPECT_EQ(CtlDropListGetItemData(list, 1), 2u);
    EXPECT_EQ(CtlDropListGetSelection(list), 0);
    EXPECT_EQ(g_alphabets, std::vector<u32>{4});
    EXPECT_EQ(g_kinds, std::vector<u32>{UI_NAME_GUILD});
    // A new alphabet checks again and tells the owner.
    TakeNotes();
    Choose(f, 1);
    EXPECT_EQ(g_alphabets, (std::vector<u32>{4, 2}));
    EXPECT_EQ(TakeNotes(), V({"N6"}));
    FrFrameDestroy(f);
}

TEST_F(UiNameCreatorTest, RowsFollowTheRuleMaskOfEachAlphabet) {
    // In these masks 0x03 goes with rows 0 and 1, 0x30 or part of it with row 2, 0x04 with row 3,
    // 0x08 with row 4 and 0x40 with row 5. Example: 0x3B is 0x03 + 0x08 + 0x30, so rows 0, 1, 2
    // and 4 show; 0x17 is 0x03 + 0x04 + 0x10, so rows 0 to 3.
    struct Case {
        i32 region;
        u32 kind;
        i32 index;
        u32 mask;
        std::vector<u32> rows;
    } cases[] = {
        {5, UI_NAME_CHARACTER, 0, 0x77, {0, 1, 2, 3, 5}},  // ideographs, set 0x40
        {3, UI_NAME_GUILD, 0, 0x77, {0, 1, 2, 3, 5}},      // ideographs, set 0x10
        {3, UI_NAME_CHARACTER, 1, 0x3B, {0, 1, 2, 4}},     // Latin
        {4, UI_NAME_CHARACTER, 0, 0x77, {0, 1, 2, 3, 5}},  // Japanese
        {1, UI_NAME_CHARACTER, 0, 0x17, {0, 1, 2, 3}},     // Hangul
        {1, UI_NAME_TAG, 0, 0x73, {0, 1, 2, 5}},           // tags
        {1, UI_NAME_TAG, 1, 0x73, {0, 1, 2, 5}},
    };
    for (const Case& c : cases) {
        g_region = c.region;
        const FrHandle f = Creator(c.kind);
        if (c.index)
            Choose(f, c.index);
        // The alphabet is read back from the list, so the mask is tested for what the creator
        // offers in that region.
        const u32 alphabet = CtlDropListGetItemData(Kid(f, UI_NAME_CHILD_ALPHABETS), c.index);
        EXPECT_EQ(UiNameRuleMask(c.kind, alphabet), c.mask);
        EXPECT_EQ(ShownRows(f), c.rows) << c.region << "/" << c.kind << "/" << c.index;
        FrFrameDestroy(f);
    }
    // Rows made once are only hidden: Latin after Hangul hides row 3.
    g_region = 1;
    const FrHandle f = Creator(UI_NAME_CHARACTER);
    // The handle is kept to show below that the same child is still there after the switch, merely
    // hidden.
    const FrHandle row3 = Kid(f, UI_NAME_CHILD_FIRST_ROW + 3);
    Choose(f, 1);
    EXPECT_EQ(Kid(f, UI_NAME_CHILD_FIRST_ROW + 3), row3);
    EXPECT_FALSE(FrFrameIsShown(row3));
    EXPECT_EQ(ShownRows(f), (std::vector<u32>{0, 1, 2, 4}));
    FrFrameDestroy(f);
}

TEST_F(UiNameCreatorTest, RowTextsAndTheHint) {
    // The number is the text's argument: row 0 gives 19, 31 and 4 for kinds 0, 1 and 2, row 1
    // gives 3 or 2. Rows from 2 on have none and must report 0.
    struct Case {
        u32 row, kind, alphabet, id, number;
    } cases[] = {
        {0, 0, 2, 1179, 19}, {1, 0, 2, 1181, 3},   {0, 1, 2, 1179, 31}, {1, 2, 0, 1181, 2},
        {0, 2, 4, 1179, 4},  {2, 0, 0, 1193, 0},   {2, 1, 4, 1201, 0},  {2, 2, 1, 1203, 0},
        {3, 0, 0, 18430, 0}, {3, 0, 1, 1185, 0},   {3, 0, 3, 1187, 0},  {3, 0, 4, 1189, 0},
        {4, 0, 2, 1191, 0},  {5, 1, 0, 1205, 0},   {4, 0, 5, 3, 0},
    };
    for (const Case& c : cases) {
        // No case expects an id of 0 or a number of 9, so an output left unwritten is noticed.
        u32 id = 0, number = 9;
        UiNameRowText(c.row, c.kind, c.alphabet, &id, &number);
        EXPECT_EQ(id, c.id) << c.row << "/" << c.kind << "/" << c.alphabet;
        EXPECT_EQ(number, c.number) << c.row << "/" << c.kind << "/" << c.alphabet;
    }
    // Hint: shown for alphabets 1 to 4, never for alphabet 0 or guild tags.
    g_region = 5;  // ideographs 0, then Latin
    FrHandle f = Creator(UI_NAME_CHARACTER);
    EXPECT_FALSE(FrFrameIsShown(Kid(f, UI_NAME_CHILD_HINT)));
    // Index 1 is Latin in this region, so the hint must appear on a creator that was built with it
    // hidden.
    Choose(f, 1);
    EXPECT_TRUE(FrFrameIsShown(Kid(f, UI_NAME_CHILD_HINT)));
    FrFrameDestroy(f);
    for (i32 region : {1, 3, 4}) {
        g_region = region;
        f = Creator(UI_NAME_TAG);
        EXPECT_FALSE(FrFrameIsShown(Kid(f, UI_NAME_CHILD_HINT))) << region;
        Choose(f, 1);
        EXPECT_FALSE(FrFrameIsShown(Kid(f, UI_NAME_CHILD_HINT))) << region;
        FrFrameDestroy(f);
        f = Creator(UI_NAME_CHARACTER);
        EXPECT_TRUE(FrFrameIsShown(Kid(f, UI_NAME_CHILD_HINT))) << region;
        FrFrameDestroy(f);
    }
}

TEST_F(UiNameCreatorTest, CheckMarksTheEditBoxAndSetsStatusRowsAndValidity) {
    g_region = 1;  // Hangul: rows 0, 1, 3, 2
    const FrHandle f = Creator(UI_NAME_CHARACTER);
    // The fake reports no broken rule yet, so a new creator counts as valid before anything is
    // typed.
    EXPECT_EQ(Valid(f), 1u);
    TakeNotes();

    // Marked characters, and everything past the checked text.
    g_marked = u"A#c";
    g_result = 0x30;
    g_left = 4;
    Type(f, u"Ab1de");
    ASSERT_FALSE(g_marks.empty());
    // A mark follows the '#' in the checked copy, not a difference from the typed text: position 1
    // is marked, while position 2 is not although 'c' stands against '1'. The copy ends after 3
    // characters, so positions 3 and 4 are marked as well.
    EXPECT_EQ(g_marks.back(), (std::vector<u32>{0, 1, 0, 1, 1}));
    EXPECT_EQ(g_checked.back(), u"Ab1de");
    // The argument 4 is the count the fake returned in g_left.
    EXPECT_EQ(g_status.back(), NameWords(TextEncodeIdArgs(1171, {TextArgNum(1, 4)})));
    EXPECT_EQ(Valid(f), 0u);
    EXPECT_EQ(TakeNotes(), V({"N6"}));
    // Row 2 (bits 0x30) is broken, the others are kept.
    for (u32 row : {0u, 1u, 2u, 3u}) {
        const FrHandle icon = Kid(Kid(f, UI_NAME_CHILD_FIRST_ROW + row), UI_NAMEROW_CHILD_ICON);
        // Icon image 3 stands for a broken rule and 1 for a kept one.
        EXPECT_EQ(CtlImageListGetIndex(icon), row == 2 ? 3 : 1) << row;
    }

    // Too long wins over the count; no count: accepted.
    g_marked.clear();
    g_result = 0x03;
    Type(f, u"Abc");
    // With no prepared copy the fake returns the name itself, so there is neither a '#' nor a
    // missing tail to mark.
    EXPECT_EQ(g_marks.back(), (std::vector<u32>{0, 0, 0}));
    EXPECT_EQ(g_status.back(), NameWords(TextEncodeId(1173)));
    EXPECT_EQ(CtlImageListGetIndex(Kid(Kid(f, UI_NAME_CHILD_FIRST_ROW + 1), 0)), 3);
    g_result = 0x08;  // a bit no shown row has still keeps the name invalid
    g_left = 0;
    Type(f, u"Abc");
    // The status line and the valid flag are separate: a count of 0 gives the accepted text 1172
    // even while a result bit keeps the name invalid.
    EXPECT_EQ(g_status.back(), NameWords(TextEncodeId(1172)));
    EXPECT_EQ(Valid(f), 0u);
    g_result = 0;
    Type(f, u"Abc");
    EXPECT_EQ(Valid(f), 1u);

    // The typed name and its length.
    char16_t buf[8] = {};
    // The first parameter is the room in the buffer, the second the buffer itself.
    FrFrameSend(f, UI_NAME_MSG_GET_TEXT, 8, FrParam(buf));
    EXPECT_EQ(std::u16string(buf), u"Abc");
    u32 length = 0;
    FrFrameSend(f, UI_NAME_MSG_GET_LENGTH, 0, FrParam(&length));
    EXPECT_EQ(length, 3u);
    FrFrameDestroy(f);
}

TEST_F(UiNameCreatorTest, EnableAndFocusReachTheChildren) {
    g_region = 1;
    const FrHandle f = Creator(UI_NAME_CHARACTER);
    FrFrameEnable(f, 0);
    // Disabling the creator must reach the children 0 to 5, not just the frame that was addressed.
    for (u32 id : {0u, 1u, 2u, 3u, 4u, 5u})
        EXPECT_FALSE(FrFrameIsEnabled(Kid(f, id))) << id;
    FrFrameEnable(f, 1);
    EXPECT_TRUE(FrFrameIsEnabled(Kid(f, UI_NAME_CHILD_EDIT)));
    FrFrameSetFocus(f);
    EXPECT_EQ(FrGetFocusFrame(), Kid(f, UI_NAME_CHILD_EDIT));
    // The layout stacks the pieces from the top: the edit box below the
    // list, 250 wide.
    Paint();
    FrPoint editPos{}, listPos{}, labelPos{};
    FrSize editSize{}, listSize{}, labelSize{}, parentSize{};
    u32 flags = 0;
    FrFrameGetGeometry(Kid(f, UI_NAME_CHILD_EDIT), &editPos, &editSize, &parentSize, &flags);
    FrFrameGetGeometry(Kid(f, UI_NAME_CHILD_ALPHABETS), &listPos, &listSize, &parentSize, &flags);
    FrFrameGetGeometry(Kid(f, UI_NAME_CHILD_LABEL), &labelPos, &labelSize, &parentSize, &flags);
    EXPECT_FLOAT_EQ(editSize.width, 250.0f);
    // Here y grows upwards and a position is the lower edge, so "list below label" means that the
    // list's top does not pass the label's y.
    EXPECT_LE(listPos.y + listSize.height, labelPos.y);
    EXPECT_LT(editPos.y + editSize.height, listPos.y);  // a gap of a quarter line
    EXPECT_EQ(editPos.x, 0.0f);
    FrFrameDestroy(f);
}

using UiNameCreatorDeathTest = UiNameCreatorTest;

// GoogleTest runs suites whose name ends in DeathTest ahead of the others; the alias gives this
// one such a name with the same fixture.
TEST_F(UiNameCreatorDeathTest, MisuseIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, UiNameCreatorProc, 3, nullptr), "name kind above 2");
    // Row 6 is the first number past the last row, as kind 3 is the first past the last kind
    // above.
    const UiNameRowParam bad{6, 0};
    EXPECT_DEATH(FrFrameCreate(parent, 0, 0, UiNameRuleRowProc, FrParam(&bad), nullptr),
                 "rule row above 5");
    u32 id, number;
    // Row 3 has texts for alphabets 0, 1, 3 and 4 but none for Latin. The outputs can stay unset
    // because the call does not return.
    EXPECT_DEATH(UiNameRowText(3, 0, 2, &id, &number), "Latin");
}

}  // namespace
