// Inventory slots on the recording back end: the look each state gives the
// icon, the mouse protocol (clicks, double-clicks, drags out, the hover
// timer), the drop query against the salvage oracle, what each drop sends,
// the drag cursors and the confirmation children; element slots' looks,
// clicks, drags and cursors.
#include <gtest/gtest.h>

#include "tests/Ui/SkillsItems/Items/InvKit.h"

namespace InvSlotTest {
namespace {

using namespace invkit;

// Each row is one call, and the expected style is the sum of its parts. A kind without an item
// gives 0x1, kinds 13 and 16 give 0x3. Dimming an empty place turns this into 0x6, so the 0x1 bit
// goes away, and a highlight from either the state or the argument adds 0x800 once: dimmed,
// highlighted kind 2 gives 0x6 + 0x800 = 0x806.
TEST(InvSlotStyle, StateHighlightMarkKindAndItemGiveTheIconStyle) {
    constexpr u32 kPlain = INV_SLOT_KIND_PLAIN;
    // The away state and the mark argument both give 0x1000 and drop the kind and dimming bits.
    // Away plus dimmed on kind 13 is plain 0x1000, and a marked empty kind 2 with the quantity
    // state is 0x1000 + 0x20 = 0x1020, without the 0x1 that an unmarked one would get.
    const struct {
        u32 state, highlight, mark, kind, item, style;
    } cases[] = {
        {0, 0, 0, kPlain, 7, 0},
        {0, 0, 0, kPlain, 0, 0},
        {0, 0, 0, 2, 0, 0x1},
        {0, 0, 0, 2, 7, 0},
        {0, 0, 0, 13, 7, 0x3},
        {0, 0, 0, 16, 0, 0x3},
        {INV_SLOT_DIMMED, 0, 0, 13, 0, 0x6},
        {INV_SLOT_QUANTITY | INV_SLOT_MARK_A | INV_SLOT_MARK_B | INV_SLOT_TIP_LOW, 0, 0, kPlain, 7, 0x20 | 0x40 | 0x80 | 0x100},
        {INV_SLOT_HIGHLIGHT, 0, 0, kPlain, 7, 0x800},
        {0, 1, 0, kPlain, 7, 0x800},
        {INV_SLOT_AWAY | INV_SLOT_DIMMED, 0, 0, 13, 7, 0x1000},
        {INV_SLOT_QUANTITY, 0, 1, 2, 0, 0x1020},
        {INV_SLOT_DIMMED | INV_SLOT_HIGHLIGHT, 1, 0, 2, 0, 0x806},
        // Bits that steer drops leave the look alone.
        {INV_SLOT_BAG_PLAIN | INV_SLOT_BAG_CLASSED | INV_SLOT_STORE | INV_SLOT_FIXED | INV_SLOT_NO_EQUIPPED, 0, 0,
         kPlain, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.state << " " << c.highlight << c.mark << " kind "
                                        << std::dec << c.kind << " item " << c.item);
        EXPECT_EQ(InvSlotIconStyle(c.state, c.highlight, c.mark, c.kind, c.item), c.style);
    }
}

// The sound depends on the target type and on flag bits 16 and 20. Bit 16 wins where both are set,
// so target 2 with both gives 144763, the same as bit 16 alone. With neither bit, or with a target
// that has no sound of its own such as 3 or 46, the answer falls back to 144762.
TEST(InvSlotStyle, UpgradeSoundsAndKinds) {
    const struct {
        u32 target, flags, sound;
    } sounds[] = {
        {2, 1u << 16, 144763},  {2, 1u << 20, 144764},  {2, 0, 144762},         {5, 1u << 16, 144765},
        {5, 1u << 20, 144766},  {15, 1u << 16, 144767}, {15, 1u << 20, 144768}, {26, 1u << 16, 144769},
        {26, 1u << 20, 144770}, {27, 1u << 16, 144771}, {32, 1u << 20, 144772}, {35, 1u << 16, 144770},
        {36, 1u << 20, 144770}, {36, 0, 144762},        {46, 1u << 16, 144762}, {3, 1u << 20, 144762},
        {2, (1u << 16) | (1u << 20), 144763},
    };
    for (const auto& c : sounds) {
        SCOPED_TRACE(testing::Message() << c.target << " " << std::hex << c.flags);
        EXPECT_EQ(InvSlotUpgradeSound(c.target, c.flags), c.sound);
    }
    // The lower bit decides where two are set: 16 before 20 gives 0, and 20 before 26 gives 1.
    EXPECT_EQ(InvSlotUpgradeKind((1u << 16) | (1u << 20)), 0u);
    EXPECT_EQ(InvSlotUpgradeKind((1u << 20) | (1u << 26)), 1u);
    EXPECT_EQ(InvSlotUpgradeKind(1u << 26), 2u);
    EXPECT_EQ(InvSlotUpgradeKind(1u << 27), 3u);
}

// BackCell tells the looks apart: 0 is the normal back, 2 the unavailable or away one, and -1
// means that no back is drawn. The steps share one slot, so each starts from the state the
// previous one left, and their order matters.
TEST_F(Slot, ThePlaceLooksFollowStateItemAndMark) {
    const FrHandle s = MakeSlot(kSword, INV_SLOT_QUANTITY);
    EXPECT_EQ(BackCell(s), 0);
    // An item change repaints the place showing it.
    const u32 pictures = Fake().pictures;
    // The broadcast reaches the slot whatever item it names, so the slot has to compare the item
    // with its own. The picture count must stay still for kOther and rise by exactly one for
    // kSword.
    FrMsgBroadcast(UI_ICON_ITEM_CHANGED, kOther, 0);
    Paint();
    EXPECT_EQ(Fake().pictures, pictures);
    FrMsgBroadcast(UI_ICON_ITEM_CHANGED, kSword, 0);
    Paint();
    EXPECT_EQ(Fake().pictures, pictures + 1);
    FrFrameSend(s, INV_SLOT_MSG_UNAVAILABLE, 1, 0);
    Paint();
    EXPECT_EQ(BackCell(s), 2) << "the unavailable mark";
    FrFrameSend(s, INV_SLOT_MSG_ITEM, kOther, 0);
    Paint();
    EXPECT_EQ(BackCell(s), 0) << "a new item clears the mark";
    // The kind is set while kOther is still in the place, where the item covers it. The kind's
    // picture can show once the item is taken out.
    FrFrameSend(s, INV_SLOT_MSG_KIND, 3, 0);
    FrFrameSend(s, INV_SLOT_MSG_ITEM, 0, 0);
    Paint();
    EXPECT_EQ(BackCell(s), -1) << "an empty place draws its kind's picture instead";
    EXPECT_EQ(Rows(s, 0).size(), 1u);
    // 999 is an id the fake has no item for. The slot must fall back to the empty look and keep
    // its one kind picture, not draw an item.
    FrFrameSend(s, INV_SLOT_MSG_ITEM, 999, 0);
    Paint();
    EXPECT_EQ(Rows(s, 0).size(), 1u) << "an item the client does not hold reads as none";
    FrFrameSend(s, INV_SLOT_MSG_STATE, INV_SLOT_DIMMED, 0);
    Paint();
    EXPECT_TRUE(Rows(s, 0).empty()) << "a dimmed place draws no picture";
}

// A press becomes a drag when the pointer moves more than 3 units with a draggable item in the
// place. Otherwise the release raises a click at the release point, even after a move of 5 units
// on an empty or fixed place. A drag raises no click, just note 12 when it ends.
TEST_F(Slot, PressAndReleaseMakeClicksAndDragsOut) {
    const struct {
        const char* what;
        u32 item, state;
        float move;
        bool drags;
        u32 kind;
    } cases[] = {
        {"within 3 units", kSword, INV_SLOT_STORE, 2.9f, false, 0},
        {"just over 3 units", kSword, INV_SLOT_STORE, 3.05f, true, INV_DRAG_ITEM},
        {"a bag", kBag, INV_SLOT_STORE, 5, true, INV_DRAG_BAG},
        {"an empty place", 0, INV_SLOT_STORE, 5, false, 0},
        {"a fixed place", kSword, INV_SLOT_FIXED, 5, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FrHandle s = MakeSlot(c.item, c.state);
        // Empties the notes left by making the slot, so that the comparisons below see those of
        // the mouse steps alone.
        TakeSeen();
        Move(120, 130);
        Down(0, 120, 130);
        Move(120 + c.move, 130, 1);
        EXPECT_EQ(FrGetDragSource() == s, c.drags);
        if (c.drags) {
            EXPECT_NE(FrGetDragImage(), 0u);
            Paint();
            EXPECT_EQ(BackCell(s), 2) << "the place shows its item away";
            // Nothing at 700,700 takes the drop, yet the drag still has to end cleanly: the place
            // shows its item again and the parent gets 12=0.
            Up(0, 700, 700);
            Paint();
            EXPECT_EQ(BackCell(s), 0);
            EXPECT_EQ(TakeSeen(), std::vector<std::string>{"12=0"});
        } else {
            Up(0, 120 + c.move, 130);
            char at[32];
            std::snprintf(at, sizeof at, "7@%g,130", 120 + c.move);
            EXPECT_EQ(TakeSeen(), std::vector<std::string>{at});
        }
        FrFrameDestroy(s);
    }
}

TEST_F(Slot, ADragCarriesItsKindAndItem) {
    u32 kind = 0, item = 0;
    OnMessage(3, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_DROP_PROGRESS)
            return std::nullopt;
        // The drag message arrives as a pointer in the first parameter, and its payload points at
        // the item id. Both values are copied out during the call, and the answer goes back
        // through the result field of the same message.
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        kind = d->parameter;
        item = *static_cast<const u32*>(d->payload);
        *reinterpret_cast<i32*>(d->result) = 3;
        return 0;
    });
    const FrHandle t = Make(m_parent, 3);
    FrFrameSetRect(t, {600, 600}, {200, 200});
    // The target has to ask for drops in its mouse mask to take part in the drag.
    FrFrameSetMouseMask(t, FR_MOUSE_DROP, 0);
    MakeSlot(kBag);
    Move(120, 130);
    Down(0, 120, 130);
    Move(700, 700, 1);
    EXPECT_EQ(kind, u32(INV_DRAG_BAG));
    EXPECT_EQ(item, kBag);
    Up(0, 700, 700);
}

// The click comes from the first release and the double-click from the second press, which is why
// the second note carries 121,131. The release after a double-click must not count as another
// click.
TEST_F(Slot, ADoubleClickIsAClickThenTheDoubleClick) {
    const FrHandle s = MakeSlot(kSword);
    Move(120, 130);
    Down(0, 120, 130);
    Up(0, 120, 130);
    DoubleDown(121, 131);
    Up(0, 121, 131);
    EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"7@120,130", "8@121,131"})) << "the second release raises nothing";
    FrFrameSend(s, INV_SLOT_MSG_ITEM, 0, 0);
    DoubleDown(121, 131);
    Up(0, 121, 131);
    EXPECT_TRUE(TakeSeen().empty()) << "an empty place has no double-click";
}

