// The merchant sell page and its entries.
#include "Ui/StoreVendorTemplates/Vendor/VnSell.h"

#include "Base/rtl/Assert.h"
#include "Client/Item/ItCliApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"

namespace {

// Runs a sale from selection to answer. The inventory pane reports the selected item, which VnSell
// keeps in m_item and passes to the detail entry, where VnSellEntry shows the price and a quantity
// spinner. A click on the sell button either opens a question or goes straight to Sell, which asks
// the detail for the quantity and sends the trade. Bit 0 of m_flags then stays set until a done or
// failed event of the sell kind clears it. Frames are checked again after calls that may have
// destroyed them.
constexpr TextId kVnSellExitText = 967, kVnSellText = 1045, kVnSellHelp = 1046, kVnSellQuantityText = 1044,
                 kVnSellConfirmText = 36303, kVnSellYes = 25, kVnSellNo = 26;
// Also the answer for an item that no longer exists, so such an item does not count as equipped.
constexpr u32 kVnSellNoEquipSlot = 9;

const VnSellOps kVnSellReal = {
    [](u32 item) { return ItCliItemExists(item) ? ItCliHasCustomText(item) : 0u; },
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemEquipSlot(item) : kVnSellNoEquipSlot; },
    [](u32) { return 0u; },  // the item client keeps no marks yet
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItemName(item, 255, 0) : nullptr; },
};
const VnSellOps* s_vnSellOps = &kVnSellReal;

// One entry procedure serves both the detail and the plain entries; this style bit decides which
// children an entry has and how it answers for its quantity.
bool VnSellIsDetail(FrHandle f) { return FrFrameTestStyle(f, VN_ITEM_DETAIL) != 0; }

// Shown and enabled together, as the buy page's children.
void VnSellReveal(FrHandle f, bool on) {
    // Accepts a null frame, so callers can pass the result of a child lookup directly.
    if (!f || !FrFrameIsValid(f))
        return;
    FrFrameShow(f, on);
    if (FrFrameIsValid(f))
        FrFrameEnable(f, on);
}

// Adds a price to the item entry. Refresh stores the unit price, and Price reuses it whenever only
// the quantity changes.
class VnSellEntry : public VnItemObject {
public:
    // A whole refresh sets the spinner to the full stack, while a partial one keeps the user's
    // choice as far as the stack still allows. If 5 were chosen and the stack drops to 3, the new
    // maximum clamps the spinner to 3 and the price is worked out for 3.
    void Refresh(bool whole) override {
        VnItemObject::Refresh(whole);
        if (!item || !FrFrameIsValid(frame))
            return;
        const VnMerchantOps& ops = VnMerchantUse();
        unit = VnMerchantSellUnit(ops.value(item));
        const u32 q = ops.quantity(item);
        u32 used = q;
        if (VnSellIsDetail(frame)) {
            if (const FrHandle quantity = FrFrameGetChild(frame, VN_SELL_ENTRY_QUANTITY)) {
                // The maximum goes first because the spinner clamps each value against the maximum
                // it holds, which starts at 1. Sent the other way round, a stack of 20 would be
                // cut to the old limit.
                FrFrameSend(quantity, VN_QUANTITY_SET_MAXIMUM, q, 0);
                if (whole && FrFrameIsValid(quantity))
                    FrFrameSend(quantity, VN_QUANTITY_SET_VALUE, q, 0);
                VnSellReveal(quantity, q > 1);
                // The spinner clamps silently when its maximum changes, so no notification would
                // correct the price; the value has to be read back here.
                if (!whole && FrFrameIsValid(quantity))
                    used = FrFrameSend(quantity, VN_QUANTITY_GET, 0, 0);
            }
        } else if (const FrHandle text = FrFrameGetChild(frame, VN_SELL_ENTRY_QUANTITY_TEXT)) {
            VnSellReveal(text, q > 1);
            if (q > 1 && FrFrameIsValid(text))
                CtlTextSetText(text, TextEncodeIdArgs(kVnSellQuantityText, {TextArgNum(1, q)}));
        }
        Price(used);
    }

