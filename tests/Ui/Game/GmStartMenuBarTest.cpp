// The start-menu bar, its menu and rows: content per map state, the open
// direction, clicks, drag-select, row drops and row sizes, on the recording
// back end.
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBar.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace GmStartMenuBarTest {

using namespace ctltest;

// The world the bar and its menu are built from, handed over by copy through the source that SetUp
// installs. Being global, it can be read there without a capture. Tests change it before the click
// that opens the menu.
GmStartMenuWorld g_world{};

// One notification kept from the bar. The point stays at {0, 0} unless the code is
// GM_SM_BAR_PLACE.
struct Drop {
    u32 code, slot;
    FrPoint at;
};

// Fixture with one bar at a time under a parent view. Tests drive it with pointer events and then
// read the frames' layout and what the bar told its parent.
class StartMenuBar : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_world = GmStartMenuWorld{};
        GmStartMenuSetWorldSource([] { return g_world; });
        // With no key bound, rows show no key names. A test that needs them installs its own table
        // before making the bar.
        std::vector<u32> table(FR_KEY_COUNT, 0);
        FrKeySetBindings(FR_KEY_COUNT, table.data());
        view = Parent();
        // The handler reads bar through this at call time, so it keeps matching after MakeBar
        // replaces the handle.
        onNotify = [this](const FrNotifyRecord* n) {
            if (n->sender != bar || (n->code != GM_SM_BAR_PLACE && n->code != GM_SM_BAR_ACTIVATE))
                return;
            Drop d{n->code, u32(n->first), {0, 0}};
            // The meaning of first depends on the code: the slot number itself for an activation,
            // the address of a GmStartMenuDrop for a placement. The slot read above is therefore
            // replaced here, and the fields are copied so that told holds no pointer into the
            // notification.
            if (n->code == GM_SM_BAR_PLACE) {
                const auto* r = reinterpret_cast<const GmStartMenuDrop*>(n->first);
                d.slot = r->slot;
                d.at = r->point;
            }
            told.push_back(d);
        };
    }
    // The view goes first, while the world source and the base kit its frames were made under are
    // still in place.
    void TearDown() override {
        FrFrameDestroy(view);
        GmStartMenuSetWorldSource(nullptr);
        CtlTest::TearDown();
    }
    // Places the bar with its lower left corner at the given point and lays it out at once, so
    // pointer events can hit it. The previous handle is overwritten, not destroyed; a test that
    // makes several bars must destroy each itself.
    void MakeBar(FrPoint at) {
        bar = FrFrameCreate(view, 0x20, 109, GmStartMenuBarProc, 0, nullptr);
        FrFrameSetRect(bar, at, {84, 21});
        FrRectRelayoutPass();
    }
    // The menu is the bar's child with id 0. The result is 0 while the menu is closed, so the
    // tests also use this as their check for open.
    FrHandle Menu() const { return FrFrameGetChild(bar, 0); }
    // Walks the siblings from the first child until a 0 handle. The menu must be open.
    std::vector<FrHandle> MenuChildren() const {
        std::vector<FrHandle> out;
        for (FrHandle c = FrFrameGetRelative(Menu(), 0, 0); c; c = FrFrameGetRelative(Menu(), 2, c))
            out.push_back(c);
        return out;
    }
    // Runs a layout pass before reading, so the rectangle reflects a menu opened or a frame moved
    // just before. The handle must be a live one, since its record is read unchecked.
    static FrRect Rect(FrHandle f) {
        FrRectRelayoutPass();
        FrRect r;
        FrFrameRecord* rec = FrHandleToRecord(f);
        r = rec->rect.frame;
        return r;
    }
    // The screen point at the middle of a menu row.
    FrPoint RowMiddle(u32 slot) {
        // A row's child id in the menu is its slot number, whatever its place in the display
        // order.
        const FrRect r = Rect(FrFrameGetChild(Menu(), slot));
        return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    // For a bar made at {100, 100} this is (142, 110.5).
    FrPoint BarMiddle() {
        const FrRect r = Rect(bar);
        return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }

    FrHandle view = 0, bar = 0;
    std::vector<Drop> told;
};

// Stands for a divider in the expected lists, since the real dividers carry ids of their own.
constexpr u32 D = GM_SM_DIVIDER;

