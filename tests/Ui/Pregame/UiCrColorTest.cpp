// The armour colour page of the creation window with the item client, the
// game server and the inventory windows' controls as recorders: the
// highlighted picker and forms per profession, helms without a dye, colour
// choices into the context and the show-head option.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiCrColor.h"
#include "Ui/Pregame/UiCrDoll.h"
#include "tests/Ui/Pregame/UiCardKit.h"

namespace UiCrColorTest {
namespace {

using Lines = std::vector<std::string>;

// Everything the recorders see in one test. The operation tables hold plain functions that capture
// nothing, so they reach this record through the global pointer below. The fixture owns it, so
// each test starts with empty maps and an empty log.
struct World {
    Lines log;
    std::map<u32, u32> equipped;  // equipment slot -> item
    std::map<u32, u32> types;     // item -> type byte
    std::map<u32, std::u16string> forms;  // "picker id" or 99 for the group -> last form
    std::map<u32, u32> icons;     // picker -> item shown
    std::map<u32, u32> selected;  // picker -> colour index
    u32 now = 10000;
};
// Set in SetUp before the recorders are installed and cleared in TearDown after they are removed.
// W() dereferences it without a check, so no recorder may run outside that span.
World* g_colour = nullptr;
World& W() {
    return *g_colour;
}
void Add(const std::string& line) {
    W().log.push_back(line);
}

u32 ColourPlainProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(msg, wparam, lparam);
}

// The parent's id serves as the map key because each picker's id is its slot number, the same
// number Picker(slot) looks it up by.
u32 PickerOf(FrHandle control) {
    return FrFrameGetId(FrFrameGetParent(control));
}

// Stands in for the icon control and files the item under the picker that holds it. An item of 0
// is recorded too, which is how a test sees an icon being emptied.
u32 IconRecorderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == CR_ICON_MSG_ITEM && msg->frame) {
        W().icons[PickerOf(msg->frame)] = reinterpret_cast<const CrItemImageRecord*>(wparam)->item;
        return 0;
    }
    return ColourPlainProc(msg, wparam, lparam);
}

// Stands in for the colour list and keeps only the selected index. It has no swatches of its own,
// so tests make a choice through Choose instead of a click.
u32 ListRecorderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == GM_COLOR_PICK_MSG_COLOURS && msg->frame) {
        W().selected[PickerOf(msg->frame)] = u32(reinterpret_cast<const GmColorPickColours*>(wparam)->selected);
        return 0;
    }
    return ColourPlainProc(msg, wparam, lparam);
}

// The group and the pickers share the forms map, so the group needs a key that no picker id takes.
constexpr u32 kGroupForm = 99;

// The entries are positional and must follow the field order of UiCrColorOps. An item without a
// recorded type reads as type 0.
const UiCrColorOps kColourOps = {
    [](u32 file) { Add("sound " + std::to_string(file)); },
    [](u32 item) {
        const auto it = W().types.find(item);
        return it == W().types.end() ? 0u : it->second;
    },
    IconRecorderProc,
    ListRecorderProc,
    [](FrHandle frame, const char16_t* name) -> u32 {
        // The group is told apart by its procedure, not its id, because its id as a page of the
        // window could equal a picker's slot.
        const u32 key = FrFrameHasProc(frame, CrItemColorGroupProc) ? kGroupForm : FrFrameGetId(frame);
        W().forms[key] = name;
        return 1;
    },
};

// The default doll operations with the outside effects silenced. Every item counts as held, and
// the file list is left as it was passed in.
const UiCrDollOps kQuietDoll = [] {
    UiCrDollOps o = *UiCrDollDefaultOps();
    o.allowImmediateOps = [](u32) {};
    o.itemHeld = [](u32) { return 1u; };
    o.itemFiles = [](u32, TArray<u32>*) {};
    o.compositeUpdate = [] {};
    o.advanceClock = [](float) {};
    o.log = [](u32, const char*) {};
    return o;
}();

