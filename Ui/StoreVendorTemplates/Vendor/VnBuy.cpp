// The merchant buy page and its entries.
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"

#include <cstring>
#include <vector>

#include "Base/rtl/Assert.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"

namespace {

// Sells a merchant's goods for gold. The page copies the offer when it attaches, builds its
// children, then fills the list; the entries ask the page for the price factor. A selection hands
// the item to the detail, whose affordability note shows or hides the buy button. A click goes
// through Buy, which sends the trade and sets the pending bit, and the done or failed event for
// this service clears it. Handles are tested again after calls that can run other code, because
// the frame may be gone by then.
constexpr TextId kVnBuyHelp = 965, kVnBuyGoldLabel = 1043, kVnBuyText = 964, kVnBuyExitText = 967;
constexpr u32 kVnBuyGoldColour = 0xFFFFEAB8u;

// One procedure serves both the list rows and the detail, and this style bit tells them apart.
bool VnBuyIsDetail(FrHandle f) { return FrFrameTestStyle(f, VN_ITEM_DETAIL) != 0; }

// Shown and enabled together: the styles make these children hidden or
// disabled, and the window means both.
void VnBuyReveal(FrHandle f, bool on) {
    // A missing child is accepted, so callers can pass the result of a child lookup directly.
    if (!f || !FrFrameIsValid(f))
        return;
    FrFrameShow(f, on);
    if (FrFrameIsValid(f))
        FrFrameEnable(f, on);
}

// Adds a unit price to the item display of the base and, in the detail, a quantity and the
// affordability. Refresh works out the unit price and ends in Price; a quantity change calls Price
// alone and relies on the unit left by the last Refresh.
class VnBuyEntry : public VnItemObject {
public:
    void Refresh(bool whole) override {
        VnItemObject::Refresh(whole);
        // The base refresh may have ended the frame, and an entry without an item has nothing to
        // price.
        if (!item || !FrFrameIsValid(frame))
            return;
        // The page writes its factor through this pointer during the notification. Without an
        // answer the preset 1 stands.
        float factor = 1.0f;
        FrFrameNotifyParent(frame, VN_BUY_ASK_FACTOR, reinterpret_cast<FrParam>(&factor), 0);
        if (!FrFrameIsValid(frame))
            return;
        const VnMerchantOps& ops = VnMerchantUse();
        unit = VnMerchantBuyUnit(ops.value(item), factor);
        // A list row keeps q at 1 and so shows the price of a single unit.
        u32 q = 1;
        if (VnBuyIsDetail(frame)) {
            if (const FrHandle quantity = FrFrameGetChild(frame, VN_BUY_ENTRY_QUANTITY)) {
                const u32 most = VnMerchantBuyMaximum(ops.gold(), unit, ops.recordFlags(item));
                FrFrameSend(quantity, VN_QUANTITY_SET_MAXIMUM, most, 0);
                if (whole && FrFrameIsValid(quantity))
                    FrFrameSend(quantity, VN_QUANTITY_SET_VALUE, 1, 0);
                // With a maximum of 0 or 1 there is nothing to choose, so the quantity control
                // goes away.
                VnBuyReveal(quantity, most > 1);
                // Read back from the control after the maximum and the reset were sent, so the
                // price matches the quantity it really holds.
                if (FrFrameIsValid(quantity))
                    q = FrFrameSend(quantity, VN_QUANTITY_GET, 0, 0);
            }
        }
        Price(q, whole);
    }

    // Steps 2 and 3 of the refresh for quantity q.
    void Price(u32 q, bool fresh) {
        // The total stays in 64 bits: 5000000000 cut to a u32 would show as 705032704. A total
        // that cannot be sent is shown as 0xFFFFFFFF instead.
        const u64 total = VnMerchantTotal(q, unit);
        if (const FrHandle gold = FrFrameGetChild(frame, VN_BUY_ENTRY_GOLD))
            FrFrameSend(gold, GM_GOLD_MSG_SET_AMOUNT, VnMerchantSendable(total) ? u32(total) : 0xFFFFFFFFu, 0);
        if (!FrFrameIsValid(frame) || !VnBuyIsDetail(frame))
            return;
        const bool now = VnMerchantAffordable(VnMerchantUse().gold(), total);
        const bool changed = now != affordable;
        affordable = now;
        // A fresh item reports even when the answer equals the last one, because the page hides
        // the button on deselection and needs a note to show it again. Otherwise only a change is
        // reported.
        if (fresh || changed)
            FrFrameNotifyParent(frame, VN_BUY_AFFORDABLE, now ? 1 : 0, 0);
    }