TEST_F(StartMenuBar, RowsOfShownSlotsInDisplayOrderWithDividersAlways) {
    struct Case {
        const char* name;
        u32 observing, type;
        std::vector<u32> rows;
    } cases[] = {
        {"player, town", 0, 0, {3, 12, 6, D, 16, 14, 5, 4, D, 10, 9, 8, D, 15, 2, 0, 7, 1}},
        {"player, mission", 0, 1, {3, 12, 6, D, 16, 13, 5, 4, D, 10, 9, 8, D, 15, 2, 0, 7, 1}},
        {"observer, town", 1, 0, {3, 12, 6, D, 16, 14, 5, 4, D, 11, 9, 8, D, 15, 2, 0, 7, 1}},
        {"observer, mission", 1, 1, {3, 12, 6, D, 16, 13, 5, 4, D, 11, 9, 8, D, 15, 2, 0, 7, 1}},
    };
    // One bar serves all four cases, so each opening must pick up the world as it is then. Type 0
    // shows slot 14 and type 1 slot 13; a player gets slot 10 and an observer slot 11.
    MakeBar({100, 100});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_world.observing = c.observing;
        g_world.instanceType = c.type;
        const FrPoint b = BarMiddle();
        Click(b.x, b.y);
        ASSERT_TRUE(Menu());
        std::vector<u32> got;
        FrRect margins;
        // The first child starts above the menu's bottom margin; from there each child's bottom
        // must equal the top of the one before.
        float y = Rect(Menu()).bottom + FrFrameGetMargins(&margins, Menu())->bottom;
        std::vector<u32> dividerIds;
        for (FrHandle child : MenuChildren()) {
            const u32 id = FrFrameGetId(child);
            const bool divider = FrFrameHasProc(child, UiCtlDividerProc);
            EXPECT_EQ(divider, id >= GM_START_MENU_SLOT_COUNT) << id;
            got.push_back(divider ? D : id);
            if (divider)
                dividerIds.push_back(id);
            // Stacked upward without gaps.
            const FrRect r = Rect(child);
            EXPECT_FLOAT_EQ(r.bottom, y) << id;
            y = r.top;
        }
        EXPECT_EQ(got, c.rows);
        EXPECT_EQ(dividerIds, (std::vector<u32>{GM_SM_DIVIDER_FIRST_ID, GM_SM_DIVIDER_FIRST_ID + 1,
                                                GM_SM_DIVIDER_FIRST_ID + 2}));
        // Also leaves the menu closed, so the next case's click opens it again.
        Click(b.x, b.y);
        EXPECT_FALSE(Menu()) << "a second press closes it";
    }
}

TEST_F(StartMenuBar, OpensTowardTheScreensMiddleWithMirroredMarginsAndBackground) {
    struct Case {
        const char* name;
        FrPoint at;
        bool upward, leftAligned;
        FrRect margins;
    } cases[] = {
        {"lower left", {100, 100}, true, true, {10, 10, 4, 24}},
        {"upper right", {1400, 1100}, false, false, {4, 24, 10, 10}},
        {"lower right", {1400, 100}, true, false, {4, 10, 10, 24}},
        {"upper left", {100, 1100}, false, true, {10, 24, 4, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBar(c.at);
        EXPECT_FALSE(CtlBtnIsChecked(bar));
        const FrPoint b = BarMiddle();
        Click(b.x, b.y);
        ASSERT_TRUE(Menu());
        EXPECT_TRUE(CtlBtnIsChecked(bar)) << "checked while open";
        const FrRect m = Rect(Menu()), br = Rect(bar);
        const float w = m.right - m.left, h = m.top - m.bottom;
        EXPECT_GE(w, 180);
        // The menu overlaps the bar by 15 units. A bar at y = 100 has its top at 121, so an upward
        // menu starts at 106; a bar at y = 1100 gives a downward menu its top at 1115.
        if (c.upward) {
            EXPECT_FLOAT_EQ(m.bottom, br.top - 15);
        } else {
            EXPECT_FLOAT_EQ(m.top, br.bottom + 15);
        }
        if (c.leftAligned) {
            EXPECT_FLOAT_EQ(m.left, br.left);
        } else {
            EXPECT_FLOAT_EQ(m.right, br.right);
        }
        FrRect margins;
        FrFrameGetMargins(&margins, Menu());
        EXPECT_EQ(std::vector<float>({margins.left, margins.bottom, margins.right, margins.top}),
                  std::vector<float>({c.margins.left, c.margins.bottom, c.margins.right, c.margins.top}));
        // The nine-grid's first vertex is its rectangle's first corner:
        // mirrored grids start at the far side.
        Paint();
        const std::vector<RecModel*> back = Models(Menu(), 0);
        ASSERT_EQ(back.size(), 1u);
        const std::vector<float>& v = back[0]->geosets.at(0)->vertices;
        // The values are x and y within the menu: the lower left case starts at (w, h), the upper
        // right one at (0, 0).
        EXPECT_FLOAT_EQ(v[0], c.leftAligned ? w : 0);
        EXPECT_FLOAT_EQ(v[1], c.upward ? h : 0);
        Click(b.x, b.y);
        EXPECT_FALSE(Menu());
        EXPECT_FALSE(CtlBtnIsChecked(bar));
        FrFrameDestroy(bar);
    }
}

TEST_F(StartMenuBar, ClicksOnRowsActivateOnlyEnabledSlots) {
    g_world.observing = 1;  // slots 0, 1, 2, 7 and 15 grey
    MakeBar({100, 100});
    const FrPoint b = BarMiddle();
    Click(b.x, b.y);
    ASSERT_TRUE(Menu());
    // Slot 15 is grey for an observer. Its click must neither notify nor close the menu, yet the
    // hover still sets the user data of the row's child 1 to 1, as on an enabled row.
    const FrPoint grey = RowMiddle(15);
    Move(grey.x, grey.y);
    Click(grey.x, grey.y);
    EXPECT_TRUE(Menu()) << "a grey row leaves the menu open";
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(FrFrameGetUserData(FrFrameGetChild(FrFrameGetChild(Menu(), 15), 1)), 1u) << "hover highlights";
    const FrPoint on = RowMiddle(9);
    Move(on.x, on.y);
    Click(on.x, on.y);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].code, GM_SM_BAR_ACTIVATE);
    EXPECT_EQ(told[0].slot, 9u);
    EXPECT_FALSE(Menu());
    EXPECT_FALSE(CtlBtnIsChecked(bar));
}