// The hover delay is longer than 0.4 and at most 0.5 seconds. Note 9 carries the id of the slot's
// own item, not that of the dragged one.
TEST_F(Slot, AHoveringDragOpensOncePerEntry) {
    const FrHandle s = MakeSlot(kSword);
    FrHandle pinned = 0;
    FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_OVER, 1, 0);
    FrTimerTickAll(0.4f);
    EXPECT_TRUE(TakeSeen().empty());
    // Leaving must reset the timer: 0.4 + 0.2 seconds would pass the delay if the time went on
    // counting.
    FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_OVER, 0, 0);
    FrTimerTickAll(0.2f);
    EXPECT_TRUE(TakeSeen().empty()) << "leaving early raises nothing";
    FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_OVER, 1, 0);
    FrTimerTickAll(0.5f);
    // The pointer has not left since the note was raised, so two more full delays must not raise
    // it again.
    FrTimerTickAll(0.5f);
    FrTimerTickAll(0.5f);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"9=100"});
    // Bag 4 opens for equippable items only.
    F().items[kBag].bagInUse = INV_BAG_PINNED;
    pinned = MakeSlot(kBag);
    for (const bool equippable : {false, true}) {
        F().items[kOther].equippable = equippable;
        // The drag-over message holds just an enter or leave flag. The query sent before it is
        // what tells the slot which item hovers, and a pinned bag needs that to decide whether to
        // open.
        Query(pinned, INV_DRAG_ITEM, kOther);
        FrMsgSendTop(FrHandleToRecord(pinned), FR_MSG_DRAG_OVER, 1, 0);
        FrTimerTickAll(0.5f);
        FrMsgSendTop(FrHandleToRecord(pinned), FR_MSG_DRAG_OVER, 0, 0);
        EXPECT_EQ(TakeSeen(), equippable ? std::vector<std::string>{"9=102"} : std::vector<std::string>{});
    }
}

