// The vendor item entry.
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmTipItem.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"

// Shows one item as a list entry or, in the detail style, as a larger panel with a scrolling
// description. Attach builds the child frames and then stores the item, because setting an item
// sends it to those children. Later messages change the item, its quantity or its highlight, and
// item events refresh the entry they concern. Name, icon state and tooltip are obtained through a
// replaceable table of calls. Presses of the main button go to the parent, which decides about
// selection.
void VnItemSetItemTip(FrHandle frame, u32 item) {
    const GmTipItemBlock b{item, GM_TIP_ITEM_FLAGS};
    if (item)
        FrFrameSetTip(frame, 0, GmTipItemProc, &b, sizeof b);
}

namespace {

constexpr u32 kVnItemChildStyle = 0x300;
constexpr u32 kVnItemNoSlot = 9, kVnItemInBagFlag = 4;
constexpr u32 kVnItemMarked = 66, kVnItemPlain = 2, kVnItemFlagged = 0x80;
constexpr TextId kVnItemNoDescription = 1;

// Tests one bit of the item's flags; an item without data counts as not in a bag.
u32 VnRealInBag(u32 item) {
    const ItCliItemData* d = ItCliGetItem(item);
    return d && (d->itemFlags & kVnItemInBagFlag) ? 1 : 0;
}

const VnItemOps kVnItemReal = {
    ItCliItemExists,
    VnRealInBag,
    [](u32) { return 0u; },  // the item client keeps no marks yet
    ItCliGetItemEquipSlot,
    GmItemProtection,
    [](u32 item, u32 flags, u32 quantity, const TextWord** name, const TextWord** detail) {
        ItCliComposeItemName(item, flags, quantity, 0, name, detail);
    },
    VnItemSetItemTip,
    GmCtlItemImageProc,
};
// Shared by all entries; VnItemSetOps redirects it.
const VnItemOps* s_vnItemOps = &kVnItemReal;

const VnItemOps& Ops() { return *s_vnItemOps; }

bool VnItemDetail(FrHandle f) { return FrFrameTestStyle(f, VN_ITEM_DETAIL) != 0; }

// Creates the children with no item in them yet. The frame is tested after the icon is made, since
// it may not have survived that.
void VnItemBuild(FrHandle f) {
    const bool detail = VnItemDetail(f);
    const u32 iconParam[4] = {2, 0, 0, 0};
    FrFrameCreate(f, kVnItemChildStyle, VN_ITEM_ICON, Ops().icon, reinterpret_cast<FrParam>(iconParam), u"ImgItem");
    if (!FrFrameIsValid(f))
        return;
    if (const FrHandle name = FrFrameCreate(f, kVnItemChildStyle, VN_ITEM_NAME, CtlTextMlProc, 0, u"TxtName")) {
        FrFrameSetMouseMask(name, 0, ~0u);
        FrFrameSend(name, CTLTEXTML_MSG_STYLE_FLAGS, 16, 0);
        if (detail)
            FrFrameSetFont(name, 7);
    }
    if (const FrHandle sel = FrFrameCreate(f, kVnItemChildStyle, VN_ITEM_SELECTION, GmCtlSelectionProc, 0, u"Selection"))
        FrFrameMoveSibling(sel, 2, 0);  // behind its siblings
    // Only the detail style has this child, so Refresh composes a description for that style
    // alone.
    if (detail) {
        const CtlViewContent content{0, CtlTextMlProc, 0};
        if (const FrHandle view =
                FrFrameCreate(f, 0x8000, VN_ITEM_DESCRIPTION, UiCtlViewProc, reinterpret_cast<FrParam>(&content), u"TxtDesc"))
            if (const FrHandle text = CtlViewGetContent(view))
                FrFrameSend(text, CTLTEXTML_MSG_STYLE_FLAGS, 0x10000, 0);
    }
    if (FrFrameTestStyle(f, VN_ITEM_FORM))
        FrFrameApplyForm(f, detail ? u"VnItem-Detail" : u"VnItem");
}

// Works out the state afresh from the item client, so it can be called after any change to the
// item.
void VnItemUpdateIcon(const VnItemObject* o) {
    if (const FrHandle icon = FrFrameGetChild(o->frame, VN_ITEM_ICON))
        FrFrameSend(icon, VN_ITEM_ICON_STATE, VnItemIconState(o->item), 0);
}

void VnItemSetItem(VnItemObject* o, u32 item) {
    // Stored first, because SetTooltip and Refresh both read the item from the object.
    o->item = item;
    if (const FrHandle icon = FrFrameGetChild(o->frame, VN_ITEM_ICON)) {
        // The icon reads the item from the second word of this record.
        const u32 record[3] = {0, item, 0};
        FrFrameSend(icon, 69, reinterpret_cast<FrParam>(record), 0);
    }
    if (!FrFrameIsValid(o->frame))
        return;
    // Detail entries show the description in their own view and get no tooltip.
    if (!VnItemDetail(o->frame))
        o->SetTooltip();
    o->Refresh(true);
}

// Reads the first word of a record; a null record gives 0, which callers treat as no item.
u32 VnItemWord(FrParam record) {
    u32 v = 0;
    if (record)
        std::memcpy(&v, reinterpret_cast<const void*>(record), sizeof v);
    return v;
}

}  // namespace