    void Price(u32 q) {
        if (!FrFrameIsValid(frame))
            return;
        // The total stays in 64 bits until VnMerchantSendable accepts it, so a large one is not
        // cut down to a wrong small price. Sell refuses the same totals that are replaced by
        // 0xFFFFFFFF here.
        const u64 total = VnMerchantTotal(q, unit);
        if (const FrHandle gold = FrFrameGetChild(frame, VN_SELL_ENTRY_GOLD))
            FrFrameSend(gold, GM_GOLD_MSG_SET_AMOUNT, VnMerchantSendable(total) ? u32(total) : 0xFFFFFFFFu, 0);
    }

    u32 unit = 0;
};

VnSellEntry* VnSellEntryOf(const FrMessage* msg) {
    // The slot is read as a VnItemObject pointer first and then cast down, because a void pointer
    // must be cast back to the type it was stored as. The result is null while no object exists.
    return msg->instance && *msg->instance ? static_cast<VnSellEntry*>(static_cast<VnItemObject*>(*msg->instance))
                                           : nullptr;
}

void VnSellEntryBuild(FrHandle f) {
    const bool detail = VnSellIsDetail(f);
    FrFrameCreate(f, 0, VN_SELL_ENTRY_GOLD, GmGoldProc, 0, u"Gold");
    if (!FrFrameIsValid(f))
        return;
    if (detail) {
        // Created without a parameter, so it starts with step 1, maximum 1 and value 1. It stays
        // hidden until Refresh finds a stack of more than one.
        FrFrameCreate(f, FR_STYLE_HIDDEN, VN_SELL_ENTRY_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
    } else if (const FrHandle text = FrFrameCreate(f, 0x8000, VN_SELL_ENTRY_QUANTITY_TEXT, UiCtlTextProc, 0,
                                                   u"TxtQuantity")) {
        FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
    }
    if (!FrFrameIsValid(f))
        return;
    FrFrameApplyForm(f, detail ? u"VnSell-Item-Detail" : u"VnSell-Item");
}

class VnSell : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        // The returned offer is not needed; the call is made for its checks, which are fatal when
        // the offer is missing or is for another service.
        VnServiceTakeOffer(w, VN_SERVICE_SELL);
        const FrHandle f = Frame();
        FrFrameSubscribe(f, VN_EVENT_FAILED);
        FrFrameSubscribe(f, VN_EVENT_DONE);
        if (!Build())
            return;
        FrFrameApplyForm(f, u"VnSell");
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        switch (n->senderId) {
        case VN_SELL_EXIT:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        case VN_SELL_BUTTON:
            if (n->code == CTL_BTN_CLICKED)
                SellClicked();
            break;
        case VN_SELL_INVENTORY:
            // The two notifications carry the item differently: a selection passes a pointer to
            // the id, or null for none, while a double click passes the id itself. A double click
            // counts only on the item already selected.
            if (n->code == VN_INVENTORY_SELECTION)
                Selected(n->first ? *reinterpret_cast<const u32*>(n->first) : 0);
            else if (n->code == VN_INVENTORY_DOUBLE_CLICKED && m_item && u32(n->first) == m_item)
                ClickSell();
            break;
        case VN_SELL_CONFIRM:
            // Button 6 is the one Confirm labels with kVnSellYes; no other answer of the box leads
            // to a sale.
            if (n->code == DLG_MSG_CLICKED_6)
                Sell();
            break;
        default:
            break;
        }
    }

    void OnFailed(FrParam record) {
        // Both tests are needed: the event must be of the sell kind, and this page must have a
        // sale waiting. Otherwise another service's answer would end the wait.
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(record, VN_SERVICE_SELL))
            return;
        m_flags &= ~1u;
        // The record's first word is the service kind, already checked above, and the second is
        // the failure code.
        const u32 code = reinterpret_cast<const u32*>(record)[1];
        VnServiceShowError(Frame(), VN_SELL_ERROR, VN_SERVICE_SELL, code);
    }
    void OnDone(FrParam record) {
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(record, VN_SERVICE_SELL))
            return;
        m_flags &= ~1u;
        VnMerchantUse().sound(VN_SELL_SOUND);
    }
    u32 OnPending(FrParam) { return m_flags & 1; }

    static constexpr UiCtlMsgEntry<VnSell> kMessages[] = {
        UiCtlObserve(VN_EVENT_FAILED, &VnSell::OnFailed),
        UiCtlObserve(VN_EVENT_DONE, &VnSell::OnDone),
        UiCtlAnswer(VN_SELL_GET_PENDING, &VnSell::OnPending),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // Creates the children in turn and answers false as soon as the page's frame is gone, so that
    // OnAttach does not apply a form to it.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x8000, VN_SELL_EXIT, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kVnSellExitText)),
                      u"BtnExit");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x8000 | FR_STYLE_DISABLED, VN_SELL_BUTTON, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kVnSellText)), u"BtnSell");
        if (!FrFrameIsValid(f))
            return false;
        // Hidden as well until an item of some value shows it.
        VnSellReveal(Child(VN_SELL_BUTTON), false);
        if (!FrFrameIsValid(f))
            return false;
        // The detail is an ordinary sell entry with the detail style, hidden until something is
        // selected.
        FrFrameCreate(f, u32(VN_ITEM_DETAIL) | FR_STYLE_HIDDEN, VN_SELL_DETAIL, VnSellEntryProc, 0, u"ItemDetail");
        if (!FrFrameIsValid(f))
            return false;
        const VnPlayerInventoryParam pane{0, nullptr, 0, VnSellEntryProc};
        FrFrameCreate(f, 0, VN_SELL_INVENTORY, VnPlayerInventoryProc, reinterpret_cast<FrParam>(&pane),
                      u"PlayerInventory");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x10000, VN_SELL_HELP, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kVnSellHelp)),
                      u"TxtHelp");
        return FrFrameIsValid(f) != 0;
    }

    // Step 2: the pane's selection drives the detail and the button.
    void Selected(u32 item) {
        // An open question belongs to the previous item. Sell reads m_item only when the answer
        // comes, so a box left open would sell the new selection under the old item's name.
        if (const FrHandle box = Child(VN_SELL_CONFIRM))
            FrFrameDestroy(box);
        if (!FrFrameIsValid(Frame()))
            return;
        m_item = item;
        const FrHandle detail = Child(VN_SELL_DETAIL);
        if (item) {
            // An item whose sell unit comes to 0 can still be viewed in the detail, but it gets no
            // sell button.
            VnSellReveal(Child(VN_SELL_BUTTON), VnMerchantSellUnit(VnMerchantUse().value(item)) != 0);
            if (detail && FrFrameIsValid(detail)) {
                VnSellReveal(detail, true);
                const u32 record[1] = {item};
                if (FrFrameIsValid(detail))
                    FrFrameSend(detail, VN_ITEM_SET, reinterpret_cast<FrParam>(record), 0);
            }
        } else {
            if (detail) {
                VnSellReveal(detail, false);
                if (FrFrameIsValid(detail))
                    FrFrameSend(detail, VN_ITEM_FORGET, 0, 0);
            }
            VnSellReveal(Child(VN_SELL_BUTTON), false);
        }
    }

    // A double click is passed on as a click of the button, so a hidden or disabled button blocks
    // it, and an item without a sell price cannot be sold this way.
    void ClickSell() {
        const FrHandle sell = Child(VN_SELL_BUTTON);
        if (sell && FrFrameIsShown(sell) && FrFrameIsEnabled(sell))
            FrFrameSend(sell, CTL_BTN_MSG_CLICK, 0, 0);
    }

    void SellClicked() {
        // The button is shown only while an item is selected, so a click without one means the
        // page's state is broken.
        if (!m_item)
            AssertFatal("item", "VnSell", __LINE__);
        const VnSellOps& ops = *s_vnSellOps;
        // Any one of the three is enough to ask first. With the real table the mark is always 0,
        // so customising and the equip slot decide.
        if (ops.customised(m_item) || ops.equipSlot(m_item) != kVnSellNoEquipSlot || ops.mark(m_item))
            Confirm();
        else
            Sell();
    }

    void Confirm() {
        const FrHandle f = Frame();
        if (const FrHandle old = Child(VN_SELL_CONFIRM))
            FrFrameDestroy(old);
        if (!FrFrameIsValid(f))
            return;
        const TextWord* name = s_vnSellOps->name(m_item);
        // The name may be null, as it is for an item that no longer exists; the question is then
        // encoded without its argument.
        const TextWord* text = name ? TextEncodeIdArgs(kVnSellConfirmText, {TextArgCoded(TEXT_ARG_CODED_FIRST, name)})
                                    : TextEncodeId(kVnSellConfirmText);
        const FrHandle box =
            FrFrameCreate(f, 0x95000, VN_SELL_CONFIRM, UiDlgMsgProc, reinterpret_cast<FrParam>(text), nullptr);
        if (!box || !FrFrameIsValid(box))
            return;
        FrFramePushProc(box, UiCtlDlgProc, 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_6, reinterpret_cast<FrParam>(TextEncodeId(kVnSellYes)), 0);
        if (FrFrameIsValid(box))
            FrFrameSend(box, DLG_MSG_MSG_LABEL_4, reinterpret_cast<FrParam>(TextEncodeId(kVnSellNo)), 0);
    }

    void Sell() {
        const FrHandle detail = Child(VN_SELL_DETAIL);
        if (!m_item || !detail)
            return;
        // The quantity, stack and value are all read at the moment of sale, because they may have
        // changed while the question was open.
        const u32 q = FrFrameSend(detail, VN_SELL_ENTRY_GET_QUANTITY, 0, 0);
        const VnMerchantOps& ops = VnMerchantUse();
        const u32 stack = ops.quantity(m_item);
        const u64 total = VnMerchantTotal(q, VnMerchantSellUnit(ops.value(m_item)));
        // Nothing to sell, or a price no request can carry.
        if (!q || q > stack || !VnMerchantSendable(total))
            return;
        const u32 item = m_item;
        // A null quantity list stands for the whole stack. From a stack of 20, selling 5 passes a
        // pointer to 5, while selling all 20 passes null.
        ops.trade(VN_SERVICE_SELL, 0, 1, &item, q == stack ? nullptr : &q, u32(total), 0, nullptr, nullptr);
        m_flags |= 1;
    }

    u32 m_flags = 0;
    u32 m_item = 0;
};

}  // namespace

