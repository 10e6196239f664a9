// The battle guide over the control kit's frame system with a scripted party
// and mission client: the battle order and what is never listed, the item
// texts in both outpost kinds, the main button, joining by button, Enter,
// double click and the event box, the remembered text and type, the queue
// left on closing, and the guide refusing to live outside an outpost.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Client/Party/PyCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImageList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Text/ConstChar.h"
#include "Ui/Game/GmContext.h"
#include "Ui/PartyAgents/Party/PtBattleGuide.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace PtBattleGuideTest {

// One call of the join hook. The text is copied into a string, so the record outlives the guide's
// buffer, and the defaulted equality lets a test compare whole vectors of calls.
struct Join {
    u32 key;
    std::u16string text;
    bool operator==(const Join&) const = default;
};

// The scripted client and the record of what the guide asked of it. The defaults describe a guide
// that can live: in an outpost, of kind 4. A test changes the fields before Open, or changes the
// battles later and broadcasts PYCLI_EVENT_BATTLES so that the guide reads them again.
struct Fake {
    std::vector<PyCliBattle> battles;
    std::map<u32, PtBattleEvent> events;
    u32 kind = 4;
    u32 outpost = 1;
    std::vector<Join> joins;
    u32 leaves = 0;
    std::vector<u32> infos;
} g;

std::vector<std::string> g_log;

// Each line is kept as level, colon and text, for example "2:Battle type 99 ...". Characters are
// cut to one byte, which is enough for the ASCII lines compared here; a null text leaves only the
// level and the colon.
void Listen(u32 level, const char16_t* text) {
    std::string s = std::to_string(level) + ":";
    for (; text && *text; ++text)
        s += char(*text);
    g_log.push_back(s);
}

PyCliBattle Battle(u32 key, u32 type, const char16_t* name = u"", u32 number = 0, u32 event = 0) {
    PyCliBattle b{};
    b.index = key;
    b.type = type;
    for (u32 i = 0; name[i] && i + 1 < PYCLI_BATTLE_NAME_CHARS; ++i)
        b.name[i] = name[i];
    b.valueB = number;
    b.questKey = event;
    return b;
}

const GmContextNeighbours kNoContextNeighbours = {[] {}, [] {}, [] {}, [] {}, [] {}, [] {},
                                                  [] {}, [] {}, [] {}, [] {}, [] {}};

