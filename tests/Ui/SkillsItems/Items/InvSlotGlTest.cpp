// A row of inventory slots (empty places showing their kinds' pictures, an
// item with quantity digits, a dimmed one, a highlighted one, one whose item
// is away, a kind drawn under its item), the three looks of an element slot
// and the inventory window with bag 1 open, drawn on the OpenGL device
// (headless) at 1280 x 1024 from the demo art, against the stored pictures
// in golden/. Skipped where no EGL context can be made. TL_UPDATE_GOLDEN=1
// writes the pictures anew.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Frame/FrRecord.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvEquipment.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "Ui/SkillsItems/Items/InvVisibility.h"
#include "Ui/SkillsItems/Items/InvWindow.h"
#include "tests/Ui/Game/GameGlKit.h"
#include "tests/Ui/SkillsItems/Items/ItemsStrings.h"

namespace InvSlotGlTest {
namespace {

using namespace uigltest;

constexpr u32 kSword = 1, kSalve = 2, kOre = 3, kMarked = 4;
constexpr u32 kBagFirst = 10;  // the carried bags' own items, 10 to 14
constexpr u32 kOpenBag = 1, kPlaces = 20;

u32 Quantity(u32 item) { return item == kSalve ? 25u : item == kOre ? 120u : 1u; }
// Bag 1's places: an item, a stack, a large stack and a marked item.
u32 PlaceItem(u32 place) {
    switch (place) {
    case 0: return kSword;
    case 3: return kSalve;
    case 7: return kOre;
    case 12: return kMarked;
    default: return 0;
    }
}

const GmItemArtOps& ArtOps() {
    static const GmItemArtOps ops = [] {
        GmItemArtOps o = GmItemArtDefaults();
        o.itemTexts = [](u32, u32, u32, u32, const TextWord** title, const TextWord** description) {
            *title = TextEncodeId(900);
            *description = nullptr;
        };
        o.itemQuantity = Quantity;
        o.itemOwnerInventory = [](u32) { return 0u; };
        o.iconPicture = [](u32, u32 item, u32) {
            return FrGr().buildColorTexture(item == kSword || item == kMarked ? 0xFF4A78B0
                                            : item >= kBagFirst             ? 0xFF7A6A3A
                                                                            : 0xFFB04A5A,
                                            0);
        };
        o.iconFile = [](u32, u32 item, u32* file, u32* flags) {
            *file = 5000 + item;
            *flags = 0;
        };
        o.fileHeld = [](u32) { return 1u; };
        return o;
    }();
    return ops;
}

const InvSlotOps& SlotOps() {
    static const InvSlotOps ops = [] {
        InvSlotOps o = InvSlotDefaults();
        o.itemExists = [](u32 item) { return item >= kSword && item < kBagFirst + 5 ? 1u : 0u; };
        o.itemType = [](u32) { return 20u; };
        o.playerSex = [] { return 0u; };
        o.itemQuantity = Quantity;
        return o;
    }();
    return ops;
}

// The pane shows the own character (agent 1, inventory 7) in a guild with
// a cape: a sword in the main hand, a marked item on the chest and gloves
// it cannot use.
u32 Equipped(u32, u32 slot, u32* usable) {
    *usable = slot != 6;
    return slot == 0 ? kSword : slot == 2 ? kMarked : slot == 6 ? kSalve : 0u;
}

const InvEquipmentOps& PaneOps() {
    static const InvEquipmentOps ops = [] {
        InvEquipmentOps o = InvEquipmentDefaults();
        o.ownAgent = [] { return 1u; };
        o.itemRecord = [](u32 agent) { return agent == 1 ? 7u : 0u; };
        o.equippedItem = Equipped;
        o.isHero = [](u32) { return 0u; };
        o.guildStatus = [] { return 20u; };
        return o;
    }();
    return ops;
}

const GmAgentDollOps& DollOps() {
    static const GmAgentDollOps ops = [] {
        GmAgentDollOps o = GmAgentDollDefaults();
        o.ownAgent = [] { return 1u; };
        o.itemRecord = PaneOps().itemRecord;
        o.equippedItem = Equipped;
        return o;
    }();
    return ops;
}

class InvSlotGl : public GameGlKit {
protected:
    void AfterDevice() override {
        GmItemArtInstall(&ArtOps());
        InvSlotInstall(&SlotOps());
        InvEquipmentInstall(&PaneOps());
        GmAgentDollInstall(&DollOps());
    }
    void BeforeDeviceClose() override {
        GmItemArtInstall(nullptr);
        InvSlotInstall(nullptr);
        InvBagInstall(nullptr);
        InvWindowInstall(nullptr);
        InvVisibilityInstall(nullptr);
        InvEquipmentInstall(nullptr);
        GmAgentDollInstall(nullptr);
    }
    void RegisterStrings() override { itemskit::RegisterItemsStrings(m_archive, 0); }
};

TEST_F(InvSlotGl, SlotsAndElementSlotsMatchTheStoredPicture) {
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const struct {
        u32 kind, item, state, unavailable;
    } slots[] = {
        {0, 0, 0, 0},
        {2, 0, 0, 0},
        {7, 0, 0, 0},
        {INV_SLOT_KIND_PLAIN, 0, 0, 0},
        {INV_SLOT_KIND_PLAIN, kSalve, INV_SLOT_QUANTITY, 0},
        {INV_SLOT_KIND_PLAIN, kSword, INV_SLOT_DIMMED, 0},
        {INV_SLOT_KIND_PLAIN, kSword, INV_SLOT_HIGHLIGHT, 0},
        {INV_SLOT_KIND_PLAIN, kSword, 0, 1},
        {13, kSword, 0, 0},
    };
    // 57.6 units tall draws the art at one texel a pixel.
    constexpr float kWide = 46.8f, kTall = 57.6f;
    float x = 100;
    for (const auto& s : slots) {
        const FrHandle slot = FrFrameCreate(view, 0, 0, InvSlotProc, 0, nullptr);
        ASSERT_TRUE(FrFrameIsValid(slot));
        FrFrameSetRect(slot, {x, 560}, {kWide, kTall});
        FrFrameSend(slot, INV_SLOT_MSG_KIND, s.kind, 0);
        FrFrameSend(slot, INV_SLOT_MSG_STATE, s.state, 0);
        FrFrameSend(slot, INV_SLOT_MSG_ITEM, s.item, 0);
        FrFrameSend(slot, INV_SLOT_MSG_UNAVAILABLE, s.unavailable, 0);
        x += 100;
    }
    const struct {
        u32 material, item, highlight;
    } elements[] = {{4, 0, 0}, {9, kOre, 0}, {17, kOre, 1}};
    x = 300;
    for (const auto& e : elements) {
        const FrHandle slot = FrFrameCreate(view, 0, 0, InvElementSlotProc, FrParam(e.material), nullptr);
        ASSERT_TRUE(FrFrameIsValid(slot));
        FrFrameSetRect(slot, {x, 400}, {64.8f, 14.4f});
        FrFrameSend(slot, INV_ELEMENT_MSG_ITEM, e.item, 0);
        FrFrameSend(slot, INV_ELEMENT_MSG_HIGHLIGHT, e.highlight, 0);
        x += 120;
    }
    for (int i = 0; i < 20; ++i) {
        Frame(0.05f);
        PumpText();
    }
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 15000u) << "the slots are missing";
    CompareGolden(shot, "inventory_slots", "tests/Ui/SkillsItems/golden");
}

const InvBagOps& BagOps() {
    static const InvBagOps ops = [] {
        InvBagOps o = InvBagDefaults();
        o.bagItems = [](u32 bag, TArray<u32>* ids) {
            ids->SetCount(0);
            if (bag > 4)
                return 0u;
            for (u32 p = 0; p < kPlaces; ++p)
                ids->Push(bag == kOpenBag ? PlaceItem(p) : 0u);
            return kPlaces;
        };
        o.bagItemId = [](u32 bag) { return bag < 4 ? kBagFirst + bag : 0u; };  // place 4 holds no bag
        o.itemExists = SlotOps().itemExists;
        o.itemType = [](u32 item) { return item >= kBagFirst ? 3u : 20u; };
        o.itemFlags = [](u32) { return 0u; };
        o.itemProtected = [](u32) { return 0u; };
        o.itemMark = [](u32 item) { return item == kMarked ? 1u : 0u; };
        o.itemQuantity = Quantity;
        o.itemEquippable = [](u32) { return 0u; };
        o.offered = [](u32) { return 0u; };
        o.itemName = [](u32) { return TextEncodeId(900); };
        o.playerAgent = [] { return 1u; };
        o.bagValues = [](u32 item, u32* inUse, u32* classValue) {
            *inUse = item >= kBagFirst ? item - kBagFirst : 16u;
            *classValue = 0;
        };
        o.itemEquipSlot = [](u32) { return 9u; };
        return o;
    }();
    return ops;
}

TEST_F(InvSlotGl, TheInventoryWithBagOneOpenMatchesTheStoredPicture) {
    static const InvWindowOps window = {
        [](u32 index) { return index == INV_WINDOW_PREF_BAG ? kOpenBag + 1 : 0u; },
        [](u32, u32) {},
        [] { return 1u; },
        [](u32) -> const TextWord* { return nullptr; },
    };
    static const InvVisibilityOps visibility = {[] { return 0x1u; }, [](u32, u32) {}};
    InvBagInstall(&BagOps());
    InvWindowInstall(&window);
    InvVisibilityInstall(&visibility);
    LoadDemoForms();  // the bag bar's places
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle inventory = FrFrameCreate(view, 0, 5, InvWindowProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(inventory));
    FrFrameSetRect(inventory, {500, 40}, {220, 900});
    EXPECT_EQ(InvWindowOpenBag(inventory), kOpenBag);
    for (int i = 0; i < 20; ++i) {
        Frame(0.05f);
        PumpText();
    }
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 15000u) << "the window is missing";
    CompareGolden(shot, "inventory", "tests/Ui/SkillsItems/golden");
}

