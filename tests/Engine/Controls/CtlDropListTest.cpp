// The drop list: items from a creation list and by message, the popup list
// below or above the field, keys, type-ahead on the test clock, disabled
// items, sorting as texts arrive and the parent's freedom to destroy it.
#include <string>
#include <vector>

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Text/TextCoded.h"
#include "tests/Engine/Controls/CtlTestKit.h"

using namespace ctltest;

namespace {

constexpr TextId kAvocado = 60, kBanana = 61, kApple = 62, kApricot = 63;

// Strict "comes before", as the drop list's sort needs: equal texts give 0 both ways round. Only
// a-z is folded, and the lengths are passed in, so no terminator is read. "apple" against
// "Apricot" agrees on A and P, then P < R gives 1; when one text is the start of the other, the
// shorter comes first.
u32 Alphabetical(const char16_t* a, u32 na, const char16_t* b, u32 nb) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    for (u32 i = 0; i < na && i < nb; ++i)
        if (fold(a[i]) != fold(b[i]))
            return fold(a[i]) < fold(b[i]);
    return na < nb;
}

class CtlDropListTest : public CtlTest {
public:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Parent();
    }
    // A field 200 x 20 whose lower edge is at `bottom`.
    FrHandle Drop(u32 style, float bottom = 500, const std::vector<TextId>& ids = {},
                  const std::vector<TextId>& disabled = {}) {
        FrHandle d = Control(parent, CtlDropListProc, style, 0, "D", {100, bottom, 300, bottom + 20});
        for (TextId id : ids)
            CtlDropListAddItem(d, TextEncodeId(id), id);
        for (TextId id : disabled)
            CtlDropListAddDisabledItem(d, TextEncodeId(id), id);
        if (!ids.empty())
            FrFrameSend(d, CTL_DROP_MSG_SELECT, 0, 0);  // items added later select nothing
        // Texts arrive by delivery, not when an item is added, so this has to come before the
        // paint for the field to show one.
        Deliver();
        Paint();
        return d;
    }
    static std::string ItemText(FrHandle d, i32 index) {
        // Zeroed, so the result is an empty string if the call writes nothing; at most 32
        // characters are asked for.
        char16_t buf[32] = {};
        CtlDropListGetItemText(d, index, 32, buf);
        return Narrow(buf);
    }
    static std::vector<std::string> Items(FrHandle d) {
        std::vector<std::string> out;
        for (u32 i = 0; i < CtlDropListGetCount(d); ++i)
            out.push_back(ItemText(d, i32(i)));
        return out;
    }
    // Maps the frame's own origin to the root and adds its size. Heights grow upward: the origin
    // is the lower left corner, so bottom is the smaller number and top the larger.
    static FrRect RootRect(FrHandle f) {
        FrPoint p{0, 0};
        FrFramePointToFrame(&p, f, FrPoint{0, 0}, 0);
        FrSize s{0, 0};
        FrFrameGetGeometry(f, nullptr, &s, nullptr, nullptr);
        return FrRect{p.x, p.y, p.x + s.width, p.y + s.height};
    }
    FrHandle parent = 0;
};