// The default context operations with a clock the test moves, a random source that always gives 0,
// and dye requests written to the log as "dye <equipment slot> <colour>".
UiCrContextOps ColourContextOps() {
    UiCrContextOps o = *UiCrContextDefaultOps();
    o.now = [] { return W().now; };
    o.random = [] { return 0u; };
    o.sendProfession = [](u32, u32) {};
    o.sendDye = [](u32 equip, u32 colour) { Add("dye " + std::to_string(equip) + " " + std::to_string(colour)); };
    o.music = [](u32, u32) {};
    o.setGender = [](u32) {};
    o.setFlag = [](u32, u32) {};
    // The reverse of equippedItem: searches the map by item. With equipped[4] = 700, item 700
    // gives 4; an item nobody wears gives 9, a slot these tests never fill.
    o.itemEquipSlot = [](u32 item) {
        for (const auto& [e, held] : W().equipped)
            if (held == item)
                return e;
        return 9u;
    };
    o.equippedItem = [](u32 e) {
        const auto it = W().equipped.find(e);
        return it == W().equipped.end() ? 0u : it->second;
    };
    o.log = [](u32, const char*) {};
    return o;
}

// The scene's creation model: the items it is asked to show.
u32 ColourSceneProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Logged as "69 <item> <equipment slot>", so "69 700 4" puts item 700 on slot 4 and "69 0 4"
    // clears that slot.
    if (msg->id == CR_SCENE_ITEM) {
        Add("69 " + std::to_string(wparam) + " " + std::to_string(lparam));
        return 0;
    }
    return ColourPlainProc(msg, wparam, lparam);
}

class CrColour : public cardtest::CardKit {
protected:
    void SetUp() override {
        CardKit::SetUp();
        g_colour = &world;
        // Kept in a member because the context is handed its address; a local table would be gone
        // while the window still uses it.
        contextOps = ColourContextOps();
        UiCrContextSetOps(&contextOps);
        UiCrColorSetOps(&kColourOps);
        UiCrDollSetOps(&kQuietDoll);
    }
    void TearDown() override {
        // The frames go first, while the recorders and the world are still in place, since
        // destroying them can still send messages to their procedures.
        if (parent)
            FrFrameDestroy(parent);
        UiCrDollSetOps(nullptr);
        UiCrColorSetOps(nullptr);
        UiCrContextSetOps(nullptr);
        g_colour = nullptr;
        CardKit::TearDown();
    }
    // The window with the given profession, then in the Body state.
    void Make(u32 profession) {
        // Overwrites parent and window, so a test that calls this twice must destroy the earlier
        // parent itself.
        parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ColourPlainProc, 0, nullptr);
        const FrHandle scene = FrFrameCreate(parent, 0, 2, ColourSceneProc, 0, nullptr);
        const CharCreateParams params{0, scene};
        window = FrFrameCreate(parent, 0x80, 3, CharCreateProc, reinterpret_cast<FrParam>(&params), nullptr);
        // The chapter page's first chapter asks for a profession: the game
        // server answers it (colour requests wait for that answer).
        CrContextSetProfession(Context(), profession);
        CrContextSetState(Context(), CR_STATE_BODY);
    }
    CCrContext* Context() { return CharCreateGetContext(window); }
    FrHandle Group() { return FrFrameGetChild(window, CR_PAGE_ITEM_COLOUR); }
    FrHandle Picker(u32 slot) { return FrFrameGetChild(Group(), slot); }
    FrHandle List(u32 slot) { return FrFrameGetChild(Picker(slot), CR_COLOR_CHILD_LIST); }
    // Sends the picker the notification its list would send, so it works with the recorder list as
    // well.
    void Choose(u32 slot, u32 index) { FrFrameNotifyParent(List(slot), CR_LIST_NOTE_CHOSEN, index, 0); }
    // Removes and returns the lines that start with the prefix and keeps the rest in order, so
    // dyes, sounds and scene items can be checked separately. An empty prefix matches every line
    // and so clears the log.
    Lines Take(const std::string& prefix) {
        Lines out, rest;
        for (const std::string& l : world.log)
            (l.rfind(prefix, 0) == 0 ? out : rest).push_back(l);
        world.log = rest;
        return out;
    }
    World world;
    UiCrContextOps contextOps{};
    FrHandle parent = 0, window = 0;
};