class BattleGuideTest : public ctltest::CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // The script is global, so it is put back to its defaults for each test; otherwise battles
        // and joins of the previous test would still be there.
        g = Fake{};
        g_log.clear();
        LogAddListener(Listen);
        static PtBattleNeighbours n;
        // The caller owns the cursor. Each call returns the battle at *position and moves it on by
        // one; a position at or past the end returns null and leaves the cursor alone.
        n.nextBattle = [](u32* position) -> const PyCliBattle* {
            return *position < g.battles.size() ? &g.battles[(*position)++] : nullptr;
        };
        // The search goes by key and not by position, so keys stay valid after a test erases a
        // battle from the front.
        n.battle = [](u32 key) -> const PyCliBattle* {
            for (const PyCliBattle& b : g.battles)
                if (b.index == key)
                    return &b;
            return nullptr;
        };
        // A found event is copied out and answered with 1. An unknown id answers 0 and leaves the
        // output untouched.
        n.event = [](u32 id, PtBattleEvent* out) -> u32 {
            auto it = g.events.find(id);
            if (it == g.events.end())
                return 0;
            *out = it->second;
            return 1;
        };
        n.outpostKind = [] { return g.kind; };
        n.inBattleOutpost = [] { return g.outpost; };
        n.join = [](u32 key, const char16_t* text) { g.joins.push_back({key, text}); };
        n.leave = [] { ++g.leaves; };
        PtBattleSetNeighbours(&n);
        GmContextSetNeighbours(&kNoContextNeighbours);
        GmContextCreate();
        // A second frame under the root stands in for whoever shows event information. It must
        // subscribe before the guide sends the event, and it notes the event key the message
        // points to.
        FrFrameSubscribe(Make(RootHandle(), 1), PT_BATTLE_EVENT_INFO);
        ctltest::OnMessage(1, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == PT_BATTLE_EVENT_INFO && w)
                g.infos.push_back(*reinterpret_cast<const u32*>(w));
            return std::nullopt;
        });
    }
    // The context is destroyed before its hooks are withdrawn, the reverse of the order in SetUp.
    // The log listener has to go too, or the next SetUp would add it again and double each line.
    void TearDown() override {
        GmContextDestroy();
        GmContextSetNeighbours(nullptr);
        PtBattleSetNeighbours(nullptr);
        LogRemoveListener(Listen);
        CtlTest::TearDown();
    }

    // Makes a fresh parent and guide. The guide may already have closed itself when the create
    // call returns, so its handle is checked before it is sized. The caller destroys the parent,
    // which also takes a guide that is still open.
    FrHandle Open() {
        parent = Parent();
        guide = FrFrameCreate(parent, 0x20, 77, PtBattleGuideProc, 0, nullptr);
        if (FrFrameIsValid(guide))
            FrFrameSetRect(guide, {100, 100}, {500, 600});
        Paint();
        return guide;
    }
    // Answers 0 once the guide is closed, so looking for a child afterwards does not reach into a
    // dead frame.
    FrHandle Child(u32 id) const { return FrFrameIsValid(guide) ? FrFrameGetChild(guide, id) : 0; }
    // The list is the content of the scrolling view; the view itself is the guide's child.
    FrHandle List() const {
        const FrHandle view = Child(PT_BATTLE_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }
    // Walks the list from its first item, each step asking for the one after the last id, until no
    // item comes back. The result is therefore the order on display, not the order of g.battles.
    std::vector<u32> Listed() const {
        std::vector<u32> out;
        const FrHandle list = List();
        FrHandle item = 0;
        u32 id = 0;
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
            out.push_back(id);
        return out;
    }
    // 0 stands for no selection, which is why the scripted battles have keys from 1.
    u32 SelectedKey() const {
        u32 key = 0;
        return CtlFrameListGetSelection(List(), &key) ? key : 0;
    }
    void Select(u32 key) { CtlFrameListSelect(List(), key); }
    bool MainAvailable() const { return FrFrameIsEnabled(Child(PT_BATTLE_MAIN)) != 0; }
    // The character goes straight to the edit box's record, so the test does not depend on which
    // frame has the focus.
    void Type(char16_t c) {
        FrKeyEvent k{c, 0, 0};
        FrMsgSendTop(FrHandleToRecord(Child(PT_BATTLE_EDIT)), FR_MSG_CHARACTER, FrParam(&k), 0);
    }
    std::u16string EditText() const {
        char16_t buf[64] = {};
        CtlEditGetText(Child(PT_BATTLE_EDIT), 64, buf);
        return buf;
    }
    // A nonzero doubleClick marks the press as the second of a double click. The press goes
    // directly to the item at 5, 5, so the item need not be scrolled into view.
    void PressItem(u32 key, u32 doubleClick) {
        const FrHandle item = CtlFrameListGetItem(List(), key);
        FrMouseMsg m{0, doubleClick, 5, 5, 1, 1, 0};
        FrMsgSendTop(FrHandleToRecord(item), FR_MSG_MOUSE_DOWN, FrParam(&m), 0);
    }
    static std::vector<TextWord> Words(const TextWord* w) { return std::vector<TextWord>(w, w + TextCodedLen(w)); }
    // Reads back the coded words a markup frame was given. Trailing zero words are dropped, so a
    // terminator counted in the array does not upset the comparison with Words.
    static std::vector<TextWord> Source(FrHandle markup) {
        TArray<char16_t> s;
        FrFrameSend(markup, CTLTEXTML_MSG_GET_SOURCE, 0, FrParam(&s));
        std::vector<TextWord> out(s.Ptr(), s.Ptr() + s.Count());
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    }

    // The parent is kept apart from the guide because it survives when the guide closes itself.
    FrHandle parent = 0, guide = 0;
};

// The sort table answers every known type; an unknown one logs the line
// and sorts with type 6.
TEST_F(BattleGuideTest, SortCodesAndTheUnknownTypesLine) {
    // Indexed by type; a smaller code sorts earlier. Type 6 has code 0 and type 4 has code 7, so
    // the order on screen is 6, 7, 0, 1, 3, 2, 5, 4.
    const u32 codes[8] = {2, 3, 5, 4, 7, 6, 0, 1};
    for (u32 t = 0; t < 8; ++t)
        EXPECT_EQ(PtBattleTypeSortCode(t), codes[t]) << t;
    EXPECT_TRUE(g_log.empty());
    // 0 is also the code of type 6, so the return value alone does not tell an unknown type; the
    // log line does.
    EXPECT_EQ(PtBattleTypeSortCode(99), 0u);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "2:Battle type 99 is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!");
}