// Combines two facts into the icon's state. A bag item with an equip slot other than 9 and
// non-zero flags gives 66 | 0x80 = 194. An item outside a bag, an unknown item or no item gives 2.
u32 VnItemIconState(u32 item) {
    const VnItemOps& ops = Ops();
    if (!item || !ops.exists(item))
        return kVnItemPlain;
    const bool bag = ops.inBag(item) != 0;
    u32 state = bag && (ops.mark(item) || ops.equipSlot(item) != kVnItemNoSlot) ? kVnItemMarked : kVnItemPlain;
    if (bag && ops.flags(item))
        state |= kVnItemFlagged;
    return state;
}

// Leaves the flags as they are. When they come back changed, Refresh composes a second time for
// the description.
void VnItemObject::AdjustNameFlags(u32* flags) {
    if (!flags)
        AssertFatal("flags", "VnItem", __LINE__);
}

void VnItemObject::Refresh(bool) {
    // Runs before the checks below, so the icon falls back to the plain state even when the item
    // is gone.
    VnItemUpdateIcon(this);
    // An item the client no longer holds has nothing to compose.
    if (!item || !Ops().exists(item) || !FrFrameIsValid(frame))
        return;
    // A non-zero quantity selects the flags that go with a quantity.
    const u32 flags = nameQuantity ? VN_ITEM_NAME_FLAGS_QUANTITY : VN_ITEM_NAME_FLAGS;
    u32 adjusted = flags;
    AdjustNameFlags(&adjusted);
    const TextWord* name = nullptr;
    const TextWord* detail = nullptr;
    Ops().compose(item, adjusted, nameQuantity, &name, &detail);
    // A null name is replaced by a fixed text, so the entry does not keep the name of the item
    // before.
    if (const FrHandle text = FrFrameGetChild(frame, VN_ITEM_NAME))
        FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, reinterpret_cast<FrParam>(name ? name : TextEncodeId(kVnItemNoDescription)), 0);
    if (!FrFrameIsValid(frame) || !VnItemDetail(frame))
        return;
    // Adjusted flags are meant for the name only: the description is composed again with the
    // unadjusted ones, and the second name is thrown away.
    if (adjusted != flags) {
        const TextWord* unused = nullptr;
        detail = nullptr;
        Ops().compose(item, flags, nameQuantity, &unused, &detail);
    }
    if (const FrHandle view = FrFrameGetChild(frame, VN_ITEM_DESCRIPTION))
        if (const FrHandle text = CtlViewGetContent(view))
            FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT,
                        reinterpret_cast<FrParam>(detail ? detail : TextEncodeId(kVnItemNoDescription)), 0);
}

void VnItemObject::SetTooltip() { Ops().setTip(frame, item); }

