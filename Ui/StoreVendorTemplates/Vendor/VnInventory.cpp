// The vendor inventory pane and its bag buttons.
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"

namespace {

// Shows the character's equipped items and the contents of bags 0-4 as six groups in one scrolling
// list, with at most one item selected across them. A row of bag buttons reports each toggle to
// the pane, which shows or hides the matching group and moves the selection if it lost its place.
// Item events add, replace, remove or re-filter entries, and each such step ends in a header or
// selection update. The pane must learn which groups are shown before it is filled. Handlers can
// destroy a frame, so the code tests it again after sends and notifications before going on.
constexpr TextId kVnEquipmentText = 1042, kVnNothingEnabledText = 1041, kVnGoldLabelText = 1043;
constexpr u32 kVnGoldColour = 0xFFFFEAB8u;
constexpr u32 kVnEquipSlots = 9;
// Add leaves out items of this type, so they get no entry in any group.
constexpr u32 kVnNoItemType = 6;
constexpr float kVnBagButtonSize = 32.0f;
// Marks "no slot": the value of m_slot while nothing is selected, and the answer of SlotOfList for
// an id that is no item list.
constexpr u32 kVnNone = ~0u;
constexpr u32 kVnBagSheet = 116978, kVnBagHover = 134700;

// Without a current inventory the pane shows nothing rather than asking.
const VnInventoryOps kVnRealOps = {
    [] { return ItCliHasInventory() ? ItCliGetInventoryId() : 0u; },
    [](u32 bag) { return ItCliHasInventory() && bag <= 4 ? ItCliGetBagItemId(bag) : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        // When the test fails, ids stays as the caller passed it; Fill passes an empty array, so
        // its loop does nothing.
        if (ItCliHasInventory() && bag <= 4)
            ItCliGetBagItems(bag, ids);
    },
    [](u32 equipSlot) {
        u32 active = 0;  // the item client always writes it
        return ItCliHasInventory() ? ItCliGetEquippedItem(ItCliGetInventoryId(), equipSlot, &active) : 0u;
    },
    [](u32 item) {
        const ItCliItemData* d = ItCliItemExists(item) ? ItCliGetItem(item) : nullptr;
        // Add turns away an item whose type comes back as 0xFFFFFFFF, so an item the client does
        // not know gets no entry.
        return d ? u32(d->itemType) : 0xFFFFFFFFu;
    },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemName(item, 2, 0) : nullptr; },
    [](u32 index) { return PrGetFlag(index); },
    [](u32 index, u32 value) { PrSetFlag(index, value); },
};
// Every read of items and flags in the pane and the bag row goes through this pointer, so
// VnInventorySetOps switches both at once.
const VnInventoryOps* g_vnInventoryOps = &kVnRealOps;
const VnInventoryOps& VnInvOps() { return *g_vnInventoryOps; }

bool VnIsBag(u32 slot) { return slot <= 4; }
bool VnIsSlot(u32 slot) { return VnIsBag(slot) || slot == VN_SLOT_EQUIPMENT; }
// Gives the position of a slot in VN_SLOT_ORDER: 16 gives 0, bag 0 gives 1, bag 4 gives 5. m_shown
// is indexed by it, so callers must pass a valid slot; kVnNone would wrap round to 0 and look like
// the equipment.
u32 VnSlotIndex(u32 slot) { return slot == VN_SLOT_EQUIPMENT ? 0 : slot + 1; }
// Reads word i of an event record made of u32 words. A null record reads as zeros, and an item of
// 0 is then turned away by Add and Remove.
u32 VnWord(FrParam record, u32 i) { return record ? reinterpret_cast<const u32*>(record)[i] : 0; }

// The bag's name, or the equipment's text; null for a bag without container.
const TextWord* VnSlotName(u32 slot) {
    if (slot == VN_SLOT_EQUIPMENT)
        return TextEncodeId(kVnEquipmentText);
    // A bag slot is named after the container item worn in it, so the name changes with the bag.
    const u32 container = VnInvOps().bagItem(slot);
    return container ? VnInvOps().name(container) : nullptr;
}

// The bag buttons' art, shared by every row while one exists.
struct VnBagArt {
    HFrameImageList sheet = nullptr, hover = nullptr;
    // Number of attached buttons that use the art; the two handles are loaded at 0 to 1 and closed
    // at 1 to 0.
    u32 refs = 0;
};
VnBagArt s_vnBagArt;