TEST_F(StartMenuBar, PressDragOntoARowAndReleaseActivatesIt) {
    MakeBar({100, 100});
    const FrPoint b = BarMiddle();
    struct Case {
        const char* name;
        bool toRow;  // else a move of 3 units
        std::vector<u32> slots;
    } cases[] = {{"dragged onto slot 12", true, {12}}, {"released 3 units from the press", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        // The press alone opens the menu, so the same held button can go on to choose a row.
        Down(0, b.x, b.y);
        ASSERT_TRUE(Menu());
        const FrPoint to = c.toRow ? RowMiddle(12) : FrPoint{b.x + 3, b.y};
        Move(b.x + 1, b.y, 1);
        Move(to.x, to.y, 1);
        if (c.toRow) {
            EXPECT_EQ(FrFrameGetUserData(FrFrameGetChild(FrFrameGetChild(Menu(), 12), 1)), 1u);
        }
        Up(0, to.x, to.y);
        std::vector<u32> slots;
        for (const Drop& d : told)
            slots.push_back(d.slot);
        EXPECT_EQ(slots, c.slots);
        // A release on the row closes the menu, while one 3 units from the press leaves it open as
        // after a plain click. The click below then shuts it.
        EXPECT_EQ(Menu() == 0, c.toRow);
        if (Menu())
            Click(b.x, b.y);
    }
}

TEST_F(StartMenuBar, ARowDroppedOnTheViewAsksToPlaceItsIconThere) {
    // The target answers drop progress through the message's result field: 9 for a dragged menu
    // row, 0 for another kind.
    OnMessage(1, [](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_DROP_PROGRESS)
            return std::nullopt;
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        *reinterpret_cast<i32*>(d->result) = d->parameter == GM_SM_ROW_DRAG_KIND ? 9 : 0;
        return 0;
    });
    const FrHandle target = Make(view, 1);
    FrFrameSetRect(target, {600, 400}, {300, 300});
    FrFrameSetMouseMask(target, FR_MOUSE_DROP, 0);
    MakeBar({100, 100});
    const FrPoint b = BarMiddle();
    Click(b.x, b.y);
    const FrPoint row = RowMiddle(4);
    Move(row.x, row.y);
    Down(0, row.x, row.y);
    // Three units from the press are still no drag; the fourth makes the row the drag source.
    Move(row.x + 3, row.y, 1);
    EXPECT_FALSE(FrGetDragSource()) << "under 4 units";
    Move(row.x + 4, row.y, 1);
    ASSERT_EQ(FrGetDragSource(), FrFrameGetChild(Menu(), 4));
    EXPECT_TRUE(FrGetDragImage());
    Move(700, 500, 1);
    Up(0, 700, 500);
    EXPECT_FALSE(FrGetDragImage());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].code, GM_SM_BAR_PLACE);
    EXPECT_EQ(told[0].slot, 4u);
    // The point told is the icon's lower left corner, not the pointer: half of the 24-unit icon is
    // taken off each way, so (700, 500) becomes (688, 488).
    EXPECT_NEAR(told[0].at.x, 700 - 12, 1e-3);
    EXPECT_NEAR(told[0].at.y, 500 - 12, 1e-3);
    EXPECT_FALSE(Menu());
}