    // Price of one unit with the factor applied; valid after a Refresh that had an item.
    u32 unit = 0;
    bool affordable = false;
};

void VnBuyEntryBuild(FrHandle f) {
    const bool detail = VnBuyIsDetail(f);
    FrFrameCreate(f, GM_GOLD_PRICE, VN_BUY_ENTRY_GOLD, GmGoldProc, 0, u"Gold");
    if (!FrFrameIsValid(f))
        return;
    if (detail) {
        // Starts hidden; Refresh reveals it when the gold allows more than one.
        FrFrameCreate(f, FR_STYLE_HIDDEN, VN_BUY_ENTRY_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
        if (!FrFrameIsValid(f))
            return;
    }
    FrFrameApplyForm(f, detail ? u"VnBuy-Item-Detail" : u"VnBuy-Item");
}

// The slot is read as a VnItemObject pointer first and then cast down. A null slot or an empty one
// gives null, so callers test the result.
VnBuyEntry* VnBuyEntryOf(const FrMessage* msg) {
    return msg->instance ? static_cast<VnBuyEntry*>(static_cast<VnItemObject*>(*msg->instance)) : nullptr;
}

class VnBuy : public UiCtlBase {
public:
    void OnAttach(FrParam w) override {
        VnServiceTakeOffer(w, VN_SERVICE_BUY);
        VnBuyOffer offer{};
        // The parameter points at a slot that holds the offer's address, hence the two
        // dereferences. The whole VnBuyOffer is copied, so the sender must supply that many bytes.
        std::memcpy(&offer, reinterpret_cast<const void*>(*reinterpret_cast<const FrParam*>(w)), sizeof offer);
        m_factor = offer.factor;
        if (offer.items)
            for (u32 i = 0; i < offer.count; ++i)
                m_items.push_back(offer.items[i]);
        const FrHandle f = Frame();
        FrFrameSubscribe(f, VN_EVENT_FAILED);
        FrFrameSubscribe(f, VN_EVENT_DONE);
        if (!Build())
            return;
        FrFrameApplyForm(f, u"VnBuy");
        if (!FrFrameIsValid(f))
            return;
        // Entries ask for the factor while they attach, so m_factor must be set by now. Detail and
        // button must exist too, in case the list selects an item while it is filled.
        Fill();
    }

    void OnChildNotify(FrParam w) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (!n || n->code < FR_NOTIFY_CLASS_FIRST)
            return;
        switch (n->senderId) {
        case VN_BUY_BUTTON:
            if (n->code == CTL_BTN_CLICKED)
                Buy();
            break;
        case VN_BUY_EXIT:
            if (n->code == CTL_BTN_CLICKED)
                VnServiceExit(Frame());
            break;
        case VN_BUY_LIST:
            ListNotify(n);
            break;
        case VN_BUY_DETAIL:
            // The detail is a direct child, so its notes arrive here as they are; those of the
            // list rows come wrapped and are unpacked in ListNotify.
            if (n->code == VN_BUY_ASK_FACTOR)
                AnswerFactor(n->first);
            else if (n->code == VN_BUY_AFFORDABLE)
                VnBuyReveal(FrFrameGetChild(Frame(), VN_BUY_BUTTON), n->first != 0);
            break;
        default:
            break;
        }
    }

    void OnFailed(FrParam record) {
        // An answer counts only while a purchase is pending and only if it belongs to the buy
        // service.
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(record, VN_SERVICE_BUY))
            return;
        m_flags &= ~1u;
        VnFailedRecord r;
        std::memcpy(&r, reinterpret_cast<const void*>(record), sizeof r);
        VnServiceShowError(Frame(), VN_BUY_ERROR, VN_SERVICE_BUY, r.code);
    }
    void OnDone(FrParam record) {
        if (!(m_flags & 1) || !VnServiceAnswerIsFor(record, VN_SERVICE_BUY))
            return;
        m_flags &= ~1u;
        VnMerchantUse().sound(VN_BUY_SOUND);
    }
    u32 OnPending(FrParam) { return m_flags & 1; }