TEST_F(CrColour, ProfessionSetsTheHighlightedPickerAndTheForms) {
    const struct {
        u32 profession, lit;
        const char16_t* group;
        const char16_t* head;
    } cases[] = {
        {1, 0, u"CharCreate-ItemColorGroup", u"CharCreate-ItemColorPickHead"},
        {6, 1, u"CharCreate-ItemColorGroupNoHelmColor", u"CharCreate-ItemColorNoHelmColor"},
        {9, 0, u"CharCreate-ItemColorGroupNoHelmColor", u"CharCreate-ItemColorNoHelmColor"},
    };
    for (const auto& c : cases) {
        // Made for the profession, then changed to it from another.
        for (const bool changed : {false, true}) {
            // Without this, a form left over from the previous round could satisfy the checks of
            // this one.
            world.forms.clear();
            if (parent)
                FrFrameDestroy(parent);
            // The starting profession is chosen so that the change always switches the group form:
            // 1 is reached from 6, while 6 and 9 are reached from 1.
            Make(changed ? (c.profession == 1 ? 6 : 1) : c.profession);
            if (changed)
                CrContextSetProfession(Context(), c.profession);
            ASSERT_NE(Group(), 0u);
            for (u32 slot = 0; slot < CR_COLOR_PICKERS; ++slot)
                EXPECT_FLOAT_EQ(FrFrameGetAlpha(Picker(slot)), slot == c.lit ? 1.0f : CR_COLOR_DIM)
                    << "profession " << c.profession << " changed " << changed << " slot " << slot;
            EXPECT_EQ(world.forms[kGroupForm], c.group) << c.profession;
            if (changed) {
                EXPECT_EQ(world.forms[0], c.head) << c.profession;
            }
            EXPECT_EQ(world.forms[3], u"CharCreate-ItemColorPick");
        }
    }
    // The window left from the last round has profession 9, so the check is there even when the
    // head takes no colour.
    EXPECT_NE(FrFrameGetChild(Picker(0), CR_COLOR_CHILD_SHOW_HEAD), 0u);
    EXPECT_EQ(FrFrameGetChild(Picker(1), CR_COLOR_CHILD_SHOW_HEAD), 0u) << "only the head has the check";
}

// Equipment slot 4 feeds picker 0 and slot 2 feeds picker 1. Type 6 hides the list only on the
// head. The last case hides it again after type 2 had shown it, which leaves the failed connection
// below something to restore.
TEST_F(CrColour, HelmsOfType6Or9TakeNoDyeWhateverTheProfession) {
    Make(1);
    const struct {
        u32 equipSlot, slot, type;
        bool listEnabled;
    } cases[] = {
        {4, 0, 6, false}, {4, 0, 9, false}, {4, 0, 2, true}, {2, 1, 6, true}, {4, 0, 6, false},
    };
    u32 item = 500;
    for (const auto& c : cases) {
        ++item;
        world.equipped[c.equipSlot] = item;
        world.types[item] = c.type;
        // The message carries only the address of the slot number; the item and its type are then
        // looked up through the recorders, so both maps must be filled first.
        FrMsgBroadcast(CR_EVENT_SLOT_ITEM, reinterpret_cast<FrParam>(&c.slot), 0);
        EXPECT_EQ(world.icons[c.slot], item);
        EXPECT_EQ(FrFrameIsShown(List(c.slot)) != 0, c.listEnabled) << "type " << c.type << " slot " << c.slot;
        if (c.slot == 0) {
            EXPECT_EQ(world.forms[0], c.listEnabled ? u"CharCreate-ItemColorPickHead" : u"CharCreate-ItemColorNoHelmColor");
        }
    }
    // A failed map connection takes the item away and gives the list back.
    FrMsgBroadcast(CR_EVENT_MAP_FAILED, 0, 0);
    EXPECT_EQ(world.icons[0], 0u);
    EXPECT_TRUE(FrFrameIsShown(List(0)));
}

TEST_F(CrColour, ColourCodesSelectTheirIndexAndOthersNothing) {
    Make(1);
    for (u32 index = 0; index < CR_DYES; ++index) {
        FrFrameSend(Picker(2), CR_COLOR_MSG_SELECT, CrDyeColour(index), 0);
        EXPECT_EQ(world.selected[2], index);
    }
    // With the entry gone, a count of 0 afterwards proves that no selection was sent, not merely
    // that the old one was repeated.
    world.selected.erase(2);
    for (u32 code : {0u, 1u, 10u, 0xFFFFFFFFu})
        FrFrameSend(Picker(2), CR_COLOR_MSG_SELECT, code, 0);
    EXPECT_EQ(world.selected.count(2), 0u);
}