TEST_F(StartMenuBar, AnIconDroppedOnTheBarIsAnsweredNine) {
    MakeBar({100, 100});
    const FrHandle icon = FrFrameCreate(view, 0, 117, GmStartMenuIconProc, 4, nullptr);
    FrFrameSetRect(icon, {600, 600}, {24, 24});
    std::vector<u32> codes;
    // Replaces the fixture's handler, so told stays empty here and the icon's own codes are
    // collected, hover aside.
    onNotify = [&](const FrNotifyRecord* n) {
        if (n->sender == icon && n->code != GM_SM_ICON_HOVER)
            codes.push_back(n->code);
    };
    Down(0, 610, 610);
    Move(640, 610, 1);
    ASSERT_EQ(FrGetDragSource(), icon);
    const FrPoint b = BarMiddle();
    Move(b.x, b.y, 1);
    Up(0, b.x, b.y);
    EXPECT_EQ(codes, std::vector<u32>{GM_SM_ICON_REMOVED});
    EXPECT_FALSE(Menu()) << "a drop does not open the menu";
}

TEST_F(StartMenuBar, RowWidthsAndKeyPlacement) {
    // Key 30 and key 3: one short name, one long; slot 6 stays unbound.
    std::vector<u32> table(FR_KEY_COUNT, 0);
    table[30] = GmStartMenuSlotDef[3].action;
    table[3] = GmStartMenuSlotDef[12].action;
    FrKeySetBindings(FR_KEY_COUNT, table.data());
    MakeBar({100, 100});
    const FrPoint b = BarMiddle();
    Click(b.x, b.y);
    ASSERT_TRUE(Menu());
    FrRectRelayoutPass();
    auto measured = [](FrHandle f) {
        FrSize s;
        FrFrameMeasure(&s, f, {0, 0});
        return s;
    };
    const FrHandle unbound = FrFrameGetChild(Menu(), 6);
    EXPECT_FALSE(FrFrameGetChild(unbound, 3)) << "no key child without a key";
    const FrSize size = measured(unbound);
    // The title starts at 28 (24 + 4), and a row without a key still keeps 30 units after it. A
    // title 60 wide gives 118.
    EXPECT_FLOAT_EQ(size.width, 24 + measured(FrFrameGetChild(unbound, 2)).width + 4 + 30);
    EXPECT_FLOAT_EQ(size.height, 24);
    for (u32 slot : {3u, 12u}) {
        SCOPED_TRACE(slot);
        const FrHandle row = FrFrameGetChild(Menu(), slot);
        const FrHandle key = FrFrameGetChild(row, 3);
        ASSERT_TRUE(key);
        const FrRect rr = Rect(row), kr = Rect(key);
        const float w = rr.right - rr.left, a = kr.right - kr.left;
        const float title = measured(FrFrameGetChild(row, 2)).width;
        // Which branch runs depends on the key name's laid-out width. Up to 26 the name is centred
        // 13 units from the right edge within the usual 30; a longer one ends 4 units from the
        // edge and the row reserves its width plus 8, so 48 for a name of 40. The position follows
        // the row's laid-out width, the reserve its measured width.
        if (a <= 26) {
            EXPECT_FLOAT_EQ(kr.left - rr.left, w - 13 - a / 2);
            EXPECT_FLOAT_EQ(measured(row).width, 24 + title + 4 + 30);
        } else {
            EXPECT_FLOAT_EQ(kr.left - rr.left, w - a - 4);
            EXPECT_FLOAT_EQ(measured(row).width, 24 + title + 4 + a + 8);
        }
        const FrRect icon = Rect(FrFrameGetChild(row, 0));
        EXPECT_FLOAT_EQ(icon.right - icon.left, 21);
        EXPECT_FLOAT_EQ(Rect(FrFrameGetChild(row, 2)).left - rr.left, 28);
    }
}

// Widths 26 and 27 pin the switch: 26 is still centred, at 200 - 13 - 13 = 174, while 27 is set
// from the edge, at 200 - 27 - 4 = 169. A width of 0 gives the centre itself, 150 - 13 = 137.
TEST(GmStartMenuRowKey, ShortNamesCentreInTheLast26UnitsLongOnesSit4FromTheEdge) {
    const struct {
        float row, key, x;
    } cases[] = {{200, 20, 200 - 13 - 10}, {200, 40, 200 - 44}, {200, 26, 200 - 26}, {200, 27, 200 - 31}, {150, 0, 137}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(GmStartMenuRowKeyX(c.row, c.key), c.x) << c.key;
}

}  // namespace GmStartMenuBarTest