// Loads an image list cut into 32 by 32 cells. The bag sheet asks for 20 cells because
// VnBagSelectCell gives 0 to 19: four states for each of five kinds.
HFrameImageList VnBagArtLoad(u32 file, u32 sheetWidth, u32 sheetHeight, u32 count) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return FrImageListCreateFromFile(3, 1, 0, 32, 32, sheetWidth, sheetHeight, name, count);
}
void VnBagArtAcquire() {
    // The old count is tested, so only the first button loads the files and later ones just add a
    // reference.
    if (s_vnBagArt.refs++)
        return;
    s_vnBagArt.sheet = VnBagArtLoad(kVnBagSheet, 256, 128, 20);
    s_vnBagArt.hover = VnBagArtLoad(kVnBagHover, 32, 32, 1);
}
void VnBagArtRelease() {
    // The zero test comes first so that the unsigned count cannot wrap; after that only the last
    // release goes on to close the handles.
    if (!s_vnBagArt.refs || --s_vnBagArt.refs)
        return;
    HandleCloseSafe(s_vnBagArt.sheet);
    HandleCloseSafe(s_vnBagArt.hover);
    // Clears the closed handles, so the next acquire starts from an empty record.
    s_vnBagArt = VnBagArt{};
}

// The row of bag buttons. Each button's child id is its slot number, so a slot from an event or a
// message leads straight to its button, and a notification's sender id is the slot. The row stores
// the player's choice for bags and tells the parent pane, which owns the groups.
class VnBagSelect : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        FrFrameSubscribe(f, ITCLI_EVENT_BAG_ATTACHED);
        FrFrameSubscribe(f, ITCLI_EVENT_BAG_DETACHED);
        for (u32 i = 0; i < VN_SLOT_COUNT; ++i) {
            const u32 slot = VN_SLOT_ORDER[i];
            const FrHandle b = FrFrameCreate(f, 0, slot, VnBagButtonProc, 0, nullptr);
            // The row may be gone once a child has been created, so it is tested before the new
            // button is used.
            if (!FrFrameIsValid(f))
                return;
            if (!b)
                continue;
            // A button starts with slot 0 and takes its art from the slot, so it has to be told
            // which one it stands for.
            FrFrameSend(b, VN_BAG_BUTTON_SET_SLOT, slot, 0);
            // Buttons stand side by side in pane order: the equipment at x = 0, bag 0 at 32, bag 4
            // at 160.
            FrFrameSetRect(b, {float(i) * kVnBagButtonSize, 0.0f}, {kVnBagButtonSize, kVnBagButtonSize});
            const bool equipment = slot == VN_SLOT_EQUIPMENT;
            const bool shown = equipment || VnInvOps().bagItem(slot) != 0;
            // The equipment has no preference flag, so its first state comes from the row's style;
            // bags use the remembered flag.
            const bool checked = equipment ? FrFrameTestStyle(f, VN_BAGS_EQUIPMENT_CHECKED) != 0
                                           : VnInvOps().getFlag(VnBagSelectFlag(slot)) != 0;
            FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, checked ? 1 : 0, 0);
            // A bag slot without a container still gets a button, only hidden, so OnAttached can
            // show it later without creating one.
            FrFrameShow(b, shown ? 1 : 0);
            SetTip(b, slot);
        }
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || !VnIsSlot(n->senderId))
            return;
        const u32 slot = n->senderId;
        if (n->code == CTL_BTN_CHECKED || n->code == CTL_BTN_UNCHECKED) {
            const bool on = n->code == CTL_BTN_CHECKED;
            // VnBagSelectFlag gives 0 for the equipment, so without this test a click on that
            // button would write flag 0.
            if (slot != VN_SLOT_EQUIPMENT)
                VnInvOps().setFlag(VnBagSelectFlag(slot), on ? 1 : 0);
            // The pane receives this in its own OnChildNotify and calls ShowGroup for the slot.
            FrFrameNotifyParent(Frame(), on ? VN_BAGS_SHOWN : VN_BAGS_HIDDEN, slot, 0);
        }
    }

    // The item client raises these for any inventory and for bag indexes a
    // server message chose: only this inventory's bags 0-4 have buttons.
    void OnAttached(FrParam record) {
        // Word 0 of the record is the inventory, word 1 the bag index.
        const u32 slot = VnWord(record, 1);
        if (VnWord(record, 0) != VnInvOps().inventory() || !VnIsBag(slot))
            return;
        const FrHandle b = FrFrameGetChild(Frame(), slot);
        if (!b)
            return;
        FrFrameShow(b, 1);
        // A newly attached bag is opened whatever its remembered flag says.
        FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        SetTip(b, slot);
        if (FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), VN_BAGS_SHOWN, slot, 0);
    }
    void OnDetached(FrParam record) {
        const u32 slot = VnWord(record, 1);
        if (VnWord(record, 0) != VnInvOps().inventory() || !VnIsBag(slot))
            return;
        const FrHandle b = FrFrameGetChild(Frame(), slot);
        if (!b)
            return;
        FrFrameShow(b, 0);
        // An unchecked button means the group was already reported hidden, so the parent needs no
        // second notice.
        if (!CtlBtnIsChecked(b))
            return;
        FrFrameSend(b, CTL_BTN_MSG_SET_CHECKED, 0, 0);
        if (FrFrameIsValid(Frame()))
            FrFrameNotifyParent(Frame(), VN_BAGS_HIDDEN, slot, 0);
    }
    // The pane asks this for each slot while it attaches, to set the first state of its groups. A
    // slot without a button answers 0.
    u32 OnIsChecked(FrParam slot) {
        if (!VnIsSlot(u32(slot)))
            return 0;
        const FrHandle b = FrFrameGetChild(Frame(), u32(slot));
        return b && CtlBtnIsChecked(b) ? 1 : 0;
    }

    // The two events reach the row through the subscriptions in OnAttach; VN_BAGS_IS_CHECKED is
    // sent by the pane and its result goes back to the sender.
    static constexpr UiCtlMsgEntry<VnBagSelect> kMessages[] = {
        UiCtlObserve(ITCLI_EVENT_BAG_ATTACHED, &VnBagSelect::OnAttached),
        UiCtlObserve(ITCLI_EVENT_BAG_DETACHED, &VnBagSelect::OnDetached),
        UiCtlAnswer(VN_BAGS_IS_CHECKED, &VnBagSelect::OnIsChecked),
    };