// The message procedure behind the entry types; make supplies the object, so a type with its own
// behaviour can reuse all of this. The object belongs to the frame from attach to detach.
u32 VnItemProcWith(const FrMessage* msg, FrParam wparam, FrParam lparam, VnItemObject* (*make)()) {
    const FrHandle f = msg->frame;
    auto* o = msg->instance ? static_cast<VnItemObject*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        VnItemObject* made = make();
        // The object is complete and stored in the instance before the children are built, so
        // messages that arrive meanwhile find it.
        made->frame = f;
        *msg->instance = made;
        FrFrameSubscribe(f, UI_ICON_ITEM_CHANGED);
        FrFrameSubscribe(f, ITCLI_EVENT_ITEM_CHANGED);
        VnItemBuild(f);
        const FrParam param = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        // The frame is tested first because detach deletes the object, and made would then point
        // to freed memory. An item of 0 leaves the entry empty.
        if (FrFrameIsValid(f) && VnItemWord(param))
            VnItemSetItem(made, VnItemWord(param));
        return 0;
    }
    case FR_MSG_DETACH:
        if (o) {
            *msg->instance = nullptr;
            delete o;
        }
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* e = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (e && e->button == 0) {
            // The inventory pane receives these codes through two lists: 7 selects the item, 8 is
            // passed on as a double click.
            FrFrameNotifyParent(f, e->doubleClick ? 8 : 7, 0, 0);
            return 0;
        }
        break;
    }
    case FR_MSG_HOVER:
        // Detail entries do not react to the mouse passing over them.
        if (!VnItemDetail(f))
            if (const FrHandle sel = FrFrameGetChild(f, VN_ITEM_SELECTION))
                FrFrameSend(sel, GM_SELECTION_MSG_SELECTED, wparam, 0);
        break;
    case FR_MSG_PLACED: {
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        FrPoint centre{};
        // The centre is converted to the coordinates that the screen size below is compared with.
        FrFramePointToFrame(&centre, f, FrPoint{size.width / 2, size.height / 2}, 0);
        // The screen: what the top frame's parent, the root, measures.
        FrHandle top = f;
        while (const FrHandle up = FrFrameGetParent(top))
            top = up;
        FrSize screen{};
        FrFrameGetGeometry(top, nullptr, nullptr, &screen, nullptr);
        // Chooses the tip's side by the half the entry lies in: on a screen 1000 wide, a centre at
        // x = 700 is past 500 and takes the first pair of values.
        const bool right = centre.x > screen.width / 2;
        FrFrameSetTipPlacement(f, right ? 3 : 5, right ? 12 : 10, FrPoint{0, 0});
        break;
    }
    // Both messages only switch the highlight; which item is selected is kept by the parent.
    case VN_ITEM_UNSELECT:
    case VN_ITEM_SELECT:
        if (const FrHandle sel = FrFrameGetChild(f, VN_ITEM_SELECTION))
            FrFrameSend(sel, GM_SELECTION_MSG_HOVERED, msg->id == VN_ITEM_SELECT ? 1 : 0, 0);
        return 0;
    case VN_ITEM_FORGET:
        // Drops the item without redrawing: the entry looks the same, but later item events no
        // longer match it.
        if (o)
            o->item = 0;
        return 0;
    case VN_ITEM_GET_ID:
    case VN_ITEM_GET_ID2:
        if (!wparam)
            AssertFatal("out", "VnItem", __LINE__);
        *reinterpret_cast<u32*>(wparam) = o ? o->item : 0;
        return 0;
    // Here wparam points to the item id, while VN_ITEM_SET_QUANTITY below carries the quantity
    // itself.
    case VN_ITEM_SET:
        if (o && wparam)
            VnItemSetItem(o, VnItemWord(wparam));
        return 0;
    case VN_ITEM_SET_QUANTITY:
        // An unchanged quantity is ignored, which saves composing the name again.
        if (o && u32(wparam) != o->nameQuantity) {
            o->nameQuantity = u32(wparam);
            o->Refresh(false);
        }
        return 0;
    case ITCLI_EVENT_ITEM_CHANGED:
        // The event reaches each subscribed entry, so an entry reacts only to its own item.
        if (o && o->item && VnItemWord(wparam) == o->item)
            o->Refresh(false);
        break;
    case UI_ICON_ITEM_CHANGED:
        // The icon cache sends the item id itself, not a record.
        if (o && o->item && u32(wparam) == o->item) {
            // Only the picture has changed, so the icon is updated and redrawn without composing
            // the name again.
            VnItemUpdateIcon(o);
            if (const FrHandle icon = FrFrameGetChild(f, VN_ITEM_ICON))
                FrFrameInvalidateContent(icon);
        }
        break;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

u32 VnItemProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return VnItemProcOf<VnItemObject>(msg, wparam, lparam);
}

// Null brings back the real calls. Entries already built keep the icon procedure they were created
// with.
void VnItemSetOps(const VnItemOps* ops) { s_vnItemOps = ops ? ops : &kVnItemReal; }

const VnItemOps* VnItemOpsInUse() { return s_vnItemOps; }

// An icon procedure that draws nothing of its own and records what it is sent: word 0 holds the
// last state, word 1 the last item.
u32 VnItemIconStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    auto* kept = msg->instance ? static_cast<u32*>(*msg->instance) : nullptr;
    switch (msg->id) {
    case FR_MSG_ATTACH:
        *msg->instance = new u32[2]{0, 0};
        return 0;
    case FR_MSG_DETACH:
        delete[] kept;
        *msg->instance = nullptr;
        return 0;
    case VN_ITEM_ICON_STATE:
        if (kept)
            kept[0] = u32(wparam);
        return 0;
    case 69:
        // Skips the record's first word, since the item is in the second.
        if (kept && wparam)
            std::memcpy(&kept[1], reinterpret_cast<const u32*>(wparam) + 1, sizeof kept[1]);
        return 0;
    // Copies both words to the caller, state first, so lparam must have room for two u32. The
    // answer is 1 even when there was nothing to copy.
    case VN_ITEM_ICON_GET:
        if (kept && lparam)
            std::memcpy(reinterpret_cast<u32*>(lparam), kept, 2 * sizeof(u32));
        return 1;
    default:
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}