// In a kind-15 outpost every type with a row is listed in the battle
// order, whatever order the party client gives; 8, 9 and types without a
// row are left out, the latter with the sort table's line.
TEST_F(BattleGuideTest, ListOrderAndWhatIsNeverListed) {
    g.kind = 15;
    g.events = {{50, {900, 1, 2, 3}}, {51, {901, 4, 5, 0}}};
    // Keys equal position + 1, which the type lookup below relies on. Battle 9 carries an event
    // that exists, so its absence from the list comes from its type 8 and not from a missing
    // event. Twelve battles go in and nine are listed.
    g.battles = {Battle(1, 4, u"d"), Battle(2, 5), Battle(3, 2, u"c"), Battle(4, 3), Battle(5, 1),
                 Battle(6, 0), Battle(7, 7, u"", 0, 51), Battle(8, 6, u"", 0, 50), Battle(9, 8, u"", 0, 51),
                 Battle(10, 9), Battle(11, 42), Battle(12, 0)};
    ASSERT_TRUE(FrFrameIsValid(Open()));
    std::vector<u32> types;
    for (u32 key : Listed())
        types.push_back(g.battles[key - 1].type);
    EXPECT_EQ(types, (std::vector<u32>{6, 7, 0, 0, 1, 3, 2, 5, 4}));
    // Exactly one line for the whole opening: the unknown type must not be reported again for each
    // comparison of the sort.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(),
                         "2:Battle type 42 is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!"),
              1);
    // Type 1 has no row in a kind-4 outpost.
    FrFrameDestroy(parent);
    g.kind = 4;
    // Type 0 is there as a control, so the expected list shows that only the type-1 battle was
    // dropped and not that the list stayed empty.
    g.battles = {Battle(5, 1), Battle(6, 0)};
    ASSERT_TRUE(FrFrameIsValid(Open()));
    EXPECT_EQ(Listed(), (std::vector<u32>{6}));
    FrFrameDestroy(parent);
}