// Random slots and drops are put to the query, and the answers are compared with those of a
// separate script. 1400 rounds over 7 drag kinds give 200 rounds per kind. The fixed seed makes a
// failure repeatable with the same build.
TEST_F(Slot, DropQueriesFollowTheOracle) {
    std::mt19937 rng(2902);
    // Values listed more than once are drawn more often: 46 fills three of four places in the
    // upgradeTarget list, so it comes up about three times in four.
    auto pick = [&](std::initializer_list<u32> v) { return *(v.begin() + rng() % v.size()); };
    auto randomItem = [&]() {
        InvProps p;
        p.type = pick({3, 3, 9, 18, 20, 20, 24, 29, 31, 2});
        p.flags = 0;
        for (u32 b : {8u, 12u, 16u, 17u, 20u, 22u, 23u, 26u, 27u, 28u})
            if (rng() % 4 == 0)
                p.flags |= 1u << b;
        p.value16 = pick({0, 1513, 1513, 7});
        p.equippable = rng() % 2;
        p.slotMask = pick({0, 1, 2, 4, 0x100});
        p.equipSlot = pick({9, 9, 0, 3});
        p.bagInUse = pick({16, 16, 0, 1, 4});
        p.bagClass = pick({0, 0, 1, 5});
        p.upgradeTarget = pick({46, 46, 46, 2});
        p.kitKind = pick({8, 3, 6, 1, 3});
        p.dyeable = rng() % 2;
        p.fits = rng() % 2;
        return p;
    };
    // Writes an item as twelve comma-separated values, or "-" for an empty place. The oracle reads
    // them by position, so a change to the order or number of fields here needs the same change in
    // the script.
    auto fields = [](const InvProps* p) {
        if (!p)
            return std::string("-");
        std::ostringstream o;
        o << p->type << "," << p->flags << "," << p->value16 << "," << p->equippable << "," << p->slotMask << ","
          << p->equipSlot << "," << p->bagInUse << "," << p->bagClass << "," << p->upgradeTarget << ","
          << p->kitKind << "," << p->dyeable << "," << p->fits;
        return o.str();
    };
    const FrHandle s = MakeSlot(0);
    std::ostringstream script;
    std::vector<i32> got;
    const u32 kinds[] = {1, 5, 6, 11, 12, 13, 14};
    for (int i = 0; i < 1400; ++i) {
        const u32 kind = kinds[i % 7];
        const u32 state = pick({0, 1, 2, 3, 4, 5, 6, 7}) | (rng() % 3 == 0 ? 0x100u : 0u) |
                          (rng() % 3 == 0 ? 0x200u : 0u);
        const u32 accept = pick({0, 1, 2, 0x104});
        // About four slots in five hold an item, and one in six of those is dropped on itself. In
        // that case the drop shares the slot's properties and the query names kSword, so the slot
        // meets its own id.
        const bool filled = rng() % 5 != 0, same = filled && rng() % 6 == 0;
        const InvProps slot = randomItem(), drop = same ? slot : randomItem();
        F().items[kSword] = slot;
        F().items[kOther] = drop;
        // One slot serves all rounds, so state, accept value and item are all sent anew each time,
        // or a round would inherit what the last one set. The item properties are stored before
        // the item message, so the slot can read the new ones from then on.
        FrFrameSend(s, INV_SLOT_MSG_STATE, state, 0);
        FrFrameSend(s, INV_SLOT_MSG_ACCEPT, accept, 0);
        FrFrameSend(s, INV_SLOT_MSG_ITEM, filled ? kSword : 0, 0);
        got.push_back(Query(s, kind, same ? kSword : kOther));
        script << kind << " " << state << " " << accept << " " << same << " " << fields(filled ? &slot : nullptr)
               << " " << fields(&drop) << "\n";
    }
    int status = 0;
    // The whole script goes to the oracle in one run, one line per query, so the process starts
    // once and not 1400 times.
    const std::vector<std::string> want =
        TestOracleLines("tests/Ui/SkillsItems/salvage_oracle.py", script.str(), &status);
    ASSERT_EQ(status, 0);
    // Stops here if the oracle gave too few lines, since the loop below indexes both lists
    // together.
    ASSERT_EQ(want.size(), got.size());
    std::map<i32, int> answers;
    std::istringstream lines(script.str());
    std::string line;
    for (size_t i = 0; i < got.size(); ++i) {
        // Reads the script in step with the answers, so a mismatch prints the very input that
        // caused it.
        std::getline(lines, line);
        EXPECT_EQ(std::to_string(got[i]), want[i]) << line;
        ++answers[got[i]];
    }
    // Every answer the query knows came up.
    for (i32 a : {0, 2, 3, 6, 7, 8, 11, 12, 13})
        EXPECT_GT(answers[a], 0) << a;
}