u32 VnSellEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The base procedure runs first because it creates the object. It may already have an item
        // before the children exist, so a whole refresh follows once they are built.
        const u32 r = VnItemProcOf<VnSellEntry>(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        if (!FrFrameIsValid(f))
            return r;
        VnSellEntryBuild(f);
        if (VnSellEntry* o = VnSellEntryOf(msg); o && o->item && FrFrameIsValid(f))
            o->Refresh(true);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        VnSellEntry* o = VnSellEntryOf(msg);
        // A changed quantity affects only the price, so it is handled here without a full refresh
        // and is not passed on to the item entry.
        if (n && o && n->senderId == VN_SELL_ENTRY_QUANTITY && n->code == VN_QUANTITY_CHANGED) {
            if (o->item)
                o->Price(u32(n->first));
            return 0;
        }
        break;
    }
    case VN_SELL_ENTRY_GET_QUANTITY: {
        VnSellEntry* o = VnSellEntryOf(msg);
        // A plain entry has no spinner and answers with its whole stack, or 0 without an item. The
        // detail answers with its spinner's value, even while the spinner is hidden for a single
        // item.
        if (!VnSellIsDetail(msg->frame))
            return o && o->item ? VnMerchantUse().quantity(o->item) : 0;
        const FrHandle quantity = FrFrameGetChild(msg->frame, VN_SELL_ENTRY_QUANTITY);
        return quantity ? FrFrameSend(quantity, VN_QUANTITY_GET, 0, 0) : 0;
    }
    default:
        break;
    }
    return VnItemProcOf<VnSellEntry>(msg, wparam, lparam);
}

u32 VnSellProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnSell>(msg, wparam, lparam);
}

// Only the pointer is kept, so the table passed in must stay alive until it is replaced.
void VnSellSetOps(const VnSellOps* ops) { s_vnSellOps = ops ? ops : &kVnSellReal; }