private:
    static void SetTip(FrHandle b, u32 slot) {
        const TextWord* name = VnSlotName(slot);
        if (!name) {
            // Without this the button would keep the name of the bag that was there before.
            FrFrameClearTip(b);
            return;
        }
        // The size is in bytes and counts the terminating word: a coded length of 5 gives 6 words.
        FrFrameSetTip(b, 0, UiTipProc, name, (TextCodedLen(name) + 1) * sizeof(TextWord));
        FrFrameSetTipPlacement(b, 10, 3, FrPoint{0, 0});
    }
};

// The pane. m_slot and m_item name the one selected entry, and m_shown says which groups are open.
// An item can be selected only if its group is open and its entry is shown in the group's list;
// the two are kept apart, so code that picks a selection tests both.
class VnPlayerInventory : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        const FrHandle f = Frame();
        for (const u32 e : {ITCLI_EVENT_ITEM_PUT, ITCLI_EVENT_EQUIPPED, ITCLI_EVENT_ITEM_REMOVED, ITCLI_EVENT_UNEQUIPPED,
                            ITCLI_EVENT_ITEM_CHANGED})
            FrFrameSubscribe(f, e);
        // The attach argument points to the creation parameter, which is itself a pointer to the
        // VnPlayerInventoryParam, hence the two steps.
        const FrParam param = w ? *reinterpret_cast<const FrParam*>(w) : 0;
        // The record is copied, so the filter and entry procedure stay available after the
        // creating call returns.
        if (const auto* p = reinterpret_cast<const VnPlayerInventoryParam*>(param))
            m_param = *p;
        if (!m_param.entryProc)
            m_param.entryProc = VnItemProc;
        if (!Build())
            return;
        for (const u32 slot : VN_SLOT_ORDER) {
            const FrHandle bags = FrFrameGetChild(f, VN_INVENTORY_BAGS);
            // Groups are opened or closed before Fill, because Add gives the first selection only
            // to an item in an open group. The lists are still empty here, so ShowGroup finds
            // nothing to select and sends no selection notice.
            ShowGroup(slot, bags && FrFrameSend(bags, VN_BAGS_IS_CHECKED, slot, 0) != 0);
            if (!FrFrameIsValid(f))
                return;
        }
        Fill();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        if (n->senderId == VN_INVENTORY_BAGS) {
            // ShowGroup indexes m_shown by the slot, so a value that is no slot must be stopped
            // here.
            if ((n->code == VN_BAGS_SHOWN || n->code == VN_BAGS_HIDDEN) && VnIsSlot(u32(n->first)))
                ShowGroup(u32(n->first), n->code == VN_BAGS_SHOWN);
        } else if (n->senderId == VN_INVENTORY_LIST && n->code == CTL_FRAMELIST_ITEM_NOTE) {
            // The outer list wraps what a slot's list says of its entries.
            const auto* outer = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (!outer || outer->code != CTL_FRAMELIST_ITEM_NOTE)
                return;
            // The outer id names the slot's list, the inner id the item within it.
            const u32 slot = SlotOfList(outer->id);
            const auto* inner = reinterpret_cast<const CtlFrameListNote*>(outer->first);
            if (slot == kVnNone || !inner)
                return;
            // Codes 7 and 8 are what VnItemProcWith sends its parent for a single and a double
            // press of button 0.
            if (inner->code == 7) {
                if (m_shown[VnSlotIndex(slot)] && IsEnabled(slot, inner->id))
                    Select(slot, inner->id);
            } else if (inner->code == 8) {
                // This notice carries the item itself, while VN_INVENTORY_SELECTION carries a
                // pointer to it.
                FrFrameNotifyParent(Frame(), VN_INVENTORY_DOUBLE_CLICKED, inner->id, 0);
            }
        }
    }

    // The record holds inventory, item and slot index, in that order. Only bags 0-4 have a group,
    // so other valid indexes are dropped.
    void OnPut(FrParam r) {
        if (VnWord(r, 0) == VnInvOps().inventory() && ItCliIsValidSlotIndex(VnWord(r, 2)) && VnIsBag(VnWord(r, 2)))
            Add(VnWord(r, 2), VnWord(r, 1));
    }
    void OnRemoved(FrParam r) {
        if (VnWord(r, 0) == VnInvOps().inventory() && ItCliIsValidSlotIndex(VnWord(r, 2)) && VnIsBag(VnWord(r, 2)))
            Remove(VnWord(r, 2), VnWord(r, 1));
    }
    // The record's item is enough here, since all equipped items share one group whatever slot
    // they are worn in.
    void OnEquipped(FrParam r) {
        if (VnWord(r, 0) == VnInvOps().inventory())
            Add(VN_SLOT_EQUIPMENT, VnWord(r, 1));
    }
    void OnUnequipped(FrParam r) {
        if (VnWord(r, 0) == VnInvOps().inventory())
            Remove(VN_SLOT_EQUIPMENT, VnWord(r, 1));
    }
    void OnChanged(FrParam r) {
        const u32 item = VnWord(r, 0);
        // The record names only the item, not where it lies, so each group's list is asked for it.
        for (const u32 slot : VN_SLOT_ORDER) {
            const FrHandle list = Nested(slot);
            if (!list || !item || !CtlFrameListGetItem(list, item))
                continue;
            // The filter runs again because a change to the item can change its answer. A filtered
            // entry is hidden in the list, not removed.
            CtlFrameListShowItem(list, item, Filtered(item) ? 0 : 1);
            if (!FrFrameIsValid(Frame()))
                return;
            // Hiding the last shown entry, or showing the first, changes the header's text.
            UpdateHeader(slot);
            // A disabled entry never keeps the selection.
            if (m_slot == slot && m_item == item && !IsEnabled(slot, item))
                MoveSelection();
            if (!FrFrameIsValid(Frame()))
                return;
        }
    }
    // The handle comes back through out and the return value is 0 either way. Only bags are
    // searched, so an equipped item yields 0.
    u32 OnGetEntry(FrParam item, FrParam out) {
        if (!out)
            return 0;
        *reinterpret_cast<FrHandle*>(out) = FindInBags(u32(item), nullptr);
        return 0;
    }
    // Writes 1 only for an item found in bags 0-4 whose entry is shown; an equipped item therefore
    // gives 0.
    u32 OnIsEnabledMsg(FrParam item, FrParam out) {
        if (!out)
            return 0;
        u32 slot = kVnNone;
        const FrHandle e = FindInBags(u32(item), &slot);
        *reinterpret_cast<u32*>(out) = e && IsEnabled(slot, u32(item)) ? 1 : 0;
        return 0;
    }

    static constexpr UiCtlMsgEntry<VnPlayerInventory> kMessages[] = {
        UiCtlObserve(ITCLI_EVENT_ITEM_PUT, &VnPlayerInventory::OnPut),
        UiCtlObserve(ITCLI_EVENT_ITEM_REMOVED, &VnPlayerInventory::OnRemoved),
        UiCtlObserve(ITCLI_EVENT_EQUIPPED, &VnPlayerInventory::OnEquipped),
        UiCtlObserve(ITCLI_EVENT_UNEQUIPPED, &VnPlayerInventory::OnUnequipped),
        UiCtlObserve(ITCLI_EVENT_ITEM_CHANGED, &VnPlayerInventory::OnChanged),
    };