// Each case performs one drop of kOther (101) on a slot holding kSword (100). Storing and taking
// by class raise notes to the parent, while upgrades, dyes and kits leave the parent alone and
// send messages, broadcasts and sounds. Modifier 4 is Shift and adds "+split" to the stored note,
// for bags as well.
TEST_F(Listened, DropsSendWhatTheirKindAsks) {
    F().items[kSword].upgradeTarget = 46;
    const struct {
        const char* what;
        u32 kind;
        std::function<void()> setup;
        u32 modifiers;
        std::vector<std::string> notes, sent;
    } cases[] = {
        {"stored", INV_DRAG_ITEM, [] {}, 0, {"10=101"}, {}},
        {"stored with Shift", INV_DRAG_ITEM, [] {}, 4, {"10=101+split"}, {}},
        {"taken by class",
         INV_DRAG_ITEM,
         [] {
             F().items[kOther].equippable = 1;
             F().items[kOther].slotMask = 4;
         },
         0,
         {"11=101"},
         {}},
        {"a bag", INV_DRAG_BAG, [] { F().items[kOther].type = 3; }, 4, {"10=101+split"}, {}},
        {"an upgrade",
         INV_DRAG_UPGRADE,
         [] {
             // Target 5 with flag bit 20 picks sound 144766, as in the table of upgrade sounds
             // above.
             F().items[kOther].fits = 1;
             F().items[kOther].upgradeTarget = 5;
             F().items[kOther].flags = 1u << 20;
         },
         0,
         {},
         {"sound 144766", "bc 415 0 1 100 101"}},
        {"a dye on an item without class", INV_DRAG_DYE, [] { F().items[kSword].dyeable = 1; }, 0, {},
         {"109 100 1 101", "sound 91632"}},
        {"a dye on armour",
         INV_DRAG_DYE,
         [] {
             // For type 24 a broadcast replaces the dye message and its sound. Those two are sent
             // when the dye confirmation child reports its consent, as
             // ConfirmationChildrenRunTheirUses shows.
             F().items[kSword].dyeable = 1;
             F().items[kSword].type = 24;
         },
         0,
         {},
         {"bc 398 101 100"}},
        {"a kit", INV_DRAG_KIT, [] {}, 0, {}, {"111 101 100", "sound 91622"}},
        {"a salvage kit", INV_DRAG_SALVAGE, [] { F().items[kOther].kitKind = 3; }, 0, {},
         {"bc 255 100 101", "122 101 7 100", "sound 91622"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both items go back to their defaults before the setup runs, so that no case inherits a
        // property from the one before.
        F().items[kSword] = InvProps{};
        F().items[kOther] = InvProps{};
        c.setup();
        const FrHandle s = MakeSlot(kSword, INV_SLOT_STORE | INV_SLOT_BAG_PLAIN, 4);
        TakeSeen();
        TakeSent();
        // The last argument makes the query go on to the drop itself; without it the slot is
        // merely asked for its answer.
        EXPECT_NE(Query(s, c.kind, kOther, c.modifiers, true), 0);
        EXPECT_EQ(TakeSeen(), c.notes);
        EXPECT_EQ(TakeSent(), c.sent);
        FrFrameDestroy(s);
    }
    // A slot holding a bag in use answers 8 where no rule takes the drop,
    // and then does nothing with it.
    F().items[kBag].bagInUse = 2;
    const FrHandle bag = MakeSlot(kBag, 0);
    TakeSeen();
    for (u32 kind : {6u, 12u}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Query(bag, kind, kOther, 0, true), INV_ACCEPT_NO_EFFECT);
        EXPECT_TRUE(TakeSeen().empty());
        EXPECT_TRUE(TakeSent().empty());
    }
    // Nothing takes kind 15; a page goes to an empty place.
    EXPECT_EQ(Query(bag, INV_DRAG_TARGETED, kOther), 0);
    const FrHandle empty = MakeSlot(0);
    EXPECT_EQ(Query(empty, INV_DRAG_TARGETED, kOther), 0);
    TakeSeen();
    EXPECT_EQ(Query(empty, INV_DRAG_PAGE, 0, 0, true), INV_ACCEPT_TAKEN);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"6=page"});
}