    static constexpr UiCtlMsgEntry<VnBuy> kMessages[] = {
        UiCtlObserve(VN_EVENT_FAILED, &VnBuy::OnFailed),
        UiCtlObserve(VN_EVENT_DONE, &VnBuy::OnDone),
        UiCtlAnswer(VN_BUY_GET_PENDING, &VnBuy::OnPending),
    };

private:
    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    // The list sits inside a scroll view, so rows are added to the view's content and not to the
    // view.
    FrHandle List() const {
        const FrHandle view = Child(VN_BUY_LIST);
        return view ? CtlViewGetContent(view) : 0;
    }

    // False means the page frame ended during a creation, and OnAttach must then leave it alone.
    bool Build() {
        const FrHandle f = Frame();
        FrFrameCreate(f, 0x10000, VN_BUY_HELP, UiCtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(kVnBuyHelp)),
                      u"TxtHelp");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, GM_GOLD_NO_DRAG | GM_GOLD_FOLLOW_CHARACTER, VN_BUY_GOLD, GmGoldProc, 0, u"GoldInv");
        if (!FrFrameIsValid(f))
            return false;
        if (const FrHandle label = FrFrameCreate(f, 0xA000, VN_BUY_GOLD_LABEL, UiCtlTextProc,
                                                 reinterpret_cast<FrParam>(TextEncodeId(kVnBuyGoldLabel)), u"TxtGold")) {
            u32 colour = kVnBuyGoldColour;
            FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
        }
        if (!FrFrameIsValid(f))
            return false;
        const CtlViewContent content{CTL_FRAMELIST_SELECT_NEIGHBOUR | CTL_FRAMELIST_SELECT_FIRST, CtlFrameListSelectProc, 0};
        if (const FrHandle view = FrFrameCreate(f, 0x8000, VN_BUY_LIST, UiCtlViewProc, reinterpret_cast<FrParam>(&content),
                                                u"ListItems"))
            if (FrFrameIsValid(view))
                FrFramePushProc(view, UiCtlBackgroundProc, 0);
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, u32(VN_ITEM_DETAIL) | FR_STYLE_HIDDEN, VN_BUY_DETAIL, VnBuyEntryProc, 0, u"Detail");
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x8000 | FR_STYLE_DISABLED, VN_BUY_BUTTON, UiCtlBtnProc,
                      reinterpret_cast<FrParam>(TextEncodeId(kVnBuyText)), u"BtnBuy");
        if (!FrFrameIsValid(f))
            return false;
        // Hidden as well until an affordable item shows it.
        if (const FrHandle buy = Child(VN_BUY_BUTTON))
            FrFrameShow(buy, 0);
        if (!FrFrameIsValid(f))
            return false;
        FrFrameCreate(f, 0x8000, VN_BUY_EXIT, UiCtlBtnProc, reinterpret_cast<FrParam>(TextEncodeId(kVnBuyExitText)),
                      u"BtnExit");
        return FrFrameIsValid(f) != 0;
    }

    void Fill() {
        for (const u32 item : m_items) {
            // Looked up anew for each item, since adding a row runs the entry's code and may end
            // the page.
            const FrHandle list = List();
            if (!list || !FrFrameIsValid(Frame()))
                return;
            // The offer is the server's: an item named twice is listed once.
            if (!item || CtlFrameListGetItem(list, item))
                continue;
            // The item id is also the row's key: the duplicate test looks it up, and a selection
            // reports it back.
            const u32 record[1] = {item};
            const CtlFrameListItem entry{0, item, VnBuyEntryProc, reinterpret_cast<FrParam>(record)};
            CtlFrameListAddItem(list, &entry);
        }
    }

    void AnswerFactor(FrParam out) {
        if (out)
            *reinterpret_cast<float*>(out) = m_factor;
    }

    void ListNotify(const FrNotifyRecord* n) {
        const FrHandle detail = Child(VN_BUY_DETAIL);
        switch (n->code) {
        case CTL_FRAMELIST_DESELECTED:
            if (detail) {
                FrFrameSend(detail, VN_ITEM_FORGET, 0, 0);
                VnBuyReveal(detail, false);
            }
            // The button is hidden here because a detail without an item sends no affordability
            // note.
            VnBuyReveal(Child(VN_BUY_BUTTON), false);
            break;
        case CTL_FRAMELIST_SELECTED:
            if (detail) {
                const u32 record[1] = {u32(n->first)};
                FrFrameSend(detail, VN_ITEM_SET, reinterpret_cast<FrParam>(record), 0);
                // Looked up again because setting the item ran the entry's code in between. The
                // button is left to the detail's affordability note.
                VnBuyReveal(Child(VN_BUY_DETAIL), true);
            }
            break;
        case CTL_FRAMELIST_ITEM_NOTE: {
            const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
            if (!note)
                break;
            if (note->code == VN_BUY_ASK_FACTOR) {
                AnswerFactor(note->first);
            } else if (note->code == 8) {
                // A double click buys only what the button offers.
                const FrHandle buy = Child(VN_BUY_BUTTON);
                if (buy && FrFrameIsShown(buy) && FrFrameIsEnabled(buy))
                    FrFrameSend(buy, CTL_BTN_MSG_CLICK, 0, 0);
            }
            break;
        }
        default:
            break;
        }
    }

    void Buy() {
        const FrHandle detail = Child(VN_BUY_DETAIL);
        if (!detail)
            AssertFatal("detail", "VnBuy", __LINE__);
        // Stays 0 if the detail holds no item, which the assertion below then catches.
        u32 item = 0;
        FrFrameSend(detail, VN_ITEM_GET_ID, reinterpret_cast<FrParam>(&item), 0);
        if (!item)
            AssertFatal("item", "VnBuy", __LINE__);
        const u32 q = FrFrameSend(detail, VN_BUY_ENTRY_GET_QUANTITY, 0, 0);
        const VnMerchantOps& ops = VnMerchantUse();
        // Worked out from the current value and not from the entry's stored unit, so the gold test
        // and the trade use the same fresh total.
        const u64 total = VnMerchantTotal(q, VnMerchantBuyUnit(ops.value(item), m_factor));
        // The gold may have gone since the button was shown.
        if (!VnMerchantAffordable(ops.gold(), total)) {
            VnBuyReveal(Child(VN_BUY_BUTTON), false);
            return;
        }
        // The player gives gold and no items, hence the count 0 and the null arrays; one item id
        // with its quantity is asked for in return.
        ops.trade(VN_SERVICE_BUY, u32(total), 0, nullptr, nullptr, 0, 1, &item, &q);
        m_flags |= 1;
    }

    // Bit 0: a purchase was sent and its answer is awaited.
    u32 m_flags = 0;
    float m_factor = 1.0f;
    // Ids as the offer listed them; Fill skips zeros and repeats.
    std::vector<u32> m_items;
};

}  // namespace