TEST_F(CrColour, PickingAHelmColourDyesItOnceAndShowsTheHelm) {
    // Worn before the window is made, so the helm is already there when the colour is picked.
    world.equipped[4] = 700;
    Make(1);
    Take("");
    const FrHandle showHead = FrFrameGetChild(Picker(0), CR_COLOR_CHILD_SHOW_HEAD);
    ASSERT_NE(showHead, 0u);
    EXPECT_FALSE(CtlBtnIsChecked(showHead));
    // Picks an index whose colour differs from the present one, because choosing the same colour
    // sends no dye: index 3, or 4 if the slot already has colour 3.
    const u32 index = CrContextGetSlotColour(Context(), 0) == CrDyeColour(3) ? 4 : 3;
    Choose(0, index);
    EXPECT_EQ(CrContextGetSlotColour(Context(), 0), CrDyeColour(index));
    EXPECT_EQ(Take("dye"), Lines{"dye 4 " + std::to_string(CrDyeColour(index))});
    EXPECT_TRUE(CtlBtnIsChecked(showHead));
    EXPECT_TRUE(CrContextTestOption(Context(), CR_OPTION_SHOW_HEAD));
    EXPECT_EQ(Take("sound"), Lines(2, "sound 175330")) << "one for each notification in the Body state";
    // The game server answers with the dyed helm: now on the preview.
    CrContextItemAdded(Context(), 700);
    // Scene lines have not been taken since the log was cleared, so this exact match also shows
    // that picking the colour alone put nothing on the preview.
    EXPECT_EQ(Take("69"), Lines{"69 700 4"});

    Choose(0, index);
    // Moves the clock on and pumps the queue, so that a dye merely held back would show up in the
    // check.
    world.now += 1000;
    CrContextPumpRequests(Context());
    EXPECT_EQ(Take("dye"), Lines{}) << "the colour it has already sends nothing";
    // Drops the sounds of the repeated choice, so the count after the click covers the click
    // alone.
    Take("sound");

    FrFrameSend(showHead, CTL_BTN_MSG_CLICK, 0, 0);
    EXPECT_FALSE(CtlBtnIsChecked(showHead));
    EXPECT_FALSE(CrContextTestOption(Context(), CR_OPTION_SHOW_HEAD));
    EXPECT_EQ(Take("69"), Lines{"69 0 4"});
    EXPECT_EQ(Take("sound"), Lines(2, "sound 175330")) << "the check's own and the group's";
}

TEST_F(CrColour, PointerOverBrightensItsPickerAndDimsTheOthers) {
    Make(1);
    // The pointer is over the list, a child of picker 3, and the picker must still light up.
    const FrHoverChange change{List(3), 0};
    FrMsgBroadcastInternal(FR_MSG_HOVER_CHANGED, reinterpret_cast<FrParam>(&change), 0);
    // One tick of the whole fade time brings the alphas to their final values.
    FrContentTick(CR_COLOR_FADE);
    for (u32 slot = 0; slot < CR_COLOR_PICKERS; ++slot)
        EXPECT_FLOAT_EQ(FrFrameGetAlpha(Picker(slot)), slot == 3 ? 1.0f : CR_COLOR_DIM) << slot;
}

// The real colour picker: a swatch picked by the picker's click message
// dyes the slot; showing the slot's colour checks its swatch and tells
// nobody.
TEST_F(CrColour, PickerChoosesTheClickedSwatch) {
    const UiCrColorOps real = [] {
        UiCrColorOps o = kColourOps;
        o.colourListProc = GmCtlColorPickProc;
        return o;
    }();
    // Installed before Make so that the window builds its pickers with the real list procedure.
    UiCrColorSetOps(&real);
    Make(1);
    const FrHandle list = List(1);
    FrFrameSetRect(list, FrPoint{0, 0}, FrSize{160, 20});
    Layout();
    const u32 before = CrContextGetSlotColour(Context(), 1);
    // As in the helm test, the index must differ from the current colour, or the click would
    // change nothing: 5, or 6 if 5 is already set.
    const u32 index = before == CrDyeColour(5) ? 6 : 5;
    FrFrameSend(list, GM_COLOR_PICK_MSG_CLICK, index, 0);
    EXPECT_EQ(CrContextGetSlotColour(Context(), 1), CrDyeColour(index));
    EXPECT_EQ(i32(FrFrameSend(list, GM_COLOR_PICK_MSG_GET, 0, 0)), i32(index));
    EXPECT_TRUE(CtlBtnIsChecked(FrFrameGetChild(list, index)));
    // The table is local to this test, while the window lives until TearDown, so the lasting table
    // goes back in before the local one disappears.
    UiCrColorSetOps(&kColourOps);
}

}  // namespace
}  // namespace UiCrColorTest