// The slot picks the cursor from the drag kind and the target's answer. For kind 14 a nonzero
// answer is not enough: 8 and 12 share one cursor, 11 has its own, and 7 is refused just like 0.
TEST_F(Slot, DragCursorsFollowKindAndAnswer) {
    const FrHandle s = MakeSlot(kSword);
    Move(120, 130);
    EXPECT_EQ(Cursor(), "cursor " + FileName(134684) + " 7,14") << "the hover cursor of a place with an item";
    const std::string refused = "cursor " + FileName(89820) + " 0,0";
    const struct {
        u32 kind;
        intptr_t answer;
        std::string cursor;
    } cases[] = {
        {5, 0, refused},
        {6, 3, "cursor " + FileName(9075) + " 0,0"},
        {11, 2, "cursor " + FileName(9085) + " 0,0"},
        {13, 0, refused},
        {15, 0, refused},
        {14, 8, "cursor " + FileName(111825) + " 0,0"},
        {14, 12, "cursor " + FileName(111825) + " 0,0"},
        {14, 11, "cursor " + FileName(265534) + " 0,0"},
        {14, 0, refused},
        {14, 7, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.answer);
        FrDragMsg d{};
        d.parameter = c.kind;
        d.result = c.answer;
        // The message goes straight to the slot as the drag's source, with no drag running and no
        // payload, so the cursor can depend on nothing but the kind and the answer.
        FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0);
        EXPECT_EQ(Cursor(), c.cursor);
    }
    for (u32 kind : {7u, 8u, 9u, 10u}) {
        FrDragMsg d{};
        d.parameter = kind;
        // A death test runs its statement in a child process, so the slot's abort does not end
        // this test. The text must match part of the abort's message.
        EXPECT_DEATH(FrMsgSendTop(FrHandleToRecord(s), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0), "kind the slot never");
    }
}