TEST_F(CtlDropListTest, CreationListSelectsTheFirstItemAndEmptyNone) {
    // The creation list is the coded texts back to back, each copied with its terminating word
    // (hence the + 1), and one more zero word closes the whole list.
    std::vector<TextWord> list;
    for (TextId id : {kBanana, kApple}) {
        const TextWord* w = TextEncodeId(id);
        list.insert(list.end(), w, w + TextCodedLen(w) + 1);
    }
    list.push_back(0);
    FrHandle full = Control(parent, CtlDropListProc, 0, FrParam(list.data()), "D", {0, 0, 100, 20});
    FrHandle empty = Control(parent, CtlDropListProc, 0, 0, "E", {0, 40, 100, 60});
    EXPECT_EQ(CtlDropListGetSelection(full), 0);
    EXPECT_EQ(CtlDropListGetSelection(empty), -1);
    EXPECT_EQ(CtlDropListGetCount(full), 2u);
    EXPECT_EQ(ItemText(full, 1), "");  // not arrived yet
    Deliver();
    EXPECT_EQ(Items(full), (std::vector<std::string>{"Banana", "apple"}));
    // A creation list carries texts alone, so the data of its items starts at 0.
    EXPECT_EQ(CtlDropListGetItemData(full, 1), 0u);
    // -1 names the last item, never the absence of a selection.
    FrFrameSend(full, CTL_DROP_MSG_SELECT, u32(-1), 0);
    EXPECT_EQ(CtlDropListGetSelection(full), 1);
    // Here too -1 means the last item, so the 77 lands on item 1.
    CtlDropListSetItemData(full, -1, 77);
    EXPECT_EQ(CtlDropListGetItemData(full, 1), 77u);
    // The field shows the selected text; measured by the widest text.
    Paint();
    EXPECT_EQ(Texts(full), (Log{"apple#FFFFFFFF"}));
    FrSize wanted{0, 0};
    FrFrameMeasure(&wanted, full, {400, 100});
    // The 60 belongs to the six letters of "Banana", although the shorter "apple" is the one
    // selected and shown.
    EXPECT_EQ(wanted.width, 60.0f + 16.0f);
    EXPECT_EQ(wanted.height, 10.0f);
    // Selecting by message moved the selection from 0 to 1 above and still sent the parent no
    // notice.
    EXPECT_TRUE(TakeNotes().empty());
    // Another language asks for every text again.
    CtlDropListAddItem(empty, TextEncodeId(kAb), 0);
    Deliver();
    EXPECT_EQ(ItemText(empty, 0), "ab");
    Language(1);
    EXPECT_EQ(ItemText(empty, 0), "cd");
    Language(0);
    FrFrameDestroy(full);
    FrFrameDestroy(empty);
}

TEST_F(CtlDropListTest, TypingSearchesFromTheStartUntilASecondPasses) {
    // A note is the control's name, the notice's number and, unless it is zero, its value: "D6=2"
    // reports item 2 selected, a bare "D6" item 0. Further down, D8 goes with opening and D7 with
    // closing.
    struct Case {
        std::vector<u32> keys;  // 0: a second passes
        i32 selected;
        Log notes;
    };
    // Items: Avocado, Banana, apple, Apricot.
    const Case cases[] = {
        {{80, 65}, 0, {}},  // "P" finds nothing; "PA" neither
        {{65, 80}, 2, {"D6=2"}},          // A: item 0 was selected already; AP: apple
        {{65, 80, 82}, 3, {"D6=2", "D6=3"}},
        {{65, 80, 0, 66}, 1, {"D6=2", "D6=1"}},
        {{66, 0, 65, 86}, 0, {"D6=1", "D6"}},
    };
    // Letters add up to a prefix that is looked up from item 0, ignoring case. A finds Avocado,
    // already selected, so no note; AP finds apple at 2 before Apricot at 3; APR moves on to 3. A
    // letter that finds nothing stays in the prefix, which is why P then A does not reach Avocado.
    for (const Case& c : cases) {
        FrHandle d = Drop(CTL_DROP_KEYBOARD, 500, {kAvocado, kBanana, kApple, kApricot});
        // Opening also gives the list the focus, which the keys below rely on; its own notice is
        // then thrown away so that the log holds the search alone.
        CtlDropListOpen(d);
        EXPECT_EQ(FrGetFocusFrame(), d);
        TakeNotes();
        for (u32 key : c.keys) {
            if (key == 0) {
                // 0.6 and 0.5 make 1.1 seconds, enough to drop the prefix, and the next letter
                // starts a new one.
                FrTimerTickAll(0.6f);
                FrTimerTickAll(0.5f);
            } else {
                // The second is counted from the latest key, not the first: in A, P, R the last
                // key comes 1.2 seconds after the first and still extends the prefix.
                FrTimerTickAll(0.6f);  // never a full second between keys
                Key(key);
            }
        }
        EXPECT_EQ(CtlDropListGetSelection(d), c.selected) << c.keys.size();
        EXPECT_EQ(TakeNotes(), c.notes) << c.keys.size();
        FrFrameDestroy(d);
        // Emptied after the destroy, so that nothing it may have logged counts for the next case.
        TakeNotes();
    }
}

