// Start-menu slots: conditions against scripted map states, keys, lookup by
// action, and the free icons' placement records.
#include <functional>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/os/OsStr.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Ui/Controls/UiTip.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuIcon.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Engine/Frame/FrGrRecorder.h"

namespace GmStartMenuTest {

using namespace ctltest;

// Scripts the map state behind the start menu and checks what the slot conditions, key bindings,
// placement records and icon frames make of it. A world travels through g_world: WorldScope stores
// it there and installs Scripted as the source, so slot queries made while the scope lives read
// it. The GmStartMenuIcons fixture puts an 800 by 600 view over a freshly loaded placement store,
// and its tests go from a slot to its record, its child frame and back. GmStartMenuIconFrames adds
// a log of what icons tell that view, then drives free icons with pointer input and reads the log,
// the recorded models and the cursor lines.
GmStartMenuWorld g_world{};
GmStartMenuWorld Scripted() {
    return g_world;
}

// Scripted takes no argument, so the world has to be copied into g_world before the source is set.
// The destructor sets the source to null rather than to the one before it, so an inner scope would
// also end the scripting of an outer one.
struct WorldScope {
    explicit WorldScope(const GmStartMenuWorld& w) {
        g_world = w;
        GmStartMenuSetWorldSource(Scripted);
    }
    ~WorldScope() { GmStartMenuSetWorldSource(nullptr); }
};

// Walks the slots upwards, so the result is in ascending order and the expected lists must be too.
// With want false it collects the slots that fail the test.
std::vector<u32> SlotsWhere(bool (*test)(u32), bool want) {
    std::vector<u32> out;
    for (u32 s = 0; s < GM_START_MENU_SLOT_COUNT; ++s)
        if (test(s) == want)
            out.push_back(s);
    return out;
}

// {instance type, observing, flag 2, flag 3, field 12, field 16, type 5, progress, party}
struct StateCase {
    const char* name;
    GmStartMenuWorld world;
    // Unavailable is hidden and disabled merged, with one addition: the first two rows differ just
    // in the party, 7 against 0, and without a party slot 14 becomes unavailable although it is
    // neither hidden nor disabled.
    std::vector<u32> hidden, disabled, unavailable;
};

TEST(GmStartMenuSlots, EverySlotAgainstScriptedMapStates) {
    // Rows are best read in pairs. Against the plain competitive map, the one with type 5 and bit
    // 0x40000 also disables slots 0, 1 and 7 but no longer disables 16, while the hidden slots
    // stay 11 and 14.
    const StateCase cases[] = {
        {"district map with a party", {0, 0, 0, 0, 0, 0, 0, 0, 7}, {11, 13}, {16}, {11, 13, 16}},
        {"district map without a party", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {11, 13}, {16}, {11, 13, 14, 16}},
        {"competitive type-5 map with bit 0x40000", {1, 0, 0, 0, 0, 0x40000, 1, 0, 7},
         {11, 14}, {0, 1, 7, 10}, {0, 1, 7, 10, 11, 14}},
        {"competitive map, plain", {1, 0, 0, 0, 0, 0, 0, 0, 7}, {11, 14}, {10, 16}, {10, 11, 14, 16}},
        {"observing, field 12 = 4, bit 0x80000", {2, 1, 1, 1, 4, 0x80000, 0, 0, 7},
         {10, 13, 14}, {0, 1, 2, 7, 9, 10, 14, 15, 16}, {0, 1, 2, 7, 9, 10, 13, 14, 15, 16}},
        {"district map, progress check holds, bit 0x80000", {0, 0, 0, 0, 0, 0x80000, 1, 1, 7},
         {11, 13}, {14}, {11, 13, 14}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so the source is cleared again before the next row installs its
        // own world.
        WorldScope scope(c.world);
        EXPECT_EQ(SlotsWhere(GmStartMenuSlotShown, false), c.hidden);
        EXPECT_EQ(SlotsWhere(GmStartMenuSlotEnabled, false), c.disabled);
        EXPECT_EQ(SlotsWhere(GmStartMenuSlotAvailable, false), c.unavailable);
    }
}

// The flags no slot of the table names still mean what they say.
TEST(GmStartMenuSlots, EachConditionFlagAlone) {
    struct FlagCase {
        u32 flag;
        bool show;  // a show flag, else an enable flag
        // Fields left off the end of a world are zero: {1} is instance type 1 with the rest clear,
        // and {0, 0, 0, 0, 3} sets field 12 to 3. Each pair differs in what its flag looks at, so
        // one world must pass and the other fail.
        GmStartMenuWorld holds, fails;
    } cases[] = {
        {0x001, true, {0, 0, 1, 0}, {0, 0, 0, 1}},
        {0x002, true, {0, 0, 0, 1}, {0, 0, 0, 0}},
        {0x010, true, {1}, {0}},
        {0x200, true, {0}, {2}},
        {0x100, true, {0, 1}, {0, 0}},
        {0x080, true, {0, 0}, {0, 1}},
        {0x800, false, {1, 0, 0, 0, 0, 0x40000}, {0, 0, 0, 0, 0, 0x40000}},
        {0x400, false, {0}, {1}},
        {0x040, false, {0, 0}, {0, 1}},
        {0x004, false, {0, 0, 0, 0, 3}, {0, 0, 0, 0, 4}},
        {0x1000, false, {0, 0, 0, 0, 0, 0x40000}, {0, 0, 0, 0, 0, 0x80000}},
        {0x2000, false, {0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0x80000, 0, 0}},
        {0x008, false, {1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 1}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.flag);
        // Show flags and enable flags go through different functions, and these rows are split
        // between them by the show member. Both take the world as an argument, so no WorldScope is
        // needed here.
        auto holds = c.show ? GmStartMenuShowHolds : GmStartMenuEnableHolds;
        EXPECT_TRUE(holds(c.flag, c.holds));
        EXPECT_FALSE(holds(c.flag, c.fails));
    }
    // Progress is 0 here, so 0x2000 cannot hold through the progress check. Instance type 1 with
    // bit 0x40000 is the world that satisfies 0x800 in the table above, and that has to be enough.
    const GmStartMenuWorld type5{1, 0, 0, 0, 0, 0x40000, 0, 0};
    EXPECT_TRUE(GmStartMenuEnableHolds(0x2000, type5)) << "the 0x800 condition alone suffices";
}

TEST(GmStartMenuSlotsDeathTest, ASlotAbove16IsAProgrammingError) {
    // Slots run from 0 to 16, so 17 is the first index past the end. The death checks run the call
    // in a child process, which lets the remaining checks go on.
    EXPECT_DEATH(GmStartMenuSlotShown(17), "");
    EXPECT_DEATH(GmStartMenuSlotHasIcon(17), "");
    // No icon is alive in this test to hold the image sheet open, so asking for a model has to
    // stop with a message that mentions the sheet.
    EXPECT_DEATH(GmStartMenuIconModel(0, {24, 24}, {0, 0}), "sheet");
}

class GmStartMenuIcons : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        static PrNeighbours n;  // the store keeps the pointer
        // Assigned on a line of its own because a static's initialiser runs once, while each SetUp
        // has to start again from the default table before replacing entries.
        n = *PrDefaultNeighbours();
        n.broadcast = [](u32 id, const void* data, u32) { FrMsgBroadcast(id, FrParam(data), 0); };
        // The timer entries do nothing, so no store timer can fire in the middle of a test.
        n.setTimer = [](EvtTimerFn, u32, float) {};
        n.killTimer = [](EvtTimerFn, u32) {};
        // The table goes in before PrLoad, so that loading already works through the replaced
        // entries.
        PrSetNeighbours(&n);
        PrLoad();
        view = Parent();
        // The expected anchors depend on this size. An icon of 24 units is centred at (800 - 24) /
        // 2 = 388 and (600 - 24) / 2 = 288, the point of the "middle" case below.
        FrFrameSetRect(view, {0, 0}, {800, 600});
        FrRectRelayoutPass();
    }
    void TearDown() override {
        // The view and the icons on it go while the replaced neighbours are still installed; the
        // base fixture is taken down last.
        FrFrameDestroy(view);
        PrSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    // Goes through the slot's placement number, so two slots that name the same placement give the
    // same record.
    static PrPlacement Record(u32 slot) {
        PrPlacement p;
        PrGetPlacement(GmStartMenuSlotDef[slot].placement, &p);
        return p;
    }
    static FrRect Rect(FrHandle f) {
        FrPoint pos;
        FrSize size, parent;
        u32 flags;
        // The geometry is read after a layout pass, otherwise a frame just created or moved could
        // still report its old rectangle. The y axis points up: bottom is the position and top is
        // the position plus the height.
        FrRectRelayoutPass();
        FrFrameGetGeometry(f, &pos, &size, &parent, &flags);
        return {pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    }
    FrHandle view = 0;
};

TEST_F(GmStartMenuIcons, KeysComeFromTheBindingsWith117WhenUnbound) {
    std::vector<u32> table(FR_KEY_COUNT, 0);
    // The table is indexed by key and holds the action. Keys 40 and 12 both carry action 138, and
    // the lookup must give the lower one, 12. Action 228 of slot 6 appears nowhere in the table,
    // which gives GM_START_MENU_NO_KEY.
    table[40] = 138;
    table[12] = 138;
    FrKeySetBindings(FR_KEY_COUNT, table.data());
    u32 action = 0, key = 0;
    GmStartMenuSlotKey(1, &action, &key);
    EXPECT_EQ(action, 138u);
    EXPECT_EQ(key, 12u);
    GmStartMenuSlotKey(6, &action, &key);
    EXPECT_EQ(action, 228u);
    EXPECT_EQ(key, GM_START_MENU_NO_KEY);
}

TEST_F(GmStartMenuIcons, PlacementAnchorsRoundTripAndRemoval) {
    struct PlaceCase {
        const char* name;
        FrPoint at;
        u32 anchors;
        // Bit 1 is set in each placed record, and the anchors add to it: the left anchor adds 4
        // and the bottom anchor 0x20, while right and top together add 0x10 and 8. The middle
        // position has no anchor and leaves just 1.
        u32 recordFlags;
    } cases[] = {
        {"middle", {388, 288}, 0, 1},
        {"lower left", {0, 0}, FR_ANCHOR_LEFT | FR_ANCHOR_BOTTOM, 1 | 4 | 0x20},
        {"near the upper right", {770, 570}, FR_ANCHOR_RIGHT | FR_ANCHOR_TOP, 1 | 0x10 | 8},
        {"left edge, middle height", {5, 290}, FR_ANCHOR_LEFT, 1 | 4},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 slot = 4;
        // Child ids are 113 plus the slot, so 117 here. The icon restored at the end of one round
        // is not destroyed, so the next round places slot 4 while a child 117 still exists.
        const FrHandle icon = GmStartMenuIconPlace(slot, view, 113 + slot, c.at);
        ASSERT_TRUE(FrFrameIsValid(icon));
        FrLayoutBlock layout;
        FrFrameGetLayout(icon, &layout);
        // Only the bits under 0x1E are compared with the anchors; the whole flags word is compared
        // after the restore below.
        EXPECT_EQ(layout.flags & 0x1E, c.anchors);
        const FrRect placed = Rect(icon);
        EXPECT_FLOAT_EQ(placed.left, c.at.x);
        EXPECT_FLOAT_EQ(placed.bottom, c.at.y);
        EXPECT_FLOAT_EQ(placed.right - placed.left, 24);
        const PrPlacement stored = Record(slot);
        EXPECT_EQ(stored.flags, c.recordFlags);
        EXPECT_TRUE(GmStartMenuSlotHasIcon(slot));

        // With the frame gone, the restore gets no position and has to rebuild the icon from the
        // stored record. Equal flags, equal layout values and an equal rectangle show that the
        // record loses nothing.
        FrFrameDestroy(icon);
        const FrHandle again = GmStartMenuIconRestore(slot, view, 113 + slot);
        FrLayoutBlock back;
        FrFrameGetLayout(again, &back);
        EXPECT_EQ(back.flags, layout.flags);
        EXPECT_FLOAT_EQ(back.a, layout.a);
        EXPECT_FLOAT_EQ(back.b, layout.b);
        EXPECT_FLOAT_EQ(back.c, layout.c);
        EXPECT_FLOAT_EQ(back.d, layout.d);
        const FrRect restored = Rect(again);
        EXPECT_FLOAT_EQ(restored.left, placed.left);
        EXPECT_FLOAT_EQ(restored.bottom, placed.bottom);
        EXPECT_FLOAT_EQ(restored.top, placed.top);
    }
    GmStartMenuIconRemove(4, view, 117);
    EXPECT_FALSE(FrFrameGetChild(view, 117));
    const PrPlacement removed = Record(4);
    // Removal keeps a record and marks it: flags 3 is the 1 of a placed record plus bit 2, with
    // the offsets at zero. GmStartMenuSlotHasIcon must then answer false even though the record
    // can still be read.
    EXPECT_EQ(removed.flags, 3u);
    EXPECT_EQ(removed.left + removed.bottom + removed.right + removed.top, 0.0f);
    EXPECT_FALSE(GmStartMenuSlotHasIcon(4));
}

TEST_F(GmStartMenuIcons, SlotsTenAndElevenShareOneRecord) {
    // Slots 10 and 11 name one placement, so placing 10 makes 11 report an icon, and removing 11
    // clears the record for both. The frames stay separate: removal is given id 124, and child 123
    // of slot 10 survives it.
    GmStartMenuIconPlace(10, view, 123, {0, 0});
    EXPECT_TRUE(GmStartMenuSlotHasIcon(11));
    GmStartMenuIconRemove(11, view, 124);
    EXPECT_FALSE(GmStartMenuSlotHasIcon(10));
    EXPECT_TRUE(FrFrameGetChild(view, 123)) << "only the named child goes";
}

TEST_F(GmStartMenuIcons, CreateReplacesTheChildOfThatId) {
    const FrHandle first = GmStartMenuIconCreate(3, view, 116);
    const FrHandle second = GmStartMenuIconCreate(3, view, 116);
    // The old frame has to be destroyed, not just hidden behind the new one, so that an id leads
    // to a single child.
    EXPECT_FALSE(FrFrameIsValid(first));
    EXPECT_EQ(FrFrameGetChild(view, 116), second);
}

TEST_F(GmStartMenuIcons, TitlesAndLookupByAction) {
    // Copies the coded words up to their length, so titles are compared by content and not by
    // pointer.
    auto words = [](const TextWord* t) { return std::vector<TextWord>(t, t + TextCodedLen(t)); };
    struct TitleCase {
        // Slot 2 appears twice because its title follows the type 5 flag: text 35893 without it
        // and 78943 with it.
        u32 slot, mapType5;
        TextId id;
    } titles[] = {{2, 0, 35893}, {2, 1, 78943}, {3, 1, 846}, {14, 0, 47732}};
    for (const TitleCase& c : titles) {
        SCOPED_TRACE(c.slot);
        WorldScope scope({1, 0, 0, 0, 0, 0, c.mapType5});
        const std::vector<TextWord> got = words(GmStartMenuSlotTitle(c.slot));
        EXPECT_EQ(got, words(TextEncodeId(c.id)));
    }
    struct Find {
        u32 action;
        std::vector<u32> slots;
    } finds[] = {{194, {10, 11}}, {191, {13, 14}}, {228, {6}}, {1, {}}};
    for (const Find& f : finds) {
        SCOPED_TRACE(f.action);
        std::vector<u32> got;
        // The count doubles as the search cursor: it starts at 0, is passed back unchanged, and
        // each call returns the next slot with that action. For action 194 the calls give 10, then
        // 11, then GM_START_MENU_NO_SLOT, leaving the count at 2. An unknown action ends at once
        // with 0.
        u32 count = 0;
        for (u32 s; (s = GmStartMenuFindSlot(f.action, &count)) != GM_START_MENU_NO_SLOT;)
            got.push_back(s);
        EXPECT_EQ(got, f.slots);
        EXPECT_EQ(count, f.slots.size());
    }
}

// Free icons sit on the view; the fixture records what they tell it.
class GmStartMenuIconFrames : public GmStartMenuIcons {
protected:
    void SetUp() override {
        GmStartMenuIcons::SetUp();
        // For a move, first is a pointer to the point, so the point is copied while the
        // notification is being handled. For the other codes first is read as a plain number, and
        // the point stays zero.
        onNotify = [this](const FrNotifyRecord* n) {
            Note note{n->code, u32(n->first), {0, 0}};
            if (n->code == GM_SM_ICON_MOVED)
                note.at = *reinterpret_cast<const FrPoint*>(n->first);
            got.push_back(note);
        };
    }
    // Creates the icon straight from its frame procedure with the slot as creation parameter, so
    // no placement record is touched. The layout pass at the end gives it its rectangle before
    // pointer input is sent; by default it covers 100 to 124 both ways.
    FrHandle Free(u32 slot, u32 style = 0, FrPoint at = {100, 100}) {
        const FrHandle f = FrFrameCreate(view, style, 113 + slot, GmStartMenuIconProc, slot, nullptr);
        FrFrameSetRect(f, at, {24, 24});
        FrRectRelayoutPass();
        return f;
    }
    struct Note {
        u32 code, first;
        FrPoint at;
    };
    std::vector<Note> got;
};

TEST_F(GmStartMenuIconFrames, TheSheetComesWithTheFirstIconAndGoesWithTheLast) {
    // This first icon is made and dropped so that the art which outlives it is already in the
    // count taken next. Otherwise the comparison with before + 1 would include more than the
    // sheet.
    FrFrameDestroy(Free(3));  // the button class's own art stays registered
    const int before = RecLiveObjects();
    EXPECT_FALSE(GmStartMenuIconSheet());
    const FrHandle a = Free(3);
    const HFrameImageList sheet = GmStartMenuIconSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(RecLiveObjects(), before + 1) << "one sheet texture";
    const FrSize cell = FrImageListGetCellSize(sheet);
    EXPECT_EQ(cell.width, 24);
    EXPECT_EQ(cell.height, 24);
    const FrHandle b = Free(5, 0, {200, 100});
    // The second icon shares the sheet instead of opening another. Destroying the first must
    // therefore leave it open, and it closes with the second.
    EXPECT_EQ(GmStartMenuIconSheet(), sheet);
    EXPECT_EQ(RecLiveObjects(), before + 1);
    FrFrameDestroy(a);
    EXPECT_EQ(GmStartMenuIconSheet(), sheet);
    FrFrameDestroy(b);
    EXPECT_FALSE(GmStartMenuIconSheet());
    EXPECT_EQ(RecLiveObjects(), before);
    const FrHandle again = Free(3);
    EXPECT_TRUE(GmStartMenuIconSheet()) << "a new first icon opens it again";
    FrFrameDestroy(again);
}

// The state picks one of the slot's four images: + 1 for hover, focus or
// highlight, + 2 for the press. A 21-unit icon draws its whole 24-unit cell,
// from 3 units below it, on layer 5.
TEST_F(GmStartMenuIconFrames, EachStateDrawsItsImageOverTheCell) {
    const FrHandle icon = Free(4);  // image base 8: images 32 to 35
    FrFrameSetRect(icon, {100, 100}, {21, 21});
    // The rows run in order on one icon, so each leave has to undo its enter or the next row
    // starts in the wrong state. The last row repeats the normal image to prove that the press and
    // hover are gone.
    const struct {
        const char* state;
        std::function<void()> enter, leave;
        u32 image;
    } cases[] = {
        {"normal", [] {}, [] {}, 32},
        {"hovered", [&] { Move(110, 110); }, [&] { Move(700, 500); }, 33},
        {"focused", [&] { FrFrameSetFocus(icon); }, [&] { FrFrameSetFocus(view); }, 33},
        {"highlighted", [&] { FrFrameSend(icon, GM_SM_ICON_MSG_HIGHLIGHT, 1, 0); },
         [&] { FrFrameSend(icon, GM_SM_ICON_MSG_HIGHLIGHT, 0, 0); }, 33},
        // The pointer leaving the window ends the hover, not the press.
        {"pressed",
         [&] {
             // Down over the icon gives press and hover, image 32 + 1 + 2 = 35. Leaving the window
             // takes the hover away and keeps the press, which gives 32 + 2 = 34.
             Down(0, 110, 110);
             FrOnMouseLeave();
         },
         [&] {
             Up(0, 700, 500);
             Move(700, 500);
         },
         34},
        {"pressed and hovered", [&] { Down(0, 110, 110); },
         [&] {
             Up(0, 110, 110);
             Move(700, 500);
         },
         35},
        {"normal again", [] {}, [] {}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        c.enter();
        Paint();
        const std::vector<RecModel*> drawn = Models(icon, 5);
        ASSERT_EQ(drawn.size(), 1u);
        // Cells run in rows of ten from the sheet's top left, each sampled
        // half a texel inside its edges.
        const float u0 = (c.image % 10 * 24 + 0.5f) / 256, u1 = u0 + 23.0f / 256;
        // Image 32 is column 2 of row 3: its left is (48 + 0.5) / 256 and its top (72 + 0.5) /
        // 256. The span is 23 texels, 24 less half a texel at either edge. The row needs the
        // integer division of 32 by 10.
        const float top = (c.image / 10 * 24 + 0.5f) / 256, bottom = top + 23.0f / 256;
        // {x, y, z, u, v} from the lower left, row by row.
        const std::vector<float> want = {0, -3, 0, u0, bottom, 24, -3, 0, u1, bottom,
                                         0, 21, 0, u0, top,    24, 21, 0, u1, top};
        const std::vector<float>& got = drawn[0]->geosets.at(0)->vertices;
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], want[i]) << i;
        // The vertices are relative to the icon; its place in the view comes from the model's
        // world matrix.
        EXPECT_FLOAT_EQ(drawn[0]->world.m[3][0], 100);
        EXPECT_FLOAT_EQ(drawn[0]->world.m[3][1], 100);
        c.leave();
    }
    FrFrameDestroy(icon);
}

TEST_F(GmStartMenuIconFrames, ADragStartsEightUnitsFromThePress) {
    // The straight distance counts, not either axis alone: (5, 6) is about 7.8 and does not drag,
    // (6, 6) is about 8.5 and does. Exactly 8 already starts the drag.
    const struct {
        float dx, dy;
        bool drags;
    } cases[] = {{7, 0, false}, {0, -7.9f, false}, {5, 6, false}, {8, 0, true}, {6, 6, true}, {0, -8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        const FrHandle icon = Free(4);
        // 104 and its neighbours survive the pointer's screen fractions exactly.
        Down(0, 104, 110);
        Move(104 + c.dx, 110 + c.dy, 1);
        EXPECT_EQ(FrGetDragSource() == icon, c.drags);
        if (FrGetDragSource() == icon) {
            EXPECT_TRUE(FrGetDragImage());
            // Cancelled before the button comes up, so that the release does not carry out a drop.
            FrCancelDrag();
        }
        Up(0, 104 + c.dx, 110 + c.dy);
        EXPECT_FALSE(FrGetDragImage());
        FrFrameDestroy(icon);
    }
}

// A target on the view answers the drop; the icon hears the answer when the
// button comes up over it.
TEST_F(GmStartMenuIconFrames, DropAnswersRemoveOrMoveTheIcon) {
    // The handler holds a reference to this variable, so each row changes the target's reply
    // without installing a new handler. The reply is written through the pointer in the drag
    // message's result.
    i32 answer = 0;
    OnMessage(1, [&answer](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_DROP_PROGRESS)
            return std::nullopt;
        *reinterpret_cast<i32*>(reinterpret_cast<const FrDragMsg*>(w)->result) = answer;
        return 0;
    });
    const FrHandle target = Make(view, 1);
    FrFrameSetRect(target, {300, 100}, {50, 50});
    // The target has to ask for drops in its mouse mask to be offered the drag.
    FrFrameSetMouseMask(target, FR_MOUSE_DROP, 0);
    const struct {
        i32 answer;
        std::vector<u32> codes;
    } cases[] = {{9, {GM_SM_ICON_REMOVED}}, {10, {GM_SM_ICON_MOVED}}, {0, {}}, {6, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        answer = c.answer;
        const FrHandle icon = Free(4);
        Down(0, 104, 110);
        // The first move leaves the icon by far more than 8 units and starts the drag, and the
        // second carries it on over the target. The log is cleared after both, so it holds what
        // the release causes.
        Move(310, 120, 1);
        ASSERT_EQ(FrGetDragSource(), icon);
        Move(312, 120, 1);
        got.clear();
        Up(0, 312, 120);
        EXPECT_FALSE(FrGetDragImage());
        std::vector<u32> codes;
        for (const Note& n : got)
            if (n.code != GM_SM_ICON_HOVER)
                codes.push_back(n.code);
        EXPECT_EQ(codes, c.codes);
        for (const Note& n : got) {
            if (n.code == GM_SM_ICON_REMOVED) {
                EXPECT_EQ(n.first, 0u) << "no point";
            }
            // The press was at (4, 10) inside the icon, but the expected grip is (12, 12), half of
            // the 24-unit icon. The release at (312, 120) therefore puts it at (300, 108).
            if (n.code == GM_SM_ICON_MOVED) {
                // (212, 20) from the icon, less the grip, in the view.
                EXPECT_NEAR(n.at.x, 100 + 212 - 12, 1e-3);
                EXPECT_NEAR(n.at.y, 100 + 20 - 12, 1e-3);
            }
        }
        FrFrameDestroy(icon);
    }
}

TEST_F(GmStartMenuIconFrames, TheDragModelIsTheGreyPictureShiftedByTheOffset) {
    const FrHandle icon = Free(4);
    const GmStartMenuIconModelRecord r{24, 24, 12, 12};
    HGrModel model = nullptr;
    // The model comes back through the second parameter, and the receiver owns the handle, hence
    // the HandleClose at the end.
    FrFrameSend(icon, GM_SM_ICON_MSG_MODEL, FrParam(&r), FrParam(&model));
    ASSERT_TRUE(model);
    const RecModel* m = ModelOf(model);
    EXPECT_EQ(std::vector<u8>(m->colour, m->colour + 4), std::vector<u8>(4, 128));
    EXPECT_FLOAT_EQ(m->world.m[3][0], -12);
    EXPECT_FLOAT_EQ(m->world.m[3][1], -12);
    ASSERT_EQ(m->materials.size(), 1u);
    const RecMaterial* mat = m->materials[0];
    EXPECT_EQ(mat->stageValues, std::vector<u32>{7});
    EXPECT_EQ(mat->stageFlags, std::vector<u32>{18});
    EXPECT_EQ(mat->flags, 992u);
    EXPECT_EQ(mat->sort, 9u);
    // {x, y, z, u, v} of the corners (0, 0) and (24, 24): a 21-texel picture
    // of its 32-texel cell texture, from the half-texel origin.
    const std::vector<float>& v = m->geosets[0]->vertices;
    // Four vertices of five floats. Index 10 starts the third, the corner at (24, 24), so its u is
    // at 13 and that of the first corner at 3. The factor 0.875 is 21 / 24, which makes the span
    // 20.125 / 32.
    ASSERT_EQ(v.size(), 20u);
    EXPECT_FLOAT_EQ(v[10], 24);
    EXPECT_FLOAT_EQ(v[11], 24);
    EXPECT_FLOAT_EQ(v[3], 0.5f / 32);
    EXPECT_FLOAT_EQ(v[13] - v[3], 23.0f / 32 * 0.875f);
    HandleClose(model);
    FrFrameDestroy(icon);
}

TEST_F(GmStartMenuIconFrames, AnIconDroppedOnAnotherMovesThere) {
    const FrHandle icon = Free(4);
    // This icon is the drop target and answers the drag with 10 itself, so no scripted handler is
    // needed. The release at x 312, less the grip of 12, gives its own left edge, 300.
    Free(6, 0, {300, 100});
    Down(0, 104, 110);
    Move(310, 110, 1);
    Move(312, 110, 1);
    got.clear();
    Up(0, 312, 110);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, GM_SM_ICON_MOVED);
    EXPECT_NEAR(got[0].at.x, 300, 1e-3);
    FrFrameDestroy(icon);
}

TEST_F(GmStartMenuIconFrames, RowIconsHaveNoTooltipFreeIconsShowTheTitle) {
    WorldScope scope({0});
    // Both icons are slot 2 with the same child id, so the first is destroyed before the second is
    // made. They differ just in the style, and that decides whether there is a tooltip.
    const FrHandle row = Free(2, 0x600300);
    EXPECT_FALSE(FrFrameHasTip(row));
    FrFrameDestroy(row);
    const FrHandle free = Free(2);
    ASSERT_TRUE(FrFrameHasTip(free));
    Paint();
    got.clear();
    Move(110, 110);
    const FrHandle tip = FrGetTipWindow();
    ASSERT_TRUE(tip);
    EXPECT_TRUE(FrFrameHasProc(tip, UiTipProc));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().code, GM_SM_ICON_HOVER);
    EXPECT_EQ(got.front().first, 1u);
    Move(700, 500);
    EXPECT_EQ(got.back().code, GM_SM_ICON_HOVER);
    EXPECT_EQ(got.back().first, 0u);
}

