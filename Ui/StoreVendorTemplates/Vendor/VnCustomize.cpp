// The customiser page and its entries.
#include "Ui/StoreVendorTemplates/Vendor/VnCustomize.h"

#include <cstring>

#include "Base/rtl/Assert.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/SkillsItems/Items/MarpConfirmRemoval.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"

namespace vncustomize {

// Runs a vendor page that customises one inventory item at a time for the price carried by the
// service offer. A selection in the inventory pane is passed to a detail entry, which weighs the
// item and price against the character's gold and notifies the page, and that answer shows or
// hides the button. A click sends the request at once or puts a confirmation first. One pending
// bit then blocks further requests until the done or failed event clears it. List rows and the
// detail share one entry class, told apart by the detail style bit.
constexpr TextId kHelp = 978, kCustomize = 977, kExit = 967, kCustomized = 979;
constexpr u32 kConfirmVariant = 0;  // the customise vendor's question
constexpr u32 kBagsEquipmentChecked = 0x400;

const VnCustomizeOps kReal = {
    [](u32 item) { return ItCliItemIsCustomized(item); },
    [](u32 item) { return ItCliItemCanCustomize(item); },
    GmItemProtection,
    MarpConfirmRemovalProc,
};
// The entries, the page and the inventory filter all read this one table. It is never null,
// because VnCustomizeSetOps turns null back into kReal. Only the pointer is kept, so a replacement
// table must outlive its use.
const VnCustomizeOps* s_ops = &kReal;

// Couples visibility with input, so a hidden control is disabled as well. A null or dead handle is
// ignored, which lets callers pass a child lookup or a creation result straight in. Validity is
// tested again after the show because the frame may be gone by then.
void Reveal(FrHandle f, bool on) {
    if (!f || !FrFrameIsValid(f))
        return;
    FrFrameShow(f, on);
    if (FrFrameIsValid(f))
        FrFrameEnable(f, on);
}

bool IsDetail(FrHandle f) { return FrFrameTestStyle(f, VN_ITEM_DETAIL) != 0; }

// ---------------------------------------------------------------- the entry

class CustomizeEntry : public VnItemObject {
public:
    // Runs the base refresh first, then adds the customised look and ends with Evaluate. The frame
    // is checked again after each group of sends, since a handler may have destroyed it.
    void Refresh(bool whole) override {
        VnItemObject::Refresh(whole);
        if (!FrFrameIsValid(frame))
            return;
        const bool done = item && s_ops->customized(item);
        if (const FrHandle name = FrFrameGetChild(frame, VN_ITEM_NAME))
            FrFrameSend(name, CTLTEXTML_MSG_TEXT_COLOUR, done ? VN_CUSTOMIZE_GREY : VN_CUSTOMIZE_WHITE, 0);
        if (!FrFrameIsValid(frame))
            return;
        // The detail has no such mark; EntryBuild creates it for rows only.
        if (!IsDetail(frame))
            if (const FrHandle mark = FrFrameGetChild(frame, VN_CUSTOMIZE_ENTRY_MARK)) {
                if (done)
                    CtlTextSetText(mark, TextEncodeId(kCustomized));
                Reveal(mark, done);
            }
        if (FrFrameIsValid(frame))
            Evaluate(whole);
    }

    // Recomputes whether the item can be customised now; without an item the answer is no. The
    // parent hears of it only from the detail, and only on a change or a whole refresh. With price
    // 150, gold going from 100 to 200 flips the result and notifies 1, provided canCustomize
    // agrees; going on from 200 to 300 notifies nothing.
    void Evaluate(bool fresh) {
        const bool now = item && u64(VnMerchantUse().gold()) >= price && s_ops->canCustomize(item);
        const bool changed = now != customizable;
        customizable = now;
        if ((changed || fresh) && IsDetail(frame) && FrFrameIsValid(frame))
            FrFrameNotifyParent(frame, VN_CUSTOMIZE_ENTRY_CHANGED, now ? 1 : 0, 0);
    }