TEST_F(CtlDropListTest, KeysOpenMoveAndCloseTheList) {
    FrHandle d = Drop(0, 500, {kAvocado, kBanana, kApple});
    FrFrameSetFocus(d);
    struct Step {
        u32 key;
        i32 selected;
        bool open;
        Log notes;
    };
    // The steps share one control, so each row starts from the state the row before it left;
    // inserting one changes what the later rows must expect. Key 28 on a closed list opens it
    // without moving, and on an open one steps forward. 29 and 31 step back, and at either end a
    // key changes nothing and sends no notice.
    const Step steps[] = {
        {29, 0, false, {}},  // closed: left to the base
        {31, 0, false, {}},
        {9, 0, false, {}},
        {30, 0, true, {"D8"}},
        {28, 1, true, {"D6=1"}},
        {28, 2, true, {"D6=2"}},
        {28, 2, true, {}},  // the last stays
        {31, 1, true, {"D6=1"}},
        {29, 0, true, {"D6"}},
        {29, 0, true, {}},
        {20, 0, false, {"D7"}},
        {28, 0, true, {"D8"}},
        {65, 0, true, {}},  // no type-ahead without the keyboard style
        {105, 0, false, {"D7"}},
    };
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(CtlDropListGetSelection(d), s.selected) << s.key;
        EXPECT_EQ(CtlDropListIsOpen(d) != 0, s.open) << s.key;
        EXPECT_EQ(TakeNotes(), s.notes) << s.key;
    }
    FrFrameDestroy(d);
}

TEST_F(CtlDropListTest, PopupOpensBelowTheFieldOrAboveNearTheBottom) {
    struct Case {
        float bottom;
        float popupBottom, popupTop;
    };
    // Three rows of ten: below, the popup's top meets the field's bottom;
    // too near the root's bottom it sits on the field's top.
    const Case cases[] = {{500, 470, 500}, {20, 40, 70}};
    // With the field's bottom at 500 the popup spans 500 - 30 = 470 to 500. At 20 it would reach
    // down to -10, so it stands on the field's top instead: 20 + 20 = 40 up to 70.
    for (const Case& c : cases) {
        FrHandle d = Drop(0, c.bottom, {kAvocado, kBanana, kApple});
        // Press and release both fall on the field: the press opens the popup and the release
        // leaves it open, hence a single notice.
        Down(0, 150, c.bottom + 10);
        Up(0, 150, c.bottom + 10);
        Paint();
        EXPECT_EQ(TakeNotes(), (Log{"D8"}));
        const FrHandle popup = FrFrameGetChild(d, 0);
        ASSERT_TRUE(popup);
        const FrRect r = RootRect(popup);
        EXPECT_EQ(r.left, 100.0f);
        EXPECT_EQ(r.right, 300.0f);
        EXPECT_EQ(r.bottom, c.popupBottom) << c.bottom;
        EXPECT_EQ(r.top, c.popupTop) << c.bottom;
        // A press on the open field closes it.
        Click(150, c.bottom + 10);
        EXPECT_FALSE(CtlDropListIsOpen(d));
        EXPECT_EQ(TakeNotes(), (Log{"D7"}));
        FrFrameDestroy(d);
    }
}