// Title, description and picture cell of each listed type in both outpost
// kinds, read back from the item's children.
TEST_F(BattleGuideTest, ItemTextsByKindAndType) {
    // The second and third numbers differ in event 50, 11 and 22, so that a swap of the two in the
    // description would show.
    g.events = {{50, {900, 11, 22, 3}}, {51, {901, 0, 0, 1}}};
    const auto name = [](u32 key) { return key == 2 ? u"Isle" : u"Hall"; };
    // Index 0 of each pair is for kind 4 and index 1 for kind 15. The picture cell does not depend
    // on the kind. Only type 1 lacks a row, and only in kind 4.
    const struct {
        u32 type;
        u32 titles[2], descriptions[2];  // kind 4, kind 15; 0: no row
        u32 cell;
    } rows[] = {
        {0, {59785, 59787}, {59786, 59788}, 1}, {1, {0, 59892}, {0, 59893}, 0},
        {2, {59807, 59811}, {59808, 59812}, 0}, {3, {59805, 59809}, {59806, 59810}, 0},
        {4, {59791, 59874}, {59792, 59875}, 0}, {5, {59789, 59872}, {59790, 59873}, 0},
        {6, {59795, 59801}, {59796, 59802}, 2}, {7, {59797, 59803}, {59798, 59804}, 3},
        {10, {63135, 63137}, {63136, 63138}, 2},
    };
    for (u32 k = 0; k < 2; ++k) {
        g.kind = k ? 15 : 4;
        for (const auto& r : rows) {
            SCOPED_TRACE(testing::Message() << "kind " << g.kind << " type " << r.type);
            // Type 2 is the only one given key 2, and with it the name Isle; the others use key 9
            // and Hall.
            const u32 key = r.type == 2 ? 2 : 9;
            const u32 event = r.type == 6 ? 50 : r.type == 7 ? 51 : 0;
            // The number 17 is given to each battle but appears only in the type-4 description.
            // Type 10 has no event and shows plain texts, although its picture cell is that of
            // type 6.
            g.battles = {Battle(key, r.type, name(key), 17, event)};
            ASSERT_TRUE(FrFrameIsValid(Open()));
            const FrHandle item = CtlFrameListGetItem(List(), key);
            // A missing row must leave the battle out altogether. The parent is still destroyed
            // before going on, since the next round opens a new one.
            if (!r.titles[k]) {
                EXPECT_FALSE(item);
                FrFrameDestroy(parent);
                continue;
            }
            ASSERT_TRUE(item);
            std::vector<TextWord> title, description;
            const char16_t* n = name(key);
            switch (r.type) {
            case 2:
                title = Words(TextEncodeIdArgs(r.titles[k], {TextArgStr(7, n)}));
                description = Words(TextEncodeIdArgs(r.descriptions[k], {TextArgStr(7, n)}));
                break;
            case 4:
                title = Words(TextEncodeIdArgs(r.titles[k], {TextArgStr(7, n)}));
                description = Words(TextEncodeIdArgs(r.descriptions[k], {TextArgStr(7, n), TextArgNum(1, 17)}));
                break;
            // The event's first value is the text id of its name and the last picks the kind text.
            // The two between change places: the third, 22, becomes number 1 and the second, 11,
            // becomes number 2.
            case 6:
                title = Words(TextEncodeIdArgs(r.titles[k], {TextArgCoded(10, TextEncodeId(900))}));
                description = Words(TextEncodeIdArgs(
                    r.descriptions[k],
                    {TextArgNum(1, 22), TextArgCoded(10, TextEncodeId(ConstTournamentKindText(3))), TextArgNum(2, 11)}));
                break;
            // Type 7 takes only the name from its event; the description has no arguments, so the
            // event's other values do not matter here.
            case 7:
                title = Words(TextEncodeIdArgs(r.titles[k], {TextArgCoded(10, TextEncodeId(901))}));
                description = Words(TextEncodeId(r.descriptions[k]));
                break;
            default:
                title = Words(TextEncodeId(r.titles[k]));
                description = Words(TextEncodeId(r.descriptions[k]));
                break;
            }
            EXPECT_EQ(Source(FrFrameGetChild(item, PT_BATTLE_ITEM_TITLE)), title);
            EXPECT_EQ(Source(FrFrameGetChild(item, PT_BATTLE_ITEM_DESCRIPTION)), description);
            EXPECT_EQ(CtlImageListGetIndex(FrFrameGetChild(item, PT_BATTLE_ITEM_IMAGE)), i32(r.cell));
            FrFrameDestroy(parent);
        }
    }
}

// An event kind past the table (the server's word) shows text 100267.
TEST_F(BattleGuideTest, EventKindPastTheTableShowsTheUnknownText) {
    // The last value, 32, is the event kind. The other arguments of the description must still be
    // filled in as usual, 2 as number 1 and 1 as number 2, with only the kind text replaced.
    g.events = {{50, {900, 1, 2, 32}}};
    g.battles = {Battle(3, 6, u"", 0, 50)};
    ASSERT_TRUE(FrFrameIsValid(Open()));
    const FrHandle item = CtlFrameListGetItem(List(), 3);
    ASSERT_TRUE(item);
    EXPECT_EQ(Source(FrFrameGetChild(item, PT_BATTLE_ITEM_DESCRIPTION)),
              Words(TextEncodeIdArgs(59796, {TextArgNum(1, 2), TextArgCoded(10, TextEncodeId(100267)), TextArgNum(2, 1)})));
    FrFrameDestroy(parent);
}

// A plain function of three values, tested without frames. Type 3 needs text before its button is
// shown, and type 7 loses its button when the third value is 1 instead of 0, with the caption
// unchanged. Types 8 and 99 are not known at all, and text does not help them.
TEST(BattleGuideMainButton, TextAndAvailabilityByType) {
    const struct {
        u32 type;
        bool text;
        u32 kind;
        PtBattleMainButton want;
    } rows[] = {
        {PT_BATTLE_NO_TYPE, false, 0, {true, false, 59780}}, {0, false, 0, {true, true, 59871}},
        {1, false, 0, {true, true, 59871}}, {2, false, 0, {true, true, 59871}}, {4, false, 0, {true, true, 59871}},
        {3, false, 0, {true, false, 63140}}, {3, true, 0, {true, true, 63140}}, {5, false, 0, {true, true, 63140}},
        {6, false, 0, {true, true, 59783}}, {7, false, 0, {true, true, 59784}}, {7, false, 1, {true, false, 59784}},
        {10, false, 0, {true, false, 59783}}, {8, false, 0, {false, false, 59780}}, {99, true, 0, {false, false, 59780}},
    };
    for (const auto& r : rows) {
        const PtBattleMainButton m = PtBattleMainButtonFor(r.type, r.text, r.kind);
        EXPECT_EQ(m.known, r.want.known) << r.type;
        EXPECT_EQ(m.shown, r.want.shown) << r.type << " " << r.text << " " << r.kind;
        EXPECT_EQ(m.text, r.want.text) << r.type;
    }
}