    // Stores the price before evaluating, because Evaluate compares gold with this field. A row
    // has no gold child, so there only the stored price changes.
    void SetPrice(u32 p) {
        price = p;
        if (const FrHandle gold = FrFrameGetChild(frame, VN_CUSTOMIZE_ENTRY_GOLD))
            FrFrameSend(gold, GM_GOLD_MSG_SET_AMOUNT, p, 0);
        if (FrFrameIsValid(frame))
            Evaluate(false);
    }

    bool customizable = false;
    // Stays 0 until a price message arrives, so the gold test passes for any amount. The page
    // sends the price to its detail only.
    u32 price = 0;
};

// The instance slot is read as a VnItemObject pointer and only then narrowed to the derived class.
// Gives null while no instance exists, so callers must test the result.
CustomizeEntry* EntryOf(const FrMessage* msg) {
    return msg->instance && *msg->instance ? static_cast<CustomizeEntry*>(static_cast<VnItemObject*>(*msg->instance))
                                           : nullptr;
}

// Gives the detail a gold display and a row the hidden customised mark. Each layout form is
// applied after its child has been created.
void EntryBuild(FrHandle f) {
    if (IsDetail(f)) {
        FrFrameCreate(f, GM_GOLD_PRICE, VN_CUSTOMIZE_ENTRY_GOLD, GmGoldProc, 0, u"Gold");
        if (FrFrameIsValid(f))
            FrFrameApplyForm(f, u"VnCustomize-Item-Detail");
        return;
    }
    if (const FrHandle mark = FrFrameCreate(f, 0xA000, VN_CUSTOMIZE_ENTRY_MARK, CtlTextProc, 0, u"TxtCustomized")) {
        if (FrFrameIsValid(mark))
            FrFrameSetFont(mark, 2);
        Reveal(mark, false);
    }
    if (FrFrameIsValid(f))
        FrFrameApplyForm(f, u"VnCustomize-Item");
}

u32 EntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The base attach comes first because it sets up the instance that EntryOf reads below.
        const u32 r = VnItemProcOf<CustomizeEntry>(msg, wparam, lparam);
        if (!FrFrameIsValid(f))
            return r;
        FrFrameSubscribe(f, ITCLI_EVENT_GOLD);
        EntryBuild(f);
        // The children did not exist yet during the base attach, so an item already present is
        // refreshed again to fill them.
        if (CustomizeEntry* o = EntryOf(msg); o && o->item && FrFrameIsValid(f))
            o->Refresh(true);
        return r;
    }
    case VN_CUSTOMIZE_ENTRY_PRICE:
        if (CustomizeEntry* o = EntryOf(msg))
            o->SetPrice(u32(wparam));
        return 0;
    case VN_CUSTOMIZE_ENTRY_GET: {
        const CustomizeEntry* o = EntryOf(msg);
        return o && o->customizable ? 1 : 0;
    }
    case VN_ITEM_FORGET: {
        // The entry forgets its item: nothing to customise any more.
        const u32 r = VnItemProcOf<CustomizeEntry>(msg, wparam, lparam);
        if (CustomizeEntry* o = EntryOf(msg); o && FrFrameIsValid(f))
            o->Evaluate(false);
        return r;
    }
    // Evaluates again with the new gold, then lets the base handler see the event too.
    case ITCLI_EVENT_GOLD:
        if (CustomizeEntry* o = EntryOf(msg))
            o->Evaluate(false);
        break;
    default:
        break;
    }
    return VnItemProcOf<CustomizeEntry>(msg, wparam, lparam);
}

// ---------------------------------------------------------------- the page