// A popup skin stand-in: each row's state as its text colour.
u32 StatePopupProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlListProc;
    } else if (msg->id >= CTL_LIST_MSG_TEXT && msg->id <= CTL_LIST_MSG_TEXT_SELECTED) {
        // Changes a copy, so the sender's record stays as it was. The colour is opaque with the
        // message number in its low byte, which lets a test read from the recorded text which
        // state message drew the row: 0x54 gives #FF000054.
        FrTextLayout r = *reinterpret_cast<const FrTextLayout*>(wparam);
        r.colour = 0xFF000000u | msg->id;
        return FrFrameDefProc(msg, FrParam(&r), lparam);
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// A drop list in all but its metrics. It fills the caller's record and returns without passing the
// message on, so the base cannot put its own values in place of these.
u32 StateSkinProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = CtlDropListProc;
    } else if (msg->id == CTL_DROP_MSG_METRICS) {
        *reinterpret_cast<CtlDropListMetrics*>(lparam) = CtlDropListMetrics{StatePopupProc, 4, -4, 5, -5};
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

TEST_F(CtlDropListTest, DisabledItemsAreDimmedAndOnlyKeysOrADragFromTheFieldTakeThem) {
    FrHandle d = Control(parent, StateSkinProc, 0, 0, "D", {100, 500, 300, 520});
    CtlDropListAddItem(d, TextEncodeId(kAvocado), 1);
    CtlDropListAddDisabledItem(d, TextEncodeId(kBanana), 2);
    CtlDropListAddItem(d, TextEncodeId(kApple), 3);
    // Adding items selects nothing, so the first one has to be selected by message.
    EXPECT_EQ(CtlDropListGetSelection(d), -1);
    FrFrameSend(d, CTL_DROP_MSG_SELECT, 0, 0);
    Deliver();
    Paint();
    Click(150, 510);
    Paint();
    const FrHandle popup = FrFrameGetChild(d, 0);
    ASSERT_TRUE(popup);
    // The skin's metrics: inset 4, 4 narrower, overlapping the field by 5.
    const FrRect r = RootRect(popup);
    // The popup starts at 100 + 4 = 104 and is 200 - 4 - 4 = 192 wide, which puts its right edge
    // at 296.
    EXPECT_EQ(r.left, 104.0f);
    EXPECT_EQ(r.right, 296.0f);
    EXPECT_EQ(r.top, 505.0f);
    // Three different row messages: the selected Avocado, the disabled Banana and the ordinary
    // apple.
    EXPECT_EQ(Texts(popup), (Log{"Avocado#FF000055", "Banana#FF000054", "apple#FF000053"}));
    TakeNotes();
    // Rows from the top: Avocado 495-505, Banana 485-495, apple 475-485.
    Move(150, 490);  // the highlight follows the pointer, never onto Banana
    // The popup keeps a highlight apart from the field's selection. Over the disabled row the
    // highlight becomes -1, while the field still has item 0 and the click neither selects nor
    // closes.
    u32 popupSel = 0;
    FrFrameSend(popup, CTL_LIST_MSG_GET_SELECTED, FrParam(&popupSel), 0);
    EXPECT_EQ(i32(popupSel), -1);
    Click(150, 490);
    EXPECT_TRUE(CtlDropListIsOpen(d));
    EXPECT_EQ(CtlDropListGetSelection(d), 0);
    Move(150, 480);
    Click(150, 480);  // apple taken, the popup closes
    EXPECT_EQ(CtlDropListGetSelection(d), 2);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(TakeNotes(), (Log{"D6=2", "D7"}));
    // Keys reach the disabled item.
    FrFrameSetFocus(d);
    Key(30);
    Key(29);
    EXPECT_EQ(CtlDropListGetSelection(d), 1);
    Key(20);
    // Press on the field, drag over the disabled row, release there.
    Down(0, 150, 510);
    Move(150, 500, 1);
    Move(150, 480, 1);
    Move(150, 500, 1);
    Up(0, 150, 500);
    EXPECT_EQ(CtlDropListGetSelection(d), 0);
    Down(0, 150, 510);
    Move(150, 490, 1);
    Up(0, 150, 490);
    EXPECT_EQ(CtlDropListGetSelection(d), 1);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(TakeNotes(), (Log{"D8", "D6=1", "D7", "D8", "D6", "D7", "D8", "D6=1", "D7"}));
    FrFrameDestroy(d);
}

TEST_F(CtlDropListTest, ComparisonOrdersItemsAsTheirTextsArrive) {
    FrHandle d = Control(parent, CtlDropListProc, 0, 0, "D", {100, 500, 300, 520});
    // Set before any item exists, so that each text is placed by it on arrival. The item's data
    // travels with its text: apple, added last, ends up at 0 with its own id.
    FrFrameSend(d, CTL_DROP_MSG_SET_COMPARE, FrParam(&Alphabetical), 0);
    for (TextId id : {kBanana, kApricot, kAvocado, kApple})
        CtlDropListAddItem(d, TextEncodeId(id), id);
    FrFrameSend(d, CTL_DROP_MSG_SELECT, 0, 0);
    Deliver();
    EXPECT_EQ(Items(d), (std::vector<std::string>{"apple", "Apricot", "Avocado", "Banana"}));
    EXPECT_EQ(CtlDropListGetItemData(d, 0), u32(kApple));
    // Item 0 was Banana when it was selected and is apple after sorting.
    EXPECT_EQ(CtlDropListGetSelection(d), 0);  // the number, not the item
    FrFrameDestroy(d);
}

TEST_F(CtlDropListTest, ParentMayDestroyTheDropListFromItsNotices) {
    for (u32 code : {u32(CTL_DROP_SELECTED), u32(CTL_DROP_CLOSED), u32(CTL_DROP_OPENED)}) {
        FrHandle d = Drop(0, 500, {kAvocado, kBanana});
        // The handler destroys the control in the middle of its own notice. The validity check
        // keeps a later notice of the same gesture from destroying it twice. In the round for
        // opening, the control is already gone before the move and the release are sent.
        onNotify = [&](const FrNotifyRecord* n) {
            if (n->code == code && FrFrameIsValid(d))
                FrFrameDestroy(d);
        };
        Down(0, 150, 510);
        Move(150, 485, 1);  // row 1 of the popup: 480-490
        Up(0, 150, 485);
        EXPECT_FALSE(FrFrameIsValid(d)) << code;
        // The handler refers to d and code of this round, so it must be taken off before they go
        // out of scope.
        onNotify = nullptr;
        TakeNotes();
        Paint();
    }
}

TEST_F(CtlDropListTest, DefaultLookShowsTheOpenerSquare) {
    FrHandle d = Drop(0, 500, {kAvocado});
    // Keeps what follows the last space of each recorded row, its colour. A row without a space is
    // kept whole, since npos + 1 wraps to 0.
    auto looks = [&] {
        std::vector<std::string> out;
        for (const std::string& row : Rows(d, 0))
            out.push_back(row.substr(row.rfind(' ') + 1));
        return out;
    };
    EXPECT_EQ(looks(), (std::vector<std::string>{"#FF202020", "#FF404040"}));
    CtlDropListOpen(d);
    Paint();
    EXPECT_EQ(looks(), (std::vector<std::string>{"#FF202020", "#FF8080FF"}));
    // Clearing an open list also closes it and leaves no selection.
    FrFrameSend(d, CTL_DROP_MSG_CLEAR, 0, 0);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(CtlDropListGetCount(d), 0u);
    EXPECT_EQ(CtlDropListGetSelection(d), -1);
    FrFrameDestroy(d);
    TakeNotes();
}

using CtlDropListDeathTest = CtlDropListTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which is what the alias
// is for; the fixture is the same.
TEST_F(CtlDropListDeathTest, ProgrammingErrorsAreFatal) {
    FrHandle d = Drop(0, 500, {kAvocado});
    EXPECT_FR_FATAL(CtlDropListAddItem(d, nullptr, 0), "CtlDropList");
    EXPECT_FR_FATAL(CtlDropListGetItemData(d, 1), "CtlDropList");
    EXPECT_FR_FATAL(CtlDropListGetItemText(d, -1, 0, nullptr), "CtlDropList");
    EXPECT_FR_FATAL(CtlDropListIsOpen(0), "CtlDropList");
    // Requests texts on the control's behalf under tags 1 to 999, so delivery brings it answers it
    // has no item waiting for.
    auto again = [&] {
        for (u32 tag = 1; tag < 1000; ++tag)
            FrFrameRequestText(d, TextEncodeId(kAvocado), tag);
        Deliver();
    };
    EXPECT_FR_FATAL(again(), "CtlDropList");
    FrFrameDestroy(d);
}

}  // namespace