// A type-3 battle waits for its text: the main button comes with the first
// character, the label and edit row only with the type-3 battle, and the
// information button only with event battles.
TEST_F(BattleGuideTest, TextBattleWaitsForItsTextAndTheRowsFollowTheSelection) {
    g.events = {{50, {900, 1, 2, 0}}};
    g.battles = {Battle(1, 3), Battle(2, 0), Battle(3, 6, u"", 0, 50)};
    ASSERT_TRUE(FrFrameIsValid(Open()));
    // A new context holds no remembered type, so nothing is selected and there is nothing to join.
    EXPECT_EQ(SelectedKey(), 0u);
    EXPECT_FALSE(MainAvailable());
    EXPECT_FALSE(FrFrameIsShown(Child(PT_BATTLE_EDIT)));
    Select(1);
    EXPECT_FALSE(MainAvailable());
    EXPECT_TRUE(FrFrameIsShown(Child(PT_BATTLE_EDIT)));
    EXPECT_TRUE(FrFrameIsShown(Child(PT_BATTLE_LABEL)));
    EXPECT_FALSE(FrFrameIsShown(Child(PT_BATTLE_INFO)));
    Type(u'x');
    EXPECT_TRUE(MainAvailable());
    // The typed character is still there but no longer counts: a type-0 battle can be joined at
    // once and hides the edit row.
    Select(2);
    EXPECT_TRUE(MainAvailable());
    EXPECT_FALSE(FrFrameIsShown(Child(PT_BATTLE_EDIT)));
    Select(3);
    EXPECT_TRUE(FrFrameIsShown(Child(PT_BATTLE_INFO)));
    FrFrameSend(Child(PT_BATTLE_INFO), CTL_BTN_MSG_CLICK, 0, 0);
    // The message carries the event key 50, not the battle key 3.
    EXPECT_EQ(g.infos, (std::vector<u32>{50}));
    // The list lays the edit row out above the buttons and under the list.
    Select(1);
    // The positions are read only after a paint, because choosing the type-3 battle has just
    // brought the edit row back.
    Paint();
    FrPoint listPos{}, editPos{}, mainPos{};
    FrSize listSize{}, editSize{}, mainSize{};
    FrFrameGetGeometry(Child(PT_BATTLE_LIST), &listPos, &listSize, nullptr, nullptr);
    FrFrameGetGeometry(Child(PT_BATTLE_EDIT), &editPos, &editSize, nullptr, nullptr);
    FrFrameGetGeometry(Child(PT_BATTLE_MAIN), &mainPos, &mainSize, nullptr, nullptr);
    // y grows upwards here, so a row lies above another when its y is at least the other's y plus
    // height.
    EXPECT_GE(editPos.y, mainPos.y + mainSize.height);
    EXPECT_GE(listPos.y, editPos.y + editSize.height);
    FrFrameDestroy(parent);
}