class VnCustomize : public UiCtlBase {
public:
    // Takes the price from the offer before any child is built; Choose later hands it to the
    // detail. If building destroys the page, the form is not applied.
    void OnAttach(FrParam w) override {
        m_price = VnServiceTakeOffer(w, VN_SERVICE_CUSTOMIZE).value;
        const FrHandle f = Frame();
        for (const u32 e : {u32(ITCLI_EVENT_GOLD), u32(VN_EVENT_FAILED), u32(VN_EVENT_DONE)})
            if (FrFrameIsValid(f))
                FrFrameSubscribe(f, e);
        if (!FrFrameIsValid(f) || !Build())
            return;
        FrFrameApplyForm(f, u"VnCustomize");
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        switch (n->senderId) {
        case VN_CUSTOMIZE_INVENTORY:
            if (n->code == VN_INVENTORY_SELECTION)
                Choose(n->first ? *reinterpret_cast<const u32*>(n->first) : 0);
            else if (n->code == VN_INVENTORY_DOUBLE_CLICKED && m_item && u32(n->first) == m_item)
                if (const FrHandle b = Child(VN_CUSTOMIZE_BUTTON); b && FrFrameIsShown(b) && FrFrameIsEnabled(b))
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        case VN_CUSTOMIZE_DETAIL:
            if (n->code == VN_CUSTOMIZE_ENTRY_CHANGED)
                Reveal(Child(VN_CUSTOMIZE_BUTTON), n->first == 1 && !(m_flags & 1));
            break;
        case VN_CUSTOMIZE_BUTTON:
            if (n->code == CTL_BTN_CLICKED)
                Clicked();
            break;
        case VN_CUSTOMIZE_CONFIRM:
            // The answer must name the item still selected. If the question was about item 5 and
            // the selection has moved to 7, confirming sends nothing.
            if (n->code == MARP_CONFIRM_CONFIRMED && m_item && u32(n->first) == m_item)
                Send();
            break;
        case VN_CUSTOMIZE_EXIT:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        default:
            break;
        }
    }