// This drag starts by message instead of by a mouse move, and brings its own kind and texture. The
// place still shows its item away while it runs, and the parent gets the same 12=0 at its end.
TEST_F(Slot, TargetedUsesDragWithTheirTexture) {
    const FrHandle s = MakeSlot(kSword);
    const HGrTexture tex = FrGr().buildColorTexture(0xFF00FF00, 0);
    const InvSlotUseDrag use{INV_DRAG_KIT, tex};
    FrFrameSend(s, INV_SLOT_MSG_USE_DRAG, FrParam(&use), 0);
    EXPECT_EQ(FrGetDragSource(), s);
    Paint();
    EXPECT_EQ(BackCell(s), 2);
    // Just one use drag may run at a time. The abort happens in the child process, so the first
    // drag is still running here and the cancel below ends it.
    EXPECT_DEATH(FrFrameSend(s, INV_SLOT_MSG_USE_DRAG, FrParam(&use), 0), "second use drag");
    FrCancelDrag();
    Paint();
    EXPECT_EQ(BackCell(s), 0);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"12=0"});
    // After the cancel a new use drag must be accepted, with the same texture. The test therefore
    // closes the texture after both drags are over.
    FrFrameSend(s, INV_SLOT_MSG_USE_DRAG, FrParam(&use), 0) ;
    FrCancelDrag();
    HandleCloseSafe(tex);
}