// Another icon's drag (kind 10) is answered with 10; a row's (kind 9) and
// any other kind are left to the view.
TEST_F(GmStartMenuIconFrames, OnlyAnotherIconsDropIsAnswered) {
    const FrHandle icon = Free(4);
    const struct {
        u32 kind;
        i32 answer;
    } cases[] = {{GM_SM_ICON_DRAG_KIND, 10}, {9, -1}, {0, -1}, {11, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Here -1 means the icon wrote nothing. The send returns 0 for each kind, so the written
        // answer is what tells a handled drag from one left to the view.
        i32 answer = -1;
        FrDragMsg d{};
        d.parameter = c.kind;
        d.result = reinterpret_cast<intptr_t>(&answer);
        EXPECT_EQ(FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_DROP_PROGRESS, FrParam(&d), 0), 0u);
        EXPECT_EQ(answer, c.answer);
    }
    FrFrameDestroy(icon);
}

// The cursor shown over an icon: its hover image only with style 0x400000,
// then the drag feedback's images, and the standard arrow once the drag ends.
TEST_F(GmStartMenuIconFrames, CursorsFollowHoverAndDragFeedback) {
    Rec().hardwareCursor = true;
    // Renders the cursor and keeps the last cursor line of the recorder's log, since one pass may
    // set it more than once. Taking the log empties it for the next call.
    auto cursor = [] {
        FrCursorRender();
        std::string last;
        for (const std::string& l : TakeRecLog())
            if (l.rfind("cursor", 0) == 0)
                last = l;
        return last;
    };
    auto file = [](u32 id, const char* hot) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(id, name);
        return "cursor " + OsWideToUtf8(name) + " " + hot;
    };
    const FrHandle plain = Free(3, 0, {300, 100});
    const FrHandle icon = Free(4, GM_SM_ICON_CURSOR);
    Move(310, 110);
    const std::string arrow = cursor();
    EXPECT_EQ(arrow, "cursor new1 0,0") << "no own cursor without the style";
    Move(110, 110);
    EXPECT_EQ(cursor(), file(134684, "7,14"));
    const struct {
        intptr_t answer;
        std::string want;
    } feedback[] = {{9, file(9075, "0,0")}, {0, file(89820, "0,0")}, {10, file(9075, "0,0")}};
    for (const auto& f : feedback) {
        SCOPED_TRACE(f.answer);
        FrDragMsg d{};
        d.parameter = GM_SM_ICON_DRAG_KIND;
        // For this message result holds the answer itself, whereas FR_MSG_DROP_PROGRESS carries a
        // pointer to write one through. Answers 9 and 10 must show the same image.
        d.result = f.answer;
        FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0);
        EXPECT_EQ(cursor(), f.want);
    }
    FrDragMsg end{};
    FrMsgSendTop(FrHandleToRecord(icon), FR_MSG_DRAG_END, FrParam(&end), 0);
    EXPECT_EQ(cursor(), arrow) << "the drag's end clears the icon's own cursor";
    // Hovered again: the hover image; left: the plain image is set on the
    // icon, and the frame under the pointer shows its own.
    Move(700, 500);
    Move(112, 110);
    EXPECT_EQ(cursor(), file(134684, "7,14"));
    Move(310, 110);
    EXPECT_EQ(cursor(), arrow);
    FrFrameDestroy(icon);
    FrFrameDestroy(plain);
}