    // Ignores failures that belong to another service or arrive with no request pending. The
    // second word of the record is passed on as the error to show.
    void OnFailed(FrParam record) {
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(record, VN_SERVICE_CUSTOMIZE))
            return;
        m_flags &= ~1u;
        u32 r[2] = {};
        std::memcpy(r, reinterpret_cast<const void*>(record), sizeof r);
        VnServiceShowError(Frame(), VN_CUSTOMIZE_ERROR, VN_SERVICE_CUSTOMIZE, r[1]);
    }
    void OnDone(FrParam record) {
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(record, VN_SERVICE_CUSTOMIZE))
            return;
        m_flags &= ~1u;
        VnMerchantUse().sound(VN_CUSTOMIZE_SOUND);
    }
    u32 OnPending(FrParam) { return m_flags & 1; }

    static constexpr UiCtlMsgEntry<VnCustomize> kMessages[] = {
        UiCtlObserve(VN_EVENT_FAILED, &VnCustomize::OnFailed),
        UiCtlObserve(VN_EVENT_DONE, &VnCustomize::OnDone),
        UiCtlAnswer(VN_CUSTOMIZE_GET_PENDING, &VnCustomize::OnPending),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // Creates the children one by one and returns false as soon as the page itself is gone, so the
    // caller stops touching it.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x10000, VN_CUSTOMIZE_HELP, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kHelp)),
                      u"TxtHelp");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, u32(VN_ITEM_DETAIL) | FR_STYLE_HIDDEN, VN_CUSTOMIZE_DETAIL, VnCustomizeEntryProc, 0,
                      u"ItemDetail");
        if (!FrFrameIsValid(f))
            return false;
        Reveal(Child(VN_CUSTOMIZE_DETAIL), false);
        Reveal(FrFrameCreate(f, 0x8002, VN_CUSTOMIZE_BUTTON, UiCtlBtnProc,
                             reinterpret_cast<FrParam>(TextEncodeId(kCustomize)), u"BtnCustomize"),
               false);
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x8000, VN_CUSTOMIZE_EXIT, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kExit)),
                      u"BtnExit");
        if (!FrFrameIsValid(f))
            return false;
        // The pane comes last, so a selection it reports during creation finds the detail and the
        // button in place. The parameter is a local and lives only until this function returns.
        const VnPlayerInventoryParam pane{kBagsEquipmentChecked, VnCustomizeFilter, 0, VnCustomizeEntryProc};
        FrFrameCreate(f, 0, VN_CUSTOMIZE_INVENTORY, VnPlayerInventoryProc, reinterpret_cast<FrParam>(&pane),
                      u"PlayerInventory");
        return FrFrameIsValid(f) != 0;
    }

    // Item 0 clears the selection. m_item is set before anything is sent, so notifications raised
    // on the way already see the new selection.
    void Choose(u32 item) {
        const FrHandle detail = Child(VN_CUSTOMIZE_DETAIL);
        m_item = item;
        if (!detail)
            return;
        if (item) {
            const u32 record[1] = {item};
            FrFrameSend(detail, VN_ITEM_SET, reinterpret_cast<FrParam>(record), 0);
            // The price follows the item, so the evaluation it triggers judges the new item
            // against the real price.
            if (FrFrameIsValid(detail))
                FrFrameSend(detail, VN_CUSTOMIZE_ENTRY_PRICE, m_price, 0);
            Reveal(detail, true);
            return;
        }
        FrFrameSend(detail, VN_ITEM_FORGET, 0, 0);
        Reveal(detail, false);
        // Hidden explicitly, because a detail that was already not customizable sends no
        // notification when it forgets its item.
        Reveal(Child(VN_CUSTOMIZE_BUTTON), false);
    }

    // An item whose flags word is 0 is sent directly; any other value asks first.
    void Clicked() {
        if (!m_item)
            AssertFatal("selectedItem", "VnCustomize", __LINE__);
        if (s_ops->flagsWord(m_item) == 0) {
            Send();
            return;
        }
        // A question left from an earlier click uses the same child id, so it is removed before
        // the new one is created.
        if (const FrHandle old = Child(VN_CUSTOMIZE_CONFIRM))
            FrFrameDestroy(old);
        if (!FrFrameIsValid(Frame()))
            return;
        const MarpConfirmParam p{m_item, kConfirmVariant};
        FrFrameCreate(Frame(), 0, VN_CUSTOMIZE_CONFIRM, s_ops->confirm, reinterpret_cast<FrParam>(&p), nullptr);
    }

    // Both callers make sure that an item is selected.
    void Send() {
        // One request at a time; the confirmation may answer after a send.
        if (m_flags & 1)
            return;
        const u32 item = m_item;
        VnMerchantUse().trade(VN_SERVICE_CUSTOMIZE, m_price, 1, &item, nullptr, 0, 0, nullptr, nullptr);
        Reveal(Child(VN_CUSTOMIZE_BUTTON), false);
        m_flags |= 1;
    }

    u32 m_price = 0;
    // Bit 0 means a request is pending: Send sets it, OnDone and OnFailed clear it.
    u32 m_flags = 0;
    u32 m_item = 0;
};

u32 PageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnCustomize>(msg, wparam, lparam);
}

}  // namespace vncustomize

u32 VnCustomizeProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return vncustomize::PageProc(msg, wparam, lparam);
}
u32 VnCustomizeEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return vncustomize::EntryProc(msg, wparam, lparam);
}
// Returns 0 for flagged items that are already customised or can be, and 1 for the rest. Finished
// items are let through too, which is why rows need the grey name and the mark.
u32 VnCustomizeFilter(u32 item, FrParam) {
    if (!(VnMerchantUse().recordFlags(item) & VN_CUSTOMIZE_ITEM_FLAG))
        return 1;
    return vncustomize::s_ops->customized(item) || vncustomize::s_ops->canCustomize(item) ? 0 : 1;
}
void VnCustomizeSetOps(const VnCustomizeOps* ops) { vncustomize::s_ops = ops ? ops : &vncustomize::kReal; }