// Joining: the button with the typed text for type 3, Enter in the edit
// box, a double click with an empty text otherwise; each closes the guide.
TEST_F(BattleGuideTest, JoinByButtonEnterAndDoubleClick) {
    g.battles = {Battle(1, 3), Battle(2, 0), Battle(3, 5)};
    // A wanted key of 0 means that no join is expected and the guide stays open, as for the single
    // press.
    const struct {
        const char* how;
        u32 key;
        Join want;
    } rows[] = {{"button", 1, {1, u"Go"}}, {"enter", 1, {1, u"Go"}}, {"double", 2, {2, u""}}, {"double", 1, {1, u"Go"}},
                {"single", 3, {0, u""}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.how << " " << r.key);
        g.joins.clear();
        // The remembered text would otherwise come back in the next round, and typing Go again
        // would make GoGo.
        GmContextClear(GmContextGet());
        ASSERT_TRUE(FrFrameIsValid(Open()));
        if (std::string(r.how) == "double" || std::string(r.how) == "single") {
            // Battle 1 is of type 3, so its text has to be typed before the double click; battle 2
            // needs none and joins with an empty text.
            if (r.key == 1) {
                Select(1);
                Type(u'G');
                Type(u'o');
            }
            PressItem(r.key, std::string(r.how) == "double" ? 1 : 0);
        } else {
            Select(r.key);
            Type(u'G');
            Type(u'o');
            if (std::string(r.how) == "button")
                FrFrameSend(Child(PT_BATTLE_MAIN), CTL_BTN_MSG_CLICK, 0, 0);
            else
                FrFrameNotifyParent(Child(PT_BATTLE_EDIT), CTL_EDIT_ENTER, 0, 0);
        }
        if (r.want.key) {
            EXPECT_EQ(g.joins, (std::vector<Join>{r.want}));
            EXPECT_FALSE(FrFrameIsValid(guide));
        } else {
            EXPECT_TRUE(g.joins.empty());
            EXPECT_EQ(SelectedKey(), r.key) << "a single press selects";
        }
        // The guide is gone after a join, but its parent is not, so each round ends by destroying
        // it.
        FrFrameDestroy(parent);
    }
}

// An event battle asks first: the box carries the event, its OK joins the
// event's battle with an empty text; the box goes when the event loses its
// battle.
TEST_F(BattleGuideTest, EventBattleAsksAndTheBoxFollowsTheEvent) {
    g.events = {{51, {901, 0, 0, 0}}};
    g.battles = {Battle(4, 7, u"", 0, 51), Battle(2, 0)};
    ASSERT_TRUE(FrFrameIsValid(Open()));
    // The double click that joins other battles at once only opens the question here.
    PressItem(4, 1);
    FrHandle box = Child(PT_BATTLE_CONFIRM);
    ASSERT_TRUE(box);
    // The box remembers the event, not the battle. The battle to join is found from the event when
    // OK is pressed: event 51 leads to battle 4.
    EXPECT_EQ(FrFrameGetUserData(box), 51u);
    EXPECT_TRUE(g.joins.empty());
    FrFrameNotifyParent(box, DLG_MSG_CLICKED_6, 0, 0);
    EXPECT_EQ(g.joins, (std::vector<Join>{{4, u""}}));
    EXPECT_FALSE(FrFrameIsValid(guide));
    FrFrameDestroy(parent);

    g.joins.clear();
    ASSERT_TRUE(FrFrameIsValid(Open()));
    Select(4);
    FrFrameSend(Child(PT_BATTLE_MAIN), CTL_BTN_MSG_CLICK, 0, 0);
    box = Child(PT_BATTLE_CONFIRM);
    ASSERT_TRUE(box);
    // The box has to look the event up again on each change of the battles, and must not close
    // merely because a change was announced.
    FrMsgBroadcast(PYCLI_EVENT_BATTLES, 0, 0);
    EXPECT_TRUE(FrFrameIsValid(box)) << "the event still has its battle";
    // Removes battle 4, the only one of event 51. The event itself stays in g.events, so the box
    // closes for want of a battle and not for want of an event.
    g.battles.erase(g.battles.begin());
    FrMsgBroadcast(PYCLI_EVENT_BATTLES, 0, 0);
    EXPECT_FALSE(FrFrameIsValid(box));
    EXPECT_EQ(Listed(), (std::vector<u32>{2}));
    // Taking the box away must not count as an answer to it.
    EXPECT_TRUE(g.joins.empty());
    FrFrameDestroy(parent);
}