// The equipment pane alone at its designed size: the own character's background,
// its places (a sword, a marked chest piece, dimmed gloves, the empty
// places' pictures), the guild cape place, the visibility controls, gold
// and the buttons; the doll draws no model (the demo holds no composites).
TEST_F(InvSlotGl, TheEquipmentPaneMatchesTheStoredPicture) {
    static const InvVisibilityOps visibility = {[] { return 0x1u; }, [](u32, u32) {}};
    InvVisibilityInstall(&visibility);
    LoadDemoForms();
    const FrHandle view = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, ParentProc, 0, nullptr);
    const FrHandle pane = FrFrameCreate(view, 0, 5, InvEquipmentProc, 0, nullptr);
    ASSERT_TRUE(FrFrameIsValid(pane));
    FrFrameSetRect(pane, {400, 100}, {INV_EQUIP_WIDTH, INV_EQUIP_HEIGHT});
    FrFrameSend(pane, INV_EQUIP_MSG_AGENT, 1, 0);
    for (int i = 0; i < 20; ++i) {
        Frame(0.05f);
        PumpText();
    }
    const std::vector<u32> shot = Picture();
    FrFrameDestroy(view);
    FrHandleReleaseDeferred();
    EXPECT_GT(CountOtherThan(shot, 0), 15000u) << "the pane is missing";
    CompareGolden(shot, "equipment", "tests/Ui/SkillsItems/golden");
}

}  // namespace
}  // namespace InvSlotGlTest