private:
    // The frame list is the content of the scrolling view, not a direct child of the pane. It
    // gives 0 until Build has made the view.
    FrHandle Outer() const {
        const FrHandle view = FrFrameGetChild(Frame(), VN_INVENTORY_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }
    // The slot's item list inside the outer list: id 7 for the equipment, 8 to 12 for bags 0-4.
    // Headers use 0 and 1 to 5, so the two ranges do not meet.
    FrHandle Nested(u32 slot) const {
        const FrHandle outer = Outer();
        return outer ? CtlFrameListGetItem(outer, VnInventoryListId(slot, 7)) : 0;
    }
    // The reverse of VnInventoryListId with k = 7: 7 is the equipment, 8 gives bag 0 and 12 gives
    // bag 4. Header ids give kVnNone.
    static u32 SlotOfList(u32 id) {
        if (id == VnInventoryListId(VN_SLOT_EQUIPMENT, 7))
            return VN_SLOT_EQUIPMENT;
        return id >= 8 && id <= 12 ? id - 8 : kVnNone;
    }
    // Returns the first match in bag order. slotOut is written only when the item is found, so
    // callers set it beforehand.
    FrHandle FindInBags(u32 item, u32* slotOut) const {
        for (u32 slot = 0; slot <= 4; ++slot)
            if (const FrHandle list = Nested(slot))
                if (const FrHandle e = item ? CtlFrameListGetItem(list, item) : 0) {
                    if (slotOut)
                        *slotOut = slot;
                    return e;
                }
        return 0;
    }
    // Enabled means that the entry exists and the filter has not hidden it. Whether its group is
    // open is not part of the answer.
    bool IsEnabled(u32 slot, u32 item) const {
        const FrHandle list = Nested(slot);
        return list && item && CtlFrameListGetItem(list, item) && CtlFrameListIsItemShown(list, item);
    }
    // Without a filter no item counts as disabled.
    bool Filtered(u32 item) const { return m_param.filter && m_param.filter(item, m_param.filterData) != 0; }

    // Makes the child frames, then a header and an item list per slot. False means that the pane
    // or its outer list is gone, and OnAttach then stops without touching the pane again.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, m_param.bagStyle, VN_INVENTORY_BAGS, VnBagSelectProc, 0, u"BagSelect");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, GM_GOLD_NO_DRAG | GM_GOLD_FOLLOW_CHARACTER, VN_INVENTORY_GOLD, GmGoldProc, 0, u"GoldInv");
        if (!FrFrameIsValid(f))
            return false;
        const CtlViewContent content{0, CtlFrameListProc, 0};
        if (const FrHandle view = FrFrameCreate(f, 0x8000, VN_INVENTORY_LIST, UiCtlViewProc,
                                                reinterpret_cast<FrParam>(&content), u"ListItems"))
            if (FrFrameIsValid(view))
                FrFramePushProc(view, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle label = FrFrameCreate(f, 0x4000, VN_INVENTORY_GOLD_LABEL, UiCtlTextProc,
                                                 reinterpret_cast<FrParam>(TextEncodeId(kVnGoldLabelText)), u"TxtGold")) {
            // The message takes the address of the colour, so it needs a variable rather than the
            // constant.
            u32 colour = kVnGoldColour;
            FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
        }
        if (!FrFrameIsValid(f))
            return false;
        // Adding header and list in turn, in VN_SLOT_ORDER, puts each header right above its own
        // items.
        for (const u32 slot : VN_SLOT_ORDER) {
            const FrHandle outer = Outer();
            if (!outer)
                return false;
            const CtlFrameListItem header{0x29000, VnInventoryListId(slot, 0), UiCtlLabelProc, 0};
            CtlFrameListAddItem(outer, &header);
            if (!FrFrameIsValid(f))
                return false;
            const CtlFrameListItem list{0, VnInventoryListId(slot, 7), CtlFrameListProc, 0};
            CtlFrameListAddItem(outer, &list);
            if (!FrFrameIsValid(f))
                return false;
        }
        FrFrameApplyForm(f, u"VnPlayerInventory");
        return FrFrameIsValid(f) != 0;
    }

    // Runs in pane order, equipment first, so the first enabled item of an open group becomes the
    // selection.
    void Fill() {
        for (u32 e = 0; e < kVnEquipSlots; ++e) {
            if (const u32 item = VnInvOps().equipped(e))
                Add(VN_SLOT_EQUIPMENT, item);
            // Add notifies the parent, whose answer may be to close the pane.
            if (!FrFrameIsValid(Frame()))
                return;
        }
        for (u32 bag = 0; bag <= 4; ++bag) {
            TArray<u32> ids;
            VnInvOps().bagItems(bag, &ids);
            for (const u32 item : ids) {
                if (item)
                    Add(bag, item);
                if (!FrFrameIsValid(Frame()))
                    return;
            }
        }
    }

    void Add(u32 slot, u32 item) {
        const FrHandle f = Frame();
        const FrHandle list = Nested(slot);
        // Drops a zero item, the one excluded type and items the client does not know.
        if (!list || !item || VnInvOps().itemType(item) == kVnNoItemType || VnInvOps().itemType(item) == 0xFFFFFFFFu)
            return;
        // Noted before the old entry is removed, because the new entry has to take over its
        // highlight.
        const bool wasSelected = m_slot == slot && m_item == item;
        // An item already listed is replaced rather than doubled, so a repeated event leaves one
        // entry.
        if (CtlFrameListGetItem(list, item))
            FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, item, 0);
        if (!FrFrameIsValid(f))
            return;
        const u32 record[1] = {item};
        // The item is also the entry's list id, which is what lets the other methods look entries
        // up by item. The record's first word is what VnItemProcWith reads on attach.
        const CtlFrameListItem entry{0, item, m_param.entryProc, reinterpret_cast<FrParam>(record)};
        CtlFrameListAddItem(list, &entry);
        if (!FrFrameIsValid(f) || !CtlFrameListGetItem(list, item))
            return;
        // A filtered item is added all the same, so OnChanged can show it later without creating
        // it.
        if (Filtered(item))
            CtlFrameListShowItem(list, item, 0);
        if (!FrFrameIsValid(f))
            return;
        UpdateHeader(slot);
        // Select would return at once here, since m_slot and m_item already name this item, so the
        // highlight is sent directly to the new entry.
        if (wasSelected) {
            // The entry that showed the selection is gone: the new one takes it.
            if (IsEnabled(slot, item) && m_shown[VnSlotIndex(slot)])
                FrFrameSend(CtlFrameListGetItem(list, item), VN_ITEM_SELECT, 0, 0);
            else
                MoveSelection();
        } else if (m_slot == kVnNone && m_shown[VnSlotIndex(slot)] && IsEnabled(slot, item)) {
            Select(slot, item);
        }
        // Sent for replaced and filtered items as well, after the header and the selection are
        // settled.
        if (FrFrameIsValid(f))
            FrFrameNotifyParent(f, VN_INVENTORY_ADDED, item, 0);
    }

    void Remove(u32 slot, u32 item) {
        const FrHandle list = Nested(slot);
        if (!list || !item || !CtlFrameListGetItem(list, item))
            return;
        // The selection moves while the entry is still listed, because Find looks for the
        // neighbours of m_item.
        if (m_slot == slot && m_item == item)
            MoveSelection();
        if (!FrFrameIsValid(Frame()))
            return;
        // The notification may have taken it already.
        if (const FrHandle l = Nested(slot); l && CtlFrameListGetItem(l, item))
            FrFrameSend(l, CTL_FRAMELIST_MSG_REMOVE, item, 0);
        if (!FrFrameIsValid(Frame()))
            return;
        // Handlers ran since the selection was moved; if it is on this item again, it is cleared
        // now that the entry is gone.
        if (m_slot == slot && m_item == item)
            Select(kVnNone, 0);
        if (FrFrameIsValid(Frame()))
            UpdateHeader(slot);
    }

    // Three cases: a slot without a name gets a blank header, a list with no shown entry gets the
    // name inside the "nothing enabled" text, and otherwise the name stands alone.
    void UpdateHeader(u32 slot) {
        const FrHandle outer = Outer();
        const FrHandle header = outer ? CtlFrameListGetItem(outer, VnInventoryListId(slot, 0)) : 0;
        const FrHandle list = Nested(slot);
        if (!header || !list)
            return;
        const TextWord* name = VnSlotName(slot);
        if (!name) {
            CtlTextSetPlainText(header, u"");
            return;
        }
        FrHandle first = 0;
        CtlFrameListGetRelativeShown(list, CTL_FRAMELIST_FIRST, 0, &first, nullptr);
        if (!first)
            name = TextEncodeIdArgs(kVnNothingEnabledText, {TextArgCoded(TEXT_ARG_CODED_FIRST, name)});
        CtlTextSetText(header, name);
    }

    void ShowGroup(u32 slot, bool shown) {
        const FrHandle outer = Outer();
        if (!outer)
            return;
        // Set before the selection is moved, so MoveSelection already passes over a group that is
        // closing.
        m_shown[VnSlotIndex(slot)] = shown;
        CtlFrameListShowItem(outer, VnInventoryListId(slot, 0), shown ? 1 : 0);
        if (!FrFrameIsValid(Frame()))
            return;
        CtlFrameListShowItem(outer, VnInventoryListId(slot, 7), shown ? 1 : 0);
        if (!FrFrameIsValid(Frame()))
            return;
        if (shown) {
            UpdateHeader(slot);
            // Opening a group takes the selection only when there is none; an existing one stays
            // where it is.
            if (m_slot == kVnNone)
                MoveSelection();
        } else if (m_slot == slot) {
            MoveSelection();
        }
    }

    // To the nearest enabled entry of a shown group: forward from the
    // selection, then backward; none clears it.
    void MoveSelection() {
        const bool had = m_slot != kVnNone;
        // With no selection the forward pass starts at 0 and covers all groups, so no backward
        // pass is needed.
        const u32 start = had ? VnSlotIndex(m_slot) : 0;
        for (u32 i = start; i < VN_SLOT_COUNT; ++i) {
            const u32 slot = VN_SLOT_ORDER[i];
            if (!m_shown[i])
                continue;
            // Only the group that holds the selection is searched relative to the selected item;
            // later groups are searched from their first entry.
            const bool within = had && i == start;
            if (const u32 found = Find(slot, within ? CTL_FRAMELIST_AFTER : CTL_FRAMELIST_FIRST, within)) {
                Select(slot, found);
                return;
            }
        }
        if (had) {
            // Counts down without an unsigned wrap: with start = 2 it visits 2, 1 and 0. The
            // starting group is looked at again, this time for entries before the selection.
            for (u32 i = start + 1; i-- > 0;) {
                if (!m_shown[i])
                    continue;
                const bool within = i == start;
                if (const u32 found = Find(VN_SLOT_ORDER[i], within ? CTL_FRAMELIST_BEFORE : CTL_FRAMELIST_LAST, within)) {
                    Select(VN_SLOT_ORDER[i], found);
                    return;
                }
            }
        }
        // If nothing was selected before, Select sees no change and sends no notice.
        Select(kVnNone, 0);
    }
    u32 Find(u32 slot, u32 mode, bool fromSelection) const {
        const FrHandle list = Nested(slot);
        // A relative search needs the selected item as its anchor, so it gives up if that entry is
        // no longer listed.
        if (!list || (fromSelection && !CtlFrameListGetItem(list, m_item)))
            return 0;
        FrHandle found = 0;
        u32 id = 0;
        CtlFrameListGetRelativeShown(list, mode, fromSelection ? m_item : 0, &found, &id);
        // 0 can stand for "none" because Add never lists an item of 0.
        return found ? id : 0;
    }

    void Select(u32 slot, u32 item) {
        // Selecting the same item again sends no messages and no notice.
        if (slot == m_slot && item == m_item)
            return;
        const FrHandle f = Frame();
        // The old entry is found through m_slot and m_item, so it must be unselected before they
        // change.
        if (m_slot != kVnNone)
            if (const FrHandle list = Nested(m_slot))
                if (const FrHandle old = CtlFrameListGetItem(list, m_item))
                    FrFrameSend(old, VN_ITEM_UNSELECT, 0, 0);
        if (!FrFrameIsValid(f))
            return;
        // Stored before the new entry and the parent are told, so handlers that call back see the
        // new selection.
        m_slot = slot;
        m_item = slot == kVnNone ? 0 : item;
        if (m_slot == kVnNone) {
            // A null first parameter tells the parent that nothing is selected.
            FrFrameNotifyParent(f, VN_INVENTORY_SELECTION, 0, 0);
            return;
        }
        const FrHandle list = Nested(slot);
        const FrHandle entry = list ? CtlFrameListGetItem(list, item) : 0;
        if (!entry)
            return;
        FrFrameSend(entry, VN_ITEM_SELECT, 0, 0);
        if (!FrFrameIsValid(f) || !FrFrameIsValid(entry))
            return;
        u32 id = 0;
        FrFrameSend(entry, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&id), 0);
        // The parent gets a pointer to this member rather than to the local id, so it still points
        // to valid memory after this call, as long as the pane lives. The next selection
        // overwrites it.
        m_notified = id;
        if (FrFrameIsValid(f))
            FrFrameNotifyParent(f, VN_INVENTORY_SELECTION, reinterpret_cast<FrParam>(&m_notified), 0);
    }

    VnPlayerInventoryParam m_param{};
    u32 m_slot = kVnNone, m_item = 0, m_notified = 0;
    // Indexed in pane order through VnSlotIndex, so m_shown[i] belongs to VN_SLOT_ORDER[i].
    bool m_shown[VN_SLOT_COUNT] = {};
};

}  // namespace