// The tooltip opens towards the view's middle: beside the icon's left edge
// in the left half, its right edge in the right half; above it in the lower
// half, below it in the upper half.
TEST_F(GmStartMenuIconFrames, TooltipsOpenTowardsTheMiddle) {
    WorldScope scope(GmStartMenuWorld{});
    const struct {
        const char* where;
        FrPoint at;
        bool leftEdge, above;
    } cases[] = {{"lower left", {100, 100}, true, true},
                 {"lower right", {600, 100}, false, true},
                 {"upper left", {100, 450}, true, false},
                 {"upper right", {600, 450}, false, false},
                 {"exactly half way", {400, 300}, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const FrHandle icon = Free(2, 0, c.at);
        Paint();
        // The pointer is first moved clear of the icon, so the next move is a fresh entry and
        // opens this icon's tooltip.
        Move(700, 580);
        Move(c.at.x + 4, c.at.y + 4);
        const FrHandle tip = FrGetTipWindow();
        ASSERT_TRUE(tip);
        const FrRect t = Rect(tip), i = Rect(icon);
        EXPECT_GT(t.right - t.left, 0);
        if (c.leftEdge)
            EXPECT_FLOAT_EQ(t.left, i.left);
        else
            EXPECT_FLOAT_EQ(t.right, i.right);
        if (c.above)
            EXPECT_FLOAT_EQ(t.bottom, i.top);
        else
            EXPECT_FLOAT_EQ(t.top, i.bottom);
        Move(700, 580);
        FrFrameDestroy(icon);
    }
}

}  // namespace GmStartMenuTest
