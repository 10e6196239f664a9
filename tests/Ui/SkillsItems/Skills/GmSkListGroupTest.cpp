/*
 * Checks single skill-list groups through the frame messages they answer: header and indent,
 * copies, sorting, icon grids, detailed rows and mouse presses. A test makes its groups under one
 * shared parent, fills them with item records and reads the outcome back from messages, child
 * frames, measured sizes, geometry or notifications. DeliverAll runs before text is read or used
 * for ordering, and Paint before geometry is read or the mouse is pressed, so those calls must
 * keep their places. The skill records are written to two kits during set-up, before any group
 * exists.
 */
#include <gtest/gtest.h>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/SkillsItems/Skills/GmSkListGroup.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkTextsKit.h"

namespace GmSkListGroupTest {
namespace {

using skhelp::W;

// Demo skills 11 (energy, activation, recharge) and 9 (upkeep) with their
// strings, and 40, a copy of 11 without a recharge.
class SkGroup : public skhelp::SkTexts {
protected:
    // Each of the two kits holds a skill table of its own, so a record that a test needs must be
    // written to both. The loop covers ids 9 to 14; the copy with id 40 is added separately below.
    void SetUp() override {
        SkTexts::SetUp();
        skkit::Install();
        W().realSkills = false;
        for (u32 s = 9; s <= 14; ++s) {
            W().skills[s] = *ConstSkillGet(s);
            skkit::W().skills[s] = *ConstSkillGet(s);
        }
        ConstSkillRecord noRecharge = *ConstSkillGet(11);
        noRecharge.id = 40;
        noRecharge.recharge = CONST_RECHARGE_NEVER;
        W().skills[40] = skkit::W().skills[40] = noRecharge;
        m_parent = Parent();
    }
    void TearDown() override {
        // The parent goes first and takes along the groups that a test left under it, while the
        // kits are still installed.
        FrFrameDestroy(m_parent);
        skkit::Remove();
        SkTexts::TearDown();
    }
    // Layout and open state are sent before the caller adds entries, so entries arrive in a group
    // that is already set up. The defaults give an open group of small icons, 400 wide and 600
    // high.
    FrHandle Group(const TextWord* title, u32 open = 1, u32 layout = 1, FrRect r = {100, 100, 500, 700}) {
        const GmSkListGroupCreate c{3, title, GmSkListCompareEntries};
        const FrHandle g = Control(m_parent, GmCtlSkListGroupProc, 0, FrParam(&c), "group", r);
        FrFrameSend(g, GM_SKGROUP_MSG_LAYOUT, layout, 0);
        FrFrameSend(g, GM_SKGROUP_MSG_OPEN, open, 0);
        return g;
    }
    static void Add(FrHandle g, u32 skill, u32 flags = 0) {
        const GmSkListItem item{skill, flags};
        FrFrameSend(g, GM_SKGROUP_MSG_ADD, FrParam(&item), 0);
    }
    static FrHandle Entries(FrHandle g) { return FrFrameGetChild(g, GM_SKGROUP_ENTRIES); }
    // The zero height sets no limit on the answer: the grid cases below pass it and still expect
    // 132.
    static FrSize Measure(FrHandle f, float width) {
        FrSize s{};
        FrFrameMeasure(&s, f, {width, 0});
        return s;
    }
    // Drops zero units, such as a terminator, and narrows the others to char, so the result is
    // right only for ASCII strings.
    std::string Utf8(const TArray<char16_t>& t) {
        std::string out;
        for (char16_t c : t)
            if (c)
                out += char(c);
        return out;
    }
    std::string HeaderText(FrHandle g) {
        DeliverAll();
        TArray<char16_t> text;
        FrFrameSend(g, GM_SKGROUP_MSG_TEXT, FrParam(&text), 0);
        return Utf8(text);
    }
    std::string Shown(FrHandle text) {
        DeliverAll();
        TArray<char16_t> t;
        FrFrameSend(text, CTL_TEXT_MSG_GET_DISPLAY, 0, FrParam(&t));
        return Utf8(t);
    }
    FrHandle m_parent = 0;
};

TEST_F(SkGroup, HeaderAndIndentFollowTheTitleAndTheOpenFlag) {
    struct Case {
        const char* name;
        bool title;
        u32 open;
        bool header, entriesShown;
        float indent;
    };
    const Case cases[] = {
        {"no title", false, 1, false, true, 0},
        {"open with a title", true, 1, true, true, GM_SKGROUP_INDENT},
        {"closed", true, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrHandle g = Group(c.title ? TextEncodeId(956) : nullptr, c.open);
        Add(g, 11);
        Add(g, 9);
        const FrHandle header = FrFrameGetChild(g, GM_SKGROUP_HEADER);
        EXPECT_EQ(header != 0, c.header);
        EXPECT_EQ(FrFrameIsShown(Entries(g)) != 0, c.entriesShown);
        // A closed group's entries keep their last places: they must not be drawn.
        EXPECT_EQ(FrFrameIsShownInTree(CtlFrameListGetItem(Entries(g), 11)) != 0, c.entriesShown);
        const float headerHeight = header ? Measure(header, 400).height : 0.0f;
        // The entries are measured at the width left beside the indent, as the group itself must
        // do for the sums to agree. A closed group still measures its entries at 44, but adds
        // nothing for them to its own height.
        const float entriesHeight = Measure(Entries(g), 400 - c.indent).height;
        EXPECT_EQ(entriesHeight, 44.0f);  // two small icons side by side
        EXPECT_EQ(Measure(g, 400).height, headerHeight + (c.open ? entriesHeight : 0.0f));
        Paint();
        if (c.open) {
            const FrRect list = Geometry(Entries(g));
            EXPECT_EQ(list.left, c.indent);
            // Coordinates are relative to the group and y grows upwards. The group is 600 high, so
            // the list starts at 600 less the header's height.
            EXPECT_EQ(list.top, 600 - headerHeight);
        }
        FrFrameDestroy(g);
    }
}

TEST_F(SkGroup, CopiesCountInTheHeaderAndTheLastCopyGoesFirst) {
    const FrHandle g = Group(TextEncodeId(956));
    // The two copies get different flags so that the test can tell later which of them was
    // removed.
    Add(g, 11, 1);
    Add(g, 11, 0);
    Add(g, 9);
    EXPECT_EQ(HeaderText(g), "Spell (3)");
    // The first copy is listed under the skill id itself and the second under the id plus one
    // GM_SKGROUP_COPY_STEP.
    const FrHandle second = CtlFrameListGetItem(Entries(g), 11 + GM_SKGROUP_COPY_STEP);
    ASSERT_NE(second, 0u);
    u32 copies = 0;
    FrFrameSend(g, GM_SKGROUP_MSG_COPIES, 11, FrParam(&copies));
    EXPECT_EQ(copies, 2u);
    FrFrameSend(g, GM_SKGROUP_MSG_REMOVE, 11, 0);
    EXPECT_EQ(HeaderText(g), "Spell (2)");
    EXPECT_EQ(CtlFrameListGetItem(Entries(g), 11 + GM_SKGROUP_COPY_STEP), 0u);
    GmSkListItem first{};
    FrFrameSend(CtlFrameListGetItem(Entries(g), 11), GM_SKENTRY_MSG_ITEM, FrParam(&first), 0);
    EXPECT_EQ(first.flags, 1u);  // the first copy stayed
    FrFrameSend(g, GM_SKGROUP_MSG_REMOVE, 11, 0);
    FrFrameSend(g, GM_SKGROUP_MSG_REMOVE, 9, 0);
    u32 empty = 0;
    FrFrameSend(g, GM_SKGROUP_MSG_IS_EMPTY, FrParam(&empty), 0);
    EXPECT_EQ(empty, 1u);
    // Removing a skill that the group no longer holds is fatal. EXPECT_DEATH runs the statement in
    // a child process, so this group stays as it is.
    EXPECT_DEATH(FrFrameSend(g, GM_SKGROUP_MSG_REMOVE, 9, 0), "does not hold");
}

TEST_F(SkGroup, EntriesSortByNameAndReportTheirRecordsInOrder) {
    const FrHandle g = Group(nullptr);
    for (u32 s : {11u, 9u, 12u})
        Add(g, s);
    DeliverAll();
    TArray<GmSkListItem> items;
    FrFrameSend(g, GM_SKGROUP_MSG_ITEMS, FrParam(&items), 0);
    std::vector<std::string> names;
    for (const GmSkListItem& i : items) {
        // The expected order is built from the decoded names in the skill records, apart from the
        // group's own comparison. Narrowing to char keeps the order only for ASCII names.
        names.emplace_back();
        for (const char16_t ch : Decode(TextEncodeId(ConstSkillGet(i.skill)->name)))
            names.back() += char(ch);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(items.Count(), 3u);
}

TEST_F(SkGroup, GroupsOrderByCategoryThenByTheirShownText) {
    auto make = [&](u32 category, TextId title) {
        const GmSkListGroupCreate c{category, TextEncodeId(title), GmSkListCompareEntries};
        return Control(m_parent, GmCtlSkListGroupProc, 0, FrParam(&c), "group", {0, 0, 300, 300});
    };
    // 957 "Elite Spell" sorts before 956 "Spell" by text; category 1 after both.
    const FrHandle spell = make(0, 956), elite = make(0, 957), later = make(1, 903);
    // Groups of one category are compared by their shown text, so the titles must be delivered
    // before the comparisons.
    DeliverAll();
    // The comparison answers 1 when the first group belongs after the second. A group compared
    // with itself gives 0, which keeps the ordering strict.
    EXPECT_EQ(GmSkListCompareGroups(spell, elite), 1u);
    EXPECT_EQ(GmSkListCompareGroups(elite, spell), 0u);
    EXPECT_EQ(GmSkListCompareGroups(later, spell), 1u);
    EXPECT_EQ(GmSkListCompareGroups(spell, later), 0u);
    EXPECT_EQ(GmSkListCompareGroups(spell, spell), 0u);
}

TEST_F(SkGroup, DetailedRowsShowTagOrColumns) {
    struct Case {
        const char* name;
        u32 skill, flags;
        bool tag;
        std::string text;
        std::vector<u32> stats;
    };
    // A tag shown in a frame of its own takes the place of the stat columns, while a tag in the
    // name leaves them. The stats are child ids counted from GM_SKENTRY_COST; skill 40 lacks the
    // last one because it has no recharge.
    const Case cases[] = {
        {"tag shown", 11, 3, true, "Ember Bolt", {}},
        {"tag in the name", 11, 2, false, "Ember Bolt - Favoured", {2, 3, 4}},
        {"no tag", 11, 0, false, "Ember Bolt", {2, 3, 4}},
        {"no recharge", 40, 0, false, "Ember Bolt", {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrHandle g = Group(nullptr, 1, 2);
        Add(g, c.skill, c.flags);
        const FrHandle e = CtlFrameListGetItem(Entries(g), c.skill);
        ASSERT_NE(e, 0u);
        EXPECT_EQ(FrFrameGetChild(e, GM_SKENTRY_TAG) != 0, c.tag);
        if (c.tag) {
            EXPECT_EQ(Shown(FrFrameGetChild(e, GM_SKENTRY_TAG)), "Favoured");
        }
        std::vector<u32> stats;
        for (u32 id = GM_SKENTRY_COST; id <= GM_SKENTRY_UPKEEP; ++id)
            if (FrFrameGetChild(e, id))
                stats.push_back(id);
        EXPECT_EQ(stats, c.stats);
        EXPECT_EQ(Shown(FrFrameGetChild(e, GM_SKENTRY_NAME)), c.text);
        EXPECT_EQ(Measure(e, 300).height, 26.0f);
        Paint();
        if (!c.tag) {
            // The cost column sits left of the activation column and the
            // recharge place, both at least 35 wide, taken or not.
            const FrRect row = Geometry(e), cost = Geometry(FrFrameGetChild(e, GM_SKENTRY_COST));
            // The cost frame's position is relative to the row, so it is compared with the row's
            // width and not with its right edge. With a row 400 wide and places of 35, the limit
            // is 400 - 2 - 70 = 328.
            EXPECT_LE(cost.right, row.right - row.left - 2 - 2 * GM_SKENTRY_STAT_WIDTH);
        }
        FrFrameDestroy(g);
    }
}

TEST_F(SkGroup, GridColumnsAndRows) {
    struct Case {
        float width;
        u32 entries;
        FrSize want;
    };
    // Small cells are 44 square. A width of 100 holds two columns, so five entries need three
    // rows: 88 by 132. An empty group measures zero both ways.
    const Case cases[] = {
        {30, 3, {44, 132}},   // narrower than a cell: one column
        {100, 5, {88, 132}},  // two columns, three rows
        {100, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const FrHandle g = Group(nullptr);
        for (u32 i = 0; i < c.entries; ++i)
            Add(g, 9 + i % 5);
        const FrSize s = Measure(Entries(g), c.width);
        EXPECT_EQ(s.width, c.want.width) << c.width << " " << c.entries;
        EXPECT_EQ(s.height, c.want.height) << c.width << " " << c.entries;
        FrFrameDestroy(g);
    }
    // Large icons; rows placed from the top, centred.
    const FrHandle g = Group(nullptr, 1, 0, {0, 0, 200, 400});
    for (u32 s : {9u, 11u, 12u})
        Add(g, s);
    // Large cells are 84 square: two fit in 200, so three entries take two rows, 168 high. The 32
    // left over is split evenly, which puts the first cell at 16.
    EXPECT_EQ(Measure(Entries(g), 200).height, 168.0f);
    Paint();
    FrHandle first = 0;
    CtlFrameListGetRelative(Entries(g), CTL_FRAMELIST_FIRST, 0, &first, nullptr);
    const FrRect r = Geometry(first);
    EXPECT_EQ(r.left, 16.0f);
    EXPECT_EQ(r.top, 400.0f);
}

TEST_F(SkGroup, PressesSelectAndDragOnlyWhenAllowed) {
    struct Case {
        u32 button, allow;
        bool selected, dragged;
    };
    // Button 1 neither selects nor drags even when dragging is allowed. Button 0 always selects,
    // and drags only if the owner agrees.
    const Case cases[] = {{1, 1, false, false}, {0, 0, true, false}, {0, 1, true, true}};
    for (const Case& c : cases) {
        const FrHandle g = Group(nullptr, 1, 0, {0, 0, 200, 400});
        Add(g, 11);
        // The group asks its owner whether a drag may start, and the owner answers by writing into
        // the u32 that the record's second field points to.
        onNotify = [&](const FrNotifyRecord* n) {
            if (n->code == GM_SKGROUP_DRAG_ALLOWED)
                *reinterpret_cast<u32*>(n->second) = c.allow;
        };
        TakeNotes();
        Paint();
        // The point lies 42 below the group's top edge at 400, half way down the first large cell
        // of 84.
        Down(c.button, 50, 358);
        GmSkListItem selected{};
        FrFrameSend(g, GM_SKGROUP_MSG_SELECTED, FrParam(&selected), 0);
        EXPECT_EQ(selected.skill, c.selected ? 11u : 0u) << c.button << " " << c.allow;
        EXPECT_EQ(FrGetDragSource() != 0, c.dragged) << c.button << " " << c.allow;
        if (c.selected) {
            const auto notes = TakeNotes();
            EXPECT_NE(std::find(notes.begin(), notes.end(), "group7"), notes.end());
        }
        Up(c.button, 50, 358);
        // A drag left running would make the next case see a drag source before its own press. The
        // handler is cleared as well, since it refers to this round's case.
        FrCancelDrag();
        onNotify = nullptr;
        FrFrameDestroy(g);
    }
}

}  // namespace
}  // namespace GmSkListGroupTest