u32 VnBagSelectFlag(u32 slot) {
    // The flags are not consecutive, bag 4 using 79 after 64, so they are looked up rather than
    // computed.
    constexpr u32 kFlags[5] = {61, 62, 63, 64, 79};
    return VnIsBag(slot) ? kFlags[slot] : 0;
}

u32 VnBagSelectCell(u32 slot, bool hidden, bool pressed, bool checked) {
    u32 kind = 0;
    switch (slot) {
    case 1: kind = 1; break;
    case 2: kind = 2; break;
    case 3: kind = 3; break;
    case VN_SLOT_EQUIPMENT: kind = 4; break;
    // Bag 0 and bag 4 share the first kind of art.
    default: kind = 0; break;
    }
    // Hidden wins over pressed, and pressed over checked. A pressed and checked equipment button
    // gives 3 + 4 * 4 = 19, the last cell of the sheet.
    const u32 state = hidden ? 1 : pressed ? (checked ? 3 : 1) : checked ? 2 : 0;
    return state + 4 * kind;
}

// A check button built on CtlBtnProc that draws its own art. Its instance is a single u32, the
// slot, which is null until attach has finished; messages that need it test for that.
u32 VnBagButtonProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    auto* slot = msg->instance ? static_cast<u32*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY: {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = CtlBtnProc;
        q->baseParam = 0;
        *q->style |= CTL_BTN_CHECK;
        return 0;
    }
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // The base button attaches first. If the frame does not survive this, no instance is made
        // and no art acquired.
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (!FrFrameIsValid(f))
            return r;
        *msg->instance = new u32(0);
        VnBagArtAcquire();
        return r;
    }
    case FR_MSG_DETACH:
        // Release runs only when an instance exists, which keeps it paired with the acquire in
        // attach. The message then goes on to the base.
        if (slot) {
            *msg->instance = nullptr;
            delete slot;
            VnBagArtRelease();
        }
        break;
    // Not passed on, so the base button's own painting does not run.
    case FR_MSG_PAINT:
        return 0;
    case FR_MSG_PAINT_REQUEST:
        if (const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam); p && slot) {
            const FrRect r{0, 0, p->width, p->height};
            // The two dirty bits stand for two layers: bit 1 redraws the bag image, bit 2 the
            // hover image above it.
            if ((p->dirty & 1u) && s_vnBagArt.sheet)
                FrFrameAddImage(f, r, s_vnBagArt.sheet,
                                VnBagSelectCell(*slot, !FrFrameIsShown(f), CtlBtnIsPressed(f) != 0,
                                                CtlBtnIsChecked(f) != 0),
                                0, nullptr);
            if ((p->dirty & 2u) && s_vnBagArt.hover && FrFrameIsHovered(f))
                FrFrameAddImage(f, r, s_vnBagArt.hover, 0, 1, nullptr);
        }
        return 0;
    case FR_MSG_HOVER:
        // The hover image depends on the mouse, so the content is redrawn before the base handles
        // the message.
        FrFrameInvalidateContent(f);
        break;
    case FR_MSG_MEASURE:
        if (const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam); m && m->wanted)
            *m->wanted = FrSize{kVnBagButtonSize, kVnBagButtonSize};
        return 0;
    case VN_BAG_BUTTON_SIZE:
        if (lparam)
            *reinterpret_cast<FrSize*>(lparam) = FrSize{kVnBagButtonSize, kVnBagButtonSize};
        return 0;
    case VN_BAG_BUTTON_SET_SLOT:
        if (slot) {
            *slot = u32(wparam);
            // The slot decides the art cell, so a new slot needs a repaint.
            FrFrameInvalidateContent(f);
        }
        return 0;
    default:
        break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

u32 VnBagSelectProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnBagSelect>(msg, wparam, lparam);
}

u32 VnPlayerInventoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Two words in: the message table takes one.
    if (msg->id == VN_INVENTORY_GET_ENTRY || msg->id == VN_INVENTORY_IS_ENABLED) {
        // Before attach and after detach there is no pane to ask; 0 is returned and the output is
        // left untouched.
        if (!msg->instance || !*msg->instance)
            return 0;
        auto* pane = UiCtlInstanceGet<VnPlayerInventory>(msg);
        return msg->id == VN_INVENTORY_GET_ENTRY ? pane->OnGetEntry(wparam, lparam) : pane->OnIsEnabledMsg(wparam, lparam);
    }
    return UiCtlInstanceProc<VnPlayerInventory>(msg, wparam, lparam);
}

// Only the pointer is kept, so the caller's table must outlive its use.
void VnInventorySetOps(const VnInventoryOps* ops) { g_vnInventoryOps = ops ? ops : &kVnRealOps; }