u32 VnBuyEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // The base attaches first because it creates the object that VnBuyEntryOf reads. The
        // refresh below comes after the build so that it finds the gold and quantity children.
        const u32 r = VnItemProcOf<VnBuyEntry>(msg, wparam, lparam);
        const FrHandle f = msg->frame;
        if (!FrFrameIsValid(f))
            return r;
        FrFrameSubscribe(f, ITCLI_EVENT_GOLD);
        VnBuyEntryBuild(f);
        if (VnBuyEntry* o = VnBuyEntryOf(msg); o && o->item && FrFrameIsValid(f))
            o->Refresh(true);
        return r;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        VnBuyEntry* o = VnBuyEntryOf(msg);
        // A new quantity leaves the unit price alone, so only Price runs. A full refresh would
        // send the maximum back to the control that is just notifying.
        if (n && o && n->senderId == VN_BUY_ENTRY_QUANTITY && n->code == VN_QUANTITY_CHANGED) {
            if (o->item)
                o->Price(u32(n->first), false);
            return 0;
        }
        break;
    }
    case VN_BUY_ENTRY_GET_QUANTITY: {
        // A list row answers 1, and so does a detail that has no quantity child.
        if (!VnBuyIsDetail(msg->frame))
            return 1;
        const FrHandle quantity = FrFrameGetChild(msg->frame, VN_BUY_ENTRY_QUANTITY);
        return quantity ? FrFrameSend(quantity, VN_QUANTITY_GET, 0, 0) : 1;
    }
    case ITCLI_EVENT_GOLD:
        // Gold affects the maximum and the affordability, which only the detail shows, so list
        // rows skip this.
        if (VnBuyEntry* o = VnBuyEntryOf(msg); o && o->item && VnBuyIsDetail(msg->frame))
            o->Refresh(false);
        break;
    default:
        break;
    }
    return VnItemProcOf<VnBuyEntry>(msg, wparam, lparam);
}

u32 VnBuyProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<VnBuy>(msg, wparam, lparam);
}