TEST_F(Slot, TheItemLeavingItsBagCancelsItsDrag) {
    const FrHandle s = MakeSlot(kSword);
    Move(120, 130);
    Down(0, 120, 130);
    Move(130, 130, 1);
    ASSERT_EQ(FrGetDragSource(), s);
    // The second word of the broadcast is the item id. A null parameter is allowed too and must
    // leave the drag running.
    const u32 other[4] = {kInventory, kOther, 0, 0}, own[4] = {kInventory, kSword, 0, 0};
    FrMsgBroadcast(0x100000EE, FrParam(other), 0);
    FrMsgBroadcast(0x100000EE, 0, 0);
    EXPECT_EQ(FrGetDragSource(), s) << "another item, or none";
    FrMsgBroadcast(0x100000EE, FrParam(own), 0);
    EXPECT_EQ(FrGetDragSource(), 0u);
    EXPECT_EQ(FrGetDragImage(), 0u);
    Paint();
    EXPECT_EQ(BackCell(s), 0);
    // Releases the button that is still down, although the drag has already gone.
    Up(0, 130, 130);
}

// The child's id tells the slot which use was confirmed, and message 74 fetches the two items from
// the child: first the one being used, then its target. Code 11 confirms an upgrade and code 6 the
// other uses; code 7 on the kit child sends nothing.
TEST_F(Slot, ConfirmationChildrenRunTheirUses) {
    FrHandle slot = 0;
    OnMessage(4, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != 74)
            return std::nullopt;
        u32* pair = reinterpret_cast<u32*>(w);
        pair[0] = kOther;
        pair[1] = kSword;
        return 0;
    });
    slot = MakeSlot(kSword);
    // Target 2 with bit 16 leads to sound 144763 in the upgrade case.
    F().items[kOther].upgradeTarget = 2;
    F().items[kOther].flags = 1u << 16;
    const struct {
        u32 child, code;
        std::vector<std::string> sent;
    } cases[] = {
        {INV_SLOT_CONFIRM_UPGRADE, 11, {"sound 144763"}},
        {INV_SLOT_CONFIRM_SALVAGE, 6, {"122 101 7 100", "sound 91622"}},
        {INV_SLOT_CONFIRM_KIT, 6, {"111 101 100", "sound 91622"}},
        {INV_SLOT_CONFIRM_DYE, 6, {"109 100 1 101", "sound 91632"}},
        {INV_SLOT_CONFIRM_KIT, 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        const FrHandle child = Make(slot, 4, c.child);
        TakeSent();
        FrFrameNotifyParent(child, c.code, kOther, 0);
        EXPECT_EQ(TakeSent(), c.sent);
        FrFrameDestroy(child);
    }
}

TEST_F(Element, CountColourAndPicturesFollowHighlightAndQuantity) {
    TakeRecLog();
    const FrHandle first = MakeElement(3, 0);
    // Both art files are adjusted twice: brighter, then darker.
    std::vector<std::string> levels;
    // Keeps the level lines and cuts off the first field after the word "level", leaving the
    // numbers that the comparison needs.
    for (const std::string& l : TakeRecLog())
        if (l.rfind("level", 0) == 0)
            levels.push_back(l.substr(l.find(' ', 6)));
    EXPECT_EQ(levels, (std::vector<std::string>{" 0 1 0 1 1.25", " 0 1 0 1 1.25", " 0 1 0 0.3 0.8",
                                                 " 0 1 0 0.3 0.8"}));
    F().items[kOther].quantity = 250;
    F().items[kSword].quantity = 0;
    // A highlight decides first: white and set 0, whatever the quantity. Without it, a quantity
    // above zero gives the held colour and set 1, and zero gives set 2. An item with quantity 0
    // therefore looks the same as no item.
    const struct {
        u32 highlight, item;
        std::string count;
        u32 colour, set;
    } cases[] = {
        {0, 0, "0", INV_ELEMENT_NONE, 2},       {0, kSword, "0", INV_ELEMENT_NONE, 2},
        {0, kOther, "250", INV_ELEMENT_HELD, 1}, {1, kOther, "250", INV_ELEMENT_WHITE, 0},
        {1, 0, "0", INV_ELEMENT_WHITE, 0},
    };
    std::map<u32, std::string> pictures;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highlight << " " << c.item);
        const FrHandle e = MakeElement(5, c.item);
        FrFrameSend(e, INV_ELEMENT_MSG_HIGHLIGHT, c.highlight, 0);
        Settle();
        const FrHandle count = FrFrameGetChild(e, INV_ELEMENT_COUNT_CHILD);
        ASSERT_NE(count, 0u);
        EXPECT_EQ(TextOf(count), c.count);
        EXPECT_EQ(Colour(e, INV_ELEMENT_COUNT_CHILD), c.colour);
        EXPECT_EQ(InvElementSlotSet(c.highlight, c.item == kOther ? 250 : 0), c.set);
        const std::string picture = Picture(e);
        EXPECT_NE(picture, "-");
        // The first picture seen for a set becomes the reference for later cases of that set, such
        // as the two highlighted rows that differ in their item.
        if (!pictures.count(c.set))
            pictures[c.set] = picture;
        EXPECT_EQ(picture, pictures[c.set]) << "one picture list per set";
        // The picture fills the square at the right end, the count the rest.
        const frtest::RecModel* m = Models(e, INV_ELEMENT_LAYER).at(0);
        const std::vector<float>& v = m->geosets.at(0)->vertices;
        float lo = 1e9f, hi = -1e9f;
        // A vertex takes five floats with x first, so stepping by five collects the x values and
        // their spread is the picture's width.
        for (size_t i = 0; i < v.size(); i += 5)
            lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
        EXPECT_FLOAT_EQ(hi - lo, 24);
        EXPECT_EQ(RectOf(count).right, 72 - 23);
        EXPECT_EQ(RectOf(count).bottom, -3);
        EXPECT_EQ(FrFrameHasTip(e), 1u);
        FrFrameDestroy(e);
    }
    EXPECT_EQ(pictures.size(), 3u);
    FrFrameDestroy(first);
}