// The typed text of each outpost kind and the last type outlive the guide;
// a refill keeps the selected battle, and a battle gone stores type 11.
TEST_F(BattleGuideTest, TextAndTypeOutliveTheGuide) {
    g.battles = {Battle(1, 3), Battle(2, 0), Battle(3, 5)};
    ASSERT_TRUE(FrFrameIsValid(Open()));
    // The context starts with the no-type value, so the first guide opens without a selection.
    EXPECT_EQ(GmContextGet()->battleGuideEntry, PT_BATTLE_NO_TYPE);
    Select(1);
    Type(u'A');
    Type(u'b');
    // What is remembered is the type, 3, and not the key, 1. Later guides look for a battle of
    // that type.
    EXPECT_EQ(GmContextGet()->battleGuideEntry, 3u);
    FrFrameDestroy(parent);

    // Only the text is kept per outpost kind; the remembered type is shared by both.
    g.kind = 15;
    ASSERT_TRUE(FrFrameIsValid(Open()));
    EXPECT_EQ(SelectedKey(), 1u) << "the stored type";
    EXPECT_EQ(EditText(), u"") << "each kind has its own text";
    Type(u'Z');
    // Moves the shared type to 5 from a kind-15 guide; the kind-4 guide opened next must then
    // start on battle 3.
    Select(3);
    EXPECT_EQ(GmContextGet()->battleGuideEntry, 5u);
    FrFrameDestroy(parent);

    g.kind = 4;
    ASSERT_TRUE(FrFrameIsValid(Open()));
    EXPECT_EQ(SelectedKey(), 3u);
    Select(1);
    // The Z typed in the kind-15 outpost has not touched the kind-4 text.
    EXPECT_EQ(EditText(), u"Ab");
    // A refill keeps the selection while the battle is listed.
    g.battles.push_back(Battle(9, 0));
    FrMsgBroadcast(PYCLI_EVENT_BATTLES, 0, 0);
    EXPECT_EQ(SelectedKey(), 1u);
    EXPECT_EQ(GmContextGet()->battleGuideEntry, 3u);
    // Battle 1 is first in the vector. With the selected battle gone the refill does not move on
    // to another one: the selection becomes empty and the remembered type is reset.
    g.battles.erase(g.battles.begin());
    FrMsgBroadcast(PYCLI_EVENT_BATTLES, 0, 0);
    EXPECT_EQ(SelectedKey(), 0u);
    EXPECT_EQ(GmContextGet()->battleGuideEntry, PT_BATTLE_NO_TYPE);
    FrFrameDestroy(parent);

    g.kind = 15;
    ASSERT_TRUE(FrFrameIsValid(Open()));
    // Battle 1 was erased above and is added again so that the edit row of kind 15 can be reached
    // once more.
    g.battles.push_back(Battle(1, 3));
    FrMsgBroadcast(PYCLI_EVENT_BATTLES, 0, 0);
    Select(1);
    EXPECT_EQ(EditText(), u"Z");
    FrFrameDestroy(parent);
}

// Closing leaves the queue without refusing the close; the leave button
// leaves and closes.
TEST_F(BattleGuideTest, ClosingAndTheLeaveButtonLeaveTheQueue) {
    g.battles = {Battle(2, 0)};
    ASSERT_TRUE(FrFrameIsValid(Open()));
    u32 veto = 0;
    // This message only asks whether the guide may close. The guide leaves the queue, keeps veto
    // at 0, and is still open for the button below.
    FrMsgSendTop(FrHandleToRecord(guide), FR_MSG_QUERY_CLOSE, 0, FrParam(&veto));
    EXPECT_EQ(veto, 0u);
    EXPECT_EQ(g.leaves, 1u);
    FrFrameSend(Child(PT_BATTLE_LEAVE), CTL_BTN_MSG_CLICK, 0, 0);
    // One from the close question and one from the button. A leave sent twice on the button's way
    // out would make this 3.
    EXPECT_EQ(g.leaves, 2u);
    EXPECT_FALSE(FrFrameIsValid(guide));
    EXPECT_TRUE(g.joins.empty());
    FrFrameDestroy(parent);
}

// Outside a battle outpost (a queue answer of the server in another map)
// the guide closes once made, with a line in the log.
TEST_F(BattleGuideTest, OutsideAnOutpostTheGuideClosesItself) {
    // The first row is not in a battle outpost although the kind is 4; the second is in one, but
    // its kind is neither 4 nor 15. Either is enough to close the guide.
    const struct {
        u32 outpost, kind;
    } rows[] = {{0, 4}, {1, 7}};
    for (const auto& r : rows) {
        g.outpost = r.outpost;
        g.kind = r.kind;
        g.battles = {Battle(2, 0)};
        // Emptied for each row, so that each refusal has to write its own line.
        g_log.clear();
        Open();
        EXPECT_FALSE(FrFrameIsValid(guide)) << r.outpost << " " << r.kind;
        EXPECT_FALSE(g_log.empty());
        // A guide that never got going has no queue to leave, so closing itself must not send a
        // leave.
        EXPECT_EQ(g.leaves, 0u);
        FrFrameDestroy(parent);
    }
}

}  // namespace PtBattleGuideTest