// An element slot follows the same mouse rules as an inventory slot but has its own note numbers,
// 6 for a click and 9 for the end of a drag. It knows no double-click and carries just items and
// bags.
TEST_F(Element, ClicksDragsAndCursors) {
    std::vector<u32> kinds;
    OnMessage(3, [&](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
        if (m->id != FR_MSG_DROP_PROGRESS)
            return std::nullopt;
        const auto* d = reinterpret_cast<const FrDragMsg*>(w);
        kinds.push_back(d->parameter);
        *reinterpret_cast<i32*>(d->result) = 3;
        return 0;
    });
    const FrHandle t = Make(m_parent, 3);
    FrFrameSetRect(t, {600, 600}, {200, 200});
    FrFrameSetMouseMask(t, FR_MOUSE_DROP, 0);
    const FrHandle e = MakeElement(2, kOther);
    Move(250, 210);
    EXPECT_EQ(Cursor(), "cursor " + FileName(134684) + " 7,14");
    Down(0, 250, 210);
    Up(0, 251, 210);
    DoubleDown(251, 210);
    Up(0, 251, 210);
    EXPECT_EQ(TakeSeen(), std::vector<std::string>{"6@251,210"}) << "a click; a double-click does nothing";
    for (const u32 item : {kOther, kBag}) {
        FrFrameSend(e, INV_ELEMENT_MSG_ITEM, item, 0);
        Down(0, 250, 210);
        Move(700, 700, 1);
        EXPECT_EQ(FrGetDragSource(), e);
        Up(0, 700, 700);
    }
    // A drag may report its progress more than once, so the first and last kinds are compared
    // instead of the whole list.
    EXPECT_EQ(kinds.back(), u32(INV_DRAG_BAG));
    EXPECT_EQ(kinds.front(), u32(INV_DRAG_ITEM));
    EXPECT_EQ(TakeSeen(), (std::vector<std::string>{"9=0", "9=0"}));
    FrDragMsg d{};
    d.parameter = INV_DRAG_ITEM;
    FrMsgSendTop(FrHandleToRecord(e), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0);
    EXPECT_EQ(Cursor(), "cursor " + FileName(89820) + " 0,0");
    d.result = 3;
    FrMsgSendTop(FrHandleToRecord(e), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0);
    EXPECT_EQ(Cursor(), "cursor " + FileName(9075) + " 0,0");
    // An upgrade is a kind that inventory slots accept as a drag of their own, but an element slot
    // aborts on it.
    d.parameter = INV_DRAG_UPGRADE;
    EXPECT_DEATH(FrMsgSendTop(FrHandleToRecord(e), FR_MSG_DRAG_PROGRESS, FrParam(&d), 0), "kind the slot never");
    FrFrameSend(e, INV_ELEMENT_MSG_ITEM, 0, 0);
    Down(0, 250, 210);
    Move(700, 700, 1);
    EXPECT_EQ(FrGetDragSource(), 0u) << "nothing to drag";
    Up(0, 700, 700);
}

}  // namespace
}  // namespace InvSlotTest
